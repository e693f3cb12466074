/*
 * Maps w, the share of arc length covered along a chain of curves, from 0 to 1, to a curve
 * parameter t, with one polynomial t(w) per piece. Compute measures the curves first, because
 * steps, breaks and derivatives depend on those lengths, then builds the pieces. Locate and
 * LocateOnCurves evaluate them, and GetGlobalParam goes the other way by solving one piece for a
 * given t. Breaks, samples and pieces share one layout set by _NbPointsPerCurve, so that count may
 * change only together with a rebuild.
 */
#include "curve/composite/mapping/unprecise_mapping.h"

#include <algorithm>
#include <cmath>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

// The orientation signs only t': it would enter t'' squared, and (-1)^2 is 1. With C' = (2, 0),
// C'' = (1, 0), a length of 10 and orientation 1, the speed is 2, t' is 10 / 2 = 5 and t'' is -2 *
// 100 / 16 = -12.5.
QelFrFUnpreciseCompositeCurveMapping::SampleDerivatives
QelFrFUnpreciseCompositeCurveMapping::DerivativesAt(const QelCurve& curve, const QelCrvParam& param,
                                                    int orientation, double length,
                                                    double epsilon) {
  QelMathVector first, second;
  curve.Eval(param, QelCrvEvalCommand::EvalUpToSecondDerivative, nullptr, &first, &second);
  const double speed = first.Norm();
  if (speed < epsilon) {
    throw QelGeoObInError("GeoObInDegeneratedCurve_ERR_1010", "QelGeometricObjects");
  }
  const double speed2 = speed * speed;
  return {param.GetParam(), orientation * length / speed,
          -first.Dot(second) * length * length / (speed2 * speed2)};
}

QelFrFUnpreciseCompositeCurveMapping::QelFrFUnpreciseCompositeCurveMapping(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, bool followSpeed,
    double lengthShare, bool withinLengthAccuracy, bool onOneLengthTable)
    : QelFrFCompositeCurveMappingCx2(factory, configuration),
      _FollowSpeed(followSpeed),
      _LengthShare(lengthShare),
      _WithinLengthAccuracy(withinLengthAccuracy),
      _OnOneLengthTable(onOneLengthTable) {}

QelFrFUnpreciseCompositeCurveMapping::~QelFrFUnpreciseCompositeCurveMapping() { Reset(); }

void QelFrFUnpreciseCompositeCurveMapping::SetMapOnCurveLimits(int /*inside*/, int /*outside*/) {
  QelVyrOutput::GetOut()
      << "QelFrFCompositeCurveMappingCx2::SetMapOnCurveLimits :: Jamais de recalage \n";
}

// Empty _Pieces mark the mapping as not built: EvalPolynoms and GetGlobalParam both test them
// before they index the breaks and samples.
void QelFrFUnpreciseCompositeCurveMapping::Reset() {
  _Pieces.clear();
  QelFrFCompositeCurveMappingCx2::Reset();
}

void QelFrFUnpreciseCompositeCurveMapping::MeasureCurves() {
  const int n = CurveCount();
  const double resolution = _Tolerance->GetNoiseLength();
  _CurveLengths.assign(n, 0.0);
  _Length = 0;
  for (int i = 0; i < n; ++i) {
    const QelCrvLimits limits = _CompositeCurve->GetCurveLimits(i);
    const QelMassProperties1D mass(_SoftwareConfiguration.GetSoftwareConfiguration(), _Curves[i]);
    const double length = mass.GetLengthFromParams(limits.GetLow(), limits.GetHigh());
    _CurveLengths[i] = length;
    // Written as a negation so that a NaN length, for which `>` is false, is refused along with
    // zero and short ones.
    if (!(length > resolution)) {
      RaiseUnmappable(QelDescribeValue("curve %d is %g long, not above the resolution %g", i + 1,
                                       length, resolution));
    }
    _Length += length;
  }
}

void QelFrFUnpreciseCompositeCurveMapping::TraceLevel() const {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  TraceComputation();
  if (_VyrLevel < GetKqfVyrLevel()) {
    out << "(unprecisedeprecatedmapping) VyrLevel=" << _VyrLevel;
  } else {
    out << "(unprecisedeprecatedmapping) VyrLevel=Kqf  <---- Calling software to migrate";
  }
  out << "\n";
}

