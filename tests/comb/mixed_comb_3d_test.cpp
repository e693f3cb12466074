/*
 * Checks a comb that takes wanted vectors at curve parameters, projects them onto the support's
 * tangent plane and returns the result as its G1 vector. A plane gives answers that can be worked
 * out by hand, and a sphere tests the derivative against differences of G1. The fixture's helpers
 * build the segment and the comb, and the tests then impose laws of norms, switch evaluation to
 * the general comb or replace directions, reading G1 again after each change.
 */
#include "galvorn/comb/mixed_comb_3d.h"

#include <cmath>

#include "galvorn/comb/general_comb.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

class MixedCombTest : public GeometryTest {
 protected:
  // The plane z = 0 as S(u, v) = (10u, 10v, 0), and a segment along y on it.
  QelPLine* SegmentAlongY() const {
    // Degree 1 with two poles each way gives a bilinear patch, so the tangent plane is z = 0
    // everywhere and projecting a vector just drops its z.
    const QelKnotVector knots = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
    QelMathGridOfPoints poles(2, 2);
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) poles(i, j) = QelMathPoint(10.0 * i, 10.0 * j, 0);
    }
    QelNurbsSurface* plane = factory->CreateNurbsSurface(knots, knots, false, poles);
    // u stays at 0.3 while v runs from 0.1 to 0.9: the segment goes from (3, 1, 0) to (3, 9, 0).
    return factory->CreatePLine(QelSurParam(0.3, 0.1), QelSurParam(0.3, 0.9), plane);
  }

  // Spreads the wanted vectors evenly over the curve's limits: three of them fall at t0, the
  // middle and t1. At least two are needed, since the spacing divides by count - 1.
  std::unique_ptr<QelFrF3DMixComb> MakeComb(const QelPCurve* curve,
                                            std::initializer_list<QelMathPoint> wanted) const {
    QelCrvLimits limits;
    curve->GetLimits(limits);
    const double t0 = limits.GetLow().GetParam();
    const double t1 = limits.GetHigh().GetParam();
    QelMathSetOfPointsND params(1);
    QelMathSetOfPointsND values(3);
    const int count = static_cast<int>(wanted.size());
    int i = 0;
    for (const QelMathPoint& v : wanted) {
      params.AddPoint(t0 + (t1 - t0) * i++ / (count - 1));
      values.AddPoint(v);
    }
    auto comb =
        std::make_unique<QelFrF3DMixComb>(factory, config, curve, nullptr, &params, &values);
    comb->SetSoftwareConfiguration(config);
    return comb;
  }

  static QelMathVector G1(const QelFrFComb& comb, double t) {
    QelMathVector g1;
    comb.EvalFirstDerivatives(t, nullptr, &g1);
    return g1;
  }
};

TEST_F(MixedCombTest, WantedVectorProjectedWithItsLengthOrTheLawOfNorms) {
  QelPLine* segment = SegmentAlongY();
  auto comb = MakeComb(segment, {{1, 0, 1}, {1, 0, 1}});
  // (1, 0, 1) projects to (1, 0, 0) but keeps the wanted vector's own length, hence sqrt(2) along
  // x.
  EXPECT_NEAR((G1(*comb, 0.4) - QelMathVector(std::sqrt(2.0), 0, 0)).Norm(), 0.0, 1e-12);
  comb->ImposeLawOfNorms(factory->CreateConstantLaw(0, 1, 20), nullptr, 0, 1);
  EXPECT_EQ(comb->GetRatio(), 1.0);
  EXPECT_NEAR((G1(*comb, 0.4) - QelMathVector(20, 0, 0)).Norm(), 0.0, 1e-9);
  comb->ImposeLawOfNorms(factory->CreateConstantLaw(0, 1, 2), nullptr, 0, 1);
  // The evaluated vector includes the ratio: the law's 2 times 5 gives the norm 10 below, whereas
  // the law of 20 left the ratio at 1.
  EXPECT_EQ(comb->GetRatio(), 5.0);
  EXPECT_NEAR(G1(*comb, 0.4).Norm(), 10.0, 1e-9);
  comb->SetEvalOnGeneralComb(1);
  EXPECT_NEAR((G1(*comb, 0.4) - QelMathVector(10, 0, 0)).Norm(), 0.0, 1e-9);
  EXPECT_TRUE(comb->IsATypeOf(Qel3DMixComb));
  EXPECT_FALSE(comb->IsATypeOf(QelTransversalComb));
  EXPECT_FALSE(comb->IsATypeOf(Qel3DComb));
}

// Past the end of the limits a spline law of norms is read at its end, any other law where the
// parameter falls: for the law 20 + 10 p over the limits, 30 against 31 a tenth past them.
TEST_F(MixedCombTest, LawOfNormsPastTheLimits) {
  QelPLine* segment = SegmentAlongY();
  QelCrvLimits limits;
  segment->GetLimits(limits);
  const double t0 = limits.GetLow().GetParam();
  const double t1 = limits.GetHigh().GetParam();
  const double parameters[2] = {0, 1};
  const double values[2] = {20, 30};
  const struct {
    QelLaw* law;
    double expected;
  } cases[] = {
      {factory->CreateSplineLaw(2, parameters, values, false), 30.0},
      {factory->CreateLinearLaw(0, 20, 1, 30), 31.0},
  };
  for (const auto& c : cases) {
    auto comb = MakeComb(segment, {{1, 0, 1}, {1, 0, 1}});
    comb->ImposeLawOfNorms(c.law, nullptr, 0, 1);
    // Both laws give 20 + 10 * 0.5 = 25 halfway, so the two cases differ only past the end.
    EXPECT_NEAR(G1(*comb, t0 + 0.5 * (t1 - t0)).Norm(), 25.0, 1e-9);
    EXPECT_NEAR(G1(*comb, t1 + 0.1 * (t1 - t0)).Norm(), c.expected, 1e-9);
  }
}

