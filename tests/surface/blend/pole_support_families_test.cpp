// Geometric blends and matches beside a support gathered into a pole: the row of the sheet at the
// start of the curve is one point, so the support's leg across vanishes there and its normal is a
// limit. About the origin and far out, at model sizes 1e-3 to 1e3, in a turned frame, polynomial
// and rational, the curve run either way. Every figure is measured from the result's geometry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blend_cases.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "galvorn/surface/blend/geometric_match_surface.h"
#include "galvorn/sweep/check/border_transition_checker.h"
#include "joint_measures.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using joint_measures::Joint;
using joint_measures::MeasureJoint;
using joint_measures::NearestOnLine;
using joint_measures::Sheet;
using namespace blend_cases;

constexpr double kDegrees = 180 / 3.141592653589793;

/// Where the pole sheet stands.
enum class PoleSide {
  kBlendSupport,  ///< the support of the blend's first curve
  kMatchTarget,   ///< the support of the match's target
  kMatched,       ///< the surface the match deforms
};

struct PoleCase {
  BlendCase row;
  PoleSide side;
  short level;
};

/// A turn about a skew axis, applied to a sheet's own coordinates.
QelMathPoint TurnedPoint(const QelMathPoint& p) {
  const double c1 = std::cos(0.7), s1 = std::sin(0.7), c2 = std::cos(1.1), s2 = std::sin(1.1);
  const double x = c1 * p[0] - s1 * p[1], y = s1 * p[0] + c1 * p[1];
  return QelMathPoint(x, c2 * y - s2 * p[2], s2 * y + c2 * p[2]);
}

void TurnBoth(BlendCase& row) {
  row.name += ", turned";
  for (BlendSide* side : {&row.first, &row.second}) {
    const auto inner = side->sheet.map;
    side->sheet.map = [inner](double a, double b) {
      return TurnedPoint(inner ? inner(a, b)
                               : QelMathPoint(3 * a + 0.2 * b * b, 2 * b + 0.1 * a * a,
                                              0.3 * std::sin(1.3 * a + 2 * b) + 0.2 * a * b));
    };
  }
}

/// Sizes 1 about the origin, 1e-3 and 1e3 ten thousand sizes out, and 1 that far out in a turned
/// frame; G0 to G2; the pole sheet polynomial or rational, its curve run either way; each side of
/// a pole at the newest level, and at G1 about the origin at the former level.
std::vector<PoleCase> PoleCases() {
  struct Place {
    double size;
    QelMathVector origin;
    bool turned;
  };
  const Place places[] = {{1, {0, 0, 0}, false},
                          {1e-3, {10, -7, 3}, false},
                          {1e3, {1e7, -7e6, 3e6}, false},
                          {1, {1e4, -7e3, 3e3}, true}};
  const short former = QelVyrVersionLevel_Chain_SupportNormalLimitAtPoles - 1;
  std::vector<PoleCase> cases;
  for (const PoleSide side :
       {PoleSide::kBlendSupport, PoleSide::kMatchTarget, PoleSide::kMatched}) {
    for (const Place& place : places) {
      for (int c : {0, 1, 2}) {
        for (const bool reversed : {false, true}) {
          for (const bool rational : {false, true}) {
            BlendCase row = FacingCase(Where(place.size, place.origin) + ", G" + std::to_string(c),
                                       place.size, place.origin, c, 2);
            row.name += std::string(reversed ? ", reversed" : "") + (rational ? ", rational" : "");
            // The match deforms the first sheet onto a curve of the second.
            BlendSide& pole = side == PoleSide::kMatchTarget ? row.second : row.first;
            pole.sheet.map = PoleSheetPoint;
            pole.sheet.rational = rational;
            pole.reversed = reversed;
            if (place.turned) TurnBoth(row);
            cases.push_back({row, side, GetKqfVyrLevel()});
            const bool formerDiffers = !place.turned && place.origin.Norm() == 0 &&
                                       ((side != PoleSide::kMatched && c == 1) ||
                                        (side == PoleSide::kMatchTarget && c == 2));
            if (formerDiffers) cases.push_back({row, side, former});
          }
        }
      }
    }
  }
  return cases;
}

std::string Describe(const PoleCase& pole) {
  const char* sides[] = {"blend", "match onto the pole", "match of the pole"};
  return std::string(sides[static_cast<int>(pole.side)]) + ", " + pole.row.name + ", level " +
         std::to_string(pole.level);
}

