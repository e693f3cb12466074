/*
 * Exercises the default topology call-backs on small bodies built in the test's own factory. It
 * follows them from creation and removal through turning a chain into a wire body and back,
 * comparing bodies, and locating an error on bodies made from plain geometry. The last test asks
 * them for a localizer and projects points onto two faces with a common edge, where the right
 * parameters can be read off the coordinates. The fixture supplies that two-faced body, built
 * bottom up from vertices and edges to loops, faces and a shell.
 */
#include "galvorn/curve/query/default_topology_call_backs.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/localizer.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/platform/topology/domains.h"
#include "support/bodies.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class TopologyCallBacksTest : public GeometryTest {
 protected:
  /// An edge over an edge curve, between two vertices.
  QelEdge* BoundedEdge(QelBody& body, QelEdgeCurve* curve, QelVertex* start, QelVertex* end) {
    // The start vertex sits at the low limit of the curve and the end vertex at the high one, so
    // an edge runs the way its curve does. The signs given to a loop are relative to that
    // direction.
    QelEdge* edge = body.CreateEdge(curve);
    const QelCrvLimits limits = curve->GetLimits();
    edge->AddBoundingVertex(start, QelSideStart,
                            factory->CreatePointOnEdgeCurve(curve, limits.GetLow(), curve));
    edge->AddBoundingVertex(end, QelSideEnd,
                            factory->CreatePointOnEdgeCurve(curve, limits.GetHigh(), curve));
    return edge;
  }

  /// Two square faces on planes at right angles, which share the edge from `corner` along I.
  QelBody* TwoFaces(const QelMathPoint& corner) {
    QelBody* body = QelCreateBody(factory);
    QelVertex* shared[2] = {body->CreateVertex(), body->CreateVertex()};
    const QelPlane* planes[2] = {factory->CreatePlane(QelMathPlane(corner, QelMathI, QelMathJ)),
                                 factory->CreatePlane(QelMathPlane(corner, QelMathI, QelMathK))};
    QelCurve* sides[2] = {factory->CreatePLine({0, 0}, {6, 0}, planes[0]),
                          factory->CreatePLine({0, 0}, {6, 0}, planes[1])};
    const QelCrvLimits limits[2] = {sides[0]->GetLimits(), sides[1]->GetLimits()};
    // Both sides run along +I, so neither is reversed against the other.
    const int orientations[2] = {1, 1};
    // The common edge is made once, over an edge curve with a side on each plane. Both loops below
    // use this same edge, and that makes the faces neighbours.
    QelEdge* common = BoundedEdge(*body, factory->CreateEdgeCurve(sides, limits, orientations, 0.0),
                                  shared[0], shared[1]);
    std::vector<QelFace*> faces;
    for (const QelPlane* plane : planes) {
      QelVertex* far[2] = {body->CreateVertex(), body->CreateVertex()};
      auto edgeOf = [&](QelSurParam a, QelSurParam b, QelVertex* from, QelVertex* to) {
        return BoundedEdge(*body, factory->CreateSimCurve(factory->CreatePLine(a, b, plane)), from,
                           to);
      };
      // The loop goes round (0, 0), (6, 0), (6, 4), (0, 4). The third edge was built from (0, 4)
      // to (6, 4) and the fourth from (0, 0) to (0, 4), both against that round, hence their -1.
      // The face measures 6 by 4.
      QelLoop* loop = body->CreateLoop(
          {common, edgeOf({6, 0}, {6, 4}, shared[1], far[1]),
           edgeOf({0, 4}, {6, 4}, far[0], far[1]), edgeOf({0, 0}, {0, 4}, shared[0], far[0])},
          {1, 1, -1, -1}, true);
      faces.push_back(body->CreateFace(plane, {loop}));
    }
    body->CreateShell(faces, {1, 1});
    return body;
  }
};

TEST_F(TopologyCallBacksTest, TheLoaderGivesOurCallBacksAndASecondCallRemovesThem) {
  QelFrFTopologyCallBacks* callBacks = nullptr;
  // The pointer decides what the call does: null asks for new call-backs, and a set one has them
  // removed and is put back to null.
  ASSERT_NE(CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(&callBacks), nullptr);
  EXPECT_NE(dynamic_cast<QelDefaultTopologyCallBacks*>(callBacks), nullptr);
  EXPECT_EQ(CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(&callBacks), nullptr);
  EXPECT_EQ(callBacks, nullptr);

  // An owner keeps them alive past their removal, until it detaches.
  CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(&callBacks);
  // A second pointer is needed because the removal below clears `callBacks`.
  QelFrFTopologyCallBacks* held = callBacks;
  // Only the address serves as the owner's identity, so attaching and detaching must be given the
  // same variable.
  const int owner = 0;
  held->AttachObject(&owner);
  CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(&callBacks);
  held->AddDiagnosis(nullptr);  // still alive; the sanitiser would tell otherwise
  held->DetachObject(&owner);
}

