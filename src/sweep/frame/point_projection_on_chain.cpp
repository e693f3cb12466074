/*
 * Projects a point on the curves of a chain by keeping one projection operator per curve, or a
 * single one when a curve rank is set. The operators are made on first need and share the point
 * and the tolerance. Solutions are then read through two separate iterations, one over points and
 * one over solution curves, each with its own current operator. FindBestPoint is another way in:
 * it runs just the operators that can still improve the result and returns the nearest solution
 * itself. Operator positions differ from curve indices once a rank is set, so ChainCurve
 * translates them.
 */
#include "galvorn/sweep/frame/point_projection_on_chain.h"
#include "galvorn/platform/math/checks.h"

#include <algorithm>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/point_projection.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/box.h"

namespace galvorn {

// With a factory the point also exists as a geometric object, which this class creates, moves and
// removes. Without one the projections receive plain coordinates.
QelFrFProjectionPtCcv::QelFrFProjectionPtCcv(QelGeoFactory* factory,
                                             const QelFrFCompositeCurve* chain,
                                             const QelMathPoint& point,
                                             const QelMathDirection* direction)
    : _Factory(factory), _Chain(chain), _Point(point), _Direction(direction) {
  _Count = chain ? chain->GetNumberOfCurves() : 0;
  if (factory) {
    _GeometricPoint = factory->CreateCartesianPoint(point);
    _Tolerance = factory->GetResolution(0);
  }
}

QelFrFProjectionPtCcv::QelFrFProjectionPtCcv(const QelFrFProjectionPtCcv& other)
    : QelVyrVirtual(other) {
  *this = other;
}

QelFrFProjectionPtCcv& QelFrFProjectionPtCcv::operator=(const QelFrFProjectionPtCcv& other) {
  if (this == &other) return *this;
  // The projections go before the point object they were built on, and that point is removed
  // through its own factory, before _Factory is overwritten. The destructor keeps the same order.
  _Operators.clear();
  _EndPoints.clear();
  if (_GeometricPoint) _GeometricPoint->GetFactory()->Remove(_GeometricPoint);
  _GeometricPoint = nullptr;
  _Factory = other._Factory;
  _Chain = other._Chain;
  _Point = other._Point;
  _Direction = other._Direction;
  _Tolerance = other._Tolerance;
  _CurveRank = other._CurveRank;
  _Count = other._Count;
  _CurrentPointCurve = other._CurrentPointCurve;
  _CurrentCurveCurve = other._CurrentCurveCurve;
  // The copy's projections are made again on first need, so they have not run.
  _Ran = 0;
  // Each copy creates its own point object, because each destructor removes the one it holds.
  if (_Factory) _GeometricPoint = _Factory->CreateCartesianPoint(_Point);
  return *this;
}

QelFrFProjectionPtCcv::~QelFrFProjectionPtCcv() {
  _Operators.clear();
  if (_Factory && _GeometricPoint) _GeometricPoint->GetFactory()->Remove(_GeometricPoint);
}

// With run false the projections are prepared but not computed, so that Run does not compute them
// twice and FindBestPoint can leave some out.
void QelFrFProjectionPtCcv::MakeOperators(bool run) {
  _Operators.clear();
  if (!_Chain) {
    QelVyrnull();
    return;
  }
  const QelSoftwareConfiguration* configuration = _Chain->GetSoftwareConfiguration();
  const int count = _CurveRank > 0 ? 1 : _Count;
  // The projections are collected in a local list and moved into the member at the end. A missing
  // curve or a failed creation thus leaves _Operators empty, and the next request tries again.
  std::vector<std::unique_ptr<QelProjectionPtCrv>> operators(count);
  for (int i = 0; i < count; ++i) {
    const int c = ChainCurve(i);
    const QelCurve* curve = _Chain->GetCurve(c);
    if (!curve) {
      QelVyrnull();
      return;
    }
    const QelPointArgument point =
        _GeometricPoint ? QelPointArgument(_GeometricPoint) : QelPointArgument(_Point);
    operators[i].reset(
        QelCreateProjection(_Factory, configuration, point, curve, _Direction, QelSkillAdvanced));
    if (!operators[i]) {
      QelVyrnull();
      return;
    }
    operators[i]->SetLimits(_Chain->GetCurveLimits(c));
    operators[i]->SetTolerance(_Tolerance);
    if (run) operators[i]->Run();
  }
  _Operators = std::move(operators);
  if (!run) return;
  _Ran = 1;
  _CurrentPointCurve = 0;
  _CurrentCurveCurve = 0;
  if (!_Operators.empty()) {
    _Operators[0]->BeginPoints();
    _Operators[0]->BeginCurves();
  }
}

void QelFrFProjectionPtCcv::MakeEndPoints() {
  if (!_Chain || !_EndPoints.empty()) return;
  // Entry i has its start at 2i and its end at 2i + 1. The points depend on the chain and the rank
  // but not on the projected point, so they are computed once and dropped only when the rank
  // changes.
  _EndPoints.resize(2 * static_cast<std::size_t>(_Count));
  for (int i = 0; i < _Count; ++i) {
    _EndPoints[2 * i] = _Chain->GetStartPoint(ChainCurve(i));
    _EndPoints[2 * i + 1] = _Chain->GetEndPoint(ChainCurve(i));
  }
}

bool QelFrFProjectionPtCcv::InsideLimits(int i, const QelCrvParam& param) const {
  const QelCrvLimits limits = _Chain->GetCurveLimits(ChainCurve(i));
  // Both limits are included and no tolerance is added: for limits 0 and 10, a solution at 10 is
  // kept and one at 10.001 is not.
  return limits.GetLowValue() <= param.GetParam() && param.GetParam() <= limits.GetHighValue();
}

void QelFrFProjectionPtCcv::SetTolerance(double tolerance) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  _Tolerance = tolerance;
  for (auto& projection : _Operators) projection->SetTolerance(tolerance);
}

