// Evaluation, limits, arcs and equations of a curve. Its shape queries are in curve_shape.cpp.

#include "galvorn/platform/geometry/curve.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/shape_cache.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "platform/geometry/curves/arcs.h"
#include "platform/geometry/curves/coordinate_view.h"
#include "platform/geometry/curves/sampling.h"

namespace galvorn {
namespace {

using geometry_checks::Require;

// An infinite or NaN end shows in the length, so one test covers both ends.
bool IsFinite(const QelCrvLimits& limits) {
  return !limits.IsEmpty() && std::isfinite(limits.GetLength());
}

}  // namespace

struct QelCurve::Equations : curves::EquationCache {};

// The reference is shared by every parameter of this curve and can outlive the curve, which is why
// the destructor clears its link.
QelCurve::QelCurve(const QelGeoFactory* factory)
    : QelGeometry(factory), _Reference(factory->MakeLasting<QelCrvParamReference>(this)) {}

// Parameters still in use then find no curve through their reference and behave as plain numbers,
// instead of following a dangling pointer.
QelCurve::~QelCurve() { _Reference->_Curve = nullptr; }

// Evaluates once, at the highest order asked for, and copies the requested orders alone. A command
// for orders 0 and 2 computes the first derivative too but leaves its place in the result
// untouched. A command without any order stores itself and evaluates nothing.
void QelCurve::Eval(const QelCrvParam& param, QelCrvEvalCommand command,
                    QelCrvEvalLocal& local) const {
  local.SetCommand(command);
  const int highest = QelHighestOrder(command);
  if (highest < 0) return;
  QelCrvDerivatives values;
  EvalDerivatives(param, highest, values);
  for (int order = 0; order <= highest; ++order) {
    if (QelAsksForOrder(command, order)) local.GetDerivatives()[order] = values[order];
  }
}

void QelCurve::Eval(const QelCrvLimits& limits, int count, QelCrvEvalCommand command,
                    QelCrvEvalResult& result) const {
  const QelCrvLimits range = curves::RangeOn(*this, limits);
  // A negative count becomes 0 because SetSize refuses it; the loop below then does nothing
  // either.
  result.SetSize(command, std::max(count, 0));
  for (int i = 0; i < count; ++i) {
    Eval(curves::EvenParam(range, i, count), command, result.GetLocal(i));
  }
}

void QelCurve::AppendPoints(const QelCrvLimits& limits, int count,
                            QelMathSetOfPoints& points) const {
  const QelCrvLimits range = curves::RangeOn(*this, limits);
  for (int i = 0; i < count; ++i) points.AddPoint(EvalPoint(curves::EvenParam(range, i, count)));
}

// The lenient way to set limits: empty or infinite ones are ignored and the rest is clamped to the
// maximal ones, without an error. DefineLimits raises instead.
void QelCurve::SetLimits(const QelCrvLimits& limits) {
  if (!IsFinite(limits)) return;
  const QelCrvLimits maximal = MaxLimitsFor(limits);
  const double maxLow = maximal.GetLowValue();
  const double maxHigh = maximal.GetHighValue();
  ResetLimits(std::clamp(limits.GetLowValue(), maxLow, maxHigh),
              std::clamp(limits.GetHighValue(), maxLow, maxHigh), maxLow, maxHigh);
}

// A periodic curve can be limited to any window one period long, so its maximal limits move along
// with the request. With period 10 and maximal limits 0 to 10, asking for 4 to 12 gives 4 to 14,
// and asking for 4 to 20 gives the same, after which SetLimits cuts the high end to 14.
QelCrvLimits QelCurve::MaxLimitsFor(const QelCrvLimits& limits) const {
  const QelCrvLimits maximal = MaxLimits();
  if (maximal.IsContaining(limits) || !IsPeriodic()) return maximal;

  // A whole period that rounding made a little longer is kept as it is.
  const double periodEnd = limits.GetLowValue() + GetPeriod();
  const bool isWholePeriod =
      IsEqualForCrvParam(QelCrvParam(periodEnd), QelCrvParam(limits.GetHighValue()), this);
  return {limits.GetLowValue(), isWholePeriod ? limits.GetHighValue() : periodEnd};
}

void QelCurve::DefineLimits(const QelCrvLimits& current, const QelCrvLimits& maximal) {
  // Also refuses NaN, as the containment test then fails.
  if (!(IsFinite(maximal) && maximal.IsContaining(current))) {
    geometry_checks::RaiseBadValueWithDetail(
        "limits", "from %.17g to %.17g, not finite or outside the maximal ones from %.17g to %.17g",
        current.GetLowValue(), current.GetHighValue(), maximal.GetLowValue(),
        maximal.GetHighValue());
  }
  // Kinds of curve whose limits may leave the knots opt out through LimitsStayOnKnots. The check
  // precedes ResetLimits, so a refused call changes nothing.
  if (_Knots && LimitsStayOnKnots()) {
    geometry_checks::RequireLimitsOnKnots(maximal.GetLowValue(), maximal.GetHighValue(), *_Knots,
                                          "limits");
  }
  ResetLimits(current.GetLowValue(), current.GetHighValue(), maximal.GetLowValue(),
              maximal.GetHighValue());
}

// Stores the values as they come, so callers answer for their order and range. The shape cache
// depends on the limits and has to go with them; the hook runs last, when both pairs are in place.
void QelCurve::ResetLimits(double low, double high, double maxLow, double maxHigh) {
  _Limits = {low, high, _Reference};
  _MaxLimits = {maxLow, maxHigh, _Reference};
  QelDropShapeCache(*this);
  OnLimitsChanged();
}

void QelCurve::ResetLimitsToKnots() {
  ResetLimits(_Knots->GetFirstKnot(), _Knots->GetLastKnot(), _Knots->GetFirstKnot(),
              _Knots->GetLastKnot());
}

// The image may be this very curve, as when a conic changes its parameter radius: all four values
// are computed before ResetLimits overwrites any.
void QelCurve::CopyLimitsTo(QelCurve& image, const QelMathTransformation1D& map) const {
  const QelCrvLimits maximal = MaxLimits();
  image.ResetLimits(map.Apply(_Limits.GetLowValue()), map.Apply(_Limits.GetHighValue()),
                    map.Apply(maximal.GetLowValue()), map.Apply(maximal.GetHighValue()));
}

QelCrvParam QelCurve::CreateParamOnPeriodicOrNoKnots(double value) const {
  return QelCrvParam::OnArc(value, _Knots ? curves::RankOfArc(*_Knots, value) : 1, _Reference);
}

int QelCurve::GetNumberOfArcs() const { return _Knots ? _Knots->GetNumberOfArcs() : 1; }

// On periodic knots any rank is accepted and wrapped into the period, so with 4 arcs rank 6
// becomes 2. Elsewhere a rank out of range raises an error.
int QelCurve::RealArc(int arc) const {
  if (_Knots && _Knots->IsPeriodic()) return _Knots->GetRealArcIndex(arc - 1) + 1;
  QelRequireBetween(arc, 1, GetNumberOfArcs(), "rank of arc", QelInputErrorClass::kGeometry);
  return arc;
}

QelCrvLimits QelCurve::GetArcLimits(int arc) const {
  // Called for its range check; the wrapped rank is dropped on purpose, since the limits belong
  // where the given rank lies. On periodic knots 0 to 4 with unit arcs, rank 6 gives 5 to 6 and
  // not 1 to 2.
  RealArc(arc);
  if (_Knots == nullptr) return MaxLimits();
  return {curves::StartOfArc(*_Knots, arc), curves::StartOfArc(*_Knots, arc + 1), _Reference};
}

// Cuts the range at the knots inside it: with knots 0, 1, 2, 3, the range 0.5 to 2.5 gives 0.5 to
// 1, 1 to 2 and 2 to 2.5. A range without inner knots comes back whole.
std::vector<QelCrvLimits> QelCurve::SplitAtKnots(const QelCrvLimits& limits) const {
  const QelCrvLimits range = curves::RangeOn(*this, limits);
  if (_Knots == nullptr) return {range};

  std::vector<QelCrvLimits> pieces;
  double start = range.GetLowValue();
  // GetHigh answers the arc on the left of a knot, so a range that ends on a knot has no empty
  // last piece.
  const int lastArc = range.GetHigh().GetArc();
  for (int arc = range.GetLow().GetArc(); arc < lastArc; ++arc) {
    const double end = curves::StartOfArc(*_Knots, arc + 1);
    pieces.emplace_back(std::exchange(start, end), end, _Reference);
  }
  pieces.emplace_back(start, range.GetHighValue(), _Reference);
  return pieces;
}

// Zero stands for a curve without a period.
double QelCurve::GetPeriod() const {
  return _Knots && _Knots->IsPeriodic() ? _Knots->GetLastKnot() - _Knots->GetFirstKnot() : 0;
}

bool QelCurve::IsPeriodic() const {
  const double period = GetPeriod();
  // Periodic knots are not enough: maximal limits that cover half a period make an open curve. The
  // noise ratio forgives a length that rounding left slightly short.
  return period > 0 && MaxLimits().GetLength() >= period * (1 - GetTolerance()->GetNoiseRatio());
}

// Compares the ends of the maximal limits, not the current ones, so trimming a closed curve leaves
// the answer unchanged.
bool QelCurve::IsClosed() const {
  const QelCrvLimits maximal = MaxLimits();
  return EvalPoint(maximal.GetLow()).DistanceTo(EvalPoint(maximal.GetHigh())) <=
         GetTolerance()->GetResolution();
}

QelCurve::Equations& QelCurve::GetEquationStore() const {
  if (!_Equations) _Equations = std::make_unique<Equations>();
  return *_Equations;
}

// The functions stay the property of the curve. They are built once and read the curve live, so
// they need no rebuilding when it changes.
void QelCurve::GetEquations(const QelMathFunctionX*& x, const QelMathFunctionX*& y,
                            const QelMathFunctionX*& z) const {
  const auto& views = GetEquationStore().GetWhole(*this, curves::CoordinateSpace::kModel);
  x = views[0].get();
  y = views[1].get();
  z = views[2].get();
}

void QelCurve::GetArcEquations(int arc, const QelMathFunctionX*& x, const QelMathFunctionX*& y,
                               const QelMathFunctionX*& z) const {
  // Wrapping comes before the lookup, so ranks one period apart share one set of functions and the
  // store never sees a rank below 1.
  const int realArc = RealArc(arc);
  const auto& functions =
      GetEquationStore().GetArc(realArc, [&] { return CreateArcEquations(realArc); });
  x = functions[0].get();
  y = functions[1].get();
  z = functions[2].get();
}

QelCrvEquations QelCurve::CreateArcEquations(int arc) const {
  return curves::CreateCoordinateViews(*this, curves::CoordinateSpace::kModel, arc);
}

// Destroys the functions handed out by GetArcEquations, so pointers to them must not be used
// afterwards. Those from GetEquations stay valid, as they keep nothing about single arcs.
void QelCurve::DropArcEquations() {
  QelDropShapeCache(*this);
  if (_Equations) _Equations->DropArcs();
}

void QelCurve::Dump(QelVyrOutput& output) const {
  QelGeometry::Dump(output);
  output << "  limits " << _Limits << " within " << MaxLimits() << "\n";
}

}  // namespace galvorn
