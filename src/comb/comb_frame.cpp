// The base curve, the support normal and the local frame of a comb.

#include <algorithm>
#include <cmath>

#include "galvorn/comb/comb.h"
#include "galvorn/platform/analysis/local_analysis.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/spline_curve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

// Evaluates a comb's base curve, the normal of its support and the local frame (F1, T, F3) built
// from them. EvalCrv reads the three coordinate equations; EvalCrvDir turns their derivatives into
// a unit tangent, asking TangentWhereTheCurveStandsStill for a direction where D1 vanishes, and
// EvalNormalAndDeriv reads the support through the parametric curve. EvalLocalCoordSystem joins
// tangent and normal into the frame and hands a QelError back as an object instead of letting it
// propagate. In these frame methods a null derivative pointer skips the work for that derivative.
void QelFrFComb::EvalCrv(double t, int mask, double* point, double* first, double* second) const {
  // The mask adds 1 for the point, 2 for the first derivative and 4 for the second. The listed
  // sums go to the equation in one call; 5, for instance, is split into a call with 1 and a call
  // with 4. An output whose bit is off is not written, so its pointer may be null.
  const bool combined = mask == 1 || mask == 2 || mask == 3 || mask == 4 || mask == 6;
  for (int i = 0; i < 3; ++i) {
    double value = 0.0;
    double d1 = 0.0;
    double d2 = 0.0;
    if (combined) {
      _Equations[i]->Eval(t, mask, &value, &d1, &d2);
    } else {
      if (mask & 1) _Equations[i]->Eval(t, 1, &value, &d1, &d2);
      if (mask & 2) _Equations[i]->Eval(t, 2, &value, &d1, &d2);
      if (mask & 4) _Equations[i]->Eval(t, 4, &value, &d1, &d2);
    }
    if (mask & 1) point[i] = value;
    if (mask & 2) first[i] = d1;
    if (mask & 4) second[i] = d2;
  }
}

QelMathVector QelFrFComb::TangentWhereTheCurveStandsStill(double t) const {
  const QelMathVector zero;
  if (GetVyrLevel() < QelVyrVersionLevel_Comb_FrameAlongTheCurveWhereItStandsStill) return zero;
  const double low = _Limits.GetLowValue(), high = _Limits.GetHighValue();
  // The reach grows with the parameter range but stays at one LengthEpsilon or more: a range of 10
  // gives ten epsilons, a range of 0.1 gives one.
  const double reach = LengthEpsilon() * std::max(1.0, high - low);
  const bool atLow = std::fabs(t - low) <= reach, atHigh = std::fabs(t - high) <= reach;
  // Equal flags mean that t lies at neither end or, on a range within the reach, at both. No
  // single side can then be chosen, and the null vector is the answer.
  if (atLow == atHigh) return zero;
  // Near an end t1 where D1 vanishes, C = C(t1) + D2 (t - t1)^2 / 2 + ...: the curve leaves the
  // low end along D2 and the high one, read forwards, along -D2.
  double d2[3] = {};
  EvalCrv(t, 4, nullptr, nullptr, d2);
  const QelMathVector second = QelMathVector(d2);
  const double norm = second.Norm();
  if (norm < LengthEpsilon()) return zero;
  // D2 = (0, 0, 4) gives (0, 0, 1) at the low end and (0, 0, -1) at the high end.
  return second * ((atHigh ? -1.0 : 1.0) / norm);
}

// dT = (D2 - (D2.T) T) / |D1|, the derivative of D1 / |D1|. Where D1 vanishes at an end of the
// curve, from the level of the frame along a curve that stands still, T is the direction in which
// the curve leaves that end and dT is left null.
void QelFrFComb::EvalCrvDir(double t, double* tangent, double* tangentDerivative) const {
  double d1[3] = {};
  double d2[3] = {};
  const QelMathVector zero;
  if (tangentDerivative) {
    EvalCrv(t, 6, nullptr, d1, d2);
    const QelMathVector first = QelMathVector(d1);
    const double norm = first.Norm();
    // Tested before the division by the norm. Both outputs are still filled, but the tangent
    // itself is null when no end direction could be found.
    if (norm < LengthEpsilon()) {
      TangentWhereTheCurveStandsStill(t).GetCoord(tangent);
      zero.GetCoord(tangentDerivative);
      return;
    }
    const QelMathVector unit = first * (1.0 / norm);
    // With D1 = (2, 0, 0) and D2 = (4, 6, 0), unit is (1, 0, 0) and scaled is (2, 3, 0); taking
    // off the part along unit leaves (0, 3, 0).
    const QelMathVector scaled = QelMathVector(d2) * (1.0 / norm);
    unit.GetCoord(tangent);
    (scaled - scaled.Dot(unit) * unit).GetCoord(tangentDerivative);
    return;
  }
  EvalCrv(t, 2, nullptr, d1, nullptr);
  const QelMathVector first = QelMathVector(d1);
  const double norm = first.Norm();
  (norm > LengthEpsilon() ? first * (1.0 / norm) : TangentWhereTheCurveStandsStill(t))
      .GetCoord(tangent);
}

void QelFrFComb::EvalPoint(const QelCrvParam& param, QelMathPoint& point) const {
  double p[3] = {};
  EvalCrv(param.GetParam(), 1, p, nullptr, nullptr);
  QelMathVector position = QelMathVector(p);
  // EvalCrv gives the base curve alone, so the displacement of the deformation spline has to be
  // added here.
  if (_DeformationSpline) position += QelMathVector(_DeformationSpline->EvalPoint(param));
  point = QelMathPoint(position);
}

