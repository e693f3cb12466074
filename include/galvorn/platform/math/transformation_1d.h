#pragma once

namespace galvorn {

/// An affine map of the line: t -> scale t + shift.
class QelMathTransformation1D {
 public:
  /// The identity.
  constexpr QelMathTransformation1D() = default;
  constexpr QelMathTransformation1D(double scale, double shift) : _Scale(scale), _Shift(shift) {}
  /// Sends x1 to y1 and x2 to y2. x1 = x2 gives the translation by y1 - x1.
  constexpr QelMathTransformation1D(double x1, double y1, double x2, double y2)
      : _Scale(x1 == x2 ? 1 : (y2 - y1) / (x2 - x1)), _Shift(y1 - _Scale * x1) {}

  /// The coefficients.
  constexpr double GetScale() const { return _Scale; }
  constexpr double GetShift() const { return _Shift; }

  /// The image of t.
  constexpr double Apply(double t) const { return _Scale * t + _Shift; }

  /// False, with `inverse` untouched, when the scale is 0.
  constexpr bool Inverse(QelMathTransformation1D& inverse) const {
    if (_Scale == 0) return false;
    inverse = {1 / _Scale, -_Shift / _Scale};
    return true;
  }

  /// Composition: `first` acts first.
  constexpr QelMathTransformation1D operator*(const QelMathTransformation1D& first) const {
    return {_Scale * first._Scale, Apply(first._Shift)};
  }

  /// Exact comparison.
  constexpr bool operator==(const QelMathTransformation1D& other) const = default;

 private:
  double _Scale = 1;
  double _Shift = 0;
};

}  // namespace galvorn
