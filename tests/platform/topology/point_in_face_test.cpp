/*
 * Checks where a point lies on a face, against closed-form distances on a pierced rectangle and a
 * cylinder patch, and at chosen points of these and of a full tube closed by a seam. At passes (u,
 * v) to an operator, runs it and reads the answer; Expected turns a signed distance into the
 * answer wanted. One operator serves many points, and in the first test two faces in turn.
 */
#include "galvorn/platform/topology/point_in_face.h"

#include <cmath>
#include <memory>
#include <random>

#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/topology/builders.h"
#include "support/bodies.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

using Position = QelPositionPtFaceOperator;

class PointInFace : public GeometryTest {
 protected:
  // Cells of dimension 2 are the faces, and the list counts from 1.
  static QelFace* FaceOf(const QelBody* body) { return QelCast<QelFace>(body->GetCells(2)[1]); }

  /// [1, 11] x [2, 8] on a plane, less the disc of radius 2 about (4, 5).
  QelFace* Pierced() {
    const QelSurface* plane = sample_surfaces::Plane(*factory);
    QelLoop* outer = FaceOf(QelCreateFaceBody(factory, plane, {1, 2, 11, 8}))->GetDomain(1);
    QelCurve* circle = factory->CreatePCircle(2, {4, 5}, 0, Qel2PI, plane);
    QelBody* body = QelCreateWireBody(factory, {circle}, {{}}, {1}, true);
    // The circle runs counter-clockwise, so sense -1 turns it into a hole, with the material
    // outside it. The hole is given before the outer loop on purpose: a later test expects domain
    // 1 to be the outer one.
    return body->CreateFace(plane,
                            {body->CreateLoop({body->GetWire()->GetEdge(1)}, {-1}, false), outer});
  }

  static int At(Position& position, double u, double v) {
    position.SetSurParam({u, v});
    position.Run();
    return position.GetPosition();
  }

  /// By the signed distance to the boundary, positive inside.
  static int Expected(double depth) {
    if (std::abs(depth) <= 0.001) return Position::kOnBoundary;
    return depth > 0 ? Position::kInside : Position::kOutside;
  }
};

TEST_F(PointInFace, AgreesWithTheClosedFormOnEachFaceInTurn) {
  const QelSurface* cylinder =
      factory->CreateCylinder(sample_surfaces::Frame(), 2, 0, 9, 0, Qel2PI);
  // On a cylinder u is radius times angle, so a turn is 4π, about 12.57, and [10, 15] runs past
  // it.
  const double period = 2 * Qel2PI;
  const QelFace* acrossSeam = FaceOf(QelCreateFaceBody(factory, cylinder, {10, 2, 15, 8}));
  const std::unique_ptr<Position> position(QelCreatePositionPtFaceOperator(factory, {}, Pierced()));
  // There is no position to read before the first Run.
  EXPECT_THROW(position->GetPosition(), QelTopOpInError);

  std::mt19937 engine(3);
  std::uniform_real_distribution<double> randomU(0, 12), randomV(1, 9);
  for (int i = 0; i < 5000; ++i) {
    const double u = randomU(engine), v = randomV(engine);
    const double depth = std::min({u - 1, 11 - u, v - 2, 8 - v, std::hypot(u - 4, v - 5) - 2});
    ASSERT_EQ(At(*position, u, v), Expected(depth)) << u << ", " << v;
  }
  position->SetFace(acrossSeam);
  for (int i = 0; i < 5000; ++i) {
    const double u = randomU(engine), v = randomV(engine);
    // The part past the full turn shows up again at u from 0 to about 2.43. Any split between that
    // and 10 works: u = 1 becomes 13.57, inside.
    const double turned = u < 6 ? u + period : u;
    const double depth = std::min({turned - 10, 15 - turned, v - 2, 8 - v});
    ASSERT_EQ(At(*position, u, v), Expected(depth)) << u << ", " << v;
  }
}

TEST_F(PointInFace, HandlesPointsNearEdgesAndLevelWithVertices) {
  const QelFace* face = Pierced();
  EXPECT_TRUE(face->GetDomain(1)->IsOuter());
  Position position({}, face);
  EXPECT_EQ(At(position, 11.0005, 4), Position::kOnBoundary);
  EXPECT_EQ(At(position, 4, 6.9995), Position::kOnBoundary);
  EXPECT_EQ(At(position, 4, 6.998), Position::kOutside);
  EXPECT_EQ(At(position, 4, 7.002), Position::kInside);
  EXPECT_EQ(At(position, 1.5, 5), Position::kInside);
  EXPECT_EQ(At(position, 5, 5), Position::kOutside);
  // The circle starts and closes at (6, 5), so the points at v = 5 are level with its vertex, and
  // (0, 2) is level with the bottom side.
  EXPECT_EQ(At(position, 6, 6), Position::kInside);
  EXPECT_EQ(At(position, 0, 2), Position::kOutside);
  position.SetTolerance(0.6);
  EXPECT_EQ(At(position, 1.5, 5), Position::kOnBoundary);
}

TEST_F(PointInFace, EachSideOfASeamHasItsOwnPCurve) {
  const QelSurface* tube =
      factory->CreateCylinder(sample_surfaces::Frame(), 2, 0, 9, 1, 1 + Qel2PI);
  const QelSurLimits limits = tube->GetLimits();
  const QelFace* face = FaceOf(sample_bodies::Strip(*factory, {{tube, limits}}, true));
  const QelEdge* seam = face->GetEdges()[2];
  EXPECT_EQ(face->GetEdges().Size(), 3);
  EXPECT_EQ(seam->GetSideOnFace(face), 1);
  EXPECT_EQ(seam->GetPCurveOnFace(face, 1)->GetUVBox().GetULow(), limits.GetUHigh());
  EXPECT_EQ(seam->GetPCurveOnFace(face, -1)->GetUVBox().GetULow(), limits.GetULow());
  EXPECT_NEAR(seam->GetAngleBetweenFaces(face, face, QelCrvParam(4)), 0, 1e-12);

  Position position({}, face);
  // The tube's u starts at 2, so 0.5 is found one turn on, at about 13.07.
  EXPECT_EQ(At(position, 0.5, 4), Position::kInside);
  EXPECT_EQ(At(position, 0.5, 10), Position::kOutside);
}

}  // namespace
}  // namespace galvorn
