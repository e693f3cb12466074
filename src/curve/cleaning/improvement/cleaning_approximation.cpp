/*
 * Replaces a curve, within given limits, by an approximated or C2-converted one: in space, on a
 * surface, or as a merged pair of both. `Approx` leads: it merges coincident knots, looks for
 * inner breaks, sends the curve either to the C^n-to-C2 conversion or to `ApproxCurve` or
 * `ApproxHybridCurve`, and last turns a reversed result forward. The current curve and its limits
 * travel together through these steps, and each replacement gives up the intermediate curve it
 * supersedes while sparing the caller's input. Failures of the analysis, conversion and fitting
 * come back as nonzero codes, and several steps depend on the configuration's level.
 */
#include "galvorn/curve/cleaning/improvement/cleaning_approximation.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/curve/cleaning/improvement/chain_deletion.h"
#include "galvorn/curve/cleaning/improvement/cn_to_c2.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace QelCurvesImprovementUtilities {

namespace {

constexpr int kLeastApproximationDegree = 5;
constexpr int kFunctionalEdgeArcs = 256;

bool IsNurbsLike(const QelCurve* curve) {
  return dynamic_cast<const QelNurbsCurve*>(curve) || dynamic_cast<const QelPNurbs*>(curve);
}

// Answers 0 for a null curve or one without a knot vector, so callers need no test of their own
// before comparing degrees.
int DegreeOf(const QelCurve* curve) {
  const QelKnotVector* knots = curve ? curve->GetKnotVector() : nullptr;
  return knots ? knots->GetDegree() : 0;
}

/// Makes `next` the current curve; the former one goes unless it is the input or `next`.
void TakeCurrent(const QelGeoFactory* factory, QelCurve*& current, QelCurve* next,
                 const QelCurve* input) {
  if (current != next) {
    QelCurve* former = current;
    MiniDelMergeCurve(factory, former, input, next, nullptr);
  }
  current = next;
}

/// The limits of those values on another curve's parameter.
QelCrvLimits LimitsOn(const QelCurve* curve, double low, double high) {
  return QelCrvLimits(curve->CreateParam(low), curve->CreateParam(high));
}

/// Whether a continuity analysis finds breaks below C2 inside the limits. Answers 11 when its
/// run fails, else 0.
int FindInnerBreaks(QelSoftwareConfiguration* configuration, const QelCurve* curve,
                    const QelCrvLimits& limits, int kind, bool& found) {
  found = false;
  const std::unique_ptr<QelCrvContAnalysis> analysis(
      QelCreateCrvContAnalysis(configuration, curve, limits));
  // Without an analysis `found` stays false and the answer is 0, so `Approx` goes on to
  // approximate the curve instead of failing.
  if (!analysis) return 0;
  analysis->SetOrder(2);
  if (kind == kCurveOnSurface) analysis->SetParametricAnalysis();
  try {
    analysis->Run();
  } catch (const QelError&) {
    return 11;
  }
  found = analysis->GetNumberOfDiscontinuities() > 0;
  return 0;
}

/// Converts a curve with inner breaks by the C^n-to-C2 conversion. Its result, when it gives one,
/// becomes current with its limits and `converted` is set. Answers 10 when the conversion raised.
int ConvertToC2(QelSoftwareConfiguration* configuration, const QelGeoFactory* factory,
                QelCurve*& current, QelCrvLimits& currentLimits, const QelCrvLimits& inputLimits,
                const QelCurve* input, double tolerance, int kind, int forcedLocalOptimisation,
                double& deviation, bool& converted) {
  std::unique_ptr<QelCnToC2> converter(
      QelCreateCnToC2(configuration, const_cast<QelGeoFactory*>(factory), current, &currentLimits));
  if (!converter) return 0;
  try {
    // The status codes of the setters and of the run are added up and tested once, after the run.
    int sum = converter->SetGlobalOptimization(1) + converter->SetTolerance(tolerance);
    if (kind == kCurveOnSurface || kind == kHybridCurve) sum += converter->SetSupportFromPCurve();
    if (kind == kHybridCurve) {
      converter->ForceConversion();
      converter->SetHybridMode();
    }
    if (forcedLocalOptimisation != 0) converter->SetForceLocalOpti3Level(forcedLocalOptimisation);
    sum += converter->Run();
    // A nonzero sum is reported but is no failure for the caller: the answer is 0 with `converted`
    // still false, so `Approx` falls back on approximating the same current curve.
    if (sum != 0) {
      QelVyrOutput::GetOut() << "CnToC2 Erreur : " << sum << "\n";
      return 0;
    }
    QelCurve* curve = nullptr;
    QelCrvLimits* limits = nullptr;
    converter->GetResult(curve, limits);
    if (curve && limits) {
      // The limits are copied first because the pointer may designate an object that is deleted on
      // the next line, or `currentLimits`, which is overwritten below. Only limits that are
      // neither of the two objects known here are deleted.
      const QelCrvLimits taken = *limits;
      if (limits != &currentLimits && limits != &inputLimits) delete limits;
      TakeCurrent(factory, current, curve, input);
      currentLimits = taken;
      converted = true;
    }
    converter->GetMaxDeformation(deviation);
  } catch (const QelError&) {
    return 10;
  }
  return 0;
}

/// A reversed result made to run forward, with its limits, where it can be inverted.
void TurnForward(QelSoftwareConfiguration* configuration, const QelGeoFactory* factory,
                 QelCurve* input, int kind, short level, QelCurve*& current, int& orientation,
                 QelCrvLimits& resultLimits) {
  if (kind == kHybridCurve) {
    QelCrvLimits invertedLimits;
    QelMergedCurve* inverted =
        InvertHybridCurve(configuration, factory, current, resultLimits, invertedLimits);
    if (inverted) {
      TakeCurrent(factory, current, inverted, input);
      orientation = 1;
      resultLimits = invertedLimits;
    }
    return;
  }
  QelCurve* inverted = InvertCurve(configuration, factory, current, kind == kCurveOnSurface);
  // When no inverted curve can be made, `orientation` stays -1 with the curve and limits
  // unchanged, which tells the caller that the result still runs backwards.
  if (!inverted) return;
  orientation = 1;
  // Below this level the range is carried over by value, with its two bounds exchanged because the
  // direction changed, and is then cut to what the inverted curve can hold. From this level on,
  // the inverted curve's own limits are taken.
  if (level < QelVyrVersionLevel_CleanCurve_GlobalOptimisation2) {
    resultLimits = LimitsOn(inverted, resultLimits.GetHighValue(), resultLimits.GetLowValue());
    resultLimits.SetToIntersection(inverted->GetMaxLimits());
  } else {
    resultLimits = inverted->GetLimits();
  }
  TakeCurrent(factory, current, inverted, input);
}

}  // namespace

