/*
 * Checks multiforms, sets of curves on one knot vector, mainly by changing a form and measuring
 * how far it is from the original. LargestGap compares curves, through a map from the new
 * parameter to the old where the change moves it, and LargestPoleGap compares poles. The
 * coordinate functions taken from a form are held to the form itself or to newly taken ones, often
 * bit for bit, because they keep evaluations between calls. Setters and EvalPoint number poles and
 * forms from 1, whereas GetGlobalEquation and CopyForms count forms from 0.
 */
#include "galvorn/platform/spline/multiform.h"

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/interpolation.h"
#include "support/matchers.h"
#include "support/multiforms.h"

namespace galvorn::test {
namespace {

using Form = QelMathNurbsMultiForm;

// A unit quarter circle on [1, 3]. The middle pole is where the end tangents meet, and its weight
// is the cosine of half the 90 degree angle, which is what makes the rational curve an exact
// circle.
Form QuarterCircle() {
  const QelMathPoint poles[] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const double weights[] = {1, std::sqrt(0.5), 1};
  return {nullptr, poles, 1, QelKnotVector::CreateOneArc(2, 1, 3), 3, 1, weights};
}

TEST(MultiForm, EvaluatesARationalArcAndItsDerivatives) {
  const Form arc = QuarterCircle();
  QelMathFunctionX *x, *y, *z;
  arc.GetGlobalEquation(0, x, y, z);
  // GetGlobalEquation hands over raw pointers that the caller must delete, so they are wrapped at
  // once.
  const std::unique_ptr<QelMathFunctionX> owners[] = {std::unique_ptr<QelMathFunctionX>(x),
                                                      std::unique_ptr<QelMathFunctionX>(y),
                                                      std::unique_ptr<QelMathFunctionX>(z)};
  // 3.1 lies beyond the last knot: the form continues the same rational curve there, so the
  // distance from the centre stays 1.
  for (const double t : {1.0, 1.3, 2.2, 3.0, 3.1}) {
    EXPECT_NEAR(DerivativeAt(arc, t, 0).Norm(), 1.0, 1e-14);
    for (int order = 1; order <= 3; ++order) {
      // Each order is checked against a central difference of the order below, which the previous
      // turn, or the norm for order 0, has already checked.
      const QelMathVector difference =
          (DerivativeAt(arc, t + 1e-5, order - 1) - DerivativeAt(arc, t - 1e-5, order - 1)) / 2e-5;
      EXPECT_THAT(DerivativeAt(arc, t, order), IsNear(difference, 1e-6));
    }
    EXPECT_EQ(y->EvalSecondDeriv(t), DerivativeAt(arc, t, 2).GetY());
  }
}

// The three coordinates of a form share its last evaluation: read in turn at changing parameters
// and orders, and through a copy, each answers what the form itself does there.
TEST(MultiForm, CoordinatesReadInTurnAnswerTheFormAtTheirOwnParameter) {
  const Form arc = QuarterCircle();
  QelMathFunctionX *x, *y, *z;
  arc.GetGlobalEquation(0, x, y, z);
  const std::unique_ptr<QelMathFunctionX> owners[] = {std::unique_ptr<QelMathFunctionX>(x),
                                                      std::unique_ptr<QelMathFunctionX>(y),
                                                      std::unique_ptr<QelMathFunctionX>(z)};
  const std::unique_ptr<QelMathFunctionX> copy(y->Duplicate());
  struct Read {
    const QelMathFunctionX* function;
    int coordinate;
    double t;
    int order;
  };
  // Neighbouring entries change one thing at a time. After x is read at 2.2 for its value, y is
  // read there for a first derivative, so an evaluation kept by parameter alone, without its
  // order, would fail. The copy then goes to 1.3 while y comes back to 2.2.
  const Read reads[] = {
      {x, 0, 1.3, 0}, {y, 1, 1.3, 0}, {x, 0, 2.2, 0}, {y, 1, 2.2, 1}, {copy.get(), 1, 1.3, 1},
      {y, 1, 2.2, 0}, {x, 0, 2.2, 2}, {z, 2, 2.2, 2}, {y, 1, 1.3, 2}, {copy.get(), 1, 2.2, 2}};
  for (const Read& read : reads) {
    SCOPED_TRACE(read.t);
    const double truth = DerivativeAt(arc, read.t, read.order)[read.coordinate];
    const double value = read.order == 0   ? read.function->Eval(read.t)
                         : read.order == 1 ? read.function->EvalFirstDeriv(read.t)
                                           : read.function->EvalSecondDeriv(read.t);
    EXPECT_NEAR(value, truth, 1e-13) << read.coordinate << " " << read.order;
  }
}

/// The value or derivative of a coordinate function of a form.
double Read(const QelMathFunctionX& function, double t, int order) {
  return order == 0   ? function.Eval(t)
         : order == 1 ? function.EvalFirstDeriv(t)
                      : function.EvalSecondDeriv(t);
}

// The coordinates keep the evaluations of their form: read again at many parameters, more than
// they keep, and at every order in turn, they answer the bits that new coordinates answer there.
// So do their copies, made before any reading, on the way, or of a copy never read.
TEST(MultiForm, CoordinatesReadAgainAnswerWhatNewOnesDo) {
  for (const bool rational : {false, true}) {
    const Form forms = WavyForms(UnevenCubicKnots(), 2, rational);
    const auto equations = [&] {
      QelMathFunctionX *x, *y, *z;
      forms.GetGlobalEquation(1, x, y, z);
      return std::array<std::unique_ptr<QelMathFunctionX>, 3>{std::unique_ptr<QelMathFunctionX>(x),
                                                              std::unique_ptr<QelMathFunctionX>(y),
                                                              std::unique_ptr<QelMathFunctionX>(z)};
    };
    const auto kept = equations();
    std::array<std::unique_ptr<QelMathFunctionX>, 3> early, ofUnread;
    for (int c = 0; c < 3; ++c) {
      early[c].reset(kept[c]->Duplicate());
      // The unread copy dies at the end of this turn, so what was duplicated from it must not
      // depend on it.
      const std::unique_ptr<QelMathFunctionX> unread(kept[c]->Duplicate());
      ofUnread[c].reset(unread->Duplicate());
    }
    std::vector<double> parameters = {2.0, 2.4, 3.5, 7.0, 5.9};
    // 37 and 300 have no common factor, so the products modulo 300 hit each of 0 to 299 once, in
    // scattered order, and cover [2, 7] with both ends. Neighbouring reads are thus far apart.
    for (int i = 0; i < 300; ++i) parameters.push_back(2.0 + 5.0 * ((i * 37) % 300) / 299.0);
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t i = 0; i < parameters.size(); ++i) {
        const double t = parameters[i];
        for (int step = 0; step < 3; ++step) {
          // The starting order turns with the parameter and the pass. Parameter 0 is read in
          // orders 0, 1, 2 in the first pass and 1, 2, 0 in the second, so a kept value may be
          // followed by a request for more or for less.
          const int order = (i + step + pass) % 3;
          for (int c = 0; c < 3; ++c) {
            // New functions for each read have no earlier evaluation to answer from, which makes
            // them the reference.
            const auto fresh = equations();
            // Comparing bits is stricter than comparing doubles: it tells 0.0 from -0.0 and lets
            // no rounding difference pass.
            const std::uint64_t truth = std::bit_cast<std::uint64_t>(Read(*fresh[c], t, order));
            const std::unique_ptr<QelMathFunctionX> late(kept[c]->Duplicate());
            for (const QelMathFunctionX* read :
                 {kept[c].get(), early[c].get(), ofUnread[c].get(), late.get()}) {
              ASSERT_EQ(std::bit_cast<std::uint64_t>(Read(*read, t, order)), truth)
                  << (rational ? "rational " : "") << "t " << t << " order " << order << " " << c;
            }
          }
        }
      }
    }
  }
}

