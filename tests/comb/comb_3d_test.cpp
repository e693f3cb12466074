/*
 * Checks a comb whose directions are given at parameters of a straight line and interpolated
 * between them. The fixture lays the line along x and builds combs with one direction at each end;
 * its helpers read back G1 and the derivative of G1. The tests change a comb through its setters
 * for direction, cross derivative, norm law and extrusion, then evaluate it again. Some run with
 * orientation 1 and -1, because the sign turns the given directions but not an imposed cross
 * derivative.
 */
#include "galvorn/comb/comb_3d.h"

#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class Comb3DTest : public GeometryTest {
 protected:
  // Runs before any SetUp, so the base fixture must have its factory ready once constructed. The
  // end parameters are read from the line's limits, which spares the tests from assuming a range.
  Comb3DTest() {
    line = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(11, 2, 3));
    QelCrvLimits limits;
    line->GetLimits(limits);
    t0 = limits.GetLow().GetParam();
    t1 = limits.GetHigh().GetParam();
  }

  // A comb with these directions at the two ends of the line, normalisation off.
  std::unique_ptr<QelFrF3DComb> MakeComb(const QelMathVector& start, const QelMathVector& end,
                                         int orientation = 1) const {
    // Parameters and directions are paired by position. Both sets are locals that die on return,
    // so the comb cannot rely on these pointers after its constructor.
    QelMathSetOfPointsND params(1);
    params.AddPoint(t0);
    params.AddPoint(t1);
    QelMathSetOfPointsND directions(3);
    directions.AddPoint(QelMathPoint(start.GetX(), start.GetY(), start.GetZ()));
    directions.AddPoint(QelMathPoint(end.GetX(), end.GetY(), end.GetZ()));
    auto comb = std::make_unique<QelFrF3DComb>(factory, line, &params, &directions);
    comb->SetSoftwareConfiguration(config);
    comb->SetOrientation(orientation);
    return comb;
  }

  QelMathVector G1(const QelFrFComb& comb, double t) const {
    QelMathVector g1;
    comb.EvalFirstDerivatives(t, nullptr, &g1);
    return g1;
  }

  // The third argument receives the derivative of G1, the fourth that of second order; null skips
  // an output.
  QelMathVector G1Derivative(const QelFrFComb& comb, double t) const {
    QelMathVector derivative;
    comb.EvalSecondDerivatives(t, nullptr, &derivative, nullptr);
    return derivative;
  }

  QelLine* line = nullptr;
  double t0 = 0.0;
  double t1 = 0.0;
};

TEST_F(Comb3DTest, InterpolatesTheGivenDirections) {
  for (const int orientation : {1, -1}) {
    auto comb = MakeComb({0, 2, 0}, {0, 0, 3}, orientation);
    comb->SetNormalizeDirection(0);
    EXPECT_NEAR((G1(*comb, t0) - orientation * QelMathVector(0, 2, 0)).Norm(), 0.0, 1e-9);
    EXPECT_NEAR((G1(*comb, t1) - orientation * QelMathVector(0, 0, 3)).Norm(), 0.0, 1e-9);
    // Two bare directions give their segment.
    const QelMathVector slope = QelMathVector(0, -2, 3) * (orientation / (t1 - t0));
    // The slope is constant along a segment, so any parameter would do.
    EXPECT_NEAR((G1Derivative(*comb, t0 + 0.3 * (t1 - t0)) - slope).Norm(), 0.0, 1e-9);
    // The step scales with the range. At ratios 0 and 1 one sample falls outside the line's limits
    // by h, so the comb must carry on along the same segment there for the differences to agree.
    const double h = 1e-5 * (t1 - t0);
    for (const double ratio : {0.0, 0.3, 0.75, 1.0}) {
      const double t = t0 + ratio * (t1 - t0);
      const QelMathVector differences = (G1(*comb, t + h) - G1(*comb, t - h)) * (0.5 / h);
      EXPECT_NEAR((G1Derivative(*comb, t) - differences).Norm(), 0.0, 1e-6);
      // Starts non-null so that the zero must have been written; on a straight segment it is
      // exact.
      QelMathVector g2(1, 1, 1);
      comb->EvalSecondDerivatives(t, nullptr, nullptr, &g2);
      EXPECT_EQ(g2.Norm(), 0.0);
    }
  }
}

TEST_F(Comb3DTest, SetDirectionReplacesOrInserts) {
  auto comb = MakeComb({0, 1, 0}, {0, 0, 1});
  const double middle = t0 + 0.4 * (t1 - t0);
  // No direction is stored at this parameter yet, so this inserts a third one. It is stored as a
  // unit vector: (0, 3, 3) becomes (0, 0.707, 0.707).
  comb->SetDirection(QelCrvParam(middle), QelMathVector(0, 3, 3));
  const double unit = 1 / std::sqrt(2.0);
  EXPECT_NEAR((G1(*comb, middle) - QelMathVector(0, unit, unit)).Norm(), 0.0, 1e-12);
  comb->SetDirection(QelCrvParam(t1), QelMathVector(0, -2, 0));
  EXPECT_NEAR((G1(*comb, t1) - QelMathVector(0, -1, 0)).Norm(), 0.0, 1e-12);
  comb->SetNormalizeDirection(0);
  // The same parameter again, now a replacement, and with normalisation off the length of (0, 3,
  // 3) is kept.
  comb->SetDirection(QelCrvParam(middle), QelMathVector(0, 3, 3));
  EXPECT_NEAR((G1(*comb, middle) - QelMathVector(0, 3, 3)).Norm(), 0.0, 1e-12);
  comb->SetNormalizeDirection(1);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20008, [&] { comb->SetDirection(QelCrvParam(t0), QelMathVector()); }));
}

