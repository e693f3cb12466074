#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>

#include "extrusion_fixture.h"
#include "galvorn/extrusion/extruded.h"
#include "galvorn/extrusion/extruder_factories.h"
#include "galvorn/extrusion/revolution_extruder.h"
#include "galvorn/extrusion/surface_makers.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/transformation.h"
#include "support/curve_checks.h"
#include "support/families.h"

namespace galvorn {
namespace {

using test::FamilyRow;

// The largest distance from the swept points of the profile to the surface: every profile sample
// turned (or moved) to several places of the sweep must lie on it, up to rounding at the
// distance of the shape from the origin.
template <class Place>
double SweptMiss(const QelSurface& surface, const QelCurve& profile, const Place& place) {
  const QelCrvLimits limits = profile.GetLimits();
  double miss = 0;
  for (int k = 0; k <= 24; ++k) {
    const QelMathPoint point = profile.EvalPoint(QelCrvParam(k / 24.0, limits));
    for (int a = 0; a <= 4; ++a) {
      miss = std::max(miss, DistanceToSurface(surface, place(point, a / 4.0)));
    }
  }
  return miss;
}

struct Sweep {
  const char* name;
  bool revolution;
  bool planar;          // the family's plane curve, else its twisted curve
  QelMathVector axisU;  // the axis direction (revolution) or the extrusion direction
};

// Revolutions of a meridian, of a plane curve across the axis's plane (a plane is recognised), of
// a twisted curve about a far axis; extrusions of a twisted curve and of a plane curve along its
// plane (a plane again).
const Sweep kSweeps[] = {
    {"meridian", true, true, {0, 1, 0}},
    {"flat about its normal", true, true, {0, 0, 1}},
    {"twisted about a far axis", true, false, {0, 0, 1}},
    {"twisted along a skew direction", false, false, {0.3, -0.5, 0.81}},
    {"plane curve along its plane", false, true, {0.6, 0.8, 0}},
};

TEST(ExtrusionFamiliesTest, SweptProfilesLieOnTheirSurfaces) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    for (const Sweep& sweep : kSweeps) {
      SCOPED_TRACE(row.Name() + " " + sweep.name);
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      const QelCurve* profile =
          sweep.planar ? test::FamilyPlaneCurve(*factory, row) : test::FamilyCurve(*factory, row);
      QelEdgeCurve* edge = Edge(factory.get(), profile);
      const QelMathDirection direction(row.Turn(sweep.axisU));
      short linear = 0, profileSign = 0, centerSign = 0, swapped = 0;
      const double reach = row.offset + 40 * row.size;
      QelSurface* surface = nullptr;
      if (sweep.revolution) {
        const QelMathPoint origin = sweep.planar ? row.Origin() : row.Place({-20, 3, 0});
        const QelMathVector w(direction);
        const QelMathVector u = w.AnyOrthogonal();
        const QelMathAxis axis(origin, u, w.Cross(u), w);
        const double start = -0.4, end = 2.2;
        int wrap = 0;
        surface = QelExtruderByCircleSubClass(factory.get(), config)
                      .CreateParallelSurface(edge, edge->GetLimits(), axis, start, end, 0, wrap,
                                             linear, profileSign, centerSign, swapped);
        ASSERT_NE(surface, nullptr);
        const QelMathLine line(axis.GetOrigin(), axis.GetThirdDirection());
        EXPECT_LT(SweptMiss(*surface, *profile,
                            [&](const QelMathPoint& p, double s) {
                              return QelMathTransformation(start + (end - start) * s, line) * p;
                            }),
                  1e-9 * reach)
            << surface->ClassName();
      } else {
        const double start = -3 * row.size, end = 7 * row.size;
        surface = QelExtruderByLineSubClass(factory.get(), config)
                      .CreateParallelSurface(edge, edge->GetLimits(), direction, start, end, 1,
                                             linear, profileSign, centerSign, swapped);
        ASSERT_NE(surface, nullptr);
        EXPECT_LT(SweptMiss(*surface, *profile,
                            [&](const QelMathPoint& p, double s) {
                              return p + QelMathVector(direction) * (start + (end - start) * s);
                            }),
                  1e-9 * reach)
            << surface->ClassName();
      }
    }
  }
}

