#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/section_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/surface/fillet/deviation_record.h"
#include "galvorn/surface/fillet/error.h"
#include "galvorn/surface/fillet/fillet_style_operator.h"
#include "support/families.h"
#include "support/fillets.h"
#include "support/geometry_fixture.h"
#include "surface/blend/joint_measures.h"
#include "surface/fillet/fillet_measures.h"

// Rolling-ball fillets between generated NURBS supports: a floor bent across the spine and waved
// along it, and a wall at 70 degrees to it with a bulge, both on uneven knots, rational or not,
// reversed, at model sizes 1e-3 to 1e3 and far from the origin in a turned frame. The contact of
// the ball with each support is solved on the supports themselves, so the fillet's sections are
// the true ones; the results of the approximation are measured from their geometry alone.

namespace galvorn {
namespace {

using test::FamilyRow;
using namespace fillet_measures;
using Vector = QelMathVector;
using Point = QelMathPoint;

constexpr double kWallAngle = 70 * 3.14159265358979323846 / 180;
constexpr double kLength = 10;  // of the spine, in local units

/// One generated fillet: the family's columns, the ball's radius in local units (the wedge's
/// extent grows with it) and the floor's curvature across the spine at the contact, times the
/// radius (0.6: a bowl of radius 1.7 r; negative: a crown); and the caller's G2 tolerance.
struct Case {
  FamilyRow row;
  double radius;
  double bend;
  double g2 = kDefaultG2;
  int level = 0;  // 0: this build's
  std::string Name() const {
    return row.Name() + " radius " + std::to_string(radius) + " bend " + std::to_string(bend);
  }
};

/// A turned frame at the row's origin, lengths times its size.
struct Frame {
  Point origin;
  Vector e1, e2, e3;
  double size;
  Point World(double x, double y, double z) const {
    return origin + (e1 * x + e2 * y + e3 * z) * size;
  }
  Vector Direction(double x, double y, double z) const { return e1 * x + e2 * y + e3 * z; }
};

Frame TurnedFrame(const FamilyRow& row) {
  const Vector e1 = Vector(0.6, 0.64, -0.48).Normalized();
  const Vector e2 = e1.Cross(Vector(0.2, -0.3, 0.93)).Normalized();
  return {row.Origin(), e1, e2, e1.Cross(e2), row.size};
}

double WallCos() { return std::cos(kWallAngle); }
double WallSin() { return std::sin(kWallAngle); }
/// Where the ball of the flat wedge touches the floor, across the spine.
double ContactY(double r) { return r / std::tan(kWallAngle / 2); }

/// A sheet over the local rectangle of the spine [-1.5, 11.5] and [-0.5 - 0.5 r, 3.5 r + 0.5]
/// across, `place` giving the local point of (x, across); u runs along the spine, backwards for a
/// reversed row.
QelNurbsSurface* Support(const QelGeoFactory& factory, const Case& c, const Frame& frame,
                         const std::function<Vector(double, double)>& place) {
  joint_measures::SheetShape shape;
  shape.degreeU = c.row.degree;
  shape.degreeV = 3;
  shape.firstU = 0.5, shape.lastU = 3.0, shape.firstV = -2.0, shape.lastV = 1.0;
  shape.innerU = {0.13, 0.27, 0.41, 0.47, 0.66, 0.86};
  shape.innerV = {0.3, 0.55};
  if (c.row.jointed) {
    // Only C1 across the knot at 0.47 along the spine and the one at 0.55 across it.
    shape.innerU.insert(shape.innerU.begin() + 3, std::max(c.row.degree - 2, 0), 0.47);
    shape.innerV.insert(shape.innerV.begin() + 1, 1, 0.55);
  }
  if (c.row.reversed) {
    for (double& share : shape.innerU) share = 1 - share;
    std::sort(shape.innerU.begin(), shape.innerU.end());
  }
  shape.rational = c.row.rational;
  shape.wideWeights = c.row.wideWeights;
  const double r = c.radius;
  shape.map = [&, r](double a, double b) {
    const double along = c.row.reversed ? 1 - a : a;
    const Vector local = place(-1.5 + 13 * along, -0.5 - 0.5 * r + (4 * r + 1) * b);
    return frame.World(local.GetX(), local.GetY(), local.GetZ());
  };
  return joint_measures::Sheet(factory, shape);
}

struct Wedge {
  QelNurbsSurface* floor;
  QelNurbsSurface* wall;
  Frame frame;
};

Wedge MakeWedge(const QelGeoFactory& factory, const Case& c) {
  const Frame frame = TurnedFrame(c.row);
  const double r = c.radius, y0 = ContactY(c.radius), k = c.bend / c.radius;
  QelNurbsSurface* floor = Support(factory, c, frame, [=](double x, double y) {
    return Vector(x, y, 0.5 * k * (y - y0) * (y - y0) + 0.08 * r * std::sin(0.6 * x));
  });
  QelNurbsSurface* wall = Support(factory, c, frame, [=](double x, double t) {
    const double bulge = 0.1 * r * std::sin(0.5 * x + 0.7 * t / r);
    return Vector(x, t * WallCos() + bulge * WallSin(), t * WallSin() - bulge * WallCos());
  });
  return {floor, wall, frame};
}

/// The ball's contacts and centre at one place of the spine, in world coordinates.
struct Contact {
  Point p1, p2, centre;
  double params[6];  // floor (u, v), wall (u, v), the centre's local y and z
  double miss = 0;   // of a damped solve: how far apart the offsets are left, in world units
};

/// The point of `support` at (u, v) moved by r along its unit normal turned towards `inside`.
Point Offset(const QelSurface& support, double u, double v, double r, const Vector& inside) {
  const QelSurParam at = support.CreateParam(u, v);
  Vector su, sv;
  support.EvalFirstDeriv(at, su, sv);
  Vector n = su.Cross(sv).Normalized();
  if (n.Dot(inside) < 0) n = -n;
  return support.EvalPoint(at) + n * r;
}

/// Solves the 6 x 6 system a x = b by Gaussian elimination with partial pivoting.
std::array<double, 6> Solve6(std::array<std::array<double, 6>, 6> a, std::array<double, 6> b) {
  for (int col = 0; col < 6; ++col) {
    int pivot = col;
    for (int row = col + 1; row < 6; ++row)
      if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (int row = col + 1; row < 6; ++row) {
      const double f = a[row][col] / a[col][col];
      for (int k = col; k < 6; ++k) a[row][k] -= f * a[col][k];
      b[row] -= f * b[col];
    }
  }
  std::array<double, 6> x{};
  for (int row = 5; row >= 0; --row) {
    double s = b[row];
    for (int k = row + 1; k < 6; ++k) s -= a[row][k] * x[k];
    x[row] = s / a[row][row];
  }
  return x;
}

/// The ball of radius r whose centre lies at local x on the spine: both offsets of the supports
/// meet at the centre. Newton's method on (floor u, v, wall u, v, centre y, z) from `start`, the
/// Jacobian by forward differences. `damped` halves a step that does not bring the offsets
/// closer: beside a knot where a support is only C1 its normal turns at another rate on either
/// side, and full steps can swing across the knot without end.
Contact Roll(const Wedge& w, double r, double x, const double (&start)[6], bool damped = false) {
  const Vector up = w.frame.Direction(0, 0, 1);
  const Vector fromWall = w.frame.Direction(0, WallSin(), -WallCos());
  const double world = r * w.frame.size;
  const auto residual = [&](const double(&q)[6]) {
    const Point c = w.frame.World(x, q[4], q[5]);
    const Vector a = Offset(*w.floor, q[0], q[1], world, up) - c;
    const Vector b = Offset(*w.wall, q[2], q[3], world, fromWall) - c;
    return std::array<double, 6>{a.GetX(), a.GetY(), a.GetZ(), b.GetX(), b.GetY(), b.GetZ()};
  };
  const double steps[6] = {1e-7, 1e-7, 1e-7, 1e-7, 1e-7 * r, 1e-7 * r};
  double q[6];
  std::copy(start, start + 6, q);
  for (int iteration = 0; iteration < 60; ++iteration) {
    const std::array<double, 6> f = residual(q);
    std::array<std::array<double, 6>, 6> jacobian;
    for (int k = 0; k < 6; ++k) {
      double moved[6];
      std::copy(q, q + 6, moved);
      moved[k] += steps[k];
      const std::array<double, 6> g = residual(moved);
      for (int i = 0; i < 6; ++i) jacobian[i][k] = (g[i] - f[i]) / steps[k];
    }
    std::array<double, 6> minus;
    for (int i = 0; i < 6; ++i) minus[i] = -f[i];
    std::array<double, 6> dq = Solve6(jacobian, minus);
    if (damped) {
      const auto size = [](const std::array<double, 6>& v) {
        double sum = 0;
        for (const double value : v) sum += value * value;
        return sum;
      };
      const double now = size(f);
      for (int halving = 0; halving < 40; ++halving) {
        double moved[6];
        for (int k = 0; k < 6; ++k) moved[k] = q[k] + dq[k];
        if (size(residual(moved)) < now) break;
        for (double& step : dq) step *= 0.5;
      }
    }
    double largest = 0;
    for (int k = 0; k < 6; ++k) q[k] += dq[k], largest = std::max(largest, std::fabs(dq[k]));
    if (largest < 1e-14 * (1 + r)) break;
  }
  Contact contact;
  if (damped) {
    for (const double value : residual(q)) contact.miss = std::max(contact.miss, std::fabs(value));
  }
  std::copy(q, q + 6, contact.params);
  contact.centre = w.frame.World(x, q[4], q[5]);
  contact.p1 = Offset(*w.floor, q[0], q[1], 0, up);
  contact.p2 = Offset(*w.wall, q[2], q[3], 0, fromWall);
  return contact;
}

/// The first guess at x: the flat wedge's ball, its contacts found on the sheets' rough
/// parametrisation (u along the spine, v across).
void FirstGuess(const Case& c, double x, double (&q)[6]) {
  const double r = c.radius, y0 = ContactY(r);
  const auto u = [&](double local) {
    const double along = (local + 1.5) / 13;
    return 0.5 + 2.5 * (c.row.reversed ? 1 - along : along);
  };
  const auto v = [&](double across) { return -2.0 + 3.0 * (across + 0.5 + 0.5 * r) / (4 * r + 1); };
  const double t = y0 * WallCos() + r * WallSin();
  q[0] = u(x), q[1] = v(y0), q[2] = u(x), q[3] = v(t), q[4] = y0, q[5] = r;
}

struct Rolled {
  QelFilletSurface* fillet;
  std::vector<Contact> stations;
  /// Of a jointed row, where a contact crosses a knot at which its support is only C1: the balls
  /// a hair either side, by their spine parameters.
  std::vector<std::array<std::pair<double, Contact>, 2>> joints;
};

/// The angle of the section's arc, in [0, pi).
double Opening(const Contact& c) {
  const Vector o1 = c.p1 - c.centre, o2 = c.p2 - c.centre;
  return std::acos(std::clamp(o1.Dot(o2) / (o1.Norm() * o2.Norm()), -1.0, 1.0));
}

/// Adds one record of 10 values: three points (or vectors) and the angle (or 0).
void AddRecord(QelMathSetOfPointsND& set, const Vector& a, const Vector& b, const Vector& c,
               double angle) {
  const double record[10] = {a.GetX(), a.GetY(), a.GetZ(), b.GetX(), b.GetY(),
                             b.GetZ(), c.GetX(), c.GetY(), c.GetZ(), angle};
  set.AddPoint(record);
}

/// The rolling fillet of the wedge: sections at uneven places of the spine, their derivatives in
/// the spine parameter by central differences of the solved contacts; the spine parameter is the
/// local x, or 10 - x for a reversed row, so that the spine then runs against the supports' u. The
/// traces on the supports join the solved contacts.
Rolled RollAcrossJoints(const QelGeoFactory& factory, const Wedge& w, const Case& c);
Rolled RollAlong(const QelGeoFactory& factory, const Wedge& w, const Case& c) {
  if (c.row.jointed) return RollAcrossJoints(factory, w, c);
  static constexpr double kStations[] = {0,   0.45, 0.9, 1.5,  2.1, 2.55, 3.0, 3.7, 4.4, 4.85,
                                         5.3, 6.1,  6.9, 7.25, 7.6, 8.3,  9.0, 9.5, 10};
  const double r = c.radius, sign = c.row.reversed ? -1 : 1;
  QelMathSetOfPointsND parameters(1), positions(10), first(10), second(10);
  double q[6];
  FirstGuess(c, c.row.reversed ? kLength : 0, q);
  Rolled rolled;
  std::vector<double> spine, floorTrace, wallTrace;
  for (const double u : kStations) {
    const double x = c.row.reversed ? kLength - u : u;
    const Contact here = Roll(w, r, x, q);
    std::copy(here.params, here.params + 6, q);
    const double h1 = 1e-3, h2 = 1e-2;
    const Contact a1 = Roll(w, r, x - h1, q), b1 = Roll(w, r, x + h1, q);
    const Contact a2 = Roll(w, r, x - h2, q), b2 = Roll(w, r, x + h2, q);
    const auto d1 = [&](const Point& a, const Point& b) { return (b - a) * (sign / (2 * h1)); };
    const auto d2 = [&](const Point& a, const Point& m, const Point& b) {
      return ((b - m) - (m - a)) * (1 / (h2 * h2));
    };
    const double angle = Opening(here);
    parameters.AddPoint(&u);
    AddRecord(positions, Vector(here.p1), Vector(here.p2), Vector(here.centre), angle);
    AddRecord(first, d1(a1.p1, b1.p1), d1(a1.p2, b1.p2), d1(a1.centre, b1.centre),
              (Opening(b1) - Opening(a1)) * (sign / (2 * h1)));
    AddRecord(second, d2(a2.p1, here.p1, b2.p1), d2(a2.p2, here.p2, b2.p2),
              d2(a2.centre, here.centre, b2.centre),
              (Opening(b2) - 2 * angle + Opening(a2)) / (h2 * h2));
    spine.push_back(u);
    floorTrace.insert(floorTrace.end(), {here.params[0], here.params[1]});
    wallTrace.insert(wallTrace.end(), {here.params[2], here.params[3]});
    rolled.stations.push_back(here);
  }
  const QelKnotVector knots = QelKnotVector::CreateClamped(1, spine, 1);
  QelSectionSurface* definition =
      factory.CreateSectionSurface(parameters, positions, first, second);
  QelCurve* trace0 = factory.CreatePNurbs(knots, false, floorTrace.data(), nullptr, w.floor);
  QelCurve* trace1 = factory.CreatePNurbs(knots, false, wallTrace.data(), nullptr, w.wall);
  rolled.fillet = factory.CreateFilletSurface(definition, 1, w.floor, w.wall, trace0, trace1);
  return rolled;
}

/// The inner knots of `support` at which it is only C1 (or less), along u (`direction` 0) or v.
std::vector<double> JointKnots(const QelNurbsSurface& support, int direction) {
  const QelKnotVector& knots =
      direction == 0 ? *support.GetKnotVectorU() : *support.GetKnotVectorV();
  std::vector<double> joints;
  for (int rank = 2; rank < knots.GetNumberOfKnots(); ++rank) {
    if (knots.GetKnotMultiplicity(rank) >= knots.GetDegree() - 1)
      joints.push_back(knots.GetKnotValue(rank));
  }
  return joints;
}

/// The largest principal curvature of `surface` at `at`, the normal turned towards `side`:
/// positive where it bends towards that side, as a bowl about a ball does.
double LargestCurvatureTowards(const QelSurface& surface, const QelSurParam& at,
                               const Vector& side) {
  Vector su, sv, suu, suv, svv;
  surface.EvalFirstDeriv(at, su, sv);
  surface.EvalSecondDeriv(at, suu, suv, svv);
  Vector normal = su.Cross(sv).Normalized();
  if (normal.Dot(side) < 0) normal = -normal;
  const double e = su.Dot(su), f = su.Dot(sv), g = sv.Dot(sv);
  const double l = suu.Dot(normal), m = suv.Dot(normal), n = svv.Dot(normal);
  const double det = e * g - f * f;
  const double mean = (e * n - 2 * f * m + g * l) / (2 * det), gauss = (l * n - m * m) / det;
  return mean + std::sqrt(std::max(mean * mean - gauss, 0.0));
}

/// The first ball at local x of a jointed row: the flat wedge's contacts put on the sheets by
/// their nearest points (wide weights move the sheets' parameters far from the map's), the
/// centre above the floor's.
void FirstGuessOnTheSheets(const Wedge& w, const Case& c, double x, double (&q)[6]) {
  const double r = c.radius, y0 = ContactY(r), t = y0 * WallCos() + r * WallSin();
  const double bulge = 0.1 * r * std::sin(0.5 * x + 0.7 * t / r);
  const Point onFloor = w.frame.World(x, y0, 0.08 * r * std::sin(0.6 * x));
  const Point onWall =
      w.frame.World(x, t * WallCos() + bulge * WallSin(), t * WallSin() - bulge * WallCos());
  QelSurParam floorFoot, wallFoot;
  w.floor->GetParam(onFloor, floorFoot);
  w.wall->GetParam(onWall, wallFoot);
  q[0] = floorFoot.GetU(), q[1] = floorFoot.GetV(), q[2] = wallFoot.GetU(), q[3] = wallFoot.GetV();
  q[4] = y0, q[5] = r + 0.08 * r * std::sin(0.6 * x);
}

/// The places of local x in (0, kLength) where a contact of the balls crosses a knot of its
/// support at which the support is only C1, found on a march of `steps` balls and halved to the
/// rounding; rising. `march` holds the balls at k kLength / steps.
std::vector<double> JointCrossings(const Wedge& w, double r, const std::vector<Contact>& march) {
  struct Knot {
    int param;  // in the contact's parameters: floor u, v, wall u, v
    double value;
  };
  std::vector<Knot> knots;
  for (int param = 0; param < 4; ++param) {
    const QelNurbsSurface& support = param < 2 ? *w.floor : *w.wall;
    for (const double value : JointKnots(support, param % 2)) knots.push_back({param, value});
  }
  const double step = kLength / (march.size() - 1);
  std::vector<double> crossings;
  for (size_t k = 0; k + 1 < march.size(); ++k) {
    for (const Knot& knot : knots) {
      const auto side = [&](const Contact& contact) {
        return contact.params[knot.param] > knot.value;
      };
      if (side(march[k]) == side(march[k + 1])) continue;
      double low = k * step, high = (k + 1) * step;
      Contact from = march[k];
      for (int halving = 0; halving < 60 && high - low > 1e-13 * kLength; ++halving) {
        const double middle = 0.5 * (low + high);
        const Contact here = Roll(w, r, middle, from.params, true);
        if (side(here) == side(march[k])) {
          low = middle, from = here;
        } else {
          high = middle;
        }
      }
      crossings.push_back(0.5 * (low + high));
    }
  }
  std::sort(crossings.begin(), crossings.end());
  return crossings;
}

/// A contact's record of 10 values: P1, P2, O and the opening.
std::array<double, 10> RecordOf(const Contact& c) {
  return {c.p1.GetX(), c.p1.GetY(),     c.p1.GetZ(),     c.p2.GetX(),     c.p2.GetY(),
          c.p2.GetZ(), c.centre.GetX(), c.centre.GetY(), c.centre.GetZ(), Opening(c)};
}

/// The stations of a jointed row in local x, rising: those of the other rows away from the
/// crossings, and a pair a hair either side of each crossing, so that no arc of the sections
/// holds the turn of the contact's speed (the Hermite arcs between sections are C2).
constexpr double kBesideJoint = 1e-5;  // local units from a crossing
std::vector<double> StationsAcross(const std::vector<double>& crossings, const double* base,
                                   int count) {
  std::vector<double> stations;
  for (int k = 0; k < count; ++k) {
    const double x = base[k];
    const bool clear = std::all_of(crossings.begin(), crossings.end(),
                                   [&](double joint) { return std::fabs(x - joint) > 0.1; });
    if (clear || x == 0 || x == kLength) stations.push_back(x);
  }
  for (const double joint : crossings) {
    stations.push_back(joint - kBesideJoint);
    stations.push_back(joint + kBesideJoint);
  }
  std::sort(stations.begin(), stations.end());
  return stations;
}

/// The derivatives in local x of the records of the balls about `x`: central differences where no
/// crossing lies within the reach of their steps, else one-sided, away from the nearest crossing,
/// on steps that stay short of the next one.
void RecordDerivatives(const Wedge& w, double r, double x, const Contact& here,
                       const std::vector<double>& crossings, std::array<double, 10>& d1,
                       std::array<double, 10>& d2) {
  double nearest = 1e300, before = -1e300, after = 1e300;
  for (const double joint : crossings) {
    if (std::fabs(joint - x) < std::fabs(nearest - x)) nearest = joint;
    if (joint < x) before = std::max(before, joint);
    if (joint > x) after = std::min(after, joint);
  }
  const double h1 = 1e-3, h2 = 1e-2;
  const auto at = [&](double place) { return RecordOf(Roll(w, r, place, here.params, true)); };
  if (std::fabs(nearest - x) > 3 * h2) {
    const std::array<double, 10> a1 = at(x - h1), b1 = at(x + h1), a2 = at(x - h2), b2 = at(x + h2),
                                 m = RecordOf(here);
    for (int i = 0; i < 10; ++i) {
      d1[i] = (b1[i] - a1[i]) / (2 * h1);
      d2[i] = ((b2[i] - m[i]) - (m[i] - a2[i])) / (h2 * h2);
    }
    return;
  }
  // One-sided differences of second order on steps h and h / 2, extrapolated (Richardson): where
  // the contact sprints beside a knot, the plain differences on the short steps that rounding
  // allows far out are not accurate enough.
  const double way = nearest < x ? 1 : -1;
  const double room = way > 0 ? after - x : x - before;
  const double h = std::min(2e-4, room / 4);
  std::array<std::array<double, 10>, 7> ahead;  // at x + way k h / 2
  ahead[0] = RecordOf(here);
  for (int k = 1; k < 7; ++k) ahead[k] = at(x + way * k * h / 2);
  for (int i = 0; i < 10; ++i) {
    const auto slope = [&](int s, double step) {
      return way * (-3 * ahead[0][i] + 4 * ahead[s][i] - ahead[2 * s][i]) / (2 * step);
    };
    const auto bend = [&](int s, double step) {
      return (2 * ahead[0][i] - 5 * ahead[s][i] + 4 * ahead[2 * s][i] - ahead[3 * s][i]) /
             (step * step);
    };
    d1[i] = (4 * slope(1, h / 2) - slope(2, h)) / 3;
    d2[i] = (4 * bend(1, h / 2) - bend(2, h)) / 3;
  }
}

/// A ball and the derivatives of its record in local x.
struct Station {
  double x;
  Contact contact;
  std::array<double, 10> record, d1, d2;
};

/// The value in the middle of [a, b] of the quintic Hermite arc through the first `count` values
/// of both records and their derivatives in x: where the section surface stands there.
std::array<double, 10> HermiteMiddle(const Station& a, const Station& b) {
  const double h = b.x - a.x;
  std::array<double, 10> middle;
  for (int i = 0; i < 10; ++i) {
    middle[i] = 0.5 * (a.record[i] + b.record[i]) + 5.0 / 32 * h * (a.d1[i] - b.d1[i]) +
                h * h / 64 * (a.d2[i] + b.d2[i]);
  }
  return middle;
}

/// Thrown where the generated supports hold no rolling ball: a support that bends more tightly
/// than the ball along the contact would cut it (its offset folds), so no fillet of that radius
/// touches it there.
struct NoRollingBall : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The largest of r times the supports' principal curvatures towards the ball over `balls`; where a
/// contact stands on a knot at which its support is only C1, on both sides of the knot.
double TightestBend(const Wedge& w, double r, const std::vector<Contact>& balls) {
  double tightest = -1e300;
  for (const Contact& m : balls) {
    for (int support = 0; support < 2; ++support) {
      const QelNurbsSurface& sheet = support == 0 ? *w.floor : *w.wall;
      const Vector towards = m.centre - (support == 0 ? m.p1 : m.p2);
      const double u = m.params[2 * support], v = m.params[2 * support + 1];
      std::vector<std::pair<double, double>> places = {{u, v}};
      for (const double knot : JointKnots(sheet, 0))
        if (std::fabs(u - knot) < 1e-6)
          places.insert(places.end(), {{knot - 1e-9, v}, {knot + 1e-9, v}});
      for (const double knot : JointKnots(sheet, 1))
        if (std::fabs(v - knot) < 1e-6)
          places.insert(places.end(), {{u, knot - 1e-9}, {u, knot + 1e-9}});
      for (const auto& [a, b] : places)
        tightest =
            std::max(tightest, LargestCurvatureTowards(sheet, sheet.CreateParam(a, b), towards));
    }
  }
  return tightest * r * w.frame.size;
}

/// The stations of a jointed row: `StationsAcross`, then the middle of every arc whose Hermite
/// border or centre stands off the ball's there by more than a hundredth of the resolution, until
/// none does (the contact sprints where a support bends nearly as tightly as the ball). The
/// balls met on the way join `balls`.
std::vector<Station> RefinedStations(const Wedge& w, double r, const std::vector<double>& xs,
                                     const std::vector<double>& crossings,
                                     const std::vector<Contact>& march,
                                     std::vector<Contact>& balls) {
  const auto make = [&](double x) {
    const Contact& start = march[std::lround(x / kLength * (march.size() - 1))];
    Station station{x, Roll(w, r, x, start.params, true), {}, {}, {}};
    if (!(station.contact.miss < 1e-9 * w.frame.size))
      throw NoRollingBall("no ball meets both supports at local x " + std::to_string(x));
    station.record = RecordOf(station.contact);
    RecordDerivatives(w, r, x, station.contact, crossings, station.d1, station.d2);
    balls.push_back(station.contact);
    return station;
  };
  std::vector<Station> stations;
  for (const double x : xs) stations.push_back(make(x));
  const double target = 1e-5 * w.frame.size;
  for (int pass = 0; pass < 12; ++pass) {
    std::vector<Station> refined = {stations.front()};
    for (size_t k = 0; k + 1 < stations.size(); ++k) {
      const Station &a = stations[k], &b = stations[k + 1];
      const double middle = 0.5 * (a.x + b.x);
      const bool acrossJoint = std::any_of(crossings.begin(), crossings.end(), [&](double joint) {
        return joint > a.x && joint < b.x;
      });
      if (!acrossJoint) {
        const Station m = make(middle);
        const std::array<double, 10> guess = HermiteMiddle(a, b);
        const double miss =
            std::max({Point(guess[0], guess[1], guess[2]).DistanceTo(m.contact.p1),
                      Point(guess[3], guess[4], guess[5]).DistanceTo(m.contact.p2),
                      Point(guess[6], guess[7], guess[8]).DistanceTo(m.contact.centre)});
        if (miss > target) refined.push_back(m);
      }
      refined.push_back(b);
    }
    const bool done = refined.size() == stations.size();
    stations = std::move(refined);
    if (done) break;
  }
  return stations;
}

/// The rolling fillet of a jointed row. Its supports are only C1 across a knot each way, and where
/// a contact crosses such a knot its speed along the spine turns: the balls are found by a march
/// from the sheets' nearest points, the crossings halved to the rounding, a station set a hair
/// either side of each, the derivatives there taken on that side alone, and arcs halved until
/// their borders follow the contacts. Where a support bends as tightly as the ball, or no ball
/// meets both supports, there is no fillet to hand in: `NoRollingBall`.
Rolled RollAcrossJoints(const QelGeoFactory& factory, const Wedge& w, const Case& c) {
  static constexpr double kStations[] = {0,   0.45, 0.9, 1.5,  2.1, 2.55, 3.0, 3.7, 4.4, 4.85,
                                         5.3, 6.1,  6.9, 7.25, 7.6, 8.3,  9.0, 9.5, 10};
  const double r = c.radius, sign = c.row.reversed ? -1 : 1;
  constexpr int kMarch = 200;
  std::vector<Contact> march;
  double q[6];
  FirstGuessOnTheSheets(w, c, 0, q);
  // Where the march finds no ball, the support is read where Newton's method stopped: a contact
  // that cannot cross a knot stops on it.
  double lost = -1;
  std::vector<Contact> balls;
  for (int k = 0; k <= kMarch && lost < 0; ++k) {
    const Contact ball = Roll(w, r, kLength * k / kMarch, q, true);
    balls.push_back(ball);
    if (!(ball.miss < 1e-9 * w.frame.size)) {
      lost = kLength * k / kMarch;
      break;
    }
    march.push_back(ball);
    std::copy(ball.params, ball.params + 6, q);
  }
  const auto tooTight = [&] {
    const double tightest = TightestBend(w, r, balls);
    if (tightest >= 0.99)
      throw NoRollingBall("a support bends " + std::to_string(tightest) +
                          " times as tightly as the ball");
  };
  tooTight();
  if (lost >= 0)
    throw NoRollingBall("no ball meets both supports at local x " + std::to_string(lost));
  const std::vector<double> crossings = JointCrossings(w, r, march);
  for (const double joint : crossings) {
    const Contact& start = march[std::lround(joint / kLength * kMarch)];
    for (const double side : {-kBesideJoint, kBesideJoint})
      balls.push_back(Roll(w, r, joint + side, start.params, true));
  }
  tooTight();
  Rolled rolled;
  std::vector<Station> stations = RefinedStations(
      w, r, StationsAcross(crossings, kStations, std::size(kStations)), crossings, march, balls);
  tooTight();
  for (const double joint : crossings) {
    std::array<std::pair<double, Contact>, 2> pair;
    for (const Station& station : stations) {
      const double u = c.row.reversed ? kLength - station.x : station.x;
      if (station.x == joint - kBesideJoint) pair[0] = {u, station.contact};
      if (station.x == joint + kBesideJoint) pair[1] = {u, station.contact};
    }
    rolled.joints.push_back(pair);
  }
  if (c.row.reversed) std::reverse(stations.begin(), stations.end());
  QelMathSetOfPointsND parameters(1), positions(10), first(10), second(10);
  std::vector<double> spine, floorTrace, wallTrace;
  for (Station& station : stations) {
    for (double& value : station.d1) value *= sign;
    const double u = c.row.reversed ? kLength - station.x : station.x;
    parameters.AddPoint(&u);
    positions.AddPoint(station.record.data());
    first.AddPoint(station.d1.data());
    second.AddPoint(station.d2.data());
    spine.push_back(u);
    const double* params = station.contact.params;
    floorTrace.insert(floorTrace.end(), {params[0], params[1]});
    wallTrace.insert(wallTrace.end(), {params[2], params[3]});
    rolled.stations.push_back(station.contact);
  }
  const QelKnotVector knots = QelKnotVector::CreateClamped(1, spine, 1);
  QelSectionSurface* definition =
      factory.CreateSectionSurface(parameters, positions, first, second);
  QelCurve* trace0 = factory.CreatePNurbs(knots, false, floorTrace.data(), nullptr, w.floor);
  QelCurve* trace1 = factory.CreatePNurbs(knots, false, wallTrace.data(), nullptr, w.wall);
  rolled.fillet = factory.CreateFilletSurface(definition, 1, w.floor, w.wall, trace0, trace1);
  return rolled;
}

/// The family rows at radii and bends in turn; with `farTurned`, the rows far out in a turned
/// frame too.
std::vector<Case> Cases(bool farTurned = false) {
  std::vector<Case> cases;
  const double radii[] = {0.4, 1.5, 3.0};
  const double bends[] = {0.0, 0.6, -0.6};
  int k = 0;
  for (const FamilyRow& row : farTurned ? test::AllFamilyRows() : test::FamilyRows()) {
    cases.push_back({row, radii[k % 3], bends[(k / 3 + k) % 3]});
    ++k;
  }
  return cases;
}

/// The fillet's limits cut across the spine at the given shares of it, one face a piece.
std::vector<QelSurLimits> Pieces(const QelFilletSurface& fillet, const std::vector<double>& cuts) {
  double uLow, vLow, uHigh, vHigh;
  fillet.GetLimits().GetExtremities(uLow, vLow, uHigh, vHigh);
  std::vector<double> ends = {uLow};
  for (const double share : cuts) ends.push_back(uLow + share * (uHigh - uLow));
  ends.push_back(uHigh);
  std::vector<QelSurLimits> pieces;
  for (size_t k = 0; k + 1 < ends.size(); ++k)
    pieces.emplace_back(ends[k], vLow, ends[k + 1], vHigh);
  return pieces;
}

/// Where a contact crosses a joint of its support, how far the support's curvature across the
/// border jumps, and at G3 the derivative of that curvature along the geodesics leaving the border
/// (each by the support's own derivatives a hair either side of the joint), halved and in what
/// the grade allows (see `CurvatureAcross`, `CurvatureSlopeAcross`): a fillet whose curvature
/// across is continuous along its border misses the support by at least half the jump on one
/// side, so above 1 no fillet can keep to the grade there.
struct Jumps {
  double curvature = 0, slope = 0;
};
Jumps SupportJumps(const QelGeoFactory& factory, const Rolled& rolled, const Wedge& w, double g2) {
  const double resolution = factory.GetTolerance()->GetCurvatureResolution();
  const QelSurLimits& l = rolled.fillet->GetLimits();
  Jumps jumps;
  for (const auto& pair : rolled.joints) {
    for (int support = 0; support < 2; ++support) {
      const QelSurface& sheet = support == 0 ? *w.floor : *w.wall;
      double curvature[2], slope[2], bending = 0;
      for (int side = 0; side < 2; ++side) {
        const auto& [u, ball] = pair[side];
        const Point p = support == 0 ? ball.p1 : ball.p2, other = support == 0 ? ball.p2 : ball.p1;
        const QelSurParam at =
            sheet.CreateParam(ball.params[2 * support], ball.params[2 * support + 1]);
        Vector along, unused, su, sv;
        rolled.fillet->EvalFirstDeriv(
            rolled.fillet->CreateParam(u, support == 0 ? l.GetVLow() : l.GetVHigh()), along,
            unused);
        sheet.EvalFirstDeriv(at, su, sv);
        const Vector normal = su.Cross(sv);
        Vector across = normal.Cross(along).Normalized();
        if (across.Dot(other - p) > 0) across = -across;
        const Vector towards = ball.centre - p;
        curvature[side] = joint_measures::NormalCurvature(sheet, at, across, towards);
        slope[side] = NormalCurvatureSlope(sheet, at, across, towards);
        bending = std::max(bending, SectionBending(*rolled.fillet, u));
      }
      const double largest = std::max(std::fabs(curvature[0]), std::fabs(curvature[1]));
      const double steepest = std::max(std::fabs(slope[0]), std::fabs(slope[1]));
      jumps.curvature =
          std::max(jumps.curvature, 0.5 * std::fabs(curvature[1] - curvature[0]) /
                                        (resolution + g2 * std::max(largest, bending)));
      jumps.slope = std::max(
          jumps.slope, 0.5 * std::fabs(slope[1] - slope[0]) /
                           (resolution * bending + g2 * std::max(steepest, bending * bending)));
    }
  }
  return jumps;
}

/// How far the rolled fillet handed in lies from its supports along its borders, in resolutions,
/// and its tangent planes from theirs, in angle resolutions: by dense nearest points, climbed.
struct InputFit {
  double gap = 0, angle = 0;
};

InputFit MeasureInput(const QelGeoFactory& factory, const QelFilletSurface& fillet,
                      const Wedge& wedge) {
  InputFit fit;
  const QelSurface* supports[2] = {wedge.floor, wedge.wall};
  const QelSurLimits& l = fillet.GetLimits();
  for (int side = 0; side < 2; ++side) {
    const joint_measures::Joint joint =
        joint_measures::MeasureJoint(fillet, 1, side == 0 ? l.GetVLow() : l.GetVHigh(),
                                     *supports[side], MovedSearch(&factory, *supports[side]), 1, 1);
    fit.gap = std::max(fit.gap, joint.gap / factory.GetResolution(0));
    fit.angle = std::max(fit.angle, joint.angle / factory.GetResolution(1));
  }
  return fit;
}

/// A generated fillet and its supports, in a factory of their own.
struct Generated {
  QelGeoFactoryPtr factory;
  Wedge wedge;
  Rolled rolled;
};

Generated Generate(const Case& c) {
  QelGeoFactoryPtr factory(
      VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(c.row)));
  const Wedge wedge = MakeWedge(*factory, c);
  const Rolled rolled = RollAlong(*factory, wedge, c);
  return {std::move(factory), wedge, rolled};
}

/// Runs the approximation of the generated fillet `input` of case `c`, cut into faces at `cuts`,
/// at continuity 2 or 3, and measures both sides and the junctions of the results. False when it
/// did not answer success.
bool Approximate(const Case& c, const Generated& input, int continuity, Side (&sides)[2],
                 const std::vector<double>& cuts = {}, int concatenation = 1,
                 Junctions* junctions = nullptr, unsigned char merge = 1,
                 std::function<void(QelFrFFilletStyleGlobalNurbsOpe&, int)> refused = nullptr) {
  QelGeoFactory* factory = input.factory.get();
  QelSoftwareConfiguration* config =
      GetVyrSoftwareConfiguration(c.level ? c.level : GetKqfVyrLevel());
  const Wedge& wedge = input.wedge;
  const Rolled& rolled = input.rolled;
  const std::vector<QelSurLimits> pieces = Pieces(*rolled.fillet, cuts);
  QelBody* fillets = QelCreateShellBody(
      factory, std::vector<QelSurface*>(pieces.size(), rolled.fillet), pieces, 1e-6);
  QelBody* body1 = QelCreateFaceBody(factory, wedge.floor, QelSurLimits());
  QelBody* body2 = QelCreateFaceBody(factory, wedge.wall, QelSurLimits());
  const int inputs = factory->GetNumberOfObjects();
  std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
      QelCreateFrFFilletStyleGlobalNurbsOpe(factory, config, body1, body2, fillets));
  op->SetContinuity(continuity);
  op->SetConcatenation(concatenation);
  op->SetDriverFlag(merge);
  if (c.g2 != kDefaultG2) {
    const QelTolerance& model = *factory->GetTolerance();
    const double degrees = model.GetAngleResolution() * 180 / 3.14159265358979323846;
    op->SetConnectionTolerances(model.GetResolution(), degrees, c.g2, degrees);
  }
  const int answer = op->Run();
  if (answer != 0 && refused) {
    refused(*op, answer);
    // A refused run leaves the factory as it found it, once its working body leaves with it.
    op.reset();
    EXPECT_EQ(factory->GetNumberOfObjects(), inputs) << "objects left by the refused run";
    return false;
  }
  if (answer != 0 || !op->GetResultSurfaces()) return false;
  if (junctions) MeasureJunctions(*factory, *op->GetResultSurfaces(), *junctions);
  const double resolution = factory->GetResolution(0), angular = factory->GetResolution(1);
  const QelSurface* supports[2] = {wedge.floor, wedge.wall};
  QelFrFFSFilletDevInfo* reports[2] = {op->GetDeviation1(), op->GetDeviation2()};
  for (int side = 0; side < 2; ++side) {
    QelTemporary<QelPLine> trace(rolled.fillet->CreateTrace(side));
    Side& s = sides[side];
    for (const QelSurface* result : *op->GetResultSurfaces()) {
      const QelSurLimits& l = result->GetLimits();
      const double v = side == 0 ? l.GetVLow() : l.GetVHigh();
      const joint_measures::Joint onSupport = joint_measures::MeasureJoint(
          *result, 1, v, *supports[side],
          joint_measures::NearestOnSurface(factory, *supports[side]), 1, 1);
      // The border's distance from the fillet's: 400 places, as the fit's knots can leave a
      // narrow peak near an end, which 48 missed.
      const joint_measures::FootFunction onTrace = MovedSearch(factory, *trace);
      const double fromTrace = joint_measures::ClimbedMaximum(
          [&](double u) { return onTrace(result->EvalPoint(result->CreateParam(u, v))).distance; },
          l.GetULow(), l.GetUHigh(), 400, joint_measures::BesideKnots(*result, 1));
      s.gap = std::max(s.gap, onSupport.gap / resolution);
      s.angle = std::max(s.angle, onSupport.angle / angular);
      s.fromTrace = std::max(s.fromTrace, fromTrace / resolution);
      if (continuity >= 2)
        s.curvature =
            std::max(s.curvature, CurvatureAcross(*factory, *result, v, *supports[side], c.g2));
      if (continuity >= 3)
        s.slope =
            std::max(s.slope, CurvatureSlopeAcross(*factory, *result, v, *supports[side], c.g2));
    }
    QelMathPoint onInput, onResult;
    double reported = -1;
    if (reports[side]->GetPosition(onInput, onResult, reported) == 0) {
      s.reported = reported / resolution;
    }
  }
  return true;
}

