/*
 * Computes the two poles of a straight sweep section at a frame parameter w. The constructor reads
 * the laws, planes and support from the first shape constraint, then derives the case from the
 * guides and that support. Each evaluation reads the laws, places w on the guides, lets the method
 * of the case move the start and end points, and writes them in the requested form. Failures are
 * reported by a false return together with a reason or a stored error, which `RaiseDeferredErrors`
 * turns into exceptions. The orientation and the side signs are fixed by early evaluations and
 * kept for later ones, so the order of evaluations can matter.
 */
#include "sweep/input/implicit/segment_profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/core/overrides.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/law_utilities.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn {

/// The working data of one evaluation.
struct QelFrFSegmentProfileCx2::Evaluation {
  double w = 0.0;
  // The case run for this evaluation; it can differ from `_Case`, since the settings may turn a
  // draft from the support into a ridge.
  int profileCase = 0;
  // Tolerance values: resolution, unit-vector and angular thresholds (the model's noise length
  // and ratio).
  double resolution = 0.0;
  double unitThreshold = 0.0;
  double angularThreshold = 0.0;
  // Lengths, and angles in degrees; 0 for a missing law.
  double length1 = 0.0, length2 = 0.0, phi = 0.0, theta = 0.0;
  // The positions of w on the first and second guide.
  QelFrFCCvParam guidePosition;
  QelFrFCCvParam secondPosition;
  bool hasSecond = false;
  // At first the points on the two guides, then overwritten by the case's method with the final
  // poles.
  QelMathPoint start, end;  // P1, P2
  // The first derivative on the first guide, not normalised.
  QelMathVector guideTangent;
};

namespace {

void WriteVector(QelVyrOutput& out, const QelMathVector& v) {
  out << "(" << v.GetX() << ", " << v.GetY() << ", " << v.GetZ() << ")";
}

/// The vector normalised, or (1, 0, 0) when it is zero.
QelMathVector UnitOrX(QelMathVector v) {
  if (v.NormalizeOrZero() == 0.0) return QelMathVector(1, 0, 0);
  return v;
}

}  // namespace

QelFrFSegmentProfileCx2::QelFrFSegmentProfileCx2(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 QelFrFSetOfGuides* guides,
                                                 QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                                                 QelFrFShapeConstraint** constraints,
                                                 int constraintCount)
    : QelFrFImplicitProfileCx2(factory, configuration, guides, frame, coupling, constraints,
                               constraintCount) {
  _DraftAngleControl = GetVyrLevel() >= QelVyrVersionLevel_SweepDraft_ControlDraftAngle ? 1 : 0;
  _ProfileType = QelFrFImplicitProfile_Segment;
  // One more than the number of geometries in the guides, so 1 means that there are none;
  // `ComputeCase` chooses a case only then.
  _GeometryCount = guides ? guides->GetNbGeometries() + 1 : 1;
  _Orientation = std::make_unique<int>(0);
  // The constraints must be read before `ComputeCase`, which looks at `_RefElements[0]` to tell a
  // draft from a bare guide.
  if (constraintCount >= 1) ReadShapeConstraints(constraintCount, constraints);
  ComputeCase();
}

QelFrFSegmentProfileCx2::~QelFrFSegmentProfileCx2() = default;

// The variable is read once per process, and later changes to it have no effect. An unset variable
// or text that does not start with a number gives 0.
int QelFrFSegmentProfileCx2::ReadRidgeLevel() {
  static const int level = [] {
    const char* value = QelGetEnv("SweepForceRidgeLevel");
    int read = 0;
    if (value && std::sscanf(value, "%d", &read) != 1) read = 0;
    return read;
  }();
  return level;
}

