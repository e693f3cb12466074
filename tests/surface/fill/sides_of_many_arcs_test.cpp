#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/spline/rational_reparametrisation.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/fill_surface.h"
#include "support/geometry_fixture.h"
#include "surface/fill/fill_tools.h"

namespace galvorn {
namespace {

// Holes whose sides a designer draws as 3D curves through many points: each side the natural C2
// cubic through m points of a line of the support's (u, v), so that only the number of arcs
// changes from one row to the next, not the hole.
enum class Support { kPlane, kBump, kCylinder, kSphere };

struct Row {
  Support support;
  int sides;
  int points;  // m, per side
};

std::string Name(const Row& row) {
  const char* names[] = {"plane", "bump", "cylinder", "sphere"};
  return std::string(names[static_cast<int>(row.support)]) + " " + std::to_string(row.sides) +
         " sides of " + std::to_string(row.points) + " points";
}

// The support and the ellipse of its (u, v) on which the corners lie.
struct Hole {
  const QelSurface* surface = nullptr;
  double cu = 0, cv = 0, ru = 1, rv = 1;
  QelSurParam At(double angle, double share, double nextAngle) const {
    const double u0 = cu + ru * std::cos(angle), v0 = cv + rv * std::sin(angle);
    const double u1 = cu + ru * std::cos(nextAngle), v1 = cv + rv * std::sin(nextAngle);
    return surface->CreateParam(u0 + (u1 - u0) * share, v0 + (v1 - v0) * share);
  }
};

Hole MakeHole(const QelGeoFactory& factory, Support support) {
  const QelMathAxis frame(QelMathPoint(3, -2, 5), QelMathVector(0.6, 0.8, 0),
                          QelMathVector(-0.8, 0.6, 0), QelMathVector(0, 0, 1));
  Hole hole;
  switch (support) {
    case Support::kPlane:
      hole.surface = factory.CreatePlane(
          QelMathPlane(frame.GetOrigin(), frame.GetFirstDirection(), frame.GetSecondDirection()));
      hole.cu = 0.4, hole.cv = -0.7, hole.ru = hole.rv = 10;
      break;
    case Support::kBump: {
      // A bicubic sheet sheared in x, its four inner poles raised by 7.
      const double values[] = {-12, 12};
      const QelKnotVector knots = QelKnotVector::CreateClamped(3, values, 0);
      QelMathGridOfPoints poles(4, 4);
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
          const double x = -12 + 8.0 * i, y = -12 + 8.0 * j;
          const bool inner = (i == 1 || i == 2) && (j == 1 || j == 2);
          poles(i, j) = QelMathPoint(x + 0.3 * y, y, inner ? 7.0 : 0.0);
        }
      }
      hole.surface = factory.CreateNurbsSurface(knots, knots, false, poles);
      hole.cu = 0.5, hole.cv = -0.3, hole.ru = 9, hole.rv = 8;
      break;
    }
    case Support::kCylinder:
      hole.surface = factory.CreateCylinder(frame, 8, -20, 20, -QelPI, QelPI);
      hole.cu = 0.2, hole.cv = 1, hole.ru = 1.0, hole.rv = 8;
      break;
    case Support::kSphere:
      hole.surface = factory.CreateSphere(frame, 10, -QelPI, QelPI, -QelPI / 2, QelPI / 2);
      hole.cu = 0.3, hole.cv = 0.2, hole.ru = 0.8, hole.rv = 0.7;
      break;
  }
  return hole;
}

class SidesOfManyArcsTest : public GeometryTest {
 protected:
  struct Fill {
    std::vector<const QelCurve*> curves;
    std::vector<QelCrvLimits> limits;
    std::unique_ptr<QelFillSurface> fill;
  };

  // With `jitter`, each inner point of a side moves along the support's tangent plane by up to
  // that length in each of its directions, the same in every build (a fixed seed); on a plane the
  // points stay on it, and the sides keep every arc where points on a line would be read as one.
  Fill MakeFill(const Hole& hole, const Row& row, short level, double jitter = 0.0) {
    Fill made;
    std::mt19937 shifts(86);
    const auto shift = [&shifts, jitter] {
      return jitter * (2.0 * static_cast<double>(shifts()) / 4294967295.0 - 1.0);
    };
    for (int k = 0; k < row.sides; ++k) {
      const double a0 = 2 * QelPI * k / row.sides + 0.2;
      const double a1 = 2 * QelPI * (k + 1) / row.sides + 0.2;
      QelMathSetOfPointsND points(3);
      for (int j = 0; j < row.points; ++j) {
        const QelSurParam at = hole.At(a0, j / (row.points - 1.0), a1);
        QelMathPoint p = hole.surface->EvalPoint(at);
        if (jitter > 0.0 && j > 0 && j < row.points - 1) {
          QelMathVector du, dv;
          hole.surface->EvalFirstDeriv(at, du, dv);
          p = p + du / du.Norm() * shift() + dv / dv.Norm() * shift();
        }
        const double coordinates[3] = {p.GetX(), p.GetY(), p.GetZ()};
        points.AddPoint(coordinates);
      }
      made.curves.push_back(factory->CreateInterpolatingCurve(points));
      made.limits.push_back(made.curves.back()->GetLimits());
    }
    made.fill.reset(CreateFillSurface(factory, row.sides, made.curves.data(), made.limits.data(),
                                      QelSkillAdvanced));
    made.fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    return made;
  }
};

