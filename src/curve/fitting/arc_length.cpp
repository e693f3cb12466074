/*
 * Integrates a curve's speed by adaptive bisection to get arc length; each call samples two new
 * speeds and reuses the three handed in.
 */
#include "galvorn/curve/fitting/arc_length.h"

#include <cmath>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"

namespace galvorn {
namespace {

// Overwrites param and evaluation, so only the returned number outlives the next call.
double CurveSpeed(QelCrvParam& param, const QelCurve& curve, QelCrvEvalLocal& evaluation,
                  double t) {
  param.SetParam(t);
  curve.Eval(param, QelCrvEvalCommand::EvalFirstDerivative, evaluation);
  return evaluation.GetFirstDeriv().Norm();
}

}  // namespace

// Boole's rule on the five speeds gives the value; the two Simpson halves tell whether it can be
// trusted. A refused interval is split, its second half first.
double RecursiveArcLength(QelCrvParam* param, const QelCurve* curve, QelCrvEvalLocal* evaluation,
                          double tolerance, double t0, double tm, double t1, double estimate,
                          double s0, double sm, double s1, int depth) {
  if (!param || !curve || !evaluation) QelVyrRaiseNull();
  // The weights assume even spacing, so tm must be the midpoint: 0, 4, 8 gives 2 and 6.
  const double ta = (3 * t0 + t1) / 4;
  const double tb = (t0 + 3 * t1) / 4;
  const double sa = CurveSpeed(*param, *curve, *evaluation, ta);
  const double sb = CurveSpeed(*param, *curve, *evaluation, tb);
  const double h = t1 - t0;

  const double boole = (7 * s0 + 32 * sa + 12 * sm + 32 * sb + 7 * s1) * h / 90;
  // Returned untested, which bounds the work: depth 3 allows at most 15 calls.
  if (depth == 0) return boole;
  const double left = (s0 + 4 * sa + sm) * h / 12;
  const double right = (sm + 4 * sb + s1) * h / 12;
  const double simpson = left + right;
  // With a whole-interval Simpson estimate, boole - simpson is (simpson - estimate) / 15, making
  // the second test the stricter.
  if (std::abs(simpson - estimate) < 20 * tolerance && std::abs(boole - simpson) < tolerance) {
    return boole;
  }
  // Halved tolerances keep the sum within the parent's.
  const double upper = RecursiveArcLength(param, curve, evaluation, tolerance / 2, tm, tb, t1,
                                          right, sm, sb, s1, depth - 1);
  const double lower = RecursiveArcLength(param, curve, evaluation, tolerance / 2, t0, ta, tm, left,
                                          s0, sa, sm, depth - 1);
  return upper + lower;
}

}  // namespace galvorn
