#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "curve/editing/mapping/mapping_cx2.h"
#include "galvorn/curve/fitting/work_arrays.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// The distinct knot values of a curve, or its range when it has no knot vector.
std::vector<double> KnotValues(const QelCurve* curve, double low, double high) {
  if (const QelKnotVector* knots = curve->GetKnotVector()) {
    return std::vector<double>(knots->GetKnots(), knots->GetKnots() + knots->GetNumberOfKnots());
  }
  return {low, high};
}

/// The share of its knot span that a segment takes, times 0.2 of the degree, for a NURBS curve.
double SpanWeight(const QelCurve* curve, double a, double b) {
  const auto* nurbs = QelCast<QelNurbsCurve>(curve);
  if (!nurbs) return 1.0;
  const QelKnotVector& knots = *nurbs->GetKnotVector();
  const double middle = 0.5 * (a + b);
  const int arc = std::clamp(knots.SearchArcFromParameter(middle), 1, knots.GetNumberOfArcs());
  const double span = knots.GetKnotValue(arc + 1) - knots.GetKnotValue(arc);
  return (span > 0 ? std::abs(b - a) / span : 1.0) * 0.2 * knots.GetDegree();
}

}  // namespace

void QelMapParamCrvCrvCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  _Result = 0;
  if (!_Reference || !_Target) {
    QelVyrnull();
    return;
  }
  _ReferenceFactory = const_cast<QelGeoFactory*>(_Reference->GetFactory());
  _TargetFactory = const_cast<QelGeoFactory*>(_Target->GetFactory());
  if (!_ReferenceFactory || !_TargetFactory) {
    QelVyrnull();
    return;
  }
  _Resolution = _ReferenceFactory->GetResolution(0);
  _Scale = _ReferenceFactory->GetTolerance()->GetScale();
  if (_Tolerance == 0.0) _Tolerance = QelHardTol(0.001) * _Resolution;
  if (_Start > _End) {
    const QelCrvLimits limits = _Reference->GetLimits();
    _Start = limits.GetLowValue();
    _End = limits.GetHighValue();
  }
  _Result = ComputeBreakpoints();
  if (_Result == 1) _Result = ComputeQuinticPieces();
  _ReferenceFactory = _TargetFactory = nullptr;
}

int QelMapParamCrvCrvCx2::ComputeBreakpoints() {
  const double eps = Epsilon();
  const std::vector<double> referenceKnots = KnotValues(_Reference, _Start, _End);
  _Start = std::clamp(_Start, referenceKnots.front(), referenceKnots.back());
  _End = std::clamp(_End, referenceKnots.front(), referenceKnots.back());
  std::vector<double> inner;
  for (double knot : referenceKnots) {
    if (_Start + eps < knot && knot <= _End - eps) inner.push_back(knot);
  }
  if (const int code = ComputeEndCorrespondence(); code < 1) return code;
  const double sa = _EndValues[0], sb = _EndValues[1];
  const QelCrvLimits targetRange = _Target->GetLimits();
  std::vector<double> targetInner;
  for (double knot : KnotValues(_Target, targetRange.GetLowValue(), targetRange.GetHighValue())) {
    if (std::min(sa, sb) + eps < knot && knot <= std::max(sa, sb) - eps)
      targetInner.push_back(knot);
  }
  if (_Reversed) std::reverse(targetInner.begin(), targetInner.end());
  const double direction = _Reversed ? -1.0 : 1.0;

  _Breakpoints.assign(1, {_Start, sa});
  std::size_t nextReference = 0, nextTarget = 0;
  while (nextReference < inner.size() || nextTarget < targetInner.size()) {
    Breakpoint fromReference{_End, sb}, fromTarget{_End, sb};
    if (nextReference < inner.size()) {
      const double tk = inner[nextReference];
      const Jet c1 = Evaluate(_Reference, tk, 1);
      if (c1.d[0].Norm() < 1e-15) return QelMappingDegenerate;
      double s = 0.0, squared = 0.0;
      if (!NearestOnPlane(c1.point, c1.d[0].Normalized(), s, squared)) return QelMappingNoRange;
      if (_ContactForbidden && squared < eps) return QelMappingContact;
      fromReference = {tk, s};
    }
    if (nextTarget < targetInner.size()) {
      const double sk = targetInner[nextTarget];
      const double t =
          Project(_Reference, _Target->EvalPoint(QelCrvParam(sk, _Target->GetParamReference())));
      if (t < _Breakpoints.back().t || t > _End) return QelMappingDegenerate;
      fromTarget = {t, sk};
    }
    Breakpoint next;
    if (std::abs(fromReference.t - fromTarget.t) < eps) {
      if (std::abs(fromReference.s - fromTarget.s) < eps) {
        next = {0.5 * (fromReference.t + fromTarget.t), 0.5 * (fromReference.s + fromTarget.s)};
        ++nextReference;
        ++nextTarget;
      } else if ((fromReference.s - fromTarget.s) * direction < 0) {
        next = fromReference;
        ++nextReference;
      } else {
        next = fromTarget;
        ++nextTarget;
      }
    } else {
      const bool referenceFirst = fromReference.t < fromTarget.t;
      next = referenceFirst ? fromReference : fromTarget;
      const Breakpoint& other = referenceFirst ? fromTarget : fromReference;
      // First in t must also come first along the target.
      if ((next.s - other.s) * direction > eps) return QelMappingDegenerate;
      if (referenceFirst) {
        ++nextReference;
      } else {
        ++nextTarget;
      }
    }
    if (next.t >= _End - eps) break;
    _Breakpoints.push_back(next);
  }
  _Breakpoints.push_back({_End, sb});
  return 1;
}