// The meridian curve where the extrusion of a twisted profile crosses a slanted plane, through
// seeds computed in closed form (each ruling meets the plane once): the curve lies on both
// surfaces within the resolution and its points stand at their seeds.
TEST(ExtrusionFamiliesTest, MeridianCurvesLieOnBothSurfaces) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const double resolution = factory->GetResolution(0);
    const QelCurve* profile = test::FamilyCurve(*factory, row);
    QelEdgeCurve* edge = Edge(factory.get(), profile);
    const QelMathDirection direction(row.Turn({0.3, -0.5, 0.81}));
    short linear = 0, profileSign = 0, centerSign = 0, swapped = 0;
    QelSurface* extruded =
        QelExtruderByLineSubClass(factory.get(), config)
            .CreateParallelSurface(edge, edge->GetLimits(), direction, -30 * row.size,
                                   30 * row.size, 1, linear, profileSign, centerSign, swapped);
    ASSERT_NE(extruded, nullptr);
    const QelMathPoint origin = row.Place({2, 1, 3});
    const QelMathVector normal = row.Turn(QelMathVector(0.1, -0.2, 1).Normalized());
    const QelMathVector first = normal.AnyOrthogonal().Normalized();
    QelPlane* plane = factory->CreatePlane(QelMathPlane(origin, first, normal.Cross(first)));
    plane->SetLimits(QelSurLimits(-60 * row.size, -60 * row.size, 60 * row.size, 60 * row.size));
    QelSetOfSurParams onExtruded, onPlane;
    std::vector<QelMathPoint> seeds;
    for (double ratio : {0.1, 0.45, 0.8}) {
      const QelMathPoint p = profile->EvalPoint(QelCrvParam(ratio, profile->GetLimits()));
      const double s = normal.Dot(origin - p) / normal.Dot(direction);
      seeds.push_back(p + QelMathVector(direction) * s);
      QelSurParam a, b;
      extruded->GetParam(seeds.back(), a);
      plane->GetParam(seeds.back(), b);
      onExtruded.Append(a);
      onPlane.Append(b);
    }
    std::unique_ptr<QelExtruderByLine> extruder(
        QelCreateExtruder(factory.get(), QelMathPoint(), config));
    QelSurface* surfaces[2] = {extruded, plane};
    QelEdgeCurve* curve = nullptr;
    QelPCurve* pcurves[2] = {nullptr, nullptr};
    QelPointOnEdgeCurve* points[3] = {nullptr, nullptr, nullptr};
    QelSetOfCrvParams* cutting = nullptr;
    extruder->CreateC0MeridianCurve(surfaces, 3, onExtruded, onPlane, nullptr, curve, pcurves,
                                    points, cutting);
    delete cutting;
    ASSERT_NE(curve, nullptr);
    const QelCrvLimits limits = curve->GetLimits();
    double miss = 0;
    for (int k = 0; k <= 400; ++k) {
      const QelMathPoint p = curve->EvalPoint(QelCrvParam(k / 400.0, limits));
      miss = std::max({miss, DistanceToSurface(*extruded, p), DistanceToSurface(*plane, p)});
    }
    EXPECT_LT(miss, resolution);
    for (int i = 0; i < 3; ++i) {
      ASSERT_NE(points[i], nullptr) << i;
      EXPECT_LT((points[i]->GetMathPoint() - seeds[i]).Norm(), resolution) << i;
    }
  }
}

