/*
 * Checks bicubic and other tensor patches that are stacked from rows of curves, cut into C2
 * pieces, turned into coordinate functions or extended past a border. The expected values come
 * from the inputs themselves: a result is evaluated at the same parameters as its source, or
 * through a stated linear map between the two ranges. The splitting tests share `BicubicPatch`,
 * whose knot multiplicities set the continuity, and measure pieces with `PieceGap`. The
 * extrapolation tests share `AcrossLine`, which reads value and derivatives on both sides of the
 * line where patch and extension meet, and there an extension is built, run and only then asked
 * for its result.
 */
#include <memory>
#include <vector>

#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/bipar_operators.h"
#include "galvorn/platform/numerics/function/function_xy.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn::test {
namespace {

TEST(StackedBipar, PutsTheOuterFormsOnTheBordersInEachDirection) {
  const QelFrFNurbsMultiForm cubic = WavyForms(UnevenCubicKnots(), 2, false);
  QelFrFNurbsMultiForm quadratic = WavyForms(Knots(2, {0, 1.5, 4}, {3, 1, 3}), 2, true);
  // Moving the second input away from the first keeps the two borders apart, so a mix-up of inputs
  // would show.
  quadratic.ApplyTransformation(QelMathTransformation(QelMathVector(3, -1, 2)));
  const QelFrFNurbsMultiForm* const both[] = {&cubic, &quadratic};
  // The stacked bipar runs along the forms on the first input's range [2, 7], while the second
  // input has [0, 4]. Its point at t = 3.3 is therefore the quadratic's at 1.3 / 5 * 4 = 1.04.
  const auto onQuadratic = [](double t) { return (t - 2) / 5 * 4; };
  for (const int direction : {kAlongU, kAlongV}) {
    SCOPED_TRACE(direction);
    const QelFrFNurbsBipar bipar(nullptr, both, 2, direction);
    const QelKnotVector& across = *bipar.GetKnotVector(direction == kAlongU ? kAlongU : kAlongV);
    // Two inputs of two forms give four rows, the fewest that a cubic across can have.
    EXPECT_EQ(across.GetDegree(), 3);
    EXPECT_EQ(across.GetFirstKnot(), 0.0);
    EXPECT_EQ(across.GetLastKnot(), 1.0);
    for (const double t : {2.0, 3.3, 5.1, 7.0}) {
      const auto at = [&](double a) {
        return direction == kAlongU ? bipar.EvalPoint(a, t) : bipar.EvalPoint(t, a);
      };
      // Only the outermost rows lie on the surface: form 1 of the first input at 0 and form 2 of
      // the last input at 1. The two rows between them are not tested for being passed through.
      EXPECT_THAT(at(0), IsNear(cubic.EvalPoint(t, 1), 1e-12));
      EXPECT_THAT(at(1), IsNear(quadratic.EvalPoint(onQuadratic(t), 2), 1e-12));
    }
  }

  // One input is enough if it holds two forms, which then become the two borders.
  const QelFrFNurbsMultiForm* const one[] = {&cubic};
  const QelFrFNurbsBipar single(nullptr, one, 1, kAlongV);
  EXPECT_THAT(single.EvalPoint(4.4, 0), IsNear(cubic.EvalPoint(4.4, 1), 1e-12));
  EXPECT_THAT(single.EvalPoint(4.4, 1), IsNear(cubic.EvalPoint(4.4, 2), 1e-12));

  // `CopyForms` takes a start counted from 0 and a number of forms, so this holds form 1 alone. A
  // single row is refused by a throw.
  const QelFrFNurbsMultiForm row(cubic.CopyForms(0, 1));
  const QelFrFNurbsMultiForm* const oneRow[] = {&row};
  EXPECT_TRUE(
      RaisesCode<QelMathInputError>(0x20008, [&] { QelFrFNurbsBipar(nullptr, oneRow, 1, 2); }));
}

/// A bicubic patch on [2, 7] x [-1, 3] with these multiplicities at 3.5 in U and at 0.2 and 1.1 in
/// V; 1 everywhere makes it C2.
QelMathNurbsBipar BicubicPatch(int multiplicityU, int multiplicityV) {
  // The patch needs one form per pole in V. The V knots add up to 8 + 2m for multiplicity m, and a
  // cubic has 4 poles fewer than knots, hence 4 + 2m: 6 forms for m = 1 and 10 for m = 3.
  return {nullptr,
          WavyForms(Knots(3, {2, 2.4, 3.5, 5.9, 7}, {4, 1, multiplicityU, 1, 4}),
                    4 + 2 * multiplicityV, false),
          Knots(3, {-1, 0.2, 1.1, 3}, {4, multiplicityV, multiplicityV, 4}), kAlongU};
}

/// The largest distance between a piece and the patch over the piece's range.
double PieceGap(const QelMathNurbsBipar& piece, const QelMathNurbsBipar& patch) {
  // The identity maps compare both at equal (u, v), so a piece with the right shape but another
  // parametrisation fails too.
  return LargestGridGap(piece, patch, std::identity(), std::identity());
}

class BiparSplits : public GeometryTest {};

TEST_F(BiparSplits, JudgeByShapeOrByMultiplicity) {
  QelMathNurbsBipar raised = BicubicPatch(1, 1);
  // Insertion adds knots but leaves the shape as it was, so the patch stays C2 at 3.5 although its
  // multiplicity there no longer says so.
  raised.KnotInsertionU(3.5, 3);
  int countU = -1, countV = -1;
  // The smart pointer frees the array of pointers only, not the surfaces it lists.
  std::unique_ptr<QelNurbsSurface*[]> one(
      raised.ConvertToC2NurbsSurfaces(factory, QelAutomaticParameterization, &countU, &countV));
  EXPECT_EQ(countU, 1);
  EXPECT_EQ(countV, 1);
  EXPECT_LT(PieceGap(QelMathNurbsBipar(nullptr, one[0], nullptr), raised), 1e-12);
  // This splitter goes by the knot count, so it cuts at 3.5 where the conversion above found
  // nothing to cut.
  const QelConvertToContinuousNurbsBipar byMultiplicity(2, 2, &raised);
  EXPECT_EQ(byMultiplicity.GetNumberOfSurfacesU(), 2);
  EXPECT_EQ(byMultiplicity.GetNumberOfSurfacesV(), 1);

  // A triple knot in a cubic leaves only C0. One such knot in U and two in V give 2 * 3 = 6
  // pieces, and here shape and multiplicity agree on the cuts.
  const QelMathNurbsBipar creased = BicubicPatch(3, 3);
  int count = 0;
  std::unique_ptr<QelNurbsSurface*[]> pieces(creased.ConvertToC2NurbsSurfaces(factory, count));
  ASSERT_EQ(count, 6);
  const QelConvertToContinuousNurbsBipar splitter(2, 2, &creased);
  ASSERT_EQ(splitter.GetNumberOfSurfacesU(), 2);
  ASSERT_EQ(splitter.GetNumberOfSurfacesV(), 3);
  const double cutsU[] = {2, 3.5, 7}, cutsV[] = {-1, 0.2, 1.1, 3};
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      SCOPED_TRACE(testing::Message() << i << " " << j);
      // The surfaces come in a flat array with V running fastest, while the splitter counts from 1
      // in each direction. For i = 1 and j = 2 these are `pieces[5]` and `GetNurbsBipar(2, 3)`,
      // both on [3.5, 7] x [1.1, 3].
      const QelMathNurbsBipar byShape(nullptr, pieces[i * 3 + j], nullptr);
      const QelFrFNurbsBipar& byCount = *splitter.GetNurbsBipar(i + 1, j + 1);
      // The cast gives both list entries one pointer type, without which the braced list has no
      // type to deduce.
      for (const QelMathNurbsBipar* piece :
           {&byShape, static_cast<const QelMathNurbsBipar*>(&byCount)}) {
        // The ends are compared exactly, since neighbouring pieces must meet at the very same knot
        // value.
        EXPECT_EQ(piece->GetKnotVectorU()->GetFirstKnot(), cutsU[i]);
        EXPECT_EQ(piece->GetKnotVectorU()->GetLastKnot(), cutsU[i + 1]);
        EXPECT_EQ(piece->GetKnotVectorV()->GetFirstKnot(), cutsV[j]);
        EXPECT_EQ(piece->GetKnotVectorV()->GetLastKnot(), cutsV[j + 1]);
        EXPECT_LT(PieceGap(*piece, creased), 1e-12);
      }
    }
  }
  // A rank past the last piece gives null, and so does a conversion without a factory.
  EXPECT_EQ(splitter.GetNurbsBipar(3, 1), nullptr);
  EXPECT_EQ(creased.ConvertToC2NurbsSurfaces(nullptr, count), nullptr);
}

