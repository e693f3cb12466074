#include "sweep/marching/segment_checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "galvorn/platform/numerics/function/hermite.h"
#include "galvorn/platform/numerics/function/vectorial_function.h"
#include "galvorn/platform/numerics/function/wide_lanes.h"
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

TEST_F(SegmentCheckerTest, ADeviationFarBelowTheSegmentsLengthIsMeasuredWhole) {
  // A segment 0.7 long of a parabola in the plane z = 0, 40 units out, and check points beside it
  // at a height delta: the distance is delta. Read from the expanded square, whose terms reach the
  // square of the distance along the segment, it is lost below some 1e-8; from the level that says
  // so, where that rounding outgrows a thousandth of the squared tolerance (1e-18 here), it is read
  // on the coordinates and whole. At a squared tolerance it cannot reach (1e-6), and in a blend's
  // checker, the expanded square keeps its bits.
  ClosedFormShape shape({{0.0, 1.0}}, 1.0, {1}, HelixPole);
  QelFrFGeneratingShape* shapes[] = {&shape};
  QelFrFShapeEvaluator evaluator(factory, config, 1, shapes);
  const double length = 0.7, bend[3] = {0.3, -0.8, 0};
  const double p0[3] = {40, 3, 0}, d0[3] = {0.6, 0.8, 0};
  double p1[3], d1[3];
  for (int c = 0; c < 3; ++c) {
    p1[c] = p0[c] + length * d0[c] + 0.5 * length * length * bend[c];
    d1[c] = d0[c] + length * bend[c];
  }
  const auto measure = [&](int level, double u, double delta, double eps2 = 1e-18,
                           bool blend = false) {
    QelMarchingSegmentChecker checker(factory, *factory->GetTolerance(), 3, &evaluator, eps2, 1.0);
    checker.SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    if (blend) checker.KeepExpandedDistances();
    const double s = u * length;
    const double q[3] = {p0[0] + s * d0[0] + 0.5 * s * s * bend[0],
                         p0[1] + s * d0[1] + 0.5 * s * s * bend[1], delta};
    return checker.Deviation(0, p0, d0, bend, 1, p1, d1, bend, length, u, q, 0, nullptr);
  };
  const int level = QelVyrVersionLevel_Sweep_Interpol_DistanceOnCoordinates;
  for (const double u : {0.31, 0.5, 0.77}) {
    for (const double delta : {5e-10, 4.7e-9, 3e-8, 1e-5}) {
      EXPECT_NEAR(measure(level, u, delta), delta * delta, 1e-6 * delta * delta)
          << u << " " << delta;
      // The former measure: 0 at 5e-10, 3.7e-9 or 0 at 4.7e-9.
      const double former = measure(level - 1, u, delta);
      if (delta < 1e-8) {
        EXPECT_LT(std::sqrt(std::max(former, 0.0)), 0.85 * delta) << u << " " << delta;
      }
      EXPECT_EQ(std::bit_cast<std::uint64_t>(measure(level, u, delta, 1e-18, true)),
                std::bit_cast<std::uint64_t>(former));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(measure(level, u, delta, 1e-6)),
                std::bit_cast<std::uint64_t>(measure(level - 1, u, delta, 1e-6)));
    }
  }
}

