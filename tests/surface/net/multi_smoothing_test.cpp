#include "galvorn/surface/net/multi_smoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"
#include "surface/net/smoothing/multi_smoothing_cx2.h"

namespace galvorn {
namespace {

class MultiSmoothingTest : public GeometryTest {
 protected:
  /// The points of f(k) for k = 0 to last.
  static std::unique_ptr<QelMathSetOfPointsND> Points(int last,
                                                      const std::function<QelMathPoint(int)>& f) {
    auto set = std::make_unique<QelMathSetOfPointsND>(3, last + 1);
    for (int k = 0; k <= last; ++k) set->AddPoint(f(k));
    return set;
  }

  /// The result curve of the set, which the test removes.
  QelNurbsCurve* Result(QelFrFMultiSmoothing& smoothing, int set) {
    QelNurbsCurve* curve = smoothing.GetResult(set);
    if (curve) curves.push_back(curve);
    return curve;
  }

  double DistanceTo(const QelNurbsCurve& curve, const QelMathPoint& point) const {
    const std::unique_ptr<QelDistanceMinPtCrv> distance(
        QelCreateDistanceMin(factory, config, point, &curve));
    return distance->GetDistance();
  }

  ~MultiSmoothingTest() override {
    for (QelNurbsCurve* curve : curves) factory->Remove(curve);
  }

