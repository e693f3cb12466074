// Blends, extrapolations and matches on generated families of valid inputs that their other tests
// never saw: uneven knots, weights, degrees 2 to 5, reversed borders, far from the origin, small
// and large model sizes. Every figure is measured from the result's geometry.

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <memory>
#include "blend_cases.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/blend/analytic_blend_surface.h"
#include "galvorn/surface/blend/analytic_match_surface.h"
#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "galvorn/surface/blend/geometric_match_surface.h"
#include "galvorn/surface/blend/nurbs_surface_extrapolation.h"
#include "galvorn/sweep/check/border_transition_checker.h"
#include "joint_measures.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using joint_measures::Joint;
using joint_measures::MeasureJoint;
using joint_measures::MovedCopy;
using joint_measures::NearestOnLine;
using joint_measures::Sheet;
using joint_measures::SheetShape;
using namespace blend_cases;

class BlendFamiliesTest : public GeometryTest {};

// The analytic blend puts its border rows on the supports' rows: position, normal and curvature
// across hold to rounding on every knot vector, weight and orientation, at G0, G1 and G2.
TEST_F(BlendFamiliesTest, AnalyticBlendMeetsItsSupportsOnGeneratedFamilies) {
  const QelMathVector here(0, 0, 0), far(1e4, -7e3, 3e3);
  std::vector<BlendCase> cases;
  const std::pair<double, QelMathVector> places[] = {
      {1.0, here}, {1.0, far}, {0.01, here}, {100.0, far}};
  for (const auto& [size, origin] : places) {
    {
      const std::string where = Where(size, origin);
      for (int c : {0, 1, 2}) {
        for (int mode : {0, 1}) {
          BlendCase row =
              FacingCase(where + ", G" + std::to_string(c) + ", mode " + std::to_string(mode), size,
                         origin, c, 3, mode);
          row.first.sheet.degreeU = 2 + c;
          cases.push_back(row);
          BlendCase turned = Turned(row);
          turned.first.sheet.firstU = -3;
          turned.first.sheet.lastU = 4;
          turned.second.sheet.degreeU = 3;
          turned.second.sheet.degreeV = 2;
          cases.push_back(turned);
          BlendCase inner = row;
          inner.name += ", inner iso lines";
          inner.first.inside = 0.31;
          inner.second.inside = 0.2;
          inner.second.sheet.rational = true;
          cases.push_back(inner);
        }
      }
    }
  }
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QelNurbsSurface* p = Sheet(*factory, c.first.sheet);
    const QelNurbsSurface* q = Sheet(*factory, c.second.sheet);
    const QelPLine* onP = Border(*factory, p, c.first);
    const QelPLine* onQ = Border(*factory, q, c.second);
    AnalyticBlendHolder blend{QelCreateAnalyticBlendSurface(factory, config, onP, onP->GetLimits(),
                                                            onQ, onQ->GetLimits())};
    int o1 = 0, o2 = 0, s1 = 0, s2 = 0;
    blend->SetDefaultConfiguration(o1, o2, s1, s2);
    blend->SetTangentLengthMode(c.tangentLengthMode);
    blend->SetContinuity(1, c.continuity);
    blend->SetContinuity(2, c.continuity);
    blend->Run();
    blend->BeginningSurface();
    ASSERT_TRUE(blend->NextSurface());
    const QelNurbsSurface& surface = *blend->GetSurface();
    const double size = c.first.sheet.size;
    // Rounding grows with the distance from the origin.
    const double scale = size + 1e-3 * c.first.sheet.origin.Norm();
    const QelSurLimits& limits = surface.GetLimits();
    const Joint a = MeasureJoint(surface, 0, limits.GetULow(), *p, NearestOnLine(factory, *onP),
                                 c.continuity, 0.1 / size);
    const Joint b = MeasureJoint(surface, 0, limits.GetUHigh(), *q, NearestOnLine(factory, *onQ),
                                 c.continuity, 0.1 / size);
    EXPECT_LT(a.gap, 1e-9 * scale) << "first";
    EXPECT_LT(b.gap, 1e-9 * scale) << "second";
    // With tangent-length mode 1 at G1 each column's tangent pole takes its own length, which
    // keeps tangency within the model's angle resolution only; every other row is exact.
    const double angle = c.tangentLengthMode == 1 && c.continuity == 1
                             ? factory->GetTolerance()->GetAngleResolution()
                             : 1e-8;
    EXPECT_LT(a.angle, angle) << "first";
    EXPECT_LT(b.angle, angle) << "second";
    EXPECT_LT(a.curvature, 1e-6) << "first";
    EXPECT_LT(b.curvature, 1e-6) << "second";
  }
}

/// One blend from a sheet gathered into a pole at the start of its border a = 0.
struct PoleCase {
  BlendCase row;
  bool onSecond;  ///< the pole is on Q, the blend's last u, rather than on P
  short level;
  bool refused;  ///< the level refuses it
  bool tilted;   ///< the level answers it off the support's tangent plane
};

