#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/operator/curve_unspecified_sweep.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using sample_chains::Of;
using sample_chains::Polyline;

/// The surfaces of the extruded results and of the marched sweeps, and how many extruded
/// results there are.
struct Results {
  std::vector<QelSurface*> surfaces;
  int extruded = 0;
};

Results Collect(QelGeneralizedSweepSurface* sweep) {
  Results results;
  sweep->BeginningExtrudedSweep();
  while (sweep->NextExtrudedSweep()) {
    ++results.extruded;
    for (int i = 0; i < sweep->GetNumberOfExtrudedSurfaces(); ++i) {
      results.surfaces.push_back(sweep->GetExtrudedSurfaces()[i]->GetExtrudedSurface());
    }
  }
  sweep->BeginningSweep();
  while (sweep->NextSweep()) {
    for (int i = 0; i < sweep->GetNumberOfSurfaces(); ++i) {
      results.surfaces.push_back(sweep->GetSurfaces()[i]);
    }
  }
  return results;
}

/// The largest of `measure` over a 30 x 30 grid of every surface; infinity without surfaces.
double Worst(const std::vector<QelSurface*>& surfaces,
             const std::function<double(const QelMathPoint&)>& measure) {
  if (surfaces.empty()) return INFINITY;
  double worst = 0.0;
  for (QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    for (int i = 0; i < 30; ++i) {
      for (int j = 0; j < 30; ++j) {
        worst = std::max(worst, measure(surface->EvalPoint(QelSurParam(u0 + (u1 - u0) * i / 29,
                                                                       v0 + (v1 - v0) * j / 29))));
      }
    }
  }
  return worst;
}

class CrvUnspecTest : public GeometryTest {
 protected:
  /// The segment (0, 0, 0)-(60, 0, 0) and the tangent quarter circle of radius 50 about
  /// (60, 50, 0), in z = 0.
  QelChainRef Bend() {
    const QelMathPlane turn(QelMathPoint(60, 50, 0), -QelMathJ, QelMathI);
    return Of({factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(60, 0, 0)),
               factory->CreateCircle(50, turn, 0, QelPIBY2)},
              config);
  }

  /// The distance to the plane y = 0 before x = 60, to the cylinder of radius 50 about the
  /// vertical line through (60, 50, 0) after.
  static double OffPlaneAndCylinder(const QelMathPoint& p) {
    if (p.GetX() <= 60 + 1e-9 && p.GetY() <= 1e-6) return std::fabs(p.GetY());
    return std::fabs(std::hypot(p.GetX() - 60, p.GetY() - 50) - 50);
  }

  QelChainRef bend = Bend();
  QelChainRef wall = Polyline(factory, config, {{0, 0, 0}, {0, 0, 10}});
};

// The canonic sweep of a wall along a segment and a quarter circle is one extrusion and one
// revolution, exact; the plain one marches both within the tolerance, and has a checker.
TEST_F(CrvUnspecTest, CanonicArcsAreExactAndPlainOnesMarched) {
  const double up[3] = {0, 0, 1};
  std::unique_ptr<QelCrvUnspecSweep> canonic(
      CreateCanonicCrvUnspecSweep(factory, bend.Get(), wall.Get(), 1, QelSkillAdvanced));
  canonic->SetSoftwareConfiguration(config);
  canonic->SetViewingDir(up);
  canonic->Run();
  const Results exact = Collect(canonic.get());
  EXPECT_EQ(exact.extruded, 2);
  EXPECT_LT(Worst(exact.surfaces, OffPlaneAndCylinder), 1e-9);
  EXPECT_EQ(canonic->GetSweepChecker(), nullptr);

  std::unique_ptr<QelCrvUnspecSweep> plain(
      CreateCrvUnspecSweep(factory, bend.Get(), wall.Get(), 1, QelSkillAdvanced));
  plain->SetSoftwareConfiguration(config);
  plain->SetViewingDir(up);
  plain->Run();
  EXPECT_LT(Worst(Collect(plain.get()).surfaces, OffPlaneAndCylinder), 1e-3);
  std::unique_ptr<QelFrFSweepChecker> checker(plain->GetSweepChecker());
  ASSERT_NE(checker, nullptr);
  EXPECT_EQ(checker->GetProfileDomain(0), 0);  // placed at the start of the first domain
}

