#include "galvorn/curve/construction/parallel_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/curve_checks.h"
#include "support/curve_families.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"
#include "support/refusals.h"

namespace galvorn {
namespace {

/// The largest gap between |offset| and the distance to the curve of 201 even samples of its
/// parallel.
double WorstOffsetGap(const QelCurve& parallel, const QelCurve& curve, double offset) {
  double worst = 0;
  for (int k = 0; k <= 200; ++k) {
    const QelMathPoint q = parallel.EvalPoint(QelCrvParam(k / 200.0, parallel.GetLimits()));
    worst = std::max(worst, std::abs(DenseDistance(q, curve) - std::abs(offset)));
  }
  return worst;
}

class ParallelCurveTest : public GeometryTest {
 protected:
  /// Runs the parallel curve and gives its result.
  QelCurve* Parallel(const QelGeometry* input, double offset, short curveSide = 1,
                     short surfaceSide = 1) {
    QelParallelCurve parallel(factory, input, curveSide, plane, surfaceSide, offset, nullptr);
    parallel.Run();
    return parallel.GetResult();
  }

  /// The (u, v) of a point on the plane.
  QelMathPoint2D Uv(const QelMathPoint& point) const {
    double u = 0, v = 0;
    plane->GetPlane().Project(point, u, v);
    return {u, v};
  }

  const QelPlane* plane = factory->CreatePlane(SkewPlane());
};

TEST_F(ParallelCurveTest, AHalfCircleGrowsOrShrinksByTheOffset) {
  const QelPCircle* circle = factory->CreatePCircle(10, {2, 3}, 0, QelPI, plane);
  struct Case {
    double offset;
    double radius;
  };
  // The circle turns counter-clockwise, so its left, the side of a positive offset, is inside.
  for (const Case& c : {Case{4, 6}, Case{-4, 14}, Case{0, 10}}) {
    const auto* result = dynamic_cast<const QelPCircle*>(Parallel(circle, c.offset));
    ASSERT_NE(result, nullptr) << "offset " << c.offset;
    EXPECT_NEAR(result->GetRadius(), c.radius, 1e-9);
    EXPECT_NEAR(result->GetCenter().GetU(), 2, 1e-9);
    EXPECT_NEAR(result->GetCenter().GetV(), 3, 1e-9);
    for (const double ratio : {0.0, 0.5, 1.0}) {
      const QelMathPoint2D at = Uv(result->EvalPoint(QelCrvParam(ratio, result->GetLimits())));
      EXPECT_NEAR(std::hypot(at.GetX() - 2, at.GetY() - 3), c.radius, 1e-9);
      EXPECT_GE(at.GetY() - 3, -1e-9) << "the upper half still";
    }
  }
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { Parallel(circle, 10); }));
}

TEST_F(ParallelCurveTest, ALineMovesToTheSideThatTheThreeSignsChoose) {
  const QelPLine* line = factory->CreatePLine({1, 1}, {11, 1}, plane);
  struct Case {
    double offset;
    short curveSide, surfaceSide;
    double v;
  };
  const Case cases[] = {
      {4, 1, 1, 5}, {-4, 1, 1, -3}, {4, -1, 1, -3}, {4, 1, -1, -3}, {4, -1, -1, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.curveSide << " " << c.surfaceSide);
    QelCurve* result = Parallel(line, c.offset, c.curveSide, c.surfaceSide);
    ASSERT_NE(dynamic_cast<QelPLine*>(result), nullptr);
    const QelMathPoint2D start = Uv(result->EvalPoint(result->GetStartLimit()));
    const QelMathPoint2D end = Uv(result->EvalPoint(result->GetEndLimit()));
    EXPECT_NEAR(start.GetX(), 1, 1e-9);
    EXPECT_NEAR(end.GetX(), 11, 1e-9);
    EXPECT_NEAR(start.GetY(), c.v, 1e-9);
    EXPECT_NEAR(end.GetY(), c.v, 1e-9);
  }
}

