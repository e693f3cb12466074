/*
 * Builds sample fillets between two supports, each with two functions of a world point: its
 * distance from the centre line or axis, and the radius that goes with it. Shapes are worked out
 * in a local frame and carried into the world by a size, `Motion` and an offset. The size and
 * offset are shared state, which `Placement` sets and restores. Rolling samples pass sections with
 * derivatives through `Rolling`; canonical ones hand the factory a cylinder, cone or torus. Some
 * sample functions read the shared state when called, so a sample is to be measured under the
 * placement it was made in.
 */
#include "support/fillets.h"

#include <cmath>

#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/section_surface.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/transformation.h"

namespace galvorn::sample_fillets {
namespace {

using Vector = QelMathVector;
using Point = QelMathPoint;

const QelMathVector kZ(0, 0, 1);

/// The size and the offset of the wedges being made: local lengths are multiplied by the size
/// before the motion, and the offset is added after it.
struct PlacementState {
  double size = 1;
  Vector offset;
};
// The helpers read this one state at each call instead of taking it as an argument, so a change
// halfway through a sample would mix two placements.
PlacementState& CurrentPlacement() {
  static PlacementState placement;
  return placement;
}

/// A point in the local frame of the samples.
Point Local(const Point& world) {
  // Undoes `World` in the opposite order: the offset, the motion, then the size, which must not be
  // zero.
  QelMathTransformation inverse;
  Motion().Inverse(inverse);
  const PlacementState& placement = CurrentPlacement();
  return Point(Vector(inverse * Point(world - placement.offset)) / placement.size);
}

// At size 2 a local length of 3 becomes 6, while the offset is added as it stands, in world units.
Point World(const Vector& local) {
  const PlacementState& placement = CurrentPlacement();
  return Motion() * Point(local * placement.size) + placement.offset;
}
// The offset is left out but the size stays in, since derivatives grow with the shape while the
// spine parameter does not. A unit vector therefore comes out with the length `size`.
Vector WorldVector(const Vector& local) { return Motion() * (local * CurrentPlacement().size); }

/// One section of a rolling fillet and its two derivatives in the spine parameter, in the local
/// frame.
struct Jet {
  // The index is the order of the derivative, 0 being the position. `p1` and `p2` are the contacts
  // on the two supports.
  Vector p1[3], p2[3], center[3];
  double angle;
};

QelSectionSurface* Rolling(const QelGeoFactory& factory, const std::vector<double>& spine,
                           const std::function<Jet(double)>& jetAt) {
  // A record holds ten numbers: three triples of coordinates and the angle.
  QelMathSetOfPointsND parameters(1),
      sets[3] = {QelMathSetOfPointsND(10), QelMathSetOfPointsND(10), QelMathSetOfPointsND(10)};
  for (const double u : spine) {
    parameters.AddPoint(u);
    const Jet jet = jetAt(u);
    for (int order = 0; order < 3; ++order) {
      std::vector<double> record;
      for (const Vector& v : {jet.p1[order], jet.p2[order], jet.center[order]}) {
        // Only positions take the offset; in a derivative, a limit of differences of points, it
        // cancels.
        const Vector world = order == 0 ? Vector(World(v)) : WorldVector(v);
        record.insert(record.end(), {world.GetX(), world.GetY(), world.GetZ()});
      }
      // The angle is constant along the wedges and the torus, so its derivatives are 0. A jet with
      // a varying angle would need them filled in here.
      record.push_back(order == 0 ? jet.angle : 0);
      sets[order].AddPoint(record.data());
    }
  }
  return factory.CreateSectionSurface(parameters, sets[0], sets[1], sets[2]);
}

QelPlane* PlaneThrough(const QelGeoFactory& factory, const Vector& first, const Vector& second) {
  return factory.CreatePlane(
      QelMathPlane(World(Vector()), WorldVector(first), WorldVector(second)));
}

/// The p-line of a plane through the images of two local points.
QelCurve* LineOn(const QelGeoFactory& factory, const QelPlane* plane, const Vector& from,
                 const Vector& to) {
  // The order of the two points sets the direction of the trace, which has to follow the spine.
  QelSurParam start, end;
  plane->GetParam(World(from), start);
  plane->GetParam(World(to), end);
  return factory.CreatePLine(start, end, plane);
}

/// Two planes along the x axis, the floor z = 0 and a wall at `angle` from it, and a radius that
/// is linear in x: r(x) = r0 + slope x, for x in [0, 20].
struct Wedge {
  double angle, r0, slope;

