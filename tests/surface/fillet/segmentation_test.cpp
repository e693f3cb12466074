/*
 * Exercises two static helpers that prepare knot vectors for fitting sampled rows: one thins a
 * given vector where spans hold no samples, the other builds a new vector from the rows and passes
 * its ownership to the caller. Both are also called with a null factory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/fillet/fillet_utilities.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using SegmentationTest = GeometryTest;

TEST_F(SegmentationTest, CheckKnotsDropsTheKnotsOfEmptySpans) {
  const double values[5] = {0, 0.2, 0.5, 0.8, 1};
  const int multiplicities[5] = {4, 1, 2, 1, 4};
  const QelKnotVector in(3, 0, 5, values, multiplicities);
  struct Case {
    const char* name;
    std::vector<double> parameters;
    std::vector<double> knots;
    unsigned char removed;
  };
  const Case cases[] = {
      {"samples everywhere", {0, 0.1, 0.3, 0.6, 0.9, 1}, {0, 0.2, 0.5, 0.8, 1}, 0},
      {"empty second span", {0, 0.1, 0.15, 0.6, 0.9, 1}, {0, 0.2, 0.8, 1}, 1},
      {"empty last span", {0, 0.1, 0.3, 0.6, 0.7}, {0, 0.2, 0.5, 1}, 1},
  };
  for (const Case& c : cases) {
    QelKnotVector out;
    EXPECT_EQ(QelFrFFSFilletUtilities::CheckKnots(
                  factory, &in, static_cast<int>(c.parameters.size()), c.parameters.data(), &out),
              c.removed)
        << c.name;
    ASSERT_EQ(out.GetNumberOfKnots(), static_cast<int>(c.knots.size())) << c.name;
    // Compared exactly, since surviving knots must keep their values unchanged.
    for (int k = 0; k < out.GetNumberOfKnots(); ++k) EXPECT_EQ(out.GetKnots()[k], c.knots[k]);
    EXPECT_EQ(out.GetDegree(), 3);
  }
  QelKnotVector untouched;
  EXPECT_EQ(QelFrFFSFilletUtilities::CheckKnots(nullptr, &in, 0, nullptr, &untouched), 0);
  // The input has degree 3, so finding degree 1 shows that the output was not overwritten.
  EXPECT_EQ(untouched.GetDegree(), 1);
}

TEST_F(SegmentationTest, ChoosesOneKnotVectorForTheFirstAndLastRows) {
  // Three rows of 80 points: the first and last are two different bends; the middle is unused.
  const int points = 80, rows = 3;
  std::vector<double> data, parameters;
  for (int r = 0; r < rows; ++r) {
    for (int i = 0; i < points; ++i) {
      // The power keeps 0 and 1 in place but crowds samples towards 0: the first step is about
      // 0.0053 instead of 1 / 79 = 0.0127.
      const double t = std::pow(i / (points - 1.0), 1.2);
      // The rows share one set of parameters, so it is stored once.
      if (r == 0) parameters.push_back(t);
      const double bend = r == 0 ? std::tanh(8 * (t - 0.3)) : 0.5 * std::sin(5 * t);
      data.insert(data.end(), {20 + 10 * t, 3 * r + bend, 4 + t * t});
    }
  }
  const QelKnotVector cubic = QelKnotVector::CreateOneArc(3, 0, 1);
  ObjectCountCheck count(factory, 0);
  QelKnotVector* knots = nullptr;
  const QelFrFFSError::Error code = QelFrFFSFilletUtilities::ComputeSegmentation(
      factory, config, 3, points, rows, data.data(), 0, nullptr, 0, parameters.data(), nullptr,
      nullptr, &cubic, 1e-4, 1000, knots, 0, 0, nullptr, 0, 0);
  const std::unique_ptr<QelKnotVector> owned(knots);
  // Either code must come with a usable vector; missing the 1e-4 tolerance is not a failure here.
  EXPECT_TRUE(code == QelFrFFSError::NoError || code == QelFrFFSError::ApproxTolNotRespected);
  ASSERT_TRUE(knots);
  EXPECT_EQ(knots->GetDegree(), 3);
  EXPECT_GT(knots->GetNumberOfArcs(), 1);
  // Ranks start at 1, so this visits the interior knots. Simple knots keep a cubic C2.
  for (int rank = 2; rank < knots->GetNumberOfKnots(); ++rank) {
    EXPECT_EQ(knots->GetKnotMultiplicity(rank), 1);
  }

  // Starts as a junk address to prove that failure resets the output to null.
  QelKnotVector* none = reinterpret_cast<QelKnotVector*>(&count);
  EXPECT_EQ(QelFrFFSFilletUtilities::ComputeSegmentation(
                nullptr, config, 3, points, rows, data.data(), 0, nullptr, 0, parameters.data(),
                nullptr, nullptr, &cubic, 1e-4, 1000, none, 0, 0, nullptr, 0, 0),
            QelFrFFSError::GeometryFailed);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace galvorn