/// `Approximate` on the generated fillet of `c`.
bool Approximate(const Case& c, int continuity, Side (&sides)[2],
                 const std::vector<double>& cuts = {}, int concatenation = 1,
                 Junctions* junctions = nullptr, unsigned char merge = 1,
                 std::function<void(QelFrFFilletStyleGlobalNurbsOpe&, int)> refused = nullptr) {
  const Generated input = Generate(c);
  return Approximate(c, input, continuity, sides, cuts, concatenation, junctions, merge,
                     std::move(refused));
}

}  // namespace

// Every generated fillet, at G2 and G3. The approximation answers success whether or not its
// fit met the resolution (the segmentation's miss is not an error), so each success is held to
// what it tells: each border of each result lies on its support within the approximation's
// tolerance, 50 times the length unit, by the support's own nearest points, and meets it within
// the model's angle resolution, by the normals of both at those points; its curvature across
// misses the support's within what the operator's G2 grade allows; and the deviation it reports
// for each side is the largest distance of that border from the fillet's border, found densely
// and climbed at every peak, to the rounding of the two searches. Measured: up to 0.81
// resolutions from the supports (0.016 of the tolerance) and 0.77 angle resolutions from their
// tangent planes; the reports within 2e-9 of the dense figure. The fit left the slope along the
// spine free at the ends, where the borders tilted up to 1.86 angle resolutions off the supports
// (the rational bowl of degree 5). The search of the report climbed no peak between its last
// step and the border's end: on the first row, of degree 2, it reported 0.160 resolutions where
// the border strays 0.189 from the fillet's. At G3 the rational bowls miss the derivative of the
// curvature across and are refused (below).
TEST(GeneratedSupportsTest, ResultsKeepToTheirSupportsAndReportTheirDeviation) {
  for (const Case& c : Cases(true)) {
    for (const int continuity : {2, 3}) {
      SCOPED_TRACE(c.Name() + " continuity " + std::to_string(continuity));
      Side sides[2];
      // At G3 the rational bowls miss the derivative of the curvature across (below).
      const bool refused = continuity == 3 && c.row.rational && c.bend > 0;
      ASSERT_EQ(Approximate(c, continuity, sides), !refused);
      if (refused) continue;
      for (const Side& s : sides) {
        EXPECT_LT(s.gap, 50.0);
        EXPECT_LT(s.angle, 1.0);
        EXPECT_LT(s.curvature, 1.0);
        EXPECT_NEAR(s.reported, s.fromTrace, 1e-6 * s.fromTrace + 1e-9);
        EXPECT_LT(s.slope, 1.0);
      }
    }
  }
}

