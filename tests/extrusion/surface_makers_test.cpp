/*
 * Checks the surfaces, and the refusals, that the circle and line extruders give when a profile
 * edge is swept about an axis or along a direction. The parameterised tests build a profile from a
 * case, call CreateParallelSurface, then compare the surface with points obtained independently by
 * rotating or translating profile points. When the maker reports a linear parameterisation,
 * Predicted turns its sign and swap outputs into surface parameters, which must evaluate to those
 * same points. The remaining tests cover null points, self-intersecting or degenerate sweeps, and
 * the dependence of the surface kind on the configuration level.
 */
#include "galvorn/extrusion/surface_makers.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <utility>

#include "extrusion_fixture.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

using MakerTest = ExtrusionTest;

/// The surface parameters that the outputs predict for (profile parameter, center parameter).
QelSurParam Predicted(const QelSurface& surface, const QelCrvLimits& profileLimits, double t,
                      double c0, double c1, double c, short profileSign, short centerSign,
                      short swapped) {
  double a0 = profileLimits.GetLowValue(), a1 = profileLimits.GetHighValue();
  // A negative sign exchanges the ends, so the ratio runs backwards without a separate formula.
  // With profile limits 0 and 4 and t = 1, the ratio is 0.25 going forwards and (1 - 4) / (0 - 4)
  // = 0.75 going backwards. A sign of zero counts as forwards.
  if (profileSign < 0) std::swap(a0, a1);
  if (centerSign < 0) std::swap(c0, c1);
  const QelSurLimits& limits = surface.GetLimits();
  // Both ranges must have a nonzero length, since each is a divisor here.
  const double profileRatio = (t - a0) / (a1 - a0), centerRatio = (c - c0) / (c1 - c0);
  // U follows the profile and V the sweep, unless swapped is nonzero, in which case the two ratios
  // trade places.
  const double first = swapped ? centerRatio : profileRatio;
  const double second = swapped ? profileRatio : centerRatio;
  return surface.CreateParam(limits.GetULow() + first * (limits.GetUHigh() - limits.GetULow()),
                             limits.GetVLow() + second * (limits.GetVHigh() - limits.GetVLow()));
}

// One profile to revolve and the surface kind expected from it. The profile is a function rather
// than an edge because it can only be built once a test has a factory and an axis to pass in.
struct RevolutionCase {
  std::string name;
  std::function<QelEdgeCurve*(const QelGeoFactory*, const QelMathAxis&)> profile;
  QelGeometricType kind;
};

class RevolutionMakerTest : public MakerTest, public testing::WithParamInterface<RevolutionCase> {};

TEST_P(RevolutionMakerTest, SweepsEveryProfilePointOntoTheExpectedKind) {
  // The axis passes through (1, -2, 0.5), so a sweep wrongly made about the world Z axis would
  // miss the expected points.
  const QelMathAxis axis(QelMathPoint(1, -2, 0.5), QelMathI, QelMathJ, QelMathK);
  const double start = 0.3, end = 2.0;
  QelExtruderByCircleSubClass maker(factory, config);
  QelEdgeCurve* profile = GetParam().profile(factory, axis);
  const QelCrvLimits limits = profile->GetLimits();
  int wrap = 0;
  short linear = 0, profileSign = 0, centerSign = 0, swapped = 0;
  QelSurface* surface = maker.CreateParallelSurface(profile, limits, axis, start, end, 0, wrap,
                                                    linear, profileSign, centerSign, swapped);
  // A fatal check, because the lines below dereference the surface.
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->GetType(), GetParam().kind) << surface->ClassName();
  // A plane is the one kind here whose parameters do not follow the profile and the angle
  // proportionally: points swept round the axis trace circles, not straight lines, in it.
  EXPECT_EQ(linear, GetParam().kind == QelPlaneType ? 0 : 1);
  const QelMathLine axisLine(axis.GetOrigin(), axis.GetThirdDirection());
  // The ratios include both ends of the profile, and the angles both ends of the sweep plus 0.9
  // inside it, so a surface that is right only at its borders still fails.
  for (double profileRatio : {0.0, 0.3, 0.7, 1.0}) {
    const QelCrvParam t(profileRatio, limits);
    for (double angle : {start, 0.9, end}) {
      const QelMathPoint expected = QelMathTransformation(angle, axisLine) * profile->EvalPoint(t);
      // Runs for all kinds and proves only that the point lies on the surface. The prediction
      // below is stricter: it also ties the point to one particular parameter pair, so a wrong
      // sign or swap shows up there.
      EXPECT_LT(DistanceToSurface(*surface, expected), 1e-9) << profileRatio << " " << angle;
      if (linear == 1) {
        const QelSurParam predicted = Predicted(*surface, limits, t.GetParam(), start, end, angle,
                                                profileSign, centerSign, swapped);
        EXPECT_LT((surface->EvalPoint(predicted) - expected).Norm(), 1e-9)
            << profileRatio << " " << angle;
      }
    }
  }
}

