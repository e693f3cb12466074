/*
 * Computes a map from w to f that takes 0 to 0 and 1 to 1, with scales that shape its ends, from
 * two polynomials in a parameter t: w = P(t) and f = Q(t). SetMagnitudes prepares coefficients
 * that depend on the degree alone and its split, SetModPolByScales or SetModPolynomials mixes them
 * with the scales into P and Q, and evalModParam solves for t and returns f with its derivatives.
 * The calls have to come in that order, since each stage reads what the one before stored.
 */
#include "galvorn/deformation/modulation.h"
#include "galvorn/platform/math/checks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "galvorn/platform/spline/kernels.h"

namespace galvorn {
namespace {

constexpr int kInitialSize = 6;
// Bounds |P(t) - w| in solvePoly, so it limits the residual and not the error in t.
constexpr double kRootTolerance = 1e-14;
// Limit on the rounds in solvePoly, which then returns its latest estimate.
constexpr int kDerivativeSteps = 15;

}  // namespace

QelTkvModParam::QelTkvModParam()
    : _A(kInitialSize), _B(kInitialSize), _C(kInitialSize), _P(kInitialSize), _Q(kInitialSize) {}

QelTkvModParam::~QelTkvModParam() = default;

// Magnitudes 2 and 1 give n = 5 coefficients, so degree 4. P and Q are not rebuilt here: unless n
// is 2, a modulation call must follow before evalModParam.
void QelTkvModParam::SetMagnitudes(int m1, int m2) {
  const int n = m1 + m2 + 2;
  if (n > std::max(_N, kInitialSize)) {
    for (std::vector<double>* array : {&_A, &_B, &_C, &_P, &_Q}) array->assign(n, 0.0);
  }
  _M1 = m1;
  _M2 = m2;
  _N = n;
  _Identity = n == 2;
  if (!_Identity) SetPimaryCoeff();
}

void QelTkvModParam::GetMagnitudes(int& m1, int& m2) const {
  m1 = _M1;
  m2 = _M2;
}

void QelTkvModParam::SetScales(double s1, double s2) {
  QelRequireFinite(s1, "scale 1", QelInputErrorClass::kOperator);
  QelRequireFinite(s2, "scale 2", QelInputErrorClass::kOperator);
  _S1 = s1;
  _S2 = s2;
}

void QelTkvModParam::GetScales(double& s1, double& s2) const {
  s1 = _S1;
  s2 = _S2;
}

// The power coefficient of t^i in the Bernstein polynomial B_j of degree N is
// C(N, i) C(i, j) (-1)^(i-j), for i >= j.
void QelTkvModParam::SetPimaryCoeff() {
  const int degree = _N - 1;
  for (int i = 0; i <= degree; ++i) _A[i] = _B[i] = _C[i] = 0;
  for (int i = 1; i <= degree; ++i) {
    const double row = QelBinomial(degree, i);
    for (int j = 0; j <= i; ++j) {
      const double sign = (i - j) % 2 == 0 ? 1.0 : -1.0;
      const double coefficient = row * QelBinomial(i, j) * sign;
      if (j <= _M1) {
        _B[i] += coefficient * j / degree;
      } else {
        _A[i] += coefficient;
        _C[i] += coefficient * (degree - j) / degree;
      }
    }
  }
}

// In Bernstein form P has the ordinates r1 j/degree up to j = m1 and 1 - r2 (degree - j)/degree
// above. With m1 = m2 = 1, s1 = 2 and s2 = 1 these are 0, 1/9, 5/6, 1, and those of Q are 0, 2/9,
// 5/6, 1, so the slope of f at 0 is 2, which is s1.
void QelTkvModParam::BuildModulation(double s1, double s2) {
  const int degree = _N - 1;
  const double r1 = 1 / (1 + s1);
  const double r2 = 1 / (1 + s2);
  _P[0] = _Q[0] = 0;
  for (int i = 1; i <= degree; ++i) {
    const double outer = i > _M1 ? 1.0 : 0.0;  // A and C have no term of degree <= m1
    _P[i] = r1 * _B[i] + outer * (_A[i] - r2 * _C[i]);
    _Q[i] = r1 * s1 * _B[i] + outer * (_A[i] - r2 * s2 * _C[i]);
  }
}

void QelTkvModParam::SetModPolByScales(double s1, double s2, double d1u, double d2u) {
  for (const double value : {s1, s2, d1u, d2u})
    QelRequireFinite(value, "modulation", QelInputErrorClass::kOperator);
  if (_N == 2) {
    _Identity = 1;
    return;
  }
  _S1 = s1;
  _S2 = s2;
  _Identity = 0;
  BuildModulation(s1, s2);
  const double r1 = 1 / (1 + s1);
  const double r2 = 1 / (1 + s2);
  _D1u = d1u;
  _D2u = d2u;
  // The factor comes from 1/(1 + s), whose derivative is -r^2, and s/(1 + s), whose derivative is
  // r^2.
  _E1u = d1u * r1 * r1;
  _E2u = d2u * r2 * r2;
}

void QelTkvModParam::SetModPolynomials(double x1, double x2, const double* x1u, const double* x2u,
                                       const double* x1v, const double* x2v) {
  QelRequireFinite(x1, "x1", QelInputErrorClass::kOperator);
  QelRequireFinite(x2, "x2", QelInputErrorClass::kOperator);
  for (const double* derivative : {x1u, x2u, x1v, x2v}) {
    if (derivative)
      QelRequireFinite(*derivative, "modulation derivative", QelInputErrorClass::kOperator);
  }
  // Also catches x2 = 0 with a nonzero x1, ahead of the division.
  if (_N == 2 || std::fabs(x1) > 1e10 * std::fabs(x2)) {
    _Identity = 1;
    return;
  }
  _Identity = 0;
  const double rho = std::fabs(x1) / std::fabs(x2);
  // _S1 and _S2 are left unchanged, so repeated calls start from the same base: _S1 = 2, x1 = -3
  // and x2 = 2 give s1 = 3.
  const double s1 = rho * _S1;
  const double s2 = rho * _S2;
  BuildModulation(s1, s2);
  const double r1 = 1 / (1 + s1);
  const double r2 = 1 / (1 + s2);
  const auto sign = [](double x) { return x < 0 ? -1.0 : 1.0; };
  const auto ratioDerivative = [&](double d1, double d2) {
    return (sign(x1) * d1 * std::fabs(x2) - sign(x2) * d2 * std::fabs(x1)) / (x2 * x2);
  };
  if (x1u && x2u) {
    const double rhoU = ratioDerivative(*x1u, *x2u);
    _D1u = _S1 * rhoU;
    _D2u = _S2 * rhoU;
    _E1u = _D1u * r1 * r1;
    _E2u = _D2u * r2 * r2;
  }
  if (x1v && x2v) {
    const double rhoV = ratioDerivative(*x1v, *x2v);
    _D1v = _S1 * rhoV;
    _D2v = _S2 * rhoV;
    _E1v = _D1v * r1 * r1;
    _E2v = _D2v * r2 * r2;
  }
}

double QelTkvModParam::Value(const std::vector<double>& c, int degree, double t) {
  double value = c[degree];
  for (int i = degree - 1; i >= 0; --i) value = value * t + c[i];
  return value;
}

double QelTkvModParam::Derivative(const std::vector<double>& c, int degree, double t) {
  double value = degree * c[degree];
  for (int i = degree - 1; i >= 1; --i) value = value * t + i * c[i];
  return value;
}

// At fixed w the parameter t moves too, so f_u = Q_u - fw P_u. Since Q_u = -P_u, one sum times (fw
// + 1) is enough.
double QelTkvModParam::DifferentiatedCoeff(double t, double fw, double c1, double c2) const {
  const int degree = _N - 1;
  double sum = 0;
  double power = 1;
  for (int i = 1; i <= degree; ++i) {
    power *= t;
    sum += power * (_B[i] * c1 - (i > _M1 ? _C[i] * c2 : 0.0));
  }
  return (fw + 1) * sum;
}

// fv is written only when fu is given as well.
void QelTkvModParam::evalModParam(double w, double& f, double& fw, double* fu, double* fv) const {
  const int degree = _N - 1;
  if (_Identity) {
    f = w;
    fw = 1;
    if (fu) {
      *fu = 0;
      if (fv) *fv = 0;
    }
    return;
  }
  // Below 0 the map goes on as a line of slope s1: s1 = 2 and w = -0.5 give f = -1. With m1 = 0
  // the polynomials are used instead.
  if (w < 0 && _M1 != 0) {
    fw = _P[1] != 0 ? _Q[1] / _P[1] : _Q[1];
    f = fw * w;
    if (fu) {
      *fu = w * _D1u;
      if (fv) *fv = w * _D1v;
    }
    return;
  }
  if (w > 1 && _M2 != 0) {
    const double p1 = Derivative(_P, degree, 1);
    const double q1 = Derivative(_Q, degree, 1);
    fw = p1 != 0 ? q1 / p1 : q1;
    f = 1 + (w - 1) * fw;
    if (fu) {
      *fu = (w - 1) * _D2u;
      if (fv) *fv = (w - 1) * _D2v;
    }
    return;
  }
  const double t = solvePoly(w);
  f = Value(_Q, degree, t);
  const double pt = Derivative(_P, degree, t);
  const double qt = Derivative(_Q, degree, t);
  fw = pt != 0 ? qt / pt : qt;
  if (fu) {
    *fu = DifferentiatedCoeff(t, fw, _E1u, _E2u);
    if (fv) *fv = DifferentiatedCoeff(t, fw, _E1v, _E2v);
  }
}

// Ridders' method on a bracket, each round ended by a step of the cubic that matches the values
// and slopes at both ends of the new bracket.
double QelTkvModParam::solvePoly(double w) const {
  const int degree = _N - 1;
  const auto g = [&](double x) { return Value(_P, degree, x) - w; };
  const auto slope = [&](double x) { return Derivative(_P, degree, x); };
  double a, b, ga, gb, x;
  // P(0) = 0 and P(1) = 1, so these end values need no evaluation.
  if (w >= 0 && w <= 1) {
    a = 0, b = 1, ga = -w, gb = 1 - w, x = w;
  } else if (w < 0) {
    a = w, b = 0, ga = g(w), gb = -w, x = w / 2;
  } else {
    a = 1, b = w, ga = 1 - w, gb = g(w), x = (w + 1) / 2;
  }
  double pa = slope(a);
  double pb = slope(b);
  for (int step = 0; step < kDerivativeSteps; ++step) {
    const double gx = g(x);
    if (std::fabs(gx) < kRootTolerance) return x;
    double m, gm, y, gy;
    double newA, newB;
    if (gx < 0) {
      m = (x + b) / 2;
      gm = g(m);
      y = m + (x - m) * gm / std::sqrt(gm * gm - gb * gx);
    } else {
      m = (a + x) / 2;
      gm = g(m);
      y = m + (a - m) * gm / std::sqrt(gm * gm - ga * gx);
    }
    if (std::fabs(gm) < kRootTolerance) return m;
    gy = g(y);
    if (std::fabs(gy) < kRootTolerance) return y;
    // Picks the smallest interval between tested points over which g changes sign.
    if (gm > 0 && gy > 0) {
      newA = gx < 0 ? x : a;
      newB = y;
    } else if (gm > 0) {
      newA = y;
      newB = m;
    } else if (gy > 0) {
      newA = m;
      newB = y;
    } else {
      newA = y;
      newB = gx < 0 ? b : x;
    }
    if (newA != a) {
      a = newA;
      ga = g(a);
      pa = slope(a);
    }
    if (newB != b) {
      b = newB;
      gb = g(b);
      pb = slope(b);
    }
    // For a = 0, b = 4, ga = -1, gb = 3 and both slopes 1, h starts at 2, d is -32 and h becomes
    // 1, the exact root. With d = 0, x is the midpoint.
    double h = (b - a) / 2;
    const double d = (ga - h * pa) * gb * gb - (h * pb + gb) * ga * ga;
    if (d != 0) h = h * (1 + h * (gb * gb * pa - pb * ga * ga) / d);
    x = a + h;
  }
  return x;
}

}  // namespace galvorn
