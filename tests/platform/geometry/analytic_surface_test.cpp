/*
 * Compares surfaces made by the factory with points, normals and parameter maps worked out
 * separately from one common frame. SurfaceFrame and Cylindrical supply the expected geometry.
 * Parameters come in two forms: ratios from 0 to 1 together with limits, or direct values, which
 * are often lengths on the surface and not angles. The last tests cover the maps between
 * coinciding surfaces, and refusals, which must leave the factory as it was.
 */
#include <cmath>
#include <functional>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "support/geometry_fixture.h"
#include "support/matchers.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

using AnalyticSurface = GeometryTest;

// Built on first use and then shared by reference, so that all expected points rest on the same
// frame.
const QelMathAxis& SurfaceFrame() {
  static const QelMathAxis frame = sample_surfaces::Frame();
  return frame;
}

// The point at a distance from the third axis, an angle from the first direction and a height. It
// uses no surface code, so it can serve as the expected value.
QelMathPoint Cylindrical(double radius, double angle, double height) {
  return SurfaceFrame().EvalPoint(radius * std::cos(angle), radius * std::sin(angle), height);
}

TEST_F(AnalyticSurface, LimitsAreTheRangesGivenAlsoPastATurn) {
  // The range crosses the full turn at 2 pi: ratio 0.3 gives 1.95 pi and ratio 1 gives 3 pi.
  constexpr double kStart = 1.5 * QelPI;
  constexpr double kEnd = 3 * QelPI;
  const QelSurface* cylinder = factory->CreateCylinder(SurfaceFrame(), 12, -5, 30, kStart, kEnd);
  const QelSurface* cone = factory->CreateCone(SurfaceFrame(), 8, 1.1, kStart, kEnd, -5, 30);
  const QelSurface* sphere = factory->CreateSphere(SurfaceFrame(), 15, kStart, kEnd, -0.5, 1.2);
  const QelSurface* torus = factory->CreateTorus(SurfaceFrame(), 25, kStart, kEnd, 7, -0.5, 1.2);
  for (const double a : {0.0, 0.3, 1.0}) {
    for (const double b : {0.0, 0.8, 1.0}) {
      const double angle = kStart + a * (kEnd - kStart);
      // A height on the cylinder, but a length along the ruling on the cone; ratio 0.8 gives 23.
      const double length = -5 + 35 * b;
      const double cosine = std::cos(-0.5 + 1.7 * b);
      const double sine = std::sin(-0.5 + 1.7 * b);
      // The cone widens by length * cos(1.1) while it rises by length * sin(1.1). Sphere and torus
      // swing their section angle from -0.5 to 1.2.
      const std::pair<const QelSurface*, QelMathPoint> cases[] = {
          {cylinder, Cylindrical(12, angle, length)},
          {cone, Cylindrical(8 + length * std::cos(1.1), angle, length * std::sin(1.1))},
          {sphere, Cylindrical(15 * cosine, angle, 15 * sine)},
          {torus, Cylindrical(25 + 7 * cosine, angle, 7 * sine)}};
      for (const auto& [surface, expected] : cases) {
        const QelSurParam param(a, b, surface->GetLimits());
        EXPECT_THAT(surface->EvalPoint(param), IsNear(expected, 1e-12)) << surface->IsA();
        // The angle must come back unreduced, also past a turn.
        EXPECT_NEAR(surface->GetTransformationU().Apply(param.GetU()), angle, 1e-14);
      }
    }
  }
}

TEST_F(AnalyticSurface, SetLimitsMovesAPeriodicWindowAndClipsTheRest) {
  QelSurface* sphere = factory->CreateSphere(SurfaceFrame(), 10, 0, 1, 0, 1);
  // The order is low u, low v, high u, high v, in lengths on radius 10. The low v of -100 is
  // clipped to -10 * pi / 2, about -15.7, while the u window of 25 fits into a turn of about 62.8
  // and is kept.
  sphere->SetLimits({-20, -100, 5, 3});
  EXPECT_EQ(sphere->GetLimits(), QelSurLimits(-20, -10 * QelPIBY2, 5, 3));
  // The greatest limits move with the window and span one turn from its low end.
  EXPECT_NEAR(sphere->GetMaxLimits().GetUHigh(), -20 + 10 * Qel2PI, 1e-12);
  EXPECT_TRUE(sphere->IsClosedInU());
  EXPECT_FALSE(sphere->IsClosedInV());

  QelCone* cone = sample_surfaces::Cone(*factory);
  EXPECT_THAT(cone->EvalPoint(cone->GetMaxLimits().GetLow()), IsNear(cone->GetApex(), 1e-12));
  // Taken before the change. With a radius of 1, u equals the angle, 2.5, and the new parameters
  // must lead to the same corner.
  const QelMathPoint corner = cone->EvalPoint(cone->GetLimits().GetHigh());
  cone->SetURadius(1);
  EXPECT_NEAR(cone->GetLimits().GetUHigh(), 2.5, 1e-14);
  EXPECT_THAT(cone->EvalPoint(cone->GetLimits().GetHigh()), IsNear(corner, 1e-12));
}

