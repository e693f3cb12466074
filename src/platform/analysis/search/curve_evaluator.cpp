#include "platform/analysis/search/curve_evaluator.h"

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"
#include "platform/analysis/search/rounding.h"
#include "platform/analysis/search/support_crossings.h"

namespace galvorn::analysis {
namespace {

/// A range of a periodic vector may not hold more turns than this.
constexpr double kMaxTurns = 1e5;

const QelCurve* BehindEdgeCurves(const QelCurve* curve) {
  while (curve->IsATypeOf(QelEdgeCurveType)) {
    curve = static_cast<const QelEdgeCurve*>(curve)->GetRefCurve();
  }
  return curve;
}

CurveJet EvalInParameterPlane(const QelPCurve& curve, const QelCrvParam& param, int order) {
  QelSurParam at;
  QelMathVector2D d1;
  QelMathVector2D d2;
  QelMathVector2D d3;
  curve.EvalUV(param, QelEvalUpToOrder(order), &at, &d1, &d2, &d3);
  const auto lift = [](const QelMathVector2D& v) { return QelMathVector(v.GetX(), v.GetY(), 0); };
  return {{at.GetU(), at.GetV(), 0}, lift(d1), lift(d2), lift(d3)};
}

CurveJet EvalMultiForm(const QelMathNurbsMultiForm& multiForm, int arc, double t, int order) {
  const QelKnotVector& knots = *multiForm.GetKnotVector();
  const double start = knots.GetKnotValue(arc);
  if (knots.IsPeriodic()) {
    const double period = knots.GetLastKnot() - knots.GetFirstKnot();
    t -= period * std::round((t - 0.5 * (start + knots.GetKnotValue(arc + 1))) / period);
  }
  CurveJet jet;
  multiForm.Eval(arc, t - start, QelEvalUpToOrder(order), &jet.point, &jet.d1, &jet.d2, &jet.d3);
  return jet;
}

/// How close to an end of a range a knot is that end: the rounding of the range's own values, and
/// never more than the vector's knot epsilon. A wider margin hid real arcs: the knot epsilon scales
/// with the farthest knot, so a vector whose last knot lies at 1e146 past a range of [0, 122]
/// counted every knot of the range as an end, and so did a tenth of it relative to the range's
/// values, for a range ending near 8.5e12 after four arcs of a unit or two each. One polynomial
/// then stood for arcs that are not its own, and the nearest point lay 25 units off.
double EndKnotEpsilon(const QelKnotVector& knots, const QelMathInterval& range) {
  const double local = TieLength(std::max(std::abs(range.GetStart()), std::abs(range.GetEnd())));
  return std::min(knots.GetKnotEpsilon(), local);
}

}  // namespace

QelMathVector CurveJet::Tangent() const {
  QelMathVector tangent = d1.Norm() > 64 * kEpsilon * d2.Norm() ? d1 : d2;
  tangent.NormalizeOrZero();
  return tangent;
}

std::vector<double> KnotsInside(const QelKnotVector* knots, const QelMathInterval& range) {
  if (!knots) return {};
  const double epsilon = EndKnotEpsilon(*knots, range);
  const double low = range.GetStart() + epsilon;
  const double high = range.GetEnd() - epsilon;
  if (!(low < high)) return {};
  const double* first = knots->GetKnots();
  const double* last = first + knots->GetNumberOfArcs();
  if (!knots->IsPeriodic()) {
    return {std::upper_bound(first + 1, last, low), std::lower_bound(first + 1, last, high)};
  }

  const double period = *last - *first;
  const double firstTurn = std::floor((low - *first) / period);
  const double turnCount = std::floor((high - *first) / period) - firstTurn + 1;
  QelMathRequire(turnCount <= kMaxTurns, "limits", [&] {
    return QelDescribeValue("from %g to %g cover %g periods of %g, above %g", low, high, turnCount,
                            period, double(kMaxTurns));
  });
  std::vector<double> inside;
  for (int turn = 0; turn < turnCount; ++turn) {
    for (const double* knot = first; knot != last; ++knot) {
      const double value = *knot + (firstTurn + turn) * period;
      if (low < value && value < high) inside.push_back(value);
    }
  }
  return inside;
}

CurveEvaluator::CurveEvaluator(const QelCurve& curve) : _Curve(BehindEdgeCurves(&curve)) {
  if (!_Curve->IsATypeOf(QelPCurveType)) return;
  _PCurve = static_cast<const QelPCurve*>(_Curve);
  _SupportHasBreaks = SupportHasBreaks(*_PCurve);
}

CurveEvaluator::CurveEvaluator(const QelMathNurbsMultiForm& multiForm) : _MultiForm(&multiForm) {
  QelMathRequire(multiForm.GetKnotVector() != nullptr, "multiform", "empty, without a knot vector");
}

CurveEvaluator CurveEvaluator::InParameterPlane(const QelCurve& curve) {
  CurveEvaluator evaluator(curve);
  evaluator._InParameterPlane = evaluator._PCurve != nullptr;
  evaluator._SupportHasBreaks = false;
  return evaluator;
}

const QelKnotVector* CurveEvaluator::Knots() const {
  return _MultiForm ? _MultiForm->GetKnotVector() : _Curve->GetKnotVector();
}

const QelTolerance& CurveEvaluator::Tolerance() const {
  return _MultiForm ? *_MultiForm->GetTolerance() : *_Curve->GetTolerance();
}

std::vector<CurveSpan> CurveEvaluator::Spans(const QelMathInterval& range) const {
  std::vector<double> ends = KnotsInside(Knots(), range);
  ends.push_back(range.GetEnd());

  std::vector<CurveSpan> spans;
  spans.reserve(ends.size());
  double low = range.GetStart();
  for (const double high : ends) {
    const int arc = ArcAt(0.5 * (low + high));
    if (_SupportHasBreaks) {
      for (const double crossing : SupportCrossings(*_PCurve, {low, high, arc})) {
        spans.push_back({low, crossing, arc});
        low = crossing;
      }
    }
    spans.push_back({low, high, arc});
    low = high;
  }
  return spans;
}

CurveJet CurveEvaluator::Eval(const CurveSpan& span, double t, int order) const {
  const double inside = order > 0 ? ClearOfSupportBreaks(span, t) : t;
  CurveJet jet = EvalOnArc(span.arc, inside, order);
  if (inside != t) {
    const double step = t - inside;
    jet.point = EvalOnArc(span.arc, t, 0).point;
    if (order > 1) jet.d1 += jet.d2 * step;
  }
  return jet;
}

CurveJet CurveEvaluator::Eval(double t, int order) const { return EvalOnArc(ArcAt(t), t, order); }

QelMathVector CurveEvaluator::Derivative(const CurveSpan& span, double t) const {
  return Eval(span, t, ClearOfSupportBreaks(span, t) == t ? 1 : 2).d1;
}

int CurveEvaluator::ArcAt(double t) const {
  return _MultiForm ? Knots()->SearchArcFromParameter(t) : _Curve->CreateParam(t).GetArc();
}

/// No hint tells a p-curve which side of its support's knot line to take, so derivatives at the
/// end of a span are taken a little inside it.
double CurveEvaluator::ClearOfSupportBreaks(const CurveSpan& span, double t) const {
  if (!_SupportHasBreaks || t < span.low || t > span.high) return t;
  constexpr double kMarginRatio = 1e-9;
  const double margin =
      std::min(kMarginRatio * span.Width() + TieLength(std::abs(t)), 0.25 * span.Width());
  return std::clamp(t, span.low + margin, span.high - margin);
}

CurveJet CurveEvaluator::EvalOnArc(int arc, double t, int order) const {
  if (_MultiForm) return EvalMultiForm(*_MultiForm, arc, t, order);
  const QelCrvParam param = QelCrvParam::OnArc(t, arc, _Curve->GetParamReference());
  if (_InParameterPlane) return EvalInParameterPlane(*_PCurve, param, order);
  QelCrvDerivatives values;
  _Curve->EvalDerivatives(param, order, values);
  return {QelMathPoint(values[0]), values[1], values[2], values[3]};
}

}  // namespace galvorn::analysis
