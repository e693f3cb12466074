#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/editing/match_curves.h"
#include "galvorn/curve/editing/match_end.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/numerics/solver/quadrature.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curves.h"
#include "support/evaluation_rounding.h"
#include "support/geometry_fixture.h"
#include "support/random.h"

namespace galvorn {
namespace {

struct Jet {
  QelMathPoint point;
  QelMathVector tangent, curvature;
};

Jet JetAt(const QelCurve* curve, double t) {
  QelMathPoint p;
  QelMathVector d1, d2;
  curve->Eval(QelCrvParam(t, curve->GetParamReference()), QelEvalUpToOrder(2), &p, &d1, &d2);
  const QelMathVector unit = d1.Normalized();
  return {p, unit, (d2 - unit * d2.Dot(unit)) / d1.SquareNorm()};
}

double Angle(const QelMathVector& a, const QelMathVector& b) {
  return std::atan2(a.Cross(b).Norm(), a.Dot(b));
}

class MatchTest : public GeometryTest {
 protected:
  QelCircle* arc = factory->CreateCircle(10, SkewPlane(), 0.2, 1.4);
  double ArcEnd() const { return arc->GetLimits().GetHighValue(); }
  /// A quintic Bezier on [1, 3] that starts near the end of the arc and runs away from it.
  QelNurbsCurve* Quintic() {
    const Jet end = JetAt(arc, ArcEnd());
    const QelMathVector side = end.tangent.Cross(QelMathVector(0.3, 1, 0.2)).Normalized();
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < 6; ++i) {
      poles.push_back(end.point + QelMathVector(0.4, -0.3, 0.2) + end.tangent * (4.0 * i + 0.5) +
                      side * (0.8 * std::sin(1.1 * i) + 0.1 * i * i));
    }
    return factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(5, 1, 3), false, poles);
  }
  void ExpectG2OnTheArcEnd(const QelNurbsCurve* curve, const QelMathPoint& farEnd) {
    const Jet target = JetAt(arc, ArcEnd());
    const Jet start = JetAt(curve, 1.0);
    EXPECT_LT(start.point.DistanceTo(target.point), 1e-10);
    EXPECT_LT(Angle(start.tangent, target.tangent), 1e-9);
    EXPECT_LT((start.curvature - target.curvature).Norm(), 1e-8);
    EXPECT_NEAR(start.curvature.Norm(), 0.1, 1e-8);
    EXPECT_EQ(curve->GetOneControlPoint(6), farEnd);
  }
};

TEST_F(MatchTest, CurveCurveMatchIsG2OntoTheArc) {
  QelNurbsCurve* curve = Quintic();
  const QelMathPoint farEnd = curve->GetOneControlPoint(6);
  std::unique_ptr<QelMatchCrvCrv> op(
      CreateMatchCrvCrv(factory, curve, nullptr, arc, nullptr, QelSkillAdvanced, config));
  EXPECT_EQ(op->IsDeformed(0), 1);
  EXPECT_EQ(op->IsDeformed(1), 0);
  EXPECT_EQ(op->GetContinuityMode(0), 1);
  op->SetContinuity(2);
  op->Run();
  ExpectG2OnTheArcEnd(curve, farEnd);
  // Each run starts from the curve as it was given.
  op->Run();
  ExpectG2OnTheArcEnd(curve, farEnd);
}

TEST_F(MatchTest, MatchCurveIsG2OntoTheArc) {
  QelNurbsCurve* curve = Quintic();
  const QelMathPoint farEnd = curve->GetOneControlPoint(6);
  QelPointOnCurve* start =
      factory->CreatePointOnCurve(curve, QelCrvParam(1.0, curve->GetParamReference()));
  std::unique_ptr<QelMatchCurve> op(
      QelCreateMatchCurve(factory, config, start, curve, arc,
                          QelCrvParam(ArcEnd(), arc->GetParamReference()), QelSkillAdvanced));
  op->SetMatchOrder(3);
  op->Run();
  EXPECT_EQ(op->GetOrientation(), 1);
  ExpectG2OnTheArcEnd(curve, farEnd);
}