/// Near the origin and far out at sizes 1e-3 to 1e3, G1 and G2, the border run either way, the
/// pole on P or on Q, its sheet polynomial or rational, at the newest level and, where it differs,
/// the former.
std::vector<PoleCase> PoleCases() {
  const std::pair<double, QelMathVector> places[] = {
      {1, {0, 0, 0}}, {1e-3, {10, -7, 3}}, {1e3, {1e7, -7e6, 3e6}}};
  const short former = QelVyrVersionLevel_AnalyticBlend_GatheredColumnsAtPoles - 1;
  std::vector<PoleCase> cases;
  for (const auto& [size, origin] : places) {
    for (int c : {1, 2}) {
      for (const bool reversed : {false, true}) {
        for (const bool rational : {false, true}) {
          for (const bool onSecond : {false, true}) {
            BlendCase row =
                FacingCase(Where(size, origin) + ", G" + std::to_string(c), size, origin, c, 3);
            row.name += std::string(reversed ? ", reversed" : "") + (rational ? ", rational" : "") +
                        (onSecond ? ", pole on Q" : "");
            BlendSide& side = onSecond ? row.second : row.first;
            // At b = 0 every a maps to one point: the pole.
            if (onSecond) {
              side.sheet.map = [](double a, double b) {
                return QelMathPoint(-1 - 2.5 * a * b + 0.3 * b, 2 * b + 0.1 * a * a * b,
                                    0.2 * (std::cos(2 * a * b - b) - 1) + 0.4 * a * b);
              };
            } else {
              side.sheet.map = PoleSheetPoint;
            }
            side.sheet.rational = rational;
            side.reversed = reversed;
            cases.push_back({row, onSecond, GetKqfVyrLevel(), false, false});
            // Q's rational sheet tilts too at the former level, but within the resolution.
            const bool refused = c == 2 && !rational, tilted = c == 1 && rational && !onSecond;
            if (refused || tilted) cases.push_back({row, onSecond, former, refused, tilted});
          }
        }
      }
    }
  }
  return cases;
}

// A support gathered into a pole at one end of the border: the sheet P's first row along the
// border is one point, so its leg across vanishes there and its normal is a limit. The blend
// keeps position, normal and curvature across up to the pole, measured to a hundred-thousandth
// of the border's range from either end (the curvature across grows as the inverse of the
// distance to the pole), near the origin and far out, at model sizes 1e-3 to 1e3, P polynomial or
// rational, the border run either way, and the same with the pole on Q instead. Below the level
// that keeps such a column gathered, a polynomial P at G2 is refused with the geometry's error on a
// pole that is no number (its curvature row was the quotient of two null legs), and a rational P at
// G1 leaves the support's tangent plane beside the pole by 0.010 rad, past the angle resolution
// (0.0087), as the gathered column kept no factor of its weights across.
TEST_F(BlendFamiliesTest, AnalyticBlendKeepsItsSupportUpToAPole) {
  for (const PoleCase& pole : PoleCases()) {
    const BlendCase& row = pole.row;
    const double size = row.first.sheet.size;
    SCOPED_TRACE(row.name + ", level " + std::to_string(pole.level));
    QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(size)));
    const QelNurbsSurface* p = Sheet(*model, row.first.sheet);
    const QelNurbsSurface* q = Sheet(*model, row.second.sheet);
    const QelPLine* onP = Border(*model, p, row.first);
    const QelPLine* onQ = Border(*model, q, row.second);
    AnalyticBlendHolder blend{
        QelCreateAnalyticBlendSurface(model.get(), GetVyrSoftwareConfiguration(pole.level), onP,
                                      onP->GetLimits(), onQ, onQ->GetLimits())};
    int o1 = 0, o2 = 0, s1 = 0, s2 = 0;
    blend->SetDefaultConfiguration(o1, o2, s1, s2);
    blend->SetContinuity(1, row.continuity);
    blend->SetContinuity(2, row.continuity);
    if (pole.refused) {
      EXPECT_THROW(blend->Run(), QelGeometricObjectsInputError);
      continue;
    }
    blend->Run();
    blend->BeginningSurface();
    ASSERT_TRUE(blend->NextSurface());
    const QelNurbsSurface& surface = *blend->GetSurface();
    const auto measured = [&](int order, double share) {
      const QelSurLimits& limits = surface.GetLimits();
      return pole.onSecond
                 ? MeasureJoint(surface, 0, limits.GetUHigh(), *q, NearestOnLine(model.get(), *onQ),
                                order, 0.1 / size, {share, 1 - share})
                 : MeasureJoint(surface, 0, limits.GetULow(), *p, NearestOnLine(model.get(), *onP),
                                order, 0.1 / size, {share, 1 - share});
    };
    const Joint a = measured(1, 1e-5);
    const double resolution = model->GetTolerance()->GetAngleResolution();
    if (pole.tilted) {
      EXPECT_GT(a.angle, resolution);
      continue;
    }
    const QelMathVector& origin = row.first.sheet.origin;
    EXPECT_LT(a.gap, 1e-9 * (size + 1e-3 * origin.Norm()));
    EXPECT_LT(a.angle, resolution);
    // The curvature across is measured from a thousandth of the range on: nearer, the second
    // derivatives of a rational P read the rounding over partials as small as the distance to the
    // pole.
    const bool rational = (pole.onSecond ? row.second : row.first).sheet.rational;
    if (row.continuity != 2) continue;
    if (!rational || origin.Norm() == 0) {
      EXPECT_LT(measured(2, 1e-3).curvature, 1e-6);
      continue;
    }
    // Far out, the platform's own second derivatives of the rational blend read the rounding of
    // its homogeneous sums (up to 1.6e-3 of the curvature beside the pole), so the blend and the
    // pole sheet are measured moved back to the origin, which is exact. There the blend misses by
    // up to 7.8e-7 from a thousandth of the range on, 5.4e-7 from a hundredth and 2e-8 from a
    // tenth, where its twin made from the same supports about the origin keeps 1.5e-8; and that
    // twin reads 6.4e-7 to 1.1e-6 once its poles are rounded as far out and moved back: with the
    // weights of its curvature row (up to fifteen times the border's) the curvature this near the
    // pole hangs on the last bits of poles far out, which no construction of the rows keeps.
    const QelNurbsSurface* near = MovedCopy(*model, surface, -origin);
    const QelNurbsSurface* nearSupport = MovedCopy(*model, pole.onSecond ? *q : *p, -origin);
    const QelPLine* nearLine = Border(*model, nearSupport, pole.onSecond ? row.second : row.first);
    const QelSurLimits& limits = near->GetLimits();
    const Joint moved =
        MeasureJoint(*near, 0, pole.onSecond ? limits.GetUHigh() : limits.GetULow(), *nearSupport,
                     NearestOnLine(model.get(), *nearLine), 2, 0.1 / size, {1e-3, 1 - 1e-3});
    EXPECT_LT(moved.curvature, 2e-6);
  }
}

