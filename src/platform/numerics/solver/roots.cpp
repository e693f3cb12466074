#include "galvorn/platform/numerics/solver/roots.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "platform/numerics/function/options.h"
#include "platform/numerics/solver/sampling.h"

namespace galvorn {
namespace {

using numerics::HaveOppositeSigns;
using numerics::PolynomialSpan;
using numerics::Sample;

constexpr int kSteps = 32;
constexpr int kLeastStepsPerPiece = 8;
constexpr double kNullRatio = 1e-12;
// How far into a step f is probed, to see which way it leaves a sample.
constexpr double kProbeRatio = 1e-4;

/// Roots and null stretches, gathered in rising order. Those that touch become one.
class RootList {
 public:
  void Add(double start, double end, double closeness) {
    if (_Stretches.empty() || start - _Stretches.back().GetEnd() > closeness) {
      _Stretches.emplace_back(start, end);
    } else if (end - _Stretches.back().GetEnd() > closeness) {
      _Stretches.back().Set(_Stretches.back().GetStart(), end);
    }
  }

  void AppendTo(std::vector<double>& roots) const {
    for (const QelMathInterval& stretch : _Stretches) {
      roots.push_back(stretch.GetStart());
      if (stretch.GetLength() > 0.0) roots.push_back(stretch.GetEnd());
    }
  }

 private:
  std::vector<QelMathInterval> _Stretches;
};

bool IsZero(const QelMathPolynomX& p) {
  const double* c = p.GetCoefficients();
  return std::all_of(c, c + p.GetDegree() + 1, [](double value) { return value == 0.0; });
}

QelMathDiagnostic SolveSpans(const std::vector<PolynomialSpan>& spans, std::vector<double>& roots) {
  RootList list;
  std::vector<double> localRoots;
  double valueBefore = 0.0;
  for (const PolynomialSpan& span : spans) {
    const QelMathPolynomX& p = *span.polynomial;
    const QelMathInterval local = span.GetLocalInterval();
    localRoots.clear();
    if (p.Solve(local, localRoots) != QelMathOK) return QelMathKO;

    const double start = span.interval.GetStart();
    const double closeness = kNullRatio * std::max(std::abs(start), local.GetLength());
    if (HaveOppositeSigns(valueBefore, p.Eval(local.GetStart()))) list.Add(start, start, closeness);
    valueBefore = p.Eval(local.GetEnd());
    if (IsZero(p)) {
      list.Add(start, span.interval.GetEnd(), closeness);
      continue;
    }
    for (const double root : localRoots) {
      const double x = span.ToGlobal(root);
      list.Add(x, x, &span != &spans.front() && root == localRoots.front() ? closeness : 0.0);
    }
  }
  list.AppendTo(roots);
  return QelMathOK;
}

std::vector<Sample> SampleForRoots(const QelMathFunctionX& f, const QelMathInterval& interval,
                                   const QelMathAttrList* attributes) {
  const double count = numerics::FindNumber(attributes, AttrFunctionXSamplingPoints).value_or(0.0);
  if (count < 2.0 || interval.GetLength() == 0.0) {
    return numerics::SampleSmoothPieces(f, interval, kSteps, kLeastStepsPerPiece);
  }
  std::vector<Sample> samples;
  const int steps = static_cast<int>(count) - 1;
  for (int k = 0; k <= steps; ++k) {
    const double x = numerics::EvenSample(interval, k, steps);
    samples.push_back({x, f.Eval(x)});
  }
  return samples;
}

/// Finds the roots of a function that is only known by its values.
class SampledRootSearch {
 public:
  SampledRootSearch(const QelMathFunctionX& f, const QelMathInterval& interval,
                    const QelMathAttrList* attributes, bool flatDipsPassed)
      : _Function(f),
        _Samples(SampleForRoots(f, interval, attributes)),
        _FlatDipsPassed(flatDipsPassed) {
    for (const Sample& sample : _Samples) {
      _IsFinite = _IsFinite && std::isfinite(sample.value);
      _Greatest = std::max(_Greatest, std::abs(sample.value));
    }
    _NullBound = kNullRatio * std::max(_Greatest, numerics::GetValueScale(attributes));
    _TouchBound =
        numerics::FindNumber(attributes, AttrFunctionXAbsoluteTolerance).value_or(_NullBound);
  }

