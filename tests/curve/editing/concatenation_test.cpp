#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/curve/editing/break.h"
#include "galvorn/curve/editing/concatenation.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curve_checks.h"
#include "support/curves.h"
#include "support/evaluation_probe.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using ConcatenationTest = GeometryTest;

QelMathPoint At(const QelCurve* curve, double t) {
  return curve->EvalPoint(QelCrvParam(t, curve->GetParamReference()));
}

/// The largest distance from samples of `a` to the nearest of dense samples of `b`.
double Gap(const QelCurve* a, const QelCrvLimits& la, const QelCurve* b, const QelCrvLimits& lb) {
  std::vector<QelMathPoint> dense;
  for (int k = 0; k <= 4000; ++k)
    dense.push_back(At(b, lb.GetLowValue() + lb.GetLength() * k / 4000));
  double gap = 0;
  for (int k = 0; k <= 100; ++k) {
    const QelMathPoint p = At(a, la.GetLowValue() + la.GetLength() * k / 100);
    double best = HUGE_VAL;
    for (const QelMathPoint& q : dense) best = std::min(best, p.DistanceTo(q));
    gap = std::max(gap, best);
  }
  return gap;
}

/// What a concatenation that ran gives back: its curves with their limits (those of a curve it made
/// are the caller's to delete) and orientations, the inputs merged into each and their indices,
/// and the largest deviation it reports.
struct ConcatenationAnswer {
  QelList<QelCurve*> curves;
  QelList<QelCrvLimits*> limits;
  QelRawCollint orientations, merged, indices;
  double deviation = -1;
};

ConcatenationAnswer AnswerOf(QelConcatenationCurve& op) {
  ConcatenationAnswer answer;
  op.GetResult(answer.curves, answer.limits, answer.orientations, answer.merged, answer.indices);
  op.GetMaxDeviation(answer.deviation);
  return answer;
}

TEST_F(ConcatenationTest, PiecesOfAC2CurveBecomeOneCurveAgain) {
  QelNurbsCurve* curve = MakeTwistedNurbs(factory);
  std::unique_ptr<QelBreakCurve> broken(QelCreateBreakCurve(factory, config, curve, 3));
  QelCurve* first = broken->CreateBreakCurve();
  broken->Next();
  QelCurve* second = broken->CreateBreakCurve();
  QelCrvLimits l1 = first->GetLimits(), l2 = second->GetLimits();
  std::unique_ptr<QelConcatenationCurve> op(
      QelCreateConcatenationCurve(factory, config, QelList<QelCurve*>{first, second},
                                  QelList<QelCrvLimits*>{&l1, &l2}, QelRawCollint{1, 1}));
  op->SetTolerance(1e-3);
  op->Run();
  QelList<QelCurve*> curves;
  QelList<QelCrvLimits*> limits;
  QelRawCollint orientations, merged, indices;
  op->GetResult(curves, limits, orientations, merged, indices);
  ASSERT_EQ(curves.Size(), 1);
  EXPECT_EQ(merged, (QelRawCollint{1, 1}));
  EXPECT_EQ(indices, (QelRawCollint{1, 1}));
  EXPECT_EQ(orientations, (QelRawCollint{1}));
  double deviation = -1;
  op->GetMaxDeviation(deviation);
  EXPECT_LE(deviation, 1e-3);
  EXPECT_LT(Gap(curves[1], *limits[1], curve, curve->GetLimits()), 1e-3);
  EXPECT_LT(Gap(curve, curve->GetLimits(), curves[1], *limits[1]), 1e-3);
  delete limits[1];
}

TEST_F(ConcatenationTest, CornersStayAndTheCurvesAreHandedBack) {
  // Three segments-like cubics: a smooth joint, then a corner; the middle one reversed.
  const QelKnotVector knots = QelKnotVector::CreateOneArc(3, 0, 1);
  QelNurbsCurve* a = factory->CreateNurbsCurve(
      knots, false, std::vector<QelMathPoint>{{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}});
  QelNurbsCurve* b = factory->CreateNurbsCurve(
      knots, false, std::vector<QelMathPoint>{{3, 8, 0}, {3, 5, 1}, {3, 3, 0}, {3, 0, 0}});
  const int before = factory->GetNumberOfObjects();
  QelCrvLimits la = a->GetLimits(), lb = b->GetLimits();
  std::unique_ptr<QelConcatenationCurve> op(QelCreateConcatenationCurve(
      factory, QelList<QelCurve*>{a, b}, QelList<QelCrvLimits*>{&la, &lb}, QelRawCollint{1, -1}));
  op->Run();
  QelList<QelCurve*> curves;
  QelList<QelCrvLimits*> limits;
  QelRawCollint orientations, merged, indices;
  op->GetResult(curves, limits, orientations, merged, indices);
  EXPECT_EQ(curves, (QelList<QelCurve*>{a, b}));
  EXPECT_EQ(orientations, (QelRawCollint{1, -1}));
  EXPECT_EQ(merged, (QelRawCollint{0, 0}));
  EXPECT_EQ(indices, (QelRawCollint{0, 2}));
  EXPECT_EQ(factory->GetNumberOfObjects(), before);  // the pieces made for them are gone
}

