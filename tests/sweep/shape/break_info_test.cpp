/*
 * These tests drive a sweep's break record through the external constraints it answers: a point, a
 * tangent plane and a curvature at a guide position. The fixture builds a sphere, an arc on it and
 * the comb of that arc, so expected normals and curvatures follow from the sphere alone. Each test
 * then fills a record with one more source, from nothing or a bare plane, through the guide and
 * the comb, to smoothing chains and a smoothed curvature with its law, and checks which source the
 * answer comes from. Ownership is checked too, by counting factory objects and uses of the law.
 */
#include "galvorn/sweep/shape/break_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "galvorn/comb/normal_multi_comb.h"
#include "galvorn/core/numerics/curvature.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/stream/levels.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

constexpr double kBreakRadius = 10.0;
constexpr double kLatitude = std::numbers::pi / 6;

// Reads the use count by taking one extra use and giving it back at once. The count received
// includes that temporary use, hence the minus one, and the object is left as it was found.
int UseCount(const QelGeometry* object) {
  int count = 0;
  QelVyrSpecialAccess::IncUseCount(object, count);
  QelVyrSpecialAccess::DecUseCount(object);
  return count - 1;
}

// A break point on an arc of the 30-degree parallel of a sphere away from the origin, with the
// multi comb of that arc.
class BreakInfoTest : public GeometryTest {
 protected:
  BreakInfoTest() {
    sphere = factory->CreateSphere(sample_surfaces::Frame(), kBreakRadius, 0.0, 6.0, -1.2, 1.3);
    // Parameters on the sphere are angles times the radius: the latitude pi/6 becomes about 5.236,
    // and the arc runs at that constant v from u = 4 to u = 11, that is from 0.4 to 1.1 radians of
    // longitude.
    const double v = kLatitude * kBreakRadius;
    arc = factory->CreatePLine(QelSurParam(0.4 * kBreakRadius, v),
                               QelSurParam(1.1 * kBreakRadius, v), sphere);
    const QelCurve* curves[1] = {arc};
    limits = arc->GetLimits();
    comb = std::make_unique<QelFrFNormalMultiComb>(factory, config, curves, &limits, onSupport,
                                                   &orientations, 1);
    comb->UpdateComb();
    param = QelCrvParam(0.3, limits);
    point = arc->EvalPoint(param);
  }

  // The record gets a raw pointer to the fixture's comb, which the fixture goes on owning, so a
  // record made here must not be used once the fixture is gone.
  std::unique_ptr<QelBreakInfo> OnComb() {
    auto info = std::make_unique<QelBreakInfo>(GetKqfVyrLevel());
    info->SetMultiComb(comb.get());
    info->SetInfoAboutComb(0);
    info->SetInfoAboutGuide(arc, param);
    return info;
  }

  QelSphere* sphere = nullptr;
  QelPLine* arc = nullptr;
  QelCrvLimits limits;
  int onSupport[1] = {1};
  const QelRawCollint orientations{1};
  // Declared after the limits and the two arrays whose addresses it is given, so that it is
  // destroyed before them.
  std::unique_ptr<QelFrFNormalMultiComb> comb;
  QelCrvParam param;
  QelMathPoint point;
};

TEST_F(BreakInfoTest, NewRecordHoldsTheDocumentedInitialValues) {
  const QelBreakInfo info(GetKqfVyrLevel());
  EXPECT_EQ(info.IsOnGuide(), 0);
  EXPECT_EQ(info.GuideRank(), 0);
  EXPECT_EQ(info.DeformG1Effectivity(), -1000.0);
  EXPECT_EQ(info.DeformG2Effectivity(), -1000.0);
  EXPECT_EQ(info.DeformBalance(), 100.0);
  EXPECT_EQ(info.SmoothMode(), 0);
  double k = 0.0;
  // Starts away from zero, so that the zero norm below shows the call really wrote the vector.
  QelMathVector vector(1, 1, 1);
  info.GetUsedCurvature(k, vector);
  EXPECT_EQ(k, -987654231.0);
  EXPECT_EQ(vector.Norm(), 0.0);

  // The base interface answers the record's own flag and rank.
  QelBreakInfo onGuide(GetKqfVyrLevel());
  onGuide.SetIsOnGuide(1);
  onGuide.SetGuideRank(2);
  const QelPGMBreakInfo& base = onGuide;
  EXPECT_EQ(base.IsOnGuide(), 1);
  EXPECT_EQ(base.GuideRank(), 2);
}