TEST_F(MixedCombTest, DerivativeMatchesDifferencesOnASphere) {
  QelSphere* sphere = sample_surfaces::Sphere(*factory);
  const QelSurLimits box = sphere->GetLimits();
  QelPLine* segment =
      factory->CreatePLine(QelSurParam(0.2, 0.3, box), QelSurParam(0.7, 0.6, box), sphere);
  QelCrvLimits limits;
  segment->GetLimits(limits);
  const double t0 = limits.GetLow().GetParam();
  const double t1 = limits.GetHigh().GetParam();
  for (const bool withNorms : {false, true}) {
    for (const int curveOrientation : {1, -1}) {
      auto comb = MakeComb(segment, {{1, 2, 0.5}, {-1, 3, 2}, {0.5, -1, 4}});
      comb->SetCurveOrientation(curveOrientation);
      if (withNorms) {
        // The laws run from 2 to 5 while the curve runs from t0 to t1, so the derivative must
        // carry the factor 3 / (t1 - t0) from that mapping.
        comb->ImposeLawOfNorms(factory->CreateLinearLaw(2, 12, 5, 18),
                               factory->CreateConstantLaw(2, 5, 0.3), 2, 5);
      }
      const double h = 1e-6 * (t1 - t0);
      // The middle wanted vector sits at ratio 0.5; no sample or differencing step reaches it or
      // the ends.
      for (const double ratio : {0.2, 0.55, 0.8}) {
        const double t = t0 + ratio * (t1 - t0);
        QelMathVector derivative;
        comb->EvalSecondDerivatives(t, nullptr, &derivative, nullptr);
        const QelMathVector differences = (G1(*comb, t + h) - G1(*comb, t - h)) * (0.5 / h);
        // The bound is relative for large derivatives and absolute for small ones.
        EXPECT_NEAR((derivative - differences).Norm(), 0.0, 1e-6 * (1 + derivative.Norm()))
            << withNorms << curveOrientation << ratio;
        comb->SetEvalOnGeneralComb(1);
        QelMathVector general;
        comb->EvalSecondDerivatives(t, nullptr, &general, nullptr);
        EXPECT_NEAR((general - derivative).Norm(), 0.0, 1e-9 * (1 + derivative.Norm()));
        // Back to direct evaluation, or the next ratio would compare the general comb with itself.
        comb->SetEvalOnGeneralComb(0);
      }
    }
  }
}

TEST_F(MixedCombTest, WantedVectorAlongTheNormalAndNewDirections) {
  QelPLine* segment = SegmentAlongY();
  QelCrvLimits limits;
  segment->GetLimits(limits);
  const double t0 = limits.GetLow().GetParam();
  const double t1 = limits.GetHigh().GetParam();
  auto comb = MakeComb(segment, {{0, 0, 3}, {0, 0, 1}});
  // A wanted vector along the normal projects to nothing: G1 is then a zero vector without an
  // error, but its derivative raises one.
  EXPECT_EQ(G1(*comb, t0).Norm(), 0.0);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
    QelMathVector derivative;
    comb->EvalSecondDerivatives(t0, nullptr, &derivative, nullptr);
  }));
  const double middle = t0 + 0.4 * (t1 - t0);
  comb->SetDirection(QelCrvParam(middle), QelMathVector(-2, 0, 0));
  EXPECT_NEAR((G1(*comb, middle) - QelMathVector(-2, 0, 0)).Norm(), 0.0, 1e-12);
  EXPECT_TRUE(comb->IsDefined());
  // A zero direction leaves the comb undefined until a nonzero one replaces it at the same
  // parameter.
  comb->SetDirection(QelCrvParam(t0), QelMathVector());
  EXPECT_FALSE(comb->IsDefined());
  comb->SetDirection(QelCrvParam(t0), QelMathVector(0, 0.5, 0));
  comb->SetDirection(QelCrvParam(t1), QelMathVector(1, 1, 0));
  EXPECT_TRUE(comb->IsDefined());
  // The part along the segment's tangent, y, survives: only the normal part is removed.
  EXPECT_NEAR((G1(*comb, t1) - QelMathVector(1, 1, 0)).Norm(), 0.0, 1e-12);
  // A direction past the last parameter of the axis laws is appended to them.
  const double beyond = t1 + 0.2 * (t1 - t0);
  comb->SetDirection(QelCrvParam(beyond), QelMathVector(0, 2, 0));
  EXPECT_NEAR((G1(*comb, beyond) - QelMathVector(0, 2, 0)).Norm(), 0.0, 1e-12);
  // Appending a direction must not disturb the one already set at t1.
  EXPECT_NEAR((G1(*comb, t1) - QelMathVector(1, 1, 0)).Norm(), 0.0, 1e-12);
}

}  // namespace
}  // namespace galvorn
