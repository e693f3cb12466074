#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/surface_descent.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/global_foot.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/shape_cache.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "measuring_fixture.h"
#include "support/families.h"
#include "support/sanitiser_allowance.h"

namespace galvorn {
namespace {

double LeastDistance(const std::vector<QelMathPoint>& samples, const QelMathPoint& point) {
  double least = QelMathInfinite;
  for (const QelMathPoint& sample : samples)
    least = std::min(least, sample.SquareDistanceTo(point));
  return std::sqrt(least);
}

std::vector<QelMathPoint> Samples(const QelCurve& curve, const QelCrvLimits& limits, int steps) {
  std::vector<QelMathPoint> samples;
  for (int i = 0; i <= steps; ++i) samples.push_back(curve.EvalPoint({1.0 * i / steps, limits}));
  return samples;
}

class Distance : public MeasuringTest {
 protected:
  /// The plane z = 0 over [0, 10]^2 with a spike of height 8 at (6.001, 6.001), on a base 0.002
  /// wide: far narrower than the distance of a point above the plane.
  QelSurface* Spike() {
    const double knots[] = {0, 6, 6.001, 6.002, 10};
    QelMathGridOfPoints poles(5, 5);
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j) poles(i, j) = {knots[i], knots[j], i == 2 && j == 2 ? 8.0 : 0.0};
    }
    const QelKnotVector vector = QelKnotVector::CreateClamped(1, knots, 1);
    return factory->CreateNurbsSurface(vector, vector, false, poles);
  }

  /// A rational patch from its poles: x, y, z and the weight of each, row by row along u.
  template <int Rows, int Columns>
  const QelSurface* RationalPatch(const QelKnotVector& u, const QelKnotVector& v,
                                  const double (&poles)[Rows][Columns][4]) {
    QelMathGridOfPoints grid(Rows, Columns);
    std::vector<double> weights;
    for (int i = 0; i < Rows; ++i) {
      for (int j = 0; j < Columns; ++j) {
        grid(i, j) = QelMathPoint(poles[i][j][0], poles[i][j][1], poles[i][j][2]);
        weights.push_back(poles[i][j][3]);
      }
    }
    return factory->CreateNurbsSurface(u, v, true, grid, weights.data());
  }

  QelCrvLimits RandomLimits(const QelCurve& curve) {
    return {QelCrvParam(Random(0, 0.3), curve.GetLimits()),
            QelCrvParam(Random(0.7, 1), curve.GetLimits())};
  }

  /// A crumpled sheet whose poles stray by more than their spacing.
  QelNurbsSurface* RandomSurface(const QelKnotVector& u, const QelKnotVector& v, bool rational) {
    QelMathGridOfPoints poles(u.GetNumberOfControlPoints(), v.GetNumberOfControlPoints());
    for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
      for (int j = 0; j < poles.GetNumberOfColumns(); ++j) {
        poles(i, j) = QelMathPoint(6.0 * i, 6.0 * j, 0) + RandomPoint(8);
      }
    }
    const auto weights = RandomWeights(poles.GetNumberOfRows() * poles.GetNumberOfColumns());
    return factory->CreateNurbsSurface(u, v, rational, poles, weights.data());
  }

  void CheckAgainstSamples(const QelCurve* curve, bool isSmooth) {
    const QelCrvLimits limits = RandomLimits(*curve);
    const std::vector<QelMathPoint> samples = Samples(*curve, limits, 1500);
    const auto distance = Own(QelCreateDistanceMin(factory, QelMathO, curve, QelSkillAdvanced));
    distance->SetLimits(limits);
    for (int i = 0; i < 30; ++i) {
      const QelMathPoint point = samples[50 * i] + RandomPoint(i % 3 == 0 ? 0.01 : 25);
      distance->SetPoint(point, i % 2 == 0 ? QelCrvParam() : QelCrvParam(Random(0, 1), limits));
      distance->Run();
      const QelCrvParam foot = distance->GetCrvParam();
      const QelMathVector offset = curve->EvalPoint(foot) - point;
      ASSERT_TRUE(limits.IsContaining(foot));
      EXPECT_NEAR(distance->GetDistance(), offset.Norm(), 1e-12);
      EXPECT_LE(distance->GetDistance(), LeastDistance(samples, point) + 1e-12);
      if (isSmooth && foot > limits.GetLow() && foot < limits.GetHigh()) {
        EXPECT_NEAR(offset.Dot(curve->EvalFirstDeriv(foot).Normalized()), 0, 1e-10);
      }
    }
  }

  void CheckAgainstSamples(const QelSurface* surface, bool isSmooth) {
    constexpr int kSteps = 70;
    const QelSurLimits limits(QelSurParam(Random(0, 0.2), Random(0, 0.2), surface->GetLimits()),
                              QelSurParam(Random(0.8, 1), Random(0.8, 1), surface->GetLimits()));
    std::vector<QelMathPoint> samples;
    for (int i = 0; i <= kSteps; ++i) {
      for (int j = 0; j <= kSteps; ++j) {
        samples.push_back(surface->EvalPoint({1.0 * i / kSteps, 1.0 * j / kSteps, limits}));
      }
    }
    const auto distance = Own(QelCreateDistanceMin(factory, QelMathO, surface, QelSkillAdvanced));
    distance->SetLimits(limits);
    for (int i = 0; i < 24; ++i) {
      const QelMathPoint point = samples[211 * i] + RandomPoint(i % 3 == 0 ? 0.01 : 20);
      distance->SetPoint(point);
      if (i % 2 == 1) distance->SetPoint(point, {Random(0, 1), Random(0, 1), limits});
      distance->Run();
      const QelSurParam foot = distance->GetSurParam();
      const QelMathVector offset = surface->EvalPoint(foot) - point;
      ASSERT_TRUE(limits.IsContaining(foot));
      EXPECT_NEAR(distance->GetDistance(), offset.Norm(), 1e-12);
      EXPECT_LE(distance->GetDistance(), LeastDistance(samples, point) + 1e-12);
      QelMathVector du;
      QelMathVector dv;
      surface->EvalFirstDeriv(foot, du, dv);
      if (isSmooth && foot.GetU() > limits.GetULow() && foot.GetU() < limits.GetUHigh()) {
        EXPECT_NEAR(offset.Dot(du.Normalized()), 0, 1e-10);
      }
      if (isSmooth && foot.GetV() > limits.GetVLow() && foot.GetV() < limits.GetVHigh()) {
        EXPECT_NEAR(offset.Dot(dv.Normalized()), 0, 1e-10);
      }
    }
  }
};

TEST_F(Distance, PointToCurveBeatsDenseSamples) {
  for (const int degree : {1, 2, 3, 5, 9, 17}) {
    for (const bool rational : {false, true}) {
      SCOPED_TRACE(testing::Message() << "degree " << degree << " rational " << rational);
      CheckAgainstSamples(RandomCurve(RandomKnots(degree, 7), rational), degree > 1);
      CheckAgainstSamples(RandomCurve(RandomKnots(degree, 4, degree), rational), false);
    }
  }
  const double knots[] = {1, 2, 4.5, 5, 8, 9};
  const int multiplicities[] = {1, 1, 1, 1, 1, 1};
  QelCurve* periodic = RandomCurve(QelKnotVector(3, 1, 6, knots, multiplicities), true);
  periodic->SetLimits({6, 14});
  const QelCurve* others[] = {
      periodic,
      factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(-20, 9, 14)),
      factory->CreateCircle(9, tilted, 2, 8),
      factory->CreateSimCurve(factory->CreateEllipse(20, 3, tilted, -1, 5)),
      factory->CreatePLine({0, 0}, {300, 400}, sample_surfaces::Torus(*factory)),
      factory->CreatePLine({40, -4}, {3, 19}, sample_surfaces::Nurbs(*factory, true)),
  };
  for (const QelCurve* curve : others) {
    SCOPED_TRACE(curve->IsA());
    CheckAgainstSamples(curve, true);
  }
}

// Helices without laws of every make: tight and steep, reversed, with a phase, a negative radius or
// rise, flat (whose turns tie), not turning at all, tilted and far from the origin, on their whole
// range and within limits. From the level the search is in closed form within a turn of the
// point's height; before it, as without a configuration, on the helix's tree. Either way the foot
// is a true point of the range and no farther than the nearest of dense samples, from points in
// and around the helix, on its axis and past its ends, with and without a start.
TEST_F(Distance, PointToHelixBeatsDenseSamplesAtEitherLevel) {
  struct Helix {
    double radius, rise, turnRate, phase;
    int orientation;
    double start, end;
    bool tilted, withinLimits;
  };
  const Helix helices[] = {
      {3, 0.4, 1, 0, 1, -2, 30, false, false},    {10, 0.05, 1, 1.1, -1, 0, 40, true, false},
      {-2, -1.5, 3.7, 0.3, 1, -1, 8, true, true}, {1, 20, 0.5, 0, 1, 0, 30, false, false},
      {5, 0, 1, 0, -1, 0.3, 20, false, false},    {4, 1, 0, 0.5, 1, -5, 5, true, false},
      {2.5, 0.3, -2, 2, 1, 3, 14, false, true},   {10, 0.001, 2, 0, 1, 0, 16, true, false},
  };
  for (const short level :
       {GetKqfVyrLevel(), short(QelVyrVersionLevel_NearestPoint_HelixFeetWithinATurn - 1)}) {
    for (const Helix& h : helices) {
      SCOPED_TRACE(testing::Message() << "level " << level << " radius " << h.radius << " rise "
                                      << h.rise << " turn rate " << h.turnRate);
      QelHelixDefinition definition;
      if (h.tilted) {
        definition.origin = QelMathPoint(1e4, -2e4, 500);
        definition.axisDirection = QelMathDirection(2, 1, -1);
        definition.radialDirection = QelMathDirection(1, -1, 1);
      }
      definition.radiusFactor = h.radius;
      definition.heightFactor = h.rise;
      definition.angleFactor = h.turnRate;
      definition.phase = h.phase;
      definition.orientation = h.orientation;
      const QelHelix* helix = factory->CreateHelix(definition, h.start, h.end);
      const QelCrvLimits limits = h.withinLimits ? RandomLimits(*helix) : helix->GetLimits();
      const std::vector<QelMathPoint> samples = Samples(*helix, limits, 6000);
      const auto distance = Own(QelCreateDistanceMin(factory, GetVyrSoftwareConfiguration(level),
                                                     QelMathO, helix, QelSkillAdvanced));
      distance->SetLimits(limits);
      const QelMathVector axis = definition.axisDirection;
      const QelMathVector radial = definition.radialDirection;
      const QelMathVector across = axis.Cross(radial);
      const double height = std::abs(h.rise) * (h.end - h.start) + 4;
      for (int i = 0; i < 40; ++i) {
        const double radius = i % 8 == 0 ? 0 : Random(0, 2 * std::abs(h.radius));
        const double angle = Random(-4, 4);
        QelMathPoint point = definition.origin + axis * Random(-height, height) +
                             (radial * std::cos(angle) + across * std::sin(angle)) * radius;
        if (i % 8 == 1) point = samples[150 * i];
        distance->SetPoint(point, i % 2 == 0 ? QelCrvParam() : QelCrvParam(Random(0, 1), limits));
        distance->Run();
        const QelCrvParam foot = distance->GetCrvParam();
        ASSERT_TRUE(limits.IsContaining(foot));
        const double rounding = 1e-12 * (1 + QelMathVector(point).Norm());
        EXPECT_NEAR(distance->GetDistance(), helix->EvalPoint(foot).DistanceTo(point), rounding);
        EXPECT_LE(distance->GetDistance(), LeastDistance(samples, point) + rounding);
      }
    }
  }
}

