#pragma once

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

/// The six rising coefficients of the quintic on [0, length] with these values, first and second
/// derivatives at its start and end. A length that is not positive raises `QelMathInputError`.
void QelMathHermiteQuintic(double f0, double df0, double d2f0, double f1, double df1, double d2f1,
                           double length, double* coefficients);

/// `QelMathHermiteQuintic` of `count` functions at once over one length, coordinate i of each
/// array giving function i its six coefficients at coefficients[6 i]; the same bits, computed two
/// functions at a time, or four where the processor has the wider registers (see `wide_lanes.h`).
void QelMathHermiteQuintics(int count, const double* f0, const double* df0, const double* d2f0,
                            const double* f1, const double* df1, const double* d2f1, double length,
                            double* coefficients);

/// Same as `QelMathHermiteQuintic`.
inline void QelMathHermiteShiftedQuintic(double f0, double df0, double d2f0, double f1, double df1,
                                         double d2f1, double length, double* coefficients) {
  QelMathHermiteQuintic(f0, df0, d2f0, f1, df1, d2f1, length, coefficients);
}

/// The four rising coefficients of the Hermite cubic on [0, length], which must be positive.
void QelMathPointsToCubic(double f0, double df0, double f1, double df1, double length,
                          double* coefficients);

/// The value at s of the Hermite quintic on [0, 1]. The caller has scaled the derivatives to that
/// interval.
double QelMathEvalHermiteQuintic(double f0, double df0, double d2f0, double f1, double df1,
                                 double d2f1, double s);

/// The same for a point.
QelMathPoint QelMathEvalHermiteQuintic(const QelMathPoint& p0, const QelMathVector& dp0,
                                       const QelMathVector& d2p0, const QelMathPoint& p1,
                                       const QelMathVector& dp1, const QelMathVector& d2p1,
                                       double s);

}  // namespace galvorn
