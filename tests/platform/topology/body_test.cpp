/*
 * Builds small bodies, wires of curves and strips of faces, and checks their cells, comparison,
 * streaming, cloning, scaling and removal. The fixture holds the geometry and the lists of curves,
 * limits and orientations, from which Wire makes a new body at each call, so a change to a list
 * shows only in wires built afterwards. ObjectCountCheck objects stand around steps that must
 * leave the factory with a known number of objects.
 */
#include "galvorn/platform/topology/body.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/topology/builders.h"
#include "support/bodies.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

/// A line, a half circle run backwards, a gap of 0.01, and a p-line back to the start.
class Bodies : public GeometryTest {
 protected:
  QelBody* Wire(bool closed) {
    return QelCreateWireBody(factory, curves, limits, orientations, closed);
  }

  // The faces cover u from 2 to 20 and from 20 to 42 over the same range of v, so they share the
  // edge at u = 20.
  QelBody* TwoFaces() {
    return sample_bodies::Strip(*factory, {{sheet, {2, -5, 20, 15}}, {sheet, {20, -5, 42, 15}}});
  }

  // Members are initialised in the order of their declaration: the p-line needs the plane, and the
  // limits need the curves.
  QelSurface* plane = factory->CreatePlane(QelMathPlane());
  QelNurbsSurface* sheet = sample_surfaces::Nurbs(*factory);
  std::vector<QelCurve*> curves = {
      factory->CreateLine(QelMathPoint(-5, -12, 0), QelMathPoint(-5, 0, 0)),
      factory->CreateCircle(5, QelMathPlane()), factory->CreatePLine({5.01, 0}, {-5, -12}, plane)};
  // The circle's parameter is its arc length, so 5 * pi is half of its 10 * pi. Run backwards, the
  // half circle leads from (-5, 0), where the line ends, to (5, 0), and the p-line starts at
  // (5.01, 0).
  std::vector<QelCrvLimits> limits = {
      curves[0]->GetLimits(), {0, 5 * QelPI}, curves[2]->GetLimits()};
  std::vector<short> orientations = {1, -1, 1};
};

double TotalLength(const QelBody& body) {
  double length = 0;
  for (const QelCell* cell : body.GetCells(1)) length += QelCast<QelEdge>(cell)->GetLength();
  return length;
}

TEST_F(Bodies, AWireGivesItsCurvesBack) {
  for (const bool closed : {false, true}) {
    const QelBody* body = Wire(closed);
    const QelWire* wire = body->GetWire();
    EXPECT_EQ(wire->IsClosed(), closed);
    // Closed, the end of the p-line and the start of the line share one vertex, which leaves 3
    // instead of 4.
    ASSERT_EQ(body->GetCells(0).Size(), closed ? 3 : 4);
    for (int i = 0; i < 3; ++i) {
      short orientation = 0;
      const QelEdge* edge = wire->GetEdge(i + 1, &orientation);
      EXPECT_EQ(orientation, orientations[i]);
      EXPECT_EQ(edge->GetCurve()->GetRefCurve(), curves[i]);
      EXPECT_EQ(edge->GetLimits(), limits[i]);
      // This is the vertex where the wire enters the edge: side 1 is the start of an edge, and the
      // half circle, run backwards, is entered at its end, side -1. Cells count from 1 and vertex
      // indices from 0, hence i + 1 here and i below.
      EXPECT_EQ(edge->GetVertex(orientation), body->GetCells(0)[i + 1]);
      EXPECT_EQ(wire->GetVertexIndex(edge->GetVertex(orientation)), i);
    }
    EXPECT_NEAR(wire->GetEdge(2)->GetLength(), 5 * QelPI, 1e-10);
    // Vertices count from 0, so this is the one between the half circle and the p-line. It keeps
    // both points, (5, 0) and (5.01, 0), and does not merge them.
    const QelMacroPoint* gap = wire->GetVertex(2)->GetMacroPoint();
    EXPECT_NEAR(gap->GetPoint(1)->GetMathPoint().DistanceTo(gap->GetPoint(2)->GetMathPoint()), 0.01,
                1e-12);
  }
}