// The limits of the exact cases are kept; limits that are not limits are refused.
TEST_F(ParallelCurveTest, TheLimitsOfALineAreRefusedWhenTheyAreNotFinite) {
  const QelPLine* line = factory->CreatePLine({1, 1}, {11, 1}, plane);
  const QelCrvLimits whole = line->GetLimits();
  const double low = whole.GetLowValue(), high = whole.GetHighValue();
  QelParallelCurve parallel(factory, line, 1, plane, 1, 4, nullptr);
  parallel.SetLimits(QelCrvLimits(low, (low + high) / 2));
  for (const QelCrvLimits& bad : {QelCrvLimits(), QelCrvLimits(std::nan(""), high),
                                  QelCrvLimits(low, HUGE_VAL), QelCrvLimits(-HUGE_VAL, high)}) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { parallel.SetLimits(bad); }));
  }
  parallel.Run();
  const QelCurve* result = parallel.GetResult();
  ASSERT_NE(dynamic_cast<const QelPLine*>(result), nullptr);
  const QelMathPoint2D end = Uv(result->EvalPoint(result->GetEndLimit()));
  EXPECT_NEAR(end.GetX(), 6, 1e-9);
  EXPECT_NEAR(end.GetY(), 5, 1e-9);
}

TEST_F(ParallelCurveTest, APointGivesTheCircleAroundIt) {
  const QelMathPoint centre = plane->EvalPoint(QelSurParam(3, -2));
  const QelCartesianPoint* point = factory->CreateCartesianPoint(centre);
  const auto* circle = dynamic_cast<const QelCircle*>(Parallel(point, -4));
  ASSERT_NE(circle, nullptr);
  for (int k = 0; k < 8; ++k) {
    const QelMathPoint at = circle->EvalPoint(QelCrvParam(k / 8.0, circle->GetLimits()));
    EXPECT_NEAR(at.DistanceTo(centre), 4, 1e-9);
    EXPECT_NEAR(plane->GetPlane().SignedDistanceTo(at), 0, 1e-9);
  }
}

TEST_F(ParallelCurveTest, AParabolaIsSampledTwoUnitsToItsLeft) {
  const double poles[] = {0, 0, 5, 0, 10, 1};  // y = x^2 / 100 on [0, 10]
  const std::vector<double> ends = {0, 1};
  const QelPNurbs* parabola =
      factory->CreatePNurbs(QelKnotVector::CreateClamped(2, ends, 1), false, poles, nullptr, plane);
  const QelCurve* result = Parallel(parabola, 2);
  ASSERT_NE(dynamic_cast<const QelPNurbs*>(result), nullptr);
  for (int k = 0; k <= 50; ++k) {
    const QelMathPoint2D q = Uv(result->EvalPoint(QelCrvParam(k / 50.0, result->GetLimits())));
    // The nearest point of the parabola, by dense sampling then bisection on the derivative of the
    // squared distance, whose single root in [0, 10] lies between samples.
    auto slope = [&](double x) { return (x - q.GetX()) + (x * x / 100 - q.GetY()) * x / 50; };
    double low = -5, high = 15;
    for (int step = 0; step < 200; ++step) {
      const double middle = (low + high) / 2;
      (slope(middle) > 0 ? high : low) = middle;
    }
    const double x = std::clamp((low + high) / 2, 0.0, 10.0);
    const double dx = q.GetX() - x, dy = q.GetY() - x * x / 100;
    EXPECT_NEAR(std::hypot(dx, dy), 2, 1e-3) << "sample " << k;
    EXPECT_GT(-dx * (x / 50) + dy, 0) << "on the left of the tangent (1, x / 50)";
  }
}

/// What a parallel of the parabola y = x^2 / 100 over [-a, a] answers, or with `a` 0 of three
/// quarters of the circle of radius 10 about the origin, counter-clockwise, a rational p-NURBS. The
/// parabola's radius of curvature is 50 at the vertex and 53.1 at x = 10.
struct FoldRow {
  const char* name;
  double a;
  double offset;  ///< to the left of the parabola, inside it when positive, whatever the side
  bool law;       ///< the offset as a constant law
  short curveSide;
  bool newest;
  enum { kParallel, kOff, kRefusedFold, kRefusedLimits } expect;
};

