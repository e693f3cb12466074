/*
 * Runs the curvature analysis of point scans on shapes whose cuts, inflexions and extrema are
 * known beforehand. The fixture builds a scan, calls the analysis and copies its raw output arrays
 * into an `Analysis`, so the tests deal only with values that free themselves. The last two tests
 * leave the fixture aside and call the static steps directly on plain arrays: locating a point by
 * its share of the curvature integral, and smoothing.
 */
#include "galvorn/curve/scan/cutting_analysis.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/cloud_scan.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// The outputs of one analysis, freed at the end.
struct Analysis {
  // The -1 here and in `ratio` is a value no test expects, so an output left unset shows up.
  int code = -1;
  int count = 0;
  double ratio = -1;
  std::unique_ptr<QelMathFunctionX> curvature;
  std::vector<double> parameters;
  // Indices into the scan, counted from 0.
  std::vector<int> cuts, inflexions, extrema;
  std::vector<double> values;
};

class CuttingAnalysisTest : public GeometryTest {
 protected:
  QelCldScan* MakeScan(const std::vector<QelMathPoint>& points) {
    QelCldScan* scan = factory->CreateCldScan();
    for (const QelMathPoint& p : points) scan->AddPoint(p);
    return scan;
  }

  // `count` goes in as the number of points to read and comes back in the result as the number
  // kept. With `given` null the parameters are computed as `type` says.
  Analysis Analyse(QelCldScan* scan, int count, bool filtering, const double* given = nullptr,
                   double smoothing = 0.1, QelFrFSmoothingParamType type = QelFrFParamChord) {
    Analysis a;
    a.count = count;
    QelMathFunctionX* curvature = nullptr;
    double* parameters = nullptr;
    double* values = nullptr;
    // Null lists with zero counts make a refused call harmless below: the copied range is empty,
    // and delete[] on null does nothing.
    int* lists[3] = {};
    int counts[3] = {};
    a.code = QelFrFCuttingAnalysis::AnalysisOfScan(
        0.001, &QelGetDefaultTolerance(), config, filtering, smoothing, scan, a.count, given, type,
        a.ratio, curvature, parameters, counts[0], lists[0], counts[1], lists[1], counts[2],
        lists[2], values);
    a.curvature.reset(curvature);
    // The order must match that of the lists in the call: cuts, inflexions, extrema.
    std::vector<int>* targets[3] = {&a.cuts, &a.inflexions, &a.extrema};
    for (int k = 0; k < 3; ++k) {
      targets[k]->assign(lists[k], lists[k] + counts[k]);
      delete[] lists[k];
    }
    // With filtering, the parameters cover every point of the scan but the values only the points
    // kept: 63 and 61 in the filtering test. The null check serves the test that passes no scan.
    const int read = filtering && scan ? scan->GetNumberOfPoints() : a.count;
    if (parameters) a.parameters.assign(parameters, parameters + read);
    if (values) a.values.assign(values, values + a.count);
    delete[] parameters;
    delete[] values;
    return a;
  }
};

// Points of y = 10 sin(x / 10), evenly spaced in x from 0 to `end` inclusive. `count` must be at
// least 2, as the step divides by count - 1.
std::vector<QelMathPoint> SineScan(int count, double end) {
  std::vector<QelMathPoint> points;
  for (int k = 0; k < count; ++k) {
    const double x = end * k / (count - 1);
    points.emplace_back(x, 10 * std::sin(x / 10), 0);
  }
  return points;
}

void ExpectNear(const std::vector<int>& found, const std::vector<int>& expected, int slack) {
  // The size check comes first because the loop indexes `expected` by the length of `found`.
  // `slack` is a number of points.
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t k = 0; k < found.size(); ++k) EXPECT_NEAR(found[k], expected[k], slack) << k;
}

