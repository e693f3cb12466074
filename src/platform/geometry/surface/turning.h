#pragma once

#include <cmath>

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/axis.h"

// What the surfaces that turn about an axis share.

namespace galvorn::surface_turning {

/// The derivatives by t, up to the third, of cos(t / k) and sin(t / k).
struct Harmonic {
  Harmonic(double t, double k) : cosine{std::cos(t / k)}, sine{std::sin(t / k)} {
    const double rate = 1 / k;
    for (int order = 1; order <= 3; ++order) {
      cosine[order] = -sine[order - 1] * rate;
      sine[order] = cosine[order - 1] * rate;
    }
  }

  /// That derivative of cos(t / k) first + sin(t / k) second.
  QelMathVector Combine(int order, const QelMathVector& first, const QelMathVector& second) const {
    return first * cosine[order] + second * sine[order];
  }

  double cosine[4];
  double sine[4];
};

/// The circle center + cos(t / k) first + sin(t / k) second, for two orthogonal vectors of one
/// length; null when that is a null length.
QelCurve* CreateIsoCircle(const QelGeoFactory& factory, const QelMathPoint& center,
                          const QelMathVector& first, const QelMathVector& second, double k);

/// Raises 0x20008 unless the radius is finite and above a null length.
double CheckedRadius(const QelGeoFactory& factory, double radius);

/// Raises 0x20008 unless the frame is finite and orthonormal.
const QelMathAxis& CheckedAxis(const QelMathAxis& axis);

/// The axis, made orthonormal if it was set with raw directions.
QelMathAxis Orthonormal(const QelMathAxis& axis);

}  // namespace galvorn::surface_turning