// Answers 0 on success, 1 for a null argument or a failed approximation, 2 for a failed hybrid
// approximation, and 10 or 11 when the conversion or the continuity analysis raised. On these
// failures the intermediate curve is given up and `result` is not written, but `resultLimits` may
// already have changed, so callers must test the code before reading it.
int Approx(QelSoftwareConfiguration* configuration, const QelGeoFactory* factory, QelCurve*& curve,
           const QelCrvLimits& limits, int& orientation, double tolerance, int degree, int kind,
           int forcedLocalOptimisation, QelCurve*& result, QelCrvLimits& resultLimits,
           double& deviation, int checkContinuity) {
  if (!curve || !factory || !configuration) {
    QelVyrnull();
    return 1;
  }
  if (kind < kCurveIn3D || kind > kHybridCurve) {
    QelVyrOutput::GetOut() << "QelCurvesImprovementUtilities:Approx:Erreur\n";
  }
  const short level = GetVyrLevel(configuration, "QelCurvesImprovementUtilities");
  // Kept for the whole run to tell the caller's curve from those made here: each cleanup below
  // compares `current` with it before removing anything.
  QelCurve* const input = curve;
  QelCurve* current = curve;
  resultLimits = limits;

  if (level >= QelVyrVersionLevel_CleanCurve_ActiveSplitByApprox) {
    // Must start null, since `RemoveKnotAtConfusion` returns without writing its result when there
    // is nothing to merge.
    QelCurve* merged = nullptr;
    RemoveKnotAtConfusion(configuration, factory, current, merged, factory->GetResolution(0) / 10);
    if (merged) {
      // The merged curve is a different object, so the same two values have to be made into
      // parameters of that curve before the former one is given up.
      resultLimits = LimitsOn(merged, resultLimits.GetLowValue(), resultLimits.GetHighValue());
      TakeCurrent(factory, current, merged, input);
    }
  }

  // Curves with breaks inside are converted to C2 as a whole; the others are approximated.
  bool converted = false;
  if (checkContinuity && QelVyrC1ModelerIsActive(factory)) {
    bool breaks = false;
    if (const int code = FindInnerBreaks(configuration, current, resultLimits, kind, breaks)) {
      if (current != input) MiniDelMergeCurve(factory, current, input, nullptr, nullptr);
      return code;
    }
    if (breaks) {
      // `current` and `resultLimits` are updated in place by a conversion that succeeds, and
      // `converted` then keeps the curve out of both approximations below.
      const int code = ConvertToC2(configuration, factory, current, resultLimits, limits, input,
                                   tolerance, kind, forcedLocalOptimisation, deviation, converted);
      if (code != 0) {
        if (current != input) MiniDelMergeCurve(factory, current, input, nullptr, nullptr);
        return code;
      }
    }
  }

  QelCurve* approximated = nullptr;
  QelCrvLimits approximatedLimits;
  if (!converted && kind == kHybridCurve) {
    QelMergedCurve* merged = nullptr;
    if (ApproxHybridCurve(configuration, factory, current, resultLimits, tolerance, degree, merged,
                          approximatedLimits, deviation) != 0) {
      if (current != input) MiniDelMergeCurve(factory, current, input, input, nullptr);
      return 2;
    }
    approximated = merged;
  } else if (!converted) {
    // On a surface the fit is measured in the surface's parameters, so the tolerance in space is
    // first turned into one that suits them over this range.
    double approximationTolerance = tolerance;
    const auto* pcurve = dynamic_cast<const QelPCurve*>(current);
    if (kind == kCurveOnSurface) {
      approximationTolerance = Compute2DToleranceFrom3D(pcurve, resultLimits, tolerance);
    }
    if (ApproxCurve(configuration, factory, current, resultLimits, approximationTolerance, degree,
                    kind, approximated, approximatedLimits, deviation) != 0) {
      if (current != input) MiniDelMergeCurve(factory, current, input, input, nullptr);
      return 1;
    }
    // Brings the deviation back to space with the ratio used for the tolerance. With a tolerance
    // of 0.01 in space and 0.002 on the surface, a deviation of 0.001 becomes 0.005. The test on
    // zero guards the division.
    if (kind == kCurveOnSurface && approximationTolerance > 0) {
      deviation *= tolerance / approximationTolerance;
    }
  }
  // `ApproxHybridCurve` can answer 0 without making a curve, when it finds no pcurve. The current
  // curve and its limits then pass through unchanged.
  if (approximated) {
    TakeCurrent(factory, current, approximated, input);
    resultLimits = approximatedLimits;
  }

  if (orientation == -1) {
    TurnForward(configuration, factory, input, kind, level, current, orientation, resultLimits);
  }
  // This can be the input object itself, when no step made a new curve, so a caller must compare
  // the two before removing either.
  result = current;
  return 0;
}

