// Bi-rail sweeps on rails as a user draws them: rails that wind round each other, rails that leave
// the profile's plane at an angle. The profile joins the rails' starts, so the sweep must start on
// the profile and run to the rails' ends. Every figure is measured on the result surfaces with the
// platform's nearest points; none is the operator's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/operator/bi_rail_sweep.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "support/chains.h"
#include "support/curve_checks.h"
#include "support/geometry_fixture.h"
#include "support/sweep_warnings.h"

namespace galvorn {
namespace {

using sample_chains::Of;

constexpr double kTolerance = 1e-3;

class BiRailRailsTest : public GeometryTest {
 protected:
  /// How far the result lies from its inputs.
  struct Measures {
    double railToSurface[2] = {0, 0};  ///< from points of each rail, ends included
    double borderToRail[2] = {0, 0};   ///< from the nearer border of each surface
    double profileToSurface = 0;       ///< the profile is the first section
  };

  /// The natural cubic through `count` + 1 points of f on [0, 1]: rails as a user fits them, whose
  /// end tangents are not quite those of f.
  QelCurve* Through(const std::function<QelMathPoint(double)>& f, int count) {
    QelMathSetOfPointsND points(3);
    for (int k = 0; k <= count; ++k) points.AddPoint(f(double(k) / count));
    return factory->CreateInterpolatingCurve(points);
  }

  QelCurve* Bezier(const std::vector<QelMathPoint>& poles) {
    return factory->CreateNurbsCurve(QelKnotVector(int(poles.size()) - 1), false,
                                     std::span<const QelMathPoint>(poles), nullptr);
  }

