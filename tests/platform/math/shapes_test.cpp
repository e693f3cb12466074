// Lines, planes, axes, arcs and boxes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/box_tree.h"
#include "galvorn/platform/math/circle_arc_2d.h"
#include "galvorn/platform/math/line_2d.h"
#include "galvorn/platform/math/transformation.h"
#include "support/matchers.h"
#include "support/random.h"

namespace galvorn {
namespace {

const QelMathVector kNull;

TEST(Line, ClosestPointsOfSkewLinesSpanTheCommonNormal) {
  test::Random random;
  for (int trial = 0; trial < 50; ++trial) {
    const QelMathLine a{random.Point(), random.Vector()}, b{random.Point(), random.Vector()};
    QelMathPoint onA, onB;
    int diagnostic = 0;
    const double distance = a.DistanceTo(b, onA, onB, diagnostic);
    EXPECT_EQ(diagnostic, QelMathLine::kOneClosestPair);
    EXPECT_NEAR(distance, onA.DistanceTo(onB), 1e-10);
    // The shortest segment is perpendicular to both lines, so each end must be the projection of
    // the other. This checks the points without a second distance formula.
    EXPECT_THAT(a.Project(onB), IsNear(onA, 1e-10));
    EXPECT_THAT(b.Project(onA), IsNear(onB, 1e-10));
  }
}

TEST(Line, IntersectionNeedsBothTheToleranceAndTheBound) {
  // The second line passes 0.01 above the x axis at x = 5. Directions are normalised, so
  // parameters are lengths: from y = -2 it takes 2, not 0.5, to get there.
  const QelMathLine x, crossing({5, -2, 0.01}, QelMathVector(0, 4, 0));
  double t, tOther;
  // The three refusals have separate causes: the gap 0.01 exceeds the tolerance, the parameter 5
  // exceeds the bound 4, and a line has no single common point with itself.
  EXPECT_FALSE(x.Intersect(crossing, 10, 0.001, t, tOther));
  EXPECT_FALSE(x.Intersect(crossing, 4, 0.1, t, tOther));
  EXPECT_FALSE(x.Intersect(x, 10, 0.1, t, tOther));
  ASSERT_TRUE(x.Intersect(crossing, 10, 0.1, t, tOther));
  EXPECT_DOUBLE_EQ(t, 5);
  EXPECT_DOUBLE_EQ(tOther, 2);
}

TEST(Line, ParallelAndDegenerateLines) {
  const QelMathPoint point(7, 3, 4);
  // A line through two equal points has no direction and acts as a single point.
  const QelMathLine x, parallel(point, QelMathVector(-2, 0, 0)), degenerate(point, point);
  double t, tOther;
  int diagnostic = 0;
  for (const QelMathLine& other : {parallel, degenerate}) {
    // The distance is that of (3, 4) from the axis. Having no unique closest pair, both cases use
    // the other line's origin, parameter 0, and its foot at 7.
    EXPECT_DOUBLE_EQ(x.DistanceTo(other, t, tOther, diagnostic), 5);
    EXPECT_EQ(std::tuple(t, tOther, diagnostic), std::tuple(7, 0, QelMathLine::kParallel));
  }
  EXPECT_EQ(degenerate.Project({20, 3, 4}), point);
  EXPECT_DOUBLE_EQ(degenerate.DistanceTo({20, 3, 4}), 13);
}

TEST(Line2D, Intersections) {
  const QelMathLine2D line({0.1, 0.2}, QelMathVector2D(3, 4));
  double t, tOther;
  ASSERT_EQ(line.Intersect({{5.1, 4.2}, QelMathVector2D(-7, 0)}, t, tOther),
            QelMathLine2D::kOnePoint);
  // The unit direction (0.6, 0.8) reaches (3.1, 4.2) after 5, and the other line gets there from x
  // = 5.1 after 2.
  EXPECT_NEAR(t, 5, 1e-14);
  EXPECT_NEAR(tOther, 2, 1e-14);
  // Built backwards from two of its own points, the line still counts as the same one, so the
  // sense of the direction does not matter.
  EXPECT_EQ(line.Intersect({line.EvalPoint(7), line.EvalPoint(-1)}, t, tOther),
            QelMathLine2D::kSameLine);
  // A shift of 0.1 in y is a distance of 0.1 * 0.6 = 0.06 across the line, hence parallel by
  // default but the same line within 0.1.
  const QelMathLine2D beside({0.1, 0.3}, QelMathVector2D(3, 4));
  EXPECT_EQ(line.Intersect(beside, t, tOther), QelMathLine2D::kParallel);
  EXPECT_EQ(line.Intersect(beside, t, tOther, 0.1), QelMathLine2D::kSameLine);
  EXPECT_EQ(line.Intersect({{1, 1}, QelMathVector2D()}, t, tOther), QelMathLine2D::kParallel);
}

TEST(Plane, FramesKeepTheFirstDirectionAndTheSideOfTheSecond) {
  const QelMathPlane plane({1, 2, 3}, {2, 0, 0}, {5, -3, 0});
  EXPECT_EQ(plane.EvalPoint(1, 1), QelMathPoint(2, 1, 3));
  EXPECT_EQ(plane.SignedDistanceTo({0, 0, 5}), -2);
  EXPECT_EQ(QelMathPlane(QelMathO, QelMathK).EvalPoint(1, 2), QelMathPoint(1, 2, 0));
  EXPECT_EQ(QelMathPlane(QelMathO, kNull).GetNormal(), QelMathI);

  const QelMathVector v(0.3, -0.5, 0.7);
  EXPECT_THAT(QelMathPlane(QelMathO, v).GetNormal(), IsNear(v.Normalized(), 1e-15));
  // What is left of the second direction across v is only about 1e-8 long. Rounding of about 1e-16
  // grows to 1e-8 when that is normalised, so removing the part along v just once would miss the
  // bound below.
  const QelMathPlane narrow(QelMathO, v, v + QelMathI * 1e-8);
  EXPECT_NEAR(narrow.GetFirstDirection().Dot(narrow.GetSecondDirection()), 0, 1e-15);
  EXPECT_THROW(QelMathPlane(QelMathO, v, v * -2), QelMathInputError);
}

TEST(Plane, CommonLineDoesNotDependOnTheOrigins) {
  test::Random random;
  QelMathPlane a{random.Point(), random.Vector()}, b{random.Point(), random.Vector()};
  QelMathLine line, again;
  ASSERT_EQ(a.Intersect(b, line), QelMathPlane::kOneLine);
  EXPECT_LT(a.DistanceTo(line.EvalPoint(9)) + b.DistanceTo(line.EvalPoint(9)), 1e-10);
  EXPECT_THAT(line.GetDirection(), IsAlong(a.GetNormal().Cross(b.GetNormal()), 1e-14));
  // The line's origin is its point nearest to the world origin. That depends on the line alone,
  // which is why moving the plane origins below must not change it.
  EXPECT_NEAR(line.GetParameter(QelMathO), 0, 1e-10);

  // Both origins slide within their own planes, so the planes stay the same sets of points.
  a.SetOrigin(a.EvalPoint(30, -12));
  b.SetOrigin(b.EvalPoint(-7, 50));
  a.Intersect(b, again);
  EXPECT_THAT(again.GetOrigin(), IsNear(line.GetOrigin(), 1e-10));

  const auto lifted = [&](double height) {
    // The reversed normal shows that planes facing opposite ways can still coincide. The two
    // heights used below lie on either side of the default tolerance.
    return QelMathPlane(a.EvalPoint(3, 4) + a.GetNormal() * height, -a.GetNormal());
  };
  EXPECT_EQ(a.Intersect(lifted(5e-4), line), QelMathPlane::kSamePlane);
  EXPECT_EQ(a.Intersect(lifted(2e-3), line), QelMathPlane::kParallel);
}

TEST(Plane, CutsALine) {
  const QelMathPlane plane({1, 1, 2}, QelMathJ, QelMathI);
  const QelMathLine line({4, 0, 6}, QelMathVector(0, 3, -4));
  double t, u, v;
  ASSERT_TRUE(plane.Intersect(line, t) && plane.Intersect(line, u, v, 1e-12));
  // The line has unit direction (0, 0.6, -0.8) and meets z = 2 after 5, at (4, 3, 2). From the
  // plane's origin that is 2 along J, the first direction, and 3 along I.
  EXPECT_THAT(QelMathVector(t, u, v), IsNear(QelMathVector(5, 2, 3), 1e-14));
  EXPECT_FALSE(plane.Intersect(QelMathLine(), t));
}

TEST(Axis, DependentDirectionsLeaveARightHandedFrame) {
  const QelMathVector a(1, 2, 2), b(0, 1, -3);
  // Each triple is linearly dependent or treated as such, so the call reports failure but must
  // still leave a usable frame.
  const QelMathVector cases[][3] = {{a, a * 2, b},
                                    {a, b, a + b},
                                    {a, -a, a},
                                    {kNull, a, b},
                                    {a, kNull, kNull},
                                    {kNull, a, a},
                                    {kNull, kNull, a},
                                    {kNull, kNull, kNull},
                                    {a * 1e-301, a * 3e-301, b * 1e150}};  // products underflow
  for (const auto& [first, second, third] : cases) {
    QelMathAxis axis;
    EXPECT_EQ(axis.SetDirections(first, second, third), QelMathKO);
    QelMathVector x, y, z;
    axis.GetDirections(x, y, z);
    EXPECT_THAT(x.Cross(y), IsNear(z, 1e-15));
    EXPECT_THAT(y.Cross(z), IsNear(x, 1e-15));
    EXPECT_NEAR(x.Norm(), 1, 1e-15);
    // Holds only if the first axis points along the first input. For a null input both sides are
    // zero and nothing is asked.
    EXPECT_NEAR(x.Dot(first), first.Norm(), 1e-14);
  }
  EXPECT_EQ(QelMathAxis(QelMathO, {2, 0, 0}, {1, 1, 0}, {1, 1, -1}).GetThirdDirection(), -QelMathK);
}

// An axis built on a plane that its first two directions span is the one that they give.
TEST(Axis, OnAPlaneOfItsFirstTwoDirectionsItIsTheFrameTheyGive) {
  test::Random random;
  for (int trial = 0; trial < 40; ++trial) {
    const QelMathVector first = random.Vector(), second = random.Vector();
    const QelMathVector inPlane = first * random.Real(-2, 2) - second * random.Real(-2, 2);
    // Either hand, and a third direction that lies in the plane.
    for (const QelMathVector& third : {random.Vector(), -first.Cross(second), inPlane}) {
      QelMathAxis expected;
      // The third direction that lies in the plane gives a failure here, and the other route must
      // report the same.
      const QelMathDiagnostic answer = expected.SetDirections(first, second, third);
      QelMathPlane base;
      ASSERT_EQ(base.SetDirections(first, second), QelMathOK);
      // The axis starts with valid directions of its own, so a call that left them untouched would
      // be noticed.
      QelMathAxis axis(random.Point(), QelMathI, QelMathJ, QelMathK);
      EXPECT_EQ(axis.SetDirectionsOnPlane(base, third), answer);
      // Equality is exact here and below: both routes must round alike, not merely agree within a
      // tolerance.
      EXPECT_EQ(axis.GetFirstDirection(), expected.GetFirstDirection());
      EXPECT_EQ(axis.GetSecondDirection(), expected.GetSecondDirection());
      EXPECT_EQ(axis.GetThirdDirection(), expected.GetThirdDirection());
      if (answer == QelMathOK) {
        EXPECT_GT(axis.GetThirdDirection().Dot(third), 0);
      }
    }
  }
}

TEST(CircleArc2D, RunsCounterClockwiseThroughTheMiddlePoint) {
  struct Case {
    QelMathPoint2D p1, p2, p3;
    bool clockwise;
  };
  // The flag tells that the three points run clockwise. The arc is stored counter-clockwise, so
  // its start is then the third point. Equal first and third points stand for a full turn, and the
  // last case is nearly straight.
  const Case cases[] = {{{7, 1}, {3, 4}, {1, 2}, false},
                        {{1, 2}, {3, 4}, {7, 1}, true},
                        {{5, 1}, {-4, 0}, {5, -1}, false},
                        {{1, 2}, {3, 4}, {1, 2}, false},
                        {{900, 10}, {940, 10 + 1e-5}, {1000, 10}, true}};
  for (const Case& c : cases) {
    const QelMathCircleArc2D arc(c.p1, c.p2, c.p3);
    const double start = arc.GetStartAngle(), end = arc.GetEndAngle();
    // The allowance grows with the radius. In the last case that is about 40 * 60 / (2 * 1e-5) =
    // 1.2e8, which makes absolute errors near 1e-6 normal.
    const double rounding = 1e-14 * arc.GetRadius();
    // Only the start is reduced to one turn. An arc that crosses angle 0 has an end above 2 pi.
    EXPECT_TRUE(start >= 0 && start < Qel2PI && start < end && end <= start + Qel2PI);
    EXPECT_THAT(arc.EvalPoint(start), IsNear(c.clockwise ? c.p3 : c.p1, rounding));
    EXPECT_THAT(arc.EvalPoint(end), IsNear(c.clockwise ? c.p1 : c.p3, rounding));

    // This angle can be negative, so whole turns are added until it is no longer before the start.
    // It must then fall inside the arc.
    double middle = QelMathVector2D(1, 0).GetAngleTo(c.p2 - arc.GetCenter());
    while (middle < start) middle += Qel2PI;
    EXPECT_LT(middle, end);
    EXPECT_THAT(arc.EvalPoint(middle), IsNear(c.p2, rounding));
  }
}

TEST(CircleArc2D, AlignedPointsAreRefused) {
  QelMathCircleArc2D arc({1, 1}, 2, 0, 1);
  EXPECT_EQ(arc.Set(QelGetDefaultTolerance(), {0, 0}, {1, 5e-10}, {3, 0}), QelMathKO);
  EXPECT_EQ(arc.Set(QelGetDefaultTolerance(), {1, 1}, {1, 1}, {1, 1}), QelMathKO);
  // A refused Set leaves the arc as it was. The constructor has no earlier state to keep and
  // raises instead.
  EXPECT_EQ(arc.GetRadius(), 2);
  EXPECT_THROW(QelMathCircleArc2D({0, 0}, {1, 1}, {2, 2}), QelMathInputError);
}

TEST(Box, Distances) {
  // Limits come in pairs, low then high, for x, y and z. This box is flat in z.
  const QelMathBox box(0, 2, 1, 4, 5, 5);
  EXPECT_EQ(box.DistanceTo(QelMathPoint(1, 2, 5)), 0);
  // The gaps are 1, 2 and 2 along the axes, hence 3. For the next box they are 3, 0 and 4, hence
  // 5.
  EXPECT_EQ(box.DistanceTo(QelMathPoint(-1, 6, 7)), 3);
  EXPECT_EQ(box.DistanceTo(QelMathBox(5, 6, -9, 9, 0, 1)), 5);
  // The boxes share just the corner (2, 4, 5), and touching counts as intersecting.
  EXPECT_TRUE(box.IsIntersecting(QelMathBox(2, 3, 4, 5, 5, 6)));
  EXPECT_FALSE(box.IsIntersecting(QelMathBox(2.5, 3, 1, 4, 5, 6)));
  EXPECT_TRUE(box.IsIntersecting(QelMathBox(2.5, 3, 1, 4, 5, 6), 0.5));
}

TEST(Box, EmptyBoxIsNeutralAndFarFromEverything) {
  QelMathBox empty, box(0, 2, 1, 4, 5, 11);
  // Inflating must not turn an empty box into a real one, as the infinite distances below confirm.
  empty.Inflate(1e30);
  EXPECT_EQ(empty.DistanceTo(QelMathO), QelMathInfinite);
  EXPECT_EQ(box.DistanceTo(empty), QelMathInfinite);
  EXPECT_FALSE(box.IsIntersecting(empty, 1e30) || empty.IsIntersecting(QelMathLine()));
  box.AddInside(empty);
  empty.AddInside(box);
  // Adding the empty box changed nothing, so the sides are still 2, 3 and 6, with diagonal 7.
  EXPECT_EQ(empty.GetDiagonal(), 7);
}

TEST(Box, LineTestAgreesWithAWalkAlongTheLine) {
  test::Random random;
  for (int trial = 0; trial < 300; ++trial) {
    // Boxes flat in up to three directions, and lines parallel to a face or an edge.
    const QelMathPoint corner = random.Point(2);
    QelMathVector diagonal = random.Vector(3), direction = random.Vector();
    // The diagonal is flattened from x upwards and the direction from z downwards. Remainders by 4
    // and 3 meet in all twelve combinations, and at least one component of the direction is left
    // alone.
    for (int k = 0; k < trial % 4; ++k) diagonal[k] = 0;
    for (int k = 0; k < trial % 3; ++k) direction[2 - k] = 0;
    QelMathBox box;
    box.AddInside(corner);
    box.AddInside(corner + diagonal);
    // This line passes through a point of the box, at 0.3 of its diagonal, so it must hit even
    // when the box is flat.
    EXPECT_TRUE(box.IsIntersecting(QelMathLine(corner + diagonal * 0.3 - direction, direction)));

    const QelMathLine line(random.Point(2), direction);
    double nearest = QelMathInfinite;
    // Samples lie 0.01 apart, so the smallest sampled distance exceeds the true one by at most
    // 0.005 within the range walked. The refusal below leaves a margin of 0.01 for this.
    for (double t = -15; t < 15; t += 0.01)
      nearest = std::min(nearest, box.DistanceTo(line.EvalPoint(t)));
    EXPECT_TRUE(box.IsIntersecting(line, nearest + 1e-12));
    // The corner of an inflated box reaches sqrt(3) times the gap.
    if (nearest > 0.02) {
      // For nearest = 1 the tolerance is 0.99 / 1.732 = 0.572. Even a corner of the inflated box
      // is then only 0.99 from the box, short of the line.
      EXPECT_FALSE(box.IsIntersecting(line, (nearest - 0.01) / std::sqrt(3)));
    }
  }
}

TEST(BoxTree, NearestFromARankOnAgreesWithAScanAndKeepsTheFirstOfEqualDistances) {
  // Points on a winding path, every one repeated further on, so that equal distances abound.
  test::Random random(7);
  std::vector<QelMathBox> boxes;
  for (int k = 0; k < 300; ++k) {
    QelMathBox box;
    // The last hundred boxes copy earlier ones with a stride of 3: box 201 repeats box 3, and box
    // 267 repeats 201 % 200 = 1.
    box.AddInside(k < 200 ? QelMathPoint(0.1 * k, 3 * std::sin(0.05 * k), random.Real())
                          : boxes[3 * (k - 200) % 200].GetLow());
    boxes.push_back(box);
  }
  // Emptied only after the copies were made, so its point is still found at rank 250, and before
  // the tree is built.
  boxes[150] = QelMathBox();  // never found
  const QelMathBoxTree tree(boxes);
  for (int trial = 0; trial < 200; ++trial) {
    // Can lie beyond the last rank, in which case nothing may be found.
    const int lowest = random.Integer(0, 320);
    QelMathBox query;
    // Every third query is placed on a stored box, which makes exact ties with its repeat likely.
    query.AddInside(trial % 3 ? random.Point(10) + QelMathVector(10, 0, 0)
                              : boxes[random.Integer(0, 299)].GetLow());
    int expected = -1;
    double least = QelMathInfinite;
    for (int k = std::max(lowest, 0); k < 300; ++k) {
      const double square = boxes[k].SquareDistanceTo(query);
      // The strict comparison keeps the lowest rank among equals, which is the rule asked of the
      // tree.
      if (!boxes[k].IsEmpty() && (expected < 0 || square < least)) expected = k, least = square;
    }
    // Neither a rank nor the answer for nothing found, so a call that fails to write it is
    // noticed.
    int rank = -2;
    const double distance = tree.FindNearest(query, lowest, rank);
    EXPECT_EQ(rank, expected) << trial;
    EXPECT_EQ(distance, expected < 0 ? QelMathInfinite : std::sqrt(least)) << trial;
  }
}

}  // namespace
}  // namespace galvorn
