/*
 * Fits curves to sets of 3D points, each point with its own parameter, and checks the result
 * against the data. A test creates an engine, sets tolerance, degree, knots or constraints, calls
 * Run, and reads the curve through SolutionCurve, which turns the raw output arrays into a
 * multiform. Distances come from the platform's projection rather than from the engine, so the
 * deviations the engine reports have an independent check. Parameters and points are passed as
 * writable data, so several tests also compare them with a copy afterwards.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/curve/scan/one_bezier_engine.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn {
namespace {

/// The curve of one set of a solution.
QelMathNurbsMultiForm SolutionCurve(QelFrFLissByOneBezier& engine, int set) {
  int dimension = 0, degree = 0, poleCount = 0, knotCount = 0;
  double* poles = nullptr;
  double* knots = nullptr;
  int* multiplicities = nullptr;
  // GetSolution hands over three arrays that this function must release with delete[], after the
  // points and the knot vector have been built from them.
  engine.GetSolution(set, dimension, degree, poleCount, poles, knotCount, knots, multiplicities);
  std::vector<QelMathPoint> points;
  // Poles are stored one after another, dimension values each: in 3D, pole 2 starts at index 6. A
  // 2D pole gets z = 0.
  for (int j = 0; j < poleCount; ++j) {
    points.emplace_back(poles[j * dimension], poles[j * dimension + 1],
                        dimension == 3 ? poles[j * dimension + 2] : 0.0);
  }
  const QelKnotVector vector(degree, 0, knotCount, knots, multiplicities);
  delete[] poles;
  delete[] knots;
  delete[] multiplicities;
  return {nullptr, points.data(), 0, vector, 3, 1};
}

/// The least distance from a point to a curve, by the platform's projection.
double TrueDistance(const QelGeoFactory* factory, const QelMathNurbsMultiForm& curve,
                    const QelMathPoint& point) {
  // Projection finds the nearest point of the whole curve, so the result can never exceed the
  // distance measured at a given parameter. The tests use it as a lower bound for the engine's
  // deviations.
  std::unique_ptr<QelDistanceMinPtMultiForm> distance(
      QelCreateDistanceMin(factory, nullptr, point, &curve));
  distance->Run();
  return distance->GetDistance();
}

class EngineTest : public GeometryTest {
 protected:
  // The point count is read from the first set, so sets must not be empty and its members must
  // have equal numbers of points. The last argument, 1, defers the run: the caller changes
  // settings first and then calls Run.
  QelFrFLissByOneBezier* Create(std::vector<QelMathSetOfPointsND*> sets, int** orders,
                                double* parameters, int degree, double tolerance) {
    return QelFrFCreateLissByOneBezier(factory, config, static_cast<int>(sets.size()), 0,
                                       sets.data(), 1, sets[0]->GetNumberOfPoints(), orders,
                                       parameters, degree, tolerance, 0, 1);
  }
};

// The first set is exactly cubic in t and the second only quadratic: at k = 10 they give (10, 10,
// 10) and (10, -10, 5). Up to degree 5 is allowed, yet both curves must come out at degree 3, as
// the sets share one degree and the first needs a cubic.
TEST_F(EngineTest, FitsTwoSetsByOneCubicArc) {
  QelMathSetOfPointsND first(3), second(3);
  std::vector<double> t;
  for (int k = 0; k <= 20; ++k) {
    const double a[] = {double(k), k * k / 10.0, k * k * k / 100.0};
    const double b[] = {double(k), -k * k / 10.0, 5};
    first.AddPoint(a);
    second.AddPoint(b);
    t.push_back(k);
  }
  std::vector<int> orders1(21, -1), orders2(21, -1);
  int* orders[] = {orders1.data(), orders2.data()};
  // The fit must hold both at the current level and just below the level of the named change. The
  // cast keeps both list items short, as the deduced initializer list needs a single type.
  for (const short level :
       {GetKqfVyrLevel(), short(QelVyrVersionLevel_FrFSmoothing_CuttingWithMaxArcs_1 - 1)}) {
    // Each level starts from a fresh copy, so that one run cannot feed the next and t stays as the
    // reference for the comparison below.
    std::vector<double> parameters = t;
    QelFrFLissByOneBezier* engine =
        QelFrFCreateLissByOneBezier(factory, GetVyrSoftwareConfiguration(level), 2, 0,
                                    std::vector<QelMathSetOfPointsND*>{&first, &second}.data(), 1,
                                    21, orders, parameters.data(), 5, 1e-6, 0, 1);
    ASSERT_TRUE(engine);
    engine->SetTolerance(1e-6, 1);
    engine->Run();
    for (const int set : {1, 2}) {
      const QelMathNurbsMultiForm curve = SolutionCurve(*engine, set);
      EXPECT_EQ(curve.GetDegree(), 3) << level;
      const QelMathSetOfPointsND& points = set == 1 ? first : second;
      for (int k = 0; k <= 20; ++k) {
        // Evaluating at the original t[k] also checks that the curve is returned on the caller's
        // parameters. The bound is tighter than the fit tolerance because a cubic can pass through
        // these points exactly.
        const QelMathVector at = test::DerivativeAt(curve, t[k], 0);
        EXPECT_LT((at - points.GetVector3D(k)).Norm(), 1e-9) << level << " " << set << " " << k;
      }
    }
    EXPECT_LE(engine->GetMaxDeviation(), 1e-6);
    for (int k = 0; k <= 20; ++k) EXPECT_EQ(parameters[k], t[k]);  // the caller's, back
    // Remove also sets the pointer it is given to null.
    Remove(engine);
    EXPECT_EQ(engine, nullptr);
  }
}

// The y values are a sum of truncated cubes, so the third derivative jumps at 10, 20 and 30. At k
// = 25 it is (3375 - 2 * 125) / 1000 = 3.125. No single cubic fits this, but a cubic spline with
// simple knots at those places does so exactly.
TEST_F(EngineTest, FitsASplineOnTheKnotsGiven) {
  QelMathSetOfPointsND points(3);
  std::vector<double> t;
  const auto plus = [](double x) { return x > 0 ? x * x * x : 0.0; };
  for (int k = 0; k <= 40; ++k) {
    const double xyz[] = {double(k), (plus(k - 10) - 2 * plus(k - 20) + 2 * plus(k - 30)) / 1000,
                          0};
    points.AddPoint(xyz);
    t.push_back(k);
  }
  std::vector<int> orders(41, -1);
  int* orderArrays[] = {orders.data()};
  QelFrFLissByOneBezier* engine = Create({&points}, orderArrays, t.data(), 3, 1e-6);
  engine->SetTolerance(1e-6, 1);
  engine->SetDegree(3);
  engine->SetCuttingUntilReachTolerance(0);
  const double knots[] = {0, 10, 20, 30, 40};
  // Multiplicity 4 clamps the cubic at both ends. The sum 11 less degree + 1 gives 7 poles.
  const int multiplicities[] = {4, 1, 1, 1, 4};
  engine->SetKnots(5, knots, multiplicities);
  // Knots, constraints and end factors that are no number are refused and change nothing: the fit
  // below is still the one of the knots above, without constraints.
  for (const double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    const double broken[] = {0, 10, bad, 30, 40};
    const QelMathVector vector(1, bad, 0);
    // A finite direction, so that in the end factor row the factor alone is at fault.
    const QelMathVector along(1, 0.3, 0);
    // Set and point numbers count from 1, so index 41 is the last of the 41 points.
    const std::pair<const char*, std::function<void()>> rows[] = {
        {"knots", [&] { engine->SetKnots(5, broken, multiplicities); }},
        {"tangent", [&] { engine->SetTangentConstraint(1, 11, vector, 1); }},
        {"end factor", [&] { engine->SetTangentConstraint(1, 1, along, bad); }},
        {"curvature", [&] { engine->SetCurvatureConstraint(1, 21, vector); }},
        {"tangent direction", [&] { engine->SetTangentDirectionConstraint(1, 41, vector, 1); }},
    };
    for (const auto& [name, call] : rows) {
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, call)) << name << " at " << bad;
    }
  }
  engine->Run();
  const QelMathNurbsMultiForm curve = SolutionCurve(*engine, 1);
  const QelKnotVector& found = *curve.GetKnotVector();
  // Stops the test on a wrong count, as the loop below reads five knots from a raw array.
  ASSERT_EQ(found.GetNumberOfKnots(), 5);
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(found.GetKnots()[k], knots[k], 1e-12);
  for (int k = 0; k <= 40; ++k) {
    EXPECT_LT((test::DerivativeAt(curve, t[k], 0) - points.GetVector3D(k)).Norm(), 1e-8) << k;
  }
  Remove(engine);
}

TEST_F(EngineTest, ImposedPointsLieOnTheCurveAndDeviationsAreTrue) {
  QelMathSetOfPointsND points(3);
  for (int k = 0; k <= 20; ++k) {
    const double xyz[] = {double(k), 5 * std::sin(k / 4.0) + 0.05 * (k % 2 ? -1 : 1), 0};
    points.AddPoint(xyz);
  }
  struct Case {
    double scale;  // the parameter step
    double tolerance;
    int slides;
    double origin;  // the first parameter
  };
  // Only the parameters vary, never the points: step 1000 from origin 100 runs from 100 to 20100.
  // This shows whether the result depends on where the parameters start or how far apart they are.
  const Case cases[] = {{1, 1, 20, 100},    {1, 0.001, 20, 100}, {1, 0.001, 0, 100},
                        {1, 0.001, 20, 0},  {10, 0.001, 20, 0},  {1000, 0.001, 20, 100},
                        {1000, 0.001, 0, 0}};
  for (const auto& [scale, tolerance, slides, origin] : cases) {
    std::vector<double> t;
    for (int k = 0; k <= 20; ++k) t.push_back(origin + k * scale);
    const std::vector<double> given = t;
    std::vector<int> orders(21, -1);
    int* orderArrays[] = {orders.data()};
    QelFrFLissByOneBezier* engine = Create({&points}, orderArrays, t.data(), 5, 1.0);
    engine->SetTolerance(tolerance, 1);
    engine->SetMaxDegree(5);
    engine->SetSlideIterations(slides);
    // First, middle and last point, counted from 1. The points array counts from 0, hence index -
    // 1 below.
    for (const int index : {1, 11, 21}) engine->SetPointConstraint(1, index);
    engine->Run();
    const QelMathNurbsMultiForm curve = SolutionCurve(*engine, 1);
    double* finalParameters = new double[21];
    engine->GetParameters(finalParameters);
    for (const int index : {1, 11, 21}) {
      EXPECT_LT(TrueDistance(factory, curve, points.GetPoint3D(index - 1)), 1e-9)
          << scale << " " << slides << " " << origin << " " << index;
    }
    double largest = 0;
    for (int k = 0; k <= 20; ++k) {
      // One-sided on purpose: a deviation measured at a parameter may exceed the least distance
      // but not fall below it, apart from rounding.
      const double distance = TrueDistance(factory, curve, points.GetPoint3D(k));
      EXPECT_LE(distance, engine->GetDeviation(k + 1) + 1e-9)
          << scale << " " << slides << " " << origin << " " << k;
      largest = std::max(largest, engine->GetDeviation(k + 1));
    }
    // Exact equality: the maximum must be one of the deviations given per point, not a value
    // measured separately.
    EXPECT_EQ(engine->GetMaxDeviation(), largest);
    for (int k = 0; k <= 20; ++k) {
      // The bound grows with the parameter, so 20100 may differ by about 2e-8, while values below
      // 1 keep an absolute 1e-12.
      EXPECT_NEAR(t[k], given[k], 1e-12 * std::max(1.0, std::fabs(given[k])));
    }
    delete[] finalParameters;
    Remove(engine);
  }
}

// Equal steps in both space and parameter make the data exactly linear, so degree 1 must be chosen
// although 5 is allowed.
TEST_F(EngineTest, ALineIsFoundAtDegreeOneAndBadSetsAreRefused) {
  QelMathSetOfPointsND points(3);
  std::vector<double> t;
  for (int k = 0; k < 12; ++k) {
    const double xyz[] = {3 + 1.5 * k, -2 + 3.0 * k, 7 - 1.5 * k};
    points.AddPoint(xyz);
    t.push_back(0.7 * k);
  }
  std::vector<int> orders(12, -1);
  int* orderArrays[] = {orders.data()};
  QelMathSetOfPointsND* sets[] = {&points};
  // Run at once (deferred 0).
  QelFrFLissByOneBezier* engine = QelFrFCreateLissByOneBezier(factory, config, 1, 0, sets, 1, 12,
                                                              orderArrays, t.data(), 5, 0.01, 0, 0);
  // There is no call to Run here: the solution must be there as soon as the engine is created.
  ASSERT_TRUE(engine);
  const QelMathNurbsMultiForm curve = SolutionCurve(*engine, 1);
  EXPECT_EQ(curve.GetDegree(), 1);
  EXPECT_LT(engine->GetMaxDeviation(), 1e-9);
  for (int k = 0; k < 12; ++k) {
    EXPECT_LT(TrueDistance(factory, curve, points.GetPoint3D(k)), 1e-9);
  }
  Remove(engine);

  // A null set inside the array and a null array must both give a null engine, not an exception.
  QelMathSetOfPointsND* none[] = {nullptr};
  EXPECT_EQ(QelFrFCreateLissByOneBezier(factory, config, 1, 0, none, 1, 12, orderArrays, t.data(),
                                        5, 0.01, 0, 1),
            nullptr);
  EXPECT_EQ(QelFrFCreateLissByOneBezier(factory, config, 1, 0, nullptr, 1, 12, orderArrays,
                                        t.data(), 5, 0.01, 0, 1),
            nullptr);
}

// Points, parameters and tolerance are all multiplied by 1000, and the factory is made for that
// scale. Poles and deviations must then be those of the unit model times 1000.
TEST(EngineScale, AScaledModelGivesTheSameCurveScaledAndGivesBackTheCallersData) {
  const double scale = 1000;
  QelGeoFactory* large =
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(scale));
  QelGeoFactory* unit = VyrCreateRootContainer();
  const auto fit = [&](QelGeoFactory* factory, double s) {
    QelMathSetOfPointsND points(3);
    std::vector<double> t;
    for (int k = 0; k <= 20; ++k) {
      const double xyz[] = {s * k, s * (5 * std::sin(k / 4.0) + 0.05 * (k % 2 ? -1 : 1)), s};
      points.AddPoint(xyz);
      t.push_back(s * k);
    }
    const QelMathSetOfPointsND given = points;
    const std::vector<double> givenParameters = t;
    std::vector<int> orders(21, -1);
    int* orderArrays[] = {orders.data()};
    QelMathSetOfPointsND* sets[] = {&points};
    QelFrFLissByOneBezier* engine =
        QelFrFCreateLissByOneBezier(factory, GetVyrSoftwareConfiguration(GetKqfVyrLevel()), 1, 0,
                                    sets, 1, 21, orderArrays, t.data(), 5, 0.001 * s, 0, 1);
    engine->SetTolerance(0.001 * s, 1);
    engine->SetPointConstraint(1, 1);
    engine->SetPointConstraint(1, 21);
    engine->Run();
    for (int k = 0; k <= 20; ++k) {
      for (int c = 0; c < 3; ++c) {
        // Coordinates reach about 20 * s, so the bound is relative: 2e-8 for s = 1000.
        EXPECT_NEAR(points.GetPoint(k)[c], given.GetPoint(k)[c], 1e-12 * s * 20);
      }
      EXPECT_NEAR(t[k], givenParameters[k], 1e-12 * s * 20);
    }
    const QelMathNurbsMultiForm curve = SolutionCurve(*engine, 1);
    std::vector<double> deviations;
    // Deviations must be read before the engine is removed, since they are returned after it is
    // gone.
    for (int k = 1; k <= 21; ++k) deviations.push_back(engine->GetDeviation(k));
    for (int k = 0; k <= 20; ++k) {
      EXPECT_LE(TrueDistance(factory, curve, points.GetPoint3D(k)), deviations[k] + 1e-9 * s);
    }
    Remove(engine);
    return std::pair{curve, deviations};
  };
  const auto [small, smallDeviations] = fit(unit, 1);
  const auto [big, bigDeviations] = fit(large, scale);
  ASSERT_EQ(small.GetNumberOfCPs(), big.GetNumberOfCPs());
  for (int k = 0; k < small.GetNumberOfCPs(); ++k) {
    // Subtracting the origin turns the pole into a vector, which can be multiplied by the scale.
    const QelMathVector a = small.GetControlPoints()[k] - QelMathPoint();
    const QelMathVector b = big.GetControlPoints()[k] - QelMathPoint();
    // 1e-3 in the large model, the same as 1e-6 in the unit one.
    EXPECT_LT((b - scale * a).Norm(), 1e-6 * scale) << k;
  }
  for (int k = 0; k <= 20; ++k)
    EXPECT_NEAR(bigDeviations[k], scale * smallDeviations[k], 1e-6 * scale);
  // The engines were removed inside fit, before their factories are closed here.
  QelCloseVyrContainer(large);
  QelCloseVyrContainer(unit);
}

}  // namespace
}  // namespace galvorn