TEST_F(ConcatenationTest, GapModeMergesWithinTheToleranceEvenWhenTheFirstPassUsesItUp) {
  // A gap of 0.1: half of it counts against the tolerance before the second pass. Bent curves,
  // then straight ones, where the gap is most of the first pass's deviation.
  for (const double bend : {0.5, 0.0}) {
    const QelKnotVector knots = QelKnotVector::CreateOneArc(3, 0, 1);
    QelNurbsCurve* a = factory->CreateNurbsCurve(
        knots, false, std::vector<QelMathPoint>{{0, 0, 0}, {1, bend, 0}, {2, bend, 0}, {3, 0, 0}});
    QelNurbsCurve* b = factory->CreateNurbsCurve(
        knots, false,
        std::vector<QelMathPoint>{{3.1, 0, 0}, {4, -bend, 0}, {5, -bend, 0}, {6, 0, 0}});
    QelCrvLimits la = a->GetLimits(), lb = b->GetLimits();
    const auto run = [&](double tolerance, double& firstPass) {
      std::unique_ptr<QelConcatenationCurve> op(
          QelCreateConcatenationCurve(factory, config, QelList<QelCurve*>{a, b},
                                      QelList<QelCrvLimits*>{&la, &lb}, QelRawCollint{1, 1}));
      op->SetTolerance(tolerance);
      op->SetGapMode(1);
      op->Run();
      QelList<QelCurve*> curves;
      QelList<QelCrvLimits*> limits;
      QelRawCollint orientations, merged, indices;
      op->GetResult(curves, limits, orientations, merged, indices);
      EXPECT_EQ(curves.Size(), 1) << tolerance;
      double deviation = -1;
      op->GetMaxDeviation(deviation);
      op->GetFirstPassDeviation(firstPass);
      // The merge passes the gap's middle: the first pass is at least half the gap, measured from
      // the geometry, to the 1e-10 its distances are found to.
      EXPECT_GE(firstPass, 0.05 - 1e-9) << tolerance;
      EXPECT_GE(deviation, firstPass) << tolerance;
      EXPECT_LE(deviation, tolerance) << tolerance;
      if (curves.Size() == 1) {
        // From samples of the result to the nearer input; dense samples of these lie 2e-3 apart.
        double off = 0;
        for (int k = 0; k <= 50; ++k) {
          const QelMathPoint p =
              At(curves[1], limits[1]->GetLowValue() + limits[1]->GetLength() * k / 50);
          double nearest = HUGE_VAL;
          for (const auto& [curve, range] : {std::pair{a, la}, std::pair{b, lb}}) {
            for (int j = 0; j <= 2000; ++j) {
              nearest = std::min(
                  nearest,
                  p.DistanceTo(At(curve, range.GetLowValue() + range.GetLength() * j / 2000)));
            }
          }
          off = std::max(off, nearest);
        }
        EXPECT_LT(off, deviation + 1e-3) << tolerance;
        delete limits[1];
      }
      return deviation;
    };
    double firstPass = 0, again = 0;
    run(1.0, firstPass);
    // A tolerance that the first pass uses up leaves its result, and its deviation, standing.
    EXPECT_NEAR(run(firstPass, again), firstPass, 1e-12);
    EXPECT_NEAR(again, firstPass, 1e-12);
  }
}

TEST_F(ConcatenationTest, GapModeAndRefusals) {
  const QelKnotVector knots = QelKnotVector::CreateOneArc(3, 0, 1);
  QelNurbsCurve* a = factory->CreateNurbsCurve(
      knots, false, std::vector<QelMathPoint>{{0, 0, 0}, {1, 0.5, 0}, {2, 0.5, 0}, {3, 0, 0}});
  QelNurbsCurve* b = factory->CreateNurbsCurve(
      knots, false, std::vector<QelMathPoint>{{3.1, 0, 0}, {4, -0.5, 0}, {5, -0.5, 0}, {6, 0, 0}});
  QelCrvLimits la = a->GetLimits(), lb = b->GetLimits();
  const QelList<QelCurve*> curves{a, b};
  const QelList<QelCrvLimits*> limits{&la, &lb};
  const int before = factory->GetNumberOfObjects();
  {  // A gap of 0.1 does not fit in a tolerance of 0.01; nothing is left in the factory.

    std::unique_ptr<QelConcatenationCurve> op(
        QelCreateConcatenationCurve(factory, config, curves, limits, QelRawCollint{1, 1}));
    op->SetTolerance(0.01);
    op->SetGapMode(1);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { op->Run(); }));
    EXPECT_EQ(factory->GetNumberOfObjects(), before);
  }
  {  // Curves of space asked on a surface.
    std::unique_ptr<QelConcatenationCurve> op(
        QelCreateConcatenationCurve(factory, config, curves, limits, QelRawCollint{1, 1}));
    EXPECT_EQ(op->SetSurface(factory->CreatePlane(SkewPlane())), 2);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { op->Run(); }));
  }
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
    QelCreateConcatenationCurve(nullptr, curves, limits, QelRawCollint{1, 1});
  }));
}

