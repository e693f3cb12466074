/*
 * Builds small bodies for tests straight from surfaces. A strip joins patches side by side: edges
 * across the strip are made first, so that neighbouring faces share one edge and its vertices,
 * then each patch gets its bottom and top edges, a loop and a face, and one shell takes all the
 * faces. The other body is a single face whose surface collapses onto a line.
 */
#include "support/bodies.h"

#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/topology/builders.h"

namespace galvorn::sample_bodies {
namespace {

/// The p-line between two corners of a patch, given by their ratios.
QelCurve* Side(const QelGeoFactory& factory, const Patch& patch, int a0, int b0, int a1, int b1) {
  return factory.CreatePLine(QelSurParam(a0, b0, patch.limits), QelSurParam(a1, b1, patch.limits),
                             patch.surface);
}

// Consumes the sides: they are removed from the factory once the edge is bounded, so a caller must
// not use them afterwards. The start vertex goes to the low end of the curve and the end vertex to
// the high end.
QelEdge* CreateEdge(QelBody& body, const std::vector<QelCurve*>& sides, QelVertex* start,
                    QelVertex* end) {
  const QelGeoFactory& factory = *body.GetFactory();
  std::vector<QelCrvLimits> limits;
  for (const QelCurve* side : sides) limits.push_back(side->GetLimits());
  const QelEdgeCurve* curve =
      factory.CreateEdgeCurve(sides, limits, std::vector<int>(sides.size(), 1), 0);
  const QelPointOnEdgeCurve* points[] = {
      factory.CreatePointOnEdgeCurve(curve, curve->GetStartLimit(), curve),
      factory.CreatePointOnEdgeCurve(curve, curve->GetEndLimit(), curve)};
  QelEdge* edge = body.CreateEdge(curve);
  edge->AddBoundingVertex(start, QelSideStart, points[0]);
  edge->AddBoundingVertex(end, QelSideEnd, points[1]);
  for (const QelCurve* side : sides) factory.Remove(side);
  for (const QelPoint* point : points) factory.Remove(point);
  factory.Remove(curve);
  return edge;
}

}  // namespace

QelBody* Strip(const QelGeoFactory& factory, const std::vector<Patch>& patches, bool closed) {
  QelBody* body = QelCreateBody(&factory);
  const std::size_t count = patches.size();
  std::vector<QelEdge*> across;
  // An open strip of 3 patches has 4 crossing edges, a closed one 3, since its last patch ends on
  // edge 0. An inner edge carries two sides, an outer edge of an open strip one.
  for (std::size_t i = 0; i < (closed ? count : count + 1); ++i) {
    std::vector<QelCurve*> sides;
    if (i > 0 || closed)
      sides.push_back(Side(factory, patches[(i + count - 1) % count], 1, 0, 1, 1));
    if (i < count) sides.push_back(Side(factory, patches[i], 0, 0, 0, 1));
    QelVertex* low = body->CreateVertex();
    across.push_back(CreateEdge(*body, sides, low, body->CreateVertex()));
  }
  std::vector<QelFace*> faces;
  for (std::size_t i = 0; i < count; ++i) {
    QelEdge* left = across[i];
    // The wrap takes effect only in a closed strip; an open one has an edge at i + 1 for its last
    // patch.
    QelEdge* right = across[(i + 1) % across.size()];
    QelEdge* bottom = CreateEdge(*body, {Side(factory, patches[i], 0, 0, 1, 0)},
                                 left->GetVertex(QelSideStart), right->GetVertex(QelSideStart));
    QelEdge* top = CreateEdge(*body, {Side(factory, patches[i], 0, 1, 1, 1)},
                              left->GetVertex(QelSideEnd), right->GetVertex(QelSideEnd));
    // Bottom and top run from left to right, left and right from bottom to top, so the last two
    // are reversed to close the loop.
    QelLoop* loop = body->CreateLoop({bottom, right, top, left}, {1, 1, -1, -1}, true);
    faces.push_back(body->CreateFace(patches[i].surface, {loop}));
  }
  body->CreateShell(faces, std::vector<short>(count, 1));
  return body;
}

QelMathVector FaceOnALineDirection() { return QelMathVector(3, -2, 6).Normalized(); }

QelBody* FaceOnALine(const QelGeoFactory& factory, const QelMathVector& shift) {
  const double knots[] = {0, 0.4, 1};
  const QelKnotVector vector = QelKnotVector::CreateClamped(3, knots, 1);
  const QelMathPoint start = QelMathPoint(40, -25, 13) + shift;
  QelMathGridOfPoints poles(5, 5);
  std::vector<double> weights;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      // Every pole lies on one line, from 0 to 100 along it, and the positive weights keep the
      // surface within that span.
      poles(i, j) = start + FaceOnALineDirection() * (20.0 * i + 5.0 * j);
      weights.push_back(1 + 0.1 * ((3 * i + j) % 4));
    }
  }
  const QelSurface* patch = factory.CreateNurbsSurface(vector, vector, true, poles, weights.data());
  return QelCreateFaceBody(&factory, patch, {});
}

}  // namespace galvorn::sample_bodies