TEST_F(AnalyticSurface, NormalIsTheLimitAtPolesAndApex) {
  const QelSurface* sphere = factory->CreateSphere(SurfaceFrame(), 15, 0.3, 4, -QelPIBY2, QelPIBY2);
  QelMathVector normal;
  for (const double b : {0.0, 1.0}) {
    const QelSurParam pole(0.2, b, sphere->GetLimits());
    ASSERT_TRUE(sphere->EvalNormal(pole, normal));
    // The factor is -1 at the lower pole and 1 at the upper one.
    EXPECT_THAT(normal, IsNear(SurfaceFrame().GetThirdDirection() * (2 * b - 1), 1e-12));
    // The parallel through a pole shrinks to a point, so there is no curve to give.
    EXPECT_EQ(sphere->CreateIsoCurve(QelIsoParameterV, pole), nullptr);
  }
  // Radius 0 puts the apex at the start. The normal of a cone is the same all along a ruling, so
  // the one at ratio 1 is the expected limit.
  const QelSurface* cone = factory->CreateCone(SurfaceFrame(), 0, 0.9, 0, 5, 0, 20);
  QelMathVector onRuling;
  ASSERT_TRUE(cone->EvalNormal({0.1, 0, cone->GetLimits()}, normal));
  ASSERT_TRUE(cone->EvalNormal({0.1, 1, cone->GetLimits()}, onRuling));
  EXPECT_THAT(normal, IsNear(onRuling, 1e-12));

  const QelLine* line = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(4, 6, 3));
  // A line swept along itself spans no area and has no normal. The failed call must leave its
  // output alone, which the last comparison checks.
  const QelSurface* flat =
      factory->CreateTabulatedCylinder(line, line->GetLimits(), line->GetDirection(), 0, 1);
  EXPECT_FALSE(flat->EvalNormal({1, 0.5}, onRuling));
  EXPECT_THAT(normal, IsNear(onRuling, 1e-12));
}

TEST_F(AnalyticSurface, SweptAndOffsetKindsReproduceTheAxialOnes) {
  const QelMathPlane meridianPlane(SurfaceFrame().EvalPoint(25, 0, 0),
                                   SurfaceFrame().GetFirstDirection(),
                                   SurfaceFrame().GetThirdDirection());
  const QelCircle* circle = factory->CreateCircle(7, meridianPlane, 0.6, 5);
  // The second direction is reversed, yet the points must still match the sample torus.
  const QelMathAxis leftHanded(SurfaceFrame().GetOrigin(), SurfaceFrame().GetFirstDirection(),
                               -SurfaceFrame().GetSecondDirection(),
                               SurfaceFrame().GetThirdDirection());
  const QelSurface* revolved = factory->CreateRevolutionSurface(circle, leftHanded, -0.5, 3.4);
  // The revolved surface must go on working without the circle it was made from.
  factory->Remove(circle);
  const QelSurface* torus = sample_surfaces::Torus(*factory);
  // The ratios are swapped: u runs along the circle and v around the axis here, the other way
  // round on the torus.
  EXPECT_THAT(revolved->EvalPoint({0.3, 0.8, revolved->GetLimits()}),
              IsNear(torus->EvalPoint({0.8, 0.3, torus->GetLimits()}), 1e-12));
  EXPECT_TRUE(revolved->IsClosedInU());

  const QelSurface* wider = factory->CreateOffsetSurface(sample_surfaces::Cylinder(*factory), 3);
  // The parameters stay those of the basic cylinder: u = 24 on radius 12 is the angle 2, found at
  // radius 12 + 3 = 15.
  EXPECT_THAT(wider->EvalPoint({24, 9}), IsNear(Cylindrical(15, 2, 9), 1e-12));

  QelPlane* plane = sample_surfaces::Plane(*factory);
  const QelSurface* lifted = factory->CreateOffsetSurface(plane, -2);
  // The plane changes after the offset was made, and the offset must follow. Its basic surface is
  // then a plane that already includes the distance of -2.
  plane->SetPlane(QelMathPlane());
  ASSERT_TRUE(lifted->GetBasicSurface()->IsATypeOf(QelPlaneType));
  EXPECT_EQ(lifted->GetBasicSurface()->EvalPoint({3, 4}), QelMathPoint(3, 4, -2));
}

