#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// Two G1 wires of two pieces: on the cylinder of radius 20 about y = 3, z = -2 along x, the
// generator at 60 degrees from +z for x from 5 to 55, then an arc of radius 30 in the cylinder's
// (arc length, x) parameters; on the plane z = -40, the line y = 60 for x from 5 to 55, then an
// arc of radius 30. The blend is cut at the joints.
class SmoothedBlendTest : public GeometryTest {
 protected:
  static constexpr double kRadius = 20;
  static constexpr double kArc = QelPI / 4;

  SmoothedBlendTest() {
    const QelMathAxis axis(QelMathPoint(0, 3, -2), QelMathVector(0, 0, 1), QelMathVector(0, -1, 0),
                           QelMathVector(1, 0, 0));
    cylinder = factory->CreateCylinder(axis, kRadius, 0, 110, -QelPI, 0);
    plane = factory->CreatePlane(
        QelMathPlane(QelMathPoint(0, 0, -40), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
    const double u = -kRadius * QelPI / 3;
    first =
        sample_chains::Of({factory->CreatePLine(QelSurParam(u, 5), QelSurParam(u, 55), cylinder),
                           static_cast<QelCurve*>(factory->CreatePCircle(
                               30, QelSurParam(u - 30, 55), 0, kArc, cylinder))},
                          config);
    second =
        sample_chains::Of({factory->CreatePLine(QelSurParam(5, 60), QelSurParam(55, 60), plane),
                           static_cast<QelCurve*>(factory->CreatePCircle(
                               30, QelSurParam(55, 90), -QelPI / 2, -QelPI / 2 + kArc, plane))},
                          config);
  }

  /// The largest distance from the border of the surface nearest to the chain, over 101 points,
  /// and the largest angle in degrees between the normals there and the chain's support normals.
  static double BorderDistance(QelGeoFactory* factory, const QelNurbsSurface& surface,
                               QelFrFCompositeCurve* chain, double& normalError) {
    const QelSurLimits& limits = surface.GetLimits();
    const double u0 = limits.GetLow().GetU(), v0 = limits.GetLow().GetV();
    const double u1 = limits.GetHigh().GetU(), v1 = limits.GetHigh().GetV();
    QelFrFDistanceMinPtCcv projection(factory, chain, surface.EvalPoint(limits.GetLow()));
    double best = 1e30;
    for (int border = 0; border < 4; ++border) {
      double distance = 0, angleError = 0;
      for (int k = 0; k <= 100; ++k) {
        const double s = k / 100.0;
        const QelSurParam param = border == 0   ? QelSurParam(u0 + s * (u1 - u0), v0)
                                  : border == 1 ? QelSurParam(u0 + s * (u1 - u0), v1)
                                  : border == 2 ? QelSurParam(u0, v0 + s * (v1 - v0))
                                                : QelSurParam(u1, v0 + s * (v1 - v0));
        projection.SetPoint(surface.EvalPoint(param));
        projection.Run();
        distance = std::max(distance, projection.GetDistance());
        QelMathVector normal, expected;
        surface.EvalNormal(param, normal);
        const QelFrFCCvParam foot = projection.GetCCvParam();
        chain->EvalNormal(foot, expected);
        const double angle = normal.GetAngleTo(expected);
        angleError = std::max(angleError, std::min(angle, QelPI - angle));
      }
      if (distance < best) {
        best = distance;
        normalError = angleError * QelRadianToDegree;
      }
    }
    return best;
  }

  QelCylinder* cylinder = nullptr;
  QelPlane* plane = nullptr;
  QelChainRef first;
  QelChainRef second;
};

TEST_F(SmoothedBlendTest, GroupsOfDomainsMeetAndFollowTheSupports) {
  const short before = QelVyrVersionLevel_GeometricBlend_SectionsHeldAtOneParameter - 1;
  // One group of both domains, then one group a domain, which meet at a harmonised junction; and
  // the group of both where the marching's check read each section pole at its own parameter.
  for (const auto& [groups, level] :
       {std::pair<int, short>{1, GetKqfVyrLevel()}, std::pair<int, short>{2, GetKqfVyrLevel()},
        std::pair<int, short>{1, before}}) {
    SCOPED_TRACE(testing::Message() << groups << " groups at level " << level);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
    // The coupling holds the joints together; the blend is cut there.
    QelFrFCompositeCurve* curves[2] = {first.Get(), second.Get()};
    QelFrFCoupling* coupling = CreateImposedPointsCoupling(factory, 1, 2, curves, nullptr, nullptr);
    QelFrFCCvParam joint[2] = {QelFrFCCvParam(1, first->GetCurveLimits(1).GetLow()),
                               QelFrFCCvParam(1, second->GetCurveLimits(1).GetLow())};
    QelFrFCCvParam* imposed[1] = {joint};
    coupling->SetImposedPoints(1, imposed);
    const double* range = coupling->GetParamRange();
    double middle = 0;
    ASSERT_TRUE(coupling->GetCouplingParam(0, 1, joint[0].GetCrvParam(), middle));
    const QelFrFCompositeCurve* inputs[2] = {first.Get(), second.Get()};
    QelGeometricBlendSurface* blend =
        CreateGeometricBlextSurface(factory, configuration, 2, inputs, coupling);
    int o1 = 0, o2 = 0, s2 = 0, status = -1;
    blend->SetDefaultConfiguration(o1, o2, s2, status);
    blend->SetContinuity(1, 1);
    blend->SetContinuity(2, 1);
    blend->SetGenerationLevel(7);
    QelMathInterval domains[2] = {QelMathInterval(range[0], middle),
                                  QelMathInterval(middle, range[1])};
    int startIndices[4] = {0, 1, 0, 1};
    int endIndices[4] = {0, 1, 0, 1};
    blend->SetDomains(2, domains, startIndices, endIndices);
    const int perGroup[2] = {groups == 1 ? 2 : 1, 1};
    blend->ComputeSmoothedShapes(groups, perGroup, nullptr);
    if (level == before) {
      // Each section pole kept within a thousandth of the tolerance on the straight, where the
      // sections change along one long segment, and the section between them 1.2 tol off: the
      // closer marches did not help, and the blend said so.
      try {
        blend->Run();
        ADD_FAILURE() << "answered";
      } catch (const QelError& error) {
        ASSERT_STREQ(error.GetMsgId(), "GeoOpIntSweepInvalidError_ERR_3500") << error.what();
        ASSERT_EQ(error.GetNbParameters(), 3) << error.what();
        EXPECT_STREQ(error.GetParameter(1), "QuinticSectionsBeyondTolerance");
        EXPECT_GT(std::atof(error.GetParameter(2)), std::atof(error.GetParameter(3)));
      }
      Remove(blend);
      Remove(coupling);
      continue;
    }
    blend->Run();
    EXPECT_NE(blend->GetQualityStatus(), 0);
    ASSERT_EQ(blend->GetNumberOfSurfaces(), 2);
    std::vector<const QelNurbsSurface*> surfaces;
    blend->BeginningSurface();
    while (blend->NextSurface()) surfaces.push_back(blend->GetSurface());
    ASSERT_EQ(surfaces.size(), 2u);
    for (const QelNurbsSurface* surface : surfaces) {
      double normalError = 0;
      EXPECT_LT(BorderDistance(factory, *surface, first.Get(), normalError), 2e-3);
      EXPECT_LT(normalError, 0.5);
      EXPECT_LT(BorderDistance(factory, *surface, second.Get(), normalError), 2e-3);
      EXPECT_LT(normalError, 0.5);
    }
    // The neighbours meet: the border of the second nearest to the first lies on it.
    std::unique_ptr<QelDistanceMinPtSur> onFirst(
        QelCreateDistanceMin(factory, config, QelMathPoint(0, 0, 0), surfaces[0]));
    const QelSurLimits& limits = surfaces[1]->GetLimits();
    double gap = 1e30;
    for (int border = 0; border < 4; ++border) {
      double worst = 0;
      for (int k = 0; k <= 20; ++k) {
        const double s = k / 20.0;
        const double u = limits.GetULow() + s * (limits.GetUHigh() - limits.GetULow());
        const double v = limits.GetVLow() + s * (limits.GetVHigh() - limits.GetVLow());
        const QelSurParam param = border == 0   ? QelSurParam(u, limits.GetVLow())
                                  : border == 1 ? QelSurParam(u, limits.GetVHigh())
                                  : border == 2 ? QelSurParam(limits.GetULow(), v)
                                                : QelSurParam(limits.GetUHigh(), v);
        onFirst->SetPoint(surfaces[1]->EvalPoint(param));
        onFirst->Run();
        worst = std::max(worst, onFirst->GetDistance());
      }
      gap = std::min(gap, worst);
    }
    EXPECT_LT(gap, 1e-3);
    Remove(blend);
    Remove(coupling);
  }
}

/// The blext between two chains, coupled at the joints of their two pieces and cut there.
struct CutBlend {
  CutBlend(QelGeoFactory* factory, QelSoftwareConfiguration* config, QelFrFCompositeCurve* first,
           QelFrFCompositeCurve* second) {
    QelFrFCompositeCurve* curves[2] = {first, second};
    coupling = CreateImposedPointsCoupling(factory, 1, 2, curves, nullptr, nullptr);
    QelFrFCCvParam joint[2] = {QelFrFCCvParam(1, first->GetCurveLimits(1).GetLow()),
                               QelFrFCCvParam(1, second->GetCurveLimits(1).GetLow())};
    QelFrFCCvParam* imposed[1] = {joint};
    coupling->SetImposedPoints(1, imposed);
    const double* range = coupling->GetParamRange();
    double middle = 0;
    coupling->GetCouplingParam(0, 1, joint[0].GetCrvParam(), middle);
    domains[0] = QelMathInterval(range[0], middle);
    domains[1] = QelMathInterval(middle, range[1]);
    const QelFrFCompositeCurve* inputs[2] = {first, second};
    blend = CreateGeometricBlextSurface(factory, config, 2, inputs, coupling);
    blend->SetDomains(2, domains, startIndices, endIndices);
  }
  ~CutBlend() {
    Remove(blend);
    Remove(coupling);
  }
  std::vector<QelMathPoint> Poles() {
    std::vector<QelMathPoint> poles;
    blend->BeginningSurface();
    while (blend->NextSurface()) {
      const QelNurbsSurface& surface = *blend->GetSurface();
      const QelMathGridOfPoints& grid = surface.GetControlPoints();
      for (int i = 0; i < surface.GetNumberOfControlPointsU(); ++i) {
        for (int j = 0; j < surface.GetNumberOfControlPointsV(); ++j) {
          poles.push_back(grid.GetPoint(i, j));
        }
      }
    }
    return poles;
  }

  QelFrFCoupling* coupling = nullptr;
  QelGeometricBlendSurface* blend = nullptr;
  QelMathInterval domains[2];
  int startIndices[4] = {0, 1, 0, 1};
  int endIndices[4] = {0, 1, 0, 1};
};

TEST_F(GeometryTest, SmoothedShapesWaitForGeneration7) {
  QelChainRef first =
      sample_chains::Polyline(factory, config, {{0, 0, 0}, {40, 0, 0}, {100, 5, 0}});
  QelChainRef second =
      sample_chains::Polyline(factory, config, {{0, 30, 10}, {45, 30, 12}, {100, 40, 20}});
  CutBlend plain(factory, config, first.Get(), second.Get());
  plain.blend->Run();
  CutBlend grouped(factory, config, first.Get(), second.Get());
  const int perGroup[2] = {1, 1};
  grouped.blend->ComputeSmoothedShapes(2, perGroup, nullptr);
  grouped.blend->Run();
  const std::vector<QelMathPoint> expected = plain.Poles(), actual = grouped.Poles();
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t k = 0; k < actual.size(); ++k) EXPECT_EQ(actual[k].DistanceTo(expected[k]), 0.0);
}

/// The largest angle between the normals of `surface` and `normal` over 101 points of each of its
/// borders that lies in `plane` within the resolution and spans more than it, or -1 when none
/// does: a border collapsed into a point is left out, since its normal is only a limit.
double AngleOnPlane(const QelNurbsSurface& surface, const QelMathPlane& plane, double resolution) {
  const QelSurLimits& l = surface.GetLimits();
  const QelMathVector normal(plane.GetNormal());
  double worst = -1;
  for (int border = 0; border < 4; ++border) {
    double off = 0, span = 0, angle = 0;
    QelMathPoint first;
    for (int k = 0; k <= 100; ++k) {
      const double s = k / 100.0;
      const double u = border < 2 ? std::lerp(l.GetULow(), l.GetUHigh(), s)
                                  : (border == 2 ? l.GetULow() : l.GetUHigh());
      const double v = border < 2 ? (border == 0 ? l.GetVLow() : l.GetVHigh())
                                  : std::lerp(l.GetVLow(), l.GetVHigh(), s);
      const QelSurParam at = surface.CreateParam(u, v);
      const QelMathPoint point = surface.EvalPoint(at);
      if (k == 0) first = point;
      off = std::max(off, plane.DistanceTo(point));
      span = std::max(span, point.DistanceTo(first));
      QelMathVector n;
      surface.EvalNormal(at, n);
      angle = std::max(angle, std::acos(std::min(1.0, std::abs(n.Dot(normal)))));
    }
    if (off <= resolution && span > resolution) worst = std::max(worst, angle);
  }
  return worst;
}

TEST_F(GeometryTest, PointedJunctionBetweenGroupsMeetsBothPlanes) {
  // Tangent to the plane z = 0 and to a plane through the x axis tilted towards +y: the curves
  // touch at their joints only, where the sections have no span and each surface has an end
  // collapsed into a point. The surfaces meet both planes at tangency along their borders. Below
  // the level of the covering border the check judged that collapsed end, where the normal lies
  // between the two planes, 37 degrees off each, and refused the blend; its sections must still
  // be finite.
  const QelMathPlane flatPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0),
                               QelMathVector(0, 1, 0));
  const QelMathPlane tiltedPlane(QelMathPoint(50, 0, 0), QelMathVector(1, 0, 0),
                                 QelMathVector(0, 0.8, 0.6));
  QelPlane* flat = factory->CreatePlane(flatPlane);
  QelPlane* tilted = factory->CreatePlane(tiltedPlane);
  QelChainRef first =
      sample_chains::Of({factory->CreatePLine(QelSurParam(0, -30), QelSurParam(50, 0), flat),
                         factory->CreatePLine(QelSurParam(50, 0), QelSurParam(100, -30), flat)},
                        config);
  QelChainRef second =
      sample_chains::Of({factory->CreatePLine(QelSurParam(-50, 30), QelSurParam(0, 0), tilted),
                         factory->CreatePLine(QelSurParam(0, 0), QelSurParam(50, 30), tilted)},
                        config);
  for (const short level :
       {GetKqfVyrLevel(), short(QelVyrVersionLevel_Blend_JointOnTheCoveringBorder - 1)}) {
    SCOPED_TRACE(level);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
    CutBlend cut(factory, configuration, first.Get(), second.Get());
    int o1 = 0, o2 = 0, s2 = 0, status = -1;
    cut.blend->SetDefaultConfiguration(o1, o2, s2, status);
    cut.blend->SetContinuity(1, 1);
    cut.blend->SetContinuity(2, 1);
    cut.blend->SetIgnoreIntersections(1);
    cut.blend->SetGenerationLevel(7);
    const int perGroup[2] = {1, 1};
    cut.blend->ComputeSmoothedShapes(2, perGroup, nullptr);
    if (level == GetKqfVyrLevel()) {
      cut.blend->Run();
      int surfaces = 0;
      for (cut.blend->BeginningSurface(); cut.blend->NextSurface(); ++surfaces) {
        const QelNurbsSurface& surface = *cut.blend->GetSurface();
        for (const QelMathPlane* plane : {&flatPlane, &tiltedPlane}) {
          const double angle = AngleOnPlane(surface, *plane, factory->GetResolution());
          EXPECT_GE(angle, 0) << "no border on the plane";
          EXPECT_LE(angle, factory->GetResolution(1));
        }
      }
      EXPECT_EQ(surfaces, 2);
    } else {
      try {
        cut.blend->Run();
        ADD_FAILURE() << "the former check is not kept";
      } catch (const QelError& error) {
        EXPECT_NE(std::string(error.what()).find("GeoBlendContinuity"), std::string::npos)
            << error.what();
      }
    }
    for (int domain = 0; domain < 2; ++domain) {
      for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        QelMathSetOfPoints section;
        cut.blend->EvalSection(t, domain, section, nullptr);
        for (int k = 0; k < section.GetNumberOfElements(); ++k) {
          const QelMathPoint pole = section.GetPoint(k);
          ASSERT_TRUE(std::isfinite(pole.GetX()) && std::isfinite(pole.GetY()) &&
                      std::isfinite(pole.GetZ()));
        }
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