TEST_F(SegmentCheckerTest, AMeasureIsReusedOnlyForTheSameQueryAndSettings) {
  // Two straight blocks; the check point lies near the first and far from the second. A checker
  // that has answered other queries before gives the bits of a fresh one.
  ClosedFormShape shape({{0.0, 1.0}}, 1.0, {2}, HelixPole);
  QelFrFGeneratingShape* shapes[] = {&shape};
  QelFrFShapeEvaluator evaluator(factory, config, 1, shapes);
  const double p0[6] = {0, 0, 0, 0, 1, 0}, p1[6] = {1, 0, 0, 1, 1, 0};
  const double d[6] = {1, 0, 0, 1, 0, 0}, s[6] = {};
  double q[6] = {0.5, 0.01, 0, 0.5, 1.2, 0};
  const int firstOnly[2] = {1, 0};
  std::vector<double> out(6), freshOut(6);
  auto fresh = [&](double length, int mode, const int* types) {
    QelMarchingSegmentChecker checker(factory, *factory->GetTolerance(), 6, &evaluator, 1e-6, 1.0);
    checker.SetSoftwareConfiguration(config);
    if (types) checker.SetBlockTypes(types, nullptr);
    return checker.Deviation(0, p0, d, s, 1, p1, d, s, length, 0.5, q, mode, freshOut.data());
  };
  QelMarchingSegmentChecker kept(factory, *factory->GetTolerance(), 6, &evaluator, 1e-6, 1.0);
  kept.SetSoftwareConfiguration(config);
  auto ask = [&](double length, int mode) {
    return kept.Deviation(0, p0, d, s, 1, p1, d, s, length, 0.5, q, mode, out.data());
  };
  const double far = ask(1.0, 0);
  EXPECT_EQ(far, fresh(1.0, 0, nullptr));
  EXPECT_EQ(ask(1.3, 0), fresh(1.3, 0, nullptr));
  // The same query in the mode that also reads the curve, after one at another length.
  EXPECT_EQ(ask(1.0, 1), fresh(1.0, 1, nullptr));
  EXPECT_EQ(out, freshOut);
  // The check point changed in place.
  q[4] = 1.1;
  const double nearer = ask(1.0, 0);
  EXPECT_EQ(nearer, fresh(1.0, 0, nullptr));
  EXPECT_LT(nearer, far);
  // Without the second block.
  kept.SetBlockTypes(firstOnly, nullptr);
  const double first = ask(1.0, 0);
  EXPECT_EQ(first, fresh(1.0, 0, firstOnly));
  EXPECT_LT(first, nearer);
}

/// A rational quadratic section of three homogeneous poles (x w, y w, z w, w) at v.
QelMathPoint RationalSection(const double* poles, double v) {
  const double basis[3] = {(1 - v) * (1 - v), 2 * v * (1 - v), v * v};
  double sum[4] = {0, 0, 0, 0};
  for (int j = 0; j < 3; ++j) {
    for (int c = 0; c < 4; ++c) sum[c] += basis[j] * poles[4 * j + c];
  }
  return QelMathPoint(sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3]);
}

TEST_F(SegmentCheckerTest, HomogeneousPolesAreMeasuredByABoundOfTheCartesianSection) {
  // The chain stands still at the exact section but for its middle pole, which errs by a move of
  // its Cartesian place, by its weight alone, or by both. The reported deviation bounds how far
  // the section moves; a weight held exactly costs nothing beyond the move over the weight.
  ClosedFormShape shape({{0.0, 1.0}}, 1.0, {3}, HelixPole);
  QelFrFGeneratingShape* shapes[] = {&shape};
  QelFrFShapeEvaluator evaluator(factory, config, 1, shapes);
  const double weight = 0.2;
  const double exact[12] = {0, 0, 0, 1, 5 * weight, 5 * weight, 0, weight, 10, 0, 0, 1};
  struct Case {
    const char* name;
    double move;         // along x, of the Cartesian middle pole
    double chainWeight;  // of the chain's middle pole
  } cases[] = {{"moved pole", 0.01, weight}, {"weight", 0.0, 0.21}, {"both", 0.01, 0.19}};
  for (const Case& row : cases) {
    double chain[12];
    std::copy_n(exact, 12, chain);
    chain[7] = row.chainWeight;
    for (int c = 0; c < 3; ++c) chain[4 + c] = (exact[4 + c] / weight) * row.chainWeight;
    chain[4] += row.move * row.chainWeight;
    QelMarchingSegmentChecker checker(factory, *factory->GetTolerance(), 12, &evaluator, 1e-8, 1.0);
    checker.SetFourComponentBlocks();
    checker.SetSoftwareConfiguration(config);
    const double still[12] = {};
    const double reported = checker.Deviation(0, chain, still, still, 1, chain, still, still, 1.0,
                                              0.5, exact, 0, nullptr);
    double truth = 0.0;
    for (int k = 0; k <= 1000; ++k) {
      truth = std::max(
          truth, RationalSection(chain, k / 1000.0).DistanceTo(RationalSection(exact, k / 1000.0)));
    }
    EXPECT_GE(reported, truth * truth * (1 - 1e-12)) << row.name;
    if (row.chainWeight == weight) {
      EXPECT_NEAR(reported, row.move * row.move, 1e-12) << row.name;
    }
  }
}

