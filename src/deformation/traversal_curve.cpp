#include <algorithm>
#include <tuple>
#include <vector>

#include "galvorn/deformation/modulation.h"
#include "galvorn/deformation/wrap_curve_frame.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/spline/kernels.h"

// The traversal curves of a wrap frame: Bezier arcs through the curves' crossings with the
// spine's normal plane, linear in V along every arc, with their derivatives in the spine
// parameter.

namespace galvorn {

// ---- Traversal curves ----

// The end slopes of the gap's modulation, from the reference widths rho (the analysis frame's)
// and the target widths delta (this frame's): distances are kept near the first and the last
// curve, and both gaps at an inner curve stretch alike.
int QelTkvCrvWrap::SetGapModulation(int gap) {
  auto* analysis = static_cast<QelTkvCrvWrap*>(_Analysis);
  const int n = _NbCurves;
  const std::vector<double>& rho = analysis->_CurveDist;
  const std::vector<double>& rhoU = analysis->_CurveDistDu;
  const std::vector<double>& delta = _CurveDist;
  const std::vector<double>& deltaU = _CurveDistDu;
  if (n == 2) {
    if (!_ModFirst) return 0;
    _ModFirst->SetModPolynomials(rho[0], delta[0], &rhoU[0], &deltaU[0], nullptr, nullptr);
    return 1;
  }
  // The slope at curve j seen from gap g, with its derivative in t.
  const auto slope = [&](int j, int g, double& derivative) {
    if (j == 0 || j == n - 1) {
      const double value = rho[g] / delta[g];
      derivative = (rhoU[g] - deltaU[g] * value) / delta[g];
      return value;
    }
    const int h = g == j ? j - 1 : j;
    const double denominator = delta[g] * (rho[g] + rho[h]);
    const double value = rho[g] * (delta[g] + delta[h]) / denominator;
    derivative = (((deltaU[g] + deltaU[h]) * rho[g] + rhoU[g] * (delta[g] + delta[h])) -
                  ((rhoU[g] + rhoU[h]) * delta[g] + deltaU[g] * (rho[g] + rho[h])) * value) /
                 denominator;
    return value;
  };
  QelTkvModParam* modulation = nullptr;
  int first = 0;
  if (gap <= 0) {
    modulation = _ModFirst.get();
    first = 0;
  } else if (gap < n - 2) {
    modulation = _ModMiddle.get();
    first = gap;
  } else {
    modulation = _ModLast.get();
    first = n - 2;
  }
  if (!modulation) return 0;
  double startDerivative = 0, endDerivative = 0;
  const double start = slope(first, first, startDerivative);
  const double end = slope(first + 1, first, endDerivative);
  modulation->SetModPolByScales(start, end, startDerivative, endDerivative);
  return 1;
}

// Between two curves: one Bezier arc of degree cf + cl + 1 from P0 to P1, and its derivative.
void QelTkvCrvWrap::MakeTraversalOfTwoCurves() {
  std::vector<QelMathVector>& q = _CtrlPoints;
  std::vector<QelMathVector>& dq = _CtrlDerivs;
  const auto point = [&](int i) { return QelMathVector(_CurvePoints[i]); };
  const std::vector<double>& d = _CurveDist;
  const std::vector<double>& dd = _CurveDistDu;
  const QelMathVector e = _V * d[0];
  const QelMathVector de = _Vu * d[0] + _V * dd[0];
  const int cf = _ContAtFirst, cl = _ContAtLast;
  const int degree = cf + cl + 1;
  // The first cf inner points on the line from P0 along V, the last cl on the line to P1, at
  // the V positions k d0 / n.
  for (auto [target, base, shift] : {std::tuple{&q, point(0), e}, {&dq, _CurveDerivs[0], de}}) {
    std::vector<QelMathVector>& c = *target;
    const QelMathVector end = target == &q ? point(1) : _CurveDerivs[1];
    c[0] = base;
    c[degree] = end;
    for (int k = 1; k <= cf; ++k) c[k] = base + shift * (double(k) / degree);
    for (int k = 1; k <= cl; ++k) c[degree - k] = end - shift * (double(k) / degree);
  }
}

// The junction points of the quintic arcs at the curves, with the tangents there and their
// derivatives. 0 when two curves on either side of one coincide.
int QelTkvCrvWrap::PlaceTraversalJunctions() {
  const int n = _NbCurves;
  std::vector<QelMathVector>& q = _CtrlPoints;
  std::vector<QelMathVector>& dq = _CtrlDerivs;
  const auto point = [&](int i) { return QelMathVector(_CurvePoints[i]); };
  const std::vector<double>& d = _CurveDist;
  const std::vector<double>& dd = _CurveDistDu;
  // Tangents at the inner curves.
  std::vector<QelMathVector>& tau = _Tangents;
  std::vector<QelMathVector>& dtau = _TangentDerivs;
  for (int j = 1; j <= n - 2; ++j) {
    const double length = d[j - 1] + d[j];
    if (length < 1e-12) return 0;
    tau[j] = (point(j + 1) - point(j - 1)) / length;
    dtau[j] = ((_CurveDerivs[j + 1] - _CurveDerivs[j - 1]) - tau[j] * (dd[j - 1] + dd[j])) / length;
  }
  for (int g = 0; g <= n - 2; ++g) {
    q[5 * g] = point(g), dq[5 * g] = _CurveDerivs[g];
    q[5 * g + 5] = point(g + 1), dq[5 * g + 5] = _CurveDerivs[g + 1];
    if (g >= 1) {
      q[5 * g + 1] = point(g) + tau[g] * (0.2 * d[g]);
      dq[5 * g + 1] = _CurveDerivs[g] + (tau[g] * dd[g] + dtau[g] * d[g]) * 0.2;
    }
    if (g <= n - 3) {
      q[5 * g + 4] = point(g + 1) - tau[g + 1] * (0.2 * d[g]);
      dq[5 * g + 4] = _CurveDerivs[g + 1] - (tau[g + 1] * dd[g] + dtau[g + 1] * d[g]) * 0.2;
    }
  }
  return 1;
}

// The inner points of the quintic arcs: the first and last by the continuity asked at the end
// curves, the others by the G2 adjustment at the inner junctions.
void QelTkvCrvWrap::PlaceTraversalInnerPoints(QelMathVector& w, QelMathVector& wu) {
  const int n = _NbCurves;
  std::vector<QelMathVector>& q = _CtrlPoints;
  std::vector<QelMathVector>& dq = _CtrlDerivs;
  const std::vector<double>& d = _CurveDist;
  const std::vector<double>& dd = _CurveDistDu;
  // The inner points are the same combinations of the points and of their derivatives.
  const auto both = [&](auto combine) {
    combine(q, _V * d[0], _V * d[n - 2]);
    combine(dq, _Vu * d[0] + _V * dd[0], _Vu * d[n - 2] + _V * dd[n - 2]);
  };
  both([&](std::vector<QelMathVector>& c, const QelMathVector& e, const QelMathVector&) {
    if (_ContAtFirst == 2) {
      c[1] = c[0] + e * 0.2;
      c[2] = c[0] + e * 0.4;
      c[3] = c[0] * -0.15 + c[2] * 0.75 + c[4] * 0.5 - c[5] * 0.1;
      return;
    }
    c[1] = _ContAtFirst == 1 ? c[0] + e * 0.2 : c[0] * 0.6 + c[4] - c[5] * 0.6;
    c[2] = c[0] * 0.3 + c[4] * 1.5 - c[5] * 0.8;
    c[3] = c[0] * 0.1 + c[4] * 1.5 - c[5] * 0.6;
  });
  for (int g = 1; g <= n - 3; ++g) {
    both([&](std::vector<QelMathVector>& c, const QelMathVector&, const QelMathVector&) {
      const int b = 5 * g;
      c[b + 2] = c[b] * -0.3 + c[b + 1] + c[b + 4] * 0.5 - c[b + 5] * 0.2;
      c[b + 3] = c[b] * -0.2 + c[b + 1] * 0.5 + c[b + 4] - c[b + 5] * 0.3;
    });
    G2_Adjustment(w, wu, 5 * g);
  }
  const int last = 5 * (n - 2);
  both([&](std::vector<QelMathVector>& c, const QelMathVector&, const QelMathVector& e) {
    const QelMathVector pa = c[last], pb = c[last + 5];
    if (_ContAtLast == 2) {
      c[last + 4] = pb - e * 0.2;
      c[last + 3] = pb - e * 0.4;
      c[last + 2] = pb * -0.15 + c[last + 3] * 0.75 + c[last + 1] * 0.5 - pa * 0.1;
      return;
    }
    c[last + 4] = _ContAtLast == 1 ? pb - e * 0.2 : pb * 0.6 + c[last + 1] - pa * 0.6;
    c[last + 3] = pb * 0.3 + c[last + 1] * 1.5 - pa * 0.8;
    c[last + 2] = pb * 0.1 + c[last + 1] * 1.5 - pa * 0.6;
  });
  G2_Adjustment(w, wu, last);
}

int QelTkvCrvWrap::MakeTraversalCurve(double /*t*/, QelMathVector& w, QelMathVector& wu, int gap) {
  if (!CurveV_DistancesAtiU()) return 0;
  if (!_IsAnalysis) {
    if (!_Analysis || !_Analysis->GetMetaClass().IsAKindOf("QelTkvCrvWrap")) return 0;
    if (!static_cast<QelTkvCrvWrap*>(_Analysis)->CurveV_DistancesAtiU()) return 0;
    if (!SetGapModulation(gap)) return 0;
  }
  if (_NbCurves == 2) {
    MakeTraversalOfTwoCurves();
    return 1;
  }
  if (!PlaceTraversalJunctions()) return 0;
  PlaceTraversalInnerPoints(w, wu);
  return 1;
}

// Moves the second neighbours of junction i along W so that both quintic arcs have there the
// curvature k = (1 - omega) k1 + omega k2, omega(s) = 35s^4 - 84s^5 + 70s^6 - 20s^7 of the
// relative leg length s; the junction keeps its point and tangent.
int QelTkvCrvWrap::G2_Adjustment(QelMathVector& w, QelMathVector& wu, int i) {
  std::vector<QelMathVector>& q = _CtrlPoints;
  std::vector<QelMathVector>& dq = _CtrlDerivs;
  const QelMathVector a = q[i] - q[i - 1], b = q[i] - q[i + 1];
  const QelMathVector c = q[i + 2] - q[i + 1], e = q[i - 2] - q[i - 1];
  const double l1 = a.Norm(), l2 = b.Norm();
  if (l1 < 1e-12 || l2 < 1e-12) return 0;
  const QelMathVector da = dq[i] - dq[i - 1], db = dq[i] - dq[i + 1];
  const QelMathVector dc = dq[i + 2] - dq[i + 1], de = dq[i - 2] - dq[i - 1];
  const double sum = l1 + l2;
  const QelMathVector tau = (q[i + 1] - q[i - 1]) / sum;
  const double sigma = _V.Dot(tau);
  const QelMathVector m = w / sigma;
  const QelMathVector n = _V.Cross(w);
  // Curvature k = mu / l^2 from the measure mu = ((x x y).n) / l, n held fixed.
  const double mu1 = a.Cross(e).Dot(n) / l1, mu2 = c.Cross(b).Dot(n) / l2;
  const double k1 = mu1 / (l1 * l1), k2 = mu2 / (l2 * l2);
  const double s = l2 / sum;
  const double s2 = s * s, s3 = s2 * s, s4 = s3 * s;
  const double omega = 35 * s4 - 84 * s4 * s + 70 * s4 * s2 - 20 * s4 * s3;
  const double k = (1 - omega) * k1 + omega * k2;
  const double dl1 = a.Dot(da) / l1, dl2 = b.Dot(db) / l2;
  const QelMathVector dtau = ((dq[i + 1] - dq[i - 1]) - tau * (dl1 + dl2)) / sum;
  const double dsigma = _V.Dot(dtau) + _Vu.Dot(tau);
  const QelMathVector dm = (wu - m * dsigma) / sigma;
  const double dmu1 = (da.Cross(e) + a.Cross(de)).Dot(n) / l1 - mu1 * dl1 / l1;
  const double dmu2 = (dc.Cross(b) + c.Cross(db)).Dot(n) / l2 - mu2 * dl2 / l2;
  const double dk1 = dmu1 / (l1 * l1) - 2 * mu1 * dl1 / (l1 * l1 * l1);
  const double dk2 = dmu2 / (l2 * l2) - 2 * mu2 * dl2 / (l2 * l2 * l2);
  const double ds = (dl2 - s * (dl1 + dl2)) / sum;
  const double domega = 140 * s3 - 420 * s4 + 420 * s4 * s - 140 * s4 * s2;
  const double dk = (1 - omega) * dk1 + omega * dk2 + (k2 - k1) * domega * ds;
  const double first = l1 * l1 * k, second = l2 * l2 * k;
  const double dFirst = l1 * l1 * dk + 2 * l1 * dl1 * k;
  const double dSecond = l2 * l2 * dk + 2 * l2 * dl2 * k;
  q[i - 2] = q[i - 1] * 2 - q[i] + m * first;
  q[i + 2] = q[i + 1] * 2 - q[i] + m * second;
  dq[i - 2] = dq[i - 1] * 2 - dq[i] + m * dFirst + dm * first;
  dq[i + 2] = dq[i + 1] * 2 - dq[i] + m * dSecond + dm * second;
  return 1;
}

void QelTkvCrvWrap::EvalArc(double r, int gap, int degree, QelMathPoint* k, QelMathVector* ku,
                            QelMathVector* kv) const {
  if (!k || !ku || !kv) return QelVyrnull();
  if (degree == 0) {
    const int i = std::max(gap, 0);
    *k = _CurvePoints[i] + _V * r;
    *ku = _CurveDerivs[i] + _Vu * r;
    *kv = _V;
    return;
  }
  const int n = degree >= 1 && degree <= 4 ? degree : 5;
  const int first = n == 5 ? 5 * gap : 0;
  // The Bernstein polynomials of degree n are the B-splines of the knots 0 and 1, each of
  // multiplicity n + 1; `kBezierKnots + 5` is the arc [0, 1], and r outside it continues them.
  static constexpr double kBezierKnots[12] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
  double basis[2 * 6];  // values, then first derivatives
  QelEvalBasis(n, kBezierKnots + 5, r, 1, basis);
  QelMathVector point, derivative, derivativeU;
  for (int j = 0; j <= n; ++j) {
    point += _CtrlPoints[first + j] * basis[j];
    derivativeU += _CtrlDerivs[first + j] * basis[j];
    derivative += _CtrlPoints[first + j] * basis[n + 1 + j];
  }
  *k = QelMathPoint(point);
  *ku = derivativeU;
  *kv = derivative;
}

}  // namespace galvorn
