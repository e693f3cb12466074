#include "sweep/operator/engine/sweep_shape_function.h"

#include <gtest/gtest.h>

#include "galvorn/core/overrides.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/math/interval.h"
#include "support/geometry_fixture.h"
#include "support/sweep_doubles.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {
namespace {

/// A multi-shape whose first domain may be missing and whose sections are never evaluated.
class UnevaluatedShape : public sweep_doubles::NullBlextShape {
 public:
  UnevaluatedShape(const QelFrFObject* model, bool withDomain)
      : NullBlextShape(model), _WithDomain(withDomain) {}
  int GetNbDomains() const override { return _WithDomain ? 1 : 0; }
  const QelMathInterval* GetDomain(int i) const override {
    return _WithDomain && i == 0 ? &_Domain : nullptr;
  }
  int GetNbOfArcs() override { return 1; }

 private:
  bool _WithDomain;
  QelMathInterval _Domain{2.0, 7.0};
};

// Nothing to fit is a failure of the fitting, never a success with no surface, so that the engine
// raises instead of handing out null sweep surfaces.
class SweepShapeFunctionTest : public GeometryTest {};

TEST_F(SweepShapeFunctionTest, AMissingDomainOrSectionIsAFailure) {
  const QelFrFObject model(factory, config);
  QelFrFOpeZAP* record = CreateFrFOpeZAP();
  record->sweepEngineNumber = 1;
  QelScopeExit deleteRecord([] { DeleteCurrentFrFOpeZAP(); });
  for (const bool withDomain : {false, true}) {
    UnevaluatedShape shape(&model, withDomain);
    QelSweepShapeFunction fitting(factory, &shape, 1, nullptr);
    EXPECT_EQ(fitting.Run(), 1) << "domain " << withDomain;
    EXPECT_EQ(fitting.GetSurface(0, 0), nullptr);

    ObjectCountCheck nothingLeft(factory);
    QelGeneralizedSweepSurfaceCx2 engine(factory, nullptr, nullptr);
    engine.SetSoftwareConfiguration(config);
    engine.SetMultiShape(&shape);
    try {
      engine.Run();
      ADD_FAILURE() << "no error, domain " << withDomain;
    } catch (const QelGeoOpInError& error) {
      EXPECT_STREQ(error.GetMsgId(), "GeoOpIntSweepInvalidError_ERR_3500");
    }
  }
}

}  // namespace
}  // namespace galvorn