// Pieces cut from one curve whose own knots are below C2 (every knot of a quadratic, a C1 joint of
// a cubic), the second reversed: the gap mode merges their junction, which merges exactly, and
// keeps the curve. The level before took those knots to C2 too, unbounded, and refused the chain
// (the quadratic came out as one parabola some 2 units off).
TEST_F(ConcatenationTest, GapModeMergesTheJunctionsAndKeepsTheCurvesOwnKnots) {
  const double jointKnots[] = {2, 4.1, 6.3, 9};
  const int jointMultiplicities[] = {4, 2, 1, 4};
  const std::vector<QelMathPoint> jointPoles = {{3, -7, 4},  {12, 2, 9},  {21, 5, -2}, {30, -4, 6},
                                                {38, 3, 11}, {47, -6, 1}, {55, 8, 5}};
  struct Case {
    const char* name;
    QelNurbsCurve* curve;
  };
  const Case cases[] = {
      {"quadratic", MakeTwistedNurbs(factory, 2)},
      {"rational quadratic", MakeTwistedNurbs(factory, 2, true)},
      {"cubic with a joint",
       factory->CreateNurbsCurve(QelKnotVector(3, 0, 4, jointKnots, jointMultiplicities), false,
                                 jointPoles)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QelCrvLimits whole = c.curve->GetLimits();
    QelPointOnCurve* cut = factory->CreatePointOnCurve(c.curve, QelCrvParam(0.37, whole));
    std::unique_ptr<QelBreakCurve> broken(QelCreateBreakCurve(factory, config, cut));
    QelCurve* first = broken->CreateBreakCurve();
    broken->Next();
    QelCurve* second = broken->CreateBreakCurve();
    QelCrvLimits l1 = first->GetLimits(), l2 = second->GetLimits();
    const QelList<QelCurve*> chain{first, second};
    const QelList<QelCrvLimits*> ranges{&l1, &l2};
    {  // The level before.
      std::unique_ptr<QelConcatenationCurve> op(QelCreateConcatenationCurve(
          factory,
          GetVyrSoftwareConfiguration(QelVyrVersionLevel_Concatenation_GapModeMergesJunctionsOnly -
                                      1),
          chain, ranges, QelRawCollint{1, 1}));
      op->SetTolerance(1e-3);
      op->SetGapMode(1);
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { op->Run(); }));
    }
    std::unique_ptr<QelConcatenationCurve> op(
        QelCreateConcatenationCurve(factory, config, chain, ranges, QelRawCollint{1, 1}));
    op->SetTolerance(1e-3);
    op->SetGapMode(1);
    op->Run();
    QelList<QelCurve*> curves;
    QelList<QelCrvLimits*> limits;
    QelRawCollint orientations, merged, indices;
    op->GetResult(curves, limits, orientations, merged, indices);
    ASSERT_EQ(curves.Size(), 1);
    EXPECT_EQ(merged, (QelRawCollint{1, 1}));
    double deviation = -1;
    op->GetMaxDeviation(deviation);
    EXPECT_LE(deviation, 1e-3);
    EXPECT_LT(Gap(curves[1], *limits[1], c.curve, whole), 1e-3);
    EXPECT_LT(Gap(c.curve, whole, curves[1], *limits[1]), 1e-3);
    delete limits[1];
  }
}

/// How far two sets of curves lie apart, both ways: each sample of one from the nearest curve of
/// the other, the farthest samples climbed.
double Apart(const std::vector<std::pair<const QelCurve*, QelCrvLimits>>& from,
             const std::vector<std::pair<const QelCurve*, QelCrvLimits>>& to) {
  std::vector<std::unique_ptr<DenseCurve>> dense;
  for (const auto& [curve, limits] : to)
    dense.push_back(std::make_unique<DenseCurve>(*curve, limits));
  double largest = 0;
  for (const auto& [curve, limits] : from) {
    const QelCurve& c = *curve;
    const auto distance = [&](double t) {
      const QelMathPoint p = c.EvalPoint(c.CreateParam(t));
      double best = HUGE_VAL;
      for (const auto& d : dense) best = std::min(best, d->DistanceTo(p));
      return best;
    };
    std::vector<double> params, values;
    for (int k = 0; k <= 200; ++k) {
      params.push_back(limits.GetLowValue() + limits.GetLength() * k / 200);
      values.push_back(distance(params.back()));
    }
    largest = std::max(largest, ClimbedMaximum(params, values, distance));
  }
  return largest;
}

