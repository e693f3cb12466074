/*
 * Minimises a function of several variables by BFGS: each iteration searches a line, then corrects
 * an approximation of the inverse Hessian that yields the next direction. The minimiser copies its
 * point into the array that the line function reads as base, brackets a minimum along the
 * direction, and refines it with Brent's method. The line search then scales the direction into
 * the step actually taken, which the inverse Hessian receives with the change of gradient. The
 * line function holds references to the minimiser's local arrays, so a change to base or direction
 * takes effect at the next evaluation.
 */
#include "quasi_newton.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/stream/levels.h"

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
  // Overwrites the shared point array at each trial, so after a search it holds the last step
  // tried, which need not be the best one.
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

// Walks downhill until the function stops falling. The members are written only on success: a
// failed evaluation or too many steps returns early with _Found still false.
void QelFrFMinimumBracket::Search(QelFrFOneVariableFunction& f) {
  double a = _A, b = _B, fa = _Fa, fb = _Fb;
  // Orders the pair so that going from a to b never climbs. After a swap the search runs towards
  // smaller steps, which is why the final triple may be in descending order.
  if (fb > fa) {
    std::swap(a, b);
    std::swap(fa, fb);
  }
  double c = b + kGolden * (b - a);
  double fc = 0;
  if (!f.Evaluate(c, fc)) return;
  for (int steps = 0; fc < fb; ++steps) {
    if (steps == kBracketSteps) return;
    // The minimum of the parabola through the three points. For f(x) = (x - 3)^2 with a = 0, b =
    // 1, c = 2.618: r = 3.854, q = 8.090, the denominator is 8.472 and u = 1 + 16.944 / 8.472 = 3,
    // the exact minimum.
    const double r = (b - a) * (fb - fc);
    const double q = (b - c) * (fb - fa);
    const double difference = q - r;
    // Three points on a straight line give a difference of 0; the floor keeps the division finite,
    // and the huge u that results is then cut back by the tests against limit.
    const double denominator =
        2 * std::max(std::fabs(difference), kSmallestDenominator) * (difference > 0 ? 1.0 : -1.0);
    double u = b - ((b - c) * q - (b - a) * r) / denominator;
    const double limit = b + kParabolicLimit * (c - b);
    double fu = 0;
    // u lies strictly between b and c. Both breaks skip the shift at the end of the loop, since
    // the triple is already complete.
    if ((b - u) * (u - c) > 0) {
      if (!f.Evaluate(u, fu)) return;
      // Lower than c, and c is lower than b: the minimum is enclosed by b, u, c.
      if (fu < fc) {
        a = b, fa = fb;
        b = u, fb = fu;
        break;
      }
      // Higher than b, which is not above a: a, b, u enclose the minimum.
      if (fu > fb) {
        c = u, fc = fu;
        break;
      }
      // The parabola settled nothing between b and c, so the walk goes on past c by a golden step.
      u = c + kGolden * (c - b);
      if (!f.Evaluate(u, fu)) return;
    } else if ((c - u) * (u - limit) > 0) {
      if (!f.Evaluate(u, fu)) return;
      // Still falling at u, so the triple moves on by one before a further golden step is tried.
      // In the example above b becomes 2.618, c becomes 3 and u 3.618; after the shift below, the
      // bracket is (2.618, 3, 3.618).
      if (fu < fc) {
        b = c, fb = fc;
        c = u, fc = fu;
        u = c + kGolden * (c - b);
        if (!f.Evaluate(u, fu)) return;
      }
    } else if ((u - limit) * (limit - c) >= 0) {
      // Caps the extrapolation, so that a nearly flat parabola cannot throw the search arbitrarily
      // far.
      u = limit;
      if (!f.Evaluate(u, fu)) return;
    } else {
      // The parabola points back behind b, against the downhill direction, so its u is dropped.
      u = c + kGolden * (c - b);
      if (!f.Evaluate(u, fu)) return;
    }
    // Drops the oldest point. The order matters: each value must be passed on before it is
    // overwritten.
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
  // Equivalent to asking that the farther end of the interval lie within 2 t of _X. With _Lo =
  // 0.999, _Hi = 1.001, _X = 1 and a relative tolerance of 0.001, t is about 0.001 and 0 <= 0.002
  // - 0.001 holds.
  const double t = std::fabs(_X) * _Relative + _Absolute;
  return std::fabs(_X - 0.5 * (_Lo + _Hi)) <= 2 * t - 0.5 * (_Hi - _Lo);
}

void QelFrFBrentMinimizer::Run(QelFrFOneVariableFunction& f, double a, double b, double c) {
  // The bracket may come in descending order, while the tests below need _Lo <= _X <= _Hi.
  _Lo = std::min(a, c);
  _Hi = std::max(a, c);
  _X = b;
  // _X is the best point so far, w the second best and v the one before w; all three start at b,
  // so no parabola can be drawn yet.
  double w = b, v = b;
  if (!_KnownValue && !f.Evaluate(_X, _Fx)) return;
  _Fw = _Fv = _Fx;
  // d is the latest step and e the one before it. Starting e at 0 makes the first iteration a
  // golden section step.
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
    // Fits a parabola through _X, w and v, whose minimum is at _X + p / q. The sign is moved into
    // p so that q is not negative in the tests below.
    if (std::fabs(e) > t) {
      const double r = (_X - w) * (_Fx - _Fv);
      double q = (_X - v) * (_Fx - _Fw);
      double p = (_X - v) * q - (_X - w) * r;
      q = 2 * (q - r);
      if (q > 0) p = -p;
      q = std::fabs(q);
      const double previous = e;
      e = d;
      // The parabolic step is taken only if it is shorter than half the step before last and lands
      // strictly inside the interval. When q is 0 the first test always holds, so p / q is never a
      // division by zero.
      if (!(std::fabs(p) >= std::fabs(0.5 * q * previous) || p <= q * (_Lo - _X) ||
            p >= q * (_Hi - _X))) {
        d = p / q;
        const double u = _X + d;
        // Too near an end, the step becomes t towards the middle, so that the next value can also
        // pull in the far end.
        if (u - _Lo < 2 * t || _Hi - u < 2 * t) d = middle - _X > 0 ? t : -t;
        golden = false;
      }
    }
    if (golden) {
      // Steps into the larger part of the interval. With _Lo = 0, _Hi = 10 and _X = 3, e is 7, d
      // is 2.674 and the next point 5.674.
      e = _X < middle ? _Hi - _X : _Lo - _X;
      d = kGoldenSection * e;
    }
    // Never evaluates closer than t to _X, where the difference of two values would say little
    // about the function.
    const double u = std::fabs(d) >= t ? _X + d : _X + (d > 0 ? t : -t);
    double fu = 0;
    if (!f.Evaluate(u, fu)) return;
    // The new point is at least as good: the old best becomes an end of the interval, and the
    // three points move down one rank, oldest first.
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
      // The new point is worse, so it becomes an end itself, and _X stays inside.
      if (u >= _X) {
        _Hi = u;
      } else {
        _Lo = u;
      }
      // The equalities cover the first iterations, when w and v still coincide with _X and must be
      // replaced whatever their values.
      if (fu <= _Fw || w == _X) {
        v = w, _Fv = _Fw;
        w = u, _Fw = fu;
      } else if (fu <= _Fv || v == _X || v == w) {
        v = u, _Fv = fu;
      }
    }
  }
}