// The offsets a and b are added to the axis origin as world vectors; they match the axis frame
// because the tests use I, J and K as its directions.
QelEdgeCurve* Segment(const QelGeoFactory* factory, const QelMathAxis& axis, QelMathVector a,
                      QelMathVector b) {
  return Edge(factory, factory->CreateLine(axis.GetOrigin() + a, axis.GetOrigin() + b));
}

// Angles are measured from first towards second, so negating second makes the arc turn the other
// way about the same center.
QelEdgeCurve* Arc(const QelGeoFactory* factory, const QelMathAxis& axis, QelMathVector center,
                  double radius, QelMathVector first, QelMathVector second, double a0, double a1) {
  return Edge(factory, factory->CreateCircle(
                           radius, QelMathPlane(axis.GetOrigin() + center, first, second), a0, a1));
}

/// A profile from axis origin + a to axis origin + b.
RevolutionCase SegmentCase(std::string name, QelMathVector a, QelMathVector b,
                           QelGeometricType kind) {
  // The offsets are captured by value because the lambda is called long after this function has
  // returned.
  return {std::move(name), [a, b](auto f, auto& axis) { return Segment(f, axis, a, b); }, kind};
}

/// A profile arc about axis origin + center in the plane of I and second, from a0 to a1.
RevolutionCase ArcCase(std::string name, QelMathVector center, double radius, QelMathVector second,
                       double a0, double a1, QelGeometricType kind) {
  return {
      std::move(name),
      [=](auto f, auto& axis) { return Arc(f, axis, center, radius, QelMathI, second, a0, a1); },
      kind};
}

