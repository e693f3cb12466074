/*
 * Converts sample surfaces to NURBS through QelConvertAndFitSurUtil and compares the results with
 * their inputs. Without SetFitting the conversion is expected to be exact; with it, a non-rational
 * surface within a tolerance. Each test builds its input first, then the utility, runs one of the
 * two Convert calls and takes the result with GetResult. Where an ObjectCountCheck is used, it is
 * created after the input, so its number covers what the conversion leaves in the factory.
 */
#include "galvorn/surface/editing/convert_and_fit.h"

#include <cmath>
#include <functional>

#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

using ConvertAndFitTest = GeometryTest;

// The distance of a point to the torus, in closed form.
double TorusDistance(const QelTorus& torus, const QelMathPoint& point) {
  const QelMathAxis& axis = torus.GetAxis();
  const QelMathVector offset = point - axis.GetOrigin();
  const double height = offset.Dot(axis.GetThirdDirection());
  const double radial = (offset - axis.GetThirdDirection() * height).Norm();
  // The hypot is the distance to the circle at the tube's centre; taking off the minor radius
  // leaves the distance to the skin. With radii 10 and 3, a point at radial 14 and height 3 gives
  // hypot(4, 3) - 3 = 2.
  return std::abs(std::hypot(radial - torus.GetMajorRadius(), height) - torus.GetMinorRadius());
}

TEST_F(ConvertAndFitTest, ExactTorusIsRationalAndOnTheTorus) {
  QelTorus* torus = sample_surfaces::Torus(*factory);
  ObjectCountCheck objects(factory, 1);  // the result, handed over
  QelConvertAndFitSurUtil utility(factory, config, torus);
  utility.ConvertRevolution(1);
  QelNurbsSurface* result = utility.GetResult();
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->IsRational());
  EXPECT_EQ(utility.GetMaxDeviation(), 0.0);
  // The grid runs over the result's own limits, and the distance is to the torus as a shape,
  // because a rational arc does not run at the constant speed of an angle: inner points at equal
  // fractions need not coincide.
  const QelSurLimits& limits = result->GetLimits();
  double worst = 0;
  for (int i = 0; i <= 40; ++i) {
    for (int j = 0; j <= 40; ++j) {
      const QelMathPoint point = result->EvalPoint(QelSurParam(i / 40.0, j / 40.0, limits));
      worst = std::max(worst, TorusDistance(*torus, point));
    }
  }
  EXPECT_LT(worst, 1e-9);
  // The corners of the result are those of the torus: the same patch, not a whole turn.
  EXPECT_THAT(result->EvalPoint(limits.GetLow()),
              IsNear(torus->EvalPoint(torus->GetLimits().GetLow()), 1e-9));
  EXPECT_THAT(result->EvalPoint(QelSurParam(1, 1, limits)),
              IsNear(torus->EvalPoint(QelSurParam(1, 1, torus->GetLimits())), 1e-9));
}

struct FittedCase {
  // Becomes the suffix of the test's name, so it must be unique among the rows and hold only
  // letters, digits or underscores.
  const char* name;
  // Takes the factory as an argument because the rows are built before any fixture exists; each
  // test passes its own.
  std::function<QelSurface*(const QelGeoFactory&)> make;
  int kind;  // 1 or 2 a revolution with the angle in u or v, 0 a tabulated cylinder
};

class FittedConversionTest : public GeometryTest, public testing::WithParamInterface<FittedCase> {};