TEST_F(SegmentCheckerTest, BlocksMeasuredTogetherGiveTheLargestOfEachAlone) {
  // Without the shortcut (level 0), each block's minimiser is searched from the check's own
  // position, so that five blocks measured together give, to the bit, the largest of the five
  // measured alone: the blocks are made two at a time, the fifth beside itself, and a block read
  // into the wrong lane would show. Three and four coordinates a block; the weights of the latter
  // stay fixed along the segment, as those of a circle do, so that no block's measure depends on
  // the others' poles.
  ClosedFormShape shape({{0.0, 1.0}}, 1.0, {5}, HelixPole);
  QelFrFGeneratingShape* shapes[] = {&shape};
  QelFrFShapeEvaluator evaluator(factory, config, 1, shapes);
  for (const int size : {3, 4}) {
    const int n = 5 * size;
    // Cartesian ends, each coordinate scaled by its block's weight.
    std::vector<double> p0(n), d0(n), s0(n), p1(n), d1(n), s1(n), weight(5, 1.0);
    for (int b = 0; b < 5; ++b) {
      if (size == 4) weight[b] = b % 2 ? 0.2 : 1.0;
      for (int c = 0; c < 3; ++c) {
        const int i = b * size + c;
        const double slope = std::sin(1.3 * b + c), bend = 0.4 * std::cos(2.1 * b - c);
        const double slopeAtEnd = slope + 0.3 * std::sin(b + 2.0 * c);
        const double start = 3.0 * b + 0.7 * c + 10;
        p0[i] = weight[b] * start;
        d0[i] = weight[b] * slope;
        s0[i] = weight[b] * bend;
        d1[i] = weight[b] * slopeAtEnd;
        s1[i] = -s0[i];
        p1[i] = weight[b] * (start + 0.5 * (slope + slopeAtEnd) + 0.05 * b * c);
      }
      if (size == 4) p0[b * size + 3] = p1[b * size + 3] = weight[b];
    }
    for (const double u : {0.23, 0.5, 0.81}) {
      std::vector<double> q(n);
      for (int b = 0; b < 5; ++b) {
        for (int c = 0; c < 3; ++c) {
          const int i = b * size + c;
          q[i] = (1 - u) * p0[i] + u * p1[i] +
                 weight[b] * 0.002 * std::sin(5.0 * b + 3.0 * c + 7.0 * u);
        }
        if (size == 4) q[b * size + 3] = weight[b];
      }
      const auto measure = [&](const int* types) {
        QelMarchingSegmentChecker checker(factory, *factory->GetTolerance(), n, &evaluator, 1e-8,
                                          1.0);
        if (size == 4) checker.SetFourComponentBlocks();
        if (types) checker.SetBlockTypes(types, nullptr);
        return checker.Deviation(0, p0.data(), d0.data(), s0.data(), 1, p1.data(), d1.data(),
                                 s1.data(), 1.1, u, q.data(), 0, nullptr);
      };
      double largest = 0.0;
      for (int b = 0; b < 5; ++b) {
        int alone[5] = {0, 0, 0, 0, 0};
        alone[b] = 1;
        largest = std::max(largest, measure(alone));
      }
      EXPECT_GT(largest, 1e-8) << size << " " << u;
      EXPECT_EQ(measure(nullptr), largest) << size << " " << u;
    }
  }
}