// The largest distance from 101 points of each side to the nearest surface of the fill.
double SideDistance(const QelGeoFactory* factory, const std::vector<const QelCurve*>& curves,
                    const std::vector<QelCrvLimits>& limits, QelSurface** surfaces, int count) {
  double worst = 0.0;
  for (std::size_t k = 0; k < curves.size(); ++k) {
    for (int s = 0; s <= 100; ++s) {
      const QelMathPoint p = curves[k]->EvalPoint(QelCrvParam(s / 100.0, limits[k]));
      double nearest = 1e300;
      for (int j = 0; j < count; ++j) {
        const std::unique_ptr<QelDistanceMinPtSur> distance(
            QelCreateDistanceMin(factory, nullptr, p, surfaces[j]));
        nearest = std::min(nearest, distance->GetDistance());
      }
      worst = std::max(worst, nearest);
    }
  }
  return worst;
}

// Whether some surface turns over: Su x Sv on a grid of (steps + 1)^2 samples of each (49 x 49
// unless asked), opposed between neighbouring samples or to the support's normal at the middle of
// the hole, which every sound fill of these holes leans less than a right angle from. The sense of
// Su x Sv against that normal is the one that most samples of all the surfaces share: a surface's
// own middle sample may lie in its fold.
bool TurnsOver(QelSurface** surfaces, int count, const QelMathVector& up, int kSteps = 48) {
  std::vector<std::vector<QelMathVector>> grids(count);
  int agreeing = 0, samples = 0;
  for (int j = 0; j < count; ++j) {
    const QelSurLimits& limits = surfaces[j]->GetLimits();
    for (int a = 0; a <= kSteps; ++a) {
      for (int b = 0; b <= kSteps; ++b) {
        const double u = limits.GetULow() + (limits.GetUHigh() - limits.GetULow()) * a / kSteps;
        const double v = limits.GetVLow() + (limits.GetVHigh() - limits.GetVLow()) * b / kSteps;
        QelMathVector du, dv;
        surfaces[j]->EvalFirstDeriv(surfaces[j]->CreateParam(u, v), du, dv);
        grids[j].push_back(du.Cross(dv));
        agreeing += grids[j].back().Dot(up) > 0.0 ? 1 : 0;
        ++samples;
      }
    }
  }
  const double sense = 2 * agreeing >= samples ? 1.0 : -1.0;
  for (const std::vector<QelMathVector>& normals : grids) {
    double largest = 0.0;
    for (const QelMathVector& n : normals) largest = std::max(largest, n.Norm());
    for (int a = 0; a <= kSteps; ++a) {
      for (int b = 0; b <= kSteps; ++b) {
        const QelMathVector& n = normals[a * (kSteps + 1) + b];
        // A corner where a border collapses, or where a side's derivative vanishes: what is left
        // of Su x Sv there is rounding of any direction.
        if (n.Norm() <= 1e-9 * largest) continue;
        if (!(n.Dot(up) * sense > 0.0)) return true;
        if (a < kSteps && !(n.Dot(normals[(a + 1) * (kSteps + 1) + b]) > 0.0)) return true;
        if (b < kSteps && !(n.Dot(normals[a * (kSteps + 1) + b + 1]) > 0.0)) return true;
      }
    }
  }
  return false;
}

// Runs the fill and expects a result within the distance tolerance of its sides, no patch turned
// over against `up`, the support's normal at the middle of the hole.
void ExpectFillsUnfolded(const QelGeoFactory* factory, const QelMathVector& up,
                         QelFillSurface& fill, const std::vector<const QelCurve*>& curves,
                         const std::vector<QelCrvLimits>& limits) {
  ASSERT_NO_THROW(fill.Run());
  double g0 = 0;
  fill.GetTolerance(0, g0);
  fill.Beginning();
  ASSERT_TRUE(fill.Next());
  QelSurface** surfaces = fill.GetSurface();
  const int count = fill.GetNumberOfSurfaces();
  EXPECT_LE(SideDistance(factory, curves, limits, surfaces, count), g0);
  EXPECT_FALSE(TurnsOver(surfaces, count, up));
}