// Chooses the case from the number of guides g and second guides c. For example g = 1 and c = 0
// gives a draft when a support was read and `kGuideOnly` otherwise. Other combinations leave
// `kNoCase`, which `EvalControlPoints` refuses.
void QelFrFSegmentProfileCx2::ComputeCase() {
  if (!_Guides || !_Coupling) {
    QelVyrnull();
    return;
  }
  const int g = _Guides->GetNbGuides();
  const int c = _Guides->GetNbSecondGuides();
  int chosen = kNoCase;
  if (_GeometryCount == 1) {
    if (g == 2) {
      chosen = kBetweenGuides;
    } else if (g == 1 && c == 1) {
      chosen = _ConstraintCount >= 1 ? kTurnedTowardsCurve : kThroughCurve;
    } else if (g == 1 && c == 0) {
      chosen = _RefElements[0] ? kDraftFromSupport : kGuideOnly;
    }
  }
  _Case = chosen;
  QelVyrOutput::GetOut() << "QelFrFSegmentProfileCx2 Case " << _Case << "\n";
}

// The laws, planes and support all come from the first constraint; further ones are not read here.
void QelFrFSegmentProfileCx2::ReadShapeConstraints(int n, QelFrFShapeConstraint** constraints) {
  if (!_Orientation) _Orientation = std::make_unique<int>(0);
  if (n < 1) return;
  const QelFrFShapeConstraint* first = constraints ? constraints[0] : nullptr;
  if (!first) {
    QelVyrnull();
    return;
  }
  _Phi = first->GetAngularLawPhi();
  _Theta = first->GetAngularLawTheta();
  _Length1 = first->GetLengthLaw1();
  _Length2 = first->GetLengthLaw2();
  _Planes[0] = first->GetRelimitingPlane1();
  _Planes[1] = first->GetRelimitingPlane2();
  _RefElements[0] = GetRefElement(first);
}

// Two refinements are decided here: a draft from the support may become a pulling draft or a
// ridge, and a draft or bare guide may aim at a plane. `RunCase` has no branch for `kGuideOnly`,
// so such a profile yields no poles until its case is changed. Other requests go to the base
// class.
void QelFrFSegmentProfileCx2::SetCase(int profileCase) {
  const bool fromDraft = _Case == kDraftFromSupport &&
                         (profileCase == kDraftFromPulling || profileCase == kAlongRidge);
  const bool toPlane =
      (_Case == kDraftFromSupport || _Case == kGuideOnly) && profileCase == kTowardsPlane;
  if (fromDraft || toPlane) {
    _Case = profileCase;
    return;
  }
  QelFrFImplicitProfileCx2::SetCase(profileCase);
}

void QelFrFSegmentProfileCx2::RaiseDeferredErrors() {
  // Moving the error out empties the member, so a stored error is raised once. It takes precedence
  // over the failure reason, which stays set until the next `EvalControlPoints`.
  if (std::unique_ptr<QelError> error = std::move(_StoredError)) error->Throw();
  if (_FailureReason == 1)
    throw QelGeoOpInError("GeoOpInSweepInvalidDraftAngle_ERR_3034", "QelGeometricOperators");
  if (_FailureReason != 0)
    throw QelGeoOpInError("GeoOpInSegmentSweepNullLength_ERR_3037", "QelGeometricOperators");
}

// ---- Evaluation ----

double QelFrFSegmentProfileCx2::LawAt(const QelLaw* law, double w, bool byArc) const {
  if (!law) return 0.0;
  // On a composite law the utilities return the arc and may change t, so the law is evaluated at t
  // on that arc and not at w.
  if (byArc && law->IsATypeOf(QelCompositeLawType)) {
    double t = w;
    const int arc = QelAdvancedLawUtilities_NumArcLawForEval(
        GetVyrLevel(), const_cast<QelLaw*>(law), _Frame, _Coupling, t);
    return law->Eval(t, arc);
  }
  return law->Eval(w);
}

double QelFrFSegmentProfileCx2::PhiAt(double w) const { return LawAt(_Phi, w, true); }

bool QelFrFSegmentProfileCx2::ReadLaws(Evaluation& work) {
  // Below this level the length laws are evaluated plainly at w, even composite ones, whereas the
  // angle laws go by arc at every level.
  const bool lengthsByArc = GetVyrLevel() >= QelVyrVersionLevel_Sweep_ExtrapolLawV3;
  work.length1 = LawAt(_Length1, work.w, lengthsByArc);
  work.length2 = LawAt(_Length2, work.w, lengthsByArc);
  work.phi = LawAt(_Phi, work.w, true);
  work.theta = LawAt(_Theta, work.w, true);
  return true;
}