class ParallelFoldTest : public ParallelCurveTest, public testing::WithParamInterface<FoldRow> {};

TEST_P(ParallelFoldTest, AnswersAParallelOrRefusesTheOffset) {
  const FoldRow& row = GetParam();
  const double a = row.a, w = std::sqrt(0.5);
  const double parabolaPoles[] = {-a, a * a / 100, 0, -a * a / 100, a, a * a / 100};
  const double arcPoles[] = {10, 0, 10, 10, 0, 10, -10, 10, -10, 0, -10, -10, 0, -10};
  const double arcWeights[] = {1, w, 1, w, 1, w, 1};
  const std::vector<double> parabolaEnds = {0, 1}, arcEnds = {0, 1, 2, 3};
  const QelPNurbs* parabola =
      a > 0 ? factory->CreatePNurbs(QelKnotVector::CreateClamped(2, parabolaEnds, 1), false,
                                    parabolaPoles, nullptr, plane)
            : factory->CreatePNurbs(QelKnotVector::CreateClamped(2, arcEnds, 2), true, arcPoles,
                                    arcWeights, plane);
  const QelLaw* law = factory->CreateConstantLaw(0, 1, row.curveSide * row.offset);
  const int before = factory->GetNumberOfObjects();
  QelParallelCurve parallel(factory, row.newest ? config : nullptr, parabola, row.curveSide, plane,
                            1, row.curveSide * row.offset, nullptr);
  if (row.law) parallel.SetLaw(const_cast<QelLaw*>(law), nullptr, -1);
  const auto [named, detail] = RefusalOf([&] { parallel.Run(); });
  if (row.expect == FoldRow::kRefusedFold || row.expect == FoldRow::kRefusedLimits) {
    EXPECT_EQ(named, "QelParallelVectFunctX::OffsetToLarge");
    EXPECT_EQ(parallel.GetResult(), nullptr);
    EXPECT_EQ(factory->GetNumberOfObjects(), before);
    EXPECT_NE(detail.find(QelDescribeValue("offset %g", std::abs(row.offset))), std::string::npos)
        << detail;
    if (row.expect == FoldRow::kRefusedFold) {
      // The radius named is the parabola's where the search stopped: between 50 and its end's.
      const size_t at = detail.find("radius of curvature ");
      ASSERT_NE(at, std::string::npos) << detail;
      const double radius = std::atof(detail.c_str() + at + std::strlen("radius of curvature "));
      EXPECT_GE(radius, 50 * (1 - 1e-6)) << detail;
      EXPECT_LE(radius, 50 * std::pow(1 + a * a / 2500, 1.5)) << detail;
    } else {
      EXPECT_NE(detail.find("[-1e+06, 1e+06] x [-1e+06, 1e+06]"), std::string::npos) << detail;
    }
    return;
  }
  ASSERT_EQ(named, "") << detail;
  const QelCurve* result = parallel.GetResult();
  ASSERT_NE(result, nullptr);
  // Every point of a parallel lies at the offset from the parabola, on its plane.
  const double worst = WorstOffsetGap(*result, *parabola, row.offset);
  const bool onPlane = plane->GetMaxLimits().IsContaining(
      dynamic_cast<const QelPCurve&>(*result).GetUVBox(), factory->GetResolution(0));
  if (row.expect == FoldRow::kParallel) {
    EXPECT_LE(worst, factory->GetResolution(0));
    EXPECT_TRUE(onPlane);
  } else {
    EXPECT_TRUE(worst > factory->GetResolution(0) || !onPlane) << worst;
  }
}

