#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/replay/operator.h"

namespace galvorn {

class QelFrFNurbsBipar;
class QelSoftwareConfiguration;
class QelVyrStream;

/// Turns any surface, over a rectangle of its parameters, into one NURBS surface (or bipar) within
/// a maximum deviation.
///
/// It tries the cheapest faithful answer first: an exact conversion when the options allow it,
/// then a direct conversion of surfaces of revolution, axial surfaces and tabulated cylinders, and
/// otherwise an approximation by the platform's surface approximator (kinds 4 and 5) or a fit of a
/// sampled grid (kind 1). Each `Run` starts afresh. Results that no getter has handed out go with
/// the operator; a surface that the fitter did not create (the input, or one it looked through to)
/// is never removed nor changed. `Run` raises `QelGeoObInError` "GeoObInSurfaceTooSmall_ERR_1005"
/// for a domain below the internal minimum length. `StaticMetaClass`,
/// `QelSurFittingToNurbsSur_MetaClass` and `GetMetaClass` answer its one meta-class.
class QelSurFittingToNurbsSur : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelSurFittingToNurbsSur, QelVyrOperator);

  virtual void SetAllowRational(bool allowed) = 0;
  /// The result keeps the parameters of the input: equal (u, v), points within the deviation.
  virtual void ImposeSameParametrization() = 0;
  /// An exact conversion must not be periodic.
  virtual void ForbidPeriodicity() = 0;
  /// The rectangle to fit, copied; a null pointer is a null-object report. The run cuts it to the
  /// maximal limits of the surface. Limits that are unset, not finite or of no width in a
  /// direction raise `QelFrFOpeInputError` 0x20008 and change nothing.
  virtual void SetLimitsToFit(const QelSurLimits* limits) = 0;
  /// Same as `SetLimitsToFit`.
  virtual void SetLimits(const QelSurLimits* limits) = 0;
  /// A negative value is kept as it is.
  virtual void SetMaxDeviation(double deviation) = 0;
  /// The shortest patch length and parameter spacing wanted; the maximum deviation by default.
  virtual void SetInternalMinLength(double length) = 0;
  /// Skips the exact attempt, and keeps the input's parameters.
  virtual void ForceFitting() = 0;
  /// 0, the default, imposes nothing (degree 5, arcs free). A bound that keeps the fit from its
  /// deviation is no error: the run answers its best result, and `GetMaxDeviation` tells by how
  /// much it missed.
  virtual void SetMaxDegreeU(int degree) = 0;
  virtual void SetMaxArcsU(int arcs) = 0;
  virtual void SetMaxDegreeV(int degree) = 0;
  virtual void SetMaxArcsV(int arcs) = 0;
  /// 0 for an exact result, else the deviation the fit reached.
  virtual double GetMaxDeviation() = 0;
  /// 1 when the result is an exact conversion of the input.
  virtual int IsExactTransformation() = 0;
  /// The parameter of the result that stands for a parameter of the input.
  virtual void GetResultParam(QelSurParam& onResult, const QelSurParam& onInput) = 0;
  /// The result, handed over to the caller; a surface the fitter did not create comes as it is.
  /// Without a result, `QelFrFOpeInputError` 0x20016.
  virtual QelNurbsSurface* GetNurbsSurface() = 0;
  /// The result as a bipar, which the caller deletes. Without a result, 0x20016.
  virtual QelFrFNurbsBipar* GetNurbsBipar() = 0;
  /// Both maximum degrees, without asking for the least number of arcs.
  virtual void ImposeDegree(int degree) = 0;
  /// The continuity between patches; 2 by default, -1 lets the fitter choose from the input.
  virtual void SetInternalContinuity(int order) = 0;
  /// 1 a fit of a sampled grid, 4 (the default) the approximator on the surface, 5 the
  /// approximator on the three coordinate functions.
  virtual void SetKindOfFit(int kind) = 0;
  /// Measures the result against the options and answers the number of faults; a trace level
  /// above 0 prints the measures.
  virtual int CheckResult(int traceLevel) = 0;
  /// The approximator's diagnosis of the last run.
  virtual int GetDiagnosis() = 0;
  /// Lets the exact conversion keep part of an extrapolation; set by default.
  virtual void AllowPartialDesextrapolation() = 0;
  /// The orders of continuity kept at the borders of constant u and of constant v.
  virtual void SetSideContinuity(int u, int v) = 0;
  /// Makes the exact conversion keep only the limits to fit.
  virtual void SetTrimToLimits(bool trim) = 0;
  /// Below this deviation the approximator stops refining.
  virtual void SetMaxUsefulDeviation(double deviation) = 0;
  /// Widens the limits to fit to the initial limits of the basic NURBS surface.
  virtual void SetOriginalLimitsMode() = 0;

 protected:
  explicit QelSurFittingToNurbsSur(QelGeoFactory* factory) : QelVyrOperator(factory) {}
};

/// Deletes the fitter and clears the pointer.
void Remove(QelSurFittingToNurbsSur*& fitter);

/// Creates the fitter of a surface over limits, and runs it for `QelSkillBasic`. A null surface is
/// a null-object report and answers null.
QelSurFittingToNurbsSur* QelCreateSurFittingToNurbsSur(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       const QelSurface* surface,
                                                       const QelSurLimits& limits,
                                                       double maxDeviation, int allowRational,
                                                       QelSkillValue skill = QelSkillBasic);

/// The same without a configuration.
QelSurFittingToNurbsSur* QelCreateSurFittingToNurbsSur(QelGeoFactory* factory,
                                                       const QelSurface* surface,
                                                       const QelSurLimits& limits,
                                                       double maxDeviation, int allowRational,
                                                       QelSkillValue skill = QelSkillBasic);

/// The same over the current limits of the surface, without a configuration.
QelSurFittingToNurbsSur* CreateSurFittingToNurbsSur(QelGeoFactory* factory,
                                                    const QelSurface& surface, double maxDeviation,
                                                    int allowRational,
                                                    QelSkillValue skill = QelSkillBasic);

/// Rebuilds a recorded fitter, not run; null for a record that cannot be used.
extern "C" QelVyrOperator* QelLoadQelSurFittingToNurbsSurCx2(QelVyrStream& stream,
                                                             short levelOfRuntime,
                                                             short versionOfStream);

}  // namespace galvorn
