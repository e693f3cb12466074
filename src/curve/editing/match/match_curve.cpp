#include <cmath>
#include <memory>
#include <span>

#include "curve/editing/poles_within_model.h"
#include "galvorn/core/numerics/bezier_ends.h"
#include "galvorn/curve/editing/match_end.h"
#include "galvorn/curve/fitting/energy_solver.h"
#include "galvorn/platform/analysis/local_analysis.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

[[noreturn]] void RaiseNotNurbs() {
  throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidElementTypeInInput);
}

/// Turns the second and third poles of a polynomial end into those of a rational one with the
/// same first and second derivatives at the end, keeping the weights. `end` is the end pole; `h1`
/// and `h2` are the distances in parameter from the end knot to the next knot and to the one after
/// it (the next one again when it is multiple). With C = A / W, A' = W C' + W' C and
/// A'' = W C'' + 2 W' C' + W'' C, where at a clamped end of degree p, counted from the end,
/// N1' = p / h1 = -N0', N2'' = p (p - 1) / (h1 h2), N0'' = p (p - 1) / h1^2 and
/// N1'' = -(N0'' + N2''). Positions are taken from the end pole, so that far from the origin
/// nothing cancels.
void RationalEndPoles(int degree, double h1, double h2, const double weights[3],
                      const QelMathPoint& end, QelMathPoint inner[2]) {
  const double a1 = degree / h1;
  const double b0 = degree * (degree - 1) / (h1 * h1), b2 = degree * (degree - 1) / (h1 * h2);
  const double b1 = -(b0 + b2);
  const QelMathVector leg1 = inner[0] - end, leg2 = inner[1] - end;
  const QelMathVector d1 = leg1 * a1;              // C'
  const QelMathVector d2 = leg1 * b1 + leg2 * b2;  // C''
  const double w0 = weights[0], w1 = weights[1], w2 = weights[2];
  const double dw = a1 * (w1 - w0);  // W'
  const QelMathVector rationalLeg1 = d1 * (w0 / (w1 * a1));
  const QelMathVector second = d2 * w0 + d1 * (2 * dw);  // A'' with the end at the origin
  const QelMathVector rationalLeg2 = (second - rationalLeg1 * (b1 * w1)) / (b2 * w2);
  inner[0] = end + rationalLeg1;
  inner[1] = end + rationalLeg2;
}

class QelMatchCurveCx2 : public QelMatchCurve {
 public:
  QelMatchCurveCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                   const QelPointOnCurve* point, const QelCurve* curve);

  void Run() override;
  void SetPointOnCurve(const QelPointOnCurve* point) override;
  void SetTargetPoint(QelPoint* point) override;
  void SetTargetParam(const QelCrvParam& param) override {
    if (!_TargetCurveKnown) RaiseNotNurbs();
    QelRequireFinite(param.GetParam(), "param", QelInputErrorClass::kOperator);
    _TargetParam = param;
    _PointMode = false;
  }
  void SetMatchOrder(int order) override {
    QelRequireBetween(order, 1, 3, "order", QelInputErrorClass::kOperator);
    _MatchOrder = order;
  }
  int GetMatchOrder() const override { return _MatchOrder; }
  void SetKeptPoles(int count) override { _KeptPoles = count; }
  int GetKeptPoles() const override { return _KeptPoles; }
  void SetTangentRatio(double ratio) override {
    QelRequireFinite(ratio, "ratio", QelInputErrorClass::kOperator);
    _TangentRatio = ratio;
  }
  double GetTangentRatio() const override { return _TangentRatio; }
  void SetSmoothing(int active) override { _Smoothing = active; }
  int GetSmoothing() const override { return _Smoothing; }
  void SetOrientation(int orientation) override { _Orientation = orientation; }
  int GetOrientation() const override { return _Orientation; }

  void SetTargetCurve(const QelCurve* curve, const QelCrvParam& param) {
    QelRequireFinite(param.GetParam(), "targetParam", QelInputErrorClass::kOperator);
    _TargetCurve = curve;
    _TargetParam = param;
    _TargetCurveKnown = true;
    _PointMode = false;
  }

 private:
  const QelTolerance& Tolerance() const {
    return _Factory ? *_Factory->GetTolerance() : QelGetDefaultTolerance();
  }
  /// Reads the curve of the matched point: its multiform, side, first leg and degree.
  void ReadCurve(const QelCurve* curve, const QelPointOnCurve* point);
  void SmoothInnerPoles();
  int Pole(int fromEnd) const {
    return _AtStart ? fromEnd : _Working->GetNumberOfCPsByForm() - fromEnd + 1;
  }

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  int _MatchOrder = 1;
  double _TangentRatio = 1.0;
  int _Smoothing = 0;
  int _KeptPoles = 1;
  std::unique_ptr<QelFrFNurbsMultiForm> _Working;
  std::unique_ptr<QelFrFNurbsMultiForm> _MultiForm;
  QelNurbsCurve* _Curve = nullptr;
  const QelPointOnCurve* _Point;
  QelPoint* _TargetPoint = nullptr;
  const QelCurve* _TargetCurve = nullptr;
  QelCrvParam _TargetParam;
  int _InitialDegree = 0;
  double _FirstLeg = 0.0;
  int _Orientation = 1;
  bool _AtStart = true;
  bool _OrientationFixed = false;
  bool _PointMode = false;
  bool _TargetCurveKnown = false;
};

