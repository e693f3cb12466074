// The families of the factory fuzzer's operators on a net of two crossing families of chains: the
// sweep ordering, the orientation of chains against a transversal, the ordering of positions
// along chains, the trim of a net, the adaptation of curves to their crossings, the moving frame
// of a net and the smoothing of several point sets on one knot vector. Each is run as a caller
// runs it, and what it answers is judged against the net, whose guides and profiles cross exactly.

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

#include "factory_input.h"
#include "factory_model.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/net/multi_smoothing.h"
#include "galvorn/surface/net/net_adaptation.h"
#include "galvorn/surface/net/net_frame.h"
#include "galvorn/surface/net/net_trim.h"
#include "galvorn/surface/net/orientation_comparison.h"
#include "galvorn/surface/net/parameter_ordering.h"
#include "galvorn/sweep/input/sweep_ordering.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn::factory_fuzz {
namespace {

/// The net's counts of guides and of profiles, by the variant: 2, 3, 5 or 8 each, so that the
/// operators' arrays grow past their first capacities.
constexpr int kCounts[] = {2, 3, 5, 8};
int GuideCount(const Input& input) { return kCounts[input.variant & 3]; }
int ProfileCount(const Input& input) { return kCounts[(input.variant >> 2) & 3]; }

/// Where the net lies at unit scale: guides along x at heights y in [0, 30], profiles along y at
/// abscissae x in [0, 40], each drawn over its extent; the curves run on parameter ranges of their
/// family's, and the odd guides and even profiles backwards when the family says.
struct NetLayout {
  std::vector<double> guideY, profileX;
  double guideFrom = 0, guideTo = 40, profileFrom = 0, profileTo = 30;
  double guideLow = 0, guideHigh = 1, profileLow = 0, profileHigh = 1;
  bool reversed = false;
  bool GuideReversed(int i) const { return reversed && i % 2 == 1; }
  bool ProfileReversed(int j) const { return reversed && j % 2 == 0; }
  /// The parameter of the abscissa x on guide i, and of the height y on profile j: the curves'
  /// coordinates along them follow their parameters linearly.
  double OnGuide(int i, double x) const {
    const double t = guideLow + (guideHigh - guideLow) * (x - guideFrom) / (guideTo - guideFrom);
    return GuideReversed(i) ? guideLow + guideHigh - t : t;
  }
  double OnProfile(int j, double y) const {
    const double t =
        profileLow + (profileHigh - profileLow) * (y - profileFrom) / (profileTo - profileFrom);
    return ProfileReversed(j) ? profileLow + profileHigh - t : t;
  }
};

/// The height of the surface z = g(x) + h(y) that the net lies on, cubic in each coordinate.
double NetHeight(double x, double y) {
  const double s = x / 40, t = y / 30;
  return 6 * s * s * (1 - s) + 4 * t * t * (1 - t);
}

/// Its slope along d at (x, y).
double NetSlope(double x, double y, const QelMathVector& d) {
  const double s = x / 40, t = y / 30;
  return (6 * (2 * s - 3 * s * s) / 40) * d.GetX() + (4 * (2 * t - 3 * t * t) / 30) * d.GetY();
}

/// Inserts the knot u into a clamped cubic (Boehm): the curve stays the same, with one more pole.
void InsertKnot(Spline& spline, double u) {
  std::vector<double> full(3, spline.knotsU.front());
  full.insert(full.end(), spline.knotsU.begin(), spline.knotsU.end());
  full.insert(full.end(), 3, spline.knotsU.back());
  std::size_t k = 3;
  while (k + 1 < full.size() && full[k + 1] <= u) ++k;
  std::vector<QelMathPoint> poles;
  for (std::size_t i = 0; i < spline.poles.size() + 1; ++i) {
    if (i + 3 <= k) {
      poles.push_back(spline.poles[i]);
    } else if (i > k) {
      poles.push_back(spline.poles[i - 1]);
    } else {
      const double alpha = (u - full[i]) / (full[i + 3] - full[i]);
      poles.push_back(QelMathPoint(QelMathVector(spline.poles[i - 1]) * (1 - alpha) +
                                   QelMathVector(spline.poles[i]) * alpha));
    }
  }
  spline.poles = poles;
  spline.knotsU.insert(std::upper_bound(spline.knotsU.begin(), spline.knotsU.end(), u), u);
}

/// The cubic from a to b (unit scale) on the net's surface, exact since the height is cubic
/// along a line of the plane, on the parameter range [low, high] with `inserted` uneven knots.
Spline NetLine(Shape& shape, const Placement& place, const QelMathPoint& a, const QelMathPoint& b,
               double low, double high, int inserted) {
  const QelMathVector d = b - a;
  const double z0 = NetHeight(a.GetX(), a.GetY()), z1 = NetHeight(b.GetX(), b.GetY());
  const double heights[] = {z0, z0 + NetSlope(a.GetX(), a.GetY(), d) / 3,
                            z1 - NetSlope(b.GetX(), b.GetY(), d) / 3, z1};
  Spline spline;
  spline.knotsU = {low, high};
  for (int i = 0; i < 4; ++i) {
    const QelMathPoint p(QelMathVector(a) + d * (i / 3.0));
    spline.poles.push_back(QelMathPoint(p.GetX(), p.GetY(), heights[i]));
  }
  for (int k = 0; k < inserted; ++k) {
    const double u = low + (high - low) * shape.Real(0.05, 0.95);
    if (std::find(spline.knotsU.begin(), spline.knotsU.end(), u) == spline.knotsU.end())
      InsertKnot(spline, u);
  }
  for (QelMathPoint& pole : spline.poles) pole = place(pole);
  return spline;
}

/// Uneven values from `from` to `to`, the ends included.
std::vector<double> Uneven(Shape& shape, int count, double from, double to) {
  std::vector<double> values;
  for (int k = 0; k < count; ++k) {
    const bool inner = k > 0 && k < count - 1;
    values.push_back(from +
                     (to - from) * (k + (inner ? shape.Real(-0.3, 0.3) : 0.0)) / (count - 1));
  }
  return values;
}

/// The layout of the family: the trim's guides overshoot the outer profiles, and its profiles
/// (by the reversed bit) overshoot the outer guides or fall short of them; the others' curves end
/// on the outer curves of the other family.
NetLayout LayoutOf(Operator op, const Input& input, Shape& shape) {
  NetLayout layout;
  layout.guideY = Uneven(shape, GuideCount(input), 0, 30);
  layout.profileX = Uneven(shape, ProfileCount(input), 0, 40);
  layout.reversed = input.reversed;
  layout.guideLow = shape.Real(-2, 3);
  layout.guideHigh = layout.guideLow + shape.Real(0.5, 6);
  layout.profileLow = shape.Real(-2, 3);
  layout.profileHigh = layout.profileLow + shape.Real(0.5, 6);
  if (op == Operator::kNetTrim) {
    layout.guideFrom = -shape.Real(2, 6);
    layout.guideTo = 40 + shape.Real(2, 6);
    const bool short_ = input.reversed;
    layout.profileFrom = short_ ? shape.Real(0.5, 2) : -shape.Real(2, 6);
    layout.profileTo = short_ ? 30 - shape.Real(0.5, 2) : 30 + shape.Real(2, 6);
  }
  return layout;
}

/// The layout again from the input alone: the shape byte's draws are replayed by the family.
struct NetInput {
  NetLayout layout;
  int guides = 0, profiles = 0;
};

NetInput MakeNet(Operator op, Shape& shape, Input& input) {
  NetInput net;
  net.layout = LayoutOf(op, input, shape);
  net.guides = GuideCount(input);
  net.profiles = ProfileCount(input);
  const NetLayout& l = net.layout;
  // The adaptation moves a guide through as many targets as it has poles at most.
  const int least = op == Operator::kNetAdaptation ? net.profiles - 4 : 0;
  for (int i = 0; i < net.guides; ++i) {
    input.splines.push_back(NetLine(shape, input.place, QelMathPoint(l.guideFrom, l.guideY[i], 0),
                                    QelMathPoint(l.guideTo, l.guideY[i], 0), l.guideLow,
                                    l.guideHigh, least + static_cast<int>(shape.Real(0, 13))));
    if (l.GuideReversed(i)) Reverse(input.splines.back());
  }
  for (int j = 0; j < net.profiles; ++j) {
    input.splines.push_back(NetLine(shape, input.place,
                                    QelMathPoint(l.profileX[j], l.profileFrom, 0),
                                    QelMathPoint(l.profileX[j], l.profileTo, 0), l.profileLow,
                                    l.profileHigh, static_cast<int>(shape.Real(0, 13))));
    if (l.ProfileReversed(j)) Reverse(input.splines.back());
  }
  return net;
}

/// The crossing of guide i and profile j, placed.
QelMathPoint Crossing(const Input& input, const NetLayout& layout, int i, int j) {
  const double x = layout.profileX[j], y = layout.guideY[i];
  return input.place(QelMathPoint(x, y, NetHeight(x, y)));
}

/// The chains of the present guides and profiles, with the input index of each.
struct NetChains {
  std::vector<QelFrFCompositeCurve*> guides, profiles;
  std::vector<int> guideIndex, profileIndex;
};

NetChains ChainsOfNet(Model& model, const Input& input, int guideCount) {
  NetChains chains;
  for (std::size_t k = 0; k < input.splines.size(); ++k) {
    QelFrFCompositeCurve* chain = ChainOf(model, input, k);
    if (chain == nullptr) continue;
    const bool guide = static_cast<int>(k) < guideCount;
    (guide ? chains.guides : chains.profiles).push_back(chain);
    (guide ? chains.guideIndex : chains.profileIndex)
        .push_back(guide ? static_cast<int>(k) : static_cast<int>(k) - guideCount);
  }
  return chains;
}

/// Whether every curve is as the family made it, none spoiled or dropped, in a factory whose
/// resolution tells its crossings apart (a spoiled model scale may put the whole net within it).
bool Whole(const Model& model, const Input& input) {
  return input.curvesKept && model.factory->GetResolution() <= 1e-2 * input.place.scale &&
         std::all_of(input.present.begin(), input.present.end(),
                     [](bool present) { return present; });
}

/// The position at parameter t of a one-curve chain, within its limits.
QelFrFCCvParam PositionAt(const QelFrFCompositeCurve& chain, double t) {
  const QelCrvLimits limits = chain.GetCurveLimits(0);
  const double low = std::min(limits.GetLowValue(), limits.GetHighValue());
  const double high = std::max(limits.GetLowValue(), limits.GetHighValue());
  return QelFrFCCvParam(0, chain.GetCurve(0)->CreateParam(std::clamp(t, low, high)));
}

/// Whether the ranks are 0 to n - 1, each once.
bool IsPermutation(std::vector<int> ranks) {
  std::sort(ranks.begin(), ranks.end());
  for (std::size_t k = 0; k < ranks.size(); ++k)
    if (ranks[k] != static_cast<int>(k)) return false;
  return true;
}

/// Whether the ranks sort the values one way or the other.
bool SortsByValue(const std::vector<int>& ranks, const std::vector<double>& values) {
  bool rising = true, falling = true;
  for (std::size_t a = 0; a < ranks.size(); ++a) {
    for (std::size_t b = 0; b < ranks.size(); ++b) {
      if (!(values[a] < values[b])) continue;
      rising = rising && ranks[a] < ranks[b];
      falling = falling && ranks[a] > ranks[b];
    }
  }
  return rising || falling;
}

/// Whether position p lies on the chain: a curve index in range, a parameter within its limits.
bool OnChain(const QelFrFCompositeCurve& chain, const QelFrFCCvParam& p) {
  if (p.GetCurveIndex() < 0 || p.GetCurveIndex() >= chain.GetNumberOfCurves()) return false;
  const QelCrvLimits limits = chain.GetCurveLimits(p.GetCurveIndex());
  const double t = p.GetCrvParam().GetParam(), slack = 1e-9 * (1 + std::abs(t));
  return std::isfinite(t) && t >= std::min(limits.GetLowValue(), limits.GetHighValue()) - slack &&
         t <= std::max(limits.GetLowValue(), limits.GetHighValue()) + slack;
}

/// The least distance, placed, from a crossing of a profile to another guide's crossing, so to its
/// ends, which lie on the outer guides: a snap of less moves no meeting off its own crossing.
double LeastGuideSpacing(const Input& input, const NetLayout& layout) {
  double least = HUGE_VAL;
  for (std::size_t i = 1; i < layout.guideY.size(); ++i)
    least = std::min(least, std::abs(layout.guideY[i] - layout.guideY[i - 1]));
  return least * input.place.scale;
}

/// The guides and profiles ordered: ranks are orders, each meeting lies on both chains no farther
/// apart than the largest gap told (and a snap within the tolerance, odd options), and on the
/// whole net the gap is within the resolution, the profiles are ranked by abscissa and the guides'
/// orientations agree with the directions of their curves. Where no snap can reach past a
/// neighbouring crossing, the guides are ranked by height and the profiles' orientations agree
/// too; a wider one moves meetings of several guides onto one end of a profile, as asked, and
/// the order of guides that share an end there is not the net's.
void RunSweepOrderingOn(Model& model, const Input& input, const NetInput& net) {
  const NetChains chains = ChainsOfNet(model, input, net.guides);
  const int nG = static_cast<int>(chains.guides.size());
  const int nP = static_cast<int>(chains.profiles.size());
  double tolerance = input.tolerance;
  const bool snaps = input.option % 2 != 0;
  const auto remove = [](QelSweepOrdering* ordering) { Remove(ordering); };
  const std::unique_ptr<QelSweepOrdering, decltype(remove)> ordering(
      CreateSweepOrdering(model.factory.get(), nG,
                          const_cast<QelFrFCompositeCurve**>(chains.guides.data()), nP,
                          const_cast<QelFrFCompositeCurve**>(chains.profiles.data()),
                          QelSkillAdvanced, snaps ? &tolerance : nullptr, model.newest),
      remove);
  if (snaps && !std::isfinite(tolerance)) Finding("an ordering of a non-finite tolerance answered");
  ordering->SetCoincidenceOption(input.option / 2);
  ordering->Run();
  std::vector<int> guideRanks, profileRanks;
  for (int i = 0; i < nG; ++i) {
    guideRanks.push_back(ordering->GetRankOfFirst(i));
    if (std::abs(ordering->GetOrientationOfFirst(i)) > 1)
      Finding("an ordering with an orientation other than -1, 0 or 1");
  }
  for (int j = 0; j < nP; ++j) {
    profileRanks.push_back(ordering->GetRankOfSecond(j));
    if (std::abs(ordering->GetOrientationOfSecond(j)) > 1)
      Finding("an ordering with an orientation other than -1, 0 or 1");
  }
  if (!IsPermutation(guideRanks) || !IsPermutation(profileRanks))
    Finding("an ordering whose ranks are not an order");
  int gapGuide = -1, gapProfile = -1;
  const double gap = ordering->GetLargestGap(&gapGuide, &gapProfile);
  if (!(gap >= 0) || !std::isfinite(gap)) Finding("an ordering of a gap not finite and positive");
  if (gapGuide < 0 || gapGuide >= nG || gapProfile < 0 || gapProfile >= nP)
    Finding("an ordering whose largest gap names no pair");
  std::vector<QelFrFCCvParam> onGuides(nG * nP), onProfiles(nG * nP);
  ordering->GetParamsOnFirst(onGuides.data());
  ordering->GetParamsOnSecond(onProfiles.data());
  if (!InsideModel(model, input)) return;
  const double resolution = model.factory->GetResolution();
  const double snap = snaps && tolerance > 0 ? tolerance : 0;
  for (int i = 0; i < nG; ++i) {
    for (int j = 0; j < nP; ++j) {
      const QelFrFCCvParam& a = onGuides[i * nP + j];
      const QelFrFCCvParam& b = onProfiles[j * nG + i];
      if (!OnChain(*chains.guides[i], a) || !OnChain(*chains.profiles[j], b))
        Finding("an ordering with a meeting off its chain");
      const QelMathPoint p = chains.guides[i]->EvalPoint(a), q = chains.profiles[j]->EvalPoint(b);
      const double allowed =
          gap * (1 + 1e-6) + snap + resolution * 1e-3 + 1e-11 * QelMathVector(p).Norm();
      if (p.DistanceTo(q) > allowed)
        Finding("an ordering whose meeting lies farther apart than its largest gap",
                p.DistanceTo(q), allowed);
    }
  }
  if (!Whole(model, input)) return;
  if (gap > resolution) Finding("an ordering of a crossing net with a gap", gap, resolution);
  // The profiles are ranked by the meetings on the guides, which never snap.
  if (!SortsByValue(profileRanks, net.layout.profileX))
    Finding("an ordering of a net out of the order of its crossings");
  for (int i = 0; i < nG; ++i) {
    const int sense = net.layout.GuideReversed(i) == net.layout.GuideReversed(0) ? 1 : -1;
    if (ordering->GetOrientationOfFirst(i) != sense * ordering->GetOrientationOfFirst(0))
      Finding("an ordering that turned a guide against its family");
  }
  if (!(snap < LeastGuideSpacing(input, net.layout))) return;
  if (!SortsByValue(guideRanks, net.layout.guideY))
    Finding("an ordering of a net out of the order of its crossings");
  for (int j = 0; j < nP; ++j) {
    const int sense = net.layout.ProfileReversed(j) == net.layout.ProfileReversed(0) ? 1 : -1;
    if (ordering->GetOrientationOfSecond(j) != sense * ordering->GetOrientationOfSecond(0))
      Finding("an ordering that turned a profile against its family");
  }
}

/// The guides compared with the reference guide (the option's) by a profile that crosses them
/// (the value's): orientations are -1, 0 or 1, the array agrees with the getter, and on the whole
/// net each guide is +1 when it runs as the reference does and -1 when it runs the other way.
void RunOrientationComparisonOn(Model& model, const Input& input, const NetInput& net) {
  const NetChains chains = ChainsOfNet(model, input, net.guides);
  const int n = static_cast<int>(chains.guides.size());
  QelFrFCompositeCurve* transversal =
      chains.profiles.empty() ? nullptr
                              : chains.profiles[static_cast<std::size_t>(std::abs(input.option)) %
                                                chains.profiles.size()];
  const int reference = n > 0 ? 1 + (net.guides + input.option) % n : 1;
  const auto remove = [](QelFrFCCVsOrientationComparison* c) { Remove(c); };
  const std::unique_ptr<QelFrFCCVsOrientationComparison, decltype(remove)> comparison(
      QelFrFCreateCCVsOrientationComparison(
          model.factory.get(), model.newest, n,
          const_cast<QelFrFCompositeCurve**>(chains.guides.data()), reference, transversal,
          QelSkillBasic),
      remove);
  if (!comparison) return;
  const int* all = comparison->GetOrientations();
  for (int i = 0; i < n; ++i) {
    const int orientation = comparison->GetOrientation(i);
    if (std::abs(orientation) > 1) Finding("a comparison with an orientation other than -1, 0, 1");
    if (all != nullptr && all[i] != orientation)
      Finding("a comparison whose array disagrees with its getter");
  }
  if (!Whole(model, input) || n == 0) return;
  const bool referenceReversed = net.layout.GuideReversed(reference - 1);
  for (int i = 0; i < n; ++i) {
    const int expected = net.layout.GuideReversed(i) == referenceReversed ? 1 : -1;
    if (comparison->GetOrientation(i) != expected)
      Finding("a comparison of a crossed net that mistook a guide's direction");
  }
}

/// The profiles, as items, at their crossings along the guides, given in an order the option
/// turns: ranks are an order and, on the whole net, they sort the profiles along the guides.
void RunParamOrderingOn(Model& model, const Input& input, const NetInput& net) {
  const NetChains chains = ChainsOfNet(model, input, net.guides);
  const int n = static_cast<int>(chains.guides.size());
  const int m = net.profiles;
  std::vector<int> items(m);
  std::iota(items.begin(), items.end(), 0);
  std::rotate(items.begin(), items.begin() + std::abs(input.option) % m, items.end());
  if (input.option < 0) std::reverse(items.begin(), items.end());
  std::vector<std::vector<QelFrFCCvParam>> rows(m);
  std::vector<QelFrFCCvParam*> positions;
  std::vector<double> along;
  for (int j = 0; j < m; ++j) {
    const double x = net.layout.profileX[items[j]];
    for (int i = 0; i < n; ++i)
      rows[j].push_back(PositionAt(*chains.guides[i], net.layout.OnGuide(chains.guideIndex[i], x)));
    positions.push_back(rows[j].data());
    along.push_back(x);
  }
  const auto remove = [](QelFrFCcvParamOrdering* o) { Remove(o); };
  const std::unique_ptr<QelFrFCcvParamOrdering, decltype(remove)> ordering(
      QelFrFCreateCcvParamOrdering(n, const_cast<QelFrFCompositeCurve**>(chains.guides.data()), m,
                                   positions.data(), QelSkillBasic),
      remove);
  if (!ordering) return;
  std::vector<int> ranks;
  for (int j = 0; j < m; ++j) ranks.push_back(ordering->GetRank(j));
  if (!IsPermutation(ranks)) Finding("a position ordering whose ranks are not an order");
  if (!Whole(model, input) || n == 0) return;
  // Along the first guide's direction; the others that run backwards disagree, and the bubble
  // sort settles each pair by the majority it meets first, so only the agreeing net is judged.
  for (int i = 0; i < n; ++i)
    if (net.layout.GuideReversed(chains.guideIndex[i]) != net.layout.GuideReversed(0)) return;
  if (net.layout.GuideReversed(0))
    for (double& x : along) x = -x;
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b)
      if (along[a] < along[b] && !(ranks[a] < ranks[b]))
        Finding("a position ordering out of the order along the chains");
}

