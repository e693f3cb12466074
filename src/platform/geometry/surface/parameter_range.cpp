/*
 * Places parameters on the arcs of a knot vector and splits surface ranges at knots or into
 * quarter turns. SmoothPatches pairs what SmoothPieces returns for each direction, and
 * SmoothPieces first cuts a periodic range to one period, which its helpers rely on.
 * LocateWithHint settles which arc owns a value that falls exactly on a knot.
 */
#include "platform/geometry/surface/parameter_range.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/math/invalid_value.h"

namespace galvorn::surface_range {
namespace {

constexpr int kPiecesPerTurn = 4;

/// The knots strictly inside a range, over as many periods as it touches.
std::vector<double> InnerKnots(const QelKnotVector& knots, const QelMathInterval& range) {
  const double* first = knots.GetKnots();
  const double* last = first + knots.GetNumberOfArcs();
  std::vector<double> inner;
  if (!knots.IsPeriodic()) {
    // Searching from first + 1 and stopping before last leaves out the end knots, so a range that
    // reaches past them is not cut there.
    const double* knot = std::upper_bound(first + 1, last, range.GetStart());
    for (; knot != last && *knot < range.GetEnd(); ++knot) inner.push_back(*knot);
    return inner;
  }
  const double period = *last - *first;
  const double firstTurn = std::floor((range.GetStart() - *first) / period);
  // A range no longer than a period touches at most two turns. Knots 0, 1, 4 with range [3, 6]
  // give 4 and 5, already in rising order. The last knot is left out because it is the first knot
  // of the next turn.
  for (const double turn : {firstTurn, firstTurn + 1}) {
    for (const double* knot = first; knot != last; ++knot) {
      const double t = *knot + turn * period;
      if (range.GetStart() < t && t < range.GetEnd()) inner.push_back(t);
    }
  }
  return inner;
}

std::vector<double> QuarterTurnCuts(double period, const QelMathInterval& range) {
  // Rounding up keeps each piece within a quarter turn: for a period of 360, [10, 210] gives 2.2,
  // hence 3 pieces and 2 cuts.
  const int count = static_cast<int>(std::ceil(kPiecesPerTurn * range.GetLength() / period));
  std::vector<double> cuts;
  for (int i = 1; i < count; ++i) cuts.push_back(range.GetStart() + range.GetLength() * i / count);
  return cuts;
}

}  // namespace

ArcPlace LocateWithHint(const QelKnotVector& knots, double t, int hint) {
  const ArcPlace right = Locate(knots, t, QelSurParam::kRightArc);
  const int arcCount = knots.GetNumberOfArcs();
  const double* values = knots.GetKnots();
  const bool periodic = knots.IsPeriodic();
  // Positive hints number the arcs from 1 and, on a periodic vector, run on past the last: with 3
  // arcs, hint 4 means index 0 again.
  const int wanted = periodic && hint > 0 ? (hint - 1) % arcCount : hint - 1;

  if (periodic && wanted == 0 && hint > 1 && t == knots.GetLastKnot()) return {0, 0};
  // Only a value on a knot leaves a choice of side, and the first knot of a vector without a
  // period has no arc to its left.
  if (right.local != 0 || (right.index == 0 && !periodic)) return right;
  const int left = (right.index + arcCount - 1) % arcCount;
  // With a single periodic arc, left and right are the same, so its number does not select the
  // left side; kLeftArc still does.
  if (hint != QelSurParam::kLeftArc && (wanted != left || wanted == right.index)) return right;
  // The value is counted from the left arc's first knot: knots 0, 2, 5 at t = 2 with hint 1 give
  // index 0 and local 2, not index 1 and local 0.
  return {left, values[left + 1] - values[left]};
}

double NearestTurn(double t, double period, double target) {
  // For t = 10, period 360 and target 700, 690 / 360 rounds to 2 turns and gives 730.
  return period > 0 ? t + period * std::round((target - t) / period) : t;
}

QelMathInterval UnboundedRange(const QelSurface& surface, const QelMathInterval& range) {
  const double size = surface.GetTolerance()->GetModelSize();
  return {std::min(-size, range.GetStart()), std::max(size, range.GetEnd())};
}

bool IsUnbounded(const QelSurface& surface, Direction direction) {
  if (KnotsOf(surface, direction) != nullptr || PeriodOf(surface, direction) > 0) return false;
  const QelMathInterval range = RangeOf(surface.GetMaxLimits(), direction);
  // Reaching the model size on one side is enough.
  return std::max(-range.GetStart(), range.GetEnd()) >= surface.GetTolerance()->GetModelSize();
}

std::vector<QelMathInterval> SmoothPieces(const QelSurface& surface, Direction direction,
                                          const QelMathInterval& range) {
  const double period = PeriodOf(surface, direction);
  const QelMathInterval covered = period > 0 ? WithinOneTurn(range, period) : range;
  std::vector<double> cuts;
  if (const QelKnotVector* knots = KnotsOf(surface, direction)) {
    cuts = InnerKnots(*knots, covered);
  } else if (period > 0) {
    cuts = QuarterTurnCuts(period, covered);
  }
  cuts.push_back(covered.GetEnd());

  std::vector<QelMathInterval> pieces;
  double start = covered.GetStart();
  // Needs the cuts in rising order, as each piece starts where the one before it ended. With the
  // range's end as the only cut, the whole range is one piece.
  for (const double cut : cuts) pieces.emplace_back(std::exchange(start, cut), cut);
  return pieces;
}

std::vector<QelSurLimits> SmoothPatches(const QelSurface& surface, const QelSurLimits& limits) {
  const auto piecesU = SmoothPieces(surface, Direction::kU, RangeOf(limits, Direction::kU));
  const auto piecesV = SmoothPieces(surface, Direction::kV, RangeOf(limits, Direction::kV));
  std::vector<QelSurLimits> patches;
  patches.reserve(piecesU.size() * piecesV.size());
  for (const QelMathInterval& u : piecesU) {
    for (const QelMathInterval& v : piecesV) patches.push_back(LimitsOf(u, v));
  }
  return patches;
}

QelMathInterval CheckedRange(double a, double b) {
  // This check comes first because NaN is unequal to itself and would pass the test for equal
  // ends.
  geometry_checks::RequireFinite({a, b}, "range");
  if (a == b) {
    geometry_checks::RaiseBadValueWithDetail("range", "[%s, %s] is empty: its ends are equal",
                                             QelNumberText(a).c_str(), QelNumberText(b).c_str());
  }
  return {std::min(a, b), std::max(a, b)};
}

}  // namespace galvorn::surface_range
