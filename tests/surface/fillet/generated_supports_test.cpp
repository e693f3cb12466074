#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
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
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/surface/fillet/deviation_record.h"
#include "galvorn/surface/fillet/fillet_style_operator.h"
#include "support/families.h"
#include "support/fillets.h"
#include "support/geometry_fixture.h"
#include "surface/blend/joint_measures.h"

// Rolling-ball fillets between generated NURBS supports: a floor bent across the spine and waved
// along it, and a wall at 70 degrees to it with a bulge, both on uneven knots, rational or not,
// reversed, at model sizes 1e-3 to 1e3 and far from the origin in a turned frame. The contact of
// the ball with each support is solved on the supports themselves, so the fillet's sections are
// the true ones; the results of the approximation are measured from their geometry alone.

namespace galvorn {
namespace {

using test::FamilyRow;
using Vector = QelMathVector;
using Point = QelMathPoint;

constexpr double kWallAngle = 70 * 3.14159265358979323846 / 180;
constexpr double kLength = 10;       // of the spine, in local units
constexpr double kDefaultG2 = 0.05;  // the operator's G2 tolerance unless the caller sets one

/// One generated fillet: the family's columns, the ball's radius in local units (the wedge's
/// extent grows with it) and the floor's curvature across the spine at the contact, times the
/// radius (0.6: a bowl of radius 1.7 r; negative: a crown); and the caller's G2 tolerance.
struct Case {
  FamilyRow row;
  double radius;
  double bend;
  double g2 = kDefaultG2;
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
/// Jacobian by forward differences.
Contact Roll(const Wedge& w, double r, double x, const double (&start)[6]) {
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
    const std::array<double, 6> dq = Solve6(jacobian, minus);
    double largest = 0;
    for (int k = 0; k < 6; ++k) q[k] += dq[k], largest = std::max(largest, std::fabs(dq[k]));
    if (largest < 1e-14 * (1 + r)) break;
  }
  Contact contact;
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
Rolled RollAlong(const QelGeoFactory& factory, const Wedge& w, const Case& c) {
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

/// Each result against the next in chain order: the border of the first nearest to the second,
/// by the second's nearest points.
void MeasureJunctions(const QelGeoFactory& factory, const QelList<QelSurface*>& results,
                      Junctions& junctions) {
  std::vector<const QelSurface*> chain(results.begin(), results.end());
  junctions.results = static_cast<int>(chain.size());
  for (size_t k = 0; k + 1 < chain.size(); ++k) {
    const joint_measures::FootFunction foot =
        joint_measures::NearestOnSurface(&factory, *chain[k + 1]);
    const joint_measures::Border border = joint_measures::NearestBorder(*chain[k], foot);
    const joint_measures::Joint joint = joint_measures::MeasureJoint(
        *chain[k], border.iso, border.value, *chain[k + 1], foot, 1, 1);
    junctions.gap = std::max(junctions.gap, joint.gap / factory.GetResolution(0));
    junctions.angle = std::max(junctions.angle, joint.angle / factory.GetResolution(1));
  }
}

/// The nearest points of `support`, by one search moved from point to point, each search made
/// from no start: the dense measures below take some thousand feet a border.
joint_measures::FootFunction MovedSearch(const QelGeoFactory* factory, const QelSurface& support) {
  std::shared_ptr<QelDistanceMinPtSur> search;
  return [factory, &support, search](const QelMathPoint& point) mutable {
    if (!search) {
      search.reset(QelCreateDistanceMin(factory, point, &support));
    } else {
      search->SetPoint(point);
      search->Run();
    }
    return joint_measures::Foot{search->GetDistance(), search->GetSurParam()};
  };
}
joint_measures::FootFunction MovedSearch(const QelGeoFactory* factory, const QelPLine& line) {
  std::shared_ptr<QelDistanceMinPtCrv> search;
  return [factory, &line, search](const QelMathPoint& point) mutable {
    if (!search) {
      search.reset(QelCreateDistanceMin(factory, point, &line));
    } else {
      search->SetPoint(point);
      search->Run();
    }
    return joint_measures::Foot{search->GetDistance(), line.EvalSurParam(search->GetCrvParam())};
  };
}

/// The fillet's own bending across at `u` of `result`, u along the spine: that of the circle
/// through both borders of its section that turns as the section does between them,
/// 2 sin(a / 2) / c, a the angle between the section's tangents at its ends and c the chord, from
/// the result's own derivatives. This, not the ball's curvature, scales the operator's grades
/// where the support does not bend: the operator is given fillet faces, not a ball, and a face's
/// section need not be an arc of the ball's (a section oblique to the spine is not).
double SectionBending(const QelSurface& result, double u) {
  const QelSurLimits& l = result.GetLimits();
  Vector su, low, high;
  result.EvalFirstDeriv(result.CreateParam(u, l.GetVLow()), su, low);
  result.EvalFirstDeriv(result.CreateParam(u, l.GetVHigh()), su, high);
  const double chord = result.EvalPoint(result.CreateParam(u, l.GetVLow()))
                           .DistanceTo(result.EvalPoint(result.CreateParam(u, l.GetVHigh())));
  return 2 * std::sin(0.5 * std::atan2(low.Cross(high).Norm(), low.Dot(high))) / chord;
}

/// The largest miss of the curvature across the border of `result` at v = `v` off the support's,
/// in what the operator's G2 grade allows: the curvature resolution and the G2 tolerance `g2` of
/// the larger of the support's curvature and the fillet's own bending (see `SectionBending`). The
/// normal curvatures are taken along the direction normal to the border in the result's tangent
/// plane, the result's at the border and the support's at its nearest point, each from its own
/// second derivatives; at 400 places and both sides of every knot, every peak climbed, as the
/// fit's knots can be close near an end.
double CurvatureAcross(const QelGeoFactory& factory, const QelSurface& result, double v,
                       const QelSurface& support, double g2) {
  const joint_measures::FootFunction foot = MovedSearch(&factory, support);
  const double resolution = factory.GetTolerance()->GetCurvatureResolution();
  const auto miss = [&](double u) {
    const QelSurParam at = result.CreateParam(u, v);
    Vector su, sv;
    result.EvalFirstDeriv(at, su, sv);
    const Vector normal = su.Cross(sv);
    const Vector across = normal.Cross(su).Normalized();
    const double mine = joint_measures::NormalCurvature(result, at, across, normal);
    const double theirs =
        joint_measures::NormalCurvature(support, foot(result.EvalPoint(at)).at, across, normal);
    return std::fabs(mine - theirs) /
           (resolution + g2 * std::max(std::fabs(theirs), SectionBending(result, u)));
  };
  const QelSurLimits& l = result.GetLimits();
  return joint_measures::ClimbedMaximum(miss, l.GetULow(), l.GetUHigh(), 400,
                                        joint_measures::BesideKnots(result, 1));
}

/// The derivative per unit length of the normal curvature of `surface` at `at`, along the geodesic
/// that leaves there in the unit direction `tangent` of its tangent plane, the normal turned
/// towards `side`: the third derivative of the height over the tangent plane along the geodesic,
/// whose parameter acceleration (a'', b'') has no tangential part.
double NormalCurvatureSlope(const QelSurface& surface, const QelSurParam& at, const Vector& tangent,
                            const Vector& side) {
  Vector su, sv, suu, suv, svv, suuu, suuv, suvv, svvv;
  surface.EvalFirstDeriv(at, su, sv);
  surface.EvalSecondDeriv(at, suu, suv, svv);
  surface.EvalThirdDeriv(at, suuu, suuv, suvv, svvv);
  Vector normal = su.Cross(sv).Normalized();
  if (normal.Dot(side) < 0) normal = -normal;
  const double e = su.Dot(su), f = su.Dot(sv), g = sv.Dot(sv), det = e * g - f * f;
  const auto inPlane = [&](const Vector& d, double& a, double& b) {
    const double pu = d.Dot(su), pv = d.Dot(sv);
    a = (g * pu - f * pv) / det, b = (e * pv - f * pu) / det;
  };
  double a, b, aa, bb;
  inPlane(tangent, a, b);
  const Vector second = a * a * suu + 2 * a * b * suv + b * b * svv;
  inPlane(second, aa, bb);
  aa = -aa, bb = -bb;
  const Vector third = a * a * a * suuu + 3 * a * a * b * suuv + 3 * a * b * b * suvv +
                       b * b * b * svvv +
                       3 * (a * aa * suu + (a * bb + b * aa) * suv + b * bb * svv);
  return third.Dot(normal);
}

/// At G3, the largest miss of the derivative of the curvature across the border of `result` at
/// v = `v` off the support's, along the geodesics leaving the border normal to it, each from its
/// surface's own third derivatives, in what may be missed: the curvature resolution times the
/// fillet's own bending (see `SectionBending`) and the G2 tolerance `g2` of the larger of the
/// support's derivative and that bending squared. Densely, as `CurvatureAcross`.
double CurvatureSlopeAcross(const QelGeoFactory& factory, const QelSurface& result, double v,
                            const QelSurface& support, double g2) {
  const joint_measures::FootFunction foot = MovedSearch(&factory, support);
  const double resolution = factory.GetTolerance()->GetCurvatureResolution();
  const auto miss = [&](double u) {
    const QelSurParam at = result.CreateParam(u, v);
    Vector su, sv;
    result.EvalFirstDeriv(at, su, sv);
    const Vector normal = su.Cross(sv);
    // Across, away from the fillet: the support's geodesic leaves the border that way.
    Vector across = normal.Cross(su).Normalized();
    const QelSurParam inside =
        result.CreateParam(u, 0.5 * (result.GetLimits().GetVLow() + result.GetLimits().GetVHigh()));
    if (across.Dot(result.EvalPoint(inside) - result.EvalPoint(at)) > 0) across = -across;
    const double mine = NormalCurvatureSlope(result, at, across, normal);
    const double theirs =
        NormalCurvatureSlope(support, foot(result.EvalPoint(at)).at, across, normal);
    const double bending = SectionBending(result, u);
    return std::fabs(mine - theirs) /
           (resolution * bending + g2 * std::max(std::fabs(theirs), bending * bending));
  };
  const QelSurLimits& l = result.GetLimits();
  return joint_measures::ClimbedMaximum(miss, l.GetULow(), l.GetUHigh(), 400,
                                        joint_measures::BesideKnots(result, 1));
}

/// Runs the approximation of the generated fillet, cut into faces at `cuts`, at continuity 2 or 3,
/// and measures both sides and the junctions of the results. False when it did not answer
/// success.
bool Approximate(const Case& c, int continuity, Side (&sides)[2],
                 const std::vector<double>& cuts = {}, int concatenation = 1,
                 Junctions* junctions = nullptr, unsigned char merge = 1,
                 std::function<void(QelFrFFilletStyleGlobalNurbsOpe&, int)> refused = nullptr) {
  QelGeoFactoryPtr factory(
      VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(c.row)));
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const Wedge wedge = MakeWedge(*factory, c);
  const Rolled rolled = RollAlong(*factory, wedge, c);
  const std::vector<QelSurLimits> pieces = Pieces(*rolled.fillet, cuts);
  QelBody* fillets = QelCreateShellBody(
      factory.get(), std::vector<QelSurface*>(pieces.size(), rolled.fillet), pieces, 1e-6);
  QelBody* body1 = QelCreateFaceBody(factory.get(), wedge.floor, QelSurLimits());
  QelBody* body2 = QelCreateFaceBody(factory.get(), wedge.wall, QelSurLimits());
  const int inputs = factory->GetNumberOfObjects();
  std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
      QelCreateFrFFilletStyleGlobalNurbsOpe(factory.get(), config, body1, body2, fillets));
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
          joint_measures::NearestOnSurface(factory.get(), *supports[side]), 1, 1);
      // The border's distance from the fillet's: 400 places, as the fit's knots can leave a
      // narrow peak near an end, which 48 missed.
      const joint_measures::FootFunction onTrace = MovedSearch(factory.get(), *trace);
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
};

/// The run fails with error 2 and hands out no result list.
void ExpectRefused(const Refusal& row) {
  const Case c{test::AllFamilyRows()[row.family], row.radius, row.bend};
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

// The merged shapes whose borders no refinement of the fit's knots brings within the angle
// resolution of the supports: answered as success, they tilted off them by 1.05 to 1.13 angle
// resolutions (by dense nearest points, climbed), 0.7 to 2.1 resolutions off in position. The run
// now fails with error 2 and hands out no result; every other shape of the families at these
// radii and bends, merged or not and concatenated or not, answers as before.
TEST(GeneratedSupportsTest, FitsThatStillTiltOffTheSupportsAreRefused) {
  const std::vector<double> cuts = {0.37, 0.71};
  const Refusal rows[] = {{0, 3.0, 0.0, cuts, 0, 1, 2},  {1, 0.4, 0.6, cuts, 0, 1, 2},
                          {8, 3.0, -0.6, cuts, 0, 1, 2}, {8, 3.0, -0.6, cuts, 1, 1, 2},
                          {9, 3.0, -0.6, cuts, 0, 1, 2}, {9, 3.0, -0.6, cuts, 1, 1, 2}};
  for (const Refusal& row : rows) ExpectRefused(row);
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
// pieces.
TEST(GeneratedSupportsTest, ClosedJoinsKeepTheCurvatureAcrossOrAreRefused) {
  const struct {
    int family;  // index in the jointed rows
    double radius, bend;
    int continuity;
    bool refused;
  } rows[] = {{0, 0.4, 0.0, 2, true},  {2, 1.5, -0.6, 2, false}, {2, 3.0, 0.0, 2, false},
              {3, 1.5, 0.0, 2, false}, {4, 0.4, 0.0, 2, false},  {1, 1.5, 0.0, 3, false},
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
