#pragma once

namespace galvorn {

/// The kinds of `QelMathCurve`.
enum QelMathCurveType { QelMathLineType = 1, QelMathCircleType = 2 };

/// Base of the line and the circle. A curve of the factory hands out a new one, which the caller
/// deletes.
class QelMathCurve {
 public:
  virtual ~QelMathCurve() = default;

  /// "QelMathLine" or "QelMathCircle".
  virtual const char* IsA() const = 0;

  /// Whether the curve is of that kind.
  virtual bool IsATypeOf(QelMathCurveType type) const = 0;

 protected:
  QelMathCurve() = default;
  QelMathCurve(const QelMathCurve&) = default;
  QelMathCurve& operator=(const QelMathCurve&) = default;
};

}  // namespace galvorn
