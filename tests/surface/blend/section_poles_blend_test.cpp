// The geometric blend in its default quintic conversion, measured against the marching's own
// exact sections between the marched ones. The marching's check weighed the inner poles of a G1
// blend's sections a tenth on the squared distance, so that a span passed with them some three
// tolerances out and the surface missed its sections between the marched ones while its borders
// met their curves.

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

// A G1 blend of two reversed quartic sheets 1e3 across, along v: past the tolerance between its
// sections (some 2.6 times) below the level, within it from the level.
TEST_F(SectionPolesBlendTest, G1BlendKeepsItsToleranceBetweenTheMarchedSections) {
  const SectionRow row{"degree 4 size 1000.000000 offset 0.000000 reversed", false, false, 1};
  const short former = QelVyrVersionLevel_GeometricBlend_SectionPolesWeighedWholeAtG1 - 1;
  std::unique_ptr<QelError> error;
  EXPECT_GT(MissOf(row, former, error), 1.5);
  const double miss = MissOf(row, GetKqfVyrLevel(), error);
  EXPECT_FALSE(error) << (error ? error->what() : "");
  EXPECT_GE(miss, 0.0);
  EXPECT_LT(miss, 1.0);
}

}  // namespace
}  // namespace galvorn
