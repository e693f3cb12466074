#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class FaceChainTest : public GeometryTest {
 protected:
  const QelMathPoint origin{12, -4, 7};
  const QelMathVector x = QelMathVector(1, 0.2, 0.1).Normalized();
  const QelMathVector y = x.Cross(QelMathVector(0, 0.3, 1)).Cross(x).Normalized();

  /// The plane of the strip, its u along x, or against it when reversed.
  QelSurface* StripPlane(bool reversed) {
    return factory->CreatePlane(QelMathPlane(origin, reversed ? -x : x, y));
  }
  static QelSurLimits Span(double low, double high, bool reversed) {
    return reversed ? QelSurLimits(-high, 0, -low, 5) : QelSurLimits(low, 0, high, 5);
  }
  QelListPtrQelFace Faces(QelBody* body) {
    QelListPtrQelFace faces;
    for (int i = 1; i <= body->GetNbFaces(); ++i) {
      faces.Append(QelFrFFSTopologicalUtilities::GetIthFaceFromBody(body, i));
    }
    return faces;
  }
};

TEST_F(FaceChainTest, OrdersAStripGivenOutOfOrder) {
  // Rectangles 3, 1, 4, 2 of a strip along x; rectangle 1 lies on a reversed plane.
  const int rank[4] = {3, 1, 4, 2};
  std::vector<QelSurface*> surfaces;
  std::vector<QelSurLimits> limits;
  for (int r : rank) {
    surfaces.push_back(StripPlane(r == 1));
    limits.push_back(Span(10.0 * (r - 1), 10.0 * r, r == 1));
  }
  QelBody* body = QelCreateShellBody(factory, surfaces, limits, 0.001);
  QelListPtrQelFace faces = Faces(body);
  QelRawCollint order, orientations, connections;
  QelFrFFSTopologicalUtilities::GetSequenceOfFaces(config, faces, body, order, orientations,
                                                   connections, 0.001, 0.005, 0.05, 0);
  ASSERT_EQ(order.Size(), 4);
  std::vector<int> ranks;
  for (int i = 1; i <= 4; ++i) ranks.push_back(rank[order[i] - 1]);
  EXPECT_TRUE(ranks == (std::vector<int>{1, 2, 3, 4}) || ranks == (std::vector<int>{4, 3, 2, 1}));
  ASSERT_EQ(orientations.Size(), 4);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(orientations[i] == -1, rank[order[i] - 1] == 1) << i;
  }
  EXPECT_EQ(connections, (QelRawCollint{2, 2, 2}));
}

TEST_F(FaceChainTest, ARingComesBackToItsStartAndShellsAreSeparated) {
  const QelMathAxis axis(origin, x, y, x.Cross(y));
  QelCylinder* cylinder = factory->CreateCylinder(axis, 6, 0, 8, 0, 2 * std::numbers::pi);
  std::vector<QelSurface*> quarters(4, cylinder);
  std::vector<QelSurLimits> limits;
  const QelSurLimits whole = cylinder->GetMaxLimits();
  for (int q = 0; q < 4; ++q) {
    const double a = whole.GetULow() + (whole.GetUHigh() - whole.GetULow()) * q / 4;
    const double b = whole.GetULow() + (whole.GetUHigh() - whole.GetULow()) * (q + 1) / 4;
    limits.emplace_back(a, whole.GetVLow(), b, whole.GetVHigh());
  }
  QelBody* ring = QelCreateShellBody(factory, quarters, limits, 0.001);
  QelListPtrQelFace faces = Faces(ring);
  QelRawCollint order, orientations, connections;
  QelFrFFSTopologicalUtilities::GetSequenceOfFaces(config, faces, ring, order, orientations,
                                                   connections, 0.001, 0.005, 0.05, 0);
  ASSERT_EQ(order.Size(), 5);
  EXPECT_EQ(order[1], order[5]);
  EXPECT_EQ(connections.Size(), 4);

  // Two separate rectangles make two shells.
  QelBody* apart = QelCreateShellBody(factory, {StripPlane(false), StripPlane(false)},
                                      {Span(0, 10, false), Span(20, 30, false)}, 0.001);
  QelListPtrQelFace two = Faces(apart);
  QelFrFFSTopologicalUtilities::GetSequenceOfFaces(config, two, apart, order, orientations,
                                                   connections, 0.001, 0.005, 0.05, 0);
  EXPECT_EQ(order, (QelRawCollint{1, 2}));
  EXPECT_EQ(connections, (QelRawCollint{-1}));
}

