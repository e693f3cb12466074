/*
 * Intersects a composite curve with a surface through one curve-surface operator for each curve of
 * a working domain, and walks their solutions as one sequence. Run makes the operators if needed,
 * computes and goes back to the start; NextPoint then moves _Current and the place within that
 * operator, which the getters read. The nearest-point searches use this same walk and so move the
 * caller's place. When no solution lies within the limits, they open the outer ends of the domain,
 * run again and then restore the limits.
 */
#include "galvorn/curve/query/intersection_chain_surface.h"

#include <cmath>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

QelFrFIntersectionCcvSur::QelFrFIntersectionCcvSur(QelGeoFactory* factory,
                                                   QelFrFCompositeCurve* chain,
                                                   const QelSurface* surface,
                                                   QelSkillValue /*skill*/)
    : _Factory(factory),
      _Tolerance(factory ? factory->GetTolerance() : &QelGetDefaultTolerance()),
      _Chain(chain),
      _Level(GetVyrLevel(chain ? chain->GetSoftwareConfiguration() : nullptr, "Dummy")),
      _Surface(surface),
      _LastCurve(chain ? chain->GetNumberOfCurves() - 1 : -1) {
  if (!chain) QelVyrnull();
}

QelFrFIntersectionCcvSur::~QelFrFIntersectionCcvSur() { RemoveOperators(); }

void QelFrFIntersectionCcvSur::SetCcv(QelFrFCompositeCurve* chain) {
  // The operators were made for curves of the former chain, so they go before the chain changes.
  // The working domain becomes the whole new chain.
  RemoveOperators();
  _Chain = chain;
  _FirstCurve = 0;
  _LastCurve = chain ? chain->GetNumberOfCurves() - 1 : -1;
}

void QelFrFIntersectionCcvSur::SetSurface(const QelSurface* surface) {
  _Surface = surface;
  for (const auto& curveOperator : _Operators) curveOperator->SetSurface(surface);
}

void QelFrFIntersectionCcvSur::SetWorkingDomain(int first, int last) {
  // An unchanged domain keeps the operators and the solutions they have found. Any other domain
  // drops them, and they are made again when next needed.
  if (first == _FirstCurve && last == _LastCurve) return;
  RemoveOperators();
  _FirstCurve = first;
  _LastCurve = last;
}

void QelFrFIntersectionCcvSur::CreateOperators() {
  if (!_Chain) return QelVyrnull();
  RemoveOperators();
  // The former levels in this band also limited the curves themselves.
  const bool limitCurves = _Level >= QelVyrVersionLevel_Loft_G1andG0_DeformationOfProfile &&
                           _Level < QelVyrVersionLevel_Sweep_SecurityStep2;
  for (int k = _FirstCurve; k <= _LastCurve; ++k) {
    QelCurve* curve = _Chain->GetCurve(k);
    if (!curve) {
      QelVyrnull();
      // An empty place keeps the numbering whole: the operator of curve k must stay at k -
      // _FirstCurve. The loops over the operators in Run and NextPoint skip such places.
      _Operators.emplace_back();
      continue;
    }
    _Operators.emplace_back(QelCreateIntersection(_Factory, _Chain->GetSoftwareConfiguration(),
                                                  curve, _Surface, QelSkillAdvanced));
    const QelCrvLimits limits = _Chain->GetCurveLimits(k);
    _Operators.back()->SetCurveLimits(limits);
    if (limitCurves) curve->SetLimits(limits);
  }
}

void QelFrFIntersectionCcvSur::RemoveOperators() {
  // _Current is an index into the list and has to go back with it.
  _Current = 0;
  for (auto& curveOperator : _Operators) {
    try {
      curveOperator.reset();
    } catch (const QelError&) {
      // a failed release leaves nothing to undo
    }
  }
  _Operators.clear();
}