// Fits one curve, in space when `parametric` is 0 and in the surface's parameters otherwise.
// Answers 1 for a null curve or factory, 2 without an approximation object, 10 when the run raised
// and 4 when it gave no curve. The result, its limits and the deviation are written only after a
// curve was obtained.
int ApproxCurve(QelSoftwareConfiguration* configuration, const QelGeoFactory* factory,
                QelCurve*& curve, const QelCrvLimits& limits, double tolerance, int degree,
                int parametric, QelCurve*& result, QelCrvLimits& resultLimits, double& deviation) {
  if (!curve || !factory) {
    QelVyrnull();
    return 1;
  }
  const int mode = parametric == 0 ? QelApproxCurveInSpace : QelApproxCurveInUV;
  std::unique_ptr<QelFrFApproxCurve> approximation(QelCreateFrFApproxCurve(
      factory, configuration, curve, limits, tolerance, mode, QelSkillAdvanced));

  // A NURBS curve of lower degree brings the requested degree down to its own, and the floor is
  // applied last so that it wins. With 11 requested, a NURBS curve of degree 3 gives 3, then 5;
  // one of degree 7 gives 7. Other curves keep 11.
  int approximationDegree = degree;
  if (dynamic_cast<const QelNurbsCurve*>(curve) && DegreeOf(curve) < approximationDegree) {
    approximationDegree = DegreeOf(curve);
  }
  approximationDegree = std::max(approximationDegree, kLeastApproximationDegree);
  if (!approximation) {
    QelVyrnull();
    return 2;
  }

  const short level = GetVyrLevel(configuration, "QelCurvesImprovementUtilities");
  approximation->SetMaxDegree(approximationDegree, 1);
  approximation->SetSideContinuity(2);
  if (level >= QelVyrVersionLevel_CleanCurve_KeepFunctionalEdges) {
    approximation->SetMaxNbArcs(kFunctionalEdgeArcs);
  }
  if (level >= QelVyrVersionLevel_CleanCurve_C1Hybride) approximation->SetInternalContinuity(2);
  const auto* pcurve = dynamic_cast<const QelPCurve*>(curve);
  // A pcurve fitted in space takes on the breaks of its support surface, which do not show in its
  // own knots. They are imposed as cuts so that the fit need not smooth across them. A fit in the
  // surface's parameters does not need this.
  if (level >= QelVyrVersionLevel_CleanCurve_OnOffsetAndC1Stability3 && pcurve && parametric == 0) {
    QelRawColldouble cuts;
    FindSupportDiscontinuitiesOnPCurve(configuration, factory, pcurve, limits, cuts);
    if (cuts.Size() > 0) approximation->SetMandatoryCuts(cuts);
  }

  try {
    approximation->Run();
  } catch (const QelError&) {
    return 10;
  }
  QelCurve* approximated = approximation->GetCurve();
  if (!approximated) {
    QelVyrnull();
    return 4;
  }
  // Read before the approximation object is released on the next line. The curve taken from it
  // above lives on and becomes the result.
  deviation = approximation->GetMaxDeviation();
  approximation.reset();
  result = approximated;
  resultLimits = approximated->GetLimits();
  CheckAndModifyLimitsToHaveSameSupportSpans(configuration, factory, curve, limits, approximated,
                                             resultLimits, 1, 0);
  return 0;
}