// The least distance from a point to a helix over limits, to rounding: samples a few dozen to a
// turn, each local minimum of them (the ends among them) descended on the helix itself.
double LeastDistanceToHelix(const QelHelix& helix, const QelCrvLimits& limits,
                            const QelMathPoint& point, int steps) {
  const double low = limits.GetLowValue();
  const double high = limits.GetHighValue();
  const auto at = [&](double t) { return helix.EvalPoint(QelCrvParam(t)).DistanceTo(point); };
  std::vector<double> values;
  for (int i = 0; i <= steps; ++i) values.push_back(at(low + (high - low) * i / steps));
  double least = std::min(values.front(), values.back());
  for (int i = 0; i <= steps; ++i) {
    const bool isLocal =
        (i == 0 || values[i] <= values[i - 1]) && (i == steps || values[i] <= values[i + 1]);
    if (!isLocal) continue;
    const double a = low + (high - low) * std::max(i - 1, 0) / steps;
    const double b = low + (high - low) * std::min(i + 1, steps) / steps;
    double t = FindBracketedMinimum(at, a, b, low + (high - low) * i / steps, values[i]).x;
    double best = at(t);
    // Brent's answer is sharp in the distance only to a share of the bracket: Newton's steps on
    // (C - P) . C' finish it.
    for (int step = 0; step < 8; ++step) {
      const QelCrvParam param(t);
      const QelMathVector offset = helix.EvalPoint(param) - point;
      const QelMathVector d1 = helix.EvalFirstDeriv(param);
      const double next = std::clamp(
          t - offset.Dot(d1) / (d1.SquareNorm() + offset.Dot(helix.EvalSecondDeriv(param))), a, b);
      if (!(at(next) < best)) break;
      t = next;
      best = at(t);
    }
    least = std::min(least, best);
  }
  return least;
}

// A generated family of helices without laws, most of many turns: pitches from 1e-6 to 1e3 of the
// radius, either hand, negative rise or radius, a phase, flat and not turning, far from the origin
// on a tilted axis, trimmed so that the window about a point's height meets an end. From points on
// the axis, just off it, on the helix, past its ends and anywhere about it, the distance answered
// is the least one, found by dense samples descended on the helix.
TEST_F(Distance, PointToHelixIsTheLeastDistanceOnAGeneratedFamily) {
  for (int h = 0; h < 120; ++h) {
    QelHelixDefinition definition;
    if (h % 2 == 1) {
      definition.origin = RandomPoint(1e5);
      definition.axisDirection = QelMathDirection(Random(-1, 1), Random(-1, 1), 1);
      definition.radialDirection =
          QelMathVector(RandomPoint(1)).OrthogonalPart(definition.axisDirection);
    }
    const double radius = std::pow(10, Random(-2, 2));
    definition.radiusFactor = h % 5 == 2 ? -radius : radius;
    const int turns = h % 7 == 0 ? 0 : int(Random(1, 60));
    // The pitch as a share of the radius.
    const double pitch = h % 11 == 3 ? 0 : std::pow(10, Random(-6, 3));
    definition.angleFactor = h % 13 == 5 ? 0 : std::pow(10, Random(-3, 3));
    definition.heightFactor = (h % 3 == 1 ? -1 : 1) * pitch * radius *
                              (definition.angleFactor == 0 ? 1 : definition.angleFactor) / Qel2PI;
    definition.phase = Random(-4, 4);
    definition.orientation = h % 4 < 2 ? 1 : -1;
    const double turn = definition.angleFactor == 0 ? 1 : Qel2PI / definition.angleFactor;
    const double start = Random(-3, 3) * turn;
    const double end = start + (turns + Random(0.1, 0.9)) * turn;
    const QelHelix* helix = factory->CreateHelix(definition, start, end);
    const QelCrvLimits limits = h % 3 == 0 ? RandomLimits(*helix) : helix->GetLimits();
    const auto distance = Own(QelCreateDistanceMin(
        factory, GetVyrSoftwareConfiguration(GetKqfVyrLevel()), QelMathO, helix, QelSkillAdvanced));
    distance->SetLimits(limits);
    const QelMathVector axis = definition.axisDirection;
    const QelMathVector radial = definition.radialDirection;
    const QelMathVector across = axis.Cross(radial);
    const double height = std::abs(definition.heightFactor) * (end - start);
    const int steps = std::min(40000, 64 * (turns + 2));
    for (int i = 0; i < 12; ++i) {
      SCOPED_TRACE(testing::Message() << "helix " << h << " point " << i << " radius " << radius
                                      << " pitch " << pitch << " turns " << turns);
      const double t = limits.GetLowValue() + Random(-0.2, 1.2) * limits.GetLength();
      const double angle = Random(-4, 4);
      const double off = i % 4 == 0 ? 0 : i % 4 == 1 ? 1e-9 * radius : Random(0, 3 * radius);
      QelMathPoint point = definition.origin + axis * (definition.heightFactor * t) +
                           (radial * std::cos(angle) + across * std::sin(angle)) * off;
      if (i == 6) point = helix->EvalPoint(QelCrvParam(Random(0, 1), limits));
      if (i == 7) point = definition.origin + axis * Random(-height, 2 * height);
      distance->SetPoint(point, i % 3 == 0 ? QelCrvParam(Random(0, 1), limits) : QelCrvParam());
      distance->Run();
      const QelCrvParam foot = distance->GetCrvParam();
      ASSERT_TRUE(limits.IsContaining(foot));
      const double rounding = 64 * std::numeric_limits<double>::epsilon() *
                              (QelMathVector(point).Norm() + radius + height);
      EXPECT_NEAR(distance->GetDistance(), helix->EvalPoint(foot).DistanceTo(point), rounding);
      EXPECT_LE(distance->GetDistance(),
                LeastDistanceToHelix(*helix, limits, point, steps) + rounding);
    }
    factory->Remove(helix);
  }
}

// The helix of a fit that a record fuzzer drew: radius 10, 255,500 turns on a height of 5.73, a
// pitch of 2.2e-5. From the level a search takes microseconds and finds the turn nearest the
// point's height; on the tree, whose 16384 pieces hold some 15 turns each and all reach a point
// inside, it took 36 ms in a release build and answered another turn than the nearest at most
// points, up to 1.5e-8 farther.
TEST_F(Distance, PointToAHelixOfManyTurnsIsFoundOnTheNearestTurnAtOnce) {
  QelHelixDefinition definition;
  definition.radiusFactor = 10;
  definition.heightFactor = 0.187595;
  definition.angleFactor = 52565.8;
  const double end = 30.5422;
  const QelHelix* helix = factory->CreateHelix(definition, 0, end);
  const double pitch = Qel2PI * definition.heightFactor / definition.angleFactor;
  const auto newest = Own(QelCreateDistanceMin(
      factory, GetVyrSoftwareConfiguration(GetKqfVyrLevel()), QelMathO, helix, QelSkillAdvanced));
  const auto former = Own(QelCreateDistanceMin(
      factory,
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_NearestPoint_HelixFeetWithinATurn - 1),
      QelMathO, helix, QelSkillAdvanced));
  const std::clock_t started = std::clock();
  for (int i = 0; i < 1000; ++i) {
    const double radius = Random(0, 20);
    const double angle = Random(-4, 4);
    const double height = Random(0.5, 5.2);
    const QelMathPoint point(radius * std::cos(angle), radius * std::sin(angle), height);
    newest->SetPoint(point);
    newest->Run();
    // The nearest turn lies within half a pitch of the point's height: about it the helix is the
    // cylinder of radius 10 to a quarter of the pitch's square over the radius.
    const double across = std::abs(radius - 10);
    EXPECT_GE(newest->GetDistance(), across - 1e-12);
    EXPECT_LE(newest->GetDistance(), std::hypot(across, 0.5 * pitch) + 1e-12);
    EXPECT_NEAR(newest->GetDistance(), helix->EvalPoint(newest->GetCrvParam()).DistanceTo(point),
                1e-12);
    if (i % 250 == 0) {
      former->SetPoint(point);
      former->Run();
      EXPECT_LE(newest->GetDistance(), former->GetDistance() + 1e-14);
    }
  }
  const double spent = double(std::clock() - started) / CLOCKS_PER_SEC;
  // Four of the former searches, some 0.15 s, and a thousand of the newest: 36 s on the tree.
  EXPECT_LT(spent, 1.5 * kSanitiserAllowance);
}

// A knot vector may reach far past the limits, as a fitted curve may leave one: the search must
// still break the limits at the knots inside them, though two lie within the vector's knot
// epsilon of an end (1, for a last knot at the infinite length of the model).
TEST_F(Distance, KnotsInsideTheLimitsCountWhenTheVectorReachesFarBeyond) {
  const std::vector<double> knots = {0, 0.4, 2.9, 5.3, 6.2, 1e12};
  for (const int degree : {2, 3, 5}) {
    for (const bool rational : {false, true}) {
      SCOPED_TRACE(testing::Message() << "degree " << degree << " rational " << rational);
      QelNurbsCurve* curve = RandomCurve(QelKnotVector::CreateClamped(degree, knots, 1), rational);
      curve->SetLimits({0, 6});
      CheckAgainstSamples(curve, true);
      const auto distance = Own(QelCreateDistanceMin(factory, QelMathO, curve, QelSkillAdvanced));
      for (int k = 0; k <= 24; ++k) {
        const QelMathPoint onCurve = curve->EvalPoint({k / 24.0, curve->GetLimits()});
        distance->SetPoint(onCurve);
        distance->Run();
        EXPECT_LT(distance->GetDistance(), 1e-12) << "sample " << k;
      }
    }
  }
}

// Arcs a tenth or two long may follow one of 8.5e11, far below the knot epsilon of their values:
// the search must break the limits at their knots, though they lie near the end of the limits.
// The truth is a dense sampling of every arc on its own.
TEST_F(Distance, ShortArcsFarAlongTheParameterCount) {
  const double far = 8.496275486833205e11;
  const std::vector<double> knots = {0, far, far + 0.17, far + 0.27, far + 0.4, far + 0.56};
  for (const bool rational : {false, true}) {
    SCOPED_TRACE(testing::Message() << "rational " << rational);
    QelNurbsCurve* curve = RandomCurve(QelKnotVector::CreateClamped(3, knots, 1), rational);
    const QelCrvLimits limits(curve->CreateParam(0.4 * far), curve->CreateParam(knots.back()));
    std::vector<QelMathPoint> samples;
    for (std::size_t k = 1; k < knots.size(); ++k) {
      const QelCrvLimits arc(curve->CreateParam(std::max(knots[k - 1], 0.4 * far)),
                             curve->CreateParam(knots[k]));
      const std::vector<QelMathPoint> more = Samples(*curve, arc, 300);
      samples.insert(samples.end(), more.begin(), more.end());
    }
    const auto distance = Own(QelCreateDistanceMin(factory, QelMathO, curve, QelSkillAdvanced));
    distance->SetLimits(limits);
    for (int i = 0; i < 20; ++i) {
      const QelMathPoint point = samples[samples.size() - 1 - 61 * i] + RandomPoint(5);
      distance->SetPoint(point);
      distance->Run();
      EXPECT_LE(distance->GetDistance(), LeastDistance(samples, point) + 1e-9) << "point " << i;
    }
  }
}

