/*
 * Runs the fillet style operator on sample fillets and compares its answer code, error, surfaces,
 * lists and deviation records with geometry measured in the tests themselves. The usual path is a
 * fillet, then bodies for the fillet and its two supports, then an operator over these bodies,
 * then Run, and only after that the getters. Result surfaces are read with the spine along the
 * first parameter and the two borders at 0 and 1 of the second. Several tests count the factory's
 * objects, so the place of each count relative to building, running and deleting the operator
 * matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/stream/progress_bar.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/surface/fillet/deviation_record.h"
#include "galvorn/surface/fillet/error.h"
#include "galvorn/surface/fillet/fillet_style_operator.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "support/fillets.h"
#include "support/geometry_fixture.h"
#include "surface/blend/joint_measures.h"

namespace galvorn {
namespace {

class FilletStyleOperatorTest : public GeometryTest {
 protected:
  // Asks for the whole sample set again on each call, so take object counts after it, not around
  // it. An unknown name gives null, which callers assert on before using the fillet.
  QelFilletSurface* Fillet(const std::string& name) {
    for (const sample_fillets::Sample& sample : sample_fillets::AllFillets(*factory))
      if (sample.name == name) return sample.fillet;
    return nullptr;
  }

  // The caller owns only the operator; the three bodies are made in the factory and nothing here
  // removes them. Support 0 goes into the first support body and support 1 into the second, so the
  // operator's sides match the fillet's. The casts give null for a support that is not a surface,
  // so a fillet on an edge curve needs bodies built by hand.
  std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> Operator(QelFilletSurface* fillet) {
    QelBody* fillets = QelCreateShellBody(factory, {fillet}, {fillet->GetLimits()}, 1e-6);
    QelBody* support1 = QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(0)),
                                          QelSurLimits());
    QelBody* support2 = QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(1)),
                                          QelSurLimits());
    return std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe>(
        QelCreateFrFFilletStyleGlobalNurbsOpe(factory, config, support1, support2, fillets));
  }

  // Takes 201 evenly spaced points on the border where the second parameter equals `side` and
  // keeps the largest distance to the support. Being sampled, the value can miss a peak between
  // two points, so it is a lower bound of the true maximum.
  double BorderDistance(const QelSurface& result, int side, const QelSurface* support) {
    // One distance object serves the whole loop: the empty point is only a placeholder, and
    // SetPoint must come before each Run, and Run before GetDistance.
    std::unique_ptr<QelDistanceMinPtSur> distance(
        QelCreateDistanceMin(factory, config, QelMathPoint(), support, QelSkillBasic));
    double largest = 0;
    for (int i = 0; i <= 200; ++i) {
      distance->SetPoint(result.EvalPoint(QelSurParam(i / 200.0, side, result.GetLimits())));
      distance->Run();
      largest = std::max(largest, distance->GetDistance());
    }
    return largest;
  }
};

TEST_F(FilletStyleOperatorTest, ApproximatesAStraightFilletWithItsDefaults) {
  for (const char* name : {"planes, rolling", "planes, canonical"}) {
    SCOPED_TRACE(name);
    QelFilletSurface* fillet = Fillet(name);
    ASSERT_TRUE(fillet);
    auto op = Operator(fillet);
    // Before the first Run there is no list at all, which differs from an empty list.
    EXPECT_EQ(op->GetResultSurfaces(), nullptr);
    ASSERT_EQ(op->Run(), 0);
    EXPECT_EQ(op->GetError(), 0);
    ASSERT_TRUE(op->GetResultSurfaces());
    ASSERT_EQ(op->GetResultSurfaces()->Size(), 1);
    // The platform's collections count from 1, so [1] is the first surface.
    const QelSurface* result = (*op->GetResultSurfaces())[1];
    EXPECT_LT(BorderDistance(*result, 0, dynamic_cast<QelSurface*>(fillet->GetSupport(0))), 1e-6);
    EXPECT_LT(BorderDistance(*result, 1, dynamic_cast<QelSurface*>(fillet->GetSupport(1))), 1e-6);
    QelRawCollint sequence, ranks1, ranks2;
    op->GetFaceSequence(sequence, ranks1, ranks2);
    // The fillet body has a single face, so the list of ranks holds one entry, and that entry is
    // face 1.
    EXPECT_EQ(ranks1.Size(), 1);
    EXPECT_EQ(ranks1[1], 1);
    QelMathPoint a, b;
    double deviation = -1;
    // The answer 0 says that the record holds a measure; after a failed run the same call answers
    // 1.
    EXPECT_EQ(op->GetDeviation1()->GetPosition(a, b, deviation), 0);
    EXPECT_LE(deviation, 1e-6);
  }
}

TEST_F(FilletStyleOperatorTest, TraceCurvesStayInTheFactoryOnlyWhenHandedOver) {
  QelFilletSurface* fillet = Fillet("planes, canonical");
  for (bool handOver : {false, true}) {
    auto op = Operator(fillet);
    ASSERT_EQ(op->Run(), 0);
    QelListPtrQelCurve traces1, traces2;
    // Reading the traces is itself the hand-over: from here on they belong to the caller and
    // outlive the operator. It has to happen after Run and before the operator is deleted.
    if (handOver) op->GetTraceCurves(traces1, traces2);
    // Counted after the run and the hand-over, so the difference below shows only what deleting
    // the operator removes.
    const int before = factory->GetNumberOfObjects();
    op.reset();
    // The working body leaves in both cases, the two borders only without the hand-over.
    const int left = before - factory->GetNumberOfObjects();
    if (handOver) {
      ASSERT_EQ(traces1.Size(), 1);
      EXPECT_TRUE(IsValidGeometricObject(traces1[1]));
    } else {
      // One working body and one curve for each of the two borders make at least 3 objects.
      EXPECT_GE(left, 3);
    }
  }
}

// Each value passed here must leave the default in place instead of making the run fail, so the
// result is the same single surface as without any setter. Other tests use continuity 2 and 3 and
// concatenation 0 as accepted values.
TEST_F(FilletStyleOperatorTest, OptionsOutsideTheirRangesAreIgnored) {
  auto op = Operator(Fillet("planes, canonical"));
  op->SetContinuity(1);
  op->SetConcatenation(-1);
  op->SetDriverMode(1.0, 3);
  op->SetSupportFaceControl(1, nullptr);
  ASSERT_EQ(op->Run(), 0);
  EXPECT_EQ(op->GetResultSurfaces()->Size(), 1);
}

TEST_F(FilletStyleOperatorTest, BadInputGivesError2AndLeavesNothing) {
  // Only the missing factory is refused at creation, by an exception. Missing bodies are accepted
  // there and show up later, when Run answers 1 and GetError names the reason.
  EXPECT_THROW(QelCreateFrFFilletStyleGlobalNurbsOpe(nullptr, config, nullptr, nullptr, nullptr),
               QelVyrNullError);
  std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> none(
      QelCreateFrFFilletStyleGlobalNurbsOpe(factory, config, nullptr, nullptr, nullptr));
  EXPECT_EQ(none->Run(), 1);
  EXPECT_EQ(none->GetError(), QelFrFFSError::ApproxFailed);

  // Supports that are not in the support bodies: no face is accepted.
  QelFilletSurface* fillet = Fillet("planes, rolling");
  QelBody* fillets = QelCreateShellBody(factory, {fillet}, {fillet->GetLimits()}, 1e-6);
  // The support body is built on the fillet's own surface, so its face lies on neither of the
  // fillet's supports.
  QelBody* other = QelCreateFaceBody(factory, fillet, fillet->GetLimits());
  // Declared before the operator and therefore destroyed after it: by the time this check ends,
  // the operator has already taken its own objects out of the factory. Swapping the two
  // declarations would count the working body as left over.
  ObjectCountCheck unchanged(factory);
  std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
      QelCreateFrFFilletStyleGlobalNurbsOpe(factory, config, other, other, fillets));
  EXPECT_EQ(op->Run(), 1);
  EXPECT_EQ(op->GetError(), QelFrFFSError::ApproxFailed);
  EXPECT_EQ(op->GetResultSurfaces(), nullptr);
  QelMathPoint a, b;
  double deviation = 0;
  EXPECT_EQ(op->GetDeviation1()->GetPosition(a, b, deviation), 1);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(FilletStyleOperatorTest, FollowsAQuarterTorusWithG2AndG3Sections) {
  // The borders are allowed ten times the factory's resolution here, since a curved border is
  // approximated, while the straight fillets above are held to 1e-6.
  const double r = factory->GetResolution(0);
  for (const char* name : {"torus, rolling", "torus, canonical"}) {
    for (int continuity : {2, 3}) {
      SCOPED_TRACE(std::string(name) + ", continuity " + std::to_string(continuity));
      QelFilletSurface* fillet = Fillet(name);
      ASSERT_TRUE(fillet);
      auto op = Operator(fillet);
      op->SetContinuity(continuity);
      ASSERT_EQ(op->Run(), 0);
      ASSERT_TRUE(op->GetResultSurfaces());
      // One fillet may come back as several surfaces, so each of them is checked, not just the
      // first.
      ASSERT_GE(op->GetResultSurfaces()->Size(), 1);
      for (const QelSurface* result : *op->GetResultSurfaces()) {
        EXPECT_LT(BorderDistance(*result, 0, dynamic_cast<QelSurface*>(fillet->GetSupport(0))),
                  10 * r);
        EXPECT_LT(BorderDistance(*result, 1, dynamic_cast<QelSurface*>(fillet->GetSupport(1))),
                  10 * r);
        const auto* nurbs = dynamic_cast<const QelNurbsSurface*>(result);
        ASSERT_TRUE(nurbs);
        // The sections run along V. Position and two derivatives at both ends are 6 conditions,
        // which a polynomial of degree 5 with its 6 control points meets; a third derivative makes
        // 8 conditions and degree 7.
        EXPECT_EQ(nurbs->GetKnotVectorV()->GetDegree(), continuity == 3 ? 7 : 5);
      }
    }
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(FilletStyleOperatorTest, CollapsesOnlyAnEndSectionShorterThanTheResolution) {
  // The start radii lie on both sides of the 0.001 tested below: 0.0004 must collapse, while
  // 0.0012, just above, and 0.01 must keep a real section.
  for (double startRadius : {0.0004, 0.0012, 0.01}) {
    SCOPED_TRACE(startRadius);
    const sample_fillets::Sample cone = sample_fillets::RisingCone(*factory, startRadius, 4);
    auto op = Operator(cone.fillet);
    // Holds the run's trace output so that a failing assertion can print it.
    QelTraceCapture capture;
    ASSERT_EQ(op->Run(), 0) << op->GetError() << capture.GetText();
    ASSERT_TRUE(op->GetResultSurfaces());
    const auto* first = dynamic_cast<const QelNurbsSurface*>((*op->GetResultSurfaces())[1]);
    ASSERT_TRUE(first);
    const int nV = first->GetNumberOfControlPointsV();
    // The column at the spine end where the radius is smallest.
    const QelMathPoint a = first->GetOneControlPoint(1, 1), b = first->GetOneControlPoint(1, nV);
    // The result may run along the spine in either direction, so the small end has to be found.
    // The distance between the first and last control point of a section grows with the radius;
    // the end where it is shorter is the one to inspect, either column 1 or the last column.
    const int end =
        a.DistanceTo(b) <
                first->GetOneControlPoint(first->GetNumberOfControlPointsU(), 1)
                    .DistanceTo(first->GetOneControlPoint(first->GetNumberOfControlPointsU(), nV))
            ? 1
            : first->GetNumberOfControlPointsU();
    bool collapsed = true;
    // Starts at 2 because point 1 is the reference. The end counts as collapsed only if every
    // control point of the section equals the first, so a section that merely closes on itself
    // does not pass.
    for (int k = 2; k <= nV; ++k)
      collapsed =
          collapsed && first->GetOneControlPoint(end, k) == first->GetOneControlPoint(end, 1);
    if (startRadius < 0.001) {
      EXPECT_TRUE(collapsed);
      // A collapse is reported through the status alone: Run still answers 0, as asserted above.
      EXPECT_NE(op->GetStatus(), 0);
    } else {
      EXPECT_FALSE(collapsed);
      EXPECT_EQ(op->GetStatus(), 0);
    }
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(FilletStyleOperatorTest, AnInterruptDuringTheSecondFilletLeavesNothingBehind) {
  QelFilletSurface* fillet = Fillet("planes, rolling");
  const QelSurLimits limits = fillet->GetLimits();
  double uLow, vLow, uHigh, vHigh;
  limits.GetExtremities(uLow, vLow, uHigh, vHigh);
  const QelMathPoint origin = fillet->EvalPoint(limits.GetLow());
  // The spine may run along either parameter. The longer of the two sides leaving the low corner
  // is taken as the spine, so that the cuts below go across it and not along it.
  const bool alongU = origin.DistanceTo(fillet->EvalPoint(QelSurParam(uHigh, vLow))) >
                      origin.DistanceTo(fillet->EvalPoint(QelSurParam(uLow, vHigh)));
  std::vector<QelSurLimits> pieces;
  for (double a : {0.0, 0.3, 0.7}) {
    // Gives the pieces 0 to 0.3, 0.3 to 0.7 and 0.7 to 1 of the spine; with parameters from 0 to
    // 10 these are 0 to 3, 3 to 7 and 7 to 10. Comparing doubles for equality works because `a`
    // takes exactly these literals.
    const double b = a == 0.0 ? 0.3 : a == 0.3 ? 0.7 : 1.0;
    pieces.push_back(
        alongU ? QelSurLimits(uLow + a * (uHigh - uLow), vLow, uLow + b * (uHigh - uLow), vHigh)
               : QelSurLimits(uLow, vLow + a * (vHigh - vLow), uHigh, vLow + b * (vHigh - vLow)));
  }
  // The same surface carries three faces that differ only in their limits, so the operator sees a
  // chain of three fillets.
  QelBody* fillets = QelCreateShellBody(factory, {fillet, fillet, fillet}, pieces, 1e-6);
  QelBody* support1 =
      QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(0)), QelSurLimits());
  QelBody* support2 =
      QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(1)), QelSurLimits());
  // The whole run comes first and shows that these bodies give three surfaces, so the failure in
  // the second pass can only come from the interrupt.
  for (bool interrupt : {false, true}) {
    SCOPED_TRACE(interrupt ? "interrupted" : "whole run");
    std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
        QelCreateFrFFilletStyleGlobalNurbsOpe(factory, config, support1, support2, fillets));
    op->SetDriverFlag(0);
    op->SetConcatenation(0);
    QelVyrProgressBar* bar = new QelVyrProgressBar();
    int calls = 0;
    bar->SetInterruptFunction([&] {
      // In the whole run the left operand is false and the counter stays at 0. Otherwise the first
      // call passes and the second throws, when there is already work to undo. The exception must
      // not leave Run, which turns it into an answer of 1 and the error Interrupted.
      if (interrupt && ++calls == 2) throw QelError(0x20008);
    });
    op->SetProgressBar(bar);
    // Gives up the test's own reference. The operator has to hold one by now, or the bar would be
    // gone before Run calls it.
    bar->Release();
    // Taken after the bodies and the operator exist, so growth from here on comes from Run.
    const int before = factory->GetNumberOfObjects();
    if (!interrupt) {
      ASSERT_EQ(op->Run(), 0);
      EXPECT_EQ(op->GetResultSurfaces()->Size(), 3);
      continue;
    }
    EXPECT_EQ(op->Run(), 1);
    EXPECT_EQ(op->GetError(), QelFrFFSError::Interrupted);
    EXPECT_EQ(op->GetResultSurfaces(), nullptr);
    // Only the working body, which leaves with the operator.
    EXPECT_EQ(factory->GetNumberOfObjects(), before + 1);
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

/// The largest gap and angle (degrees) between the two surfaces along the border of `a` at spine
/// end `endA` and that of `b` at `endB`, densely sampled.
void BorderMismatch(const QelSurface& a, double endA, const QelSurface& b, double endB, double& gap,
                    double& angle) {
  // For each of 101 points on the border of `a`, looks for the nearest of 401 points on the border
  // of `b`, so the two borders need not share a parametrisation or a direction. The nearest sample
  // may lie slightly beside the true foot point, so the gap is never underestimated at the points
  // tried.
  gap = angle = 0;
  for (int i = 0; i <= 100; ++i) {
    const double s = i / 100.0;
    const QelSurParam pa(endA, s, a.GetLimits());
    double best = 1e300, bestT = 0;
    for (int j = 0; j <= 400; ++j) {
      const double d =
          a.EvalPoint(pa).DistanceTo(b.EvalPoint(QelSurParam(endB, j / 400.0, b.GetLimits())));
      // The nearest parameter is kept along with the distance, because the normals are compared at
      // that same place.
      if (d < best) best = d, bestT = j / 400.0;
    }
    gap = std::max(gap, best);
    QelMathVector na, nb;
    // A point where either surface gives no normal adds nothing to the angle. The absolute value
    // makes opposite normals count as parallel, and the cap at 1 keeps rounding from pushing acos
    // out of its domain.
    if (a.EvalNormal(pa, na) && b.EvalNormal(QelSurParam(endB, bestT, b.GetLimits()), nb))
      angle =
          std::max(angle, std::acos(std::min(1.0, std::abs(na.Dot(nb)))) * 180 / 3.141592653589793);
  }
}

// A second run gives the lists of the first, and the factory then holds what it held plus the
// second run's surfaces: the first run's traces and working body have left it.
TEST_F(FilletStyleOperatorTest, ASecondRunGivesTheListsOfTheFirst) {
  const sample_fillets::TorusChain chain = sample_fillets::TorusThenStraight(*factory, false);
  QelBody* fillets =
      QelCreateShellBody(factory, {chain.straight, chain.torus},
                         {chain.straight->GetLimits(), chain.torus->GetLimits()}, 1e-6);
  QelBody* floor = QelCreateFaceBody(factory, chain.floor, QelSurLimits());
  QelBody* walls = QelCreateShellBody(factory, {chain.cylinder, chain.wall},
                                      {chain.cylinder->GetLimits(), QelSurLimits()}, 1e-6);
  std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
      QelCreateFrFFilletStyleGlobalNurbsOpe(factory, config, floor, walls, fillets));
  // Plain copies of what the getters answer, so the first run can still be compared after the
  // second has replaced the operator's own lists.
  struct Lists {
    std::vector<int> sequence, ranks1, ranks2, qualities;
    int surfaces = 0, traces1 = 0, traces2 = 0, error = -1, status = -1;
  };
  // Call it only after a Run. It must not read the trace curves: that would hand them over, they
  // would stay in the factory, and the counts below would no longer add up.
  const auto read = [&]() {
    Lists lists;
    QelRawCollint sequence, ranks1, ranks2, qualities;
    op->GetFaceSequence(sequence, ranks1, ranks2);
    op->GetJunctionQualities(qualities);
    for (int i = 1; i <= sequence.Size(); ++i) lists.sequence.push_back(sequence[i]);
    for (int i = 1; i <= ranks1.Size(); ++i) lists.ranks1.push_back(ranks1[i]);
    for (int i = 1; i <= ranks2.Size(); ++i) lists.ranks2.push_back(ranks2[i]);
    for (int i = 1; i <= qualities.Size(); ++i) lists.qualities.push_back(qualities[i]);
    // A missing list is recorded as -1 to tell it from an empty one.
    lists.surfaces = op->GetResultSurfaces() ? op->GetResultSurfaces()->Size() : -1;
    lists.error = op->GetError();
    lists.status = op->GetStatus();
    return lists;
  };
  QelTraceCapture capture;
  // The working body is made by Run and not by the creation of the operator, so it is not part of
  // this count.
  const int before = factory->GetNumberOfObjects();
  ASSERT_EQ(op->Run(), 0);
  const Lists first = read();
  const int afterFirst = factory->GetNumberOfObjects();
  // Fixes the sizes first; otherwise two empty results would compare as equal and prove nothing.
  ASSERT_EQ(first.surfaces, 2);
  ASSERT_EQ(first.ranks1.size(), 2u);
  ASSERT_EQ(op->Run(), 0);
  const Lists second = read();
  EXPECT_EQ(second.sequence, first.sequence);
  EXPECT_EQ(second.ranks1, first.ranks1);
  EXPECT_EQ(second.ranks2, first.ranks2);
  EXPECT_EQ(second.qualities, first.qualities);
  EXPECT_EQ(second.surfaces, first.surfaces);
  EXPECT_EQ(second.error, first.error);
  EXPECT_EQ(second.status, first.status);
  // The second run's traces and working body replace those of the first, so they cancel out and
  // the growth is just the 2 new surfaces.
  EXPECT_EQ(factory->GetNumberOfObjects() - afterFirst, first.surfaces);
  // Deleting the operator leaves the surfaces of both runs, and nothing else of its own.
  op.reset();
  // Two runs with 2 surfaces each leave 4 objects more than before the first run.
  EXPECT_EQ(factory->GetNumberOfObjects() - before, 2 * first.surfaces);
}

TEST_F(FilletStyleOperatorTest, ChainsATorusAndAStraightFilletGivenInTheWrongOrder) {
  const double r = factory->GetResolution(0);
  std::vector<std::vector<const QelSurface*>> runs;
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "straight fillet reversed" : "straight fillet forward");
    const sample_fillets::TorusChain chain = sample_fillets::TorusThenStraight(*factory, reversed);
    // The straight fillet is listed before the torus in the shell, and in the second pass it is
    // also reversed; the operator has to find the order of the chain from the geometry.
    QelBody* fillets =
        QelCreateShellBody(factory, {chain.straight, chain.torus},
                           {chain.straight->GetLimits(), chain.torus->GetLimits()}, 1e-6);
    QelBody* floor = QelCreateFaceBody(factory, chain.floor, QelSurLimits());
    QelBody* walls = QelCreateShellBody(factory, {chain.cylinder, chain.wall},
                                        {chain.cylinder->GetLimits(), QelSurLimits()}, 1e-6);
    std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
        QelCreateFrFFilletStyleGlobalNurbsOpe(factory, config, floor, walls, fillets));
    QelTraceCapture capture;
    ASSERT_EQ(op->Run(), 0) << capture.GetText();
    ASSERT_EQ(op->GetResultSurfaces()->Size(), 2);
    QelRawCollint qualities;
    op->GetJunctionQualities(qualities);
    ASSERT_GE(qualities.Size(), 1);
    EXPECT_EQ(qualities[1], 1);
    const QelSurface* first = (*op->GetResultSurfaces())[1];
    const QelSurface* second = (*op->GetResultSurfaces())[2];
    double gap = 0, angle = 0;
    // End 1 of the first result is compared with end 0 of the second: the surfaces must come in
    // chain order and run the same way along the spine, however the inputs were given.
    BorderMismatch(*first, 1, *second, 0, gap, angle);
    EXPECT_LE(gap, r);
    EXPECT_LE(angle, 0.5);
    // The pointers may be kept beyond this pass, since result surfaces stay in the factory when
    // the operator is deleted.
    runs.push_back({first, second});
  }
  ASSERT_EQ(runs.size(), 2u);
  // The chain may start at either end: each surface of one run has its twin in the other.
  const auto farthest = [](const QelSurface& a, const QelSurface& b) {
    // One-sided measure: 21 by 5 points of `a` against a grid of 201 by 9 on `b`. The coarse
    // points fall on the fine grid, as i / 20 equals 10i / 200 and j / 4 equals 2j / 8, also when
    // a direction is reversed. Twins with matching parameters therefore give nearly zero rather
    // than the grid's step, which makes the tight bound below possible.
    double largest = 0;
    for (int i = 0; i <= 20; ++i)
      for (int j = 0; j <= 4; ++j) {
        const QelMathPoint p = a.EvalPoint(QelSurParam(i / 20.0, j / 4.0, a.GetLimits()));
        double best = 1e300;
        for (int m = 0; m <= 200; ++m)
          for (int n = 0; n <= 8; ++n)
            best = std::min(
                best, p.DistanceTo(b.EvalPoint(QelSurParam(m / 200.0, n / 8.0, b.GetLimits()))));
        largest = std::max(largest, best);
      }
    return largest;
  };
  for (int k = 0; k < 2; ++k) {
    // The chain may have been walked from its other end, so the twin can be either surface of the
    // second run.
    const double twin =
        std::min(farthest(*runs[0][k], *runs[1][0]), farthest(*runs[0][k], *runs[1][1]));
    EXPECT_LE(twin, 10 * r) << "surface " << k + 1;
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// The borders against the exact contact circles of the torus, which the engine never sees (the
// supports alone let a border slide along them), and the deviation records against that measure.
TEST_F(FilletStyleOperatorTest, TheBordersFollowTheExactContactCirclesOfTheTorus) {
  const double r = factory->GetResolution(0);
  QelMathTransformation local;
  // The samples are placed in space by a motion. Its inverse brings points back to the frame where
  // the torus axis is z and the floor is z = 0, in which the contact circles have simple
  // equations.
  ASSERT_TRUE(sample_fillets::Motion().Inverse(local));
  // Side 0 touches the floor along the circle of radius 10, side 1 the cylinder of radius 8 along
  // its circle at height 2.
  const auto contact = [&](const QelMathPoint& p, int side) {
    // The distance to a circle around z is the hypotenuse of the radial and the axial offset. For
    // side 0 the local point (6, 8, 0.003) has radius 10 and so lies 0.003 away; for side 1 the
    // point (8, 0, 2) gives 0.
    const QelMathPoint q = local * p;
    return std::hypot(std::hypot(q.GetX(), q.GetY()) - (side == 0 ? 10 : 8),
                      q.GetZ() - (side == 0 ? 0 : 2));
  };
  // Answers in the local frame, so the result's normal must also be moved by `local` before the
  // two are compared. On the cylinder side the normal is the radial direction, which exists only
  // away from the axis.
  const auto supportNormal = [&](const QelMathPoint& p, int side) {
    const QelMathPoint q = local * p;
    return side == 0 ? QelMathVector(0, 0, 1) : QelMathVector(q.GetX(), q.GetY(), 0).Normalized();
  };
  for (const char* name : {"torus, rolling", "torus, canonical"}) {
    for (int continuity : {2, 3}) {
      SCOPED_TRACE(std::string(name) + ", continuity " + std::to_string(continuity));
      QelFilletSurface* fillet = Fillet(name);
      ASSERT_TRUE(fillet);
      // The floor is the rolling fillet's first support and the canonical one's second.
      const int floorRecord = std::string(name) == "torus, rolling" ? 0 : 1;
      auto op = Operator(fillet);
      op->SetContinuity(continuity);
      ASSERT_EQ(op->Run(), 0);
      ASSERT_TRUE(op->GetResultSurfaces());
      // Indexed by side, 0 for the floor and 1 for the cylinder, and gathered over all surfaces of
      // the result.
      double measured[2] = {0, 0}, angle = 0;
      for (const QelSurface* result : *op->GetResultSurfaces()) {
        const QelSurLimits& limits = result->GetLimits();
        const QelMathPoint middle = result->EvalPoint(QelSurParam(0.5, 0, limits));
        // Which border of a result lies on which support is not taken for granted: the middle of
        // border 0 is given to the nearer circle, and border 1 then gets the other.
        const int first = contact(middle, 0) < contact(middle, 1) ? 0 : 1;
        for (int b = 0; b < 2; ++b) {
          const int side = b == 0 ? first : 1 - first;
          // Looks for the true peak along the border rather than the largest sample, because the
          // records are compared with it below and must not exceed it.
          measured[side] =
              std::max(measured[side],
                       joint_measures::ClimbedMaximum(
                           [&](double t) {
                             return contact(result->EvalPoint(QelSurParam(t, b, limits)), side);
                           },
                           0, 1, 400));
          for (int i = 0; i <= 400; ++i) {
            const QelSurParam param(i / 400.0, b, limits);
            const QelMathPoint p = result->EvalPoint(param);
            QelMathVector normal;
            ASSERT_TRUE(result->EvalNormal(param, normal));
            // The absolute value ignores which way the surface is oriented, so the angle runs from
            // 0 to 90 degrees.
            const double cosine =
                std::abs((local * normal).Normalized().Dot(supportNormal(p, side)));
            angle = std::max(angle, std::acos(std::min(cosine, 1.0)) * 180 / QelPI);
          }
        }
      }
      EXPECT_LT(measured[0], 10 * r);
      EXPECT_LT(measured[1], 10 * r);
      EXPECT_LT(angle, 0.05);
      // Each record is the largest distance it found, at most the climbed peaks of the measure.
      QelMathPoint a, b;
      // Indexed by deviation record, not by side; `floorRecord` translates. For the canonical
      // fillet it is 1, so recorded[1] belongs with measured[0].
      double recorded[2] = {-1, -1};
      ASSERT_EQ(op->GetDeviation1()->GetPosition(a, b, recorded[0]), 0);
      ASSERT_EQ(op->GetDeviation2()->GetPosition(a, b, recorded[1]), 0);
      EXPECT_LE(recorded[floorRecord], measured[0] + 1e-9);
      EXPECT_LE(recorded[1 - floorRecord], measured[1] + 1e-9);
      // The lower bound catches a record that was filled with too small a value, which the upper
      // bound alone would let through.
      EXPECT_GT(recorded[floorRecord], 0.5 * measured[0]);
      EXPECT_GT(recorded[1 - floorRecord], 0.5 * measured[1]);
    }
  }
}

// The G2 sections of the straight fillet of radius 3 bend by 1 / 2 in their middle, all along the
// spine (the curvature of the circle through three close points of the middle iso-curve).
TEST_F(FilletStyleOperatorTest, KeepsTheMidSectionCurvatureAlongTheStraightFillet) {
  for (const char* name : {"planes, rolling", "planes, canonical"}) {
    SCOPED_TRACE(name);
    auto op = Operator(Fillet(name));
    ASSERT_EQ(op->Run(), 0);
    ASSERT_EQ(op->GetResultSurfaces()->Size(), 1);
    const QelSurface* s = (*op->GetResultSurfaces())[1];
    const QelSurLimits& limits = s->GetLimits();
    for (double u : {0.05, 0.3, 0.5, 0.7, 0.95}) {
      // A small step in the section parameter keeps the three points close to the middle, where
      // the circle through them bends like the section itself.
      const double h = 1e-3;
      const QelMathPoint a = s->EvalPoint(QelSurParam(u, 0.5 - h, limits));
      const QelMathPoint b = s->EvalPoint(QelSurParam(u, 0.5, limits));
      const QelMathPoint c = s->EvalPoint(QelSurParam(u, 0.5 + h, limits));
      const double area = 0.5 * (b - a).Cross(c - a).Norm();
      // The circle through three points has curvature 4 * area / (product of the sides). A
      // triangle with sides 3, 4 and 5 has area 6, so 24 / 60 = 0.4, the inverse of its radius
      // 2.5.
      const double curvature = 4 * area / (a.DistanceTo(b) * b.DistanceTo(c) * c.DistanceTo(a));
      EXPECT_NEAR(curvature, 0.5, 1e-4) << "at " << u;
    }
  }
}

// Along the borders of the straight fillet the normals are the planes' (G1 contact).
TEST_F(FilletStyleOperatorTest, MeetsThePlanesTangentiallyAlongTheStraightFillet) {
  for (const char* name : {"planes, rolling", "planes, canonical"}) {
    SCOPED_TRACE(name);
    QelFilletSurface* fillet = Fillet(name);
    auto op = Operator(fillet);
    ASSERT_EQ(op->Run(), 0);
    const QelSurface* s = (*op->GetResultSurfaces())[1];
    // `side` names both the support and the border of the result, so border 0 has to lie on
    // support 0 here.
    for (int side = 0; side < 2; ++side) {
      const auto* plane = dynamic_cast<const QelSurface*>(fillet->GetSupport(side));
      std::unique_ptr<QelDistanceMinPtSur> distance(
          QelCreateDistanceMin(factory, config, QelMathPoint(), plane, QelSkillBasic));
      double angle = 0;
      for (int i = 0; i <= 200; ++i) {
        const QelSurParam param(i / 200.0, side, s->GetLimits());
        distance->SetPoint(s->EvalPoint(param));
        distance->Run();
        QelMathVector normal, planeNormal;
        ASSERT_TRUE(s->EvalNormal(param, normal));
        // The plane's normal is taken at the foot of the distance just computed, so this has to
        // follow Run for the same point.
        ASSERT_TRUE(plane->EvalNormal(distance->GetSurParam(), planeNormal));
        // For unit vectors the length of the cross product is the sine of the angle, which for
        // small angles is the angle in radians. It stays accurate near zero, where an arc cosine
        // would lose half of its digits, and it ignores orientation.
        angle = std::max(angle, normal.Normalized().Cross(planeNormal.Normalized()).Norm());
      }
      EXPECT_LT(angle, 1e-6) << "side " << side;
    }
  }
}

// A fillet whose first support is an edge curve finds its face in support body 1 under the middle
// of its trace of side 0 (it has no reference surface, so no traces of its own). Without such a
// face the run answers 111 and leaves nothing in the factory.
TEST_F(FilletStyleOperatorTest, LooksForTheFaceUnderAnEdgeCurveSupportAtTheMiddleOfItsTrace) {
  QelFilletSurface* plain = Fillet("planes, rolling");
  auto* floor = dynamic_cast<QelSurface*>(plain->GetSupport(0));
  auto* wall = dynamic_cast<QelSurface*>(plain->GetSupport(1));
  ASSERT_TRUE(floor && wall);
  // The limits of 50 each way give the face real boundary edges, one of which then serves as the
  // support curve.
  QelBody* edgeBody = QelCreateFaceBody(factory, floor, QelSurLimits(-50, -50, 50, 50));
  QelFace* edgeFace = QelFrFFSTopologicalUtilities::GetIthFaceFromBody(edgeBody, 1);
  ASSERT_TRUE(edgeFace);
  ASSERT_GE(edgeFace->GetEdges().Size(), 1);
  QelEdgeCurve* edgeCurve = edgeFace->GetEdges()[1]->GetCurve();
  ASSERT_TRUE(edgeCurve);
  // Takes over the definition, the second support and both traces of the plain fillet, so only the
  // first support differs.
  QelFilletSurface* fillet = factory->CreateFilletSurface(
      plain->GetDefinition(), 1, edgeCurve, wall, plain->GetTrace(0), plain->GetTrace(1));
  ASSERT_TRUE(fillet);
  QelBody* fillets = QelCreateShellBody(factory, {fillet}, {fillet->GetLimits()}, 1e-6);
  QelBody* walls = QelCreateFaceBody(factory, wall, QelSurLimits());
  {
    // The floor's plane carries the trace of side 0, so the search under the middle of that trace
    // finds this face.
    QelBody* floors = QelCreateFaceBody(factory, floor, QelSurLimits());
    std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
        QelCreateFrFFilletStyleGlobalNurbsOpe(factory, config, floors, walls, fillets));
    EXPECT_EQ(op->Run(), 0) << op->GetError();
    ASSERT_TRUE(op->GetResultSurfaces());
    EXPECT_EQ(op->GetResultSurfaces()->Size(), 1);
  }
  // A support body whose only face lies far from the trace.
  QelPlane* far =
      factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, 500), QelMathVector(0, 0, 1)));
  QelBody* elsewhere = QelCreateFaceBody(factory, far, QelSurLimits());
  // As it is declared before the operator, this check ends after the operator is gone and includes
  // its clean-up.
  ObjectCountCheck unchanged(factory);
  std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
      QelCreateFrFFilletStyleGlobalNurbsOpe(factory, config, elsewhere, walls, fillets));
  // This failure is told by the answer alone: GetError stays 0, unlike the failures that answer 1
  // and set an error.
  EXPECT_EQ(op->Run(), 111);
  EXPECT_EQ(op->GetError(), 0);
  EXPECT_EQ(op->GetResultSurfaces(), nullptr);
}

// A face on a surface that is not a fillet takes its boundary lines as traces: they are the
// face's own and stay.
TEST_F(FilletStyleOperatorTest, KeepsTheBoundaryLinesOfAFaceThatIsNotAFillet) {
  QelFilletSurface* fillet = Fillet("planes, rolling");
  // The face is laid on the surface that defines the fillet, not on the fillet itself. The cast
  // only drops the const that the shell builder does not accept.
  auto* section = const_cast<QelSurface*>(fillet->GetDefinition());
  ASSERT_TRUE(section);
  QelBody* faces = QelCreateShellBody(factory, {section}, {fillet->GetLimits()}, 1e-6);
  QelFace* face = QelFrFFSTopologicalUtilities::GetIthFaceFromBody(faces, 1);
  ASSERT_TRUE(face);
  // Collected before the run, so that the same curves can be looked up afterwards. Edges without a
  // curve on this surface are skipped.
  std::vector<QelCurve*> boundary;
  for (QelEdge* edge : face->GetEdges())
    if (QelPCurve* line = edge->GetCurve()->GetPCurve(section)) boundary.push_back(line);
  // Without a line the final loop would check nothing and still pass.
  ASSERT_FALSE(boundary.empty());
  QelBody* support1 =
      QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(0)), QelSurLimits());
  QelBody* support2 =
      QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(1)), QelSurLimits());
  std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
      QelCreateFrFFilletStyleGlobalNurbsOpe(factory, config, support1, support2, faces));
  QelTraceCapture capture;
  EXPECT_EQ(op->Run(), 0) << op->GetError() << capture.GetText();
  for (QelCurve* line : boundary) EXPECT_TRUE(IsValidGeometricObject(line));
}

}  // namespace
}  // namespace galvorn
