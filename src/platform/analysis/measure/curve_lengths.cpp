/*
 * Measures arc length along curves and converts between curve parameters and lengths in both
 * directions. The lengths operator builds an arc length table on first use and answers from it, so
 * a change of curve or range drops the table. Outside the range it goes on straight at the speed
 * of the end. The mass properties keep no table: they measure afresh at each call, and walk a
 * signed length first within the curve's limits, then its maximum limits, then along the tangent.
 * QelCrvLength measures in Run and raises if the length is asked for earlier.
 */
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/invalid_value.h"
#include "platform/analysis/measure/arc_length.h"
#include "platform/analysis/search/operator_support.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn {
namespace {

using namespace analysis;

constexpr int kMaxOrder = 3;
/// A length this close to an end, relative to the whole, is that end.
constexpr double kEndSnap = 1e-10;

void RequireOrder(int order) {
  QelRequireBetween(order, 0, kMaxOrder, "order", QelInputErrorClass::kMath);
}

/// The speed |C'| and its two derivatives, which are those of orders 1 to 3 of the length.
struct Speed {
  double value = 0;
  double first = 0;
  double second = 0;
};

// Follows from differentiating |C'|² = C'·C'. With d1 = (3, 4), d2 = (1, 0) and d3 = 0 the speed
// is 5, first is 3 / 5 = 0.6 and second is (1 + 0 - 0.36) / 5 = 0.128. A zero speed gives all
// zeros, since both quotients divide by it.
Speed SpeedOf(const CurveJet& jet) {
  const double speed = jet.d1.Norm();
  if (speed == 0) return {};
  const double first = jet.d1.Dot(jet.d2) / speed;
  return {speed, first, (jet.d2.SquareNorm() + jet.d1.Dot(jet.d3) - first * first) / speed};
}

/// The derivatives of orders 1 to `maxOrder` of the inverse of the length.
void InvertDerivatives(const Speed& speed, int maxOrder, double* values) {
  // A speed whose reciprocal would reach QelMathInfinite counts as null: the first derivative is
  // capped at that value and the higher ones come out as zero through `inverse` and `cube`.
  const bool isNull = speed.value * QelMathInfinite <= 1;
  const double inverse = isNull ? 0 : 1 / speed.value;
  const double cube = inverse * inverse * inverse;
  if (maxOrder >= 1) values[1] = isNull ? QelMathInfinite : inverse;
  // With speed 2, first 4 and second 0, values[1] is 0.5, values[2] is -4 * 0.125 = -0.5 and
  // values[3] is 3 * 16 * 0.5 * 0.125 * 0.5 = 1.5. values[0] is left to the caller.
  if (maxOrder >= 2) values[2] = -speed.first * cube;
  if (maxOrder >= 3) {
    values[3] = (3 * speed.first * speed.first * inverse - speed.second) * cube * inverse;
  }
}

/// The speed with which a curve goes on beyond an end of a range: that at the end, or the mean one
/// where the curve comes to rest there.
double SpeedBeyond(const CurveEvaluator& curve, const CurveSpan& span, double end,
                   double meanSpeed) {
  constexpr double kAtRest = 1e-9;
  const double speed = curve.Derivative(span, end).Norm();
  // Where the mean is zero too, a speed of zero can come back, so callers test it before dividing.
  return speed > kAtRest * meanSpeed ? speed : meanSpeed;
}

class CrvLengths final : public QelCrvLengths {
 public:
  // _Curve is declared before _Range, so the null check has run by the time the limits are read.
  explicit CrvLengths(const QelCurve* curve)
      : _Curve(*RequireInput(curve, "curve")), _Range(RangeOf(curve->GetLimits())) {}

  void SetCurveInterval(double low, double high) override {
    _Range = SortedRange(low, high);
    _Table.reset();
  }

  void SetTolerance(double tolerance) override { RequireFinite(tolerance, "tolerance"); }

  void SetOtherCurve(const QelCurve* curve) override {
    _Curve = CurveEvaluator(*RequireInput(curve, "curve"));
    // The new curve's own limits replace an interval set before, so SetCurveInterval has to come
    // after this call.
    _Range = RangeOf(curve->GetLimits());
    _Table.reset();
  }

  int Run() override {
    Table();
    return 0;
  }

  double GetCurveLength() const override { return Table().Length(); }

