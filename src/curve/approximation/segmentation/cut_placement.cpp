#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "curve/approximation/segmentation/segmentation_cx2.h"
#include "galvorn/core/numerics/parameters.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/stream/levels.h"

// Where the cuts of a segmentation go: every arc gets the same share of length times turning
// angle, then the arc lengths of each curve are evened out.

namespace galvorn {

namespace {

constexpr int kMaxPasses = 100;
constexpr int kMaxBalancingSteps = 100;
constexpr double kBalancedRatio = 1.5;

/// The value of a cubic given by its rising coefficients.
double Cubic(const double c[4], double u) { return ((c[3] * u + c[2]) * u + c[1]) * u + c[0]; }

/// The rising coefficients of (a(u) - a0) (b(u) - b0) - target, for two cubics.
QelMathPolynomX ProductMinusTarget(const double a[4], double a0, const double b[4], double b0,
                                   double target) {
  double left[4] = {a[0] - a0, a[1], a[2], a[3]};
  double right[4] = {b[0] - b0, b[1], b[2], b[3]};
  double product[7] = {};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) product[i + j] += left[i] * right[j];
  }
  product[0] -= target;
  return QelMathPolynomX(6, product);
}

/// How the cuts of one curve become lengths from its first cut, and lengths cuts again.
class CutMeasure {
 public:
  virtual ~CutMeasure() = default;
  virtual double LengthTo(double cut) const = 0;
  virtual double CutAt(double length) const = 0;
};

/// One length table over the cuts, which every conversion reads.
class CutsOnOneTable final : public CutMeasure {
 public:
  CutsOnOneTable(const QelSoftwareConfiguration* configuration, const QelCurve& curve, double first,
                 double last)
      : _Lengths(QelCreateQelCrvLengths(configuration, &curve, QelSkillAdvanced)) {
    _Lengths->SetCurveInterval(first, last);
  }
  double LengthTo(double cut) const override { return _Lengths->GetLengthFromCurveParam(cut); }
  double CutAt(double length) const override { return _Lengths->GetCurveParamFromLength(length); }

 private:
  std::unique_ptr<QelCrvLengths> _Lengths;
};

/// Each length measured from the first cut, and each cut walked to from it: the work grows as the
/// square of the number of arcs.
class CutsFromTheFirst final : public CutMeasure {
 public:
  CutsFromTheFirst(const QelSoftwareConfiguration* configuration, const QelCurve& curve,
                   double first)
      : _Curve(curve), _Measure(configuration, &curve), _First(first) {}
  double LengthTo(double cut) const override {
    return _Measure.GetLengthFromParams(_Curve.CreateParam(_First), _Curve.CreateParam(cut));
  }
  double CutAt(double length) const override {
    return _Measure.GetParamFromLength(_Curve.CreateParam(_First), length).GetParam();
  }

 private:
  const QelCurve& _Curve;
  const QelMassProperties1D _Measure;
  double _First;
};

/// The largest ratio of neighbouring intervals, either way: max(max r, 1 / min r).
double NeighbourRatio(const double* lengths, int segments) {
  double largest = 1.0, smallest = 1.0;
  for (int j = 1; j < segments; ++j) {
    const double r = (lengths[j] - lengths[j - 1]) / (lengths[j + 1] - lengths[j]);
    largest = std::max(largest, r);
    smallest = std::min(smallest, r);
  }
  return std::max(largest, 1.0 / smallest);
}

}  // namespace