TEST_F(MatchTest, APolylineMatchedToOrderThreeIsRaisedAndMeetsTheCurvature) {
  // Degree 1 with poles to spare: the third pole needs a second difference, so degree 2 at least.
  const Jet end = JetAt(arc, ArcEnd());
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 6; ++i) {
    poles.push_back(end.point + QelMathVector(0.3, -0.2, 0.1) + end.tangent * (3.0 * i + 0.5) +
                    QelMathVector(0, 0.4 * (i % 2), 0.1 * i));
  }
  QelNurbsCurve* curve = MakeNurbs(factory, 1, poles);
  const QelCrvLimits limits = curve->GetLimits();
  const QelMathPoint farEnd = curve->EvalPoint(limits.GetHigh());
  QelPointOnCurve* start = factory->CreatePointOnCurve(curve, limits.GetLow());
  std::unique_ptr<QelMatchCurve> op(
      QelCreateMatchCurve(factory, config, start, curve, arc,
                          QelCrvParam(ArcEnd(), arc->GetParamReference()), QelSkillAdvanced));
  op->SetMatchOrder(3);
  op->Run();
  EXPECT_GE(curve->GetKnotVector()->GetDegree(), 2);
  const Jet target = JetAt(arc, ArcEnd());
  const Jet matched = JetAt(curve, curve->GetLimits().GetLowValue());
  EXPECT_LT(matched.point.DistanceTo(target.point), 1e-10);
  EXPECT_LT(Angle(matched.tangent, target.tangent), 1e-9);
  EXPECT_LT((matched.curvature - target.curvature).Norm(), 1e-8);
  EXPECT_LT(curve->EvalPoint(curve->GetLimits().GetHigh()).DistanceTo(farEnd), 1e-12);
}

TEST_F(MatchTest, PositionOnlyMovesTheEndPole) {
  QelNurbsCurve* curve = Quintic();
  std::vector<QelMathPoint> before;
  for (int i = 1; i <= 6; ++i) before.push_back(curve->GetOneControlPoint(i));
  QelPoint* target = factory->CreateCartesianPoint(QelMathPoint(1, 2, 3));
  QelPointOnCurve* start =
      factory->CreatePointOnCurve(curve, QelCrvParam(1.0, curve->GetParamReference()));
  std::unique_ptr<QelMatchCurve> op(QelCreateMatchCurve(factory, config, start, curve, target));
  EXPECT_EQ(curve->GetOneControlPoint(1), QelMathPoint(1, 2, 3));
  for (int i = 2; i <= 6; ++i) EXPECT_EQ(curve->GetOneControlPoint(i), before[i - 1]) << i;
  // A bare point has no tangent.
  op->SetMatchOrder(2);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x2000c, [&] { op->Run(); }));
}

TEST_F(MatchTest, PropagationSpreadsTheMoveToTheFarEnd) {
  // Newest level: the free edge, so the far pole moves too, by 1/6.
  QelNurbsCurve* curve = Quintic();
  std::vector<QelMathPoint> before;
  for (int i = 1; i <= 6; ++i) before.push_back(curve->GetOneControlPoint(i));
  QelPoint* target = factory->CreateCartesianPoint(before[0] + QelMathVector(0.6, 1.2, -1.8));
  std::unique_ptr<QelMatchCrvCrv> op(
      CreateMatchCrvCrv(factory, curve, nullptr, nullptr, target, QelSkillAdvanced, config));
  op->SetPropagation(0, 1);
  op->Run();
  const QelMathVector delta(0.6, 1.2, -1.8);
  for (int k = 1; k <= 6; ++k) {
    const double share = k == 1 ? 1.0 : (6.0 - k + 1) / 6.0;
    EXPECT_LT(curve->GetOneControlPoint(k).DistanceTo(before[k - 1] + delta * share), 1e-12) << k;
  }
}

