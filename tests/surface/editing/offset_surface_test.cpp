#include "galvorn/surface/editing/offset_surface.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"
#include "surface/editing/offset/offset_equations.h"

namespace galvorn {
namespace {

class OffsetSurfaceTest : public GeometryTest {
 protected:
  // A rational quarter of the cylinder x^2 + y^2 = 100, 0 <= z <= 20, normal outwards.
  QelNurbsSurface* QuarterCylinder() {
    const QelKnotVector u = QelKnotVector::CreateOneArc(2, 0, 1);
    const QelKnotVector v = QelKnotVector::CreateOneArc(1, 0, 1);
    QelMathGridOfPoints poles(3, 2);
    const double xy[3][2] = {{10, 0}, {10, 10}, {0, 10}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j) poles.SetPoint(QelMathPoint(xy[i][0], xy[i][1], 20.0 * j), i, j);
    const double w = std::sqrt(0.5);
    const double weights[] = {1, 1, w, w, 1, 1};
    return factory->CreateNurbsSurface(u, v, true, poles, weights);
  }

  // The plane z = 0 with (u, v) its x and y, limited to a rectangle.
  QelPlane* Plane(double uLow, double vLow, double uHigh, double vHigh) {
    QelPlane* plane = factory->CreatePlane(
        QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
    plane->SetLimits(QelSurLimits(uLow, vLow, uHigh, vHigh));
    return plane;
  }

  // The largest |height - law| over 11 x 11 parameters of the result.
  template <class Law>
  static double HeightError(const QelNurbsSurface& result, Law law) {
    const QelSurLimits& limits = result.GetLimits();
    double worst = 0;
    for (int i = 0; i <= 10; ++i) {
      for (int j = 0; j <= 10; ++j) {
        const double u = limits.GetULow() + (limits.GetUHigh() - limits.GetULow()) * i / 10;
        const double v = limits.GetVLow() + (limits.GetVHigh() - limits.GetVLow()) * j / 10;
        const QelMathPoint p = result.EvalPoint(QelSurParam(u, v));
        worst = std::max(worst, std::abs(p[2] - law(p[0], p[1])));
      }
    }
    return worst;
  }
};

TEST_F(OffsetSurfaceTest, OffsetsACylinderWithinTheToleranceInBothModes) {
  for (unsigned char mode : {0, 1}) {
    QelNurbsSurface* cylinder = QuarterCylinder();
    std::unique_ptr<QelFrFOffsetSur> op(
        QelCreateFrFOffsetSur(factory, cylinder, 2.0, 1e-3, QelSkillAdvanced));
    op->SetSoftwareConfiguration(config);
    op->SetApproximationMode(mode);
    op->Run();
    const QelNurbsSurface* result = op->GetSurface();
    ASSERT_TRUE(result);
    const QelSurLimits& limits = result->GetLimits();
    double worst = 0;
    for (int i = 0; i <= 40; ++i) {
      for (int j = 0; j <= 40; ++j) {
        const QelMathPoint p = result->EvalPoint(
            QelSurParam(limits.GetULow() + (limits.GetUHigh() - limits.GetULow()) * i / 40,
                        limits.GetVLow() + (limits.GetVHigh() - limits.GetVLow()) * j / 40));
        worst = std::max(worst, std::abs(std::hypot(p[0], p[1]) - 12));
      }
    }
    EXPECT_LE(worst, 2e-3) << int(mode);
    EXPECT_LE(op->GetMaxDeviation(), 1.1e-3) << int(mode);
  }
}

TEST_F(OffsetSurfaceTest, FollowsTheBilinearLawOfItsCorners) {
  struct Case {
    const char* name;
    double limits[4];
    double corners[4];
    double bound;
  };
  // A law of corners that differ by noise is their constant value, even far from u = 0.
  const Case cases[] = {
      {"bilinear", {10, 30, 20, 50}, {0, 1, 2, 5}, 1e-9},
      {"nearly constant", {1000, 0, 1001, 1}, {3, 3.0005, 3, 3.0005}, 1e-3},
      {"constant within noise", {9e5, 0, 9e5 + 1, 1}, {3, 3 + 5e-10, 3, 3 + 5e-10}, 1e-6},
  };
  for (const Case& c : cases) {
    QelPlane* plane = Plane(c.limits[0], c.limits[1], c.limits[2], c.limits[3]);
    std::unique_ptr<QelFrFOffsetSur> op(QelCreateFrFOffsetSur(factory, plane, c.corners, 1e-6));
    ASSERT_TRUE(op->GetSurface()) << c.name;
    const auto law = [&c](double x, double y) {
      const double s = (x - c.limits[0]) / (c.limits[2] - c.limits[0]);
      const double t = (y - c.limits[1]) / (c.limits[3] - c.limits[1]);
      return (1 - s) * (1 - t) * c.corners[0] + s * (1 - t) * c.corners[1] +
             (1 - s) * t * c.corners[2] + s * t * c.corners[3];
    };
    EXPECT_LT(HeightError(*op->GetSurface(), law), c.bound) << c.name;
  }
}

TEST_F(OffsetSurfaceTest, ANewRectangleIsSampledAgain) {
  QelPlane* plane = Plane(0, 0, 40, 20);
  const double corners[] = {1, 2, 3, 4};
  std::unique_ptr<QelFrFOffsetSur> op(QelCreateFrFOffsetSur(factory, plane, corners, 1e-6));
  op->SetLimits(QelSurLimits(10, 5, 30, 15));
  op->Run();
  const QelSurLimits& limits = op->GetSurface()->GetLimits();
  EXPECT_DOUBLE_EQ(limits.GetULow(), 10);
  EXPECT_DOUBLE_EQ(limits.GetUHigh(), 30);
  EXPECT_DOUBLE_EQ(limits.GetVLow(), 5);
  EXPECT_DOUBLE_EQ(limits.GetVHigh(), 15);
}

TEST_F(OffsetSurfaceTest, TheFirstEvaluationOfTheEquationsIsComputed) {
  QelPlane* plane = Plane(0, 0, 1000, 1000);
  const double law[] = {2, 0.001, 0, 0};
  QelFrFOffsetSurEvaluator evaluator(factory, config, plane, law);
  const QelFrFOffsetEquation x(&evaluator, 0, *factory->GetTolerance());
  const QelFrFOffsetEquation z(&evaluator, 2, *factory->GetTolerance());
  EXPECT_DOUBLE_EQ(x.Eval(1000, 1000), 1000);
  EXPECT_DOUBLE_EQ(z.Eval(1000, 1000), 3);
  EXPECT_EQ(evaluator.GetNumberOfEvaluations(), 1) << "x and z at one place cost one evaluation";
  EXPECT_DOUBLE_EQ(z.EvalFirstDerivX(1000, 1000), 0.001);
  EXPECT_THROW(QelFrFOffsetEquation(&evaluator, 3, *factory->GetTolerance()), QelVyrNullError);
}

// The derivatives of the equations against central differences of the ones below them, on a
// rational wavy patch with uneven knots away from the origin: N_u and N_v need the surface's
// second derivatives, N_uv its third.
TEST_F(OffsetSurfaceTest, TheDerivativesOfTheEquationsAreThoseOfTheirValues) {
  QelMathGridOfPoints poles(5, 4);
  std::vector<double> weights;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j) {
      poles(i, j) = QelMathPoint(300 + 10 * i + j, -200 + 8 * j, 50 + 4 * ((i + 2 * j) % 3));
      weights.push_back(1 + 0.1 * ((i * 3 + j) % 4));
    }
  }
  QelNurbsSurface* patch = factory->CreateNurbsSurface(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.3, 1.7}, 1),
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 2.5}, 1), true, poles, weights.data());
  const double law[] = {3, -0.5, 0.25, 0.4};
  QelFrFOffsetSurEvaluator evaluator(factory, config, patch, law);
  const double h = 1e-5;
  for (const auto& [u, v] : {std::pair{0.2, 0.7}, std::pair{1.1, 1.9}, std::pair{1.6, 0.1}}) {
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(testing::Message() << "(" << u << ", " << v << ") coordinate " << i);
      const auto point = [&](double a, double b) { return evaluator.EvalPoint(a, b, i); };
      const auto alongV = [&](double a, double b) { return evaluator.EvalFirstDerivV(a, b, i); };
      EXPECT_NEAR(evaluator.EvalFirstDerivU(u, v, i), (point(u + h, v) - point(u - h, v)) / (2 * h),
                  1e-5);
      EXPECT_NEAR(evaluator.EvalFirstDerivV(u, v, i), (point(u, v + h) - point(u, v - h)) / (2 * h),
                  1e-5);
      EXPECT_NEAR(evaluator.EvalSecondDerivUV(u, v, i),
                  (alongV(u + h, v) - alongV(u - h, v)) / (2 * h), 1e-4);
    }
  }
}

