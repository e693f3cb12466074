#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"
#include "surface/fill/fill_surface_cx2.h"
#include "surface/fill/normal_sense_bound.h"

// The fill's own measures of the patches it builds, on patches made by hand: how neighbouring
// patches meet along the inner curves they share, and folds narrower than the even samples.

namespace galvorn {
namespace {

class FillOwnMeasuresTest : public GeometryTest {
 protected:
  // A fill of the plane z = 4 through a triangle, far from the origin, whose measures are asked
  // of the patches below rather than of a run.
  FillOwnMeasuresTest() {
    const QelPlane* plane = factory->CreatePlane(
        QelMathPlane(QelMathPoint(3e3, -2e3, 4), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
    const double uv[3][2] = {{0, 0}, {10, 1}, {3, 8}};
    for (int k = 0; k < 3; ++k) {
      const QelPLine* line =
          factory->CreatePLine(plane->CreateParam(uv[k][0], uv[k][1]),
                               plane->CreateParam(uv[(k + 1) % 3][0], uv[(k + 1) % 3][1]), plane);
      curves.push_back(line);
      limits.push_back(line->GetLimits());
      corners.push_back(QelMathPoint(3e3 + uv[k][0], -2e3 + uv[k][1], 4));
    }
  }

  // The three patches of the triangle around the centre, biquadratic, as the N-sided fill lays
  // them out: patch i from corner i (u = v = 0), its border 0 along side i to the side's middle,
  // border 3 along side i - 1, border 1 from the middle of side i to the centre and border 2 from
  // the middle of side i - 1 to it. `lift` raises the inner pole of patch 0 off the plane, and
  // `bow` the middle pole of its border 1; patch `swapped` has its u and v exchanged.
  std::vector<QelFrFNurbsBipar> Patches(double lift, double bow, int swapped = -1) const {
    QelMathPoint centre;
    for (const QelMathPoint& c : corners) centre = centre + (c - QelMathPoint()) / 3.0;
    std::vector<QelFrFNurbsBipar> patches;
    for (int i = 0; i < 3; ++i) {
      const QelMathPoint a = corners[i];
      const QelMathPoint after = a + (corners[(i + 1) % 3] - a) * 0.5;
      const QelMathPoint before = a + (corners[(i + 2) % 3] - a) * 0.5;
      // The bilinear patch of the four points, raised to degree 2.
      const auto at = [&](double u, double v) {
        return QelMathPoint() +
               ((a - QelMathPoint()) * ((1 - u) * (1 - v)) +
                (after - QelMathPoint()) * (u * (1 - v)) +
                (before - QelMathPoint()) * ((1 - u) * v) + (centre - QelMathPoint()) * (u * v));
      };
      std::vector<QelMathPoint> poles;
      for (int p = 0; p < 3; ++p) {
        for (int q = 0; q < 3; ++q) {
          poles.push_back(i == swapped ? at(q / 2.0, p / 2.0) : at(p / 2.0, q / 2.0));
        }
      }
      if (i == 0) {
        poles[4] = poles[4] + QelMathVector(0, 0, lift);
        poles[7] = poles[7] + QelMathVector(0, 0, bow);
      }
      patches.emplace_back(config, poles.data(), 3, 3);
    }
    return patches;
  }

  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  std::vector<QelMathPoint> corners;
};

std::vector<const QelFrFNurbsBipar*> Pointers(const std::vector<QelFrFNurbsBipar>& patches) {
  std::vector<const QelFrFNurbsBipar*> pointers;
  for (const QelFrFNurbsBipar& patch : patches) pointers.push_back(&patch);
  return pointers;
}

// The largest angle in degrees between the plane and patch 0's normal along one of its inner
// borders, densely sampled: border 1 (u = 1) or border 2 (v = 1).
double CreaseOfPatch0(const QelFrFNurbsBipar& patch, int border) {
  double largest = 0;
  for (int s = 0; s <= 4000; ++s) {
    const double t = s / 4000.0;
    QelBiparDerivatives d;
    patch.Eval(border == 1 ? 1.0 : t, border == 1 ? t : 1.0, 1, d);
    largest = std::max(largest, d.du.Cross(d.dv).GetAngleTo(QelMathVector(0, 0, 1)));
  }
  return largest * 180 / QelPI;
}

// Patch 0 leans off the plane along both its inner curves, its inner pole raised so that it meets
// its neighbours at 0.55 degrees or so at most, where the fill's angular tolerance is 0.5: the
// measure finds the crease of each curve as the patch shows it, no gap, and the third curve,
// between two plane patches, clean. The check refuses it from the level on, naming the worst pair,
// and answered it below.
TEST_F(FillOwnMeasuresTest, ACreaseAlongAnInnerCurveIsMeasuredAndRefused) {
  QelFillSurfaceG1Cx2 fill(factory, 3, curves.data(), limits.data());
  const std::vector<QelFrFNurbsBipar> patches = Patches(0.03, 0.0);
  const double truth1 = CreaseOfPatch0(patches[0], 1), truth2 = CreaseOfPatch0(patches[0], 2);
  ASSERT_GT(std::max(truth1, truth2), 0.5);
  ASSERT_LT(std::max(truth1, truth2), 0.6);
  const auto deviations = fill.MeasureInnerCurves(Pointers(patches));
  ASSERT_EQ(deviations.size(), 3u);
  // Curve 0 is border 1 of patch 0; curve 2 is border 1 of patch 2 against border 2 of patch 0.
  EXPECT_NEAR(deviations[0].angle, truth1, 1e-6 * truth1);
  EXPECT_NEAR(deviations[2].angle, truth2, 1e-6 * truth2);
  EXPECT_LT(deviations[1].angle, 1e-9);
  for (const auto& deviation : deviations) EXPECT_LT(deviation.distance, 1e-9);

  fill.SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
  try {
    fill.CheckFolds(Pointers(patches), true);
    ADD_FAILURE() << "a crease of " << std::max(truth1, truth2) << " degrees was answered";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20017u);
    EXPECT_STREQ(error.GetParameter(2), "Inner G1");
    EXPECT_STREQ(error.GetParameter(3), truth1 >= truth2 ? "1" : "3") << error.GetParameter(1);
  }
  fill.SetSoftwareConfiguration(
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_Fill_InnerCurvesMeasured - 1));
  EXPECT_NO_THROW(fill.CheckFolds(Pointers(patches), true));
  // Unraised, the patches are one plane.
  fill.SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
  EXPECT_NO_THROW(fill.CheckFolds(Pointers(Patches(0.0, 0.0)), true));
}

// Patch 0's border 1 bowed off the plane by 2e-3 at its middle pole, half that at the curve's
// middle, while its neighbour's border runs straight: a gap of 1e-3 less a little, against the
// distance tolerance of 1e-3 at scale 1, and a crease too. The gap comes first.
TEST_F(FillOwnMeasuresTest, AGapAlongAnInnerCurveIsMeasuredAndRefused) {
  QelFillSurfaceG1Cx2 fill(factory, 3, curves.data(), limits.data());
  for (const double bow : {1.9e-3, 2.4e-3}) {
    SCOPED_TRACE(bow);
    const std::vector<QelFrFNurbsBipar> patches = Patches(0.0, bow);
    const auto deviations = fill.MeasureInnerCurves(Pointers(patches));
    // The nearest distance from the straight border to the bowed one: at most the bow's height
    // at the middle, bow / 2, and less only by its slope's second order, the bow being some 4e-4 of
    // the curve's length.
    EXPECT_LE(deviations[0].distance, bow / 2 * (1 + 1e-9));
    EXPECT_GE(deviations[0].distance, bow / 2 * (1 - 1e-5));
    fill.SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
    if (bow / 2 < 1e-3) {
      EXPECT_NO_THROW(fill.CheckFolds(Pointers(patches), true));
      continue;
    }
    try {
      fill.CheckFolds(Pointers(patches), true);
      ADD_FAILURE() << "a gap was answered";
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20017u);
      EXPECT_STREQ(error.GetParameter(2), "Inner G0");
      EXPECT_STREQ(error.GetParameter(3), "1");
    }
  }
}

// Patch 1 laid with its directions exchanged: each patch keeps its own sense, but patch 1's normal
// points against both its neighbours' across the inner curves they share. The fold measure finds
// it at patch 0, whose curve with patch 1 comes first, at every level.
TEST_F(FillOwnMeasuresTest, NormalsOpposedAcrossAnInnerCurveAreFoundAtEveryLevel) {
  const std::vector<QelFrFNurbsBipar> patches = Patches(0.0, 0.0, 1);
  for (const short level :
       {short{0}, static_cast<short>(QelVyrVersionLevel_Fill_FoldsSampledOnKnotSpans - 1),
        GetKqfVyrLevel()}) {
    EXPECT_EQ(QelFillSurfaceCx2::FindFold(Pointers(patches), true, level), 0) << level;
  }
  EXPECT_EQ(QelFillSurfaceCx2::FindFold(Pointers(Patches(0.0, 0.0)), true, GetKqfVyrLevel()), -1);
}

// A patch whose u derivative turns back within one narrow knot span, from 0.505 to 0.512, which
// the even grid's samples at 16/32 and 17/32 both pass over: from the level on, the samples of
// each span find the fold; below it the patch is answered.
TEST_F(FillOwnMeasuresTest, AFoldWithinANarrowSpanIsFound) {
  const std::vector<double> along = {0, 0.505, 0.512, 0.52, 1};
  const double xs[] = {0, 5.05, 4.9, 5.2, 10};  // x falls from 0.505 to 0.512
  const QelKnotVector knotsU = QelKnotVector::CreateClamped(1, along, 1);
  const QelKnotVector knotsV = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  std::vector<QelMathPoint> poles;
  for (const double x : xs) {
    poles.push_back(QelMathPoint(7e4 + x, -3e4, 20 + 0.01 * x));
    poles.push_back(QelMathPoint(7e4 + x, -3e4 + 10, 20));
  }
  const QelFrFNurbsBipar patch(QelMathNurbsBipar(nullptr, poles.data(), 0, knotsU, knotsV, 5, 2));
  EXPECT_EQ(QelFillSurfaceCx2::FindFold({&patch}, false,
                                        QelVyrVersionLevel_Fill_FoldsSampledOnKnotSpans - 1),
            -1);
  EXPECT_EQ(QelFillSurfaceCx2::FindFold({&patch}, false, GetKqfVyrLevel()), 0);
}

// A sheet of a plane leaning in x, far from the origin, linear in u and cubic in v, one Bezier
// span: x = u + 0.3 v, y = v^3 / 3 - (a + b) v^2 / 2 + a b v + lean v, z = 0.01 x, so that
// dy/dv = (v - a)(v - b) + lean. With
// a = 0.13, b = 0.145 and no lean the sheet folds back over itself for v within (a, b), between
// the even samples 4/32 and 5/32, where its normal, along z, turns over and back. `collapsed`
// draws border u = 0 to a point, where the normal vanishes and turns nothing over; `weight` is
// that of the poles of u = 1 (the sheet is rational unless it is 1); `flatten` scales y, so that
// Su and Sv lie within a few degrees of each other's line and each within a narrow cone.
QelFrFNurbsBipar Sheet(double a, double b, double lean, bool collapsed, double weight = 1.0,
                       double flatten = 1.0) {
  const double c1 = (a * b + lean) * flatten, c2 = -(a + b) / 2 * flatten, c3 = flatten / 3;
  const double ys[4] = {0, c1 / 3, 2 * c1 / 3 + c2 / 3, c1 + c2 + c3};
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 4; ++j) {
      const bool point = collapsed && i == 0;
      const double x = point ? 0.0 : i + 0.1 * j, y = point ? 0.0 : ys[j];
      poles.push_back(QelMathPoint(7e4 + x, -3e4 + y, 20 + 0.01 * x));
      weights.push_back(i == 1 ? weight : 1.0);
    }
  }
  const QelKnotVector knotsU = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  const QelKnotVector knotsV = QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1);
  const int rational = weight != 1.0 ? 1 : 0;
  return QelFrFNurbsBipar(QelMathNurbsBipar(nullptr, poles.data(), rational, knotsU, knotsV, 2, 4,
                                            rational != 0 ? weights.data() : nullptr));
}

