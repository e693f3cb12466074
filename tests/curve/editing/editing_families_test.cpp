#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/conversion/parameter_mapping.h"
#include "galvorn/curve/editing/adaptation.h"
#include "galvorn/curve/editing/blend.h"
#include "galvorn/curve/editing/break.h"
#include "galvorn/curve/editing/concatenation.h"
#include "galvorn/curve/editing/degree_modification.h"
#include "galvorn/curve/editing/extrapolation.h"
#include "galvorn/curve/editing/interprox.h"
#include "galvorn/curve/editing/match_curves.h"
#include "galvorn/curve/editing/match_end.h"
#include "galvorn/curve/editing/mix.h"
#include "galvorn/curve/editing/parameter_mapping.h"
#include "galvorn/curve/editing/similar_curve.h"
#include "galvorn/curve/editing/vertex_modification.h"
#include "galvorn/curve/editing/vertex_smoothing.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curve_checks.h"
#include "support/curve_families.h"
#include "support/families.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

// Blends, matches and joins of generated curves, measured from their geometry only: positions,
// the angle of tangents and the curvature vectors at the joins by exact derivatives.

namespace galvorn {
namespace {

struct Local {
  QelMathPoint point;
  QelMathVector tangent;    ///< unit
  QelMathVector curvature;  ///< the curvature vector, which no orientation changes
};

Local LocalAt(const QelCurve& curve, const QelCrvParam& param) {
  QelMathPoint point;
  QelMathVector d1, d2;
  curve.Eval(param, QelCrvEvalCommand::EvalUpToSecondDerivative, &point, &d1, &d2);
  const double speed = d1.Norm();
  const QelMathVector tangent = d1 / speed;
  return {point, tangent, (d2 - tangent * d2.Dot(tangent)) / (speed * speed)};
}

/// The angle between two tangent lines, whatever their senses.
double LineAngle(const QelMathVector& a, const QelMathVector& b) {
  return std::atan2(a.Cross(b).Norm(), std::abs(a.Dot(b)));
}

class EditingFamilies : public testing::TestWithParam<CurveFamily> {
 protected:
  ~EditingFamilies() override { QelCloseVyrContainer(factory); }

  /// A second curve of the row, turned away and moved aside.
  QelNurbsCurve* OtherCurve() const {
    CurveFamily other = family;
    other.degree = family.degree == 2 ? 3 : family.degree - 1;
    other.reversed = !family.reversed;
    other.periodic = false;
    QelNurbsCurve* const result = MakeFamilyCurve(factory, other);
    return result;
  }

