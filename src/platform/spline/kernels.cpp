#include "galvorn/platform/spline/kernels.h"

#include <algorithm>

#include "galvorn/platform/spline/scratch.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

/// Whether the recurrence on this thread splits as it did before the small share was computed
/// from its own distance (`QelFormerBasisSplit`).
constinit thread_local bool formerSplit = false;

/// Up to this many functions, a level computes its independent quotients first, side by side, and
/// then sums them in the same order: the compiler can then pair the divisions, which set the pace.
constexpr int kPairedLevel = 8;

/// Below this share of its span the part of a value that passes to the next function is computed
/// from its own distance: as the rest of a subtraction it would lose more than four bits.
constexpr double kSmallShare = 1.0 / 16;

/// One level of the Cox-de Boor recurrence, in place: `level` values become level + 1. The
/// parameter is origin + offset. Each value splits into the part that stays, by the distance to
/// the right-hand knot, and the part that passes on, which is the rest, both exact at a knot (0
/// and 1). Where the parameter lies just past the left-hand knot of a long span, within its share,
/// the part that passes is small and the rest would keep only the absolute accuracy of the value:
/// it is computed from the distance to that knot and the part that stays is then the rest. On a
/// first arc of 2.2e-12 before a span of 1.8 the basis of a pole 4.6e11 out came out 1.8e-4 off,
/// and the end of the curve 1.65e-5 off its pole. Elsewhere the values are those of the former
/// split to the bit; `former` keeps that split everywhere. It is always inlined, and so is its
/// split, so that a known degree unrolls its loops in every build, the instrumented ones included
/// (there a split called apart cost an eighth of a smoothing's time).
[[gnu::always_inline]] inline void RaiseBasis(int level, const double* knots, double origin,
                                              double offset, bool former, double* values) {
  double kept[kPairedLevel], handed[kPairedLevel];
  const auto split = [&](int j, double& part, double& passed) __attribute__((always_inline)) {
    const double right = knots[j + 1], left = knots[j + 1 - level];
    const double span = right - left;
    const double fromLeft = (origin - left) + offset;
    const double value = values[j];
    if (former || !(fromLeft > 0 && kSmallShare * span > fromLeft)) {
      part = value * (((right - origin) - offset) / span);
      passed = value - part;
    } else {
      passed = value * (fromLeft / span);
      part = value - passed;
    }
  };
  const bool paired = level <= kPairedLevel;
  if (paired) {
#pragma GCC unroll 8
    for (int j = 0; j < level; ++j) split(j, kept[j], handed[j]);
  }
  double carried = 0.0;
#pragma GCC unroll 8
  for (int j = 0; j < level; ++j) {
    double part, passed;
    if (paired) {
      part = kept[j];
      passed = handed[j];
    } else {
      split(j, part, passed);
    }
    values[j] = carried + part;
    carried = passed;
  }
  values[level] = carried;
}

/// Turns derivatives of the basis of degree level - 1 into the next ones of degree `level`, with
/// the slopes first as above; inlined for the same reason.
[[gnu::always_inline]] inline void DifferentiateBasis(int level, const double* knots,
                                                      double* values) {
  double slopes[kPairedLevel];
  const bool paired = level <= kPairedLevel;
  if (paired) {
#pragma GCC unroll 8
    for (int j = 0; j < level; ++j) {
      slopes[j] = values[j] * level / (knots[j + 1] - knots[j + 1 - level]);
    }
  }
  double carried = 0.0;
#pragma GCC unroll 8
  for (int j = 0; j < level; ++j) {
    const double slope =
        paired ? slopes[j] : values[j] * level / (knots[j + 1] - knots[j + 1 - level]);
    values[j] = carried - slope;
    carried = slope;
  }
  values[level] = carried;
}

void Blend(const double* a, const double* b, double ratio, int width, double* out) {
  for (int c = 0; c < width; ++c) out[c] = (1.0 - ratio) * a[c] + ratio * b[c];
}

}  // namespace

