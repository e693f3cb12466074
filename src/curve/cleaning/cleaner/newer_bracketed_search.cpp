/*
 * Searches, for one connection of a curve chain, how long a piece of each of the two curves a
 * deformation law may cover while the errors stay within a tolerance budget. Each trial clamps the
 * two bounds, picks a target per curve, computes both laws through the cleaner and compares the
 * errors with the targets. Errors over target shorten the intervals, errors under target lengthen
 * them, using a size extrapolated from earlier trials or a halfway step in the bracket. Bounds,
 * laws and flags live in the caller's local search and errors in the cleaner's history, so results
 * are read there. Finish must follow the loop, because the last pair tried need not be the best.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "curve/cleaning/cleaner/newer_local_search.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/multiform.h"

namespace galvorn {

namespace {

/// One curve of the bracketed search. Curve 1 (sign +1) moves its bound from its far end a1
/// towards the connection b1; curve 2 (sign -1) from its far end b2 towards the connection a2.
/// What the two do alike is written once with the sign; what they do differently is a branch on
/// it, so that each keeps the formula of its own.
struct SearchSide {
  // The bound is held by reference, so a write to s changes the caller's local search directly and
  // nothing has to be copied back after the run.
  SearchSide(int sideSign, double farEnd, double connectionEnd, double curveLength, double& bound,
             double* history)
      : sign(sideSign),
        far(farEnd),
        connection(connectionEnd),
        length(curveLength),
        s(bound),
        errors(history) {}

  const int sign;
  // The two ends are curve parameters while the length is measured along the curve; one converts
  // to the other through At1 and At2 or an average speed.
  const double far, connection, length;
  double& s;             // the bound searched
  const double* errors;  // the errors of this curve, by iteration
  // safeLow and safeHigh are ordered by parameter on both curves, whatever the sign. On the longer
  // curve, cross is the bound at which the law interval is as long as the whole other curve.
  double safeLow = 0, safeHigh = 0, middle = 0, cross = 0;
  double step = 0, third = 0, share = 0;
  double overBound = 0, underBound = 0;
  double overError = QeldoubleMax, underError = -QeldoubleMax;
  // The first trial counts as a change, because lastTarget starts at -1. A count above 3 therefore
  // means at least three real switches between share and budget.
  int targetChanges = 0;
  double lastTarget = -1;
  bool equalised = false;
  // Counts the bounds proposed for this curve, not the trials. It falls behind the trial number
  // when the curve is held still while the other one moves.
  int index = 1;
  // Both lists are addressed by index, from 1. sizes holds the law interval actually tried, while
  // bounds holds the bound as proposed, before the next clamp and snap.
  std::vector<double> sizes;
  std::vector<double> bounds;
  // Of the current trial: the target, the error and the error of the trial before.
  double target = 0, error = 0, previous = 0;

  /// The end of the safety interval on the connection side.
  double NearSafe() const { return sign > 0 ? safeHigh : safeLow; }
  /// Whether a lies strictly beyond b towards the connection.
  bool Nearer(double a, double b) const { return sign > 0 ? a > b : a < b; }
  /// The size of the law interval of a bound.
  double Size(double bound) const { return sign > 0 ? connection - bound : bound - connection; }
  /// Of the two ends of the bracket, the one towards the connection, and the one towards the far
  /// end.
  double NearBracket() const {
    // Compares the two bounds instead of assuming which one is nearer, so the answer holds
    // whichever way round the over and under bounds lie.
    return sign > 0 ? std::max(overBound, underBound) : std::min(overBound, underBound);
  }
  double FarBracket() const {
    return sign > 0 ? std::min(overBound, underBound) : std::max(overBound, underBound);
  }
  /// A value clamped to a limit on the connection side, or on the far side.
  double ClampNear(double limit, double value) const {
    // Towards the connection the parameter rises on curve 1 and falls on curve 2, hence min for
    // one and max for the other. With limit 0.9, a value of 0.95 becomes 0.9 on curve 1.
    return sign > 0 ? std::min(limit, value) : std::max(limit, value);
  }
  double ClampFar(double limit, double value) const {
    return sign > 0 ? std::max(limit, value) : std::min(limit, value);
  }

  /// The stop tests of this curve alone.
  bool BracketClosed(double eps) const {
    // A bound still at the far end does not count, since the law then covers the whole curve and
    // the bracket has not decided its place.
    return s != far && std::abs(underBound - overBound) <= eps;
  }
  // Accepts the last percent below the target: with a target of 0.01, an error from 0.0099 up to
  // but not including 0.01.
  bool NearTarget() const { return error < target && error >= 0.99 * target; }
  bool Stagnates(double lengthEps) const {
    // Over the target twice running with hardly any change in the error, so moving the bound has
    // stopped helping.
    return error > target && previous > target && std::abs(error - previous) < lengthEps;
  }
  bool OverAtShortest(double eps) const {
    // The interval is already as short as the safety interval allows and the error is still too
    // large, so there is nothing left to shorten.
    return error > target && std::abs(s - NearSafe()) <= eps;
  }
  bool Done(double eps, int k, bool adjusted) const {
    // Three ways to finish: within target on the whole curve, where it cannot grow; under target
    // twice with a gain below 1% of the remaining gap; or a last move no longer than the minimal
    // step. For the second, target 1, previous 0.5 and error 0.504 give 0.004 / 0.5 = 0.008. The
    // first trial is excluded there because its previous error is only the zeroed slot 0, and a
    // move forced onto cross is excluded from the step test.
    return (error <= target && std::abs(s - far) <= eps) ||
           (k != 1 && error < target && previous < target &&
            std::abs(error - previous) / (target - previous) < 0.01) ||
           (index > 1 && !adjusted && std::abs(bounds[index] - bounds[index - 1]) <= step);
  }
};

}  // namespace

/// The bracketed search of the law bounds of one connection: a short driver over named steps,
/// with the two curves as `SearchSide`s.
struct QelCCVCleanerV2Cx6BracketedSearch {
  QelCCVCleanerV2Cx6BracketedSearch(QelCCVCleanerV2Cx6& cleaner,
                                    QelCCVCleanerV2Cx6LocalSearch& search);

  int Run();

  QelCCVCleanerV2Cx6& cleaner;
  QelCCVCleanerV2Cx6LocalSearch& search;
  const double t, eps, lengthEps, scale;
  const int last;
  double budget = 0;
  SearchSide c1, c2;
  // bothUnder stays set for the rest of the search once a trial had no error over its target.
  // adjusted covers just the trial after a jump onto cross, as Stops clears it.
  bool bothUnder = false, adjusted = false, atIterationBound = false;
  double best1 = 0, best2 = 0, bestErr1 = 0, bestErr2 = 0;
  // 1 while the best pair has an error at or over its target, -1 once a pair under both targets
  // has been kept.
  int bestSign = 1;
  double predicted = 0;
  QelVyrOutput& out = QelVyrOutput::GetOut();

 private:
  double At1(double length) const;
  double At2(double length) const;
  void SetUp();
  void TraceSetUp() const;
  void ClampAndSnap();
  void UpdateTargets();
  void Trial(int k);
  void UpdateBracketsAndBest(int k);
  void TraceTrial(int k) const;
  bool Stops(int k);
  void Damp();
  void Shrink(SearchSide& side, int k, bool otherAtFarEnd);
  void Grow(SearchSide& side, int k);
  void Propose(int k);
  void Equalise();
  void Finish(int k);
};

// The sides are built mirrored: far end a1 and connection b1 for curve 1, far end b2 and
// connection a2 for curve 2. last is one less than the iteration count because history slot 0 is
// kept for the error before the first trial, so a count of 18 allows 17 trials.
QelCCVCleanerV2Cx6BracketedSearch::QelCCVCleanerV2Cx6BracketedSearch(
    QelCCVCleanerV2Cx6& owner, QelCCVCleanerV2Cx6LocalSearch& data)
    : cleaner(owner),
      search(data),
      t(owner._WorkingLength),
      eps(owner._EqualityEpsilon),
      lengthEps(owner._Tolerance->GetZeroRatio()),
      scale(owner._Tolerance->GetScale()),
      last(owner._IterationCount - 1),
      c1(1, data.a1, data.b1, data.length1, data.s1, owner._Errors1),
      c2(-1, data.b2, data.a2, data.length2, data.s2, owner._Errors2) {}

// The parameter of a curve at an arc length from its start.
double QelCCVCleanerV2Cx6BracketedSearch::At1(double length) const {
  // Without a length operator the parameter is taken as proportional to arc length: on [0, 2] with
  // length 10, a length of 5 gives parameter 1.
  return cleaner._Lengths1 ? cleaner._Lengths1->GetCurveParamFromLength(length)
                           : search.a1 + (search.b1 - search.a1) * length / search.length1;
}

double QelCCVCleanerV2Cx6BracketedSearch::At2(double length) const {
  return cleaner._Lengths2 ? cleaner._Lengths2->GetCurveParamFromLength(length)
                           : search.a2 + (search.b2 - search.a2) * length / search.length2;
}

int QelCCVCleanerV2Cx6BracketedSearch::Run() {
  SetUp();
  TraceSetUp();
  int k = 1;
  for (; k <= last; ++k) {
    ClampAndSnap();
    UpdateTargets();
    Trial(k);
    UpdateBracketsAndBest(k);
    TraceTrial(k);
    if (Stops(k)) {
      // Leaves k one past the last trial, as a loop that ran out would, since Finish takes k - 1
      // as the trial number.
      ++k;
      break;
    }
    Propose(k);
  }
  Finish(k);
  // Success means that both laws exist. Errors over target do not change this answer; Finish
  // reports them separately.
  return search.law1 && search.law2 ? 0 : 1;
}

// Safety intervals, cross parameters, shares of the budget, steps and histories.
void QelCCVCleanerV2Cx6BracketedSearch::SetUp() {
  const double a1 = search.a1, b1 = search.b1, a2 = search.a2, b2 = search.b2;
  const double l1 = search.length1, l2 = search.length2;
  const int n = cleaner._CCVToClean->GetNumberOfCurves();
  // A curve no longer than 2.5 t gets a third of its length as margin instead of t, so that its
  // two margins cannot meet: with t = 1 and length 2.4 the margin is 0.8.
  const double d1 = l1 <= 2.5 * t ? l1 / 3 : t;
  const double d2 = l2 <= 2.5 * t ? l2 / 3 : t;
  c1.safeLow = At1(d1);
  c1.safeHigh = At1(l1 - d1);
  c1.middle = At1(l1 / 2);
  c2.safeLow = At2(t);
  c2.safeHigh = At2(l2 - d2);
  c2.middle = At2(l2 / 2);
  // Finds the bound on the longer curve that leaves an interval as long as the shorter curve. With
  // lengths 10 and 4, c1.cross lies at length 6, leaving 4 up to the connection. The shorter curve
  // gets the safety limit next to its far end.
  if (l1 <= l2) {
    c2.cross = At2(l1);
    c1.cross = c1.safeLow;
  } else {
    c1.cross = At1(l1 - l2);
    c2.cross = c2.safeHigh;
  }
  for (SearchSide* side : {&c1, &c2}) {
    const double low = side->sign > 0 ? a1 : a2, high = side->sign > 0 ? b1 : b2;
    // On very short curves the limits can cross or pass the middle. The safety interval then falls
    // back to the inner 80% of the parameter range, for instance [0.1, 0.9] on [0, 1].
    if (side->middle < side->safeLow || side->safeHigh < side->safeLow) {
      side->safeLow = low + 0.1 * (high - low);
      side->safeHigh = high - 0.1 * (high - low);
      side->middle = (low + high) / 2;
    }
  }

  // Both laws start over their whole curve.
  c1.s = a1;
  c2.s = b2;
  // Kept a hair under the sum of the tolerances, so that an error accepted at the limit still lies
  // inside it.
  budget = 0.9999 * (cleaner._TolApprox + cleaner._TolDeform);
  // An inner curve takes part in two connections, as curve 2 of one and curve 1 of the next, so
  // each may use half of the budget. An end curve with no reduced interval may use all of it.
  c1.share = cleaner.IsFreeFirstCurve(search.i) ? budget : budget / 2;
  c2.share = (search.i == n - 2 && !cleaner._LastHasReducedInterval) ? budget : budget / 2;
  const double w1 = l1 / (b1 - a1), w2 = l2 / (b2 - a2);
  // The minimal steps are parameter steps: lengths over the speed.
  c1.step = std::min(0.1 * l1, std::max(t, 0.0001 * l1)) / w1;
  // With length 100, t = 0.001 and a parameter range of 1, the length step is max(0.001, 0.01) =
  // 0.01 and the average speed 100, which gives a parameter step of 0.0001.
  c2.step = std::min(0.1 * l2, std::max(t, 0.0001 * l2)) / w2;
  // Stride of the first shrinking moves, a third of the way from the far end to the shortest
  // interval allowed.
  c1.third = (c1.safeHigh - a1) / 3;
  c2.third = (b2 - c2.safeLow) / 3;
  // The bracket starts as wide as the curve: the longest interval stands for over, an empty one at
  // the connection for under.
  c1.overBound = a1;
  c2.overBound = b2;
  c1.underBound = b1;
  c2.underBound = a2;
  for (SearchSide* side : {&c1, &c2}) {
    side->sizes.assign(cleaner._IterationCount + 1, 0.0);
    side->bounds.assign(cleaner._IterationCount + 1, 0.0);
    side->bounds[1] = side->s;
  }
  // Clears the errors of the previous connection; the first trial reads slot 0 as its previous
  // error and relies on the zero there.
  std::fill(cleaner._History.begin(), cleaner._History.end(), 0.0);
  best1 = c1.s;
  best2 = c2.s;
}

void QelCCVCleanerV2Cx6BracketedSearch::TraceSetUp() const {
  if (QelCCVCleanerV2Cx6::TraceLevel() <= 0) return;
  out << std::endl << "_____________________" << std::endl;
  out << "Local Opti (New) : " << search.i << " / " << c1.index << " & " << c2.index << std::endl;
  const auto side = [&](int k, double low, double high, const SearchSide& c, double length,
                        double bound) {
    out << "Intervalle " << k << " : [ " << low / scale << " , " << high / scale << " ] "
        << std::endl;
    out << "Intervalle de surete [ " << c.safeLow / scale << " , " << c.safeHigh / scale << " ] "
        << std::endl;
    out << "Longueur de la courbe " << k << "  : " << length / scale
        << " CMP : " << c.middle / scale << " Precision Requise : " << c.step / scale << std::endl;
    out << "ErreurCible" << k << " : " << budget / scale << (k == 1 ? " s001 : " : " s002 : ")
        << bound / scale << std::endl;
  };
  side(1, search.a1, search.b1, c1, search.length1, c1.s);
  side(2, search.a2, search.b2, c2, search.length2, c2.s);
}

// Clamp into the safety intervals; snap on knots inside them.
void QelCCVCleanerV2Cx6BracketedSearch::ClampAndSnap() {
  using QelCurvesImprovementUtilities::SnapNode;
  for (SearchSide* side : {&c1, &c2}) {
    double& s = side->s;
    // Only a bound strictly inside the safety interval is snapped. One at or beyond the limit on
    // the far side goes to the far end itself, so the law covers the whole curve, and otherwise
    // the bound stops at the limit next to the connection.
    if (side->safeLow < s && s < side->safeHigh) {
      if (side->sign > 0) {
        SnapNode(cleaner._Factory, cleaner.Level(), cleaner._LeftCurve, s,
                 QelCurvesImprovementUtilities::kSnapToEnds);
      } else if (SnapNode(cleaner._Factory, cleaner.Level(), cleaner._RightCurve, s,
                          QelCurvesImprovementUtilities::kLeaveEnds) &&
                 QelCCVCleanerV2Cx6::TraceLevel() > 0) {
        out << "Param on curve 2 has been snapped to :" << s / scale << std::endl;
      }
    } else if (side->sign > 0 ? s <= side->safeLow : s >= side->safeHigh) {
      s = side->far;
    } else {
      s = side->NearSafe();
    }
  }
}

// A law over at most half of its curve may use the whole budget.
void QelCCVCleanerV2Cx6BracketedSearch::UpdateTargets() {
  // On curve 1 a larger s means a shorter interval, on curve 2 a longer one, so the comparisons
  // are mirrored. A bound exactly at the middle gets the whole budget on both.
  c1.target = c1.s >= c1.middle ? budget : c1.share;
  c2.target = c2.s > c2.middle ? c2.share : budget;
  for (SearchSide* side : {&c1, &c2}) {
    if (side->target != side->lastTarget) ++side->targetChanges;
    side->lastTarget = side->target;
  }
}

void QelCCVCleanerV2Cx6BracketedSearch::Trial(int k) {
  cleaner._IterationIndex = k;
  int& f1 = search.flags[0];
  int& f2 = search.flags[1];
  // A flag is 0 when the law starts from the far end, so the law has no separate bound inside the
  // curve.
  f1 = std::abs(c1.s - search.a1) > eps ? 1 : 0;
  f2 = std::abs(c2.s - search.b2) > eps ? 1 : 0;
  const int flags[2] = {f1, f2};
  // A step that raises leaves no law behind.
  QelScopeExit release([&] {
    delete search.law1;
    delete search.law2;
    search.law1 = search.law2 = nullptr;
  });
  cleaner.ComputeLocalOpti(search.i, search.a1, c1.s, search.b1, search.e1, search.targets.t1,
                           search.length1, search.a2, c2.s, search.b2, search.e2, search.targets.t2,
                           search.length2, flags, 0, search.law1, search.law2);
  // From here the laws belong to the local search and must outlive this call.
  release.Dismiss();
  for (SearchSide* side : {&c1, &c2}) {
    // Slot k has to be read after the computation, which is told its slot through _IterationIndex.
    side->error = side->errors[k];
    side->previous = side->errors[k - 1];
    // Taken from the bound after clamping and snapping, so each size belongs to the error it is
    // fitted against.
    side->sizes[side->index] = side->Size(side->s);
  }
}

void QelCCVCleanerV2Cx6BracketedSearch::UpdateBracketsAndBest(int k) {
  const double e1 = c1.error, e2 = c2.error, tau1 = c1.target, tau2 = c2.target;
  // The bracket moves as a pair, and only when both curves are on the same side of their targets.
  // A mixed trial, one over and one under, leaves both pairs as they are.
  if (e1 > tau1 && e2 > tau2 && (e1 < c1.overError || e2 < c2.overError)) {
    c1.overBound = c1.s;
    c2.overBound = c2.s;
  }
  if (e1 < tau1 && e2 < tau2 && (e1 > c1.underError || e2 > c2.underError)) {
    c1.underBound = c1.s;
    c2.underBound = c2.s;
  }
  const bool over = e1 >= tau1 || e2 >= tau2;
  const auto keep = [&](int sign) {
    best1 = c1.s;
    best2 = c2.s;
    bestErr1 = e1;
    bestErr2 = e2;
    bestSign = sign;
  };
  if (k == 1) {
    keep(over ? 1 : -1);
  } else if (over) {
    // The excess is summed over both curves, and the stored errors are measured against the
    // current targets. With targets of 1, errors 1.5 and 0.8 give 0.5, and a later 1.2 and 1.1
    // give 0.3 and win.
    const double excess = std::max(0.0, e1 - tau1) + std::max(0.0, e2 - tau2);
    const double bestExcess = std::max(0.0, bestErr1 - tau1) + std::max(0.0, bestErr2 - tau2);
    if (bestSign == 1 && excess < bestExcess) keep(1);
  } else if (bestSign == 1 || (bestErr1 < e1 && bestErr2 < e2)) {
    // A pair under both targets replaces a pair that is over, and is never replaced by one. Among
    // pairs under target a newer one wins only if both its errors are larger, that is, if it uses
    // more of the allowance on each curve.
    keep(-1);
  }
}

void QelCCVCleanerV2Cx6BracketedSearch::TraceTrial(int k) const {
  if (QelCCVCleanerV2Cx6::TraceLevel() <= 0) return;
  const double s1 = c1.s, s2 = c2.s;
  out << std::endl << "AtIter : " << k << std::endl;
  out << "ErreurCible1 : " << c1.target / scale << " s001 : " << s1 / scale
      << " Loi1 : " << search.flags[0] << " Err1 : " << c1.error / scale
      << " Size1 : " << (search.b1 - s1) / scale << std::endl;
  out << "ErreurCible2 : " << c2.target / scale << " s002 : " << s2 / scale
      << " Loi2 : " << search.flags[1] << " Err2 : " << c2.error / scale
      << " Size2 : " << (s2 - search.a2) / scale << std::endl;
  out << "Current Best : " << best1 / scale << " / " << best2 / scale << std::endl;
  out << "Bracket U/O : [ " << c1.underBound / scale << " / " << c2.underBound / scale << " ] ; [ "
      << c1.overBound / scale << " / " << c2.overBound / scale << " ] " << std::endl;
}

bool QelCCVCleanerV2Cx6BracketedSearch::Stops(int k) {
  // One closed bracket is enough, since the bounds of a bracket are recorded in pairs. The other
  // tests need both curves to agree, and the last trial stops the search in any case.
  const bool both = c1.BracketClosed(eps) || c2.BracketClosed(eps) ||
                    (c1.NearTarget() && c2.NearTarget()) ||
                    (k != 1 && !adjusted && c1.Stagnates(lengthEps) && c2.Stagnates(lengthEps)) ||
                    (c1.OverAtShortest(eps) && c2.OverAtShortest(eps)) || k >= last;
  const bool done = both || (c1.Done(eps, k, adjusted) && c2.Done(eps, k, adjusted));
  // Cleared after the tests have read it and before Propose may set it again, so it shields
  // exactly one trial.
  adjusted = false;
  if (!done) return false;
  if (QelCCVCleanerV2Cx6::TraceLevel() > 0) {
    out << "--------- Sortie de la boucle LocalOpti ---------" << std::endl;
    out << "NbIteration : " << k << std::endl;
    out << "Accroche 1 : " << c1.s / scale << " Accroche 2 : " << c2.s / scale << std::endl;
    out << "Erreur 1 : " << c1.error / scale << " Erreur 2 : " << c2.error / scale << std::endl;
    out << " Loi 1 3pts ?? : " << search.flags[0] << " Loi 2 3pts ?? : " << search.flags[1]
        << std::endl;
  }
  // Also true when another test was met on the last trial; the report checks the errors again
  // before it says anything.
  atIterationBound = k >= last;
  return true;
}

// Damping of targets that keep changing: the over bracket moves towards the middle.
void QelCCVCleanerV2Cx6BracketedSearch::Damp() {
  if (c1.targetChanges > 3) {
    // Moves 30% of the way to the middle: an over bound of 0 with the middle at 0.5 becomes 0.15.
    // Past the middle it stays put. The bound searched is then pulled along so that it does not
    // lie behind the bracket.
    c1.overBound += 0.3 * std::max(0.0, c1.middle - c1.overBound);
    c1.s = std::max(c1.s, c1.overBound);
  }
  if (c2.targetChanges > 3) {
    c2.overBound -= 0.3 * std::max(0.0, c2.overBound - c2.middle);
    c2.s = std::min(c2.s, c2.overBound);
  }
}

// A shorter interval: a third at first, then the predicted size or halfway to the bracket.
void QelCCVCleanerV2Cx6BracketedSearch::Shrink(SearchSide& side, int k, bool otherAtFarEnd) {
  const double high = std::max(side.overBound, side.underBound);
  const double low = std::min(side.overBound, side.underBound);
  double& s = side.s;
  // Halfway between the last proposal and the bracket end on the connection side, but never
  // shorter than the safety interval allows.
  const double halfway =
      side.ClampNear(side.NearSafe(), (side.NearBracket() + side.bounds[side.index]) / 2);
  // Turns the predicted size into a bound. It is held at or beyond the present s, so a prediction
  // that would lengthen the interval ends up equal to s and is rejected below.
  const auto predictedCandidate = [&] {
    if (side.sign > 0)
      return std::min(side.safeHigh, std::max({side.far, s, side.connection - predicted}));
    return std::min({s, side.far, std::max(side.safeLow, side.connection + predicted)});
  };
  // After trials 1 and 2 there is too little history to extrapolate. With a1 = 0 and safeHigh =
  // 0.9, the bounds tried are 0, 0.3 and 0.6.
  if (k < 3 && !bothUnder) {
    const double moved =
        side.sign > 0 ? side.bounds[side.index] + side.third : side.bounds[side.index] - side.third;
    s = side.ClampNear(side.NearSafe(), moved);
  } else if (side.targetChanges < 3 &&
             cleaner.ExtrapolateByLinearFit(side.sizes.data(), side.errors, side.index, k,
                                            0.9999 * side.target, predicted) &&
             [&] {
               const double candidate = predictedCandidate();
               if (!(side.Nearer(candidate, s) && candidate >= low && candidate <= high)) {
                 return false;
               }
               // Until a pair under both targets has been seen, the prediction is mixed with one
               // fifth of the halfway bound: candidate 0.5 and halfway 0.7 give 0.54.
               s = bothUnder ? candidate : (4 * candidate + halfway) / 5;
               return true;
             }()) {
  } else {
    s = halfway;
  }
  // Once a search, the interval on the longer curve is made as long as the other curve.
  const SearchSide& other = side.sign > 0 ? c2 : c1;
  // Applies while the other curve is still whole. With lengths 4 and 10 and parameters equal to
  // lengths, curve 2 goes from 10 to about 6.67; the next move to about 3.33 would pass its cross
  // at 4, so it stops at 4 and both intervals have length 4.
  if (!side.equalised && other.length < side.length && side.Nearer(s, side.cross) &&
      otherAtFarEnd) {
    s = side.cross;
    side.equalised = true;
    adjusted = true;
  }
  ++side.index;
}

// A longer interval: the predicted size or halfway to the bracket.
void QelCCVCleanerV2Cx6BracketedSearch::Grow(SearchSide& side, int k) {
  const double high = std::max(side.overBound, side.underBound);
  const double low = std::min(side.overBound, side.underBound);
  double& s = side.s;
  double candidate = 0;
  // Mirror of the one in Shrink: the candidate is held on the far side of s, so a prediction that
  // would shorten the interval gives s itself and fails the strict test.
  const auto predictedCandidate = [&] {
    if (side.sign > 0)
      return std::min({s, side.safeHigh, std::max(side.far, side.connection - predicted)});
    return std::min(side.far, std::max(s, side.connection + predicted));
  };
  if (side.targetChanges < 3 &&
      cleaner.ExtrapolateByLinearFit(side.sizes.data(), side.errors, side.index, k,
                                     0.9999 * side.target, predicted) &&
      side.Nearer(s, candidate = predictedCandidate()) && candidate > low && candidate < high) {
    s = candidate;
  } else {
    // Halfway to the far end of the bracket, not past the end of the curve.
    s = side.ClampFar(side.far, (side.FarBracket() + side.bounds[side.index]) / 2);
  }
  ++side.index;
}

void QelCCVCleanerV2Cx6BracketedSearch::Propose(int k) {
  Damp();
  // Shared by both sides; it is read only after an extrapolation has succeeded for the side in
  // hand.
  predicted = 0;
  if (c1.error > c1.target || c2.error > c2.target) {
    // Both intervals shrink, unless one is longer than the other curve.
    bool shrink1 = true, shrink2 = true;
    // The shorter curve stays whole while the interval on the longer one exceeds it by more than a
    // step. The two conditions exclude each other, so at least one curve shrinks.
    if (c1.length <= c2.length && c2.s - c2.cross > c2.step) shrink1 = false;
    if (c1.length > c2.length && c1.s - c1.cross < -c1.step) shrink2 = false;
    if (shrink1) Shrink(c1, k, std::abs(c2.s - search.b2) <= eps);
    if (shrink2) Shrink(c2, k, std::abs(c1.s - search.a1) <= eps);
  } else {
    // Both under: both intervals grow.
    bothUnder = true;
    if (c1.s > search.a1) Grow(c1, k);
    if (c2.s < search.b2) Grow(c2, k);
  }
  Equalise();
  for (SearchSide* side : {&c1, &c2}) {
    // The bound is recorded last, after damping and equalising have had their say, because the
    // next proposal and the step test start from it.
    side->index = std::min(side->index, cleaner._IterationCount);
    side->bounds[side->index] = side->s;
  }
}

// Intervals that both fit within the other curve are made equally long.
void QelCCVCleanerV2Cx6BracketedSearch::Equalise() {
  if (!cleaner._Lengths1 || !cleaner._Lengths2) return;
  double& s1 = c1.s;
  double& s2 = c2.s;
  // If either bound has reached its shortest interval, both go there together.
  if (s1 >= c1.safeHigh || s2 <= c2.safeLow) {
    s1 = c1.safeHigh;
    s2 = c2.safeLow;
    return;
  }
  const double l1 = search.length1, l2 = search.length2;
  const double lambda1 = l1 - cleaner._Lengths1->GetLengthFromCurveParam(s1);
  const double lambda2 = cleaner._Lengths2->GetLengthFromCurveParam(s2);
  // The longer interval is cut to the shorter: lengths 6 and 5 on curves of 10 and 8 both become
  // 5. Whole curves of 10 and 4 are left alone, as 10 does not fit on the curve of 4.
  if (std::abs(lambda1 - lambda2) > eps && lambda1 <= l2 && lambda2 <= l1) {
    if (lambda2 < lambda1) s1 = At1(l1 - lambda2);
    if (lambda1 < lambda2) s2 = At2(lambda1);
  }
}

// The best pair found, when the last one is not it; then the report of a search that stopped at
// its count over its targets.
void QelCCVCleanerV2Cx6BracketedSearch::Finish(int k) {
  double& s1 = c1.s;
  double& s2 = c2.s;
  if (std::abs(best1 - s1) > eps || std::abs(best2 - s2) > eps) {
    if (QelCCVCleanerV2Cx6::TraceLevel() > 0) {
      out << "--------- Changement  ---------" << std::endl;
      out << " Accroche 1 : " << s1 / scale << " Accroche 2 : " << s2 / scale << std::endl;
      out << "--------- Par  ---------" << std::endl;
      out << " Accroche 1 : " << best1 / scale << " Accroche 2 : " << best2 / scale << std::endl;
    }
    s1 = best1;
    s2 = best2;
    // The laws belong to the last pair tried, so they are computed again for the best pair, in the
    // slot of the last trial.
    Trial(std::clamp(k - 1, 1, last));
  }
  const int final = std::clamp(cleaner._IterationIndex, 0, last);
  if (atIterationBound) {
    // Worked out afresh, because the targets stored in the sides belong to the last trial and the
    // bounds may just have changed.
    const double target1 = s1 >= c1.middle ? budget : c1.share;
    const double target2 = s2 > c2.middle ? c2.share : budget;
    cleaner.ReportTargetsMissed(search.i, target1, target2, final);
  }
  if (QelCCVCleanerV2Cx6::TraceLevel() > 0) {
    out << "--------- Au final  ---------" << std::endl;
    out << " Accroche 1 : " << s1 / scale << " Accroche 2 : " << s2 / scale << std::endl;
    out << "Loi 1 3pts ?? : " << search.flags[0] << " Loi 2 3pts ?? : " << search.flags[1]
        << std::endl;
    out << "Erreur 1 : " << cleaner._Errors1[final] / scale
        << " Erreur 2 : " << cleaner._Errors2[final] / scale << std::endl;
    out << "Size 1 : " << (search.b1 - s1) / scale << " Size 2 : " << (s2 - search.a2) / scale
        << std::endl;
  }
}

int QelCCVCleanerV2Cx6::SearchBoundsInBrackets(QelCCVCleanerV2Cx6LocalSearch& search) {
  // The search object is temporary; its outcome stays in the local search that it refers to.
  return QelCCVCleanerV2Cx6BracketedSearch(*this, search).Run();
}

void QelCCVCleanerV2Cx6::ReportTargetsMissed(int connection, double target1, double target2,
                                             int iteration) const {
  const double e1 = _Errors1[iteration], e2 = _Errors2[iteration];
  // A search that used up its count but met both targets is not reported.
  if (e1 <= target1 && e2 <= target2) return;
  const double scale = _Tolerance->GetScale();
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "Local Opti (New) : " << connection << " stopped at its " << _IterationCount - 1
      << " iterations over its targets : " << e1 / scale << " / " << target1 / scale << " , "
      << e2 / scale << " / " << target2 / scale << std::endl;
  // The connection could not be cleaned within the deformation it was allowed.
  const bool first = e1 - target1 >= e2 - target2;
  // Names the curve with the larger excess, curve 1 on a tie: excesses of 0.2 and 0.5 report the
  // target and error of curve 2.
  out << "WARNING : INSUFFICIENT ALLOWED DEFORMATION " << (first ? target1 : target2)
      << " Needed : " << (first ? e1 : e2) << std::endl;
  qelvyrerror();
}

bool QelCCVCleanerV2Cx6::IsFreeFirstCurve(int i) const {
  return i == 0 && !_FirstHasReducedInterval;
}

}  // namespace galvorn