  const CurveFamily& family = GetParam();
  QelGeoFactory* const factory = MakeFamilyFactory(family);
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const double scale = family.scale;
  QelNurbsCurve* const curve = MakeFamilyCurve(factory, family);
};

/// The rows of open curves: what needs ends to work on.
class OpenEditingFamilies : public EditingFamilies {};

/// The open rows without an arc of 1e-4 of the range: an arc that holds too few points loses both
/// its knots for the interprox solve, so the curve of such a row cannot keep its shape (it moves
/// by 0.17 units).
class InterproxFamilies : public EditingFamilies {};

/// The open rows at scales other than 1, each compared with its row at scale 1.
class ScaledEditingFamilies : public EditingFamilies {};

TEST_P(EditingFamilies, BlendMeetsTheContinuityOfEachEnd) {
  QelNurbsCurve* const other = OtherCurve();
  const QelCrvParam p1(0.83, curve->GetLimits()), p2(0.27, other->GetLimits());
  // The first generation below its level, and uneven tensions.
  struct Case {
    int continuity;
    short level;
    double tension1, tension2;
  };
  for (const auto& [continuity, level, tension1, tension2] :
       {Case{0, GetKqfVyrLevel(), 1, 1}, Case{1, GetKqfVyrLevel(), 1, 1},
        Case{2, GetKqfVyrLevel(), 1, 1}, Case{2, GetKqfVyrLevel(), 0.4, 2.5}, Case{1, 0, 2.5, 0.4},
        Case{2, 0, 0.4, 2.5}}) {
    SCOPED_TRACE(testing::Message() << "continuity " << continuity << " level " << level
                                    << " tensions " << tension1 << " " << tension2);
    std::unique_ptr<QelBlendCurve> blend(
        QelCreateBlendCurve(factory, curve, p1, other, p2, QelSkillAdvanced));
    blend->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    int o1 = 0, o2 = 0;
    blend->ComputeOrientations(o1, o2, 1);
    blend->SetContinuity(1, continuity);
    blend->SetContinuity(2, continuity);
    blend->SetTension(1, tension1);
    blend->SetTension(2, tension2);
    try {
      blend->Run();
    } catch (const QelError& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    blend->Beginning();
    ASSERT_TRUE(blend->Next());
    const QelNurbsCurve* const result = blend->GetCurve();
    const QelCrvLimits range = result->GetLimits();
    const Local ends[2] = {LocalAt(*result, range.GetLow()), LocalAt(*result, range.GetHigh())};
    const Local targets[2] = {LocalAt(*curve, p1), LocalAt(*other, p2)};
    for (int end = 0; end < 2; ++end) {
      SCOPED_TRACE(testing::Message() << "end " << end + 1);
      EXPECT_LE(ends[end].point.DistanceTo(targets[end].point), 1e-9 * scale * (1 + family.origin));
      if (continuity >= 1) {
        EXPECT_LE(LineAngle(ends[end].tangent, targets[end].tangent), 1e-9);
      }
      if (continuity >= 2) {
        const double size = targets[end].curvature.Norm();
        EXPECT_LE((ends[end].curvature - targets[end].curvature).Norm(), 1e-6 * size + 1e-9 / scale)
            << "curvature " << ends[end].curvature.Norm() << " against " << size;
      }
    }
  }
}

TEST_P(EditingFamilies, MatchedEndMeetsItsTargetToTheOrderAsked) {
  QelNurbsCurve* const target = OtherCurve();
  const QelCrvParam targetParam(0.4, target->GetLimits());
  const Local wanted = LocalAt(*target, targetParam);
  // With smoothing the inner poles move; the placed ones and those kept at the far end stay.
  struct Case {
    int order;
    bool atStart;
    int smoothing;
  };
  for (const auto& [order, atStart, smoothing] :
       {Case{1, false, 0}, Case{2, false, 0}, Case{3, false, 0}, Case{3, true, 0}, Case{2, true, 1},
        Case{3, false, 1}}) {
    SCOPED_TRACE(testing::Message()
                 << "order " << order << " at start " << atStart << " smoothing " << smoothing);
    QelNurbsCurve* const moved = MakeFamilyCurve(factory, family);
    const QelCrvLimits limits = moved->GetLimits();
    const QelCrvParam end = atStart ? limits.GetLow() : limits.GetHigh();
    QelPointOnCurve* const point = factory->CreatePointOnCurve(moved, end);
    std::unique_ptr<QelMatchCurve> match(
        QelCreateMatchCurve(factory, config, point, moved, target, targetParam, QelSkillAdvanced));
    match->SetMatchOrder(order);
    match->SetSmoothing(smoothing);
    try {
      match->Run();
    } catch (const QelError& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    const Local got = LocalAt(*moved, end);
    EXPECT_LE(got.point.DistanceTo(wanted.point), 1e-9 * scale * (1 + family.origin));
    if (order >= 2) {
      EXPECT_LE(LineAngle(got.tangent, wanted.tangent), 1e-9);
    }
    if (order >= 3) {
      const double size = wanted.curvature.Norm();
      EXPECT_LE((got.curvature - wanted.curvature).Norm(), 1e-6 * size + 1e-9 / scale)
          << "curvature " << got.curvature.Norm() << " against " << size;
    }
    // The far end stays.
    const QelCrvParam far = atStart ? limits.GetHigh() : limits.GetLow();
    EXPECT_LE(moved->EvalPoint(far).DistanceTo(curve->EvalPoint(far)),
              1e-9 * scale * (1 + family.origin));
  }
}

TEST_P(OpenEditingFamilies, ConcatenationOfPiecesStaysWithinItsTolerance) {
  const QelCrvLimits whole = curve->GetLimits();
  std::vector<QelCrvLimits> pieces = {{QelCrvParam(0.0, whole), QelCrvParam(0.31, whole)},
                                      {QelCrvParam(0.31, whole), QelCrvParam(0.62, whole)},
                                      {QelCrvParam(0.62, whole), QelCrvParam(1.0, whole)}};
  for (const bool backwards : {false, true}) {
    for (const double tolerance : {1e-3 * scale, 1e-2 * scale}) {
      SCOPED_TRACE(testing::Message() << "backwards " << backwards << " tolerance " << tolerance);
      QelList<QelCurve*> curves;
      QelList<QelCrvLimits*> limits;
      QelRawCollint orientations;
      for (int i = 0; i < 3; ++i) {
        const int k = backwards ? 2 - i : i;
        curves.Append(curve);
        limits.Append(&pieces[k]);
        orientations.Append(backwards ? -1 : 1);
      }
      std::unique_ptr<QelConcatenationCurve> concatenation(
          QelCreateConcatenationCurve(factory, config, curves, limits, orientations));
      concatenation->SetTolerance(tolerance);
      try {
        concatenation->Run();
      } catch (const QelError& error) {
        ADD_FAILURE() << error.what();
        continue;
      }
      QelList<QelCurve*> outCurves;
      QelList<QelCrvLimits*> outLimits;
      QelRawCollint outOrientations, merged, indices;
      concatenation->GetResult(outCurves, outLimits, outOrientations, merged, indices);
      double deviation = 0;
      concatenation->GetMaxDeviation(deviation);
      ASSERT_GE(outCurves.Size(), 1);
      double measured = 0;
      for (int i = 1; i <= outCurves.Size(); ++i) {
        measured = std::max(measured, DenseDeviation(*outCurves[i], *curve, *outLimits[i], whole));
      }
      measured = std::max(measured, DenseDeviation(*curve, *outCurves[1], whole, *outLimits[1]) *
                                        (outCurves.Size() == 1 ? 1 : 0));
      EXPECT_LE(measured, tolerance * 1.001) << "reported " << deviation;
      EXPECT_GE(deviation + 1e-9 * scale, measured * 0.99);
      for (int i = 1; i <= outCurves.Size(); ++i) {
        if (merged.Size() >= 1 && outCurves[i] != curve) {
          delete outLimits[i];
        }
      }
    }
  }
}

TEST_P(EditingFamilies, DegreeChangeStaysWithinItsDeviation) {
  const QelNurbsCurve* const original = MakeFamilyCurve(factory, family);
  const auto twoWay = [](const QelCurve& a, const QelCurve& b) {
    return std::max(DenseDeviation(a, b), DenseDeviation(b, a));
  };
  // Raising is exact.
  {
    QelNurbsCurve* const raised = MakeFamilyCurve(factory, family);
    QelCrvDegreeModification* change =
        QelCreateCrvDegreeModification(factory, config, raised, family.degree + 2, QelSkillBasic);
    EXPECT_EQ(raised->GetKnotVector()->GetDegree(), family.degree + 2);
    EXPECT_LE(twoWay(*raised, *original), 1e-9 * scale * (1 + family.origin));
    Remove(change);
  }
  for (const double allowed : {1e-2 * scale, 1e-4 * scale}) {
    SCOPED_TRACE(testing::Message() << "allowed " << allowed);
    QelNurbsCurve* const lowered = MakeFamilyCurve(factory, family);
    QelCrvDegreeModification* change = nullptr;
    try {
      change = QelCreateCrvDegreeModification(factory, config, lowered, 2, allowed, QelSkillBasic);
    } catch (const QelError& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    const double measured = twoWay(*lowered, *original);
    EXPECT_LE(measured, allowed * 1.001) << "degree " << change->GetDegree();
    EXPECT_GE(change->GetMaxDeviation() + 1e-9 * scale, 0.99 * measured);
    Remove(change);
  }
}

// Lowered towards lines, the corners of the result stand off the given curve further than the
// given curve lies from the result: the deviation is read both ways. Before its level it was read
// from the given curve alone, and it answers that one-way figure.
TEST_P(EditingFamilies, LoweringToLinesKeepsItsCornersWithinTheDeviation) {
  const QelNurbsCurve* const original = MakeFamilyCurve(factory, family);
  for (const short level :
       {GetKqfVyrLevel(), short(QelVyrVersionLevel_CurveOperators_ToleranceHeld - 1)}) {
    for (const double allowed : {0.3 * scale, 1.0 * scale, 3.0 * scale}) {
      SCOPED_TRACE(testing::Message() << "level " << level << " allowed " << allowed);
      QelNurbsCurve* const lowered = MakeFamilyCurve(factory, family);
      QelCrvDegreeModification* change = QelCreateCrvDegreeModification(
          factory, GetVyrSoftwareConfiguration(level), lowered, 1, allowed, QelSkillBasic);
      const double fromGiven = ClimbedDeviation(*original, *lowered);
      const double toGiven = ClimbedDeviation(*lowered, *original);
      const double reported = change->GetMaxDeviation();
      if (level == GetKqfVyrLevel()) {
        EXPECT_LE(std::max(fromGiven, toGiven), allowed * 1.001)
            << "degree " << change->GetDegree();
        EXPECT_NEAR(reported, std::max(fromGiven, toGiven), 1e-6 * allowed);
      } else {
        EXPECT_NEAR(reported, fromGiven, 1e-6 * allowed);
      }
      Remove(change);
    }
  }
}

// The row of close knots lowered to lines within 1: the former reading took its corners for
// within, 1.94 off the curve, and reported 0.59.
TEST(DegreeLowering, TheFormerLevelLeftCornersOutsideTheDeviation) {
  const CurveFamily family = [] {
    for (const CurveFamily& row : CurveFamilies()) {
      if (row.closeKnots && !row.rational && row.scale == 1 && row.origin == 0) return row;
    }
    return CurveFamily{};
  }();
  ASSERT_TRUE(family.closeKnots);
  QelGeoFactoryPtr factory(MakeFamilyFactory(family));
  const QelNurbsCurve* const original = MakeFamilyCurve(factory.get(), family);
  struct Outcome {
    int degree;
    double reported, measured;
  };
  const auto lower = [&](short level) {
    QelNurbsCurve* const lowered = MakeFamilyCurve(factory.get(), family);
    QelCrvDegreeModification* change = QelCreateCrvDegreeModification(
        factory.get(), GetVyrSoftwareConfiguration(level), lowered, 1, 1.0, QelSkillBasic);
    const Outcome outcome{
        change->GetDegree(), change->GetMaxDeviation(),
        std::max(ClimbedDeviation(*original, *lowered), ClimbedDeviation(*lowered, *original))};
    Remove(change);
    return outcome;
  };
  const Outcome former = lower(QelVyrVersionLevel_CurveOperators_ToleranceHeld - 1);
  EXPECT_EQ(former.degree, 1);
  EXPECT_GT(former.measured, 1.5);
  EXPECT_LT(former.reported, 1.0);
  const Outcome now = lower(GetKqfVyrLevel());
  EXPECT_EQ(now.degree, 2);
  EXPECT_LE(now.measured, 1.0);
  EXPECT_NEAR(now.reported, now.measured, 1e-6 * now.measured);
}

TEST_P(OpenEditingFamilies, TwoCurvesMatchedMeetToTheOrderAsked) {
  for (const int deformed : {0, 1, 2}) {
    for (const int order : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "deformed " << deformed << " order " << order);
      QelNurbsCurve* const first = MakeFamilyCurve(factory, family);
      // The second starts a little off the first's end, turned by a few degrees.
      CurveFamily next = family;
      next.degree = family.degree == 2 ? 3 : family.degree - 1;
      QelNurbsCurve* const second = MakeFamilyCurve(factory, next);
      const QelMathPoint end = first->EvalPoint(first->GetEndLimit());
      const QelMathVector move = end - second->EvalPoint(second->GetStartLimit()) +
                                 QelMathVector(0.02, -0.03, 0.01) * scale;
      for (int k = 1; k <= second->GetNumberOfControlPoints(); ++k) {
        second->SetOneControlPoint(k, second->GetOneControlPoint(k) + move);
      }
      std::unique_ptr<QelMatchCrvCrv> match(
          CreateMatchCrvCrv(factory, first, nullptr, second, nullptr, QelSkillAdvanced, config));
      match->SetContinuity(order);
      match->SetDeformedCurves(deformed);
      try {
        match->Run();
      } catch (const QelError& error) {
        ADD_FAILURE() << error.what();
        continue;
      }
      const Local a = LocalAt(*first, first->GetLimits().GetHigh());
      const Local b = LocalAt(*second, second->GetLimits().GetLow());
      EXPECT_LE(a.point.DistanceTo(b.point), 1e-9 * scale * (1 + family.origin));
      EXPECT_LE(LineAngle(a.tangent, b.tangent), 1e-9);
      if (order >= 2) {
        const double size = std::max(a.curvature.Norm(), b.curvature.Norm());
        EXPECT_LE((a.curvature - b.curvature).Norm(), 1e-6 * size + 1e-9 / scale)
            << "curvatures " << a.curvature.Norm() << " and " << b.curvature.Norm();
      }
    }
  }
}

TEST_P(OpenEditingFamilies, PoleMovesKeepTheContactAtTheEnds) {
  for (const auto& [startOrder, endOrder] : {std::pair{0, 2}, {2, 1}, {1, 0}}) {
    SCOPED_TRACE(testing::Message() << "orders " << startOrder << " " << endOrder);
    QelNurbsCurve* const moved = MakeFamilyCurve(factory, family);
    const QelCrvLimits range = moved->GetLimits();
    const Local before[2] = {LocalAt(*moved, range.GetLow()), LocalAt(*moved, range.GetHigh())};
    QelMathSetOfVectors displacements;
    for (int k = 1; k <= moved->GetNumberOfControlPoints(); ++k) {
      displacements.AddVector(QelMathVector(std::sin(1.3 * k), std::cos(0.7 * k), 0.5) *
                              (0.3 * scale));
    }
    std::unique_ptr<QelCrvVertexG2Modification> modification(QelCreateCrvVertexG2Modification(
        factory, config, moved, startOrder, endOrder, &displacements, QelSkillAdvanced));
    try {
      modification->Run();
    } catch (const QelError& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    const Local after[2] = {LocalAt(*moved, range.GetLow()), LocalAt(*moved, range.GetHigh())};
    const int orders[2] = {startOrder, endOrder};
    for (int end = 0; end < 2; ++end) {
      SCOPED_TRACE(testing::Message() << "end " << end);
      EXPECT_LE(after[end].point.DistanceTo(before[end].point), 1e-9 * scale * (1 + family.origin));
      if (orders[end] >= 1) {
        EXPECT_LE(LineAngle(after[end].tangent, before[end].tangent), 1e-9);
      }
      if (orders[end] >= 2) {
        const double size = before[end].curvature.Norm();
        EXPECT_LE((after[end].curvature - before[end].curvature).Norm(),
                  1e-6 * size + 1e-9 / scale);
      }
    }
    // And the curve did move.
    EXPECT_GT(DenseDeviation(*moved, *curve), 0.01 * scale);
  }
}

TEST_P(EditingFamilies, BreakGivesTwoPiecesOnTheCurveWithItsParameter) {
  const QelCrvLimits range = curve->GetLimits();
  for (const double ratio : {0.37, 0.999}) {
    SCOPED_TRACE(testing::Message() << "at " << ratio);
    QelPointOnCurve* const point = factory->CreatePointOnCurve(curve, QelCrvParam(ratio, range));
    std::unique_ptr<QelBreakCurve> cut(QelCreateBreakCurve(factory, config, point));
    ASSERT_EQ(cut->GetNumberOfPieces(), 2);
    cut->Beginning();
    double covered = 0;
    do {
      const QelCurve* const piece = cut->CreateBreakCurve();
      ASSERT_NE(piece, nullptr);
      const QelCrvLimits limits = piece->GetLimits();
      covered += limits.GetLength();
      // Same parameter, same points.
      EXPECT_LE(
          DeviationFrom(*piece, [&](double t) { return curve->EvalPoint(curve->CreateParam(t)); }),
          1e-9 * scale * (1 + family.origin));
    } while (cut->Next());
    EXPECT_NEAR(covered, range.GetLength(), 1e-12 * range.GetLength());
  }
}

TEST_P(OpenEditingFamilies, SimilarChainMeetsItsNewEnds) {
  // The whole curve as a chain of one, with new ends and end tangents turned by a few degrees.
  const QelCrvLimits range = curve->GetLimits();
  QelCrvLimits limits = range;
  const QelList<QelCurve*> curves{curve};
  const QelList<QelCrvLimits*> limitList{&limits};
  const QelRawCollint orientations{1};
  const Local start = LocalAt(*curve, range.GetLow()), end = LocalAt(*curve, range.GetHigh());
  const QelMathPoint newStart = start.point + QelMathVector(0.3, -0.2, 0.1) * scale;
  const QelMathPoint newEnd = end.point + QelMathVector(-0.1, 0.25, 0.2) * scale;
  const QelMathVector side = start.tangent.Cross(QelMathVector(0.2, 0.3, 0.9)).Normalized();
  QelMathVector startTangent = start.tangent + side * 0.05;
  QelMathVector endTangent = end.tangent - side * 0.04;
  std::unique_ptr<QelFrFSimilarCurve> similar(
      QelCreateFrFSimilarCurve(factory, config, curves, limitList, orientations));
  similar->SetPointsOnSimilarCurve(&newStart, &newEnd);
  similar->SetTgtsOnSimilarCurve(&startTangent, &endTangent);
  similar->SetComputeDeformation(true);
  ASSERT_EQ(similar->Run(), 0);
  QelList<QelCurve*> result;
  QelList<QelCrvLimits*> resultLimits;
  QelRawCollint resultOrientations;
  similar->GetSimilarCurve(result, resultLimits, resultOrientations);
  ASSERT_GE(result.Size(), 1);
  const QelCurve& first = *result[1];
  const QelCurve& last = *result[result.Size()];
  const QelCrvLimits firstLimits = *resultLimits[1], lastLimits = *resultLimits[result.Size()];
  const double rounding = 1e-9 * scale * (1 + family.origin);
  EXPECT_LE(first.EvalPoint(firstLimits.GetLow()).DistanceTo(newStart), rounding);
  EXPECT_LE(last.EvalPoint(lastLimits.GetHigh()).DistanceTo(newEnd), rounding);
  EXPECT_LE(LocalAt(first, firstLimits.GetLow()).tangent.GetAngleTo(startTangent), 1e-9);
  EXPECT_LE(LocalAt(last, lastLimits.GetHigh()).tangent.GetAngleTo(endTangent), 1e-9);
  // Its report is at least the displacement measured at equal parameters.
  double moved = 0;
  for (int r = 1; r <= result.Size(); ++r) {
    moved = std::max(
        moved, DeviationFrom(
                   *result[r], [&](double t) { return curve->EvalPoint(curve->CreateParam(t)); },
                   *resultLimits[r]));
  }
  EXPECT_GE(similar->GetDeformation() + rounding, 0.99 * moved);
  for (int r = 1; r <= result.Size(); ++r) delete resultLimits[r];
}

/// The length of a curve between two parameters, by a polyline of 20000 chords.
double ChordLength(const QelCurve& curve, double from, double to) {
  double length = 0;
  QelMathPoint before = curve.EvalPoint(curve.CreateParam(from));
  for (int i = 1; i <= 20000; ++i) {
    const QelMathPoint point = curve.EvalPoint(curve.CreateParam(from + (to - from) * i / 20000.0));
    length += point.DistanceTo(before);
    before = point;
  }
  return length;
}

TEST_P(OpenEditingFamilies, ExtensionAddsTheLengthAskedAndKeepsTheCurve) {
  const QelNurbsCurve* const original = MakeFamilyCurve(factory, family);
  const QelCrvLimits range = original->GetLimits();
  for (const auto& [side, length] : {std::pair{QelCurveSideEnd, 3.0}, {QelCurveSideStart, 0.4}}) {
    SCOPED_TRACE(testing::Message() << "side " << side << " length " << length);
    QelNurbsCurve* const extended = MakeFamilyCurve(factory, family);
    const QelCrvParam end = side == QelCurveSideEnd ? range.GetHigh() : range.GetLow();
    std::unique_ptr<QelFrFExtrapolNurbsCrv> extension(
        CreateFrFExtrapolNurbsCrvCx6(factory, config, extended, &end, side, length * scale));
    ASSERT_NE(extension, nullptr);
    try {
      extension->Run();
    } catch (const QelError& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    const QelNurbsCurve* const result = extension->GetResult();
    ASSERT_NE(result, nullptr);
    const QelCrvLimits whole = result->GetMaxLimits();
    // The curve as it was lies on the result.
    EXPECT_LE(DenseDeviation(*original, *result, range, whole),
              1e-7 * scale * (1 + 1e-4 * family.origin));
    const double added = ChordLength(*result, whole.GetLowValue(), whole.GetHighValue()) -
                         ChordLength(*original, range.GetLowValue(), range.GetHighValue());
    // A rational end may stop short, where its weights fall (as the header says); never beyond.
    EXPECT_LE(added, (length + 1e-3) * scale);
    if (family.rational) {
      EXPECT_GT(added, 0.1 * length * scale);
    } else {
      EXPECT_NEAR(added, length * scale, 1e-3 * scale);
    }
  }
}

/// What an adaptation is asked: points off the curve at ratios of its range, and whether the ends
/// take first and second derivatives.
struct AdaptationRow {
  const char* name;
  std::vector<double> ratios;
  bool derivatives;
};

/// End derivatives near those of the input: the first turned and lengthened, the second moved
/// across by a fifth of its size and a curvature of a tenth of the model unit.
void DerivativesNear(const QelMathNurbsMultiForm& input, double scale, QelMathVector wanted[4]) {
  const QelKnotVector& knots = *input.GetKnotVector();
  for (int side = 0; side < 2; ++side) {
    const double t = side ? knots.GetLastKnot() : knots.GetFirstKnot();
    const QelMathVector d1 = test::DerivativeAt(input, t, 1), d2 = test::DerivativeAt(input, t, 2);
    const QelMathVector across = d1.Cross(QelMathVector(0.3, 0.5, 0.8)).Normalized();
    wanted[2 * side] = d1 * 1.1 + across * (0.07 * d1.Norm());
    wanted[2 * side + 1] = d2 * 0.9 + across * (0.2 * d2.Norm() + 0.1 * d1.SquareNorm() / scale);
  }
}

// The adaptation through points off the curve at its own parameters, inner ones or at the ends,
// with end derivatives or without: the result passes through each point at its parameter, takes
// the derivatives asked, keeps the weights' sign and the range, and tells how far it moved by no
// more than the dense nearest points of both curves measure, and by nearly as much. A quadratic
// takes no more than two points.
TEST_P(OpenEditingFamilies, AdaptationPassesThroughItsPointsAtTheirParameters) {
  const QelFrFNurbsMultiForm input(
      QelMathNurbsMultiForm(config, curve, nullptr, factory->GetTolerance()));
  const QelKnotVector& knots = *input.GetKnotVector();
  const double first = knots.GetFirstKnot(), last = knots.GetLastKnot();
  const double rounding = 1e-9 * scale * (1 + family.origin);
  const AdaptationRow rows[] = {{"two points", {0.23, 0.71}, false},
                                {"four inner points", {0.12, 0.37, 0.58, 0.86}, false},
                                {"ends and derivatives", {0.0, 0.44, 1.0}, true},
                                {"inner points and derivatives", {0.31, 0.67}, true}};
  for (const AdaptationRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<double> parameters;
    QelMathSetOfPoints points;
    for (const double r : row.ratios) {
      parameters.push_back(r == 1.0 ? last : first + r * (last - first));
      points.AddPoint(input.EvalPoint(parameters.back()) +
                      QelMathVector(0.4 + 0.3 * r, -0.6 + r * r, 0.25) * scale);
    }
    QelMathVector wanted[4];
    DerivativesNear(input, scale, wanted);
    std::unique_ptr<QelFrFCurveAdaptation> adaptation(QelFrFCreateCurveAdaptation(
        factory, config, &points, parameters.data(), &input, QelSkillAdvanced, 1));
    if (row.derivatives) adaptation->SetDerivatives(&wanted[0], &wanted[1], &wanted[2], &wanted[3]);
    if (family.degree < 3 && !row.derivatives && parameters.size() > 2) {
      EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20005, [&] { adaptation->Run(); }));
      continue;
    }
    adaptation->Run();
    const std::unique_ptr<QelFrFNurbsMultiForm> result(adaptation->GetResult());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->IsRational(), input.IsRational());
    EXPECT_EQ(result->GetKnotVector()->GetFirstKnot(), first);
    EXPECT_EQ(result->GetKnotVector()->GetLastKnot(), last);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      EXPECT_LE(result->EvalPoint(parameters[i]).DistanceTo(points.GetPoint(static_cast<int>(i))),
                rounding)
          << i;
    }
    if (row.derivatives) {
      for (int k = 0; k < 4; ++k) {
        const QelMathVector got = test::DerivativeAt(*result, k < 2 ? first : last, k % 2 + 1);
        EXPECT_LE((got - wanted[k]).Norm(), 1e-8 * wanted[k].Norm()) << k;
      }
    }
    const QelTemporary<QelNurbsCurve> after(result->ConvertToNurbsCurve(factory));
    const double measured =
        std::max(ClimbedDeviation(*curve, *after.Get()), ClimbedDeviation(*after.Get(), *curve));
    EXPECT_LE(adaptation->GetMaxDeviation(), measured * (1 + 1e-6) + rounding);
    EXPECT_GE(adaptation->GetMaxDeviation(), measured * (1 - 1e-3) - rounding);
  }
}

// Pole smoothing of the generated curves: the result far out in a turned frame is the smoothing
// of the same curve about the origin, turned and moved alike, and the deviation told is at least
// what dense nearest points measure between the curve before and after, climbed, and no more.
// Below its level the deviation was the largest distance at 100 samples of the curve before,
// which missed the peaks between them by up to 0.6 % on these rows.
TEST_P(OpenEditingFamilies, VertexSmoothingIsTheSameAnywhereAndTellsItsDeviation) {
  CurveFamily home = family;
  home.origin = 0;
  home.turn = 0;
  const QelMathTransformation turn(
      family.turn, QelMathLine(QelMathPoint(0, 0, 0), QelMathVector(0.3, -0.7, 0.65)));
  const QelMathPoint origin = FamilyOrigin(family);
  const double rounding = 1e-9 * scale * (1 + family.origin);
  for (const double smoothing : {0.02, 3.0}) {
    SCOPED_TRACE(testing::Message() << "smoothing " << smoothing);
    QelNurbsCurve* const smoothed = MakeFamilyCurve(factory, family);
    QelNurbsCurve* const homeSmoothed = MakeFamilyCurve(factory, home);
    std::unique_ptr<QelCrvVertexSmoothing> far(
        QelCreateCrvVertexSmoothing(config, smoothed, smoothing, nullptr));
    std::unique_ptr<QelCrvVertexSmoothing> near(
        QelCreateCrvVertexSmoothing(config, homeSmoothed, smoothing, nullptr));
    far->Run();
    near->Run();
    double worst = 0;
    for (int k = 1; k <= smoothed->GetNumberOfControlPoints(); ++k) {
      const QelMathVector expected = turn * (homeSmoothed->GetOneControlPoint(k) - QelMathPoint());
      worst = std::max(worst, (smoothed->GetOneControlPoint(k) - origin - expected).Norm());
    }
    EXPECT_LE(worst, 1e-9 * scale * (1 + family.origin));
    const double measured =
        std::max(ClimbedDeviation(*smoothed, *curve), ClimbedDeviation(*curve, *smoothed));
    EXPECT_GT(measured, 1e-3 * scale);
    EXPECT_LE(far->GetMaxDeviation(), measured * (1 + 1e-6) + rounding);
    EXPECT_GE(far->GetMaxDeviation(), measured - rounding);
    // The former figure, the same curve smoothed below the level: never above the truth, and
    // within 1 % below it.
    QelNurbsCurve* const former = MakeFamilyCurve(factory, family);
    std::unique_ptr<QelCrvVertexSmoothing> below(QelCreateCrvVertexSmoothing(
        GetVyrSoftwareConfiguration(QelVyrVersionLevel_VertexSmoothing_DeviationBothWays - 1),
        former, smoothing, nullptr));
    below->Run();
    EXPECT_LE(below->GetMaxDeviation(), measured * (1 + 1e-6) + rounding);
    EXPECT_GE(below->GetMaxDeviation(), measured * (1 - 1e-2));
  }
}

// The pole smoothing of a p-NURBS on each generated support (uneven knots, rational, reversed,
// far out in a turned frame, sizes 1e-3 and 1e3): a cubic of uneven knots, two of them close,
// wandering over the support, rational or not, smoothed by 0.02 and by 3. The deviation told is
// the one in space that dense nearest points both ways, climbed, measure, within a millionth above
// it and 1e-9 of the size below. Below the level the 100 samples alone told up to 0.9 % less.
TEST(VertexSmoothingOnSupports, TellsTheDeviationInSpace) {
  const double fu[] = {0.1, 0.22, 0.28, 0.45, 0.5, 0.66, 0.7, 0.9};
  const double fv[] = {0.15, 0.3, 0.2, 0.45, 0.4, 0.7, 0.6, 0.85};
  const double knots[] = {-1.3, -0.9, 0.2, 0.35, 0.37, 2.4};
  const double weights[] = {1, 0.7, 1.4, 0.9, 1.6, 0.8, 1.2, 1};
  for (const test::FamilyRow& row : test::AllFamilyRows()) {
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const QelTemporary<QelNurbsSurface> support(test::FamilySurface(*factory, row));
    const QelSurLimits box = support->GetLimits();
    double poles[16];
    for (int i = 0; i < 8; ++i) {
      poles[2 * i] = box.GetULow() + fu[i] * (box.GetUHigh() - box.GetULow());
      poles[2 * i + 1] = box.GetVLow() + fv[i] * (box.GetVHigh() - box.GetVLow());
    }
    for (const bool rational : {false, true}) {
      const auto make = [&] {
        return factory->CreatePNurbs(QelKnotVector::CreateClamped(3, knots, 1), rational, poles,
                                     rational ? weights : nullptr, support.Get());
      };
      const QelTemporary<QelPNurbs> curve(make());
      for (const double smoothing : {0.02, 3.0}) {
        SCOPED_TRACE(testing::Message() << row.Name() << (rational ? " rational curve" : "")
                                        << ", smoothing " << smoothing);
        QelPNurbs* const smoothed = make();
        std::unique_ptr<QelCrvVertexSmoothing> op(
            QelCreateCrvVertexSmoothing(config, smoothed, smoothing, nullptr));
        op->Run();
        const double measured =
            std::max(ClimbedDeviation(*smoothed, *curve), ClimbedDeviation(*curve, *smoothed));
        const double rounding = 1e-9 * row.size * (10 + row.offset);
        EXPECT_GT(measured, 1e-3 * row.size);
        EXPECT_LE(op->GetMaxDeviation(), measured * (1 + 1e-6) + rounding);
        EXPECT_GE(op->GetMaxDeviation(), measured - rounding);
      }
    }
  }
}

// The parameter mapping from each generated curve onto the same curve moved across it by a
// thirtieth of its size, on its own knots or on knots stretched seven times: at 400 parameters of
// the reference, the target's point at s(t) lies in the reference's normal plane within the
// mapping's tolerance, s rises, and with the default tolerance, a thousandth of the resolution,
// its slope is the one that the derivative of the plane's equation gives,
// (|C1'|^2 - D . C1'') / (C1' . C2'), with D the gap from C1(t) to C2(s), at every model scale.
// Tolerances of a millionth and of a ten-thousandth of the curve's length were compared with
// increments of s as if they were parameters: at the scale 1e3 the monotony of every piece of
// several samples failed and pieces of one became chords, 4.3 tolerances off, and the larger one
// refused the whole range as shorter than ten tolerances (-9). Beside a knot of the reference
// at which its curvature jumps, s turns fast: pieces of one interval between samples, which no
// sample checks, were answered up to 3.7 tolerances off the planes (and 1.2e4 at the default
// tolerance 1e5 out), until each interval is halved while its middle misses.
TEST_P(OpenEditingFamilies, ParameterMappingMeetsTheNormalPlanes) {
  for (const double share : {0.0, 1e-6, 1e-4}) {
    for (const double stretch : {1.0, 7.0}) {
      SCOPED_TRACE(testing::Message()
                   << "tolerance " << share << " of the length, knots times " << stretch);
      std::vector<QelMathPoint> poles;
      std::vector<double> weights;
      const QelMathVector across = QelMathVector(0.1, 0.5, -0.6) * scale;
      for (int k = 1; k <= curve->GetNumberOfControlPoints(); ++k) {
        poles.push_back(curve->GetOneControlPoint(k) + across);
        weights.push_back(curve->GetOneWeight(k));
      }
      QelNurbsCurve* const moved =
          factory->CreateNurbsCurve(QelKnotVector(*curve->GetKnotVector(), stretch, 3 * stretch),
                                    curve->IsRational(), poles, weights.data());
      std::unique_ptr<QelMapParamCrvCrv> mapping(QelPGMCreateMapParamCrvCrv(config, curve, moved));
      // The curves are some 20 model units long.
      const double tolerance = share > 0 ? share * 20 * scale : 1e-3 * factory->GetResolution(0);
      if (share > 0) mapping->SetTolerance(tolerance);
      mapping->Run();
      ASSERT_EQ(mapping->GetDiagnostic(), QelMappingDone);
      QelCurve* target = nullptr;
      mapping->GetTargetCurve(target);
      ASSERT_TRUE(target);
      const QelCrvLimits limits = curve->GetLimits();
      const double low = limits.GetLowValue(), length = limits.GetLength();
      double worst = 0, slope = 0, previous = -HUGE_VAL;
      for (int i = 0; i <= 400; ++i) {
        const double t = low + length * (0.0005 + 0.999 * i / 400.0);
        QelMathPoint point, onTarget;
        QelMathVector d1, d2, e1;
        curve->Eval(curve->CreateParam(t), QelEvalUpToOrder(2), &point, &d1, &d2);
        const double s = mapping->Eval(t, 0);
        target->Eval(target->CreateParam(s), QelEvalUpToOrder(1), &onTarget, &e1);
        const QelMathVector gap = onTarget - point;
        worst = std::max(worst, std::abs(gap.Dot(d1.Normalized())));
        EXPECT_GT(s, previous) << t;
        previous = s;
        const double wanted = (d1.SquareNorm() - gap.Dot(d2)) / d1.Dot(e1);
        slope = std::max(slope, std::abs(mapping->Eval(t, 1) - wanted) / std::abs(wanted));
      }
      EXPECT_LE(worst, tolerance);
      // The fit holds h s' at its samples within the tolerance over the target's speed: some
      // 1e-5 of s' on pieces a hundredth of the range long. Beside a knot where the curvature
      // jumps, s turns fast and its pieces are ten times shorter.
      if (share == 0) {
        EXPECT_LE(slope, family.joint ? 1e-4 : 1e-5);
      }
    }
  }
}

// Asked for 1e-12 of the size, the mapping either fails or holds the normal planes within it, by
// the same measure as above; the rows at scale 1e-3 about the origin must hold them. Before its
// level the Newton steps stopped at 1e-12 whatever the scale, and on those rows the planes were
// held only within 4e-13 for 2e-14, answered as done.
TEST_P(OpenEditingFamilies, ParameterMappingAtAFineToleranceHoldsItOrFails) {
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int k = 1; k <= curve->GetNumberOfControlPoints(); ++k) {
    poles.push_back(curve->GetOneControlPoint(k) + QelMathVector(0.1, 0.5, -0.6) * scale);
    weights.push_back(curve->GetOneWeight(k));
  }
  QelNurbsCurve* const moved =
      factory->CreateNurbsCurve(QelKnotVector(*curve->GetKnotVector(), 7.0, 21.0),
                                curve->IsRational(), poles, weights.data());
  const double tolerance = 2e-11 * scale;  // the curves are some 20 model units long
  for (const short level :
       {GetKqfVyrLevel(), short(QelVyrVersionLevel_CurveOperators_ToleranceHeld - 1)}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    std::unique_ptr<QelMapParamCrvCrv> mapping(
        QelPGMCreateMapParamCrvCrv(GetVyrSoftwareConfiguration(level), curve, moved));
    mapping->SetTolerance(tolerance);
    mapping->Run();
    // A level that failed every fine mapping would pass the rest unseen.
    const bool shown = scale < 1 && family.origin == 0;
    if (shown) {
      EXPECT_EQ(mapping->GetDiagnostic(), QelMappingDone);
    }
    if (mapping->GetDiagnostic() != QelMappingDone) continue;
    QelCurve* target = nullptr;
    mapping->GetTargetCurve(target);
    ASSERT_TRUE(target);
    const QelCrvLimits limits = curve->GetLimits();
    double worst = 0;
    for (int i = 0; i <= 400; ++i) {
      const double t = limits.GetLowValue() + limits.GetLength() * (0.0005 + 0.999 * i / 400.0);
      QelMathPoint point;
      QelMathVector d1;
      curve->Eval(curve->CreateParam(t), QelEvalUpToOrder(1), &point, &d1);
      const QelMathPoint onTarget = target->EvalPoint(target->CreateParam(mapping->Eval(t, 0)));
      worst = std::max(worst, std::abs((onTarget - point).Dot(d1.Normalized())));
    }
    if (level == GetKqfVyrLevel()) {
      EXPECT_LE(worst, tolerance);
    } else if (shown) {
      EXPECT_GT(worst, 5 * tolerance) << "the former level held it";
    }
  }
}

// A setting that is not finite is refused.
TEST(EditingSettings, NonFiniteSettingsAreRefused) {
  const CurveFamily family = CurveFamilies().front();
  QelGeoFactoryPtr factory(MakeFamilyFactory(family));
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelNurbsCurve* const curve = MakeFamilyCurve(factory.get(), family);
  QelNurbsCurve* const other = MakeFamilyCurve(factory.get(), family);
  std::unique_ptr<QelBlendCurve> blend(QelCreateBlendCurve(
      factory.get(), curve, curve->GetEndLimit(), other, other->GetStartLimit(), QelSkillAdvanced));
  QelPointOnCurve* const point = factory->CreatePointOnCurve(curve, curve->GetEndLimit());
  std::unique_ptr<QelMatchCurve> match(QelCreateMatchCurve(
      factory.get(), config, point, curve, other, other->GetStartLimit(), QelSkillAdvanced));
  for (const double bad : {std::nan(""), HUGE_VAL}) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { blend->SetTension(1, bad); }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { blend->SetSecondValue(2, bad); }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { match->SetTangentRatio(bad); }));
  }
  const QelCrvParam end = curve->GetEndLimit();
  for (const double bad : {std::nan(""), HUGE_VAL}) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
      QelCrvDegreeModification* change =
          QelCreateCrvDegreeModification(factory.get(), config, curve, 2, bad, QelSkillAdvanced);
      Remove(change);
    }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
      std::unique_ptr<QelFrFExtrapolNurbsCrv> extension(
          CreateFrFExtrapolNurbsCrvCx6(factory.get(), config, curve, &end, QelCurveSideEnd, bad));
    }));
  }
  EXPECT_EQ(match->GetTangentRatio(), 1.0);
}

