/*
 * Runs the fillet operator, and in one test the chain engine itself, with substitute continuity
 * improvers to see what becomes of the surfaces an improver returns. The substitutes improve
 * nothing: they note the surfaces given to SetInputs, and answer in GetResult with null, the same
 * surface or a copy with moved corners, or raise an error in Run. An answer rests on state kept
 * from the latest SetInputs, so that call has to come first. The tests then compare poles,
 * borders, trace limits and the number of objects in the factory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/surface/fillet/continuity_improver.h"
#include "galvorn/surface/fillet/fillet_style_operator.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "support/fillets.h"
#include "support/geometry_fixture.h"
#include "surface/fillet/engine/fillet_global_nurbs.h"

namespace galvorn {
namespace {

/// A stand-in improver: answers null, the segment itself, or a copy of it with its four corner
/// poles moved, for every surface or only for one it was given before (the surface stored before
/// the segment, in a swapped attempt); or raises a platform error from its run.
class StandInImprover : public QelFrFFSContinuityImprover {
 public:
  // kRaise takes effect in Run, the other answers in GetResult.
  enum class Answer { kNothing, kSame, kMovedCorners, kRaise, kMovedCornersWhenSeen };
  StandInImprover(QelGeoFactory* factory, Answer answer, double shift)
      : _Factory(factory), _Answer(answer), _Shift(shift) {}

  void SetInputs(QelSurface*, QelSurface*, QelNurbsSurface* surface, QelIsoParameter, QelGeometry*,
                 int, QelGeometry*, int) override {
    // The search has to come before the surface is appended; the other way round every surface
    // would count as seen.
    _Seen = std::find(_Given.begin(), _Given.end(), surface) != _Given.end();
    _Given.push_back(surface);
    _Surface = surface;
  }
  // The settings from here to SetMode have no influence on the answer and are dropped.
  void SetContinuities(int, int, int) override {}
  void SetTolerances(double, double, double, double) override {}
  void SetArcs(int, int, int, int, int) override {}
  void SetFaceTraces(QelPCurve*, QelPCurve*) override {}
  void SetConnectionPoint(const QelSurParam&) override {}
  void SetRibbonRatio(double) override {}
  void SetMode(int) override {}
  void Run() override {
    // Counted before the error is raised, so a failing run counts too; the error test expects
    // exactly 1.
    ++runs;
    if (_Answer == Answer::kRaise) QelVyrRaiseNull();
  }
  void GetResult(QelSurface*& surface) override {
    // Null is the starting answer and remains so for kNothing, for kRaise and for a surface seen
    // for the first time under kMovedCornersWhenSeen.
    surface = nullptr;
    if (_Answer == Answer::kSame) surface = _Surface;
    if (_Answer == Answer::kMovedCornersWhenSeen && !_Seen) return;
    if (_Answer != Answer::kMovedCorners && _Answer != Answer::kMovedCornersWhenSeen) return;
    ++copies;
    // The surface given keeps its poles; the answer is a new surface in the factory. The improver
    // keeps no pointer to it, so its removal is up to the caller.
    QelNurbsSurface* copy =
        QelMathNurbsBipar(nullptr, _Surface, nullptr).ConvertToNurbsSurface(_Factory, 0);
    const int nU = copy->GetNumberOfControlPointsU(), nV = copy->GetNumberOfControlPointsV();
    for (int iU : {1, nU})
      for (int iV : {1, nV}) {
        // Stored before the move. The list grows by four points per copy and is not emptied
        // between calls.
        originalCorners.push_back(copy->GetOneControlPoint(iU, iV));
        copy->SetOneControlPoint(iU, iV,
                                 copy->GetOneControlPoint(iU, iV) + QelMathVector(_Shift, 0, 0));
      }
    surface = copy;
  }

  int runs = 0, copies = 0;
  std::vector<QelMathPoint> originalCorners;

 private:
  QelGeoFactory* _Factory;
  Answer _Answer;
  double _Shift;
  // The surface of the latest SetInputs, which GetResult returns or copies.
  QelNurbsSurface* _Surface = nullptr;
  // Entries are only compared by address and not followed, so they may outlast the surfaces they
  // point to.
  std::vector<QelNurbsSurface*> _Given;
  bool _Seen = false;
};

class ContinuityImproverTest : public GeometryTest {
 protected:
  /// The quarter torus through the operator, with the improver when one is given.
  std::vector<QelNurbsSurface*> Run(QelSoftwareConfiguration* configuration,
                                    QelFrFFSContinuityImprover* improver) {
    QelFilletSurface* fillet = nullptr;
    for (const sample_fillets::Sample& sample : sample_fillets::AllFillets(*factory))
      if (sample.name == "torus, rolling") fillet = sample.fillet;
    QelBody* fillets = QelCreateShellBody(factory, {fillet}, {fillet->GetLimits()}, 1e-6);
    QelBody* support1 = QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(0)),
                                          QelSurLimits());
    QelBody* support2 = QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(1)),
                                          QelSurLimits());
    std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
        QelCreateFrFFilletStyleGlobalNurbsOpe(factory, configuration, support1, support2, fillets));
    // The improver and its tolerances are set together and before the operator runs; without an
    // improver neither call is made, which gives the plain run used for comparison.
    if (improver) {
      op->SetSupportFaceControl(1, improver);
      op->SetConnectionTolerances(factory->GetResolution(0), 1e-6, 0.05, 1e-6);
    }
    std::vector<QelNurbsSurface*> results;
    // A failed run gives an empty vector, so callers check the size before they read a surface.
    if (op->Run() != 0) return results;
    for (QelSurface* surface : *op->GetResultSurfaces())
      results.push_back(dynamic_cast<QelNurbsSurface*>(surface));
    // The operator is destroyed on return while callers go on to read these surfaces, so they have
    // to outlive it in the factory.
    return results;
  }

  // Nets of different size give 1e300, which fails any sensible tolerance and avoids reading poles
  // that one of them lacks. Only poles are compared, not knots or weights.
  static double PoleDistance(const QelNurbsSurface& a, const QelNurbsSurface& b) {
    if (a.GetNumberOfControlPointsU() != b.GetNumberOfControlPointsU() ||
        a.GetNumberOfControlPointsV() != b.GetNumberOfControlPointsV())
      return 1e300;
    double largest = 0;
    for (int i = 1; i <= a.GetNumberOfControlPointsU(); ++i)
      for (int k = 1; k <= a.GetNumberOfControlPointsV(); ++k)
        largest =
            std::max(largest, a.GetOneControlPoint(i, k).DistanceTo(b.GetOneControlPoint(i, k)));
    return largest;
  }
};

TEST_F(ContinuityImproverTest, AnImproverThatChangesNothingLeavesTheRunAlone) {
  const std::vector<QelNurbsSurface*> plain = Run(config, nullptr);
  ASSERT_FALSE(plain.empty());
  for (auto answer : {StandInImprover::Answer::kNothing, StandInImprover::Answer::kSame}) {
    StandInImprover improver(factory, answer, 0);
    const std::vector<QelNurbsSurface*> improved = Run(config, &improver);
    // Without this check the comparison below would also pass if the improver had never been
    // called.
    EXPECT_GT(improver.runs, 0);
    ASSERT_EQ(improved.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i)
      EXPECT_LE(PoleDistance(*plain[i], *improved[i]), 1e-12);
  }
}

TEST_F(ContinuityImproverTest, MovedCornersGoBackAtTheNewestLevelOnly) {
  const double shift = 10 * factory->GetResolution(0);
  for (bool newest : {true, false}) {
    SCOPED_TRACE(newest ? "newest level" : "before the repositioning of the corners");
    // One below the level that brings the repositioning gives a configuration without it, in which
    // the moved corners have to stay moved.
    QelSoftwareConfiguration* configuration =
        newest ? config
               : GetVyrSoftwareConfiguration(
                     QelVyrVersionLevel_Fillet_XScaleRepositioningExtremities - 1);
    StandInImprover improver(factory, StandInImprover::Answer::kMovedCorners, shift);
    const std::vector<QelNurbsSurface*> results = Run(configuration, &improver);
    ASSERT_EQ(results.size(), 1u);
    // Four points mean that exactly one copy was made, so they can be matched with the corners of
    // the only result.
    ASSERT_EQ(improver.originalCorners.size(), 4u);
    const QelNurbsSurface& s = *results[0];
    const int nU = s.GetNumberOfControlPointsU(), nV = s.GetNumberOfControlPointsV();
    // Steps through originalCorners in the order in which GetResult stored them: (1, 1), (1, nV),
    // (nU, 1), (nU, nV).
    int corner = 0;
    for (int iU : {1, nU})
      for (int iV : {1, nV}) {
        const double moved =
            s.GetOneControlPoint(iU, iV).DistanceTo(improver.originalCorners[corner++]);
        // Exactly zero at the newest level, as the corners have to be the old points again; the
        // shifted distance is computed and may carry rounding.
        if (newest)
          EXPECT_EQ(moved, 0.0);
        else
          EXPECT_NEAR(moved, shift, 1e-12);
      }
  }
}

TEST_F(ContinuityImproverTest, AnErrorOfTheImproverLeavesNothingInTheFactory) {
  QelFilletSurface* fillet = nullptr;
  for (const sample_fillets::Sample& sample : sample_fillets::AllFillets(*factory))
    if (sample.name == "torus, rolling") fillet = sample.fillet;
  ASSERT_TRUE(fillet);
  QelBody* fillets = QelCreateShellBody(factory, {fillet}, {fillet->GetLimits()}, 1e-6);
  QelBody* support1 =
      QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(0)), QelSurLimits());
  QelBody* support2 =
      QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(1)), QelSurLimits());
  // The bodies and the improver are made ahead of the inner scope, so they are no part of the
  // change in object count.
  StandInImprover improver(factory, StandInImprover::Answer::kRaise, 0);
  {
    // The segment in hand and the trims of the attempt leave with the results.
    ObjectCountCheck unchanged(factory);
    // Locals are destroyed in reverse order, so the operator goes before the count check declared
    // above it and has released its objects by then.
    std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
        QelCreateFrFFilletStyleGlobalNurbsOpe(factory, config, support1, support2, fillets));
    op->SetSupportFaceControl(1, &improver);
    op->SetConnectionTolerances(factory->GetResolution(0), 1e-6, 0.05, 1e-6);
    // The error raised inside the improver has to come out as a non-zero return value, not as an
    // exception in the test.
    EXPECT_NE(op->Run(), 0);
    // After a failure the list itself is null, not an empty list, so a caller must test the return
    // value before dereferencing it.
    EXPECT_EQ(op->GetResultSurfaces(), nullptr);
  }
  // A single call shows that the operator made no further attempt after the error.
  EXPECT_EQ(improver.runs, 1);
}

// A swapped attempt improves the surface stored before the segment: the stored entry and its two
// borders move onto the improved surface, and the old surface leaves the factory.
TEST_F(ContinuityImproverTest, ASwappedImprovementReplacesTheStoredSurfaceAndItsBorders) {
  const sample_fillets::TorusChain chain = sample_fillets::TorusThenStraight(*factory, false);
  QelBody* fillets =
      QelCreateShellBody(factory, {chain.straight, chain.torus},
                         {chain.straight->GetLimits(), chain.torus->GetLimits()}, 1e-6);
  QelBody* floor = QelCreateFaceBody(factory, chain.floor, QelSurLimits());
  QelBody* walls = QelCreateShellBody(factory, {chain.cylinder, chain.wall},
                                      {chain.cylinder->GetLimits(), QelSurLimits()}, 1e-6);
  // This improver changes a surface only when it receives it a second time, so an improvement here
  // has to come from a surface already given in an earlier attempt.
  StandInImprover improver(factory, StandInImprover::Answer::kMovedCornersWhenSeen,
                           10 * factory->GetResolution(0));
  std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
      QelCreateFrFFilletStyleGlobalNurbsOpe(factory, config, floor, walls, fillets));
  op->SetSupportFaceControl(1, &improver);
  op->SetConnectionTolerances(factory->GetResolution(0), 1e-6, 0.05, 1e-6);
  ASSERT_EQ(op->Run(), 0);
  // Proves that a surface was handed over again and replaced; otherwise the checks below would
  // pass on a run without any replacement.
  ASSERT_GT(improver.copies, 0);
  const QelListPtrQelSurface& results = *op->GetResultSurfaces();
  QelListPtrQelCurve borders1, borders2;
  op->GetTraceCurves(borders1, borders2);
  // The border lists run parallel to the results: entry i of each belongs to result i, which the
  // loop relies on.
  ASSERT_EQ(borders1.Size(), results.Size());
  ASSERT_EQ(borders2.Size(), results.Size());
  for (int i = 1; i <= results.Size(); ++i) {
    SCOPED_TRACE(i);
    // A list entry that still pointed to the removed surface would fail here, before anything is
    // read through it.
    EXPECT_TRUE(IsValidGeometricObject(results[i]));
    for (QelCurve* border : {borders1[i], borders2[i]}) {
      ASSERT_TRUE(IsValidGeometricObject(border));
      const auto* line = dynamic_cast<const QelPCurve*>(border);
      ASSERT_TRUE(line);
      // Compared by address, so a border left on the old surface fails even if the two surfaces
      // have the same shape there.
      EXPECT_EQ(line->GetSupport(), results[i]);
    }
  }
}

// Every attempt narrows the face's stored traces and makes trims and traces of its own: when the
// attempt ends the traces have their limits back and the rest has left the factory.
TEST_F(ContinuityImproverTest, AttemptsLeaveTheFaceTracesAndTheFactoryAsTheyFoundThem) {
  QelFilletSurface* fillet = nullptr;
  for (const sample_fillets::Sample& sample : sample_fillets::AllFillets(*factory))
    if (sample.name == "torus, rolling") fillet = sample.fillet;
  ASSERT_TRUE(fillet);
  // The limits are taken before any operator exists, as the traces belong to the sample fillet and
  // are shared by both runs below.
  QelCrvLimits limits[2];
  for (int side = 0; side < 2; ++side) {
    ASSERT_TRUE(fillet->GetTrace(side));
    limits[side] = fillet->GetTrace(side)->GetLimits();
  }
  QelBody* fillets = QelCreateShellBody(factory, {fillet}, {fillet->GetLimits()}, 1e-6);
  QelBody* support1 =
      QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(0)), QelSurLimits());
  QelBody* support2 =
      QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(1)), QelSurLimits());
  int left[2] = {0, 0};
  // The first pass runs without the improver and sets the count to compare with; the second runs
  // with it on the same bodies.
  for (int withImprover = 0; withImprover < 2; ++withImprover) {
    StandInImprover improver(factory, StandInImprover::Answer::kNothing, 0);
    // Counted anew in each pass, since surfaces left by the first would otherwise be charged to
    // the second.
    const int before = factory->GetNumberOfObjects();
    {
      std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
          QelCreateFrFFilletStyleGlobalNurbsOpe(factory, config, support1, support2, fillets));
      if (withImprover) {
        op->SetSupportFaceControl(1, &improver);
        op->SetConnectionTolerances(factory->GetResolution(0), 1e-6, 0.05, 1e-6);
      }
      ASSERT_EQ(op->Run(), 0);
      // Read while the operator is still alive, so the number includes its results and whatever
      // else it holds at that moment.
      left[withImprover] = factory->GetNumberOfObjects() - before;
    }
    if (withImprover) {
      EXPECT_GT(improver.runs, 0);
    }
  }
  // How many objects a run leaves is not fixed in advance; equal numbers show that the attempts
  // with the improver left nothing beyond what a plain run leaves.
  EXPECT_EQ(left[1], left[0]);
  for (int side = 0; side < 2; ++side) {
    const QelCrvLimits now = fillet->GetTrace(side)->GetLimits();
    // Compared without tolerance: the old limits have to be put back, not recomputed to nearly the
    // same values.
    EXPECT_EQ(now.GetLowValue(), limits[side].GetLowValue());
    EXPECT_EQ(now.GetHighValue(), limits[side].GetHighValue());
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

/// Answers null, and keeps what it was asked to fix each surface against.
class TrimRecorder : public QelFrFFSContinuityImprover {
 public:
  void SetInputs(QelSurface*, QelSurface*, QelNurbsSurface* surface, QelIsoParameter,
                 QelGeometry* previousTrim, int, QelGeometry*, int) override {
    // Every call appends a pair, so a surface tried several times appears several times, perhaps
    // with a different trim each time.
    given.emplace_back(surface, previousTrim);
  }
  void SetContinuities(int, int, int) override {}
  void SetTolerances(double, double, double, double) override {}
  void SetArcs(int, int, int, int, int) override {}
  void SetFaceTraces(QelPCurve*, QelPCurve*) override {}
  void SetConnectionPoint(const QelSurParam&) override {}
  void SetRibbonRatio(double) override {}
  void SetMode(int) override {}
  void Run() override {}
  // With null as the answer no surface is replaced by the improver, so the addresses recorded can
  // be looked up among the engine's results.
  void GetResult(QelSurface*& surface) override { surface = nullptr; }

  std::vector<std::pair<QelNurbsSurface*, QelGeometry*>> given;
};

// A later segment whose traces fail looks up the surface stored before it: the improver is told
// to fix the segment against that surface from the first attempt on.
TEST_F(ContinuityImproverTest, ALaterSegmentIsFixedAgainstTheSurfaceStoredBeforeIt) {
  QelFilletSurface* fillet = nullptr;
  for (const sample_fillets::Sample& sample : sample_fillets::AllFillets(*factory))
    if (sample.name == "torus, rolling") fillet = sample.fillet;
  ASSERT_TRUE(fillet);
  double uLow, vLow, uHigh, vHigh;
  fillet->GetLimits().GetExtremities(uLow, vLow, uHigh, vHigh);
  const QelMathPoint origin = fillet->EvalPoint(QelSurParam(uLow, vLow));
  // The fillet is cut across its longer direction, judged by the chords from the low corner; cuts
  // the other way would not give faces that follow one another along the spine.
  const bool alongU = origin.DistanceTo(fillet->EvalPoint(QelSurParam(uHigh, vLow))) >
                      origin.DistanceTo(fillet->EvalPoint(QelSurParam(uLow, vHigh)));
  std::vector<QelSurface*> surfaces;
  std::vector<QelSurLimits> pieces;
  for (int i = 0; i < 3; ++i) {
    // The middle piece runs from 1/3 to 2/3. The end of one piece and the start of the next are
    // the same quotient, so no gap or overlap arises between them.
    const double a = i / 3.0, b = (i + 1) / 3.0;
    surfaces.push_back(fillet);
    pieces.push_back(
        alongU ? QelSurLimits(uLow + a * (uHigh - uLow), vLow, uLow + b * (uHigh - uLow), vHigh)
               : QelSurLimits(uLow, vLow + a * (vHigh - vLow), uHigh, vLow + b * (vHigh - vLow)));
  }
  QelBody* fillets = QelCreateShellBody(factory, surfaces, pieces, 1e-6);
  QelBody* support1 =
      QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(0)), QelSurLimits());
  QelBody* support2 =
      QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(1)), QelSurLimits());
  QelListPtrQelFace faces;
  // One supports list and one traces list serve both sides below, because the entries would be the
  // same: 1 and 0 for each face.
  QelRawCollint supports, traces, order, orientations, connections;
  for (int i = 1; i <= 3; ++i) {
    faces.Append(QelFrFFSTopologicalUtilities::GetIthFaceFromBody(fillets, i));
    supports.Append(1);
    traces.Append(0);
  }
  // Reads the faces appended above and fills the other three lists, which the engine's constructor
  // then takes.
  QelFrFFSTopologicalUtilities::GetSequenceOfFaces(config, faces, fillets, order, orientations,
                                                   connections, 1e-3, 0.5 * 0.5 * 3.14159 / 180,
                                                   0.05, 0.5);
  ASSERT_EQ(order.Size(), 3);
  const double r = factory->GetResolution(0);
  QelFrFFSFilletGlobalNurbs engine(factory, config, 50 * r, support1, support1, support2, support2,
                                   nullptr, nullptr, faces, supports, supports, traces, traces,
                                   order, orientations, connections);
  // One fillet of the three faces, cut at every interior knot.
  engine.SetParameters(6, 1000, 0, 0.0, 0, 50 * r, 1, 0, 0, 0, 1, 0, 0, 0);
  // With merging on, the three faces on the same supports could be gathered into one surface, and
  // there would be no later segment to look at.
  engine.SetMergeSameSupports(false);
  TrimRecorder improver;
  // The improver and the tolerances have to be in place before Run, which is when the pairs are
  // recorded.
  engine.SetContinuityImprover(1, &improver);
  engine.SetTolerances(r, 1e-6, 0.05, 1e-6);
  engine.Run();
  QelListPtrQelSurface results;
  QelListPtrQelFace resultFaces;
  QelListPtrQelBody bodies;
  QelRawCollint isoTypes, s1, s2, t1, t2;
  QelListPtrQelCurve curves1, curves2;
  engine.GetResults(results, resultFaces, bodies, isoTypes, s1, s2, t1, t2, curves1, curves2);
  ASSERT_EQ(results.Size(), 3);
  int later = 0;
  // Surfaces are matched by address with the final results; one that did not become a result
  // matches nothing and is passed over.
  for (const auto& [surface, previousTrim] : improver.given) {
    // Begins at 2 because the first result has no surface stored before it.
    for (int i = 2; i <= results.Size(); ++i) {
      if (surface != results[i]) continue;
      ++later;
      EXPECT_EQ(previousTrim, results[i - 1]) << "segment " << i;
    }
  }
  // Results 2 and 3 give two matches if each is handed over once. Without this bound the loop
  // would also pass when nothing matched at all.
  EXPECT_GE(later, 2);
}

}  // namespace
}  // namespace galvorn
