// Sweeps through explicit profiles asked to leave their first or last profile tangentially, or
// with curvature continuity: along the normal of a plane given with the condition, or, for a
// profile drawn on a support, along that support. Generated on the shared curve families (uneven
// knots, rational, reversed, 1e4 to 1e6 from the origin, model scales 1e-3 and 1e3) with two or
// three profiles, one of them drawn the other way on reversed rows. Each success is measured from
// the result's geometry along the profile: dense samples inside every knot span, the worst ones
// climbed, the result's nearest points, its normals and its normal curvatures; never from the
// sweep's own figures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/sweep/operator/curve_curve_sweep.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "support/curve_families.h"
#include "sweep_rows.h"

namespace galvorn {
namespace {

using test::sweeps::NormalCurvature;

// What a sweep is asked to keep: its result tolerance (1e-3 of the model scale), the engine's
// angular tolerance, and the share of the support's normal curvature by which the result's may
// differ where curvature continuity is asked (the platform's G2 ratio, 0.98).
constexpr double kAngularTolerance = 0.1 * QelPI / 180, kCurvatureShare = 0.02;

/// The families a profile condition is tried on: open curves, each with something uneven.
std::vector<CurveFamily> Families() {
  return CurveFamiliesWhere([](const CurveFamily& family) {
    return !family.periodic && (family.rational || family.reversed || family.origin > 0 ||
                                family.scale != 1 || family.closeKnots);
  });
}

/// The point of a result nearest to a point, with its surface and parameters.
struct Nearest {
  const QelSurface* surface = nullptr;
  QelSurParam at;
  double distance = INFINITY;
};

Nearest NearestOn(const QelGeoFactory& factory, const std::vector<QelSurface*>& surfaces,
                  const QelMathPoint& point) {
  Nearest nearest;
  for (const QelSurface* surface : surfaces) {
    std::unique_ptr<QelDistanceMinPtSur> distance(
        QelCreateDistanceMin(&factory, nullptr, point, surface));
    if (distance->HasSolution() && distance->GetDistance() < nearest.distance) {
      nearest.distance = distance->GetDistance();
      nearest.surface = surface;
      nearest.at = distance->GetSurParam();
    }
  }
  return nearest;
}

/// What a result shows at one point of a profile, against what was asked there.
struct Contact {
  double distance = 0;   // from the profile to the result
  double angle = 0;      // between the result's normal and the one asked
  double curvature = 0;  // |the result's normal curvature across - the one asked|
  double asked = 0;      // |the normal curvature asked across|
};

/// What is asked at a parameter of a profile curve: a direction that the result's tangent plane
/// must hold there, or else the normal it must have and, with curvature continuity, the support
/// whose normal curvature across the profile it must match.
struct Asked {
  bool byDirection = false;
  QelMathVector direction;
  QelMathVector normal;
  const QelSurface* support = nullptr;
  QelSurParam onSupport;
};

/// Measures one point of the profile curve at t: the nearest point of the result, the angle of
/// its normal to the one asked, and, when a support is asked, the two normal curvatures in the
/// direction in which the result leaves the profile, its own iso curve across the profile.
Contact Measure(const QelGeoFactory& factory, const std::vector<QelSurface*>& surfaces,
                const QelCurve& profile, double t, const std::function<Asked(double)>& ask) {
  Contact contact;
  const QelMathPoint point = profile.EvalPoint(QelCrvParam(t));
  const Nearest nearest = NearestOn(factory, surfaces, point);
  contact.distance = nearest.distance;
  QelMathVector normal;
  if (!nearest.surface || !nearest.surface->EvalNormal(nearest.at, normal)) {
    contact.angle = QelPI;
    return contact;
  }
  const Asked asked = ask(t);
  if (asked.byDirection) {
    contact.angle = std::asin(std::min(1.0, std::fabs(normal.Dot(asked.direction))));
    return contact;
  }
  contact.angle = std::asin(std::min(1.0, normal.Cross(asked.normal).Norm()));
  if (!asked.support) return contact;
  if (normal.Dot(asked.normal) < 0) normal = normal * -1;
  QelMathVector su, sv;
  nearest.surface->EvalFirstDeriv(nearest.at, su, sv);
  const QelMathVector along = profile.EvalFirstDeriv(QelCrvParam(t)).Normalized();
  const QelMathVector cross =
      std::fabs(su.Normalized().Dot(along)) < std::fabs(sv.Normalized().Dot(along)) ? su : sv;
  const QelMathVector leaving = (cross - along * cross.Dot(along)).Normalized();
  const double ofSupport = NormalCurvature(*asked.support, asked.onSupport, leaving, asked.normal);
  const double ofResult = NormalCurvature(*nearest.surface, nearest.at, leaving, normal);
  contact.curvature = std::fabs(ofSupport - ofResult);
  contact.asked = std::fabs(ofSupport);
  return contact;
}

/// The worst of each figure along a profile curve: 12 samples inside each knot span, then each
/// figure climbed by golden sections about its worst sample.
Contact WorstAlong(const QelGeoFactory& factory, const std::vector<QelSurface*>& surfaces,
                   const QelCurve& profile, const std::vector<double>& knots,
                   const std::function<Asked(double)>& ask) {
  std::vector<double> ts;
  for (size_t k = 0; k + 1 < knots.size(); ++k)
    for (int i = 0; i <= 12; ++i) ts.push_back(knots[k] + (knots[k + 1] - knots[k]) * i / 12.0);
  std::vector<Contact> samples;
  for (const double t : ts) samples.push_back(Measure(factory, surfaces, profile, t, ask));
  const std::vector<double Contact::*> figures = {&Contact::distance, &Contact::angle,
                                                  &Contact::curvature};
  Contact worst;
  for (const Contact& c : samples) worst.asked = std::max(worst.asked, c.asked);
  for (double Contact::*figure : figures) {
    size_t top = 0;
    for (size_t i = 0; i < samples.size(); ++i)
      if (samples[i].*figure > samples[top].*figure) top = i;
    double lo = ts[top > 0 ? top - 1 : 0], hi = ts[std::min(top + 1, ts.size() - 1)];
    double best = samples[top].*figure;
    const double golden = 0.5 * (std::sqrt(5.0) - 1);
    for (int step = 0; step < 30 && hi - lo > 1e-12 * std::fabs(knots.back() - knots.front());
         ++step) {
      const double a = hi - golden * (hi - lo), b = lo + golden * (hi - lo);
      const double fa = Measure(factory, surfaces, profile, a, ask).*figure;
      const double fb = Measure(factory, surfaces, profile, b, ask).*figure;
      best = std::max({best, fa, fb});
      if (fa > fb)
        hi = b;
      else
        lo = a;
    }
    worst.*figure = best;
  }
  return worst;
}

/// An orthonormal frame about a point.
struct Frame {
  QelMathPoint origin;
  QelMathVector x, y, z;
  QelMathPoint To(double a, double b) const {
    return QelMathPoint(QelMathVector(origin) + x * a + y * b);
  }
};

/// The frame of a guide at t: z along it, x and y across, x off a fixed reference direction.
Frame GuideFrame(const QelCurve& guide, double t) {
  Frame frame;
  frame.origin = guide.EvalPoint(QelCrvParam(t));
  frame.z = guide.EvalFirstDeriv(QelCrvParam(t)).Normalized();
  QelMathVector reference(0.31, -0.42, 0.85);
  if (std::fabs(reference.Normalized().Dot(frame.z)) > 0.9) reference = QelMathVector(1, 0, 0);
  frame.x = reference.Cross(frame.z).Normalized();
  frame.y = frame.z.Cross(frame.x);
  return frame;
}

/// A cubic profile of two uneven arcs in the plane of `frame`, starting on the guide, of size
/// `size` and bulging by `bulge` of it; rational when asked; drawn from its far end when reversed.
QelChainRef ProfileAcross(const QelGeoFactory& factory, QelSoftwareConfiguration* config,
                          const Frame& frame, double size, double bulge, bool rational,
                          bool reversed) {
  const double xs[] = {0, 0.25, 0.55, 0.8, 1.0}, ys[] = {0, 0.35, 0.55, 0.3, -0.1};
  std::vector<QelMathPoint> poles;
  for (int k = 0; k < 5; ++k) poles.push_back(frame.To(size * xs[k], size * bulge * ys[k]));
  std::vector<double> weights = {1, 1.3, 0.8, 1.2, 1};
  if (reversed) {
    std::reverse(poles.begin(), poles.end());
    std::reverse(weights.begin(), weights.end());
  }
  const std::vector<double> knots =
      reversed ? std::vector<double>{0, 0.65, 1} : std::vector<double>{0, 0.35, 1};
  return QelMakeForwardChain(
      {factory.CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), rational, poles,
                                rational ? weights.data() : nullptr)},
      config);
}