TEST_F(Distance, PointToMultiFormReadsTheFirstForm) {
  const QelKnotVector knots = RandomKnots(4, 6);
  const QelNurbsCurve* curve = RandomCurve(knots, true);
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 1; i <= knots.GetNumberOfControlPoints(); ++i) {
    poles.insert(poles.end(), {curve->GetOneControlPoint(i), RandomPoint(20)});
    weights.insert(weights.end(), {curve->GetOneWeight(i), Random(0.5, 2)});
  }
  const QelMathNurbsMultiForm forms(nullptr, poles.data(), 1, knots, 3, 2, weights.data());
  for (int i = 0; i < 10; ++i) {
    const QelMathPoint point = RandomPoint(25);
    const auto expected = Own(QelCreateDistanceMin(factory, point, curve));
    const auto actual = Own(CreateDistanceMin(factory, point, &forms));
    EXPECT_NEAR(actual->GetDistance(), expected->GetDistance(), 1e-11);
    EXPECT_NEAR(actual->GetParam(), expected->GetCrvParam().GetParam(), 1e-10);
  }
}

TEST_F(Distance, TiesGoToTheStartOrElseTheLowestParameter) {
  const QelCurve* arcs[] = {factory->CreateCircle(7, QelMathPlane(), 3.0 / 7, 5.0 / 7),
                            QuarterCircle(7)};
  for (const QelCurve* arc : arcs) {
    const auto distance = Own(QelCreateDistanceMin(factory, QelMathPoint(0, 0, 24), arc));
    EXPECT_NEAR(distance->GetDistance(), 25, 1e-13);
    EXPECT_EQ(distance->GetCrvParam(), arc->GetStartLimit());
    distance->SetPoint(QelMathPoint(0, 0, 24), arc->CreateParam(4.2));
    distance->Run();
    EXPECT_EQ(distance->GetCrvParam().GetParam(), 4.2);
  }
}

TEST_F(Distance, FootNextToAKnotIsNotTheKnot) {
  const QelCurve* curve = RandomCurve(RandomKnots(3, 2), false);
  const double knot = curve->GetKnotVector()->GetKnotValue(2);
  for (const double t : {knot - 1e-9, knot, knot + 1e-9, curve->GetEndLimit().GetParam()}) {
    const QelCrvParam param(t);
    const QelMathVector aside = curve->EvalFirstDeriv(param).AnyOrthogonal().Normalized() * 0.05;
    const auto distance =
        Own(QelCreateDistanceMin(factory, curve->EvalPoint(param) + aside, curve));
    EXPECT_NEAR(distance->GetCrvParam().GetParam(), t,
                t == curve->GetEndLimit().GetParam() ? 0 : 1e-13);
  }
}

// At the cusp the tangent vanishes, so (C - P) . C' is null at the halving point of the search.
TEST_F(Distance, PointsOfACuspedCurveLieOnIt) {
  const std::vector<QelMathPoint> poles = {{0, 0, 1}, {10, 10, 1}, {0, 10, 1}, {10, 0, 1}};
  const QelCurve* cusped =
      factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0, 1), false, poles);
  for (int k = 0; k <= 30; ++k) {
    const QelMathPoint point = cusped->EvalPoint(QelCrvParam(k / 30.0));
    const auto distance = Own(QelCreateDistanceMin(factory, point, cusped));
    EXPECT_LT(distance->GetDistance(), 1e-12) << "sample " << k;
  }
}

TEST_F(Distance, UpperBoundStillGivesATruePoint) {
  const QelCurve* curve = Polyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  const QelMathPoint point(4, 13, 0);
  const auto distance = Own(QelCreateDistanceMin(factory, point, curve, QelSkillAdvanced));
  distance->SetUpperBound(1);
  distance->Run();
  EXPECT_DOUBLE_EQ(distance->GetDistance(),
                   curve->EvalPoint(distance->GetCrvParam()).DistanceTo(point));
  distance->SetPoint(point);
  distance->Run();
  EXPECT_DOUBLE_EQ(distance->GetDistance(), 3);

  distance->SetLimits({0.4, 0.4});
  EXPECT_DOUBLE_EQ(distance->GetDistance(), 3) << "kept until the next run";
  distance->Run();
  EXPECT_THAT(distance->GetPointOnCurve()->GetMathPoint(), IsNear(QelMathPoint(4, 0, 0), 1e-14));
}

TEST_F(Distance, PointToSurfaceBeatsDenseSamples) {
  for (const auto& sample : sample_surfaces::OneOfEachKind(*factory)) {
    SCOPED_TRACE(sample.name);
    CheckAgainstSamples(sample.surface, true);
  }
  for (const int degree : {1, 2, 3, 6, 10}) {
    for (const bool rational : {false, true}) {
      SCOPED_TRACE(testing::Message() << "degree " << degree << " rational " << rational);
      CheckAgainstSamples(RandomSurface(RandomKnots(degree, 3), RandomKnots(3, 2), rational),
                          degree > 1);
    }
  }
  CheckAgainstSamples(RandomSurface(RandomKnots(2, 3, 2), RandomKnots(3, 2, 3), true), false);
}

TEST_F(Distance, FindsANarrowSpikeFromTheWrongValley) {
  const QelSurface* spike = Spike();
  const QelMathPoint point(2.001, 3.001, 20);

  const auto toSurface = Own(QelCreateDistanceMin(factory, point, spike, 1, QelSkillAdvanced));
  toSurface->SetPoint(point, {2, 3});
  toSurface->Run();
  EXPECT_NEAR(toSurface->GetDistance(), 13, 1e-9);
  EXPECT_TRUE(toSurface->NextPoint());
  EXPECT_FALSE(toSurface->NextPoint());

  const QelCurve* over = factory->CreatePLine({0, 6.001}, {10, 6.001}, spike);
  EXPECT_NEAR(Own(QelCreateDistanceMin(factory, point, over))->GetDistance(), 13, 1e-9);
}

// A descent stays in the valley of its start, where the least distance finds the spike; from a
// start on the spike, or clamped from outside the limits, it lands where the closed forms say.
TEST_F(Distance, ADescentFromAStartStaysInItsValley) {
  const QelSurface* spike = Spike();
  const QelMathPoint point(2.001, 3.001, 20);
  struct Case {
    QelSurParam start;
    double distance;
  };
  for (const Case& c : {Case{{2, 3}, 20}, Case{{6.001, 6.001}, 13}, Case{{-5, 40}, 20}}) {
    SCOPED_TRACE(testing::Message() << c.start.GetU() << ", " << c.start.GetV());
    QelSurParam foot;
    const double distance = QelDescendToSurface(*spike, point, c.start, foot);
    EXPECT_NEAR(distance, c.distance, 1e-9);
    EXPECT_NEAR(spike->EvalPoint(foot).DistanceTo(point), distance, 1e-12);
  }
  // What is not finite shows in the distance, never as a place found.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& [from, start] : {std::pair(QelMathPoint(inf, 3, 20), QelSurParam(2, 3)),
                                    std::pair(QelMathPoint(2, nan, 20), QelSurParam(2, 3)),
                                    std::pair(point, QelSurParam(nan, 3))}) {
    QelSurParam foot;
    EXPECT_FALSE(std::isfinite(QelDescendToSurface(*spike, from, start, foot)))
        << from[0] << " " << from[1] << " from " << start.GetU();
  }
}

TEST_F(Distance, SettlesTheCellsLeftUnclearAtTheTurnOfAFold) {
  // A tight Z of degree 10 by 3, read through stand-ins: at the turn the distance is flat along u
  // and bends along v, so that halving by the bends leaves a cell long in u that holds two minima.
  // Each row has a place nearer than the minimum that one descent in that cell finds.
  struct Row {
    double rise;  ///< of the Z, about twice the gap between its sheets
    QelMathPoint point;
    QelSurParam nearer;
  };
  const Row rows[] = {
      {1e-4,
       {0.27108482673073803, 3.9261566529812293, 1.8129852936275817},
       {0.77225834805, 3.9630853678}},
      {3e-5,
       {0.028093297738492101, 2.3062421923769008, 0.81585926928069552},
       {0.772145037988, 3.15312192906}},
  };
  const double foldX[] = {0, 3, 6, 9, -3, 2, 7, -5, -2, 1, 4};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rise);
    QelMathGridOfPoints poles(11, 4);
    for (int i = 0; i < 11; ++i) {
      for (int j = 0; j < 4; ++j) {
        poles(i, j) = {foldX[i] + 0.3 * j, 2.0 * j, row.rise * i / 10 + 0.4 * j * j};
      }
    }
    const QelSurface* fold = factory->CreateNurbsSurface(
        QelKnotVector::CreateOneArc(10, 0, 1), QelKnotVector::CreateOneArc(3, 2, 5), false, poles);
    const auto distance = Own(QelCreateDistanceMin(factory, row.point, fold));
    const double nearer = fold->EvalPoint(row.nearer).DistanceTo(row.point);
    EXPECT_LE(distance->GetDistance(), nearer + 1e-15);
    EXPECT_NEAR(fold->EvalPoint(distance->GetSurParam()).DistanceTo(row.point),
                distance->GetDistance(), 1e-15);
  }
}

/// The least distance from a point to a surface by 121 x 121 samples over its limits, each sample
/// below its eight neighbours and the 20 nearest finished by a descent.
double DenseLeastDistance(const QelSurface& surface, const QelMathPoint& point) {
  constexpr int kSide = 121;
  const QelSurLimits limits = surface.GetLimits();
  const auto at = [&](int k) {
    return QelSurParam(1.0 * (k / kSide) / (kSide - 1), 1.0 * (k % kSide) / (kSide - 1), limits);
  };
  std::vector<double> gaps;
  for (int k = 0; k < kSide * kSide; ++k)
    gaps.push_back(surface.EvalPoint(at(k)).DistanceTo(point));
  std::vector<int> starts;
  for (int k = 0; k < kSide * kSide; ++k) {
    bool isLowest = true;
    for (int di = -1; di <= 1; ++di) {
      for (int dj = -1; dj <= 1; ++dj) {
        const int i = k / kSide + di;
        const int j = k % kSide + dj;
        if (i >= 0 && j >= 0 && i < kSide && j < kSide && gaps[i * kSide + j] < gaps[k])
          isLowest = false;
      }
    }
    if (isLowest) starts.push_back(k);
  }
  std::vector<int> nearest(gaps.size());
  std::iota(nearest.begin(), nearest.end(), 0);
  std::partial_sort(nearest.begin(), nearest.begin() + 20, nearest.end(),
                    [&](int a, int b) { return gaps[a] < gaps[b]; });
  starts.insert(starts.end(), nearest.begin(), nearest.begin() + 20);
  double least = QelMathInfinite;
  for (const int k : starts) {
    QelSurParam foot;
    least = std::min({least, gaps[k], QelDescendToSurface(surface, point, at(k), foot)});
  }
  return least;
}

/// A patch that folds over itself, and where to look for points near the fold.
struct FoldedPatch {
  const QelSurface* surface;
  QelSurParam fold;
  double spread;     ///< of the parameters about the fold, as a share of the limits
  double gap;        ///< about the distance between its sheets, or its size
  double magnitude;  ///< of its coordinates
};

