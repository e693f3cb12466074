#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"

// Where geometry is not Ck. The derivatives on both sides of each break are compared, so a multiple
// knot without a jump is no discontinuity. A jump of order k counts above 1e-7 of
// max(|Dk|, |D1| / h^(k-1)), with h the shorter span. Discontinuities lie strictly inside the
// limits, rise, and count from 0.

namespace galvorn {

/// The order that asks for every inner break, smooth or not.
inline constexpr int QelEveryBreakOrder = 1000;

/// The points where a curve is not Ck. A p-curve also breaks where it crosses a break of its
/// support.
class QelCrvContAnalysis : public QelAnalysisOperator {
 public:
  /// From 0 to 3, or `QelEveryBreakOrder`. By default, 2.
  virtual void SetOrder(int order) = 0;
  /// Looks at a p-curve in (u, v) alone. It changes nothing for other curves.
  virtual void SetParametricAnalysis() = 0;

  /// 0 before a run.
  virtual int GetNumberOfDiscontinuities() const = 0;
  virtual QelCrvParam GetDiscontinuity(int index) const = 0;
};

/// Creates the analysis of a curve, not run.
QelCrvContAnalysis* QelCreateCrvContAnalysis(const QelSoftwareConfiguration* configuration,
                                             const QelCurve* curve, const QelCrvLimits& limits);

/// The highest order to which the analysis of a surface compares derivatives.
inline constexpr int QelMaxSurfaceBreakOrder = 31;

/// The iso lines across which a surface is not Ck. Direction 1 gives the lines v = constant, which
/// run along u, and direction 2 the lines u = constant.
class QelSurContAnalysis : public QelAnalysisOperator {
 public:
  /// From 0 to `QelMaxSurfaceBreakOrder`, or `QelEveryBreakOrder`. By default, 2. Above 3 only a
  /// NURBS surface is compared; on other kinds every knot line counts as a discontinuity there.
  virtual void SetOrder(int order) = 0;

  /// 0 before a run.
  virtual int GetNumberOfDiscontinuities(int direction) const = 0;
  /// The value of the constant coordinate.
  virtual double GetDiscontinuity(int direction, int index) const = 0;
};

/// Creates the analysis of a surface, not run.
QelSurContAnalysis* QelCreateSurContAnalysis(const QelSurface* surface, const QelSurLimits& limits);

/// The lowest continuity within limits: 0, 1, or 2 for C2 and better. Null limits mean the current
/// ones.
class QelContinuityQuery {
 public:
  static int GetMinContinuity(const QelCurve* curve, const QelCrvLimits* limits = nullptr);
  /// The option is ignored.
  static int GetMinContinuity(const QelSurface* surface, int option = 0,
                              const QelSurLimits* limits = nullptr);
};

}  // namespace galvorn