// The same shapes at every model size, the distance from the origin in proportion: each figure,
// in the model's resolutions, is the one at size 1. The fit along the spine split no span shorter
// than the resolution times the parameters' range, a length squared: from a model size of about
// 150 on no span could be split, and at 1e3 the borders were up to 13.8 resolutions off their
// supports and 5.6 angle resolutions off their tangent planes, where size 1 keeps 0.47 and 0.28.
TEST(GeneratedSupportsTest, ResultsDoNotDependOnTheModelSize) {
  for (const Case& c : Cases()) {
    if (c.row.size == 1) continue;
    SCOPED_TRACE(c.Name());
    Case unit = c;
    unit.row.size = 1;
    unit.row.offset = c.row.offset / c.row.size;
    Side sized[2], reference[2];
    ASSERT_TRUE(Approximate(c, 2, sized));
    ASSERT_TRUE(Approximate(unit, 2, reference));
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE("side " + std::to_string(side));
      EXPECT_NEAR(sized[side].gap, reference[side].gap, 0.02 * reference[side].gap + 1e-3);
      EXPECT_NEAR(sized[side].angle, reference[side].angle, 0.02 * reference[side].angle + 1e-3);
    }
  }
}

// Each generated fillet cut into three faces across its spine, at G2, with the faces on the same
// supports merged or not and concatenated or not. Merged, one result; apart, three, which meet end
// to end within 1e-8 resolutions by each next result's nearest points and meet each other within
// the angle resolution. Every success keeps its borders within the approximation's tolerance of
// the supports, meets their tangent planes within the angle resolution along the whole of its
// borders (by dense nearest points, climbed at every peak), and reports their deviation from the
// fillet's, over the results and their traces, as the dense figure. Measured: 0.85 angle
// resolutions apart, the results meeting within 0.33; 0.47 merged, 0.74 merged and concatenated,
// within 1.0 resolutions in position. The fit left the slope along the spine free at the ends of
// each result: there the borders tilted off the supports by up to 17.6 angle resolutions where
// three merged faces were fitted without concatenation, and 1.7 apart, where the results met
// each other within 1.9. Its knots followed the positions of the border rows alone, and inside
// the merged results the borders tilted by up to 2.8 (7.0 resolutions off in position), and 3.5
// merged and concatenated.
TEST(GeneratedSupportsTest, FacesOfOneFilletJoinEndToEnd) {
  struct Setting {
    int concatenation;
    unsigned char merge;
    int results;
  } settings[] = {{0, 0, 3}, {0, 1, 1}, {1, 1, 1}};
  for (const Case& c : Cases()) {
    for (const Setting& setting : settings) {
      SCOPED_TRACE(c.Name() + " concatenation " + std::to_string(setting.concatenation) +
                   " merge " + std::to_string(setting.merge));
      Side sides[2];
      Junctions junctions;
      ASSERT_TRUE(
          Approximate(c, 2, sides, {0.37, 0.71}, setting.concatenation, &junctions, setting.merge));
      EXPECT_EQ(junctions.results, setting.results);
      EXPECT_LT(junctions.gap, 1e-8);
      EXPECT_LT(junctions.angle, 1.0);
      for (const Side& s : sides) {
        EXPECT_LT(s.gap, 50.0);
        EXPECT_LT(s.angle, 1.0);
        EXPECT_LT(s.curvature, 1.0);
        EXPECT_NEAR(s.reported, s.fromTrace, 1e-6 * s.fromTrace + 1e-9);
      }
    }
  }
}

