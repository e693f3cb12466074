#include "galvorn/platform/analysis/intersection.h"

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "measuring_fixture.h"
#include "support/families.h"

namespace galvorn {
namespace {

using testing::DoubleNear;
using testing::Pointwise;

/// For `Pointwise`: the two points of a pair are within a distance.
MATCHER_P(AreNear, tolerance, "are within " + testing::PrintToString(tolerance)) {
  const double distance = (std::get<0>(arg) - std::get<1>(arg)).Norm();
  *result_listener << "at distance " << distance;
  return distance <= tolerance;
}

class Intersection : public MeasuringTest {
 protected:
  QelCircle* Arc(double radius, const QelMathPoint& center, double from, double to) const {
    return factory->CreateCircle(radius, {center, QelMathK}, from, to);
  }
  /// About the origin of z = 0, at the angle -a at the parameter 7a: clockwise from 3 to 0.3.
  QelCircle* Clockwise() const {
    return factory->CreateCircle(7, {QelMathO, QelMathVector(1, 0, 0), QelMathVector(0, -1, 0)}, -3,
                                 -0.3);
  }

  /// The points of a curve-surface intersection, each checked to lie on both.
  std::vector<QelMathPoint> Points(const QelCurve* curve, const QelSurface* surface) {
    const auto intersection = Own(QelCreateIntersection(factory, curve, surface));
    std::vector<QelMathPoint> points;
    for (intersection->BeginPoints(); intersection->NextPoint();) {
      const QelMathPoint onCurve = curve->EvalPoint(intersection->GetCrvParam());
      EXPECT_THAT(surface->EvalPoint(intersection->GetSurParam()), IsNear(onCurve, 1e-9));
      points.push_back(onCurve);
    }
    EXPECT_EQ(intersection->GetNumberOfPoints(), std::ssize(points));
    return points;
  }
};

TEST_F(Intersection, CurvePairsGiveEachMeetingOnce) {
  const struct {
    const char* name;
    const QelCurve* first;
    const QelCurve* second;
    std::vector<double> firstParams;  ///< of the points
    std::vector<double> secondParams;
    int overlaps;
    /// At a tangency the distance grows with the square of the offset, so rounding leaves its place
    /// uncertain by about the root of the noise.
    double paramTolerance = 1e-9;
  } cases[] = {
      {"skew apart",
       factory->CreateLine(QelMathO, QelMathVector(1, 0, 0)),
       factory->CreateLine(QelMathPoint(5, 2, 3), QelMathVector(1, 1, 0)),
       {},
       {},
       0},
      {"skew crossing",
       factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(11, 2, 3)),
       factory->CreateLine(QelMathPoint(4, -1, 3), QelMathPoint(4, 5, 3)),
       {3},
       {3},
       0},
      {"parallel",
       factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(10, 0, 0)),
       factory->CreateLine(QelMathPoint(12, 3, 4), QelMathPoint(6, 3, 4)),
       {},
       {},
       0},
      {"crossing at a knot",
       Polyline({{0, 0, 0}, {2, 1, 0}, {5, 0, 0}}),
       factory->CreateLine(QelMathPoint(2, 1, -1), QelMathPoint(2, 1, 3)),
       {1},
       {1},
       0},
      {"touching at the ends",
       factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(3, 4, 0)),
       factory->CreateLine(QelMathPoint(3, 4, 0), QelMathPoint(9, 9, 9)),
       {5},
       {0},
       0},
      // Radii 5 and 3, centres 8 apart: they touch at (5, 0, 0), at the angles 0 and pi.
      {"tangent circles",
       Arc(5, {0, 0, 0}, -1, 2),
       Arc(3, {8, 0, 0}, 2, 4),
       {0},
       {QelPI * 3},
       0,
       1e-6},
      {"overlapping arcs of opposite sense", QuarterCircle(7), Clockwise(), {}, {}, 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto intersection = Own(QelCreateIntersection(factory, test.first, test.second));
    std::vector<double> firstParams;
    std::vector<double> secondParams;
    for (intersection->BeginPoints(); intersection->NextPoint();) {
      firstParams.push_back(intersection->GetCrvParam(1).GetParam());
      secondParams.push_back(intersection->GetCrvParam(2).GetParam());
    }
    EXPECT_THAT(firstParams, Pointwise(DoubleNear(test.paramTolerance), test.firstParams));
    EXPECT_THAT(secondParams, Pointwise(DoubleNear(test.paramTolerance), test.secondParams));
    for (intersection->BeginPoints(); intersection->NextPoint();) {
      EXPECT_NEAR(test.first->EvalPoint(intersection->GetCrvParam(1))
                      .DistanceTo(test.second->EvalPoint(intersection->GetCrvParam(2))),
                  0, 1e-9);
    }
    EXPECT_EQ(intersection->GetNumberOfCurves(), test.overlaps);
  }
}

