/*
 * Checks one-dimensional laws, functions of a parameter over a domain, made by a factory:
 * constant, linear, function, composite and spline laws. The first fixture builds small laws whose
 * values can be worked out by hand, then evaluates, solves, edits, copies, scales, splits and
 * joins them, comparing the results with closed forms, dense samples or values read beforehand.
 * The second spoils the end values of splines through the sine and checks how the closing
 * utilities join the ends. Several tests remove source laws before they read the result, so a
 * result must stand on its own data.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <memory>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;

// An analytic function with a known value and slope. The using declaration keeps the base class's
// other Eval overloads visible, which the override would otherwise hide.
class Sine : public QelMathFunctionX {
 public:
  using QelMathFunctionX::Eval;
  double Eval(const double& x) const override { return std::sin(x); }
  double EvalFirstDeriv(const double& x) const override { return std::cos(x); }
  // The functions handed to the factory are locals that die before the laws are evaluated, so a
  // law has to work from a copy.
  Sine* DeepDuplicate() const override { return new Sine; }
};

class Laws : public GeometryTest {
 protected:
  // Values pair with the first parameters of the fixed table: {2, 5} gives 2 at 1 and 5 at 2.5.
  // More than five values would read past the table.
  QelSplineLaw* Spline(const std::vector<double>& values, bool monotone = false) {
    const double parameters[] = {1, 2.5, 3, 6, 7.5};
    return factory->CreateSplineLaw(static_cast<int>(values.size()), parameters, values.data(),
                                    monotone);
  }

  /// 1 + (t - 2) on [2, 4], a piece without length, then sin(t - 4) on [4, 9].
  QelLaw* Composite() {
    const QelMathLinearX line(1, 1), unused(100, 0);
    const Sine sine;
    // The coefficient 100 of the empty piece is far from the other pieces' values, which stay
    // within -1 and 3, so that it stands out if it leaks into a result.
    const QelMathFunctionX* functions[] = {&line, &unused, &sine};
    // One more parameter than functions; the repeated 4 gives the second function an arc of zero
    // length.
    const double parameters[] = {2, 4, 4, 9};
    return factory->CreateCompositeLaw(3, parameters, functions);
  }

  // The constant law takes start, end, value, but the linear one takes start, value, end, value:
  // it falls from 5 at 2 to -1 at 6.
  std::vector<QelLaw*> OneOfEachKind() {
    const Sine sine;
    const double coefficients[] = {1, -2, 0.5};
    QelMathPolynomX parabola(2, coefficients);
    parabola.SetOrigin(1);
    QelSplineLaw* spline = Spline({2, -1, 0.5, 4, 3});
    // One imposed slope, at 2.5, and one imposed second derivative, at 6, so that copies and
    // splits also have to carry a mix of imposed and free points.
    spline->SetFirstDeriv(1, 0.7);
    spline->SetSecondDeriv(3, -2);
    return {factory->CreateConstantLaw(2, 5, 7),
            factory->CreateLinearLaw(2, 5, 6, -1),
            factory->CreateFunctionLaw(&sine, 1, 6),
            factory->CreateFunctionLaw(&parabola, 2, 7),
            Composite(),
            spline};
  }
};

// Also checks on each call that the result of Solve agrees with whether it gave roots.
std::vector<double> Roots(const QelLaw& law, double value) {
  std::vector<double> roots;
  const bool found = law.Solve(value, 1e-9, roots);
  EXPECT_EQ(found, !roots.empty());
  return roots;
}

// Maps a ratio in [0, 1] to the domain, so that one loop serves laws of different domains: 0.1 on
// [1, 7.5] is 1.65.
double Along(const QelLaw& law, double ratio) {
  return law.GetParams().front() * (1 - ratio) + law.GetParams().back() * ratio;
}

TEST_F(Laws, AFreeSplineIsTheNaturalCubic) {
  const std::vector<double> values = {2, -1, 0.5, 4, 3};
  const QelSplineLaw* law = Spline(values);
  const std::unique_ptr<QelMathFunctionX> cubic(
      QelMathFunctionX::CreateCubicInterpolation(5, law->GetParams().data(), values.data()));
  // The samples start at 0.9 and end at 7.53, so the continuation just outside [1, 7.5] is
  // compared too.
  for (double t = 0.9; t < 7.6; t += 0.13) EXPECT_NEAR(law->Eval(t), cubic->Eval(t), 1e-12);
  // Two points leave only the chord: 2 + 3 * (2 - 1) / 1.5 = 4.
  EXPECT_NEAR(Spline({2, 5})->Eval(2), 4, 1e-14);
}

TEST_F(Laws, ImposedDerivativesReproducePolynomials) {
  const double coefficients[] = {1, -2, 0.5, 0.3, -0.08, 0.004};
  for (const int degree : {3, 5}) {
    const QelMathPolynomX p(degree, coefficients);
    // Four values use the parameters 1, 2.5, 3 and 6 of the table, which is why the samples below
    // stop before 6.
    QelSplineLaw* law = Spline({p.Eval(1), p.Eval(2.5), p.Eval(3), p.Eval(6)});
    law->Eval(2);  // so that the edits have something to drop
    for (int i = 0; i < 4; ++i) {
      // For the cubic, point 1 stays free: its slope must come out of the continuity of the second
      // derivative. The quintic needs both derivatives at each point.
      if (degree == 5 || i != 1) law->SetFirstDeriv(i, p.EvalFirstDeriv(law->GetParam(i)));
      if (degree == 5) law->SetSecondDeriv(i, p.EvalSecondDeriv(law->GetParam(i)));
    }
    for (double t = 1; t < 6; t += 0.31) {
      EXPECT_NEAR(law->Eval(t), p.Eval(t), 1e-12);
      EXPECT_NEAR(law->EvalThirdDeriv(t), p.EvalThirdDeriv(t), 1e-10);
    }
  }
}

TEST_F(Laws, APeriodicSplineIsACubicThatClosesC2) {
  // The first and last values are equal, as a closed law needs.
  QelSplineLaw* law = Spline({2, -1, 0.5, 4, 2});
  law->SetPeriodic(true);
  EXPECT_NEAR(law->EvalFirstDeriv(1), law->EvalFirstDeriv(7.5), 1e-12);
  EXPECT_NEAR(law->EvalSecondDeriv(1), law->EvalSecondDeriv(7.5), 1e-12);
  // A third derivative that is the same at both ends of the arc [1, 2.5] shows that the arc is a
  // cubic.
  EXPECT_NEAR(law->EvalThirdDeriv(1.1), law->EvalThirdDeriv(2.4), 1e-11);
  // Points 0 and 4 are one point of the period, so a slope imposed at the last must appear at the
  // first.
  law->SetFirstDeriv(4, 3);
  EXPECT_EQ(law->EvalFirstDeriv(1), 3);
}

TEST_F(Laws, AMonotoneSplineNeverOvershoots) {
  double least = 0, greatest = 0;
  const QelLaw* plateau = Spline({0, 0, 1, 1, 0}, true);
  plateau->GetMinMax(least, greatest);
  EXPECT_NEAR(least, 0, 1e-14);
  EXPECT_NEAR(greatest, 1, 1e-14);
  // The law is 1 all along [3, 6]; a flat stretch is reported by its two ends. For 0 these are 1
  // and 2.5, and the single point 7.5 follows.
  EXPECT_THAT(Roots(*plateau, 1), ElementsAre(3, 6));
  EXPECT_THAT(Roots(*plateau, 0), ElementsAre(1, 2.5, 7.5));

  // The mean slopes jump from 3.3 to 0.02, then to 1.33 and 14, where a free cubic is prone to
  // turn back. The bound below zero only allows for rounding.
  const QelLaw* rising = Spline({0, 5, 5.01, 9, 30}, true);
  for (double t = 1; t < 7.5; t += 0.01) ASSERT_GE(rising->EvalFirstDeriv(t), -1e-13) << t;
}

TEST_F(Laws, PointsComeAndGoWithTheirImposedDerivatives) {
  QelSplineLaw* law = Spline({2, -1, 0.5});
  law->SetFirstDeriv(1, 4);
  // The new point goes in front and shifts the others, so 2.5 moves from index 1 to 2 and must
  // take its imposed slope along.
  EXPECT_EQ(law->InsertPoint(0, 9), 0);
  EXPECT_EQ(law->FindPoint(2.5 + 1e-10), 2);
  EXPECT_EQ(law->FindPoint(2.6), -1);
  EXPECT_EQ(law->GetFunction()->Eval(0), 9);
  // Index 1 is now the parameter 1, and index 0 the inserted 0. What remains is 2.5 and 3, with
  // the slope still on 2.5 and none on 3.
  law->RemovePoint(1);
  law->RemovePoint(0);
  double derivative = 0;
  EXPECT_FALSE(law->GetImposedFirstDeriv(1, derivative));
  EXPECT_EQ(law->GetFunction()->EvalFirstDeriv(2.5), 4);

  const int count = factory->GetNumberOfObjects();
  const double equal[] = {1, 1};
  // Only two points are left, the fewest a spline keeps; the next line inserts at 3, which is
  // already taken.
  EXPECT_THROW(law->RemovePoint(0), QelInputError);
  EXPECT_THROW(law->InsertPoint(3, 1), QelInputError);
  EXPECT_THROW(factory->CreateSplineLaw(2, equal, equal), QelInputError);
  // Start and end are both 1, a domain without length.
  EXPECT_THROW(factory->CreateLinearLaw(1, 0, 1, 2), QelInputError);
  EXPECT_THROW(factory->CreateFunctionLaw(nullptr, 0, 1), QelInputError);
  // A refused creation must leave no object behind. The composite is made after this count, as it
  // would add one.
  EXPECT_EQ(factory->GetNumberOfObjects(), count);
  EXPECT_THROW(Composite()->InsertPoint(3, 1), QelInputError);
}

TEST_F(Laws, ACompositeGivesEachSideOfAJump) {
  const QelLaw* law = Composite();
  // Without an arc number the arc that starts at 4 answers, sin(0) = 0; asked for arc 1, the line
  // gives 1 + 2 = 3.
  EXPECT_EQ(law->Eval(4), 0);
  EXPECT_EQ(law->Eval(4, 1), 3);
  // Just past its end the requested arc is continued, but at 5 the request is overruled and the
  // sine answers.
  EXPECT_NEAR(law->Eval(4.0005, 1), 3.0005, 1e-14);
  EXPECT_EQ(law->Eval(5, 1), std::sin(1));
  EXPECT_EQ(law->Eval(1, 7), 0);
  // The jump from 3 to 0 passes 0.5 without taking it, so 4 is no root.
  EXPECT_THAT(Roots(*law, 0.5),
              ElementsAre(DoubleNear(4 + QelPI / 6, 1e-12), DoubleNear(4 + 5 * QelPI / 6, 1e-12)));
  // The sine only touches 1 at its peak, where a root is less sharply determined, hence the wider
  // bound.
  EXPECT_THAT(Roots(*law, 1), ElementsAre(2, DoubleNear(4 + QelPIBY2, 1e-9)));
  // A domain of one point gives one root, not its start and end twice.
  EXPECT_THAT(Roots(*factory->CreateConstantLaw(0, 0, 0), 0), ElementsAre(0));
}

TEST_F(Laws, ExtremaMatchDenseSamplingAndAreRoots) {
  for (const QelLaw* law : OneOfEachKind()) {
    SCOPED_TRACE(law->IsA());
    double least = 0, greatest = 0;
    law->GetMinMax(least, greatest);
    double sampledLeast = QeldoubleMax, sampledGreatest = -QeldoubleMax;
    // On a span of 7 the step is 1e-4, so some sample lies within 5e-5 of an extremum; with a
    // second derivative of 1 it misses the value by about 1.25e-9.
    for (int i = 0; i <= 70000; ++i) {
      const double value = law->Eval(Along(*law, i / 70000.0), 1);
      sampledLeast = std::min(sampledLeast, value);
      sampledGreatest = std::max(sampledGreatest, value);
    }
    // Asking for arc 1 continues the line a little past 4, so the samples there can exceed 3 and
    // cannot serve as the reference.
    if (law->IsATypeOf(QelCompositeLawType)) sampledGreatest = 3;  // the left side of its jump
    EXPECT_NEAR(least, sampledLeast, 1e-8);
    EXPECT_NEAR(greatest, sampledGreatest, 1e-8);
    // A constant law takes the value everywhere and reports the two ends of its domain; the others
    // reach their maximum once.
    EXPECT_EQ(Roots(*law, greatest).size(), law->IsATypeOf(QelConstantLawType) ? 2u : 1u);
    EXPECT_TRUE(Roots(*law, greatest + 1e-6).empty());
  }
}

TEST_F(Laws, FunctionsCopiesAndScalesAgreeWithTheLaw) {
  const QelLawUtilities utilities(factory);
  for (QelLaw* law : OneOfEachKind()) {
    SCOPED_TRACE(law->IsA());
    QelLaw* stretched = factory->CopyLaw(law);
    stretched->Reparameterise(-3, 17);
    QelTransfoManager manager(QelMathTransformation::Homothety(QelMathO, 3), factory);
    // Copied before the scale option is set on the law, so that it goes through the same
    // transformation without one.
    QelLaw* plain = factory->CopyLaw(law);
    utilities.SetScaleOption(law, 2, 1, 5);
    manager.Add(law);
    manager.Add(plain);
    manager.Run();
    EXPECT_EQ(manager.ReadImage(law)->GetScaleOption(), (QelLawScaleOption{2, 1, 5}));
    for (const double ratio : {0.1, 0.55, 0.97}) {
      const double t = Along(*law, ratio);
      const double value = law->Eval(t);
      EXPECT_NEAR(law->GetFunction()->Eval(t), value, 1e-13);
      EXPECT_NEAR(stretched->Eval(-3 + 20 * ratio), value, 1e-12);
      EXPECT_NEAR(stretched->GetFunction()->Eval(-3 + 20 * ratio), value, 1e-12);
      // With the options 2 for the value and 1 for the parameter, a scale of 3 multiplies the
      // value by 3 * 3 = 9 and the parameter by 3. The copy without options keeps both.
      EXPECT_NEAR(manager.ReadImage(law)->Eval(3 * t), 9 * value, 1e-11);
      EXPECT_EQ(manager.ReadImage(plain)->Eval(t), value);
    }
    const int last = law->GetNumberOfArcs();
    // An arc function takes its parameter from the start of the arc. Arcs count from 1 and
    // parameters from 0, so the last arc starts at parameter last - 1.
    EXPECT_NEAR(law->GetArcFunction(last)->Eval(0.5), law->Eval(law->GetParam(last - 1) + 0.5),
                1e-13);
  }
}

// Values kept apart from the law, so that they can still be compared once the law is removed.
struct LawSample {
  double t, value, first, second;
};

std::vector<LawSample> SampleLaw(const QelLaw& law, const std::vector<double>& parameters) {
  std::vector<LawSample> samples;
  for (const double t : parameters) {
    samples.push_back({t, law.Eval(t), law.EvalFirstDeriv(t), law.EvalSecondDeriv(t)});
  }
  return samples;
}

void ExpectSamples(const QelLaw& law, const std::vector<LawSample>& samples, double bound) {
  for (const LawSample& sample : samples) {
    SCOPED_TRACE(sample.t);
    EXPECT_NEAR(law.Eval(sample.t), sample.value, bound);
    EXPECT_NEAR(law.EvalFirstDeriv(sample.t), sample.first, bound);
    EXPECT_NEAR(law.EvalSecondDeriv(sample.t), sample.second, bound);
  }
}

TEST_F(Laws, SplitHalvesJoinBackIntoTheLaw) {
  const QelLawUtilities utilities(factory);
  for (QelLaw* law : OneOfEachKind()) {
    const std::vector<double>& breaks = law->GetParams();
    std::vector<double> cuts = {Along(*law, 0.37)};
    if (breaks.size() > 2) cuts.push_back(breaks[breaks.size() / 2] + 4e-10);  // snaps to it
    for (const double cut : cuts) {
      SCOPED_TRACE(std::string(law->IsA()) + " at " + std::to_string(cut));
      QelLaw* input = factory->CopyLaw(law);
      utilities.SetScaleOption(input, 1, 2, 3);
      std::vector<double> where;
      // The offsets keep the samples off the breaks and cuts, where the two sides of a jump would
      // differ.
      for (int i = 0; i <= 40; ++i) where.push_back(Along(*law, (i + 0.31) / 41.3));
      const std::vector<LawSample> expected = SampleLaw(*input, where);

      // The caller owns the array only; the two laws in it belong to the factory and are removed
      // through it.
      std::unique_ptr<QelLaw*[]> halves(utilities.SplitALaw(cut, input, 1e-9));
      ASSERT_TRUE(halves[0] && halves[1]);
      // The breaks used as cuts are multiples of 0.5, so rounding to the nearest half finds them:
      // 3 + 4e-10 becomes 3, while 3.405 stays as it is.
      const double snapped =
          std::abs(cut - std::round(cut * 2) / 2) < 1e-9 ? std::round(cut * 2) / 2 : cut;
      double start = 0, end = 0;
      halves[0]->GetDomain(start, end);
      EXPECT_EQ(start, breaks.front());
      EXPECT_EQ(end, snapped);
      halves[1]->GetDomain(start, end);
      EXPECT_EQ(start, snapped);
      EXPECT_EQ(end, breaks.back());
      for (int side = 0; side < 2; ++side) {
        EXPECT_STREQ(halves[side]->IsA(), law->IsA());
        int value = 0, parameter = 0, flag = 0;
        EXPECT_TRUE(utilities.GetScaleOption(halves[side], value, parameter, flag));
        EXPECT_EQ((QelLawScaleOption{value, parameter, flag}), (QelLawScaleOption{1, 2, 3}));
      }
      // Removed before the join, so the halves cannot lean on the law they came from; the same
      // goes for the halves and the joined law.
      factory->Remove(input);
      const QelLaw* const pieces[] = {halves[0], halves[1]};
      QelCompositeLaw* joined = utilities.ConvertToCompositeLaw(2, pieces);
      factory->Remove(halves[0]);
      factory->Remove(halves[1]);
      // Each input law becomes a single arc, even when it has several arcs itself.
      EXPECT_EQ(joined->GetNumberOfArcs(), 2);
      ExpectSamples(*joined, expected, 1e-12);
    }
  }
}

TEST_F(Laws, RefusedSplitsAndJoinsLeaveNothing) {
  const QelLawUtilities utilities(factory);
  QelLaw* law = factory->CreateLinearLaw(2, 5, 6, -1);
  QelLaw* beyond = factory->CreateConstantLaw(6.001, 8, 1);
  const ObjectCountCheck unchanged(factory);
  // Both ends, a point within the tolerance 1e-9 of each, one outside the domain [2, 6], and NaN.
  for (const double t : {2.0, 2 + 5e-10, 6 - 5e-10, 7.0, std::nan("")}) {
    std::unique_ptr<QelLaw*[]> halves(utilities.SplitALaw(t, law, 1e-9));
    EXPECT_EQ(halves[0], nullptr);
    EXPECT_EQ(halves[1], nullptr);
  }
  // The first law ends at 6 and the second starts at 6.001, a gap too wide to join.
  const QelLaw* const apart[] = {law, beyond};
  EXPECT_TRUE(RaisesCode(0x20008, [&] { utilities.ConvertToCompositeLaw(2, apart); }));
  const QelLaw* const missing[] = {law, nullptr};
  EXPECT_TRUE(RaisesCode(0x20003, [&] { utilities.ConvertToCompositeLaw(2, missing); }));
  const double parameters[] = {0, 1, 3}, values[] = {1, 2, 3, 4};
  EXPECT_TRUE(
      RaisesCode(0x20008, [&] { utilities.CreatePiecewiseLinearLaw(3, parameters, values, 1); }));
  EXPECT_TRUE(RaisesCode(0x20008, [&] { utilities.CreateClosedSplineLaw(law, 2); }));
  EXPECT_TRUE(RaisesCode(0x20008, [&] { factory->CreateSTypeLaw(1, 0, 1, 1, 1, 1); }));
  int value = 7, parameter = 7, flag = 7;
  EXPECT_FALSE(utilities.GetScaleOption(law, value, parameter, flag));
  // The outputs are reset to 0 even when there is no option to read.
  EXPECT_EQ(value + parameter + flag, 0);
}

TEST_F(Laws, PiecewiseLawsTakeTheirValuesByArc) {
  const QelLawUtilities utilities(factory);
  const double parameters[] = {1, 3, 3, 7};
  // With -1 the values come in pairs, one pair an arc: 0 to 4 on [1, 3], 9 to 9 on the empty arc,
  // -2 to 6 on [3, 7].
  const double jumps[] = {0, 4, 9, 9, -2, 6};
  const QelLaw* jumping = utilities.CreatePiecewiseLinearLaw(4, parameters, jumps, -1);
  EXPECT_EQ(jumping->GetNumberOfArcs(), 3);
  EXPECT_DOUBLE_EQ(jumping->Eval(2), 2);
  EXPECT_DOUBLE_EQ(jumping->Eval(3, 1), 4);
  EXPECT_DOUBLE_EQ(jumping->Eval(3, 3), -2);
  EXPECT_DOUBLE_EQ(jumping->Eval(5), 2);
  EXPECT_DOUBLE_EQ(jumping->EvalFirstDeriv(5), 2);

  const double values[] = {5, 1, 8, 100};
  // With 0 there is one value a parameter: 5 at 1 falls to 1 at 3, so 2.5 gives 5 - 4 * 0.75 = 2,
  // and the last arc climbs from 8 to 100.
  const QelLaw* joined = utilities.CreatePiecewiseLinearLaw(4, parameters, values, 0);
  EXPECT_DOUBLE_EQ(joined->Eval(2.5), 2);
  EXPECT_DOUBLE_EQ(joined->Eval(3, 3), 8);
  EXPECT_DOUBLE_EQ(joined->Eval(7), 100);
  // Here a value belongs to the arc that starts at its parameter, so the last one, 100, is not
  // used and 7 still gives 8.
  const QelLaw* steps = utilities.CreatePiecewiseConstantLaw(4, parameters, values);
  EXPECT_EQ(steps->Eval(2.9), 5);
  EXPECT_EQ(steps->Eval(3, 3), 8);
  EXPECT_EQ(steps->Eval(7), 8);
  EXPECT_EQ(steps->EvalFirstDeriv(5), 0);
}

TEST_F(Laws, STypeLawsAreFlatAtTheirEnds) {
  const QelLaw* smooth = factory->CreateSTypeLaw(0, 0, 1, 1, 1, 1);
  ASSERT_TRUE(smooth->IsATypeOf(QelFunctionLawType));
  for (const double s : {0.0, 0.2, 0.5, 0.9})
    EXPECT_NEAR(smooth->Eval(s), 3 * s * s - 2 * s * s * s, 1e-15);

  // The arguments are parameter, value and order of flatness, for the start and then the end: 2 at
  // 1 with two zero derivatives, 5 at 3 with one.
  const QelLaw* law = factory->CreateSTypeLaw(1, 2, 2, 3, 5, 1);
  EXPECT_NEAR(law->Eval(1), 2, 1e-14);
  EXPECT_NEAR(law->Eval(3 - 1e-12), 5, 1e-11);
  EXPECT_NEAR(law->EvalFirstDeriv(1), 0, 1e-14);
  EXPECT_NEAR(law->EvalSecondDeriv(1), 0, 1e-14);
  EXPECT_GT(std::abs(law->EvalThirdDeriv(1)), 0.1);
  // Read just inside the ramp, as the law is constant beyond 3; the bound leaves room for the
  // slope gained over 1e-9.
  EXPECT_NEAR(law->EvalFirstDeriv(3 - 1e-9), 0, 1e-8);
  EXPECT_GT(std::abs(law->EvalSecondDeriv(3 - 1e-9)), 0.1);
  EXPECT_EQ(law->Eval(0), 2);
  EXPECT_EQ(law->Eval(4), 5);
  // The ramp rises from 2 to 5 without overshoot.
  for (double t = 1; t <= 3; t += 0.01)
    EXPECT_THAT(law->Eval(t), testing::AllOf(testing::Ge(2 - 1e-14), testing::Le(5 + 1e-14)));
}

class ClosedLaws : public GeometryTest {
 protected:
  static constexpr double kStart = 0.3;

  /// A spline law through sin at `count` even steps over [start, end], with its two end values
  /// spoiled.
  QelLaw* Sine(double start, double end, int count, double spoilStart, double spoilEnd) {
    std::vector<double> parameters, values;
    for (int i = 0; i < count; ++i) {
      // Divides by count - 1, so at least two points are needed.
      parameters.push_back(start + (end - start) * i / (count - 1));
      values.push_back(std::sin(parameters.back()));
    }
    values.front() += spoilStart;
    values.back() += spoilEnd;
    return factory->CreateSplineLaw(count, parameters.data(), values.data());
  }

  static void ExpectSine(const QelLaw& law, double bound) {
    double start = 0, end = 0;
    law.GetDomain(start, end);
    for (int i = 0; i <= 200; ++i) {
      const double t = start + (end - start) * i / 200;
      EXPECT_NEAR(law.Eval(t), std::sin(t), bound) << t;
    }
  }

  // The two parameters are separate because a seam joins places a period apart, such as 2 pi and
  // 0.
  static void ExpectJoined(const QelLaw& before, double end, const QelLaw& after, double start) {
    EXPECT_NEAR(before.Eval(end), after.Eval(start), 1e-10);
    EXPECT_NEAR(before.EvalFirstDeriv(end), after.EvalFirstDeriv(start), 1e-10);
    EXPECT_NEAR(before.EvalSecondDeriv(end), after.EvalSecondDeriv(start), 1e-10);
  }

  // Initialised while the fixture is constructed, so the base class must have set the factory by
  // then.
  const QelLawUtilities utilities{factory};
};

TEST_F(ClosedLaws, AClosedSplineJoinsItsEndsAndFollowsTheSine) {
  const double end = kStart + 2 * QelPI;
  const QelLaw* law = Sine(kStart, end, 18, 0.4, -0.7);
  const QelLaw* closed = utilities.CreateClosedSplineLaw(law, 1);
  double start = 0, last = 0;
  closed->GetDomain(start, last);
  EXPECT_EQ(start, kStart);
  EXPECT_EQ(last, end);
  ExpectJoined(*closed, end, *closed, kStart);
  // The ends were off by 0.4 and -0.7; staying this near the sine means that the spoiled values
  // were dropped.
  ExpectSine(*closed, 1e-3);

  // A line from 1 at 0 to 4 at 2 has no inner points to follow, so the result is the constant mean
  // of its ends, 2.5.
  const QelLaw* bare = utilities.CreateClosedSplineLaw(factory->CreateLinearLaw(0, 1, 2, 4), 1);
  EXPECT_EQ(bare->Eval(0.7), 2.5);
  EXPECT_EQ(bare->EvalFirstDeriv(1.3), 0);
}

TEST_F(ClosedLaws, LawsAcrossTheClosureJoinAtTheSeam) {
  // The seam is at 0 = 2 pi, where the two laws are spoiled by 0.3 and -0.1: kept, the seam takes
  // their mean; dropped, the laws follow the sine there too.
  for (const bool keepSeam : {true, false}) {
    SCOPED_TRACE(keepSeam);
    const QelLaw* first = Sine(0, QelPI, 9, 0.3, 0);
    const QelLaw* last = Sine(QelPI, 2 * QelPI, 9, 0, -0.1);
    QelSplineLaw *newFirst = nullptr, *newLast = nullptr;
    utilities.CreateLawAcrossClosure(first, last, keepSeam, newFirst, newLast);
    double start = 0, end = 0;
    newFirst->GetDomain(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, QelPI);
    newLast->GetDomain(start, end);
    EXPECT_EQ(start, QelPI);
    EXPECT_EQ(end, 2 * QelPI);
    ExpectJoined(*newLast, 2 * QelPI, *newFirst, 0);
    if (keepSeam) {
      // The mean of 0 + 0.3 and 0 - 0.1. This seam lies 0.1 off the sine, so only the other case
      // is compared with it.
      EXPECT_NEAR(newFirst->Eval(0), 0.1, 1e-15);
      EXPECT_NEAR(newLast->Eval(2 * QelPI), 0.1, 1e-15);
    } else {
      ExpectSine(*newFirst, 1e-3);
      ExpectSine(*newLast, 1e-3);
    }
  }
}

}  // namespace
}  // namespace galvorn
