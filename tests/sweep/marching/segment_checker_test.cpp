#include "sweep/marching/segment_checker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/marching/shape_evaluator.h"
#include "support/geometry_fixture.h"
#include "sweep/marching/closed_form_shapes.h"

namespace galvorn {
namespace {

using SegmentCheckerTest = GeometryTest;

TEST_F(SegmentCheckerTest, EvaluationNormalisesOnlyWhatItComputed) {
  ClosedFormShape shape({{0.0, 1.0}}, 100.0, {4}, HelixPole);
  QelFrFGeneratingShape* shapes[] = {&shape};
  QelFrFShapeEvaluator evaluator(factory, config, 1, shapes);
  evaluator.SetLevel(GetKqfVyrLevel());
  evaluator.SetCurrentDomain(0, 1e-3, 1e-2);
  QelMarchingSegmentChecker checker(factory, *factory->GetTolerance(), 12, &evaluator, 1e-6, 1.0);
  checker.SetSoftwareConfiguration(config);
  std::vector<double> f(12), df(12, 7.0), d2f(12, 7.0);
  checker.Evaluate(30.0, f.data(), df.data(), d2f.data(), 0, 1);
  EXPECT_EQ(df, std::vector<double>(12, 7.0));
  EXPECT_EQ(d2f, std::vector<double>(12, 7.0));
  checker.Evaluate(30.0, f.data(), df.data(), d2f.data(), 0, 2);
  double speed = 0.0;
  for (int j = 0; j < 4; ++j) speed += QelMathVector(df.data() + 3 * j).SquareNorm() / 4.0;
  EXPECT_NEAR(speed, 1.0, 1e-12);
  EXPECT_EQ(d2f, std::vector<double>(12, 7.0));
}

TEST_F(SegmentCheckerTest, APoleThatDoesNotMoveIsSkippedOnlyWhileTheCheckPointStaysOnIt) {
  ClosedFormShape shape({{0.0, 1.0}}, 1.0, {1}, HelixPole);
  QelFrFGeneratingShape* shapes[] = {&shape};
  QelFrFShapeEvaluator evaluator(factory, config, 1, shapes);
  QelMarchingSegmentChecker checker(factory, *factory->GetTolerance(), 3, &evaluator, 1e-6, 1.0);
  checker.SetSoftwareConfiguration(config);
  // A segment whose two ends coincide, as the whole turn of a closed path does.
  const double p[3] = {1, 2, 3}, d0[3] = {0, 4, 0}, d1[3] = {0, 4, 0}, s[3] = {-4, 0, 0};
  const double still[3] = {1, 2, 3}, away[3] = {1.5, 2, 3};
  EXPECT_EQ(checker.Deviation(0, p, d0, s, 1, p, d1, s, 1.0, 0.5, still, 0, nullptr), 0.0);
  EXPECT_GT(checker.Deviation(0, p, d0, s, 1, p, d1, s, 1.0, 0.5, away, 0, nullptr), 1e-6);
}

}  // namespace
}  // namespace galvorn
