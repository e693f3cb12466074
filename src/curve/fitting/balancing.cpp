#include "galvorn/curve/fitting/balancing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {
namespace {

// The loop stops on its own when it stagnates; this only bounds a pathological input.
constexpr int kMaxSteps = 200;

/// The largest ratio between the lengths of neighbouring intervals, either way round; 1 for fewer
/// than three values.
double ComputeMaxIntervalRatio(const double* x, int n) {
  if (!x || n < 3) return 1.0;
  double largest = 0, smallest = 1000.0;
  for (int i = 1; i < n - 1; ++i) {
    const double ratio = (x[i + 1] - x[i]) / (x[i] - x[i - 1]);
    largest = std::max(largest, ratio);
    smallest = std::min(smallest, ratio);
  }
  return std::max(largest, 1 / smallest);
}

/// A grading law c / (a + b x): its equal-count subdivision grows by a constant ratio.
struct Law {
  double a = 0;
  double b = 0;
  double Density(double c, double x) const { return c / (a + b * x); }
  /// The integral of the density from u to v.
  double Integral(double c, double u, double v) const {
    const double shift = a / b;
    return c / b * std::log((v + shift) / (u + shift));
  }
  /// Where the integral from u reaches `level`.
  double Inverse(double c, double u, double level) const {
    const double shift = a / b;
    return (u + shift) * std::exp(level * b / c) - shift;
  }
};

/// How the density runs over an interval.
enum class IntervalType { kUniform, kBackward, kForward, kSplit };

/// One piece of the cumulative density: a whole interval, or one side of a split one.
struct Piece {
  double start, end;        // parameters
  double startSum, endSum;  // cumulative integrals there
  bool uniform;
  Law law;
};

class QelQBalancingCx2 final : public QelQBalancing {
 public:
  QelQBalancingCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                   double targetRatio, const double* params, int n,
                   const double* /*extraValues, unused*/, int indexCount,
                   const int* constrainedIndices, int constraintCount, const double* upperAllowance,
                   const double* lowerAllowance)
      : _Tolerance(&QelToleranceOf(factory)),
        _Params(params, params + n),
        _N(n),
        _IndexCount(indexCount),
        _Q(targetRatio),
        _Result(new double[n]),
        _Target(targetRatio),
        _ConstrainedIndices(constrainedIndices),
        _ConstraintCount(constraintCount),
        _UpperAllowance(upperAllowance),
        _LowerAllowance(lowerAllowance) {
    _SoftwareConfiguration.SetSoftwareConfiguration(configuration);
    std::copy(_Params.begin(), _Params.end(), _Result);
  }
  ~QelQBalancingCx2() override {
    if (!_ResultTaken) delete[] _Result;
  }

  int Run() override;

  double* GetResult(int* count) override {
    if (count) *count = _N;
    _ResultTaken = true;
    return _Result;
  }
  double GetMaxRatio() override { return _FinalRatio; }

  int SetIndexArray(const int* values, const int* count) override {
    _IndexArray.assign(values, values + *count + 1);
    _HasIndexArray = true;
    _IndexCount = *count;
    return *count;
  }

 private:
  void BalanceParameters();
  void BalancingStep();
  /// Makes each interval's law spread into its neighbours where it is denser than theirs.
  void PropagateLaws(std::vector<Law>& backward, std::vector<Law>& forward, double c) const;
  std::vector<IntervalType> ClassifyIntervals(const std::vector<Law>& backward,
                                              const std::vector<Law>& forward, double c,
                                              std::vector<double>& breaks) const;
  std::vector<Piece> IntegrateDensity(const std::vector<IntervalType>& types,
                                      const std::vector<Law>& backward,
                                      const std::vector<Law>& forward,
                                      const std::vector<double>& breaks, double c);
  void PlaceParameters(const std::vector<Piece>& pieces, double c);
  bool ViolatesConstraints() const;

  const QelTolerance* _Tolerance;
  QelFrFConfiguration _SoftwareConfiguration;
  std::vector<double> _Params;  // the working sequence
  int _N;
  int _IndexCount;  // kept, without effect
  bool _HasIndexArray = false;
  std::vector<int> _IndexArray;
  double _Q;
  double* _Result;  // owned until handed over
  double _Total = 0;
  double _Target;
  double _FinalRatio = 0;
  double _PreviousRatio = 0;
  const int* _ConstrainedIndices;
  int _ConstraintCount;
  const double* _UpperAllowance;
  const double* _LowerAllowance;
  bool _ResultTaken = false;
  int _Steps = 0;
};

