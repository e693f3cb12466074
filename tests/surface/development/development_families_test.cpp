#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "development_fixtures.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/development/curve_transfer.h"
#include "galvorn/surface/development/revolution_mappings.h"
#include "galvorn/surface/development/ruled_development.h"
#include "galvorn/surface/development/surface_flattener.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using development_fixtures::ParameterLineLength;
using test::FamilyRow;

struct LocalDeleter {
  void operator()(QelSurTo2DMapping* mapping) const { delete mapping; }
};

// The arc length of the curve from its start to t, by Simpson's rule on 4000 intervals.
double ArcLength(const QelCurve& curve, double t) {
  const double start = curve.GetLimits().GetLowValue();
  constexpr int kIntervals = 4000;
  const double h = (t - start) / kIntervals;
  const auto speed = [&](double s) {
    QelMathPoint p;
    QelMathVector d;
    curve.Eval(curve.CreateParam(s), QelCrvEvalCommand::EvalUpToFirstDerivative, &p, &d);
    return d.Norm();
  };
  double sum = speed(start) + speed(t);
  for (int k = 1; k < kIntervals; ++k) sum += (k % 2 ? 4 : 2) * speed(start + k * h);
  return sum * h / 3;
}

// The develop-develop mapping of a surface of revolution of each profile of the family, with the
// profile as guide: the abscissa is the arc length along the meridians and the ordinate the angle
// times the radius of the reference point, each up to a sign and a constant, measured from the
// profile's own arc length and the point's angle about the axis, which lies in the profile's
// plane and turns with the row's frame.
TEST(DevelopmentFamiliesTest, DevelopDevelopKeepsMeridianLengthsAndTheReferenceParallel) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    QelNurbsCurve* profile = test::FamilyPlaneCurve(*factory, row);
    const QelMathPoint origin = row.Origin();
    const QelMathVector d = row.Turn(QelMathVector(0, 1, 0)),
                        side = row.Turn(QelMathVector(1, 0, 0));
    const QelMathVector across = side.Cross(d);
    const QelMathAxis revolutionAxis(origin, across, side, d);
    QelSurface* surface = factory->CreateRevolutionSurface(profile, revolutionAxis, -0.4, 1.1);
    ASSERT_NE(surface, nullptr);
    const QelMathPoint reference = profile->EvalPoint(QelCrvParam(0.5, profile->GetLimits()));
    const QelMathVector radial =
        ((reference - origin) - d * (reference - origin).Dot(d)).Normalized();
    const double referenceRadius = ((reference - origin) - d * (reference - origin).Dot(d)).Norm();
    const QelMathAxis support(reference, d, d.Cross(radial), d.Cross(d.Cross(radial)));
    QelFrFCompositeCurve* guide = QelInternalCreateCompositeCurve(
        factory->CreateNurbsCurve(*profile->GetKnotVector(), profile->IsRational(),
                                  profile->GetControlPoints(), profile->GetWeights()));
    QelSurTo2DGlobalDevDevMapping global(factory.get(), config, guide, support, 1.0,
                                         QelMathLine(origin, d));
    std::unique_ptr<QelSurTo2DMapping, LocalDeleter> local(
        global.CreateLocalMapping(surface, 1.0, surface->GetLimits()));
    ASSERT_TRUE(local);
    struct Sample {
      double x, y, length, arc;
    };
    std::vector<Sample> samples;
    for (int i = 0; i <= 8; ++i) {
      for (int j = 0; j <= 8; ++j) {
        const QelSurParam at(i / 8.0, j / 8.0, surface->GetLimits());
        double x = 0, y = 0;
        ASSERT_FALSE(local->MappingEval(at.GetU(), at.GetV(), x, y));
        const QelMathVector p = surface->EvalPoint(at) - origin;
        const double height = p.Dot(d);
        const QelMathVector outwards = p - d * height;
        // The meridian point in the profile's plane, and the angle from that plane.
        QelCrvParam t;
        profile->GetParam(origin + d * height + side * outwards.Norm(), t);
        const double angle = std::atan2(outwards.Dot(across), outwards.Dot(side));
        samples.push_back({x, y, ArcLength(*profile, t.GetParam()), angle * referenceRadius});
      }
    }
    // x = +-length + c and y = +-arc + c', the sign and constant from the first sample.
    double missX = 1e300, missY = 1e300;
    for (const double sign : {-1.0, 1.0}) {
      double mx = 0, my = 0;
      for (const Sample& s : samples) {
        mx = std::max(mx, std::abs(s.x - samples[0].x - sign * (s.length - samples[0].length)));
        my = std::max(my, std::abs(s.y - samples[0].y - sign * (s.arc - samples[0].arc)));
      }
      missX = std::min(missX, mx);
      missY = std::min(missY, my);
    }
    EXPECT_LT(missX, factory->GetResolution(0));
    EXPECT_LT(missY, factory->GetResolution(0));
  }
}