void QelFrFIntersectionCcvSur::ActiveCCVLimits(int k) {
  if (!HasOperators()) CreateOperators();
  // k counts along the chain, the operators from the start of the working domain: with a domain of
  // 2 to 4, curve 3 has operator 1.
  const int index = k - _FirstCurve;
  if (index < 0 || index >= static_cast<int>(_Operators.size()) || !_Operators[index]) {
    return QelVyrnull();
  }
  _Operators[index]->SetCurveLimits(_Chain->GetCurveLimits(k));
}

// Side 0 opens the low end, 1 the high end and 2 both, up to the greatest limits of the curve; an
// end that is not opened keeps the chain's limit. The caller must have made the operators and give
// a k within the working domain. Solutions change at the next Run.
void QelFrFIntersectionCcvSur::Extrapol(int k, int side) {
  const int index = k - _FirstCurve;
  if (!_Operators[index]) return QelVyrnull();
  const QelCrvLimits maximal = _Chain->GetCurve(k)->GetMaxLimits();
  QelCrvLimits limits = _Chain->GetCurveLimits(k);
  if (side == 0 || side == 2) limits.SetLow(maximal.GetLow());
  if (side == 1 || side == 2) limits.SetHigh(maximal.GetHigh());
  _Operators[index]->SetCurveLimits(limits);
}

void QelFrFIntersectionCcvSur::SetMaxLimits() {
  if (!HasOperators()) CreateOperators();
  if (!HasOperators()) return;
  // A single curve holds both ends of the domain, and two separate calls would each set the other
  // end back.
  if (_Operators.size() == 1) return Extrapol(_FirstCurve, 2);
  // The outer ends alone are opened, since inner ends meet a neighbour. On a curve run backwards,
  // with orientation -1, the chain starts at the high end, so the sides are exchanged.
  Extrapol(_FirstCurve, _Chain->GetOrientation(_FirstCurve) == -1 ? 1 : 0);
  Extrapol(_LastCurve, _Chain->GetOrientation(_LastCurve) == -1 ? 0 : 1);
}

// Takes back what SetMaxLimits did to the first and last curve. It does not compute again, so the
// operators may still hold solutions from the wider limits until the next Run.
void QelFrFIntersectionCcvSur::SetCcvLimits() {
  if (!HasOperators()) CreateOperators();
  if (!HasOperators()) return;
  ActiveCCVLimits(_FirstCurve);
  ActiveCCVLimits(_LastCurve);
}

void QelFrFIntersectionCcvSur::Run() {
  const QelRunLevel runLevel(_Chain ? _Chain->GetSoftwareConfiguration() : nullptr);
  if (!HasOperators()) CreateOperators();
  for (const auto& curveOperator : _Operators) {
    if (curveOperator) curveOperator->Run();
  }
  // The walk then stands before the first solution, so NextPoint has to be called before a
  // solution is read.
  BeginningPoint();
}

void QelFrFIntersectionCcvSur::BeginningPoint() {
  if (!HasOperators()) return;
  _Current = 0;
  BeginningPointOnCurrDomain();
}

void QelFrFIntersectionCcvSur::BeginningPointOnCurrDomain() {
  // The current curve alone is set back; NextPoint does the same for a later curve when it gets
  // there.
  if (HasOperators() && _Operators[_Current]) Current().BeginPoints();
}

// Goes on within the current operator, then to the next one that has a solution. With 2, 0 and 1
// solutions on three curves it stops twice on the first, passes the second and stops once on the
// third.
bool QelFrFIntersectionCcvSur::NextPoint() {
  if (!HasOperators()) return false;
  if (_Operators[_Current] && Current().NextPoint()) return true;
  const int former = _Current;
  for (int next = _Current + 1; next < static_cast<int>(_Operators.size()); ++next) {
    if (!_Operators[next]) continue;
    _Operators[next]->BeginPoints();
    if (_Operators[next]->NextPoint()) {
      _Current = next;
      return true;
    }
  }
  // At the end _Current stays on the last curve that was walked, so it remains a valid index.
  _Current = former;
  return false;
}

