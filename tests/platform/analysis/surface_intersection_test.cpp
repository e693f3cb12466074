#include "galvorn/platform/analysis/intersection.h"

#include <cmath>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/plane.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

/// A closed form of a surface: the signed distance of a point from it.
using Implicit = std::function<double(const QelMathPoint&)>;

/// The distance from the axis of a cylinder, minus its radius.
Implicit CylinderOf(const QelMathAxis& axis, double radius) {
  return [=](const QelMathPoint& point) {
    return QelMathLine(axis.GetOrigin(), axis.GetThirdDirection()).DistanceTo(point) - radius;
  };
}

class SurfaceIntersection : public MeasuringTest {
 protected:
  /// The curves of a run. Each is sampled: its two p-curves agree at equal parameters within a
  /// tenth of the resolution, and their points satisfy both closed forms as closely.
  std::vector<QelEdgeCurve*> Curves(QelIntersectionSurSur& intersection, const Implicit& first,
                                    const Implicit& second) {
    std::vector<QelEdgeCurve*> curves;
    CheckCurves(intersection, first, second, curves);
    EXPECT_EQ(intersection.GetNumberOfCurves(), std::ssize(curves));
    return curves;
  }

  void CheckCurves(QelIntersectionSurSur& intersection, const Implicit& first,
                   const Implicit& second, std::vector<QelEdgeCurve*>& curves) {
    const double bound = factory->GetResolution(0) / 10;
    for (intersection.BeginCurves(); intersection.NextCurve();) {
      QelEdgeCurve* curve = intersection.GetEdgeCurve();
      QelEdgeCurveIterator leaves(curve);
      const QelCurve* onFirst = leaves.Next();
      const QelCurve* onSecond = leaves.Next();
      const QelCrvLimits limits = curve->GetLimits();
      for (int i = 0; i <= 400; ++i) {
        const QelCrvParam t(limits.GetLowValue() + limits.GetLength() * i / 400);
        const QelMathPoint a = onFirst->EvalPoint(t);
        const QelMathPoint b = onSecond->EvalPoint(t);
        ASSERT_THAT(b, IsNear(a, bound)) << i;
        ASSERT_NEAR(first(a), 0, bound) << i;
        ASSERT_NEAR(second(a), 0, bound) << i;
      }
      curves.push_back(curve);
    }
  }

  static bool IsClosed(const QelCurve& curve, double tolerance) {
    return curve.EvalPoint(curve.GetStartLimit())
               .DistanceTo(curve.EvalPoint(curve.GetEndLimit())) <= tolerance;
  }

  QelSurParam ParamOn(const QelSurface* surface, const QelMathPoint& point) const {
    QelSurParam param;
    EXPECT_TRUE(surface->GetParam(point, param));
    return param;
  }
};

TEST_F(SurfaceIntersection, ThinCylinderThroughAThickOneGivesTwoClosedCurves) {
  const QelMathAxis thick = sample_surfaces::Frame();
  // Crossing the axis of the thick one at a slant, away from its origin.
  const QelMathVector slant =
      (thick.GetFirstDirection() + thick.GetThirdDirection() * 0.4).Normalized();
  const QelMathAxis thin(thick.EvalPoint(0, 0, 2), thick.GetSecondDirection(),
                         slant.Cross(thick.GetSecondDirection()), slant);
  const QelSurface* big = factory->CreateCylinder(thick, 5, -15, 20, 0.4, 0.4 + Qel2PI);
  const QelSurface* small = factory->CreateCylinder(thin, 3, -12, 14, 0, Qel2PI);
  const auto intersection = Own(QelCreateIntersection(factory, big, small));
  const std::vector<QelEdgeCurve*> curves =
      Curves(*intersection, CylinderOf(thick, 5), CylinderOf(thin, 3));
  ASSERT_EQ(curves.size(), 2u);
  for (const QelEdgeCurve* curve : curves) {
    EXPECT_TRUE(IsClosed(*curve, factory->GetResolution(0) / 10));
  }
  intersection->BeginCurves();
  intersection->NextCurve();
  EXPECT_EQ(intersection->GetExits(), nullptr);
  EXPECT_FALSE(intersection->IsUnstable());
}

