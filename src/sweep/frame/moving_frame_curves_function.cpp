/*
 * Evaluates two curves together at one parameter t: a point of the spine, and the same point
 * pushed a distance s along the unit tangent. The constructor fixes the limits, orientation and
 * length. Both evaluators then divide t by that length, ask the mapping for a curve and its local
 * parameter, and evaluate the spine there. They share the curve index, which each evaluation
 * overwrites with the one the mapping returned. Check should give 0 before they are used, since
 * they divide by the length.
 */
#include "sweep/frame/moving_frame_curves_function.h"

#include <algorithm>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"

namespace galvorn {

QelMovingFrameCurvesFunction::QelMovingFrameCurvesFunction(QelGeoFactory* factory,
                                                           const QelFrFCompositeCurve* spine,
                                                           QelFrFCompositeCurveMapping* mapping,
                                                           int curveIndex)
    : QelMultiCurveFunction(2, factory), _Spine(spine), _Mapping(mapping), _CurveIndex(curveIndex) {
  SetFirstDerivativeAvailable(true);
  if (spine) _Orientation = spine->GetOrientation(curveIndex) == -1 ? -1 : 1;
  if (mapping) _Length = mapping->GetLength();
  if (!spine || !mapping) return;
  const QelCrvLimits limits = spine->GetCurveLimits(curveIndex);
  // A reversed curve may map its low limit to the larger global parameter, so the pair is sorted
  // below. With length 200 and mapped values 0.75 and 0.25, the limits become 50 and 150.
  const double a = mapping->GetGlobalParam(curveIndex, limits.GetLowValue());
  const double b = mapping->GetGlobalParam(curveIndex, limits.GetHighValue());
  const double low = _Length * std::min(a, b), high = _Length * std::max(a, b);
  QelRawColldouble& bounds = *GetListOfLimits();
  bounds.RemoveAll();
  for (int curve = 0; curve < 2; ++curve) {
    bounds.Append(low);
    bounds.Append(high);
  }
}

int QelMovingFrameCurvesFunction::Check() {
  if (!_Spine) return 1;
  if (!_Mapping) return 2;
  if (_Length < _Spine->GetTolerance().GetNoiseLength()) return 3;
  return 0;
}

void QelMovingFrameCurvesFunction::EvalAllPoints(double t, double* values) {
  if (!_Spine || !_Mapping) {
    QelVyrnull();
    return;
  }
  const double s = _Spine->GetTolerance().GetScale();
  const double u = t / _Length;
  int curve = _CurveIndex;
  double p = 0.0;
  _Mapping->EvalCurveParams(&u, 1, 1, &curve, &p);
  _CurveIndex = curve;
  double point[3], first[3];
  _Spine->EvalByEquations(curve, p, 3, point, first);
  const QelMathVector tangent(first);
  const double norm = tangent.Norm();
  // A zero tangent has no direction, so the second curve then falls on the first and no division
  // by zero takes place.
  const QelMathVector shifted =
      norm > 0.0 ? QelMathVector(point) + tangent * (s / norm) : QelMathVector(point);
  for (int i = 0; i < 3; ++i) {
    values[i] = point[i];
    values[3 + i] = shifted[i];
  }
}

// Y0 = T = dp T1, with dp the orientation times the mapping's derivative over k; with
// A = dp^2 T2 + d2p T1, Y1 = T + s (A - (A.T / |T|^2) T) / |T|. The chain negates T1 on a reversed
// curve, so d2p takes the orientation as dp does.
void QelMovingFrameCurvesFunction::EvalAllFirstDerivs(double t, double* values) {
  if (!_Spine || !_Mapping) {
    QelVyrnull();
    return;
  }
  const double s = _Spine->GetTolerance().GetScale();
  const double u = t / _Length;
  int curve = _CurveIndex;
  double p = 0.0, dp = 0.0, d2p = 0.0;
  _Mapping->EvalCurveParams(&u, 1, 7, &curve, &p, &dp, &d2p);
  _CurveIndex = curve;
  dp = _Orientation * dp / _Length;
  d2p = _Orientation * d2p / (_Length * _Length);
  double first[3], second[3];
  // Only derivatives are needed here, so the point's place is null.
  _Spine->EvalByEquations(curve, p, 6, nullptr, first, second);
  const QelMathVector t1(first), t2(second);
  const QelMathVector tangent = t1 * dp;
  const QelMathVector a = t2 * (dp * dp) + t1 * d2p;
  const double norm2 = tangent.SquareNorm();
  QelMathVector shifted = tangent;
  if (norm2 > 0.0) {
    // Only the part of A across T turns the unit tangent. With T = (2,0,0), A = (3,4,0) and s = 1,
    // the part along T is (3,0,0), the rest (0,4,0) is halved, and Y1 = (2,2,0).
    shifted = tangent + (a - tangent * (a.Dot(tangent) / norm2)) * (s / std::sqrt(norm2));
  }
  for (int i = 0; i < 3; ++i) {
    values[i] = tangent[i];
    values[3 + i] = shifted[i];
  }
}

}  // namespace galvorn