/// With m = |p| + S, the limits of the solution's curve hold p within (c / S) m.
bool QelFrFIntersectionCcvSur::IsInDomain() const {
  const double scale = _Tolerance->GetScale();
  const QelCrvParam param = Current().GetCrvParam();
  // The tolerance grows with the size of the parameter: with S = 1000 and c = 0.01, p = 0 gives
  // 0.01 and p = 500 gives 1500 * 0.01 / 1000 = 0.015.
  const double reach = (std::abs(param.GetParam()) + scale) * _Tolerance->GetNoiseLength() / scale;
  return _Chain->GetCurveLimits(_FirstCurve + _Current).IsContaining(param, reach);
}

bool QelFrFIntersectionCcvSur::NextPointInDomain() {
  while (NextPoint()) {
    if (IsInDomain()) return true;
  }
  return false;
}

// Counts what the operators found, also solutions that IsInDomain refuses, so it can be greater
// than the number of steps NextPointInDomain makes.
int QelFrFIntersectionCcvSur::GetNumberOfPoints() const {
  int count = 0;
  for (const auto& curveOperator : _Operators) {
    if (curveOperator) count += curveOperator->GetNumberOfPoints();
  }
  return count;
}

QelFrFCCvParam QelFrFIntersectionCcvSur::GetCcvParam() const {
  if (!HasOperators() || !_Operators[_Current]) return {};
  // The index is turned back from the working domain to the whole chain, which is how the other
  // chain calls expect it.
  return {_FirstCurve + _Current, Current().GetCrvParam()};
}

QelSurParam QelFrFIntersectionCcvSur::GetSurfaceParam() const {
  if (!HasOperators() || !_Operators[_Current]) return {};
  return Current().GetSurParam();
}

QelCartesianPoint* QelFrFIntersectionCcvSur::GetCartesianPoint() const {
  return HasOperators() && _Operators[_Current] ? Current().GetCartesianPoint() : nullptr;
}

QelPointOnCurve* QelFrFIntersectionCcvSur::GetPointOnCurve() const {
  return HasOperators() && _Operators[_Current] ? Current().GetPointOnCurve() : nullptr;
}

QelPointOnSurface* QelFrFIntersectionCcvSur::GetPointOnSurface() const {
  return HasOperators() && _Operators[_Current] ? Current().GetPointOnSurface() : nullptr;
}

void QelFrFIntersectionCcvSur::ThrowNoSolutionError() const {
  // Below this level the error ends the search, so callers restore their limits before they come
  // here. The return of no solution after the call serves the later levels.
  if (_Level < QelVyrVersionLevel_Sweep_NoInternalThrow) {
    throw QelGeoOpInError("GeoOpInSweepNoIntersectionWithGuides_ERR_3002", "QelGeometricOperators");
  }
  qelvyrerrordebugoneshotormore();
}

bool QelFrFIntersectionCcvSur::IsThisAnExactSolution(const QelFrFCCvParam& position) const {
  const auto* plane = dynamic_cast<const QelPlane*>(_Surface);
  // Solutions are measured again for planes alone; on any other surface every solution counts as
  // exact.
  if (!plane || !_Surface->IsATypeOf(QelPlaneType)) return true;
  const QelMathPoint point = _Chain->EvalPoint(position);
  return plane->GetPlane().DistanceTo(point) < _Tolerance->GetZeroLength();
}

bool QelFrFIntersectionCcvSur::IsThisAnExtremitySolution(const QelFrFCCvParam& position) const {
  const int k = position.GetCurveIndex();
  const QelCurve* curve = _Chain->GetCurve(k);
  const QelCrvLimits limits = _Chain->GetCurveLimits(k);
  // Both ends are compared within the tolerance, so a solution that is just short of a limit still
  // counts as lying on it.
  return IsEqualForCrvParam(position.GetCrvParam(), limits.GetLow(), curve, _Tolerance) ||
         IsEqualForCrvParam(position.GetCrvParam(), limits.GetHigh(), curve, _Tolerance);
}

