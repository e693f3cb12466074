#include <map>

#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

class ShellBodies : public GeometryTest {
 protected:
  /// One shell of 4 faces, 13 edges and 10 vertices, whose 3 inner edges are run once each way.
  void ExpectStrip(const std::vector<QelSurface*>& surfaces,
                   const std::vector<QelSurLimits>& limits);

  const double tolerance = factory->GetResolution();
  const QelMathAxis frame = sample_surfaces::Frame();
  const QelMathVector x = frame.GetFirstDirection().Normalized();
  const QelMathVector normal = frame.GetThirdDirection().Normalized();
  const QelMathVector y = normal.Cross(x);

  /// The plane of the frame, with its u along x and its v along y.
  QelSurface* plane = factory->CreatePlane(QelMathPlane(frame.GetOrigin(), x, y));
  /// The same plane the other way up, from another origin: with u along y and v along x, or with
  /// u along x and v along -y.
  const QelMathPoint otherOrigin = frame.GetOrigin() + 1.0 * x + 2.0 * y;
  QelSurface* swapped = factory->CreatePlane(QelMathPlane(otherOrigin, y, x));
  QelSurface* mirrored = factory->CreatePlane(QelMathPlane(otherOrigin, x, -1.0 * y));
};

/// The two faces of the edge in the shell, and whether they run it once each way.
struct EdgeUse {
  int faces = 0;
  bool agrees = false;
};

EdgeUse UseOf(const QelEdge* edge, const QelShell* shell, const QelBody* body) {
  QelFace* faces[2] = {};
  EdgeUse use;
  use.faces = QelTopTools::GetBnddFacesOnShell(edge, shell, body, faces);
  if (use.faces != 2) return use;
  std::map<const QelFace*, short> orientation;
  for (int rank = 1; rank <= shell->GetNbCells(); ++rank) {
    short sign = 0;
    const QelFace* face = shell->GetFace(rank, &sign);
    orientation[face] = sign;
  }
  use.agrees = orientation[faces[0]] * edge->GetSideOnFace(faces[0]) ==
               -orientation[faces[1]] * edge->GetSideOnFace(faces[1]);
  return use;
}

/// The normal of each face as its shell orients it, at the middle of its box.
QelMathVector OrientedNormal(const QelShell* shell, int rank) {
  short sign = 0;
  const QelFace* face = shell->GetFace(rank, &sign);
  const QelSurLimits& box = face->Get2DBoundingBox();
  QelMathVector normal;
  EXPECT_TRUE(face->GetSurface()->EvalNormal(QelSurParam(0.5, 0.5, box), normal));
  return static_cast<double>(sign) * normal;
}

void ShellBodies::ExpectStrip(const std::vector<QelSurface*>& surfaces,
                              const std::vector<QelSurLimits>& limits) {
  const QelBody* body = QelCreateShellBody(factory, surfaces, limits, tolerance);

  ASSERT_EQ(body->GetNbDomains(), 1);
  const auto* shell = QelCast<QelShell>(body->GetDomain(1));
  ASSERT_NE(shell, nullptr);
  ASSERT_EQ(shell->GetNbCells(), 4);
  for (int rank = 1; rank <= 4; ++rank) {
    EXPECT_EQ(shell->GetFace(rank)->GetSurface(), surfaces[rank - 1]);
    EXPECT_GT(OrientedNormal(shell, rank).Dot(OrientedNormal(shell, 1)), 0.99) << rank;
  }
  EXPECT_EQ(body->GetCells(0).Size(), 10);
  const QelListPtrQelCell edges = body->GetCells(1);
  EXPECT_EQ(edges.Size(), 13);
  int shared = 0;
  for (const QelCell* cell : edges) {
    const auto* edge = QelCast<QelEdge>(cell);
    const EdgeUse use = UseOf(edge, shell, body);
    if (use.faces != 2) continue;
    ++shared;
    EXPECT_TRUE(use.agrees);
    EXPECT_NE(QelCast<QelMergedCurve>(edge->GetCurve()), nullptr);
    EXPECT_NEAR(edge->GetLength(), 1.5, 1e-9);
  }
  EXPECT_EQ(shared, 3);
  factory->Remove(body);
}

TEST_F(ShellBodies, AStripOutOfOrderWithOneFaceReversedIsOneOrientedShell) {
  // Rectangles of widths 2, 1.5, 2.5 and 1 along x, 1.5 high, given as the third, first, fourth
  // and second. The third lies on a plane the other way up, whose sides at x = 3.5 and x = 6 run
  // with those of its neighbours when swapped, against them when mirrored.
  for (QelSurface* reversed : {swapped, mirrored}) {
    const QelSurLimits third =
        reversed == swapped ? QelSurLimits(-2, 2.5, -0.5, 5) : QelSurLimits(2.5, 0.5, 5, 2);
    ExpectStrip({reversed, plane, plane, plane},
                {third, {0, 0, 2, 1.5}, {6, 0, 7, 1.5}, {2, 0, 3.5, 1.5}});
  }
}

