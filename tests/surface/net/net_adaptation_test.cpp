#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/net_adaptation.h"
#include "galvorn/surface/net/net_support.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class NetAdaptationTest : public GeometryTest {
 protected:
  /// The cubic segment from a to b of uniform speed on [low, high].
  QelNurbsCurve* Line(const QelMathPoint& a, const QelMathPoint& b, double low = 0,
                      double high = 1) {
    const double values[] = {low, high};
    const int multiplicities[] = {4, 4};
    const QelKnotVector knots(3, 0, 2, values, multiplicities);
    QelMathSetOfPoints poles(4);
    for (int i = 0; i < 4; ++i) poles[i] = a + (i / 3.0) * (b - a);
    return factory->CreateNurbsCurve(knots, false, poles);
  }

  std::unique_ptr<QelFrFNetAdaptation> Adapt(std::vector<QelFrFCompositeCurve*>& curves,
                                             std::vector<double>& parameters,
                                             std::vector<QelMathSetOfPoints>& targets,
                                             std::vector<std::vector<double>>& distances,
                                             QelFrFNetSupport* support = nullptr) {
    _TargetPointers.clear();
    for (QelMathSetOfPoints& set : targets) _TargetPointers.push_back(&set);
    _DistancePointers.clear();
    for (std::vector<double>& row : distances) _DistancePointers.push_back(row.data());
    std::unique_ptr<QelFrFNetAdaptation> adaptation(
        QelFrFCreateNetAdaptation(factory, config, static_cast<int>(curves.size()), curves.data(),
                                  static_cast<int>(parameters.size()), parameters.data(),
                                  _TargetPointers.data(), QelSkillAdvanced));
    adaptation->SetDistances(_DistancePointers.data());
    if (support) adaptation->SetNetSupport(support);
    adaptation->Run();
    return adaptation;
  }

  static QelMathPoint PointAt(const QelFrFCompositeCurve* chain, double t) {
    return chain->EvalPoint(QelFrFCCvParam(0, chain->GetCurve(0)->CreateParam(t)));
  }

  static QelMathSetOfPoints Set(const std::vector<QelMathPoint>& points) {
    QelMathSetOfPoints set(static_cast<int>(points.size()));
    for (int k = 0; k < static_cast<int>(points.size()); ++k) set[k] = points[k];
    return set;
  }

 private:
  std::vector<QelMathSetOfPoints*> _TargetPointers;
  std::vector<double*> _DistancePointers;
};

// Two lines 100 long on [0, 1], the second with a knot 5e-5 past the middle crossing: its
// adaptation snaps the common parameter onto that knot. From the level that snaps for every curve
// before adapting any, both pass their targets at the parameter the run leaves; before it the
// first was adapted at 0.5 and then missed its target at 0.50005 by 5e-3, five resolutions.
TEST_F(NetAdaptationTest, TheCommonParametersAreSnappedBeforeAnyCurveIsAdapted) {
  const double knot = 0.5 + 5e-5;
  const std::vector<double> full = {0, 0, 0, 0, knot, 1, 1, 1, 1};
  QelMathSetOfPoints poles(5);
  for (int i = 0; i < 5; ++i)
    poles[i] = QelMathPoint(100 * (full[i + 1] + full[i + 2] + full[i + 3]) / 3, 30, 0);
  const struct {
    short level;
    double firstMiss;
  } cases[] = {{GetKqfVyrLevel(), 0.0},
               {QelVyrVersionLevel_NetAdaptation_SnapsBeforeAdapting - 1, 100 * 5e-5}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.level);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(each.level);
    const QelChainRef first = QelMakeForwardChain({Line({0, 0, 0}, {100, 0, 0})}, configuration);
    const QelChainRef second = QelMakeForwardChain(
        {factory->CreateNurbsCurve(QelKnotVector::CreateFromFlatKnots(3, full), false, poles)},
        configuration);
    QelFrFCompositeCurve* curves[] = {first.Get(), second.Get()};
    double parameters[] = {0, 0.5, 1};
    QelMathSetOfPoints targets[] = {Set({{0, 0, 0}, {50, 0, 0.05}, {100, 0, 0}}),
                                    Set({{0, 30, 0}, {50, 30, 0.05}, {100, 30, 0}})};
    QelMathSetOfPoints* sets[] = {&targets[0], &targets[1]};
    double rows[3][2] = {{0, 0}, {0.05, 0.05}, {0, 0}};
    double* distances[] = {rows[0], rows[1], rows[2]};
    const std::unique_ptr<QelFrFNetAdaptation> adaptation(QelFrFCreateNetAdaptation(
        factory, configuration, 2, curves, 3, parameters, sets, QelSkillAdvanced));
    adaptation->SetDistances(distances);
    adaptation->Run();
    EXPECT_EQ(parameters[1], knot);
    for (int i = 0; i < 2; ++i) {
      const QelFrFCompositeCurve* result = adaptation->GetResult(i);
      ASSERT_NE(result, nullptr);
      for (int j = 0; j < 3; ++j) {
        const double miss = (PointAt(result, parameters[j]) - targets[i][j]).Norm();
        const double expected = i == 0 && j == 1 ? each.firstMiss : 0.0;
        EXPECT_NEAR(miss, expected, expected > 0 ? 1e-5 : 1e-9) << i << " " << j;
      }
    }
  }
}

