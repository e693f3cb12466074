/*
 * Converts torus, cone, revolution, tabulated and plane surfaces to NURBS form and checks, through
 * the converter's parameter map, that the result is the same patch. Other tests cover a NURBS
 * input that comes back as itself, a surface without exact form, a non-rational request and the
 * removal of an extrapolated arc. CreateConvertSurToNurbsSur yields a converter with its result
 * ready, while QelCreateConvertSurToNurbsSur leaves room for settings and needs Convert or Run
 * afterwards. Object counts tell whether a new surface was made and stays with the caller.
 */
#include "galvorn/surface/editing/surface_conversion.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

using SurfaceConversionTest = GeometryTest;

// A case holds a function instead of a surface, because the factory comes with the fixture and
// does not exist yet when the parameters are registered.
struct ExactCase {
  const char* name;
  std::function<QelSurface*(const QelGeoFactory&)> make;
};

class ExactConversionTest : public GeometryTest, public testing::WithParamInterface<ExactCase> {};

// Every point of the result lies on the input, and the parameter map finds the same point.
TEST_P(ExactConversionTest, ResultLiesOnTheInputAndMapsItsParameters) {
  QelSurface* surface = GetParam().make(*factory);
  // The result is taken from the converter, so it outlives it and is the one object left over.
  ObjectCountCheck objects(factory, 1);
  QelConvertSurToNurbsSur* converter = CreateConvertSurToNurbsSur(factory, *surface);
  QelNurbsSurface* result = converter->GetNurbsSurface();
  ASSERT_NE(result, nullptr);
  const QelSurLimits& limits = surface->GetLimits();
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j) {
      // The fractions run from 0.1 to 0.9 in u and from 0.05 to 0.95 in v, so the samples stay
      // inside the patch; its corners are checked apart.
      const QelSurParam param(0.1 + 0.2 * i, 0.05 + 0.3 * j, limits);
      const QelSurParam mapped = converter->GetParamOnNurbs(param);
      EXPECT_THAT(result->EvalPoint(mapped), IsNear(surface->EvalPoint(param), 1e-9))
          << i << ", " << j;
    }
  }
  // The corners of the result are corners of the input: the same patch.
  const QelSurLimits& own = result->GetLimits();
  // Each corner is matched with the nearest corner of the input, so the check also holds if the
  // result's u and v are exchanged or reversed. The samples above would not reveal a result that
  // reaches beyond the input.
  for (double a : {0.0, 1.0}) {
    for (double b : {0.0, 1.0}) {
      const QelMathPoint corner = result->EvalPoint(QelSurParam(a, b, own));
      double nearest = 1e300;
      for (double c : {0.0, 1.0}) {
        for (double d : {0.0, 1.0}) {
          nearest =
              std::min(nearest, (surface->EvalPoint(QelSurParam(c, d, limits)) - corner).Norm());
        }
      }
      EXPECT_LT(nearest, 1e-9);
    }
  }
  Remove(converter);
}

/// The largest distance, over 9 x 9 samples of the input's limits, from the input's points to the
/// result at the parameters that the converter maps them to.
double MapMiss(QelConvertSurToNurbsSur& converter, const QelSurface& surface) {
  // The converter must have a result by now, as it is dereferenced below; the callers assert that
  // first.
  const QelNurbsSurface* result = converter.GetNurbsSurface();
  const QelSurLimits& limits = surface.GetLimits();
  double miss = 0;
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 8; ++j) {
      const QelSurParam param(i / 8.0, j / 8.0, limits);
      const QelSurParam mapped = converter.GetParamOnNurbs(param);
      miss = std::max(miss, (result->EvalPoint(mapped) - surface.EvalPoint(param)).Norm());
    }
  }
  return miss;
}