TEST_F(FaceChainTest, GradesTheEdgeBetweenTwoFaces) {
  struct Case {
    const char* name;
    double crease;  // degrees between the planes; -1 for a plane tangent to a cylinder
    double angle;   // the caller's angle threshold
    double offset;  // of the second face, merged by the tolerance
    int expected;
  };
  const Case cases[] = {
      {"coplanar", 0, 0.005, 0, 2},
      {"creased", 10, 0.005, 0, 0},
      {"creased, default angle", 10, 0, 0, 0},
      {"tangent to a cylinder", -1, 0.005, 0, 1},
      {"sides apart", 0, 0.005, 0.01, -1},
  };
  for (const Case& c : cases) {
    std::vector<QelSurface*> surfaces = {StripPlane(false)};
    std::vector<QelSurLimits> limits = {Span(0, 10, false)};
    const QelMathPoint corner = origin + 10 * x + c.offset * x.Cross(y);
    if (c.crease >= 0) {
      const double a = c.crease * std::numbers::pi / 180;
      const QelMathVector bent = std::cos(a) * x + std::sin(a) * x.Cross(y);
      surfaces.push_back(factory->CreatePlane(QelMathPlane(corner, bent, y)));
      limits.emplace_back(0, 0, 10, 5);
    } else {
      // A cylinder of radius 10 whose generator is the side x = 10 of the plane.
      const QelMathVector n = x.Cross(y);
      const QelMathAxis axis(corner + 10 * n, -n, x, y);
      QelCylinder* cylinder = factory->CreateCylinder(axis, 10, 0, 5, 0, 1);
      surfaces.push_back(cylinder);
      limits.push_back(QelSurLimits());
    }
    QelBody* body = QelCreateShellBody(factory, surfaces, limits, c.offset > 0 ? 0.02 : 0.001);
    const QelListPtrQelCell edges = body->GetCells(1);
    QelFace* first = QelFrFFSTopologicalUtilities::GetIthFaceFromBody(body, 1);
    QelFace* second = QelFrFFSTopologicalUtilities::GetIthFaceFromBody(body, 2);
    QelEdge* shared = nullptr;
    for (QelCell* cell : edges) {
      auto* edge = dynamic_cast<QelEdge*>(cell);
      QelFace* bounded[2] = {nullptr, nullptr};
      if (edge && QelTopTools::GetBnddFacesOnShell(
                      edge, dynamic_cast<QelShell*>(body->GetDomain(1)), body, bounded, 2) == 2) {
        shared = edge;
      }
    }
    ASSERT_TRUE(shared) << c.name;
    unsigned char before = 9, sameSense = 9;
    EXPECT_EQ(QelFrFFSTopologicalUtilities::GetConnectionQuality(
                  config, shared, first, second, before, sameSense, 0.001, c.angle, 0.05, 0),
              c.expected)
        << c.name;
    EXPECT_EQ(before, 0) << c.name;  // the shared side is the high u end of the first face
  }
  unsigned char before = 9, sameSense = 9;
  EXPECT_EQ(QelFrFFSTopologicalUtilities::GetConnectionQuality(config, nullptr, nullptr, nullptr,
                                                               before, sameSense, 0, 0, 0, 0),
            -2);
  EXPECT_EQ(before, 0);
  EXPECT_EQ(sameSense, 1);
}

