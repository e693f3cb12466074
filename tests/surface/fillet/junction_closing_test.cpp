/*
 * Builds pairs of NURBS patches whose borders nearly coincide, closes the gap with
 * HermetizeJunction, and compares the poles and the return code with values worked out beforehand
 * from the same geometry. The call writes into the surfaces it is given, so each expected value
 * comes from pole grids or points copied before it. Those grids count from 0 while the surfaces'
 * pole calls count from 1: pole (4, j) of a surface is before1(3, j - 1). The option and the
 * software level passed in decide which surface gives way and how the end and middle poles are
 * placed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// Two patches of 4 x 6 poles meeting along v: the first ends at u index 4, the second starts at
/// u index 1, `gap` away, with next rows 3 and `secondStep` away from the junction.
class JunctionTest : public GeometryTest {
 protected:
  // Both patches start from the same junction points, so facing poles differ by the offset alone.
  // Their rows also leave the junction along the same direction in each column, which makes the
  // distances to the next rows stand as 3 to `secondStep` for every j.
  QelNurbsSurface* Patch(bool second, double gap, double secondStep, int polesV = 6) {
    const QelKnotVector u = QelKnotVector::CreateOneArc(3, 0, 1);
    // One arc of degree n carries n + 1 poles, so the degree has to follow `polesV`: 6 poles need
    // degree 5. A fixed degree would no longer fit the grid when a test asks for five poles.
    const QelKnotVector v = QelKnotVector::CreateOneArc(polesV - 1, 0, 1);
    QelMathGridOfPoints poles(4, polesV);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < polesV; ++j) {
        const QelMathPoint onJunction(22, 2.0 * j + 0.2 * std::sin(j), 0.3 * j * j - 5);
        // The direction (3, 4, 0) / 5 has length one, so the offset is exactly `gap` long: 0.005
        // gives (0.003, 0.004, 0), and 0.5 gives (0.3, 0.4, 0).
        const QelMathVector offset =
            second ? QelMathVector(0.003, 0.004, 0) * gap / 0.005 : QelMathVector(0, 0, 0);
        // Zero on the junction row of either patch, at i = 3 for the first and i = 0 for the
        // second. The first runs from -9 up to 0 and the second, with a step of 2, from 0 to 6, so
        // they lie on opposite sides of the junction.
        const double step = second ? secondStep * i : -3.0 * (3 - i);
        poles.SetPoint(onJunction + offset + QelMathVector(step, 0.1 * step * j, 0.05 * step), i,
                       j);
      }
    }
    return factory->CreateNurbsSurface(u, v, false, poles);
  }
};

TEST_F(JunctionTest, WritesOneCommonRowIntoBothSurfaces) {
  QelNurbsSurface* first = Patch(false, 0.005, 2);
  QelNurbsSurface* second = Patch(true, 0.005, 2);
  const QelMathGridOfPoints before1 = first->GetControlPoints();
  const QelMathGridOfPoints before2 = second->GetControlPoints();
  ASSERT_EQ(QelFrFFSTopologicalUtilities::HermetizeJunction(config, first, second, 0.001, 0), 0);
  for (int j = 1; j <= 6; ++j) {
    EXPECT_EQ(first->GetOneControlPoint(4, j), second->GetOneControlPoint(1, j)) << j;
    // Only the junction rows may move; the three other rows of each surface must stay equal to the
    // bit.
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(first->GetOneControlPoint(i, j), before1(i - 1, j - 1));
    for (int i = 2; i <= 4; ++i) EXPECT_EQ(second->GetOneControlPoint(i, j), before2(i - 1, j - 1));
  }
  // The two poles at each end are blended, each side weighted by the other side's distance to its
  // next row, so the side with the shorter distance moves less. Here da : db is 3 : 2, which puts
  // the common pole at 3/5 of the gap, 0.003 from the first surface's pole and 0.002 from the
  // second's.
  for (int j : {1, 2, 5, 6}) {
    const QelMathPoint a = before1(3, j - 1), an = before1(2, j - 1);
    const QelMathPoint b = before2(0, j - 1), bn = before2(1, j - 1);
    const double da = a.DistanceTo(an), db = b.DistanceTo(bn);
    const QelMathPoint blend =
        QelMathPoint((da * (b - QelMathPoint()) + db * (a - QelMathPoint())) / (da + db));
    EXPECT_LT(first->GetOneControlPoint(4, j).DistanceTo(blend), 1e-12) << j;
  }
  // The middle poles follow another rule: they lie on the straight line joining the next-row poles
  // of both sides. The cross product with the unit direction is the distance from that line; the
  // position along it is left open.
  for (int j : {3, 4}) {
    const QelMathPoint an = before1(2, j - 1), bn = before2(1, j - 1);
    const QelMathVector line = (bn - an).Normalized();
    EXPECT_LT((first->GetOneControlPoint(4, j) - an).Cross(line).Norm(), 1e-9) << j;
  }
}

TEST_F(JunctionTest, OptionOneMovesOnlyTheSecondAndFlatNextRowsGiveMidpoints) {
  QelNurbsSurface* first = Patch(false, 0.005, 2);
  QelNurbsSurface* second = Patch(true, 0.005, 2);
  const QelMathGridOfPoints before1 = first->GetControlPoints();
  ASSERT_EQ(QelFrFFSTopologicalUtilities::HermetizeJunction(config, first, second, 0.001, 1), 0);
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 6; ++j) EXPECT_EQ(first->GetOneControlPoint(i, j), before1(i - 1, j - 1));
  }
  for (int j = 1; j <= 6; ++j) {
    EXPECT_EQ(second->GetOneControlPoint(1, j), before1(3, j - 1));
  }

  // Next rows lying on the junction rows on both sides: the blends are the midpoints.
  QelNurbsSurface* flat1 = Patch(false, 0.005, 2);
  // Both distances to the next rows become zero below, so weighting by them would divide zero by
  // zero. Equal shares are expected instead, and finite coordinates.
  QelNurbsSurface* flat2 = Patch(true, 0.005, 2);
  for (int j = 1; j <= 6; ++j) {
    flat1->SetOneControlPoint(3, j, flat1->GetOneControlPoint(4, j));
    flat2->SetOneControlPoint(2, j, flat2->GetOneControlPoint(1, j));
  }
  const QelMathGridOfPoints a = flat1->GetControlPoints(), b = flat2->GetControlPoints();
  ASSERT_EQ(QelFrFFSTopologicalUtilities::HermetizeJunction(config, flat1, flat2, 0.001, 0), 0);
  for (int j : {1, 2, 5, 6}) {
    const QelMathPoint middle = a(3, j - 1) + 0.5 * (b(0, j - 1) - a(3, j - 1));
    EXPECT_LT(flat1->GetOneControlPoint(4, j).DistanceTo(middle), 1e-12) << j;
    EXPECT_TRUE(std::isfinite(flat1->GetOneControlPoint(4, j)[0]));
  }
}

TEST_F(JunctionTest, RefusesAndLeavesBothSurfacesUnchanged) {
  struct Case {
    const char* name;
    double gap;
    int polesV;
    int expected;
  };
  // Each case departs from an accepted pair in one respect. The first widens the gap from 0.005 to
  // 0.5; the second keeps the accepted gap and has five poles along v instead of six, so its code
  // cannot come from the corners.
  for (const Case& c : {Case{"far corners", 0.5, 6, -2}, Case{"five poles", 0.005, 5, -3}}) {
    QelNurbsSurface* first = Patch(false, c.gap, 2, c.polesV);
    QelNurbsSurface* second = Patch(true, c.gap, 2, c.polesV);
    const QelMathGridOfPoints before1 = first->GetControlPoints();
    const QelMathGridOfPoints before2 = second->GetControlPoints();
    EXPECT_EQ(QelFrFFSTopologicalUtilities::HermetizeJunction(config, first, second, 0.001, 0),
              c.expected)
        << c.name;
    EXPECT_TRUE(first->GetControlPoints().GetCoords()[0] == before1.GetCoords()[0]);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < c.polesV; ++j) {
        EXPECT_EQ(first->GetOneControlPoint(i + 1, j + 1), before1(i, j));
        EXPECT_EQ(second->GetOneControlPoint(i + 1, j + 1), before2(i, j));
      }
    }
  }
  // Missing surfaces are answered with a positive code, unlike the negative ones for geometry that
  // cannot be joined.
  EXPECT_EQ(QelFrFFSTopologicalUtilities::HermetizeJunction(config, nullptr, nullptr, 0.001, 0), 1);

  // The same surface twice touches at four corners.
  QelNurbsSurface* self = Patch(false, 0.005, 2);
  EXPECT_EQ(QelFrFFSTopologicalUtilities::HermetizeJunction(config, self, self, 0.001, 0), -1);
}

/// A ruled first surface of 2 x 6 poles whose junction row, at u index 2, is curved and whose
/// rulings turn along it, so that its tangent planes at the two corners differ.
QelNurbsSurface* RuledPatch(QelGeoFactory* factory) {
  // Degree 1 across leaves just two rows, so the row next to the junction is also the opposite
  // border. The junction points are those of the fixture's patches, which lets a second patch with
  // the usual gap face this surface.
  const QelKnotVector u = QelKnotVector::CreateOneArc(1, 0, 1);
  const QelKnotVector v = QelKnotVector::CreateOneArc(5, 0, 1);
  QelMathGridOfPoints poles(2, 6);
  for (int j = 0; j < 6; ++j) {
    const QelMathPoint onJunction(22, 2.0 * j + 0.2 * std::sin(j), 0.3 * j * j - 5);
    poles.SetPoint(onJunction, 1, j);
    poles.SetPoint(onJunction - QelMathVector(3, 0.4 * j, 0.5 + 0.2 * j), 0, j);
  }
  return factory->CreateNurbsSurface(u, v, false, poles);
}

/// The distance of a point to the plane through a corner pole spanned by the two legs there.
double OffCornerPlane(const QelMathPoint& point, const QelMathPoint& corner,
                      const QelMathPoint& across, const QelMathPoint& along) {
  // The legs must not be parallel, or the normal has no direction. The absolute value drops the
  // side, which depends on the order of the legs.
  const QelMathVector normal = (corner - across).Cross(along - corner).Normalized();
  return std::fabs((point - corner).Dot(normal));
}

TEST_F(JunctionTest, KeepsTheEndPolesOfATwoPoleSurfaceInItsCornerPlanes) {
  struct Case {
    int option;
    short level;
    bool adjusted;        // the first surface's end poles go to its corner planes
    bool keepsOwnMiddle;  // the second surface keeps its poles 2 to 5
  };
  const short newest = GetKqfVyrLevel();
  // The last level before the end poles are adjusted; the same option 0 must then give a result
  // that leaves the corner planes.
  const short former = QelVyrVersionLevel_Fillet_XScaleRepositioningExtremities - 1;
  for (const Case& c :
       {Case{0, newest, true, false}, Case{-1, newest, true, true}, Case{2, newest, true, false},
        Case{1, newest, false, false}, Case{0, former, false, false}}) {
    SCOPED_TRACE(testing::Message() << "option " << c.option << ", level " << c.level);
    QelNurbsSurface* first = RuledPatch(factory);
    QelNurbsSurface* second = Patch(true, 0.005, 2);
    const QelMathGridOfPoints a = first->GetControlPoints(), b = second->GetControlPoints();
    ASSERT_EQ(QelFrFFSTopologicalUtilities::HermetizeJunction(GetVyrSoftwareConfiguration(c.level),
                                                              first, second, 0.001, c.option),
              0);
    // The corner planes of the ruled surface, from its poles alone.
    auto off = [&](int j) {
      // Each half of the row is held against the plane at its own end. The planes come from the
      // copied grid `a`, since the surface's own poles have already moved when this is called.
      const QelMathPoint pole = first->GetOneControlPoint(2, j);
      return j <= 3 ? OffCornerPlane(pole, a(1, 0), a(0, 0), a(1, 1))
                    : OffCornerPlane(pole, a(1, 5), a(0, 5), a(1, 4));
    };
    // The tangent plane at a corner is spanned by the corner pole and its two neighbours. The
    // neighbour on the opposite border does not move, so keeping poles 1 and 2, and likewise 5 and
    // 6, in the former plane keeps the tangent plane there.
    for (int j : {1, 2, 5, 6}) {
      if (c.adjusted) {
        EXPECT_LT(off(j), 1e-12) << j;
      } else if (c.option != 1) {  // with option 1 the first surface keeps its own poles
        // A lower bound: it shows that the unadjusted poles really leave the planes, without which
        // the tight bound above would prove little.
        EXPECT_GT(off(j), 1e-5) << j;
      }
    }
    if (c.option == 1) {
      for (int j = 1; j <= 6; ++j) EXPECT_EQ(first->GetOneControlPoint(2, j), a(1, j - 1));
    }
    // With option -1 the surfaces share only the corner poles 1 and 6, and the second keeps its
    // own between them; with the other options the whole row is common.
    for (int j = 1; j <= 6; ++j) {
      const bool own = c.keepsOwnMiddle && j >= 2 && j <= 5;
      EXPECT_EQ(second->GetOneControlPoint(1, j),
                own ? b(0, j - 1) : first->GetOneControlPoint(2, j))
          << j;
      EXPECT_EQ(first->GetOneControlPoint(1, j), a(0, j - 1));
    }
  }
}

TEST_F(JunctionTest, RefusesCornersMatchedAcrossADiagonal) {
  // The second surface touches the first's junction ends at its corners (1, 1) and (4, 6).
  QelNurbsSurface* first = Patch(false, 0.005, 2);
  const QelMathPoint start = first->GetOneControlPoint(4, 1), end = first->GetOneControlPoint(4, 6);
  const QelMathVector across = (end - start).AnyOrthogonal().Normalized();
  QelMathGridOfPoints poles(4, 6);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 6; ++j) {
      // At s = r = 0 the pole is `start` and at s = r = 1 it is `end`. The two other corners,
      // where s and r differ by one, fall 10 to either side of the middle of that segment, so the
      // contacts sit on a diagonal and share no border.
      const double s = i / 3.0, r = j / 5.0;
      poles.SetPoint(start + (s + r) / 2 * (end - start) + 10 * (s - r) * across, i, j);
    }
  }
  QelNurbsSurface* second = factory->CreateNurbsSurface(
      QelKnotVector::CreateOneArc(3, 0, 1), QelKnotVector::CreateOneArc(5, 0, 1), false, poles);
  const QelMathGridOfPoints before1 = first->GetControlPoints();
  const QelMathGridOfPoints before2 = second->GetControlPoints();
  // Tried in both orders, as the diagonal belongs to one surface only. The poles are compared once
  // after all four calls, so a change made by any of them would show.
  for (int option : {0, 1}) {
    EXPECT_EQ(QelFrFFSTopologicalUtilities::HermetizeJunction(config, first, second, 0.001, option),
              -3);
    EXPECT_EQ(QelFrFFSTopologicalUtilities::HermetizeJunction(config, second, first, 0.001, option),
              -3);
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 6; ++j) {
      EXPECT_EQ(first->GetOneControlPoint(i + 1, j + 1), before1(i, j));
      EXPECT_EQ(second->GetOneControlPoint(i + 1, j + 1), before2(i, j));
    }
  }
}

TEST_F(JunctionTest, AMiddlePoleFarDownItsLineFallsBackToTheBlendFromTheSecondWay) {
  // The next-row poles at v index 3 lie on a line nearly parallel to the plane of the second
  // surface's junction row, so that the line meets it far beyond them.
  for (short level :
       {short(QelVyrVersionLevel_Fillet_HermetizeJunction2ndWay - 1), GetKqfVyrLevel()}) {
    SCOPED_TRACE(level);
    QelNurbsSurface* first = Patch(false, 0.005, 2);
    QelNurbsSurface* second = Patch(true, 0.005, 2);
    const QelMathPoint b3n = second->GetOneControlPoint(2, 3);
    // The line now gains 0.01 in x for every 3 in y. The second junction row lies at x = 22.003
    // and b3n at 24.003, so the line needs 2 / 0.01 = 200 such steps to reach that plane, about
    // 600 away.
    first->SetOneControlPoint(3, 3, b3n - QelMathVector(0.01, 3, 0));
    const QelMathPoint a3 = first->GetOneControlPoint(4, 3), a3n = first->GetOneControlPoint(3, 3);
    const QelMathPoint b3 = second->GetOneControlPoint(1, 3);
    // Taken after the next-row pole was moved and before the call overwrites the junction row,
    // since the fallback weighs the distances as the call finds them.
    const double da = a3.DistanceTo(a3n), db = b3.DistanceTo(b3n);
    const QelMathPoint blend =
        QelMathPoint((da * (b3 - QelMathPoint()) + db * (a3 - QelMathPoint())) / (da + db));
    QelTraceCapture capture;
    ASSERT_EQ(QelFrFFSTopologicalUtilities::HermetizeJunction(GetVyrSoftwareConfiguration(level),
                                                              first, second, 0.001, 0),
              0);
    const QelMathPoint j3 = first->GetOneControlPoint(4, 3);
    EXPECT_EQ(j3, second->GetOneControlPoint(1, 3));
    const bool secondWay = level >= QelVyrVersionLevel_Fillet_HermetizeJunction2ndWay;
    const bool traced =
        capture.GetText().find(" HermetizeJunction: recadrage correction de pole ") !=
        std::string::npos;
    // The trace tells which way was taken independently of where the pole ended. The text is
    // matched with its spaces, so rewording the message breaks this check.
    EXPECT_EQ(traced, secondWay);
    if (secondWay) {
      EXPECT_LT(j3.DistanceTo(blend), 1e-12);
    } else {
      // The former way leaves the pole on the line, however far out; the bound of ten spacings,
      // about 30, is well below the 600 reached here.
      EXPECT_LT((j3 - a3n).Cross((b3n - a3n).Normalized()).Norm(), 1e-9);  // on the line
      EXPECT_GT(j3.DistanceTo(b3n), 10 * b3n.DistanceTo(a3n));
    }
  }
}

}  // namespace
}  // namespace galvorn