/// The largest distance from the point to the chain, within the chain's limits.
double DistanceToChainOf(const Model& model, const QelFrFCompositeCurve& chain,
                         const QelMathPoint& point) {
  return DistanceToChain(model, chain)(point);
}

/// Every curve of the chain is finite.
void CheckChain(const QelFrFCompositeCurve* chain) {
  for (int k = 0; k < chain->GetNumberOfCurves(); ++k) CheckCurve(chain->GetCurve(k));
}

/// The net trimmed, its families cut or kept whole by the option: ranks are orders and, on the
/// whole net, every trimmed profile starts and ends on the outer trimmed guides and every cut
/// guide on the outer trimmed profiles, within the resolution; a cut curve of a family that
/// overshoots lies on its input.
void RunNetTrimOn(Model& model, const Input& input, const NetInput& net) {
  const NetChains chains = ChainsOfNet(model, input, net.guides);
  const int nG = static_cast<int>(chains.guides.size());
  const int nP = static_cast<int>(chains.profiles.size());
  const int referenceGuide = nG > 0 ? 1 + std::abs(input.option) % nG : 1;
  const int referenceProfile = nP > 0 ? 1 + (std::abs(input.option) / 2) % nP : 1;
  const std::unique_ptr<QelFrFNetTrim> trim(QelFrFCreateNetTrim(
      model.factory.get(), model.newest, nG, referenceGuide,
      const_cast<QelFrFCompositeCurve**>(chains.guides.data()), nP, referenceProfile,
      const_cast<QelFrFCompositeCurve**>(chains.profiles.data()), QelSkillAdvanced));
  const bool cutGuides = input.option >= 0, cutProfiles = input.option != 1;
  trim->SetTrimOptions(cutGuides, cutProfiles);
  trim->SetRemoveCurvesAtDeletion();
  std::vector<int> values(nG);
  std::iota(values.begin(), values.end(), 100);
  trim->SetGuideValues(values.data());
  trim->Run();
  if (trim->GetTrimmedGuide(0) == nullptr) return;
  std::vector<int> guideRanks, profileRanks;
  std::vector<QelFrFCompositeCurve*> guides(nG), profiles(nP);
  for (int i = 0; i < nG; ++i) {
    guideRanks.push_back(trim->GetGuideRank(i));
    guides[i] = trim->GetTrimmedGuide(i);
    if (guides[i] == nullptr) Finding("a trim that answered some of its guides");
    CheckChain(guides[i]);
  }
  for (int j = 0; j < nP; ++j) {
    profileRanks.push_back(trim->GetProfileRank(j));
    profiles[j] = trim->GetTrimmedProfile(j);
    if (profiles[j] == nullptr) Finding("a trim that answered some of its profiles");
    CheckChain(profiles[j]);
  }
  if (!IsPermutation(guideRanks) || !IsPermutation(profileRanks))
    Finding("a trim whose ranks are not an order");
  std::vector<int> permuted(nG);
  for (int i = 0; i < nG; ++i) permuted[guideRanks[i]] = 100 + i;
  if (permuted != values) Finding("a trim that did not carry the guides' values to their ranks");
  if (!Whole(model, input) || !InsideModel(model, input)) return;
  const double allowed =
      model.factory->GetResolution() * (1 + 1e-6) +
      1e-11 * (QelMathVector(input.place.origin).Norm() + 50 * input.place.scale);
  const auto endsOn = [&](const QelFrFCompositeCurve& chain, const QelFrFCompositeCurve& first,
                          const QelFrFCompositeCurve& last) {
    QelFrFCCvParam a, b;
    chain.GetLimits(a, b);
    const QelMathPoint start = chain.EvalPoint(a), end = chain.EvalPoint(b);
    const double miss = std::min(
        std::max(DistanceToChainOf(model, first, start), DistanceToChainOf(model, last, end)),
        std::max(DistanceToChainOf(model, last, start), DistanceToChainOf(model, first, end)));
    if (miss > allowed) Finding("a trim that left a curve off the outer curves", miss, allowed);
  };
  // A short profile is lengthened piece by piece until it passes the guide, or the trim refuses;
  // but the pieces continue its curvature, not the surface the net lies on, and pass the guide off
  // it (0.0048 to 0.22 seen): the cuts fall where the curves pass nearest, and only overshooting
  // nets meet.
  if (cutProfiles && !input.reversed)
    for (int j = 0; j < nP; ++j) endsOn(*profiles[j], *guides[0], *guides[nG - 1]);
  if (cutGuides && !input.reversed)
    for (int i = 0; i < nG; ++i) endsOn(*guides[i], *profiles[0], *profiles[nP - 1]);
  // Guides always overshoot; profiles overshoot unless the family made them short.
  const auto liesOn = [&](const QelFrFCompositeCurve& trimmed, const QelFrFCompositeCurve& input) {
    const DistanceToChain distance(model, input);
    for (int k = 0; k < trimmed.GetNumberOfCurves(); ++k) {
      const QelCrvLimits limits = trimmed.GetCurveLimits(k);
      for (int s = 0; s <= 16; ++s) {
        const double off = distance(trimmed.GetCurve(k)->EvalPoint(QelCrvParam(s / 16.0, limits)));
        if (off > allowed) Finding("a trim whose cut curve left its input", off, allowed);
      }
    }
  };
  for (int i = 0; i < nG; ++i) liesOn(*guides[guideRanks[i]], *chains.guides[i]);
  if (!input.reversed)
    for (int j = 0; j < nP; ++j) liesOn(*profiles[profileRanks[j]], *chains.profiles[j]);
}