// A fold between every sample of the measure, on a span too wide to be sampled again: found from
// the level that bounds the normal on the Bernstein coefficients, missed below it, polynomial or
// rational; sound sheets, one nearly folded and one with a border collapsed to a point, are sound
// at every level. Flattened, the tangents' cones are narrow but nearly parallel, so that they
// alone prove nothing of the normal.
TEST_F(FillOwnMeasuresTest, AFoldBetweenSamplesIsBounded) {
  const short before = QelVyrVersionLevel_Fill_FoldBoundedOnBezierSpans - 1;
  const struct {
    const char* name;
    QelFrFNurbsBipar sheet;
    int foundBefore, foundNow;
  } cases[] = {
      {"folded", Sheet(0.13, 0.145, 0.0, false), -1, 0},
      {"folded, rational", Sheet(0.13, 0.145, 0.0, false, 2.5), -1, 0},
      {"nearly folded", Sheet(0.13, 0.145, 1e-4, false), -1, -1},
      {"nearly folded, rational", Sheet(0.13, 0.145, 1e-4, false, 2.5), -1, -1},
      {"folded, flattened", Sheet(0.13, 0.145, 0.0, false, 1.0, 0.01), -1, 0},
      {"nearly folded, flattened", Sheet(0.13, 0.145, 1e-4, false, 1.0, 0.01), -1, -1},
      {"a border collapsed", Sheet(0.13, 0.13, 1e-3, true), -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QelFillSurfaceCx2::FindFold({&c.sheet}, false, before), c.foundBefore);
    EXPECT_EQ(QelFillSurfaceCx2::FindFold({&c.sheet}, false, GetKqfVyrLevel()), c.foundNow);
  }
}