// Equal cylinders whose axes cross at right angles meet along two ellipses, in the planes x = z and
// x = -z of the thick frame. They are tangent where the ellipses cross.
TEST_F(SurfaceIntersection, MitreOfEqualCylindersFollowsTheSeededEllipse) {
  const QelMathAxis upright = sample_surfaces::Frame();
  const QelMathAxis across(upright.GetOrigin(), upright.GetSecondDirection(),
                           upright.GetThirdDirection(), upright.GetFirstDirection());
  const QelSurface* first = factory->CreateCylinder(upright, 4, -6, 6, 0, Qel2PI);
  const QelSurface* second = factory->CreateCylinder(across, 4, -6, 6, 0, Qel2PI);
  const auto onEllipse = [&](double angle) {
    return upright.EvalPoint(4 * std::cos(angle), 4 * std::sin(angle), 4 * std::cos(angle));
  };
  const Implicit inPlane = [&](const QelMathPoint& point) {
    const QelMathVector offset = point - upright.GetOrigin();
    return (offset.Dot(upright.GetFirstDirection()) - offset.Dot(upright.GetThirdDirection())) /
           std::sqrt(2);
  };
  QelSetOfSurParams seedsOnFirst;
  QelSetOfSurParams seedsOnSecond;
  for (const double angle : {2.5, 4.0, 5.5}) {
    seedsOnFirst.Append(ParamOn(first, onEllipse(angle)));
    seedsOnSecond.Append(ParamOn(second, onEllipse(angle)));
  }

  for (const bool onlyBetween : {false, true}) {
    SCOPED_TRACE(onlyBetween);
    const auto intersection =
        Own(QelCreateIntersectionWithInits(factory, nullptr, first, second, QelSkillAdvanced));
    intersection->SetInitialPoints(seedsOnFirst, seedsOnSecond);
    intersection->SetOnlyBetweenInits(onlyBetween);
    intersection->Run();
    const std::vector<QelEdgeCurve*> curves =
        Curves(*intersection, CylinderOf(upright, 4), inPlane);
    ASSERT_EQ(curves.size(), 1u);
    intersection->BeginCurves();
    intersection->NextCurve();
    const std::unique_ptr<QelSetOfCrvParams> exits(intersection->GetExits());
    ASSERT_NE(exits, nullptr);
    ASSERT_EQ(exits->GetSize(), 3);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_THAT(curves[0]->EvalPoint(exits->Get(k)), IsNear(onEllipse(k == 1   ? 2.5
                                                                        : k == 2 ? 4.0
                                                                                 : 5.5),
                                                              1e-6));
    }
    EXPECT_LT(exits->Get(1).GetParam(), exits->Get(2).GetParam());
    EXPECT_LT(exits->Get(2).GetParam(), exits->Get(3).GetParam());
    if (onlyBetween) {
      // The stretch from the first seed to the last passes one tangent point, at the angle 3 pi
      // / 2.
      EXPECT_NEAR(exits->Get(1).GetParam(), curves[0]->GetLimits().GetLowValue(), 1e-9);
      EXPECT_NEAR(exits->Get(3).GetParam(), curves[0]->GetLimits().GetHighValue(), 1e-9);
    } else {
      EXPECT_TRUE(IsClosed(*curves[0], factory->GetResolution(0) / 10));
    }
    EXPECT_TRUE(intersection->IsUnstable());
  }
}

// The curve of Viviani: a cylinder of half the radius of a sphere, through its centre and along its
// axis, meets it along a figure eight through both poles, which crosses itself where they touch.
TEST_F(SurfaceIntersection, VivianiCurveRunsFromPoleToPoleThroughTheTangency) {
  const QelMathAxis frame = sample_surfaces::Frame();
  const QelSurface* sphere = factory->CreateSphere(frame, 10, 0, Qel2PI, -QelPI / 2, QelPI / 2);
  const QelMathAxis offAxis(frame.EvalPoint(5, 0, 0), frame.GetFirstDirection(),
                            frame.GetSecondDirection(), frame.GetThirdDirection());
  const QelSurface* cylinder = factory->CreateCylinder(offAxis, 5, -20, 20, 0, Qel2PI);
  const auto intersection = Own(QelCreateIntersection(factory, sphere, cylinder));
  const Implicit onSphere = [&](const QelMathPoint& point) {
    return point.DistanceTo(frame.GetOrigin()) - 10;
  };
  // On a pole the sphere has no (u, v) of its own, so each lobe ends there.
  const std::vector<QelEdgeCurve*> lobes = Curves(*intersection, onSphere, CylinderOf(offAxis, 5));
  ASSERT_EQ(lobes.size(), 2u);
  for (intersection->BeginCurves(); intersection->NextCurve();) {
    EXPECT_TRUE(intersection->IsUnstable());
  }
  for (const QelEdgeCurve* lobe : lobes) {
    for (const QelMathPoint& end :
         {lobe->EvalPoint(lobe->GetStartLimit()), lobe->EvalPoint(lobe->GetEndLimit())}) {
      EXPECT_NEAR(std::abs((end - frame.GetOrigin()).Dot(frame.GetThirdDirection())), 10, 1e-6);
    }
  }
}