// A linear scaling law from 1 to 2 widens the sweep of a segment profile to 20 at the end of the
// guide, whether set before the first run or after a run with a constant angular law already in
// place; on the canonic sweep the law makes the line arc general.
TEST_F(CrvUnspecTest, AScalingLawReachesTheSurfaceBeforeAndAfterTheFirstRun) {
  QelChainRef guide = Polyline(factory, config, {{0, 0, 0}, {100, 0, 0}});
  QelChainRef profile = Polyline(factory, config, {{0, 0, 0}, {0, 10, 0}});
  QelLaw* scaling = factory->CreateLinearLaw(0, 1, 1, 2);
  QelLaw* angle = factory->CreateConstantLaw(0, 1, 0);
  QelPlane* ground = factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, 0), QelMathK));
  // Beyond its width 10 (1 + x / 100), and how wide the sweep gets.
  const auto measure = [](const std::vector<QelSurface*>& surfaces, double& widest) {
    widest = 0.0;
    const double beyond = Worst(surfaces, [&](const QelMathPoint& p) {
      const double width = std::hypot(p.GetY(), p.GetZ());
      widest = std::max(widest, width);
      return width - 10 * (1 + p.GetX() / 100);
    });
    return beyond;
  };
  enum class When { kBefore, kAfterARun, kThenANewReference };
  for (const When when : {When::kBefore, When::kAfterARun, When::kThenANewReference}) {
    SCOPED_TRACE(int(when));
    std::unique_ptr<QelCrvUnspecSweep> sweep(
        CreateCanonicCrvUnspecSweep(factory, guide.Get(), profile.Get(), 1, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(config);
    if (when != When::kBefore) {
      sweep->SetAngularLaw(angle, ground);
      sweep->Run();
    }
    sweep->SetScalingLaw(scaling);
    sweep->Run();
    // A new reference rebuilds the constraint, which gets both laws again.
    if (when == When::kThenANewReference) {
      sweep->SetReferenceGeometry(ground);
      sweep->Run();
    }
    double widest = 0.0;
    EXPECT_LT(measure(Collect(sweep.get()).surfaces, widest), 1e-3);
    EXPECT_NEAR(widest, 20, 1e-3);
  }
}

// A law that is not constant is carried over to a new guide; a guide made of other curves
// refuses it, and the sweep keeps its former guide.
TEST_F(CrvUnspecTest, ALawThatCannotFollowANewGuideIsRefused) {
  QelChainRef guide = Polyline(factory, config, {{0, 0, 0}, {100, 0, 0}});
  QelChainRef other = Polyline(factory, config, {{0, 0, 0}, {0, 0, 80}});
  QelChainRef profile = Polyline(factory, config, {{0, 0, 0}, {0, 10, 0}});
  QelLaw* scaling = factory->CreateLinearLaw(0, 1, 1, 2);
  std::unique_ptr<QelCrvUnspecSweep> sweep(
      CreateCrvUnspecSweep(factory, guide.Get(), profile.Get(), 1, QelSkillAdvanced));
  sweep->SetSoftwareConfiguration(config);
  sweep->SetScalingLaw(scaling);
  sweep->Run();
  std::string raised = "nothing";
  try {
    sweep->SetMasterGuide(other.Get());
  } catch (const QelFrFOpeInputError& error) {
    raised = std::to_string(error.GetId()) + " " + error.GetParameter(1);
  }
  EXPECT_EQ(raised, std::to_string(0x20002) + " QelCanonicProfileSweep(Bad Extrapolation)");
  EXPECT_EQ(sweep->GetGuide(), guide.Get());
}

// The same line with wider limits takes the law prolonged along it: placed where it meets the
// guide, the profile widens as 10 (1 + x / 100) from x = -50 to 25 at x = 150, where a law left
// on the frame parameter would give 20 at the end. The carried law leaves the factory with the
// sweep.
TEST_F(CrvUnspecTest, ALawFollowsAWiderGuide) {
  QelChainRef guide = Polyline(factory, config, {{0, 0, 0}, {100, 0, 0}});
  QelChainRef profile = Polyline(factory, config, {{0, 0, 0}, {0, 10, 0}});
  QelCurve* line = guide->GetCurve(0);
  const QelCrvLimits limits = guide->GetCurveLimits(0);
  const double low = limits.GetLowValue(), high = limits.GetHighValue(), half = (high - low) / 2;
  const QelChainRef wider = QelChainRef::Adopt(CreateCompositeCurve(
      1, &line,
      std::vector<QelCrvLimits>{QelCrvLimits(low - half, high + half, line->GetParamReference())}
          .data(),
      std::vector<int>{1}.data(), nullptr));
  QelLaw* scaling = factory->CreateLinearLaw(0, 1, 1, 2);
  ObjectCountCheck unchanged(factory);
  std::unique_ptr<QelCrvUnspecSweep> sweep(
      CreateCrvUnspecSweep(factory, guide.Get(), profile.Get(), 2, QelSkillAdvanced));
  sweep->SetSoftwareConfiguration(config);
  sweep->SetScalingLaw(scaling);
  sweep->Run();
  sweep->SetMasterGuide(wider.Get());
  sweep->Run();
  double widest = 0.0;
  const double beyond = Worst(Collect(sweep.get()).surfaces, [&](const QelMathPoint& p) {
    const double width = std::hypot(p.GetY(), p.GetZ());
    widest = std::max(widest, width);
    return width - 10 * (1 + p.GetX() / 100);
  });
  EXPECT_LT(beyond, 1e-3);
  EXPECT_NEAR(widest, 25, 1e-3);
}

TEST_F(CrvUnspecTest, FactoriesCheckTheirInputsAndModes) {
  {
    ObjectCountCheck unchanged(factory);
    const auto parameters = [](const std::function<void()>& action) {
      try {
        action();
      } catch (const QelFrFOpeInputError& error) {
        return std::string(error.GetParameter(1)) + "/" + error.GetParameter(2);
      }
      return std::string("nothing");
    };
    EXPECT_EQ(parameters(
                  [&] { CreateCrvUnspecSweep(nullptr, bend.Get(), wall.Get(), 1, QelSkillBasic); }),
              "QelCrvUnspecSweep/QelGeoFactory");
    EXPECT_EQ(parameters([&] {
                CreateCanonicCrvUnspecSweep(factory, nullptr, wall.Get(), 1, QelSkillBasic);
              }),
              "QelCrvUnspecSweep/QelFrFCompositeCurve");
    EXPECT_EQ(parameters([&] { CreateCrvUnspecSweep(nullptr, QelSkillBasic); }),
              "QelCrvUnspecSweep/QelCrvUnspecSweep");
  }

  // A guide taken away after creation is reported by the build.
  {
    std::unique_ptr<QelCrvUnspecSweep> unguided(
        CreateCrvUnspecSweep(factory, bend.Get(), wall.Get(), 1, QelSkillAdvanced));
    unguided->SetGuide(nullptr);
    EXPECT_THROW(unguided->Run(), QelVyrNullError);
  }

  // Basic runs at creation; the copy runs too and has no exact pieces.
  std::unique_ptr<QelCrvUnspecSweep> sweep(
      CreateCanonicCrvUnspecSweep(factory, bend.Get(), wall.Get(), 1, QelSkillBasic));
  EXPECT_FALSE(Collect(sweep.get()).surfaces.empty());
  // The copy places nothing of its own (mode 0) until given a mode other than its source's.
  std::unique_ptr<QelCrvUnspecSweep> copy(CreateCrvUnspecSweep(sweep.get(), QelSkillAdvanced));
  copy->SetPositioningMode(2);
  copy->Run();
  bool outside = true;
  EXPECT_EQ(copy->GetProfileParameter(outside), 0.0);
  EXPECT_FALSE(outside);
  EXPECT_EQ(Collect(copy.get()).extruded, 0);
  EXPECT_FALSE(Collect(copy.get()).surfaces.empty());
  // Without a multi-shape the profile lies in no domain of it.
  std::unique_ptr<QelFrFSweepChecker> checker(copy->GetSweepChecker());
  ASSERT_NE(checker, nullptr);
  EXPECT_EQ(checker->GetProfileDomain(0), -1);
}

// A positioning mode that no positioning has, given at creation, is refused before anything is
// made: kept, it placed the profile as mode 0 does, by an imposed axis that none was given, with an
// error report only. The setter ignores a mode above 4 and refuses a negative one; both leave the
// mode as it was, and the wall is still swept from the guide's start.
TEST_F(CrvUnspecTest, APositioningModeOutsideZeroToFourIsRefused) {
  for (const bool canonic : {false, true}) {
    for (const int mode : {5, 7, -1, -5}) {
      SCOPED_TRACE(std::to_string(mode) + (canonic ? ", canonic" : ""));
      ObjectCountCheck unchanged(factory);
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
        std::unique_ptr<QelCrvUnspecSweep> sweep(
            canonic
                ? CreateCanonicCrvUnspecSweep(factory, bend.Get(), wall.Get(), mode,
                                              QelSkillAdvanced)
                : CreateCrvUnspecSweep(factory, bend.Get(), wall.Get(), mode, QelSkillAdvanced));
      }));
    }
  }
  std::unique_ptr<QelCrvUnspecSweep> sweep(
      CreateCrvUnspecSweep(factory, bend.Get(), wall.Get(), 1, QelSkillAdvanced));
  sweep->SetSoftwareConfiguration(config);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { sweep->SetPositioningMode(-1); }));
  sweep->SetPositioningMode(5);
  sweep->Run();
  EXPECT_LT(Worst(Collect(sweep.get()).surfaces, OffPlaneAndCylinder), 1e-3);
}

