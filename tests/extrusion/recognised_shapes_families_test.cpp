#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "extrusion_fixture.h"
#include "galvorn/extrusion/extruded.h"
#include "galvorn/extrusion/extruder_factories.h"
#include "galvorn/extrusion/linear_extruder.h"
#include "galvorn/extrusion/revolution_extruder.h"
#include "galvorn/extrusion/surface_makers.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/enum_names.h"
#include "support/geometry_fixture.h"
#include "support/least_on_interval.h"

// Revolutions of straight and circular profiles, which the revolution maker recognises as
// cylinders, cones, spheres and tori, on generated axes of either hand far from the origin and
// turned any way, with profiles running either way and angular ranges across the start of the
// turn; extrusions of arcs, segments, plane and twisted rational curves along any direction. Each
// result is measured both ways against the exact sweep: every swept profile point lies on the
// surface within its limits, and every point of the surface lies on the sweep within its range.

namespace galvorn {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTurn = 2 * kPi;

enum class Shape { kCylinder, kCone, kConeFromTheAxis, kSkew, kTorus, kSphere };

constexpr auto kShapeNames = test::NamesOf<Shape>("cylinder", "cone", "cone from the axis",
                                                  "skew segment", "torus", "sphere");
static_assert(kShapeNames.Covers(Shape::kSphere));

const char* Name(Shape shape) { return kShapeNames(shape); }

/// One generated revolution: the axis, the profile in the axis's meridian half-plane at angle
/// `turn` (radius along the half-plane, height along W), the angular range.
struct Revolution {
  QelMathAxis axis;
  double start, end;
  QelCurve* profile;
  std::string name;
  QelCrvLimits part{};  ///< the part of the profile swept; empty for the whole profile