  /// Runs the sweep asked within `kTolerance`; a refusal fails the test.
  std::unique_ptr<QelBiRailSweep> Sweep(QelCurve* rail1, QelCurve* rail2, QelCurve* profile,
                                        int mode) {
    QelChainRef g1 = Of({rail1}, config), g2 = Of({rail2}, config), p = Of({profile}, config);
    QelFrFCompositeCurve* guides[2] = {g1.Get(), g2.Get()};
    std::unique_ptr<QelBiRailSweep> sweep(
        CreateBiRailSweep(factory, guides, p.Get(), mode, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(config);
    sweep->SetResultTolerance(kTolerance);
    EXPECT_NO_THROW(sweep->Run());
    return sweep;
  }

  std::vector<QelSurface*> Surfaces(QelGeneralizedSweepSurface* sweep) {
    std::vector<QelSurface*> surfaces;
    sweep->BeginningExtrudedSweep();
    while (sweep->NextExtrudedSweep()) {
      for (int i = 0; i < sweep->GetNumberOfExtrudedSurfaces(); ++i) {
        surfaces.push_back(sweep->GetExtrudedSurfaces()[i]->GetSweepSurface());
      }
    }
    return surfaces;
  }

  double ToSurfaces(const std::vector<QelSurface*>& surfaces, const QelMathPoint& point) {
    double nearest = INFINITY;
    for (QelSurface* surface : surfaces) {
      std::unique_ptr<QelDistanceMinPtSur> distance(QelCreateDistanceMin(factory, point, surface));
      nearest = std::min(nearest, distance->GetDistance());
    }
    return nearest;
  }

  /// The largest distance from 101 points of the curve to the surfaces.
  double CurveToSurfaces(const std::vector<QelSurface*>& surfaces, const QelCurve& curve) {
    const QelCrvLimits limits = curve.GetLimits();
    double worst = 0;
    for (int k = 0; k <= 100; ++k) {
      worst =
          std::max(worst, ToSurfaces(surfaces, curve.EvalPoint(QelCrvParam(k / 100.0, limits))));
    }
    return worst;
  }

  Measures Measure(QelGeneralizedSweepSurface* sweep, QelCurve* rails[2], const QelCurve& profile) {
    Measures m;
    const std::vector<QelSurface*> surfaces = Surfaces(sweep);
    if (surfaces.empty()) return {{INFINITY, INFINITY}, {INFINITY, INFINITY}, INFINITY};
    for (int g = 0; g < 2; ++g) {
      m.railToSurface[g] = CurveToSurfaces(surfaces, *rails[g]);
      // In a sweep surface v runs along the profile: the borders along the rails are v = v0, v1.
      for (QelSurface* surface : surfaces) {
        double u0, v0, u1, v1;
        surface->GetLimits().GetExtremities(u0, v0, u1, v1);
        double side[2] = {0, 0};
        for (int e = 0; e < 2; ++e) {
          for (int k = 0; k <= 40; ++k) {
            const QelSurParam at(u0 + (u1 - u0) * k / 40, e == 0 ? v0 : v1);
            side[e] = std::max(side[e], DenseDistance(surface->EvalPoint(at), *rails[g]));
          }
        }
        m.borderToRail[g] = std::max(m.borderToRail[g], std::min(side[0], side[1]));
      }
    }
    m.profileToSurface = CurveToSurfaces(surfaces, profile);
    return m;
  }

  /// The deviations that the sweep's own checker reports, asked as a user asks them: the global
  /// external analysis, which samples the rails at their control points.
  Measures Reported(QelGeneralizedSweepSurface* sweep) {
    Measures reported{{-1, -1}, {-1, -1}, -1};
    std::unique_ptr<QelFrFSweepChecker> checker(sweep->GetSweepChecker());
    if (!checker) return reported;
    checker->ActivateChecker(1);
    checker->ActivateGlobalExternalDeviationsAnalysis(1);
    checker->Run();
    const auto take = [&](QelTransitionDeviationResult& deviation,
                          QelTransitionPositionResult& positions) {
      for (QelPoint* point : positions.points) {
        if (point != nullptr) factory->Remove(point);
      }
      return deviation.distance;
    };
    for (int g = 0; g < 2; ++g) {
      QelTransitionDeviationResult deviation;
      QelTransitionPositionResult positions;
      checker->GetMaxDevOnGuide(g, 0, deviation, positions);
      reported.railToSurface[g] = take(deviation, positions);
    }
    QelTransitionDeviationResult deviation;
    QelTransitionPositionResult positions;
    checker->GetMaxDevOnProfile(0, 0, deviation, positions);
    reported.profileToSurface = take(deviation, positions);
    return reported;
  }

  /// A report below the measure would hide a result out of tolerance.
  void ExpectReportsAtOrAboveTheMeasures(QelGeneralizedSweepSurface* sweep, const Measures& m) {
    const Measures reported = Reported(sweep);
    for (int g = 0; g < 2; ++g) {
      EXPECT_GE(reported.railToSurface[g], m.railToSurface[g] - 1e-9)
          << "reported on rail " << g + 1;
    }
    EXPECT_GE(reported.profileToSurface, m.profileToSurface - 1e-9) << "reported on the profile";
  }

  static void ExpectWithinTolerance(const Measures& m) {
    for (int g = 0; g < 2; ++g) {
      EXPECT_LE(m.railToSurface[g], kTolerance) << "rail " << g + 1 << " to the surface";
      EXPECT_LE(m.borderToRail[g], kTolerance) << "border to rail " << g + 1;
    }
    EXPECT_LE(m.profileToSurface, kTolerance) << "profile to the first section";
  }
};

// Two rails 30 apart that turn round their common axis, at a constant rate or eased so that they
// meet the end sections at right angles, fitted through a few points. The planes normal to rail 1
// at its ends then cut rail 2 a little before its start (the sweep was refused) or after it (the
// sweep stopped short of rail 2's ends and left the profile, success answered). Rail 2 or the
// profile may be drawn the other way. The checker's figure on the rails is never below the
// measured one: its samples, too few for the arcs of the result, once reported three quarters of
// it.
TEST_F(BiRailRailsTest, WindingRailsRunFromTheirStartsToTheirEnds) {
  enum Drawn { kAlike, kRail2Reversed, kProfileReversed };
  const double r = 15, h = 60;
  for (const double degrees : {10.0, 45.0, 90.0}) {
    for (const bool eased : {false, true}) {
      for (const QelMathVector& offset :
           {QelMathVector(0, 0, 0), QelMathVector(3e3, -2e3, 1.5e3)}) {
        for (const Drawn drawn : {kAlike, kRail2Reversed, kProfileReversed}) {
          for (const int mode : {1, 5}) {
            SCOPED_TRACE(testing::Message()
                         << degrees << " degrees, eased " << eased << ", offset " << offset.Norm()
                         << ", drawn " << drawn << ", mode " << mode);
            const double alpha = degrees * QelPI / 180;
            const auto angle = [&](double t) { return alpha * (eased ? t * t * (3 - 2 * t) : t); };
            const auto rail = [&](double sign, bool reversed) {
              return Through(
                  [&](double s) {
                    const double t = reversed ? 1 - s : s;
                    return QelMathPoint(sign * r * std::cos(angle(t)),
                                        sign * r * std::sin(angle(t)), h * t) +
                           offset;
                  },
                  10);
            };
            QelCurve* rails[2] = {rail(1, false), rail(-1, drawn == kRail2Reversed)};
            // The profile lies in the plane normal to the rails' axis, through both starts.
            std::vector<QelMathPoint> poles = {QelMathPoint(r, 0, 0) + offset,
                                               QelMathPoint(0, 8, 0) + offset,
                                               QelMathPoint(-r, 0, 0) + offset};
            if (drawn == kProfileReversed) std::reverse(poles.begin(), poles.end());
            QelCurve* profile = Bezier(poles);
            auto sweep = Sweep(rails[0], rails[1], profile, mode);
            const Measures m = Measure(sweep.get(), rails, *profile);
            ExpectWithinTolerance(m);
            ExpectReportsAtOrAboveTheMeasures(sweep.get(), m);
          }
        }
      }
    }
  }
}

// Rails that leave the profile's plane z = 0 at 30 and 45 degrees, the profile joining their
// starts. The plane normal to rail 1 at its start cut rail 2 away from its start, or not at all.
// The checker's control-point samples of a rail were read as parameters of its first fiftieth.
TEST_F(BiRailRailsTest, RailsLeavingTheProfilePlaneStartOnTheProfile) {
  for (const double first : {30.0, 45.0}) {
    for (const int mode : {1, 2, 5}) {
      SCOPED_TRACE(testing::Message() << first << " degrees, mode " << mode);
      const double a1 = first * QelPI / 180, a2 = (75 - first) * QelPI / 180;
      QelCurve* rails[2] = {Through(
                                [&](double t) {
                                  return QelMathPoint(40 * t * std::cos(a1), 3 * std::sin(3 * t),
                                                      40 * t * std::sin(a1));
                                },
                                40),
                            Through(
                                [&](double t) {
                                  return QelMathPoint(40 * t * std::cos(a2), 30 + 5 * t * t,
                                                      40 * t * std::sin(a2));
                                },
                                40)};
      QelCurve* profile = Bezier({{0, 0, 0}, {-6, 15, 0}, {0, 30, 0}});
      auto sweep = Sweep(rails[0], rails[1], profile, mode);
      const Measures m = Measure(sweep.get(), rails, *profile);
      ExpectWithinTolerance(m);
      ExpectReportsAtOrAboveTheMeasures(sweep.get(), m);
    }
  }

  // Mode 3 lays the profile's plane into the section planes, which do not hold it: the first
  // section misses it, and the checker says by how much (it answered 0, a profile it did not look
  // at).
  {
    QelCurve* rails[2] = {
        Through([](double t) { return QelMathPoint(40 * t * 0.866, 3 * std::sin(3 * t), 20 * t); },
                40),
        Through([](double t) { return QelMathPoint(40 * t * 0.707, 30 + 5 * t * t, 28.3 * t); },
                40)};
    QelCurve* profile = Bezier({{0, 0, 0}, {-6, 15, 0}, {0, 30, 0}});
    auto sweep = Sweep(rails[0], rails[1], profile, 3);
    const Measures m = Measure(sweep.get(), rails, *profile);
    EXPECT_GT(m.profileToSurface, 1.0);
    ExpectReportsAtOrAboveTheMeasures(sweep.get(), m);
  }

  // Mode 0 places the profile by its own coordinates in each section and follows no rail: the
  // checker says how far the result lies from rail 2, which the first section does not reach (it
  // reported 0, a guide it could not match to a border).
  QelCurve* rails[2] = {
      Through([](double t) { return QelMathPoint(40 * t * 0.866, 3 * std::sin(3 * t), 20 * t); },
              12),
      Through([](double t) { return QelMathPoint(40 * t * 0.707, 30 + 5 * t * t, 28.3 * t); }, 12)};
  QelCurve* profile = Bezier({{0, 0, 0}, {-6, 15, 0}, {0, 30, 0}});
  auto sweep = Sweep(rails[0], rails[1], profile, 0);
  const Measures m = Measure(sweep.get(), rails, *profile);
  EXPECT_GT(m.railToSurface[1], 10.0);
  ExpectReportsAtOrAboveTheMeasures(sweep.get(), m);
}

// Positioning mode 3 places the profile where it lies. The plane a profile is found in has a
// normal of either sense, and the sense against the sweep mirrored the profile across its chord.
// Rails that leave the plane z = 0 at right angles and meet the end plane z = 40 so, each the
// other turned half a turn about the z axis: the sections normal to rail 1 hold the profile and
// both rails' ends.
TEST_F(BiRailRailsTest, ModeThreeKeepsTheProfileWhereItLies) {
  for (const double bulge : {8.0, -8.0}) {
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(testing::Message() << "bulge " << bulge << ", reversed " << reversed);
      QelCurve* rails[2] = {Bezier({{10, 0, 0}, {10, 0, 15}, {8, 6, 25}, {8, 6, 40}}),
                            Bezier({{-10, 0, 0}, {-10, 0, 15}, {-8, -6, 25}, {-8, -6, 40}})};
      std::vector<QelMathPoint> poles = {{10, 0, 0}, {0, bulge, 0}, {-10, 0, 0}};
      if (reversed) std::reverse(poles.begin(), poles.end());
      QelCurve* profile = Bezier(poles);
      auto sweep = Sweep(rails[0], rails[1], profile, 3);
      ExpectWithinTolerance(Measure(sweep.get(), rails, *profile));
    }
  }
}

// Anchors that the profile does not pass through: the profile's chord is laid on the anchors, so
// its end is carried off rail 2 (by 3.8 here). The checker says so; it answered 0 for both rails,
// their check removed.
TEST_F(BiRailRailsTest, AnchorsOffTheProfileLeaveTheRailsMeasured) {
  QelCurve* rails[2] = {
      Through([](double t) { return QelMathPoint(100 * t, 4 * std::sin(2 * t), 10 * t * t); }, 12),
      Through([](double t) { return QelMathPoint(100 * t, 20 + 20 * t, 3 * std::sin(3 * t)); },
              12)};
  QelCurve* profile = Bezier({{0, 0, 0}, {0, 10, 10}, {0, 20, 2}});
  QelChainRef g1 = Of({rails[0]}, config), g2 = Of({rails[1]}, config), p = Of({profile}, config);
  QelFrFCompositeCurve* guides[2] = {g1.Get(), g2.Get()};
  std::unique_ptr<QelBiRailSweep> sweep(
      CreateBiRailSweep(factory, guides, p.Get(), 1, QelSkillAdvanced));
  sweep->SetSoftwareConfiguration(config);
  sweep->SetResultTolerance(kTolerance);
  sweep->SetAnchorPoints(QelMathPoint(0, 0, 0), QelMathPoint(0, 20, 0));
  sweep->Run();
  const Measures m = Measure(sweep.get(), rails, *profile);
  const Measures reported = Reported(sweep.get());
  EXPECT_LE(m.railToSurface[0], kTolerance);
  EXPECT_GT(m.railToSurface[1], 1.0);
  for (int g = 0; g < 2; ++g) {
    EXPECT_GE(reported.railToSurface[g], m.railToSurface[g] - 1e-9) << "reported on rail " << g + 1;
  }
}

// The checker's external diagnosis is how a sweep says that its result left the tolerance: a
// guide or profile warning exactly where the measure is past it. Rails leaving the profile's plane
// at 30 and 45 degrees: mode 1 follows them within the tolerance, mode 3 misses the profile, mode
// 0 leaves rail 2.
TEST_F(BiRailRailsTest, TheCheckerWarnsWhereTheResultLeavesTheTolerance) {
  QelCurve* rails[2] = {
      Through([](double t) { return QelMathPoint(40 * t * 0.866, 3 * std::sin(3 * t), 20 * t); },
              12),
      Through([](double t) { return QelMathPoint(40 * t * 0.707, 30 + 5 * t * t, 28.3 * t); }, 12)};
  QelCurve* profile = Bezier({{0, 0, 0}, {-6, 15, 0}, {0, 30, 0}});
  for (const int mode : {1, 3, 0}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    auto sweep = Sweep(rails[0], rails[1], profile, mode);
    const Measures m = Measure(sweep.get(), rails, *profile);
    const std::vector<int> codes = test::DeviationWarnings(*sweep);
    const bool railsOff = std::max(m.railToSurface[0], m.railToSurface[1]) > kTolerance;
    const bool profileOff = m.profileToSurface > kTolerance;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), int(kGuideDeviation)) > 0, railsOff)
        << "rails " << m.railToSurface[0] << ", " << m.railToSurface[1];
    EXPECT_EQ(std::count(codes.begin(), codes.end(), int(kProfileDeviation)) > 0, profileOff)
        << "profile " << m.profileToSurface;
    // Each mode shows what it is for: mode 1 within, mode 3 off the profile, mode 0 off rail 2.
    EXPECT_EQ(railsOff || profileOff, mode != 1);
  }
}

