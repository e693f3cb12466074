// The position of points for many generated faces: a star-shaped polygon of five to nine sides with
// a polygonal hole, on a plane placed far from the origin, its p-lines in an orthonormal frame so
// that distances in (u, v) are distances in space. Each point is judged by its signed distance to
// the boundary, computed here: on the boundary within the tolerance, else inside or outside by
// its sign. Then lenses of two rational p-curves on rational patches far from the origin, judged
// by densely sampled borders, at the oldest, the last shipped and the newest level.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point_2d.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/platform/topology/domains.h"
#include "galvorn/platform/topology/point_in_face.h"
#include "support/geometry_fixture.h"
#include "support/random.h"
#include "support/surfaces.h"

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

/// A rational bicubic of 6 x 5 poles on uneven knots over [0, 10] x [0, 8], its speed near 1,
/// waving and placed at `origin`.
const QelSurface* RationalPatch(const QelGeoFactory& factory, test::Random& random,
                                const QelMathPoint& origin) {
  const double valuesU[] = {0, 3.1, 4.2, 10};
  const double valuesV[] = {0, 5.3, 8};
  return sample_surfaces::OverGrevilleAbscissae(
      factory, QelKnotVector::CreateClamped(3, valuesU, 1),
      QelKnotVector::CreateClamped(3, valuesV, 1), true,
      [&](double u, double v) {
        return origin + QelMathVector(u + 0.3 * std::sin(v), v - 0.2 * u, random.Real(-2, 2));
      },
      [&](double, double) { return random.Real(0.6, 1.8); });
}

/// A rational cubic p-curve of 5 poles from `start` to `end`, bulging by about `bulge` to its left.
QelPCurve* Arc(const QelGeoFactory& factory, test::Random& random, const QelSurface* surface,
               const QelMathPoint2D& start, const QelMathPoint2D& end, double bulge) {
  const double values[] = {0, 0.37, 1};
  const QelKnotVector knots = QelKnotVector::CreateClamped(3, values, 1);
  const double du = end.GetX() - start.GetX(), dv = end.GetY() - start.GetY();
  std::vector<double> poles;
  std::vector<double> weights;
  for (int i = 0; i < 5; ++i) {
    const double t = i / 4.0;
    const double side = i == 0 || i == 4 ? 0 : bulge * random.Real(0.6, 1.4);
    poles.insert(poles.end(),
                 {start.GetX() + t * du - side * dv, start.GetY() + t * dv + side * du});
    weights.push_back(i == 0 || i == 4 ? 1 : random.Real(0.5, 2));
  }
  return factory.CreatePNurbs(knots, true, poles.data(), weights.data(), surface);
}

/// A p-curve sampled densely, in (u, v) and in space, from its start to its end.
struct SampledBorder {
  std::vector<QelMathPoint2D> params;
  std::vector<QelMathPoint> points;
};

constexpr int kBorderSamples = 2000;

SampledBorder Sample(const QelPCurve& curve, const QelSurface& surface, bool reversed) {
  SampledBorder sampled;
  for (int i = 0; i <= kBorderSamples; ++i) {
    const double t = reversed ? 1 - double(i) / kBorderSamples : double(i) / kBorderSamples;
    const QelSurParam at = curve.EvalSurParam(curve.CreateParam(t));
    sampled.params.emplace_back(at.GetU(), at.GetV());
    sampled.points.push_back(surface.EvalPoint(at));
  }
  return sampled;
}

/// The least distance from a point to a polyline.
double DistanceToPolyline(const std::vector<QelMathPoint>& polyline, const QelMathPoint& point) {
  double nearest = 1e300;
  for (std::size_t i = 1; i < polyline.size(); ++i) {
    const QelMathVector along = polyline[i] - polyline[i - 1];
    const double s =
        std::clamp((point - polyline[i - 1]).Dot(along) / along.SquareNorm(), 0.0, 1.0);
    nearest = std::min(nearest, (point - (polyline[i - 1] + along * s)).Norm());
  }
  return nearest;
}