// Level 0 keeps the former answers: a parallel that runs back, a p-curve 1e300 out, a far
// parallel held by 50 samples, whose spline strays between them.
INSTANTIATE_TEST_SUITE_P(
    Levels, ParallelFoldTest,
    testing::Values(
        FoldRow{"FoldedAlongItsLength", 10, 60, true, 1, true, FoldRow::kRefusedFold},
        FoldRow{"FoldedAlongItsLengthFormer", 10, 60, true, 1, false, FoldRow::kOff},
        FoldRow{"FoldedReversedSide", 10, 60, false, -1, true, FoldRow::kRefusedFold},
        FoldRow{"SwallowtailInside", 40, 52, false, 1, true, FoldRow::kRefusedFold},
        // 0.2 past the vertex's radius the parallel runs back over some 0.014.
        FoldRow{"SwallowtailAtTheVertex", 10, 50.2, false, 1, true, FoldRow::kRefusedFold},
        FoldRow{"InsideBelowTheRadius", 40, 45, false, 1, true, FoldRow::kParallel},
        FoldRow{"InsideBelowTheRadiusReversedSide", 40, 45, true, -1, true, FoldRow::kParallel},
        FoldRow{"FarOutside", 40, -1e4, false, 1, true, FoldRow::kParallel},
        FoldRow{"FarOutsideOfAnArc", 0, -3e4, false, 1, true, FoldRow::kParallel},
        FoldRow{"FarOutsideOfAnArcFormer", 0, -3e4, true, -1, false, FoldRow::kOff},
        FoldRow{"OffItsPlane", 10, -1e300, true, 1, true, FoldRow::kRefusedLimits},
        FoldRow{"OffItsPlaneFormer", 10, -1e300, true, 1, false, FoldRow::kOff}),
    [](const auto& row) { return std::string(row.param.name); });

// A quintic of wide weights, only C1 at a knot, 1e5 out at scale 1e-3: its curvature peaks so
// narrowly beside the knot that an offset of 0.95 of its least radius elsewhere runs back there,
// over less than the resolution. The loop is not told from a point: the parallel is answered, at
// the offset from the curve within the resolution.
TEST(ParallelCurveFoldTest, AFoldShorterThanTheResolutionIsAnswered) {
  const std::vector<CurveFamily> rows = JointedCurveFamilies();
  const auto row = std::find_if(rows.begin(), rows.end(), [](const CurveFamily& family) {
    return family.name == "quintic rational wide joint 1e5 turned scale 1e-3";
  });
  ASSERT_NE(row, rows.end());
  QelGeoFactory* factory = MakeFamilyFactory(*row);
  const QelMathPoint origin = FamilyOrigin(*row);
  const QelPlane* plane = factory->CreatePlane(
      QelMathPlane(origin, QelMathVector(0.6, 0.8, 0), QelMathVector(-0.48, 0.36, 0.8)));
  const QelNurbsCurve* space = MakeFamilyCurve(factory, *row);
  // The curve pressed onto the plane's (u, v), a third as high and moved off its origin.
  std::vector<double> poles, weights;
  const double shift = 0.6 * row->origin * row->scale;
  for (int k = 1; k <= space->GetNumberOfControlPoints(); ++k) {
    const QelMathVector pole = space->GetOneControlPoint(k) - origin;
    poles.insert(poles.end(), {pole.GetX() + shift, 0.3 * pole.GetY() - 0.5 * shift});
    weights.push_back(space->GetOneWeight(k));
  }
  const QelPNurbs* curve =
      factory->CreatePNurbs(*space->GetKnotVector(), true, poles.data(), weights.data(), plane);
  const double offset = -0.000445722;
  QelParallelCurve parallel(factory, GetVyrSoftwareConfiguration(GetKqfVyrLevel()), curve, 1, plane,
                            1, offset, nullptr);
  const auto [named, detail] = RefusalOf([&] { parallel.Run(); });
  ASSERT_EQ(named, "") << detail;
  const QelCurve* result = parallel.GetResult();
  ASSERT_NE(result, nullptr);
  EXPECT_LE(WorstOffsetGap(*result, *curve, offset), factory->GetResolution(0));
  QelCloseVyrContainer(factory);
}