// Compares the curves by address first; `securityLevel` also accepts two distinct curve objects
// that report themselves the same.
bool QelFrFSegmentProfileCx2::SpineIsFirstGuide(bool securityLevel) const {
  const QelFrFCompositeCurve* spine = _Frame->GetCcvMasterGuide();
  const QelFrFCompositeCurve* guide = _Coupling->GetGuide(0);
  if (spine == guide) return true;
  return securityLevel && spine && guide && spine->IsSameAs(guide);
}

// Fills the guide point and tangent that all the cases start from, and the second guide's point
// when the coupling has two guides.
bool QelFrFSegmentProfileCx2::LocateGuide(Evaluation& work) {
  const QelFrFCompositeCurve* spine = _Frame->GetCcvMasterGuide();
  const QelFrFCompositeCurve* guide = _Coupling->GetGuide(0);
  if (!spine || !guide) {
    QelVyrnull();
    return false;
  }
  // At least one entry, so that `positions[0]` exists even if the coupling reports no guides.
  const int guideCount = std::max(1, _Coupling->GetNbGuides());
  std::vector<QelFrFCCvParam> positions(guideCount);
  _Coupling->GetCcvParamsOnAllGuides(work.w, positions.data());
  // On the spine itself the frame's own position is used in place of the one found by the
  // coupling.
  if (SpineIsFirstGuide(GetVyrLevel() >= QelVyrVersionLevel_Sweep_SecurityStep4)) {
    _Frame->GetCcvParam(work.w, work.guidePosition);
  } else {
    work.guidePosition = positions[0];
  }
  guide->Eval(work.guidePosition, QelCrvEvalCommand::EvalUpToFirstDerivative, &work.start,
              &work.guideTangent);
  if (_Coupling->GetNbGuides() >= 2) {
    const QelFrFCompositeCurve* second = _Coupling->GetGuide(1);
    if (!second) {
      QelVyrnull();
      return false;
    }
    work.secondPosition = positions[1];
    work.hasSecond = true;
    second->EvalPoint(work.secondPosition, work.end);
  }
  return true;
}

int QelFrFSegmentProfileCx2::OrientationFrom(double dot) {
  if (*_Orientation == 0) *_Orientation = dot < 0.0 ? -1 : 1;
  return *_Orientation;
}

bool QelFrFSegmentProfileCx2::EvalControlPoints(double w, const QelMathTransformation*, int request,
                                                void* out) {
  ResetEvaluationStatus();
  // The reason belongs to a single evaluation, so it is cleared before any of the early returns.
  _FailureReason = 0;
  if (!_Frame || !_Factory || !_Coupling || !GetTolerance()) {
    QelVyrnull();
    return false;
  }
  if (request < QelFrFImplicitRequest_Poles || request > QelFrFImplicitRequest_MultiForm ||
      _Case == kNoCase) {
    qelvyrerror();
    return false;
  }
  if (!_Orientation) _Orientation = std::make_unique<int>(0);
  const QelTolerance& tolerance = *GetTolerance();
  Evaluation work;
  work.w = w;
  work.resolution = tolerance.GetNoiseLength();
  work.unitThreshold = tolerance.GetNoiseRatio();
  work.angularThreshold = tolerance.GetNoiseRatio();
  work.profileCase = _Case;
  ReadLaws(work);
  if (!LocateGuide(work)) return false;
  const QelFrFOpeZAP* settings = GetCurrentFrFOpeZAP();
  // Only the working copy changes; `_Case` keeps the draft, and the next evaluation asks the
  // settings again.
  if (work.profileCase == kDraftFromSupport && settings && settings->segmentProfileFlag)
    work.profileCase = kAlongRidge;
  if (!RunCase(work)) {
    qelvyrerror();
    return false;
  }
  return Output(work, request, out);
}