// Shapes of the families at other radii and bends, cut into three faces at G2, whose borders the
// fit's knots, chosen for the positions of the border rows, let tilt off the supports inside the
// results: each success meets the supports' tangent planes within the angle resolution along the
// whole of its borders, and keeps them within the approximation's tolerance in position. The fit
// tilted by 1.1 to 2.7 angle resolutions on these rows; splitting the tilted arcs alone leaves
// the first three above the resolution, where making the knots that bound them simple brings
// them within it. Measured now: 0.41 to 0.96, within 2.1 resolutions in position. On every shape of
// the families at radii 0.4, 1.5 and 3 and bends 0 and 0.6 either way, merged or not, concatenated
// or not (270 rows), six merged rows still tilt by 1.05 to 1.13, where no refinement of the
// knots tilts less: those are refused (below). The reversed rational row of degree 2 at radius 3
// and bend 0.6, apart, was among these; it is held to the curvature across too (below).
TEST(GeneratedSupportsTest, MergedFacesKeepTangentInside) {
  struct Row {
    int family;  // index in the family rows
    double radius, bend;
    int concatenation;
    unsigned char merge;
  } rows[] = {{1, 3.0, -0.6, 0, 1},
              {3, 3.0, -0.6, 1, 1},
              {4, 1.5, 0.6, 1, 1},
              {0, 3.0, 0.6, 0, 1},
              {6, 3.0, 0.6, 1, 1}};
  const std::vector<FamilyRow> families = test::FamilyRows();
  for (const Row& row : rows) {
    const Case c{families[row.family], row.radius, row.bend};
    SCOPED_TRACE(c.Name() + " concatenation " + std::to_string(row.concatenation) + " merge " +
                 std::to_string(row.merge));
    Side sides[2];
    Junctions junctions;
    ASSERT_TRUE(Approximate(c, 2, sides, {0.37, 0.71}, row.concatenation, &junctions, row.merge));
    EXPECT_LT(junctions.gap, 1e-8);
    EXPECT_LT(junctions.angle, 1.0);
    for (const Side& s : sides) {
      EXPECT_LT(s.gap, 50.0);
      EXPECT_LT(s.angle, 1.0);
      EXPECT_LT(s.curvature, 1.0);
    }
  }
}

