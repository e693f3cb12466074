#include "platform/analysis/measure/arc_length.h"

#include <cmath>
#include <utility>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/solver/quadrature.h"
#include "platform/analysis/search/rounding.h"
#include "platform/numerics/solver/bracketed_newton.h"

namespace galvorn::analysis {
namespace {

constexpr int kNodeCount = kSpeedDegree + 1;
/// The last terms of a series, relative to its length. An integral over the whole segment is far
/// more accurate than they are; a partial one about thirty times.
constexpr double kTailForLength = 1e-10;
constexpr double kTailForTable = 5e-13;
/// Bounds for a cusp and for a speed that never settles.
constexpr int kMaxHalvings = 30;
constexpr int kMaxHalvingsPerSpan = 20000;
/// A segment this many roundings of its parameter wide has its nodes too close to be told apart.
constexpr double kLeastWidthInRoundings = 1024;

/// Chebyshev interpolation at the Lobatto nodes, which rise from -1 to 1.
struct ChebyshevRule {
  double ratios[kNodeCount];
  double toSeries[kNodeCount][kNodeCount];  ///< [term][node]
  double toMean[kNodeCount] = {};           ///< the weights of Clenshaw and Curtis, halved

  ChebyshevRule() {
    const auto halfAtEnds = [](int i) { return i == 0 || i == kSpeedDegree ? 0.5 : 1.0; };
    for (int node = 0; node < kNodeCount; ++node) {
      ratios[node] = 0.5 - 0.5 * std::cos(QelPI * node / kSpeedDegree);
      for (int term = 0; term < kNodeCount; ++term) {
        const int phase = term * (kSpeedDegree - node) % (2 * kSpeedDegree);
        toSeries[term][node] = 2.0 / kSpeedDegree * halfAtEnds(term) * halfAtEnds(node) *
                               std::cos(QelPI * phase / kSpeedDegree);
        if (term % 2 == 0) toMean[node] += toSeries[term][node] / (1 - term * term);
      }
    }
  }

  static const ChebyshevRule& Get() {
    static const ChebyshevRule rule;
    return rule;
  }
};

/// A speed not yet evaluated.
constexpr double kUnknownSpeed = std::numeric_limits<double>::quiet_NaN();

/// The speed at the nodes of a segment.
struct SpeedSamples {
  /// `atLow` and `atHigh`, unless unknown, are the speeds at the ends that a segment sharing them
  /// evaluated: while the width is finite the first and last nodes are the ends themselves, so
  /// they are the speeds that evaluating would give.
  SpeedSamples(const CurveEvaluator& curve, const CurveSpan& span, double from, double to,
               double atLow = kUnknownSpeed, double atHigh = kUnknownSpeed)
      : low(from), high(to) {
    const ChebyshevRule& rule = ChebyshevRule::Get();
    const bool endsAreNodes = std::isfinite(high - low);
    for (int node = 0; node < kNodeCount; ++node) {
      const double known = node == 0 ? atLow : node == kSpeedDegree ? atHigh : kUnknownSpeed;
      speeds[node] = endsAreNodes && !std::isnan(known)
                         ? known
                         : curve.Derivative(span, AtRatio(low, high, rule.ratios[node])).Norm();
    }
    length = (high - low) * Combine(rule.toMean, true);
    QelMathRequire(std::isfinite(length), "curve", [&] {
      return QelDescribeValue("its length from %s to %s is %s, not finite",
                              QelNumberText(low).c_str(), QelNumberText(high).c_str(),
                              QelNumberText(length).c_str());
    });
    for (int term = kSpeedDegree - 2; term <= kSpeedDegree; ++term) {
      tail += (high - low) * std::abs(Term(term));
    }
  }

  /// A coefficient of the speed on the Chebyshev basis; 0 beyond the last.
  double Term(int term) const {
    return term > kSpeedDegree ? 0 : Combine(ChebyshevRule::Get().toSeries[term], term == 0);
  }

  /// Works on differences from the first sample, so that a constant speed comes out exactly.
  double Combine(const double* factors, bool addUpToOne) const {
    double sum = 0;
    for (int node = 1; node < kNodeCount; ++node) sum += factors[node] * (speeds[node] - speeds[0]);
    return addUpToOne ? speeds[0] + sum : sum;
  }

  double low;
  double high;
  double speeds[kNodeCount];
  double length;
  double tail = 0;  ///< as a length
};

using SegmentVisitor = QelCallable<void(const CurveSpan&, const SpeedSamples&)>;

/// Halves one span until the series of each segment has converged.
class SpanRefiner {
 public:
  SpanRefiner(const CurveEvaluator& curve, const CurveSpan& span, double allowedTail,
              SegmentVisitor visit)
      : _Curve(curve), _Span(span), _AllowedTail(allowedTail), _Visit(visit) {}