  Vector FloorNormal() const { return kZ; }
  Vector WallDirection() const { return {0, std::cos(angle), std::sin(angle)}; }
  /// The normal of the wall towards the inside of the wedge.
  Vector WallNormal() const { return {0, std::sin(angle), -std::cos(angle)}; }
  double Radius(double x) const { return r0 + slope * x; }
  /// The distance of the centre from the edge, over the radius.
  double Reach() const { return 1 / std::sin(angle / 2); }
  Vector Bisector() const { return {0, std::cos(angle / 2), std::sin(angle / 2)}; }
  // At r / sin(angle / 2) along the bisector the centre is r from both planes. For 70 degrees and
  // r = 3 that is 5.23 from the edge, at y = 4.28 and z = 3.
  Vector Center(double x) const { return Vector(x, 0, 0) + Bisector() * (Reach() * Radius(x)); }
  // Constant, because the radius is linear in x; hence the zero second derivatives in `JetAt`.
  Vector CenterSpeed() const { return Vector(1, 0, 0) + Bisector() * (Reach() * slope); }

  Jet JetAt(double x) const {
    // Stepping back from the centre by the radius along a plane's normal reaches the contact, and
    // the speeds are the same expressions differentiated in x. Both radii stand at right angles to
    // their planes, so the angle between them is pi - angle: 110 degrees for a wedge of 70.
    const Vector o = Center(x), speed = CenterSpeed();
    return {{o - FloorNormal() * Radius(x), speed - FloorNormal() * slope, Vector()},
            {o - WallNormal() * Radius(x), speed - WallNormal() * slope, Vector()},
            {o, speed, Vector()},
            QelPI - angle};
  }
};

struct WedgeSupports {
  QelPlane* floor;
  QelPlane* wall;
  QelCurve* floorTrace;
  QelCurve* wallTrace;
};

WedgeSupports Supports(const QelGeoFactory& factory, const Wedge& wedge, bool reversed = false) {
  WedgeSupports supports{PlaneThrough(factory, {1, 0, 0}, {0, 1, 0}),
                         PlaneThrough(factory, {1, 0, 0}, wedge.WallDirection()), nullptr, nullptr};
  // A reversed spine takes both traces with it, so that they start at the section where the fillet
  // starts.
  const Jet start = wedge.JetAt(reversed ? 20 : 0), end = wedge.JetAt(reversed ? 0 : 20);
  supports.floorTrace = LineOn(factory, supports.floor, start.p1[0], end.p1[0]);
  supports.wallTrace = LineOn(factory, supports.wall, start.p2[0], end.p2[0]);
  return supports;
}

/// `reversed` runs the spine from x = 20 to x = 0.
Sample RollingWedge(const QelGeoFactory& factory, const std::string& name, const Wedge& wedge,
                    bool reversed = false) {
  const WedgeSupports s = Supports(factory, wedge, reversed);
  QelSectionSurface* definition = Rolling(factory, {0, 3, 8, 13.5, 20}, [&](double u) {
    if (!reversed) return wedge.JetAt(u);
    // On the reversed spine u = 3 stands for x = 17. By the chain rule the first derivatives
    // change sign and the second ones would keep theirs.
    Jet jet = wedge.JetAt(20 - u);
    for (Vector* speed : {&jet.p1[1], &jet.p2[1], &jet.center[1]}) *speed = -*speed;
    return jet;
  });
  const double size = CurrentPlacement().size;
  Sample sample{
      name, factory.CreateFilletSurface(definition, 1, s.floor, s.wall, s.floorTrace, s.wallTrace),
      [wedge, size](const Point& p) {
        // The centre is taken at the point's own x, so the direction of the spine does not matter.
        // `size` was fixed when the sample was made, but `Local` reads the placement now, and the
        // two agree only while that placement stands.
        const Point local = Local(p);
        return size * (Vector(local) - wedge.Center(local.GetX())).Norm();
      },
      [wedge, size](const Point& p) { return size * wedge.Radius(Local(p).GetX()); }};
  return sample;
}

/// The cylinder of the constant wedge: its axis runs along -x, angles from the floor contact.
Sample CanonicalCylinder(const QelGeoFactory& factory, const Wedge& wedge) {
  // Only r0 enters the cylinder, so the wedge must have slope 0.
  const WedgeSupports s = Supports(factory, wedge);
  // Down crossed with -y is -x, so x from 0 to 20 becomes 0 to -20 along the axis. Angle 0 points
  // down at the floor contact, and pi - angle points at the wall contact.
  const Vector first = -wedge.FloorNormal(), second(0, -1, 0);
  const QelMathAxis axis(World(wedge.Center(0)), WorldVector(first), WorldVector(second),
                         WorldVector(first.Cross(second)));
  const double size = CurrentPlacement().size;
  const double r = wedge.r0 * size;
  QelCylinder* cylinder = factory.CreateCylinder(axis, r, -20 * size, 0, 0, QelPI - wedge.angle);
  const QelMathLine line(World(wedge.Center(0)), WorldVector({1, 0, 0}));
  return {"planes, canonical",
          factory.CreateFilletSurface(cylinder, 2, s.floor, s.wall, s.floorTrace, s.wallTrace),
          [line](const Point& p) { return line.DistanceTo(p); }, [r](const Point&) { return r; }};
}

/// The cone that envelops the balls of the rising wedge, from its apex on the edge.
Sample CanonicalCone(const QelGeoFactory& factory, const Wedge& wedge) {
  const WedgeSupports s = Supports(factory, wedge);
  // The radius falls to 0 here, and the centre meets the edge: for 2 + 0.1 x that is x = -20. The
  // slope must not be 0, as a constant radius has no apex.
  const double apexX = -wedge.r0 / wedge.slope;
  const Vector apex = wedge.Center(apexX);
  const Vector axisDirection = wedge.CenterSpeed() / wedge.CenterSpeed().Norm();
  // For the 80 degree wedge of slope 0.1 the centre moves 1.012 per unit of x, so the sine is
  // 0.0988 and the half angle of the cone about 5.7 degrees.
  const double sine = wedge.slope / wedge.CenterSpeed().Norm();  // dr / ds along the axis
  const double cosine = std::sqrt(1 - sine * sine);
  // Along a line of contact, the unit normal of the cone, cos b e - sin b a, is that of the
  // support, pointing away from the axis.
  const auto radialAt = [&](const Vector& normal) {
    // The axis climbs away from both planes by `sine` per unit of length, so adding that share of
    // it cancels the normal's part along the axis; dividing by `cosine` restores the length 1.
    return (-normal + axisDirection * sine) / cosine;
  };
  const Vector first = radialAt(wedge.FloorNormal());
  const Vector toWall = radialAt(wedge.WallNormal());
  // Keeps only what is perpendicular to `first`, so that the two span the plane across the axis.
  // The opening measured there is about 100.7 degrees for the same wedge, a little more than the
  // 100 of its section at constant x.
  Vector second = toWall - first * toWall.Dot(first);
  second = second / second.Norm();
  const double opening = std::acos(first.Dot(toWall));
  // The third direction of the axis has to point the way the cone widens. If the turn from floor
  // to wall is opposite to that, `second` flips and the wall lies at -opening. The angles then
  // start at the wall, which is why the supports and traces swap below. The 80 degree wedge goes
  // this way.
  const bool rising = first.Cross(second).Dot(axisDirection) > 0;
  if (!rising) second = -second;
  const QelMathAxis axis(World(apex), WorldVector(first), WorldVector(second),
                         WorldVector(first.Cross(second)));
  const double size = CurrentPlacement().size;
  // The range is given by the distances of the end centres from the apex: 20.24 and 40.48 for
  // radii 2 to 4 at size 1.
  const double start = (wedge.Center(0) - apex).Norm() * size;
  const double end = (wedge.Center(20) - apex).Norm() * size;
  QelCone* cone = factory.CreateCone(axis, 0, QelPIBY2 - std::asin(sine), rising ? 0 : -opening,
                                     rising ? opening : 0, start, end);
  const Point apexWorld = World(apex);
  const Vector axisWorld = WorldVector(axisDirection);
  const double tangent = sine / cosine;
  QelGeometry* low = rising ? static_cast<QelGeometry*>(s.floor) : s.wall;
  QelGeometry* high = rising ? static_cast<QelGeometry*>(s.wall) : s.floor;
  QelCurve* lowTrace = rising ? s.floorTrace : s.wallTrace;
  QelCurve* highTrace = rising ? s.wallTrace : s.floorTrace;
  return {"cone, canonical", factory.CreateFilletSurface(cone, 2, low, high, lowTrace, highTrace),
          [=](const Point& p) {
            // Measures from the axis and compares with the cone's radius at the same height,
            // whereas `RollingWedge` measures from the ball's centre at the same x.
            const Vector offset = p - apexWorld;
            return (offset - axisWorld * offset.Dot(axisWorld)).Norm();
          },
          [=](const Point& p) { return (p - apexWorld).Dot(axisWorld) * tangent; }};
}

// The plane z = 0 and the cylinder of radius 8 about z: the ball of radius 2 rolls around the
// cylinder, its centre on the circle of radius 10 at height 2. The spine parameter is the length
// of that circle, from the angle 0.2.

constexpr double kStartAngle = 0.2;

Vector Radial(double phi) { return {std::cos(phi), std::sin(phi), 0}; }
Vector Tangential(double phi) { return {-std::sin(phi), std::cos(phi), 0}; }

Jet TorusJet(double u) {
  // u is a length on the circle of radius 10, so phi grows by 1 / 10 per unit. The contact at
  // radius 8 therefore has the speed 0.8 t and the second derivative -0.08 e.
  const double phi = kStartAngle + u / 10;
  const Vector e = Radial(phi), t = Tangential(phi);
  return {{e * 10, t, -e / 10},
          {e * 8 + kZ * 2, t * 0.8, -e * 0.08},
          {e * 10 + kZ * 2, t, -e / 10},
          QelPIBY2};
}

struct TorusSupports {
  QelPlane* floor;
  QelCylinder* cylinder;
  QelCurve* floorTrace;
  QelCurve* cylinderTrace;
};

TorusSupports TorusSupportsOf(const QelGeoFactory& factory) {
  TorusSupports s{PlaneThrough(factory, {1, 0, 0}, {0, 1, 0}), nullptr, nullptr, nullptr};
  const QelMathAxis axis(World(Vector()), WorldVector({1, 0, 0}), WorldVector({0, 1, 0}),
                         WorldVector(kZ));
  const double size = CurrentPlacement().size;
  // The patch leaves room round the contacts: the trace lies at height 2 within [-1, 5], and its
  // angles, 0.2 to 1.77, within [0, 2].
  s.cylinder = factory.CreateCylinder(axis, 8 * size, -1 * size, 5 * size, 0, 2);
  QelSurParam center;
  s.floor->GetParam(World(Vector()), center);
  // The floor's first direction is the local x, so angles on it are those about z.
  s.floorTrace =
      factory.CreatePCircle(10 * size, center, kStartAngle, kStartAngle + QelPIBY2, s.floor);
  // The first parameter on the cylinder is a length, radius times angle, unlike the angles of the
  // floor's circle. At size 1 the trace runs from 1.6 to 14.17.
  s.cylinderTrace = factory.CreatePLine(
      s.cylinder->CreateParam(8 * size * kStartAngle, 2 * size),
      s.cylinder->CreateParam(8 * size * (kStartAngle + QelPIBY2), 2 * size), s.cylinder);
  return s;
}

double TorusCentreDistance(const Point& p) {
  const Vector local(Local(p));
  // The distance to the centre circle, in the half plane through z. The floor contact at radius 10
  // and height 0 gives hypot(0, -2) = 2, and the cylinder's at radius 8 and height 2 gives 2 as
  // well.
  const double ring = std::hypot(local.GetX(), local.GetY()) - 10;
  return CurrentPlacement().size * std::hypot(ring, local.GetZ() - 2);
}

Sample RollingTorus(const QelGeoFactory& factory) {
  const TorusSupports s = TorusSupportsOf(factory);
  std::vector<double> spine;
  // 32 steps over 5 pi are about 0.49 each, the same spacing as the 128 steps over 20 pi in
  // `WholeTurnTorus`.
  for (int i = 0; i <= 32; ++i) spine.push_back(10 * QelPIBY2 * i / 32);
  QelSectionSurface* definition = Rolling(factory, spine, TorusJet);
  const double radius = 2 * CurrentPlacement().size;
  return {"torus, rolling",
          factory.CreateFilletSurface(definition, 1, s.floor, s.cylinder, s.floorTrace,
                                      s.cylinderTrace),
          TorusCentreDistance, [radius](const Point&) { return radius; }};
}

/// Minor angles from pi (towards the axis: the cylinder) to 3 pi / 2 (down: the floor).
Sample CanonicalTorus(const QelGeoFactory& factory) {
  const TorusSupports s = TorusSupportsOf(factory);
  const QelMathAxis axis(World(kZ * 2), WorldVector({1, 0, 0}), WorldVector({0, 1, 0}),
                         WorldVector(kZ));
  // The radii 10 and 2 go in without the placement's size, so this sample belongs to size 1. The
  // cylinder comes first among the supports because the minor angles start there.
  QelTorus* torus =
      factory.CreateTorus(axis, 10, kStartAngle, kStartAngle + QelPIBY2, 2, QelPI, 1.5 * QelPI);
  return {"torus, canonical",
          factory.CreateFilletSurface(torus, 1, s.cylinder, s.floor, s.cylinderTrace, s.floorTrace),
          TorusCentreDistance, [](const Point&) { return 2.0; }};
}

}  // namespace

QelMathTransformation Motion() {
  // Fixed numbers and no state, so that `World` and `Local` use the same motion whatever the
  // placement.
  return QelMathTransformation(Vector(40, -25, 17)) *
         QelMathTransformation(0.7, QelMathLine(Point(1, 2, 3), Vector(1, -2, 0.5)));
}

TorusChain TorusThenStraight(const QelGeoFactory& factory, bool reversed) {
  const TorusSupports s = TorusSupportsOf(factory);
  std::vector<double> spine;
  for (int i = 0; i <= 32; ++i) spine.push_back(10 * QelPIBY2 * i / 32);
  TorusChain chain;
  chain.floor = s.floor;
  chain.cylinder = s.cylinder;
  chain.torus = factory.CreateFilletSurface(Rolling(factory, spine, TorusJet), 1, s.floor,
                                            s.cylinder, s.floorTrace, s.cylinderTrace);
  const double phi = kStartAngle + QelPIBY2, length = 12;
  const Vector e = Radial(phi), t = Tangential(phi);
  // The wall touches the cylinder where the torus ends, so the straight part takes over the same
  // contacts and the same centre speed t. The centre's second derivative jumps there from -e / 10
  // to 0: the tangent carries on across the joint, the curvature does not.
  chain.wall = factory.CreatePlane(QelMathPlane(World(e * 8), WorldVector(t), WorldVector(kZ)));
  const auto jet = [=](double u) {
    // Reversed, the straight part runs towards the torus and meets it at u = 12 instead of 0; the
    // ends of both traces below swap to match.
    const double along = reversed ? length - u : u;
    const Vector speed = reversed ? -t : t;
    return Jet{{e * 10 + t * along, speed, Vector()},
               {e * 8 + kZ * 2 + t * along, speed, Vector()},
               {e * 10 + kZ * 2 + t * along, speed, Vector()},
               QelPIBY2};
  };
  const Vector floorFrom = e * 10 + t * (reversed ? length : 0);
  const Vector floorTo = e * 10 + t * (reversed ? 0 : length);
  const Vector wallFrom = e * 8 + kZ * 2 + t * (reversed ? length : 0);
  const Vector wallTo = e * 8 + kZ * 2 + t * (reversed ? 0 : length);
  chain.straight = factory.CreateFilletSurface(
      Rolling(factory, {0, 3, 6, 9, 12}, jet), 1, s.floor, chain.wall,
      LineOn(factory, s.floor, floorFrom, floorTo), LineOn(factory, chain.wall, wallFrom, wallTo));
  return chain;
}

ClosedTorus WholeTurnTorus(const QelGeoFactory& factory) {
  QelPlane* floor = PlaneThrough(factory, {1, 0, 0}, {0, 1, 0});
  const QelMathAxis axis(World(Vector()), WorldVector({1, 0, 0}), WorldVector({0, 1, 0}),
                         WorldVector(kZ));
  const double size = CurrentPlacement().size;
  // The cylinder begins at the fillet's own start angle, so the trace fills its range exactly and
  // the seams coincide. The range 0 to 2 of `TorusSupportsOf` would not hold a whole turn.
  QelCylinder* cylinder = factory.CreateCylinder(axis, 8 * size, -1 * size, 5 * size, kStartAngle,
                                                 kStartAngle + 2 * QelPI);
  QelSurParam center;
  floor->GetParam(World(Vector()), center);
  QelCurve* floorTrace =
      factory.CreatePCircle(10 * size, center, kStartAngle, kStartAngle + 2 * QelPI, floor);
  QelCurve* cylinderTrace = factory.CreatePLine(
      cylinder->CreateParam(8 * size * kStartAngle, 2 * size),
      cylinder->CreateParam(8 * size * (kStartAngle + 2 * QelPI), 2 * size), cylinder);
  std::vector<double> spine;
  // The last section, at u = 20 pi, falls on the first, which closes the fillet.
  for (int i = 0; i <= 128; ++i) spine.push_back(10 * 2 * QelPI * i / 128);
  QelFilletSurface* fillet = factory.CreateFilletSurface(
      Rolling(factory, spine, TorusJet), 1, floor, cylinder, floorTrace, cylinderTrace);
  return {fillet, floor, cylinder};
}

Sample RisingCone(const QelGeoFactory& factory, double startRadius, double endRadius) {
  // The two radii must differ, since `CanonicalCone` divides by the slope. Radii 2 and 4 give the
  // slope 0.1.
  return CanonicalCone(factory,
                       Wedge{80 * QelPI / 180, startRadius, (endRadius - startRadius) / 20});
}

Sample RisingRolling(const QelGeoFactory& factory, double startRadius, double endRadius,
                     bool reversed) {
  // Equal radii are possible here, as nothing on this path divides by the slope.
  return RollingWedge(factory, "cone, rolling",
                      Wedge{80 * QelPI / 180, startRadius, (endRadius - startRadius) / 20},
                      reversed);
}

// The members take the old values before the body overwrites them, for the destructor to put back.
// Nested placements must therefore end in reverse order, as scopes do.
Placement::Placement(double size, const QelMathVector& offset)
    : _Size(CurrentPlacement().size), _Offset(CurrentPlacement().offset) {
  CurrentPlacement() = {size, offset};
}

Placement::~Placement() { CurrentPlacement() = {_Size, _Offset}; }

std::vector<Sample> PlacedWedges(const QelGeoFactory& factory, bool reversed) {
  const Wedge planes{70 * QelPI / 180, 3, 0};
  std::vector<Sample> wedges{RollingWedge(factory, "planes, rolling", planes, reversed)};
  // `CanonicalCylinder` lays its traces forward only, so a reversed list holds just the rolling
  // wedge.
  if (!reversed) wedges.push_back(CanonicalCylinder(factory, planes));
  return wedges;
}

Sample PlacedTorus(const QelGeoFactory& factory) { return RollingTorus(factory); }

std::vector<Sample> AllFillets(const QelGeoFactory& factory) {
  // Both forms of a fillet are made from the same wedge or the same torus, the rolling one
  // followed by its canonical partner.
  const Wedge planes{70 * QelPI / 180, 3, 0};
  const Wedge rising{80 * QelPI / 180, 2, 0.1};
  return {RollingWedge(factory, "planes, rolling", planes),
          CanonicalCylinder(factory, planes),
          RollingTorus(factory),
          CanonicalTorus(factory),
          RollingWedge(factory, "cone, rolling", rising),
          CanonicalCone(factory, rising)};
}

}  // namespace galvorn::sample_fillets