// Restricted to its limits, the result still holds the input where the parameter map puts it.
TEST_P(ExactConversionTest, RestrictedToItsLimitsTheMapStillHolds) {
  QelSurface* surface = GetParam().make(*factory);
  QelConvertSurToNurbsSur* converter = QelCreateConvertSurToNurbsSur(factory, config, surface);
  // The restriction has to be asked for before Run, which makes the result.
  converter->SetRestrictToLimits(true);
  converter->Run();
  ASSERT_NE(converter->GetNurbsSurface(), nullptr);
  EXPECT_LT(MapMiss(*converter, *surface), 1e-9);
  Remove(converter);
}

// A cone whose limits are not its result's own range, angles 0.2 to 5.5 and slant lengths 0 to
// 20: below its level the cut intersected the result's range with those limits, which are the
// input's parameters, kept another part of the cone and left its points far from their map.
TEST_F(SurfaceConversionTest, RestrictedConeKeepsItsResultWhole) {
  const QelMathAxis axis(QelMathPoint(3, -2, 1), QelMathVector(0.6, 0.8, 0),
                         QelMathVector(-0.8, 0.6, 0), QelMathVector(0, 0, 1));
  const QelSurface* cone = factory->CreateCone(axis, 7, 1.1, 0.2, 5.5, 0, 20);
  // The subtraction yields an int, and a braced list in a range-for needs elements of one type,
  // hence the conversion to short.
  for (const short level :
       {GetKqfVyrLevel(),
        short(QelVyrVersionLevel_SurfaceConversion_RestrictsOnlyItsOwnParameters - 1)}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    QelConvertSurToNurbsSur* converter =
        QelCreateConvertSurToNurbsSur(factory, GetVyrSoftwareConfiguration(level), cone);
    converter->SetRestrictToLimits(true);
    converter->Run();
    ASSERT_NE(converter->GetNurbsSurface(), nullptr);
    // One level below the threshold the former cut must still apply. A miss above 1 is asked for
    // there, far more than rounding could cause, so the two behaviours cannot be confused.
    if (level == GetKqfVyrLevel()) {
      EXPECT_LT(MapMiss(*converter, *cone), 1e-9);
    } else {
      EXPECT_GT(MapMiss(*converter, *cone), 1);
    }
    Remove(converter);
  }
}

// The last argument builds the test names from the case names, which must therefore be unique and
// free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ExactConversionTest,
    testing::Values(
        ExactCase{"torus", [](const QelGeoFactory& f) { return sample_surfaces::Torus(f); }},
        ExactCase{"cone", [](const QelGeoFactory& f) { return sample_surfaces::Cone(f); }},
        ExactCase{"revolution",
                  [](const QelGeoFactory& f) { return sample_surfaces::Revolution(f); }},
        ExactCase{"tabulated",
                  [](const QelGeoFactory& f) { return sample_surfaces::Tabulated(f); }},
        ExactCase{"plane", [](const QelGeoFactory& f) { return sample_surfaces::Plane(f); }}),
    [](const testing::TestParamInfo<ExactCase>& row) { return std::string(row.param.name); });

// The torus in the frame through (200, -50, 80) about (1, 2, 2) / 3: every point of the result is
// 30 from the axis circle of radius 100.
TEST_F(SurfaceConversionTest, TorusResultLiesOnTheTorus) {
  // z has length sqrt(1 + 4 + 4) / 3 = 1, and x is at right angles to it, since 2 * 1 - 1 * 2 = 0.
  // With z cross x as the second axis the frame is orthonormal, which the split into height and
  // radial distance relies on.
  const QelMathVector z(1.0 / 3, 2.0 / 3, 2.0 / 3);
  const QelMathVector x = QelMathVector(2, -1, 0) / std::sqrt(5.0);
  const QelMathAxis frame(QelMathPoint(200, -50, 80), x, z.Cross(x), z);
  QelTorus* torus = factory->CreateTorus(frame, 100, 0.5, 2, 30, 0.3, 1.9);
  ObjectCountCheck objects(factory, 1);
  QelConvertSurToNurbsSur* converter = CreateConvertSurToNurbsSur(factory, *torus);
  QelNurbsSurface* result = converter->GetNurbsSurface();
  ASSERT_NE(result, nullptr);
  const QelSurLimits& limits = result->GetLimits();
  double worst = 0;
  for (int i = 0; i <= 40; ++i) {
    for (int j = 0; j <= 40; ++j) {
      const QelMathVector p =
          result->EvalPoint(QelSurParam(i / 40.0, j / 40.0, limits)) - frame.GetOrigin();
      const double height = p.Dot(z);
      const double radial = (p - z * height).Norm();
      // Compares with the torus's own geometry, not with the input surface, so an error common to
      // input and result would still show. A point at radial 130 and height 0 gives hypot(30, 0) =
      // 30, and so does one at radial 100 and height 30.
      worst = std::max(worst, std::abs(std::hypot(radial - 100, height) - 30));
    }
  }
  EXPECT_LT(worst, 1e-9);
  Remove(converter);
}

