#pragma once

#include <vector>

#include "galvorn/platform/math/checks.h"

namespace galvorn {

/// A closed interval: two doubles, stored unchecked.
class QelMathInterval {
 public:
  /// The interval [0, 0].
  constexpr QelMathInterval() = default;
  constexpr QelMathInterval(double start, double end) : _Bounds{start, end} {}

  /// The bounds.
  constexpr double GetStart() const { return _Bounds[0]; }
  constexpr double GetEnd() const { return _Bounds[1]; }
  constexpr void Set(double start, double end) { *this = {start, end}; }

  /// The address of start, end.
  constexpr const double* Data() const { return _Bounds; }
  constexpr double* Data() { return _Bounds; }

  /// End - start.
  constexpr double GetLength() const { return GetEnd() - GetStart(); }

  /// The mean of the bounds.
  constexpr double GetMiddle() const { return 0.5 * (GetStart() + GetEnd()); }

  /// Whether start <= value <= end.
  constexpr bool Contains(double value) const { return GetStart() <= value && value <= GetEnd(); }

  /// The value of the interval that is nearest to this one.
  constexpr double Clamp(double value) const {
    if (value < GetStart()) return GetStart();
    return value > GetEnd() ? GetEnd() : value;
  }

  /// How far outside a value lies; 0 inside.
  constexpr double DistanceTo(double value) const {
    if (value < GetStart()) return GetStart() - value;
    return value > GetEnd() ? value - GetEnd() : 0;
  }

  /// Exact comparison.
  constexpr bool operator==(const QelMathInterval& other) const {
    return GetStart() == other.GetStart() && GetEnd() == other.GetEnd();
  }

 private:
  double _Bounds[2] = {0, 0};
};

/// A box in n dimensions: one interval for each, indexed from 0.
class QelMathIntervalND {
 public:
  /// Every interval is [0, 0].
  explicit QelMathIntervalND(int dimension) : _Intervals(QelMathCheckedSize(dimension)) {}
  QelMathIntervalND(int dimension, const QelMathInterval* intervals)
      : _Intervals(intervals, intervals + QelMathCheckedSize(dimension)) {}

  /// The number of intervals.
  int GetDimension() const { return static_cast<int>(_Intervals.size()); }

  /// The interval of one coordinate.
  const QelMathInterval& GetInterval(int i) const {
    QelMathCheckIndex(i, GetDimension());
    return _Intervals[i];
  }
  void SetInterval(const QelMathInterval& interval, int i) {
    QelMathCheckIndex(i, GetDimension());
    _Intervals[i] = interval;
  }

 private:
  std::vector<QelMathInterval> _Intervals;
};

}  // namespace galvorn