/// s' and s'' of the mapping from the curves at (t, s), by implicit differentiation of
/// C1'(t) . (C2(s) - C1(t)) = 0.
void QelMapParamCrvCrvCx2::Derivatives(const Jet& c1, const Jet& c2, bool atEnd, double& ds,
                                       double& d2s) const {
  const QelMathVector d = c2.point - c1.point;
  const double fs = c1.d[0].Dot(c2.d[0]);
  double inverse = 1.0 / fs;
  if (atEnd && std::abs(fs) < 1e-12) inverse = std::copysign(1e-12, fs);
  ds = (c1.d[0].SquareNorm() - d.Dot(c1.d[1])) * inverse;
  d2s = (3 * c1.d[0].Dot(c1.d[1]) - d.Dot(c1.d[2]) -
         (2 * c1.d[1].Dot(c2.d[0]) + c2.d[1].Dot(c1.d[0]) * ds) * ds) *
        inverse;
}

int QelMapParamCrvCrvCx2::SampleSegment(const Breakpoint& from, const Breakpoint& to,
                                        std::vector<Sample>& samples) {
  const double dT = to.t - from.t, dS = to.s - from.s;
  // The lengths of the segment on both curves, by Boole's rule on their speeds.
  const double w[5] = {7.0 / 90, 32.0 / 90, 12.0 / 90, 32.0 / 90, 7.0 / 90};
  double speeds[2] = {0, 0};
  for (int k = 0; k < 5; ++k) {
    speeds[0] += w[k] * Evaluate(_Reference, from.t + dT * k / 4, 1).d[0].Norm();
    speeds[1] += w[k] * Evaluate(_Target, from.s + dS * k / 4, 1).d[0].Norm();
  }
  // The square root of the tolerance in units of the model, so that a model scaled takes the
  // same samples: in lengths it would take fewer as the scale grows.
  const double x = (speeds[0] * std::abs(dT) * SpanWeight(_Reference, from.t, to.t) +
                    speeds[1] * std::abs(dS) * SpanWeight(_Target, from.s, to.s)) /
                   (std::sqrt(_Tolerance / _Scale) * QelHardTol(10000) * _Resolution);
  const double r = std::sqrt(x);
  int n = static_cast<int>(std::floor(r)) + 1;
  if (n == 2 || n == 3) n = 4;
  if (n == 1) n = 1 + static_cast<int>(std::floor(3.9 * std::sqrt(r)));
  n = std::min(n, 200);

  const double h = dT / n;
  const double dmin = QelHardTol(0.1) * dS / n, dmax = QelHardTol(100) * dmin;
  const double eps6 = SampleEpsilon();
  const int after = 1, before = -1;
  const int targetAfter = _Reversed ? before : after, targetBefore = -targetAfter;

  const Jet first = Evaluate(_Target, from.s, 2, targetAfter);
  samples.assign(1, {from.t, from.s, 0, 0, first.d[0].Norm()});
  Derivatives(Evaluate(_Reference, from.t, 3, after), first, true, samples[0].ds, samples[0].d2s);
  for (int k = 1; k < n; ++k) {
    const Sample& last = samples.back();
    const double t = last.t + h;
    const double predicted = last.ds * h + last.d2s * h * h / 2;
    double s = last.s;
    const double lowStep = last.ds * h / 2, highStep = 2 * last.ds * h;
    if (!_Reversed) {
      s += predicted < dmin ? dmin
           : predicted > dmax
               ? dmax
               : std::clamp(predicted, std::min(lowStep, highStep), std::max(lowStep, highStep));
    } else {
      s += predicted > dmin ? dmin
           : predicted < dmax
               ? dmax
               : std::clamp(predicted, std::min(lowStep, highStep), std::max(lowStep, highStep));
    }
    Sample sample;
    if (const int code = SolveSample(t, s, h, eps6, sample); code != 1) return code;
    samples.push_back(sample);
  }
  const Jet last = Evaluate(_Target, to.s, 2, targetBefore);
  Sample end{to.t, to.s, 0, 0, last.d[0].Norm()};
  Derivatives(Evaluate(_Reference, to.t, 3, before), last, true, end.ds, end.d2s);
  samples.push_back(end);
  return RefineSamples(eps6, samples);
}