TEST_F(Bodies, TheTwoEndsOfAClosedEdgeAreToldApart) {
  const QelWire* wire = QelCreateWireBody(factory, {curves[1]}, {{}}, {-1}, true)->GetWire();
  EXPECT_TRUE(wire->IsClosed());
  // One vertex bounds both ends, so the side has to tell which parameter is meant: 0 at the start,
  // or the full length of 10 * pi at the end.
  EXPECT_EQ(wire->GetStartVertex()->GetParamOnEdge(wire->GetEdge(1), QelSideStart).GetParam(), 0);
  EXPECT_NEAR(wire->GetStartVertex()->GetParamOnEdge(wire->GetEdge(1), QelSideEnd).GetParam(),
              10 * QelPI, 1e-13);
}

TEST_F(Bodies, KeepWhatTheyRestOnAndTakeOnlyTheirOwnAway) {
  {
    // Removing a body must take away what was made for it, but not the curves or the sheet that it
    // was given.
    const ObjectCountCheck unchanged(factory);
    factory->Remove(Wire(true));
    factory->Remove(QelCreateFaceBody(factory, sheet, {}));
  }
  // At the end of the test only the three curves, which are removed explicitly below, may be
  // missing.
  const ObjectCountCheck lessTheCurves(factory, -3);
  const QelBody* first = Wire(false);
  QelBody* second = QelCreateBody(factory);
  second->AddDomain(first->GetDomain(1));
  const double length = TotalLength(*first);
  // The curves go while both bodies rest on them, and the first body goes while the second shares
  // its domain. What the second needs must last until it is removed itself, or its length and its
  // writing would fail.
  for (const QelCurve* curve : curves) factory->Remove(curve);
  factory->Remove(first);
  EXPECT_EQ(TotalLength(*second), length);
  EXPECT_NO_THROW(QelVyrStream().WriteGeometry(second));
  factory->Remove(second);
}

TEST_F(Bodies, AShellKnowsItsCellsInOrderOfFirstUse) {
  const QelBody* body = TwoFaces();
  const auto* shell = QelCast<QelShell>(body->GetDomain(1));
  EXPECT_EQ(body->GetNbFaces(), 2);
  // Two faces of four corners share two vertices and one edge: 4 + 4 - 2 = 6 vertices and 4 + 4 -
  // 1 = 7 edges.
  EXPECT_EQ(shell->GetCells(0).Size(), 6);
  EXPECT_FALSE(shell->IsClosed());
  // The table belongs to the caller, hence the unique_ptr.
  const std::unique_ptr<QelCellHashTable> edges(body->GetCellTable(1));
  ASSERT_EQ(edges->Size(), 7);
  EXPECT_EQ(edges->Next(edges->GetCells()[7]), nullptr);

  // Next of null gives the first edge, so this is the second one, the edge at u = 20. It has the
  // faces on opposite sides, as the signs below show.
  const auto* shared = QelCast<QelEdge>(edges->Next(edges->Next(nullptr)));
  QelFace* faces[2] = {};
  ASSERT_EQ(QelTopTools::GetBnddFacesOnShell(shared, shell, body, faces), 2);
  EXPECT_EQ(shared->GetSideOnFace(faces[0]), 1);
  EXPECT_EQ(shared->GetSideOnFace(faces[1]), -1);
  EXPECT_EQ(faces[1]->Get2DBoundingBox(), QelSurLimits(20, -5, 42, 15));
  // The point of the sheet at (30, 5) lies within the second face, so the box must contain it and
  // the distance is exactly 0.
  EXPECT_EQ(faces[1]->GetBoundingBox().DistanceTo(sheet->EvalPoint({30, 5})), 0);

  const QelSurface* ball = factory->CreateSphere(QelMathOIJK, 4, 0, Qel2PI, -QelPIBY2, QelPIBY2);
  EXPECT_TRUE(
      sample_bodies::Strip(*factory, {{ball, ball->GetLimits()}}, true)->GetDomain(1)->IsClosed());
}