// The line must have x as its base and d as its direction. A failure returns before x and d are
// changed, so the caller still has its starting point.
bool QelFrFLineSearch(QelFrFDoubleArray& x, double f, const QelFrFDoubleArray& g,
                      QelFrFDoubleArray& d, double& newEnergy, QelFrFLineFunction& line) {
  const double slope = Dot(g, d);
  const double length = std::sqrt(Dot(d, d));
  // The first trial step is limited to a move of length 0.015. With f = 2, slope = -4 and |d| = 2,
  // the candidates are 0.35 and 0.0075, and 0.0075 is used. A zero slope would make the division
  // meaningless, hence the step of 1.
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
  // Scaling d must wait until the search is over, because the line reads its direction from the
  // same array in Minimize.
  for (int i = 0; i < x.Size(); ++i) {
    d[i] *= step;
    x[i] += d[i];
  }
  return true;
}

QelFrFInverseHessian::QelFrFInverseHessian(int variables) : _N(variables) {}

std::size_t QelFrFInverseHessian::GetNumberOfValues() const {
  if (IsDense()) return _Dense.size();
  // Counts whole groups, including slots not yet filled. For 10 variables and 5 updates, two
  // groups give 240 entries plus 8 + 8 factors, 256 values against 100 for the dense matrix.
  return 3 * kGroup * _Groups.size() * std::size_t(_N) + _A.size() + _B.size();
}