TEST_F(Comb3DTest, CrossDerivativesAreHonouredAtBothEnds) {
  for (const int orientation : {1, -1}) {
    auto comb = MakeComb({0, 1, 0}, {0, 0.6, 0.8}, orientation);
    const QelMathVector wanted(0.0, 0.05, -0.02);
    comb->SetCrossDerivative(QelCrvParam(t0), wanted);
    // The wanted vector is not multiplied by the orientation: it is the derivative of G1 as
    // evaluated, whichever way the comb is turned.
    EXPECT_NEAR((G1Derivative(*comb, t0) - wanted).Norm(), 0.0, 1e-9);
    // The other end imposes what was stored there: nothing, so a null derivative.
    EXPECT_NEAR(G1Derivative(*comb, t1).Norm(), 0.0, 1e-9);
    // Halfway is not an end of the comb, and a cross derivative is accepted only at an end.
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
        0x20008, [&] { comb->SetCrossDerivative(QelCrvParam(0.5 * (t0 + t1)), wanted); }));
  }
}

TEST_F(Comb3DTest, CrossDerivativeIsSharedWithTheNormLaw) {
  const double params[] = {t0, t1};
  const double values[] = {2.0, 3.0};
  for (const int orientation : {1, -1}) {
    auto comb = MakeComb({0, 1, 0}, {0, 0.6, 0.8}, orientation);
    comb->SetNormG1Law(factory->CreateSplineLaw(2, params, values));
    const QelMathVector wanted(0.0, 0.3, -0.1);
    comb->SetCrossDerivative(QelCrvParam(t1), wanted);
    // G1 is the norm L times a unit direction D, so its derivative is L' D + L D'. With L = 3 at
    // t1, the direction's own share must be (wanted - L' D) / 3 for the sum to come out as wanted.
    EXPECT_NEAR((G1Derivative(*comb, t1) - wanted).Norm(), 0.0, 1e-9);
    EXPECT_NEAR(G1(*comb, t1).Norm(), 3.0, 1e-12);
  }
}

TEST_F(Comb3DTest, ExtrusionDirectionGivesTangentCrossDirection) {
  auto comb = MakeComb({0, 1, 0}, {0, 0, 1});
  QelMathVector extrusion(0, 0, 2);
  comb->SetExtrudeDir(extrusion);
  QelMathVector* unused = nullptr;
  EXPECT_EQ(comb->GetExtrudeDir(unused), 1);
  // Tangent cross extrusion is (1, 0, 0) x (0, 0, 2) = (0, -2, 0), brought to unit length. The
  // directions given to MakeComb no longer count.
  EXPECT_NEAR((G1(*comb, t0 + 0.3) - QelMathVector(0, -1, 0)).Norm(), 0.0, 1e-12);
  QelMathDirection normal;
  ASSERT_EQ(comb->EvalNormal(QelCrvParam(t0 + 0.3), normal), 0);
  // G1 x D1 = (0, -1, 0) x (1, 0, 0) = (0, 0, 1)
  EXPECT_NEAR((normal - QelMathVector(0, 0, 1)).Norm(), 0.0, 1e-12);
}

TEST_F(Comb3DTest, KindAndDefinition) {
  auto comb = MakeComb({0, 1, 0}, {0, 0, 1});
  EXPECT_TRUE(comb->IsATypeOf(Qel3DComb));
  EXPECT_FALSE(comb->IsATypeOf(QelTransversalComb));
  EXPECT_TRUE(comb->IsDefined());
  // A null direction at one end is enough to leave the comb undefined, though it can still be
  // constructed.
  EXPECT_FALSE(MakeComb({0, 0, 0}, {0, 0, 1})->IsDefined());
  double low = 0, high = 0;
  comb->GetMinMaxCombLength(low, high);
  EXPECT_NEAR(high, 1.0, 1e-12);
  // Halfway the direction is (0, 0.5, 0.5), of length about 0.707, so looking at the two ends
  // alone would miss the minimum.
  EXPECT_LT(low, 0.99);  // the interpolated direction is not unit between the two
  EXPECT_EQ(comb->GetAngularDeviation(), factory->GetTolerance()->GetZeroRatio());

  QelMathSetOfPointsND params(1);
  params.AddPoint(t0);
  QelMathSetOfPointsND directions(3);
  directions.AddPoint(QelMathPoint(0, 1, 0));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20008, [&] { QelFrF3DComb refused(factory, line, &params, &directions); }));
}

}  // namespace
}  // namespace galvorn
