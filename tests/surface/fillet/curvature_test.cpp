/*
 * Checks the curvature helpers and the support curvature evaluator on shapes whose answers can be
 * worked out by hand: a circle, a flat skew sheet, a cubic saddle, a sphere and a cylinder. The
 * helpers write through their output arguments, while an evaluator is built on one surface and
 * then asked at a parameter and a world direction. The saddle, sphere and cylinder are all placed
 * by the same sample frame, so the expected values must not depend on the global axes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/fillet/curvature_helpers.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"
#include "surface/fillet/sections/support_curvature.h"

namespace galvorn {
namespace {

using FilletCurvatureTest = GeometryTest;

TEST_F(FilletCurvatureTest, DerivativeHelpersRebuildACircleAtConstantSpeed) {
  // (3 cos 2t, 3 sin 2t, 0) at t = 0.7: speed 6, curvature 1/3, normal towards the centre.
  const double t = 0.7;
  // Each derivative by t brings down another factor 2, so the lengths are 6, 12 and 24.
  const QelMathVector d1(-6 * std::sin(2 * t), 6 * std::cos(2 * t), 0);
  const QelMathVector d2(-12 * std::cos(2 * t), -12 * std::sin(2 * t), 0);
  const QelMathVector d3(24 * std::sin(2 * t), -24 * std::cos(2 * t), 0);
  const QelMathDirection normal(-std::cos(2 * t), -std::sin(2 * t), 0);
  QelMathVector second, third;
  // At constant speed v the second derivative is v^2 k along the normal, 36 / 3 = 12. The third is
  // -v^2 k^2 d1, of length 36 / 9 * 6 = 24 against the tangent.
  EvalSecondDerivFromCurvature(d1, normal, 1 / 3.0, second);
  EvalThirdDerivFromCurvatureAndItsDeriv(d1, normal, 1 / 3.0, 0, third);
  EXPECT_LT((second - d2).Norm(), 1e-12 * d2.Norm());
  EXPECT_LT((third - d3).Norm(), 1e-12 * d3.Norm());
  EvalSecondDerivFromCurvature(d1, normal, 0, second);
  EXPECT_EQ(second.Norm(), 0);
  // With curvature 0 only the term v^3 k' is left, where k' is taken by arc length: 6^3 * 0.5 =
  // 108 along the normal.
  EvalThirdDerivFromCurvatureAndItsDeriv(d1, normal, 0, 0.5, third);
  EXPECT_LT((third - 108.0 * normal).Norm(), 1e-12);
}

TEST_F(FilletCurvatureTest, ProjectsADirectionOnTheSkewDerivatives) {
  // A bilinear sheet with Su = (2, 0, 0) and Sv = (1, 1, 0), away from the origin.
  const QelKnotVector linear = QelKnotVector::CreateOneArc(1, 0, 1);
  QelMathGridOfPoints poles(2, 2);
  const QelMathPoint origin(5, -3, 8);
  poles.SetPoint(origin, 0, 0);
  // The first grid index runs along u and the second along v: pole (0, 1) is one Sv from the
  // origin, pole (1, 0) one Su.
  poles.SetPoint(origin + QelMathVector(1, 1, 0), 0, 1);
  poles.SetPoint(origin + QelMathVector(2, 0, 0), 1, 0);
  poles.SetPoint(origin + QelMathVector(3, 1, 0), 1, 1);
  const QelSurface* sheet = factory->CreateNurbsSurface(linear, linear, false, poles);
  QelMathVector direction(1, 2, 3), tangent;
  double step = 0;
  ProjectDirectionOnTangentPlane(sheet, QelSurParam(0.3, 0.6), direction, &tangent, &step, 0.2,
                                 0.05);
  // The direction goes in with length sqrt(14) and is normalized in place, so a caller loses its
  // old length.
  EXPECT_NEAR(direction.Norm(), 1, 1e-15);
  EXPECT_LT(tangent.Normalized().Cross(QelMathVector(1, 2, 0).Normalized()).Norm(), 1e-12);
  EXPECT_GT(tangent.Dot(QelMathVector(1, 2, 0)), 0);
  // The tangential part (1, 2, 0) is -0.5 Su + 2 Sv. Scaling that pair to unit length in parameter
  // space gives a = -0.243 and b = 0.970; the tangent in space is then about 1.085 long, not 1.
  const double a = -0.5 / std::hypot(0.5, 2), b = 2 / std::hypot(0.5, 2);
  // The two given steps are weighted by the parameter components: 0.243 * 0.2 + 0.970 * 0.05 =
  // 0.097.
  EXPECT_NEAR(step, std::fabs(a) * 0.2 + std::fabs(b) * 0.05, 1e-15);
  EXPECT_LT((tangent - (a * QelMathVector(2, 0, 0) + b * QelMathVector(1, 1, 0))).Norm(), 1e-15);
}

/// z = x^3 - 3 x y^2 over [-1, 1]^2 as one bicubic patch, by blossoms of its monomials.
QelNurbsSurface* MonkeySaddle(const QelGeoFactory& factory, const QelMathTransformation& motion) {
  const QelKnotVector cubic = QelKnotVector::CreateOneArc(3, -1, 1);
  QelMathGridOfPoints poles(4, 4);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Blossom arguments: i (j) of them are 1, the others -1.
      auto symmetric = [](int ones, int order) {
        // For ones = 1 the arguments are 1, -1, -1, which gives -1/3 for order 1, -1/3 for order 2
        // and 1 for order 3.
        double args[3];
        for (int k = 0; k < 3; ++k) args[k] = k < ones ? 1 : -1;
        if (order == 1) return (args[0] + args[1] + args[2]) / 3;
        if (order == 2) return (args[0] * args[1] + args[0] * args[2] + args[1] * args[2]) / 3;
        return args[0] * args[1] * args[2];
      };
      // x^3 needs the full product in i, while x y^2 splits into order 1 in i and order 2 in j.
      // Pole (1, 0) gets 1 - 3 * (-1/3) * 1 = 2.
      const double z = symmetric(i, 3) - 3 * symmetric(i, 1) * symmetric(j, 2);
      poles.SetPoint(motion * QelMathPoint(symmetric(i, 1), symmetric(j, 1), z), i, j);
    }
  }
  return factory.CreateNurbsSurface(cubic, cubic, false, poles);
}

TEST_F(FilletCurvatureTest, SupportCurvatureOfASaddleASphereAndACylinder) {
  const QelMathTransformation motion(QelMathAxis(), sample_surfaces::Frame());
  const QelNurbsSurface* saddle = MonkeySaddle(*factory, motion);
  const QelFrFFSSupportCurvature saddleCurvature(factory, config, saddle);
  const QelSurParam centre(0, 0);
  ASSERT_LT(saddle->EvalPoint(centre).DistanceTo(motion * QelMathPoint(0, 0, 0)), 1e-12);
  // Along (cos t, sin t) the height is s^3 cos 3t. The surface is flat at the centre, so the
  // curvature is 0 there and its derivative is the third derivative of the height, 6 cos 3t. The
  // sign is checked too, which ties the result to the normal on the +z side.
  for (double t : {0.0, 0.4, 1.3, 2.2, 3.9, 5.5}) {
    const QelMathVector direction = motion * QelMathVector(std::cos(t), std::sin(t), 0);
    QelMathVector normal;
    EXPECT_NEAR(saddleCurvature.EvalNormalCurvature(centre, direction, normal), 0, 1e-12) << t;
    EXPECT_NEAR(saddleCurvature.EvalNormalCurvatureDerivative(centre, direction),
                6 * std::cos(3 * t), 1e-9)
        << t;
  }

  const QelMathAxis frame = sample_surfaces::Frame();
  const QelSphere* sphere = factory->CreateSphere(frame, 5, 0.3, 4.1, -0.9, 1.2);
  const QelFrFFSSupportCurvature sphereCurvature(factory, config, sphere);
  const QelSurParam onSphere(1.7, 0.4);
  QelMathVector su, sv, normal;
  sphere->EvalFirstDeriv(onSphere, su, sv);
  // The second direction follows neither parameter line, so mixed terms count as well. Each normal
  // section of the sphere has curvature 1 / 5; only its sign depends on the side of the normal.
  for (const QelMathVector& direction : {su.Normalized(), (su - 3 * sv).Normalized()}) {
    EXPECT_NEAR(std::fabs(sphereCurvature.EvalNormalCurvature(onSphere, direction, normal)), 0.2,
                1e-12);
    EXPECT_NEAR(sphereCurvature.EvalNormalCurvatureDerivative(onSphere, direction), 0, 1e-12);
  }

  const QelCylinder* cylinder = factory->CreateCylinder(frame, 4, -5, 30, 0.4, 4);
  const QelFrFFSSupportCurvature cylinderCurvature(factory, config, cylinder);
  const QelSurParam onCylinder(1.1, 7);
  cylinder->EvalFirstDeriv(onCylinder, su, sv);
  const QelMathVector axis = frame.GetThirdDirection();
  // Takes whichever derivative is not along the axis, so the test does not rely on the order of
  // the cylinder's parameters.
  const QelMathVector around = std::fabs(su.Normalized().Dot(axis)) > 0.5 ? sv : su;
  const double angle = std::numbers::pi / 6;
  const QelMathVector helix = std::cos(angle) * axis + std::sin(angle) * around.Normalized();
  // A helix at 30 degrees to the axis has normal curvature sin^2(30) / 4 = 0.25 / 4 = 0.0625, the
  // same all along. The call also fills normal, which the last check uses as a direction.
  EXPECT_NEAR(std::fabs(cylinderCurvature.EvalNormalCurvature(onCylinder, helix, normal)), 0.0625,
              1e-12);
  EXPECT_NEAR(cylinderCurvature.EvalNormalCurvatureDerivative(onCylinder, helix), 0, 1e-12);
  // Along the normal there is no tangential part: the fixed direction, and no derivative.
  EXPECT_NEAR(cylinderCurvature.EvalNormalCurvatureDerivative(onCylinder, normal), 0, 1e-12);
}

}  // namespace
}  // namespace galvorn