/// Rational supports far out, where below the level that follows poles along the curves the
/// chain's plain normal, which the blend's shape reads, took the rounding beside the pole for a
/// direction: the blend at tangency was refused there.
bool MayRefuseTangency(const PoleCase& pole) {
  const BlendCase& row = pole.row;
  return pole.level < QelVyrVersionLevel_Chain_PolesAlongSupportCurves && row.continuity == 1 &&
         row.first.sheet.rational && row.first.sheet.origin.Norm() > 1e3;
}

/// The blend from the pole sheet's curve to the other sheet's: at G0 and G1 its borders keep their
/// curves within the resolution and the supports' normals within the angle resolution, measured
/// to a hundred-thousandth of the range from the pole. Below the level the support's normal at the
/// pole was (1, 0, 0) and every blend at tangency was refused; below the level that follows poles
/// along the curves so were the rational ones far out, which now keep 0.073 of the resolution and
/// 0.113 of the angle resolution.
void ExpectBlendMeetsThePole(QelGeoFactory* model, QelSoftwareConfiguration* configuration,
                             const PoleCase& pole) {
  const BlendCase& row = pole.row;
  QelNurbsSurface* p = Sheet(*model, row.first.sheet);
  QelNurbsSurface* q = Sheet(*model, row.second.sheet);
  QelPLine* onP = Border(*model, p, row.first);
  QelPLine* onQ = Border(*model, q, row.second);
  QelChainRef first = sample_chains::Of({onP}, configuration);
  QelChainRef second = sample_chains::Of({onQ}, configuration);
  const std::unique_ptr<QelGeometricBlendSurface> blend(CreateGeometricBlendSurface(
      model, configuration, first.Get(), second.Get(), QelSkillAdvanced));
  int o1 = 0, o2 = 0, s2 = 0, status = -1;
  blend->SetDefaultConfiguration(o1, o2, s2, status);
  blend->SetContinuity(1, row.continuity);
  blend->SetContinuity(2, row.continuity);
  const bool former = pole.level < QelVyrVersionLevel_Chain_SupportNormalLimitAtPoles;
  try {
    blend->Run();
  } catch (const QelFrFOpeInputError& error) {
    const bool named = std::string(error.GetParameter(1)) == "GeoBlendContinuity";
    EXPECT_TRUE(row.continuity == 2 || ((former || MayRefuseTangency(pole)) && named))
        << error.what();
    return;
  }
  EXPECT_LT(row.continuity, 2) << "the curvature across has no bound at the pole";
  EXPECT_FALSE(former) << "answered with the normal (1, 0, 0) at the pole";
  int count = 0;
  for (blend->BeginningSurface(); blend->NextSurface(); ++count) {
    const QelNurbsSurface& surface = *blend->GetSurface();
    const joint_measures::Border atP = joint_measures::NearestBorder(model, surface, *onP);
    const joint_measures::Border atQ = joint_measures::NearestBorder(model, surface, *onQ);
    const int order = std::min(row.continuity, 1);
    const Joint a = MeasureJoint(surface, atP.iso, atP.value, *p, NearestOnLine(model, *onP), order,
                                 1, {1e-5, 1 - 1e-5});
    const Joint b =
        MeasureJoint(surface, atQ.iso, atQ.value, *q, NearestOnLine(model, *onQ), order, 1);
    EXPECT_LT(std::max(a.gap, b.gap), model->GetResolution());
    EXPECT_LE(std::max(a.angle, b.angle), model->GetResolution(1));
  }
  EXPECT_GT(count, 0);
}

