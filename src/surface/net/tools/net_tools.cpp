/*
 * Geometric helpers for building a net: normal curvature of a surface, the lowest continuity
 * inside chains, a check that the curves of a family stay apart, and the writing of support data
 * at a node. The family check samples the chains, turns the samples to a common direction, finds
 * the closest pair of samples for two curves, refines around it, and looks at whether the gap
 * between the curves changes side there. The other functions work independently of it and of one
 * another.
 */
#include "surface/net/tools/net_tools.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/differential_geometry.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/surface/net/net_support.h"

namespace galvorn {

namespace {

/// Samples an elementary curve takes in the family check.
constexpr int kSamples = 15;

/// The samples of a chain along it, 15 a curve.
std::vector<QelMathPoint> SampleChain(const QelFrFCompositeCurve& chain) {
  std::vector<QelMathPoint> points;
  for (int j = 0; j < chain.GetNumberOfCurves(); ++j) {
    const QelCrvLimits limits = chain.GetCurveLimits(j);
    const double a = limits.GetLow().GetParam();
    const double b = limits.GetHigh().GetParam();
    const QelCurve& curve = *chain.GetCurve(j);
    std::vector<QelMathPoint> onCurve;
    for (int k = 0; k < kSamples; ++k) {
      // Dividing by 14 puts the 15 samples on both limits of the curve, so the joint between two
      // curves of a chain is sampled twice.
      onCurve.push_back(curve.EvalPoint(QelCrvParam(a + (k / 14.0) * (b - a))));
    }
    // A reversed curve is sampled against the direction of the chain; turning its points round
    // keeps the whole list in chain order.
    if (chain.GetOrientation(j) == -1) std::reverse(onCurve.begin(), onCurve.end());
    points.insert(points.end(), onCurve.begin(), onCurve.end());
  }
  return points;
}

/// The closest pair, the first found on ties.
void ClosestPair(const std::vector<QelMathPoint>& a, const std::vector<QelMathPoint>& b, int& ia,
                 int& ib) {
  double best = std::numeric_limits<double>::infinity();
  ia = 0;
  ib = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) {
      const double d = a[i].SquareDistanceTo(b[j]);
      if (d < best) {
        best = d;
        ia = static_cast<int>(i);
        ib = static_cast<int>(j);
      }
    }
  }
}

/// 30 points on the polygon about sample i: 15 from its previous sample to the centre, 15 from
/// the centre to its next.
std::vector<QelMathPoint> Refined(const std::vector<QelMathPoint>& samples, int i) {
  const int last = static_cast<int>(samples.size()) - 1;
  const QelMathPoint& prev = samples[std::max(i - 1, 0)];
  const QelMathPoint& next = samples[std::min(i + 1, last)];
  // At an end sample one neighbour is missing and prev or next is the sample itself. Taking the
  // middle of the one remaining edge as centre spreads the 30 points over it, instead of stacking
  // 15 of them on the end.
  const QelMathPoint centre = i == 0 || i == last ? prev + 0.5 * (next - prev) : samples[i];
  std::vector<QelMathPoint> points;
  for (int k = 0; k < kSamples; ++k) points.push_back(prev + (k / 14.0) * (centre - prev));
  for (int k = 0; k < kSamples; ++k) points.push_back(centre + (k / 14.0) * (next - centre));
  return points;
}

// The refined polygon holds its centre twice, at 14 and 15. The neighbours of a refined point step
// over that copy: two curves that cross at the centres of both would otherwise compare zero
// vectors and read as apart.
int RefinedNext(int i) {
  // Index 14 steps to 16, past the copy at 15, and 29 stays at 29. RefinedPrevious mirrors this:
  // 15 steps back to 13, and 0 stays at 0.
  return i == kSamples - 1 ? kSamples + 1 : std::min(i + 1, 2 * kSamples - 1);
}
int RefinedPrevious(int i) { return i == kSamples ? kSamples - 2 : std::max(i - 1, 0); }

}  // namespace