// Whether a bipar converts into one C2 surface agrees with the count of the surfaces the
// conversion makes: a knot below C2 in shape along either direction, or an empty bipar, is not.
TEST_F(BiparSplits, OneC2SurfaceWhereTheConversionGivesOne) {
  QelMathNurbsBipar raised = BicubicPatch(1, 1);
  raised.KnotInsertionU(3.5, 3);
  // 0.7 lies inside the V span from 0.2 to 1.1, so this also covers a knot that is new, not just
  // one raised.
  raised.KnotInsertionV(0.7, 2);
  // A cubic with a knot of multiplicity m is C(3 - m) there, so 2 gives C1 and 3 gives C0. Only
  // the first two rows should come out as one surface.
  const struct {
    const char* name;
    QelMathNurbsBipar bipar;
  } rows[] = {{"C2 on its knots", BicubicPatch(1, 1)}, {"knots inserted", raised},
              {"C1 along u", BicubicPatch(2, 1)},      {"C0 along v", BicubicPatch(1, 3)},
              {"C0 both ways", BicubicPatch(3, 3)},    {"empty", QelMathNurbsBipar()}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int count = 0;
    const std::unique_ptr<QelNurbsSurface*[]> surfaces(
        row.bipar.ConvertToC2NurbsSurfaces(factory, count));
    // The count is taken after the conversion has added its surfaces, so it shows that the
    // question alone creates nothing in the factory.
    const int objects = factory->GetNumberOfObjects();
    EXPECT_EQ(QelConvertsIntoOneC2Surface(row.bipar), count == 1);
    EXPECT_EQ(factory->GetNumberOfObjects(), objects);
  }
}