// Two lines 0.04 long in a factory of scale 1e-6, the second's range ending a rounding error
// (one unit in the last place) before the first's, pulled 1e-6 aside at their middle crossing. The
// snap of the family leaves the last common parameter on the second's end, inside the first's.
// From the level that gives each curve its own ends both pass their targets; before it the first
// took a knot of its displacement a rounding error beside its end and missed by 0.0094, some
// ten million resolutions.
TEST(NetAdaptationScaleTest, EachCurveTakesTheEndParametersOnItsOwnEnds) {
  const QelGeoFactoryPtr factory(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e-6)));
  const double end = 0.77;
  const auto line = [&](double y, double high) {
    QelMathSetOfPoints poles(4);
    for (int i = 0; i < 4; ++i) poles[i] = QelMathPoint(0.2 + 0.04 * i / 3.0, y, -0.3);
    const std::vector<double> knots = {0, high};
    return factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, poles);
  };
  for (const short level :
       {GetKqfVyrLevel(), short(QelVyrVersionLevel_NetAdaptation_EachCurveOnItsOwnEnds - 1)}) {
    SCOPED_TRACE(level);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
    const QelChainRef first = QelMakeForwardChain({line(0.1, end)}, configuration);
    const QelChainRef second =
        QelMakeForwardChain({line(0.11, std::nextafter(end, 0.0))}, configuration);
    QelFrFCompositeCurve* curves[] = {first.Get(), second.Get()};
    double parameters[] = {0, 0.3, end};
    QelMathSetOfPoints targets[2] = {QelMathSetOfPoints(3), QelMathSetOfPoints(3)};
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 3; ++j) {
        const double x = 0.2 + 0.04 * parameters[j] / end;
        targets[i][j] = QelMathPoint(x, 0.1 + 0.01 * i, j == 1 ? -0.3 + 1e-6 : -0.3);
      }
    }
    QelMathSetOfPoints* sets[] = {&targets[0], &targets[1]};
    double rows[3][2] = {{0, 0}, {1e-6, 1e-6}, {0, 0}};
    double* distances[] = {rows[0], rows[1], rows[2]};
    const std::unique_ptr<QelFrFNetAdaptation> adaptation(QelFrFCreateNetAdaptation(
        factory.get(), configuration, 2, curves, 3, parameters, sets, QelSkillAdvanced));
    adaptation->SetDistances(distances);
    adaptation->Run();
    EXPECT_EQ(parameters[2], std::nextafter(end, 0.0));
    double worst = 0;
    for (int i = 0; i < 2; ++i) {
      const QelFrFCompositeCurve* result = adaptation->GetResult(i);
      ASSERT_NE(result, nullptr);
      for (int j = 0; j < 3; ++j) {
        const QelMathPoint at =
            result->EvalPoint(QelFrFCCvParam(0, result->GetCurve(0)->CreateParam(parameters[j])));
        worst = std::max(worst, at.DistanceTo(targets[i][j]));
      }
    }
    if (level >= QelVyrVersionLevel_NetAdaptation_EachCurveOnItsOwnEnds) {
      EXPECT_LT(worst, 1e-12);
    } else {
      EXPECT_GT(worst, 1e6 * factory->GetResolution());
    }
  }
}