std::vector<QelSegmentationCx2::SubArc> QelSegmentationCx2::BuildIntegrals(bool& flat) const {
  // The sub-arcs' starts and middles, then the last knot.
  std::vector<double> samples;
  samples.reserve(_SampleCount);
  for (int arc = 1; arc <= _CommonArcs; ++arc) {
    const double low = _CommonKnots->GetKnotValue(arc), high = _CommonKnots->GetKnotValue(arc + 1);
    const double width = (high - low) / _SubArcsPerArc;
    for (int s = 0; s < _SubArcsPerArc; ++s) {
      samples.push_back(low + s * width);
      samples.push_back(low + (s + 0.5) * width);
    }
  }
  samples.push_back(_CommonKnots->GetLastKnot());
  const int count = static_cast<int>(samples.size());

  // Speed and speed times curvature, averaged over the curves.
  std::vector<double> speed(count, 0.0), turn(count, 0.0), s1(count), k1(count);
  for (const auto& form : _MultiForms) {
    EvalParams(*form, count, samples.data(), s1.data(), k1.data());
    for (int i = 0; i < count; ++i) {
      speed[i] += s1[i] / static_cast<double>(_MultiForms.size());
      turn[i] += s1[i] * k1[i] / static_cast<double>(_MultiForms.size());
    }
  }

  const double scale = UsesModelScale() ? _Factory->GetTolerance()->GetScale() : 1.0;
  const auto isFlat = [&](const std::vector<double>& f, int k, double threshold) {
    const double x0 = samples[2 * k], xm = samples[2 * k + 1], x1 = samples[2 * k + 2];
    return std::abs(f[2 * k] - f[2 * k + 1]) / std::abs(x0 - xm) < threshold &&
           std::abs(f[2 * k + 2] - f[2 * k + 1]) / std::abs(x1 - xm) < threshold;
  };

  // Each parabola, integrated from the start of its sub-arc, continues the integral before it.
  std::vector<SubArc> arcs;
  flat = false;
  double length = 0.0, angle = 0.0;
  for (int k = 0; 2 * k + 2 < count; ++k) {
    flat = flat || isFlat(speed, k, 1e-15 / scale) || isFlat(turn, k, 1e-15 / (scale * scale));
    const double x0 = samples[2 * k], x1 = samples[2 * k + 2];
    SubArc arc{x0, x1 - x0, {}, {}};
    const auto integrate = [&](const std::vector<double>& f, double start, double* cubic) {
      const double first[2] = {x0, f[2 * k]}, middle[2] = {samples[2 * k + 1], f[2 * k + 1]},
                   last[2] = {x1, f[2 * k + 2]};
      double abc[3];
      CreateParabola(first, middle, last, abc, 1);
      // a x^2 + b x + c at x = x0 + u
      const double c2 = abc[0], c1 = 2 * abc[0] * x0 + abc[1],
                   c0 = (abc[0] * x0 + abc[1]) * x0 + abc[2];
      cubic[0] = start;
      cubic[1] = c0;
      cubic[2] = c1 / 2;
      cubic[3] = c2 / 3;
    };
    integrate(speed, length, arc.length);
    integrate(turn, angle, arc.angle);
    length = Cubic(arc.length, arc.width);
    angle = Cubic(arc.angle, arc.width);
    arcs.push_back(arc);
  }
  return arcs;
}

/// One pass: the successive parameters r where (L(r) - L(p)) (T(r) - T(p)) reaches the target,
/// p being the cut before. At most 10 N cuts are kept.
int QelSegmentationCx2::FindCuts(const std::vector<SubArc>& arcs, double target,
                                 std::vector<double>& cuts) const {
  cuts.clear();
  const std::size_t room = static_cast<std::size_t>(10) * _ArcCount;
  double previous = arcs.front().start, previousLength = 0.0, previousAngle = 0.0;
  std::vector<double> roots;
  for (std::size_t k = 0; k < arcs.size() && cuts.size() < room;) {
    const SubArc& arc = arcs[k];
    const double from = std::max(0.0, previous - arc.start);
    if (from >= arc.width) {
      ++k;
      continue;
    }
    const QelMathPolynomX product =
        ProductMinusTarget(arc.length, previousLength, arc.angle, previousAngle, target);
    roots.clear();
    product.Solve(QelMathInterval(from, arc.width), roots);
    if (roots.size() != 1 || roots[0] <= from) {
      ++k;
      continue;
    }
    previous = arc.start + roots[0];
    previousLength = Cubic(arc.length, roots[0]);
    previousAngle = Cubic(arc.angle, roots[0]);
    cuts.push_back(previous);
  }
  return static_cast<int>(cuts.size());
}

