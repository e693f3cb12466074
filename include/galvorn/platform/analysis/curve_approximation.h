#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"
#include "galvorn/platform/base/list.h"

// Polynomial splines that follow curves and functions within a tolerance.
//
// - An approximation keeps the parameter: it spans the range of its input, and the deviation is
//   measured at equal parameters. The reported deviation is a bound, at most 1.1 times the truth.
// - A bound that binds is no error. At the limit of arcs, degree or arc length, the best fit and
//   its true deviation are given, and `Run` answers 0. Before a run, and after one that raised,
//   the result is null and the deviation 0.
// - A continuity is a minimum. Free knots are simple; multiple knots stand only at cuts and at the
//   breaks of the input.
// - An input is evaluated only inside its interval, and all inputs at one parameter together.
// - A deviation below 256 units of the last place of the values' largest coordinate is their
//   rounding, by which a fit to a finer tolerance is judged: `QelApproxCurveRounding`.
// - An empty interval, a tolerance that is not positive and an input value that is not finite
//   raise `QelMathInputError` 0x20008.

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelKnotVector;
class QelMathCurveFunction;
class QelMathFunctionX;
class QelMathInterval;

/// Approximates one curve, in space or in the parameters of a surface.
///
/// In (u, v) the tolerance, the deviation and the arc length are measured in that plane, unless
/// `SetToleranceIn3D` is called.
class QelFrFApproxCurve : public QelAnalysisOperator {
 public:
  /// The degree of the result; 5 by default. The flag is ignored.
  virtual void SetMaxDegree(int degree, int minimiseArcs = 1) = 0;
  /// 256 by default. The mandatory cuts are made whatever it is.
  virtual void SetMaxNbArcs(int count) = 0;
  /// No split makes an arc that is shorter; 0 by default.
  virtual void SetMinArcLength(double length) = 0;

  /// The point and that many derivatives are reproduced at the ends; 2 by default, and -1 leaves
  /// an end free. It is lowered when the degree and the arcs leave too few poles.
  virtual void SetSideContinuity(int start, int end) = 0;
  void SetSideContinuity(int order) { SetSideContinuity(order, order); }
  /// The least continuity at the knots; 2 by default.
  virtual void SetInternalContinuity(int order) = 0;

  /// Where to split if a split is needed, in global parameters. Ends and repeats are skipped. A cut
  /// that is used is a knot, bit for bit, of multiplicity degree - internal continuity.
  virtual void SetPreferredCuts(const QelRawColldouble& cuts) = 0;
  /// The same for cuts that are always made.
  virtual void SetMandatoryCuts(const QelRawColldouble& cuts) = 0;
  /// Makes one fit on exactly that vector, onto which the range is mapped affinely. A periodic
  /// vector is clamped first.
  virtual void SetKnotVector(const QelKnotVector& knots) = 0;
  /// Measures a result in (u, v) by its image on the support.
  virtual void SetToleranceIn3D() = 0;

  /// A new `QelNurbsCurve` of the factory, or a new `QelPNurbs` for a result in (u, v).
  virtual QelCurve* GetCurve() const = 0;
  virtual double GetMaxDeviation() const = 0;
};

/// The rounding of values whose largest coordinate is `magnitude` in absolute value: the least
/// deviation that the approximation tells from none, and so the least tolerance it works to.
double QelApproxCurveRounding(double magnitude);

/// The modes of the approximation of a curve.
inline constexpr int QelApproxCurveInUV = 0;
inline constexpr int QelApproxCurveInSpace = 1;

/// Approximates a curve within limits. Mode 1 works in space. Mode 0 works in the parameters of
/// the support, and refuses a curve that has none.
QelFrFApproxCurve* QelCreateFrFApproxCurve(const QelGeoFactory* factory,
                                           const QelSoftwareConfiguration* configuration,
                                           const QelCurve* curve, const QelCrvLimits& limits,
                                           double tolerance, int mode,
                                           QelSkillValue skill = QelSkillBasic);

/// Approximates three coordinate functions, which are borrowed. The factory is needed.
QelFrFApproxCurve* QelCreateFrFApproxCurve(const QelGeoFactory* factory,
                                           const QelSoftwareConfiguration* configuration,
                                           const QelMathFunctionX* x, const QelMathFunctionX* y,
                                           const QelMathFunctionX* z,
                                           const QelMathInterval& interval, double tolerance,
                                           QelSkillValue skill = QelSkillBasic);

/// Approximates two functions, which are borrowed, as a curve on a surface.
QelFrFApproxCurve* QelCreateFrFApproxCurve(const QelGeoFactory* factory,
                                           const QelSoftwareConfiguration* configuration,
                                           const QelMathFunctionX* u, const QelMathFunctionX* v,
                                           const QelMathInterval& interval,
                                           const QelSurface* surface, double tolerance,
                                           QelSkillValue skill = QelSkillBasic);

/// Approximates several curves of space on one knot vector.
///
/// Its elements are the curves, then the functions, and count from 1. Each is mapped affinely onto
/// the range of the reference element, which is that of all the results.
class QelFrFMultiCurveApprox : public QelAnalysisOperator {
 public:
  /// 1 by default.
  virtual void SetReferenceCurve(int element) = 0;

  /// By default, the tolerance given at creation.
  virtual void SetTolerance(double tolerance, int element) = 0;
  /// No split makes a span that is shorter on that element; 0 by default.
  virtual void SetMinSpanLength(double length, int element) = 0;
  /// -1 runs the element backwards.
  virtual void SetOrientation(int orientation, int element) = 0;
  /// As for `QelFrFApproxCurve`, in the parameter of that element.
  virtual void SetMandatoryCuts(const QelRawColldouble& cuts, int element) = 0;
  virtual void SetPreferredCuts(const QelRawColldouble& cuts, int element) = 0;

  /// The least continuity at the knots; 2 by default.
  virtual void SetInternalContinuity(int order) = 0;
  /// The derivatives reproduced at both ends, 2 at most; 1 by default.
  virtual void SetSideContinuity(int order) = 0;
  /// The degree of the results; 5 by default.
  virtual void SetMaxDegree(int degree) = 0;
  /// 256 by default. The mandatory cuts are made whatever it is.
  virtual void SetMaxNbArcs(int count) = 0;

  /// A new multiform of one form, which the caller deletes.
  virtual QelFrFNurbsMultiForm* GetResult(int element) const = 0;
  virtual double GetDeviation(int element) const = 0;
  /// The largest over all elements.
  virtual double GetMaxDeviation() const = 0;
};

using QelListPtrQelMathCurveFunction = QelList<QelMathCurveFunction*>;

/// Approximates curves and functions, which are borrowed. Limits that are missing or null are the
/// current ones. `ranges` holds a start and an end for each function; without them a function has
/// its own limits. Functions may be constant, and need not compute their derivatives.
QelFrFMultiCurveApprox* QelCreateMultiCurveApprox(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration, double tolerance,
    const QelList<QelCurve*>& curves, const QelList<QelCrvLimits*>& limits,
    const QelListPtrQelMathCurveFunction& functions, const QelRawColldouble& ranges,
    QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
