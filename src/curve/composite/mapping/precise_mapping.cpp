/*
 * Converts a position w on a chain of curves to a curve parameter with derivatives, and back,
 * through measured lengths. Compute() has to run first: it makes a length operator for each curve
 * it can measure and fills the cumulated lengths and breaks that both directions read.
 * LocateOnCurves() answers a repeated single question from a one-entry cache and passes the rest
 * to EvalOne(), which turns w into a length, inverts it with the curve's operator and lets
 * PullOntoEnds() adjust the parameter. GetGlobalParam() goes from parameter to length to w.
 * Reset() drops the operators and the cache.
 */
#include "curve/composite/mapping/precise_mapping.h"

#include <algorithm>
#include <cmath>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

// _SnapAnywhere copies _ShiftOnBorder, so _ShiftOnBorder must stay declared first in the class.
// Below the level both are on; from it on, w is not shifted onto a break and a parameter is pulled
// only when w lies near one.
QelFrFCompositeCurveMappingCx7::QelFrFCompositeCurveMappingCx7(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration)
    : QelFrFCompositeCurveMappingCx2(factory, configuration),
      _ShiftOnBorder(_VyrLevel < QelVyrVersionLevel_Sweep_MappingWithoutShiftOnBorder),
      _SnapAnywhere(_ShiftOnBorder) {}

QelFrFCompositeCurveMappingCx7::~QelFrFCompositeCurveMappingCx7() { Reset(); }

void QelFrFCompositeCurveMappingCx7::SetMapOnCurveLimits(int inside, int outside) {
  _MapInside = inside != 0;
  _MapOutside = outside != 0;
}

void QelFrFCompositeCurveMappingCx7::Reset() {
  _CurveLengthOps.clear();
  _LastEval.reset();
  QelFrFCompositeCurveMappingCx2::Reset();
}

void QelFrFCompositeCurveMappingCx7::Compute() {
  if (!_CompositeCurve) return QelVyrnull();
  const int n = CurveCount();
  _LengthTolerance = _Tolerance->GetFineLength();
  // The operators work ten times finer than the fine length, which GetGlobalParam() uses as the
  // base of its margin.
  _LengthOpTolerance = _LengthTolerance / 10;
  _NbPointsPerCurve = 2;
  _CurveLengthOps.clear();
  _CurveLengthOps.resize(n);
  _Breaks.assign(n + 1, 0.0);
  _CumulatedLengths.assign(n + 1, 0.0);
  _SampleParams.assign(2 * n, 0.0);

  QelSoftwareConfiguration* configuration = _SoftwareConfiguration.GetSoftwareConfiguration();
  for (int i = 0; i < n; ++i) {
    const QelCrvLimits limits = _CompositeCurve->GetCurveLimits(i);
    QelCrvLengths* lengths =
        _Curves[i] ? QelCreateQelCrvLengths(configuration, _Curves[i], QelSkillAdvanced) : nullptr;
    // A curve without an operator keeps a null entry, so that indices still match the curves;
    // EvalOne() and GetGlobalParam() test for it.
    if (!lengths) {
      QelVyrnull();
      continue;
    }
    _CurveLengthOps[i].reset(lengths);
    lengths->SetCurveInterval(limits.GetLowValue(), limits.GetHighValue());
    lengths->SetTolerance(_LengthOpTolerance);
    lengths->Run();
  }

  _Length = 0;
  for (int i = 0; i < n; ++i) {
    double length = 0;
    // A curve that could not be measured counts as length 0, and its two breaks coincide. Lengths
    // 2, none and 6 give cumulated lengths 0, 2, 2, 8 and breaks 0, 0.25, 0.25, 1.
    if (_CurveLengthOps[i]) {
      length = _CurveLengthOps[i]->GetCurveLength();
    } else {
      QelVyrnull();
    }
    _CumulatedLengths[i + 1] = _CumulatedLengths[i] + length;
    _Length += length;
  }
  TraceComputation();
  QelVyrOutput::GetOut() << "\n";

  // A chain without length still gets breaks: even ones, so that every curve keeps a piece.
  for (int i = 1; i <= n; ++i) {
    _Breaks[i] = _Length > 0 ? _CumulatedLengths[i] / _Length : static_cast<double>(i) / n;
  }
  for (int i = 0; i < n; ++i) {
    const QelCrvLimits limits = _CompositeCurve->GetCurveLimits(i);
    const bool reversed = IsReversed(i);
    // The two samples follow the chain's direction: limits 1 to 3 on a reversed curve are stored
    // as 3, 1.
    _SampleParams[2 * i] = reversed ? limits.GetHighValue() : limits.GetLowValue();
    _SampleParams[2 * i + 1] = reversed ? limits.GetLowValue() : limits.GetHighValue();
  }
  // A fresh entry has curve -1 and no orders, so no answer from before this computation can be
  // returned.
  _LastEval = std::make_unique<LastEval>();
  Dump(0);
}