/// An extension of a support beyond one of its borders.
struct ExtensionCase {
  std::string name;
  SheetShape sheet;
  int iso;        ///< 0 a border of constant u, 1 of constant v
  bool atLast;    ///< the border is the sheet's last u or v
  bool reversed;  ///< it runs towards decreasing parameters
};

/// Sheets of sizes 1, 0.01 and 100, of degrees 2 to 5 on uneven knots, rational and far out in
/// turn, each extended beyond its first and last border of constant u and of constant v, some
/// borders running backwards.
std::vector<ExtensionCase> ExtensionCases() {
  std::vector<ExtensionCase> cases;
  const QelMathVector far(-1e4, 4e3, 8e3);
  int row = 0;
  for (double size : {1.0, 0.01, 100.0}) {
    for (int iso : {0, 1}) {
      for (bool atLast : {false, true}) {
        SheetShape sheet;
        sheet.size = size;
        sheet.degreeU = 2 + row % 4;
        sheet.degreeV = 5 - row % 3;
        sheet.innerU = {0.2, 0.55};
        sheet.innerV = {0.35, 0.4};
        sheet.firstU = 1.5;
        sheet.lastU = 4;
        sheet.rational = row % 2 == 1;
        sheet.origin = row % 3 == 2 ? far : QelMathVector(0, 0, 0);
        const bool reversed = row % 5 < 2;
        cases.push_back({"size " + std::to_string(size) + (iso ? ", constant v" : ", constant u") +
                             (atLast ? ", last" : ", first") +
                             (sheet.rational ? ", rational" : "") + (reversed ? ", reversed" : "") +
                             (sheet.origin.Norm() > 0 ? ", far" : ""),
                         sheet, iso, atLast, reversed});
        ++row;
      }
    }
  }
  return cases;
}

/// The extension lies beyond the support's border (iso 0: u = at; 1: v = at), not over the
/// support: its far side, in the middle of its other direction, lies away from the support's
/// middle, seen from the border's point at `along`.
void ExpectBeyondTheBorder(const QelNurbsSurface& extension, const joint_measures::Border& joint,
                           const QelNurbsSurface& p, int iso, double at, double along) {
  const QelSurLimits& e = extension.GetLimits();
  const QelSurLimits& l = p.GetLimits();
  const double otherValue = joint.iso == 0
                                ? (joint.value == e.GetULow() ? e.GetUHigh() : e.GetULow())
                                : (joint.value == e.GetVLow() ? e.GetVHigh() : e.GetVLow());
  const QelMathPoint beyond = joint.iso == 0 ? extension.EvalPoint(extension.CreateParam(
                                                   otherValue, 0.5 * (e.GetVLow() + e.GetVHigh())))
                                             : extension.EvalPoint(extension.CreateParam(
                                                   0.5 * (e.GetULow() + e.GetUHigh()), otherValue));
  const double inside =
      iso == 0 ? 0.5 * (l.GetULow() + l.GetUHigh()) : 0.5 * (l.GetVLow() + l.GetVHigh());
  const QelSurParam middle = iso == 0 ? p.CreateParam(inside, along) : p.CreateParam(along, inside);
  const QelMathPoint onBorder =
      iso == 0 ? p.EvalPoint(p.CreateParam(at, along)) : p.EvalPoint(p.CreateParam(along, at));
  EXPECT_LT((beyond - onBorder).Dot(p.EvalPoint(middle) - onBorder), 0) << "goes back";
}

// The analytic extension leaves its support's border with the continuity asked, on borders of
// constant u and of constant v, whichever way they run.
TEST_F(BlendFamiliesTest, AnalyticExtrapolationContinuesItsSupportOnGeneratedFamilies) {
  for (const ExtensionCase& c : ExtensionCases()) {
    for (int continuity : {0, 1, 2}) {
      SCOPED_TRACE(c.name + ", G" + std::to_string(continuity));
      const QelNurbsSurface* p = Sheet(*factory, c.sheet);
      const QelSurLimits& l = p->GetLimits();
      const double at = c.iso == 0 ? (c.atLast ? l.GetUHigh() : l.GetULow())
                                   : (c.atLast ? l.GetVHigh() : l.GetVLow());
      const double from = c.iso == 0 ? l.GetVLow() : l.GetULow();
      const double to = c.iso == 0 ? l.GetVHigh() : l.GetUHigh();
      const double a = c.reversed ? to : from, b = c.reversed ? from : to;
      const QelPLine* border =
          c.iso == 0 ? factory->CreatePLine(QelSurParam(at, a), QelSurParam(at, b), p)
                     : factory->CreatePLine(QelSurParam(a, at), QelSurParam(b, at), p);
      AnalyticBlendHolder blend{
          QelCreateAnalyticBlendSurface(factory, config, border, border->GetLimits(), nullptr, {})};
      // Support orientation +1 leaves the border outwards when it runs with its parameter on a
      // first border; the other cases turn it.
      const bool outwardsIsPlus = (c.iso == 0) == (c.atLast != c.reversed);
      blend->SetSupportOrientation(1, outwardsIsPlus ? 1 : -1);
      blend->SetContinuity(1, continuity);
      try {
        blend->Run();
      } catch (const QelError& error) {
        ADD_FAILURE() << error.what();
        continue;
      }
      blend->BeginningSurface();
      ASSERT_TRUE(blend->NextSurface());
      const QelNurbsSurface& extension = *blend->GetSurface();
      const joint_measures::Border joint =
          joint_measures::NearestBorder(factory, extension, *border);
      const Joint j = MeasureJoint(extension, joint.iso, joint.value, *p,
                                   NearestOnLine(factory, *border), continuity, 0.1 / c.sheet.size);
      const double scale = c.sheet.size + 1e-3 * c.sheet.origin.Norm();
      EXPECT_LT(j.gap, 1e-9 * scale);
      EXPECT_LT(j.angle, 1e-8);
      EXPECT_LT(j.curvature, 1e-6);
      ExpectBeyondTheBorder(extension, joint, *p, c.iso, at, 0.5 * (from + to));
    }
  }
}

