#include "platform/analysis/fit/row_fit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "galvorn/platform/math/vector.h"
#include "platform/analysis/fit/least_squares_spline.h"

namespace galvorn::analysis {
namespace {

/// Parameters are corrected at most so many times on one knot vector, and only while that lowers
/// the error to this share. When no knot can be added, smaller gains are worth having.
constexpr int kMaxCorrections = 200;
constexpr double kGainBeforeSplitting = 0.9;
constexpr double kGainOnLastKnots = 0.999;
/// A correction moves a parameter by at most this share of the way to a neighbour, so they rise.
constexpr double kMaxCorrection = 0.45;

/// The length found for a tangent stays within this factor of the speed along the chords.
constexpr double kMaxSpeedFactor = 5;
/// Draws those lengths faintly to that speed, which settles them when the samples do not.
constexpr double kSpeedStiffness = 1e-12;

/// The knots of a fit: the multiplicity at each sample that is one, the two ends included.
using SampleKnots = std::map<int, int>;

/// One fit on given knots and parameters.
struct Attempt {
  std::vector<double> parameters;
  /// Where the parameters are corrected, the system of the fit, whose basis and slopes at the
  /// samples the correction reads.
  std::unique_ptr<LeastSquaresSpline> system;
  RowFitResult result;
  /// At each sample, the largest distance that has to meet the tolerance.
  std::vector<double> errors;
  double squaredError = 0;
};

int PoleCountOf(const SampleKnots& knots) {
  const auto add = [](int sum, const auto& knot) { return sum + knot.second; };
  return std::accumulate(std::next(knots.begin()), knots.end(), 0, add);
}

class RowFitter {
 public:
  explicit RowFitter(const RowFitProblem& problem)
      : _Problem(problem),
        _Dimension(problem.dimension),
        _Count(static_cast<int>(problem.parameters.size())),
        _Knots(problem.imposedKnots) {
    _Knots[0] = _Knots[_Count - 1] = problem.degree + 1;
  }

  RowFitResult Run() {
    ProvidePolesForTangents();
    Attempt attempt = Corrected(Fit(_Problem.parameters), kGainBeforeSplitting);
    while (!attempt.result.meetsTolerance && SplitFailingSpans(attempt.errors)) {
      attempt = Corrected(Fit(std::move(attempt.parameters)), kGainBeforeSplitting);
    }
    return Corrected(std::move(attempt), kGainOnLastKnots).result;
  }

 private:
  int ArcCount() const { return static_cast<int>(_Knots.size()) - 1; }

  QelMathVector Vector(const double* coordinates) const {
    return {coordinates[0], coordinates[1], _Dimension == 3 ? coordinates[2] : 0};
  }
  QelMathVector PointOf(const PointRow& row, int sample) const {
    return Vector(row.coordinates.data() + sample * _Dimension);
  }
  /// A polygon has no room for a tangent.
  int OrderOf(const std::vector<double>& tangent) const {
    return !tangent.empty() && _Problem.degree > 1 ? 1 : 0;
  }

  void ProvidePolesForTangents() {
    int needed = 0;
    for (const PointRow& row : _Problem.rows) {
      needed = std::max(needed, OrderOf(row.firstTangent) + OrderOf(row.lastTangent) + 2);
    }
    if (PoleCountOf(_Knots) < needed && _Count > 2 && ArcCount() < _Problem.maxArcs) {
      _Knots.emplace(_Count / 2, 1);
    }
  }

  QelKnotVector KnotsAt(const std::vector<double>& parameters) const {
    std::vector<double> values;
    std::vector<int> multiplicities;
    for (const auto& [sample, multiplicity] : _Knots) {
      values.push_back(parameters[sample]);
      multiplicities.push_back(multiplicity);
    }
    return {_Problem.degree, 0, ArcCount() + 1, values.data(), multiplicities.data()};
  }

  Attempt Fit(std::vector<double> parameters) const {
    const QelKnotVector knots = KnotsAt(parameters);
    auto system = std::make_unique<LeastSquaresSpline>(knots, _Count, _Problem.correctsParameters);
    for (double t : parameters) system->AddSample(knots.SearchArcFromParameter(t), t, 1);
    system->AddBending();

    Attempt attempt;
    attempt.parameters = std::move(parameters);
    for (const PointRow& row : _Problem.rows) {
      attempt.result.splines.push_back(FitRow(*system, row));
    }
    Measure(*system, attempt);
    if (_Problem.correctsParameters) attempt.system = std::move(system);
    return attempt;
  }

