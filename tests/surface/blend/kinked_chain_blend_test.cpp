// Geometric blends along chains with a kink: two curves on one support that meet at an angle of a
// thousandth to a tenth of a radian, or two lines on planes that meet at a crease. A quintic march
// rounds such a corner, so a success must show a border that stays on the chain within the
// resolution and meets each piece's support, measured from the geometry: densely along the border
// by the platform's nearest points, from the corner itself to the border, where the rounding is
// deepest, and on both sides of the corner's foot, where the support's normal jumps. A blend that
// cannot follow the corner refuses; cut at the corner, it follows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "blend_cases.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/surface_descent.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/marching/marching_operator.h"
#include "joint_measures.h"
#include "section_measures.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "surface/blend/geometric_blend_cx2.h"

namespace galvorn {
namespace {

/// Whether a refusal says that a blend misses the tolerance between its marched sections: ERR_3500
/// "QuinticSectionsBeyondTolerance", the distance and a smaller tolerance. A blend held only to its
/// curves is measured there from its level.
bool MissesBetweenSections(const QelError& error, int continuity) {
  return (continuity >= 1 ||
          GetKqfVyrLevel() >= QelVyrVersionLevel_GeometricBlend_PositionSectionsMeasured) &&
         std::string(error.GetMsgId()) == "GeoOpIntSweepInvalidError_ERR_3500" &&
         error.GetNbParameters() == 3 &&
         std::string(error.GetParameter(1)) == "QuinticSectionsBeyondTolerance" &&
         std::atof(error.GetParameter(2)) > std::atof(error.GetParameter(3));
}

using joint_measures::Joint;
using joint_measures::MeasureJoint;
using joint_measures::Sheet;
using namespace blend_cases;

/// A kinked chain of p-lines and, across the gap, a straight curve on the other support.
struct KinkedSides {
  const QelSurface* q = nullptr;
  std::vector<const QelPLine*> chain;  ///< in chain order
  const QelPLine* onQ = nullptr;
  QelMathPoint corner;
  double angle = 0;  ///< the turn at the corner, measured, in radians
};

/// The sides with their corner and the turn of the chain there.
KinkedSides Measured(KinkedSides sides) {
  const QelPLine& a = *sides.chain[0];
  const QelPLine& b = *sides.chain[1];
  sides.corner = a.EvalPoint(a.GetLimits().GetHigh());
  const QelMathVector ta = a.EvalFirstDeriv(a.GetLimits().GetHigh());
  const QelMathVector tb = b.EvalFirstDeriv(b.GetLimits().GetLow());
  sides.angle = std::atan2(ta.Cross(tb).Norm(), ta.Dot(tb));
  return sides;
}

/// On P, the line of constant u from v = 0 to the corner at `at`, then one that turns by about
/// `kink` radians (towards the gap when negative); `reversed` runs the chain from the far end.
KinkedSides MakeKinked(const QelGeoFactory& factory, const BlendCase& row, double kink, double at,
                       bool reversed) {
  KinkedSides sides;
  const QelNurbsSurface* p = Sheet(factory, row.first.sheet);
  const QelNurbsSurface* q = Sheet(factory, row.second.sheet);
  sides.q = q;
  const double u0 = row.first.atLastU ? 0.9 : 0.1;
  // The sheet's u runs about 3 units a parameter, its v about 2: this turns the line by `kink`.
  const double du = (row.first.atLastU ? -1 : 1) * kink * 2 * (1 - at) / 3;
  const QelSurParam start(u0, 0), corner(u0, at), end(u0 + du, 1);
  if (reversed) {
    sides.chain = {factory.CreatePLine(end, corner, p), factory.CreatePLine(corner, start, p)};
  } else {
    sides.chain = {factory.CreatePLine(start, corner, p), factory.CreatePLine(corner, end, p)};
  }
  sides.onQ = Border(factory, q, row.second);
  return Measured(sides);
}

/// Two planes of size `size` that meet at a crease of `crease` radians, and the chain that crosses
/// it at right angles, one line on each plane; across the gap the plane x = -3 and a line on it.
KinkedSides MakeCreased(const QelGeoFactory& factory, double crease, double size,
                        const QelMathVector& origin, bool reversed) {
  const QelMathPoint o = QelMathPoint() + origin;
  const QelMathVector along(0, std::cos(crease), std::sin(crease));
  const QelPlane* a = factory.CreatePlane(QelMathPlane(o, QelMathI, QelMathJ));
  const QelPlane* b = factory.CreatePlane(QelMathPlane(o + 5 * size * QelMathJ, QelMathI, along));
  const QelPlane* q =
      factory.CreatePlane(QelMathPlane(o + size * QelMathVector(-3, 0, 2), QelMathJ, QelMathK));
  const QelSurParam start(0, 0), end(0, 5 * size);
  KinkedSides sides;
  sides.q = q;
  if (reversed) {
    sides.chain = {factory.CreatePLine(end, start, b), factory.CreatePLine(end, start, a)};
  } else {
    sides.chain = {factory.CreatePLine(start, end, a), factory.CreatePLine(start, end, b)};
  }
  sides.onQ = factory.CreatePLine(QelSurParam(0, 0), QelSurParam(10 * size, 0.3 * size), q);
  return Measured(sides);
}

QelChainRef ChainOf(const std::vector<const QelPLine*>& lines, QelSoftwareConfiguration* config) {
  std::vector<QelCurve*> curves;
  for (const QelPLine* line : lines) curves.push_back(const_cast<QelPLine*>(line));
  return sample_chains::Of(curves, config);
}

/// The nearest points of the pieces of a chain of p-lines that are nearest to a point: each with
/// its distance, the piece's support and the support's parameter there. At a vertex both pieces
/// are.
struct PieceFoot {
  double distance;
  const QelSurface* support;
  QelSurParam at;
};

/// `searches` holds the nearest point of each line of the chain (`NearestOnEachLine`).
std::vector<PieceFoot> NearestPieces(const QelGeoFactory* factory,
                                     const std::vector<const QelPLine*>& chain,
                                     const std::vector<joint_measures::FootFunction>& searches,
                                     const QelMathPoint& point) {
  std::vector<PieceFoot> feet;
  double best = HUGE_VAL;
  for (size_t k = 0; k < chain.size(); ++k) {
    const joint_measures::Foot foot = searches[k](point);
    feet.push_back({foot.distance, chain[k]->GetSupport(), foot.at});
    best = std::min(best, foot.distance);
  }
  const double tie = best + 1e-6 * factory->GetResolution();
  std::erase_if(feet, [&](const PieceFoot& foot) { return foot.distance > tie; });
  return feet;
}

/// What the border of `surface` on a kinked chain reaches, each point against the support of the
/// piece nearest to it (at a vertex, the better of both): the gap (sampled, and from the corner),
/// the normals and, at G2, the curvature across. Beside the foot of the corner, where the figures
/// jump, both sides are measured too.
Joint MeasureOnChain(const QelGeoFactory* factory, const QelNurbsSurface& surface,
                     const std::vector<const QelPLine*>& chain, const QelMathPoint& corner,
                     int continuity) {
  const auto foot = joint_measures::NearestOnLines(factory, chain);
  const std::vector<joint_measures::FootFunction> searches =
      joint_measures::NearestOnEachLine(factory, chain);
  const joint_measures::Border border = joint_measures::NearestBorder(surface, foot);
  const QelSurLimits& l = surface.GetLimits();
  const double low = border.iso == 0 ? l.GetVLow() : l.GetULow();
  const double high = border.iso == 0 ? l.GetVHigh() : l.GetUHigh();
  const auto param = [&](double t) {
    return border.iso == 0 ? surface.CreateParam(border.value, t)
                           : surface.CreateParam(t, border.value);
  };
  const double floor = 10 * factory->GetResolution(2);
  const auto figures = [&](double t) {
    const QelSurParam at = param(t);
    QelMathVector su, sv;
    surface.EvalFirstDeriv(at, su, sv);
    const QelMathVector normal = su.Cross(sv);
    QelMathVector across = normal.Cross(border.iso == 0 ? sv : su);
    across = across * (1 / across.Norm());
    const double mine = joint_measures::NormalCurvature(surface, at, across, normal);
    Joint j{HUGE_VAL, HUGE_VAL, HUGE_VAL};
    for (const PieceFoot& piece : NearestPieces(factory, chain, searches, surface.EvalPoint(at))) {
      QelMathVector pu, pv;
      piece.support->EvalFirstDeriv(piece.at, pu, pv);
      const double theirs =
          joint_measures::NormalCurvature(*piece.support, piece.at, across, normal);
      j.gap = std::min(j.gap, piece.distance);
      j.angle = std::min(j.angle, joint_measures::LineAngle(normal, pu.Cross(pv)));
      j.curvature =
          std::min(j.curvature, std::fabs(mine - theirs) / std::max(std::fabs(theirs), floor));
    }
    return j;
  };
  Joint joint;
  joint.gap = joint_measures::ClimbedMaximum([&](double t) { return figures(t).gap; }, low, high);
  if (continuity >= 1) {
    joint.angle =
        joint_measures::ClimbedMaximum([&](double t) { return figures(t).angle; }, low, high);
  }
  if (continuity >= 2) {
    joint.curvature =
        joint_measures::ClimbedMaximum([&](double t) { return figures(t).curvature; }, low, high);
  }
  // The corner seen from the border, and the two sides of its foot.
  const QelTemporary<QelCurve> line(
      border.iso == 0
          ? surface.CreateIsoCurve(QelIsoParameterU, surface.CreateParam(border.value, l.GetVLow()),
                                   factory)
          : surface.CreateIsoCurve(QelIsoParameterV, surface.CreateParam(l.GetULow(), border.value),
                                   factory));
  std::unique_ptr<QelDistanceMinPtCrv> distance(
      QelCreateDistanceMin(factory, nullptr, corner, line.Get()));
  distance->Run();
  joint.gap = std::max(joint.gap, distance->GetDistance());
  const double at = distance->GetCrvParam().GetParam();
  for (const double side : {-1e-7, 1e-7}) {
    const Joint beside = figures(std::clamp(at + side * (high - low), low, high));
    if (continuity >= 1) joint.angle = std::max(joint.angle, beside.angle);
    if (continuity >= 2) joint.curvature = std::max(joint.curvature, beside.curvature);
  }
  return joint;
}

/// A blend along a kinked chain: the model scale of its factory and the sides it makes there.
struct KinkRow {
  std::string name;
  int continuity;
  double scale;
  std::function<KinkedSides(const QelGeoFactory&)> make;
};

std::vector<KinkRow> KinkRows() {
  struct Place {
    double size;
    QelMathVector origin;
    double scale;
  };
  const QelMathVector here(0, 0, 0), far(1e4, -7e3, 3e3);
  const Place places[] = {
      {1, here, 1}, {1, far, 1}, {100, here, 1}, {1e3, 1e3 * far, 1e3}, {1e-3, here, 1e-3}};
  std::vector<KinkRow> rows;
  int index = 0;
  for (const Place& place : places) {
    const std::string where =
        Where(place.size, place.origin) + ", scale " + std::to_string(place.scale);
    for (int c : {0, 1, 2}) {
      for (bool turned : {false, true}) {
        for (double kink : {0.001, 0.004, -0.02, 0.02, 0.05, -0.1, 0.1}) {
          BlendCase blend =
              FacingCase(where + ", G" + std::to_string(c), place.size, place.origin, c, 2);
          if (turned) blend = Turned(blend);
          const bool reversed = index % 3 == 1;
          const double at = index % 2 ? 0.3 : 0.45;
          ++index;
          rows.push_back({blend.name + ", kink " + std::to_string(kink) + " at " +
                              std::to_string(at) + (reversed ? ", chain reversed" : ""),
                          c, place.scale, [=](const QelGeoFactory& factory) {
                            return MakeKinked(factory, blend, kink, at, reversed);
                          }});
        }
      }
      for (double crease : {0.002, 0.01, 0.05, 0.1}) {
        const bool reversed = index++ % 2 == 1;
        rows.push_back({where + ", G" + std::to_string(c) + ", crease " + std::to_string(crease) +
                            (reversed ? ", chain reversed" : ""),
                        c, place.scale, [=](const QelGeoFactory& factory) {
                          return MakeCreased(factory, crease, place.size, place.origin, reversed);
                        }});
      }
    }
  }
  return rows;
}

/// What one blend along a kinked chain gave: made, or refused with the continuity error, and the
/// worst gap of its border on the chain.
struct Outcome {
  bool made = false;
  double gap = 0;
};

Outcome BlendAlong(QelGeoFactory* model, const KinkRow& row) {
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const KinkedSides sides = row.make(*model);
  QelChainRef first = ChainOf(sides.chain, config);
  QelChainRef second = ChainOf({sides.onQ}, config);
  const std::unique_ptr<QelGeometricBlendSurface> blend(
      CreateGeometricBlendSurface(model, config, first.Get(), second.Get(), QelSkillAdvanced));
  int o1 = 0, o2 = 0, s2 = 0, status = -1;
  blend->SetDefaultConfiguration(o1, o2, s2, status);
  const int c = row.continuity;
  blend->SetContinuity(1, c);
  blend->SetContinuity(2, c);
  try {
    blend->Run();
  } catch (const QelError& error) {
    if (MissesBetweenSections(error, c)) return {};
    EXPECT_EQ(error.GetId(), 0x20008u) << error.what();
    EXPECT_STREQ(error.GetParameter(1), "GeoBlendContinuity") << error.what();
    return {};
  }
  Outcome outcome{true, 0};
  int count = 0;
  for (blend->BeginningSurface(); blend->NextSurface(); ++count) {
    const QelNurbsSurface& surface = *blend->GetSurface();
    const Joint onChain = MeasureOnChain(model, surface, sides.chain, sides.corner, c);
    EXPECT_LT(onChain.gap, model->GetResolution()) << "corner turned " << sides.angle;
    EXPECT_LE(onChain.angle, model->GetResolution(1));
    if (c == 2) {
      EXPECT_LE(onChain.curvature, 0.1);
    }
    outcome.gap = std::max(outcome.gap, onChain.gap);
    const joint_measures::Border atQ = joint_measures::NearestBorder(model, surface, *sides.onQ);
    const Joint onQ = MeasureJoint(surface, atQ.iso, atQ.value, *sides.q,
                                   joint_measures::NearestOnLine(model, *sides.onQ), c,
                                   10 * model->GetResolution(2));
    EXPECT_LT(onQ.gap, model->GetResolution());
    EXPECT_LE(onQ.angle, model->GetResolution(1));
  }
  EXPECT_EQ(count, 1);
  return outcome;
}

/// A blend along a kinked chain run at `level`, and a second march of its shape at the
/// resolution, handed to `measure` with the sides; false where the blend was refused (the error in
/// `error`).
bool MarchAlong(QelGeoFactory* model, const KinkRow& row, short level,
                std::unique_ptr<QelError>& error,
                const std::function<void(QelGeometricBlendSurface&, QelMarchingOperator&,
                                         const KinkedSides&)>& measure) {
  QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
  const KinkedSides sides = row.make(*model);
  QelChainRef first = ChainOf(sides.chain, configuration);
  QelChainRef second = ChainOf({sides.onQ}, configuration);
  const std::unique_ptr<QelGeometricBlendSurface> blend(CreateGeometricBlendSurface(
      model, configuration, first.Get(), second.Get(), QelSkillAdvanced));
  int o1 = 0, o2 = 0, s2 = 0, status = -1;
  blend->SetDefaultConfiguration(o1, o2, s2, status);
  blend->SetContinuity(1, row.continuity);
  blend->SetContinuity(2, row.continuity);
  try {
    blend->Run();
  } catch (const QelError& refusal) {
    error = refusal.Clone();
    return false;
  }
  QelFrFGeneratingShape* shapes[1] = {
      dynamic_cast<QelGeometricBlendSurfaceCx2&>(*blend).GetShape()};
  std::unique_ptr<QelMarchingOperator> marching(CreateMarchingOperator(model, 1, shapes));
  marching->SetSoftwareConfiguration(configuration);
  marching->SetBlendMode();
  marching->SetTolerances(model->GetResolution(0), 0.2 * model->GetResolution(1));
  std::unique_ptr<QelFrFMultiFormResult> result(marching->GetCubicResult());
  measure(*blend, *marching, sides);
  if (result) result->DeletePointedObject(model);
  return true;
}

/// The largest distance of a blend along a kinked chain at `level` from the exact sections of a
/// second march, in resolutions, or -1 where it was refused (the error in `error`).
double MissAlong(QelGeoFactory* model, const KinkRow& row, short level,
                 std::unique_ptr<QelError>& error) {
  double worst = 0;
  const bool made = MarchAlong(
      model, row, level, error,
      [&](QelGeometricBlendSurface& blend, QelMarchingOperator& marching, const KinkedSides&) {
        int domain = 0;
        for (blend.BeginningSurface(); blend.NextSurface(); ++domain) {
          worst = std::max(
              worst, section_measures::MissOfDomain(model, marching, domain, *blend.GetSurface()));
        }
      });
  return made ? worst / model->GetResolution(0) : -1;
}

/// What a blend across a crease misses the exact sections of a second march by, in resolutions:
/// away from the crease, and beside it, where the sections jump as the support's normal does and
/// no continuous surface follows both sides.
struct CreaseMiss {
  double away = 0;
  double beside = 0;
};

/// The exact sections of the first domain are read at 4001 even parameters farther than `near`
/// from the crease, and at 201 within it, each at 25 stations by descents from the feet of the
/// section before (the first from a scan of the surface). Beside the crease a section is read
/// moved by a share of [0, 1] of the jump there towards the other side's, the share of 21 that
/// brings it nearest: the surface must lie near some section between both sides. The crease is
/// where the section's end on the chain passes the corner.
CreaseMiss MissAcrossCrease(QelGeoFactory* model, QelMarchingOperator& marching,
                            const QelNurbsSurface& surface, const QelMathPoint& corner,
                            double near) {
  const QelMathSetOfPointsND* samples = marching.GetDomainSampleParameters(0);
  const double low = samples->GetPoint(0)[0];
  const double high = samples->GetPoint(samples->GetNumberOfPoints() - 1)[0];
  const auto sectionsAt = [&](const std::vector<double>& ts) {
    QelRawColldouble asked;
    for (const double t : ts) asked.Append(t);
    return std::unique_ptr<QelFrFMultiFormResult>(marching.GetCubicSectionsAt(0, asked));
  };
  const auto release = [&](std::unique_ptr<QelFrFMultiFormResult>& sections) {
    sections->DeletePointedObject(model);
    sections.reset();
  };
  std::unique_ptr<QelFrFMultiFormResult> probe = sectionsAt({low});
  const QelKnotVector knots = *probe->GetNurbsMultiForm(0)->GetKnotVector();
  release(probe);
  const double v0 = knots.GetKnots()[0], v1 = knots.GetKnots()[knots.GetNumberOfKnots() - 1];
  const auto toCorner = [&](double t) {
    std::unique_ptr<QelFrFMultiFormResult> one = sectionsAt({t});
    const double d = one->GetNurbsMultiForm(0)->EvalPoint(v0, 1).DistanceTo(corner);
    release(one);
    return d;
  };
  std::vector<double> scan;
  for (int k = 0; k <= 2000; ++k) scan.push_back(low + (high - low) * k / 2000);
  std::unique_ptr<QelFrFMultiFormResult> scanned = sectionsAt(scan);
  int nearest = 0;
  for (int k = 0; k <= 2000; ++k) {
    const QelMathPoint end = scanned->GetNurbsMultiForm(0)->EvalPoint(v0, k + 1);
    if (end.DistanceTo(corner) <
        scanned->GetNurbsMultiForm(0)->EvalPoint(v0, nearest + 1).DistanceTo(corner))
      nearest = k;
  }
  release(scanned);
  double a = scan[std::max(nearest - 1, 0)], b = scan[std::min(nearest + 1, 2000)];
  for (int it = 0; it < 80; ++it) {
    const double m1 = a + (b - a) * 0.382, m2 = a + (b - a) * 0.618;
    if (toCorner(m1) < toCorner(m2)) {
      b = m2;
    } else {
      a = m1;
    }
  }
  const double crease = 0.5 * (a + b);
  constexpr double kSide = 1e-5;
  std::unique_ptr<QelFrFMultiFormResult> sides = sectionsAt({crease - kSide, crease + kSide});
  const QelFrFNurbsMultiForm& jump = *sides->GetNurbsMultiForm(0);
  constexpr int kStations = 24;
  const QelSurLimits& l = surface.GetLimits();
  std::vector<QelSurParam> feet;
  const auto read = [&](const std::vector<double>& ts, bool besideIt) {
    std::unique_ptr<QelFrFMultiFormResult> sections = sectionsAt(ts);
    const QelFrFNurbsMultiForm& forms = *sections->GetNurbsMultiForm(0);
    double worst = 0;
    for (std::size_t k = 0; k < ts.size(); ++k) {
      const bool before = ts[k]<crease - 2 * kSide, after = ts[k]> crease + 2 * kSide;
      std::vector<QelMathPoint> points;
      std::vector<QelMathVector> towards;
      for (int q = 0; q <= kStations; ++q) {
        const double v = v0 + (v1 - v0) * q / kStations;
        points.push_back(forms.EvalPoint(v, static_cast<int>(k) + 1));
        towards.push_back(jump.EvalPoint(v, 2) - jump.EvalPoint(v, 1));
      }
      if (feet.empty()) {
        for (const QelMathPoint& point : points) {
          double best = HUGE_VAL;
          QelSurParam start;
          for (int i = 0; i <= 100; ++i) {
            for (int j = 0; j <= 100; ++j) {
              const QelSurParam at =
                  surface.CreateParam(l.GetULow() + (l.GetUHigh() - l.GetULow()) * i / 100,
                                      l.GetVLow() + (l.GetVHigh() - l.GetVLow()) * j / 100);
              const double d = surface.EvalPoint(at).DistanceTo(point);
              if (d < best) best = d, start = at;
            }
          }
          feet.push_back(start);
        }
      }
      double least = HUGE_VAL;
      for (int m = 0; m <= (besideIt ? 20 : 0); ++m) {
        for (const double direction : {1.0, -1.0}) {
          if ((direction > 0 && after) || (direction < 0 && before)) continue;
          double top = 0;
          for (int q = 0; q <= kStations; ++q) {
            QelSurParam foot;
            const QelMathPoint moved = points[q] + (direction * m / 20.0) * towards[q];
            top = std::max(top, QelDescendToSurface(surface, moved, feet[q], foot));
            if (m == 0) feet[q] = foot;
          }
          least = std::min(least, top);
        }
      }
      worst = std::max(worst, least);
    }
    release(sections);
    return worst / model->GetResolution(0);
  };
  std::vector<double> away, beside;
  for (int k = 0; k <= 4000; ++k) {
    const double t = low + (high - low) * k / 4000;
    if (std::fabs(t - crease) > near) away.push_back(t);
  }
  for (int k = 0; k <= 200; ++k) beside.push_back(crease - near + 2 * near * k / 200);
  CreaseMiss miss;
  miss.away = read(away, false);
  feet.clear();
  miss.beside = read(beside, true);
  release(sides);
  return miss;
}

class KinkedChainBlendTest : public GeometryTest {};

// A blend held only to its curves, rational and reversed along a kinked chain, was answered 1.34
// resolutions off between its marched sections, never measured there: it now keeps the
// resolution there, or is refused with the figure.
TEST_F(KinkedChainBlendTest, PositionBlendIsMeasuredBetweenItsSections) {
  const std::string name =
      "size 100.000000, scale 1.000000, G0, rational, reversed, last u, kink 0.004000 at 0.450000";
  const std::vector<KinkRow> rows = KinkRows();
  const auto row =
      std::find_if(rows.begin(), rows.end(), [&](const KinkRow& r) { return r.name == name; });
  ASSERT_NE(row, rows.end());
  std::unique_ptr<QelError> error;
  EXPECT_GT(MissAlong(factory, *row, QelVyrVersionLevel_GeometricBlend_PositionSectionsMeasured - 1,
                      error),
            1.2);
  const double miss = MissAlong(factory, *row, GetKqfVyrLevel(), error);
  if (miss < 0) {
    ASSERT_TRUE(error);
    EXPECT_TRUE(MissesBetweenSections(*error, 0)) << error->what();
  } else {
    EXPECT_LE(miss, 1.0);
  }
}

// Across a crease of 0.01 rad of its support, within what the angle resolution allows on both
// sides, the exact sections jump with the support's normal, so that no surface follows them on
// both sides within the resolution: the blend was refused 1.25 and 1.09 resolutions off, however
// closely marched. It now follows the sections away from the crease, lies beside it between the
// sections of both sides, and keeps its border on the chain within the angle resolution of both
// planes.
TEST_F(KinkedChainBlendTest, BlendAcrossACreaseWithinTheAngleResolution) {
  const std::vector<KinkRow> rows = KinkRows();
  for (const std::string continuity : {"G1", "G2"}) {
    const std::string name =
        "size 100.000000, scale 1.000000, " + continuity + ", crease 0.010000, chain reversed";
    SCOPED_TRACE(name);
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const KinkRow& r) { return r.name == name; });
    ASSERT_NE(row, rows.end());
    std::unique_ptr<QelError> error;
    const auto none = [](QelGeometricBlendSurface&, QelMarchingOperator&, const KinkedSides&) {};
    EXPECT_FALSE(MarchAlong(
        factory, *row, QelVyrVersionLevel_GeometricBlend_SectionsReadBesideJumps - 1, error, none));
    ASSERT_TRUE(error);
    EXPECT_TRUE(MissesBetweenSections(*error, row->continuity)) << error->what();
    error.reset();
    const bool made = MarchAlong(
        factory, *row, GetKqfVyrLevel(), error,
        [&](QelGeometricBlendSurface& blend, QelMarchingOperator& marching,
            const KinkedSides& sides) {
          int count = 0;
          for (blend.BeginningSurface(); blend.NextSurface(); ++count) {
            const QelNurbsSurface& surface = *blend.GetSurface();
            const CreaseMiss miss = MissAcrossCrease(factory, marching, surface, sides.corner, 1);
            EXPECT_LE(miss.away, 1.0);
            EXPECT_LE(miss.beside, 1.0);
            // Against one side's sections alone the surface misses beside the crease, over a
            // span narrower than an even reading of the domain steps.
            EXPECT_GT(section_measures::MissOfDomain(factory, marching, 0, surface) /
                          factory->GetResolution(0),
                      2.0);
            const Joint onChain =
                MeasureOnChain(factory, surface, sides.chain, sides.corner, row->continuity);
            EXPECT_LT(onChain.gap, factory->GetResolution());
            EXPECT_LE(onChain.angle, factory->GetResolution(1));
            if (row->continuity == 2) {
              EXPECT_LE(onChain.curvature, 0.1);
            }
          }
          EXPECT_EQ(count, 1);
        });
    EXPECT_TRUE(made) << (error ? error->what() : "");
  }
}

