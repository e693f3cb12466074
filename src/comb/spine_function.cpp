/*
 * Evaluates a vector along one curve of a composite chain: the unit tangent, first projected off a
 * fixed direction if one is set, plus a correction from the deformation law. The derivative and
 * the support point are read at the same place. Locate finds that place by shifting t from the
 * current definition interval to the construction interval and asking the mapping for the curve's
 * own parameter. The two intervals start equal and part once the definition interval is set anew.
 * No reference is taken here on the chain or the mapping, so both have to outlive the function.
 */
#include "galvorn/comb/spine_function.h"

#include <utility>

#include "galvorn/core/debug_trace.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

QelNewSpineFunction::QelNewSpineFunction(QelFrFObject* from, int level, QelFrFCompositeCurve* chain,
                                         QelFrFCompositeCurveMapping* mapping, int curveIndex,
                                         const double* interval)
    : QelFrFGeneralComb(from, level), _Chain(chain), _Mapping(mapping), _CurveIndex(curveIndex) {
  qelfrfcombdebug("QelNewSpineFunction::QelNewSpineFunction");
  if (chain) {
    _Orientation = chain->GetOrientation(curveIndex);
    if (mapping) {
      const QelCurve* first = chain->GetCurve(0);
      _ThresholdFactory = first ? first->GetFactory() : nullptr;
    }
  }
  if (!chain || !mapping) QelVyrnull();
  double low = 0.0;
  double high = 0.0;
  if (interval) {
    low = interval[0];
    high = interval[1];
  } else if (chain && mapping) {
    const QelCrvLimits limits = chain->GetCurveLimits(curveIndex);
    low = mapping->GetGlobalParam(curveIndex, limits.GetLow().GetParam());
    high = mapping->GetGlobalParam(curveIndex, limits.GetHigh().GetParam());
    // A curve that runs against the global parameter yields its limits in falling order, while the
    // code below takes low as the start.
    if (high < low) std::swap(low, high);
  } else {
    QelVyrnull();
  }
  SetDefinitionInterval(QelMathInterval(low, high));
  _ConstructionStart = low;
  _ConstructionEnd = high;
  QelMathAttrScaleOption option(0, 0);
  option.SetFlag(1);
  SetScaleOption(option);
}

QelNewSpineFunction::~QelNewSpineFunction() {
  _CurveIndex = -1;
  _Chain = nullptr;
  _Mapping = nullptr;
  _ThresholdFactory = nullptr;
}

const char* QelNewSpineFunction::IsA() const { return "QelNewSpineFunction"; }

// The direction is stored as given. The projections subtract (v.d) d, which removes exactly the
// part along d only when d has length 1, so a unit vector is expected.
void QelNewSpineFunction::SetProjectionDirection(const QelMathVector& direction) {
  QelRequireFinite(direction, "direction", QelInputErrorClass::kOperator);
  _Projection = 1;
  _ProjectionDirection = direction;
}

bool QelNewSpineFunction::Locate(double t, double& global, QelCrvParam& param) const {
  if (!_Chain || !_Mapping) {
    QelVyrnull();
    return false;
  }
  QelMathInterval interval;
  GetDefinitionInterval(interval);
  // A pure shift: with a construction start of 2 and a definition interval of [10, 13], t = 11
  // gives global = 3. The law, in contrast, is evaluated at the unshifted t.
  global = t - interval.GetStart() + _ConstructionStart;
  param = _Mapping->GetCrvParamOnCurve(global, _CurveIndex);
  return true;
}

// The chain's first derivative carries the curve's orientation in the chain, so the value follows
// the chain's sense.
int QelNewSpineFunction::Eval(double t, QelMathVector& vector) const {
  double global = 0.0;
  QelCrvParam param;
  if (!Locate(t, global, param)) return 1;
  QelMathVector correction;
  EvalLaw(t, correction);
  QelMathVector tangent;
  _Chain->Eval(QelFrFCCvParam(_CurveIndex, param), QelCrvEvalCommand::EvalFirstDerivative, nullptr,
               &tangent);
  // Projecting before normalizing keeps the tangent part at length 1: (3, 0, 4) with direction (0,
  // 0, 1) becomes (3, 0, 0), then (1, 0, 0). The correction is added afterwards, so the result
  // itself need not be a unit vector.
  if (_Projection) tangent -= tangent.Dot(_ProjectionDirection) * _ProjectionDirection;
  tangent.Normalize();
  vector = tangent + correction;
  return 0;
}

