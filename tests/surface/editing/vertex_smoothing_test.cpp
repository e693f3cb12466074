#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/math_stream.h"
#include "galvorn/surface/editing/vertex_operators.h"
#include "galvorn/sweep/check/maximum_distances.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class SurfaceSmoothingTest : public GeometryTest {
 protected:
  // A bicubic of 7 x 6 poles on uneven knots whose poles are quadratic in (i, j).
  QelNurbsSurface* QuadraticNet(bool rational = false) {
    const double knotsU[] = {0, 0.2, 0.3, 0.7, 1};
    const double knotsV[] = {-1, 0.5, 1.2, 2};
    const QelKnotVector u = QelKnotVector::CreateClamped(3, knotsU, 1);
    const QelKnotVector v = QelKnotVector::CreateClamped(3, knotsV, 1);
    QelMathGridOfPoints poles(7, 6);
    std::vector<double> weights;
    for (int i = 0; i < 7; ++i) {
      for (int j = 0; j < 6; ++j) {
        poles.SetPoint(QelMathPoint(100 + 10.0 * i + 0.3 * j * j, 40 + 8.0 * j + 0.2 * i * j,
                                    0.5 * i * i - 0.25 * i * j + 0.1 * j * j),
                       i, j);
        weights.push_back(1 + 0.1 * ((i + j) % 3));
      }
    }
    return factory->CreateNurbsSurface(u, v, rational, poles, rational ? weights.data() : nullptr);
  }
};

TEST_F(SurfaceSmoothingTest, AQuadraticNetStaysAndKeptBordersStayBitForBit) {
  for (bool rational : {false, true}) {
    QelNurbsSurface* s = QuadraticNet(rational);
    const QelMathGridOfPoints before = s->GetControlPoints();
    std::unique_ptr<QelSurVertexSmoothing> op(
        QelCreateSurVertexSmoothing(config, s, 2.0, 1, 1, 1, 1, nullptr));
    for (int i = 0; i < 7; ++i) {
      for (int j = 0; j < 6; ++j) {
        const QelMathPoint p = s->GetOneControlPoint(i + 1, j + 1);
        EXPECT_LT(p.DistanceTo(before(i, j)), 1e-12) << i << " " << j;
        if (i == 0 || i == 6 || j == 0 || j == 5) {
          EXPECT_EQ(p, before(i, j));
        }
      }
    }
    EXPECT_LT(op->GetMaxDeviation(), 1e-10);
  }
}

// A flag counts the rows it keeps from its border: with 2 at v min and at u max, the two first rows
// along u and the two last columns stay bit for bit while a bump inside is smoothed. Before its
// level the pass across the second row moved it by half its smoothing.
TEST_F(SurfaceSmoothingTest, AFlagAboveOneKeepsEveryRowItCounts) {
  for (bool rational : {false, true}) {
    QelNurbsSurface* s = QuadraticNet(rational);
    for (const auto& [i, j] : {std::pair{4, 3}, std::pair{5, 1}, std::pair{2, 1}}) {
      QelMathPoint bump = s->GetOneControlPoint(i + 1, j + 1);
      bump[2] += 3;
      s->SetOneControlPoint(i + 1, j + 1, bump);
    }
    const QelMathGridOfPoints before = s->GetControlPoints();
    const std::unique_ptr<QelSurVertexSmoothing> op(
        QelCreateSurVertexSmoothing(config, s, 1.0, 2, 0, 0, 2, nullptr));
    int moved = 0;
    for (int i = 0; i < 7; ++i) {
      for (int j = 0; j < 6; ++j) {
        const QelMathPoint p = s->GetOneControlPoint(i + 1, j + 1);
        if (j < 2 || i >= 5) {
          EXPECT_EQ(p, before(i, j)) << i << " " << j;
        } else {
          moved += p != before(i, j);
        }
      }
    }
    EXPECT_GT(moved, 0);
  }
}

TEST_F(SurfaceSmoothingTest, LowersABumpWhereTheMaskAllowsIt) {
  QelNurbsSurface* s = QuadraticNet();
  QelMathPoint bump = s->GetOneControlPoint(4, 3);
  bump[2] += 5;
  s->SetOneControlPoint(4, 3, bump);
  const QelMathGridOfPoints before = s->GetControlPoints();
  // Only the bump and its neighbour (3, 3) may move.
  QelMathMxNFullMatrix mask(7, 6);
  mask.SetCoef(3, 2, 1.0);
  mask.SetCoef(2, 2, 1.0);
  std::unique_ptr<QelSurVertexSmoothing> op(
      QelCreateSurVertexSmoothing(config, s, 1.0, 0, 0, 0, 0, &mask));
  EXPECT_LT(s->GetOneControlPoint(4, 3)[2], bump[2] - 0.5);
  for (int i = 0; i < 7; ++i) {
    for (int j = 0; j < 6; ++j) {
      if ((i == 3 || i == 2) && j == 2) continue;
      // Border poles move along their border only, by half; with this net that is nothing.
      EXPECT_LT(s->GetOneControlPoint(i + 1, j + 1).DistanceTo(before(i, j)), 1e-9)
          << i << " " << j;
    }
  }
  EXPECT_GT(op->GetMaxDeviation(), 0.1);
  // Running again starts from the initial poles.
  const QelMathPoint once = s->GetOneControlPoint(4, 3);
  op->Run();
  EXPECT_EQ(s->GetOneControlPoint(4, 3), once);
}