bool QelFrFSegmentProfileCx2::RunCase(Evaluation& work) {
  switch (work.profileCase) {
    case kBetweenGuides:
      return BetweenGuides(work);
    case kTurnedTowardsCurve:
      return TurnedTowardsCurve(work);
    case kThroughCurve:
      // Mirrors the first guide point through the second, which becomes the middle of the segment:
      // (0, 0, 0) and (1, 2, 0) give an end at (2, 4, 0).
      work.end = QelMathPoint(2.0 * QelMathVector(work.end) - QelMathVector(work.start));
      return true;
    case kDraftFromSupport:
      return DraftFromSupport(work);
    case kDraftFromPulling:
      return DraftFromPulling(work);
    case kAlongRidge:
      // Without a second plane `TowardsPlane` returns at once and the ends found along the ridge
      // stand.
      return AlongRidge(work) && TowardsPlane(work);
    case kTowardsPlane:
      return TowardsPlane(work);
    default:
      return false;
  }
}

// A segment between the two guide points, extended at both ends. Where the points meet, the
// guides' rates give the direction.
bool QelFrFSegmentProfileCx2::BetweenGuides(Evaluation& work) {
  QelMathVector d = work.end - work.start;
  // Points that meet are acceptable when both lengths are zero, because no direction is then
  // needed to extend the segment.
  bool usable = d.Norm() >= work.resolution || (work.length1 == 0.0 && work.length2 == 0.0);
  if (!usable) {
    const int index = _Frame->GetCurrentDomainIndex();
    const QelMathInterval* domain = index >= 0 ? _Frame->GetDomain(index) : nullptr;
    usable = domain && CoincidentDirection(domain->GetStart(), domain->GetEnd(), work.w, d);
  }
  if (!usable) {
    _FailureReason = 2;
    return false;
  }
  // A zero vector stays zero here, and the two ends then remain where they are.
  d.NormalizeOrZero();
  // Each length pushes its own end outwards: points at 0 and 10 on a line, with lengths 2 and 3,
  // give a segment from -2 to 13.
  work.start = work.start - work.length1 * d;
  work.end = work.end + work.length2 * d;
  return true;
}

// The second point only gives a direction. It is projected on the section plane, turned by phi,
// and the segment is laid out from the first guide point on both sides.
bool QelFrFSegmentProfileCx2::TurnedTowardsCurve(Evaluation& work) {
  QelMathVector d = work.end - work.start;
  const bool usable = d.Norm() >= work.resolution ||
                      (work.length1 == 0.0 && work.length2 == 0.0 && work.phi == 0.0);
  if (!usable) {
    _FailureReason = 2;
    return false;
  }
  d = UnitOrX(d);
  QelMathAxis axis;
  _Frame->GetAxisSystem(work.w, axis);
  const QelMathVector& e1 = axis.GetFirstDirection();
  const QelMathVector& e2 = axis.GetSecondDirection();
  // The sign of the guide's direction against the frame's third axis decides which way a positive
  // phi turns.
  const int cell = OrientationFrom(axis.GetThirdDirection().Dot(work.guideTangent));
  // Only the components along e1 and e2 are kept, so the direction loses its part along the third
  // axis.
  double a = d.Dot(e1), b = d.Dot(e2);
  RotateInPlane(cell * work.phi * QelDegreeToRadian, a, b);
  const QelMathVector e = UnitOrX(a * e1 + b * e2);
  // The end must be set first: both ends are measured from the guide point, which the next line
  // overwrites.
  work.end = work.start + work.length2 * e;
  work.start = work.start - work.length1 * e;
  return true;
}

