// Sweeps whose sections follow laws along the way, on the shared curve families (uneven and close
// knots, rational, reversed, 1e4 to 1e6 from the origin, model scales 1e-3 and 1e3): a profile
// turned about a reference plane by an angle law, constant, linear or S-shaped. Each result is
// measured against the exact law from its geometry, never from the sweep's own figures, and judged
// as sweep_rows.h says.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/sweep/check/border_transition_checker.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/operator/canonic_profile_sweep.h"
#include "galvorn/sweep/operator/curve_curve_sweep.h"
#include "galvorn/sweep/operator/curve_unspecified_sweep.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "support/curve_families.h"
#include "sweep_rows.h"

namespace galvorn {
namespace {

using test::sweeps::ArcLengthShare;
using test::sweeps::FrontEnd;
using test::sweeps::NormalCurvature;
using test::sweeps::Outcome;
using test::sweeps::Row;
using test::sweeps::Tally;

/// An axis system: an origin and three orthonormal directions.
struct Axis {
  QelMathPoint origin;
  QelMathVector x, y, z;

  /// The point of local coordinates (a, b, c).
  QelMathPoint To(double a, double b, double c) const {
    return QelMathPoint(QelMathVector(origin) + x * a + y * b + z * c);
  }
  /// The local coordinates of a point.
  QelMathVector From(const QelMathPoint& point) const {
    const QelMathVector off = point - origin;
    return QelMathVector(off.Dot(x), off.Dot(y), off.Dot(z));
  }
};

/// The section axis of a profile swept along a spine about a reference plane: z along the spine,
/// x the plane's normal crossed with z, y = z x x, then x and y turned by `degrees` about z.
Axis ExactAxis(const QelCurve& spine, double t, const QelMathVector& normal, double degrees) {
  Axis axis;
  axis.origin = spine.EvalPoint(QelCrvParam(t));
  axis.z = spine.EvalFirstDeriv(QelCrvParam(t)).Normalized();
  const QelMathVector x = normal.Cross(axis.z).Normalized(), y = axis.z.Cross(x);
  const double turn = degrees * QelPI / 180;
  axis.x = x * std::cos(turn) + y * std::sin(turn);
  axis.y = y * std::cos(turn) - x * std::sin(turn);
  return axis;
}

/// One nearest-point operator a curve of a chain, moved from point to point.
class NearestOnChain {
 public:
  NearestOnChain(const QelGeoFactory& factory, const QelFrFCompositeCurve& chain) {
    for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
      _Operators.emplace_back(
          QelCreateDistanceMin(&factory, nullptr, QelMathPoint(0, 0, 0), chain.GetCurve(c)));
      _Operators.back()->SetLimits(chain.GetCurveLimits(c));
    }
  }
  /// The distance to the chain, and the curve and parameter of the nearest point.
  double Distance(const QelMathPoint& point, int& curve, double& t) {
    double best = INFINITY;
    for (size_t c = 0; c < _Operators.size(); ++c) {
      QelDistanceMinPtCrv& nearest = *_Operators[c];
      nearest.SetPoint(point);
      nearest.Run();
      if (nearest.GetDistance() < best) {
        best = nearest.GetDistance();
        curve = static_cast<int>(c);
        t = nearest.GetCrvParam().GetParam();
      }
    }
    return best;
  }

