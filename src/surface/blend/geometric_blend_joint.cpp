#include "surface/blend/geometric_blend_joint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/shape/blext_shapes.h"

namespace galvorn {

namespace {

/// Samples along a border, a little off the even places so that they do not fall on simple knots,
/// where second derivatives have two values.
constexpr int kSamples = 48;
constexpr double kOffEven = 0.0137;
/// Samples inside each knot span of the border and each interval between vertices.
constexpr int kSamplesPerInterval = 3;
/// Golden-section steps on each peak: the interval shrinks to about 1e-5 of the border.
constexpr int kClimbSteps = 20;
/// Points of each border tried when looking for the one on the curve.
constexpr int kBorderProbes = 8;
/// How far beside the foot of a vertex, in shares of the border, its two sides are measured.
constexpr double kBesideVertex = 1e-7;
/// A foot within this share of a direction's range of a support's knot lies on it, and the sides
/// of that knot are read this share off it.
constexpr double kAtKnot = 1e-9;
constexpr double kBesideKnot = 1e-8;

/// The nearest points of the chain's pieces: the nearest of all, then those that are as near to
/// within a millionth of the resolution. A point at a vertex is on both of its pieces.
struct ChainFeet {
  double distance = HUGE_VAL;
  std::array<QelFrFCCvParam, 2> positions;
  int count = 0;
};

/// The nearest-point searches of a chain's pieces, each made for its first point and run again
/// for the next ones, so that it builds its tree of the piece once. The border of a march of
/// thousands of sections is measured at tens of thousands of points (73100 on an extrapolation
/// some 4e10 resolutions long), where a search made for each point took seconds.
class ChainSearch {
 public:
  ChainSearch(const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
              const QelFrFCompositeCurve& chain, bool bothSidesOfKnots = false)
      : _Factory(factory),
        _Configuration(configuration),
        _Chain(chain),
        _BothSidesOfKnots(bothSidesOfKnots),
        _Searches(std::max(chain.GetNumberOfCurves(), 0)) {}
  const QelGeoFactory* Factory() const { return _Factory; }
  const QelSoftwareConfiguration* Configuration() const { return _Configuration; }
  const QelFrFCompositeCurve& Chain() const { return _Chain; }
  /// Whether the curvature at a knot of a support where it jumps is read from both sides.
  bool BothSidesOfKnots() const { return _BothSidesOfKnots; }

  /// The search of piece i run for `point`, within the piece's limits; null for a piece without
  /// curve.
  const QelDistanceMinPtCrv* Run(int i, const QelMathPoint& point) {
    std::unique_ptr<QelDistanceMinPtCrv>& search = _Searches[i];
    if (!search) {
      const QelCurve* curve = _Chain.GetCurve(i);
      if (!curve) return nullptr;
      search.reset(QelCreateDistanceMin(_Factory, _Configuration, point, curve));
      search->SetLimits(_Chain.GetCurveLimits(i));
    } else {
      search->SetPoint(point);
    }
    search->Run();
    return search.get();
  }

