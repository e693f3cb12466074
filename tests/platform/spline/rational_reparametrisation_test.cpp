#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/spline/rational_reparametrisation.h"
#include "support/matchers.h"
#include "support/multiforms.h"

namespace galvorn::test {
namespace {

// u(s) on [a, b] for the change of parameter with rho: the inverse of the map of the knots.
double Original(double s, double a, double b, double rho) {
  const double x = (s - a) / (b - a);
  return a + (b - a) * x / (x + rho * (1 - x));
}

// The same points at the mapped parameters, on uneven knots with a double one, polynomial and
// rational, for rho on either side of 1; the ends stay and the range too.
TEST(RationalReparametrisation, KeepsThePointsAtTheMappedParameters) {
  for (const bool rational : {false, true}) {
    for (const double rho : {12.0, 0.05}) {
      SCOPED_TRACE(std::to_string(rho) + (rational ? " rational" : " polynomial"));
      const QelMathNurbsMultiForm before = WavyForms(UnevenCubicKnots(), 1, rational);
      QelMathNurbsMultiForm after = before;
      QelReparametriseRationally(after, rho);
      ASSERT_TRUE(after.IsRational());
      const double a = after.GetKnotVector()->GetFirstKnot();
      const double b = after.GetKnotVector()->GetLastKnot();
      EXPECT_EQ(a, before.GetKnotVector()->GetFirstKnot());
      EXPECT_EQ(b, before.GetKnotVector()->GetLastKnot());
      EXPECT_EQ(after.GetKnotVector()->GetNumberOfKnots(),
                before.GetKnotVector()->GetNumberOfKnots());
      for (int k = 0; k <= 40; ++k) {
        const double s = a + (b - a) * k / 40;
        EXPECT_THAT(after.EvalPoint(s), IsNear(before.EvalPoint(Original(s, a, b, rho)), 1e-11))
            << s;
      }
    }
  }
}

// A polynomial form reparametrised gets back weights that all agree and its polynomial parameter;
// a polynomial form is left alone, and a map of rho 0 is refused.
TEST(RationalReparametrisation, EvenWeightsUndoTheChangeOfParameter) {
  QelMathNurbsMultiForm form = WavyForms(UnevenCubicKnots(), 1, false);
  EXPECT_FALSE(QelEvenTheWeights(form));
  QelReparametriseRationally(form, 30);
  ASSERT_TRUE(QelEvenTheWeights(form));
  const int poles = form.GetKnotVector()->GetNumberOfControlPoints();
  double low = 1e300, high = 0;
  for (int i = 1; i <= poles; ++i) {
    low = std::min(low, form.GetOneWeight(i));
    high = std::max(high, form.GetOneWeight(i));
  }
  EXPECT_LT(high / low - 1, 1e-9);
  // The map that evens them undoes the first: the form is the polynomial one again, point for
  // point at equal parameters.
  const QelMathNurbsMultiForm polynomial = WavyForms(UnevenCubicKnots(), 1, false);
  const double a = form.GetKnotVector()->GetFirstKnot(), b = form.GetKnotVector()->GetLastKnot();
  for (int k = 0; k <= 40; ++k) {
    const double t = a + (b - a) * k / 40;
    EXPECT_THAT(form.EvalPoint(t), IsNear(polynomial.EvalPoint(t), 1e-9)) << t;
  }
  EXPECT_THROW(QelReparametriseRationally(form, 0), QelError);
}

// The log of the ratio of the largest weight of a form to its smallest.
double LogSpread(const QelMathNurbsMultiForm& form) {
  const int poles = form.GetKnotVector()->GetNumberOfControlPoints();
  double low = 1e300, high = 0;
  for (int i = 1; i <= poles; ++i) {
    low = std::min(low, form.GetOneWeight(i));
    high = std::max(high, form.GetOneWeight(i));
  }
  return std::log(high / low);
}

// A rational form whose weights no map brings together is evened to the least spread that any map
// of the search's range gives: no map of a dense scan of log rho, each applied to a copy, does
// better, on either side of a rho that first spread the weights further.
TEST(RationalReparametrisation, EvenWeightsReachTheLeastSpreadOfAnyMap) {
  for (const double rho : {1.0, 40.0, 0.01}) {
    SCOPED_TRACE(rho);
    QelMathNurbsMultiForm form = WavyForms(UnevenCubicKnots(), 1, true);
    if (rho != 1.0) QelReparametriseRationally(form, rho);
    double least = LogSpread(form);
    for (int k = 0; k <= 4000; ++k) {
      QelMathNurbsMultiForm mapped = form;
      QelReparametriseRationally(mapped, std::exp(std::log(1e-6) + std::log(1e12) * k / 4000));
      least = std::min(least, LogSpread(mapped));
    }
    ASSERT_TRUE(QelEvenTheWeights(form));
    EXPECT_LE(LogSpread(form), least + 1e-9);
  }
}

}  // namespace
}  // namespace galvorn::test