void QelFrFUnpreciseCompositeCurveMapping::Compute() {
  if (!_CompositeCurve) return QelVyrnull();
  MeasureCurves();
  TraceLevel();
  if (_Length < _Tolerance->GetNoiseLength()) QelVyrnull();
  if (_FollowSpeed)
    BuildSpeedFollowingPieces();
  else
    BuildEvenPieces();
  Dump(0);
}

// Tries quintics with N, 2N and 4N points a curve, for example 5, 10 and 20. The third failure
// doubles the count once more, but the linear build that follows sets it to 2, so that doubling
// has no effect.
void QelFrFUnpreciseCompositeCurveMapping::BuildEvenPieces() {
  bool built = false;
  for (int attempt = 0; attempt < 3 && !built; ++attempt) {
    built = BuildPieces(0) == 0;
    if (!built) _NbPointsPerCurve *= 2;
  }
  if (!built && BuildPieces(1) != 0) {
    RaiseUnmappable(
        QelDescribeValue("no pieces follow its lengths with %d points a curve", _NbPointsPerCurve));
  }
}

int QelFrFUnpreciseCompositeCurveMapping::BuildPieces(int linear) {
  if (!_CompositeCurve) {
    QelVyrnull();
    return 0;
  }
  Reset();
  if (linear) _NbPointsPerCurve = 2;
  const int n = CurveCount();
  const int N = _NbPointsPerCurve;
  // Neighbouring curves share a break but not a sample. With 2 curves of 3 points there are 2 * 2
  // + 1 = 5 breaks, 4 pieces and 6 samples: samples 2 and 3 both lie at break 2, one ending a
  // curve and the other starting the next.
  const int breaks = (N - 1) * n + 1;
  _Pieces.resize(breaks - 1);
  _Breaks.assign(breaks, 0.0);
  _CumulatedLengths.assign(breaks, 0.0);
  _SampleParams.assign(N * n, 0.0);

  QelMathAttrScaleOption scaleOption(1, 0);
  scaleOption.SetFlag(1);
  const QelSoftwareConfiguration* configuration =
      _VyrLevel >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV12
          ? _SoftwareConfiguration.GetSoftwareConfiguration()
          : nullptr;
  PieceCursor cursor;
  for (int i = 0; i < n; ++i) {
    if (!_Curves[i]) {
      QelVyrnull();
      return 0;
    }
    if (!BuildCurvePieces(i, linear, scaleOption, configuration, cursor)) {
      Reset();
      return 1;
    }
  }
  // The last break is set to exactly 1, and the last length to _Length, because the sum of rounded
  // steps can end slightly beside them.
  _CumulatedLengths[breaks - 1] = _Length;
  _Breaks[breaks - 1] = 1;
  _SampleParams[N * n - 1] = cursor.lastT;
  return 0;
}

// Leaves cursor.k on the curve's last break, so that the next curve writes that break again before
// it moves on. Each polynomial takes the offset from its own first break, from 0 to the piece's
// width, not w itself.
bool QelFrFUnpreciseCompositeCurveMapping::BuildCurvePieces(
    int i, int linear, QelMathAttrScaleOption& scaleOption,
    const QelSoftwareConfiguration* configuration, PieceCursor& cursor) {
  const double epsilon = _Tolerance->GetZeroRatio();
  const double linearEpsilon = _Tolerance->GetZeroRatio();
  const int N = _NbPointsPerCurve;
  int& k = cursor.k;
  const QelCurve* curve = _Curves[i];
  const QelCrvLimits limits = _CompositeCurve->GetCurveLimits(i);
  const int orientation = IsReversed(i) ? -1 : 1;
  const QelCrvParam start(orientation == 1 ? 0.0 : 1.0, limits);
  const QelCrvParam end(orientation == 1 ? 1.0 : 0.0, limits);

  // The first break of a curve is the last of the one before: it gets the same value again.
  _CumulatedLengths[k] = k == 0 ? 0 : _CumulatedLengths[k - 1] + std::abs(cursor.step);
  _Breaks[k] = _CumulatedLengths[k] / _Length;
  ++k;
  _SampleParams[cursor.sample++] = start.GetParam();

  SampleDerivatives from = DerivativesAt(*curve, start, orientation, _Length, epsilon);
  // Replaced only now, since the first break above still needed the step of the curve before. The
  // step is signed because a reversed curve is walked against its parameter: one 6 long with 4
  // points steps by -2, while the cumulated lengths grow by 2.
  const double step = cursor.step = orientation * _CurveLengths[i] / (N - 1);
  const QelMassProperties1D mass(curve);
  QelCrvParam previous = start;
  for (int j = 1; j < N; ++j) {
    // The last sample takes the limit itself, so that errors of the walk by length do not move the
    // curve's end.
    const QelCrvParam at = j == N - 1 ? end : mass.GetParamFromLength(previous, step);
    const SampleDerivatives to = DerivativesAt(*curve, at, orientation, _Length, epsilon);
    _CumulatedLengths[k] = _CumulatedLengths[k - 1] + std::abs(step);
    _Breaks[k] = _CumulatedLengths[k] / _Length;
    _SampleParams[cursor.sample++] = to.t;
    const double width = _Breaks[k] - _Breaks[k - 1];

    if (!linear) {
      auto piece = std::make_unique<QelMathQuinticX>(from.t, from.first, from.second, to.t,
                                                     to.first, to.second, width);
      // A quintic that turns back would reach one t at several w, and GetGlobalParam could not
      // invert it.
      if (!piece->IsMonotone(QelMathInterval(0, width), *_Tolerance, &scaleOption, configuration)) {
        return false;
      }
      _Pieces[k - 1] = std::move(piece);
    } else {
      // Guards the division by the width below. A line from t = 0 to t = 2 over a width of 0.5 has
      // slope 4.
      if (width < linearEpsilon) {
        RaiseUnmappable(QelDescribeValue("piece %d is %g wide, below %g", k, width, linearEpsilon));
      }
      _Pieces[k - 1] = std::make_unique<QelMathLinearX>(from.t, (to.t - from.t) / width);
    }
    from = to;
    previous = at;
    cursor.lastT = to.t;
    if (j < N - 1) ++k;
  }
  return true;
}

