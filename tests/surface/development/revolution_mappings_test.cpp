/*
 * Lays faces of revolution about z out in a plane, either by developing along a chain of curves or
 * by projecting, and compares the outcome with lengths worked out independently. A global mapping
 * holds the shared settings, and CreateLocalMapping derives from it an evaluator for one face over
 * given limits. The evaluators take parameters to the plane and back, and answer true when they
 * fail. Bad settings and unsuitable faces raise QelFrFOpeInputError, while a face that is merely
 * degenerate still yields a mapping whose status says so.
 */
#include "galvorn/surface/development/revolution_mappings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/math/plane.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"
#include "surface/development/revolution_face_mapping.h"

namespace galvorn {
namespace {

const QelMathLine kZAxis(QelMathPoint(0, 0, 0), QelMathVector(0, 0, 1));
const QelMathAxis kWorld(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                         QelMathVector(0, 0, 1));

// CreateLocalMapping hands ownership to the caller, so each local mapping is held by a pointer
// that deletes it, also when an ASSERT leaves the test early.
struct LocalDeleter {
  void operator()(QelSurTo2DMapping* mapping) const { delete mapping; }
};
using LocalPtr = std::unique_ptr<QelSurTo2DMapping, LocalDeleter>;

class RevolutionMappingsTest : public GeometryTest {
 protected:
  /// The chain of the segments between successive points, which the mapping takes over.
  QelFrFCompositeCurve* Guide(std::initializer_list<QelMathPoint> points) {
    std::vector<QelCurve*> lines;
    // Stops one point before the last, so three points give two lines. Each line starts where the
    // previous one ended, which keeps the chain connected; at least two points are needed to get a
    // line at all.
    for (auto p = points.begin(); p + 1 != points.end(); ++p) {
      lines.push_back(factory->CreateLine(*p, *(p + 1)));
    }
    return CreateCompositeCurve(static_cast<int>(lines.size()), lines.data());
  }

