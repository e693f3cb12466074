/*
 * Checks arc length on curves with a known length, in both directions: from a parameter to the
 * length and from a length back to the parameter. Curves from the fixture's factory go to a length
 * table, to `QelMassProperties1D` and in one test to a plain `QelCrvLength`, and the answers are
 * held against the same formula. The table keeps what it measured when it was created or last run,
 * while the mass properties walk a signed length from a given parameter. Further tests cover
 * edited and collapsed curves, lengths past the limits, centres of gravity and refused input.
 */
#include "galvorn/platform/analysis/curve_length.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

class Length : public MeasuringTest {
 protected:
  /// (t^2, t^3) on [low, 1], which has a cusp at 0.
  QelNurbsCurve* Cusp(double low) const {
    // The poles are the blossom values of t^2 and t^3 on [-1, 1]: the second takes t = -1 twice
    // and 1 once, so x = (1 - 1 - 1) / 3 = -1/3 and y = 1.
    QelNurbsCurve* curve =
        Bezier({{1, -1, 0}, {-1.0 / 3, 1, 0}, {-1.0 / 3, -1, 0}, {1, 1, 0}}, -1, 1);
    curve->SetLimits({low, 1});
    return curve;
  }
  // The speed |t| sqrt(4 + 9 t^2) integrates to (4 + 9 t^2)^1.5 / 27, less 8 / 27 at the cusp. The
  // result is even in t, so the two branches are added, not subtracted.
  static double CuspBranch(double t) { return (std::pow(4 + 9 * t * t, 1.5) - 8) / 27; }

  /// (t, t^2) on [-1, 2].
  QelNurbsCurve* Parabola() const { return Bezier({{-1, 1, 0}, {0.5, -2, 0}, {2, 4, 0}}, -1, 2); }
  // Antiderivative of the speed sqrt(1 + 4 t^2), zero at t = 0 and negative before it, so a length
  // is the difference of two values.
  static double ParabolaLength(double t) {
    return 0.5 * t * std::sqrt(1 + 4 * t * t) + 0.25 * std::asinh(2 * t);
  }

  /// A sheet folded along u = 1: flat before it, and rising by 3 after.
  QelNurbsSurface* Fold() const {
    QelMathGridOfPoints poles(3, 2);
    // A unit of u covers 4 on the flat part and hypot(4, 3) = 5 on the rising one. The p-line from
    // u = 0.3 to 1.9 thus measures 0.7 * 4 + 0.9 * 5 = 2.8 + 4.5.
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 2; ++j) poles(i, j) = {4.0 * i, 5.0 * j, i == 2 ? 3.0 : 0.0};
    }
    const double knots[] = {0, 1, 2};
    return factory->CreateNurbsSurface(QelKnotVector::CreateClamped(1, knots, 1), QelKnotVector(1),
                                       false, poles);
  }
};