// The meridian curve where the revolution of each plane profile of the family, about an axis of
// either hand in its plane, crosses the half-plane of the axis at an angle inside the sweep,
// through seeds on the turned profile: the curve lies on both surfaces and is the profile turned.
TEST(ExtrusionFamiliesTest, MeridianCurvesOfRevolutionsAreTheTurnedProfile) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    for (const bool left : {false, true}) {
      SCOPED_TRACE(row.Name() + (left ? " left" : " right"));
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      const double resolution = factory->GetResolution(0);
      const QelCurve* profile = test::FamilyPlaneCurve(*factory, row);
      QelEdgeCurve* edge = Edge(factory.get(), profile);
      // The profile lies in the row's turned z = 0 at x > 0 from its origin: the axis runs along
      // its turned Y there.
      const QelMathPoint origin = row.Origin();
      const QelMathVector w = row.Turn({0, 1, 0}), u = row.Turn({1, 0, 0});
      const QelMathVector v = left ? u.Cross(w) : w.Cross(u);
      const QelMathAxis axis(origin, u, v, w);
      const double start = 0.2, end = 2.0, angle = 1.1;
      int wrap = 0;
      short linear = 0, profileSign = 0, centerSign = 0, swapped = 0;
      QelSurface* revolution =
          QelExtruderByCircleSubClass(factory.get(), config)
              .CreateParallelSurface(edge, edge->GetLimits(), axis, start, end, 0, wrap, linear,
                                     profileSign, centerSign, swapped);
      ASSERT_NE(revolution, nullptr);
      // The profile stands at angle 0; turned by `angle` from U towards V.
      const QelMathLine line(origin, u.Cross(v));
      const QelMathTransformation turn(angle, line), back(-angle, line);
      const QelMathVector radial = turn * QelMathVector(u);
      QelPlane* plane = factory->CreatePlane(QelMathPlane(origin, radial, w));
      plane->SetLimits(QelSurLimits(0, -30 * row.size, 30 * row.size, 30 * row.size));
      QelSetOfSurParams onRevolution, onPlane;
      std::vector<QelMathPoint> seeds;
      for (double ratio : {0.1, 0.45, 0.8}) {
        seeds.push_back(turn * profile->EvalPoint(QelCrvParam(ratio, profile->GetLimits())));
        QelSurParam a, b;
        revolution->GetParam(seeds.back(), a);
        plane->GetParam(seeds.back(), b);
        onRevolution.Append(a);
        onPlane.Append(b);
      }
      std::unique_ptr<QelExtruderByCircle> extruder(QelCreateExtruder(factory.get(), axis, config));
      QelSurface* surfaces[2] = {revolution, plane};
      QelEdgeCurve* curve = nullptr;
      QelPCurve* pcurves[2] = {nullptr, nullptr};
      QelPointOnEdgeCurve* points[3] = {nullptr, nullptr, nullptr};
      QelSetOfCrvParams* cutting = nullptr;
      extruder->CreateC0MeridianCurve(surfaces, 3, onRevolution, onPlane, nullptr, curve, pcurves,
                                      points, cutting);
      delete cutting;
      ASSERT_NE(curve, nullptr);
      double miss = 0;
      for (int k = 0; k <= 200; ++k) {
        const QelMathPoint p = curve->EvalPoint(QelCrvParam(k / 200.0, curve->GetLimits()));
        miss = std::max({miss, DistanceToSurface(*revolution, p), DistanceToSurface(*plane, p),
                         DenseDistance(back * p, *profile)});
      }
      EXPECT_LT(miss, resolution);
    }
  }
}

// The extruders on an edge of each profile of the family, turned a quarter about an axis in its
// plane or moved along a skew direction: the side holds the swept profile, and its normal, turned
// when the object says so, runs along the profile's tangent times the motion.
TEST(ExtrusionFamiliesTest, ExtrudersOrientTheirSidesByTheProfileAndTheMotion) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    for (const bool revolution : {true, false}) {
      SCOPED_TRACE(row.Name() + (revolution ? " turned" : " moved"));
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelGeoFactory* f = factory.get();
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      const QelCurve* profile = test::FamilyPlaneCurve(*f, row);
      QelEdgeCurve* edge = Edge(f, profile);
      const QelMathPoint origin = row.Origin();
      const QelMathVector axisDirection = row.Turn({0, 1, 0}),
                          direction = row.Turn({0.3, -0.5, 0.81});
      const QelMathVector x = row.Turn({1, 0, 0}), z = row.Turn({0, 0, 1});
      const QelMathLine axisLine(origin, axisDirection);
      std::unique_ptr<QelExtruder> extruder;
      QelEdgeCurve* center = nullptr;
      if (revolution) {
        const QelMathAxis axis(origin, z, x, axisDirection);
        extruder.reset(QelCreateExtruder(f, axis, config));
        center = f->CreateSimCurve(
            f->CreateCircle(row.size, QelMathPlane(origin, z, x), 0, 1.5707963267948966));
      } else {
        extruder.reset(QelCreateExtruder(f, origin, config));
        center = f->CreateSimCurve(f->CreateLine(origin, origin + direction * (7 * row.size)));
      }
      QelListPtrQelPGMExtruded related;
      QelListPtrQelGeometry geometries;
      QelRawCollint signs;
      std::unique_ptr<QelPGMExtruded> side(extruder->CreateExtruded(
          edge, nullptr, center, nullptr, related, geometries, signs, QelPGMExtruder::C1));
      ASSERT_TRUE(side);
      auto* surface = QelCast<QelSurface>(side->GetResult());
      ASSERT_NE(surface, nullptr);
      const double sense = side->IsOrientationChanged() ? -1 : 1;
      double miss = 0;
      int against = 0;
      for (int k = 0; k <= 12; ++k) {
        QelMathPoint p;
        QelMathVector tangent;
        profile->Eval(QelCrvParam(k / 12.0, profile->GetLimits()),
                      QelCrvEvalCommand::EvalUpToFirstDerivative, &p, &tangent);
        for (const double s : {0.1, 0.5, 0.9}) {
          QelMathPoint point;
          QelMathVector motion, turned = tangent;
          if (revolution) {
            const QelMathTransformation turn(1.5707963267948966 * s, axisLine);
            point = turn * p;
            turned = turn * tangent;
            motion = axisDirection.Cross(point - origin);
          } else {
            point = p + direction * (7 * row.size * s);
            motion = direction;
          }
          QelSurParam param;
          surface->GetParam(point, param);
          miss = std::max(miss, (surface->EvalPoint(param) - point).Norm());
          QelMathVector su, sv;
          surface->EvalFirstDeriv(param, su, sv);
          if (sense * su.Cross(sv).Dot(turned.Cross(motion)) <= 0) ++against;
        }
      }
      EXPECT_LT(miss, 1e-9 * (row.offset + 40 * row.size));
      EXPECT_EQ(against, 0);
    }
  }
}