TEST_F(SurfaceConversionTest, PlaneKeepsItsParameters) {
  QelPlane* plane = sample_surfaces::Plane(*factory);
  QelConvertSurToNurbsSur* converter = CreateConvertSurToNurbsSur(factory, *plane);
  EXPECT_TRUE(converter->IsSameParameterization());
  QelNurbsSurface* result = converter->GetNurbsSurface();
  for (int i = 0; i <= 10; ++i) {
    // The fraction in u rises from 0 to 1 while that in v falls from 1 to 3 / 13, so exchanged
    // directions would show. The parameter goes to both surfaces unmapped.
    const QelSurParam param(i / 10.0, 1 - i / 13.0, plane->GetLimits());
    EXPECT_THAT(result->EvalPoint(param), IsNear(plane->EvalPoint(param), 1e-12));
  }
  Remove(converter);
}

TEST_F(SurfaceConversionTest, NurbsPassesThroughAndStaysTheCallers) {
  QelNurbsSurface* nurbs = sample_surfaces::Nurbs(*factory, true);
  const QelSurLimits limits = nurbs->GetLimits();
  // No allowance: passing a NURBS surface through must not make a copy.
  ObjectCountCheck objects(factory);
  QelConvertSurToNurbsSur* converter = QelCreateConvertSurToNurbsSur(factory, config, nurbs);
  EXPECT_EQ(converter->Convert(1), QelConvertSurSameParameters);
  EXPECT_EQ(converter->GetNurbsSurface(), nurbs);
  Remove(converter);
  converter = QelCreateConvertSurToNurbsSur(factory, config, nurbs);
  converter->Run();
  Remove(converter);  // the result was not taken, yet it is the caller's surface
  // Reading the limits needs the surface alive, so this also shows that removing the converter did
  // not take it along.
  EXPECT_EQ(nurbs->GetLimits().GetUHigh(), limits.GetUHigh());
}

TEST_F(SurfaceConversionTest, SurfaceWithoutExactFormIsRefused) {
  QelOffsetSurface* offset = sample_surfaces::Offset(*factory);
  ObjectCountCheck objects(factory);
  QelConvertSurToNurbsSur* converter = QelCreateConvertSurToNurbsSur(factory, config, offset);
  // Convert reports the refusal as a status, while Run raises for the same input. Without a result
  // the question about the parametrisation has no answer and raises as well.
  EXPECT_EQ(converter->Convert(1), QelConvertSurNotConvertible);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20016, [&] { converter->Run(); }));
  EXPECT_TRUE(
      RaisesCode<QelFrFOpeInputError>(0x20016, [&] { converter->IsSameParameterization(); }));
  Remove(converter);
}