TEST_F(MatchTest, TangencyByTheEndPointKeepsTheSecondPoles) {
  // Two quintics whose ends nearly meet, at an angle: the common end moves onto the line of their
  // second poles, which the tangency leaves in place, with or without propagation.
  std::vector<QelMathPoint> first, second;
  for (int i = 0; i < 6; ++i) {
    first.emplace_back(2 + 3.0 * i, 1 + 0.4 * std::sin(1.3 * i), 0.2 * i);
    second.emplace_back(17.1 + 2.5 * i, 1 - 0.3 * i - 0.05 * i * i, 1 + 0.4 * std::cos(0.9 * i));
  }
  std::reverse(second.begin(), second.end());  // so that it ends at the junction too
  for (const int propagation : {0, 1}) {
    QelNurbsCurve* a =
        factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(5, 1, 3), false, first);
    QelNurbsCurve* b =
        factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(5, 0, 2), false, second);
    std::unique_ptr<QelMatchCrvCrv> op(
        CreateMatchCrvCrv(factory, a, nullptr, b, nullptr, QelSkillAdvanced, config));
    op->SetDeformedCurves(2);
    op->SetContinuity(1);
    op->SetTangencyByEndPoint(1);
    op->SetPropagation(0, propagation);
    op->SetPropagation(1, propagation);
    op->Run();
    const QelMathPoint junction = a->GetOneControlPoint(6);
    EXPECT_LT(junction.DistanceTo(b->GetOneControlPoint(6)), 1e-10) << propagation;
    // Propagation spreads the move of the common end over the poles before the tangency.
    const QelMathPoint secondA = a->GetOneControlPoint(5), secondB = b->GetOneControlPoint(5);
    if (!propagation) {
      EXPECT_EQ(secondA, first[4]);
      EXPECT_EQ(secondB, second[4]);
    }
    EXPECT_LT(Angle(junction - secondA, secondB - junction), 1e-9) << propagation;
  }
}

TEST_F(MatchTest, TangencyByTheEndPointAloneOntoATargetIsTheOrdinaryMatch) {
  // The arc is only a target: the end stays on it and the second pole gives the tangent.
  QelNurbsCurve* curve = Quintic();
  std::unique_ptr<QelMatchCrvCrv> op(
      CreateMatchCrvCrv(factory, curve, nullptr, arc, nullptr, QelSkillAdvanced, config));
  op->SetContinuity(1);
  op->SetTangencyByEndPoint(1);
  op->Run();
  const Jet target = JetAt(arc, ArcEnd());
  const Jet start = JetAt(curve, 1.0);
  EXPECT_LT(start.point.DistanceTo(target.point), 1e-10);
  EXPECT_LT(Angle(start.tangent, target.tangent), 1e-9);
}

TEST_F(MatchTest, RefusesCurvesThatCannotMove) {
  QelCircle* other = factory->CreateCircle(5, SkewPlane(), 2.0, 3.0);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x2000c, [&] { CreateMatchCrvCrv(factory, arc, nullptr, other, nullptr); }));
  QelPointOnCurve* onArc = factory->CreatePointOnCurve(arc, arc->GetLimits().GetLow());
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x2000c, [&] {
    QelCreateMatchCurve(factory, config, onArc, arc, arc,
                        QelCrvParam(5.0, arc->GetParamReference()));
  }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    QelCreateMatchCurve(factory, config, nullptr, arc, arc,
                        QelCrvParam(5.0, arc->GetParamReference()));
  }));
}

/// One generated matching: the moved curve's degree, weights, place and direction, the share of
/// its range that one end span takes (0 for none) and at which end that span lies, the matched end,
/// the order, and the size of the curve and its target beside those of a model of scale 1.
struct MatchRow {
  int degree;
  bool rational, far, reversed;
  double shortShare;
  bool shortAtStart, atStart;
  int order;
  double size = 1;
};

/// The knots, poles and weights of a moved curve.
struct MatchedSpline {
  std::vector<double> knots;
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
};

/// The same curve run backwards, on knots mirrored within the same range.
MatchedSpline Reversed(MatchedSpline spline) {
  std::reverse(spline.poles.begin(), spline.poles.end());
  std::reverse(spline.weights.begin(), spline.weights.end());
  const double last = spline.knots.back();
  for (double& knot : spline.knots) knot = last - knot;
  std::reverse(spline.knots.begin(), spline.knots.end());
  return spline;
}