/// A millionth of the tolerance, or 1e-12 below a tolerance of 1e-6; from the level, a thousandth
/// of a tolerance below 1e-9. The bound 1e-12 is not scaled, and below the level the samples of a
/// model at scale 1e-3 asked for 1e-12 of its size (2e-14) stood up to 4e-13 off the normal planes,
/// answered as a success.
double QelMapParamCrvCrvCx2::SampleEpsilon() const {
  if (_Tolerance > QelHardTol(1e-6)) return QelHardTol(1e-6) * _Tolerance;
  if (GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") <
      QelVyrVersionLevel_CurveOperators_ToleranceHeld) {
    return QelHardTol(1e-12);
  }
  return std::min(QelHardTol(1e-12), QelHardTol(1e-3) * _Tolerance);
}

/// The sample of the mapping at t: s found by Newton's steps on C1'(t) . (C2(s) - C1(t)) from
/// the guess, with its derivatives; `h` is the step whose sign s must follow.
int QelMapParamCrvCrvCx2::SolveSample(double t, double s, double h, double eps6,
                                      Sample& sample) const {
  const Jet c1 = Evaluate(_Reference, t, 3);
  const double speed = c1.d[0].Norm();
  if (speed < eps6) return QelMappingDegenerate;
  Jet c2;
  for (int step = 0;; ++step) {
    c2 = Evaluate(_Target, s, 2);
    const QelMathVector d = c2.point - c1.point;
    if (_ContactForbidden && d.SquareNorm() < QelHardTol(1e-6)) return QelMappingContact;
    const double g = c1.d[0].Dot(d);
    if (std::abs(g) < eps6 * speed || step == 8) break;
    const double fs = c1.d[0].Dot(c2.d[0]);
    const double corrected = fs - c2.d[1].Dot(c1.d[0]) * g / (2 * fs);
    if (std::abs(corrected) < eps6 * speed) return QelMappingNotMonotone;
    s -= g / corrected;
  }
  sample = {t, s, 0, 0, c2.d[0].Norm()};
  Derivatives(c1, c2, false, sample.ds, sample.d2s);
  const double step = sample.ds * h;
  if (_Reversed ? step > -QelHardTol(1e-12) : step < QelHardTol(1e-12)) {
    return QelMappingNotMonotone;
  }
  return 1;
}

/// Halves every interval between samples whose quintic through the samples at its ends misses
/// the mapping at its middle by more than the tolerance, in s or in h s' (both as lengths along
/// the target), until none does. The pieces are checked at the samples only, and a piece of one
/// interval not at all: where s turns fast, near a knot of the reference at which its curvature
/// jumps, even the even spacing that the lengths ask for left such pieces, answered as a success
/// up to 3.7 tolerances off the normal planes. An interval that still misses once it is a
/// billionth of the segment, or once the segment holds 4000 samples, is no smooth mapping: the
/// target meets the normal planes nearly tangentially there.
int QelMapParamCrvCrvCx2::RefineSamples(double eps6, std::vector<Sample>& samples) const {
  constexpr std::size_t kMaxSamples = 4000;
  const double shortest = 1e-9 * std::abs(samples.back().t - samples.front().t);
  for (std::size_t k = 0; k + 1 < samples.size();) {
    const Sample a = samples[k], b = samples[k + 1];
    const double h = b.t - a.t, d = b.s - a.s;
    const double d0 = h * a.ds, d1 = h * b.ds, a0 = h * h * a.d2s, a1 = h * h * b.d2s;
    // The quintic of FitQuinticPiece at u = 1/2, and h times its slope there.
    const double c2 = 10 * d - 6 * d0 - 4 * d1 - 1.5 * a0 + 0.5 * a1;
    const double c3 = -15 * d + 8 * d0 + 7 * d1 + 1.5 * a0 - a1;
    const double c4 = 6 * d - 3 * d0 - 3 * d1 - 0.5 * a0 + 0.5 * a1;
    const double u = 0.5;
    const double p = u * (d0 + u * (a0 / 2 + u * (c2 + u * (c3 + u * c4))));
    const double dp = d0 + u * (a0 + u * (3 * c2 + u * (4 * c3 + u * 5 * c4)));
    Sample middle;
    if (const int code = SolveSample(a.t + u * h, a.s + p, h, eps6, middle); code != 1) {
      return code;
    }
    const double miss =
        std::max(std::abs(a.s + p - middle.s), std::abs(dp - h * middle.ds)) * middle.speed;
    if (miss <= _Tolerance) {
      ++k;
      continue;
    }
    if (std::abs(h) < shortest || samples.size() >= kMaxSamples) return QelMappingNotMonotone;
    samples.insert(samples.begin() + static_cast<std::ptrdiff_t>(k) + 1, middle);
  }
  return 1;
}

