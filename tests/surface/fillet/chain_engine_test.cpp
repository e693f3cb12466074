#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/surface/fillet/deviation_record.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "support/fillets.h"
#include "support/geometry_fixture.h"
#include "surface/fillet/engine/fillet_global_nurbs.h"

namespace galvorn {
namespace {

/// One fillet face between its two supports, each in a body of its own.
struct OneFaceChain {
  QelBody* fillets = nullptr;
  QelBody* support1 = nullptr;
  QelBody* support2 = nullptr;
  QelListPtrQelFace faces;
  QelRawCollint supports1, supports2, traces1, traces2, order, orientations, connections;
};

class ChainEngineTest : public GeometryTest {
 protected:
  QelFilletSurface* Fillet(const std::string& name) {
    for (const sample_fillets::Sample& sample : sample_fillets::AllFillets(*factory))
      if (sample.name == name) return sample.fillet;
    return nullptr;
  }

  OneFaceChain Chain(QelFilletSurface* fillet) {
    OneFaceChain chain;
    chain.fillets = QelCreateShellBody(factory, {fillet}, {fillet->GetLimits()}, 1e-6);
    chain.support1 = QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(0)),
                                       QelSurLimits());
    chain.support2 = QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(1)),
                                       QelSurLimits());
    chain.faces.Append(QelFrFFSTopologicalUtilities::GetIthFaceFromBody(chain.fillets, 1));
    chain.supports1.Append(1);
    chain.supports2.Append(1);
    chain.traces1.Append(0);
    chain.traces2.Append(0);
    chain.order.Append(1);
    chain.orientations.Append(1);
    return chain;
  }

  std::unique_ptr<QelFrFFSFilletGlobalNurbs> Engine(const OneFaceChain& chain) {
    auto engine = std::make_unique<QelFrFFSFilletGlobalNurbs>(
        factory, config, 50 * factory->GetResolution(0), chain.support1, chain.support1,
        chain.support2, chain.support2, nullptr, nullptr, chain.faces, chain.supports1,
        chain.supports2, chain.traces1, chain.traces2, chain.order, chain.orientations,
        chain.connections);
    engine->SetParameters(6, 1000, 0, 0.0, 0, 50 * factory->GetResolution(0), 1, 0, 0, 0, 1, 0, 0,
                          0);
    return engine;
  }

  /// The largest distance from the border at cross value `side` to the support, densely sampled.
  double BorderDistance(const QelSurface& result, int side, const QelSurface* support) {
    std::unique_ptr<QelDistanceMinPtSur> distance(
        QelCreateDistanceMin(factory, config, QelMathPoint(), support, QelSkillBasic));
    double largest = 0;
    for (int i = 0; i <= 200; ++i) {
      distance->SetPoint(result.EvalPoint(QelSurParam(i / 200.0, side, result.GetLimits())));
      distance->Run();
      largest = std::max(largest, distance->GetDistance());
    }
    return largest;
  }
};

TEST_F(ChainEngineTest, ReplacesAStraightFilletByOneSurfaceOnItsSupports) {
  for (const char* name : {"planes, rolling", "planes, canonical"}) {
    SCOPED_TRACE(name);
    QelFilletSurface* fillet = Fillet(name);
    ASSERT_TRUE(fillet);
    const OneFaceChain chain = Chain(fillet);
    auto engine = Engine(chain);
    engine->Run();
    QelListPtrQelSurface surfaces;
    QelListPtrQelFace faces;
    QelListPtrQelBody bodies;
    QelRawCollint isoTypes, s1, s2, t1, t2;
    QelListPtrQelCurve curves1, curves2;
    engine->GetResults(surfaces, faces, bodies, isoTypes, s1, s2, t1, t2, curves1, curves2);
    ASSERT_EQ(surfaces.Size(), 1);
    EXPECT_EQ(isoTypes.Size(), 1);
    EXPECT_EQ(isoTypes[1], 2);
    ASSERT_EQ(curves1.Size(), 1);
    const auto* support1 = dynamic_cast<const QelSurface*>(fillet->GetSupport(0));
    const auto* support2 = dynamic_cast<const QelSurface*>(fillet->GetSupport(1));
    EXPECT_LT(BorderDistance(*surfaces[1], 0, support1), 1e-6);
    EXPECT_LT(BorderDistance(*surfaces[1], 1, support2), 1e-6);

    QelFrFFSFilletDevInfo record1, record2;
    engine->ComputeTraceDeviations(record1, record2);
    QelMathPoint onResult, onTrace;
    double deviation = -1;
    ASSERT_EQ(record1.GetPosition(onResult, onTrace, deviation), 0);
    EXPECT_NEAR(onResult.DistanceTo(onTrace), deviation, 1e-12);
    EXPECT_LE(deviation, BorderDistance(*surfaces[1], 0, support1) + 1e-9);
  }
}

}  // namespace
}  // namespace galvorn
