#pragma once

#include <optional>
#include <vector>

#include "platform/analysis/intersection/surface_march.h"

namespace galvorn::analysis {

/// A branch with one parameter for both surfaces: the length of the polygon of its points, two at
/// least. On each surface the place is the C2 quintic Hermite spline through the places of its
/// points, with the derivatives by arc length there.
struct MeetingCurve {
  std::vector<MeetingPoint> points;
  std::vector<double> params;  ///< one per point, from 0
  bool isClosed = false;
  bool crossesTangency = false;
  /// Both surfaces are planes: the places are affine in the parameter.
  bool isStraight = false;
  /// The largest distance between the images of the two places at one parameter, as measured.
  double gap = 0;

  /// The place on surface 0 or 1 at a parameter of the curve.
  UV At(int surface, double t) const;
};

/// Where a point lies along the polygon of some points: on the chord nearest to it.
struct PolygonPlace {
  std::size_t span = 0;
  double ratio = 0;
  double distance = 0;

  double Position() const { return static_cast<double>(span) + ratio; }
};

/// The nearest chord; there must be two points at least.
PolygonPlace NearestPlace(const std::vector<MeetingPoint>& points, const QelMathPoint& point);

/// The parameter of the curve nearest to a point of surface 0, or null when it is farther than
/// the distance or the curve has fewer than two points.
std::optional<double> ParamOf(const SurfaceMarch& march, const MeetingCurve& curve,
                              const QelMathPoint& point, double distance);

/// Where the fit measures the gap of a span between two points of the curve.
enum class MeetingGapMeasure {
  /// At a quarter, a half and three quarters of it: a peak between them may pass unseen.
  kAtThreeChecks,
  /// At seven points, with the top of each lobe that nears the bound climbed.
  kAcrossTheSpan,
};

/// Adds points of the intersection where the two images at one parameter part by more than the
/// bound, as measured, until none does or a point cannot be added.
MeetingCurve FitMeetingCurve(const SurfaceMarch& march, const MeetingBranch& branch, double bound,
                             MeetingGapMeasure measure);

/// The quintic p-NURBS of the curve on surface 0 or 1, or a p-line when it is straight.
QelPCurve* CreateMeetingPCurve(const QelGeoFactory& factory, const MeetingCurve& curve,
                               const QelSurface& surface, int side);

/// A new intersection curve over the two p-curves, with their common parameter.
QelEdgeCurve* CreateMeetingEdgeCurve(const QelGeoFactory& factory, const MeetingCurve& curve,
                                     const QelSurface& first, const QelSurface& second);

}  // namespace galvorn::analysis