// The sum of 20000 chords of the iso line of constant v from one u to another: the chords' own
// shortfall stays below 1e-9 of the length on these curves.
double ChordLength(const QelSurface& surface, double u0, double u1, double v) {
  double length = 0;
  QelMathPoint previous = surface.EvalPoint(QelSurParam(u0, v));
  for (int i = 1; i <= 20000; ++i) {
    const QelMathPoint next = surface.EvalPoint(QelSurParam(u0 + (u1 - u0) * i / 20000.0, v));
    length += previous.DistanceTo(next);
    previous = next;
  }
  return length;
}

enum class Ruled { kCylinder, kCone, kConeFromApex, kWarped, kTwisted };

// The ruled surface over a curve of the family: rulings along v on [-1, 2], towards curve + D (a
// cylinder), towards one apex (a cone; from the apex at v = -1 to the curve at 2 for the cone
// from its apex), both developable, towards the curve's poles moved by D and a little more along
// x, by 0.3 sin(1.3 i) (warped: a little off developable), or towards the curve's poles taken
// backwards and moved (twisted: the rulings turn across each other, and the surface is far from
// developable). The moves are turned with the row's frame. Exchanged, the rulings run along u.
QelNurbsSurface* RuledOver(const QelGeoFactory& factory, const QelNurbsCurve& curve, Ruled kind,
                           const FamilyRow& row, bool exchanged = false) {
  const int count = curve.GetNumberOfControlPoints();
  QelMathGridOfPoints poles(exchanged ? 2 : count, exchanged ? count : 2);
  std::vector<double> weights(2 * count);
  const auto move = [&](const QelMathVector& v) { return row.Turn(v) * row.size; };
  const QelMathPoint apex = curve.GetOneControlPoint(1) + move(QelMathVector(2, -9, 14));
  for (int i = 0; i < count; ++i) {
    QelMathPoint p = curve.GetOneControlPoint(i + 1);
    const QelMathPoint back = curve.GetOneControlPoint(count - i);
    QelMathPoint q = kind == Ruled::kCone || kind == Ruled::kConeFromApex ? apex
                     : kind == Ruled::kTwisted ? back + move(QelMathVector(0.3, -2.5, 6))
                     : kind == Ruled::kWarped
                         ? p + move(QelMathVector(0.3 + 0.3 * std::sin(1.3 * i), -2.5, 4))
                         : p + move(QelMathVector(0.3, -2.5, 4));
    if (kind == Ruled::kConeFromApex) std::swap(p, q);
    (exchanged ? poles(0, i) : poles(i, 0)) = p;
    (exchanged ? poles(1, i) : poles(i, 1)) = q;
    const double w = curve.IsRational() ? curve.GetOneWeight(i + 1) : 1.0;
    weights[exchanged ? i : 2 * i] = w;
    weights[exchanged ? count + i : 2 * i + 1] = w;
  }
  const QelKnotVector along = QelKnotVector::CreateOneArc(1, -1, 2);
  return exchanged ? factory.CreateNurbsSurface(along, *curve.GetKnotVector(), curve.IsRational(),
                                                poles, weights.data())
                   : factory.CreateNurbsSurface(*curve.GetKnotVector(), along, curve.IsRational(),
                                                poles, weights.data());
}