/// The geometric match of the first sheet's border onto the second's curve. Onto a curve from a
/// pole, at G1 the border meets the target's support within the angle resolution (0.22 and 0.31
/// degrees, polynomial and rational), where below the level the sections took the normal
/// (1, 0, 0) at the pole and the fitted rows left the support by up to 90 degrees along the whole
/// border. A border of a sheet gathered into a pole keeps the target's normal within 0.032 degrees
/// on a polynomial sheet; on a rational one it leaves it by up to 8.9 degrees beside the pole (0.17
/// a tenth of the range away), which the match's own measure reports. Its report is never below
/// what is measured, nor, from the level that follows poles along the curves, above it by more
/// than a thousandth: it reads the normal at the pole as its limit along the border, where before
/// it took the way to the middle of the sheet's limits, and a border meeting its target within
/// 0.032 degrees was told 3.24. At G2 either pole is refused by name: beside it the curvature
/// across has no bound; below the level a match onto a curve from a pole answered, 2.3 to 3.6 times
/// the target's curvature across off even a tenth of the range and more from the pole.
void ExpectMatchMeetsThePole(QelGeoFactory* model, QelSoftwareConfiguration* configuration,
                             const PoleCase& pole) {
  const BlendCase& row = pole.row;
  QelNurbsSurface* m = Sheet(*model, row.first.sheet);
  QelNurbsSurface* q = Sheet(*model, row.second.sheet);
  QelPLine* onM = Border(*model, m, row.first);
  QelPLine* onQ = Border(*model, q, row.second);
  QelChainRef target = sample_chains::Of({onQ}, configuration);
  const std::unique_ptr<QelGeometricMatchSurface> match(
      QelCreateGeometricMatchSurface(configuration, model, onM, target.Get(), QelSkillAdvanced));
  match->SetContinuity(row.continuity);
  const bool former = pole.level < QelVyrVersionLevel_Chain_SupportNormalLimitAtPoles;
  if (row.continuity == 2 && !former) {
    try {
      match->Run();
      ADD_FAILURE() << "answered curvature continuity up to a pole";
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_STREQ(error.GetParameter(1), "GeoMatchContinuity");
    }
    return;
  }
  match->Run();
  if (row.continuity == 2) {
    // Measured from a tenth of the range on, far from the pole.
    const Joint k = MeasureJoint(*m, 0, m->GetLimits().GetULow(), *q, NearestOnLine(model, *onQ), 2,
                                 0.1 / row.first.sheet.size, {0.1, 0.9});
    EXPECT_GT(k.curvature, 1);
    return;
  }
  const int order = row.continuity;
  const Joint j = MeasureJoint(*m, 0, m->GetLimits().GetULow(), *q, NearestOnLine(model, *onQ),
                               order, 1, {1e-5, 1 - 1e-5});
  QelTransitionDeviationResult report;
  match->GetMaxDeviation(order >= 1 ? 3 : 1, &report);
  EXPECT_LT(j.gap, model->GetResolution());
  EXPECT_GE(report.distance, j.gap * (1 - 1e-3));
  if (order < 1) return;
  EXPECT_GE(report.normalAngle, j.angle * kDegrees * (1 - 1e-3));
  // Measured up to a hundred-thousandth of the range from the pole, the report at the pole.
  if (pole.level >= QelVyrVersionLevel_Chain_PolesAlongSupportCurves) {
    EXPECT_LE(report.normalAngle, j.angle * kDegrees * (1 + 1e-3));
  }
  if (former) {
    EXPECT_GT(j.angle, 10 * model->GetResolution(1));
  } else if (pole.side == PoleSide::kMatchTarget || !row.first.sheet.rational) {
    EXPECT_LT(j.angle, model->GetResolution(1));
  }
}

/// A sheet's map with b run from -1 to 1: the pole sheet's row b = 0 lies in the middle of its
/// range, and a curve along b crosses it.
SheetShape ThroughTheMiddle(SheetShape sheet) {
  const auto inner = sheet.map;
  sheet.map = [inner](double a, double b) {
    const double c = 2 * b - 1;
    return inner ? inner(a, c)
                 : QelMathPoint(3 * a + 0.2 * c * c, 2 * c + 0.1 * a * a,
                                0.3 * std::sin(1.3 * a + 2 * c) + 0.2 * a * c);
  };
  return sheet;
}

/// The pole sheet, its gathered row in the middle of v: a knot there as many times as its degree
/// holds that row of poles on the surface, one point.
SheetShape GatheredInTheMiddle(SheetShape sheet) {
  sheet.map = PoleSheetPoint;
  sheet = ThroughTheMiddle(sheet);
  sheet.innerV.assign(sheet.degreeV, 0.5);
  return sheet;
}

/// A G2 match whose target or border passes over a pole inside its range.
struct InnerPoleCase {
  std::string name;
  PoleSide side;   ///< kMatchTarget: the target crosses the pole; kMatched: the border does
  bool twoCurves;  ///< the target is two curves that meet at the pole
  BlendCase row;
  short level;
};

