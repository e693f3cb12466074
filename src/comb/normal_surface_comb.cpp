/*
 * Gives, at a parameter t, the surface normal along a curve on that surface, signed by an
 * orientation and shifted by a correction law. t advances by arc length: RescaleParameter turns it
 * into a length, GetCrvParam turns that length into a curve parameter through the operator
 * measured at construction, and the evaluators read point, tangent or normal there. Eval and
 * EvalFirstDerivative both build on the vector of EvalNoneNormed before normalisation.
 * CreateListOfQelNormalSurfaceComb lays combs end to end along a chain, so that t runs on from one
 * curve to the next.
 */
#include "galvorn/comb/normal_surface_comb.h"

#include <cmath>
#include <memory>

#include "galvorn/core/debug_trace.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/normal.h"

namespace galvorn {

namespace {

// Returns an operator that has already run and that the caller owns. The unique_ptr holds it until
// then, so an exception from Run does not leak it.
QelCrvLengths* MeasuredLengths(const QelSoftwareConfiguration* configuration, const QelCurve* curve,
                               double low, double high, double tolerance) {
  std::unique_ptr<QelCrvLengths> lengths(QelPGMCreateCrvLengths(configuration, curve));
  lengths->SetCurveInterval(low, high);
  lengths->SetTolerance(tolerance);
  lengths->Run();
  return lengths.release();
}

}  // namespace

QelNormalSurfaceComb::QelNormalSurfaceComb(QelFrFObject* from, int /*unused*/, QelPCurve* pcurve,
                                           const QelCrvLimits& limits, int supportOrientation,
                                           int combOrientation, const QelMathInterval& interval)
    : QelFrFGeneralComb(from, 0) {
  qelfrfcombdebug("QelNormalSurfaceComb::QelNormalSurfaceComb");
  // The limits are checked before they are stored, since the length measurement below and later
  // copies rely on them.
  QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
  _PCurve = pcurve;
  SetCombOrientation(combOrientation);
  SetSupportOrientation(supportOrientation);
  _CurveLow = limits.GetLow().GetParam();
  _CurveHigh = limits.GetHigh().GetParam();
  SetDefinitionInterval(interval);
  _Surface = pcurve ? pcurve->GetSupport() : nullptr;
  // A tenth of the resolution is also what the copy constructor and
  // CreateListOfQelNormalSurfaceComb use, so the lengths measured here agree with the interval the
  // list builder derived.
  const double epsilon = 0.1 * GetTolerance()->GetResolution();
  if (pcurve) {
    _Lengths = MeasuredLengths(GetSoftwareConfiguration(), pcurve, _CurveLow, _CurveHigh, epsilon);
  }
  QelMathAttrScaleOption option(0, 1);
  option.SetFlag(1);
  SetScaleOption(option);
}

QelNormalSurfaceComb::QelNormalSurfaceComb(const QelNormalSurfaceComb& other)
    : QelFrFGeneralComb(other),
      _CurveLow(other._CurveLow),
      _CurveHigh(other._CurveHigh),
      _PCurve(other._PCurve),
      _Surface(other._Surface) {
  // The copy measures for itself, so that each releases its own operator.
  if (_PCurve) {
    _Lengths = MeasuredLengths(GetSoftwareConfiguration(), _PCurve, _CurveLow, _CurveHigh,
                               0.1 * GetTolerance()->GetResolution());
  }
}

QelNormalSurfaceComb::~QelNormalSurfaceComb() {
  // The operator is owned and released here; the curve and surface are borrowed, so their pointers
  // are merely dropped.
  if (_Lengths) _Lengths->Release();
  _PCurve = nullptr;
  _Surface = nullptr;
}

const char* QelNormalSurfaceComb::IsA() const { return "QelNormalSurfaceComb"; }

// Distance along the curve for t, counted from the end of the interval when the curve is run
// backwards. On [10, 25], t = 12 gives 2 with orientation 1 and 13 with orientation -1.
double QelNormalSurfaceComb::RescaleParameter(double t) const {
  QelMathInterval interval;
  GetDefinitionInterval(interval);
  return GetSupportOrientation() == -1 ? interval.GetEnd() - t : t - interval.GetStart();
}

void QelNormalSurfaceComb::GetCrvParam(double t, QelCrvParam& param) const {
  // Raises where the evaluators return early; they test the same two pointers first, so the raise
  // concerns direct callers.
  if (!_Lengths || !_PCurve) QelVyrRaiseNull();
  param = _PCurve->CreateParam(_Lengths->GetCurveParamFromLength(RescaleParameter(t)));
}

// Returns 0 on success and 1 on failure, in which case the vector is left as it was.
int QelNormalSurfaceComb::EvalNoneNormed(double t, QelMathVector& vector) const {
  if (!_Lengths || !_PCurve) {
    QelVyrnull();
    return 1;
  }
  QelCrvParam param;
  GetCrvParam(t, param);
  const QelSurParam uv = _PCurve->EvalSurParam(param);
  if (!_Surface) return 1;
  QelMathVector normal;
  _Surface->EvalNormal(uv, normal);
  QelMathVector correction;
  EvalLaw(t, correction);
  // The orientation flips the normal alone; the correction is added as the law gives it, so
  // reversing the comb does not reverse the law.
  vector = GetCombOrientation() * normal + correction;
  return 0;
}

int QelNormalSurfaceComb::Eval(double t, QelMathVector& vector) const {
  const int answer = EvalNoneNormed(t, vector);
  // Normalises only after success, because on failure the vector holds whatever the caller passed
  // in.
  if (answer == 0) vector.Normalize();
  return answer;
}

void QelNormalSurfaceComb::EvalPointOnSupport(double t, QelMathPoint& point) const {
  if (!_Lengths || !_PCurve) {
    QelVyrnull();
    return;
  }
  QelCrvParam param;
  GetCrvParam(t, param);
  point = _PCurve->EvalPoint(param);
}

void QelNormalSurfaceComb::EvalTgtOnSupport(double t, QelMathVector& tangent) const {
  if (!_Lengths || !_PCurve) {
    QelVyrnull();
    return;
  }
  QelCrvParam param;
  GetCrvParam(t, param);
  tangent = _PCurve->EvalFirstDeriv(param);
  // With a negative support orientation t runs against the curve, so its derivative must be
  // reversed to point towards growing t.
  if (GetSupportOrientation() < 0) tangent = -1.0 * tangent;
  tangent.Normalize();
}

// With s the arc length, dN/dt = (o_c o_s / |C'|) (u' N_u + v' N_v); the derivative of the unit
// vector W / |W| takes W before normalisation, so that a correction law keeps its weight.
int QelNormalSurfaceComb::EvalFirstDerivative(double t, QelMathVector& derivative) const {
  if (!_Lengths || !_PCurve) {
    QelVyrnull();
    return 1;
  }
  const QelTolerance& tolerance = QelToleranceOf(GetFactory(1));
  QelCrvParam param;
  GetCrvParam(t, param);
  QelSurParam uv;
  QelMathVector2D duv;
  _PCurve->EvalUV(param, QelCrvEvalCommand::EvalUpToFirstDerivative, &uv, &duv);
  const double speed = _PCurve->EvalFirstDeriv(param).Norm();
  // Chain-rule factor from curve parameter to t: orientations 1 and -1 with speed 4 give -0.25.
  // Where the speed is almost zero the division is skipped and the factor stays almost zero, so
  // the normal's share of the derivative fades instead of blowing up.
  double factor = speed;
  if (speed > tolerance.GetZeroRatio()) {
    factor = (GetCombOrientation() * GetSupportOrientation()) / speed;
  }
  if (!_Surface) return 1;
  const QelMathFunctionXY *x, *y, *z;
  _Surface->GetEquations(x, y, z);
  const QelMathNormal evaluator(x, y, z, &tolerance, GetSoftwareConfiguration());
  QelMathVector N, Nu, Nv;
  if (!evaluator.EvalNormalAndDeriv(N, Nu, Nv, uv.GetU(), uv.GetV())) return 1;
  QelMathVector d = factor * (duv.GetX() * Nu + duv.GetY() * Nv);
  QelMathVector correction;
  EvalFirstDerivativeLaw(t, correction);
  // The law is a function of t itself, so its derivative takes neither the speed nor the
  // orientations.
  d += correction;
  QelMathVector W;
  if (EvalNoneNormed(t, W) != 0) return 1;
  const double r = W.Norm();
  if (r <= tolerance.GetZeroRatio()) return 1;  // the correction cancels the normal
  // Removes the part of d along W, since a unit vector can only turn. For W = (0, 0, 2) and d =
  // (3, 0, 4): d / r is (1.5, 0, 2), the second term is (0, 0, 2), and the result is (1.5, 0, 0).
  derivative = d * (1.0 / r) - W * (d.Dot(W) / (r * r * r));
  return 0;
}

// Each comb measures its curve between the two limits of the chain's curve.
void CreateListOfQelNormalSurfaceComb(QelGeoFactory* factory,
                                      QelSoftwareConfiguration* configuration,
                                      QelFrFCompositeCurve* chain,
                                      QelListPtrQelFrFGeneralComb& combs) {
  combs.RemoveAll();
  if (!chain) return;
  const double epsilon = 0.1 * QelToleranceOf(factory).GetResolution();
  double start = 0.0;
  for (int i = 0; i < chain->GetNumberOfCurves(); ++i) {
    QelCurve* curve = chain->GetCurve(i);
    QelPCurve* pcurve = curve ? QelCast<QelPCurve>(curve) : nullptr;
    // A skipped curve does not advance start, so the intervals of the combs stay contiguous.
    if (!pcurve) continue;
    const QelCrvLimits limits = chain->GetCurveLimits(i);
    QelCrvLengths* lengths = MeasuredLengths(configuration, pcurve, limits.GetLow().GetParam(),
                                             limits.GetHigh().GetParam(), epsilon);
    // This operator serves only to size the interval, and the comb then measures its own. Lengths
    // 4 and 6 give the intervals [0, 4] and [4, 10].
    const double length = std::fabs(lengths->GetCurveLength());
    lengths->Release();
    const QelMathInterval interval(start, start + length);
    start += length;
    QelFrFObject model(factory, configuration);
    // The chain's curve orientation becomes the support orientation, which sets the direction of
    // travel, and its support side becomes the comb orientation, which sets the sign of the
    // normal.
    combs.Append(new QelNormalSurfaceComb(&model, 0, pcurve, limits, chain->GetOrientation(i),
                                          chain->GetSupportSide(i), interval));
  }
}

}  // namespace galvorn