  double GetLengthFromCurveParam(double t, int order) const override {
    RequireOrder(order);
    const double inside = _Range.Clamp(RequireFinite(t, "parameter"));
    if (order == 0) {
      // With an end speed of 2 and a range up to 10, t = 12 adds 4 to the length at the end; below
      // the range the added part is negative.
      return Table().LengthAt(t) + (t == inside ? 0 : (t - inside) * EndSpeed(inside));
    }
    // Beyond an end the speed is constant, so its own derivatives stay zero.
    const Speed speed = t == inside ? SpeedAt(t, order) : Speed{EndSpeed(inside)};
    return order == 1 ? speed.value : order == 2 ? speed.first : speed.second;
  }

  double GetCurveParamFromLength(double length, int order) const override {
    double values[kMaxOrder + 1];
    GetCurveParamFromLength(length, order, values);
    return values[order];
  }

  void GetCurveParamFromLength(double length, int maxOrder, double* values) const override {
    RequireOrder(maxOrder);
    RequireInput(values, "values");
    const double whole = Table().Length();
    // Snapping keeps rounding from pushing a length just outside the range. With a whole of 1000,
    // -5e-8 becomes 0, and the derivatives below then come from the curve itself and not from its
    // straight extension.
    if (std::abs(RequireFinite(length, "length")) <= kEndSnap * whole) length = 0;
    if (std::abs(length - whole) <= kEndSnap * whole) length = whole;

    const double t = Table().ParamAt(length);
    // Signed excess: for a whole of 1000, a length of 1003 gives 3 and -2 gives -2.
    const double beyond = length - std::clamp(length, 0.0, whole);
    values[0] = t;
    if (beyond != 0) {
      const double speed = EndSpeed(t);
      if (speed > 0) values[0] += beyond / speed;
      InvertDerivatives({speed}, maxOrder, values);
    } else if (maxOrder > 0) {
      InvertDerivatives(SpeedAt(t, maxOrder), maxOrder, values);
    }
  }

 private:
  const ArcLengthTable& Table() const {
    // Built on demand by const getters too, hence the mutable member; Run just does this work
    // ahead of time.
    if (!_Table) _Table.emplace(_Curve, _Range);
    return *_Table;
  }

  Speed SpeedAt(double t, int order) const {
    // The nth derivative of the length needs the curve's derivatives up to n, so members of the
    // result above `order` are not to be read.
    return SpeedOf(_Curve.Eval(Table().SpanAt(t), t, order));
  }

  double EndSpeed(double end) const {
    const double mean = _Range.GetLength() > 0 ? Table().Length() / _Range.GetLength() : 0;
    return SpeedBeyond(_Curve, Table().SpanAt(end), end, mean);
  }

  CurveEvaluator _Curve;
  QelMathInterval _Range;
  mutable std::optional<ArcLengthTable> _Table;
};

/// Walks a length along a curve, in windows that are sized from the speed, so that the cost and
/// the rounding follow the length and not the curve.
class LengthWalk {
 public:
  LengthWalk(const QelCurve& curve, double from, double length)
      : _Curve(curve), _From(from), _Total(std::abs(length)), _Sign(length < 0 ? -1 : 1) {}

  double Position() const { return _At; }

  /// Goes on towards the end of some limits. True when the length is used up.
  bool GoWithin(const QelCrvLimits& limits) {
    const double stop = _Sign > 0 ? limits.GetHighValue() : limits.GetLowValue();
    double window = 0;
    while (_Remaining > 0 && _Sign * (stop - _At) > 0) {
      // Aims at twice the parameter step that the current speed suggests: 10 left at speed 2 gives
      // a window of 10. Doubling the last window keeps the walk moving where the curve slows down,
      // and a zero speed gives an infinite window, which is cut to the limit.
      window = std::max(2 * window, 2 * _Remaining / _Curve.Eval(_At, 1).d1.Norm());
      const double next = window < _Sign * (stop - _At) ? _At + _Sign * window : stop;
      // The step is below the rounding of the parameter, so what is left cannot move it and counts
      // as used up.
      if (next == _At) return true;
      Cross(next, next == stop);
    }
    return _Remaining == 0;
  }

  /// Uses the rest up along the tangent.
  void GoStraightOn() {
    const double mean = _At != _From ? (_Total - _Remaining) / std::abs(_At - _From) : 0;
    const double speed = SpeedBeyond(_Curve, _Curve.Spans({_At, _At}).front(), _At, mean);
    if (speed > 0) _At += _Sign * _Remaining / speed;
  }