// Pieces cut from one curve, some moved apart: the default mode merges what it can within the
// tolerance, measured from the curves given, and reports that figure. The chain meets across a
// gap at its middle, so that the level before merged across 1.9 tolerances as though the gap were
// not there, and ended the curves it merged beside a wide gap at that gap's middle: both answered
// off as within.
TEST_F(ConcatenationTest, TheDefaultModeHoldsTheToleranceAcrossGaps) {
  struct Case {
    const char* name;
    int pieces;
    std::vector<double> gaps;  // the shift of each piece after the first, in tolerances
    int curves;                // how many the chain becomes
  };
  const Case cases[] = {
      {"a gap of 1.9 tolerances", 2, {1.9}, 2},
      {"gaps of 1.9 tolerances", 4, {1.9, 1.9, 1.9}, 4},
      {"a wide gap beside pieces that meet", 4, {0, 0, 10}, 2},
  };
  constexpr double kTolerance = 1e-3;
  QelNurbsCurve* curve = MakeTwistedNurbs(factory, 3, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cut evenly, then each piece moved across the curve by its gap.
    std::vector<QelNurbsCurve*> pieces;
    QelNurbsCurve* rest = curve;
    for (int p = 1; p < c.pieces; ++p) {
      QelPointOnCurve* at = factory->CreatePointOnCurve(
          rest, QelCrvParam(1.0 / (c.pieces - p + 1), rest->GetLimits()));
      std::unique_ptr<QelBreakCurve> cut(QelCreateBreakCurve(factory, config, at));
      pieces.push_back(static_cast<QelNurbsCurve*>(cut->CreateBreakCurve()));
      cut->Next();
      rest = static_cast<QelNurbsCurve*>(cut->CreateBreakCurve());
    }
    pieces.push_back(rest);
    QelMathVector shift;
    for (int p = 1; p < c.pieces; ++p) {
      QelNurbsCurve& piece = *pieces[p];
      const QelMathVector tangent = piece.EvalFirstDeriv(piece.GetLimits().GetLow()).Normalized();
      const QelMathVector across = tangent.Cross(QelMathVector(0.3, 0.5, 0.81)).Normalized();
      shift = shift + across * (c.gaps[p - 1] * kTolerance);
      for (int k = 1; k <= piece.GetNumberOfControlPoints(); ++k) {
        piece.SetOneControlPoint(k, piece.GetOneControlPoint(k) + shift);
      }
    }
    QelList<QelCurve*> chain;
    std::vector<QelCrvLimits> ranges;
    QelList<QelCrvLimits*> limits;
    QelRawCollint orientations;
    std::vector<std::pair<const QelCurve*, QelCrvLimits>> given;
    for (QelNurbsCurve* piece : pieces) {
      chain.Append(piece);
      ranges.push_back(piece->GetLimits());
      orientations.Append(1);
      given.emplace_back(piece, piece->GetLimits());
    }
    for (QelCrvLimits& range : ranges) limits.Append(&range);
    const auto run = [&](short level, double& reported, int& count) {
      std::unique_ptr<QelConcatenationCurve> op(QelCreateConcatenationCurve(
          factory, GetVyrSoftwareConfiguration(level), chain, limits, orientations));
      op->SetTolerance(kTolerance);
      EXPECT_EQ(op->Run(), 0);
      QelList<QelCurve*> curves;
      QelList<QelCrvLimits*> outLimits;
      QelRawCollint outOrientations, merged, indices;
      op->GetResult(curves, outLimits, outOrientations, merged, indices);
      op->GetMaxDeviation(reported);
      count = curves.Size();
      std::vector<std::pair<const QelCurve*, QelCrvLimits>> made;
      for (int i = 1; i <= curves.Size(); ++i) made.emplace_back(curves[i], *outLimits[i]);
      for (int i = 1; i <= curves.Size(); ++i) {
        if (std::find(chain.begin(), chain.end(), curves[i]) == chain.end()) delete outLimits[i];
      }
      return std::max(Apart(made, given), Apart(given, made));
    };
    double reported = 0;
    int count = 0;
    EXPECT_GT(
        run(QelVyrVersionLevel_Concatenation_BreaksAcrossGapsKeepTheirEnds - 1, reported, count),
        1.02 * kTolerance);
    const double measured = run(kQelCurrentLevel, reported, count);
    EXPECT_EQ(count, c.curves);
    EXPECT_LE(measured, kTolerance);
    EXPECT_LE(reported, kTolerance);
    EXPECT_GE(reported, 0.99 * measured);
  }
}