  /// A development with the support axis at the point, whose first direction runs along z.
  std::unique_ptr<QelSurTo2DGlobalDevDevMapping> DevDev(QelFrFCompositeCurve* guide,
                                                        const QelMathPoint& reference) {
    // The directions are right-handed: z cross y is -x. For a chain in the plane y = 0 at positive
    // x, the second direction is therefore square to the chain's plane and the third points at the
    // axis of revolution.
    const QelMathAxis support(reference, QelMathVector(0, 0, 1), QelMathVector(0, 1, 0),
                              QelMathVector(-1, 0, 0));
    return std::make_unique<QelSurTo2DGlobalDevDevMapping>(factory, config, guide, support, 1.0,
                                                           kZAxis);
  }
};

// On a cylinder about z the abscissa is the height and the ordinate the arc of the reference
// parallel, and the inverse comes back.
TEST_F(RevolutionMappingsTest, DevelopDevelopOnACylinder) {
  QelCylinder* cylinder = factory->CreateCylinder(kWorld, 10, -15, 15, -0.5, 1);
  // The chain is the cylinder's own ruling at angle 0 and the reference sits on it at height 0, so
  // heights and arcs are both counted from zero there.
  auto global = DevDev(Guide({{10, 0, -15}, {10, 0, 15}}), QelMathPoint(10, 0, 0));
  LocalPtr local(global->CreateLocalMapping(cylinder, 1.0, cylinder->GetLimits()));
  for (double a : {0.05, 0.3, 0.62, 0.97}) {
    for (double b : {0.1, 0.45, 0.8}) {
      // The first two numbers are fractions of the limits. For example a = 0.3 gives the angle
      // -0.5 + 0.3 * 1.5 = -0.05 and b = 0.45 the height -15 + 0.45 * 30 = -1.5, so the sizes
      // expected below are 1.5 for x and 0.5 for y.
      const QelSurParam p(a, b, cylinder->GetLimits());
      const QelMathPoint point = cylinder->EvalPoint(p);
      double x, y;
      ASSERT_FALSE(local->MappingEval(p.GetU(), p.GetV(), x, y));
      // Only sizes are compared, which leaves open the direction in which each coordinate grows.
      // The inverse below must still undo whichever sign was used.
      EXPECT_NEAR(std::abs(x), std::abs(point.GetZ()), 1e-9);
      EXPECT_NEAR(std::abs(y), 10 * std::abs(std::atan2(point.GetY(), point.GetX())), 1e-9);
      double u, v;
      EXPECT_FALSE(local->MappingInvEval(x, y, u, v));
      EXPECT_NEAR(u, p.GetU(), 1e-9);
      EXPECT_NEAR(v, p.GetV(), 1e-9);
    }
  }
  // A refused mode raises each time and leaves the mode as it was.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20002, [&] { global->SetPerformanceMode(5); }));
  }
  // Nothing in this test sets a valid mode, so 1 is the value the mapping started with.
  EXPECT_EQ(global->GetPerformanceMode(), 1);
}

// Two frustums that meet on a parallel: both faces put the shared parallel at the same place.
TEST_F(RevolutionMappingsTest, StackedFacesJoin) {
  QelLine* lower = factory->CreateLine(QelMathPoint(10, 0, 0), QelMathPoint(15, 0, 10));
  QelLine* upper = factory->CreateLine(QelMathPoint(15, 0, 10), QelMathPoint(18, 0, 20));
  QelSurface* faces[2] = {factory->CreateRevolutionSurface(lower, kWorld, 0, 1.4),
                          factory->CreateRevolutionSurface(upper, kWorld, 0, 1.4)};
  // One global mapping serves both faces, which is what makes their coordinates comparable. Its
  // chain covers both profiles, and the reference is the middle of the lower one, so the shared
  // parallel lies sqrt(125) / 2, about 5.59, further along the chain.
  auto global = DevDev(Guide({{10, 0, 0}, {15, 0, 10}, {18, 0, 20}}), QelMathPoint(12.5, 0, 5));
  LocalPtr locals[2] = {LocalPtr(global->CreateLocalMapping(faces[0], 1.0, faces[0]->GetLimits())),
                        LocalPtr(global->CreateLocalMapping(faces[1], 1.0, faces[1]->GetLimits()))};
  for (double angle : {0.1, 0.7, 1.3}) {
    const QelMathPoint shared(15 * std::cos(angle), 15 * std::sin(angle), 10);
    double xy[2][2];
    for (int k = 0; k < 2; ++k) {
      QelSurParam p;
      // Each face has its own parameters, so the shared point is inverted on each one separately:
      // it lies at the end of the lower profile but at the start of the upper.
      ASSERT_TRUE(faces[k]->GetParam(shared, p));
      ASSERT_FALSE(locals[k]->MappingEval(p.GetU(), p.GetV(), xy[k][0], xy[k][1]));
    }
    EXPECT_NEAR(xy[0][0], xy[1][0], 1e-8) << angle;
    EXPECT_NEAR(xy[0][1], xy[1][1], 1e-8) << angle;
  }
}

// A sphere-like face measured by projection onto the circle of its own radius: the abscissa is
// the latitude's arc, reversed by the default inversion, and the ordinate the longitude's.
TEST_F(RevolutionMappingsTest, DevelopProjectOnASphericalZone) {
  // With x and z as the plane's directions, the circle's angle is the latitude: angle t gives the
  // point (10 cos t, 0, 10 sin t). The zone stops at 40 degrees on either side and so stays clear
  // of the poles of the sphere.
  const QelMathPlane meridian(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0),
                              QelMathVector(0, 0, 1));
  QelCircle* arc = factory->CreateCircle(10, meridian, -40 * M_PI / 180, 40 * M_PI / 180);
  QelRevolutionSurface* zone = factory->CreateRevolutionSurface(arc, kWorld, 0, M_PI / 2);
  // The support sits on the equator and, unlike the one made by DevDev, has its first direction
  // along the parallel and its second along the meridian.
  const QelMathAxis support(QelMathPoint(10, 0, 0), QelMathVector(0, 1, 0), QelMathVector(0, 0, 1),
                            QelMathVector(1, 0, 0));
  QelSurTo2DGlobalDevProjMapping global(factory, config, support, kZAxis, 10);
  LocalPtr local(global.CreateLocalMapping(zone, 1.0, zone->GetLimits()));
  for (double a : {0.1, 0.5, 0.9}) {
    for (double b : {0.05, 0.4, 0.95}) {
      const QelSurParam p(a, b, zone->GetLimits());
      const QelMathPoint point = zone->EvalPoint(p);
      const double latitude = std::atan2(point.GetZ(), std::hypot(point.GetX(), point.GetY()));
      const double longitude = std::atan2(point.GetY(), point.GetX());
      double x, y;
      ASSERT_FALSE(local->MappingEval(p.GetU(), p.GetV(), x, y));
      // Signs count here, unlike in the cylinder test. A latitude of 20 degrees (0.349 rad) must
      // give x = -3.49, and a longitude of 45 degrees must give y = 7.85.
      EXPECT_NEAR(x, -10 * latitude, 1e-9);
      EXPECT_NEAR(y, 10 * longitude, 1e-9);
      double u, v;
      ASSERT_FALSE(local->MappingInvEval(x, y, u, v));
      EXPECT_NEAR(u, p.GetU(), 1e-9);
      EXPECT_NEAR(v, p.GetV(), 1e-9);
    }
  }
  // The radius is checked with a small tolerance: -2e-9 is refused, whereas 5e-10 is accepted and
  // stored as exactly 0.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20002, [&] { QelSurTo2DGlobalDevProjMapping(factory, config, support, kZAxis, -2e-9); }));
  EXPECT_EQ(QelSurTo2DGlobalDevProjMapping(factory, config, support, kZAxis, 5e-10).GetRadius(), 0);
}