// dN = u' dN/du + v' dN/dv. A normal that cannot be evaluated is refused, with or without its
// derivative: the evaluator's leftovers are no answer.
void QelFrFComb::EvalNormalAndDeriv(double t, double* normal, double* normalDerivative) const {
  if (!_PCurve) QelVyrRaiseNull();
  const QelMathFunctionX* uOf = nullptr;
  const QelMathFunctionX* vOf = nullptr;
  _PCurve->GetUVEquations(uOf, vOf);
  QelMathVector n;
  if (!normalDerivative) {
    if (!_NormalEvaluator.EvalNormal(n, uOf->Eval(t), vOf->Eval(t))) {
      QelRaiseInvalidValue(QelInputErrorClass::kOperator, "support normal",
                           QelDescribeValue("the support has no normal at (%.17g, %.17g), "
                                            "parameter %.17g of the curve",
                                            uOf->Eval(t), vOf->Eval(t), t));
    }
    n.GetCoord(normal);
    return;
  }
  double u = 0.0;
  double du = 0.0;
  double v = 0.0;
  double dv = 0.0;
  // Mask 3 asks for value and derivative together; du and dv are the weights of the chain rule
  // below.
  uOf->Eval(t, 3, &u, &du);
  vOf->Eval(t, 3, &v, &dv);
  QelMathVector nu;
  QelMathVector nv;
  if (!_NormalEvaluator.EvalNormalAndDeriv(n, nu, nv, u, v)) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "support normal",
                         QelDescribeValue("the support has no normal at (%.17g, %.17g), "
                                          "parameter %.17g of the curve",
                                          u, v, t));
  }
  n.GetCoord(normal);
  (du * nu + dv * nv).GetCoord(normalDerivative);
}

// A caller that passes df1 must pass dTangent and df3 as well, since the product rule reads both.
// After a failure the outputs may be only partly written, so error has to be tested before they
// are read.
void QelFrFComb::EvalLocalCoordSystem(std::unique_ptr<QelError>& error, double t, double* f1,
                                      double* tangent, double* f3, double* df1, double* dTangent,
                                      double* df3) const {
  error.reset();
  try {
    EvalCrvDir(t, tangent, dTangent);
    EvalNormalAndDeriv(t, f3, df3);
    const QelMathVector unitTangent = QelMathVector(tangent);
    const QelMathVector normal = QelMathVector(f3);
    // F1 = T x N: T = (1, 0, 0) and N = (0, 1, 0) give (0, 0, 1). A null tangent gives a null F1.
    unitTangent.Cross(normal).GetCoord(f1);
    if (df1) {
      (QelMathVector(dTangent).Cross(normal) + unitTangent.Cross(QelMathVector(df3))).GetCoord(df1);
    }
    DebugLocalCoordSystem(0, t, f1, tangent, f3, df1, dTangent, df3);
    // In normal mode F1 and F3 change places with their derivatives, so that zero law angles point
    // along the support normal. The swap has to follow the cross products, which need f3 to be the
    // normal.
    if (_NormalMode) {
      for (int i = 0; i < 3; ++i) {
        std::swap(f1[i], f3[i]);
        if (df1) std::swap(df1[i], df3[i]);
      }
    }
  } catch (const QelError& caught) {
    // The caught error ends with its handler; the clone is what the caller keeps.
    error = caught.Clone();
  }
}

void QelFrFComb::DebugLocalCoordSystem(int draw, double t, const double* f1, const double* tangent,
                                       const double* f3, const double* /*df1*/,
                                       const double* /*dTangent*/, const double* /*df3*/) const {
  // EvalLocalCoordSystem passes 0 for draw, so its call returns here and creates no lines.
  if (!draw || !_Factory || !_PCurve || !_Surface) return;
  const QelMathPoint origin = _Surface->EvalPoint(_PCurve->EvalSurParam(QelCrvParam(t)));
  const double length = 50.0 * GetTolerance()->GetScale();
  const double* axes[3] = {f1, tangent, f3};
  const int colours[3][3] = {{8, 4, 2}, {1, 1, 10}, {4, 9, 2}};
  for (int i = 0; i < 3; ++i) {
    const QelMathVector axis = QelMathVector(axes[i]).Normalized();
    QelLine* line = _Factory->CreateLine(origin, origin + axis * length);
    QelVyrDebug::PutColor(line, colours[i][0], colours[i][1], colours[i][2]);
  }
}

void QelFrFComb::EvalCurvatureInOneDirection(double t, const QelMathVector& direction,
                                             QelMathVector& curvature) const {
  if (!_Surface || !GetTolerance() || !_PCurve) QelVyrRaiseNull();
  const QelSurParam uv = _PCurve->EvalSurParam(QelCrvParam(t));
  QelMathVector normal;
  _Surface->EvalNormal(uv, normal);
  const QelLocalAnalysis2D analysis(_Surface, uv);
  double du = 0.0;
  double dv = 0.0;
  analysis.ProjectVector(direction, du, dv);
  // The sign of the curvature carries over to the vector: -0.5 with the normal (0, 0, 1) gives (0,
  // 0, -0.5).
  curvature = analysis.GetCurvatureAlongDirection(du, dv) * normal;
}

}  // namespace galvorn
