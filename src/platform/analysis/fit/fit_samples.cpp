#include "platform/analysis/fit/fit_samples.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/numerics/solver/quadrature.h"
#include "platform/analysis/fit/least_squares_spline.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn::analysis {
namespace {

/// A measured deviation times this is a bound.
constexpr double kDeviationMargin = 1.02;

/// A sampled peak below this share of the highest cannot hide the maximum.
constexpr double kRivalPeak = 0.7;

/// The largest coordinate of an element's value, on its surface when it has one.
double MagnitudeOf(const FitElement& element, const double* value) {
  if (element.support) return Magnitude(element.support->EvalPoint({value[0], value[1]}));
  double magnitude = 0;
  for (int c = 0; c < element.dimension; ++c) magnitude = std::max(magnitude, std::abs(value[c]));
  return magnitude;
}

/// Half a second difference of noisy values is up to twice their noise, and a fit from them misses
/// by about their noise: twice the largest half difference at the Gauss samples of a cell passes
/// it.
constexpr double kNoiseMargin = 2;
/// The noise is read from the failing cells once there are so many of them.
constexpr std::size_t kNoisyCells = 3;

/// The parabola through three samples locates a peak when it promises no more than the first gain,
/// and the function keeps that promise within the second ratio.
constexpr double kModestGain = 1.05;
constexpr double kPeakAccuracy = 0.004;
/// Otherwise it is searched to this share of its bracket.
constexpr double kPeakBracketRatio = 0.005;

void RequireFiniteValues(const double* values, int count) {
  int first = 0;
  while (first < count && std::isfinite(values[first])) ++first;
  QelMathRequire(first == count, "value of the function", [&] {
    return QelDescribeValue("%d of %d is %s, not finite", first + 1, count,
                            QelNumberText(values[first]).c_str());
  });
}

struct Peak {
  double t;
  double height;
};

/// The top of the parabola through three points, when it has one.
std::optional<Peak> ParabolaTop(const Peak& a, const Peak& b, const Peak& c) {
  const double slope = (b.height - a.height) / (b.t - a.t);
  const double bend = ((c.height - b.height) / (c.t - b.t) - slope) / (c.t - a.t);
  if (!(bend < 0)) return std::nullopt;
  const double t = 0.5 * (a.t + b.t - slope / bend);
  return Peak{t, a.height + (t - a.t) * (slope + bend * (t - b.t))};
}

}  // namespace

std::vector<double> EvaluateChecked(const FitProblem& problem, double t, int order) {
  std::vector<double> values(static_cast<std::size_t>(order + 1) * problem.Width());
  EvaluateChecked(problem, t, order, values.data());
  return values;
}

void EvaluateChecked(const FitProblem& problem, double t, int order, double* out) {
  if (order < 0) return;
  problem.evaluate(t, order, out);
  RequireFiniteValues(out, (order + 1) * problem.Width());
}

double KnotSeparation(const QelMathInterval& range) {
  constexpr double kOfRange = 1e-10;
  constexpr double kOfValues = 4e-12;
  return std::max(kOfRange * range.GetLength(),
                  kOfValues * std::max(std::abs(range.GetStart()), std::abs(range.GetEnd())));
}

std::vector<double> DistinctInside(std::vector<double> values, const QelMathInterval& range) {
  const double separation = KnotSeparation(range);
  std::erase_if(values, [&](double t) {
    return !(t > range.GetStart() + separation && t < range.GetEnd() - separation);
  });
  std::sort(values.begin(), values.end());
  const auto repeats = [&](double kept, double next) { return next - kept <= separation; };
  values.erase(std::unique(values.begin(), values.end(), repeats), values.end());
  return values;
}

FitSamples::FitSamples(const FitProblem& problem, int degree)
    : _Problem(problem),
      _Degree(degree),
      _Width(problem.Width()),
      _Breaks(DistinctInside(problem.breaks, problem.range)),
      _Exact(_Width),
      _Fitted(_Width) {
  const QelGaussRule& rule = GetGaussLegendreRule(degree + 1);
  for (int i = 0; i < rule.count; ++i) {
    const double node = rule.NodeOn(i, 0, 1);
    _Ratios.push_back(i == 0 ? 0 : 0.5 * (_Ratios.back() + node));
    _Ratios.push_back(node);
  }
  _Ratios.push_back(1);

  int coordinate = 0;
  for (const FitElement& element : problem.elements) {
    _FirstCoordinates.push_back(coordinate);
    coordinate += element.dimension;
  }
  JudgeAboveRounding();
}

