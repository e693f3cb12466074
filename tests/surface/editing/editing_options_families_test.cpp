#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/editing/curve_skinning.h"
#include "galvorn/surface/editing/parametric_extension.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

// The second paths of the editing operators on the generated families (uneven knots, rational,
// reversed, sizes 1e-3 to 1e3, far out in turned frames), measured from the geometry alone.

namespace galvorn {
namespace {

using test::FamilyRow;

double Rounding(const FamilyRow& row) { return 1e-12 * (row.offset + 30 * row.size); }

// Each end of a member's curve moved outwards by 40 % of its end arc and inwards by 30 %: the end
// knot moves by that share, the other end stays, and over the new range the curve is the former
// one, its end polynomial evaluated beyond the knot. A rational end whose continued weight falls
// to zero may refuse (1), and leaves the curve as it was.
TEST(EditingOptionsFamiliesTest, CurveExtensionContinuesTheEndArcs) {
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    for (const bool atEnd : {false, true}) {
      for (const double ratio : {40.0, -30.0}) {
        SCOPED_TRACE(row.Name() + (atEnd ? " end" : " start") + " ratio " + std::to_string(ratio));
        QelGeoFactoryPtr factory(
            VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
        QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
        QelNurbsCurve* curve = test::FamilyCurve(*factory, row);
        const QelNurbsCurve* former = test::FamilyCurve(*factory, row);
        const QelKnotVector& knots = *former->GetKnotVector();
        const int last = knots.GetNumberOfKnots();
        const double arc = atEnd ? knots.GetKnotValue(last) - knots.GetKnotValue(last - 1)
                                 : knots.GetKnotValue(2) - knots.GetKnotValue(1);
        const double was = atEnd ? knots.GetLastKnot() : knots.GetFirstKnot();
        const double other = atEnd ? knots.GetFirstKnot() : knots.GetLastKnot();
        const std::unique_ptr<QelCrvParametricExtend> extension(QelCreateCrvParametricExtend(
            config, curve, QelCrvParam(0.03 + (atEnd ? 0.94 : 0), former->GetLimits()), ratio,
            QelSkillAdvanced));
        const int status = extension->ParametricExtend();
        if (status == 1) {
          EXPECT_TRUE(row.rational);
          EXPECT_EQ(curve->GetOneControlPoint(2), former->GetOneControlPoint(2));
          continue;
        }
        ASSERT_EQ(status, 0);
        const QelKnotVector& after = *curve->GetKnotVector();
        const double moved = (atEnd ? 1 : -1) * ratio / 100 * arc;
        EXPECT_NEAR(atEnd ? after.GetLastKnot() : after.GetFirstKnot(), was + moved,
                    1e-12 * (1 + std::abs(was)));
        EXPECT_NEAR(atEnd ? after.GetFirstKnot() : after.GetLastKnot(), other,
                    1e-12 * (1 + std::abs(other)));
        const QelCrvLimits limits = curve->GetLimits();
        double worst = 0;
        for (int k = 0; k <= 400; ++k) {
          const QelCrvParam at(QelCrvParam(k / 400.0, limits).GetParam());
          worst = std::max(worst, curve->EvalPoint(at).DistanceTo(former->EvalPoint(at)));
        }
        EXPECT_LT(worst, 100 * Rounding(row));
      }
    }
  }
}

// Skinning four curves of each member, the second reversed (other knots and weights) and each
// moved and stretched, across a knot vector of degree 2 with an uneven inner knot: the curves are
// the iso curves of the surface at the vector's Greville abscissae, at equal parameters along them,
// or the run refuses (weights interpolated across rational curves may fall below zero).
TEST(EditingOptionsFamiliesTest, SkinningAcrossKnotsPlacesCurvesAtTheGrevilleAbscissae) {
  const double values[] = {-1, 0.15, 4};
  const int multiplicities[] = {3, 1, 3};
  const QelKnotVector across(2, 0, 3, values, multiplicities);
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    std::vector<const QelNurbsCurve*> curves;
    for (int j = 0; j < 4; ++j) {
      FamilyRow variant = row;
      if (j == 1) variant.reversed = !row.reversed;
      const QelNurbsCurve* base = test::FamilyCurve(*factory, variant);
      std::vector<QelMathPoint> poles;
      for (int i = 1; i <= base->GetNumberOfControlPoints(); ++i) {
        const QelMathVector local = (base->GetOneControlPoint(i) - row.Origin()) / row.size;
        poles.push_back(row.Place(QelMathVector(local.GetX(), local.GetY() * (1 + 0.1 * j),
                                                local.GetZ() + 3.0 * j + 0.4 * j * j)));
      }
      curves.push_back(factory->CreateNurbsCurve(*base->GetKnotVector(), base->IsRational(), poles,
                                                 base->GetWeights()));
    }
    QelKnotVector knots = across;
    std::unique_ptr<QelInterpolCrvToNurbsSur> skinning(
        CreateInterpolCrvToNurbsSur(factory.get(), curves.data(), 4, &knots, QelSkillAdvanced));
    try {
      skinning->Run();
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_TRUE(row.rational) << error.what();
      EXPECT_EQ(error.GetId(), 0x20002u);
      EXPECT_EQ(skinning->GetResult(), nullptr);
      continue;
    }
    const QelSurface* surface = skinning->GetResult();
    ASSERT_NE(surface, nullptr);
    // The Greville abscissae of the vector: the means of its knots two by two.
    const double greville[] = {-1, (-1 + 0.15) / 2, (0.15 + 4) / 2, 4};
    double miss = 0;
    for (int j = 0; j < 4; ++j) {
      const QelCrvLimits limits = curves[j]->GetLimits();
      for (int k = 0; k <= 80; ++k) {
        const double t = QelCrvParam(k / 80.0, limits).GetParam();
        miss = std::max(miss, surface->EvalPoint(surface->CreateParam(greville[j], t))
                                  .DistanceTo(curves[j]->EvalPoint(QelCrvParam(t))));
      }
    }
    EXPECT_LT(miss, 1e-9 * (row.offset + 40 * row.size));
  }
}

}  // namespace
}  // namespace galvorn
