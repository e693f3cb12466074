/*
 * Tests how curves are sampled into points, how breaks in a curve's direction are found, and how a
 * function is approximated by polynomial pieces. Most sampling tests go through SampleParameters,
 * which checks what must hold for every sampling and returns the parameters for the test's own
 * conditions. Curves are given as formulas, so the expected sags, tangents and cusps can be worked
 * out independently of the sampler.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <memory>

#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/solver/piecewise_approximation.h"
#include "support/functions.h"
#include "support/matchers.h"

namespace galvorn {
namespace {

using Values = std::vector<double>;

QelMathPoint Circle(double t) { return {3 + 10 * std::cos(t), 10 * std::sin(t), 1}; }
QelMathPoint Helix(double t) { return {5 * std::cos(3 * t), 5 * std::sin(3 * t), 2 * t}; }
QelMathPoint SCurve(double t) { return {t, std::pow(t - 3, 3), 0}; }

// Samples the curve under the given options and at most the given number of points. Each point
// must equal the curve at its parameter exactly, and the parameters must rise strictly:
// adjacent_find looks for a neighbouring pair that does not, so a repeated parameter fails too.
Values SampleParameters(const FormulaCurve& curve, const QelMathInterval& interval,
                        std::initializer_list<const QelMathAttribute*> options, int most = 2000) {
  QelMathAttrList attributes;
  for (const QelMathAttribute* option : options) attributes.Append(option);
  QelMathSetOfPointsND points(3), parameters(1);
  EXPECT_EQ(curve.Sample(interval, points, parameters, &attributes, most), QelMathOK);
  const Values ts = CoordsOf(parameters);
  for (std::size_t i = 0; i < ts.size(); ++i) EXPECT_EQ(points.GetPoint3D(i), curve.At(ts[i]));
  EXPECT_TRUE(std::adjacent_find(ts.begin(), ts.end(), std::greater_equal<>()) == ts.end());
  return ts;
}

// Compares curve and chord at equal fractions of the parameter range, not at the nearest point, so
// at each place tried the result is never less than the true distance to the chord.
double Sag(const FormulaCurve& curve, double a, double b) {
  double sag = 0;
  for (double s = 0.05; s < 1; s += 0.05) {
    const QelMathPoint onChord = curve.At(a) + s * (curve.At(b) - curve.At(a));
    sag = std::max(sag, onChord.DistanceTo(curve.At(a + s * (b - a))));
  }
  return sag;
}

TEST(Sample, MeetsTheSagWithFewPoints) {
  const double bound = 0.01;
  const QelMathAttrRepartition repartition(bound, 0, 6);
  for (const auto formula : {Circle, Helix, SCurve}) {
    const FormulaCurve curve(formula);
    const Values ts = SampleParameters(curve, {0, 6}, {&repartition});
    EXPECT_EQ(ts.front(), 0);
    EXPECT_EQ(ts.back(), 6);
    for (std::size_t i = 1; i < ts.size(); ++i)
      EXPECT_LE(Sag(curve, ts[i - 1], ts[i]), 1.1 * bound);

    // Counts the points of a greedy walk that extends each chord in steps of 1e-3 until its sag
    // reaches the bound. The sampler may use up to twice as many.
    std::size_t fewest = 1;
    for (double a = 0, b = 0; a < 6; a = b, ++fewest) {
      while (b < 6 && Sag(curve, a, b) < bound) b += 1e-3;
    }
    EXPECT_LE(ts.size(), 2 * fewest);
  }
}

TEST(Sample, HitsTheStopsAlsoWhenThinned) {
  QelMathSetOfPointsND stops(1);
  // The stops are unsorted, and -1 lies outside the interval, so it is not expected back. The
  // others must appear exactly, even when the limit of 50 points forces thinning.
  for (const double t : {4.321, -1.0, 0.123, 6.0}) stops.AddPoint(t);
  const QelMathAttrPointerValue stop(AttrStopParam, &stops);
  const FormulaCurve helix(Helix);
  for (const int most : {2000, 50}) {
    const Values ts = SampleParameters(helix, {0, 6}, {&stop}, most);
    EXPECT_THAT(ts, testing::IsSupersetOf({0.0, 0.123, 4.321, 6.0}));
    EXPECT_EQ(ts.size() == 50, most == 50);
  }
}

TEST(Sample, ObeysTheStepBounds) {
  const FormulaCurve circle(Circle);
  // The arguments are the sag, the least step and the greatest step. With a sag of 1e-9 the least
  // step 1 governs, and the last 1.5 is split into two steps of 0.75 instead of leaving a
  // remainder of 0.5. In the second, the greatest step 1.5 wins over a least step of 3.
  const QelMathAttrRepartition coarse(1e-9, 1, 2), capped(100, 3, 1.5);
  EXPECT_EQ(SampleParameters(circle, {0, 3.5}, {&coarse}), (Values{0, 1, 2, 2.75, 3.5}));
  EXPECT_EQ(SampleParameters(circle, {0, 6}, {&capped}), (Values{0, 1.5, 3, 4.5, 6}));
  // An interval only 1e-10 long collapses to its start.
  EXPECT_EQ(SampleParameters(circle, {1, 1 + 1e-10}, {}), Values{1});
}

TEST(Sample, GivesDerivativesFromInsideTheInterval) {
  // The curve is not a number outside [0, 2], so a difference taken across either end would spoil
  // the tangent there. At t = 2 the derivative is (1, 3 * (2 - 3)^2, 0) = (1, 3, 0).
  const FormulaCurve curve(
      [](double t) { return t < 0 || t > 2 ? QelMathPoint(NAN, 0, 0) : SCurve(t); });
  QelMathSetOfPointsNDTwoTangents ends(3);
  QelMathSetOfPointsNDWithVectors all(3);
  QelMathSetOfPointsND parameters(1);
  ASSERT_EQ(curve.Sample({0, 2}, ends, parameters), QelMathOK);
  EXPECT_THAT(QelMathVector(ends.GetLastTangent()), IsNear(QelMathVector(1, 3, 0), 1e-8));
  ASSERT_EQ(curve.Sample({0, 2}, all, parameters), QelMathOK);
  EXPECT_NEAR(all.GetVector(2)[1], 3 * std::pow(*parameters.GetPoint(2) - 3, 2), 1e-8);
  // This interval reaches into the undefined part, so sampling must fail.
  EXPECT_EQ(curve.Sample({0, 3}, all, parameters), QelMathKO);
}

TEST(Sample, ReportsTheCuspOfAnEllipseOffsetPastItsLeastRadius) {
  double offset = 0;
  // The formula reads the offset by reference, so one curve object serves both distances. The
  // larger comes first, which means the second sampling must also clear the cusp reported by the
  // first.
  const FormulaCurve curve([&](double t) {
    const QelMathVector outward = QelMathVector(4 * std::cos(t), 10 * std::sin(t), 0).Normalized();
    return QelMathPoint(10 * std::cos(t), 4 * std::sin(t), 0) - offset * outward;
  });
  for (const double distance : {2.5, 1.5}) {  // the least radius is 1.6
    offset = distance;
    SampleParameters(curve, {-1, 2}, {});
    EXPECT_EQ(curve.GetDiagnostic(), distance > 1.6 ? QelMathCuspDiagnostic : 0);
  }
}

TEST(FindC1Discontinuity, TellsAKinkFromABendAndAStop) {
  // The kink's slope jumps from -0.1 to 0.1 at t = 0.5. The bend turns quickly but smoothly over
  // about 1e-3, and the stop has zero speed at t = 0 without changing direction, so neither counts
  // as a discontinuity.
  const FormulaCurve kink([](double t) { return QelMathPoint(t, 0.1 * std::abs(t - 0.5), t * t); });
  const FormulaCurve bend([](double t) { return QelMathPoint(t, std::hypot(t - 0.5, 1e-3), 0); });
  const FormulaCurve stop([](double t) { return QelMathPoint(t * t, 0, 0); });
  double t = 0;
  // The first interval has the kink at its middle, the second at about 0.41 of its length, so a
  // search that merely tried the midpoint would not pass both.
  for (const double end : {0.55, 0.5731}) {
    EXPECT_TRUE(kink.FindC1Discontinuity({0.45, end}, 1, t));
    EXPECT_NEAR(t, 0.5, 4e-5);
  }
  EXPECT_FALSE(bend.FindC1Discontinuity({0.4, 0.7}, 1, t));
  EXPECT_FALSE(stop.FindC1Discontinuity({0, 0.1}, 1, t));
}

TEST(PiecewiseApproximation, MeetsTheDeviationOrReportsWhatItReached) {
  const FormulaX f([](double x) { return std::sin(x * x); });
  // With no least length the pieces can shrink until 1e-6 is met. Pieces at least 1 long cannot
  // follow sin(x^2), whose phase runs at 2 x = 10 per unit near x = 5; the run still succeeds, and
  // the reported deviation must match the one measured here.
  for (const double minLength : {0.0, 1.0}) {
    QelApproxFunctionXByPiecewisePol approximation(f, {0.5, 5}, 1e-6, QelGetDefaultTolerance());
    approximation.SetMinLength(minLength);
    ASSERT_EQ(approximation.Run(), QelMathOK);
    const std::unique_ptr<QelMathPiecewiseX> result(approximation.GetResult());
    double worst = 0;
    for (double x = 0.5; x < 5; x += 1e-3)
      worst = std::max(worst, std::abs(result->Eval(x) - f.Eval(x)));
    EXPECT_NEAR(approximation.GetMaxDeviation(), worst, 0.1 * worst);
    EXPECT_EQ(worst <= 1e-6, minLength == 0);
  }
}

TEST(PiecewiseApproximation, CutsAtAKink) {
  // Each piece is evaluated from its own start, so the function falls from 1 to 0 at x = 1 and
  // then rises with slope 2. Both sides are straight, so one cut at the kink is enough and two
  // pieces are expected.
  const QelMathLinearX falling(1, -1), rising(0, 2);
  const QelMathFunctionX* pieces[] = {&falling, &rising};
  const double breaks[] = {0, 1, 3};
  const QelMathPiecewiseX f(2, breaks, pieces);
  QelApproxFunctionXByPiecewisePol approximation(f, {0, 3}, 1e-9, QelGetDefaultTolerance());
  approximation.Run();
  EXPECT_EQ(std::unique_ptr<QelMathPiecewiseX>(approximation.GetResult())->GetNumberOfPieces(), 2);
}

}  // namespace
}  // namespace galvorn