std::vector<InnerPoleCase> InnerPoleCases() {
  const short former = QelVyrVersionLevel_Chain_PolesAlongSupportCurves - 1;
  std::vector<InnerPoleCase> cases;
  for (const bool far : {false, true}) {
    for (const bool rational : {false, true}) {
      for (const PoleSide side : {PoleSide::kMatchTarget, PoleSide::kMatched}) {
        for (const bool twoCurves : {false, true}) {
          if (twoCurves && side == PoleSide::kMatched) continue;
          const QelMathVector origin = far ? QelMathVector(1e4, -7e3, 3e3) : QelMathVector();
          BlendCase row = FacingCase(Where(1, origin) + ", G2", 1, origin, 2, 2);
          row.first.sheet = ThroughTheMiddle(row.first.sheet);
          row.second.sheet = ThroughTheMiddle(row.second.sheet);
          BlendSide& pole = side == PoleSide::kMatchTarget ? row.second : row.first;
          pole.sheet = GatheredInTheMiddle(pole.sheet);
          pole.sheet.rational = rational;
          if (far) TurnBoth(row);
          const std::string name = std::string(side == PoleSide::kMatched ? "border" : "target") +
                                   (twoCurves ? " of two curves meeting at" : " crossing") +
                                   " a pole, " + row.name + (rational ? ", rational" : "");
          for (const short level : {GetKqfVyrLevel(), former}) {
            cases.push_back({name, side, twoCurves, row, level});
          }
        }
      }
    }
  }
  return cases;
}

/// At curvature continuity the match is refused where its target or border passes over a pole
/// inside its range, as where one ends at a pole: beside it no rows keep the curvature across.
/// Below the level that looks along the curves a target or border that crossed the pole was
/// matched, the curvature across away from the pole off by more than the target support's own;
/// a target of two curves meeting at the pole was refused there already.
void ExpectInnerPoleRefused(QelGeoFactory* model, QelSoftwareConfiguration* configuration,
                            const InnerPoleCase& pole) {
  const BlendCase& row = pole.row;
  QelNurbsSurface* m = Sheet(*model, row.first.sheet);
  QelNurbsSurface* q = Sheet(*model, row.second.sheet);
  QelPLine* onM = Border(*model, m, row.first);
  QelPLine* onQ = Border(*model, q, row.second);
  std::vector<QelCurve*> curves = {onQ};
  if (pole.twoCurves) {
    const QelSurParam start = onQ->EvalSurParam(onQ->GetStartLimit());
    const QelSurParam end = onQ->EvalSurParam(onQ->GetEndLimit());
    const QelSurParam middle = start + (end - start) * 0.5;
    curves = {model->CreatePLine(start, middle, q), model->CreatePLine(middle, end, q)};
  }
  QelChainRef target = sample_chains::Of(curves, configuration);
  const std::unique_ptr<QelGeometricMatchSurface> match(
      QelCreateGeometricMatchSurface(configuration, model, onM, target.Get(), QelSkillAdvanced));
  match->SetContinuity(2);
  const bool former = pole.level < QelVyrVersionLevel_Chain_PolesAlongSupportCurves;
  try {
    match->Run();
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_STREQ(error.GetParameter(1), "GeoMatchContinuity");
    EXPECT_TRUE(!former || pole.twoCurves) << "the former level answered these";
    return;
  }
  EXPECT_TRUE(former && !pole.twoCurves) << "answered curvature continuity over a pole";
  // From a hundredth of the range to 99 hundredths, the pole in the middle included: the former
  // match left the target's support by up to 90 degrees beside it (the target crossing) and 65
  // to 86 (the border crossing), and its curvature across by 300 times the support's and more.
  const Joint k = MeasureJoint(*m, 0, m->GetLimits().GetULow(), *q, NearestOnLine(model, *onQ), 2,
                               0.1, {0.01, 0.99});
  EXPECT_GT(k.curvature, 1);
}

/// A G1 match whose target or border passes over a pole inside its range, or, not gathered, the
/// same sheets run through the middle without a pole.
struct InnerPoleTangencyCase {
  std::string name;
  PoleSide side;  ///< kMatchTarget: the target crosses the pole; kMatched: the border does
  bool gathered;  ///< whether that sheet's middle row is gathered into a pole
  BlendCase row;
};

