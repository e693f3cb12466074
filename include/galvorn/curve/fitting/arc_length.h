#pragma once

#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelCrvEvalLocal;

/// The length of a curve over [t0, t1] by adaptive quadrature, halving at most `depth` times.
///
/// s0, sm and s1 are the speeds at t0, at the middle tm and at t1, and `estimate` is an earlier
/// value of the length. The parameter and the evaluation are working space. A null pointer raises
/// `QelVyrNullError`.
double RecursiveArcLength(QelCrvParam* param, const QelCurve* curve, QelCrvEvalLocal* evaluation,
                          double tolerance, double t0, double tm, double t1, double estimate,
                          double s0, double sm, double s1, int depth);

}  // namespace galvorn
