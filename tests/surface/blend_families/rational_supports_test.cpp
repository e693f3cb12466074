// Blends at curvature continuity between rational supports whose weights swing from pole to
// pole: the analytic blend on sheets that wave along the curve, on each of their four borders, run
// either way, far from the origin and at model scales 1e-3 and 1e3; the geometric blend on
// supports of degrees 6 and 7. Every success is measured from its geometry: the border against
// the curve by nearest points, the normals, and the normal curvature across against the support's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/blend/analytic_blend_surface.h"
#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "surface/blend/blend_cases.h"
#include "surface/blend/joint_measures.h"

namespace galvorn {
namespace {

using joint_measures::Joint;
using joint_measures::SheetShape;

/// Where a side's curve lies on its sheet: the border u = first (0), u = last (1), v = first (2)
/// or v = last (3) of the sheet, run with its parameter or against it.
struct Placement {
  int border = 0;
  bool reversed = false;
};

/// The shape whose border a = 0 of `map` is the given border of the sheet: the sheet's (x, y)
/// reads (a, b) turned over or exchanged. An exchange turns the sheet's normal over.
SheetShape Placed(SheetShape shape, int border) {
  const auto map = shape.map;
  shape.map = [map, border](double x, double y) {
    switch (border) {
      case 1:
        return map(1 - x, y);
      case 2:
        return map(y, x);
      case 3:
        return map(1 - y, x);
      default:
        return map(x, y);
    }
  };
  if (border >= 2) {
    std::swap(shape.degreeU, shape.degreeV);
    std::swap(shape.innerU, shape.innerV);
  }
  return shape;
}

QelPLine* CurveOn(const QelGeoFactory& factory, const QelNurbsSurface* sheet, Placement place) {
  const QelSurLimits& l = sheet->GetLimits();
  double from = place.border < 2 ? l.GetVLow() : l.GetULow();
  double to = place.border < 2 ? l.GetVHigh() : l.GetUHigh();
  if (place.reversed) std::swap(from, to);
  switch (place.border) {
    case 0:
      return factory.CreatePLine(QelSurParam(l.GetULow(), from), QelSurParam(l.GetULow(), to),
                                 sheet);
    case 1:
      return factory.CreatePLine(QelSurParam(l.GetUHigh(), from), QelSurParam(l.GetUHigh(), to),
                                 sheet);
    case 2:
      return factory.CreatePLine(QelSurParam(from, l.GetVLow()), QelSurParam(to, l.GetVLow()),
                                 sheet);
    default:
      return factory.CreatePLine(QelSurParam(from, l.GetVHigh()), QelSurParam(to, l.GetVHigh()),
                                 sheet);
  }
}

/// A blend between two rational sheets facing across a gap that widens along the curve.
struct RationalCase {
  std::string name;
  SheetShape first, second;
  Placement onFirst, onSecond;
  int continuity[2];
  double scale = 1;
};

/// Sheets that wave along the curve, of weights 1 + 0.3 sin(1.7 i + 2.3 j) over pole (i, j), of
/// uneven knots and degrees 2 to 5: the weights of the rows next to the curve fall steeply at
/// some poles, where a blend's rows continued from them lose their weights.
std::vector<RationalCase> RationalCases() {
  std::vector<RationalCase> cases;
  for (int variant = 0; variant < 32; ++variant) {
    const double amplitude = 0.3 + 0.4 * (variant % 4);
    const double wave = 2 + variant % 3;
    const double widen = 0.5 * (variant / 3 % 3);
    const double scale = variant % 8 == 5 ? 1e-3 : variant % 8 == 6 ? 1e3 : 1;
    const double far = variant % 4 == 3 ? 2e5 * scale : 0;
    const QelMathVector origin(0.6 * far, -0.48 * far, 0.64 * far);
    SheetShape p;
    p.degreeU = 3 + variant % 2;
    p.degreeV = 3 + variant / 2 % 3;
    p.innerU = {0.15, 0.55};
    p.innerV = variant % 2 ? std::vector<double>{0.3} : std::vector<double>{0.3, 0.42, 0.8};
    p.rational = true;
    p.size = scale;
    p.origin = origin;
    p.map = [amplitude, wave](double a, double b) {
      return QelMathPoint(3 * a + 0.2 * b * b, 2 * b + 0.1 * a * a,
                          amplitude * std::sin(1.3 * a + wave * b) + 0.2 * a * b);
    };
    SheetShape q;
    q.degreeU = 2 + variant % 4;
    q.degreeV = 3;
    q.innerU = {0.62};
    q.innerV = {0.5};
    q.rational = variant % 3 != 2;
    q.size = scale;
    q.origin = origin;
    q.map = [widen, amplitude](double a, double b) {
      return QelMathPoint(-1 - 3 * widen * b - 2.5 * a + 0.3 * b, 2 * b + 0.1 * a * a,
                          amplitude * std::cos(2 * a - 2 * b) + 0.4 * a);
    };
    RationalCase row;
    row.onFirst = {variant % 4, variant / 4 % 2 == 1};
    row.onSecond = {variant / 2 % 4, variant % 5 == 3};
    row.first = Placed(p, row.onFirst.border);
    row.second = Placed(q, row.onSecond.border);
    // Curvature on both sides, or on one beside tangency or position.
    const int other = variant % 6 == 1 ? 1 : variant % 6 == 4 ? 0 : 2;
    row.continuity[0] = variant % 12 == 7 ? other : 2;
    row.continuity[1] = variant % 12 == 7 ? 2 : other;
    row.scale = scale;
    row.name = "variant " + std::to_string(variant) + ", borders " +
               std::to_string(row.onFirst.border) + (row.onFirst.reversed ? " reversed" : "") +
               " and " + std::to_string(row.onSecond.border) +
               (row.onSecond.reversed ? " reversed" : "") + ", G" +
               std::to_string(row.continuity[0]) + " and G" + std::to_string(row.continuity[1]) +
               (far > 0 ? ", far" : "") + ", scale " + std::to_string(scale);
    cases.push_back(row);
  }
  return cases;
}

/// The border of `surface` on a side meets it as its continuity asks: the curve within the
/// resolution, the normals within the angle resolution, and the normal curvature across within a
/// tenth of the support's, or of ten curvature resolutions where that is larger.
void ExpectMeets(const QelGeoFactory* model, const QelNurbsSurface& surface,
                 const QelNurbsSurface& support, const QelPLine& line, int continuity) {
  const joint_measures::FootFunction foot = joint_measures::NearestOnLine(model, line);
  const joint_measures::Border border = joint_measures::NearestBorder(surface, foot);
  const Joint joint = joint_measures::MeasureJoint(surface, border.iso, border.value, support, foot,
                                                   continuity, 10 * model->GetResolution(2));
  EXPECT_LT(joint.gap, model->GetResolution()) << "off the curve";
  if (continuity >= 1) {
    EXPECT_LE(joint.angle, model->GetResolution(1)) << "off tangency";
  }
  if (continuity >= 2) {
    EXPECT_LE(joint.curvature, 0.1) << "off curvature";
  }
}

/// Every weight of a surface is a positive number.
void ExpectPositiveWeights(const QelNurbsSurface& surface) {
  const double* weights = surface.GetWeights();
  if (!weights) return;
  const int count = surface.GetNumberOfControlPointsU() * surface.GetNumberOfControlPointsV();
  EXPECT_GT(*std::min_element(weights, weights + count), 0.0) << "the least weight";
}

class BlendRationalSupportsTest : public GeometryTest {};

// The analytic blend continues a rational support's rows in homogeneous coordinates, scaled by
// one factor common to all columns that keeps their weights positive. A linear factor could not
// on these sheets: where the weights of the support's rows fall steeply it would have to lower
// the curvature row's weight at one column while it lifts it at another, and the blend refused
// 11 of 12 such cases at G2. The factor's square term lifts that row alone and keeps the
// curvature of the border, so every case is blended, its curvature across that of its supports.
TEST_F(BlendRationalSupportsTest, AnalyticBlendMeetsRationalSupportsAtCurvature) {
  const int former = QelVyrVersionLevel_AnalyticBlend_RationalCurvatureRowLifted - 1;
  int formerRefusals = 0;
  for (const RationalCase& c : RationalCases()) {
    SCOPED_TRACE(c.name);
    QelGeoFactory* model =
        VyrCreateRootContainer("QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(c.scale));
    {
      const QelNurbsSurface* p = joint_measures::Sheet(*model, c.first);
      const QelNurbsSurface* q = joint_measures::Sheet(*model, c.second);
      const QelPLine* onP = CurveOn(*model, p, c.onFirst);
      const QelPLine* onQ = CurveOn(*model, q, c.onSecond);
      for (const int level : {int(GetKqfVyrLevel()), former}) {
        blend_cases::AnalyticBlendHolder blend{
            QelCreateAnalyticBlendSurface(model, GetVyrSoftwareConfiguration(level), onP,
                                          onP->GetLimits(), onQ, onQ->GetLimits())};
        int o1 = 0, o2 = 0, s1 = 0, s2 = 0;
        blend->SetDefaultConfiguration(o1, o2, s1, s2);
        blend->SetContinuity(1, c.continuity[0]);
        blend->SetContinuity(2, c.continuity[1]);
        try {
          blend->Run();
        } catch (const QelError& error) {
          EXPECT_EQ(level, former) << error.what();
          ++formerRefusals;
          continue;
        }
        blend->BeginningSurface();
        ASSERT_TRUE(blend->NextSurface());
        const QelNurbsSurface& surface = *blend->GetSurface();
        ExpectPositiveWeights(surface);
        ExpectMeets(model, surface, *p, *onP, c.continuity[0]);
        ExpectMeets(model, surface, *q, *onQ, c.continuity[1]);
      }
    }
    QelCloseVyrContainer(model);
  }
  EXPECT_GT(formerRefusals, 8) << "the former rows refuse such supports";
}

/// A rational sheet whose weights swing over its poles as 1 + amplitude sin(1.7 i + 2.3 j + phase),
/// or as exp(amplitude sin(...)) when `spread`: from 0.74 to 1.35 for 0.3.
QelNurbsSurface* SwingingSheet(const QelGeoFactory& factory, const SheetShape& shape,
                               double amplitude, bool spread, double phase) {
  const std::vector<double> gu = joint_measures::Greville(shape.degreeU, shape.innerU);
  const std::vector<double> gv = joint_measures::Greville(shape.degreeV, shape.innerV);
  QelMathGridOfPoints poles(int(gu.size()), int(gv.size()));
  std::vector<double> weights(gu.size() * gv.size());
  for (size_t i = 0; i < gu.size(); ++i) {
    for (size_t j = 0; j < gv.size(); ++j) {
      poles.SetPoint(
          QelMathPoint() + shape.origin + shape.size * QelMathVector(shape.map(gu[i], gv[j])),
          int(i), int(j));
      const double swing = amplitude * std::sin(1.7 * i + 2.3 * j + phase);
      weights[i * gv.size() + j] = spread ? std::exp(swing) : 1 + swing;
    }
  }
  return factory.CreateNurbsSurface(joint_measures::Knots(shape.degreeU, 0, 1, shape.innerU),
                                    joint_measures::Knots(shape.degreeV, 0, 1, shape.innerV), true,
                                    poles, weights.data());
}

/// The normal curvature across a G2 border of a blend, against its support's, relative to the
/// larger of the support's and ten curvature resolutions.
double CurvatureMiss(const QelGeoFactory* model, const QelNurbsSurface& surface,
                     const QelNurbsSurface& support, const QelPLine& line) {
  const joint_measures::FootFunction foot = joint_measures::NearestOnLine(model, line);
  const joint_measures::Border border = joint_measures::NearestBorder(surface, foot);
  return joint_measures::MeasureJoint(surface, border.iso, border.value, support, foot, 2,
                                      10 * model->GetResolution(2))
      .curvature;
}

/// The same surface, its poles moved by -`shift` (exactly, for poles far from the origin beside a
/// shift of their size), so that its derivatives are evaluated near the origin: 1e5 sizes out the
/// rounding of the evaluation alone swamps a curvature across.
QelNurbsSurface* MovedBack(const QelGeoFactory& factory, const QelNurbsSurface& surface,
                           const QelMathVector& shift) {
  const int nu = surface.GetNumberOfControlPointsU(), nv = surface.GetNumberOfControlPointsV();
  QelMathGridOfPoints poles(nu, nv);
  for (int i = 0; i < nu; ++i) {
    for (int j = 0; j < nv; ++j)
      poles.SetPoint(surface.GetOneControlPoint(i + 1, j + 1) - shift, i, j);
  }
  return factory.CreateNurbsSurface(*surface.GetKnotVectorU(), *surface.GetKnotVectorV(),
                                    surface.IsRational(), poles, surface.GetWeights());
}

// Beside a rational support of short first span across, whose weights swing along the curve, the
// rows continued in homogeneous coordinates need a common factor to keep their weights: the
// curvature row's weights fall with the square of the tangent factor. A linear factor that lifted
// both rows grew to thousands of times the border's weight; the rows then stood near the border
// pole with great weights, and the blend's curvature across came out of the difference of large
// homogeneous values, up to 0.32 of the support's off (three times what G2 allows) at the origin
// and 0.86 1e5 sizes out, and 1e-4 to 4e-3 where it stayed within what G2 allows. The least
// linear factor that the tangent row needs and the square term on the curvature row alone keep it
// within 6e-6 at the origin and 1e-4 far out (measured moved back): the construction is exact and
// only rounding remains. Sheets 3e3 wide, G2 on both sides.
/// A blend at G2 on both sides between a sheet of weights 1 + amplitude sin(1.7 i + 2.3 j + phase)
/// over pole (i, j), or exp(amplitude sin(...)) when `spread`, of degree `degreeAcross` and first
/// span `firstSpan` across, and a sheet of weights 1 + 0.3 sin(...), both `scale` wide; the curves
/// on their borders u = first, both reversed where asked.
struct SteepRow {
  int degreeAcross;
  double amplitude;
  bool spread;
  double phase;
  double scale = 1e3;
  double firstSpan = 0.2;
  bool reversed = false;
};

std::string Name(const SteepRow& row, double far) {
  return "degree " + std::to_string(row.degreeAcross) + ", swing " + std::to_string(row.amplitude) +
         (row.spread ? " spread" : "") + ", phase " + std::to_string(row.phase) + ", scale " +
         std::to_string(row.scale) + ", first span " + std::to_string(row.firstSpan) +
         (row.reversed ? ", reversed" : "") + (far > 0 ? ", far" : "");
}

/// The blend of `row` at `level` with its sheets `far` units out along a skew line, and the
/// blend and both sheets moved back by that offset (exactly: the poles lie beside the offset), so
/// that their derivatives are evaluated near the origin.
struct SteepBlend {
  const QelNurbsSurface* surface = nullptr;
  const QelNurbsSurface* support[2] = {nullptr, nullptr};
};

SteepBlend SteepBlendMovedBack(QelGeoFactory* model, const SteepRow& row, double far, int level) {
  SheetShape first;
  first.degreeU = row.degreeAcross;
  first.degreeV = 3;
  first.innerU = {row.firstSpan, 0.55};
  first.innerV = {0.3, 0.41, 0.8};
  first.size = row.scale;
  first.origin = QelMathVector(0.6 * far, -0.48 * far, 0.64 * far);
  first.map = [](double a, double b) {
    return QelMathPoint(3 * a + 0.2 * b * b, 2 * b + 0.1 * a * a,
                        0.7 * std::sin(1.3 * a + 3 * b) + 0.2 * a * b);
  };
  SheetShape second = first;
  second.degreeU = 3;
  second.innerU = {0.6};
  second.innerV = {0.5};
  second.map = [](double a, double b) {
    return QelMathPoint(-1 - 2.5 * a + 0.3 * b, 2 * b + 0.1 * a * a,
                        0.5 * std::cos(2 * a - 2 * b) + 0.4 * a);
  };
  const QelNurbsSurface* p = SwingingSheet(*model, first, row.amplitude, row.spread, row.phase);
  const QelNurbsSurface* q = SwingingSheet(*model, second, 0.3, false, 0.5 * row.phase);
  const QelPLine* onP = CurveOn(*model, p, {0, row.reversed});
  const QelPLine* onQ = CurveOn(*model, q, {0, row.reversed});
  blend_cases::AnalyticBlendHolder blend{QelCreateAnalyticBlendSurface(
      model, GetVyrSoftwareConfiguration(level), onP, onP->GetLimits(), onQ, onQ->GetLimits())};
  int o1 = 0, o2 = 0, s1 = 0, s2 = 0;
  blend->SetDefaultConfiguration(o1, o2, s1, s2);
  blend->SetContinuity(1, 2);
  blend->SetContinuity(2, 2);
  blend->Run();
  blend->BeginningSurface();
  SteepBlend moved;
  if (!blend->NextSurface()) return moved;
  ExpectPositiveWeights(*blend->GetSurface());
  moved.surface = MovedBack(*model, *blend->GetSurface(), first.origin);
  moved.support[0] = MovedBack(*model, *p, first.origin);
  moved.support[1] = MovedBack(*model, *q, first.origin);
  return moved;
}

TEST_F(BlendRationalSupportsTest, AnalyticBlendKeepsCurvatureBesideSteepWeightsExactly) {
  const SteepRow rows[] = {{4, 0.3, false, 12}, {2, 0.3, false, 6},  {2, 0.3, true, 24},
                           {4, 0.3, true, 30},  {2, 0.6, false, 42}, {2, 0.9, false, 78}};
  for (const SteepRow& row : rows) {
    for (const double far : {0.0, 1e5 * row.scale}) {
      SCOPED_TRACE(Name(row, far));
      QelGeoFactory* model = VyrCreateRootContainer(
          "QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(row.scale));
      {
        const SteepBlend blend = SteepBlendMovedBack(model, row, far, GetKqfVyrLevel());
        ASSERT_NE(blend.surface, nullptr);
        const QelNurbsSurface &p = *blend.support[0], &q = *blend.support[1];
        const QelPLine* onP = CurveOn(*model, &p, {0, false});
        ExpectMeets(model, *blend.surface, p, *onP, 2);
        ExpectMeets(model, *blend.surface, q, *CurveOn(*model, &q, {0, false}), 2);
        EXPECT_LE(CurvatureMiss(model, *blend.surface, p, *onP), far > 0 ? 1e-3 : 1e-4);
      }
      QelCloseVyrContainer(model);
    }
  }
}

// Beside supports of short first span across whose weights span 0.08 to 12, the rows continued in
// homogeneous coordinates stand near the border pole with weights thousands of times the border's:
// the blend's curvature across comes out of differences of large homogeneous values. Counted from
// the origin, their rounding grew with the distance to it, and the shift along the leg that the
// mean energy norms give, a length times a length, grew with the square of the model's scale and
// moved the curvature row's weights to their floor. At scale 1e3 the blend missed its support's
// curvature across by 0.52 at the origin and by 0.21 and 0.10 1e5 sizes out (what G2 allows is
// 0.1), and 1e5 sizes out at scale 1 by 0.037 where the same rows keep 3.3e-5 at the origin; some
// of these sheets were refused for weights too far apart. Counted from the first border pole, the
// shift in units of the model's scale: measured moved back, within what carrying the blend made at
// the origin out and back leaves (0.6e-3 at scale 1, 8e-3 at 1e3).
TEST_F(BlendRationalSupportsTest, AnalyticBlendFarOutAndAtScaleKeepsCurvature) {
  const SteepRow rows[] = {{6, 2.0, true, 42, 1e3, 0.03},       {6, 2.5, true, 78, 1e3, 0.03},
                           {6, 2.5, true, 78, 1e3, 0.06, true}, {4, 2.5, true, 30, 1e3, 0.03, true},
                           {6, 2.5, true, 78, 1, 0.06},         {2, 2.5, true, 78, 1, 0.03, true}};
  const int former = QelVyrVersionLevel_AnalyticBlend_RationalRowsAboutFirstPole - 1;
  double formerWorst = 0;
  for (const SteepRow& row : rows) {
    for (const double far : {0.0, 1e5 * row.scale}) {
      SCOPED_TRACE(Name(row, far));
      QelGeoFactory* model = VyrCreateRootContainer(
          "QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(row.scale));
      {
        const SteepBlend blend = SteepBlendMovedBack(model, row, far, GetKqfVyrLevel());
        ASSERT_NE(blend.surface, nullptr);
        const QelNurbsSurface& p = *blend.support[0];
        const QelPLine* onP = CurveOn(*model, &p, {0, row.reversed});
        ExpectMeets(model, *blend.surface, p, *onP, 2);
        const QelNurbsSurface& q = *blend.support[1];
        ExpectMeets(model, *blend.surface, q, *CurveOn(*model, &q, {0, row.reversed}), 2);
        EXPECT_LE(CurvatureMiss(model, *blend.surface, p, *onP), far > 0 ? 0.05 : 0.01);
        try {
          const SteepBlend before = SteepBlendMovedBack(model, row, far, former);
          if (before.surface)
            formerWorst = std::max(formerWorst, CurvatureMiss(model, *before.surface, p, *onP));
        } catch (const QelError&) {
          formerWorst = std::max(formerWorst, 1.0);  // weights too far apart
        }
      }
      QelCloseVyrContainer(model);
    }
  }
  EXPECT_GT(formerWorst, 0.1) << "the former rows miss what G2 allows on these sheets";
}

/// A blend at G2 on both sides between a polynomial sheet of degree `degreeAcross` across and a
/// sheet of degree 3 across, rational where asked, `scale` wide and `far` sizes out along a skew
/// line.
struct PolynomialSideRow {
  int degreeAcross;
  bool rationalSecond;
  double scale;
  double far;
};

/// The poles of the blend of `row` at `level`, moved back by its offset and in units of its scale,
/// so that blends of one row at every scale compare; none when it is refused. Both borders are
/// measured against their supports as they are made.
std::vector<QelMathPoint> PolynomialSideBlendPoles(const PolynomialSideRow& row, int level) {
  QelGeoFactory* model =
      VyrCreateRootContainer("QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(row.scale));
  std::vector<QelMathPoint> poles;
  {
    SheetShape first;
    first.degreeU = row.degreeAcross;
    first.degreeV = 3;
    first.innerU = {0.2, 0.55};
    first.innerV = {0.3, 0.41, 0.8};
    first.size = row.scale;
    first.origin = row.scale * row.far * QelMathVector(0.6, -0.48, 0.64);
    first.map = [](double a, double b) {
      return QelMathPoint(3 * a + 0.2 * b * b, 2 * b + 0.1 * a * a,
                          0.7 * std::sin(1.3 * a + 3 * b) + 0.2 * a * b);
    };
    SheetShape second = first;
    second.degreeU = 3;
    second.innerU = {0.6};
    second.innerV = {0.5};
    second.map = [](double a, double b) {
      return QelMathPoint(-1 - 2.5 * a + 0.3 * b, 2 * b + 0.1 * a * a,
                          0.5 * std::cos(2 * a - 2 * b) + 0.4 * a);
    };
    const QelNurbsSurface* p = joint_measures::Sheet(*model, first);
    const QelNurbsSurface* q = row.rationalSecond ? SwingingSheet(*model, second, 0.3, false, 0.7)
                                                  : joint_measures::Sheet(*model, second);
    const QelPLine* onP = CurveOn(*model, p, {0, false});
    const QelPLine* onQ = CurveOn(*model, q, {0, true});
    blend_cases::AnalyticBlendHolder blend{QelCreateAnalyticBlendSurface(
        model, GetVyrSoftwareConfiguration(level), onP, onP->GetLimits(), onQ, onQ->GetLimits())};
    int o1 = 0, o2 = 0, s1 = 0, s2 = 0;
    blend->SetDefaultConfiguration(o1, o2, s1, s2);
    blend->SetContinuity(1, 2);
    blend->SetContinuity(2, 2);
    blend->Run();
    blend->BeginningSurface();
    if (blend->NextSurface()) {
      const QelNurbsSurface& surface = *blend->GetSurface();
      ExpectMeets(model, surface, *p, *onP, 2);
      ExpectMeets(model, surface, *q, *onQ, 2);
      for (int i = 1; i <= surface.GetNumberOfControlPointsU(); ++i) {
        for (int j = 1; j <= surface.GetNumberOfControlPointsV(); ++j) {
          poles.push_back(QelMathPoint() +
                          (surface.GetOneControlPoint(i, j) - QelMathPoint() - first.origin) /
                              row.scale);
        }
      }
    }
  }
  QelCloseVyrContainer(model);
  return poles;
}

// Beside a polynomial support the curvature row is shifted along its leg by the mean energy norms,
// lengths along unit directions, times the leg, a length too: the shift grew with the square of
// the model's scale. It keeps the curvature across, but at scale 1e3 the row flew 4 to 47 sizes
// off its twin's along the tangent across, for a blend 2 sizes wide, and at 1e-3 the shift nearly
// vanished, 0.004 to 0.05 sizes off. In units of the model's scale, each blend at 1e-3 and 1e3, at
// the origin and 1e4 sizes out, is its twin at scale 1 scaled, to the rounding of its coordinates,
// beside a polynomial or a rational second support.
TEST_F(BlendRationalSupportsTest, AnalyticBlendBesidePolynomialSupportFollowsTheModelScale) {
  const int former = QelVyrVersionLevel_AnalyticBlend_PolynomialShiftInModelUnits - 1;
  for (const int degree : {2, 3, 4, 6}) {
    for (const bool rationalSecond : {false, true}) {
      const std::vector<QelMathPoint> twin =
          PolynomialSideBlendPoles({degree, rationalSecond, 1, 0}, GetKqfVyrLevel());
      ASSERT_FALSE(twin.empty());
      for (const double scale : {1e-3, 1e3}) {
        for (const double far : {0.0, 1e4}) {
          const PolynomialSideRow row{degree, rationalSecond, scale, far};
          SCOPED_TRACE(testing::Message()
                       << "degree " << degree << (rationalSecond ? ", rational" : "") << ", scale "
                       << scale << ", far " << far);
          const std::vector<QelMathPoint> poles = PolynomialSideBlendPoles(row, GetKqfVyrLevel());
          ASSERT_EQ(poles.size(), twin.size());
          double apart = 0;
          for (std::size_t k = 0; k < poles.size(); ++k) {
            apart = std::max(apart, poles[k].DistanceTo(twin[k]));
          }
          EXPECT_LE(apart, far > 0 ? 1e-8 : 1e-12);
          const std::vector<QelMathPoint> before = PolynomialSideBlendPoles(row, former);
          ASSERT_EQ(before.size(), twin.size());
          double formerApart = 0;
          for (std::size_t k = 0; k < before.size(); ++k) {
            formerApart = std::max(formerApart, before[k].DistanceTo(twin[k]));
          }
          EXPECT_GT(formerApart, scale > 1 ? 1.0 : 1e-3) << "the former shift";
        }
      }
    }
  }
}

/// A geometric blend between sheets of degrees 6 x 7 and 7 x 6 facing across a gap, both asked
/// `continuity`, the first rational with its curve at its last u and the second's run backwards.
struct HighDegreeCase {
  blend_cases::BlendCase row;
  double scale = 1;
  bool far = false;
};

std::vector<HighDegreeCase> HighDegreeCases() {
  std::vector<HighDegreeCase> cases;
  for (int variant = 0; variant < 4; ++variant) {
    const double scale = variant == 2 ? 1e-3 : variant == 3 ? 1e3 : 1;
    const double far = variant == 1 ? 1e5 : 0;
    const QelMathVector origin = scale * QelMathVector(0.6 * far, -0.48 * far, 0.64 * far);
    blend_cases::BlendCase row = blend_cases::Turned(blend_cases::FacingCase(
        "degrees 6 x 7 and 7 x 6, " + blend_cases::Where(scale, origin), scale, origin, 2, 2));
    row.first.sheet.degreeU = 6;
    row.first.sheet.degreeV = 7;
    row.second.sheet.degreeU = 7;
    row.second.sheet.degreeV = 6;
    row.second.sheet.rational = variant % 2 == 1;
    cases.push_back({row, scale, far > 0});
  }
  return cases;
}

// The marching holds the points of the blend's borders to its tolerance, not the rows next to
// them that make the curvature across. On these rational sheets the support's curvature across
// swings along the curve: the first march misses it by 112 to 340 times what is allowed, and the
// miss falls slowly and unevenly as the march closes in (93 times a thousand times closer). The
// closer marches, a tenth of the tolerance each, left it 12 to 93 times after three and the blend
// refused; each is now held to the share that the miss asks for, and the blend meets both
// supports.
TEST_F(BlendRationalSupportsTest, GeometricBlendMeetsRationalSupportsOfHighDegreeAtCurvature) {
  const int former = QelVyrVersionLevel_Blend_CloserMarchFromMiss - 1;
  int formerRefusals = 0, refusals = 0;
  for (const HighDegreeCase& c : HighDegreeCases()) {
    SCOPED_TRACE(c.row.name);
    QelGeoFactory* model =
        VyrCreateRootContainer("QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(c.scale));
    {
      const QelNurbsSurface* p = joint_measures::Sheet(*model, c.row.first.sheet);
      const QelNurbsSurface* q = joint_measures::Sheet(*model, c.row.second.sheet);
      QelPLine* onP = blend_cases::Border(*model, p, c.row.first);
      QelPLine* onQ = blend_cases::Border(*model, q, c.row.second);
      for (const int level : {int(GetKqfVyrLevel()), former}) {
        QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
        QelChainRef first = sample_chains::Of({onP}, configuration);
        QelChainRef second = sample_chains::Of({onQ}, configuration);
        const std::unique_ptr<QelGeometricBlendSurface> blend(CreateGeometricBlendSurface(
            model, configuration, first.Get(), second.Get(), QelSkillAdvanced));
        int o1 = 0, o2 = 0, s2 = 0, status = -1;
        blend->SetDefaultConfiguration(o1, o2, s2, status);
        blend->SetContinuity(1, 2);
        blend->SetContinuity(2, 2);
        try {
          blend->Run();
        } catch (const QelError& error) {
          // 1e5 out, the march that the miss asks for lies below the rounding of the coordinates,
          // which the marching refuses: the miss stands.
          EXPECT_TRUE(level == former || c.far) << error.what();
          EXPECT_STREQ(error.GetParameter(1), "GeoBlendContinuity") << error.what();
          ++(level == former ? formerRefusals : refusals);
          continue;
        }
        int count = 0;
        for (blend->BeginningSurface(); blend->NextSurface(); ++count) {
          ExpectMeets(model, *blend->GetSurface(), *p, *onP, 2);
          ExpectMeets(model, *blend->GetSurface(), *q, *onQ, 2);
        }
        EXPECT_GT(count, 0);
      }
    }
    QelCloseVyrContainer(model);
  }
  EXPECT_EQ(formerRefusals, 4) << "the former closer marches refuse such supports";
  EXPECT_LE(refusals, 1);
}

// Marched within tolerances of 3e-9 and 1.5e-8, these blends 1e4 and 1e5 from the origin miss
// the support's curvature across by 1.28 and 1.15 times what is allowed, in a peak that sits on a
// knot of the blend between two sections, about a thousandth of the border wide. The check
// sampled inside the knot spans, away from the knots, read 0.71 and 0.74, and answered success;
// it now samples both sides of each knot too, and marches closer or refuses.
TEST_F(BlendRationalSupportsTest, GeometricBlendSeesCurvaturePeaksAtItsKnots) {
  struct Row {
    double far, tolerance;
    const char* label;
  };
  const int former = QelVyrVersionLevel_Blend_JointBesideKnots - 1;
  for (const Row& r : {Row{1e4, 3e-9, "3e-9"}, Row{1e5, 1.5e-8, "1.5e-8"}}) {
    const QelMathVector origin(0.6 * r.far, -0.48 * r.far, 0.64 * r.far);
    blend_cases::BlendCase row = blend_cases::Turned(blend_cases::FacingCase(
        "degrees 6 x 7 and 7 x 6, " + blend_cases::Where(1, origin), 1, origin, 2, 2));
    row.first.sheet.degreeU = 6;
    row.first.sheet.degreeV = 7;
    row.second.sheet.degreeU = 7;
    row.second.sheet.degreeV = 6;
    row.second.sheet.rational = true;
    SCOPED_TRACE(row.name + ", tolerance " + r.label);
    QelGeoFactory* model =
        VyrCreateRootContainer("QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(1.0));
    {
      const QelNurbsSurface* p = joint_measures::Sheet(*model, row.first.sheet);
      const QelNurbsSurface* q = joint_measures::Sheet(*model, row.second.sheet);
      QelPLine* onP = blend_cases::Border(*model, p, row.first);
      QelPLine* onQ = blend_cases::Border(*model, q, row.second);
      for (const int level : {int(GetKqfVyrLevel()), former}) {
        QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
        QelChainRef first = sample_chains::Of({onP}, configuration);
        QelChainRef second = sample_chains::Of({onQ}, configuration);
        const std::unique_ptr<QelGeometricBlendSurface> blend(CreateGeometricBlendSurface(
            model, configuration, first.Get(), second.Get(), QelSkillAdvanced));
        int o1 = 0, o2 = 0, s2 = 0, status = -1;
        blend->SetDefaultConfiguration(o1, o2, s2, status);
        blend->SetContinuity(1, 2);
        blend->SetContinuity(2, 2);
        blend->SetToleranceMode(1);
        blend->SetTolerance(r.tolerance);
        try {
          blend->Run();
        } catch (const QelError& error) {
          EXPECT_NE(level, former) << error.what();
          // Refused for the curvature missed at the knot, or measured between its marched
          // sections and refused with the distance and a smaller tolerance.
          const std::string cause = error.GetParameter(1);
          if (cause == "QuinticSectionsBeyondTolerance") {
            ASSERT_EQ(error.GetNbParameters(), 3) << error.what();
            EXPECT_GT(std::atof(error.GetParameter(2)), std::atof(error.GetParameter(3)));
          } else {
            EXPECT_EQ(cause, "GeoBlendContinuity") << error.what();
          }
          continue;
        }
        double worst = 0;
        for (blend->BeginningSurface(); blend->NextSurface();) {
          worst = std::max({worst, CurvatureMiss(model, *blend->GetSurface(), *p, *onP),
                            CurvatureMiss(model, *blend->GetSurface(), *q, *onQ)});
          if (level != former) {
            ExpectMeets(model, *blend->GetSurface(), *p, *onP, 2);
            ExpectMeets(model, *blend->GetSurface(), *q, *onQ, 2);
          }
        }
        // The former check answered these blends success beyond what is allowed.
        if (level == former) {
          EXPECT_GT(worst, 0.1);
        }
      }
    }
    QelCloseVyrContainer(model);
  }
}

}  // namespace
}  // namespace galvorn
