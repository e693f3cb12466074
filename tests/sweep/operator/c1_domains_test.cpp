#include "sweep/operator/engine/c1_domains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/results.h"
#include "galvorn/platform/math/constants.h"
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

/// Nine sections of a vertical segment of height 5 whose foot runs along a path of the plane
/// z = 0 at unit speed: straight from (-3, 0) to the origin, then, when `bend`, a quarter turn
/// over the parameters 3 to 6 and straight again along y; without it straight throughout. The
/// second derivative is 0 at every section on a straight stretch, so the pieces outside the turn
/// are planes, and the piece across it a cylinder whose radius is some 2 units.
struct PathSections {
  QelFrFNurbsMultiForm multiForm;
  QelMathSetOfPointsND params{1}, tangents{6}, seconds{6};
  std::unique_ptr<QelFrFMultiFormResult> result;

  explicit PathSections(bool bend) {
    constexpr int kSections = 9;
    const double radius = 6 / QelPI;
    std::vector<QelMathPoint> poles(2 * kSections);
    for (int k = 0; k < kSections; ++k) {
      const double t = k;
      QelMathPoint foot(t - 3, 0, 0);
      QelMathVector first(1, 0, 0), second(0, 0, 0);
      if (bend && t > 3 && t < 6) {
        const double phi = (t - 3) / radius;
        foot = {radius * std::sin(phi), radius * (1 - std::cos(phi)), 0};
        first = {std::cos(phi), std::sin(phi), 0};
        second = QelMathVector(-std::sin(phi), std::cos(phi), 0) / radius;
      } else if (bend && t >= 6) {
        foot = {radius, radius + (t - 6), 0};
        first = {0, 1, 0};
      }
      poles[k] = foot;
      poles[kSections + k] = foot + QelMathVector(0, 0, 5);
      params.AddPoint(t);
      const double d1[6] = {first.GetX(), first.GetY(), 0, first.GetX(), first.GetY(), 0};
      const double d2[6] = {second.GetX(), second.GetY(), 0, second.GetX(), second.GetY(), 0};
      tangents.AddPoint(d1);
      seconds.AddPoint(d2);
    }
    multiForm.Set(poles.data(), 0, QelKnotVector(1), 3, kSections);
    QelFrFNurbsMultiForm* forms[1] = {&multiForm};
    QelMathSetOfPointsND* p[1] = {&params};
    QelMathSetOfPointsND* d1[1] = {&tangents};
    QelMathSetOfPointsND* d2[1] = {&seconds};
    result =
        std::make_unique<QelFrFMultiFormResult>(forms, p, d1, d2, p, 1, nullptr, nullptr, nullptr);
  }
};

// The break at section 5 is measured on the sections 2 to 7: planes on both sides, and across it
// the turn, far less offsettable than the planes on its concave side, or a third plane.
TEST_F(BreakTypesTest, ABreakSurvivesOnlyWhereTheSurfaceAcrossItIsLessOffsettable) {
  for (const bool bend : {true, false}) {
    ObjectCountCheck nothingLeft(factory);
    PathSections sections(bend);
    QelSweepC1Domains domains(engine, sections.result.get());
    QelRawCollint types{0};
    domains.TestBreakByOffsets(0, QelRawCollint{5}, types);
    EXPECT_EQ(types[1], bend ? 1 : 0) << "bend " << bend;
  }
}

}  // namespace
}  // namespace galvorn
