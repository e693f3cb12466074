#include "galvorn/surface/development/surface_flattener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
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

/// The circle that an arc lies on: its centre and its radius.
struct ArcCircle {
  QelMathPoint centre;
  double radius;
};

/// Every point of the result, at 9 x 9 parameters, is a point of the arc's circle moved by between
/// 0 and the length along the offset (a unit vector normal to the circle's plane); and the arc at
/// 9 parameters, moved by 0, by half and by the whole length, lies on the result within 1e-3.
void ExpectTheArcSweptAlong(const QelGeoFactory* factory, QelSoftwareConfiguration* config,
                            const QelSurface& result, const QelCurve& arc, const ArcCircle& circle,
                            const QelMathVector& offset, double length) {
  const QelSurLimits& limits = result.GetLimits();
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 8; ++j) {
      const QelMathVector local =
          result.EvalPoint(QelSurParam(i / 8.0, j / 8.0, limits)) - circle.centre;
      const double along = local.Dot(offset);
      EXPECT_GT(along, -1e-6) << i << " " << j;
      EXPECT_LT(along, length + 1e-6) << i << " " << j;
      EXPECT_NEAR((local - offset * along).Norm(), circle.radius, 1e-3) << i << " " << j;
    }
  }
  const double t0 = arc.GetStartLimit().GetParam(), t1 = arc.GetEndLimit().GetParam();
  for (int i = 0; i <= 8; ++i) {
    for (const double share : {0.0, 0.5, 1.0}) {
      const QelMathPoint point =
          arc.EvalPoint(arc.CreateParam(t0 + (t1 - t0) * i / 8.0)) + offset * (length * share);
      std::unique_ptr<QelDistanceMinPtSur> distance(
          QelCreateDistanceMin(factory, config, point, &result));
      ASSERT_TRUE(distance->HasSolution());
      EXPECT_LT(distance->GetDistance(), 1e-3) << i << " " << share;
    }
  }
}

