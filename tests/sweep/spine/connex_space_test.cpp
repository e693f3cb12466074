/*
 * Tests half-spaces of a plane and the region they leave in common, which yields a best point for
 * a spine. A half-space is bounded by a line and keeps the side its direction points to; cutting
 * it with others shortens that line, and an ideal point is then chosen on what remains. The region
 * class combines the ideal points of its sides into one centre. The fixture works in plane
 * coordinates and converts to space at the calls, so expected values can be read as plain 2D
 * numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/sweep/spine/connex_space.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// Coordinates are those of the plane through (4, -1, 2) along (1, 0, 1) / sqrt 2 and (0, 1, 0).
class SpineSpaceTest : public GeometryTest {
 protected:
  QelMathPoint At(double u, double v) const { return plane.EvalPoint(u, v); }
  QelMathVector Along(double u, double v) const {
    return plane.GetFirstDirection() * u + plane.GetSecondDirection() * v;
  }
  QelMathPoint2D InPlane(const QelMathPoint& point) const {
    double u = 0, v = 0;
    plane.Project(point, u, v);
    return {u, v};
  }
  // The direction `side` points into the half that is kept: origin (5, 0) with side (1, 0) keeps x
  // >= 5.
  std::unique_ptr<QelSpineHalfSpace> HalfSpace(const QelFrFObject& model, QelMathPoint2D origin,
                                               QelMathVector2D side, QelMathPoint2D reference) {
    return std::make_unique<QelSpineHalfSpace>(model, At(origin.GetX(), origin.GetY()), plane,
                                               Along(side.GetX(), side.GetY()),
                                               At(reference.GetX(), reference.GetY()));
  }

  /// The connex space of the sides of a regular polygon about (30, 20), whose first side's outer
  /// normal points at `turn`; the reference points are the centre unless given.
  std::unique_ptr<QelSpineConnexSpace> Polygon(const QelFrFObject& model, int sides,
                                               double inradius, double turn,
                                               const std::vector<int>& order,
                                               const QelMathPoint2D* firstReference = nullptr) {
    std::vector<QelMathPoint> a, b, c;
    for (int k : order) {
      // Side k has its outer normal at turn + 2 pi k / sides. For the square with inradius 5 and
      // no turn, side 0 touches at (35, 20) and its second point is (34, 20), one unit inwards,
      // which tells the region class which half to keep.
      const double angle = turn + 2 * QelPI * k / sides;
      const QelMathVector2D outer(std::cos(angle), std::sin(angle));
      const QelMathPoint2D touch = centre + outer * inradius;
      a.push_back(At(touch.GetX(), touch.GetY()));
      b.push_back(At(touch.GetX() - outer.GetX(), touch.GetY() - outer.GetY()));
      // The special reference belongs to side 0 by its number, so it follows that side wherever
      // `order` places it.
      const QelMathPoint2D reference = k == 0 && firstReference ? *firstReference : centre;
      c.push_back(At(reference.GetX(), reference.GetY()));
    }
    return std::make_unique<QelSpineConnexSpace>(model, plane, static_cast<int>(order.size()),
                                                 a.data(), b.data(), c.data());
  }

  const QelMathPlane plane{QelMathPoint(4, -1, 2), QelMathVector(1, 0, 1), QelMathVector(0, 1, 0)};
  const QelMathPoint2D centre{30, 20};
};

TEST_F(SpineSpaceTest, HalfSpacesCutEachOtherAtTheirCorner) {
  QelFrFObject model(factory, config);
  auto right = HalfSpace(model, {5, 0}, {1, 0}, {8, 7});
  auto above = HalfSpace(model, {0, 3}, {0, 1}, {8, 7});
  // One call cuts both half-spaces: `above` is only the argument, yet its ideal point below also
  // starts from the corner (5, 3). The answer is true only when nothing is left in common.
  EXPECT_FALSE(right->Intersect(*above));
  EXPECT_FALSE(right->IsUseless());
  EXPECT_FALSE(above->IsUseless());
  QelMathPoint2D point;
  // The line x = 5 is now bounded at y = 3 and open at the other end, so the ideal point lies 10
  // inside the bound, at y = 13. Likewise the line y = 3 gives x = 5 + 10. The answers 1 and 2
  // differ although both lines have one open end.
  EXPECT_EQ(right->GetIdealPoint(point), 1);
  EXPECT_THAT(point, IsNear(QelMathPoint2D(5, 13), 1e-9));
  EXPECT_EQ(above->GetIdealPoint(point), 2);
  EXPECT_THAT(point, IsNear(QelMathPoint2D(15, 3), 1e-9));

  std::unique_ptr<QelSpineHalfSpace> ideal(right->GetIdealSpace(0.5));
  // Half of the way from the line x = 5 to the reference at x = 8 gives 5 + 0.5 * 3 = 6.5. The new
  // half-space starts unbounded, although the one it came from has been cut.
  EXPECT_NEAR(ideal->GetLine().GetOrigin().GetX(), 6.5, 1e-12);
  EXPECT_EQ(ideal->GetStart(), -QelGetDefaultTolerance().GetInfiniteLength());

  // Facing half-spaces: a strip is left between x = 5 and 9, nothing between 5 and 2.
  auto belowNine = HalfSpace(model, {9, 0}, {-1, 0}, {8, 7});
  auto belowTwo = HalfSpace(model, {2, 0}, {-1, 0}, {0, 7});
  // A new half-space is needed here because `right` already carries the cut made by `above`.
  auto fresh = HalfSpace(model, {5, 0}, {1, 0}, {8, 7});
  EXPECT_FALSE(fresh->Intersect(*belowNine));
  EXPECT_TRUE(fresh->Intersect(*belowTwo));
}

// The step inside an open bound follows the model's scale from the twentieth scale stage on.
TEST_F(SpineSpaceTest, TheStepInsideAnOpenBoundFollowsTheScaleByLevel) {
  QelGeoFactoryPtr small(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(0.01)));
  const struct {
    QelSoftwareConfiguration* configuration;
    double step;
  } cases[] = {{config, 0.1}, {nullptr, 10}};
  // At scale 0.01 the configured model steps 10 * 0.01 = 0.1, while the model without a
  // configuration keeps the step of 10. The half-spaces are made anew in each pass because the
  // step comes from the model they were built with.
  for (const auto& each : cases) {
    SCOPED_TRACE(each.step);
    QelFrFObject model(small.get(), each.configuration);
    auto right = HalfSpace(model, {5, 0}, {1, 0}, {8, 7});
    auto above = HalfSpace(model, {0, 3}, {0, 1}, {8, 7});
    right->Intersect(*above);
    QelMathPoint2D point;
    EXPECT_EQ(right->GetIdealPoint(point), 1);
    EXPECT_THAT(point, IsNear(QelMathPoint2D(5, 3 + each.step), 1e-9));
    EXPECT_EQ(above->GetIdealPoint(point), 2);
    EXPECT_THAT(point, IsNear(QelMathPoint2D(5 + each.step, 3), 1e-9));
  }
}

TEST_F(SpineSpaceTest, ASideOffThePlaneOrAnOriginOffItIsUseless) {
  QelFrFObject model(factory, config);
  // The capture has to exist before the half-spaces, since their constructors are where the
  // incompatible input is reported.
  QelTraceCapture trace;
  const QelMathVector normal = plane.GetNormal();
  // Adding the unit normal tilts the side 45 degrees out of the plane. The second half-space has a
  // good side, but its origin lies 0.1 off the plane.
  QelSpineHalfSpace tilted(model, At(5, 0), plane, (Along(1, 0) + normal).Normalized(), At(8, 7));
  QelSpineHalfSpace away(model, At(5, 0) + normal * 0.1, plane, Along(1, 0), At(8, 7));
  EXPECT_TRUE(tilted.IsUseless());
  EXPECT_TRUE(away.IsUseless());
  QelMathPoint2D untouched(1, 2);
  // The answer 4 means that there is no ideal point, and the caller's point keeps its former
  // value.
  EXPECT_EQ(tilted.GetIdealPoint(untouched), 4);
  EXPECT_THAT(untouched, IsNear(QelMathPoint2D(1, 2), 0.0));
  const std::string text = trace.GetText();
  EXPECT_NE(text.find("Erreur Grave : Side incompatible"), std::string::npos);
  EXPECT_NE(text.find("Erreur Grave : Origine incompatible"), std::string::npos);
}

TEST_F(SpineSpaceTest, TheCentreOfATriangleAndOfASquareInAnyOrder) {
  const QelFrFObject model(factory, config);
  const struct {
    const char* name;
    int sides;
    double inradius;
    double turn;
    std::vector<int> order;
  } cases[] = {
      {"triangle", 3, 10, 0.3, {0, 1, 2}},        {"triangle reordered", 3, 10, 0.3, {2, 0, 1}},
      {"square", 4, 5, 0, {0, 1, 2, 3}},          {"square crossed", 4, 5, 0, {0, 2, 1, 3}},
      {"square reversed", 4, 5, 0, {3, 2, 1, 0}}, {"square shifted", 4, 5, 0, {1, 3, 0, 2}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    auto space = Polygon(model, each.sides, each.inradius, each.turn, each.order);
    QelMathPoint out;
    // The expected result is the centre, not the foot of the given point: (28, 23) already lies
    // inside these polygons, but the sides' ideal points, here their midpoints, decide the answer.
    EXPECT_EQ(space->ProjectPointOnSpace(At(28, 23), out), 0);
    EXPECT_THAT(InPlane(out), IsNear(centre, 1e-9));
  }
}

TEST_F(SpineSpaceTest, FormerLevelAnswersTheMeanOfTheFeet) {
  const QelFrFObject former(factory, nullptr);
  auto space = Polygon(former, 3, 10, 0.3, {0, 1, 2});
  QelMathPoint out;
  EXPECT_EQ(space->ProjectPointOnSpace(At(28, 23), out), 0);
  // For an equilateral triangle, the midpoint of the point and the centre.
  EXPECT_THAT(InPlane(out), IsNear(QelMathPoint2D(29, 21.5), 1e-9));
}

TEST_F(SpineSpaceTest, CheckingAPointAgainstEverySide) {
  const QelFrFObject model(factory, config);
  auto space = Polygon(model, 3, 10, 0.3, {0, 1, 2});
  EXPECT_EQ(space->CheckBestPoint(At(30, 20)), 0);
  // The side lies 10 from the centre, so a point at 10.1 along its outer normal is 0.1 outside.
  const QelMathPoint2D outside = centre + QelMathVector2D(std::cos(0.3), std::sin(0.3)) * 10.1;
  EXPECT_EQ(space->CheckBestPoint(At(outside.GetX(), outside.GetY())), 1);
}

// A reference point on its own side gives a radius of zero, which counts as the zero length:
// that side's ideal point weighs 1e12 against 0.1 for the others.
TEST_F(SpineSpaceTest, AReferenceOnItsOwnSideDrawsTheCentreOntoIt) {
  const QelFrFObject model(factory, config);
  const QelMathVector2D outer(std::cos(0.3), std::sin(0.3));
  const QelMathPoint2D touch = centre + outer * 10;
  // Moving 4 along the side keeps the distance to its line at zero. The other references stay at
  // the centre, at distance 10, hence their weight of 1 / 10.
  const QelMathPoint2D onSide = touch + QelMathVector2D(-outer.GetY(), outer.GetX()) * 4;
  auto space = Polygon(model, 3, 10, 0.3, {0, 1, 2}, &onSide);
  QelMathPoint out;
  EXPECT_EQ(space->ProjectPointOnSpace(At(28, 23), out), 0);
  EXPECT_THAT(InPlane(out), IsNear(touch, 1e-9));
}

TEST_F(SpineSpaceTest, DisjointHalfSpacesLeaveNoRegion) {
  const QelFrFObject model(factory, config);
  // The pairs keep x >= 5 and x <= 2, which have no common point. The output holds 7, 7, 7
  // beforehand so that a write would show.
  const QelMathPoint a[] = {At(5, 0), At(2, 0)};
  const QelMathPoint b[] = {At(6, 0), At(1, 0)};
  const QelMathPoint c[] = {At(8, 0), At(0, 0)};
  QelSpineConnexSpace space(model, plane, 2, a, b, c);
  QelMathPoint out(7, 7, 7);
  EXPECT_EQ(space.ProjectPointOnSpace(At(3, 3), out), 1);
  EXPECT_THAT(out, IsNear(QelMathPoint(7, 7, 7), 0.0));
}

// Without a factory, or without a half-space that bounds anything, nothing is written.
TEST_F(SpineSpaceTest, WithoutFactoryOrUsableSideTheOutputIsUntouched) {
  const QelFrFObject orphan(nullptr, config);
  const QelFrFObject model(factory, config);
  const QelMathVector off = plane.GetNormal() * 0.1;
  // Both points of a side are shifted by the same offset, so its direction stays in the plane and
  // only the origin is off it. Unshifted, the sides would leave the strip from 2 to 5, so the
  // answer 2 does not come from an empty region.
  const QelMathPoint origins[] = {At(5, 0) + off, At(2, 0) + off};
  const QelMathPoint inner[] = {At(4, 0) + off, At(3, 0) + off};
  const QelMathPoint references[] = {At(3, 0), At(4, 0)};
  // The counter is made before the spaces so that it also sees reports from their construction.
  QelReportCounter reports;
  auto unmade = Polygon(orphan, 3, 10, 0.3, {0, 1, 2});
  QelSpineConnexSpace useless(model, plane, 2, origins, inner, references);
  const struct {
    const char* what;
    QelSpineConnexSpace* space;
    int answer;
  } cases[] = {{"no factory", unmade.get(), 1}, {"every side off the plane", &useless, 2}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    QelMathPoint out(7, 7, 7);
    EXPECT_EQ(each.space->ProjectPointOnSpace(At(28, 23), out), each.answer);
    EXPECT_THAT(out, IsNear(QelMathPoint(7, 7, 7), 0.0));
  }
  EXPECT_GE(reports.GetCount(QelReportKind::kNull), 1);
}

}  // namespace
}  // namespace galvorn
