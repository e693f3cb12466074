#include "platform/analysis/intersection/meeting_curve.h"

#include <algorithm>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/parameter_map.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/hermite.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/spline/multiform.h"
#include "platform/analysis/search/bezier.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn::analysis {
namespace {

constexpr int kDegree = 5;
constexpr int kInnerMultiplicity = 3;  // so the spline is C2
/// Each span is checked at these ratios, and halved where it fails.
constexpr double kCheckRatios[] = {0.25, 0.5, 0.75};
/// Points measured inside a span across it. Each place is a quintic that meets the true one to
/// second order at both ends, so the gap rises from nothing there in one lobe or a few, and seven
/// points put a lower one on each side of every top.
constexpr int kSpanPoints = 7;
/// A lobe whose highest point passes this share of the bound has its top climbed.
constexpr double kClimbShare = 0.5;
/// The climb stops within this share of the span.
constexpr double kClimbRatio = 1e-3;
constexpr int kMaxRefinements = 16;
constexpr std::size_t kMaxPoints = 200000;
/// The gap between two evaluated points is rounding below this share of their size: the fits of
/// ordinary intersections settle some four times below it.
constexpr double kRoundingShare = 512 * kEpsilon;

/// The lengths of the polygon, from 0.
std::vector<double> PolygonParams(const std::vector<MeetingPoint>& points) {
  std::vector<double> params = {0};
  for (std::size_t i = 1; i < points.size(); ++i) {
    params.push_back(params.back() + points[i].point.DistanceTo(points[i - 1].point));
  }
  return params;
}

QelMathPoint ImageOf(const SurfaceMarch& march, int surface, const UV& at) {
  const SurfaceChart& chart = march.Chart(surface);
  return EvalSurface(chart.Surface(), chart.Unwrapped(), at, 0).point;
}

double GapAt(const SurfaceMarch& march, const MeetingCurve& curve, double t) {
  return ImageOf(march, 0, curve.At(0, t)).DistanceTo(ImageOf(march, 1, curve.At(1, t)));
}

/// The largest gap of a span at its three checks.
double GapAtThreeChecks(const SurfaceMarch& march, const MeetingCurve& curve, std::size_t span) {
  double worst = 0;
  for (const double ratio : kCheckRatios) {
    worst = std::max(
        worst, GapAt(march, curve, AtRatio(curve.params[span], curve.params[span + 1], ratio)));
  }
  return worst;
}

/// The largest gap of a span, from points across it: the top of each lobe whose highest point
/// passes the climb's share of the bound is searched between that point's neighbours. The ends
/// are points of the intersection, where the gap is the march's accuracy, far below the bound.
double GapAcrossTheSpan(const SurfaceMarch& march, const MeetingCurve& curve, std::size_t span,
                        double bound) {
  const double low = curve.params[span];
  const double high = curve.params[span + 1];
  double params[kSpanPoints + 2];
  double gaps[kSpanPoints + 2];
  params[0] = low;
  params[kSpanPoints + 1] = high;
  gaps[0] = gaps[kSpanPoints + 1] = 0;
  double worst = 0;
  for (int k = 1; k <= kSpanPoints; ++k) {
    params[k] = AtRatio(low, high, static_cast<double>(k) / (kSpanPoints + 1));
    gaps[k] = GapAt(march, curve, params[k]);
    worst = std::max(worst, gaps[k]);
  }
  const auto lessGap = [&](double t) { return -GapAt(march, curve, t); };
  for (int k = 1; k <= kSpanPoints; ++k) {
    if (gaps[k] <= kClimbShare * bound || gaps[k] < gaps[k - 1] || gaps[k] < gaps[k + 1]) continue;
    const QelSearchResult top = FindBracketedMinimum(
        lessGap, params[k - 1], params[k + 1], params[k], -gaps[k], kClimbRatio * (high - low));
    worst = std::max(worst, -top.value);
  }
  return worst;
}

/// The point of the intersection halfway along a span, held to the plane normal to its chord.
std::optional<MeetingPoint> Halfway(const SurfaceMarch& march, const MeetingCurve& curve,
                                    std::size_t span) {
  const MeetingPoint& before = curve.points[span];
  const MeetingPoint& after = curve.points[span + 1];
  const double t = 0.5 * (curve.params[span] + curve.params[span + 1]);
  const UVPair guess = {curve.At(0, t), curve.At(1, t)};
  const QelMathVector chord = after.point - before.point;
  if (chord.SquareNorm() == 0) return std::nullopt;
  const QelMathPoint origin = Midpoint(ImageOf(march, 0, guess[0]), ImageOf(march, 1, guess[1]));
  std::optional<MeetingPoint> middle = march.Converge(
      guess, MeetingConstraint::Plane(origin, chord.Normalized()), before.tangent + after.tangent);
  const double along = middle ? (middle->point - before.point).Dot(chord) / chord.SquareNorm() : 0;
  if (!middle || along <= 0 || along >= 1) return std::nullopt;
  return middle;
}

/// Whether the span after a point has no length: the march crossed a crease there.
bool IsBreakAt(const MeetingCurve& curve, std::size_t span) {
  return curve.points[span].isBreak && curve.points[span + 1].isBreak &&
         curve.params[span] == curve.params[span + 1];
}

/// The C2 quintic of the places on one surface between two points, as the data of a multiform.
QelMathNurbsMultiForm HermiteForm(const MeetingCurve& curve, int side, std::size_t first,
                                  std::size_t last) {
  QelMathSetOfPointsND places(2);
  QelMathSetOfPointsND velocities(2);
  QelMathSetOfPointsND accelerations(2);
  for (std::size_t i = first; i <= last; ++i) {
    const MeetingPoint& point = curve.points[i];
    const double at[] = {point.at[side].u, point.at[side].v};
    const double velocity[] = {point.velocity[side].u, point.velocity[side].v};
    const double acceleration[] = {point.acceleration[side].u, point.acceleration[side].v};
    places.AddPoint(at);
    velocities.AddPoint(velocity);
    accelerations.AddPoint(acceleration);
  }
  const std::vector<double> params(curve.params.begin() + static_cast<std::ptrdiff_t>(first),
                                   curve.params.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  const QelKnotVector knots = QelKnotVector::CreateClamped(kDegree, params, kInnerMultiplicity);
  return {nullptr, knots, places, velocities, &accelerations};
}

/// The knots repeated by multiplicity.
std::vector<double> FlatKnots(const QelKnotVector& knots) {
  std::vector<double> flat;
  for (int k = 1; k <= knots.GetNumberOfKnots(); ++k) {
    flat.insert(flat.end(), knots.GetKnotMultiplicity(k), knots.GetKnotValue(k));
  }
  return flat;
}

}  // namespace

PolygonPlace NearestPlace(const std::vector<MeetingPoint>& points, const QelMathPoint& point) {
  PolygonPlace nearest{0, 0, kUnbounded};
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const QelMathVector chord = points[i + 1].point - points[i].point;
    const double ratio = NearestRatioOnSegment(points[i].point, points[i + 1].point, point);
    const double distance = point.DistanceTo(points[i].point + chord * ratio);
    if (distance < nearest.distance) nearest = {i, ratio, distance};
  }
  return nearest;
}

