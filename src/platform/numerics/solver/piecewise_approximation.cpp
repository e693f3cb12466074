/*
 * Approximates a function by quintic polynomials that match its value and first two derivatives at
 * the breaks. Run cuts the interval at the bounds of the function's smooth pieces, and
 * AppendPieces halves each of them until the gap at the check points is within the deviation or no
 * halving is allowed. Breaks and pieces are appended together from left to right, after a first
 * break at the interval's start. GetResult returns null until Run has succeeded.
 */
#include "galvorn/platform/numerics/solver/piecewise_approximation.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "platform/numerics/solver/sampling.h"

namespace galvorn {
namespace {

constexpr int kCheckPoints = 9;
constexpr int kMaxLevel = 20;
// How far inside a piece, relative to the parameters, the derivatives at a break are taken.
constexpr double kNudgeRatio = 64.0 * numerics::kEpsilon;

}  // namespace

struct QelApproxFunctionXByPiecewisePol::Knot {
  double x;
  double jet[3];
};

// The function is kept by address, so it must live at least until the last Run.
QelApproxFunctionXByPiecewisePol::QelApproxFunctionXByPiecewisePol(const QelMathFunctionX& f,
                                                                   const QelMathInterval& interval,
                                                                   double deviation,
                                                                   const QelTolerance& tolerance)
    : _Function(&f),
      _Interval(interval),
      _Deviation(deviation),
      _NoiseLength(tolerance.GetNoiseLength()),
      _MinLength(_NoiseLength) {
  QelMathRequire(interval.GetLength() > 0.0, "interval", [&] {
    return QelDescribeValue("[%s, %s] is not an interval of some length",
                            QelNumberText(interval.GetStart()).c_str(),
                            QelNumberText(interval.GetEnd()).c_str());
  });
}

void QelApproxFunctionXByPiecewisePol::SetMinLength(double length) {
  _MinLength = std::max(length, _NoiseLength);
}

QelApproxFunctionXByPiecewisePol::Knot QelApproxFunctionXByPiecewisePol::EvalKnot(
    double x, double towards) const {
  // Derivatives may jump at a break, so they are taken slightly inside the piece, by at most half
  // its length. At a midpoint, where towards equals x, the nudge is 0 and the whole jet comes from
  // x.
  const double nudge =
      std::min(kNudgeRatio * std::max(std::abs(x), std::abs(towards)), 0.5 * std::abs(towards - x));
  Knot knot{x, {}};
  _Function->EvalUpTo(x + std::copysign(nudge, towards - x), 2, knot.jet);
  if (nudge > 0.0) knot.jet[0] = _Function->Eval(x);
  return knot;
}

bool QelApproxFunctionXByPiecewisePol::AppendPieces(const Knot& start, const Knot& end, int level) {
  const double length = end.x - start.x;
  const QelMathQuinticX piece(start.jet[0], start.jet[1], start.jet[2], end.jet[0], end.jet[1],
                              end.jet[2], length);
  double deviation = 0.0;
  for (int k = 1; k <= kCheckPoints; ++k) {
    // The quintic matches the ends by construction, so only inner points are checked: 0.1 to 0.9
    // for a length of 1.
    const double offset = length * k / (kCheckPoints + 1);
    const double gap = std::abs(piece.Eval(offset) - _Function->Eval(start.x + offset));
    if (!std::isfinite(gap)) return false;
    deviation = std::max(deviation, gap);
  }

  const double x = start.x + 0.5 * length;
  // With a minimum length of 1, a piece of length 3 is halved to 1.5 but no further, as 0.75 is
  // too short. Such a piece is kept even if it deviates too much, and _MaxDeviation shows it.
  const bool canSplit = level < kMaxLevel && 0.5 * length >= _MinLength && start.x < x && x < end.x;
  if (deviation > _Deviation && canSplit) {
    const Knot middle = EvalKnot(x, x);
    return AppendPieces(start, middle, level + 1) && AppendPieces(middle, end, level + 1);
  }
  _MaxDeviation = std::max(_MaxDeviation, deviation);
  _Pieces.push_back(std::make_shared<QelMathQuinticX>(piece));
  _Breaks.push_back(end.x);
  return true;
}

QelMathDiagnostic QelApproxFunctionXByPiecewisePol::Run() {
  _MaxDeviation = 0.0;
  _Breaks = {_Interval.GetStart()};
  _Pieces.clear();
  for (const double end : _Function->GetSmoothPieceBounds(_Interval)) {
    const double start = _Breaks.back();
    // A bound too close to the last break or to the interval's end is skipped, so that the sliver
    // joins its neighbour. The interval's end itself is kept.
    const bool isSliver = end - start <= _NoiseLength || _Interval.GetEnd() - end <= _NoiseLength;
    if (isSliver && end != _Interval.GetEnd()) continue;
    if (!AppendPieces(EvalKnot(start, end), EvalKnot(end, start), 0)) {
      // Pieces appended before the failure are dropped, or GetResult would return a partial
      // result.
      _Pieces.clear();
      return QelMathKO;
    }
  }
  return QelMathOK;
}

QelMathPiecewiseX* QelApproxFunctionXByPiecewisePol::GetResult() const {
  return _Pieces.empty() ? nullptr : new QelMathPiecewiseX(_Breaks, _Pieces);
}

QelApproxFunctionXByPiecewisePol* QelCreateApproxFunctionXByPiecewisePol(
    const QelSoftwareConfiguration* /*configuration*/, const QelMathFunctionX* f,
    const QelMathInterval& interval, double deviation, const QelTolerance& tolerance) {
  QelMathRequire(f, "function", "null, where a function is needed");
  return new QelApproxFunctionXByPiecewisePol(*f, interval, deviation, tolerance);
}

}  // namespace galvorn