TEST_F(SegmentCheckerTest, ASingleAngularBlockWeighsNothing) {
  // The angular weight of a direction block comes from the spread of neighbouring sections'
  // points; a lone block has no neighbour, and its ends hold nothing past its own coordinates.
  const std::vector<double> p0{1, 2, 3}, d0{1, 0, 0}, s0{0, 0, 0}, p1{2, 2.5, 3}, d1{1, 0.2, 0},
      s1{0, 0, 0}, q{1.5, 2.6, 3.1};
  for (const bool angular : {false, true}) {
    QelMarchingSegmentChecker checker(factory, *factory->GetTolerance(), 3, nullptr, 1e-6, 9.0);
    checker.SetSoftwareConfiguration(config);
    const int types[] = {2};
    checker.SetBlockTypes(types, nullptr);
    if (angular) checker.SetAngularBlockWeight();
    const double deviation =
        checker.Deviation(0, p0.data(), d0.data(), s0.data(), 1, p1.data(), d1.data(), s1.data(),
                          1.1, 0.5, q.data(), 0, nullptr);
    if (angular) {
      EXPECT_EQ(deviation, 0.0);
    } else {
      EXPECT_GT(deviation, 1e-4);  // the plain direction weight, 0.1, counts it
    }
  }
}

/// Reals in [0, 1) from a seed, the same on every machine.
struct UnitSequence {
  unsigned state;
  double operator()() {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) & 0xffffff) / 16777216.0;
  }
};

/// The ends P0, D0, S0, P1, D1, S1 of a generated segment: blocks of three or four coordinates,
/// some weights not positive, some poles still, an uneven scale away from the origin; and the
/// sections between them, slightly off the chord.
struct GeneratedSegment {
  template <class Random>
  GeneratedSegment(int size, int dimension, Random& next) : n(dimension) {
    for (auto& v : e) v.resize(n);
    scale = std::pow(10.0, 3 * next() - 1);
    const double offset = 1e4 * (next() - 0.5);
    for (int i = 0; i < n; ++i) {
      const bool weight = size == 4 && i % 4 == 3, still = next() < 0.15;
      e[0][i] = weight ? (next() < 0.05 ? -0.3 : 0.2 + next()) : offset + scale * (next() - 0.5);
      e[1][i] = still || weight ? 0.0 : scale * (next() - 0.5);
      e[2][i] = still || weight ? 0.0 : scale * (next() - 0.5);
      e[3][i] =
          still ? e[0][i] : e[0][i] + e[1][i] + 0.1 * scale * (next() - 0.5) * (weight ? 0.01 : 1);
      e[4][i] = still ? 0.0 : e[1][i] + (weight ? 0.0 : 0.1 * scale * (next() - 0.5));
      e[5][i] = still ? 0.0 : e[2][i];
    }
  }
  template <class Random>
  std::vector<double> Section(double u, Random& next) const {
    std::vector<double> section(n);
    for (int i = 0; i < n; ++i) {
      section[i] =
          e[0][i] + u * (e[3][i] - e[0][i]) + (next() < 0.5 ? 0.0 : 0.01 * scale * (next() - 0.5));
    }
    return section;
  }
  /// A section on the segment's quintics whose blocks lie at relative positions u - spread and
  /// u + spread in turn: the blocks disagree on where it lies.
  std::vector<double> TwistedSection(int size, double length, double u, double spread) const {
    std::vector<double> section(n);
    for (int i = 0; i < n; ++i) {
      const double at = std::clamp(u + ((i / size) % 2 ? spread : -spread), 0.0, 1.0);
      section[i] =
          QelMathEvalHermiteQuintic(e[0][i], length * e[1][i], length * length * e[2][i], e[3][i],
                                    length * e[4][i], length * length * e[5][i], at);
    }
    return section;
  }
  double Deviation(const QelMarchingSegmentChecker& checker, double length, double u,
                   const double* q, int mode, double* out) const {
    return checker.Deviation(0.1, e[0].data(), e[1].data(), e[2].data(), 0.9, e[3].data(),
                             e[4].data(), e[5].data(), length, u, q, mode, out);
  }
  int n;
  double scale;
  std::vector<double> e[6];
};

