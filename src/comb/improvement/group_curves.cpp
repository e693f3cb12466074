// The curve of one group of the comb improvement: an approximation of its directions, smoothed,
// or the cubic that bridges a group of degenerate combs.

#include <memory>
#include <vector>

#include "comb/improvement/comb_improvement_impl.h"
#include "galvorn/comb/general_comb.h"
#include "galvorn/comb/general_comb_approx.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/curve/approximation/smooth_curve.h"
#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/analysis/protected_run.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

QelCurve* QelCombImprovementCx2::ApproximateComb(int first, int last, double a) {
  QelFrFCombTraceBlock trace("QelCombImprovementCx2::ApproximateComb");
  const double s = ModelScale();

  // The breaks of the deformation laws are cuts of the approximation: the laws are only C1 at the
  // connections and C2 at the zone limits.
  QelRawColldouble breakpoints;
  for (int k = first; k <= last; ++k) {
    const QelFrFGeneralComb* comb = _Combs[k];
    const QelLaw* law = comb->GetDeformationLaw()[0];
    if (!law) continue;
    const double factor = comb->GetScaleOption().GetVariablePower() == 0 ? s : 1.0;
    const int count = law->GetNumberOfParams();
    const int highest = k == last ? count - 2 : count - 1;
    for (int rank = 1; rank <= highest; ++rank) breakpoints.Append(law->GetParam(rank) * factor);
  }

  QelFrFGeneralCombApprox function(_Factory, _Configuration, _Combs, first, last);
  function.SetLimits(0.0, s);
  function.SetScale(s);
  QelMathInterval interval;
  function.GetDefinitionInterval(interval);

  const QelListPtrQelMathCurveFunction functions{&function};
  const QelRawColldouble ranges{interval.GetStart(), interval.GetEnd()};
  std::unique_ptr<QelFrFMultiCurveApprox> approximation(
      QelCreateMultiCurveApprox(_Factory, _Configuration, a * s, QelList<QelCurve*>(),
                                QelList<QelCrvLimits*>(), functions, ranges, QelSkillAdvanced));
  if (!approximation) return nullptr;
  approximation->SetInternalContinuity(1);
  approximation->SetMaxDegree(5);
  approximation->SetMaxNbArcs(256);
  approximation->SetMinSpanLength(0.0, 1);
  if (_Level >= QelVyrVersionLevel_Sweep_CombCleaner2) {
    approximation->SetMandatoryCuts(breakpoints, 1);
  }
  std::unique_ptr<QelError> error;
  {
    QelFrFCombTraceBlock run("ApproximateComb->QelFrFMultiCurveApprox::Run");
    error = RunCatchingError(*approximation);
  }
  if (error) {
    approximation.reset();
    error->Throw();
  }
  // The approximation answers the best fit it found and the deviation it reached. Directions that
  // jump inside a group, at a connection kept in it whatever its defects, would come back as a
  // success off the combs by half the jump, which no smoothing brings back within the budget.
  if (_Level >= QelVyrVersionLevel_CombImprovement_ApproximationWithinTolerance &&
      approximation->GetDeviation(1) > a * s) {
    approximation.reset();
    throw QelFrFOpeInputError(QelFrFOpeInputError::NonConvertibleCurveType, "QelCombImprovement",
                              "directions");
  }
  const std::unique_ptr<QelFrFNurbsMultiForm> result(approximation->GetResult(1));
  return result ? result->ConvertToNurbsCurve(_Factory) : nullptr;
}

QelCurve* QelCombImprovementCx2::SmoothComb(QelCurve* curve) {
  QelFrFCombTraceBlock trace("QelCombImprovementCx2::SmoothComb");
  const double tolerance = ModelScale() * _Margin * QelDegreeToRadian;
  std::unique_ptr<QelSmoothCurve> smoothing(
      QelCreateSmoothCurve(_Factory, curve, curve->GetLimits(), 3, tolerance, _Configuration));
  if (!smoothing) {
    QelVyrnull();
    return curve;
  }
  smoothing->SetEndContinuities(1, 1);
  smoothing->SetInternalContinuity(1);
  smoothing->SetKeepInputSegmentation(1);
  smoothing->SetAngularConstraint(1);
  const int answer = smoothing->Run();
  smoothing->GetMaxDeviation();
  QelCurve* result = smoothing->GetResult();
  if (answer != 0) {
    if (result && result != curve) _Factory->Remove(result);
    result = curve;
  }
  if (!result) QelVyrnull();
  return result;
}

/// The cubic from the end of the comb before the group to the start of the comb after it, over the
/// group's interval widened by 0.5 on each side. At an end of the chain the group's own end comb
/// stands in.
QelCurve* QelCombImprovementCx2::BuildDegenerateGroupCurve(int first, int last) const {
  const int n = _Combs.Size();
  const QelFrFGeneralComb* before = _Combs[first == 1 ? 1 : first - 1];
  const QelFrFGeneralComb* after = _Combs[last == n ? n : last + 1];
  if (!before || !after) return nullptr;
  QelMathInterval ib;
  QelMathInterval ia;
  before->GetDefinitionInterval(ib);
  after->GetDefinitionInterval(ia);
  const double tb = first == 1 ? ib.GetStart() : ib.GetEnd();
  const double ta = last == n ? ia.GetEnd() : ia.GetStart();
  QelMathVector v0;
  QelMathVector d0;
  QelMathVector v1;
  QelMathVector d1;
  if (before->Eval(tb, v0) != 0 || before->EvalFirstDerivative(tb, d0) != 0 ||
      after->Eval(ta, v1) != 0 || after->EvalFirstDerivative(ta, d1) != 0) {
    return nullptr;
  }
  QelMathInterval firstInterval;
  QelMathInterval lastInterval;
  _Combs[first]->GetDefinitionInterval(firstInterval);
  _Combs[last]->GetDefinitionInterval(lastInterval);
  const double t0 = firstInterval.GetStart() - 0.5;
  const double t1 = lastInterval.GetEnd() + 0.5;
  const double h = (t1 - t0) / 3.0;
  const QelKnotVector knots = QelKnotVector::CreateOneArc(3, t0, t1, &Tolerance());
  const QelMathPoint origin(0, 0, 0);
  const std::vector<QelMathPoint> poles = {origin + v0, origin + v0 + d0 * h, origin + v1 - d1 * h,
                                           origin + v1};
  return _Factory->CreateNurbsCurve(knots, false, poles);
}

}  // namespace galvorn