// The offset of a rational bicubic breaks along the patch's inner knots, which an approximation of
// functions cannot see: the result has them, and lies within the tolerance of S + d N, with N taken
// here from the patch's own derivatives, at equal parameters.
TEST_F(OffsetSurfaceTest, TheApproximationPathBreaksWhereTheSurfaceDoes) {
  const double innerU = 0.43, innerV = 1.37;
  QelMathGridOfPoints poles(5, 5);
  std::vector<double> weights;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      poles(i, j) = QelMathPoint(1e4 + 10 * i, -1e4 + 7.5 * j, 1e4 + 1.5 * ((i + j) % 2));
      weights.push_back(i % 4 && j % 4 ? 0.8 + 0.1 * ((i + 2 * j) % 5) : 1.0);
    }
  }
  QelNurbsSurface* patch = factory->CreateNurbsSurface(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, innerU, 1}, 1),
      QelKnotVector::CreateClamped(3, std::vector<double>{0, innerV, 2}, 1), true, poles,
      weights.data());
  const double distance = -3.9, tolerance = 1e-3;
  std::unique_ptr<QelFrFOffsetSur> op(
      QelCreateFrFOffsetSur(factory, patch, distance, tolerance, QelSkillAdvanced));
  op->SetSoftwareConfiguration(config);
  op->SetApproximationMode(1);
  op->Run();
  const QelNurbsSurface* result = op->GetSurface();
  ASSERT_TRUE(result);
  EXPECT_GT(result->GetKnotVectorU()->FindKnot(innerU), 0);
  EXPECT_GT(result->GetKnotVectorV()->FindKnot(innerV), 0);
  double worst = 0;
  for (int i = 0; i <= 30; ++i) {
    for (int j = 0; j <= 30; ++j) {
      const QelSurParam param(i / 30.0, 2 * j / 30.0);
      QelMathVector s[3];
      patch->EvalPartials(param, 1, s);
      const QelMathVector normal = s[1].Cross(s[2]).Normalized();
      const QelMathPoint offset = QelMathPoint() + (s[0] + normal * distance);
      worst = std::max(worst, (result->EvalPoint(param) - offset).Norm());
    }
  }
  EXPECT_LE(worst, tolerance);
}

