#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fill_measures.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/fill_surface.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// A four-sided hole on a tilted plane 2,000 units from the origin, every side asked tangency:
// p-lines and one p-NURBS side (the second) on knots of its own, the third side given reversed.
struct PlanarHole {
  const QelPlane* support = nullptr;
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
};

// `second` holds the (u, v) poles of the second side, from (9, 1) to (8, 7), of degree
// poles - 1 on one arc.
PlanarHole MakeHole(const QelGeoFactory& factory, const std::vector<double>& second) {
  PlanarHole hole;
  hole.support =
      factory.CreatePlane(QelMathPlane(QelMathPoint(2000, -40, 7), QelMathVector(0.6, 0.8, 0),
                                       QelMathVector(-0.32, 0.24, 0.916515138991168)));
  const auto line = [&](double u0, double v0, double u1, double v1) {
    hole.curves.push_back(factory.CreatePLine(hole.support->CreateParam(u0, v0),
                                              hole.support->CreateParam(u1, v1), hole.support));
  };
  line(0, 0, 9, 1);
  const int degree = static_cast<int>(second.size()) / 2 - 1;
  hole.curves.push_back(
      factory.CreatePNurbs(QelKnotVector::CreateClamped(degree, std::vector<double>{-3, 2}, 1),
                           false, second.data(), nullptr, hole.support));
  line(-1, 6, 8, 7);
  line(-1, 6, 0, 0);
  for (const QelCurve* curve : hole.curves) hole.limits.push_back(curve->GetLimits());
  return hole;
}

class FourSidedLowDegreeTest : public GeometryTest {
 protected:
  std::unique_ptr<QelFillSurface> Fill(const PlanarHole& hole, short level) {
    std::unique_ptr<QelFillSurface> fill(
        CreateFillSurface(factory, 4, const_cast<const QelCurve**>(hole.curves.data()),
                          const_cast<QelCrvLimits*>(hole.limits.data()), QelSkillAdvanced));
    fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    for (int side = 1; side <= 4; ++side) fill->SetContinuity(side, 1);
    fill->SetSurfaceParameters(2, 2, 0, 0);
    return fill;
  }

  // The fill's one patch: a C2 biquadratic of one arc each way, in the plane, that holds every
  // side within the fill's tolerances, read at 41 points a side.
  void ExpectOneBiquadraticOnItsSides(QelFillSurface& fill, const PlanarHole& hole) {
    ASSERT_EQ(fill.GetNumberOfSurfaces(), 1);
    fill.Beginning();
    ASSERT_TRUE(fill.Next());
    const auto* surface = dynamic_cast<const QelNurbsSurface*>(fill.GetSurface()[0]);
    ASSERT_NE(surface, nullptr);
    EXPECT_LE(surface->GetKnotVectorU()->GetDegree(), 2);
    EXPECT_LE(surface->GetKnotVectorV()->GetDegree(), 2);
    EXPECT_EQ(surface->GetKnotVectorU()->GetNumberOfArcs(), 1);
    EXPECT_EQ(surface->GetKnotVectorV()->GetNumberOfArcs(), 1);

    const QelMathPlane& plane = hole.support->GetPlane();
    for (int i = 1; i <= surface->GetNumberOfControlPointsU(); ++i) {
      for (int j = 1; j <= surface->GetNumberOfControlPointsV(); ++j) {
        EXPECT_LT(plane.DistanceTo(surface->GetOneControlPoint(i, j)), 1e-9) << i << " " << j;
      }
    }
    double tolerance = 0, angle = 0;
    fill.GetTolerance(0, tolerance);
    fill.GetTolerance(1, angle);
    fill_test::NearestPatches nearest(factory, {fill.GetSurface()[0]});
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i <= 40; ++i) {
        const QelMathPoint point = hole.curves[k]->EvalPoint(QelCrvParam(i / 40.0, hole.limits[k]));
        QelMathVector normal;
        EXPECT_LE(nearest.Nearest(point, nullptr, normal), tolerance) << "side " << k + 1;
        EXPECT_LE(fill_test::Degrees(normal, plane.GetNormal()), angle) << "side " << k + 1;
      }
    }
  }
};