std::optional<double> ParamOf(const SurfaceMarch& march, const MeetingCurve& curve,
                              const QelMathPoint& point, double distance) {
  if (curve.points.size() < 2) return std::nullopt;
  const PolygonPlace place = NearestPlace(curve.points, point);
  const double low = curve.params[place.span];
  const double high = curve.params[place.span + 1];
  const auto squareDistance = [&](double t) {
    return ImageOf(march, 0, curve.At(0, t)).SquareDistanceTo(point);
  };
  double best = AtRatio(low, high, place.ratio);
  double bestValue = squareDistance(best);
  for (const double end : {low, high}) {
    if (squareDistance(end) <= bestValue) {
      best = end;
      bestValue = squareDistance(end);
    }
  }
  if (high > low) {
    const QelSearchResult found = FindBracketedMinimum(squareDistance, low, high, best, bestValue);
    if (found.value < bestValue) {
      best = found.x;
      bestValue = found.value;
    }
  }
  if (std::sqrt(bestValue) > distance) return std::nullopt;
  return best;
}

UV MeetingCurve::At(int surface, double t) const {
  const auto after = std::upper_bound(params.begin() + 1, params.end() - 1, t);
  const std::size_t span = static_cast<std::size_t>(after - params.begin()) - 1;
  const MeetingPoint& a = points[span];
  const MeetingPoint& b = points[span + 1];
  const double length = params[span + 1] - params[span];
  const double ratio = length > 0 ? (t - params[span]) / length : 0;
  const UV& da = a.velocity[surface];
  const UV& db = b.velocity[surface];
  const UV& sa = a.acceleration[surface];
  const UV& sb = b.acceleration[surface];
  if (isStraight) {
    return {AtRatio(a.at[surface].u, b.at[surface].u, ratio),
            AtRatio(a.at[surface].v, b.at[surface].v, ratio)};
  }
  const double square = length * length;
  return {QelMathEvalHermiteQuintic(a.at[surface].u, da.u * length, sa.u * square, b.at[surface].u,
                                    db.u * length, sb.u * square, ratio),
          QelMathEvalHermiteQuintic(a.at[surface].v, da.v * length, sa.v * square, b.at[surface].v,
                                    db.v * length, sb.v * square, ratio)};
}

