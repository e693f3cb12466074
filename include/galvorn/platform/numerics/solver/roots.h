#pragma once

#include <vector>

#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/function_x.h"

/// Roots of a function of one variable. Numerical failure is a diagnostic: 1, or 7 at an iteration
/// limit. An error raised by the function passes. The function is never evaluated outside the
/// interval. Attributes and configuration may be null; the configuration's behaviour level chooses
/// how the sampled search treats dips, below.

namespace galvorn {

class QelMathAttrList;
class QelMathSetOfPointsND;
class QelSoftwareConfiguration;

/// Appends all roots in the closed interval, rising, each once. No root is a success; a value that
/// is not finite answers 1. A stretch where f is null gives its two ends.
///
/// Polynomials, whole or piecewise, are solved as such. Other functions are sampled in 32 even
/// steps, at least 8 a smooth piece, or at exactly `AttrFunctionXSamplingPoints` even points; each
/// sign change and each dip of |f| is then refined. f is null below 1e-12 times the larger of its
/// greatest sample and the model scale to the value power; for touching roots
/// `AttrFunctionXAbsoluteTolerance` replaces that bound. From the level that says so, a dip that
/// lies higher above the touching bound than it lies below its higher neighbour is not refined:
/// the parabola through the three stays above the bound, and a flat function that rounding makes
/// wavy had its every ripple's minimum sought. The overload without a configuration is the former
/// search.
QelMathDiagnostic SolveFunctionX(const QelMathFunctionX& f, const QelMathInterval& interval,
                                 QelMathSetOfPointsND& roots,
                                 const QelMathAttrList* attributes = nullptr,
                                 const QelSoftwareConfiguration* configuration = nullptr);
/// The same; the integer is ignored.
QelMathDiagnostic SolveFunctionX(const QelMathFunctionX& f, const QelMathInterval& interval,
                                 QelMathSetOfPointsND& roots, const QelMathAttrList* attributes,
                                 int option,
                                 const QelSoftwareConfiguration* configuration = nullptr);
/// The same, appended to a plain array.
QelMathDiagnostic SolveFunctionX(const QelMathFunctionX& f, const QelMathInterval& interval,
                                 std::vector<double>& roots,
                                 const QelMathAttrList* attributes = nullptr);

/// One root, to a few ulps and without allocation. x is the start and the result; on failure it is
/// the best point seen. Newton's steps are halved until they lower |f|; once a sign change is known
/// they are safeguarded by bisection; when they stall, the ends serve as a bracket. A start or an
/// end where f is null is a success. `endValues`, if given, are f at the two ends. The integer is
/// ignored.
QelMathDiagnostic SolveNewtonFunctionX(const QelMathFunctionX& f, const QelMathInterval& interval,
                                       const double* endValues, int option, double& x,
                                       const QelTolerance& tolerance,
                                       const QelMathAttrScaleOption* scaleOption = nullptr,
                                       const QelSoftwareConfiguration* configuration = nullptr);
/// The same without end values or scale option.
QelMathDiagnostic SolveNewtonFunctionX(const QelMathFunctionX& f, const QelMathInterval& interval,
                                       double& x,
                                       const QelTolerance& tolerance = QelGetDefaultTolerance(),
                                       const QelSoftwareConfiguration* configuration = nullptr);

/// `SolveNewtonFunctionX` on the polynomial of rising coefficients c[0..degree] about 0, read in
/// place: the same steps and the same bits as on a `QelMathPolynomX` of those coefficients, without
/// the copy into one. `endValues` may be null.
QelMathDiagnostic SolveNewtonPolynomial(const double* coefficients, int degree,
                                        const QelMathInterval& interval, const double* endValues,
                                        double& x,
                                        const QelTolerance& tolerance = QelGetDefaultTolerance());

/// One search of `SolveNewtonPolynomial` for `SolveNewtonPolynomials`: `x` is its start and
/// receives its result.
struct QelNewtonPolynomialSearch {
  const double* coefficients = nullptr;
  int degree = 0;
  QelMathInterval interval;
  const double* endValues = nullptr;  // may be null
  double x = 0.0;
  QelMathDiagnostic diagnostic = QelMathOK;
};

/// `SolveNewtonPolynomial` of each search, the searches advancing side by side: each takes the
/// steps and gives the bits and the diagnostic it gives alone, while the evaluations of different
/// searches overlap. For searches that do not depend on one another.
void SolveNewtonPolynomials(QelNewtonPolynomialSearch* searches, int count,
                            const QelTolerance& tolerance = QelGetDefaultTolerance());

/// The Newton solver bound to one borrowed function, which may change between two calls.
class QelMathSolveX {
 public:
  QelMathSolveX(const QelMathFunctionX& f, const QelTolerance& tolerance,
                const QelSoftwareConfiguration* /*configuration*/ = nullptr)
      : _Function(&f), _Tolerance(&tolerance) {}
  virtual ~QelMathSolveX();

  /// Marks the solver as checked against the model scale; no result depends on the mark.
  void SetOKScaleReviewed() {}
  /// `SolveNewtonFunctionX` with the values at the two ends.
  QelMathDiagnostic SolveNewton(const QelMathInterval& interval, double startValue, double endValue,
                                int option, double& x) const;

 private:
  const QelMathFunctionX* _Function;
  const QelTolerance* _Tolerance;
};

}  // namespace galvorn