namespace {

/// The term of one update in entry i of a product: s_i (s.v) / a - Hy_i (Hy.v) / b + b u_i (u.v).
inline double InverseHessianTerm(double step, double hy, double u, double ss, double hh, double uu,
                                 double a, double b) {
  return step * ss / a - hy * hh / b + b * u * uu;
}

}  // namespace

/// The updates of one group, N of them: their products with v first (each sum in the order of
/// the entries), then their terms added to out, update after update. Under the sanitisers every
/// read through a pointer is checked, and each check costs more than the arithmetic: a pass over
/// the entries serves the N updates at once, a row is read where it lies (a copy of it would be a
/// checked copy of the whole block), and the sums of a full group are scalars, which stay in
/// registers where an array would stay in checked memory.
template <int N>
void QelFrFInverseHessian::ApplyGroup(int group, const double* v, double* out) const {
  const int n = _N;
  const Group* entries = _Groups[group].data();
  const double* factorsA = _A.data() + group * kGroup;
  const double* factorsB = _B.data() + group * kGroup;
  static_assert(kGroup == 4, "a full group has four updates");
  if constexpr (N == 4) {
    const double a0 = factorsA[0], a1 = factorsA[1], a2 = factorsA[2], a3 = factorsA[3];
    const double b0 = factorsB[0], b1 = factorsB[1], b2 = factorsB[2], b3 = factorsB[3];
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    double h0 = 0, h1 = 0, h2 = 0, h3 = 0;
    double u0 = 0, u1 = 0, u2 = 0, u3 = 0;
    for (int i = 0; i < n; ++i) {
      const Entry* row = entries[i].entry;
      const double vi = v[i];
      s0 += row[0].step * vi, h0 += row[0].hy * vi, u0 += row[0].u * vi;
      s1 += row[1].step * vi, h1 += row[1].hy * vi, u1 += row[1].u * vi;
      s2 += row[2].step * vi, h2 += row[2].hy * vi, u2 += row[2].u * vi;
      s3 += row[3].step * vi, h3 += row[3].hy * vi, u3 += row[3].u * vi;
    }
    // A second pass is needed because each term uses sums over all entries of v. Adding the terms
    // in the order of the updates keeps the rounding equal to that of applying them one by one.
    for (int i = 0; i < n; ++i) {
      const Entry* row = entries[i].entry;
      double result = out[i];
      result += InverseHessianTerm(row[0].step, row[0].hy, row[0].u, s0, h0, u0, a0, b0);
      result += InverseHessianTerm(row[1].step, row[1].hy, row[1].u, s1, h1, u1, a1, b1);
      result += InverseHessianTerm(row[2].step, row[2].hy, row[2].u, s2, h2, u2, a2, b2);
      result += InverseHessianTerm(row[3].step, row[3].hy, row[3].u, s3, h3, u3, a3, b3);
      out[i] = result;
    }
  } else {
    double ss[N] = {}, hh[N] = {}, uu[N] = {};
    for (int i = 0; i < n; ++i) {
      const Entry* row = entries[i].entry;
      const double vi = v[i];
      for (int k = 0; k < N; ++k) {
        ss[k] += row[k].step * vi;
        hh[k] += row[k].hy * vi;
        uu[k] += row[k].u * vi;
      }
    }
    for (int i = 0; i < n; ++i) {
      const Entry* row = entries[i].entry;
      double result = out[i];
      for (int k = 0; k < N; ++k) {
        result += InverseHessianTerm(row[k].step, row[k].hy, row[k].u, ss[k], hh[k], uu[k],
                                     factorsA[k], factorsB[k]);
      }
      out[i] = result;
    }
  }
}

