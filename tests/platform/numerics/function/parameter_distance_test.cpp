/*
 * The squared distance from a fixed point to a plane curve is checked on a circle, where the
 * function and its first three derivatives have closed forms. Two Harmonic objects supply the
 * curve's coordinates and are passed by pointer, so they are declared before the distance built on
 * them. The separate derivative function must agree with the same closed forms, and a null
 * coordinate must make the constructor throw.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/numerics/function/parameter_distance.h"

namespace galvorn {
namespace {

/// centre + radius cos(t + phase), with exact derivatives: one coordinate of a circle.
class Harmonic : public QelMathFunctionX {
 public:
  Harmonic(double centre, double radius, double phase)
      : _Centre(centre), _Radius(radius), _Phase(phase) {}

  using QelMathFunctionX::Eval;
  double Eval(const double& t) const override { return _Centre + Order(t, 0); }
  double EvalFirstDeriv(const double& t) const override { return Order(t, 1); }
  double EvalSecondDeriv(const double& t) const override { return Order(t, 2); }
  double EvalThirdDeriv(const double& t) const override { return Order(t, 3); }
  bool IsOption(int) const override { return true; }

 private:
  // Each derivative of a cosine is a quarter turn ahead, so order 2 gives -radius cos(t + phase).
  // The centre is added only in Eval because a constant has no derivative.
  double Order(double t, int order) const {
    return _Radius * std::cos(t + _Phase + order * QelPIBY2);
  }
  double _Centre, _Radius, _Phase;
};

TEST(ParameterDistance, IsTheSquaredDistanceToACircleWithExactDerivatives) {
  // The circle c + R (cos t, sin t) and the point p: f = R^2 + |c - p|^2 + 2 R (c - p).e(t), so
  // f^(k) = 2 R (c - p).e^(k)(t) for k >= 1.
  const double cu = 1.5, cv = -0.75, radius = 2.5, pu = 0.2, pv = 3.1;
  // A phase of -pi/2 turns the cosine into sin t, so U and V together trace the circle once as t
  // runs over 2 pi.
  const Harmonic U(cu, radius, 0), V(cv, radius, -QelPIBY2);
  auto configuration = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const QelEquationDistancePtPCrv distance(configuration, pu, pv, &U, &V, QelGetDefaultTolerance());
  const std::unique_ptr<QelMathFunctionX> derivative(distance.CreateDeriv());
  for (const double t : {-2.0, 0.0, 0.7, 3.3}) {
    const double au = cu - pu, av = cv - pv;
    const double expected[] = {
        radius * radius + au * au + av * av + 2 * radius * (au * std::cos(t) + av * std::sin(t)),
        2 * radius * (-au * std::sin(t) + av * std::cos(t)),
        2 * radius * (-au * std::cos(t) - av * std::sin(t)),
        2 * radius * (au * std::sin(t) - av * std::cos(t))};
    // The distance computed straight from the coordinates checks the closed form as well as the
    // library.
    const double x = U.Eval(t) - pu, y = V.Eval(t) - pv;
    EXPECT_NEAR(distance.Eval(t), x * x + y * y, 1e-12);
    EXPECT_NEAR(distance.Eval(t), expected[0], 1e-12);
    EXPECT_NEAR(distance.EvalFirstDeriv(t), expected[1], 1e-12);
    EXPECT_NEAR(distance.EvalSecondDeriv(t), expected[2], 1e-12);
    EXPECT_NEAR(distance.EvalThirdDeriv(t), expected[3], 1e-12);
    // Orders 0 to 3 are written, so the array needs one more entry than the order asked for.
    double out[4];
    distance.EvalUpTo(t, 3, out);
    for (int order = 0; order < 4; ++order) EXPECT_NEAR(out[order], expected[order], 1e-12);
    EXPECT_NEAR(derivative->Eval(t), expected[1], 1e-12);
    EXPECT_NEAR(derivative->EvalFirstDeriv(t), expected[2], 1e-12);
  }
  // The nearest point lies on the ray from the centre through p, where f' vanishes.
  const double nearest = std::atan2(pv - cv, pu - cu);
  EXPECT_NEAR(derivative->Eval(nearest), 0, 1e-12);
  // The slope also vanishes at the farthest point; a positive second derivative, here 2 R |c - p|,
  // about 20.3, tells the minimum from it.
  EXPECT_GT(derivative->EvalFirstDeriv(nearest), 0);
}

TEST(ParameterDistance, RefusesAMissingCoordinate) {
  const Harmonic U(0, 1, 0);
  EXPECT_THROW(QelEquationDistancePtPCrv(nullptr, 0, 0, &U, nullptr, QelGetDefaultTolerance()),
               QelMathInputError);
}

}  // namespace
}  // namespace galvorn