/// A shape of the families that the approximation refuses, cut into faces at `cuts`.
struct Refusal {
  int family;  // index in the family rows, those far out in a turned frame after them
  double radius, bend;
  std::vector<double> cuts;
  int concatenation;
  unsigned char merge;
  int continuity;
  int level = 0;  // 0: this build's
};

/// The run fails with error 2 and hands out no result list.
void ExpectRefused(const Refusal& row) {
  Case c{test::AllFamilyRows()[row.family], row.radius, row.bend};
  c.level = row.level;
  SCOPED_TRACE(c.Name() + " faces " + std::to_string(row.cuts.size() + 1) + " concatenation " +
               std::to_string(row.concatenation) + " merge " + std::to_string(row.merge) +
               " continuity " + std::to_string(row.continuity));
  Side sides[2];
  int answer = 0, error = 0;
  bool results = true;
  EXPECT_FALSE(Approximate(c, row.continuity, sides, row.cuts, row.concatenation, nullptr,
                           row.merge, [&](QelFrFFilletStyleGlobalNurbsOpe& op, int runAnswer) {
                             answer = runAnswer;
                             error = op.GetError();
                             results = op.GetResultSurfaces() != nullptr;
                           }));
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(error, 2);
  EXPECT_FALSE(results);
}

// The merged shape whose borders no refinement of the fit's knots brings within the angle
// resolution of the supports: answered as success, it tilted off them by 1.05 to 1.13 angle
// resolutions (by dense nearest points, climbed), 0.7 to 2.1 resolutions off in position. The run
// fails with error 2 and hands out no result.
TEST(GeneratedSupportsTest, FitsThatStillTiltOffTheSupportsAreRefused) {
  const std::vector<double> cuts = {0.37, 0.71};
  ExpectRefused({0, 3.0, 0.0, cuts, 0, 1, 2});
}

// Shapes whose fit tilted off the supports' tangent planes by 1.14 to 1.29 angle resolutions at an
// arc of few sections, where splitting that arc alone tilted more (1.46 to 3.17): the run failed.
// The arcs beside it that tilt more than half, then a quarter, of the resolution are now refined
// with it, and each answers success within the resolution of the supports' tangent planes, in
// curvature across within the grade, the results meeting end to end; below the level they are
// still refused.
TEST(GeneratedSupportsTest, TiltedArcsAreRefinedWithTheirNeighbours) {
  const std::vector<double> oneFace, cuts = {0.37, 0.71};
  const Refusal rows[] = {{1, 0.4, 0.6, cuts, 0, 1, 2},     {1, 0.4, 0.6, oneFace, 1, 1, 2},
                          {8, 3.0, -0.6, cuts, 0, 1, 2},    {8, 3.0, -0.6, cuts, 1, 1, 2},
                          {8, 3.0, -0.6, oneFace, 1, 1, 3}, {9, 3.0, -0.6, cuts, 0, 1, 2},
                          {9, 3.0, -0.6, cuts, 1, 1, 2}};
  for (const Refusal& row : rows) {
    Case c{test::AllFamilyRows()[row.family], row.radius, row.bend};
    SCOPED_TRACE(c.Name() + " faces " + std::to_string(row.cuts.size() + 1) + " concatenation " +
                 std::to_string(row.concatenation) + " continuity " +
                 std::to_string(row.continuity));
    Side sides[2];
    Junctions junctions;
    ASSERT_TRUE(
        Approximate(c, row.continuity, sides, row.cuts, row.concatenation, &junctions, row.merge));
    EXPECT_LT(junctions.gap, 1e-8);
    EXPECT_LT(junctions.angle, 1.0);
    for (const Side& s : sides) {
      EXPECT_LT(s.gap, 50.0);
      EXPECT_LT(s.angle, 1.0);
      EXPECT_LT(s.curvature, 1.0);
      EXPECT_LT(s.slope, 1.0);
      EXPECT_NEAR(s.reported, s.fromTrace, 1e-6 * s.fromTrace + 1e-9);
    }
    Refusal former = row;
    former.level = QelVyrVersionLevel_Fillet_TangencyRefinesNeighbours - 1;
    ExpectRefused(former);
  }
}

// The shapes whose curvature across a border, at G2 or G3, misses the support's by more than the
// operator's G2 grade allows once the fit's end slopes are held and its knots refined as far as
// they help. The run fails with error 2; on the other shapes of the families at radii 0.4, 1.5
// and 3 and bends 0 and 0.6 either way, cut into three faces merged or not and concatenated or
// not, every success keeps to the grade, within 0.99 of it, and the one face of the families'
// rows within 0.98. The first row, on the reversed rational support of degree 2, whose
// curvature across jumps at its knots, misses at G3. The last four, the rational bowls (one of
// them far out in a turned frame), met the curvature across but not its derivative
// along the geodesics across the borders: 1.86, 27.2, 5.73 and 1.86 times what may be missed (the
// curvature resolution times the ball's curvature and 5 % of the larger of the support's
// derivative and the ball's curvature squared), by the surfaces' own third derivatives; every
// other G3 success keeps within 0.27 of it. Refining the fit for the derivative does not bring
// them within it, nor can any fillet: where the floor's contact crosses a knot line of the floor,
// cubic across the spine, the support's derivative across jumps along the border (on the bowl of
// degree 5 and radius 3 by 0.025 between two sections, 4.5 times what may be missed), while the
// fillet's, from its own rows across, is continuous along it and misses at least half the jump.
TEST(GeneratedSupportsTest, FitsThatMissTheCurvatureAcrossAreRefused) {
  const std::vector<double> oneFace;
  const Refusal rows[] = {{1, 1.5, 0.6, oneFace, 0, 1, 3},
                          {3, 0.4, 0.6, oneFace, 0, 1, 3},
                          {8, 3.0, 0.6, oneFace, 0, 1, 3},
                          {10, 1.5, 0.6, oneFace, 0, 1, 3},
                          {12, 0.4, 0.6, oneFace, 0, 1, 3}};
  for (const Refusal& row : rows) ExpectRefused(row);
}

// On the reversed rational support of degree 2, whose curvature across jumps at its knots, the
// fit's curvature across swings about the jump, and the arc that misses most holds too few
// sections to be split: at G2 these shapes missed the grade by 1.18 to 1.38 times once their end
// slopes were held and the arcs that miss refined as far as they could be, and were refused.
// Their neighbours, which miss more than half or a quarter of the grade, are now refined with
// them, and each answers success within the grade, in curvature across by the dense measure of
// both surfaces' own derivatives, in position and tangency by the supports' nearest points, the
// results meeting end to end.
TEST(GeneratedSupportsTest, ArcsTooShortToSplitAreRefinedWithTheirNeighbours) {
  const std::vector<double> oneFace, cuts = {0.37, 0.71};
  struct Row {
    double radius;
    std::vector<double> cuts;
    int concatenation;
    unsigned char merge;
  } rows[] = {{1.5, oneFace, 1, 1}, {3.0, oneFace, 1, 1}, {3.0, cuts, 0, 0}};
  for (const Row& row : rows) {
    const Case c{test::FamilyRows()[1], row.radius, 0.6};
    SCOPED_TRACE(c.Name() + " faces " + std::to_string(row.cuts.size() + 1));
    Side sides[2];
    Junctions junctions;
    ASSERT_TRUE(Approximate(c, 2, sides, row.cuts, row.concatenation, &junctions, row.merge));
    EXPECT_EQ(junctions.results, static_cast<int>(row.cuts.size()) + 1);
    EXPECT_LT(junctions.gap, 1e-8);
    EXPECT_LT(junctions.angle, 1.0);
    for (const Side& s : sides) {
      EXPECT_LT(s.gap, 50.0);
      EXPECT_LT(s.angle, 1.0);
      EXPECT_LT(s.curvature, 1.0);
      EXPECT_NEAR(s.reported, s.fromTrace, 1e-6 * s.fromTrace + 1e-9);
    }
  }
}

