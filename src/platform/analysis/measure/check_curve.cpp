/*
 * Checks one curve for values that are not finite and for a length below the resolution. Run takes
 * the range from the curve's current limits, samples it for finiteness and only then measures the
 * length. It stores the list of faults, at most one a run, and GetCheckResult hands out copies of
 * it.
 */
#include "galvorn/platform/analysis/check_curve.h"

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "platform/analysis/measure/arc_length.h"
#include "platform/analysis/search/operator_support.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn {
namespace {

using namespace analysis;

bool IsFinite(const CurveEvaluator& curve, const QelMathInterval& range) {
  constexpr int kStepsPerSpan = 16;
  for (const CurveSpan& span : curve.Spans(range)) {
    // Both ends are included, 17 points a span, so a break is evaluated from the span on each
    // side.
    for (int i = 0; i <= kStepsPerSpan; ++i) {
      const CurveJet jet =
          curve.Eval(span, AtRatio(span.low, span.high, 1.0 * i / kStepsPerSpan), 1);
      // The terms are squares, so no infinity cancels another and a NaN spreads: one test covers
      // point and derivative.
      if (!std::isfinite(jet.point.SquareDistanceTo(QelMathO) + jet.d1.SquareNorm())) return false;
    }
  }
  return true;
}

class CheckCurve final : public QelCheckCurve {
 public:
  explicit CheckCurve(const QelCurve* curve) : _Curve(RequireInput(curve, "curve")) {}

  int Run() override {
    const CurveEvaluator curve(*_Curve);
    const QelMathInterval range = RangeOf(_Curve->GetLimits());
    std::vector<QelGeometricObjectsInputError> faults;
    // This must come first, since MeasureLength raises on a curve that is not finite.
    if (!IsFinite(curve, range)) {
      faults.emplace_back(kNotFinite, "a value of the curve is not finite");
    } else if (MeasureLength(curve, range) < curve.Tolerance().GetResolution()) {
      faults.emplace_back(kTooShort, "the curve is shorter than the resolution");
    }
    _Faults = std::move(faults);
    return 0;
  }

  std::vector<std::unique_ptr<QelError>> GetCheckResult() const override {
    std::vector<std::unique_ptr<QelError>> errors;
    for (const QelError& fault : RequireResult(_Faults, "check")) errors.push_back(fault.Clone());
    return errors;
  }

 private:
  const QelCurve* _Curve;
  // Without a value until Run stores a list, which may be empty: "not run" and "no fault" stay
  // distinct.
  std::optional<std::vector<QelGeometricObjectsInputError>> _Faults;
};

}  // namespace

QelCheckCurve* QelCreateCheckCurve(const QelGeoFactory* /*factory*/,
                                   const QelSoftwareConfiguration* /*configuration*/,
                                   const QelCurve* curve) {
  return CreateOperator<CheckCurve>(QelSkillAdvanced, curve);
}

}  // namespace galvorn
