#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/conversion/converter.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/curve/conversion/point_interpolation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/curve_checks.h"
#include "support/curve_families.h"

// Conversions tried on generated curves and measured from their geometry only.

namespace galvorn {
namespace {

class ConversionFamilies : public testing::TestWithParam<CurveFamily> {
 protected:
  ~ConversionFamilies() override { QelCloseVyrContainer(factory); }

  const CurveFamily& family = GetParam();
  QelGeoFactory* const factory = MakeFamilyFactory(family);
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const double scale = family.scale;
  QelNurbsCurve* const curve = MakeFamilyCurve(factory, family);
};

/// The rows of distinct places and scales, which are all that the conics take from a row.
class ConicFamilies : public ConversionFamilies {};

/// The largest distance between the curves at equal parameters, densely.
double DistanceAtEqualParameters(const QelCurve& input, const QelCurve& result) {
  return DeviationFrom(input, [&](double t) { return result.EvalPoint(result.CreateParam(t)); });
}

TEST_P(ConversionFamilies, ForcedFittingHoldsItsDeviationAndReportsIt) {
  for (const double tolerance : {5e-3 * scale, 2e-4 * scale}) {
    for (const int rational : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "tolerance " << tolerance << " rational " << rational);
      std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(QelCreateCrvFittingToNurbsCrv(
          factory, config, curve, curve->GetLimits(), tolerance, rational, QelSkillAdvanced));
      fitting->ForceFitting();
      try {
        fitting->Run();
      } catch (const QelError& error) {
        ADD_FAILURE() << error.what();
        continue;
      }
      const QelNurbsCurve* const result = fitting->GetNurbsCurve();
      ASSERT_NE(result, nullptr);
      const double measured =
          std::max(DenseDeviation(*curve, *result), DenseDeviation(*result, *curve));
      const double reported = fitting->GetMaxDeviation();
      EXPECT_LE(measured, std::max(reported, tolerance) * 1.01) << "reported " << reported;
      EXPECT_LE(DistanceAtEqualParameters(*curve, *result), std::max(reported, tolerance) * 1.01);
      EXPECT_TRUE(std::isfinite(reported));
    }
  }
}

// Bounded fits and the other kinds of fit: where they miss the deviation, the report tells the
// truth, measured on the curves.
TEST_P(ConversionFamilies, BoundedFitsReportTheirTrueDeviation) {
  const double tolerance = 1e-4 * scale;
  const struct {
    int kind, maxDegree, maxArcs;
  } rows[] = {{QelFitOfCurve, 3, 2},        {QelFitOfCurve, 5, 1},
              {QelFitOfCoordinates, 4, 3},  {QelFitOfPiecewisePolynomial, 0, 0},
              {QelFitByLeastSquares, 0, 0}, {QelFitBySmoothing, 0, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << "kind " << row.kind << " degree " << row.maxDegree << " arcs " << row.maxArcs);
    std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(QelCreateCrvFittingToNurbsCrv(
        factory, config, curve, curve->GetLimits(), tolerance, 0, QelSkillAdvanced));
    fitting->ForceFitting();
    fitting->SetKindOfFit(row.kind);
    if (row.maxDegree > 0) fitting->SetMaxDegree(row.maxDegree);
    if (row.maxArcs > 0) fitting->SetMaxArcs(row.maxArcs);
    try {
      fitting->Run();
    } catch (const QelError& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    const QelNurbsCurve* const result = fitting->GetNurbsCurve();
    ASSERT_NE(result, nullptr);
    const double measured =
        std::max(DenseDeviation(*curve, *result), DenseDeviation(*result, *curve));
    const double reported = fitting->GetMaxDeviation();
    // The kinds that fit samples hold their tolerance at the samples only, and tell what lies
    // between them too.
    EXPECT_GE(reported * 1.01 + 1e-9 * scale, measured);
    if (reported <= tolerance) {
      EXPECT_LE(measured, tolerance * 1.01);
    }
  }
}

TEST_P(ConversionFamilies, InterpolationPassesThroughThePoints) {
  QelMathSetOfPointsND points(3);
  const QelCrvLimits limits = curve->GetLimits();
  for (int i = 0; i < 23; ++i) {
    const double ratio = std::pow(i / 22.0, 1.3);
    points.AddPoint(curve->EvalPoint(QelCrvParam(ratio, limits)));
  }
  std::unique_ptr<QelInterpolPtToNurbsCrv> interpolation(
      QelCreateInterpolPtToNurbsCrv(factory, config, &points, 0, 1, 2, QelSkillAdvanced));
  interpolation->Run();
  const QelNurbsCurve* const result = interpolation->GetNurbsCurve();
  ASSERT_NE(result, nullptr);
  double miss = 0;
  for (int i = 0; i < points.GetNumberOfPoints(); ++i) {
    miss = std::max(miss, DenseDistance(points.GetPoint3D(i), *result));
  }
  EXPECT_LE(miss, 1e-9 * scale * (1 + family.origin));
}

TEST_P(ConversionFamilies, InterpolationMeetsItsEndTangents) {
  QelMathSetOfPointsNDTwoTangents points(3);
  const QelCrvLimits limits = curve->GetLimits();
  for (int i = 0; i < 17; ++i)
    points.AddPoint(curve->EvalPoint(QelCrvParam(std::pow(i / 16.0, 1.3), limits)));
  const QelMathVector first = curve->EvalFirstDeriv(limits.GetLow());
  const QelMathVector last = curve->EvalFirstDeriv(limits.GetHigh());
  const double firstTangent[3] = {first.GetX(), first.GetY(), first.GetZ()};
  const double lastTangent[3] = {last.GetX(), last.GetY(), last.GetZ()};
  points.SetFirstTangent(firstTangent);
  points.SetLastTangent(lastTangent);
  std::unique_ptr<QelInterpolPtToNurbsCrv> interpolation(
      QelCreateInterpolPtToNurbsCrv(factory, config, &points, 0, 1, 2, QelSkillAdvanced));
  interpolation->Run();
  const QelNurbsCurve* const result = interpolation->GetNurbsCurve();
  ASSERT_NE(result, nullptr);
  const QelCrvLimits range = result->GetLimits();
  EXPECT_LE(result->EvalFirstDeriv(range.GetLow()).GetAngleTo(first), 1e-9);
  EXPECT_LE(result->EvalFirstDeriv(range.GetHigh()).GetAngleTo(last), 1e-9);
  double miss = 0;
  for (int i = 0; i < points.GetNumberOfPoints(); ++i) {
    miss = std::max(miss, DenseDistance(points.GetPoint3D(i), *result));
  }
  EXPECT_LE(miss, 1e-9 * scale * (1 + family.origin));
}

TEST_P(ConversionFamilies, InterpolationOnImposedKnotsPassesAtThem) {
  QelMathSetOfPointsND points(3);
  const QelCrvLimits limits = curve->GetLimits();
  std::vector<double> knots;
  for (int i = 0; i < 13; ++i) {
    const double ratio = std::pow(i / 12.0, 1.2);
    points.AddPoint(curve->EvalPoint(QelCrvParam(ratio, limits)));
    knots.push_back(2.0 + 5.0 * ratio + 0.1 * std::sin(1.0 * i));  // uneven, rising
  }
  for (const int degree : {3, 5}) {
    SCOPED_TRACE(testing::Message() << "degree " << degree);
    const QelKnotVector vector = QelKnotVector::CreateClamped(degree, knots, 1);
    std::unique_ptr<QelInterpolPtToNurbsCrv> interpolation(
        QelCreateInterpolPtToNurbsCrv(factory, config, &points, 0, 1, 2, QelSkillAdvanced));
    interpolation->SetKnotVector(vector);
    interpolation->Run();
    const QelNurbsCurve* const result = interpolation->GetNurbsCurve();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetKnotVector()->GetDegree(), degree);
    double miss = 0;
    for (int i = 0; i < points.GetNumberOfPoints(); ++i) {
      miss = std::max(
          miss, result->EvalPoint(result->CreateParam(knots[i])).DistanceTo(points.GetPoint3D(i)));
    }
    EXPECT_LE(miss, 1e-9 * scale * (1 + family.origin));
  }
}

// Circles and ellipses about the row's origin, of its scale, over sweeps up to a full turn, and
// in their quintic form: the exact conversion lies on them, at equal parameters when it says so.
TEST_P(ConicFamilies, ExactConversionOfConicsLiesOnThem) {
  const QelMathPoint origin = FamilyOrigin(family);
  const QelMathPlane plane(origin + QelMathVector(1, -2, 0.5) * scale, QelMathVector(0.6, 0.8, 0),
                           QelMathVector(-0.48, 0.36, 0.8));
  const double sweeps[][2] = {{0.3, 1.1}, {-0.4, 2.9}, {0.0, 6.283185307179586}, {1.0, 5.5}};
  for (const auto& sweep : sweeps) {
    for (const bool quintic : {false, true}) {
      const QelCurve* conics[] = {
          factory->CreateCircle(7 * scale, plane, sweep[0], sweep[1]),
          factory->CreateEllipse(9 * scale, 4 * scale, plane, sweep[0], sweep[1])};
      for (const QelCurve* conic : conics) {
        SCOPED_TRACE(testing::Message() << conic->ClassName() << " " << sweep[0] << " " << sweep[1]
                                        << " quintic " << quintic);
        QelConvertCrvToNurbsCrv* converter = QelCreateConvertCrvToNurbsCrv(factory, config, *conic);
        if (quintic) converter->SetQuinticCirclesAndEllipses();
        const int same = converter->RunWithSameParametrization();
        const QelNurbsCurve* const result = converter->GetNurbsCurve();
        ASSERT_NE(result, nullptr);
        const double rounding = 1e-9 * scale * (1 + 1e-3 * family.origin);
        EXPECT_LE(DenseDeviation(*result, *conic), rounding);
        EXPECT_LE(DenseDeviation(*conic, *result), rounding);
        if (same == 1) {
          EXPECT_LE(DistanceAtEqualParameters(*conic, *result), rounding);
        }
        Remove(converter);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, ConversionFamilies, testing::ValuesIn(CurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });
INSTANTIATE_TEST_SUITE_P(Generated, ConicFamilies,
                         testing::ValuesIn(CurveFamiliesWhere([](const CurveFamily& row) {
                           return row.degree == 3 || row.origin != 0 || row.scale != 1 ||
                                  row.name == "quadratic";
                         })),
                         [](const auto& row) { return FamilyTestName(row.param); });

}  // namespace
}  // namespace galvorn