/// About the origin, 1e4 out in a turned frame, at size 1e-3 10 out and at size 1e3 1e7 out; the
/// pole sheet polynomial or rational, the curve over its pole run either way; and the sheets
/// without a pole.
std::vector<InnerPoleTangencyCase> InnerPoleTangencyCases() {
  struct Place {
    double size;
    QelMathVector origin;
    bool turned;
  };
  const Place places[] = {{1, {0, 0, 0}, false},
                          {1, {1e4, -7e3, 3e3}, true},
                          {1e-3, {10, -7, 3}, false},
                          {1e3, {1e7, -7e6, 3e6}, false}};
  std::vector<InnerPoleTangencyCase> cases;
  for (const Place& place : places) {
    for (const PoleSide side : {PoleSide::kMatchTarget, PoleSide::kMatched}) {
      for (const bool gathered : {true, false}) {
        for (const bool rational : {false, true}) {
          for (const bool reversed : {false, true}) {
            BlendCase row = FacingCase(Where(place.size, place.origin) + ", G1", place.size,
                                       place.origin, 1, 2);
            row.first.sheet = ThroughTheMiddle(row.first.sheet);
            row.second.sheet = ThroughTheMiddle(row.second.sheet);
            BlendSide& pole = side == PoleSide::kMatchTarget ? row.second : row.first;
            if (gathered) pole.sheet = GatheredInTheMiddle(pole.sheet);
            pole.sheet.rational = rational;
            pole.reversed = reversed;
            if (place.turned) TurnBoth(row);
            const std::string name =
                std::string(side == PoleSide::kMatched ? "border" : "target") +
                (gathered ? " crossing a pole, " : " through the middle, no pole, ") + row.name +
                (rational ? ", rational" : "") + (reversed ? ", reversed" : "");
            cases.push_back({name, side, gathered, row});
          }
        }
      }
    }
  }
  return cases;
}

/// The share of the range of `surface`'s border u = `u` where it passes nearest to `point`: 2000
/// even samples, then golden sections between the neighbours of the nearest.
double NearestShareOfBorder(const QelSurface& surface, double u, const QelMathPoint& point) {
  const QelSurLimits& l = surface.GetLimits();
  const auto distance = [&](double share) {
    const double v = l.GetVLow() + share * (l.GetVHigh() - l.GetVLow());
    return (surface.EvalPoint(surface.CreateParam(u, v)) - point).Norm();
  };
  constexpr int kSamples = 2000;
  int best = 0;
  for (int k = 1; k <= kSamples; ++k) {
    if (distance(k / double(kSamples)) < distance(best / double(kSamples))) best = k;
  }
  double a = std::max(best - 1, 0) / double(kSamples);
  double b = std::min(best + 1, kSamples) / double(kSamples);
  const double ratio = 0.5 * (std::sqrt(5.0) - 1);
  for (int step = 0; step < 80; ++step) {
    const double x1 = b - ratio * (b - a), x2 = a + ratio * (b - a);
    if (distance(x1) <= distance(x2)) {
      b = x2;
    } else {
      a = x1;
    }
  }
  return 0.5 * (a + b);
}

/// What a G1 match reaches, measured, and what it tells.
struct Told {
  Joint measured;
  QelTransitionDeviationResult report;
};