TEST_F(CuttingAnalysisTest, FindsThePeaksAndTheInflexionOfASine) {
  // One full period in 200 steps: the crest falls on point 50, the zero crossing on 100 and the
  // trough on 150. The cuts are the crest, the trough and both ends, while the curvature extrema
  // also take in the crossing.
  QelCldScan* scan = MakeScan(SineScan(201, 20 * std::numbers::pi));
  const Analysis a = Analyse(scan, 201, false);
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.count, 201);
  ExpectNear(a.cuts, {0, 50, 150, 200}, 2);
  ExpectNear(a.inflexions, {100}, 2);
  ExpectNear(a.extrema, {0, 50, 100, 150, 200}, 2);
  // The summed chords of the unsmoothed points.
  ASSERT_EQ(a.parameters.size(), 201u);
  const std::vector<QelMathPoint> points = SineScan(201, 20 * std::numbers::pi);
  double length = 0;
  for (int k = 1; k < 201; ++k) length += (points[k] - points[k - 1]).Norm();
  EXPECT_NEAR(a.parameters.back(), length, 1e-9);
  // Largest curvature 0.1 at the peaks, softened by the smoothing.
  EXPECT_NEAR(a.curvature->Eval(a.parameters[50]), 0.1, 0.01);
  // The values are stored per point, so entry 50 must agree with the function evaluated at
  // parameter 50.
  EXPECT_NEAR(a.values[50], 0.1, 0.01);
}

TEST_F(CuttingAnalysisTest, AStraightScanHasOnlyItsEnds) {
  std::vector<QelMathPoint> points;
  // Every step is the same vector (3, 1.5, -1), so there is no bend anywhere and only the two ends
  // can be reported.
  for (int k = 0; k < 12; ++k) points.emplace_back(5 + 3.0 * k, -2 + 1.5 * k, 7 - k);
  const Analysis a = Analyse(MakeScan(points), 12, false);
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.cuts, (std::vector<int>{0, 11}));
  EXPECT_TRUE(a.inflexions.empty());
  EXPECT_EQ(a.extrema, (std::vector<int>{0, 11}));
  EXPECT_EQ(a.ratio, 0);
  for (const double k : a.values) EXPECT_NEAR(k, 0, 1e-12);
}

TEST_F(CuttingAnalysisTest, FilteringKeepsScanIndicesAndEveryGivenParameter) {
  std::vector<QelMathPoint> points = SineScan(61, 6 * std::numbers::pi * 10 / 3);
  // Repeat two points: they must be dropped, and indices must still count the scan's points.
  points.insert(points.begin() + 30, points[30]);
  // This second insertion pushes the first repeat one place on, from 31 to 32. The surplus points
  // are therefore 11 and 32, the two excluded at the end.
  points.insert(points.begin() + 10, points[10]);
  std::vector<double> given(points.size());
  // From 2 to 33 in steps of 0.5. These are not chord lengths, so computed parameters could not
  // pass for them.
  for (std::size_t k = 0; k < given.size(); ++k) given[k] = 2.0 + 0.5 * k;
  const Analysis a = Analyse(MakeScan(points), 63, true, given.data());
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.count, 61);
  ASSERT_EQ(a.parameters.size(), 63u);
  // The read-point parameters are the caller's, the last one included.
  EXPECT_EQ(a.parameters.front(), 2.0);
  EXPECT_EQ(a.parameters.back(), given.back());
  EXPECT_EQ(a.extrema.front(), 0);
  // The last point has index 62 in the scan. Counted among the kept points it would be 60.
  EXPECT_EQ(a.extrema.back(), 62);
  for (const int k : a.extrema) EXPECT_TRUE(k != 11 && k != 32) << k;  // the dropped repeats
}

TEST_F(CuttingAnalysisTest, RefusesBadInput) {
  const std::vector<QelMathPoint> two = {{0, 0, 0}, {1, 1, 0}};
  EXPECT_EQ(Analyse(nullptr, 2, false).code, 1);
  // Asking for more points than the scan holds has its own code, 2. A null scan, a single point
  // and the power parametrisation all give 1.
  EXPECT_EQ(Analyse(MakeScan(two), 3, false).code, 2);
  EXPECT_EQ(Analyse(MakeScan({{1, 2, 3}}), 1, false).code, 1);
  const Analysis rejected =
      Analyse(MakeScan(SineScan(20, 30)), 20, false, nullptr, 0.1, QelFrFParamPower);
  EXPECT_EQ(rejected.code, 1);
  // Two points are the fewest accepted, and both are cuts.
  const Analysis pair = Analyse(MakeScan(two), 2, false);
  EXPECT_EQ(pair.code, 0);
  EXPECT_EQ(pair.cuts, (std::vector<int>{0, 1}));
}

