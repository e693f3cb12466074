#include "support/curve_checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <typeinfo>
#include <utility>

#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double Larger(double largest, double value) {
  return std::isfinite(value) ? std::max(largest, value) : kInfinity;
}

/// At least 1000 steps in all and 20 per arc, with the knots.
std::vector<double> DenseParams(const QelCurve& curve, const QelCrvLimits& limits) {
  const std::vector<QelCrvLimits> pieces = curve.SplitAtKnots(limits);
  const int steps = std::max(20, 1 + 1000 / static_cast<int>(pieces.size()));
  std::vector<double> params = {pieces.front().GetLowValue()};
  for (const QelCrvLimits& piece : pieces) {
    for (int i = 1; i <= steps; ++i)
      params.push_back(QelCrvParam(1.0 * i / steps, piece).GetParam());
  }
  return params;
}

/// Adds to `length` the 8-point Gauss-Legendre terms over [from, to], which lies within one arc.
void AddGaussLegendreStep(const QelCurve& curve, double from, double to, double& length) {
  static constexpr double kNodes[] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                                      -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                                      0.7966664774136267,  0.9602898564975363};
  static constexpr double kWeights[] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                                        0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                                        0.2223810344533745, 0.1012285362903763};
  for (int g = 0; g < 8; ++g) {
    const double t = 0.5 * (from + to) + 0.5 * (to - from) * kNodes[g];
    length += 0.5 * (to - from) * kWeights[g] * curve.EvalFirstDeriv(curve.CreateParam(t)).Norm();
  }
}

double GaussLegendreStep(const QelCurve& curve, double from, double to) {
  double length = 0;
  AddGaussLegendreStep(curve, from, to, length);
  return length;
}

/// The angle between the first derivatives of a curve at two parameters.
double Turn(const QelCurve& curve, double from, double to) {
  const QelMathVector a = curve.EvalFirstDeriv(curve.CreateParam(from));
  const QelMathVector b = curve.EvalFirstDeriv(curve.CreateParam(to));
  return std::atan2(a.Cross(b).Norm(), a.Dot(b));
}

/// The same with each step cut in halves until its length is at most 1/2000 of the curve's and its
/// tangent turns by at most 0.05 between its ends, to a depth of 40 halvings; the cuts stay within
/// the arcs. Where the curve bends sharply, a nearest point between two samples is then the one
/// golden sections find.
std::vector<double> ArcLengthParams(const QelCurve& curve, const QelCrvLimits& limits) {
  const std::vector<double> even = DenseParams(curve, limits);
  std::vector<double> steps;
  double length = 0;
  for (std::size_t i = 0; i + 1 < even.size(); ++i) {
    steps.push_back(GaussLegendreStep(curve, even[i], even[i + 1]));
    length += steps.back();
  }
  const double longest = length / 2000;
  std::vector<double> params = {even.front()};
  // Each step's pieces, from its far end down, the nearest on top.
  std::vector<std::pair<double, int>> pending;
  for (std::size_t i = 0; i + 1 < even.size(); ++i) {
    if (!(steps[i] > longest)) {
      params.push_back(even[i + 1]);
      continue;
    }
    pending.assign({{even[i + 1], 0}});
    double low = even[i];
    while (!pending.empty()) {
      const auto [high, depth] = pending.back();
      const double middle = 0.5 * (low + high);
      if (depth < 40 && middle > low && middle < high &&
          (GaussLegendreStep(curve, low, high) > longest || Turn(curve, low, high) > 0.05)) {
        pending.push_back({middle, depth + 1});
        pending[pending.size() - 2].second = depth + 1;
        continue;
      }
      params.push_back(high);
      low = high;
      pending.pop_back();
    }
  }
  return params;
}

/// Homogeneous coordinates: x w, y w, z w and the weight w.
using Homogeneous = std::array<double, 4>;

/// The polynomial of one arc of a NURBS curve: its degree + 1 homogeneous poles and the flat
/// knots around it, [-degree] to [degree + 1], [0] its start.
struct ArcPolynomial {
  int degree = 0;
  const double* knots = nullptr;
  std::vector<Homogeneous> poles;
};