void QelFrFProjectionPtCcv::SetCurveRank(int rank) {
  if (rank == _CurveRank) return;
  if (!_Operators.empty()) {
    // Going from the whole chain to one curve keeps the projection already made for it. For rank 2
    // the operator at position 1 is kept and becomes the only one, at position 0.
    if (_CurveRank == 0 && rank >= 1 && rank <= static_cast<int>(_Operators.size())) {
      std::unique_ptr<QelProjectionPtCrv> kept = std::move(_Operators[rank - 1]);
      _Operators.clear();
      _Operators.push_back(std::move(kept));
    } else {
      _Operators.clear();
    }
  }
  _CurveRank = rank;
  _Count = 1;
  _EndPoints.clear();
  _CurrentPointCurve = 0;
  _CurrentCurveCurve = 0;
}

void QelFrFProjectionPtCcv::SetPoint(const QelMathPoint& point) {
  _Point = point;
  MakeEndPoints();
  _Ran = 0;
  // The projections read the point object: it moves first, whether they exist or not.
  if (_GeometricPoint) _GeometricPoint->SetCoord(point);
  if (_Operators.empty()) {
    MakeOperators(true);
    return;
  }
  const QelPointArgument argument =
      _GeometricPoint ? QelPointArgument(_GeometricPoint) : QelPointArgument(point);
  for (auto& projection : _Operators) projection->SetPoint(argument);
  _CurrentCurveCurve = 0;
  _Operators[0]->BeginCurves();
}

void QelFrFProjectionPtCcv::Run() {
  if (_Operators.empty()) MakeOperators(false);
  for (auto& projection : _Operators) projection->Run();
  _Ran = 1;
  BeginningCurve();
  BeginningPoint();
}

void QelFrFProjectionPtCcv::BeginningPoint() {
  if (_Operators.empty()) MakeOperators(true);
  _CurrentPointCurve = 0;
  if (!_Operators.empty()) _Operators[0]->BeginPoints();
}

void QelFrFProjectionPtCcv::BeginningCurve() {
  if (_Operators.empty()) MakeOperators(true);
  _CurrentCurveCurve = 0;
  if (!_Operators.empty()) _Operators[0]->BeginCurves();
}

bool QelFrFProjectionPtCcv::NextPoint() {
  if (_Operators.empty()) MakeOperators(true);
  const int entry = _CurrentPointCurve;
  const int count = static_cast<int>(_Operators.size());
  for (int i = _CurrentPointCurve; i < count; ++i) {
    // The current projection goes on from where the last call stopped; only the curves reached
    // after it are rewound.
    if (i != _CurrentPointCurve) _Operators[i]->BeginPoints();
    _CurrentPointCurve = i;
    while (_Operators[i]->NextPoint()) {
      if (InsideLimits(i, _Operators[i]->GetCrvParam())) return true;
    }
  }
  // The index returns to the curve of the last point given. If that was operator 1 and operator 2
  // has nothing within its limits, the index goes back to 1, and GetCrvIndexPoint still names the
  // right curve.
  _CurrentPointCurve = entry;
  return false;
}

bool QelFrFProjectionPtCcv::NextCurve() {
  if (_Operators.empty()) MakeOperators(true);
  const int entry = _CurrentCurveCurve;
  const int count = static_cast<int>(_Operators.size());
  for (int i = _CurrentCurveCurve; i < count; ++i) {
    if (i != _CurrentCurveCurve) _Operators[i]->BeginCurves();
    _CurrentCurveCurve = i;
    // Unlike points, solution curves are given as they come, without a test against the limits.
    if (_Operators[i]->NextCurve()) return true;
  }
  _CurrentCurveCurve = entry;
  return false;
}

// Reads the solution on which NextPoint last stopped. Without operators the result is a default
// parameter.
QelCrvParam QelFrFProjectionPtCcv::GetParam(int& curve) {
  if (_Operators.empty()) MakeOperators(true);
  curve = GetCrvIndexPoint();
  if (_Operators.empty()) return {};
  return _Operators[_CurrentPointCurve]->GetCrvParam();
}