int QelMapParamCrvCrvCx2::ComputeQuinticPieces() {
  _Knots.clear();
  _Values.clear();
  _Coefficients.clear();
  std::vector<Sample> samples;
  samples.reserve(201);
  for (std::size_t i = 0; i + 1 < _Breakpoints.size(); ++i) {
    if (const int code = SampleSegment(_Breakpoints[i], _Breakpoints[i + 1], samples); code != 1) {
      return code;
    }
    const int n = static_cast<int>(samples.size()) - 1;
    int a = 0;
    while (a < n) {
      int m = a + 14 < n ? 8 : (n - a) / 2 + 1;
      m = std::min(m, n - a);
      bool found = false;
      int best = 1;
      double kept[5] = {0, 0, 0, 0, 0};
      while (true) {
        double c[5];
        if (FitQuinticPiece(samples, a, a + m, c)) {
          found = true;
          best = m;
          std::copy(c, c + 5, kept);
          if (m < 2 || a + m == n) break;
          m = a + 3 * m / 2 > n ? n - a : 3 * m / 2;
        } else {
          if (found) break;
          m = std::max(1, m / 2);
        }
      }
      AppendPiece(samples[a].t, samples[a].s, kept);
      a += best;
    }
  }
  _Knots.push_back(_End);
  _Values.push_back(_EndValues[1]);
  _Current = static_cast<int>(_Coefficients.size() / 5) / 2;
  return 1;
}

void QelMapParamCrvCrvCx2::AppendPiece(double t, double s, const double c[5]) {
  if (_Knots.size() == _Knots.capacity()) {
    _Knots.reserve(_Knots.size() + 51);
    _Values.reserve(_Values.size() + 51);
    _Coefficients.reserve(_Coefficients.size() + 250);
  }
  _Knots.push_back(t);
  _Values.push_back(s);
  _Coefficients.insert(_Coefficients.end(), c, c + 5);
}

/// Whether the quartic of Bernstein coefficients b stays beyond `bound`, in the sense of the
/// mapping, over [0, 1]; halves by de Casteljau up to seven times.
bool QelMapParamCrvCrvCx2::IsBernsteinAbove(const double b[5], double bound, int depth) const {
  const auto beyond = [&](double v) { return _Reversed ? v <= -bound : v >= bound; };
  if (!beyond(b[0]) || !beyond(b[4])) return false;
  if (std::all_of(b, b + 5, beyond)) return true;
  if (depth >= 7) return false;
  double left[5], right[5], work[5];
  std::copy(b, b + 5, work);
  for (int level = 0; level < 5; ++level) {
    left[level] = work[0];
    right[4 - level] = work[4 - level];
    for (int i = 0; i < 4 - level; ++i) work[i] = 0.5 * (work[i] + work[i + 1]);
  }
  return IsBernsteinAbove(left, bound, depth + 1) && IsBernsteinAbove(right, bound, depth + 1);
}