/// The guide of the chain cut into two pieces of its one curve, at 0.43 of its range.
QelFrFCompositeCurve* TwoPiecesOf(Model& model, const QelFrFCompositeCurve& chain) {
  QelCurve* curve = const_cast<QelCurve*>(chain.GetCurve(0));
  const QelCrvLimits whole = chain.GetCurveLimits(0);
  const double t0 = whole.GetLowValue(), t1 = whole.GetHighValue();
  const double cut = t0 + 0.43 * (t1 - t0);
  QelCurve* const pieces[] = {curve, curve};
  const QelCrvLimits limits[] = {QelCrvLimits(t0, cut), QelCrvLimits(cut, t1)};
  const int orientations[] = {1, 1};
  model.chains.push_back(
      QelChainRef::Adopt(CreateCompositeCurve(2, pieces, limits, orientations, nullptr)));
  model.chains.back().Get()->SetSoftwareConfiguration(model.newest);
  return model.chains.back().Get();
}

/// The position at parameter t of the chain, on the curve whose limits hold it; none when no
/// curve's do.
std::optional<QelFrFCCvParam> PositionOnPieces(const QelFrFCompositeCurve& chain, double t) {
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    const QelCrvLimits limits = chain.GetCurveLimits(c);
    const double low = std::min(limits.GetLowValue(), limits.GetHighValue());
    const double high = std::max(limits.GetLowValue(), limits.GetHighValue());
    const double slack = 1e-9 * (1 + std::abs(t));
    if (t >= low - slack && t <= high + slack)
      return QelFrFCCvParam(c, chain.GetCurve(c)->CreateParam(std::clamp(t, low, high)));
  }
  return std::nullopt;
}