/// The distance from the point to the surface within its limits: the foot clamped into them.
double DistanceWithinLimits(const QelSurface& surface, const QelMathPoint& point) {
  QelSurParam param;
  surface.GetParam(point, param);
  const QelSurLimits& box = surface.GetLimits();
  const double u = std::clamp(param.GetU(), box.GetULow(), box.GetUHigh());
  const double v = std::clamp(param.GetV(), box.GetVLow(), box.GetVHigh());
  return (surface.EvalPoint(surface.CreateParam(u, v)) - point).Norm();
}

/// The largest distance, both ways, between `moved` and the image of `surface` by the motion,
/// whose inverse is `back`.
double MovedDeviation(const QelSurface& surface, const QelSurface& moved,
                      const QelMathTransformation& motion, const QelMathTransformation& back) {
  double deviation = 0;
  for (int i = 0; i <= 10; ++i) {
    for (int j = 0; j <= 10; ++j) {
      const QelSurParam a(i / 10.0, j / 10.0, surface.GetLimits());
      const QelSurParam b(i / 10.0, j / 10.0, moved.GetLimits());
      deviation =
          std::max({deviation,
                    DistanceWithinLimits(
                        moved, motion * surface.EvalPoint(surface.CreateParam(a.GetU(), a.GetV()))),
                    DistanceWithinLimits(
                        surface, back * moved.EvalPoint(moved.CreateParam(b.GetU(), b.GetV())))});
    }
  }
  return deviation;
}

// A face of each family surface carried to a point of the center: by the extruder about an axis
// of either hand, the top is the face turned by the point's angle from U towards V; by the linear
// extruder, the face moved by the point's offset.
TEST(ExtrusionFamiliesTest, TopsAreTheFaceCarriedToTheCenterPoint) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    for (const int kind : {0, 1, 2}) {  // right-handed axis, left-handed axis, translation
      SCOPED_TRACE(row.Name() + " kind " + std::to_string(kind));
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelGeoFactory* f = factory.get();
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      QelSurface* face = test::FamilySurface(*f, row);
      const QelMathPoint origin = row.Place({-3, 2, 1});
      const QelMathVector w = row.Turn(QelMathVector(0.2, -0.4, 0.9).Normalized());
      const QelMathVector u = w.AnyOrthogonal().Normalized();
      const QelMathVector v = kind == 1 ? u.Cross(w) : w.Cross(u);
      const double angle = 2.4;
      const QelMathPoint at =
          kind == 2 ? origin + row.Turn({3, -1, 2}) * row.size
                    : origin + (u * std::cos(angle) + v * std::sin(angle)) * (5 * row.size);
      QelMathTransformation motion, back;
      std::unique_ptr<QelExtruder> extruder;
      if (kind == 2) {
        extruder.reset(QelCreateExtruder(f, origin, config));
        motion = QelMathTransformation(at - origin);
        back = QelMathTransformation(origin - at);
      } else {
        extruder.reset(QelCreateExtruder(f, QelMathAxis(origin, u, v, w), config));
        const QelMathLine line(origin, u.Cross(v));
        motion = QelMathTransformation(angle, line);
        back = QelMathTransformation(-angle, line);
      }
      QelPoint* point = f->CreateCartesianPoint(at);
      QelMacroPoint* center = f->CreateMacroPoint(std::span<QelPoint* const>(&point, 1));
      QelListPtrQelPGMExtruded related;
      QelListPtrQelGeometry geometries;
      QelRawCollint signs;
      std::unique_ptr<QelPGMExtruded> top(extruder->CreateExtruded(
          face, nullptr, center, nullptr, related, geometries, signs, QelPGMExtruder::C1));
      ASSERT_TRUE(top);
      auto* surface = QelCast<QelSurface>(top->GetResult());
      ASSERT_NE(surface, nullptr);
      EXPECT_LT(MovedDeviation(*face, *surface, motion, back), 1e-9 * (row.offset + 40 * row.size));
    }
  }
}

}  // namespace
}  // namespace galvorn