// A wavy cubic p-curve of six uneven arcs across a generated surface, cut in pieces and joined
// again. The chain is merged in (u, v), but the tolerance holds in space: on a surface 1e4 across
// a unit of (u, v) is thousands of model units, and the level before removed knots as though it
// were one, answering curves up to 590 tolerances off as within.
TEST(ConcatenationOnASurfaceTest, MergedPCurvesStayWithinTheToleranceInSpace) {
  struct Case {
    double size;
    int surfaceDegree, pieceCount;
    double tolerance;  // in model sizes
  };
  for (const auto& [size, surfaceDegree, pieceCount, tolerance] :
       {Case{1e3, 3, 2, 1e-3}, Case{1, 2, 4, 1e-2}}) {
    SCOPED_TRACE(testing::Message() << "size " << size << " pieces " << pieceCount);
    test::FamilyRow row;
    row.size = size;
    row.degree = surfaceDegree;
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    QelNurbsSurface* surface = test::FamilySurface(*factory, row);
    const QelSurLimits box = surface->GetLimits();
    constexpr int kArcs = 6, kDegree = 3, kCount = kArcs + kDegree;
    std::vector<double> poles, knots;
    for (int i = 0; i < kCount; ++i) {
      const double s = static_cast<double>(i) / (kCount - 1);
      poles.push_back(box.GetULow() + (box.GetUHigh() - box.GetULow()) *
                                          (0.1 + 0.8 * s + 0.03 * std::sin(9.1 * s)));
      poles.push_back(box.GetVLow() +
                      (box.GetVHigh() - box.GetVLow()) * (0.5 + 0.3 * std::sin(4.3 * s + 0.2)));
    }
    for (int i = 0; i <= kArcs; ++i)
      knots.push_back(1.3 + (i + 0.3 * std::sin(2.3 * i)) / kArcs * 2);
    knots.front() = 1.3;
    knots.back() = 3.3;
    QelPNurbs* curve = factory->CreatePNurbs(QelKnotVector::CreateClamped(kDegree, knots, 1), false,
                                             poles.data(), nullptr, surface);
    const QelCrvLimits whole = curve->GetLimits();
    QelList<QelCurve*> chain;
    QelCurve* rest = curve;
    for (int p = 1; p < pieceCount; ++p) {
      const double local = 1.0 / (pieceCount - p + 1) + 0.05;
      std::unique_ptr<QelBreakCurve> cut(QelCreateBreakCurve(
          factory.get(), config,
          factory->CreatePointOnCurve(rest, QelCrvParam(local, rest->GetLimits()))));
      chain.Append(cut->CreateBreakCurve());
      cut->Next();
      rest = cut->CreateBreakCurve();
    }
    chain.Append(rest);
    std::vector<QelCrvLimits> ranges;
    for (QelCurve* piece : chain) ranges.push_back(piece->GetLimits());
    QelList<QelCrvLimits*> limits;
    QelRawCollint orientations;
    for (QelCrvLimits& range : ranges) {
      limits.Append(&range);
      orientations.Append(1);
    }
    std::unique_ptr<QelConcatenationCurve> op(
        QelCreateConcatenationCurve(factory.get(), config, chain, limits, orientations));
    op->SetTolerance(tolerance * size);
    EXPECT_EQ(op->SetSurface(surface), 2);
    op->Run();
    const ConcatenationAnswer answer = AnswerOf(*op);
    ASSERT_EQ(answer.curves.Size(), 1);
    const QelCurve& merge = *answer.curves[1];
    const QelCrvLimits& range = *answer.limits[1];
    const double measured = std::max(ClimbedDeviation(merge, *curve, range, whole),
                                     ClimbedDeviation(*curve, merge, whole, range));
    EXPECT_LE(measured, tolerance * size);
    EXPECT_GE(answer.deviation, 0.99 * measured);
    delete answer.limits[1];
  }
}

/// Pieces of one cubic across the box of `surface`, cut exactly at k / `count`, as p-curves on it:
/// they meet in C2, but every other piece is moved across by `gap` of the box's diagonal in (u, v).
QelList<QelCurve*> CutPCurves(QelGeoFactory& factory, QelNurbsSurface* surface, int count,
                              double gap) {
  const QelSurLimits box = surface->GetLimits();
  const double du = box.GetUHigh() - box.GetULow(), dv = box.GetVHigh() - box.GetVLow();
  double control[4][2];
  for (int k = 0; k < 4; ++k) {
    const double s = k / 3.0;
    control[k][0] = box.GetULow() + du * (0.1 + 0.8 * s + 0.03 * std::sin(9.1 * s));
    control[k][1] = box.GetVLow() + dv * (0.5 + 0.3 * std::sin(4.3 * s + 0.2));
  }
  QelList<QelCurve*> chain;
  for (int p = 0; p < count; ++p) {
    const double a = double(p) / count, b = double(p + 1) / count;
    std::vector<double> poles;
    for (int k = 0; k < 4; ++k) {
      // The pole k of the piece over [a, b]: the cubic's blossom at k b's and 3 - k a's.
      double work[4][2];
      std::copy(&control[0][0], &control[0][0] + 8, &work[0][0]);
      for (int level = 0; level < 3; ++level) {
        const double t = level < k ? b : a;
        for (int i = 0; i + level < 3; ++i) {
          for (int c = 0; c < 2; ++c) work[i][c] = (1 - t) * work[i][c] + t * work[i + 1][c];
        }
      }
      poles.push_back(work[0][0]);
      poles.push_back(work[0][1] + (p % 2 == 1 ? gap * std::hypot(du, dv) : 0.0));
    }
    chain.Append(factory.CreatePNurbs(QelKnotVector::CreateOneArc(3, 0, 1), false, poles.data(),
                                      nullptr, surface));
  }
  return chain;
}