// Folded and nearly folded patches: a pole or a column of poles pulled across their neighbours,
// a pole pulled back over itself, and tight Z folds of degree 10 by 3 and 7 by 2 whose sheets lie
// 1e-5 to 1e-2 apart; every second one rational with weights up to 30 to 1, on uneven knots, some
// reversed, far from the origin, or of sizes 1e-3 and 1e3. Points lie near the fold on both sides,
// 1e-6 to 0.4 of its gap or size off it, and anywhere in its box.
TEST_F(Distance, FoldedPatchesAreSearchedToTheRounding) {
  const auto folded = [&](int k) {
    const int kind = k % 5;
    const bool isZ = kind >= 3;
    const int degreeU = isZ ? 10 - 3 * (k % 2) : 2 + k % 3;
    const int degreeV = isZ ? 3 - k % 2 : 3 - (k / 3) % 2;
    const QelKnotVector knotsU = isZ && k % 3 == 0 ? QelKnotVector::CreateOneArc(degreeU, 0, 1)
                                                   : RandomKnots(degreeU, 1 + k % 3);
    const QelKnotVector knotsV = RandomKnots(degreeV, 1 + (k / 3) % 2);
    const int rows = knotsU.GetNumberOfControlPoints();
    const int columns = knotsV.GetNumberOfControlPoints();
    const double rise = std::pow(10.0, Random(-5, -2));
    std::vector<double> zig(rows);
    for (double& x : zig) x = Random(-4, 9);
    QelMathGridOfPoints poles(rows, columns);
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < columns; ++j) {
        poles(i, j) = isZ ? QelMathPoint(zig[i] + 0.3 * j, 2.0 * j,
                                         rise * i / (rows - 1) + (kind == 3 ? 0.4 : -0.4) * j * j)
                          : QelMathPoint(i, j, 0.3 * std::sin(1.3 * i + 0.7 * j));
      }
    }
    const int i0 = 1 + k % (rows - 2);
    const int j0 = 1 + k % (columns - 2);
    const double pull = Random(1.5, 12);
    if (kind == 0) poles(i0, j0) = poles(i0, j0) + QelMathVector(pull, 0, 0.2);
    for (int j = 0; kind == 1 && j < columns; ++j)
      poles(i0, j) = poles(i0, j) + QelMathVector(pull, 0, 0);
    if (kind == 2) poles(i0, j0) = poles(i0, j0) + QelMathVector(-pull, 0, pull);
    const double scale = k % 8 == 1 ? 1e-3 : k % 8 == 5 ? 1e3 : 1;
    const QelMathVector shift =
        k % 7 == 2 || k % 7 == 5 ? QelMathVector(3e4, -2e4, 1e4) * scale : QelMathVector();
    const bool isReversed = k % 6 == 3;
    QelMathGridOfPoints placed(rows, columns);
    std::vector<double> weights;
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < columns; ++j) {
        const QelMathPoint pole = poles(isReversed ? rows - 1 - i : i, j);
        placed(i, j) = QelMathPoint(scale * pole[0], scale * pole[1], scale * pole[2]) + shift;
        weights.push_back(std::exp(Random(-1.7, 1.7)));
      }
    }
    const QelSurface* surface =
        factory->CreateNurbsSurface(knotsU, knotsV, k % 2 == 1, placed, weights.data());
    const QelSurLimits limits = surface->GetLimits();
    const double share = (isReversed ? rows - 1 - i0 : i0) / (rows - 1.0);
    return FoldedPatch{surface, QelSurParam(share, j0 / (columns - 1.0), limits), isZ ? 1 : 0.25,
                       scale * (isZ ? rise : rows), shift.Norm() + scale * rows};
  };

  // Misses beyond the tolerance, at this build's level and just below the level of the mend, where
  // a cell of a rational patch whose net had one minimum at the least distance found so far got one
  // descent, which fell into another minimum than the cell's least.
  const short levels[] = {GetKqfVyrLevel(),
                          QelVyrVersionLevel_NearestPoint_FoldsSoughtToRounding - 1};
  int misses[] = {0, 0};
  for (int k = 0; k < 60; ++k) {
    const FoldedPatch patch = folded(k);
    SCOPED_TRACE(k);
    const QelSurface& surface = *patch.surface;
    const QelSurLimits limits = surface.GetLimits();
    QelMathBox box;
    for (int i = 0; i <= 10; ++i) {
      for (int j = 0; j <= 10; ++j) box.AddInside(surface.EvalPoint({i / 10.0, j / 10.0, limits}));
    }
    std::vector<QelMathPoint> points;
    for (int n = 0; n < 4; ++n) {
      const QelMathPoint low = box.GetLow();
      const QelMathPoint high = box.GetHigh();
      points.emplace_back(Random(low[0], high[0]), Random(low[1], high[1]),
                          Random(low[2], high[2]));
    }
    const double offsets[] = {1e-6, 1e-3, 0.02, 0.1, 0.4};
    for (int n = 0; n < 12; ++n) {
      const double ratioU = patch.fold.GetU() + Random(-patch.spread, patch.spread);
      const double ratioV = patch.fold.GetV() + Random(-patch.spread, patch.spread);
      const QelSurParam at(std::clamp(ratioU, 0.0, 1.0), std::clamp(ratioV, 0.0, 1.0), limits);
      QelMathVector du;
      QelMathVector dv;
      surface.EvalFirstDeriv(at, du, dv);
      const double side = n % 2 == 0 ? 1 : -1;
      points.push_back(surface.EvalPoint(at) +
                       du.Cross(dv).Normalized() * (side * offsets[n % 5] * patch.gap));
    }
    const double tolerance = 1e-12 * patch.magnitude;
    std::vector<double> leasts;
    for (const QelMathPoint& point : points) leasts.push_back(DenseLeastDistance(surface, point));
    for (int l = 0; l < 2; ++l) {
      const auto distance = Own(QelCreateDistanceMin(
          factory, GetVyrSoftwareConfiguration(levels[l]), QelMathO, &surface, QelSkillAdvanced));
      for (std::size_t n = 0; n < points.size(); ++n) {
        const QelMathPoint& point = points[n];
        distance->SetPoint(point);
        distance->Run();
        if (distance->GetDistance() > leasts[n] + tolerance) ++misses[l];
        // Either way the distance told is that of the place answered.
        EXPECT_NEAR(surface.EvalPoint(distance->GetSurParam()).DistanceTo(point),
                    distance->GetDistance(), tolerance);
      }
    }
  }
  EXPECT_EQ(misses[0], 0);
  EXPECT_GT(misses[1], 0) << "the family no longer shows what the former search missed";
}

// Rational patches with a far pole of heavy weight beside a side, on knots far from zero, where the
// rounding of the parameters times their speeds is much larger than that of the coordinates, and
// points near that side: a descent that rounding keeps off the side is put on it, and the distance
// told must be that of the place answered. Below the level of the mend it was that of the place
// before it was put on the side.
TEST_F(Distance, PlacesPutOnASideAreToldTheirOwnDistance) {
  const short levels[] = {GetKqfVyrLevel(),
                          QelVyrVersionLevel_NearestPoint_FoldsSoughtToRounding - 1};
  int mismatches[] = {0, 0};
  for (int k = 0; k < 240; ++k) {
    SCOPED_TRACE(k);
    const int degreeU = 2 + k % 3;
    const int degreeV = 2 + (k / 3) % 3;
    const double far = k % 4 == 3 ? 3e3 : 1e6;
    const QelKnotVector knotsU(RandomKnots(degreeU, 1 + k % 3), 1, far);
    const QelKnotVector knotsV(RandomKnots(degreeV, 1 + (k / 2) % 3), 1, -far);
    const int rows = knotsU.GetNumberOfControlPoints();
    const int columns = knotsV.GetNumberOfControlPoints();
    const double scale = k % 5 == 1 ? 1e-3 : k % 5 == 2 ? 1e3 : 1;
    const QelMathVector shift =
        k % 7 == 2 ? QelMathVector(3e4, -2e4, 1e4) * scale : QelMathVector();
    QelMathGridOfPoints poles(rows, columns);
    std::vector<double> weights;
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < columns; ++j) {
        poles(i, j) = QelMathPoint(scale * (i + Random(-0.3, 0.3)), scale * (j + Random(-0.3, 0.3)),
                                   scale * Random(-0.5, 0.5)) +
                      shift;
        weights.push_back(std::exp(Random(-1, 1)));
      }
    }
    // The heavy pole beside the first side of u, or the last.
    const bool atEnd = k % 2 == 1;
    const int heavyRow = atEnd ? rows - 1 - k / 2 % 2 : k / 2 % 2;
    const int heavyColumn = k % columns;
    weights[heavyRow * columns + heavyColumn] = std::pow(10.0, Random(1, 4));
    poles(heavyRow, heavyColumn) =
        poles(heavyRow, heavyColumn) +
        QelMathVector(atEnd ? Random(1, 30) : -Random(1, 30), Random(-5, 5), Random(-5, 5)) * scale;
    const QelSurface* surface =
        factory->CreateNurbsSurface(knotsU, knotsV, true, poles, weights.data());
    const QelSurLimits limits = surface->GetLimits();
    std::vector<QelMathPoint> points;
    for (int n = 0; n < 12; ++n) {
      const QelSurParam at(atEnd ? 1 : 0, Random(0, 1), limits);
      QelMathVector du;
      QelMathVector dv;
      surface->EvalFirstDeriv(at, du, dv);
      const QelMathVector outwards = du.Normalized() * (atEnd ? 1 : -1);
      const double offset = std::pow(10.0, Random(-9, -1)) * scale;
      points.push_back(surface->EvalPoint(at) + outwards * (offset * Random(0, 2)) +
                       du.Cross(dv).Normalized() * (offset * Random(-1, 1)));
    }
    const double tolerance = 1e-12 * (shift.Norm() + scale * rows);
    for (int l = 0; l < 2; ++l) {
      const auto distance = Own(QelCreateDistanceMin(
          factory, GetVyrSoftwareConfiguration(levels[l]), QelMathO, surface, QelSkillAdvanced));
      for (const QelMathPoint& point : points) {
        distance->SetPoint(point);
        distance->Run();
        const double there = surface->EvalPoint(distance->GetSurParam()).DistanceTo(point);
        if (std::abs(there - distance->GetDistance()) > tolerance) ++mismatches[l];
      }
    }
  }
  EXPECT_EQ(mismatches[0], 0);
  EXPECT_GT(mismatches[1], 0) << "the family no longer shows what the former descent told";
}

