#include "sweep/operator/engine/c1_domains.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "galvorn/core/results.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {
namespace {

/// 20 sections of a segment, all at one spine parameter, so that no break spans enough to be
/// measured.
class BreakTypesTest : public GeometryTest {
 protected:
  BreakTypesTest() {
    constexpr int kSections = 20;
    std::vector<QelMathPoint> poles(2 * kSections);
    for (int k = 0; k < kSections; ++k) {
      poles[k] = {1.0 * k, 0, 0};
      poles[kSections + k] = {1.0 * k, 5, 0};
      params.AddPoint(0.0);
    }
    multiForm.Set(poles.data(), 0, QelKnotVector(1), 3, kSections);
    QelFrFNurbsMultiForm* forms[1] = {&multiForm};
    QelMathSetOfPointsND* sets[1] = {&params};
    result = std::make_unique<QelFrFMultiFormResult>(forms, sets, sets, sets, sets, 1, nullptr,
                                                     nullptr, nullptr);
  }

  QelFrFNurbsMultiForm multiForm;
  QelMathSetOfPointsND params{1};
  std::unique_ptr<QelFrFMultiFormResult> result;
  QelGeneralizedSweepSurfaceCx2 engine{factory, nullptr, nullptr};
};

TEST_F(BreakTypesTest, ConsecutiveBreaksAreOneRunAndShortSpansAreNotMeasured) {
  QelSweepC1Domains domains(engine, result.get());
  const QelRawCollint breaks{5, 10, 12, 16};
  QelRawCollint types{0, 0, 0, 1};
  domains.TestBreakByOffsets(0, breaks, types);
  EXPECT_EQ(types, (QelRawCollint{0, 3, 3, 1}));
}

}  // namespace
}  // namespace galvorn