namespace {

/// The basis and its derivatives. A `KnownDegree` above 0 replaces `degree`, and a `KnownOrder`
/// from 0 on replaces `order`, so that the loops unroll; the operations and their order are the
/// same.
template <int KnownDegree, int KnownOrder = -1>
void EvalBasisOfDegree(int degree, const double* knots, double local, int order, double* out) {
  if constexpr (KnownDegree > 0) degree = KnownDegree;
  if constexpr (KnownOrder >= 0) order = KnownOrder;
  const int count = degree + 1;
  const bool former = formerSplit;
  // Row k starts as the basis of degree - k, and is then differentiated k times.
  out[0] = 1.0;
#pragma GCC unroll 8
  for (int level = 1; level <= degree; ++level) {
    const int row = count - level;
    if (row <= order) {
      // A loop that unrolls with the degree, where a copy of unknown length calls the library.
#pragma GCC unroll 8
      for (int j = 0; j < level; ++j) out[row * count + j] = out[j];
    }
    RaiseBasis(level, knots, knots[0], local, former, out);
  }
  for (int row = 1; row <= order; ++row) {
    double* values = out + row * count;
    if (row > degree) {
      std::fill_n(values, count, 0.0);
      continue;
    }
    for (int level = count - row; level <= degree; ++level)
      DifferentiateBasis(level, knots, values);
  }
}

/// Row `order` of `EvalBasisOfDegree` by the same operations: the basis of degree - order, then
/// `order` differentiations.
template <int KnownDegree>
void EvalBasisDerivativeOfDegree(int degree, const double* knots, double local, int order,
                                 double* out) {
  if constexpr (KnownDegree > 0) degree = KnownDegree;
  if (order > degree) {
    std::fill_n(out, degree + 1, 0.0);
    return;
  }
  const bool former = formerSplit;
  out[0] = 1.0;
#pragma GCC unroll 8
  for (int level = 1; level <= degree - order; ++level) {
    RaiseBasis(level, knots, knots[0], local, former, out);
  }
  for (int level = degree + 1 - order; level <= degree; ++level) {
    DifferentiateBasis(level, knots, out);
  }
}

}  // namespace

QelFormerBasisSplit::QelFormerBasisSplit(int level) : _Before(formerSplit) {
  formerSplit = level < QelVyrVersionLevel_Spline_SmallShareFromItsDistance;
}

QelFormerBasisSplit::~QelFormerBasisSplit() { formerSplit = _Before; }

void QelEvalBasis(int degree, const double* knots, double local, int order, double* out) {
  // The values and first derivatives unroll up to kQelUnrolledDegree, and so do the higher
  // derivatives of cubics and quintics, which most operators make: the cubics are told first.
  if (degree == 3) {
    if (order == 0) return EvalBasisOfDegree<3, 0>(degree, knots, local, order, out);
    if (order == 1) return EvalBasisOfDegree<3, 1>(degree, knots, local, order, out);
  }
  if (order <= 1) {
    return QelWithKnownDegree<kQelUnrolledDegree>(degree, [&](auto known) {
      constexpr int kDegree = decltype(known)::value;
      order == 0 ? EvalBasisOfDegree<kDegree, 0>(degree, knots, local, order, out)
                 : EvalBasisOfDegree<kDegree, 1>(degree, knots, local, order, out);
    });
  }
  if (degree == 3) return EvalBasisOfDegree<3>(degree, knots, local, order, out);
  if (degree == 5) return EvalBasisOfDegree<5>(degree, knots, local, order, out);
  EvalBasisOfDegree<0>(degree, knots, local, order, out);
}

void QelEvalBasisDerivative(int degree, const double* knots, double local, int order, double* out) {
  if (degree == 3) return EvalBasisDerivativeOfDegree<3>(degree, knots, local, order, out);
  if (degree == 5) return EvalBasisDerivativeOfDegree<5>(degree, knots, local, order, out);
  EvalBasisDerivativeOfDegree<0>(degree, knots, local, order, out);
}

namespace {

/// `QelCombineRows` with a `KnownCount` and a `KnownWidth` above 0 in place of `count` and
/// `width`, so that its loops unroll; the operations and their order are the same.
template <int KnownCount, int KnownWidth>
void CombineRowsOf(int count, const double* factors, const double* rows, int width, double* out) {
  if constexpr (KnownCount > 0) count = KnownCount;
  if constexpr (KnownWidth > 0) width = KnownWidth;
#pragma GCC unroll 4
  for (int c = 0; c < width; ++c) out[c] = factors[0] * rows[c];
#pragma GCC unroll 10
  for (int j = 1; j < count; ++j) {
    rows += width;
#pragma GCC unroll 4
    for (int c = 0; c < width; ++c) out[c] += factors[j] * rows[c];
  }
}

}  // namespace

