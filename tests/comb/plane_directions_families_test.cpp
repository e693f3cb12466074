#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "galvorn/comb/circular_section_comb.h"
#include "galvorn/comb/general_comb_approx.h"
#include "galvorn/comb/smooth_plane_directions.h"
#include "galvorn/core/object.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/curve_checks.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

// The circular sections rolling between a generated support (uneven knots, rational, reversed, far
// from the origin in a turned frame, at model sizes 1e-3 to 1e3) and a plane above it, along a
// line on each run by one parameter. Measured from the supports alone: the centre is the middle of
// the two surface points moved along their oriented normals by the radius, and the direction its
// unit tangent by differences; the comb, its curve function and the smoothed directions follow it.

namespace galvorn {
namespace {

using test::FamilyRow;

struct RollingSection {
  RollingSection(QelGeoFactory& factory, const FamilyRow& row)
      : support(test::FamilySurface(factory, row)),
        plane(factory.CreatePlane(QelMathPlane(row.Place({0, 0, 4}),
                                               row.Place({1, 0, 4}) - row.Place({0, 0, 4}),
                                               row.Place({0, 1, 4}) - row.Place({0, 0, 4})))),
        onSupport(factory.CreatePLine(QelMathPoint2D(0.8, -1.6), QelMathVector2D(1.0, 1.1), kLow,
                                      kHigh, support.Get())),
        onPlane(factory.CreatePLine(QelMathPoint2D(1.5 * row.size, -row.size),
                                    QelMathVector2D(2 * row.size, row.size), kLow, kHigh,
                                    plane.Get())),
        radiusCoefficients{2.0 * row.size, 0.3 * row.size},
        radius(1, radiusCoefficients) {}

  /// The point of a surface at the parameter of its line, moved along its normal by the radius.
  QelMathPoint Moved(const QelSurface& surface, const QelPCurve& curve, int side, double t) const {
    QelSurEvalLocal local;
    surface.Eval(curve.EvalSurParam(QelCrvParam(t)), 1, local);
    const QelMathVector normal = local.GetDu().Cross(local.GetDv()).Normalized();
    return local.GetPoint() + normal * (side * radius.Eval(t));
  }
  QelMathPoint Centre(double t) const {
    const QelMathPoint a = Moved(*support, *onSupport, sides[0], t);
    const QelMathPoint b = Moved(*plane, *onPlane, sides[1], t);
    return a + (b - a) * 0.5;
  }
  QelMathVector Direction(double t) const {
    const double h = 1e-4 * (kHigh - kLow);
    return CentralDifference([&](double u) { return QelMathVector(Centre(u)); }, t, h).Normalized();
  }

