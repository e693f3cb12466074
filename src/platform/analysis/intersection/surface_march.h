#pragma once

#include <array>
#include <optional>
#include <vector>

#include "galvorn/platform/numerics/matrix/square_matrix.h"
#include "platform/analysis/intersection/surface_chart.h"

// The march along the curve where two surfaces meet. Surface 0 is the first and 1 the second. On a
// full turn a parameter goes on counting, so a branch that crosses a seam stays continuous.

namespace galvorn::analysis {

/// Below this sine between their normals two surfaces are tangent.
inline constexpr double kTangentSine = 1e-7;

/// A place on each of the two surfaces.
using UVPair = std::array<UV, 2>;

/// A point where the two surfaces meet, with the shape there of the curve along which they do.
struct MeetingPoint {
  UVPair at;
  QelMathPoint point;  ///< on surface 0
  /// Unit, in the sense of the march. Where the surfaces are tangent it goes straight on.
  QelMathVector tangent;
  QelMathVector curvature;  ///< the second derivative of the point by arc length
  UVPair velocity;          ///< the derivative of `at` by arc length
  UVPair acceleration;      ///< and the second
  double sine = 0;          ///< of the angle between the normals
  bool isOnBorder = false;  ///< of one of the domains
  /// One of the two points, at one place, where the march crosses a crease of a surface: the first
  /// has the shape before it and the second the shape after it.
  bool isBreak = false;
};

/// What holds a point while it is converged onto both surfaces: a plane, or one parameter.
struct MeetingConstraint {
  /// The plane through `origin`, normal to `normal`, which is unit.
  static MeetingConstraint Plane(const QelMathPoint& origin, const QelMathVector& normal) {
    return {origin, normal, -1, 0, 0};
  }
  /// The parameter `axis` (0 for u) of surface `surface` at `value`.
  static MeetingConstraint Parameter(int surface, int axis, double value) {
    return {{}, {}, surface, axis, value};
  }

  QelMathPoint origin;
  QelMathVector normal;
  int surface;  ///< -1 for a plane
  int axis;
  double value;
};

/// A branch, in the order of its march.
struct MeetingBranch {
  std::vector<MeetingPoint> points;
  /// Its last point is its first, on the same turn or one turn on.
  bool isClosed = false;
  /// It passes a point where the surfaces are tangent.
  bool crossesTangency = false;
};

/// The same point walked the other way.
MeetingPoint Reversed(MeetingPoint point);

/// Follows the curves along which two rectangles of surfaces meet.
class SurfaceMarch {
 public:
  SurfaceMarch(const SurfaceChart& first, const SurfaceChart& second);

  const SurfaceChart& Chart(int surface) const { return *_Charts[surface]; }
  double Resolution() const { return _Resolution; }

  /// Newton's method from a guess; null when it does not converge within the search boxes. The
  /// tangent of the result points along `sense`, unless that is null.
  std::optional<MeetingPoint> Converge(const UVPair& guess, const MeetingConstraint& constraint,
                                       const QelMathVector& sense) const;
  /// The same held to the plane through the guess that is normal to the intersection there.
  std::optional<MeetingPoint> ConvergeSeed(const UVPair& guess) const;
  /// The point and its shape at a place where the surfaces meet. On a crease a surface is read from
  /// its side in `boxes`, when they are given.
  MeetingPoint Describe(const UVPair& at, const QelMathVector& sense,
                        const std::array<UVBox, 2>* boxes = nullptr) const;

  /// The branch through a point, both ways, until it leaves a domain or closes. Null when it
  /// stalls.
  std::optional<MeetingBranch> Trace(const MeetingPoint& start) const;

  /// Whether a place lies inside both domains, on a full turn whatever the turn.
  bool IsInside(const UVPair& at) const;

 private:
  struct Walk;
  struct Jet;
  struct Crease;

  Jet Evaluate(int surface, const UV& at, int order, const UVBox* box = nullptr) const;
  std::optional<Crease> CreaseBetween(const MeetingPoint& here, const MeetingPoint& next) const;
  std::optional<std::array<MeetingPoint, 2>> CrossCrease(const MeetingPoint& here,
                                                         const MeetingPoint& next,
                                                         const Crease& crease) const;
  std::optional<Walk> WalkFrom(const MeetingPoint& start, bool mayClose) const;
  /// Where a step of that length aims, on the parabola of the curvature.
  static QelMathPoint Aim(const MeetingPoint& here, double length) {
    return here.point + here.tangent * length + here.curvature * (0.5 * length * length);
  }
  std::optional<MeetingPoint> Step(const MeetingPoint& here, double length) const;
  /// Whether a step lands where it aimed and turns little: else it may have jumped to another
  /// branch, or the curve turns faster than the step assumed.
  bool Follows(const MeetingPoint& here, const MeetingPoint& next, double length) const;
  std::optional<MeetingPoint> BorderCrossing(const MeetingPoint& here,
                                             const MeetingPoint& outside) const;
  double StepLimit(const MeetingPoint& here) const;

  std::array<const SurfaceChart*, 2> _Charts;
  std::array<UVBox, 2> _SearchBoxes;  ///< the domains with a margin, opened on full turns
  /// By surface and by axis, the values inside the domain at which the surface is not C1, rising.
  std::array<std::array<std::vector<double>, 2>, 2> _Creases;
  double _Resolution;
  double _Size;  ///< the smaller of the two
  /// Of the Newton steps, kept so that they do not allocate.
  mutable QelMathNxNFullMatrix _Jacobian{4};
};

}  // namespace galvorn::analysis