// The exact parallels of a p-line and a p-circle that leave the plane's limits are refused and
// leave nothing; within them, and at level 0, they are answered.
TEST_F(ParallelCurveTest, AnExactParallelBeyondThePlanesLimitsIsRefused) {
  const QelPLine* line = factory->CreatePLine({1, 1}, {11, 1}, plane);
  const QelPCircle* circle = factory->CreatePCircle(10, {2, 3}, 0, QelPI, plane);
  for (const QelPCurve* input :
       {static_cast<const QelPCurve*>(line), static_cast<const QelPCurve*>(circle)}) {
    const int before = factory->GetNumberOfObjects();
    QelParallelCurve far(factory, config, input, 1, plane, 1, -2e6, nullptr);
    EXPECT_EQ(RefusedArgument([&] { far.Run(); }), "OffsetToLarge");
    EXPECT_EQ(far.GetResult(), nullptr);
    EXPECT_EQ(factory->GetNumberOfObjects(), before);
    QelParallelCurve former(factory, nullptr, input, 1, plane, 1, -2e6, nullptr);
    former.Run();
    ASSERT_NE(former.GetResult(), nullptr);
    QelParallelCurve near(factory, config, input, 1, plane, 1, -9e5, nullptr);
    near.Run();
    ASSERT_NE(near.GetResult(), nullptr);
    EXPECT_NEAR(
        DenseDistance(near.GetResult()->EvalPoint(near.GetResult()->GetStartLimit()), *input), 9e5,
        1e-6 * 9e5);
  }
}

TEST_F(ParallelCurveTest, ALinearLawTiltsTheParallelOfALine) {
  QelPLine* line = factory->CreatePLine({0, 0}, {10, 0}, plane);
  const QelChainRef chain = QelChainRef::Adopt(CreateCompositeCurve(line));
  const QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(chain.Get()));
  QelLaw* law = factory->CreateLinearLaw(0, 1, 1, 2);
  QelParallelCurve parallel(factory, line, 1, plane, -1, 1.5, nullptr);
  parallel.SetLaw(law, mapping.get(), 0);
  parallel.Run();
  const QelCurve* result = parallel.GetResult();
  ASSERT_NE(dynamic_cast<const QelPNurbs*>(result), nullptr) << "a law is always sampled";
  for (int k = 0; k <= 20; ++k) {
    const QelMathPoint2D at = Uv(result->EvalPoint(QelCrvParam(k / 20.0, result->GetLimits())));
    EXPECT_NEAR(at.GetY(), 1 + at.GetX() / 10, 1e-6) << "sample " << k;
  }
  EXPECT_NEAR(Uv(result->EvalPoint(result->GetStartLimit())).GetX(), 0, 1e-6);
  EXPECT_NEAR(Uv(result->EvalPoint(result->GetEndLimit())).GetX(), 10, 1e-6);
}

TEST_F(ParallelCurveTest, OnlyCurvesOnPlanesAndPointsAreTaken) {
  const QelLine* line = MakeSegment(factory);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { Parallel(line, 1); }));
  const QelCylinder* cylinder = factory->CreateCylinder(QelMathAxis(), 5, 0, 10, 0, QelPI);
  const QelPLine* onCylinder = factory->CreatePLine({1, 1}, {2, 5}, cylinder);
  QelParallelCurve onCurvedSupport(factory, onCylinder, 1, cylinder, 1, 1, nullptr);
  try {
    onCurvedSupport.Run();
    ADD_FAILURE() << "no error";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20008u);
    EXPECT_STREQ(error.GetParameter(1), "ParallelWithBadType");
    EXPECT_STREQ(error.GetParameter(2), "the support is a QelCylinder, where a plane is needed");
  }
  EXPECT_TRUE(RaisesCode<QelVyrNullError>(
      0, [&] { QelParallelCurve(factory, nullptr, 1, plane, 1, 1, nullptr); }));
}

}  // namespace
}  // namespace galvorn