/// The match at that level, measured along its whole border and closing in on the place nearest
/// to the pole: the pole's own share where the border crossed it, else the share nearest to the
/// target support's pole, whose normal there is the limit along the target.
Told MatchTangencyAtLevel(const InnerPoleTangencyCase& pole, short level) {
  const BlendCase& row = pole.row;
  QelGeoFactoryPtr model(VyrCreateRootContainer(
      "QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(row.first.sheet.size)));
  QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
  QelNurbsSurface* m = Sheet(*model, row.first.sheet);
  QelNurbsSurface* q = Sheet(*model, row.second.sheet);
  QelPLine* onM = Border(*model, m, row.first);
  QelPLine* onQ = Border(*model, q, row.second);
  const QelSurLimits& ql = q->GetLimits();
  const QelMathPoint targetPole =
      q->EvalPoint(q->CreateParam(ql.GetULow(), 0.5 * (ql.GetVLow() + ql.GetVHigh())));
  QelChainRef target = sample_chains::Of({onQ}, configuration);
  const std::unique_ptr<QelGeometricMatchSurface> match(QelCreateGeometricMatchSurface(
      configuration, model.get(), onM, target.Get(), QelSkillAdvanced));
  match->SetContinuity(1);
  match->Run();
  const double u = m->GetLimits().GetULow();
  const double poleShare =
      pole.side == PoleSide::kMatched ? 0.5 : NearestShareOfBorder(*m, u, targetPole);
  Told told;
  told.measured = MeasureJoint(*m, 0, u, *q, NearestOnLine(model.get(), *onQ), 1, 1,
                               {1e-5, 1 - 1e-5}, {poleShare});
  told.measured.gap /= model->GetResolution();
  told.measured.angle *= kDegrees;
  match->GetMaxDeviation(3, &told.report);
  told.report.distance /= model->GetResolution();
  return told;
}

/// At tangency the match answers over a pole inside its target or border, and tells what it
/// reaches: a target crossing the pole is matched 6.7 to 7.1 resolutions off it, and two
/// thousandths of the range beside the pole, where the fitted rows cannot follow the support's
/// turn, the match's own normal turns 90 degrees off the support's; a border crossing the pole
/// leaves the target's support by 61 degrees (44 on a rational sheet). From the level at which
/// the checker closes in on poles both figures are told within a thousandth of the measure; before
/// it the narrow peak passed between the checker's samples and the polynomial targets were told
/// 2.89 degrees. Without a pole the report keeps its bits, and on either side of that level the
/// match's geometry is the same.
void ExpectTangencyOverAPoleTold(const InnerPoleTangencyCase& pole) {
  const short level = QelVyrVersionLevel_BorderTransition_ClosesInOnPoles;
  const Told now = MatchTangencyAtLevel(pole, GetKqfVyrLevel());
  const Told at = MatchTangencyAtLevel(pole, level);
  const Told before = MatchTangencyAtLevel(pole, level - 1);
  EXPECT_EQ(at.measured.gap, before.measured.gap);
  EXPECT_EQ(at.measured.angle, before.measured.angle);
  for (const Told* told : {&now, &at, &before}) {
    EXPECT_NEAR(told->report.distance, told->measured.gap, 1e-3 * told->measured.gap);
  }
  for (const Told* told : {&now, &at}) {
    EXPECT_NEAR(told->report.normalAngle, told->measured.angle, 1e-3 * told->measured.angle);
  }
  if (!pole.gathered) {
    EXPECT_LT(now.measured.angle, 1);
    EXPECT_EQ(at.report.normalAngle, before.report.normalAngle);
    EXPECT_EQ(at.report.distance, before.report.distance);
    return;
  }
  if (pole.side == PoleSide::kMatchTarget) {
    EXPECT_GT(now.measured.gap, 2);
    EXPECT_GT(now.measured.angle, 45);
    if (!pole.row.second.sheet.rational) {
      EXPECT_LT(before.report.normalAngle, 0.05 * before.measured.angle);
    }
  } else {
    EXPECT_LT(now.measured.gap, 1);
    EXPECT_GT(now.measured.angle, 30);
  }
}

class PoleSupportFamiliesTest : public GeometryTest {};

TEST_F(PoleSupportFamiliesTest, TangencyOverAPoleInsideACurveIsToldTruly) {
  for (const InnerPoleTangencyCase& pole : InnerPoleTangencyCases()) {
    SCOPED_TRACE(pole.name);
    ExpectTangencyOverAPoleTold(pole);
  }
}

TEST_F(PoleSupportFamiliesTest, CurvatureContinuityIsRefusedOverAPoleInsideACurve) {
  for (const InnerPoleCase& pole : InnerPoleCases()) {
    SCOPED_TRACE(pole.name + ", level " + std::to_string(pole.level));
    QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(1)));
    ExpectInnerPoleRefused(model.get(), GetVyrSoftwareConfiguration(pole.level), pole);
  }
}

TEST_F(PoleSupportFamiliesTest, GeometricBlendsAndMatchesMeetASupportUpToItsPole) {
  for (const PoleCase& pole : PoleCases()) {
    SCOPED_TRACE(Describe(pole));
    const double size = pole.row.first.sheet.size;
    QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(size)));
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(pole.level);
    if (pole.side == PoleSide::kBlendSupport) {
      ExpectBlendMeetsThePole(model.get(), configuration, pole);
    } else {
      ExpectMatchMeetsThePole(model.get(), configuration, pole);
    }
  }
}

}  // namespace
}  // namespace galvorn
