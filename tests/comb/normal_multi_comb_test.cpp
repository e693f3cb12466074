#include "galvorn/comb/normal_multi_comb.h"

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

#include "galvorn/comb/comb.h"
#include "galvorn/comb/comb_multi_curve_function.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/point.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

constexpr double kRadius = 10.0;
constexpr double kLatitude = std::numbers::pi / 6;

// A quarter of the 30-degree parallel of a sphere of radius 10, in a tilted frame away from the
// origin, cut into two uneven arcs; the second runs against the chain.
class NormalMultiCombTest : public GeometryTest {
 protected:
  NormalMultiCombTest() {
    sphere = factory->CreateSphere(sample_surfaces::Frame(), kRadius, 0.0, 6.0, -1.2, 1.3);
    const double a = 0.4 * kRadius, b = 1.1 * kRadius;
    const double c = (0.4 + std::numbers::pi / 2) * kRadius, v = kLatitude * kRadius;
    arcs[0] = factory->CreatePLine(QelSurParam(a, v), QelSurParam(b, v), sphere);
    arcs[1] = factory->CreatePLine(QelSurParam(c, v), QelSurParam(b, v), sphere);
    for (int i = 0; i < 2; ++i) limits[i] = arcs[i]->GetLimits();
  }

  std::unique_ptr<QelFrFNormalMultiComb> Make(int normalMode) {
    const QelCurve* curves[2] = {arcs[0], arcs[1]};
    return std::make_unique<QelFrFNormalMultiComb>(factory, config, curves, limits, onSupport,
                                                   &orientations, normalMode);
  }

  QelCrvParam At(int comb, double ratio) const { return QelCrvParam(ratio, limits[comb - 1]); }

  // The angle between a vector and the outward radius of the sphere at the contact point.
  double AngleToRadius(int comb, const QelCrvParam& param, const QelMathVector& v) const {
    const QelMathVector radial =
        arcs[comb - 1]->EvalPoint(param) - sample_surfaces::Frame().GetOrigin();
    return std::atan2(v.Cross(radial).Norm(), v.Dot(radial));
  }

  QelSphere* sphere = nullptr;
  QelPLine* arcs[2] = {};
  QelCrvLimits limits[2];
  int onSupport[2] = {1, 1};
  const QelRawCollint orientations{1, -1};
};

TEST_F(NormalMultiCombTest, NormalLiesAlongTheRadiusAndItsDerivativeMatchesDifferences) {
  struct Case {
    int normalMode;
    bool smooth;
    double point;       // the wall is a fit within a hundredth of the resolution
    double angle;       // to the radius, in radians
    double derivative;  // against central differences
  };
  for (const Case& c : {Case{1, false, 1e-12, 1e-9, 1e-6}, Case{0, false, 1e-5, 5e-3, 1e-5},
                        Case{1, true, 2e-3, 5e-3, 1e-5}, Case{0, true, 2e-3, 5e-3, 1e-5}}) {
    const ObjectCountCheck count(factory);  // walls, laws and smoothed chains all go
    auto comb = Make(c.normalMode);
    if (c.smooth) comb->SetSmoothOption();
    comb->UpdateComb();
    ASSERT_EQ(comb->GetNumberOfComb(), 2);
    // Once smoothed, the evaluations read the smoothed chains in the contact parameter: even in
    // border mode nothing is mapped any more.
    int first = 1;
    QelCrvParam mapped;
    double speed = 0.0;
    comb->FromOriginalToNewParam(first, At(1, 0.5), mapped, &speed);
    const bool identity = c.normalMode == 1 || c.smooth;
    EXPECT_EQ(mapped.GetParam() == At(1, 0.5).GetParam(), identity);
    EXPECT_EQ(speed == 1.0, identity);
    for (const int i : {1, 2}) {
      for (const double ratio : {0.0, 0.27, 0.6, 1.0}) {
        const QelCrvParam param = At(i, ratio);
        QelMathPoint point;
        comb->EvalPoint(i, param, point);
        EXPECT_NEAR(point.DistanceTo(arcs[i - 1]->EvalPoint(param)), 0.0, c.point);

        QelMathDirection normal;
        QelMathVector derivative;
        comb->EvalNormalDerivative(i, param, normal, derivative);
        EXPECT_NEAR(normal.Norm(), 1.0, c.angle);
        EXPECT_LT(AngleToRadius(i, param, normal), c.angle) << c.normalMode << " " << ratio;

        // Differences of the normal along the contact curve, inside its limits.
        const double h = 1e-4;
        const double t = param.GetParam() + (ratio == 1.0 ? -h : ratio == 0.0 ? h : 0.0);
        QelMathDirection before, after;
        comb->EvalNormal(i, QelCrvParam(t - h), before);
        comb->EvalNormal(i, QelCrvParam(t + h), after);
        QelMathDirection middle;
        QelMathVector exact;
        comb->EvalNormalDerivative(i, QelCrvParam(t), middle, exact);
        EXPECT_NEAR(((after - before) / (2 * h) - exact).Norm(), 0.0, c.derivative)
            << c.normalMode << " " << ratio;
      }
    }
    // Both combs point to one side: the sense check turned the reversed arc's comb.
    QelMathDirection end1, start2;
    comb->EvalNormal(1, At(1, 1.0), end1);
    comb->EvalNormal(2, At(2, 1.0), start2);
    EXPECT_GT(end1.Dot(start2), 0.99);
  }
}