// Gives the smoothed normal when a comb exists, otherwise the support's own. With neither,
// `normal` keeps the value the caller put in it.
void QelFrFSegmentProfileCx2::SupportNormal(double t, const QelFrFCCvParam& position,
                                            QelMathVector& normal) {
  // Below this level smoothing is done on demand here; once the pending request is settled,
  // further calls return quickly.
  if (GetVyrLevel() < QelVyrVersionLevel_Sweep_2DCombCleaner) SmoothNormal();
  if (const QelFrFSmoothedComb* comb = SmoothedCombOf(0)) {
    comb->EvalNormal(SmoothedCombIndex(position.GetCurveIndex()), t, normal);
  } else if (_RefElements[0]) {
    QelMathDirection n;
    _RefElements[0]->EvalNormal(position, n);
    normal = n;
  } else {
    return;
  }
  normal.NormalizeOrZero();
}

// The scale that the lengths are divided by: measured along the segment (1), across the support
// normal (K2) or by the theta angle (K1).
double QelFrFSegmentProfileCx2::DraftLengthScale(const Evaluation& work, const QelMathVector& e,
                                                 const QelMathVector& n) const {
  // The sine of the angle between the segment and the normal. With e at 30 degrees to n it is 0.5,
  // so a length of 10 becomes 20 along e and still spans 10 across the normal.
  const double k2 = std::fabs(std::sin(e.AngleTo(n)));
  if (!_Theta) return _SegmentMode == 0 ? 1.0 : k2;
  const double phi = work.phi * QelDegreeToRadian;
  const double theta = work.theta * QelDegreeToRadian;
  // Equal angles use the sine measure, like a profile in a nonzero segment mode.
  if (std::fabs(phi - theta) <= work.angularThreshold) return k2;
  if (_SegmentMode != 0) return k2;
  return std::fabs(std::cos(*_Orientation * theta));
}

// Builds the segment in the section plane from the support normal: perpendicular to it at phi = 0,
// then turned by phi. The same sign s orients both the normal and the turn.
bool QelFrFSegmentProfileCx2::DraftFromSupport(Evaluation& work) {
  QelMathAxis axis;
  _Frame->GetAxisSystem(work.w, axis);
  const QelMathVector& e1 = axis.GetFirstDirection();
  const QelMathVector& e2 = axis.GetSecondDirection();
  const int s = OrientationFrom(axis.GetThirdDirection().Dot(work.guideTangent));
  QelMathVector normal(0, 0, 0);
  SupportNormal(work.w, work.guidePosition, normal);
  normal.NormalizeOrZero();
  const QelMathVector n = s * normal;
  // The section-plane direction perpendicular to the support normal, turned by phi.
  double a = n.Dot(e2), b = -n.Dot(e1);
  RotateInPlane(s * work.phi * QelDegreeToRadian, a, b);
  const QelMathVector e = UnitOrX(a * e1 + b * e2);
  const double k = DraftLengthScale(work, e, n);
  // A scale of 0 would divide by zero, so the lengths are then left as they are.
  if (k != 1.0 && k != 0.0) {
    work.length1 /= k;
    work.length2 /= k;
  }
  // Comes after the scaling, because a length set by a plane or a box is already measured along e
  // and must not be divided again.
  RelimitByPlanes(work.w, true, work.start, e, work.length1, work.length2);
  work.end = work.start + work.length2 * e;
  work.start = work.start - work.length1 * e;
  return true;
}

