#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/curve_parameter.h"

namespace galvorn {

class QelGeoFactory;
class QelSoftwareConfiguration;

/// Turns one curve whose continuity drops below C2 at some knots into one curve that is C2
/// everywhere, within a tolerance: the limits are cut at every C2 break, and a curves improvement
/// joins the pieces to G2 and refits them into one curve.
///
/// `Run` answers 0 when it converted, or when there was nothing to convert (one piece, not forced);
/// 1 when the cut failed; 2 when the pieces' continuity could not be analysed; 3 when the
/// improvement failed; 4 when a platform error was raised; 5 when the result moved by more than the
/// tolerance, run again allowed half and then a quarter of it; 6 when the result is not one curve;
/// 7 for a missing input or operator; 8 when the localizer of a curve on a surface could not be
/// built.
class QelCnToC2 : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelCnToC2, QelVyrVirtual);

 public:
  QelCnToC2() = default;
  ~QelCnToC2() override = default;
  QelCnToC2(const QelCnToC2&) = delete;
  QelCnToC2& operator=(const QelCnToC2&) = delete;

  /// Converts; answers the code described above, also kept for `GetResult`.
  virtual int Run() = 0;
  /// The allowed deformation. Answers 1, keeping the former value, unless it is positive; a value
  /// that is not finite raises `QelFrFOpeInputError` 0x20008 and changes nothing.
  virtual int SetTolerance(double tolerance) = 0;
  /// Lets the inner improvement smooth its result (1, the default) or not (0). Answers 0.
  virtual int SetGlobalOptimization(int optimisation) = 0;
  /// For a curve on a surface, works on its support.
  virtual int SetSupportFromPCurve() = 0;
  /// Improves both the curve in space and the curve on its support.
  virtual int SetHybridMode() = 0;
  /// Handed to the inner improvement when not 0.
  virtual void SetForceLocalOpti3Level(int level) = 0;
  /// The result and its limits, which become the caller's (the curve lives in the factory), and
  /// 0; without one the input and its limits, and 1.
  virtual int GetResult(QelCurve*& curve, QelCrvLimits*& limits) = 0;
  /// The deformation of the last run, -1 when none was measured. Answers 1.
  virtual int GetMaxDeformation(double& deformation) = 0;
  /// The number of C2 breaks inside the limits found by the last run. Answers 0.
  virtual int GetNbC2Discontinuities(int& count) = 0;
  /// The gap, angle (degrees) and curvature error of the pieces at the cuts; -1 before a run.
  virtual int GetContinuityErrors(double& g0, double& g1, double& g2) = 0;
  /// The improvement's result lists, which become the caller's; empty after a conversion to one
  /// curve.
  virtual int GetResultList(QelListPtrQelCurve& curves, QelListPtrQelCrvLimits& limits) = 0;
  /// Converts even a curve without C2 break.
  virtual int ForceConversion() = 0;
};

/// A new converter of the curve within the limits, not run; null when an argument is null. The
/// curve and the limits are borrowed. The caller deletes it.
QelCnToC2* QelCreateCnToC2(QelSoftwareConfiguration* configuration, QelGeoFactory* factory,
                           const QelCurve* curve, const QelCrvLimits* limits);

}  // namespace galvorn