  QelCrvLimits Swept() const { return part.IsEmpty() ? profile->GetLimits() : part; }
};

QelMathVector UnitVector(std::mt19937& random) {
  std::normal_distribution<double> normal;
  return QelMathVector(normal(random), normal(random), normal(random)).Normalized();
}

Revolution Generate(const QelGeoFactory& factory, Shape shape, double size, double offset,
                    std::mt19937& random) {
  std::uniform_real_distribution<double> unit(0, 1);
  const QelMathVector w = UnitVector(random);
  const QelMathVector u = w.AnyOrthogonal().Normalized();
  const QelMathPoint origin = QelMathPoint() + UnitVector(random) * offset;
  const bool left = unit(random) < 0.5;
  const QelMathAxis axis(origin, u, left ? u.Cross(w) : w.Cross(u), w);
  // The meridian half-plane of the profile, at a random angle about W.
  const double turn = kTurn * unit(random);
  const QelMathVector radial = u * std::cos(turn) + axis.GetSecondDirection() * std::sin(turn);
  const auto at = [&](double r, double z) { return origin + (radial * r + w * z) * size; };
  const bool reversed = unit(random) < 0.5;
  const double start = kTurn * unit(random), end = start + 0.3 + (kTurn - 0.3) * unit(random);

  QelMathPoint a, b;
  QelCurve* profile = nullptr;
  switch (shape) {
    case Shape::kCylinder: {
      const double r = 1 + 4 * unit(random);
      a = at(r, -2 + unit(random)), b = at(r, 1 + 3 * unit(random));
      break;
    }
    case Shape::kCone:
      a = at(1 + 3 * unit(random), -2 + unit(random));
      b = at(1 + 3 * unit(random) + 0.5, 1 + 3 * unit(random));
      break;
    case Shape::kConeFromTheAxis:
      a = at(0, -2 + unit(random)), b = at(1 + 3 * unit(random), 1 + 3 * unit(random));
      break;
    case Shape::kSkew: {
      const QelMathVector side = w.Cross(radial);
      a = at(2, -1) + side * size * (0.5 + unit(random));
      b = at(4, 2) - side * size * (0.5 + unit(random));
      break;
    }
    case Shape::kTorus:
    case Shape::kSphere: {
      const double r = 1 + 2 * unit(random);
      const double centerRadius = shape == Shape::kTorus ? r + 1 + 3 * unit(random) : 0;
      const QelMathPoint center = at(centerRadius, 3 * unit(random) - 1);
      // Angles of the arc in its plane (radial, w), measured from the radial direction; a sphere
      // arc keeps clear of the poles, a torus arc may run round the inner side.
      const double a0 = shape == Shape::kSphere ? -1.4 + unit(random) : kTurn * unit(random);
      const double a1 = shape == Shape::kSphere ? a0 + 0.3 + (1.3 - a0) * unit(random)
                                                : a0 + 0.3 + 5 * unit(random);
      const QelMathVector second = reversed ? -w : w;
      const double s0 = reversed ? -a1 : a0, s1 = reversed ? -a0 : a1;
      profile = factory.CreateCircle(r * size, QelMathPlane(center, radial, second), s0, s1);
      break;
    }
  }
  if (!profile) {
    if (reversed) std::swap(a, b);
    profile = factory.CreateLine(a, b);
  }
  // Half of the profiles are swept in part.
  QelCrvLimits part;
  if (unit(random) < 0.5) {
    const QelCrvLimits whole = profile->GetLimits();
    const double from = 0.3 * unit(random), to = 1 - 0.3 * unit(random);
    part = QelCrvLimits(QelCrvParam(from, whole), QelCrvParam(to, whole));
  }
  return {axis,
          start,
          end,
          profile,
          Name(shape) + std::string(reversed ? " reversed" : "") + (left ? " left" : "") +
              (part.IsEmpty() ? "" : " in part"),
          part};
}

/// Radius about the axis and height along it.
struct Meridian {
  double r, z;
};

Meridian MeridianOf(const QelMathAxis& axis, const QelMathPoint& point) {
  const QelMathVector p = point - axis.GetOrigin();
  const double z = p.Dot(axis.GetThirdDirection());
  return {(p - axis.GetThirdDirection() * z).Norm(), z};
}

double AngleOf(const QelMathAxis& axis, const QelMathPoint& point) {
  const QelMathVector p = point - axis.GetOrigin();
  return std::atan2(p.Dot(axis.GetSecondDirection()), p.Dot(axis.GetFirstDirection()));
}

/// Where a distance to a profile, as a function of the ratio along its swept part, is least: the
/// best of 200 samples, refined by golden-section search between its neighbours.
template <class Distance>
double LeastRatio(const Distance& distance) {
  return test::LeastOnUnitInterval(distance, 200, 56);
}

/// The distance from a point to the exact revolution of the profile over [start, end]: the
/// nearest profile point in the meridian coordinates, found by dense sampling and a golden-section
/// refinement, and the angle of the point from that profile point, which must fall in the range
/// (off the axis) within the distance it allows.
double DistanceToRevolution(const Revolution& revolution, const QelMathPoint& point, double size) {
  const QelCrvLimits limits = revolution.Swept();
  const Meridian m = MeridianOf(revolution.axis, point);
  const auto gap = [&](double ratio) {
    const Meridian q =
        MeridianOf(revolution.axis, revolution.profile->EvalPoint(QelCrvParam(ratio, limits)));
    return std::hypot(q.r - m.r, q.z - m.z);
  };
  const double ratio = LeastRatio(gap);
  const double distance = gap(ratio);
  if (m.r < 1e-6 * size) return distance;
  const QelMathPoint nearest = revolution.profile->EvalPoint(QelCrvParam(ratio, limits));
  double angle =
      AngleOf(revolution.axis, point) - AngleOf(revolution.axis, nearest) - revolution.start;
  angle -= kTurn * std::floor(angle / kTurn);  // in [0, 2 pi)
  const double span = revolution.end - revolution.start;
  if (angle <= span) return distance;
  const double outside = std::min(angle - span, kTurn - angle);  // past the end or before the start
  return std::max(distance, outside * m.r);
}

/// The distance from the point to the surface within its limits: the foot clamped into the limits,
/// after a periodic parameter is brought to the turn nearest them.
double DistanceWithinLimits(const QelSurface& surface, const QelMathPoint& point) {
  QelSurParam param;
  surface.GetParam(point, param);
  const QelSurLimits& box = surface.GetLimits();
  const auto within = [](double x, double lo, double hi, double period) {
    if (period > 0) {
      const double middle = (lo + hi) / 2;
      x -= period * std::round((x - middle) / period);
    }
    return std::clamp(x, lo, hi);
  };
  const double u = within(param.GetU(), box.GetULow(), box.GetUHigh(), surface.GetPeriodU());
  const double v = within(param.GetV(), box.GetVLow(), box.GetVHigh(), surface.GetPeriodV());
  return (surface.EvalPoint(surface.CreateParam(u, v)) - point).Norm();
}

/// Both ways: the turned profile on the surface, the surface on the revolution.
double Deviation(const QelSurface& surface, const Revolution& revolution, double size) {
  const QelCrvLimits limits = revolution.Swept();
  // Angles turn from U towards V, whatever the hand of the axis.
  const QelMathLine line(revolution.axis.GetOrigin(), revolution.axis.GetFirstDirection().Cross(
                                                          revolution.axis.GetSecondDirection()));
  double deviation = 0;
  for (int k = 0; k <= 16; ++k) {
    const QelMathPoint p = revolution.profile->EvalPoint(QelCrvParam(k / 16.0, limits));
    for (int a = 0; a <= 12; ++a) {
      const double angle = revolution.start + (revolution.end - revolution.start) * a / 12.0;
      deviation = std::max(deviation,
                           DistanceWithinLimits(surface, QelMathTransformation(angle, line) * p));
    }
  }
  const QelSurLimits& box = surface.GetLimits();
  for (int i = 0; i <= 12; ++i) {
    for (int j = 0; j <= 12; ++j) {
      const QelSurParam param(i / 12.0, j / 12.0, box);
      const QelMathPoint p = surface.EvalPoint(surface.CreateParam(param.GetU(), param.GetV()));
      deviation = std::max(deviation, DistanceToRevolution(revolution, p, size));
    }
  }
  return deviation;
}

struct Scale {
  double size, offset;
};

TEST(RecognisedRevolutionFamiliesTest, SurfacesAreTheRevolutionOfTheirProfile) {
  const Scale scales[] = {{1, 0}, {1, 1e4}, {1e3, 1e6}, {1e-3, 0}, {1, 1e5}, {1e-3, 100}};
  const Shape shapes[] = {Shape::kCylinder, Shape::kCone,  Shape::kConeFromTheAxis,
                          Shape::kSkew,     Shape::kTorus, Shape::kSphere};
  std::mt19937 random(20261230);
  for (const Scale& scale : scales) {
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(scale.size)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    for (const Shape shape : shapes) {
      for (int trial = 0; trial < 4; ++trial) {
        const Revolution revolution = Generate(*factory, shape, scale.size, scale.offset, random);
        SCOPED_TRACE(revolution.name + " size " + std::to_string(scale.size) + " at " +
                     std::to_string(scale.offset) + " trial " + std::to_string(trial));
        QelEdgeCurve* edge = Edge(factory.get(), revolution.profile);
        int wrap = 0;
        short linear = 0, profileSign = 0, centerSign = 0, swapped = 0;
        QelSurface* surface = QelExtruderByCircleSubClass(factory.get(), config)
                                  .CreateParallelSurface(edge, revolution.Swept(), revolution.axis,
                                                         revolution.start, revolution.end, 0, wrap,
                                                         linear, profileSign, centerSign, swapped);
        ASSERT_NE(surface, nullptr);
        const double reach = scale.offset + 10 * scale.size;
        EXPECT_LT(Deviation(*surface, revolution, scale.size), 1e-9 * reach)
            << surface->ClassName() << " " << swapped << profileSign << centerSign;
      }
    }
  }
}

enum class Profile { kArcAlong, kSegment, kPlaneCurve, kTwisted };

/// One generated extrusion: the profile moved along the unit direction from `start` to `end`.
struct Extrusion {
  QelMathDirection direction;
  double start, end;
  QelCurve* profile;
  std::string name;
  QelCrvLimits part{};  ///< the part of the profile swept; empty for the whole profile

