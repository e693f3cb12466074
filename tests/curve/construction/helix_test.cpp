/*
 * Checks spirals and helices about a tilted axis by turning sampled points into cylindrical
 * coordinates and comparing radius and height with formulas. `About` makes the conversion, and
 * each sampling loop hands it the angle of the sample before, so the samples must be taken in
 * order from a start whose angle is known. The remaining tests cover refused input, the objects an
 * operator leaves in the factory, what a copied operator keeps, and the helix equations evaluated
 * at a point worked out by hand. The fixtures supply the factory, and the helix tests also share
 * one axis and one linear law.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/construction/helix.h"
#include "galvorn/curve/construction/helix_system.h"
#include "galvorn/curve/construction/spiral.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// A tilted axis system away from the origin: I and K span the profile's plane.
QelMathAxis TiltedAxis() {
  const QelMathPlane skew = SkewPlane();
  const QelMathVector i = skew.GetFirstDirection(), k = skew.GetSecondDirection();
  return {skew.GetOrigin(), i, k.Cross(i), k};
}

/// Cylindrical coordinates of a point about the axis: radius, height and the angle from I,
/// unwrapped to lie within pi of `near`.
struct Cylindrical {
  double radius, height, angle;
};
Cylindrical About(const QelMathAxis& axis, const QelMathPoint& point, double near) {
  const QelMathVector offset = point - axis.GetOrigin();
  const double height = offset.Dot(axis.GetThirdDirection());
  const double x = offset.Dot(axis.GetFirstDirection()), y = offset.Dot(axis.GetSecondDirection());
  // atan2 knows the angle only up to full turns, and `near` picks the turn: with near = 6.2, a raw
  // 0.1 lies below 6.2 - pi and becomes about 6.38. A `near` more than half a turn off would
  // select the wrong turn.
  double angle = std::atan2(y, x);
  while (angle < near - QelPI) angle += Qel2PI;
  while (angle > near + QelPI) angle -= Qel2PI;
  return {std::hypot(x, y), height, angle};
}

using SpiralTest = GeometryTest;

TEST_F(SpiralTest, ThreeWaysToTheSameSpiral) {
  const QelMathAxis axis = TiltedAxis();
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*set)(QelSpiralOperator&);
    unsigned char reversed;
  };
  // Starting at radius 2 and growing by 3 a turn, two turns end at 2 + 2 * 3 = 8. Any two of
  // angle, pitch and end radius therefore describe the same curve.
  const Case cases[] = {
      {"angle and pitch", [](QelSpiralOperator& s) { s.SetAnglePitch(4 * QelPI, 3); }, 0},
      {"angle and end radius", [](QelSpiralOperator& s) { s.SetAngleEndRadius(4 * QelPI, 8); }, 0},
      {"end radius and pitch", [](QelSpiralOperator& s) { s.SetEndRadiusPitch(8, 3); }, 0},
      {"reversed", [](QelSpiralOperator& s) { s.SetAnglePitch(4 * QelPI, 3); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QelSpiralOperator> spiral(
        QelCreateSpiralOperator(factory, axis, 2, c.reversed));
    c.set(*spiral);
    spiral->Run();
    const QelCurve* curve = spiral->GetResult();
    ASSERT_NE(curve, nullptr);
    const QelCrvLimits limits = curve->GetLimits();
    double previous = 0;
    for (int k = 0; k <= 40; ++k) {
      const QelMathPoint point = curve->EvalPoint(QelCrvParam(k / 40.0, limits));
      Cylindrical at = About(axis, point, previous);
      // A reversed spiral runs through negative angles: after one turn the angle is -2 pi,
      // `turned` is 2 pi and the radius 5. `previous` keeps the signed angle, since that is what
      // the next unwrapping needs.
      const double turned = c.reversed ? -at.angle : at.angle;
      previous = at.angle;
      EXPECT_NEAR(at.height, 0, 1e-9);
      EXPECT_NEAR(at.radius, 2 + 3 * turned / Qel2PI, 1e-9) << "sample " << k;
      if (k == 40) {
        EXPECT_NEAR(turned, 4 * QelPI, 1e-9);
      }
    }
  }
}

TEST_F(SpiralTest, BadSettersRaiseAndAnUntakenResultLeaves) {
  const QelMathAxis axis = TiltedAxis();
  std::unique_ptr<QelSpiralOperator> spiral(QelCreateSpiralOperator(factory, axis, 2, 0));
  try {
    // With no growth per turn, radius 8 is never reached from radius 2.
    spiral->SetEndRadiusPitch(8, 0);
    ADD_FAILURE() << "no error";
  } catch (const QelGeoOpIntError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpInSpiralPitchTooSmall_ERR_3200");
  }
  try {
    // No angle and equal radii leave a spiral without length. Equal radii alone are accepted, as
    // the full circle below shows.
    spiral->SetAngleEndRadius(0, 2);
    ADD_FAILURE() << "no error";
  } catch (const QelGeoOpIntError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpInSpiralLengthTooSmall_ERR_3201");
  }
  // The same operator goes on after two refusals, so a refused setting must leave it usable.
  spiral->SetAngleEndRadius(Qel2PI, 2);  // a full circle
  const int before = factory->GetNumberOfObjects();
  spiral->Run();
  // The second run must not pile its objects on those of the first: the count rises by four, not
  // eight. The result is never asked for, so destroying the operator has to remove all four.
  spiral->Run();
  EXPECT_EQ(factory->GetNumberOfObjects(), before + 4) << "one helix and its three laws";
  spiral.reset();
  EXPECT_EQ(factory->GetNumberOfObjects(), before);
  EXPECT_EQ(QelCreateSpiralOperator(nullptr, axis, 2, 0), nullptr);
}

/// The least implementations, only to copy the interfaces.
struct CopiedHelix : QelHelixOperator {
  // No copy constructor is declared here or in the spiral below, so the implicit one calls the
  // interface's own, which is what the copy test examines.
  explicit CopiedHelix(QelGeoFactory* factory) : QelHelixOperator(factory) {}
  int RunOperator() override { return 0; }
  QelCurve* GetResult() const override { return nullptr; }
};
struct CopiedSpiral : QelSpiralOperator {
  explicit CopiedSpiral(QelGeoFactory* factory) : QelSpiralOperator(factory) {}
  int Run() override { return 0; }
  void SetAngleEndRadius(double, double) override {}
  void SetAnglePitch(double, double) override {}
  void SetEndRadiusPitch(double, double) override {}
  QelCurve* GetResult() override { return nullptr; }
};

TEST_F(SpiralTest, ACopiedOperatorStartsWithoutAFactory) {
  const CopiedHelix helix(factory);
  const CopiedHelix helixCopy(helix);
  EXPECT_EQ(helix.GetFactory(), factory);
  EXPECT_EQ(helixCopy.GetFactory(), nullptr);
  const CopiedSpiral spiral(factory);
  const CopiedSpiral spiralCopy(spiral);
  EXPECT_EQ(spiralCopy.GetFactory(), nullptr);
  // The copy draws an identifier of its own instead of sharing that of its source.
  EXPECT_NE(spiralCopy.GetSessionIdentifier(), spiral.GetSessionIdentifier());
}

class HelixTest : public GeometryTest {
 protected:
  /// The profile's plane: u along I, v along K, through the axis.
  const QelPlane* ProfilePlane() {
    return factory->CreatePlane(
        QelMathPlane(axis.GetOrigin(), axis.GetFirstDirection(), axis.GetThirdDirection()));
  }

  QelMathAxis axis = TiltedAxis();
  // This initialiser already uses `factory`, so the base fixture must have set it in its
  // constructor; SetUp would come too late.
  const QelLaw* law = factory->CreateLinearLaw(0, 0, 4 * QelPI, 10);  // z = 5 theta / 2 pi
};

TEST_F(HelixTest, HelicesFollowTheirProfileAndTheLawOfHeight) {
  const QelPlane* plane = ProfilePlane();
  const QelPCurve* straight = factory->CreatePLine({10, 0}, {10, 10}, plane);
  // These are Bezier poles: v = 10 t, and u = 10 (1 - t)^2 + 20 t (1 - t) + 12 t^2 = 10 + 2 t^2,
  // which with t = v / 10 is the formula given.
  const double poles[] = {10, 0, 10, 5, 12, 10};  // u = 10 + v^2 / 50
  const std::vector<double> ends = {0, 1};
  const QelPCurve* parabola =
      factory->CreatePNurbs(QelKnotVector::CreateClamped(2, ends, 1), false, poles, nullptr, plane);
  struct Case {
    const char* name;
    const QelPCurve* profile;
    double (*radius)(double height);
    int direction;
    double tolerance;
  };
  const Case cases[] = {
      {"cylinder", straight, [](double) { return 10.0; }, 1, 1e-4},
      {"parabola", parabola, [](double z) { return 10 + z * z / 50; }, 1, 1e-3},
      {"parabola from its top", parabola, [](double z) { return 10 + z * z / 50; }, -1, 1e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QelHelixOperator> helix(
        QelCreateHelix(factory, axis, c.profile, c.profile->GetLimits(), law, 0, c.direction, 1,
                       1e-4, config, QelSkillBasic));
    const QelCurve* curve = helix->GetResult();
    ASSERT_NE(curve, nullptr);
    const QelCrvLimits limits = curve->GetLimits();
    const Cylindrical start = About(axis, curve->EvalPoint(limits.GetLow()), 0);
    EXPECT_NEAR(start.height, c.direction == 1 ? 0 : 10, 1e-4);
    // From the top the helix starts at height 10, where the law's angle is 4 pi. atan2 cannot tell
    // that from 0, so the turn has to be given here; starting from 0 would make the expected
    // height 0.
    double previous = c.direction == 1 ? 0 : 4 * QelPI;
    for (int k = 0; k <= 60; ++k) {
      const Cylindrical at = About(axis, curve->EvalPoint(QelCrvParam(k / 60.0, limits)), previous);
      previous = at.angle;
      EXPECT_NEAR(at.height, 5 * at.angle / Qel2PI, 1e-4) << "sample " << k;
      // The radius is taken at the measured height, so this compares with the profile
      // independently of the angle.
      EXPECT_NEAR(at.radius, c.radius(at.height), c.tolerance) << "sample " << k;
    }
    EXPECT_NEAR(previous, c.direction == 1 ? 4 * QelPI : 0, 1e-3) << "two turns";
  }
}

TEST_F(HelixTest, ACurvedLawOfHeightIsFollowedUpToTheEndOfItsDomain) {
  const QelPCurve* straight = factory->CreatePLine({10, 0}, {10, 10}, ProfilePlane());
  // z = 2.5 theta / 2 pi + 2.5 (theta / 4 pi)^2, on two turns: from 0 to 7.5.
  const double a = 2.5 / Qel2PI, b = 2.5 / (16 * QelPI * QelPI);
  const double coefficients[] = {0, a, b};
  const QelMathPolynomX quadratic(2, coefficients);
  const QelLaw* curved = factory->CreateFunctionLaw(&quadratic, 0, 4 * QelPI);
  // The profile rises to 10 but the law only to 7.5, so the helix must end where the law's domain
  // does, before the top of the profile.
  std::unique_ptr<QelHelixOperator> helix(QelCreateHelix(factory, axis, straight,
                                                         straight->GetLimits(), curved, 0.5, 1, 1,
                                                         1e-4, config, QelSkillBasic));
  const QelCurve* curve = helix->GetResult();
  ASSERT_NE(curve, nullptr);
  double previous = 0;
  for (int k = 0; k <= 60; ++k) {
    const Cylindrical at =
        About(axis, curve->EvalPoint(QelCrvParam(k / 60.0, curve->GetLimits())), previous);
    previous = at.angle;
    EXPECT_NEAR(at.height, a * at.angle + b * at.angle * at.angle, 1e-4) << "sample " << k;
    EXPECT_NEAR(at.radius, 10, 1e-4);
  }
  EXPECT_NEAR(previous, 4 * QelPI, 1e-3) << "the law ends after two turns";
}

TEST_F(HelixTest, BadProfilesAndLawsAreRefused) {
  const QelPlane* plane = ProfilePlane();
  const QelPCurve* straight = factory->CreatePLine({10, 0}, {10, 10}, plane);
  const QelCylinder* cylinder = factory->CreateCylinder(axis, 3, 0, 10, 0, QelPI);
  const QelPCurve* onCylinder = factory->CreatePLine({1, 0}, {1, 10}, cylinder);
  const QelLaw* tooHigh = factory->CreateConstantLaw(0, 10, 50);
  QelMathAxis off = axis;
  // The second direction is normal to the profile's plane, so this small shift takes the axis out
  // of that plane.
  off.SetOrigin(axis.GetOrigin() + axis.GetSecondDirection() * 1e-4);
  // Deleting the returned operator keeps a call that fails to raise from leaking it.
  auto run = [&](const QelMathAxis& a, const QelPCurve* profile, const QelLaw* l) {
    delete QelCreateHelix(factory, a, profile, profile->GetLimits(), l, 0, 1, 1, 1e-4, config,
                          QelSkillBasic);
  };
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x2000b, [&] { run(axis, onCylinder, law); }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { run(off, straight, law); }));
  // A constant height of 50 never meets a profile that spans 0 to 10.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20018, [&] { run(axis, straight, tooHigh); }));
  // A null profile yields null instead of an error. It cannot go through `run`, which reads the
  // profile's limits.
  EXPECT_EQ(QelCreateHelix(factory, axis, nullptr, {}, law, 0, 1, 1, 1e-4, config, QelSkillBasic),
            nullptr);
}

TEST_F(HelixTest, TheSystemVanishesOnTheHelixAndMeasuresInSpace) {
  const QelPCurve* straight = factory->CreatePLine({10, 0}, {10, 10}, ProfilePlane());
  const QelMathLinearX height(0, 5 / Qel2PI);
  const QelSystemHelix system(axis.GetOrigin(), axis.GetThirdDirection(), axis.GetFirstDirection(),
                              straight, &height, config, *factory->GetTolerance(), nullptr);
  const double w = 4;  // the p-line's parameter is its length from (10, 0)
  // The unknowns are radius, height, angle and profile parameter. On this upright line height and
  // parameter are both 4, and 5 theta / 2 pi = 4 gives theta = 8 pi / 5.
  const double x[4] = {10, w, w * Qel2PI / 5, w};
  // Starting from ones makes a residual that `Eval` failed to write show up as an error.
  double f[3] = {1, 1, 1};
  system.Eval(x, f);
  for (const double residual : f) EXPECT_NEAR(residual, 0, 1e-12);
  EXPECT_NEAR(system.EvalR(w), 10, 1e-12);
  EXPECT_NEAR(system.EvalZ(w), 4, 1e-12);
  double zmin = 0, zmax = 0;
  system.GetZInterval(straight->GetLimits(), zmin, zmax);
  EXPECT_NEAR(zmin, 0, 1e-12);
  EXPECT_NEAR(zmax, 10, 1e-12);

  const QelHelixCleverInterpol interpolation(config, 4, &system, QelMathIntervalND(4), 1e-8, 0,
                                             *factory->GetTolerance());
  // Both points have radius 3 and height 1, half a turn apart, so the chord is 6 and its square
  // 36. Differences of the raw unknowns would give pi^2, about 9.87.
  const double a[4] = {3, 1, 0, 0}, b[4] = {3, 1, QelPI, 0};
  EXPECT_NEAR(interpolation.SquareDistance(a, b), 36, 1e-12) << "4 r^2 across the axis";
}

}  // namespace
}  // namespace galvorn