ArcPolynomial ArcOf(const QelNurbsCurve& curve, int arc) {
  const QelKnotVector& knots = *curve.GetKnotVector();
  ArcPolynomial polynomial{knots.GetDegree(), knots.GetKnotsAroundArc(arc), {}};
  const int first = knots.GetFirstControlPointOfArc(arc) - 1;
  for (int j = 0; j <= polynomial.degree; ++j) {
    const int rank = knots.WrapControlPointIndex(first + j) + 1;
    const QelMathPoint& pole = curve.GetOneControlPoint(rank);
    const double weight = curve.GetOneWeight(rank);
    polynomial.poles.push_back(
        {pole.GetX() * weight, pole.GetY() * weight, pole.GetZ() * weight, weight});
  }
  return polynomial;
}

/// The blossom of the arc's polynomial at `args[0..degree)`, by de Boor's scheme with argument r
/// at level r, in `work`.
Homogeneous Blossom(const ArcPolynomial& arc, const double* args, std::vector<Homogeneous>& work) {
  const int p = arc.degree;
  work.assign(arc.poles.begin(), arc.poles.end());
  for (int r = 1; r <= p; ++r) {
    for (int j = p; j >= r; --j) {
      const double low = arc.knots[j - p], high = arc.knots[j + 1 - r];
      const double alpha = (args[r - 1] - low) / (high - low);
      for (int c = 0; c < 4; ++c) work[j][c] = (1 - alpha) * work[j - 1][c] + alpha * work[j][c];
    }
  }
  return work[p];
}

/// Encloses the arc over [a, b] within its knots: the rational Bezier poles of that stretch are
/// the blossoms at a and b, and with positive weights the stretch lies in their hull. False
/// where a weight is not positive or a pole not finite.
template <typename Grow>
bool EncloseStretch(const ArcPolynomial& arc, double a, double b, Grow&& grow) {
  thread_local std::vector<double> args;
  thread_local std::vector<Homogeneous> work;
  args.resize(std::max(arc.degree, 1));
  for (int m = 0; m <= arc.degree; ++m) {
    for (int r = 0; r < arc.degree; ++r) args[r] = r < arc.degree - m ? a : b;
    const Homogeneous pole = Blossom(arc, args.data(), work);
    if (!(pole[3] > 0)) return false;
    const QelMathPoint point(pole[0] / pole[3], pole[1] / pole[3], pole[2] / pole[3]);
    if (!std::isfinite(point.GetX()) || !std::isfinite(point.GetY()) ||
        !std::isfinite(point.GetZ())) {
      return false;
    }
    grow(point);
  }
  return true;
}

}  // namespace

DenseCurve::DenseCurve(const QelCurve& curve, const QelCrvLimits& limits, bool bounded,
                       DenseSpacing spacing)
    : _Curve(curve),
      _Params(spacing == DenseSpacing::kArcLength ? ArcLengthParams(curve, limits)
                                                  : DenseParams(curve, limits)) {
  _Points.reserve(_Params.size());
  for (double t : _Params) _Points.push_back(PointAt(t));
  if (bounded && typeid(curve) == typeid(QelNurbsCurve)) {
    BoundBlocks(static_cast<const QelNurbsCurve&>(curve));
  }
}

QelMathPoint DenseCurve::PointAt(double t) const { return _Curve.EvalPoint(_Curve.CreateParam(t)); }

namespace {

constexpr std::size_t kBlock = 8;

void Grow(double (&low)[3], double (&high)[3], const QelMathPoint& point) {
  for (int c = 0; c < 3; ++c) {
    low[c] = std::min(low[c], point[c]);
    high[c] = std::max(high[c], point[c]);
  }
}

double SquareDistanceToBox(const QelMathPoint& point, const double (&low)[3],
                           const double (&high)[3]) {
  double sum = 0;
  for (int c = 0; c < 3; ++c) {
    const double out = std::max({low[c] - point[c], point[c] - high[c], 0.0});
    sum += out * out;
  }
  return sum;
}

double LargestCoordinate(const QelMathPoint& point) {
  return std::max({std::abs(point.GetX()), std::abs(point.GetY()), std::abs(point.GetZ())});
}

/// How far an evaluation, a box of Bezier poles and a distance may round, against the largest
/// coordinate in play: the evaluations and the blossoms round within some 1e-14 of it.
constexpr double kRounding = 1e-9;

}  // namespace

