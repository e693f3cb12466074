// The ridge of the support along which the segment profile places its segment: the direction in
// which the support normal, mirrored across the guide's osculating plane, turns as w advances.
//
// The switch "SweepForceRidgeLevel" L selects the former variants: L = 1, 2 or negative keeps the
// neighbour parameters and uses chords only; 3 moves them without the far form; 4 uses the near
// form and a linear one-sided estimate; 5 the far form and a linear estimate; 0 and 6 or more the
// far form and a quadratic estimate.

#include <algorithm>
#include <cmath>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "sweep/input/implicit/segment_profile.h"

namespace galvorn {

namespace {

// A zero-length vector comes back as the x axis, so callers need no test of their own for a
// vanished chord or cross product.
QelMathVector UnitOrX(QelMathVector v) {
  if (v.NormalizeOrZero() == 0.0) return QelMathVector(1, 0, 0);
  return v;
}

// Level 0 takes the same path as 6 or more although it is the smaller number, so these tests name
// it apart; a negative level fails all three.
bool MovesNeighbours(int level) { return level == 0 || level >= 3; }
bool HasOneSidedEstimate(int level) { return level == 0 || level > 3; }
bool IsQuadratic(int level) { return level == 0 || level > 5; }

void WarnOnce(bool& warned) {
  if (warned) return;
  warned = true;
  qelvyrerror();
}

}  // namespace

QelFrFCCvParam QelFrFSegmentProfileCx2::GuidePositionAt(double t) const {
  QelFrFCCvParam position;
  if (_Coupling) _Coupling->GetCcvParamOnGuide(t, 0, position, nullptr);
  return position;
}

// Within g of an end, w - g and w + g no longer lie evenly about w, so level 0 and levels from 3
// place them anew. On the end side the far and near forms put `before` above `after`, and
// RidgeEstimate must cope with the negative span.
bool QelFrFSegmentProfileCx2::NeighbourParameters(double a, double b, double w, double& before,
                                                  QelFrFCCvParam& pBefore, double& after,
                                                  QelFrFCCvParam& pAfter) const {
  const int level = ReadRidgeLevel();
  const double h = std::min((b - a) / 2.0, QelMathh2);
  // g is at most a quarter of the domain, so for a < b only one of the two tests below can hold.
  const double g = h / 2.0;
  before = std::max(a, w - g);
  after = std::min(b, w + g);
  const bool nearStart = w - a < g;
  const bool nearEnd = b - w < g;
  const bool nearEnds = nearStart || nearEnd;
  if (nearEnds) {
    qelvyrerror();
    if (MovesNeighbours(level)) {
      const bool farForm = level == 0 || level >= 5;
      const bool nearForm = level == 4;
      if (nearStart) {
        // `before` is already a here. Doubling the distance puts w back in the middle: a = 2, w =
        // 2.25 gives 2.5, if 0.25 is at least half of QelMathh1. For w almost on a the doubled
        // step would vanish, hence the fixed one.
        after = w - a >= QelMathh1 / 2.0 ? a + 2.0 * (w - a) : a + QelMathh1;
        if (farForm) {
          before = a + QelMathh1;
          after = a + QelMathh1 + h;
        } else if (nearForm) {
          before = w + QelMathh2;
          after = w + 2.0 * QelMathh2;
        }
      } else {
        before = b - w >= QelMathh1 ? b - 2.0 * (b - w) : b - QelMathh1;
        if (farForm) {
          before = b - QelMathh1;
          after = b - QelMathh1 - h;
        } else if (nearForm) {
          before = w - QelMathh2;
          after = w - 2.0 * QelMathh2;
        }
      }
      // Fixed steps can overrun a short domain, so both parameters are brought back into [a, b].
      before = std::min(std::max(a, before), b);
      after = std::max(std::min(after, b), a);
    }
  }
  pBefore = GuidePositionAt(before);
  pAfter = GuidePositionAt(after);
  return nearEnds;
}

void QelFrFSegmentProfileCx2::MirroredSupportNormal(const QelFrFCompositeCurve* guide, double t,
                                                    const QelFrFCCvParam& position,
                                                    QelMathVector& binormal,
                                                    QelMathVector& mirrored) {
  if (!guide) {
    QelVyrnull();
    return;
  }
  const QelTolerance& tolerance = *GetTolerance();
  const double threshold = tolerance.GetNoiseRatio();
  QelMathVector first, second;
  guide->Eval(position, QelCrvEvalCommand::EvalUpToSecondDerivative, nullptr, &first, &second);
  // The binormal is written even on a straight guide, but `mirrored` is not, so callers must give
  // it a value beforehand.
  QelMathVector b = first.Cross(second);
  const double length = b.Norm();
  binormal = UnitOrX(b);
  if (!_RefElements[0]) return;
  QelMathVector n(0, 0, 0);
  SupportNormal(t, position, n);
  if (length < threshold / tolerance.GetScale()) return;
  const double c = binormal.Dot(n);
  static bool warned = false;
  if (std::fabs(1.0 - std::fabs(c)) < threshold) WarnOnce(warned);
  // Reverses the part of n along B and keeps the rest: B = (0, 0, 1) and n = (0.6, 0, 0.8) give c
  // = 0.8 and (0.6, 0, -0.8). The sign of B has no effect, as c changes with it.
  mirrored = UnitOrX(n - 2.0 * c * binormal);
}

bool QelFrFSegmentProfileCx2::NormalizeAndTest(const QelMathVector& vector, double threshold,
                                               QelMathVector& unit) {
  unit = UnitOrX(vector);
  return vector.Norm() < threshold;
}

// `kind` tells where the ridge came from: 0 the whole chord, 1 or 2 the first or last quarter
// chord, 3 the estimate for a t off the middle. The answer depends on m0 and m1 alone, even where
// other samples gave the ridge.
bool QelFrFSegmentProfileCx2::RidgeEstimate(double a, double b, const QelFrFCompositeCurve* guide,
                                            double t0, const QelMathVector& m0, double t,
                                            const QelMathVector& mt, double t1,
                                            const QelMathVector& m1, QelMathVector& ridge,
                                            int& kind) {
  (void)mt;
  const int level = ReadRidgeLevel();
  const double threshold = GetTolerance()->GetNoiseRatio();
  const bool differ = (m1 - m0).Norm() >= threshold;
  ridge = UnitOrX(m1 - m0);
  kind = 0;
  const double dt = t - t0;
  const double span = t1 - t0;
  const auto mirroredAt = [&](double x) {
    QelMathVector binormal, mirrored(1, 0, 0);
    MirroredSupportNormal(guide, x, GuidePositionAt(x), binormal, mirrored);
    return mirrored;
  };
  // When t is not midway between t0 and t1, the chord from m0 to m1 would describe the turning at
  // another parameter than t.
  if (std::fabs(span - 2.0 * dt) > threshold && HasOneSidedEstimate(level)) {
    // The turning rate of the mirrored normal about each centre, interpolated to t.
    const auto rateAt = [&](double c) {
      // The difference is taken towards rising parameters whatever the order of t0 and t1, so this
      // branch can return before the sign change at the end.
      const double low = std::max(a, c - QelMathh1), high = std::min(b, c + QelMathh1);
      return UnitOrX(mirroredAt(high) - mirroredAt(low));
    };
    const QelMathVector d0 = rateAt(t0), d1 = rateAt(t1);
    if (IsQuadratic(level)) {
      const QelMathVector dm = rateAt((t0 + t1) / 2.0);
      // s is 0 at t0, 1 halfway and 2 at t1, where the polynomial yields d0, dm and d1; at s = 1
      // the d0 and d1 terms cancel and 2 dm - dm remains. Outside [0, 2] it extrapolates.
      const double s = dt / (span / 2.0);
      ridge = d0 + (4.0 * dm - 3.0 * d0 - d1) * (s / 2.0) + (d0 + d1 - 2.0 * dm) * (s * s / 2.0);
    } else {
      ridge = ((t1 - t) * d0 - (t0 - t) * d1) * (1.0 / span);
    }
    ridge = UnitOrX(ridge);
    kind = 3;
    return differ;
  }
  if (differ) {
    const double q = span / 4.0;
    const QelMathVector ma = mirroredAt(t0 + q), mb = mirroredAt(t0 + 2.0 * q),
                        mc = mirroredAt(t0 + 3.0 * q);
    QelMathVector u[6];
    const QelMathVector chords[6] = {ma - m0, mb - ma, mc - mb, m1 - mc, mb - m0, m1 - mb};
    bool shortChord = false;
    for (int i = 0; i < 6; ++i)
      shortChord = NormalizeAndTest(chords[i], threshold, u[i]) || shortChord;
    // A chord below the threshold has no dependable direction, so the comparison is dropped and
    // the whole chord stands.
    if (shortChord) {
      qelvyrerror();
    } else {
      // Each value is 1 - cos of the turn between two chords, 0 for none and 2 for a reversal:
      // inside the first half, inside the second, and from half to half.
      const double c12 = 1.0 - u[0].Dot(u[1]);
      const double c34 = 1.0 - u[3].Dot(u[2]);
      const double c56 = 1.0 - u[5].Dot(u[4]);
      // With c12 = 0.01, c34 = 0.2 and c56 = 0.3, 0.03 exceeds 0.01 and the first quarter chord is
      // taken, since a chord over both halves would mix two directions. Equal turns keep the whole
      // chord.
      if (0.1 * c56 > std::min(c12, c34)) {
        static bool warned = false;
        WarnOnce(warned);
        if (c12 < c34) {
          ridge = u[0];
          kind = 1;
        } else if (c12 > c34) {
          ridge = u[3];
          kind = 2;
        }
      }
    }
  }
  // The chords run from t0 to t1, so with t1 below t0 they point against rising w.
  if (span < 0.0) ridge = UnitOrX(-ridge);
  return differ;
}

bool QelFrFSegmentProfileCx2::ComputeRidgeDirection(const QelFrFCompositeCurve* guide, double w,
                                                    const QelFrFCCvParam& position,
                                                    QelMathVector& direction) {
  const int index = _Frame ? _Frame->GetCurrentDomainIndex() : -1;
  const QelMathInterval* domain = index >= 0 ? _Frame->GetDomain(index) : nullptr;
  // On this return `direction` keeps the caller's value.
  if (!domain || !_Factory || !guide) return true;
  const double a = domain->GetStart(), b = domain->GetEnd();
  double before = 0.0, after = 0.0;
  QelFrFCCvParam pBefore, pAfter;
  NeighbourParameters(a, b, w, before, pBefore, after, pAfter);
  QelMathVector binormal;
  QelMathVector m0(1, 0, 0), m1(1, 0, 0);
  MirroredSupportNormal(guide, before, pBefore, binormal, m0);
  MirroredSupportNormal(guide, after, pAfter, binormal, m1);
  QelMathVector mt = m0;
  if (before != w) {
    mt = QelMathVector(1, 0, 0);
    MirroredSupportNormal(guide, w, position, binormal, mt);
  }
  QelMathVector ridge;
  int kind = 0;
  if (RidgeEstimate(a, b, guide, before, m0, w, mt, after, m1, ridge, kind)) {
    direction = UnitOrX(ridge.Cross(mt));
    return true;
  }
  static bool warned = false;
  WarnOnce(warned);
  // The guide's principal normal, made perpendicular to the mirrored normal.
  QelMathVector first, second;
  // Where the second derivative is zero and the mirrored normal kept its (1, 0, 0), k becomes (1,
  // 0, 0), its perpendicular part vanishes, and the direction is (1, 0, 0) again.
  guide->Eval(position, QelCrvEvalCommand::EvalUpToSecondDerivative, nullptr, &first, &second);
  const QelMathVector t = UnitOrX(first);
  const QelMathVector k = UnitOrX(second - second.Dot(t) * t);
  direction = UnitOrX(k - k.Dot(mt) * mt);
  return true;
}

}  // namespace galvorn