TEST_F(Length, MatchesClosedFormsAndInverts) {
  const QelSurface* cylinder = sample_surfaces::Cylinder(*factory);
  const struct {
    const char* name;
    const QelCurve* curve;
    double length;
  } cases[] = {
      {"rational quarter circle", QuarterCircle(7), 3.5 * QelPI},
      {"helix", factory->CreatePLine({5, -3}, {405, 27}, cylinder), std::hypot(400, 30)},
      {"cusp in the middle", Cusp(-1), 2 * CuspBranch(1)},
      {"cusp next to an end", Cusp(-0.002), CuspBranch(0.002) + CuspBranch(1)},
      {"parabola", Parabola(), ParabolaLength(2) - ParabolaLength(-1)},
      {"p-line over a fold", factory->CreatePLine({0.3, 0.5}, {1.9, 0.5}, Fold()), 2.8 + 4.5},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const QelCrvParam low = test.curve->GetStartLimit();
    const QelCrvParam high = test.curve->GetEndLimit();
    const QelMassProperties1D mass(test.curve);
    const auto table = Own(QelCreateQelCrvLengths(nullptr, test.curve));
    // The high end is given first, and the length must still come out positive.
    QelCrvLength plain(test.curve, high, low, 1e-30);
    plain.Run();
    EXPECT_NEAR(mass.GetLength(), test.length, 1e-12 * test.length);
    EXPECT_NEAR(plain.GetLength(), test.length, 1e-12 * test.length);
    EXPECT_NEAR(table->GetCurveLength(), test.length, 2e-13 * test.length);

    // A length within 1e-11 of the whole from an end must give exactly that end, hence the
    // equality. The table is tried just inside the low end and just beyond the high one, the mass
    // properties the other way round.
    EXPECT_EQ(table->GetCurveParamFromLength(1e-11 * test.length), low.GetParam());
    EXPECT_EQ(table->GetCurveParamFromLength(test.length * (1 + 1e-11)), high.GetParam());
    EXPECT_EQ(mass.GetParamFromLength(low, test.length * (1 - 1e-11)), high);
    EXPECT_EQ(mass.GetParamFromLength(high, -test.length * (1 + 1e-11)), low);
    for (const double ratio : {0.013, 0.31, 0.5, 0.77, 0.999}) {
      const double length = ratio * test.length;
      const double t = table->GetCurveParamFromLength(length);
      EXPECT_NEAR(table->GetLengthFromCurveParam(t), length, 1e-12 * test.length);
      EXPECT_NEAR(mass.GetLengthFromParams(QelCrvParam(t), low), length, 2e-12 * test.length);
      // Walks back from the high end by the rest: at the ratio 0.31 that is -0.69 of the whole,
      // and it must land where the walk from the low end does.
      const QelCrvParam back = mass.GetParamFromLength(high, length - test.length);
      EXPECT_NEAR(table->GetLengthFromCurveParam(back.GetParam()), length, 1e-12 * test.length);
    }
  }
}

// Far along its parameter, a cusp still settles before its halvings reach the rounding of the
// parameter: the stop there, which is reported, is left to damaged curves.
TEST_F(Length, CuspFarAlongItsParameterSettlesAboveItsRounding) {
  // Near 1e5 neighbouring doubles are about 1.5e-11 apart, while around 0 they are far denser, so
  // the shift leaves much less room for halving towards the cusp.
  for (const double shift : {0.0, 1e5}) {
    SCOPED_TRACE(shift);
    QelNurbsCurve* curve =
        Bezier({{1, -1, 0}, {-1.0 / 3, 1, 0}, {-1.0 / 3, -1, 0}, {1, 1, 0}}, shift - 1, shift + 1);
    const QelReportCounter reports;
    EXPECT_NEAR(QelMassProperties1D(curve).GetLength(), 2 * CuspBranch(1), 1e-12 * CuspBranch(1));
    EXPECT_EQ(reports.GetCount(QelReportKind::kDebug), 0);
  }
}

TEST_F(Length, DerivativesOfTheParameterMatchAParabola) {
  const auto table = Own(QelPGMCreateCrvLengths(nullptr, Parabola()));
  // The interval takes effect with the run, and lengths then count from -0.5.
  table->SetCurveInterval(-0.5, 1.5);
  table->Run();
  const double t = 0.7;
  // The speed is sqrt(q), so dt/ds = q^-0.5. Each further derivative by s is the one by t divided
  // by sqrt(q): -4t / q^2, then (48 t^2 - 4) / q^3.5.
  const double q = 1 + 4 * t * t;
  const double length = ParabolaLength(t) - ParabolaLength(-0.5);
  double values[4];
  table->GetCurveParamFromLength(length, 3, values);
  EXPECT_NEAR(values[0], t, 1e-13);
  EXPECT_NEAR(values[1], 1 / std::sqrt(q), 1e-12);
  EXPECT_NEAR(values[2], -4 * t / (q * q), 1e-12);
  EXPECT_NEAR(values[3], (48 * t * t - 4) / std::pow(q, 3.5), 1e-12);
  // Without an array the call returns just the derivative of the order asked for.
  EXPECT_EQ(table->GetCurveParamFromLength(length, 2), values[2]);
  EXPECT_NEAR(table->GetLengthFromCurveParam(t, 2), 4 * t / std::sqrt(q), 1e-12);
}

