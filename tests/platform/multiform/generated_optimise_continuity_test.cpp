// The continuity optimiser on many generated multiforms: degrees 3 to 5, one to three forms, uneven
// knots on a range away from 0, poles a walk far from the origin, a third of them rational. Knots
// inserted into a form change nothing of its shape, so the optimiser must take them all out again
// within a tight tolerance; with a loose one it must stay within that tolerance of the input at
// equal parameters, within its own reported deviation, and keep the end derivatives asked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/multiform/optimise_continuity.h"
#include "support/multiforms.h"
#include "support/random.h"

namespace galvorn::test {
namespace {

constexpr int kOptimiserCases = 40;

struct GeneratedForms {
  QelMathNurbsMultiForm forms;
  double size;  // the largest distance between successive poles, a measure of the model
};

GeneratedForms MakeForms(Random& random) {
  const int degree = random.Integer(3, 5);
  std::vector<double> knots = {random.Real(-5, 5)};
  const int arcs = random.Integer(3, 6);
  for (int k = 0; k < arcs; ++k) knots.push_back(knots.back() + random.Real(0.3, 2));
  const QelKnotVector vector = QelKnotVector::CreateClamped(degree, knots, 1);
  const int formCount = random.Integer(1, 3);
  const bool rational = random.Integer(0, 2) == 0;
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  const QelMathPoint start = random.Point(300);
  for (int i = 0; i < vector.GetNumberOfControlPoints(); ++i) {
    for (int f = 0; f < formCount; ++f) {
      poles.push_back(start + QelMathVector(3.0 * i, 2.0 * f, 0) + random.Vector(2));
      weights.push_back(random.Real(0.6, 1.6));
    }
  }
  return {{nullptr, poles.data(), rational, vector, 3, formCount, weights.data()}, 5};
}

/// The inner knot values of a knot vector, each once.
std::vector<double> DistinctInnerKnots(const QelKnotVector& knots) {
  std::vector<double> values;
  for (int k = 0; k < knots.GetNumberOfKnots(); ++k) {
    const double value = knots.GetKnots()[k];
    if (value > knots.GetFirstKnot() && value < knots.GetLastKnot() &&
        (values.empty() || values.back() != value)) {
      values.push_back(value);
    }
  }
  return values;
}

TEST(GeneratedOptimiseContinuityTest, KnotsInsertedIntoASplineAreAllTakenOutAgain) {
  for (unsigned seed = 1; seed <= kOptimiserCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Random random(seed);
    const GeneratedForms generated = MakeForms(random);
    QelFrFNurbsMultiForm inserted(generated.forms);
    const QelKnotVector& original = *generated.forms.GetKnotVector();
    const int degree = original.GetDegree();
    // A new knot raised to the degree, where the forms are only C0 in form, and an old one raised
    // by up to degree - 2 more.
    const std::vector<double> inner = DistinctInnerKnots(original);
    const int at = random.Integer(0, static_cast<int>(inner.size()) - 1);
    const double low = at == 0 ? original.GetFirstKnot() : inner[at - 1];
    inserted.KnotInsertion(low + random.Real(0.3, 0.7) * (inner[at] - low), degree);
    inserted.KnotInsertion(inner[random.Integer(0, static_cast<int>(inner.size()) - 1)],
                           random.Integer(1, degree - 2));
    ASSERT_GT(inserted.GetNumberOfCPsByForm(), generated.forms.GetNumberOfCPsByForm());
    const double tolerance = 1e-9 * generated.size;
    const std::unique_ptr<QelOptimiseContinuity> optimiser(
        CreateMultiFormOptimiseContinuity(&inserted, tolerance));
    ASSERT_EQ(optimiser->Run(), 0);
    const std::unique_ptr<QelFrFNurbsMultiForm> result(optimiser->GetResult());
    EXPECT_TRUE(*result->GetKnotVector() == original);
    EXPECT_LE(optimiser->GetMaxDeviation(), tolerance);
    EXPECT_LT(LargestGap(*result, generated.forms), tolerance);
    // The input is left as it was.
    EXPECT_LT(LargestGap(inserted, generated.forms), 1e-12 * 300);
  }
}

TEST(GeneratedOptimiseContinuityTest, ALooseToleranceBoundsTheChangeAndKeepsTheEndsAsked) {
  for (unsigned seed = 1; seed <= kOptimiserCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Random random(seed);
    const GeneratedForms generated = MakeForms(random);
    const QelMathNurbsMultiForm& input = generated.forms;
    const QelKnotVector& knots = *input.GetKnotVector();
    const double tolerance = random.Real(0.01, 0.3) * generated.size;
    const int startOrder = random.Integer(0, 2), endOrder = random.Integer(0, 2);
    const std::unique_ptr<QelOptimiseContinuity> optimiser(
        CreateMultiFormOptimiseContinuity(&input, tolerance));
    optimiser->SetEndContinuities(startOrder, endOrder);
    ASSERT_EQ(optimiser->Run(), 0);
    const std::unique_ptr<QelFrFNurbsMultiForm> result(optimiser->GetResult());
    const QelKnotVector& reduced = *result->GetKnotVector();
    EXPECT_EQ(reduced.GetDegree(), knots.GetDegree());
    EXPECT_EQ(reduced.GetFirstKnot(), knots.GetFirstKnot());
    EXPECT_EQ(reduced.GetLastKnot(), knots.GetLastKnot());
    const std::vector<double> before = DistinctInnerKnots(knots);
    for (const double value : DistinctInnerKnots(reduced)) {
      EXPECT_TRUE(std::find(before.begin(), before.end(), value) != before.end()) << value;
    }
    const double gap = LargestGap(*result, input);
    EXPECT_LE(gap, tolerance);
    EXPECT_LE(optimiser->GetMaxDeviation(), tolerance);
    // The bound comes from pole differences, and for rational forms from samples.
    if (!input.IsRational()) {
      EXPECT_LE(gap, optimiser->GetMaxDeviation() * (1 + 1e-9) + 1e-12);
    }
    // The derivatives kept at each end, form by form.
    for (int form = 1; form <= input.GetNumberOfForms(); ++form) {
      for (const bool atEnd : {false, true}) {
        const double t = atEnd ? knots.GetLastKnot() : knots.GetFirstKnot();
        QelMathPoint p0, p1;
        QelMathVector d0[2], d1[2];
        input.EvalAtParameter(t, QelCrvEvalCommand::EvalUpToSecondDerivative, &p0, &d0[0], &d0[1],
                              nullptr, form);
        result->EvalAtParameter(t, QelCrvEvalCommand::EvalUpToSecondDerivative, &p1, &d1[0], &d1[1],
                                nullptr, form);
        EXPECT_LT(p0.DistanceTo(p1), 1e-9 * 300) << "form " << form << (atEnd ? " end" : " start");
        const int kept = atEnd ? endOrder : startOrder;
        for (int order = 1; order <= kept; ++order) {
          EXPECT_LT((d0[order - 1] - d1[order - 1]).Norm(), 1e-8 * (1 + d0[order - 1].Norm()))
              << "form " << form << (atEnd ? " end" : " start") << ", order " << order;
        }
      }
    }
  }
}

}  // namespace
}  // namespace galvorn::test