TEST_F(NormalMultiCombTest, BorderModeMapsContactParametersOntoTheWallLines) {
  const ObjectCountCheck count(factory);
  onSupport[1] = 0;  // the second arc gets no wall
  auto comb = Make(0);
  EXPECT_EQ(onSupport[1], 0);
  QelCrvLimits contactLimits;
  EXPECT_EQ(comb->GetContactCurve(1, &contactLimits), arcs[0]);
  EXPECT_NEAR(contactLimits.GetHigh().GetParam(), limits[0].GetHigh().GetParam(), 1e-12);
  EXPECT_EQ(comb->GetContactCurve(2, nullptr), nullptr);

  // The wall line runs over [0, 1]: its parameter is affine in the contact one, and the ratio is
  // the speed of the contact curve over that of the line.
  const QelCurve* line = nullptr;
  comb->GetMultiComb()->GetCurveAndSurface(1, line, nullptr);
  EXPECT_NE(line, arcs[0]);
  const double span = limits[0].GetHigh().GetParam() - limits[0].GetLow().GetParam();
  for (const double ratio : {0.0, 0.4, 1.0}) {
    int i = 1;
    QelCrvParam mapped;
    double speed = 0.0;
    comb->FromOriginalToNewParam(i, At(1, ratio), mapped, &speed);
    EXPECT_EQ(i, 1);
    EXPECT_NEAR(mapped.GetParam(), ratio, 1e-9);
    EXPECT_NEAR(speed, 1.0 / span, 1e-6);
    EXPECT_NEAR(line->EvalPoint(mapped).DistanceTo(arcs[0]->EvalPoint(At(1, ratio))), 0.0, 1e-6);
  }
  // A curve without wall keeps its parameter.
  int i = 2;
  QelCrvParam same;
  double speed = 0.0;
  comb->FromOriginalToNewParam(i, At(2, 0.3), same, &speed);
  EXPECT_EQ(same.GetParam(), At(2, 0.3).GetParam());
  EXPECT_EQ(speed, 1.0);

  // Such a curve is its own contact curve for the smoothing too. The first comb stays along the
  // radius; the second, on the sphere without wall, is a transversal comb.
  comb->SetSmoothOption();
  comb->UpdateComb();
  for (const int c : {1, 2}) {
    for (const double ratio : {0.0, 0.5, 1.0}) {
      QelMathPoint point;
      comb->EvalPoint(c, At(c, ratio), point);
      EXPECT_NEAR(point.DistanceTo(arcs[c - 1]->EvalPoint(At(c, ratio))), 0.0, 2e-3) << c;
    }
  }
  for (const double ratio : {0.0, 0.5, 1.0}) {
    QelMathDirection normal;
    comb->EvalNormal(1, At(1, ratio), normal);
    EXPECT_LT(AngleToRadius(1, At(1, ratio), normal), 5e-3) << ratio;
  }
  comb.reset();  // the walls and their lines leave the factory
}

TEST_F(NormalMultiCombTest, NormalModeAnswersThroughTheChain) {
  auto comb = Make(1);
  EXPECT_TRUE(comb->GetMultiComb()->GetNormalModeOption());
  EXPECT_EQ(comb->GetContactCurve(2, nullptr), arcs[1]);
  EXPECT_FALSE(comb->IsClosed());
  comb->SetIsClosed();
  EXPECT_TRUE(comb->IsClosed());
  EXPECT_TRUE(comb->GetLocalizationOption());
  comb->RemoveLocalization();
  EXPECT_FALSE(comb->GetLocalizationOption());
  int i = 1;
  QelCrvParam mapped;
  double speed = 0.0;
  comb->FromOriginalToNewParam(i, At(1, 0.3), mapped, &speed);
  EXPECT_EQ(mapped.GetParam(), At(1, 0.3).GetParam());
  EXPECT_EQ(speed, 1.0);
}