int QelQBalancingCx2::Run() {
  const QelRunLevel runLevel(_SoftwareConfiguration.GetSoftwareConfiguration());
  if (_ResultTaken) {
    // The former array is the caller's now.
    _Result = new double[_N];
    _ResultTaken = false;
  }
  _FinalRatio = _PreviousRatio = 0;
  _Steps = 0;
  const double ratio = ComputeMaxIntervalRatio(_Params.data(), _N);
  _PreviousRatio = ratio;
  if (ratio > _Target) {
    BalanceParameters();
  } else {
    _FinalRatio = ratio;
    std::copy(_Params.begin(), _Params.end(), _Result);
  }
  return 0;
}

void QelQBalancingCx2::BalanceParameters() {
  const double stagnation = QelGetDefaultTolerance().GetNoiseRatio();
  _FinalRatio = 0;
  _Q = std::pow(_Q, 0.99);
  const double base = _Q;
  if (_N < 2) return;
  if (!(base > 1)) {
    // Grading laws need a ratio above 1: a target of 1 or less leaves the input as it is.
    std::copy(_Params.begin(), _Params.end(), _Result);
    _FinalRatio = _PreviousRatio;
    return;
  }
  bool stagnant = false, violated = false;
  for (bool first = true; (first || _FinalRatio > _Target) && !stagnant && !violated;
       first = false) {
    if (_Steps == kMaxSteps) {
      qelvyrerror();
      break;
    }
    BalancingStep();
    const double ratio = ComputeMaxIntervalRatio(_Result, _N);
    stagnant = std::abs(_PreviousRatio - ratio) / _PreviousRatio < stagnation;
    _FinalRatio = _PreviousRatio = ratio;
    _Q = std::pow(base, (_N - 1) / _Total);
    // Only the first step is held to the constraints.
    violated = first && ViolatesConstraints();
    if (violated) {
      // The input stands, and so does its ratio: that of the refused step is no answer's.
      std::copy(_Params.begin(), _Params.end() - 1, _Result);
      _FinalRatio = _PreviousRatio = ComputeMaxIntervalRatio(_Result, _N);
    } else {
      std::copy(_Result, _Result + _N - 1, _Params.begin());
    }
  }
}

bool QelQBalancingCx2::ViolatesConstraints() const {
  for (int j = 0; j < _ConstraintCount; ++j) {
    const int k = _ConstrainedIndices[j];
    if (_Result[k] < _Params[k] - _LowerAllowance[j] ||
        _Result[k] > _Params[k] + _UpperAllowance[j]) {
      return true;
    }
  }
  return false;
}

void QelQBalancingCx2::BalancingStep() {
  const double c = (_Q - 1) / std::log(_Q);
  const std::vector<double>& p = _Params;
  std::vector<Law> backward(_N - 1), forward(_N - 1);
  for (int i = 0; i + 1 < _N; ++i) {
    // Each integrates to 1 over its interval: the backward one falls from q h to h, the forward
    // one rises from h to q h.
    backward[i] = {_Q * p[i + 1] - p[i], 1 - _Q};
    forward[i] = {p[i + 1] - _Q * p[i], _Q - 1};
  }
  PropagateLaws(backward, forward, c);
  std::vector<double> breaks(_N - 1, 0.0);
  const std::vector<IntervalType> types = ClassifyIntervals(backward, forward, c, breaks);
  PlaceParameters(IntegrateDensity(types, backward, forward, breaks, c), c);
  ++_Steps;
}

void QelQBalancingCx2::PropagateLaws(std::vector<Law>& backward, std::vector<Law>& forward,
                                     double c) const {
  const std::vector<double>& p = _Params;
  for (int i = _N - 3; i >= 0; --i) {
    if (!(backward[i].Density(c, p[i + 1]) > backward[i + 1].Density(c, p[i + 1]))) {
      backward[i] = backward[i + 1];
    }
  }
  for (int i = 1; i + 1 < _N; ++i) {
    if (!(forward[i].Density(c, p[i]) > forward[i - 1].Density(c, p[i]))) {
      forward[i] = forward[i - 1];
    }
  }
}