TEST_F(SegmentCheckerTest, TheTwistTestJudgesAlikeWhetherOrNotTheCurveIsAsked) {
  // Without the curve's derivative asked, the twist test is passed over where a bound of the
  // blocks' speeds excludes it; asked, the curve is always evaluated and the test always taken.
  // On generated segments both answer the same bits, also where the twist raises the result.
  UnitSequence next{2468u};
  int compared = 0, raised = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int size = next() < 0.5 ? 3 : 4, blocks = 2 + static_cast<int>(8 * next());
    const int n = size * blocks;
    const double eps2 = std::pow(10.0, -2 - 8 * next());
    const GeneratedSegment segment(size, n, next);
    QelMarchingSegmentChecker checker(factory, *factory->GetTolerance(), n, nullptr, eps2, 9.0);
    if (size == 4) checker.SetFourComponentBlocks();
    if (next() < 0.8) checker.SetSoftwareConfiguration(config);
    std::vector<double> derivative(n);
    for (int query = 0; query < 6; ++query) {
      const double length = 0.05 + 3 * next(), u = next();
      const std::vector<double> q =
          next() < 0.5 ? segment.Section(u, next)
                       : segment.TwistedSection(size, length, u, 0.1 * std::pow(1e-3, next()));
      const double bare = segment.Deviation(checker, length, u, q.data(), 1, nullptr);
      const double asked = segment.Deviation(checker, length, u, q.data(), 1, derivative.data());
      EXPECT_EQ(std::bit_cast<std::uint64_t>(bare), std::bit_cast<std::uint64_t>(asked))
          << trial << " " << query;
      raised += asked == 20.0 * eps2;
      ++compared;
    }
  }
  EXPECT_GT(raised, compared / 50);  // the twist decides in some
}

TEST_F(SegmentCheckerTest, KeptSectionsAnswerAsAFreshCheckerDoes) {
  // Homogeneous sections asked again in any order, many more than the checker keeps, before and
  // after the block types change: each query answers the bits of a checker that never saw another.
  UnitSequence next{8642u};
  const int blocks = 6, n = 4 * blocks;
  const double eps2 = 1e-7;
  const GeneratedSegment segment(4, n, next);
  std::vector<std::vector<double>> sections;
  std::vector<double> positions;
  for (int k = 0; k < 150; ++k) {
    positions.push_back(next());
    sections.push_back(segment.Section(positions.back(), next));
    for (int i = 3; i < n; i += 4) sections.back()[i] = 0.5 + 0.5 * next();  // weights > 0
  }
  std::vector<int> types(blocks, 1);
  const auto setUp = [&](QelMarchingSegmentChecker& checker) {
    checker.SetFourComponentBlocks();
    checker.SetSoftwareConfiguration(config);
    checker.SetBlockTypes(types.data(), nullptr);
  };
  QelMarchingSegmentChecker kept(factory, *factory->GetTolerance(), n, nullptr, eps2, 9.0);
  setUp(kept);
  for (int query = 0; query < 600; ++query) {
    if (query == 300) {
      types = {1, 3, 1, 2, 0, 1};
      kept.SetBlockTypes(types.data(), nullptr);
    }
    const int k = static_cast<int>(next() * sections.size());
    QelMarchingSegmentChecker fresh(factory, *factory->GetTolerance(), n, nullptr, eps2, 9.0);
    setUp(fresh);
    const double length = 0.5 + static_cast<int>(3 * next());
    const double answer =
        segment.Deviation(kept, length, positions[k], sections[k].data(), 0, nullptr);
    const double truth =
        segment.Deviation(fresh, length, positions[k], sections[k].data(), 0, nullptr);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(answer), std::bit_cast<std::uint64_t>(truth)) << query;
  }
}