TEST_F(NormalMultiCombTest, ImposedNormalIsReachedThroughTheWall) {
  // A direction tilted 0.2 radian off the support normal towards the curve's binormal.
  auto comb = Make(0);
  const QelCrvParam middle = At(1, 0.5);
  QelMathDirection normal;
  comb->UpdateComb();
  comb->EvalNormal(1, middle, normal);
  const QelMathVector tangent = arcs[0]->EvalFirstDeriv(middle).Normalized();
  const QelMathVector side = normal.Cross(tangent).Normalized();
  const QelMathVector target = std::cos(0.2) * normal + std::sin(0.2) * side;
  comb->SetDirection(1, middle, target);
  comb->UpdateComb();
  comb->EvalNormal(1, middle, normal);
  EXPECT_NEAR((normal - target).Norm(), 0.0, 1e-6);
}

// In border mode parameters are mapped onto the wall lines only while no smoothing is in force:
// the options that change the chain put the smoothing out of date until the next update.
TEST_F(NormalMultiCombTest, ChangesOfTheChainPutTheSmoothingOutOfDate) {
  struct Case {
    const char* change;
    std::function<void(QelFrFNormalMultiComb&)> apply;
    bool outOfDate;
  };
  const QelMathVector sideways(0.3, 0.2, 1.0);
  const Case cases[] = {
      {"smooth again", [](QelFrFNormalMultiComb& c) { c.SetSmoothOption(); }, false},
      {"C0 threshold", [](QelFrFNormalMultiComb& c) { c.SetC0AngleThreshold(0.1); }, false},
      {"same 3D option", [](QelFrFNormalMultiComb& c) { c.Set3DCombCreationOption(0, nullptr); },
       false},
      // The smoothing has removed the localisation already, so nothing happens.
      {"localisation", [](QelFrFNormalMultiComb& c) { c.RemoveLocalization(); }, false},
      {"angle threshold", [](QelFrFNormalMultiComb& c) { c.SetSmoothAngleThreshold(0.01); }, true},
      {"orientation", [](QelFrFNormalMultiComb& c) { c.SetCombOrientation(1, 1); }, true},
      {"closure", [](QelFrFNormalMultiComb& c) { c.SetIsClosed(); }, true},
      {"direction",
       [&](QelFrFNormalMultiComb& c) { c.SetDirection(1, QelCrvParam(0.2, limits[0]), sideways); },
       true},
  };
  const QelCrvParam contact = At(1, 0.4);
  const auto isMapped = [&](QelFrFNormalMultiComb& comb) {
    int i = 1;
    QelCrvParam mapped;
    comb.FromOriginalToNewParam(i, contact, mapped, nullptr);
    return std::abs(mapped.GetParam() - 0.4) < 1e-9;  // the wall line runs over [0, 1]
  };
  for (const Case& c : cases) {
    const ObjectCountCheck count(factory);
    auto comb = Make(0);
    EXPECT_TRUE(isMapped(*comb)) << c.change;
    comb->SetSmoothOption();
    comb->UpdateComb();
    EXPECT_FALSE(isMapped(*comb)) << c.change;
    c.apply(*comb);
    EXPECT_EQ(isMapped(*comb), c.outOfDate) << c.change;
    comb->UpdateComb();
    EXPECT_FALSE(isMapped(*comb)) << c.change;
  }
}

// One comb has no connection to smooth: the smoothing gives nothing and switches itself off, so
// that the border-mode parameters are mapped onto the wall line again.
TEST_F(NormalMultiCombTest, SmoothingWithoutResultSwitchesItselfOff) {
  const ObjectCountCheck count(factory);
  const QelCurve* curves[1] = {arcs[0]};
  int alone[1] = {1};
  const QelRawCollint forward{1};
  QelFrFNormalMultiComb comb(factory, config, curves, limits, alone, &forward, 0);
  comb.SetSmoothOption();
  comb.UpdateComb();
  int i = 1;
  QelCrvParam mapped;
  comb.FromOriginalToNewParam(i, At(1, 0.4), mapped, nullptr);
  EXPECT_NEAR(mapped.GetParam(), 0.4, 1e-9);
  QelMathDirection normal;
  comb.EvalNormal(1, At(1, 0.4), normal);
  EXPECT_LT(AngleToRadius(1, At(1, 0.4), normal), 5e-3);
}

