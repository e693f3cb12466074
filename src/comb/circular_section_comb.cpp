/*
 * Computes a direction along the path of a centre that lies between two surfaces. For each
 * surface, a point found through its pcurve is moved along the normal by a radius law, and the
 * mean of the two results is the centre; its unit tangent plus a correction law is the direction.
 * EvalCentre does this work for both the point and direction calls and the derivative, which also
 * asks it for second derivatives. The constructor locks the surfaces and curves and stores their
 * equations, which the evaluators read, and the destructor releases the locks.
 */
#include "galvorn/comb/circular_section_comb.h"

#include "galvorn/core/debug_trace.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/numerics/function/function_xy.h"

namespace galvorn {

QelCircularSectionDirectionComb::QelCircularSectionDirectionComb(
    QelFrFObject* from, int level, QelSurface* surface1, int* orientation1, QelSurface* surface2,
    int* orientation2, const QelMathFunctionX* radius, QelPCurve* pcurve1, QelPCurve* pcurve2,
    const QelMathFunctionX* parameterMap, const QelMathInterval& interval)
    : QelFrFGeneralComb(from, level) {
  qelfrfcombdebug("QelCircularSectionDirectionComb::QelCircularSectionDirectionComb");
  // The null check comes before the locks, so a raise here leaves nothing locked.
  if (!surface1 || !surface2 || !pcurve1 || !pcurve2) QelVyrRaiseNull();
  _Surfaces[0] = surface1;
  _Surfaces[1] = surface2;
  _PCurves[0] = pcurve1;
  _PCurves[1] = pcurve2;
  for (int k = 0; k < 2; ++k) QelLockSurface(_Surfaces[k], this);
  for (int k = 0; k < 2; ++k) QelLockCurve(_PCurves[k], this);
  for (int k = 0; k < 2; ++k) {
    _Surfaces[k]->GetEquations(_Coordinates[k][0], _Coordinates[k][1], _Coordinates[k][2]);
    _PCurves[k]->GetUVEquations(_U[k], _V[k]);
    // The normal is built from the coordinate equations, so GetEquations has to fill them first.
    _Normals[k] = QelMathNormal(_Coordinates[k][0], _Coordinates[k][1], _Coordinates[k][2],
                                GetTolerance(), GetSoftwareConfiguration());
  }
  // The orientations are read once, here, and a null pointer means 1; a later change of the
  // caller's integers has no effect.
  _Orientations[0] = orientation1 ? *orientation1 : 1;
  _Orientations[1] = orientation2 ? *orientation2 : 1;
  _Radius = radius;
  _ParameterMap = parameterMap;
  SetDefinitionInterval(interval);
  SetScaleOption(QelMathAttrScaleOption(0, 1));
}

QelCircularSectionDirectionComb::~QelCircularSectionDirectionComb() {
  for (int k = 0; k < 2; ++k) {
    // The owner given to the unlock calls is the one given to the lock calls, this, so each lock
    // of the constructor is matched by one release.
    QelUnlockSurface(_Surfaces[k], this);
    QelUnlockCurve(_PCurves[k], this);
    _Surfaces[k] = nullptr;
    _PCurves[k] = nullptr;
  }
}

const char* QelCircularSectionDirectionComb::IsA() const {
  return "QelCircularSectionDirectionComb";
}

// C = 1/2 sum_k (S_k + o_k g N_k), with g = G(F(t)); C' and C'' by the chain rule along each curve.
bool QelCircularSectionDirectionComb::EvalCentre(double t, QelMathPoint* centre,
                                                 QelMathVector& first,
                                                 QelMathVector* second) const {
  for (int k = 0; k < 2; ++k) {
    if (!_U[k] || !_V[k] || !_Coordinates[k][0] || !_Coordinates[k][1] || !_Coordinates[k][2]) {
      QelVyrnull();
      return false;
    }
  }
  if (!_ParameterMap || !_Radius) {
    QelVyrnull();
    return false;
  }
  double q[3] = {};
  _ParameterMap->Eval(t, 7, &q[0], &q[1], &q[2]);
  double g[3] = {};
  _Radius->Eval(q[0], 7, &g[0], &g[1], &g[2]);
  const double radius = g[0];
  const double dRadius = g[1] * q[1];
  // The radius law is composed with the parameter map, so both derivatives follow the chain rule.
  // With G' = 2, G'' = 4, F' = 3 and F'' = 1, the first is 2 * 3 = 6 and the second 4 * 9 + 2 * 1
  // = 38.
  const double d2Radius = g[2] * q[1] * q[1] + g[1] * q[2];

  QelMathVector point, d1, d2;
  for (int k = 0; k < 2; ++k) {
    double u[3] = {}, v[3] = {};
    _U[k]->Eval(t, 7, &u[0], &u[1], &u[2]);
    _V[k]->Eval(t, 7, &v[0], &v[1], &v[2]);
    const QelMathVector S(_Coordinates[k][0]->Eval(u[0], v[0]),
                          _Coordinates[k][1]->Eval(u[0], v[0]),
                          _Coordinates[k][2]->Eval(u[0], v[0]));
    // The second derivatives of the surface and of its normal serve the derivative only.
    const QelMathSurfaceDerivatives s =
        _Normals[k].EvalSurfaceDerivatives(u[0], v[0], second ? 2 : 1);
    QelMathVector N, Nu, Nv, Nuu, Nuv, Nvv;
    const bool normal = second
                            ? _Normals[k].EvalNormalAndDeriv(N, Nu, Nv, Nuu, Nuv, Nvv, u[0], v[0])
                            : _Normals[k].EvalNormalAndDeriv(N, Nu, Nv, u[0], v[0]);
    // One failed normal fails the whole call. The results are written after the loop, so the
    // caller's centre and derivatives are still untouched here.
    if (!normal) return false;
    const double o = _Orientations[k];
    const QelMathVector dS = s.su * u[1] + s.sv * v[1];
    const QelMathVector dN = Nu * u[1] + Nv * v[1];
    // Take a radius of 2, orientations of 1, a point (2, 0, 0) with normal (0, 1, 0) and a point
    // (0, 2, 0) with normal (1, 0, 0). Both offsets give (2, 2, 0), the sum is (4, 4, 0) and the
    // half taken below is (2, 2, 0). When the offsets differ, the centre is their midpoint.
    point += S + o * radius * N;
    d1 += dS + o * dRadius * N + o * radius * dN;
    if (second) {
      const QelMathVector d2S = s.suu * (u[1] * u[1]) + 2.0 * u[1] * v[1] * s.suv +
                                s.svv * (v[1] * v[1]) + s.su * u[2] + s.sv * v[2];
      const QelMathVector d2N = Nuu * (u[1] * u[1]) + 2.0 * u[1] * v[1] * Nuv +
                                Nvv * (v[1] * v[1]) + Nu * u[2] + Nv * v[2];
      d2 += d2S + o * d2Radius * N + 2.0 * o * dRadius * dN + o * radius * d2N;
    }
  }
  if (centre) *centre = QelMathPoint(point * 0.5);
  first = d1 * 0.5;
  if (second) *second = d2 * 0.5;
  return true;
}

int QelCircularSectionDirectionComb::EvalPointAndDirection(double t, QelMathPoint& centre,
                                                           QelMathVector& direction) const {
  QelMathPoint point;
  QelMathVector first;
  // On failure the answer is 1 and neither output has been written.
  if (!EvalCentre(t, &point, first, nullptr)) return 1;
  first.Normalize();
  QelMathVector correction;
  EvalLaw(t, correction);
  centre = point;
  // The correction is added after the tangent is normalized, so the direction need not have unit
  // length.
  direction = first + correction;
  return 0;
}

int QelCircularSectionDirectionComb::Eval(double t, QelMathVector& vector) const {
  QelMathPoint centre;
  return EvalPointAndDirection(t, centre, vector);
}

void QelCircularSectionDirectionComb::EvalPointOnSupport(double t, QelMathPoint& point) const {
  QelMathVector direction;
  EvalPointAndDirection(t, point, direction);
}

void QelCircularSectionDirectionComb::EvalTgtOnSupport(double t, QelMathVector& tangent) const {
  // The tangent on the support is the comb's direction with its correction, not the raw derivative
  // of the centre.
  Eval(t, tangent);
}

// The derivative of the unit tangent C' / |C'|: (C'' - (C''.U) U) / |C'|.
int QelCircularSectionDirectionComb::EvalFirstDerivative(double t,
                                                         QelMathVector& derivative) const {
  QelMathVector first;
  QelMathVector second;
  if (!EvalCentre(t, nullptr, first, &second)) return 1;
  const double r = first.Norm();
  const QelMathVector a =
      r > QelToleranceOf(GetFactory(1)).GetZeroRatio() ? second * (1.0 / r) : second;
  const QelMathVector u = r > QelGetDefaultTolerance().GetZeroRatio() ? first * (1.0 / r) : first;
  QelMathVector correction;
  EvalFirstDerivativeLaw(t, correction);
  // Removing the part along u leaves the turning of the tangent. For C' = (2, 0, 0) and C'' = (4,
  // 6, 0), a is (2, 3, 0), u is (1, 0, 0) and the result is (0, 3, 0) before the correction's
  // derivative is added.
  derivative = a - a.Dot(u) * u + correction;
  return 0;
}

}  // namespace galvorn
