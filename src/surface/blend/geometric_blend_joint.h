#pragma once

namespace galvorn {

class QelFrFCompositeCurve;
class QelGeoFactory;
class QelNurbsSurface;
class QelSoftwareConfiguration;

/// How a made blend meets the support of one of its curves, measured from the two geometries
/// along the border of the surface that lies on the curve.
struct BlendJoint {
  bool found = false;  ///< a border of the surface lies on the curve within the resolution
  /// The largest distance of the border from the curve: sampled along the border, and from each
  /// inner vertex of the curve to the border, where a border that rounds a kink leaves it most.
  double gap = 0.0;
  double angle = 0.0;  ///< the largest angle of the normals, in radians
  /// The largest jump of normal curvature across the border over what is allowed there: a tenth
  /// of the support's own curvature, and never less than the curvature resolution. Above 1, the
  /// border is not curvature continuous.
  double curvatureExcess = 0.0;
};

/// How the border on the curve is told from the others.
enum class BorderChoice {
  kNearest,   ///< the border whose points lie nearest the curve
  kCovering,  ///< the nearest of those that cover more of the curve than the reach
  /// The same, the reach held to half the widest cover: a reach of the whole curve or more (a
  /// tolerance far above the model) made every border collapsed, and the nearest, an end, was
  /// judged alone.
  kCoveringWithinTheCurve,
};

/// The share of the support's curvature across that a G2 border may miss.
inline constexpr double kBlendCurvatureShare = 0.1;

/// Samples the border of `surface` that lies on `curve` at `continuity` (0 to 2): the gap, from 1
/// the angle, at 2 the curvature across too.
/// A border lies on the curve within ten resolutions beyond `marchedLength`, the distance the
/// march held its points to. The search climbs the peaks of the gap in shares of `allowedGap`,
/// those of the angle in shares of the angle resolution, and measures both sides of each inner
/// vertex of the curve against their own pieces, where a kink or a crease makes the figures jump;
/// at the vertex itself the better piece counts. A surface with no border on the curve is
/// answered not found, unless a point of its borders is not a number: it is then found with an
/// infinite gap, as any figure that is not a number counts as infinite. A curve without supports
/// has a gap and no angle. With `besideKnots` the
/// border is also sampled on both sides of each inner knot of the surface along it, and climbed
/// from there: on rational supports of high degree the curvature miss peaks sharply at them.
/// With a covering `choice` a border whose points all fall within that reach of one point of the
/// curve is not the one on it while another border covers more of the curve: a blend narrower
/// than its tolerance (an extrapolation as wide as the model scale of 1e-6, along a border of
/// 4e4) has ends nearer the curve than its border along it, and was judged at an end alone.
/// With `focusedClimbs` a climb measures only the figure it climbs, and once the border misses (at
/// a sample or at the top of a climb) each figure left climbs only its highest peak, since the
/// border is refused whatever the others reach; a border that holds all its figures is climbed at
/// every peak of every figure, as before.
/// The nearest points on the curve and on the border run at the level of `distances` (null: level
/// 0), which tells on helix pieces alone.
/// With `bothSidesOfKnots` a border point on a knot of its support across which the support is
/// only tangent-continuous takes the better of the support's curvatures on the two sides of the
/// knot: a blend cut there ends on each patch from its own side, and the support evaluated at
/// the knot answers one side's alone.
BlendJoint MeasureBlendJoint(const QelGeoFactory* factory,
                             const QelSoftwareConfiguration* distances,
                             const QelNurbsSurface& surface, const QelFrFCompositeCurve& curve,
                             int continuity, double marchedLength, double allowedGap,
                             bool besideKnots, BorderChoice choice, bool focusedClimbs,
                             bool bothSidesOfKnots = false);

}  // namespace galvorn