// A rational patch 4e-3 across, of degrees 2 by 4, with a pole of weight 2480 pulled across its
// neighbours, and a point 9.4e-13 from it. The nets bound every cell of the first levels by zero,
// and the piece spent the bounds of its subdivision on a valley that ties with the first place
// found: below the level of the mend the cell that held the nearest place got one descent, which
// answered 2.2e-4.
TEST_F(Distance, APieceThatSpentItsBoundsSearchesItsUnclearCellsAgain) {
  const double knotsU[] = {0x1p+1, 0x1.33ce4062e6666p+2};
  const double knotsV[] = {0x1p+1, 0x1.4794c6e2p+1, 0x1.3d3e7406p+2};
  const int multiplicitiesU[] = {3, 3};
  const int multiplicitiesV[] = {5, 1, 5};
  // x, y, z and the weight of the poles, row by row along u.
  const double poles[3][6][4] = {
      {{0x1.258e7f1a9fbe8p-13, 0x1.346e751d14e3dp-12, -0x1.cf5c61ae147aep-12, 0x1.6a917a2f1944ep+0},
       {-0x1.008ff0f0d844dp-12, 0x1.cc42cb45a1cacp-11, 0x1.e65bd79581062p-13, 0x1.1e556709619a7p-1},
       {-0x1.37178d4951829p-15, 0x1.00fcd28902dep-9, -0x1.1831d0bc6a7fp-12, 0x1.a6631b039d955p-2},
       {0x1.ef9c5fe28240ap-13, 0x1.863d51a83e426p-9, -0x1.05a5f16e978d5p-11, 0x1.1db18e6e5b7ebp+1},
       {0x1.200b82872b021p-13, 0x1.16f8443b645a2p-8, -0x1.9eff75c28f5c3p-18, 0x1.ba6454558d684p+0},
       {0x1.6ca29c432ca3ep-18, 0x1.36575cfb089ap-8, 0x1.cf94995810625p-13, 0x1.fde7612323ea2p-2}},
      {{0x1.0c405a59e83e4p-10, 0x1.271fcdc5d6385p-15, -0x1.acde1c20c49bbp-13, 0x1.3b3fd346a589bp-1},
       {0x1.1b62813fb15b5p-10, 0x1.f93f503f7ced9p-11, 0x1.31d172c49ba5ep-12, 0x1.0a7d394b848f3p+0},
       {0x1.fca942dab9f56p-11, 0x1.daf1b48346dc6p-10, 0x1.0d9ff849ba5e3p-13, 0x1.a38e1076c22ep+0},
       {-0x1.badf42581d7dcp-8, 0x1.9e6c25147ae15p-10, -0x1.7e6fbbe1cac08p-9, 0x1.360094e997a01p+11},
       {0x1.0122b8a5e354p-10, 0x1.14a6155d63886p-8, 0x1.f0da7b22d0e56p-12, 0x1.322c17b58256ap+0},
       {0x1.3af03b27ef9dbp-10, 0x1.36f59b487fcb9p-8, -0x1.34d0aca3d70a4p-12, 0x1.583dc50593539p+0}},
      {{0x1.13639ddc5d638p-9, -0x1.43d4969e1b089p-14, 0x1.bb1bccc083127p-12, 0x1.2469c9f89ea08p-1},
       {0x1.0926e8c6c2269p-9, 0x1.0705cb5ab9f56p-10, -0x1.1dbdd95810625p-13, 0x1.96a77334c81c7p-2},
       {0x1.0480ca7ced917p-9, 0x1.ca04fe14e3bcdp-10, -0x1.8246133333333p-15, 0x1.260e4814c4119p-1},
       {0x1.110f548083127p-9, 0x1.aab17cfbcd35ap-9, 0x1.e5c726e978d5p-19, 0x1.b6850fedd7f5dp-2},
       {0x1.14f628538ef35p-9, 0x1.0d9d355a0f909p-8, 0x1.68e6ea7ef9db2p-12, 0x1.1dfd97771004ap+0},
       {0x1.118cb89e4f767p-9, 0x1.4bfc0c18adabap-8, 0x1.6345e926e978dp-13, 0x1.a8df28dc2e98p+0}}};
  const QelSurface* surface = RationalPatch(QelKnotVector(2, 0, 2, knotsU, multiplicitiesU),
                                            QelKnotVector(4, 0, 3, knotsV, multiplicitiesV), poles);
  const QelMathPoint point(0x1.5aa3f6c966e1ep-14, 0x1.20746b9b913cp-8, 0x1.2328b2c0a4dd9p-14);
  const double least = DenseLeastDistance(*surface, point);
  ASSERT_LT(least, 1e-12);
  const double tolerance = 1e-12 * 4e-3;
  for (const short level :
       {GetKqfVyrLevel(), short(QelVyrVersionLevel_NearestPoint_SpentCellsSearchedAgain - 1)}) {
    SCOPED_TRACE(level);
    const auto distance = Own(QelCreateDistanceMin(factory, GetVyrSoftwareConfiguration(level),
                                                   point, surface, QelSkillAdvanced));
    distance->Run();
    EXPECT_NEAR(surface->EvalPoint(distance->GetSurParam()).DistanceTo(point),
                distance->GetDistance(), tolerance);
    if (level == GetKqfVyrLevel()) {
      EXPECT_LE(distance->GetDistance(), least + tolerance);
    } else {
      EXPECT_GT(distance->GetDistance(), 1e-4)
          << "the row no longer shows what the former search missed";
    }
  }
}

// A rational patch 3e-4 across, of degrees 2 by 3, far along its parameters (about 1e5 and -1e5),
// with a pole of weight 2780 and one of 315, and a point 7.9e-14 off it. The net of the whole
// patch lies below the square of the first place found, 9.6e-11 off, by less than its rounding,
// which its largest coefficient sets: below the level of the mend the patch counted as a tie and
// got one descent, which answered that place.
TEST_F(Distance, ACellWhoseTieComesFromTheRoundingOfItsNetIsHalved) {
  const double knotsU[] = {0x1.86a2p+16, 0x1.86a3442f912f3p+16};
  const double knotsV[] = {-0x1.869ep+16, -0x1.869b48047485ap+16, -0x1.869928277ba46p+16};
  const int multiplicitiesU[] = {3, 3};
  const int multiplicitiesV[] = {4, 1, 4};
  // x, y, z and the weight of the poles, row by row along u.
  const double poles[3][5][4] = {
      {{0x1.d8937df06a2b1p-10, -0x1.5981ac18548aap-12, 0x1.b4dc376d5cfabp-12,
        0x1.5bd6500088aa8p+11},
       {0x1.110891f60179bp-18, 0x1.50c1ad234eb9bp-14, -0x1.86d1532fec56ep-15, 0x1.1164a0b5c321dp+0},
       {0x1.72a45aea747d7p-16, 0x1.b56af36f7e3d2p-13, -0x1.9bee0d6a161e5p-18, 0x1.e007e8f1f7bebp-1},
       {-0x1.255b9ec2ce465p-16, 0x1.25eb8e6f2a5a4p-12, 0x1.345d75460aa65p-15, 0x1.e94562f2faacbp-2},
       {0x1.9b678eaf251c3p-16, 0x1.8647bf7342edcp-12, 0x1.0aa3f020c49bbp-18, 0x1.7eba51c479128p-1}},
      {{0x1.606e902ce464ap-14, 0x1.162e1b4b72c52p-16, -0x1.036e92d42c3cap-15, 0x1.17dd97cefe2edp-1},
       {0x1.c69f41a9fbe77p-14, 0x1.933c57b3a68b2p-14, -0x1.02a5722d0e56p-16, 0x1.d33768f3773aap+0},
       {-0x1.976c976f1a9fcp-10, -0x1.a34304ea4a8cp-16, -0x1.0adfd9f6c8b44p-11,
        0x1.3b5e4afeb3674p+8},
       {0x1.01cc6f17d6b66p-13, 0x1.5454fd0553262p-12, -0x1.7ed4abb645a1dp-15, 0x1.9a84467225767p-2},
       {0x1.7ddf9af694468p-14, 0x1.af870006f6945p-12, 0x1.f4b419c0ebeep-16, 0x1.5fdabd43a32eep+0}},
      {{0x1.a540c27c5ac47p-13, 0x1.3043200d1b718p-18, 0x1.2a3d6bdd97f63p-15, 0x1.10f78470242dp-1},
       {0x1.a939c2663c74fp-13, 0x1.a7830b4c6e6d9p-14, -0x1.78f39f06f6945p-15, 0x1.d9b02ff58b4aap-1},
       {0x1.6a9896c5974e7p-13, 0x1.d77e90caab8a6p-13, 0x1.f2aec7a786c23p-16, 0x1.054d0961982dp+0},
       {0x1.9434c6685db77p-13, 0x1.1fd02c672324cp-12, 0x1.187457559b3d1p-15, 0x1.8ee81cda1dc78p-2},
       {0x1.df48d17b9e061p-13, 0x1.9fd64a628cbd2p-12, -0x1.58d0a467381d8p-15,
        0x1.bf90d974fc415p+0}}};
  const QelSurface* surface = RationalPatch(QelKnotVector(2, 0, 2, knotsU, multiplicitiesU),
                                            QelKnotVector(3, 0, 3, knotsV, multiplicitiesV), poles);
  const QelMathPoint point(0x1.d6d1231cfa27fp-10, -0x1.58c2a6f83f87cp-12, 0x1.b2ef3108e7e9cp-12);
  const QelSurParam place(0x1.86a235b854edcp+16, -0x1.869da51403d8bp+16);
  const double there = surface->EvalPoint(place).DistanceTo(point);
  ASSERT_LT(there, 1e-13);
  // The rounding of the parameters, some 1e5, at the speeds of the patch.
  QelMathVector du;
  QelMathVector dv;
  surface->EvalFirstDeriv(place, du, dv);
  const double rounding = 8 * std::numeric_limits<double>::epsilon() *
                          (std::abs(place.GetU()) * du.Norm() + std::abs(place.GetV()) * dv.Norm());
  for (const short level :
       {GetKqfVyrLevel(),
        short(QelVyrVersionLevel_NearestPoint_RoundingTiesHalvedFeetWithinReach - 1)}) {
    SCOPED_TRACE(level);
    const auto distance = Own(QelCreateDistanceMin(factory, GetVyrSoftwareConfiguration(level),
                                                   point, surface, QelSkillAdvanced));
    distance->Run();
    EXPECT_NEAR(surface->EvalPoint(distance->GetSurParam()).DistanceTo(point),
                distance->GetDistance(), rounding);
    if (level == GetKqfVyrLevel()) {
      EXPECT_LE(distance->GetDistance(), there + rounding);
    } else {
      EXPECT_GT(distance->GetDistance(), 1e-11)
          << "the row no longer shows what the former search missed";
    }
  }
}

