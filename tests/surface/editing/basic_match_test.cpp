#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/editing/bipar_match.h"
#include "galvorn/surface/fill/comb_strip.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class BasicMatchTest : public GeometryTest {
 protected:
  // A bicubic on the given knots, curved and twisted; `seed` makes another shape.
  QelFrFNurbsBipar Bicubic(const std::vector<double>& knotsU, const std::vector<double>& knotsV,
                           double seed) {
    const QelKnotVector u = QelKnotVector::CreateClamped(3, knotsU, 1);
    const QelKnotVector v = QelKnotVector::CreateClamped(3, knotsV, 1);
    const int nU = u.GetNumberOfControlPoints(), nV = v.GetNumberOfControlPoints();
    QelMathGridOfPoints poles(nU, nV);
    for (int i = 0; i < nU; ++i) {
      for (int j = 0; j < nV; ++j) {
        const double x = u.ParameterAssociatedToVertexRank(i + 1);
        const double y = v.ParameterAssociatedToVertexRank(j + 1);
        poles.SetPoint(QelMathPoint(200 + 40 * x + seed * y * y, -30 + 25 * y + 3 * seed * x * y,
                                    4 * std::sin(2 * x + seed) * std::cos(1.5 * y) + seed * y),
                       i, j);
      }
    }
    const QelNurbsSurface* s = factory->CreateNurbsSurface(u, v, false, poles);
    return QelFrFNurbsBipar(QelMathNurbsBipar(config, s, nullptr, factory->GetTolerance()));
  }

  const std::vector<double> patchU = {0, 0.2, 0.7, 1};
  const std::vector<double> patchV = {0, 0.35, 0.6, 1};
  const std::vector<double> across = {0, 0.5, 1};
};

TEST_F(BasicMatchTest, MeetsTheCombWithTheContinuityAsked) {
  for (int side = 0; side < 4; ++side) {
    for (int continuity = 0; continuity <= 2; ++continuity) {
      QelFrFNurbsBipar a = Bicubic(patchU, patchV, 0.0);
      const bool alongU = side == 0 || side == 2;
      const QelFrFNurbsBipar b =
          alongU ? Bicubic(patchU, across, 1.3) : Bicubic(across, patchV, 1.3);
      QelFrFCombMF comb(&b, side);
      QelBasicMatchFrFBipar match(factory, &a, &comb);
      match.SetMatchedSide(side);
      match.SetConnectionContinuity(continuity);
      match.Run();
      const std::string name = "side " + std::to_string(side) + " G" + std::to_string(continuity);
      const double fixed = side == 0 || side == 1 ? 0.0 : 1.0;
      for (int k = 0; k < 20; ++k) {
        const double t = k / 19.0;
        const double u = alongU ? t : fixed, v = alongU ? fixed : t;
        QelBiparDerivatives da, dbb;
        a.Eval(u, v, 2, da);
        b.Eval(u, v, 2, dbb);
        EXPECT_LT(da.point.DistanceTo(dbb.point), 1e-8) << name << " at " << t;
        if (continuity < 1) continue;
        const QelMathVector na = da.du.Cross(da.dv).Normalized();
        const QelMathVector nb = dbb.du.Cross(dbb.dv).Normalized();
        EXPECT_LT(na.Cross(nb).Norm(), 1e-8) << name << " at " << t;
        if (continuity < 2) continue;
        const QelMathVector& ca = alongU ? da.dv : da.du;
        const QelMathVector& cb = alongU ? dbb.dv : dbb.du;
        const QelMathVector& sa = alongU ? da.dvv : da.duu;
        const QelMathVector& sb = alongU ? dbb.dvv : dbb.duu;
        EXPECT_NEAR(sa.Dot(na) / ca.SquareNorm(), sb.Dot(na) / cb.SquareNorm(), 1e-8)
            << name << " at " << t;
      }
    }
  }
}

TEST_F(BasicMatchTest, DiffusionFadesTheFirstRowsDisplacement) {
  QelFrFNurbsBipar a = Bicubic(patchU, patchV, 0.0);
  const QelFrFNurbsBipar before = a;
  const QelFrFNurbsBipar b = Bicubic(patchU, across, 1.3);
  QelFrFCombMF comb(&b, 0);
  QelBasicMatchFrFBipar match(factory, &a, &comb);
  match.SetMatchedSide(0);
  match.SetDiffusion(1);
  match.Run();
  ASSERT_EQ(a.GetNumberOfCPsV(), 6);
  for (int i = 1; i <= a.GetNumberOfCPsU(); ++i) {
    const QelMathVector first = a.GetOneControlPoint(i, 1) - before.GetOneControlPoint(i, 1);
    for (int k = 2; k <= 6; ++k) {
      const QelMathVector moved = a.GetOneControlPoint(i, k) - before.GetOneControlPoint(i, k);
      EXPECT_LT((moved - first * ((6 - k) / 5.0)).Norm(), 1e-12) << i << " " << k;
    }
  }
  // Each run starts from the patch at construction.
  match.SetDiffusion(0);
  match.Run();
  EXPECT_EQ(a.GetOneControlPoint(2, 3), before.GetOneControlPoint(2, 3));
}