/// A curve of 8 poles some 40 long times the row's size on uneven knots, wavy across, its poles and
/// weights from `seed`.
MatchedSpline MatchedCurve(const MatchRow& row, std::uint64_t seed) {
  test::Random random(seed);
  const int poles = 8, arcs = poles - row.degree;
  MatchedSpline spline{{0}, {}, {}};
  std::vector<double>& knots = spline.knots;
  for (int k = 0; k < arcs; ++k) knots.push_back(knots.back() + random.Real(0.5, 2));
  if (row.shortShare > 0) {
    const double span = row.shortShare * knots.back();
    if (row.shortAtStart) {
      // So that the curve reversed has the same span: last - span rounds, and its difference from
      // the last knot is exact both ways.
      knots[1] = knots.back() - (knots.back() - span);
    } else {
      knots[arcs - 1] = knots[arcs] - span;
    }
  }
  const QelMathVector origin = row.far ? QelMathVector(1e4, -7e3, 3e3) : QelMathVector();
  for (int i = 0; i < poles; ++i) {
    spline.poles.emplace_back(origin + (QelMathVector(40.0 * i / (poles - 1), 3 * std::sin(1.3 * i),
                                                      2 * std::cos(0.7 * i)) +
                                        random.Vector(0.5)) *
                                           row.size);
    spline.weights.push_back(row.rational ? random.Real(0.7, 1.5) : 1.0);
  }
  return row.reversed ? Reversed(spline) : spline;
}

/// How a smoothed matching ended: refused, or answered with its poles, and whether its ends kept
/// their word as the factory fuzzer judges them: the matched end pole on the target, the matched
/// end evaluated there and the far end where it was, each within the rounding of evaluating it.
struct MatchEnding {
  unsigned refusal = 0;
  std::string argument;
  std::vector<QelMathPoint> poles;
  bool endsKept = false;
};

MatchEnding SmoothedMatch(QelGeoFactory* factory, const MatchRow& row, const MatchedSpline& spline,
                          bool atStart, short level, bool smoothing = true) {
  QelNurbsCurve* moved = factory->CreateNurbsCurve(
      QelKnotVector::CreateClamped(row.degree, spline.knots, 1), row.rational, spline.poles,
      row.rational ? spline.weights.data() : nullptr);
  const QelMathVector shift = row.far ? QelMathVector(1e4, -7e3, 3e3) : QelMathVector();
  const double size = row.size;
  const std::vector<QelMathPoint> targetPoles = {
      QelMathPoint(-5 * size, 8 * size, 4 * size) + shift,
      QelMathPoint(5 * size, 12 * size, 5 * size) + shift,
      QelMathPoint(20 * size, 9 * size, 7 * size) + shift,
      QelMathPoint(45 * size, 11 * size, 3 * size) + shift};
  const QelCurve* target =
      factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0, 2), false, targetPoles);
  const QelCrvLimits limits = moved->GetLimits();
  const QelCrvParam end = atStart ? limits.GetLow() : limits.GetHigh();
  const QelCrvParam far = atStart ? limits.GetHigh() : limits.GetLow();
  const QelMathPoint farBefore = moved->EvalPoint(far);
  const double farBeforeRounding = test::EndEvaluationRounding(*moved, atStart);
  const QelCrvParam targetParam(0.4, target->GetLimits());
  const std::unique_ptr<QelMatchCurve> match(QelCreateMatchCurve(
      factory, GetVyrSoftwareConfiguration(level), factory->CreatePointOnCurve(moved, end), moved,
      target, targetParam, QelSkillAdvanced));
  match->SetMatchOrder(row.order);
  match->SetSmoothing(smoothing);
  MatchEnding ending;
  try {
    match->Run();
  } catch (const QelError& error) {
    ending.refusal = error.GetId();
    ending.argument = error.GetNbParameters() > 0 ? error.GetParameter(1) : "";
    return ending;
  }
  for (int k = 1; k <= moved->GetNumberOfControlPoints(); ++k)
    ending.poles.push_back(moved->GetOneControlPoint(k));
  const QelMathPoint wanted = target->EvalPoint(targetParam);
  const double u = std::numeric_limits<double>::epsilon() / 2;
  const double allowed =
      1e-9 + 4 * u * (QelMathVector(wanted).Norm() + QelMathVector(farBefore).Norm());
  const int endPole = atStart ? 1 : moved->GetNumberOfControlPoints();
  const double poleOff = moved->GetOneControlPoint(endPole).DistanceTo(wanted);
  const double landed = moved->EvalPoint(end).DistanceTo(wanted);
  const double stayed = moved->EvalPoint(far).DistanceTo(farBefore);
  ending.endsKept =
      poleOff <= allowed && landed <= allowed + test::EndEvaluationRounding(*moved, !atStart) &&
      stayed <= allowed + farBeforeRounding + test::EndEvaluationRounding(*moved, atStart);
  return ending;
}