// d(T/|T|)/dt = k S - (u.k S) u with k = orientation dp / |T|: the chain's first derivative T
// carries the orientation, its second derivative S does not.
int QelNewSpineFunction::EvalFirstDerivative(double t, QelMathVector& derivative) const {
  double global = 0.0;
  QelCrvParam param;
  if (!Locate(t, global, param)) return 1;
  const double epsilon = QelToleranceOf(_ThresholdFactory).GetZeroRatio();
  QelMathVector correction;
  EvalFirstDerivativeLaw(t, correction);
  int curve = _CurveIndex;
  double dp = 1.0;
  // The shift in Locate has slope 1, so dp, the rate of the curve parameter along global, is also
  // its rate along t.
  _Mapping->EvalCurveParamFirstDerivOnCurve(global, curve, dp);
  QelMathVector first;
  QelMathVector second;
  _Chain->Eval(QelFrFCCvParam(_CurveIndex, param), QelCrvEvalCommand::EvalUpToSecondDerivative,
               nullptr, &first, &second);
  if (_Projection) {
    first -= first.Dot(_ProjectionDirection) * _ProjectionDirection;
    // The direction is constant, so the projected second derivative is the derivative of the
    // projected first one; both have to be projected or neither.
    second -= second.Dot(_ProjectionDirection) * _ProjectionDirection;
  }
  const double m = first.Norm();
  // Measured after the projection, so a tangent parallel to the projection direction ends here
  // too, with derivative left unset.
  if (m < epsilon) {
    QelVyrnull();
    return 1;
  }
  const QelMathVector u = first * (1.0 / m);
  // With first = (2, 0, 0), second = (1, 4, 0), orientation 1 and dp = 0.5, kS is (0.25, 1, 0);
  // without its part along u it gives (0, 1, 0), before the correction.
  const QelMathVector kS = second * (_Orientation * dp / m);
  derivative = kS - u.Dot(kS) * u + correction;
  return 0;
}

void QelNewSpineFunction::EvalPointOnSupport(double t, QelMathPoint& point) const {
  double global = 0.0;
  QelCrvParam param;
  if (!Locate(t, global, param)) return;
  _Chain->EvalPoint(QelFrFCCvParam(_CurveIndex, param), point);
}

void QelNewSpineFunction::EvalTgtOnSupport(double /*t*/, QelMathVector& /*tangent*/) const {
  QelVyrnull();
}

// The copy keeps the construction interval and the definition interval each, so that it reads
// the chain where its source does.
QelFrFGeneralComb* QelNewSpineFunction::Duplicate() const {
  const double construction[2] = {_ConstructionStart, _ConstructionEnd};
  auto* copy = new QelNewSpineFunction(const_cast<QelNewSpineFunction*>(this), 0, _Chain, _Mapping,
                                       _CurveIndex, construction);
  QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
  if (configuration &&
      configuration->GetLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4) {
    copy->SetSoftwareConfiguration(configuration);
  }
  if (_Projection) copy->SetProjectionDirection(_ProjectionDirection);
  copy->SetDeformationLaw(GetDeformationLaw());
  copy->SetCombOrientation(GetCombOrientation());
  copy->SetSupportOrientation(GetSupportOrientation());
  QelMathInterval interval;
  GetDefinitionInterval(interval);
  // Has to come after construction, which sets both intervals alike. For a construction interval
  // of [2, 5] and a definition interval of [10, 13], passing the latter to the constructor would
  // make t = 11 read global 11 instead of 3.
  copy->SetDefinitionInterval(interval);
  return copy;
}

}  // namespace galvorn
