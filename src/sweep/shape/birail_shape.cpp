/*
 * Places a section profile on two rails, moving it with the parameter w. Construction runs
 * PrepareShape once, which stores _Placement, the profile's map into the canonical frame, and
 * settles _ReferenceLength. ComputeTransformation reads both at each w and adds the part that
 * depends on the rails, using the axis ComputeRailAxis builds from one point on each rail.
 * GetAxisSystem returns such an axis alone. A QelError during preparation comes back through the
 * constructor's error argument, so check that before evaluating the shape.
 */
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "unspec_shapes.h"

namespace galvorn {

namespace {

// Works on a copy, so the caller's vector keeps its length. A zero vector gives the X axis.
QelMathVector UnitOrX(QelMathVector v) {
  if (v.NormalizeOrZero() == 0.0) return QelMathVector(1, 0, 0);
  return v;
}

}  // namespace

QelFrFSweepUnspecBiRailCx2::QelFrFSweepUnspecBiRailCx2(
    const QelFrFObject* owner, QelFrFCoupling* coupling, QelFrFSetOfGuides* guides,
    QelFrFMovingFrame* frame, QelFrFShapeConstraint** constraints, int nbConstraints,
    QelFrFSweepShapeCx2* previous, QelFrFProfile* profile, std::unique_ptr<QelError>& error)
    : QelFrFSweepUnspecCx2(owner, coupling, guides, frame, constraints, nbConstraints, previous,
                           profile, 0) {
  error.reset();
  // The error is cloned because the caught object ends with the handler. Exceptions of other types
  // still leave the constructor.
  try {
    PrepareShape();
  } catch (const QelError& caught) {
    error = caught.Clone();
  }
}

QelFrFSweepUnspecBiRailCx2::~QelFrFSweepUnspecBiRailCx2() = default;

void QelFrFSweepUnspecBiRailCx2::PrepareShape() {
  if (!_ExplicitProfile) QelVyrRaiseNull();
  QelMathPoint start;
  QelMathPoint end;
  _ExplicitProfile->GetStartPoint(start);
  _ExplicitProfile->GetEndPoint(end);
  const QelCurve* first = _ExplicitProfile->GetCurve(0);
  const QelGeoFactory* factory = first ? first->GetFactory() : nullptr;
  const double resolution =
      factory ? factory->GetResolution(0) : QelGetDefaultTolerance().GetResolution();
  const double chord = start.DistanceTo(end);
  // The chord is a divisor below, so a profile whose ends meet within the resolution is rejected
  // first.
  if (chord < resolution) {
    throw QelGeoOpInError("GeoOpInSweepClosedProfile_ERR_3006", "QelGeometricOperators");
  }
  const QelMathAxis* axis = _ExplicitProfile->GetAxis();
  if (!axis) QelVyrRaiseNull();

  // In mode 1 both branches end at the same size. With a chord of 4 and rails 6 apart, the older
  // level scales by 1/4 here and by 6/1 in ComputeTransformation; the newer one scales by 1 here
  // and by 6/4 there. Mode 0 keeps the profile's size, and other modes bring the chord to
  // _ReferenceLength once.
  double ratio = 1.0;
  if (_Scaling == 1) {
    if (GetVyrLevel() < QelVyrVersionLevel_Sweep_XScaleStep15) {
      _ReferenceLength = 1.0;
      ratio = 1.0 / chord;
    } else {
      _ReferenceLength = chord;
    }
  } else if (_Scaling != 0) {
    ratio = _ReferenceLength / chord;
  }
  const QelMathPoint& anchor = _Anchor == -1 ? end : start;
  QelMathTransformation toCanonical;
  toCanonical.SetFromAxisToOIJK(*axis);
  // The right factor acts first: scaling happens about the anchor in profile space, then the axis
  // is moved to the canonical frame.
  _Placement = toCanonical * QelMathTransformation::Homothety(anchor, ratio);
}

void QelFrFSweepUnspecBiRailCx2::ComputeRailAxis(int mode, double w, QelMathAxis& axis,
                                                 double& distance, const QelMathPoint* hint,
                                                 QelMathPoint* firstRailPoint) {
  if (!_Frame || !_Coupling || !_Guides) QelVyrRaiseNull();
  _Frame->GetAxisSystem(w, axis);
  const QelMathPoint origin = axis.GetOrigin();
  const QelFrFCompositeCurve* master = _Frame->GetCcvMasterGuide();
  // With three or more coupled guides the rails are coupling guides 1 and 2, otherwise 0 and 1.
  // _Guides numbers them 0 and 1 in both cases.
  const int first = _Coupling->GetNbGuides() >= 3 ? 1 : 0;

  // A caller's hint always wins. Without one, a nonzero mode may use the frame origin, which was
  // copied before axis is overwritten.
  const QelMathPoint* hints = hint;
  if (mode != 0 && GetVyrLevel() >= QelVyrVersionLevel_Sweep_ExtractProfileDirectionVerifSens &&
      master && !hint) {
    hints = &origin;
  }
  QelFrFCCvParam onFirst;
  QelFrFCCvParam onSecond;
  _Coupling->GetCcvParamOnGuide(w, first, onFirst, hints);
  _Coupling->GetCcvParamOnGuide(w, first + 1, onSecond, hints);
  QelFrFCompositeCurve* rail1 = _Guides->GetSecondGuide(0);
  QelFrFCompositeCurve* rail2 = _Guides->GetSecondGuide(1);
  if (!rail1 || !rail2) QelVyrRaiseNull();
  QelMathPoint p1;
  QelMathPoint p2;
  rail1->EvalPoint(onFirst, p1);
  rail2->EvalPoint(onSecond, p2);

  const QelMathVector chord = p2 - p1;
  distance = chord.Norm();
  const QelMathVector x = UnitOrX(chord);
  // This needs the moving frame's third direction, so it must run before SetRawDirections. With x
  // = (1,0,0) and third direction (0,0,1), y is (0,1,0) and z is (0,0,1).
  const QelMathVector y = UnitOrX(axis.GetThirdDirection().Cross(x));
  const QelMathVector z = UnitOrX(x.Cross(y));
  axis.SetRawDirections(x, y, z);
  axis.SetOrigin(p1);
  if (firstRailPoint) *firstRailPoint = p1;
}

bool QelFrFSweepUnspecBiRailCx2::ComputeTransformation(double w, QelMathTransformation& placement,
                                                       const QelMathPoint* hint) {
  QelMathAxis axis;
  double distance = 0.0;
  QelMathPoint onFirstRail;
  ComputeRailAxis(0, w, axis, distance, hint, &onFirstRail);
  QelMathTransformation toAxis;
  toAxis.SetFromOIJKToAxis(axis);
  const double ratio = _Scaling == 1 ? distance / _ReferenceLength : 1.0;
  // Read from right to left: profile to canonical frame, canonical frame to rail axis, then
  // scaling about the first rail point, which therefore stays fixed.
  placement = QelMathTransformation::Homothety(onFirstRail, ratio) * toAxis * _Placement;
  return true;
}

void QelFrFSweepUnspecBiRailCx2::GetAxisSystem(double w, QelMathAxis& axis,
                                               const QelMathPoint* hint, void* reserved) {
  if (hint || reserved) return QelVyrnull();
  double distance = 0.0;
  ComputeRailAxis(1, w, axis, distance, nullptr);
}

}  // namespace galvorn
