/*
 * Fits curves to points sampled from generated curves and judges the fits by distances measured
 * here, not by what the fit claims. The fixture builds a factory and a curve for one family; each
 * parameterised test samples that curve, runs a smoothing or a free knot fit, then evaluates the
 * curve that comes out. Their length tolerances are multiples of the family's scale, so the same
 * bounds serve small and large curves. A separate plain test checks that NaN and infinity are
 * refused, and the instantiations at the end run the parameterised tests over three lists of
 * curves.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/fitting/free_knot_fit.h"
#include "galvorn/curve/fitting/point_smoothing.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/curve_checks.h"
#include "support/curve_families.h"
#include "support/geometry_fixture.h"

// The smoothing of points tried on samples of generated curves, measured from its result only.

namespace galvorn {
namespace {

class FittingFamilies : public testing::TestWithParam<CurveFamily> {
 protected:
  // Closes the container through its factory; the curve made by that factory gets no delete of its
  // own.
  ~FittingFamilies() override { QelCloseVyrContainer(factory); }

  /// Samples bunched towards the start, as a scan would give them.
  QelMathSetOfPointsNDTwoTangents Samples(int count, double noise = 0) const {
    QelMathSetOfPointsNDTwoTangents points(3);
    const QelCrvLimits limits = curve->GetLimits();
    for (int i = 0; i < count; ++i) {
      // A wobble that repeats from run to run. Each component lies in [-1, 1], so its length is at
      // most sqrt(3), about 1.73, and after the division by 1.8 no point moves further than
      // `noise`. The end points move too: at i = 0 the wobble is (0, cos 1, sin 2).
      const QelMathVector wobble(std::sin(7.1 * i), std::cos(5.3 * i + 1), std::sin(3.7 * i + 2));
      // The power keeps 0 and 1 in place and pulls the rest towards 0: of 80 samples the second
      // lies at (1/79)^1.4, about 0.002, where even spacing gives 0.013. The count must be at
      // least 2, since 1 divides 0 by 0.
      const double ratio = std::pow(i / (count - 1.0), 1.4);
      points.AddPoint(curve->EvalPoint(QelCrvParam(ratio, limits)) + wobble * (noise / 1.8));
    }
    return points;
  }

  // Members are initialised in this order and the later ones read the earlier: the factory needs
  // the family, the curve needs both. Moving one up would read a member before it is set.
  const CurveFamily& family = GetParam();
  QelGeoFactory* const factory = MakeFamilyFactory(family);
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const double scale = family.scale;
  QelNurbsCurve* const curve = MakeFamilyCurve(factory, family);
};

TEST_P(FittingFamilies, SmoothingPassesWithinItsToleranceAndReportsTheTruth) {
  for (const int degree : {3, 5, 7}) {
    // The last pair has noise of half its tolerance, so the sampled curve itself still lies within
    // tolerance of every point.
    for (const auto& [tolerance, noise] : {std::pair{1e-2 * scale, 0.0},
                                           {1e-3 * scale, 0.0},
                                           {1e-6 * scale, 0.0},
                                           {1e-2 * scale, 5e-3 * scale}}) {
      SCOPED_TRACE(testing::Message()
                   << "degree " << degree << " tolerance " << tolerance << " noise " << noise);
      QelMathSetOfPointsNDTwoTangents points = Samples(80, noise);
      std::unique_ptr<QelLiss> smoothing(
          QelCreateLiss(factory, config, &points, tolerance, QelSkillAdvanced));
      smoothing->SetDegree(degree);
      // An error is recorded and the loop goes on to the next pair, whereas a null result ends the
      // test for this curve.
      try {
        smoothing->Run();
      } catch (const QelError& error) {
        ADD_FAILURE() << error.what();
        continue;
      }
      const QelNurbsCurve* const result = smoothing->GetNurbsCurve();
      ASSERT_NE(result, nullptr);
      double measured = 0;
      for (int i = 0; i < points.GetNumberOfPoints(); ++i) {
        measured = std::max(measured, DenseDistance(points.GetPoint3D(i), *result));
      }
      const double reported = smoothing->GetMaxDeviation();
      EXPECT_LE(measured, tolerance * 1.001) << "reported " << reported;
      // One-sided on purpose of the bound: a reported deviation above the measured one passes, one
      // below it by more than rounding fails.
      EXPECT_GE(reported + 1e-9 * scale, measured);
      const QelCrvLimits limits = result->GetLimits();
      // The ends are met to rounding whatever the tolerance, and at the sampled points, which
      // noise may have moved off the curve. Index 79 goes with the 80 samples asked for above.
      EXPECT_LE(points.GetPoint3D(0).DistanceTo(result->EvalPoint(limits.GetLow())), 1e-9 * scale);
      EXPECT_LE(points.GetPoint3D(79).DistanceTo(result->EvalPoint(limits.GetHigh())),
                1e-9 * scale);
    }
  }
}

TEST_P(FittingFamilies, SmoothingMeetsImposedEndTangents) {
  for (const int degree : {3, 5}) {
    SCOPED_TRACE(testing::Message() << "degree " << degree);
    QelMathSetOfPointsNDTwoTangents points = Samples(60, 2e-3 * scale);
    const QelCrvLimits limits = curve->GetLimits();
    // Tangents come from the curve without noise, while the end points carry their wobble.
    const QelMathVector first = curve->EvalFirstDeriv(limits.GetLow());
    const QelMathVector last = curve->EvalFirstDeriv(limits.GetHigh());
    const double firstTangent[3] = {first.GetX(), first.GetY(), first.GetZ()};
    const double lastTangent[3] = {last.GetX(), last.GetY(), last.GetZ()};
    points.SetFirstTangent(firstTangent);
    points.SetLastTangent(lastTangent);
    const double tolerance = 1e-2 * scale;
    std::unique_ptr<QelLiss> smoothing(
        QelCreateLiss(factory, config, &points, tolerance, QelSkillAdvanced));
    smoothing->SetDegree(degree);
    smoothing->Run();
    const QelNurbsCurve* const result = smoothing->GetNurbsCurve();
    ASSERT_NE(result, nullptr);
    const QelCrvLimits range = result->GetLimits();
    // The interpolation that stands in for a smoothing that failed reports 0 and frees the
    // tangents, as the header says; the closed rows fall to it, and so do two rows of wide
    // weights, the quintic at scale 1e-3 at both degrees and the sextic at degree 3, whatever
    // their frame.
    if (smoothing->GetMaxDeviation() > 0 || !(family.periodic || family.wideWeights)) {
      // Compares directions, not lengths. The check is skipped just when the reported deviation is
      // 0 and the family is periodic or has wide weights; a 0 from another family must still meet
      // the tangents.
      EXPECT_LE(result->EvalFirstDeriv(range.GetLow()).GetAngleTo(first), 1e-8);
      EXPECT_LE(result->EvalFirstDeriv(range.GetHigh()).GetAngleTo(last), 1e-8);
    }
    // The distance bounds hold in both cases, for the interpolation that stands in as well.
    double measured = 0;
    for (int i = 0; i < points.GetNumberOfPoints(); ++i) {
      measured = std::max(measured, DenseDistance(points.GetPoint3D(i), *result));
    }
    EXPECT_LE(measured, tolerance * 1.001);
    EXPECT_GE(smoothing->GetMaxDeviation() + 1e-9 * scale, measured);
  }
}

TEST_P(FittingFamilies, FreeKnotFitThatConvergesHoldsItsPoints) {
  // 41 samples bunched towards the start, at parameters 0.5 + 2 r for the curve's ratio r.
  const QelCrvLimits limits = curve->GetLimits();
  const double range = limits.GetHigh().GetParam() - limits.GetLow().GetParam();
  std::vector<double> params;
  std::vector<QelMathPoint> points;
  for (int i = 0; i <= 40; ++i) {
    const double ratio = std::pow(i / 40.0, 1.3);
    params.push_back(0.5 + 2 * ratio);
    points.push_back(curve->EvalPoint(QelCrvParam(ratio, limits)));
  }
  // Chain rule: the fit's parameter runs over a length of 2 while the curve's runs over `range`,
  // so derivatives grow by range / 2. A curve over [0, 4] would have its end vectors doubled.
  const QelMathVector start = curve->EvalFirstDeriv(limits.GetLow()) * (range / 2);
  const QelMathVector end = curve->EvalFirstDeriv(limits.GetHigh()) * (range / 2);
  for (const double tolerance : {1e-2 * scale, 1e-3 * scale, 1e-5 * scale}) {
    SCOPED_TRACE(testing::Message() << "tolerance " << tolerance);
    // The values start and end at 0.5 and 2.5, as the parameters do, and leave seven inner knots
    // to move.
    const std::vector<double> values = {0.5, 0.66, 0.9, 1.1, 1.35, 1.6, 1.9, 2.2, 2.5};
    // Made anew for each tolerance, because the fit moves these knots in place.
    QelKnotVector knots = QelKnotVector::CreateClamped(3, values, 1);
    // A placeholder with two poles, which the fit redefines.
    QelNurbsCurve* const result =
        factory->CreateNurbsCurve(QelKnotVector(1), false, std::vector<QelMathPoint>(2));
    const std::unique_ptr<QelFitCurveToPts> fit(CreateQelFitCurveToPts(
        points.data(), start, end, 41, params.data(), &knots, 6, 1, 0, tolerance, result));
    const int status = fit->Fit();
    const double* moved = knots.GetKnots();
    // Knots must rise strictly however the fit ended, so this comes before the status is looked
    // at.
    for (int k = 1; k < knots.GetNumberOfKnots(); ++k) EXPECT_LT(moved[k - 1], moved[k]) << k;
    // Failing to converge is allowed; the bounds below bind a fit that says it converged.
    if (status != QelFitCurveToPts::kConverged) continue;
    double worst = 0;
    for (int i = 0; i <= 40; ++i) {
      // Measured at the parameter given for the point, which is never less than the distance to
      // the nearest point of the curve.
      const QelCrvParam param(params[i], result->GetParamReference());
      worst = std::max(worst, result->EvalPoint(param).DistanceTo(points[i]));
    }
    EXPECT_LE(worst, tolerance);
    const QelCrvParam first(0.5, result->GetParamReference());
    EXPECT_LE((result->EvalFirstDeriv(first) - start).Norm(), 1e-9 * start.Norm());
  }
}

TEST(FittingSettings, NonFiniteSettingsAreRefused) {
  QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelMathSetOfPointsNDTwoTangents points(3);
  for (int i = 0; i < 8; ++i) points.AddPoint(QelMathPoint(i, std::sin(i), 0.1 * i * i));
  std::unique_ptr<QelLiss> smoothing(
      QelCreateLiss(factory.get(), nullptr, &points, 1e-2, QelSkillAdvanced));
  // Each value is tried as one parameter among eight, as the weight and as the tolerance. The
  // setters must refuse it themselves, as no run follows.
  for (const double bad : {std::nan(""), HUGE_VAL}) {
    std::vector<double> params = {0, 1, 2, 3, 4, 5, 6, 7};
    params[3] = bad;
    EXPECT_TRUE(
        RaisesCode<QelFrFOpeInputError>(0x20008, [&] { smoothing->SetParameters(params.data()); }));
    EXPECT_TRUE(
        RaisesCode<QelFrFOpeInputError>(0x20008, [&] { smoothing->SetSmoothingWeight(bad); }));
    // The pointer owns the smoothing should the creation wrongly succeed.
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
      std::unique_ptr<QelLiss> refused(QelCreateLiss(factory.get(), nullptr, &points, bad));
    }));
  }
}

// The prefix keeps the names of the three instantiations apart, and the lambda names each case
// after its family, so a failure shows its curve.
INSTANTIATE_TEST_SUITE_P(Generated, FittingFamilies, testing::ValuesIn(CurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });

INSTANTIATE_TEST_SUITE_P(FarTurned, FittingFamilies, testing::ValuesIn(FarTurnedCurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });

INSTANTIATE_TEST_SUITE_P(Jointed, FittingFamilies, testing::ValuesIn(JointedCurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });

}  // namespace
}  // namespace galvorn
