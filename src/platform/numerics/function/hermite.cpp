#include "galvorn/platform/numerics/function/hermite.h"

#include "galvorn/platform/math/checks.h"

namespace galvorn {

void QelMathHermiteQuintic(double f0, double df0, double d2f0, double f1, double df1, double d2f1,
                           double length, double* coefficients) {
  QelMathRequire(length > 0.0, "length");
  const double h = length;
  // What the Taylor parabola of the start misses at the end, each brought to a second derivative.
  const double value = ((f1 - f0) / h - df0) / h - 0.5 * d2f0;
  const double slope = (df1 - df0) / h - d2f0;
  const double bend = d2f1 - d2f0;
  coefficients[0] = f0;
  coefficients[1] = df0;
  coefficients[2] = 0.5 * d2f0;
  coefficients[3] = (10.0 * value - 4.0 * slope + 0.5 * bend) / h;
  coefficients[4] = (-15.0 * value + 7.0 * slope - bend) / (h * h);
  coefficients[5] = (6.0 * value - 3.0 * slope + 0.5 * bend) / (h * h * h);
}

namespace {

// Two functions side by side, one a lane.
using Lanes = double __attribute__((vector_size(16)));

/// The coefficients of two functions, each lane by the operations of `QelMathHermiteQuintic`.
void HermiteQuinticPair(Lanes f0, Lanes df0, Lanes d2f0, Lanes f1, Lanes df1, Lanes d2f1, Lanes h,
                        Lanes* coefficients) {
  const Lanes value = ((f1 - f0) / h - df0) / h - 0.5 * d2f0;
  const Lanes slope = (df1 - df0) / h - d2f0;
  const Lanes bend = d2f1 - d2f0;
  coefficients[0] = f0;
  coefficients[1] = df0;
  coefficients[2] = 0.5 * d2f0;
  coefficients[3] = (10.0 * value - 4.0 * slope + 0.5 * bend) / h;
  coefficients[4] = (-15.0 * value + 7.0 * slope - bend) / (h * h);
  coefficients[5] = (6.0 * value - 3.0 * slope + 0.5 * bend) / (h * h * h);
}

}  // namespace

void QelMathHermiteQuintics(int count, const double* f0, const double* df0, const double* d2f0,
                            const double* f1, const double* df1, const double* d2f1, double length,
                            double* coefficients) {
  QelMathRequire(length > 0.0, "length");
  const Lanes h = {length, length};
  int i = 0;
  for (; i + 1 < count; i += 2) {
    const auto pair = [i](const double* x) { return Lanes{x[i], x[i + 1]}; };
    Lanes both[6];
    HermiteQuinticPair(pair(f0), pair(df0), pair(d2f0), pair(f1), pair(df1), pair(d2f1), h, both);
    for (int k = 0; k < 6; ++k) {
      coefficients[6 * i + k] = both[k][0];
      coefficients[6 * (i + 1) + k] = both[k][1];
    }
  }
  if (i < count) {
    QelMathHermiteQuintic(f0[i], df0[i], d2f0[i], f1[i], df1[i], d2f1[i], length,
                          coefficients + 6 * i);
  }
}

void QelMathPointsToCubic(double f0, double df0, double f1, double df1, double length,
                          double* coefficients) {
  QelMathRequire(length > 0.0, "length");
  const double chordSlope = (f1 - f0) / length;
  coefficients[0] = f0;
  coefficients[1] = df0;
  coefficients[2] = (3.0 * chordSlope - 2.0 * df0 - df1) / length;
  coefficients[3] = (df0 + df1 - 2.0 * chordSlope) / (length * length);
}

double QelMathEvalHermiteQuintic(double f0, double df0, double d2f0, double f1, double df1,
                                 double d2f1, double s) {
  // What one end contributes at distance t from it, r = 1 - t from the other. Exact at both ends.
  const auto share = [](double f, double df, double d2f, double t, double r) {
    return r * r * r * (f + t * (3.0 * f + df + t * (6.0 * f + 3.0 * df + 0.5 * d2f)));
  };
  return share(f0, df0, d2f0, s, 1.0 - s) + share(f1, -df1, d2f1, 1.0 - s, s);
}

QelMathPoint QelMathEvalHermiteQuintic(const QelMathPoint& p0, const QelMathVector& dp0,
                                       const QelMathVector& d2p0, const QelMathPoint& p1,
                                       const QelMathVector& dp1, const QelMathVector& d2p1,
                                       double s) {
  QelMathPoint point;
  for (int i = 0; i < 3; ++i) {
    point[i] = QelMathEvalHermiteQuintic(p0[i], dp0[i], d2p0[i], p1[i], dp1[i], d2p1[i], s);
  }
  return point;
}

}  // namespace galvorn
