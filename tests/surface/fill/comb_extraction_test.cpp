/*
 * Checks the strips taken from the surface under a line: a first row along the line and further
 * rows that carry the surface's shape across it. An exact strip is compared with the surface's
 * points, normals and first derivatives, a rational support is held to a looser fit, and a plane
 * must give straight rows. Orientation sets the direction in which the strip runs along the line,
 * and side sets which way it leaves the line. The tests own the strips and the knot vector handed
 * back, while lines and surfaces are made through the factory.
 */
#include "galvorn/surface/fill/comb_extraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/surface/fill/comb_strip.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

class CombExtractionTest : public GeometryTest {
 protected:
  // A bicubic with u knots 0, 0.2, 0.7, 1 and one span in v.
  QelNurbsSurface* Surface(bool rational) {
    std::unique_ptr<QelError> error;
    const double valuesU[] = {0.0, 0.2, 0.7, 1.0};
    const int multiplicitiesU[] = {4, 1, 1, 4};
    // The multiplicities add up to 10 in u and 8 in v; less the 4 of a cubic, that leaves the 6 x
    // 4 poles filled in below.
    const QelKnotVector knotsU(nullptr, error, 3, 0, 4, valuesU, multiplicitiesU);
    const double valuesV[] = {0.0, 1.0};
    const int multiplicitiesV[] = {4, 4};
    const QelKnotVector knotsV(nullptr, error, 3, 0, 2, valuesV, multiplicitiesV);
    std::vector<QelMathPoint> poles;
    std::vector<double> weights;
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 4; ++j) {
        poles.emplace_back(2.0 * i, 3.0 * j + 0.2 * i, std::sin(0.9 * i + 0.6 * j));
        weights.push_back(1.0 + 0.1 * ((i + j) % 3));
      }
    }
    const QelFrFNurbsBipar bipar(nullptr, poles.data(), rational ? 1 : 0, knotsU, knotsV, 6, 4,
                                 rational ? weights.data() : nullptr);
    return bipar.ConvertToNurbsSurface(factory, 0);
  }

  // u = 0.45 lies inside the span from 0.2 to 0.7 and on no knot, so the rows cannot simply be
  // copied from the surface's poles.
  QelPLine* IsoLine(QelNurbsSurface* surface) {
    return factory->CreatePLine(surface->CreateParam(0.45, 0.0), surface->CreateParam(0.45, 1.0),
                                surface);
  }
};

TEST_F(CombExtractionTest, StripCombIsTheSurfacesOwnRows) {
  QelNurbsSurface* surface = Surface(false);
  ASSERT_NE(surface, nullptr);
  QelPLine* line = IsoLine(surface);
  const QelCrvLimits limits = line->GetLimits();
  for (int orientation : {1, -1}) {
    for (int side : {1, -1}) {
      // Filled by the call with the knots across the strip. The caller owns it, hence the
      // unique_ptr right after the call.
      QelKnotVector* across = nullptr;
      std::unique_ptr<QelFrFNurbsMultiForm> comb(
          ExtrairePeigne(factory, config, line, limits, orientation, side, 1, across));
      std::unique_ptr<QelKnotVector> acrossOwner(across);
      ASSERT_NE(comb, nullptr);
      ASSERT_NE(across, nullptr);
      ASSERT_EQ(comb->GetNumberOfForms(), 2);
      // Width and degree across the strip turn a pole difference into a derivative: at the end of
      // a clamped span it is p / h times the step between the first two poles. Degree 3 over a
      // width of 0.5, for example, gives a factor of 6.
      const double h = across->GetLastKnot() - across->GetFirstKnot();
      const double p = across->GetDegree();
      for (int k = 0; k <= 32; ++k) {
        const double t = k / 32.0;
        // The strip is evaluated in its own direction, so with orientation -1 the sample t = 0.25
        // lies at v = 0.75.
        const double v = orientation == 1 ? t : 1.0 - t;
        const QelSurParam uv = surface->CreateParam(0.45, v);
        EXPECT_LT((comb->EvalPoint(t, 1) - surface->EvalPoint(uv)).Norm(), 1e-12);
        const QelMathVector cross = comb->EvalPoint(t, 2) - comb->EvalPoint(t, 1);
        QelMathVector normal, su, sv;
        surface->EvalNormal(uv, normal);
        surface->EvalFirstDeriv(uv, su, sv);
        EXPECT_LT(std::fabs(cross.Dot(normal)), 1e-9 * cross.Norm());
        // normal x sv lies in the tangent plane, to the left of the line when it runs with v.
        // Reversing the line swaps left and right, so the product of the two signs gives the
        // expected direction: side 1 is the left of the line as oriented.
        const QelMathVector d = normal.Cross(sv) * static_cast<double>(orientation * side);
        EXPECT_GT(cross.Dot(d), 0.0) << orientation << side;
        const QelMathVector scaled = cross * (p / h);
        // su points towards growing u whichever side was asked for, so both signs are accepted;
        // the direction has been checked just above.
        const double relative = std::min((scaled - su).Norm(), (scaled + su).Norm()) / su.Norm();
        EXPECT_LT(relative, 1e-9);
      }
    }
  }
  std::unique_ptr<QelFrFCombMF> strip(ExtraireCombMF(factory, config, line, limits, 1, 1));
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->GetTransitionSide(), 0);
  std::unique_ptr<QelFrFNurbsMultiForm> rows(strip->GetMultiForm(1));
  EXPECT_LT((rows->EvalPoint(0.3, 1) - surface->EvalPoint(surface->CreateParam(0.45, 0.3))).Norm(),
            1e-12);
}