// The rows of the kinked chains in slices, row k in slice k % kFollowSlices: each slice is a test
// of its own, so that they run side by side, and must follow most of its own corners.
constexpr int kFollowSlices = 4;

class KinkedChainBlendSlicesTest : public KinkedChainBlendTest,
                                   public testing::WithParamInterface<int> {};

// Along a kinked chain the blend either keeps its borders on both curves within the resolution,
// with the normals and curvature of the supports, or refuses with the continuity error. Before
// borders were measured for their distance too, a corner turned by 0.004 to 0.1 rad was rounded
// up to 1.3 resolutions off the chain and answered success; before both sides of a vertex were
// measured, a crease of 0.05 rad passed in tangency with normals up to 1.4 angle resolutions off.
TEST_P(KinkedChainBlendSlicesTest, BlendFollowsTheCornerOrRefuses) {
  int made = 0, refused = 0;
  double worstGap = 0;
  int index = 0;
  for (const KinkRow& row : KinkRows()) {
    if (index++ % kFollowSlices != GetParam()) continue;
    SCOPED_TRACE(row.name);
    QelGeoFactory* model =
        row.scale == 1 ? factory
                       : VyrCreateRootContainer(
                             "QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(row.scale));
    const Outcome outcome = BlendAlong(model, row);
    made += outcome.made;
    refused += !outcome.made;
    worstGap = std::max(worstGap, outcome.gap / model->GetResolution());
    if (model != factory) QelCloseVyrContainer(model);
  }
  // Marched closer, most of these corners are followed within the resolution: a blend that
  // refused them all would pass the rows above.
  EXPECT_GT(made, 3 * refused);
  RecordProperty("made", made);
  RecordProperty("refused", refused);
  RecordProperty("worst gap in resolutions", std::to_string(worstGap));
}

INSTANTIATE_TEST_SUITE_P(Slices, KinkedChainBlendSlicesTest, testing::Range(0, kFollowSlices),
                         [](const testing::TestParamInfo<int>& slice) {
                           return std::to_string(slice.param + 1) + "_of_" +
                                  std::to_string(kFollowSlices);
                         });

// Cut at its corner, as the caller cuts it, the blend makes one surface a piece, each on its own
// curve: the corner is kept exactly, even where one march through it could not follow it.
TEST_F(KinkedChainBlendTest, BlendCutAtTheCornerKeepsIt) {
  std::vector<KinkRow> rows;
  for (int c : {0, 1, 2}) {
    const std::string g = "G" + std::to_string(c);
    for (double kink : {0.05, -0.1}) {
      const BlendCase row = Turned(FacingCase(g, 1, QelMathVector(0, 0, 0), c, 2));
      rows.push_back(
          {row.name + ", kink " + std::to_string(kink), c, 1,
           [=](const QelGeoFactory& f) { return MakeKinked(f, row, kink, 0.45, kink < 0); }});
    }
    for (double crease : {0.05, 0.1}) {
      rows.push_back({g + ", crease " + std::to_string(crease), c, 1, [=](const QelGeoFactory& f) {
                        return MakeCreased(f, crease, 1, QelMathVector(300, -200, 100),
                                           crease > 0.07);
                      }});
    }
  }
  for (const KinkRow& row : rows) {
    SCOPED_TRACE(row.name);
    const int c = row.continuity;
    const KinkedSides sides = row.make(*factory);
    QelChainRef first = ChainOf(sides.chain, config);
    QelChainRef second = ChainOf({sides.onQ}, config);
    QelFrFCompositeCurve* chains[2] = {first.Get(), second.Get()};
    const QelFrFCompositeCurve* curves[2] = {first.Get(), second.Get()};
    QelFrFCoupling* coupling = CreateImposedPointsCoupling(factory, 0, 2, chains, nullptr, nullptr);
    const std::unique_ptr<QelGeometricBlendSurface> blend(
        CreateGeometricBlextSurface(factory, config, 2, curves, coupling));
    int o1 = 0, o2 = 0, s2 = 0, status = -1;
    blend->SetDefaultConfiguration(o1, o2, s2, status);
    blend->SetContinuity(1, c);
    blend->SetContinuity(2, c);
    double w = 0;
    ASSERT_TRUE(coupling->GetCouplingParam(0, 0, sides.chain[0]->GetLimits().GetHigh(), w));
    const double* range = coupling->GetParamRange();
    QelMathInterval domains[2] = {QelMathInterval(range[0], w), QelMathInterval(w, range[1])};
    int starts[4] = {0, 1, 0, 0};
    int ends[4] = {0, 1, 0, 0};
    blend->SetDomains(2, domains, starts, ends);
    // A piece beside the sharpest crease, curvature-continuous, misses the tolerance between its
    // marched sections however closely marched, and says so.
    try {
      blend->Run();
    } catch (const QelError& error) {
      EXPECT_TRUE(MissesBetweenSections(error, c)) << error.what();
      Remove(coupling);
      continue;
    }
    int count = 0;
    for (blend->BeginningSurface(); blend->NextSurface(); ++count) {
      const Joint onChain =
          MeasureOnChain(factory, *blend->GetSurface(), sides.chain, sides.corner, c);
      EXPECT_LT(onChain.gap, factory->GetResolution());
      EXPECT_LE(onChain.angle, factory->GetResolution(1));
      if (c == 2) {
        EXPECT_LE(onChain.curvature, 0.1);
      }
    }
    EXPECT_EQ(count, 2);
    Remove(coupling);
  }
}

// The extensions in slices, the k-th row of scale 1 that has tangency in slice k %
// kExtensionSlices.
constexpr int kExtensionSlices = 2;

class KinkedChainExtensionSlicesTest : public KinkedChainBlendTest,
                                       public testing::WithParamInterface<int> {};

// An extension beyond a kinked chain keeps the same promise on its one border.
TEST_P(KinkedChainExtensionSlicesTest, ExtensionFollowsTheCornerOrRefuses) {
  int made = 0, folded = 0;
  int index = 0;
  for (const KinkRow& row : KinkRows()) {
    if (row.scale != 1 || row.continuity == 0) continue;
    if (index++ % kExtensionSlices != GetParam()) continue;
    SCOPED_TRACE(row.name);
    const KinkedSides sides = row.make(*factory);
    QelChainRef chain = ChainOf(sides.chain, config);
    const std::unique_ptr<QelGeometricBlendSurface> extension(CreateGeometricExtrapolSurface(
        factory, config, chain.Get(), nullptr, nullptr, QelSkillAdvanced));
    extension->SetContinuity(1, row.continuity);
    try {
      extension->Run();
    } catch (const QelError& error) {
      // An extension that folds beside the corner, where the sections of both sides cross, is
      // refused as twisted.
      if (error.IsAKindOf("QelTopOpInError")) {
        EXPECT_NE(std::string(error.what()).find("TopOpInBlendTwist_ERR_7084"), std::string::npos)
            << error.what();
        ++folded;
        continue;
      }
      if (MissesBetweenSections(error, row.continuity)) continue;
      EXPECT_EQ(error.GetId(), 0x20008u) << error.what();
      EXPECT_STREQ(error.GetParameter(1), "GeoBlendContinuity") << error.what();
      continue;
    }
    for (extension->BeginningSurface(); extension->NextSurface();) {
      const Joint onChain = MeasureOnChain(factory, *extension->GetSurface(), sides.chain,
                                           sides.corner, row.continuity);
      EXPECT_LT(onChain.gap, factory->GetResolution());
      EXPECT_LE(onChain.angle, factory->GetResolution(1));
      if (row.continuity == 2) {
        EXPECT_LE(onChain.curvature, 0.1);
      }
    }
    ++made;
  }
  EXPECT_GT(made, 0);
  RecordProperty("made", made);
  RecordProperty("folded", folded);
}

INSTANTIATE_TEST_SUITE_P(Slices, KinkedChainExtensionSlicesTest,
                         testing::Range(0, kExtensionSlices),
                         [](const testing::TestParamInfo<int>& slice) {
                           return std::to_string(slice.param + 1) + "_of_" +
                                  std::to_string(kExtensionSlices);
                         });

// A fillet between polylines, one turning by 0.14 rad at a vertex, in position only: one march
// rounds the corner 4 resolutions off it however close it goes, and was answered success.
TEST_F(KinkedChainBlendTest, FilletThatRoundsACornerRefuses) {
  QelChainRef first =
      sample_chains::Polyline(factory, config, {{5, 0, 0}, {60, 0, 0}, {105, 0, 0}});
  QelChainRef second =
      sample_chains::Polyline(factory, config, {{5, 30, 10}, {35, 32, 12}, {105, 40, 25}});
  const std::unique_ptr<QelGeometricBlendSurface> fillet(CreateGeometricFilletBlendSurface(
      factory, config, first.Get(), second.Get(), QelSkillAdvanced));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { fillet->Run(); }));
  fillet->BeginningSurface();
  EXPECT_FALSE(fillet->NextSurface());
}

