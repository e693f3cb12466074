/*
 * Implements the shared building blocks of the stream forms: writers for composite values and the
 * `Input` readers that mirror them. The readers multiply lengths and parameters by the ratio,
 * while directions, weights and arc numbers pass unscaled. Lists are written as a count followed
 * by their elements. Frames are checked for orthonormality and then stored as read, and a violated
 * rule ends in a `QelStreamError`.
 */
#include "platform/replay/kinds/kind_data.h"

#include <cmath>

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/surface.h"

namespace galvorn::kinds {
namespace {

/// Far above the rounding of a frame that was moved many times.
constexpr double kFrameTolerance = 1e-6;

void CheckProduct(double product, double expected) {
  // Written as a negated `<=` so that a NaN, for which every comparison is false, is refused as
  // well.
  if (!(std::abs(product - expected) <= kFrameTolerance))
    throw QelStreamError("a frame is not orthonormal");
}

template <class Vector>
void CheckOrthonormal(std::initializer_list<Vector> directions) {
  for (const Vector& first : directions) {
    // Compares addresses, not values, to tell a direction paired with itself from two different
    // ones. Two equal unit vectors thus give a product of 1 where 0 is expected, and are refused.
    // A single direction is only tested for unit length. The test is on the squared length:
    // 1.000001 squares to about 1.000002 and already fails.
    for (const Vector& second : directions)
      CheckProduct(first.Dot(second), &first == &second ? 1 : 0);
  }
}

QelMathPoint ScaledPoint(const QelMathPoint& point, double ratio) {
  return QelMathPoint(QelMathVector(point) * ratio);
}

}  // namespace

QelCrvLimits Scaled(const QelCrvLimits& limits, double ratio) {
  // Empty limits hold no range to scale and are passed on as they are. For others the ratio must
  // be positive, since a negative one would put the low value above the high one. At ratio 10,
  // limits from 0 to 6 become 0 to 60, with the reference unchanged.
  if (limits.IsEmpty()) return limits;
  return {ratio * limits.GetLowValue(), ratio * limits.GetHighValue(), limits.GetReference()};
}

QelSurLimits Scaled(const QelSurLimits& limits, double ratio) {
  if (limits.IsEmpty()) return limits;
  // The order is both low values first, then both high ones, not u followed by v.
  return {ratio * limits.GetULow(), ratio * limits.GetVLow(), ratio * limits.GetUHigh(),
          ratio * limits.GetVHigh(), limits.GetReference()};
}

// Numbers.

void WriteReals(QelMathStream& stream, std::span<const double> values) {
  const int count = static_cast<int>(values.size());
  stream.WriteLong(count);
  stream.WriteDouble(values.data(), count);
}

std::vector<double> Input::Reals() const {
  const int count = stream.ReadCount();
  std::vector<double> values(count);
  stream.ReadDouble(values.data(), count);
  return values;
}

std::vector<double> Input::Lengths() const {
  std::vector<double> values = Reals();
  for (double& value : values) value *= ratio;
  return values;
}

void WriteWeights(QelMathStream& stream, const double* weights, int count) {
  // Null weights become an empty list, so the stream holds just a zero count. `Input::Weights`
  // gives that back as an empty vector, and `DataOrNull` turns it into null again.
  WriteReals(stream, std::span(weights, weights ? count : 0));
}

std::vector<double> Input::Weights(std::size_t count) const {
  std::vector<double> weights = Reals();
  // An empty list is valid and stands for weights that are all 1. Any other number must match the
  // poles, because the factory gets the weights as a bare pointer without a length.
  if (!weights.empty() && weights.size() != count)
    throw QelStreamError("weights and poles differ in number");
  return weights;
}

// Points and frames of space.

QelMathPoint Input::Point() const { return ScaledPoint(stream.ReadPoint(), ratio); }

void WritePoints(QelMathStream& stream, std::span<const QelMathPoint> points) {
  stream.WriteLong(static_cast<int>(points.size()));
  for (const QelMathPoint& point : points) stream.WritePoint(point);
}

std::vector<QelMathPoint> Input::Points() const {
  std::vector<QelMathPoint> points;
  for (int left = stream.ReadCount(); left > 0; --left) points.push_back(Point());
  return points;
}

QelMathDirection Input::Direction() const {
  // Read as a plain vector and checked, but not normalised, as that could change the last bits of
  // a direction that is already unit within the tolerance.
  const QelMathVector direction = stream.ReadVector();
  CheckOrthonormal({direction});
  return QelMathDirection::FromRaw(direction);
}

void WritePlane(QelMathStream& stream, const QelMathPlane& plane) {
  stream.WritePoint(plane.GetOrigin());
  stream.WriteVector(plane.GetFirstDirection());
  stream.WriteVector(plane.GetSecondDirection());
}

QelMathPlane Input::Plane() const {
  QelMathPlane plane;
  plane.SetOrigin(Point());
  const QelMathVector first = stream.ReadVector();
  const QelMathVector second = stream.ReadVector();
  // The check comes before the raw directions are set, so a bad pair never reaches the plane.
  CheckOrthonormal({first, second});
  plane.SetRawDirections(first, second);
  return plane;
}

QelMathAxis Input::Axis() const {
  QelMathAxis axis = stream.ReadAxis();
  CheckOrthonormal({axis.GetFirstDirection(), axis.GetSecondDirection(), axis.GetThirdDirection()});
  // Only the origin has a size; the three directions stay as read.
  axis.SetOrigin(ScaledPoint(axis.GetOrigin(), ratio));
  return axis;
}

// Points and frames of (u, v).

QelMathPoint2D Input::Point2D() const { return QelMathPoint2D(stream.ReadVector2D() * ratio); }

QelMathVector2D Input::Direction2D() const {
  const QelMathVector2D direction = stream.ReadVector2D();
  CheckOrthonormal({direction});
  return direction;
}

void WriteAxis2D(QelMathStream& stream, const QelMathAxis2D& axis) {
  stream.WriteVector2D(QelMathVector2D(axis.GetOrigin()));
  stream.WriteVector2D(axis.GetFirstDirection());
  stream.WriteVector2D(axis.GetSecondDirection());
}

QelMathAxis2D Input::Axis2D() const {
  const QelMathPoint2D origin = Point2D();
  const QelMathVector2D first = stream.ReadVector2D();
  const QelMathVector2D second = stream.ReadVector2D();
  CheckOrthonormal({first, second});
  QelMathAxis2D axis(origin, first, second);
  // Sets the directions again after construction, so that the axis holds exactly the values from
  // the stream whatever the constructor made of them.
  axis.SetRawDirections(first, second);
  return axis;
}

// Parameters.

QelCrvParam Input::CrvParam(const QelCurve* curve) const {
  const QelCrvParam param = stream.ReadCrvParam(curve);
  // Only the value is scaled. The arc number and the reference say where on the curve the
  // parameter lies, which the ratio does not change.
  return QelCrvParam::OnArc(ratio * param.GetParam(), param.GetArc(), param.GetReference());
}

void WriteSurParam(QelMathStream& stream, const QelSurParam& param) {
  stream.WriteDouble(param.GetU());
  stream.WriteDouble(param.GetV());
  stream.WriteLong(param.GetArcHintU());
  stream.WriteLong(param.GetArcHintV());
}

QelSurParam Input::SurParam(const QelSurface& surface) const {
  // Stream order is u, v, then the two arc hints. Both `u` and `arcU` are locals so that two reads
  // never share one argument list.
  const double u = Length();
  QelSurParam param = surface.CreateParam(u, Length());
  const int arcU = stream.ReadLong();
  param.SetArcHints(arcU, stream.ReadLong());
  return param;
}

// Splines.

QelKnotVector Input::Knots() const {
  QelKnotVector knots = stream.ReadKnotVector(*factory.GetTolerance());
  // Skipped at ratio 1, which leaves the knots just as they were read.
  if (ratio != 1.0) knots.Set(knots, ratio, 0.0);
  return knots;
}

void WritePolynomials(QelMathStream& stream, std::span<const QelMathPolynomX> polynomials) {
  stream.WriteLong(static_cast<int>(polynomials.size()));
  for (const QelMathPolynomX& polynomial : polynomials) {
    stream.WriteDouble(polynomial.GetOrigin());
    // A polynomial of degree n has n + 1 coefficients; the reader gets the degree back as their
    // number less one.
    WriteReals(stream, std::span(polynomial.GetCoefficients(), polynomial.GetDegree() + 1));
  }
}

std::vector<QelMathPolynomX> Input::Polynomials() const {
  std::vector<QelMathPolynomX> polynomials;
  for (int left = stream.ReadCount(); left > 0; --left) {
    const double origin = Length();
    std::vector<double> coefficients = Reals();
    // Coefficient i is multiplied by ratio^(1 - i), starting with the constant. At ratio 10, 3 +
    // 2x + 5x² becomes 30 + 2x + 0.5x²: its value at 10 is 100, ten times the old value 10 at 1.
    // The origin lies on the parameter axis and is scaled as a length above.
    double factor = ratio;
    for (double& coefficient : coefficients) {
      coefficient *= factor;
      factor /= ratio;
    }
    polynomials.emplace_back(static_cast<int>(coefficients.size()) - 1, coefficients.data())
        .SetOrigin(origin);
  }
  return polynomials;
}

}  // namespace galvorn::kinds
