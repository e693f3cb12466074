#include "galvorn/comb/extruded_comb.h"

#include <cmath>

#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/grid.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

class ExtrudedCombTest : public GeometryTest {
 protected:
  // S(u, v) = O + (u + v, 2v, 0) on [0, 1]^2, with a segment that follows no iso line.
  QelPLine* SkewedPlaneSegment() const {
    const QelKnotVector knots = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
    QelMathGridOfPoints poles(2, 2);
    const QelMathPoint origin(3, -2, 5);
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) poles(i, j) = origin + QelMathVector(i + j, 2.0 * j, 0);
    }
    QelNurbsSurface* plane = factory->CreateNurbsSurface(knots, knots, false, poles);
    return factory->CreatePLine(QelSurParam(0.1, 0.3), QelSurParam(0.9, 0.7), plane);
  }
};

TEST_F(ExtrudedCombTest, DirectionIsTheUnitIsoDirection) {
  QelPLine* segment = SkewedPlaneSegment();
  const struct {
    int isoType;
    bool normalMode;
    QelMathVector expected;
  } cases[] = {
      {1, false, {1, 0, 0}},
      {2, false, QelMathVector(1, 2, 0) * (1 / std::sqrt(5.0))},
      {2, true, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    QelFrFExtrudedComb comb(factory, segment, nullptr, c.isoType);
    comb.SetSoftwareConfiguration(config);
    comb.SetNormalMode(c.normalMode);
    for (const double t : {0.1, 0.8}) {
      QelMathVector g1, dg1;
      comb.EvalFirstDerivatives(t, nullptr, &g1);
      comb.EvalSecondDerivatives(t, nullptr, &dg1, nullptr);
      EXPECT_NEAR((g1 - c.expected).Norm(), 0.0, 1e-9) << c.isoType << c.normalMode;
      EXPECT_NEAR(dg1.Norm(), 0.0, 1e-12);
    }
  }
}

TEST_F(ExtrudedCombTest, DerivativesMatchCentralDifferencesOnACurvedSupport) {
  QelNurbsSurface* surface = sample_surfaces::Nurbs(*factory);
  const QelSurLimits box = surface->GetLimits();
  QelPLine* segment =
      factory->CreatePLine(QelSurParam(0.2, 0.3, box), QelSurParam(0.85, 0.6, box), surface);
  QelCrvLimits limits;
  segment->GetLimits(limits);
  const double t0 = limits.GetLow().GetParam();
  const double t1 = limits.GetHigh().GetParam();
  for (const int isoType : {1, 2}) {
    for (const bool normalMode : {false, true}) {
      QelFrFExtrudedComb comb(factory, segment, nullptr, isoType);
      comb.SetSoftwareConfiguration(config);
      comb.SetNormalMode(normalMode);
      comb.SetDirectionLaw(factory->CreateLinearLaw(t0, 0.2, t1, -0.1));
      comb.SetNormG1Law(factory->CreateLinearLaw(t0, 1.5, t1, 2.5));
      const double h = 1e-5 * (t1 - t0);
      for (const double ratio : {0.25, 0.6}) {
        const double t = t0 + ratio * (t1 - t0);
        QelMathVector below, above, derivative;
        comb.EvalFirstDerivatives(t - h, nullptr, &below);
        comb.EvalFirstDerivatives(t + h, nullptr, &above);
        comb.EvalSecondDerivatives(t, nullptr, &derivative, nullptr);
        EXPECT_NEAR((derivative - (above - below) * (0.5 / h)).Norm(), 0.0,
                    1e-6 * (1 + derivative.Norm()))
            << isoType << normalMode;
      }
    }
  }
}

// S(u, v) = (1 - v) A + v ((1 - u) B0 + u B1) collapses to A along v = 0, where dS/du vanishes.
// Its direction there is taken as null by default, with a null derivative rather than a division
// by its length; with the limit at poles it is dS/du's limit from inside, (B1 - B0) / |B1 - B0|,
// with a null derivative too, on a line along the pole; and the comb of a line that leaves the
// pole keeps at the pole what it is a millionth of the line away, where dS/du no longer rounds.
TEST_F(ExtrudedCombTest, AtAPoleTheIsoDirectionIsNullOrItsLimit) {
  const QelKnotVector knots = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  QelMathGridOfPoints poles(2, 2);
  poles(0, 0) = poles(1, 0) = QelMathPoint(2, 1, -1);
  poles(0, 1) = QelMathPoint(0, 5, -1);
  poles(1, 1) = QelMathPoint(4, 5, 0.5);
  QelNurbsSurface* patch = factory->CreateNurbsSurface(knots, knots, false, poles);
  const QelMathVector limit = (poles(1, 1) - poles(0, 1)).Normalized();
  QelPLine* along = factory->CreatePLine(QelSurParam(0.2, 0.0), QelSurParam(0.9, 0.0), patch);
  QelPLine* leaving = factory->CreatePLine(QelSurParam(0.3, 0.0), QelSurParam(0.8, 0.9), patch);
  for (const bool limitAtPoles : {false, true}) {
    QelFrFExtrudedComb onPole(factory, along, nullptr, 1, limitAtPoles);
    onPole.SetSoftwareConfiguration(config);
    for (const double t : {0.3, 0.7}) {
      QelMathVector g1, dg1;
      const int status = onPole.EvalFirstDerivatives(t, nullptr, &g1);
      onPole.EvalSecondDerivatives(t, nullptr, &dg1, nullptr);
      EXPECT_EQ(dg1, QelMathVector()) << t;
      if (limitAtPoles) {
        EXPECT_EQ(status, 0);
        EXPECT_NEAR((g1 - limit).Norm(), 0.0, 1e-12) << t;
      } else {
        EXPECT_EQ(status, 2);
      }
    }
    QelFrFExtrudedComb fromPole(factory, leaving, nullptr, 1, limitAtPoles);
    fromPole.SetSoftwareConfiguration(config);
    QelCrvLimits limits;
    leaving->GetLimits(limits);
    QelMathVector atPole, beside;
    fromPole.EvalFirstDerivatives(limits.GetLowValue(), nullptr, &atPole);
    fromPole.EvalFirstDerivatives(limits.GetLowValue() + 1e-6, nullptr, &beside);
    EXPECT_NEAR(beside.Norm(), 1.0, 1e-6);
    EXPECT_EQ((atPole - beside).Norm() < 1e-8, limitAtPoles) << (atPole - beside).Norm();
  }
}

TEST_F(ExtrudedCombTest, KindsAndIsoTypes) {
  QelPLine* segment = SkewedPlaneSegment();
  QelFrFExtrudedComb comb(factory, segment, nullptr, 1);
  EXPECT_EQ(comb.GetIsoType(), 1);
  EXPECT_TRUE(comb.IsATypeOf(QelTransversalComb));
  EXPECT_TRUE(comb.IsATypeOf(QelExtrudedComb));
  for (const QelTypeOfComb other : {Qel3DComb, Qel3DMixComb, QelPointComb}) {
    EXPECT_FALSE(comb.IsATypeOf(other));
  }
  for (const int isoType : {0, 3}) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
        0x20008, [&] { QelFrFExtrudedComb refused(factory, segment, nullptr, isoType); }));
  }
}