/// The distance from a point to the polyline through `points`, from the segments themselves.
double ToPolyline(const std::vector<QelMathPoint>& points, const QelMathPoint& point) {
  double nearest = HUGE_VAL;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const QelMathVector segment = points[i + 1] - points[i], offset = point - points[i];
    const double t = std::clamp(offset.Dot(segment) / segment.Dot(segment), 0.0, 1.0);
    nearest = std::min(nearest, (offset - t * segment).Norm());
  }
  return nearest;
}

/// The largest distance of the border of `surface` nearest to the polyline, sampled 4000 times
/// and climbed at every peak: finer than the narrowest span a march leaves where it turns.
double GapToPolyline(const QelNurbsSurface& surface, const std::vector<QelMathPoint>& points) {
  const QelSurLimits& l = surface.GetLimits();
  double best = HUGE_VAL;
  for (int border = 0; border < 4; ++border) {
    const bool alongV = border < 2;
    const double value = alongV ? (border == 0 ? l.GetULow() : l.GetUHigh())
                                : (border == 2 ? l.GetVLow() : l.GetVHigh());
    const auto gap = [&](double t) {
      return ToPolyline(points, surface.EvalPoint(alongV ? surface.CreateParam(value, t)
                                                         : surface.CreateParam(t, value)));
    };
    best = std::min(best,
                    alongV ? joint_measures::ClimbedMaximum(gap, l.GetVLow(), l.GetVHigh(), 4000)
                           : joint_measures::ClimbedMaximum(gap, l.GetULow(), l.GetUHigh(), 4000));
  }
  return best;
}