/// The guides pulled through their crossings with the profiles, lifted off the net at the inner
/// crossings by up to the value, each given whole or, by the option, as two pieces of its curve:
/// each result reaches every crossing that its input's pieces hold and passes through its targets
/// at the common parameters, as the run leaves them, within the resolution, and lies no farther
/// from its input than the deviation told.
void RunNetAdaptationOn(Model& model, const Input& input, const NetInput& net) {
  const NetChains chains = ChainsOfNet(model, input, net.guides);
  const int n = static_cast<int>(chains.guides.size());
  const int m = net.profiles;
  const NetLayout& layout = net.layout;
  const bool twoPieces = (std::abs(input.option) / 3) % 2 == 1;
  // The parameters of the crossings on the first guide's direction: the family shares them only
  // when no guide runs backwards, so the reversed family keeps its forward guides.
  std::vector<double> parameters;
  for (int j = 0; j < m; ++j) parameters.push_back(layout.OnGuide(0, layout.profileX[j]));
  if (layout.GuideReversed(0)) std::reverse(parameters.begin(), parameters.end());
  std::vector<QelFrFCompositeCurve*> curves;
  std::vector<QelMathSetOfPoints> targets;
  std::vector<std::vector<double>> distances(m);
  for (int k = 0; k < n; ++k) {
    const int i = chains.guideIndex[k];
    if (layout.GuideReversed(i)) continue;
    curves.push_back(twoPieces ? TwoPiecesOf(model, *chains.guides[k]) : chains.guides[k]);
    QelMathSetOfPoints set(m);
    for (int j = 0; j < m; ++j) {
      const double lift = j > 0 && j < m - 1 ? input.value * 0.05 * (1 + i % 3) : 0;
      set[j] = Crossing(input, layout, i, j) + QelMathVector(0, 0, lift * input.place.scale);
      distances[j].push_back(std::abs(lift) * input.place.scale);
    }
    targets.push_back(set);
  }
  std::vector<QelMathSetOfPoints*> targetPointers;
  for (QelMathSetOfPoints& set : targets) targetPointers.push_back(&set);
  std::vector<double*> distancePointers;
  for (std::vector<double>& row : distances) distancePointers.push_back(row.data());
  const std::unique_ptr<QelFrFNetAdaptation> adaptation(QelFrFCreateNetAdaptation(
      model.factory.get(), model.newest, static_cast<int>(curves.size()), curves.data(), m,
      parameters.data(), targetPointers.data(), QelSkillAdvanced));
  adaptation->SetDistances(distancePointers.data());
  adaptation->SetContinuity(std::abs(input.option) % 3);
  adaptation->SetRemoveResultCurves();
  adaptation->Run();
  for (std::size_t k = 0; k < curves.size(); ++k) {
    const QelFrFCompositeCurve* result = adaptation->GetResult(static_cast<int>(k));
    if (result == nullptr) continue;
    CheckChain(result);
    const double deviation = adaptation->GetMaxDeviation(static_cast<int>(k));
    if (!(deviation >= 0) || !std::isfinite(deviation))
      Finding("an adaptation of a deviation not finite and positive");
    if (!InsideModel(model, input) || !std::isfinite(input.value) || std::abs(input.value) > 1e3)
      continue;
    const double resolution = model.factory->GetResolution() * (1 + 1e-6);
    for (int j = 0; j < m; ++j) {
      const std::optional<QelFrFCCvParam> position = PositionOnPieces(*result, parameters[j]);
      if (!position) {
        // A crossing that the input's pieces hold and the result's do not: they stopped short.
        if (PositionOnPieces(*curves[k], parameters[j]))
          Finding("an adaptation whose pieces do not reach a crossing of its input");
        continue;
      }
      const QelMathPoint point = result->EvalPoint(*position);
      const double miss = point.DistanceTo(targets[k][j]);
      const double allowed = resolution + 1e-11 * QelMathVector(point).Norm();
      if (miss > allowed)
        Finding("an adaptation that missed a target at its crossing parameter", miss, allowed);
    }
    // How far the curve moved, told as the largest distance of the result from its input: every
    // point of the result lies that near the input curve.
    const DistanceToChain toInput(model, *curves[k]);
    for (int c = 0; c < result->GetNumberOfCurves(); ++c) {
      const QelCrvLimits limits = result->GetCurveLimits(c);
      for (int s = 0; s <= 16; ++s) {
        const QelMathPoint point = result->GetCurve(c)->EvalPoint(QelCrvParam(s / 16.0, limits));
        const double off = toInput(point);
        const double allowed =
            deviation * (1 + 1e-6) + resolution + 1e-11 * QelMathVector(point).Norm();
        if (off > allowed)
          Finding("an adaptation whose result lies farther from its input than told", off, allowed);
      }
    }
  }
}