// The comb as curves: a straight comb whose G1 vector is constant translates its base curve.
TEST_F(NormalMultiCombTest, CombFunctionGivesTheBaseAndTipCurves) {
  QelPlane* plane = sample_surfaces::Plane(*factory);
  QelPLine* line = factory->CreatePLine(QelSurParam(1, 2), QelSurParam(7, 5), plane);
  QelFrFComb comb(factory, line);
  comb.SetSoftwareConfiguration(config);
  QelCrvLimits combLimits;
  comb.GetLimits(combLimits);
  for (const int withG2 : {0, 1}) {
    QelCombMultiCurveFunction function(&comb, withG2);
    ASSERT_EQ(function.Run(), 0);
    EXPECT_EQ(function.GetNumberOfCurves(), 2 + withG2);
    EXPECT_EQ(function.FirstDerivativeIsAvailable(), withG2 == 0);
    const QelRawColldouble& functionLimits = *function.GetListOfLimits();
    for (int curve = 0; curve < function.GetNumberOfCurves(); ++curve) {
      EXPECT_EQ(functionLimits[2 * curve + 1], combLimits.GetLow().GetParam());
      EXPECT_EQ(functionLimits[2 * curve + 2], combLimits.GetHigh().GetParam());
    }
    const double t = 0.3 * combLimits.GetLow().GetParam() + 0.7 * combLimits.GetHigh().GetParam();
    QelMathPoint base, tip;
    QelMathVector d0, d1;
    function.Eval(t, 0, base);
    function.Eval(t, 1, tip);
    function.EvalFirstDeriv(t, 0, d0);
    function.EvalFirstDeriv(t, 1, d1);
    QelMathVector g1;
    comb.EvalFirstDerivatives(t, nullptr, &g1);
    EXPECT_NEAR(base.DistanceTo(line->EvalPoint(QelCrvParam(t))), 0.0, 1e-12);
    EXPECT_NEAR((tip - base - g1).Norm(), 0.0, 1e-12);
    EXPECT_NEAR((d1 - d0).Norm(), 0.0, 1e-9);
  }
  QelCombMultiCurveFunction empty(static_cast<const QelFrFComb*>(nullptr), 0);
  EXPECT_EQ(empty.Run(), 1);
}

// Built on a normal multi-comb in border mode, the function runs in the contact parameter.
TEST_F(NormalMultiCombTest, CombFunctionOfTheNormalMultiCombReadsContactParameters) {
  auto comb = Make(0);
  comb->UpdateComb();
  QelCombMultiCurveFunction function(comb.get(), 1, 0);
  ASSERT_EQ(function.Run(), 0);
  EXPECT_EQ((*function.GetListOfLimits())[2], limits[0].GetHigh().GetParam());
  const double scale = QelGetDefaultTolerance().GetScale();
  for (const double ratio : {0.1, 0.5, 0.9}) {
    const QelCrvParam param = At(1, ratio);
    QelMathPoint base, tip;
    function.Eval(param.GetParam(), 0, base);
    function.Eval(param.GetParam(), 1, tip);
    QelMathDirection normal;
    comb->EvalNormal(1, param, normal);
    EXPECT_NEAR(base.DistanceTo(arcs[0]->EvalPoint(param)), 0.0, 1e-6);
    EXPECT_NEAR((tip - base - scale * normal).Norm(), 0.0, 1e-9);
    // Derivatives against differences in the contact parameter.
    const double h = 1e-4, t = param.GetParam();
    QelMathPoint tipBefore, tipAfter;
    function.Eval(t - h, 1, tipBefore);
    function.Eval(t + h, 1, tipAfter);
    QelMathVector tipDerivative;
    function.EvalFirstDeriv(t, 1, tipDerivative);
    EXPECT_NEAR(((tipAfter - tipBefore) / (2 * h) - tipDerivative).Norm(), 0.0, 1e-6);
  }
}

// On a model of scale 10 the tip curve stands ten times the normal away from the base.
TEST(CombFunctionScaleTest, TipCurveFollowsTheModelScale) {
  QelGeoFactory* large = VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(10));
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  {
    QelPlane* plane = sample_surfaces::Plane(*large);
    const QelCurve* curves[1] = {large->CreatePLine(QelSurParam(1, 2), QelSurParam(70, 50), plane)};
    const QelCrvLimits limits[1] = {curves[0]->GetLimits()};
    int onSupport[1] = {1};
    const QelRawCollint orientations{1};
    QelFrFNormalMultiComb comb(large, config, curves, limits, onSupport, &orientations, 1);
    comb.UpdateComb();
    QelCombMultiCurveFunction function(&comb, 1, 0);
    ASSERT_EQ(function.Run(), 0);
    const QelCrvParam param(0.3, limits[0]);
    QelMathPoint base, tip;
    function.Eval(param.GetParam(), 0, base);
    function.Eval(param.GetParam(), 1, tip);
    QelMathDirection normal;
    comb.EvalNormal(1, param, normal);
    EXPECT_NEAR(normal.Norm(), 1.0, 1e-12);
    EXPECT_NEAR((tip - base - 10.0 * normal).Norm(), 0.0, 1e-9);
  }
  QelCloseVyrContainer(large);
}

}  // namespace
}  // namespace galvorn