/// How far the poles of a smoothing lie from those of the same smoothing of the curve reversed,
/// taken backwards: the energy is the same both ways, so only rounding parts them.
double ReversalSpread(const MatchEnding& forward, const MatchEnding& backward) {
  if (forward.refusal || backward.refusal) return std::numeric_limits<double>::infinity();
  double spread = 0;
  const int n = static_cast<int>(forward.poles.size());
  for (int k = 0; k < n; ++k)
    spread = std::max(spread, forward.poles[k].DistanceTo(backward.poles[n - 1 - k]));
  return spread;
}

/// The energy that the smoothing of a match lowers, measured on the poles it answers: the
/// integrals of |C - S|^2, of k1 |C'|^2 and of k2 |C''|^2 over the range, C and S the polynomial
/// splines of the answer's poles and of those it was given (the match unsmoothed), weights aside,
/// as the smoothing weighs them; k1 = (a + 1) / a and k2 = (a^2 + 1) / ((a + 1) a), a the length of
/// the given control polygon, on a model of scale 1. Gauss rules of 8 nodes on each knot span of
/// the curves' own derivatives; the poles are taken from the first given, so that far from the
/// origin nothing cancels.
double SmoothingEnergy(QelGeoFactory* factory, int degree, const MatchedSpline& spline,
                       const std::vector<QelMathPoint>& given,
                       const std::vector<QelMathPoint>& answer) {
  double a = 0;
  for (std::size_t k = 1; k < given.size(); ++k) a += given[k].DistanceTo(given[k - 1]);
  const double k1 = (a + 1) / a, k2 = (a * a + 1) / ((a + 1) * a);
  std::vector<QelMathPoint> poles, moves;
  for (std::size_t k = 0; k < given.size(); ++k) {
    poles.emplace_back(answer[k] - QelMathVector(given[0]));
    moves.emplace_back(answer[k] - QelMathVector(given[k]));
  }
  const QelKnotVector knots = QelKnotVector::CreateClamped(degree, spline.knots, 1);
  const QelNurbsCurve* curve = factory->CreateNurbsCurve(knots, false, poles);
  const QelNurbsCurve* moved = factory->CreateNurbsCurve(knots, false, moves);
  const QelGaussRule& rule = GetGaussLegendreRule(8);
  double energy = 0;
  for (std::size_t k = 1; k < spline.knots.size(); ++k) {
    const double low = spline.knots[k - 1], high = spline.knots[k];
    for (int i = 0; i < rule.count; ++i) {
      const QelCrvParam t(rule.NodeOn(i, low, high), curve->GetParamReference());
      QelMathPoint p;
      QelMathVector d1, d2;
      curve->Eval(t, QelEvalUpToOrder(2), &p, &d1, &d2);
      const double away = QelMathVector(moved->EvalPoint(t)).SquareNorm();
      energy += rule.WeightOn(i, low, high) * (away + k1 * d1.SquareNorm() + k2 * d2.SquareNorm());
    }
  }
  return energy;
}

