// The creators that take no configuration run their operator at behaviour level 0, the oldest,
// whose paths neither fuzzer takes: the factory fuzzer runs the newest level, and its records are
// written at it. Here each such route runs on the generated families of valid input (uneven knots,
// rational, far from the origin, at three model sizes, reversed), under the sanitisers with the
// rest of the program, and what it promises is measured from the geometry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/curve/editing/degree_modification.h"
#include "galvorn/curve/fitting/point_smoothing.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/editing/degree_modification.h"
#include "galvorn/surface/editing/surface_conversion.h"
#include "galvorn/surface/editing/surface_fitting.h"
#include "support/curve_checks.h"
#include "support/families.h"

namespace galvorn {
namespace {

using test::FamilyRow;

/// The rounding of distances between points of a row's model.
double RowRounding(const FamilyRow& row) { return 1e-12 * (row.offset + 30 * row.size); }

/// The axis system of a row's shapes: at its origin, turned as its shapes are.
QelMathAxis RowAxis(const FamilyRow& row) {
  return QelMathAxis(row.Origin(), row.Turn(QelMathVector(1, 0, 0)),
                     row.Turn(QelMathVector(0, 1, 0)), row.Turn(QelMathVector(0, 0, 1)));
}

/// The points of a surface on an (n + 1) x (n + 1) grid of its limits.
std::vector<QelMathPoint> Grid(const QelSurface& surface, int n) {
  const QelSurLimits limits = surface.GetLimits();
  std::vector<QelMathPoint> points;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j)
      points.push_back(surface.EvalPoint(QelSurParam(double(i) / n, double(j) / n, limits)));
  return points;
}

/// Where a point lies about an axis: its height along the third direction from the origin, and
/// its distance from the axis.
struct AxialPosition {
  double height, radius;
};
AxialPosition AboutAxis(const QelMathAxis& axis, const QelMathPoint& point) {
  const QelMathVector local = point - axis.GetOrigin(), up = axis.GetThirdDirection();
  const double height = local.Dot(up);
  return {height, (local - up * height).Norm()};
}

/// Point k of a set of points of space, from 0.
QelMathPoint Point(const QelMathSetOfPointsND& points, int k) {
  const double* xyz = points.GetPoint(k);
  return QelMathPoint(xyz[0], xyz[1], xyz[2]);
}

/// One row of the families, in a factory of its model size.
class ConfigurationFreeRoutesTest : public testing::TestWithParam<FamilyRow> {
 protected:
  const FamilyRow& row = GetParam();
  QelGeoFactoryPtr factory{
      VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(GetParam()))};
};

// Raising the degree is exact at every level: the curve keeps its points at its parameters. The
// lowering keeps the curve as it was given within the deviation of the result: the reading of
// level 0, from the given curve only.
TEST_P(ConfigurationFreeRoutesTest, CurveDegreeRaisedExactlyAndLoweredWithinItsDeviation) {
  const QelNurbsCurve* given = test::FamilyCurve(*factory, row);
  QelNurbsCurve* raised = test::FamilyCurve(*factory, row);
  std::unique_ptr<QelCrvDegreeModification> raise(
      CreateCrvDegreeModification(factory.get(), raised, row.degree + 2));
  EXPECT_EQ(raised->GetKnotVector()->GetDegree(), row.degree + 2);
  EXPECT_LE(
      DeviationFrom(*raised, [&](double t) { return given->EvalPoint(given->CreateParam(t)); }),
      RowRounding(row) * 10);

  QelNurbsCurve* lowered = test::FamilyCurve(*factory, row);
  const double deviation = 5e-3 * row.size;
  std::unique_ptr<QelCrvDegreeModification> lowering(
      CreateCrvDegreeModification(factory.get(), lowered, 1, deviation));
  EXPECT_LE(lowered->GetKnotVector()->GetDegree(), row.degree);
  EXPECT_LE(DenseDeviation(*given, *lowered), deviation + RowRounding(row));
}

// A surface raised in both directions keeps its points at its parameters.
TEST_P(ConfigurationFreeRoutesTest, SurfaceDegreesRaisedExactly) {
  const QelNurbsSurface* given = test::FamilySurface(*factory, row);
  QelNurbsSurface* raised = test::FamilySurface(*factory, row);
  const int degreeU = given->GetKnotVectorU()->GetDegree();
  const int degreeV = given->GetKnotVectorV()->GetDegree();
  std::unique_ptr<QelSurDegreeModification> raise(
      CreateSurDegreeModification(factory.get(), raised, degreeU + 1, degreeV + 2));
  EXPECT_EQ(raised->GetKnotVectorU()->GetDegree(), degreeU + 1);
  EXPECT_EQ(raised->GetKnotVectorV()->GetDegree(), degreeV + 2);
  EXPECT_LE(test::DistanceAtEqualParameters(*raised, *given, given->GetLimits()),
            RowRounding(row) * 10);
}