// A minor-circle arc of a torus, and the same arc with no surface given, swept along the offset:
// the result is the arc carried along the offset's direction over the offset's length. Truth: every
// point of the result is a point of the arc's circle moved by between 0 and the length along the
// offset, and the arc moved by 0, by half and by the whole length lies on the result, both within
// the resolution 0.001 to which the sweep fits its surface.
TEST_F(SurfaceFlattenerTest, SweepsTheCurveOfATorusOrOfNoSurfaceAlongTheOffset) {
  const QelMathAxis frame = sample_surfaces::Frame();
  const double majorRadius = 25, minorRadius = 7, length = 6;
  QelTorus* torus = factory->CreateTorus(frame, majorRadius, 0, 1, minorRadius, -0.5, 1.2);
  const QelSurLimits& box = torus->GetLimits();
  const double u = 0.3 * box.GetLow().GetU() + 0.7 * box.GetHigh().GetU();
  QelPLine* arc = factory->CreatePLine(QelSurParam(u, box.GetLow().GetV()),
                                       QelSurParam(u, box.GetHigh().GetV()), torus);
  const double t0 = arc->GetStartLimit().GetParam(), t1 = arc->GetEndLimit().GetParam();
  const QelCrvParam middleParam = arc->CreateParam((t0 + t1) / 2);
  const QelMathPoint middle = arc->EvalPoint(middleParam);
  const QelMathVector tangent = arc->EvalFirstDeriv(middleParam).Normalized();
  // The arc's plane holds the torus axis; its normal is the offset, the target plane holds the
  // offset and the arc's middle, and crosses the arc there.
  const QelMathVector offset = tangent.Cross(arc->EvalSecondDeriv(middleParam)).Normalized();
  const QelMathVector axis = frame.GetThirdDirection();
  ASSERT_LT(std::abs(offset.Dot(axis)), 1e-9) << "the arc must lie in a plane of the torus axis";
  const QelMathAxis target(middle, tangent, offset, tangent.Cross(offset));
  QelPlane* through =
      factory->CreatePlane(QelMathPlane(middle, offset, tangent + tangent.Cross(offset)));
  // The centre of the arc's circle: on the major circle, in the arc's plane.
  const QelMathVector fromAxis =
      (middle - frame.GetOrigin()) - axis * (middle - frame.GetOrigin()).Dot(axis);
  const QelMathPoint centre = frame.GetOrigin() + fromAxis.Normalized() * majorRadius;

  for (QelSurface* surface : {static_cast<QelSurface*>(torus), static_cast<QelSurface*>(nullptr)}) {
    SCOPED_TRACE(surface ? "torus" : "no surface");
    FlattenerPtr flattener(
        CreateSurfaceFlattener(factory, config, arc, arc->GetLimits(), through, QelSkillAdvanced));
    if (surface) flattener->SetSurface(surface, surface->GetLimits(), false);
    flattener->SetCurve(arc, arc->GetLimits());
    flattener->SetTargetAxis(target);
    flattener->SetOffsetLength(length);
    flattener->SetScaleRatio(1);
    const int objects = factory->GetNumberOfObjects();
    ASSERT_EQ(flattener->Run(), 0);
    const QelSurface* result = flattener->GetResult();
    ASSERT_NE(result, nullptr);
    // The sweep surface and the surface inside it; the segment and the guide are gone.
    EXPECT_EQ(factory->GetNumberOfObjects(), objects + 2);

    ExpectTheArcSweptAlong(factory, config, *result, *arc, {centre, minorRadius}, offset, length);
  }

  // A target plane 0.01 away from the arc's middle leaves that gap between the segment and the
  // arc, above the resolution: the sweep refuses to join them.
  const QelMathVector across = (tangent - tangent.Cross(offset)).Normalized();
  QelPlane* aside = factory->CreatePlane(
      QelMathPlane(middle + across * 0.01, offset, tangent + tangent.Cross(offset)));
  ASSERT_NEAR(aside->GetPlane().DistanceTo(middle), 0.01, 1e-12);
  FlattenerPtr flattener(
      CreateSurfaceFlattener(factory, config, arc, arc->GetLimits(), aside, QelSkillAdvanced));
  flattener->SetCurve(arc, arc->GetLimits());
  flattener->SetTargetAxis(target);
  flattener->SetOffsetLength(length);
  flattener->SetScaleRatio(1);
  try {
    flattener->Run();
    ADD_FAILURE() << "a gap of 0.01 was swept over";
  } catch (const QelError& error) {
    EXPECT_STREQ(error.GetMsgId(), "TopOpInLoftNoIntersection_ERR_7052");
  }
  EXPECT_EQ(flattener->GetResult(), nullptr);
}

// The limits of the surface and of the curve are set and finite, and the surface's have a width
// in each direction: others are refused with 0x20008 and the former ones kept, so that the
// planar support is still moved as above.
TEST_F(SurfaceFlattenerTest, RefusesLimitsThatAreUnsetNotFiniteOrFlat) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  QelPlane* support = sample_surfaces::Plane(*factory);
  QelPLine* curve = factory->CreatePLine(QelSurParam(-5, 0), QelSurParam(20, 10), support);
  FlattenerPtr flattener = Flattener(curve, support);
  const struct {
    const char* name;
    std::function<void()> call;
  } rows[] = {
      {"surface limits NaN",
       [&] { flattener->SetSurface(support, QelSurLimits(-20, kNaN, 35, 25), false); }},
      {"surface limits flat",
       [&] { flattener->SetSurface(support, QelSurLimits(-20, 3, 35, 3), false); }},
      {"surface limits unset", [&] { flattener->SetSurface(support, QelSurLimits(), false); }},
      {"curve limits infinite", [&] { flattener->SetCurve(curve, QelCrvLimits(0, kInfinity)); }},
      {"curve limits unset", [&] { flattener->SetCurve(curve, QelCrvLimits()); }},
  };
  for (const auto& row : rows) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, row.call)) << row.name;
  }
  flattener->SetScaleRatio(1);
  ASSERT_EQ(flattener->Run(), 0);
  ASSERT_NE(flattener->GetResult(), nullptr);
  const QelSurLimits& limits = flattener->GetResult()->GetLimits();
  EXPECT_LT(limits.GetULow(), limits.GetUHigh());
  EXPECT_LT(limits.GetVLow(), limits.GetVHigh());
}

}  // namespace
}  // namespace galvorn