// A roof with its ridge at x = 4, a knot line of a degree-1 NURBS, cut by a steep plane.
TEST_F(SurfaceIntersection, CrossingACreaseGivesACorner) {
  QelMathGridOfPoints poles(3, 2);
  const double ridge[] = {0, 4, 10};
  const double height[] = {0, 3, 0};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) poles(i, j) = {ridge[i], 10.0 * j, height[i]};
  }
  const std::vector<double> uKnots = {0, 0.5, 1};
  const std::vector<double> vKnots = {0, 1};
  const QelSurface* roof =
      factory->CreateNurbsSurface(QelKnotVector::CreateClamped(1, uKnots, 1),
                                  QelKnotVector::CreateClamped(1, vKnots, 1), false, poles);
  const QelMathPlane cut(QelMathPoint(0, 3, 0), QelMathVector(1, 0.2, 0), QelMathVector(0, 0, 1));
  const QelSurface* plane = factory->CreatePlane(cut);
  const auto intersection = Own(QelCreateIntersection(factory, roof, plane));
  const Implicit onRoof = [](const QelMathPoint& point) {
    const double x = point.GetX();
    return point.GetZ() - (x <= 4 ? 0.75 * x : 0.5 * (10 - x));
  };
  const Implicit onPlane = [&](const QelMathPoint& point) { return cut.SignedDistanceTo(point); };
  const std::vector<QelEdgeCurve*> curves = Curves(*intersection, onRoof, onPlane);
  ASSERT_EQ(curves.size(), 1u);
  intersection->BeginCurves();
  intersection->NextCurve();
  const std::unique_ptr<QelSetOfCrvParams> corners(intersection->GetCuttingParams());
  ASSERT_NE(corners, nullptr);
  ASSERT_EQ(corners->GetSize(), 1);
  const QelMathPoint corner = curves[0]->EvalPoint(corners->Get(1));
  EXPECT_NEAR(corner.GetX(), 4, 1e-9);
  EXPECT_NEAR(corner.GetZ(), 3, 1e-9);
}

TEST_F(SurfaceIntersection, PlanesMeetOnALineAndSurfacesApartNowhere) {
  const QelMathAxis frame = sample_surfaces::Frame();
  QelPlane* flat = sample_surfaces::Plane(*factory);
  const QelMathPlane& plane = flat->GetPlane();
  const QelSurface* steep = factory->CreatePlane(
      {plane.EvalPoint(3, 0), plane.GetSecondDirection() + plane.GetNormal(), plane.GetNormal()});
  const auto onBoth = Own(QelCreateIntersection(factory, flat, steep));
  const Implicit first = [&](const QelMathPoint& point) { return plane.SignedDistanceTo(point); };
  const Implicit second = [&](const QelMathPoint& point) {
    return QelCast<QelPlane>(steep)->GetPlane().SignedDistanceTo(point);
  };
  const std::vector<QelEdgeCurve*> lines = Curves(*onBoth, first, second);
  ASSERT_EQ(lines.size(), 1u);
  // The plane sample spans v from -10 to 25 at u = 3.
  EXPECT_NEAR(lines[0]->GetLimits().GetLength(), 35, 1e-9);

  const QelSurface* sphere = factory->CreateSphere(frame, 6, 0, Qel2PI, -QelPI / 2, QelPI / 2);
  const QelSurface* far =
      factory->CreateCylinder({frame.EvalPoint(30, 0, 0), frame.GetFirstDirection(),
                               frame.GetSecondDirection(), frame.GetThirdDirection()},
                              4, -5, 5, 0, Qel2PI);
  EXPECT_EQ(Own(QelCreateIntersection(factory, sphere, far))->GetNumberOfCurves(), 0);
  EXPECT_EQ(Own(QelCreateIntersection(factory, sphere, sphere))->GetNumberOfCurves(), 0);
}

