/*
 * Checks the objects an extruder makes by moving profiles along a line or turning them about an
 * axis. An edge with the center curve gives a side, a face with an end of the center gives a top,
 * and a vertex with the center gives a lateral edge; edges and points that join others name those
 * neighbours as related objects. Results are built in batches when GetResult asks for them, and
 * objects made from one pair of profile and center share a result. The tests therefore vary the
 * order of asking, creating and deleting, and compare pointers as well as shapes.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "extrusion_fixture.h"
#include "galvorn/extrusion/extruded.h"
#include "galvorn/extrusion/extruder_factories.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/transformation.h"

namespace galvorn {
namespace {

// The agreement asked of curves and points that meet on an edge or vertex. Planes, and places
// computed directly, are held to 1e-9 instead.
constexpr double kResolution = 1e-3;
constexpr double kPi = std::numbers::pi;
using Objects = std::vector<std::unique_ptr<QelPGMExtruded>>;

// Pairs a profile with a center and returns an object the caller owns. The related list, the
// geometries and the signs run in parallel, so a shorter geometry list is filled up with null:
// with two sides and no geometries, two nulls are passed.
std::unique_ptr<QelPGMExtruded> Make(QelExtruder& extruder, QelGeometry* profile,
                                     QelGeometry* center, QelListPtrQelPGMExtruded related = {},
                                     QelListPtrQelGeometry geometries = {}) {
  while (geometries.Size() < related.Size()) geometries.Append(nullptr);
  // One sign for each related object, all of them positive.
  QelRawCollint signs;
  for (int i = 0; i < related.Size(); ++i) signs.Append(1);
  return std::unique_ptr<QelPGMExtruded>(extruder.CreateExtruded(
      profile, nullptr, center, nullptr, related, geometries, signs, QelPGMExtruder::C1));
}

// Wraps one point on the edge in a macro point, the form in which these tests hand vertices and
// ends of the center to the extruder.
QelMacroPoint* PointOf(const QelGeoFactory* factory, QelEdgeCurve* edge, const QelCrvParam& t) {
  QelPoint* on = factory->CreatePointOnEdgeCurve(edge, t, edge);
  return factory->CreateMacroPoint(std::span<QelPoint* const>(&on, 1));
}

/// The largest distance between the curves of an edge curve, sampled along it.
double SpreadOf(const QelEdgeCurve& edge) {
  double spread = 0;
  for (const QelCrvParam& t : edge.GetSampleParams(edge.GetLimits())) {
    const QelMathPoint point = edge.EvalPoint(t);
    QelEdgeCurveIterator leaves(&edge);
    while (QelCurve* leaf = leaves.Next()) {
      // Each curve of the edge may run at its own parameter, so t is converted for the curve
      // before evaluating. Evaluating at the plain t could report a distance between curves that
      // coincide.
      spread =
          std::max(spread, (leaf->EvalPoint(edge.ConvertParam(t, &edge, leaf)) - point).Norm());
    }
  }
  return spread;
}

// Asserted next to SpreadOf, since an edge with a single curve could have no spread without
// joining anything.
int LeafCount(const QelEdgeCurve& edge) {
  int count = 0;
  QelEdgeCurveIterator leaves(&edge);
  while (leaves.Next()) ++count;
  return count;
}

// ---- A prism of a planar face bounded by three segments and an arc ----

/// Along the normal of the face, and slanted: then the sides of the segments are not regular, and
/// their edges come from the batches of meridian and parallel p-curves.
class PrismTest : public ExtrusionTest, public testing::WithParamInterface<QelMathVector> {
 protected:
  PrismTest() : height(GetParam()) {
    face = factory->CreatePlane(QelMathPlane(QelMathPoint(3, 1, 2), QelMathI, QelMathJ));
    // The limits leave room around the whole loop, whose arc reaches u = -1.5.
    face->SetLimits(QelSurLimits(-2, -1, 6, 4));
    const QelSurParam a = face->CreateParam(0, 0), b = face->CreateParam(5, 0),
                      c = face->CreateParam(5, 3), d = face->CreateParam(0, 3);
    // The loop runs a, b, c, d and back. The arc has its middle at (0, 1.5) and radius 1.5, so
    // from angle pi/2 to 3 pi/2 it starts at (0, 3), which is d, passes (-1.5, 1.5) and ends at
    // (0, 0), which is a.
    pcurves = {factory->CreatePLine(a, b, face), factory->CreatePLine(b, c, face),
               factory->CreatePLine(c, d, face),
               factory->CreatePCircle(1.5, face->CreateParam(0, 1.5), kPi / 2, 3 * kPi / 2, face)};
    for (QelPCurve* pcurve : pcurves) edges.push_back(factory->CreateSimCurve(pcurve));
    // The center line need not touch the profile. Only its direction and length matter, so the
    // expected places below are the profile's plus the height.
    const QelMathPoint origin(4, 2, 2);
    extruder.reset(QelCreateExtruder(factory, origin, config));
    center = factory->CreateSimCurve(factory->CreateLine(origin, origin + height));
    ends = {PointOf(factory, center, center->GetStartLimit()),
            PointOf(factory, center, center->GetEndLimit())};
    // Vertex k joins the end of the edge before it to the start of edge k. Adding 3 modulo 4 steps
    // back by one: for k = 0 it gives edge 3, the arc that ends at a.
    for (int k = 0; k < 4; ++k) {
      QelEdgeCurve* before = edges[(k + 3) % 4];
      QelPoint* at[2] = {
          factory->CreatePointOnEdgeCurve(before, before->GetEndLimit(), before),
          factory->CreatePointOnEdgeCurve(edges[k], edges[k]->GetStartLimit(), edges[k])};
      vertices.push_back(factory->CreateMacroPoint(at));
    }
  }

  const QelMathVector height;
  QelPlane* face;
  // Shares its index with edges: edges[k] is built on pcurves[k], so the p-curve can be passed as
  // the geometry of that edge on the top.
  std::vector<QelPCurve*> pcurves;
  std::vector<QelEdgeCurve*> edges;
  std::vector<QelMacroPoint*> vertices;
  std::unique_ptr<QelExtruderByLine> extruder;
  QelEdgeCurve* center;
  // The start of the center at index 0 and its end at index 1, so that the index times the height
  // is the offset of a top from the face.
  std::vector<QelMacroPoint*> ends;
};

TEST_P(PrismTest, EdgeCurvesAgreeAndPointsLieAtTheirPlaces) {
  // With edgesFirst the top edges are asked before anything else, so their batches have to work
  // out the neighbouring surfaces themselves. Both orders must end in the same geometry.
  for (bool edgesFirst : {false, true}) {
    Objects sides, tops, topEdges, verticals, points;
    for (QelEdgeCurve* edge : edges) sides.push_back(Make(*extruder, edge, center));
    for (QelMacroPoint* end : ends) tops.push_back(Make(*extruder, face, end));
    for (int e = 0; e < 2; ++e) {
      for (int k = 0; k < 4; ++k) {
        // Stored in rows of four, so the edge over profile edge k at end e has index 4 * e + k.
        // The p-curve goes with the top, where it is already known; the side gets null.
        topEdges.push_back(Make(*extruder, edges[k], ends[e], {tops[e].get(), sides[k].get()},
                                {pcurves[k], nullptr}));
      }
    }
    for (int k = 0; k < 4; ++k) {
      verticals.push_back(
          Make(*extruder, vertices[k], center, {sides[(k + 3) % 4].get(), sides[k].get()}));
    }
    for (int e = 0; e < 2; ++e) {
      for (int k = 0; k < 4; ++k) {
        // A corner joins the two top edges that meet there and the vertical edge through it. For e
        // = 1 and k = 0 these are topEdges[7], topEdges[4] and verticals[0].
        points.push_back(Make(
            *extruder, vertices[k], ends[e],
            {topEdges[4 * e + (k + 3) % 4].get(), topEdges[4 * e + k].get(), verticals[k].get()}));
      }
    }
    if (edgesFirst) {
      for (auto& edge : topEdges) edge->GetResult();
    }
    for (int e = 0; e < 2; ++e) {
      auto* top = QelCast<QelSurface>(tops[e]->GetResult());
      ASSERT_NE(top, nullptr);
      // The batches of the edges on top, which build the tops inside them, left the tops alone.
      EXPECT_EQ(static_cast<QelExtruded*>(tops[e].get())->GetInstance(0)->GetCurrentResult(), top);
      // The top at e = 0 lies in the face itself, the one at e = 1 a full height away.
      EXPECT_LT(DistanceToSurface(*top, face->EvalPoint(face->CreateParam(2, 1)) + height * e),
                1e-9);
    }
    for (auto* objects : {&topEdges, &verticals}) {
      for (auto& object : *objects) {
        auto* edge = QelCast<QelEdgeCurve>(object->GetResult());
        ASSERT_NE(edge, nullptr);
        EXPECT_EQ(LeafCount(*edge), 2);  // one curve on each neighbour
        EXPECT_LT(SpreadOf(*edge), kResolution);
      }
    }
    for (int e = 0; e < 2; ++e) {
      for (int k = 0; k < 4; ++k) {
        auto* point = QelCast<QelMacroPoint>(points[4 * e + k]->GetResult());
        ASSERT_NE(point, nullptr);
        const QelMathPoint expected = vertices[k]->GetMathPoint() + height * e;
        // A macro point may hold several points, numbered from 1, and each of them must lie at the
        // corner, not just their common position.
        for (int p = 1; p <= point->GetNumberOfPoints(); ++p) {
          EXPECT_LT((point->GetPoint(p)->GetMathPoint() - expected).Norm(), kResolution)
              << e << " " << k << " " << p;
        }
      }
    }
    // Points go before the edges they name, and edges before the tops and sides they lie on.
    points.clear(), verticals.clear(), topEdges.clear(), tops.clear(), sides.clear();
  }
}

// The extruder may go first: the objects keep the results they built (which stay in the factory)
// and their orientations, answer null for what they had not built, and are then deleted without
// reaching into it.
TEST_P(PrismTest, ObjectsOutliveTheirExtruder) {
  Objects sides, tops, topEdges, verticals;
  for (QelEdgeCurve* edge : edges) sides.push_back(Make(*extruder, edge, center));
  for (QelMacroPoint* end : ends) tops.push_back(Make(*extruder, face, end));
  for (int k = 0; k < 4; ++k) {
    // Only the far end gets top edges. The top at the start is neither asked for nor related to
    // anything, so it stays unbuilt.
    topEdges.push_back(
        Make(*extruder, edges[k], ends[1], {tops[1].get(), sides[k].get()}, {pcurves[k], nullptr}));
    verticals.push_back(
        Make(*extruder, vertices[k], center, {sides[(k + 3) % 4].get(), sides[k].get()}));
  }
  std::vector<QelGeometry*> built;
  for (int k = 0; k < 4; ++k) {
    // Top edges land at index 2 * k and vertical edges at 2 * k + 1, with the far top last. The
    // comparison after the extruder has gone relies on this layout.
    built.push_back(topEdges[k]->GetResult());
    built.push_back(verticals[k]->GetResult());
  }
  built.push_back(tops[1]->GetResult());
  for (QelGeometry* geometry : built) ASSERT_NE(geometry, nullptr);
  std::vector<unsigned char> orientations;
  for (const Objects* objects : {&sides, &topEdges, &verticals}) {
    // Read in the same order of lists as after the reset, because the later loop walks these
    // values with a single iterator.
    for (const auto& object : *objects) orientations.push_back(object->IsOrientationChanged());
  }
  extruder.reset();
  auto orientation = orientations.begin();
  for (const Objects* objects : {&sides, &topEdges, &verticals}) {
    for (const auto& object : *objects) EXPECT_EQ(object->IsOrientationChanged(), *orientation++);
  }
  const QelSetOfCrvParams unset;
  QelRawCollint unsetIndices;
  for (const auto& side : sides) {
    // Both outputs start out non-null, so finding null afterwards proves that the call wrote them.
    const QelSetOfCrvParams* cuts = &unset;
    QelRawCollint* indices = &unsetIndices;
    side->GetCuttingParams(cuts, &indices);
    EXPECT_EQ(cuts, nullptr);  // smooth sides have no cuts: both outputs are set all the same
    EXPECT_EQ(indices, nullptr);
  }
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(topEdges[k]->GetResult(), built[2 * k]);
    EXPECT_EQ(verticals[k]->GetResult(), built[2 * k + 1]);
  }
  EXPECT_EQ(tops[0]->GetResult(), nullptr);  // never built
  auto* top = QelCast<QelSurface>(tops[1]->GetResult());
  ASSERT_EQ(top, built.back());
  EXPECT_LT(DistanceToSurface(*top, face->EvalPoint(face->CreateParam(2, 1)) + height), 1e-9);
  // Here the sides go before the edges that name them, the reverse of the order used while the
  // extruder lives.
  sides.clear(), tops.clear(), verticals.clear(), topEdges.clear();
}

// Two objects of one pair share the cell of the first. Either may be deleted first: the other
// keeps the edge it took and answers from it without reading the dead one.
TEST_P(PrismTest, ObjectsOfOnePairMayBeDeletedInEitherOrder) {
  for (bool ownerFirst : {true, false}) {
    Objects sides;
    for (QelEdgeCurve* edge : edges) sides.push_back(Make(*extruder, edge, center));
    std::unique_ptr<QelPGMExtruded> owner =
        Make(*extruder, vertices[1], center, {sides[0].get(), sides[1].get()});
    std::unique_ptr<QelPGMExtruded> twin =
        Make(*extruder, vertices[1], center, {sides[0].get(), sides[1].get()});
    auto* edge = QelCast<QelEdgeCurve>(owner->GetResult());
    ASSERT_NE(edge, nullptr);
    // The same pointer, not an equal curve: the twin must take the result the owner built.
    ASSERT_EQ(twin->GetResult(), edge);
    const bool orientation = owner->IsOrientationChanged();
    // Refers to whichever pointer is not reset on the next line, so the checks below read the same
    // for both orders.
    std::unique_ptr<QelPGMExtruded>& survivor = ownerFirst ? twin : owner;
    (ownerFirst ? owner : twin).reset();
    EXPECT_EQ(survivor->GetResult(), edge);
    EXPECT_EQ(survivor->IsOrientationChanged(), orientation) << ownerFirst;
    // Evaluates the edge itself, which must still have its curves after one of its two objects is
    // gone.
    EXPECT_LT(SpreadOf(*edge), kResolution);
    survivor.reset(), sides.clear();
  }
}

// The sides and the vertical edges of the prism made twice: whichever of a pair is deleted, the
// other answers the orientation the pair had while both lived.
TEST_P(PrismTest, TheSurvivorOfAPairKeepsItsOrientation) {
  for (bool ownerFirst : {true, false}) {
    SCOPED_TRACE(ownerFirst ? "owner deleted first" : "twin deleted first");
    Objects sides, twins, verticals, verticalTwins;
    for (QelEdgeCurve* edge : edges) {
      sides.push_back(Make(*extruder, edge, center));
      twins.push_back(Make(*extruder, edge, center));
    }
    for (int k = 0; k < 4; ++k) {
      // Both vertical edges get the same related sides in the same order, so they are made from
      // one pair.
      const QelListPtrQelPGMExtruded related = {sides[(k + 3) % 4].get(), sides[k].get()};
      verticals.push_back(Make(*extruder, vertices[k], center, related));
      verticalTwins.push_back(Make(*extruder, vertices[k], center, related));
    }
    std::vector<bool> orientations;
    for (Objects* objects : {&sides, &twins, &verticals, &verticalTwins}) {
      // Every result is built before any orientation is read, so the recorded values describe
      // finished objects.
      for (auto& object : *objects) ASSERT_NE(object->GetResult(), nullptr);
    }
    for (auto& object : sides) orientations.push_back(object->IsOrientationChanged());
    for (auto& object : verticals) orientations.push_back(object->IsOrientationChanged());
    for (int k = 0; k < 4; ++k) {
      // Orientations of the sides take the indices 0 to 3 and those of the vertical edges 4 to 7,
      // hence the offset in the next check.
      EXPECT_EQ(twins[k]->IsOrientationChanged(), orientations[k]) << k;
      EXPECT_EQ(verticalTwins[k]->IsOrientationChanged(), orientations[4 + k]) << k;
    }
    // Downwards the arc's side is turned over: its pair is read in the other orientation.
    EXPECT_EQ(std::count(orientations.begin(), orientations.end(), true) != 0, height.GetZ() < 0);
    // The vertical edges go first, so that the sides they lie on are alive when they are asked.
    Objects& deadEdges = ownerFirst ? verticals : verticalTwins;
    Objects& aliveEdges = ownerFirst ? verticalTwins : verticals;
    for (int k = 0; k < 4; ++k) {
      // Taken while both objects of the pair still live, to be compared once one of them is
      // deleted.
      const QelGeometry* result = aliveEdges[k]->GetResult();
      deadEdges[k].reset();
      EXPECT_EQ(aliveEdges[k]->GetResult(), result) << "vertical " << k;
      EXPECT_EQ(aliveEdges[k]->IsOrientationChanged(), orientations[4 + k]) << "vertical " << k;
    }
    verticals.clear(), verticalTwins.clear();
    Objects& dead = ownerFirst ? sides : twins;
    Objects& alive = ownerFirst ? twins : sides;
    for (int k = 0; k < 4; ++k) {
      const QelGeometry* result = alive[k]->GetResult();
      dead[k].reset();
      EXPECT_EQ(alive[k]->GetResult(), result) << "side " << k;
      EXPECT_EQ(alive[k]->IsOrientationChanged(), orientations[k]) << "side " << k;
    }
  }
}

// Up, down and slanted. The slanted vector has the length sqrt(9 + 91) = 10 like the others, and
// the downward one is the case in which an orientation changes.
INSTANTIATE_TEST_SUITE_P(Directions, PrismTest,
                         testing::Values(QelMathVector(0, 0, 10), QelMathVector(0, 0, -10),
                                         QelMathVector(3, 0, std::sqrt(91.0))));

// ---- A revolution of a rectangle by a quarter turn ----

class RevolutionTest : public ExtrusionTest {
 protected:
  // The center is a quarter circle of radius 1 about the axis. It sets the angle only; the radius
  // of a swept circle is the distance of its profile point from the axis.
  RevolutionTest() {
    extruder.reset(QelCreateExtruder(factory, axis, config));
    center = factory->CreateSimCurve(
        factory->CreateCircle(1, QelMathPlane(axis.GetOrigin(), QelMathI, QelMathJ), 0, kPi / 2));
  }

  // A point of the half plane in which the profiles are drawn: rho is the distance from the axis,
  // z the height above its origin. At(2, 0) is (3, -2, 0.5).
  QelMathPoint At(double rho, double z) const {
    return axis.GetOrigin() + QelMathVector(rho, 0, z);
  }

  /// Turns the closed polygon through the corners: sides[k] from the edge that leaves corner k,
  /// parallels[k] from the corner itself, joining the sides before and after it.
  void RevolvePolygon(std::span<const QelMathPoint> corners, Objects& sides, Objects& parallels) {
    const std::size_t count = corners.size();
    std::vector<QelEdgeCurve*> edges;
    for (std::size_t k = 0; k < count; ++k) {
      edges.push_back(
          factory->CreateSimCurve(factory->CreateLine(corners[k], corners[(k + 1) % count])));
    }
    // The sides are made before the first parallel, since parallel 0 already needs the last side.
    for (QelEdgeCurve* edge : edges) sides.push_back(Make(*extruder, edge, center));
    for (std::size_t k = 0; k < count; ++k) {
      // The count is added before 1 is taken off because the index is unsigned: k = 0 gives count
      // - 1 instead of wrapping around.
      QelEdgeCurve* before = edges[(k + count - 1) % count];
      QelPoint* at[2] = {
          factory->CreatePointOnEdgeCurve(before, before->GetEndLimit(), before),
          factory->CreatePointOnEdgeCurve(edges[k], edges[k]->GetStartLimit(), edges[k])};
      parallels.push_back(Make(*extruder, factory->CreateMacroPoint(at), center,
                               {sides[(k + count - 1) % count].get(), sides[k].get()}));
    }
  }

  const QelMathAxis axis = QelMathAxis(QelMathPoint(1, -2, 0.5), QelMathI, QelMathJ, QelMathK);
  std::unique_ptr<QelExtruderByCircle> extruder;
  QelEdgeCurve* center;
};

TEST_F(RevolutionTest, ARectangleGivesCylindersPlanesAndCirclesOfTheirRadii) {
  const QelMathPoint corners[4] = {At(2, 0), At(5, 0), At(5, 3), At(2, 3)};
  Objects sides, parallels;
  RevolvePolygon(corners, sides, parallels);
  // The horizontal segments sweep planes, and the ones parallel to the axis sweep cylinders of
  // radius 5 and 2.
  const QelGeometricType kinds[4] = {QelPlaneType, QelCylinderType, QelPlaneType, QelCylinderType};
  const QelMathLine axisLine(axis.GetOrigin(), axis.GetThirdDirection());
  for (int k = 0; k < 4; ++k) {
    auto* side = QelCast<QelSurface>(sides[k]->GetResult());
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->GetType(), kinds[k]) << k;
    // The normal, turned when the object says so, runs along the profile tangent x the motion.
    const QelMathVector tangent = corners[(k + 1) % 4] - corners[k];
    for (double angle : {0.2, 0.8, 1.4}) {
      const QelMathTransformation turn(angle, axisLine);
      // A point 0.4 of the way along the segment, turned with it. The three angles stay inside the
      // quarter turn of about 1.57.
      const QelMathPoint point = turn * (corners[k] + tangent * 0.4);
      QelSurParam param;
      ASSERT_TRUE(side->GetParam(point, param));
      QelMathVector su, sv;
      side->EvalFirstDeriv(param, su, sv);
      const QelMathVector motion = axis.GetThirdDirection().Cross(point - axis.GetOrigin());
      const double sense = sides[k]->IsOrientationChanged() ? -1 : 1;
      EXPECT_GT(sense * su.Cross(sv).Dot((turn * tangent).Cross(motion)), 0) << k << " " << angle;
    }
  }
  const double radii[4] = {2, 5, 5, 2};
  for (int k = 0; k < 4; ++k) {
    auto* edge = QelCast<QelEdgeCurve>(parallels[k]->GetResult());
    ASSERT_NE(edge, nullptr);
    // A quarter of a circle of radius r has the length r * pi / 2, so about 7.854 for the two
    // corners at radius 5.
    EXPECT_NEAR(QelMassProperties1D(edge).GetLength(), radii[k] * kPi / 2, 1e-6) << k;
    EXPECT_EQ(LeafCount(*edge), 2);
    EXPECT_LT(SpreadOf(*edge), kResolution);
  }
  parallels.clear(), sides.clear();
}

TEST_F(RevolutionTest, ObjectsOutliveTheirExtruder) {
  const QelMathPoint corners[3] = {At(2, 0), At(5, 0), At(3, 3)};
  Objects sides, parallels;
  RevolvePolygon(corners, sides, parallels);
  // The only object asked before the extruder goes. Corner 1 lies between sides 0 and 1.
  QelGeometry* parallel = parallels[1]->GetResult();
  ASSERT_NE(parallel, nullptr);
  extruder.reset();
  EXPECT_EQ(parallels[1]->GetResult(), parallel);
  EXPECT_NE(sides[0]->GetResult(), nullptr);  // built with the parallel's neighbours
  sides.clear(), parallels.clear();
}

TEST_F(RevolutionTest, ATriangleWithAVertexOnTheAxisRaisesNothing) {
  // Two corners lie on the axis, where a turn leaves them in place. For their parallels the test
  // asks only that GetResult does not throw, not what it returns.
  const QelMathPoint corners[3] = {At(0, 1), At(3, 1), At(0, 4)};
  Objects sides, parallels;
  RevolvePolygon(corners, sides, parallels);
  for (auto* objects : {&sides, &parallels}) {
    for (auto& object : *objects) EXPECT_NO_THROW(object->GetResult());
  }
  EXPECT_EQ(sides[0]->GetResult()->GetType(), QelPlaneType);
  EXPECT_EQ(sides[1]->GetResult()->GetType(), QelConeType);
  EXPECT_EQ(sides[2]->GetResult(), nullptr);  // a segment on the axis sweeps nothing
  parallels.clear(), sides.clear();
}

TEST_F(RevolutionTest, AFreePointGivesACircleAndAPointOfAFaceGoesWithItsTop) {
  QelPoint* free = factory->CreateCartesianPoint(At(3, 1));
  Objects objects;
  // The point lies on no edge and names no related object, so the circle comes from the point
  // alone.
  objects.push_back(
      Make(*extruder, factory->CreateMacroPoint(std::span<QelPoint* const>(&free, 1)), center));
  auto* circle = QelCast<QelEdgeCurve>(objects.back()->GetResult());
  ASSERT_NE(circle, nullptr);
  EXPECT_NEAR(QelMassProperties1D(circle).GetLength(), 3 * kPi / 2, 1e-9);
  const QelMathLine axisLine(axis.GetOrigin(), axis.GetThirdDirection());
  EXPECT_LT((circle->EvalPoint(circle->GetEndLimit()) -
             QelMathTransformation(kPi / 2, axisLine) * At(3, 1))
                .Norm(),
            1e-9);

  // The face lies in a plane through the axis and covers rho from 2 to 5 and z from 0 to 3.
  QelPlane* face = factory->CreatePlane(QelMathPlane(At(2, 0), QelMathI, QelMathK));
  face->SetLimits(QelSurLimits(0, 0, 3, 3));
  QelMacroPoint* end = PointOf(factory, center, center->GetEndLimit());
  objects.push_back(Make(*extruder, face, end));
  auto* top = QelCast<QelSurface>(objects.back()->GetResult());
  ASSERT_NE(top, nullptr);
  QelPoint* onFace = factory->CreatePointOnSurface(face->CreateParam(1.5, 1.2), face);
  // The related top is read from the back of the list while the argument is being made, before
  // push_back adds the new object behind it. Both use the same end, so the point must land on that
  // top.
  objects.push_back(Make(*extruder,
                         factory->CreateMacroPoint(std::span<QelPoint* const>(&onFace, 1)), end,
                         {objects.back().get()}));
  auto* moved = QelCast<QelMacroPoint>(objects.back()->GetResult());
  ASSERT_NE(moved, nullptr);
  const QelMathPoint expected = QelMathTransformation(kPi / 2, axisLine) * onFace->GetMathPoint();
  EXPECT_LT((moved->GetMathPoint() - expected).Norm(), 1e-9);
  EXPECT_LT(DistanceToSurface(*top, expected), 1e-9);
  objects.clear();
}

// ---- Sharing and snapping ----

TEST_F(ExtrusionTest, ObjectsOfOnePairShareOneResultWhileTheTableGrows) {
  const QelMathPoint origin(1, 2, 3);
  std::unique_ptr<QelExtruderByLine> extruder(QelCreateExtruder(factory, origin, config));
  std::vector<QelEdgeCurve*> centers;
  // Center segments stacked end to end: segment j runs from height 2 * j to 2 * j + 2.
  for (int j = 0; j < 5; ++j) {
    centers.push_back(factory->CreateSimCurve(factory->CreateLine(
        origin + QelMathVector(0, 0, 2 * j), origin + QelMathVector(0, 0, 2 * j + 2))));
  }
  Objects objects, twins;
  // 65 profiles and 5 centers make 325 pairs, each created twice. The first result is asked only
  // once they all exist.
  for (int i = 0; i < 65; ++i) {
    QelEdgeCurve* profile = factory->CreateSimCurve(factory->CreateLine(
        origin + QelMathVector(i, 0.5 * i, 0), origin + QelMathVector(i + 0.7, 0.5 * i - 1, 0)));
    for (QelEdgeCurve* c : centers) objects.push_back(Make(*extruder, profile, c));
    for (QelEdgeCurve* c : centers) twins.push_back(Make(*extruder, profile, c));
  }
  for (std::size_t k = 0; k < objects.size(); ++k) {
    auto* side = QelCast<QelPlane>(objects[k]->GetResult());
    ASSERT_NE(side, nullptr) << k;
    EXPECT_EQ(twins[k]->GetResult(), side) << k;
    const int i = static_cast<int>(k / 5), j = static_cast<int>(k % 5);
    // The far corner of the swept rectangle: the end of the profile at the top of the segment. For
    // k = 7, i = 1 and j = 2, it is the origin plus (1.7, -0.5, 6).
    const QelMathPoint corner = origin + QelMathVector(i + 0.7, 0.5 * i - 1, 2 * j + 2);
    EXPECT_LT(DistanceToSurface(*side, corner), 1e-9);
    QelSurParam param;
    side->GetParam(corner, param);
    // Lying in the right plane is not enough; its limits must also reach the corner, or the side
    // could belong to another segment of the center.
    EXPECT_TRUE(side->GetLimits().IsContaining(param, 1e-9)) << k;
  }
  // The objects go first, in either order, then the extruder.
  for (std::size_t k = 0; k < objects.size(); k += 2) objects[k].reset();
  twins.clear(), objects.clear();
}

TEST_F(ExtrusionTest, ABatchGivesResultsOnlyToItsOwnCells) {
  const QelMathPoint origin(1, 2, 3);
  std::unique_ptr<QelExtruderByLine> extruder(QelCreateExtruder(factory, origin, config));
  QelEdgeCurve* centers[2] = {
      factory->CreateSimCurve(factory->CreateLine(origin, origin + QelMathVector(0, 0, 4))),
      factory->CreateSimCurve(
          factory->CreateLine(origin + QelMathVector(0, 0, 4), origin + QelMathVector(0, 0, 9)))};
  QelEdgeCurve* profiles[2] = {
      factory->CreateSimCurve(
          factory->CreateLine(origin + QelMathVector(1, 0, 0), origin + QelMathVector(3, 1, 0))),
      factory->CreateSimCurve(
          factory->CreateLine(origin + QelMathVector(3, 1, 0), origin + QelMathVector(2, 4, 0)))};
  // Asked alone, so the first batch holds this one cell and the later ones find it already built.
  auto first = Make(*extruder, profiles[0], centers[0]);
  QelGeometry* kept = first->GetResult();
  ASSERT_NE(kept, nullptr);
  // The next batch spans both profiles and both centers, but holds two cells only.
  auto second = Make(*extruder, profiles[0], centers[1]);
  auto third = Make(*extruder, profiles[1], centers[0]);
  ASSERT_NE(second->GetResult(), nullptr);
  // The later batch covers the row and column of this cell as well, but must not replace its
  // result.
  EXPECT_EQ(static_cast<QelExtruded*>(first.get())->GetInstance(0)->GetCurrentResult(), kept);
  auto* other = QelCast<QelSurface>(third->GetResult());
  ASSERT_NE(other, nullptr);
  EXPECT_LT(DistanceToSurface(*other, origin + QelMathVector(2, 4, 4)), 1e-9);
  // The fourth combination did not exist when the last batch ran. It must now get a side of its
  // own, reaching the end of the second profile at height 9.
  auto late = Make(*extruder, profiles[1], centers[1]);
  auto* last = QelCast<QelSurface>(late->GetResult());
  ASSERT_NE(last, nullptr);
  EXPECT_LT(DistanceToSurface(*last, origin + QelMathVector(2, 4, 9)), 1e-9);
  late.reset(), third.reset(), second.reset(), first.reset();
}

TEST_F(ExtrusionTest, ASideInsideAnExistingPlaneSnapsOntoIt) {
  const QelMathPoint origin(1, 2, 3);
  QelPlane* wall = factory->CreatePlane(QelMathPlane(origin, QelMathI, QelMathK));
  wall->SetLimits(QelSurLimits(-1, -1, 2, 2));
  // Declared outside the block, because the extruder is given its address and must not outlive it.
  QelListPtrQelSurface existing{wall};
  // The wall is already counted, so the count can only return to this value if whatever the block
  // creates is gone again.
  const int before = factory->GetNumberOfObjects();
  {
    std::unique_ptr<QelExtruderByLine> extruder(QelCreateExtruder(factory, origin, config));
    extruder->SetExistingSurfaces(&existing);
    QelEdgeCurve* center =
        factory->CreateSimCurve(factory->CreateLine(origin, origin + QelMathVector(0, 0, 7)));
    // The side covers 0.5 to 4 along the wall and 0 to 7 upwards, overlapping the wall's limits
    // but passing their upper bound of 2 both ways.
    QelEdgeCurve* profile = factory->CreateSimCurve(
        factory->CreateLine(origin + QelMathVector(0.5, 0, 0), origin + QelMathVector(4, 0, 0)));
    auto side = Make(*extruder, profile, center);
    EXPECT_EQ(side->GetResult(), wall);
    // Opposite corners of the side. The second, at (4, 7), lay outside the wall's limits, so they
    // must have been widened.
    for (const QelMathVector& corner : {QelMathVector(0.5, 0, 0), QelMathVector(4, 0, 7)}) {
      QelSurParam param;
      wall->GetParam(origin + corner, param);
      EXPECT_TRUE(wall->GetLimits().IsContaining(param, 1e-9));
    }
    // The wall serves as the result itself, so no further surface joins the list.
    EXPECT_EQ(existing.Size(), 1);
    side.reset();
    // The test made the center and the profile itself, so it takes them out by hand, after the
    // object that used them is gone.
    factory->Remove(center, 1);
    factory->Remove(profile, 1);
  }
  // The discarded plane went with the extruder.
  EXPECT_EQ(factory->GetNumberOfObjects(), before);
}

}  // namespace
}  // namespace galvorn