/// Looks, from the current curve on, for an exact solution within a parametric distance of 0.1
/// (0.1 S from the third scale level) of an inexact one at a curve's end. The caller's place in
/// the walk is saved and restored, also when the look crosses to later curves.
bool QelFrFIntersectionCcvSur::IsThereAnExactNearSolution(const QelFrFCCvParam& position,
                                                          QelFrFCCvParam& alternative,
                                                          int /*seen*/) {
  const double reach =
      _Level >= QelVyrVersionLevel_Sweep_XScaleStep20 ? 0.1 * _Tolerance->GetScale() : 0.1;
  // The caller must stand on a solution, because its parameter is the mark used to find the place
  // again.
  const int savedCurrent = _Current;
  const QelCrvParam savedParam = Current().GetCrvParam();

  bool found = false;
  BeginningPointOnCurrDomain();
  while (NextPointInDomain()) {
    const QelFrFCCvParam candidate = GetCcvParam();
    if (std::abs(_Chain->GetParametricLength(position, candidate)) < reach &&
        IsThisAnExactSolution(candidate)) {
      // The look does not stop at the first find, so with several candidates the last one met is
      // given back, not the nearest.
      alternative = candidate;
      found = true;
    }
  }

  // Back onto the solution the caller stood on: the first of its curve with that parameter.
  _Current = savedCurrent;
  Current().BeginPoints();
  while (Current().NextPoint() && !(Current().GetCrvParam() == savedParam)) {
  }
  return found;
}

QelFrFIntersectionCcvSurResult QelFrFIntersectionCcvSur::GetNearestPoint(
    const QelFrFCCvParam& target, QelFrFCCvParam& result) {
  if (!_Chain) {
    QelVyrnull();
    return QelFrFIntersectionCcvSur_Extended;
  }
  // The operators must have been made and run before; this search starts the computation itself
  // only for the wider limits.
  if (!HasOperators()) return QelFrFIntersectionCcvSur_NoSolution;
  const int start = target.GetCurveIndex() - _FirstCurve;
  if (start < 0 || start >= static_cast<int>(_Operators.size()) || !_Operators[start]) {
    QelVyrnull();  // the target lies outside the working domain
    return QelFrFIntersectionCcvSur_NoSolution;
  }

  double best = 1 / _Tolerance->GetZeroLength();
  const int count = GetNumberOfPoints();
  // The walk starts on the target's own curve and goes on to later ones. Curves before it are not
  // looked at in this first part.
  _Current = start;
  BeginningPointOnCurrDomain();
  if (NextPointInDomain()) {
    int seen = 0;
    do {
      ++seen;
      const QelFrFCCvParam solution = GetCcvParam();
      const double distance = std::abs(_Chain->GetParametricLength(target, solution));
      // On equal distances the solution met first is kept.
      if (distance < best) {
        result = solution;
        best = distance;
      }
      QelFrFCCvParam alternative;
      // A solution at the end of a curve may be there just within tolerance while a true one lies
      // close by; then the true one is taken. With a single solution there is nothing to exchange
      // it for, hence the test on count.
      if (count > 1 && IsThisAnExtremitySolution(result) && !IsThisAnExactSolution(result) &&
          IsThereAnExactNearSolution(result, alternative, seen)) {
        result = alternative;
      }
    } while (NextPointInDomain());
    return QelFrFIntersectionCcvSur_OnDomain;
  }

  // Nothing lies within the limits, so the chain is prolonged at its outer ends and computed
  // again. The walk below uses NextPoint, as NextPointInDomain would refuse the very solutions
  // that were added.
  SetMaxLimits();
  Run();
  const int extendedCount = GetNumberOfPoints();
  BeginningPoint();
  bool met = false;
  while (NextPoint()) {
    met = true;
    const QelFrFCCvParam solution = GetCcvParam();
    const double distance = std::abs(_Chain->GetParametricLength(target, solution));
    if (distance < best) {
      result = solution;
      best = distance;
    }
  }
  // The limits go back before the outcome is decided, since ThrowNoSolutionError may leave by an
  // error.
  SetCcvLimits();
  if (met && extendedCount != 0) return QelFrFIntersectionCcvSur_Extended;
  ThrowNoSolutionError();
  return QelFrFIntersectionCcvSur_NoSolution;
}