// The offset from the axis decides the kind. A constant x of 3 gives a cylinder, a changing x with
// changing z a cone, and a constant z a plane. For arcs centred on the axis, x is 3 cos(a): from
// -1.0 to 1.2 it stays positive and gives a sphere, while 0.6 to 2.3 passes pi/2, where x changes
// sign, and gives a general revolution surface. An arc of radius 1 centred at x = 4 never reaches
// the axis and gives a torus. The skew segment is not coplanar with the axis, so it is no cone.
INSTANTIATE_TEST_SUITE_P(
    Profiles, RevolutionMakerTest,
    testing::Values(
        SegmentCase("Vertical", {3, 0, 1}, {3, 0, 4}, QelCylinderType),
        SegmentCase("VerticalDownwards", {3, 0, 4}, {3, 0, 1}, QelCylinderType),
        SegmentCase("ConeWideningUp", {2, 0, 1}, {4, 0, 3}, QelConeType),
        SegmentCase("ConeWideningDown", {2, 0, 3}, {4, 0, 1}, QelConeType),
        SegmentCase("ConeNarrowingUp", {4, 0, 1}, {2, 0, 3}, QelConeType),
        SegmentCase("ConeNarrowingDown", {4, 0, 3}, {2, 0, 1}, QelConeType),
        SegmentCase("ConeFromTheAxis", {0, 0, 1}, {2, 0, 3}, QelConeType),
        SegmentCase("Radial", {2, 0, 1}, {5, 0, 1}, QelPlaneType),
        ArcCase("ArcCentredOnTheAxis", {0, 0, 2}, 3, QelMathK, -1.0, 1.2, QelSphereType),
        ArcCase("ArcWithItsMiddleOnThePole", {0, 0, 2}, 3, QelMathK, 0.6, std::numbers::pi - 0.6,
                QelRevolutionSurfaceType),
        ArcCase("ArcAcrossThePole", {0, 0, 2}, 3, QelMathK, 0.6, 2.3, QelRevolutionSurfaceType),
        ArcCase("ArcOffTheAxis", {4, 0, 2}, 1, QelMathK, 0.2, 2.5, QelTorusType),
        ArcCase("ArcOffTheAxisReversed", {4, 0, 2}, 1, -QelMathK, 0.2, 2.5, QelTorusType),
        SegmentCase("Skew", {2, 1, 0}, {3, -1, 2}, QelRevolutionSurfaceType),
        RevolutionCase{"Spline",
                       [](auto f, auto& a) { return Edge(f, MeridianSpline(f, a.GetOrigin())); },
                       QelRevolutionSurfaceType}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

// Without a point the maker reports the null once and makes no circle or p-circle.
TEST_F(MakerTest, AMissingPointGivesNoCircle) {
  const QelMathAxis axis(QelMathPoint(1, -2, 0.5), QelMathI, QelMathJ, QelMathK);
  QelExtruderByCircleSubClass maker(factory, config);
  QelEdgeCurve* center =
      Edge(factory,
           factory->CreateCircle(2, QelMathPlane(axis.GetOrigin(), QelMathI, QelMathJ), 0.5, 2));
  QelCrvLimits limits = center->GetLimits();
  QelMathAxis given = axis;
  // The support is the plane that holds the center circle.
  QelPlane* support = factory->CreatePlane(QelMathPlane(axis.GetOrigin(), QelMathI, QelMathJ));
  {
    // The inner scope ends this counter before the next one is created, so each expectation of one
    // report concerns a single call.
    QelReportCounter reports;
    EXPECT_EQ(maker.CreateParallelCurve(nullptr, given, center, limits), nullptr);
    EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
  }
  QelReportCounter reports;
  short orientation = 0;
  EXPECT_EQ(maker.CreateParallelPCurve(nullptr, axis, center, limits, support, orientation),
            nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
}

// The segment goes from x = -2 to x = 3 while z rises from 1 to 2, so it meets the axis at 2/5 of
// its length, at z = 1.4. Revolving it would give a cone passing through its own apex, which the
// maker rejects by throwing.
TEST_F(MakerTest, ACoplanarSegmentAcrossTheAxisIsRefused) {
  const QelMathAxis axis(QelMathPoint(1, -2, 0.5), QelMathI, QelMathJ, QelMathK);
  QelExtruderByCircleSubClass maker(factory, config);
  QelEdgeCurve* profile = Segment(factory, axis, {-2, 0, 1}, {3, 0, 2});
  int wrap = 0;
  short linear, profileSign, centerSign, swapped;
  try {
    maker.CreateParallelSurface(profile, profile->GetLimits(), axis, 0.3, 2, 0, wrap, linear,
                                profileSign, centerSign, swapped);
    // Reached only if the call returns normally, which would otherwise let the test pass without
    // any error having been raised.
    ADD_FAILURE() << "no error";
  } catch (const QelGeoObInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoObInConeSelfIntersecting_ERR_1100");
  }
}

// Here z stays at 1, so the swept region is flat although the segment crosses the axis between x =
// -2 and x = 3. The crossing is reported through wrap in both passes. The refuse argument changes
// only the result: 0 still yields a plane, while 1 yields a general revolution surface rather than
// null or an exception.
TEST_F(MakerTest, ARadialSegmentAcrossTheAxisWrapsAndIsRefusedOnlyOnDemand) {
  const QelMathAxis axis(QelMathPoint(1, -2, 0.5), QelMathI, QelMathJ, QelMathK);
  QelExtruderByCircleSubClass maker(factory, config);
  QelEdgeCurve* profile = Segment(factory, axis, {-2, 0, 1}, {3, 0, 1});
  for (int refuse : {0, 1}) {
    // Reset in each pass, so the value 1 checked below must come from that pass's own call.
    int wrap = 0;
    short linear, profileSign, centerSign, swapped;
    QelSurface* surface =
        maker.CreateParallelSurface(profile, profile->GetLimits(), axis, 0.3, 2, refuse, wrap,
                                    linear, profileSign, centerSign, swapped);
    EXPECT_EQ(wrap, 1);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->GetType(), refuse ? QelRevolutionSurfaceType : QelPlaneType);
  }
}

// One profile, its sweep direction and the expected outputs. The profile sign has no expected
// value of its own; it is checked through Predicted, and so only in cases where linear is 1.
struct LinearCase {
  std::string name;
  std::function<QelEdgeCurve*(const QelGeoFactory*)> profile;
  QelMathDirection direction;
  QelGeometricType kind;
  short linear;
  short centerSign;
};

class LinearMakerTest : public MakerTest, public testing::WithParamInterface<LinearCase> {};

TEST_P(LinearMakerTest, SweepsEveryProfilePointOntoTheExpectedKind) {
  const double start = 2, end = 12;
  QelExtruderByLineSubClass maker(factory, config);
  QelEdgeCurve* profile = GetParam().profile(factory);
  const QelCrvLimits limits = profile->GetLimits();
  const QelMathDirection& d = GetParam().direction;
  short linear = 0, profileSign = 0, centerSign = 0, swapped = 0;
  QelSurface* surface = maker.CreateParallelSurface(profile, limits, d, start, end, true, linear,
                                                    profileSign, centerSign, swapped);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->GetType(), GetParam().kind) << surface->ClassName();
  EXPECT_EQ(linear, GetParam().linear);
  EXPECT_EQ(centerSign, GetParam().centerSign);
  // U therefore follows the profile and V the offset along the direction in all these cases.
  EXPECT_EQ(swapped, 0);
  for (double profileRatio : {0.0, 0.25, 0.5, 0.8, 1.0}) {
    const QelCrvParam t(profileRatio, limits);
    for (double offset : {start, 5.0, end}) {
      // The offsets are measured from the profile itself, so a start of 2 means that the surface
      // does not contain the profile's own position as a border.
      const QelMathPoint expected = profile->EvalPoint(t) + d * offset;
      QelSurParam param;
      EXPECT_TRUE(surface->GetParam(expected, param));
      // Projecting the point and evaluating the result must return to it, which proves that it
      // lies on the surface; the check after this one proves that the surface's limits reach far
      // enough to include it.
      EXPECT_LT((surface->EvalPoint(param) - expected).Norm(), 1e-9);
      EXPECT_TRUE(surface->GetLimits().IsContaining(param, 1e-9)) << profileRatio << " " << offset;
      if (linear == 1) {
        const QelSurParam predicted = Predicted(*surface, limits, t.GetParam(), start, end, offset,
                                                profileSign, centerSign, swapped);
        EXPECT_LT((surface->EvalPoint(predicted) - expected).Norm(), 1e-9);
      }
    }
  }
}

// Shared by the arc profiles and their sweep directions, so the two are exactly parallel or
// exactly opposite.
const QelMathDirection kNormal = QelMathDirection(0.2, -0.3, 1);

INSTANTIATE_TEST_SUITE_P(
    Profiles, LinearMakerTest,
    testing::Values(
        LinearCase{"CircleAlongItsNormal", [](auto f) { return Edge(f, TiltedArc(f, kNormal)); },
                   kNormal, QelCylinderType, 1, 1},
        LinearCase{"CircleAgainstItsNormal", [](auto f) { return Edge(f, TiltedArc(f, kNormal)); },
                   -kNormal, QelCylinderType, 1, -1},
        LinearCase{"OrthogonalSegment",
                   [](auto f) {
                     // Runs along Y only, perpendicular to the sweep direction K, so profile and
                     // offset give independent, proportional plane parameters.
                     return Edge(f, f->CreateLine(QelMathPoint(3, 1, -2), QelMathPoint(3, 5, -2)));
                   },
                   QelMathK, QelPlaneType, 1, 1},
        LinearCase{"ObliqueSegment",
                   [](auto f) {
                     // Runs along (1, 4, 3), which has a component along K. The sweep is still
                     // planar, but its outline is a slanted parallelogram, so linear is 0.
                     return Edge(f, f->CreateLine(QelMathPoint(3, 1, -2), QelMathPoint(4, 5, 1)));
                   },
                   QelMathK, QelPlaneType, 0, 1},
        LinearCase{"PlanarSplineHoldingTheDirection",
                   [](auto f) { return Edge(f, MeridianSpline(f, QelMathPoint(1, -2, 0.5))); },
                   QelMathDirection(0.6, 0, 0.8), QelPlaneType, 0, 1},
        LinearCase{"TwistedSpline", [](auto f) { return Edge(f, TwistedSpline(f)); },
                   QelMathDirection(0.1, 0.2, 1), QelTabulatedCylinderType, 1, 1}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

// The segment runs from z = -2 to z = 4 parallel to K, so sweeping it along K only slides it along
// its own line and covers no area.
TEST_F(MakerTest, ASegmentAlongTheDirectionIsDegenerate) {
  QelExtruderByLineSubClass maker(factory, config);
  QelEdgeCurve* profile =
      Edge(factory, factory->CreateLine(QelMathPoint(3, 1, -2), QelMathPoint(3, 1, 4)));
  short linear, profileSign, centerSign, swapped;
  try {
    maker.CreateParallelSurface(profile, profile->GetLimits(), QelMathK, 2, 12, true, linear,
                                profileSign, centerSign, swapped);
    ADD_FAILURE() << "no error";
  } catch (const QelGeoOpInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpInSweepDegeneratedSurface_ERR_3014");
  }
}

/// A cubic in a plane perpendicular to Z.
QelEdgeCurve* FlatSpline(const QelGeoFactory* factory, const QelMathPoint& origin) {
  // A quarter turn about the line parallel to X through the point the spline is built from. It
  // turns offsets along Z from that line into offsets along Y.
  const QelMathTransformation lay(QelMathTransformation(
      std::numbers::pi / 2, QelMathLine(origin + QelMathVector(0, 0, 1), QelMathVector(1, 0, 0))));
  QelCurve* spline = MeridianSpline(factory, origin + QelMathVector(0, 0, 1));
  // The meridian spline lies in a vertical plane; its copy turned about X lies flat.
  QelTransfoManager manager(lay, factory);
  // The curve must be added before Run, since ReadImage then looks up the copy by its source
  // curve.
  manager.Add(spline);
  manager.Run();
  return Edge(factory, manager.ReadImage(spline));
}

// Both sweeps are geometrically flat: a spline perpendicular to the axis is revolved, and a planar
// spline is moved along a direction in its own plane. The kind therefore depends on the level
// alone. The current level gives a plane, and one below the relevant threshold gives the
// revolution surface or the tabulated cylinder.
TEST_F(MakerTest, FormerLevelsMakeTheGeneralSurfaceOfPlanarProfiles) {
  const QelMathAxis axis(QelMathPoint(1, -2, 0.5), QelMathI, QelMathJ, QelMathK);
  const struct {
    short level;
    bool revolution;
    QelGeometricType kind;
  } cases[] = {
      {GetKqfVyrLevel(), true, QelPlaneType},
      {QelVyrVersionLevel_Extrude_GeneratePlane - 1, true, QelRevolutionSurfaceType},
      {GetKqfVyrLevel(), false, QelPlaneType},
      {QelVyrVersionLevel_Sweep_Plan - 1, false, QelTabulatedCylinderType},
  };
  for (const auto& c : cases) {
    // The extruders take this configuration instead of the fixture's, which is how the level
    // reaches them.
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(c.level);
    short linear, profileSign, centerSign, swapped;
    QelSurface* surface = nullptr;
    if (c.revolution) {
      QelEdgeCurve* profile = FlatSpline(factory, axis.GetOrigin());
      int wrap = 0;
      surface = QelExtruderByCircleSubClass(factory, configuration)
                    .CreateParallelSurface(profile, profile->GetLimits(), axis, 0.3, 2.0, 0, wrap,
                                           linear, profileSign, centerSign, swapped);
    } else {
      QelEdgeCurve* profile = Edge(factory, MeridianSpline(factory, axis.GetOrigin()));
      surface =
          QelExtruderByLineSubClass(factory, configuration)
              .CreateParallelSurface(profile, profile->GetLimits(), QelMathDirection(0.6, 0, 0.8),
                                     2, 12, true, linear, profileSign, centerSign, swapped);
    }
    ASSERT_NE(surface, nullptr);
    // The level and the sweep type are printed because the table rows carry no names to identify a
    // failing case.
    EXPECT_EQ(surface->GetType(), c.kind) << c.level << " " << c.revolution;
  }
}

}  // namespace
}  // namespace galvorn