// Each refinement of sample i evaluates the curve between the parameters of samples i - 1 and
// i + 1 alone, the golden cuts rounding within them. Between two samples the curve evaluates on
// the arc that holds the stretch; at a knot that ends it, an evaluation may take the arc on the
// other side, whose end point is kept too. A block's box holds all that for its samples, and so
// bounds each value its samples give the least distance from below.
void DenseCurve::BoundBlocks(const QelNurbsCurve& curve) {
  const QelKnotVector& knots = *curve.GetKnotVector();
  const int arcs = knots.GetNumberOfArcs();
  const double nearKnot = knots.GetKnotEpsilon();
  std::vector<ArcPolynomial> polynomials;
  for (int arc = 1; arc <= arcs; ++arc) polynomials.push_back(ArcOf(curve, arc));

  const std::size_t count = _Points.size();
  const std::size_t blocks = (count + kBlock - 1) / kBlock;
  // The samples of a block, with their neighbours, whose parameters bracket the refinements.
  const auto samplesOf = [count](std::size_t block) {
    const std::size_t first = block * kBlock, last = std::min(first + kBlock, count);
    return std::pair(first > 0 ? first - 1 : 0, std::min(last, count - 1));
  };
  _Blocks.resize(blocks);
  bool valid = true;
  for (std::size_t block = 0; block < blocks && valid; ++block) {
    Box& box = _Blocks[block];
    std::fill(std::begin(box.low), std::end(box.low), kInfinity);
    std::fill(std::begin(box.high), std::end(box.high), -kInfinity);
    const auto grow = [&](const QelMathPoint& point) {
      Grow(box.low, box.high, point);
      _Magnitude = std::max(_Magnitude, LargestCoordinate(point));
    };
    const auto [from, to] = samplesOf(block);
    for (std::size_t k = from; k < to && valid; ++k) {
      const double middle = 0.5 * (_Params[k] + _Params[k + 1]);
      const double wrapped = knots.WrapParameter(middle);
      const int arc = knots.FindSpan(wrapped) + 1;
      const ArcPolynomial& polynomial = polynomials[arc - 1];
      const double start = polynomial.knots[0], end = polynomial.knots[1];
      const double shift = wrapped - middle;
      const double a = _Params[k] + shift, b = _Params[k + 1] + shift;
      // A stretch over two arcs would be no sampling of ours.
      valid = a >= start - nearKnot && b <= end + nearKnot &&
              EncloseStretch(polynomial, std::max(a, start), std::min(b, end), grow);
      // The end points of the neighbouring arcs at the knots that the stretch reaches.
      const bool periodic = knots.IsPeriodic();
      if (valid && a - start <= nearKnot && (arc > 1 || periodic)) {
        const ArcPolynomial& before = polynomials[(arc - 2 + arcs) % arcs];
        valid = EncloseStretch(before, before.knots[1], before.knots[1], grow);
      }
      if (valid && end - b <= nearKnot && (arc < arcs || periodic)) {
        const ArcPolynomial& after = polynomials[arc % arcs];
        valid = EncloseStretch(after, after.knots[0], after.knots[0], grow);
      }
    }
  }
  // The evaluations must lie in the boxes that should hold them: a curve that evaluates
  // otherwise than its poles say is scanned whole.
  for (const QelMathPoint& point : _Points) {
    _Magnitude = std::max(_Magnitude, LargestCoordinate(point));
  }
  const double margin = kRounding * _Magnitude;
  for (std::size_t block = 0; block < blocks && valid; ++block) {
    const Box& box = _Blocks[block];
    const auto [from, to] = samplesOf(block);
    for (std::size_t k = from; k <= to && valid; ++k) {
      valid = std::sqrt(SquareDistanceToBox(_Points[k], box.low, box.high)) <= margin;
    }
  }
  if (!valid || !std::isfinite(_Magnitude)) {
    _Blocks.clear();
    return;
  }
  for (std::size_t first = 0; first < blocks; first += kBlock) {
    Box& group = _Groups.emplace_back(_Blocks[first]);
    for (std::size_t block = first + 1; block < std::min(first + kBlock, blocks); ++block) {
      for (int c = 0; c < 3; ++c) {
        group.low[c] = std::min(group.low[c], _Blocks[block].low[c]);
        group.high[c] = std::max(group.high[c], _Blocks[block].high[c]);
      }
    }
  }
}