/// The joint of a matched sheet `m` with its target `q` along `onQ`, measured at m's border.
Joint MatchedJoint(const QelNurbsSurface& m, const QelNurbsSurface& q, const QelPLine& onQ,
                   const BlendCase& c) {
  const QelSurLimits& l = m.GetLimits();
  return MeasureJoint(m, 0, c.first.atLastU ? l.GetUHigh() : l.GetULow(), q,
                      NearestOnLine(m.GetFactory(), onQ), c.continuity, 0.1 / c.first.sheet.size);
}

/// A match's report is no less than what was measured, and not far above it.
template <typename Match>
void ExpectTrueReport(Match& match, const Joint& measured, int continuity) {
  QelTransitionDeviationResult report;
  match.GetMaxDeviation(continuity >= 1 ? 3 : 1, &report);
  const double degrees = 180 / 3.141592653589793;
  EXPECT_GE(report.distance, measured.gap * (1 - 1e-3) - 1e-13);
  EXPECT_LE(report.distance, measured.gap * 1.5 + 1e-10);
  if (continuity < 1) return;
  EXPECT_GE(report.normalAngle, measured.angle * degrees * (1 - 1e-3) - 1e-9);
  EXPECT_LE(report.normalAngle, measured.angle * degrees * 1.5 + 1e-6);
}

// The analytic match on the same families: where the border is brought back to the surface's
// own knots along it only approaches the target (up to 4e-3 at size 100), and its report says so.
TEST_F(BlendFamiliesTest, AnalyticMatchMeetsItsTargetOnGeneratedFamilies) {
  const QelMathVector here(0, 0, 0), far(1e4, -7e3, 3e3);
  std::vector<BlendCase> cases;
  const std::pair<double, QelMathVector> places[] = {
      {1.0, here}, {1.0, far}, {0.01, here}, {100.0, far}};
  for (const auto& [size, origin] : places) {
    const std::string where = Where(size, origin);
    for (int c : {0, 1, 2}) {
      const BlendCase row = FacingCase(where + ", G" + std::to_string(c), size, origin, c, 3);
      cases.push_back(row);
      BlendCase turned = Turned(row);
      turned.second.sheet.rational = c < 2;  // G2 falls back to G1 on a rational support
      cases.push_back(turned);
    }
  }
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.name);
    QelNurbsSurface* m = Sheet(*factory, c.first.sheet);
    const QelNurbsSurface* q = Sheet(*factory, c.second.sheet);
    QelPLine* onM = Border(*factory, m, c.first);
    QelPLine* onQ = Border(*factory, q, c.second);
    QelAnalyticMatchSurface* match = QelCreateAnalyticMatchSurface(
        factory, config, onM, onQ, onQ->GetLimits(), QelSkillAdvanced);
    match->SetContinuity(c.continuity);
    match->Run();
    ExpectTrueReport(*match, MatchedJoint(*m, *q, *onQ, c), c.continuity);
    Remove(match);
  }
}

// The geometric match fits its border rows through the marched sections on the surface's own knots
// along: on a rational surface or a target of other knots the border only approaches the target
// (2e-2 at size 100), and its report says so.
TEST_F(BlendFamiliesTest, GeometricMatchMeetsItsTargetOnGeneratedFamilies) {
  const QelMathVector here(0, 0, 0), far(1e4, -7e3, 3e3);
  std::vector<BlendCase> cases;
  for (double size : {1.0, 100.0}) {
    for (const QelMathVector& origin : {here, far}) {
      const std::string where = Where(size, origin);
      for (int c : {0, 1, 2}) {
        const BlendCase row = FacingCase(where + ", G" + std::to_string(c), size, origin, c, 2);
        cases.push_back(row);
        cases.push_back(Turned(row));
      }
    }
  }
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.name);
    QelNurbsSurface* m = Sheet(*factory, c.first.sheet);
    QelNurbsSurface* q = Sheet(*factory, c.second.sheet);
    QelPLine* onM = Border(*factory, m, c.first);
    QelPLine* onQ = Border(*factory, q, c.second);
    QelChainRef target = sample_chains::Of({onQ}, config);
    QelGeometricMatchSurface* match =
        QelCreateGeometricMatchSurface(config, factory, onM, target.Get(), QelSkillAdvanced);
    match->SetContinuity(c.continuity);
    try {
      match->Run();
    } catch (const QelError& error) {
      ADD_FAILURE() << error.what();
      delete match;
      continue;
    }
    ExpectTrueReport(*match, MatchedJoint(*m, *q, *onQ, c), c.continuity);
    delete match;
  }
}

