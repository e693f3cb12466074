/*
 * Checks that QelCreateConcatenationSurface, given a plane and a cylinder, answers null and leaves
 * its name tag in the trace; the object count starts after both inputs exist, so they stay outside
 * it.
 */
#include "galvorn/platform/base/output.h"
#include "galvorn/surface/editing/surface_break.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

using ConcatenationTest = GeometryTest;

TEST_F(ConcatenationTest, FormerOperatorTracesAndAnswersNull) {
  QelSurface* first = sample_surfaces::Plane(*factory);
  QelSurface* second = sample_surfaces::Cylinder(*factory);
  ObjectCountCheck objects(factory);
  const QelTraceCapture trace;
  EXPECT_EQ(QelCreateConcatenationSurface(factory, first, second), nullptr);
  EXPECT_NE(trace.GetText().find("<<QelSurfacesGridConcatenate>>"), std::string::npos);
}

}  // namespace
}  // namespace galvorn
