#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "galvorn/platform/geometry/curve.h"

// What circles and ellipses share, in space and in (u, v):
//   C(t) = centre + cos(t / k) A + sin(t / k) B.

namespace galvorn::curves {

template <class Vector>
void EvalEllipticArc(const Vector& center, const Vector& a, const Vector& b, double k, double t,
                     int order, std::array<Vector, 4>& values) {
  const double cosine = std::cos(t / k);
  const double sine = std::sin(t / k);
  const Vector radial = a * cosine + b * sine;
  values[0] = center + radial;
  if (order >= 1) values[1] = (b * cosine - a * sine) / k;
  if (order >= 2) values[2] = radial / (-k * k);
  if (order >= 3) values[3] = values[1] / (-k * k);
}

/// The limits of an arc given by its angles, and the turn that starts with them.
struct EllipticRange {
  double low;
  double high;
  double endOfTurn;
};

/// Cuts a longer span to one turn. A null radius raises 0x20008, an arc without length 4.
EllipticRange CheckEllipticArc(double a, double b, double startAngle, double endAngle,
                               const QelTolerance& tolerance);

/// Appends the parameters within the limits where a cos(t / k) + b sin(t / k) is extreme. One turn
/// shows them all.
void AppendEllipticExtrema(double a, double b, double k, const QelCrvLimits& limits,
                           std::vector<double>& params);

/// The parameter of a circle at that angle, in the turn nearest to its current limits.
QelCrvParam ParamOfAngle(const QelCurve& circle, double angle, double k);

}  // namespace galvorn::curves