/// `ApplyGroup` on v and on w at once: each entry read serves both products, whose sums keep
/// their own order.
template <int N>
void QelFrFInverseHessian::ApplyGroupToBoth(int group, const double* v, double* out,
                                            const double* w, double* outW) const {
  const int n = _N;
  const Group* entries = _Groups[group].data();
  const double* factorsA = _A.data() + group * kGroup;
  const double* factorsB = _B.data() + group * kGroup;
  if constexpr (N == 4) {
    const double a0 = factorsA[0], a1 = factorsA[1], a2 = factorsA[2], a3 = factorsA[3];
    const double b0 = factorsB[0], b1 = factorsB[1], b2 = factorsB[2], b3 = factorsB[3];
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0, sw0 = 0, sw1 = 0, sw2 = 0, sw3 = 0;
    double h0 = 0, h1 = 0, h2 = 0, h3 = 0, hw0 = 0, hw1 = 0, hw2 = 0, hw3 = 0;
    double u0 = 0, u1 = 0, u2 = 0, u3 = 0, uw0 = 0, uw1 = 0, uw2 = 0, uw3 = 0;
    for (int i = 0; i < n; ++i) {
      const Entry* row = entries[i].entry;
      const double vi = v[i], wi = w[i];
      double step = row[0].step, hy = row[0].hy, u = row[0].u;
      s0 += step * vi, h0 += hy * vi, u0 += u * vi;
      sw0 += step * wi, hw0 += hy * wi, uw0 += u * wi;
      step = row[1].step, hy = row[1].hy, u = row[1].u;
      s1 += step * vi, h1 += hy * vi, u1 += u * vi;
      sw1 += step * wi, hw1 += hy * wi, uw1 += u * wi;
      step = row[2].step, hy = row[2].hy, u = row[2].u;
      s2 += step * vi, h2 += hy * vi, u2 += u * vi;
      sw2 += step * wi, hw2 += hy * wi, uw2 += u * wi;
      step = row[3].step, hy = row[3].hy, u = row[3].u;
      s3 += step * vi, h3 += hy * vi, u3 += u * vi;
      sw3 += step * wi, hw3 += hy * wi, uw3 += u * wi;
    }
    for (int i = 0; i < n; ++i) {
      const Entry* row = entries[i].entry;
      double result = out[i], resultW = outW[i];
      double step = row[0].step, hy = row[0].hy, u = row[0].u;
      result += InverseHessianTerm(step, hy, u, s0, h0, u0, a0, b0);
      resultW += InverseHessianTerm(step, hy, u, sw0, hw0, uw0, a0, b0);
      step = row[1].step, hy = row[1].hy, u = row[1].u;
      result += InverseHessianTerm(step, hy, u, s1, h1, u1, a1, b1);
      resultW += InverseHessianTerm(step, hy, u, sw1, hw1, uw1, a1, b1);
      step = row[2].step, hy = row[2].hy, u = row[2].u;
      result += InverseHessianTerm(step, hy, u, s2, h2, u2, a2, b2);
      resultW += InverseHessianTerm(step, hy, u, sw2, hw2, uw2, a2, b2);
      step = row[3].step, hy = row[3].hy, u = row[3].u;
      result += InverseHessianTerm(step, hy, u, s3, h3, u3, a3, b3);
      resultW += InverseHessianTerm(step, hy, u, sw3, hw3, uw3, a3, b3);
      out[i] = result;
      outW[i] = resultW;
    }
  } else {
    // An incomplete group is the last one at most, so two separate passes cost little. This relies
    // on out not overlapping w.
    ApplyGroup<N>(group, v, out);
    ApplyGroup<N>(group, w, outW);
  }
}

void QelFrFInverseHessian::ApplyToBoth(const double* v, double* out, const double* w,
                                       double* outW) const {
  if (IsDense()) {
    ApplyDense(v, out);
    return ApplyDense(w, outW);
  }
  // The identity in H = I + updates: the products start as copies, and the groups add to them.
  std::copy_n(v, _N, out);
  std::copy_n(w, _N, outW);
  const int full = _Updates / kGroup;
  for (int group = 0; group < full; ++group) ApplyGroupToBoth<kGroup>(group, v, out, w, outW);
  // The group size is a template argument, so the remainder selects an instance. For 10 updates,
  // groups 0 and 1 are full and group 2 is applied with N = 2. With no remainder, group `full`
  // does not exist and must not be read.
  switch (_Updates % kGroup) {
    case 3:
      return ApplyGroupToBoth<3>(full, v, out, w, outW);
    case 2:
      return ApplyGroupToBoth<2>(full, v, out, w, outW);
    case 1:
      return ApplyGroupToBoth<1>(full, v, out, w, outW);
    default:
      return;
  }
}

