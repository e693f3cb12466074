#include <algorithm>
#include <cmath>
#include <vector>

#include "curve/cleaning/improvement/reduce_data_step.h"
#include "galvorn/curve/cleaning/cleaner/clean_curve_attribute.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve_evaluation.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"

// Where the refit of a part should, or must, have knots: at former vertices and at inner knots of
// the curves where the third derivative jumps, and at the bounds that the cleaner left on the
// curves. All are arc lengths along the part.

namespace galvorn {

std::vector<QelCutCandidate> ThinCutCandidates(const std::vector<QelCutCandidate>& candidates,
                                               double minArc) {
  std::vector<QelCutCandidate> kept;
  kept.reserve(candidates.size());
  std::size_t k = 0;
  while (k < candidates.size()) {
    QelCutCandidate survivor = candidates[k];
    std::size_t next = k + 1;
    while (next < candidates.size() && candidates[next].position - survivor.position <= minArc &&
           candidates[next].weight >= survivor.weight) {
      survivor = candidates[next++];
    }
    kept.push_back(survivor);
    // The later one, outweighed, goes; the walk resumes after it.
    k = next < candidates.size() && candidates[next].position - survivor.position <= minArc
            ? next + 1
            : next;
  }
  return kept;
}

bool QelCurvesImprovementReduceData::IsThirdDerivativeJumpSmall(const QelCurve* curve,
                                                                const QelCrvParam& t,
                                                                double threshold,
                                                                double& jump2) const {
  jump2 = 0;
  if (!curve) {
    QelVyrnull();
    return false;
  }
  QelMathVector before;
  QelMathVector after;
  if (_Level >= QelVyrVersionLevel_CleanCurve_OnOffsetAndC1Stability3) {
    const QelKnotVector* knots = curve->GetKnotVector();
    if (!curve->GetParamReference() || !knots) return false;
    const QelCrvLimits limits = curve->GetLimits();
    const int firstArc = knots->SearchArcFromParameter(limits.GetLowValue());
    const int lastArc = knots->SearchArcFromParameter(limits.GetHighValue());
    const int arc = knots->SearchArcFromParameter(t.GetParam());
    const double a = knots->GetKnotValue(arc);
    const double b = knots->GetKnotValue(arc + 1);
    const bool nearLow = t.GetParam() - a <= b - t.GetParam();
    const double knot = nearLow ? a : b;
    if ((nearLow && arc <= firstArc) || (!nearLow && arc >= lastArc)) return false;
    QelCrvEvalLocal left;
    QelCrvEvalLocal right;
    const QelCrvParam at = curve->CreateParam(knot);
    QelCurvesImprovementUtilities::EvalCurveOnSide(
        Configuration(), curve, at, QelCrvEvalCommand::EvalThirdDerivative, left, -1);
    QelCurvesImprovementUtilities::EvalCurveOnSide(
        Configuration(), curve, at, QelCrvEvalCommand::EvalThirdDerivative, right, 1);
    // The side evaluation moves to the neighbouring arc only where the curve, or the support of a
    // p-curve, breaks below C2; at the C2 knots that this test is for, both of its sides are one
    // value. The arcs that meet at the knot give the jump there.
    const int leftArc = nearLow ? arc - 1 : arc;
    const QelMathVector onLeftArc = curve->EvalThirdDeriv(curve->GetArcLimits(leftArc).GetHigh());
    const QelMathVector onRightArc =
        curve->EvalThirdDeriv(curve->GetArcLimits(leftArc + 1).GetLow());
    const bool sidesJumpMore = (right.GetThirdDeriv() - left.GetThirdDeriv()).SquareNorm() >
                               (onRightArc - onLeftArc).SquareNorm();
    before = sidesJumpMore ? left.GetThirdDeriv() : onLeftArc;
    after = sidesJumpMore ? right.GetThirdDeriv() : onRightArc;
  } else {
    before = curve->EvalThirdDeriv(curve->CreateParam(t.GetParam() - 1e-8));
    after = curve->EvalThirdDeriv(curve->CreateParam(t.GetParam() + 1e-8));
  }
  jump2 = (after - before).SquareNorm();
  return threshold >= jump2;
}

/// The working data of `ComputeCandidateCuts`. Curves are numbered from 1 along the part.
struct QelCurvesImprovementReduceData::CutSearch {
  /// A bound that the cleaner left on curve `curve`, at its parameter `param`; `weight` is the
  /// squared jump of the third derivative there.
  struct Bound {
    double param;
    int curve;
    double weight;
  };