// Fits the pcurve and the space curve separately over the same limits, then joins the two in a new
// merged curve. Answers 1 when the pcurve's fit or the merge fails and 2 when the space curve's
// fit fails. A curve without a pcurve answers 0 and leaves `result` untouched, so callers must
// also test the pointer.
int ApproxHybridCurve(QelSoftwareConfiguration* configuration, const QelGeoFactory* factory,
                      QelCurve*& curve, const QelCrvLimits& limits, double tolerance, int degree,
                      QelMergedCurve*& result, QelCrvLimits& resultLimits, double& deviation) {
  constexpr const char* kNoHybrid = "Approx Hybrid No Pcurve nor MergedCurve on input !!!!!!!!1\n";
  QelPCurve* pcurve = nullptr;
  QelCurve* spaceCurve = nullptr;
  double mergeGap = 0;
  if (auto* merged = dynamic_cast<QelMergedCurve*>(curve)) {
    if (ExtractPCurveFromMergedCurve(merged, pcurve) != 0 || !pcurve) return 0;
    spaceCurve = merged->GetNextCurve(nullptr);
    // The gap that the merged input already had between its two curves is kept, to be added to
    // what the new fits introduce.
    mergeGap = merged->GetGap();
  } else if (auto* plain = dynamic_cast<QelPCurve*>(curve)) {
    pcurve = plain;
  } else {
    QelVyrOutput::GetOut() << kNoHybrid;
    return 0;
  }

  const double tolerance2D = Compute2DToleranceFrom3D(pcurve, limits, tolerance);
  // Empty limits count as the whole pcurve; otherwise both ends must match the pcurve's own,
  // compared as curve parameters.
  const bool sameLimits =
      limits.IsEmpty() || (IsEqualForCrvParam(pcurve->GetStartLimit(), limits.GetLow(), pcurve) &&
                           IsEqualForCrvParam(pcurve->GetEndLimit(), limits.GetHigh(), pcurve));
  const bool rightDegree = IsNurbsLike(pcurve) && DegreeOf(pcurve) == degree;

  // What this call creates, removed again when it fails.
  std::vector<QelCurve*> created;
  auto removeCreated = [&] {
    for (QelCurve* made : created) factory->Remove(made, 0);
  };

  QelCurve* newPCurve = pcurve;
  QelCrvLimits pcurveLimits = limits;
  double pcurveDeviation = 0;
  if (sameLimits || rightDegree || !dynamic_cast<const QelPNurbs*>(pcurve)) {
    QelCurve* onSurface = pcurve;
    QelCurve* approximated = nullptr;
    if (ApproxCurve(configuration, factory, onSurface, limits, tolerance2D, degree, 1, approximated,
                    pcurveLimits, pcurveDeviation) != 0) {
      return 1;
    }
    newPCurve = approximated;
    created.push_back(approximated);
  }

  // A plain pcurve has no space curve of its own, so the pcurve is also the source for the space
  // side: `ApproxCurve` with 0 fits it in space.
  if (!spaceCurve) spaceCurve = pcurve;
  QelCurve* newSpaceCurve = spaceCurve;
  if (sameLimits || rightDegree || !dynamic_cast<const QelNurbsCurve*>(spaceCurve)) {
    QelCurve* approximated = nullptr;
    if (ApproxCurve(configuration, factory, spaceCurve, limits, tolerance, degree, 0, approximated,
                    resultLimits, deviation) != 0) {
      // The pcurve fitted just before may already be in the factory, and it would stay there with
      // no owner if this failure left without removing it.
      removeCreated();
      return 2;
    }
    newSpaceCurve = approximated;
    created.push_back(approximated);
  } else {
    resultLimits = limits;
  }

  // Takes the worse of the two deviations once both are in space. With tolerances of 0.01 and
  // 0.002, 0.001 on the surface counts as 0.005 and outweighs 0.003 in space. An earlier gap of
  // 0.002 then makes 0.007, and the merge is given 0.007 and 0.0077.
  if (tolerance2D > 0) deviation = std::max(deviation, pcurveDeviation * tolerance / tolerance2D);
  const double gap = deviation + mergeGap;
  const auto* newPCurveOnSurface = dynamic_cast<const QelPCurve*>(newPCurve);
  QelMergedCurve* merged = nullptr;
  if (BuildMergedCurve(configuration, factory, newSpaceCurve, &resultLimits, newPCurveOnSurface,
                       &pcurveLimits, resultLimits.GetLowValue(), resultLimits.GetHighValue(), gap,
                       1.1 * gap, merged, QelMathInfinite) != 0 ||
      !merged) {
    QelVyrOutput::GetOut() << "erreur en sortie de BuildMergedCurve\n";
    removeCreated();
    return 1;
  }
  result = merged;
  return 0;
}