  QelMathDiagnostic Run(std::vector<double>& roots) {
    for (int i = 0; i <= Last() && _IsFinite; ++i) {
      if (IsNull(_Samples[i])) {
        const int first = i;
        while (i < Last() && IsNull(_Samples[i + 1])) ++i;
        AddNullRun(first, i);
      } else if (i < Last() && ChangesSign(_Samples[i], _Samples[i + 1])) {
        AddCrossing(_Samples[i], _Samples[i + 1]);
      } else if (IsDip(i)) {
        AddDip(i);
      }
    }
    if (!_IsFinite) return QelMathKO;
    std::sort(_Roots.begin(), _Roots.end());
    roots.insert(roots.end(), _Roots.begin(), std::unique(_Roots.begin(), _Roots.end()));
    return QelMathOK;
  }

 private:
  int Last() const { return static_cast<int>(_Samples.size()) - 1; }
  const Sample& Before(int i) const { return _Samples[std::max(i - 1, 0)]; }
  const Sample& After(int i) const { return _Samples[std::min(i + 1, Last())]; }
  bool IsNull(const Sample& sample) const { return std::abs(sample.value) <= _NullBound; }

  bool ChangesSign(const Sample& a, const Sample& b) const {
    return !IsNull(a) && !IsNull(b) && HaveOppositeSigns(a.value, b.value);
  }

  Sample Evaluate(double x) {
    const double value = _Function.Eval(x);
    _IsFinite = _IsFinite && std::isfinite(value);
    return {x, value};
  }

  Sample Probe(const Sample& from, const Sample& towards) {
    return Evaluate(std::lerp(from.x, towards.x, kProbeRatio));
  }

  /// A sign change at which |f| grows beyond every sample is a pole, and is left out.
  void AddCrossing(const Sample& a, const Sample& b) {
    const QelSearchResult root = FindBracketedRoot([this](double x) { return Evaluate(x).value; },
                                                   a.x, b.x, a.value, b.value);
    if (std::abs(root.value) <= _Greatest) _Roots.push_back(root.x);
  }

  void AddNullRun(int first, int last) {
    if (first < last) {
      _Roots.push_back(FindStretchEnd(_Samples[first].x, Before(first).x));
      _Roots.push_back(FindStretchEnd(_Samples[last].x, After(last).x));
      return;
    }
    // f may leave this root with the other sign than the next sample has, and cross again.
    const Sample& sample = _Samples[first];
    const Sample left = first > 0 ? Probe(sample, Before(first)) : sample;
    const Sample right = first < Last() ? Probe(sample, After(first)) : sample;
    if (ChangesSign(Before(first), left)) AddCrossing(Before(first), left);
    if (ChangesSign(right, After(first))) AddCrossing(right, After(first));
    if (sample.value != 0.0 && ChangesSign(left, right)) {
      AddCrossing(left, right);
    } else {
      _Roots.push_back(sample.x);
    }
  }

  double FindStretchEnd(double inside, double outside) {
    constexpr int kBisections = 52;
    for (int i = 0; i < kBisections && inside != outside; ++i) {
      const Sample middle = Evaluate(0.5 * (inside + outside));
      (IsNull(middle) ? inside : outside) = middle.x;
    }
    return inside;
  }

  /// Whether |f| is lowest here among neighbours of the same sign.
  bool IsDip(int i) const {
    const double sign = std::copysign(1.0, _Samples[i].value);
    const double height = sign * _Samples[i].value;
    return Last() > 0 && (i == 0 || height < sign * Before(i).value) &&
           height <= sign * After(i).value;
  }