void ComputeNormalCurvature(double threshold, const QelSurface* surface, const QelSurParam& param,
                            const double direction[3], double& curvature, int& degenerate) {
  // When degenerate is set to 1 this value means nothing, so a caller must test the flag first, as
  // SupportContact does.
  curvature = 1.0;
  degenerate = 0;
  QelMathVector su;
  QelMathVector sv;
  QelMathVector suu;
  QelMathVector suv;
  QelMathVector svv;
  surface->EvalFirstDeriv(param, su, sv);
  surface->EvalSecondDeriv(param, suu, suv, svv);
  const QelMathVector normal = su.Cross(sv);
  const double normalNorm = normal.Norm();
  if (normalNorm < threshold) {
    degenerate = 1;
    return;
  }
  const QelMathVector d(direction);
  // For d = a su + b sv, d x sv is a times the normal and su x d is b times the normal, so the
  // ratios of lengths give |a| and |b| and the dot products their signs. With su = (1, 0, 0), sv =
  // (0, 2, 0) and d = (1, 2, 0), both products are (0, 0, 2), and a = b = 1.
  const QelMathVector dv = d.Cross(sv);
  const QelMathVector ud = su.Cross(d);
  double a = dv.Norm() / normalNorm;
  double b = ud.Norm() / normalNorm;
  if (dv.Dot(normal) < 0) a = -a;
  if (ud.Dot(normal) < 0) b = -b;
  const double ab = std::hypot(a, b);
  if (ab < threshold) {
    degenerate = 1;
    return;
  }
  // The final quotient does not depend on the length of (a, b); normalizing keeps the threshold on
  // the first form from depending on the length of the direction.
  a /= ab;
  b /= ab;
  double e = 0.0;
  double f = 0.0;
  double g = 0.0;
  FirstFundamentalForm(su, sv, e, f, g);
  double l = 0.0;
  double m = 0.0;
  double n2 = 0.0;
  if (SecondFundamentalForm(su, sv, suu, suv, svv, l, m, n2) != 0) {
    degenerate = 1;
    return;
  }
  const double first = e * a * a + 2 * f * a * b + g * b * b;
  if (std::fabs(first) < threshold) {
    degenerate = 1;
    return;
  }
  // The normal curvature is the second fundamental form over the first, signed with respect to su
  // x sv.
  curvature = (l * a * a + 2 * m * a * b + n2 * b * b) / first;
}

void GetMinimalContinuity(QelGeoFactory* factory, int n, QelFrFCompositeCurve** ccvs,
                          int& continuity) {
  // Chains of a single curve have no joint and cannot lower this, so a family made of them alone
  // answers 2.
  continuity = 2;
  const double r = factory->GetResolution(0);
  for (int c = 0; c < n; ++c) {
    const int k = ccvs[c]->GetNumberOfCurves();
    if (k < 2) continue;
    std::vector<int> codes(k, 0);
    ccvs[c]->GetConnectionContinuity(r, QelPI / 180.0 * 0.01, codes.data());
    // A chain of k curves has k - 1 joints inside it, so the last code is not read. Negative codes
    // count as 0.
    for (int j = 0; j + 1 < k; ++j) continuity = std::min(continuity, std::max(codes[j], 0));
  }
}

int CheckIntersectionsInFamily(QelGeoFactory* factory, int n, QelFrFCompositeCurve** ccvs,
                               int reference) {
  const double r = factory->GetResolution(0);
  const QelFrFCompositeCurve& ref = *ccvs[reference];
  QelFrFCCvParam start;
  QelFrFCCvParam end;
  ref.GetLimits(start, end);
  const double closing = ref.EvalPoint(start).DistanceTo(ref.EvalPoint(end));
  // The reference counts as closed when its ends are nearer than a ten-thousandth of its length,
  // or than the resolution if that is larger: a length of 500 gives 0.05. The family is then not
  // sampled at all.
  if (closing < std::max(1e-4 * std::fabs(ref.GetLength(start, end)), r)) {
    return kNetReferenceClosed;
  }
  std::vector<std::vector<QelMathPoint>> samples(n);
  for (int c = 0; c < n; ++c) {
    samples[c] = SampleChain(*ccvs[c]);
    if (c == 0) continue;
    ccvs[0]->GetLimits(start, end);
    const QelMathPoint s0 = ccvs[0]->EvalPoint(start);
    const QelMathPoint e0 = ccvs[0]->EvalPoint(end);
    ccvs[c]->GetLimits(start, end);
    const QelMathPoint s = ccvs[c]->EvalPoint(start);
    const QelMathPoint e = ccvs[c]->EvalPoint(end);
    // The direction of the first curve is the model. Pairing like ends is compared with pairing
    // opposite ends: if like ends are 10 apart and opposite ends 1 apart, 100 > 1 and the samples
    // are reversed. The end test below relies on this, since it compares front with front and back
    // with back.
    if (e0.DistanceTo(e) * s0.DistanceTo(s) > s0.DistanceTo(e) * e0.DistanceTo(s)) {
      std::reverse(samples[c].begin(), samples[c].end());
    }
  }
  int result = kNetFamilyApart;
  bool touching = false;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const std::vector<QelMathPoint>& a = samples[i];
      const std::vector<QelMathPoint>& b = samples[j];
      if (a.empty() || b.empty()) continue;
      if (a.front().DistanceTo(b.front()) < r || a.back().DistanceTo(b.back()) < r) {
        touching = true;
      }
      int ia = 0;
      int ib = 0;
      ClosestPair(a, b, ia, ib);
      const std::vector<QelMathPoint> fineA = Refined(a, ia);
      const std::vector<QelMathPoint> fineB = Refined(b, ib);
      int u = 0;
      int v = 0;
      ClosestPair(fineA, fineB, u, v);
      // Index 29 has no next point, so when either curve is closest there, both are read at their
      // last point and the one before it.
      if (u == 29 || v == 29) u = v = 29;
      const QelMathVector after = fineB[RefinedNext(v)] - fineA[RefinedNext(u)];
      const QelMathVector before = fineB[RefinedPrevious(v)] - fineA[RefinedPrevious(u)];
      // The gap vector from one curve to the other turns round when they cross: (0, 1, 0) before
      // and (0, -1, 0) after give a product of -1. A product of zero leaves the pair as apart.
      if (after.Dot(before) < 0 && result == kNetFamilyApart) result = kNetFamilyCrossing;
    }
  }
  // Touching ends take precedence over a crossing, which is why the loops go on after a crossing
  // has been found.
  return touching ? kNetFamilyTouchingEnds : result;
}

