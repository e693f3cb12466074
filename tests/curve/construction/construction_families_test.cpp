/*
 * Builds spirals, parallel curves and helices with the construction operators, samples each result
 * densely and measures it against a reference worked out apart from the operator. The three
 * parameterised suites share one path: a row gives scale and position, a factory is made for it,
 * the operator runs, and the worst deviation over the samples is held against a bound. Where an
 * angle is needed, it is summed from the steps between neighbouring samples, so these must lie
 * less than half a turn apart. The last test expects settings that are not finite to be refused
 * with an error code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "galvorn/curve/construction/helix.h"
#include "galvorn/curve/construction/parallel_curve.h"
#include "galvorn/curve/construction/spiral.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/curve_checks.h"
#include "support/curve_families.h"
#include "support/geometry_fixture.h"

// Spirals about axes far from the origin and at model scales, measured against their closed form.

namespace galvorn {
namespace {

// The radii, like the origin, are multiplied by `scale` in the test, while `angle` is in radians
// and is not. With scale 1e-3, radii 1 and 3 become 0.001 and 0.003.
struct SpiralRow {
  const char* name;
  double scale, origin;  ///< the origin's distance in model units
  double startRadius, angle, endRadius;
  unsigned char reversed;
};

class SpiralFamilies : public testing::TestWithParam<SpiralRow> {};

TEST_P(SpiralFamilies, RadiusGrowsLinearlyWithTheAngleInItsPlane) {
  const SpiralRow& row = GetParam();
  const double s = row.scale;
  QelGeoFactoryPtr factory(VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(s)));
  // The two directions are orthonormal (0.6 * -0.48 + 0.8 * 0.36 = 0), so plain dot products with
  // them give coordinates in the spiral's plane. The direction to the origin below has unit length
  // too, which puts the axis exactly `origin * s` away from zero.
  const QelMathVector first = QelMathVector(0.6, 0.8, 0.0), second(-0.48, 0.36, 0.8);
  const QelMathAxis axis(QelMathPoint(0.8, -0.48, 0.36) * (row.origin * s), first, second,
                         first.Cross(second));
  std::unique_ptr<QelSpiralOperator> spiral(
      QelCreateSpiralOperator(factory.get(), axis, row.startRadius * s, row.reversed));
  spiral->SetAngleEndRadius(row.angle, row.endRadius * s);
  spiral->Run();
  const QelCurve* const result = spiral->GetResult();
  ASSERT_NE(result, nullptr);
  const QelCrvLimits limits = result->GetLimits();
  // A reversed spiral turns the other way about the axis. Flipping y makes its angle grow as well,
  // so one formula for the radius serves both senses.
  const double sense = row.reversed ? -1 : 1;
  double previous = 0, turned = 0;
  double worstRadius = 0, worstPlane = 0;
  // The longest row turns 20 radians, about 0.01 a step on average, far below the half turn at
  // which unwrapping would fail.
  for (int i = 0; i <= 2000; ++i) {
    const QelMathVector offset =
        result->EvalPoint(QelCrvParam(i / 2000.0, limits)) - axis.GetOrigin();
    const double x = offset.Dot(first), y = offset.Dot(second) * sense;
    worstPlane = std::max(worstPlane, std::abs(offset.Dot(axis.GetThirdDirection())));
    const double angle = std::atan2(y, x);
    if (i > 0) {
      // The angle jumps by a full turn where atan2 wraps: from 3.1 to -3.1 the raw step is -6.2,
      // and adding 2 pi gives the true step of about 0.083.
      double step = angle - previous;
      while (step > 3.141592653589793) step -= 2 * 3.141592653589793;
      while (step < -3.141592653589793) step += 2 * 3.141592653589793;
      turned += step;
    }
    previous = angle;
    // In the plain row, half of the 9 radians gives 2 + 9 * 4.5 / 9 = 6.5. When the end radius is
    // the smaller one the difference is negative and the radius falls.
    const double expected =
        row.startRadius * s + (row.endRadius - row.startRadius) * s * turned / row.angle;
    worstRadius = std::max(worstRadius, std::abs(std::hypot(x, y) - expected));
  }
  // Subtracting a far origin loses digits, so this bound grows with the origin's distance: for the
  // row far_reversed it is 1e-9 * (1 + 1e4 + 30), about 1e-5.
  const double rounding = 1e-9 * s * (1 + row.origin + row.endRadius);
  EXPECT_LE(worstPlane, rounding);
  EXPECT_LE(worstRadius, 1e-6 * s * row.endRadius);
  // The radius was compared at the angle really turned, so a spiral that stopped early could still
  // pass that check. This one pins the whole angle.
  EXPECT_NEAR(turned, row.angle, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Generated, SpiralFamilies,
                         testing::Values(SpiralRow{"plain", 1, 0, 2, 9.0, 11, 0},
                                         SpiralRow{"far_reversed", 1, 1e4, 0.5, 20.0, 30, 1},
                                         SpiralRow{"small_scale", 1e-3, 1e4, 1, 4.0, 3, 0},
                                         SpiralRow{"large_scale_shrinking", 1e3, 0, 12, 13.0, 2,
                                                   1}),
                         [](const auto& row) { return std::string(row.param.name); });

// The parallel of a p-NURBS on a plane: every point of it lies at the offset from the curve, at
// level 0 and at the newest, which adds samples where the spline strays.
class ParallelFamilies : public testing::TestWithParam<CurveFamily> {};

TEST_P(ParallelFamilies, ParallelLiesAtTheOffset) {
  const CurveFamily& family = GetParam();
  const double s = family.scale;
  QelGeoFactoryPtr factory(MakeFamilyFactory(family));
  const QelMathPoint origin = FamilyOrigin(family);
  const QelPlane* plane = factory->CreatePlane(
      QelMathPlane(origin, QelMathVector(0.6, 0.8, 0), QelMathVector(-0.48, 0.36, 0.8)));
  // The family's curve flattened into (u, v): a gentle wave of size 20.
  const QelNurbsCurve* space = MakeFamilyCurve(factory.get(), family);
  const int count = space->GetNumberOfControlPoints();
  std::vector<double> poles;
  std::vector<double> weights;
  for (int k = 1; k <= count; ++k) {
    // Control points and weights are counted from 1. Taking the origin off keeps the (u, v) poles
    // small, since the plane already carries the distance from zero.
    const QelMathVector pole = space->GetOneControlPoint(k) - origin;
    poles.insert(poles.end(), {pole.GetX(), 0.3 * pole.GetY()});
    weights.push_back(space->GetOneWeight(k));
  }
  const QelPNurbs* curve = factory->CreatePNurbs(*space->GetKnotVector(), family.rational,
                                                 poles.data(), weights.data(), plane);
  for (const auto& [offset, level] : {std::pair{0.8, 0},
                                      {-1.5, 0},
                                      {0.8, int(GetKqfVyrLevel())},
                                      {-1.5, int(GetKqfVyrLevel())}}) {
    SCOPED_TRACE(testing::Message() << "offset " << offset << " level " << level);
    // Level 0 is passed as a null configuration. The offset is scaled like the curve, so 0.8 at
    // scale 1e3 means 800.
    QelParallelCurve parallel(factory.get(), level ? GetVyrSoftwareConfiguration(level) : nullptr,
                              curve, 1, plane, 1, offset * s, nullptr);
    parallel.Run();
    const QelCurve* const result = parallel.GetResult();
    ASSERT_NE(result, nullptr);
    double worst = 0;
    const QelCrvLimits limits = result->GetLimits();
    for (int i = 0; i <= 400; ++i) {
      // The distance to the curve has no sign, hence the absolute value below: an offset of -1.5
      // expects points 1.5 * s away.
      const double distance =
          DenseDistance(result->EvalPoint(QelCrvParam(i / 400.0, limits)), *curve);
      worst = std::max(worst, std::abs(distance - std::abs(offset) * s));
    }
    EXPECT_LE(worst, factory->GetResolution(0));
  }
}

// The open rows are offset.
INSTANTIATE_TEST_SUITE_P(Generated, ParallelFamilies, testing::ValuesIn(OpenCurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });

// The helix about an axis far from the origin and at model scales, on a profile made from the
// family's knots and weights: every point lies on the surface of revolution of the profile, at the
// height that the law gives its angle, over the two turns of the law.
class HelixFamilies : public testing::TestWithParam<CurveFamily> {};

TEST_P(HelixFamilies, HelixLiesOnItsSurfaceAtTheHeightOfItsAngle) {
  const CurveFamily& family = GetParam();
  const double s = family.scale;
  QelGeoFactoryPtr factory(MakeFamilyFactory(family));
  const QelMathVector first(0.6, 0.8, 0), third(-0.48, 0.36, 0.8);
  // With the second direction as third x first, the three form a right-handed system. The plane
  // below takes u along `first` and v along `third`, so a pole (u, v) of the profile reads
  // directly as radius and height.
  const QelMathAxis axis(FamilyOrigin(family), first, third.Cross(first), third);
  const QelPlane* plane = factory->CreatePlane(QelMathPlane(FamilyOrigin(family), first, third));
  // The profile climbs from height 0 to 10 with a radius that waves about 8; a reversed row climbs
  // down its parameter.
  const QelNurbsCurve* space = MakeFamilyCurve(factory.get(), family);
  const int count = space->GetNumberOfControlPoints();
  std::vector<double> poles, weights;
  for (int k = 0; k < count; ++k) {
    // With 5 poles, k = 1 gives a rise of 0.25, or 0.75 in a reversed row. The radii of the poles
    // stay between 6.5 and 9.5 times s, clear of the axis.
    const double rise = double(family.reversed ? count - 1 - k : k) / (count - 1);
    poles.insert(poles.end(), {s * (8 + 1.5 * std::sin(1.9 * k + 0.3)), s * 10 * rise});
    weights.push_back(space->GetOneWeight(k + 1));
  }
  const QelPNurbs* profile = factory->CreatePNurbs(*space->GetKnotVector(), family.rational,
                                                   poles.data(), weights.data(), plane);
  const double turns = 4 * 3.141592653589793;
  const QelLaw* law = factory->CreateLinearLaw(0, 0, turns, 10 * s);
  const double tolerance = 1e-4 * s;
  // A reversed row has its top at the start of the profile, and direction -1 runs it from the
  // other end. Both kinds therefore begin at height 0 and climb, which the sums below rely on:
  // `turned` starts at 0 and must grow to the full two turns.
  std::unique_ptr<QelHelixOperator> helix(
      QelCreateHelix(factory.get(), axis, profile, profile->GetLimits(), law, 0,
                     family.reversed ? -1 : 1, 1, tolerance, nullptr, QelSkillBasic));
  const QelCurve* const result = helix->GetResult();
  ASSERT_NE(result, nullptr);
  const QelCrvLimits limits = result->GetLimits();
  double previous = 0, turned = 0, worstHeight = 0, worstSurface = 0;
  for (int i = 0; i <= 800; ++i) {
    const QelMathVector offset =
        result->EvalPoint(QelCrvParam(i / 800.0, limits)) - axis.GetOrigin();
    const double x = offset.Dot(first), y = offset.Dot(axis.GetSecondDirection());
    const double height = offset.Dot(third), angle = std::atan2(y, x);
    if (i > 0) turned += std::remainder(angle - previous, 2 * 3.141592653589793);
    previous = angle;
    worstHeight = std::max(worstHeight, std::abs(height - 10 * s * turned / turns));
    // Keeping radius and height but dropping the angle turns the point about the axis into the
    // profile's plane. Its distance to the profile there is its distance to the surface of
    // revolution.
    const QelMathPoint onPlane = axis.GetOrigin() + first * std::hypot(x, y) + third * height;
    worstSurface = std::max(worstSurface, DenseDistance(onPlane, *profile));
  }
  EXPECT_LE(worstHeight, tolerance);
  EXPECT_LE(worstSurface, tolerance);
  EXPECT_NEAR(turned, turns, 1e-6);
}

// A profile has two ends: the open rows.
INSTANTIATE_TEST_SUITE_P(Generated, HelixFamilies, testing::ValuesIn(OpenCurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });

// The start radius is refused by the creating function, the offset by the constructor and the
// angle by the setter, so the first two checks must enclose the construction itself.
TEST(ConstructionSettings, NonFiniteSettingsAreRefused) {
  QelGeoFactoryPtr factory(VyrCreateRootContainer());
  const QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(1, 2, 3), QelMathVector(0.6, 0.8, 0), QelMathVector(0, 0, 1)));
  const QelMathAxis axis(QelMathPoint(1, 2, 3), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                         QelMathVector(0, 0, 1));
  const QelPCurve* line = factory->CreatePLine({0, 0}, {10, 3}, plane);
  for (const double bad : {std::nan(""), HUGE_VAL}) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
      std::unique_ptr<QelSpiralOperator> spiral(
          QelCreateSpiralOperator(factory.get(), axis, bad, 0));
    }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
      QelParallelCurve parallel(factory.get(), line, 1, plane, 1, bad, nullptr);
    }));
    // This operator gets a valid start radius, so that an error can come from the setter alone.
    std::unique_ptr<QelSpiralOperator> spiral(QelCreateSpiralOperator(factory.get(), axis, 2, 0));
    EXPECT_TRUE(
        RaisesCode<QelFrFOpeInputError>(0x20008, [&] { spiral->SetAngleEndRadius(bad, 5); }));
  }
}

}  // namespace
}  // namespace galvorn