// At the newest level a hole fills whatever the number of arcs of its sides: the sides within the
// distance tolerance of the fill, no patch turned over. The first rows are the flat regular
// hexagon, refused from some 20 points a side before the level; then the pentagon and heptagon,
// ten and twelve sides, whose obtuse corners lengthen the combs most, and holes on curved
// supports, whose sides lie on them. Eleven sides on the bump through 14 points turned over within
// a sliver near a corner of patch 6, narrower than the fill's even samples, and were answered as a
// success before its fold measure sampled the knot spans; through 80 points they filled with a
// pleat in patch 2, its normal standing 90.6 degrees from the support's at the middle of the hole
// though turned over nowhere, before the measure refused pleats.
TEST_F(SidesOfManyArcsTest, FillsUnfoldedWhateverTheArcs) {
  const Row rows[] = {
      {Support::kPlane, 6, 2},     {Support::kPlane, 6, 9},   {Support::kPlane, 6, 17},
      {Support::kPlane, 6, 21},    {Support::kPlane, 6, 33},  {Support::kPlane, 6, 64},
      {Support::kPlane, 6, 100},   {Support::kPlane, 5, 81},  {Support::kPlane, 7, 21},
      {Support::kPlane, 7, 100},   {Support::kPlane, 10, 12}, {Support::kPlane, 12, 9},
      {Support::kPlane, 12, 16},   {Support::kBump, 6, 41},   {Support::kBump, 5, 100},
      {Support::kBump, 11, 14},    {Support::kBump, 11, 80},  {Support::kCylinder, 6, 33},
      {Support::kCylinder, 7, 81}, {Support::kSphere, 6, 25}, {Support::kSphere, 5, 64},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Name(row));
    const Hole hole = MakeHole(*factory, row.support);
    Fill made = MakeFill(hole, row, GetKqfVyrLevel());
    QelMathVector up;
    hole.surface->EvalNormal(hole.surface->CreateParam(hole.cu, hole.cv), up);
    ExpectFillsUnfolded(factory, up, *made.fill, made.curves, made.limits);
  }
}

class PlanarPolygonsTest : public SidesOfManyArcsTest {
 protected:
  // Fills the regular polygon at the newest level and expects it unfolded; with `measureSides`,
  // its sides within the fill's distance tolerance too.
  void ExpectFills(int sides, int points, bool measureSides, short level = GetKqfVyrLevel(),
                   double jitter = 0.0) {
    const Hole hole = MakeHole(*factory, Support::kPlane);
    QelMathVector up;
    hole.surface->EvalNormal(hole.surface->CreateParam(hole.cu, hole.cv), up);
    const Row row{Support::kPlane, sides, points};
    SCOPED_TRACE(Name(row) + " at level " + std::to_string(level) + ", jittered by " +
                 std::to_string(jitter));
    Fill made = MakeFill(hole, row, level, jitter);
    ASSERT_NO_THROW(made.fill->Run());
    made.fill->Beginning();
    ASSERT_TRUE(made.fill->Next());
    QelSurface** surfaces = made.fill->GetSurface();
    const int count = made.fill->GetNumberOfSurfaces();
    EXPECT_FALSE(TurnsOver(surfaces, count, up));
    if (!measureSides) return;
    double g0 = 0;
    made.fill->GetTolerance(0, g0);
    EXPECT_LE(SideDistance(factory, made.curves, made.limits, surfaces, count), g0);
  }
};

// The flat regular hexagon fills unfolded within the distance tolerance for every number of
// points a side from 2 to 100. From the level that reads the sides in their simplest form each
// straight side is one cubic arc whatever its points, so the level before it is a column too:
// there the sides keep their arcs, and the corner pulls over many of them are what fills the
// hexagon.
TEST_F(PlanarPolygonsTest, TheHexagonFillsForEveryNumberOfPoints) {
  for (const short level :
       {GetKqfVyrLevel(), short(QelVyrVersionLevel_Fill_SidesReadInTheirSimplestForm - 1)}) {
    for (int points = 2; points <= 100; ++points) {
      ExpectFills(6, points, true, level);
    }
  }
}

// The other regular polygons of 3 to 12 sides fill unfolded for every third number of points a
// side from 2 to 100.
TEST_F(PlanarPolygonsTest, PolygonsFillForEveryThirdNumberOfPoints) {
  for (int sides = 3; sides <= 12; ++sides) {
    if (sides == 6) continue;
    for (int points = 2; points <= 100; points += 3) ExpectFills(sides, points, false);
  }
}

