// Blends, extrapolations and matches on families beyond the first ones: supports of degree 6 and
// 7, knots a billionth apart, 1e5 and 1e6 from the origin, curves over part of a border or slanted
// across their support, periodic supports, chains of two pieces, one side asked G0 and the other
// G2, blends within limits, extensions from every side. Every figure is measured from the
// geometry: the result against the supports by nearest points, normals and curvature across.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "blend_cases.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/blend/analytic_match_surface.h"
#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "galvorn/surface/blend/geometric_match_surface.h"
#include "galvorn/sweep/check/border_transition_checker.h"
#include "joint_measures.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using joint_measures::Border;
using joint_measures::FootFunction;
using joint_measures::Joint;
using joint_measures::MeasureJoint;
using joint_measures::NearestOnLines;
using joint_measures::Sheet;
using joint_measures::SheetShape;
using namespace blend_cases;

/// A share of a border: [from, to] of its range.
struct Share {
  double from = 0, to = 1;
};

/// The line of constant u that `side` places on `sheet`, over a share of the v range.
QelPLine* BorderPart(const QelGeoFactory& factory, const QelNurbsSurface* sheet,
                     const BlendSide& side, Share share) {
  const QelSurLimits& l = sheet->GetLimits();
  const double width = l.GetUHigh() - l.GetULow(), height = l.GetVHigh() - l.GetVLow();
  const double u =
      side.atLastU ? l.GetUHigh() - side.inside * width : l.GetULow() + side.inside * width;
  double v0 = l.GetVLow() + share.from * height, v1 = l.GetVLow() + share.to * height;
  if (side.reversed) std::swap(v0, v1);
  return factory.CreatePLine(QelSurParam(u, v0), QelSurParam(u, v1), sheet);
}

/// The point at `share` of the range of a line.
QelMathPoint AtShare(const QelPLine& line, double share) {
  const QelCrvLimits& l = line.GetLimits();
  const double a = l.GetLow().GetParam(), b = l.GetHigh().GetParam();
  return line.EvalPoint(line.CreateParam(a + share * (b - a)));
}

/// One side of a blend: its support, the pieces of its curve on it, in chain order, and where the
/// blend's border must begin and end (either way round).
struct Side {
  const QelNurbsSurface* support = nullptr;
  std::vector<const QelPLine*> lines;
  QelMathPoint ends[2];
};

Side MakeSide(const QelNurbsSurface* support, std::vector<const QelPLine*> lines) {
  Side side{support, std::move(lines), {}};
  side.ends[0] = AtShare(*side.lines.front(), 0);
  side.ends[1] = AtShare(*side.lines.back(), 1);
  return side;
}

QelChainRef ChainOf(const Side& side, QelSoftwareConfiguration* config) {
  std::vector<QelCurve*> curves;
  for (const QelPLine* line : side.lines) curves.push_back(const_cast<QelPLine*>(line));
  return sample_chains::Of(curves, config);
}

/// The two sides of a blend, made in a factory.
struct Sides {
  Side first, second;
};
using SidesMaker = std::function<Sides(const QelGeoFactory&)>;

/// The facing sheets of `row`, each curve over a share of its border.
SidesMaker Facing(const BlendCase& row, Share first = {}, Share second = {}) {
  return [row, first, second](const QelGeoFactory& factory) {
    const QelNurbsSurface* p = Sheet(factory, row.first.sheet);
    const QelNurbsSurface* q = Sheet(factory, row.second.sheet);
    return Sides{MakeSide(p, {BorderPart(factory, p, row.first, first)}),
                 MakeSide(q, {BorderPart(factory, q, row.second, second)})};
  };
}

/// The facing sheets of `row` with curves slanted across them, not along an iso line.
SidesMaker Slanted(const BlendCase& row, bool secondBackwards) {
  return [row, secondBackwards](const QelGeoFactory& factory) {
    const QelNurbsSurface* p = Sheet(factory, row.first.sheet);
    const QelNurbsSurface* q = Sheet(factory, row.second.sheet);
    const auto at = [](const QelSurface& s, double a, double b) {
      const QelSurLimits& l = s.GetLimits();
      return QelSurParam(l.GetULow() + a * (l.GetUHigh() - l.GetULow()),
                         l.GetVLow() + b * (l.GetVHigh() - l.GetVLow()));
    };
    const double a0 = row.first.atLastU ? 0.9 : 0.1, a1 = row.first.atLastU ? 0.7 : 0.3;
    const QelPLine* onP = factory.CreatePLine(at(*p, a0, 0.05), at(*p, a1, 0.95), p);
    const QelPLine* onQ = secondBackwards
                              ? factory.CreatePLine(at(*q, 0.25, 0.9), at(*q, 0.05, 0.1), q)
                              : factory.CreatePLine(at(*q, 0.05, 0.1), at(*q, 0.25, 0.9), q);
    return Sides{MakeSide(p, {onP}), MakeSide(q, {onQ})};
  };
}

/// The facing sheets of `row`, the first curve in two pieces on its sheet split at 0.45 of the
/// border, the second piece running backwards when asked.
SidesMaker TwoPieces(const BlendCase& row, bool secondPieceBackwards) {
  return [row, secondPieceBackwards](const QelGeoFactory& factory) {
    const QelNurbsSurface* p = Sheet(factory, row.first.sheet);
    const QelNurbsSurface* q = Sheet(factory, row.second.sheet);
    BlendSide low = row.first, high = row.first;
    low.reversed = false;
    high.reversed = secondPieceBackwards;
    const QelPLine* first = BorderPart(factory, p, low, {0, 0.45});
    const QelPLine* second = BorderPart(factory, p, high, {0.45, 1});
    Side side = MakeSide(p, {first, second});
    side.ends[1] = AtShare(*second, secondPieceBackwards ? 0 : 1);
    return Sides{side, MakeSide(q, {BorderPart(factory, q, row.second, {})})};
  };
}