  QelCrvLimits Swept() const { return part.IsEmpty() ? profile->GetLimits() : part; }
};

/// A plane cubic on uneven knots in the plane of the two directions through the origin.
QelCurve* PlaneCubic(const QelGeoFactory& factory, const QelMathPoint& origin,
                     const QelMathVector& first, const QelMathVector& second, double size,
                     bool reversed) {
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 6; ++i) {
    const double x = 1.3 * i + 0.3 * std::sin(2.1 * i), y = 2 * std::sin(1.3 * i) + 0.2 * i;
    poles.push_back(origin + (first * x + second * y) * size);
  }
  if (reversed) std::reverse(poles.begin(), poles.end());
  const double values[4] = {-0.7, 0.1, 1.6, 2.3};
  const int multiplicities[4] = {4, 1, 1, 4};
  return factory.CreateNurbsCurve(QelKnotVector(3, 0, 4, values, multiplicities), false, poles);
}

Extrusion GenerateExtrusion(const QelGeoFactory& factory, Profile kind, double size, double offset,
                            std::mt19937& random) {
  std::uniform_real_distribution<double> unit(0, 1);
  const QelMathVector d = UnitVector(random);
  const QelMathVector first = d.AnyOrthogonal().Normalized(), second = d.Cross(first);
  const QelMathPoint origin = QelMathPoint() + UnitVector(random) * offset;
  const bool reversed = unit(random) < 0.5;
  const double start = (-5 + 4 * unit(random)) * size, end = start + (1 + 6 * unit(random)) * size;
  QelCurve* profile = nullptr;
  std::string name;
  switch (kind) {
    case Profile::kArcAlong: {  // an arc whose axis runs along the direction, either way
      const double a0 = kTurn * unit(random), a1 = a0 + 0.3 + 5.5 * unit(random);
      profile =
          factory.CreateCircle((1 + 3 * unit(random)) * size,
                               QelMathPlane(origin, first, reversed ? -second : second), a0, a1);
      name = "arc along";
      break;
    }
    case Profile::kSegment: {
      QelMathPoint a = origin + (first * 2 + d * unit(random)) * size;
      QelMathPoint b = origin + (second * 3 - first - d * unit(random)) * size;
      if (reversed) std::swap(a, b);
      profile = factory.CreateLine(a, b);
      name = "segment";
      break;
    }
    case Profile::kPlaneCurve: {  // in a plane that holds the direction
      const QelMathVector slant = (d * 0.6 + first * 0.8).Normalized();
      profile = PlaneCubic(factory, origin, slant, d * 0.8 - first * 0.6, size, reversed);
      name = "plane curve";
      break;
    }
    case Profile::kTwisted: {
      std::vector<QelMathPoint> poles;
      for (int i = 0; i < 6; ++i) {
        poles.push_back(origin + (first * (1.4 * i) + second * (2 * std::sin(1.3 * i)) +
                                  d * (1.5 * std::cos(0.7 * i))) *
                                     size);
      }
      if (reversed) std::reverse(poles.begin(), poles.end());
      const double values[3] = {0.5, 0.9, 3.0};
      const int multiplicities[3] = {4, 2, 4};
      std::vector<double> weights = {1, 0.6, 1.5, 0.8, 1.2, 1};
      profile = factory.CreateNurbsCurve(QelKnotVector(3, 0, 3, values, multiplicities), true,
                                         poles, weights.data());
      name = "twisted rational";
      break;
    }
  }
  QelCrvLimits part;
  if (unit(random) < 0.5) {
    const QelCrvLimits whole = profile->GetLimits();
    const double from = 0.3 * unit(random), to = 1 - 0.3 * unit(random);
    part = QelCrvLimits(QelCrvParam(from, whole), QelCrvParam(to, whole));
  }
  return {QelMathDirection(d),
          start,
          end,
          profile,
          name + (reversed ? " reversed" : "") + (part.IsEmpty() ? "" : " in part"),
          part};
}