// The regular polygons of 3 to 12 sides through points jittered within the plane by 1e-6 and
// 1e-4, so that their sides keep every arc and the fill builds on many arcs at the newest level
// too, fill unfolded within the distance tolerance through 9, 33 and 100 points a side. The
// jitter does not change the hole: the first rows, before the corner pull over the borders'
// shares, are refused as their sides through points on their lines were then.
TEST_F(PlanarPolygonsTest, JitteredPolygonsFillUnfolded) {
  // Read in their simplest form, the hexagon's sides through 33 points keep their arcs once
  // jittered (all but the odd one whose knot a jitter of 1e-6 lets go within the noise length: one
  // side keeps 31 of 32), and are one arc otherwise.
  for (const double jitter : {0.0, 1e-6}) {
    Fill made = MakeFill(MakeHole(*factory, Support::kPlane), {Support::kPlane, 6, 33},
                         GetKqfVyrLevel(), jitter);
    for (std::size_t k = 0; k < made.curves.size(); ++k) {
      const QelTemporary<QelCurve> simplest = CreateInSimplestForm(
          *factory, GetVyrSoftwareConfiguration(GetKqfVyrLevel()), *made.curves[k], made.limits[k]);
      const QelCurve& read = simplest ? *simplest : *made.curves[k];
      const QelCrvLimits limits = read.GetLimits();
      const QelMathNurbsMultiForm form(nullptr, &read, &limits);
      const int arcs = form.GetKnotVector()->GetNumberOfArcs();
      if (jitter > 0.0) {
        EXPECT_GE(arcs, 30) << k;
      } else {
        EXPECT_EQ(arcs, 1) << k;
      }
    }
  }
  const short overPoles = QelVyrVersionLevel_Fill_CornerPullOverBorderShare - 1;
  for (const double jitter : {1e-6, 1e-4}) {
    for (const int points : {21, 64}) {
      Fill made = MakeFill(MakeHole(*factory, Support::kPlane), {Support::kPlane, 6, points},
                           overPoles, jitter);
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20017, [&] { made.fill->Run(); }))
          << points << " points, jittered by " << jitter;
    }
    for (int sides = 3; sides <= 12; ++sides) {
      for (const int points : {9, 33, 100})
        ExpectFills(sides, points, true, GetKqfVyrLevel(), jitter);
    }
  }
}

// Holes on the sphere whose fill turned over within a band of a 50th of a patch, between the
// samples of the fill's fold measure, and was answered as a success: patch 11 of eleven sides
// (normal at -0.98 of the support's near u, v = 0.13 to 0.15), patch 6 of twelve (at -0.83 near
// u = 0.12, v = 0.135). Refused as a fold, or filled without one; the grid of 193 samples a
// direction sees both bands.
TEST_F(SidesOfManyArcsTest, NoSuccessWithAFoldBetweenSamples) {
  const Row rows[] = {{Support::kSphere, 11, 14}, {Support::kSphere, 12, 14}};
  for (const Row& row : rows) {
    SCOPED_TRACE(Name(row));
    const Hole hole = MakeHole(*factory, row.support);
    Fill made = MakeFill(hole, row, GetKqfVyrLevel());
    try {
      made.fill->Run();
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20017u);
      EXPECT_EQ(std::string(error.GetParameter(2)), "Fold") << error.what();
      continue;
    }
    made.fill->Beginning();
    ASSERT_TRUE(made.fill->Next());
    QelMathVector up;
    hole.surface->EvalNormal(hole.surface->CreateParam(hole.cu, hole.cv), up);
    EXPECT_FALSE(TurnsOver(made.fill->GetSurface(), made.fill->GetNumberOfSurfaces(), up, 192));
  }
}

// The largest angle, in degrees, between the normal of the fill and the sphere's at the same
// point, on a grid of 49 x 49 samples of each surface, inside the surfaces (`inside`) or on their
// borders; the normal's sense is the one that most samples share. A corner where a border
// collapses has no normal and is left out.
double LeanFromTheSphere(QelSurface** surfaces, int count, const QelMathPoint& centre,
                         bool inside) {
  constexpr int kSteps = 48;
  std::vector<std::pair<QelMathVector, QelMathVector>> samples;  // (Su x Sv, radius), borders too
  std::vector<bool> onBorder;
  int agreeing = 0;
  for (int j = 0; j < count; ++j) {
    const QelSurLimits& limits = surfaces[j]->GetLimits();
    for (int a = 0; a <= kSteps; ++a) {
      for (int b = 0; b <= kSteps; ++b) {
        const QelSurParam at = surfaces[j]->CreateParam(
            limits.GetULow() + (limits.GetUHigh() - limits.GetULow()) * a / kSteps,
            limits.GetVLow() + (limits.GetVHigh() - limits.GetVLow()) * b / kSteps);
        QelMathVector du, dv;
        surfaces[j]->EvalFirstDeriv(at, du, dv);
        samples.emplace_back(du.Cross(dv), surfaces[j]->EvalPoint(at) - centre);
        onBorder.push_back(a == 0 || b == 0 || a == kSteps || b == kSteps);
        agreeing += samples.back().first.Dot(samples.back().second) > 0.0 ? 1 : 0;
      }
    }
  }
  const double sense = 2 * agreeing >= static_cast<int>(samples.size()) ? 1.0 : -1.0;
  double largest = 0.0, longest = 0.0;
  for (const auto& sample : samples) longest = std::max(longest, sample.first.Norm());
  for (std::size_t k = 0; k < samples.size(); ++k) {
    if (onBorder[k] == inside || samples[k].first.Norm() <= 1e-9 * longest) continue;
    largest = std::max(largest, (samples[k].first * sense).GetAngleTo(samples[k].second));
  }
  return largest * 180.0 / QelPI;
}