TEST_F(Intersection, OverlapOfOppositeSenseMapsOneArcOntoTheOther) {
  // The quarter circle runs from angle 0 to pi / 2 on [3, 5]; they share the angles 0.3 to pi / 2.
  const QelCurve* quarter = QuarterCircle(7);
  const QelCurve* clockwise = Clockwise();
  const auto intersection = Own(QelCreateIntersection(factory, quarter, clockwise));
  ASSERT_EQ(intersection->GetNumberOfCurves(), 1);
  intersection->BeginCurves();
  ASSERT_TRUE(intersection->NextCurve());
  const QelCrvLimits first = intersection->GetCurveLimits(1);
  const QelCrvLimits second = intersection->GetCurveLimits(2);
  const double resolution = factory->GetResolution(0);
  EXPECT_THAT(quarter->EvalPoint(first.GetLow()),
              IsNear(QelMathPoint(7 * std::cos(0.3), 7 * std::sin(0.3), 0), 1e-9));
  EXPECT_NEAR(first.GetHighValue(), 5, 1e-9);
  EXPECT_NEAR(second.GetLowValue(), -3.5 * QelPI, 1e-9);
  EXPECT_NEAR(second.GetHighValue(), -2.1, 1e-9);

  QelEdgeCurve* merged = intersection->GetEdgeCurve();
  ASSERT_NE(merged, nullptr);
  for (int i = 0; i <= 50; ++i) {
    const QelCrvParam t(first.GetLowValue() + first.GetLength() * i / 50);
    EXPECT_THAT(merged->EvalPoint(t), IsNear(quarter->EvalPoint(t), resolution / 10));
  }
}

TEST_F(Intersection, EdgeCurvesGivePointsOnEachOfThem) {
  QelEdgeCurve* first =
      factory->CreateSimCurve(factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(11, 2, 3)));
  QelEdgeCurve* second = factory->CreateSimCurve(Polyline({{4, -1, 3}, {4, 2, 3}, {6, 5, 3}}));
  const auto intersection = Own(QelCreateIntersection(factory, nullptr, first, second));
  ASSERT_EQ(intersection->GetNumberOfPoints(), 1);
  intersection->BeginPoints();
  ASSERT_TRUE(intersection->NextPoint());
  QelPointOnEdgeCurve* onFirst = nullptr;
  QelPointOnEdgeCurve* onSecond = nullptr;
  intersection->GetPoints(onFirst, onSecond);
  EXPECT_EQ(onFirst->GetEdgeCurve(), first);
  EXPECT_EQ(onSecond->GetEdgeCurve(), second);
  EXPECT_THAT(onFirst->GetMathPoint(), IsNear(QelMathPoint(4, 2, 3), 1e-12));
  EXPECT_THAT(onSecond->GetMathPoint(), IsNear(QelMathPoint(4, 2, 3), 1e-12));
  QelTraceCapture capture;
  intersection->DumpOutput(QelVyrOutput::GetOut());
  EXPECT_NE(capture.GetText().find("Points: 1"), std::string::npos);
}

TEST_F(Intersection, LinesPierceATorusFourTimesAndACylinderAtItsSeam) {
  const QelMathAxis frame = sample_surfaces::Frame();
  const QelMathPoint center = frame.GetOrigin();
  const QelMathVector along = frame.GetFirstDirection();
  const QelSurface* torus = factory->CreateTorus(frame, 25, 0, Qel2PI, 7, 0, Qel2PI);
  // Along the seam u = 0 of the torus, which crosses the seam v = 0 at its far point.
  const QelCurve* diameter = factory->CreateLine(center - 40 * along, center + 40 * along);
  EXPECT_THAT(Points(diameter, torus),
              Pointwise(AreNear(1e-9),
                        std::vector<QelMathPoint>{center - 32 * along, center - 18 * along,
                                                  center + 18 * along, center + 32 * along}));

  const QelSurface* cylinder = factory->CreateCylinder(frame, 12, -5, 30, 0, Qel2PI);
  const QelMathPoint level = center + 3 * frame.GetThirdDirection();
  const QelCurve* across = factory->CreateLine(level + 20 * along, level - 20 * along);
  EXPECT_THAT(
      Points(across, cylinder),
      Pointwise(AreNear(1e-9), std::vector<QelMathPoint>{level + 12 * along, level - 12 * along}));
}