// The same matches in factories of small scale, where the borders are 1e5 scaled units long: from
// the level that caps the check's samples at 4000 the report is as true as before, and the same
// within a thousandth, in a fraction of the time.
TEST_F(BlendFamiliesTest, GeometricMatchReportsAsBeforeWithFewerSamplesAtSmallScales) {
  const short capped = QelVyrVersionLevel_BorderTransition_SamplesCapped;
  std::vector<std::pair<double, BlendCase>> cases;  // the factory's scale, the case
  for (const auto& [size, scale] : {std::pair{1.0, 1e-5}, std::pair{100.0, 1e-3}}) {
    for (int c : {0, 2}) {
      const BlendCase row = FacingCase(Where(size, QelMathVector()) + ", G" + std::to_string(c),
                                       size, QelMathVector(), c, 2);
      cases.emplace_back(scale, row);
      cases.emplace_back(scale, Turned(row));
    }
  }
  double seconds[2] = {};
  for (const auto& [scale, c] : cases) {
    SCOPED_TRACE(c.name);
    double reported[2][2] = {};
    for (int former = 0; former < 2; ++former) {
      const short level = former ? short(capped - 1) : kQelCurrentLevel;
      SCOPED_TRACE(level);
      QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
      QelGeoFactoryPtr small(
          VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(scale)));
      QelNurbsSurface* m = Sheet(*small, c.first.sheet);
      QelNurbsSurface* q = Sheet(*small, c.second.sheet);
      QelPLine* onM = Border(*small, m, c.first);
      QelPLine* onQ = Border(*small, q, c.second);
      QelChainRef target = sample_chains::Of({onQ}, configuration);
      const std::unique_ptr<QelGeometricMatchSurface> match(QelCreateGeometricMatchSurface(
          configuration, small.get(), onM, target.Get(), QelSkillAdvanced));
      match->SetContinuity(c.continuity);
      const std::clock_t start = std::clock();
      try {
        match->Run();
      } catch (const QelError& error) {
        ADD_FAILURE() << error.what();
        continue;
      }
      QelTransitionDeviationResult report;
      match->GetMaxDeviation(3, &report);
      seconds[former] += double(std::clock() - start) / CLOCKS_PER_SEC;
      ExpectTrueReport(*match, MatchedJoint(*m, *q, *onQ, c), c.continuity);
      reported[former][0] = report.distance;
      reported[former][1] = report.normalAngle;
    }
    EXPECT_NEAR(reported[0][0], reported[1][0], 1e-3 * reported[1][0] + 1e-13);
    if (c.continuity >= 1) {
      EXPECT_NEAR(reported[0][1], reported[1][1], 1e-3 * reported[1][1] + 1e-9);
    }
  }
  std::printf("matches checked in %.3f s, %.3f s at the former level\n", seconds[0], seconds[1]);
  EXPECT_LT(seconds[0], seconds[1]);
}

// The geometric blends of the generated families in slices of their cases, case k in slice
// k % kGeometricSlices: each slice is a test of its own, so that they run side by side.
constexpr int kGeometricSlices = 4;

/// Blends between facing supports of sizes 1 and 100, at the origin and far out, at G1 and G2,
/// each also turned; at size 1 also with both supports rational, or the second only, on an inner
/// iso line of each, where the first march misses.
std::vector<BlendCase> GeometricBlendCases() {
  const QelMathVector here(0, 0, 0), far(1e4, -7e3, 3e3);
  std::vector<BlendCase> cases;
  for (double size : {1.0, 100.0}) {
    for (const QelMathVector& origin : {here, far}) {
      const std::string where = Where(size, origin);
      for (int c : {1, 2}) {
        const BlendCase row = FacingCase(where + ", G" + std::to_string(c), size, origin, c, 2);
        cases.push_back(row);
        cases.push_back(Turned(row));
        if (size > 1) continue;
        BlendCase both = Turned(row);
        both.name += ", both rational";
        both.second.sheet.rational = true;
        cases.push_back(both);
        BlendCase second = row;
        second.name += ", second rational, inner";
        second.second.sheet.rational = true;
        second.first.inside = 0.3;
        second.second.inside = 0.25;
        cases.push_back(second);
      }
    }
  }
  return cases;
}

/// One surface of the blend against both supports along its borders: the gap within the marching
/// tolerance (2e-5 when marched closer), the normals within the angle resolution, at G2 the
/// curvature across within a tenth of the supports'; marched closer, within 1e-3 rad and 0.3 % on
/// plain supports.
void ExpectJointsOnSupports(const QelGeoFactory* factory, const QelNurbsSurface& surface,
                            const BlendCase& c, const QelNurbsSurface& p, const QelPLine& onP,
                            const QelNurbsSurface& q, const QelPLine& onQ, bool closer) {
  const joint_measures::Border atP = joint_measures::NearestBorder(factory, surface, onP);
  const joint_measures::Border atQ = joint_measures::NearestBorder(factory, surface, onQ);
  const double size = c.first.sheet.size;
  const Joint a = MeasureJoint(surface, atP.iso, atP.value, p, NearestOnLine(factory, onP),
                               c.continuity, 0.1 / size);
  const Joint b = MeasureJoint(surface, atQ.iso, atQ.value, q, NearestOnLine(factory, onQ),
                               c.continuity, 0.1 / size);
  const double reached = closer ? 2e-5 : factory->GetResolution();
  EXPECT_LT(std::max(a.gap, b.gap), reached);
  EXPECT_LE(std::max(a.angle, b.angle), factory->GetResolution(1));
  if (c.continuity >= 2) {
    // The promise: |dk| <= max(k / 10, curvature resolution), as a share of max(k, 10 res).
    const double floor = 10 * factory->GetResolution(2);
    const Joint a2 =
        MeasureJoint(surface, atP.iso, atP.value, p, NearestOnLine(factory, onP), 2, floor);
    const Joint b2 =
        MeasureJoint(surface, atQ.iso, atQ.value, q, NearestOnLine(factory, onQ), 2, floor);
    EXPECT_LE(std::max(a2.curvature, b2.curvature), 0.1);
  }
  if (!closer) return;
  EXPECT_LT(std::max(a.angle, b.angle), 1e-3);
  if (!c.first.sheet.rational) {
    EXPECT_LT(a.curvature, 3e-3);
  }
  if (!c.second.sheet.rational) {
    EXPECT_LT(b.curvature, 3e-3);
  }
}

class GeometricBlendFamiliesTest : public BlendFamiliesTest,
                                   public testing::WithParamInterface<int> {};