// A hole of ten sides on a sphere, each side the natural cubic through m points, m = 2 to 40, at
// sizes 1 and, far from the origin, 1e-3 and 1e3, its sides given either way. The corner pull over
// poles, kept where the fold measure saw no fold, crammed the pull into the first arcs of the
// borders: inside some patches Su and Sv ran together and the normal swung far without turning
// over, and the fill was answered as a success (through 7 points patch 9 stood 92.6 degrees from
// the sphere, 4 degrees elsewhere; through 6 and 8 points, 48.9 and 12.7). Now such a patch is
// made again as a folded one is, and every run fills without a dent: inside, the fill leans from
// the sphere by no more than it does on its borders, where its sides hold it, and the sphere's
// normals turn across the hole. Before the level the dents are answered.
TEST_F(SidesOfManyArcsTest, ASphereHoleFillsWithoutADentWhateverTheArcs) {
  struct Placement {
    double size;
    bool far, reversed;
  };
  const Placement placements[] = {{1, false, false},  {1, false, true},   {1e-3, true, false},
                                  {1e-3, true, true}, {1e3, true, false}, {1e3, true, true}};
  const short former = QelVyrVersionLevel_Fill_DentRefused - 1;
  for (const Placement& placement : placements) {
    const double s = placement.size;
    QelGeoFactory* scaled = VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(s));
    const QelMathPoint centre = placement.far ? QelMathPoint(3e3 * s, -2e3 * s, 5e3 * s)
                                              : QelMathPoint(3 * s, -2 * s, 5 * s);
    const QelMathAxis frame(centre, QelMathVector(0.6, 0.8, 0), QelMathVector(-0.8, 0.6, 0),
                            QelMathVector(0, 0, 1));
    Hole hole;
    hole.surface = scaled->CreateSphere(frame, 10 * s, -QelPI, QelPI, -QelPI / 2, QelPI / 2);
    hole.cu = 0.3 * s, hole.cv = 0.2 * s, hole.ru = 0.8 * s, hole.rv = 0.7 * s;
    // How far the sphere's normals turn across the hole: between the corners.
    double across = 0.0;
    for (int i = 0; i < 10; ++i) {
      for (int j = 0; j < 10; ++j) {
        const QelMathVector a =
            hole.surface->EvalPoint(hole.At(2 * QelPI * i / 10 + 0.2, 0.0, 0.0)) - centre;
        const QelMathVector b =
            hole.surface->EvalPoint(hole.At(2 * QelPI * j / 10 + 0.2, 0.0, 0.0)) - centre;
        across = std::max(across, a.GetAngleTo(b) * 180.0 / QelPI);
      }
    }
    for (int points = 2; points <= 40; ++points) {
      for (const short level : {GetKqfVyrLevel(), former}) {
        if (level == former && points > 8) continue;
        SCOPED_TRACE("size " + std::to_string(s) + (placement.reversed ? " reversed" : "") + ", " +
                     std::to_string(points) + " points, level " + std::to_string(level));
        std::vector<const QelCurve*> curves;
        std::vector<QelCrvLimits> limits;
        for (int k = 0; k < 10; ++k) {
          QelMathSetOfPointsND through(3);
          for (int j = 0; j < points; ++j) {
            const double share = (placement.reversed ? points - 1 - j : j) / (points - 1.0);
            const QelMathPoint p = hole.surface->EvalPoint(
                hole.At(2 * QelPI * k / 10 + 0.2, share, 2 * QelPI * (k + 1) / 10 + 0.2));
            const double coordinates[3] = {p.GetX(), p.GetY(), p.GetZ()};
            through.AddPoint(coordinates);
          }
          curves.push_back(scaled->CreateInterpolatingCurve(through));
          limits.push_back(curves.back()->GetLimits());
        }
        if (placement.reversed) {
          std::reverse(curves.begin(), curves.end());
          std::reverse(limits.begin(), limits.end());
        }
        std::unique_ptr<QelFillSurface> fill(
            CreateFillSurface(scaled, 10, curves.data(), limits.data(), QelSkillAdvanced));
        fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
        try {
          fill->Run();
        } catch (const QelFrFOpeInputError& error) {
          ADD_FAILURE() << "refused: " << error.what();
          continue;
        }
        fill->Beginning();
        ASSERT_TRUE(fill->Next());
        QelSurface** surfaces = fill->GetSurface();
        const int count = fill->GetNumberOfSurfaces();
        const double bound = LeanFromTheSphere(surfaces, count, centre, false) + across;
        const double lean = LeanFromTheSphere(surfaces, count, centre, true);
        if (level == GetKqfVyrLevel()) {
          EXPECT_LE(lean, bound);
        } else if (placement.size == 1 && !placement.reversed && points >= 6) {
          EXPECT_GT(lean, bound);  // the dents of 48.9, 92.6 and 12.7 degrees
        }
      }
    }
    QelCloseVyrContainer(scaled);
  }
}