TEST_F(SurfaceSmoothingTest, RefusesBadInput) {
  QelNurbsSurface* s = QuadraticNet();
  const ObjectCountCheck count(factory);
  const QelMathMxNFullMatrix small(6, 6);
  struct Case {
    const char* name;
    QelNurbsSurface* surface;
    int borders[4];
    const QelMathMxNFullMatrix* mask;
    unsigned code;
  };
  const Case cases[] = {
      {"no surface", nullptr, {0, 0, 0, 0}, nullptr, 0x20003},
      {"a negative flag", s, {0, -1, 0, 0}, nullptr, 0x20008},
      {"a flag above the poles across", s, {0, 0, 8, 0}, nullptr, 0x20008},
      {"a mask of another size", s, {0, 0, 0, 0}, &small, 0x20008},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(c.code, [&] {
      delete QelCreateSurVertexSmoothing(config, c.surface, 1.0, c.borders[0], c.borders[1],
                                         c.borders[2], c.borders[3], c.mask);
    })) << c.name;
  }
}

TEST_F(SurfaceSmoothingTest, ReplaysGiveTheRecordedPoles) {
  QelNurbsSurface* s = QuadraticNet(true);
  QelMathPoint bump = s->GetOneControlPoint(3, 4);
  bump[2] -= 3;
  s->SetOneControlPoint(3, 4, bump);
  QelMathMxNFullMatrix mask(7, 6);
  for (int i = 1; i < 6; ++i) mask.SetCoef(i, 3, 1.0);
  QelVyrReplayRecord::Start();
  std::unique_ptr<QelSurVertexSmoothing> op(
      QelCreateSurVertexSmoothing(config, s, 0.7, 1, 0, 0, 1, &mask));
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);
  QelVyrOutput silent;
  for (double ratio : {1.0, 10.0})
    EXPECT_EQ(QelReplay(records[0], silent, ratio), QelReplayResult::Same) << ratio;
}

// A record of the first level holds the deviation measured from the initial shape to the result at
// the grid samples only, which lies below the figure reported now. Such a record still replays,
// while the same figure under the present level is refused.
TEST_F(SurfaceSmoothingTest, ARecordOfTheFirstLevelReplaysWithItsOwnMeasure) {
  QelMathGridOfPoints poles(6, 5);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 5; ++j)
      poles(i, j) =
          QelMathPoint(200 + 17 * i, -40 + 21 * j + 2 * i, 30 + 6 * std::sin(1.3 * i + j));
  }
  const double knotsU[] = {0, 0.3, 0.45, 1};
  const double knotsV[] = {0, 0.6, 1};
  const QelKnotVector u = QelKnotVector::CreateClamped(3, knotsU, 1);
  const QelKnotVector v = QelKnotVector::CreateClamped(3, knotsV, 1);
  QelNurbsSurface* roof = factory->CreateNurbsSurface(u, v, false, poles);
  const QelNurbsSurface* twin = factory->CreateNurbsSurface(u, v, false, poles);
  QelVyrReplayRecord::Start();
  std::unique_ptr<QelSurVertexSmoothing> op(
      QelCreateSurVertexSmoothing(config, roof, 1.0, 1, 0, 0, 1, nullptr));
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);
  const QelSurLimits limits = roof->GetLimits();
  QelFrFDistanceMaxSurSur oneWay(factory, twin, roof, limits, limits, QelSkillBasic, config);
  const double former = oneWay.GetMaxDistance();
  // Apart by more than the replay's bound, so that the level is what decides.
  ASSERT_GT(op->GetMaxDeviation() - former, 0.01);

  // The output holds the deviation once, before the poles: its eight bytes are put in its place.
  QelMathStream present, past;
  present.WriteDouble(op->GetMaxDeviation(), "");
  past.WriteDouble(former, "");
  const auto value = present.GetBytes().end() - 8;
  QelVyrRecord old = records[0];
  const auto at = std::search(old.output.begin(), old.output.end(), value, value + 8);
  ASSERT_NE(at, old.output.end());
  ASSERT_EQ(std::search(at + 1, old.output.end(), value, value + 8), old.output.end());
  std::copy(past.GetBytes().end() - 8, past.GetBytes().end(), at);

  QelVyrOutput silent;
  EXPECT_EQ(QelReplay(records[0], silent), QelReplayResult::Same);
  EXPECT_NE(QelReplay(old, silent), QelReplayResult::Same);
  old.levelOfRuntime = 1;
  for (double ratio : {1.0, 10.0})
    EXPECT_EQ(QelReplay(old, silent, ratio), QelReplayResult::Same) << ratio;
}

}  // namespace
}  // namespace galvorn
