#include "galvorn/surface/development/surface_flattener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "galvorn/platform/geometry/pline.h"
#include "support/geometry_fixture.h"
#include "surface/development/development_fixtures.h"

namespace galvorn {
namespace {

using namespace development_fixtures;

struct FlattenerDeleter {
  void operator()(QelSurfaceFlattener* flattener) const { Remove(flattener); }
};
using FlattenerPtr = std::unique_ptr<QelSurfaceFlattener, FlattenerDeleter>;

const QelMathAxis kTarget(QelMathPoint(3, -7, 11), QelMathVector(0.6, 0.8, 0),
                          QelMathVector(-0.48, 0.36, 0.8),
                          QelMathVector(0.6, 0.8, 0).Cross(QelMathVector(-0.48, 0.36, 0.8)));

class SurfaceFlattenerTest : public GeometryTest {
 protected:
  FlattenerPtr Flattener(QelPCurve* pcurve, QelSurface* surface) {
    FlattenerPtr flattener(CreateSurfaceFlattener(factory, config, pcurve, pcurve->GetLimits(),
                                                  plane, QelSkillAdvanced));
    flattener->SetSurface(surface, surface->GetLimits(), false);
    flattener->SetCurve(pcurve, pcurve->GetLimits());
    flattener->SetSourceAxis(sample_surfaces::Frame());
    flattener->SetTargetAxis(kTarget);
    return flattener;
  }