// A sheet far from the origin, linear in u and v, its profile in x and z a polyline in u whose
// pieces turn by `angles` (degrees) from the side u = 0, each running up to the next of `breaks`
// and the last up to u = 1; y = v. Its normal turns with the profile about y alone, piece by piece,
// so that each sample of the fold measure's even grid of 33 x 33 reads the angle of its piece.
QelFrFNurbsBipar Profile(const std::vector<double>& breaks, const std::vector<double>& angles) {
  std::vector<double> knots = {0.0};
  knots.insert(knots.end(), breaks.begin(), breaks.end());
  knots.push_back(1.0);
  std::vector<QelMathPoint> poles;
  double x = 0.0, z = 0.0;
  for (std::size_t k = 0; k < knots.size(); ++k) {
    if (k > 0) {
      const double step = 10.0 * (knots[k] - knots[k - 1]), angle = angles[k - 1] * QelPI / 180;
      x += step * std::cos(angle);
      z += step * std::sin(angle);
    }
    for (const double y : {0.0, 10.0}) poles.push_back(QelMathPoint(7e4 + x, -3e4 + y, 20 + z));
  }
  const QelKnotVector knotsU = QelKnotVector::CreateClamped(1, knots, 1);
  const QelKnotVector knotsV = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  return QelFrFNurbsBipar(QelMathNurbsBipar(nullptr, poles.data(), 0, knotsU, knotsV,
                                            static_cast<int>(knots.size()), 2));
}

