// The geometric blend in its default quintic conversion, measured against the marching's own
// exact sections between the marched ones. The marching's check weighed the inner poles of a G1
// blend's sections a tenth on the squared distance and those of a G2 blend's curvature not at all,
// so that a span passed with them out of the tolerance and the surface missed its sections
// between the marched ones while its borders met their curves.

#include <gtest/gtest.h>

#include <memory>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "section_measures.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using section_measures::MissOf;
using section_measures::SectionRow;

class SectionPolesBlendTest : public GeometryTest {};

// Blends of two reversed quartic sheets 1e3 across, past the tolerance between their sections
// below the level that mends them (2.6 times at G1 along v, 1.7 times at G2 along u), within it
// from that level.
TEST_F(SectionPolesBlendTest, BlendsKeepTheirToleranceBetweenTheMarchedSections) {
  const char* family = "degree 4 size 1000.000000 offset 0.000000 reversed";
  const struct {
    SectionRow row;
    short level;
  } rows[] = {
      {{family, false, false, 1}, QelVyrVersionLevel_GeometricBlend_SectionPolesWeighedWholeAtG1},
      {{family, true, false, 2}, QelVyrVersionLevel_GeometricBlend_CurvatureSectionsMeasured},
  };
  for (const auto& [row, level] : rows) {
    SCOPED_TRACE(testing::Message()
                 << "G" << row.continuity << (row.alongU ? " along u" : " along v"));
    std::unique_ptr<QelError> error;
    EXPECT_GT(MissOf(row, static_cast<short>(level - 1), error), 1.5);
    const double miss = MissOf(row, GetKqfVyrLevel(), error);
    EXPECT_FALSE(error) << (error ? error->what() : "");
    EXPECT_GE(miss, 0.0);
    EXPECT_LT(miss, 1.0);
  }
}

// Blends held tangent on one side and only to their curve on the other. Along v, rational quartic
// sheets with jointed knots and weights far from 1 missed their sections between the marched ones
// some 3.6 times the tolerance while the curvature side alone was measured; rational quintic
// sheets missed them 1.34 times where the measure read a span no further than its middle, which
// kept the tolerance while the span peaked past it. From the level that mends each, the blend is
// marched closer until it keeps them.
TEST_F(SectionPolesBlendTest, TangentBlendBesideAPositionSideKeepsItsTolerance) {
  const struct {
    SectionRow row;
    short level;
    double formerMiss;
  } rows[] = {
      {{"degree 4 rational size 1000.000000 offset 0.000000 wide weights jointed", false, false, 1,
        0},
       QelVyrVersionLevel_GeometricBlend_TangentSectionsMeasured,
       1.5},
      {{"degree 5 rational size 1.000000 offset 0.000000", false, false, 1, 0},
       QelVyrVersionLevel_GeometricBlend_SectionPeaksClimbed,
       1.2},
  };
  for (const auto& [row, level, formerMiss] : rows) {
    SCOPED_TRACE(row.family);
    std::unique_ptr<QelError> error;
    EXPECT_GT(MissOf(row, static_cast<short>(level - 1), error), formerMiss);
    EXPECT_FALSE(error) << (error ? error->what() : "");
    const double miss = MissOf(row, GetKqfVyrLevel(), error);
    EXPECT_FALSE(error) << (error ? error->what() : "");
    EXPECT_GE(miss, 0.0);
    EXPECT_LT(miss, 1.0);
  }
}

}  // namespace
}  // namespace galvorn