// Two lines 3e6 long in a factory of resolution 1000, whose parameters run on [0, 0.205] and
// [0, 0.14]: the last crossing, at 0.14, lies within the larger tolerance (1) of the first line's
// end, 9e5 from it along the line. From the level that takes a parameter on an end only where the
// point stays, both lines pass their targets lifted 1500 off them at the crossings; before it the
// first line's target was moved onto its end and the line passed 9e5 from it at 0.14.
TEST(NetAdaptationScaleTest, ACrossingInsideAnEndOfAShortRangeStaysInside) {
  const QelGeoFactoryPtr factory(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e6)));
  const double resolution = factory->GetResolution(0);
  ASSERT_EQ(resolution, 1000);
  const auto line = [&](double y, double high) {
    QelMathSetOfPoints poles(4);
    for (int i = 0; i < 4; ++i) poles[i] = QelMathPoint(2e5 + 3e6 * high / 0.205 * i / 3.0, y, 7e4);
    const std::vector<double> knots = {0, high};
    return factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, poles);
  };
  for (const short level :
       {GetKqfVyrLevel(),
        short(QelVyrVersionLevel_NetAdaptation_EndsTakenWhereThePointStays - 1)}) {
    SCOPED_TRACE(level);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
    QelNurbsCurve* lines[2] = {line(1e5, 0.205), line(4e5, 0.14)};
    const QelChainRef first = QelMakeForwardChain({lines[0]}, configuration);
    const QelChainRef second = QelMakeForwardChain({lines[1]}, configuration);
    QelFrFCompositeCurve* curves[] = {first.Get(), second.Get()};
    double parameters[] = {0, 0.14};
    QelMathSetOfPoints targets[2] = {QelMathSetOfPoints(2), QelMathSetOfPoints(2)};
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        targets[i][j] = lines[i]->EvalPoint(lines[i]->CreateParam(parameters[j])) +
                        QelMathVector(0, 0, 1.5 * resolution);
      }
    }
    QelMathSetOfPoints* sets[] = {&targets[0], &targets[1]};
    double rows[2][2] = {{1500, 1500}, {1500, 1500}};
    double* distances[] = {rows[0], rows[1]};
    const std::unique_ptr<QelFrFNetAdaptation> adaptation(QelFrFCreateNetAdaptation(
        factory.get(), configuration, 2, curves, 2, parameters, sets, QelSkillAdvanced));
    adaptation->SetDistances(distances);
    adaptation->Run();
    EXPECT_EQ(parameters[1], 0.14);
    double worst = 0;
    for (int i = 0; i < 2; ++i) {
      const QelFrFCompositeCurve* result = adaptation->GetResult(i);
      ASSERT_NE(result, nullptr);
      for (int j = 0; j < 2; ++j) {
        const QelMathPoint at =
            result->EvalPoint(QelFrFCCvParam(0, result->GetCurve(0)->CreateParam(parameters[j])));
        worst = std::max(worst, at.DistanceTo(targets[i][j]));
      }
    }
    if (level >= QelVyrVersionLevel_NetAdaptation_EndsTakenWhereThePointStays) {
      EXPECT_LT(worst, 1e-6 * resolution);
    } else {
      EXPECT_GT(worst, 100 * resolution);
    }
  }
}

TEST_F(NetAdaptationTest, ACurveIsPulledThroughItsTargetsAtTheCrossingParameters) {
  std::vector<QelFrFCompositeCurve*> curves = {CreateCompositeCurve(Line({0, 0, 0}, {0, 100, 0}))};
  std::vector<double> parameters = {0, 0.5, 1};
  std::vector<QelMathSetOfPoints> targets = {Set({{0, 0, 0}, {0, 50, 0.05}, {0, 100, 0}})};
  std::vector<std::vector<double>> distances = {{0}, {0.05}, {0}};
  auto adaptation = Adapt(curves, parameters, targets, distances);
  QelFrFCompositeCurve* result = adaptation->GetResult(0);
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->GetNumberOfCurves(), 1);
  for (int j = 0; j < 3; ++j) {
    EXPECT_LT((PointAt(result, parameters[j]) - targets[0][j]).Norm(), 1e-9) << j;
  }
  EXPECT_NEAR(adaptation->GetMaxDeviation(0), 0.05, 0.05 * 0.05);
  EXPECT_EQ(adaptation->GetResult(1), nullptr);  // out of range
  EXPECT_EQ(adaptation->GetMaxDeviation(-1), 0.0);
  adaptation.reset();
  Remove(curves[0]);
}

