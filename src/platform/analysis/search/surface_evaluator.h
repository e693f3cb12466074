#pragma once

#include <array>
#include <vector>

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/point.h"

namespace galvorn::analysis {

/// A place in the plane of two parameters.
struct UV {
  double u = 0;
  double v = 0;

  bool operator==(const UV&) const = default;
};

/// A rectangle in the plane of two parameters.
struct UVBox {
  QelMathInterval u;
  QelMathInterval v;

  UV Low() const { return {u.GetStart(), v.GetStart()}; }
  /// The place at two ratios. Ratios 0 and 1 give the sides exactly.
  UV At(double ratioU, double ratioV) const;
  /// The low and the high half along u or v.
  std::array<UVBox, 2> Halves(bool alongU) const;
  UV Clamp(const UV& at) const { return {u.Clamp(at.u), v.Clamp(at.v)}; }
  bool Contains(const UV& at) const { return u.Contains(at.u) && v.Contains(at.v); }
  bool operator==(const UVBox&) const = default;
};

/// The values of limits, which must be set and finite.
UVBox BoxOf(const QelSurLimits& limits);

/// A point of a surface with its derivatives.
struct SurfaceJet {
  QelMathPoint point;
  QelMathVector du;
  QelMathVector dv;
  QelMathVector duu;
  QelMathVector duv;
  QelMathVector dvv;
};

/// The parameter of a surface at a place. On a high side of the box it carries the arc on its left.
QelSurParam ParamWithin(const QelSurface& surface, const UVBox& box, const UV& at);

/// The point and the derivatives up to `order` (2 at most), from inside the box on its sides.
SurfaceJet EvalSurface(const QelSurface& surface, const UVBox& box, const UV& at, int order);

/// The ends of a box and the knot lines of a surface between them, rising in each direction.
struct SurfaceBreaks {
  SurfaceBreaks(const QelSurface& surface, const UVBox& box);

  std::vector<double> u;
  std::vector<double> v;
};

}  // namespace galvorn::analysis