  /// The mean speed along the chords of a row.
  double ChordSpeed(const PointRow& row) const {
    double length = 0;
    for (int i = 1; i < _Count; ++i) length += (PointOf(row, i) - PointOf(row, i - 1)).Norm();
    return length / (_Problem.parameters.back() - _Problem.parameters.front());
  }

  /// The point of a row at an end sample, then the derivative there when the order is 1.
  std::vector<double> EndData(const PointRow& row, int sample, int order) const {
    const double* point = row.coordinates.data() + sample * _Dimension;
    std::vector<double> data(point, point + _Dimension);
    if (order == 0) return data;
    QelMathVector tangent = Vector((sample == 0 ? row.firstTangent : row.lastTangent).data());
    if (_Problem.correctsParameters) tangent = tangent.Normalized() * ChordSpeed(row);
    data.insert(data.end(), tangent.Data(), tangent.Data() + _Dimension);
    return data;
  }

  QelSpline FitRow(LeastSquaresSpline& system, const PointRow& row) const {
    int startOrder = OrderOf(row.firstTangent);
    int endOrder = OrderOf(row.lastTangent);
    if (startOrder + endOrder + 2 > PoleCountOf(_Knots)) startOrder = endOrder = 0;
    const std::vector<double> start = EndData(row, 0, startOrder);
    const std::vector<double> end = EndData(row, _Count - 1, endOrder);

    QelSpline spline = system.Solve(row.coordinates.data(), _Dimension, start, end);
    if (_Problem.correctsParameters && startOrder + endOrder > 0) {
      const QelMathVector tangents[2] = {startOrder ? Vector(&start[_Dimension]) : QelMathVector(),
                                         endOrder ? Vector(&end[_Dimension]) : QelMathVector()};
      FitTangentLengths(system, row, UnitResponses(system, startOrder, endOrder), tangents, spline);
    }
    return spline;
  }

  /// How the fit moves with a unit derivative at its start (coordinate 0) and at its end (1).
  QelSpline UnitResponses(LeastSquaresSpline& system, int startOrder, int endOrder) const {
    constexpr double kStart[] = {0, 0, 1, 0};
    constexpr double kEnd[] = {0, 0, 0, 1};
    const std::vector<double> zeros(2 * static_cast<std::size_t>(_Count));
    return system.Solve(zeros.data(), 2, std::span(kStart).first(2 * startOrder + 2),
                        std::span(kEnd).first(2 * endOrder + 2));
  }

  /// The fit is linear in the two end derivatives, so their best lengths solve a 2 x 2 system.
  void FitTangentLengths(const LeastSquaresSpline& system, const PointRow& row,
                         const QelSpline& responses, const QelMathVector tangents[2],
                         QelSpline& spline) const {
    double gram[2][2] = {};
    double load[2] = {};
    for (int sample = 0; sample < _Count; ++sample) {
      double fitted[3];
      double response[2];
      system.EvalAtSample(spline, sample, fitted);
      system.EvalAtSample(responses, sample, response);
      const QelMathVector moves[2] = {tangents[0] * response[0], tangents[1] * response[1]};
      for (int i = 0; i < 2; ++i) {
        load[i] += moves[i].Dot(PointOf(row, sample) - Vector(fitted));
        for (int j = 0; j < 2; ++j) gram[i][j] += moves[i].Dot(moves[j]);
      }
    }
    const double length =
        ChordSpeed(row) * (spline.knots.GetLastKnot() - spline.knots.GetFirstKnot());
    if (length == 0) return;
    for (int i = 0; i < 2; ++i) gram[i][i] += kSpeedStiffness * length * length;

    const double determinant = gram[0][0] * gram[1][1] - gram[0][1] * gram[1][0];
    for (int i = 0; i < 2; ++i) {
      const double best = (load[i] * gram[1 - i][1 - i] - load[1 - i] * gram[0][1]) / determinant;
      const double growth = std::clamp(best, 1 / kMaxSpeedFactor - 1, kMaxSpeedFactor - 1);
      for (int pole = 0; pole < spline.knots.GetNumberOfControlPoints(); ++pole) {
        const QelMathVector move = tangents[i] * (growth * responses.Pole(pole)[i]);
        for (int c = 0; c < _Dimension; ++c) spline.Pole(pole)[c] += move[c];
      }
    }
  }