double DenseCurve::DistanceTo(const QelMathPoint& point) const {
  double least = kInfinity;
  const std::size_t count = _Points.size();
  if (_Blocks.empty()) {
    ScanSamples(point, 0, count, least);
    RefineNearChords(point, 0, count, least);
    return least;
  }
  // A box whose least distance, less what may round, exceeds the least distance found holds
  // nothing nearer: skipping it leaves the same least.
  const double margin = kRounding * std::max(_Magnitude, LargestCoordinate(point));
  const auto isFar = [&](const Box& box) {
    return std::sqrt(SquareDistanceToBox(point, box.low, box.high)) - margin > least;
  };
  const auto scanGroup = [&](std::size_t group) {
    const std::size_t end = std::min((group + 1) * kBlock, _Blocks.size());
    for (std::size_t block = group * kBlock; block < end; ++block) {
      if (isFar(_Blocks[block])) continue;
      ScanSamples(point, block * kBlock, std::min((block + 1) * kBlock, count), least);
    }
  };
  // The nearest group first, so that the others meet a small least.
  std::size_t nearest = 0;
  double nearestSquare = kInfinity;
  for (std::size_t group = 0; group < _Groups.size(); ++group) {
    const double square = SquareDistanceToBox(point, _Groups[group].low, _Groups[group].high);
    if (square < nearestSquare) {
      nearestSquare = square;
      nearest = group;
    }
  }
  scanGroup(nearest);
  for (std::size_t group = 0; group < _Groups.size(); ++group) {
    if (group != nearest && !isFar(_Groups[group])) scanGroup(group);
  }
  // The chords of a block lie in its box, which holds both of their ends.
  for (std::size_t group = 0; group < _Groups.size(); ++group) {
    if (isFar(_Groups[group])) continue;
    const std::size_t end = std::min((group + 1) * kBlock, _Blocks.size());
    for (std::size_t block = group * kBlock; block < end; ++block) {
      if (isFar(_Blocks[block])) continue;
      RefineNearChords(point, block * kBlock, std::min((block + 1) * kBlock, count), least);
    }
  }
  return least;
}

// Each square distance once, though the scan compares it with both neighbours.
void DenseCurve::ScanSamples(const QelMathPoint& point, std::size_t first, std::size_t last,
                             double& least) const {
  const std::size_t count = _Points.size();
  double before = point.SquareDistanceTo(_Points[first > 0 ? first - 1 : first]);
  double here = point.SquareDistanceTo(_Points[first]);
  for (std::size_t i = first; i < last; ++i) {
    const std::size_t after = std::min(i + 1, count - 1);
    const double next = after == i ? here : point.SquareDistanceTo(_Points[after]);
    if (here <= before && here <= next) {
      // Each gap beside the sample on its own: where the curve's speed differs much between the
      // two, the distance over both may dip twice, and a search over both would find the nearer
      // dip only by chance.
      const double below = i > 0 ? Refine(point, _Params[i - 1], _Params[i]) : kInfinity;
      const double above = after != i ? Refine(point, _Params[after], _Params[i]) : kInfinity;
      least = std::min({least, std::sqrt(here), below, above});
    }
    before = here;
    here = next;
  }
}

