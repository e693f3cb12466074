#include "platform/analysis/intersection/surface_chart.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/box.h"
#include "platform/analysis/search/curve_evaluator.h"

namespace galvorn::analysis {
namespace {

/// A range that falls short of the period by this share is still a full turn.
constexpr double kFullTurnSlack = 1e-9;
constexpr double kUnwrappedTurns = 1e5;
/// A path crosses a direction in at least so many moves, and in one for each span.
constexpr std::size_t kLeastMoves = 8;
/// A row is collapsed when the sine between the derivatives, times their ratio, is below this.
constexpr double kCollapsedRatio = 1e-10;

}  // namespace

SurfaceChart::SurfaceChart(const QelSurface& surface, const UVBox& domain)
    : _Surface(&surface), _Domain(domain), _Unwrapped(domain) {
  const double periods[] = {surface.GetPeriodU(), surface.GetPeriodV()};
  const QelKnotVector* knots[] = {surface.GetKnotVectorU(), surface.GetKnotVectorV()};
  for (int axis = 0; axis < 2; ++axis) {
    QelMathInterval& range = axis == 0 ? _Unwrapped.u : _Unwrapped.v;
    const std::size_t spanCount = KnotsInside(knots[axis], range).size() + 1;
    _MaxMoves[axis] = range.GetLength() / static_cast<double>(std::max(spanCount, kLeastMoves));

    const bool isFullTurn = range.GetLength() >= (1 - kFullTurnSlack) * periods[axis];
    _Periods[axis] = isFullTurn ? periods[axis] : 0;
    const double opening = kUnwrappedTurns * _Periods[axis];
    range = {range.GetStart() - opening, range.GetEnd() + opening};
  }
  const QelSurLimits limits(domain.u.GetStart(), domain.v.GetStart(), domain.u.GetEnd(),
                            domain.v.GetEnd());
  _Size = surface.GetBoundingBox(limits).GetDiagonal();
}

double SurfaceChart::TurnNear(int axis, double value, double other) const {
  const double period = _Periods[axis];
  return period > 0 ? value + period * std::round((other - value) / period) : value;
}

TangentPlane::TangentPlane(const SurfaceJet& jet) {
  const QelMathVector cross = jet.du.Cross(jet.dv);
  const double area = cross.Norm();
  const double squareU = jet.du.SquareNorm();
  const double squareV = jet.dv.SquareNorm();
  if (area > kCollapsedRatio * std::max(squareU, squareV)) {
    normal = cross / area;
    gradientU = jet.dv.Cross(normal) / area;
    gradientV = normal.Cross(jet.du) / area;
  } else if (squareU > squareV) {
    gradientU = jet.du / squareU;
  } else if (squareV > 0) {
    gradientV = jet.dv / squareV;
  }
}

}  // namespace galvorn::analysis