TEST_F(Bodies, TheAngleBetweenFacesIgnoresTheOrientationOfTheirSurfaces) {
  // The first face lies at x < 0. The second leaves the y axis towards (cos, 0, sin).
  for (const double angle : {0.0, QelPI / 6}) {
    // An angle of 0 makes the second face go on flat from the first, so the expected angle
    // measures the turn away from that and not the opening between the faces.
    const QelMathVector away(std::cos(angle), 0, std::sin(angle));
    const QelSurface* tilted = factory->CreatePlane({QelMathO, away, QelMathJ});
    const auto* shell = QelCast<QelShell>(
        sample_bodies::Strip(*factory, {{plane, {-4, 1, 0, 3}}, {tilted, {0, 1, 5, 3}}})
            ->GetDomain(1));
    // Edges count from 1, and the second edge of the first face is its side at x = 0, where the
    // second face is attached.
    const QelEdge* edge = shell->GetFace(1)->GetEdges()[2];
    EXPECT_NEAR(edge->GetAngleBetweenFaces(shell->GetFace(1), shell->GetFace(2), QelCrvParam(2)),
                angle, 1e-12);

    // With u reversed, the second face lies at u < 0: on the same side of the edge as the first.
    const QelSurface* reversed = factory->CreatePlane({QelMathO, -away, QelMathJ});
    // This strip only supplies the first face and the common edge. The second face compared is
    // built by hand below, on the other side of u = 0.
    QelBody* body =
        sample_bodies::Strip(*factory, {{plane, {-4, 1, 0, 3}}, {reversed, {0, 1, 5, 3}}});
    const QelFace* first = QelCast<QelShell>(body->GetDomain(1))->GetFace(1);
    QelEdge* common = first->GetEdges()[2];
    // The arc goes from (0, 3) through (-1, 2) to (0, 1) in the parameters of the reversed plane,
    // so with the common edge it bounds a half disc at u < 0. The wire serves only to give an edge
    // on that arc, whose end points are used next.
    const QelEdge* back =
        QelCreateWireBody(factory, {factory->CreatePCircle({0, 3}, {-1, 2}, {0, 1}, reversed)},
                          {{}}, {1}, false)
            ->GetWire()
            ->GetEdge(1);
    QelEdge* closing = body->CreateEdge();
    // The arc starts at v = 3, where the common edge ends, so the vertices are taken crosswise.
    // Using the vertices of the common edge lets the loop of the two edges close.
    closing->AddBoundingVertex(common->GetVertex(QelSideEnd), 1, back->GetEndPoint(1));
    closing->AddBoundingVertex(common->GetVertex(QelSideStart), -1, back->GetEndPoint(-1));
    const QelFace* second =
        body->CreateFace(reversed, {body->CreateLoop({common, closing}, {1, 1}, true)});
    EXPECT_NEAR(common->GetAngleBetweenFaces(first, second, QelCrvParam(2)), angle, 1e-12);
  }
}

TEST_F(Bodies, ComeBackFromAStreamAtAnyScale) {
  for (QelBody* body : {Wire(true), TwoFaces()}) {
    QelBodyPutName(body, "Guide body");
    const QelCell* edge = body->GetCells(1)[2];
    QelVyrStream written;
    // The edge is written ahead of the body that owns it. It must come back as that very cell of
    // the body read, not as a second object.
    written.WriteGeometryBlock(std::vector<const QelGeometry*>{edge, body});

    const auto extension = QelRef<QelExtVyrReplay>::Adopt(new QelExtVyrReplay);
    extension->SetScaleRatio(10);
    QelVyrStream stream(written.GetBytes(), extension.Get());
    const std::vector<QelGeometry*> read = stream.ReadGeometryBlock(2);
    const auto* copy = QelCast<QelBody>(read[1]);
    EXPECT_EQ(copy->GetCells(1)[2], read[0]);
    EXPECT_EQ(read[0]->GetPersistentTag(), edge->GetPersistentTag());
    EXPECT_EQ(QelBodyGetName(copy), QelString("Guide body"));
    EXPECT_EQ(copy->GetCells(0).Size(), body->GetCells(0).Size());
    EXPECT_EQ(QelCompareBodies(body, copy), 0);

    // The body read still equals the one written, in spite of the ratio of 10. The scaling happens
    // here, and ReadImage leads from the body read to its scaled image.
    QelGeoZmtScaleManager manager(stream.GetAssociatedContainer());
    ASSERT_EQ(manager.ApplyScale(), nullptr);
    EXPECT_NEAR(TotalLength(*QelCast<QelBody>(manager.ReadImage(copy))), 10 * TotalLength(*body),
                1e-8);
  }
}