QelFrFIntersectionCcvSurResult QelFrFIntersectionCcvSur::GetNearestPoint(const QelMathPoint& point,
                                                                         QelFrFCCvParam& result) {
  return GetNearestPointInternal(point, nullptr, result);
}

QelFrFIntersectionCcvSurResult QelFrFIntersectionCcvSur::GetNearestProjectedPoint(
    const QelMathPoint& point, const QelMathPlane& plane, QelFrFCCvParam& result) {
  return GetNearestPointInternal(point, &plane, result);
}

QelFrFIntersectionCcvSurResult QelFrFIntersectionCcvSur::GetNearestPointInternal(
    const QelMathPoint& point, const QelMathPlane* plane, QelFrFCCvParam& result) {
  if (!_Chain) {
    QelVyrnull();
    return QelFrFIntersectionCcvSur_Extended;
  }
  if (!HasOperators()) return QelFrFIntersectionCcvSur_Extended;

  const bool scaled = _Level >= QelVyrVersionLevel_Sweep_XScaleStep4;
  // With a plane, both the point and the chain's solutions are projected, so the distances are
  // measured within the plane and the height above it does not count.
  const QelMathPoint reference = plane ? plane->Project(point) : point;
  const double relative = _Tolerance->GetZeroRatio();
  // The distances below are squared, and at the scaled levels so is the start: a scale of 1000 and
  // a ratio of 0.1 give 1000000 / 0.01 = 100000000, the square of 10000. Earlier levels divide by
  // the ratio once and start at 10000000.
  const double initial = _Tolerance->GetSquaredScale() / (scaled ? relative * relative : relative);
  double best = initial;

  BeginningPoint();
  if (NextPointInDomain()) {
    do {
      const QelFrFCCvParam solution = GetCcvParam();
      QelMathPoint onChain = _Chain->EvalPoint(solution);
      if (plane) onChain = plane->Project(onChain);
      const double distance = onChain.SquareDistanceTo(reference);
      if (distance < best) {
        result = solution;
        best = distance;
      }
    } while (NextPointInDomain());
    // No solution was nearer than the starting value, so result has not been written.
    if (best == initial) {
      qelvyrerror();
      if (scaled) return QelFrFIntersectionCcvSur_Extended;
    }
    return QelFrFIntersectionCcvSur_OnDomain;
  }

  // Off the chain, the solution nearest to the limits of its curve is taken.
  SetMaxLimits();
  Run();
  BeginningPoint();
  bool met = false;
  while (NextPoint()) {
    met = true;
    const QelFrFCCvParam solution = GetCcvParam();
    // The point plays no part here: the gap is how far the parameter lies outside the limits of
    // its curve, and 0 within them.
    const double gap =
        _Chain->GetCurveLimits(solution.GetCurveIndex()).DistanceTo(solution.GetCrvParam());
    // Squared to match the squared start at the scaled levels. A gap of 3 counts as 9, which does
    // not change the order of the solutions.
    const double distance = scaled ? gap * gap : gap;
    if (distance < best) {
      result = solution;
      best = distance;
    }
  }
  SetCcvLimits();
  if (met) return QelFrFIntersectionCcvSur_Extended;
  ThrowNoSolutionError();
  return QelFrFIntersectionCcvSur_NoSolution;
}

}  // namespace galvorn