/// The distance from a point to the exact extrusion: the nearest profile point seen along the
/// direction, and the offset of the point from it, which must fall in [start, end].
double DistanceToExtrusion(const Extrusion& extrusion, const QelMathPoint& point) {
  const QelCrvLimits limits = extrusion.Swept();
  const QelMathVector d(extrusion.direction);
  const auto across = [&](double ratio) {
    const QelMathVector gap = point - extrusion.profile->EvalPoint(QelCrvParam(ratio, limits));
    return (gap - d * gap.Dot(d)).Norm();
  };
  const double ratio = LeastRatio(across);
  const double along = (point - extrusion.profile->EvalPoint(QelCrvParam(ratio, limits))).Dot(d);
  const double outside = std::max({0.0, extrusion.start - along, along - extrusion.end});
  return std::max(across(ratio), outside);
}

double ExtrusionDeviation(const QelSurface& surface, const Extrusion& extrusion) {
  const QelCrvLimits limits = extrusion.Swept();
  const QelMathVector d(extrusion.direction);
  double deviation = 0;
  for (int k = 0; k <= 16; ++k) {
    const QelMathPoint p = extrusion.profile->EvalPoint(QelCrvParam(k / 16.0, limits));
    for (int a = 0; a <= 8; ++a) {
      const double along = extrusion.start + (extrusion.end - extrusion.start) * a / 8.0;
      deviation = std::max(deviation, DistanceWithinLimits(surface, p + d * along));
    }
  }
  if (surface.IsATypeOf(QelPlaneType)) return deviation;  // a plane is limited by a box
  const QelSurLimits& box = surface.GetLimits();
  for (int i = 0; i <= 12; ++i) {
    for (int j = 0; j <= 12; ++j) {
      const QelSurParam param(i / 12.0, j / 12.0, box);
      const QelMathPoint p = surface.EvalPoint(surface.CreateParam(param.GetU(), param.GetV()));
      deviation = std::max(deviation, DistanceToExtrusion(extrusion, p));
    }
  }
  return deviation;
}

TEST(RecognisedExtrusionFamiliesTest, SurfacesAreTheTranslateOfTheirProfile) {
  const Scale scales[] = {{1, 0}, {1, 1e4}, {1e3, 1e6}, {1e-3, 0}, {1, 1e5}, {1e-3, 100}};
  const Profile kinds[] = {Profile::kArcAlong, Profile::kSegment, Profile::kPlaneCurve,
                           Profile::kTwisted};
  std::mt19937 random(1230);
  for (const Scale& scale : scales) {
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(scale.size)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    for (const Profile kind : kinds) {
      for (int trial = 0; trial < 4; ++trial) {
        const Extrusion extrusion =
            GenerateExtrusion(*factory, kind, scale.size, scale.offset, random);
        SCOPED_TRACE(extrusion.name + " size " + std::to_string(scale.size) + " at " +
                     std::to_string(scale.offset) + " trial " + std::to_string(trial));
        QelEdgeCurve* edge = Edge(factory.get(), extrusion.profile);
        short linear = 0, profileSign = 0, centerSign = 0, swapped = 0;
        QelSurface* surface = QelExtruderByLineSubClass(factory.get(), config)
                                  .CreateParallelSurface(
                                      edge, extrusion.Swept(), extrusion.direction, extrusion.start,
                                      extrusion.end, 1, linear, profileSign, centerSign, swapped);
        ASSERT_NE(surface, nullptr);
        const double reach = scale.offset + 10 * scale.size;
        EXPECT_LT(ExtrusionDeviation(*surface, extrusion), 1e-9 * reach)
            << surface->ClassName() << " " << surface->GetType();
      }
    }
  }
}