// The settings of the mix, the pole smoothing, the concatenation, the parameter mapping and the
// match of two curves that are no numbers are refused before anything is stored: a creator leaves
// nothing in the factory, and a setter keeps the former value, which the next run shows.
TEST(EditingSettings, NonFiniteSettingsOfTheOtherOperatorsAreRefused) {
  const CurveFamily family = CurveFamilies()[1];
  QelGeoFactoryPtr factory(MakeFamilyFactory(family));
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelNurbsCurve* const curve = MakeFamilyCurve(factory.get(), family);
  QelNurbsCurve* const other = MakeFamilyCurve(factory.get(), family);
  QelNurbsCurve* const smoothed = MakeFamilyCurve(factory.get(), family);
  QelNurbsCurve* const kept = MakeFamilyCurve(factory.get(), family);
  const QelList<QelCurve*> chain{curve, other};
  QelCrvLimits first = curve->GetLimits(), second = other->GetLimits();
  const QelList<QelCrvLimits*> limits{&first, &second};
  const QelRawCollint orientations{1, -1};
  std::unique_ptr<QelConcatenationCurve> concatenation(
      QelCreateConcatenationCurve(factory.get(), config, chain, limits, orientations));
  std::unique_ptr<QelMapParamCrvCrv> mapping(QelPGMCreateMapParamCrvCrv(config, curve, other));
  std::unique_ptr<QelMatchCrvCrv> match(
      CreateMatchCrvCrv(factory.get(), curve, nullptr, other, nullptr, QelSkillAdvanced, config));
  std::unique_ptr<QelCrvVertexSmoothing> smoothing(
      QelCreateCrvVertexSmoothing(config, smoothed, 0.5, nullptr));
  const int objects = factory->GetNumberOfObjects();
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    SCOPED_TRACE(bad);
    const auto refused = [](const auto& action) {
      return RaisesCode<QelFrFOpeInputError>(0x20008, action);
    };
    const auto mix = [&](QelMixCurves* made) { Remove(made); };
    EXPECT_TRUE(refused([&] { mix(CreateMixCurves(factory.get(), curve, other, bad, 0.5)); }));
    EXPECT_TRUE(refused([&] { mix(CreateMixCurves(factory.get(), curve, other, 0.5, bad)); }));
    EXPECT_TRUE(refused([&] { mix(CreateMixCurves(factory.get(), curve, other, bad)); }));
    EXPECT_TRUE(refused([&] { delete QelCreateCrvVertexSmoothing(config, kept, bad, nullptr); }));
    EXPECT_TRUE(refused([&] { smoothing->SetSmoothing(bad); }));
    EXPECT_TRUE(refused([&] { concatenation->SetTolerance(bad); }));
    EXPECT_TRUE(refused([&] { mapping->SetTolerance(bad); }));
    EXPECT_TRUE(refused([&] { mapping->SetLimits(bad, 4.0); }));
    EXPECT_TRUE(refused([&] { mapping->SetLimits(2.0, bad); }));
    EXPECT_TRUE(refused([&] { match->SetTangentRatio(1, bad); }));
    EXPECT_TRUE(refused([&] { match->SetCurvatureRatio(2, bad); }));
    EXPECT_EQ(factory->GetNumberOfObjects(), objects);
  }
  // The smoothing runs with the value it had.
  smoothing->Run();
  std::unique_ptr<QelCrvVertexSmoothing> same(
      QelCreateCrvVertexSmoothing(config, kept, 0.5, nullptr));
  same->Run();
  for (int k = 1; k <= kept->GetNumberOfControlPoints(); ++k) {
    EXPECT_EQ(smoothed->GetOneControlPoint(k), kept->GetOneControlPoint(k)) << k;
  }
}