// Before the first level the corner pull reached over a count of poles, and the same holes were
// refused as folded once their sides had enough arcs; before the second it was never spread, and
// a hole of twelve sides was refused; before the patches in their borders' frames, a hole of
// twelve sides of six points each was refused still. A hole of one arc a side fills alike at all
// levels.
TEST_F(SidesOfManyArcsTest, FormerLevelsRefuseManyArcs) {
  const short overPoles = QelVyrVersionLevel_Fill_CornerPullOverBorderShare - 1;
  const short notSpread = QelVyrVersionLevel_Fill_CornerPullSpreadWhereRowsTurnBack - 1;
  const short notInFrames = QelVyrVersionLevel_Fill_PatchInBorderFrames - 1;
  const struct {
    Row row;
    short level;
  } refused[] = {
      {{Support::kPlane, 6, 21}, overPoles},    {{Support::kPlane, 6, 100}, overPoles},
      {{Support::kCylinder, 6, 33}, overPoles}, {{Support::kSphere, 5, 64}, overPoles},
      {{Support::kPlane, 12, 9}, notSpread},    {{Support::kPlane, 12, 6}, notInFrames},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(Name(c.row) + " at level " + std::to_string(c.level));
    Fill made = MakeFill(MakeHole(*factory, c.row.support), c.row, c.level);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20017, [&] { made.fill->Run(); }));
  }
  // One arc a side: a single cubic span, whose poles are evenly spread, pulls alike.
  const Row single{Support::kPlane, 6, 2};
  const Hole hole = MakeHole(*factory, single.support);
  Fill before = MakeFill(hole, single, overPoles), now = MakeFill(hole, single, GetKqfVyrLevel());
  before.fill->Run();
  now.fill->Run();
  before.fill->Beginning(), now.fill->Beginning();
  ASSERT_TRUE(before.fill->Next() && now.fill->Next());
  for (int j = 0; j < single.sides; ++j) {
    const QelSurface* a = before.fill->GetSurface()[j];
    const QelSurface* b = now.fill->GetSurface()[j];
    for (double u : {0.1, 0.5, 0.9}) {
      for (double v : {0.2, 0.7}) {
        const QelSurLimits& la = a->GetLimits();
        const QelSurLimits& lb = b->GetLimits();
        const QelMathPoint pa =
            a->EvalPoint(a->CreateParam(la.GetULow() + u * (la.GetUHigh() - la.GetULow()),
                                        la.GetVLow() + v * (la.GetVHigh() - la.GetVLow())));
        const QelMathPoint pb =
            b->EvalPoint(b->CreateParam(lb.GetULow() + u * (lb.GetUHigh() - lb.GetULow()),
                                        lb.GetVLow() + v * (lb.GetVHigh() - lb.GetVLow())));
        EXPECT_LT((pa - pb).Norm(), 1e-12);
      }
    }
  }
}