// Blends and fillets between polylines whose departures are narrower than an even sampling of the
// border: a march that crowds its sections at a turn leaves a span of a thousandth of the border
// that overshoots by 11 resolutions (a fillet turning by 1 rad at scale 1e-3, far out), and three
// short pieces beside long ones put three vertices between two samples (1.09 resolutions off).
// Both answered success. Each either stays on both polylines within the resolution or refuses.
TEST_F(KinkedChainBlendTest, NarrowDeparturesAreMeasured) {
  struct Row {
    std::string name;
    double scale;
    QelMathVector origin;
    std::vector<QelMathPoint> first, second;
    bool fillet;
  };
  const double turn = 1.0;
  const std::vector<QelMathPoint> straight = {{5, 0, 0}, {60, 0, 0}, {105, 0, 0}};
  const std::vector<QelMathPoint> turning = {
      {5, 30, 10}, {35, 30, 10}, {35 + 70 * std::cos(turn), 30 + 70 * std::sin(turn), 10}};
  const std::vector<QelMathPoint> shortPieces = {{5, 30, 10},    {80, 30, 10}, {82, 30.4, 10},
                                                 {84, 30.4, 10}, {86, 30, 10}, {105, 30, 10}};
  std::vector<QelMathPoint> zigzag;
  for (int i = 0; i <= 20; ++i) zigzag.push_back(QelMathPoint(5 + 5 * i, 30 + 0.3 * (i % 2), 10));
  const QelMathVector here(0, 0, 0), far(1e2, -70, 30), farther(1e5, -7e4, 3e4);
  const std::vector<Row> rows = {
      {"fillet turning by 1 rad, scale 1e-3, far", 1e-3, far, straight, turning, true},
      {"blend beside short pieces", 1, here, straight, shortPieces, false},
      {"blend beside short pieces, reversed, far",
       1,
       farther,
       straight,
       {shortPieces.rbegin(), shortPieces.rend()},
       false},
      {"fillet beside short pieces, scale 1e-3", 1e-3, here, straight, shortPieces, true},
      {"blend along a zigzag of 20 pieces, scale 1e-3, far", 1e-3, far, straight, zigzag, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QelGeoFactory* model =
        row.scale == 1 ? factory
                       : VyrCreateRootContainer(
                             "QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(row.scale));
    const auto place = [&](std::vector<QelMathPoint> points) {
      for (QelMathPoint& point : points) {
        point = QelMathPoint() + row.origin + row.scale * (point - QelMathPoint());
      }
      return points;
    };
    const std::vector<QelMathPoint> first = place(row.first), second = place(row.second);
    {
      QelChainRef a = sample_chains::Polyline(model, config, first);
      QelChainRef b = sample_chains::Polyline(model, config, second);
      const std::unique_ptr<QelGeometricBlendSurface> blend(
          row.fillet
              ? CreateGeometricFilletBlendSurface(model, config, a.Get(), b.Get(), QelSkillAdvanced)
              : CreateGeometricBlendSurface(model, config, a.Get(), b.Get(), QelSkillAdvanced));
      if (!row.fillet) {
        int o1 = 0, o2 = 0, s2 = 0, status = -1;
        blend->SetDefaultConfiguration(o1, o2, s2, status);
      }
      try {
        blend->Run();
        for (blend->BeginningSurface(); blend->NextSurface();) {
          EXPECT_LT(GapToPolyline(*blend->GetSurface(), first), model->GetResolution());
          EXPECT_LT(GapToPolyline(*blend->GetSurface(), second), model->GetResolution());
        }
      } catch (const QelError& error) {
        EXPECT_EQ(error.GetId(), 0x20008u) << error.what();
        EXPECT_STREQ(error.GetParameter(1), "GeoBlendContinuity") << error.what();
      }
    }
    if (model != factory) QelCloseVyrContainer(model);
  }
}

}  // namespace
}  // namespace galvorn