/// A revolution extruder about a random axis of either hand, whose center is an arc about it that
/// runs either way, the whole arc or a part of it given by limits; and a straight and a curved
/// profile in the half-plane at angle 0.
struct TurningExtruder {
  TurningExtruder(std::mt19937& random, std::uniform_real_distribution<double>& unit,
                  const Scale& given, bool left, bool clockwise, bool onAPart)
      : scale(given),
        part(onAPart),
        factory(VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(scale.size))),
        f(factory.get()),
        w(UnitVector(random)),
        u(w.AnyOrthogonal().Normalized()),
        v(left ? u.Cross(w) : w.Cross(u)),  // angles turn from U towards V
        origin(QelMathPoint() + UnitVector(random) * scale.offset),
        extruder(QelCreateExtruder(f, QelMathAxis(origin, u, v, w), config)),
        a0(kTurn * unit(random)),
        a1(a0 + 0.4 + 4 * unit(random)) {
    // The center: an arc of radius 1 about the axis in the plane of U and V, over [a0, a1] in
    // the angles from U towards V, parametrised either way.
    const QelMathPlane plane(origin, u, clockwise ? -v : v);
    center = f->CreateSimCurve(clockwise ? f->CreateCircle(scale.size, plane, -a1, -a0)
                                         : f->CreateCircle(scale.size, plane, a0, a1));
    // The part of the center extruded, and its angles.
    b0 = part ? a0 + 0.25 * (a1 - a0) : a0;
    b1 = part ? a0 + 0.8 * (a1 - a0) : a1;
    const QelCrvLimits whole = center->GetLimits();
    partLimits = clockwise ? QelCrvLimits(QelCrvParam(0.2, whole), QelCrvParam(0.75, whole))
                           : QelCrvLimits(QelCrvParam(0.25, whole), QelCrvParam(0.8, whole));
    centerLimits = part ? &partLimits : nullptr;
    segment = Revolution{QelMathAxis(origin, u, v, w), b0, b1,
                         f->CreateLine(At(2, -1), At(3.5, 1.5)), "segment"};
    arc = Revolution{segment.axis, b0, b1,
                     f->CreateCircle(scale.size, QelMathPlane(At(4, 0.5), u, w), -2, 1.5), "arc"};
  }

  /// A point of the half-plane at angle 0, in sizes: r along it, z along the axis.
  QelMathPoint At(double r, double z) const { return origin + (u * r + w * z) * scale.size; }
  double Tolerance() const { return 1e-9 * (scale.offset + 10 * scale.size); }

  /// The side surfaces of both profiles: the revolution of the profile over the arc's angles,
  /// facing along the profile's tangent times the center's motion, and the extruder's direction
  /// of motion on them that of the center at the same angle.
  void CheckSides() {
    for (const Revolution* revolution : {&segment, &arc}) {
      SCOPED_TRACE(revolution->name);
      QelEdgeCurve* edge = Edge(f, revolution->profile);
      QelListPtrQelPGMExtruded sideRelated;
      QelListPtrQelGeometry sideGeometries;
      QelRawCollint sideSigns;
      sides.emplace_back(extruder->CreateExtruded(edge, nullptr, center, centerLimits, sideRelated,
                                                  sideGeometries, sideSigns, QelPGMExtruder::C1));
      sideEdges.push_back(edge);
      QelPGMExtruded* side = sides.back().get();
      ASSERT_TRUE(side);
      auto* surface = QelCast<QelSurface>(side->GetResult());
      ASSERT_NE(surface, nullptr);
      const double reach = scale.offset + 10 * scale.size;
      EXPECT_LT(Deviation(*surface, *revolution, scale.size), 1e-9 * reach);
      CheckSideMotion(*side, *surface, *revolution);
    }
  }

  /// The normal, turned when the object says so, along tangent x motion, and the extruder's
  /// direction of motion.
  void CheckSideMotion(const QelPGMExtruded& side, const QelSurface& surface,
                       const Revolution& revolution) {
    const double sense = side.IsOrientationChanged() ? -1 : 1;
    const QelCrvLimits extruded = part ? partLimits : center->GetLimits();
    int against = 0;
    double motionMiss = 0;
    for (int k = 0; k <= 6; ++k) {
      QelMathPoint p;
      QelMathVector tangent;
      revolution.profile->Eval(QelCrvParam(k / 6.0, revolution.profile->GetLimits()),
                               QelCrvEvalCommand::EvalUpToFirstDerivative, &p, &tangent);
      for (const double s : {0.1, 0.5, 0.9}) {
        QelMathPoint c;
        QelMathVector motion;
        center->Eval(QelCrvParam(s, extruded), QelCrvEvalCommand::EvalUpToFirstDerivative, &c,
                     &motion);
        const QelMathLine line(origin, u.Cross(v));
        const double angle = AngleOf(segment.axis, c);
        const QelMathTransformation turn(angle, line);
        const QelMathPoint point = turn * p;
        QelSurParam param;
        surface.GetParam(point, param);
        QelMathVector su, sv;
        surface.EvalFirstDeriv(param, su, sv);
        if (sense * su.Cross(sv).Dot((turn * tangent).Cross(motion)) <= 0) ++against;
        // The extruder's direction of motion there: that of the center at the same angle.
        QelMathDirection direction;
        extruder->GetDeriv(&surface, param, center, direction);
        motionMiss = std::max(motionMiss, (direction - motion.Normalized()).Norm());
      }
    }
    EXPECT_EQ(against, 0);
    EXPECT_LT(motionMiss, 1e-9);
  }

  /// How far a curve is from the circle of the point over the arc, both ends reached.
  double CircleMiss(const QelCurve& curve, const QelMathPoint& p) const {
    const Meridian m = MeridianOf(segment.axis, p);
    double miss = 0;
    for (int k = 0; k <= 40; ++k) {
      const QelMathPoint q = curve.EvalPoint(QelCrvParam(k / 40.0, curve.GetLimits()));
      const Meridian mq = MeridianOf(segment.axis, q);
      double angle = AngleOf(segment.axis, q) - b0;
      angle -= kTurn * std::floor(angle / kTurn);
      const double outside = angle <= b1 - b0 ? 0 : std::min(angle - (b1 - b0), kTurn - angle);
      miss = std::max({miss, std::hypot(mq.r - m.r, mq.z - m.z), outside * m.r});
    }
    const QelMathLine line(origin, u.Cross(v));
    for (const double angle : {b0, b1}) {
      const QelMathPoint end = QelMathTransformation(angle, line) * p;
      double nearest = 1e300;
      for (int k = 0; k <= 400; ++k) {
        nearest = std::min(
            nearest, (curve.EvalPoint(QelCrvParam(k / 400.0, curve.GetLimits())) - end).Norm());
      }
      miss = std::max(miss, nearest);
    }
    return miss;
  }

  /// A point of the profile turned along the center: its circle covers the arc.
  void CheckPointCircle() {
    QelPoint* profilePoint = f->CreateCartesianPoint(At(2.5, 0.7));
    QelMacroPoint* macro = f->CreateMacroPoint(std::span<QelPoint* const>(&profilePoint, 1));
    std::unique_ptr<QelPGMExtruded> circle(extruder->CreateExtruded(
        macro, nullptr, center, centerLimits, related, geometries, signs, QelPGMExtruder::C1));
    ASSERT_TRUE(circle);
    auto* curve = QelCast<QelCurve>(circle->GetResult());
    ASSERT_NE(curve, nullptr);
    EXPECT_LT(CircleMiss(*curve, profilePoint->GetMathPoint()), Tolerance());
  }

  /// The end of the straight profile along its side: the iso-line of the side there, which runs
  /// the way the center does, from the point turned to the center's start.
  void CheckIsoAlongSide() {
    auto* cone = segment.profile;
    QelEdgeCurve* onSide = sideEdges[0];
    QelPoint* endPoint = f->CreatePointOnEdgeCurve(onSide, onSide->GetEndLimit(), onSide);
    QelListPtrQelPGMExtruded along{sides[0].get()};
    QelListPtrQelGeometry noGeometry{nullptr};
    QelRawCollint oneSign{1};
    std::unique_ptr<QelPGMExtruded> iso(extruder->CreateExtruded(
        f->CreateMacroPoint(std::span<QelPoint* const>(&endPoint, 1)), nullptr, center,
        centerLimits, along, noGeometry, oneSign, QelPGMExtruder::C1));
    ASSERT_TRUE(iso);
    auto* isoCurve = QelCast<QelCurve>(iso->GetResult());
    ASSERT_NE(isoCurve, nullptr);
    const QelMathPoint q = cone->EvalPoint(cone->GetEndLimit());
    const QelMathLine line(origin, u.Cross(v));
    const QelCrvLimits run = part ? partLimits : center->GetLimits();
    double endMiss = 0;
    for (const bool high : {false, true}) {
      const double angle =
          AngleOf(segment.axis, center->EvalPoint(high ? run.GetHigh() : run.GetLow()));
      endMiss = std::max(endMiss, (isoCurve->EvalPoint(high ? isoCurve->GetEndLimit()
                                                            : isoCurve->GetStartLimit()) -
                                   QelMathTransformation(angle, line) * q)
                                      .Norm());
    }
    EXPECT_LT(endMiss, Tolerance());
    EXPECT_LT(CircleMiss(*isoCurve, q), Tolerance());
  }

  /// A point on a profile across the axis, whose side is a plane: its circle on that plane.
  void CheckPCircleOnPlane() {
    QelEdgeCurve* across = Edge(f, f->CreateLine(At(2, 0.4), At(3.5, 0.4)));
    std::unique_ptr<QelPGMExtruded> flat(extruder->CreateExtruded(
        across, nullptr, center, centerLimits, related, geometries, signs, QelPGMExtruder::C1));
    ASSERT_TRUE(flat);
    ASSERT_NE(QelCast<QelPlane>(flat->GetResult()), nullptr);
    QelPointOnEdgeCurve* onAcross =
        f->CreatePointOnEdgeCurve(across, QelCrvParam(0.4, across->GetLimits()), across);
    QelPoint* onAcrossPoint = onAcross;
    QelListPtrQelPGMExtruded onPlane{flat.get()};
    QelListPtrQelGeometry noGeometry{nullptr};
    QelRawCollint oneSign{1};
    std::unique_ptr<QelPGMExtruded> pcircle(extruder->CreateExtruded(
        f->CreateMacroPoint(std::span<QelPoint* const>(&onAcrossPoint, 1)), nullptr, center,
        centerLimits, onPlane, noGeometry, oneSign, QelPGMExtruder::C1));
    ASSERT_TRUE(pcircle);
    auto* pcurve = QelCast<QelEdgeCurve>(pcircle->GetResult());
    ASSERT_NE(pcurve, nullptr);
    ASSERT_NE(QelCast<QelPCircle>(pcurve->GetRefCurve()), nullptr);
    EXPECT_LT(CircleMiss(*pcurve, onAcross->GetMathPoint()), Tolerance());
  }

  const Scale scale;
  const bool part;
  QelGeoFactoryPtr factory;
  QelGeoFactory* const f;
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const QelMathVector w, u, v;
  const QelMathPoint origin;
  std::unique_ptr<QelExtruderByCircle> extruder;
  const double a0, a1;
  QelEdgeCurve* center = nullptr;
  double b0 = 0, b1 = 0;
  QelCrvLimits partLimits;
  QelCrvLimits* centerLimits = nullptr;
  Revolution segment, arc;
  /// The lists that the point's circle and the plane's extrusion share.
  QelListPtrQelPGMExtruded related;
  QelListPtrQelGeometry geometries;
  QelRawCollint signs;
  /// The sides of the segment and of the arc, and their profiles' edges.
  std::vector<std::unique_ptr<QelPGMExtruded>> sides;
  std::vector<QelEdgeCurve*> sideEdges;
};