TEST_F(SegmentCheckerTest, HomogeneousSectionsMeasuredSideBySideKeepTheirOwnPoles) {
  // Thousands of new homogeneous sections of one segment, four at a time: the checker keeps the
  // Cartesian poles of a bounded number of sections, so some sections of one group take the same
  // place; each still answers the bits of its measure alone.
  UnitSequence next{97531u};
  const int blocks = 6, n = 4 * blocks;
  const double eps2 = 1e-6;
  const GeneratedSegment segment(4, n, next);
  const auto& e = segment.e;
  QelMarchingSegmentChecker together(factory, *factory->GetTolerance(), n, nullptr, eps2, 9.0);
  QelMarchingSegmentChecker alone(factory, *factory->GetTolerance(), n, nullptr, eps2, 9.0);
  for (QelMarchingSegmentChecker* checker : {&together, &alone}) {
    checker->SetFourComponentBlocks();
    checker->SetSoftwareConfiguration(config);
  }
  int positive = 0;
  for (int query = 0; query < 1500; ++query) {
    const double length = 0.3 + next();
    double u[4], results[4];
    std::vector<double> sections[4];
    const double* q[4];
    for (int k = 0; k < 4; ++k) {
      u[k] = next();
      sections[k] = segment.Section(u[k], next);
      for (int i = 3; i < n; i += 4) sections[k][i] = 0.5 + 0.5 * next();  // weights > 0
      q[k] = sections[k].data();
    }
    together.Deviations(0.1, e[0].data(), e[1].data(), e[2].data(), 0.9, e[3].data(), e[4].data(),
                        e[5].data(), length, 4, u, q, 0, results);
    for (int k = 0; k < 4; ++k) {
      const double single = segment.Deviation(alone, length, u[k], q[k], 0, nullptr);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(results[k]), std::bit_cast<std::uint64_t>(single))
          << query << " " << k;
      positive += single > 0.0;
    }
  }
  EXPECT_GT(positive, 3000);
}

TEST_F(SegmentCheckerTest, BlocksMeasuredFourAtATimeGiveTheBitsOfTwoAtATime) {
  // Generated segments of 4 to 11 blocks, with block types and angular weights: a checker that
  // makes the blocks' polynomials four at a time, where the processor allows, answers the bits of
  // one that makes them two at a time, alone and side by side, at both levels. On a processor
  // without wider registers both go two at a time, and the bits must agree all the same.
  RecordProperty("wide_lanes", QelMathHasWideLanes() ? "yes" : "no");
  UnitSequence next{1357u};
  int compared = 0, positive = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int size = next() < 0.5 ? 3 : 4, blocks = 4 + static_cast<int>(8 * next());
    const int n = size * blocks;
    const double eps2 = std::pow(10.0, -2 - 6 * next());
    const GeneratedSegment segment(size, n, next);
    QelMarchingSegmentChecker wide(factory, *factory->GetTolerance(), n, nullptr, eps2, 9.0);
    QelMarchingSegmentChecker narrow(factory, *factory->GetTolerance(), n, nullptr, eps2, 9.0);
    narrow.SetWideLanes(false);
    std::vector<int> types(blocks);
    for (int& type : types) type = static_cast<int>(5 * next());
    const bool newest = next() < 0.8, typed = next() < 0.3, angular = next() < 0.3;
    for (QelMarchingSegmentChecker* checker : {&wide, &narrow}) {
      if (size == 4) checker->SetFourComponentBlocks();
      if (newest) checker->SetSoftwareConfiguration(config);
      if (typed) checker->SetBlockTypes(types.data(), nullptr);
      if (angular) checker->SetAngularBlockWeight();
    }
    for (int query = 0; query < 4; ++query) {
      const double length = next() < 0.2 ? 1.0 : 0.05 + 2 * next();
      const int mode = next() < 0.5 ? 0 : 1;
      double u[3], wideResults[3], narrowResults[3];
      std::vector<double> sections[3];
      const double* q[3];
      for (int k = 0; k < 3; ++k) {
        u[k] = next();
        sections[k] = segment.Section(u[k], next);
        q[k] = sections[k].data();
      }
      const auto& e = segment.e;
      for (QelMarchingSegmentChecker* checker : {&wide, &narrow}) {
        checker->Deviations(0.1, e[0].data(), e[1].data(), e[2].data(), 0.9, e[3].data(),
                            e[4].data(), e[5].data(), length, 2, u, q, mode,
                            checker == &wide ? wideResults : narrowResults);
      }
      wideResults[2] = segment.Deviation(wide, length, u[2], q[2], mode, nullptr);
      narrowResults[2] = segment.Deviation(narrow, length, u[2], q[2], mode, nullptr);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(wideResults[k]),
                  std::bit_cast<std::uint64_t>(narrowResults[k]))
            << trial << " " << query << " " << k;
        positive += narrowResults[k] > 0.0;
        ++compared;
      }
    }
  }
  EXPECT_GT(positive, compared / 2);
}