// Rail 1 meets the end planes z = 0 and z = 40 at right angles, so the planes normal to it hold
// the profile and rail 2's ends; rail 2 leans across them at up to 40 degrees. The plane at each
// end cuts rail 2 exactly at its own end, crossing it at an angle: the intersection coupling finds
// it there, and the sweep runs from end to end on the planes normal to rail 1.
TEST_F(BiRailRailsTest, ARailLeaningAcrossTheEndPlanesIsFollowedFromItsStart) {
  for (const double lean : {10.0, 40.0}) {
    for (const int mode : {1, 5}) {
      SCOPED_TRACE(testing::Message() << lean << " degrees, mode " << mode);
      const double dx = 40 * std::tan(lean * QelPI / 180);
      QelCurve* rails[2] = {
          Bezier({{0, 0, 0}, {0, 0, 15}, {0, 3, 25}, {0, 3, 40}}),
          Bezier({{0, 30, 0}, {dx / 3, 30, 40.0 / 3}, {2 * dx / 3, 31, 80.0 / 3}, {dx, 31, 40}})};
      QelCurve* profile = Bezier({{0, 0, 0}, {-6, 15, 0}, {0, 30, 0}});
      auto sweep = Sweep(rails[0], rails[1], profile, mode);
      const Measures m = Measure(sweep.get(), rails, *profile);
      ExpectWithinTolerance(m);
      ExpectReportsAtOrAboveTheMeasures(sweep.get(), m);
    }
  }
}

}  // namespace
}  // namespace galvorn