// With the smoothing option on, a spine whose junction is curvature-continuous needs no frame
// smoothing under the newer continuity analysis; before it, every spine of several curves is
// smoothed (mode 1, without a spine of its own).
TEST_F(CrvUnspecTest, FrameSmoothingFollowsTheJunctionsOfTheSpine) {
  QelChainRef straight = Polyline(factory, config, {{0, 0, 0}, {40, 0, 0}, {100, 0, 0}});
  QelChainRef profile = Polyline(factory, config, {{0, 0, 0}, {0, 10, 0}});
  struct Case {
    short level;
    int mode;
  };
  for (const Case c : {Case{GetKqfVyrLevel(), 0},
                       Case{short(QelVyrVersionLevel_Sweep_CheckForSpineSmoothing2 - 1), 1}}) {
    SCOPED_TRACE(c.level);
    std::unique_ptr<QelCrvUnspecSweep> sweep(
        CreateCrvUnspecSweep(factory, straight.Get(), profile.Get(), 1, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(c.level));
    sweep->SetSmoothOption(1);
    sweep->Run();
    EXPECT_EQ(sweep->GetMovingFrame()->GetSmoothingMode(), c.mode);
  }
}

// A reference geometry given after an imposed element replaces it: the sweep makes and owns its
// own element on the geometry, and so sweeps as a fresh one given the geometry, and leaves the
// caller's element alone (the caller deletes it afterwards).
TEST_F(CrvUnspecTest, AReferenceGeometryReplacesAnImposedElement) {
  QelChainRef guide = Polyline(factory, config, {{0, 0, 0}, {100, 0, 0}});
  QelChainRef profile = Polyline(factory, config, {{0, 0, 0}, {0, 10, 0}});
  QelPlane* ground = factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, 0), QelMathK));
  QelPlane* slope =
      factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(0, 1, 1)));
  std::unique_ptr<QelFrFRefElement> imposed(CreateGeomRefElement(factory, config, slope));
  QelLaw* angle = factory->CreateConstantLaw(0, 1, 0.3);
  // The far end of the free edge: where the reference turns the profile.
  const auto freeEnd = [](QelCrvUnspecSweep* sweep) {
    const std::vector<QelSurface*> surfaces = Collect(sweep).surfaces;
    QelMathPoint farthest(0, 0, 0);
    for (QelSurface* surface : surfaces) {
      double u0, v0, u1, v1;
      surface->GetLimits().GetExtremities(u0, v0, u1, v1);
      for (const QelSurParam at :
           {QelSurParam(u0, v0), QelSurParam(u0, v1), QelSurParam(u1, v0), QelSurParam(u1, v1)}) {
        const QelMathPoint p = surface->EvalPoint(at);
        if (p.GetX() > 99 && std::hypot(p.GetY(), p.GetZ()) > 9) farthest = p;
      }
    }
    return farthest;
  };
  // The profile is placed once for all, so the section follows the reference.
  QelMathAxis placed;
  placed.SetOrigin(QelMathPoint(0, 0, 0));
  placed.SetDirections(QelMathJ, QelMathK, QelMathI);
  const auto run = [&](auto&& setUp) {
    std::unique_ptr<QelCrvUnspecSweep> sweep(
        CreateCrvUnspecSweep(factory, guide.Get(), profile.Get(), 1, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(config);
    sweep->SetProfilePosition(&placed);
    setUp(sweep.get());
    return freeEnd(sweep.get());
  };
  const QelMathPoint onSlope = run([&](QelCrvUnspecSweep* sweep) {
    sweep->SetAngularLaw(angle, imposed.get());
    sweep->Run();
  });
  const QelMathPoint replaced = run([&](QelCrvUnspecSweep* sweep) {
    sweep->SetAngularLaw(angle, imposed.get());
    sweep->Run();
    sweep->SetReferenceGeometry(ground);
    sweep->Run();
  });
  const QelMathPoint onGround = run([&](QelCrvUnspecSweep* sweep) {
    sweep->SetAngularLaw(angle, ground);
    sweep->Run();
  });

  EXPECT_LT(replaced.DistanceTo(onGround), 1e-6);
  EXPECT_GT(replaced.DistanceTo(onSlope), 1.0);
  // Still the caller's, and whole.
  ASSERT_NE(imposed->GetGeometry(), nullptr);
  EXPECT_TRUE(imposed->GetGeometry()->IsATypeOf(QelPlaneType));
}

// A guide made of p-curves lies on its surface: an angular law given without a geometry turns the
// profile about that surface's normal, as the surface given itself does.
TEST_F(CrvUnspecTest, AGuideOfPCurvesIsItsOwnReference) {
  const QelKnotVector knots = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  QelMathGridOfPoints poles(2, 2);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) poles(i, j) = QelMathPoint(-10 + 120.0 * i, -20 + 40.0 * j, 20 * j);
  QelNurbsSurface* slope = factory->CreateNurbsSurface(knots, knots, false, poles);
  QelPCurve* piece[] = {
      factory->CreatePLine(QelSurParam(10.0 / 120, 0.5), QelSurParam(110.0 / 120, 0.5), slope)};
  QelCrvLimits limits[1];
  piece[0]->GetLimits(limits[0]);
  int orientations[] = {1}, sides[] = {1};
  QelChainRef guide = QelChainRef::Adopt(
      QelInternalCreateCompositeCurve(1, limits, orientations, sides, nullptr, nullptr, piece));
  guide->SetSoftwareConfiguration(config);
  QelChainRef profile = Polyline(factory, config, {{0, 0, 10}, {0, 10, 10}});
  QelLaw* angle = factory->CreateConstantLaw(0, 1, 0.3);
  QelMathAxis placed;
  placed.SetOrigin(QelMathPoint(0, 0, 10));
  placed.SetDirections(QelMathJ, QelMathK, QelMathI);
  const auto sweepWith = [&](QelGeometry* reference) {
    std::unique_ptr<QelCrvUnspecSweep> sweep(
        CreateCrvUnspecSweep(factory, guide.Get(), profile.Get(), 1, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(config);
    sweep->SetProfilePosition(&placed);
    QelReportCounter reports;
    sweep->SetAngularLaw(angle, reference);
    EXPECT_EQ(reports.GetCount(QelReportKind::kError), 0);
    sweep->Run();
    std::vector<QelMathPoint> corners;
    for (QelSurface* surface : Collect(sweep.get()).surfaces) {
      double u0, v0, u1, v1;
      surface->GetLimits().GetExtremities(u0, v0, u1, v1);
      for (const QelSurParam at :
           {QelSurParam(u0, v0), QelSurParam(u0, v1), QelSurParam(u1, v0), QelSurParam(u1, v1)}) {
        corners.push_back(surface->EvalPoint(at));
      }
    }
    return corners;
  };
  const std::vector<QelMathPoint> given = sweepWith(slope);
  const std::vector<QelMathPoint> own = sweepWith(nullptr);
  ASSERT_FALSE(given.empty());
  ASSERT_EQ(own.size(), given.size());
  for (size_t k = 0; k < given.size(); ++k) EXPECT_LT(own[k].DistanceTo(given[k]), 1e-6) << k;
  factory->Remove(angle);
  factory->Remove(slope);
}

// A profile that crosses the axis of the circular arc makes a self-intersecting revolution: the
// run raises once both pieces exist, and the untwist mode completes it with one twisted area, the
// frame interval of the arc: the frame runs over [0, 1] along the guide's length 60 + 25 pi.
TEST_F(CrvUnspecTest, AProfileAcrossTheAxisOfTheArc) {
  const double up[3] = {0, 0, 1};
  QelChainRef across = Polyline(factory, config, {{0, 0, 0}, {0, 120, 10}});
  for (const int untwist : {0, 1}) {
    SCOPED_TRACE(untwist);
    std::unique_ptr<QelCrvUnspecSweep> sweep(
        CreateCanonicCrvUnspecSweep(factory, bend.Get(), across.Get(), 1, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(config);
    sweep->SetViewingDir(up);
    sweep->SetUnTwistMode(untwist);
    std::string raised = "nothing";
    try {
      sweep->Run();
    } catch (const QelError& error) {
      raised = error.GetMsgId();
    }
    if (untwist == 0) {
      EXPECT_EQ(raised, "GeoObInConeSelfIntersecting_ERR_1100");
      continue;
    }
    EXPECT_EQ(raised, "nothing");
    QelRawColldouble frameStarts, frameEnds, surfaceStarts, surfaceEnds;
    sweep->GetInfoUnTwist(frameStarts, frameEnds, surfaceStarts, surfaceEnds);
    ASSERT_EQ(frameStarts.Size(), 1);
    EXPECT_NEAR(frameStarts[1], 60 / (60 + 25 * QelPI), 1e-6);
    EXPECT_NEAR(frameEnds[1], 1.0, 1e-6);
  }
}

/// A helix of radius 20 rising 30 over one radian, fitted through 11 of its points.
QelCurve* FittedHelix(QelGeoFactory& factory) {
  QelMathSetOfPointsND points(3);
  for (int k = 0; k <= 10; ++k) {
    const double t = k / 10.0;
    points.AddPoint(QelMathPoint(20 * std::cos(t), 20 * std::sin(t), 30 * t));
  }
  return factory.CreateInterpolatingCurve(points);
}

/// The largest distance from 201 points of the curve to the nearest of the surfaces.
double CurveToSurfaces(QelGeoFactory* factory, const QelCurve& curve,
                       const std::vector<QelSurface*>& surfaces) {
  double worst = 0;
  for (int k = 0; k <= 200; ++k) {
    const QelMathPoint point = curve.EvalPoint(QelCrvParam(k / 200.0, curve.GetLimits()));
    double nearest = INFINITY;
    for (QelSurface* surface : surfaces) {
      std::unique_ptr<QelDistanceMinPtSur> distance(QelCreateDistanceMin(factory, point, surface));
      nearest = std::min(nearest, distance->GetDistance());
    }
    worst = std::max(worst, nearest);
  }
  return worst;
}

// A profile that touches its guide makes the guide a border of the result and, in place, the
// first section: the checker measures both rather than answering 0 for inputs it did not look at.
// In mode 3 the profile keeps its own plane, and the first section lies far from it: the checker
// says so. The truth: distances from 201 points of each input to the surfaces.
TEST_F(CrvUnspecTest, TheCheckerMeasuresTheInputsThatLieOnTheResult) {
  QelCurve* guide = FittedHelix(*factory);
  const QelMathVector across = QelMathVector(0, 20, 30).Normalized().Cross(QelMathI);
  const std::vector<QelMathPoint> poles = {
      QelMathPoint(20, 0, 0), QelMathPoint(15, 0, 0) + 4 * across, QelMathPoint(10, 0, 0)};
  QelCurve* profile = factory->CreateNurbsCurve(QelKnotVector(2), false,
                                                std::span<const QelMathPoint>(poles), nullptr);
  const QelChainRef guideChain = Of({guide}, config), profileChain = Of({profile}, config);
  for (const int mode : {1, 3}) {
    SCOPED_TRACE(mode);
    std::unique_ptr<QelCrvUnspecSweep> sweep(CreateCrvUnspecSweep(
        factory, guideChain.Get(), profileChain.Get(), mode, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(config);
    sweep->SetResultTolerance(1e-3);
    sweep->Run();
    const std::vector<QelSurface*> surfaces = Collect(sweep.get()).surfaces;
    const auto measured = [&](const QelCurve& curve) {
      return CurveToSurfaces(factory, curve, surfaces);
    };
    std::unique_ptr<QelFrFSweepChecker> checker(sweep->GetSweepChecker());
    ASSERT_NE(checker, nullptr);
    checker->ActivateChecker(1);
    checker->ActivateGlobalExternalDeviationsAnalysis(1);
    checker->Run();
    QelTransitionDeviationResult onGuide, onProfile;
    QelTransitionPositionResult guidePoints, profilePoints;
    checker->GetMaxDevOnGuide(0, 0, onGuide, guidePoints);
    checker->GetMaxDevOnProfile(0, 0, onProfile, profilePoints);
    for (const QelTransitionPositionResult* handed : {&guidePoints, &profilePoints}) {
      for (QelPoint* point : handed->points) {
        if (point != nullptr) factory->Remove(point);
      }
    }
    const double guideTruth = measured(*guide), profileTruth = measured(*profile);
    EXPECT_GT(guideTruth, 1e-4);  // the guide is fitted, not followed to rounding
    EXPECT_GE(onGuide.distance, guideTruth - 1e-9);
    EXPECT_GE(onProfile.distance, profileTruth - 1e-9);
  }
}

}  // namespace
}  // namespace galvorn
namespace galvorn {
namespace {

// A copy marches without multi-shape, into sweep results. Deleted after its run it leaves the
// factory as it found it, but for the surfaces the caller extracted, which stay valid.
TEST_F(CrvUnspecTest, ACopyTakesItsResultSurfacesAwayUnlessExtracted) {
  std::unique_ptr<QelCrvUnspecSweep> sweep(
      CreateCrvUnspecSweep(factory, bend.Get(), wall.Get(), 1, QelSkillBasic));
  for (bool extract : {false, true}) {
    SCOPED_TRACE(extract ? "extracted" : "left with the copy");
    const int before = factory->GetNumberOfObjects();
    std::vector<QelSweepSurface*> extracted;
    {
      std::unique_ptr<QelCrvUnspecSweep> copy(CreateCrvUnspecSweep(sweep.get(), QelSkillAdvanced));
      copy->Run();
      ASSERT_EQ(Collect(copy.get()).extruded, 0);
      ASSERT_FALSE(Collect(copy.get()).surfaces.empty());
      if (extract) {
        copy->BeginningSweep();
        while (copy->NextSweep()) {
          const int count = copy->GetNumberOfSurfaces();
          std::unique_ptr<QelSweepSurface*[]> surfaces(copy->ExtractSurfaces());
          extracted.insert(extracted.end(), surfaces.get(), surfaces.get() + count);
        }
      }
    }
    for (QelSweepSurface* surface : extracted) {
      EXPECT_TRUE(IsValidGeometricObject(surface));
      factory->Remove(surface, 1);
    }
    EXPECT_EQ(factory->GetNumberOfObjects(), before);
  }
}

// In positioning mode 1 the profile is the first section wherever it is drawn: at the guide's
// start, touching it half way, or clear of it. Grown from 0.8 of its size, the first section lies
// off the profile, and the checker says by how much; it answered 0, the profile left unmeasured,
// unless the profile touched the guide's start. The truth: 201 points of the profile to the
// surfaces.
TEST_F(CrvUnspecTest, ModeOneMeasuresTheProfileWhereverItIsDrawn) {
  QelCurve* guide = FittedHelix(*factory);
  const QelChainRef guideChain = Of({guide}, config);
  QelLaw* growth = factory->CreateLinearLaw(0, 0.8, 1, 1);
  const QelMathVector across = QelMathVector(0, 20, 30).Normalized().Cross(QelMathI);
  struct Row {
    double at;     // where along the guide the profile starts, as a share of its range
    double clear;  // how far the profile is drawn outwards, clear of the guide
  };
  for (const Row row : {Row{0, 0}, Row{0.5, 0}, Row{0, 3}, Row{0.5, 3}}) {
    SCOPED_TRACE(testing::Message() << "at " << row.at << ", clear by " << row.clear);
    const QelMathPoint base = guide->EvalPoint(QelCrvParam(row.at, guide->GetLimits()));
    const QelMathVector outwards = QelMathVector(base.GetX(), base.GetY(), 0).Normalized();
    const QelMathPoint start = base + outwards * row.clear;
    const std::vector<QelMathPoint> poles = {start, start - outwards * 5 + 4 * across,
                                             start - outwards * 10};
    QelCurve* profile = factory->CreateNurbsCurve(QelKnotVector(2), false,
                                                  std::span<const QelMathPoint>(poles), nullptr);
    const QelChainRef profileChain = Of({profile}, config);
    std::unique_ptr<QelCrvUnspecSweep> sweep(
        CreateCrvUnspecSweep(factory, guideChain.Get(), profileChain.Get(), 1, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(config);
    sweep->SetResultTolerance(1e-3);
    sweep->SetScalingLaw(growth);
    sweep->Run();
    const std::vector<QelSurface*> surfaces = Collect(sweep.get()).surfaces;
    const double truth = CurveToSurfaces(factory, *profile, surfaces);
    std::unique_ptr<QelFrFSweepChecker> checker(sweep->GetSweepChecker());
    checker->ActivateProfileMaxDeviation(1);
    checker->Run();
    QelTransitionDeviationResult reported;
    QelTransitionPositionResult handed;
    checker->GetMaxDevOnProfile(0, 0, reported, handed);
    for (QelPoint* point : handed.points) {
      if (point != nullptr) factory->Remove(point);
    }
    EXPECT_GT(truth, 0.1);  // the first section, grown from 0.8, is not the profile
    EXPECT_GE(reported.distance, truth - 1e-9);
  }
  factory->Remove(growth);
}

}  // namespace
}  // namespace galvorn
