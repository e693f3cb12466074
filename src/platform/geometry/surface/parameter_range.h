#pragma once

#include <algorithm>
#include <vector>

#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/spline/knot_vector.h"

// One direction of a surface's parameters: its arcs, its period and its smooth pieces.

namespace galvorn::surface_range {

enum class Direction { kU, kV };

inline constexpr Direction kDirections[] = {Direction::kU, Direction::kV};

inline QelMathInterval RangeOf(const QelSurLimits& limits, Direction direction) {
  return direction == Direction::kU ? QelMathInterval(limits.GetULow(), limits.GetUHigh())
                                    : QelMathInterval(limits.GetVLow(), limits.GetVHigh());
}

inline QelSurLimits LimitsOf(const QelMathInterval& u, const QelMathInterval& v) {
  return {u.GetStart(), v.GetStart(), u.GetEnd(), v.GetEnd()};
}

inline const QelKnotVector* KnotsOf(const QelSurface& surface, Direction direction) {
  return direction == Direction::kU ? surface.GetKnotVectorU() : surface.GetKnotVectorV();
}

inline double PeriodOf(const QelSurface& surface, Direction direction) {
  return direction == Direction::kU ? surface.GetPeriodU() : surface.GetPeriodV();
}

/// The direction in which an iso curve runs.
inline Direction FreeDirection(QelIsoParameter iso) {
  return iso == QelIsoParameterU ? Direction::kV : Direction::kU;
}

/// An arc, by its index from 0, and a value counted from its first knot.
struct ArcPlace {
  int index;
  double local;
};

/// `Locate` for a hint that is not `QelSurParam::kRightArc`.
ArcPlace LocateWithHint(const QelKnotVector& knots, double t, int hint);

/// Where t lies, on the side of a knot that an arc hint of `QelSurParam` asks for.
inline ArcPlace Locate(const QelKnotVector& knots, double t, int hint) {
  if (hint != QelSurParam::kRightArc) return LocateWithHint(knots, t, hint);
  ArcPlace place{};
  knots.ConvertGlobalToLocalParameter(t, place.local, place.index);
  --place.index;
  return place;
}

/// t moved by whole periods to the turn nearest to `target`; t itself for a period of 0.
double NearestTurn(double t, double period, double target);

/// The maximal range of a direction without bounds: the model size, widened to hold `range`.
QelMathInterval UnboundedRange(const QelSurface& surface, const QelMathInterval& range);

/// Whether the maximal limits reach the model size in a direction without knots or period.
bool IsUnbounded(const QelSurface& surface, Direction direction);

/// The range cut at the knots of that direction or, without knots, in quarter turns. There is at
/// least one piece, and no more than a period's worth.
std::vector<QelMathInterval> SmoothPieces(const QelSurface& surface, Direction direction,
                                          const QelMathInterval& range);

/// The smooth pieces of both directions, paired. Their `QelSurParam(a, b, patch)` are on the inner
/// side of the knots.
std::vector<QelSurLimits> SmoothPatches(const QelSurface& surface, const QelSurLimits& limits);

/// The sorted range between two values. Raises 0x20008 unless they are finite and differ.
QelMathInterval CheckedRange(double a, double b);

/// The range cut to one period from its start.
inline QelMathInterval WithinOneTurn(const QelMathInterval& range, double period) {
  return {range.GetStart(), std::min(range.GetEnd(), range.GetStart() + period)};
}

/// Exactly one period from the start of a range, which it holds despite rounding.
inline QelMathInterval OneTurnFrom(const QelMathInterval& range, double period) {
  return {range.GetStart(), std::max(range.GetEnd(), range.GetStart() + period)};
}

/// The parameters between two angles, at `radius` per radian; checked, sorted and cut to one turn.
inline QelMathInterval AngularRange(double a, double b, double radius) {
  return WithinOneTurn(CheckedRange(a * radius, b * radius), Qel2PI * radius);
}

}  // namespace galvorn::surface_range