// A negative tolerance is no bound to the concatenation's optimiser: it merged two pieces of a
// curve 1.96 off it. It is refused, and the tolerance set before stays: the run then merges within
// it, as one never handed the negative one does.
TEST(EditingSettings, ConcatenationRefusesANegativeTolerance) {
  const CurveFamily family = CurveFamilies().front();
  QelGeoFactoryPtr factory(MakeFamilyFactory(family));
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelNurbsCurve* const curve = MakeFamilyCurve(factory.get(), family);
  const QelCrvLimits whole = curve->GetLimits();
  QelCrvLimits first(QelCrvParam(0.0, whole), QelCrvParam(0.4, whole));
  QelCrvLimits second(QelCrvParam(0.4, whole), QelCrvParam(1.0, whole));
  const QelList<QelCurve*> curves{curve, curve};
  const QelList<QelCrvLimits*> limits{&first, &second};
  const QelRawCollint orientations{1, 1};
  const auto largestDistance = [&](double tolerance, double refused) {
    std::unique_ptr<QelConcatenationCurve> concatenation(
        QelCreateConcatenationCurve(factory.get(), config, curves, limits, orientations));
    concatenation->SetTolerance(tolerance);
    if (refused != 0) {
      EXPECT_TRUE(
          RaisesCode<QelFrFOpeInputError>(0x20008, [&] { concatenation->SetTolerance(refused); }));
    }
    concatenation->Run();
    QelList<QelCurve*> outCurves;
    QelList<QelCrvLimits*> outLimits;
    QelRawCollint outOrientations, merged, indices;
    concatenation->GetResult(outCurves, outLimits, outOrientations, merged, indices);
    EXPECT_EQ(outCurves.Size(), 1);
    const double distance = std::max(ClimbedDeviation(*outCurves[1], *curve, *outLimits[1], whole),
                                     ClimbedDeviation(*curve, *outCurves[1], whole, *outLimits[1]));
    delete outLimits[1];
    return distance;
  };
  const double kept = largestDistance(1e-2, -1e-3);
  EXPECT_LE(kept, 1e-2);
  EXPECT_EQ(kept, largestDistance(1e-2, 0));
}

