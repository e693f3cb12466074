/*
 * Checks the sweep engine's bookkeeping on small hand-made data: extending or adding twist areas,
 * ordering and merging them, and classing the joints of a profile chain. The area tests pass
 * parallel lists of frame and surface intervals, where one index means the same area in every
 * list, and compare the lists after the call. The profile test builds chains and reads back the
 * counters that the engine fills in.
 */
#include <gtest/gtest.h>

#include <vector>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {
namespace {

class EngineBookkeepingTest : public GeometryTest {
 protected:
  // Null for the last two arguments is enough for the calls made here.
  QelGeneralizedSweepSurfaceCx2 engine{factory, nullptr, nullptr};
};

TEST_F(EngineBookkeepingTest, AnAreaThatStartsWhereTheLastEndsContinuesIt) {
  QelRawColldouble frameStarts{0.0}, frameEnds{1.0}, surfaceStarts{0.2}, surfaceEnds{0.5};
  int areas = 1;
  // The first interval starts 1e-12 after the stored end 1.0 and at surface parameter 0, so it
  // extends that area: the frame end becomes 2.0, the surface end 0.7, and the start stays exactly
  // 0.0. The second starts at 4.0, clear of 2.0, and becomes a new area.
  const double f0[2] = {1.0 + 1e-12, 4.0}, f1[2] = {2.0, 5.0}, s0[2] = {0.0, 0.1},
               s1[2] = {0.7, 0.3};
  engine.AppendTwistIntervals(2, f0, f1, s0, s1, nullptr, areas, frameStarts, frameEnds,
                              surfaceStarts, surfaceEnds, nullptr);
  EXPECT_EQ(areas, 2);
  EXPECT_EQ(frameStarts, (QelRawColldouble{0.0, 4.0}));
  EXPECT_EQ(frameEnds, (QelRawColldouble{2.0, 5.0}));
  EXPECT_EQ(surfaceEnds, (QelRawColldouble{0.7, 0.3}));

  // Not starting at surface parameter 0, it is an area of its own.
  const double again[1] = {5.0}, end[1] = {6.0}, start[1] = {0.4};
  engine.AppendTwistIntervals(1, again, end, start, end, nullptr, areas, frameStarts, frameEnds,
                              surfaceStarts, surfaceEnds, nullptr);
  EXPECT_EQ(areas, 3);
}

TEST_F(EngineBookkeepingTest, AreasAreOrderedAndThoseThatTouchMerged) {
  // By start, the areas are [1, 2], [2, 3] and [5, 6]; the first two meet at 2 and become [1, 3].
  // The lists c and d must be reordered and merged in step with a and b.
  QelRawColldouble a{5, 1, 2}, b{6, 2, 3}, c{5, 1, 2}, d{6, 2, 3};
  QelGeneralizedSweepSurfaceCx2::ReorderAndMergeTwistAreas(a, b, c, d, 1e-9);
  EXPECT_EQ(a, (QelRawColldouble{1, 5}));
  EXPECT_EQ(b, (QelRawColldouble{3, 6}));
  EXPECT_EQ(c, (QelRawColldouble{1, 5}));
  EXPECT_EQ(d, (QelRawColldouble{3, 6}));
}

TEST_F(EngineBookkeepingTest, ProfileContinuityFlagsBreaksAndTangentJoints) {
  // One piece and a corner set no flag; a gap is a break; the bend of a segment into a quarter
  // circle is only tangent.
  const std::vector<QelMathPoint> single = {{0, 0, 0}, {10, 0, 0}};
  const std::vector<QelMathPoint> corner = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
  for (const auto& points : {single, corner}) {
    QelChainRef chain = sample_chains::Polyline(factory, config, points);
    // The call allocates this array and hands it over, so the caller frees it with delete[].
    int* continuity = nullptr;
    // The counters start at 7 so that a 0 afterwards must have been written by the call.
    int discontinuous = 7, tooCurved = 7, onlyTangent = 7, newTolerance = 7;
    engine.AnalyseProfileContinuity(chain.Get(), 0, continuity, discontinuous, tooCurved,
                                    onlyTangent, newTolerance);
    ASSERT_NE(continuity, nullptr);
    EXPECT_EQ(discontinuous, 0) << points.size();
    EXPECT_EQ(tooCurved, 0);
    EXPECT_EQ(onlyTangent, 0);
    delete[] continuity;
  }
  {
    QelChainRef gap =
        sample_chains::Of({factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(10, 0, 0)),
                           factory->CreateLine(QelMathPoint(10, 5, 0), QelMathPoint(20, 5, 0))},
                          config);
    int* continuity = nullptr;
    // Here the expected count is 1, so a start value of 0 shows that the call set it.
    int discontinuous = 0, tooCurved = 7, onlyTangent = 7, newTolerance = 7;
    engine.AnalyseProfileContinuity(gap.Get(), 0, continuity, discontinuous, tooCurved, onlyTangent,
                                    newTolerance);
    EXPECT_EQ(discontinuous, 1);
    delete[] continuity;
  }
  QelChainRef bend = sample_chains::Bend(factory, config);
  int* continuity = nullptr;
  int discontinuous = 7, tooCurved = 7, onlyTangent = 7, newTolerance = 7;
  engine.AnalyseProfileContinuity(bend.Get(), 0, continuity, discontinuous, tooCurved, onlyTangent,
                                  newTolerance);
  EXPECT_EQ(discontinuous, 0);
  EXPECT_EQ(onlyTangent, 1);
  delete[] continuity;
}

}  // namespace
}  // namespace galvorn
