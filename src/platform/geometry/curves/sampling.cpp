/*
 * Finds the point of a curve nearest to a given one, by sampling first and refining afterwards. A
 * search evaluates positions and tangents once, when it is built, so that many points can be
 * looked up on the same samples. Each lookup starts from the nearest sample and carries one
 * running best through the steps, evaluating the curve again only where a step may hold a closer
 * foot.
 */
#include "platform/geometry/curves/sampling.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/numerics/solver/bracketed.h"

namespace galvorn::curves {
namespace {

// Kept as a double so that an estimate is cut to 65536 before its conversion to int, which a
// larger value could overflow.
constexpr double kMostSteps = 1 << 16;

// The evaluator holds the curve by reference, so the curve must outlive any search built on it.
NearestPointSearch::Evaluator EvaluatorOf(const QelCurve& curve) {
  return [&curve](const QelCrvParam& param, int order, QelCrvDerivatives& values) {
    curve.EvalDerivatives(param, order, values);
  };
}

}  // namespace

int BoundedSteps(double estimate) {
  // Beyond the bound the samples no longer follow the curve as closely as they would.
  if (estimate > kMostSteps) qelvyrerrordebug();
  // An estimate of 2.1 gives 3 steps; 0.4, a negative value or a NaN fails the comparison and
  // gives 1.
  return estimate > 1 ? static_cast<int>(std::ceil(std::min(estimate, kMostSteps))) : 1;
}

NearestPointSearch::NearestPointSearch(Evaluator evaluator, std::vector<QelCrvParam> samples)
    : _Evaluator(std::move(evaluator)), _Params(std::move(samples)) {
  // The three vectors run in parallel: index i is one sample in each of them.
  _Points.reserve(_Params.size());
  _Tangents.reserve(_Params.size());
  QelCrvDerivatives values;
  for (const QelCrvParam& param : _Params) {
    _Evaluator(param, 1, values);
    _Points.emplace_back(values[0]);
    _Tangents.push_back(values[1]);
  }
}

NearestPointSearch::NearestPointSearch(const QelCurve& curve, const QelCrvLimits& limits)
    : NearestPointSearch(EvaluatorOf(curve), curve.GetSampleParams(limits)) {}

double NearestPointSearch::GetLength() const {
  double length = 0;
  for (std::size_t i = 1; i < _Points.size(); ++i) length += _Points[i].DistanceTo(_Points[i - 1]);
  return length;
}

NearestPointSearch::Foot NearestPointSearch::Find(const QelMathPoint& point) const {
  // There must be at least one sample, since the result is dereferenced. Squares order the
  // distances without taking roots.
  const auto nearest = std::min_element(_Points.begin(), _Points.end(), [&](auto& a, auto& b) {
    return a.SquareDistanceTo(point) < b.SquareDistanceTo(point);
  });
  Foot best{_Params[nearest - _Points.begin()], nearest->DistanceTo(point)};
  for (std::size_t step = 0; step + 1 < _Params.size(); ++step) RefineStep(step, point, best);
  return best;
}

void NearestPointSearch::RefineStep(std::size_t step, const QelMathPoint& point, Foot& best) const {
  // The distance has a minimum inside the step when it falls at its start and rises at its end.
  // A null tangent does not tell, so it counts for either.
  const double startSlope = (_Points[step] - point).Dot(_Tangents[step]);
  const double endSlope = (_Points[step + 1] - point).Dot(_Tangents[step + 1]);
  const double start = _Params[step].GetParam();
  const double end = _Params[step + 1].GetParam();
  // Written as a negated condition so that a NaN slope also skips the step, as does a step whose
  // parameters do not increase.
  if (!(startSlope <= 0 && endSlope >= 0 && start < end)) return;
  const double chord = _Points[step].DistanceTo(_Points[step + 1]);
  // Takes the curve to stay within two chords of the step's start. With the point 10 away from it
  // and a chord of 2, nothing in the step is nearer than 6, so a best of 5 rules it out.
  if (_Points[step].DistanceTo(point) - 2 * chord > best.distance) return;

  QelCrvDerivatives values;
  const auto paramAt = [&](double t) {
    return QelCrvParam::OnArc(t, _Params[step].GetArc(), _Params[step].GetReference());
  };
  const auto slopeAt = [&](double t, double& derivative) {
    _Evaluator(paramAt(t), 2, values);
    const QelMathVector offset = QelMathPoint(values[0]) - point;
    // The slope is offset . C', half the derivative of the squared distance; its own derivative is
    // |C'|^2 + offset . C''.
    derivative = values[1].SquareNorm() + offset.Dot(values[2]);
    return offset.Dot(values[1]);
  };
  // A slope of 0 at an end is replaced by -1 or 1, so that the bracket has opposite signs even at
  // a null tangent.
  const double root =
      FindBracketedRootByNewton(slopeAt, start, end, startSlope < 0 ? startSlope : -1,
                                endSlope > 0 ? endSlope : 1, (start + end) / 2)
          .x;
  _Evaluator(paramAt(root), 0, values);
  const double distance = point.DistanceTo(QelMathPoint(values[0]));
  if (distance <= best.distance) best = {paramAt(root), distance};
}

QelCrvParam FindNearest(const QelCurve& curve, const NearestPointSearch::Evaluator& evaluator,
                        const QelMathPoint& point) {
  const auto findWithin = [&](const QelCrvLimits& limits) {
    return NearestPointSearch(evaluator, curve.GetSampleParams(limits)).Find(point);
  };
  const double tie = curve.GetTolerance()->GetNoiseLength();
  const NearestPointSearch::Foot current = findWithin(curve.GetLimits());
  // A foot within the noise cannot be bettered by more than the tie, and equal limits would repeat
  // the same search.
  if (current.distance <= tie || curve.GetLimits() == curve.GetMaxLimits()) return current.param;

  const NearestPointSearch::Foot overall = findWithin(curve.GetMaxLimits());
  // With a tie of 0.01, a current foot at distance 5 gives way to one at 4.98 but not to one at
  // 4.995.
  return overall.distance < current.distance - tie ? overall.param : current.param;
}

}  // namespace galvorn::curves
