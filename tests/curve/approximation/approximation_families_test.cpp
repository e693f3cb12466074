/*
 * Runs the curve approximations on families of generated curves and compares the deviation they
 * report with one measured by dense sampling. The parameterised tests share a fixture that makes
 * one factory and one curve per test, and they multiply their tolerances by the scale of the
 * family. Two demands recur: the result keeps to the tolerance, or to the reported deviation where
 * that is larger, and the report is not smaller than what is measured. The two tests without
 * parameters check that settings out of range are refused and leave the former ones in force.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "galvorn/curve/approximation/chain_to_nurbs.h"
#include "galvorn/curve/approximation/multi_curve_fitting.h"
#include "galvorn/curve/approximation/segmentation.h"
#include "galvorn/curve/approximation/smooth_curve.h"
#include "galvorn/curve/approximation/splines_of_edges.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/platform/topology/domains.h"
#include "galvorn/platform/topology/top_data.h"
#include "support/curve_checks.h"
#include "support/curve_families.h"
#include "support/geometry_fixture.h"

// Smoothing, segmentation and common-knot fitting of generated curves, measured from their
// results only.

namespace galvorn {
namespace {

// GoogleTest builds a new object of this class for each test and parameter, so no curve or setting
// passes from one test to the next.
class ApproximationFamilies : public testing::TestWithParam<CurveFamily> {
 protected:
  ~ApproximationFamilies() override { QelCloseVyrContainer(factory); }

  // The members are initialised in the order they are declared: the factory needs the family, and
  // the curve needs both. The destructor closes the factory in its body, while the members still
  // exist.
  const CurveFamily& family = GetParam();
  QelGeoFactory* const factory = MakeFamilyFactory(family);
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const double scale = family.scale;
  QelNurbsCurve* const curve = MakeFamilyCurve(factory, family);
};

// One direction alone can miss a result that is too short. If a covers 0 to 5 of a line and b
// covers 0 to 10, every point of a lies on b, yet the far end of b is 5 away from a.
double TwoWayDeviation(const QelCurve& a, const QelCurve& b) {
  return std::max(DenseDeviation(a, b), DenseDeviation(b, a));
}

TEST_P(ApproximationFamilies, SmoothedCurveStaysWithinItsTolerance) {
  // The factor makes the demand relative to the size of the curve: at a scale of 1000 the
  // tolerances are 10, 1 and 0.001.
  for (const double tolerance : {1e-2 * scale, 1e-3 * scale, 1e-6 * scale}) {
    SCOPED_TRACE(testing::Message() << "tolerance " << tolerance);
    std::unique_ptr<QelSmoothCurve> smoothing(
        QelCreateSmoothCurve(factory, curve, curve->GetLimits(), 3, tolerance, config));
    ASSERT_NE(smoothing, nullptr);
    int status = -1;
    try {
      status = smoothing->Run();
    } catch (const QelError& error) {
      ADD_FAILURE() << error.what();
      // ADD_FAILURE records the failure without leaving the test, so the remaining tolerances are
      // still tried.
      continue;
    }
    // With status 1 neither the result nor the report is looked at; any other status has to come
    // with a curve that holds the tolerance.
    if (status == 1) continue;
    const QelCurve* const result = smoothing->GetResult();
    ASSERT_NE(result, nullptr);
    const double measured = TwoWayDeviation(*curve, *result);
    EXPECT_LE(measured, tolerance * 1.001)
        << "status " << status << " reported " << smoothing->GetMaxDeviation();
    // The report may fall short of the measured value by 1 percent and a small length: at scale 1,
    // a measured 5e-3 needs a report of about 4.95e-3. A report that is too large passes.
    EXPECT_GE(smoothing->GetMaxDeviation() + 1e-9 * scale, measured * 0.99) << "status " << status;
  }
}

TEST_P(ApproximationFamilies, ChainToNurbsHoldsEachPieceWithinItsDeviation) {
  // Three pieces of the curve, the middle one read backwards, fitted without weights.
  const QelCrvLimits whole = curve->GetLimits();
  // Neighbours share their cut parameter, 0.31 or 0.62, so the three pieces join exactly and
  // together cover the whole curve.
  const QelCrvLimits limits[3] = {{QelCrvParam(0.0, whole), QelCrvParam(0.31, whole)},
                                  {QelCrvParam(0.31, whole), QelCrvParam(0.62, whole)},
                                  {QelCrvParam(0.62, whole), QelCrvParam(1.0, whole)}};
  QelCurve* const curves[3] = {curve, curve, curve};
  const int orientations[3] = {1, -1, 1};
  const QelChainRef chain =
      QelChainRef::Adopt(QelInternalCreateCompositeCurve(3, curves, limits, orientations, nullptr));
  chain->SetSoftwareConfiguration(config);
  for (const double tolerance : {1e-2 * scale, 1e-4 * scale, 1e-6 * scale}) {
    SCOPED_TRACE(testing::Message() << "tolerance " << tolerance);
    QelConvertCcvToNurbs converter(factory, chain.Get());
    converter.SetOutputDimension(-3);
    converter.SetMaxDeviation(tolerance);
    converter.SetRationalAllowed(0);
    try {
      converter.Run();
    } catch (const QelError& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    // The smart pointer frees the list, and the multiforms in it are taken over one by one below.
    // The list counts from 1, the pieces of the chain from 0, hence the i + 1.
    const std::unique_ptr<QelListPtrQelFrFNurbsMultiForm> list(converter.GetListOfNurbsMultiForm());
    ASSERT_TRUE(list && list->Size() == 3);
    double measured = 0;
    for (int i = 0; i < 3; ++i) {
      const std::unique_ptr<QelFrFNurbsMultiForm> form((*list)[i + 1]);
      const QelNurbsCurve* const piece = form->CreateCurve(factory);
      // The limits hold both directions to the third that this piece stands for. Measured against
      // the whole curve, a piece that had slid onto its neighbour's part would still look close.
      measured = std::max({measured, DenseDeviation(*piece, *curve, {}, limits[i]),
                           DenseDeviation(*curve, *piece, limits[i])});
    }
    const double reported = converter.GetMaxDeviation();
    // A fit may miss the tolerance if it says so: with a tolerance of 1e-6 and a report of 4e-6,
    // up to 4.004e-6 is accepted.
    EXPECT_LE(measured, std::max(tolerance, reported) * 1.001) << "reported " << reported;
    EXPECT_GE(reported + 1e-9 * scale, measured * 0.99);
  }
}

TEST_P(ApproximationFamilies, SegmentationForATolerancePassesWithinIt) {
  // The finest tolerance may need more arcs than the bound of 100: the search then answers the
  // deviation it reached with that many arcs.
  for (double tolerance : {1e-2 * scale, 1e-3 * scale, 1e-6 * scale}) {
    SCOPED_TRACE(testing::Message() << "tolerance " << tolerance);
    QelSegmentation* segmentation =
        QelCreateSegmentation(factory, config, curve, tolerance, QelSkillAdvanced);
    try {
      segmentation->Run();
    } catch (const QelError& error) {
      ADD_FAILURE() << error.what();
      // The segmentation is held by a plain pointer, so this path has to remove it before going
      // on, as the end of the loop does.
      Remove(segmentation);
      continue;
    }
    const QelCurve* const result = segmentation->GetCurves()[0];
    ASSERT_NE(result, nullptr);
    const double measured = TwoWayDeviation(*curve, *result);
    const double reported = segmentation->GetMaxDeviation(0);
    EXPECT_LE(measured, std::max(tolerance, reported) * 1.001)
        << "reported " << reported << " arcs " << segmentation->GetNumberOfArcs();
    if (reported > tolerance) {
      EXPECT_GE(segmentation->GetNumberOfArcs(), 100);
    }
    EXPECT_GE(reported + 1e-9 * scale, measured * 0.99);
    Remove(segmentation);
  }
}

TEST_P(ApproximationFamilies, SegmentationIntoArcsReportsItsDeviation) {
  // The 6 is an int and is taken as the number of arcs; the double that the test above passes in
  // the same place is a tolerance. There is no call of Run here: the curves are read right after
  // the creation.
  QelSegmentation* segmentation = QelCreateSegmentation(factory, config, curve, 6, QelSkillBasic);
  const QelCurve* const result = segmentation->GetCurves()[0];
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->GetKnotVector()->GetNumberOfArcs(), 6);
  EXPECT_GE(segmentation->GetMaxDeviation(0) + 1e-9 * scale,
            0.99 * TwoWayDeviation(*curve, *result));
  Remove(segmentation);
}

TEST_P(ApproximationFamilies, CommonKnotFittingHoldsEachCurve) {
  CurveFamily other = family;
  // The second curve gets another degree and two more arcs, so that the two do not share a knot
  // vector beforehand. Degree 3 with 4 arcs is paired with degree 4 and 6 arcs; degree 7 goes down
  // to 5.
  other.degree = family.degree == 7 ? 5 : family.degree + 1;
  other.arcs = family.arcs + 2;
  other.periodic = false;
  QelNurbsCurve* const second = MakeFamilyCurve(factory, other);
  QelListPtrQelCurve curves;
  curves.Append(curve);
  curves.Append(second);
  // The list takes the addresses of these limits, so they are named variables that outlive the
  // fittings made in the loop.
  QelCrvLimits firstLimits = curve->GetLimits(), secondLimits = second->GetLimits();
  QelListPtrQelCrvLimits limits;
  limits.Append(&firstLimits);
  limits.Append(&secondLimits);
  for (const double tolerance : {1e-2 * scale, 1e-4 * scale, 1e-7 * scale}) {
    SCOPED_TRACE(testing::Message() << "tolerance " << tolerance);
    std::unique_ptr<QelMultiCurveFitting> fitting(QelCreateMultiCurveFitting(
        factory, config, tolerance, curves, limits, {}, {}, {1, -1}, QelSkillAdvanced));
    fitting->SetRationalAllowed(0);
    int status = -1;
    try {
      status = fitting->Run();
    } catch (const QelError& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    if (status != 0) continue;
    double measured = 0;
    for (int element : {1, 2}) {
      const std::unique_ptr<QelFrFNurbsMultiForm> form(fitting->GetResult(element));
      ASSERT_NE(form, nullptr);
      QelNurbsCurve* const result = form->CreateCurve(factory);
      // The second curve is fitted with orientation -1. The distance is taken between the curves
      // as sets of points, so the result needs no turning back before it is compared.
      measured = std::max(measured, TwoWayDeviation(*curves[element], *result));
    }
    const double reported = fitting->GetMaxDeviation();
    EXPECT_LE(measured, std::max(tolerance, reported) * 1.001) << "reported " << reported;
    EXPECT_GE(reported + 1e-9 * scale, measured * 0.99);
  }
}

// A setting that is not finite is refused.
TEST(ApproximationSettings, NonFiniteSettingsAreRefused) {
  const CurveFamily family = CurveFamilies().front();
  QelGeoFactoryPtr factory(MakeFamilyFactory(family));
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelNurbsCurve* const curve = MakeFamilyCurve(factory.get(), family);
  QelListPtrQelCurve curves;
  curves.Append(curve);
  QelCrvLimits limits = curve->GetLimits();
  QelListPtrQelCrvLimits limitList;
  limitList.Append(&limits);
  std::unique_ptr<QelMultiCurveFitting> fitting(QelCreateMultiCurveFitting(
      factory.get(), config, 1e-3, curves, limitList, {}, {}, {1}, QelSkillAdvanced));
  std::unique_ptr<QelSmoothCurve> smoothing(
      QelCreateSmoothCurve(factory.get(), curve, limits, 3, 1e-2, config));
  // Comparisons with a NaN are false, so a test such as bad < 0 alone would let it through;
  // infinity passes such a test as well. Both need a check of their own.
  for (const double bad : {std::nan(""), HUGE_VAL}) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { fitting->SetTolerance(bad, 1); }));
    EXPECT_TRUE(
        RaisesCode<QelFrFOpeInputError>(0x20008, [&] { fitting->SetMinSpanLength(bad, 1); }));
    EXPECT_TRUE(
        RaisesCode<QelFrFOpeInputError>(0x20008, [&] { smoothing->SetSmoothingFactor(bad); }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
      // If the creation did not raise, the smart pointer would free the fitting and RaisesCode
      // would report the missing error.
      std::unique_ptr<QelMultiCurveFitting> refused(QelCreateMultiCurveFitting(
          factory.get(), config, bad, curves, limitList, {}, {}, {1}, QelSkillAdvanced));
    }));
  }
}

// Tolerances below zero, and for the segmentation and the fit of a chain zero too, are refused
// with 0x20008 before anything is made or changed. The segmentation ran at 0 or below to its bound
// of arcs, or on a rational curve stopped at three arcs half a unit off; the fit of a chain took
// them, and the common-knot fitting answered its exact route with a negative one. Each row runs
// on the rational cubic and leaves the factory as it was; a setter keeps its former value, which
// the run that follows shows by its deviation.
TEST(ApproximationSettings, TolerancesOutOfTheirRangeAreRefused) {
  const CurveFamily family = CurveFamilies()[1];
  // The family is picked by its position in the list, so this guards the test against a change of
  // that order.
  ASSERT_TRUE(family.rational);
  QelGeoFactoryPtr factory(MakeFamilyFactory(family));
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelNurbsCurve* curve = MakeFamilyCurve(factory.get(), family);
  QelListPtrQelCurve curves;
  curves.Append(curve);
  QelCrvLimits limits = curve->GetLimits();
  QelListPtrQelCrvLimits limitList;
  limitList.Append(&limits);
  const QelChainRef chain = QelMakeForwardChain({curve}, config);
  QelConvertCcvToNurbs converter(factory.get(), chain.Get());
  // This valid value is set before the table runs. The rows then try to replace it on the same
  // converter, and the run at the end shows which value is in force.
  converter.SetMaxDeviation(1e-2);
  converter.SetRationalAllowed(0);
  std::unique_ptr<QelMultiCurveFitting> fitting(QelCreateMultiCurveFitting(
      factory.get(), config, 1e-2, curves, limitList, {}, {}, {1}, QelSkillAdvanced));
  fitting->SetRationalAllowed(0);
  QelFrFCompositeCurve* chains[] = {chain.Get()};
  std::unique_ptr<QelError> error;
  QelConvertMultiCcvToNurbs multiConverter(factory.get(), config, 1, chains, nullptr, 0, 1e-2,
                                           error);
  ASSERT_EQ(error, nullptr);

  // The calls hold the converters and the fitting by reference, so a setter row acts on the very
  // objects that are run after the loop. The bad value stands beside its call, and the name goes
  // into the trace of a failure.
  const struct {
    const char* name;
    double bad;
    std::function<void(double)> call;
  } rows[] = {
      {"segmentation of a curve, zero", 0,
       [&](double bad) {
         QelSegmentation* made =
             QelCreateSegmentation(factory.get(), config, curve, bad, QelSkillAdvanced);
         Remove(made);
       }},
      {"segmentation of a curve, negative", -1e-3,
       [&](double bad) {
         QelSegmentation* made =
             QelCreateSegmentation(factory.get(), config, curve, bad, QelSkillAdvanced);
         Remove(made);
       }},
      {"segmentation of curves, zero", 0,
       [&](double bad) {
         QelSegmentation* made =
             QelCreateSegmentation(factory.get(), config, curves, bad, QelSkillAdvanced);
         Remove(made);
       }},
      {"segmentation with imposed cuts, negative", -1e-3,
       [&](double bad) {
         int imposed = 0;
         QelSegmentation* made = QelCreateSegmentation(factory.get(), config, curve, bad, imposed,
                                                       nullptr, QelSkillAdvanced);
         Remove(made);
       }},
      {"fit of a chain, zero", 0, [&](double bad) { converter.SetMaxDeviation(bad); }},
      {"fit of a chain, negative", -1e-3, [&](double bad) { converter.SetMaxDeviation(bad); }},
      {"fit of chains together, negative", -1e-3,
       [&](double bad) { multiConverter.SetTolerance(bad, 1); }},
      {"common-knot fitting created, negative", -1e-3,
       [&](double bad) {
         std::unique_ptr<QelMultiCurveFitting> refused(QelCreateMultiCurveFitting(
             factory.get(), config, bad, curves, limitList, {}, {}, {1}, QelSkillAdvanced));
       }},
      {"common-knot fitting set, negative", -1e-3,
       [&](double bad) { fitting->SetTolerance(bad, 1); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Counted anew for each row, so an object left behind by one row is not charged to the next.
    const int objects = factory->GetNumberOfObjects();
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { row.call(row.bad); }));
    EXPECT_EQ(factory->GetNumberOfObjects(), objects);
  }
  // The setters kept 1e-2: each run fits the rational cubic within it.
  converter.SetOutputDimension(-3);
  converter.Run();
  // A deviation above zero shows that the curve was really fitted and not carried over exactly, so
  // the upper bound below says something about the tolerance that was kept.
  EXPECT_GT(converter.GetMaxDeviation(), 0);
  EXPECT_LE(converter.GetMaxDeviation(), 1e-2);
  ASSERT_EQ(fitting->Run(), 0);
  EXPECT_GT(fitting->GetMaxDeviation(), 0);
  EXPECT_LE(fitting->GetMaxDeviation(), 1e-2);
  const std::unique_ptr<QelListPtrQelFrFNurbsMultiForm> pieces(converter.GetListOfNurbsMultiForm());
  // The list does not free its multiforms, and the result of the fitting belongs to the caller
  // too.
  for (QelFrFNurbsMultiForm* piece : *pieces) delete piece;
  delete fitting->GetResult(1);
}

// The spline of an edge on a generated curve: the deviation it tells is at least the one measured
// between the curves, and within the tolerance when it says so.
TEST_P(ApproximationFamilies, SplineOfAnEdgeTellsItsDeviation) {
  QelTopData data(config);
  QelBody* const wire =
      QelCreateWireBody(factory, {curve}, {curve->GetLimits()}, {1}, family.periodic);
  ASSERT_NE(wire, nullptr);
  QelEdge* const edge = wire->GetWire()->GetEdge(1);
  for (const int continuity : {0, 2}) {
    for (const double tolerance : {1e-2 * scale, 1e-4 * scale, 1e-7 * scale}) {
      SCOPED_TRACE(testing::Message() << "continuity " << continuity << " tolerance " << tolerance);
      QelEdge* fitted = nullptr;
      // A call that returned 0 without setting its outputs would be noticed: the edge would still
      // be null, and -1 lies below any distance that can be measured.
      double reported = -1;
      const int code = QelFrFUtilitiesForConversion::FittingEdge(
          factory, &data, edge, 20, 5, tolerance, fitted, reported, continuity);
      if (code != 0) continue;
      ASSERT_NE(fitted, nullptr);
      const QelCurve* const result = fitted->GetCurve();
      const double measured = TwoWayDeviation(*curve, *result);
      EXPECT_GE(reported * 1.01 + 1e-9 * scale, measured);
      // Missing the tolerance is no failure as long as the report admits it; the check above has
      // already held the report to the measured value.
      if (reported <= tolerance) {
        EXPECT_LE(measured, tolerance * 1.01);
      }
    }
  }
}

// The same tests run on three sets of families. The prefix becomes part of the full test name, so
// a family name may occur in more than one set, but within a set the names have to differ.
INSTANTIATE_TEST_SUITE_P(Generated, ApproximationFamilies, testing::ValuesIn(CurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });

INSTANTIATE_TEST_SUITE_P(FarTurned, ApproximationFamilies,
                         testing::ValuesIn(FarTurnedCurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });

INSTANTIATE_TEST_SUITE_P(Jointed, ApproximationFamilies, testing::ValuesIn(JointedCurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });

}  // namespace
}  // namespace galvorn