TEST_F(TopologyCallBacksTest, TheBendBecomesAWireOfThreeEdgesAndBack) {
  const QelChainRef bend = sample_chains::Bend(factory, config);
  QelBody* body = bend->CreateDebugBody();
  ASSERT_NE(body, nullptr);
  ASSERT_NE(body->GetWire(), nullptr);
  EXPECT_EQ(body->GetWire()->GetNbEdges(), 3);

  QelDefaultTopologyCallBacks callBacks;
  const QelChainRef back = QelChainRef::Adopt(callBacks.CreateCurveFromBody(nullptr, body));
  ASSERT_EQ(back->GetNumberOfCurves(), 3);
  // Points are compared at equal lengths from the start, so the check does not depend on how the
  // rebuilt curves are parametrised.
  for (const double length : {3.0, 14.0, 25.0}) {
    QelFrFCCvParam position;
    ASSERT_EQ(back->GetParamFromLength(length, position), 0);
    EXPECT_THAT(back->EvalPoint(position), IsNear(sample_chains::BendPoint(length), 1e-6));
  }
  // The name and the number are joined without a separator.
  callBacks.SetBodyName(body, "Bend", 2);
  EXPECT_EQ(body->GetName(), QelString("Bend2"));
  EXPECT_EQ(callBacks.CompareBodies(config, body, body), 0);
}

// The call-backs compare bodies at the level of the configuration they are given: from the level
// of the mend the distances run at it, before it at level 0, where a face on a patch without area
// and a copy moved across it by half the resolution took some 200 times as long. The answer is the
// same either way.
TEST_F(TopologyCallBacksTest, BodiesAreComparedAtTheLevelOfTheConfigurationGiven) {
  QelDefaultTopologyCallBacks callBacks;
  // Perpendicular to the direction of the line, so the copy is moved sideways off it and not along
  // it.
  const QelMathVector across =
      sample_bodies::FaceOnALineDirection().Cross(QelMathVector(0, 1, 0)).Normalized();
  QelBody* face = sample_bodies::FaceOnALine(*factory, {});
  QelBody* onIt = sample_bodies::FaceOnALine(*factory, across * 5e-4);
  // Index 0 is the newest level and index 1 the last one before the change, and `seconds` follows
  // the same order.
  const short levels[] = {GetKqfVyrLevel(),
                          QelVyrVersionLevel_BodyComparison_DistancesAtTheCallersLevel - 1};
  // The newest level's time is the least of three runs, so that a pause of a loaded machine
  // cannot swell it; a pause only lengthens the former level's single run.
  double seconds[2] = {1e300, 1e300};
  for (int k = 0; k < 2; ++k) {
    for (int run = 0; run < (k == 0 ? 3 : 1); ++run) {
      const auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(callBacks.CompareBodies(GetVyrSoftwareConfiguration(levels[k]), face, onIt), 0);
      seconds[k] = std::min(
          seconds[k],
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
  }
  // The factor asked for is 10 where some 200 is expected, which leaves room for noise: 0.01 s
  // against 2 s compares 0.1 with 2.
  EXPECT_LT(10 * seconds[0], seconds[1]);
}

TEST_F(TopologyCallBacksTest, AnErrorOnTwoCurvesIsLocatedOnTwoBodies) {
  QelDefaultTopologyCallBacks callBacks;
  QelCurve* first = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(4, 0, 3));
  QelSurface* plane = factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, 7), QelMathK));
  // The first list of geometry becomes the first location of the diagnosis and the second list the
  // second, so the line and the plane must not change places.
  const std::unique_ptr<QelError> error =
      callBacks.CreateError("TopOpInSweepC0Point_ERR_7053", factory, config, {first}, {plane});
  ASSERT_NE(dynamic_cast<QelTopOpInError*>(error.get()), nullptr);
  EXPECT_STREQ(error->GetMsgCatalog(), "QelTopologicalOperators");
  // An ASSERT, because the list is indexed right after it. The locations below count from 1,
  // unlike this list.
  ASSERT_EQ(error->GetDiagnosisList().size(), 1u);
  const QelVyrDiagnosis& diagnosis = error->GetDiagnosisList()[0];
  ASSERT_EQ(diagnosis.GetFirstLocation().Size(), 1);
  ASSERT_EQ(diagnosis.GetSecondLocation().Size(), 1);
  // A curve is located on a wire body, a surface on a body with a face.
  EXPECT_NE(diagnosis.GetFirstLocation()[1]->GetWire(), nullptr);
  EXPECT_EQ(diagnosis.GetSecondLocation()[1]->GetNbFaces(), 1)
      << "the unbounded plane gets a face of 100 units about its origin";

  // The diagnosis belongs to `error`, which is declared after `callBacks` and so destroyed before
  // it. The list is emptied before that happens.
  callBacks.AddDiagnosis(&diagnosis);
  EXPECT_EQ(callBacks.GetDiagnoses().size(), 1u);
  callBacks.ClearDiagnoses();
  EXPECT_TRUE(callBacks.GetDiagnoses().empty());
}