bool QelMapParamCrvCrvCx2::FitQuinticPiece(const std::vector<Sample>& samples, int i, int j,
                                           double c[5]) const {
  const Sample &a = samples[i], &b = samples[j];
  const double h = b.t - a.t, d = b.s - a.s;
  const double d0 = h * a.ds, d1 = h * b.ds, a0 = h * h * a.d2s, a1 = h * h * b.d2s;
  const double bernstein[5] = {d0, d0 + a0 / 4, 5 * d - 2 * d0 - 2 * d1 - a0 / 4 + a1 / 4,
                               d1 - a1 / 4, d1};
  // The tolerance is a length along the target: in its parameter, the step over which the target
  // moves by it at its largest speed over the piece. Taken as a step of the parameter, a
  // tolerance larger than the increments of s between samples made every piece of several of them
  // fail the monotony and every piece of one a chord, answered well outside the tolerance.
  double fastest = 0.0;
  for (int k = i; k <= j; ++k) fastest = std::max(fastest, samples[k].speed);
  const double step = fastest > 0.0 ? _Tolerance / fastest : _Tolerance;
  if (!IsBernsteinAbove(bernstein, step, 0)) {
    if (j - i > 1) return false;
    // One interval: a monotone cubic, or the chord.
    const double e = 0.1 * step;
    c[3] = c[4] = 0.0;
    if (!_Reversed && d > e) {
      const double s0 = std::max(e, std::min(d0, 3 * d - 2 * e));
      const double s1 = std::max(e, std::min(d1, 3 * d - 2 * e));
      c[0] = s0;
      c[1] = 3 * d - s1 - 2 * s0;
      c[2] = d - s0 - c[1];
    } else if (_Reversed && d < -e) {
      const double s0 = std::min(-e, std::max(d0, 3 * d + 2 * e));
      const double s1 = std::min(-e, std::max(d1, 3 * d + 2 * e));
      c[0] = s0;
      c[1] = 3 * d - s1 - 2 * s0;
      c[2] = d - s0 - c[1];
    } else {
      c[0] = d;
      c[1] = c[2] = 0.0;
    }
    return true;
  }
  c[0] = d0;
  c[1] = a0 / 2;
  c[2] = 10 * d - 6 * d0 - 4 * d1 - 1.5 * a0 + 0.5 * a1;
  c[3] = -15 * d + 8 * d0 + 7 * d1 + 1.5 * a0 - a1;
  c[4] = 6 * d - 3 * d0 - 3 * d1 - 0.5 * a0 + 0.5 * a1;
  for (int k = i + 1; k < j; ++k) {
    const double u = (samples[k].t - a.t) / h;
    const double p = u * (c[0] + u * (c[1] + u * (c[2] + u * (c[3] + u * c[4]))));
    const double dp = c[0] + u * (2 * c[1] + u * (3 * c[2] + u * (4 * c[3] + u * 5 * c[4])));
    // The misses of s and of h s' count times the target's speed there.
    const double speed = samples[k].speed;
    if (std::abs(a.s + p - samples[k].s) * speed > _Tolerance ||
        std::abs(dp - h * samples[k].ds) * speed > _Tolerance) {
      return false;
    }
  }
  return true;
}

double QelMapParamCrvCrvCx2::Eval(double t, int order) const {
  const int pieces = static_cast<int>(_Coefficients.size() / 5);
  if (pieces == 0 || order < 0 || order > 2) return 0.0;
  if (_Current >= pieces || t < _Knots[_Current] || t > _Knots[_Current + 1]) {
    _Current = std::min(GetIntervalIndex(_Knots.data(), pieces + 1, t, _Current), pieces - 1);
  }
  const double start = _Knots[_Current], h = _Knots[_Current + 1] - start;
  const double* c = &_Coefficients[5 * _Current];
  const double u = (t - start) / h;
  switch (order) {
    case 0:
      return _Values[_Current] + u * (c[0] + u * (c[1] + u * (c[2] + u * (c[3] + u * c[4]))));
    case 1:
      return (c[0] + u * (2 * c[1] + u * (3 * c[2] + u * (4 * c[3] + u * 5 * c[4])))) / h;
    default:
      return (2 * c[1] + u * (6 * c[2] + u * (12 * c[3] + u * 20 * c[4]))) / (h * h);
  }
}

void QelMapParamCrvCrvCx2::ShrinkStorage() {
  _Knots.shrink_to_fit();
  _Values.shrink_to_fit();
  _Coefficients.shrink_to_fit();
}

QelMapParamCrvCrv* QelPGMCreateMapParamCrvCrv(QelSoftwareConfiguration* configuration,
                                              QelCurve* reference, QelCurve* target) {
  return new QelMapParamCrvCrvCx2(configuration, reference, target);
}

QelMapParamCrvCrv* QelPGMCreateMapParamCrvCrv(QelCurve* reference, QelCurve* target) {
  return new QelMapParamCrvCrvCx2(nullptr, reference, target);
}

}  // namespace galvorn