TEST_F(GeneratedPointInFaceTest, CurvedBordersOnARationalPatchAnswerAlikeAtEveryLevel) {
  constexpr short kLastShipped = 5945;  // the level the last shipped build answered
  const QelSoftwareConfiguration* const configurations[] = {
      nullptr, GetVyrSoftwareConfiguration(kLastShipped),
      GetVyrSoftwareConfiguration(GetKqfVyrLevel())};
  for (unsigned seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(100 + seed);
    const QelSurface* patch = RationalPatch(*factory, random, random.Point(seed % 3 ? 1e4 : 10));
    const QelMathPoint2D start(random.Real(1.5, 2.5), random.Real(3.5, 4.5));
    const QelMathPoint2D end(random.Real(7.5, 8.5), random.Real(3.5, 4.5));
    // The lower arc runs from start to end and the upper back, counter-clockwise, each bulging to
    // its right; in odd seeds each curve is made the other way, bulging to its left, and its edge
    // reversed.
    const bool reversed = seed % 2;
    const double bulge = reversed ? 0.45 : -0.45;
    QelPCurve* lower = reversed ? Arc(*factory, random, patch, end, start, bulge)
                                : Arc(*factory, random, patch, start, end, bulge);
    QelPCurve* upper = reversed ? Arc(*factory, random, patch, start, end, bulge)
                                : Arc(*factory, random, patch, end, start, bulge);
    const short sense = reversed ? -1 : 1;
    QelBody* wire = QelCreateWireBody(factory, {lower, upper}, {{}, {}}, {sense, sense}, true);
    QelBody* body = QelCreateBody(factory);
    QelLoop* loop = body->CreateLoop({wire->GetWire()->GetEdge(1), wire->GetWire()->GetEdge(2)},
                                     {sense, sense}, true);
    const QelFace* face = body->CreateFace(patch, {loop});
    ASSERT_NE(face, nullptr);
    const SampledBorder borders[] = {Sample(*lower, *patch, reversed),
                                     Sample(*upper, *patch, reversed)};
    std::vector<QelMathPoint2D> polygon = borders[0].params;
    polygon.insert(polygon.end(), borders[1].params.begin(), borders[1].params.end());

    const double tolerance = seed % 4 < 2 ? factory->GetResolution() : random.Real(0.01, 0.2);
    std::vector<std::unique_ptr<Position>> positions;
    for (const QelSoftwareConfiguration* configuration : configurations) {
      positions.emplace_back(QelCreatePositionPtFaceOperator(factory, configuration, {}, face));
      if (seed % 4 >= 2) positions.back()->SetTolerance(tolerance);
    }
    int counts[3] = {};
    for (int k = 0; k < 150; ++k) {
      // Half the points within twice the tolerance of a border, the others anywhere about it.
      double u = random.Real(0.5, 9.5), v = random.Real(1, 7);
      if (k % 2) {
        const SampledBorder& border = borders[k % 4 == 1];
        const QelMathPoint2D& at = border.params[random.Integer(0, kBorderSamples)];
        u = at.GetX() + random.Real(-2, 2) * tolerance;
        v = at.GetY() + random.Real(-2, 2) * tolerance;
      }
      const QelMathPoint point = patch->EvalPoint(patch->CreateParam(u, v));
      const double distance = std::min(DistanceToPolyline(borders[0].points, point),
                                       DistanceToPolyline(borders[1].points, point));
      // Leave the points too near the tolerance to call.
      if (std::abs(distance - tolerance) < 0.02 * tolerance) continue;
      const int expected = distance <= tolerance               ? Position::kOnBoundary
                           : SignedDistance(polygon, u, v) > 0 ? Position::kInside
                                                               : Position::kOutside;
      for (std::size_t level = 0; level < positions.size(); ++level) {
        positions[level]->SetSurParam(patch->CreateParam(u, v));
        positions[level]->Run();
        ASSERT_EQ(positions[level]->GetPosition(), expected)
            << "level rank " << level << ", " << u << ", " << v << ", distance " << distance;
      }
      ++counts[expected == Position::kOnBoundary ? 0 : expected == Position::kInside ? 1 : 2];
    }
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[1], 0);
    EXPECT_GT(counts[2], 0);
  }
}

}  // namespace
}  // namespace galvorn
