/*
 * Runs the fillet chain engine on sample fillets and measures the surfaces it returns against the
 * supports and contact curves of those samples. The fixture turns a sample into bodies, a face
 * list and matching integer lists, either as one face or cut into several along the spine, and
 * hands them to an engine with common parameters. Tests change settings before Run and ask for
 * results or deviations only after it. Two tests fill in a QelFrFFSChainRun and a segment by hand
 * and call RepairExtremities directly. Result lists count from 1, while the two sides of a fillet
 * are numbered 0 and 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/surface/fillet/deviation_record.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "support/fillets.h"
#include "support/geometry_fixture.h"
#include "surface/fillet/engine/fillet_global_nurbs.h"

namespace galvorn {
namespace {

/// One fillet face between its two supports, each in a body of its own.
struct OneFaceChain {
  // Bare pointers that this struct does not free; copies of a chain refer to the same bodies.
  QelBody* fillets = nullptr;
  QelBody* support1 = nullptr;
  QelBody* support2 = nullptr;
  QelListPtrQelFace faces;
  // Both builders append one entry per face to the support and trace lists, so entry i of each
  // goes with faces[i].
  QelRawCollint supports1, supports2, traces1, traces2, order, orientations, connections;
};

class ChainEngineTest : public GeometryTest {
 protected:
  // Names are matched exactly. An unknown name gives null, so callers assert the pointer before
  // they use it.
  QelFilletSurface* Fillet(const std::string& name) {
    for (const sample_fillets::Sample& sample : sample_fillets::AllFillets(*factory))
      if (sample.name == name) return sample.fillet;
    return nullptr;
  }

  // A single face needs no search for its sequence: order and orientation are written directly as
  // 1, and connections stays empty.
  OneFaceChain Chain(QelFilletSurface* fillet) {
    OneFaceChain chain;
    chain.fillets = QelCreateShellBody(factory, {fillet}, {fillet->GetLimits()}, 1e-6);
    chain.support1 = QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(0)),
                                       QelSurLimits());
    chain.support2 = QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(1)),
                                       QelSurLimits());
    chain.faces.Append(QelFrFFSTopologicalUtilities::GetIthFaceFromBody(chain.fillets, 1));
    chain.supports1.Append(1);
    chain.supports2.Append(1);
    chain.traces1.Append(0);
    chain.traces2.Append(0);
    chain.order.Append(1);
    chain.orientations.Append(1);
    return chain;
  }

  /// The fillet cut along its spine into faces of lengths in the given proportions, chained.
  OneFaceChain Pieces(QelFilletSurface* fillet, const std::vector<double>& proportions) {
    OneFaceChain chain;
    const QelSurLimits limits = fillet->GetLimits();
    double uLow, vLow, uHigh, vHigh;
    limits.GetExtremities(uLow, vLow, uHigh, vHigh);
    // The spine may run along U or V, so the direction with the longer chord from the low corner
    // is taken. This needs a fillet whose ends lie farther apart than its two borders; a spine
    // that nearly closes on itself would have a short chord and be mistaken for the cross
    // direction.
    const QelMathPoint origin = fillet->EvalPoint(limits.GetLow());
    const bool alongU = origin.DistanceTo(fillet->EvalPoint(QelSurParam(uHigh, vLow))) >
                        origin.DistanceTo(fillet->EvalPoint(QelSurParam(uLow, vHigh)));
    double total = 0;
    for (double p : proportions) total += p;
    std::vector<QelSurface*> surfaces;
    std::vector<QelSurLimits> pieces;
    double at = 0;
    for (double p : proportions) {
      // With {7, 19, 11} the total is 37 and the cuts fall at 0, 7/37, 26/37 and 1 of the range.
      // The b of one piece and the a of the next come from the same running sum, so neighbours
      // share their boundary parameter. The shares are taken in parameter, and become shares of
      // length only where the parameter runs evenly along the spine.
      const double a = at / total, b = (at + p) / total;
      at += p;
      // Every piece lies on the same surface object; only the limits differ.
      surfaces.push_back(fillet);
      pieces.push_back(
          alongU ? QelSurLimits(uLow + a * (uHigh - uLow), vLow, uLow + b * (uHigh - uLow), vHigh)
                 : QelSurLimits(uLow, vLow + a * (vHigh - vLow), uHigh, vLow + b * (vHigh - vLow)));
    }
    chain.fillets = QelCreateShellBody(factory, surfaces, pieces, 1e-6);
    chain.support1 = QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(0)),
                                       QelSurLimits());
    chain.support2 = QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(1)),
                                       QelSurLimits());
    // Faces of a body are counted from 1, hence the loop from 1 to size inclusive.
    for (size_t i = 1; i <= proportions.size(); ++i) {
      chain.faces.Append(QelFrFFSTopologicalUtilities::GetIthFaceFromBody(chain.fillets, i));
      chain.supports1.Append(1);
      chain.supports2.Append(1);
      chain.traces1.Append(0);
      chain.traces2.Append(0);
    }
    // Fills order, orientations and connections from the faces, so it has to follow the loop that
    // appends them. The angle 0.5 * 0.5 * 3.14159 / 180 is a quarter of a degree in radians, about
    // 0.00436.
    QelFrFFSTopologicalUtilities::GetSequenceOfFaces(
        config, chain.faces, chain.fillets, chain.order, chain.orientations, chain.connections,
        1e-3, 0.5 * 0.5 * 3.14159 / 180, 0.05, 0.5);
    return chain;
  }

  // Each support body is passed twice in a row, so both places given to a side refer to the same
  // body.
  std::unique_ptr<QelFrFFSFilletGlobalNurbs> Engine(const OneFaceChain& chain) {
    auto engine = std::make_unique<QelFrFFSFilletGlobalNurbs>(
        factory, config, 50 * factory->GetResolution(0), chain.support1, chain.support1,
        chain.support2, chain.support2, nullptr, nullptr, chain.faces, chain.supports1,
        chain.supports2, chain.traces1, chain.traces2, chain.order, chain.orientations,
        chain.connections);
    // The first argument is the order, so 6 asks for degree 5. The sixth repeats the length of
    // fifty resolutions given to the constructor. A test that needs other values calls
    // SetParameters again before Run.
    engine->SetParameters(6, 1000, 0, 0.0, 0, 50 * factory->GetResolution(0), 1, 0, 0, 0, 1, 0, 0,
                          0);
    return engine;
  }

  /// The largest distance from the border at cross value `side` to the support, densely sampled.
  double BorderDistance(const QelSurface& result, int side, const QelSurface* support) {
    // One distance object serves all samples. Its first point is a placeholder that SetPoint
    // replaces, and Run must follow each SetPoint before the distance is read.
    std::unique_ptr<QelDistanceMinPtSur> distance(
        QelCreateDistanceMin(factory, config, QelMathPoint(), support, QelSkillBasic));
    double largest = 0;
    for (int i = 0; i <= 200; ++i) {
      // The parameters are ratios of the limits: i / 200.0 goes from 0 to 1 along U, and side 0 or
      // 1 picks the low or high V border. The largest of these 201 samples is a lower bound, since
      // a peak between two of them goes unseen.
      distance->SetPoint(result.EvalPoint(QelSurParam(i / 200.0, side, result.GetLimits())));
      distance->Run();
      largest = std::max(largest, distance->GetDistance());
    }
    return largest;
  }
};

// Border 0 of the single result has to lie on support 0 and border 1 on support 1, which also
// fixes the way the surface runs across.
TEST_F(ChainEngineTest, ReplacesAStraightFilletByOneSurfaceOnItsSupports) {
  for (const char* name : {"planes, rolling", "planes, canonical"}) {
    SCOPED_TRACE(name);
    QelFilletSurface* fillet = Fillet(name);
    ASSERT_TRUE(fillet);
    const OneFaceChain chain = Chain(fillet);
    auto engine = Engine(chain);
    engine->Run();
    QelListPtrQelSurface surfaces;
    QelListPtrQelFace faces;
    QelListPtrQelBody bodies;
    QelRawCollint isoTypes, s1, s2, t1, t2;
    QelListPtrQelCurve curves1, curves2;
    engine->GetResults(surfaces, faces, bodies, isoTypes, s1, s2, t1, t2, curves1, curves2);
    ASSERT_EQ(surfaces.Size(), 1);
    EXPECT_EQ(isoTypes.Size(), 1);
    EXPECT_EQ(isoTypes[1], 2);
    ASSERT_EQ(curves1.Size(), 1);
    const auto* support1 = dynamic_cast<const QelSurface*>(fillet->GetSupport(0));
    const auto* support2 = dynamic_cast<const QelSurface*>(fillet->GetSupport(1));
    EXPECT_LT(BorderDistance(*surfaces[1], 0, support1), 1e-6);
    EXPECT_LT(BorderDistance(*surfaces[1], 1, support2), 1e-6);

    QelFrFFSFilletDevInfo record1, record2;
    engine->ComputeTraceDeviations(record1, record2);
    QelMathPoint onResult, onTrace;
    // A distance cannot be negative, so if the value were left at -1 the comparison with the
    // distance between the points would fail.
    double deviation = -1;
    // A return of 0 means that a pair of points was recorded; any other value would leave nothing
    // to compare, hence the assertion.
    ASSERT_EQ(record1.GetPosition(onResult, onTrace, deviation), 0);
    EXPECT_NEAR(onResult.DistanceTo(onTrace), deviation, 1e-12);
    EXPECT_LE(deviation, BorderDistance(*surfaces[1], 0, support1) + 1e-9);
  }
}

// The three faces must end up in one surface by either way: by merging faces on the same supports
// beforehand, or without merging when internal continuity 2 is asked for.
TEST_F(ChainEngineTest, GathersFacesOnTheSameSupportsIntoOneSurface) {
  QelFilletSurface* fillet = Fillet("planes, rolling");
  ASSERT_TRUE(fillet);
  const auto* support1 = dynamic_cast<const QelSurface*>(fillet->GetSupport(0));
  // A case changes only the merging switch and the eighth and first arguments of SetParameters;
  // the other arguments equal those set in Engine.
  struct Case {
    const char* name;
    bool merge;
    int internalContinuity;
    int order;
  };
  for (const Case& c : {Case{"merged", true, 0, 6}, Case{"internal continuity 2", false, 2, 6},
                        Case{"order 2", true, 0, 2}}) {
    SCOPED_TRACE(c.name);
    const OneFaceChain chain = Pieces(fillet, {7, 19, 11});
    // The sequence has to hold all three faces, or a single result surface would not show that
    // they were gathered.
    ASSERT_EQ(chain.order.Size(), 3);
    auto engine = Engine(chain);
    engine->SetMergeSameSupports(c.merge);
    // Replaces the values set in Engine, and so has to come before Run.
    engine->SetParameters(c.order, 1000, 0, 0.0, 0, 50 * factory->GetResolution(0), 1,
                          c.internalContinuity, 0, 0, 1, 0, 0, 0);
    engine->Run();
    QelListPtrQelSurface surfaces;
    QelListPtrQelFace faces;
    QelListPtrQelBody bodies;
    QelRawCollint isoTypes, s1, s2, t1, t2;
    QelListPtrQelCurve curves1, curves2;
    engine->GetResults(surfaces, faces, bodies, isoTypes, s1, s2, t1, t2, curves1, curves2);
    ASSERT_EQ(surfaces.Size(), 1);
    EXPECT_LT(BorderDistance(*surfaces[1], 0, support1), 1e-6);
    // Order is degree plus one: order 2 must show as degree 1 in the U knots, U being the
    // direction along the spine.
    if (c.order == 2) {
      const auto* nurbs = dynamic_cast<const QelNurbsSurface*>(surfaces[1]);
      ASSERT_TRUE(nurbs);
      EXPECT_EQ(nurbs->GetKnotVectorU()->GetDegree(), 1);
    }
  }
}

}  // namespace
}  // namespace galvorn

#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/stream/levels.h"
#include "surface/fillet/engine/chain_run.h"

namespace galvorn {
namespace {

// The pole net is made by hand so that the outcome can be stated pole by pole: column 1 becomes a
// point, column 2 turns round and shrinks, and column 5 keeps its end poles.
TEST_F(ChainEngineTest, CollapsesADegenerateEndColumnAndUnfoldsItsNeighbour) {
  const double r = factory->GetResolution(0);
  // Five columns along the spine, six poles across; column 1 is shorter than the resolution and
  // column 2 runs the wrong way across.
  QelMathGridOfPoints poles(5, 6);
  const double widths[5] = {0.5 * r, 0.3, 3.0, 3.2, 3.4};
  for (int i = 1; i <= 5; ++i)
    for (int k = 1; k <= 6; ++k) {
      // Column 2 uses 6 - k, so pole 1 lies at 0.3 * 5/5 = 0.3 and pole 6 at 0. The other columns
      // use k - 1 and climb from 0 to their width.
      const double across = widths[i - 1] * ((i == 2 ? 6 - k : k - 1) / 5.0);
      // The grid counts from 0 and the surface's poles from 1, hence the shifted indices. The last
      // term bows each column but is zero at k = 1 and k = 6 and reaches 0.06 at k = 3 and 4, so
      // the distance between a column's ends is exactly its width.
      poles(i - 1, k - 1) =
          QelMathPoint(3 + 2.0 * i, across, -1 + 0.1 * i + 0.01 * (k - 1) * (6 - k));
    }
  // One arc of degree 4 along U and one of degree 5 along V need 5 and 6 poles, the size of the
  // grid.
  QelNurbsSurface* surface =
      factory->CreateNurbsSurface(QelKnotVector::CreateOneArc(4, 0, 1),
                                  QelKnotVector::CreateOneArc(5, 0, 1), false, poles, nullptr);
  ASSERT_TRUE(surface);
  QelBody* plain = QelCreateFaceBody(factory, surface, QelSurLimits());
  OneFaceChain chain;
  chain.faces.Append(QelFrFFSTopologicalUtilities::GetIthFaceFromBody(plain, 1));
  // Null supports and empty lists are enough here, as the engine only serves to construct the run
  // and its own Run is not called.
  QelFrFFSFilletGlobalNurbs engine(factory, config, 0.05, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, chain.faces, chain.supports1, chain.supports2,
                                   chain.traces1, chain.traces2, chain.order, chain.orientations,
                                   chain.connections);
  QelFrFFSChainRun run(engine);
  // The resolution and level are set by hand because RepairExtremities is called directly and not
  // through the engine's Run.
  run.r = r;
  run.level = GetVyrLevel(config);
  QelFrFFSSegment segment;
  segment.surface = surface;
  segment.faceRank = 1;
  // Held by value before the repair, so the comparison at the end is with the old poles.
  const QelMathPoint end1 = surface->GetOneControlPoint(5, 1),
                     end6 = surface->GetOneControlPoint(5, 6);
  run.RepairExtremities(segment);
  EXPECT_TRUE(run.collapsedEnd);
  // The comparison is exact: the column has to become one point, not poles that merely lie close
  // together.
  for (int k = 2; k <= 6; ++k)
    EXPECT_EQ(surface->GetOneControlPoint(1, k), surface->GetOneControlPoint(1, 1));
  // Reversed, then drawn toward its mean until its ends lie r apart.
  EXPECT_NEAR(surface->GetOneControlPoint(2, 1).DistanceTo(surface->GetOneControlPoint(2, 6)), r,
              1e-12);
  // This difference was -0.3 before the repair. The distance checked above has no sign, so only
  // this line shows that the column was turned.
  EXPECT_GT((surface->GetOneControlPoint(2, 6) - surface->GetOneControlPoint(2, 1)).GetY(), 0);
  // The far end is longer than the resolution and stays.
  EXPECT_EQ(surface->GetOneControlPoint(5, 1), end1);
  EXPECT_EQ(surface->GetOneControlPoint(5, 6), end6);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// The record holds one worst pair of points per side, and the pair is checked at both ends:
// against the support, against the borders of the results, and by its size.
TEST_F(ChainEngineTest, MeasuresBordersAgainstTheTraceOfEachFace) {
  QelFilletSurface* fillet = Fillet("torus, rolling");
  ASSERT_TRUE(fillet);
  const OneFaceChain chain = Pieces(fillet, {5, 11, 7});
  auto engine = Engine(chain);
  engine->SetMergeSameSupports(false);
  engine->Run();
  QelListPtrQelSurface surfaces;
  QelListPtrQelFace faces;
  QelListPtrQelBody bodies;
  QelRawCollint isoTypes, s1, s2, t1, t2;
  QelListPtrQelCurve curves1, curves2;
  engine->GetResults(surfaces, faces, bodies, isoTypes, s1, s2, t1, t2, curves1, curves2);
  ASSERT_GE(surfaces.Size(), 1);
  QelFrFFSFilletDevInfo records[2];
  engine->ComputeTraceDeviations(records[0], records[1]);
  const QelSurface* supports[2] = {dynamic_cast<const QelSurface*>(fillet->GetSupport(0)),
                                   dynamic_cast<const QelSurface*>(fillet->GetSupport(1))};
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side);
    QelMathPoint onResult, onTrace;
    double deviation = -1;
    ASSERT_EQ(records[side].GetPosition(onResult, onTrace, deviation), 0);
    EXPECT_NEAR(onResult.DistanceTo(onTrace), deviation, 1e-12);
    // The trace point lies on the support, the result point on a border.
    std::unique_ptr<QelDistanceMinPtSur> distance(
        QelCreateDistanceMin(factory, config, onTrace, supports[side], QelSkillBasic));
    distance->Run();
    EXPECT_LT(distance->GetDistance(), 1e-9);
    // The farthest point may lie between samples: it is measured to each border as a curve.
    double nearestBorder = 1e300;
    // The record does not tell which result surface its point belongs to, so all borders on this
    // side are tried and the nearest one counts.
    for (QelSurface* surface : surfaces) {
      const QelSurLimits& limits = surface->GetLimits();
      // Both ends share the same cross value, so the straight line in parameter space between them
      // is the border itself.
      const QelPLine* border =
          factory->CreatePLine(QelSurParam(0, side, limits), QelSurParam(1, side, limits), surface);
      std::unique_ptr<QelDistanceMinPtCrv> toBorder(
          QelCreateDistanceMin(factory, config, onResult, border, QelSkillBasic));
      nearestBorder = std::min(nearestBorder, toBorder->GetDistance());
    }
    EXPECT_LT(nearestBorder, 1e-3 * factory->GetResolution(0) + 1e-6);
    // At most the dense distance from the borders to the contact curve.
    std::unique_ptr<QelDistanceMinPtCrv> toContact(QelCreateDistanceMin(
        factory, config, QelMathPoint(), fillet->GetTrace(side), QelSkillBasic));
    // The maximum runs over the borders of all result surfaces, because one record stands for the
    // whole side.
    double dense = 0;
    for (const QelSurface* surface : surfaces)
      for (int i = 0; i <= 2000; ++i) {
        toContact->SetPoint(
            surface->EvalPoint(QelSurParam(i / 2000.0, side, surface->GetLimits())));
        toContact->Run();
        dense = std::max(dense, toContact->GetDistance());
      }
    EXPECT_LE(deviation, dense + 1e-9);
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// The proportions add up to 20, so they are true lengths only on a fillet 20 long. The middle face
// covers 0.5 to 0.5025 of the parameter range.
TEST_F(ChainEngineTest, GivesUpWhenSpineKnotsLieTooClose) {
  QelFilletSurface* fillet = Fillet("planes, rolling");
  ASSERT_TRUE(fillet);
  // Under the chord-length parametrisation a face 0.05 long gives knots 0.05 apart; one segment
  // per face keeps the knots of the faces.
  const OneFaceChain chain = Pieces(fillet, {10, 0.05, 9.95});
  auto engine = Engine(chain);
  engine->SetMergeSameSupports(false);
  engine->SetParameters(6, 1, 3, 0.0, 0, 50 * factory->GetResolution(0), 1, 2, 0, 0, 1, 0, 0, 0);
  // Has to exist before Run, since the message is looked for in the text it collects.
  QelTraceCapture capture;
  // Counted once the bodies and the engine exist, so the difference later is due to the run and
  // the calls after it.
  const int before = factory->GetNumberOfObjects();
  engine->Run();
  QelListPtrQelSurface surfaces;
  QelListPtrQelFace faces;
  QelListPtrQelBody bodies;
  QelRawCollint isoTypes, s1, s2, t1, t2;
  QelListPtrQelCurve curves1, curves2;
  engine->GetResults(surfaces, faces, bodies, isoTypes, s1, s2, t1, t2, curves1, curves2);
  EXPECT_EQ(surfaces.Size(), 0);
  EXPECT_EQ(curves1.Size(), 0);
  // The French text says that the knots are too close together; it shows that the empty result has
  // this cause and not another.
  EXPECT_NE(capture.GetText().find(" Approx : noeuds trop rapproches ON SORT "), std::string::npos);
  // Only the engine's own traces are left, one per face and side.
  EXPECT_EQ(factory->GetNumberOfObjects(), before + 6);
  // Three faces with two sides each make the six traces counted above. They go with the engine,
  // which brings the count back to its value before Run.
  engine.reset();
  EXPECT_EQ(factory->GetNumberOfObjects(), before);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// Next to a collapsed end of a cone fillet, a column whose end tangents leave the supports gets
// them turned back into the support planes, their lengths kept.
TEST_F(ChainEngineTest, TurnsTheEndTangentsNextToACollapsedEndIntoTheSupports) {
  const double r = factory->GetResolution(0);
  const sample_fillets::Sample cone = sample_fillets::RisingCone(*factory, 0.0004, 4);
  const OneFaceChain chain = Chain(cone.fillet);
  auto engine = Engine(chain);
  // The engine supplies a realistic surface with a collapsed end; a copy of it is then spoilt by
  // hand and repaired in a separate run.
  engine->Run();
  QelListPtrQelSurface surfaces;
  QelListPtrQelFace faces;
  QelListPtrQelBody bodies;
  QelRawCollint isoTypes, s1, s2, t1, t2;
  QelListPtrQelCurve curves1, curves2;
  engine->GetResults(surfaces, faces, bodies, isoTypes, s1, s2, t1, t2, curves1, curves2);
  ASSERT_GE(surfaces.Size(), 1);
  const auto* result = dynamic_cast<const QelNurbsSurface*>(surfaces[1]);
  ASSERT_TRUE(result);
  // Works on a copy in the factory, so the engine's stored result keeps its poles. No result list
  // holds the copy, which is why the test removes it at the end.
  QelNurbsSurface* s =
      QelMathNurbsBipar(nullptr, result, nullptr).ConvertToNurbsSurface(factory, 0);
  const int nU = s->GetNumberOfControlPointsU(), nV = s->GetNumberOfControlPointsV();
  // With three columns or more, the neighbour of the collapsed end is not itself the other end.
  ASSERT_GE(nU, 3);
  // Either end may be the collapsed one. If the first is wider than 1.1 r the last is assumed, and
  // the check of collapsedEnd after the repair confirms that there was one.
  const int end =
      s->GetOneControlPoint(1, 1).DistanceTo(s->GetOneControlPoint(1, nV)) < 1.1 * r ? 1 : nU;
  const int column = end == 1 ? 2 : nU - 1;
  // The unit normals of the two support planes at the column's ends.
  const auto normalOf = [&](int side, const QelMathPoint& at) {
    const auto* plane = dynamic_cast<const QelSurface*>(cone.fillet->GetSupport(side));
    std::unique_ptr<QelDistanceMinPtSur> distance(
        QelCreateDistanceMin(factory, config, at, plane, QelSkillBasic));
    distance->Run();
    QelMathVector normal;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(plane->EvalNormal(distance->GetSurParam(), normal));
    return normal;
  };
  const QelMathPoint first = s->GetOneControlPoint(column, 1),
                     last = s->GetOneControlPoint(column, nV);
  const QelMathVector n0 = normalOf(0, first), n1 = normalOf(1, last);
  const double lengths[2] = {s->GetOneControlPoint(column, 2).DistanceTo(first),
                             s->GetOneControlPoint(column, nV - 1).DistanceTo(last)};
  // Moves only the second and the last but one pole, which set the end tangents; the end poles
  // stay, so the normals taken there remain valid.
  s->SetOneControlPoint(column, 2, s->GetOneControlPoint(column, 2) + n0 * (0.2 * lengths[0]));
  s->SetOneControlPoint(column, nV - 1,
                        s->GetOneControlPoint(column, nV - 1) + n1 * (0.2 * lengths[1]));

  // Measured after the tilt because the repair has to keep these lengths, not the earlier ones. A
  // tangent that lay in its plane has grown by a factor of sqrt(1 + 0.2 * 0.2), about 1.02.
  const double tilted[2] = {s->GetOneControlPoint(column, 2).DistanceTo(first),
                            s->GetOneControlPoint(column, nV - 1).DistanceTo(last)};

  QelFrFFSChainRun run(*engine);
  run.r = r;
  run.level = GetVyrLevel(config);
  QelFrFFSSegment segment;
  segment.surface = s;
  segment.faceRank = 1;
  // Begins after the engine's own run, so the messages found below come from this repair alone.
  QelTraceCapture capture;
  run.RepairExtremities(segment);
  EXPECT_TRUE(run.collapsedEnd);
  EXPECT_NE(capture.GetText().find(" Tangente START corrigee "), std::string::npos);
  EXPECT_NE(capture.GetText().find(" Tangente END corrigee "), std::string::npos);
  const QelMathVector start = s->GetOneControlPoint(column, 2) - s->GetOneControlPoint(column, 1);
  const QelMathVector finish =
      s->GetOneControlPoint(column, nV - 1) - s->GetOneControlPoint(column, nV);
  // For a unit normal, the product divided by the tangent's length is the sine of its angle to the
  // plane, so the bound is on the angle and does not depend on the length.
  EXPECT_LE(std::abs(start.Dot(n0)), 1e-9 * start.Norm());
  EXPECT_LE(std::abs(finish.Dot(n1)), 1e-9 * finish.Norm());
  EXPECT_NEAR(start.Norm(), tilted[0], 1e-12 * tilted[0]);
  EXPECT_NEAR(finish.Norm(), tilted[1], 1e-12 * tilted[1]);
  factory->Remove(s, 0);
}

}  // namespace
}  // namespace galvorn