/// A tube periodic in u around an axis along z through `centre`, of degree `degree` on uneven
/// knots over [1, 7.3], clamped of degree `degreeV` in v over [0, 2]: its radius changes around
/// and grows along it. Sizes are in model units of `size`.
QelNurbsSurface* Tube(const QelGeoFactory& factory, int degree, int degreeV, double radius,
                      double z0, const QelMathVector& centre, bool rational, double size) {
  const std::vector<double> knots = {1, 1.6, 2.9, 3.3, 4.8, 5.1, 6.4, 7.3};
  const std::vector<int> multiplicities(knots.size(), 1);
  const int count = int(knots.size()) - 1;
  const std::vector<double> innerV = {0.45};
  const std::vector<double> gv = joint_measures::Greville(degreeV, innerV);
  QelMathGridOfPoints poles(count, int(gv.size()));
  std::vector<double> weights(count * gv.size());
  for (int i = 0; i < count; ++i) {
    const double angle = 2 * 3.141592653589793 * (i + 0.2 * std::sin(1.3 * i)) / count;
    for (size_t j = 0; j < gv.size(); ++j) {
      const double r = radius * (1 + 0.1 * std::sin(2.0 * i + j)) + 0.3 * gv[j];
      const QelMathVector local(r * std::cos(angle), r * std::sin(angle),
                                z0 + 1.5 * gv[j] + 0.05 * std::cos(i));
      poles.SetPoint(QelMathPoint() + centre + size * local, i, int(j));
      weights[i * gv.size() + j] = rational ? 1 + 0.25 * std::sin(1.1 * i + 0.7 * j) : 1.0;
    }
  }
  return factory.CreateNurbsSurface(
      QelKnotVector(degree, 1, int(knots.size()), knots.data(), multiplicities.data()),
      joint_measures::Knots(degreeV, 0, 2, innerV), rational, poles,
      rational ? weights.data() : nullptr);
}

/// The closed curve of constant v at the top or the bottom of a tube, once around.
QelPLine* Rim(const QelGeoFactory& factory, const QelNurbsSurface* tube, bool top, bool backwards) {
  const QelSurLimits& l = tube->GetLimits();
  const double v = top ? l.GetVHigh() : l.GetVLow();
  double a = l.GetULow(), b = l.GetUHigh();
  if (backwards) std::swap(a, b);
  return factory.CreatePLine(QelSurParam(a, v), QelSurParam(b, v), tube);
}

/// The top rim of a lower tube and the bottom rim of an upper, wider one.
SidesMaker Tubes(int variant, const QelMathVector& centre) {
  return [variant, centre](const QelGeoFactory& factory) {
    const QelNurbsSurface* lower = Tube(factory, 3 + variant % 3, 3, 2, 0, centre, variant == 1, 1);
    const QelNurbsSurface* upper = Tube(factory, 5 - variant % 2, 4, 3, 3, centre, variant == 2, 1);
    return Sides{MakeSide(lower, {Rim(factory, lower, true, false)}),
                 MakeSide(upper, {Rim(factory, upper, false, variant >= 2)})};
  };
}

/// A blend of the wider families.
struct WideBlend {
  std::string name;
  SidesMaker make;
  int continuity[2];
  double scale = 1;  ///< the model scale of the factory
  /// Blend only [0.1, 0.8] of the first curve and [0.15, 0.9] of the second.
  bool limited = false;
  /// The first march misses and marching closer does not bring it within: a refusal is sound.
  bool mayRefuse = false;
};

/// The facing case at `size` and `origin`, both sides asked `continuity`.
BlendCase Row(const std::string& name, int continuity, double size = 1,
              const QelMathVector& origin = QelMathVector(0, 0, 0)) {
  return FacingCase(name + ", G" + std::to_string(continuity), size, origin, continuity, 2);
}

/// Supports of degrees 6 x 7 and 7 x 6.
BlendCase HighDegreeRow(int continuity) {
  BlendCase high = Row("degrees 6 x 7 and 7 x 6", continuity);
  high.first.sheet.degreeU = 6;
  high.first.sheet.degreeV = 7;
  high.second.sheet.degreeU = 7;
  high.second.sheet.degreeV = 6;
  return high;
}

/// Supports with knots a billionth, a ten-millionth and a hundred-millionth apart.
BlendCase NearKnotsRow(int continuity) {
  BlendCase near = Row("knots 1e-9, 1e-7 and 1e-8 apart", continuity);
  near.first.sheet.innerU = {0.15, 0.15 + 1e-9, 0.55};
  near.first.sheet.innerV = {0.3, 0.3 + 1e-7, 0.8};
  near.second.sheet.degreeV = 3;
  near.second.sheet.innerV = {0.5, 0.5 + 1e-8};
  return near;
}

/// The facing case moved `far` units out from the origin.
BlendCase FarRow(int continuity, double far) {
  const QelMathVector origin(0.6 * far, -0.48 * far, 0.64 * far);
  return Row("far " + std::to_string(int(far)), continuity, 1, origin);
}