  std::vector<QelNurbsCurve*> curves;
};

TEST_F(MultiSmoothingTest, TwoPointsGiveTheBezierOfTheirEndConditions) {
  // Over [0, 3] (chord length), tangents (0, 1, 0) and (0, -1, 0) of scale 2; curvatures 0.5
  // towards each other. An exact tangent is the derivative itself.
  enum class Ends { kTangents, kExactTangents, kCurvatures };
  struct Case {
    const char* name;
    Ends ends;
    std::vector<QelMathPoint> poles;
  };
  const Case cases[] = {
      {"tangents", Ends::kTangents, {{0, 0, 0}, {0, 2, 0}, {3, 2, 0}, {3, 0, 0}}},
      {"exact tangents", Ends::kExactTangents, {{0, 0, 0}, {0, 1, 0}, {3, 1, 0}, {3, 0, 0}}},
      {"curvatures",
       Ends::kCurvatures,
       {{0, 0, 0}, {0, 1.2, 0}, {0.9, 2.4, 0}, {2.1, 2.4, 0}, {3, 1.2, 0}, {3, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto set = Points(1, [](int k) { return QelMathPoint(3.0 * k, 0, 0); });
    QelMathSetOfPointsND* sets[1] = {set.get()};
    const std::unique_ptr<QelFrFMultiSmoothing> smoothing(
        QelFrFCreateMultiSmoothing(factory, config, 1, 0, sets, 1, 2, QelFrFParamChord, 3, 0));
    ASSERT_NE(smoothing, nullptr);
    QelMathVector start(0, 1, 0);
    QelMathVector end(0, -1, 0);
    if (c.ends == Ends::kExactTangents) {
      smoothing->SetExactTangent(1, 1, start);
      smoothing->SetExactTangent(1, 2, end);
    } else {
      smoothing->SetConstraint(1, 1, 1, &start, 2.0, nullptr, 0.0);
      smoothing->SetConstraint(1, 2, 1, &end, 2.0, nullptr, 0.0);
    }
    if (c.ends == Ends::kCurvatures) {
      QelMathVector inward(1, 0, 0);
      QelMathVector back(-1, 0, 0);
      smoothing->SetConstraint(1, 1, 2, nullptr, 0.0, &inward, 0.5);
      smoothing->SetConstraint(1, 2, 2, nullptr, 0.0, &back, 0.5);
    }
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);  // a second run scales the tangents no further
      smoothing->Run();
      const QelNurbsCurve* curve = Result(*smoothing, 1);
      ASSERT_NE(curve, nullptr);
      ASSERT_EQ(curve->GetNumberOfControlPoints(), static_cast<int>(c.poles.size()));
      for (size_t p = 0; p < c.poles.size(); ++p) {
        EXPECT_LT(curve->GetOneControlPoint(static_cast<int>(p) + 1).DistanceTo(c.poles[p]), 1e-12)
            << p;
      }
      EXPECT_EQ(smoothing->GetMaxDeviation(), 0.0);
      EXPECT_EQ(smoothing->GetIndexMaxDeviation(), 0);
    }
  }
}

TEST_F(MultiSmoothingTest, SetsShareOneKnotVectorAndTheirParameters) {
  auto first = Points(20, [](int k) { return QelMathPoint(k, k * k / 10.0, k * k * k / 100.0); });
  auto second = Points(20, [](int k) { return QelMathPoint(k, -k * k / 10.0, 5); });
  QelMathSetOfPointsND* sets[2] = {first.get(), second.get()};
  const std::unique_ptr<QelFrFMultiSmoothing> smoothing(
      QelFrFCreateMultiSmoothing(factory, config, 1, 1, sets, 1, 21, QelFrFParamUniform, 5, 0));
  ASSERT_NE(smoothing, nullptr);
  smoothing->SetTolerance(1e-6, 1);
  auto check = [&](const QelMathSetOfPointsND& a, const QelMathSetOfPointsND& b) {
    smoothing->Run();
    const QelNurbsCurve* curveA = Result(*smoothing, 1);
    const QelNurbsCurve* curveB = Result(*smoothing, 2);
    ASSERT_NE(curveA, nullptr);
    ASSERT_NE(curveB, nullptr);
    const QelKnotVector& knotsA = curveA->GetKnotVector()[0];
    const QelKnotVector& knotsB = curveB->GetKnotVector()[0];
    EXPECT_EQ(knotsA.GetDegree(), 3);
    ASSERT_EQ(knotsA.GetNumberOfKnots(), knotsB.GetNumberOfKnots());
    for (int k = 1; k <= knotsA.GetNumberOfKnots(); ++k) {
      EXPECT_EQ(knotsA.GetKnotValue(k), knotsB.GetKnotValue(k));
    }
    for (int k = 0; k <= 20; ++k) {
      EXPECT_LT(curveA->EvalPoint(QelCrvParam(k)).DistanceTo(a.GetPoint3D(k)), 1e-9) << k;
      EXPECT_LT(curveB->EvalPoint(QelCrvParam(k)).DistanceTo(b.GetPoint3D(k)), 1e-9) << k;
    }
  };
  check(*first, *second);
  // A new first set three times as large: the length guard compares with the interpolating curve
  // of the new points, so the fit stands.
  auto larger =
      Points(20, [](int k) { return QelMathPoint(k, 3 * k * k / 10.0, 3 * k * k * k / 100.0); });
  smoothing->ReplacePointSet(1, larger.get(), nullptr, nullptr, nullptr);
  check(*larger, *second);
}

// One arc through 21 points of a wave about 25 long, by chord length: the fit works on [0, 1] and
// its result runs over the points' own chord parameters. From the level that answers them on the
// result, the parameters rise from its first knot to its last, each point's as far along the
// result as its chord share; before it they were answered on [0, 1].
// On 21 points of a wave fitted by one arc: the parameters answered are those the fit was made
// and measured at, on the result's range, and the deviation told is the farthest point's distance
// to the curve at its parameter. Below the level that keeps them they were the chord parameters
// the fit started from, a point 0.185 off at its own, where the nearest distance 0.0837 was told.
TEST_F(MultiSmoothingTest, TheParametersAnsweredAreThoseOfTheResult) {
  for (const short level :
       {GetKqfVyrLevel(), short(QelVyrVersionLevel_FrFSmoothing_FitParametersKept - 1),
        short(QelVyrVersionLevel_NetSmoothing_ParametersOnResult - 1)}) {
    SCOPED_TRACE(level);
    auto points =
        Points(20, [](int k) { return QelMathPoint(k + 3, 2 * std::sin(k / 3.0), k * k / 40.0); });
    QelMathSetOfPointsND* sets[1] = {points.get()};
    const std::unique_ptr<QelFrFMultiSmoothing> smoothing(QelFrFCreateMultiSmoothing(
        factory, GetVyrSoftwareConfiguration(level), 1, 0, sets, 1, 21, QelFrFParamChord, 5, 0));
    ASSERT_NE(smoothing, nullptr);
    smoothing->SetTolerance(1e-3, 1);
    smoothing->Run();
    const QelNurbsCurve* curve = Result(*smoothing, 1);
    ASSERT_NE(curve, nullptr);
    const QelKnotVector& knots = curve->GetKnotVector()[0];
    ASSERT_EQ(knots.GetNumberOfKnots(), 2);  // one arc
    const std::unique_ptr<double[]> owned(new double[21]);
    double* parameters = owned.get();
    smoothing->GetParametrization(parameters);
    ASSERT_EQ(parameters, owned.get());
    const bool onResult = level >= QelVyrVersionLevel_NetSmoothing_ParametersOnResult;
    const double low = onResult ? knots.GetFirstKnot() : 0.0;
    const double high = onResult ? knots.GetLastKnot() : 1.0;
    EXPECT_EQ(parameters[0], low);
    EXPECT_EQ(parameters[20], high);
    EXPECT_GT(knots.GetLastKnot(), 20.0);  // the chord length
    for (int k = 1; k <= 20; ++k) EXPECT_GT(parameters[k], parameters[k - 1]) << k;

    // The truths: each point's distance to the curve at its parameter, and to the curve sampled
    // densely, which passes the nearest distance by some 6e-7 here.
    double atParameter = 0, dense = 0;
    for (int k = 0; k <= 20; ++k) {
      const QelMathPoint point = points->GetPoint3D(k);
      const double t =
          low + (parameters[k] - low) * (knots.GetLastKnot() - knots.GetFirstKnot()) / (high - low);
      atParameter =
          std::max(atParameter, curve->EvalPoint(curve->CreateParam(t)).DistanceTo(point));
      double nearest = QeldoubleMax;
      for (int i = 0; i <= 40000; ++i) {
        const QelCrvParam at(i / 40000.0, curve->GetLimits());
        nearest = std::min(nearest, curve->EvalPoint(at).DistanceTo(point));
      }
      dense = std::max(dense, nearest);
    }
    const double told = smoothing->GetMaxDeviation();
    // The chord parameters, and how far the fit moved them: not at all before the level.
    const bool kept = level >= QelVyrVersionLevel_FrFSmoothing_FitParametersKept;
    double chord = 0, moved = 0;
    for (int k = 1; k <= 20; ++k) {
      chord += points->GetPoint3D(k).DistanceTo(points->GetPoint3D(k - 1));
      const double expected = low + (high - low) * chord / knots.GetLastKnot();
      moved = std::max(moved, std::abs(parameters[k] - expected) / (high - low));
    }
    if (kept) {
      EXPECT_NEAR(told, atParameter, 1e-12 * atParameter);
      EXPECT_GE(told, dense - 2e-6);
      EXPECT_LT(told, 0.1);
      // A Newton step of at most a twentieth of the range, once.
      EXPECT_GT(moved, 1e-3);
      EXPECT_LE(moved, 0.05 + 1e-12);
    } else {
      EXPECT_LT(moved, 1e-12);
    }
    if (!kept && level >= QelVyrVersionLevel_NetSmoothing_MeasuredForAllSets) {
      // The nearest distance was told, which the parameters answered did not keep.
      EXPECT_LE(told, dense + 1e-12);
      EXPECT_GT(told, dense - 2e-6);
      EXPECT_GT(atParameter, 2 * told);
    }
  }
}

// With slide iterations the fit moves the end points' parameters too: those answered go onto the
// result by the map of [0, 1], not of their own ends, which put a point 0.349 from its curve at
// its parameter where the fit told 0.059.
TEST_F(MultiSmoothingTest, ParametersSlidAtTheEndsAreCarriedOntoTheResultAsTheyAre) {
  auto points =
      Points(20, [](int k) { return QelMathPoint(k + 3, 2 * std::sin(k / 3.0), k * k / 40.0); });
  QelMathSetOfPointsND* sets[1] = {points.get()};
  const std::unique_ptr<QelFrFMultiSmoothing> smoothing(
      QelFrFCreateMultiSmoothing(factory, config, 1, 0, sets, 1, 21, QelFrFParamChord, 5, 2));
  smoothing->SetTolerance(1e-3, 1);
  smoothing->Run();
  const QelNurbsCurve* curve = Result(*smoothing, 1);
  ASSERT_NE(curve, nullptr);
  const std::unique_ptr<double[]> parameters(new double[21]);
  double* out = parameters.get();
  smoothing->GetParametrization(out);
  ASSERT_EQ(out, parameters.get());
  double atParameter = 0;
  for (int k = 0; k <= 20; ++k) {
    const QelMathPoint at = curve->EvalPoint(curve->CreateParam(parameters[k]));
    atParameter = std::max(atParameter, at.DistanceTo(points->GetPoint3D(k)));
  }
  EXPECT_NEAR(smoothing->GetMaxDeviation(), atParameter, 1e-12 * atParameter);
  EXPECT_LT(atParameter, 0.07);
}

TEST_F(MultiSmoothingTest, OrdersOfAReplacedSetHoldTheirOwnPoints) {
  auto wavy = Points(20, [](int k) {
    return QelMathPoint(k, 5 * std::sin(k / 4.0) + 0.05 * (k % 2 == 0 ? 1 : -1), 0);
  });
  QelMathSetOfPointsND* sets[1] = {wavy.get()};
  const std::unique_ptr<QelFrFMultiSmoothing> smoothing(
      QelFrFCreateMultiSmoothing(factory, config, 1, 0, sets, 5, 21, QelFrFParamChord, 5, 0));
  ASSERT_NE(smoothing, nullptr);
  smoothing->SetDegree(5);
  smoothing->SetTolerance(1.0, 1);
  std::vector<int> orders(21, -1);
  orders[8] = 0;  // point 9
  smoothing->ReplacePointSet(1, wavy.get(), orders.data(), nullptr, nullptr);
  EXPECT_EQ(smoothing->GetConstraint(1, 9), 0);
  smoothing->Run();
  const QelNurbsCurve* curve = Result(*smoothing, 1);
  ASSERT_NE(curve, nullptr);
  EXPECT_LT(DistanceTo(*curve, wavy->GetPoint3D(8)), 1e-9);
  // The loose tolerance lets the other points go: the pin is what holds point 9.
  EXPECT_GT(DistanceTo(*curve, wavy->GetPoint3D(12)), 1e-6);
}

/// The knots of a curve.
std::vector<double> KnotsOf(const QelNurbsCurve& curve) {
  std::vector<double> knots;
  const QelKnotVector& vector = *curve.GetKnotVector();
  for (int k = 1; k <= vector.GetNumberOfKnots(); ++k) knots.push_back(vector.GetKnotValue(k));
  return knots;
}

TEST_F(MultiSmoothingTest, KnotsImposedAtPoints) {
  // A wave that one arc cannot follow, so that the fit takes the imposed knots.
  auto wave = Points(19, [](int k) { return QelMathPoint(k, std::sin(0.7 * k), 1); });
  QelMathSetOfPointsND* sets[1] = {wave.get()};
  const std::unique_ptr<QelFrFMultiSmoothing> smoothing(
      QelFrFCreateMultiSmoothing(factory, config, 1, 0, sets, 1, 20, QelFrFParamUniform, 3, 0));
  ASSERT_NE(smoothing, nullptr);
  smoothing->SetTolerance(1e-9, 1);
  // Sorted in place; the first index and the repeat go: knots at points 1, 6, 12 and 20.
  QelRawCollint indices;
  for (int index : {1, 12, 12, 6}) indices.Append(index);
  smoothing->ImposedCuttingPoints(true, indices, false);
  EXPECT_EQ(indices[1], 1);
  EXPECT_EQ(indices[4], 12);
  smoothing->Run();
  const QelNurbsCurve* curve = Result(*smoothing, 1);
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(KnotsOf(*curve), (std::vector<double>{0, 5, 11, 19}));
}

/// A straight cubic from (0,0,1) to (20,10,1) on [0, 1], uniform in speed, with knots inside.
QelNurbsCurve* StraightReference(QelGeoFactory* factory, const std::vector<double>& inner) {
  const QelMathPoint poles[4] = {
      {0, 0, 1}, {20.0 / 3, 10.0 / 3, 1}, {40.0 / 3, 20.0 / 3, 1}, {20, 10, 1}};
  QelFrFNurbsMultiForm form(nullptr, poles, 0, test::Knots(3, {0, 1}, {4, 4}), 3, 1);
  for (double t : inner) form.KnotInsertion(t, 1);
  return form.ConvertToNurbsCurve(factory);
}

TEST_F(MultiSmoothingTest, AReferenceCurveGivesItsParametersAndKnots) {
  auto wave = Points(20, [](int k) { return QelMathPoint(k, 0.5 * k + std::sin(0.7 * k), 1); });
  QelMathSetOfPointsND* sets[1] = {wave.get()};
  const auto parametersWith = [&](const std::vector<double>& inner, std::vector<double>& knots,
                                  short level) {
    curves.push_back(StraightReference(factory, inner));
    const std::unique_ptr<QelFrFMultiSmoothing> smoothing(QelFrFCreateMultiSmoothing(
        factory, GetVyrSoftwareConfiguration(level), 1, 0, sets, 1, 21, QelFrFParamUniform, 3, 0));
    smoothing->SetTolerance(1e-9, 1);
    smoothing->SetReferenceCurve(curves.back(), 1);
    smoothing->Run();
    const QelNurbsCurve* curve = Result(*smoothing, 1);
    knots = curve ? KnotsOf(*curve) : std::vector<double>{};
    std::vector<double> parameters(21);
    double* out = new double[21];
    smoothing->GetParametrization(out);
    if (out) parameters.assign(out, out + 21);
    delete[] out;
    return parameters;
  };
  // The points take parameters on the reference, rising from 0 to 1, and its knots. Those
  // answered are the fit's, which starts from them; before the level that keeps the fit's, they
  // were the reference's own.
  std::vector<double> knots;
  const std::vector<double> expected = {0, 0.35, 0.75, 1};
  const std::vector<double> carried =
      parametersWith({0.35, 0.75}, knots, QelVyrVersionLevel_FrFSmoothing_FitParametersKept - 1);
  for (const short level :
       {GetKqfVyrLevel(), short(QelVyrVersionLevel_FrFSmoothing_FitParametersKept - 1)}) {
    SCOPED_TRACE(level);
    const std::vector<double> answered = parametersWith({0.35, 0.75}, knots, level);
    ASSERT_EQ(knots.size(), expected.size());
    for (size_t k = 0; k < knots.size(); ++k) EXPECT_NEAR(knots[k], expected[k], 1e-9);
    EXPECT_EQ(answered.front(), 0.0);
    EXPECT_NEAR(answered.back(), 1.0, 1e-12);
    for (int k = 1; k <= 20; ++k) EXPECT_GT(answered[k], answered[k - 1]) << k;
  }
  // A reference knot where a point falls takes that point's coupling: one parameter short, so the
  // points keep their own and no knot is imposed.
  const std::vector<double> kept = parametersWith({carried[6], 0.75}, knots, GetKqfVyrLevel());
  EXPECT_GT(std::fabs(kept[6] - carried[6]), 1e-6);
  for (double knot : knots) EXPECT_GT(std::fabs(knot - 0.75), 1e-6);
}

TEST_F(MultiSmoothingTest, TheFactoryRefusesWhatItCannotSmooth) {
  auto good = Points(9, [](int k) { return QelMathPoint(k, k % 3, 0); });
  auto empty = std::make_unique<QelMathSetOfPointsND>(3);
  auto flat = std::make_unique<QelMathSetOfPointsND>(2);
  for (int k = 0; k < 10; ++k) {
    const double xy[2] = {static_cast<double>(k), 0.0};
    flat->AddPoint(xy);
  }
  auto shorter = Points(5, [](int k) { return QelMathPoint(k, 0, 1); });
  struct Case {
    const char* name;
    std::vector<QelMathSetOfPointsND*> sets;
    int type, first, last;
  };
  const Case cases[] = {
      {"empty first set", {empty.get()}, 1, 1, 10},
      {"null first set", {nullptr}, 1, 1, 10},
      {"null set among them", {good.get(), nullptr}, 1, 1, 10},
      {"type 5", {good.get()}, 5, 1, 10},
      {"two coordinates", {good.get(), flat.get()}, 1, 1, 10},
      {"fewer points", {good.get(), shorter.get()}, 1, 1, 10},
      {"range past the points", {good.get()}, 1, 1, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QelMathSetOfPointsND*> sets = c.sets;
    EXPECT_EQ(QelFrFCreateMultiSmoothing(factory, config, static_cast<int>(sets.size()), 0,
                                         sets.data(), c.first, c.last,
                                         static_cast<QelFrFSmoothingParamType>(c.type), 3, 0),
              nullptr);
  }
  EXPECT_EQ(
      QelFrFCreateMultiSmoothing(factory, config, 1, 0, nullptr, 1, 10, QelFrFParamChord, 3, 0),
      nullptr);

  // One point used: the run computes nothing, and indices out of range answer null or 0.
  QelMathSetOfPointsND* sets[1] = {good.get()};
  const ObjectCountCheck count(factory);
  const std::unique_ptr<QelFrFMultiSmoothing> smoothing(
      QelFrFCreateMultiSmoothing(factory, config, 1, 0, sets, 0, 0, QelFrFParamChord, 3, 0));
  ASSERT_NE(smoothing, nullptr);
  int first = 0;
  int last = 0;
  smoothing->GetIndexRange(first, last);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 10);
  smoothing->SetIndexRange(4, 4);
  smoothing->Run();
  EXPECT_EQ(smoothing->GetResult(1), nullptr);
  EXPECT_EQ(smoothing->GetMaxDeviation(), -99.0);
  EXPECT_EQ(smoothing->GetResult(2), nullptr);
  EXPECT_EQ(smoothing->GetConstraint(1, 11), 0);
  EXPECT_EQ(smoothing->GetInterpolatingMultiForm(0), nullptr);
}

// Cutting until the tolerance, on two waves sampled unevenly away from the origin: the fit cuts
// from one arc whether the ends are free or held, and its report is the largest distance of the
// points to the curves, measured here by nearest points and dense sampling. Without a number of
// knots the oldest behaviour keeps one arc, and says how far it is.
TEST_F(MultiSmoothingTest, CutsUntilTheToleranceAndReportsTheTrueDeviation) {
  struct Case {
    const char* name;
    int points;
    int degree;
    bool heldEnds;
    bool oldest;
    int knots;  // a number of knots to start from, or 0
    bool reaches;
  };
  const Case cases[] = {
      {"cubic, free ends", 120, 3, false, false, 0, true},
      {"cubic, held ends", 120, 3, true, false, 0, true},
      {"quintic, free ends", 120, 5, false, false, 0, true},
      {"quintic, held ends, fewer points", 40, 5, true, false, 0, true},
      // Arcs keep some 8 points: with 40 points cubic arcs cannot come within 1e-3.
      {"cubic, fewer points", 40, 3, false, false, 0, false},
      {"oldest, one arc", 120, 3, false, true, 0, false},
      {"oldest, from 4 knots", 120, 3, false, true, 4, true},
  };
  const double tolerance = 1e-3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto wave = [&](double shift) {
      return Points(c.points - 1, [&](int k) {
        const double t = std::pow(k / (c.points - 1.0), 1.3);
        return QelMathPoint(50 + 100 * t, 20 + shift + 8 * std::sin(4 * t),
                            10 + 6 * t * t + shift * std::cos(3 * t));
      });
    };
    auto first = wave(0), second = wave(2.5);
    QelMathSetOfPointsND* sets[2] = {first.get(), second.get()};
    const std::unique_ptr<QelFrFMultiSmoothing> smoothing(
        QelFrFCreateMultiSmoothing(factory, c.oldest ? nullptr : config, 1, 1, sets, 1, c.points,
                                   QelFrFParamChord, c.degree, 0));
    ASSERT_NE(smoothing, nullptr);
    for (int set : {1, 2}) {
      if (!c.heldEnds) continue;
      smoothing->SetConstraint(set, 1, 0, nullptr, 1, nullptr, 0);
      smoothing->SetConstraint(set, c.points, 0, nullptr, 1, nullptr, 0);
    }
    if (c.knots > 0) smoothing->ImposedKnots(true, c.knots, nullptr, nullptr, nullptr, nullptr);
    smoothing->SetTolerance(tolerance, 1);
    smoothing->CuttingUntilReachTolerance(true);
    smoothing->Run();
    double truth = 0;
    int poles = 0;
    for (int set : {1, 2}) {
      const QelNurbsCurve* curve = Result(*smoothing, set);
      ASSERT_NE(curve, nullptr);
      poles = curve->GetNumberOfControlPoints();
      const QelMathSetOfPointsND& points = *sets[set - 1];
      const QelCrvLimits limits = curve->GetLimits();
      for (int k = 0; k < c.points; ++k) {
        const QelMathPoint point = points.GetPoint3D(k);
        double nearest = DistanceTo(*curve, point);
        for (int i = 0; i <= 4000; ++i) {
          nearest = std::min(nearest,
                             curve->EvalPoint(QelCrvParam(i / 4000.0, limits)).DistanceTo(point));
        }
        truth = std::max(truth, nearest);
      }
    }
    EXPECT_GE(smoothing->GetMaxDeviation(), truth - 1e-12);
    if (c.reaches) {
      EXPECT_LE(truth, tolerance);
    } else {
      EXPECT_GT(smoothing->GetMaxDeviation(), tolerance);
    }
    // One arc has degree + 1 poles: the oldest behaviour keeps it, every other case cuts.
    if (c.oldest && c.knots == 0) {
      EXPECT_EQ(poles, c.degree + 1);
    } else {
      EXPECT_GT(poles, c.degree + 1);
    }
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// Two sets sampled from cubics some 6e4 long at scale 1e3: the first starts with a pole thrown
// 25000 back, the second runs back on itself by a pole 9400 out of order. The first fit of the
// second set comes out more than twice as long as its interpolating curve, the first set's does
// not. Before the level that decides for all sets at once only the second took its interpolating
// curve, beside the first on the fit's knots. From it both took their interpolations, which
// share their knots, and the first set, which its fit held within the tolerance of 10 (0.17), lay
// 85 from its interpolation of 25 of its 80 points, the engine's deviation told (147.5) that of
// its second fit. From the level that measures, the interpolations would bring the first set past
// the tolerance and the second fit the farthest point farther, so that the first fit stands for
// both, and the deviation told is the farthest point's distance to the curves answered, at its
// parameter from the level that answers the parameters of those curves.
TEST(MultiSmoothingSetsTest, ASecondFitReplacesEverySetOrNone) {
  const QelGeoFactoryPtr factory(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e3)));
  // Pole k of each cubic, its x and z: the first lies in y = 0, the second in y = 30000.
  const double poles[16][4] = {
      {-4000, 10000, 60000, 10000}, {21436, 10000, 58877, 10168}, {24723, 10053, 56427, 10474},
      {28978, 10228, 53957, 10663}, {32443, 10400, 44561, 10763}, {34723, 10514, 49899, 10867},
      {36944, 10622, 46550, 10911}, {39744, 10746, 43511, 10859}, {42266, 10830, 41423, 10801},
      {43993, 10865, 40368, 10765}, {46898, 10909, 38588, 10695}, {50855, 10875, 35801, 10572},
      {54787, 10605, 30924, 10319}, {57515, 10338, 25368, 10067}, {58801, 10180, 21583, 10000},
      {60000, 10000, 20000, 10000},
  };
  const auto cubic = [&](const std::vector<double>& knots, int which, double y) {
    std::vector<QelMathPoint> points;
    for (const auto& row : poles) points.emplace_back(row[2 * which], y, row[2 * which + 1]);
    return factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, points);
  };
  const QelNurbsCurve* curves[] = {cubic({1.511, 2.001, 2.632, 2.962, 3.183, 3.410, 3.720, 4.138,
                                          4.271, 4.309, 5.129, 5.620, 5.650, 6.059},
                                         0, 0),
                                   cubic({1.511, 1.894, 2.347, 2.353, 2.519, 3.106, 3.496, 3.556,
                                          3.818, 3.856, 4.164, 4.768, 5.519, 6.059},
                                         1, 30000)};
  std::vector<std::unique_ptr<QelMathSetOfPointsND>> sets;
  QelMathSetOfPointsND* pointers[2];
  // Uneven shares of the curves' ranges, each inner one off its even place by up to 0.3 of a step.
  std::vector<double> shares = {0};
  std::uint64_t state = 0x9e3779b97f4a7c15ull ^ 80;
  for (int k = 1; k < 79; ++k) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    shares.push_back((k - 0.3 + 0.6 * static_cast<double>(state >> 11) * 0x1p-53) / 79);
  }
  shares.push_back(1);
  for (int s = 0; s < 2; ++s) {
    sets.push_back(std::make_unique<QelMathSetOfPointsND>(3, 80));
    const QelCrvLimits limits = curves[s]->GetLimits();
    for (const double share : shares)
      sets.back()->AddPoint(curves[s]->EvalPoint(QelCrvParam(share, limits)));
    pointers[s] = sets.back().get();
  }
  // What a level answers: whether both sets share one knot vector, how far the points of each
  // lie from their curve, measured by nearest points and dense sampling, and the farthest from
  // its curve at its parameter answered.
  struct Answer {
    bool shared = false;
    double distances[2] = {0, 0};
    double atParameters = 0;
    double told = 0;
  };
  const auto answer = [&](short level) {
    const std::unique_ptr<QelFrFMultiSmoothing> smoothing(
        QelFrFCreateMultiSmoothing(factory.get(), GetVyrSoftwareConfiguration(level), 2, 0,
                                   pointers, 1, 80, QelFrFParamLargestDifference, 7, 2));
    smoothing->SetTolerance(10, 1);
    smoothing->CuttingUntilReachTolerance(true);
    smoothing->Run();
    Answer a;
    a.told = smoothing->GetMaxDeviation();
    QelNurbsCurve* results[] = {smoothing->GetResult(1), smoothing->GetResult(2)};
    a.shared =
        results[0] && results[1] && *results[0]->GetKnotVector() == *results[1]->GetKnotVector();
    const std::unique_ptr<double[]> owned(new double[80]);
    double* parameters = owned.get();
    smoothing->GetParametrization(parameters);
    for (int s = 0; s < 2 && a.shared && parameters; ++s) {
      for (int k = 0; k < 80; ++k) {
        const QelMathPoint at = results[s]->EvalPoint(results[s]->CreateParam(parameters[k]));
        a.atParameters = std::max(a.atParameters, at.DistanceTo(pointers[s]->GetPoint3D(k)));
      }
    }
    for (int s = 0; s < 2 && a.shared; ++s) {
      const QelCrvLimits limits = results[s]->GetLimits();
      for (int k = 0; k < 80; ++k) {
        const QelMathPoint point = pointers[s]->GetPoint3D(k);
        const std::unique_ptr<QelDistanceMinPtCrv> distance(
            QelCreateDistanceMin(factory.get(), nullptr, point, results[s]));
        double nearest = distance->GetDistance();
        for (int i = 0; i <= 4000; ++i) {
          nearest = std::min(
              nearest, results[s]->EvalPoint(QelCrvParam(i / 4000.0, limits)).DistanceTo(point));
        }
        a.distances[s] = std::max(a.distances[s], nearest);
      }
    }
    for (QelNurbsCurve* result : results)
      if (result) factory->Remove(result);
    return a;
  };
  const Answer newest = answer(GetKqfVyrLevel());
  ASSERT_TRUE(newest.shared);
  EXPECT_LT(newest.distances[0], 10);
  EXPECT_GE(newest.told, std::max(newest.distances[0], newest.distances[1]) - 1e-9);
  EXPECT_NEAR(newest.told, newest.atParameters, 1e-12 * newest.atParameters);
  // The engine's last fit was the second, which the guard left unanswered: its parameters put the
  // points of the first fit far off, where the nearest points were told.
  const Answer nearest = answer(QelVyrVersionLevel_NetSmoothing_ParametersOfTheCurvesAnswered - 1);
  ASSERT_TRUE(nearest.shared);
  EXPECT_LT(nearest.told, 1.01 * std::max(nearest.distances[0], nearest.distances[1]));
  EXPECT_GT(nearest.atParameters, 10 * nearest.told);
  const Answer allOrNone = answer(QelVyrVersionLevel_NetSmoothing_MeasuredForAllSets - 1);
  ASSERT_TRUE(allOrNone.shared);
  EXPECT_GT(allOrNone.distances[0], 80);
  EXPECT_FALSE(answer(QelVyrVersionLevel_NetSmoothing_OneSourceForAllSets - 1).shared);
}