// Patches of an N-sided fill that do not fold but lean: with u = 0 a side and u = 1 an inner
// curve, one turns 45 degrees in its first cell and 55 more in its last, so that only the samples
// on the inner curve lean over the side, 100 degrees from it; one turns 60 degrees off the side
// and back to -40 at the inner curve, so that it leans over the inner curve and over no side. The
// measure of every border finds both, the former one (which skipped the samples on the inner
// curves) the second only, that of the sides the first only.
TEST_F(FillOwnMeasuresTest, APatchLeaningOverABorderIsFound) {
  constexpr double kCell = 1.0 / 32;
  const short newest = GetKqfVyrLevel();
  const short former = QelVyrVersionLevel_Fill_RemadePatchLeansOverNoSideBesideAnInnerCurve - 1;
  const struct {
    const char* name;
    QelFrFNurbsBipar patch;
    bool overASide, overABorderFormerly, overABorder;
  } cases[] = {
      {"curled over the side in its last cell", Profile({kCell / 2, 1 - kCell / 2}, {0, 45, 100}),
       true, false, true},
      {"standing over the inner curve",
       Profile({kCell / 2, 0.5 - kCell / 2, 1 - kCell / 2}, {0, 60, 10, -40}), false, true, true},
      {"leaning less than a right angle", Profile({kCell / 2, 1 - kCell / 2}, {0, 45, 80}), false,
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const struct {
      short level;
      bool everyBorder, leans;
    } measures[] = {
        {newest, false, c.overASide},
        {former, true, c.overABorderFormerly},
        {newest, true, c.overABorder},
    };
    for (const auto& m : measures) {
      std::vector<bool> leaning;
      EXPECT_EQ(QelFillSurfaceCx2::FindFold({&c.patch}, false, m.level, &leaning, m.everyBorder),
                -1);
      ASSERT_EQ(leaning.size(), 1u);
      EXPECT_EQ(leaning[0], m.leans) << m.level << (m.everyBorder ? " every border" : " sides");
    }
    EXPECT_TRUE(QelFillSurfaceCx2::KeepsItsSense(c.patch));
  }
}

// A patch whose normal turns off its side and back within a fifth of the patch, turned over
// nowhere: from the level that refuses pleats it folds once the normal stands a right angle or
// more out of the way of those an eighth of the patch before and after it (profiles out by 50
// degrees and back, or across from 0 to -30 by way of 55), and the refusal says where and by how
// much; out by 40 and back it stays sound. A steady turn of 150 degrees makes no detour at all.
// A pleat a third of an even step wide, out by 60 degrees within its own knot span and no even
// sample inside it, is read on the samples of the spans.
TEST_F(FillOwnMeasuresTest, APleatIsFoundAndDescribed) {
  const short before = QelVyrVersionLevel_Fill_PleatRefused - 1;
  const struct {
    const char* name;
    QelFrFNurbsBipar patch;
    const char* detour;  // in the refusal, or null when the patch is sound
  } cases[] = {
      {"out by 50 degrees and back", Profile({0.4, 0.6}, {0, 50, 0}), "a detour of 100.0 degrees"},
      {"out by 55 degrees, back to -30", Profile({0.45, 0.55}, {0, 55, -30}),
       "leans 55.0 and 85.0 degrees from the normals an eighth of the patch away on its iso line "
       "in u, which lie 30.0 degrees apart, a detour of 110.0 degrees"},
      {"out by 60 degrees and back between two even samples", Profile({0.505, 0.515}, {0, 60, 0}),
       "at (0.505, 0.031) of its parameter ranges its normal leans 60.0 and 60.0 degrees from the "
       "normals an eighth of the patch away on its iso line in u, which lie 0.0 degrees apart, a "
       "detour of 120.0 degrees"},
      {"out by 40 degrees and back", Profile({0.4, 0.6}, {0, 40, 0}), nullptr},
      {"a steady turn of 150 degrees", Profile({0.3, 0.7}, {0, 75, 150}), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QelFillSurfaceCx2::FindFold({&c.patch}, false, before), -1);
    EXPECT_EQ(QelFillSurfaceCx2::FindFold({&c.patch}, false, GetKqfVyrLevel()),
              c.detour != nullptr ? 0 : -1);
    try {
      QelFillSurfaceCx2::RaiseIfPleated(c.patch, 4);
      EXPECT_EQ(c.detour, nullptr);
    } catch (const QelFrFOpeInputError& error) {
      ASSERT_NE(c.detour, nullptr);
      EXPECT_EQ(error.GetId(), 0x20017u);
      EXPECT_STREQ(error.GetParameter(2), "Fold");
      const std::string text = error.GetParameter(1);
      EXPECT_EQ(text.rfind("Patch 5 of the fill pleats", 0), 0u) << text;
      EXPECT_NE(text.find(c.detour), std::string::npos) << text;
    }
  }
}

// A sheet far from the origin whose profile in x and z rises by `rise` (times the width) over a
// first span [0, w] of u, a cubic whose slope starts and ends level, and runs level beyond it, C0
// at w; y = v. With `back` the cubic rises and comes back level, its normal turning out by
// atan(1.5 rise) and back within the span; without, it runs from level to that slope and keeps
// it, a steady turn.
QelFrFNurbsBipar Ridge(double width, double rise, bool back) {
  const double h = rise * width;
  std::vector<QelMathPoint> profile;
  if (back) {
    profile = {{0, 0, 0}, {width / 3, 0, 0}, {2 * width / 3, 0, h}, {width, 0, h}};
  } else {
    profile = {{0, 0, 0}, {width / 3, 0, 0}, {2 * width / 3, 0, h / 2}, {width, 0, h}};
  }
  // Beyond the span, level or on at the end slope, at thirds.
  const double endSlope = back ? 0.0 : 1.5 * h / width;
  for (int k = 1; k <= 3; ++k) {
    const double x = width + (1 - width) * k / 3;
    profile.push_back(QelMathPoint(x, 0, h + endSlope * (x - width)));
  }
  std::vector<QelMathPoint> poles;
  for (const QelMathPoint& q : profile) {
    for (const double y : {0.0, 1.0}) {
      poles.push_back(QelMathPoint(7e4 + 10 * q.GetX(), -3e4 + 10 * y, 20 + 10 * q.GetZ()));
    }
  }
  const QelKnotVector knotsU = QelKnotVector::CreateClamped(3, std::vector<double>{0, width, 1}, 3);
  const QelKnotVector knotsV = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  return QelFrFNurbsBipar(QelMathNurbsBipar(nullptr, poles.data(), 0, knotsU, knotsV, 7, 2));
}

// A pleat all within an eighth of a side and within the first knot span, narrower than an even
// step: the samples of the spans that lie inside it lean from each other by a few degrees and
// from those beyond it by 70, so that read against the first inner sample, itself inside, it made
// no detour and was answered. From the level that reads the patch again where the bound of its
// normal leaves the samples, it is read against the side and refused with the figure. A steady
// turn of the same 70 degrees within the span stays sound.
TEST_F(FillOwnMeasuresTest, APleatBesideASideWithinItsFirstSpanIsFound) {
  const short before = QelVyrVersionLevel_Fill_PleatReadWhereTheNormalMayLeaveItsSamples - 1;
  const short from = QelVyrVersionLevel_Fill_PleatReadWhereTheNormalMayLeaveItsSamples;
  const struct {
    const char* name;
    QelFrFNurbsBipar patch;
    bool pleats;
  } cases[] = {
      {"out by 70 degrees and back", Ridge(0.004, 1.83, true), true},
      {"a steady turn to 70 degrees", Ridge(0.004, 1.83, false), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QelFillSurfaceCx2::FindFold({&c.patch}, false, before), -1);
    EXPECT_EQ(QelFillSurfaceCx2::FindFold({&c.patch}, false, from), c.pleats ? 0 : -1);
    EXPECT_EQ(QelFillSurfaceCx2::FindFold({&c.patch}, false, GetKqfVyrLevel()), c.pleats ? 0 : -1);
    try {
      QelFillSurfaceCx2::RaiseIfPleated(c.patch, 0, from);
      EXPECT_FALSE(c.pleats);
    } catch (const QelFrFOpeInputError& error) {
      ASSERT_TRUE(c.pleats);
      const std::string text = error.GetParameter(1);
      EXPECT_EQ(text.rfind("Patch 1 of the fill pleats", 0), 0u) << text;
    }
  }
}

// A sheet far from the origin whose profile in x and z turns up fast near u = 0.08, by `tilt`
// within a span 0.004 wide, and back slowly over the next 0.4, the turn scaled along v from 1 at
// v = 0 to `last` at v = 1 (a linear v, y = v, of `spansV` even spans), then runs level; with
// `ridge`, its last span [0.996, 1] holds the ridge of `Ridge` beside the side u = 1, out by 70
// degrees and back.
// The fast turn leaves the Bernstein bound of the normal unproven by the samples over some 180
// pieces where it is steepest, which come first in the order the pieces are listed, and the
// ridge's after them.
QelFrFNurbsBipar RidgeBehindATurn(double tilt, double last, bool ridge, int spansV = 1) {
  const double a = 2.5 / 32, d = 0.004, back = 0.4, width = 0.004;
  const double slope = std::tan(tilt * QelPI / 180);
  const double up = slope * d / 2, top = up + slope * back / 2, h = ridge ? 1.83 * width : 0.0;
  // The Bezier poles of each span in z, turned (scaled along v) and not.
  const std::vector<std::array<double, 4>> turned = {{0, 0, 0, 0},
                                                     {0, 0, up - slope * d / 3, up},
                                                     {up, up + slope * back / 3, top, top},
                                                     {top, top, top, top},
                                                     {top, top, top, top}};
  const std::vector<double> knots = {0, a, a + d, a + d + back, 1 - width, 1};
  std::vector<QelMathPoint> poles;
  for (std::size_t span = 0; span < turned.size(); ++span) {
    for (int k = span == 0 ? 0 : 1; k <= 3; ++k) {
      const double x = knots[span] + (knots[span + 1] - knots[span]) * k / 3;
      const double z = span + 1 == turned.size() && k >= 2 ? h : 0.0;
      for (int j = 0; j <= spansV; ++j) {
        const double y = static_cast<double>(j) / spansV;
        const double z0 = turned[span][k] * ((1 - y) + last * y) + z;
        poles.push_back(QelMathPoint(7e4 + 10 * x, -3e4 + 10 * y, 20 + 10 * z0));
      }
    }
  }
  std::vector<double> evenV;
  for (int j = 0; j <= spansV; ++j) evenV.push_back(static_cast<double>(j) / spansV);
  const QelKnotVector knotsU = QelKnotVector::CreateClamped(3, knots, 3);
  const QelKnotVector knotsV = QelKnotVector::CreateClamped(1, evenV, 1);
  return QelFrFNurbsBipar(QelMathNurbsBipar(nullptr, poles.data(), 0, knotsU, knotsV,
                                            static_cast<int>(poles.size()) / (spansV + 1),
                                            spansV + 1));
}

// The ridge beside a side, behind a turn that leaves many pieces of the patch unproven ahead of
// it, is answered below a level and refused with the ridge's figure from it; the turn alone is
// sound at both. Behind 150 to 250 pieces, the reading on the grid cut at the first pieces, as
// many as keep it within 1024 samples a direction (about 140), cut nothing across the ridge until
// the level that reads every piece listed. Behind 1024 to 4869, a turn of 46 degrees over a
// linear v or of 50 to 60 degrees, the ridge's pieces were never listed until the level that
// reads past the list, on grids that take each piece's cuts once.
TEST_F(FillOwnMeasuresTest, APleatBehindManyUnprovenPiecesIsFound) {
  const short everyPiece = QelVyrVersionLevel_Fill_PleatReadOnEveryPieceLeftUnproven;
  const short pastTheList = QelVyrVersionLevel_Fill_PleatReadPastThePiecesListed;
  const struct {
    short from;
    double tilt, last;
    std::size_t fewest, most;  // pieces the turn leaves unproven
  } cases[] = {{everyPiece, 46, 0.75, 142, 255},    {everyPiece, 46, 0.8, 142, 255},
               {everyPiece, 46, 0.85, 142, 255},    {pastTheList, 46, 1.0, 1001, 65536},
               {pastTheList, 50, 0.8, 1001, 65536}, {pastTheList, 55, 1.0, 1001, 65536},
               {pastTheList, 60, 0.85, 1001, 65536}};
  for (const auto& c : cases) {
    SCOPED_TRACE("turn of " + std::to_string(c.tilt) + " scaled to " + std::to_string(c.last) +
                 " from " + std::to_string(c.from));
    const short before = c.from - 1;
    const QelFrFNurbsBipar turn = RidgeBehindATurn(c.tilt, c.last, false);
    const QelFrFNurbsBipar ridge = RidgeBehindATurn(c.tilt, c.last, true);
    const std::size_t pieces =
        PiecesWhereTheNormalMayLeaveItsSamples(turn, 32, QelPI / 4, 4, 65537).size();
    EXPECT_GE(pieces, c.fewest);
    EXPECT_LE(pieces, c.most);
    for (const short level : {before, c.from}) {
      EXPECT_EQ(QelFillSurfaceCx2::FindFold({&turn}, false, level), -1) << level;
    }
    EXPECT_EQ(QelFillSurfaceCx2::FindFold({&ridge}, false, before), -1);
    EXPECT_NO_THROW(QelFillSurfaceCx2::RaiseIfPleated(ridge, 0, before));
    EXPECT_EQ(QelFillSurfaceCx2::FindFold({&ridge}, false, c.from), 0);
    try {
      QelFillSurfaceCx2::RaiseIfPleated(ridge, 0, c.from);
      ADD_FAILURE() << "no pleat named";
    } catch (const QelFrFOpeInputError& error) {
      const std::string text = error.GetParameter(1);
      EXPECT_EQ(text.rfind("Patch 1 of the fill pleats", 0), 0u) << text;
    }
  }
}

// The fold readings kept over a run are kept by what the level reads: the ridge read before the
// level that reads every piece, then from it, then before it again, in one run's keeping, reads
// as it does with nothing kept.
TEST_F(FillOwnMeasuresTest, FoldReadingsKeptAnswerByTheLevelAsked) {
  const short before = QelVyrVersionLevel_Fill_PleatReadOnEveryPieceLeftUnproven - 1;
  const short from = QelVyrVersionLevel_Fill_PleatReadOnEveryPieceLeftUnproven;
  const QelFrFNurbsBipar ridge = RidgeBehindATurn(46, 0.8, true);
  const QelFillSurfaceCx2::FoldReadingsKept kept;
  for (const short level : {before, from, before}) {
    EXPECT_EQ(QelFillSurfaceCx2::FindFold({&ridge}, false, level), level == from ? 0 : -1) << level;
  }
  EXPECT_EQ(kept.GetNumberKept(), 2u);
}

// One sound sheet, the fast turn of 80 degrees over a linear v of 127 or 255 spans: each span
// cuts the cells the turn crosses, and the bound leaves 40448 or 73216 pieces unproven. The first
// are all read, and the sheet is answered at every level; the second cannot all be listed, and
// from the level that reads past the list the sheet is refused "Fold", naming the most pieces
// that are listed, where it was answered unread.
TEST_F(FillOwnMeasuresTest, ASheetWhosePiecesCannotAllBeListedIsRefusedNamingTheCap) {
  const short before = QelVyrVersionLevel_Fill_PleatReadPastThePiecesListed - 1;
  const short from = QelVyrVersionLevel_Fill_PleatReadPastThePiecesListed;
  QelFillSurfaceG1Cx2 fill(factory, 3, curves.data(), limits.data());
  fill.SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
  for (const int spansV : {127, 255}) {
    SCOPED_TRACE(std::to_string(spansV) + " spans in v");
    const QelFrFNurbsBipar sheet = RidgeBehindATurn(80, 1.0, false, spansV);
    const bool listed = spansV < 255;
    EXPECT_EQ(PiecesWhereTheNormalMayLeaveItsSamples(sheet, 32, QelPI / 4, 4, 65537).size(),
              listed ? 40448u : 65537u);
    EXPECT_EQ(QelFillSurfaceCx2::FindFold({&sheet}, false, before), -1);
    EXPECT_EQ(QelFillSurfaceCx2::FindFold({&sheet}, false, from), listed ? -1 : 0);
    try {
      fill.CheckFolds({&sheet}, false);
      EXPECT_TRUE(listed) << "a sheet left unread was answered";
    } catch (const QelFrFOpeInputError& error) {
      ASSERT_FALSE(listed) << error.what();
      EXPECT_EQ(error.GetId(), 0x20017u);
      EXPECT_STREQ(error.GetParameter(2), "Fold");
      const std::string text = error.GetParameter(1);
      EXPECT_EQ(text.rfind("Patch 1 of the fill is not read for pleats", 0), 0u) << text;
      EXPECT_NE(text.find("more than 65536 pieces"), std::string::npos) << text;
    }
  }
}

// A bicubic sheet of 64 by 64 even spans far from the origin, z = h(s) over s = (u + v) / sqrt 2,
// whose h turns by 60 degrees, from -30 to 30, within a thousandth of the sheet about the diagonal
// (h = w tan 30 log cosh(s / w)); with `lift`, the row of poles next to side u = 1 is raised by
// it, a ridge beside the side within its last span. The bound leaves 2876 pieces of the crease
// unproven, each with cuts of its own in both directions, and the ridge's after them.
QelFrFNurbsBipar CreaseAcrossTheDiagonal(double lift, double kWidth = 0.001,
                                         double turn = QelPI / 3) {
  constexpr int kSpans = 64;
  constexpr int kPoles = kSpans + 3;
  std::vector<double> knots, greville;
  for (int k = 0; k <= kSpans; ++k) knots.push_back(static_cast<double>(k) / kSpans);
  for (int i = 0; i < kPoles; ++i) {
    double sum = 0.0;
    for (int q = i - 2; q <= i; ++q) sum += std::clamp(q, 0, kSpans) / static_cast<double>(kSpans);
    greville.push_back(sum / 3);
  }
  const double slope = std::tan(turn / 2);
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < kPoles; ++i) {
    for (int j = 0; j < kPoles; ++j) {
      const double s = (greville[i] + greville[j] - 1) / std::sqrt(2.0);
      const double z =
          slope * kWidth * std::log(std::cosh(s / kWidth)) + (i == kPoles - 2 ? lift : 0);
      poles.push_back(QelMathPoint(7e4 + 10 * greville[i], -3e4 + 10 * greville[j], 20 + 10 * z));
    }
  }
  const QelKnotVector even = QelKnotVector::CreateClamped(3, knots, 1);
  return QelFrFNurbsBipar(QelMathNurbsBipar(nullptr, poles.data(), 0, even, even, kPoles, kPoles));
}