TEST_F(NetAdaptationTest, ATargetParameterJustOffAnEndGoesOntoItForTheFollowingCurvesToo) {
  std::vector<QelFrFCompositeCurve*> curves = {
      CreateCompositeCurve(Line({0, 0, 0}, {0, 100, 0})),
      CreateCompositeCurve(Line({30, 0, 0}, {30, 100, 0}))};
  std::vector<double> parameters = {1e-8, 0.5, 1};
  std::vector<QelMathSetOfPoints> targets = {Set({{0, 0, 0}, {0, 50, 0.05}, {0, 100, 0}}),
                                             Set({{30, 0, 0.02}, {30, 50, 0}, {30, 100, 0}})};
  std::vector<std::vector<double>> distances = {{0, 0.02}, {0.05, 0}, {0, 0}};
  auto adaptation = Adapt(curves, parameters, targets, distances);
  EXPECT_EQ(parameters[0], 0.0);
  // At the unsnapped parameter the second curve would miss its target by about 1e-6.
  EXPECT_LT((PointAt(adaptation->GetResult(1), 0.0) - targets[1][0]).Norm(), 1e-9);
  adaptation.reset();
  for (QelFrFCompositeCurve* curve : curves) Remove(curve);
}

TEST_F(NetAdaptationTest, ATangentSupportKeepsTheStartDerivativeInItsTangentPlane) {
  std::vector<QelFrFCompositeCurve*> curves = {CreateCompositeCurve(Line({0, 0, 0}, {0, 100, 20}))};
  std::vector<double> parameters = {0, 0.5, 1};
  std::vector<QelMathSetOfPoints> targets = {Set({{0, 0, 0}, {0, 50, 10}, {0, 100, 20}})};
  std::vector<std::vector<double>> distances = {{0}, {0}, {0}};
  QelFrFNetSupport support(3, 1);
  support.SetOrders(0, 1);
  support.SetMainNormal(0, 0, QelMathVector(0, 0, 1));
  support.SetAdaptation(true);
  auto adaptation = Adapt(curves, parameters, targets, distances, &support);
  const QelFrFNurbsMultiForm result(config, adaptation->GetResult(0)->GetCurve(0), nullptr);
  QelMathPoint p;
  QelMathVector d1;
  result.Eval(1, 0.0, QelCrvEvalCommand::EvalFirstDerivative, &p, &d1);
  EXPECT_LT(std::fabs(d1[2]), 1e-9 * d1.Norm());
  EXPECT_TRUE(support.GetLeftFirstDerIsComputed());
  // The node keeps the curve's own derivative, unprojected.
  EXPECT_GT(support.GetMainD1(0, 0)[2], 1.0);
  adaptation.reset();
  Remove(curves[0]);
}

TEST_F(NetAdaptationTest, ASingleCrossingTakesItsConditionAtTheEndWhereItLies) {
  // Mono case 1 (stored for 0): the condition goes to the end that the crossing parameter names.
  for (const double t : {0.0, 1.0}) {
    std::vector<QelFrFCompositeCurve*> curves = {
        CreateCompositeCurve(Line({0, 0, 0}, {0, 100, 20}))};
    std::vector<double> parameters = {t};
    std::vector<QelMathSetOfPoints> targets = {Set({QelMathPoint(0, 100 * t, 20 * t)})};
    std::vector<std::vector<double>> distances = {{0}};
    QelFrFNetSupport support(1, 1);
    support.SetOrders(0, 1);
    support.SetMainNormal(0, 0, QelMathVector(0, 0, 1));
    support.SetCaseInMono(0);
    support.SetAdaptation(true);
    auto adaptation = Adapt(curves, parameters, targets, distances, &support);
    const QelFrFNurbsMultiForm result(config, adaptation->GetResult(0)->GetCurve(0), nullptr);
    QelMathPoint p;
    QelMathVector d1;
    result.EvalAtParameter(t, QelCrvEvalCommand::EvalFirstDerivative, &p, &d1);
    EXPECT_LT(std::fabs(d1[2]), 1e-9 * d1.Norm()) << t;
    EXPECT_EQ(support.GetLeftFirstDerIsComputed(), t == 0.0);
    EXPECT_EQ(support.GetRigthFirstDerIsComputed(), t == 1.0);
    adaptation.reset();
    Remove(curves[0]);
  }
}

