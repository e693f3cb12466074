#pragma once

#include <limits>
#include <span>
#include <vector>

#include "platform/analysis/fit/adaptive_fit.h"

namespace galvorn::analysis {

/// The function and its derivatives up to `order` at t; nothing for order -1. A value that is not
/// finite raises.
std::vector<double> EvaluateChecked(const FitProblem& problem, double t, int order);
/// The same into `out`, which has room for (order + 1) * width values.
void EvaluateChecked(const FitProblem& problem, double t, int order, double* out);

/// Deviations below this share of the size of the values are rounding. The fits of ordinary
/// functions settle over ten times below it.
inline constexpr double kFitRoundingShare = 256 * std::numeric_limits<double>::epsilon();

/// Two parameters of the range that are this close stand for one knot.
double KnotSeparation(const QelMathInterval& range);

/// The values that lie inside the range, rising, without those that repeat an end or each other.
std::vector<double> DistinctInside(std::vector<double> values, const QelMathInterval& range);

/// The samples of a function on which splines are fitted and judged.
///
/// The knots and the breaks of the function cut the range into cells, on which both are smooth. A
/// cell is fitted at its degree + 1 Gauss points, and judged also between them and at its ends.
/// The function is not evaluated again on a cell that the next knot vector leaves as it is.
class FitSamples {
 public:
  enum class Effort {
    kUntilFailure,  ///< a span that fails at its Gauss points is not looked at further
    kEverySample,
  };

  FitSamples(const FitProblem& problem, int degree);

  /// The least-squares spline on those knots, with the end data of `LeastSquaresSpline::Solve`.
  QelSpline Fit(const QelKnotVector& knots, std::span<const double> start,
                std::span<const double> end);

  /// For each span of the last fit, its excess: the largest ratio of a deviation to its tolerance.
  std::vector<double> MeasureSpans(const QelSpline& spline, Effort effort);

  /// Climbs the highest peaks of a measure that saw every sample. It raises the excesses where they
  /// were short, and answers a bound on the deviation of each element.
  std::vector<double> RefinePeaks(std::vector<double>& excesses);

  /// Judges each element no finer than twice the noise of its values at the Gauss samples of the
  /// cells that the last measure failed, where that is above what it was judged by: there no knot
  /// brings a deviation lower. True when some element is judged more coarsely.
  bool JudgeAboveNoise(const std::vector<double>& excesses);

 private:
  struct Cell {
    double low;
    double high;
    int span;  ///< from 0
    bool hasEverySample;
  };

  /// Gauss points are the odd samples.
  static constexpr int kGaussSamples = 1;
  static constexpr int kOtherSamples = 0;

  int SamplesPerCell() const { return static_cast<int>(_Ratios.size()); }
  double ParameterAt(const Cell& cell, int sample) const;
  double* ValuesAt(int cell, int sample);
  double* ErrorsAt(int cell, int sample);

  void JudgeAboveRounding();
  void CutCells(const QelKnotVector& knots);
  void EvaluateSamples(int cell, int parity);
  void ExpandSpans(const QelSpline& spline);
  void EvalFitted(int span, double t);
  double MeasureSamples(int cell, int parity);
  double MeasurePointSamples(int cell, int parity);
  double ErrorAt(int element, int span, double t);
  double ClimbPeak(int element, int cell, int sample);
  bool MeasureNoise(int cell, double* values, std::vector<double>& noises);

  const FitProblem& _Problem;
  int _Degree;
  int _Width;
  std::vector<double> _Breaks;
  std::vector<double> _Ratios;  ///< of the samples in a cell
  std::vector<int> _FirstCoordinates;
  /// What each element is judged by: its tolerance, or the rounding of its values when that is
  /// larger, since no knot brings a deviation below it.
  std::vector<double> _Judged;

  std::vector<Cell> _Cells;
  std::vector<double> _Values;  ///< by cell, sample and coordinate
  std::vector<double> _Errors;  ///< by cell, sample and element
  std::vector<double> _Middles;
  std::vector<double> _Powers;  ///< the polynomial of each span about its middle
  std::vector<double> _Exact;
  std::vector<double> _Fitted;
};

}  // namespace galvorn::analysis
