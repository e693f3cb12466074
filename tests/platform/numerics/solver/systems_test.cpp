/*
 * Checks the numerical solvers against curves whose equations are known in closed form. The
 * implicit tests trace a curve from a start point, in some cases hand the traced branch to an
 * interpolator, and measure the result against the formula. The differential tests integrate one
 * system with a known solution and then approximate it by quintic spans. HermiteData receives the
 * interpolators' output and evaluates it between nodes, where an error would show.
 */
#include <gmock/gmock.h>

#include <cmath>

#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/hermite.h"
#include "galvorn/platform/numerics/matrix/square_matrix.h"
#include "galvorn/platform/numerics/solver/differential_system.h"
#include "galvorn/platform/numerics/solver/explicit_interpolation.h"
#include "galvorn/platform/numerics/solver/implicit_interpolation.h"
#include "support/functions.h"
#include "support/matchers.h"

namespace galvorn {
namespace {

using testing::DoubleNear;
using testing::Pointwise;
using Values = std::vector<double>;

// The dimension follows from the number of sides, so Box({{0, 3}, {0, 2}}) is a box in the plane.
QelMathIntervalND Box(std::vector<QelMathInterval> sides) {
  return {static_cast<int>(sides.size()), sides.data()};
}

/// Quintic Hermite data in space.
struct HermiteData {
  // The four sets run in parallel: index i is the same node in each. A parameter has one
  // coordinate, the others three.
  QelMathSetOfPointsND parameters{1}, points{3}, first{3}, second{3};

  // n nodes bound n - 1 spans, so an empty set gives -1 and a loop over the spans does nothing.
  int GetSpanCount() const { return parameters.GetNumberOfPoints() - 1; }
  double Parameter(int i) const { return *parameters.GetPoint(i); }
  // Here s runs from 0 to 1 within span i, while the stored derivatives refer to the global
  // parameter. The chain rule therefore multiplies the first by h and the second by h squared: a
  // span from 2 to 2.5 uses the factors 0.5 and 0.25. The index must be below GetSpanCount(),
  // since node i + 1 is read.
  QelMathPoint At(int i, double s) const {
    const double h = Parameter(i + 1) - Parameter(i);
    return QelMathEvalHermiteQuintic(points.GetPoint3D(i), h * first.GetVector3D(i),
                                     h * h * second.GetVector3D(i), points.GetPoint3D(i + 1),
                                     h * first.GetVector3D(i + 1),
                                     h * h * second.GetVector3D(i + 1), s);
  }
};

/// A helix on a cone, with one turn for each unit of height.
class ConicalHelix : public QelMathImplicitSystem {
 public:
  explicit ConicalHelix(double scale)
      : QelMathImplicitSystem(3, QelGetScaledTolerance(scale)), _Scale(scale) {
    if (scale != 1) SetScaleOption(QelMathAttrScaleOption(1, 1));
  }

  // The radius and the height of a turn both grow with the scale, so the curve at scale 1000 is
  // the one at scale 1 enlarged. At scale 1 the radius goes from 2 at height 0 to 7 at height 50.
  QelMathPoint AtHeight(double z) const {
    const double radius = 2 * _Scale + 0.1 * z;
    return {radius * std::cos(Qel2PI * z / _Scale), radius * std::sin(Qel2PI * z / _Scale), z};
  }

  using QelMathImplicitSystem::Eval;
  // Two equations in three unknowns leave a curve as the solution. The solver works in scaled
  // variables, so the point is unscaled before the formula sees it and the residuals are scaled
  // afterwards. A height outside the box throws, which keeps even a trial step from leaving it
  // unnoticed.
  void Eval(const double* scaled, double* f) const override {
    double x[3];
    UnScaleX(scaled, x);
    if (x[2] < 0 || x[2] > 50 * _Scale) throw std::out_of_range("evaluated outside the box");
    for (int i = 0; i < 2; ++i) f[i] = x[i] - AtHeight(x[2])[i];
    ScaleF(f);
  }

