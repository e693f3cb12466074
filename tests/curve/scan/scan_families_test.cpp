#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/scan/one_bezier_engine.h"
#include "galvorn/curve/scan/smoothing_operator.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curve_checks.h"
#include "support/curve_families.h"
#include "support/geometry_fixture.h"

// Scans sampled from generated curves, with noise, smoothed and measured from the result curves.

namespace galvorn {
namespace {

class ScanFamilies : public testing::TestWithParam<CurveFamily> {
 protected:
  ~ScanFamilies() override { QelCloseVyrContainer(factory); }

  const CurveFamily& family = GetParam();
  QelGeoFactory* const factory = MakeFamilyFactory(family);
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const double scale = family.scale;
  QelNurbsCurve* const curve = MakeFamilyCurve(factory, family);
};

TEST_P(ScanFamilies, ReportedDeviationIsAtLeastTheDistanceToTheResult) {
  // The finest tolerance asks for more cuts than arcs of at least twice four points allow: the
  // smoothing then answers the deviation it reached (some 35 times the tolerance). So does the
  // middle one on the rational quintic of wide weights jointed 1e5 out at scale 1e-3 (7.5 times).
  const bool jointedQuintic = family.joint && family.degree == 5;
  for (const auto& [tolerance, isReached] :
       {std::pair{1e-2 * scale, true}, {1e-3 * scale, !jointedQuintic}, {1e-5 * scale, false}}) {
    SCOPED_TRACE(testing::Message() << "tolerance " << tolerance);
    QelMathSetOfPointsND points(3);
    const QelCrvLimits limits = curve->GetLimits();
    constexpr int kCount = 150;
    for (int i = 0; i < kCount; ++i) {
      const QelMathVector wobble(std::sin(7.1 * i), std::cos(5.3 * i + 1), std::sin(3.7 * i + 2));
      const double ratio = std::pow(i / (kCount - 1.0), 1.2);
      points.AddPoint(curve->EvalPoint(QelCrvParam(ratio, limits)) + wobble * (0.2 * tolerance));
    }
    std::unique_ptr<QelFrFSmoothingOper> smoothing(
        QelFrFCreateSmoothingOper(factory, config, &points));
    ASSERT_NE(smoothing, nullptr);
    smoothing->SetTolerance(tolerance, QelFrFTestMaxDeviation);
    try {
      if (smoothing->Run() != 0) continue;
    } catch (const QelError& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    double reported = 0;
    smoothing->GetIndexMaxDeviation(reported);
    QelListPtrQelCurve curves;
    smoothing->GetResult(curves);
    ASSERT_GE(curves.Size(), 1);
    double measured = 0;
    for (int i = 0; i < kCount; ++i) {
      double nearest = QeldoubleMax;
      for (const QelCurve* piece : curves) {
        nearest = std::min(nearest, DenseDistance(points.GetPoint3D(i), *piece));
      }
      measured = std::max(measured, nearest);
      EXPECT_GE(smoothing->GetDeviation(i + 1) + 1e-9 * scale, 0.999 * nearest) << "point " << i;
    }
    EXPECT_GE(reported + 1e-9 * scale, 0.999 * measured);
    EXPECT_LE(measured, (isReached ? tolerance : std::max(tolerance, reported)) * 1.001)
        << "reported " << reported;
  }
}

TEST(ScanSettings, NonFiniteSettingsAreRefused) {
  QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelMathSetOfPointsND points(3);
  for (int i = 0; i < 8; ++i) points.AddPoint(QelMathPoint(i, std::sin(i), 0.1 * i * i));
  std::unique_ptr<QelFrFSmoothingOper> smoothing(
      QelFrFCreateSmoothingOper(factory.get(), nullptr, &points));
  for (const double bad : {std::nan(""), HUGE_VAL}) {
    std::vector<double> params = {0, 1, 2, 3, 4, 5, 6, 7};
    params[5] = bad;
    QelMathVector tangent(1, 0, 0), broken(bad, 0, 0);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
        0x20008, [&] { smoothing->SetParametrization(8, params.data()); }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
        0x20008, [&] { smoothing->SetConstraint(3, 1, &tangent, bad); }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
        0x20008, [&] { smoothing->SetTopConstraint(4, 1, &broken, 1, nullptr, 0); }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
        0x20008, [&] { smoothing->SetTolerance(bad, QelFrFTestMaxDeviation); }));
  }
}

// A tolerance of zero or below is refused when it is set, and the one before stays. One below the
// fine length (1e-12 of the scan's size) is refused by the run with 0x20008, no curve made; before
// its level the run answered 0, success, with no curve. One of a thousand sizes gives a curve
// whose deviation is told as it is measured.
TEST_P(ScanFamilies, TolerancesOutOfReachAreRefused) {
  QelMathSetOfPointsND points(3);
  const QelCrvLimits limits = curve->GetLimits();
  constexpr int kCount = 60;
  for (int i = 0; i < kCount; ++i) {
    points.AddPoint(curve->EvalPoint(QelCrvParam(std::pow(i / (kCount - 1.0), 1.2), limits)));
  }
  const auto smoothing = [&](short level) {
    return std::unique_ptr<QelFrFSmoothingOper>(
        QelFrFCreateSmoothingOper(factory, GetVyrSoftwareConfiguration(level), &points));
  };
  for (const double bad : {0.0, -1e-3 * scale}) {
    const std::unique_ptr<QelFrFSmoothingOper> refused = smoothing(GetKqfVyrLevel());
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
        0x20008, [&] { refused->SetTolerance(bad, QelFrFTestMaxDeviation); }));
  }
  const double fine = 2e-11 * scale;  // the curves are some 20 sizes long
  const std::unique_ptr<QelFrFSmoothingOper> newest = smoothing(GetKqfVyrLevel());
  const std::unique_ptr<QelFrFSmoothingOper> former =
      smoothing(QelVyrVersionLevel_CurveOperators_ToleranceHeld - 1);
  newest->SetTolerance(fine, QelFrFTestMaxDeviation);
  former->SetTolerance(fine, QelFrFTestMaxDeviation);
  const int objects = factory->GetNumberOfObjects();
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { newest->Run(); }));
  EXPECT_EQ(former->Run(), 0);
  QelListPtrQelCurve none;
  former->GetResult(none);
  EXPECT_EQ(none.Size(), 0);
  EXPECT_EQ(factory->GetNumberOfObjects(), objects);

  const std::unique_ptr<QelFrFSmoothingOper> wide = smoothing(GetKqfVyrLevel());
  wide->SetTolerance(2e4 * scale, QelFrFTestMaxDeviation);
  ASSERT_EQ(wide->Run(), 0);
  double reported = 0;
  wide->GetIndexMaxDeviation(reported);
  QelListPtrQelCurve curves;
  wide->GetResult(curves);
  ASSERT_GE(curves.Size(), 1);
  double measured = 0;
  for (int i = 0; i < kCount; ++i) {
    double nearest = QeldoubleMax;
    for (const QelCurve* piece : curves) {
      nearest = std::min(nearest, DenseDistance(points.GetPoint3D(i), *piece));
    }
    measured = std::max(measured, nearest);
  }
  EXPECT_LE(measured, 2e4 * scale);
  EXPECT_GE(reported + 1e-9 * scale, 0.999 * measured);
}