TEST_F(FaceChainTest, ALinkThatIsNotListedSplitsAShellIntoTwoChains) {
  // Five rectangles of one strip, rectangle 2 on a reversed plane; the middle one is not listed,
  // so the listed faces make two chains, started from the first listed face and then from the
  // first face left.
  std::vector<QelSurface*> surfaces;
  std::vector<QelSurLimits> limits;
  for (int r = 1; r <= 5; ++r) {
    surfaces.push_back(StripPlane(r == 2));
    limits.push_back(Span(10.0 * (r - 1), 10.0 * r, r == 2));
  }
  QelBody* body = QelCreateShellBody(factory, surfaces, limits, 0.001);
  ASSERT_EQ(body->GetNbDomains(), 1);
  const QelListPtrQelFace all = Faces(body);
  const int listedRanks[4] = {4, 1, 5, 2};
  QelListPtrQelFace listed;
  for (int r : listedRanks) listed.Append(all[r]);
  QelRawCollint order, orientations, connections;
  QelFrFFSTopologicalUtilities::GetSequenceOfFaces(config, listed, body, order, orientations,
                                                   connections, 0.001, 0.005, 0.05, 0);
  ASSERT_EQ(order.Size(), 4);
  std::vector<int> ranks;
  for (int i = 1; i <= 4; ++i) ranks.push_back(listedRanks[order[i] - 1]);
  const bool firstForward = ranks[0] == 4 && ranks[1] == 5;
  const bool firstBackward = ranks[0] == 5 && ranks[1] == 4;
  const bool secondForward = ranks[2] == 1 && ranks[3] == 2;
  const bool secondBackward = ranks[2] == 2 && ranks[3] == 1;
  EXPECT_TRUE((firstForward || firstBackward) && (secondForward || secondBackward))
      << ranks[0] << ranks[1] << ranks[2] << ranks[3];
  EXPECT_EQ(connections, (QelRawCollint{2, -1, 2}));
  // Each chain is oriented from its start face; only the reversed rectangle runs against it.
  ASSERT_EQ(orientations.Size(), 4);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(orientations[i] == -1, ranks[i - 1] == 2) << i;
  }
}

TEST_F(FaceChainTest, FacesOfALaterShellAreChainedThereOnly) {
  // Shell 1: a strip of three rectangles whose middle one is not listed; shell 2: a strip of two,
  // far away. The faces of shell 2 must not be placed while shell 1 is chained.
  std::vector<QelSurface*> surfaces;
  std::vector<QelSurLimits> limits;
  for (int r = 1; r <= 3; ++r) {
    surfaces.push_back(StripPlane(false));
    limits.push_back(Span(10.0 * (r - 1), 10.0 * r, false));
  }
  for (int r = 1; r <= 2; ++r) {
    surfaces.push_back(StripPlane(false));
    limits.push_back(Span(100 + 10.0 * (r - 1), 100 + 10.0 * r, false));
  }
  QelBody* body = QelCreateShellBody(factory, surfaces, limits, 0.001);
  ASSERT_EQ(body->GetNbDomains(), 2);
  const QelListPtrQelFace all = Faces(body);
  // The faces by their place along x: 0 to 30 in shell 1, 100 to 120 in shell 2.
  auto place = [&](int i) {
    const QelSurLimits& box = all[i]->Get2DBoundingBox();
    return static_cast<int>(std::lround((box.GetULow() + box.GetUHigh()) / 2));
  };
  QelListPtrQelFace listed;
  std::vector<int> places;
  for (int i = 1; i <= all.Size(); ++i) {
    if (place(i) == 15) continue;  // the unlisted middle of shell 1
    listed.Append(all[i]);
    places.push_back(place(i));
  }
  ASSERT_EQ(listed.Size(), 4);
  QelRawCollint order, orientations, connections;
  QelFrFFSTopologicalUtilities::GetSequenceOfFaces(config, listed, body, order, orientations,
                                                   connections, 0.001, 0.005, 0.05, 0);
  std::vector<int> seen;
  for (int i = 1; i <= order.Size(); ++i) seen.push_back(places[order[i] - 1]);
  std::vector<int> sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{5, 25, 105, 115}));
  // Shell 1 gives two chains of one face, shell 2 one chain of two.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_LT(std::max(seen[0], seen[1]), 100);
  EXPECT_GT(std::min(seen[2], seen[3]), 100);
  EXPECT_EQ(connections, (QelRawCollint{-1, -1, 2}));
}

}  // namespace
}  // namespace galvorn