/// The extruder turning a straight and a curved profile, a point, and a point on a profile whose
/// side is a plane, along a center arc that runs either way about an axis of either hand: the side
/// surfaces, the circle and the p-circle on that plane are the revolution of the profile over the
/// arc's own angles, the sides face along the profile's tangent times the center's motion, and the
/// extruder's direction of motion on a side is the center's.
TEST(RecognisedRevolutionFamiliesTest, ExtrudersTurnTheWayTheirCenterRuns) {
  std::mt19937 random(3107);
  std::uniform_real_distribution<double> unit(0, 1);
  const Scale scales[] = {{1, 0}, {1, 1e4}, {1e3, 1e6}, {1e-3, 0}, {1e-3, 100}};
  for (const Scale& scale : scales) {
    for (int hand = 0; hand < 8; ++hand) {
      // A left-handed axis, a clockwise center, a part of the center given by limits.
      const bool left = hand % 2 == 1, clockwise = hand % 4 >= 2, part = hand >= 4;
      SCOPED_TRACE(std::string(left ? "left" : "right") + (clockwise ? " clockwise" : "") +
                   (part ? " part" : "") + " size " + std::to_string(scale.size) + " at " +
                   std::to_string(scale.offset));
      TurningExtruder turning(random, unit, scale, left, clockwise, part);
      ASSERT_NO_FATAL_FAILURE(turning.CheckSides());
      ASSERT_NO_FATAL_FAILURE(turning.CheckPointCircle());
      ASSERT_NO_FATAL_FAILURE(turning.CheckIsoAlongSide());
      ASSERT_NO_FATAL_FAILURE(turning.CheckPCircleOnPlane());
    }
  }
}