/// The curve of one set of the engine's solution.
QelMathNurbsMultiForm EngineCurve(QelFrFLissByOneBezier& engine, int set) {
  int dimension = 0, degree = 0, poleCount = 0, knotCount = 0;
  double* poles = nullptr;
  double* knots = nullptr;
  int* multiplicities = nullptr;
  engine.GetSolution(set, dimension, degree, poleCount, poles, knotCount, knots, multiplicities);
  const std::unique_ptr<double[]> ownedPoles(poles), ownedKnots(knots);
  const std::unique_ptr<int[]> ownedMultiplicities(multiplicities);
  std::vector<QelMathPoint> points;
  for (int j = 0; j < poleCount; ++j)
    points.emplace_back(poles[j * dimension], poles[j * dimension + 1], poles[j * dimension + 2]);
  const QelKnotVector vector(degree, 0, knotCount, knots, multiplicities);
  return {nullptr, points.data(), 0, vector, 3, 1};
}

// The engine itself on two sets of 12 to 250 samples of the row's curve (the second moved and
// bent), over the whole range and over an inner one, with both ends held in position and tangent,
// one arc or several: each point lies no farther from its set's curve than the deviation told, the
// held ends lie on it, and the caller's points and parameters come back as they were.
/// The engine's rows: the generated ones, which are enough for its arrays and far frames.
class EngineFamilies : public ScanFamilies {};