TEST_F(AnalyticSurface, ConfusedSurfacesGiveTheMapBetweenTheirParameters) {
  // A unit vector at the angle 2.2, so the axes below are turned against the frame as well as
  // flipped or raised.
  const QelMathVector first = Cylindrical(1, 2.2, 0) - SurfaceFrame().GetOrigin();
  const QelMathVector up = SurfaceFrame().GetThirdDirection();
  const QelMathAxis flipped(SurfaceFrame().GetOrigin(), first, first.Cross(up), -up);
  // Raised by 6 along the ruling of the cone, so the matching cone starts with radius 8 + 6 *
  // cos(1.1).
  const QelMathAxis raised(SurfaceFrame().EvalPoint(0, 0, 6 * std::sin(1.1)), first,
                           up.Cross(first), up);
  const QelMathAxis slid(raised.GetOrigin(), first, first.Cross(up), -up);
  const std::pair<const QelSurface*, const QelSurface*> cases[] = {
      {sample_surfaces::Plane(*factory),
       factory->CreatePlane({Cylindrical(9, 1, 0), first, first.Cross(up)})},
      {sample_surfaces::Cylinder(*factory), factory->CreateCylinder(slid, 12, 0, 1, 10, 11)},
      {sample_surfaces::Cone(*factory),
       factory->CreateCone(raised, 8 + 6 * std::cos(1.1), 1.1, 3, 4, 0, 50)},
      {sample_surfaces::Sphere(*factory), factory->CreateSphere(flipped, 15, -9, -8, 0, 1)},
      {sample_surfaces::Torus(*factory), factory->CreateTorus(flipped, 25, 0, 1, 7, 7, 8)}};
  for (const auto& [surface, other] : cases) {
    SCOPED_TRACE(surface->IsA());
    QelMathTransformation2D map;
    ASSERT_TRUE(surface->IsConfused(other, map));
    const QelSurParam middle = surface->GetLimits().GetMiddle();
    const QelMathPoint2D image = map * QelMathPoint2D(middle.GetU(), middle.GetV());
    // The limits of the other surface lie elsewhere, as -9 to -8 on the sphere, so the image only
    // has to fall within the greatest limits.
    EXPECT_TRUE(other->GetMaxLimits().IsContaining(QelSurParam(image.GetX(), image.GetY())));
    EXPECT_THAT(other->EvalPoint({image.GetX(), image.GetY()}),
                IsNear(surface->EvalPoint(middle), 1e-11));
    // The two cones have different lengths of u per turn.
    EXPECT_EQ(surface->IsMappedOnto({}, other, map), !surface->IsATypeOf(QelConeType));
  }
  QelMathTransformation2D map;
  // A radius off by 0.01 is enough to refuse a map, and so is a surface of another kind.
  EXPECT_FALSE(cases[1].first->IsConfused(factory->CreateCylinder(slid, 12.01, 0, 1, 0, 1), map));
  EXPECT_FALSE(cases[1].first->IsConfused(cases[2].first, map));
}

TEST_F(AnalyticSurface, RefusalsLeaveNothingBehind) {
  // The one object in the factory before and after each refusal.
  const QelLine* onAxis =
      factory->CreateLine(SurfaceFrame().GetOrigin(), SurfaceFrame().EvalPoint(0, 0, 5));
  const QelMathAxis& f = SurfaceFrame();
  // A refusal is told by its code or by its key: the self-intersections have a key and code 0, the
  // others a code and no key.
  struct Case {
    std::function<void()> create;
    unsigned code;
    std::string key;
  };
  // The cone would reach radius 1 - 2 * cos(1), about -0.08, beyond its apex. The torus section
  // from 8 to 11 contains 3 pi, where the radius is 5 - 7 = -2, although it is positive at both
  // ends.
  const Case cases[] = {
      {[&] { factory->CreateCylinder(f, 0, 0, 1, 0, 1); }, 0x20008, ""},
      {[&] { factory->CreateCylinder(f, -2, 0, 1, 0, 1); }, 0x20008, ""},
      {[&] { factory->CreateCylinder(f, 1, 3, 3, 0, 1); }, 0x20008, ""},
      {[&] { factory->CreateCylinder(f, 1, 0, 1, 0, NAN); }, 0x20008, ""},
      {[&] { factory->CreateSphere(f, 1, 0, 1, 0, 2); }, 0x20008, ""},
      {[&] { factory->CreateCone(f, 1, QelPIBY2, 0, 1, 0, 1); }, 0x20008, ""},
      {[&] { factory->CreateRevolutionSurface(onAxis, f, 0, 1); }, 0x20008, ""},
      {[&] { factory->CreateTabulatedCylinder(onAxis, onAxis->GetLimits(), {}, 0, 1); }, 0x20008,
       ""},
      {[&] { factory->CreateRevolutionSurface(nullptr, f, 0, 1); }, 0x20003, ""},
      {[&] { factory->CreateOffsetSurface(nullptr, 1); }, 0x20003, ""},
      {[&] { factory->CreateCone(f, 1, 1, 0, 1, -2, 5); }, 0,
       "GeoObInConeSelfIntersecting_ERR_1100"},
      {[&] { factory->CreateTorus(f, 5, 0, 1, 7, 8, 11); }, 0,
       "GeoObInTorusSelfIntersecting_ERR_1150"}};
  for (const Case& refused : cases) {
    SCOPED_TRACE(&refused - cases);
    try {
      refused.create();
      ADD_FAILURE() << "accepted";
    } catch (const QelInputError& error) {
      EXPECT_EQ(error.GetId(), refused.code);
      EXPECT_EQ(error.GetMsgId(), refused.key);
    }
    EXPECT_EQ(factory->GetNumberOfObjects(), 1);
  }
  // The same torus is accepted here, as its radius stays at or above 5 + 7 * cos(2), about 2.1.
  EXPECT_NO_THROW(factory->CreateTorus(f, 5, 0, 1, 7, -2, 2));
}

}  // namespace
}  // namespace galvorn