/// A chain forwards over the limits its curves have, as the concatenation takes it and as `Apart`
/// measures it. Its limits point into it: it is not copied.
struct LimitedChain {
  explicit LimitedChain(const QelList<QelCurve*>& curves) : chain(curves) {
    for (QelCurve* piece : chain) {
      ranges.push_back(piece->GetLimits());
      inputs.emplace_back(piece, piece->GetLimits());
    }
    for (QelCrvLimits& range : ranges) {
      limits.Append(&range);
      orientations.Append(1);
    }
  }
  LimitedChain(const LimitedChain&) = delete;
  LimitedChain& operator=(const LimitedChain&) = delete;

  QelList<QelCurve*> chain;
  std::vector<QelCrvLimits> ranges;
  std::vector<std::pair<const QelCurve*, QelCrvLimits>> inputs;
  QelList<QelCrvLimits*> limits;
  QelRawCollint orientations;
};

// Gap mode on p-curves held in space: the first pass, which merges every junction, counted its
// deviation in (u, v) and half the gap times the surface's largest speed read with a margin, and
// refused chains whose merge lies well within the tolerance (the figure 1.0 to 2.9 times it, the
// merge 0.10 to 0.51). From its level the first pass is measured from the geometry; from the next
// both ways, since across a gap on a rational surface the merge runs up to 1.4 times farther from
// the inputs than they lie from it, and a tolerance between the two answered success off it.
TEST(ConcatenationOnASurfaceTest, GapModeMeasuresTheMergeOfPCurvesInSpace) {
  int refusedBefore = 0, offBefore = 0;
  for (const test::FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelNurbsSurface* surface = test::FamilySurface(*factory, row);
    const LimitedChain cut(CutPCurves(*factory, surface, 3, 9e-5));
    const QelList<QelCurve*>& chain = cut.chain;
    const QelList<QelCrvLimits*>& limits = cut.limits;
    const QelRawCollint& orientations = cut.orientations;
    const auto& inputs = cut.inputs;
    // At 1e-3 of the size every chain merges; at 4.5e-4 some merges lie beyond it.
    for (const double tolerance : {1e-3, 4.5e-4}) {
      SCOPED_TRACE(tolerance);
      const auto concatenation = [&](short level) {
        std::unique_ptr<QelConcatenationCurve> op(QelCreateConcatenationCurve(
            factory.get(), GetVyrSoftwareConfiguration(level), chain, limits, orientations));
        op->SetTolerance(tolerance * row.size);
        op->SetGapMode(1);
        EXPECT_EQ(op->SetSurface(surface), 2);
        return op;
      };
      // How far the answer of `op` lies from the inputs, both ways; -1 for a refusal.
      const auto measure = [&](QelConcatenationCurve& op, double& deviation) {
        if (RaisesCode<QelFrFOpeInputError>(0x20008, [&] { op.Run(); })) return -1.0;
        QelList<QelCurve*> curves;
        QelList<QelCrvLimits*> outLimits;
        QelRawCollint outOrientations, merged, indices;
        op.GetResult(curves, outLimits, outOrientations, merged, indices);
        EXPECT_EQ(curves.Size(), 1);
        op.GetMaxDeviation(deviation);
        const std::vector<std::pair<const QelCurve*, QelCrvLimits>> result{
            {curves[1], *outLimits[1]}};
        delete outLimits[1];
        return std::max(Apart(inputs, result), Apart(result, inputs));
      };
      double deviation = -1;
      const short inUV = QelVyrVersionLevel_Concatenation_GapModeMeasuresPCurvesInSpace - 1;
      const short oneWay = QelVyrVersionLevel_Concatenation_GapModeMeasuresPCurvesBothWays - 1;
      if (tolerance == 1e-3 && measure(*concatenation(inUV), deviation) < 0) ++refusedBefore;
      if (measure(*concatenation(oneWay), deviation) > tolerance * row.size) ++offBefore;
      const double measured = measure(*concatenation(kQelCurrentLevel), deviation);
      if (tolerance == 1e-3) {
        EXPECT_GE(measured, 0);
      }
      if (measured < 0) continue;
      EXPECT_LE(measured, tolerance * row.size);
      EXPECT_GE(deviation, 0.99 * measured);
    }
  }
  EXPECT_GT(refusedBefore, 0);
  EXPECT_GT(offBefore, 0);
}

