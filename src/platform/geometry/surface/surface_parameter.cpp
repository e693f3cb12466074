/*
 * Implements surface parameters with their arc hints, rectangular limits in (u, v) and a list of
 * parameters. A hint tells on which side of a knot a value is to be taken, so it matters where the
 * methods keep, set or drop it. Limits are either unset or hold two corners, and they are combined
 * through SetExtremities, which puts the corners in order.
 */
#include "galvorn/platform/geometry/surface_parameter.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "platform/geometry/surface/parameter_range.h"

namespace galvorn {
namespace {

using surface_range::Direction;

/// On a periodic vector the ranks keep counting past the period.
int SurfaceRankOfArc(const QelSurParamReference* reference, Direction direction, double t,
                     int hint) {
  const QelSurface* surface = reference ? reference->GetSurface() : nullptr;
  // Without a surface there are no knots to search, so the hint itself serves as the rank, but
  // never below 1.
  if (surface == nullptr) return std::max(hint, 1);
  const QelKnotVector* knots = surface_range::KnotsOf(*surface, direction);
  if (knots == nullptr) return 1;

  const surface_range::ArcPlace place = surface_range::Locate(*knots, t, hint);
  if (!knots->IsPeriodic()) return place.index + 1;
  const double wrapped = knots->GetKnots()[place.index] + place.local;
  // With knots from 0 to 10 in 4 arcs, t = 23 wraps to 3; if that lies in the second arc, two
  // turns give rank 2 + 8 = 10. For t = -7 the turn is -1 and the rank -2.
  const double turns = std::round((t - wrapped) / (knots->GetLastKnot() - knots->GetFirstKnot()));
  return place.index + 1 + static_cast<int>(turns) * knots->GetNumberOfArcs();
}

/// A coordinate and its arc hint.
struct Coordinate {
  double value;
  int hint;
};

Coordinate Interpolate(double ratio, const Coordinate& start, const Coordinate& end) {
  // Returning the ends as they are keeps their hints and avoids rounding; a point between them
  // gets the right arc.
  if (ratio == 0) return start;
  if (ratio == 1) return end;
  return {start.value + ratio * (end.value - start.value), QelSurParam::kRightArc};
}

}  // namespace

int QelSurParam::GetArcU() const { return SurfaceRankOfArc(_Reference, Direction::kU, _U, _ArcU); }

int QelSurParam::GetArcV() const { return SurfaceRankOfArc(_Reference, Direction::kV, _V, _ArcV); }

void QelSurParam::SetParam(double a, double b, const QelSurLimits& limits) {
  SetParam(a, b, limits.GetLow(), limits.GetHigh());
}

// Both coordinates are read before the assignment, so p or q may be this very object. The hints
// are set last because the assignment replaces them.
void QelSurParam::SetParam(double a, double b, const QelSurParam& p, const QelSurParam& q) {
  const Coordinate u = Interpolate(a, {p._U, p._ArcU}, {q._U, q._ArcU});
  const Coordinate v = Interpolate(b, {p._V, p._ArcV}, {q._V, q._ArcV});
  *this = {u.value, v.value, p._Reference ? p._Reference : q._Reference};
  SetArcHints(u.hint, v.hint);
}

double QelSurParam::DistanceTo(const QelSurParam& other) const { return (*this - other).Norm(); }

QelSurParam QelSurParam::operator+(const QelMathVector2D& step) const {
  return {_U + step.GetX(), _V + step.GetY(), _Reference};
}

QelSurParam QelSurParam::operator-(const QelMathVector2D& step) const { return *this + -step; }

QelMathVector2D QelSurParam::operator-(const QelSurParam& other) const {
  return {_U - other._U, _V - other._V};
}

QelSurParam QelSurLimits::GetHigh() const {
  QelSurParam high(GetUHigh(), GetVHigh(), _Reference);
  // The upper corner looks back into the limits, so a corner on a knot is taken from the arc below
  // it.
  high.SetArcHints(QelSurParam::kLeftArc, QelSurParam::kLeftArc);
  return high;
}

void QelSurLimits::GetExtremities(QelSurParam& low, QelSurParam& high) const {
  low = GetLow();
  high = GetHigh();
}

void QelSurLimits::GetExtremities(double& uLow, double& vLow, double& uHigh, double& vHigh) const {
  uLow = GetULow();
  vLow = GetVLow();
  uHigh = GetUHigh();
  vHigh = GetVHigh();
}

void QelSurLimits::SetLow(const QelSurParam& low) {
  // Unset limits collapse onto the point. Set limits take the value without ordering it, so low
  // may exceed high until the other corner follows.
  if (!_IsSet) return SetExtremities(low, low);
  _U[0] = low.GetU();
  _V[0] = low.GetV();
  if (low.GetReference()) _Reference = low.GetReference();
}

void QelSurLimits::SetHigh(const QelSurParam& high) {
  if (!_IsSet) return SetExtremities(high, high);
  _U[1] = high.GetU();
  _V[1] = high.GetV();
  if (high.GetReference()) _Reference = high.GetReference();
}

void QelSurLimits::SetExtremities(const QelSurParam& p, const QelSurParam& q, int /*mode*/) {
  SetExtremities(p.GetU(), p.GetV(), q.GetU(), q.GetV());
  // The first reference found wins, and two parameters without one clear it.
  _Reference = p.GetReference() ? p.GetReference() : q.GetReference();
}

// Each direction is ordered by itself: (5, 0) and (2, 3) give u from 2 to 5 and v from 0 to 3. The
// reference stays as it was.
void QelSurLimits::SetExtremities(double uLow, double vLow, double uHigh, double vHigh) {
  if (uHigh < uLow) std::swap(uLow, uHigh);
  if (vHigh < vLow) std::swap(vLow, vHigh);
  _U[0] = uLow;
  _V[0] = vLow;
  _U[1] = uHigh;
  _V[1] = vHigh;
  _IsSet = true;
}

void QelSurLimits::AddInside(const QelSurParam& param) { AddInside(QelSurLimits(param, param)); }

void QelSurLimits::AddInside(const QelSurLimits& other) {
  if (other.IsEmpty()) return;
  if (IsEmpty()) {
    *this = other;
    return;
  }
  SetExtremities(std::min(GetULow(), other.GetULow()), std::min(GetVLow(), other.GetVLow()),
                 std::max(GetUHigh(), other.GetUHigh()), std::max(GetVHigh(), other.GetVHigh()));
}

void QelSurLimits::SetToIntersection(const QelSurLimits& other) {
  const double uLow = std::max(GetULow(), other.GetULow());
  const double vLow = std::max(GetVLow(), other.GetVLow());
  const double uHigh = std::min(GetUHigh(), other.GetUHigh());
  const double vHigh = std::min(GetVHigh(), other.GetVHigh());
  // Limits that just touch still meet: u in [0, 2] and [2, 5] leaves [2, 2]. A gap in either
  // direction leaves empty limits.
  if (IsEmpty() || other.IsEmpty() || uLow > uHigh || vLow > vHigh) {
    *this = QelSurLimits();
  } else {
    SetExtremities(uLow, vLow, uHigh, vHigh);
  }
}

bool QelSurLimits::IsContaining(const QelSurParam& param, double tolerance) const {
  return _IsSet && GetULow() - tolerance <= param.GetU() &&
         param.GetU() <= GetUHigh() + tolerance && GetVLow() - tolerance <= param.GetV() &&
         param.GetV() <= GetVHigh() + tolerance;
}

bool QelSurLimits::IsContaining(const QelSurLimits& other, double tolerance) const {
  return other._IsSet && IsContaining(other.GetLow(), tolerance) &&
         IsContaining(other.GetHigh(), tolerance);
}

QelSurParam QelSurLimits::Clamp(const QelSurParam& param) const {
  // A parameter already inside returns whole, with its hints; a clamped one is rebuilt from its
  // coordinates and reference.
  if (IsEmpty() || IsContaining(param)) return param;
  return {std::clamp(param.GetU(), GetULow(), GetUHigh()),
          std::clamp(param.GetV(), GetVLow(), GetVHigh()), param.GetReference()};
}

void QelSurLimits::ApplyTransformation2D(const QelMathTransformation2D& transformation) {
  if (IsEmpty()) return;
  QelSurLimits image;
  // All four corners are needed, since a map may turn the rectangle: a quarter turn takes [0, 2] x
  // [0, 1] to [-1, 0] x [0, 2]. After a slanted turn the result is the larger box around the
  // image.
  for (const double u : _U) {
    for (const double v : _V) {
      const QelMathPoint2D corner = transformation * QelMathPoint2D(u, v);
      image.AddInside(QelSurParam(corner.GetX(), corner.GetY(), _Reference));
    }
  }
  *this = image;
}

bool QelSurLimits::operator==(const QelSurLimits& other) const {
  return _IsSet == other._IsSet && GetLow() == other.GetLow() && GetHigh() == other.GetHigh();
}

QelSetOfSurParams::QelSetOfSurParams(int count, const QelSurParam& initial) {
  // Checked first, as a negative count would turn into a huge size in assign.
  QelRequireAtLeast(count, 0, "count", QelInputErrorClass::kGeometry);
  _Params.assign(count, initial);
}

const QelSurParam& QelSetOfSurParams::Get(int rank) const {
  QelRequireBetween(rank, 1, GetSize(), "rank", QelInputErrorClass::kGeometry);
  // Ranks count from 1, the storage from 0.
  return _Params[rank - 1];
}

void QelSetOfSurParams::Set(int rank, const QelSurParam& param) {
  QelRequireBetween(rank, 1, GetSize(), "rank", QelInputErrorClass::kGeometry);
  _Params[rank - 1] = param;
}

QelVyrOutput& operator<<(QelVyrOutput& output, const QelSurParam& param) {
  return output << "(" << param.GetU() << ", " << param.GetV() << ")";
}

QelVyrOutput& operator<<(QelVyrOutput& output, const QelSurLimits& limits) {
  if (limits.IsEmpty()) return output << "[]";
  return output << "[" << limits.GetLow() << ", " << limits.GetHigh() << "]";
}

}  // namespace galvorn
