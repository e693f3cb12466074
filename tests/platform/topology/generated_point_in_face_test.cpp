// The position of points for many generated faces: a star-shaped polygon of five to nine sides with
// a polygonal hole, on a plane placed far from the origin, its p-lines in an orthonormal frame so
// that distances in (u, v) are distances in space. Each point is judged by its signed distance to
// the boundary, computed here: on the boundary within the tolerance, else inside or outside by
// its sign.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point_2d.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/platform/topology/domains.h"
#include "galvorn/platform/topology/point_in_face.h"
#include "support/geometry_fixture.h"
#include "support/random.h"

namespace galvorn {
namespace {

using Position = QelPositionPtFaceOperator;

/// The vertices of a star-shaped polygon about a centre, counter-clockwise.
std::vector<QelMathPoint2D> StarPolygon(test::Random& random, const QelMathPoint2D& centre,
                                        int count, double low, double high) {
  std::vector<QelMathPoint2D> vertices;
  const double start = random.Real(0, 6.28);
  for (int i = 0; i < count; ++i) {
    const double angle = start + 6.283185307179586 * (i + random.Real(-0.3, 0.3)) / count;
    const double radius = random.Real(low, high);
    vertices.emplace_back(centre.GetX() + radius * std::cos(angle),
                          centre.GetY() + radius * std::sin(angle));
  }
  return vertices;
}

/// The distance from a point to a closed polygon, signed positive inside it.
double SignedDistance(const std::vector<QelMathPoint2D>& polygon, double u, double v) {
  double nearest = 1e300;
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const double ax = polygon[j].GetX(), ay = polygon[j].GetY();
    const double bx = polygon[i].GetX(), by = polygon[i].GetY();
    const double dx = bx - ax, dy = by - ay;
    const double s = std::clamp(((u - ax) * dx + (v - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    nearest = std::min(nearest, std::hypot(u - ax - s * dx, v - ay - s * dy));
    if ((ay > v) != (by > v) && u < ax + (v - ay) / (by - ay) * dx) inside = !inside;
  }
  return inside ? nearest : -nearest;
}

class GeneratedPointInFaceTest : public GeometryTest {
 protected:
  /// The edges of a closed wire of p-lines through the vertices, in order.
  std::vector<QelEdge*> PolygonEdges(const QelSurface* plane,
                                     const std::vector<QelMathPoint2D>& vertices) {
    std::vector<QelCurve*> sides;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      const QelMathPoint2D& a = vertices[i];
      const QelMathPoint2D& b = vertices[(i + 1) % vertices.size()];
      sides.push_back(factory->CreatePLine({a.GetX(), a.GetY()}, {b.GetX(), b.GetY()}, plane));
    }
    QelBody* wire = QelCreateWireBody(factory, sides, std::vector<QelCrvLimits>(sides.size()),
                                      std::vector<short>(sides.size(), 1), true);
    std::vector<QelEdge*> edges;
    for (int i = 1; i <= wire->GetWire()->GetNbEdges(); ++i)
      edges.push_back(wire->GetWire()->GetEdge(i));
    return edges;
  }
};

TEST_F(GeneratedPointInFaceTest, APointIsWhereItsSignedDistanceToTheBoundarySays) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const QelMathAxis axis = random.Axis(500);
    const QelPlane* plane = factory->CreatePlane(
        QelMathPlane(axis.GetOrigin(), axis.GetFirstDirection(), axis.GetSecondDirection()));
    const QelMathPoint2D centre(random.Real(-20, 20), random.Real(-20, 20));
    const std::vector<QelMathPoint2D> outer =
        StarPolygon(random, centre, random.Integer(5, 9), 3, 6);
    const std::vector<QelMathPoint2D> hole =
        StarPolygon(random, centre, random.Integer(3, 6), 0.7, 1.5);
    QelBody* body = QelCreateBody(factory);
    QelLoop* outerLoop =
        body->CreateLoop(PolygonEdges(plane, outer), std::vector<short>(outer.size(), 1), true);
    std::vector<QelEdge*> holeEdges = PolygonEdges(plane, hole);
    std::reverse(holeEdges.begin(), holeEdges.end());
    QelLoop* holeLoop = body->CreateLoop(holeEdges, std::vector<short>(hole.size(), -1), false);
    const QelFace* face = body->CreateFace(plane, {outerLoop, holeLoop});
    ASSERT_NE(face, nullptr);

    const std::unique_ptr<Position> position(QelCreatePositionPtFaceOperator(factory, {}, face));
    const double tolerance = seed % 2 ? factory->GetResolution() : random.Real(0.01, 0.3);
    if (seed % 2 == 0) position->SetTolerance(tolerance);
    int counts[3] = {};
    for (int k = 0; k < 400; ++k) {
      // Half the points near the boundary, the others anywhere about the face.
      double u = centre.GetX() + random.Real(-7, 7), v = centre.GetY() + random.Real(-7, 7);
      if (k % 2) {
        const std::vector<QelMathPoint2D>& polygon = k % 4 == 1 ? outer : hole;
        const QelMathPoint2D& a = polygon[random.Integer(0, static_cast<int>(polygon.size()) - 1)];
        u = a.GetX() + random.Real(-2, 2) * tolerance;
        v = a.GetY() + random.Real(-2, 2) * tolerance;
      }
      const double depth = std::min(SignedDistance(outer, u, v), -SignedDistance(hole, u, v));
      // Leave the points too near the tolerance to call.
      if (std::abs(std::abs(depth) - tolerance) < 0.01 * tolerance) continue;
      const int expected = std::abs(depth) <= tolerance ? Position::kOnBoundary
                           : depth > 0                  ? Position::kInside
                                                        : Position::kOutside;
      position->SetSurParam(QelSurParam(u, v, plane->GetParamReference()));
      position->Run();
      ASSERT_EQ(position->GetPosition(), expected) << u << ", " << v << ", depth " << depth;
      ++counts[expected == Position::kOnBoundary ? 0 : expected == Position::kInside ? 1 : 2];
    }
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[1], 0);
    EXPECT_GT(counts[2], 0);
  }
}

}  // namespace
}  // namespace galvorn
