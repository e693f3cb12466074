#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {
namespace {

using sample_chains::Of;
using sample_chains::Polyline;

/// The rails: guide 1 along x, guide 2 spreading from 20 to 40 in y, and a quadratic profile
/// across them, (0, 20s, 20s(1 - s)). The sweep is S(x, s) = (x, 20ks, 20ks(1 - s)) with
/// k = 1 + x / 100: a point lies on it when |z| = y (1 - y / (20k)).
class RailsTest : public GeometryTest {
 protected:
  ~RailsTest() override {
    engine.reset();
    Remove(multiShape);
    Remove(shape);
    Remove(coupling);
    Remove(frame);
    Remove(baseCurves);
    Remove(guides);
  }

  void Build(QelFrFCompositeCurve* profileChain) {
    frame = CreateOrthoMovingFrame(owner, guide1.Get(), 1);
    QelFrFCompositeCurve* chains[2] = {guide1.Get(), guide2.Get()};
    guides = CreateSetOfGuides(owner, 2, chains, 2, chains, 0, nullptr);
    QelList<QelFrFCompositeCurve*> list{guide1.Get(), guide2.Get()};
    coupling = CreateIntersectCoupling(owner, &list, frame, 1);
    baseCurves = CreateSetOfBaseCurves(owner, 1, &profileChain, 0);
    // The profile stands where it touches guide 1, in the axis of the rails there: first along
    // the chord to guide 2, second across it from the frame's tangent.
    QelMathAxis start;
    frame->GetAxisSystem(0.0, start);
    const QelMathVector chord = QelMathVector(0, 20, 0).Normalized();
    const QelMathVector across = start.GetThirdDirection().Cross(chord).Normalized();
    start.SetRawDirections(chord, across, chord.Cross(across));
    start.SetOrigin(QelMathPoint(0, 0, 0));
    baseCurves->SetProfileAxis(0, &start);
    shape = CreateBiRailShape(factory, config, guides, baseCurves, frame, coupling, nullptr);
    multiShape =
        CreateBiRailMultiShape(factory, config, guides, baseCurves, frame, coupling, nullptr);
    // The sections scale with the distance of the rails.
    shape->SetShapeOptionB(1);
    multiShape->SetShapeOptionB(1);
    engine = std::make_unique<QelGeneralizedSweepSurfaceCx2>(factory, shape, nullptr);
    engine->SetSoftwareConfiguration(config);
    engine->SetShape(shape);
    engine->SetMultiShape(multiShape);
    engine->CreateExtrudedSweeps(guide1.Get(), profileChain, nullptr);
  }

  QelCurve* Bezier(const std::vector<QelMathPoint>& poles,
                   const std::vector<double>& weights = {}) {
    return factory->CreateNurbsCurve(QelKnotVector(2), !weights.empty(),
                                     std::span<const QelMathPoint>(poles),
                                     weights.empty() ? nullptr : weights.data());
  }

  static double OffTheSweep(const QelMathPoint& p) {
    const double k = 1 + p.GetX() / 100;
    return std::fabs(std::fabs(p.GetZ()) - p.GetY() * (1 - p.GetY() / (20 * k)));
  }

  QelFrFObject owner{factory, config};
  QelChainRef guide1 = Polyline(factory, config, {{0, 0, 0}, {100, 0, 0}});
  QelChainRef guide2 = Polyline(factory, config, {{0, 20, 0}, {100, 40, 0}});
  QelFrFMovingFrame* frame = nullptr;
  QelFrFSetOfGuides* guides = nullptr;
  QelFrFCoupling* coupling = nullptr;
  QelFrFSetOfBaseCurves* baseCurves = nullptr;
  QelFrFSweepShape* shape = nullptr;
  QelFrFSweepShape* multiShape = nullptr;
  std::unique_ptr<QelGeneralizedSweepSurfaceCx2> engine;
};

TEST_F(RailsTest, OneExtrudedPieceFollowsTheClosedForm) {
  QelChainRef profile = Of({Bezier({{0, 0, 0}, {0, 10, 10}, {0, 20, 0}})}, config);
  Build(profile.Get());
  engine->Run();
  engine->BeginningSweep();
  EXPECT_FALSE(engine->NextSweep());
  EXPECT_EQ(engine->GetNumberOfExtrudedSweeps(), 1);
  engine->BeginningExtrudedSweep();
  ASSERT_TRUE(engine->NextExtrudedSweep());
  ASSERT_EQ(engine->GetNumberOfExtrudedSurfaces(), 1);
  QelExtrudedSweepSurface* piece = engine->GetExtrudedSurfaces()[0];
  auto* surface = dynamic_cast<QelSweepSurface*>(piece->GetSweepSurface());
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->GetNurbsSurface()->GetKnotVectorU()->GetDegree(), 5);
  double u0, v0, u1, v1;
  surface->GetLimits().GetExtremities(u0, v0, u1, v1);
  double worst = 0.0;
  for (int i = 0; i < 30; ++i) {
    for (int j = 0; j < 30; ++j) {
      const QelSurParam param(u0 + (u1 - u0) * i / 29, v0 + (v1 - v0) * j / 29);
      worst = std::max(worst, OffTheSweep(surface->EvalPoint(param)));
    }
  }
  EXPECT_LT(worst, 1e-3);
  EXPECT_FALSE(engine->NextExtrudedSweep());

  const int afterFirst = factory->GetNumberOfObjects();
  engine->Run();
  EXPECT_EQ(factory->GetNumberOfObjects(), afterFirst);
}

}  // namespace
}  // namespace galvorn