// The p-circle of a point on a plane across the axis, about axes of either hand taken as the
// revolution extruder takes them for a center arc that runs either way, on planes facing either
// way: it is the point's circle over the arc's angles, and its orientation is the plane's side.
TEST(RecognisedRevolutionFamiliesTest, ParallelPCirclesCoverTheAnglesOfTheirCenter) {
  std::mt19937 random(1618);
  std::uniform_real_distribution<double> unit(0, 1);
  const Scale scales[] = {{1, 0}, {1, 1e4}, {1e3, 1e6}, {1e-3, 0}, {1e-3, 100}};
  for (const Scale& scale : scales) {
    for (int mode = 0; mode < 8; ++mode) {
      const bool left = mode % 2 == 1, clockwise = mode % 4 >= 2, facingDown = mode >= 4;
      SCOPED_TRACE(std::string(left ? "left" : "right") + (clockwise ? " clockwise" : "") +
                   (facingDown ? " facing down" : "") + " size " + std::to_string(scale.size) +
                   " at " + std::to_string(scale.offset));
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(scale.size)));
      QelGeoFactory* f = factory.get();
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      const QelMathVector w = UnitVector(random), u = w.AnyOrthogonal().Normalized();
      const QelMathVector v = left ? u.Cross(w) : w.Cross(u);
      const QelMathPoint origin = QelMathPoint() + UnitVector(random) * scale.offset;
      const QelMathAxis given(origin, u, v, w);
      const double a0 = kTurn * unit(random), a1 = a0 + 0.4 + 4 * unit(random);
      const QelMathPlane arcPlane(origin, u, clockwise ? -v : v);
      QelEdgeCurve* center =
          f->CreateSimCurve(clockwise ? f->CreateCircle(scale.size, arcPlane, -a1, -a0)
                                      : f->CreateCircle(scale.size, arcPlane, a0, a1));
      QelCrvLimits centerLimits = center->GetLimits();
      const QelMathAxis axis = QelExtruderByCircleSubClass::FollowingCenter(
          QelExtruderByCircleSubClass::RightHanded(given), center, centerLimits);
      // A point of a profile edge at height 1.5 and radius 2.5, on a plane across the axis there.
      const QelMathPoint p = origin + (u * 2.5 + w * 1.5) * scale.size;
      QelEdgeCurve* profile =
          f->CreateSimCurve(f->CreateLine(p, p + (u * 0.5 + w * 0.3) * scale.size));
      QelPointOnEdgeCurve* point =
          f->CreatePointOnEdgeCurve(profile, profile->GetStartLimit(), profile);
      const QelMathVector first = (u + v * 0.3).Normalized();
      const QelMathVector normal = facingDown ? -w : w;
      QelPlane* support = f->CreatePlane(QelMathPlane(
          origin + w * (1.5 * scale.size) + first * scale.size, first, normal.Cross(first)));
      short orientation = 0;
      QelPCircle* pcircle = QelExtruderByCircleSubClass(f, config).CreateParallelPCurve(
          point, axis, center, centerLimits, support, orientation);
      ASSERT_NE(pcircle, nullptr);
      // The side of the support's normal about the axis the circle is drawn around.
      EXPECT_EQ(orientation, normal.Dot(axis.GetThirdDirection()) > 0 ? 1 : -1);
      const QelMathAxis measured(origin, u, v, w);
      const Meridian m = MeridianOf(measured, p);
      double miss = 0;
      for (int k = 0; k <= 40; ++k) {
        const QelMathPoint q = pcircle->EvalPoint(QelCrvParam(k / 40.0, pcircle->GetLimits()));
        const Meridian mq = MeridianOf(measured, q);
        double angle = AngleOf(measured, q) - a0;
        angle -= kTurn * std::floor(angle / kTurn);
        const double outside = angle <= a1 - a0 ? 0 : std::min(angle - (a1 - a0), kTurn - angle);
        miss = std::max({miss, std::hypot(mq.r - m.r, mq.z - m.z), outside * m.r});
      }
      const QelMathLine line(origin, u.Cross(v));
      const QelMathPoint ends[2] = {pcircle->EvalPoint(pcircle->GetStartLimit()),
                                    pcircle->EvalPoint(pcircle->GetEndLimit())};
      const QelMathPoint low = QelMathTransformation(a0, line) * p;
      const QelMathPoint high = QelMathTransformation(a1, line) * p;
      miss = std::max(miss, std::min(std::max(ends[0].DistanceTo(low), ends[1].DistanceTo(high)),
                                     std::max(ends[0].DistanceTo(high), ends[1].DistanceTo(low))));
      EXPECT_LT(miss, 1e-9 * (scale.offset + 10 * scale.size));
    }
  }
}

