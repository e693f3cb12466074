#include "platform/analysis/fit/least_squares_spline.h"

#include <algorithm>
#include <cstddef>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/spline/kernels.h"
#include "galvorn/platform/spline/scratch.h"
#include "galvorn/platform/spline/spline.h"

namespace galvorn::analysis {
namespace {

/// The weight of the bending term against the samples. Its bias is squared by each correction.
constexpr double kBendingWeight = 1e-9;
constexpr int kBendingWidth = 3;

/// Added to the diagonal, relative to it, when rounding has made the normal equations indefinite.
constexpr double kRidge = 1e-11;

/// Up to this degree the normal equations are well conditioned and need no correction.
constexpr int kWellConditionedDegree = 7;
constexpr int kCorrections = 2;

/// Adds weight * basis[i] * basis[j] to the band rows of a sample's poles, from `row` on. A
/// `KnownDegree` above 0 replaces `degree`.
template <int KnownDegree>
void AddProducts(int degree, const double* basis, double weight, int bandWidth, double* row) {
  if constexpr (KnownDegree > 0) degree = KnownDegree;
#pragma GCC unroll 8
  for (int i = 0; i <= degree; ++i, row += bandWidth) {
    const double weighted = weight * basis[i];
#pragma GCC unroll 8
    for (int j = i; j <= degree; ++j) row[j - i] += weighted * basis[j];
  }
}

/// Adds the weighted values of the samples, times their basis, to the rows of their poles.
template <int KnownDegree, int KnownWidth>
void AddMoments(int degree, int count, const double* bases, const int* firstPoles,
                const double* weights, const double* values, int width, double* rows) {
  if constexpr (KnownDegree > 0) degree = KnownDegree;
  if constexpr (KnownWidth > 0) width = KnownWidth;
  for (int sample = 0; sample < count; ++sample, values += width, bases += degree + 1) {
    double* firstRow = rows + firstPoles[sample] * width;
#pragma GCC unroll 4
    for (int c = 0; c < width; ++c) {
      const double weighted = weights[sample] * values[c];
#pragma GCC unroll 8
      for (int j = 0; j <= degree; ++j) firstRow[j * width + c] += weighted * bases[j];
    }
  }
}

}  // namespace

// A continuity below -1 asks for what -1 does, and one above the degree for what the degree does:
// so a damaged one overflows nothing.
int MultiplicityFor(int degree, int continuity) {
  return std::clamp(degree - std::clamp(continuity, -1, degree), 1, degree);
}

void LowerEndOrders(int poleCount, int& startOrder, int& endOrder) {
  while (startOrder + endOrder + 2 > poleCount) --(startOrder > endOrder ? startOrder : endOrder);
}

LeastSquaresSpline::LeastSquaresSpline(const QelKnotVector& knots, int sampleCapacity,
                                       bool keepsSlopes)
    : _Knots(knots),
      _Degree(knots.GetDegree()),
      _PoleCount(knots.GetNumberOfControlPoints()),
      _BandWidth(std::max(_Degree + 1, kBendingWidth)),
      _KeepsSlopes(keepsSlopes),
      _Gram(static_cast<std::size_t>(_PoleCount) * _BandWidth) {
  _Basis.resize(static_cast<std::size_t>(sampleCapacity) * (_Degree + 1));
  if (_KeepsSlopes) _Slopes.resize(_Basis.size());
  _FirstPoles.reserve(sampleCapacity);
  _Weights.reserve(sampleCapacity);
}

void LeastSquaresSpline::AddSample(int arc, double t, double weight) {
  AddSamples(arc, &t, &weight, 1);
}

void LeastSquaresSpline::AddSamples(int arc, const double* parameters, const double* weights,
                                    int count) {
  const int first = _Knots.GetFirstControlPointOfArc(arc) - 1;
  const double* knots = _Knots.GetKnotsAroundArc(arc);
  const double start = _Knots.GetKnots()[arc - 1];
  // The room for the samples announced is made once; a sample beyond it makes more.
  const std::size_t kept = _Weights.size() * (_Degree + 1);
  const std::size_t needed = kept + static_cast<std::size_t>(count) * (_Degree + 1);
  if (_Basis.size() < needed) _Basis.resize(needed);
  if (_KeepsSlopes && _Slopes.size() < needed) _Slopes.resize(needed);
  double* const bases = _Basis.data() + kept;
  double* const row = _Gram.data() + static_cast<std::size_t>(first) * _BandWidth;
  // The values are those of the first row of the derivatives, by the same operations.
  QelBasisScratch<2> jet(_KeepsSlopes ? 2 * (_Degree + 1) : 0);
  WithKnownDegree(_Degree, [&](auto known) {
    for (int sample = 0; sample < count; ++sample) {
      double* const basis = bases + sample * (_Degree + 1);
      if (_KeepsSlopes) {
        QelEvalBasis(_Degree, knots, parameters[sample] - start, 1, jet.Data());
        std::copy_n(jet.Data(), _Degree + 1, basis);
        std::copy_n(jet.Data() + _Degree + 1, _Degree + 1,
                    _Slopes.data() + (basis - _Basis.data()));
      } else {
        QelEvalBasis(_Degree, knots, parameters[sample] - start, 0, basis);
      }
      AddProducts<decltype(known)::value>(_Degree, basis, weights[sample], _BandWidth, row);
    }
  });
  _FirstPoles.insert(_FirstPoles.end(), count, first);
  _Weights.insert(_Weights.end(), weights, weights + count);
}

// Each inner pole is drawn to the chord of its neighbours, at its own Greville abscissa, so a
// straight line at even speed costs nothing.
void LeastSquaresSpline::AddBending() {
  double trace = 0;
  for (int i = 0; i < _PoleCount; ++i) trace += Gram(i, 0);
  const double weight = kBendingWeight * trace / _PoleCount;

  for (int first = 0; first + kBendingWidth <= _PoleCount; ++first) {
    const double before = _Knots.ParameterAssociatedToVertexRank(first + 1);
    const double here = _Knots.ParameterAssociatedToVertexRank(first + 2);
    const double after = _Knots.ParameterAssociatedToVertexRank(first + 3);
    const double ratio = (here - before) / (after - before);
    const double stencil[kBendingWidth] = {1 - ratio, -1, ratio};
    for (int i = 0; i < kBendingWidth; ++i) {
      for (int j = i; j < kBendingWidth; ++j) {
        Gram(first + i, j - i) += weight * stencil[i] * stencil[j];
      }
    }
  }
  _IsRegularised = true;
}

// The work is done relative to the first value, so that data far from the origin lose no accuracy.
QelSpline LeastSquaresSpline::Solve(const double* values, int width, std::span<const double> start,
                                    std::span<const double> end) {
  Factorise(static_cast<int>(start.size()) / width, static_cast<int>(end.size()) / width);

  QelSpline spline{_Knots, width,
                   std::vector<double>(static_cast<std::size_t>(_PoleCount) * width)};
  HoldEnd(spline, start, true);
  HoldEnd(spline, end, false);

  std::vector<double> offsets(values, values + static_cast<std::size_t>(SampleCount()) * width);
  for (std::size_t first = 0; first < offsets.size(); first += width) {
    for (int c = 0; c < width; ++c) offsets[first + c] -= values[c];
  }
  std::vector<double> rows = Moments(offsets.data(), width);
  for (int i = 0; i < _PoleCount; ++i) {
    if (_FreePoles[i]) continue;
    for (int c = 0; c < width; ++c) rows[i * width + c] = spline.Pole(i)[c] - values[c];
  }
  SolveInPlace(rows, width);
  for (int i = 0; i < _PoleCount; ++i) {
    if (!_FreePoles[i]) continue;
    for (int c = 0; c < width; ++c) spline.Pole(i)[c] = rows[i * width + c] + values[c];
  }

  if (_IsRegularised || _Degree > kWellConditionedDegree) {
    for (int i = 0; i < kCorrections; ++i) CorrectResidual(spline, values);
  }
  return spline;
}

void LeastSquaresSpline::EvalAtSample(const QelSpline& spline, int sample, double* out) const {
  QelCombineRows(_Degree + 1, BasisAt(sample), spline.Pole(_FirstPoles[sample]), spline.width, out);
}

void LeastSquaresSpline::EvalJetAtSample(const QelSpline& spline, int sample, double* out) const {
  QelMathRequire(_KeepsSlopes, "slopes of a fit", [] {
    return std::string("were not kept, where the derivative at a sample is asked");
  });
  const std::size_t at = static_cast<std::size_t>(sample) * (_Degree + 1);
  QelCombineSplinePoles(spline, _FirstPoles[sample], _Basis.data() + at, 0, out);
  QelCombineSplinePoles(spline, _FirstPoles[sample], _Slopes.data() + at, 0, out + spline.width);
}

void LeastSquaresSpline::Factorise(int heldAtStart, int heldAtEnd) {
  std::vector<int> freePoles(_PoleCount, 1);
  std::fill_n(freePoles.begin(), heldAtStart, 0);
  std::fill_n(freePoles.rbegin(), heldAtEnd, 0);
  if (freePoles == _FreePoles) return;
  _FreePoles = std::move(freePoles);

  _Matrix.SetSize(_PoleCount, _BandWidth);
  for (int i = 0; i < _PoleCount; ++i) {
    const int count = std::min(_BandWidth, _PoleCount - i);
    for (int offset = 0; offset < count; ++offset) _Matrix.SetCoef(i + offset, i, Gram(i, offset));
  }
  if (_Matrix.Cholesky(_Factor, _FreePoles.data()) == QelMathOK) return;

  for (int i = 0; i < _PoleCount; ++i) _Matrix.AddToCoef(i, i, kRidge * Gram(i, 0));
  _IsRegularised = true;
  QelMathRequire(
      _Matrix.Cholesky(_Factor, _FreePoles.data()) == QelMathOK, "knots of a fit",
      "the normal equations stay singular with a ridge, where they must be positive definite");
}

// Derivative k at a clamped end depends on the k + 1 outermost poles alone: a triangular system.
// The basis derivatives sum to zero, so the poles are taken relative to the end point.
void LeastSquaresSpline::HoldEnd(QelSpline& spline, std::span<const double> derivatives,
                                 bool atStart) const {
  const int width = spline.width;
  const int order = static_cast<int>(derivatives.size()) / width - 1;
  if (order < 0) return;

  const int arc = atStart ? 1 : _Knots.GetNumberOfArcs();
  const double local = atStart ? 0 : _Knots.GetLastKnot() - _Knots.GetKnots()[arc - 1];
  QelBasisScratch<4> basis((order + 1) * (_Degree + 1));
  _Knots.EvalBasis(arc, local, order, basis.Data());
  const auto pole = [&](int depth) {
    return spline.Pole(atStart ? depth : _PoleCount - 1 - depth);
  };
  const auto factor = [&](int k, int depth) {
    return basis[k * (_Degree + 1) + (atStart ? depth : _Degree - depth)];
  };

  std::copy_n(derivatives.data(), width, pole(0));
  for (int k = 1; k <= order; ++k) {
    for (int c = 0; c < width; ++c) {
      double rest = derivatives[k * width + c];
      for (int depth = 1; depth < k; ++depth) {
        rest -= factor(k, depth) * (pole(depth)[c] - pole(0)[c]);
      }
      pole(k)[c] = pole(0)[c] + rest / factor(k, k);
    }
  }
}

/// The right-hand sides of the normal equations, pole after pole.
std::vector<double> LeastSquaresSpline::Moments(const double* values, int width) const {
  std::vector<double> rows(static_cast<std::size_t>(_PoleCount) * width);
  WithKnownDegreeAndWidth(_Degree, width, [&](auto knownDegree, auto knownWidth) {
    AddMoments<decltype(knownDegree)::value, decltype(knownWidth)::value>(
        _Degree, SampleCount(), _Basis.data(), _FirstPoles.data(), _Weights.data(), values, width,
        rows.data());
  });
  return rows;
}

void LeastSquaresSpline::SolveInPlace(std::vector<double>& rows, int width) const {
  _Matrix.SolveCholeskyColumns(rows.data(), width, _FreePoles.data(), &_Factor);
}

/// Fits what the spline misses at the samples, and adds that to it.
void LeastSquaresSpline::CorrectResidual(QelSpline& spline, const double* values) const {
  const int width = spline.width;
  std::vector<double> residuals(static_cast<std::size_t>(SampleCount()) * width);
  for (int sample = 0; sample < SampleCount(); ++sample) {
    EvalAtSample(spline, sample, residuals.data() + sample * width);
  }
  for (std::size_t i = 0; i < residuals.size(); ++i) residuals[i] = values[i] - residuals[i];

  std::vector<double> rows = Moments(residuals.data(), width);
  for (int i = 0; i < _PoleCount; ++i) {
    if (!_FreePoles[i]) std::fill_n(rows.data() + i * width, width, 0.0);
  }
  SolveInPlace(rows, width);
  for (std::size_t i = 0; i < rows.size(); ++i) spline.poles[i] += rows[i];
}

}  // namespace galvorn::analysis