// A bound below the rounding of the gaps would halve the spans to the limit of points.
MeetingCurve FitMeetingCurve(const SurfaceMarch& march, const MeetingBranch& branch, double bound,
                             MeetingGapMeasure measure) {
  double magnitude = 0;
  for (const MeetingPoint& point : branch.points) {
    magnitude = std::max(magnitude, Magnitude(point.point));
  }
  bound = std::max(bound, kRoundingShare * magnitude);
  MeetingCurve curve;
  curve.points = branch.points;
  curve.isClosed = branch.isClosed;
  curve.crossesTangency = branch.crossesTangency;
  curve.params = PolygonParams(curve.points);
  for (int round = 0; round < kMaxRefinements; ++round) {
    std::vector<MeetingPoint> refined = {curve.points.front()};
    bool isRefined = false;
    curve.gap = 0;
    for (std::size_t span = 0; span + 1 < curve.points.size(); ++span) {
      if (IsBreakAt(curve, span)) {
        refined.push_back(curve.points[span + 1]);
        continue;
      }
      const double worst = measure == MeetingGapMeasure::kAcrossTheSpan
                               ? GapAcrossTheSpan(march, curve, span, bound)
                               : GapAtThreeChecks(march, curve, span);
      curve.gap = std::max(curve.gap, worst);
      const std::optional<MeetingPoint> middle = worst > bound && curve.points.size() < kMaxPoints
                                                     ? Halfway(march, curve, span)
                                                     : std::nullopt;
      if (middle) {
        refined.push_back(*middle);
        isRefined = true;
      }
      refined.push_back(curve.points[span + 1]);
    }
    if (!isRefined) {
      // Spans over the bound that were not halved: the limit of points was reached.
      if (curve.gap > bound) qelvyrerror();
      return curve;
    }
    curve.points = std::move(refined);
    curve.params = PolygonParams(curve.points);
  }
  // The last round added points, and the gap it measured may still exceed the bound.
  if (curve.gap > bound) qelvyrerror();
  return curve;
}

QelPCurve* CreateMeetingPCurve(const QelGeoFactory& factory, const MeetingCurve& curve,
                               const QelSurface& surface, int side) {
  if (curve.isStraight) {
    const UV& start = curve.points.front().at[side];
    const UV& velocity = curve.points.front().velocity[side];
    return factory.CreatePLine(QelMathPoint2D(start.u, start.v),
                               QelMathVector2D(velocity.u, velocity.v), 0, curve.params.back(),
                               &surface);
  }
  // One C2 piece between creases; the pieces join at a knot of full multiplicity.
  std::vector<double> flat;
  std::vector<double> poles;
  std::size_t first = 0;
  for (std::size_t span = 0; span + 1 < curve.points.size(); ++span) {
    const bool isLast = span + 2 == curve.points.size();
    if (!isLast && !IsBreakAt(curve, span)) continue;
    const std::size_t last = isLast ? span + 1 : span;
    const QelMathNurbsMultiForm form = HermiteForm(curve, side, first, last);
    std::vector<double> pieceKnots = FlatKnots(*form.GetKnotVector());
    const bool isFirstPiece = flat.empty();
    // A joint has its knot as often as the degree, and one pole.
    flat.insert(flat.end(), pieceKnots.begin() + (isFirstPiece ? 0 : kDegree + 1),
                pieceKnots.end() - (isLast ? 0 : 1));
    for (int i = isFirstPiece ? 0 : 1; i < form.GetNumberOfCPs(); ++i) {
      poles.push_back(form.GetControlPoints()[i].GetX());
      poles.push_back(form.GetControlPoints()[i].GetY());
    }
    first = span + 1;
  }
  return factory.CreatePNurbs(QelKnotVector::CreateFromFlatKnots(kDegree, flat), false,
                              poles.data(), nullptr, &surface);
}

QelEdgeCurve* CreateMeetingEdgeCurve(const QelGeoFactory& factory, const MeetingCurve& curve,
                                     const QelSurface& first, const QelSurface& second) {
  QelTemporary<QelPCurve> onFirst(CreateMeetingPCurve(factory, curve, first, 0));
  QelTemporary<QelPCurve> onSecond(CreateMeetingPCurve(factory, curve, second, 1));
  const QelLinearMapX map(onFirst.Get(), onFirst->GetLimits(), onSecond.Get(),
                          onSecond->GetLimits(), curve.gap, 1);
  const QelMapX* maps[] = {&map};
  QelEdgeCurve* edge = factory.CreateIntersectionCurve(maps, curve.gap);
  onFirst.Release();
  onSecond.Release();
  return edge;
}

}  // namespace galvorn::analysis