// Bits 1, 2, 4 and 8 of `orders` ask for t and its first, second and third derivatives. The values
// asked for are packed without gaps: orders = 5 writes t then t'', two places of `out` for a w.
// Mode 0 finds the curve from w and writes it to `curves`; mode 1 reads the curve from there.
void QelFrFUnpreciseCompositeCurveMapping::EvalPolynoms(int mode, int orders, int count,
                                                        const double* w, int* curves,
                                                        double* out) const {
  if (!(orders & 15)) return;
  if (_Pieces.empty()) return QelVyrnull();
  for (int i = 0; i < count; ++i) {
    int piece = 0;
    if (mode == 0) {
      piece = LocatePolynom(w[i]);
      curves[i] = CurveOfPiece(piece);
    } else {
      piece = LocatePolynomOnCurve(w[i], curves[i]);
    }
    const QelMathPolynomX* polynom = _Pieces[piece].get();
    if (!polynom) {
      QelVyrnull();
      continue;
    }
    const double x = w[i] - _Breaks[piece];
    double values[4] = {0, 0, 0, 0};
    if (orders & 7) polynom->Eval(x, orders & 7, &values[0], &values[1], &values[2]);
    if (orders & 8) values[3] = polynom->EvalThirdDeriv(x);
    // A quintic continued far past its piece leaves the doubles: that w has no parameter.
    if (!std::all_of(values, values + 4, [](double v) { return std::isfinite(v); })) {
      RaiseUnmappable(QelDescribeValue("%g continues piece %d, from %g to %g, past the finite "
                                       "parameters",
                                       w[i], piece + 1, _Breaks[piece], _Breaks[piece + 1]),
                      "w");
    }
    if (_VyrLevel >= QelVyrVersionLevel_Mapping_UnprecisePiecesEndOnTheirSamples) {
      values[0] = OnEndSamples(piece, w[i], values[0]);
    }
    for (int order = 0; order < 4; ++order) {
      if (orders & (1 << order)) *out++ = values[order];
    }
  }
}

// Piece k of curve i lies between the samples k + i and k + i + 1: each curve has one sample more
// than pieces.
double QelFrFUnpreciseCompositeCurveMapping::OnEndSamples(int piece, double w, double value) const {
  // With 3 points a curve, piece 2 is the first of curve 1 and lies between samples 3 and 4. At
  // break 2, piece 1 therefore gives sample 2, the end of curve 0, and piece 2 gives sample 3.
  const int start = piece + CurveOfPiece(piece);
  if (w == _Breaks[piece]) return _SampleParams[start];
  if (w == _Breaks[piece + 1]) return _SampleParams[start + 1];
  return value;
}

void QelFrFUnpreciseCompositeCurveMapping::Locate(int orders, int count, const double* w,
                                                  int* curves, double* out) const {
  EvalPolynoms(0, orders, count, w, curves, out);
}