TEST_F(SegmentCheckerTest, SectionsMeasuredSideBySideGiveTheirLoneBits) {
  // Generated segments of 1 to 9 blocks of three or four coordinates (some weights not positive,
  // some poles still, uneven scales), at the oldest and the newest level, with block types,
  // angular weights and the derivative check: two to four sections of one segment measured side
  // by side answer, to the bit, what one checker answers for them one after the other. Some
  // sections come again, so that kept measures mix with new ones.
  UnitSequence next{4321u};
  int compared = 0, positive = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int size = next() < 0.5 ? 3 : 4, blocks = 1 + static_cast<int>(9 * next());
    const int n = size * blocks;
    const double eps2 = std::pow(10.0, -2 - 6 * next());
    QelMarchingSegmentChecker together(factory, *factory->GetTolerance(), n, nullptr, eps2, 9.0);
    QelMarchingSegmentChecker alone(factory, *factory->GetTolerance(), n, nullptr, eps2, 9.0);
    const bool newest = next() < 0.8, angular = next() < 0.3, derivative = next() < 0.2;
    std::vector<int> types(blocks);
    for (int& type : types) type = static_cast<int>(5 * next());
    const bool typed = next() < 0.3;
    for (QelMarchingSegmentChecker* checker : {&together, &alone}) {
      if (size == 4) checker->SetFourComponentBlocks();
      if (newest) checker->SetSoftwareConfiguration(config);
      if (typed) checker->SetBlockTypes(types.data(), nullptr);
      if (angular) checker->SetAngularBlockWeight();
      checker->SetDerivativeCheck(derivative);
    }
    const GeneratedSegment segment(size, n, next);
    const auto& e = segment.e;
    std::vector<std::vector<double>> sections;
    std::vector<double> positions;
    for (int query = 0; query < 6; ++query) {
      const int count = 2 + static_cast<int>(3 * next());
      const double length = next() < 0.2 ? 1.0 : 0.05 + 2 * next();
      const int mode = next() < 0.5 ? 0 : 1;
      double u[4], together4[4];
      const double* q[4];
      for (int k = 0; k < count; ++k) {
        if (!sections.empty() && next() < 0.3) {  // a section measured before
          const int j = static_cast<int>(next() * sections.size());
          u[k] = positions[j];
          q[k] = sections[j].data();
          continue;
        }
        u[k] = next();
        sections.push_back(segment.Section(u[k], next));
        positions.push_back(u[k]);
        q[k] = sections.back().data();
      }
      together.Deviations(0.1, e[0].data(), e[1].data(), e[2].data(), 0.9, e[3].data(), e[4].data(),
                          e[5].data(), length, count, u, q, mode, together4);
      for (int k = 0; k < count; ++k) {
        const double single = segment.Deviation(alone, length, u[k], q[k], mode, nullptr);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(together4[k]), std::bit_cast<std::uint64_t>(single))
            << trial << " " << query << " " << k;
        positive += single > 0.0;
        ++compared;
      }
    }
  }
  EXPECT_GT(positive, compared / 2);
}