/// A rational bicubic whose speed varies a lot across it: poles spaced by a power of their rank
/// along u, knots crowded at the fast end, weights from 1/8 to 8, `offset` out.
QelNurbsSurface* SpeedVaryingSurface(QelGeoFactory& factory, double offset) {
  constexpr int kDegree = 3, kCountU = 8, kCountV = 6;
  std::vector<double> flatU{0.5, 0.5, 0.5, 0.5}, flatV{-2, -2, -2, -2};
  for (int k = 1; k <= kCountU - 4; ++k) flatU.push_back(0.5 + 2.5 * std::pow(k / 5.0, 0.3));
  for (int k = 1; k <= kCountV - 4; ++k) flatV.push_back(-2 + 3 * std::pow(k / 3.0, 1.8));
  flatU.insert(flatU.end(), 4, 3.0);
  flatV.insert(flatV.end(), 4, 1.0);
  QelMathGridOfPoints poles(kCountU, kCountV);
  std::vector<double> weights;
  for (int i = 0; i < kCountU; ++i) {
    const double x = 10 * std::pow(i / (kCountU - 1.0), 2.5);
    for (int j = 0; j < kCountV; ++j) {
      const double y = 6 * std::pow(j / (kCountV - 1.0), 2.25);
      poles(i, j) = QelMathPoint(offset + x + 0.1 * y, 0.7 * offset + y - 0.2 * x,
                                 -0.4 * offset + 1.5 * std::sin(0.63 * x + 0.26 * j));
      weights.push_back(std::pow(8.0, std::sin(1.7 * i + 2.3 * j)));
    }
  }
  return factory.CreateNurbsSurface(QelKnotVector::CreateFromFlatKnots(kDegree, flatU),
                                    QelKnotVector::CreateFromFlatKnots(kDegree, flatV), true, poles,
                                    weights.data());
}

// Gap mode on p-curves held in space: the second pass moved the merge by a deviation in (u, v)
// that the surface's speed, read at samples, was trusted to bound in space, and the merge it gave
// was measured from the inputs only. From its level the merge answered is measured both ways. On
// a surface whose speed varies a lot, near and far out, and on a reversed rational family row,
// every merge answered lies within the tolerance both ways, its figure within 1 % of the measured
// one or above it, and is the one the level before answered.
TEST(ConcatenationOnASurfaceTest, GapModeMeasuresTheAnsweredMergeBothWays) {
  test::FamilyRow reversed;
  reversed.rational = reversed.wideWeights = reversed.reversed = true;
  reversed.offset = 1e4;
  int secondPassMoved = 0, answered = 0;
  for (const double offset : {0.0, 1e3, -1.0}) {
    SCOPED_TRACE(offset);
    QelGeoFactoryPtr factory(VyrCreateRootContainer(
        "QelGeoFactory", offset < 0 ? test::FamilyScaleCategory(reversed) : 3));
    QelNurbsSurface* surface = offset < 0 ? test::FamilySurface(*factory, reversed)
                                          : SpeedVaryingSurface(*factory, offset);
    for (const auto& [pieces, gap] : {std::pair{2, 2e-5}, {3, 9e-5}, {4, 9e-5}}) {
      SCOPED_TRACE(testing::Message() << pieces << " pieces, gap " << gap);
      const LimitedChain cut(CutPCurves(*factory, surface, pieces, gap));
      const QelList<QelCurve*>& chain = cut.chain;
      const QelList<QelCrvLimits*>& limits = cut.limits;
      const QelRawCollint& orientations = cut.orientations;
      const auto& inputs = cut.inputs;
      for (const double tolerance : {1e-3, 1e-2}) {
        SCOPED_TRACE(tolerance);
        // The answer at `level`, its figures and points; empty for a refusal.
        struct Answer {
          double deviation = -1, firstPass = -1, measured = -1;
          std::vector<QelMathPoint> points;
        };
        const auto answer = [&](short level) {
          std::unique_ptr<QelConcatenationCurve> op(QelCreateConcatenationCurve(
              factory.get(), GetVyrSoftwareConfiguration(level), chain, limits, orientations));
          op->SetTolerance(tolerance);
          op->SetGapMode(1);
          op->SetSurface(surface);
          Answer a;
          if (RaisesCode<QelFrFOpeInputError>(0x20008, [&] { op->Run(); })) return a;
          QelList<QelCurve*> curves;
          QelList<QelCrvLimits*> outLimits;
          QelRawCollint outOrientations, merged, indices;
          op->GetResult(curves, outLimits, outOrientations, merged, indices);
          EXPECT_EQ(curves.Size(), 1);
          op->GetMaxDeviation(a.deviation);
          op->GetFirstPassDeviation(a.firstPass);
          for (int k = 0; k <= 64; ++k)
            a.points.push_back(curves[1]->EvalPoint(QelCrvParam(k / 64.0, *outLimits[1])));
          const std::vector<std::pair<const QelCurve*, QelCrvLimits>> result{
              {curves[1], *outLimits[1]}};
          a.measured = std::max(Apart(inputs, result), Apart(result, inputs));
          delete outLimits[1];
          return a;
        };
        const Answer former =
            answer(QelVyrVersionLevel_Concatenation_GapModeRetryMeasuresBothWays - 1);
        const Answer current = answer(kQelCurrentLevel);
        // The same merge; its figure is the measured one where that is larger.
        EXPECT_EQ(current.points, former.points);
        EXPECT_GE(current.deviation, former.deviation);
        if (current.points.empty()) continue;
        EXPECT_LE(current.measured, tolerance);
        EXPECT_GE(current.deviation, 0.99 * current.measured);
        if (current.deviation > current.firstPass) ++secondPassMoved;
        ++answered;
      }
    }
  }
  // Each of the 18 merges lies within its tolerance: none is refused.
  EXPECT_EQ(answered, 18);
  EXPECT_GT(secondPassMoved, 0);
}