// A caller's tighter G2 tolerance bounds the curvature across as the default one does: at 0.01,
// every one-face fillet of the families, also far out in a turned frame, at G2 and G3, either
// keeps its curvature across within the curvature resolution and 1 % of the larger of the
// support's curvature and the ball's (at G3 its derivative within 1 % too), by the dense measure
// above, or is refused with error 2 and no result, leaving the factory as it was. The check held
// to 5 % whatever the caller asked: the rational supports answered success up to 3.63 times that
// grade off in curvature (degree 2, far out in a turned frame) and 1.30 in its derivative at G3.
// Now 26 of the 32 runs succeed, within 0.87 of it in curvature and 0.93 in its derivative (see
// the next test for two of them).
TEST(GeneratedSupportsTest, ATighterG2ToleranceIsHeldOrRefused) {
  int held = 0;
  for (Case c : Cases(true)) {
    c.g2 = 0.01;
    for (const int continuity : {2, 3}) {
      SCOPED_TRACE(c.Name() + " continuity " + std::to_string(continuity));
      Side sides[2];
      int error = 0;
      bool results = true;
      if (!Approximate(c, continuity, sides, {}, 1, nullptr, 1,
                       [&](QelFrFFilletStyleGlobalNurbsOpe& op, int) {
                         error = op.GetError();
                         results = op.GetResultSurfaces() != nullptr;
                       })) {
        EXPECT_EQ(error, 2);
        EXPECT_FALSE(results);
        continue;
      }
      ++held;
      for (const Side& s : sides) {
        EXPECT_LT(s.curvature, 1.0);
        EXPECT_LT(s.slope, 1.0);
      }
    }
  }
  EXPECT_GT(held, 0);
}

// At G3 and a G2 tolerance of 0.01, the crowns of radius 0.4 on the rational supports of degree 4
// (1e4 out) and 5 (size 1e-3, far out in a turned frame) met the curvature across within its grade
// once the fit's knots were refined for it, but not its derivative, 1.01 and 1.30 times what may
// be missed, and were refused: the fit is now refined for the derivative as well, and both answer
// success within 0.82 and 0.70 of it, by the dense measure of both surfaces' own derivatives.
TEST(GeneratedSupportsTest, AtG3TheFitIsRefinedUntilTheDerivativeOfTheCurvatureHolds) {
  struct Row {
    int family;  // index in the family rows, those far out in a turned frame after them
    double radius, bend;
  } rows[] = {{6, 0.4, -0.6}, {15, 0.4, -0.6}};
  const std::vector<FamilyRow> families = test::AllFamilyRows();
  for (const Row& row : rows) {
    const Case c{families[row.family], row.radius, row.bend, 0.01};
    SCOPED_TRACE(c.Name());
    Side sides[2];
    ASSERT_TRUE(Approximate(c, 3, sides));
    for (const Side& s : sides) {
      EXPECT_LT(s.gap, 50.0);
      EXPECT_LT(s.angle, 1.0);
      EXPECT_LT(s.curvature, 1.0);
      EXPECT_LT(s.slope, 1.0);
    }
  }
}

/// One run of the fillet of a case cut into faces at `cuts`, fitted apart: a success meets each
/// next result and the supports as asked; a refusal, expected for the rational bowls at G3, leaves
/// nothing behind.
void ExpectFittedApartMeetTangentially(const Case& c, int continuity,
                                       const std::vector<double>& cuts) {
  SCOPED_TRACE(c.Name() + " continuity " + std::to_string(continuity) + " first cut " +
               std::to_string(cuts[0]));
  Side sides[2];
  Junctions junctions;
  int error = 0;
  bool results = true;
  const bool refused = continuity == 3 && c.row.rational && c.bend > 0;
  ASSERT_EQ(Approximate(c, continuity, sides, cuts, 0, &junctions, 0,
                        [&](QelFrFFilletStyleGlobalNurbsOpe& op, int) {
                          error = op.GetError();
                          results = op.GetResultSurfaces() != nullptr;
                        }),
            !refused);
  if (refused) {
    EXPECT_EQ(error, 2);
    EXPECT_FALSE(results);
    return;
  }
  EXPECT_EQ(junctions.results, static_cast<int>(cuts.size()) + 1);
  EXPECT_LT(junctions.gap, 50.0);
  EXPECT_LT(junctions.angle, 1.0);
  for (const Side& s : sides) {
    EXPECT_LT(s.gap, 50.0);
    EXPECT_LT(s.angle, 1.0);
    EXPECT_LT(s.curvature, 1.0);
  }
}

// Each fillet of the families, also far out in a turned frame, cut into three faces fitted apart,
// at G2 and G3: each success keeps to its supports as above, and its results meet end to end
// within the approximation's tolerance and within the angle resolution of each other's tangent
// planes along the whole of each join, by each next result's nearest points. Only the rational
// bowls at G3 are refused, as on one face (above), with error 2 and no result, leaving the
// factory as it was. The G1 constraint between the fillets is dropped when the segmentation
// misses its tolerance, which it does on most of these rows, and where it holds it ties each
// row's tangent to the previous tangent plane only at its pole's Greville point: three rows
// answered success 1.16 to 2.76 angle resolutions apart (degree 3 at radius 3 and bend -0.6, 1e4
// out, and at size 1e-3 far out in a turned frame, reversed). Their rows now follow the previous
// fillet's, and they meet within 0.33. Cut elsewhere, three more (below).
TEST(GeneratedSupportsTest, FilletsFittedApartMeetTangentially) {
  const std::vector<Case> cases = Cases(true);
  for (const Case& c : cases)
    for (const int continuity : {2, 3})
      ExpectFittedApartMeetTangentially(c, continuity, {0.37, 0.71});
  // Cut elsewhere, the rows that met 2.07 and 2.01 apart at G3 (degree 3 at radius 3 and bend
  // -0.6, 1e4 out and at size 1e-3 far out in a turned frame), and 2.17 with the constraint in
  // force (degree 4, rational, 1e5 out in a turned frame, reversed, four faces); now within 0.65.
  const struct {
    int index;  // in the cases
    std::vector<double> cuts;
  } rows[] = {{2, {0.23, 0.58}}, {11, {0.23, 0.58}}, {13, {0.2, 0.45, 0.8}}};
  for (const auto& row : rows) ExpectFittedApartMeetTangentially(cases[row.index], 3, row.cuts);
}

/// A jointed shape whose generated supports hold no rolling ball of its radius.
struct NoBall {
  int family;  // index in the jointed rows
  double radius, bend;
};

// The jointed shapes whose supports, only C1 across a knot and most with wide weights, bend more
// tightly than the ball somewhere along the contact (at a C1 knot on one side of it, or on a
// bowl whose weights tighten it): no ball of that radius touches them there without cutting into
// them, so there is no fillet to hand in. The fixture found that on these by the supports' own
// principal curvatures (1.0 to 2.6 times the ball's); the bowls on the polynomial row (family 2)
// and the flat and crowned shapes below radius 1.5 hold their balls.
constexpr NoBall kNoRollingBall[] = {
    {0, 0.4, 0.6},  {0, 1.5, 0.6},  {0, 3.0, 0.6},  {0, 3.0, -0.6}, {1, 0.4, 0.6},  {1, 1.5, 0.6},
    {1, 1.5, -0.6}, {1, 3.0, 0.6},  {1, 3.0, -0.6}, {3, 0.4, 0.6},  {3, 1.5, 0.6},  {3, 1.5, -0.6},
    {3, 3.0, 0.6},  {3, 3.0, -0.6}, {4, 0.4, 0.6},  {4, 1.5, 0.6},  {4, 1.5, -0.6}, {4, 3.0, 0.6},
    {4, 3.0, -0.6}, {5, 0.4, 0.6},  {5, 1.5, 0.6},  {5, 3.0, 0.6},  {5, 3.0, -0.6}, {6, 0.4, 0.6},
    {6, 1.5, 0.6},  {6, 3.0, 0.6},  {6, 3.0, -0.6}};

class JointedFilletsTest : public testing::TestWithParam<int> {};