TEST_F(ShellBodies, FourQuartersOfACylinderCloseIntoARing) {
  // u is the arc length around the axis: R times the angle.
  const double radius = 12, start = 0.4 * radius, quarter = QelPI / 2 * radius;
  QelSurface* cylinder = factory->CreateCylinder(frame, radius, -5, 30, 0, 2 * QelPI);
  // The last quarter ends past that surface's range: it lies on a second one, turned further.
  QelSurface* turned = factory->CreateCylinder(frame, radius, -5, 30, 2, 2 + 2 * QelPI);
  std::vector<QelSurLimits> limits;
  for (int k = 0; k < 4; ++k) {
    limits.push_back({start + k * quarter, -2, start + (k + 1) * quarter, 9});
  }
  const QelBody* body =
      QelCreateShellBody(factory, {cylinder, cylinder, cylinder, turned}, limits, tolerance);

  ASSERT_EQ(body->GetNbDomains(), 1);
  const auto* shell = QelCast<QelShell>(body->GetDomain(1));
  const int vertices = body->GetCells(0).Size();
  const int edges = body->GetCells(1).Size();
  EXPECT_EQ(vertices - edges + body->GetNbFaces(), 0);
  EXPECT_EQ(edges, 12);
  int shared = 0;
  for (const QelCell* cell : body->GetCells(1)) {
    const EdgeUse use = UseOf(QelCast<QelEdge>(cell), shell, body);
    shared += use.faces == 2 && use.agrees;
  }
  EXPECT_EQ(shared, 4);
}

TEST_F(ShellBodies, AFullTurnMeetsItselfAlongASeam) {
  QelSurface* cylinder = factory->CreateCylinder(frame, 12, -5, 30, 0, 2 * QelPI);
  const QelBody* body = QelCreateShellBody(factory, {cylinder}, {{}}, tolerance);
  ASSERT_EQ(body->GetNbDomains(), 1);
  EXPECT_EQ(body->GetCells(0).Size(), 2);
  EXPECT_EQ(body->GetCells(1).Size(), 3);
  const auto* shell = QelCast<QelShell>(body->GetDomain(1));
  int seams = 0;
  for (const QelCell* cell : body->GetCells(1)) {
    seams += shell->GetFacesOfEdge(QelCast<QelEdge>(cell)).size() == 2;
  }
  EXPECT_EQ(seams, 1);
}

TEST_F(ShellBodies, PatchesApartMakeShellsOfTheirOwn) {
  const QelBody* body = QelCreateShellBody(
      factory, {plane, plane}, {{0, 0, 2, 1.5}, {2 + 10 * tolerance, 0, 4, 1.5}}, tolerance);
  EXPECT_EQ(body->GetNbDomains(), 2);
  EXPECT_EQ(body->GetCells(1).Size(), 8);
  EXPECT_EQ(body->GetCells(0).Size(), 8);
}

TEST_F(ShellBodies, RefuseWithoutLeavingAnything) {
  // Three faces on three planes through one line.
  QelSurface* tilted = factory->CreatePlane(QelMathPlane(frame.GetOrigin(), x, y + 2.0 * normal));
  QelSurface* steep = factory->CreatePlane(QelMathPlane(frame.GetOrigin(), x, normal - y));
  const QelSurLimits side = {0, 0, 2, 1.5};
  const ObjectCountCheck unchanged(factory);
  EXPECT_TRUE(RaisesCode(0x20008, [&] {
    QelCreateShellBody(factory, {plane, tilted, steep}, {side, side, side}, tolerance);
  }));
  EXPECT_TRUE(RaisesCode(0x20008, [&] {
    QelCreateShellBody(factory, {plane, plane}, {side}, tolerance);
  }));
  EXPECT_TRUE(RaisesCode(0x20008, [&] { QelCreateShellBody(factory, {plane}, {side}, 0); }));
  EXPECT_TRUE(RaisesCode(0x20008, [&] {
    QelCreateShellBody(factory, {plane}, {{0, 0, 0, 1.5}}, tolerance);
  }));
  EXPECT_TRUE(RaisesCode(0x20003, [&] {
    QelCreateShellBody(factory, {plane, nullptr}, {side, side}, tolerance);
  }));
}

}  // namespace
}  // namespace galvorn