// Points taken from the curve itself are already met: the least squares keep the curve. Points
// lifted off it by a smooth bump are approached, and the held end poles stay where they were.
TEST_P(InterproxFamilies, InterproxKeepsACurveThroughItsPointsAndApproachesOthers) {
  const QelCrvLimits limits = curve->GetLimits();
  const QelNurbsCurve* const before =
      static_cast<const QelNurbsCurve*>(MakeFamilyCurve(factory, family));
  const QelMathVector lift = QelMathVector(0.2, -0.5, 0.84) * scale;
  for (const double height : {0.0, 0.3}) {
    SCOPED_TRACE(testing::Message() << "lift " << height);
    QelNurbsCurve* const target = MakeFamilyCurve(factory, family);
    QelMathSetOfPointsND points(3);
    for (int i = 0; i < 150; ++i) {
      const double ratio = (i + 0.5) / 150;
      points.AddPoint(target->EvalPoint(QelCrvParam(ratio, limits)) +
                      lift * (height * std::sin(3.141592653589793 * ratio)));
    }
    const double zero = 0.0;
    const int impositions[2] = {1, 1};
    std::unique_ptr<QelInterproxCrv> interprox(
        QelCreateInterproxCrv(factory, config, QelList<QelCurve*>{target}, &points, nullptr, zero,
                              zero, zero, impositions, QelSkillAdvanced));
    interprox->Run();
    double worstPoint = 0, worstBefore = 0;
    for (int i = 0; i < points.GetNumberOfPoints(); ++i) {
      const QelMathPoint point(points.GetPoint(i));
      worstPoint = std::max(worstPoint, DenseDistance(point, *target));
      worstBefore = std::max(worstBefore, DenseDistance(point, *before));
    }
    EXPECT_EQ(target->GetOneControlPoint(1), before->GetOneControlPoint(1));
    const int last = target->GetNumberOfControlPoints();
    EXPECT_EQ(target->GetOneControlPoint(last),
              before->GetOneControlPoint(before->GetNumberOfControlPoints()));
    if (height == 0) {
      EXPECT_LE(DenseDeviation(*target, *before), 1e-8 * scale);
    } else {
      EXPECT_LE(worstPoint, 0.25 * worstBefore);
    }
  }
}