TEST(BiparEquation, GivesExactDerivativesOfASnapshot) {
  QelMathFunctionXY *x, *y, *z;
  const QelMathNurbsBipar kept = WavyBipar(true);
  {
    // The functions are taken from a copy that is destroyed before they are used, so they must
    // hold their own data and not refer to the patch.
    const QelMathNurbsBipar patch = kept;
    patch.GetGlobalEquation(x, y, z);
  }
  // The three functions belong to the caller, and these pointers free them.
  const std::unique_ptr<QelMathFunctionXY> owned[] = {std::unique_ptr<QelMathFunctionXY>(x),
                                                      std::unique_ptr<QelMathFunctionXY>(y),
                                                      std::unique_ptr<QelMathFunctionXY>(z)};
  // A central difference is off by about h squared, 1e-10, plus rounding of about 1e-16 / h =
  // 1e-11, well inside the bounds below. Each check differences the derivative one order lower, so
  // errors don't build up with the order.
  constexpr double h = 1e-5;
  // Both points lie well inside a span in u and v. A step of h across a knot would mix two arcs
  // and spoil the higher differences.
  for (const auto& [u, v] : {std::pair{2.3, -0.6}, std::pair{5.2, 1.7}}) {
    const QelMathPoint point = kept.EvalPoint(u, v);
    for (int c = 0; c < 3; ++c) {
      const QelMathFunctionXY& f = *owned[c];
      EXPECT_NEAR(f.Eval(u, v), point.Data()[c], 1e-13);
      const double du = (f.Eval(u + h, v) - f.Eval(u - h, v)) / (2 * h);
      EXPECT_NEAR(f.EvalFirstDerivX(u, v), du, 1e-6);
      const double duv = (f.EvalFirstDerivX(u, v + h) - f.EvalFirstDerivX(u, v - h)) / (2 * h);
      EXPECT_NEAR(f.EvalSecondDerivXY(u, v), duv, 1e-6);
      const double dvvv = (f.EvalSecondDerivYY(u, v + h) - f.EvalSecondDerivYY(u, v - h)) / (2 * h);
      EXPECT_NEAR(f.EvalThirdDerivYYY(u, v), dvvv, 1e-5);
      const double duuv = (f.EvalSecondDerivXX(u, v + h) - f.EvalSecondDerivXX(u, v - h)) / (2 * h);
      EXPECT_NEAR(f.EvalThirdDerivXXY(u, v), duuv, 1e-5);
      double value, fu, fv, fuu, fuv, fvv;
      // The combined call must fill its last slot with exactly what the single call returns, which
      // also shows that the outputs come in this order.
      f.Eval(u, v, kEvalValue | kEvalFirstDeriv | kEvalSecondDeriv, &value, &fu, &fv, &fuu, &fuv,
             &fvv);
      EXPECT_EQ(fvv, f.EvalSecondDerivYY(u, v));
    }
  }
}

/// Derivatives across the line u = iso (direction 0) or v = iso (direction 1), orders 0 to 2.
std::vector<QelMathVector> AcrossLine(const QelMathNurbsBipar& bipar, int isoDirection, double iso,
                                      double t) {
  QelBiparDerivatives d;
  // Across a line of constant u the derivatives are those in u, across one of constant v those in
  // v. The point is stored as a vector so that order 0 fits the same list.
  if (isoDirection == 0) {
    bipar.Eval(iso, t, 2, d);
    return {QelMathVector(d.point), d.du, d.duu};
  }
  bipar.Eval(t, iso, 2, d);
  return {QelMathVector(d.point), d.dv, d.dvv};
}

