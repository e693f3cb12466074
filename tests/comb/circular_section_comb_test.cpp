/*
 * Checks a direction comb built from two support surfaces, a curve on each, a side sign per
 * surface, a radius function and a parameter map. The tests go from a case solvable by hand,
 * through a general one compared with finite differences, to a support that has no normal. Each
 * builds the surfaces first, then the curves lying on them, then the comb that takes both. The
 * evaluations whose answer is tested give 0 on success and 1 on failure.
 */
#include "galvorn/comb/circular_section_comb.h"

#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

// z = height as S(u, v) = (10u, 10v, height), normal +z.
QelNurbsSurface* FlatPlane(QelGeoFactory* factory, double height) {
  // Degree 1 with two poles each way makes the patch bilinear: the first pole index runs with u,
  // the second with v, so S(0.1, 0.5) = (1, 5, height). The partials (10, 0, 0) and (0, 10, 0)
  // cross to +z, which the side signs in the tests rely on.
  const QelKnotVector knots = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  QelMathGridOfPoints poles(2, 2);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) poles(i, j) = QelMathPoint(10.0 * i, 10.0 * j, height);
  }
  return factory->CreateNurbsSurface(knots, knots, false, poles);
}

TEST_F(GeometryTest, CircularSectionBetweenParallelPlanes) {
  QelNurbsSurface* low = FlatPlane(factory, 0);
  QelNurbsSurface* high = FlatPlane(factory, 4);
  QelPCurve* lowCurve = factory->CreatePLine(QelSurParam(0.1, 0.5), QelSurParam(0.9, 0.5), low);
  QelPCurve* highCurve = factory->CreatePLine(QelSurParam(0.1, 0.5), QelSurParam(0.9, 0.5), high);
  // The signs choose the side of each plane on which the centre lies. With radius 2, +1 from z = 0
  // and -1 from z = 4 both reach z = 2; reversing one of them would leave the two offsets 4 apart.
  int up = 1, down = -1;
  const double radiusCoefficients[] = {2.0};
  const QelMathPolynomX radius(0, radiusCoefficients);
  const double identity[] = {0.0, 1.0};
  const QelMathLinearX map(identity);
  QelFrFObject model(factory, config);
  QelCircularSectionDirectionComb comb(&model, 0, low, &up, high, &down, &radius, lowCurve,
                                       highCurve, &map, QelMathInterval(0, 1));
  EXPECT_STREQ(comb.IsA(), "QelCircularSectionDirectionComb");
  QelMathVector direction, derivative;
  QelMathPoint centre;
  ASSERT_EQ(comb.EvalPointAndDirection(0.3, centre, direction), 0);
  EXPECT_NEAR((direction - QelMathVector(1, 0, 0)).Norm(), 0.0, 1e-12);
  EXPECT_NEAR(centre.GetZ(), 2.0, 1e-12);
  // Only the position along x changes with t, so the direction is constant and its derivative
  // null.
  ASSERT_EQ(comb.EvalFirstDerivative(0.3, derivative), 0);
  EXPECT_NEAR(derivative.Norm(), 0.0, 1e-12);
}

TEST_F(GeometryTest, CircularSectionDerivativeMatchesDifferences) {
  QelSphere* sphere = sample_surfaces::Sphere(*factory);
  QelPlane* plane = sample_surfaces::Plane(*factory);
  const QelSurLimits sphereBox = sphere->GetLimits();
  const QelSurLimits planeBox = plane->GetLimits();
  QelPCurve* onSphere = factory->CreatePLine(QelSurParam(0.2, 0.3, sphereBox),
                                             QelSurParam(0.6, 0.5, sphereBox), sphere);
  QelPCurve* onPlane =
      factory->CreatePLine(QelSurParam(0.3, 0.2, planeBox), QelSurParam(0.7, 0.8, planeBox), plane);
  int first = -1, second = 1;
  const double radiusCoefficients[] = {1.5, 0.4, -0.1};
  const QelMathPolynomX radius(2, radiusCoefficients);
  // A slope of 2 instead of 1 makes the chain rule factor of the map visible in the derivative.
  const double shifted[] = {0.5, 2.0};
  const QelMathLinearX map(shifted);
  QelFrFObject model(factory, config);
  QelCircularSectionDirectionComb comb(&model, 0, sphere, &first, plane, &second, &radius, onSphere,
                                       onPlane, &map, QelMathInterval(0, 1));
  // Only the middle slot holds a law, so the comb has to accept null entries beside it.
  QelLaw* laws[3] = {nullptr, factory->CreateLinearLaw(0, 0.1, 1, 0.3), nullptr};
  comb.SetDeformationLaw(laws);
  // Central differences err by about h squared, 1e-12, plus rounding near 1e-16 / h = 1e-10, both
  // far under the 1e-5 tolerance. The sampled t stay inside 0 to 1 after a step of h.
  const double h = 1e-6;
  for (const double t : {0.2, 0.5, 0.8}) {
    QelMathVector below, above, derivative, value, tangent;
    comb.Eval(t - h, below);
    comb.Eval(t + h, above);
    ASSERT_EQ(comb.EvalFirstDerivative(t, derivative), 0);
    EXPECT_NEAR((derivative - (above - below) * (0.5 / h)).Norm(), 0.0, 1e-5) << t;
    comb.Eval(t, value);
    comb.EvalTgtOnSupport(t, tangent);
    // Compared exactly, without a tolerance: both calls must give the same vector, also with a law
    // set.
    EXPECT_EQ(value, tangent);
  }
}

// Against S(u, v) = (u + 2v, 0, 3), whose partial derivatives are parallel, there is no normal to
// offset along: both evaluations answer 1 and leave their outputs as they were.
TEST_F(GeometryTest, CircularSectionAgainstASurfaceWithoutNormal) {
  QelNurbsSurface* low = FlatPlane(factory, 0);
  const QelKnotVector knots = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  QelMathGridOfPoints poles(2, 2);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) poles(i, j) = QelMathPoint(i + 2.0 * j, 0, 3);
  }
  QelNurbsSurface* flat = factory->CreateNurbsSurface(knots, knots, false, poles);
  QelPCurve* lowCurve = factory->CreatePLine(QelSurParam(0.1, 0.5), QelSurParam(0.9, 0.5), low);
  QelPCurve* flatCurve = factory->CreatePLine(QelSurParam(0.1, 0.5), QelSurParam(0.9, 0.5), flat);
  int up = 1, down = -1;
  const double radiusCoefficients[] = {2.0};
  const QelMathPolynomX radius(0, radiusCoefficients);
  const double identity[] = {0.0, 1.0};
  const QelMathLinearX map(identity);
  QelFrFObject model(factory, config);
  QelCircularSectionDirectionComb comb(&model, 0, low, &up, flat, &down, &radius, lowCurve,
                                       flatCurve, &map, QelMathInterval(0, 1));
  // A non-zero marker, so that an output cleared on failure is noticed as well as one filled in.
  const QelMathVector untouched(7, 8, 9);
  QelMathVector direction = untouched, derivative = untouched;
  EXPECT_EQ(comb.Eval(0.4, direction), 1);
  EXPECT_EQ(comb.EvalFirstDerivative(0.4, derivative), 1);
  EXPECT_EQ(direction, untouched);
  EXPECT_EQ(derivative, untouched);
}

}  // namespace
}  // namespace galvorn