void QelCombineRows(int count, const double* factors, const double* rows, int width, double* out) {
  // The poles of arcs up to kQelUnrolledDegree, of the plane and of space, unroll.
  QelWithKnownDegree<kQelUnrolledDegree>(count - 1, [&](auto known) {
    constexpr int kCount = decltype(known)::value > 0 ? decltype(known)::value + 1 : 0;
    width == 3   ? CombineRowsOf<kCount, 3>(count, factors, rows, width, out)
    : width == 2 ? CombineRowsOf<kCount, 2>(count, factors, rows, width, out)
                 : CombineRowsOf<kCount, 0>(count, factors, rows, width, out);
  });
}

void QelEvalArc(int degree, const double* knots, const double* poles, int width, double local,
                int order, double* out) {
  const int count = degree + 1;
  QelBasisScratch<4> basis((order + 1) * count);
  QelEvalBasis(degree, knots, local, order, basis.Data());
  for (int row = 0; row <= order; ++row) {
    QelCombineRows(count, &basis[row * count], poles, width, out + row * width);
  }
}

void QelBlossomFactors(int degree, const double* knots, const double* arguments, double* factors) {
  const bool former = formerSplit;
  factors[0] = 1.0;
  for (int level = 1; level <= degree; ++level) {
    RaiseBasis(level, knots, arguments[level - 1], 0.0, former, factors);
  }
}

void QelInsertKnotInArc(int degree, const double* knots, const double* poles, int width, double t,
                        double* out) {
  std::copy_n(poles, width, out);
  for (int j = 1; j <= degree; ++j) {
    const double ratio = (t - knots[j - degree]) / (knots[j] - knots[j - degree]);
    Blend(poles + (j - 1) * width, poles + j * width, ratio, width, out + j * width);
  }
  std::copy_n(poles + degree * width, width, out + (degree + 1) * width);
}

void QelArcBezierForm(int degree, const double* knots, const double* poles, int width, double start,
                      double end, double* out) {
  QelBasisScratch<1> arguments(degree);
  QelBasisScratch<1> factors(degree + 1);
  std::fill_n(arguments.Data(), degree, start);
  for (int j = 0; j <= degree; ++j) {
    if (j > 0) arguments[degree - j] = end;
    QelBlossomFactors(degree, knots, arguments.Data(), factors.Data());
    QelCombineRows(degree + 1, factors.Data(), poles, width, out + j * width);
  }
}

namespace {

/// `QelArcPowerForm` with a `KnownDegree` above 0 in place of `degree`, and a `KnownWidth` above 0
/// in place of `width`, so that the loops over the levels and the poles unroll; the operations and
/// their order are the same.
template <int KnownDegree, int KnownWidth = 0>
void ArcPowerFormOfDegree(int degree, const double* knots, const double* poles, int width,
                          double origin, double* out) {
  if constexpr (KnownDegree > 0) degree = KnownDegree;
  if constexpr (KnownWidth > 0) width = KnownWidth;
  const int count = degree + 1;
  constexpr int kStackCount = KnownDegree > 0 ? KnownDegree + 1 : kMaxStackDegree + 1;
  QelScratch<kStackCount * kStackCount> scratch(count * count);
  double* const bases = scratch.Data();  // row q: the basis of degree q
  const bool former = formerSplit;
  bases[0] = 1.0;
#pragma GCC unroll 8
  for (int level = 1; level <= degree; ++level) {
#pragma GCC unroll 8
    for (int j = 0; j < level; ++j) bases[level * count + j] = bases[(level - 1) * count + j];
    RaiseBasis(level, knots, knots[0], origin, former, bases + level * count);
  }

  // Before round r, rows r to degree hold the poles of derivative r divided by r!. The divisors
  // of a round's differences are those of every coordinate.
  QelScratch<kStackCount> divisorScratch(count);
  double* const divisors = divisorScratch.Data();
  std::copy_n(poles, count * width, out);
#pragma GCC unroll 8
  for (int power = 0; power <= degree; ++power) {
    const int level = degree - power;
    const double* basis = bases + level * count;
    double* rows = out + power * width;
#pragma GCC unroll 8
    for (int j = level; j > 0; --j) divisors[j] = (power + 1) * (knots[j] - knots[j - level]);
#pragma GCC unroll 4
    for (int c = 0; c < width; ++c) {
      double value = 0.0;
#pragma GCC unroll 8
      for (int j = 0; j <= level; ++j) value += basis[j] * rows[j * width + c];
      double above = rows[level * width + c];
#pragma GCC unroll 8
      for (int j = level; j > 0; --j) {
        const double below = rows[(j - 1) * width + c];
        rows[j * width + c] = (above - below) * level / divisors[j];
        above = below;
      }
      rows[c] = value;
    }
  }
}

}  // namespace