// Finds a direction e that makes the angle phi with the support normal N and is perpendicular to a
// unit vector m, itself perpendicular to d. That m is x * v + y * uUnit below.
bool QelFrFSegmentProfileCx2::DraftFromPulling(Evaluation& work) {
  QelMathVector d(0, 0, 0);
  if (GetVyrLevel() >= QelVyrVersionLevel_SweepDraft_SpineInsteadOfGuide) {
    if (!_Frame->GetPointAndNormalDerivatives(work.w, nullptr, &d, nullptr, nullptr, nullptr,
                                              nullptr))
      return false;
  } else {
    QelFrFCCvParam position;
    double first[3] = {0, 0, 0};
    if (!_Coupling->EvalGuideWithDerivatives(work.w, 0, position, first, nullptr)) return false;
    d = QelMathVector(first[0], first[1], first[2]);
  }
  // The returned sign is not needed here, but the call still settles `_Orientation` if no
  // evaluation has done so.
  OrientationFrom(d.Dot(work.guideTangent));
  if (!_RefElements[0]) return false;
  QelMathDirection support;
  _RefElements[0]->EvalNormal(work.guidePosition, support);
  QelMathVector n = support;
  if (work.phi < 0.0) n = UnitOrX(-n);
  const QelMathVector u = n.Cross(d);
  const double dLength = d.Norm();
  if (dLength < work.unitThreshold) {
    _FailureReason = 1;
    return false;
  }
  // This sine bounds the draft angle, since |sin(phi)| cannot exceed it. At 0, N is parallel to d
  // and the division below would be impossible.
  const double r = u.Norm() / dLength;  // the sine of the angle between N and d
  if (r == 0.0) {
    _FailureReason = 1;
    return false;
  }
  const QelMathVector uUnit = u * (1.0 / u.Norm());
  const QelMathVector v = d.Cross(uUnit) * (1.0 / dLength);
  const double phi = work.phi * QelDegreeToRadian;
  // N has the component r along v and none along uUnit, so this x makes N.m equal to -sin(phi).
  // For N perpendicular to d and phi = 30 degrees, x = -0.5 and y is about 0.866. With 20 degrees
  // between N and d, r is about 0.342 and x about -1.46, which is out of reach.
  double x = -std::sin(phi) / r;
  if (std::fabs(x) > 1.0) {
    // With the control on, an excess beyond the angular threshold fails; a smaller one is taken
    // for rounding. With it off, any excess is brought back to 1 or -1.
    if (_DraftAngleControl && std::fabs(x) - 1.0 > work.angularThreshold) {
      if (DefersErrors())
        StoreError(std::make_unique<QelGeoOpInError>("GeoOpInSweepInvalidDraftAngle_ERR_3034",
                                                     "QelGeometricOperators"));
      return false;
    }
    x = x <= 0.0 ? -1.0 : 1.0;
  }
  // The product form keeps its precision near |x| = 1, and after the clamping it cannot be
  // negative.
  const double y = std::sqrt((1.0 - x) * (1.0 + x));
  // Dividing by cos(phi) before normalising only signs the direction.
  const double sign = std::cos(phi) < 0.0 ? -1.0 : 1.0;
  // Adding sin(phi) * m removes from N its part along m, which leaves a vector of length
  // |cos(phi)|. At phi = 0 the direction is N itself.
  const QelMathVector e = UnitOrX((std::sin(phi) * (x * v + y * uUnit) + n) * sign);
  RelimitByPlanes(work.w, true, work.start, e, work.length1, work.length2);
  work.end = work.start + work.length2 * e;
  work.start = work.start - work.length1 * e;
  return true;
}

// Lays the segment along the ridge direction, with lengths measured across the guide and not along
// the segment.
bool QelFrFSegmentProfileCx2::AlongRidge(Evaluation& work) {
  QelMathVector e(1, 0, 0);
  const int index = _Frame->GetCurrentDomainIndex();
  if (index >= 0 && _Frame->GetDomain(index))
    ComputeRidgeDirection(_Coupling->GetGuide(0), work.w, work.guidePosition, e);
  const QelMathVector tangent = UnitOrX(work.guideTangent);
  const double c = tangent.Dot(e);
  // The sine of the angle between the guide and the ridge. For c = 0.6 it is 0.8, and a length of
  // 8 becomes 10. The maximum with 0 covers a cosine that rounding pushes past 1.
  const double q = std::sqrt(std::max(0.0, 1.0 - c * c));
  // A ridge parallel to the guide has no extent across it, so the lengths cannot be converted.
  if (q == 0.0) return false;
  work.length1 /= q;
  work.length2 /= q;
  RelimitByPlanes(work.w, true, work.start, e, work.length1, work.length2);
  work.end = work.start + work.length2 * e;
  work.start = work.start - work.length1 * e;
  return true;
}