std::vector<WideBlend> WideBlends() {
  std::vector<WideBlend> cases;
  const auto add = [&cases](const BlendCase& row, SidesMaker make, double scale = 1) {
    cases.push_back({row.name, std::move(make), {row.continuity, row.continuity}, scale});
  };
  for (int c : {0, 1, 2}) {
    const BlendCase high = HighDegreeRow(c);
    add(high, Facing(high));
    add(Turned(high), Facing(Turned(high)));
    // Marched three times closer, down to a tolerance of 1e-6, the curvature across the rational
    // support still misses 93 times what is allowed: refused.
    cases.back().mayRefuse = c == 2;
    const BlendCase near = NearKnotsRow(c);
    add(near, Facing(near));
    add(Turned(near), Facing(Turned(near)));
    for (double far : {1e5, 1e6}) {
      const BlendCase row = FarRow(c, far);
      add(row, Facing(row));
      add(Turned(row), Facing(Turned(row)));
    }
    const BlendCase part = Row("part of each border", c);
    add(part, Facing(part, {0.15, 0.8}, {0.2, 0.9}));
    add(Turned(part), Facing(Turned(part), {0.2, 0.9}, {0.1, 0.7}));
    BlendCase backwards = part;
    backwards.name += ", first backwards";
    backwards.first.reversed = true;
    add(backwards, Facing(backwards, {0.1, 0.7}, {0.15, 0.8}));
    const BlendCase slanted = Row("slanted across the supports", c);
    add(slanted, Slanted(slanted, false));
    add(Turned(slanted), Slanted(Turned(slanted), true));
    const BlendCase pieces = Row("first curve in two pieces", c);
    add(pieces, TwoPieces(pieces, false));
    add(Turned(pieces), TwoPieces(Turned(pieces), true));
    for (int variant = 0; variant < 4; ++variant) {
      const QelMathVector centre = variant == 3 ? QelMathVector(3e5, -2e5, 4e5) : QelMathVector();
      cases.push_back({"periodic tubes " + std::to_string(variant) + ", G" + std::to_string(c),
                       Tubes(variant, centre),
                       {c, c}});
      // Coupled by their arc length, which the mapping of the curves has followed since its level
      // (the precise mapping does the same), the rims 3e5 out pair otherwise than the older
      // mapping paired them, and beside a knot of the lower tube, at 0.096 of its rim, the
      // curvature across misses 2.5 times what is allowed even marched within 1e-6: refused.
      cases.back().mayRefuse = c == 2 && variant == 3;
    }
    for (double scale : {1e-3, 1e3}) {
      const QelMathVector origin(1e4 * scale, -7e3 * scale, 3e3 * scale);
      BlendCase both = Turned(Row("scale " + std::to_string(scale), c, scale, origin));
      both.name += ", both rational";
      both.second.sheet.rational = true;
      add(both, Facing(both, {0.1, 0.85}, {}), scale);
    }
  }
  // One side asked one continuity and the other another, within limits or not, at three scales.
  for (int variant = 0; variant < 12; ++variant) {
    const double scale = variant % 3 == 0 ? 1 : variant % 3 == 1 ? 1e-3 : 1e3;
    const double far = variant % 4 < 2 ? 0 : 8e5 * scale;
    const int c1 = variant % 3, c2 = (variant / 3) % 3;
    BlendCase row = FacingCase("G" + std::to_string(c1) + " and G" + std::to_string(c2) +
                                   ", scale " + std::to_string(scale) + (far > 0 ? ", far" : ""),
                               scale, QelMathVector(0.6 * far, -0.48 * far, 0.64 * far), 2, 2);
    if (variant % 2) row = Turned(row);
    const bool limited = variant % 5 < 3;
    cases.push_back(
        {row.name + (limited ? ", limited" : ""), Facing(row), {c1, c2}, scale, limited});
  }
  return cases;
}

/// Where `limits` put the ends of a blend on the single piece of each side.
QelFrFCCvLimits Within(const QelFrFCompositeCurve& chain, Share share) {
  const QelCrvLimits whole = chain.GetCurveLimits(0);
  const double a = whole.GetLow().GetParam(), b = whole.GetHigh().GetParam();
  const QelCurve* curve = chain.GetCurve(0);
  return QelFrFCCvLimits(QelFrFCCvParam(0, curve->CreateParam(a + share.from * (b - a))),
                         QelFrFCCvParam(0, curve->CreateParam(a + share.to * (b - a))));
}

/// The border of `surface` on `side`: it follows the curve within `reach`, begins and ends where
/// the side says (within the resolution), and meets the support as `continuity` asks: normals
/// within the angle resolution; at G2 the normal curvature across within a tenth of the support's
/// or of ten curvature resolutions.
void ExpectMeets(const QelGeoFactory* model, const QelNurbsSurface& surface, const Side& side,
                 int continuity, double reach) {
  const FootFunction foot = NearestOnLines(model, side.lines);
  const Border border = joint_measures::NearestBorder(surface, foot);
  const double floor = 10 * model->GetResolution(2);
  const Joint joint =
      MeasureJoint(surface, border.iso, border.value, *side.support, foot, continuity, floor);
  EXPECT_LT(joint.gap, reach);
  if (continuity >= 1) {
    EXPECT_LE(joint.angle, model->GetResolution(1));
  }
  if (continuity >= 2) {
    EXPECT_LE(joint.curvature, 0.1);
  }
  const QelSurLimits& l = surface.GetLimits();
  const auto corner = [&](bool last) {
    return border.iso == 0 ? surface.EvalPoint(surface.CreateParam(
                                 border.value, last ? l.GetVHigh() : l.GetVLow()))
                           : surface.EvalPoint(surface.CreateParam(
                                 last ? l.GetUHigh() : l.GetULow(), border.value));
  };
  const double straight =
      (corner(false) - side.ends[0]).Norm() + (corner(true) - side.ends[1]).Norm();
  const double crossed =
      (corner(false) - side.ends[1]).Norm() + (corner(true) - side.ends[0]).Norm();
  EXPECT_LT(std::min(straight, crossed), model->GetResolution()) << "the border's ends";
}

class BlendWiderFamiliesTest : public GeometryTest {};

// The geometric blends of the wider families in slices, blend k in slice
// k % kWideGeometricSlices: each slice is a test of its own, so that they run side by side.
constexpr int kWideGeometricSlices = 2;

class WideGeometricBlendSlicesTest : public BlendWiderFamiliesTest,
                                     public testing::WithParamInterface<int> {};

// The geometric blend keeps its promise on every wider family: its borders follow the curves and
// meet the supports within the angle resolution and, at G2, within a tenth of their curvature.
TEST_P(WideGeometricBlendSlicesTest, GeometricBlendMeetsItsSupports) {
  int index = 0;
  for (const WideBlend& c : WideBlends()) {
    if (index++ % kWideGeometricSlices != GetParam()) continue;
    SCOPED_TRACE(c.name);
    QelGeoFactory* model =
        c.scale == 1 ? factory
                     : VyrCreateRootContainer("QelGeoFactory",
                                              QelTolerance::ConvertScaleToScaleCategory(c.scale));
    Sides sides = c.make(*model);
    if (c.limited) {
      sides.first.ends[0] = AtShare(*sides.first.lines[0], 0.1);
      sides.first.ends[1] = AtShare(*sides.first.lines[0], 0.8);
      sides.second.ends[0] = AtShare(*sides.second.lines[0], 0.15);
      sides.second.ends[1] = AtShare(*sides.second.lines[0], 0.9);
    }
    {
      QelChainRef first = ChainOf(sides.first, config);
      QelChainRef second = ChainOf(sides.second, config);
      const QelFrFCCvLimits limits[2] = {Within(*first, {0.1, 0.8}), Within(*second, {0.15, 0.9})};
      const QelFrFCompositeCurve* curves[2] = {first.Get(), second.Get()};
      const QelFrFCompositeCurveMapping* mappings[2] = {nullptr, nullptr};
      const std::unique_ptr<QelGeometricBlendSurface> blend(CreateGeometricBlendSurface(
          model, config, curves, c.limited ? limits : nullptr, mappings, QelSkillAdvanced));
      int o1 = 0, o2 = 0, s2 = 0, status = -1;
      blend->SetDefaultConfiguration(o1, o2, s2, status);
      blend->SetContinuity(1, c.continuity[0]);
      blend->SetContinuity(2, c.continuity[1]);
      bool ran = true;
      try {
        blend->Run();
      } catch (const QelError& error) {
        ran = false;
        if (c.mayRefuse) {
          EXPECT_STREQ(error.GetParameter(1), "GeoBlendContinuity") << error.what();
        } else {
          ADD_FAILURE() << error.what();
        }
      }
      int count = 0;
      for (blend->BeginningSurface(); ran && blend->NextSurface(); ++count) {
        const QelNurbsSurface& surface = *blend->GetSurface();
        ExpectMeets(model, surface, sides.first, c.continuity[0], model->GetResolution());
        ExpectMeets(model, surface, sides.second, c.continuity[1], model->GetResolution());
      }
      EXPECT_TRUE(!ran || count > 0);
    }
    if (model != factory) QelCloseVyrContainer(model);
  }
}

