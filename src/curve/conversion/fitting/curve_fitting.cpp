/*
 * Fits a NURBS to a curve within a given deviation, trying an exact conversion first unless
 * fitting is forced. A run fixes the continuity and the range, clears earlier results, and sends
 * what was not converted exactly to an approximation engine, to piecewise polynomials per
 * coordinate, or to marching samples that are smoothed or fitted. Engines leave a result curve and
 * the marching way a multiform, and the getters make one from the other on demand. What a getter
 * hands out is flagged as the caller's, so neither a new run nor the destructor frees it.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "curve/conversion/fitting/curve_fitting_cx2.h"
#include "galvorn/core/nurbs_curve_specs.h"
#include "galvorn/curve/conversion/curve_marching.h"
#include "galvorn/curve/fitting/point_smoothing.h"
#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/point_fitting.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/piecewise.h"
#include "galvorn/platform/numerics/solver/piecewise_approximation.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

// Stands in for an arc limit of 0 in the approximation engine.
constexpr int kDefaultArcLimit = 256;
constexpr int kDefaultMaxDegree = 5;
// Below this arc limit the engine is told to keep side continuity 1 when the caller chose none.
constexpr int kSideContinuityArcThreshold = 16;
/// Points a result arc is measured at against the input.
constexpr int kMeasuresPerArc = 200;

}  // namespace

// The deviation also serves as the least arc length until another one is set, so by default an arc
// shorter than the deviation counts as too short.
QelCrvFittingToNurbsCrvCx2::QelCrvFittingToNurbsCrvCx2(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       const QelCurve* curve, double maxDeviation,
                                                       int allowRational)
    : QelCrvFittingToNurbsCrv(factory),
      _Configuration(configuration),
      _Curve(curve),
      _CurveHold(curve),
      _MaxDev(maxDeviation),
      _InternalMinLength(maxDeviation),
      _AllowRational(allowRational) {
  // A null curve is accepted here and refused only by the run; nothing is locked, and the
  // destructor makes the same test before it unlocks.
  if (!curve) return;
  QelLockCurve(curve, this);
  _MaxLimits = curve->GetLimits();
  // A p-curve is fitted in its own (u, v) plane: two coordinates, a deviation measured there, and
  // the support kept for making the p-NURBS later.
  if (const QelPCurve* pcurve = QelCast<QelPCurve>(curve)) {
    _OutputDim = 2;
    _ToleranceIn3D = false;
    _Support = pcurve->GetSupport();
  }
}

// The curve is unlocked last, after the engines that were given a pointer to it are gone.
QelCrvFittingToNurbsCrvCx2::~QelCrvFittingToNurbsCrvCx2() {
  if (!_MultiFormTaken) delete _ResultMultiForm;
  DropResultCurves();
  _ApproxEngine.reset();
  _ExactEngine.reset();
  if (_Curve) QelUnlockCurve(_Curve, this);
}

const QelTolerance& QelCrvFittingToNurbsCrvCx2::Tolerance() const {
  const QelGeoFactory* const factory = GetFactory();
  // Without a factory the default tolerance applies, so this reference is valid in both cases.
  return factory ? *factory->GetTolerance() : QelGetDefaultTolerance();
}

/// Removes the result curves that were not handed out, never the input.
void QelCrvFittingToNurbsCrvCx2::DropResultCurves() {
  QelGeoFactory* const factory = GetFactory();
  // Both pointers and both flags are cleared in any case. A curve that was handed out is only
  // forgotten, while one still held here is removed from the factory.
  for (QelCurve** result : {&_ResultNurbsCurve, &_ResultPNurbs}) {
    const bool taken = result == &_ResultNurbsCurve ? _NurbsCurveTaken : _PNurbsTaken;
    if (*result && !taken && *result != _Curve && factory) factory->Remove(*result);
    *result = nullptr;
  }
  _NurbsCurveTaken = _PNurbsTaken = 0;
}

// A private copy is kept, so the caller's vector need not stay alive. Fitting is forced because an
// exact conversion would bring its own knots; a null argument changes nothing.
void QelCrvFittingToNurbsCrvCx2::ImposeKnotVector(const QelKnotVector* knots) {
  if (!knots) {
    QelVyrnull();
    return;
  }
  _RefKV = std::make_unique<QelKnotVector>(*knots, 1, 0, &QelGetDefaultTolerance());
  _ForceFitting = 1;
}

/// Whether a range is shorter than the least length, both by its chord and by the two chords
/// through its middle.
bool QelCrvFittingToNurbsCrvCx2::IsInternalMinLengthTooSmall(const QelCurve& curve, double low,
                                                             double high) const {
  const QelMathPoint a = curve.EvalPoint(curve.CreateParam(low));
  const QelMathPoint b = curve.EvalPoint(curve.CreateParam(high));
  const QelMathPoint m = curve.EvalPoint(curve.CreateParam((low + high) / 2));
  const double length = _InternalMinLength;
  // The chord alone would reject closed ranges: a full circle of radius 1 has chord 0, but the two
  // chords through its middle add up to 4. By the triangle inequality the second test implies the
  // first, which serves as a quick way out.
  return (b - a).SquareNorm() < length * length && (m - a).Norm() + (b - m).Norm() < length;
}

bool QelCrvFittingToNurbsCrvCx2::HasArcTooShort(const QelCurve& curve) const {
  const QelKnotVector* const knots = curve.GetKnotVector();
  // A curve without knots is judged as one arc over its current limits.
  if (!knots)
    return IsInternalMinLengthTooSmall(curve, curve.GetLimits().GetLowValue(),
                                       curve.GetLimits().GetHighValue());
  // Ranks count from 1, and the last knot starts no arc, so the loop stops before it.
  for (int rank = 1; rank < knots->GetNumberOfKnots(); ++rank) {
    if (IsInternalMinLengthTooSmall(curve, knots->GetKnotValue(rank),
                                    knots->GetKnotValue(rank + 1))) {
      return true;
    }
  }
  return false;
}

int QelCrvFittingToNurbsCrvCx2::RunOperator() {
  // The value -1 stands for a continuity not chosen. The choice is stored, so later runs keep it.
  // An unset side continuity is filled in only along with an unset internal one.
  if (_InternalContinuity == -1) {
    if (_SideContinuity == -1) _SideContinuity = 1;
    _InternalContinuity = _Curve && QelContinuityQuery::GetMinContinuity(_Curve) >= 2 ? 2 : 1;
  }
  if (!_Curve) QelVyrRaiseNull();
  QelCrvLimits limits = _Curve->GetMaxLimits();
  // The requested range is cut to where the curve exists, and the narrowed range is what the
  // getters and measurements use afterwards.
  limits.SetToIntersection(_MaxLimits);
  _MaxLimits = limits;
  if (_MaxLimits.IsEmpty() ||
      IsInternalMinLengthTooSmall(*_Curve, _MaxLimits.GetLowValue(), _MaxLimits.GetHighValue())) {
    throw QelGeoObInError("GeoObInCurveTooSmall_ERR_1014", "QelGeometricObjects");
  }
  // A new run starts afresh; what a getter handed out stays the caller's.
  DropResultCurves();
  if (!_MultiFormTaken) delete _ResultMultiForm;
  // Dropping the pointer leaves a multiform that was handed out alive; clearing the flag makes the
  // next one ours again.
  _ResultMultiForm = nullptr;
  _MultiFormTaken = 0;
  _IsExact = 0;
  _MaxDeviation = 0;
  // The remembered parameters belong to the previous result and would be wrong for the new one.
  _LowAnswer.reset();
  _HighAnswer.reset();
  _LastInput.reset();
  _LastAnswer.reset();

  if (_ForceFitting == 0) RunExact();
  if (_IsExact) return 0;

  if (!GetFactory()) QelVyrRaiseNull();
  // The exact step may have left a curve that was refused for a short arc; it is removed before a
  // fit stores its own.
  DropResultCurves();
  switch (_KindOfFit) {
    case QelFitBySmoothing:
    case QelFitByLeastSquares:
      RunMarchingFit();
      break;
    case QelFitOfCurve:
    case QelFitOfCoordinates:
      RunApproxCurve();
      break;
    case QelFitOfPiecewisePolynomial:
      RunPiecewiseApprox();
      break;
    case QelFitInParametersOnly:
      // With output and deviation both in space this kind gives no result at all. Otherwise it is
      // turned into a fit of the curve, and the stored kind must change first because
      // RunApproxCurve reads it.
      if (_OutputDim == 3 && _ToleranceIn3D) break;
      _KindOfFit = QelFitOfCurve;
      RunApproxCurve();
      break;
    default:
      break;  // no approximation
  }
  QelCurve* const result = _ResultNurbsCurve ? _ResultNurbsCurve : _ResultPNurbs;
  // Opens the result to its whole extent. The input itself is excluded so that its limits are not
  // touched.
  if (result && result != _Curve) result->SetLimits(result->GetMaxLimits());
  return 0;
}

/// The exact conversion, when the options allow it and no arc is too short.
void QelCrvFittingToNurbsCrvCx2::RunExact() {
  _IsExact = 0;
  try {
    // The engine is kept as a member after the run, since GetEquivalentParam asks it to map
    // parameters of an exact result.
    _ExactEngine.reset(
        QelCreateExtractNurbsCurveCx2(GetFactory(), Configuration(), _Curve, QelSkillAdvanced));
    _ExactEngine->SetMaxLimits(_MaxLimits);
    // The specifications belong to the engine and are filled through this pointer; they must be
    // complete before convertibility is asked.
    QelNurbsCrvSpecs* const specs = _ExactEngine->GetNurbsCrvSpecs();
    specs->SetSupportDimension(_OutputDim);
    specs->SetMaxNbArcs(_MaxArcs);
    specs->SetDegree(_MaxDegree, 1);
    specs->SetPeriodicityAbility(_PeriodicityAbility ? 1 : 0);
    specs->SetRationalAbility(_AllowRational != 0 ? 1 : 0);
    specs->SetParameterizationOption(
        static_cast<QelParameterizationOption>(_ImposeSameParametrization ? 0 : 1));
    if (!_ExactEngine->IsConvertible()) return;
    _ExactEngine->Run();
    if (_OutputDim == 3) {
      _ResultNurbsCurve = _ExactEngine->GetNurbsCurve();
    } else {
      _ResultPNurbs = _ExactEngine->GetPNurbs();
    }
    const QelCurve* const result = _OutputDim == 3 ? _ResultNurbsCurve : _ResultPNurbs;
    // A conversion that succeeds but contains an arc that is too short does not count as exact,
    // and the run goes on to a fit.
    _IsExact = result && !HasArcTooShort(*result) ? 1 : 0;
  } catch (const QelError&) {
    // An error in the exact step is not reported to the caller; it only means that a fit is
    // needed.
    _IsExact = 0;
  }
}

double QelCurveValuesRounding(const QelCurve& curve, const QelCrvLimits& limits,
                              bool inSurfaceParameters) {
  // Null when space is asked for or when the curve is not a p-curve; in both cases points of space
  // are used.
  const QelPCurve* const inPlane = inSurfaceParameters ? QelCast<QelPCurve>(&curve) : nullptr;
  double largest = 0;
  for (const QelCrvParam& at : curve.GetSampleParams(limits)) {
    double coordinates[3] = {};
    if (inPlane) {
      const QelSurParam uv = inPlane->EvalSurParam(at);
      coordinates[0] = uv.GetU();
      coordinates[1] = uv.GetV();
    } else {
      const QelMathPoint point = curve.EvalPoint(at);
      coordinates[0] = point.GetX();
      coordinates[1] = point.GetY();
      coordinates[2] = point.GetZ();
    }
    for (const double c : coordinates) {
      // Infinite values and NaN are left out, so that one bad sample cannot decide the rounding.
      // If none is finite, the largest value stays 0.
      if (std::isfinite(c)) largest = std::max(largest, std::abs(c));
    }
  }
  return QelApproxCurveRounding(largest);
}

/// The rounding of the values the deviation is measured on: in (u, v) for a deviation measured
/// there, else in space.
double QelCrvFittingToNurbsCrvCx2::RoundingOfValues() const {
  return QelCurveValuesRounding(*_Curve, _MaxLimits, !_ToleranceIn3D);
}

/// A deviation below the rounding of the values can be neither met nor seen: the fits would work
/// down to the rounding, adding arcs toward their caps, for a result that misses it anyway. An
/// exact conversion, which needs no deviation, was tried before.
void QelCrvFittingToNurbsCrvCx2::RequireDeviationAboveRounding() const {
  // Configurations below this level skip the check, so a very small deviation goes on to the fit
  // there.
  if (GetVyrLevel(Configuration()) < QelVyrVersionLevel_CurveFitting_ToleranceAboveValuesRounding) {
    return;
  }
  const double rounding = RoundingOfValues();
  // Written as a negated comparison so that a deviation that is NaN fails too; `_MaxDev <
  // rounding` would let it pass.
  if (!(_MaxDev >= rounding)) {
    QelRaiseInvalidValue(
        QelInputErrorClass::kOperator, "deviation",
        QelDescribeValue("%g is below %g, the rounding of the curve's values", _MaxDev, rounding));
  }
}

void QelCrvFittingToNurbsCrvCx2::RunApproxCurve() {
  _ApproxEngine.reset();
  RequireDeviationAboveRounding();
  const QelMathInterval interval(_MaxLimits.GetLowValue(), _MaxLimits.GetHighValue());
  // The curve can be given to the engine whole or as its coordinate functions. The functions carry
  // no range or support of their own, so these are passed beside them.
  if (_KindOfFit == QelFitOfCurve) {
    _ApproxEngine.reset(QelCreateFrFApproxCurve(GetFactory(), Configuration(), _Curve, _MaxLimits,
                                                _MaxDev, _OutputDim == 3 ? 1 : 0,
                                                QelSkillAdvanced));
  } else if (_OutputDim == 3) {
    const QelMathFunctionX *x = nullptr, *y = nullptr, *z = nullptr;
    _Curve->GetEquations(x, y, z);
    _ApproxEngine.reset(QelCreateFrFApproxCurve(GetFactory(), Configuration(), x, y, z, interval,
                                                _MaxDev, QelSkillAdvanced));
  } else {
    const QelPCurve* const pcurve = QelCast<QelPCurve>(_Curve);
    if (!pcurve) QelVyrRaiseNull();
    const QelMathFunctionX *u = nullptr, *v = nullptr;
    pcurve->GetUVEquations(u, v);
    _ApproxEngine.reset(QelCreateFrFApproxCurve(GetFactory(), Configuration(), u, v, interval,
                                                _Support, _MaxDev, QelSkillAdvanced));
  }
  if (!_ApproxEngine) QelVyrRaiseNull();

  // A degree limit of 0 or less counts as not set and becomes 5.
  const int maxDegree = _MaxDegree > 0 ? _MaxDegree : kDefaultMaxDegree;
  // Must precede the side continuity test. A limit of 0 becomes 256 and so is not below 16,
  // whereas a real limit of 10 leads to side continuity 1. The new limit is stored and stays for
  // later runs.
  if (_MaxArcs == 0) _MaxArcs = kDefaultArcLimit;
  if (_SideContinuity != -1) {
    _ApproxEngine->SetSideContinuity(_SideContinuity);
  } else if (_MaxArcs < kSideContinuityArcThreshold) {
    _ApproxEngine->SetSideContinuity(1);
  }
  _ApproxEngine->SetMaxDegree(maxDegree, _MinimizeNumberOfArcs ? 1 : 0);
  _ApproxEngine->SetMaxNbArcs(_MaxArcs);
  _ApproxEngine->SetMinArcLength(_InternalMinLength);
  _ApproxEngine->SetInternalContinuity(_InternalContinuity);
  // The engine receives the imposed knots before it runs, unlike the marching fit, which changes
  // the knots of its finished result.
  if (_RefKV) _ApproxEngine->SetKnotVector(*_RefKV);
  if (_OutputDim == 2 && _ToleranceIn3D) _ApproxEngine->SetToleranceIn3D();
  _ApproxEngine->Run();
  if (QelCurve* curve = _ApproxEngine->GetCurve()) {
    (_OutputDim == 3 ? _ResultNurbsCurve : _ResultPNurbs) = curve;
    // For this way the deviation told is the engine's own figure and is not measured again here.
    _MaxDeviation = _ApproxEngine->GetMaxDeviation();
  }
}

/// Each coordinate becomes a piecewise polynomial, and the three together a curve of space. The
/// deviation is measured between that curve and the input.
void QelCrvFittingToNurbsCrvCx2::RunPiecewiseApprox() {
  if (!_Curve) QelVyrRaiseNull();
  RequireDeviationAboveRounding();
  const QelMathFunctionX* coordinates[3] = {};
  _Curve->GetEquations(coordinates[0], coordinates[1], coordinates[2]);
  const QelMathInterval interval(_MaxLimits.GetLowValue(), _MaxLimits.GetHighValue());
  // Owns the three functions. They are declared before the engine below, which works on them, and
  // so are destroyed after it.
  std::unique_ptr<QelMathPiecewiseX> pieces[3];
  for (int axis = 0; axis < 3; ++axis) {
    const std::unique_ptr<QelApproxFunctionXByPiecewisePol> approximation(
        QelCreateApproxFunctionXByPiecewisePol(Configuration(), coordinates[axis], interval,
                                               _MaxDev, Tolerance()));
    if (!approximation) QelVyrRaiseNull();
    approximation->SetMinLength(_InternalMinLength);
    if (_SideContinuity != -1) approximation->SetSideContinuity(_SideContinuity);
    approximation->Run();
    // The result is taken over from the approximation, which ends with this pass of the loop.
    pieces[axis].reset(approximation->GetResult());
    if (!pieces[axis]) return;  // a value that is not finite: no result
  }
  const std::unique_ptr<QelFrFApproxCurve> engine(
      QelCreateFrFApproxCurve(GetFactory(), Configuration(), pieces[0].get(), pieces[1].get(),
                              pieces[2].get(), interval, _MaxDev, QelSkillAdvanced));
  if (!engine) QelVyrRaiseNull();
  engine->SetSideContinuity(1);
  engine->Run();
  _ResultNurbsCurve = engine->GetCurve();
  // The engine was given the piecewise functions and not the input, so its own figure would leave
  // out the error of the first step. The comparison with the input covers both steps.
  if (_ResultNurbsCurve) _MaxDeviation = MeasureDeviation(*_ResultNurbsCurve, kMeasuresPerArc);
}

/// The segment between the ends, for a curve that the deviation swallows whole.
bool QelCrvFittingToNurbsCrvCx2::FitBySegment(double low, double high) {
  const QelPCurve* const pcurve = QelCast<QelPCurve>(_Curve);
  // Poles are taken in (u, v) for a p-curve fitted there, while the size of the range is judged in
  // space below.
  const auto at = [&](double t) {
    if (_OutputDim == 2 && pcurve) {
      const QelSurParam uv = pcurve->EvalSurParam(pcurve->CreateParam(t));
      return QelMathPoint(uv.GetU(), uv.GetV(), 0);
    }
    return _Curve->EvalPoint(_Curve->CreateParam(t));
  };
  const QelMathPoint start = _Curve->EvalPoint(_Curve->CreateParam(low));
  const QelMathPoint end = _Curve->EvalPoint(_Curve->CreateParam(high));
  const double length =
      QelMassProperties1D(Configuration(), _Curve)
          .GetLengthFromParams(_Curve->CreateParam(low), _Curve->CreateParam(high));
  // The length is needed beside the chord, because a closed loop has chord 0 however long it is.
  // When both are within the deviation, no point of the curve is farther from a space segment than
  // that, as it is within the length of both ends.
  if (_MaxDev < (end - start).Norm() || _MaxDev < length) return false;
  // The second knot is kept at least a noise length above the first, so that a range of no width
  // still gives two distinct knots.
  const double knotValues[2] = {low, std::max(high, low + Tolerance().GetNoiseLength())};
  const int multiplicities[2] = {2, 2};
  const QelKnotVector knots(1, 0, 2, knotValues, multiplicities, &Tolerance());
  const QelMathPoint poles[2] = {at(low), at(high)};
  _ResultMultiForm = new QelFrFNurbsMultiForm(Configuration(), poles, 0, knots, _OutputDim, 1,
                                              nullptr, &Tolerance());
  // The allowed deviation is reported as a bound; nothing is measured on this way.
  _MaxDeviation = _MaxDev;
  return true;
}

void QelCrvFittingToNurbsCrvCx2::RunMarchingFit() {
  if (!_Curve) QelVyrRaiseNull();
  if (!_MultiFormTaken) delete _ResultMultiForm;
  _ResultMultiForm = nullptr;
  _MultiFormTaken = 0;
  const double a = _MaxLimits.GetLowValue(), b = _MaxLimits.GetHighValue();
  // Tried before the rounding check, so a range smaller than the deviation is answered even where
  // that check would throw.
  if (FitBySegment(a, b)) return;
  RequireDeviationAboveRounding();

  // Samples with their end tangents, at a spacing that the deviation decides.
  const QelCurveMarching marching(Configuration(), _Curve, _OutputDim, Tolerance());
  const double span = b - a;
  // Both step values follow the range: a span of 10 gives 0.01 and 0.5.
  const QelMathAttrRepartition repartition(_MaxDev, 0.001 * span, 0.05 * span);
  QelMathAttrList attributes;
  attributes.Append(&repartition);
  QelMathSetOfPointsNDTwoTangents samples(_OutputDim, 20);
  QelMathSetOfPointsND parameters(1, 20);
  const QelMathInterval interval(a, b);
  // If sampling under the spacing rule fails, it is tried once more without it, and only a second
  // failure ends the run.
  if (marching.Sample(interval, samples, parameters, &attributes) != QelMathOK &&
      marching.Sample(interval, samples, parameters) != QelMathOK) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NonConvertibleCurveType);
  }
  const int count = samples.GetNumberOfPoints();
  // When the last two samples nearly coincide, the inner one goes and the end of the range stays.
  // Both sets lose the same index, so points and parameters still correspond, and the minimum of 3
  // leaves at least two samples.
  if (count >= 3 &&
      parameters.GetPoint(count - 1)[0] - parameters.GetPoint(count - 2)[0] <= 0.001 * span) {
    samples.RemovePoint(count - 2);
    parameters.RemovePoint(count - 2);
  }
  // The parameter set has dimension 1, so its coordinates are one number per sample and can be
  // copied as a flat list.
  std::vector<double> params(parameters.GetCoords(),
                             parameters.GetCoords() + parameters.GetNumberOfPoints());

  if (_KindOfFit == QelFitBySmoothing) {
    SmoothSamples(samples, params);
  } else {
    FitSamples(samples, params);
  }
  // Done before the measurement below, so the deviation told includes what the change of knots
  // adds.
  if (_RefKV && _ResultMultiForm) _ResultMultiForm->ChangeKnotVector(*_RefKV);
  // Both fits hold the deviation at the samples only, and between them the result can pass it (by
  // 3 % on a quadratic; the smoothing told 0 where it lay 0.3 of the deviation off), so the
  // deviation told is at least the one measured along the two curves.
  if (_ResultMultiForm) _MaxDeviation = std::max(_MaxDeviation, MeasureMultiFormDeviation());
}

/// The deviation of the result multiform from the input, measured on a curve made from it and
/// removed again.
double QelCrvFittingToNurbsCrvCx2::MeasureMultiFormDeviation() const {
  // The curve is made only to be evaluated, so the taken flags and the result pointers stay as
  // they were.
  QelTemporary<QelCurve> made(
      _OutputDim == 2
          ? static_cast<QelCurve*>(_ResultMultiForm->ConvertToPNurbs(GetFactory(), _Support))
          : static_cast<QelCurve*>(_ResultMultiForm->ConvertToNurbsCurve(GetFactory())));
  if (!made) QelVyrRaiseNull();
  return MeasureDeviation(*made.Get(), kMeasuresPerArc);
}

/// Kind 0: the smoothing of the samples, from the lowest degree allowed up to the first that meets
/// the deviation when the arcs are bounded.
void QelCrvFittingToNurbsCrvCx2::SmoothSamples(QelMathSetOfPointsNDTwoTangents& samples,
                                               const std::vector<double>& params) {
  const std::unique_ptr<QelLiss> smoother(
      QelCreateLiss(GetFactory(), Configuration(), &samples, _MaxDev, QelSkillAdvanced));
  if (!smoother) QelVyrRaiseNull();
  smoother->SetParameters(params.data());
  if (_MaxArcs != 0) {
    smoother->SetMaxNumberOfArcs(_MaxArcs);
    const int last = _MaxDegree == 0 ? _Degree : _MaxDegree;
    // Starting degree 3 with limit 5 tries 3, 4 and 5; starting degree 5 with limit 3 tries only
    // 3. The samples and parameters stay the same between runs.
    for (int degree = std::min(_Degree, last); degree <= last; ++degree) {
      smoother->SetDegree(degree);
      smoother->Run();
      _MaxDeviation = smoother->GetMaxDeviation();
      // A deviation equal to the one allowed does not stop the loop. If no degree gets below it,
      // the figure of the last degree tried is kept.
      if (_MaxDeviation < _MaxDev) break;
    }
  } else {
    smoother->SetDegree(_MaxDegree == 0 ? _Degree : _MaxDegree);
    smoother->Run();
    _MaxDeviation = smoother->GetMaxDeviation();
  }
  _ResultMultiForm = smoother->GetMultiForm();
}

/// Kind 1: least squares on the samples, their end tangents and their parameters.
void QelCrvFittingToNurbsCrvCx2::FitSamples(const QelMathSetOfPointsNDTwoTangents& samples,
                                            const std::vector<double>& params) {
  const std::unique_ptr<QelFitting> fitting(CreateFitting(&samples, _MaxDev, QelSkillAdvanced));
  if (!fitting) QelVyrRaiseNull();
  // All samples form one set, numbered 1 in the calls that follow.
  fitting->SetSizes(1, samples.GetNumberOfPoints());
  fitting->SetPoints(1, samples);
  fitting->SetDimension(_OutputDim);
  // The end directions come from the sampling and are given to the fit along with the points.
  fitting->SetTangents(samples.GetFirstTangent(), samples.GetLastTangent());
  fitting->SetParameters(params.data());
  fitting->SetDegree(_Degree);
  fitting->Run();
  _MaxDeviation = fitting->GetMaxDeviation();
  _ResultMultiForm = fitting->GetMultiForm();
}

QelCurve* QelCrvFittingToNurbsCrvCx2::ResultCurve() const {
  return _OutputDim == 3 ? _ResultNurbsCurve : _ResultPNurbs;
}

/// The result curve, made from the multiform when there is none yet; null without either.
QelCurve* QelCrvFittingToNurbsCrvCx2::MakeResultCurve() {
  // No taken flag is set here, so a curve made for internal use is still removed by the next run
  // unless a getter hands it out.
  if (QelCurve* result = ResultCurve()) return result;
  if (!_ResultMultiForm) return nullptr;
  if (_OutputDim == 3)
    return _ResultNurbsCurve = _ResultMultiForm->ConvertToNurbsCurve(GetFactory());
  return _ResultPNurbs = _ResultMultiForm->ConvertToPNurbs(GetFactory(), _Support);
}

QelNurbsCurve* QelCrvFittingToNurbsCrvCx2::GetNurbsCurve() {
  // After a marching fit only the multiform exists, so the curve is made at the first request and
  // kept for later ones.
  if (!_ResultNurbsCurve && _ResultMultiForm) {
    _ResultNurbsCurve = _ResultMultiForm->ConvertToNurbsCurve(GetFactory());
  }
  if (!_ResultNurbsCurve) throw QelFrFOpeInputError(QelFrFOpeInputError::NonConvertibleCurveType);
  // Set only once there is a curve to return; from here on the caller owns it, and further calls
  // return the same one.
  _NurbsCurveTaken = 1;
  return QelCast<QelNurbsCurve>(_ResultNurbsCurve);
}

QelPNurbs* QelCrvFittingToNurbsCrvCx2::GetPNurbs() {
  if (!_ResultPNurbs && _ResultMultiForm) {
    // The p-NURBS is laid on the support of the input, which is recorded only when the input is a
    // p-curve.
    _ResultPNurbs = _ResultMultiForm->ConvertToPNurbs(GetFactory(), _Support);
  }
  if (!_ResultPNurbs) throw QelFrFOpeInputError(QelFrFOpeInputError::NonConvertibleCurveType);
  _PNurbsTaken = 1;
  return QelCast<QelPNurbs>(_ResultPNurbs);
}

QelFrFNurbsMultiForm* QelCrvFittingToNurbsCrvCx2::GetLimitedMultiForm() {
  // A multiform that already exists is returned as it is, whichever step made it; the range below
  // matters only when it is built here.
  if (!_ResultMultiForm) {
    const QelCurve* const source = _ResultPNurbs ? _ResultPNurbs : _ResultNurbsCurve;
    if (!source) {
      QelVyrnull();
      return nullptr;
    }
    QelCrvLimits limits = _MaxLimits;
    // Imposed knots decide the range in place of the fitted one, so that the multiform spans them
    // from first to last.
    if (_RefKV) {
      limits =
          QelCrvLimits(_RefKV->GetFirstKnot(), _RefKV->GetLastKnot(), source->GetParamReference());
    }
    _ResultMultiForm = new QelFrFNurbsMultiForm(Configuration(), source, &limits, &Tolerance());
  }
  _MultiFormTaken = 1;
  return _ResultMultiForm;
}

QelFrFNurbsMultiForm* QelCrvFittingToNurbsCrvCx2::GetMultiForm() {
  // Differs from GetLimitedMultiForm in passing no range and in choosing the source by the output
  // dimension. Without a source it returns null and leaves the flag alone.
  if (!_ResultMultiForm) {
    if (_OutputDim != 2 && _OutputDim != 3) return nullptr;
    const QelCurve* const source = _OutputDim == 2 ? _ResultPNurbs : _ResultNurbsCurve;
    if (!source) return nullptr;
    _ResultMultiForm = new QelFrFNurbsMultiForm(Configuration(), source, nullptr, &Tolerance());
  }
  _MultiFormTaken = 1;
  return _ResultMultiForm;
}

QelCrvParam QelCrvFittingToNurbsCrvCx2::GetEquivalentParam(const QelCrvParam& param) {
  // Answers are remembered for both ends and for the last other parameter, so asking for an end
  // again gives the same answer even after inner ones were asked.
  const QelCrvParam low = _MaxLimits.GetLow(), high = _MaxLimits.GetHigh();
  const bool isLow = IsEqualForCrvParam(param, low, _Curve);
  const bool isHigh = !isLow && IsEqualForCrvParam(param, high, _Curve);
  if (isLow && _LowAnswer) return *_LowAnswer;
  if (isHigh && _HighAnswer) return *_HighAnswer;
  if (_LastInput && IsEqualForCrvParam(param, *_LastInput, _Curve)) return *_LastAnswer;

  if (!ResultCurve() && !_ResultMultiForm) {
    QelVyrnull();
    return low;
  }
  const QelCurve* const result = MakeResultCurve();
  if (!result) {
    QelVyrnull();
    return param;
  }
  // A fitted result is taken to share the input's parameter, so the same value is used on the
  // result curve. An exact result may differ, and its engine overwrites the answer below.
  QelCrvParam answer = result->CreateParam(param.GetParam());
  if (_IsExact) {
    if (!_ExactEngine) {
      QelVyrnull();
      return param;
    }
    _ExactEngine->GetEquivalentParam(param, answer);
  }
  if (isLow && !_LowAnswer) {
    _LowAnswer = answer;
  } else if (isHigh && !_HighAnswer) {
    _HighAnswer = answer;
  } else {
    // Input and answer are stored together, since the lookup above tests only the input before it
    // reads the answer.
    _LastInput = param;
    _LastAnswer = answer;
  }
  return answer;
}

/// The largest distance at equal relative parameters of the fitted range and of the result's
/// maximal limits, in space or in (u, v).
double QelCrvFittingToNurbsCrvCx2::MeasureDeviation(const QelCurve& result,
                                                    int samplesPerArc) const {
  // At least 2 points, so that count - 1 is never 0 and both ends are measured. Three arcs at 200
  // each give 600 points with ratios i / 599.
  const int count = std::max(2, samplesPerArc * std::max(1, result.GetNumberOfArcs()));
  const QelCrvLimits resultLimits = result.GetMaxLimits();
  const QelPCurve* const input2D = _ToleranceIn3D ? nullptr : QelCast<QelPCurve>(_Curve);
  const QelPCurve* const result2D = _ToleranceIn3D ? nullptr : QelCast<QelPCurve>(&result);
  double largest = 0;
  for (int i = 0; i < count; ++i) {
    const double ratio = double(i) / (count - 1);
    // Relative positions are used so that ranges with different parameter values still compare:
    // ratio 0.5 is 2 on [1, 3] and 5 on [0, 10].
    const QelCrvParam onInput(ratio, _MaxLimits), onResult(ratio, resultLimits);
    double distance = 0;
    // Distances in (u, v) need both curves to be p-curves; otherwise the points of space are
    // compared.
    if (input2D && result2D) {
      const QelSurParam a = input2D->EvalSurParam(onInput), b = result2D->EvalSurParam(onResult);
      distance = std::hypot(a.GetU() - b.GetU(), a.GetV() - b.GetV());
    } else {
      distance = (_Curve->EvalPoint(onInput) - result.EvalPoint(onResult)).Norm();
    }
    largest = std::max(largest, distance);
  }
  return largest;
}

}  // namespace galvorn