// A tolerance far below the rounding of the values would have every span split to the limit of
// arcs. The size of the values is read at the ends and the middle of the range.
void FitSamples::JudgeAboveRounding() {
  const QelMathInterval& range = _Problem.range;
  std::vector<double> magnitudes(_Problem.elements.size());
  for (double t : {range.GetStart(), range.GetMiddle(), range.GetEnd()}) {
    const std::vector<double> values = EvaluateChecked(_Problem, t, 0);
    for (std::size_t i = 0; i < magnitudes.size(); ++i) {
      const double magnitude = MagnitudeOf(_Problem.elements[i], &values[_FirstCoordinates[i]]);
      magnitudes[i] = std::max(magnitudes[i], magnitude);
    }
  }
  for (std::size_t i = 0; i < magnitudes.size(); ++i) {
    _Judged.push_back(std::max(_Problem.elements[i].tolerance, kFitRoundingShare * magnitudes[i]));
  }
}

double FitSamples::ParameterAt(const Cell& cell, int sample) const {
  return AtRatio(cell.low, cell.high, _Ratios.data()[sample]);
}

double* FitSamples::ValuesAt(int cell, int sample) {
  return _Values.data() + (static_cast<std::size_t>(cell) * SamplesPerCell() + sample) * _Width;
}

double* FitSamples::ErrorsAt(int cell, int sample) {
  return _Errors.data() +
         (static_cast<std::size_t>(cell) * SamplesPerCell() + sample) * _Problem.elements.size();
}

// Every span weighs the same whatever its length, since the aim is the largest deviation.
QelSpline FitSamples::Fit(const QelKnotVector& knots, std::span<const double> start,
                          std::span<const double> end) {
  CutCells(knots);
  const QelGaussRule& rule = GetGaussLegendreRule(_Degree + 1);
  const int cellCount = static_cast<int>(_Cells.size());
  LeastSquaresSpline system(knots, cellCount * rule.count);
  std::vector<double> values(static_cast<std::size_t>(cellCount) * rule.count * _Width);

  double* next = values.data();
  for (int index = 0; index < cellCount; ++index) {
    const Cell& cell = _Cells[index];
    const double* spanEnds = knots.GetKnots() + cell.span;
    const double share = (cell.high - cell.low) / (spanEnds[1] - spanEnds[0]);
    double parameters[kMaxFitDegree + 1];
    double weights[kMaxFitDegree + 1];
    for (int i = 0; i < rule.count; ++i) {
      parameters[i] = ParameterAt(cell, 2 * i + 1);
      weights[i] = share * rule.weights[i];
      const double* sampled = ValuesAt(index, 2 * i + 1);
      for (int c = 0; c < _Width; ++c) *next++ = sampled[c];
    }
    system.AddSamples(cell.span + 1, parameters, weights, rule.count);
  }
  return system.Solve(values.data(), _Width, start, end);
}

void FitSamples::CutCells(const QelKnotVector& knots) {
  const std::vector<Cell> former = std::exchange(_Cells, {});
  const std::vector<double> formerValues = std::exchange(_Values, {});

  const double separation = KnotSeparation(_Problem.range);
  auto nextBreak = _Breaks.begin();
  _Cells.reserve(knots.GetNumberOfArcs() + _Breaks.size());
  for (int span = 0; span < knots.GetNumberOfArcs(); ++span) {
    double low = knots.GetKnots()[span];
    const double high = knots.GetKnots()[span + 1];
    for (; nextBreak != _Breaks.end() && *nextBreak < high - separation; ++nextBreak) {
      if (*nextBreak <= low + separation) continue;
      _Cells.push_back({low, *nextBreak, span, false});
      low = *nextBreak;
    }
    _Cells.push_back({low, high, span, false});
  }

  const std::size_t cellSize = static_cast<std::size_t>(SamplesPerCell()) * _Width;
  _Values.resize(_Cells.size() * cellSize);
  std::size_t match = 0;
  for (int index = 0; index < static_cast<int>(_Cells.size()); ++index) {
    Cell& cell = _Cells[index];
    while (match < former.size() && former[match].low < cell.low) ++match;
    if (match < former.size() && former[match].low == cell.low && former[match].high == cell.high) {
      std::copy_n(formerValues.data() + match * cellSize, cellSize, ValuesAt(index, 0));
      cell.hasEverySample = former[match].hasEverySample;
    } else {
      EvaluateSamples(index, kGaussSamples);
    }
  }
}

