#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/editing/degree_modification.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/knot_vector.h"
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
