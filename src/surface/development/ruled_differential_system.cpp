#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/stream/configuration.h"
#include "surface/development/ruled_weaving.h"

namespace galvorn {

namespace {

const QelTolerance& ToleranceOf(const QelCurve* first, const QelCurve* second) {
  const QelCurve* curve = first ? first : second;
  if (curve && curve->GetFactory() && curve->GetFactory()->GetTolerance()) {
    return *curve->GetFactory()->GetTolerance();
  }
  return QelGetDefaultTolerance();
}

/// The across and along components of the two ends' velocities, (nA, lA, nB, lB).
struct RulingSpeeds {
  double nA = 0, lA = 0, nB = 0, lB = 0;
};

/// The across components measured against a blend M of the two velocities.
RulingSpeeds AgainstBlend(const QelMathVector& a, const QelMathVector& b, const QelMathVector& r,
                          const QelMathVector& blendA, const QelMathVector& blendB) {
  return {AcrossDirection(blendA, r).Dot(a), r.Dot(a), AcrossDirection(blendB, r).Dot(b), r.Dot(b)};
}

/// The speed-weighted blend of method 2, (|a| b + |b| a) / (|a| + |b|), which points along the
/// sum of the two unit velocities. At an apex, or wherever one end stands still, that sum is the
/// moving end's direction, so the blend is the moving end's velocity: the weighted formula gives
/// the null vector there, which has no across direction, and the development would stop turning.
QelMathVector SpeedWeightedBlend(const QelMathVector& a, const QelMathVector& b,
                                 bool followMovingEnd) {
  const double na = a.Norm(), nb = b.Norm();
  if (followMovingEnd && (na == 0 || nb == 0)) return a + b;
  return na + nb > 0 ? (b * na + a * nb) / (na + nb) : QelMathVector();
}

/// Method 4 extrapolates each end's blend past the other end's velocity, (1 - w) b + w a and
/// w b + (1 - w) a with w = -0.28. Where both ends move to the same side of the ruling but one is
/// more than 1 / 0.28 times faster, as on a frustum near its apex, the blend of the slower end
/// points to the other side and the developed ends part across the ruling, folding the surface:
/// there the end keeps its own across direction.
RulingSpeeds ExtrapolatedBlend(const QelMathVector& a, const QelMathVector& b,
                               const QelMathVector& r, bool followMovingEnds) {
  const QelMathVector blendA = b * 1.28 - a * 0.28, blendB = a * 1.28 - b * 0.28;
  RulingSpeeds speeds = AgainstBlend(a, b, r, blendA, blendB);
  if (!followMovingEnds) return speeds;
  const QelMathVector ownA = AcrossDirection(a, r), ownB = AcrossDirection(b, r);
  if (!(ownA.Dot(ownB) > 0)) return speeds;  // the ends move to opposite sides, or one stands
  if (AcrossDirection(blendA, r).Dot(ownA) < 0) speeds.nA = ownA.Dot(a);
  if (AcrossDirection(blendB, r).Dot(ownB) < 0) speeds.nB = ownB.Dot(b);
  return speeds;
}

/// The factor that makes the across parts follow the quadrilateral of the two velocities and the
/// ruling (method 3). H null, as on any cylinder, gives K = 0.
double QuadrilateralFactor(const QelMathVector& a, const QelMathVector& b, const QelMathVector& r,
                           const QelMathVector& ruling) {
  const QelMathVector m = (a + b) / 2;
  const QelMathVector h = (b - a) / 2;
  const QelMathVector q = AcrossDirection(m, r);
  QelMathVector k;
  const double hm = h.Norm() * m.Norm();
  if (hm > 0) {
    const double alpha = std::acos(std::clamp(h.Dot(m) / hm, -1.0, 1.0));
    const double beta = std::atan2(m.Dot(r), m.Dot(q));
    const double gamma = alpha + beta;
    k = (q * std::cos(gamma) + r * std::sin(gamma)) * h.Norm();
  }
  const QelMathVector p1 = m + k + ruling;
  const QelMathVector p2 = m - k;
  const QelMathVector va = q * AcrossDirection(a, r).Dot(a) + r * r.Dot(a);
  const QelMathVector q1 = ruling + q * AcrossDirection(b, r).Dot(b) + r * r.Dot(b);
  const double below = ruling.Cross(q1).Norm() + q1.Cross(va).Norm();
  if (!(below > 0)) return 1.0;
  return (ruling.Cross(p1).Norm() + p1.Cross(p2).Norm()) / below;
}

/// The factor that replaces the mean across length by the exact length of the across part of the
/// ruling's sweep (method 5).
double ArcLengthFactor(const QelMathVector& a, const QelMathVector& b, const QelMathVector& r) {
  const QelMathVector d = b - a;
  QelMathVector w = a.Cross(r);
  const double wNorm = w.Norm();
  if (wNorm > 0) w = w / wNorm;
  const QelMathVector m = AcrossDirection(a, r);
  const double pa = a.Dot(m), pc = a.Dot(w), pb = d.Dot(m), pd = d.Dot(w);
  const double nA0 = AcrossDirection(a, r).Dot(a), nB0 = AcrossDirection(b, r).Dot(b);
  if (pa * pa + pb * pb > QelHardTol(1e-11) && pc * pc + pd * pd > QelHardTol(1e-11) &&
      nA0 + nB0 != 0) {
    return (ArcLengthPrimitive(pa, pb, pc, pd, 1) - ArcLengthPrimitive(pa, pb, pc, pd, 0)) /
           ((nB0 + nA0) / 2);
  }
  return 1.0;
}

}  // namespace

QelMathVector AcrossDirection(const QelMathVector& w, const QelMathVector& r) {
  QelMathVector across = w - r * r.Dot(w);
  const double norm = across.Norm();
  return norm > 0 ? across / norm : QelMathVector();
}

double ArcLengthPrimitive(double a, double b, double c, double d, double s) {
  const double vv = b * b + d * d;
  if (!(vv > QelHardTol(1e-7))) return std::hypot(a, c) * s;
  const double v = std::sqrt(vv);
  const double g = a * b + c * d + s * vv;
  const double big = std::hypot(a + s * b, c + s * d);
  const double k = g / v + big;
  if (k < QelHardTol(1e-10)) {
    throw QelInternalError(QelString("GeoOpInDevelopArcLength_ERR_1"), QelString("QelGeoOpIn"));
  }
  const double cross = b * c - a * d;
  return std::log(2 * k) * cross * cross / (2 * v * vv) + big * g / (2 * vv);
}

QelDevelopRuledDifferentialSystem::QelDevelopRuledDifferentialSystem(
    QelSoftwareConfiguration* configuration, const double* apex, const QelCurve* first,
    const QelCurve* second, const QelMathTransformation1D& map, int method, double parameter)
    : QelMathDifferentialSystem(4, ToleranceOf(first, second), configuration),
      _Apex(apex),
      _First(first),
      _Second(second),
      _Map(map),
      _Method(method),
      _Parameter(parameter),
      _BlendsFollowMovingEnds(GetVyrLevel(configuration, "QelDevelopRuledDifferentialSystem") >=
                              QelVyrVersionLevel_RuledDevelopment_BlendsFollowMovingEnds) {
  if (!apex && (!first || !second)) QelVyrnull();
}

QelDevelopRuledDifferentialSystem::~QelDevelopRuledDifferentialSystem() {
  _Apex = nullptr;
  _First = nullptr;
  _Second = nullptr;
}

void QelDevelopRuledDifferentialSystem::GetMaxAngle(int, double angle[2]) const {
  angle[0] = _MaxNormalAngle;
  angle[1] = _MaxNormalParam;
}

// The second end is read at T(t), so its derivatives by t carry the rate of T.
void QelDevelopRuledDifferentialSystem::EvalEnds(double t, int order, QelMathVector ends[2],
                                                 QelMathVector first[2],
                                                 QelMathVector second[2]) const {
  auto curveEnd = [&](const QelCurve* curve, double at, double rate, int i) {
    const QelCrvParam param = curve->CreateParam(at);
    ends[i] = QelMathVector(curve->EvalPoint(param));
    first[i] = curve->EvalFirstDeriv(param) * rate;
    if (order >= 2) second[i] = curve->EvalSecondDeriv(param) * (rate * rate);
  };
  auto apexEnd = [&](int i) {
    ends[i] = QelMathVector(_Apex);
    first[i] = QelMathVector();
    second[i] = QelMathVector();
  };
  if (!_Apex) {
    curveEnd(_First, t, 1.0, 0);
    curveEnd(_Second, _Map.Apply(t), _Map.GetScale(), 1);
  } else if (_First) {
    curveEnd(_First, t, 1.0, 0);
    apexEnd(1);
  } else {
    apexEnd(0);
    curveEnd(_Second, t, 1.0, 1);
  }
}

void QelDevelopRuledDifferentialSystem::ComputeDerivatives(const double* x, double t,
                                                           double* derivatives) const {
  // One evaluation of the ends serves the angle and the speeds.
  const Ends at = EndsAt(t);
  // How far from developable: the angle between the normals at the two ends.
  const double angle = NormalAngleOf(at);
  if (angle >= 0 && angle >= _MaxNormalAngle) {
    _MaxNormalAngle = angle;
    _MaxNormalParam = t;
  }

  double speeds[4];
  SpeedsOf(at, speeds);
  double ex = x[2] - x[0], ey = x[3] - x[1];
  const double e = std::hypot(ex, ey);
  if (e > 0) ex /= e, ey /= e;
  derivatives[0] = ey * speeds[0] + ex * speeds[1];
  derivatives[1] = -ex * speeds[0] + ey * speeds[1];
  derivatives[2] = ey * speeds[2] + ex * speeds[3];
  derivatives[3] = -ex * speeds[2] + ey * speeds[3];
}

QelDevelopRuledDifferentialSystem::Ends QelDevelopRuledDifferentialSystem::EndsAt(double t) const {
  Ends at;
  QelMathVector second[2];
  EvalEnds(t, 1, at.points, at.first, second);
  return at;
}

double QelDevelopRuledDifferentialSystem::NormalAngle(double t) const {
  return NormalAngleOf(EndsAt(t));
}

// A null end velocity, as at an apex, has no normal.
double QelDevelopRuledDifferentialSystem::NormalAngleOf(const Ends& at) const {
  const QelMathVector* const ends = at.points;
  const QelMathVector* const first = at.first;
  const QelMathVector ruling = ends[1] - ends[0];
  const double length = ruling.Norm();
  const QelMathVector r = length > 0 ? ruling / length : QelMathVector();
  const QelMathVector normalA = first[0].Cross(r), normalB = first[1].Cross(r);
  if (!(normalA.SquareNorm() > 0 && normalB.SquareNorm() > 0)) return -1;
  return normalA.GetAngleTo(normalB);
}

void QelDevelopRuledDifferentialSystem::ComputeSpeeds(double t, double out[4]) const {
  SpeedsOf(EndsAt(t), out);
}

void QelDevelopRuledDifferentialSystem::SpeedsOf(const Ends& at, double out[4]) const {
  const QelMathVector& a = at.first[0];
  const QelMathVector& b = at.first[1];
  const QelMathVector ruling = at.points[1] - at.points[0];
  const double length = ruling.Norm();
  const QelMathVector r = length > 0 ? ruling / length : QelMathVector();

  RulingSpeeds speeds;
  switch (_Method) {
    case 0:
      speeds = AgainstBlend(a, b, r, a, b);
      break;
    case 1: {
      const QelMathVector m = a * (1 - _Parameter) + b * _Parameter;
      speeds = AgainstBlend(a, b, r, m, m);
      break;
    }
    case 2: {
      const QelMathVector m = SpeedWeightedBlend(a, b, _BlendsFollowMovingEnds);
      speeds = AgainstBlend(a, b, r, m, m);
      break;
    }
    case 3: {
      speeds = AgainstBlend(a, b, r, a, b);
      const double f = QuadrilateralFactor(a, b, r, ruling);
      speeds.nA *= f;
      speeds.nB *= f;
      break;
    }
    case 4:
      speeds = ExtrapolatedBlend(a, b, r, _BlendsFollowMovingEnds);
      break;
    case 5: {
      speeds = AgainstBlend(a, b, r, a, b);
      const double f = ArcLengthFactor(a, b, r);
      speeds.nA *= f;
      speeds.nB *= f;
      break;
    }
    default:
      break;  // the development stays where it is
  }
  const double scale = _Scale > 0 ? _Scale : 1.0;
  out[0] = speeds.nA * scale;
  out[1] = speeds.lA * scale;
  out[2] = speeds.nB * scale;
  out[3] = speeds.lB * scale;
}

void QelDevelopRuledExplicitInterpol::GetNextPoint(int first, int& last) const {
  last = std::min(last, first + 50);
  QelMathExplicitInterpol::GetNextPoint(first, last);
}

}  // namespace galvorn
