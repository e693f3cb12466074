#pragma once

#include <span>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/axis_2d.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/spline/knot_vector.h"

/// The stream forms of the geometry's own kinds.
///
/// A reader may give its object any limits that are valid: the true ones follow its data.
namespace galvorn::kinds {

/// The limits with their values multiplied by a ratio.
QelCrvLimits Scaled(const QelCrvLimits& limits, double ratio);
QelSurLimits Scaled(const QelSurLimits& limits, double ratio);

// The writers of what `Input` reads, where the stream has none.

void WriteReals(QelMathStream& stream, std::span<const double> values);
void WritePoints(QelMathStream& stream, std::span<const QelMathPoint> points);
/// Null for weights that are all 1.
void WriteWeights(QelMathStream& stream, const double* weights, int count);
void WritePlane(QelMathStream& stream, const QelMathPlane& plane);
void WriteAxis2D(QelMathStream& stream, const QelMathAxis2D& axis);
void WriteSurParam(QelMathStream& stream, const QelSurParam& param);
void WritePolynomials(QelMathStream& stream, std::span<const QelMathPolynomX> polynomials);

/// Reads the values that define an object. Lengths and parameters come multiplied by the ratio.
/// Directions come bit for bit, and are refused unless they are unit and orthogonal as they should
/// be.
class Input {
 public:
  Input(QelVyrStream& source, QelGeoFactory& target, double scaleRatio)
      : stream(source), factory(target), ratio(scaleRatio) {}

  /// A number without unit.
  double Real() const { return stream.ReadDouble(); }
  double Length() const { return ratio * Real(); }
  /// Numbers that are not scaled.
  std::vector<double> Reals() const;
  std::vector<double> Lengths() const;
  /// Empty for weights that are all 1; otherwise `count` of them.
  std::vector<double> Weights(std::size_t count) const;

  QelMathPoint Point() const;
  std::vector<QelMathPoint> Points() const;
  QelMathDirection Direction() const;
  QelMathPlane Plane() const;
  QelMathAxis Axis() const;

  QelMathPoint2D Point2D() const;
  QelMathVector2D Direction2D() const;
  QelMathAxis2D Axis2D() const;

  QelCrvParam CrvParam(const QelCurve* curve) const;
  QelCrvLimits CrvLimits(const QelCurve* curve) const {
    return Scaled(stream.ReadCrvLimits(curve), ratio);
  }
  QelSurParam SurParam(const QelSurface& surface) const;
  QelSurLimits SurLimits(const QelSurface* surface) const {
    return Scaled(stream.ReadSurLimits(surface), ratio);
  }

  QelKnotVector Knots() const;
  /// Each p becomes x -> ratio p(x / ratio).
  std::vector<QelMathPolynomX> Polynomials() const;

  QelVyrStream& stream;
  QelGeoFactory& factory;
  const double ratio;
};

/// The address of the values, or null when there are none.
inline const double* DataOrNull(const std::vector<double>& values) {
  return values.empty() ? nullptr : values.data();
}

/// Registers `write(stream, const Kind&)` and `read(const Input&)`.
template <class Kind, auto write, auto read>
bool Register() {
  return QelVyrStream::RegisterKind(
      Kind::ClassName(),
      [](QelVyrStream& stream, const QelGeometry& object) {
        write(stream, static_cast<const Kind&>(object));
      },
      [](QelVyrStream& stream, QelGeoFactory& factory, double ratio) -> QelGeometry* {
        return read(Input(stream, factory, ratio));
      });
}

}  // namespace galvorn::kinds