TEST_F(NetAdaptationTest, BadInputsAndAForeignSplitRaise) {
  std::vector<QelFrFCompositeCurve*> none = {nullptr};
  double parameter = 0;
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20003, [&] {
    QelFrFCreateNetAdaptation(nullptr, config, 1, none.data(), 1, &parameter, nullptr,
                              QelSkillAdvanced);
  }));
  // Every other refusal names what it refuses: the argument, and for a value the value and the
  // bound it broke. A run before the distances, which it reads, refuses too.
  const QelChainRef line = QelMakeForwardChain({Line({0, 0, 0}, {0, 100, 0})}, config);
  QelFrFCompositeCurve* chains[] = {line.Get()};
  QelMathSetOfPoints two(2), one(1);
  QelMathSetOfPoints* twos[] = {&two};
  QelMathSetOfPoints* ones[] = {&one};
  QelMathSetOfPoints* missing[] = {nullptr};
  double common[] = {0, 1};
  const struct {
    unsigned code;
    int n, m;
    QelFrFCompositeCurve** curves;
    QelMathSetOfPoints** points;
    const char* named;
    const char* detail;
  } refusals[] = {
      {0x20008, 0, 2, chains, twos, "n", "0 curves is fewer than 1"},
      {0x20008, 1, 0, chains, twos, "m", "0 parameters is fewer than 1"},
      {0x20003, 1, 2, none.data(), twos, "QelAdaptation", "curves"},
      {0x20003, 1, 2, chains, missing, "QelAdaptation", "points"},
      {0x20008, 1, 2, chains, ones, "points", "the 1 targets of curve 0 are fewer than the 2"},
      {0x20001, 1, 2, chains, twos, "SetDistances", "Run"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.detail);
    try {
      const std::unique_ptr<QelFrFNetAdaptation> adaptation(
          QelFrFCreateNetAdaptation(factory, config, refusal.n, refusal.curves, refusal.m, common,
                                    refusal.points, QelSkillAdvanced));
      adaptation->Run();
      ADD_FAILURE() << "not refused";
    } catch (const QelFrFInputError& error) {
      EXPECT_EQ(error.GetId(), refusal.code);
      EXPECT_STREQ(error.GetParameter(1), refusal.named);
      EXPECT_NE(std::string(error.GetParameter(2)).find(refusal.detail), std::string::npos)
          << error.GetParameter(2);
    }
  }

  // The first curve has two elementary curves, the second one: its single piece cannot stand for
  // two, and the result of the first stays in the object.
  QelCurve* halves[] = {Line({0, 0, 0}, {0, 40, 0}, 0, 0.4), Line({0, 40, 0}, {0, 100, 0}, 0.4, 1)};
  std::vector<QelFrFCompositeCurve*> curves = {CreateCompositeCurve(2, halves),
                                               CreateCompositeCurve(Line({9, 0, 0}, {9, 100, 0}))};
  std::vector<double> parameters = {0, 1};
  std::vector<QelMathSetOfPoints> targets = {Set({{0, 0, 0}, {0, 100, 0}}),
                                             Set({{9, 0, 0}, {9, 100, 0}})};
  std::vector<std::vector<double>> distances = {{0, 0}, {0, 0}};
  // The adaptation keeps the array of the target sets: it lives as long.
  std::vector<QelMathSetOfPoints*> targetSets = {&targets[0], &targets[1]};
  std::unique_ptr<QelFrFNetAdaptation> adaptation(
      QelFrFCreateNetAdaptation(factory, config, 2, curves.data(), 2, parameters.data(),
                                targetSets.data(), QelSkillAdvanced));
  std::vector<double*> rows = {distances[0].data(), distances[1].data()};
  adaptation->SetDistances(rows.data());
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20002, [&] { adaptation->Run(); }));
  EXPECT_NE(adaptation->GetResult(0), nullptr);
  EXPECT_EQ(adaptation->GetResult(1), nullptr);
  adaptation.reset();
  for (QelFrFCompositeCurve* curve : curves) Remove(curve);
}

}  // namespace
}  // namespace galvorn