// Rational patches with one or two far poles of weights 100 to 10,000, of degrees 2 to 4 by 2 to 5
// on uneven knots, some far along their parameters, of sizes 1e-4 to 1e3, some far from the origin
// or with their rows reversed, and points 1e-13 to 1e-2 of the size off places of them along the
// normal: the nearest point is no farther than that place, to the rounding of the size and of the
// parameters there. Below the level of the mend, cells on which a piece spent the bounds of its
// subdivision got one descent, and points were answered up to 3 % of the size farther. Below the
// level of the rounding ties, a cell much larger than the distance could still tie with the best
// by the rounding of its net of the squared distance, 64 units of the last place of its largest
// coefficient, up to 8 times the root of the machine epsilon, 1.2e-7, of the cell's extent: one
// point was answered 9.6e-11 for 7.9e-14 off a patch 3e-4 across. Now none misses.
TEST_F(Distance, HeavyWeightsAreSearchedToThePlacesOfTheirPoints) {
  const short levels[] = {GetKqfVyrLevel(),
                          QelVyrVersionLevel_NearestPoint_SpentCellsSearchedAgain - 1};
  int misses[] = {0, 0};
  int farMisses[] = {0, 0};
  for (int k = 0; k < 400; ++k) {
    SCOPED_TRACE(k);
    const int degreeU = 2 + k % 3;
    const int degreeV = 2 + (k / 3) % 4;
    const double far = k % 3 == 0 ? 1e5 : k % 3 == 1 ? 3e3 : 0;
    const QelKnotVector knotsU(RandomKnots(degreeU, 1 + k % 3), 1, far);
    const QelKnotVector knotsV(RandomKnots(degreeV, 1 + (k / 2) % 3), 1, -far);
    const int rows = knotsU.GetNumberOfControlPoints();
    const int columns = knotsV.GetNumberOfControlPoints();
    const double scale = k % 4 == 1 ? 1e-3 : k % 4 == 2 ? 1e3 : k % 4 == 3 ? 1e-4 : 1;
    const QelMathVector shift =
        k % 5 == 2 ? QelMathVector(3e4, -2e4, 1e4) * scale : QelMathVector();
    const bool isReversed = k % 6 == 5;
    QelMathGridOfPoints poles(rows, columns);
    std::vector<double> weights;
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < columns; ++j) {
        const int row = isReversed ? rows - 1 - i : i;
        poles(i, j) = QelMathPoint(scale * (row + Random(-0.3, 0.3)),
                                   scale * (j + Random(-0.3, 0.3)), scale * Random(-0.5, 0.5)) +
                      shift;
        weights.push_back(std::exp(Random(-1, 1)));
      }
    }
    for (int heavy = 0; heavy <= k % 2; ++heavy) {
      const int i = static_cast<int>(Random(0, rows - 1e-3));
      const int j = static_cast<int>(Random(0, columns - 1e-3));
      weights[i * columns + j] = std::pow(10.0, Random(2, 4));
      poles(i, j) =
          poles(i, j) + QelMathVector(Random(-30, 30), Random(-5, 5), Random(-5, 5)) * scale;
    }
    const QelSurface* surface =
        factory->CreateNurbsSurface(knotsU, knotsV, true, poles, weights.data());
    const QelSurLimits limits = surface->GetLimits();
    // The rounding of the coordinates about the patch, and that of the parameters at a place.
    const double size = shift.Norm() + scale * rows;
    const double tolerance = 1e-12 * size;
    const auto rounding = [&](const QelSurParam& at) {
      QelMathVector du;
      QelMathVector dv;
      surface->EvalFirstDeriv(at, du, dv);
      return 4 * std::numeric_limits<double>::epsilon() *
             (std::abs(at.GetU()) * du.Norm() + std::abs(at.GetV()) * dv.Norm());
    };
    std::vector<QelSurParam> places;
    std::vector<QelMathPoint> points;
    for (int n = 0; n < 12; ++n) {
      places.emplace_back(Random(0, 1), Random(0, 1), limits);
      QelMathVector du;
      QelMathVector dv;
      surface->EvalFirstDeriv(places.back(), du, dv);
      const double offset = std::pow(10.0, Random(-13, -2)) * scale * (n % 2 == 0 ? 1 : -1);
      points.push_back(surface->EvalPoint(places.back()) + du.Cross(dv).Normalized() * offset);
    }
    for (int l = 0; l < 2; ++l) {
      const auto distance = Own(QelCreateDistanceMin(
          factory, GetVyrSoftwareConfiguration(levels[l]), QelMathO, surface, QelSkillAdvanced));
      for (int n = 0; n < 12; ++n) {
        distance->SetPoint(points[n]);
        distance->Run();
        const QelSurParam foot = distance->GetSurParam();
        const double there = surface->EvalPoint(places[n]).DistanceTo(points[n]);
        const double bound = there + tolerance + rounding(places[n]) + rounding(foot);
        if (distance->GetDistance() > bound) ++misses[l];
        if (distance->GetDistance() > bound + 1e-6 * size) ++farMisses[l];
        EXPECT_NEAR(surface->EvalPoint(foot).DistanceTo(points[n]), distance->GetDistance(),
                    tolerance + rounding(foot));
      }
    }
  }
  EXPECT_EQ(misses[0], 0);
  EXPECT_GT(farMisses[1], 0) << "the family no longer shows what the former search missed";
}

TEST_F(Distance, PolesSeamsAndCentresOfASphere) {
  const QelCurve* meridian = factory->CreateCircle(
      15, {QelMathO, QelMathVector(1, 0, 0), QelMathVector(0, 0, 1)}, -QelPIBY2, QelPIBY2);
  const QelSurface* spheres[] = {factory->CreateSphere({}, 15, 0, Qel2PI, -QelPIBY2, QelPIBY2),
                                 factory->CreateRevolutionSurface(meridian, {}, 0, Qel2PI)};
  for (const QelSurface* sphere : spheres) {
    SCOPED_TRACE(sphere->IsA());
    const auto distance = Own(QelCreateDistanceMin(nullptr, QelMathO, sphere));
    EXPECT_NEAR(distance->GetDistance(), 15, 1e-12);
    EXPECT_EQ(distance->GetSurParam(), sphere->GetLimits().GetLow());
    for (const double aside : {0.0, 1e-5, 1e-2}) {
      const QelMathVector radial(-aside, 2 * aside, 19);
      distance->SetPoint(QelMathPoint(radial));
      distance->Run();
      EXPECT_THAT(distance->GetPointOnSurface()->GetMathPoint(),
                  IsNear(QelMathPoint(radial.Normalized() * 15), 1e-10));
    }
    const bool turnsInU = sphere == spheres[0];
    for (const double side : {0.0, 1.0}) {
      const QelSurParam seam(turnsInU ? side : 0.7, turnsInU ? 0.7 : side, sphere->GetLimits());
      distance->SetPoint(sphere->EvalPoint(seam) * 1.5,
                         {0.3 + 0.4 * side, 0.3 + 0.4 * side, sphere->GetLimits()});
      distance->Run();
      EXPECT_LT(distance->GetSurParam().DistanceTo(seam), 1e-11);
    }
  }
}

// A model far past its size: a rational wave some 4e4 long in 27 arcs, 2e4 from the origin, swept
// by a few resolutions in a factory of scale 1e-6. The rounding of its coordinates, some 1e-11, is
// above the error a stand-in is held to there: were the pieces halved for it, every one would
// reach the depth bound (440,000 pieces, most of them on top of each other across the strip).
TEST_F(Distance, SurfaceFarPastTheModelSizeIsCutToTheRoundingOfItsPoints) {
  const QelGeoFactoryPtr far(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e-6)));
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  std::vector<double> knots = {0};
  for (int i = 0; i < 30; ++i) {
    poles.push_back({2e4 + 1.4e3 * i, 1.5e3 * std::sin(1.3 * i), 6e3 + 4e2 * std::cos(0.7 * i)});
    weights.push_back(1 + 0.6 * std::sin(2.1 * i));
    if (i < 27) knots.push_back(knots.back() + 0.4 + 0.11 * (i % 4));
  }
  const QelCurve* wave = far->CreateSimCurve(far->CreateNurbsCurve(
      QelKnotVector::CreateClamped(3, knots, 1), true, poles, weights.data()));
  const QelSurface* strip =
      far->CreateTabulatedCylinder(wave, wave->GetLimits(), {0.3, -0.5, 0.81}, 0, 7e-9);
  const QelMathVector across = QelMathVector(1, 3, -2).Normalized();

  const auto distance = Own(QelCreateDistanceMin(far.get(), QelMathO, strip, QelSkillAdvanced));
  const auto started = std::chrono::steady_clock::now();
  for (int k = 0; k <= 60; ++k) {
    const QelMathPoint onStrip = strip->EvalPoint({k / 60.0, (k % 5) / 4.0, strip->GetLimits()});
    const double aside = k % 3 == 0 ? 1e-8 * k : 0.0;
    const QelMathPoint point = onStrip + across * aside;
    distance->SetPoint(point);
    distance->Run();
    // No farther than the point it came from, and on the strip, within the rounding of 6e4.
    EXPECT_LE(distance->GetDistance(), aside + 1e-10);
    EXPECT_NEAR(distance->GetDistance(),
                strip->EvalPoint(distance->GetSurParam()).DistanceTo(point), 1e-10);
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
  EXPECT_LT(spent.count(), 2.0);  // 6 s in a release build when cut to the depth bound
}

// The family's surfaces with an end span squeezed to 1e-12 of their range, the poles kept, at each
// side in turn: a piece of ordinary size over that span, where a parameter's last digit moves the
// surface by up to a resolution. Points of the surface in and beside the span and on its borders,
// points off it along the normal, past a border, and halfway between the points of neighbouring
// parameters each have a place of the surface at parameters that a double holds, within a known
// distance. From the level every one is answered no farther than that, to a thousandth of the
// resolution; before it the descents ended a few steps of that digit from the foot, some 3
// resolutions off.
TEST_F(Distance, FeetBesideATinyEndSpanAreFoundToTheGrainOfTheirParameters) {
  const test::FamilyRow rows[] = {{2, true, 1, 1e4, false, 0.7},
                                  {3, true, 1e3, 1e6, true},
                                  {4, true, 1, 1e5, true, 0.7, true, true},
                                  {5, false, 1e-3, 10, false, 0.7}};
  constexpr double kSpan = 1e-12;
  const double fractions[] = {0,   0.1 * kSpan,   0.5 * kSpan, kSpan,           3 * kSpan, 0.4,
                              0.8, 1 - 3 * kSpan, 1 - kSpan,   1 - 0.5 * kSpan, 1};
  const short former = QelVyrVersionLevel_NearestPoint_DescentsWalkedThroughCoarseGrain - 1;
  double worstFormer = 0;
  for (const test::FamilyRow& row : rows) {
    const QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    const double resolution = model->GetResolution(0);
    const QelNurbsSurface* base = test::FamilySurface(*model, row);
    for (int side = 0; side < 4; ++side) {
      SCOPED_TRACE(testing::Message() << row.Name() << " side " << side);
      const QelSurface* surface = test::SqueezedEndSpan(*model, *base, side, kSpan);
      const QelSurLimits& limits = surface->GetLimits();
      for (const short level : {GetKqfVyrLevel(), former}) {
        const auto distance = Own(QelCreateDistanceMin(
            model.get(), GetVyrSoftwareConfiguration(level), QelMathO, surface, QelSkillAdvanced));
        double worst = 0;
        for (const double a : fractions) {
          for (const double b : fractions) {
            const QelSurParam at(a, b, limits);
            const QelSurParam next(std::nextafter(at.GetU(), a < 0.5 ? QelMathInfinite : -1e300),
                                   std::nextafter(at.GetV(), b < 0.5 ? QelMathInfinite : -1e300),
                                   limits);
            const QelMathPoint onIt = surface->EvalPoint(at);
            QelMathVector du, dv;
            surface->EvalFirstDeriv(at, du, dv);
            const QelMathVector normal = du.Cross(dv).Normalized();
            const double off = 0.01 * row.size;
            std::vector<std::pair<QelMathPoint, double>> points = {
                {onIt, 0},
                {onIt + normal * off, off},
                {onIt + (surface->EvalPoint(next) - onIt) * 0.5,
                 0.5 * surface->EvalPoint(next).DistanceTo(onIt)}};
            const bool onSideU = a == 0 || a == 1;
            if (onSideU != (b == 0 || b == 1)) {
              // Out across the side, and up along the normal.
              const QelMathVector inward =
                  onSideU ? du * (a == 0 ? 1.0 : -1.0) : dv * (b == 0 ? 1.0 : -1.0);
              QelMathVector out = normal.Cross(onSideU ? dv : du).Normalized();
              if (out.Dot(inward) > 0) out = out * -1.0;
              points.push_back(
                  {onIt + out * off + normal * (0.5 * off), std::hypot(off, 0.5 * off)});
            }
            for (const auto& [point, known] : points) {
              distance->SetPoint(point);
              distance->Run();
              const double there = surface->EvalPoint(distance->GetSurParam()).DistanceTo(point);
              worst = std::max({worst, there - known, std::abs(distance->GetDistance() - there)});
            }
          }
        }
        if (level == former) {
          worstFormer = std::max(worstFormer, worst / resolution);
        } else {
          EXPECT_LE(worst, 1e-3 * resolution);
        }
      }
    }
  }
  EXPECT_GT(worstFormer, 1.0);
}