  void Run() {
    // Next to a cusp no segment converges relative to its own length.
    constexpr double kShareOfSpan = 0.01;
    const SpeedSamples whole(_Curve, _Span, _Span.low, _Span.high);
    _NegligibleTail =
        kShareOfSpan * (_AllowedTail * whole.length + _Curve.Tolerance().GetZeroLength());
    Refine(whole, 0);
  }

 private:
  void Refine(const SpeedSamples& samples, int depth) {
    const bool hasConverged = samples.tail <= _AllowedTail * samples.length + _NegligibleTail;
    if (hasConverged || depth == kMaxHalvings) return _Visit(_Span, samples);
    if (_HalvingsLeft == 0 || IsUnresolved(samples)) {
      // The series has not settled, and no halving of this span may help it: reported once.
      qelvyrerrordebug(_ReportedUnsettled);
      return _Visit(_Span, samples);
    }

    --_HalvingsLeft;
    const double middle = 0.5 * (samples.low + samples.high);
    // The halves share their ends with the segment and with each other, where all three widths
    // are finite.
    const bool endsKnown = std::isfinite(samples.high - samples.low) &&
                           std::isfinite(middle - samples.low) &&
                           std::isfinite(samples.high - middle);
    const SpeedSamples low(_Curve, _Span, samples.low, middle,
                           endsKnown ? samples.speeds[0] : kUnknownSpeed);
    const SpeedSamples high(_Curve, _Span, middle, samples.high,
                            endsKnown ? low.speeds[kSpeedDegree] : kUnknownSpeed,
                            endsKnown ? samples.speeds[kSpeedDegree] : kUnknownSpeed);
    const bool isNoise = IsNoise(low, samples) && IsNoise(high, samples);
    Refine(low, isNoise ? kMaxHalvings : depth + 1);
    Refine(high, isNoise ? kMaxHalvings : depth + 1);
  }

  /// The speeds of a segment at the rounding of its parameter tell nothing more when halved.
  static bool IsUnresolved(const SpeedSamples& samples) {
    const double magnitude = std::max(std::abs(samples.low), std::abs(samples.high));
    return samples.high - samples.low <= kLeastWidthInRoundings * kEpsilon * magnitude;
  }

  /// Noise, as in a derivative known by differences, is faint and stays in both halves. A
  /// singularity stays in one.
  static bool IsNoise(const SpeedSamples& half, const SpeedSamples& whole) {
    constexpr double kFaint = 1e-7;
    constexpr double kLeastGain = 8;
    return half.tail <= kFaint * half.length && kLeastGain * half.tail > whole.tail;
  }

