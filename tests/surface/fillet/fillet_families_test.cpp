#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/surface/fillet/fillet_style_operator.h"
#include "support/fillets.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using FilletFamiliesTest = GeometryTest;

QelMathVector NormalAt(const QelSurface& surface, const QelSurParam& at) {
  QelSurEvalLocal local;
  surface.Eval(at, 1, local);
  return local.GetDu().Cross(local.GetDv()).Normalized();
}

// Every sample fillet, at both continuities: the borders of each result lie on their supports
// and the result's tangent plane there is the support's, measured by nearest points. (Inside,
// a section with the supports' curvature at its ends is no circle: on the planes of radius 3 it
// lies up to 0.47 from the rolling ball's arc, 0.72 at G3.)
TEST_F(FilletFamiliesTest, BordersTouchTheirSupportsTangentially) {
  for (const sample_fillets::Sample& sample : sample_fillets::AllFillets(*factory)) {
    for (const int continuity : {2, 3}) {
      SCOPED_TRACE(sample.name + " continuity " + std::to_string(continuity));
      QelFilletSurface* fillet = sample.fillet;
      QelSurface* supports[2] = {dynamic_cast<QelSurface*>(fillet->GetSupport(0)),
                                 dynamic_cast<QelSurface*>(fillet->GetSupport(1))};
      QelBody* fillets = QelCreateShellBody(factory, {fillet}, {fillet->GetLimits()}, 1e-6);
      QelBody* body1 = QelCreateFaceBody(factory, supports[0], QelSurLimits());
      QelBody* body2 = QelCreateFaceBody(factory, supports[1], QelSurLimits());
      std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
          QelCreateFrFFilletStyleGlobalNurbsOpe(factory, config, body1, body2, fillets));
      op->SetContinuity(continuity);
      ASSERT_EQ(op->Run(), 0);
      ASSERT_TRUE(op->GetResultSurfaces());
      double distance = 0, angle = 0;
      for (const QelSurface* result : *op->GetResultSurfaces()) {
        const QelSurLimits limits = result->GetLimits();
        for (int side = 0; side < 2; ++side) {
          for (int i = 0; i <= 100; ++i) {
            const QelSurParam at(i / 100.0, side, limits);
            const QelMathPoint p = result->EvalPoint(at);
            QelSurParam foot;
            supports[side]->GetParam(p, foot);
            distance = std::max(distance, (supports[side]->EvalPoint(foot) - p).Norm());
            angle = std::max(angle,
                             NormalAt(*result, at).Cross(NormalAt(*supports[side], foot)).Norm());
          }
        }
      }
      const double resolution = factory->GetResolution(0);
      EXPECT_LT(distance, 10 * resolution);
      EXPECT_LT(angle, factory->GetResolution(1));
    }
  }
}

}  // namespace
}  // namespace galvorn