// Asked degree 2, the one patch of a hole whose sides are lines and a parabola is one C2
// biquadratic of one arc each way: it lies in the plane and holds every side. Before the fill took
// the patch on one arc it kept the knots of its strips, where a degree 2 is only C1, and the hole
// was refused "C2" as every fill of degree 2 was.
TEST_F(FourSidedLowDegreeTest, LinesAndAParabolaFillOneBiquadratic) {
  const PlanarHole hole = MakeHole(*factory, {9, 1, 9.8, 4, 8, 7});
  std::unique_ptr<QelFillSurface> fill = Fill(hole, kQelCurrentLevel);
  ASSERT_NO_THROW(fill->Run());
  ExpectOneBiquadraticOnItsSides(*fill, hole);
}

// A cubic side a little off a parabola, its first inner pole pushed: the even least squares of the
// one arc leaves the side 1.003 tolerances off and was refused "C2"; the refit toward the least
// largest departure holds it.
TEST_F(FourSidedLowDegreeTest, ACubicSideThatTheLeastSquaresMissesFillsOnItsRefit) {
  const PlanarHole hole = MakeHole(*factory, {9, 1, 9.5403, 3, 9.2, 5, 8, 7});
  std::unique_ptr<QelFillSurface> former =
      Fill(hole, QelVyrVersionLevel_Fill_OneArcRefitTowardsMinimax - 1);
  try {
    former->Run();
    FAIL() << "filled";
  } catch (const QelFrFOpeInputError& error) {
    ASSERT_EQ(error.GetNbParameters(), 3);
    EXPECT_EQ(error.GetParameter(2), std::string("C2"));
    EXPECT_EQ(error.GetParameter(3), std::string("2"));
  }
  std::unique_ptr<QelFillSurface> fill = Fill(hole, kQelCurrentLevel);
  ASSERT_NO_THROW(fill->Run());
  ExpectOneBiquadraticOnItsSides(*fill, hole);
}

// What the fill says of the holes that degree 2 cannot hold, or could not before: the text of a
// refusal names the side, its figure and why a degree 2 lies on one arc.
struct LowDegreeRefusal {
  const char* name;
  std::vector<double> second;  // the (u, v) poles of the second side
  short level;
  const char* text;  // found in the first parameter
  int side;          // the third parameter; 0 where there is none
};

class FourSidedLowDegreeRefusals : public FourSidedLowDegreeTest,
                                   public testing::WithParamInterface<LowDegreeRefusal> {};

TEST_P(FourSidedLowDegreeRefusals, AreRefusedC2SayingWhy) {
  const LowDegreeRefusal& row = GetParam();
  const PlanarHole hole = MakeHole(*factory, row.second);
  std::unique_ptr<QelFillSurface> fill = Fill(hole, row.level);
  try {
    fill->Run();
    FAIL() << "filled";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20017u);
    ASSERT_GE(error.GetNbParameters(), 2);
    EXPECT_EQ(error.GetParameter(2), std::string("C2"));
    EXPECT_NE(std::string(error.GetParameter(1)).find(row.text), std::string::npos)
        << error.GetParameter(1);
    if (row.side > 0) {
      ASSERT_EQ(error.GetNbParameters(), 3);
      EXPECT_EQ(error.GetParameter(3), std::to_string(row.side));
    }
  }
}

const LowDegreeRefusal kRefusals[] = {
    // An S-shaped cubic side, which turns both ways, cannot lie near a parabola.
    {"SShapedSide",
     {9, 1, 12, 3, 6, 5, 8, 7},
     kQelCurrentLevel,
     "a surface of degree 2 being C2",
     2},
    {"ParabolaBefore",
     {9, 1, 9.8, 4, 8, 7},
     QelVyrVersionLevel_Fill_LowDegreeOnOneArc - 1,
     "Surface",
     0},
};

INSTANTIATE_TEST_SUITE_P(Holes, FourSidedLowDegreeRefusals, testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace galvorn