/// How a family of smoothed matchings ended. At the level that refuses a smoothing that rounding
/// decides: those answered within their tolerance at the level before it, those it refuses, of
/// which the ordinary ones (no short span) and those within before. At the newest level: those
/// answered whose ends keep their word and whose poles are those of the curve reversed within the
/// resolution.
struct SmoothingFamilyCounts {
  int within = 0, refused = 0, ordinaryRefused = 0, withinRefused = 0;
  int agreeing = 0;
};

// The smoothing of generated matchings of a size: cubics and quintics of 8 poles on uneven knots,
// rational or not, about the origin or 1e4 from it, reversed or not, one end span ordinary or 1e-6
// to 1e-9 of the range, at either end, matched at either end to orders 1 to 3. An answer is within
// its tolerance where its ends keep their word and its poles are those of the curve reversed
// within the resolution. The level that refuses a smoothing that rounding decides answers what it
// does not refuse with the same poles as the level before it, and refuses naming the knot span.
// The newest level answers each within its tolerance, its tension and bending no more than those
// of the match unsmoothed, with the poles of the level before where those were within it.
SmoothingFamilyCounts SmoothingFamily(double size) {
  const short former = QelVyrVersionLevel_CurveMatch_RoundingSmoothingRefused - 1;
  const short refusing = QelVyrVersionLevel_CurveMatch_SmoothingByLeastSquares - 1;
  QelGeoFactory* factory = VyrCreateRootContainer();
  const double resolution = factory->GetResolution(0);
  SmoothingFamilyCounts counts;
  std::uint64_t seed = 1;
  for (const int degree : {3, 5})
    for (const bool rational : {false, true})
      for (const bool far : {false, true})
        for (const bool reversed : {false, true})
          for (const double share : {0.0, 1e-6, 1e-7, 1e-8, 1e-9})
            for (const bool shortAtStart : {false, true})
              for (const bool atStart : {false, true})
                for (const int order : {1, 2, 3}) {
                  const MatchRow row{degree,       rational, far,   reversed, share,
                                     shortAtStart, atStart,  order, size};
                  SCOPED_TRACE(testing::Message()
                               << "degree " << degree << " rational " << rational << " far " << far
                               << " reversed " << reversed << " share " << share
                               << " short at start " << shortAtStart << " at start " << atStart
                               << " order " << order << " size " << size);
                  const MatchedSpline spline = MatchedCurve(row, ++seed);
                  const MatchEnding before = SmoothedMatch(factory, row, spline, atStart, former);
                  const MatchEnding backward =
                      SmoothedMatch(factory, row, Reversed(spline), !atStart, former);
                  const bool wasWithin =
                      before.endsKept && ReversalSpread(before, backward) <= resolution;
                  counts.within += wasWithin;
                  const MatchEnding refused =
                      SmoothedMatch(factory, row, spline, atStart, refusing);
                  if (refused.refusal != 0 && before.refusal == 0) {
                    ++counts.refused;
                    counts.ordinaryRefused += share == 0;
                    counts.withinRefused += wasWithin;
                    EXPECT_EQ(refused.refusal, 0x20008u);
                    EXPECT_EQ(refused.argument, "knot span");
                  } else {
                    EXPECT_EQ(refused.refusal, before.refusal);
                    EXPECT_EQ(refused.poles, before.poles);
                  }

                  const short newest = GetKqfVyrLevel();
                  const MatchEnding now = SmoothedMatch(factory, row, spline, atStart, newest);
                  const MatchEnding nowBackward =
                      SmoothedMatch(factory, row, Reversed(spline), !atStart, newest);
                  const double spread = ReversalSpread(now, nowBackward);
                  counts.agreeing += now.refusal == 0 && now.endsKept && spread <= resolution;
                  EXPECT_EQ(now.refusal, 0u);
                  EXPECT_TRUE(now.endsKept);
                  EXPECT_LE(spread, resolution);
                  if (now.refusal != 0) continue;
                  // The least energy, measured from the geometry: no more than the match's
                  // unsmoothed, nor than the former level's answer, beyond the rounding of its
                  // measure.
                  const MatchEnding unsmoothed =
                      SmoothedMatch(factory, row, spline, atStart, newest, false);
                  const auto energyOf = [&](const MatchEnding& ending) {
                    return SmoothingEnergy(factory, degree, spline, unsmoothed.poles, ending.poles);
                  };
                  const double energy = energyOf(now);
                  EXPECT_LE(energy, energyOf(unsmoothed));
                  if (before.refusal == 0) {
                    EXPECT_LE(energy, energyOf(before) * (1 + 1e-13));
                  }
                }
  QelCloseVyrContainer(factory);
  return counts;
}

