#include "galvorn/platform/spline/kernels.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "galvorn/platform/spline/span_walk.h"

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

}  // namespace
}  // namespace galvorn::test