/// The moving frame of the option's type along a guide of the net (the profile count's): when it
/// builds one, its origin at the coupling parameter of a position of that guide lies on the guide
/// there, and its axes are finite and orthonormal.
void RunNetFrameOn(Model& model, const Input& input, const NetInput& net) {
  const NetChains chains = ChainsOfNet(model, input, net.guides);
  std::vector<QelFrFCompositeCurve*> curves = chains.guides;
  const int n = static_cast<int>(curves.size());
  const int index = n > 0 ? 1 + (net.profiles + std::abs(input.option)) % n : 1;
  const std::unique_ptr<QelFrFNetMF> netFrame(QelFrFCreateNetMF(
      model.factory.get(), n, curves.data(), index, static_cast<QelMovingFrameType>(input.option)));
  const double reference[] = {0, 0.1, 1}, plane[] = {1, 0.05, 0.02};
  netFrame->SetReferenceDirection(reference);
  netFrame->SetPlaneDirection(plane);
  netFrame->Run();
  QelFrFMovingFrame* frame = netFrame->GetMovingFrame();
  if (frame == nullptr) return;
  if (input.option < 1 || input.option > 5) Finding("a net frame of an unknown type built a frame");
  if (!InsideModel(model, input)) return;
  const QelFrFCompositeCurve& chain = *curves[index - 1];
  const QelCrvLimits limits = chain.GetCurveLimits(0);
  for (int k = 0; k <= 8; ++k) {
    const QelFrFCCvParam position(0, QelCrvParam(k / 8.0, limits));
    const double w = netFrame->GetCouplingParameter(position);
    if (!std::isfinite(w)) Finding("a net frame of a non-finite coupling parameter");
    QelMathPoint origin;
    QelMathVector axes[3];
    frame->ComputeAxisSystem(w, origin, axes[0], axes[1], axes[2]);
    const QelMathPoint expected = chain.EvalPoint(position);
    const double allowed =
        model.factory->GetResolution() * (1 + 1e-6) + 1e-11 * QelMathVector(expected).Norm();
    if (!(origin.DistanceTo(expected) <= allowed))
      Finding("a net frame whose origin left its curve", origin.DistanceTo(expected), allowed);
    for (int a = 0; a < 3; ++a)
      for (int b = a; b < 3; ++b) {
        if (!(std::abs(axes[a].Dot(axes[b]) - (a == b ? 1 : 0)) <= 1e-6))
          Finding("a net frame whose axes are not orthonormal");
      }
  }
}