// The crease's pieces share no cut, so that the grids of the level that reads past the list, of a
// million samples each, would take 5.3 million for them, more than a patch reads: the sound crease
// was refused there, and is read on small grids and answered from the level after it. With a ridge
// of 0.01 beside its side, those small grids find the pleat.
TEST_F(FillOwnMeasuresTest, ACreaseAskewToTheIsoLinesIsReadOnSmallGrids) {
  const short large = QelVyrVersionLevel_Fill_PleatPiecesReadOnSmallGridsWhereLargeTakeTooMany - 1;
  const short small = QelVyrVersionLevel_Fill_PleatPiecesReadOnSmallGridsWhereLargeTakeTooMany;
  ASSERT_GE(large, QelVyrVersionLevel_Fill_PleatReadPastThePiecesListed);
  const QelFrFNurbsBipar crease = CreaseAcrossTheDiagonal(0.0);
  EXPECT_EQ(PiecesWhereTheNormalMayLeaveItsSamples(crease, 32, QelPI / 4, 4, 65537).size(), 2876u);
  const auto refusal = [](const QelFrFNurbsBipar& patch, short level) {
    try {
      QelFillSurfaceCx2::RaiseIfPleated(patch, 0, level);
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20017u);
      return std::string(error.GetParameter(1));
    }
    return std::string();
  };
  EXPECT_EQ(QelFillSurfaceCx2::FindFold({&crease}, false, large), 0);
  const std::string unread = refusal(crease, large);
  EXPECT_EQ(unread.rfind("Patch 1 of the fill is not read for pleats", 0), 0u) << unread;
  EXPECT_NE(unread.find("over 2876 pieces"), std::string::npos) << unread;
  EXPECT_EQ(QelFillSurfaceCx2::FindFold({&crease}, false, small), -1);
  EXPECT_EQ(refusal(crease, small), "");

  const QelFrFNurbsBipar ridge = CreaseAcrossTheDiagonal(0.01);
  EXPECT_EQ(refusal(ridge, large).rfind("Patch 1 of the fill is not read for pleats", 0), 0u);
  EXPECT_EQ(QelFillSurfaceCx2::FindFold({&ridge}, false, small), 0);
  const std::string pleat = refusal(ridge, small);
  EXPECT_EQ(pleat.rfind("Patch 1 of the fill pleats", 0), 0u) << pleat;
}

