/*
 * Checks the operator that bends a curve, or a chain of curves, so that its ends meet imposed
 * points, tangents, curvatures and torsions. A typical test builds its input, creates the operator
 * through QelCreateFrFSimilarCurve, sets targets and calls Run, which answers 0 or a refusal code.
 * A multiform is changed in place through the pointer given at creation, so the tests keep an
 * untouched copy to measure against; a chain leaves its inputs alone and hands its result out
 * through GetSimilarCurve. The results are judged by evaluating points and derivatives, not by
 * comparing stored poles. The last tests cover the loader, the dump and the replay of recorded
 * runs.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "galvorn/curve/editing/similar_curve.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/replayer.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn {
namespace {

using test::DerivativeAt;
using test::Knots;

/// A cubic of three uneven arcs on [2, 7.5], away from the origin and twisted.
QelFrFNurbsMultiForm ThreeArcCubic() {
  // The multiplicities add up to 10 knots, and 10 less the order 4 leaves the 6 poles below. The
  // fourfold end knots make the first and last poles the end points of the curve.
  const QelKnotVector knots = Knots(3, {2, 3.1, 5.6, 7.5}, {4, 1, 1, 4});
  const QelMathPoint poles[6] = {{5, 1, 2},  {8, 4, 3},  {13, 3, 1},
                                 {17, 7, 4}, {22, 5, 2}, {26, 9, 5}};
  return {nullptr, poles, 0, knots, 3, 1};
}

/// A quintic of two arcs with a triple inner knot, so that its end values come from its end poles.
QelFrFNurbsMultiForm TwoArcQuintic() {
  // 6 + 3 + 6 knots less the order 6 give 9 poles, the count of the loop below; changing a
  // multiplicity means changing that count too.
  const QelKnotVector knots = Knots(5, {1, 3.5, 6}, {6, 3, 6});
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 9; ++i) {
    poles.emplace_back(3 + 4.0 * i, 2 * std::sin(0.9 * i), 1.5 * std::cos(0.6 * i) + 0.2 * i);
  }
  return {nullptr, poles.data(), 0, knots, 3, 1};
}

class SimilarCurveTest : public GeometryTest {
 protected:
  // Makes a polynomial curve of a single arc, whose degree is one less than the number of poles.
  // Both knots have the multiplicity of the order: four poles on [0, 4] give a cubic with the
  // knots 0 and 4, each fourfold. The curve therefore starts at the first pole and ends at the
  // last, which the chains rely on to join.
  QelNurbsCurve* Bezier(std::vector<QelMathPoint> poles, double start, double end) {
    const QelKnotVector knots =
        Knots(static_cast<int>(poles.size()) - 1, {start, end},
              {static_cast<int>(poles.size()), static_cast<int>(poles.size())});
    return factory->CreateNurbsCurve(knots, false, poles);
  }
};

TEST_F(SimilarCurveTest, EndPointsGiveTheHermiteCubicOfTheirMoves) {
  const QelMathVector d0(1.5, -2, 0.7), d1(-0.8, 3, 2.2);
  // The newest level, and the oldest, whose orders are always symmetrical.
  for (const bool matrix : {false, true}) {
    for (QelSoftwareConfiguration* level :
         {config, static_cast<QelSoftwareConfiguration*>(nullptr)}) {
      const QelFrFNurbsMultiForm input = ThreeArcCubic();
      QelFrFNurbsMultiForm moved = input;
      // The operator keeps working on moved itself, so moved is declared first and outlives it.
      std::unique_ptr<QelFrFSimilarCurve> op(QelCreateFrFSimilarCurve(factory, level, &moved));
      op->SetMatrixChangeKnotVectorComputation(matrix);
      // Twice with the same impositions: the second reuses the matrix when it is kept.
      for (int run = 0; run < 2; ++run) {
        // Run has changed moved in place. Without this reset the second run would find its ends
        // already on the targets and have nothing left to displace, so the reuse of the matrix
        // would go untested.
        moved = input;
        // Control points are counted from 1, so 1 and 6 are the ends of this curve. The targets
        // are positions, not moves.
        const QelMathPoint start = input.GetOneControlPoint(1) + d0;
        const QelMathPoint end = input.GetOneControlPoint(6) + d1;
        op->SetPointsOnSimilarCurve(&start, &end);
        ASSERT_EQ(op->Run(), 0);
        for (int i = 0; i <= 40; ++i) {
          // u runs over [0, 1] and t over the knots' range [2, 7.5], so the samples include both
          // ends and cross the inner knots.
          const double u = i / 40.0, t = 2 + 5.5 * u;
          // The two weights add up to 1 and have no slope at u = 0 and u = 1, so each end makes
          // its own move and keeps its first derivative. Halfway both weights are 0.5, and the
          // curve moves by (d0 + d1) / 2 = (0.35, 0.5, 1.45).
          const QelMathVector expected =
              d0 * (1 - 3 * u * u + 2 * u * u * u) + d1 * (3 * u * u - 2 * u * u * u);
          EXPECT_LT(((moved.EvalPoint(t) - input.EvalPoint(t)) - expected).Norm(), 1e-9)
              << "matrix " << matrix << " run " << run << " u " << u << " level " << !!level;
        }
      }
    }
  }
}

TEST_F(SimilarCurveTest, ImposedDirectionsAndCurvatureVectorsAreMet) {
  const QelFrFNurbsMultiForm input = TwoArcQuintic();
  QelFrFNurbsMultiForm result = input;
  const QelMathVector t0 = QelMathVector(1, 0.4, -0.2).Normalized();
  const QelMathVector t1 = QelMathVector(0.8, -0.5, 0.3).Normalized();
  // Curvature vectors across the tangents, by arc length.
  const QelMathVector k0 = QelMathVector(0.5, 0.1, 3).Cross(t0).Normalized() * 0.07;
  // The cross product makes the vector perpendicular to the tangent, as a curvature vector must
  // be; a part along the tangent could never be met by the formula below.
  const QelMathVector k1 = QelMathVector(-0.2, 2, 0.4).Cross(t1).Normalized() * 0.04;
  std::unique_ptr<QelFrFSimilarCurve> op(QelCreateFrFSimilarCurve(factory, config, &result));
  op->SetTgtsOnSimilarCurve(&t0, &t1);
  op->SetCvtsOnSimilarCurve(&k0, &k1);
  op->SetCurvilinearTarget(1);
  ASSERT_EQ(op->Run(), 0);

  const double ends[2] = {1, 6};
  const QelMathVector tangents[2] = {t0, t1}, curvatures[2] = {k0, k1};
  for (int side = 0; side < 2; ++side) {
    const QelMathVector d1 = DerivativeAt(result, ends[side], 1);
    const QelMathVector d2 = DerivativeAt(result, ends[side], 2);
    const QelMathVector unit = d1.Normalized();
    // Takes the part of d2 across the tangent and divides by the squared speed, which makes the
    // curvature independent of the parametrisation. With d1 = (2, 0, 0) and d2 = (3, 8, 0) the
    // part across is (0, 8, 0), and the curvature vector is (0, 2, 0).
    const QelMathVector curvature = (d2 - unit * d2.Dot(unit)) / d1.SquareNorm();
    EXPECT_LT((unit - tangents[side]).Norm(), 1e-8) << side;
    EXPECT_LT((curvature - curvatures[side]).Norm(), 1e-8 * curvatures[side].Norm() + 1e-12)
        << side;
  }
  // No point was imposed, so the start has to stay where it was, whatever happens to the
  // derivatives there.
  EXPECT_EQ(result.EvalPoint(1), input.EvalPoint(1));
}

// Targets that are no number are refused before any is stored: the tangents set before them are
// still the ones the run meets.
TEST_F(SimilarCurveTest, TargetsThatAreNoNumberAreRefusedAndTheFormerKept) {
  const QelFrFNurbsMultiForm input = TwoArcQuintic();
  QelFrFNurbsMultiForm result = input;
  const QelMathVector t0 = QelMathVector(1, 0.4, -0.2).Normalized();
  const QelMathVector t1 = QelMathVector(0.8, -0.5, 0.3).Normalized();
  const QelMathVector k0 = QelMathVector(0.5, 0.1, 3).Cross(t0).Normalized() * 0.07;
  std::unique_ptr<QelFrFSimilarCurve> op(QelCreateFrFSimilarCurve(factory, config, &result));
  op->SetTgtsOnSimilarCurve(&t0, &t1);
  for (const double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    const QelMathPoint point(3, bad, 1);
    const QelSurParam param(0.5, bad);
    const QelMathVector vector(0.2, bad, 1);
    // One row for each kind of target, with the bad value placed in a point, a surface parameter,
    // a vector or a scalar. The lambdas capture by reference, so the table is built anew for each
    // bad value and must be used within this pass of the loop.
    const std::pair<const char*, std::function<void()>> rows[] = {
        {"start point", [&] { op->SetPointsOnSimilarCurve(&point, nullptr); }},
        {"end parameter", [&] { op->SetPointsOnSimilarCurve(nullptr, &param); }},
        {"end tangent", [&] { op->SetTgtsOnSimilarCurve(&t0, &vector); }},
        {"start curvature", [&] { op->SetCvtsOnSimilarCurve(&vector, nullptr); }},
        {"curvature scalar", [&] { op->SetCvtsOnSimilarCurve(&k0, nullptr, 0, 1, 0, bad); }},
        {"curvature direction",
         [&] { op->SetCvtsOnSimilarCurve(nullptr, &k0, 0, 0, 1, 0, 0.1, nullptr, &vector); }},
        {"end torsion", [&] { op->SetTorsOnSimilarCurve(nullptr, &vector); }},
    };
    // The code is checked along with the type of the error, so a call that fails for another
    // reason does not pass as a refusal.
    for (const auto& [name, call] : rows) {
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, call)) << name << " at " << bad;
    }
  }
  // Without its mode a scalar counts for nothing, whatever it is.
  EXPECT_NO_THROW(op->SetCvtsOnSimilarCurve(nullptr, nullptr, 0, 0, 0, std::nan("")));
  // This run follows 21 refused calls, seven rows for each of three values. It succeeds and meets
  // t0 and t1 only if none of them left a trace in the operator.
  ASSERT_EQ(op->Run(), 0);
  const double ends[2] = {1, 6};
  const QelMathVector tangents[2] = {t0, t1};
  for (int side = 0; side < 2; ++side) {
    EXPECT_LT((DerivativeAt(result, ends[side], 1).Normalized() - tangents[side]).Norm(), 1e-8)
        << side;
  }
}

TEST_F(SimilarCurveTest, ChainWithAReversedCurveMovesEachCurveBack) {
  // The oldest level takes the chain by its cubic form.
  for (QelSoftwareConfiguration* level :
       {config, static_cast<QelSoftwareConfiguration*>(nullptr)}) {
    // The three curves have different parameter ranges, [0, 4], [1, 3.5] and [-2, 5], so a result
    // that confused the parameter of the chain with that of a curve would show.
    QelNurbsCurve* a = Bezier({{0, 0, 1}, {3, 2, 1}, {6, 1, 2}, {9, 3, 2}}, 0, 4);
    // The middle curve runs backwards, from the end of the third to the end of the first.
    QelNurbsCurve* b = Bezier({{17, 2, 4}, {14, 5, 3}, {12, 4, 3}, {9, 3, 2}}, 1, 3.5);
    QelNurbsCurve* c = Bezier({{17, 2, 4}, {20, 0, 5}, {24, 1, 4}, {27, 3, 6}}, -2, 5);
    const QelList<QelCurve*> curves{a, b, c};
    QelCrvLimits la = a->GetLimits(), lb = b->GetLimits(), lc = c->GetLimits();
    const QelList<QelCrvLimits*> limits{&la, &lb, &lc};
    // The -1 makes the chain run through b from its high end to its low end: (9, 3, 2) to (17, 2,
    // 4), where c begins.
    const QelRawCollint orientations{1, -1, 1};
    std::unique_ptr<QelFrFSimilarCurve> op(
        QelCreateFrFSimilarCurve(factory, level, curves, limits, orientations));
    // The same move at both ends makes the displacement constant, since the two Hermite weights
    // add up to 1. Every point of every curve must then move by exactly d, however the chain is
    // parametrised.
    const QelMathVector d(0.6, -1.1, 0.9);
    const QelMathPoint start = QelMathPoint(0, 0, 1) + d, end = QelMathPoint(27, 3, 6) + d;
    op->SetPointsOnSimilarCurve(&start, &end);
    ASSERT_EQ(op->Run(), 0);

    QelList<QelCurve*> out;
    QelList<QelCrvLimits*> outLimits;
    QelRawCollint outOrientations;
    // Fills three parallel lists, counted from 1: the entry i of each describes the same curve.
    // The limits belong to the caller, who deletes them after use.
    op->GetSimilarCurve(out, outLimits, outOrientations);
    ASSERT_EQ(out.Size(), 3);
    EXPECT_EQ(outOrientations, (QelRawCollint{1, -1, 1}));
    for (int i = 1; i <= 3; ++i) {
      const QelCurve* before = curves[i];
      const QelCurve* after = out[i];
      const QelCrvLimits lb0 = before->GetLimits(), la0 = *outLimits[i];
      for (int k = 0; k <= 20; ++k) {
        // The same fraction of both ranges is compared, each in its curve's own sense. This also
        // requires the middle curve to keep its direction; a result turned round would fail even
        // with the right shape.
        const double s = k / 20.0;
        const QelMathPoint p0 = before->EvalPoint(
            QelCrvParam(lb0.GetLowValue() + s * lb0.GetLength(), before->GetParamReference()));
        const QelMathPoint p1 = after->EvalPoint(
            QelCrvParam(la0.GetLowValue() + s * la0.GetLength(), after->GetParamReference()));
        EXPECT_LT(((p1 - p0) - d).Norm(), 1e-9) << i << " " << s << " level " << !!level;
      }
      delete outLimits[i];
    }
  }
}

TEST_F(SimilarCurveTest, TorsionAtOneEndIsMet) {
  // Orders 4 and 2, or 2 and 4: a quintic displacement whose fourth pole from the torsion's end
  // carries the third derivative.
  const QelFrFNurbsMultiForm input = TwoArcQuintic();
  const QelMathVector wanted(0.02, -0.05, 0.03);
  for (const bool atStart : {true, false}) {
    QelFrFNurbsMultiForm result = input;
    std::unique_ptr<QelFrFSimilarCurve> op(QelCreateFrFSimilarCurve(factory, config, &result));
    op->SetTorsOnSimilarCurve(atStart ? &wanted : nullptr, atStart ? nullptr : &wanted,
                              atStart ? 2 : 1);
    ASSERT_EQ(op->Run(), 0);

    // The target keeps its part across the tangent, and takes that of the base along it. (No
    // curvature is imposed, so no second derivative enters.)
    const double twisted = atStart ? 1.0 : 6.0, other = atStart ? 6.0 : 1.0;
    // The input's tangent can stand for the result's, because no tangent is imposed and the end
    // keeps its own.
    const QelMathVector t = DerivativeAt(input, twisted, 1).Normalized();
    const QelMathVector base = DerivativeAt(input, twisted, 3);
    // Splits along the tangent: with t = (1, 0, 0) and a base of (4, 1, 2), the wanted (0.02,
    // -0.05, 0.03) becomes (4, -0.05, 0.03).
    const QelMathVector expected = wanted - t * wanted.Dot(t) + t * base.Dot(t);
    EXPECT_LT((DerivativeAt(result, twisted, 3) - expected).Norm(), 1e-8 * expected.Norm())
        << atStart;
    // That end keeps its point, tangent and second derivative; the other its point and tangent.
    for (const auto& [end, orders] : {std::pair{twisted, 2}, std::pair{other, 1}}) {
      // Order 0 is the point itself, so the loop goes from the point up to the last order that
      // this end has to keep.
      for (int order = 0; order <= orders; ++order) {
        EXPECT_LT((DerivativeAt(result, end, order) - DerivativeAt(input, end, order)).Norm(), 1e-9)
            << order << " at " << end;
      }
    }
  }
}

TEST_F(SimilarCurveTest, RationalCurveOfAChainKeepsItsShape) {
  // A rational quarter circle of radius 10 about (2, 3, 1): without any move it must stay on it.
  const QelKnotVector knots = Knots(2, {0, 2}, {3, 3});
  const QelMathPoint poles[3] = {{12, 3, 1}, {12, 13, 1}, {2, 13, 1}};
  // The middle weight is the cosine of half the 90 degree sweep, which makes the arc an exact
  // circle. With a weight of 1 the middle point would be (9.5, 10.5, 1), about 10.607 from the
  // centre instead of 10, far beyond the bound below.
  const double weights[3] = {1, std::sqrt(0.5), 1};
  QelNurbsCurve* arc = factory->CreateNurbsCurve(knots, true, poles, weights);
  QelCrvLimits limits = arc->GetLimits();
  std::unique_ptr<QelFrFSimilarCurve> op(QelCreateFrFSimilarCurve(
      factory, config, QelList<QelCurve*>{arc}, QelList<QelCrvLimits*>{&limits}, QelRawCollint{1}));
  ASSERT_EQ(op->Run(), 0);
  QelList<QelCurve*> out;
  QelList<QelCrvLimits*> outLimits;
  QelRawCollint outOrientations;
  op->GetSimilarCurve(out, outLimits, outOrientations);
  ASSERT_EQ(out.Size(), 1);
  const QelCrvLimits range = *outLimits[1];
  for (int k = 0; k <= 50; ++k) {
    const QelMathPoint p = out[1]->EvalPoint(QelCrvParam(
        range.GetLowValue() + k / 50.0 * range.GetLength(), out[1]->GetParamReference()));
    // Only the distance from the centre counts, so the result may be parametrised differently or
    // approximate the arc to within 1e-3.
    EXPECT_LT(std::abs((p - QelMathPoint(2, 3, 1)).Norm() - 10), 1e-3) << k;
  }
  delete outLimits[1];
}

TEST_F(SimilarCurveTest, RefusalsHaveTheirCodes) {
  const QelMathVector k(0, 0.1, 0);
  {  // A cubic cannot take curvatures at both ends, and is left as it was.
    QelFrFNurbsMultiForm cubic = ThreeArcCubic();
    std::unique_ptr<QelFrFSimilarCurve> op(QelCreateFrFSimilarCurve(factory, config, &cubic));
    // Point, tangent and curvature at both ends are six conditions, which take a displacement of
    // degree 5; a cubic has room for four.
    op->SetCvtsOnSimilarCurve(&k, &k);
    EXPECT_EQ(op->Run(), QelFrFSimilarCurve::kDegreeTooLow);
    const QelFrFNurbsMultiForm input = ThreeArcCubic();
    ASSERT_EQ(cubic.GetNumberOfCPsByForm(), input.GetNumberOfCPsByForm());
    for (int i = 1; i <= input.GetNumberOfCPsByForm(); ++i) {
      EXPECT_EQ(cubic.GetOneControlPoint(i), input.GetOneControlPoint(i)) << i;
    }
  }
  {  // A closed curve has no chord to scale a tangent by.
    const QelKnotVector knots = Knots(3, {0, 1}, {4, 4});
    // The first and last poles coincide, so the chord between the ends has length zero.
    const QelMathPoint poles[4] = {{1, 1, 1}, {5, 1, 1}, {5, 5, 1}, {1, 1, 1}};
    QelFrFNurbsMultiForm closed(nullptr, poles, 0, knots, 3, 1);
    std::unique_ptr<QelFrFSimilarCurve> op(QelCreateFrFSimilarCurve(factory, config, &closed));
    const QelMathVector tangent(1, 0, 0);
    op->SetTgtsOnSimilarCurve(&tangent, nullptr);
    EXPECT_EQ(op->Run(), QelFrFSimilarCurve::kDegenerate);
  }
  {  // Pulling the end far back turns a leg of the polygon over.
    // The poles are evenly spaced along x. Moving the end from 9 to -30 displaces the last two by
    // -39 and leaves the first two, which gives 0, 3, -33 and -30: the middle leg now points
    // backwards while its neighbours still point forwards.
    QelNurbsCurve* line = Bezier({{0, 0, 0}, {3, 0, 0}, {6, 0, 0}, {9, 0, 0}}, 0, 9);
    QelCrvLimits limits = line->GetLimits();
    std::unique_ptr<QelFrFSimilarCurve> op(
        QelCreateFrFSimilarCurve(factory, config, QelList<QelCurve*>{line},
                                 QelList<QelCrvLimits*>{&limits}, QelRawCollint{1}));
    op->SetCuspControl(1);
    const QelMathPoint end(-30, 0, 0);
    op->SetPointsOnSimilarCurve(nullptr, &end);
    EXPECT_EQ(op->Run(), QelFrFSimilarCurve::kCusp);
  }
  {  // In the plane of parameters the curves must share their surface.
    QelPlane* one = factory->CreatePlane(SkewPlane());
    QelPlane* two = factory->CreatePlane(QelMathPlane());
    // The two lines join at the parameters (1, 1), so their different planes are the only reason
    // for a refusal.
    QelCurve* first = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(1, 1), one);
    QelCurve* second = factory->CreatePLine(QelSurParam(1, 1), QelSurParam(2, 1), two);
    QelCrvLimits l1 = first->GetLimits(), l2 = second->GetLimits();
    std::unique_ptr<QelFrFSimilarCurve> op(
        QelCreateFrFSimilarCurve(factory, config, QelList<QelCurve*>{first, second},
                                 QelList<QelCrvLimits*>{&l1, &l2}, QelRawCollint{1, 1}, 1));
    EXPECT_EQ(op->Run(), QelFrFSimilarCurve::kSeveralSupports);
  }
  {  // Another pole count on the second multiform.
    QelFrFNurbsMultiForm cubic = ThreeArcCubic(), quintic = TwoArcQuintic();
    // Created without a multiform, which is then given through SetMFForSimilar. The cubic with its
    // 6 poles is taken first, and the quintic with 9 is refused by the setter itself, before any
    // run.
    std::unique_ptr<QelFrFSimilarCurve> op(QelCreateFrFSimilarCurve(factory, config, nullptr));
    op->SetMFForSimilar(&cubic, 1);
    EXPECT_THROW(op->SetMFForSimilar(&quintic, 1), QelVyrNullError);
  }
}

TEST_F(SimilarCurveTest, LoaderRefusesRecordsThatContradictThemselves) {
  QelNurbsCurve* a = Bezier({{0, 0, 1}, {3, 2, 1}, {6, 1, 2}, {9, 3, 2}}, 0, 4);
  const struct {
    short version;
    int curveCount;
    // Each row departs in one value from version 4 with one curve and no surface. Only one
    // geometry is written, so the counts 2 and -1 contradict it, and a surface flag of 1 announces
    // a surface that is not there.
    int surfaceFlag;
  } cases[] = {{0, 1, 0}, {4, 2, 0}, {4, -1, 0}, {4, 1, 1}};
  for (const auto& c : cases) {
    QelVyrStream writer;
    QelExtVyrReplay::StreamConfig(config, writer);
    writer.WriteLong(1);
    // The span holds pointers to const QelGeometry, so the curve's pointer is first converted into
    // a variable of that type whose address can be taken.
    const QelGeometry* geometry = a;
    writer.WriteGeometryBlock(std::span<const QelGeometry* const>(&geometry, 1), "InputGeometry");
    writer.WriteLong(c.curveCount);
    writer.WriteLong(c.surfaceFlag);
    QelVyrStream reader(writer.GetBytes());
    // The loader answers a bad record with null and does not raise, so its callers have to test
    // the pointer.
    EXPECT_EQ(QelLoadQelFrFSimilarCurve(reader, 1, c.version), nullptr)
        << c.version << " " << c.curveCount << " " << c.surfaceFlag;
  }
}

TEST_F(SimilarCurveTest, DumpShowsTheImpositionsAsSet) {
  QelFrFNurbsMultiForm cubic = ThreeArcCubic();
  std::unique_ptr<QelFrFSimilarCurve> op(QelCreateFrFSimilarCurve(factory, nullptr, &cubic));
  const QelMathPoint end(30, 9, 5);
  op->SetPointsOnSimilarCurve(nullptr, &end);
  std::ostringstream text;
  QelVyrOutput output(&text);
  op->Dump(output);
  // Searching backwards from position 0 can match only at the start of the text, so this line must
  // come first in the dump.
  EXPECT_EQ(text.str().rfind("Config = NULL\n", 0), 0u);
  EXPECT_NE(text.str().find(" EndPtSC                            : 30, 9, 5\n"), std::string::npos);
  // A target that was never set is left out altogether, not printed as empty.
  EXPECT_EQ(text.str().find("StartPtSC"), std::string::npos);
}

TEST_F(SimilarCurveTest, ReplayGivesTheRecordedCurves) {
  QelNurbsCurve* a = Bezier({{0, 0, 1}, {3, 2, 1}, {6, 1, 2}, {9, 3, 2}}, 0, 4);
  QelNurbsCurve* b = Bezier({{9, 3, 2}, {12, 4, 3}, {14, 5, 3}, {17, 2, 4}}, 1, 3.5);
  QelCrvLimits la = a->GetLimits(), lb = b->GetLimits();
  QelFrFNurbsMultiForm quintic = TwoArcQuintic();

  // Recording must start before the operators are created. Each lives in a block of its own and is
  // destroyed before Stop, and each leaves one record.
  QelVyrReplayRecord::Start();
  {
    std::unique_ptr<QelFrFSimilarCurve> op(
        QelCreateFrFSimilarCurve(factory, config, QelList<QelCurve*>{a, b},
                                 QelList<QelCrvLimits*>{&la, &lb}, QelRawCollint{1, 1}));
    const QelMathPoint end(18, 1, 5);
    const QelMathVector tangent(1, -0.5, 0.2);
    op->SetPointsOnSimilarCurve(nullptr, &end);
    op->SetTgtsOnSimilarCurve(nullptr, &tangent, 1);
    op->SetComputeDeformation(true);
    EXPECT_EQ(op->Run(), 0);
    // The end moves from (17, 2, 4) to (18, 1, 5), about 1.73 away, so the measure cannot be zero.
    EXPECT_GT(op->GetDeformation(), 0.0);
  }
  {
    std::unique_ptr<QelFrFSimilarCurve> op(QelCreateFrFSimilarCurve(factory, config, &quintic));
    const QelMathVector k(0, 0.05, 0.02), torsion(0.001, 0.002, 0);
    op->SetCvtsOnSimilarCurve(&k, nullptr, 2);
    op->SetTorsOnSimilarCurve(&torsion, nullptr, 2);
    EXPECT_EQ(op->Run(), 0);
  }
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  // Stops the test here if the count is wrong, because records[0] and records[1] are read below.
  ASSERT_EQ(records.size(), 2u);
  QelVyrOutput silent;
  for (const QelVyrRecord& record : records) {
    EXPECT_EQ(QelReplay(record, silent), QelReplayResult::Same);
  }
  // Pairs the input of the first run with the output of the second. Were this reported as Same,
  // the replay would not be comparing outputs, and the loop above would prove nothing.
  QelVyrRecord swapped = records[0];
  swapped.output = records[1].output;
  EXPECT_NE(QelReplay(swapped, silent), QelReplayResult::Same);

  // Found by the record fuzzer: a read that raised after the limits were made leaked them. Cut
  // at every length, the inputs are refused, and the sanitiser build sees no leak.
  for (const QelVyrRecord& record : records) {
    // Goes through every proper prefix, the empty one included, and stops short of the full
    // length, at which the replay rightly gives Same.
    for (std::size_t length = 0; length < record.input.size(); ++length) {
      QelVyrRecord cut = record;
      cut.input.resize(length);
      EXPECT_NE(QelReplay(cut, silent), QelReplayResult::Same) << length;
    }
  }
}

}  // namespace
}  // namespace galvorn