// The same surfaces, descended to from the known foot itself. From the level a descent answers a
// place of the surface no farther than the known distance, and the distance of the place it
// answers, to a thousandth of the resolution. Before it a place one span of 1e-12 from a side was
// put on the side, a whole span's sweep from where it stood, with the distance of the place it
// left: thousands of resolutions off.
TEST_F(Distance, DescentsBesideATinyEndSpanAnswerThePlaceTheyMeasure) {
  const test::FamilyRow rows[] = {{3, true, 1e-3, 0, false},
                                  {4, true, 1, 1e5, true, 0.7},
                                  {2, false, 1e3, 1e6, false, 0.7, true, true}};
  constexpr double kSpan = 1e-12;
  const double fractions[] = {0,   0.1 * kSpan,   kSpan,         2 * kSpan, 3 * kSpan,
                              0.5, 1 - 3 * kSpan, 1 - 2 * kSpan, 1 - kSpan, 1};
  const int former = QelVyrVersionLevel_SurfaceDescent_WalkedThroughCoarseGrain - 1;
  double worstFormer = 0;
  for (const test::FamilyRow& row : rows) {
    const QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    const double resolution = model->GetResolution(0);
    const QelNurbsSurface* base = test::FamilySurface(*model, row);
    for (int side = 0; side < 4; ++side) {
      SCOPED_TRACE(testing::Message() << row.Name() << " side " << side);
      const QelSurface* surface = test::SqueezedEndSpan(*model, *base, side, kSpan);
      const QelSurLimits& limits = surface->GetLimits();
      for (const int level : {int(GetKqfVyrLevel()), former}) {
        const QelFormerFeetWithinReach atLevel(level);
        double worst = 0;
        for (const double a : fractions) {
          for (const double b : fractions) {
            const QelSurParam at(a, b, limits);
            const QelSurParam next(std::nextafter(at.GetU(), a < 0.5 ? QelMathInfinite : -1e300),
                                   std::nextafter(at.GetV(), b < 0.5 ? QelMathInfinite : -1e300),
                                   limits);
            const QelMathPoint onIt = surface->EvalPoint(at);
            QelMathVector du, dv;
            surface->EvalFirstDeriv(at, du, dv);
            const double off = 0.01 * row.size;
            const std::pair<QelMathPoint, double> points[] = {
                {onIt, 0},
                {onIt + du.Cross(dv).Normalized() * off, off},
                {onIt + (surface->EvalPoint(next) - onIt) * 0.5,
                 0.5 * surface->EvalPoint(next).DistanceTo(onIt)}};
            for (const auto& [point, known] : points) {
              QelSurParam foot;
              const double answered = QelDescendToSurface(*surface, point, at, foot);
              const double there = surface->EvalPoint(foot).DistanceTo(point);
              worst = std::max({worst, there - known, std::abs(answered - there)});
            }
          }
        }
        if (level == former) {
          worstFormer = std::max(worstFormer, worst / resolution);
        } else {
          EXPECT_LE(worst, 1e-3 * resolution);
        }
      }
    }
  }
  EXPECT_GT(worstFormer, 100.0);
}

// A bicubic whose poles all lie on one skew line, away from the origin, on uneven knots, plain or
// with weights: the patch is the segment between its first and last poles, and is nearest to a
// point along a whole curve of places. From the level the search bounds such a piece along its
// line; before it, as without a configuration, it was halved to the bounds of the subdivision,
// some 35 ms a point in a release build. Both answer the distance to the segment and a place at
// that distance, though not always the same place: a record answers as it did.
TEST_F(Distance, APatchWithoutAreaIsNearestAsTheSegmentItLiesOn) {
  const double knots[] = {0, 0.4, 1};
  const QelKnotVector vector = QelKnotVector::CreateClamped(3, knots, 1);
  const QelMathPoint start(40, -25, 13);
  const QelMathVector along = QelMathVector(3, -2, 6).Normalized();
  QelMathGridOfPoints poles(5, 5);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) poles(i, j) = start + along * (20.0 * i + 5.0 * j);
  }
  const auto toSegment = [&](const QelMathPoint& point) {
    const double s = std::clamp((point - start).Dot(along), 0.0, 100.0);
    return point.DistanceTo(start + along * s);
  };
  const short former = QelVyrVersionLevel_NearestPoint_PieceOnALineBoundAlongIt - 1;
  for (const short level : {kQelCurrentLevel, former}) {
    const auto started = std::chrono::steady_clock::now();
    const int points = level == former ? 6 : 60;
    for (const bool rational : {false, true}) {
      SCOPED_TRACE(testing::Message() << (rational ? "rational" : "polynomial") << " " << level);
      const auto weights = RandomWeights(25);
      const QelSurface* patch =
          factory->CreateNurbsSurface(vector, vector, rational, poles, weights.data());
      const auto distance = Own(QelCreateDistanceMin(factory, GetVyrSoftwareConfiguration(level),
                                                     QelMathO, patch, QelSkillAdvanced));
      for (int k = 0; k < points; ++k) {
        const QelMathPoint point =
            start + along * Random(-20, 120) + RandomPoint(k % 4 == 0 ? 0.01 : 30);
        distance->SetPoint(point);
        if (k % 2 == 1) distance->SetPoint(point, {Random(0, 1), Random(0, 1), patch->GetLimits()});
        distance->Run();
        EXPECT_NEAR(distance->GetDistance(), toSegment(point), 1e-11) << k;
        EXPECT_NEAR(patch->EvalPoint(distance->GetSurParam()).DistanceTo(point),
                    distance->GetDistance(), 1e-11);
      }
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    if (level != former) {
      EXPECT_LT(spent.count(), 2.0);  // 4 s in a release build before
    }
  }
}

TEST_F(Distance, SurfaceLimitsMayBeUnboundedOrWithoutWidth) {
  const QelSurface* halfPipe = factory->CreateCylinder({}, 5, 0, 10, 0, 3);
  const auto distance =
      Own(QelCreateDistanceMin(factory, QelMathPoint(3, -4, 70), halfPipe, QelSkillAdvanced));
  const struct {
    QelSurLimits limits;
    double distance;
  } cases[] = {{{0, -1e6, 15, 1e6}, std::sqrt(20.0)},
               {{2.5 * QelPI, 0, 2.5 * QelPI, 100}, std::sqrt(90.0)},
               {{0, 66, 0, 66}, 6}};
  for (const auto& test : cases) {
    distance->SetLimits(test.limits);
    distance->Run();
    EXPECT_NEAR(distance->GetDistance(), test.distance, 1e-12);
  }
}

TEST_F(Distance, BetweenCurvesMatchesClosedForms) {
  const auto segment = [&](const QelMathPoint& a, const QelMathPoint& b) {
    return factory->CreateLine(a, b);
  };
  const auto circle = [&](double radius, double x, double z, double from, double to) {
    return factory->CreateCircle(radius, {QelMathPoint(x, 0, z), QelMathK}, from, to);
  };
  const struct {
    const char* name;
    const QelCurve* first;
    const QelCurve* second;
    double distance;
    double firstParam;
  } cases[] = {
      {"skew axes", factory->CreateLine(QelMathO, QelMathVector(1, 0, 0)),
       factory->CreateLine(QelMathPoint(5, 2, 3), QelMathVector(1, 1, 0)), 3, 3},
      {"parallel", segment({0, 0, 0}, {10, 0, 0}), segment({12, 3, 4}, {6, 3, 4}), 5, 6},
      {"crossing at a knot", Polyline({{0, 0, 0}, {2, 1, 0}, {5, 0, 0}}),
       segment({2, 1, -1}, {2, 1, 3}), 0, 1},
      {"end to end", segment({0, 0, 0}, {3, 4, 0}), segment({4, 6, 2}, {9, 9, 9}), 3, 5},
      {"circles apart", circle(5, 0, 0, -1, 2), circle(3, 10, 0, 0.3, 6), 2, 0},
      {"coaxial arcs", circle(5, 0, 0, 0, 4), circle(8, 0, 4, 1, 6), 5, 5},
      {"overlapping arcs", QuarterCircle(7), circle(7, 0, 0, QelPI / 4, 3), 0, 4},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto distance = Own(QelCreateDistanceMin(factory, test.first, test.second));
    EXPECT_NEAR(distance->GetDistance(), test.distance, 1e-12);
    EXPECT_NEAR(distance->GetCrvParam(1).GetParam(), test.firstParam, 1e-9);
    EXPECT_NEAR(distance->GetPointOnCurve(1)->GetMathPoint().DistanceTo(
                    distance->GetPointOnCurve(2)->GetMathPoint()),
                test.distance, 1e-12);
  }
  const auto tangent =
      Own(QelCreateDistanceMin(factory, circle(5, 0, 0, -1, 2), circle(3, 2, 0, -2, 0.7)));
  EXPECT_NEAR(tangent->GetDistance(), 0, 1e-12);
}

TEST_F(Distance, BetweenCurvesBeatsTheDistanceFromEverySample) {
  for (int i = 0; i < 24; ++i) {
    SCOPED_TRACE(i);
    const QelCurve* first = RandomCurve(RandomKnots(1 + i % 5, 5), i % 2 == 0);
    const QelCurve* second =
        RandomCurve(RandomKnots(3, 4, 1 + i % 3), i % 4 == 0, RandomPoint(2.0 * i));
    const QelCrvLimits limits = RandomLimits(*first);
    const auto distance = Own(QelCreateDistanceMin(factory, first, second, QelSkillAdvanced));
    distance->SetLimits(limits, second->GetLimits());
    distance->Run();
    const auto fromPoint =
        Own(QelCreateDistanceMin(factory, first->EvalPoint(distance->GetCrvParam(1)), second));
    EXPECT_TRUE(limits.IsContaining(distance->GetCrvParam(1)));
    EXPECT_NEAR(distance->GetDistance(), fromPoint->GetDistance(), 1e-11);
    for (const QelMathPoint& sample : Samples(*first, limits, 600)) {
      fromPoint->SetPoint(sample);
      fromPoint->Run();
      ASSERT_LE(distance->GetDistance(), fromPoint->GetDistance() + 1e-12);
    }
  }
}

TEST_F(Distance, RefusesBadInputAndOutlivesItsCurve) {
  QelCurve* curve = QuarterCircle(2);
  const QelCurve* noCurve = nullptr;
  const QelPoint* noPoint = nullptr;
  EXPECT_EQ(RaisedCode([&] { QelCreateDistanceMin(factory, QelMathO, noCurve); }), kNullInput);
  EXPECT_EQ(RaisedCode([&] { QelCreateDistanceMin(factory, noPoint, curve); }), kNullInput);
  EXPECT_EQ(RaisedCode([&] { QelCreateDistanceMin(factory, QelMathPoint(0, NAN, 0), curve); }),
            kBadValue);

  const auto distance = Own(QelCreateDistanceMin(factory, factory->CreateCartesianPoint(3, 4, 0),
                                                 curve, QelSkillAdvanced));
  EXPECT_EQ(RaisedCode([&] { distance->GetDistance(); }), kNoSolution);
  EXPECT_EQ(RaisedCode([&] { distance->SetLimits({}); }), kBadValue);
  distance->Run();
  factory->Remove(curve);
  distance->SetPoint(QelMathO);
  EXPECT_NEAR(distance->GetDistance(), 3, 1e-14);
}

/// Edits of a geometry whose search structure is kept with it. Each moves the nearest point far
/// from where the structure built before the edit would look for it.
template <class Geometry>
struct KeptStructureEdit {
  const char* name;
  void (*edit)(Geometry& geometry);
};

