/*
 * Checks the directions and derivatives of QelNormalSurfaceComb along curves on a sphere. One test
 * makes a comb for each arc of a two-arc chain, where radius and arc length give the expected
 * normals, intervals and turning rate. The other adds deformation laws and compares
 * EvalFirstDerivative with central differences of Eval.
 */
#include "galvorn/comb/normal_surface_comb.h"

#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/pline.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

TEST_F(GeometryTest, NormalSurfaceCombsAlongAChainOfArcs) {
  // Arcs of the equator of a sphere of radius 10, of lengths 5 and 7, trimmed to lengths 3 and 5
  // by their limits; the second runs backwards.
  QelSphere* sphere = factory->CreateSphere(sample_surfaces::Frame(), 10, 0, 6, -1.2, 1.3);
  QelCurve* curves[] = {factory->CreatePLine(QelSurParam(2, 0), QelSurParam(7, 0), sphere),
                        factory->CreatePLine(QelSurParam(14, 0), QelSurParam(7, 0), sphere)};
  const double trimmedFrom[] = {2.0 / 5.0, 2.0 / 7.0};
  QelCrvLimits limits[2];
  for (int i = 0; i < 2; ++i) {
    QelCrvLimits whole;
    curves[i]->GetLimits(whole);
    const double low = whole.GetLow().GetParam();
    const double high = whole.GetHigh().GetParam();
    // The cut is at each curve's own low end: 2 + 2/5 * 5 = 4 on the first, 14 - 2/7 * 7 = 12 on
    // the second. Both keep their end at 7, so the chain runs from 4 to 7 and then, against the
    // second curve, from 7 to 12.
    limits[i] =
        QelCrvLimits(curves[i]->CreateParam(low + trimmedFrom[i] * (high - low)), whole.GetHigh());
  }
  const int orientations[] = {1, -1};
  auto chain =
      QelChainRef::Adopt(QelInternalCreateCompositeCurve(2, curves, limits, orientations, nullptr));
  QelListPtrQelFrFGeneralComb combs;
  CreateListOfQelNormalSurfaceComb(factory, config, chain.Get(), combs);
  ASSERT_EQ(combs.Size(), 2);
  // The list counts from 1, and the test deletes the combs through these pointers.
  std::unique_ptr<QelFrFGeneralComb> owned[] = {std::unique_ptr<QelFrFGeneralComb>(combs[1]),
                                                std::unique_ptr<QelFrFGeneralComb>(combs[2])};
  // The intervals follow the length along the chain: 3, then 3 + 5 = 8.
  const double ends[][2] = {{0, 3}, {3, 8}};
  const QelMathPoint centre = sample_surfaces::Frame().GetOrigin();
  for (int i = 0; i < 2; ++i) {
    QelFrFGeneralComb& comb = *owned[i];
    EXPECT_STREQ(comb.IsA(), "QelNormalSurfaceComb");
    QelMathInterval interval;
    comb.GetDefinitionInterval(interval);
    EXPECT_NEAR(interval.GetStart(), ends[i][0], 1e-3);
    EXPECT_NEAR(interval.GetEnd(), ends[i][1], 1e-3);
    for (const double ratio : {0.1, 0.5, 0.9}) {
      const double t = ends[i][0] + ratio * (ends[i][1] - ends[i][0]);
      QelMathVector normal, derivative;
      QelMathPoint point;
      ASSERT_EQ(comb.Eval(t, normal), 0);
      comb.EvalPointOnSupport(t, point);
      const QelMathVector radial = (point - centre) * 0.1;
      // A zero cross product accepts either sense of the normal.
      EXPECT_NEAR(normal.Cross(radial).Norm(), 0.0, 1e-9);
      EXPECT_NEAR(normal.Norm(), 1.0, 1e-12);
      ASSERT_EQ(comb.EvalFirstDerivative(t, derivative), 0);
      // On a circle of radius 10 a unit normal turns by 1/10 per unit of length.
      EXPECT_NEAR(derivative.Norm(), 0.1, 1e-6);
    }
  }
}

TEST_F(GeometryTest, NormalSurfaceCombDerivativeWithACorrection) {
  QelSphere* sphere = sample_surfaces::Sphere(*factory);
  const QelSurLimits box = sphere->GetLimits();
  QelPLine* arc =
      factory->CreatePLine(QelSurParam(0.2, 0.3, box), QelSurParam(0.6, 0.7, box), sphere);
  QelCrvLimits limits;
  arc->GetLimits(limits);
  QelFrFObject model(factory, config);
  for (const int supportOrientation : {1, -1}) {
    QelNormalSurfaceComb comb(&model, 0, arc, limits, supportOrientation, -1,
                              QelMathInterval(2, 12));
    // The laws run over the comb's interval from 2 to 12. At t = 7.5 the first is 0.1 - 0.04 * 5.5
    // = -0.12.
    QelLaw* laws[3] = {factory->CreateLinearLaw(2, 0.1, 12, -0.3), nullptr,
                       factory->CreateConstantLaw(2, 12, 0.2)};
    comb.SetDeformationLaw(laws);
    const double h = 1e-5;
    for (const double t : {3.0, 7.5, 11.0}) {
      QelMathVector below, above, derivative;
      comb.Eval(t - h, below);
      comb.Eval(t + h, above);
      ASSERT_EQ(comb.EvalFirstDerivative(t, derivative), 0);
      EXPECT_NEAR((derivative - (above - below) * (0.5 / h)).Norm(), 0.0, 1e-6)
          << supportOrientation << " " << t;
    }
  }
}

}  // namespace
}  // namespace galvorn