/// Each guide sampled at five points a pole at uneven shares shared by all, smoothed together to
/// the degree of the option, by the parametrisation of the profile-count bits (the rational bit:
/// the largest difference), cut until the tolerance when the family is reversed: the results
/// share one knot vector and degree, and no point lies farther from its result at its parameter
/// than the deviation told.
void RunMultiSmoothingOn(Model& model, const Input& input, const NetInput& net) {
  const int count = 5 * static_cast<int>(input.splines[0].poles.size());
  Shape shape(static_cast<std::uint8_t>(count));
  std::vector<double> shares = Uneven(shape, count, 0, 1);
  std::vector<std::unique_ptr<QelMathSetOfPointsND>> sets;
  std::vector<QelMathSetOfPointsND*> pointers;
  for (int i = 0; i < net.guides; ++i) {
    if (!input.present[i]) continue;
    const QelNurbsCurve* curve = MakeCurve(model, input.splines[i]);
    const QelCrvLimits limits = curve->GetLimits();
    sets.push_back(std::make_unique<QelMathSetOfPointsND>(3, count));
    for (const double share : shares)
      sets.back()->AddPoint(curve->EvalPoint(QelCrvParam(share, limits)));
    pointers.push_back(sets.back().get());
  }
  const int a = static_cast<int>(pointers.size()) / 2 + 1,
            b = static_cast<int>(pointers.size()) - a;
  const auto type =
      static_cast<QelFrFSmoothingParamType>(input.rational ? 4 : (input.variant >> 2) & 3);
  const int first = input.option < 0 ? 2 : 1, last = input.option < 0 ? count - 1 : count;
  const std::unique_ptr<QelFrFMultiSmoothing> smoothing(QelFrFCreateMultiSmoothing(
      model.factory.get(), model.newest, a, b, pointers.data(), first, last, type,
      3 + std::abs(input.option) % 5, 1 + std::abs(input.option) % 3));
  if (!smoothing) return;
  smoothing->SetTolerance(10 * input.tolerance, 1);
  if (input.reversed) smoothing->CuttingUntilReachTolerance(true);
  smoothing->Run();
  const double deviation = smoothing->GetMaxDeviation();
  std::vector<QelNurbsCurve*> results;
  for (int s = 1; s <= static_cast<int>(pointers.size()); ++s)
    if (QelNurbsCurve* result = smoothing->GetResult(s)) results.push_back(result);
  if (results.empty()) return;
  if (results.size() != pointers.size()) Finding("a smoothing that answered some of its sets");
  if (!std::isfinite(deviation) || deviation < 0)
    Finding("a smoothing of a deviation not finite and positive");
  for (const QelNurbsCurve* result : results) {
    CheckCurve(result);
    if (!(*result->GetKnotVector() == *results[0]->GetKnotVector()))
      Finding("a smoothing whose results lie on different knots");
  }
  // Each point lies within the deviation of its result at the parameter answered for it, which
  // bounds its distance to the nearest point of the result.
  if (!InsideModel(model, input)) return;
  const int points = last - first + 1;
  std::unique_ptr<double[]> owned(new double[points]);
  double* parameters = owned.get();
  smoothing->GetParametrization(parameters);
  if (parameters == nullptr) {
    owned.release();  // freed by the smoothing
    Finding("a smoothing that answered curves and no parameters");
  }
  for (std::size_t s = 0; s < results.size(); ++s) {
    for (int k = first; k <= last; ++k) {
      const QelMathPoint point = pointers[s]->GetPoint3D(k - 1);
      const double t = parameters[k - first];
      const double off = results[s]->EvalPoint(results[s]->CreateParam(t)).DistanceTo(point);
      const double allowed = deviation * (1 + 1e-6) + model.factory->GetResolution() * 1e-3 +
                             1e-11 * QelMathVector(point).Norm();
      if (off > allowed)
        Finding("a smoothing whose point lies farther from its curve at its parameter than told",
                off, allowed);
    }
  }
}

}  // namespace