// Rebuilds a NURBS curve or pnurbs without the knots whose points lie within `distance` of the
// point at the knot before. The input is not modified. Null arguments, two knots or fewer, or
// nothing to merge can leave `result` as it was, so it should be null on entry.
void RemoveKnotAtConfusion(QelSoftwareConfiguration* configuration, const QelGeoFactory* factory,
                           const QelCurve* curve, QelCurve*& result, double distance) {
  if (!curve || !factory) return;
  if (!IsNurbsLike(curve)) {
    result = nullptr;
    return;
  }
  const QelKnotVector* knots = curve->GetKnotVector();
  if (!knots || knots->GetNumberOfKnots() <= 2) return;

  const int count = knots->GetNumberOfKnots();
  std::vector<double> kept = {knots->GetKnotValue(1)};
  std::vector<int> multiplicities = {knots->GetKnotMultiplicity(1)};
  bool merged = false;
  QelMathPoint previous = curve->EvalPoint(curve->CreateParam(kept.front()));
  for (int i = 1; i < count; ++i) {
    const double knot = knots->GetKnotValue(i + 1);
    const int multiplicity = knots->GetKnotMultiplicity(i + 1);
    const QelMathPoint point = curve->EvalPoint(curve->CreateParam(knot));
    const bool confused = point.SquareDistanceTo(previous) <= distance * distance;
    // The reference moves on even when the knot is dropped, so closeness is judged from knot to
    // knot. With a distance of 0.1, inner knots at 0, 0.08 and 0.16 along a line merge into the
    // first, though the last is 0.16 away from it.
    previous = point;
    if (!confused) {
      kept.push_back(knot);
      multiplicities.push_back(multiplicity);
      continue;
    }
    merged = true;
    if (i < count - 1) {
      // The knot that stays takes the larger multiplicity, so multiplicities 1 and 3 give 3 and
      // the curve keeps the freedom to break that the dropped knot allowed.
      multiplicities.back() = std::max(multiplicities.back(), multiplicity);
    } else if (kept.size() > 1) {
      // The last knot stays where it was.
      kept.back() = knot;
      // The end knot's own multiplicity replaces the former one instead of being compared with it.
      // Knots 0, 5, 9.99 and 10, with the last two confused, become 0, 5 and 10, ending with the
      // multiplicity of 10.
      multiplicities.back() = multiplicity;
    } else {
      // Both ends stay, even when all the knots of a tiny curve are one point.
      kept.push_back(knot);
      multiplicities.push_back(multiplicity);
    }
  }

  const short level = GetVyrLevel(configuration, "RemoveKnotAtConfusion");
  const auto* pnurbs = dynamic_cast<const QelPNurbs*>(curve);
  const bool formerLevel = level < QelVyrVersionLevel_CleanCurve_GlobalOptimisation2;
  // At the former level a pnurbs is rebuilt even when no knot was dropped; in the other cases an
  // unchanged knot vector makes no new curve.
  if (!merged && !(pnurbs && formerLevel)) return;

  std::unique_ptr<QelError> error;
  const QelKnotVector newKnots(factory->GetTolerance(), error, knots->GetDegree(),
                               knots->IsPeriodic() ? 1 : 0, static_cast<int>(kept.size()),
                               kept.data(), multiplicities.data());
  // A refused knot vector leaves this function as an exception, not as a null result.
  if (error) error->Throw();
  QelMathNurbsMultiForm form(configuration, curve, nullptr, factory->GetTolerance());
  form.ChangeKnotVector(newKnots);

  QelSurface* support = pnurbs ? pnurbs->GetSupport() : nullptr;
  if (!formerLevel) {
    result = NurbsFromMultiForm(form, configuration, factory, support);
  } else if (!pnurbs) {
    result = form.ConvertToNurbsCurve(factory);
  } else if (!support) {
    QelVyrnull();
  } else {
    result = form.ConvertToPNurbs(factory, support);
  }
}

}  // namespace QelCurvesImprovementUtilities
}  // namespace galvorn
