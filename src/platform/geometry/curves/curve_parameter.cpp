/*
 * Implements parameters on a curve and the limits made of them. A parameter holds a global value,
 * the rank of its arc and a reference to its curve; the arc tells which side is meant when the
 * value lies on a knot. Limits keep two bare values and work out the arcs of their ends on
 * request, so that both ends lean inwards. Knots are looked up through the reference each time,
 * and without them values are handled as plain numbers.
 */
#include "galvorn/platform/geometry/curve_parameter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "platform/geometry/curves/arcs.h"

namespace galvorn {
namespace {

using geometry_checks::Require;

// Null has three causes that callers need not tell apart: no reference, a curve that was
// destroyed, or a curve without knots.
const QelKnotVector* CurveKnotsOf(const QelCrvParamReference* reference) {
  const QelCurve* curve = reference ? reference->GetCurve() : nullptr;
  return curve ? curve->GetKnotVector() : nullptr;
}

}  // namespace

QelCrvParam::QelCrvParam(double value, const QelCrvParamReference* reference)
    : _Value(value), _Reference(reference) {
  // A value on an inner knot gets the arc on its right. Use OnLeftArc for the other side.
  if (const QelKnotVector* knots = CurveKnotsOf(reference)) _Arc = curves::RankOfArc(*knots, value);
}

QelCrvParam::QelCrvParam(int arc, double local, const QelCrvParamReference* reference)
    : _Value(local), _Reference(reference), _Arc(arc) {
  const QelKnotVector* knots = CurveKnotsOf(reference);
  if (knots == nullptr) return;
  const double start = curves::StartOfArc(*knots, arc);
  const double end = curves::StartOfArc(*knots, arc + 1);
  // On an arc from 10 to 12, local 0.5 gives 10.5 and local 2 gives the end knot itself. Without
  // this, IsOnArc could reject the value for its own arc.
  _Value = local == end - start ? end : start + local;  // the sum may round past the knot
}

double QelCrvParam::GetLocalParam() const {
  const QelKnotVector* knots = CurveKnotsOf(_Reference);
  return knots ? _Value - curves::StartOfArc(*knots, _Arc) : _Value;
}

// Keeps the arc when the new curve has one of that rank holding the value, so a side chosen at a
// knot survives the change. Otherwise the arc is found afresh from the value.
void QelCrvParam::SetReference(const QelCrvParamReference* reference) {
  const QelKnotVector* knots = CurveKnotsOf(reference);
  if (knots && curves::IsOnArc(*knots, _Arc, _Value)) {
    _Reference = reference;
  } else {
    *this = QelCrvParam(_Value, reference);
  }
}

void QelCrvParam::SetParam(double ratio, const QelCrvLimits& limits) {
  // The ends are taken as they are: low plus length may round away from high, and the arc would be
  // the one on the right of the knot. Ratios outside 0 to 1 are not refused and extrapolate.
  if (ratio == 0 || ratio == 1) {
    *this = ratio == 0 ? limits.GetLow() : limits.GetHigh();
  } else {
    *this = QelCrvParam(limits.GetLowValue() + ratio * limits.GetLength(), limits.GetReference());
  }
}

// Interpolates from a at ratio 0 to b at ratio 1, both returned exactly, arcs included. In
// between, the reference of a has precedence and that of b fills in when a has none.
void QelCrvParam::SetParam(double ratio, const QelCrvParam& a, const QelCrvParam& b) {
  if (ratio == 0 || ratio == 1) {
    *this = ratio == 0 ? a : b;
  } else {
    *this = QelCrvParam(a._Value + ratio * (b - a), a._Reference ? a._Reference : b._Reference);
  }
}

QelCrvParam QelCrvParam::OnLeftArc() const {
  QelCrvParam param = OnRightArc();
  const QelKnotVector* knots = CurveKnotsOf(_Reference);
  // Steps back when the previous arc ends at this value. On open knots 0, 1, 2, value 1 goes from
  // arc 2 to arc 1, while 1.5 keeps arc 2 and 0 keeps arc 1, as there is no arc 0.
  if (knots && curves::IsOnArc(*knots, param._Arc - 1, _Value)) --param._Arc;
  return param;
}

bool IsEqualForCrvParam(const QelCrvParam& a, const QelCrvParam& b, const QelCurve* curve,
                        const QelTolerance* tolerance) {
  constexpr double kFourUlps = 4 * std::numeric_limits<double>::epsilon();
  if (tolerance == nullptr) tolerance = curve ? curve->GetTolerance() : &QelGetDefaultTolerance();
  // A fixed noise length would fall below the spacing of large doubles, so the margin grows with
  // the values: near 1e9 the four units come to about 9e-7. Values one period apart count as
  // different.
  const double size = std::max(std::abs(a.GetParam()), std::abs(b.GetParam()));
  return std::abs(a - b) <= std::max(tolerance->GetNoiseLength(), kFourUlps * size);
}

QelCrvParam QelCrvLimits::GetLow() const {
  QelCrvParam low(GetLowValue(), _Reference);
  const QelKnotVector* knots = CurveKnotsOf(_Reference);
  // RankOfArc puts the last knot of a period on the last arc, but limits that start there run into
  // the next period. With 4 arcs on 0 to 4, a low end at 4 is therefore on arc 5.
  const bool startsNextPeriod =
      knots && knots->IsPeriodic() && low.GetParam() == knots->GetLastKnot();
  return startsNextPeriod ? QelCrvParam::OnArc(low.GetParam(), low.GetArc() + 1, _Reference) : low;
}

QelCrvParam QelCrvLimits::GetHigh() const {
  // The arc on the left is the one inside the limits; SplitAtKnots relies on this to know where to
  // stop.
  return QelCrvParam::OnArc(GetHighValue(), 1, _Reference).OnLeftArc();
}

// The first end set on empty limits sets both, so setting low to 2 gives 2 to 2 and a high of 5
// then gives 2 to 5. Order is not checked. A parameter without a reference leaves the current one
// in place.
void QelCrvLimits::SetLow(const QelCrvParam& low) {
  if (!_IsSet) _Second = low.GetParam();
  _First = low.GetParam();
  _IsSet = true;
  if (low.GetReference()) _Reference = low.GetReference();
}

void QelCrvLimits::SetHigh(const QelCrvParam& high) {
  if (!_IsSet) _First = high.GetParam();
  _Second = high.GetParam();
  _IsSet = true;
  if (high.GetReference()) _Reference = high.GetReference();
}

// Accepts the ends in either order. The reference of a wins over that of b, and the old one stays
// when neither has any.
void QelCrvLimits::SetExtremities(const QelCrvParam& a, const QelCrvParam& b, int) {
  _First = b < a ? b.GetParam() : a.GetParam();
  _Second = b < a ? a.GetParam() : b.GetParam();
  _IsSet = true;
  if (a.GetReference() || b.GetReference()) {
    _Reference = a.GetReference() ? a.GetReference() : b.GetReference();
  }
}

// Empty limits are neutral in a union. The result spans any gap between the two, so 0 to 1 and 4
// to 5 give 0 to 5.
void QelCrvLimits::SetToUnion(const QelCrvLimits& other) {
  if (other.IsEmpty()) return;
  *this = IsEmpty() ? other
                    : QelCrvLimits(std::min(GetLowValue(), other.GetLowValue()),
                                   std::max(GetHighValue(), other.GetHighValue()), _Reference);
}

void QelCrvLimits::SetToIntersection(const QelCrvLimits& other) {
  const double low = std::max(GetLowValue(), other.GetLowValue());
  const double high = std::min(GetHighValue(), other.GetHighValue());
  // Limits that touch give a single point: 0 to 2 and 2 to 5 leave 2 to 2. Disjoint or unset
  // limits leave empty ones, which also lose the reference.
  const bool overlap = _IsSet && other._IsSet && low <= high;
  *this = overlap ? QelCrvLimits(low, high, _Reference) : QelCrvLimits();
}

bool QelCrvLimits::IsContaining(const QelCrvParam& param, double tolerance) const {
  return _IsSet && param.GetParam() >= GetLowValue() - tolerance &&
         param.GetParam() <= GetHighValue() + tolerance;
}

bool QelCrvLimits::IsContaining(const QelCrvLimits& other, double tolerance) const {
  return _IsSet && other._IsSet && other.GetLowValue() >= GetLowValue() - tolerance &&
         other.GetHighValue() <= GetHighValue() + tolerance;
}

// Zero inside and at the ends: from 2 to 5, parameter 7 is at distance 2 and 3 at distance 0.
// Empty limits are infinitely far from everything.
double QelCrvLimits::DistanceTo(const QelCrvParam& param) const {
  if (!_IsSet) return QelMathInfinite;
  return std::max({GetLowValue() - param.GetParam(), param.GetParam() - GetHighValue(), 0.0});
}

QelCrvParam QelCrvLimits::Clamp(const QelCrvParam& param) const {
  if (!_IsSet) return param;
  // Equality is included so that a parameter on an end takes the arc that lies inside the limits.
  // Empty limits return the parameter unchanged.
  if (param.GetParam() <= GetLowValue()) return GetLow();
  return param.GetParam() >= GetHighValue() ? GetHigh() : param;
}

void QelCrvLimits::ApplyTransformation1D(const QelMathTransformation1D& transformation) {
  if (!_IsSet) return;
  *this = {transformation.Apply(_First), transformation.Apply(_Second), _Reference};
}

QelCrvParam QelCrvLimits::GetEquivalentParam(const QelSurLimits& surfaceLimits,
                                             const QelSurParam& surfaceParam,
                                             QelIsoParameter iso) const {
  // An isoparametric curve at fixed u runs along v, so the other coordinate of the surface
  // parameter is the one to convert.
  const bool alongV = iso == QelIsoParameterU;
  const double low = alongV ? surfaceLimits.GetVLow() : surfaceLimits.GetULow();
  const double high = alongV ? surfaceLimits.GetVHigh() : surfaceLimits.GetUHigh();
  const double value = alongV ? surfaceParam.GetV() : surfaceParam.GetU();
  // With identical ranges the value passes through without rounding. The high end is left to the
  // ratio below, which is then exactly 1 and yields GetHigh with its arc on the left.
  if (low == GetLowValue() && high == GetHighValue() && value != high) {
    return QelCrvParam(value, _Reference);
  }
  // Surface limits of 0 to 2 and a value of 0.5 give ratio 0.25, which is 12.5 on limits of 10 to
  // 20. A surface range without length gives the low end rather than a division by zero.
  return {high > low ? (value - low) / (high - low) : 0, *this};
}

// Compares the values exactly and ignores the references, so limits on different curves can be
// equal.
bool QelCrvLimits::operator==(const QelCrvLimits& other) const {
  return _IsSet == other._IsSet && GetLowValue() == other.GetLowValue() &&
         GetHighValue() == other.GetHighValue();
}

QelSetOfCrvParams::QelSetOfCrvParams(int count, const QelCrvParam& initial) {
  QelRequireAtLeast(count, 0, "number of parameters", QelInputErrorClass::kGeometry);
  _Params.assign(count, initial);
}

// Ranks count from 1, so an empty set refuses every rank.
const QelCrvParam& QelSetOfCrvParams::Get(int rank) const {
  QelRequireBetween(rank, 1, GetSize(), "rank of parameter", QelInputErrorClass::kGeometry);
  return _Params[rank - 1];
}

void QelSetOfCrvParams::Set(int rank, const QelCrvParam& param) {
  QelRequireBetween(rank, 1, GetSize(), "rank of parameter", QelInputErrorClass::kGeometry);
  _Params[rank - 1] = param;
}

QelVyrOutput& operator<<(QelVyrOutput& output, const QelCrvParam& param) {
  return output << param.GetParam() << " (arc " << param.GetArc() << ')';
}

QelVyrOutput& operator<<(QelVyrOutput& output, const QelCrvLimits& limits) {
  if (limits.IsEmpty()) return output << "[unset]";
  return output << '[' << limits.GetLowValue() << ", " << limits.GetHighValue() << ']';
}

}  // namespace galvorn
