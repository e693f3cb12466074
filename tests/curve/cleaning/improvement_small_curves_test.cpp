#include <memory>
#include <vector>

#include "curve/cleaning/improvement/small_curves_step.h"
#include "galvorn/curve/cleaning/improvement/fixed_data.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

constexpr double kSmallLength = 0.01;

class SmallCurvesTest : public GeometryTest {
 protected:
  /// Segments through points along a gently bent line, at these abscissae.
  QelChainRef Wire(const std::vector<double>& xs) {
    std::vector<QelMathPoint> points;
    for (const double x : xs) points.push_back({x, 0.1 * x + 0.002 * x * x, 2 - 0.05 * x});
    return sample_chains::Polyline(factory, config, points);
  }

  struct Outcome {
    QelChainRef result;
    std::vector<int> history;
  };
  /// The newest level, where the fixed data finds the small curves, and the former one, where
  /// each part finds its own.
  QelSoftwareConfiguration* const former =
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_CleanCurve_SmallOverConstrained - 1);
  const std::vector<QelSoftwareConfiguration*> levels = {config, former};

  Outcome Treat(const QelChainRef& input, double g0Threshold = kSmallLength,
                QelSoftwareConfiguration* level = nullptr) {
    if (!level) level = config;
    QelFixedData fixed(factory, input.Get(), level);
    QelCurvesImprovementSmallCurves step(factory, input.Get());
    step.SetSoftwareConfiguration(level);
    step.SetFixedData(&fixed);
    step.SetSmallLength(kSmallLength);
    step.SetStepDeformation(0.02);
    step.SetG0Threshold(g0Threshold);
    step.SetG1Threshold(5);
    step.SetC1ToC2Management(0);
    EXPECT_EQ(step.Run(), 0);
    QelListPtrQelMathPoint points;
    step.GetFirstPointList(points);
    step.GetSecondPointList(points);
    for (QelMathPoint* point : points) delete point;
    return {QelChainRef::Adopt(step.GetResult()), step.GetHistory()};
  }

  static double Gap(const QelFrFCompositeCurve* chain, int c) {
    return chain->GetStartPoint(c + 1).DistanceTo(chain->GetEndPoint(c));
  }
};

TEST_F(SmallCurvesTest, WithoutSmallCurvesTheChainIsCopied) {
  const QelChainRef input = Wire({0, 10, 20});
  const Outcome outcome = Treat(input);
  ASSERT_TRUE(outcome.result);
  ASSERT_EQ(outcome.result->GetNumberOfCurves(), 2);
  EXPECT_EQ(outcome.result->GetCurve(1), input->GetCurve(1));
  EXPECT_EQ(outcome.history, (std::vector<int>{0, 0}));
}

TEST_F(SmallCurvesTest, AShortInnerRunGoesAndItsNeighboursMeet) {
  for (QelSoftwareConfiguration* level : levels) {
    SCOPED_TRACE(level == former ? "former level" : "newest level");
    const QelChainRef input = Wire({0, 10, 10.003, 10.006, 20});
    const ObjectCountCheck count(factory, 2);  // the two neighbours, rebuilt
    // The gap that the run leaves, 0.006, is wider than this G0 threshold: it is closed all the
    // same.
    const Outcome outcome = Treat(input, 0.001, level);
    ASSERT_TRUE(outcome.result);
    ASSERT_EQ(outcome.result->GetNumberOfCurves(), 2);
    EXPECT_LT(Gap(outcome.result.Get(), 0), 1e-9);
    EXPECT_EQ(outcome.history[1], -1);
    EXPECT_EQ(outcome.history[2], -1);
    EXPECT_EQ(outcome.history[0], 1);
    EXPECT_EQ(outcome.history[3], 4);
    EXPECT_LT(outcome.result->GetStartPoint(0).DistanceTo(input->GetStartPoint(0)), 1e-12);
    EXPECT_LT(outcome.result->GetEndPoint(1).DistanceTo(input->GetEndPoint(3)), 1e-12);
  }
}

TEST_F(SmallCurvesTest, ARunAtTheStartStretchesTheNextCurveToTheStart) {
  for (QelSoftwareConfiguration* level : levels) {
    SCOPED_TRACE(level == former ? "former level" : "newest level");
    const QelChainRef input = Wire({0, 0.004, 10, 20});
    const Outcome outcome = Treat(input, kSmallLength, level);
    ASSERT_TRUE(outcome.result);
    ASSERT_EQ(outcome.result->GetNumberOfCurves(), 2);
    EXPECT_EQ(outcome.history[0], -1);
    EXPECT_LT(outcome.result->GetStartPoint(0).DistanceTo(input->GetStartPoint(0)), 1e-9);
    EXPECT_LT(Gap(outcome.result.Get(), 0), 1e-9);
  }
}

TEST_F(SmallCurvesTest, ALongRunIsReplacedByOneFittedCurve) {
  // Three small curves span 0.024, more than the small length and the deformation.
  for (QelSoftwareConfiguration* level : levels) {
    SCOPED_TRACE(level == former ? "former level" : "newest level");
    const QelChainRef input = Wire({0, 10, 10.008, 10.016, 10.024, 20});
    const int before = factory->GetNumberOfObjects();
    const Outcome outcome = Treat(input, kSmallLength, level);
    ASSERT_TRUE(outcome.result);
    ASSERT_EQ(outcome.result->GetNumberOfCurves(), 3);
    // The fits, their joins and the curves the cleaner did not keep are gone: only the result's
    // new curves are left.
    int made = 0;
    for (int c = 0; c < 3; ++c) {
      bool isInput = false;
      for (int i = 0; i < input->GetNumberOfCurves(); ++i) {
        isInput = isInput || input->GetCurve(i) == outcome.result->GetCurve(c);
      }
      made += isInput ? 0 : 1;
    }
    EXPECT_EQ(factory->GetNumberOfObjects(), before + made);
    EXPECT_EQ(outcome.history[1], 2);
    // A replaced curve was reported as merged into the previous one at former levels.
    const int removed = level == former ? -2 : -1;
    EXPECT_EQ(outcome.history[2], removed);
    EXPECT_EQ(outcome.history[3], removed);
    for (int c = 0; c < 2; ++c) EXPECT_LT(Gap(outcome.result.Get(), c), 1e-9) << c;
    EXPECT_NEAR(outcome.result->GetCurveLength(1), 0.024 * std::sqrt(1 + 0.14 * 0.14 + 0.0025),
                1e-3);
  }
}

}  // namespace
}  // namespace galvorn
