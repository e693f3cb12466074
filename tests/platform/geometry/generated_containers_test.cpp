// Factories of generated resolutions, as the debug aids make them: each keeps the resolution it
// was given and the thresholds that scale with it, holds the geometry made in it, and closes;
// a resolution that is not finite and above 0 is refused.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "support/random.h"

namespace galvorn {
namespace {

TEST(GeneratedContainersTest, AFactoryKeepsTheResolutionItWasGiven) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const double resolution = std::pow(10.0, random.Real(-7, 2));
    QelGeoFactory* factory = QelVyrDebug::QelCreateVyrContainer(resolution);
    ASSERT_NE(factory, nullptr);
    EXPECT_NEAR(factory->GetResolution(), resolution, 1e-15 * resolution);
    const QelTolerance& tolerance = *factory->GetTolerance();
    const double scale = resolution / tolerance.GetUnitResolution();
    EXPECT_NEAR(tolerance.GetScale(), scale, 1e-15 * scale);
    EXPECT_NEAR(tolerance.GetFineLength(), 1e-6 * scale, 1e-21 * scale);
    EXPECT_NEAR(factory->GetResolution(1), 0.5 * QelDegreeToRadian, 1e-15);
    // A line ten resolutions long is the factory's own, far from the origin too.
    const QelMathPoint start = random.Point(1e3 * resolution);
    const QelLine* line =
        factory->CreateLine(start, start + random.Vector(1).Normalized() * (10 * resolution));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetFactory(), factory);
    EXPECT_EQ(QelVyrDebug::GetVyrBuildVersion(factory), QelVyrDebug::GetVyrBuildVersion(nullptr));
    QelVyrDebug::QelCloseVyrContainer(factory);
  }
  for (const double refused : {0.0, -1e-3, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(QelVyrDebug::QelCreateVyrContainer(refused), QelError) << refused;
  }
}

}  // namespace
}  // namespace galvorn