void FitSamples::EvaluateSamples(int cell, int parity) {
  for (int sample = parity; sample < SamplesPerCell(); sample += 2) {
    _Problem.evaluate(ParameterAt(_Cells[cell], sample), 0, ValuesAt(cell, sample));
  }
  RequireFiniteValues(ValuesAt(cell, 0), SamplesPerCell() * _Width);
}

void FitSamples::ExpandSpans(const QelSpline& spline) {
  const int spanCount = spline.knots.GetNumberOfArcs();
  const std::size_t spanSize = static_cast<std::size_t>(_Degree + 1) * _Width;
  _Middles.resize(spanCount);
  _Powers.resize(spanCount * spanSize);
  for (int span = 0; span < spanCount; ++span) {
    const double* knots = spline.knots.GetKnotsAroundArc(span + 1);
    const double* poles = spline.Pole(spline.knots.GetFirstControlPointOfArc(span + 1) - 1);
    _Middles[span] = 0.5 * (knots[0] + knots[1]);
    QelArcPowerForm(_Degree, knots, poles, _Width, _Middles[span] - knots[0],
                    _Powers.data() + span * spanSize);
  }
}

void FitSamples::EvalFitted(int span, double t) {
  const double* powers = _Powers.data() + static_cast<std::size_t>(span) * (_Degree + 1) * _Width;
  const double x = t - _Middles.data()[span];
  double* fitted = _Fitted.data();
  const int width = _Width;
  WithKnownDegree(_Degree, [&](auto known) {
    constexpr int kKnown = decltype(known)::value;
    const int degree = kKnown > 0 ? kKnown : _Degree;
    for (int c = 0; c < width; ++c) {
      double value = powers[degree * width + c];
#pragma GCC unroll 8
      for (int k = degree - 1; k >= 0; --k) value = value * x + powers[k * width + c];
      fitted[c] = value;
    }
  });
}

/// Records the errors at every other sample of a cell, and answers their excess.
double FitSamples::MeasureSamples(int cell, int parity) {
  if (_Problem.elements.size() == 1 && !_Problem.elements[0].support) {
    return MeasurePointSamples(cell, parity);
  }
  double excess = 0;
  const Cell& measured = _Cells[cell];
  const FitElement* elements = _Problem.elements.data();
  const double* judged = _Judged.data();
  const std::size_t elementCount = _Judged.size();
  for (int sample = parity; sample < SamplesPerCell(); sample += 2) {
    EvalFitted(measured.span, ParameterAt(measured, sample));
    const double* exact = ValuesAt(cell, sample);
    const double* fitted = _Fitted.data();
    double* error = ErrorsAt(cell, sample);
    for (std::size_t i = 0; i < elementCount; ++i) {
      const FitElement& element = elements[i];
      *error = element.Distance(exact, fitted);
      // Finite values whose distance overflows: no number of spans brings it down.
      QelMathRequire(std::isfinite(*error), "deviation of the fit", [&] {
        return QelDescribeValue("%g, not finite: the values fitted are too large to measure",
                                *error);
      });
      excess = std::max(excess, *error++ / judged[i]);
      exact += element.dimension;
      fitted += element.dimension;
    }
  }
  return kDeviationMargin * excess;
}