  /// Whether the dip at i lies too high above 0 for its neighbours to let f reach the touch
  /// bound between them. The parabola through a dip and its even neighbours falls below the dip
  /// by at most an eighth of the larger rise to them; a dip higher above the bound than the whole
  /// rise holds no root unless f swings between the samples far more than it does across them.
  /// Such dips are what rounding makes of a function that is flat at a distance from 0, and each
  /// one's minimum was sought down to a billionth of the samples' spacing.
  bool IsFlatDip(int i) const {
    const double sign = std::copysign(1.0, _Samples[i].value);
    const double height = sign * _Samples[i].value;
    const double rise = std::max(sign * Before(i).value, sign * After(i).value) - height;
    return height - rise > _TouchBound;
  }

  void AddDip(int i) {
    if (_FlatDipsPassed && IsFlatDip(i)) return;
    const double sign = std::copysign(1.0, _Samples[i].value);
    Sample start = _Samples[i];
    if (i == 0 || i == Last()) {
      start = Probe(start, i == 0 ? After(i) : Before(i));
      if (sign * start.value >= sign * _Samples[i].value) return;  // the lowest point is the end
    }
    const QelSearchResult lowest =
        FindBracketedMinimum([&](double x) { return sign * Evaluate(x).value; }, Before(i).x,
                             After(i).x, start.x, sign * start.value);
    if (lowest.value < -std::min(_NullBound, _TouchBound)) {
      const Sample bottom{lowest.x, sign * lowest.value};
      AddCrossing(Before(i), bottom);
      AddCrossing(bottom, After(i));
    } else if (lowest.value <= _TouchBound) {
      _Roots.push_back(lowest.x);
    }
  }

  const QelMathFunctionX& _Function;
  std::vector<Sample> _Samples;
  double _Greatest = 0.0;
  double _NullBound;
  double _TouchBound;
  bool _FlatDipsPassed;
  bool _IsFinite = true;
  std::vector<double> _Roots;
};

/// The roots of either overload; `level` chooses the behaviour of the sampled search.
QelMathDiagnostic SolveAtLevel(const QelMathFunctionX& f, const QelMathInterval& interval,
                               std::vector<double>& roots, const QelMathAttrList* attributes,
                               short level) {
  if (!numerics::IsSearchable(interval)) return QelMathKO;
  const std::vector<PolynomialSpan> spans = numerics::SplitIntoPolynomials(f, interval);
  if (!spans.empty()) return SolveSpans(spans, roots);
  const bool flatDipsPassed = level >= QelVyrVersionLevel_Roots_FlatDipsHoldNoRoot;
  return SampledRootSearch(f, interval, attributes, flatDipsPassed).Run(roots);
}

}  // namespace

QelMathDiagnostic SolveFunctionX(const QelMathFunctionX& f, const QelMathInterval& interval,
                                 std::vector<double>& roots, const QelMathAttrList* attributes) {
  return SolveAtLevel(f, interval, roots, attributes, 0);
}

QelMathDiagnostic SolveFunctionX(const QelMathFunctionX& f, const QelMathInterval& interval,
                                 QelMathSetOfPointsND& roots, const QelMathAttrList* attributes,
                                 const QelSoftwareConfiguration* configuration) {
  std::vector<double> found;
  const QelMathDiagnostic diagnostic =
      SolveAtLevel(f, interval, found, attributes, GetVyrLevel(configuration));
  for (const double root : found) roots.AddPoint(root);
  return diagnostic;
}

QelMathDiagnostic SolveFunctionX(const QelMathFunctionX& f, const QelMathInterval& interval,
                                 QelMathSetOfPointsND& roots, const QelMathAttrList* attributes,
                                 int /*option*/, const QelSoftwareConfiguration* configuration) {
  return SolveFunctionX(f, interval, roots, attributes, configuration);
}

}  // namespace galvorn