void QelFrFInverseHessian::AddLastUpdate(const double* w, double* out) const {
  // In the dense form the update is already mixed into the matrix, so it cannot be added alone;
  // the caller applies the whole matrix again.
  if (IsDense() || _Updates == 0) return;
  const int last = _Updates - 1;
  // With 6 updates the last has index 5, found in group 1, slot 1.
  const int slot = last % kGroup;
  const Group* entries = _Groups[last / kGroup].data();
  const int n = _N;
  double ss = 0, hh = 0, uu = 0;
  for (int i = 0; i < n; ++i) {
    const Entry& entry = entries[i].entry[slot];
    const double wi = w[i];
    ss += entry.step * wi;
    hh += entry.hy * wi;
    uu += entry.u * wi;
  }
  const double a = _A[last], b = _B[last];
  for (int i = 0; i < n; ++i) {
    const Entry& entry = entries[i].entry[slot];
    out[i] += InverseHessianTerm(entry.step, entry.hy, entry.u, ss, hh, uu, a, b);
  }
}

void QelFrFInverseHessian::ApplyDense(const double* v, double* out) const {
  const double* row = _Dense.data();
  for (int i = 0; i < _N; ++i, row += _N) {
    double sum = 0;
    for (int j = 0; j < _N; ++j) sum += row[j] * v[j];
    out[i] = sum;
  }
}

void QelFrFInverseHessian::Apply(const double* v, double* out) const {
  if (IsDense()) return ApplyDense(v, out);
  std::copy_n(v, _N, out);
  const int full = _Updates / kGroup;
  for (int group = 0; group < full; ++group) ApplyGroup<kGroup>(group, v, out);
  switch (_Updates % kGroup) {
    case 3:
      return ApplyGroup<3>(full, v, out);
    case 2:
      return ApplyGroup<2>(full, v, out);
    case 1:
      return ApplyGroup<1>(full, v, out);
    default:
      return;
  }
}

void QelFrFInverseHessian::Update(const double* step, const double* y, const double* hy,
                                  double scale) {
  const int n = _N;
  double a = 0, b = 0;
  for (int i = 0; i < n; ++i) {
    a += step[i] * y[i];
    b += y[i] * hy[i];
  }
  // a and b are divisors here and in every later product, so an exact 0 is replaced by a tiny
  // value.
  if (a == 0) a = scale * scale * 1e-9;
  if (b == 0) b = scale * scale * 1e-9;
  if (IsDense()) {
    _Work.resize(n);
    for (int i = 0; i < n; ++i) _Work[i] = step[i] / a - hy[i] / b;
    return UpdateDense(step, hy, _Work.data(), a, b);
  }
  const int slot = _Updates % kGroup;
  // The previous groups are full, or there is none yet. The factors grow by a whole group as well,
  // so that ApplyGroup can find them at group * kGroup.
  if (slot == 0) {
    _Groups.emplace_back(n);
    _A.resize(_A.size() + kGroup);
    _B.resize(_B.size() + kGroup);
  }
  Group* row = _Groups[_Updates / kGroup].data();
  for (int i = 0; i < n; ++i) row[i].entry[slot] = {step[i], hy[i], step[i] / a - hy[i] / b};
  _A[_Updates] = a;
  _B[_Updates] = b;
  // Comes last, since _Updates is the index of the new update in the lines above.
  ++_Updates;
}

void QelFrFInverseHessian::UpdateDense(const double* step, const double* hy, const double* u,
                                       double a, double b) {
  const int n = _N;
  double* row = _Dense.data();
  for (int i = 0; i < n; ++i, row += n) {
    for (int j = 0; j < n; ++j) {
      row[j] += step[i] * step[j] / a - hy[i] * hy[j] / b + b * u[i] * u[j];
    }
  }
  // Counted in the dense form too, so the number of updates goes on rising after Densify.
  ++_Updates;
}

void QelFrFInverseHessian::Densify() {
  if (IsDense()) return;
  const int n = _N;
  std::vector<double> dense(std::size_t(n) * n, 0.0);
  for (int i = 0; i < n; ++i) dense[std::size_t(i) * n + i] = 1;
  // The kept updates, oldest first, as UpdateDense adds them.
  std::vector<double> step(n), hy(n), u(n);
  // The count is saved and then reset because UpdateDense counts each replayed update again, which
  // brings _Updates back to the same number.
  const int count = _Updates;
  // From here IsDense is true and UpdateDense works on the identity just built.
  _Dense.swap(dense);
  _Updates = 0;
  for (int k = 0; k < count; ++k) {
    const Group* row = _Groups[k / kGroup].data();
    for (int i = 0; i < n; ++i) {
      const Entry& entry = row[i].entry[k % kGroup];
      step[i] = entry.step;
      hy[i] = entry.hy;
      u[i] = entry.u;
    }
    UpdateDense(step.data(), hy.data(), u.data(), _A[k], _B[k]);
  }
  // Swapping with empty vectors releases the memory, which clear() would keep as capacity.
  std::vector<std::vector<Group>>().swap(_Groups);
  std::vector<double>().swap(_A);
  std::vector<double>().swap(_B);
}