// The linear extruder moving a twisted rational profile, and a point, along a center segment that
// runs either way, whole or in part: the side is the translate of the profile over the offsets
// the segment covers, and the point's segment covers them too.
TEST(RecognisedExtrusionFamiliesTest, ExtrudersMoveAlongTheirCenterEitherWay) {
  std::mt19937 random(2718);
  const Scale scales[] = {{1, 0}, {1, 1e4}, {1e3, 1e6}, {1e-3, 0}, {1e-3, 100}};
  for (const Scale& scale : scales) {
    for (int mode = 0; mode < 4; ++mode) {
      const bool reversed = mode % 2 == 1, part = mode >= 2;
      SCOPED_TRACE(std::string(reversed ? "reversed" : "forward") + (part ? " part" : "") +
                   " size " + std::to_string(scale.size) + " at " + std::to_string(scale.offset));
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(scale.size)));
      QelGeoFactory* f = factory.get();
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      Extrusion extrusion =
          GenerateExtrusion(*f, Profile::kTwisted, scale.size, scale.offset, random);
      const QelMathPoint origin = extrusion.profile->EvalPoint(extrusion.profile->GetStartLimit());
      std::unique_ptr<QelExtruderByLine> extruder(QelCreateExtruder(f, origin, config));
      const QelMathVector d(extrusion.direction);
      QelMathPoint a = origin + d * extrusion.start, b = origin + d * extrusion.end;
      if (reversed) std::swap(a, b);
      QelEdgeCurve* center = f->CreateSimCurve(f->CreateLine(a, b));
      const QelCrvLimits whole = center->GetLimits();
      QelCrvLimits partLimits(QelCrvParam(0.2, whole), QelCrvParam(0.7, whole));
      if (part) {  // the offsets of the part, in the order they run along the direction
        const double length = extrusion.end - extrusion.start;
        extrusion.start += (reversed ? 0.3 : 0.2) * length;
        extrusion.end -= (reversed ? 0.2 : 0.3) * length;
      }
      QelListPtrQelPGMExtruded related;
      QelListPtrQelGeometry geometries;
      QelRawCollint signs;
      std::unique_ptr<QelPGMExtruded> side(extruder->CreateExtruded(
          Edge(f, extrusion.profile), extrusion.part.IsEmpty() ? nullptr : &extrusion.part, center,
          part ? &partLimits : nullptr, related, geometries, signs, QelPGMExtruder::C1));
      ASSERT_TRUE(side);
      auto* surface = QelCast<QelSurface>(side->GetResult());
      ASSERT_NE(surface, nullptr);
      const double reach = scale.offset + 10 * scale.size;
      EXPECT_LT(ExtrusionDeviation(*surface, extrusion), 1e-9 * reach);

      QelPoint* point = f->CreateCartesianPoint(origin + QelMathVector(1, -2, 0.5) * scale.size);
      QelMacroPoint* macro = f->CreateMacroPoint(std::span<QelPoint* const>(&point, 1));
      std::unique_ptr<QelPGMExtruded> segment(
          extruder->CreateExtruded(macro, nullptr, center, part ? &partLimits : nullptr, related,
                                   geometries, signs, QelPGMExtruder::C1));
      ASSERT_TRUE(segment);
      auto* curve = QelCast<QelCurve>(segment->GetResult());
      ASSERT_NE(curve, nullptr);
      const QelMathPoint ends[2] = {curve->EvalPoint(curve->GetStartLimit()),
                                    curve->EvalPoint(curve->GetEndLimit())};
      const QelMathPoint low = point->GetMathPoint() + d * extrusion.start;
      const QelMathPoint high = point->GetMathPoint() + d * extrusion.end;
      EXPECT_LT(std::min(std::max(ends[0].DistanceTo(low), ends[1].DistanceTo(high)),
                         std::max(ends[0].DistanceTo(high), ends[1].DistanceTo(low))),
                1e-9 * reach);
    }
  }
}

}  // namespace
}  // namespace galvorn