// A gap neither of whose samples is nearer than its neighbours can still hold the nearest point:
// where the curve stands still beside it (a heavy weight), the samples there all lie at about one
// distance, the least of them falls anywhere among them by rounding, and the gap between the last
// of them and the samples before it, which the curve crosses quickly, is not searched. A gap whose
// chord passes nearer than the least found is searched too.
void DenseCurve::RefineNearChords(const QelMathPoint& point, std::size_t first, std::size_t last,
                                  double& least) const {
  const std::size_t count = _Points.size();
  // Whether the scan searched the gaps beside sample k, as nearer than its neighbours.
  const auto searched = [&](std::size_t k) {
    const double here = point.SquareDistanceTo(_Points[k]);
    return here <= point.SquareDistanceTo(_Points[k > 0 ? k - 1 : k]) &&
           here <= point.SquareDistanceTo(_Points[std::min(k + 1, count - 1)]);
  };
  for (std::size_t i = first; i < last && i + 1 < count; ++i) {
    const QelMathVector chord = _Points[i + 1] - _Points[i];
    const QelMathVector toPoint = point - _Points[i];
    const double square = chord.SquareNorm();
    const double along = square > 0 ? std::clamp(toPoint.Dot(chord) / square, 0.0, 1.0) : 0.0;
    if ((toPoint - chord * along).SquareNorm() < least * least && !searched(i) &&
        !searched(i + 1)) {
      least = std::min(least, Refine(point, _Params[i], _Params[i + 1]));
    }
  }
}

double DenseCurve::Refine(const QelMathPoint& point, double outer, double other) const {
  constexpr double kGoldenCut = 0.3819660112501051;
  double best = outer + kGoldenCut * (other - outer);
  double bestDistance = point.DistanceTo(PointAt(best));
  for (int iteration = 0; iteration < 64; ++iteration) {
    const double trial = best + kGoldenCut * (other - best);
    const double distance = point.DistanceTo(PointAt(trial));
    if (distance < bestDistance) {
      outer = std::exchange(best, trial);
      bestDistance = distance;
    } else {
      other = std::exchange(outer, trial);
    }
  }
  return bestDistance;
}

double GaussLegendreLength(const QelCurve& curve, double from, double to, int piecesPerSpan) {
  const double low = std::min(from, to), high = std::max(from, to);
  std::vector<double> cuts = {low};
  if (const QelKnotVector* knots = curve.GetKnotVector()) {
    for (int k = 0; k < knots->GetNumberOfKnots(); ++k) {
      const double knot = knots->GetKnots()[k];
      if (knot > cuts.back() && knot < high) cuts.push_back(knot);
    }
  }
  cuts.push_back(high);
  double length = 0;
  for (std::size_t s = 0; s + 1 < cuts.size(); ++s) {
    const double start = cuts[s], span = cuts[s + 1] - cuts[s];
    for (int k = 0; k < piecesPerSpan; ++k) {
      const double a = start + span * k / piecesPerSpan, b = start + span * (k + 1) / piecesPerSpan;
      AddGaussLegendreStep(curve, a, b, length);
    }
  }
  return length;
}

QelMathVector CentralDifference(const std::function<QelMathVector(double)>& function, double t,
                                double step) {
  return ((function(t + step) - function(t - step)) * 8 -
          (function(t + 2 * step) - function(t - 2 * step))) /
         (12 * step);
}

testing::AssertionResult DerivativesMatchDifferences(const QelCurve& curve, int order,
                                                     double relative, const QelCrvLimits& limits) {
  for (int k = 1; k <= order; ++k) {
    const auto derivative = [&](int rank, double t) {
      QelCrvDerivatives values;
      curve.EvalDerivatives(curve.CreateParam(t), rank, values);
      return values[rank];
    };
    double size = 0;
    double error = 0;
    double rounding = 0;
    for (const QelCrvLimits& piece : curve.SplitAtKnots(limits)) {
      const double step = 1e-4 * piece.GetLength();
      for (double ratio : {0.013, 0.21, 0.47, 0.76, 0.987}) {
        const double t = QelCrvParam(ratio, piece).GetParam();
        const auto below = [&](double s) { return derivative(k - 1, s); };
        size = Larger(size, derivative(k, t).Norm());
        error = Larger(error, (derivative(k, t) - CentralDifference(below, t, step)).Norm());
        rounding = Larger(rounding, 1e-14 * below(t).Norm() / step);
      }
    }
    if (!std::isfinite(error) || error > relative * size + rounding) {
      return testing::AssertionFailure()
             << "derivative " << k << " of norm " << size << " is off by " << error;
    }
  }
  return testing::AssertionSuccess();
}

double DeviationFrom(const QelCurve& curve, const std::function<QelMathPoint(double)>& expected,
                     const QelCrvLimits& limits) {
  double deviation = 0;
  for (double t : DenseParams(curve, limits)) {
    deviation = Larger(deviation, curve.EvalPoint(curve.CreateParam(t)).DistanceTo(expected(t)));
  }
  return deviation;
}

