// The multi-set smoothing operator: its options, and the run over the one-Bezier engine.

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/curve/scan/one_bezier_engine.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "surface/net/smoothing/multi_smoothing_cx2.h"

namespace galvorn {

namespace {

// Order of a point left free. SetConstraint answers the same value by resetting the point in the
// engine.
constexpr int kNoConstraint = -1;

}  // namespace

// Structural faults in the arguments give a null result, while a coordinate that is not finite is
// refused through QelRequireFinite. The sets array must hold a + b entries.
QelFrFMultiSmoothing* QelFrFCreateMultiSmoothing(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration, int a,
                                                 int b, QelMathSetOfPointsND** sets, int first,
                                                 int last, QelFrFSmoothingParamType type,
                                                 int degree, int slideIterations) {
  if (!sets || !sets[0] || sets[0]->GetNumberOfPoints() == 0) return nullptr;
  if (a + b < 1 || type < 0 || type > 4) return nullptr;
  const int points = sets[0]->GetNumberOfPoints();
  for (int s = 0; s < a + b; ++s) {
    // The first set fixes the number of points. Later sets may have more but not fewer, because
    // one index range and one parameter list serve them all.
    if (!sets[s] || sets[s]->GetDimension() != 3 || sets[s]->GetNumberOfPoints() < points) {
      return nullptr;
    }
  }
  // A bound of zero or less means the end of the points: with 10 points, 0 and 0 give 1 to 10.
  // These two values serve the check alone, and the constructor applies the same defaults to the
  // raw arguments.
  const int from = first <= 0 ? 1 : first;
  const int to = last <= 0 ? points : last;
  if (from > to || to > points) return nullptr;
  for (int s = 0; s < a + b; ++s) {
    // Coordinates are read as one flat array of three per point, which the dimension test above
    // makes valid.
    const int count = 3 * sets[s]->GetNumberOfPoints();
    for (int k = 0; k < count; ++k) {
      QelRequireFinite(sets[s]->GetCoords()[k], "sets", QelInputErrorClass::kOperator);
    }
  }
  const QelTolerance& tolerance = factory ? *factory->GetTolerance() : QelGetDefaultTolerance();
  // From this level on the tolerance follows the model scale: a scale of 10 gives 1.0, where lower
  // levels keep 0.1.
  const double modelTolerance = GetVyrLevel(configuration) >= QelVyrVersionLevel_Sweep_XScaleStep15
                                    ? 0.1 * tolerance.GetScale()
                                    : 0.1;
  return new QelFrFMultiSmoothingCx2(factory, configuration, sets, first, last, type, degree,
                                     slideIterations, a, b, modelTolerance);
}

QelFrFMultiSmoothingCx2::QelFrFMultiSmoothingCx2(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 QelMathSetOfPointsND** sets, int first, int last,
                                                 QelFrFSmoothingParamType type, int degree,
                                                 int slideIterations, int a, int b,
                                                 double tolerance)
    : _Factory(factory),
      _Configuration(configuration),
      _Sets(sets),
      _First(first),
      _Last(last),
      _ParamType(type),
      _Degree(degree),
      _Tolerance(tolerance),
      _SecondTolerance(tolerance),
      _SlideIterations(slideIterations),
      _B(b),
      _A(a),
      _N(a + b) {
  if (_Configuration) _Configuration->AddRef();
  // A constructor that raises runs no destructor: until it returns, this gives back the engine
  // and the reference on the configuration.
  QelScopeExit release([this] { ReleaseAll(); });
  // From here on the range is 1-based and inclusive, so array accesses subtract one: points 3 to 7
  // are slots 2 to 6, and _Count is 5.
  if (_First <= 0) _First = 1;
  if (_Last <= 0) _Last = _Sets[0]->GetNumberOfPoints();
  _Count = _Last - _First + 1;
  _StartData.assign(_N, SetEndData{});
  _EndData.assign(_N, SetEndData{});
  _Closed.assign(_N, false);
  _Results.resize(_N);
  _Interpolations.resize(_N);
  _InterpolationLengths.assign(_N, 0.0);
  // The arrays cover the points of the first set and not just the range, so the range can move
  // later without losing constraints.
  AllocatePerPointArrays(_Sets[0]->GetNumberOfPoints());
  // The order matters: the interpolating curves are evaluated at these parameters to get the first
  // tangents and second derivatives, and the engine is created on the arrays afterwards.
  ComputeParameters();
  for (int s = 0; s < _N; ++s) ComputeInterpolation(s);
  TangentsFromInterpolations();
  // The end directions start as those of the interpolating curves, so that end conditions imposed
  // before any constraint read a direction.
  for (int s = 0; s < _N; ++s) {
    _StartData[s].direction = _Tangents[s][_First - 1];
    _EndData[s].direction = _Tangents[s][_Last - 1];
  }
  _EngineOrders.resize(_N);
  _EngineTangents.resize(_N);
  _EngineSeconds.resize(_N);
  // The engine counts from the start of the range, so it gets a pointer to the range's first point
  // and not to the start of the array.
  for (int s = 0; s < _N; ++s) _EngineOrders[s] = _Orders[s].data() + (_First - 1);
  // The engine receives pointers into this object's vectors. Whatever reallocates or shifts them
  // must pass the new addresses on, through HandArraysToEngine or SetParameters.
  _Engine = QelFrFCreateLissByOneBezier(_Factory, _Configuration, _A, _B, _Sets, _First, _Last,
                                        _EngineOrders.data(), _Parameters.data(), _Degree,
                                        _SecondTolerance, _SlideIterations, 1);
  HandArraysToEngine();
  // Reached when nothing raised. From here the destructor does the clean-up.
  release.Dismiss();
}

QelFrFMultiSmoothingCx2::~QelFrFMultiSmoothingCx2() { ReleaseAll(); }

// Serves both the destructor and a constructor that fails halfway, so either member may still be
// null. The engine was created with the configuration and goes first, while the reference is still
// held.
void QelFrFMultiSmoothingCx2::ReleaseAll() {
  if (_Engine) Remove(_Engine);
  if (_Configuration) _Configuration->Release();
  _Configuration = nullptr;
}

void QelFrFMultiSmoothingCx2::AllocatePerPointArrays(int points) {
  _NumberOfPoints = points;
  _Orders.assign(_N, std::vector<int>(points, kNoConstraint));
  _Tangents.assign(_N, std::vector<QelMathVector>(points));
  _Seconds.assign(_N, std::vector<QelMathVector>(points));
}

void QelFrFMultiSmoothingCx2::StoreParameters(const std::vector<double>& values) {
  const double* before = _Parameters.data();
  // Assigning reuses the buffer when it is large enough. The engine then sees the new values
  // through the pointer it already has, and only a moved buffer needs to be announced.
  _Parameters.assign(values.begin(), values.end());
  // The engine holds the array: a new one must reach it before it reads again.
  if (_Engine && _Parameters.data() != before) _Engine->SetParameters(_Parameters.data());
}

void QelFrFMultiSmoothingCx2::TangentsFromInterpolations() {
  for (int s = 0; s < _N; ++s) {
    // A set without an interpolating curve keeps the tangents and second derivatives it already
    // has.
    if (!_Interpolations[s]) continue;
    for (int k = 0; k < _Count; ++k) {
      QelMathPoint point;
      QelMathVector first;
      QelMathVector second;
      _Interpolations[s]->EvalAtParameter(
          _Parameters[k], QelCrvEvalCommand::EvalUpToSecondDerivative, &point, &first, &second);
      // Parameters are indexed within the range but tangents by point: with _First at 3, parameter
      // 0 belongs to slot 2. Tangents are stored with unit length, second derivatives as
      // evaluated.
      _Tangents[s][_First - 1 + k] = first.Normalized();
      _Seconds[s][_First - 1 + k] = second;
    }
  }
}

void QelFrFMultiSmoothingCx2::RebuildInterpolations() {
  // The flag stays up until every set is done, so a rebuild that raises midway leaves the curves
  // marked as stale.
  _InterpolationsStale = true;
  for (int s = 0; s < _N; ++s) ComputeInterpolation(s);
  _InterpolationsStale = false;
}

// Call this after the range has moved or the per-point arrays were resized, since both change the
// addresses the engine must read from.
void QelFrFMultiSmoothingCx2::HandArraysToEngine() {
  if (!_Engine) return;
  for (int s = 0; s < _N; ++s) {
    _EngineOrders[s] = _Orders[s].data() + (_First - 1);
    _EngineTangents[s] = _Tangents[s].data() + (_First - 1);
    _EngineSeconds[s] = _Seconds[s].data() + (_First - 1);
    // The engine numbers the sets from 1, as the public methods here do.
    if (_Sets[s]) _Engine->SetPointSet(s + 1, _Sets[s], _EngineOrders[s]);
  }
  _Engine->SetTangents(_EngineTangents.data());
  _Engine->SetCurvatures(_EngineSeconds.data());
}

// Set numbers are 1-based. Callers return early or answer a neutral value when this fails.
bool QelFrFMultiSmoothingCx2::CheckSet(int set) const {
  if (set >= 1 && set <= _N) return true;
  QelVyrnull();
  return false;
}

bool QelFrFMultiSmoothingCx2::CheckPoint(int set, int point) const {
  if (!CheckSet(set)) return false;
  // Points are numbered over all the points and not from the start of the range, so a constraint
  // may be put on a point outside the current range.
  if (point >= 1 && point <= _NumberOfPoints) return true;
  QelVyrnull();
  return false;
}

const QelTolerance* QelFrFMultiSmoothingCx2::Tolerance() const {
  return _Factory ? _Factory->GetTolerance() : &QelGetDefaultTolerance();
}

const QelTolerance* QelFrFMultiSmoothingCx2::FormTolerance() const {
  // Levels below this one use the default tolerance even when the factory has its own.
  return GetVyrLevel(_Configuration) < QelVyrVersionLevel_Sweep_XScaleStep4
             ? &QelGetDefaultTolerance()
             : Tolerance();
}

// ---- The run ----

void QelFrFMultiSmoothingCx2::Run() {
  const QelRunLevel runLevel(_Configuration);
  // One point gives no curve. Results of an earlier run are left in place, and each set without
  // one goes to QelVyrnull.
  if (_Count < 2) {
    for (int s = 0; s < _N; ++s) {
      if (!_Results[s]) QelVyrnull();
    }
    return;
  }
  // Two points are solved directly from their end data, so this case comes before the engine is
  // needed.
  if (_Count == 2) return TwoPointRun();
  if (!_Engine) return;
  // Setters mostly just record a change, and the pending ones are handed over here before the fit.
  // The range comes first because it recomputes the parameters and moves the array addresses.
  if (_RangeChanged) ApplyRangeChange();
  if (_DegreeChanged) {
    if (_DegreeFixed) {
      _Engine->SetDegree(_Degree);
    } else {
      _Engine->SetMaxDegree(_Degree);
    }
    _DegreeChanged = false;
  }
  _Engine->SetTolerance(_Tolerance, _ConvergenceTest);
  if (_ParametersReplaced) {
    if (_KeepInterpolationsCurrent) RebuildInterpolations();
    _Engine->SetParameters(_Parameters.data());
    _ParametersReplaced = false;
  }
  // Handled after replaced parameters, so when both changes are pending the parametrization is
  // computed last.
  if (_ParametrizationChanged) {
    ComputeParameters();
    _InterpolationsStale = true;
    if (_KeepInterpolationsCurrent) RebuildInterpolations();
    _Engine->SetParameters(_Parameters.data());
    _ParametrizationChanged = false;
  }
  _Engine->SetKnotFilter(_KnotFilter);
  // Imposed knots win over a knot count. With an empty list, _NImposedKnots is passed as the count
  // together with the cutting option.
  if (!_ImposedKnots.empty()) {
    _Engine->SetKnots(_NImposedKnots, _ImposedKnots.data(), _ImposedMultiplicities.data());
  } else {
    _Engine->SetNumberOfKnots(_CuttingOption, _NImposedKnots);
  }
  _Engine->SetParameters(_Parameters.data());
  _Engine->SetSlideIterations(_SlideIterations);
  bool exactPass = false;
  if (_EndConditionsImposed) ApplyEndConditions();
  // When both end tangents are given exactly there is nothing to measure from a first fit, so they
  // are imposed now and one fit is enough.
  if (_StartTangentExact && _EndTangentExact) {
    ApplyEndConditions();
    exactPass = true;
  }
  _Engine->SetCuttingUntilReachTolerance(_CuttingUntilTolerance);
  _Engine->Run();
  ComputeSolution();
  // The first set alone decides whether the ends carry a tangent or curvature constraint.
  const bool endOrders = _Orders[0][_First - 1] > 0 || _Orders[0][_Last - 1] > 0;
  // SecondPass runs only if the ends are constrained and their conditions were not already
  // imposed. With order 1 at the start and no imposed norms, the first fit supplies the tangent
  // length and the second imposes it. If SecondPass fails for want of a result, the block is
  // skipped.
  if (exactPass || _EndConditionsImposed || !endOrders || SecondPass()) {
    _Engine->ResetCuttingPoints();
    // The guard compares with the interpolating curves of the points, range and parameters of
    // this run, not of those before.
    if (_InterpolationsStale) RebuildInterpolations();
    ComputeSolutionBis();
  }
  // The engine's figures are of its own fit, which need not be the curves answered (after the
  // guard) and need not bound the distance of the points to them.
  if (GetVyrLevel(_Configuration) >= QelVyrVersionLevel_NetSmoothing_MeasuredForAllSets) {
    ReportMeasuredDeviations();
  }
}

void QelFrFMultiSmoothingCx2::ApplyRangeChange() {
  // Parameters are computed for the new range first, then the engine learns the range, and then it
  // gets the pointers that start at the new first point.
  ComputeParameters();
  _Engine->SetRange(_First, _Last);
  HandArraysToEngine();
  _InterpolationsStale = true;
  if (_KeepInterpolationsCurrent) RebuildInterpolations();
  _Engine->SetParameters(_Parameters.data());
  _RangeChanged = false;
}

void QelFrFMultiSmoothingCx2::TwoPointRun() {
  for (int s = 0; s < _N; ++s) {
    if (!_Sets[s]) continue;
    const int startOrder = _Orders[s][_First - 1];
    const int endOrder = _Orders[s][_Last - 1];
    // Counts the conditions at an end: position, then tangent from order 1, then second derivative
    // from order 2. Orders -1 and 0 both count 1, and orders 2 and 1 at the two ends make 3 + 2 =
    // 5 conditions.
    const int ns = 1 + (startOrder >= 1 ? 1 : 0) + (startOrder >= 2 ? 1 : 0);
    const int ne = 1 + (endOrder >= 1 ? 1 : 0) + (endOrder >= 2 ? 1 : 0);
    const SetEndData& start = _StartData[s];
    const SetEndData& end = _EndData[s];
    // Scaled copies: the stored tangents stay as given, so that every run scales them once.
    const QelMathVector t0 = _Tangents[s][_First - 1] * start.tangentScale;
    const QelMathVector t1 = _Tangents[s][_Last - 1] * end.tangentScale;
    // A second derivative grows with the square of the speed: a tangent scale of 2 and a curvature
    // of 0.5 give 2 * 2 * 0.5 = 2 along the normal.
    const QelMathVector a0 =
        start.normal * (start.tangentScale * start.tangentScale * start.curvature);
    const QelMathVector a1 = end.normal * (end.tangentScale * end.tangentScale * end.curvature);
    // The old curve is dropped before the new one is computed, so a failure cannot leave an
    // outdated result behind.
    _Results[s].reset();
    _Results[s].reset(ComputePolynomialBezier(_Parameters[0], _Parameters[1], ns, ne,
                                              _Sets[s]->GetPoint3D(_First - 1), t0, a0,
                                              _Sets[s]->GetPoint3D(_Last - 1), t1, a1));
  }
  // The curve is built from the two points themselves, so no deviation is measured.
  _MaxDeviation = 0.0;
  _MeanDeviation = 0.0;
  _IndexMaxDeviation = _First - 1;
}

// Turns the end data of each set into vectors, stored in the arrays and imposed on the engine.
// They are derived from the end data and not from the stored tangents, so calling this twice does
// not scale them twice.
void QelFrFMultiSmoothingCx2::ApplyEndConditions() {
  // The vectors passed below already carry their full length, hence the unit norms.
  _Engine->SetImposedTangentNorms(1.0, 1.0);
  _Engine->SetEndTangentScaling(_StartTangentExact, _EndTangentExact);
  for (int s = 0; s < _N; ++s) {
    for (const bool atStart : {true, false}) {
      const int index = atStart ? _First : _Last;
      const int order = _Orders[s][index - 1];
      // An end that is free or fixed in position alone gets no derivative condition.
      if (order <= 0) continue;
      const SetEndData& data = atStart ? _StartData[s] : _EndData[s];
      // A tangent scale of 2 and a norm of 3 give a tangent of length 6 when the direction is a
      // unit vector.
      const double scale = data.tangentScale * data.tangentNorm;
      _Tangents[s][index - 1] = data.direction * scale;
      _Engine->SetTangentConstraint(s + 1, index, _Tangents[s][index - 1], 1.0);
      if (order > 1) {
        // The second derivative is the sum of a part along the tangent and a part along the
        // normal. With a scale of 6 and a curvature of 0.5 the normal part is 36 * 0.5 = 18.
        _Seconds[s][index - 1] =
            data.direction * data.tangential + data.normal * (scale * scale * data.curvature);
        _Engine->SetCurvatureConstraint(s + 1, index, _Seconds[s][index - 1]);
      }
    }
  }
}

// Measures the ends of the first fit, stores them as end data, imposes them and fits again. It
// needs the results of a completed fit and answers false at the first set that has none.
bool QelFrFMultiSmoothingCx2::SecondPass() {
  // With an open first set the flag stays up, so later runs impose the stored end data before a
  // single fit and do not come back here.
  if (!_Closed[0]) _EndConditionsImposed = true;
  for (int s = 0; s < _N; ++s) {
    if (!_Results[s]) return false;
    const QelKnotVector& knots = *_Results[s]->GetKnotVector();
    QelMathPoint point;
    QelMathVector d1s;
    QelMathVector d2s;
    QelMathVector d1e;
    QelMathVector d2e;
    _Results[s]->EvalAtParameter(knots.GetFirstKnot(), QelCrvEvalCommand::EvalUpToSecondDerivative,
                                 &point, &d1s, &d2s);
    _Results[s]->EvalAtParameter(knots.GetLastKnot(), QelCrvEvalCommand::EvalUpToSecondDerivative,
                                 &point, &d1e, &d2e);
    _Tangents[s][_First - 1] = d1s.Normalized();
    _Seconds[s][_First - 1] = d2s;
    _Tangents[s][_Last - 1] = d1e.Normalized();
    _Seconds[s][_Last - 1] = d2e;
    SetEndData& start = _StartData[s];
    SetEndData& end = _EndData[s];
    // A direction given through SetConstraint or SetExactTangent is kept and not replaced by the
    // measured one.
    if (!_StartDirectionKnown) start.direction = d1s.Normalized();
    if (!_EndDirectionKnown) end.direction = d1e.Normalized();
    _StartDirectionKnown = _EndDirectionKnown = true;
    // The length at an exact end was fixed by the caller. Otherwise the length found by the free
    // fit is taken, which suits the parameters in use.
    if (!_StartTangentExact) start.tangentNorm = d1s.Norm();
    if (!_EndTangentExact) end.tangentNorm = d1e.Norm();
    // This is the part of the second derivative along the tangent, which ApplyEndConditions adds
    // back: (3, 4, 0) with direction (1, 0, 0) gives 3.
    start.tangential = d2s.Dot(start.direction);
    end.tangential = d2e.Dot(end.direction);
    if (_Closed[s]) {
      ComputeCurvature(d1s, d2s, start.curvature, start.normal);
      ComputeCurvature(d1e, d2e, end.curvature, end.normal);
      const QelMathVector tangent =
          (_Tangents[s][_First - 1] + _Tangents[s][_Last - 1]).Normalized();
      _Tangents[s][_First - 1] = _Tangents[s][_Last - 1] = tangent;
      start.normal = end.normal = (start.normal + end.normal).Normalized();
      // Both ends of a closed set get one common curvature: 0.2 and 0.4 become 0.3 at each.
      start.curvature = end.curvature = 0.5 * (start.curvature + end.curvature);
    }
  }
  ApplyEndConditions();
  _Engine->SetCuttingUntilReachTolerance(_CuttingUntilTolerance);
  _Engine->Run();
  ComputeSolution();
  return true;
}

// ---- Constraints ----

void QelFrFMultiSmoothingCx2::SetConstraint(int set, int point, int order, QelMathVector* tangent,
                                            double tangentScale, QelMathVector* normal,
                                            double curvature) {
  // Arguments are checked before the order is stored, so a refused value leaves the earlier
  // constraint in force. The order selects the action: -1 frees the point, 0 fixes its position, 1
  // its tangent and 2 its curvature.
  if (!_Engine || !CheckPoint(set, point)) return;
  if (tangent) QelRequireFinite(*tangent, "tangent", QelInputErrorClass::kOperator);
  if (normal) QelRequireFinite(*normal, "normal", QelInputErrorClass::kOperator);
  QelRequireFinite(tangentScale, "tangentScale", QelInputErrorClass::kOperator);
  QelRequireFinite(curvature, "curvature", QelInputErrorClass::kOperator);
  const int s = set - 1;
  _Orders[s][point - 1] = order;
  if (order == -1) {
    _Engine->ResetConstraint(set, point);
  } else if (order == 0) {
    _Engine->SetPointConstraint(set, point);
  } else if (order == 1) {
    // From the first tangent or curvature constraint on, changes of range or parameters rebuild
    // the interpolating curves instead of just marking them stale.
    _KeepInterpolationsCurrent = true;
    // Without a tangent the stored one is used, which at first is that of the interpolating curve.
    if (tangent) _Tangents[s][point - 1] = *tangent;
    for (const bool atStart : {true, false}) {
      // End data exists for the two ends of the range alone. An interior point gets just the
      // engine's constraint.
      if (point != (atStart ? _First : _Last)) continue;
      SetEndData& data = atStart ? _StartData[s] : _EndData[s];
      // The direction counts as known only when the caller gave it. Otherwise SecondPass may
      // replace it with a measured one.
      if (tangent) (atStart ? _StartDirectionKnown : _EndDirectionKnown) = true;
      (atStart ? _StartTangentExact : _EndTangentExact) = false;
      // The direction is reduced to unit length, since the length comes from the tangent scale and
      // norm. The per-point tangent keeps the length it was given.
      data.direction = _Tangents[s][point - 1].Normalized();
      data.tangentScale = tangentScale;
    }
    _Engine->SetTangentConstraint(set, point, _Tangents[s][point - 1], 1.0);
  } else if (order == 2) {
    // Order 2 reads no tangent argument and works with the stored tangent, so a wanted tangent has
    // to be set by an earlier call with order 1.
    _KeepInterpolationsCurrent = true;
    for (const bool atStart : {true, false}) {
      if (point != (atStart ? _First : _Last)) continue;
      SetEndData& data = atStart ? _StartData[s] : _EndData[s];
      if (normal) {
        data.normal = *normal;
        data.curvature = curvature;
      } else {
        // Without a normal, the curvature is derived from the stored tangent and second derivative
        // of the point.
        ComputeCurvature(_Tangents[s][point - 1], _Seconds[s][point - 1], data.curvature,
                         data.normal);
      }
    }
    // Without a normal the end-condition pass imposes the curvature.
    if (normal) _Engine->SetCurvatureConstraint(set, point, *normal);
  }
}

void QelFrFMultiSmoothingCx2::SetExactTangent(int set, int point, QelMathVector& vector) {
  if (!_Engine || !CheckPoint(set, point)) return;
  QelRequireFinite(vector, "vector", QelInputErrorClass::kOperator);
  const int s = set - 1;
  // The order becomes 1 whatever it was, so an earlier curvature constraint at this point is no
  // longer applied by the end-condition pass.
  _Orders[s][point - 1] = 1;
  _KeepInterpolationsCurrent = true;
  _Tangents[s][point - 1] = vector;
  for (const bool atStart : {true, false}) {
    if (point != (atStart ? _First : _Last)) continue;
    SetEndData& data = atStart ? _StartData[s] : _EndData[s];
    (atStart ? _StartTangentExact : _EndTangentExact) = true;
    (atStart ? _StartDirectionKnown : _EndDirectionKnown) = true;
    // The vector is kept unnormalized with scale and norm at 1, so ApplyEndConditions reproduces
    // it exactly: (0, 3, 0) * 1 * 1 stays (0, 3, 0). SetConstraint reduces its direction to unit
    // length instead.
    data.direction = vector;
    data.tangentScale = 1.0;
    data.tangentNorm = 1.0;
  }
  _Engine->SetTangentConstraint(set, point, vector, 1.0);
}

void QelFrFMultiSmoothingCx2::SetEndTangentNorms(int set, double startNorm, double endNorm,
                                                 double startTangential, double endTangential) {
  if (!CheckSet(set)) return;
  // The four values are checked before any is stored, so a refusal leaves the end data of the set
  // whole.
  for (const double value : {startNorm, endNorm, startTangential, endTangential}) {
    QelRequireFinite(value, "norm", QelInputErrorClass::kOperator);
  }
  _StartData[set - 1].tangentNorm = startNorm;
  _EndData[set - 1].tangentNorm = endNorm;
  _StartData[set - 1].tangential = startTangential;
  _EndData[set - 1].tangential = endTangential;
  // The flag covers all sets. The next run imposes the stored end data at once and skips the pass
  // that would measure the norms.
  _EndConditionsImposed = true;
}

void QelFrFMultiSmoothingCx2::SetEndWeights(double start, double end) {
  QelRequireFinite(start, "start", QelInputErrorClass::kOperator);
  QelRequireFinite(end, "end", QelInputErrorClass::kOperator);
  _EndWeights[0] = start;
  _EndWeights[1] = end;
  // Raises the same flag as SetEndTangentNorms, so setting weights also makes the next run impose
  // the stored end data.
  _EndConditionsImposed = true;
}

int QelFrFMultiSmoothingCx2::GetConstraint(int set, int point) {
  // A bad number answers 0, which is also the order of a point fixed in position.
  return CheckPoint(set, point) ? _Orders[set - 1][point - 1] : 0;
}

QelMathVector QelFrFMultiSmoothingCx2::GetTangentVect(int set, int point) {
  // The length depends on who wrote the tangent last: unit from an interpolating curve, as given
  // by the caller, or scaled after a run that imposed end conditions.
  return CheckPoint(set, point) ? _Tangents[set - 1][point - 1] : QelMathVector();
}

QelMathVector QelFrFMultiSmoothingCx2::GetCurvatureVect(int set, int point) {
  return CheckPoint(set, point) ? _Seconds[set - 1][point - 1] : QelMathVector();
}

void QelFrFMultiSmoothingCx2::EvalResultDerivatives(int set, int point, QelMathVector& tangent,
                                                    QelMathVector& second) {
  if (!CheckSet(set)) return;
  // Before a run has produced a curve, the derivatives come from the interpolating curve.
  const QelFrFNurbsMultiForm* form =
      _Results[set - 1] ? _Results[set - 1].get() : _Interpolations[set - 1].get();
  if (!form || _Parameters.empty()) return;
  // Here the point is counted from the start of the range, unlike in GetTangentVect: with _First
  // at 4, point 1 is the fourth point. On an early return both outputs are left unchanged.
  if (point < 1 || point > _Count) return QelVyrnull();
  QelMathPoint at;
  form->EvalAtParameter(_Parameters[point - 1], QelCrvEvalCommand::EvalUpToSecondDerivative, &at,
                        &tangent, &second);
  tangent = tangent.Normalized();
}

// ---- Options ----

void QelFrFMultiSmoothingCx2::SetIndexRange(int first, int last) {
  // A bad range is refused whole and the current one stays.
  if (first < 1 || last > _NumberOfPoints || first > last) return QelVyrnull();
  if (first != _First || last != _Last) {
    _RangeChanged = true;
    _InterpolationsStale = true;
  }
  _First = first;
  _Last = last;
  _Count = _Last - _First + 1;
  // The change is applied at once, so parameters and arrays match the range before the next run. A
  // range of one point has no curve to prepare and stays pending.
  if (_Count > 1 && _RangeChanged && _Engine) ApplyRangeChange();
}

void QelFrFMultiSmoothingCx2::SetDegree(int degree) {
  if (degree != _Degree) _DegreeChanged = true;
  _Degree = degree;
  _DegreeFixed = true;
}

void QelFrFMultiSmoothingCx2::SetMaxDegree(int degree) {
  if (degree != _Degree) _DegreeChanged = true;
  _Degree = degree;
  _DegreeFixed = false;
}

void QelFrFMultiSmoothingCx2::GetIndexRange(int& first, int& last) {
  first = _First;
  last = _Last;
}

void QelFrFMultiSmoothingCx2::SetParameters(double* parameters) {
  // The array is indexed by point number, so it must reach up to _Last even when the range starts
  // later. The values are checked before anything changes.
  if (parameters != nullptr && _Count > 1) {
    for (int k = 0; k < _Count; ++k) {
      QelRequireFinite(parameters[_First - 1 + k], "parameters", QelInputErrorClass::kOperator);
    }
  }
  if (parameters != _Parameters.data()) _ParametersReplaced = true;
  // A null array keeps the current values but has raised the flag, so the next run hands them to
  // the engine again.
  if (!parameters || _Count <= 1) return;
  // A separate buffer is filled because the given pointer may point into _Parameters, which
  // StoreParameters overwrites.
  std::vector<double> moved(_Count);
  for (int k = 0; k < _Count; ++k) {
    // Values are shifted to start at 0: 2, 3 and 5 become 0, 1 and 3.
    moved[k] = parameters[_First - 1 + k] - parameters[_First - 1];
  }
  StoreParameters(moved);
  _InterpolationsStale = true;
  if (_KeepInterpolationsCurrent) RebuildInterpolations();
}

void QelFrFMultiSmoothingCx2::SetParametrization(int type, double exponent) {
  QelRequireFinite(exponent, "exponent", QelInputErrorClass::kOperator);
  if (type < 0 || type > 4) return;
  // Exponents closer than 1e-9 count as equal, so repeating a setting does not trigger a
  // recomputation. A real change is recorded here and carried out by the next run.
  if (type != _ParamType || std::fabs(exponent - _Exponent) > 1e-9) {
    _ParametrizationChanged = true;
  }
  _ParamType = type;
  _Exponent = exponent;
}

void QelFrFMultiSmoothingCx2::SetTolerance(double tolerance, int test) {
  QelRequirePositive(tolerance, "tolerance", QelInputErrorClass::kOperator);
  _Tolerance = tolerance;
  _ConvergenceTest = test;
}

void QelFrFMultiSmoothingCx2::SetSecondTolerance(double tolerance, int test) {
  QelRequirePositive(tolerance, "tolerance", QelInputErrorClass::kOperator);
  _SecondTolerance = tolerance;
  _SecondConvergenceTest = test;
}

void QelFrFMultiSmoothingCx2::SetClosed(int set, bool closed) {
  // The flag takes effect in SecondPass, which gives both ends of a closed set a common normal and
  // curvature.
  if (CheckSet(set)) _Closed[set - 1] = closed;
}

void QelFrFMultiSmoothingCx2::SetReservedCounts(int first, int second) {
  _ReservedCounts[0] = first;
  _ReservedCounts[1] = second;
}

void QelFrFMultiSmoothingCx2::ReplacePointSet(int set, QelMathSetOfPointsND* points, int* orders,
                                              QelMathVector* tangents, QelMathVector* seconds) {
  if (!_Engine || !points || !CheckSet(set)) return;
  // The range must stay inside the points of the new set.
  if (points->GetDimension() != 3 || points->GetNumberOfPoints() < _Last) return QelVyrnull();
  const int s = set - 1;
  const int count = points->GetNumberOfPoints();
  // Before anything is stored, as the creator refuses its sets.
  const double* coordinates = points->GetCoords();
  for (int i = 0; i < 3 * count; ++i) {
    QelRequireFinite(coordinates[i], "points", QelInputErrorClass::kOperator);
  }
  _NumberOfPoints = count;
  // The set is held by pointer and not copied, so it must outlive its use here and in the engine.
  _Sets[s] = points;
  // The arrays of all sets follow the new count. Existing entries stay, and added points start
  // without a constraint.
  for (int t = 0; t < _N; ++t) {
    _Orders[t].resize(count, kNoConstraint);
    _Tangents[t].resize(count);
    _Seconds[t].resize(count);
  }
  // Each optional array must hold one entry per point of the new set, not just those of the range.
  // A null one keeps the stored values.
  if (orders) _Orders[s].assign(orders, orders + count);
  if (tangents) _Tangents[s].assign(tangents, tangents + count);
  if (seconds) _Seconds[s].assign(seconds, seconds + count);
  _InterpolationsStale = true;
  // Resizing may have moved the arrays, so the engine needs their addresses again along with the
  // new set.
  HandArraysToEngine();
}

// ---- Results ----

QelNurbsCurve* QelFrFMultiSmoothingCx2::GetResult(int set) {
  // The answer is null until a run has produced a curve for this set.
  if (!CheckSet(set) || !_Results[set - 1]) return nullptr;
  return _Results[set - 1]->ConvertToNurbsCurve(_Factory);
}

QelFrFNurbsMultiForm* QelFrFMultiSmoothingCx2::GetInterpolatingMultiForm(int set) {
  // The curve stays owned by this object. The pointer should not be kept across a change of
  // points, range or parameters, which may rebuild it.
  return CheckSet(set) ? _Interpolations[set - 1].get() : nullptr;
}

void QelFrFMultiSmoothingCx2::GetParametrization(double*& parameters) {
  if (!_Engine) return;
  // The engine holds those of its last fit, which the length guard may have left unanswered.
  if (parameters &&
      GetVyrLevel(_Configuration) >=
          QelVyrVersionLevel_NetSmoothing_ParametersOfTheCurvesAnswered &&
      CopyAnsweredParameters(parameters)) {
    return;
  }
  // Used at lower levels, or when no answered parameters could be copied. These may run over
  // another range than the results, which the step below corrects from its own level on.
  _Engine->GetParameters(parameters);
  if (parameters &&
      GetVyrLevel(_Configuration) >= QelVyrVersionLevel_NetSmoothing_ParametersOnResult) {
    CarryOntoResults(parameters);
  }
}

/// The fit of one arc works on the parameters moved onto [0, 1], and its results run over the
/// points' own range: the parameters are carried onto the results' range by the affine map of
/// their ends onto the results' end knots, so that each names the place of its point on the
/// results. Where the fit worked on the results' own parameters, the map is the identity.
void QelFrFMultiSmoothingCx2::CarryOntoResults(double* parameters) const {
  // The sets share one parameter list, so the first result found supplies the range for all of
  // them.
  const auto result = std::find_if(_Results.begin(), _Results.end(),
                                   [](const auto& form) { return form != nullptr; });
  if (result == _Results.end() || _Count < 2) return;
  const QelKnotVector& knots = *(*result)->GetKnotVector();
  const double low = knots.GetFirstKnot(), high = knots.GetLastKnot();
  const double first = parameters[0], last = parameters[_Count - 1];
  // Nothing is done when the ends already agree. Ends that do not increase are left alone too, as
  // the ratio would divide by zero or reverse the order.
  if ((first == low && last == high) || !(last > first)) return;
  const double ratio = (high - low) / (last - first);
  // Parameters 0, 0.25 and 1 on results running from 0 to 8 become 0, 2 and 8.
  for (int k = 0; k < _Count; ++k) parameters[k] = low + (parameters[k] - first) * ratio;
  // The last value is set directly, so rounding cannot push it past the end knot.
  parameters[_Count - 1] = high;
}

}  // namespace galvorn