  void Measure(const LeastSquaresSpline& system, Attempt& attempt) const {
    RowFitResult& result = attempt.result;
    attempt.errors.assign(_Count, 0);
    for (int sample = 0; sample < _Count; ++sample) {
      double& error = attempt.errors[sample];
      QelMathVector firstMiss;
      for (std::size_t row = 0; row < _Problem.rows.size(); ++row) {
        double fitted[3];
        system.EvalAtSample(result.splines[row], sample, fitted);
        const QelMathVector miss = Vector(fitted) - PointOf(_Problem.rows[row], sample);
        result.deviation = std::max(result.deviation, miss.Norm());
        attempt.squaredError += miss.SquareNorm();
        error = std::max(error, miss.Norm());
        if (row == 0) firstMiss = miss;
        if (row == 1 && _Problem.isTwin) error = std::max(error, (miss - firstMiss).Norm());
      }
    }
    result.meetsTolerance =
        *std::max_element(attempt.errors.begin(), attempt.errors.end()) <= _Problem.tolerance;
  }

  /// Hoschek's correction: each inner parameter moves towards the feet of its points. The splines
  /// are evaluated at the samples from the basis that their fit evaluated there, on the arc that
  /// holds each parameter.
  std::vector<double> FootParameters(const Attempt& attempt) const {
    const std::vector<double>& former = attempt.parameters;
    std::vector<double> parameters = former;
    for (int sample = 1; sample + 1 < _Count; ++sample) {
      double along = 0;
      double squaredSpeed = 0;
      for (std::size_t row = 0; row < _Problem.rows.size(); ++row) {
        double jet[6];
        attempt.system->EvalJetAtSample(attempt.result.splines[row], sample, jet);
        const QelMathVector derivative = Vector(jet + _Dimension);
        along += derivative.Dot(PointOf(_Problem.rows[row], sample) - Vector(jet));
        squaredSpeed += derivative.SquareNorm();
      }
      if (squaredSpeed == 0) continue;
      parameters[sample] +=
          std::clamp(along / squaredSpeed, kMaxCorrection * (former[sample - 1] - former[sample]),
                     kMaxCorrection * (former[sample + 1] - former[sample]));
    }
    const bool rises = std::adjacent_find(parameters.begin(), parameters.end(),
                                          std::greater_equal<>()) == parameters.end();
    return rises ? parameters : former;
  }

  Attempt Corrected(Attempt attempt, double worthwhileGain) const {
    if (!_Problem.correctsParameters) return attempt;
    for (int i = 0; i < kMaxCorrections && !attempt.result.meetsTolerance; ++i) {
      Attempt next = Fit(FootParameters(attempt));
      const double gain = std::sqrt(next.squaredError / attempt.squaredError);
      if (gain < 1) attempt = std::move(next);
      if (!(gain < worthwhileGain)) break;
    }
    return attempt;
  }

  /// The sample at which to halve a span or, when it has none inside, the nearest span that has;
  /// -1 when every sample is a knot.
  static int SampleToSplit(const std::vector<int>& knots, int span) {
    const int spanCount = static_cast<int>(knots.size()) - 1;
    for (int reach = 0; reach < spanCount; ++reach) {
      for (int other : {span - reach, span + reach}) {
        if (other < 0 || other >= spanCount || knots[other + 1] - knots[other] < 2) continue;
        return (knots[other] + knots[other + 1]) / 2;
      }
    }
    return -1;
  }

  /// Splits the worst spans first, and with half of the arcs that are left at most.
  bool SplitFailingSpans(const std::vector<double>& errors) {
    std::vector<int> knots;
    for (const auto& knot : _Knots) knots.push_back(knot.first);
    std::vector<std::pair<double, int>> failing;
    for (int span = 0; span < ArcCount(); ++span) {
      const double error =
          *std::max_element(errors.begin() + knots[span], errors.begin() + knots[span + 1]);
      if (error > _Problem.tolerance) failing.emplace_back(-error, span);
    }
    std::sort(failing.begin(), failing.end());

    const int formerCount = ArcCount();
    const int left = _Problem.maxArcs - formerCount;
    for (const auto& [negatedError, span] : failing) {
      if (ArcCount() - formerCount >= left - left / 2) break;
      const int sample = SampleToSplit(knots, span);
      if (sample < 0) break;
      _Knots.emplace(sample, 1);
    }
    return ArcCount() > formerCount;
  }

  const RowFitProblem& _Problem;
  int _Dimension;
  int _Count;
  SampleKnots _Knots;
};

}  // namespace

RowFitResult FitRows(const RowFitProblem& problem) { return RowFitter(problem).Run(); }

}  // namespace galvorn::analysis