TEST_F(BreakInfoTest, PointAndPlaneWithoutMultiComb) {
  const QelMathPoint origin(3, -2, 7);
  QelBreakInfo info(GetKqfVyrLevel());
  // The vector (1, 2, 2) has length 3 and is not normalized here; the plane must come back with
  // the unit normal (1/3, 2/3, 2/3).
  info.SetTangentOnGuidePoint(new QelMathPlane(origin, QelMathVector(1, 2, 2)));

  QelMathPlane plane;
  EXPECT_EQ(info.EvalTangencyExternalConstraint(plane), QelMathOK);
  EXPECT_NEAR(plane.GetOrigin().DistanceTo(origin), 0.0, 1e-15);
  EXPECT_NEAR((plane.GetNormal() - QelMathVector(1, 2, 2) / 3.0).Norm(), 0.0, 1e-15);
  QelMathPoint at;
  info.EvalPointExternalConstraint(&at);
  EXPECT_NEAR(at.DistanceTo(origin), 0.0, 1e-15);

  // A guide on a surface gives that surface's tangent plane at the guide point.
  QelBreakInfo onSurface(GetKqfVyrLevel());
  onSurface.SetInfoAboutGuide(arc, param);
  ASSERT_EQ(onSurface.EvalTangencyExternalConstraint(plane), QelMathOK);
  const QelMathVector radial = (point - sample_surfaces::Frame().GetOrigin()) / kBreakRadius;
  EXPECT_NEAR(plane.GetOrigin().DistanceTo(point), 0.0, 1e-12);
  // Only the line of the normal is checked, since either side of the sphere would do.
  EXPECT_NEAR(std::abs(plane.GetNormal().Dot(radial)), 1.0, 1e-12);
  onSurface.EvalPointExternalConstraint(&at);
  EXPECT_NEAR(at.DistanceTo(point), 0.0, 1e-12);

  // Nothing to read from: a null report, and the plane stays.
  QelBreakInfo empty(GetKqfVyrLevel());
  const QelReportCounter reports;
  const QelMathPlane before = plane;
  // The status stays QelMathOK even with no source, so a caller learns of the failure from the
  // null report and not from the return value. The two calls account for the two reports.
  EXPECT_EQ(empty.EvalTangencyExternalConstraint(plane), QelMathOK);
  empty.EvalPointExternalConstraint(&at);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 2);
  EXPECT_EQ(plane.GetOrigin().DistanceTo(before.GetOrigin()), 0.0);
}

TEST_F(BreakInfoTest, CombNormalAndSignedCurvature) {
  auto info = OnComb();
  QelMathPlane plane;
  ASSERT_EQ(info->EvalTangencyExternalConstraint(plane), QelMathOK);
  const QelMathVector radial = (point - sample_surfaces::Frame().GetOrigin()) / kBreakRadius;
  const QelMathVector normal = plane.GetNormal();
  EXPECT_NEAR(plane.GetOrigin().DistanceTo(point), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(normal.Dot(radial)), 1.0, 1e-9);

  // Every normal section of a sphere bends towards its centre by 1/R, whatever the comb's normal
  // orientation; the sign of the used curvature says which way the normal points.
  QelMathDirection direction(arc->EvalFirstDeriv(param).Normalized());
  const QelMathVector input = direction;
  QelMathVector curvature;
  info->EvalCurvatureExternalConstraint(direction, curvature);
  EXPECT_NEAR((curvature + radial / kBreakRadius).Norm(), 0.0, 1e-9);
  double k = 0.0;
  QelMathVector used;
  info->GetUsedCurvature(k, used);
  EXPECT_NEAR(std::abs(k), 1.0 / kBreakRadius, 1e-9);
  // The curvature vector is k times the normal and points to the centre. An outward normal
  // therefore gives k = -0.1 and an inward one k = 0.1.
  EXPECT_EQ(k<0.0, normal.Dot(radial)> 0.0);
  EXPECT_NEAR((used - curvature).Norm(), 0.0, 1e-15);
  EXPECT_NEAR((direction - input).Norm(), 0.0, 1e-15) << "the direction is an input";
}

