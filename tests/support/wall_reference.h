#pragma once

// The rims of a wall along a curve of a surface as the curve and the surface's normals give them,
// for tests that measure a wall from the geometry.

#include <algorithm>
#include <cmath>

#include "galvorn/platform/analysis/border_offset.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn::test {

/// The points C(t) - h N(t) of the wall along a curve of a surface, at shares of the curve's
/// limits.
class WallReference {
 public:
  WallReference(const QelPCurve& curve, const QelSurface& surface, const QelCrvLimits& limits)
      : _Curve(curve), _Surface(surface), _Limits(limits) {}

  /// The point at a share of the limits and a height; a singular normal counts as none.
  QelMathPoint At(double share, double height) const {
    const QelCrvParam t(share, _Limits);
    QelUVDerivatives uv;
    _Curve.EvalUVDerivatives(t, 0, uv);
    QelMathVector normal;
    _Surface.EvalNormal(_Surface.CreateParam(uv[0].GetX(), uv[0].GetY()), normal);
    return _Curve.EvalPoint(t) - normal * height;
  }

  /// The noise of the points at a height, which the surface's normals carry: the largest distance,
  /// at 101 even shares, of a point from the middle of its neighbours a ten-billionth away.
  double Noise(double height) const {
    double noise = 0;
    for (int k = 0; k <= 100; ++k) {
      const double share = std::clamp(k / 100.0, 1e-9, 1 - 1e-9);
      const QelMathPoint before = At(share - 1e-10, height);
      const QelMathPoint after = At(share + 1e-10, height);
      noise = std::max(noise, At(share, height).DistanceTo(before + (after - before) * 0.5));
    }
    return noise;
  }

  /// The largest distance of a wall made along the curve from the points at a height, at
  /// `intervals` + 1 even shares, each on the wall where the border puts that share.
  double Farthest(const QelBorderForPocketOffset& border, const QelSurface& wall, double height,
                  int intervals) const {
    double farthest = 0;
    for (int k = 0; k <= intervals; ++k) {
      const double share = static_cast<double>(k) / intervals;
      const double u = border.GetSurParam(QelCrvParam(share, _Limits)).GetU();
      const QelMathPoint onWall = wall.EvalPoint(wall.CreateParam(u, height));
      farthest = std::max(farthest, onWall.DistanceTo(At(share, height)));
    }
    return farthest;
  }

  /// The largest coordinate of the points at a height, at 101 even shares.
  double Size(double height) const {
    double size = 0;
    for (int k = 0; k <= 100; ++k) {
      const QelMathPoint at = At(k / 100.0, height);
      size = std::max({size, std::abs(at.GetX()), std::abs(at.GetY()), std::abs(at.GetZ())});
    }
    return size;
  }

 private:
  const QelPCurve& _Curve;
  const QelSurface& _Surface;
  QelCrvLimits _Limits;
};

}  // namespace galvorn::test