// Follows the cycle that starts at i until it reaches the entry that leads back to i. For {2, 0,
// 1} and i = 0 it visits 0, 2 and 1, and returns 1 because permutation[1] is 0. An index out of
// range, or entries that do not lead back, give -1.
int InvertPermutation(const int* permutation, int count, int i) {
  if (i < 0 || i >= count) {
    QelVyrnull();
    return -1;
  }
  // A cycle of a permutation of count entries closes within count steps.
  int j = i;
  for (int step = 0; step < count; ++step) {
    if (permutation[j] == i) return j;
    j = permutation[j];
    if (j < 0 || j >= count) break;
  }
  QelVyrnull();
  return -1;
}

// The tolerance is compared with a squared distance, so a caller that wants 0.01 passes 0.0001. A
// distance equal to the tolerance is not near.
bool IsNearPoint(const QelMathPoint& a, const QelMathPoint& b, double squaredTolerance) {
  return a.SquareDistanceTo(b) < squaredTolerance;
}

void WriteSupportAtNode(const QelGeoFactory& factory, QelFrFNetSupport& support, int cross,
                        int curve, const QelFrFCompositeCurve& chain,
                        const QelFrFCCvParam& position) {
  const int order = support.GetOrders(curve);
  // The order of the curve decides how much is stored: nothing up to 0, the unit normal from 1,
  // and for 2 the surface derivatives as well.
  if (order <= 0) return;
  const auto* pCurve = dynamic_cast<const QelPCurve*>(chain.GetCurve(position.GetCurveIndex()));
  if (!pCurve) throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "PCurve expected");
  QelSurParam param;
  chain.EvalSurParam(position, param);
  const QelSurface* surface = pCurve->GetSupport();
  QelMathVector du;
  QelMathVector dv;
  surface->EvalFirstDeriv(param, du, dv);
  const QelMathVector normal = du.Cross(dv);
  // The normal is about to be divided by its length, so a point where du and dv are parallel or
  // null is refused before anything is stored.
  if (normal.SquareNorm() < factory.GetTolerance()->GetZeroRatio()) {
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "null normal on Support");
  }
  support.SetMainNormal(cross, curve, normal / normal.Norm());
  if (order != 2) return;
  QelMathVector duu;
  QelMathVector duv;
  QelMathVector dvv;
  surface->EvalSecondDeriv(param, duu, duv, dvv);
  // The order S_u, S_v, S_uu, S_uv, S_vv is the one the derivative blocks of
  // SecondDerivativeOnSurface use, and the index k stored below depends on it.
  const QelMathVector derivatives[] = {du, dv, duu, duv, dvv};
  for (int k = 0; k < QelFrFNetSupport::kDerivativesOnSupport; ++k) {
    support.SetMainDerivOnSupport(cross, curve, k, derivatives[k]);
  }
}

}  // namespace galvorn