 private:
  std::vector<std::unique_ptr<QelDistanceMinPtCrv>> _Operators;
};

/// The distance from a point to a surface S(a, b) given as a function, from (a, b) near its
/// nearest point: Gauss-Newton steps on |S - point|^2, with derivatives by central differences
/// of steps `ha` and `hb`, each step halved until it does not move away. A surface that stops
/// changing along b (held at a border) is followed along a alone.
double ToSurface(const std::function<QelMathPoint(double, double)>& surface,
                 const QelMathPoint& point, double a, double b, double ha, double hb) {
  double best = (surface(a, b) - point).Norm();
  for (int step = 0; step < 12 && best > 0; ++step) {
    const QelMathVector off = surface(a, b) - point;
    const QelMathVector da = (surface(a + ha, b) - surface(a - ha, b)) / (2 * ha);
    const QelMathVector db = (surface(a, b + hb) - surface(a, b - hb)) / (2 * hb);
    const double aa = da.Dot(da), ab = da.Dot(db), bb = db.Dot(db);
    const double ra = -off.Dot(da), rb = -off.Dot(db), det = aa * bb - ab * ab;
    // Past a border of the surface it does not move along b: the step runs along a alone.
    const bool alongA = !(det > 1e-12 * aa * bb);
    if (alongA && !(aa > 0)) break;
    double stepA = alongA ? ra / aa : (ra * bb - rb * ab) / det;
    double stepB = alongA ? 0 : (rb * aa - ra * ab) / det;
    bool moved = false;
    for (int halving = 0; halving < 8 && !moved; ++halving) {
      const double distance = (surface(a + stepA, b + stepB) - point).Norm();
      if (distance < best) {
        best = distance;
        a += stepA;
        b += stepB;
        moved = true;
      }
      stepA /= 2;
      stepB /= 2;
    }
    if (!moved) break;
  }
  return best;
}

/// The place of a spine whose normal plane holds a point: a curve of it and a parameter, by Newton
/// steps from `place`, or from the nearest place when `warm` is false.
void Station(const QelGeoFactory& factory, const QelFrFCompositeCurve& spine,
             const QelMathPoint& point, bool warm, int& curve, double& t) {
  if (!warm) {
    double best = INFINITY;
    for (int c = 0; c < spine.GetNumberOfCurves(); ++c) {
      std::unique_ptr<QelDistanceMinPtCrv> nearest(
          QelCreateDistanceMin(&factory, nullptr, point, spine.GetCurve(c)));
      nearest->SetLimits(spine.GetCurveLimits(c));
      nearest->Run();
      if (nearest->GetDistance() < best) {
        best = nearest->GetDistance();
        curve = c;
        t = nearest->GetCrvParam().GetParam();
      }
    }
  }
  const QelCurve& on = *spine.GetCurve(curve);
  for (int step = 0; step < 30; ++step) {
    const QelMathVector d1 = on.EvalFirstDeriv(QelCrvParam(t));
    const QelMathVector d2 = on.EvalSecondDeriv(QelCrvParam(t));
    const QelMathVector off = point - on.EvalPoint(QelCrvParam(t));
    const double slope = off.Dot(d2) - d1.Dot(d1);
    if (slope == 0) break;
    t -= off.Dot(d1) / slope;
  }
}

/// The largest of `distance(point, curve, t)` over a grid of each surface, `along` + 1 by `across`
/// + 1 points, (curve, t) the station of the point on `spine`: found afresh at the first point of
/// each line across, then from the point before.
double WorstOnGrids(const QelGeoFactory& factory, const QelFrFCompositeCurve& spine,
                    const std::vector<QelSurface*>& surfaces, int along, int across,
                    const std::function<double(const QelMathPoint&, int, double)>& distance) {
  double worst = 0;
  for (const QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    int curve = 0;
    double t = 0;
    for (int i = 0; i <= along; ++i) {
      for (int j = 0; j <= across; ++j) {
        const QelMathPoint point = surface->EvalPoint(
            QelSurParam(u0 + (u1 - u0) * i / along, v0 + (v1 - v0) * j / across));
        Station(factory, spine, point, j > 0, curve, t);
        worst = std::max(worst, distance(point, curve, t));
      }
    }
  }
  return worst;
}

// ---- A profile turned by an angle law about a reference plane ----

/// What an angle row sweeps: its spine, its profile, the normal of its reference plane and its
/// law in degrees at the arc-length share of the spine.
struct AngleRow {
  Row row;
  QelMathVector normal;
  std::function<double(double)> degrees;
  QelLaw* law = nullptr;  // in the factory
};

/// The largest distance between a result and the exact sweep: from a grid of each surface to the
/// profile carried back from the point's section to the start, and from the profile carried to
/// stations of the spine to the surfaces.
double AngleDeviation(const QelGeoFactory& factory, const AngleRow& angle,
                      const std::vector<QelSurface*>& surfaces) {
  const QelFrFCompositeCurve& spine = *angle.row.spine;
  const QelFrFCompositeCurve& profile = *angle.row.profiles[0];
  const ArcLengthShare share(spine);
  const QelCrvLimits first = spine.GetCurveLimits(0);
  // The profile is placed at the start with the law left out.
  const Axis start = ExactAxis(*spine.GetCurve(0), first.GetLow().GetParam(), angle.normal, 0);
  const auto axisAt = [&](int curve, double t) {
    return ExactAxis(*spine.GetCurve(curve), t, angle.normal, angle.degrees(share.At(curve, t)));
  };
  NearestOnChain nearest(factory, profile);
  // The exact sweep over a spine curve and a profile curve: the profile point at p carried from
  // the start to the station t.
  const auto exact = [&](int curve, int piece) {
    return [&, curve, piece](double t, double p) {
      const QelMathVector local = start.From(profile.GetCurve(piece)->EvalPoint(QelCrvParam(p)));
      return axisAt(curve, t).To(local.GetX(), local.GetY(), local.GetZ());
    };
  };
  // From the place of the exact section in the point's normal plane to the nearest place of the
  // exact sweep.
  double worst = WorstOnGrids(
      factory, spine, surfaces, 24, 10, [&](const QelMathPoint& point, int curve, double t) {
        const QelMathVector local = axisAt(curve, t).From(point);
        int piece = 0;
        double p = 0;
        nearest.Distance(start.To(local.GetX(), local.GetY(), local.GetZ()), piece, p);
        const QelCrvLimits onSpine = spine.GetCurveLimits(curve);
        const QelCrvLimits onProfile = profile.GetCurveLimits(piece);
        return ToSurface(
            exact(curve, piece), point, t, p,
            1e-6 * std::fabs(onSpine.GetHigh().GetParam() - onSpine.GetLow().GetParam()),
            1e-6 * std::fabs(onProfile.GetHigh().GetParam() - onProfile.GetLow().GetParam()));
      });
  constexpr int kStations = 16, kAlongProfile = 8;
  for (int c = 0; c < spine.GetNumberOfCurves(); ++c) {
    const QelCrvLimits limits = spine.GetCurveLimits(c);
    for (int i = 0; i <= kStations; ++i) {
      const Axis at = axisAt(c, QelCrvParam(static_cast<double>(i) / kStations, limits).GetParam());
      for (int p = 0; p < profile.GetNumberOfCurves(); ++p) {
        const QelCrvLimits range = profile.GetCurveLimits(p);
        for (int k = 0; k <= kAlongProfile; ++k) {
          const QelMathVector local = start.From(profile.GetCurve(p)->EvalPoint(
              QelCrvParam(static_cast<double>(k) / kAlongProfile, range)));
          worst = std::max(worst,
                           test::sweeps::PointToSurfaces(
                               factory, at.To(local.GetX(), local.GetY(), local.GetZ()), surfaces));
        }
      }
    }
  }
  return worst;
}

/// Runs an angle row and measures it: `law` receives the distance from the exact sweep alone.
/// The profile lies on that sweep only where the law starts from 0, since it is placed on the
/// spine with the law left out: the distance from the profile, which the checker measures, counts
/// too.
Outcome RunAngleRow(QelGeoFactory& factory, QelSoftwareConfiguration* config, const AngleRow& angle,
                    double& law) {
  law = INFINITY;
  Outcome outcome;
  const QelMathVector u = angle.normal.Cross(QelMathVector(0.3, 1, 0.1)).Normalized();
  QelPlane* plane = factory.CreatePlane(
      QelMathPlane(angle.row.spine->GetStartPoint(0), u, angle.normal.Cross(u)));
  try {
    std::unique_ptr<QelCrvUnspecSweep> sweep(CreateCrvUnspecSweep(
        &factory, angle.row.spine.Get(), angle.row.profiles[0].Get(), 1, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(config);
    sweep->SetResultTolerance(angle.row.tolerance);
    sweep->SetAngularLaw(angle.law, plane);
    sweep->Run();
    const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*sweep);
    if (surfaces.empty()) throw std::runtime_error("no surface");
    test::sweeps::Claimed claimed;
    outcome.reported = test::sweeps::Reported(factory, *sweep, 1, 1, claimed, outcome.warned);
    law = outcome.measured = AngleDeviation(factory, angle, surfaces);
    for (const QelMathPoint& point : claimed.onCurves)
      outcome.measured =
          std::max(outcome.measured, test::sweeps::PointToSurfaces(factory, point, surfaces));
  } catch (const QelError& error) {
    outcome.refused = true;
    outcome.error = error.what();
  }
  factory.Remove(plane);
  return outcome;
}

/// A bulging rational quadratic from `from` to `to`, its middle pole `bulge` off the chord along
/// `out`.
QelNurbsCurve* Bow(const QelGeoFactory& factory, const QelMathPoint& from, const QelMathPoint& to,
                   const QelMathVector& out, double bulge) {
  const QelMathPoint middle(QelMathVector(from) * 0.5 + QelMathVector(to) * 0.5 + out * bulge);
  const std::vector<QelMathPoint> poles = {from, middle, to};
  const double weights[3] = {1, 0.8, 1};
  return factory.CreateNurbsCurve(QelKnotVector::CreateClamped(2, std::vector<double>{0.4, 2.9}, 1),
                                  true, poles, weights);
}

// ---- Segments with laws of angle and length ----

/// How a segment row places its segment in the section plane of its guide.
enum class SegmentKind {
  kExtended,      // between the guide and a second guide, extended beyond both
  kTowardsCurve,  // from the guide towards a second curve, turned by the angle law
  kDraft,         // from a guide on a support, at the angle law from the support's tangent plane
};

/// A law of one parameter on [0, 1]: constant, linear or S-shaped between two values.
struct LawShape {
  double start = 0, end = 0;
  bool smooth = false;

  double operator()(double w) const {
    return start + (end - start) * (smooth ? w * w * (3 - 2 * w) : w);
  }
  QelLaw* Make(const QelGeoFactory& factory) const {
    if (smooth) return factory.CreateSTypeLaw(0, start, 1, 1, end, 1);
    if (start == end) return factory.CreateConstantLaw(0, 1, start);
    return factory.CreateLinearLaw(0, start, 1, end);
  }
  /// The same shape between values multiplied by `unit`.
  LawShape Scaled(double unit) const { return {start * unit, end * unit, smooth}; }
};

/// What a segment row sweeps. Lengths are in model units, angles in degrees.
struct SegmentRow {
  Row row;  // guides[0] the guide and spine, guides[1] the second guide or curve
  SegmentKind kind = SegmentKind::kExtended;
  const QelSurface* support = nullptr;  // of the draft's guide
  LawShape angle, before, after;        // the angle law and the two length laws
};

/// The exact segment at a station of the guide: P + l E for l in [low, high].
struct ExactSegment {
  QelMathPoint point;
  QelMathVector direction;
  double low = 0, high = 0;
};

/// The parameter of a chain's curve in the plane through `origin` normal to `normal`: by Newton
/// steps from `curve` and `t` when `warm` and they reach the plane on that curve, else from the
/// chain's nearest point to the origin.
void InPlane(const QelGeoFactory& factory, const QelFrFCompositeCurve& chain,
             const QelMathPoint& origin, const QelMathVector& normal, bool warm, int& curve,
             double& t) {
  for (int attempt = warm ? 0 : 1; attempt < 2; ++attempt) {
    if (attempt == 1) {
      NearestOnChain nearest(factory, chain);
      nearest.Distance(origin, curve, t);
    }
    const QelCurve& on = *chain.GetCurve(curve);
    const QelCrvLimits limits = chain.GetCurveLimits(curve);
    const double low = std::min(limits.GetLow().GetParam(), limits.GetHigh().GetParam());
    const double high = std::max(limits.GetLow().GetParam(), limits.GetHigh().GetParam());
    const double close = 1e-11 * std::max(1.0, QelMathVector(origin).Norm());
    double off = INFINITY;
    for (int step = 0; step < 30; ++step) {
      off = (on.EvalPoint(QelCrvParam(t)) - origin).Dot(normal);
      if (std::fabs(off) <= close) return;
      const double speed = on.EvalFirstDeriv(QelCrvParam(t)).Dot(normal);
      if (speed == 0) break;
      t = std::clamp(t - off / speed, low, high);
    }
  }
}

/// The segments of a row along its guide, with the orientation `sign` of the angle.
class ExactSegments {
 public:
  ExactSegments(const QelGeoFactory& factory, const SegmentRow& segment, double sign)
      : _Factory(factory), _Segment(segment), _Sign(sign), _Share(*segment.row.guides[0]) {}

  ExactSegment At(int curve, double t) {
    const QelFrFCompositeCurve& guide = *_Segment.row.guides[0];
    const QelCurve& on = *guide.GetCurve(curve);
    const double w = _Share.At(curve, t);
    ExactSegment exact;
    exact.point = on.EvalPoint(QelCrvParam(t));
    const QelMathVector z = on.EvalFirstDeriv(QelCrvParam(t)).Normalized();
    const double turn = _Sign * _Segment.angle(w) * QelPI / 180;
    const double before = _Segment.before(w), after = _Segment.after(w);
    QelMathVector along;
    double reach = 0;
    if (_Segment.kind == SegmentKind::kDraft) {
      QelMathVector normal;
      const QelPCurve& onSupport = *guide.GetPCurveWithLimits(curve);
      _Segment.support->EvalNormal(onSupport.EvalSurParam(QelCrvParam(t)), normal);
      normal = normal * _Sign;
      along = (normal - z * normal.Dot(z)).Cross(z).Normalized();
    } else {
      InPlane(_Factory, *_Segment.row.guides[1], exact.point, z, _Warm, _OtherCurve, _OtherT);
      _Warm = true;
      const QelMathVector chord =
          _Segment.row.guides[1]->GetCurve(_OtherCurve)->EvalPoint(QelCrvParam(_OtherT)) -
          exact.point;
      along = chord.Normalized();
      if (_Segment.kind == SegmentKind::kExtended) reach = chord.Norm();
    }
    // Turned about the guide's tangent in the section plane.
    const QelMathVector side = z.Cross(along);
    exact.direction = along * std::cos(turn) + side * std::sin(turn);
    exact.low = -before;
    exact.high = reach + after;
    return exact;
  }

 private:
  const QelGeoFactory& _Factory;
  const SegmentRow& _Segment;
  double _Sign;
  ArcLengthShare _Share;
  bool _Warm = false;
  int _OtherCurve = 0;
  double _OtherT = 0;
};

/// The largest distance between a result and the exact segments of one orientation: from a grid
/// of each surface to the exact ruled surface, and from the exact ends at stations of the guide to
/// the surfaces.
double SegmentDeviation(const QelGeoFactory& factory, const SegmentRow& segment, double sign,
                        const std::vector<QelSurface*>& surfaces) {
  const QelFrFCompositeCurve& guide = *segment.row.guides[0];
  ExactSegments exact(factory, segment, sign);
  double worst = WorstOnGrids(
      factory, guide, surfaces, 24, 8, [&](const QelMathPoint& point, int curve, double t) {
        const ExactSegment at = exact.At(curve, t);
        const double l = (point - at.point).Dot(at.direction);
        const auto ruled = [&](double station, double reach) {
          const ExactSegment there = exact.At(curve, station);
          const double kept = std::clamp(reach, there.low, there.high);
          return QelMathPoint(QelMathVector(there.point) + there.direction * kept);
        };
        const QelCrvLimits limits = guide.GetCurveLimits(curve);
        const double span = std::fabs(limits.GetHigh().GetParam() - limits.GetLow().GetParam());
        return ToSurface(ruled, point, t, l, 1e-6 * span,
                         1e-6 * std::max(at.high - at.low, 1e-300));
      });
  constexpr int kStations = 16;
  for (int c = 0; c < guide.GetNumberOfCurves(); ++c) {
    const QelCrvLimits limits = guide.GetCurveLimits(c);
    for (int i = 0; i <= kStations; ++i) {
      const ExactSegment at =
          exact.At(c, QelCrvParam(static_cast<double>(i) / kStations, limits).GetParam());
      for (const double reach : {at.low, at.high})
        worst = std::max(
            worst,
            test::sweeps::PointToSurfaces(
                factory, QelMathPoint(QelMathVector(at.point) + at.direction * reach), surfaces));
    }
  }
  return worst;
}

/// Runs a segment row and measures it against the nearer of the two orientations of its angle.
Outcome RunSegmentRow(QelGeoFactory& factory, QelSoftwareConfiguration* config,
                      const SegmentRow& segment, int expectedCase) {
  Outcome outcome;
  std::vector<QelLaw*> made;
  try {
    QelFrFCompositeCurve* guides[2] = {
        segment.row.guides[0].Get(),
        segment.row.guides.size() > 1 ? segment.row.guides[1].Get() : nullptr};
    const int guideCount = segment.kind == SegmentKind::kExtended ? 2 : 1;
    std::unique_ptr<QelCanonicProfileSweep> sweep(
        CreateCanonicProfileSweep(&factory, guides[0], 1, guides, guideCount, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(config);
    sweep->SetResultTolerance(segment.row.tolerance);
    if (segment.kind == SegmentKind::kTowardsCurve) sweep->SetSideCurve(guides[1]);
    QelLaw* lengths[2] = {segment.before.Make(factory), segment.after.Make(factory)};
    made = {lengths[0], lengths[1]};
    if (segment.kind != SegmentKind::kExtended) {
      QelLaw* angle = segment.angle.Make(factory);
      made.push_back(angle);
      sweep->SetSideLaws(&angle, 1);
    }
    sweep->SetShapeLaws(lengths, 2);
    EXPECT_EQ(sweep->ComputeCaseNumber(0), expectedCase);
    sweep->Run();
    const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*sweep);
    if (surfaces.empty()) throw std::runtime_error("no surface");
    test::sweeps::Claimed claimed;
    outcome.reported =
        test::sweeps::Reported(factory, *sweep, guideCount, 0, claimed, outcome.warned);
    outcome.measured = SegmentDeviation(factory, segment, 1, surfaces);
    if (segment.kind != SegmentKind::kExtended)
      outcome.measured =
          std::min(outcome.measured, SegmentDeviation(factory, segment, -1, surfaces));
    for (const QelMathPoint& point : claimed.onCurves)
      outcome.measured =
          std::max(outcome.measured, test::sweeps::PointToSurfaces(factory, point, surfaces));
  } catch (const QelError& error) {
    outcome.refused = true;
    outcome.error = error.what();
  }
  for (QelLaw* law : made) factory.Remove(law);
  return outcome;
}

/// A curve beside another: the same knots and weights, each pole moved by `gap` along the side
/// direction at its Greville abscissa, the curve's tangent crossed with z (the families' curves
/// never run along z) and turned by a third of a right angle about the tangent. Its ends lie in
/// the normal planes of the curve's ends.
QelNurbsCurve* Beside(const QelGeoFactory& factory, const QelNurbsCurve& curve, double gap) {
  const QelKnotVector& knots = *curve.GetKnotVector();
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 1; i <= curve.GetNumberOfControlPoints(); ++i) {  // ranks count from 1
    const double t = knots.ParameterAssociatedToVertexRank(i);
    const QelMathVector tangent = curve.EvalFirstDeriv(QelCrvParam(t)).Normalized();
    const QelMathVector side = QelMathVector(0, 0, 1).Cross(tangent).Normalized();
    const QelMathVector turned = side * std::cos(0.5) + tangent.Cross(side) * std::sin(0.5);
    poles.push_back(QelMathPoint(QelMathVector(curve.GetOneControlPoint(i)) + turned * gap));
    weights.push_back(curve.GetOneWeight(i));
  }
  return factory.CreateNurbsCurve(knots, curve.IsRational(), poles, weights.data());
}

/// The laws of the segment rows: the angle in degrees, the lengths before and after in units of
/// the model scale.
struct SegmentLaws {
  const char* name;
  LawShape angle, before, after;
};

const SegmentLaws kSegmentLaws[] = {
    {"constant laws", {0, 0, false}, {2, 2, false}, {4, 4, false}},
    {"linear laws", {-10, 50, false}, {1, 3, false}, {4, 4, false}},
    {"S-shaped laws", {20, -40, true}, {1, 1, false}, {2, 5, true}},
    {"constant angle, shrinking lengths", {35, 35, false}, {3, 0.5, false}, {5, 1, true}},
};

/// A support of a draft row, some 20 by 12 model units, waved, with uneven knots, rational when
/// the family is, about the family's origin.
QelNurbsSurface* Support(const QelGeoFactory& factory, const CurveFamily& family) {
  return test::sweeps::WavedSupport(factory, family,
                                    {{0.3, 0.45}, 0.6, 1.5, 0.4, 0.3, 0.35, 0.0, 0.05, 1.7, 1.0});
}

/// The families that a support and its guide tell apart: a support takes of its family only the
/// scale, the place, the weights and the direction.
std::vector<CurveFamily> SupportFamilies() {
  return CurveFamiliesWhere([](const CurveFamily& family) {
    return !family.periodic && (family.rational || family.reversed || family.origin > 0 ||
                                family.scale != 1 || family.degree == 2);
  });
}

/// A guide on the support: a cubic of uneven knots through its (u, v) domain, run backwards when
/// the family is reversed.
QelChainRef GuideOnSupport(const QelGeoFactory& factory, QelSoftwareConfiguration* config,
                           const QelSurface& support, const CurveFamily& family) {
  std::vector<double> uv = {0.1, 0.35, 0.3, 0.5, 0.5, 0.3, 0.7, 0.55, 0.9, 0.6};
  if (family.reversed) {
    for (int k = 0; k < 5; k += 2) {
      std::swap(uv[k], uv[8 - k]);
      std::swap(uv[k + 1], uv[9 - k]);
    }
  }
  QelPCurve* piece =
      factory.CreatePNurbs(QelKnotVector::CreateClamped(3, std::vector<double>{0.2, 0.55, 1.6}, 1),
                           false, uv.data(), nullptr, &support);
  QelCrvLimits limits;
  piece->GetLimits(limits);
  int orientation = 1, side = 1;
  QelChainRef chain = QelChainRef::Adopt(
      QelInternalCreateCompositeCurve(1, &limits, &orientation, &side, nullptr, nullptr, &piece));
  chain->SetSoftwareConfiguration(config);
  return chain;
}

TEST(SweepLawFamiliesTest, DraftsFromASupportFollowTheirLawsOrReportWhatTheyMiss) {
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  std::map<FrontEnd, Tally> tallies;
  for (const CurveFamily& family : SupportFamilies()) {
    QelGeoFactory* factory = MakeFamilyFactory(family);
    {
      QelNurbsSurface* support = Support(*factory, family);
      QelChainRef guide = GuideOnSupport(*factory, config, *support, family);
      for (const SegmentLaws& laws : kSegmentLaws) {
        SegmentRow segment;
        segment.row = test::sweeps::MakeRow(family.name + ", draft, " + laws.name,
                                            FrontEnd::kSegment, 1e-3 * family.scale);
        segment.row.guides = {guide};
        segment.row.checkedWhole = false;
        segment.kind = SegmentKind::kDraft;
        segment.support = support;
        const double unit = family.scale;
        segment.angle = laws.angle;
        segment.before = laws.before.Scaled(unit);
        segment.after = laws.after.Scaled(unit);
        SCOPED_TRACE(segment.row.what);
        const Outcome outcome = RunSegmentRow(*factory, config, segment, 4);
        test::sweeps::Judge(segment.row, outcome, family.scale, factory->GetResolution(0),
                            tallies[FrontEnd::kSegment]);
      }
    }
    QelCloseVyrContainer(factory);
  }
  test::sweeps::PrintTallies(tallies);
}

// ---- Tangency and curvature continuity with a support along a guide ----

/// What a result shows along a guide on a support, against the support itself.
struct GuideContact {
  double distance = 0;        // the largest distance from the guide to the result
  double angle = 0;           // the largest angle between the result's and the support's normals
  double curvature = 0;       // the largest difference of their normal curvatures across the guide
  double curvatureScale = 0;  // the largest normal curvature of the support across the guide
};

/// Measures a result along a guide on `support`, at `count` points of each curve of the guide:
/// the result's nearest point, its normal there, and the normal curvatures of the result and the
/// support in the direction in which the result leaves the guide, the result's own iso curve
/// across the guide.
GuideContact MeasureContact(const QelGeoFactory& factory, const QelFrFCompositeCurve& guide,
                            const QelSurface& support, const std::vector<QelSurface*>& surfaces,
                            int count) {
  GuideContact contact;
  for (int c = 0; c < guide.GetNumberOfCurves(); ++c) {
    const QelPCurve& onSupport = *guide.GetPCurveWithLimits(c);
    const QelCrvLimits limits = guide.GetCurveLimits(c);
    for (int i = 0; i < count; ++i) {
      const QelCrvParam t(i / (count - 1.0), limits);
      const QelMathPoint point = guide.GetCurve(c)->EvalPoint(t);
      const QelSurParam there = onSupport.EvalSurParam(t);
      QelMathVector supportNormal;
      support.EvalNormal(there, supportNormal);
      double best = INFINITY;
      const QelSurface* nearest = nullptr;
      QelSurParam at;
      for (const QelSurface* surface : surfaces) {
        std::unique_ptr<QelDistanceMinPtSur> distance(
            QelCreateDistanceMin(&factory, nullptr, point, surface));
        if (distance->HasSolution() && distance->GetDistance() < best) {
          best = distance->GetDistance();
          nearest = surface;
          at = distance->GetSurParam();
        }
      }
      contact.distance = std::max(contact.distance, best);
      if (!nearest) continue;
      QelMathVector normal;
      if (!nearest->EvalNormal(at, normal)) continue;
      if (normal.Dot(supportNormal) < 0) normal = normal * -1;
      contact.angle =
          std::max(contact.angle, std::asin(std::min(1.0, normal.Cross(supportNormal).Norm())));
      // Across the guide: the result's derivative that leaves the guide most.
      QelMathVector su, sv;
      nearest->EvalFirstDeriv(at, su, sv);
      const QelMathVector along = guide.GetCurve(c)->EvalFirstDeriv(t).Normalized();
      const QelMathVector cross =
          std::fabs(su.Normalized().Dot(along)) < std::fabs(sv.Normalized().Dot(along)) ? su : sv;
      const QelMathVector leaving = (cross - along * cross.Dot(along)).Normalized();
      const double ofSupport = NormalCurvature(support, there, leaving, supportNormal);
      const double ofResult = NormalCurvature(*nearest, at, leaving, normal);
      contact.curvature = std::max(contact.curvature, std::fabs(ofSupport - ofResult));
      contact.curvatureScale = std::max(contact.curvatureScale, std::fabs(ofSupport));
    }
  }
  return contact;
}

/// A profile across the guide at parameter t of its curve: a Bezier curve of the degree in the
/// guide's normal plane, leaving the guide tangent to the support with the support's normal
/// curvature there, then bending off it by `lift` at its far end, of length about 3 `reach`.
QelChainRef ProfileOffGuide(const QelGeoFactory& factory, QelSoftwareConfiguration* config,
                            const QelFrFCompositeCurve& guide, const QelSurface& support, double t,
                            int degree, double reach, double lift) {
  const QelCurve& curve = *guide.GetCurve(0);
  const QelMathPoint start = curve.EvalPoint(QelCrvParam(t));
  const QelMathVector along = curve.EvalFirstDeriv(QelCrvParam(t)).Normalized();
  const QelSurParam there = guide.GetPCurveWithLimits(0)->EvalSurParam(QelCrvParam(t));
  QelMathVector normal;
  support.EvalNormal(there, normal);
  const QelMathVector leaving = normal.Cross(along).Normalized();
  return test::sweeps::CurveLeavingSupport(factory, config, support, there, start, leaving, normal,
                                           degree, 3 * reach, lift);
}

/// The largest angle to the support along the first guide that the sweep's checker reports, in
/// radians; 0 without a checker. The points the checker makes are removed.
double ReportedAngleOnTheGuide(QelGeoFactory& factory, QelCrvCrvSweep& sweep) {
  std::unique_ptr<QelFrFSweepChecker> checker(sweep.GetSweepChecker());
  QelTransitionDeviationResult report;
  if (checker) {
    checker->ActivateGuideMaxDeviation(1);
    checker->ActivateGuideTangencyDeviation(0, nullptr);
    checker->Run();
    QelTransitionPositionResult positions;
    checker->GetMaxDevOnGuide(0, 0, report, positions);
    for (QelPoint* point : positions.points)
      if (point) factory.Remove(point);
  }
  // The checker gives its angles in degrees.
  return report.normalAngle * QelPI / 180;
}

// Sweeps through profiles that leave a guide on a waved support tangentially, with its normal
// curvature, asked to be tangent or curvature-continuous with the support along the guide. Cubic
// profiles of one arc used to be left at tangency when curvature was asked: the section
// deformation cannot add its displacement of degree 5 to them.
TEST(SweepLawFamiliesTest, SweepsAlongAGuideOnASupportMeetItAsAskedOrReportWhatTheyMiss) {
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  // The sweep's angular tolerance, and the share of the support's curvature by which the normal
  // curvatures may differ: the comb extraction holds profiles to 2 % of the support's.
  constexpr double kAngularTolerance = 0.1 * QelPI / 180, kCurvatureShare = 0.02;
  double worstAngle = 0, worstCurvature = 0;
  for (const CurveFamily& family : SupportFamilies()) {
    QelGeoFactory* factory = MakeFamilyFactory(family);
    {
      QelNurbsSurface* support = Support(*factory, family);
      QelChainRef guide = GuideOnSupport(*factory, config, *support, family);
      const QelCrvLimits limits = guide->GetCurveLimits(0);
      const double t0 = limits.GetLow().GetParam(), t1 = limits.GetHigh().GetParam();
      const double s = family.scale;
      for (const int degree : {3, 5}) {
        QelChainRef first =
            ProfileOffGuide(*factory, config, *guide, *support, t0, degree, 1.2 * s, 0.8 * s);
        QelChainRef middle = ProfileOffGuide(*factory, config, *guide, *support,
                                             0.45 * t0 + 0.55 * t1, degree, s, 1.5 * s);
        QelChainRef last =
            ProfileOffGuide(*factory, config, *guide, *support, t1, degree, 1.5 * s, -0.5 * s);
        for (const int continuity : {1, 2}) {
          for (const bool three : {false, true}) {
            const std::string what = family.name + (continuity == 1 ? ", tangent" : ", curvature") +
                                     (three ? ", three profiles" : ", two profiles") + ", degree " +
                                     std::to_string(degree);
            SCOPED_TRACE(what);
            QelFrFCompositeCurve* guides[1] = {guide.Get()};
            std::vector<QelFrFCompositeCurve*> profiles = {first.Get()};
            if (three) profiles.push_back(middle.Get());
            profiles.push_back(last.Get());
            const double tolerance = 1e-3 * s;
            try {
              std::unique_ptr<QelCrvCrvSweep> sweep(
                  CreateCrvCrvSweep(factory, guides, 1, profiles.data(),
                                    static_cast<int>(profiles.size()), QelSkillAdvanced));
              sweep->SetSoftwareConfiguration(config);
              sweep->SetResultTolerance(tolerance);
              sweep->SetGuideContinuity(0, continuity, nullptr);
              sweep->Run();
              const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*sweep);
              const GuideContact contact = MeasureContact(*factory, *guide, *support, surfaces, 41);
              double profileDistance = 0;
              for (QelFrFCompositeCurve* profile : profiles)
                profileDistance = std::max(profileDistance, test::sweeps::ChainToSurfaces(
                                                                *factory, *profile, surfaces, 41));
              const double reportedAngle = ReportedAngleOnTheGuide(*factory, *sweep);
              worstAngle = std::max(worstAngle, contact.angle);
              EXPECT_LE(std::max(contact.distance, profileDistance), tolerance * (1 + 1e-9));
              EXPECT_TRUE(contact.angle <= kAngularTolerance || reportedAngle >= contact.angle)
                  << "the result leaves the support at " << contact.angle << " rad, reported "
                  << reportedAngle;
              if (continuity == 2) {
                const double share = contact.curvature / contact.curvatureScale;
                worstCurvature = std::max(worstCurvature, share);
                EXPECT_LE(share, kCurvatureShare)
                    << "the normal curvatures across the guide differ by " << contact.curvature
                    << ", the support's reaching " << contact.curvatureScale;
              }
            } catch (const QelError& error) {
              ADD_FAILURE() << "refused: " << error.what();
            }
          }
        }
      }
    }
    QelCloseVyrContainer(factory);
  }
  std::printf(
      "along a guide on a support: normals within %.3g rad, curvatures within %.3g of the "
      "support's\n",
      worstAngle, worstCurvature);
}

TEST(SweepLawFamiliesTest, SegmentsBetweenOrTowardsCurvesFollowTheirLawsOrReportWhatTheyMiss) {
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  std::map<FrontEnd, Tally> tallies;
  for (const CurveFamily& family : OpenCurveFamilies()) {
    QelGeoFactory* factory = MakeFamilyFactory(family);
    {
      QelNurbsCurve* curve = MakeFamilyCurve(factory, family);
      QelChainRef guide = QelMakeForwardChain({curve}, config);
      const double least = test::sweeps::LeastCurvatureRadius(*guide);
      const double gap = std::min(0.3 * least, 3 * family.scale);
      QelChainRef second = QelMakeForwardChain({Beside(*factory, *curve, gap)}, config);
      for (const SegmentKind kind : {SegmentKind::kExtended, SegmentKind::kTowardsCurve}) {
        for (const SegmentLaws& laws : kSegmentLaws) {
          SegmentRow segment;
          segment.row = test::sweeps::MakeRow(
              family.name + (kind == SegmentKind::kExtended ? ", extended, " : ", towards, ") +
                  laws.name,
              FrontEnd::kSegment, 1e-3 * family.scale);
          segment.row.guides = {guide, second};
          segment.row.checkedWhole = false;
          segment.kind = kind;
          // Lengths stay below the least radius of curvature, so that the segments never cross.
          const double unit = std::min(family.scale, 0.15 * least);
          // Segments between guides take no angle.
          if (kind != SegmentKind::kExtended) segment.angle = laws.angle;
          segment.before = laws.before.Scaled(unit);
          segment.after = laws.after.Scaled(unit);
          SCOPED_TRACE(segment.row.what);
          const Outcome outcome =
              RunSegmentRow(*factory, config, segment, kind == SegmentKind::kExtended ? 1 : 2);
          test::sweeps::Judge(segment.row, outcome, family.scale, factory->GetResolution(0),
                              tallies[FrontEnd::kSegment]);
        }
      }
    }
    QelCloseVyrContainer(factory);
  }
  test::sweeps::PrintTallies(tallies);
}

/// An angle law in degrees.
struct AngleLaw {
  const char* name;
  LawShape shape;
};

TEST(SweepLawFamiliesTest, AProfileTurnedByAnAngleLawFollowsItOrReportsWhatItMisses) {
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const AngleLaw laws[] = {{"constant 25 degrees", {25, 25, false}},
                           {"linear to 75 degrees", {0, 75, false}},
                           {"S-shaped to -140 degrees", {0, -140, true}},
                           {"linear past a whole turn", {0, 400, false}}};
  std::map<FrontEnd, Tally> tallies;
  for (const CurveFamily& family : OpenCurveFamilies()) {
    QelGeoFactory* factory = MakeFamilyFactory(family);
    {
      QelNurbsCurve* curve = MakeFamilyCurve(factory, family);
      QelChainRef spine = QelMakeForwardChain({curve}, config);
      const double least = test::sweeps::LeastCurvatureRadius(*spine);
      const double size = std::min(0.4 * least, 6 * family.scale);
      // The families' curves never run along z.
      const QelMathVector normal(0, 0, 1);
      const Axis start = ExactAxis(*curve, curve->GetLimits().GetLow().GetParam(), normal, 0);
      QelChainRef profile = QelMakeForwardChain(
          {Bow(*factory, start.To(0.1 * size, -0.2 * size, 0), start.To(0.8 * size, 0.6 * size, 0),
               QelMathVector(start.y * 0.8 - start.x * 0.6), 0.15 * size)},
          config);
      for (const AngleLaw& law : laws) {
        AngleRow angle;
        angle.row = test::sweeps::MakeRow(family.name + ", " + law.name,
                                          FrontEnd::kCurveUnspecified, 1e-3 * family.scale);
        angle.row.spine = spine;
        angle.row.profiles = {profile};
        // The checker measures the spine and the profile, not the law between them.
        angle.row.checkedWhole = false;
        angle.normal = normal;
        angle.degrees = law.shape;
        angle.law = law.shape.Make(*factory);
        SCOPED_TRACE(angle.row.what);
        double off = 0;
        const Outcome outcome = RunAngleRow(*factory, config, angle, off);
        // The checker cannot see the law: a success keeps it.
        if (!outcome.refused) {
          EXPECT_TRUE(off <= angle.row.tolerance * (1 + 1e-9) || outcome.reported >= off)
              << "the sweep leaves its law by " << off;
        }
        test::sweeps::Judge(angle.row, outcome, family.scale, factory->GetResolution(0),
                            tallies[angle.row.frontEnd]);
        factory->Remove(angle.law);
      }
    }
    QelCloseVyrContainer(factory);
  }
  test::sweeps::PrintTallies(tallies);
}

}  // namespace
}  // namespace galvorn