void QelSegmentationCx2::EquidistributeCuts(const std::vector<SubArc>& arcs, bool flat) {
  SetEvenCuts();
  if (flat || arcs.empty()) return;
  const SubArc& end = arcs.back();
  const double total = Cubic(end.length, end.width) * Cubic(end.angle, end.width);
  if (!(total > 0.0)) return;
  const int n = _ArcCount;
  double target = total / static_cast<double>(static_cast<float>(n * n));
  const double last = _Cuts.back();
  const double average = _AverageLength;
  std::vector<double> found;
  int count = 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    count = FindCuts(arcs, target, found);
    if (count == 0) return;  // even cuts
    const double leftover = (last - found.back()) * (last / average) / (average / count);
    if (count == n) {
      target *= 1 + leftover * static_cast<double>(1.0f / static_cast<float>(n));
    } else {
      target *= static_cast<double>(static_cast<float>(count) / static_cast<float>(n));
    }
    if (leftover < 0.01 && count == n) break;
  }
  if (count < n - 1) return;  // even cuts
  for (int j = 1; j < n; ++j) _Cuts[j] = found[j - 1];
}

void QelSegmentationCx2::BalanceInterval(double* lengths, int segments) const {
  const double q0 = std::pow(1.5, 0.99);
  double q = q0;
  int steps = 0;
  do {
    double mass = segments;
    OneStepQB(_Factory, q, mass, segments, lengths);
    if (mass > 0.0) q = std::pow(q0, segments / mass);
    ++steps;
  } while (NeighbourRatio(lengths, segments) > kBalancedRatio && steps < kMaxBalancingSteps);
}

void QelSegmentationCx2::BalanceCurve(QelFrFNurbsMultiForm& form) {
  const int n = _ArcCount;
  form.ChangeKnotVector(*_ResultKnots, 0, 0);

  // The cuts as lengths from the first one. The multiform stays as it is until the cuts are
  // parameters again, so one curve serves both ways.
  QelTemporary<QelNurbsCurve> curve(form.ConvertToNurbsCurve(_Factory));
  const QelSoftwareConfiguration* const configuration = _Configuration.GetSoftwareConfiguration();
  const std::unique_ptr<const CutMeasure> measure =
      _Configuration.GetLevel() >= QelVyrVersionLevel_Segmentation_CutsOnOneLengthTable
          ? std::unique_ptr<const CutMeasure>(
                std::make_unique<CutsOnOneTable>(configuration, *curve, _Cuts[0], _Cuts[n]))
          : std::make_unique<CutsFromTheFirst>(configuration, *curve, _Cuts[0]);
  std::vector<double> lengths(n + 1, 0.0);
  for (int j = 1; j <= n; ++j) lengths[j] = measure->LengthTo(_Cuts[j]);

  if (_ImposedLengths.empty()) {
    BalanceInterval(lengths.data(), n);
  } else {
    double mass = n;
    OneStepQB(_Factory, std::pow(1.5, 0.99), mass, n, lengths.data());
    const QelKnotVector byLength = MakeResultKnots(lengths);
    const int intervals = static_cast<int>(_ImposedLengths.size()) + 1;
    const int block = 2 * n + 2;
    std::vector<int> counts(intervals);
    std::vector<double> values(static_cast<std::size_t>(intervals) * block);
    GetNumberOfSegmentsForBreakPointInterval(&byLength, _ImposedLengths.data(), intervals - 1,
                                             counts.data(), n, values.data());
    std::vector<double> joined{values[0]};
    for (int i = 0; i < intervals; ++i) {
      double* const knots = values.data() + static_cast<std::size_t>(i) * block;
      if (counts[i] > 1) BalanceInterval(knots, counts[i]);
      for (int j = 1; j <= counts[i]; ++j) joined.push_back(knots[j]);
    }
    if (static_cast<int>(joined.size()) == n + 1) lengths = joined;
  }

  // Back to parameters.
  for (int j = 1; j < n; ++j) _Cuts[j] = measure->CutAt(lengths[j]);
  _ResultKnots = std::make_unique<QelKnotVector>(MakeResultKnots(_Cuts));
  form.ChangeKnotVector(*_ResultKnots, 0, 0);
  form.ChangeParametricSpace(_InitialStart, _InitialEnd);
}

}  // namespace galvorn