TEST_F(TopologyCallBacksTest, TheFaceLocalizerPlacesPointsOnFacesAndOnTheirSharedEdge) {
  const QelMathPoint corner(3, -1, 2);
  QelBody* body = TwoFaces(corner);
  QelList<QelFace*> faces;
  // Cells of dimension 2 are the faces, which allows the static cast. The checks below count on
  // the order of creation: support 1 is the I-J plane, support 2 the I-K plane.
  for (QelCell* cell : body->GetCells(2)) faces.Append(static_cast<QelFace*>(cell));
  faces.Append(nullptr);
  QelDefaultTopologyCallBacks callBacks;
  // A list holding nothing but a null gives no localizer, whereas a null beside real faces is
  // accepted and keeps its number.
  EXPECT_EQ(callBacks.CreateLocalizer(factory, config, {nullptr}, {}), nullptr);
  const std::unique_ptr<QelLocalizer2DFrom3D> localizer(
      callBacks.CreateLocalizer(factory, config, faces, {}));
  ASSERT_NE(localizer, nullptr);
  EXPECT_EQ(localizer->GetFaces().Size(), 3) << "the null is kept";

  QelSurParam onFirst, onSecond;
  // The point lies outside both faces, 0.3 beyond one and 0.4 beyond the other, thus 0.5 from the
  // common edge. Its foot there is `corner` + 2.5 I.
  const QelMathPoint near = corner + QelMathVector(2.5, -0.3, -0.4);
  ASSERT_EQ(localizer->ProjPoint3DOnSupportBoundary(near, 1, 2, onFirst, onSecond), 0);
  const QelMathPoint first = faces[1]->GetSurface()->EvalPoint(onFirst);
  const QelMathPoint second = faces[2]->GetSurface()->EvalPoint(onSecond);
  // The two parameters belong to different surfaces but must describe one point of the edge.
  EXPECT_LT(first.DistanceTo(second), factory->GetResolution());
  EXPECT_THAT(first, IsNear(corner + QelMathVector(2.5, 0, 0), 1e-6));

  QelSurParam param;
  // On the I-J plane the offset (1, 9, 0.5) drops to the parameters (1, 9). The face ends at v =
  // 4, so v is brought back to 4.
  ASSERT_EQ(localizer->ProjPoint3DOnSupport(corner + QelMathVector(1, 9, 0.5), 1, param), 0);
  EXPECT_NEAR(param.GetU(), 1, 1e-6);
  EXPECT_NEAR(param.GetV(), 4, 1e-6) << "within the box of the face";
  // Support 3 is the null kept above, and asking for it is refused with code 1.
  EXPECT_EQ(localizer->ProjPoint3DOnSupport(corner, 3, param), 1);

  int support = 0;
  // This line stays within u from 0 to 6 and v from 0 to 4, so it belongs to face 2. The one after
  // it starts at u = 7, outside the face, though on the same plane.
  const QelPLine* inside = factory->CreatePLine({1, 1}, {2, 3}, faces[2]->GetSurface());
  EXPECT_EQ(localizer->WhatSupportOfCurve(inside, support), 0);
  EXPECT_EQ(support, 2);
  const QelPLine* outside = factory->CreatePLine({7, 1}, {9, 3}, faces[2]->GetSurface());
  EXPECT_EQ(localizer->WhatSupportOfCurve(outside, support), 1);
  // `support` still held 2 from the call before, so the 0 shows that a failed search resets it.
  EXPECT_EQ(support, 0);
}

}  // namespace
}  // namespace galvorn