TEST_F(BasicMatchTest, RefusesWhatTheFormulasCannotTake) {
  const QelFrFNurbsBipar b = Bicubic(patchU, across, 1.3);
  // A comb whose first two rows coincide has no tangent.
  QelFrFNurbsBipar flat = b;
  for (int i = 1; i <= flat.GetNumberOfCPsU(); ++i) {
    flat.SetOneControlPoint(i, 2, flat.GetOneControlPoint(i, 1));
  }
  struct Case {
    const char* name;
    int side;
    int continuity;
    const QelFrFNurbsBipar* comb;
    int combSide;
  };
  const Case cases[] = {
      {"side 4", 4, 0, &b, 0},
      {"continuity 3", 0, 3, &b, 0},
      {"no tangent in the comb", 0, 1, &flat, 0},
      {"a comb of another length", 0, 0, &b, 1},  // 5 poles along, for 6
  };
  for (const Case& c : cases) {
    QelFrFNurbsBipar a = Bicubic(patchU, patchV, 0.0);
    const QelFrFNurbsBipar before = a;
    QelFrFCombMF comb(c.comb, c.combSide);
    QelBasicMatchFrFBipar match(factory, &a, &comb);
    match.SetMatchedSide(c.side);
    match.SetConnectionContinuity(c.continuity);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { match.Run(); })) << c.name;
    for (int i = 1; i <= a.GetNumberOfCPsU(); ++i)
      for (int j = 1; j <= a.GetNumberOfCPsV(); ++j)
        EXPECT_EQ(a.GetOneControlPoint(i, j), before.GetOneControlPoint(i, j)) << c.name;
  }
  QelFrFNurbsBipar a = Bicubic(patchU, patchV, 0.0);
  QelBasicMatchFrFBipar withoutComb(factory, &a, nullptr);
  EXPECT_THROW(withoutComb.Run(), QelVyrNullError);
}

TEST_F(BasicMatchTest, OneCombIsTheBasicMatchOfItsSide) {
  const QelFrFNurbsBipar b = Bicubic(patchU, across, 1.3);
  QelFrFNurbsBipar reversed = b;
  reversed.InvertU();
  // The caller's comb of v min runs against u, as the bipar match goes round the patch.
  QelFrFCombMF roundComb(&reversed, 0), plainComb(&b, 0);
  QelFrFCombMF* given[4] = {&roundComb, nullptr, nullptr, nullptr};
  QelFrFNurbsBipar matched = Bicubic(patchU, patchV, 0.0), basic = matched;
  QelMatchFrFBipar match(factory, &matched, given, config);
  match.SetTransitionContinuity(0, 2);
  match.SetTransitionContinuity(4, 1);  // no such side: nothing changes
  match.Run();
  QelBasicMatchFrFBipar direct(factory, &basic, &plainComb);
  direct.SetMatchedSide(0);
  direct.SetConnectionContinuity(2);
  direct.Run();
  for (int i = 1; i <= basic.GetNumberOfCPsU(); ++i)
    for (int j = 1; j <= basic.GetNumberOfCPsV(); ++j)
      EXPECT_LT(matched.GetOneControlPoint(i, j).DistanceTo(basic.GetOneControlPoint(i, j)), 1e-12)
          << i << " " << j;
}

TEST_F(BasicMatchTest, ABiparMatchesFourCombsOfOneSurface) {
  const QelFrFNurbsBipar b = Bicubic(patchU, patchV, 1.3);
  // The combs go round the patch: v min against u, u min with v, v max with u, u max against v.
  QelFrFNurbsBipar reversedU = b, reversedV = b;
  reversedU.InvertU();
  reversedV.InvertV();
  QelFrFCombMF combs[4] = {QelFrFCombMF(&reversedU, 0), QelFrFCombMF(&b, 1), QelFrFCombMF(&b, 2),
                           QelFrFCombMF(&reversedV, 3)};
  QelFrFCombMF* given[4] = {&combs[0], &combs[1], &combs[2], &combs[3]};
  QelFrFNurbsBipar a = Bicubic(patchU, patchV, 0.0);
  QelMatchFrFBipar match(factory, &a, given, config);
  for (int side = 0; side < 4; ++side) match.SetTransitionContinuity(side, 1);
  match.Run();
  for (int side = 0; side < 4; ++side) {
    for (int k = 0; k <= 20; ++k) {
      const double t = k / 20.0, fixed = side < 2 ? 0.0 : 1.0;
      const bool alongU = side == 0 || side == 2;
      const double u = alongU ? t : fixed, v = alongU ? fixed : t;
      QelBiparDerivatives da, dbb;
      a.Eval(u, v, 1, da);
      b.Eval(u, v, 1, dbb);
      EXPECT_LT(da.point.DistanceTo(dbb.point), 1e-8) << side << " " << t;
      const QelMathVector na = da.du.Cross(da.dv).Normalized();
      const QelMathVector nb = dbb.du.Cross(dbb.dv).Normalized();
      EXPECT_LT((na - nb).Norm(), 1e-6) << side << " " << t;
    }
  }
}

}  // namespace
}  // namespace galvorn