// A ruled surface of the families over the row's curve, and its development onto the target plane,
// at the newest level.
struct DevelopedRuled {
  QelGeoFactoryPtr factory;
  QelSoftwareConfiguration* config = nullptr;
  QelNurbsSurface* ruled = nullptr;
  QelPlane* plane = nullptr;
  std::unique_ptr<QelDevelopRuledSurface> development;
};

DevelopedRuled DevelopRuled(const FamilyRow& row, Ruled kind, bool exchanged = false) {
  DevelopedRuled developed;
  developed.factory.reset(VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
  developed.config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const QelNurbsCurve* curve = test::FamilyCurve(*developed.factory, row);
  developed.ruled = RuledOver(*developed.factory, *curve, kind, row, exchanged);
  developed.plane = development_fixtures::TargetPlane(*developed.factory);
  developed.development.reset(
      CreateDevelopRuledSurface(developed.factory.get(), developed.config, developed.ruled,
                                developed.ruled->GetLimits(), developed.plane, QelSkillBasic));
  return developed;
}

// The development keeps the rulings' lengths and the directrix's arc length, and lies on the
// target plane, for cylinders, cones, warped and twisted ruled surfaces over every curve of the
// family. Rulings are measured at 201 places, between the integration's samples too, where the
// developed directrices are interpolated from their second derivatives. The largest angle it
// reports between the normals at the two ends of a ruling is at least the one found on 4001
// rulings from the surface's own derivatives, and above it by no more than those rulings miss
// between them (the twisted surfaces' normals turn through opposite directions, where the angle
// peaks at pi in a corner: 4001 rulings read it up to 3e-4 of it low; the integration's own
// evaluations read 2.8 % low, far out in a turned frame); a cone has no normal at its apex.
TEST(DevelopmentFamiliesTest, RuledDevelopmentKeepsRulingsAndDirectrices) {
  const std::pair<Ruled, const char*> kinds[] = {{Ruled::kCylinder, " cylinder"},
                                                 {Ruled::kCone, " cone"},
                                                 {Ruled::kWarped, " warped"},
                                                 {Ruled::kTwisted, " twisted"}};
  for (const FamilyRow& row : test::AllFamilyRows()) {
    for (const auto& [kind, name] : kinds) {
      SCOPED_TRACE(row.Name() + name);
      DevelopedRuled developed = DevelopRuled(row, kind);
      QelGeoFactory* factory = developed.factory.get();
      QelNurbsSurface* ruled = developed.ruled;
      QelDevelopRuledSurface* development = developed.development.get();
      QelPlane* plane = developed.plane;
      const QelSurface* result = development->GetResult();
      ASSERT_NE(result, nullptr);
      ASSERT_EQ(development->GetRuleDirection(), 1);
      QelMathTransformation2D map;
      ASSERT_TRUE(development->GetLinearTransformation(map));
      const QelSurLimits input = ruled->GetLimits();
      const double length = ChordLength(*ruled, input.GetULow(), input.GetUHigh(), input.GetVLow());
      double ruling = 0, directrix = 0, offPlane = 0;
      for (int i = 0; i <= 200; ++i) {
        const double u = input.GetULow() + (input.GetUHigh() - input.GetULow()) * i / 200.0;
        const QelMathPoint2D a = map * QelMathPoint2D(u, input.GetVLow());
        const QelMathPoint2D b = map * QelMathPoint2D(u, input.GetVHigh());
        const QelMathPoint ra = result->EvalPoint(QelSurParam(a[0], a[1]));
        const QelMathPoint rb = result->EvalPoint(QelSurParam(b[0], b[1]));
        const double truth = ruled->EvalPoint(QelSurParam(u, input.GetVLow()))
                                 .DistanceTo(ruled->EvalPoint(QelSurParam(u, input.GetVHigh())));
        ruling = std::max(ruling, std::abs(ra.DistanceTo(rb) - truth));
        offPlane = std::max(
            {offPlane, plane->GetPlane().DistanceTo(ra), plane->GetPlane().DistanceTo(rb)});
      }
      const QelMathPoint2D low = map * QelMathPoint2D(input.GetULow(), input.GetVLow());
      const QelMathPoint2D high = map * QelMathPoint2D(input.GetUHigh(), input.GetVLow());
      directrix = std::abs(ChordLength(*result, low[0], high[0], low[1]) - length);
      const double resolution = factory->GetResolution(0);
      if (kind != Ruled::kCone) {
        double reported[2] = {-1, -1};
        development->GetMaxNormalAngle(1, reported);
        double dense = 0;
        for (int i = 0; i <= 4000; ++i) {
          const double u = input.GetULow() + (input.GetUHigh() - input.GetULow()) * i / 4000.0;
          QelMathVector su, sv, tu, tv;
          ruled->EvalFirstDeriv(QelSurParam(u, input.GetVLow()), su, sv);
          ruled->EvalFirstDeriv(QelSurParam(u, input.GetVHigh()), tu, tv);
          const QelMathVector a = su.Cross(sv), b = tu.Cross(tv);
          dense = std::max(dense, std::atan2(a.Cross(b).Norm(), a.Dot(b)));
        }
        EXPECT_GE(reported[0], dense - 1e-9);
        EXPECT_LE(reported[0], dense * (1 + 1e-3) + 1e-9);
      }
      EXPECT_LT(ruling, resolution);
      EXPECT_LT(directrix, resolution);
      EXPECT_LT(offPlane, resolution);
    }
  }
}

// The worst difference, in resolutions, between the lengths of lines of the developable surface's
// rectangle and of their images on the development by its linear transformation: the two
// directrices (but the apex), an iso line between them, a ruling and two diagonals, which a
// development keeps since it is an isometry.
double WorstLineMiss(const QelSurface& surface, const QelSurLimits& rectangle,
                     QelDevelopRuledSurface& development, bool exchanged, Ruled kind) {
  QelMathTransformation2D map;
  if (!development.GetResult() || !development.GetLinearTransformation(map)) return 1e300;
  const double u[3] = {rectangle.GetULow(),
                       0.37 * rectangle.GetULow() + 0.63 * rectangle.GetUHigh(),
                       rectangle.GetUHigh()};
  const double v[3] = {rectangle.GetVLow(),
                       0.41 * rectangle.GetVLow() + 0.59 * rectangle.GetVHigh(),
                       rectangle.GetVHigh()};
  // Corners as (i, j) into u and v: along the directrices (along u, or v when exchanged) at the
  // low and high ruling ends and between, one ruling, two diagonals.
  struct Line {
    int i0, j0, i1, j1;
  };
  std::vector<Line> lines = {{0, 1, 2, 1}, {1, 0, 1, 2}, {0, 0, 2, 1}, {0, 1, 1, 0}};
  if (kind != Ruled::kConeFromApex) lines.push_back({0, 0, 2, 0});
  if (kind != Ruled::kCone) lines.push_back({0, 2, 2, 2});
  double worst = 0;
  for (const Line& line : lines) {
    // Exchanged, the directrices run along v: swap the roles of the two indices.
    const QelMathPoint2D from =
        exchanged ? QelMathPoint2D(u[line.j0], v[line.i0]) : QelMathPoint2D(u[line.i0], v[line.j0]);
    const QelMathPoint2D to =
        exchanged ? QelMathPoint2D(u[line.j1], v[line.i1]) : QelMathPoint2D(u[line.i1], v[line.j1]);
    const double truth = ParameterLineLength(surface, from, to);
    const double developed = ParameterLineLength(*development.GetResult(), map * from, map * to);
    worst = std::max(worst, std::abs(developed - truth));
  }
  return worst / development.GetFactory()->GetResolution(0);
}

// Every method develops a developable surface isometrically, whichever way its rulings run, over
// the whole surface or an inner rectangle, far out in a turned frame too. Method 2 blends the ends'
// velocities weighted by the other's speed, which at an apex gave a null blend, no turning, and a
// development 1e4 resolutions off its directrix; method 4 extrapolates past the other end's
// velocity, which on the inner frustum of a cone, one end seven times faster than the other,
// pointed the slow end's blend to the other side of the ruling and folded the development, 300 to
// 400 resolutions off. At the former level both stay as they were.
TEST(DevelopmentFamiliesTest, EveryMethodDevelopsDevelopableSurfacesIsometrically) {
  const std::pair<Ruled, const char*> kinds[] = {{Ruled::kCylinder, " cylinder"},
                                                 {Ruled::kCone, " cone"},
                                                 {Ruled::kConeFromApex, " cone from its apex"}};
  for (const FamilyRow& row : test::AllFamilyRows()) {
    for (const auto& [kind, name] : kinds) {
      for (const bool exchanged : {false, true}) {
        for (const bool inner : {false, true}) {
          for (short method = 0; method <= 5; ++method) {
            SCOPED_TRACE(row.Name() + name + (exchanged ? " exchanged" : "") +
                         (inner ? " inner" : "") + " method " + std::to_string(method));
            QelGeoFactoryPtr factory(
                VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
            QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
            QelNurbsSurface* ruled =
                RuledOver(*factory, *test::FamilyCurve(*factory, row), kind, row, exchanged);
            const QelSurLimits& whole = ruled->GetLimits();
            // Across the rulings from 0.2 to 0.7, along them from 0.1 to 0.75: clear of the apex.
            const double a0 = inner ? 0.2 : 0, a1 = inner ? 0.7 : 1;
            const double r0 = inner ? 0.1 : 0, r1 = inner ? 0.75 : 1;
            const QelSurLimits rectangle =
                exchanged ? QelSurLimits(QelSurParam(r0, a0, whole), QelSurParam(r1, a1, whole))
                          : QelSurLimits(QelSurParam(a0, r0, whole), QelSurParam(a1, r1, whole));
            QelPlane* plane = development_fixtures::TargetPlane(*factory);
            std::unique_ptr<QelDevelopRuledSurface> development(CreateDevelopRuledSurface(
                factory.get(), config, ruled, rectangle, plane, QelSkillAdvanced));
            development->SetMethod(method);
            ASSERT_EQ(development->Run(), 0);
            EXPECT_LT(WorstLineMiss(*ruled, rectangle, *development, exchanged, kind), 1);
            const QelSurface* result = development->GetResult();
            double offPlane = 0;
            for (int i = 0; i <= 10; ++i) {
              for (int j = 0; j <= 10; ++j) {
                offPlane =
                    std::max(offPlane, plane->GetPlane().DistanceTo(result->EvalPoint(
                                           QelSurParam(i / 10.0, j / 10.0, result->GetLimits()))));
              }
            }
            EXPECT_LT(offPlane, factory->GetResolution(0));
            // The former level keeps its folds.
            const bool apexBlend = method == 2 && kind != Ruled::kCylinder && !inner;
            const bool frustumFold = method == 4 && kind == Ruled::kConeFromApex && inner;
            if (!apexBlend && !frustumFold) continue;
            std::unique_ptr<QelDevelopRuledSurface> former(CreateDevelopRuledSurface(
                factory.get(),
                GetVyrSoftwareConfiguration(
                    QelVyrVersionLevel_RuledDevelopment_BlendsFollowMovingEnds - 1),
                ruled, rectangle, plane, QelSkillAdvanced));
            former->SetMethod(method);
            ASSERT_EQ(former->Run(), 0);
            EXPECT_GT(WorstLineMiss(*ruled, rectangle, *former, exchanged, kind), 100);
          }
        }
      }
    }
  }
}

// The length of a curve from 20000 chords over its limits.
double CurveChordLength(const QelCurve& curve) {
  const double t0 = curve.GetStartLimit().GetParam(), t1 = curve.GetEndLimit().GetParam();
  double length = 0;
  QelMathPoint previous = curve.EvalPoint(curve.CreateParam(t0));
  for (int i = 1; i <= 20000; ++i) {
    const QelMathPoint next = curve.EvalPoint(curve.CreateParam(t0 + (t1 - t0) * i / 20000.0));
    length += previous.DistanceTo(next);
    previous = next;
  }
  return length;
}

// The support of a p-line across the rulings of each developable surface of the families, laid
// flat and placed on a turned target axis: the result lies in the axis's plane, the p-line carried
// onto it keeps its length, and the middle of the flat curve stands on the axis's origin with its
// tangent along the axis's first direction, all within the resolution; the flat curve runs with
// that direction when the curve in space does.
TEST(DevelopmentFamiliesTest, FlattenedSupportsKeepTheirCurvesAndLandOnTheTarget) {
  const std::pair<Ruled, const char*> kinds[] = {{Ruled::kCylinder, " cylinder"},
                                                 {Ruled::kCone, " cone"}};
  for (const FamilyRow& row : test::AllFamilyRows()) {
    for (const auto& [kind, name] : kinds) {
      SCOPED_TRACE(row.Name() + name);
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      const QelNurbsCurve* curve = test::FamilyCurve(*factory, row);
      QelNurbsSurface* ruled = RuledOver(*factory, *curve, kind, row);
      const QelSurLimits l = ruled->GetLimits();
      // Across the rulings, short of the cone's apex at the high v.
      QelPLine* across = factory->CreatePLine(QelSurParam(0.9 * l.GetULow() + 0.1 * l.GetUHigh(),
                                                          0.9 * l.GetVLow() + 0.1 * l.GetVHigh()),
                                              QelSurParam(0.15 * l.GetULow() + 0.85 * l.GetUHigh(),
                                                          0.4 * l.GetVLow() + 0.6 * l.GetVHigh()),
                                              ruled);
      const QelMathPoint origin = row.Origin() + QelMathVector(3, -7, 11) * row.size;
      const QelMathVector first(0.6, 0.8, 0), second(-0.48, 0.36, 0.8);
      const QelMathAxis target(origin, first, second, first.Cross(second));
      QelPlane* plane = development_fixtures::TargetPlane(*factory);
      std::unique_ptr<QelSurfaceFlattener> flattener(CreateSurfaceFlattener(
          factory.get(), config, across, across->GetLimits(), plane, QelSkillAdvanced));
      flattener->SetSurface(ruled, l, false);
      flattener->SetCurve(across, across->GetLimits());
      flattener->SetTargetAxis(target);
      flattener->SetScaleRatio(1);
      ASSERT_EQ(flattener->Run(), 0);
      QelSurface* result = flattener->GetResult();
      ASSERT_NE(result, nullptr);
      const double resolution = factory->GetResolution(0);
      const QelMathPlane axisPlane(origin, first, second);
      double offPlane = 0;
      for (int i = 0; i <= 20; ++i) {
        for (int j = 0; j <= 20; ++j) {
          const QelSurParam at(i / 20.0, j / 20.0, result->GetLimits());
          offPlane = std::max(offPlane, axisPlane.DistanceTo(result->EvalPoint(at)));
        }
      }
      EXPECT_LT(offPlane, resolution);
      QelPCurve* flat = nullptr;
      flattener->TransferPCurve(ruled, result, across, flat, -1);
      ASSERT_NE(flat, nullptr);
      EXPECT_NEAR(CurveChordLength(*flat), CurveChordLength(*across), resolution);
      const double t0 = flat->GetStartLimit().GetParam(), t1 = flat->GetEndLimit().GetParam();
      const QelCrvParam middle = flat->CreateParam((t0 + t1) / 2);
      EXPECT_LT(flat->EvalPoint(middle).DistanceTo(origin), resolution);
      const QelMathVector tangent = flat->EvalFirstDeriv(middle).Normalized();
      EXPECT_LT(tangent.Cross(first).Norm(), factory->GetResolution(1));
      // Along the first direction when it follows the curve in space, else against it.
      const double a0 = across->GetStartLimit().GetParam(), a1 = across->GetEndLimit().GetParam();
      const QelMathVector inSpace = across->EvalFirstDeriv(across->CreateParam((a0 + a1) / 2));
      EXPECT_GT(tangent.Dot(first) * inSpace.Dot(first), 0);
    }
  }
}

// A flattener placed by a curve other than its p-curve needs the p-curve's support to lie in the
// target plane: a plane patch of the target plane moved within it is taken, one turned 1e-3 rad
// out of it or lifted off it by ten resolutions is refused, at every model size and far out in a
// turned frame. The two tests compared a sine and one minus a cosine with a length: at size 1e-3
// a hundred out the rounding of the moved origin, some 1e-14 over a gap of 4e-4, refused the
// patch lying in the plane, and at size 1e3 the turned one, 10 resolutions off the plane at the
// model's reach, was taken (one row and five).
TEST(DevelopmentFamiliesTest, FlattenerTakesASupportInTheTargetPlaneAtEverySize) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const QelNurbsCurve* curve = test::FamilyCurve(*factory, row);
    QelNurbsSurface* ruled = RuledOver(*factory, *curve, Ruled::kCylinder, row);
    const QelSurLimits l = ruled->GetLimits();
    QelPLine* across =
        factory->CreatePLine(QelSurParam(0.1, 0.1, l), QelSurParam(0.85, 0.6, l), ruled);
    const QelMathPoint origin = row.Place(QelMathVector(3, -7, 11));
    const QelMathVector first = row.Turn(QelMathVector(0.6, 0.8, 0));
    const QelMathVector second = row.Turn(QelMathVector(-0.48, 0.36, 0.8));
    const QelMathVector normal = first.Cross(second);
    QelPlane* plane = factory->CreatePlane(QelMathPlane(origin, first, second));
    const double resolution = factory->GetResolution(0);
    const QelMathPoint moved = origin + (first * 0.3 - second * 0.2) * row.size;
    const double tilt = 1e-3;
    const struct {
      const char* name;
      QelMathPlane support;
      int expected;
    } supports[] = {
        {" in the plane", QelMathPlane(moved, first, second), 0},
        {" turned out of it",
         QelMathPlane(moved, first, second * std::cos(tilt) + normal * std::sin(tilt)), -1},
        {" lifted off it", QelMathPlane(moved + normal * (10 * resolution), first, second), -1},
    };
    for (const auto& support : supports) {
      SCOPED_TRACE(row.Name() + support.name);
      QelPlane* patch = factory->CreatePlane(support.support);
      QelPLine* onPatch = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(row.size, 0), patch);
      std::unique_ptr<QelSurfaceFlattener> flattener(CreateSurfaceFlattener(
          factory.get(), config, onPatch, onPatch->GetLimits(), plane, QelSkillAdvanced));
      flattener->SetSurface(ruled, l, false);
      flattener->SetCurve(across, across->GetLimits());
      flattener->SetTargetAxis(QelMathAxis(origin, first, second, normal));
      flattener->SetScaleRatio(1);
      EXPECT_EQ(flattener->Run(), support.expected);
      EXPECT_EQ(flattener->GetResult() != nullptr, support.expected == 0);
    }
  }
}

