#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/relative_orientation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

class SupportEvaluationTest : public GeometryTest {
 protected:
  /// A slanted p-line on a cylinder of radius 2, run backwards, on the inner side.
  QelChainRef SlantedLine() {
    QelSurface* cylinder = factory->CreateCylinder(sample_surfaces::Frame(), 2, -5, 30, 0.4, 4);
    const QelSurLimits box = cylinder->GetLimits();
    line = factory->CreatePLine(QelSurParam(0.1, 0.2, box), QelSurParam(0.8, 0.7, box), cylinder);
    QelCurve* curves[1] = {line};
    const QelCrvLimits limits[1] = {line->GetLimits()};
    const int orientations[1] = {-1};
    const int sides[1] = {-1};
    return QelChainRef::Adopt(CreateCompositeCurve(1, curves, limits, orientations, sides));
  }

  QelPLine* line = nullptr;
};

TEST_F(SupportEvaluationTest, EquationsAgreeWithTheCurveInAnyOrder) {
  const QelChainRef chain = SlantedLine();
  const QelCrvLimits limits = chain->GetCurveLimits(0);
  const std::vector<double> ratios = {0.7, 0.1, 0.7, 0.45, 0.95, 0.1};
  for (const double ratio : ratios) {
    const QelCrvParam param(ratio, limits);
    QelMathPoint point;
    QelMathVector first, second;
    chain->Eval(QelFrFCCvParam(0, param), QelCrvEvalCommand::EvalUpToSecondDerivative, &point,
                &first, &second);
    double byEquations[3][3];
    chain->EvalByEquations(0, param.GetParam(), 7, byEquations[0], byEquations[1], byEquations[2]);
    EXPECT_LT(point.DistanceTo(QelMathPoint(byEquations[0])), 1e-10) << ratio;
    EXPECT_LT((first - QelMathVector(byEquations[1])).Norm(), 1e-10) << ratio;
    EXPECT_LT((second - QelMathVector(byEquations[2])).Norm(), 1e-10) << ratio;
  }
}

TEST_F(SupportEvaluationTest, TheNormalDerivativeIsThatOfTheNormalAlongTheChain) {
  const QelChainRef chain = SlantedLine();
  const QelCrvLimits limits = chain->GetCurveLimits(0);
  const double h = 1e-5;
  for (const double ratio : {0.2, 0.5, 0.8}) {
    const double t = QelCrvParam(ratio, limits).GetParam();
    QelMathVector normal, derivative, ahead, behind;
    chain->EvalNormalAndDeriv(QelFrFCCvParam(0, line->CreateParam(t)), normal, derivative);
    // Along the chain the parameter falls, since the line runs backwards.
    chain->EvalNormal(QelFrFCCvParam(0, line->CreateParam(t - h)), ahead);
    chain->EvalNormal(QelFrFCCvParam(0, line->CreateParam(t + h)), behind);
    EXPECT_LT((derivative - (ahead - behind) * (1 / (2 * h))).Norm(), 1e-6) << ratio;
    EXPECT_NEAR(normal.Norm(), 1, 1e-12);
  }
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20009, [&] { IsIsoPLineInverted(line); }));
}

}  // namespace
}  // namespace galvorn
