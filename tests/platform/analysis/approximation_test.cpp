/*
 * Fits NURBS curves to known inputs and checks the outcome against a dense resampling of those
 * inputs. Each run takes a curve or coordinate functions, a range and a tolerance, then compares
 * the reported deviation with a measured one and inspects the knots. A creator called without an
 * advanced skill computes at once, so its result is read straight away. With QelSkillAdvanced the
 * creator only prepares, and the settings must come before Run. The sampled maximum can miss a
 * peak between samples, so the tests expect the report to be at least as large, up to rounding.
 */
#include "galvorn/platform/analysis/curve_approximation.h"

#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/curve_function.h"
#include "measuring_fixture.h"
#include "support/curves.h"
#include "support/functions.h"

namespace galvorn {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::Pointwise;

/// A point of a curve, or its (u, v) for a p-curve, with two derivatives.
struct Jet {
  QelMathVector point;
  QelMathVector first;
  QelMathVector second;
};

// With inUV set, the curve must be a QelPCurve, because the result of the cast is used without a
// check. The other path evaluates in space and takes any curve.
Jet JetOf(const QelCurve& curve, double t, bool inUV) {
  const QelCrvParam param(t, curve.GetLimits());
  if (!inUV) {
    return {QelMathVector(curve.EvalPoint(QelCrvParam(t))), curve.EvalFirstDeriv(QelCrvParam(t)),
            curve.EvalSecondDeriv(QelCrvParam(t))};
  }
  QelUVDerivatives uv;
  QelCast<QelPCurve>(&curve)->EvalUVDerivatives(QelCrvParam(t), 2, uv);
  // A zero third coordinate makes the norm of a lifted difference equal to the distance in the (u,
  // v) plane, so the space and (u, v) cases share one measure and one set of matchers.
  const auto lift = [](const QelMathVector2D& v) { return QelMathVector(v.GetX(), v.GetY(), 0); };
  return {lift(uv[0]), lift(uv[1]), lift(uv[2])};
}

/// (t, sin 3t, t^2 / 10), which computes no derivative.
class Wave : public QelMathCurveFunction {
 public:
  // Static, so that expected points can be computed without going through the object handed to the
  // fit.
  static QelMathPoint At(double t) { return {t, std::sin(3 * t), 0.1 * t * t}; }
  void EvalPoint(double t, QelMathPoint& point) const override { point = At(t); }
};

class Approximation : public MeasuringTest {
 protected:
  /// The largest distance at equal parameters over that many steps of a range.
  template <class Input>
  static double MeasuredDeviation(const Input& input, const QelCurve& result, double low,
                                  double high, bool inUV, int steps = 10000) {
    // Both ends are sampled, giving steps + 1 parameters. The input and the result are compared at
    // the same t, so a result with the right shape but a shifted parametrization counts as
    // deviating.
    double largest = 0;
    for (int i = 0; i <= steps; ++i) {
      const double t = low + (high - low) * i / steps;
      largest = std::max(largest, (input(t) - JetOf(result, t, inUV).point).Norm());
    }
    return largest;
  }