TEST_F(Bodies, AreClonedAndScaledWithoutLeftovers) {
  for (const QelBody* body : {Wire(true), TwoFaces()}) {
    // The copy and the transformed image are both removed within this scope, and must take their
    // own curves and points with them.
    const ObjectCountCheck unchanged(factory);
    const QelBody* copy = QelCloneGeometry(body, factory);
    EXPECT_EQ(QelCompareBodies(body, copy), 0);
    const auto* edge = QelCast<QelEdge>(copy->GetCells(1)[1]);
    EXPECT_NE(edge->GetCurve(), body->GetCells(1)[1]->GetGeometry());
    // The end points of the copied edge must refer to the copied curve, not to the one of the
    // original body.
    EXPECT_EQ(edge->GetEndPoint(QelSideStart)->GetEdgeCurve(), edge->GetCurve());
    factory->Remove(copy);

    // The ratio alone sets the lengths, wherever the centre lies. The images can be read only
    // after Add and Run.
    QelTransfoManager manager(QelMathTransformation::Homothety(QelMathPoint(1, 2, 3), 10), factory);
    manager.Add(body);
    manager.Run();
    EXPECT_NEAR(TotalLength(*manager.ReadImage(body)), 10 * TotalLength(*body), 1e-8);
    factory->Remove(manager.ReadImage(body));
  }
}

TEST_F(Bodies, DifferWhenMovedReversedOrShortened) {
  const QelBody* wire = Wire(false);
  const QelBody* shorter =
      QelCreateWireBody(factory, {curves[0], curves[1]}, {limits[0], limits[1]}, {1, -1}, false);
  // The comparison gives 0 for equal bodies and 1 for different ones, and a null body counts as
  // different.
  EXPECT_EQ(QelCompareBodies(wire, shorter), 1);
  EXPECT_EQ(QelCompareBodies(wire, nullptr), 1);
  EXPECT_EQ(QelCompareBodies(QelCreateWireBody(factory, {curves[1]}, {{}}, {1}, true),
                             QelCreateWireBody(factory, {curves[1]}, {{}}, {-1}, true)),
            1);
  // Wires built from here on start their half circle 0.01 further along, while the wire above
  // keeps its limits. The usual tolerance tells them apart, and 0.02 does not.
  limits[1] = {0.01, 5 * QelPI};
  EXPECT_EQ(QelCompareBodies(wire, Wire(false)), 1);
  EXPECT_EQ(QelCompareBodies(wire, Wire(false), 0.02), 0);

  // An inner pole moves no edge.
  QelNurbsSurface* dented = QelCloneGeometry(sheet, factory);
  dented->SetOneControlPoint(2, 2, sheet->GetOneControlPoint(2, 2) + QelMathVector(0, 0, 0.01));
  // The edges and vertices of the two faces agree, so the comparison has to look at the inside of
  // the faces to find the dent.
  EXPECT_EQ(QelCompareBodies(QelCreateFaceBody(factory, sheet, {}),
                             QelCreateFaceBody(factory, dented, {})),
            1);
}

