#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/editing/degree_modification.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using DegreeModificationTest = GeometryTest;

QelMathPoint At(const QelCurve* curve, double t) {
  return curve->EvalPoint(QelCrvParam(t, curve->GetParamReference()));
}

/// A one-arc cubic on [1, 4] that is a true cubic, or the parabola (t, t^2) written as one.
QelNurbsCurve* OneArcCubic(const QelGeoFactory* factory, bool parabola) {
  const QelKnotVector knots = QelKnotVector::CreateOneArc(3, 1, 4);
  // The cubic Bezier form of (x(s), y(s), z(s)) on s in [0, 1].
  std::vector<QelMathPoint> poles;
  if (parabola) {
    // x = 3 s, y = 9 s^2: degree-elevated from (0,0), (1.5, 0), (3, 9).
    poles = {{0, 0, 2}, {1, 0, 2}, {2, 3, 2}, {3, 9, 2}};
  } else {
    poles = {{0, 0, 2}, {1, 4, 3}, {2, -3, 1}, {5, 2, 2}};
  }
  return factory->CreateNurbsCurve(knots, false, poles);
}

TEST_F(DegreeModificationTest, RaisingKeepsTheShapeAndTheLimits) {
  QelNurbsCurve* curve = OneArcCubic(factory, false);
  const QelNurbsCurve* copy = factory->CreateNurbsCurve(
      *curve->GetKnotVector(), false,
      std::vector<QelMathPoint>{curve->GetOneControlPoint(1), curve->GetOneControlPoint(2),
                                curve->GetOneControlPoint(3), curve->GetOneControlPoint(4)});
  curve->SetLimits(QelCrvLimits(1.5, 3.5, curve->GetParamReference()));
  std::unique_ptr<QelCrvDegreeModification> op(
      QelCreateCrvDegreeModification(factory, config, curve, 5));
  EXPECT_EQ(op->GetDegree(), 5);
  EXPECT_EQ(op->GetMaxDeviation(), 0.0);
  EXPECT_EQ(curve->GetLimits().GetLowValue(), 1.5);
  for (int k = 0; k <= 30; ++k) {
    const double t = 1 + 3 * k / 30.0;
    EXPECT_LT(At(curve, t).DistanceTo(At(copy, t)), 1e-12) << t;
  }
}

TEST_F(DegreeModificationTest, LoweringStopsAtTheLeastDegreeWithinTheDeviation) {
  const struct {
    bool parabola;
    int target;
    double deviation;
    int degree;
  } cases[] = {{false, 1, 1e-6, 3}, {true, 1, 1e-6, 2}, {true, 1, 0.0, 3}, {true, 4, 1.0, 3}};
  for (const auto& c : cases) {
    QelNurbsCurve* curve = OneArcCubic(factory, c.parabola);
    std::unique_ptr<QelCrvDegreeModification> op(
        QelCreateCrvDegreeModification(factory, config, curve, c.target, c.deviation));
    EXPECT_EQ(op->GetDegree(), c.degree) << c.parabola << " " << c.target;
    EXPECT_LT(op->GetMaxDeviation(), 1e-9);
    // The parabola itself, whatever the degree.
    if (c.parabola) {
      for (int k = 0; k <= 10; ++k) {
        const QelMathPoint p = At(curve, 1 + 0.3 * k);
        EXPECT_NEAR(p[1], p[0] * p[0], 1e-9);
      }
    }
  }
}

/// The largest distance from 200 even parameters of `from` to `to`, by the platform's nearest
/// point.
double Farthest(const QelGeoFactory* factory, const QelCurve* from, const QelCurve* to) {
  const std::unique_ptr<QelDistanceMinPtCrv> distance(
      QelCreateDistanceMin(factory, nullptr, QelMathPoint(), to, QelSkillAdvanced));
  double farthest = 0;
  for (int k = 0; k <= 200; ++k) {
    distance->SetPoint(from->EvalPoint(QelCrvParam(k / 200.0, from->GetLimits())));
    distance->Run();
    farthest = std::max(farthest, distance->GetDistance());
  }
  return farthest;
}

// A rational cubic of size 0.04 running backwards, lowered to degree 2 within 5e-5 in a factory of
// scale 1e6, whose noise length (1e-3) passes every deviation of the model. The deviation told
// bounds the one measured both ways (4.13e-5), which stays within the one allowed; before the
// level it read 0 below that noise length.
TEST(DegreeModificationFarSmallerThanItsFactory, TellsTheDeviationItMeasures) {
  const QelGeoFactoryPtr factory(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e6)));
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 0; i < 8; ++i) {
    const double t = (i + (i % 3 == 1 ? 0.2 : i % 3 == 2 ? -0.15 : 0.0) * (i > 0 && i < 7)) / 7;
    poles.emplace_back(0.2 + 1e-3 * 40 * t, 0.1 + 1e-3 * (2.5 * std::sin(2.2 * t)),
                       -0.3 + 1e-3 * 3.5 * std::cos(2.9 * t));
    weights.push_back(i > 0 && i < 7 ? 0.75 + 0.09 * ((i * 5) % 7) : 1.0);
  }
  std::reverse(poles.begin(), poles.end());
  std::reverse(weights.begin(), weights.end());
  const std::vector<double> knots = {-6.1, -4.9, -3.6, -2.8, -1.1, 0};
  const QelKnotVector vector = QelKnotVector::CreateClamped(3, knots, 1);
  const double allowed = 5e-5;
  for (const short level :
       {kQelCurrentLevel, short(QelVyrVersionLevel_CurveDegree_DeviationAsMeasured - 1)}) {
    SCOPED_TRACE(level);
    const QelNurbsCurve* given = factory->CreateNurbsCurve(vector, true, poles, weights.data());
    QelNurbsCurve* curve = factory->CreateNurbsCurve(vector, true, poles, weights.data());
    const std::unique_ptr<QelCrvDegreeModification> lowering(QelCreateCrvDegreeModification(
        factory.get(), GetVyrSoftwareConfiguration(level), curve, 2, allowed));
    const double measured =
        std::max(Farthest(factory.get(), given, curve), Farthest(factory.get(), curve, given));
    const double told = lowering->GetMaxDeviation();
    if (level < QelVyrVersionLevel_CurveDegree_DeviationAsMeasured) {
      EXPECT_EQ(told, 0.0);
      EXPECT_GT(measured, 1e-6);
      continue;
    }
    EXPECT_GE(told, measured * (1 - 1e-3));
    EXPECT_LE(measured, allowed);
  }
}

TEST_F(DegreeModificationTest, RefusesOtherCurves) {
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x2000c, [&] {
    QelCreateCrvDegreeModification(factory, config, static_cast<QelCurve*>(MakeSegment(factory)),
                                   3);
  }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x2000c, [&] {
    QelCreateCrvDegreeModification(nullptr, config, OneArcCubic(factory, false), 3);
  }));
}

}  // namespace
}  // namespace galvorn