/// `MeasureSamples` for one element of points: the fit is evaluated and measured in line, by the
/// operations of `EvalFitted` and `FitElement::Distance`.
double FitSamples::MeasurePointSamples(int cell, int parity) {
  const Cell& measured = _Cells[cell];
  const double* powers =
      _Powers.data() + static_cast<std::size_t>(measured.span) * (_Degree + 1) * _Width;
  const double middle = _Middles[measured.span];
  const double judged = _Judged[0];
  const int sampleCount = SamplesPerCell();
  double excess = 0;
  WithKnownDegreeAndWidth(_Degree, _Width, [&](auto knownDegree, auto knownWidth) {
    constexpr int kDegree = decltype(knownDegree)::value;
    constexpr int kWidth = decltype(knownWidth)::value;
    const int degree = kDegree > 0 ? kDegree : _Degree;
    const int width = kWidth > 0 ? kWidth : _Width;
    for (int sample = parity; sample < sampleCount; sample += 2) {
      const double x = ParameterAt(measured, sample) - middle;
      const double* exact = ValuesAt(cell, sample);
      double square = 0;
#pragma GCC unroll 4
      for (int c = 0; c < width; ++c) {
        double value = powers[degree * width + c];
#pragma GCC unroll 8
        for (int k = degree - 1; k >= 0; --k) value = value * x + powers[k * width + c];
        square += (exact[c] - value) * (exact[c] - value);
      }
      const double error = std::sqrt(square);
      // Finite values whose distance overflows: no number of spans brings it down.
      QelMathRequire(std::isfinite(error), "deviation of the fit", [&] {
        return QelDescribeValue("%g, not finite: the values fitted are too large to measure",
                                error);
      });
      *ErrorsAt(cell, sample) = error;
      excess = std::max(excess, error / judged);
    }
  });
  return kDeviationMargin * excess;
}

std::vector<double> FitSamples::MeasureSpans(const QelSpline& spline, Effort effort) {
  RequireFiniteValues(spline.poles.data(), static_cast<int>(spline.poles.size()));
  ExpandSpans(spline);
  _Errors.resize(_Cells.size() * SamplesPerCell() * _Problem.elements.size());
  std::vector<double> excesses(spline.knots.GetNumberOfArcs());

  for (int index = 0; index < static_cast<int>(_Cells.size()); ++index) {
    Cell& cell = _Cells[index];
    double& excess = excesses[cell.span];
    excess = std::max(excess, MeasureSamples(index, kGaussSamples));
    if (excess > 1 && effort == Effort::kUntilFailure) continue;
    if (!std::exchange(cell.hasEverySample, true)) EvaluateSamples(index, kOtherSamples);
    excess = std::max(excess, MeasureSamples(index, kOtherSamples));
  }
  return excesses;
}

double FitSamples::ErrorAt(int element, int span, double t) {
  _Problem.evaluate(t, 0, _Exact.data());
  RequireFiniteValues(_Exact.data(), _Width);
  EvalFitted(span, t);
  const int first = _FirstCoordinates[element];
  return _Problem.elements[element].Distance(&_Exact[first], &_Fitted[first]);
}

/// The largest error between the two neighbours of a sample that is not below them.
double FitSamples::ClimbPeak(int element, int cell, int sample) {
  const auto at = [&](int index) {
    return Peak{ParameterAt(_Cells[cell], index), ErrorsAt(cell, index)[element]};
  };
  const int last = SamplesPerCell() - 1;
  const Peak sampled = at(sample);
  const double low = at(std::max(sample - 1, 0)).t;
  const double high = at(std::min(sample + 1, last)).t;
  const int middle = std::clamp(sample, 1, last - 1);
  const std::optional<Peak> top = ParabolaTop(at(middle - 1), at(middle), at(middle + 1));
  if (!top || top->t <= low || top->t >= high) return sampled.height;
  if (top->height <= (1 + kPeakAccuracy) * sampled.height) return sampled.height;

  const int span = _Cells[cell].span;
  if (top->height <= kModestGain * sampled.height) {
    const double height = ErrorAt(element, span, top->t);
    if (std::abs(height - top->height) <= kPeakAccuracy * height) return height;
  }
  const auto depth = [&](double t) { return -ErrorAt(element, span, t); };
  return -FindBracketedMinimum(depth, low, high, sampled.t, -sampled.height,
                               kPeakBracketRatio * (high - low))
              .value;
}