// Every jointed row of the families at radii 0.4, 1.5 and 3 and bends 0 and 0.6 either way, one
// face or three fitted apart, at G2 and G3. The fillet handed in is the rolling ball's: where a
// contact crosses a C1 knot its speed along the spine turns, and the fixture sets a section a
// hair either side with one-sided derivatives and halves its arcs until the borders follow the
// contacts (the former fixture took central differences across the knots, and on 132 of these
// 252 runs handed in borders 1.1 to 3e6 resolutions off their supports, and threw on 32). Each
// input now lies within 0.01 resolutions of its supports and 0.05 angle resolutions of their
// tangent planes along both borders, by dense nearest points climbed, or is one of the shapes
// above that hold no ball. Each success keeps its borders within the approximation's tolerance of
// the supports and the angle resolution of their tangent planes, its curvature across (at G3 its
// derivative too) within the grade by the fillet's own bending, its reports true, and its results
// meet end to end; each refusal answers error 2 with no result and leaves the factory as it was.
// Where the support's curvature across (at G3 its derivative) jumps along the contact by more
// than twice the grade, no fillet can keep to it and the run must be refused.
TEST_P(JointedFilletsTest, FilletsAreValidInputAndKeepToTheirSupportsOrAreRefused) {
  const int family = GetParam();
  const FamilyRow row = test::JointedFamilyRows()[family];
  for (const double radius : {0.4, 1.5, 3.0}) {
    for (const double bend : {0.0, 0.6, -0.6}) {
      const Case c{row, radius, bend};
      SCOPED_TRACE(c.Name());
      const bool noBall = std::any_of(
          std::begin(kNoRollingBall), std::end(kNoRollingBall), [&](const NoBall& shape) {
            return shape.family == family && shape.radius == radius && shape.bend == bend;
          });
      std::optional<Generated> input;
      try {
        input.emplace(Generate(c));
      } catch (const NoRollingBall& reason) {
        EXPECT_TRUE(noBall) << reason.what();
        continue;
      }
      EXPECT_FALSE(noBall) << "a ball rolls on this shape";
      const InputFit fit = MeasureInput(*input->factory, *input->rolled.fillet, input->wedge);
      EXPECT_LT(fit.gap, 0.01);
      EXPECT_LT(fit.angle, 0.1);
      const Jumps jumps = SupportJumps(*input->factory, input->rolled, input->wedge, c.g2);
      for (const std::vector<double>& cuts : {std::vector<double>{}, {0.37, 0.71}}) {
        for (const int continuity : {2, 3}) {
          SCOPED_TRACE("faces " + std::to_string(cuts.size() + 1) + " continuity " +
                       std::to_string(continuity));
          Side sides[2];
          Junctions junctions;
          int error = 0;
          bool results = true;
          if (!Approximate(c, *input, continuity, sides, cuts, 0, &junctions, 0,
                           [&](QelFrFFilletStyleGlobalNurbsOpe& op, int) {
                             error = op.GetError();
                             results = op.GetResultSurfaces() != nullptr;
                           })) {
            EXPECT_EQ(error, 2);
            EXPECT_FALSE(results);
            continue;
          }
          EXPECT_LE(continuity == 2 ? jumps.curvature : std::max(jumps.curvature, jumps.slope),
                    1.0);
          EXPECT_EQ(junctions.results, static_cast<int>(cuts.size()) + 1);
          EXPECT_LT(junctions.gap, 50.0);
          EXPECT_LT(junctions.angle, 1.0);
          for (const Side& s : sides) {
            EXPECT_LT(s.gap, 50.0);
            EXPECT_LT(s.angle, 1.0);
            EXPECT_LT(s.curvature, 1.0);
            EXPECT_LT(s.slope, 1.0);
            EXPECT_NEAR(s.reported, s.fromTrace, 1e-6 * s.fromTrace + 1e-9);
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryJointedRow, JointedFilletsTest,
                         testing::Range(0, static_cast<int>(test::JointedFamilyRows().size())));

// On supports of wide weights (0.32 to 3.2) that are only C1 across a knot each way, one crossing
// the contacts, cut into three faces fitted apart at G2 and G3: each success keeps its curvature
// across (at G3 its derivative too) within the grade along the whole of each border, by the dense
// measure of both surfaces' own derivatives, and keeps to the supports and to the next result; the
// fillet that cannot is refused with error 2 and no result, leaving the factory as it was. The
// closing of the results onto each other blends the poles of the section two fits share and moves
// the next ones along it for their tangency, after the fits were held to the curvature: on the
// first row it took the curvature across from 0.41 and 0.10 of the grade to 1.15 and 1.08 either
// side of the first join, answered as success. At G3 the stored results were measured at nine
// places a knot span, and the fits of one span left nine along a whole result: on the last two rows
// (degree 4, rational, reversed, about the origin and 1e5 out in a turned frame) the closing took
// the derivative of the curvature across to 1.03 of what may be missed beside the second join,
// answered as success where the engine read 0.77 further from it. Each span is now read in eight
// pieces. These figures were read on the former fixture's sections, which its central differences
// across the knots put off the supports; on the rolled ones the first row and the two refused at
// G3 of radius 0.4 still answer success without their checks, and the reversed rational row of
// degree 4 at radius 1.5 is refused at G3 by the reading in pieces too, its derivative missed
// beside a join.
TEST(GeneratedSupportsTest, ClosedJoinsKeepTheCurvatureAcrossOrAreRefused) {
  const struct {
    int family;  // index in the jointed rows
    double radius, bend;
    int continuity;
    bool refused;
  } rows[] = {{0, 0.4, 0.0, 2, true},  {2, 1.5, -0.6, 2, false}, {2, 3.0, 0.0, 2, false},
              {3, 1.5, 0.0, 2, false}, {4, 0.4, 0.0, 2, false},  {1, 1.5, 0.0, 3, true},
              {1, 0.4, 0.0, 3, true},  {4, 0.4, 0.0, 3, true}};
  const std::vector<FamilyRow> families = test::JointedFamilyRows();
  for (const auto& row : rows) {
    const Case c{families[row.family], row.radius, row.bend};
    SCOPED_TRACE(c.Name() + " continuity " + std::to_string(row.continuity));
    Side sides[2];
    Junctions junctions;
    int error = 0;
    bool results = true;
    ASSERT_EQ(Approximate(c, row.continuity, sides, {0.37, 0.71}, 0, &junctions, 0,
                          [&](QelFrFFilletStyleGlobalNurbsOpe& op, int) {
                            error = op.GetError();
                            results = op.GetResultSurfaces() != nullptr;
                          }),
              !row.refused);
    if (row.refused) {
      EXPECT_EQ(error, 2);
      EXPECT_FALSE(results);
      continue;
    }
    EXPECT_EQ(junctions.results, 3);
    EXPECT_LT(junctions.gap, 50.0);
    EXPECT_LT(junctions.angle, 1.0);
    for (const Side& s : sides) {
      EXPECT_LT(s.gap, 50.0);
      EXPECT_LT(s.angle, 1.0);
      EXPECT_LT(s.curvature, 1.0);
      EXPECT_LT(s.slope, 1.0);
    }
  }
}

namespace {

/// A corner of the wall: the floor z = 0 and two walls at 70 degrees to it, the second the
/// first turned by `turn` about the vertical through their common floor point (towards the
/// ball's side, a concave corner, where `turn` > 0; away from it, a convex one, where < 0), and the
/// rolling ball's fillet of radius `radius` in each, cut where the two cylinders meet, in the
/// plane that mirrors one wall onto the other. The contacts on the floor and on the walls turn
/// there by a corner (G0), and the fillets meet along the mitre at a crease. Each face is exact:
/// the cylinder's arc at its square end, its generators run to the mitre (degree 1 along them,
/// rational quadratic across). With a `bend` of the floor or of the walls (their curvature across
/// in the ball's, towards the ball where > 0) that support is a cylinder along the spine touching
/// the plane at the contact, so the ball and its fillets stay, and is given as two sheets cut at
/// the mitre as the fillets are. In local coordinates at size 1, placed by `row`.
struct Mitre {
  QelSurface *floorA, *floorB, *wallA, *wallB;
  QelFilletSurface *filletA, *filletB;
};

struct MitreBends {
  double floor = 0, wall = 0;
};

/// The poles of an exact arc of the section x = 0 (three, the middle one's weight in `weight`),
/// carried along the spine from x = -10 to the mitre (`a`) and mirrored from it (`b`).
struct MitreRows {
  Vector a[2][3], b[2][3];
  double weight = 1;
};

MitreRows CutAtTheMitre(const Vector (&arc)[3], double weight, double turn) {
  const Vector a(1, 0, 0), b(std::cos(turn), std::sin(turn), 0);
  const Vector m = (a + b).Normalized();  // the mitre's normal; it passes through the origin
  const auto mirror = [&](const Vector& x) { return x - m * (2 * x.Dot(m)); };
  const auto toMitre = [&](const Vector& x) { return x - a * (x.Dot(m) / a.Dot(m)); };
  MitreRows rows;
  rows.weight = weight;
  for (int j = 0; j < 3; ++j) {
    rows.a[0][j] = arc[j] - a * 10;
    rows.a[1][j] = toMitre(arc[j]);
    rows.b[0][j] = rows.a[1][j];
    rows.b[1][j] = mirror(rows.a[0][j]);
  }
  return rows;
}

/// The arc of the section of a support bent by `bend` (in 1 / r) about its contact `p`, where its
/// unit normal towards the ball is `n` and its tangent across `t`: 2 r of it either side.
MitreRows BentSupportRows(const Vector& p, const Vector& n, const Vector& t, double r, double bend,
                          double turn) {
  const double rho = r / std::fabs(bend), phi = std::min(2 * r / rho, 1.0);
  const Vector q = p + n * (bend > 0 ? rho : -rho), d = p - q;
  const Vector arc[3] = {q + d * std::cos(phi) - t * (rho * std::sin(phi)),
                         q + d * (1 / std::cos(phi)),
                         q + d * std::cos(phi) + t * (rho * std::sin(phi))};
  return CutAtTheMitre(arc, std::cos(phi), turn);
}

Mitre MitredCorner(const QelGeoFactory& factory, const FamilyRow& row, double radius, double turn,
                   const MitreBends& bends = {}) {
  const Vector a(1, 0, 0), w(0, WallCos(), WallSin()), z(0, 0, 1);
  const Vector b(std::cos(turn), std::sin(turn), 0);
  const Vector m = (a + b).Normalized();
  const auto mirror = [&](const Vector& x) { return x - m * (2 * x.Dot(m)); };
  const double r = radius, y0 = ContactY(r);
  // The section of the first cylinder in the plane x = 0: centre, floor and wall contacts.
  const Vector centre(0, y0, r), wallNormal = a.Cross(w);  // towards the ball's side's other way
  const Vector p1 = centre - z * r, p2 = centre + wallNormal * r;
  const Vector u1 = (p1 - centre) * (1 / r), u2 = (p2 - centre) * (1 / r);
  const double cosine = u1.Dot(u2);
  const Vector arc[3] = {p1, centre + (u1 + u2) * (r / (1 + cosine)), p2};
  const MitreRows fillet = CutAtTheMitre(arc, std::sqrt(0.5 * (1 + cosine)), turn);
  const QelKnotVector knotsU = QelKnotVector::CreateOneArc(1, 0, 1, factory.GetTolerance());
  const QelKnotVector knotsV = QelKnotVector::CreateOneArc(2, 0, 1, factory.GetTolerance());
  const auto sheet = [&](const Vector(&rows)[2][3], double weight) {
    QelMathGridOfPoints poles(2, 3);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 3; ++j) poles.SetPoint(row.Place(rows[i][j]), i, j);
    const double weights[6] = {1, weight, 1, 1, weight, 1};
    return factory.CreateNurbsSurface(knotsU, knotsV, true, poles, weights);
  };
  const auto plane = [&](const Vector& first, const Vector& second) {
    return factory.CreatePlane(
        QelMathPlane(row.Place(Vector()), row.Turn(first), row.Turn(second)));
  };
  // The contact runs along the middle of a bent support's sheet, at v = 1/2.
  const auto middle = [&](const QelSurface* support) {
    return factory.CreatePLine(support->CreateParam(0, 0.5), support->CreateParam(1, 0.5), support);
  };
  const auto line = [&](const QelSurface* support, const Vector& from, const Vector& to) {
    QelSurParam start, end;
    static_cast<const QelPlane*>(support)->GetParam(row.Place(from), start);
    static_cast<const QelPlane*>(support)->GetParam(row.Place(to), end);
    return factory.CreatePLine(start, end, support);
  };
  Mitre mitre;
  if (bends.floor) {
    const MitreRows floor = BentSupportRows(p1, z, Vector(0, 1, 0), r, bends.floor, turn);
    mitre.floorA = sheet(floor.a, floor.weight);
    mitre.floorB = sheet(floor.b, floor.weight);
  } else {
    mitre.floorA = mitre.floorB = plane(a, Vector(0, 1, 0));
  }
  if (bends.wall) {
    const MitreRows wall = BentSupportRows(p2, -wallNormal, w, r, bends.wall, turn);
    mitre.wallA = sheet(wall.a, wall.weight);
    mitre.wallB = sheet(wall.b, wall.weight);
  } else {
    mitre.wallA = plane(a, w);
    mitre.wallB = plane(mirror(a), mirror(w));
  }
  const auto trace = [&](const QelSurface* support, bool bent, const Vector(&rows)[2][3], int j) {
    return bent ? middle(support) : line(support, rows[0][j], rows[1][j]);
  };
  mitre.filletA = factory.CreateFilletSurface(
      sheet(fillet.a, fillet.weight), 1, mitre.floorA, mitre.wallA,
      trace(mitre.floorA, bends.floor, fillet.a, 0), trace(mitre.wallA, bends.wall, fillet.a, 2));
  mitre.filletB = factory.CreateFilletSurface(
      sheet(fillet.b, fillet.weight), 1, mitre.floorB, mitre.wallB,
      trace(mitre.floorB, bends.floor, fillet.b, 0), trace(mitre.wallB, bends.wall, fillet.b, 2));
  return mitre;
}

}  // namespace

/// A corner of the table below, turned by each of `turns`.
struct CornerRow {
  MitreBends bends;
  std::vector<double> turns;
};

// The planes, a wall bent towards the ball and away from it, and a bent floor with a wall.
const CornerRow kCorners[] = {{{0, 0}, {0.3, 0.6, -0.3, -0.6}},
                              {{0, 0.25}, {0.6, -0.6, 1.5, -1.5}},
                              {{0, -0.25}, {0.6, -0.6, 1.5, -1.5}},
                              {{0.2, -0.25}, {0.6, -0.6, 1.5, -1.5}}};

/// Runs the approximation of the corner's two fillets, handed in `inOrder` or the other way, and
/// judges it: a success from its geometry, within `bound` (of the resolutions and the grade) on
/// the supports and `joinBound` resolutions at the crease, which keeps the faces'; a refusal (only
/// where `mayRefuse`) as error 2 with no result, the factory as it was.
void JudgeCorner(const FamilyRow& row, double turn, const MitreBends& bends, bool inOrder,
                 int continuity, double bound, double joinBound, double creaseBound,
                 bool mayRefuse) {
  QelGeoFactoryPtr factory(VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const Mitre mitre = MitredCorner(*factory, row, 1.5, turn, bends);
  std::vector<QelSurface*> faces = {mitre.filletA, mitre.filletB};
  if (!inOrder) std::swap(faces[0], faces[1]);
  QelBody* fillets = QelCreateShellBody(factory.get(), faces,
                                        {faces[0]->GetLimits(), faces[1]->GetLimits()}, 1e-6);
  const auto body = [&](QelSurface* first, QelSurface* second) {
    if (first == second) return QelCreateFaceBody(factory.get(), first, QelSurLimits());
    return QelCreateShellBody(factory.get(), {first, second},
                              {first->GetLimits(), second->GetLimits()}, 1e-6);
  };
  QelBody* floor = body(mitre.floorA, mitre.floorB);
  QelBody* walls = body(mitre.wallA, mitre.wallB);
  const int inputs = factory->GetNumberOfObjects();
  std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
      QelCreateFrFFilletStyleGlobalNurbsOpe(factory.get(), config, floor, walls, fillets));
  op->SetContinuity(continuity);
  if (op->Run() != 0) {
    EXPECT_TRUE(mayRefuse) << "refused";
    EXPECT_EQ(op->GetError(), QelFrFFSError::ApproxFailed);
    EXPECT_FALSE(op->GetResultSurfaces());
    op.reset();
    EXPECT_EQ(factory->GetNumberOfObjects(), inputs) << "objects left by the refused run";
    return;
  }
  QelRawCollint qualities;
  op->GetJunctionQualities(qualities);
  EXPECT_EQ(qualities.Size(), 1);
  if (qualities.Size() == 1) {
    EXPECT_EQ(qualities[1], 0);
  }
  EXPECT_TRUE(op->GetResultSurfaces());
  if (!op->GetResultSurfaces() || op->GetResultSurfaces()->Size() != 2) {
    ADD_FAILURE() << "not two results";
    return;
  }
  const QelList<QelSurface*>& results = *op->GetResultSurfaces();
  for (const QelSurface* result : results) {
    const Side side = MeasureOnNearest(
        *factory, *result, {mitre.floorA, mitre.floorB, mitre.wallA, mitre.wallB}, continuity);
    EXPECT_LT(side.gap, bound);
    EXPECT_LT(side.angle, bound);
    EXPECT_LT(side.curvature, bound);
    EXPECT_LT(side.slope, bound);
  }
  Junctions joins, crease;
  MeasureJunctions(*factory, results, joins);
  QelList<QelSurface*> handed;
  handed.Append(mitre.filletA);
  handed.Append(mitre.filletB);
  MeasureJunctions(*factory, handed, crease);
  EXPECT_LT(joins.gap, joinBound);
  EXPECT_GT(crease.angle, 30.0);
  EXPECT_NEAR(joins.angle, crease.angle, creaseBound);
}

// Two fillets that meet at a crease: the rolling ball's in a corner of the wall, concave (turned
// by 0.3 and 0.6 radians towards the ball) or convex (as far away from it, where the fillets meet
// at the mitre from the other side), each fillet cut at the mitre where the two cylinders meet, so
// that the contacts on the floor and on the walls turn there by a corner, given in chain order or
// the other way, about the origin, 1e4 out in a turned frame, at size 1e-3 10 out and at size 1e3
// 1e6 out, at G2 and G3. The junction is graded 0, and each run answers success: its borders lie
// on their supports and meet their tangent planes, its curvature across keeps to the grade (at G3
// its derivative too), and the two results meet end to end at the crease of the faces handed in.
// The junction was closed as a tangent one is, its middle poles put in line with the rows beside
// it across the crease: at G2, whose sections have six poles, that bent the end sections of both
// results, whose curvature across missed by 13.9 and 26.9 times the grade at the wall in the
// concave corner, and the run was refused with error 2, as G2 runs of the convex corner were
// (at G3 the closing takes no row of eight poles, and the runs succeeded). Now each junction is
// closed in position onto the first result's row: measured, the borders within 5.7e-9
// resolutions of the planes and 1.4e-9 angle resolutions of their normals, the curvature across
// within 1.2e-9 of the grade and its derivative 4.5e-9 (rounding), the results within 6.4e-9
// resolutions of each other, their crease that of the faces within 0.088 angle resolutions.
// On supports bent across (a wall bent towards the ball by a quarter of its curvature or away
// from it, a floor bent by a fifth with such a wall), given as sheets cut at the mitre as the
// fillets are, with corners turned by 0.6 and 1.5 radians either way, the fits are judged against
// the resolutions and the grade: measured, borders within 8.4e-9 resolutions and 1.6e-9 angle
// resolutions, the curvature across within 2.4e-6 of the grade, its derivative within 0.113 (G3,
// corners of 0.6 radians: it grows with the turn, 0.027 at 0.3, 0.28 at 0.9 and 0.57 at 1.2), the
// results within 3.6e-6 resolutions at the crease, which keeps the faces' within 0.68 angle
// resolutions (the fits move off the cylinders handed in to meet the bent supports). At G3 the
// corners of 1.5 radians are refused, with error 2 and no result.
TEST(GeneratedSupportsTest, FilletsMeetingAtACreaseKeepItAndTheirSupports) {
  const std::vector<FamilyRow> far = test::FarTurnedFamilyRows();
  for (const FamilyRow& row : {test::FamilyRow{}, far[0], far[1], far[2]}) {
    for (const CornerRow& corner : kCorners) {
      // The planes' fillets are met to the rounding; on bent supports the fit is judged against
      // the resolutions and the grade.
      const bool bent = corner.bends.floor != 0 || corner.bends.wall != 0;
      for (const double turn : corner.turns) {
        for (const bool inOrder : {true, false}) {
          for (const int continuity : {2, 3}) {
            SCOPED_TRACE(row.Name() + " turn " + std::to_string(turn) + " bends " +
                         std::to_string(corner.bends.floor) + " " +
                         std::to_string(corner.bends.wall) +
                         (inOrder ? " in order" : " the other way") + " continuity " +
                         std::to_string(continuity));
            const bool mayRefuse = bent && continuity == 3 && std::fabs(turn) > 1;
            JudgeCorner(row, turn, corner.bends, inOrder, continuity, bent ? 1.0 : 1e-6,
                        bent ? 1.0 : 1e-7, bent ? 1.0 : 0.2, mayRefuse);
          }
        }
      }
    }
  }
}

/// The largest distance (in resolutions) and angle between the normals (in angle resolutions)
/// where `result`, closed on itself, meets itself: its border at u low against its border at u
/// high, at equal v.
void SelfClosure(const QelGeoFactory& factory, const QelSurface& result, Junctions& closure) {
  const QelSurLimits& l = result.GetLimits();
  for (int k = 0; k <= 200; ++k) {
    const double v = l.GetVLow() + (l.GetVHigh() - l.GetVLow()) * k / 200;
    const QelSurParam low = result.CreateParam(l.GetULow(), v);
    const QelSurParam high = result.CreateParam(l.GetUHigh(), v);
    closure.gap = std::max(closure.gap, result.EvalPoint(low).DistanceTo(result.EvalPoint(high)) /
                                            factory.GetResolution(0));
    Vector su, sv, tu, tv;
    result.EvalFirstDeriv(low, su, sv);
    result.EvalFirstDeriv(high, tu, tv);
    closure.angle = std::max(closure.angle, joint_measures::LineAngle(su.Cross(sv), tu.Cross(tv)) /
                                                factory.GetResolution(1));
  }
}

// A closed chain: the rolling torus of radius 2 on a floor about a cylinder, a whole turn, cut
// into three faces, the chain started at each of them in turn so that it closes at either cut
// or where the fillet's own parametrisation starts, at G2 and G3, fitted apart, merged, and
// merged and concatenated. Each result keeps its borders within the approximation's tolerance of
// the supports and their tangent planes within the angle resolution, by dense nearest points
// climbed, its curvature across (and its derivative at G3) within the grade by both surfaces'
// own derivatives, and consecutive results, the last and the first included, meet within 1e-8
// resolutions and the angle resolution; merged into one result, that result meets itself where
// the chain closes. Both supports are straight across the borders, so the grade of the curvature
// across is that of the fillet's own bending. Measured: 11.4 resolutions from the supports at most
// (concatenated), 0.70 angle resolutions, the joins within 6e-11 resolutions and 0.26 angle
// resolutions, a merged result where it closes on itself 0.79.
TEST(GeneratedSupportsTest, AClosedChainIsFittedWhereverItStarts) {
  struct Setting {
    int concatenation;
    unsigned char merge;
    int results;
  } settings[] = {{0, 0, 3}, {0, 1, 1}, {1, 1, 1}};
  for (const int continuity : {2, 3})
    for (const int start : {0, 1, 2})
      for (const Setting& setting : settings) {
        SCOPED_TRACE("continuity " + std::to_string(continuity) + " first face " +
                     std::to_string(start) + " concatenation " +
                     std::to_string(setting.concatenation) + " merge " +
                     std::to_string(setting.merge));
        QelGeoFactoryPtr factory(VyrCreateRootContainer());
        QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
        const sample_fillets::ClosedTorus torus = sample_fillets::WholeTurnTorus(*factory);
        std::vector<QelSurLimits> pieces = Pieces(*torus.fillet, {0.3, 0.65});
        std::rotate(pieces.begin(), pieces.begin() + start, pieces.end());
        QelBody* fillets = QelCreateShellBody(
            factory.get(), std::vector<QelSurface*>(pieces.size(), torus.fillet), pieces, 1e-6);
        QelBody* body1 = QelCreateFaceBody(factory.get(), torus.floor, QelSurLimits());
        QelBody* body2 = QelCreateFaceBody(factory.get(), torus.cylinder, QelSurLimits());
        std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
            QelCreateFrFFilletStyleGlobalNurbsOpe(factory.get(), config, body1, body2, fillets));
        op->SetContinuity(continuity);
        op->SetConcatenation(setting.concatenation);
        op->SetDriverFlag(setting.merge);
        ASSERT_EQ(op->Run(), 0);
        ASSERT_TRUE(op->GetResultSurfaces());
        const QelList<QelSurface*>& results = *op->GetResultSurfaces();
        ASSERT_EQ(results.Size(), setting.results);
        const QelSurface* supports[2] = {torus.floor, torus.cylinder};
        for (const QelSurface* result : results) {
          const QelSurLimits& l = result->GetLimits();
          for (const double v : {l.GetVLow(), l.GetVHigh()}) {
            // The support the border lies on: the nearer at its middle.
            const QelMathPoint middle =
                result->EvalPoint(result->CreateParam(0.5 * (l.GetULow() + l.GetUHigh()), v));
            const bool onFloor = MovedSearch(factory.get(), *torus.floor)(middle).distance <
                                 MovedSearch(factory.get(), *torus.cylinder)(middle).distance;
            const QelSurface& support = *supports[onFloor ? 0 : 1];
            const joint_measures::Joint joint = joint_measures::MeasureJoint(
                *result, 1, v, support, MovedSearch(factory.get(), support), 1, 1);
            EXPECT_LT(joint.gap, 50 * factory->GetResolution(0));
            EXPECT_LT(joint.angle, factory->GetResolution(1));
            EXPECT_LT(CurvatureAcross(*factory, *result, v, support, kDefaultG2), 1.0);
            if (continuity == 3) {
              EXPECT_LT(CurvatureSlopeAcross(*factory, *result, v, support, kDefaultG2), 1.0);
            }
          }
        }
        Junctions joins, closure;
        if (results.Size() > 1) {
          MeasureJunctions(*factory, results, joins);
          QelList<QelSurface*> closing;
          closing.Append(results[results.Size()]);
          closing.Append(results[1]);
          MeasureJunctions(*factory, closing, closure);
        } else {
          SelfClosure(*factory, *results[1], closure);
        }
        for (const Junctions& join : {joins, closure}) {
          EXPECT_LT(join.gap, 1e-8);
          EXPECT_LT(join.angle, 1.0);
        }
      }
}

}  // namespace galvorn