/// The knots of the profiles above, as the measure walks them.
std::vector<double> ProfileKnots(bool reversed) {
  return reversed ? std::vector<double>{0, 0.65, 1} : std::vector<double>{0, 0.35, 1};
}

/// Runs a curve-curve sweep with one guide and the profiles, asked for continuity at one or both
/// ends; a refusal is the error's text.
struct SweepRun {
  std::unique_ptr<QelCrvCrvSweep> sweep;
  std::vector<QelSurface*> surfaces;
  std::string refusal;
};

SweepRun SweepWith(QelGeoFactory* factory, QelSoftwareConfiguration* config,
                   QelFrFCompositeCurve* guide, std::vector<QelFrFCompositeCurve*> profiles,
                   double tolerance, int sides, int curvatureSides, const QelMathPlane* plane,
                   bool exactProfiles = false) {
  SweepRun run;
  try {
    QelFrFCompositeCurve* guides[1] = {guide};
    run.sweep.reset(CreateCrvCrvSweep(factory, guides, 1, profiles.data(),
                                      static_cast<int>(profiles.size()), QelSkillAdvanced));
    run.sweep->SetSoftwareConfiguration(config);
    run.sweep->SetResultTolerance(tolerance);
    run.sweep->SetProfileContinuity(sides, curvatureSides, plane);
    if (exactProfiles) run.sweep->SetExactProfiles();
    run.sweep->Run();
    run.surfaces = test::sweeps::Surfaces(*run.sweep);
  } catch (const QelError& error) {
    run.refusal = error.what();
  }
  return run;
}