QelMatchCurveCx2::QelMatchCurveCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   const QelPointOnCurve* point, const QelCurve* curve)
    : _Factory(factory), _Configuration(configuration), _Point(point) {
  if (!curve) QelVyrRaiseNull();
  ReadCurve(curve, point);
}

void QelMatchCurveCx2::ReadCurve(const QelCurve* curve, const QelPointOnCurve* point) {
  auto* nurbs = const_cast<QelNurbsCurve*>(QelCast<QelNurbsCurve>(curve));
  if (!nurbs) RaiseNotNurbs();
  if (nurbs != _Curve) {
    const QelCrvLimits whole = nurbs->GetMaxLimits();
    _MultiForm = std::make_unique<QelFrFNurbsMultiForm>(_Configuration.GetSoftwareConfiguration(),
                                                        nurbs, &whole, &Tolerance());
  }
  _Curve = nurbs;
  const double low = nurbs->GetLimits().GetLowValue();
  _AtStart = std::abs(point->GetParam().GetParam() - low) < Tolerance().GetNoiseLength();
  const int n = _MultiForm->GetNumberOfCPsByForm();
  _FirstLeg =
      _AtStart
          ? _MultiForm->GetOneControlPoint(1).DistanceTo(_MultiForm->GetOneControlPoint(2))
          : _MultiForm->GetOneControlPoint(n).DistanceTo(_MultiForm->GetOneControlPoint(n - 1));
  _InitialDegree = _MultiForm->GetDegree();
}

void QelMatchCurveCx2::SetPointOnCurve(const QelPointOnCurve* point) {
  if (!point || !point->GetCurve()) QelVyrRaiseNull();
  ReadCurve(point->GetCurve(), point);  // a curve that is not NURBS changes nothing
  _Point = point;
}

void QelMatchCurveCx2::SetTargetPoint(QelPoint* point) {
  if (!point) QelVyrRaiseNull();
  _TargetPoint = point;
  _PointMode = true;
  if (const auto* onCurve = QelCast<QelPointOnCurve>(point)) {
    _TargetCurve = onCurve->GetCurve();
    _TargetParam = onCurve->GetParam();
    _TargetCurveKnown = true;
  } else {
    _TargetCurveKnown = false;
  }
}

void QelMatchCurveCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  // Preparation.
  if (_MatchOrder > 1 && !_TargetCurveKnown) RaiseNotNurbs();
  if (_MatchOrder > 1 && !_OrientationFixed) {
    const QelCrvLimits limits = _TargetCurve->GetLimits();
    const double middle = 0.5 * (limits.GetLowValue() + limits.GetHighValue());
    _Orientation = _TargetParam.GetParam() > middle ? 1 : -1;
    _OrientationFixed = true;
  }
  _Working = std::make_unique<QelFrFNurbsMultiForm>(*_MultiForm);
  const int missing = _MatchOrder + _KeptPoles - _Working->GetNumberOfCPsByForm();
  if (missing > 0) _Working->IncreaseDegree(missing);
  // The third pole needs a second difference: a line first becomes a parabola.
  if (_MatchOrder >= 3 && _Working->GetDegree() < 2)
    _Working->IncreaseDegree(2 - _Working->GetDegree());
  const int degree = _Working->GetDegree();
  const double derivativeLength = _InitialDegree * _FirstLeg;

  const QelMathPoint target = _PointMode && _TargetPoint ? _TargetPoint->GetMathPoint()
                                                         : _TargetCurve->EvalPoint(_TargetParam);
  QelMathPoint inner[2];
  if (_MatchOrder > 1) {
    QelMathVector u = _TargetCurve->EvalFirstDeriv(_TargetParam) * _Orientation;
    if (u.NormalizeOrZero() == 0.0) u = QelMathVector(1, 0, 0);
    const QelLocalAnalysis1D local(_Configuration.GetSoftwareConfiguration(), _TargetCurve,
                                   _TargetParam);
    const double curvature = local.GetCurvature();
    QelMathVector normal;
    if (std::abs(curvature) > Tolerance().GetNoiseRatio() / Tolerance().GetScale()) {
      normal = local.GetMainNormal();
    }
    if (normal.NormalizeOrZero() == 0.0) normal = QelMathVector(1, 0, 0);
    double m = derivativeLength * _TangentRatio;
    double knots[3];
    const double* knotsOrNull = nullptr;
    if (_MatchOrder == 3) {
      const QelKnotVector& kv = *_Working->GetKnotVector();
      const int count = kv.GetNumberOfKnots();
      const int a = _AtStart ? 1 : count, b = _AtStart ? 2 : count - 1;
      const int c = kv.GetKnotMultiplicity(b) == 1 && count > 2 ? (_AtStart ? 3 : count - 2) : b;
      knots[0] = kv.GetKnotValue(a);
      knots[1] = kv.GetKnotValue(b);
      knots[2] = kv.GetKnotValue(c);
      m /= std::abs(knots[1] - knots[0]);
      knotsOrNull = knots;
    }
    const double scales[3] = {m, 0.0, 0.0};
    const QelMathVector directions[2] = {u, normal};
    ComputePolesFromDerivatives(degree, _MatchOrder - 1, scales, curvature, target, directions,
                                inner, knotsOrNull);
    // Those are the poles of a polynomial end. On a rational curve they kept the tangent but gave
    // another curvature (up to 70 % off), so its weights are brought in.
    if (_MatchOrder == 3 && _Working->IsRational()) {
      const double weights[3] = {_Working->GetOneWeight(Pole(1)), _Working->GetOneWeight(Pole(2)),
                                 _Working->GetOneWeight(Pole(3))};
      RationalEndPoles(degree, std::abs(knots[1] - knots[0]), std::abs(knots[2] - knots[0]),
                       weights, target, inner);
    }
  }
  // The curve is still as it was given: a ratio that carried the placed poles past the model
  // leaves it so.
  if (_MatchOrder > 1) {
    RequirePolesPlacedWithinModel(std::span<const QelMathPoint>(inner, _MatchOrder - 1),
                                  Tolerance().GetInfiniteLength(), "ratio", _TangentRatio);
  }
  _Working->SetOneControlPoint(Pole(1), 1, target);
  if (_MatchOrder > 1) _Working->SetOneControlPoint(Pole(2), 1, inner[0]);
  if (_MatchOrder > 2) _Working->SetOneControlPoint(Pole(3), 1, inner[1]);
  if (_Smoothing) SmoothInnerPoles();
  _Working->SetGlobalNurbsCurve(_Curve, 1);
}

/// Moves the poles between those placed and those kept to the least energy of weights (1, 1),
/// found by least squares, so that a knot span far shorter than the others leaves nothing to
/// rounding. Before that level the normal matrix was solved: a solve that rounding decides was
/// refused and the curve left as it was given, and before that its poles were answered, carried
/// far out by the rounding.
void QelMatchCurveCx2::SmoothInnerPoles() {
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  const int fixed[2] = {_AtStart ? _MatchOrder : _KeptPoles, _AtStart ? _KeptPoles : _MatchOrder};
  QelFrFSolveur solver(Tolerance(), configuration, *_Working, fixed, QelSkillAdvanced);
  // A curve that the least squares do not serve (a periodic one) is still refused.
  const short level = GetVyrLevel(configuration);
  if (level >= QelVyrVersionLevel_CurveMatch_RoundingSmoothingRefused) {
    solver.RefuseSolvesDecidedByRounding();
  }
  if (level >= QelVyrVersionLevel_CurveMatch_SmoothingByLeastSquares) solver.SolveByLeastSquares();
  solver.ComputeEnergy(1.0, 1.0, 0);
  solver.Run();
}

void CheckInputs(QelGeoFactory* factory, const QelPointOnCurve* point, const QelCurve* curve,
                 bool targetGiven, const char* targetType) {
  const char* missing = !point         ? "QelPointOnCurve"
                        : !factory     ? "QelGeoFactory"
                        : !curve       ? "QelCurve"
                        : !targetGiven ? targetType
                                       : nullptr;
  if (missing)
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelMatchCurve", missing);
  if (!QelCast<QelNurbsCurve>(curve)) RaiseNotNurbs();
}

}  // namespace

QelMatchCurve* QelCreateMatchCurve(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   const QelPointOnCurve* pointOnCurve, const QelCurve* curve,
                                   const QelCurve* targetCurve, const QelCrvParam& targetParam,
                                   QelSkillValue skill) {
  CheckInputs(factory, pointOnCurve, curve, targetCurve != nullptr, "QelCurve");
  auto op = std::make_unique<QelMatchCurveCx2>(factory, configuration, pointOnCurve, curve);
  op->SetTargetCurve(targetCurve, targetParam);
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

QelMatchCurve* QelCreateMatchCurve(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   const QelPointOnCurve* pointOnCurve, const QelCurve* curve,
                                   QelPoint* targetPoint, QelSkillValue skill) {
  CheckInputs(factory, pointOnCurve, curve, targetPoint != nullptr, "QelPoint");
  auto op = std::make_unique<QelMatchCurveCx2>(factory, configuration, pointOnCurve, curve);
  op->SetTargetPoint(targetPoint);
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

}  // namespace galvorn
