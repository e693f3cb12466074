#include "galvorn/comb/comb.h"

#include <cmath>
#include <numbers>

#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/point.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

constexpr double kRadius = 10.0;
constexpr double kLatitude = std::numbers::pi / 6;

// The comb's protected operations, reached by the tests.
class OpenComb : public QelFrFComb {
 public:
  using QelFrFComb::EvalLocalCoordSystem;
  using QelFrFComb::QelFrFComb;
};

// The 30-degree parallel of a sphere of radius 10 in a tilted frame away from the origin, run
// over longitudes 0.4 to 2.5.
class CombTest : public GeometryTest {
 protected:
  CombTest() {
    sphere = factory->CreateSphere(sample_surfaces::Frame(), kRadius, 0.0, 6.0, -1.2, 1.3);
    parallel = factory->CreatePLine(QelSurParam(0.4 * kRadius, kLatitude * kRadius),
                                    QelSurParam(2.5 * kRadius, kLatitude * kRadius), sphere);
    parallel->GetLimits(limits);
    t0 = limits.GetLow().GetParam();
    t1 = limits.GetHigh().GetParam();
  }

  QelMathVector Radial(const QelFrFComb& comb, double t) const {
    QelMathPoint point;
    comb.EvalPoint(QelCrvParam(t), point);
    return point - sample_surfaces::Frame().GetOrigin();
  }

  QelLaw* Linear(double start, double slope) const {
    return factory->CreateLinearLaw(t0, start + slope * t0, t1, start + slope * t1);
  }

  QelSphere* sphere = nullptr;
  QelPLine* parallel = nullptr;
  QelCrvLimits limits;
  double t0 = 0.0;
  double t1 = 0.0;
};

TEST_F(CombTest, G1IsAcrossTheParallelAndG2FollowsTheSphereCurvature) {
  for (const int orientation : {1, -1}) {
    OpenComb comb(factory, parallel);
    comb.SetSoftwareConfiguration(config);
    comb.SetOrientation(orientation);
    comb.SetNormG1Law(factory->CreateConstantLaw(t0, t1, 2.0));
    EXPECT_EQ(comb.GetPCurve(), parallel);
    EXPECT_EQ(comb.GetSurface(), sphere);
    for (const double ratio : {0.0, 0.3, 0.85}) {
      const double t = t0 + ratio * (t1 - t0);
      QelMathVector d1, g1, g2;
      ASSERT_EQ(comb.EvalFirstDerivatives(t, &d1, &g1), 0);
      comb.EvalSecondDerivatives(t, nullptr, nullptr, &g2);
      const QelMathVector radial = Radial(comb, t);
      EXPECT_NEAR(g1.Norm(), 2.0, 1e-9);
      EXPECT_NEAR(g1.Dot(radial), 0.0, 1e-9);
      EXPECT_NEAR(g1.Dot(d1.Normalized()), 0.0, 1e-9);
      EXPECT_NEAR((g2 + 0.04 * radial).Norm(), 0.0, 1e-9) << t;

      QelMathVector curvature;
      comb.EvalCurvatureInOneDirection(t, g1, curvature);
      EXPECT_NEAR((curvature + 0.01 * radial).Norm(), 0.0, 1e-9);
    }
  }

  OpenComb oldest(factory, parallel);
  QelMathVector g2(1, 1, 1);
  oldest.EvalSecondDerivatives(0.5 * (t0 + t1), nullptr, nullptr, &g2);
  EXPECT_EQ(g2.Norm(), 0.0);
}

TEST_F(CombTest, DerivativesMatchCentralDifferences) {
  for (const int orientation : {1, -1}) {
    for (const bool normalMode : {false, true}) {
      OpenComb comb(factory, parallel);
      comb.SetSoftwareConfiguration(config);
      comb.SetOrientation(orientation);
      comb.SetNormalMode(normalMode ? 2 : 0);
      comb.SetDirectionLaw(Linear(0.3, 0.1));
      comb.SetDeformationLaw(Linear(0.2, -0.05));
      comb.SetNormG1Law(Linear(2.0, 1.0));
      const double h = 1e-5 * (t1 - t0);
      for (const double ratio : {0.2, 0.7}) {
        const double t = t0 + ratio * (t1 - t0);
        QelMathVector below, above, derivative;
        comb.EvalFirstDerivatives(t - h, nullptr, &below);
        comb.EvalFirstDerivatives(t + h, nullptr, &above);
        comb.EvalSecondDerivatives(t, nullptr, &derivative, nullptr);
        EXPECT_NEAR((derivative - (above - below) * (0.5 / h)).Norm(), 0.0, 1e-6)
            << orientation << normalMode << t;

        QelMathDirection normalBelow, normalAbove;
        ASSERT_EQ(comb.EvalNormal(QelCrvParam(t - h), normalBelow), 0);
        ASSERT_EQ(comb.EvalNormal(QelCrvParam(t + h), normalAbove), 0);
        QelMathVector along;
        ASSERT_EQ(comb.EvalNormalDerivative(QelCrvParam(t), &along, nullptr), 0);
        EXPECT_NEAR((along + (normalAbove - normalBelow) * (0.5 / h)).Norm(), 0.0, 1e-6);
      }
    }
  }
}

