#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"

namespace galvorn {

/// Converts between the parameter of a curve and its arc length in 3D, on one interval.
///
/// `Run` tabulates the length to about 1e-13 of the whole, so that the answers may be
/// differenced; queries do not allocate. A query made before `Run`, or after a setter, runs first.
/// Beyond the interval both conversions go on linearly with the speed at its end.
class QelCrvLengths : public QelAnalysisOperator {
 public:
  /// In global parameters, in either order. By default, the current limits.
  virtual void SetCurveInterval(double low, double high) = 0;
  /// A ceiling that is always met down to rounding. Any finite value is accepted.
  virtual void SetTolerance(double tolerance) = 0;
  /// Measures that curve afresh over its current limits, even when it is the same object.
  virtual void SetOtherCurve(const QelCurve* curve) = 0;

  /// The length of the interval.
  virtual double GetCurveLength() const = 0;
  /// The signed length from the low end to t, or its derivative of order 1 to 3.
  virtual double GetLengthFromCurveParam(double t, int order = 0) const = 0;
  /// The parameter at a length from the low end, or its derivative of order 1 to 3 by length.
  /// Lengths within 1e-10 of the whole from either end give that end exactly. Where the speed is
  /// null, the first derivative is `QelMathInfinite` and the others are 0.
  virtual double GetCurveParamFromLength(double length, int order = 0) const = 0;
  /// The parameter and its derivatives up to `maxOrder` at once: maxOrder + 1 values.
  virtual void GetCurveParamFromLength(double length, int maxOrder, double* values) const = 0;

  /// Deletes the operator.
  void Release() { delete this; }
};

using QelIPGMCrvLengths = QelCrvLengths;

/// Creates the length table of a curve.
QelCrvLengths* QelCreateQelCrvLengths(const QelSoftwareConfiguration* configuration,
                                      const QelCurve* curve, QelSkillValue skill = QelSkillBasic);
/// The same, not run.
QelIPGMCrvLengths* QelPGMCreateCrvLengths(const QelSoftwareConfiguration* configuration,
                                          const QelCurve* curve);

/// Lengths and centres of gravity of a curve in 3D, to 1e-12 relative. It keeps nothing between
/// calls; for many conversions on one interval, `QelCrvLengths` is faster.
class QelMassProperties1D {
 public:
  explicit QelMassProperties1D(const QelCurve* curve);
  QelMassProperties1D(const QelSoftwareConfiguration* configuration, const QelCurve* curve);

  /// The length over the current limits.
  double GetLength() const;
  /// The length between two parameters, in either order. Never negative.
  double GetLengthFromParams(const QelCrvParam& a, const QelCrvParam& b) const;
  /// The same, and as accurate.
  double GetRoughLengthFromParams(const QelCrvParam& a, const QelCrvParam& b) const;

  /// The parameter at a signed length from another. A length within 1e-10 (relative) of that to
  /// a limit gives the limit exactly. The walk goes on to the maximal limits, then linearly.
  QelCrvParam GetParamFromLength(const QelCrvParam& from, double length) const;

  /// The centre of gravity of the wire over the current limits, or between two parameters.
  QelMathPoint GetCenterOfGravity() const;
  QelMathPoint GetCenterOfGravity(const QelCrvParam& a, const QelCrvParam& b) const;

 private:
  const QelCurve* _Curve;
};

/// The length of a curve between two parameters, as an operator.
class QelCrvLength : public QelAnalysisOperator {
 public:
  /// The tolerance is a ceiling that is always met down to rounding.
  QelCrvLength(const QelCurve* curve, const QelCrvParam& start, const QelCrvParam& end,
               double tolerance);
  QelCrvLength(const QelSoftwareConfiguration* configuration, const QelCurve* curve,
               const QelCrvParam& start, const QelCrvParam& end, double tolerance);

  int Run() override;
  /// Never negative. It raises before a run.
  double GetLength() const;

 private:
  const QelCurve* _Curve;
  double _Start;
  double _End;
  double _Length = 0;
  bool _HasRun = false;
};

}  // namespace galvorn