// With fitting on, the result is not rational, spans the input's limits and keeps its parameters.
TEST_P(FittedConversionTest, KeepsTheParametersWithinTheTolerance) {
  const FittedCase& c = GetParam();
  QelSurface* surface = c.make(*factory);
  ObjectCountCheck objects(factory, 1);
  QelConvertAndFitSurUtil utility(factory, config, surface);
  utility.SetFitting(1e-3, 1e-3, true);
  // Starts at the opposite of the expected answer, so the check below fails if the call leaves it
  // untouched.
  bool approximated = false;
  if (c.kind == 0) {
    utility.ConvertTabulatedCylinder(approximated);
    EXPECT_TRUE(approximated);
  } else {
    utility.ConvertRevolution(c.kind);
  }
  QelNurbsSurface* result = utility.GetResult();
  ASSERT_NE(result, nullptr);
  EXPECT_FALSE(result->IsRational());
  // A deviation above zero shows that a fit took place, since the exact path reports 0.
  EXPECT_GT(utility.GetMaxDeviation(), 0.0);
  EXPECT_LE(utility.GetMaxDeviation(), 1e-3);
  const QelSurLimits& limits = surface->GetLimits();
  EXPECT_NEAR(result->GetLimits().GetULow(), limits.GetULow(), 1e-9);
  EXPECT_NEAR(result->GetLimits().GetUHigh(), limits.GetUHigh(), 1e-9);
  EXPECT_NEAR(result->GetLimits().GetVLow(), limits.GetVLow(), 1e-9);
  EXPECT_NEAR(result->GetLimits().GetVHigh(), limits.GetVHigh(), 1e-9);
  double worst = 0;
  for (int i = 0; i <= 40; ++i) {
    for (int j = 0; j <= 40; ++j) {
      // One parameter, built on the input's limits, serves both surfaces. This is stricter than a
      // nearest-point distance: a result of the right shape whose parameters had drifted would
      // fail.
      const QelSurParam param(i / 40.0, j / 40.0, limits);
      worst = std::max(worst, (result->EvalPoint(param) - surface->EvalPoint(param)).Norm());
    }
  }
  EXPECT_LT(worst, 1e-3);
}

// The last value of each row picks the conversion: the revolution carries 2 for its angle in v,
// the tabulated cylinder 0.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FittedConversionTest,
    testing::Values(
        FittedCase{"torus", [](const QelGeoFactory& f) { return sample_surfaces::Torus(f); }, 1},
        FittedCase{"cylinder", [](const QelGeoFactory& f) { return sample_surfaces::Cylinder(f); },
                   1},
        FittedCase{"cone", [](const QelGeoFactory& f) { return sample_surfaces::Cone(f); }, 1},
        FittedCase{"revolution",
                   [](const QelGeoFactory& f) { return sample_surfaces::Revolution(f); }, 2},
        FittedCase{"tabulated",
                   [](const QelGeoFactory& f) { return sample_surfaces::Tabulated(f); }, 0}),
    [](const testing::TestParamInfo<FittedCase>& row) { return std::string(row.param.name); });

TEST_F(ConvertAndFitTest, ExactTabulatedCylinderKeepsItsParameters) {
  QelTabulatedCylinder* cylinder = sample_surfaces::Tabulated(*factory);
  QelConvertAndFitSurUtil utility(factory, config, cylinder);
  bool approximated = true;
  utility.ConvertTabulatedCylinder(approximated);
  EXPECT_FALSE(approximated);
  QelNurbsSurface* result = utility.GetResult();
  ASSERT_NE(result, nullptr);
  const QelSurLimits& limits = cylinder->GetLimits();
  for (int i = 0; i <= 10; ++i) {
    for (int j = 0; j <= 10; ++j) {
      const QelSurParam param(i / 10.0, j / 10.0, limits);
      EXPECT_THAT(result->EvalPoint(param), IsNear(cylinder->EvalPoint(param), 1e-9));
    }
  }
}

TEST_F(ConvertAndFitTest, ResultNotTakenLeavesWithTheUtility) {
  QelTorus* torus = sample_surfaces::Torus(*factory);
  // Declared before the utility and so destroyed after it: the result nobody took must be gone by
  // then.
  ObjectCountCheck objects(factory);
  QelConvertAndFitSurUtil utility(factory, config, torus);
  utility.ConvertRevolution(1);
  utility.ConvertRevolution(1);  // the first result is dropped
}

TEST_F(ConvertAndFitTest, TabulatedConversionOfAnotherKindRaises) {
  QelTorus* torus = sample_surfaces::Torus(*factory);
  ObjectCountCheck objects(factory);
  QelConvertAndFitSurUtil utility(factory, config, torus);
  bool approximated = false;
  // A try block instead of EXPECT_THROW lets the test read the error's id and parameter.
  try {
    utility.ConvertTabulatedCylinder(approximated);
    ADD_FAILURE() << "raised nothing";
  } catch (const QelGeoObInError& error) {
    EXPECT_EQ(error.GetId(), 6u);
    EXPECT_STREQ(error.GetParameter(1), "_SurfRef");
  }
  EXPECT_EQ(utility.GetResult(), nullptr);
}

}  // namespace
}  // namespace galvorn
