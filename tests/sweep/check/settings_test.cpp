#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/check/twist_detection.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using CheckSettingsTest = GeometryTest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A checker never keeps a setting it cannot measure with: a NaN or an infinity, a radius
// tolerance at or below zero. Each refuses with 0x20008. (A count of samples or directions
// below 1 is no refusal: such a run measures nothing and says so.)
TEST_F(CheckSettingsTest, SettersRefuseWhatTheyCannotMeasureWith) {
  QelPlane* plane = factory->CreatePlane(QelMathPlane());
  QelPLine* lineA =
      factory->CreatePLine(plane->CreateParam(3, 0), plane->CreateParam(41, 2), plane);
  QelFrFCompositeCurve* guide = CreateCompositeCurve(lineA, lineA->GetLimits());
  QelSurface* surface = plane;
  int orientation = 1;

  QelFrFSweepChecker sweepChecker(factory, 1, &guide, 1, &surface, &orientation, config);
  QelTwistDetectionOnSweep twist(factory, nullptr, nullptr, nullptr, nullptr, nullptr);

  const struct {
    const char* name;
    std::function<void()> call;
  } rows[] = {
      {"sweep checker smoothing angle NaN", [&] { sweepChecker.SetSmoothOption(1, kNaN); }},
      {"sweep checker smoothing angle infinite",
       [&] { sweepChecker.SetSmoothOption(1, kInfinity); }},
      {"sweep checker global tolerance NaN", [&] { sweepChecker.SetGlobalApproxTolerance(kNaN); }},
      {"sweep checker global tolerance infinite",
       [&] { sweepChecker.SetGlobalApproxTolerance(kInfinity); }},
      {"sweep checker guide tolerance infinite",
       [&] { sweepChecker.SetGuideApproxTolerance(kInfinity); }},
      {"sweep checker profile tolerance NaN",
       [&] { sweepChecker.SetProfileApproxTolerance(kNaN); }},
      {"curvature radius tolerance NaN", [&] { twist.SetCurvatureRadiusTolerance(kNaN); }},
      {"curvature radius tolerance infinite",
       [&] { twist.SetCurvatureRadiusTolerance(kInfinity); }},
      {"curvature radius tolerance 0", [&] { twist.SetCurvatureRadiusTolerance(0); }},
      {"curvature radius tolerance negative", [&] { twist.SetCurvatureRadiusTolerance(-0.01); }},
  };
  for (const auto& row : rows) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, row.call)) << row.name;
  }

  // The values the checkers give a meaning to still pass: a negative tolerance is ignored, an
  // angle that is not positive keeps the former one.
  sweepChecker.SetGlobalApproxTolerance(-1);
  sweepChecker.SetSmoothOption(1, 0);
  twist.SetCurvatureRadiusTolerance(0.5);
  Remove(guide);
}

}  // namespace
}  // namespace galvorn