double QelFrFCompositeCurveMappingCx7::PullOntoEnds(double t, int curve, bool nearBorder) const {
  if (!_SnapAnywhere && !nearBorder) return t;
  const double resolution = _Tolerance->GetNoiseLength();
  const double window = _Tolerance->GetFineLength();
  const double start = StartParam(curve);
  const double end = EndParam(curve);
  // The product is negative only strictly between the ends, whichever of them is the larger, so
  // reversed curves need no case of their own.
  const bool inside = (end - t) * (start - t) < 0;
  const double limitedShift = std::abs(end - start) * QelMathh2 / 2;

  for (const double target : {start, end}) {
    const double gap = target - t;
    if (!(std::abs(gap) < window) || gap == 0) continue;
    // Within the noise length the permissions are not asked. From there up to the fine length, the
    // pull needs the one for the side of the ends on which t started.
    if (std::abs(gap) > resolution && !(inside ? _MapInside : _MapOutside)) continue;
    // From this level on, a pull is also capped at a share of the curve's own parameter range,
    // which matters where that range is not much wider than the window.
    if (_VyrLevel < QelVyrVersionLevel_Sweep_MappingWithLimitedShiftOnBorder ||
        std::abs(gap) <= limitedShift) {
      t = target;
    }
  }
  return t;
}

bool QelFrFCompositeCurveMappingCx7::EvalOne(double w, int curve, int orders, double* out) const {
  const int piece = LocatePolynomOnCurve(w, curve);
  const QelCrvLengths* lengths =
      piece < static_cast<int>(_CurveLengthOps.size()) ? _CurveLengthOps[piece].get() : nullptr;
  if (!lengths) {
    QelVyrnull();
    std::fill(out, out + CountOrders(orders), 0.0);
    return false;
  }
  const bool reversed = IsReversed(curve);
  const double epsilon = _Tolerance->GetZeroRatio();

  const double width = _Breaks[piece + 1] - _Breaks[piece];
  // The operator measures from the low end of the limits, so a reversed curve counts back from its
  // far break. With breaks 0.25 and 1, total length 8 and w = 0.4, the distance is 0.6 reversed
  // and 0.15 otherwise, giving lengths 4.8 and 1.2.
  const double distance = reversed ? _Breaks[piece + 1] - w : w - _Breaks[piece];
  double shifted = distance;
  bool nearBorder = false;
  if (distance < epsilon) {
    // A w beyond the break by more than epsilon is not near the border, yet the shift below still
    // brings it to the end of the piece.
    nearBorder = distance > -epsilon;
    if (_ShiftOnBorder) shifted = 0;
  }
  if (width - distance < epsilon) {
    nearBorder = nearBorder || width - distance > -epsilon;
    if (_ShiftOnBorder) shifted = width;
  }
  const double length = shifted * _Length;

  // t and its derivatives by the length along the curve from the low end of its limits.
  const int asked = CountOrders(orders);
  const int highest = (orders & 8) ? 3 : (orders & 4) ? 2 : (orders & 2) ? 1 : 0;
  double t[4] = {0, 0, 0, 0};
  // A single order up to the second is fetched alone into its own slot; several orders, or the
  // third, take the form that fills the array.
  if (asked == 1 && !(orders & 8)) {
    t[highest] = lengths->GetCurveParamFromLength(length, highest);
    if (highest == 0) t[0] = PullOntoEnds(t[0], curve, nearBorder);
  } else {
    lengths->GetCurveParamFromLength(length, highest, t);
    t[0] = PullOntoEnds(t[0], curve, nearBorder);
  }
  // Length runs against w on a reversed curve, so the odd derivatives change sign and the second
  // keeps its own.
  if (reversed) {
    t[1] = -t[1];
    t[3] = -t[3];
  }
  // By the chain rule each order brings one more factor of the total length: 8, 64 and 512 for a
  // length of 8.
  t[1] *= _Length;
  t[2] *= _Length * _Length;
  t[3] *= _Length * _Length * _Length;
  for (int order = 0; order <= highest; ++order) {
    // A w far past the chain continues its curve past the finite parameters.
    if ((orders & (1 << order)) && !std::isfinite(t[order])) {
      RaiseUnmappable(
          QelDescribeValue("%g continues curve %d past the finite parameters", w, curve + 1), "w");
    }
  }
  // The asked orders are packed without gaps: mask 5 writes t, then the second derivative.
  for (int order = 0; order < 4; ++order) {
    if (orders & (1 << order)) *out++ = t[order];
  }
  return true;
}