// Gap mode on curves of space: the first pass counted the optimiser's deviation and half the
// gap, which overstates it, and refused chains whose merge lies within the tolerance (figures 1.04
// to 2.2 tolerances, the merges at most 0.82). From its level it is measured from the geometry.
TEST(ConcatenationOfCurvesOfSpaceTest, GapModeMeasuresTheMerge) {
  constexpr double kTolerance = 1e-3;
  int refusedBefore = 0;
  for (const test::FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    QelNurbsCurve* curve = test::FamilyCurve(*factory, row);
    // Two pieces, the second moved off the first by 0.9 tolerances.
    std::unique_ptr<QelBreakCurve> cut(QelCreateBreakCurve(
        factory.get(), config,
        factory->CreatePointOnCurve(curve, QelCrvParam(0.507, curve->GetLimits()))));
    QelCurve* first = cut->CreateBreakCurve();
    cut->Next();
    const auto* second = QelCast<QelNurbsCurve>(cut->CreateBreakCurve());
    ASSERT_NE(second, nullptr);
    const QelMathVector move =
        row.Turn(QelMathVector(0.36, 0.48, 0.8)) * (0.9 * kTolerance * row.size);
    std::vector<QelMathPoint> poles;
    std::vector<double> weights;
    for (int i = 1; i <= second->GetNumberOfControlPoints(); ++i) {
      poles.push_back(second->GetOneControlPoint(i) + move);
      weights.push_back(second->GetOneWeight(i));
    }
    const QelList<QelCurve*> chain{
        first, factory->CreateNurbsCurve(*second->GetKnotVector(), second->IsRational(), poles,
                                         second->IsRational() ? weights.data() : nullptr)};
    std::vector<QelCrvLimits> ranges{chain[1]->GetLimits(), chain[2]->GetLimits()};
    const std::vector<std::pair<const QelCurve*, QelCrvLimits>> inputs{{chain[1], ranges[0]},
                                                                       {chain[2], ranges[1]}};
    const QelList<QelCrvLimits*> limits{&ranges[0], &ranges[1]};
    const auto concatenation = [&](short level) {
      std::unique_ptr<QelConcatenationCurve> op(QelCreateConcatenationCurve(
          factory.get(), GetVyrSoftwareConfiguration(level), chain, limits, QelRawCollint{1, 1}));
      op->SetTolerance(kTolerance * row.size);
      op->SetGapMode(1);
      return op;
    };
    const auto former =
        concatenation(QelVyrVersionLevel_Concatenation_GapModeMeasuresCurvesOfSpace - 1);
    if (RaisesCode<QelFrFOpeInputError>(0x20008, [&] { former->Run(); })) {
      ++refusedBefore;
    } else {
      const ConcatenationAnswer answer = AnswerOf(*former);
      for (int i = 1; i <= answer.curves.Size(); ++i) {
        if (std::find(chain.begin(), chain.end(), answer.curves[i]) == chain.end())
          delete answer.limits[i];
      }
    }
    const auto op = concatenation(kQelCurrentLevel);
    ASSERT_EQ(op->Run(), 0);
    const ConcatenationAnswer answer = AnswerOf(*op);
    ASSERT_EQ(answer.curves.Size(), 1);
    const std::vector<std::pair<const QelCurve*, QelCrvLimits>> result{
        {answer.curves[1], *answer.limits[1]}};
    delete answer.limits[1];
    const double measured = std::max(Apart(inputs, result), Apart(result, inputs));
    EXPECT_LE(measured, kTolerance * row.size);
    EXPECT_GE(answer.deviation, 0.99 * measured);
  }
  EXPECT_GT(refusedBefore, 0);
}

// A run configured at an older level evaluates and finds its feet as that level did, live as in
// its replay: what the evaluations hold where the run evaluates a curve of its chain.
TEST_F(ConcatenationTest, ARunEvaluatesAtItsLevelLiveAsInItsReplay) {
  test::HeldEvaluations seen;
  QelCurve* probe = factory->CreateForeignCurve(new test::ProbeParabola(seen));
  QelNurbsCurve* line =
      factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(1, 0, 1), false,
                                std::vector<QelMathPoint>{{10, 10, 0}, {12, 14, 0}});
  QelCrvLimits lp = probe->GetLimits(), ll = line->GetLimits();
  for (const short level : {short{5800}, short{5900}, short{6009}, kQelCurrentLevel}) {
    std::unique_ptr<QelConcatenationCurve> op(QelCreateConcatenationCurve(
        factory, GetVyrSoftwareConfiguration(level), QelList<QelCurve*>{probe, line},
        QelList<QelCrvLimits*>{&lp, &ll}, QelRawCollint{1, 1}));
    op->SetTolerance(1e-3);
    seen = {};
    op->Run();
    EXPECT_EQ(seen, test::HeldEvaluations::At(level)) << level;
    EXPECT_EQ(test::HeldEvaluations::Here(), test::HeldEvaluations::At(kQelCurrentLevel));
  }
}

}  // namespace
}  // namespace galvorn