// Aims the segment at the origin of the second plane, not at the nearest point of the plane, and
// then extends it by the two lengths. Without that plane the points are left unchanged.
bool QelFrFSegmentProfileCx2::TowardsPlane(Evaluation& work) {
  if (!_Planes[1]) return true;
  work.end = _Planes[1]->GetOrigin();
  // Tests for the laws themselves: with neither law the segment ends at the origin, and even a
  // zero-length one is accepted.
  if (!_Length1 && !_Length2) return true;
  QelMathVector d = work.end - work.start;
  if (d.Norm() < work.resolution &&
      (work.length1 > work.resolution || work.length2 > work.resolution)) {
    _FailureReason = 2;
    return false;
  }
  d = UnitOrX(d);
  work.end = work.end + work.length2 * d;
  work.start = work.start - work.length1 * d;
  return true;
}

// `out` is read according to the request: an array of six doubles, a point set, or the address of
// a pointer that receives a new form.
bool QelFrFSegmentProfileCx2::Output(const Evaluation& work, int request, void* out) {
  if (!out) {
    QelVyrnull();
    return false;
  }
  switch (request) {
    case QelFrFImplicitRequest_Poles: {
      auto* values = static_cast<double*>(out);
      const QelMathPoint* points[2] = {&work.start, &work.end};
      for (int i = 0; i < 2; ++i) {
        values[3 * i] = points[i]->GetX();
        values[3 * i + 1] = points[i]->GetY();
        values[3 * i + 2] = points[i]->GetZ();
      }
      return true;
    }
    case QelFrFImplicitRequest_PointSet: {
      auto* set = static_cast<QelMathSetOfPoints*>(out);
      // A set that is too small is enlarged; a larger one keeps its size, and only its first two
      // points are written.
      if (set->GetNumberOfElements() < 2) set->SetNumberOfElements(2);
      set->SetPoint(work.start, 0);
      set->SetPoint(work.end, 1);
      return true;
    }
    default:
      break;
  }
  // This check concerns the form alone, whose knots 0 and length must differ. The pole and point
  // requests above accept a segment of zero length.
  const double length = (work.end - work.start).Norm();
  if (length < work.resolution) {
    _FailureReason = 2;
    qelvyrerror();
    return false;
  }
  // A line of degree 1 parametrised by its length, with double end knots so that it starts and
  // ends on its poles.
  const double knots[2] = {0.0, length};
  const int multiplicities[2] = {2, 2};
  const QelKnotVector knotVector(1, 0, 2, knots, multiplicities, GetTolerance());
  const QelMathPoint poles[2] = {work.start, work.end};
  *static_cast<QelFrFNurbsMultiForm**>(out) = new QelFrFNurbsMultiForm(
      GetSoftwareConfiguration(), poles, 0, knotVector, 3, 1, nullptr, GetTolerance());
  return true;
}

// ---- Relimitation ----

