#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/replay/operator.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelKnotVector;

/// The methods of `QelCrvFittingToNurbsCrv::SetKindOfFit`. Any other value approximates nothing.
enum QelKindOfFit : int {
  QelFitBySmoothing = 0,            ///< smooths samples; the tolerance holds at them only
  QelFitByLeastSquares = 1,         ///< fits samples; the tolerance holds at them only
  QelFitOfCurve = 4,                ///< the default
  QelFitOfCoordinates = 5,          ///< the same, on the coordinate functions
  QelFitOfPiecewisePolynomial = 6,  ///< through piecewise polynomials; always a curve of space
  QelFitInParametersOnly = 7,       ///< as the default for a result in (u, v); none in space
};

/// Turns any curve into one NURBS curve, or a p-curve into one p-NURBS, within a deviation.
///
/// It converts exactly when the options allow it, and approximates otherwise. An approximation
/// keeps the parameter of the input. A bound on the degree or the arcs may make it miss the
/// deviation, and the kinds that fit samples hold it at them only: `GetMaxDeviation` tells,
/// measured along the curves. `Run` raises `QelGeoObInError` "GeoObInCurveTooSmall_ERR_1014" for a
/// range below the minimum length. At the newest levels an approximation also refuses, with
/// `QelFrFOpeInputError` 0x20008 and no result, a deviation below the rounding of the curve's
/// values (`QelApproxCurveRounding` of their largest coordinate at the curve's samples of every
/// arc, 5.7e-14 times it, in (u, v) when the deviation is measured there), which no fit can meet
/// or see; an exact conversion is still made.
///
/// Results that no getter has handed out go with the operator. Runs can be recorded.
class QelCrvFittingToNurbsCrv : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelCrvFittingToNurbsCrv, QelVyrOperator);

  /// Asks for a curve of space, although the input is a p-curve.
  virtual void Set3DOutput() = 0;
  virtual void SetAllowRational(int allowed) = 0;
  /// The degree of the two kinds that fit samples; 5 by default.
  virtual void SetDegree(int degree) = 0;
  /// The range to fit. The run cuts it to the maximal limits of the curve. Limits with an end that
  /// is not finite raise `QelFrFOpeInputError` 0x20008 and change nothing.
  virtual void SetLimits(const QelCrvLimits& limits) = 0;
  virtual void DisablePeriodicity() = 0;
  /// Rules out an exact conversion that would change the parameter, as that of a circle does.
  virtual void ImposeSameParametrization() = 0;
  virtual void SetMaxDeviation(double deviation) = 0;
  /// The shortest arc accepted; by default, the deviation given at creation.
  virtual void SetInternalMinLength(double length) = 0;
  /// 0, the default, is no bound on an exact result and 5 for an approximation.
  virtual void SetMaxDegree(int degree) = 0;
  /// 0, the default, is no bound on an exact result and 256 for an approximation.
  virtual void SetMaxArcs(int count) = 0;
  /// Approximates even a curve that has an exact form.
  virtual void ForceFitting() = 0;
  /// Approximates on a copy of that vector.
  virtual void ImposeKnotVector(const QelKnotVector* knots) = 0;

  /// The deviation reached; 0 for an exact result.
  virtual double GetMaxDeviation() const = 0;
  /// 1 when the result is an exact conversion.
  virtual int IsExact() const = 0;
  /// The parameter of the result that stands for a parameter of the input.
  virtual QelCrvParam GetEquivalentParam(const QelCrvParam& param) = 0;

  /// The result, which stays in the factory. It MAY BE THE INPUT CURVE, so compare before removing
  /// or editing it. Without one, `QelFrFOpeInputError` 0x2000a is raised.
  virtual QelPNurbs* GetPNurbs() = 0;
  virtual QelNurbsCurve* GetNurbsCurve() = 0;

  /// The result as a multiform, which the caller deletes: cut to the fitted range, or whole. The
  /// operator makes only one, so every later call of either gives the same object.
  virtual QelFrFNurbsMultiForm* GetLimitedMultiForm() = 0;
  virtual QelFrFNurbsMultiForm* GetMultiForm() = 0;

  /// How many derivatives an approximation reproduces at its ends; -1, the default, is automatic.
  virtual void SetSideContinuity(int order) = 0;
  /// Measures the result against the options, and answers the number of faults. A trace level above
  /// 1 prints the measures.
  virtual int CheckResult(int traceLevel) = 0;
  /// A `QelKindOfFit`.
  virtual void SetKindOfFit(int kind) = 0;
  /// `SetMaxDegree`, without asking for the least number of arcs.
  virtual void SetMaxDegreeWithoutMinimization(int degree) = 0;
  /// The continuity between arcs; 2 by default, and -1 follows the input.
  virtual void SetInternalContinuity(int order) = 0;
  /// Measures the deviation of a p-NURBS in space, and not in (u, v).
  virtual void SetToleranceIn3D() = 0;

 protected:
  explicit QelCrvFittingToNurbsCrv(QelGeoFactory* factory) : QelVyrOperator(factory) {}
};

/// The rounding of a curve's values within the limits: `QelApproxCurveRounding` of their largest
/// finite coordinate at the curve's own samples (`QelCurve::GetSampleParams`: every arc, every
/// quarter turn, so that a far pole or a heavy weight between even parameters is seen), in (u, v)
/// for a p-curve when `inSurfaceParameters`, else in space. Samples can only under-read the
/// largest coordinate, never over-read it. Below it a fit tells no deviation from none.
double QelCurveValuesRounding(const QelCurve& curve, const QelCrvLimits& limits,
                              bool inSurfaceParameters = false);

/// Creates the fitting of a curve within limits. The caller deletes it. A null curve raises
/// `QelFrFOpeInputError` 0x20002.
QelCrvFittingToNurbsCrv* QelCreateCrvFittingToNurbsCrv(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       const QelCurve* curve,
                                                       const QelCrvLimits& limits,
                                                       double maxDeviation, int allowRational,
                                                       QelSkillValue skill = QelSkillBasic);

/// A former creator, without configuration. Its first call traces a warning.
QelCrvFittingToNurbsCrv* QelCreateCrvFittingToNurbsCrv(QelGeoFactory* factory,
                                                       const QelCurve* curve,
                                                       const QelCrvLimits& limits,
                                                       double maxDeviation, int allowRational,
                                                       QelSkillValue skill = QelSkillBasic);

/// The same over the current limits of the curve.
QelCrvFittingToNurbsCrv* CreateCrvFittingToNurbsCrv(QelGeoFactory* factory, const QelCurve& curve,
                                                    double maxDeviation, int allowRational,
                                                    QelSkillValue skill = QelSkillBasic);

/// Rebuilds a recorded fitting, not run; null for a record that cannot be used.
extern "C" QelVyrOperator* QelLoadQelCrvFittingToNurbsCrvCx2(QelVyrStream& stream,
                                                             short levelOfRuntime,
                                                             short versionOfStream);

}  // namespace galvorn
