#include "quasi_newton.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/tolerance.h"

namespace galvorn {
namespace {
constexpr double kGolden = 1.618034;
constexpr double kParabolicLimit = 100;
constexpr double kSmallestDenominator = 1e-20;
constexpr double kGoldenSection = 0.381966;
/// Steps of the bracket search before it gives up: the function keeps falling.
constexpr int kBracketSteps = 200;

double Dot(const QelFrFDoubleArray& a, const QelFrFDoubleArray& b) {
  double sum = 0;
  for (int i = 0; i < a.Size(); ++i) sum += a[i] * b[i];
  return sum;
}
}  // namespace

void QelFrFLineFunction::MoveTo(double step) {
  for (int i = 0; i < _Point.Size(); ++i) _Point[i] = _Base[i] + step * _Direction[i];
}

bool QelFrFLineFunction::Evaluate(double step, double& value) {
  MoveTo(step);
  return _Objective.Evaluate(_Point, value);
}

bool QelFrFLineFunction::EvaluateWithDerivative(double step, double& value, double& derivative) {
  MoveTo(step);
  if (!_Objective.EvaluateWithGradient(_Point, value, _Gradient)) return false;
  derivative = Dot(_Gradient, _Direction);
  return true;
}

bool QelFrFLineFunction::EvaluateDerivative(double step, double& derivative) {
  double value = 0;
  return EvaluateWithDerivative(step, value, derivative);
}

QelFrFMinimumBracket::QelFrFMinimumBracket(QelFrFOneVariableFunction& function, double a, double b,
                                           double fa, double fb)
    : _A(a), _B(b), _Fa(fa), _Fb(fb) {
  Search(function);
}

void QelFrFMinimumBracket::Search(QelFrFOneVariableFunction& f) {
  double a = _A, b = _B, fa = _Fa, fb = _Fb;
  if (fb > fa) {
    std::swap(a, b);
    std::swap(fa, fb);
  }
  double c = b + kGolden * (b - a);
  double fc = 0;
  if (!f.Evaluate(c, fc)) return;
  for (int steps = 0; fc < fb; ++steps) {
    if (steps == kBracketSteps) return;
    const double r = (b - a) * (fb - fc);
    const double q = (b - c) * (fb - fa);
    const double difference = q - r;
    const double denominator =
        2 * std::max(std::fabs(difference), kSmallestDenominator) * (difference > 0 ? 1.0 : -1.0);
    double u = b - ((b - c) * q - (b - a) * r) / denominator;
    const double limit = b + kParabolicLimit * (c - b);
    double fu = 0;
    if ((b - u) * (u - c) > 0) {
      if (!f.Evaluate(u, fu)) return;
      if (fu < fc) {
        a = b, fa = fb;
        b = u, fb = fu;
        break;
      }
      if (fu > fb) {
        c = u, fc = fu;
        break;
      }
      u = c + kGolden * (c - b);
      if (!f.Evaluate(u, fu)) return;
    } else if ((c - u) * (u - limit) > 0) {
      if (!f.Evaluate(u, fu)) return;
      if (fu < fc) {
        b = c, fb = fc;
        c = u, fc = fu;
        u = c + kGolden * (c - b);
        if (!f.Evaluate(u, fu)) return;
      }
    } else if ((u - limit) * (limit - c) >= 0) {
      u = limit;
      if (!f.Evaluate(u, fu)) return;
    } else {
      u = c + kGolden * (c - b);
      if (!f.Evaluate(u, fu)) return;
    }
    a = b, fa = fb;
    b = c, fb = fc;
    c = u, fc = fu;
  }
  _A = a, _B = b, _C = c;
  _Fa = fa, _Fb = fb, _Fc = fc;
  _Found = true;
}

void QelFrFMinimumBracket::GetAbscissae(double& a, double& b, double& c) const {
  a = _A, b = _B, c = _C;
}

void QelFrFMinimumBracket::GetValues(double& fa, double& fb, double& fc) const {
  fa = _Fa, fb = _Fb, fc = _Fc;
}

QelFrFBrentMinimizer::QelFrFBrentMinimizer(double relativeTolerance, double absoluteTolerance,
                                           double knownValue, int maxIterations)
    : _Fx(knownValue),
      _Relative(relativeTolerance),
      _Absolute(absoluteTolerance),
      _MaxIterations(maxIterations) {}

bool QelFrFBrentMinimizer::IsConverged() const {
  const double t = std::fabs(_X) * _Relative + _Absolute;
  return std::fabs(_X - 0.5 * (_Lo + _Hi)) <= 2 * t - 0.5 * (_Hi - _Lo);
}

void QelFrFBrentMinimizer::Run(QelFrFOneVariableFunction& f, double a, double b, double c) {
  _Lo = std::min(a, c);
  _Hi = std::max(a, c);
  _X = b;
  double w = b, v = b;
  if (!_KnownValue && !f.Evaluate(_X, _Fx)) return;
  _Fw = _Fv = _Fx;
  double e = 0, d = 0;
  _Converged = false;
  for (_Iterations = 1; _Iterations <= _MaxIterations; ++_Iterations) {
    const double t = std::fabs(_X) * _Relative + _Absolute;
    const double middle = 0.5 * (_Lo + _Hi);
    if (IsConverged()) {
      _Converged = true;
      return;
    }
    bool golden = true;
    if (std::fabs(e) > t) {
      const double r = (_X - w) * (_Fx - _Fv);
      double q = (_X - v) * (_Fx - _Fw);
      double p = (_X - v) * q - (_X - w) * r;
      q = 2 * (q - r);
      if (q > 0) p = -p;
      q = std::fabs(q);
      const double previous = e;
      e = d;
      if (!(std::fabs(p) >= std::fabs(0.5 * q * previous) || p <= q * (_Lo - _X) ||
            p >= q * (_Hi - _X))) {
        d = p / q;
        const double u = _X + d;
        if (u - _Lo < 2 * t || _Hi - u < 2 * t) d = middle - _X > 0 ? t : -t;
        golden = false;
      }
    }
    if (golden) {
      e = _X < middle ? _Hi - _X : _Lo - _X;
      d = kGoldenSection * e;
    }
    const double u = std::fabs(d) >= t ? _X + d : _X + (d > 0 ? t : -t);
    double fu = 0;
    if (!f.Evaluate(u, fu)) return;
    if (fu <= _Fx) {
      if (u < _X) {
        _Hi = _X;
      } else {
        _Lo = _X;
      }
      v = w, _Fv = _Fw;
      w = _X, _Fw = _Fx;
      _X = u, _Fx = fu;
    } else {
      if (u >= _X) {
        _Hi = u;
      } else {
        _Lo = u;
      }
      if (fu <= _Fw || w == _X) {
        v = w, _Fv = _Fw;
        w = u, _Fw = fu;
      } else if (fu <= _Fv || v == _X || v == w) {
        v = u, _Fv = fu;
      }
    }
  }
}

bool QelFrFLineSearch(QelFrFDoubleArray& x, double f, const QelFrFDoubleArray& g,
                      QelFrFDoubleArray& d, double& newEnergy, QelFrFLineFunction& line) {
  const double slope = Dot(g, d);
  const double length = std::sqrt(Dot(d, d));
  const double first =
      slope == 0 || x.Size() == 0 ? 1.0 : std::min(-0.7 * f / slope, 0.015 / length);
  double f0 = f;
  line.Evaluate(first, f0);
  const QelFrFMinimumBracket bracket(line, 0.0, first, f, f0);
  if (!bracket.IsFound()) return false;
  double a, b, c, fa, fb, fc;
  bracket.GetAbscissae(a, b, c);
  bracket.GetValues(fa, fb, fc);
  QelFrFBrentMinimizer brent(0.001, 1e-8, fb, 100);
  brent.Run(line, a, b, c);
  if (!brent.HasConverged()) return false;
  const double step = brent.GetMinimum();
  newEnergy = brent.GetMinimumValue();
  for (int i = 0; i < x.Size(); ++i) {
    d[i] *= step;
    x[i] += d[i];
  }
  return true;
}

QelFrFQuasiNewtonMinimizer::QelFrFQuasiNewtonMinimizer(const QelTolerance* tolerance,
                                                       QelFrFParameterObjective& objective,
                                                       int maxIterations)
    : _X(std::max(objective.GetNumberOfVariables(), 1)),
      _G(std::max(objective.GetNumberOfVariables(), 1)),
      _Scale(tolerance ? tolerance->GetScale() : 1.0),
      _MaxIterations(maxIterations) {}

bool QelFrFQuasiNewtonMinimizer::IsConverged() const {
  return 2 * std::fabs(_NewF - _F) <=
         1e-6 * (std::fabs(_NewF) + std::fabs(_F)) + 1e-6 * _Scale * _Scale;
}

void QelFrFQuasiNewtonMinimizer::ApplyInverseHessian(const std::vector<Update>& updates,
                                                     const double* v,
                                                     std::vector<double>& out) const {
  const int n = _X.Size();
  out.assign(v, v + n);
  // A product costs O(k n), and a minimisation of k steps makes 2k of them: the loops run on the
  // arrays' storage, in the order of their entries, with nothing checked a term.
  double* result = out.data();
  for (const Update& k : updates) {
    const double* step = k.step.data();
    const double* hy = k.hy.data();
    const double* u = k.u.data();
    double ss = 0, hh = 0, uu = 0;
    for (int i = 0; i < n; ++i) {
      ss += step[i] * v[i];
      hh += hy[i] * v[i];
      uu += u[i] * v[i];
    }
    for (int i = 0; i < n; ++i) {
      result[i] += step[i] * ss / k.a - hy[i] * hh / k.b + k.b * u[i] * uu;
    }
  }
}

void QelFrFQuasiNewtonMinimizer::Stop(QelFrFParameterObjective& objective, Status status) {
  _Converged = status == kConverged;
  _Status = status;
  if (status == kEvaluationFailed || status == kLineSearchFailed) {
    double energy = 0;
    objective.Evaluate(_X, energy);  // its state becomes that of the last accepted point
  }
}

void QelFrFQuasiNewtonMinimizer::Minimize(QelFrFParameterObjective& objective,
                                          const QelFrFDoubleArray& parameters) {
  const int n = _X.Size();
  QelFrFDoubleArray direction(n), base(n), point(n), lineGradient(n), previous(n);
  QelFrFLineFunction line(objective, base, direction, point, lineGradient);
  _X = parameters;
  if (!objective.EvaluateWithGradient(_X, _F, _G)) {
    _Converged = false;
    _Status = kEvaluationFailed;
    return;
  }
  for (int i = 0; i < n; ++i) direction[i] = -_G[i];
  _Iteration = 1;
  if (_MaxIterations < 1) return Stop(objective, kIterationLimit);
  std::vector<Update> updates;
  std::vector<double> hy;
  std::vector<double> y(n);
  for (;;) {
    _NewF = _F;
    base = _X;
    if (!QelFrFLineSearch(_X, _F, _G, direction, _NewF, line)) {
      return Stop(objective, kLineSearchFailed);
    }
    if (IsConverged()) return Stop(objective, kConverged);
    if (_Iteration == _MaxIterations) return Stop(objective, kIterationLimit);
    _F = _NewF;
    previous = _G;
    if (!objective.EvaluateWithGradient(_X, _NewF, _G)) {
      return Stop(objective, kEvaluationFailed);
    }
    for (int i = 0; i < n; ++i) {
      y[i] = _G[i] - previous[i];
      if (y[i] == 0) y[i] = _Scale * 1e-9;
    }
    ApplyInverseHessian(updates, y.data(), hy);
    Update update{std::vector<double>(direction.begin(), direction.end()), hy, {}, 0, 0};
    for (int i = 0; i < n; ++i) {
      update.a += update.step[i] * y[i];
      update.b += y[i] * hy[i];
    }
    if (update.a == 0) update.a = _Scale * _Scale * 1e-9;
    if (update.b == 0) update.b = _Scale * _Scale * 1e-9;
    update.u.resize(n);
    for (int i = 0; i < n; ++i) update.u[i] = update.step[i] / update.a - hy[i] / update.b;
    updates.push_back(std::move(update));
    std::vector<double> hg;
    ApplyInverseHessian(updates, _G.Data(), hg);
    for (int i = 0; i < n; ++i) direction[i] = -hg[i];
    ++_Iteration;
  }
}

}  // namespace galvorn