 private:
  const QelGeoFactory* _Factory;
  const QelSoftwareConfiguration* _Configuration;
  const QelFrFCompositeCurve& _Chain;
  bool _BothSidesOfKnots;
  std::vector<std::unique_ptr<QelDistanceMinPtCrv>> _Searches;
};

/// Looks at `count` pieces from `first` on, around a closed chain; by default at all of them.
ChainFeet NearestOnChain(ChainSearch& search, const QelMathPoint& point, int first = 0,
                         int count = -1) {
  ChainFeet feet;
  double second = HUGE_VAL;
  const int pieces = search.Chain().GetNumberOfCurves();
  if (count < 0 || count > pieces) count = pieces;
  for (int k = 0; k < count; ++k) {
    const int i = (first + k) % pieces;
    const QelDistanceMinPtCrv* distance = search.Run(i, point);
    if (!distance) continue;
    const double d = distance->GetDistance();
    const QelFrFCCvParam position(i, distance->GetCrvParam());
    if (d < feet.distance) {
      second = feet.distance;
      feet.positions[1] = feet.positions[0];
      feet.distance = d;
      feet.positions[0] = position;
    } else if (d < second) {
      second = d;
      feet.positions[1] = position;
    }
  }
  const double tie = 1e-6 * search.Factory()->GetTolerance()->GetResolution();
  feet.count = feet.distance < HUGE_VAL ? (second <= feet.distance + tie ? 2 : 1) : 0;
  return feet;
}

/// A border of the surface: iso 0 is u = value, iso 1 is v = value.
struct Border {
  int iso = 0;
  double value = 0.0;
  double low = 0.0, high = 0.0;
  QelSurParam At(const QelNurbsSurface& surface, double s) const {
    const double t = low + s * (high - low);
    return iso == 0 ? surface.CreateParam(value, t) : surface.CreateParam(t, value);
  }
};

/// The larger of two figures, a figure that is not a number being the larger: it is a miss.
double Worse(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return HUGE_VAL;
  return std::max(a, b);
}

bool IsFinite(const QelMathPoint& point) {
  return std::isfinite(point.GetX()) && std::isfinite(point.GetY()) && std::isfinite(point.GetZ());
}

/// The largest distance between two of the chain's points at `feet`: how much of the chain they
/// cover.
double Cover(const QelFrFCompositeCurve& chain, const std::vector<QelFrFCCvParam>& feet) {
  std::vector<QelMathPoint> points;
  points.reserve(feet.size());
  for (const QelFrFCCvParam& foot : feet) points.push_back(chain.EvalPoint(foot));
  double cover = 0.0;
  for (size_t i = 0; i < points.size(); ++i) {
    for (size_t j = i + 1; j < points.size(); ++j) {
      cover = std::max(cover, points[i].DistanceTo(points[j]));
    }
  }
  return cover;
}

/// The border whose points lie nearest the chain, with the largest of their distances. Points
/// that are not numbers are left out of that choice, so that a border on the curve with such a
/// point is still the one found; `notFinite` tells that the surface has one on some border.
/// With `collapsed` above 0, a border whose feet on the chain all lie within that of each other
/// is passed over while another border covers more of the chain: the end of a blend narrower
/// than its tolerance lies nearer the chain than the border along it. With `withinTheCurve` that
/// length is at most half the widest cover, so that a border along the curve still covers more.
Border FindBorder(ChainSearch& search, const QelNurbsSurface& surface, double collapsed,
                  bool withinTheCurve, double& gap, bool& notFinite) {
  const QelSurLimits& l = surface.GetLimits();
  const Border borders[4] = {{0, l.GetULow(), l.GetVLow(), l.GetVHigh()},
                             {0, l.GetUHigh(), l.GetVLow(), l.GetVHigh()},
                             {1, l.GetVLow(), l.GetULow(), l.GetUHigh()},
                             {1, l.GetVHigh(), l.GetULow(), l.GetUHigh()}};
  const bool measureCover = collapsed > 0.0;
  double largest[4], cover[4];
  notFinite = false;
  for (int b = 0; b < 4; ++b) {
    largest[b] = 0.0;
    cover[b] = 0.0;
    int finite = 0;
    std::vector<QelFrFCCvParam> feet;
    // Without the cover, a border is probed only while it may still be the nearest.
    double nearest = HUGE_VAL;
    for (int k = 0; k < b; ++k) nearest = std::min(nearest, largest[k]);
    for (int k = 0; k <= kBorderProbes && (measureCover || largest[b] < nearest); ++k) {
      const QelMathPoint point =
          surface.EvalPoint(borders[b].At(surface, double(k) / kBorderProbes));
      if (!IsFinite(point)) {
        notFinite = true;
        continue;
      }
      ++finite;
      const ChainFeet on = NearestOnChain(search, point);
      largest[b] = std::max(largest[b], on.distance);
      if (measureCover && on.count > 0) feet.push_back(on.positions[0]);
    }
    if (finite == 0) largest[b] = HUGE_VAL;
    if (measureCover) cover[b] = Cover(search.Chain(), feet);
  }
  if (withinTheCurve) collapsed = std::min(collapsed, 0.5 * *std::max_element(cover, cover + 4));
  bool someCover = false;
  for (int b = 0; b < 4; ++b) someCover = someCover || cover[b] > collapsed;
  Border best = borders[0];
  gap = HUGE_VAL;
  for (int b = 0; b < 4; ++b) {
    if (someCover && !(cover[b] > collapsed)) continue;
    if (largest[b] < gap) gap = largest[b], best = borders[b];
  }
  return best;
}

double LineAngle(const QelMathVector& a, const QelMathVector& b) {
  return std::atan2(a.Cross(b).Norm(), std::fabs(a.Dot(b)));
}

/// The normal curvature of `surface` at `at` along the tangent-plane part of `direction`, the
/// normal turned towards `side`. The direction need not lie in the tangent plane: its components
/// on Su and Sv are solved from the first fundamental form.
double NormalCurvature(const QelSurface& surface, const QelSurParam& at,
                       const QelMathVector& direction, const QelMathVector& side) {
  QelMathVector su, sv, suu, suv, svv;
  surface.EvalFirstDeriv(at, su, sv);
  surface.EvalSecondDeriv(at, suu, suv, svv);
  QelMathVector normal = su.Cross(sv);
  const double length = normal.Norm();
  if (!(length > 0.0)) return 0.0;
  normal = normal * (1.0 / length);
  if (normal.Dot(side) < 0.0) normal = -normal;
  const double e = su.Dot(su), f = su.Dot(sv), g = sv.Dot(sv);
  const double pu = direction.Dot(su), pv = direction.Dot(sv);
  const double det = e * g - f * f;
  if (!(det > 0.0)) return 0.0;
  const double a = (g * pu - f * pv) / det, b = (e * pv - f * pu) / det;
  const QelMathVector d = a * su + b * sv;
  const double squared = d.Dot(d);
  if (!(squared > 0.0)) return 0.0;
  return (a * a * suu + 2.0 * a * b * suv + b * b * svv).Dot(normal) / squared;
}

/// The distance from the point of the border to the point of the opposite border.
double SectionLength(const QelNurbsSurface& surface, const QelSurParam& at, int iso) {
  const QelSurLimits& l = surface.GetLimits();
  const bool low = iso == 0 ? at.GetU() == l.GetULow() : at.GetV() == l.GetVLow();
  const QelSurParam opposite =
      iso == 0 ? surface.CreateParam(low ? l.GetUHigh() : l.GetULow(), at.GetV())
               : surface.CreateParam(at.GetU(), low ? l.GetVHigh() : l.GetVLow());
  return surface.EvalPoint(at).DistanceTo(surface.EvalPoint(opposite));
}

/// The places just either side of `at` on `support` where `at` lies on an inner knot across which
/// the support is only tangent-continuous (multiplicity degree - 1), so that its curvature jumps;
/// none elsewhere. Each is `kBesideKnot` of the direction's range off the knot.
std::vector<QelSurParam> BesideKnots(const QelSurface& support, const QelSurParam& at) {
  std::vector<QelSurParam> places;
  for (int direction = 0; direction < 2; ++direction) {
    const QelKnotVector* knots =
        direction == 0 ? support.GetKnotVectorU() : support.GetKnotVectorV();
    const std::vector<double> inner = KnotsOfTangentContinuity(knots);
    if (inner.empty()) continue;
    const int count = knots->GetNumberOfKnots();
    const double width = knots->GetKnotValue(count) - knots->GetKnotValue(1);
    if (!(width > 0.0)) continue;
    const double value = direction == 0 ? at.GetU() : at.GetV();
    for (const double knot : inner) {
      if (!(std::fabs(value - knot) <= kAtKnot * width)) continue;
      for (const double side : {-kBesideKnot, kBesideKnot}) {
        const double moved = knot + side * width;
        places.push_back(direction == 0 ? support.CreateParam(moved, at.GetV())
                                        : support.CreateParam(at.GetU(), moved));
      }
    }
  }
  return places;
}

/// The figures at one point of the border; a figure that is not a number is infinite.
struct PointFigures {
  double gap = 0.0, angle = 0.0, excess = 0.0;
};

/// The figures of the surface at `at` against the support of the chain at `position`.
/// With `bothSidesOfKnots`, at a knot where the support's curvature jumps the better of its two
/// sides counts: a blend cut there follows each patch from its own side up to the knot.
PointFigures FiguresAgainst(const QelGeoFactory* factory, const QelNurbsSurface& surface,
                            const QelFrFCompositeCurve& chain, const QelFrFCCvParam& position,
                            const QelSurParam& at, int iso, bool curvature, bool bothSidesOfKnots) {
  PointFigures figures;
  QelSurface* support = nullptr;
  QelSurParam onSupport;
  QelMathVector supportNormal;
  chain.EvalSupport(position, support, onSupport, supportNormal);
  if (!support) return figures;
  QelMathVector su, sv;
  surface.EvalFirstDeriv(at, su, sv);
  const QelMathVector normal = su.Cross(sv);
  figures.angle = LineAngle(normal, supportNormal);
  if (!(figures.angle >= 0.0)) figures.angle = HUGE_VAL;
  if (!curvature) return figures;
  QelMathVector across = normal.Cross(iso == 0 ? sv : su);
  const double length = across.Norm();
  if (!(length > 0.0)) return figures;
  across = across * (1.0 / length);
  const double mine = NormalCurvature(surface, at, across, normal);
  const double theirs = NormalCurvature(*support, onSupport, across, normal);
  const QelTolerance& tolerance = *factory->GetTolerance();
  const double allowed =
      std::max(kBlendCurvatureShare * std::fabs(theirs), tolerance.GetCurvatureResolution());
  figures.excess = std::fabs(mine - theirs) / allowed;
  if (bothSidesOfKnots) {
    for (const QelSurParam& beside : BesideKnots(*support, onSupport)) {
      const double side = NormalCurvature(*support, beside, across, normal);
      const double excess =
          std::fabs(mine - side) /
          std::max(kBlendCurvatureShare * std::fabs(side), tolerance.GetCurvatureResolution());
      if (excess < figures.excess) figures.excess = excess;
    }
  }
  if (!(figures.excess >= 0.0)) figures.excess = HUGE_VAL;
  return figures;
}

/// Which figures a point is measured for: the gap is always measured, the angle from kAngle on,
/// the curvature (where asked) with kAll only. The others are left 0.
enum class MeasuredFigures { kGap, kAngle, kAll };

/// The figures at one point of the border. At a vertex of the chain the surface may follow either
/// piece's support: the better figures count, as a cut blend ends on one of them.
/// `first` and `count` are those of `NearestOnChain`.
PointFigures MeasureAt(ChainSearch& search, const QelNurbsSurface& surface, const QelSurParam& at,
                       int iso, bool curvature, int first = 0, int count = -1,
                       MeasuredFigures wanted = MeasuredFigures::kAll) {
  const QelGeoFactory* factory = search.Factory();
  const QelFrFCompositeCurve& chain = search.Chain();
  PointFigures figures;
  const ChainFeet feet = NearestOnChain(search, surface.EvalPoint(at), first, count);
  figures.gap = feet.distance >= 0.0 ? feet.distance : HUGE_VAL;
  if (wanted == MeasuredFigures::kGap) return figures;
  curvature = curvature && wanted == MeasuredFigures::kAll;
  // Where the section shrinks to a point the surface has no normal to compare.
  if (feet.count == 0 ||
      SectionLength(surface, at, iso) < factory->GetTolerance()->GetResolution()) {
    return figures;
  }
  for (int k = 0; k < feet.count; ++k) {
    const PointFigures against = FiguresAgainst(factory, surface, chain, feet.positions[k], at, iso,
                                                curvature, search.BothSidesOfKnots());
    figures.angle = k == 0 ? against.angle : std::min(figures.angle, against.angle);
    figures.excess = k == 0 ? against.excess : std::min(figures.excess, against.excess);
  }
  return figures;
}

/// The figures of one point in shares of what each may reach: gap, angle, curvature excess.
using Shares = std::array<double, 3>;

/// Climbs the figure `of` by a golden-section search in [a, b] about a peak between samples, so
/// that a peak between them is met; answers the highest value met.
template <class Figure>
double ClimbOnePeak(const Figure& of, double a, double b) {
  const double ratio = 0.5 * (std::sqrt(5.0) - 1.0);
  double x1 = b - ratio * (b - a), x2 = a + ratio * (b - a);
  double f1 = of(x1), f2 = of(x2);
  double highest = std::max(f1, f2);
  for (int step = 0; step < kClimbSteps; ++step) {
    if (f1 >= f2) {
      b = x2, x2 = x1, f2 = f1, x1 = b - ratio * (b - a), f1 = of(x1);
    } else {
      a = x1, x1 = x2, f1 = f2, x2 = a + ratio * (b - a), f2 = of(x2);
    }
    highest = std::max({highest, f1, f2});
  }
  return highest;
}

/// Samples `f` at `places` (rising, in [0, 1]) and, for each of the figures it answers, climbs
/// every sample where that figure stands at or above both neighbours by a golden-section search
/// in the two intervals beside it, so that a peak between samples is met. Each figure is climbed
/// on its own: a narrow peak of one hides between samples where another is higher. `f(s, figure)`
/// answers the shares at s; figure -1 asks for all of them, as the samples do. The first `counted`
/// figures are those that the border must hold (a share above 1 misses).
///
/// With `focused`, a climb asks `f` for its own figure alone, and once the border misses (a
/// counted figure above its bound at a sample or at the top of a climb) the figure climbed stops
/// and each figure left climbs only its highest peak: the border is refused whatever the other
/// peaks reach, and the highest tells by how much. A border that holds all its figures is still
/// climbed at every peak of every figure, in the same order. Without it, every climb asks for all
/// the figures and every peak of every figure is climbed: the border of a march of 1316 sections
/// that missed at its samples was measured 160361 times, 24 times a sample, where it now is 6691.
template <class Function>
void ClimbPeaks(const Function& f, const std::vector<double>& places, int counted, bool focused) {
  const int last = static_cast<int>(places.size()) - 1;
  if (last < 0) return;
  std::vector<Shares> value(places.size());
  bool missed = false;
  for (int k = 0; k <= last; ++k) {
    value[k] = f(places[k], -1);
    for (int figure = 0; figure < counted; ++figure) missed = missed || !(value[k][figure] <= 1.0);
  }
  std::vector<int> peaks;
  for (size_t figure = 0; figure < Shares().size(); ++figure) {
    const int asked = focused ? static_cast<int>(figure) : -1;
    const auto of = [&](double s) { return f(s, asked)[figure]; };
    peaks.clear();
    for (int k = 0; k <= last; ++k) {
      const double here = value[k][figure];
      if ((k == 0 || here >= value[k - 1][figure]) && (k == last || here >= value[k + 1][figure]) &&
          here > 0.0) {
        peaks.push_back(k);
      }
    }
    // Once the border misses, the highest peak alone (the first of equal ones).
    if (focused && missed && !peaks.empty()) {
      const int highest = *std::max_element(peaks.begin(), peaks.end(), [&](int i, int j) {
        return value[i][figure] < value[j][figure];
      });
      peaks.assign(1, highest);
    }
    for (const int k : peaks) {
      const double highest =
          ClimbOnePeak(of, places[std::max(k - 1, 0)], places[std::min(k + 1, last)]);
      if (!focused) continue;
      missed = missed || (static_cast<int>(figure) < counted && !(highest <= 1.0));
      if (missed) break;
    }
  }
}

/// Adds `kSamplesPerInterval` places inside [low, high], a little off the even places.
void AddInside(double low, double high, std::vector<double>& places) {
  if (!(high > low)) return;
  for (int k = 0; k < kSamplesPerInterval; ++k) {
    places.push_back(low + (high - low) * (k + 0.5 + kOffEven) / kSamplesPerInterval);
  }
}

/// Where the border is sampled, as shares of it: evenly along it, and also inside every knot span
/// of the surface along the border and every interval between the feet of the chain's vertices.
/// A march that crowds its sections where it turns leaves short spans whose overshoot is
/// narrower than the even spacing, and a piece shorter than it would have no sample of its own.
/// With `besideKnots`, both sides of each inner knot too: where the support's curvature across
/// swings, the miss of the sections' curvature rows peaks sharply at the knots between them.
std::vector<double> SamplePlaces(const QelNurbsSurface& surface, const Border& border,
                                 std::vector<double> vertexShares, bool besideKnots) {
  std::vector<double> places;
  for (int k = 0; k <= kSamples; ++k) {
    places.push_back((k == 0 || k == kSamples ? k : k + kOffEven) / kSamples);
  }
  const double width = border.high - border.low;
  const QelKnotVector* knots =
      border.iso == 0 ? surface.GetKnotVectorV() : surface.GetKnotVectorU();
  if (knots && width > 0.0) {
    const double* values = knots->GetKnots();
    for (int k = 0; k + 1 < knots->GetNumberOfKnots(); ++k) {
      const double low = std::max((values[k] - border.low) / width, 0.0);
      const double high = std::min((values[k + 1] - border.low) / width, 1.0);
      AddInside(low, high, places);
      if (besideKnots && k > 0 && low > 0.0 && low < 1.0) {
        places.push_back(std::max(low - kBesideVertex, 0.0));
        places.push_back(std::min(low + kBesideVertex, 1.0));
      }
    }
  }
  vertexShares.push_back(0.0);
  vertexShares.push_back(1.0);
  std::sort(vertexShares.begin(), vertexShares.end());
  for (size_t k = 0; k + 1 < vertexShares.size(); ++k) {
    AddInside(vertexShares[k], vertexShares[k + 1], places);
  }
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  return places;
}

/// Where the inner vertices of the chain stand from the border: the shares of the border nearest
/// to them, and their largest distance to it. Vertices whose nearest point of the border is one of
/// its ends lie beyond the blended part and are left out. Between samples of the border a rounded
/// corner can hide: seen from the vertex it cannot.
struct VertexFeet {
  std::vector<double> shares;
  std::vector<int> pieces;  ///< the piece that ends at each of those vertices
  double gap = 0.0;
};

VertexFeet FeetOfVertices(const ChainSearch& search, const QelNurbsSurface& surface,
                          const Border& border) {
  const QelGeoFactory* factory = search.Factory();
  const QelFrFCompositeCurve& chain = search.Chain();
  VertexFeet feet;
  const int pieces = chain.GetNumberOfCurves();
  const int inner = chain.IsClosed() ? pieces : pieces - 1;
  if (inner < 1 || !(border.high > border.low)) return feet;
  const QelTemporary<QelCurve> line(surface.CreateIsoCurve(
      border.iso == 0 ? QelIsoParameterU : QelIsoParameterV, border.At(surface, 0.0), factory));
  if (!line) return feet;
  const double margin = 1e-9 * (border.high - border.low);
  for (int i = 0; i < inner; ++i) {
    if (!chain.GetCurve(i)) continue;
    const QelCrvLimits piece = chain.GetCurveLimits(i);
    const QelCrvParam end = chain.GetOrientation(i) >= 0 ? piece.GetHigh() : piece.GetLow();
    const QelMathPoint vertex = chain.EvalPoint(QelFrFCCvParam(i, end));
    std::unique_ptr<QelDistanceMinPtCrv> distance(
        QelCreateDistanceMin(factory, search.Configuration(), vertex, line.Get()));
    distance->Run();
    const double at = distance->GetCrvParam().GetParam();
    if (!(at > border.low + margin && at < border.high - margin)) continue;
    const double gap = distance->GetDistance();
    feet.gap = std::max(feet.gap, gap >= 0.0 ? gap : HUGE_VAL);
    feet.shares.push_back((at - border.low) / (border.high - border.low));
    feet.pieces.push_back(i);
  }
  return feet;
}

}  // namespace

BlendJoint MeasureBlendJoint(const QelGeoFactory* factory,
                             const QelSoftwareConfiguration* distances,
                             const QelNurbsSurface& surface, const QelFrFCompositeCurve& curve,
                             int continuity, double marchedLength, double allowedGap,
                             bool besideKnots, BorderChoice choice, bool focusedClimbs,
                             bool bothSidesOfKnots) {
  BlendJoint joint;
  if (!factory || curve.GetNumberOfCurves() < 1) return joint;
  const bool curvature = continuity >= 2;
  // The border follows its curve within the marching tolerance, and ten resolutions beyond it;
  // the nearest border is the one on the curve, so a large tolerance finds it too (an
  // extrapolation's far border lies a whole width away). Held to ten resolutions alone, a border
  // marched within a tolerance above them was not measured, and its tangency never checked.
  const double reach = 10.0 * factory->GetTolerance()->GetResolution() +
                       (std::isfinite(marchedLength) ? std::max(marchedLength, 0.0) : 0.0);
  double gap = 0.0;
  bool notFinite = false;
  ChainSearch search(factory, distances, curve, bothSidesOfKnots);
  // Within the reach of one point of the curve, a border cannot be told from a collapsed end.
  const Border border = FindBorder(search, surface, choice == BorderChoice::kNearest ? 0.0 : reach,
                                   choice == BorderChoice::kCoveringWithinTheCurve, gap, notFinite);
  if (!(gap <= reach)) {
    // A surface that answers no number on its borders cannot be told to lie off the curve: it
    // misses, as a figure that is not a number does.
    if (notFinite) joint.found = true, joint.gap = HUGE_VAL;
    return joint;
  }
  joint.found = true;
  // At a vertex where the chain turns, or its support creases, the figures jump: each side of it
  // is measured against its own piece, one of the two that meet there.
  const VertexFeet feet = FeetOfVertices(search, surface, border);
  // Every figure counts in shares of what it may reach.
  const double angleResolution = factory->GetResolution(1);
  const double gapScale = allowedGap > 0.0 ? allowedGap : factory->GetTolerance()->GetResolution();
  // A climb of the gap measures the gap alone, one of the angle the angle too; what a point is
  // not measured for is left 0 and cannot raise the joint's figures.
  const auto score = [&](double s, int figure) {
    const MeasuredFigures wanted = figure == 0   ? MeasuredFigures::kGap
                                   : figure == 1 ? MeasuredFigures::kAngle
                                                 : MeasuredFigures::kAll;
    const PointFigures figures =
        MeasureAt(search, surface, border.At(surface, s), border.iso, curvature, 0, -1, wanted);
    joint.gap = Worse(joint.gap, figures.gap);
    joint.angle = Worse(joint.angle, figures.angle);
    joint.curvatureExcess = Worse(joint.curvatureExcess, figures.excess);
    return Shares{figures.gap / gapScale, figures.angle / angleResolution, figures.excess};
  };
  // The gap always counts, the angle from tangency on, the curvature at curvature.
  const int counted = 1 + std::clamp(continuity, 0, 2);
  ClimbPeaks(score, SamplePlaces(surface, border, feet.shares, besideKnots), counted,
             focusedClimbs);
  joint.gap = Worse(joint.gap, feet.gap);
  for (size_t k = 0; k < feet.shares.size(); ++k) {
    for (const double side : {-kBesideVertex, kBesideVertex}) {
      const PointFigures figures = MeasureAt(
          search, surface, border.At(surface, std::clamp(feet.shares[k] + side, 0.0, 1.0)),
          border.iso, curvature, feet.pieces[k], 2);
      joint.gap = Worse(joint.gap, figures.gap);
      joint.angle = Worse(joint.angle, figures.angle);
      joint.curvatureExcess = Worse(joint.curvatureExcess, figures.excess);
    }
  }
  return joint;
}

}  // namespace galvorn
