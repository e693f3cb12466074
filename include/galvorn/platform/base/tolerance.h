#pragma once

namespace galvorn {

/// The thresholds of a model of one scale s.
///
/// s = 1 serves models from about 1 to 1e5 units in size; one of size 1e-3 takes s = 1e-3. A
/// "ratio" is a pure number or an angle in radians. A "length" is in model units, and also serves
/// for curve parameters.
///
/// There is one immutable tolerance for each scale. It lives as long as the process, so pointers to
/// it may be kept and compared, and nobody frees it.
class QelTolerance {
 public:
  QelTolerance(const QelTolerance&) = delete;
  QelTolerance& operator=(const QelTolerance&) = delete;

  double GetScale() const { return _Scale; }
  double GetSquaredScale() const { return _Scale * _Scale; }

  /// Closer points are one point: 1e-3 s.
  double GetResolution() const { return kResolution * _Scale; }
  /// The resolution at scale 1.
  double GetUnitResolution() const { return kResolution; }
  /// A smaller break is tangent: half a degree, in radians.
  double GetAngleResolution() const { return kHalfDegree; }
  /// A smaller jump of curvature is continuous: 1e-3 / s.
  double GetCurvatureResolution() const { return kResolution / _Scale; }

  /// The error of a fit or an iteration: 1e-6 s and 1e-6.
  double GetFineLength() const { return kFine * _Scale; }
  double GetFineRatio() const { return kFine; }

  /// Two computed values are equal within 1e-9 s and 1e-9.
  double GetNoiseLength() const { return kNoise * _Scale; }
  double GetNoiseRatio() const { return kNoise; }

  /// The guard of a division: 1e-12 s and 1e-12. It stays above rounding.
  double GetZeroLength() const { return kZero * _Scale; }
  double GetZeroRatio() const { return kZero; }
  /// Their squares, which lie below rounding when added to 1.
  double GetSquaredZeroLength() const { return kSquaredZero * GetSquaredScale(); }
  double GetSquaredZeroRatio() const { return kSquaredZero; }

  /// The largest admissible length: 1e6 s.
  double GetModelSize() const { return kModelSize * _Scale; }
  /// Stands for an unbounded length: 1e12 s. Rounding there is still below the resolution.
  double GetInfiniteLength() const { return kInfinite * _Scale; }

  /// The same as the free function of that name.
  static int ConvertScaleToScaleCategory(double scale);

 private:
  friend class QelToleranceRegistry;

  static constexpr double kResolution = 1e-3;
  static constexpr double kHalfDegree = 3.14159265358979323846 / 360.0;
  static constexpr double kFine = 1e-6;
  static constexpr double kNoise = 1e-9;
  static constexpr double kZero = 1e-12;
  static constexpr double kSquaredZero = 1e-24;
  static constexpr double kModelSize = 1e6;
  static constexpr double kInfinite = 1e12;

  explicit constexpr QelTolerance(double scale) : _Scale(scale) {}

  double _Scale;
};

/// The tolerance of scale 1.
const QelTolerance& QelGetDefaultTolerance();

/// Whether the scale is anything but exactly 1.
inline bool QelTolerance_IsScaleNeeded(const QelTolerance& tolerance) {
  return tolerance.GetScale() != 1.0;
}

/// A number that stands for exactly that scale within this process; 3 stands for 1.
/// Raises `QelInputError` 0x20008 unless the scale is finite and positive.
int ConvertScaleToScaleCategory(double scale);

/// The tolerance of a category; never null. Raises `QelInputError` 0x20008 for an unknown one.
const QelTolerance* GetIsolatedScaledQelTolerance(int category);

/// The tolerance of a scale. Raises `QelInputError` 0x20008 unless it is finite and positive.
const QelTolerance& QelGetScaledTolerance(double scale);

/// A tolerance is never in error, so there is nothing to report.
inline void QelToleranceError() {}

/// Marks a threshold that does not follow the model's scale.
constexpr double QelHardTol(double value = 0.001) { return value; }

/// The unscaled epsilon of mathematical functions.
inline constexpr double QelFunctionEpsg = 1e-12;

}  // namespace galvorn
