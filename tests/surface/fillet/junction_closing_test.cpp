#include <gtest/gtest.h>

#include <cmath>

#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// Two patches of 4 x 6 poles meeting along v: the first ends at u index 4, the second starts at
/// u index 1, `gap` away, with next rows 3 and `secondStep` away from the junction.
class JunctionTest : public GeometryTest {
 protected:
  QelNurbsSurface* Patch(bool second, double gap, double secondStep, int polesV = 6) {
    const QelKnotVector u = QelKnotVector::CreateOneArc(3, 0, 1);
    const QelKnotVector v = QelKnotVector::CreateOneArc(polesV - 1, 0, 1);
    QelMathGridOfPoints poles(4, polesV);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < polesV; ++j) {
        const QelMathPoint onJunction(22, 2.0 * j + 0.2 * std::sin(j), 0.3 * j * j - 5);
        const QelMathVector offset =
            second ? QelMathVector(0.003, 0.004, 0) * gap / 0.005 : QelMathVector(0, 0, 0);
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
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(first->GetOneControlPoint(i, j), before1(i - 1, j - 1));
    for (int i = 2; i <= 4; ++i) EXPECT_EQ(second->GetOneControlPoint(i, j), before2(i - 1, j - 1));
  }
  for (int j : {1, 2, 5, 6}) {
    const QelMathPoint a = before1(3, j - 1), an = before1(2, j - 1);
    const QelMathPoint b = before2(0, j - 1), bn = before2(1, j - 1);
    const double da = a.DistanceTo(an), db = b.DistanceTo(bn);
    const QelMathPoint blend =
        QelMathPoint((da * (b - QelMathPoint()) + db * (a - QelMathPoint())) / (da + db));
    EXPECT_LT(first->GetOneControlPoint(4, j).DistanceTo(blend), 1e-12) << j;
  }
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
  EXPECT_EQ(QelFrFFSTopologicalUtilities::HermetizeJunction(config, nullptr, nullptr, 0.001, 0), 1);

  // The same surface twice touches at four corners.
  QelNurbsSurface* self = Patch(false, 0.005, 2);
  EXPECT_EQ(QelFrFFSTopologicalUtilities::HermetizeJunction(config, self, self, 0.001, 0), -1);
}

}  // namespace
}  // namespace galvorn