TEST_F(CombTest, NormalDerivativeAcrossIsThatOfTheDescribedSurface) {
  // The surface C(t) + s G1 + s^2/2 G2 has the unit normal n(t, s) = D x G / |D x G|; its s
  // derivative at s = 0 is taken by differences of that formula.
  OpenComb comb(factory, parallel);
  comb.SetSoftwareConfiguration(config);
  comb.SetDirectionLaw(Linear(0.3, 0.1));
  comb.SetNormG1Law(Linear(2.0, 1.0));
  comb.SetNormG2Law(Linear(0.5, 0.2), Linear(-0.3, 0.1), nullptr);
  const double t = t0 + 0.4 * (t1 - t0);
  QelMathVector d1, g1, d2, dg, g2;
  comb.EvalFirstDerivatives(t, &d1, &g1);
  comb.EvalSecondDerivatives(t, &d2, &dg, &g2);
  const auto normalAt = [&](double s) { return (d1 + s * dg).Cross(g1 + s * g2).Normalized(); };
  const double h = 1e-6;
  QelMathVector across;
  ASSERT_EQ(comb.EvalNormalDerivative(QelCrvParam(t), nullptr, &across), 0);
  EXPECT_NEAR((across - (normalAt(h) - normalAt(-h)) * (0.5 / h)).Norm(), 0.0, 1e-6);
}

TEST_F(CombTest, NullG1VectorGivesANullG2) {
  OpenComb comb(factory, parallel);
  comb.SetSoftwareConfiguration(config);
  comb.SetNormG1Law(factory->CreateConstantLaw(t0, t1, 0.0));
  comb.SetNormG2Law(factory->CreateConstantLaw(t0, t1, 0.7), nullptr, nullptr);
  QelMathVector g1, g2;
  EXPECT_EQ(comb.EvalFirstDerivatives(0.5 * (t0 + t1), nullptr, &g1), 2);
  comb.EvalSecondDerivatives(0.5 * (t0 + t1), nullptr, nullptr, &g2);
  EXPECT_EQ(g2.Norm(), 0.0);
  QelMathVector along(1, 1, 1), across(1, 1, 1);
  EXPECT_EQ(comb.EvalNormalDerivative(QelCrvParam(t0), &along, &across), 2);
  EXPECT_EQ(along, QelMathVector(1, 1, 1));
}

TEST_F(CombTest, FrameSwapsItsAxesInNormalMode) {
  QelPlane* plane = sample_surfaces::Plane(*factory);
  QelPLine* line = factory->CreatePLine(QelSurParam(-3, 2), QelSurParam(11, 7), plane);
  OpenComb comb(factory, line);
  double f1[3], tangent[3], f3[3], df1[3], dTangent[3], df3[3];
  double g1[3], dTangentMode[3], g3[3], dg1[3], dg3[3], tangentMode[3];
  std::unique_ptr<QelError> error;
  comb.EvalLocalCoordSystem(error, 0.4, f1, tangent, f3, df1, dTangent, df3);
  ASSERT_FALSE(error);
  comb.SetNormalMode(1);
  comb.EvalLocalCoordSystem(error, 0.4, g1, tangentMode, g3, dg1, dTangentMode, dg3);
  ASSERT_FALSE(error);
  const QelMathVector normal = sample_surfaces::Frame().GetThirdDirection().Normalized();
  const QelMathVector t(tangent);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g1[i], f3[i]);
    EXPECT_EQ(g3[i], f1[i]);
    EXPECT_NEAR(df1[i], 0.0, 1e-12);
    EXPECT_NEAR(dTangent[i], 0.0, 1e-12);
  }
  EXPECT_NEAR(std::fabs(QelMathVector(f3).Dot(normal)), 1.0, 1e-12);
  EXPECT_NEAR((QelMathVector(f1) - t.Cross(QelMathVector(f3))).Norm(), 0.0, 1e-12);
}

TEST_F(CombTest, LawsAreSharedUntilTheirLastHolderLetsGo) {
  QelLaw* law = factory->CreateConstantLaw(t0, t1, 3.0);
  {
    OpenComb first(factory, parallel);
    first.SetNormG1Law(law);
    first.SetNormG1Law(law);
    {
      OpenComb second(factory, parallel);
      second.SetNormG1Law(law);
    }
    EXPECT_TRUE(IsValidGeometricObject(law));
    QelMathVector g1;
    first.EvalFirstDerivatives(t0, nullptr, &g1);
    EXPECT_NEAR(g1.Norm(), 3.0, 1e-12);
    first.ResetLaws();
    EXPECT_EQ(first.GetNormG1Law(), nullptr);
  }
  EXPECT_FALSE(IsValidGeometricObject(law));
}

TEST_F(CombTest, NewCombDefaults) {
  OpenComb comb(factory, parallel);
  QelCrvLimits own;
  comb.GetLimits(own);
  EXPECT_EQ(own.GetLow().GetParam(), t0);
  EXPECT_EQ(own.GetHigh().GetParam(), t1);
  EXPECT_EQ(comb.GetOrientation(), 1);
  EXPECT_EQ(comb.GetCurveOrientation(), 1);
  EXPECT_FALSE(comb.GetNormalMode());
  EXPECT_EQ(comb.GetRatio(), 1.0);
  EXPECT_TRUE(comb.IsATypeOf(QelTransversalComb));
  for (const QelTypeOfComb other : {Qel3DComb, Qel3DMixComb, QelPointComb, QelExtrudedComb}) {
    EXPECT_FALSE(comb.IsATypeOf(other));
  }
  unsigned char general = 7;
  comb.GetEvalOnGeneralComb(general);
  EXPECT_EQ(general, 7);
}

}  // namespace
}  // namespace galvorn