TEST_F(BreakInfoTest, SmoothingCurvesGiveTheNormalAndReplaceEachOther) {
  // Declared before the record, so it is destroyed after it and checks the count once the record
  // has let go of its chains.
  const ObjectCountCheck count(factory);
  auto info = OnComb();
  // The two starting points differ by (0, 3, 4), of length 5, so the normal from the first chain
  // to the second is (0, 0.6, 0.8).
  const QelMathPoint p1(1, 2, 3), p2(1, 5, 7);
  auto first = sample_chains::Polyline(factory, config, {p1, QelMathPoint(9, 2, 3)});
  auto second = sample_chains::Polyline(factory, config, {p2, QelMathPoint(9, 9, 7)});
  // Chains that take their lines with them, so that the count check sees each one go.
  for (auto* chain : {first.Get(), second.Get()}) chain->SetRemoveCurvesOnRelease(1);
  // Detaching hands both chains over as raw pointers; nothing below removes them, as the record
  // releases them.
  QelFrFCompositeCurve* const curves[2] = {first.Detach(), second.Detach()};
  info->SetInfoForSmooth(0, curves[0]->GetCurveLimits(0).GetLow().GetParam(), 0);
  info->SetSmoothInfo(curves);
  EXPECT_EQ(info->SmoothMode(), 1);
  EXPECT_TRUE(info->IsCombSmoothed());

  QelMathPlane plane;
  ASSERT_EQ(info->EvalTangencyExternalConstraint(plane), QelMathOK);
  EXPECT_NEAR(plane.GetOrigin().DistanceTo(point), 0.0, 1e-12);
  EXPECT_NEAR((plane.GetNormal() - QelMathVector(0, 3, 4) / 5.0).Norm(), 0.0, 1e-15);

  // Giving them again releases the first pair.
  auto third = sample_chains::Polyline(factory, config, {p2, QelMathPoint(9, 2, 3)});
  auto fourth = sample_chains::Polyline(factory, config, {p1, QelMathPoint(9, 9, 7)});
  for (auto* chain : {third.Get(), fourth.Get()}) chain->SetRemoveCurvesOnRelease(1);
  // Taken while both pairs are alive. Each chain holds a single line, so releasing the first pair
  // lowers the count by two.
  const int withBoth = factory->GetNumberOfObjects();
  QelFrFCompositeCurve* const again[2] = {third.Detach(), fourth.Detach()};
  info->SetSmoothInfo(again);
  EXPECT_EQ(factory->GetNumberOfObjects(), withBoth - 2);
  // The new chains start at p2 and p1, the reverse of the first pair, so the same normal comes
  // back with the opposite sign.
  ASSERT_EQ(info->EvalTangencyExternalConstraint(plane), QelMathOK);
  EXPECT_NEAR((plane.GetNormal() + QelMathVector(0, 3, 4) / 5.0).Norm(), 0.0, 1e-15);
}

TEST_F(BreakInfoTest, SmoothedCurvatureReplacesTheCombsAndHoldsOneUseOfItsLaw) {
  // Rises from 0 at 0 to 4 at 1, so it returns four times its argument.
  QelLaw* law = factory->CreateLinearLaw(0.0, 0.0, 1.0, 4.0);
  const int usesBefore = UseCount(law);
  {
    auto info = OnComb();
    // The smoothed geometric curvature runs along y from 0.02 to 0.05 over x in [0, 10].
    auto smoothed = sample_chains::Polyline(factory, config,
                                            {QelMathPoint(0, 0.02, 0), QelMathPoint(10, 0.05, 0)});
    QelFrFCompositeCurve* curve = smoothed.Detach();
    const double start = curve->GetCurveLimits(0).GetLow().GetParam();
    const double end = curve->GetCurveLimits(0).GetHigh().GetParam();
    double data[3] = {0.5, 2.0, 1.0};
    info->SetInfoForSmooth(0, 0.8, 0);
    info->SetSmoothedCurvature(curve, data, law);
    // Giving the same curve and law again must neither add a second use nor lose the one already
    // held.
    info->SetSmoothedCurvature(curve, data, law);
    EXPECT_EQ(UseCount(law), usesBefore + 1);

    // x = law(0.5 * 0.8) = 1.6 on the curve's own parameter.
    const double x = 1.6;
    // Interpolates between the curve's real limits instead of assuming a range. With limits 0 and
    // 10, x = 1.6 would give y = 0.0248.
    const double y = 0.02 + 0.03 * (x - start) / (end - start);
    const QelFrFScaleCurvature scale(curve->GetTolerance(), GetKqfVyrLevel(), 1, 2.0);
    // The curve stores a scaled geometric curvature, so the expected value goes through the same
    // conversion, with the 2.0 from the data array as its scale.
    const double expected = scale.GeoCurvatureToCurvature(y);

    QelMathDirection direction(arc->EvalFirstDeriv(param).Normalized());
    QelMathVector curvature;
    info->EvalCurvatureExternalConstraint(direction, curvature);
    QelMathPlane plane;
    info->EvalTangencyExternalConstraint(plane);
    // The smoothed value is applied along the comb's normal, so its sign follows that normal, and
    // the sphere's own 1/R no longer appears.
    EXPECT_NEAR((curvature - expected * plane.GetNormal()).Norm(), 0.0, 1e-12);
    double k = 0.0;
    QelMathVector used;
    info->GetUsedCurvature(k, used);
    EXPECT_NEAR(k, expected, 1e-12);

    const QelReportCounter reports;
    info->SetSmoothedCurvature(nullptr, data, law);
    EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
  }
  // The block has ended and the record with it, so no use of the law may remain.
  EXPECT_EQ(UseCount(law), usesBefore);
}

}  // namespace
}  // namespace galvorn