TEST_P(EngineFamilies, OneBezierEngineToldDeviationsAreTrue) {
  const QelCrvLimits limits = curve->GetLimits();
  for (const int count : {12, 60, 250}) {
    QelMathSetOfPointsND first(3), second(3);
    std::vector<double> params;
    for (int i = 0; i < count; ++i) {
      const double ratio = std::pow(i / (count - 1.0), 1.2);
      const QelMathPoint p = curve->EvalPoint(QelCrvParam(ratio, limits));
      first.AddPoint(p);
      second.AddPoint(p + QelMathVector(1, 2 + std::sin(3 * ratio), 0.5) * scale);
      params.push_back(1.5 + 10 * ratio);
    }
    const QelMathSetOfPointsND firstCopy = first;
    for (const auto& [from, to] :
         {std::pair{1, count}, std::pair{count / 4 + 1, count - count / 5}}) {
      for (const int arcs : {1, 12}) {
        SCOPED_TRACE(testing::Message() << count << " points, range " << from << " to " << to
                                        << ", up to " << arcs << " arcs");
        const int n = to - from + 1;
        std::vector<int> orders1(count, -1), orders2(count, -1);
        int* orders[] = {orders1.data(), orders2.data()};
        QelMathSetOfPointsND* sets[] = {&first, &second};
        std::vector<double> t(params.begin() + from - 1, params.begin() + to);
        const std::vector<double> given = t;
        const double tolerance = 1e-3 * scale;
        struct Remover {
          void operator()(QelFrFLissByOneBezier* engine) const { Remove(engine); }
        };
        const std::unique_ptr<QelFrFLissByOneBezier, Remover> owned(QelFrFCreateLissByOneBezier(
            factory, config, 2, 0, sets, from, to, orders, t.data(), 9, tolerance, 5, 1));
        QelFrFLissByOneBezier* engine = owned.get();
        ASSERT_NE(engine, nullptr);
        engine->SetTolerance(tolerance, 1);
        engine->SetMaxDegree(9);
        if (arcs > 1) engine->SetMaxNumberOfArcs(arcs, 2);
        for (const int set : {1, 2}) {
          engine->SetPointConstraint(set, from);
          engine->SetPointConstraint(set, to);
          const QelMathSetOfPointsND& points = set == 1 ? first : second;
          const QelMathVector start = points.GetVector3D(from) - points.GetVector3D(from - 1);
          const QelMathVector end = points.GetVector3D(to - 1) - points.GetVector3D(to - 2);
          engine->SetTangentDirectionConstraint(set, from, start.Normalized(), 1);
          engine->SetTangentDirectionConstraint(set, to, end.Normalized(), 1);
        }
        try {
          engine->Run();
        } catch (const QelError& error) {
          ADD_FAILURE() << error.what();
          continue;
        }
        double largest = 0;
        for (const int set : {1, 2}) {
          const QelMathNurbsMultiForm result = EngineCurve(*engine, set);
          const QelMathSetOfPointsND& points = set == 1 ? first : second;
          std::unique_ptr<QelDistanceMinPtMultiForm> distance(
              QelCreateDistanceMin(factory, nullptr, points.GetPoint3D(from - 1), &result));
          for (int k = from; k <= to; ++k) {
            distance->SetPoint(points.GetPoint3D(k - 1));
            distance->Run();
            const double measured = distance->GetDistance();
            largest = std::max(largest, measured);
            if (k == from || k == to) {
              EXPECT_LE(measured, 1e-9 * scale * (1 + family.origin)) << k;
            }
          }
        }
        double told = 0;
        for (int k = 1; k <= n; ++k) told = std::max(told, engine->GetDeviation(k));
        EXPECT_LE(largest, told * (1 + 1e-6) + 1e-9 * scale * (1 + family.origin));
        EXPECT_EQ(engine->GetMaxDeviation(), told);
        for (int k = 0; k < n; ++k)
          EXPECT_NEAR(t[k], given[k], 1e-12 * std::max(1.0, std::abs(given[k])));
        // Divided by the model scale during the run and multiplied back after it: to rounding.
        for (int k = 0; k < count; ++k) {
          const QelMathPoint before = firstCopy.GetPoint3D(k);
          ASSERT_LE(first.GetPoint3D(k).DistanceTo(before), 1e-15 * QelMathVector(before).Norm())
              << k;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, EngineFamilies, testing::ValuesIn(CurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });

INSTANTIATE_TEST_SUITE_P(Generated, ScanFamilies, testing::ValuesIn(CurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });

INSTANTIATE_TEST_SUITE_P(FarTurned, ScanFamilies, testing::ValuesIn(FarTurnedCurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });

INSTANTIATE_TEST_SUITE_P(Jointed, ScanFamilies, testing::ValuesIn(JointedCurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });

}  // namespace
}  // namespace galvorn