  static constexpr double kLow = 0.0, kHigh = 1.9;
  QelTemporary<QelNurbsSurface> support;
  QelTemporary<QelPlane> plane;
  QelTemporary<QelPLine> onSupport, onPlane;
  int sides[2] = {1, -1};
  double radiusCoefficients[2];
  QelMathPolynomX radius;
  const QelMathLinearX identity{0.0, 1.0};
};

// The comb is the unit tangent of the centres and its derivative that of the comb; its curve
// function is the comb in units of the model, on the comb's own parameter.
TEST(PlaneDirectionsFamiliesTest, CircularSectionCombIsTheTangentOfTheCentres) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const RollingSection section(*factory, row);
    QelFrFObject model(factory.get(), config);
    int sides[2] = {section.sides[0], section.sides[1]};
    QelCircularSectionDirectionComb comb(
        &model, 0, section.support.Get(), &sides[0], section.plane.Get(), &sides[1],
        &section.radius, section.onSupport.Get(), section.onPlane.Get(), &section.identity,
        QelMathInterval(RollingSection::kLow, RollingSection::kHigh));
    QelListPtrQelFrFGeneralComb combs;
    combs.Append(&comb);
    const QelFrFGeneralCombApprox function(factory.get(), config, combs, 1, 1);
    const double s = factory->GetTolerance()->GetScale();
    double angle = 0, derivative = 0, centre = 0, scaled = 0, scaledDerivative = 0;
    for (int k = 1; k < 60; ++k) {
      const double t =
          RollingSection::kLow + (RollingSection::kHigh - RollingSection::kLow) * k / 60;
      QelMathPoint point;
      QelMathVector vector, exact;
      ASSERT_EQ(comb.EvalPointAndDirection(t, point, vector), 0);
      centre = std::max(centre, point.DistanceTo(section.Centre(t)) / row.size);
      angle = std::max(angle, vector.GetAngleTo(section.Direction(t)));
      ASSERT_EQ(comb.EvalFirstDerivative(t, exact), 0);
      const QelMathVector differences = CentralDifference(
          [&](double u) {
            QelMathVector v;
            comb.Eval(u, v);
            return v;
          },
          t, 1e-4);
      derivative = std::max(derivative, (exact - differences).Norm() / std::max(1.0, exact.Norm()));
      QelMathPoint value;
      function.EvalPoint(t, value);
      scaled = std::max(scaled, (QelMathVector(value) - vector * s).Norm() / s);
      QelMathVector slope;
      function.EvalFirstDeriv(t, slope);
      scaledDerivative = std::max(scaledDerivative,
                                  (slope - exact * s).Norm() / (s * std::max(1.0, exact.Norm())));
    }
    EXPECT_LT(centre, 1e-9);
    EXPECT_LT(angle, 1e-6);
    EXPECT_LT(derivative, 1e-5);
    EXPECT_LT(scaled, 1e-12);
    EXPECT_LT(scaledDerivative, 1e-4);
  }
}

// The smoothed directions, asked within the resolution and an angle, stay within the two of the
// directions of the sections: the approximation of the vectors in units of the model within the
// resolution (an angle of the resolution over the scale), the smoothing within its angle. On a
// support whose second degree is 2 the normal turns abruptly across its knots, and so do the
// directions, which no smooth curve follows: those runs may be refused, the others may not.
TEST(PlaneDirectionsFamiliesTest, SmoothedDirectionsStayWithinTheirTolerancesOrAreRefused) {
  int refused = 0;
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const RollingSection section(*factory, row);
    const bool tangentOnly = std::clamp(7 - row.degree, 2, 5) == 2 || row.degree == 2;
    const double s = factory->GetTolerance()->GetScale();
    QelMathSetOfPointsND breakpoints(1);
    for (const double t : {0.0, 0.7, 1.9}) breakpoints.AddPoint(t);
    for (const double smoothing : {1e-3, 1e-2}) {
      SCOPED_TRACE(testing::Message() << "smoothing " << smoothing);
      std::unique_ptr<QelSmoothPlaneDirCurve> directions(
          QelCreateSmoothPlaneDirCurve(factory.get(), config));
      directions->SetData(section.support.Get(), section.sides[0], section.plane.Get(),
                          section.sides[1], &section.radius, section.onSupport.Get(),
                          section.onPlane.Get(), &section.identity, &breakpoints);
      const double approximation = factory->GetResolution(0);
      directions->SetTolerance(approximation, smoothing);
      try {
        ASSERT_EQ(directions->Run(), 1);
      } catch (const QelFrFOpeInputError& error) {
        EXPECT_EQ(error.GetId(), 0x2000au);
        EXPECT_TRUE(tangentOnly);
        ++refused;
        continue;
      }
      const QelMathFunctionX *x = nullptr, *y = nullptr, *z = nullptr;
      directions->GetPlaneDirEquations(x, y, z);
      ASSERT_TRUE(x && y && z);
      double angle = 0;
      for (int k = 0; k <= 400; ++k) {
        const double t =
            RollingSection::kLow + (RollingSection::kHigh - RollingSection::kLow) * k / 400;
        const QelMathVector direction(x->Eval(t), y->Eval(t), z->Eval(t));
        angle = std::max(angle, direction.GetAngleTo(section.Direction(t)));
      }
      EXPECT_LE(angle, approximation / s + smoothing);
    }
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace galvorn
