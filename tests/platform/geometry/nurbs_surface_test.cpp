/*
 * Checks NURBS surfaces against references computed another way: the recursive basis sum, finite
 * differences, hand-worked geometry, and clones that hold nothing of the place asked. Exact or
 * bitwise comparisons with a clone show that evaluating, moving a pole or redefining leaves no
 * stale values behind, while tolerances are kept for results reached by different arithmetic.
 * Later tests collapse a row of poles into a point, where a partial vanishes and normals and unit
 * partials must come from a limit. The last test covers the parameter boxes that the others use to
 * place their parameters.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/platform/numerics/function/function_xy.h"
#include "support/geometry_fixture.h"
#include "support/matchers.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

using NurbsSurface = GeometryTest;

/// The recursive definition of a basis function.
double Basis(std::span<const double> knots, int i, int degree, double t) {
  // The span is half open, so at the very last knot every function is 0. Callers must stay below
  // the high limit, or the weight sum they divide by is 0 as well.
  if (degree == 0) return knots[i] <= t && t < knots[i + 1] ? 1 : 0;
  // Repeated knots make these widths 0, and the term is then dropped instead of dividing 0 by 0.
  // With knots 0, 0, 1, 1, degree 1 and i = 0, rise is 0 and fall is 1, so t = 0.25 gives (1 -
  // 0.25) / 1 = 0.75.
  const double rise = knots[i + degree] - knots[i];
  const double fall = knots[i + degree + 1] - knots[i + 1];
  return (rise > 0 ? (t - knots[i]) / rise * Basis(knots, i, degree - 1, t) : 0) +
         (fall > 0 ? (knots[i + degree + 1] - t) / fall * Basis(knots, i + 1, degree - 1, t) : 0);
}

// Reference point: the weighted sum of all poles, divided by the sum of the weights. It goes
// through the whole grid without looking for the active patch, so it shares no shortcut with the
// evaluator under test. Both parameters must lie in the knot range, strictly below its high end.
QelMathPoint PointByDefinition(const QelNurbsSurface& surface, double u, double v) {
  const QelKnotVector& knotsU = *surface.GetKnotVectorU();
  const QelKnotVector& knotsV = *surface.GetKnotVectorV();
  QelMathPoint sum;
  double weightSum = 0;
  for (int i = 0; i < surface.GetNumberOfControlPointsU(); ++i) {
    for (int j = 0; j < surface.GetNumberOfControlPointsV(); ++j) {
      // Poles and weights are ranked from 1, the basis functions from 0, hence the + 1 on one side
      // only.
      const double weight = surface.GetOneWeight(i + 1, j + 1) *
                            Basis(knotsU.GetFlatKnots(), i, knotsU.GetDegree(), u) *
                            Basis(knotsV.GetFlatKnots(), j, knotsV.GetDegree(), v);
      sum += surface.GetOneControlPoint(i + 1, j + 1) * weight;
      weightSum += weight;
    }
  }
  return sum / weightSum;
}

TEST_F(NurbsSurface, MatchesTheDefinitionOnBothSidesOfTheHornerDegrees) {
  for (const int degree : {1, 3, 5, 9, 10}) {
    // Degrees 3 and 5 are taken along both directions, which gives the bicubic and biquintic
    // cases. The other degrees are paired with 2 along v.
    const QelNurbsSurface* surface =
        sample_surfaces::Nurbs(*factory, true, degree, degree == 3 || degree == 5 ? degree : 2);
    // Each place is at least 0.5 away from the limits 2..42 and -5..20, so the steps of h on
    // either side stay inside, where the reference is defined.
    for (const QelSurParam param : {QelSurParam(2.5, 19), {17, -4}, {41, 7}}) {
      const double u = param.GetU(), v = param.GetV(), h = 1e-3;
      const auto at = [&](double du, double dv) {
        return PointByDefinition(*surface, u + du, v + dv);
      };
      QelSurEvalLocal local;
      surface->Eval(param, 2, local);
      EXPECT_THAT(local.GetPoint(), IsNear(at(0, 0), 1e-12)) << degree;
      // Central differences carry an error that grows with h squared, and the mixed one divides by
      // 4e-6, which magnifies the rounding of the points 250000 times. Hence 1e-7 here against
      // 1e-12 for the point itself.
      EXPECT_THAT(local.GetDu(), IsNear((at(h, 0) - at(-h, 0)) / (2 * h), 1e-7)) << degree;
      EXPECT_THAT(local.GetDuv(),
                  IsNear(((at(h, h) - at(-h, h)) - (at(h, -h) - at(-h, -h))) / (4 * h * h), 1e-7));
    }
  }
}

// With degree 1 along u the slope jumps at a knot, so one value of u has two valid derivatives and
// only the arc number tells which is meant.
TEST_F(NurbsSurface, ArcHintsPickTheSideOfAKnot) {
  const QelNurbsSurface* surface = sample_surfaces::Nurbs(*factory, false, 1, 2);
  const auto slope = [&](const QelSurParam& param) {
    QelMathVector du, dv;
    surface->EvalFirstDeriv(param, du, dv);
    return du;
  };
  // Ratios within a patch: the end of the first arc and the start of the second are the same knot,
  // u = 13. The two parameters compare equal although their arcs differ, so equality does not look
  // at arcs.
  const QelSurParam left(1, 0.5, surface->GetPatchLimits(1, 2));
  const QelSurParam right(0, 0.5, surface->GetPatchLimits(2, 2));
  ASSERT_EQ(left, right);
  EXPECT_EQ(left.GetArcU(), 1);
  EXPECT_EQ(right.GetArcU(), 2);
  // Without weights and with degree 1, du is constant along u within an arc, so u = 5 and u = 20
  // give the slopes expected on the left and right of the knot.
  EXPECT_THAT(slope(left), IsNear(slope({5, 12}), 1e-13));
  EXPECT_THAT(slope(right), IsNear(slope({20, 12}), 1e-13));
  EXPECT_GT((slope(left) - slope(right)).Norm(), 0.05);

  QelSurParam hinted = right;
  // u = 13 does end the first arc, so that hint is honoured. v = 12 lies inside the second arc,
  // where a hint of 1 cannot hold and must not affect the result.
  hinted.SetArcHints(1, 1);  // the second is wrong
  EXPECT_EQ(slope(hinted), slope(left));

  const QelSurface* tube = sample_surfaces::PeriodicNurbs(*factory);
  // 75 and 15 are one period of 60 apart. The arc number is not folded back with the value: 75 is
  // on arc 8, beyond arc 6 where the limits end.
  EXPECT_THAT(tube->EvalPoint({75, 9}), IsNear(tube->EvalPoint({15, 9}), 1e-12));
  EXPECT_EQ(tube->CreateParam(75, 9).GetArcU(), 8);
  EXPECT_EQ(tube->GetLimits().GetHigh().GetArcU(), 6);
}

TEST_F(NurbsSurface, AMovedPoleShowsEverywhereWithTheBitsOfAFreshCopy) {
  for (QelNurbsSurface* surface :
       {sample_surfaces::Nurbs(*factory, true, 2, 1), sample_surfaces::PeriodicNurbs(*factory)}) {
    const QelSurLimits limits = surface->GetLimits();
    // The line, the point and the equations are built once, before any pole moves, so they must
    // follow the surface and not keep coordinates from their creation.
    const QelCurve* diagonal = factory->CreatePLine(limits.GetLow(), limits.GetHigh(), surface);
    const QelPoint* point = factory->CreatePointOnSurface({0.1, 0.2, limits}, surface);
    const QelMathFunctionXY *x = nullptr, *y = nullptr, *z = nullptr;
    surface->GetEquations(x, y, z);
    for (const int rank : {1, 2, 5}) {
      surface->SetOneControlPoint(rank, 2, QelMathPoint(3, -8, 40.0 + rank));
      // Cloned after the move, so it has the same poles but no evaluation history. This is why
      // exact equality can be asked.
      const QelSurface* fresh = QelCloneGeometry(surface, factory);
      // The grid includes both ends of each direction, so the borders and corners are compared
      // too.
      for (int i = 0; i <= 12; ++i) {
        for (int j = 0; j <= 4; ++j) {
          const QelSurParam param(i / 12.0, j / 4.0, limits);
          ASSERT_EQ(surface->EvalPoint(param), fresh->EvalPoint(param));
        }
      }
      EXPECT_EQ(point->GetMathPoint(), fresh->EvalPoint({0.1, 0.2, limits}));
      EXPECT_EQ(z->Eval(7, 6), fresh->EvalPoint({7, 6}).GetZ());
      // The diagonal finds its surface parameter by interpolating between two corners, so it may
      // differ in the last bits. Ratio 0.2 along it is ratio 0.2 in both u and v.
      EXPECT_THAT(diagonal->EvalPoint({0.2, diagonal->GetLimits()}),
                  IsNear(fresh->EvalPoint({0.2, 0.2, limits}), 1e-12));
    }
  }
}

/// The bits of the partials up to `order` at `param`.
std::vector<std::uint64_t> PartialBits(const QelSurface& surface, const QelSurParam& param,
                                       int order) {
  // Sized for the highest order, so `order` must not exceed kMaxOrder. Only the entries up to
  // `order` are read back.
  QelMathVector partials[QelPartialCount(QelSurEvalLocal::kMaxOrder)];
  surface.EvalPartials(param, order, partials);
  std::vector<std::uint64_t> bits;
  for (int i = 0; i < QelPartialCount(order); ++i) {
    // Comparing bits is stricter than comparing doubles: 0.0 and -0.0 count as different, and a
    // NaN equals itself when its bits match.
    for (int c = 0; c < 3; ++c) bits.push_back(std::bit_cast<std::uint64_t>(partials[i][c]));
  }
  return bits;
}

/// The partials of a copy that has just evaluated elsewhere, so that it holds nothing of `param`.
std::vector<std::uint64_t> FreshBits(const QelSurface& copy, const QelSurParam& param, int order) {
  // Two detours, at different places and orders, push out what the copy held. `param` must not be
  // the low corner, which is the last place visited before the real question.
  PartialBits(copy, copy.GetLimits().GetMiddle(), QelSurEvalLocal::kMaxOrder);
  PartialBits(copy, copy.GetLimits().GetLow(), 0);
  return PartialBits(copy, param, order);
}

TEST_F(NurbsSurface, APlaceAskedAgainHasTheBitsOfAFreshEvaluation) {
  // Orders asked in turn at one place, rising and falling; the degree 10 takes the sums of the
  // basis functions, the others Horner's rule (any degree, and the bicubic and biquintic ones).
  const std::vector<std::vector<int>> sequences = {{1, 0}, {0, 1, 1, 0}, {2, 1, 0, 3, 2}, {3, 0}};
  for (const int degree : {2, 3, 5, 10}) {
    for (const bool rational : {false, true}) {
      QelNurbsSurface* surface = sample_surfaces::Nurbs(*factory, rational, degree,
                                                        degree == 3 || degree == 5 ? degree : 2);
      // Taken before any change, the copy is first the reference for repeated evaluations and
      // later the source from which the original surface is restored.
      const QelNurbsSurface* copy = QelCloneGeometry(surface, factory);
      // A place inside a patch, and both sides of an inner knot of u at the same values.
      const QelSurParam left(1, 0.5, surface->GetPatchLimits(1, 2));
      const QelSurParam right(0, 0.5, surface->GetPatchLimits(2, 2));
      // `left` and `right` have equal u and v, so a place recognised by its values alone would
      // answer one with the partials of the other. Coming back to `left` tests the change in both
      // directions.
      for (const QelSurParam& param : {QelSurParam(17.3, -4.1), left, right, left}) {
        for (const std::vector<int>& orders : sequences) {
          for (const int order : orders) {
            ASSERT_EQ(PartialBits(*surface, param, order), FreshBits(*copy, param, order))
                << "degree " << degree << (rational ? " rational" : "") << ", order " << order
                << " at (" << param.GetU() << ", " << param.GetV() << ") arc " << param.GetArcU();
          }
        }
      }
      // A pole moved next to the place just evaluated, and all the poles set again.
      const QelSurParam param(17.3, -4.1);
      // Makes the surface hold this place just before the pole moves, so that an answer kept from
      // before would show up in the comparisons with `moved`.
      PartialBits(*surface, param, 1);
      surface->SetOneControlPoint(3, 1, QelMathPoint(19, -6, 3.5));
      const QelSurface* moved = QelCloneGeometry(surface, factory);
      EXPECT_EQ(PartialBits(*surface, param, 1), FreshBits(*moved, param, 1)) << degree;
      EXPECT_EQ(PartialBits(*surface, param, 0), FreshBits(*moved, param, 0)) << degree;
      // Proves that the moved pole does affect this place. Otherwise the two equalities above
      // would hold even if the move were ignored.
      EXPECT_NE(PartialBits(*surface, param, 0), FreshBits(*copy, param, 0)) << degree;
      surface->Set(*copy->GetKnotVectorU(), *copy->GetKnotVectorV(), rational,
                   copy->GetControlPoints(), copy->GetWeights());
      EXPECT_EQ(PartialBits(*surface, param, 0), FreshBits(*copy, param, 0)) << degree;
    }
  }
}

// A redefinition that keeps the arc and the local parameters of a place, but not what the surface
// is there, between two evaluations of that place: the second answers the new surface, bit for
// bit, whatever the order held and whichever of Horner's rule or the basis sums served it.
TEST_F(NurbsSurface, ARedefinitionBetweenTwoEvaluationsOfAPlaceAnswersTheNewSurface) {
  const QelSurParam place(9.5, 1.25);  // on the first arc along u and along v
  for (const int degree : {3, 10}) {
    const QelNurbsSurface* start = sample_surfaces::Nurbs(*factory, true, degree, 2);
    const QelKnotVector& knotsU = *start->GetKnotVectorU();
    const QelKnotVector& knotsV = *start->GetKnotVectorV();
    const QelMathGridOfPoints& poles = start->GetControlPoints();
    std::vector<double> weights(
        start->GetWeights(),
        start->GetWeights() + poles.GetNumberOfRows() * poles.GetNumberOfColumns());
    // Row 1, column 1 counted from 0, which is the pole of ranks (2, 2). The weights are stored
    // row by row, one row per rank along u.
    weights[1 * poles.GetNumberOfColumns() + 1] *= 1.75;  // a pole of the place's patch
    // A basis function of degree p spans p + 1 knot intervals, so moving the third knot changes
    // the functions on the first arc although its ends 2 and 13 stay.
    const double movedValuesU[] = {2, 13, 35, 42};        // the first arc kept, its basis not
    const QelKnotVector movedU = QelKnotVector::CreateClamped(degree, movedValuesU, 1);
    struct Redefinition {
      const char* name;
      const QelNurbsSurface* to;
    };
    // The last entry exchanges degrees 3 and 10, so what one evaluation method left behind meets a
    // surface served by the other, in both directions over the outer loop.
    const Redefinition redefinitions[] = {
        {"a weight", factory->CreateNurbsSurface(knotsU, knotsV, true, poles, weights.data())},
        {"no weights", factory->CreateNurbsSurface(knotsU, knotsV, false, poles)},
        {"a knot moved", factory->CreateNurbsSurface(movedU, knotsV, true, poles, weights.data())},
        {"another degree", sample_surfaces::Nurbs(*factory, true, degree == 3 ? 10 : 3, 2)},
    };
    for (const Redefinition& redefinition : redefinitions) {
      SCOPED_TRACE(testing::Message() << "degree " << degree << ", " << redefinition.name);
      QelNurbsSurface* surface = QelCloneGeometry(start, factory);
      // The last evaluation before Set has order 1, and the first one after it asks for order 1 at
      // the same place, the request that kept values could answer most directly. The later orders
      // ask for less and for more than that.
      PartialBits(*surface, place, 3);
      const std::vector<std::uint64_t> before = PartialBits(*surface, place, 0);
      PartialBits(*surface, place, 1);
      const QelNurbsSurface& to = *redefinition.to;
      surface->Set(*to.GetKnotVectorU(), *to.GetKnotVectorV(), to.IsRational(),
                   to.GetControlPoints(), to.GetWeights());
      for (const int order : {1, 0, 3, 2, 0}) {
        ASSERT_EQ(PartialBits(*surface, place, order), FreshBits(to, place, order)) << order;
      }
      // Guards the test itself: the redefinition must really move the point at this place.
      EXPECT_NE(PartialBits(*surface, place, 0), before);
    }
  }
}

// The knot vectors and poles are references obtained from the surface, so Set is given arguments
// that may live in the object it is rewriting.
TEST_F(NurbsSurface, SetTakesItsOwnDataAndARefusalChangesNothing) {
  QelNurbsSurface* surface = sample_surfaces::Nurbs(*factory, true);
  const QelKnotVector& knotsU = *surface->GetKnotVectorU();
  const QelKnotVector& knotsV = *surface->GetKnotVectorV();
  const QelMathGridOfPoints& poles = surface->GetControlPoints();
  const QelMathPoint before = surface->EvalPoint({20, 3});

  // One weight for each of the 6 by 6 poles, with a single zero, which is enough for the whole set
  // to be refused.
  std::vector<double> weights(36, 1.0);
  weights[17] = 0;
  QelMathGridOfPoints spoilt = poles;
  spoilt(3, 3).SetY(NAN);
  EXPECT_THROW(surface->Set(knotsU, knotsV, true, poles, weights.data()), QelInputError);
  EXPECT_THROW(surface->Set(knotsU, knotsV, false, spoilt), QelInputError);
  // The knots call for 6 by 6 poles, so a grid of 6 by 5 does not fit.
  EXPECT_THROW(surface->Set(knotsU, knotsV, false, QelMathGridOfPoints(6, 5)), QelInputError);
  // Ranks start at 1, so rank 0 is refused.
  EXPECT_THROW(surface->SetOneControlPoint(0, 1, before), QelInputError);
  EXPECT_EQ(surface->EvalPoint({20, 3}), before);

  // Exchanging the knot vectors while keeping the poles works because the grid is square. Set must
  // not overwrite one of its sources before it has read it, or the limits and the point below
  // would come out different.
  surface->Set(knotsV, knotsU, true, poles, surface->GetWeights());
  EXPECT_EQ(surface->GetLimits(), QelSurLimits(-5, 2, 20, 42));
  EXPECT_THAT(surface->EvalPoint({3, 20}), IsNear(PointByDefinition(*surface, 3, 20), 1e-12));
}

TEST_F(NurbsSurface, ExtrapolatedArcsAreLeftOutOfTheInitialLimits) {
  QelNurbsSurface* surface = sample_surfaces::Nurbs(*factory);
  surface->SetExtrapolationMarks(1, 0, 2, 3);
  surface->SetExtrapolationMarks(2, 1, 0, 2);
  // The refused call must leave the marks of the previous one in place, which the limits of the
  // copy confirm.
  EXPECT_THROW(surface->SetExtrapolationMarks(2, 1, 1, 2), QelInputError);
  const QelNurbsSurface* copy = QelCloneGeometry(surface, factory);
  // Of the full range 2..42 by -5..20, u loses what lies above 13 and v what lies below 4. Those
  // two borders are sides 1 and 2.
  EXPECT_EQ(copy->GetInitialLimits(), QelSurLimits(2, 4, 13, 20));
  for (int side = 0; side < 4; ++side)
    EXPECT_EQ(copy->IsExtrapolated(side), side == 1 || side == 2);
}

TEST_F(NurbsSurface, ACollapsedRowHasANormalAndAPointBeyondABorderAFoot) {
  QelNurbsSurface* surface = sample_surfaces::Nurbs(*factory, true);
  // u = 48 is beyond the high limit 42, so this point comes from extending the surface. GetParam
  // then returns false but still fills in the foot.
  const QelMathPoint beyond = surface->EvalPoint({48, 11});
  QelSurParam foot;
  EXPECT_FALSE(surface->GetParam(beyond, foot));
  QelMathVector du, dv, normal;
  surface->EvalFirstDeriv(foot, du, dv);
  EXPECT_EQ(foot.GetU(), 42);
  // On the border u = 42 only v is free to move, so the remaining gap has to be perpendicular to
  // dv but not to du.
  EXPECT_NEAR(dv.Dot(beyond - surface->EvalPoint(foot)), 0, 1e-10);

  // The tangent plane exists at the apex only when the next row lies in a plane through it.
  for (int j = 1; j <= surface->GetNumberOfControlPointsV(); ++j) {
    // All of row 1 becomes the apex, and row 2 lies on a line parallel to y. From the apex to the
    // pole j = 1 is (10, -11, 5), whose product with (-1, 0, 2) is -10 + 10 = 0, and the same
    // holds for every j.
    surface->SetOneControlPoint(1, j, QelMathPoint(5, 40, 2));
    surface->SetOneControlPoint(2, j, QelMathPoint(15, 25 + 4 * j, 7));
  }
  // At u = 2 dv is null, so the cross product of the partials gives no direction and the normal
  // must come from a limit.
  ASSERT_TRUE(surface->EvalNormal({2, 0}, normal));
  EXPECT_THAT(normal, IsAlong(QelMathVector(-1, 0, 2), 1e-9));
}

// Along a row gathered into a point the partial across it vanishes: its unit vector is the limit
// from inside, that of the partials a ten-millionth of the range in. Elsewhere the unit partials
// are the partials made unit.
TEST_F(NurbsSurface, AVanishingPartialHasTheUnitVectorOfItsLimit) {
  QelNurbsSurface* surface = sample_surfaces::Nurbs(*factory, true);
  const QelSurLimits limits = surface->GetLimits();
  const double low = limits.GetULow(), width = limits.GetUHigh() - low;
  for (int j = 1; j <= surface->GetNumberOfControlPointsV(); ++j) {
    surface->SetOneControlPoint(1, j, QelMathPoint(5, 40, 2));
  }
  for (const double b : {0.1, 0.5, 0.85}) {
    const double v = limits.GetVLow() + b * (limits.GetVHigh() - limits.GetVLow());
    QelMathVector unitU, unitV, du, dv;
    ASSERT_TRUE(surface->EvalUnitPartials({low, v}, unitU, unitV));
    // The range is 40 wide, so this is 4e-6 inside: far enough for dv to have a direction, and
    // near enough for that direction to match the limit within 1e-6.
    surface->EvalFirstDeriv({low + 1e-7 * width, v}, du, dv);
    EXPECT_THAT(unitU, IsNear(du.Normalized(), 1e-6));
    EXPECT_THAT(unitV, IsNear(dv.Normalized(), 1e-6));
    ASSERT_TRUE(surface->EvalUnitPartials({low + 0.3 * width, v}, unitU, unitV));
    surface->EvalFirstDeriv({low + 0.3 * width, v}, du, dv);
    // At u = 14 neither partial vanishes, so no limit is involved and exact equality is required.
    EXPECT_EQ(unitU, du.Normalized());
    EXPECT_EQ(unitV, dv.Normalized());
  }
}

// Far out, a partial that vanishes at a pole carries the rounding of the coordinates there, which
// for a ten-billionth of the range in is a sizeable part of it: counted as null by that rounding,
// it is the limit, and the normal and unit partials follow its series about the pole,
// Sv(u) = u Suv(u) - u^2 / 2 Suuv(u) + ..., to a micro-radian. Where no partial is that small both
// rules give the same bits.
TEST_F(NurbsSurface, FarOutAPartialBelowTheRoundingOfCoordinatesIsNull) {
  QelNurbsSurface* surface = sample_surfaces::Nurbs(*factory, true);
  // This shift is 1e5 long. Doubles near 6e4 are about 7e-12 apart, which is no longer negligible
  // beside a partial that is tiny close to the pole.
  const QelMathVector far(6e4, -4.8e4, 6.4e4);
  for (int i = 1; i <= surface->GetNumberOfControlPointsU(); ++i) {
    for (int j = 1; j <= surface->GetNumberOfControlPointsV(); ++j) {
      const QelMathPoint pole = i == 1 ? QelMathPoint(5, 40, 2) : surface->GetOneControlPoint(i, j);
      surface->SetOneControlPoint(i, j, pole + far);
    }
  }
  const QelSurLimits limits = surface->GetLimits();
  const double low = limits.GetULow(), width = limits.GetUHigh() - low;
  constexpr QelNullPartial kRounding = QelNullPartial::kCoordinateRounding;
  for (const double b : {0.1, 0.5, 0.85}) {
    const double v = limits.GetVLow() + b * (limits.GetVHigh() - limits.GetVLow());
    // From the pole itself outwards, so that the partial along v goes from null, through sizes
    // comparable with rounding, to clearly larger ones.
    for (const double a : {0.0, 1e-12, 1e-10, 1e-9, 1e-8, 1e-6}) {
      SCOPED_TRACE(std::to_string(b) + ", " + std::to_string(a));
      const QelSurParam at(low + a * width, v);
      QelSurEvalLocal local;
      surface->Eval(at, 3, local);
      // The series divided by the distance to the pole, a * width. Dividing by a positive number
      // keeps the direction and leaves a finite vector even for a = 0. Duuv is of third order,
      // hence the order 3 above.
      const QelMathVector sv = local.GetDuv() - local.GetDuuv() * (a * width / 2);
      QelMathVector normal, unitU, unitV;
      ASSERT_TRUE(surface->EvalNormal(at, normal, kRounding));
      ASSERT_TRUE(surface->EvalUnitPartials(at, unitU, unitV, kRounding));
      EXPECT_THAT(normal, IsNear(local.GetDu().Cross(sv).Normalized(), 1e-6));
      EXPECT_THAT(unitU, IsNear(local.GetDu().Normalized(), 1e-6));
      EXPECT_THAT(unitV, IsNear(sv.Normalized(), 1e-6));
    }
    const QelSurParam inside(low + 0.3 * width, v);
    QelMathVector normal, rounded, unitU, unitV, roundedU, roundedV;
    ASSERT_TRUE(surface->EvalNormal(inside, normal));
    ASSERT_TRUE(surface->EvalNormal(inside, rounded, kRounding));
    EXPECT_EQ(normal, rounded);
    ASSERT_TRUE(surface->EvalUnitPartials(inside, unitU, unitV));
    ASSERT_TRUE(surface->EvalUnitPartials(inside, roundedU, roundedV, kRounding));
    EXPECT_EQ(unitU, roundedU);
    EXPECT_EQ(unitV, roundedV);
  }
}

TEST(SurfaceLimits, AlwaysReadLowToHigh) {
  // The corners are sorted coordinate by coordinate, here into (1, -1) and (3, 2).
  QelSurLimits limits(QelSurParam(3, -1), QelSurParam(1, 2));
  EXPECT_EQ(limits.GetLow(), QelSurParam(1, -1));
  // The new low is above the old high (3, 2). It must still be (10, 20) when SetHigh completes the
  // box, so exchanging the corners at this step would break the result.
  limits.SetLow({10, 20});
  limits.SetHigh({12, 23});
  EXPECT_EQ(limits, QelSurLimits(10, 20, 12, 23));
  EXPECT_EQ(QelSurParam(1, 0, QelSurLimits(0.1, 0.2, 0.7, 0.9)), QelSurParam(0.7, 0.2));

  QelMathTransformation2D quarterTurn;
  // Maps (u, v) to (100 - v, u). The low corner goes to (80, 10) and the high one to (77, 12), so
  // the limits must be sorted again after the turn.
  quarterTurn.SetCoef(0, -1, 1, 0, 100, 0);
  limits.ApplyTransformation2D(quarterTurn);
  EXPECT_EQ(limits, QelSurLimits(77, 10, 80, 12));
  limits.SetToIntersection({79, 0, 90, 11});
  EXPECT_EQ(limits, QelSurLimits(79, 10, 80, 11));
  // 11.1 is 0.1 above the high v of 11, twice the tolerance given.
  EXPECT_FALSE(limits.IsContaining(QelSurParam(79.5, 11.1), 0.05));
  // The v ranges still overlap, but 79..80 and 0..1 do not: one disjoint direction makes the box
  // empty.
  limits.SetToIntersection({0, 0, 1, 11});
  EXPECT_TRUE(limits.IsEmpty());
  // An empty box takes the point as both corners and does not stretch from its former place.
  limits.AddInside(QelSurParam(5, 6));
  EXPECT_EQ(limits, QelSurLimits(5, 6, 5, 6));
}

}  // namespace
}  // namespace galvorn
