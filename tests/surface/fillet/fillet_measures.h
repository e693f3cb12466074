#pragma once

#include <vector>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "surface/blend/joint_measures.h"

// Measures of the fillet approximation's results, taken from their geometry alone: borders against
// their supports by the supports' own nearest points, the curvature across and its derivative by
// both surfaces' own derivatives, and results against each other.

namespace galvorn {
class QelPLine;
}

namespace galvorn::fillet_measures {

using Vector = QelMathVector;

constexpr double kDefaultG2 = 0.05;  // the operator's G2 tolerance unless the caller sets one
constexpr double kFar = 1e300;       // no bound on a range of parameters

/// What one side of an approximation reaches, in the model's resolutions: the largest distance of
/// its borders from the support and angle of the normals there, by the support's nearest points;
/// the largest distance from the fillet's border; and the deviation that the operator reports. At
/// G2 and G3, how far the curvature across the borders misses the support's, in what the
/// operator's G2 grade allows (see `CurvatureAcross`).
struct Side {
  double gap = 0, angle = 0, fromTrace = 0, reported = -1, curvature = 0, slope = 0;
};

/// How consecutive results meet, in resolutions and angle resolutions.
struct Junctions {
  int results = 0;
  double gap = 0, angle = 0;
};

/// Each result against the next in chain order: the border of the first nearest to the second,
/// by the second's nearest points.
void MeasureJunctions(const QelGeoFactory& factory, const QelList<QelSurface*>& results,
                      Junctions& junctions);

/// The nearest points of `support`, by one search moved from point to point, each search made
/// from no start: the dense measures below take some thousand feet a border.
joint_measures::FootFunction MovedSearch(const QelGeoFactory* factory, const QelSurface& support);
/// The same on a p-line: the feet are its surface parameters.
joint_measures::FootFunction MovedSearch(const QelGeoFactory* factory, const QelPLine& line);

/// The fillet's own bending across at `u` of `result`, u along the spine: that of the circle
/// through both borders of its section that turns as the section does between them,
/// 2 sin(a / 2) / c, a the angle between the section's tangents at its ends and c the chord, from
/// the result's own derivatives. This, not the ball's curvature, scales the operator's grades
/// where the support does not bend: the operator is given fillet faces, not a ball, and a face's
/// section need not be an arc of the ball's (a section oblique to the spine is not).
double SectionBending(const QelSurface& result, double u);

/// The largest miss of the curvature across the border of `result` at v = `v` off the support's,
/// in what the operator's G2 grade allows: the curvature resolution and the G2 tolerance `g2` of
/// the larger of the support's curvature and the fillet's own bending (see `SectionBending`). The
/// normal curvatures are taken along the direction normal to the border in the result's tangent
/// plane, the result's at the border and the support's at its nearest point, each from its own
/// second derivatives; at 400 places and both sides of every knot, every peak climbed, as the
/// fit's knots can be close near an end. Only over u in [`uFrom`, `uTo`] where they are given.
double CurvatureAcross(const QelGeoFactory& factory, const QelSurface& result, double v,
                       const QelSurface& support, double g2, double uFrom = -kFar,
                       double uTo = kFar);

/// The derivative per unit length of the normal curvature of `surface` at `at`, along the geodesic
/// that leaves there in the unit direction `tangent` of its tangent plane, the normal turned
/// towards `side`: the third derivative of the height over the tangent plane along the geodesic,
/// whose parameter acceleration (a'', b'') has no tangential part.
double NormalCurvatureSlope(const QelSurface& surface, const QelSurParam& at, const Vector& tangent,
                            const Vector& side);

/// At G3, the largest miss of the derivative of the curvature across the border of `result` at
/// v = `v` off the support's, along the geodesics leaving the border normal to it, each from its
/// surface's own third derivatives, in what may be missed: the curvature resolution times the
/// fillet's own bending (see `SectionBending`) and the G2 tolerance `g2` of the larger of the
/// support's derivative and that bending squared. Densely, as `CurvatureAcross`.
double CurvatureSlopeAcross(const QelGeoFactory& factory, const QelSurface& result, double v,
                            const QelSurface& support, double g2, double uFrom = -kFar,
                            double uTo = kFar);

/// The largest distance of the borders of `result` from the nearer of `supports` (in
/// resolutions) and angle with its normals there (in angle resolutions), and at G2 and G3 the
/// miss of the curvature across (at G3 its derivative too) in what the grade allows.
Side MeasureOnNearest(const QelGeoFactory& factory, const QelSurface& result,
                      const std::vector<const QelSurface*>& supports, int continuity,
                      double g2 = kDefaultG2);

}  // namespace galvorn::fillet_measures