QelFrFQuasiNewtonMinimizer::QelFrFQuasiNewtonMinimizer(const QelTolerance* tolerance,
                                                       QelFrFParameterObjective& objective,
                                                       int maxIterations, int level)
    : _X(std::max(objective.GetNumberOfVariables(), 1)),
      _G(std::max(objective.GetNumberOfVariables(), 1)),
      _Scale(tolerance ? tolerance->GetScale() : 1.0),
      _MaxIterations(maxIterations),
      _DenseAfterNUpdates(level >= QelVyrVersionLevel_FrFSmoothing_QuasiNewtonDenseAfterNUpdates) {}

bool QelFrFQuasiNewtonMinimizer::IsConverged() const {
  // The relative term serves large energies, the absolute one energies near 0. With a scale of 1,
  // going from 2 to 1.999999 gives 2e-6 <= 5e-6, which is converged.
  return 2 * std::fabs(_NewF - _F) <=
         1e-6 * (std::fabs(_NewF) + std::fabs(_F)) + 1e-6 * _Scale * _Scale;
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
  // Bound once to the arrays above: the loop below steers the line by writing base and direction,
  // so they must remain the same objects.
  QelFrFLineFunction line(objective, base, direction, point, lineGradient);
  _X = parameters;
  _LargestInverseHessian = 0;
  if (!objective.EvaluateWithGradient(_X, _F, _G)) {
    _Converged = false;
    _Status = kEvaluationFailed;
    return;
  }
  // H is still the identity, so the first direction is that of steepest descent.
  for (int i = 0; i < n; ++i) direction[i] = -_G[i];
  _Iteration = 1;
  if (_MaxIterations < 1) return Stop(objective, kIterationLimit);
  QelFrFInverseHessian inverse(n);
  std::vector<double> y(n), hy(n), hg(n);
  for (;;) {
    _NewF = _F;
    // Must precede the search, which evaluates from base and moves _X only once it has succeeded.
    base = _X;
    if (!QelFrFLineSearch(_X, _F, _G, direction, _NewF, line)) {
      return Stop(objective, kLineSearchFailed);
    }
    // Tested before the limit, so a run that converges in its last permitted iteration is reported
    // as converged.
    if (IsConverged()) return Stop(objective, kConverged);
    if (_Iteration == _MaxIterations) return Stop(objective, kIterationLimit);
    _F = _NewF;
    previous = _G;
    // The line search asks only for values, so the gradient at the new point is computed here,
    // after the old one has been saved.
    if (!objective.EvaluateWithGradient(_X, _NewF, _G)) {
      return Stop(objective, kEvaluationFailed);
    }
    for (int i = 0; i < n; ++i) {
      y[i] = _G[i] - previous[i];
      // Keeps every entry of y nonzero, as Update requires.
      if (y[i] == 0) y[i] = _Scale * 1e-9;
    }
    // The fold takes place before update n + 1 is added: with 3 variables, in the fourth
    // iteration.
    if (_DenseAfterNUpdates && inverse.GetNumberOfUpdates() == n) inverse.Densify();
    if (inverse.IsDense()) {
      inverse.Apply(y.data(), hy.data());
      inverse.Update(direction.Data(), y.data(), hy.data(), _Scale);
      // Has to follow Update, since the next direction needs the corrected H. direction holds the
      // step s at this point, no longer the search direction.
      inverse.Apply(_G.Data(), hg.data());
    } else {
      // H y and H g in one pass over the kept updates; the new update's term then joins H g.
      inverse.ApplyToBoth(y.data(), hy.data(), _G.Data(), hg.data());
      inverse.Update(direction.Data(), y.data(), hy.data(), _Scale);
      inverse.AddLastUpdate(_G.Data(), hg.data());
    }
    // Taken as a maximum because folding can shrink the storage: for 8 variables, 8 kept updates
    // hold 208 values and the matrix 64.
    _LargestInverseHessian = std::max(_LargestInverseHessian, inverse.GetNumberOfValues());
    for (int i = 0; i < n; ++i) direction[i] = -hg[i];
    ++_Iteration;
  }
}

}  // namespace galvorn