// A run that raises makes no surface: a NaN distance fails inside the fit, and nothing of the run
// stays in the factory once the operator is gone.
TEST_F(OffsetSurfaceTest, ARunThatRaisesLeavesNothingInTheFactory) {
  QelNurbsSurface* cylinder = QuarterCylinder();
  ObjectCountCheck unchanged(factory);
  std::unique_ptr<QelFrFOffsetSur> op(
      QelCreateFrFOffsetSur(factory, cylinder, 1.0, 1e-3, QelSkillAdvanced));
  // No knot vector spans limits of no width in u.
  op->SetLimits(QelSurLimits(0.5, 0, 0.5, 1));
  EXPECT_THROW(op->Run(), QelError);
  EXPECT_EQ(op->GetSurface(), nullptr);
}

TEST_F(OffsetSurfaceTest, WhatIsNoNumberOrPastTheModelIsRefusedAtCreation) {
  QelNurbsSurface* cylinder = QuarterCylinder();
  ObjectCountCheck unchanged(factory);
  const double infinite = factory->GetTolerance()->GetInfiniteLength();
  for (const auto& [offset, tolerance] : {std::pair{std::nan(""), 1e-3},
                                          {2 * infinite, 1e-3},
                                          {1.0, std::nan("")},
                                          {1.0, 0.0},
                                          {1.0, -1e-3},
                                          {1.0, 4.9e-324},
                                          {1.0, 1e-10}}) {
    EXPECT_THROW(QelCreateFrFOffsetSur(factory, cylinder, offset, tolerance, QelSkillAdvanced),
                 QelFrFOpeInputError);
  }
  std::unique_ptr<QelFrFOffsetSur> op(
      QelCreateFrFOffsetSur(factory, cylinder, 1.0, 1e-3, QelSkillAdvanced));
  const double corners[4] = {1, 2, std::nan(""), 1};
  EXPECT_THROW(op->SetOffsets(corners), QelFrFOpeInputError);
  EXPECT_THROW(op->SetTolerance(0), QelFrFOpeInputError);
}

TEST_F(OffsetSurfaceTest, NullInputGivesNoOperator) {
  QelReportCounter reports;
  EXPECT_EQ(QelCreateFrFOffsetSur(factory, nullptr, 1.0, 1e-3), nullptr);
  EXPECT_EQ(QelCreateFrFOffsetSur(nullptr, QuarterCylinder(), 1.0, 1e-3), nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 2);
}

}  // namespace
}  // namespace galvorn