TEST_F(Bodies, RefusalsLeaveNothingBehind) {
  QelBody* body = Wire(true);
  const QelWire* wire = body->GetWire();
  QelEdge* a = wire->GetEdge(1);
  QelEdge* b = wire->GetEdge(2);
  QelLoop* loop = body->CreateLoop({a, b, wire->GetEdge(3)}, orientations, true);
  // This edge has a curve but no vertices, so it cannot be chained into a wire.
  QelEdge* unbounded = body->CreateEdge(a->GetCurve());
  const std::function<void()> refused[] = {
      [&] { body->CreateWire({}, {}); },
      [&] {
        // The half circle follows the line only when run backwards, so these orientations break
        // the chain.
        body->CreateWire({a, b}, {1, 1});
      },
      [&] { body->CreateWire({a}, {0}); },
      [&] { body->CreateWire({unbounded}, {1}); },
      [&] {
        // The line and the half circle end at (5, 0), away from their start at (-5, -12), so the
        // loop cannot be closed.
        body->CreateLoop({a, b}, {1, -1}, true);
      },
      [&] { body->CreateFace(plane, {loop}); },
      [&] { unbounded->AddBoundingVertex(a->GetVertex(1), 1, b->GetEndPoint(1)); },
      [&] { body->GetDomain(2); },
      [&] { wire->GetEdge(0); },
      [&] { QelCreateWireBody(factory, {}, {}, {}, false); },
      [&] {
        // The null curve comes second, so a valid curve precedes the refusal and nothing made for
        // it may stay.
        QelCreateWireBody(factory, {curves[0], nullptr}, {{}, {}}, {1, 1}, false);
      }};
  for (const auto& action : refused) {
    SCOPED_TRACE(&action - refused);
    // The check is made anew for each action, so objects left by a refusal are charged to the
    // action that left them.
    const ObjectCountCheck unchanged(factory);
    EXPECT_THROW(action(), QelTopOpInError);
  }
}

// A face on a patch without area, compared with copies moved across its line by half the
// resolution, which lies on it, and by three times it, which does not. From the level of the mend
// the comparison's distances run at its caller's level, where such a patch is bound along its line;
// below it, as without a configuration, at level 0, where each nearest point was halved to the
// bounds of the search: 0.34 s against 1.5 ms in a release build. The answers are the same.
TEST_F(Bodies, AreComparedAtTheLevelOfTheirCallersConfiguration) {
  // The cross product with the x axis gives a unit vector at right angles to the line, so the
  // factors below are the distances moved.
  const QelMathVector across =
      sample_bodies::FaceOnALineDirection().Cross(QelMathVector(1, 0, 0)).Normalized();
  const QelBody* face = sample_bodies::FaceOnALine(*factory, {});
  const QelBody* onIt = sample_bodies::FaceOnALine(*factory, across * 5e-4);
  const QelBody* offIt = sample_bodies::FaceOnALine(*factory, across * 3e-3);
  // The order matters below: the first entry is timed three times and is the one that must be
  // faster than the other two.
  const QelSoftwareConfiguration* const configurations[] = {
      GetVyrSoftwareConfiguration(GetKqfVyrLevel()),
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_BodyComparison_DistancesAtTheCallersLevel - 1),
      nullptr};
  // The newest level's time is the least of three runs, so that a pause of a loaded machine
  // cannot swell it; a pause only lengthens the former levels' single runs.
  double seconds[3] = {};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // The start value is larger than any run, so the first run replaces it.
    seconds[k] = 1e300;
    for (int run = 0; run < (k == 0 ? 3 : 1); ++run) {
      const auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(QelCompareBodies(configurations[k], face, onIt), 0);
      seconds[k] = std::min(
          seconds[k],
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    // The copy off the line is compared for its answer only and stays out of the times.
    EXPECT_EQ(QelCompareBodies(configurations[k], face, offIt), 1);
  }
  EXPECT_EQ(QelCompareBodies(face, onIt), 0);
  // The times are compared with each other and not with a limit in seconds, so the speed of the
  // machine largely cancels out. The ratio of about 200 given above leaves much room over the 10
  // asked for.
  EXPECT_LT(10 * seconds[0], std::min(seconds[1], seconds[2]));
}

}  // namespace
}  // namespace galvorn