// With inclination and radiantness on, away from the poles x = A and x = A / rho, each forward
// derivative matches central differences, the inverse returns, and the Jacobians are inverses.
void ExpectConsistent(QelSurTo2DMapping& local, const QelSurLimits& limits, const char* name) {
  const auto* base = dynamic_cast<const QelSurTo2DDevMapping*>(&local);
  // ASSERT macros return from this helper only, so a failure here does not stop the calling test
  // from going on to its next mapping.
  ASSERT_NE(base, nullptr);
  const double pole = base->GetAngleScale();
  int checked = 0;
  for (double a : {0.2, 0.5, 0.8}) {
    for (double b : {0.25, 0.6}) {
      const QelSurParam p(a, b, limits);
      double x, y, j[4];
      ASSERT_FALSE(local.MappingEvalDeriv(p.GetU(), p.GetV(), x, y, j[0], j[1], j[2], j[3]))
          << name << " status " << local.GetStatus();
      // The 1.2 is the radiantness the callers set, and must change together with theirs. With A =
      // 30, for instance, the poles are at 30 and 25, and samples with x between 29 and 31 or
      // between 24 and 26 are left out.
      if (std::abs(x - pole) < 1 || std::abs(x - pole / 1.2) < 1) continue;
      ++checked;
      // The truncation error of a central difference goes with h squared, about 1e-10, so it stays
      // well below the 1e-6 allowed. The samples keep at least a fifth of the range away from the
      // limits, so a step of h does not leave the face.
      const double h = 1e-5;
      double xp, yp, xm, ym;
      local.MappingEval(p.GetU() + h, p.GetV(), xp, yp);
      local.MappingEval(p.GetU() - h, p.GetV(), xm, ym);
      const double du[2] = {(xp - xm) / (2 * h), (yp - ym) / (2 * h)};
      local.MappingEval(p.GetU(), p.GetV() + h, xp, yp);
      local.MappingEval(p.GetU(), p.GetV() - h, xm, ym);
      const double dv[2] = {(xp - xm) / (2 * h), (yp - ym) / (2 * h)};
      // Interleaved to match the order in which MappingEvalDeriv answers: dx/du, dx/dv, dy/du,
      // dy/dv.
      const double expected[4] = {du[0], dv[0], du[1], dv[1]};
      for (int i = 0; i < 4; ++i) {
        // The tolerance is absolute for derivatives up to 1 and relative above: a derivative of 8
        // may be off by 8e-6.
        EXPECT_NEAR(j[i], expected[i], 1e-6 * std::max(1.0, std::abs(expected[i])))
            << name << " derivative " << i;
      }
      double u, v, k[4];
      local.MappingInvEvalDeriv(x, y, u, v, k[0], k[1], k[2], k[3]);
      EXPECT_NEAR(u, p.GetU(), 1e-6) << name;
      EXPECT_NEAR(v, p.GetV(), 1e-6) << name;
      // (dx/du dx/dv; dy/du dy/dv) times (du/dx du/dy; dv/dx dv/dy)
      const double product[4] = {j[0] * k[0] + j[1] * k[2], j[0] * k[1] + j[1] * k[3],
                                 j[2] * k[0] + j[3] * k[2], j[2] * k[1] + j[3] * k[3]};
      EXPECT_NEAR(product[0], 1, 1e-6) << name;
      EXPECT_NEAR(product[1], 0, 1e-6) << name;
      EXPECT_NEAR(product[2], 0, 1e-6) << name;
      EXPECT_NEAR(product[3], 1, 1e-6) << name;
    }
  }
  // Without this, a mapping whose samples all fell near a pole would pass unchecked. At least
  // three of the six must have been compared.
  EXPECT_GT(checked, 2) << name;
}