// The lower median over the failing cells: a function may also jump by its rounding inside one of
// them (where its support changes arcs, say), which a few short spans follow.
bool FitSamples::JudgeAboveNoise(const std::vector<double>& excesses) {
  const std::size_t elementCount = _Problem.elements.size();
  std::vector<std::vector<double>> noises(elementCount);  // of each cell measured
  std::vector<double> cellNoises(elementCount);
  std::vector<double> values(static_cast<std::size_t>(5) * _Width);
  for (int cell = 0; cell < static_cast<int>(_Cells.size()); ++cell) {
    if (excesses[_Cells[cell].span] <= 1 || !MeasureNoise(cell, values.data(), cellNoises))
      continue;
    for (std::size_t i = 0; i < elementCount; ++i) noises[i].push_back(cellNoises[i]);
  }
  bool isCoarser = false;
  for (std::size_t i = 0; i < elementCount; ++i) {
    if (noises[i].size() < kNoisyCells) continue;
    const auto median = noises[i].begin() + (noises[i].size() - 1) / 2;
    std::nth_element(noises[i].begin(), median, noises[i].end());
    const double judged = kNoiseMargin * *median;
    if (!(judged > _Judged[i])) continue;
    _Judged[i] = judged;
    isCoarser = true;
  }
  return isCoarser;
}

// Half the second difference of the values a knot's separation apart, less the bend that their
// second derivative gives it, (f(t - h) + f(t + h)) / 2 - f(t) - f''(t) h^2 / 2: what is left of a
// smooth function is of the order of its fourth derivative times h^4, far below its rounding, so
// what shows is the noise of its evaluation, also where the separation is a large share of the
// range (a range far from zero) and the function bends there by more than its tolerance. `values`
// has room for five values of the function.
bool FitSamples::MeasureNoise(int cell, double* values, std::vector<double>& noises) {
  const Cell& measured = _Cells[cell];
  const double step = KnotSeparation(_Problem.range);
  if (measured.high - measured.low <= 4 * step) return false;
  std::fill(noises.begin(), noises.end(), 0.0);
  const int order = std::min(_Problem.maxOrder, 2);
  double* before = values;
  double* after = values + _Width;
  double* at = values + 2 * _Width;  // the value, then its derivatives up to `order`
  const double bend = 0.5 * step * step;
  for (int sample = kGaussSamples; sample < SamplesPerCell(); sample += 2) {
    const double middle =
        std::clamp(ParameterAt(measured, sample), measured.low + step, measured.high - step);
    EvaluateChecked(_Problem, middle - step, 0, before);
    EvaluateChecked(_Problem, middle, order, at);
    EvaluateChecked(_Problem, middle + step, 0, after);
    for (int c = 0; c < _Width; ++c) {
      before[c] = 0.5 * (before[c] + after[c]);
      if (order == 2) before[c] -= bend * at[2 * _Width + c];
    }
    for (std::size_t i = 0; i < noises.size(); ++i) {
      const int first = _FirstCoordinates[i];
      noises[i] = std::max(noises[i], _Problem.elements[i].Distance(at + first, before + first));
    }
  }
  return true;
}

std::vector<double> FitSamples::RefinePeaks(std::vector<double>& excesses) {
  const int elementCount = static_cast<int>(_Problem.elements.size());
  const int last = SamplesPerCell() - 1;
  std::vector<double> deviations(elementCount);
  for (int element = 0; element < elementCount; ++element) {
    double highest = 0;
    for (std::size_t i = element; i < _Errors.size(); i += elementCount) {
      highest = std::max(highest, _Errors[i]);
    }
    const double rival = kRivalPeak * highest;

    for (int cell = 0; cell < static_cast<int>(_Cells.size()); ++cell) {
      const auto error = [&](int sample) { return ErrorsAt(cell, sample)[element]; };
      for (int sample = 0; sample <= last; ++sample) {
        if (error(sample) <= rival || error(sample) < error(std::max(sample - 1, 0)) ||
            error(sample) < error(std::min(sample + 1, last))) {
          continue;
        }
        const double peak = ClimbPeak(element, cell, sample);
        double& excess = excesses[_Cells[cell].span];
        excess = std::max(excess, kDeviationMargin * peak / _Judged[element]);
        highest = std::max(highest, peak);
      }
    }
    deviations[element] = kDeviationMargin * highest;
  }
  return deviations;
}

}  // namespace galvorn::analysis