// The cast relies on mode 1 only reading `curves`.
void QelFrFUnpreciseCompositeCurveMapping::LocateOnCurves(int orders, int count, const double* w,
                                                          const int* curves, double* out) const {
  EvalPolynoms(1, orders, count, w, const_cast<int*>(curves), out);
}

double QelFrFUnpreciseCompositeCurveMapping::GetGlobalParam(int curve, double param,
                                                            int* found) const {
  int ignored = 0;
  int& isFound = found ? *found : ignored;
  if (!_CompositeCurve || curve < 0 || curve >= _CompositeCurve->GetNumberOfCurves() ||
      _Pieces.empty()) {
    QelVyrnull();
    return 0.0;
  }
  isFound = 0;
  const int N = _NbPointsPerCurve;
  const double resolution = _Tolerance->GetNoiseLength();
  const double epsilon = _Tolerance->GetZeroRatio();
  // A parameter on a sample gets its break without a search. With 3 points a curve, sample 2 of
  // curve 1 is _SampleParams[3 + 2] and maps to _Breaks[2 + 2].
  for (int j = 0; j < N; ++j) {
    if (std::abs(param - _SampleParams[N * curve + j]) < resolution) {
      isFound = 1;
      return _Breaks[(N - 1) * curve + j];
    }
  }

  // The piece that ends past the parameter, in the direction of the chain.
  const bool forward = !IsReversed(curve);
  const int first = (N - 1) * curve;
  // The last piece is kept for a parameter beyond the last sample; one before the first sample
  // gets the first piece. On a reversed curve with samples 1, 0.6 and 0, the parameter 0.7 falls
  // in the first piece, as 0.6 < 0.7.
  int piece = first + N - 2;
  for (int k = first; k <= first + N - 2; ++k) {
    const double end = _SampleParams[N * curve + (k - first) + 1];
    if (forward ? param < end : end < param) {
      piece = k;
      break;
    }
  }
  const std::unique_ptr<QelMathPolynomX> difference(Difference(_Pieces[piece].get(), param));
  if (!difference) {
    QelVyrnull();
    return 0.0;
  }
  const double low = StartParam(curve);
  const double high = EndParam(curve);
  if (std::abs(high - low) < resolution) {
    RaiseUnmappable(QelDescribeValue("curve %d runs from %.17g to %.17g, less than %g", curve + 1,
                                     low, high, resolution));
  }

  // The search reaches a little beyond the piece, more for a parameter outside the curve.
  const double q = 10 / (high - low);
  // On a reversed curve `high - low` and q are negative, which keeps the margins positive. From 0
  // to 2, q is 5 and the parameter -0.1 widens the search by 0.1 * 5 = 0.5; from 2 to 0, q is -5
  // and 2.1 gives the same 0.5.
  const bool before = forward ? param < low : param > low;
  const bool after = forward ? param > high : param < high;
  const double marginLow = before ? std::max((low - param) * q, epsilon) : epsilon;
  const double marginHigh = after ? std::max((param - high) * q, epsilon) : epsilon;
  const double width = _Breaks[piece + 1] - _Breaks[piece];

  // The tolerance goes to the search only when it is scaled; the configuration from the level
  // that deploys it.
  const QelMathAttrTolObject toleranceAttribute(*_Tolerance);
  QelMathAttrScaleOption scaleOption(1, 0);
  scaleOption.SetFlag(1);
  QelMathAttrList attributes;
  if (QelTolerance_IsScaleNeeded(*_Tolerance)) attributes.Append(&toleranceAttribute);
  attributes.Append(&scaleOption);
  const QelSoftwareConfiguration* configuration =
      _VyrLevel >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV12
          ? _SoftwareConfiguration.GetSoftwareConfiguration()
          : nullptr;
  QelMathSetOfPointsND roots(1);
  const QelMathDiagnostic diagnostic = difference->Solve(
      QelMathInterval(-marginLow, width + marginHigh), roots, &attributes, configuration);
  // Several roots would be ambiguous, so anything but one is refused. The root is an offset within
  // the piece, hence the break added to it below.
  if (diagnostic != 0 || roots.GetNumberOfPoints() != 1) {
    RaiseUnmappable(QelDescribeValue("%d parameters, not 1, give the length asked (diagnostic %d)",
                                     roots.GetNumberOfPoints(), static_cast<int>(diagnostic)));
  }
  isFound = 1;
  return _Breaks[piece] + roots.GetPoint(0)[0];
}

}  // namespace galvorn