TEST(BiparExtrapolation, ContinuesTheDerivativesAcrossTheLine) {
  const QelMathNurbsBipar patch =
      WavyBipar(false);  // [2, 7] x [-1, 3], end spans 0.4, 1.1, 1.2, 2.8
  struct Case {
    int isoDirection, orientation;
    double iso, span, rangeStart, rangeEnd;
  };
  // `span` is the length of the patch's end span at that border, for example 7 - 5.9 = 1.1 at u =
  // 7. Orientation 1 extends towards higher parameters and -1 towards lower ones. The second row
  // gives its range backwards on purpose.
  const Case cases[] = {{0, 1, 7, 1.1, -0.5, 2.5},
                        {0, -1, 2, 0.4, 2.5, -0.5},
                        {1, 1, 3, 2.8, 2.2, 6.1},
                        {1, -1, -1, 1.2, 2.2, 6.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    // The extension's length is a fraction of the neighbouring span: 0.8 * 1.1 = 0.88, so the
    // first case runs from 7 to 7.88. `Run` must come before `GetResult`, whose bipar the caller
    // owns.
    QelBasicExtrapolNurbsBipar extrapolation(nullptr, &patch, c.isoDirection, c.iso, c.rangeStart,
                                             c.rangeEnd, 0.8, 2, c.orientation);
    extrapolation.Run();
    const std::unique_ptr<QelFrFNurbsBipar> result(extrapolation.GetResult());
    ASSERT_NE(result, nullptr);
    const QelKnotVector& across = *result->GetKnotVector(c.isoDirection == 0 ? kAlongU : kAlongV);
    // Degree 2 across has three rows of poles, just enough to carry the value and two derivatives
    // from the line.
    EXPECT_EQ(across.GetDegree(), 2);
    // The end that touches the patch depends on the side: at u = 2 the extension runs from 1.68 up
    // to 2, so its last knot is the line.
    EXPECT_NEAR(c.orientation > 0 ? across.GetFirstKnot() : across.GetLastKnot(), c.iso, 1e-15);
    EXPECT_NEAR(across.GetLastKnot() - across.GetFirstKnot(), 0.8 * c.span, 1e-12);
    const QelKnotVector& along = *result->GetKnotVector(c.isoDirection == 0 ? kAlongV : kAlongU);
    // A range given backwards still yields rising knots.
    EXPECT_EQ(along.GetFirstKnot(), std::min(c.rangeStart, c.rangeEnd));
    EXPECT_EQ(along.GetLastKnot(), std::max(c.rangeStart, c.rangeEnd));
    for (const double t :
         {std::min(c.rangeStart, c.rangeEnd), 0.3 * c.rangeStart + 0.7 * c.rangeEnd}) {
      const std::vector<QelMathVector> expected = AcrossLine(patch, c.isoDirection, c.iso, t);
      const std::vector<QelMathVector> got = AcrossLine(*result, c.isoDirection, c.iso, t);
      for (int order = 0; order < 3; ++order)
        EXPECT_THAT(got[order], IsNear(expected[order], 1e-10));
    }
  }
}

TEST(BiparExtrapolation, AtAnInnerKnotContinuesTheSideBehindIt) {
  // The patch is only C1 at u = 3.5, between arcs of spans 1.1 below and 2.4 above.
  const QelMathNurbsBipar patch = WavyBipar(false);
  // The extension towards higher u continues the arc below 3.5, and the one towards lower u
  // continues the arc above it. The lengths tell them apart: 0.8 * 1.1 = 0.88 against 0.8 * 2.4 =
  // 1.92.
  for (const int orientation : {1, -1}) {
    SCOPED_TRACE(orientation);
    QelBasicExtrapolNurbsBipar extrapolation(nullptr, &patch, 0, 3.5, -0.5, 2.5, 0.8, 2,
                                             orientation);
    extrapolation.Run();
    const std::unique_ptr<QelFrFNurbsBipar> result(extrapolation.GetResult());
    ASSERT_NE(result, nullptr);
    const QelKnotVector& across = *result->GetKnotVector(kAlongU);
    EXPECT_NEAR(across.GetLastKnot() - across.GetFirstKnot(), 0.8 * (orientation > 0 ? 1.1 : 2.4),
                1e-12);
    // At 3.5 itself the second derivative has two values, so the patch is read a little inside the
    // right arc. That shift is why the bound below is 1e-7 and not 1e-10.
    const double side = 3.5 - orientation * 1e-9;  // within the arc behind the extension
    for (const double t : {-0.5, 1.0}) {
      const std::vector<QelMathVector> expected = AcrossLine(patch, 0, side, t);
      const std::vector<QelMathVector> got = AcrossLine(*result, 0, 3.5, t);
      for (int order = 0; order < 3; ++order)
        EXPECT_THAT(got[order], IsNear(expected[order], 1e-7)) << order;
    }
  }
}

TEST(BiparExtrapolation, ContinuesAQuadraticAcrossExactlyAndRefusesBadRequests) {
  const QelMathNurbsBipar quadratic(nullptr, WavyForms(UnevenCubicKnots(), 3, true),
                                    Knots(2, {-1, 3}, {3, 3}), kAlongU);
  // The single V span is 4 long, so half of it takes the extension to v = 5. A quadratic is fixed
  // by its value and two derivatives on a line, so the extension must be the same surface and not
  // merely touch it.
  QelBasicExtrapolNurbsBipar extrapolation(nullptr, &quadratic, 1, 3, 2, 7, 0.5, 2, 1);
  extrapolation.Run();
  const std::unique_ptr<QelFrFNurbsBipar> result(extrapolation.GetResult());
  ASSERT_NE(result, nullptr);
  for (const double u : {2.0, 3.1, 6.4}) {
    for (const double v : {3.0, 4.1, 5.0}) {
      // The patch is evaluated past its last V knot here, where it goes on with its last arc.
      EXPECT_THAT(result->EvalPoint(u, v), IsNear(quadratic.EvalPoint(u, v), 1e-11));
    }
  }

  const auto refused = [&](const QelMathNurbsBipar& bipar, double iso, double start, double e) {
    QelBasicExtrapolNurbsBipar refusal(nullptr, &bipar, 1, iso, start, 7, e, 1, 1);
    refusal.Run();
    return std::unique_ptr<QelFrFNurbsBipar>(refusal.GetResult()) == nullptr;
  };
  // Refused in turn are a length of zero, an empty range from 7 to 7, and a line at v = 3.5,
  // beyond the patch's end at 3. Each gives a null result after `Run`.
  EXPECT_TRUE(refused(quadratic, 3, 2, 0.0));
  EXPECT_TRUE(refused(quadratic, 3, 7, 0.5));
  EXPECT_TRUE(refused(quadratic, 3.5, 2, 0.5));
  // A weight falling from 1 to 0.1 across reaches 0 within a span: the arc is taken times a
  // factor that keeps its weights positive, and still starts on the line with its derivative.
  QelMathNurbsBipar falling(nullptr, WavyForms(UnevenCubicKnots(), 2, false),
                            Knots(1, {-1, 3}, {2, 2}), kAlongU);
  // Pole 2 in V is the row on the border v = 3, which the extension starts from.
  for (int iU = 1; iU <= falling.GetNumberOfCPsU(); ++iU) falling.SetOneWeight(iU, 2, 0.1);
  // Continued over a fraction s of the span, the weight is 0.1 - 0.9 s. At 0.05 it is still 0.055,
  // and it reaches 0 near 0.11.
  EXPECT_FALSE(refused(falling, 3, 2, 0.05));
  // Over a full span the plain continuation would end at 0.1 - 0.9 = -0.8, so this length needs
  // the factor.
  QelBasicExtrapolNurbsBipar rising(nullptr, &falling, 1, 3, 2, 7, 1.0, 1, 1);
  rising.Run();
  const std::unique_ptr<QelFrFNurbsBipar> extended(rising.GetResult());
  ASSERT_NE(extended, nullptr);
  for (int iU = 1; iU <= extended->GetNumberOfCPsU(); ++iU) {
    for (int iV = 1; iV <= extended->GetNumberOfCPsV(); ++iV) {
      EXPECT_GT(extended->GetOneWeight(iU, iV), 0.0);
    }
  }
  for (const double u : {2.0, 4.5, 7.0}) {
    const std::vector<QelMathVector> expected = AcrossLine(falling, 1, 3, u);
    const std::vector<QelMathVector> got = AcrossLine(*extended, 1, 3, u);
    EXPECT_THAT(got[0], IsNear(expected[0], 1e-7));
    const QelMathVector a = got[1], b = expected[1];
    // Only the direction of the derivative is compared: the cross product over both norms is the
    // sine of the angle between them.
    EXPECT_LT(a.Cross(b).Norm(), 1e-7 * a.Norm() * b.Norm()) << "the tangent across turns";
  }
}

}  // namespace
}  // namespace galvorn::test