TEST_F(CombExtractionTest, RationalSupportGivesAFittedComb) {
  QelNurbsSurface* surface = Surface(true);
  QelPLine* line = IsoLine(surface);
  std::unique_ptr<QelFrFNurbsMultiForm> comb(
      ExtrairePeigne(factory, config, line, line->GetLimits(), 1, 1, 1));
  ASSERT_NE(comb, nullptr);
  // The strip has no weights although its support has them, so it can only approximate the
  // surface. That is why the start point is held to 1e-3 and not to 1e-12.
  EXPECT_FALSE(comb->IsRational());
  EXPECT_EQ(comb->GetNumberOfForms(), 2);
  EXPECT_LT((comb->EvalPoint(comb->GetKnotVector()->GetFirstKnot(), 1) -
             surface->EvalPoint(surface->CreateParam(0.45, 0.0)))
                .Norm(),
            1e-3);
}

TEST_F(CombExtractionTest, PlaneGivesStraightRowsAndAnIsoSurface) {
  QelPlane* plane = sample_surfaces::Plane(*factory);
  QelPLine* line =
      factory->CreatePLine(plane->CreateParam(0.0, 0.0), plane->CreateParam(5.0, 2.0), plane);
  const QelCrvLimits limits = line->GetLimits();
  QelMathVector normal;
  plane->EvalNormal(plane->CreateParam(0.0, 0.0), normal);
  for (int n : {0, 1, 3}) {
    std::unique_ptr<QelFrFNurbsMultiForm> comb(
        ExtrairePeigne(factory, config, line, limits, 1, 1, n));
    ASSERT_NE(comb, nullptr);
    // There are at least two rows even for n = 0: the values 0, 1 and 3 give 2, 2 and 4 forms.
    ASSERT_EQ(comb->GetNumberOfForms(), std::max(n + 1, 2));
    // With no surface poles to follow, the second row is set off by a vector of length 1 that
    // stays in the plane.
    const QelMathVector step = comb->GetOneControlPoint(1, 2) - comb->GetOneControlPoint(1, 1);
    EXPECT_NEAR(step.Norm(), 1.0, 1e-12);
    EXPECT_NEAR(step.Dot(normal), 0.0, 1e-12);
    // Pole 2 of the first row is already the end of the line, so a straight line needs just two
    // poles along it.
    EXPECT_LT((comb->GetOneControlPoint(2, 1) - line->EvalPoint(QelCrvParam(1.0, limits))).Norm(),
              1e-12);
  }
  // On a plane the result is itself a line on a support, and it must start where the given line
  // starts.
  QelPLine* border = ExtraireIsoPeigne(factory, config, line, limits, 1, 1, 1);
  ASSERT_NE(border, nullptr);
  ASSERT_NE(border->GetSupport(), nullptr);
  EXPECT_LT((border->EvalPoint(border->GetStartLimit()) - line->EvalPoint(QelCrvParam(0.0, limits)))
                .Norm(),
            1e-12);
  QelNurbsSurface* surface = Surface(false);
  QelPLine* iso = IsoLine(surface);
  // The bicubic support is refused by an input error, whereas a null factory or a null line below
  // gives a null result without raising.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20004, [&] { ExtraireIsoPeigne(factory, config, iso, iso->GetLimits(), 1, 1, 1); }));
  EXPECT_EQ(ExtrairePeigne(nullptr, config, iso, iso->GetLimits(), 1, 1, 1), nullptr);
  EXPECT_EQ(ExtraireCombMF(factory, config, nullptr, iso->GetLimits(), 1, 1), nullptr);
}

}  // namespace
}  // namespace galvorn
