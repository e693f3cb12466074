#pragma once

#include <string>
#include <vector>

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"

// Generated families of valid NURBS inputs, for operators that must keep their promises on inputs
// their own tests never saw: uneven knots on a range other than [0, 1], rational or not, far from
// the origin, at small and large model sizes, with reversed parametrisations.

namespace galvorn::test {

/// One member of a family.
struct FamilyRow {
  int degree = 3;            // 2 to 5
  bool rational = false;     // weights between 0.3 and 1.7
  double size = 1;           // the model size: the shapes are about 10 size long
  double offset = 0;         // distance of the shape from the origin, in model units
  bool reversed = false;     // the parametrisation runs the other way
  double turn = 0;           // radians of a turn of the shape about a skew axis through `Origin`
  bool wideWeights = false;  // rational weights between 0.32 and 3.2 rather than 0.3 and 1.7
  bool jointed = false;      // an inner knot of multiplicity degree - 1 in each direction: C1
  std::string Name() const;
  /// The point the shape is moved to, at `offset` from the origin.
  QelMathPoint Origin() const;
  /// A point of the shape from its coordinates at size 1 about the origin: scaled, turned, moved.
  QelMathPoint Place(const QelMathVector& local) const;
  /// A direction of the shape's own frame at size 1, turned as `Place` turns it (not scaled).
  QelMathVector Turn(const QelMathVector& local) const;
};

/// Degrees 2 to 5 crossed with the other columns, about a dozen rows.
std::vector<FamilyRow> FamilyRows();

/// Rows 1e4 to 1e6 from the origin (1e-3 size rows 10 and 100 out), turned about a skew axis, at
/// sizes 1e-3, 1 and 1e3: the rounding of coordinates far out, in no frame of the axes.
std::vector<FamilyRow> FarTurnedFamilyRows();

/// Both.
std::vector<FamilyRow> AllFamilyRows();

/// Rows with a joint only C1 in each direction of degree 3 or more, most rational with weights
/// from 0.32 to 3.2, near and far out in a turned frame, at sizes 1e-3 to 1e3.
std::vector<FamilyRow> JointedFamilyRows();

/// `AllFamilyRows` and `JointedFamilyRows`.
std::vector<FamilyRow> EveryFamilyRow();

/// A clamped twisted curve of degree + 4 poles on uneven simple knots over [-0.7, 2.3] (and its
/// joint's poles more where jointed).
QelNurbsCurve* FamilyCurve(const QelGeoFactory& factory, const FamilyRow& row);

/// A plane curve (z = 0 before the offset) of the same kind, everywhere at x > 0: a profile.
QelNurbsCurve* FamilyPlaneCurve(const QelGeoFactory& factory, const FamilyRow& row);

/// A clamped surface of degree (row.degree, 7 - row.degree clamped to [2, 5]) on uneven knots,
/// u over [0.5, 3] and v over [-2, 1]; reversed runs u the other way.
QelNurbsSurface* FamilySurface(const QelGeoFactory& factory, const FamilyRow& row);

/// `FamilySurface` with its first row of poles along u gathered at their mean, the weights kept: a
/// pole along the border at the first knot in u, where the partial along v vanishes and the normal
/// is a limit. It is a cone's apex unless `tangentPlane`, which moves the second row into a plane
/// through the pole, so that the surface has a tangent plane there, as a sphere has at its poles.
QelNurbsSurface* FamilyPoleSurface(const QelGeoFactory& factory, const FamilyRow& row,
                                   bool tangentPlane = false);

/// The scale category of a factory for that model size.
int FamilyScaleCategory(const FamilyRow& row);

/// The same member at size 1, its offset scaled with it: the twin that a member of another size is
/// read against, the whole model scaled back.
FamilyRow UnitTwin(const FamilyRow& row);

/// The largest distance between two surfaces at equal (u, v) over the limits: on fractions that
/// are even and fill each span of both, its local peaks climbed.
double DistanceAtEqualParameters(const QelSurface& a, const QelSurface& b,
                                 const QelSurLimits& limits);

/// The surface with the span at one side (u low, u high, v low, v high) narrowed to `span` of
/// its range, the poles kept: the knot next to that end moves up to it.
QelSurface* SqueezedEndSpan(const QelGeoFactory& model, const QelNurbsSurface& surface, int side,
                            double span);

/// The largest distance from the points of each surface to their nearest points on the other, on
/// the same fractions of each one's limits, its local peaks climbed.
double NearestDistanceBothWays(const QelGeoFactory& factory, const QelSurface& a,
                               const QelSurface& b);

}  // namespace galvorn::test