INSTANTIATE_TEST_SUITE_P(Slices, WideGeometricBlendSlicesTest,
                         testing::Range(0, kWideGeometricSlices),
                         [](const testing::TestParamInfo<int>& slice) {
                           return std::to_string(slice.param + 1) + "_of_" +
                                  std::to_string(kWideGeometricSlices);
                         });

/// A border of a sheet for an extension: of constant u (iso 0) or v, at the first or last value,
/// running with its parameter or against it, over a share of its range.
struct ExtensionSide {
  int iso;
  bool atLast, backwards;
  Share share;
};

QelPLine* ExtensionBorder(const QelGeoFactory& factory, const QelNurbsSurface* sheet,
                          const ExtensionSide& side) {
  const QelSurLimits& l = sheet->GetLimits();
  const double at = side.iso == 0 ? (side.atLast ? l.GetUHigh() : l.GetULow())
                                  : (side.atLast ? l.GetVHigh() : l.GetVLow());
  const double from = side.iso == 0 ? l.GetVLow() : l.GetULow();
  const double to = side.iso == 0 ? l.GetVHigh() : l.GetUHigh();
  double a = from + side.share.from * (to - from), b = from + side.share.to * (to - from);
  if (side.backwards) std::swap(a, b);
  return side.iso == 0 ? factory.CreatePLine(QelSurParam(at, a), QelSurParam(at, b), sheet)
                       : factory.CreatePLine(QelSurParam(a, at), QelSurParam(b, at), sheet);
}

/// An extension of the wider families: a sheet or a tube, and the border it leaves.
struct WideExtension {
  std::string name;
  double scale;
  std::function<Side(const QelGeoFactory&)> make;
};

std::vector<WideExtension> WideExtensions() {
  std::vector<WideExtension> cases;
  int row = 0;
  for (double scale : {1.0, 1e-3, 1e3}) {
    for (int iso : {0, 1}) {
      for (bool atLast : {false, true}) {
        SheetShape sheet = FacingSheet(false, scale, QelMathVector(0, 0, 0));
        sheet.degreeU = 2 + row % 6;
        sheet.degreeV = 7 - row % 5;
        sheet.innerU = {0.2, 0.55};
        sheet.innerV =
            row % 3 == 0 ? std::vector<double>{0.35, 0.35 + 1e-8} : std::vector<double>{0.35, 0.4};
        sheet.firstU = 1.5;
        sheet.lastU = 4;
        sheet.rational = row % 2 == 1;
        sheet.origin = row % 4 == 2 ? QelMathVector(-6e5, 4e5, 8e5) * scale : QelMathVector();
        const ExtensionSide side{iso, atLast, row % 5 < 2,
                                 row % 3 == 1 ? Share{0.2, 0.75} : Share{}};
        const std::string name =
            "scale " + std::to_string(scale) + (iso ? ", v " : ", u ") +
            (atLast ? "last" : "first") + ", degrees " + std::to_string(sheet.degreeU) + " x " +
            std::to_string(sheet.degreeV) + (sheet.rational ? ", rational" : "") +
            (side.backwards ? ", backwards" : "") + (sheet.origin.Norm() > 0 ? ", far" : "") +
            (side.share.from > 0 ? ", part" : "");
        cases.push_back({name, scale, [sheet, side](const QelGeoFactory& factory) {
                           const QelNurbsSurface* p = Sheet(factory, sheet);
                           return MakeSide(p, {ExtensionBorder(factory, p, side)});
                         }});
        ++row;
      }
    }
  }
  for (int variant = 0; variant < 3; ++variant) {
    cases.push_back({"periodic tube, top rim " + std::to_string(variant), 1,
                     [variant](const QelGeoFactory& factory) {
                       const QelNurbsSurface* tube =
                           Tube(factory, 3 + variant, 3, 2, 0, QelMathVector(4e5 * variant, 0, 0),
                                variant == 1, 1);
                       return MakeSide(tube, {Rim(factory, tube, true, variant == 2)});
                     }});
  }
  return cases;
}