  static int ArcCount(const QelCurve& curve) { return curve.GetKnotVector()->GetNumberOfArcs(); }
};

TEST_F(Approximation, FitsCurvesAndFunctionsWithinTheReportedDeviation) {
  const QelSurface* sheet = sample_surfaces::Nurbs(*factory);
  const QelSurLimits box(5, 0, 30, 15);
  const QelCurve* helix =
      factory->CreateHelix(QelMathLine(QelMathPoint(3, -1, 2), QelMathVector(0.2, 0.1, 1)),
                           {9, -1, 2}, 0, 4 * QelPI, 5, 1);
  const QelCurve* quadratic =
      MakeNurbs(factory, 2, {{1, 0, 0}, {4, 3, 1}, {7, -1, 2}, {9, 2, 0}, {12, 4, -3}, {15, 0, 1}});
  // The involute of the unit circle has a cusp at its start, where its speed t vanishes. The
  // functions throw outside [0, 3], so the fit must not evaluate there.
  const QelMathInterval interval(0, 3);
  const FormulaX x([](double t) { return std::cos(t) + t * std::sin(t); }, interval);
  const FormulaX y([](double t) { return std::sin(t) - t * std::cos(t); }, interval);
  const FormulaX z([](double t) { return 0.5 * t; }, interval);
  // In the plane the velocity is (t cos t, t sin t), which is zero at t = 0, while z keeps rising
  // at 0.5.
  const auto involute = [&](double t) { return QelMathVector(x.Eval(t), y.Eval(t), z.Eval(t)); };

  // The tolerance belongs to the space the case is measured in: the p-curve's 1e-5 is a distance
  // in (u, v), the others are distances in space.
  const struct {
    const char* name;
    const QelCurve* curve;  ///< null for the involute
    double tolerance;
    bool inUV;
  } cases[] = {
      {"arc", MakeArc(factory), 1e-3, false},
      {"helix", helix, 1e-4, false},
      {"C1 quadratic", quadratic, 1e-3, false},
      {"p-curve in (u, v)", MakePNurbs(factory, sheet, box), 1e-5, true},
      {"involute from its cusp", nullptr, 1e-4, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The null curve of the involute selects its range here, its creator below and its reference
    // points in the input function, so these three choices must stay in step.
    const QelMathInterval range = test.curve
                                      ? QelMathInterval(test.curve->GetLimits().GetLowValue(),
                                                        test.curve->GetLimits().GetHighValue())
                                      : QelMathInterval(0, 3);
    // The last argument of the curve creator is 0 for a fit in (u, v), whose result JetOf then
    // casts to a p-curve, and 1 for a fit in space. Zero is refused for a curve that is not on a
    // surface, as RefusesBadInput shows.
    const auto approximation = Own(
        test.curve ? QelCreateFrFApproxCurve(factory, nullptr, test.curve, test.curve->GetLimits(),
                                             test.tolerance, test.inUV ? 0 : 1)
                   : QelCreateFrFApproxCurve(factory, nullptr, &x, &y, &z, range, test.tolerance));
    const QelCurve* result = approximation->GetCurve();
    ASSERT_NE(result, nullptr);
    const auto input = [&](double t) {
      return test.curve ? JetOf(*test.curve, t, test.inUV).point : involute(t);
    };
    const double measured =
        MeasuredDeviation(input, *result, range.GetStart(), range.GetEnd(), test.inUV);
    // Exact inputs leave only rounding.
    EXPECT_LE(measured, approximation->GetMaxDeviation() + 1e-13);
    // Together with the check above, this bounds the measured distance by the tolerance plus
    // 1e-13.
    EXPECT_LE(approximation->GetMaxDeviation(), test.tolerance);
    EXPECT_NEAR(result->GetLimits().GetLowValue(), range.GetStart(), 1e-12);
    EXPECT_NEAR(result->GetLimits().GetHighValue(), range.GetEnd(), 1e-12);
    // The involute is given by values alone here, so there are no reference derivatives to compare
    // at its ends.
    if (!test.curve) continue;
    for (const double end : {range.GetStart(), range.GetEnd()}) {
      // The ends agree to about 1e-10 in point and in both derivatives although the tolerance may
      // be 1e-3, so the end conditions have to be imposed and not merely approximated.
      const Jet expected = JetOf(*test.curve, end, test.inUV);
      const Jet found = JetOf(*result, end, test.inUV);
      EXPECT_THAT(found.point, IsNear(expected.point, 1e-10));
      // The factor makes the bound absolute for small derivatives and relative for large ones: a
      // norm of 99 allows 1e-8.
      EXPECT_THAT(found.first, IsNear(expected.first, 1e-10 * (1 + expected.first.Norm())));
      EXPECT_THAT(found.second, IsNear(expected.second, 1e-10 * (1 + expected.second.Norm())));
    }
  }
}

TEST_F(Approximation, ArcsFollowTheToleranceAndTheCuts) {
  // A quintic is one arc of the result.
  const QelCurve* quintic =
      Bezier({{0, 0, 0}, {2, 3, 1}, {4, -1, 2}, {7, 2, 0}, {9, 5, 3}, {12, 0, 1}}, -1, 2.5);
  // The tolerance would allow 1e-6, yet the deviation must stay under 1e-12, so the quintic has to
  // be reproduced and not just approached. Its range from -1 to 2.5 also shows that this does not
  // depend on a unit interval.
  const auto exact =
      Own(QelCreateFrFApproxCurve(factory, nullptr, quintic, quintic->GetLimits(), 1e-6, 1));
  EXPECT_EQ(ArcCount(*exact->GetCurve()), 1);
  EXPECT_LE(exact->GetMaxDeviation(), 1e-12);

  // Mandatory cuts are knots, bit for bit.
  const QelCurve* arc = MakeArc(factory);
  const QelCrvLimits limits = arc->GetLimits();
  // Neither fraction is one that a few halvings produce, such as 0.25 or 0.625, so plain bisection
  // of the range would not land on these values by chance.
  const double cuts[] = {limits.GetLowValue() + 0.3137 * limits.GetLength(),
                         limits.GetLowValue() + 0.71 * limits.GetLength()};
  const auto cut =
      Own(QelCreateFrFApproxCurve(factory, nullptr, arc, limits, 1e-3, 1, QelSkillAdvanced));
  cut->SetMandatoryCuts(QelRawColldouble(cuts, 2));
  cut->Run();
  const QelKnotVector& knots = *cut->GetCurve()->GetKnotVector();
  for (const double value : cuts) {
    // The search compares doubles with ==, so a cut that went through a mapping and came back one
    // bit off would fail. A missing value shows as the end pointer.
    EXPECT_NE(std::find(knots.GetKnots(), knots.GetKnots() + knots.GetNumberOfKnots(), value),
              knots.GetKnots() + knots.GetNumberOfKnots());
  }

  // A limit that binds is no error: the deviation is the true one, within a tenth.
  const auto bound =
      Own(QelCreateFrFApproxCurve(factory, nullptr, arc, limits, 1e-12, 1, QelSkillAdvanced));
  // Two arcs cannot reach 1e-12 on this curve, so the arc limit ends the run before the tolerance
  // does.
  bound->SetMaxNbArcs(2);
  EXPECT_EQ(bound->Run(), 0);
  const QelCurve* twoArcs = bound->GetCurve();
  EXPECT_EQ(ArcCount(*twoArcs), 2);
  const auto onArc = [&](double t) { return QelMathVector(arc->EvalPoint(QelCrvParam(t))); };
  const double measured =
      MeasuredDeviation(onArc, *twoArcs, limits.GetLowValue(), limits.GetHighValue(), false);
  EXPECT_GT(bound->GetMaxDeviation(), 1e-12);
  EXPECT_GE(bound->GetMaxDeviation(), measured);
  // If the sampled distance is 0.010, the report must lie between 0.010 and 0.011: an estimate
  // that is merely large enough does not pass.
  EXPECT_LE(bound->GetMaxDeviation(), 1.1 * measured);

  // A tolerance below the rounding of the coordinates stops the splits where rounding is reached,
  // far short of an arc limit that the caller lifted, and the deviation tells that it was missed.
  const auto unreachable =
      Own(QelCreateFrFApproxCurve(factory, nullptr, arc, limits, 1e-84, 1, QelSkillAdvanced));
  // The limit is now 4194304 arcs, so a run that split until it met the limit would far exceed the
  // 256 accepted below.
  unreachable->SetMaxNbArcs(1 << 22);
  EXPECT_EQ(unreachable->Run(), 0);
  EXPECT_LE(ArcCount(*unreachable->GetCurve()), 256);
  EXPECT_GT(unreachable->GetMaxDeviation(), 1e-84);
  const auto onUnreachable = [&](double t) {
    return QelMathVector(arc->EvalPoint(QelCrvParam(t)));
  };
  EXPECT_GE(unreachable->GetMaxDeviation(),
            MeasuredDeviation(onUnreachable, *unreachable->GetCurve(), limits.GetLowValue(),
                              limits.GetHighValue(), false));

  // The arcs grow as the sixth root of the tolerance.
  const auto arcsFor = [&](double tolerance) {
    // The temporary approximation lives until the end of the full expression, so its curve is
    // still valid while the arcs are counted.
    return ArcCount(
        *Own(QelCreateFrFApproxCurve(factory, nullptr, arc, limits, tolerance, 1))->GetCurve());
  };
  // From 1e-3 to 1e-9 the tolerance shrinks by a factor of 1e6, whose sixth root is 10. The bound
  // of 20 leaves a factor of two for spans that are split unevenly.
  EXPECT_LE(arcsFor(1e-9), 20 * arcsFor(1e-3));
}

TEST_F(Approximation, SettingsShapeTheKnots) {
  const QelCurve* arc = MakeArc(factory);
  const QelCrvLimits limits = arc->GetLimits();
  const double low = limits.GetLowValue();
  const double length = limits.GetLength();
  // Each approximation made here still needs its settings and then Run before knotsOf may read its
  // curve.
  const auto create = [&](double tolerance) {
    return Own(
        QelCreateFrFApproxCurve(factory, nullptr, arc, limits, tolerance, 1, QelSkillAdvanced));
  };
  // The knots are copied out as distinct values: a clamped end appears once, which is why the
  // result can be compared directly with the four given numbers.
  const auto knotsOf = [](const QelFrFApproxCurve& approximation) {
    const QelKnotVector& knots = *approximation.GetCurve()->GetKnotVector();
    return std::vector<double>(knots.GetKnots(), knots.GetKnots() + knots.GetNumberOfKnots());
  };

  // One fit on exactly a given vector, onto which the range is mapped.
  const std::vector<double> given = {0, 0.2, 0.7, 1};
  const auto imposed = create(1e-3);
  imposed->SetKnotVector(QelKnotVector::CreateClamped(4, given, 1));
  imposed->Run();
  const QelCurve* onGiven = imposed->GetCurve();
  // The result keeps the knots 0 to 1 and does not take over the limits of the arc.
  EXPECT_EQ(knotsOf(*imposed), given);
  EXPECT_EQ(onGiven->GetKnotVector()->GetDegree(), 4);
  for (int i = 0; i <= 100; ++i) {
    // The ratio is itself the parameter on the result, while the arc needs it mapped: 0.5 is
    // compared with low + 0.5 * length.
    const double ratio = i / 100.0;
    EXPECT_THAT(onGiven->EvalPoint(QelCrvParam(ratio)),
                IsNear(arc->EvalPoint(QelCrvParam(low + ratio * length)),
                       imposed->GetMaxDeviation() + 1e-12));
  }

  // A preferred cut in the middle half of a span that fails is where it splits, bit for bit.
  const double preferred = low + 0.43 * length;
  const auto split = create(1e-6);
  // Two arcs allow one split, so the inner knot shows directly which place was chosen. The
  // preferred cut lies at 0.43 of the range, inside the middle half from 0.25 to 0.75, and a plain
  // halving would give 0.5.
  split->SetMaxNbArcs(2);
  split->SetPreferredCuts(QelRawColldouble(&preferred, 1));
  split->Run();
  EXPECT_THAT(knotsOf(*split), ElementsAre(low, preferred, limits.GetHighValue()));

  // No split makes an arc shorter than the least length.
  const auto coarse = create(1e-9);
  // A least length of a fifth of the range permits at most five arcs, even where 1e-9 would ask
  // for more. The 1e-12 below absorbs the rounding of the knot differences.
  coarse->SetMinArcLength(length / 5);
  coarse->Run();
  const std::vector<double> knots = knotsOf(*coarse);
  for (std::size_t i = 1; i < knots.size(); ++i) {
    EXPECT_GE(knots[i] - knots[i - 1], length / 5 - 1e-12);
  }
}

TEST_F(Approximation, ToleranceOnASupportMayBeInSpace) {
  // Its parameters stretch a hundred times: a tolerance in (u, v) is a hundred times one in space.
  QelMathGridOfPoints poles(2, 2);
  poles(0, 0) = {0, 0, 0};
  poles(1, 0) = {100, 0, 0};
  poles(0, 1) = {0, 100, 0};
  poles(1, 1) = {100, 100, 20};
  const std::vector<double> unit = {0, 1};
  const QelKnotVector knots = QelKnotVector::CreateClamped(1, unit, 1);
  // The sheet is bilinear, (100 u, 100 v, 20 u v), so an error of 1e-3 in u moves the point by
  // about 0.1 in space.
  const QelSurface* sheet = factory->CreateNurbsSurface(knots, knots, false, poles);
  const QelCurve* curve = MakePNurbs(factory, sheet, {0.1, 0.2, 0.8, 0.9});
  const QelCrvLimits limits = curve->GetLimits();
  const double tolerance = 1e-3;
  std::vector<int> arcs;
  for (const bool inSpace : {false, true}) {
    SCOPED_TRACE(inSpace);
    const auto approximation = Own(
        QelCreateFrFApproxCurve(factory, nullptr, curve, limits, tolerance, 0, QelSkillAdvanced));
    // With cubics the error falls roughly as the fourth power of the arc length, so a tolerance a
    // hundred times tighter needs about 100^(1/4), or 3.2, times as many arcs.
    approximation->SetMaxDegree(3);
    if (inSpace) approximation->SetToleranceIn3D();
    approximation->Run();
    const QelCurve* result = approximation->GetCurve();
    // The measure follows the setting: distances are taken in space when the tolerance is in
    // space, and in (u, v) otherwise. The reported deviation is read in the same unit.
    const auto input = [&](double t) {
      return inSpace ? QelMathVector(curve->EvalPoint(QelCrvParam(t)))
                     : JetOf(*curve, t, true).point;
    };
    double measured = 0;
    for (int i = 0; i <= 4000; ++i) {
      const double t = limits.GetLowValue() + limits.GetLength() * i / 4000;
      const QelMathVector found = inSpace ? QelMathVector(result->EvalPoint(QelCrvParam(t)))
                                          : JetOf(*result, t, true).point;
      measured = std::max(measured, (found - input(t)).Norm());
    }
    EXPECT_LE(measured, approximation->GetMaxDeviation() + 1e-12);
    EXPECT_LE(approximation->GetMaxDeviation(), tolerance);
    arcs.push_back(ArcCount(*result));
  }
  EXPECT_GT(arcs[1], arcs[0]);
}

TEST_F(Approximation, SeveralElementsShareOneKnotVector) {
  const QelCurve* arc = MakeArc(factory);
  const QelCurve* twisted = MakeTwistedNurbs(factory);
  Wave function;
  const QelList<QelCurve*> curves = {const_cast<QelCurve*>(arc), const_cast<QelCurve*>(twisted)};
  // With no limits listed, each curve is taken over its whole range, as the comparison below
  // assumes.
  const QelList<QelCrvLimits*> limits;
  const QelListPtrQelMathCurveFunction functions = {&function};
  // One pair of bounds for the single function: it runs from -1 to 2.
  const QelRawColldouble ranges = {-1, 2};
  const auto multi = Own(QelCreateMultiCurveApprox(factory, nullptr, 1e-3, curves, limits,
                                                   functions, ranges, QelSkillAdvanced));
  // Elements are numbered from 1, the curves first and the functions after them, so 2 is the
  // twisted curve and 3 the Wave. Element 1 keeps the general tolerance of 1e-3.
  multi->SetTolerance(1e-5, 2);
  // Reversed, the function starts at t = 2 on the reference range and ends at t = -1.
  multi->SetOrientation(-1, 3);
  // A cut in the parameter of the backward function falls at its image on the reference range.
  const double cut = 1.25;
  multi->SetMandatoryCuts(QelRawColldouble(&cut, 1), 3);
  multi->Run();

  const QelCrvLimits reference = arc->GetLimits();
  const double tolerances[] = {1e-3, 1e-5, 1e-3};
  std::optional<QelKnotVector> shared;
  for (int element = 1; element <= 3; ++element) {
    SCOPED_TRACE(element);
    // The caller owns each form returned by GetResult. It dies with the loop pass, so the first
    // knot vector is copied into shared for the later passes and for the check after the loop.
    const std::unique_ptr<QelFrFNurbsMultiForm> result(multi->GetResult(element));
    ASSERT_NE(result, nullptr);
    if (!shared) shared = *result->GetKnotVector();
    EXPECT_TRUE(*result->GetKnotVector() == *shared);
    EXPECT_LE(multi->GetDeviation(element), tolerances[element - 1]);
    double measured = 0;
    for (int i = 0; i <= 2000; ++i) {
      const double ratio = i / 2000.0;
      // The results are parametrized on the range of the first curve. The other elements are
      // reached through the ratio along their own ranges: at 0.25 the backward function is read at
      // 2 - 0.75 = 1.25.
      const double t = reference.GetLowValue() + ratio * reference.GetLength();
      QelMathPoint found;
      result->EvalAtParameter(t, QelCrvEvalCommand::EvalPoint, &found, nullptr, nullptr, nullptr,
                              1);
      QelMathPoint expected;
      if (element == 1) expected = arc->EvalPoint(QelCrvParam(t));
      if (element == 2) expected = twisted->EvalPoint(QelCrvParam(ratio, twisted->GetLimits()));
      if (element == 3) expected = Wave::At(2 - 3 * ratio);
      measured = std::max(measured, found.DistanceTo(expected));
    }
    EXPECT_LE(measured, multi->GetDeviation(element) + 1e-12);
  }
  // For the cut at 1.25 the fraction is (2 - 1.25) / 3 = 0.25, a quarter of the way along the
  // reference range.
  const double image = reference.GetLowValue() + (2 - cut) / 3 * reference.GetLength();
  const double* knots = shared->GetKnots();
  const double* nearest = std::min_element(
      knots, knots + shared->GetNumberOfKnots(),
      [&](double a, double b) { return std::abs(a - image) < std::abs(b - image); });
  // The cut was mapped between two ranges, so rounding is allowed here, unlike for cuts given
  // directly on the range of the curve.
  EXPECT_NEAR(*nearest, image, 1e-12 * reference.GetLength());
  // A tolerance of zero demands equality: the overall deviation is the largest of the three and
  // not a separate estimate.
  EXPECT_NEAR(multi->GetMaxDeviation(),
              std::max({multi->GetDeviation(1), multi->GetDeviation(2), multi->GetDeviation(3)}),
              0);
}

TEST_F(Approximation, RefusesBadInput) {
  const QelCurve* arc = MakeArc(factory);
  // Only y is not a number in the calls below, so checking a single coordinate would not be enough
  // to refuse the input.
  const FormulaX nan([](double) { return std::nan(""); });
  const FormulaX zero([](double) { return 0.0; });
  // The deletion matters when a creator fails to raise: the object is released and the expectation
  // then reports the missing error.
  const auto run = [](auto* created) { delete created; };
  EXPECT_EQ(RaisedCode([&] {
              run(QelCreateFrFApproxCurve(factory, nullptr, arc, {QelCrvParam(1), QelCrvParam(1)},
                                          1e-3, 1));
            }),
            kBadValue);
  EXPECT_EQ(RaisedCode([&] {
              run(QelCreateFrFApproxCurve(factory, nullptr, arc, arc->GetLimits(), 0, 1));
            }),
            kBadValue);
  EXPECT_EQ(RaisedCode([&] {
              // Without the advanced skill the fit runs inside the creator, so the bad value
              // surfaces there.
              run(QelCreateFrFApproxCurve(factory, nullptr, &zero, &nan, &zero, {0, 1}, 1e-3));
            }),
            kBadValue);
  EXPECT_EQ(RaisedCode([&] {
              run(QelCreateFrFApproxCurve(factory, nullptr, arc, arc->GetLimits(), 1e-3, 0));
            }),
            kBadValue);
  // The same input is accepted at creation with the advanced skill, since the functions are not
  // judged until Run. After the failure no curve may be left behind.
  const auto raised = Own(QelCreateFrFApproxCurve(factory, nullptr, &zero, &nan, &zero, {0, 1},
                                                  1e-3, QelSkillAdvanced));
  EXPECT_EQ(RaisedCode([&] { raised->Run(); }), kBadValue);
  EXPECT_EQ(raised->GetCurve(), nullptr);
}

}  // namespace
}  // namespace galvorn