void QelFrFCompositeCurveMappingCx7::LocateOnCurves(int orders, int count, const double* w,
                                                    const int* curves, double* out) const {
  const int asked = CountOrders(orders);
  if (asked == 0) return;
  if (!_CompositeCurve || _Breaks.size() < 2) return QelVyrnull();
  LastEval* last = _LastEval.get();
  if (count == 1 && last && last->curve == curves[0] && last->w == w[0]) {
    if (last->orders == orders) {
      std::copy(last->values, last->values + asked, out);
      return;
    }
    // t alone is worked out as it is among its derivatives, and it leads them.
    if (orders == 1 && (last->orders & 1)) {
      out[0] = last->values[0];
      return;
    }
  }
  // Only an answer that was computed goes into the cache.
  bool lastComputed = false;
  for (int i = 0; i < count; ++i) {
    double* values = out + i * asked;
    if (curves[i] < 0 || curves[i] >= CurveCount()) {
      QelVyrnull();
      std::fill(values, values + asked, 0.0);
      lastComputed = false;
      continue;
    }
    lastComputed = EvalOne(w[i], curves[i], orders, values);
  }
  // The flag tells of the batch's last item alone, and stays false for an empty batch, so count -
  // 1 is a valid index here.
  if (last && lastComputed) {
    *last = {w[count - 1], curves[count - 1], orders, {}};
    std::copy(out + (count - 1) * asked, out + count * asked, last->values);
  }
}

double QelFrFCompositeCurveMappingCx7::GetGlobalParam(int curve, double param, int* found) const {
  int ignored = 0;
  int& isFound = found ? *found : ignored;
  isFound = 0;
  if (!CheckCurve(curve)) return 0.0;
  const double resolution = _Tolerance->GetNoiseLength();
  // An end is within the noise length of the parameter: along the curve from the level, for on
  // an arc narrower than its length a step of parameter is far longer (a first arc 2e-12 wide took
  // a w of 0.37 back to 0); before it, of the parameter itself.
  const bool alongTheCurve = _VyrLevel >= QelVyrVersionLevel_Mapping_EndsWithinALength;
  // This test comes before the operator is needed, so below the level an end is found even on a
  // curve that has none.
  if (!alongTheCurve && std::abs(param - StartParam(curve)) < resolution) {
    isFound = 1;
    return _Breaks[curve];
  }
  if (!alongTheCurve && std::abs(param - EndParam(curve)) < resolution) {
    isFound = 1;
    return _Breaks[curve + 1];
  }
  const QelCrvLengths* lengths = _CurveLengthOps[curve].get();
  if (!lengths) {
    QelVyrnull();
    return 0.0;
  }
  double s = lengths->GetLengthFromCurveParam(param, 0);
  // For cumulated lengths 2 and 8 and a measured 3, s is 5 either way: 2 + 3 forward, 8 - 3
  // reversed. Over the total of 8 that is w = 0.625.
  s = IsReversed(curve) ? _CumulatedLengths[curve + 1] - s : _CumulatedLengths[curve] + s;
  if (alongTheCurve && std::abs(s - _CumulatedLengths[curve]) < resolution) {
    isFound = 1;
    // The stored break is returned, not a quotient, so that neighbouring curves give the same w at
    // their junction.
    return _Breaks[curve];
  }
  if (alongTheCurve && std::abs(s - _CumulatedLengths[curve + 1]) < resolution) {
    isFound = 1;
    return _Breaks[curve + 1];
  }
  const double margin = _LengthTolerance * 10;
  // A length past the curve by up to ten fine lengths is accepted unclamped, so the w returned may
  // lie slightly outside the curve's breaks.
  if (s < _CumulatedLengths[curve] - margin || s > _CumulatedLengths[curve + 1] + margin) {
    RaiseUnmappable(QelDescribeValue(
        "the length %.17g of the parameter on curve %d is not "
        "between %.17g and %.17g, within %g",
        s, curve + 1, _CumulatedLengths[curve], _CumulatedLengths[curve + 1], margin));
  }
  isFound = 1;
  return _Length > 0 ? s / _Length : _Breaks[curve];
}

}  // namespace galvorn