/// A fresh operator and one made before the edit, against the least of dense samples, which it
/// answers. Each distance is that of its foot.
template <class Target, class Operator, class Sample>
double ExpectTrueDistance(const QelGeoFactory* factory, const Target* target,
                          const QelMathPoint& point, const Sample& sample, int steps,
                          Operator& reused) {
  double least = QelMathInfinite;
  for (int i = 0; i <= steps; ++i) {
    for (int j = 0; j <= (sample.isSurface ? steps : 0); ++j) {
      least = std::min(least, sample.at(1.0 * i / steps, 1.0 * j / steps).DistanceTo(point));
    }
  }
  reused.Run();
  const std::unique_ptr<Operator> fresh(QelCreateDistanceMin(factory, point, target));
  for (const Operator* distance : {&reused, fresh.get()}) {
    EXPECT_LE(distance->GetDistance(), least + 1e-12);
    EXPECT_NEAR(distance->GetDistance(), sample.Foot(*distance).DistanceTo(point), 1e-12);
  }
  return least;
}

/// Fourteen poles that zigzag along x, but for the ninth, which hooks back over the start; it
/// has the weight. The point over the start is nearest to the start until an edit brings the hook
/// to it, where the structure built before would not look.
constexpr QelMathPoint kOverTheStart(0, -3, 10);

std::pair<std::vector<QelMathPoint>, std::vector<double>> HookedWave(double weight) {
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 14; ++i) poles.push_back({10.0 * i, i % 2 == 0 ? -3.0 : 3.0, 0});
  poles[8] = {0, -3, 11};
  std::vector<double> weights(14, 1.0);
  weights[8] = weight;
  return {poles, weights};
}

/// A 7 by 8 net of poles in a chequer of heights, but for pole (3, 4) from 0, which hooks back over
/// the first corner; it has the weight.
constexpr QelMathPoint kOverTheCorner(0, 0, 10);

std::pair<QelMathGridOfPoints, std::vector<double>> HookedChequer(double weight) {
  QelMathGridOfPoints poles(7, 8);
  std::vector<double> weights(56, 1.0);
  for (int i = 0; i < 7; ++i) {
    for (int j = 0; j < 8; ++j) poles(i, j) = {10.0 * i, 10.0 * j, (i + j) % 2 == 0 ? 1.0 : -1.0};
  }
  poles(3, 4) = {0, 0, 11};
  weights[3 * 8 + 4] = weight;
  return {poles, weights};
}

/// Knots of a cubic, with three inner ones that crowd about `crowd`.
QelKnotVector CrowdedKnots(int poleCount, double crowd) {
  std::vector<double> knots;
  for (int i = 0; i <= poleCount - 3; ++i) knots.push_back(i);
  for (const int k : {-1, 0, 1}) knots[static_cast<int>(crowd) + k] = crowd + 0.001 * k;
  return QelKnotVector::CreateClamped(3, knots, 1);
}

TEST_F(Distance, CurveKeepsItsSearchUntilItChanges) {
  const KeptStructureEdit<QelNurbsCurve> edits[] = {
      {"pole",
       [](QelNurbsCurve& curve) {
         curve.SetOneControlPoint(9, {-45, -6, 15});
       }},
      {"weight",
       [](QelNurbsCurve& curve) {
         const auto [poles, weights] = HookedWave(300);
         curve.Set(*curve.GetKnotVector(), true, poles, weights.data());
       }},
      {"knots",
       [](QelNurbsCurve& curve) {
         const auto [poles, weights] = HookedWave(1);
         curve.Set(CrowdedKnots(14, 7), false, poles);
       }},
      {"limits",
       [](QelNurbsCurve& curve) {
         curve.SetLimits({0.5, 10.5});
       }},
  };
  for (const auto& [name, edit] : edits) {
    SCOPED_TRACE(name);
    const auto [poles, weights] = HookedWave(1);
    QelNurbsCurve* curve = factory->CreateNurbsCurve(CrowdedKnots(14, 3), false, poles);
    const auto reused = Own(QelCreateDistanceMin(factory, kOverTheStart, curve));
    ASSERT_NE(QelGetShapeCache(*curve), nullptr);
    const double before = reused->GetDistance();
    edit(*curve);
    EXPECT_EQ(QelGetShapeCache(*curve), nullptr);
    const QelCrvLimits limits = curve->GetLimits();
    struct {
      const QelCurve* curve;
      QelCrvLimits limits;
      bool isSurface = false;
      QelMathPoint at(double ratio, double) const { return curve->EvalPoint({ratio, limits}); }
      QelMathPoint Foot(const QelDistanceMinPtCrv& distance) const {
        return curve->EvalPoint(distance.GetCrvParam());
      }
    } sample{curve, limits};
    reused->SetLimits(limits);
    const double after = ExpectTrueDistance(factory, static_cast<const QelCurve*>(curve),
                                            kOverTheStart, sample, 40000, *reused);
    // The pole and the weight bring the hook to the point.
    if (name[0] == 'p' || name[0] == 'w') {
      EXPECT_LT(after, before - 1);
    }
  }
}

TEST_F(Distance, SurfaceKeepsItsSearchUntilItChanges) {
  const KeptStructureEdit<QelNurbsSurface> edits[] = {
      {"pole",
       [](QelNurbsSurface& surface) {
         surface.SetOneControlPoint(4, 5, {-37.5, -50, 22.5});
       }},
      {"weight",
       [](QelNurbsSurface& surface) {
         const auto [poles, weights] = HookedChequer(400);
         surface.Set(*surface.GetKnotVectorU(), *surface.GetKnotVectorV(), true, poles,
                     weights.data());
       }},
      {"knots",
       [](QelNurbsSurface& surface) {
         const auto [poles, weights] = HookedChequer(1);
         const double u[] = {0, 0.1, 0.2, 3.9, 4};
         surface.Set(QelKnotVector::CreateClamped(3, u, 1), *surface.GetKnotVectorV(), false,
                     poles);
       }},
      {"limits",
       [](QelNurbsSurface& surface) {
         surface.SetLimits({{0.4, 0.3}, {3.9, 4.2}});
       }},
  };
  for (const auto& [name, edit] : edits) {
    SCOPED_TRACE(name);
    const auto [poles, weights] = HookedChequer(1);
    const double u[] = {0, 1, 2, 3, 4};
    const double v[] = {0, 1, 2, 3, 4, 5};
    QelNurbsSurface* surface = factory->CreateNurbsSurface(
        QelKnotVector::CreateClamped(3, u, 1), QelKnotVector::CreateClamped(3, v, 1), false, poles);
    const auto reused = Own(QelCreateDistanceMin(factory, kOverTheCorner, surface));
    ASSERT_NE(QelGetShapeCache(*surface), nullptr);
    const double before = reused->GetDistance();
    edit(*surface);
    EXPECT_EQ(QelGetShapeCache(*surface), nullptr);
    const QelSurLimits limits = surface->GetLimits();
    struct {
      const QelSurface* surface;
      QelSurLimits limits;
      bool isSurface = true;
      QelMathPoint at(double u, double v) const { return surface->EvalPoint({u, v, limits}); }
      QelMathPoint Foot(const QelDistanceMinPtSur& distance) const {
        return surface->EvalPoint(distance.GetSurParam());
      }
    } sample{surface, limits};
    reused->SetLimits(limits);
    const double after = ExpectTrueDistance(factory, static_cast<const QelSurface*>(surface),
                                            kOverTheCorner, sample, 500, *reused);
    if (name[0] == 'p' || name[0] == 'w') {
      EXPECT_LT(after, before - 1);
    }
  }
}

TEST_F(Distance, SearchIsKeptOnlyWhereNoSupportCanChangeUnseen) {
  QelMathGridOfPoints poles(4, 4);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) poles(i, j) = {10.0 * i, 10.0 * j, 0};
  }
  QelNurbsSurface* support = factory->CreateNurbsSurface(
      QelKnotVector::CreateOneArc(3, 0, 1), QelKnotVector::CreateOneArc(3, 0, 1), false, poles);
  const QelCurve* onSupport = factory->CreatePLine({0.5, 0}, {0.5, 1}, support);
  const QelMathPoint point(15, 15, 40);
  const auto distance = Own(QelCreateDistanceMin(factory, point, onSupport));
  EXPECT_EQ(QelGetShapeCache(*onSupport), nullptr);
  EXPECT_NEAR(distance->GetDistance(), 40, 1e-9);
  // The curve follows its support up to z = 20 at its middle.
  for (const int j : {2, 3}) support->SetOneControlPoint(2, j, {10, 10.0 * (j - 1), 40});
  for (const int j : {2, 3}) support->SetOneControlPoint(3, j, {20, 10.0 * (j - 1), 40});
  distance->Run();
  const QelMathPoint middle = onSupport->EvalPoint({0.5, onSupport->GetLimits()});
  EXPECT_LE(distance->GetDistance(), middle.DistanceTo(point) + 1e-12);

  QelLockSurface(support);
  Own(QelCreateDistanceMin(factory, point, support, 1, QelSkillBasic))->Run();
  ASSERT_NE(QelGetShapeCache(*support), nullptr);
  factory->Remove(support);
  EXPECT_EQ(QelGetShapeCache(*support), nullptr);
  QelUnlockSurface(support);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

/// The distance from `point` to the segment from `a` to `b`, in closed form.
double DistanceToSegment(const QelMathPoint& point, const QelMathPoint& a, const QelMathPoint& b) {
  const QelMathVector along = b - a;
  const double t = std::clamp((point - a).Dot(along) / along.SquareNorm(), 0.0, 1.0);
  return point.DistanceTo(a + t * along);
}

TEST_F(Distance, LargestDistanceClimbsThePeaksThatTheHighestSamplesMiss) {
  // From a straight segment 1 above a polyline with five shallow dips, each seen by a sample at
  // its bottom, and a narrow deep notch that one sample sees just above the plain, whose walls
  // keep the nearest points 1.044 away where the dips give 1.03: the largest is at the notch,
  // whose sample is the lowest peak of the samples.
  struct Case {
    QelMathVector offset;
    bool reversed;
  };
  for (const Case& c : {Case{{0, 0, 0}, false}, Case{{300, -120, 70}, true}}) {
    SCOPED_TRACE(c.reversed ? "far, reversed" : "at the origin");
    std::vector<QelMathPoint> ends = {{0, 1, 0}, {10, 1, 0}};
    std::vector<QelMathPoint> corners = {{-1, 0, 0}};
    for (int dip = 0; dip < 5; ++dip) {
      corners.push_back({0.625 + 1.25 * dip, -0.03, 0});
      corners.push_back({1.25 + 1.25 * dip, 0, 0});
    }
    for (const QelMathPoint& point : {QelMathPoint(6.8, 0, 0), QelMathPoint(7.1, -0.2, 0),
                                      QelMathPoint(7.4, 0, 0), QelMathPoint(11, 0, 0)}) {
      corners.push_back(point);
    }
    for (QelMathPoint& point : ends) point = point + c.offset;
    for (QelMathPoint& point : corners) point = point + c.offset;
    if (c.reversed) std::reverse(ends.begin(), ends.end());
    const QelNurbsCurve* from = Polyline(ends);
    const QelNurbsCurve* to = Polyline(corners);
    double dense = 0;
    for (int s = 0; s <= 100000; ++s) {
      const QelMathPoint point = from->EvalPoint({s / 100000.0, from->GetLimits()});
      double least = QelMathInfinite;
      for (std::size_t k = 0; k + 1 < corners.size(); ++k) {
        least = std::min(least, DistanceToSegment(point, corners[k], corners[k + 1]));
      }
      dense = std::max(dense, least);
    }
    ASSERT_GT(dense, 1.04);
    const double largest = QelLargestDistance(factory, nullptr, *from, from->GetLimits(), *to);
    EXPECT_GE(largest, dense - 1e-9);
    EXPECT_LE(largest, dense + 1e-9);
  }
}

}  // namespace
}  // namespace galvorn