// On a model whose scale is not 1 the energy's terms are weighed by powers of the scale: the least
// squares must find the minimum that the normal matrix of the level before them found, on curves
// 40 times the scale long with ordinary knots (cubics and quintics, rational or not, 1e4 out or
// not, reversed), matched at either end to each order. The normal matrix solves for the poles
// themselves, so its rounding grows with their distance from the origin: at scale 1e-3 the two
// part by up to 5e-10 on curves 1e4 out, by less than 1e-13 near it; a term weighed by the wrong
// power of the scale moves the poles by a good part of the curve's length.
TEST(MatchSmoothingFamilies, TheLeastSquaresFindTheNormalMatrixMinimumOnAScaledModel) {
  const short normalMatrix = QelVyrVersionLevel_CurveMatch_SmoothingByLeastSquares - 1;
  for (const double scale : {1e-3, 1e3}) {
    const QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(scale)));
    std::uint64_t seed = 500;
    for (const int degree : {3, 5})
      for (const bool rational : {false, true})
        for (const bool far : {false, true})
          for (const bool reversed : {false, true})
            for (const bool atStart : {false, true})
              for (const int order : {1, 2, 3}) {
                const MatchRow row{degree, rational, far,   reversed, 0,
                                   false,  atStart,  order, scale};
                SCOPED_TRACE(testing::Message()
                             << "scale " << scale << " degree " << degree << " rational "
                             << rational << " far " << far << " reversed " << reversed
                             << " at start " << atStart << " order " << order);
                const MatchedSpline spline = MatchedCurve(row, ++seed);
                const MatchEnding now =
                    SmoothedMatch(factory.get(), row, spline, atStart, GetKqfVyrLevel());
                const MatchEnding before =
                    SmoothedMatch(factory.get(), row, spline, atStart, normalMatrix);
                ASSERT_EQ(now.refusal, 0u);
                ASSERT_EQ(before.refusal, 0u);
                EXPECT_TRUE(now.endsKept);
                const double bound = 1e-9 * 40 * scale + (far ? 1e-12 * 1.3e4 : 0.0);
                for (std::size_t k = 0; k < now.poles.size(); ++k)
                  EXPECT_LE(now.poles[k].DistanceTo(before.poles[k]), bound) << "pole " << k;
              }
  }
}