TEST_F(SurfaceConversionTest, NonRationalRequestRefusesUnequalWeights) {
  QelTorus* torus = sample_surfaces::Torus(*factory);
  ObjectCountCheck objects(factory);
  QelConvertSurToNurbsSur* converter = QelCreateConvertSurToNurbsSur(factory, config, torus);
  converter->SetNonRational();
  // Circular arcs need unequal weights in exact NURBS form, so a torus has no exact non-rational
  // one.
  EXPECT_EQ(converter->Convert(1), QelConvertSurNotConvertible);
  EXPECT_EQ(converter->Convert(1), QelConvertSurNotConvertible);  // stored
  Remove(converter);
}

// A surface whose first u arc is an extrapolation, on [-0.2, 0].
QelNurbsSurface* ExtrapolatedSurface(const QelGeoFactory& factory) {
  // Along u the multiplicities sum to 10, so degree 3 needs 10 - 3 - 1 = 6 poles; along v they sum
  // to 6, so degree 2 needs 3. The grid below has to match both.
  const double knotsU[] = {-0.2, 0, 0.3, 1};
  const int multU[] = {4, 1, 1, 4};
  QelKnotVector u(3, 0, 4, knotsU, multU);
  // Marks one arc at the low end and none at the high end, with degree 3, so the surface proper
  // starts at the knot 0.
  u.SetExtrapolationMarks(1, 0, 3);
  const double knotsV[] = {2, 5};
  const int multV[] = {3, 3};
  const QelKnotVector v(2, 0, 2, knotsV, multV);
  QelMathGridOfPoints poles(6, 3);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 3; ++j) {
      poles.SetPoint(QelMathPoint(40 + 10 * i, -7 + 6 * j + i, std::sin(i + 2.0 * j)), i, j);
    }
  }
  return factory.CreateNurbsSurface(u, v, false, poles);
}

TEST_F(SurfaceConversionTest, ExtrapolationTheLimitsDoNotNeedIsTakenOff) {
  QelNurbsSurface* surface = ExtrapolatedSurface(*factory);
  ASSERT_NEAR(surface->GetLimitsWithoutExtrapolation().GetULow(), 0.0, 1e-12);
  ObjectCountCheck objects(factory, 1);
  QelConvertSurToNurbsSur* converter = QelCreateConvertSurToNurbsSur(factory, config, surface);
  // The limits are given as low u, low v, high u, high v. The low u of 0.1 lies above 0, so the
  // arc from -0.2 to 0 is not needed.
  converter->SetLimits(QelSurLimits(0.1, 2.5, 0.9, 4.5));
  EXPECT_EQ(converter->Run(), QelConvertSurSameParameters);
  QelNurbsSurface* result = converter->GetNurbsSurface();
  ASSERT_NE(result, surface);
  EXPECT_NEAR(result->GetKnotVectorU()->GetFirstKnot(), 0.0, 1e-12);
  int low = -1, high = -1, degree = -1;
  result->GetKnotVectorU()->GetExtrapolationMarks(low, high, degree);
  EXPECT_EQ(low, 0);
  for (int i = 0; i <= 10; ++i) {
    // The samples cover u from 0 to 1 and v from 2 to 5, more than the limits asked for: only the
    // extrapolated arc goes, and the rest stays whole with its parameters.
    const QelSurParam param(0.1 * i, 2 + 0.3 * i);
    EXPECT_THAT(result->EvalPoint(param), IsNear(surface->EvalPoint(param), 1e-12));
  }
  Remove(converter);
}

TEST_F(SurfaceConversionTest, ExtrapolationStaysWhenTheLimitsNeedIt) {
  QelNurbsSurface* surface = ExtrapolatedSurface(*factory);
  ObjectCountCheck objects(factory);
  QelConvertSurToNurbsSur* converter = QelCreateConvertSurToNurbsSur(factory, config, surface);
  // The low u of -0.1 falls inside the extrapolated arc, so the arc has to stay, and the input
  // itself comes back without a new object.
  converter->SetLimits(QelSurLimits(-0.1, 2.5, 0.9, 4.5));
  converter->Run();
  EXPECT_EQ(converter->GetNurbsSurface(), surface);
  Remove(converter);
}

}  // namespace
}  // namespace galvorn