  const QelFrFCompositeCurve* part;
  QelCrvLengths* const* lengths;
  double minArc;
  QelRawColldouble& knots;
  /// The squared jumps of the third derivative at or below which a bound, and an inner knot, is
  /// no cut.
  double mandatoryThreshold = 0;
  double preferredThreshold = 0;
  /// By rising curve number.
  std::vector<Bound> bounds{};

  /// Where curve i reaches parameter t, along the part: from its start in the part's direction.
  double PositionOf(int i, double t) const {
    const double fromLow = lengths[i - 1]->GetLengthFromCurveParam(t);
    return part->GetOrientation(i - 1) >= 0 ? knots[i] + fromLow : knots[i + 1] - fromLow;
  }
};

void QelCurvesImprovementReduceData::SetJumpThresholds(CutSearch& search, double res10, double cap,
                                                       double tolFit) const {
  const QelTolerance& tolerance = _Factory ? *_Factory->GetTolerance() : QelGetDefaultTolerance();
  const double s = tolerance.GetScale();
  const double q = tolerance.GetSquaredScale();
  if (_Level >= QelVyrVersionLevel_CleanCurve_SmallArcs2) {
    const double x = tolFit / s;
    search.mandatoryThreshold = std::min(std::max(0.02 * x - 8e-5, 1e-10), 0.1) / (q * q);
    search.preferredThreshold = std::min(std::max(0.01 * x - 8e-5, 0.0), 0.2) / (q * q);
  } else {
    search.mandatoryThreshold = 0.005 + (tolFit - cap) * (cap - res10) / 0.004999999;
    search.preferredThreshold = 0.01 + (tolFit - cap) * (cap - res10) / 0.00999999;
  }
}

// The arc lengths of the vertices, summed with compensation from its level, and the bounds that
// the cleaner left on the curves. False on a missing curve or length.
bool QelCurvesImprovementReduceData::MeasureVerticesAndBounds(CutSearch& search) const {
  const int n = search.part->GetNumberOfCurves();
  search.knots.Append(0);
  const bool compensated = _Level >= QelVyrVersionLevel_CleanCurve_DataReductionStability1;
  double plain = 0;
  double lost = 0;  // what the running sum has lost so far, for the compensated sum
  for (int i = 1; i <= n; ++i) {
    const QelCurve* curve = search.part->GetCurve(i - 1);
    if (!curve || !search.lengths[i - 1]) {
      QelVyrnull();
      return false;
    }
    if (const QelCleanCurveAttrId* attribute = QelCleanCurveAttrId::Find(curve)) {
      for (const double bound : {attribute->_StartKnotBound, attribute->_EndKnotBound}) {
        if (bound != QeldoubleMax) search.bounds.push_back({bound, i, 0});
      }
    }
    const double length = search.lengths[i - 1]->GetCurveLength();
    if (compensated) {
      const double term = length - lost;
      const double next = plain + term;
      lost = (next - plain) - term;
      plain = next;
      search.knots.Append(plain);
    } else {
      plain += length;
      search.knots.Append(plain);
    }
  }
  return true;
}

// Only the bounds where the third derivative jumps more than the mandatory threshold stay, each
// weighed by its jump.
void QelCurvesImprovementReduceData::KeepJumpingBounds(CutSearch& search) const {
  std::vector<CutSearch::Bound> kept;
  for (CutSearch::Bound& bound : search.bounds) {
    double jump2 = 0;
    const QelCurve* curve = search.part->GetCurve(bound.curve - 1);
    if (IsThirdDerivativeJumpSmall(curve, curve->CreateParam(bound.param),
                                   search.mandatoryThreshold, jump2)) {
      continue;
    }
    bound.weight = jump2;
    kept.push_back(bound);
  }
  search.bounds = std::move(kept);
}

// The parameters of curve j where its refit might cut: the discontinuities of a p-curve's support
// (3D mode, from its level) and its inner knots within its limits.
std::vector<double> QelCurvesImprovementReduceData::InnerKnotsOfCurve(const CutSearch& search,
                                                                      int j) const {
  const QelCurve* curve = search.part->GetCurve(j - 1);
  std::vector<double> values;
  const auto* pcurve = dynamic_cast<const QelPCurve*>(curve);
  if (pcurve && !_Mode2D && _Level >= QelVyrVersionLevel_CleanCurve_SmoothStability5) {
    QelRawColldouble support;
    QelCurvesImprovementUtilities::FindSupportDiscontinuitiesOnPCurve(
        Configuration(), _Factory, pcurve, search.part->GetCurveLimits(j - 1), support);
    if (!support.IsEmpty()) {
      QelVyrOutput::GetOut() << "ReduceData Candidates From Support " << support.Size() << "\n";
    }
    values.insert(values.end(), support.begin(), support.end());
  }
  if (const QelKnotVector* vector = curve->GetKnotVector()) {
    const int distinct = vector->GetNumberOfKnots();
    int a = 2;
    int b = distinct - 1;
    if (_Level >= QelVyrVersionLevel_CleanCurve_OnOffsetAndC1Stability3) {
      const QelCrvLimits limits = search.part->GetCurveLimits(j - 1);
      a = vector->SearchArcFromParameter(limits.GetLowValue()) + 1;
      b = vector->SearchArcFromParameter(limits.GetHighValue());
      if (_Level >= QelVyrVersionLevel_Sweep_SecurityStep1) {
        a += vector->GetIndexOffset();
        b += vector->GetIndexOffset();
      }
    }
    b = std::min(b, distinct);
    for (int k = std::max(a, 1); k <= b; ++k) values.push_back(vector->GetKnotValue(k));
  }
  return values;
}

// The inner knots of curve j that are cuts: away from the curve's kept bounds and where the third
// derivative jumps more than the preferred threshold, at rising positions.
std::vector<QelCutCandidate> QelCurvesImprovementReduceData::KnotCandidatesOfCurve(
    const CutSearch& search, int j) const {
  const QelCurve* curve = search.part->GetCurve(j - 1);
  // The bounds of this curve: at most two, found by their curve number.
  const auto firstBound = std::lower_bound(
      search.bounds.begin(), search.bounds.end(), j,
      [](const CutSearch::Bound& bound, int curveNumber) { return bound.curve < curveNumber; });
  std::vector<QelCutCandidate> ofCurve;
  for (const double value : InnerKnotsOfCurve(search, j)) {
    bool nearBound = false;
    for (auto bound = firstBound; bound != search.bounds.end() && bound->curve == j; ++bound) {
      nearBound = nearBound || std::fabs(bound->param - value) <= search.minArc;
    }
    if (nearBound) continue;
    double jump2 = 0;
    if (IsThirdDerivativeJumpSmall(curve, curve->CreateParam(value), search.preferredThreshold,
                                   jump2)) {
      continue;
    }
    ofCurve.push_back({search.PositionOf(j, value), jump2});
  }
  // A reversed curve meets its knots from the high end.
  std::sort(ofCurve.begin(), ofCurve.end(), [](const QelCutCandidate& a, const QelCutCandidate& b) {
    return a.position < b.position;
  });
  return ofCurve;
}

int QelCurvesImprovementReduceData::ComputeCandidateCuts(const QelFrFCompositeCurve* part,
                                                         QelCrvLengths* const* lengths,
                                                         double res10, double cap, double tolFit,
                                                         double minArc, QelRawColldouble& preferred,
                                                         QelRawColldouble& mandatory,
                                                         QelRawColldouble& knots) {
  if (!part || !lengths) {
    QelVyrnull();
    return 1;
  }
  preferred.RemoveAll();
  mandatory.RemoveAll();
  knots.RemoveAll();
  CutSearch search{part, lengths, minArc, knots};
  SetJumpThresholds(search, res10, cap, tolFit);
  if (!MeasureVerticesAndBounds(search)) return 1;
  KeepJumpingBounds(search);

  // Every vertex is a preferred cut, the start of the part from its level on excepted.
  std::vector<QelCutCandidate> knotCandidates;
  const bool skipStart = _Level >= QelVyrVersionLevel_CleanCurve_XScaleStability01;
  for (int j = 1; j <= part->GetNumberOfCurves(); ++j) {
    if (j >= 2 || !skipStart) knotCandidates.push_back({knots[j], QeldoubleMax});
    const std::vector<QelCutCandidate> ofCurve = KnotCandidatesOfCurve(search, j);
    knotCandidates.insert(knotCandidates.end(), ofCurve.begin(), ofCurve.end());
  }

  std::vector<QelCutCandidate> boundCandidates;
  for (const CutSearch::Bound& bound : search.bounds) {
    boundCandidates.push_back({search.PositionOf(bound.curve, bound.param), bound.weight});
  }
  std::sort(
      boundCandidates.begin(), boundCandidates.end(),
      [](const QelCutCandidate& a, const QelCutCandidate& b) { return a.position < b.position; });
  for (const QelCutCandidate& candidate : ThinCutCandidates(boundCandidates, minArc)) {
    mandatory.Append(candidate.position);
  }
  for (const QelCutCandidate& candidate : ThinCutCandidates(knotCandidates, minArc)) {
    preferred.Append(candidate.position);
  }
  return 0;
}

}  // namespace galvorn