QelCartesianPoint* QelFrFProjectionPtCcv::GetCartesianPoint(int& curve) {
  if (_Operators.empty()) MakeOperators(true);
  curve = GetCrvIndexPoint();
  return _Operators.empty() ? nullptr : _Operators[_CurrentPointCurve]->GetCartesianPoint();
}

QelPointOnCurve* QelFrFProjectionPtCcv::GetPointOnCurve(int& curve) {
  if (_Operators.empty()) MakeOperators(true);
  curve = GetCrvIndexPoint();
  return _Operators.empty() ? nullptr : _Operators[_CurrentPointCurve]->GetPointOnCurve();
}

QelCrvLimits QelFrFProjectionPtCcv::GetCurveLimits(int& curve) {
  if (_Operators.empty()) MakeOperators(true);
  curve = GetCrvIndexCurve();
  if (_Operators.empty()) return {};
  return _Operators[_CurrentCurveCurve]->GetCurveLimits();
}

int QelFrFProjectionPtCcv::GetCrvIndexPoint() const { return ChainCurve(_CurrentPointCurve); }

// The solution-curve iteration's curve, whose limits `GetCurveLimits` answers.
int QelFrFProjectionPtCcv::GetCrvIndexCurve() const { return ChainCurve(_CurrentCurveCurve); }

// Adds up what the projections report, without the limit test of NextPoint, so the total can
// exceed the number of points the iteration gives.
int QelFrFProjectionPtCcv::GetNumberOfPoints() {
  if (_Operators.empty()) MakeOperators(true);
  int total = 0;
  for (const auto& projection : _Operators) total += projection->GetNumberOfPoints();
  return total;
}

int QelFrFProjectionPtCcv::GetNumberOfCurves() {
  if (_Operators.empty()) MakeOperators(true);
  int total = 0;
  for (const auto& projection : _Operators) total += projection->GetNumberOfCurves();
  return total;
}

// Takes the first solution of each projection and returns the largest of their distances: 2 and 5
// give 5, and no solution at all gives 0. It rewinds the point iteration of each projection, so a
// loop on NextPoint does not survive this call.
double QelFrFProjectionPtCcv::GetDistance() {
  if (_Operators.empty()) MakeOperators(true);
  double largest = 0.0;
  for (auto& projection : _Operators) {
    projection->BeginPoints();
    if (projection->NextPoint()) largest = std::max(largest, projection->GetDistance());
    projection->BeginPoints();
  }
  return largest;
}

// Visits the curves by increasing distance to their nearer end, so that a good solution is likely
// early and many others can be skipped. The ends only set this order and are not solutions
// themselves, so the result is false when no projection falls within the limits. On success curve
// is an index in the chain; without a solution it is -1.
bool QelFrFProjectionPtCcv::FindBestPoint(int& curve, QelCrvParam& param) {
  curve = -1;
  bool found = false;
  if (_Operators.empty()) MakeOperators(false);
  MakeEndPoints();
  const int count = static_cast<int>(_Operators.size());
  std::vector<int> state(count, 0);  // 0 not visited, 1 projected, 2 skipped
  double best = -1.0;
  while (_Chain) {
    int next = -1;
    double nearest = 0.0;
    for (int i = 0; i < count; ++i) {
      if (state[i] != 0) continue;
      const double d = std::min(_Point.SquareDistanceTo(_EndPoints[2 * i]),
                                _Point.SquareDistanceTo(_EndPoints[2 * i + 1]));
      if (next < 0 || d < nearest) {
        next = i;
        nearest = d;
      }
    }
    if (next < 0) break;
    QelProjectionPtCrv* projection = _Operators[next].get();
    const int c = ChainCurve(next);
    const QelCurve* spineCurve = _Chain->GetCurve(c);
    if (!projection || !spineCurve) {
      QelVyrnull();
      return found;
    }
    const QelCrvLimits limits = _Chain->GetCurveLimits(c);
    // The box contains the curve, so its distance is a lower bound for any solution on it. Both
    // values are squares: with a best distance of 2, stored as 4, a box at squared distance 9 is
    // skipped without projecting. While best is negative nothing has been found and no curve may
    // be skipped.
    if (best >= 0.0 && spineCurve->GetBoundingBox(limits).SquareDistanceTo(_Point) > best) {
      state[next] = 2;
      continue;
    }
    projection->Run();
    state[next] = 1;
    projection->BeginPoints();
    while (projection->NextPoint()) {
      const QelCrvParam candidate = projection->GetCrvParam();
      if (!InsideLimits(next, candidate)) continue;
      const double d = spineCurve->EvalPoint(candidate).SquareDistanceTo(_Point);
      // The strict comparison keeps the first solution met when two are equally near, such as the
      // shared corner of two curves.
      if (best < 0.0 || d < best) {
        found = true;
        curve = c;
        param = candidate;
        best = d;
      }
    }
  }
  return found;
}

}  // namespace galvorn