TEST(CuttingAnalysis, LocalizesTheFractionOfTheCurvatureIntegral) {
  // Curvature 1 on [0, 4] and 3 on (4, 8]: the integral over the points 0..8 is 4 + 12.
  const std::vector<double> t = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<double> k = {1, 1, 1, 1, 1, 3, 3, 3, 3};
  std::unique_ptr<QelMathFunctionX> f(
      QelMathFunctionX::CreateCubicInterpolation(9, t.data(), k.data()));
  ASSERT_TRUE(f);
  struct Case {
    int first, last;
    double fraction;
    int index;
  };
  const int range[] = {1, 9};
  // Half of 16 is 8. The integral is 7 at t = 5 and 10 at t = 6, and the answer expected is t = 5,
  // the sixth point. The fractions 0 and 1 give the bounds themselves. Points and bounds count
  // from 1.
  for (const Case c : {Case{1, 9, 0.5, 6}, Case{1, 9, 1.0, 9}, Case{1, 9, 0.0, 1}}) {
    int index = 0;
    double param = -1;
    const int bounds[] = {c.first, c.last};
    ASSERT_EQ(QelFrFCuttingAnalysis::LocalizeCuttingPoint(9, t.data(), f.get(), bounds, c.fraction,
                                                          index, param),
              0);
    EXPECT_EQ(index, c.index) << c.fraction;
    // Exact equality holds because the parameter returned is that of a point and not one in
    // between.
    EXPECT_EQ(param, t[index - 1]);
  }
  int index = 0;
  double param = 0;
  // Equal bounds enclose no interval to divide, so the call is refused. The next call has valid
  // bounds and fails for its null function.
  const int single[] = {3, 3};
  EXPECT_EQ(
      QelFrFCuttingAnalysis::LocalizeCuttingPoint(9, t.data(), f.get(), single, 0.5, index, param),
      1);
  EXPECT_EQ(
      QelFrFCuttingAnalysis::LocalizeCuttingPoint(9, t.data(), nullptr, range, 0.5, index, param),
      1);
}

TEST(CuttingAnalysis, DataSmoothingStopsOnceTheMeanDisplacementExceedsTheTolerance) {
  std::vector<QelMathPoint> zigzag;
  for (int k = 0; k < 9; ++k) zigzag.emplace_back(k, k % 2, 0);
  std::vector<QelMathPoint> points = zigzag;
  int passes = 25;
  QelFrFCuttingAnalysis::SmoothDataFunction(1e6, 9, points.data(), passes);
  EXPECT_EQ(passes, 25);  // never crossed: 500 passes, count unchanged
  // Smoothing works in place and overwrites `passes`, so both are set anew before the second run.
  points = zigzag;
  passes = 25;
  QelFrFCuttingAnalysis::SmoothDataFunction(0.3, 9, points.data(), passes);
  EXPECT_GE(passes, 1);
  EXPECT_LT(passes, 25);
  double sum = 0;
  // Only the seven inner points are averaged, as the ends stay exactly where they were.
  for (int k = 1; k < 8; ++k) sum += (points[k] - zigzag[k]).Norm();
  EXPECT_GT(sum / 7, 0.3);
  EXPECT_EQ(points.front(), zigzag.front());
  EXPECT_EQ(points.back(), zigzag.back());

  std::vector<double> values = {4, 0, 0, 0, -2};
  QelFrFCuttingAnalysis::SmoothCurvatureFunction(5, nullptr, 1, values.data());
  // The pass runs in place from left to right, so each value sees its already smoothed left
  // neighbour. With zeros in the middle this gives (4 + 0) / 4 = 1, then (1 + 0) / 4 = 0.25, then
  // (0.25 - 2) / 4 = -0.4375. The ends are kept.
  EXPECT_EQ(values, (std::vector<double>{4, 1, 0.25, -0.4375, -2}));
}

}  // namespace
}  // namespace galvorn