// A model scaled by s gives the same interprox curve scaled, tension and smoothness included.
TEST_P(ScaledEditingFamilies, InterproxOfAScaledModelIsTheScaledCurve) {
  CurveFamily unitRow = family;
  unitRow.scale = 1;
  QelGeoFactory* const unitFactory = MakeFamilyFactory(unitRow);
  const QelScopeExit closeUnit([&] { QelCloseVyrContainer(unitFactory); });
  QelNurbsCurve* const unitCurve = MakeFamilyCurve(unitFactory, unitRow);
  const auto run = [&](QelGeoFactory* where, QelNurbsCurve* target, double s) {
    QelMathSetOfPointsND points(3);
    const QelCrvLimits limits = target->GetLimits();
    for (int i = 0; i < 150; ++i) {
      const double ratio = (i + 0.5) / 150;
      points.AddPoint(target->EvalPoint(QelCrvParam(ratio, limits)) +
                      QelMathVector(0.2, -0.5, 0.84) * (0.3 * s * std::sin(3.14159 * ratio)));
    }
    const double weight = 0.01, tolerance = 0.0;
    const int impositions[2] = {1, 1};
    std::unique_ptr<QelInterproxCrv> interprox(
        QelCreateInterproxCrv(where, config, QelList<QelCurve*>{target}, &points, nullptr, weight,
                              weight, tolerance, impositions, QelSkillAdvanced));
    interprox->Run();
  };
  run(factory, curve, scale);
  run(unitFactory, unitCurve, 1);
  ASSERT_EQ(curve->GetNumberOfControlPoints(), unitCurve->GetNumberOfControlPoints());
  double worst = 0;
  for (int k = 1; k <= curve->GetNumberOfControlPoints(); ++k) {
    const QelMathVector scaled = curve->GetOneControlPoint(k) - QelMathPoint(0, 0, 0);
    worst = std::max(
        worst,
        (unitCurve->GetOneControlPoint(k) - QelMathPoint(0, 0, 0) - scaled * (1 / scale)).Norm());
  }
  EXPECT_LE(worst, 1e-6);
}