void QelFrFSegmentProfileCx2::RelimitEnd(int end, bool check, const QelMathPoint& point,
                                         const QelMathVector& direction, double& length,
                                         double phi) {
  const double threshold = GetTolerance()->GetNoiseRatio();
  double t = 0.0;
  // A plane takes precedence over a box on the same side; with neither, the length from the law
  // stays.
  if (const QelMathPlane* plane = _Planes[end]) {
    const QelMathVector n = plane->GetNormal();
    const double c = n.Dot(direction);
    // A direction parallel to the plane never meets it. This throws at once, and does not go
    // through the deferred errors.
    if (std::fabs(c) < threshold) {
      QelVyrOutput& out = QelVyrOutput::GetOut();
      const double scale = GetTolerance()->GetScale();
      out << "QelFrFSegmentProfileCx2::RelimitByPlanes ERR_3036 in ";
      WriteVector(out, QelMathVector(point) * (1.0 / scale));
      out << " with dir ";
      WriteVector(out, direction);
      out << " and plane normal ";
      WriteVector(out, n);
      out << " and angle " << phi << '\n';
      throw QelGeoOpInError("GeoOpInSegmentSweepImpossibleLimitation_ERR_3036",
                            "QelGeometricOperators");
    }
    // The point minus t times the direction lies on the plane. The start is laid out with minus
    // its length and the end with plus, hence the two signs. For the plane z = 0, a point at z = 5
    // and a direction along z, t = 5: side 0 gets 5, side 1 gets -5, and both arrive at z = 0.
    t = (point - plane->GetOrigin()).Dot(n) / c;
    length = end == 0 ? t : -t;
  } else if (const QelMathBox* box = _Boxes[end]) {
    const QelMathVector e = UnitOrX(direction);
    // Starts from the factory's infinite length and is cut down axis by axis to the nearest exit
    // from the box.
    t = _Factory->GetInfiniteLength();
    const double low[3] = {box->GetLow().GetX(), box->GetLow().GetY(), box->GetLow().GetZ()};
    const double high[3] = {box->GetHigh().GetX(), box->GetHigh().GetY(), box->GetHigh().GetZ()};
    const double p[3] = {point.GetX(), point.GetY(), point.GetZ()};
    const double ej[3] = {e.GetX(), e.GetY(), e.GetZ()};
    for (int j = 0; j < 3 && t > 0.0; ++j) {
      // Along this axis the direction hardly advances, so its faces set no limit and the division
      // would blow up.
      if (std::fabs(ej[j]) <= threshold) continue;
      // The larger quotient belongs to the face ahead. For a range of 0 to 10 and p = 4, the exit
      // is at 6 going up and at 4 going down. A negative exit means that the box lies behind, and
      // t becomes 0.
      const double exit = std::max((low[j] - p[j]) / ej[j], (high[j] - p[j]) / ej[j]);
      t = std::max(0.0, std::min(t, exit));
    }
    length = end == 0 ? t : -t;
    return;
  } else {
    return;
  }
  // Reached only for a plane, since the box branch has returned; boxes never touch the side signs.
  if (!check) return;
  const int sign = t > 0.0 ? 1 : t < 0.0 ? -1 : 0;
  // The first nonzero sign is kept as the reference for this side. A later change of sign is
  // reported once per process, and not at all when both sides have planes.
  if (_SideSigns[end] == 0) {
    _SideSigns[end] = sign;
  } else if (sign != 0 && sign != _SideSigns[end] && (!_Planes[0] || !_Planes[1])) {
    static bool warned = false;
    if (!warned) {
      warned = true;
      qelvyrerror();
    }
  }
}

void QelFrFSegmentProfileCx2::RelimitByPlanes(double w, bool check, const QelMathPoint& point,
                                              const QelMathVector& direction, double& length1,
                                              double& length2) {
  // The angle serves only the text of the error message in `RelimitEnd`.
  const double phi = _Phi ? PhiAt(w) : 0.0;
  RelimitEnd(0, check, point, direction, length1, phi);
  RelimitEnd(1, check, point, direction, length2, phi);
}

// Replaces P2 - P1 where the guides meet by the difference of their derivatives at w.
bool QelFrFSegmentProfileCx2::CoincidentDirection(double a, double b, double w,
                                                  QelMathVector& direction) {
  // Leaving a meeting point at the domain's start, P2 - P1 grows along the difference of the
  // rates; approaching one at its end, it shrinks, so the difference is turned round. The midpoint
  // counts as the start.
  const double s = std::fabs(b - w) < std::fabs(w - a) ? -1.0 : 1.0;
  QelFrFCCvParam positions[2];
  double first[2][3] = {{0, 0, 0}, {0, 0, 0}};
  double second[2][3] = {{0, 0, 0}, {0, 0, 0}};
  bool firsts = true;
  for (int i = 0; i < 2; ++i)
    firsts = _Coupling->EvalGuideWithDerivatives(w, i, positions[i], first[i], second[i]) && firsts;
  if (!firsts) return false;
  const auto difference = [s](const double(&v)[2][3]) {
    return s * QelMathVector(v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]);
  };
  direction = difference(first);
  // Guides that run at the same rate give no usable first difference, and the second derivatives
  // are taken instead.
  if (direction.Norm() < _Factory->GetResolution(0)) direction = difference(second);
  return true;
}

}  // namespace galvorn