TEST_F(SurfaceIntersection, PlanesThatShareABorderMeetAlongAllOfIt) {
  // Two faces folded along a common edge, as at a sharp corner of an extrusion: the edge is a
  // border of both, which rounding puts a hair inside or outside either.
  const QelMathPoint start(2.4, -2.3, 1.5), end(2.9, -0.4, 4.5);
  const QelMathVector along = (end - start).Normalized();
  const QelMathVector folds[2] = {{1, 0, 0}, {0.5, std::sqrt(0.75), 0}};
  const double length = end.DistanceTo(start);
  QelPlane* faces[2];
  for (int f = 0; f < 2; ++f) {
    faces[f] = factory->CreatePlane(QelMathPlane(start, along, folds[f]));
    QelSurParam to;
    faces[f]->GetParam(end, to);
    faces[f]->SetLimits(f == 0 ? QelSurLimits(-0.5, -6, length, to.GetV())
                               : QelSurLimits(-0.5, to.GetV(), length, 7));
  }
  const auto meeting = Own(QelCreateIntersection(factory, faces[0], faces[1]));
  meeting->Run();
  ASSERT_EQ(meeting->GetNumberOfCurves(), 1);
  meeting->BeginCurves();
  meeting->NextCurve();
  QelEdgeCurve* edge = meeting->GetEdgeCurve();
  EXPECT_NEAR(edge->GetLimits().GetLength(), length + 0.5, 1e-9);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// The level z = 1 of a wavy sheet has closed curves inside and open ones across its borders; every
// sample of the sheet near that level lies near one of them.
TEST_F(SurfaceIntersection, LevelOfAWavySheetMissesNoBranch) {
  constexpr int kPoles = 9;
  QelMathGridOfPoints poles(kPoles, kPoles);
  for (int i = 0; i < kPoles; ++i) {
    for (int j = 0; j < kPoles; ++j) {
      poles(i, j) = {10.0 * i, 10.0 * j, 8 * std::sin(0.9 * i) * std::cos(0.7 * j + 0.3)};
    }
  }
  std::vector<double> knots;
  for (int k = 0; k <= kPoles - 3; ++k) knots.push_back(k / (kPoles - 3.0));
  const QelKnotVector vector = QelKnotVector::CreateClamped(3, knots, 1);
  const QelSurface* sheet = factory->CreateNurbsSurface(vector, vector, false, poles);
  const QelMathPlane level(QelMathPoint(0, 0, 1), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0));
  const QelSurface* plane = factory->CreatePlane(level);
  const auto intersection = Own(QelCreateIntersection(factory, sheet, plane));
  const Implicit onPlane = [&](const QelMathPoint& point) { return level.SignedDistanceTo(point); };
  const Implicit anywhere = [](const QelMathPoint&) { return 0.0; };
  const std::vector<QelEdgeCurve*> curves = Curves(*intersection, anywhere, onPlane);
  ASSERT_FALSE(curves.empty());

  std::vector<QelMathPoint> samples;
  for (const QelEdgeCurve* curve : curves) {
    const QelCrvLimits limits = curve->GetLimits();
    for (int i = 0; i <= 2000; ++i)
      samples.push_back(curve->EvalPoint(QelCrvParam(i / 2000.0, limits)));
  }
  int nearLevel = 0;
  for (int i = 0; i <= 200; ++i) {
    for (int j = 0; j <= 200; ++j) {
      const QelMathPoint point = sheet->EvalPoint(sheet->CreateParam(i / 200.0, j / 200.0));
      if (std::abs(point.GetZ() - 1) > 0.02) continue;
      ++nearLevel;
      double nearest = QelMathInfinite;
      for (const QelMathPoint& sample : samples)
        nearest = std::min(nearest, sample.DistanceTo(point));
      ASSERT_LT(nearest, 1.0) << i << " " << j;
    }
  }
  EXPECT_GT(nearLevel, 50);
}