TEST_F(Length, GoesOnBeyondTheLimits) {
  QelCurve* parabola = Parabola();
  parabola->SetLimits({0, 1});
  const auto table = Own(QelCreateQelCrvLengths(nullptr, parabola));
  // The table goes on along the end tangents, not along the parabola: the speed is 1 at t = 0 and
  // sqrt(5) at t = 1, so a further sqrt(5) of length leads from 1 to 2.
  EXPECT_NEAR(table->GetLengthFromCurveParam(-0.25), -0.25, 1e-13);
  EXPECT_NEAR(table->GetCurveParamFromLength(ParabolaLength(1) + std::sqrt(5.0)), 2, 1e-12);

  // The walk follows the curve to its maximal limit 2, then its tangent.
  const QelMassProperties1D mass(parabola);
  const QelCrvParam start(0.0);
  EXPECT_NEAR(mass.GetParamFromLength(start, ParabolaLength(1.6)).GetParam(), 1.6, 1e-12);
  EXPECT_NEAR(mass.GetParamFromLength(start, ParabolaLength(2) + std::sqrt(17.0)).GetParam(), 3,
              1e-12);

  const QelCurve* axis = factory->CreateLine(QelMathO, QelMathVector(1, 2, 2));
  // A line made from a direction runs by length whatever the size of the vector, here 3.
  EXPECT_NEAR(QelMassProperties1D(axis).GetParamFromLength(start, -0.1).GetParam(), -0.1, 1e-15);
}

TEST_F(Length, FollowsAnEditOnlyWhenGivenTheCurveAgain) {
  QelNurbsCurve* curve = Polyline({{0, 0, 0}, {3, 4, 0}});
  const auto table = Own(QelCreateQelCrvLengths(nullptr, curve));
  // Control points count from 1 here, so this moves the end point and the length goes from 5 to
  // 13.
  curve->SetOneControlPoint(2, {5, 12, 0});
  EXPECT_DOUBLE_EQ(table->GetCurveLength(), 5);
  table->SetOtherCurve(curve);
  table->Run();
  EXPECT_DOUBLE_EQ(table->GetCurveLength(), 13);
}

TEST_F(Length, CollapsedCurveHasNone) {
  const QelSurface* sphere = factory->CreateSphere({}, 15, 0, Qel2PI, -QelPIBY2, QelPIBY2);
  const QelCurve* pole = factory->CreatePLine({0, 15 * QelPIBY2}, {40, 15 * QelPIBY2}, sphere);
  EXPECT_EQ(QelMassProperties1D(pole).GetLength(), 0);
  const auto table = Own(QelCreateQelCrvLengths(nullptr, pole));
  // The speed is zero all along, so dt/ds has no finite value; the second derivative must still
  // come back finite.
  EXPECT_TRUE(std::isfinite(table->GetCurveParamFromLength(0, 2)));
  EXPECT_THAT(QelMassProperties1D(pole).GetCenterOfGravity(),
              IsNear(QelMathPoint(0, 0, 15), 1e-12));
}

TEST_F(Length, CenterOfGravityWeighsByLength) {
  const double offset = 2 * 7 / QelPI;
  EXPECT_THAT(QelMassProperties1D(QuarterCircle(7)).GetCenterOfGravity(),
              IsNear(QelMathPoint(offset, offset, 0), 1e-11));
  const QelMassProperties1D bend(Polyline({{0, 0, 1}, {6, 0, 1}, {6, 4, 1}}));
  // The parameters 0 to 1.5 cover 6 along x and 2 along y, so x = (6 * 3 + 2 * 6) / 8 = 3.75 and y
  // = 2 * 1 / 8 = 0.25. Weighing by parameter would give x = 4.
  EXPECT_THAT(bend.GetCenterOfGravity(QelCrvParam(1.5), QelCrvParam(0.0)),
              IsNear(QelMathPoint(3.75, 0.25, 1), 1e-12));
}

TEST_F(Length, RefusesBadInput) {
  EXPECT_EQ(RaisedCode([] { QelCreateQelCrvLengths(nullptr, nullptr); }), kNullInput);
  const auto table = Own(QelCreateQelCrvLengths(nullptr, Parabola()));
  EXPECT_EQ(RaisedCode([&] { table->GetCurveParamFromLength(NAN); }), kBadValue);
  // Derivatives go up to order 3, so 4 is the first order refused.
  EXPECT_EQ(RaisedCode([&] { table->GetCurveParamFromLength(1, 4); }), kBadValue);
}

}  // namespace
}  // namespace galvorn
