#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "galvorn/platform/spline/departure_bound.h"
#include "galvorn/platform/spline/multiform.h"
#include "support/multiforms.h"

namespace galvorn::test {
namespace {

// The bound holds the distance at equal parameters, sampled a thousand times, and passes it by no
// more than its gap of 1/64: a wavy cubic on uneven knots with a double one against its fit one
// degree lower, against itself on more knots with a pole moved by 0.01, rational against its poles
// without weights, and against itself moved by a thousandth, far from the origin. A form against
// itself is within the rounding.
TEST(DepartureBound, HoldsTheDistanceWithinItsGap) {
  const QelMathNurbsMultiForm cubic = WavyForms(UnevenCubicKnots(), 1, false);
  const QelMathNurbsMultiForm rational = WavyForms(UnevenCubicKnots(), 1, true);
  QelMathNurbsMultiForm lowered = cubic;
  lowered.DecreaseDegree(1);
  QelMathNurbsMultiForm moreKnots = cubic;
  const double knots[] = {2.9, 4.1, 6.5};
  const int once[] = {1, 1, 1};
  moreKnots.MultipleKnotInsertion(knots, once, 3);
  moreKnots.SetOneControlPoint(5, 1, moreKnots.GetOneControlPoint(5) + QelMathVector(0, 0.01, 0));
  QelMathNurbsMultiForm polynomial = rational;
  polynomial.RemoveWeights();
  const auto shifted = [&](const QelMathVector& by) {
    QelMathNurbsMultiForm form = rational;
    for (int i = 1; i <= form.GetKnotVector()->GetNumberOfControlPoints(); ++i) {
      form.SetOneControlPoint(i, 1, form.GetOneControlPoint(i) + by);
    }
    return form;
  };
  const QelMathNurbsMultiForm far = shifted(QelMathVector(3e5, -2e5, 1e5));
  const QelMathNurbsMultiForm moved = shifted(QelMathVector(3e5, -2e5, 1e5 + 1e-3));
  const struct {
    const char* name;
    const QelMathNurbsMultiForm& from;
    const QelMathNurbsMultiForm& to;
  } rows[] = {{"lowered", cubic, lowered},
              {"more knots", cubic, moreKnots},
              {"without weights", rational, polynomial},
              {"moved far away", far, moved}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const double sampled = LargestGap(row.from, row.to);
    ASSERT_GT(sampled, 0.0);
    const double bound = QelDepartureBound(row.from, row.to, 0.0);
    EXPECT_GE(bound, sampled * (1 - 1e-9));
    EXPECT_LE(bound, sampled * (1 + 1.0 / 64 + 1e-3));
  }
  EXPECT_LT(QelDepartureBound(rational, rational, 0.0), 1e-14);
}

}  // namespace
}  // namespace galvorn::test
