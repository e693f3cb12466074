// The geometric blend and extrapolation converted by cubics (the process setting
// "QelSweepToNurbsInterpolation" at 3), measured against the marching's own exact sections
// between the marched ones. The cubics through the marching's first samples alone missed between
// them while the borders met their curves; measured and refined, they keep their tolerance or are
// refused with the figure. The setting is read once a process, so the rows run in a process of
// their own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "section_measures.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using section_measures::MissOf;
using section_measures::SectionRow;

class CubicBlendTest : public GeometryTest {};

// A blend and an extrapolation whose cubics through the first samples missed by 1.9 and 2.1
// tolerances between them while answered, and a blend of jointed sheets whose measured cubic
// missed by some 1.13 between the middle and quarters of a span, which alone were read, and a
// blend that missed by 1.12 between a quarter and the end of a span, beyond the climb from the
// middle: measured, climbed across and refined they keep within it. An
// extrapolation at G2 that the refined cubic still misses, by 1.01 tolerances, is refused with
// ERR_3500 "CubicSectionsBeyondTolerance", the distance and the tolerance, and leaves no surface.
TEST_F(CubicBlendTest, CubicsKeepTheirToleranceBetweenTheMarchedSections) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  const auto run = [] {
    setenv("QelSweepToNurbsInterpolation", "3", 1);
    const short unmeasured = QelVyrVersionLevel_GeometricBlend_CubicMeasuredBetweenSections - 1;
    const short unclimbed = QelVyrVersionLevel_GeometricBlend_SectionPeaksClimbed - 1;
    const short uneighthed = QelVyrVersionLevel_GeometricBlend_SpansReadAtTheirEighths - 1;
    const struct {
      SectionRow row;
      short former;
      double formerMiss;
    } missed[] = {
        {{"degree 2 size 1.000000 offset 0.000000", false, false, 1}, unmeasured, 1.5},
        {{"degree 2 rational size 1.000000 offset 0.000000 reversed", false, true, 1},
         unmeasured,
         1.5},
        {{"degree 3 size 0.001000 offset 10.000000 jointed", false, false, 1}, unclimbed, 1.1},
        {{"degree 2 size 1.000000 offset 0.000000", false, false, 1}, uneighthed, 1.1}};
    int code = 0;
    for (const auto& [row, former, formerMiss] : missed) {
      std::unique_ptr<QelError> error;
      if (!(MissOf(row, former, error) > formerMiss)) code |= 1;
      const double miss = MissOf(row, GetKqfVyrLevel(), error);
      if (!(miss >= 0 && miss < 1.0)) code |= 2;
    }
    std::unique_ptr<QelError> error;
    const SectionRow refused{"degree 2 size 1.000000 offset 0.000000", false, true, 2};
    if (MissOf(refused, GetKqfVyrLevel(), error) != -1 || !error ||
        std::string(error->GetMsgId()) != "GeoOpIntSweepInvalidError_ERR_3500" ||
        error->GetNbParameters() != 3 ||
        std::string(error->GetParameter(1)) != "CubicSectionsBeyondTolerance" ||
        !(std::atof(error->GetParameter(2)) > std::atof(error->GetParameter(3))))
      code |= 4;
    std::exit(code);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace galvorn