/// The largest distance from the profiles to the result.
double ProfilesToResult(const QelGeoFactory& factory, const std::vector<QelChainRef>& profiles,
                        const std::vector<QelSurface*>& surfaces) {
  double distance = 0;
  for (const QelChainRef& profile : profiles)
    distance = std::max(distance, test::sweeps::ChainToSurfaces(factory, *profile, surfaces, 61));
  return distance;
}

// A plane given with the condition: the result leaves the end profile along the plane's normal,
// here the guide's tangent there: its tangent plane holds that normal all along the profile.
TEST(SweepSectionContinuityTest, AnEndProfileWithAPlaneIsLeftAlongItsNormal) {
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  double worstAngle = 0;
  for (const CurveFamily& family : Families()) {
    QelGeoFactory* factory = MakeFamilyFactory(family);
    {
      QelNurbsCurve* curve = MakeFamilyCurve(factory, family);
      QelChainRef guide = QelMakeForwardChain({curve}, config);
      const double least = test::sweeps::LeastCurvatureRadius(*guide);
      const double size = std::min(0.3 * least, 4 * family.scale);
      const QelCrvLimits limits = curve->GetLimits();
      const double t0 = limits.GetLow().GetParam(), t1 = limits.GetHigh().GetParam();
      const Frame first = GuideFrame(*curve, t0), middle = GuideFrame(*curve, 0.4 * t0 + 0.6 * t1),
                  last = GuideFrame(*curve, t1);
      // The middle profile is drawn the other way on reversed rows.
      QelChainRef p0 = ProfileAcross(*factory, config, first, size, 0.2, family.rational, false);
      QelChainRef pm =
          ProfileAcross(*factory, config, middle, size, 0.9, family.rational, family.reversed);
      QelChainRef p1 = ProfileAcross(*factory, config, last, size, -0.4, family.rational, false);
      for (const bool three : {false, true}) {
        for (const int side : {1, 2}) {
          for (const int continuity : {1, 2}) {
            const std::string what = family.name + (three ? ", three profiles" : ", two profiles") +
                                     (side == 1 ? ", first" : ", last") +
                                     (continuity == 1 ? ", tangent" : ", curvature");
            SCOPED_TRACE(what);
            std::vector<QelChainRef> profiles = {p0};
            if (three) profiles.push_back(pm);
            profiles.push_back(p1);
            std::vector<QelFrFCompositeCurve*> raw;
            for (QelChainRef& p : profiles) raw.push_back(p.Get());
            const Frame& at = side == 1 ? first : last;
            const QelMathPlane plane(at.origin, at.z);
            const double tolerance = 1e-3 * family.scale;
            const SweepRun run = SweepWith(factory, config, guide.Get(), raw, tolerance, side,
                                           continuity == 2 ? side : 0, &plane);
            if (!run.refusal.empty()) {
              ADD_FAILURE() << "refused: " << run.refusal;
              continue;
            }
            const QelCurve& profile = *(side == 1 ? p0 : p1)->GetCurve(0);
            const auto ask = [&](double) {
              Asked asked;
              asked.byDirection = true;
              asked.direction = at.z;
              return asked;
            };
            const Contact worst =
                WorstAlong(*factory, run.surfaces, profile, ProfileKnots(false), ask);
            worstAngle = std::max(worstAngle, worst.angle);
            EXPECT_LE(ProfilesToResult(*factory, profiles, run.surfaces), tolerance * (1 + 1e-9));
            EXPECT_LE(worst.angle, kAngularTolerance)
                << "the plane's normal leaves the result's tangent plane by " << worst.angle
                << " rad";
          }
        }
      }
    }
    QelCloseVyrContainer(factory);
  }
  std::printf("an end profile with a plane: normals within %.3g rad\n", worstAngle);
}

