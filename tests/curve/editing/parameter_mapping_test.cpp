#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/editing/parameter_mapping.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class MappingTest : public GeometryTest {
 protected:
  /// The segment (t, 0, 0), t in [0, 10], as a cubic with a knot at 5, at unit speed.
  QelNurbsCurve* Line() {
    const std::vector<QelMathPoint> poles = {
        {0, 0, 0}, {5.0 / 3, 0, 0}, {5, 0, 0}, {25.0 / 3, 0, 0}, {10, 0, 0}};
    return factory->CreateNurbsCurve(
        QelKnotVector::CreateClamped(3, std::vector<double>{0, 5, 10}, 1), false, poles);
  }
  /// A cubic over x in [0, 10] of uneven speed, off the line; reversed runs from x = 10 to 0.
  QelNurbsCurve* Cubic(bool reversed, double offset = 3) {
    std::vector<QelMathPoint> poles = {{0, offset, 2},
                                       {1, offset + 1, 2.5},
                                       {3, offset, 2},
                                       {6, offset - 1, 1},
                                       {10, offset + 0.5, 2}};
    if (reversed) std::reverse(poles.begin(), poles.end());
    return factory->CreateNurbsCurve(
        QelKnotVector::CreateClamped(3, std::vector<double>{-1, 0.2, 2}, 1), false, poles);
  }
};

TEST_F(MappingTest, LineOntoACubicOfUnevenSpeed) {
  for (const bool reversed : {false, true}) {
    QelNurbsCurve* target = Cubic(reversed);
    std::unique_ptr<QelMapParamCrvCrv> map(QelPGMCreateMapParamCrvCrv(config, Line(), target));
    map->Run();
    ASSERT_EQ(map->GetDiagnostic(), QelMappingDone) << reversed;
    QelCurve* on = nullptr;
    EXPECT_EQ(map->GetTargetCurve(on), 0);
    EXPECT_EQ(on, target);
    for (int k = 0; k <= 50; ++k) {
      const double t = 0.2 * k;
      const double s = map->Eval(t, 0);
      QelMathPoint p;
      QelMathVector d1;
      target->Eval(QelCrvParam(s, target->GetParamReference()), QelEvalUpToOrder(1), &p, &d1);
      EXPECT_LT(std::abs(p[0] - t), 1e-4) << reversed << " t " << t;
      const double ds = map->Eval(t, 1);
      EXPECT_NEAR(ds * d1[0], 1.0, 1e-3) << reversed << " t " << t;
      EXPECT_LT(reversed ? ds : -ds, 0.0);
    }
    EXPECT_EQ(map->Eval(5, 3), 0.0);
  }
}

TEST_F(MappingTest, CrossingCurvesFailOnlyWhenContactIsForbidden) {
  // The target crosses the line at its knot x = 5.
  const std::vector<QelMathPoint> poles = {{0, -1, 0}, {3, -0.5, 0}, {7, 0.5, 0}, {10, 1, 0}};
  QelNurbsCurve* crossing =
      factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0, 1), false, poles);
  std::unique_ptr<QelMapParamCrvCrv> map(QelPGMCreateMapParamCrvCrv(Line(), crossing));
  map->SetContactMode(0);
  map->Run();
  EXPECT_EQ(map->GetDiagnostic(), QelMappingContact);
  map->SetContactMode(1);
  map->Run();
  EXPECT_EQ(map->GetDiagnostic(), QelMappingDone);
}

TEST_F(MappingTest, AShortTargetIsExtended) {
  // Over x in [0, 10] only from 1: the start is reached on an extended copy.
  const std::vector<QelMathPoint> poles = {{1, 3, 2}, {4, 3.5, 2}, {7, 2.5, 2}, {10, 3, 2}};
  QelNurbsCurve* target =
      factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0, 1), false, poles);
  std::unique_ptr<QelMapParamCrvCrv> map(QelPGMCreateMapParamCrvCrv(config, Line(), target));
  map->Run();
  ASSERT_EQ(map->GetDiagnostic(), QelMappingDone);
  QelCurve* on = nullptr;
  EXPECT_EQ(map->GetTargetCurve(on), 1);
  ASSERT_NE(on, target);
  EXPECT_LT(map->Eval(0, 0), 0.0);
  EXPECT_LT(std::abs(on->EvalPoint(QelCrvParam(map->Eval(0, 0), on->GetParamReference()))[0]),
            1e-4);
}

}  // namespace
}  // namespace galvorn