 private:
  void Cross(double next, bool isLimit) {
    const ArcLengthTable table(_Curve, SortedRange(_At, next));
    // At a limit, a remainder that matches the window up to rounding is made equal to it, so the
    // walk ends exactly there and does not go on to wider limits.
    if (isLimit && std::abs(_Remaining - table.Length()) <= kEndSnap * _Total) {
      _Remaining = table.Length();
    }
    if (_Remaining < table.Length()) {
      // The table measures from its low end. Walking backwards with 3 left in a window of length
      // 10, the place sought is at 7.
      next = table.ParamAt(_Sign > 0 ? _Remaining : table.Length() - _Remaining);
    }
    _At = next;
    _Remaining = std::max(_Remaining - table.Length(), 0.0);
  }

  CurveEvaluator _Curve;
  double _From;
  double _Total;
  double _Sign;
  double _At = _From;
  double _Remaining = _Total;
};

}  // namespace

QelCrvLengths* QelCreateQelCrvLengths(const QelSoftwareConfiguration* /*configuration*/,
                                      const QelCurve* curve, QelSkillValue skill) {
  return CreateOperator<CrvLengths>(skill, curve);
}

QelIPGMCrvLengths* QelPGMCreateCrvLengths(const QelSoftwareConfiguration* configuration,
                                          const QelCurve* curve) {
  return QelCreateQelCrvLengths(configuration, curve, QelSkillAdvanced);
}

QelMassProperties1D::QelMassProperties1D(const QelCurve* curve)
    : _Curve(RequireInput(curve, "curve")) {}

QelMassProperties1D::QelMassProperties1D(const QelSoftwareConfiguration* /*configuration*/,
                                         const QelCurve* curve)
    : QelMassProperties1D(curve) {}

double QelMassProperties1D::GetLength() const {
  return MeasureLength(CurveEvaluator(*_Curve), RangeOf(_Curve->GetLimits()));
}

double QelMassProperties1D::GetLengthFromParams(const QelCrvParam& a, const QelCrvParam& b) const {
  return MeasureLength(CurveEvaluator(*_Curve), SortedRange(a.GetParam(), b.GetParam()));
}

double QelMassProperties1D::GetRoughLengthFromParams(const QelCrvParam& a,
                                                     const QelCrvParam& b) const {
  return GetLengthFromParams(a, b);
}

QelCrvParam QelMassProperties1D::GetParamFromLength(const QelCrvParam& from, double length) const {
  LengthWalk walk(*_Curve, RequireFinite(from.GetParam(), "parameter"),
                  RequireFinite(length, "length"));
  // The second walk starts from where the first one stopped, with what it left over. A zero length
  // returns true at once and keeps the start.
  if (!walk.GoWithin(_Curve->GetLimits()) && !walk.GoWithin(_Curve->GetMaxLimits())) {
    walk.GoStraightOn();
  }
  return ParamWithin(*_Curve, RangeOf(_Curve->GetLimits()), walk.Position());
}

QelMathPoint QelMassProperties1D::GetCenterOfGravity() const {
  return GetCenterOfGravity(_Curve->GetStartLimit(), _Curve->GetEndLimit());
}

QelMathPoint QelMassProperties1D::GetCenterOfGravity(const QelCrvParam& a,
                                                     const QelCrvParam& b) const {
  return MeasureCenterOfGravity(CurveEvaluator(*_Curve), SortedRange(a.GetParam(), b.GetParam()));
}

QelCrvLength::QelCrvLength(const QelCurve* curve, const QelCrvParam& start, const QelCrvParam& end,
                           double tolerance)
    : _Curve(RequireInput(curve, "curve")), _Start(start.GetParam()), _End(end.GetParam()) {
  RequireFinite(tolerance, "tolerance");
}

QelCrvLength::QelCrvLength(const QelSoftwareConfiguration* /*configuration*/, const QelCurve* curve,
                           const QelCrvParam& start, const QelCrvParam& end, double tolerance)
    : QelCrvLength(curve, start, end, tolerance) {}

int QelCrvLength::Run() {
  _Length = MeasureLength(CurveEvaluator(*_Curve), SortedRange(_Start, _End));
  _HasRun = true;
  return 0;
}

double QelCrvLength::GetLength() const {
  if (!_HasRun) RaiseNoSolution("length");
  return _Length;
}

}  // namespace galvorn
