#include <cmath>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/relative_orientation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/families.h"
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

/// Where a p-line leaves a pole of the family's pole sheets (uneven knots, rational, far out,
/// turned), run either way, the chain's normal asked with its derivative is the support's limit,
/// and its derivative along the chain that of the normals beside the pole. Both are read from the
/// sheet's own partials at shares d, 2d and 3d of the line from the pole (d a ten-thousandth),
/// extrapolated to it by the quadratic through them. Below the level that takes the limit here the
/// normal was (1, 0, 0) and its derivative null.
TEST_F(SupportEvaluationTest, AtAPoleTheNormalWithItsDerivativeIsTheLimit) {
  for (const test::FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    const QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelNurbsSurface* sheet = test::FamilyPoleSurface(*model, row);
    const QelSurLimits box = sheet->GetLimits();
    const QelSurParam pole(box.GetULow(), 0.6 * box.GetVLow() + 0.4 * box.GetVHigh());
    const QelSurParam far(box.GetUHigh(), 0.3 * box.GetVLow() + 0.7 * box.GetVHigh());
    const auto sheetNormal = [&](double share) {  // Su x Sv on the line, a share from the pole
      QelMathVector su, sv;
      sheet->EvalFirstDeriv(pole + (far - pole) * share, su, sv);
      return su.Cross(sv).Normalized();
    };
    const double d = 1e-4;
    const QelMathVector n1 = sheetNormal(d), n2 = sheetNormal(2 * d), n3 = sheetNormal(3 * d);
    const QelMathVector limit = n1 * 3 - n2 * 3 + n3;
    const QelMathVector byShare = (n1 * -2.5 + n2 * 4 - n3 * 1.5) * (1 / d);
    for (const bool fromThePole : {true, false}) {
      QelPLine* border =
          fromThePole ? model->CreatePLine(pole, far, sheet) : model->CreatePLine(far, pole, sheet);
      const QelCrvLimits range = border->GetLimits();
      const double width = range.GetHighValue() - range.GetLowValue();
      const QelCrvParam atPole = fromThePole ? range.GetLow() : range.GetHigh();
      for (const int orientation : {1, -1}) {
        for (const short level :
             {GetKqfVyrLevel(), short(QelVyrVersionLevel_Chain_PolesAlongSupportCurves - 1)}) {
          QelCurve* curves[1] = {border};
          const QelCrvLimits limits[1] = {range};
          const int orientations[1] = {orientation};
          const QelChainRef chain =
              QelChainRef::Adopt(CreateCompositeCurve(1, curves, limits, orientations, nullptr));
          chain->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
          // The chain's side of the sheet, read where the normal is regular.
          QelMathVector middle;
          chain->EvalNormal(QelFrFCCvParam(0, border->CreateParam(range.GetLowValue() + width / 2)),
                            middle);
          const double side = middle.Dot(sheetNormal(0.5)) > 0 ? 1 : -1;
          // Along the chain the share from the pole grows with the line's parameter when the
          // line leaves the pole and the chain runs with it.
          const double rate = (fromThePole ? 1 : -1) * orientation / width;
          QelMathVector normal, derivative;
          chain->EvalNormalAndDeriv(QelFrFCCvParam(0, atPole), normal, derivative);
          const double normalMiss = (normal - limit * side).Norm();
          const double derivativeMiss =
              (derivative - byShare * (side * rate)).Norm() / (byShare.Norm() * std::abs(rate));
          SCOPED_TRACE(std::string(fromThePole ? "from" : "to") + " the pole, orientation " +
                       std::to_string(orientation) + ", level " + std::to_string(level));
          if (level < QelVyrVersionLevel_Chain_PolesAlongSupportCurves) {
            EXPECT_GT(normalMiss, 0.1) << "the former normal at a pole was (1, 0, 0)";
            continue;
          }
          // Far out (ten thousand sizes and more) both readings carry the rounding of the partials
          // beside the pole: the derivatives agree within 2.5e-4 there, 1.6e-5 nearer.
          const bool farOut = row.offset >= 1e4 * row.size;
          EXPECT_LT(normalMiss, 1e-7);
          EXPECT_LT(derivativeMiss, farOut ? 1e-3 : 5e-5);
        }
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