const auto kRowName = [](const auto& row) { return FamilyTestName(row.param); };
INSTANTIATE_TEST_SUITE_P(Generated, EditingFamilies, testing::ValuesIn(CurveFamilies()), kRowName);
INSTANTIATE_TEST_SUITE_P(Generated, OpenEditingFamilies,
                         testing::ValuesIn(CurveFamiliesWhere([](const CurveFamily& row) {
                           return !row.periodic;
                         })),
                         kRowName);
INSTANTIATE_TEST_SUITE_P(Generated, InterproxFamilies,
                         testing::ValuesIn(CurveFamiliesWhere([](const CurveFamily& row) {
                           return !row.periodic && !row.closeKnots;
                         })),
                         kRowName);
INSTANTIATE_TEST_SUITE_P(Generated, ScaledEditingFamilies,
                         testing::ValuesIn(CurveFamiliesWhere([](const CurveFamily& row) {
                           return !row.periodic && row.scale != 1;
                         })),
                         kRowName);

INSTANTIATE_TEST_SUITE_P(FarTurned, EditingFamilies, testing::ValuesIn(FarTurnedCurveFamilies()),
                         kRowName);
INSTANTIATE_TEST_SUITE_P(FarTurned, OpenEditingFamilies, testing::ValuesIn([] {
                           std::vector<CurveFamily> rows = FarTurnedCurveFamilies();
                           std::erase_if(rows, [](const CurveFamily& row) { return row.periodic; });
                           return rows;
                         }()),
                         kRowName);

INSTANTIATE_TEST_SUITE_P(Jointed, EditingFamilies, testing::ValuesIn(JointedCurveFamilies()),
                         kRowName);
INSTANTIATE_TEST_SUITE_P(Jointed, OpenEditingFamilies, testing::ValuesIn([] {
                           std::vector<CurveFamily> rows = JointedCurveFamilies();
                           std::erase_if(rows, [](const CurveFamily& row) { return row.periodic; });
                           return rows;
                         }()),
                         kRowName);

}  // namespace
}  // namespace galvorn