TEST_F(RevolutionMappingsTest, FannedAndShearedMappingsStayConsistent) {
  QelCone* cone = factory->CreateCone(kWorld, 8, 1.1, 0.2, 1.5, 2, 12);
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 3), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  // The rectangle keeps clear of the axis, where the angle about it is undefined: its nearest
  // corner, (4, 2), is sqrt(20), about 4.47, away.
  plane->SetLimits(QelSurLimits(QelSurParam(4, 2), QelSurParam(9, 7)));
  const QelMathPoint reference(6, 0, 3);

  const QelMathAxis support(reference, QelMathVector(0, 1, 0), QelMathVector(0, 0, 1),
                            QelMathVector(1, 0, 0));
  QelSurTo2DGlobalDevProjMapping projection(factory, config, support, kZAxis, 7);
  projection.SetInclination(std::atan(0.2));
  projection.SetRadiantness(1.2);
  LocalPtr projected(projection.CreateLocalMapping(cone, 1.0, cone->GetLimits()));
  ExpectConsistent(*projected, cone->GetLimits(), "develop-project cone");
  // A plane across the axis projects every point onto the reference point's abscissa: its
  // meridian has no extent in x, so the mapping is marked degenerate.
  LocalPtr flatProjection(projection.CreateLocalMapping(plane, 1.0, plane->GetLimits()));
  EXPECT_EQ(flatProjection->GetStatus(), QelSurTo2DMapping::kMappingDegeneratePlane);

  // Both points share the first parameter, so the chain between them is a ruling of the cone
  // itself, from one end of its limits to the other.
  const QelMathPoint coneStart = cone->EvalPoint(QelSurParam(cone->GetLimits().GetULow(), 2));
  const QelMathPoint coneEnd = cone->EvalPoint(QelSurParam(cone->GetLimits().GetULow(), 12));
  auto development = DevDev(Guide({coneStart, coneEnd}), coneStart);
  development->SetInclination(0.2);
  development->SetRadiantness(1.2);
  LocalPtr onCone(development->CreateLocalMapping(cone, 1.0, cone->GetLimits()));
  ExpectConsistent(*onCone, cone->GetLimits(), "develop-develop cone");

  // The points sampled on the plane lie between 5.96 and 9.43 from the axis, within the radii 4.5
  // to 9.5 that this chain spans.
  auto flat = DevDev(Guide({{4.5, 0, 3}, {9.5, 0, 3}}), reference);
  flat->SetInclination(0.2);
  flat->SetRadiantness(1.2);
  LocalPtr onPlane(flat->CreateLocalMapping(plane, 1.0, plane->GetLimits()));
  ExpectConsistent(*onPlane, plane->GetLimits(), "develop-develop plane");
}

// A face without extent along its meridian cannot be projected: its evaluations fail and answer
// zeros rather than reading abscissas it never computed.
TEST_F(RevolutionMappingsTest, DegenerateProjectedFaceRefusesToEvaluate) {
  QelCylinder* cylinder = factory->CreateCylinder(kWorld, 10, -15, 15, -0.5, 1);
  const QelSurLimits& own = cylinder->GetLimits();
  // Both corners have the same second parameter, so the ring keeps its full turn but has no
  // height.
  const QelSurLimits ring(QelSurParam(own.GetULow(), 2), QelSurParam(own.GetUHigh(), 2));
  const QelMathAxis support(QelMathPoint(10, 0, 0), QelMathVector(0, 1, 0), QelMathVector(0, 0, 1),
                            QelMathVector(1, 0, 0));
  QelSurTo2DGlobalDevProjMapping projection(factory, config, support, kZAxis, 0);
  LocalPtr local(projection.CreateLocalMapping(cylinder, 1.0, ring));
  ASSERT_EQ(local->GetStatus(), QelSurTo2DMapping::kMappingUnusable);
  // The sevens are markers: a zero found afterwards can only have been written by the failing
  // call.
  double x = 7, y = 7, d[4] = {7, 7, 7, 7}, u = 7, v = 7;
  EXPECT_TRUE(local->MappingEvalDeriv(1, 2, x, y, d[0], d[1], d[2], d[3]));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(d[3], 0);
  EXPECT_TRUE(local->MappingInvEval(3, 4, u, v));
  EXPECT_EQ(u, 0);
  EXPECT_EQ(v, 0);
}