/// The sections at t in [0.1, 0.9] of a generated segment's quintics at a length of its own, off
/// them by a bend of each coordinate's own amplitude and phase.
class BentSections : public QelMathVectorialFunctionX {
 public:
  template <class Random>
  BentSections(const GeneratedSegment& segment, double length, Random& next)
      : QelMathVectorialFunctionX(segment.n), _Segment(segment), _Length(length), _Bend(segment.n) {
    for (double& b : _Bend) b = 0.002 * segment.scale * (next() - 0.5);
  }
  using QelMathVectorialFunctionX::Eval;
  void Eval(double t, double* f) const override {
    const double u = (t - 0.1) / 0.8, l = _Length;
    const auto& e = _Segment.e;
    for (int i = 0; i < _Segment.n; ++i) {
      f[i] = QelMathEvalHermiteQuintic(e[0][i], l * e[1][i], l * l * e[2][i], e[3][i], l * e[4][i],
                                       l * l * e[5][i], u) +
             _Bend[i] * std::sin(3.0 * u + i);
    }
  }

 private:
  const GeneratedSegment& _Segment;
  double _Length;
  std::vector<double> _Bend;
};

TEST_F(SegmentCheckerTest, TheLengthSearchGivesTheBitsOfItsMeasuresTakenAlone) {
  // The length search measures its first length beside the pair about it, and later pairs side
  // by side, three and two lengths of one segment at once; with the derivative check, which
  // leaves the measures of mode 0 as they are, every length is measured alone. Generated
  // segments of 1 to 9 blocks of three or four coordinates, at the oldest and the newest level:
  // both searches end at the same length, to the bit, many of them away from where they started.
  UnitSequence next{97531u};
  int moved = 0;
  const int trials = 200;
  for (int trial = 0; trial < trials; ++trial) {
    const int size = next() < 0.5 ? 3 : 4, blocks = 1 + static_cast<int>(9 * next());
    const int n = size * blocks;
    const double eps2 = std::pow(10.0, -4 - 5 * next());
    const GeneratedSegment segment(size, n, next);
    const double truth = 0.3 + 2.0 * next(), start = truth * (0.8 + 0.4 * next());
    const BentSections sections(segment, truth, next);
    const bool newest = next() < 0.7;
    double found[2] = {start, start};
    for (const bool alone : {false, true}) {
      QelMarchingSegmentChecker checker(factory, *factory->GetTolerance(), n, &sections, eps2, 9.0);
      if (size == 4) checker.SetFourComponentBlocks();
      if (newest) checker.SetSoftwareConfiguration(config);
      checker.SetDerivativeCheck(alone);
      const auto& e = segment.e;
      // The same checker searches twice, so that what it keeps of the first search serves the
      // second.
      for (int again = 0; again < 2; ++again) {
        double length = start;
        checker.OptimiseLength(0.1, e[0].data(), e[1].data(), e[2].data(), 0.9, e[3].data(),
                               e[4].data(), e[5].data(), length);
        if (again == 1) {
          EXPECT_EQ(std::bit_cast<std::uint64_t>(length),
                    std::bit_cast<std::uint64_t>(found[alone]))
              << trial;
        }
        found[alone] = length;
      }
    }
    EXPECT_EQ(std::bit_cast<std::uint64_t>(found[0]), std::bit_cast<std::uint64_t>(found[1]))
        << trial;
    moved += found[0] != start;
  }
  EXPECT_GT(moved, trials / 2);
}

}  // namespace
}  // namespace galvorn