std::vector<IntervalType> QelQBalancingCx2::ClassifyIntervals(const std::vector<Law>& backward,
                                                              const std::vector<Law>& forward,
                                                              double c,
                                                              std::vector<double>& breaks) const {
  const std::vector<double>& p = _Params;
  const double eps = _Tolerance->GetZeroRatio() / _Tolerance->GetScale();
  const int last = _N - 2;
  std::vector<IntervalType> types(_N - 1, IntervalType::kUniform);
  const auto G = [&](int i, double x) { return backward[i].Density(c, x); };
  const auto H = [&](int i, double x) { return forward[i].Density(c, x); };
  for (int i = 0; i <= last; ++i) {
    IntervalType& type = types[i];
    if (last == 0) {
      type = IntervalType::kUniform;
    } else if (i == 0) {
      if (std::abs(G(0, p[1]) - G(1, p[1])) < eps) {
        type = H(0, p[0]) > G(0, p[0]) ? IntervalType::kSplit : IntervalType::kBackward;
      }
    } else if (i == last) {
      if (std::abs(H(last - 1, p[last]) - H(last, p[last])) < eps) {
        type = G(last, p[last + 1]) > H(last, p[last + 1]) ? IntervalType::kSplit
                                                           : IntervalType::kForward;
      }
    } else if (!(std::abs(G(i, p[i + 1]) - G(i + 1, p[i + 1])) > eps &&
                 std::abs(H(i, p[i]) - H(i - 1, p[i])) > eps)) {
      const double dl = H(i, p[i]) - G(i, p[i]);
      const double dr = H(i, p[i + 1]) - G(i, p[i + 1]);
      // H - G falls along the interval (G rises, H falls), so dl >= dr. What is neither backward
      // nor split has the forward law above, or meeting the backward one within eps at the right
      // end: the forward law.
      if (dl < eps && dr < eps) {
        type = IntervalType::kBackward;
      } else if (dl > 0 && dr < 0) {
        type = IntervalType::kSplit;
      } else {
        type = IntervalType::kForward;
      }
    }
    if (type == IntervalType::kSplit) {
      breaks[i] = (backward[i].a - forward[i].a) / (forward[i].b - backward[i].b);
    }
  }
  return types;
}

std::vector<Piece> QelQBalancingCx2::IntegrateDensity(const std::vector<IntervalType>& types,
                                                      const std::vector<Law>& backward,
                                                      const std::vector<Law>& forward,
                                                      const std::vector<double>& breaks, double c) {
  const std::vector<double>& p = _Params;
  std::vector<Piece> pieces;
  double sum = 0;
  const auto add = [&](double u, double v, bool uniform, const Law& law) {
    const double integral = uniform ? 1.0 : law.Integral(c, u, v);
    pieces.push_back({u, v, sum, sum + integral, uniform, law});
    sum += integral;
  };
  for (int i = 0; i + 1 < _N; ++i) {
    switch (types[i]) {
      case IntervalType::kUniform:
        add(p[i], p[i + 1], true, Law());
        break;
      case IntervalType::kBackward:
        add(p[i], p[i + 1], false, backward[i]);
        break;
      case IntervalType::kForward:
        add(p[i], p[i + 1], false, forward[i]);
        break;
      case IntervalType::kSplit:
        add(p[i], breaks[i], false, forward[i]);
        add(breaks[i], p[i + 1], false, backward[i]);
        break;
    }
  }
  _Total = sum;
  return pieces;
}

// New parameter k stands where the cumulative density reaches k total / (n - 1).
void QelQBalancingCx2::PlaceParameters(const std::vector<Piece>& pieces, double c) {
  _Result[0] = _Params[0];
  _Result[_N - 1] = _Params[_N - 1];
  const double step = _Total / (_N - 1);
  std::size_t at = 0;
  for (int k = 1; k + 1 < _N; ++k) {
    const double level = k * step;
    while (at + 1 < pieces.size() && level > pieces[at].endSum) ++at;
    const Piece& piece = pieces[at];
    double x = piece.uniform
                   ? piece.start + (level - piece.startSum) / (piece.endSum - piece.startSum) *
                                       (piece.end - piece.start)
                   : piece.law.Inverse(c, piece.start, level - piece.startSum);
    // Rounding may leave a point outside its piece: it is clamped there, so the walk advances.
    if (!std::isfinite(x)) x = piece.start;
    _Result[k] = std::clamp(x, piece.start, piece.end);
  }
}

}  // namespace

QelQBalancing* QelCreateQBalancing(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   double targetRatio, const double* params, int n,
                                   const double* extraValues, int indexCount,
                                   const int* constrainedIndices, int constraintCount,
                                   const double* upperAllowance, const double* lowerAllowance) {
  return new QelQBalancingCx2(factory, configuration, targetRatio, params, n, extraValues,
                              indexCount, constrainedIndices, constraintCount, upperAllowance,
                              lowerAllowance);
}

QelQBalancing* QelCreateQBalancing(double targetRatio, const double* params, int n,
                                   const double* extraValues, int indexCount,
                                   const int* constrainedIndices, int constraintCount,
                                   const double* upperAllowance, const double* lowerAllowance) {
  return QelCreateQBalancing(nullptr, nullptr, targetRatio, params, n, extraValues, indexCount,
                             constrainedIndices, constraintCount, upperAllowance, lowerAllowance);
}

}  // namespace galvorn
