/*
 * Finds how fast, and with what acceleration, the unknowns must change while the frame moves
 * rigidly, then carries the three tracked points along. ComputeDerivatives evaluates the contacts
 * once, fills one Jacobian and solves with it twice; the first solution feeds the right-hand side
 * of the second. ComputeTrackedPoints takes both solutions as input, so it comes after
 * ComputeDerivatives, at the same x. Both read the frame's position and kinematics through
 * pointers that must be set beforehand, and both report a null when one is missing.
 */
#include <cmath>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/numerics/matrix/square_matrix.h"
#include "sweep/frame/motion/profile_motion_in_frame.h"

// The rates of the unknowns along the frame's motion, by implicit differentiation of the contact
// equations F(x, tau) = 0: J x' = -F_tau and J x'' = -(F_tautau + 2 F_xtau x' + F_xx x' x'), and
// the motion of the tracked points.

namespace galvorn {

using profile_motion::kMaxUnknowns;

namespace {

/// The derivatives of the unknowns that one contact's rows read.
struct ContactRates {
  // Zero stands for a freedom the contact lacks, so its terms drop out of the second-order sums
  // without a test there.
  double s = 0;            ///< of the sliding parameter
  double support[2] = {};  ///< of t, or of u and v
  double a1 = 0, a2 = 0, theta = 0;
};

/// What the second-order rows read of the frame and of the freedoms in use.
struct SecondOrderData {
  // These are references into ComputeDerivatives' locals and the frame's own data, so the struct
  // must not outlive that call.
  const QelMathVector& w;
  const QelMathVector& dw;
  const QelMathVector& acceleration;
  const QelMathPoint& origin;
  const profile_motion::FreedomsInUse& freedoms;
  bool translationsFollow;
};

/// d2/dtau2 of the tangency row nu.P': the frame's term, twice the mixed one and the quadratic one.
double TangencySecondOrder(const profile_motion::ContactValues& c, const ContactRates& r,
                           bool surface, const SecondOrderData& d) {
  const QelMathVector& k = d.freedoms.axis;
  const QelMathVector& p1 = c.dp[0];
  const QelMathVector& p2 = c.dp[1];
  const QelMathVector& p3 = c.dp[2];
  // P' is a direction, so neither the frame's linear acceleration nor an arm from its origin
  // enters this term.
  const double frame = c.nu.Dot(d.dw.Cross(p1) + d.w.Cross(d.w.Cross(p1)));
  // The normal's derivative along the support's rates, and its second one.
  QelMathVector dnu = c.dnu[0] * r.support[0];
  QelMathVector d2nu = c.d2nu[0] * (r.support[0] * r.support[0]);
  if (surface) {
    dnu += c.dnu[1] * r.support[1];
    d2nu +=
        c.d2nu[1] * (2 * r.support[0] * r.support[1]) + c.d2nu[2] * (r.support[1] * r.support[1]);
  }
  // Each product pairs the frame's turning w with the rate of one unknown; the caller gets the sum
  // doubled at the return.
  const double mixed = r.s * c.nu.Dot(d.w.Cross(p2)) + dnu.Dot(d.w.Cross(p1)) +
                       r.theta * c.nu.Dot(d.w.Cross(k.Cross(p1)));
  // Squares count once and cross products twice: with r.s = 2 and r.theta = 3, the factor of nu.(k
  // x P'') is 2 * 2 * 3 = 12.
  const double quadratic = r.s * r.s * c.nu.Dot(p3) + 2 * r.s * dnu.Dot(p2) +
                           2 * r.s * r.theta * c.nu.Dot(k.Cross(p2)) + d2nu.Dot(p1) +
                           2 * r.theta * dnu.Dot(k.Cross(p1)) +
                           r.theta * r.theta * c.nu.Dot(k.Cross(k.Cross(p1)));
  return frame + 2 * mixed + quadratic;
}

/// The same for the point rows P - S.
QelMathVector PointSecondOrder(const profile_motion::ContactValues& c, const ContactRates& r,
                               bool surface, const SecondOrderData& d) {
  const QelMathVector& k = d.freedoms.axis;
  // Two arms are needed: the frame turns about its origin, the rotation freedom about its own
  // centre.
  const QelMathVector arm = c.p - d.origin;
  const QelMathVector fromCentre = c.p - d.freedoms.centre;
  const QelMathVector frame = d.acceleration + d.dw.Cross(arm) + d.w.Cross(d.w.Cross(arm));
  const QelMathVector mixed = d.w.Cross(c.dp[0]) * r.s + d.w.Cross(d.freedoms.d1) * r.a1 +
                              d.w.Cross(d.freedoms.d2) * r.a2 +
                              d.w.Cross(k.Cross(fromCentre)) * r.theta;
  QelMathVector d2s = c.d2s[0] * (r.support[0] * r.support[0]);
  if (surface) {
    d2s += c.d2s[1] * (2 * r.support[0] * r.support[1]) + c.d2s[2] * (r.support[1] * r.support[1]);
  }
  // S enters the row with a minus sign, hence the subtracted d2s. There is no mixed term for it,
  // as the support does not move with the frame.
  QelMathVector quadratic = c.dp[1] * (r.s * r.s) + k.Cross(c.dp[0]) * (2 * r.s * r.theta) - d2s +
                            k.Cross(k.Cross(fromCentre)) * (r.theta * r.theta);
  // When the translations follow the rotation, d1 and d2 turn with theta, which adds k x d1 and k
  // x d2 to the cross terms.
  if (d.translationsFollow) {
    quadratic += (k.Cross(d.freedoms.d1) * r.a1 + k.Cross(d.freedoms.d2) * r.a2) * (2 * r.theta);
  }
  return frame + mixed * 2 + quadratic;
}

}  // namespace

int QelAnalyzeProfileMotionInFrameCx2::ComputeDerivatives(const double* x, double* first,
                                                          double* second) {
  if (!IsReady()) return 0;
  if (!_Velocity || !_Acceleration || !_AngularVelocity || !_AngularAcceleration) {
    QelVyrnull();
    return 0;
  }
  // The values are taken with forRates set, which brings the support and its normal to second
  // order; the quadratic terms need these.
  const FreedomsInUse freedoms = PrepareFreedoms(x);
  ContactValues values[2];
  for (int j = 0; j < 1 + _SecondContact; ++j) EvalContact(j, x, freedoms, true, values[j]);
  FillJacobian(values, freedoms);

  const QelMathVector& w = *_AngularVelocity;
  const QelMathVector& dw = *_AngularAcceleration;
  const QelMathPoint& origin = *_FrameOrigin;
  // First order: the rows' derivative by tau at fixed unknowns, the frame moving rigidly.
  double rightHand[kMaxUnknowns] = {};
  for (int j = 0; j < 1 + _SecondContact; ++j) {
    // A tangency row comes before its three point rows. If the first support has tangency 1, its
    // rows are 0 and 1 to 3, and the second contact starts at row 4.
    const ContactValues& c = values[j];
    int row = FirstRow(j);
    if (_Supports[j].tangency) rightHand[row++] = c.nu.Dot(w.Cross(c.dp[0]));
    const QelMathVector rate = *_Velocity + w.Cross(c.p - origin);
    for (int i = 0; i < 3; ++i) rightHand[row + i] = rate[i];
  }
  // The caller's second array holds the negated right-hand side until the real second derivatives
  // replace it below.
  for (int i = 0; i < _N; ++i) second[i] = -rightHand[i];
  if (_Jacobian->Solve(second, first) != 0) return 0;

  const auto ratesOf = [&](int j) {
    ContactRates r;
    // The slide, translation and rotation indices are read only when that freedom is active, as an
    // inactive one has no entry in first.
    if (Slides(j)) r.s = first[SlideIndex(j)];
    for (int p = 0; p < _Supports[j].ParameterCount(); ++p) {
      r.support[p] = first[SupportIndex(j) + p];
    }
    if (_Translations >= 1) r.a1 = first[_IndexA1];
    if (_Translations == 2) r.a2 = first[_IndexA2];
    if (_Rotation) r.theta = first[_IndexTheta];
    return r;
  };

  // Second order: the rows' second derivative by tau, twice the mixed terms and the quadratic ones.
  const SecondOrderData data{w, dw, *_Acceleration, origin, freedoms, _TranslationsFollow != 0};
  // This loop rewrites the same rows as the first-order one, so nothing of the earlier right-hand
  // side remains.
  for (int j = 0; j < 1 + _SecondContact; ++j) {
    const ContactRates r = ratesOf(j);
    const bool surface = _Supports[j].isSurface;
    int row = FirstRow(j);
    if (_Supports[j].tangency) rightHand[row++] = TangencySecondOrder(values[j], r, surface, data);
    const QelMathVector total = PointSecondOrder(values[j], r, surface, data);
    for (int i = 0; i < 3; ++i) rightHand[row + i] = total[i];
  }
  for (int i = 0; i < _N; ++i) second[i] = -rightHand[i];
  // The Jacobian is the same for both orders, so it is not filled again; this solve works in place
  // on second.
  return _Jacobian->Solve(second) == 0 ? 1 : 0;
}

void QelAnalyzeProfileMotionInFrameCx2::ComputeTrackedPoints(
    const double* x, const double* first, const double* second, QelMathPoint& position1,
    QelMathPoint& position2, QelMathPoint& position3, QelMathVector& velocity1,
    QelMathVector& velocity2, QelMathVector& velocity3, QelMathVector& acceleration1,
    QelMathVector& acceleration2, QelMathVector& acceleration3) {
  QelMathPoint* positions[3] = {&position1, &position2, &position3};
  QelMathVector* velocities[3] = {&velocity1, &velocity2, &velocity3};
  QelMathVector* accelerations[3] = {&acceleration1, &acceleration2, &acceleration3};
  // A centre, axis or direction is required only for a freedom in use. On a missing one the
  // outputs keep the caller's values.
  if (!_FrameOrigin || !_FrameRotation || !_Velocity || !_Acceleration || !_AngularVelocity ||
      !_AngularAcceleration || (_Rotation && (!_Centre || !_Axis)) ||
      (_Translations >= 1 && !_D1) || (_Translations == 2 && !_D2)) {
    QelVyrnull();
    return;
  }
  const FreedomsInUse freedoms = PrepareFreedoms(x);
  const QelMathVector& w = *_AngularVelocity;
  const QelMathVector& dw = *_AngularAcceleration;
  const QelMathVector& k = freedoms.axis;
  // Absent freedoms read as zero, so x, first and second are not indexed for them and the sums
  // below need no cases.
  const double a1 = _Translations >= 1 ? x[_IndexA1] : 0.0;
  const double a2 = _Translations == 2 ? x[_IndexA2] : 0.0;
  const double rateA1 = _Translations >= 1 ? first[_IndexA1] : 0.0;
  const double rateA2 = _Translations == 2 ? first[_IndexA2] : 0.0;
  const double accelerationA1 = _Translations >= 1 ? second[_IndexA1] : 0.0;
  const double accelerationA2 = _Translations == 2 ? second[_IndexA2] : 0.0;
  const double theta = _Rotation ? x[_IndexTheta] : 0.0;
  const double rateTheta = _Rotation ? first[_IndexTheta] : 0.0;
  const double accelerationTheta = _Rotation ? second[_IndexTheta] : 0.0;
  for (int i = 0; i < 3; ++i) {
    QelMathPoint p = *_FrameOrigin + *_FrameRotation * _TrackedVectors[i];
    // Shifting before or after the turn gives different points. With the centre at 0, d1 =
    // (1,0,0), a1 = 1 and a quarter turn about z, (1,0,0) goes to (0,2,0) if shifted first and to
    // (1,1,0) if turned first.
    if (_TranslationsFirst) p += freedoms.d1 * a1 + freedoms.d2 * a2;
    if (_Rotation) p = TurnPoint(p, freedoms.centre, k, theta);
    if (_TranslationsFollow) p += freedoms.d1 * a1 + freedoms.d2 * a2;
    // The arm is taken after the freedoms have moved p, so the frame's motion acts on the point
    // where it now is.
    const QelMathVector arm = p - *_FrameOrigin;
    QelMathVector velocity = *_Velocity + w.Cross(arm);
    QelMathVector acceleration = *_Acceleration + dw.Cross(arm) + w.Cross(w.Cross(arm));
    // The motion relative to the frame is summed apart from the frame's own, because the Coriolis
    // term 2 w x v in the final sum needs it alone.
    QelMathVector relativeVelocity = freedoms.d1 * rateA1 + freedoms.d2 * rateA2;
    QelMathVector relativeAcceleration =
        freedoms.d1 * accelerationA1 + freedoms.d2 * accelerationA2;
    if (_Rotation) {
      const QelMathVector fromCentre = p - freedoms.centre;
      relativeVelocity += k.Cross(fromCentre) * rateTheta;
      relativeAcceleration += k.Cross(fromCentre) * accelerationTheta +
                              k.Cross(k.Cross(fromCentre)) * (rateTheta * rateTheta);
      if (_TranslationsFollow) {
        relativeAcceleration +=
            (k.Cross(freedoms.d1) * rateA1 + k.Cross(freedoms.d2) * rateA2) * (2 * rateTheta);
      }
    }
    *positions[i] = p;
    *velocities[i] = velocity + relativeVelocity;
    *accelerations[i] = acceleration + relativeAcceleration + w.Cross(relativeVelocity) * 2;
  }
}

}  // namespace galvorn
