/*
 * Finds the unknowns that bring a profile into contact with one or two supports in a given frame,
 * each contact being a match of points and, where asked, a tangency. The setters store the
 * geometry; SetFreedoms then numbers the unknowns, prepares the fixed contacts and allocates the
 * Jacobian, and must be called again after a change of profile, tracked points or supports.
 * ComputeNewtonStep evaluates the contacts, fills the Jacobian and solves for one step, which the
 * caller adds to its unknowns before the next call. Frame, axis and directions are held by address
 * and must stay alive between calls.
 */
#include "sweep/frame/motion/profile_motion_in_frame.h"

#include <cmath>

#include "galvorn/platform/analysis/local_analysis.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/numerics/matrix/square_matrix.h"

// The contact system of a profile in one position of its frame, and its Newton steps.

namespace galvorn {

using profile_motion::kMaxUnknowns;

// The object is made with new and handed over, so the caller owns it.
QelAnalyzeProfileMotionInFrame* CreateQelAnalyzeProfileMotionInFrame() {
  return new QelAnalyzeProfileMotionInFrameCx2();
}

// The reference from the create call is given back here, so _Configuration must hold its own:
// SetSupportSurface later passes the configuration to the normal evaluators.
QelAnalyzeProfileMotionInFrameCx2::QelAnalyzeProfileMotionInFrameCx2() {
  QelSoftwareConfiguration* configuration = QelCreateSoftwareConfiguration();
  _Configuration.SetSoftwareConfiguration(configuration);
  QelSoftwareConfigurationRelease(configuration);
}

QelAnalyzeProfileMotionInFrameCx2::~QelAnalyzeProfileMotionInFrameCx2() = default;

// ---- Configuration ----

void QelAnalyzeProfileMotionInFrameCx2::SetProfile(QelCurve* profile, const QelMathPoint& origin,
                                                   int slide1, double s1, int slide2, double s2) {
  if (!profile) QelVyrnull();
  QelRequireFinite(origin, "origin", QelInputErrorClass::kOperator);
  QelRequireFinite(s1, "s1", QelInputErrorClass::kOperator);
  QelRequireFinite(s2, "s2", QelInputErrorClass::kOperator);
  _Profile = profile;
  // The fixed contact points and the tracked vectors are measured from this origin in SetFreedoms,
  // not here, so a new profile or origin has no full effect until that call.
  _ProfileOrigin = origin;
  // Reduced to 0 or 1 because the flags are added into the number of unknowns and into the
  // derivative order.
  _Slides[0] = slide1 != 0;
  _Slides[1] = slide2 != 0;
  // Read only for a contact that is fixed on the profile; a sliding one takes its parameter from
  // the unknowns.
  _S[0] = s1;
  _S[1] = s2;
}

void QelAnalyzeProfileMotionInFrameCx2::SetTrackedPoints(const QelMathPoint& first,
                                                         const QelMathPoint& second,
                                                         const QelMathPoint& third) {
  for (const QelMathPoint* point : {&first, &second, &third}) {
    QelRequireFinite(*point, "TrackedPoints", QelInputErrorClass::kOperator);
  }
  _Tracked[0] = first;
  _Tracked[1] = second;
  _Tracked[2] = third;
}

void QelAnalyzeProfileMotionInFrameCx2::SetSupportSurface(Support& support, QelSurface* surface,
                                                          int tangency) {
  if (!surface) {
    QelVyrnull();
    return;
  }
  // Starting from an empty support drops the kind flags, the curve and the normal evaluator of an
  // earlier call, so that a support is of one kind at a time.
  support = Support();
  support.surface = surface;
  support.isSurface = 1;
  support.tangency = tangency != 0;
  if (support.tangency) {
    // The normal evaluator is created through the surface's factory, so the factory is required
    // only with a tangency.
    if (!surface->GetFactory()) {
      QelVyrnull();
      return;
    }
    support.normal.reset(QelCreateQelSurNormal(surface->GetFactory(),
                                               _Configuration.GetSoftwareConfiguration(), surface));
  }
}

void QelAnalyzeProfileMotionInFrameCx2::SetSupportPCurve(Support& support, QelPCurve* curve,
                                                         int tangency) {
  if (!curve) {
    QelVyrnull();
    return;
  }
  // Without tangency no surface normal is needed, so the curve on the surface serves as a plain
  // space curve with one parameter.
  if (tangency == 0) {
    SetSupportCurve(support, curve);
    return;
  }
  // The surface setup supplies the surface and its normal evaluator. The flags are switched
  // afterwards, because the unknown here is the single curve parameter and not the pair (u, v).
  SetSupportSurface(support, curve->GetSupport(), 1);
  support.isSurface = 0;
  support.isPCurve = 1;
  support.pCurve = curve;
  support.curve = curve;
}

void QelAnalyzeProfileMotionInFrameCx2::SetSupportCurve(Support& support, QelCurve* curve) {
  if (!curve) {
    QelVyrnull();
    return;
  }
  support = Support();
  support.curve = curve;
  support.isCurve = 1;
}

void QelAnalyzeProfileMotionInFrameCx2::SetFirstSupportSurface(QelSurface* surface, int tangency) {
  SetSupportSurface(_Supports[0], surface, tangency);
}
void QelAnalyzeProfileMotionInFrameCx2::SetFirstSupportPCurve(QelPCurve* curve, int tangency) {
  SetSupportPCurve(_Supports[0], curve, tangency);
}
void QelAnalyzeProfileMotionInFrameCx2::SetFirstSupportCurve(QelCurve* curve) {
  SetSupportCurve(_Supports[0], curve);
}
// SetFreedoms has to follow, since the number of contacts in use is decided there.
void QelAnalyzeProfileMotionInFrameCx2::RemoveSecondSupport() { _Supports[1] = Support(); }
void QelAnalyzeProfileMotionInFrameCx2::SetSecondSupportSurface(QelSurface* surface, int tangency) {
  SetSupportSurface(_Supports[1], surface, tangency);
}
void QelAnalyzeProfileMotionInFrameCx2::SetSecondSupportPCurve(QelPCurve* curve, int tangency) {
  SetSupportPCurve(_Supports[1], curve, tangency);
}
void QelAnalyzeProfileMotionInFrameCx2::SetSecondSupportCurve(QelCurve* curve) {
  SetSupportCurve(_Supports[1], curve);
}

void QelAnalyzeProfileMotionInFrameCx2::SetRotationAxis(const QelMathPoint* centre,
                                                        const QelMathVector* axis) {
  if (centre) QelRequireFinite(*centre, "centre", QelInputErrorClass::kOperator);
  if (axis) QelRequireFinite(*axis, "axis", QelInputErrorClass::kOperator);
  // Only the address is kept: later changes of the values reach the evaluation, but without
  // passing the finite checks above.
  _Centre = centre;
  _Axis = axis;
}

void QelAnalyzeProfileMotionInFrameCx2::SetTranslationDirections(const QelMathVector* first,
                                                                 const QelMathVector* second) {
  if (first) QelRequireFinite(*first, "first", QelInputErrorClass::kOperator);
  if (second) QelRequireFinite(*second, "second", QelInputErrorClass::kOperator);
  _D1 = first;
  if (second) _D2 = second;
}

void QelAnalyzeProfileMotionInFrameCx2::SetFramePosition(const QelMathPoint* origin,
                                                         const QelMath3x3Matrix* rotation) {
  if (origin) QelRequireFinite(*origin, "origin", QelInputErrorClass::kOperator);
  if (rotation) {
    for (int column = 0; column < 3; ++column) {
      QelRequireFinite(rotation->GetColumn(column), "rotation", QelInputErrorClass::kOperator);
    }
  }
  _FrameOrigin = origin;
  _FrameRotation = rotation;
}

void QelAnalyzeProfileMotionInFrameCx2::SetFrameKinematics(
    const QelMathVector* velocity, const QelMathVector* acceleration,
    const QelMathVector* angularVelocity, const QelMathVector* angularAcceleration) {
  for (const QelMathVector* vector :
       {velocity, acceleration, angularVelocity, angularAcceleration}) {
    if (vector) QelRequireFinite(*vector, "kinematics", QelInputErrorClass::kOperator);
  }
  // ComputeNewtonStep reads none of these four, so the Newton iteration can run before they are
  // given.
  _Velocity = velocity;
  _Acceleration = acceleration;
  _AngularVelocity = angularVelocity;
  _AngularAcceleration = angularAcceleration;
}

// Returns 1 only when there are as many equations as unknowns and the fixed contacts could be
// prepared. The unknowns are ordered as slide and support parameters of the first contact, the
// same for the second, then the translations, and last the angle.
int QelAnalyzeProfileMotionInFrameCx2::SetFreedoms(int translations, int rotation,
                                                   int translationsFollowRotation) {
  // Whatever fails leaves no Jacobian, so that nothing is evaluated with the former sizes.
  _Jacobian.reset();
  // The fixed arrays of 8 serve up to two translations and one rotation.
  if (translations < 0 || translations > 2 || rotation < 0 || rotation > 1) return 0;
  _Translations = translations;
  _Rotation = rotation;
  // Following translations have directions that turn with the profile and are applied after the
  // turn. This needs both kinds of freedom, so translations without a rotation count as first.
  _TranslationsFollow = translations != 0 && translationsFollowRotation != 0 && rotation != 0;
  _TranslationsFirst = translations != 0 && !_TranslationsFollow;
  _SecondContact = _Supports[1].IsSet();
  // A slide without its contact would add an unknown that no equation determines. The flag stays
  // cleared until SetProfile sets it again.
  if (!_SecondContact) _Slides[1] = 0;
  const auto unknownsOf = [&](int j) {
    const Support& support = _Supports[j];
    // A curve costs one unknown, a surface two, and a slide one more; a contact sliding on a
    // surface has 3.
    return support.isCurve + support.isPCurve + 2 * support.isSurface + _Slides[j];
  };
  _N1 = unknownsOf(0);
  _N2 = _SecondContact ? unknownsOf(1) : 0;
  _N = _N1 + _N2 + translations + rotation;
  // The 0 of an absent freedom is a filler and also the place of a real unknown, so each use must
  // be guarded by the number of translations or by the rotation flag.
  _IndexA1 = translations != 0 ? _N1 + _N2 : 0;
  _IndexA2 = translations == 2 ? _N1 + _N2 + 1 : 0;
  _IndexTheta = rotation != 0 ? _N - 1 : 0;
  // Three equations for each contact and one for each tangency. Two tangent contacts sliding on
  // surfaces give 6 + 2 = 8 equations against 3 + 3 = 6 unknowns, so exactly two freedoms must be
  // added.
  const int equations = 3 * (1 + _SecondContact) + _Supports[0].tangency +
                        (_SecondContact ? _Supports[1].tangency : 0);
  if (equations != _N || _N > kMaxUnknowns) return 0;
  for (int i = 0; i < 3; ++i) _TrackedVectors[i] = _Tracked[i] - _ProfileOrigin;
  for (int j = 0; j < 1 + _SecondContact; ++j) {
    if (!Slides(j) && !PrepareFixedContact(j)) return 0;
  }
  // Allocated last, because its presence is what tells IsReady that the whole setup went through.
  _Jacobian = std::make_unique<QelMathNxNMatrix>(_N);
  return 1;
}

// A fixed contact keeps its place on the profile, so its point and derivatives are evaluated once,
// before any frame rotation, and reused by EvalContact. The second derivative is needed only for
// the rates of a tangency.
bool QelAnalyzeProfileMotionInFrameCx2::PrepareFixedContact(int j) {
  if (!_Profile) {
    QelVyrnull();
    return false;
  }
  QelCrvDerivatives values;
  _Profile->EvalDerivatives(_Profile->CreateParam(_S[j]), 1 + _Supports[j].tangency, values);
  _FixedPoint[j] = QelMathPoint(values[0]) - _ProfileOrigin;
  _FixedFirst[j] = values[1];
  _FixedSecond[j] = _Supports[j].tangency ? values[2] : QelMathVector();
  return true;
}

// ---- Evaluation ----

int QelAnalyzeProfileMotionInFrameCx2::SlideIndex(int j) const { return j == 0 ? 0 : _N1; }

// If the first contact slides on a surface, its slide is unknown 0 and its u and v are 1 and 2;
// the second contact then begins at 3.
int QelAnalyzeProfileMotionInFrameCx2::SupportIndex(int j) const {
  return SlideIndex(j) + (Slides(j) ? 1 : 0);
}

QelMathPoint QelAnalyzeProfileMotionInFrameCx2::TurnPoint(const QelMathPoint& point,
                                                          const QelMathPoint& centre,
                                                          const QelMathVector& axis, double theta) {
  return centre + TurnVector(point - centre, axis, theta);
}

// Turns by theta only if the axis has unit length, as it is used just as given. For the axis (0,
// 0, 1), a quarter turn and the vector (1, 0, 0) the terms are (1, 0, 0) + (0, 1, 0) + (-1, 0, 0)
// = (0, 1, 0).
QelMathVector QelAnalyzeProfileMotionInFrameCx2::TurnVector(const QelMathVector& vector,
                                                            const QelMathVector& axis,
                                                            double theta) {
  // v + sin(theta) k x v + (1 - cos(theta)) ((k.v) k - v)
  return vector + axis.Cross(vector) * std::sin(theta) +
         (axis * axis.Dot(vector) - vector) * (1 - std::cos(theta));
}

// Tests the pointers that the chosen contacts and freedoms will follow, so the evaluation itself
// can use them without tests. The second support is looked at only if SetFreedoms counted it.
bool QelAnalyzeProfileMotionInFrameCx2::IsReady() const {
  bool ready = _Jacobian && _FrameOrigin && _FrameRotation;
  for (int j = 0; ready && j < 1 + _SecondContact; ++j) {
    const Support& support = _Supports[j];
    ready = support.IsSet() && (!support.isSurface || support.surface) &&
            (!support.isPCurve || (support.pCurve && support.surface)) &&
            (support.isSurface || support.curve) && (!support.tangency || support.normal) &&
            (!Slides(j) || _Profile);
  }
  ready = ready && (!_Rotation || (_Centre && _Axis)) && (_Translations < 1 || _D1) &&
          (_Translations < 2 || _D2);
  if (!ready) QelVyrnull();
  return ready;
}

// Gives the centre, axis and directions as they stand for the unknowns x, so it has to be redone
// whenever x changes. The stored originals are not altered.
profile_motion::FreedomsInUse QelAnalyzeProfileMotionInFrameCx2::PrepareFreedoms(
    const double* x) const {
  FreedomsInUse freedoms;
  if (_Rotation) {
    freedoms.centre = *_Centre;
    freedoms.axis = *_Axis;
  }
  if (_Translations >= 1) freedoms.d1 = *_D1;
  if (_Translations == 2) freedoms.d2 = *_D2;
  const double a1 = _Translations >= 1 ? x[_IndexA1] : 0.0;
  const double a2 = _Translations == 2 ? x[_IndexA2] : 0.0;
  // The centre moves with the profile, so the angle keeps turning the profile about the same point
  // of it and the derivative by a1 is simply d1.
  if (_TranslationsFirst && _Rotation) freedoms.centre += freedoms.d1 * a1 + freedoms.d2 * a2;
  if (_TranslationsFollow) {
    const double theta = x[_IndexTheta];
    // The turned directions serve both as the shift in EvalContact and as the Jacobian columns of
    // the translations.
    freedoms.d1 = TurnVector(freedoms.d1, freedoms.axis, theta);
    freedoms.d2 = TurnVector(freedoms.d2, freedoms.axis, theta);
  }
  return freedoms;
}

// Places the contact in space: profile coordinates, then the frame, then translations and turn in
// the chosen order, and last the support it has to meet.
void QelAnalyzeProfileMotionInFrameCx2::EvalContact(int j, const double* x,
                                                    const FreedomsInUse& freedoms, bool forRates,
                                                    ContactValues& values) const {
  const Support& support = _Supports[j];
  // A Newton step needs one derivative for a slide and one for a tangency: 0 for a plain fixed
  // contact, 2 for a sliding tangent one. Rates need one more, at most 3, which is why local has
  // four entries.
  const int order = support.tangency + 1 + _Slides[j] - (forRates ? 0 : 1);
  const QelMath3x3Matrix& m = *_FrameRotation;
  QelMathVector local[4];
  if (Slides(j)) {
    QelCrvDerivatives derivatives;
    _Profile->EvalDerivatives(_Profile->CreateParam(x[SlideIndex(j)]), order, derivatives);
    local[0] = QelMathPoint(derivatives[0]) - _ProfileOrigin;
    for (int k = 1; k <= order; ++k) local[k] = derivatives[k];
  } else {
    local[0] = _FixedPoint[j];
    local[1] = _FixedFirst[j];
    local[2] = _FixedSecond[j];
  }
  values.p = *_FrameOrigin + m * local[0];
  // Derivatives are directions, so they take the frame rotation and the later turn but no origin,
  // centre or translation. Those above the order are set to zero.
  for (int k = 1; k <= 3; ++k) values.dp[k - 1] = k <= order ? m * local[k] : QelMathVector();
  const double a1 = _Translations >= 1 ? x[_IndexA1] : 0.0;
  const double a2 = _Translations == 2 ? x[_IndexA2] : 0.0;
  if (_TranslationsFirst) values.p += freedoms.d1 * a1 + freedoms.d2 * a2;
  if (_Rotation) {
    const double theta = x[_IndexTheta];
    for (QelMathVector& d : values.dp) d = TurnVector(d, freedoms.axis, theta);
    values.p = TurnPoint(values.p, freedoms.centre, freedoms.axis, theta);
  }
  if (_TranslationsFollow) values.p += freedoms.d1 * a1 + freedoms.d2 * a2;
  EvalSupport(j, x, forRates ? 2 : 1, values);
}

void QelAnalyzeProfileMotionInFrameCx2::EvalSupport(int j, const double* x, int order,
                                                    ContactValues& values) const {
  const Support& support = _Supports[j];
  const int index = SupportIndex(j);
  // Cleared first because a plain curve returns early and has no normal to write.
  values.nu = QelMathVector();
  for (QelMathVector& v : values.dnu) v = QelMathVector();
  for (QelMathVector& v : values.d2nu) v = QelMathVector();
  if (support.isCurve) {
    QelCrvDerivatives derivatives;
    support.curve->EvalDerivatives(support.curve->CreateParam(x[index]), order, derivatives);
    values.s = QelMathPoint(derivatives[0]);
    values.ds[0] = derivatives[1];
    values.d2s[0] = order >= 2 ? derivatives[2] : QelMathVector();
    return;
  }
  // A surface, or the surface under a curve on it: (u, v) and their derivatives by t.
  double u = 0, v = 0;
  QelMathVector2D duv, d2uv;
  if (support.isPCurve) {
    QelSurParam point;
    support.pCurve->EvalUV(support.pCurve->CreateParam(x[index]),
                           order >= 2 ? QelCrvEvalCommand::EvalUpToSecondDerivative
                                      : QelCrvEvalCommand::EvalUpToFirstDerivative,
                           &point, &duv, &d2uv);
    u = point.GetU();
    v = point.GetV();
  } else {
    u = x[index];
    v = x[index + 1];
  }
  QelSurEvalLocal local;
  support.surface->Eval(support.surface->CreateParam(u, v), order, local);
  const QelMathVector su = local.GetDu(), sv = local.GetDv();
  const QelMathVector suu = order >= 2 ? local.GetDuu() : QelMathVector();
  const QelMathVector suv = order >= 2 ? local.GetDuv() : QelMathVector();
  const QelMathVector svv = order >= 2 ? local.GetDvv() : QelMathVector();
  QelMathVector nu, nuU, nuV, nuUU, nuUV, nuVV;
  if (support.tangency && support.normal) {
    const bool ok = order >= 2
                        ? support.normal->EvalUpToSecondDeriv(u, v, nu, nuU, nuV, nuUU, nuUV, nuVV)
                        : support.normal->EvalUpToFirstDeriv(u, v, nu, nuU, nuV);
    // A failed normal evaluation zeroes the normal and its derivatives together. The tangency row
    // of the Jacobian is then all zero, so the matrix is singular.
    if (!ok) nu = nuU = nuV = nuUU = nuUV = nuVV = QelMathVector();
  }
  values.s = local.GetPoint();
  if (support.isSurface) {
    values.ds[0] = su;
    values.ds[1] = sv;
    values.d2s[0] = suu;
    values.d2s[1] = suv;
    values.d2s[2] = svv;
    values.nu = nu;
    values.dnu[0] = nuU;
    values.dnu[1] = nuV;
    values.d2nu[0] = nuUU;
    values.d2nu[1] = nuUV;
    values.d2nu[2] = nuVV;
    return;
  }
  // Chain rule along the curve. With u' = 2 and v' = 3 the weights of suu, suv and svv are 4, 12
  // and 9, while u'' and v'' weigh su and sv; the normal follows the same rule.
  const double u1 = duv.GetX(), v1 = duv.GetY(), u2 = d2uv.GetX(), v2 = d2uv.GetY();
  values.ds[0] = su * u1 + sv * v1;
  values.d2s[0] = suu * (u1 * u1) + suv * (2 * u1 * v1) + svv * (v1 * v1) + su * u2 + sv * v2;
  values.nu = nu;
  values.dnu[0] = nuU * u1 + nuV * v1;
  values.d2nu[0] = nuUU * (u1 * u1) + nuUV * (2 * u1 * v1) + nuVV * (v1 * v1) + nuU * u2 + nuV * v2;
}

// Holds the partial derivatives of the residual in ComputeNewtonStep, the tangency row first and
// then the three rows of the gap. Both methods must keep the same row order and signs.
void QelAnalyzeProfileMotionInFrameCx2::FillJacobian(const ContactValues values[2],
                                                     const FreedomsInUse& freedoms) {
  QelMathNxNMatrix& jacobian = *_Jacobian;
  // Only the entries that can differ from zero are written below, so the former ones must go
  // first.
  jacobian.Reset();
  const auto setColumn = [&](int row, int column, const QelMathVector& v) {
    for (int c = 0; c < 3; ++c) jacobian.SetCoef(row + c, column, v[c]);
  };
  for (int j = 0; j < 1 + _SecondContact; ++j) {
    const Support& support = _Supports[j];
    const ContactValues& contact = values[j];
    const int index = SupportIndex(j);
    const int parameters = support.ParameterCount();
    int row = FirstRow(j);
    if (support.tangency) {
      // A slide changes the profile tangent, hence the second derivative here; the support
      // parameters change the normal. A translation changes neither, so its columns stay zero in
      // this row.
      if (Slides(j)) jacobian.SetCoef(row, SlideIndex(j), contact.nu.Dot(contact.dp[1]));
      for (int p = 0; p < parameters; ++p) {
        jacobian.SetCoef(row, index + p, contact.dnu[p].Dot(contact.dp[0]));
      }
      if (_Rotation) {
        jacobian.SetCoef(row, _IndexTheta, contact.nu.Dot(freedoms.axis.Cross(contact.dp[0])));
      }
      ++row;
    }
    if (Slides(j)) setColumn(row, SlideIndex(j), contact.dp[0]);
    // Negative because the support point is subtracted in the gap.
    for (int p = 0; p < parameters; ++p) setColumn(row, index + p, -contact.ds[p]);
    if (_Translations >= 1) setColumn(row, _IndexA1, freedoms.d1);
    if (_Translations == 2) setColumn(row, _IndexA2, freedoms.d2);
    // The arm runs from the prepared centre to the final point. With translations first both have
    // moved and the shift cancels; with following translations the shift stays in the arm, as its
    // directions turn with theta too.
    if (_Rotation) setColumn(row, _IndexTheta, freedoms.axis.Cross(contact.p - freedoms.centre));
  }
}

// Writes _N values to both residual and step and leaves x as it is. Returns 0 when something
// needed is not set or when Solve reports a failure.
int QelAnalyzeProfileMotionInFrameCx2::ComputeNewtonStep(const double* x, double* residual,
                                                         double* step,
                                                         QelMathNxNMatrix* jacobianCopy) {
  if (!IsReady()) return 0;
  const FreedomsInUse freedoms = PrepareFreedoms(x);
  ContactValues values[2];
  for (int j = 0; j < 1 + _SecondContact; ++j) EvalContact(j, x, freedoms, false, values[j]);
  FillJacobian(values, freedoms);
  // Copied before Solve, so the caller gets the matrix as filled, whatever the solver does to it.
  if (jacobianCopy) *jacobianCopy = *_Jacobian;
  for (int j = 0; j < 1 + _SecondContact; ++j) {
    int row = FirstRow(j);
    if (_Supports[j].tangency) residual[row++] = values[j].nu.Dot(values[j].dp[0]);
    const QelMathVector gap = values[j].p - values[j].s;
    for (int c = 0; c < 3; ++c) residual[row + c] = gap[c];
  }
  // Newton's equation is J * step = -residual; Solve takes the right-hand side in step and puts
  // the solution in its place.
  for (int i = 0; i < _N; ++i) step[i] = -residual[i];
  return _Jacobian->Solve(step) == 0 ? 1 : 0;
}

}  // namespace galvorn
