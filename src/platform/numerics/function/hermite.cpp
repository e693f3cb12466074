#include "galvorn/platform/numerics/function/hermite.h"

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/wide_lanes.h"

namespace galvorn {

void QelMathHermiteQuintic(double f0, double df0, double d2f0, double f1, double df1, double d2f1,
                           double length, double* coefficients) {
  QelRequireAbove(length, 0.0, "length", QelInputErrorClass::kMath);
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

// Several functions side by side, one a lane: two in the vector registers of every x86-64
// processor, four where the processor has the wider ones. Each lane takes the operations of
// `QelMathHermiteQuintic` in the same order, so the width changes no bit. The wider vectors pass by
// value only between steps inlined into code of one width.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
using Lanes = double __attribute__((vector_size(16)));
using FourLanes = double __attribute__((vector_size(32)));

/// The coefficients of the functions i to i + Width - 1 into `coefficients`, six rising ones each,
/// each lane by the operations of `QelMathHermiteQuintic`.
template <class V, int Width>
[[gnu::always_inline]] inline void HermiteQuinticLanes(int i, const double* f0s, const double* df0s,
                                                       const double* d2f0s, const double* f1s,
                                                       const double* df1s, const double* d2f1s,
                                                       double length, double* coefficients) {
  V f0, df0, d2f0, f1, df1, d2f1, h;
#pragma GCC unroll 4
  for (int j = 0; j < Width; ++j) {
    f0[j] = f0s[i + j];
    df0[j] = df0s[i + j];
    d2f0[j] = d2f0s[i + j];
    f1[j] = f1s[i + j];
    df1[j] = df1s[i + j];
    d2f1[j] = d2f1s[i + j];
    h[j] = length;
  }
  const V value = ((f1 - f0) / h - df0) / h - 0.5 * d2f0;
  const V slope = (df1 - df0) / h - d2f0;
  const V bend = d2f1 - d2f0;
  const V all[6] = {f0,
                    df0,
                    0.5 * d2f0,
                    (10.0 * value - 4.0 * slope + 0.5 * bend) / h,
                    (-15.0 * value + 7.0 * slope - bend) / (h * h),
                    (6.0 * value - 3.0 * slope + 0.5 * bend) / (h * h * h)};
#pragma GCC unroll 4
  for (int j = 0; j < Width; ++j) {
#pragma GCC unroll 6
    for (int k = 0; k < 6; ++k) coefficients[6 * (i + j) + k] = all[k][j];
  }
}

/// `QelMathHermiteQuintics` of the functions four at a time while four remain; the first
/// function left.
GALVORN_WIDE_LANES_TARGET int HermiteQuinticsFourAtATime(int count, const double* f0,
                                                         const double* df0, const double* d2f0,
                                                         const double* f1, const double* df1,
                                                         const double* d2f1, double length,
                                                         double* coefficients) {
  int i = 0;
  for (; i + 3 < count; i += 4) {
    HermiteQuinticLanes<FourLanes, 4>(i, f0, df0, d2f0, f1, df1, d2f1, length, coefficients);
  }
  return i;
}

}  // namespace

void QelMathHermiteQuintics(int count, const double* f0, const double* df0, const double* d2f0,
                            const double* f1, const double* df1, const double* d2f1, double length,
                            double* coefficients) {
  QelRequireAbove(length, 0.0, "length", QelInputErrorClass::kMath);
  int i = 0;
  if (QelMathHasWideLanes()) {
    i = HermiteQuinticsFourAtATime(count, f0, df0, d2f0, f1, df1, d2f1, length, coefficients);
  }
  for (; i + 1 < count; i += 2) {
    HermiteQuinticLanes<Lanes, 2>(i, f0, df0, d2f0, f1, df1, d2f1, length, coefficients);
  }
  if (i < count) {
    QelMathHermiteQuintic(f0[i], df0[i], d2f0[i], f1[i], df1[i], d2f1[i], length,
                          coefficients + 6 * i);
  }
}

void QelMathPointsToCubic(double f0, double df0, double f1, double df1, double length,
                          double* coefficients) {
  QelRequireAbove(length, 0.0, "length", QelInputErrorClass::kMath);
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