// The start of a cubic whose first knot span shrinks from 1e-8 to 1e-20 beside one of 2, matched
// in position and smoothed. As the span shrinks the least energy tends to a limit, which the span
// of 1e-8 gives within 1e-6: each smoothing is within the resolution of it, or refused naming the
// span with the curve left as given, as the factorisations from either end part. Before the level
// that smooths by least squares the spans from 1e-20 were refused "erreur interne" (0x20001).
TEST(MatchSmoothingFamilies, AShorterEndSpanGivesTheLimitOfTheSmoothingOrIsRefused) {
  QelGeoFactory* factory = VyrCreateRootContainer();
  const double resolution = factory->GetResolution(0);
  std::vector<QelMathPoint> given;
  for (int i = 0; i < 7; ++i) given.emplace_back(10.0 * i, 3 * std::sin(1.3 * i), 0.4 * i);
  const std::vector<QelMathPoint> targetPoles = {QelMathPoint(-5, 8, 4), QelMathPoint(5, 12, 5),
                                                 QelMathPoint(20, 9, 7), QelMathPoint(45, 11, 3)};
  const QelCurve* target =
      factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0, 2), false, targetPoles);
  const auto smooth = [&](double span, short level, std::vector<QelMathPoint>& poles) {
    const std::vector<double> knots = {0, span, 2, 3.5, 4.2};
    QelNurbsCurve* moved =
        factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, given);
    const std::unique_ptr<QelMatchCurve> match(
        QelCreateMatchCurve(factory, GetVyrSoftwareConfiguration(level),
                            factory->CreatePointOnCurve(moved, moved->GetLimits().GetLow()), moved,
                            target, QelCrvParam(0.4, target->GetLimits()), QelSkillAdvanced));
    match->SetSmoothing(1);
    std::pair<unsigned, std::string> refusal;
    try {
      match->Run();
    } catch (const QelError& error) {
      refusal = {error.GetId(), error.GetNbParameters() > 0 ? error.GetParameter(1) : ""};
    }
    poles.clear();
    for (int k = 1; k <= moved->GetNumberOfControlPoints(); ++k)
      poles.push_back(moved->GetOneControlPoint(k));
    return refusal;
  };
  std::vector<QelMathPoint> limit, poles;
  ASSERT_EQ(smooth(1e-8, GetKqfVyrLevel(), limit).first, 0u);
  int answered = 0, refused = 0;
  for (const double span : {1e-10, 1e-12, 1e-14, 1e-16, 1e-17, 1e-20, 1e-40, 1e-60}) {
    SCOPED_TRACE(span);
    const std::pair<unsigned, std::string> refusal = smooth(span, GetKqfVyrLevel(), poles);
    if (refusal.first != 0) {
      ++refused;
      EXPECT_EQ(refusal, std::pair(0x20008u, std::string("knot span")));
      EXPECT_EQ(poles, given);
      continue;
    }
    ++answered;
    double apart = 0;
    for (std::size_t k = 0; k < poles.size(); ++k)
      apart = std::max(apart, poles[k].DistanceTo(limit[k]));
    EXPECT_LE(apart, resolution);
  }
  EXPECT_GE(answered, 1);  // 1e-10 at least
  EXPECT_GE(refused, 3);   // from 1e-20 at least
  EXPECT_EQ(smooth(1e-20, QelVyrVersionLevel_CurveMatch_SmoothingByLeastSquares - 1, poles).first,
            0x20001u);
  QelCloseVyrContainer(factory);
}

// Curves some 40 long on a model of scale 1: what the refusal takes is never within tolerance, and
// the least squares answer every one within it.
TEST(MatchSmoothingFamilies, EveryMatchIsAnsweredWithinToleranceWhereRoundingDecidedTheSolve) {
  const SmoothingFamilyCounts counts = SmoothingFamily(1);
  EXPECT_EQ(counts.withinRefused, 0);
  EXPECT_EQ(counts.ordinaryRefused, 0);
  EXPECT_GT(counts.within, 400);   // 485 of 960 with GCC
  EXPECT_GT(counts.refused, 250);  // 327 with GCC: the family reaches solves that rounding decides
  EXPECT_EQ(counts.agreeing, 960);
}

// Curves some 0.04 long on a model of scale 1, whose resolution is 2.5 % of their size: a step of
// refinement within the resolution is no refusal, though it is more than a hundredth of the poles'
// extent; the least squares answer every one within the tolerance. Three matchings within their
// tolerance before are still refused, their steps 1.2 to 7.7 times the resolution where the curve
// reversed agreed within it; the extent's hundredth alone refused nine.
TEST(MatchSmoothingFamilies, ASmallCurveIsRefusedOnlyWhereRoundingPassesTheResolution) {
  const SmoothingFamilyCounts counts = SmoothingFamily(1e-3);
  EXPECT_EQ(counts.ordinaryRefused, 0);
  EXPECT_LE(counts.withinRefused, 3);
  EXPECT_GT(counts.within, 500);   // 579 of 960 with GCC
  EXPECT_GT(counts.refused, 250);  // 354 with GCC
  EXPECT_EQ(counts.agreeing, 960);
}

}  // namespace
}  // namespace galvorn