// A cylinder converted exactly: every point of the NURBS result lies at the radius from the axis,
// between the heights.
TEST_P(ConfigurationFreeRoutesTest, CylinderConvertedExactly) {
  const QelMathAxis axis = RowAxis(row);
  const double radius = 4 * row.size, low = -2 * row.size, high = 7 * row.size;
  const QelCylinder* cylinder = factory->CreateCylinder(axis, radius, low, high, 0.3, 4.1);
  std::unique_ptr<QelConvertSurToNurbsSur> converter(
      CreateConvertSurToNurbsSur(factory.get(), *cylinder));
  const QelNurbsSurface* result = converter->GetNurbsSurface();
  ASSERT_NE(result, nullptr);
  for (const QelMathPoint& point : Grid(*result, 12)) {
    const AxialPosition at = AboutAxis(axis, point);
    EXPECT_NEAR(at.radius, radius, RowRounding(row) * 10);
    EXPECT_GE(at.height, low - RowRounding(row));
    EXPECT_LE(at.height, high + RowRounding(row));
  }
}

// A torus fitted within the deviation: every point of the result lies within it of the torus.
TEST_P(ConfigurationFreeRoutesTest, TorusFittedWithinItsDeviation) {
  const QelMathAxis axis = RowAxis(row);
  const double major = 6 * row.size, minor = 2 * row.size, deviation = 1e-3 * row.size;
  const QelTorus* torus = factory->CreateTorus(axis, major, 0.2, 2.9, minor, -1.1, 2.3);
  std::unique_ptr<QelSurFittingToNurbsSur> fitting(
      CreateSurFittingToNurbsSur(factory.get(), *torus, deviation, 1));
  const QelNurbsSurface* result = fitting->GetNurbsSurface();
  ASSERT_NE(result, nullptr);
  for (const QelMathPoint& point : Grid(*result, 24)) {
    const AxialPosition at = AboutAxis(axis, point);
    EXPECT_LE(std::abs(std::hypot(at.radius - major, at.height) - minor),
              deviation + RowRounding(row));
  }
}

// A helix fitted within the deviation, both ways.
TEST_P(ConfigurationFreeRoutesTest, HelixFittedWithinItsDeviation) {
  const QelMathAxis axis = RowAxis(row);
  const QelHelix* helix =
      factory->CreateHelix(QelMathLine(axis.GetOrigin(), axis.GetThirdDirection()),
                           axis.GetOrigin() + axis.GetFirstDirection() * (5 * row.size), 0.4,
                           0.4 + 3 * std::numbers::pi, 2.5 * row.size, row.reversed ? -1 : 1);
  const double deviation = 1e-3 * row.size;
  std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(
      CreateCrvFittingToNurbsCrv(factory.get(), *helix, deviation, 0));
  const QelNurbsCurve* result = fitting->GetNurbsCurve();
  ASSERT_NE(result, nullptr);
  EXPECT_LE(DenseDeviation(*result, *helix), deviation + RowRounding(row));
  EXPECT_LE(DenseDeviation(*helix, *result), deviation + RowRounding(row));
}

// Points of a family curve smoothed within the tolerance, through the end points.
TEST_P(ConfigurationFreeRoutesTest, PointsSmoothedWithinTheTolerance) {
  const QelNurbsCurve* curve = test::FamilyCurve(*factory, row);
  QelMathSetOfPointsND points(3);
  const int count = 41;
  for (int k = 0; k < count; ++k) {
    // Uneven steps, so that the points are not the curve's own parameters.
    const double share = (k + 0.3 * std::sin(1.7 * k)) / (count - 1);
    points.AddPoint(curve->EvalPoint(QelCrvParam(std::clamp(share, 0.0, 1.0), curve->GetLimits())));
  }
  const double tolerance = 1e-3 * row.size;
  std::unique_ptr<QelLiss> smoothing(CreateLiss(factory.get(), &points, tolerance));
  const QelNurbsCurve* result = smoothing->GetNurbsCurve();
  ASSERT_NE(result, nullptr);
  const DenseCurve dense(*result);
  for (int k = 0; k < count; ++k)
    EXPECT_LE(dense.DistanceTo(Point(points, k)), tolerance + RowRounding(row)) << k;
  const QelCrvLimits limits = result->GetLimits();
  EXPECT_LE(result->EvalPoint(limits.GetLow()).DistanceTo(Point(points, 0)), RowRounding(row));
  EXPECT_LE(result->EvalPoint(limits.GetHigh()).DistanceTo(Point(points, count - 1)),
            RowRounding(row));
}

INSTANTIATE_TEST_SUITE_P(Families, ConfigurationFreeRoutesTest,
                         testing::ValuesIn(test::AllFamilyRows()),
                         [](const testing::TestParamInfo<FamilyRow>& member) {
                           return "row" + std::to_string(member.index);
                         });

}  // namespace
}  // namespace galvorn