/// A support some 20 by 12 model units, waved, with uneven knots, rational when the family is,
/// about the family's origin.
QelNurbsSurface* Support(const QelGeoFactory& factory, const CurveFamily& family) {
  return test::sweeps::WavedSupport(factory, family,
                                    {{0.4, 0.55}, 0.3, 1.8, 0.35, 0.5, 0.3, 0.2, 0.04, 1.3, 0.7});
}

/// A profile drawn on the support: a cubic of two uneven arcs in its (u, v), from near its first
/// row across it; drawn from its other end when reversed. Its (u, v) knots are `ProfileKnots`.
QelChainRef ProfileOnSupport(const QelGeoFactory& factory, QelSoftwareConfiguration* config,
                             const QelSurface& support, bool reversed) {
  std::vector<double> uv = {0.12, 0.2, 0.16, 0.4, 0.1, 0.55, 0.14, 0.7, 0.13, 0.85};
  if (reversed) {
    for (int k = 0; k < 4; k += 2) {
      std::swap(uv[k], uv[8 - k]);
      std::swap(uv[k + 1], uv[9 - k]);
    }
  }
  QelPCurve* piece =
      factory.CreatePNurbs(QelKnotVector::CreateClamped(3, ProfileKnots(reversed), 1), false,
                           uv.data(), nullptr, &support);
  QelCrvLimits limits;
  piece->GetLimits(limits);
  int orientation = 1, side = 1;
  QelChainRef chain = QelChainRef::Adopt(
      QelInternalCreateCompositeCurve(1, &limits, &orientation, &side, nullptr, nullptr, &piece));
  chain->SetSoftwareConfiguration(config);
  return chain;
}

/// A guide of the degree that leaves the support at the point (u, v) tangent to it, across the
/// profile's tangent there and with the support's normal curvature in its direction, then lifts
/// off it by `lift` at its far end, some `length` long.
QelChainRef GuideOffSupport(const QelGeoFactory& factory, QelSoftwareConfiguration* config,
                            const QelSurface& support, const QelCurve& profile, double t,
                            const QelSurParam& there, int degree, double length, double lift) {
  const QelMathPoint start = profile.EvalPoint(QelCrvParam(t));
  const QelMathVector along = profile.EvalFirstDeriv(QelCrvParam(t)).Normalized();
  QelMathVector normal, su, sv;
  support.EvalNormal(there, normal);
  support.EvalFirstDeriv(there, su, sv);
  QelMathVector leaving = normal.Cross(along).Normalized();
  if (leaving.Dot(su) < 0) leaving = leaving * -1;
  return test::sweeps::CurveLeavingSupport(factory, config, support, there, start, leaving, normal,
                                           degree, length, lift);
}