/// The extension must go on beyond the border, not back over its support: at the far border the
/// surface stands at least `least` from the support, and its step from the border points away from
/// the support's inside.
void ExpectBeyond(const QelGeoFactory* model, const QelNurbsSurface& extension, const Side& side,
                  double least) {
  const FootFunction foot = NearestOnLines(model, side.lines);
  const Border border = joint_measures::NearestBorder(extension, foot);
  const QelSurLimits& e = extension.GetLimits();
  const double far = border.iso == 0 ? (border.value == e.GetULow() ? e.GetUHigh() : e.GetULow())
                                     : (border.value == e.GetVLow() ? e.GetVHigh() : e.GetVLow());
  const FootFunction onSupport = joint_measures::NearestOnSurface(model, *side.support);
  for (double s : {0.25, 0.5, 0.75}) {
    const auto at = [&](double value) {
      return border.iso == 0
                 ? extension.CreateParam(value, e.GetVLow() + s * (e.GetVHigh() - e.GetVLow()))
                 : extension.CreateParam(e.GetULow() + s * (e.GetUHigh() - e.GetULow()), value);
    };
    const QelMathPoint near = extension.EvalPoint(at(border.value));
    const QelMathPoint beyond = extension.EvalPoint(at(far));
    EXPECT_GT(onSupport(beyond).distance, least) << "at " << s;
    // The support's inside: a step from the border's foot along the support's normal crossed with
    // the border's tangent, turned towards the support's own middle parameter.
    const joint_measures::Foot f = onSupport(near);
    const QelSurLimits& l = side.support->GetLimits();
    const QelMathPoint inside = side.support->EvalPoint(side.support->CreateParam(
        f.at.GetU() + 0.01 * ((l.GetULow() + l.GetUHigh()) / 2 - f.at.GetU()),
        f.at.GetV() + 0.01 * ((l.GetVLow() + l.GetVHigh()) / 2 - f.at.GetV())));
    EXPECT_LT((beyond - near).Dot(inside - near), 0) << "goes back over its support, at " << s;
  }
}

// The geometric extension leaves every side of its support, whichever way the border runs, with
// the continuity asked, and goes on beyond it once turned to the outside as a caller turns it:
// the side it leaves on follows the border's direction and the support's normal, so half of these
// borders, left as they come, would go back over their support. Or it refuses with the continuity
// error: sampled evenly, its border's curvature was read 10 times below the jump it keeps.
TEST_F(BlendWiderFamiliesTest, GeometricExtrapolationLeavesEverySide) {
  int extended = 0, refused = 0;
  for (const WideExtension& c : WideExtensions()) {
    for (int continuity : {1, 2}) {
      SCOPED_TRACE(c.name + ", G" + std::to_string(continuity));
      QelGeoFactory* model =
          c.scale == 1 ? factory
                       : VyrCreateRootContainer("QelGeoFactory",
                                                QelTolerance::ConvertScaleToScaleCategory(c.scale));
      {
        const Side side = c.make(*model);
        QelChainRef chain = ChainOf(side, config);
        const std::unique_ptr<QelGeometricBlendSurface> extension(CreateGeometricExtrapolSurface(
            model, config, chain.Get(), nullptr, nullptr, QelSkillAdvanced));
        extension->SetContinuity(1, continuity);
        // A point inside the support: where the extension must not go.
        const QelSurLimits& l = side.support->GetLimits();
        const QelMathPoint onCurve = AtShare(*side.lines[0], 0.5);
        const QelMathPoint middle = side.support->EvalPoint(side.support->CreateParam(
            0.5 * (l.GetULow() + l.GetUHigh()), 0.5 * (l.GetVLow() + l.GetVHigh())));
        const QelMathVector inward = middle - onCurve;
        const QelMathPoint target = onCurve + inward * (0.01 * c.scale / inward.Norm());
        const double point[3] = {onCurve.GetX(), onCurve.GetY(), onCurve.GetZ()};
        const double into[3] = {target.GetX(), target.GetY(), target.GetZ()};
        int sign = 0;
        extension->ComputeSideOrientation(point, into, sign);
        if (sign > 0) extension->SetSupportOrientation(1, -1);
        bool made = true;
        try {
          extension->Run();
        } catch (const QelError& error) {
          // A border that misses the curvature of its support refuses (a rational sheet of
          // degree 5 at scale 1e3 keeps a jump of 1.5 times the support's curvature however
          // close it marches).
          EXPECT_EQ(error.GetId(), 0x20008u) << error.what();
          EXPECT_STREQ(error.GetParameter(1), "GeoBlendContinuity") << error.what();
          made = false;
        }
        int count = 0;
        for (extension->BeginningSurface(); extension->NextSurface(); ++count) {
          const QelNurbsSurface& surface = *extension->GetSurface();
          ExpectMeets(model, surface, side, continuity, model->GetResolution());
          // The extension is a model unit long (half of it at G2).
          ExpectBeyond(model, surface, side, 0.1 * c.scale);
        }
        EXPECT_EQ(count > 0, made);
        made ? ++extended : ++refused;
      }
      if (model != factory) QelCloseVyrContainer(model);
    }
  }
  EXPECT_GT(extended, 10 * refused);
  RecordProperty("refused", refused);
}

/// The largest jump of normal curvature across the border of constant u = `value` of `surface`
/// against `support`: absolute (1/length), or over the larger of the two curvatures.
double CurvatureJump(const QelSurface& surface, double value, const QelSurface& support,
                     const FootFunction& foot, bool relative) {
  const QelSurLimits& l = surface.GetLimits();
  return joint_measures::ClimbedMaximum(
      [&](double t) {
        const QelSurParam at = surface.CreateParam(value, t);
        QelMathVector su, sv;
        surface.EvalFirstDeriv(at, su, sv);
        const QelMathVector normal = su.Cross(sv);
        QelMathVector across = normal.Cross(sv);
        across = across * (1 / across.Norm());
        const double mine = joint_measures::NormalCurvature(surface, at, across, normal);
        const double theirs = joint_measures::NormalCurvature(
            support, foot(surface.EvalPoint(at)).at, across, normal);
        const double jump = std::fabs(mine - theirs);
        return relative ? jump / std::max(std::fabs(mine), std::fabs(theirs)) : jump;
      },
      l.GetVLow(), l.GetVHigh());
}

/// A match's report is no less than what was measured, to a fine length, and not far above it.
/// At G2 its curvature too: `curvature` is what was measured in the match's own terms.
template <typename Match>
void ExpectTrueReport(Match& match, const Joint& measured, int continuity, double fine,
                      double curvature) {
  QelTransitionDeviationResult report;
  match.GetMaxDeviation(continuity >= 2 ? 11 : continuity >= 1 ? 3 : 1, &report);
  const double degrees = 180 / 3.141592653589793;
  EXPECT_GE(report.distance, measured.gap * (1 - 1e-3) - fine);
  EXPECT_LE(report.distance, measured.gap * 1.5 + fine);
  if (continuity < 1) return;
  EXPECT_GE(report.normalAngle, measured.angle * degrees * (1 - 1e-3) - 1e-7);
  EXPECT_LE(report.normalAngle, measured.angle * degrees * 1.5 + 1e-6);
  if (continuity < 2) return;
  // The border checker takes each side's curvature across its own normal and tangent, which lean
  // from those of the measure here by the angle left: up to 1 % on the rational rows.
  EXPECT_GE(report.curvature, curvature * (1 - 2e-2) - 1e-9);
  EXPECT_LE(report.curvature, curvature * 1.5 + 1e-9);
}

