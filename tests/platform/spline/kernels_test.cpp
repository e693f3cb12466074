#include "galvorn/platform/spline/kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "galvorn/platform/spline/span_walk.h"
#include "galvorn/platform/stream/levels.h"

#include "support/matchers.h"
#include "support/multiforms.h"

namespace galvorn::test {
namespace {

QelMathPoint BezierPoint(const double* poles, double s) {
  QelMathPoint point;
  for (int j = 0; j <= 3; ++j) {
    point +=
        QelMathPoint(poles + 3 * j) * (QelBinomial(3, j) * std::pow(s, j) * std::pow(1 - s, 3 - j));
  }
  return point;
}

TEST(Kernels, EveryFormOfAnArcGivesTheSamePoints) {
  const QelMathNurbsMultiForm form = WavyForms(UnevenCubicKnots(), 1, false);
  const double* knots = form.GetKnotVector()->GetKnotsAroundArc(3);  // [3.5, 5.9]
  const double* poles =
      form.GetCoordinates() + 3 * (form.GetKnotVector()->GetFirstControlPointOfArc(3) - 1);

  double powers[12], bezier[12], low[12], high[12], inserted[15];
  QelArcPowerForm(3, knots, poles, 3, 1.2, powers);
  const double monomials[] = {1, 0.5, 0.25, 0.125};
  QelMathPoint point;
  QelCombineRows(4, monomials, powers, 3, point.Data());
  EXPECT_THAT(point, IsNear(form.EvalPoint(5.2), 1e-13));

  QelArcBezierForm(3, knots, poles, 3, 4.0, 5.0, bezier);
  QelSplitBezier(3, bezier, 3, 0.25, low, high);
  EXPECT_THAT(BezierPoint(low, 0.4), IsNear(form.EvalPoint(4.1), 1e-13));
  EXPECT_THAT(BezierPoint(high, 0.4), IsNear(form.EvalPoint(4.55), 1e-13));

  QelInsertKnotInArc(3, knots, poles, 3, 4.2, inserted);
  QelMathNurbsMultiForm refined = form;
  refined.KnotInsertion(4.2, 1);
  for (int j = 0; j < 5; ++j) {
    EXPECT_THAT(QelMathPoint(inserted + 3 * j), IsNear(refined.GetOneControlPoint(4 + j), 1e-13));
  }
}

// A walk from any start finds what the search finds: inner values, repeated ones, both ends,
// outside the range, a start past the value and a start outside the spans.
TEST(Kernels, TheWalkFindsTheSpanOfTheSearch) {
  const double values[] = {-1.0, 0.25, 0.25, 1.5, 2.0, 7.0};
  const int count = 6;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const double t : {-3.0, -1.0, 0.0, 0.25, 1.0, 1.5, 1.9, 2.0, 6.0, 7.0, 9.0, nan}) {
    for (int from = -1; from <= count; ++from) {
      EXPECT_EQ(QelWalkSpan(values, count, t, from), QelSearchSpan(values, count, t))
          << "t " << t << " from " << from;
    }
  }
  // Rising parameters, each from the span of the one before.
  int span = 0;
  for (const double t : {-1.0, 0.1, 0.25, 0.3, 1.5, 1.5, 6.9, 7.0}) {
    span = QelWalkSpan(values, count, t, span);
    EXPECT_EQ(span, QelSearchSpan(values, count, t)) << "t " << t;
  }
}

// One derivative alone has the bits of its row among all orders: the callers that need only the
// slopes rely on it. Degrees that unroll and one that does not, orders past the degree, knots of
// several multiplicities, at both ends of an arc and inside.
TEST(Kernels, OneDerivativeAloneIsItsRowOfAllOrders) {
  const double knots[] = {0.0, 0.0, 0.3, 1.0, 1.0, 2.5, 3.25, 3.25, 4.0, 6.0, 7.5, 9.0, 9.5, 10.5};
  for (const int degree : {1, 2, 3, 4, 5, 6}) {
    const double* around = knots + 6;  // the arc [3.25, 4.0]
    for (const double local : {0.0, 0.1, 0.5, 0.75}) {
      double all[7 * 8], one[7];
      QelEvalBasis(degree, around, local, degree + 1, all);
      for (int order = 0; order <= degree + 1; ++order) {
        QelEvalBasisDerivative(degree, around, local, order, one);
        for (int j = 0; j <= degree; ++j) {
          EXPECT_EQ(std::bit_cast<std::uint64_t>(one[j]),
                    std::bit_cast<std::uint64_t>(all[order * (degree + 1) + j]))
              << "degree " << degree << " local " << local << " order " << order << " j " << j;
        }
      }
    }
  }
}

/// The basis of the arc as the recurrence computed it before it took the small share itself: the
/// part that stays by the distance to the right-hand knot, the part that passes as the rest.
void FormerBasis(int degree, const double* knots, double local, double* values) {
  values[0] = 1.0;
  for (int level = 1; level <= degree; ++level) {
    double carried = 0.0;
    for (int j = 0; j < level; ++j) {
      const double right = knots[j + 1];
      const double part =
          values[j] * (((right - knots[0]) - local) / (right - knots[j + 1 - level]));
      const double passed = values[j] - part;
      values[j] = carried + part;
      carried = passed;
    }
    values[level] = carried;
  }
}

/// Whether some level of the recurrence at `local` lies within a sixteenth of its span past the
/// span's left-hand knot, where the small share is computed from its own distance.
bool NearALeftKnot(int degree, const double* knots, double local) {
  for (int level = 1; level <= degree; ++level) {
    for (int j = 0; j < level; ++j) {
      const double left = knots[j + 1 - level];
      const double fromLeft = (knots[0] - left) + local;
      if (fromLeft > 0 && (knots[j + 1] - left) / 16 > fromLeft) return true;
    }
  }
  return false;
}

/// The basis in extended precision, with both shares from their own distances. The distances to
/// the knots are taken from the arc's start, so that a small `local` keeps its digits.
void ExtendedBasis(int degree, const double* knots, double local, long double* values) {
  values[0] = 1.0L;
  for (int level = 1; level <= degree; ++level) {
    long double carried = 0.0L;
    for (int j = 0; j < level; ++j) {
      const long double toRight = static_cast<long double>(knots[j + 1] - knots[0]) - local;
      const long double fromLeft =
          static_cast<long double>(knots[0] - knots[j + 1 - level]) + local;
      const long double value = values[j];
      values[j] = carried + value * (toRight / (toRight + fromLeft));
      carried = value * (fromLeft / (toRight + fromLeft));
    }
    values[level] = carried;
  }
}

// Over random knots on a dyadic grid (so that their differences are exact), short arcs beside long
// spans, degrees that unroll and one past the paired levels, and parameters all along the arc and
// crowded towards its knots: away from a left-hand knot every function has the bits it had, and
// near one every function keeps its relative accuracy, which the rest of a subtraction lost there.
// A replay of an older record, at the level before, has the former bits everywhere.
TEST(Kernels, TheBasisChangesOnlyNearALeftKnotWhereItGainsItsRelativeAccuracy) {
  std::mt19937_64 random(20270101);
  const double steps[] = {0x1p-40, 0x1p-30, 0x1p-12, 0.25, 0.75, 1.0, 1.5, 2.25, 5.0};
  std::uniform_int_distribution<int> pick(0, std::size(steps) - 1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int unchanged = 0, changed = 0, near = 0;
  double worstFormer = 0, worstNow = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const int degree = 1 + trial % 9;
    double around[20];
    double* knots = around + degree;
    knots[-degree] = 3.0;
    for (int i = 1 - degree; i <= degree + 1; ++i) {
      const bool repeat = i <= 0 && unit(random) < 0.2;  // a clamped or multiple knot
      knots[i] = knots[i - 1] + (repeat ? 0.0 : steps[pick(random)]);
    }
    const double arc = knots[1] - knots[0];
    for (int sample = 0; sample < 12; ++sample) {
      // Half the samples at a distance of 2^-50 to 1 of the arc from either end.
      double local = arc * unit(random);
      if (sample % 2 == 1) {
        const double share = std::exp2(-50 * unit(random));
        local = sample % 4 == 1 ? arc * share : arc - arc * share;
      }
      double now[10], former[10], replayed[10];
      long double extended[10];
      QelEvalBasis(degree, knots, local, 0, now);
      FormerBasis(degree, knots, local, former);
      {
        const QelFormerBasisSplit older(QelVyrVersionLevel_Spline_SmallShareFromItsDistance - 1);
        QelEvalBasis(degree, knots, local, 0, replayed);
      }
      ExtendedBasis(degree, knots, local, extended);
      const bool nearLeft = NearALeftKnot(degree, knots, local);
      near += nearLeft;
      for (int j = 0; j <= degree; ++j) {
        const bool same =
            std::bit_cast<std::uint64_t>(now[j]) == std::bit_cast<std::uint64_t>(former[j]);
        if (!nearLeft) {
          EXPECT_TRUE(same) << "degree " << degree << " local " << local << " j " << j;
        }
        EXPECT_EQ(std::bit_cast<std::uint64_t>(replayed[j]),
                  std::bit_cast<std::uint64_t>(former[j]))
            << "at the former level, degree " << degree << " local " << local << " j " << j;
        (same ? unchanged : changed) += 1;
        if (extended[j] == 0) continue;
        const auto relative = [&](double value) {
          return static_cast<double>(std::fabs((value - extended[j]) / extended[j]));
        };
        worstNow = std::max(worstNow, relative(now[j]));
        if (nearLeft) worstFormer = std::max(worstFormer, relative(former[j]));
      }
    }
  }
  EXPECT_GT(near, 4000);  // the samples reach the changed side
  EXPECT_GT(changed, 1000);
  // Some 40 units of rounding at worst (8.8e-15), against values that the rest of a
  // subtraction got wrong by more than their size.
  EXPECT_LT(worstNow, 64 * std::numeric_limits<double>::epsilon()) << worstNow;
  EXPECT_GT(worstFormer, 1.0) << worstFormer;
}

// A rational cubic whose first arc is 2.2e-12 long before a span of 1.8, with its third pole 4.6e11
// out (a curve end matched at curvature): the power form about the first arc's middle gives its
// start, the first pole, to the rounding of the arc's Bezier poles, some 1e4. The basis of the far
// pole at the middle, about 3e-13, was the rest of a subtraction from a value near 1 and came out
// 1.8e-4 off, which put the start 1.65e-5 off the pole.
TEST(Kernels, APowerFormAboutAShortArcKeepsTheSmallBasisOfAFarPole) {
  const double poles[4][3] = {{10021.277791884275, -9990.5881111266845, 10007.400085331257},
                              {10021.277791873552, -9990.0239756517258, 10007.400085320549},
                              {1244.4471104692732, 461849615970.27527, 1241.4117853590917},
                              {6182.7255566409885, 202027394759.43829, 6165.7072482743506}};
  const double weights[4] = {1, 0.88189642308519822, 1.3689476970464838, 1.1103257401208073};
  const double around[7] = {
      0, 0, 0, 0, 2.2257751197685138e-12, 1.8222101820776491, 3.766135567568619};
  const double* knots = around + 3;
  double rows[16], powers[16];
  for (int j = 0; j < 4; ++j) {
    for (int c = 0; c < 3; ++c) rows[4 * j + c] = poles[j][c] * weights[j];
    rows[4 * j + 3] = weights[j];
  }
  const double half = knots[1] / 2;
  QelArcPowerForm(3, knots, rows, 4, half, powers);
  const double monomials[] = {1, -half, half * half, -half * half * half};
  double start[4];
  QelCombineRows(4, monomials, powers, 4, start);
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(start[c] / start[3], poles[0][c], 1e-10) << "coordinate " << c;
}

}  // namespace
}  // namespace galvorn::test
