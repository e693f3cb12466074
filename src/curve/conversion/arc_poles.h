#pragma once

#include <array>

namespace galvorn {

/// The poles and weights of the unit circle arc from angle 0 to `sweep` as one rational Bezier arc
/// of degree 2, 4 or 5. The first pole is (1, 0), the last (cos sweep, sin sweep), both of
/// weight 1. The forms of degree 4 and 5 are symmetric about the middle of the arc; each form is
/// exact.
struct QelUnitArcPoles {
  int degree = 0;
  std::array<double, 6> x{};
  std::array<double, 6> y{};
  std::array<double, 6> w{};

  int GetPoleCount() const { return degree + 1; }
};

/// The unit arc of that degree (2, 4 or 5; any other gives degree 0 and no pole). The answer is
/// the calling thread's own copy, valid until its next call.
const QelUnitArcPoles& QelComputeUnitArcPoles(double sweep, int degree);

/// The least degree that carries an arc of that sweep: 2 below 120 degrees, 4 below 315, else 5.
int QelUnitArcLeastDegree(double sweep);

}  // namespace galvorn
