/*
 * Builds blends between a cylinder and a plane, and extensions of a planar support, then measures
 * on the resulting NURBS surface how well it meets its supports. The fixture creates both supports
 * with one straight curve on each; the tests set the default configuration first, then the
 * continuity of each curve, and read the surfaces after the run. The section test evaluates a
 * section and side signs without running the blend. Which border lies on which curve is not
 * assumed: the measuring helpers try all four and report on the one nearest the expected line, so
 * distance, normal and curvature errors belong to the same border.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// The cylinder of radius 20 about the line y = 3, z = -2 along x, and the plane z = -40. The
// first curve is the cylinder's generator at 60 degrees from +z towards +y, the second the line
// y = 60 of the plane, both for x from 5 to 105.
class BlendOnSupportsTest : public GeometryTest {
 protected:
  static constexpr double kRadius = 20;
  const QelMathPoint axisOrigin{0, 3, -2};
  // With this sign the generator leans towards +y: e(-60 degrees) = (0, 0.866, 0.5), so the curve
  // runs through y = 3 + 17.32 = 20.32 and z = -2 + 10 = 8.
  const double angle = -QelPI / 3;  // e(angle) = cos(angle) z - sin(angle) y

  BlendOnSupportsTest() {
    // The frame's first direction is +z and its second -y, so angle 0 points up and negative
    // angles turn towards +y. The range from -pi to 0 below is therefore the half of the cylinder
    // that faces +y, and it holds the generator at -60 degrees.
    const QelMathAxis axis(axisOrigin, QelMathVector(0, 0, 1), QelMathVector(0, -1, 0),
                           QelMathVector(1, 0, 0));
    cylinder = factory->CreateCylinder(axis, kRadius, 0, 110, -QelPI, 0);
    plane = factory->CreatePlane(
        QelMathPlane(QelMathPoint(0, 0, -40), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
    // The cylinder is bounded by angles, but its surface parameter u is an arc length: 20 * (-pi /
    // 3) is about -20.94. Passing the bare angle would put the line almost at the top of the
    // cylinder.
    const double u = kRadius * angle;
    first = sample_chains::Of(
        {factory->CreatePLine(QelSurParam(u, 5), QelSurParam(u, 105), cylinder)}, config);
    // The plane's origin is (0, 0, -40) and its directions are x and y, so the parameters (5, 60)
    // are the point (5, 60, -40).
    second = sample_chains::Of(
        {factory->CreatePLine(QelSurParam(5, 60), QelSurParam(105, 60), plane)}, config);
  }

  /// The largest distance of a border of the surface to the line through `a` and `b`, over 101
  /// points, for the border nearest that line; `normalError` the largest angle, in degrees,
  /// between the surface normal there and `normalAt`.
 public:
  // Public and static because the extrapolation test, which runs on another fixture, calls it too.
  // The line is taken as infinite: `a` and `b` give its position and direction, not the ends of
  // the border, and they must differ. `normalAt` must return unit vectors, as its result goes into
  // an arc cosine.
  static double BorderDistance(const QelNurbsSurface& surface, const QelMathPoint& a,
                               const QelMathPoint& b,
                               const std::function<QelMathVector(const QelMathPoint&)>& normalAt,
                               double& normalError) {
    const QelSurLimits& limits = surface.GetLimits();
    const double u0 = limits.GetLow().GetU(), v0 = limits.GetLow().GetV();
    const double u1 = limits.GetHigh().GetU(), v1 = limits.GetHigh().GetV();
    QelMathVector along = b - a;
    along.Normalize();
    double best = 1e30;
    // Borders 0 and 1 run along u at the low and high v, borders 2 and 3 along v at the low and
    // high u. Each is judged by its worst sample, so a border that merely crosses the line at one
    // point is not taken for the one that follows it.
    for (int border = 0; border < 4; ++border) {
      double distance = 0, angleError = 0;
      for (int k = 0; k <= 100; ++k) {
        const double s = k / 100.0;
        const QelSurParam param = border == 0   ? QelSurParam(u0 + s * (u1 - u0), v0)
                                  : border == 1 ? QelSurParam(u0 + s * (u1 - u0), v1)
                                  : border == 2 ? QelSurParam(u0, v0 + s * (v1 - v0))
                                                : QelSurParam(u1, v0 + s * (v1 - v0));
        const QelMathPoint p = surface.EvalPoint(param);
        const QelMathVector offset = p - a;
        // Removing the part of the offset along the unit direction leaves the perpendicular from
        // the line to the point.
        distance = std::max(distance, (offset - along * offset.Dot(along)).Norm());
        QelMathVector normal;
        surface.EvalNormal(param, normal);
        const QelMathVector expected = normalAt(p);
        // The absolute value accepts a normal pointing to either side, since the surface's
        // orientation is not under test. The cap at 1 keeps a dot product rounded just above it
        // from making the arc cosine NaN.
        angleError =
            std::max(angleError, std::acos(std::min(1.0, std::fabs(normal.Dot(expected)))));
      }
      // The angle is taken over together with the distance, so it is the error on the nearest
      // border and not the smallest angle found on any of them.
      if (distance < best) {
        best = distance;
        normalError = angleError * 180 / QelPI;
      }
    }
    return best;
  }

 protected:
  QelCylinder* cylinder = nullptr;
  QelPlane* plane = nullptr;
  QelChainRef first;
  QelChainRef second;
};

TEST_F(BlendOnSupportsTest, TangentBlendMeetsBothSupports) {
  const QelMathPoint onCylinder =
      axisOrigin + QelMathVector(0, kRadius * std::sin(-angle), kRadius * std::cos(angle));
  QelGeometricBlendSurface* blend =
      CreateGeometricBlendSurface(factory, config, first.Get(), second.Get(), QelSkillAdvanced);
  int o1 = 0, o2 = 0, s2 = 0, status = -1;
  blend->SetDefaultConfiguration(o1, o2, s2, status);
  blend->SetContinuity(1, 1);
  blend->SetContinuity(2, 1);
  blend->Run();
  EXPECT_NE(blend->GetQualityStatus(), 0);
  ASSERT_EQ(blend->GetNumberOfSurfaces(), 1);
  blend->BeginningSurface();
  ASSERT_TRUE(blend->NextSurface());
  const QelNurbsSurface& surface = *blend->GetSurface();

  double normalError = 0;
  const double onCylinderBorder = BorderDistance(
      surface, onCylinder + QelMathVector(5, 0, 0), onCylinder + QelMathVector(105, 0, 0),
      [&](const QelMathPoint& p) {
        QelMathVector radial = p - axisOrigin;
        radial = radial - QelMathVector(radial.GetX(), 0, 0);
        radial.Normalize();
        return radial;
      },
      normalError);
  EXPECT_LT(onCylinderBorder, 1e-3);
  EXPECT_LT(normalError, 0.1);
  // `normalError` is overwritten by this call, so the cylinder's value has to be checked before
  // it.
  const double onPlaneBorder = BorderDistance(
      surface, QelMathPoint(5, 60, -40), QelMathPoint(105, 60, -40),
      [](const QelMathPoint&) { return QelMathVector(0, 0, 1); }, normalError);
  EXPECT_LT(onPlaneBorder, 1e-3);
  EXPECT_LT(normalError, 0.1);
  // `surface` refers to what the blend handed out, so the blend is removed only after the last
  // measurement.
  Remove(blend);
}

TEST_F(BlendOnSupportsTest, SectionsAndSidesSeenFromTheOperator) {
  QelGeometricBlendSurface* blend =
      CreateGeometricBlendSurface(factory, config, first.Get(), second.Get(), QelSkillAdvanced);
  int o1 = 0, o2 = 0, s2 = 0, status = -1;
  blend->SetDefaultConfiguration(o1, o2, s2, status);
  blend->SetContinuity(1, 1);
  blend->SetContinuity(2, 1);
  const QelMathVector radial(0, std::sin(-angle), std::cos(angle));
  const QelMathPoint onCylinder = axisOrigin + radial * kRadius;
  QelMathSetOfPoints section;
  // Two vectors in a row: the first three numbers belong to the end on curve 1, the last three to
  // the end on curve 2. Hence index 5 below is the z component at the plane, whose normal is (0,
  // 0, 1) up to sign.
  double directions[6] = {};
  // A middle parameter of the coupling: the section runs from curve 1 to curve 2, and its end
  // directions are the support normals there.
  blend->EvalSection(0.5, 0, section, directions);
  ASSERT_GE(section.GetNumberOfElements(), 4);
  const QelMathPoint& p0 = section.GetPoint(0);
  const QelMathPoint& pn = section.GetPoint(section.GetNumberOfElements() - 1);
  // Both curves run along x, so y and z alone tell whether an end of the section lies on its
  // curve; x depends on the parameter and is left out.
  EXPECT_NEAR(p0.GetY(), onCylinder.GetY(), 1e-9);
  EXPECT_NEAR(p0.GetZ(), onCylinder.GetZ(), 1e-9);
  EXPECT_NEAR(pn.GetY(), 60, 1e-9);
  EXPECT_NEAR(pn.GetZ(), -40, 1e-9);
  EXPECT_NEAR(std::fabs(QelMathVector(directions).Dot(radial)), 1.0, 1e-9);
  EXPECT_NEAR(std::fabs(directions[5]), 1.0, 1e-9);
  // The blend leaves curve 1 towards its second section point: a target there is on its side.
  const QelMathVector leaving = section.GetPoint(1) - p0;
  // Zero is neither of the expected answers, so a call that leaves it untouched fails the first
  // check.
  int sign = 0;
  const double point[3] = {p0.GetX(), p0.GetY(), p0.GetZ()};
  const QelMathPoint ahead = p0 + leaving;
  const QelMathPoint behind = p0 - leaving;
  const double targetAhead[3] = {ahead.GetX(), ahead.GetY(), ahead.GetZ()};
  const double targetBehind[3] = {behind.GetX(), behind.GetY(), behind.GetZ()};
  blend->ComputeSideOrientation(point, targetAhead, sign);
  EXPECT_EQ(sign, 1);
  blend->ComputeSideOrientation(point, targetBehind, sign);
  EXPECT_EQ(sign, -1);
  Remove(blend);
}

// The largest |normal curvature across| - expected over 21 points of the border that lies on
// the line through a and b; the cross direction is the surface parameter that leaves the border.
double CrossCurvatureError(const QelNurbsSurface& surface, const QelMathPoint& a,
                           const QelMathPoint& b, double expected) {
  const QelSurLimits& limits = surface.GetLimits();
  const double u0 = limits.GetLow().GetU(), v0 = limits.GetLow().GetV();
  const double u1 = limits.GetHigh().GetU(), v1 = limits.GetHigh().GetV();
  QelMathVector along = b - a;
  along.Normalize();
  double bestDistance = 1e30, bestError = 1e30;
  for (int border = 0; border < 4; ++border) {
    double distance = 0, error = 0;
    for (int k = 0; k <= 20; ++k) {
      // The samples run from 0.05 to 0.95 of the border, with k = 10 at its middle, so the corners
      // are left out.
      const double s = 0.05 + 0.9 * k / 20.0;
      const bool acrossU = border >= 2;  // a border at fixed u is crossed along u
      const QelSurParam param = border == 0   ? QelSurParam(u0 + s * (u1 - u0), v0)
                                : border == 1 ? QelSurParam(u0 + s * (u1 - u0), v1)
                                : border == 2 ? QelSurParam(u0, v0 + s * (v1 - v0))
                                              : QelSurParam(u1, v0 + s * (v1 - v0));
      const QelMathVector offset = surface.EvalPoint(param) - a;
      distance = std::max(distance, (offset - along * offset.Dot(along)).Norm());
      QelMathVector du, dv, duu, duv, dvv, normal;
      surface.EvalFirstDeriv(param, du, dv);
      surface.EvalSecondDeriv(param, duu, duv, dvv);
      surface.EvalNormal(param, normal);
      const QelMathVector& d1 = acrossU ? du : dv;
      const QelMathVector& d2 = acrossU ? duu : dvv;
      // The second derivative's part along the normal over the squared speed is the normal
      // curvature, whatever the parameter's speed: on a circle of radius 20 run at speed c it is
      // (c * c / 20) / (c * c) = 0.05. It is the curvature in the direction of `d1`, so on the
      // cylinder it equals 1 / 20 only where that direction is square to the generator.
      const double curvature = std::fabs(d2.Dot(normal)) / d1.SquareNorm();
      error = std::max(error, std::fabs(curvature - expected));
    }
    // As in `BorderDistance`, the error kept is that of the border nearest the line, even if
    // another border has a smaller one.
    if (distance < bestDistance) bestDistance = distance, bestError = error;
  }
  return bestError;
}

TEST_F(BlendOnSupportsTest, CurvatureBlendTakesTheSupportsCurvatureAcross) {
  QelGeometricBlendSurface* blend =
      CreateGeometricBlendSurface(factory, config, first.Get(), second.Get(), QelSkillAdvanced);
  int o1 = 0, o2 = 0, s2 = 0, status = -1;
  blend->SetDefaultConfiguration(o1, o2, s2, status);
  blend->SetContinuity(1, 2);
  blend->SetContinuity(2, 2);
  blend->Run();
  blend->BeginningSurface();
  ASSERT_TRUE(blend->NextSurface());
  const QelNurbsSurface& surface = *blend->GetSurface();
  const QelMathPoint onCylinder =
      axisOrigin + QelMathVector(0, kRadius * std::sin(-angle), kRadius * std::cos(angle));
  // Across its generator the cylinder's curvature is 1 / 20 = 0.05, and the bound of one percent
  // of it is 5e-4, the same absolute bound as on the plane, where the expected curvature is 0.
  EXPECT_LT(CrossCurvatureError(surface, onCylinder + QelMathVector(5, 0, 0),
                                onCylinder + QelMathVector(105, 0, 0), 1 / kRadius),
            0.01 / kRadius);
  EXPECT_LT(CrossCurvatureError(surface, QelMathPoint(5, 60, -40), QelMathPoint(105, 60, -40), 0),
            5e-4);
  Remove(blend);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// The extension beyond the line v = 1 of the plane through (3, 1, 4) with normal (0, 0.6, 0.8),
// the plane itself or a bicubic patch in it with uneven poles.
TEST_F(GeometryTest, ExtrapolationStaysInTheSupportPlane) {
  // `first`, `second` and `normal` form an orthonormal frame, with `normal` the cross product of
  // the other two, so a dot product with `normal` is a true distance from the plane.
  const QelMathPoint origin(3, 1, 4);
  const QelMathVector first(1, 0, 0);
  const QelMathVector second(0, 0.8, -0.6);
  const QelMathVector normal(0, 0.6, 0.8);
  const auto planar = [&]() -> QelSurface* {
    return factory->CreatePlane(QelMathPlane(origin, first, second));
  };
  const auto bicubic = [&]() -> QelSurface* {
    // Poles at 10 (i / 3)^1.3 along `first` and j / 3 along `second`: u runs unevenly over x
    // from 0 to 10, and v = 1 is the line one unit along `second`.
    const double knots[2] = {0, 1};
    // Knots of multiplicity 4 at both ends give 8 in all, which at degree 3 makes 4 poles a
    // direction: one polynomial piece without inner knots.
    const int multiplicities[2] = {4, 4};
    const QelKnotVector cubic(3, 0, 2, knots, multiplicities);
    QelMathSetOfPoints poles(16);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        // The poles stand at x = 0, 2.40, 5.90 and 10 instead of 0, 3.33, 6.67 and 10, which makes
        // the speed along u vary. In the other direction they are evenly spaced, so v equals the
        // distance along `second`.
        const double x = 10 * std::pow(i / 3.0, 1.3), y = j / 3.0;
        poles.SetPoint(origin + first * x + second * y, i * 4 + j);
      }
    }
    return QelMathNurbsBipar(config, poles, 0, cubic, cubic, 4, 4, nullptr)
        .ConvertToNurbsSurface(factory);
  };
  // The plane's u is a length and the patch's runs from 0 to 1, so the ends differ in parameters
  // but give the same segment in space, from (3, 1.8, 3.4) to (13, 1.8, 3.4).
  const struct {
    const char* what;
    std::function<QelSurface*()> support;
    QelSurParam from, to;
  } cases[] = {{"plane", planar, QelSurParam(0, 1), QelSurParam(10, 1)},
               {"bicubic patch", bicubic, QelSurParam(0, 1), QelSurParam(1, 1)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QelChainRef curve =
        sample_chains::Of({factory->CreatePLine(c.from, c.to, c.support())}, config);
    QelGeometricBlendSurface* extrapolation = CreateGeometricExtrapolSurface(
        factory, config, curve.Get(), nullptr, nullptr, QelSkillAdvanced);

    // One curve: curve 2's answers are those of a curve that needs no change.
    int o1 = 0, o2 = 0, s2 = 0, status = -1;
    // The status starts at -1, so the check for 0 shows that the call really set it.
    extrapolation->SetDefaultConfiguration(o1, o2, s2, status);
    EXPECT_EQ(o1, 1);
    EXPECT_EQ(o2, 1);
    EXPECT_EQ(s2, 1);
    EXPECT_EQ(status, 0);
    extrapolation->SetContinuity(2, 2);  // no curve 2: nothing happens
    extrapolation->Run();
    extrapolation->BeginningSurface();
    ASSERT_TRUE(extrapolation->NextSurface());
    const QelNurbsSurface& surface = *extrapolation->GetSurface();
    // The poles are measured instead of sampled points: with positive weights a NURBS surface
    // stays in the convex hull of its poles, so a bound on them holds for the whole surface.
    double offPlane = 0;
    const QelMathGridOfPoints& poles = surface.GetControlPoints();
    for (int i = 0; i < surface.GetNumberOfControlPointsU(); ++i) {
      for (int j = 0; j < surface.GetNumberOfControlPointsV(); ++j) {
        offPlane = std::max(offPlane, std::fabs((poles.GetPoint(i, j) - origin).Dot(normal)));
      }
    }
    EXPECT_LT(offPlane, 1e-3);
    const QelMathPoint start = origin + second;
    double normalError = 0;
    // Lying in the plane does not show where the extension starts, so one of its borders must also
    // follow the line of the input curve.
    EXPECT_LT(BlendOnSupportsTest::BorderDistance(
                  surface, start, start + first * 10, [&](const QelMathPoint&) { return normal; },
                  normalError),
              1e-3);
    Remove(extrapolation);
  }
}

}  // namespace
}  // namespace galvorn