// The flat regular hexagon of cubic Bezier sides on their chords, one side with its first (or its
// last) two poles equal, so that its derivative vanishes at that corner and the side leaves it
// along its second derivative. From the level that reads the sides by length, until the handles
// came from the sides' geometry, that side lent its neighbour a handle along the model's x axis
// and the hexagon was refused as turned over; before and since, it fills flat.
TEST_F(SidesOfManyArcsTest, ASideWithADoubleEndPoleLendsAHandleAlongItself) {
  // A plane that the model's x axis leaves, so that a handle along it leaves the plane.
  Hole hole;
  hole.surface = factory->CreatePlane(QelMathPlane(
      QelMathPoint(3, -2, 5), QelMathVector(0.36, 0.48, 0.8), QelMathVector(-0.8, 0.6, 0)));
  hole.cu = 0.4, hole.cv = -0.7, hole.ru = hole.rv = 10;
  QelMathVector up;
  hole.surface->EvalNormal(hole.surface->CreateParam(hole.cu, hole.cv), up);
  const QelMathPoint centre = hole.surface->EvalPoint(hole.surface->CreateParam(hole.cu, hole.cv));
  const short newest = GetKqfVyrLevel();
  const short xAxis = QelVyrVersionLevel_Fill_HandlesFromTheSidesGeometry - 1;
  const short byParameter = QelVyrVersionLevel_Fill_SidesReadByLength - 1;
  const struct {
    bool atEnd;  // the last two poles equal, else the first two
    short level;
    bool fills;
  } rows[] = {{false, newest, true},
              {true, newest, true},
              {false, byParameter, true},
              {false, xAxis, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.atEnd ? "end" : "start") + " pole doubled at level " +
                 std::to_string(row.level));
    std::vector<const QelCurve*> curves;
    std::vector<QelCrvLimits> limits;
    for (int k = 0; k < 6; ++k) {
      const QelMathPoint a = hole.surface->EvalPoint(hole.At(QelPI * k / 3 + 0.2, 0.0, 0.0));
      const QelMathPoint b = hole.surface->EvalPoint(hole.At(QelPI * (k + 1) / 3 + 0.2, 0.0, 0.0));
      std::vector<QelMathPoint> poles = {a, a + (b - a) / 3.0, a + (b - a) * (2.0 / 3.0), b};
      if (k == 1) poles[row.atEnd ? 2 : 1] = row.atEnd ? b : a;
      const double knots[] = {0.0, 2.5 + k};
      curves.push_back(factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false,
                                                 std::span<const QelMathPoint>(poles)));
      limits.push_back(curves.back()->GetLimits());
    }
    std::unique_ptr<QelFillSurface> fill(
        CreateFillSurface(factory, 6, curves.data(), limits.data(), QelSkillAdvanced));
    fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(row.level));
    if (!row.fills) {
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20017, [&] { fill->Run(); }));
      continue;
    }
    ASSERT_NO_THROW(fill->Run());
    fill->Beginning();
    ASSERT_TRUE(fill->Next());
    QelSurface** surfaces = fill->GetSurface();
    const int count = fill->GetNumberOfSurfaces();
    double g0 = 0;
    fill->GetTolerance(0, g0);
    EXPECT_LE(SideDistance(factory, curves, limits, surfaces, count), g0);
    EXPECT_FALSE(TurnsOver(surfaces, count, up));
    double farthest = 0.0;
    for (int j = 0; j < count; ++j) {
      const QelSurLimits& box = surfaces[j]->GetLimits();
      for (int a = 0; a <= 20; ++a) {
        for (int b = 0; b <= 20; ++b) {
          const QelMathPoint p = surfaces[j]->EvalPoint(surfaces[j]->CreateParam(
              box.GetULow() + (box.GetUHigh() - box.GetULow()) * a / 20.0,
              box.GetVLow() + (box.GetVHigh() - box.GetVLow()) * b / 20.0));
          farthest = std::max(farthest, std::fabs((p - centre).Dot(up)));
        }
      }
    }
    EXPECT_LT(farthest, 1e-9);
  }
}

// The largest distance from 16 points an arc of `from`'s knots to the curve `to`.
double DistanceToCurve(const QelGeoFactory* factory, const QelCurve& from, const QelCurve& to) {
  const QelCrvLimits limits = from.GetLimits();
  const QelMathNurbsMultiForm form(nullptr, &from, &limits);
  const QelKnotVector& knots = *form.GetKnotVector();
  double worst = 0.0;
  for (int arc = 1; arc <= knots.GetNumberOfArcs(); ++arc) {
    const double t0 = knots.GetKnotValue(arc), t1 = knots.GetKnotValue(arc + 1);
    for (int s = 0; s <= 16; ++s) {
      const QelMathPoint p = from.EvalPoint(from.CreateParam(t0 + (t1 - t0) * s / 16));
      const std::unique_ptr<QelDistanceMinPtCrv> distance(
          QelCreateDistanceMin(factory, nullptr, p, &to));
      worst = std::max(worst, distance->GetDistance());
    }
  }
  return worst;
}

// A side as the fill reads it at a level: its degree, whether rational, its arcs and the order of
// continuity at its knots, and how far it lies from the side as given, either way.
struct SideAsRead {
  int degree = 0;
  bool rational = false;
  int arcs = 0;
  int continuity = 0;
  double departure = 0.0;
};

SideAsRead ReadSide(const QelGeoFactory* factory, const QelCurve& side, short level) {
  const QelCrvLimits limits = side.GetLimits();
  const QelTemporary<QelCurve> simplest =
      CreateInSimplestForm(*factory, GetVyrSoftwareConfiguration(level), side, limits);
  const QelCurve& read = simplest ? *simplest : side;
  const QelCrvLimits range = read.GetLimits();
  const QelMathNurbsMultiForm form(nullptr, &read, &range);
  const QelKnotVector& knots = *form.GetKnotVector();
  SideAsRead out{knots.GetDegree(), form.IsRational(), knots.GetNumberOfArcs(), 99, 0.0};
  for (int rank = 2; rank < knots.GetNumberOfKnots(); ++rank) {
    out.continuity = std::min(out.continuity, knots.GetDegree() - knots.GetKnotMultiplicity(rank));
  }
  out.departure =
      std::max(DistanceToCurve(factory, side, read), DistanceToCurve(factory, read, side));
  return out;
}