// A bend of 120 degrees 0.02 wide across the same diagonal leaves 21130 pieces unproven, which the
// small grids read on 4.21 million samples, just past what a patch reads: the sound bend was
// refused unread there, and from the level that packs the pieces by their cost it is read and
// answered.
TEST_F(FillOwnMeasuresTest, AWideBendAskewToTheIsoLinesIsReadOnGridsPackedByColumnsOrRows) {
  const short small = QelVyrVersionLevel_Fill_PleatPiecesPackedByColumnsOrRows - 1;
  const short byCost = QelVyrVersionLevel_Fill_PleatPiecesPackedByColumnsOrRows;
  ASSERT_GE(small, QelVyrVersionLevel_Fill_PleatPiecesReadOnSmallGridsWhereLargeTakeTooMany);
  const QelFrFNurbsBipar bend = CreaseAcrossTheDiagonal(0.0, 0.02, 2 * QelPI / 3);
  EXPECT_EQ(PiecesWhereTheNormalMayLeaveItsSamples(bend, 32, QelPI / 4, 4, 65537).size(), 21130u);
  std::string unread;
  try {
    QelFillSurfaceCx2::RaiseIfPleated(bend, 0, small);
  } catch (const QelFrFOpeInputError& error) {
    unread = error.GetParameter(1);
  }
  EXPECT_NE(unread.find("over 21130 pieces, whose cut grids take 4210206 samples"),
            std::string::npos)
      << unread;
  EXPECT_EQ(QelFillSurfaceCx2::FindFold({&bend}, false, small), 0);
  EXPECT_EQ(QelFillSurfaceCx2::FindFold({&bend}, false, byCost), -1);
  EXPECT_NO_THROW(QelFillSurfaceCx2::RaiseIfPleated(bend, 0, byCost));
}