// Both matches answer success without measuring (their rows are fitted on the surface's own knots,
// so the border may only approach the target): what they report must be what the border reaches.
// Onto part of a border, the analytic match's report missed the largest angle by a quarter: its
// sampling spent half its samples at one end, where the foot of the target's start lay a rounding
// away from the border's. At G2 it missed the curvature by 14 %: the jump peaks sharply where the
// border crosses a knot line of the target's support, and no sample lay there.
TEST_F(BlendWiderFamiliesTest, MatchesReportWhatTheyReach) {
  std::vector<BlendCase> cases;
  for (int c : {0, 1, 2}) {
    for (const BlendCase& row :
         {HighDegreeRow(c), NearKnotsRow(c), FarRow(c, 1e5), FarRow(c, 1e6)}) {
      cases.push_back(row);
      cases.push_back(Turned(row));
    }
  }
  const double fine = factory->GetTolerance()->GetFineLength();
  for (const BlendCase& c : cases) {
    for (const int kind : {0, 1, 2, 3}) {
      const bool analytic = kind % 2 == 1, part = kind >= 2;
      SCOPED_TRACE(c.name + (analytic ? ", analytic" : ", geometric") +
                   (part ? ", onto part of the border" : ""));
      QelNurbsSurface* m = Sheet(*factory, c.first.sheet);
      const QelNurbsSurface* q = Sheet(*factory, c.second.sheet);
      QelPLine* onM = blend_cases::Border(*factory, m, c.first);
      QelPLine* onQ = BorderPart(*factory, q, c.second, part ? Share{0.1, 0.85} : Share{});
      const double border = c.first.atLastU ? m->GetLimits().GetUHigh() : m->GetLimits().GetULow();
      const auto measured = [&] {
        return MeasureJoint(*m, 0, border, *q, joint_measures::NearestOnLine(factory, *onQ),
                            c.continuity, 0.1);
      };
      // The analytic match reports the jump over the larger curvature, the geometric one the jump.
      const auto jump = [&] {
        if (c.continuity < 2) return -1.0;
        return CurvatureJump(*m, border, *q, joint_measures::NearestOnLine(factory, *onQ),
                             analytic);
      };
      try {
        if (analytic) {
          QelAnalyticMatchSurface* match = QelCreateAnalyticMatchSurface(
              factory, config, onM, onQ, onQ->GetLimits(), QelSkillAdvanced);
          match->SetContinuity(c.continuity);
          match->Run();
          ExpectTrueReport(*match, measured(), c.continuity, fine, jump());
          Remove(match);
        } else {
          QelChainRef target = sample_chains::Of({onQ}, config);
          const std::unique_ptr<QelGeometricMatchSurface> match(
              QelCreateGeometricMatchSurface(config, factory, onM, target.Get(), QelSkillAdvanced));
          match->SetContinuity(c.continuity);
          match->Run();
          ExpectTrueReport(*match, measured(), c.continuity, fine, jump());
        }
      } catch (const QelError& error) {
        ADD_FAILURE() << error.what();
      }
    }
  }
}

// The analytic blends of the wider families in slices, case k in slice k % kWideAnalyticSlices:
// each slice is a test of its own, so that they run side by side.
constexpr int kWideAnalyticSlices = 2;

class WideAnalyticBlendSlicesTest : public BlendWiderFamiliesTest,
                                    public testing::WithParamInterface<int> {};

