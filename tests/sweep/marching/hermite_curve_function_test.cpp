/*
 * Checks a piecewise quintic Hermite curve function against a polynomial known in closed form.
 * Quintic() gives the position and two derivatives, Samples stores them as rows of sets of points,
 * and the function under test is built from pointers to those sets. Besides the ordinary case, the
 * tests cover a function built without sets and one whose parameters repeat.
 */
#include "galvorn/sweep/marching/hermite_curve_function.h"

#include <gtest/gtest.h>

#include <cmath>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/set_of_points_nd.h"

namespace galvorn {
namespace {

// Q(t) = (1 + 2t - t^3 + 0.5 t^5, -3 + t^2 + 0.25 t^4, 2 - t + 0.8 t^5) and its derivatives.
void Quintic(double t, double* q, double* dq, double* d2q) {
  q[0] = 1 + 2 * t - t * t * t + 0.5 * std::pow(t, 5);
  q[1] = -3 + t * t + 0.25 * std::pow(t, 4);
  q[2] = 2 - t + 0.8 * std::pow(t, 5);
  dq[0] = 2 - 3 * t * t + 2.5 * std::pow(t, 4);
  dq[1] = 2 * t + std::pow(t, 3);
  dq[2] = -1 + 4 * std::pow(t, 4);
  d2q[0] = -6 * t + 10 * std::pow(t, 3);
  d2q[1] = 2 + 3 * t * t;
  d2q[2] = 16 * std::pow(t, 3);
}

// Each row holds nine coordinates and the quintic sits in coordinates 3 to 5. The constant 7 and
// -7 on either side, with zero derivatives, make a read from the wrong block show up as a wrong
// value.
struct Samples {
  QelMathSetOfPointsND params{1}, points{9}, first{9}, second{9};
  explicit Samples(std::initializer_list<double> ts) {
    for (const double t : ts) {
      double p[9] = {7, 7, 7, 0, 0, 0, -7, -7, -7}, d[9] = {}, s[9] = {};
      Quintic(t, p + 3, d + 3, s + 3);
      params.AddPoint(t);
      points.AddPoint(p);
      first.AddPoint(d);
      second.AddPoint(s);
    }
  }
};

TEST(HermiteCurveFunction, ReproducesAQuinticPoleAndItsSamples) {
  const Samples samples{0.0, 0.3, 1.1};
  const QelHermiteCurveFunction function(QelGetDefaultTolerance(), 3, &samples.params,
                                         &samples.points, &samples.first, &samples.second);
  // A segment has six conditions per coordinate, three at each end, which fix a quintic, so the
  // match holds to rounding between the samples too. The step is 0.025, and k = 12 falls on the
  // inner sample 0.3.
  for (int k = 0; k <= 44; ++k) {
    const double t = 1.1 * k / 44.0;
    double q[3], dq[3], d2q[3];
    Quintic(t, q, dq, d2q);
    QelMathPoint point;
    QelMathVector derivative;
    function.EvalPoint(t, point);
    function.EvalFirstDeriv(t, derivative);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(point[c], q[c], 1e-12 * (1 + std::abs(q[c]))) << t;
      EXPECT_NEAR(derivative[c], dq[c], 1e-10 * (1 + std::abs(dq[c]))) << t;
    }
  }
  // At the samples themselves the bound is absolute and tighter, and it covers the joint at 0.3 as
  // well as both ends.
  for (int k = 0; k < 3; ++k) {
    const double t = samples.params.GetPoint(k)[0];
    QelMathPoint point;
    QelMathVector derivative;
    function.EvalPoint(t, point);
    function.EvalFirstDeriv(t, derivative);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(point[c], samples.points.GetPoint(k)[3 + c], 1e-13);
      EXPECT_NEAR(derivative[c], samples.first.GetPoint(k)[3 + c], 1e-13);
    }
  }
  EXPECT_STREQ(function.IsA(), "QelHermiteCurveFunction");
}

TEST(HermiteCurveFunction, WithoutParametersReportsAndAnswersTheOrigin) {
  const QelHermiteCurveFunction function(QelGetDefaultTolerance(), 0, nullptr, nullptr, nullptr,
                                         nullptr);
  QelReportCounter reports;
  // The outputs start away from zero, so the zeros expected below must have been written by the
  // calls. Each call adds one null report, which makes two.
  QelMathPoint point(1, 2, 3);
  QelMathVector derivative(1, 2, 3);
  function.EvalPoint(0.5, point);
  function.EvalFirstDeriv(0.5, derivative);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 2);
  EXPECT_EQ(point.DistanceTo(QelMathPoint(0, 0, 0)), 0.0);
  EXPECT_EQ(derivative.Norm(), 0.0);
}

TEST(HermiteCurveFunction, ParametersThatDoNotRiseRaise) {
  // The repeated 0.6 gives the second segment no length. The try block does nothing but construct
  // the function, so the error has to come from the constructor.
  const Samples samples{0.0, 0.6, 0.6};
  try {
    QelHermiteCurveFunction function(QelGetDefaultTolerance(), 3, &samples.params, &samples.points,
                                     &samples.first, &samples.second);
    ADD_FAILURE() << "no error";
  } catch (const QelMathInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20008u);
  }
}

}  // namespace
}  // namespace galvorn