void QelArcPowerForm(int degree, const double* knots, const double* poles, int width, double origin,
                     double* out) {
  // Cubics and quintics, which most operators make, unroll, as in the basis evaluation.
  // So do the points in space.
  if (degree == 3 && width == 3) {
    return ArcPowerFormOfDegree<3, 3>(degree, knots, poles, width, origin, out);
  }
  if (degree == 5 && width == 3) {
    return ArcPowerFormOfDegree<5, 3>(degree, knots, poles, width, origin, out);
  }
  if (degree == 3) return ArcPowerFormOfDegree<3>(degree, knots, poles, width, origin, out);
  if (degree == 5) return ArcPowerFormOfDegree<5>(degree, knots, poles, width, origin, out);
  ArcPowerFormOfDegree<0>(degree, knots, poles, width, origin, out);
}

void QelPowerBlossomFactors(int degree, const double* arguments, double* factors) {
  // Factor r is the mean of all products of r arguments.
  factors[0] = 1.0;
  for (int k = 1; k <= degree; ++k) {
    const double x = arguments[k - 1];
    factors[k] = x * factors[k - 1];
    for (int r = k - 1; r > 0; --r)
      factors[r] = ((k - r) * factors[r] + r * x * factors[r - 1]) / k;
  }
}

void QelSplitBezier(int degree, const double* poles, int width, double ratio, double* low,
                    double* high) {
  std::copy_n(poles, (degree + 1) * width, high);
  std::copy_n(high, width, low);
  for (int level = 1; level <= degree; ++level) {
    for (int j = 0; j <= degree - level; ++j) {
      Blend(high + j * width, high + (j + 1) * width, ratio, width, high + j * width);
    }
    std::copy_n(high, width, low + level * width);
  }
}

bool QelRationalDerivatives(int order, int dimension, double* rows) {
  const int width = dimension + 1;
  const double weight = rows[dimension];
  if (weight == 0.0) return false;
  // Leibniz: w P(k) = (wP)(k) - sum over i >= 1 of C(k, i) w(i) P(k - i).
  for (int k = 0; k <= order; ++k) {
    double* row = rows + k * width;
    for (int i = 1; i <= k; ++i) {
      const double factor = QelBinomial(k, i) * rows[i * width + dimension];
      for (int c = 0; c < dimension; ++c) row[c] -= factor * rows[(k - i) * width + c];
    }
    for (int c = 0; c < dimension; ++c) row[c] /= weight;
  }
  return true;
}

bool QelRationalPartials(int order, int dimension, double* rows) {
  const int width = dimension + 1;
  const double weight = rows[dimension];
  if (weight == 0.0) return false;
  const auto partial = [&](int i, int j) { return rows + QelPartialIndex(i, j) * width; };
  for (int total = 0; total <= order; ++total) {
    for (int l = 0; l <= total; ++l) {
      const int k = total - l;
      double* row = partial(k, l);
      for (int i = 0; i <= k; ++i) {
        for (int j = i == 0 ? 1 : 0; j <= l; ++j) {
          const double factor = QelBinomial(k, i) * QelBinomial(l, j) * partial(i, j)[dimension];
          const double* lower = partial(k - i, l - j);
          for (int c = 0; c < dimension; ++c) row[c] -= factor * lower[c];
        }
      }
      for (int c = 0; c < dimension; ++c) row[c] /= weight;
    }
  }
  return true;
}

}  // namespace galvorn
