/*
 * Checks the curve extension operator on curves whose right answer is known beforehand. The two
 * fixture tests extend a parabola, in place or into a new curve, and compare position, limits and
 * added arc length with the exact shape; the second also covers the side "none", a null end
 * parameter and a negative length. The last test extends a wave in factories of two scales and at
 * two software levels, measuring distances both ways between the given curve and the result.
 * Throughout, an operator is created, its options are set, Run is called, and only then is the
 * result read.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/editing/extrapolation.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class ExtrapolationTest : public GeometryTest {
 protected:
  /// y = x^2 on x in [0, 1], as a cubic, in the plane z = 3.
  QelNurbsCurve* Parabola() {
    // The quadratic's poles (0,0), (1/2,0), (1,1) raised to degree 3: the second is 2/3 of
    // (1/2,0), the third 2/3 of (1/2,0) plus 1/3 of (1,1). The x values are evenly spaced, so x
    // equals the parameter and At(curve, 0.4) is (0.4, 0.16, 3).
    const std::vector<QelMathPoint> poles = {
        {0, 0, 3}, {1.0 / 3, 0, 3}, {2.0 / 3, 1.0 / 3, 3}, {1, 1, 3}};
    return factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0, 1), false, poles);
  }
};

QelMathPoint At(const QelCurve* curve, double t) {
  return curve->EvalPoint(QelCrvParam(t, curve->GetParamReference()));
}

TEST_F(ExtrapolationTest, ExtendsAlongTheCurveByTheLength) {
  for (const QelCurveSide side : {QelCurveSideEnd, QelCurveSideStart}) {
    QelNurbsCurve* curve = Parabola();
    // A second, equal curve is needed as reference, because the run changes the first one in
    // place.
    const QelNurbsCurve* original = Parabola();
    const QelCrvParam end(side == QelCurveSideEnd ? 1.0 : 0.0, curve->GetParamReference());
    std::unique_ptr<QelFrFExtrapolNurbsCrv> op(
        CreateFrFExtrapolNurbsCrv(factory, config, curve, &end, side, 0.5));
    op->Run();
    ASSERT_EQ(op->GetResult(), curve);
    const QelCrvLimits limits = curve->GetLimits();
    const double low = limits.GetLowValue(), high = limits.GetHighValue();
    if (side == QelCurveSideEnd) {
      // Compared exactly: the side that was not asked for must keep its limit to the last bit.
      EXPECT_EQ(low, 0.0);
      EXPECT_GT(high, 1.0);
    } else {
      EXPECT_LT(low, 0.0);
      EXPECT_EQ(high, 1.0);
    }
    for (int k = 0; k <= 20; ++k) {
      EXPECT_LT(At(curve, k / 20.0).DistanceTo(At(original, k / 20.0)), 1e-9) << side << k;
      // Walks the added piece from the old end (k = 0) to the new one (k = 20): 1 up to high, or 0
      // down to low.
      const double t = side == QelCurveSideEnd ? 1 + (high - 1) * k / 20.0 : low * k / 20.0;
      const QelMathPoint p = At(curve, t);
      // Extending the cubic's own polynomial stays on y = x^2 outside [0, 1] too; a straight or
      // circular extension would leave it.
      EXPECT_NEAR(p[1], p[0] * p[0], 1e-6) << side << " t " << t;
      EXPECT_NEAR(p[2], 3.0, 1e-12);
    }
    const QelMassProperties1D mass(curve);
    const double extension =
        side == QelCurveSideEnd
            ? mass.GetLengthFromParams(QelCrvParam(1, curve->GetParamReference()), limits.GetHigh())
            : mass.GetLengthFromParams(limits.GetLow(), QelCrvParam(0, curve->GetParamReference()));
    // The length is measured along the arc, not in the parameter, and may be off by 1% of the 0.5
    // asked.
    EXPECT_NEAR(extension, 0.5, 0.005) << side;
  }
}

TEST_F(ExtrapolationTest, BothSidesIntoANewCurveAndNoSide) {
  QelNurbsCurve* curve = Parabola();
  const QelCrvParam end(1.0, curve->GetParamReference());
  std::unique_ptr<QelFrFExtrapolNurbsCrv> op(
      CreateFrFExtrapolNurbsCrv(factory, config, curve, &end, QelCurveSideEnd, 0.8));
  // Replaces the 0.8 given at creation.
  op->SetLength(-0.3);  // its sign does not count
  op->SetBothSides();
  op->SetCreateNewCurve();
  op->Run();
  QelNurbsCurve* result = op->GetResult();
  ASSERT_TRUE(result && result != curve);
  EXPECT_EQ(curve->GetLimits().GetLowValue(), 0.0);
  EXPECT_EQ(curve->GetLimits().GetHighValue(), 1.0);
  const QelMassProperties1D mass(result);
  const QelCrvLimits limits = result->GetLimits();
  // Each side gets the full 0.3, not a share of it. Parameters 0 and 1 still mark the old ends,
  // since the result keeps the parametrisation of the input.
  EXPECT_NEAR(
      mass.GetLengthFromParams(limits.GetLow(), QelCrvParam(0, result->GetParamReference())), 0.3,
      0.003);
  EXPECT_NEAR(
      mass.GetLengthFromParams(QelCrvParam(1, result->GetParamReference()), limits.GetHigh()), 0.3,
      0.003);

  std::unique_ptr<QelFrFExtrapolNurbsCrv> none(
      CreateFrFExtrapolNurbsCrv(factory, curve, &end, QelCurveSideNone, 0.5));
  // With no side the operator is still created and runs, but yields no result; a null end
  // parameter already yields no operator.
  none->Run();
  EXPECT_EQ(none->GetResult(), nullptr);
  EXPECT_EQ(CreateFrFExtrapolNurbsCrv(factory, curve, nullptr, QelCurveSideEnd, 0.5), nullptr);

  // A negative extension is refused at creation, in the operator's class, and leaves nothing
  // behind in the factory.
  const int objects = factory->GetNumberOfObjects();
  // Unlike SetLength, which takes a negative value, creation throws on one.
  EXPECT_THROW(CreateFrFExtrapolNurbsCrv(factory, curve, &end, QelCurveSideEnd, -0.5),
               QelFrFOpeInputError);
  EXPECT_EQ(factory->GetNumberOfObjects(), objects);
}

// A wave of size 40 on uneven knots whose first pole is pulled 23.6 back, in factories of scale 1
// and 1e5: at 1e5 the resolution (100) passes every arc. Each side extended alone into the curve
// itself, or with the other into a new curve, keeps the whole curve it was given. Before the level
// a cut went to the last knot within the resolution, an inner one at 1e5: the curve lost an end
// and lay 39.8 off the result.
TEST(ExtrapolationOfAModelBelowItsResolution, KeepsTheWholeCurve) {
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 8; ++i) {
    const double t = (i + (i % 2 ? 0.2 : -0.1) * (i > 0 && i < 7)) / 7;
    // Inner poles shift by +0.2 or -0.1 of a step, so i = 1 gives x = 6.86 and i = 2 gives 10.86;
    // the factor (i > 0 && i < 7) keeps both ends in place.
    poles.emplace_back(40 * t, 2.5 * std::sin(2.2 * t), 3.5 * std::cos(2.9 * t));
  }
  poles[0] = poles[0] + QelMathVector(-23.6, 0, 0);
  // Five arcs of degree 3 with simple inner knots need 5 + 3 = 8 poles, the number built above.
  const QelKnotVector knots =
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 1.4, 2.1, 3.9, 4.6, 5.8}, 1);
  const short former = QelVyrVersionLevel_CurveExtension_CutOnItsExtension - 1;
  for (const double scale : {1.0, 1e5}) {
    const QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(scale)));
    // Never extended, so it stays the reference for every case at this scale.
    const QelNurbsCurve* given = factory->CreateNurbsCurve(knots, false, poles);
    const std::unique_ptr<QelDistanceMinPtCrv> distance(
        QelCreateDistanceMin(factory.get(), nullptr, QelMathPoint(), given, QelSkillAdvanced));
    for (const short level : {kQelCurrentLevel, former}) {
      for (const QelCurveSide side : {QelCurveSideStart, QelCurveSideEnd}) {
        for (const bool both : {false, true}) {
          SCOPED_TRACE(testing::Message() << "scale " << scale << " level " << level << " side "
                                          << side << (both ? " both" : ""));
          // A fresh curve for each case, since a run without the new-curve option alters its
          // input.
          QelNurbsCurve* curve = factory->CreateNurbsCurve(knots, false, poles);
          const QelCrvParam end =
              side == QelCurveSideEnd ? curve->GetEndLimit() : curve->GetStartLimit();
          const std::unique_ptr<QelFrFExtrapolNurbsCrv> extension(CreateFrFExtrapolNurbsCrv(
              factory.get(), GetVyrSoftwareConfiguration(level), curve, &end, side, 3));
          if (both) extension->SetBothSides();
          if (both) extension->SetCreateNewCurve();
          extension->Run();
          const QelNurbsCurve* result = extension->GetResult();
          ASSERT_NE(result, nullptr);
          const std::unique_ptr<QelDistanceMinPtCrv> onResult(QelCreateDistanceMin(
              factory.get(), nullptr, QelMathPoint(), result, QelSkillAdvanced));
          // The largest distance from samples of the given curve to the result; a lost end shows
          // up here.
          double off = 0;
          for (int k = 0; k <= 128; ++k) {
            onResult->SetPoint(given->EvalPoint(QelCrvParam(k / 128.0, given->GetLimits())));
            onResult->Run();
            off = std::max(off, onResult->GetDistance());
          }
          // Only the former level at the large scale is expected to lose part of the curve.
          // Requiring that shows the wave really reaches the case; at scale 1 the former level
          // must pass the checks below as well.
          if (level == former && scale > 1) {
            EXPECT_GT(off, 1.0);
            continue;
          }
          EXPECT_LT(off, 1e-9);
          // Nothing farther from the curve than the length asked, its ends' rounding aside.
          for (int k = 0; k <= 128; ++k) {
            distance->SetPoint(result->EvalPoint(QelCrvParam(k / 128.0, result->GetLimits())));
            distance->Run();
            // The opposite direction: a point on an extension of arc length 3 is at most 3 from
            // the end it grew from.
            EXPECT_LT(distance->GetDistance(), 3 * (1 + 1e-6)) << k;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