// Holes on the cylinder with a side nearly along its axis, which a quadratic holds within the
// noise length but only C1 at its knots: before the sides were read C2 at their knots, that side
// came back a cubic C1 there and the hole was refused as a surface below C2 (of the holes of 11
// and 12 sides through 2 to 100 points a side, 90 and 69 of 99 filled); until the simplest form
// kept the sides' continuity it was read as a quintic of some 30 arcs. Now its degree stays one
// higher than the quadratic, a cubic C2 of a few arcs, and every hole fills unfolded within the
// distance tolerance.
TEST_F(SidesOfManyArcsTest, CylinderHolesKeepTheContinuityOfTheirSides) {
  const short belowC2 = QelVyrVersionLevel_Fill_SidesReadC2AtTheirKnots - 1;
  const short asQuintic = QelVyrVersionLevel_Fill_SimplestFormKeepsTheSidesContinuity - 1;
  const Row rows[] = {{Support::kCylinder, 11, 78},
                      {Support::kCylinder, 11, 100},
                      {Support::kCylinder, 12, 60},
                      {Support::kCylinder, 12, 95}};
  const Hole hole = MakeHole(*factory, Support::kCylinder);
  QelMathVector up;
  hole.surface->EvalNormal(hole.surface->CreateParam(hole.cu, hole.cv), up);
  for (const Row& row : rows) {
    SCOPED_TRACE(Name(row));
    Fill before = MakeFill(hole, row, belowC2);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20017, [&] { before.fill->Run(); }));
    Fill made = MakeFill(hole, row, GetKqfVyrLevel());
    ExpectFillsUnfolded(factory, up, *made.fill, made.curves, made.limits);
    // The side along the axis, the last, as each level reads it.
    const QelCurve& side = *made.curves.back();
    const SideAsRead c1 = ReadSide(factory, side, belowC2);
    EXPECT_EQ(c1.degree, 3);
    EXPECT_EQ(c1.continuity, 1);
    EXPECT_EQ(ReadSide(factory, side, asQuintic).degree, 5);
    const SideAsRead now = ReadSide(factory, side, GetKqfVyrLevel());
    EXPECT_EQ(now.degree, 3);
    EXPECT_FALSE(now.rational);
    EXPECT_GE(now.continuity, 2);
    EXPECT_LT(now.arcs, row.points / 4);
    EXPECT_LE(now.departure, 1e-6);  // the fine length at scale 1
  }
}

// A cubic C2 on uneven knots raised by two, then reparametrised rationally, as a side is handed
// in: no rational form of a lower degree holds it, but once its weights are evened and dropped it
// is a polynomial quintic, and from the level that keeps the sides' continuity its degree comes
// down again to the cubic, C2 at the knots, within the fine length; before it the quintic stayed.
TEST_F(SidesOfManyArcsTest, ARationalSideComesDownOnceItsWeightsGo) {
  const double values[] = {-3.0, -2.2, -0.5, 0.1, 2.6, 4.0};
  const QelKnotVector knots = QelKnotVector::CreateClamped(3, values, 1);
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < knots.GetNumberOfControlPoints(); ++i) {
    poles.emplace_back(1e3 + 2.0 * i, 0.7 * i * i - 3.0 * i, std::sin(1.3 * i));
  }
  QelTemporary<QelCurve> cubic(
      factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(poles)));
  const QelCrvLimits limits = cubic->GetLimits();
  QelMathNurbsMultiForm form(nullptr, cubic.Get(), &limits);
  form.IncreaseDegree(2);
  QelReparametriseRationally(form, 12);
  const int count = form.GetKnotVector()->GetNumberOfControlPoints();
  QelTemporary<QelCurve> side(factory->CreateNurbsCurve(
      *form.GetKnotVector(), true,
      std::span<const QelMathPoint>(form.GetControlPoints(), static_cast<std::size_t>(count)),
      form.GetWeights()));
  const SideAsRead before =
      ReadSide(factory, *side, QelVyrVersionLevel_Fill_SimplestFormKeepsTheSidesContinuity - 1);
  EXPECT_EQ(before.degree, 5);
  EXPECT_FALSE(before.rational);
  const SideAsRead now = ReadSide(factory, *side, GetKqfVyrLevel());
  EXPECT_EQ(now.degree, 3);
  EXPECT_FALSE(now.rational);
  EXPECT_EQ(now.arcs, 5);
  EXPECT_GE(now.continuity, 2);
  EXPECT_LE(now.departure, 1e-6);
}

}  // namespace
}  // namespace galvorn