 private:
  double _Scale;
};

TEST(ImplicitSystem, TracesAndInterpolatesFiftyTurnsAtAnyScale) {
  // The first start lies on the lower face of the box. The second is 20.3 turns up, in the
  // interior, so the trace has to go both ways from it.
  const struct { double scale, startHeight; } cases[] = {{1, 0}, {1000, 20300}};
  for (const auto& c : cases) {
    const double s = c.scale;
    const ConicalHelix helix(s);
    const QelMathIntervalND box = Box({{-1e6 * s, 1e6 * s}, {-1e6 * s, 1e6 * s}, {0, 50 * s}});
    QelMathBranches branches;
    ASSERT_EQ(helix.CleverSolve(box, helix.AtHeight(c.startHeight).Data(), nullptr, branches), 0);
    ASSERT_EQ(branches.size(), 1u);
    const QelMathSetOfPointsNDWithVectors& branch = *branches[0];
    // The ends must lie exactly on the faces, and the branch runs upwards wherever the trace
    // began.
    EXPECT_EQ(branch.GetPoint(0)[2], 0);
    EXPECT_EQ(branch.GetLastPoint()[2], 50 * s);
    for (int i = 1; i < branch.GetNumberOfPoints(); ++i) {
      const QelMathPoint point = branch.GetPoint3D(i);
      ASSERT_THAT(point, IsNear(helix.AtHeight(point[2]), 1e-9 * s));
      // The angle between the chord and the tangent bounds the step: points could all lie on the
      // helix and still skip part of a turn.
      ASSERT_LT((point - branch.GetPoint3D(i - 1)).GetAngleTo(QelMathVector(branch.GetVector(i))),
                0.1);
    }

    // From every eighth point, so that spans have to be split.
    QelMathSetOfPointsNDWithVectors coarse(3);
    // This reads up to index 392, so the branch needs at least 393 points.
    for (int i = 0; i < 400; i += 8) coarse.AddPoint(branch.GetPoint(i), branch.GetVector(i));
    const double tolerance = 1e-6 * s;
    HermiteData data;
    // The tolerance goes in squared: at scale 1000 it is 1e-3, and 1e-6 is passed.
    ASSERT_EQ(QelMathCleverInterpol(nullptr, 3, &helix, box, tolerance * tolerance, 0,
                                    helix.GetTolerance())
                  .Run(coarse, data.parameters, data.points, data.first, data.second),
              QelMathOK);
    // Fifty points make 49 spans, so a count above 50 shows that nodes were inserted.
    EXPECT_GT(data.GetSpanCount(), 50);
    for (int i = 0; i < data.GetSpanCount(); ++i) {
      const QelMathPoint point = data.At(i, 0.4);
      // The helix point at the same height is not the nearest one. Removing the part of the
      // difference along the local direction leaves the distance across the curve.
      const QelMathVector along = helix.AtHeight(point[2] + 1e-7 * s) - helix.AtHeight(point[2]);
      EXPECT_LE((point - helix.AtHeight(point[2])).OrthogonalPart(along).Norm(), tolerance);
    }
  }
}

// A run must succeed exactly when it yields one branch, so callers can take an empty result as
// failure. The start needs two values.
QelMathBranches Trace(const FormulaXY& f, const Values& start) {
  const QelMathImplicitSystemXY system(nullptr, &f, QelGetDefaultTolerance());
  QelMathBranches branches;
  const int diagnostic =
      system.CleverSolve(Box({{-3, 4}, {-3, 3}}), start.data(), nullptr, branches);
  EXPECT_EQ(diagnostic == QelMathOK, branches.size() == 1);
  return branches;
}

TEST(ImplicitSystem, ACircleClosesAndItsParameterIsItsLength) {
  // The start (1.5, 1) gives 3.25 - 4 = -0.75, so it is off the circle and has to be brought onto
  // it first.
  const FormulaXY circle([](double x, double y) { return x * x + y * y - 4; });
  const QelMathBranches branches = Trace(circle, {1.5, 1});
  ASSERT_EQ(branches.size(), 1u);
  EXPECT_TRUE(
      std::equal(branches[0]->GetPoint(0), branches[0]->GetPoint(1), branches[0]->GetLastPoint()));

  const QelMathImplicitSystemXY system(nullptr, &circle, QelGetDefaultTolerance());
  QelMathSetOfPointsND parameters(1), points(2), first(2), second(2);
  QelMathCleverInterpol(nullptr, 2, &system, Box({{-3, 4}, {-3, 3}}), 1e-12, 0,
                        system.GetTolerance())
      .Run(*branches[0], parameters, points, first, second);
  EXPECT_NEAR(*parameters.GetLastPoint(), 4 * QelPI, 1e-6);
  // With the length as parameter, a circle of radius 2 has the second derivative -p / 4.
  EXPECT_NEAR(second.GetPoint(5)[0], -points.GetPoint(5)[0] / 4, 1e-5);
}

TEST(ImplicitSystem, FailsAtASingularPointOrWithoutASolution) {
  // The lines y = x and y = -x cross at the origin, where the gradient (2x, -2y) vanishes. The
  // second function is at least 1 and has no zero.
  EXPECT_TRUE(Trace(FormulaXY([](double x, double y) { return x * x - y * y; }), {1, 1}).empty());
  EXPECT_TRUE(
      Trace(FormulaXY([](double x, double y) { return x * x + y * y + 1; }), {1, 1}).empty());
}

TEST(ImplicitSystem, TracesOneWayPastAKinkIntoACorner) {
  // Both pieces give 1 at x = 1, but the slope drops from 2 to 0.5. At x = 3 the line reaches 2,
  // which is the corner of the box.
  const FormulaXY f([](double x, double y) { return y - (x < 1 ? x * x : 1 + 0.5 * (x - 1)); });
  const QelMathImplicitSystemXY system(nullptr, &f, QelGetDefaultTolerance());
  const QelMathIntervalND box = Box({{0, 3}, {0, 2}});
  QelMathSetOfPointsND points(2);
  for (const double sense : {1.0, -1.0}) {
    const Values start = sense > 0 ? Values{0, 0} : Values{3, 2};
    const Values end = sense > 0 ? Values{3, 2} : Values{0, 0};
    ASSERT_EQ(system.Solve(box, start.data(), Values{sense, sense}.data(), points), QelMathOK);
    // Near the origin y = x^2, so at x = 1e-4 the curve is just 1e-8 from the side y = 0, and x is
    // poorly determined there.
    EXPECT_THAT(Values(points.GetLastPoint(), points.GetLastPoint() + 2),
                Pointwise(DoubleNear(sense > 0 ? 1e-9 : 1e-4), end));  // (0, 0) is met at a tangent
    EXPECT_LT(points.GetNumberOfPoints(), 200);
  }

  QelMathNxNFullMatrix jacobian(2);
  double residual = 0;
  // The gradient at (0.5, 0.25) is (-1, 1), so a residual lies gap / sqrt(2) from the curve:
  // 0.71e-5 passes and 1.41e-5 does not.
  for (const double gap : {1e-5, 2e-5}) {  // the bound is 1e-5 sqrt(2)
    system.Eval(Values{0.5, 0.25 + gap}.data(), &residual, &jacobian);
    EXPECT_EQ(system.IsNull(&residual, jacobian), gap < 1.4e-5);
  }
}

/// Its solution from (10, 0, 0) is (10 cos t^2, 10 sin t^2, t).
class Whirl : public QelMathDifferentialSystem {
 public:
  Whirl() : QelMathDifferentialSystem(3, QelGetDefaultTolerance()) {}
  static QelMathPoint At(double t) { return {10 * std::cos(t * t), 10 * std::sin(t * t), t}; }
  // The radius stays 10, inside the sides of 11, so a trace can leave the box through its third
  // coordinate alone, which equals t.
  void ComputeDerivatives(const double* x, double t, double* dx) const override {
    QelMathVector(-2 * t * x[1], 2 * t * x[0], 1).GetCoord(dx);
  }
};

TEST(DifferentialSystem, FollowsTheClosedFormBothWaysAndStopsAtTheDomain) {
  const Whirl whirl;
  const QelMathIntervalND box = Box({{-11, 11}, {-11, 11}, {-3, 4}});
  QelMathSetOfPointsND points(3), parameters(1), derivatives(3);
  int count = 0;
  // The first two ends lie inside the third side, -3 to 4. The last run fails at 4 but keeps the
  // points up to there, so its end is compared with min(5, 4).
  for (const double end : {3.0, -2.0, 5.0}) {
    EXPECT_EQ(whirl.Solve(Whirl::At(0).Data(), 0, end, box, points, parameters, derivatives, count),
              end < 4 ? QelMathOK : QelMathKO);
    EXPECT_NEAR(*parameters.GetLastPoint(), std::min(end, 4.0), end < 4 ? 0 : 0.1);
    EXPECT_THAT(points.GetPoint3D(count - 1), IsNear(Whirl::At(*parameters.GetLastPoint()), 1e-5));
  }
}

TEST(ExplicitInterpolation, MeetsTheToleranceWhetherItSkipsOrSplits) {
  const Whirl whirl;
  QelMathDifferentialSampler solution(nullptr, 3, 3, &whirl, QelGetDefaultTolerance());
  ASSERT_EQ(solution.Init(Whirl::At(0).Data(), 0, 3, Box({{-11, 11}, {-11, 11}, {-1, 4}})), 0);
  QelMathSetOfPointsND steps(1), ends(1), deviations(1);
  solution.CopyParameters(steps);
  ends.AddPoint(0.0);
  ends.AddPoint(3.0);

  QelMathExplicitInterpol interpolation(nullptr, 3, &solution, 1e-8, QelGetDefaultTolerance());
  interpolation.SetSkipAll(true);
  interpolation.SetPointsRemoval(true);
  HermiteData data;
  const auto run = [&](const QelMathSetOfPointsND& initial) {
    return interpolation.Run(initial, deviations, data.points, data.first, data.second,
                             data.parameters);
  };
  // The sampler's own steps are more than needed and get thinned out; the two ends form a single
  // span that must be split.
  for (const QelMathSetOfPointsND* initial : {&steps, &ends}) {
    ASSERT_EQ(run(*initial), QelMathOK);
    EXPECT_LT(data.GetSpanCount(), steps.GetNumberOfPoints() / 2);
    for (int i = 0; i < data.GetSpanCount(); ++i) {
      // The position is compared at the matching parameter, so a shift along the curve counts as
      // an error too.
      const double t = std::lerp(data.Parameter(i), data.Parameter(i + 1), 0.45);
      EXPECT_THAT(data.At(i, 0.45), IsNear(Whirl::At(t), 1e-4));
    }
  }
  // The solution turns through an angle of 9 between the two ends, too much for so few
  // subdivisions. The limit stays on the object, so this comes last.
  interpolation.SetMaxDepth(2);
  EXPECT_EQ(run(ends), QelMathKO);
}

}  // namespace
}  // namespace galvorn