// The analytic blend puts its border rows on the supports' rows, over the part of each curve that
// its limits give: on supports of degree 6 and 7, knots a billionth apart and a million units out,
// positions, normals and curvature across hold to rounding, and the borders end at the limits.
TEST_P(WideAnalyticBlendSlicesTest, AnalyticBlendMeetsItsSupportsWithinItsLimits) {
  std::vector<BlendCase> cases;
  for (int c : {0, 1, 2}) {
    for (const BlendCase& row : {HighDegreeRow(c), NearKnotsRow(c), FarRow(c, 1e6)}) {
      cases.push_back(row);
      cases.push_back(Turned(row));
    }
  }
  int index = 0;
  for (const BlendCase& c : cases) {
    if (index++ % kWideAnalyticSlices != GetParam()) continue;
    for (bool part : {false, true}) {
      SCOPED_TRACE(c.name + (part ? ", part" : ""));
      const QelNurbsSurface* p = Sheet(*factory, c.first.sheet);
      const QelNurbsSurface* q = Sheet(*factory, c.second.sheet);
      const QelPLine* onP = blend_cases::Border(*factory, p, c.first);
      const QelPLine* onQ = blend_cases::Border(*factory, q, c.second);
      const auto within = [part](const QelPLine& line, Share share) {
        const QelCrvLimits& l = line.GetLimits();
        if (!part) return l;
        const double a = l.GetLow().GetParam(), b = l.GetHigh().GetParam();
        return QelCrvLimits(a + share.from * (b - a), a + share.to * (b - a));
      };
      const Share first{0.1, 0.8}, second{0.2, 0.9};
      AnalyticBlendHolder blend{QelCreateAnalyticBlendSurface(
          factory, config, onP, within(*onP, first), onQ, within(*onQ, second))};
      int o1 = 0, o2 = 0, s1 = 0, s2 = 0;
      blend->SetDefaultConfiguration(o1, o2, s1, s2);
      blend->SetTangentLengthMode(0);
      blend->SetContinuity(1, c.continuity);
      blend->SetContinuity(2, c.continuity);
      blend->Run();
      blend->BeginningSurface();
      ASSERT_TRUE(blend->NextSurface());
      const QelNurbsSurface& surface = *blend->GetSurface();
      Side a = MakeSide(p, {onP}), b = MakeSide(q, {onQ});
      if (part) {
        a.ends[0] = AtShare(*onP, first.from), a.ends[1] = AtShare(*onP, first.to);
        b.ends[0] = AtShare(*onQ, second.from), b.ends[1] = AtShare(*onQ, second.to);
      }
      const double rounding = 1e-9 * (1 + 1e-3 * c.first.sheet.origin.Norm());
      for (const Side* side : {&a, &b}) {
        const FootFunction foot = NearestOnLines(factory, side->lines);
        const Border border = joint_measures::NearestBorder(surface, foot);
        const Joint j = MeasureJoint(surface, border.iso, border.value, *side->support, foot,
                                     c.continuity, 0.1);
        EXPECT_LT(j.gap, rounding);
        EXPECT_LT(j.angle, 1e-8);
        EXPECT_LT(j.curvature, 1e-6);
      }
      ExpectMeets(factory, surface, a, 0, rounding);
      ExpectMeets(factory, surface, b, 0, rounding);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Slices, WideAnalyticBlendSlicesTest,
                         testing::Range(0, kWideAnalyticSlices),
                         [](const testing::TestParamInfo<int>& slice) {
                           return std::to_string(slice.param + 1) + "_of_" +
                                  std::to_string(kWideAnalyticSlices);
                         });

// The analytic extension of supports of degree 5 to 7 with knots a billionth apart, near the
// origin and a million units out, from each side whichever way its border runs: position, normal
// and curvature across hold to rounding, which grows with the distance from the origin.
TEST_F(BlendWiderFamiliesTest, AnalyticExtrapolationContinuesEverySide) {
  int row = 0;
  for (const double far : {0.0, 1e6}) {
    for (const int iso : {0, 1}) {
      for (const bool atLast : {false, true}) {
        for (const bool backwards : {false, true}) {
          SheetShape sheet;
          sheet.degreeU = 5 + row % 3;
          sheet.degreeV = 7 - row % 3;
          sheet.innerU = {0.2, 0.2 + 1e-9, 0.55};
          sheet.innerV = {0.35, 0.4};
          sheet.firstU = 1.5;
          sheet.lastU = 4;
          sheet.rational = row % 2 == 1;
          sheet.origin = QelMathVector(-0.6 * far, 0.4 * far, 0.8 * far);
          ++row;
          const QelNurbsSurface* p = Sheet(*factory, sheet);
          const QelPLine* border = ExtensionBorder(*factory, p, {iso, atLast, backwards, {}});
          const double rounding = 1 + 1e-5 * far;
          const int mode = (row / 2) % 2;
          for (const int c : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message()
                         << "far " << far << (iso ? ", v " : ", u ") << (atLast ? "last" : "first")
                         << (backwards ? ", backwards" : "") << ", degrees " << sheet.degreeU
                         << " x " << sheet.degreeV << (sheet.rational ? ", rational" : "") << ", G"
                         << c << ", tangent length mode " << mode);
            AnalyticBlendHolder blend{QelCreateAnalyticBlendSurface(
                factory, config, border, border->GetLimits(), nullptr, {})};
            // Orientation 1 leaves a first border outwards when it runs with its parameter.
            const bool outwardsIsPlus = (iso == 0) == (atLast != backwards);
            blend->SetSupportOrientation(1, outwardsIsPlus ? 1 : -1);
            blend->SetTangentLengthMode(mode);
            blend->SetContinuity(1, c);
            blend->Run();
            blend->BeginningSurface();
            ASSERT_TRUE(blend->NextSurface());
            const QelNurbsSurface& extension = *blend->GetSurface();
            const Side side = MakeSide(p, {border});
            const FootFunction foot = NearestOnLines(factory, side.lines);
            const Border joint = joint_measures::NearestBorder(extension, foot);
            const Joint j = MeasureJoint(extension, joint.iso, joint.value, *p, foot, c, 0.1);
            EXPECT_LT(j.gap, 1e-9 * (1 + 1e-3 * far));
            EXPECT_LT(j.angle, 1e-8 * rounding);
            EXPECT_LT(j.curvature, 1e-6 * rounding);
            // The extension here is 0.029 long at the least.
            ExpectBeyond(factory, extension, side, 0.01);
          }
        }
      }
    }
  }
}

/// How far a mirror-matched border is from its target: the projection onto the plane of the
/// border before the match, whose surface normal is the plane's normal crossed with its tangent.
/// The gap is the largest distance from the border to that curve; the angle, in degrees, the
/// largest angle between the border's tangent and the target's at its nearest point, which is the
/// angle of the normals when both lie in the plane.
struct TargetMiss {
  double gap = 0, degrees = 0;
};

TargetMiss MeasureMirrorTarget(const QelSurface& surface, const QelPLine& border,
                               const QelPLine& before, const QelMathPlane& plane, int iso) {
  const QelMathVector n = plane.GetNormal() * (1 / plane.GetNormal().Norm());
  const auto inPlane = [&](const QelMathVector& v) { return v - n * v.Dot(n); };
  const double b0 = before.GetLimits().GetLow().GetParam();
  const double b1 = before.GetLimits().GetHigh().GetParam();
  const auto target = [&](double s) {
    return plane.Project(before.EvalPoint(before.CreateParam(s)));
  };
  // The nearest parameter of the target: the best of 400 samples, then a golden-section descent.
  // The samples are the same for every point, so they are made once.
  constexpr int kSamples = 400;
  std::vector<QelMathPoint> samples;
  for (int k = 0; k <= kSamples; ++k) samples.push_back(target(b0 + (b1 - b0) * k / kSamples));
  const auto nearest = [&](const QelMathPoint& q) {
    int best = 0;
    double bestDistance = 1e300;
    for (int k = 0; k <= kSamples; ++k) {
      const double d = (samples[k] - q).Norm();
      if (d < bestDistance) bestDistance = d, best = k;
    }
    double a = b0 + (b1 - b0) * std::max(best - 1, 0) / kSamples;
    double b = b0 + (b1 - b0) * std::min(best + 1, kSamples) / kSamples;
    const double ratio = 0.5 * (std::sqrt(5.0) - 1);
    for (int step = 0; step < 80 && b - a > 1e-15 * (b1 - b0); ++step) {
      const double x1 = b - ratio * (b - a), x2 = a + ratio * (b - a);
      if ((target(x1) - q).Norm() <= (target(x2) - q).Norm()) {
        b = x2;
      } else {
        a = x1;
      }
    }
    return 0.5 * (a + b);
  };
  const auto tangentOf = [&](const QelSurface& on, const QelSurParam& at) {
    QelMathVector su, sv;
    on.EvalFirstDeriv(at, su, sv);
    return iso == 0 ? sv : su;
  };
  const double t0 = border.GetLimits().GetLow().GetParam();
  const double t1 = border.GetLimits().GetHigh().GetParam();
  TargetMiss miss;
  miss.gap = joint_measures::ClimbedMaximum(
      [&](double t) {
        const QelMathPoint q = border.EvalPoint(border.CreateParam(t));
        return (target(nearest(q)) - q).Norm();
      },
      t0, t1);
  miss.degrees = joint_measures::ClimbedMaximum(
                     [&](double t) {
                       const QelSurParam at = border.EvalSurParam(border.CreateParam(t));
                       const double s = nearest(surface.EvalPoint(at));
                       const QelMathVector mine = inPlane(tangentOf(surface, at));
                       const QelMathVector theirs = inPlane(tangentOf(
                           *before.GetSupport(), before.EvalSurParam(before.CreateParam(s))));
                       return joint_measures::LineAngle(mine, theirs);
                     },
                     t0, t1) *
                 180 / 3.14159265358979323846;
  return miss;
}

/// A plane through the middle of the border (iso 0: of constant u), along it, leaning from the
/// surface's normal there by a tenth across: its point and its two directions as given.
struct LeaningPlane {
  QelMathPoint middle;
  QelMathVector along, leaning;
};

LeaningPlane LeaningPlaneAlong(const QelSurface& surface, const QelPLine& border, int iso) {
  const QelMathPoint middle = AtShare(border, 0.5);
  QelMathVector su, sv;
  surface.EvalFirstDeriv(
      border.EvalSurParam(border.CreateParam(0.5 * (border.GetLimits().GetLow().GetParam() +
                                                    border.GetLimits().GetHigh().GetParam()))),
      su, sv);
  QelMathVector along = iso == 0 ? sv : su, normal = su.Cross(sv);
  along = along * (1 / along.Norm());
  normal = normal * (1 / normal.Norm());
  return {middle, along, normal + 0.1 * along.Cross(normal)};
}

TEST_F(BlendWiderFamiliesTest, AnalyticMirrorMatchMeetsItsReflection) {
  int row = 0;
  for (const double far : {0.0, 1e5}) {
    for (const int iso : {0, 1}) {
      for (const bool atLast : {false, true}) {
        for (const int c : {0, 1, 2}) {
          SheetShape sheet;
          sheet.degreeU = 3 + row % 5;
          sheet.degreeV = 7 - row % 4;
          sheet.innerU = {0.2, 0.55};
          sheet.innerV = {0.35, 0.4};
          sheet.rational = row % 2 == 1;
          sheet.origin = QelMathVector(0.6 * far, -0.48 * far, 0.64 * far);
          ++row;
          SCOPED_TRACE(testing::Message()
                       << "far " << far << (iso ? ", v " : ", u ") << (atLast ? "last" : "first")
                       << ", degrees " << sheet.degreeU << " x " << sheet.degreeV
                       << (sheet.rational ? ", rational" : "") << ", G" << c);
          QelNurbsSurface* p = Sheet(*factory, sheet);
          const QelPLine* border = ExtensionBorder(*factory, p, {iso, atLast, false, {}});
          const LeaningPlane mirror = LeaningPlaneAlong(*p, *border, iso);
          const QelMathPoint& middle = mirror.middle;
          const QelMathVector &along = mirror.along, &leaning = mirror.leaning;
          const QelPlane* plane = factory->CreatePlane(QelMathPlane(middle, along, leaning));
          QelMathVector planeNormal = along.Cross(leaning);
          planeNormal = planeNormal * (1 / planeNormal.Norm());
          QelAnalyticMatchSurface* match =
              CreateAnalyticMirrorMatch(factory, config, border, plane, nullptr, QelSkillAdvanced);
          match->SetContinuity(c);
          match->Run();
          QelTransitionDeviationResult report;
          match->GetMaxDeviation(c >= 1 ? 3 : 1, &report);
          Remove(match);
          const double rounding = 1 + 1e-3 * far;
          const QelCrvLimits& limits = border->GetLimits();
          const QelPLine* before =
              ExtensionBorder(*factory, Sheet(*factory, sheet), {iso, atLast, false, {}});
          const TargetMiss miss = MeasureMirrorTarget(*p, *border, *before, plane->GetPlane(), iso);
          SCOPED_TRACE(testing::Message()
                       << "measured gap " << miss.gap << ", angle " << miss.degrees
                       << " deg; reported " << report.distance << ", " << report.normalAngle);
          // The report is the connection checker's, on its own samples: it may fall short of the
          // largest gap between them (to half of it here), never beyond it.
          EXPECT_LE(report.distance, 1.05 * miss.gap + 1e-9 * rounding);
          EXPECT_GE(report.distance, 0.45 * miss.gap - 1e-9 * rounding);
          // The target within the resolution, and its normal within the angular resolution.
          EXPECT_LT(miss.gap, factory->GetResolution(0));
          if (c >= 1) {
            EXPECT_LT(miss.degrees, 0.5);
          }
          if (c >= 1) {
            EXPECT_LE(report.normalAngle, 1.05 * miss.degrees + 1e-6 * rounding);
            EXPECT_GE(report.normalAngle, 0.9 * miss.degrees - 1e-6 * rounding);
          }
          const double off = joint_measures::ClimbedMaximum(
              [&](double t) {
                return std::fabs(
                    (p->EvalPoint(border->EvalSurParam(border->CreateParam(t))) - middle)
                        .Dot(planeNormal));
              },
              limits.GetLow().GetParam(), limits.GetHigh().GetParam());
          EXPECT_LT(off, 1e-9 * rounding);
          if (c < 1) continue;
          const double tilt = joint_measures::ClimbedMaximum(
              [&](double t) {
                QelMathVector a, b;
                p->EvalFirstDeriv(border->EvalSurParam(border->CreateParam(t)), a, b);
                const QelMathVector n = a.Cross(b);
                return std::asin(std::min(1.0, std::fabs(n.Dot(planeNormal)) / n.Norm()));
              },
              limits.GetLow().GetParam(), limits.GetHigh().GetParam());
          EXPECT_LT(tilt, 1e-8 * rounding);
        }
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
