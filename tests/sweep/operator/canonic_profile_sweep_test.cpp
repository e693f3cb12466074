#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/operator/canonic_profile_sweep.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using sample_chains::Of;
using sample_chains::Polyline;

/// The sweep surfaces of every extruded result.
std::vector<QelSurface*> SweepSurfaces(QelGeneralizedSweepSurface* sweep) {
  std::vector<QelSurface*> surfaces;
  sweep->BeginningExtrudedSweep();
  while (sweep->NextExtrudedSweep()) {
    for (int i = 0; i < sweep->GetNumberOfExtrudedSurfaces(); ++i) {
      surfaces.push_back(sweep->GetExtrudedSurfaces()[i]->GetSweepSurface(1));
    }
  }
  return surfaces;
}

/// The least and largest of `measure` over a 30 x 30 grid of every surface.
std::pair<double, double> Range(const std::vector<QelSurface*>& surfaces,
                                const std::function<double(const QelMathPoint&)>& measure) {
  double low = INFINITY, high = -INFINITY;
  for (QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    for (int i = 0; i < 30; ++i) {
      for (int j = 0; j < 30; ++j) {
        const double value = measure(
            surface->EvalPoint(QelSurParam(u0 + (u1 - u0) * i / 29, v0 + (v1 - v0) * j / 29)));
        low = std::min(low, value);
        high = std::max(high, value);
      }
    }
  }
  return {low, high};
}

using SweepPtr = std::unique_ptr<QelCanonicProfileSweep>;

class CanonicProfileSweepTest : public GeometryTest {
 protected:
  /// The rational quadratic arc of radius 50 about (3, -4, 2) in z = 2 between two angles, on
  /// the knot interval [t0, t1].
  QelCurve* Arc(double a, double b, double t0, double t1) {
    const double h = (b - a) / 2, m = (a + b) / 2;
    const auto at = [](double radius, double angle) {
      return QelMathPoint(3 + radius * std::cos(angle), -4 + radius * std::sin(angle), 2);
    };
    const std::vector<QelMathPoint> poles = {at(50, a), at(50 / std::cos(h), m), at(50, b)};
    const double weights[3] = {1, std::cos(h), 1};
    return factory->CreateNurbsCurve(
        QelKnotVector::CreateClamped(2, std::vector<double>{t0, t1}, 1), true, poles, weights);
  }

  /// The arc from angle 0.2 to 2.0 as two rational quadratics on uneven knots.
  QelChainRef Bow() { return Of({Arc(0.2, 0.9, 0.0, 1.3), Arc(0.9, 2.0, 5.0, 5.4)}, config); }

  /// The distance of a point to the circle of radius 50 about (3, -4, 2) in z = 2.
  static double FromBow(const QelMathPoint& p) {
    return std::hypot(std::hypot(p.GetX() - 3, p.GetY() + 4) - 50, p.GetZ() - 2);
  }

  /// The pipe of `radius` about `spine`, set up as a caller does and not yet run.
  SweepPtr Pipe(QelFrFCompositeCurve* spine, double radius) {
    SweepPtr pipe(CreateCanonicProfileSweep(factory, spine, 2, nullptr, 0, QelSkillAdvanced));
    pipe->SetSoftwareConfiguration(config);
    pipe->SetCenterCurve(spine);
    QelLaw* law = factory->CreateConstantLaw(0, 1, radius);
    laws.push_back(law);
    pipe->SetFirstValueLaw(law);
    return pipe;
  }

  ~CanonicProfileSweepTest() override { RemoveLaws(); }
  void RemoveLaws() {
    for (QelLaw* law : laws) factory->Remove(law);
    laws.clear();
  }

  std::vector<QelLaw*> laws;
};

TEST_F(CanonicProfileSweepTest, PipeStaysAtItsRadiusFromTheSpine) {
  QelChainRef bow = Bow();
  ObjectCountCheck unchanged(factory);
  SweepPtr pipe = Pipe(bow.Get(), 5);
  EXPECT_EQ(pipe->ComputeCaseNumber(0), 4);
  pipe->Run();
  const std::vector<QelSurface*> surfaces = SweepSurfaces(pipe.get());
  ASSERT_EQ(surfaces.size(), 2u);  // one piece a spine curve
  const auto [low, high] = Range(surfaces, FromBow);
  EXPECT_NEAR(low, 5, 1e-3);
  EXPECT_NEAR(high, 5, 1e-3);
  EXPECT_STREQ(pipe->IsA(), "QelCanonicProfileSweep");
  EXPECT_NE(pipe->GetFirstSection(), nullptr);
  EXPECT_EQ(pipe->GetMasterGuide(), bow.Get());
  pipe.reset();
  RemoveLaws();
}

}  // namespace
}  // namespace galvorn