// Family surfaces with an end span squeezed to 1e-12 of their range at each side in turn, where a
// parameter's last digit moves the surface by up to a resolution, pierced along the normal at
// points in and beside the span and on its borders: each is crossed at a place a double holds. From
// the level the crossing nearest each point lies on both, and at it, within a thousandth of the
// resolution; before it Newton's steps were settled within that digit's rounding, some crossings
// 20 resolutions off.
TEST_F(Intersection, CrossingsBesideATinyEndSpanAreFoundToTheRoundingOfTheCoordinates) {
  const test::FamilyRow rows[] = {{2, true, 1, 1e4, false, 0.7},
                                  {3, true, 1e3, 1e6, true},
                                  {4, true, 1, 1e5, true, 0.7, true, true}};
  constexpr double kSpan = 1e-12;
  const double fractions[] = {0, 0.5 * kSpan, 2 * kSpan, 0.4, 1 - 2 * kSpan, 1 - 0.5 * kSpan, 1};
  const short former =
      QelVyrVersionLevel_CurveSurfaceIntersection_DescentsWalkedThroughCoarseGrain - 1;
  double worstFormer = 0;
  for (const test::FamilyRow& row : rows) {
    const QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    const double resolution = model->GetResolution(0);
    const QelNurbsSurface* base = test::FamilySurface(*model, row);
    for (int side = 0; side < 4; ++side) {
      SCOPED_TRACE(testing::Message() << row.Name() << " side " << side);
      const QelSurface* surface = test::SqueezedEndSpan(*model, *base, side, kSpan);
      for (const short level : {GetKqfVyrLevel(), former}) {
        double worst = 0;
        for (const double a : fractions) {
          for (const double b : fractions) {
            const QelSurParam at(a, b, surface->GetLimits());
            const QelMathPoint onIt = surface->EvalPoint(at);
            QelMathVector du, dv;
            surface->EvalFirstDeriv(at, du, dv);
            const QelMathVector reach = du.Cross(dv).Normalized() * (0.05 * row.size);
            const QelCurve* line = model->CreateLine(onIt - reach, onIt + reach * 0.7);
            const auto intersection = Own(QelCreateIntersection(
                model.get(), GetVyrSoftwareConfiguration(level), line, surface));
            double nearest = QelMathInfinite;
            for (intersection->BeginPoints(); intersection->NextPoint();) {
              const QelMathPoint onLine = line->EvalPoint(intersection->GetCrvParam());
              const double apart =
                  surface->EvalPoint(intersection->GetSurParam()).DistanceTo(onLine);
              nearest = std::min(nearest, std::max(onLine.DistanceTo(onIt), apart));
            }
            // A crossing not found at all is not read here: the search misses a few beside such a
            // span at every level.
            if (nearest < QelMathInfinite) worst = std::max(worst, nearest);
          }
        }
        if (level == former) {
          worstFormer = std::max(worstFormer, worst / resolution);
        } else {
          EXPECT_LE(worst, 1e-3 * resolution);
        }
      }
    }
  }
  EXPECT_GT(worstFormer, 1.0);
}

TEST_F(Intersection, ATangentCountsOnceAndAStretchInTheSurfaceByItsEnds) {
  const QelMathAxis frame = sample_surfaces::Frame();
  const QelSurface* cylinder = factory->CreateCylinder(frame, 12, -5, 30, 0, Qel2PI);
  // Tangent to the cylinder along the ruling at the angle pi / 2, at the height 4.
  const QelMathPoint touch = frame.EvalPoint(0, 12, 4);
  const QelMathVector across = frame.GetFirstDirection() + frame.GetThirdDirection() * 0.5;
  const QelCurve* tangent = factory->CreateLine(touch - across * 3, touch + across * 2);
  EXPECT_THAT(Points(tangent, cylinder),
              Pointwise(AreNear(1e-6), std::vector<QelMathPoint>{touch}));

  // A segment along a ruling lies in the cylinder from the height -5 on: its ends count.
  const QelCurve* ruling =
      factory->CreateLine(frame.EvalPoint(0, -12, -9), frame.EvalPoint(0, -12, 20));
  EXPECT_THAT(Points(ruling, cylinder),
              Pointwise(AreNear(1e-9), std::vector<QelMathPoint>{frame.EvalPoint(0, -12, -5),
                                                                 frame.EvalPoint(0, -12, 20)}));
}

TEST_F(Intersection, HelixMeetsAPlaneThroughItsAxisAtEachHalfTurn) {
  const QelMathAxis frame = sample_surfaces::Frame();
  QelHelixDefinition definition;
  definition.origin = frame.GetOrigin();
  definition.axisDirection = frame.GetThirdDirection();
  definition.radialDirection = frame.GetFirstDirection();
  definition.radiusFactor = 6;
  definition.heightFactor = 0.8;
  definition.angleFactor = 0.3;
  definition.phase = 0.2;
  const QelCurve* helix = factory->CreateHelix(definition, 1, 40);
  // The plane holds the axis and the radial direction: the angle 0.2 + 0.3 t is a multiple of pi.
  const QelSurface* plane = factory->CreatePlane(
      {frame.GetOrigin(), frame.GetFirstDirection(), frame.GetThirdDirection()});
  const auto intersection = Own(QelCreateIntersection(factory, helix, plane));
  std::vector<double> params;
  for (intersection->BeginPoints(); intersection->NextPoint();) {
    params.push_back(intersection->GetCrvParam().GetParam());
  }
  std::vector<double> expected;
  for (int k = 1; k <= 3; ++k) expected.push_back((k * QelPI - 0.2) / 0.3);
  EXPECT_THAT(params, Pointwise(DoubleNear(1e-10), expected));
}

}  // namespace
}  // namespace galvorn