double DeviationAtEqualRatios(const QelCurve& a, const QelCurve& b) {
  const auto oneWay = [](const QelCurve& from, const QelCurve& to) {
    const QelCrvLimits limits = from.GetLimits();
    return DeviationFrom(from, [&](double t) {
      return to.EvalPoint({(t - limits.GetLowValue()) / limits.GetLength(), to.GetLimits()});
    });
  };
  return std::max(oneWay(a, b), oneWay(b, a));
}

double DenseDistance(const QelMathPoint& point, const QelCurve& curve, const QelCrvLimits& limits) {
  return DenseCurve(curve, limits, false).DistanceTo(point);
}

namespace {

/// The distance from points to a curve by its dense samples; with the arc-length spacing the least
/// of what the samples at both spacings find, each the distance to a point of the curve.
class TargetDistance {
 public:
  TargetDistance(const QelCurve& curve, const QelCrvLimits& limits, DenseSpacing spacing)
      : _Even(curve, limits) {
    if (spacing == DenseSpacing::kArcLength)
      _Fine = std::make_unique<DenseCurve>(curve, limits, true, spacing);
  }

  double operator()(const QelMathPoint& point) const {
    const double even = _Even.DistanceTo(point);
    return _Fine ? std::min(even, _Fine->DistanceTo(point)) : even;
  }

 private:
  DenseCurve _Even;
  std::unique_ptr<DenseCurve> _Fine;  // with the arc-length spacing alone
};

}  // namespace

double DenseDeviation(const QelCurve& from, const QelCurve& to, const QelCrvLimits& fromLimits,
                      const QelCrvLimits& toLimits, DenseSpacing spacing) {
  const DenseCurve source(from, fromLimits, false, spacing);
  const TargetDistance target(to, toLimits, spacing);
  double deviation = 0;
  for (const QelMathPoint& point : source.GetPoints()) {
    deviation = Larger(deviation, target(point));
  }
  return deviation;
}

double ClimbedDeviation(const QelCurve& from, const QelCurve& to, const QelCrvLimits& fromLimits,
                        const QelCrvLimits& toLimits, DenseSpacing spacing) {
  const DenseCurve source(from, fromLimits, false, spacing);
  const TargetDistance target(to, toLimits, spacing);
  const std::vector<double>& params = source.GetParams();
  const std::vector<QelMathPoint>& points = source.GetPoints();
  std::vector<double> distances(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) distances[i] = target(points[i]);
  const auto distanceAt = [&](double t) { return target(from.EvalPoint(from.CreateParam(t))); };
  return ClimbedMaximum(params, distances, distanceAt);
}

double ClimbedMaximum(const std::vector<double>& params, const std::vector<double>& values,
                      const std::function<double(double)>& function, int peaks, int steps) {
  double largest = 0;
  for (const double value : values) largest = Larger(largest, value);
  if (!std::isfinite(largest)) return kInfinity;

  // The samples that are no lower than their neighbours, highest first; `peaks` are climbed.
  std::vector<std::size_t> tops;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double before = i > 0 ? values[i - 1] : -1;
    const double after = i + 1 < values.size() ? values[i + 1] : -1;
    if (values[i] >= before && values[i] >= after) tops.push_back(i);
  }
  std::sort(tops.begin(), tops.end(),
            [&](std::size_t a, std::size_t b) { return values[a] > values[b]; });
  tops.resize(std::min<std::size_t>(tops.size(), std::max(peaks, 0)));

  constexpr double kGoldenCut = 0.3819660112501051;
  for (const std::size_t peak : tops) {
    double low = params[peak > 0 ? peak - 1 : peak];
    double high = params[std::min(peak + 1, params.size() - 1)];
    for (int iteration = 0; iteration < steps && high > low; ++iteration) {
      const double a = low + kGoldenCut * (high - low), b = high - kGoldenCut * (high - low);
      const double da = function(a), db = function(b);
      largest = Larger(largest, std::max(da, db));
      if (da >= db) {
        high = b;
      } else {
        low = a;
      }
    }
  }
  return largest;
}

}  // namespace galvorn