// The guard's two conditions, apart: a candidate is taken only where every set held within the
// tolerance stays within it, and where the farthest point comes within it or no farther.
TEST(MultiSmoothingGuardTest, ACandidateKeepsEverySetHeldAndBringsNoPointFarther) {
  constexpr double kTolerance = 10;
  const double nan = std::nan("");
  struct Row {
    const char* name;
    std::vector<double> current, candidate;
    bool taken;
  };
  const Row rows[] = {
      {"nearer, every set held", {5, 40}, {8, 20}, true},
      {"nearer, a held set pushed past", {5, 40}, {12, 20}, false},
      {"every set held, farther", {5, 40}, {9, 45}, false},
      {"within the tolerance", {15, 40}, {9, 9.5}, true},
      {"no set held, farther", {15, 12}, {20, 8}, false},
      {"on the bounds", {5, 40}, {10, 40}, true},
      {"no number in a held set", {5, 40}, {nan, 20}, false},
  };
  const auto deviations = [](const std::vector<double>& bySet) {
    SmoothedSetsDeviations d;
    d.bySet = bySet;
    for (const double v : bySet) d.largest = std::isnan(v) ? v : std::max(d.largest, v);
    return d;
  };
  for (const Row& row : rows) {
    EXPECT_EQ(GuardTakesCandidate(deviations(row.current), deviations(row.candidate), kTolerance),
              row.taken)
        << row.name;
  }
}

}  // namespace
}  // namespace galvorn