// A seed far from the ellipse where a slanted plane cuts a cylinder: Newton's method cannot take it
// there from where it is given, so it traces the ellipse only when it may first be brought nearer.
TEST_F(SurfaceIntersection, AFarSeedFindsItsCurveOnlyWhenForcedToConverge) {
  const QelMathAxis upright = sample_surfaces::Frame();
  const QelSurface* cylinder = factory->CreateCylinder(upright, 5, -10, 10, 0, Qel2PI);
  const QelMathVector slope = upright.GetFirstDirection() * 2 + upright.GetThirdDirection();
  QelPlane* plane =
      factory->CreatePlane(QelMathPlane(upright.GetOrigin(), slope, upright.GetSecondDirection()));
  plane->SetLimits(QelSurLimits(-20, -20, 20, 20));
  const QelMathVector normal = slope.Cross(upright.GetSecondDirection()).Normalized();
  const Implicit onPlane = [&](const QelMathPoint& point) {
    return (point - upright.GetOrigin()).Dot(normal);
  };
  QelSetOfSurParams onCylinder, onSlant;
  onCylinder.Append(cylinder->CreateParam(0.5, 9));
  onSlant.Append(plane->CreateParam(0, 18));

  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced);
    const auto intersection =
        Own(QelCreateIntersectionWithInits(factory, nullptr, cylinder, plane, QelSkillAdvanced));
    intersection->SetInitialPoints(onCylinder, onSlant);
    intersection->SetForcedConvergeInit(forced);
    intersection->Run();
    const std::vector<QelEdgeCurve*> curves =
        Curves(*intersection, CylinderOf(upright, 5), onPlane);
    ASSERT_EQ(curves.size(), forced ? 1u : 0u);
    if (!forced) continue;
    intersection->BeginCurves();
    intersection->NextCurve();
    const std::unique_ptr<QelSetOfCrvParams> exits(intersection->GetExits());
    ASSERT_NE(exits, nullptr);
    EXPECT_EQ(exits->GetSize(), 1);
  }
}

// A cylinder limited to one angle is a line, which a slanted plane crosses at one point: a point
// and no curve, whatever the seeds ask. The march there has no room to step across the line: it
// stops at once, where steps of no length would pile up points until it gave a branch up, which
// it reports.
TEST_F(SurfaceIntersection, ARectangleOfNoWidthMeetsASurfaceOnNoCurve) {
  const QelMathAxis upright = sample_surfaces::Frame();
  constexpr double kAngle = 0.5;
  QelSurface* line = factory->CreateCylinder(upright, 5, -10, 10, 0, Qel2PI);
  const QelMathVector slope = upright.GetFirstDirection() * 2 + upright.GetThirdDirection();
  QelPlane* plane =
      factory->CreatePlane(QelMathPlane(upright.GetOrigin(), slope, upright.GetSecondDirection()));
  plane->SetLimits(QelSurLimits(-20, -20, 20, 20));
  const QelMathPoint crossing =
      upright.EvalPoint(5 * std::cos(kAngle), 5 * std::sin(kAngle), 2.5 * std::cos(kAngle));
  QelSetOfSurParams onLine, onPlane;
  onLine.Append(ParamOn(line, crossing));
  onPlane.Append(ParamOn(plane, crossing));
  const double u = onLine.Get(1).GetU();
  line->SetLimits(QelSurLimits(u, -10, u, 10));

  const QelReportCounter reports;
  EXPECT_EQ(Own(QelCreateIntersection(factory, line, plane))->GetNumberOfCurves(), 0);
  for (const bool onlyBetween : {false, true}) {
    for (const bool forced : {false, true}) {
      SCOPED_TRACE(testing::Message() << onlyBetween << forced);
      const auto intersection =
          Own(QelCreateIntersectionWithInits(factory, nullptr, line, plane, QelSkillAdvanced));
      intersection->SetInitialPoints(onLine, onPlane);
      intersection->SetOnlyBetweenInits(onlyBetween);
      intersection->SetForcedConvergeInit(forced);
      intersection->Run();
      EXPECT_EQ(intersection->GetNumberOfCurves(), 0);
    }
  }
  EXPECT_EQ(reports.GetCount(QelReportKind::kError), 0);
}

}  // namespace
}  // namespace galvorn