void MakeNetSplines(Operator op, Shape& shape, Input& input) {
  switch (op) {
    case Operator::kSweepOrdering:
    case Operator::kOrientationComparison:
    case Operator::kParamOrdering:
    case Operator::kNetTrim:
    case Operator::kNetAdaptation:
    case Operator::kNetFrame:
    case Operator::kMultiSmoothing:
      MakeNet(op, shape, input);
      input.option = static_cast<int>(shape.Real(0, 6));
      if (op == Operator::kNetFrame) input.option = 1 + input.option % 5;
      if (op == Operator::kNetAdaptation) input.value = shape.Real(0.2, 1);
      break;
    default:
      break;
  }
}

namespace {

/// The layout of the input again, from the same draws of the shape byte.
NetInput NetOf(Operator op, const Input& input) {
  Input again = input;
  again.splines.clear();
  Shape shape(input.shapeByte);
  shape.Real(6, 12);  // the gap that every family draws first
  return MakeNet(op, shape, again);
}

}  // namespace

void RunSweepOrdering(Model& model, const Input& input) {
  RunSweepOrderingOn(model, input, NetOf(Operator::kSweepOrdering, input));
}
void RunOrientationComparison(Model& model, const Input& input) {
  RunOrientationComparisonOn(model, input, NetOf(Operator::kOrientationComparison, input));
}
void RunParamOrdering(Model& model, const Input& input) {
  RunParamOrderingOn(model, input, NetOf(Operator::kParamOrdering, input));
}
void RunNetTrim(Model& model, const Input& input) {
  RunNetTrimOn(model, input, NetOf(Operator::kNetTrim, input));
}
void RunNetAdaptation(Model& model, const Input& input) {
  RunNetAdaptationOn(model, input, NetOf(Operator::kNetAdaptation, input));
}
void RunNetFrame(Model& model, const Input& input) {
  RunNetFrameOn(model, input, NetOf(Operator::kNetFrame, input));
}
void RunMultiSmoothing(Model& model, const Input& input) {
  RunMultiSmoothingOn(model, input, NetOf(Operator::kMultiSmoothing, input));
}

}  // namespace galvorn::factory_fuzz