TEST_F(RevolutionMappingsTest, RefusesFacesThatAreNotOfRevolution) {
  auto global = DevDev(Guide({{10, 0, -15}, {10, 0, 15}}), QelMathPoint(10, 0, 0));
  // The normal is (-0.3, 0, 1), about 16.7 degrees away from the axis of revolution.
  QelPlane* tilted = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0.3), QelMathVector(0, 1, 0)));
  // This axis is parallel to z but one unit aside, so comparing directions alone would let the
  // face through.
  QelCylinder* displaced =
      factory->CreateCylinder(QelMathAxis(QelMathPoint(1, 0, 0), QelMathVector(1, 0, 0),
                                          QelMathVector(0, 1, 0), QelMathVector(0, 0, 1)),
                              10, -15, 15, -0.5, 1);
  QelNurbsSurface* nurbs = sample_surfaces::Nurbs(*factory);
  struct Row {
    QelSurface* face;
    const char* reason;
  } rows[] = {
      {tilted, "Due to Planar Surface non orthogonal to Axis QelSurTo2DDevMapping"},
      {displaced, "Due to Revolution Surface with wrong axis Input QelSurTo2DDevMapping"},
      {nurbs, "Due to non Revolution Surface Input QelSurTo2DDevMapping"},
  };
  for (const Row& row : rows) {
    // All three refusals carry the same code, so only the message tells them apart. That is why
    // the exception is caught here rather than through RaisesCode.
    try {
      LocalPtr local(global->CreateLocalMapping(row.face, 1.0, row.face->GetLimits()));
      ADD_FAILURE() << row.reason;
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20002u);
      EXPECT_NE(std::string(error.what()).find(row.reason), std::string::npos) << error.what();
    }
  }
}

// A NaN or an infinity in the orientation, the support axis or the axis of revolution is
// refused before anything is stored; the chain stays the caller's.
TEST_F(RevolutionMappingsTest, GlobalMappingsRefuseSettingsThatAreNotFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const QelMathAxis support(QelMathPoint(10, 0, 0), QelMathVector(0, 0, 1), QelMathVector(0, 1, 0),
                            QelMathVector(-1, 0, 0));
  const QelMathAxis farAway(QelMathPoint(inf, 0, 0), QelMathVector(0, 0, 1), QelMathVector(0, 1, 0),
                            QelMathVector(-1, 0, 0));
  const QelMathLine lost(QelMathPoint(0, nan, 0), QelMathVector(0, 0, 1));
  struct Row {
    const char* name;
    double orientation;
    const QelMathAxis* axis;
    const QelMathLine* line;
  } rows[] = {
      {"NaN orientation", nan, &support, &kZAxis},
      {"infinite orientation", -inf, &support, &kZAxis},
      {"support axis", 1.0, &farAway, &kZAxis},
      {"axis of revolution", 1.0, &support, &lost},
  };
  // One chain serves every row, which works only because a refused constructor does not take it
  // over.
  QelFrFCompositeCurve* guide = Guide({{10, 0, -15}, {10, 0, 15}});
  for (const Row& row : rows) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
      QelSurTo2DGlobalDevDevMapping(factory, config, guide, *row.axis, row.orientation, *row.line);
    })) << row.name;
    // The develop-project mapping takes no orientation, so only the rows with a bad axis or line
    // apply to it.
    if (row.orientation != 1.0) continue;
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
      QelSurTo2DGlobalDevProjMapping(factory, config, *row.axis, *row.line, 10);
    })) << row.name;
  }
  // The shear, the radiantness and the inversion keep their value when refused.
  const auto developed = DevDev(Guide({{10, 0, -15}, {10, 0, 15}}), QelMathPoint(10, 0, 0));
  QelSurTo2DGlobalDevDevMapping& develop = *developed;
  QelSurTo2DGlobalDevProjMapping project(factory, config, support, kZAxis, 10);
  // Two different values, both exact in binary, so the comparisons at the end need no tolerance.
  develop.SetInversion(0.25);
  project.SetInversion(0.5);
  for (const double bad : {nan, inf, -inf}) {
    for (const auto& setter : std::vector<std::function<void()>>{
             [&] { develop.SetRadiantness(bad); }, [&] { develop.SetInclination(bad); },
             [&] { develop.SetInversion(bad); }, [&] { project.SetRadiantness(bad); },
             [&] { project.SetInclination(bad); }, [&] { project.SetInversion(bad); }}) {
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, setter)) << bad;
    }
  }
  EXPECT_EQ(develop.GetInversion(), 0.25);
  EXPECT_EQ(project.GetInversion(), 0.5);
  // No mapping ever accepted this chain, so it is still the test's to remove.
  Remove(guide);
}

}  // namespace
}  // namespace galvorn