  QelPlane* const plane = TargetPlane(*factory);
};

// The frustum's small border, flattened, keeps its length and has its middle on the target axis's
// origin, in the plane of the axis's first two directions.
TEST_F(SurfaceFlattenerTest, DevelopsAndPlacesTheSupport) {
  QelNurbsSurface* frustum = QuarterRevolution(*factory, 10, 0, 20, 30, false);
  QelPLine* border = factory->CreatePLine(QelSurParam(0, -1), QelSurParam(3, -1), frustum);
  FlattenerPtr flattener = Flattener(border, frustum);
  EXPECT_EQ(flattener->Run(), -1) << "the scale ratio is not set";
  flattener->SetScaleRatio(0);
  EXPECT_EQ(flattener->Run(), -1) << "a null ratio develops nothing";
  EXPECT_EQ(flattener->GetResult(), nullptr);

  flattener->SetScaleRatio(1);
  ASSERT_EQ(flattener->Run(), 0);
  QelSurface* result = flattener->GetResult();
  ASSERT_NE(result, nullptr);
  const QelMathPlane axisPlane(kTarget.GetOrigin(), kTarget.GetFirstDirection(),
                               kTarget.GetSecondDirection());
  const QelSurLimits& limits = result->GetLimits();
  for (int i = 0; i <= 6; ++i) {
    for (int j = 0; j <= 6; ++j) {
      EXPECT_LT(axisPlane.DistanceTo(result->EvalPoint(QelSurParam(i / 6.0, j / 6.0, limits))),
                1e-6);
    }
  }
  QelPCurve* flat = nullptr;
  flattener->TransferPCurve(frustum, result, border, flat, -1);
  ASSERT_NE(flat, nullptr);
  const double t0 = flat->GetStartLimit().GetParam(), t1 = flat->GetEndLimit().GetParam();
  double length = 0;
  QelMathPoint previous = flat->EvalPoint(flat->CreateParam(t0));
  for (int i = 1; i <= 400; ++i) {
    const QelMathPoint next = flat->EvalPoint(flat->CreateParam(t0 + (t1 - t0) * i / 400.0));
    length += previous.DistanceTo(next);
    previous = next;
  }
  EXPECT_NEAR(length, 5 * M_PI, 0.01);
  EXPECT_LT(flat->EvalPoint(flat->CreateParam((t0 + t1) / 2)).DistanceTo(kTarget.GetOrigin()),
            0.01);
}

// The flat border runs along the target axis's first direction when that direction follows the
// border's tangent in space; against it, the axis is turned half a turn about its second direction
// and the flat border runs the other way. Both target axes of the table see one case each.
TEST_F(SurfaceFlattenerTest, TurnsTheTargetAxisToKeepTheCurveSense) {
  QelNurbsSurface* frustum = QuarterRevolution(*factory, 10, 0, 20, 30, false);
  QelPLine* border = factory->CreatePLine(QelSurParam(0, -1), QelSurParam(3, -1), frustum);
  const QelMathVector tangent = border->EvalFirstDeriv(border->CreateParam(1.5)).Normalized();
  const QelMathVector first = kTarget.GetFirstDirection(), second = kTarget.GetSecondDirection();
  for (const double sense : {1.0, -1.0}) {
    const QelMathAxis target(kTarget.GetOrigin(), first * sense, second,
                             (first * sense).Cross(second));
    const double along = tangent.Dot(target.GetFirstDirection());
    ASSERT_GT(std::abs(along), 0.1) << "the fixture must tell the two senses apart";
    FlattenerPtr flattener = Flattener(border, frustum);
    flattener->SetTargetAxis(target);
    flattener->SetScaleRatio(1);
    ASSERT_EQ(flattener->Run(), 0) << sense;
    QelPCurve* flat = nullptr;
    flattener->TransferPCurve(frustum, flattener->GetResult(), border, flat, -1);
    ASSERT_NE(flat, nullptr);
    const double t0 = flat->GetStartLimit().GetParam(), t1 = flat->GetEndLimit().GetParam();
    const QelCrvParam middle = flat->CreateParam((t0 + t1) / 2);
    const QelMathVector flatTangent = flat->EvalFirstDeriv(middle).Normalized();
    const QelMathVector expected = target.GetFirstDirection() * (along > 0 ? 1 : -1);
    EXPECT_LT((flatTangent - expected).Norm(), 1e-6) << sense;
    EXPECT_LT(flat->EvalPoint(middle).DistanceTo(target.GetOrigin()), 0.01) << sense;
  }
}

TEST_F(SurfaceFlattenerTest, MovesAPlanarSupport) {
  QelPlane* support = sample_surfaces::Plane(*factory);
  QelPLine* curve = factory->CreatePLine(QelSurParam(-5, 0), QelSurParam(20, 10), support);
  FlattenerPtr flattener = Flattener(curve, support);
  flattener->SetScaleRatio(2);
  EXPECT_EQ(flattener->Run(), -1) << "a plane is only moved";
  flattener->SetScaleRatio(1);
  ASSERT_EQ(flattener->Run(), 0);
  const QelSurface* result = flattener->GetResult();
  ASSERT_NE(result, nullptr);
  // Each point keeps its coordinates in the source frame, now read in the target frame.
  const QelMathAxis source = sample_surfaces::Frame();
  for (const QelSurParam& p : {QelSurParam(-3, 4), QelSurParam(12, -8), QelSurParam(30, 20)}) {
    const QelMathVector local = support->EvalPoint(p) - source.GetOrigin();
    const QelMathPoint expected = kTarget.EvalPoint(local.Dot(source.GetFirstDirection()),
                                                    local.Dot(source.GetSecondDirection()),
                                                    local.Dot(source.GetThirdDirection()));
    EXPECT_LT(result->EvalPoint(p).DistanceTo(expected), 1e-9);
  }
}

TEST_F(SurfaceFlattenerTest, RefusesMissingInput) {
  QelPlane* support = sample_surfaces::Plane(*factory);
  QelPLine* curve = factory->CreatePLine(QelSurParam(-5, 0), QelSurParam(20, 10), support);
  const QelCrvLimits limits = curve->GetLimits();
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    CreateSurfaceFlattener(nullptr, config, curve, limits, plane, QelSkillAdvanced);
  }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    CreateSurfaceFlattener(factory, nullptr, curve, limits, plane, QelSkillAdvanced);
  }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    CreateSurfaceFlattener(factory, config, nullptr, limits, plane, QelSkillAdvanced);
  }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    CreateSurfaceFlattener(factory, config, curve, limits, nullptr, QelSkillAdvanced);
  }));
}

}  // namespace
}  // namespace galvorn