/// The bits of a coordinate's derivatives up to 3 at t, read one by one and then by one mask.
std::vector<std::uint64_t> CoordinateBits(const QelMathFunctionX& function, double t) {
  std::vector<std::uint64_t> bits;
  for (const double value : {function.Eval(t), function.EvalFirstDeriv(t),
                             function.EvalSecondDeriv(t), function.EvalThirdDeriv(t)}) {
    bits.push_back(std::bit_cast<std::uint64_t>(value));
  }
  double value = 0, first = 0, second = 0;
  function.Eval(t, static_cast<int>(QelCrvEvalCommand::EvalUpToSecondDerivative), &value, &first,
                &second);
  for (const double read : {value, first, second}) {
    bits.push_back(std::bit_cast<std::uint64_t>(read));
  }
  return bits;
}

// The coordinates answer the form as it was when they were taken: a change of the multiform
// between two readings at one parameter, which their kept evaluations hold, changes nothing, in
// them or in a copy of them made after it.
TEST(MultiForm, CoordinatesKeepTheFormAsItWasWhenTaken) {
  struct Change {
    const char* name;
    std::function<void(Form&)> apply;
  };
  // Each change must move form 2 at 4.4, since that is the form read below. Swapping does so by
  // putting the other form in its place.
  const Change changes[] = {
      {"a pole", [](Form& f) { f.SetOneControlPoint(5, 2, QelMathPoint(4, -2, 7)); }},
      {"a weight", [](Form& f) { f.SetOneWeight(4, 2, 2.5); }},
      {"a knot", [](Form& f) { f.SetKnotValue(4, 4.9); }},
      {"a lower degree", [](Form& f) { f.SetDegree(2); }},
      {"reversed", [](Form& f) { f.Invert(); }},
      {"forms swapped", [](Form& f) { f.InvertForms(); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    Form forms = WavyForms(UnevenCubicKnots(), 2, true);
    const Form before = forms;
    const auto equations = [](const Form& of) {
      QelMathFunctionX *x, *y, *z;
      // Index 1 here is the form that the setters and DerivativeAt call 2.
      of.GetGlobalEquation(1, x, y, z);
      return std::array<std::unique_ptr<QelMathFunctionX>, 3>{std::unique_ptr<QelMathFunctionX>(x),
                                                              std::unique_ptr<QelMathFunctionX>(y),
                                                              std::unique_ptr<QelMathFunctionX>(z)};
    };
    const auto taken = equations(forms);
    const double parameters[] = {4.4, 3.5, 2.4};  // inside an arc, on the double knot, on a knot
    for (const double t : parameters) {
      // These readings are thrown away. They only fill the kept evaluations, so that a stale or
      // shared one would show after the change.
      for (const auto& coordinate : taken) CoordinateBits(*coordinate, t);
    }
    change.apply(forms);
    // Guards the test itself: if the change left this point where it was, the equalities below
    // would prove nothing.
    ASSERT_GT((DerivativeAt(forms, 4.4, 0, 2) - DerivativeAt(before, 4.4, 0, 2)).Norm(), 1e-3);
    // The reference comes from the copy made before the change, so the copy must share no data
    // with the changed form.
    const auto fresh = equations(before);
    for (const double t : parameters) {
      for (int c = 0; c < 3; ++c) {
        const std::unique_ptr<QelMathFunctionX> copy(taken[c]->Duplicate());
        EXPECT_EQ(CoordinateBits(*taken[c], t), CoordinateBits(*fresh[c], t)) << t << " " << c;
        EXPECT_EQ(CoordinateBits(*copy, t), CoordinateBits(*fresh[c], t)) << t << " " << c;
      }
    }
  }
}

// Each change rewrites the data of a form without moving its curve. The map gives the original
// parameter for a new one, and is the identity unless the change alters the parameters.
TEST(MultiForm, ExactChangesKeepTheShape) {
  struct Change {
    const char* name;
    std::function<void(Form&)> apply;
    std::function<double(double)> toOriginal = std::identity();
  };
  const Change changes[] = {
      {"insert",
       [](Form& f) {
         const double values[] = {6.5, 2.4, 3.0, 6.5, 7.0, 9.0};
         const int multiplicities[] = {1, 9, 2, 2, 2, 2};
         f.MultipleKnotInsertion(values, multiplicities, 6);
         // On the form with 8 poles, 6 are added: 2.4 goes from multiplicity 1 to the degree, 3,
         // whatever more is asked, while 3.0 and 6.5 reach 2. The second request for 6.5 raises it
         // to 2 instead of adding 2. The end 7.0 and the outside value 9.0 add nothing.
         EXPECT_EQ(f.GetNumberOfCPsByForm(), 14);
       }},
      {"raise",
       [](Form& f) {
         f.IncreaseDegree(18);
         // The argument is the number of degrees to add, not the new degree: the double knot
         // becomes 2 + 18 = 20.
         EXPECT_EQ(f.GetKnotVector()->GetKnotMultiplicity(3), 20);
       }},
      {"split", [](Form& f) { f.ActiveSplit(2.2, 5.9); }},
      {"explode",
       [](Form& f) {
         // Two cuts give three pieces, and this keeps the last, from 4.0 to the end.
         f = f.CopyPieces(std::vector{3.5, 4.0})[2];
       }},
      {"clamp", [](Form& f) { f.RemovePeriodicity(); }},
      {"invert", [](Form& f) { f.Invert(); }, [](double t) { return 9 - t; }},
      {"map", [](Form& f) { f.ChangeParametricSpace(-1, 0); }, [](double t) { return 7 + 5 * t; }},
      {"extend and cut back",
       [](Form& f) {
         EXPECT_EQ(f.ParametricExtend(1, 1.95), 0);
         EXPECT_EQ(f.ParametricExtend(5, 7.1), 0);
         // Extending stretches the end arcs rather than adding new ones, so there are still four.
         EXPECT_EQ(f.GetKnotVector()->GetNumberOfArcs(), 4);
         EXPECT_EQ(f.ParametricExtend(1, 2.0), 0);
         EXPECT_EQ(f.ParametricExtend(5, 6.0), 0);
       }},
  };
  for (const Form& original :
       {WavyForms(UnevenCubicKnots(), 2, true), WavyForms(PeriodicCubicKnots(), 2, true),
        WavyForms(UnevenCubicKnots(), 2, false)}) {
    for (const Change& change : changes) {
      Form changed = original;
      change.apply(changed);
      EXPECT_LT(LargestGap(changed, original, change.toOriginal), 1e-11) << change.name;
    }
  }
}

TEST(MultiForm, CutsAPeriodicFormAcrossItsSeam) {
  const Form original = WavyForms(PeriodicCubicKnots(), 2, true);
  Form piece = original;
  // With a period of 5 the seam at 2 also falls at -3, inside this interval. The piece must keep
  // the parameters asked for, not the reduced ones.
  piece.RestrictAndClamp(-5.0, -1.0);
  EXPECT_EQ(piece.GetKnotVector()->GetFirstKnot(), -5.0);
  EXPECT_EQ(piece.GetKnotVector()->GetLastKnot(), -1.0);
  EXPECT_LT(LargestGap(piece, original), 1e-12);
}

TEST(MultiForm, NeverMakesSliversNorAddsKnotsTwice) {
  Form form = WavyForms(UnevenCubicKnots(), 1, false);
  form.KnotInsertion(4.0, 2);
  // The next double above 4.0 counts as the knot just inserted, which already has multiplicity 2.
  // The 8 poles become 10 by the first insertion alone.
  form.KnotInsertion(std::nextafter(4.0, 5.0), 2);
  EXPECT_EQ(form.GetNumberOfCPsByForm(), 10);
  // Limits hide part of the form without cutting it, so the split below can still reach past 5.0.
  form.SetLimits(2.1, 5.0);
  // Both bounds lie within the tolerance of the knots 2.4 and 5.9 and move onto them, so no tiny
  // arc appears at either end.
  form.ActiveSplit(std::nextafter(2.4, 0.0), 5.9001, 1e-3);
  EXPECT_TRUE(*form.GetKnotVector() == Knots(3, {2.4, 3.5, 4, 5.9}, {4, 2, 2, 4}));
  form.Invert();
  double start, end;
  form.GetLimits(start, end);
  // The split leaves the limits at [2.4, 5.0]. Reversal takes t to 2.4 + 5.9 - t, so 5.0 becomes
  // the start at 3.3 and 2.4 becomes the end at 5.9.
  EXPECT_NEAR(start, 3.3, 1e-14);
  EXPECT_EQ(end, 5.9);

  // Here both neighbouring doubles are knots already, so the arc between them is real and must
  // come out as a piece of its own.
  const double close = std::nextafter(3.0, 4.0);
  EXPECT_EQ(WavyForms(Knots(2, {2, 3, close, 7}, {3, 1, 1, 3}), 1, false)
                .CopyPieces(std::vector{3.0, close})
                .size(),
            3u);
}

TEST(MultiForm, EquationsGiveThePolesBack) {
  for (const QelKnotVector& knots : {UnevenCubicKnots(), PeriodicCubicKnots()}) {
    const Form form = WavyForms(knots, 2, false);
    QelMathPolynomX* equations[3][8];
    form.GetEquations(equations[0], equations[1], equations[2]);
    std::vector<double> coefficients;
    for (int arc = 0; arc < 4; ++arc) {
      // c counts the 6 coordinates of the two forms, the layout the conversion back expects for
      // each arc. For c = 4 and arc 1 this is y of the second form, at place 1 * 4 + 1 = 5. Each
      // equation is visited once, so each is deleted once; a cubic has 4 coefficients.
      for (int c = 0; c < 6; ++c) {
        const std::unique_ptr<QelMathPolynomX> equation(equations[c % 3][c / 3 * 4 + arc]);
        coefficients.insert(coefficients.end(), equation->GetCoefficients(),
                            equation->GetCoefficients() + 4);
      }
    }
    const std::unique_ptr<QelMathPoint[]> poles(
        FromPolynomialBasisToNurbsBasis(knots, 6, coefficients.data()));
    EXPECT_LT(LargestPoleGap(Form(nullptr, poles.get(), 0, knots, 3, 2), form), 1e-11);
  }
}

TEST(MultiForm, LayoutsAgreeAndDataIsLive) {
  Form form = WavyForms(UnevenCubicKnots(), 2, true);
  QelMathSetOfPoints sets[2];
  std::vector<double> weights;
  // The weights run through all poles of form 1 and then of form 2, the same order as the two
  // sets.
  for (int f = 1; f <= 2; ++f) {
    for (int pole = 1; pole <= 8; ++pole) {
      sets[f - 1].AddPoint(form.GetOneControlPoint(pole, f));
      weights.push_back(form.GetOneWeight(pole, f));
    }
  }
  const QelMathSetOfPoints* const addresses[] = {&sets[0], &sets[1]};
  EXPECT_EQ(
      LargestPoleGap(Form(nullptr, addresses, 1, UnevenCubicKnots(), 4, 2, weights.data()), form),
      0.0);

  // Builds the form with its two curves exchanged and swaps them back, so the poles must match
  // exactly.
  Form stacked = form.CopyForms(1, 1);
  stacked.AddForms(form.CopyForms(0, 1));
  stacked.InvertForms();
  EXPECT_EQ(LargestPoleGap(stacked, form), 0.0);

  double* coordinates = form.GetCoordinates();
  // Set receives the form's own poles, knots and weights, so it must not destroy them before
  // reading them.
  form.Set(form.GetControlPoints(), 1, *form.GetKnotVector(), 3, 2, form.GetWeights());
  form.Invert();
  // The pointer was taken before Set and Invert and must still reach the live poles: entry 3 is x
  // of the first pole of form 2. A clamped curve starts at its first pole, so the new first knot
  // 1.0 must give 50.
  coordinates[3] = 50.0;
  form.SetKnotValue(1, 1.0);
  EXPECT_NEAR(form.EvalPoint(1.0, 2).GetX(), 50.0, 1e-13);
}

TEST(MultiForm, AddsFormsOfAnotherSpace) {
  const Form receiver = WavyForms(UnevenCubicKnots(), 2, false);
  Form sum = receiver;
  // The added arc has another degree, another interval and weights. The result keeps the
  // receiver's interval, and the arc is mapped linearly onto it: 2 goes to 1 and 7 to 3.
  sum.AddForms(QuarterCircle());
  EXPECT_LT(LargestGap(sum.CopyForms(0, 2), receiver), 1e-12);
  EXPECT_LT(
      LargestGap(sum.CopyForms(2, 1), QuarterCircle(), [](double t) { return 1 + 0.4 * (t - 2); }),
      1e-12);
}

TEST(MultiForm, BorderRowsContinueThePatch) {
  const QelKnotVector across = QelKnotVector::CreateOneArc(3, 0, 1);
  for (const bool rational : {false, true}) {
    Form rows = WavyForms(UnevenCubicKnots(), 4, false);
    // The weights 1.01, 1.04, 1.09 and 1.16 differ from row to row, so the patch is rational
    // across the rows as well as along them.
    for (int form = 1; rational && form <= 4; ++form)
      rows.SetOneWeight(3, form, 1 + 0.01 * form * form);
    const QelMathNurbsBipar patch(nullptr, rows, across, kAlongU);
    const QelMathNurbsBipar beyond(nullptr, Form(nullptr, rows, 2, -1, 7), across, kAlongU);
    // The new rows describe the patch one arc further on, so 0.4 there is 1.4 of the old patch,
    // read beyond its own interval [0, 1].
    EXPECT_THAT(beyond.EvalPoint(3.0, 0.4), IsNear(patch.EvalPoint(3.0, 1.4), 1e-12));
  }
}

TEST(MultiForm, JoinsPiecesAndMakesTheirSpeedsAgree) {
  const QelMathPoint ends[] = {{1, -3, 0}, {1, 0, 0}};
  const Form line(nullptr, ends, 0, QelKnotVector::CreateOneArc(1, 4, 5), 3, 1);
  Form arc = QuarterCircle();
  // One common factor leaves the curve as it is, but the weight at the junction is now 3 against 1
  // on the line, so joining has to bring the two pieces to one scale.
  for (double& weight : std::span(arc.GetWeights(), 3)) weight *= 3;
  const Form* const pieces[] = {&line, &arc};
  Form joined(nullptr, pieces, 2, 1e-9);
  // The line is raised to degree 2 and keeps [4, 5]; the arc moves from [1, 3] to [5, 7].
  // Multiplicity 2 at the junction promises continuity of position alone.
  EXPECT_TRUE(*joined.GetKnotVector() == Knots(2, {4, 5, 7}, {3, 2, 3}));
  EXPECT_LT(LargestGap(joined.CopyRange(4, 5), line), 1e-12);
  EXPECT_LT(LargestGap(joined.CopyRange(5, 7), arc, [](double t) { return t - 4; }), 1e-12);

  // The line arrives with speed 3, while the arc leaves with 2 * sqrt(0.5) / 2, about 0.71, in the
  // same direction. Rescaling the knots can therefore make the first derivatives agree, but not
  // the second.
  EXPECT_EQ(joined.Check_Cn(1e-9, 1, 1), 0);
  joined.NormalReparametrisationForC1();
  EXPECT_EQ(joined.Check_Cn(1e-9, 1, 1), 1);
  EXPECT_EQ(joined.Check_Cn(1e-9, 1, 2), 0);
  EXPECT_EQ(joined.GetKnotVector()->GetKnotValue(2), 5.0);
  joined.NormalReparametrisationForC1(1);
  EXPECT_NEAR(joined.GetKnotVector()->GetLastKnot(), 4 + 5, 1e-12);

  // The pieces point to this arc, so the joins below see the 0.2 gap. A tolerance of 0.1 refuses
  // it; a negative one accepts it and puts the junction halfway, at 1.1, without regard to the
  // weights.
  arc.SetOneControlPoint(1, 1, {1.2, 0, 0});
  EXPECT_THROW(Form(nullptr, pieces, 2, 0.1), QelMathInputError);
  EXPECT_THAT(Form(nullptr, pieces, 2, -1.0).EvalPoint(5), IsNear(QelMathPoint(1.1, 0, 0), 1e-14));
}

TEST(MultiForm, RefusesBadRequestsAndStaysAsItWas) {
  const Form original = WavyForms(UnevenCubicKnots(), 2, true);
  Form form = original;
  // Seven points cannot fill the 8 poles of this knot vector.
  EXPECT_THROW(form.Set(QelMathSetOfPoints(7), 0, UnevenCubicKnots(), 3, 1), QelMathInputError);
  EXPECT_THROW(form.SetOneWeight(0, 1, 2.0), QelMathInputError);
  EXPECT_THROW(form.EvalPoint(3.0, 3), QelMathInputError);
  EXPECT_THROW(form.ActiveSplit(4.0, 4.0), QelMathInputError);
  EXPECT_THROW(form.ActiveSplit(8.0, 9.0), QelMathInputError);
  EXPECT_THROW(form.SetKnotVector(QelKnotVector(3)), QelMathInputError);
  EXPECT_THROW(Form().EvalPoint(0.5), QelMathInputError);
  // ParametricExtend refuses by returning 1 instead of throwing. Knot 3 is an inner knot, and
  // moving the first knot to 7.0 would leave an empty interval.
  EXPECT_EQ(form.ParametricExtend(3, 3.6), 1);
  EXPECT_EQ(form.ParametricExtend(1, 7.0), 1);
  EXPECT_EQ(form.ParametricExtend(1, -50.0), 1);  // a weight would change sign
  EXPECT_EQ(LargestPoleGap(form, original), 0.0);
}

}  // namespace
}  // namespace galvorn::test