// The same comb, with the limit at poles, of a line leaving the pole of a rational patch whose
// gathered row has uneven weights, about the origin and far out: 1e5 out the vanishing partial
// reads 1e-11 of rounding, far above the zero ratio, and its direction is that rounding's; the
// comb keeps at the pole, with a null derivative, what it is a millionth of the line away.
TEST_F(ExtrudedCombTest, AtAFarPoleTheIsoDirectionIsItsLimit) {
  const QelKnotVector alongPole = QelKnotVector::CreateClamped(2, std::vector<double>{0, 1}, 1);
  const QelKnotVector across = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  const double weights[6] = {1, 1.3, 0.7, 0.8, 0.8, 1.1};  // u outer, v inner
  for (const double far : {0.0, 1e3, 1e5}) {
    SCOPED_TRACE(far);
    const QelMathVector out(0.7 * far, -0.5 * far, 0.3 * far);
    QelMathGridOfPoints poles(3, 2);
    poles(0, 0) = poles(1, 0) = poles(2, 0) = QelMathPoint(2, 1, -1) + out;
    poles(0, 1) = QelMathPoint(0, 5, -1) + out;
    poles(1, 1) = QelMathPoint(2, 6, 0.2) + out;
    poles(2, 1) = QelMathPoint(4, 5, 0.5) + out;
    QelNurbsSurface* patch = factory->CreateNurbsSurface(alongPole, across, true, poles, weights);
    QelPLine* leaving = factory->CreatePLine(QelSurParam(0.3, 0.0), QelSurParam(0.8, 0.9), patch);
    QelFrFExtrudedComb comb(factory, leaving, nullptr, 1, true);
    comb.SetSoftwareConfiguration(config);
    QelCrvLimits limits;
    leaving->GetLimits(limits);
    QelMathVector atPole, beside, derivative;
    EXPECT_EQ(comb.EvalFirstDerivatives(limits.GetLowValue(), nullptr, &atPole), 0);
    comb.EvalSecondDerivatives(limits.GetLowValue(), nullptr, &derivative, nullptr);
    comb.EvalFirstDerivatives(limits.GetLowValue() + 1e-6, nullptr, &beside);
    EXPECT_NEAR(beside.Norm(), 1.0, 1e-6);
    EXPECT_LT((atPole - beside).Norm(), 1e-5);
    EXPECT_EQ(derivative, QelMathVector());
  }
}

}  // namespace
}  // namespace galvorn