// The transfer between each ruled surface of the families and its development, rulings along v or
// along u: the map it finds sends the support's rectangle onto the development's result limits,
// and the points of the support's rulings at both directrices to the points of the development that
// keep the rulings' lengths; the reversed transfer gives its inverse.
TEST(DevelopmentFamiliesTest, CurveTransferMapsTheSupportOntoItsDevelopment) {
  const std::pair<Ruled, const char*> kinds[] = {{Ruled::kCylinder, " cylinder"},
                                                 {Ruled::kWarped, " warped"}};
  for (const FamilyRow& row : test::AllFamilyRows()) {
    for (const auto& [kind, name] : kinds) {
      for (const bool exchanged : {false, true}) {
        SCOPED_TRACE(row.Name() + name + (exchanged ? " exchanged" : ""));
        DevelopedRuled developed = DevelopRuled(row, kind, exchanged);
        QelGeoFactory* factory = developed.factory.get();
        QelNurbsSurface* ruled = developed.ruled;
        QelDevelopRuledSurface* development = developed.development.get();
        QelSoftwareConfiguration* config = developed.config;
        QelSurface* image = development->GetResult();
        ASSERT_NE(image, nullptr);
        QelSurLimits imageLimits;
        ASSERT_TRUE(development->GetResultLimits(imageLimits));
        QelSurLimits supportLimits = ruled->GetLimits();
        QelSurface* support = ruled;
        std::unique_ptr<QelFrFCurveTransferForDevelop> forward(CreateFrFCurveTransferForDevelop(
            factory, config, support, image, ruled, supportLimits, imageLimits, 0, QelSkillBasic));
        std::unique_ptr<QelFrFCurveTransferForDevelop> backward(CreateFrFCurveTransferForDevelop(
            factory, config, image, support, ruled, imageLimits, supportLimits, 1, QelSkillBasic));
        QelMathTransformation2D map, back;
        forward->GetTransfoInformation(map);
        backward->GetTransfoInformation(back);
        const QelSurLimits& s = ruled->GetLimits();
        const double resolution = factory->GetResolution(0);
        double ruling = 0, corner = 0, inverse = 0;
        ASSERT_EQ(development->GetRuleDirection(), exchanged ? 2 : 1);
        for (int i = 0; i <= 100; ++i) {
          // The two ends of a ruling: along v, or along u when exchanged.
          const double w = i / 100.0;
          const QelMathPoint2D endA =
              exchanged
                  ? QelMathPoint2D(s.GetULow(), s.GetVLow() + (s.GetVHigh() - s.GetVLow()) * w)
                  : QelMathPoint2D(s.GetULow() + (s.GetUHigh() - s.GetULow()) * w, s.GetVLow());
          const QelMathPoint2D endB = exchanged ? QelMathPoint2D(s.GetUHigh(), endA[1])
                                                : QelMathPoint2D(endA[0], s.GetVHigh());
          const QelMathPoint2D a = map * endA;
          const QelMathPoint2D b = map * endB;
          const double truth = ruled->EvalPoint(QelSurParam(endA[0], endA[1]))
                                   .DistanceTo(ruled->EvalPoint(QelSurParam(endB[0], endB[1])));
          ruling =
              std::max(ruling, std::abs(image->EvalPoint(QelSurParam(a[0], a[1]))
                                            .DistanceTo(image->EvalPoint(QelSurParam(b[0], b[1]))) -
                                        truth));
          const QelMathPoint2D fromA = back * a, fromB = back * b;
          inverse = std::max({inverse, std::hypot(fromA[0] - endA[0], fromA[1] - endA[1]),
                              std::hypot(fromB[0] - endB[0], fromB[1] - endB[1])});
        }
        const QelMathPoint2D low = map * QelMathPoint2D(s.GetULow(), s.GetVLow());
        const QelMathPoint2D high = map * QelMathPoint2D(s.GetUHigh(), s.GetVHigh());
        corner = std::max({std::abs(low[0] - imageLimits.GetULow()),
                           std::abs(low[1] - imageLimits.GetVLow()),
                           std::abs(high[0] - imageLimits.GetUHigh()),
                           std::abs(high[1] - imageLimits.GetVHigh())});
        EXPECT_LT(ruling, resolution);
        EXPECT_LT(corner,
                  1e-9 * (1 + std::abs(imageLimits.GetUHigh()) + std::abs(imageLimits.GetVHigh())));
        EXPECT_LT(inverse, 1e-9 * (1 + std::abs(s.GetUHigh()) + std::abs(s.GetVHigh())));
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