// A patch that dents, S(u, v) = C + (u + v, f(v), d u) far from the origin, with f(v) = d v +
// g (v - 1/2)^3: Su = (1, 0, d) and Sv = (1, f', 0) run within a degree of each other about
// v = 1/2, where f' falls to d, and the normal (-d f', d, f') swings there from 45 to 83 degrees
// off the y axis within a tenth of the patch, turning over nowhere. Only the dent measure sees it:
// the check answers it below that level and refuses it from it on, saying how far the normal turns
// between neighbouring samples of the even grid. With a slope of 0.2 for d the iso lines cross
// well everywhere and the same swing, spread over the patch, is no dent.
TEST_F(FillOwnMeasuresTest, ADentIsFoundAndDescribed) {
  constexpr double kCubic = 1.3;  // g
  constexpr int kEvenSteps = 32;  // of the fold measure's grid
  const QelMathPoint origin(1e5, -7e4, 3e4);
  QelFillSurfaceG1Cx2 fill(factory, 3, curves.data(), limits.data());
  for (const double slope : {0.005, 0.2}) {
    SCOPED_TRACE("slope " + std::to_string(slope));
    const auto f = [&](double v) { return slope * v + kCubic * std::pow(v - 0.5, 3); };
    const auto df = [&](double v) { return slope + 3 * kCubic * (v - 0.5) * (v - 0.5); };
    // The Bezier poles of the cubic f from its end values and slopes; those of linear functions
    // at thirds.
    const double y[4] = {f(0), f(0) + df(0) / 3, f(1) - df(1) / 3, f(1)};
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        poles.push_back(origin + QelMathVector((i + j) / 3.0, y[j], slope * i / 3.0));
      }
    }
    const QelFrFNurbsBipar patch(config, poles.data(), 4, 4);
    const bool dents = slope < 0.1;
    // The largest turn of the exact normal between neighbouring samples of an iso line in v; in u
    // it does not turn.
    const auto normal = [&](double v) { return QelMathVector(-slope * df(v), slope, df(v)); };
    double turn = 0.0;
    for (int b = 0; b < kEvenSteps; ++b) {
      turn = std::max(
          turn, normal(double(b) / kEvenSteps).GetAngleTo(normal(double(b + 1) / kEvenSteps)));
    }
    turn *= 180 / QelPI;
    if (dents) {
      ASSERT_GT(turn, 15.0);
    }

    EXPECT_EQ(QelFillSurfaceCx2::FindFold({&patch}, false, QelVyrVersionLevel_Fill_DentRefused - 1),
              -1);
    EXPECT_EQ(QelFillSurfaceCx2::FindFold({&patch}, false, GetKqfVyrLevel()), dents ? 0 : -1);
    fill.SetSoftwareConfiguration(
        GetVyrSoftwareConfiguration(QelVyrVersionLevel_Fill_DentRefused - 1));
    EXPECT_NO_THROW(fill.CheckFolds({&patch}, false));
    fill.SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
    try {
      fill.CheckFolds({&patch}, false);
      EXPECT_FALSE(dents) << "a dent was answered";
    } catch (const QelFrFOpeInputError& error) {
      ASSERT_TRUE(dents) << error.what();
      EXPECT_EQ(error.GetId(), 0x20017u);
      EXPECT_STREQ(error.GetParameter(2), "Fold");
      EXPECT_STREQ(error.GetParameter(3), "1");
      const std::string text = error.GetParameter(1);
      double u = 0, v = 0, between = 0, turned = 0;
      ASSERT_EQ(std::sscanf(text.c_str(),
                            "Patch 1 of the fill dents: at (%lf, %lf) of its parameter ranges its "
                            "iso lines lie %lf degrees apart and its normal turns %lf",
                            &u, &v, &between, &turned),
                4)
          << text;
      EXPECT_NEAR(turned, turn, 0.06) << text;
      EXPECT_LT(between, 2.0) << text;
      EXPECT_LT(std::fabs(v - 0.5), 0.1) << text;
    }
  }
}

}  // namespace
}  // namespace galvorn