  const CurveEvaluator& _Curve;
  const CurveSpan& _Span;
  double _AllowedTail;
  SegmentVisitor _Visit;
  double _NegligibleTail = 0;
  int _HalvingsLeft = kMaxHalvingsPerSpan;
  int _ReportedUnsettled = 0;
};

void ForEachSegment(const CurveEvaluator& curve, const QelMathInterval& range, double allowedTail,
                    SegmentVisitor visit) {
  for (const CurveSpan& span : curve.Spans(range))
    SpanRefiner(curve, span, allowedTail, visit).Run();
}

/// What rounding leaves of a collapsed curve is no length.
double UnlessCollapsed(double length, const CurveEvaluator& curve) {
  return length > 0.1 * curve.Tolerance().GetZeroLength() ? length : 0;
}

/// The integral of the speed from the low end, term by term: T_k comes from T_(k-1) and T_(k+1).
std::array<double, kSpeedDegree + 2> IntegratedSeries(const SpeedSamples& samples) {
  std::array<double, kSpeedDegree + 3> speed;
  for (int k = 0; k < kSpeedDegree + 3; ++k) speed[k] = samples.Term(k);
  speed[0] *= 2;

  std::array<double, kSpeedDegree + 2> series = {};
  for (int k = kSpeedDegree + 1; k >= 1; --k) {
    series[k] = (samples.high - samples.low) * (speed[k - 1] - speed[k + 1]) / (4 * k);
    series[0] -= k % 2 == 0 ? series[k] : -series[k];
  }
  return series;
}

}  // namespace

double MeasureLength(const CurveEvaluator& curve, const QelMathInterval& range) {
  double length = 0;
  ForEachSegment(curve, range, kTailForLength,
                 [&](const CurveSpan&, const SpeedSamples& samples) { length += samples.length; });
  return UnlessCollapsed(length, curve);
}

QelMathPoint MeasureCenterOfGravity(const CurveEvaluator& curve, const QelMathInterval& range) {
  const QelMathPoint origin = curve.Eval(range.GetStart(), 0).point;
  double length = 0;
  QelMathVector moment;
  const auto addSegment = [&](const CurveSpan& span, const SpeedSamples& samples) {
    length += samples.length;
    for (int axis = 0; axis < 3; ++axis) {
      const auto density = [&](double t) {
        const CurveJet jet = curve.Eval(span, t, 1);
        return (jet.point - origin)[axis] * jet.d1.Norm();
      };
      moment[axis] += IntegrateAdaptively(density, samples.low, samples.high);
    }
  };
  ForEachSegment(curve, range, kTailForLength, addSegment);
  return UnlessCollapsed(length, curve) > 0 ? origin + moment / length : origin;
}

ArcLengthTable::ArcLengthTable(const CurveEvaluator& curve, const QelMathInterval& range)
    : _Range(range) {
  const auto addSegment = [this](const CurveSpan& span, const SpeedSamples& samples) {
    _Segments.push_back(
        {span, samples.low, samples.high, _Length, samples.length, IntegratedSeries(samples)});
    _Length += samples.length;
  };
  ForEachSegment(curve, range, kTailForTable, addSegment);
  _Length = UnlessCollapsed(_Length, curve);
}

/// Clenshaw's recurrence and its derivative.
double ArcLengthTable::Segment::Eval(double x, double& slope) const {
  double b1 = 0;
  double b2 = 0;
  double d1 = 0;
  double d2 = 0;
  // Unrolled: every step waits for the one before, and the loop's own work would stand in line.
#pragma GCC unroll 18
  for (int k = kSpeedDegree + 1; k >= 1; --k) {
    d2 = std::exchange(d1, 2 * x * d1 + (2 * b1 - d2));
    b2 = std::exchange(b1, 2 * x * b1 + (series[k] - b2));
  }
  slope = x * d1 + (b1 - d2);
  return x * b1 + (series[0] - b2);
}

// The last segment whose `start` member is at or below `value`, the first below them all. The
// members are rising along the segments. Queries come in runs along the curve, so the segment of
// the last one is tried first; it is the one the search would find.
const ArcLengthTable::Segment& ArcLengthTable::SegmentFrom(double value,
                                                           double Segment::*start) const {
  const auto holds = [&](std::size_t i) {
    return i < _Segments.size() && (i == 0 || _Segments[i].*start <= value) &&
           (i + 1 == _Segments.size() || value < _Segments[i + 1].*start);
  };
  if (holds(_LastSegment)) return _Segments[_LastSegment];
  const auto isBefore = [start](double x, const Segment& next) { return x < next.*start; };
  _LastSegment = std::upper_bound(_Segments.begin() + 1, _Segments.end(), value, isBefore) - 1 -
                 _Segments.begin();
  return _Segments[_LastSegment];
}

// The last segment with its low end at or below t, the first below them all.
const ArcLengthTable::Segment& ArcLengthTable::SegmentAt(double t) const {
  return SegmentFrom(t, &Segment::low);
}

// As `SegmentAt`, by the length before the segments.
const ArcLengthTable::Segment& ArcLengthTable::SegmentOfLength(double length) const {
  return SegmentFrom(length, &Segment::lengthBefore);
}

double ArcLengthTable::LengthAt(double t) const {
  if (t <= _Range.GetStart()) return 0;
  if (t >= _Range.GetEnd()) return _Length;
  const Segment& segment = SegmentAt(t);
  const double x = 2 * (t - segment.low) / (segment.high - segment.low) - 1;
  double slope = 0;
  return std::clamp(segment.lengthBefore + segment.Eval(x, slope), 0.0, _Length);
}

double ArcLengthTable::ParamAt(double length) const {
  if (length <= 0) return _Range.GetStart();
  if (length >= _Length) return _Range.GetEnd();
  const Segment& segment = SegmentOfLength(length);
  const double local = length - segment.lengthBefore;
  if (local <= 0) return segment.low;
  if (local >= segment.length) return segment.high;

  if (length == _LastLength) return _LastParam;
  const auto excess = [&](double x, double& slope) { return segment.Eval(x, slope) - local; };
  const double x = numerics::BracketedNewton(excess, -1, 1, -local, segment.length - local,
                                             2 * local / segment.length - 1, 2 * kEpsilon)
                       .x;
  _LastLength = length;
  _LastParam = AtRatio(segment.low, segment.high, 0.5 * (x + 1));
  return _LastParam;
}

}  // namespace galvorn::analysis