/// A first profile drawn on a support, without a plane: the result must leave it tangent to the
/// support, and with its normal curvature across the profile where curvature is asked. The
/// profiles are converted one by one, or jointly when `exactProfiles` asks for it.
void ExpectAFirstProfileOnASupportLeftAlongIt(bool exactProfiles) {
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  double worstAngle = 0, worstCurvature = 0;
  for (const CurveFamily& family : Families()) {
    QelGeoFactory* factory = MakeFamilyFactory(family);
    {
      const double s = family.scale;
      QelNurbsSurface* support = Support(*factory, family);
      QelChainRef p0 = ProfileOnSupport(*factory, config, *support, family.reversed);
      const QelCurve& profile = *p0->GetCurve(0);
      const QelPCurve& onSupport = *p0->GetPCurveWithLimits(0);
      // The guide leaves the profile's point (0.12, 0.2) of the support.
      const double tStart = family.reversed ? 1.0 : 0.0;
      for (const int degree : {4, 5}) {
        QelChainRef guide =
            GuideOffSupport(*factory, config, *support, profile, tStart,
                            onSupport.EvalSurParam(QelCrvParam(tStart)), degree, 12 * s, 2 * s);
        const QelCurve& path = *guide->GetCurve(0);
        const double size = 5 * s;
        QelChainRef pm = ProfileAcross(*factory, config, GuideFrame(path, 0.55), size, 0.6,
                                       family.rational, family.reversed);
        QelChainRef p1 = ProfileAcross(*factory, config, GuideFrame(path, 1), size, -0.3,
                                       family.rational, false);
        for (const bool three : {false, true}) {
          for (const int continuity : {1, 2}) {
            const std::string what = family.name + ", degree " + std::to_string(degree) +
                                     (three ? ", three profiles" : ", two profiles") +
                                     (continuity == 1 ? ", tangent" : ", curvature");
            SCOPED_TRACE(what);
            std::vector<QelChainRef> profiles = {p0};
            if (three) profiles.push_back(pm);
            profiles.push_back(p1);
            std::vector<QelFrFCompositeCurve*> raw;
            for (QelChainRef& p : profiles) raw.push_back(p.Get());
            const double tolerance = 1e-3 * s;
            const SweepRun run = SweepWith(factory, config, guide.Get(), raw, tolerance, 1,
                                           continuity == 2 ? 1 : 0, nullptr, exactProfiles);
            if (!run.refusal.empty()) {
              ADD_FAILURE() << "refused: " << run.refusal;
              continue;
            }
            const auto ask = [&](double t) {
              Asked asked;
              asked.onSupport = onSupport.EvalSurParam(QelCrvParam(t));
              support->EvalNormal(asked.onSupport, asked.normal);
              if (continuity == 2) asked.support = support;
              return asked;
            };
            const Contact worst =
                WorstAlong(*factory, run.surfaces, profile, ProfileKnots(family.reversed), ask);
            worstAngle = std::max(worstAngle, worst.angle);
            EXPECT_LE(ProfilesToResult(*factory, profiles, run.surfaces), tolerance * (1 + 1e-9));
            EXPECT_LE(worst.angle, kAngularTolerance)
                << "the result leaves the support at " << worst.angle << " rad";
            if (continuity == 2) {
              const double share = worst.curvature / worst.asked;
              worstCurvature = std::max(worstCurvature, share);
              EXPECT_LE(share, kCurvatureShare)
                  << "the normal curvatures across the profile differ by " << worst.curvature
                  << ", the support's reaching " << worst.asked;
            }
          }
        }
      }
    }
    QelCloseVyrContainer(factory);
  }
  std::printf("a first profile on a support%s: normals within %.3g rad, curvatures within %.3g\n",
              exactProfiles ? ", profiles converted jointly" : "", worstAngle, worstCurvature);
}

// The section that stands for the profile used to be converted within the resolution, 6e-4 off
// it in waves that tilted the result 0.27 degree out of the support and missed its curvature by a
// third.
TEST(SweepSectionContinuityTest, AFirstProfileOnASupportIsLeftAlongTheSupport) {
  ExpectAFirstProfileOnASupportLeftAlongIt(false);
}

// Converted jointly with the other profiles (exact profiles), the section was still fitted
// within the resolution: the result left the support by up to 2.2e-3 rad, above the 1.75e-3 of
// the angular tolerance, and missed the support's curvature across the profile.
TEST(SweepSectionContinuityTest, AFirstProfileOnASupportConvertedJointlyIsLeftAlongTheSupport) {
  ExpectAFirstProfileOnASupportLeftAlongIt(true);
}

}  // namespace
}  // namespace galvorn
