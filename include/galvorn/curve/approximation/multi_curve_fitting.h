#pragma once

#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/replay/operator.h"

namespace galvorn {

using QelListPtrQelCurve = QelList<QelCurve*>;

class QelFrFNurbsMultiForm;

/// Turns curves and curve functions, its elements, into NURBS of one form each that share one
/// knot vector, every one mapped affinely onto the range of a reference element.
///
/// Elements count from 1, curves first. The run first tries an exact route (the exact NURBS of each
/// curve, then common knots) and approximates all elements together when that is impossible, not
/// valid, or heavier than the approximation. `Run` answers 0, 1 for inconsistent input counts or a
/// failed extraction, or the code of the approximation. The results go to the caller.
class QelMultiCurveFitting : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelMultiCurveFitting, QelVyrOperator);

  /// Result i, which the caller deletes; beyond the elements it is reported and null.
  virtual QelFrFNurbsMultiForm* GetResult(int element) = 0;
  /// The element whose range all results take; 1 by default.
  virtual void SetReferenceCurve(int element) = 0;
  /// The largest deviation of approximated results; 0 for exact ones.
  virtual double GetMaxDeviation() = 0;
  virtual double GetDeviation(int element) = 0;
  /// A tolerance that is negative or no number raises `QelFrFOpeInputError` 0x20008, as at
  /// creation.
  virtual void SetTolerance(double tolerance, int element) = 0;
  /// The shortest acceptable span of a result, also handed to the approximation.
  virtual void SetMinSpanLength(double length, int element) = 0;
  /// 1 when the results are exact conversions.
  virtual int IsExactResult() = 0;
  /// 0, the default, is no bound.
  virtual void SetMaxDegree(int degree) = 0;
  virtual void SetMaxNbArcs(int count) = 0;
  /// 1 by default.
  virtual void SetRationalAllowed(int allowed) = 0;
  /// The parameter on the reference range that stands for a parameter of an element.
  virtual double GetParamOnReference(double w, int element) = 0;
  virtual double GetParamOnReference(const QelCrvParam& param, int element) = 0;
  /// Cuts that the approximation must make on that element, in its own parameter.
  virtual void SetFirstValueList(const QelRawColldouble& values, int element) = 0;
  /// Cuts that the approximation prefers on that element.
  virtual void SetSecondValueList(const QelRawColldouble& values, int element) = 0;
  /// The least continuity at the knots of an approximation; 2 by default.
  virtual void SetApproxOption(int option) = 0;
  /// The derivatives that an approximation keeps at both ends; -1, the default, leaves its own.
  virtual void SetApproxSecondOption(int option) = 0;

 protected:
  explicit QelMultiCurveFitting(QelGeoFactory* factory) : QelVyrOperator(factory) {}
};

/// Creates the fitting; skill 0 runs it. `functionLimits` holds a start and an end per function,
/// `orientations` one value per element, -1 running it backwards. An error of the construction is
/// raised, and then there is no operator.
QelMultiCurveFitting* QelCreateMultiCurveFitting(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, double tolerance,
    const QelListPtrQelCurve& curves, const QelListPtrQelCrvLimits& limits,
    const QelListPtrQelMathCurveFunction& functions, const QelRawColldouble& functionLimits,
    const QelRawCollQelLONG32& orientations, QelSkillValue skill);

}  // namespace galvorn