// The geometric blend between curves on supports follows its curves within the marching
// tolerance, its normals meet the supports' within the angle resolution and, at G2, its curvature
// across stays within a tenth of theirs (or the curvature resolution). On a rational support about
// one unit wide the first march misses them (up to 0.63 degrees, and 36 times the curvature
// allowed): the run marches closer until it meets them. Plain supports marched closer come within
// 0.1 %. A second run refills the same surfaces, as closely.
TEST_P(GeometricBlendFamiliesTest, GeometricBlendMeetsItsSupportsOnGeneratedFamilies) {
  int index = 0;
  for (const BlendCase& c : GeometricBlendCases()) {
    if (index++ % kGeometricSlices != GetParam()) continue;
    for (bool closer : {false, true}) {
      SCOPED_TRACE(c.name + (closer ? ", marched closer" : ""));
      QelNurbsSurface* p = Sheet(*factory, c.first.sheet);
      QelNurbsSurface* q = Sheet(*factory, c.second.sheet);
      QelPLine* onP = Border(*factory, p, c.first);
      QelPLine* onQ = Border(*factory, q, c.second);
      QelChainRef first = sample_chains::Of({onP}, config);
      QelChainRef second = sample_chains::Of({onQ}, config);
      QelGeometricBlendSurface* blend =
          CreateGeometricBlendSurface(factory, config, first.Get(), second.Get(), QelSkillAdvanced);
      int o1 = 0, o2 = 0, s2 = 0, status = -1;
      blend->SetDefaultConfiguration(o1, o2, s2, status);
      blend->SetContinuity(1, c.continuity);
      blend->SetContinuity(2, c.continuity);
      if (closer) {
        blend->SetToleranceMode(1);
        blend->SetTolerance(1e-5);
      }
      try {
        blend->Run();
      } catch (const QelError& error) {
        ADD_FAILURE() << error.what();
        Remove(blend);
        continue;
      }
      std::vector<const QelNurbsSurface*> made;
      for (blend->BeginningSurface(); blend->NextSurface();) made.push_back(blend->GetSurface());
      const bool again = c.continuity == 2 && c.first.sheet.rational && !closer;
      if (again) {
        blend->Run();
        std::vector<const QelNurbsSurface*> refilled;
        for (blend->BeginningSurface(); blend->NextSurface();) {
          refilled.push_back(blend->GetSurface());
        }
        EXPECT_EQ(refilled, made);
      }
      for (blend->BeginningSurface(); blend->NextSurface();) {
        ExpectJointsOnSupports(factory, *blend->GetSurface(), c, *p, *onP, *q, *onQ, closer);
      }
      Remove(blend);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Slices, GeometricBlendFamiliesTest, testing::Range(0, kGeometricSlices),
                         [](const testing::TestParamInfo<int>& slice) {
                           return std::to_string(slice.param + 1) + "_of_" +
                                  std::to_string(kGeometricSlices);
                         });

// Asked a tolerance of many resolutions, the march may leave a border that far from its curve,
// and the blend still owes the supports their tangency: it meets them or refuses.
TEST_F(BlendFamiliesTest, GeometricBlendWithinALooseToleranceStillMeetsItsSupports) {
  const QelMathVector here(0, 0, 0), far(1e4, -7e3, 3e3);
  for (const double size : {1.0, 100.0}) {
    for (const int c : {1, 2}) {
      const QelMathVector& origin = size > 1 ? far : here;
      const BlendCase row =
          Turned(FacingCase(Where(size, origin) + ", G" + std::to_string(c), size, origin, c, 2));
      for (const double tolerance : {0.016, 0.064, 0.128}) {
        SCOPED_TRACE(row.name + ", tolerance " + std::to_string(tolerance));
        QelNurbsSurface* p = Sheet(*factory, row.first.sheet);
        QelNurbsSurface* q = Sheet(*factory, row.second.sheet);
        QelPLine* onP = Border(*factory, p, row.first);
        QelPLine* onQ = Border(*factory, q, row.second);
        QelChainRef first = sample_chains::Of({onP}, config);
        QelChainRef second = sample_chains::Of({onQ}, config);
        const std::unique_ptr<QelGeometricBlendSurface> blend(CreateGeometricBlendSurface(
            factory, config, first.Get(), second.Get(), QelSkillAdvanced));
        int o1 = 0, o2 = 0, s2 = 0, status = -1;
        blend->SetDefaultConfiguration(o1, o2, s2, status);
        blend->SetContinuity(1, c);
        blend->SetContinuity(2, c);
        blend->SetTolerance(tolerance * size);
        try {
          blend->Run();
        } catch (const QelError& error) {
          EXPECT_STREQ(error.GetParameter(1), "GeoBlendContinuity") << error.what();
          continue;
        }
        for (blend->BeginningSurface(); blend->NextSurface();) {
          const QelNurbsSurface& surface = *blend->GetSurface();
          const joint_measures::Border atP = joint_measures::NearestBorder(factory, surface, *onP);
          const joint_measures::Border atQ = joint_measures::NearestBorder(factory, surface, *onQ);
          const Joint a = MeasureJoint(surface, atP.iso, atP.value, *p,
                                       NearestOnLine(factory, *onP), c, 0.1 / size);
          const Joint b = MeasureJoint(surface, atQ.iso, atQ.value, *q,
                                       NearestOnLine(factory, *onQ), c, 0.1 / size);
          EXPECT_LE(std::max(a.gap, b.gap), tolerance * size);
          EXPECT_LE(std::max(a.angle, b.angle), factory->GetResolution(1));
        }
      }
    }
  }
}

// The same blend in models of size 1e-3 and 1e3, on plain supports whose curves lie on their
// borders. The normal that the departure is built on is taken a little inside the border, and the
// curvature along that departure on the border itself: at 1e3 a margin of a noise length taken in
// parameter moved the point of these sheets (speed about 3e3) by 3e-3 and tilted the departure out
// of the tangent plane, and every G2 run was refused.
TEST_F(BlendFamiliesTest, GeometricBlendOnBordersMeetsItsSupportsAtModelScales) {
  for (double scale : {1e-3, 1e3}) {
    QelGeoFactory* model =
        VyrCreateRootContainer("QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(scale));
    const QelMathVector far(1e4 * scale, -7e3 * scale, 3e3 * scale);
    for (const QelMathVector& origin : {QelMathVector(0, 0, 0), far}) {
      for (int c : {1, 2}) {
        const BlendCase row =
            FacingCase(Where(scale, origin) + ", G" + std::to_string(c), scale, origin, c, 2);
        BlendCase turned = row;
        turned.name += ", reversed, last u";
        turned.first.sheet = AtLastU(turned.first.sheet);
        turned.first.atLastU = true;
        turned.second.reversed = true;
        for (const BlendCase& cs : {row, turned}) {
          SCOPED_TRACE(cs.name);
          QelNurbsSurface* p = Sheet(*model, cs.first.sheet);
          QelNurbsSurface* q = Sheet(*model, cs.second.sheet);
          QelPLine* onP = Border(*model, p, cs.first);
          QelPLine* onQ = Border(*model, q, cs.second);
          QelChainRef first = sample_chains::Of({onP}, config);
          QelChainRef second = sample_chains::Of({onQ}, config);
          const std::unique_ptr<QelGeometricBlendSurface> blend(CreateGeometricBlendSurface(
              model, config, first.Get(), second.Get(), QelSkillAdvanced));
          int o1 = 0, o2 = 0, s2 = 0, status = -1;
          blend->SetDefaultConfiguration(o1, o2, s2, status);
          blend->SetContinuity(1, c);
          blend->SetContinuity(2, c);
          try {
            blend->Run();
          } catch (const QelError& error) {
            ADD_FAILURE() << error.what();
            continue;
          }
          int count = 0;
          for (blend->BeginningSurface(); blend->NextSurface(); ++count) {
            const QelNurbsSurface& surface = *blend->GetSurface();
            const joint_measures::Border atP = joint_measures::NearestBorder(model, surface, *onP);
            const joint_measures::Border atQ = joint_measures::NearestBorder(model, surface, *onQ);
            const double floor = 10 * model->GetResolution(2);
            const Joint a =
                MeasureJoint(surface, atP.iso, atP.value, *p, NearestOnLine(model, *onP), c, floor);
            const Joint b =
                MeasureJoint(surface, atQ.iso, atQ.value, *q, NearestOnLine(model, *onQ), c, floor);
            EXPECT_LT(std::max(a.gap, b.gap), model->GetResolution());
            EXPECT_LE(std::max(a.angle, b.angle), model->GetResolution(1));
            if (c == 2) {
              EXPECT_LE(std::max(a.curvature, b.curvature), 0.1);
            }
          }
          EXPECT_GT(count, 0);
        }
      }
    }
    QelCloseVyrContainer(model);
  }
}

// The sheet the extrapolation rows extend: uneven knots and unequal degrees, so that a swapped
// direction shows.
BlendSide ExtrapolatedSide(double size, bool rational) {
  BlendSide side{FacingSheet(false, size, QelMathVector(0, 0, 0))};
  side.sheet.degreeU = 3;
  side.sheet.degreeV = 4;
  side.sheet.innerU = {0.15, 0.55};
  side.sheet.innerV = {0.3, 0.42, 0.8};
  side.sheet.rational = rational;
  return side;
}

// The geometric extrapolation of a sheet across one of its borders keeps the promise of the
// blend: it meets the sheet within the angle resolution and, at G2, the curvature across within a
// tenth (or the curvature resolution), rational sheets included.
TEST_F(BlendFamiliesTest, GeometricExtrapolationMeetsItsSupportOnGeneratedFamilies) {
  for (double size : {1.0, 100.0}) {
    for (bool rational : {false, true}) {
      for (int c : {1, 2}) {
        SCOPED_TRACE(testing::Message()
                     << "size " << size << " rational " << rational << " G" << c);
        const BlendSide side = ExtrapolatedSide(size, rational);
        QelNurbsSurface* sheet = Sheet(*factory, side.sheet);
        QelPLine* border = Border(*factory, sheet, side);
        QelChainRef chain = sample_chains::Of({border}, config);
        QelGeometricBlendSurface* extrapolation = CreateGeometricExtrapolSurface(
            factory, config, chain.Get(), nullptr, nullptr, QelSkillAdvanced);
        int o1 = 0, o2 = 0, s2 = 0, status = -1;
        extrapolation->SetDefaultConfiguration(o1, o2, s2, status);
        extrapolation->SetContinuity(1, c);
        try {
          extrapolation->Run();
        } catch (const QelError& error) {
          ADD_FAILURE() << error.what();
          Remove(extrapolation);
          continue;
        }
        const double floor = 10 * factory->GetResolution(2);
        for (extrapolation->BeginningSurface(); extrapolation->NextSurface();) {
          const QelNurbsSurface& surface = *extrapolation->GetSurface();
          const joint_measures::Border at =
              joint_measures::NearestBorder(factory, surface, *border);
          const Joint j = MeasureJoint(surface, at.iso, at.value, *sheet,
                                       NearestOnLine(factory, *border), c, floor);
          EXPECT_LT(j.gap, factory->GetResolution());
          EXPECT_LE(j.angle, factory->GetResolution(1));
          if (c >= 2) {
            EXPECT_LE(j.curvature, 0.1);
          }
        }
        Remove(extrapolation);
      }
    }
  }
}

// The same extrapolation in models of size 1e-3 and 1e3: at 1e3 every G2 run was refused, its
// departure tilted out of the tangent plane at the border, as the blend's was.
TEST_F(BlendFamiliesTest, GeometricExtrapolationMeetsItsSupportAtModelScales) {
  for (double scale : {1e-3, 1e3}) {
    QelGeoFactory* model =
        VyrCreateRootContainer("QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(scale));
    for (bool rational : {false, true}) {
      for (int c : {1, 2}) {
        SCOPED_TRACE(testing::Message()
                     << "scale " << scale << " rational " << rational << " G" << c);
        const BlendSide side = ExtrapolatedSide(scale, rational);
        QelNurbsSurface* sheet = Sheet(*model, side.sheet);
        QelPLine* border = Border(*model, sheet, side);
        QelChainRef chain = sample_chains::Of({border}, config);
        const std::unique_ptr<QelGeometricBlendSurface> extrapolation(
            CreateGeometricExtrapolSurface(model, config, chain.Get(), nullptr, nullptr,
                                           QelSkillAdvanced));
        int o1 = 0, o2 = 0, s2 = 0, status = -1;
        extrapolation->SetDefaultConfiguration(o1, o2, s2, status);
        extrapolation->SetContinuity(1, c);
        try {
          extrapolation->Run();
        } catch (const QelError& error) {
          ADD_FAILURE() << error.what();
          continue;
        }
        const double floor = 10 * model->GetResolution(2);
        int count = 0;
        for (extrapolation->BeginningSurface(); extrapolation->NextSurface(); ++count) {
          const QelNurbsSurface& surface = *extrapolation->GetSurface();
          const joint_measures::Border at = joint_measures::NearestBorder(model, surface, *border);
          const Joint j = MeasureJoint(surface, at.iso, at.value, *sheet,
                                       NearestOnLine(model, *border), c, floor);
          EXPECT_LT(j.gap, model->GetResolution());
          EXPECT_LE(j.angle, model->GetResolution(1));
          if (c >= 2) {
            EXPECT_LE(j.curvature, 0.1);
          }
        }
        EXPECT_GT(count, 0);
      }
    }
    QelCloseVyrContainer(model);
  }
}

// The NURBS surface extension lengthens a side by a length measured on the surface, and keeps
// the surface it extends. Its border lay up to 0.07 beyond the length asked on a surface a hundred
// units wide, when a bound was snapped to a knot within the resolution taken as a parameter.
TEST_F(BlendFamiliesTest, SurfaceExtensionKeepsItsLengthOnGeneratedFamilies) {
  const QelMathVector far(-1e4, 4e3, 8e3);
  int row = 0;
  for (double size : {1.0, 100.0}) {
    for (int side = 1; side <= 4; ++side) {
      for (bool rational : {false, true}) {
        SheetShape sheet;
        sheet.size = size;
        sheet.degreeU = 2 + row % 4;
        sheet.degreeV = 5 - row % 3;
        sheet.innerU = {0.2, 0.55};
        sheet.innerV = {0.35, 0.4};
        sheet.firstU = 1.5;
        sheet.lastU = 4;
        sheet.rational = rational;
        sheet.origin = row % 3 == 2 ? far : QelMathVector(0, 0, 0);
        ++row;
        SCOPED_TRACE(testing::Message() << "size " << size << " side " << side << " rational "
                                        << rational << " far " << (sheet.origin.Norm() > 0));
        QelNurbsSurface* p = Sheet(*factory, sheet);
        const QelSurLimits l = p->GetLimits();
        const double s = side <= 2 ? (side == 1 ? l.GetULow() : l.GetUHigh())
                                   : l.GetULow() + 0.37 * (l.GetUHigh() - l.GetULow());
        const double t = side >= 3 ? (side == 3 ? l.GetVLow() : l.GetVHigh())
                                   : l.GetVLow() + 0.61 * (l.GetVHigh() - l.GetVLow());
        const QelSurParam at(s, t);
        const double length = 0.4 * size;
        const std::unique_ptr<QelFrFExtrapolNurbsSur> extension(
            CreateFrFExtrapolNurbsSurCx6(factory, config, p, &at, side, length));
        extension->SetNewSurfaceMode();
        // Where a weight falls fast across, the extension of the clone stops short of the length,
        // which the operator refuses.
        try {
          extension->Run();
        } catch (const QelError& error) {
          EXPECT_TRUE(rational) << error.what();
          EXPECT_EQ(error.GetId(), 0x20008u);
          EXPECT_EQ(extension->GetResult(), nullptr);
          continue;
        }
        const QelNurbsSurface* result = extension->GetResult();
        ASSERT_NE(result, nullptr);
        // The old border point, found on the result, and the new border along the same iso line.
        const joint_measures::FootFunction onResult =
            joint_measures::NearestOnSurface(factory, *result);
        const joint_measures::Foot old = onResult(p->EvalPoint(at));
        const QelSurLimits& r = result->GetLimits();
        const bool alongU = side <= 2;
        const double end = side == 1   ? r.GetULow()
                           : side == 2 ? r.GetUHigh()
                           : side == 3 ? r.GetVLow()
                                       : r.GetVHigh();
        const double from = alongU ? old.at.GetU() : old.at.GetV();
        double arc = 0;
        QelMathPoint previous = result->EvalPoint(old.at);
        for (int k = 1; k <= 2000; ++k) {
          const double x = from + (end - from) * k / 2000.0;
          const QelMathPoint point =
              result->EvalPoint(alongU ? result->CreateParam(x, old.at.GetV())
                                       : result->CreateParam(old.at.GetU(), x));
          arc += (point - previous).Norm();
          previous = point;
        }
        // The extended surface still holds the input.
        double kept = 0;
        for (int a = 0; a <= 6; ++a) {
          for (int b = 0; b <= 6; ++b) {
            const QelSurParam q =
                p->CreateParam(l.GetULow() + a / 6.0 * (l.GetUHigh() - l.GetULow()),
                               l.GetVLow() + b / 6.0 * (l.GetVHigh() - l.GetVLow()));
            kept = std::max(kept, onResult(p->EvalPoint(q)).distance);
          }
        }
        EXPECT_NEAR(arc, length, factory->GetResolution());
        EXPECT_LT(old.distance + kept, 1e-9 * (size + 1e-3 * sheet.origin.Norm()));
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
