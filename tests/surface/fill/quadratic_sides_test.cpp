#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "fill_measures.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/fill_surface.h"

// Sides below C2 at their knots: a quadratic of several arcs is C1 there, and so is the patch built
// on it unless the fill reads the side by a form that is C2 at its knots.

namespace galvorn {
namespace {

using fill_test::NearestPatches;

// A side from a to b of `arcs` arcs of degree `degree` on uneven knots, its parameter warped, and
// bowed off the chord, in the plane of normal `up` through it, by `bow` of its length, its poles
// alternately pushed a little further out so that its curvature jumps at every knot of a
// quadratic. The hole lies on the left, seen from `up`.
struct SidePoles {
  QelKnotVector knots;
  std::vector<QelMathPoint> poles;
};

SidePoles BowedSidePoles(const QelMathPoint& a, const QelMathPoint& b, int degree, int arcs,
                         double bow, const QelMathVector& up) {
  std::vector<double> flat(degree + 1, 0.0);
  std::vector<double> steps;
  double total = 0;
  for (int i = 0; i < arcs; ++i) total += steps.emplace_back(1 + 0.7 * std::sin(1.7 * i + 0.3));
  double t = 0;
  for (int i = 0; i + 1 < arcs; ++i) flat.push_back(t += steps[i] / total);
  flat.insert(flat.end(), degree + 1, 1.0);
  const QelMathVector chord = b - a;
  const QelMathVector out = chord.Cross(up);
  std::vector<QelMathPoint> poles;
  const int count = arcs + degree;
  for (int j = 0; j < count; ++j) {
    double g = 0;
    for (int i = 1; i <= degree; ++i) g += flat[j + i];
    g /= degree;
    const double s = g + 0.2 * std::sin(3.14159265358979 * g);
    const double lift = bow * 4 * s * (1 - s) * (1 + 0.3 * (j % 2));
    poles.push_back(j == 0 ? a : j == count - 1 ? b : a + chord * s + out * lift);
  }
  return {QelKnotVector::CreateFromFlatKnots(degree, flat), poles};
}

const QelNurbsCurve* BowedSide(const QelGeoFactory& factory, const QelMathPoint& a,
                               const QelMathPoint& b, int degree, int arcs, double bow,
                               const QelMathVector& up = QelMathVector(0, 0, 1)) {
  const SidePoles side = BowedSidePoles(a, b, degree, arcs, bow, up);
  return factory.CreateNurbsCurve(side.knots, false, std::span<const QelMathPoint>(side.poles));
}

struct QuadraticSidesCase {
  int quadratics;  // sides of degree 2, from the first
  int arcs;        // of each quadratic side
  double bow;      // of every side, a ratio of its chord
};

class QuadraticSidesTest : public ::testing::TestWithParam<QuadraticSidesCase> {};

// From the level that reads such sides C2 at their knots, a hexagon with quadratic sides of several
// arcs fills, one surface a patch, its sides within the fill's distance tolerance of the patches
// (the caller's sides, sampled densely), flat; below it, the former reading refuses it.
TEST_P(QuadraticSidesTest, FillsWithinItsToleranceWhereTheFormerReadingRefused) {
  const QuadraticSidesCase c = GetParam();
  const int n = 6;
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  std::vector<const QelCurve*> sides;
  std::vector<QelCrvLimits> limits;
  for (int i = 0; i < n; ++i) {
    const auto corner = [](int k) {
      const double angle = 0.3 + 2 * 3.14159265358979 * k / 6 + 0.05 * (k % 3);
      return QelMathPoint(10 * std::cos(angle) + 3e3, 10 * std::sin(angle) - 2, 1);
    };
    const bool quadratic = i < c.quadratics;
    sides.push_back(BowedSide(*factory, corner(i), corner((i + 1) % n), quadratic ? 2 : 3,
                              quadratic ? c.arcs : 3, c.bow));
    limits.push_back(sides.back()->GetLimits());
  }
  for (const short level :
       {short(QelVyrVersionLevel_Fill_SidesReadC2AtTheirKnots - 1), GetKqfVyrLevel()}) {
    SCOPED_TRACE(level);
    std::unique_ptr<QelFillSurface> fill(
        CreateFillSurface(factory.get(), n, sides.data(), limits.data(), QelSkillAdvanced));
    fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    if (level < QelVyrVersionLevel_Fill_SidesReadC2AtTheirKnots) {
      try {
        fill->Run();
        ADD_FAILURE() << "the former reading filled a side C1 at its knots";
      } catch (const QelFrFOpeInputError& error) {
        EXPECT_EQ(error.GetId(), QelFrFOpeInputError::InvalidInputContinuity);
        EXPECT_STREQ(error.GetParameter(2), "C2");
      }
      continue;
    }
    fill->Run();
    ASSERT_EQ(fill->GetNumberOfSurfaces(), n);
    double tolerance = 0;
    fill->GetTolerance(0, tolerance);
    fill->Beginning();
    ASSERT_TRUE(fill->Next());
    QelSurface** surfaces = fill->GetSurface();
    const std::vector<QelSurface*> patches(surfaces, surfaces + n);
    NearestPatches nearest(factory.get(), patches);
    double farthest = 0, offPlane = 0;
    for (int i = 0; i < n; ++i) {
      for (int s = 0; s <= 300; ++s) {
        const QelMathPoint p = sides[i]->EvalPoint(QelCrvParam(s / 300.0, limits[i]));
        QelMathVector normal;
        farthest = std::max(farthest, nearest.Nearest(p, nullptr, normal));
      }
    }
    for (QelSurface* patch : patches) {
      for (int k = 0; k <= 20; ++k) {
        for (int l = 0; l <= 20; ++l) {
          const QelSurLimits box = patch->GetLimits();
          const QelMathPoint p = patch->EvalPoint(
              patch->CreateParam(box.GetULow() + (box.GetUHigh() - box.GetULow()) * k / 20,
                                 box.GetVLow() + (box.GetVHigh() - box.GetVLow()) * l / 20));
          offPlane = std::max(offPlane, std::fabs(p.GetZ() - 1));
        }
      }
    }
    EXPECT_LE(farthest, tolerance);
    EXPECT_LE(offPlane, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Hexagon, QuadraticSidesTest,
                         ::testing::Values(QuadraticSidesCase{1, 3, 0.0},
                                           QuadraticSidesCase{1, 16, 0.0},
                                           QuadraticSidesCase{1, 4, 0.08},
                                           QuadraticSidesCase{6, 8, 0.05},
                                           QuadraticSidesCase{2, 24, 0.0}));

struct HexagonCase {
  int arcs;       // of the one quadratic side, among cubics of 3 arcs
  double size;    // the hexagon's radius, in a model of scale 1, or of its size below 1
  bool reversed;  // the quadratic side runs against the loop
  bool pcurves;   // the sides are p-curves of the plane, else curves of space
};

class OneQuadraticSideTest : public ::testing::TestWithParam<HexagonCase> {};

// A flat hexagon of cubic sides, one of them quadratic, in a tilted plane 1e4 sizes from the
// origin, as curves of space or p-curves of the plane: it fills, one patch a side, its sides (the
// caller's curves) within the fill's distance tolerance of the patches, every patch in the plane
// and facing one way. 1e3 wide on a scale of 1, the fine length is a part in 1e9 of the hole.
TEST_P(OneQuadraticSideTest, FillsFlatWithinItsTolerance) {
  const HexagonCase c = GetParam();
  const int n = 6;
  // A hole of 1e-3 needs a model of scale 1e-3, whose resolution is below its sides.
  const QelGeoFactoryPtr factory(VyrCreateRootContainer(
      "QelGeoFactory", ConvertScaleToScaleCategory(c.size < 1.0 ? c.size : 1.0)));
  const QelMathVector along(0.8, 0.36, 0.48);                    // unit
  const QelMathVector across = QelMathVector(-0.6, 0.48, 0.64);  // unit, normal to `along`
  const QelMathVector up = along.Cross(across);                  // the plane's unit normal
  const QelMathPoint centre = QelMathPoint(0, 0, 0) + (along * 1e4 + up * 3e3) * c.size;
  const auto corner = [&](int k) {
    const double angle = 0.3 + 2 * 3.14159265358979 * k / 6 + 0.07 * (k % 3);
    return centre + along * (c.size * std::cos(angle)) + across * (0.8 * c.size * std::sin(angle));
  };
  const QelPlane* plane = factory->CreatePlane(QelMathPlane(centre, along, across));
  std::vector<const QelCurve*> sides;
  std::vector<QelCrvLimits> limits;
  for (int i = 0; i < n; ++i) {
    const bool quadratic = i == 2;
    const QelMathPoint a = corner(i), b = corner((i + 1) % n);
    const QelMathPoint from = quadratic && c.reversed ? b : a;
    const QelMathPoint to = quadratic && c.reversed ? a : b;
    // A reversed side bows the other way of its run, so that all bow outwards.
    const double bow = quadratic && c.reversed ? -0.04 : 0.04;
    const SidePoles side =
        BowedSidePoles(from, to, quadratic ? 2 : 3, quadratic ? c.arcs : 3, bow, up);
    if (c.pcurves) {
      std::vector<double> uv;
      for (const QelMathPoint& pole : side.poles) {
        uv.push_back((pole - centre).Dot(along));
        uv.push_back((pole - centre).Dot(across));
      }
      sides.push_back(factory->CreatePNurbs(side.knots, false, uv.data(), nullptr, plane));
    } else {
      sides.push_back(
          factory->CreateNurbsCurve(side.knots, false, std::span<const QelMathPoint>(side.poles)));
    }
    limits.push_back(sides.back()->GetLimits());
  }
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory.get(), n, sides.data(), limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
  fill->Run();
  ASSERT_EQ(fill->GetNumberOfSurfaces(), n);
  double tolerance = 0;
  fill->GetTolerance(0, tolerance);
  fill->Beginning();
  ASSERT_TRUE(fill->Next());
  QelSurface** surfaces = fill->GetSurface();
  const std::vector<QelSurface*> patches(surfaces, surfaces + n);
  NearestPatches nearest(factory.get(), patches);
  double farthest = 0;
  for (int i = 0; i < n; ++i) {
    for (int s = 0; s <= 400; ++s) {
      const QelMathPoint p = sides[i]->EvalPoint(QelCrvParam(s / 400.0, limits[i]));
      QelMathVector normal;
      farthest = std::max(farthest, nearest.Nearest(p, nullptr, normal));
    }
  }
  double offPlane = 0;
  int facingUp = 0, facingDown = 0;
  for (QelSurface* patch : patches) {
    const QelSurLimits box = patch->GetLimits();
    for (int k = 0; k <= 24; ++k) {
      for (int l = 0; l <= 24; ++l) {
        const QelSurParam at =
            patch->CreateParam(box.GetULow() + (box.GetUHigh() - box.GetULow()) * k / 24,
                               box.GetVLow() + (box.GetVHigh() - box.GetVLow()) * l / 24);
        offPlane = std::max(offPlane, std::fabs((patch->EvalPoint(at) - centre).Dot(up)));
        QelMathVector du, dv;
        patch->EvalFirstDeriv(at, du, dv);
        const double facing = du.Cross(dv).Dot(up);
        // The corners where a patch's partials vanish tell nothing.
        if (std::fabs(facing) <= 1e-6 * du.Norm() * dv.Norm()) continue;
        ++(facing > 0 ? facingUp : facingDown);
      }
    }
  }
  EXPECT_LE(farthest, tolerance);
  EXPECT_LE(offPlane, tolerance);
  EXPECT_TRUE(facingUp == 0 || facingDown == 0) << facingUp << " up, " << facingDown << " down";
}

std::vector<HexagonCase> HexagonCases() {
  std::vector<HexagonCase> cases;
  for (int arcs : {3, 10, 40}) {
    for (double size : {1e-3, 1.0, 1e3}) {
      for (bool reversed : {false, true}) cases.push_back({arcs, size, reversed, false});
    }
  }
  // As p-curves the fine length of the plane's parameters is a part in 1e6 of the hole, the
  // fill's whole tolerance at 1e3 on a scale of 1.
  for (int arcs : {10, 40}) cases.push_back({arcs, 1e3, false, true});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Hexagon, OneQuadraticSideTest, ::testing::ValuesIn(HexagonCases()));

}  // namespace
}  // namespace galvorn
