#pragma once

#include <array>

#include "platform/analysis/search/surface_evaluator.h"

namespace galvorn::analysis {

/// A rectangle of a surface, as a path that is traced on it sees it. A direction in which it makes
/// a full turn has no border: the parameter goes on counting. Axis 0 is u and axis 1 is v.
class SurfaceChart {
 public:
  SurfaceChart(const QelSurface& surface, const UVBox& domain);

  const QelSurface& Surface() const { return *_Surface; }
  /// The rectangle as it was given.
  const UVBox& Domain() const { return _Domain; }
  /// The same, opened over many turns in a direction that has no border.
  const UVBox& Unwrapped() const { return _Unwrapped; }
  /// The period in a direction that has no border, else 0.
  double Period(int axis) const { return _Periods[axis]; }
  /// The longest move of a parameter that passes over no detail of the surface.
  double MaxMove(int axis) const { return _MaxMoves[axis]; }
  /// The diagonal of its box in space.
  double Size() const { return _Size; }

  /// The turn of a value that is nearest to another.
  double TurnNear(int axis, double value, double other) const;

 private:
  const QelSurface* _Surface;
  UVBox _Domain;
  UVBox _Unwrapped;
  std::array<double, 2> _Periods;
  std::array<double, 2> _MaxMoves;
  double _Size;
};

/// The tangent plane at a point of a surface, with the gradients of u and v in it: a tangent vector
/// w is (w . gradientU) Su + (w . gradientV) Sv. The gradient along a collapsed row is null.
struct TangentPlane {
  explicit TangentPlane(const SurfaceJet& jet);

  /// The move of the parameters that comes closest to a vector.
  UV Components(const QelMathVector& vector) const {
    return {vector.Dot(gradientU), vector.Dot(gradientV)};
  }

  /// Unit; null where a row is collapsed.
  QelMathVector normal;
  QelMathVector gradientU;
  QelMathVector gradientV;
};

}  // namespace galvorn::analysis
