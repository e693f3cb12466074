#include <algorithm>
#include <cmath>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/shape/blext_shapes.h"
#include "galvorn/sweep/shape/shape_factories.h"

namespace galvorn {

namespace {

/// The least share of its border's length that an extrapolation without a radius law reaches out
/// across it: a strip at most 1e5 times as long as it is wide, as one 4e4 long of width 1 is.
constexpr double kLegShareOfTheBorder = 1e-5;

/// A vector of length 0 becomes (1, 0, 0).
QelMathVector UnitOrX(QelMathVector v) {
  if (v.NormalizeOrZero() == 0.0) return QelMathVector(1, 0, 0);
  return v;
}

double LawValue(const QelLaw* law, double t, int arc) { return law ? law->Eval(t, arc) : 0.0; }

}  // namespace

// ---- Extrapolation ----

QelFrFExtrapolShapeCx2::QelFrFExtrapolShapeCx2(const QelFrFObject* model, QelFrFCoupling* coupling,
                                               QelFrFShapeConstraint** constraints, int count)
    : QelFrFGeneralBlextShapeCx2(model, coupling, constraints, count) {}

QelFrFExtrapolShapeCx2::~QelFrFExtrapolShapeCx2() {
  if (_ExtrapolationFrame) Remove(_ExtrapolationFrame);
}

QelFrFMovingFrame* QelFrFExtrapolShapeCx2::GetMovingFrame() {
  if (_ExtrapolationFrame) return _ExtrapolationFrame;
  QelFrFObject model(GetFactory(1), nullptr);
  _ExtrapolationFrame =
      CreateExtrapolShapeMovingFrame(model, _NbGuideCurves > 0 ? _GuideCurves[0] : nullptr);
  if (_ExtrapolationFrame) _ExtrapolationFrame->SetShape(this, 0);
  return _ExtrapolationFrame;
}

void QelFrFExtrapolShapeCx2::ComputeData(double t, const QelFrFCCvParam* guideParams, QelMathPoint*,
                                         QelSurface** supports, QelSurParam* supportParams,
                                         QelMathDirection** directionPairs, double& scale) {
  const QelFrFShapeConstraint* constraint =
      _Constraints && _NbConstraints > 0 ? _Constraints[0] : nullptr;
  const QelFrFCompositeCurve* border = _NbGuideCurves > 0 ? _GuideCurves[0] : nullptr;
  const QelFrFCCvParam& q = guideParams[0];
  if (!constraint || !border || !border->GetCurve(q.GetCurveIndex())) QelVyrRaiseNull();

  const int level = QelFrFShapeConstraint::FrFContinuityLevel(constraint->GetContinuity());
  if (level >= 1) border->EvalSupportParam(q, supports[0], supportParams[0]);
  const int orientation = constraint->GetSupportOrientation();
  const int arc = _CurrentDomain + 1;
  const double theta = LawValue(constraint->GetAngularLawTheta(), t, arc);
  const double phi = level >= 1 ? 0.0 : LawValue(constraint->GetAngularLawPhi(), t, arc);

  const QelMathVector tangent = UnitOrX(border->EvalFirstDerivative(q));
  QelMathVector normal(1, 0, 0);
  border->EvalNormal(q, normal);
  const QelMathVector binormal = UnitOrX(normal.Cross(tangent));
  QelMathVector d = UnitOrX(std::cos(theta) * binormal - std::sin(theta) * tangent);
  d = UnitOrX(std::cos(phi) * d + std::sin(phi) * normal);
  // Near a cut at a knot where the support is only tangent-continuous across the border, the
  // section turns to leave along the support's iso line through the knot (or square to the
  // border, for cuts made square), where one section meets the patches on both sides.
  const double turn = TurnTowardsKnotCut(t, 0);
  if (turn > 0.0) {
    const QelMathVector square = binormal.Dot(d) < 0.0 ? -binormal : binormal;
    const QelMathVector towards = KnotCutDeparture(t, 0, q, border->EvalFirstDerivative(q), square);
    d = UnitOrX((1.0 - turn) * d + turn * towards);
  }
  directionPairs[0][0] = QelMathDirection::FromRaw(-orientation * d);
  directionPairs[0][1] = QelMathDirection::FromRaw(normal);

  const QelLaw* radius = constraint->GetRadiusLaw();
  if (radius) {
    scale = radius->GetNumberOfArcs() <= 2 ? radius->Eval(t) : radius->Eval(t, arc);
  } else if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep27 && GetTolerance()) {
    scale = DefaultLeg(*border);
  } else {
    scale = 1.0;
  }
  if (level >= 2) scale *= 0.5;
}

/// The scale of the model; from the level, no shorter than a hundred-thousandth of the border. In
/// a factory far smaller than the model the scale alone made a strip 1e-6 wide along a border
/// 4e4 long, narrower than the tolerance of 1 asked, so that both its borders lay within the reach
/// of the joint's check: that check found the tangency missed by 118 angle resolutions and the
/// curvature by 2,235 times, and the march was repeated a million times closer (1,227 segments)
/// before it met them.
double QelFrFExtrapolShapeCx2::DefaultLeg(const QelFrFCompositeCurve& border) {
  const double scale = GetTolerance()->GetScale();
  if (GetVyrLevel() < QelVyrVersionLevel_GeometricExtrapolation_WidthFromTheBorder) return scale;
  if (_BorderLength < 0) _BorderLength = border.GetLength();
  return std::max(scale, kLegShareOfTheBorder * _BorderLength);
}

// ---- Match ----

QelFrFMatchShapeCx2::QelFrFMatchShapeCx2(const QelFrFObject* model, QelFrFCoupling* coupling,
                                         QelFrFShapeConstraint** constraints, int count)
    : QelFrFGeneralBlextShapeCx2(model, coupling, constraints, count) {
  ReadSupport();
  FindSupportSide();
  ReadSupportKnots();
}

QelFrFMatchShapeCx2::~QelFrFMatchShapeCx2() { _Support = nullptr; }

void QelFrFMatchShapeCx2::SetShapeConstraints(int n, QelFrFShapeConstraint** constraints) {
  QelFrFGeneralBlextShapeCx2::SetShapeConstraints(n, constraints);
  ReadSupport();
  ReadSupportKnots();
}

namespace {

/// The constraint's curve as a curve on its support; null when it is none.
const QelPCurve* ConstraintCurve(QelFrFShapeConstraint** constraints, int count) {
  const QelFrFShapeConstraint* constraint = constraints && count > 0 ? constraints[0] : nullptr;
  const QelGeometry* geometry = constraint ? constraint->GetGeometry() : nullptr;
  return dynamic_cast<const QelPCurve*>(geometry);
}

}  // namespace

void QelFrFMatchShapeCx2::ReadSupport() {
  const QelPCurve* curve = ConstraintCurve(_Constraints, _NbConstraints);
  _Support = curve ? curve->GetSupport() : nullptr;
  if (!_Support) QelVyrRaiseNull();
}

void QelFrFMatchShapeCx2::FindSupportSide() {
  const QelPCurve* curve = ConstraintCurve(_Constraints, _NbConstraints);
  const QelPLine* line = dynamic_cast<const QelPLine*>(curve);
  const QelIsoParameter iso = line ? line->GetIsoParameter() : QelIsoParameterNone;
  const QelSurParam onCurve = curve->EvalSurParam(curve->GetStartLimit());
  // A general curve on the support runs along u when its end points share their v.
  bool alongU = iso == QelIsoParameterV;
  if (!line) {
    const QelSurParam end = curve->EvalSurParam(curve->GetEndLimit());
    alongU = std::abs(end.GetV() - onCurve.GetV()) < std::abs(end.GetU() - onCurve.GetU());
  }
  const QelSurParam middle = _Support->GetLimits().GetMiddle();
  if (alongU) {
    _SupportSide = onCurve.GetV() < middle.GetV() ? 0 : 2;
  } else {
    _SupportSide = onCurve.GetU() < middle.GetU() ? 1 : 3;
  }
}

void QelFrFMatchShapeCx2::ReadSupportKnots() {
  const bool acrossV = _SupportSide == 0 || _SupportSide == 2;
  const QelKnotVector* knots = acrossV ? _Support->GetKnotVectorV() : _Support->GetKnotVectorU();
  if (!knots) return;  // no knots: one arc, the spacing of construction stays
  _Degree = knots->GetDegree();
  const double* k = knots->GetKnots();
  const int* multiplicity = knots->GetMultiplicities();
  const int m = knots->GetNumberOfKnots();
  if (m < 2) return;
  if (_SupportSide <= 1) {
    _KnotSpacing[0] = k[1] - k[0];
    _KnotSpacing[1] = m > 2 && multiplicity[1] == 1 ? k[2] - k[0] : _KnotSpacing[0];
  } else {
    _KnotSpacing[0] = k[m - 1] - k[m - 2];
    _KnotSpacing[1] = m > 2 && multiplicity[m - 2] == 1 ? k[m - 1] - k[m - 3] : _KnotSpacing[0];
  }
}

void QelFrFMatchShapeCx2::SetTgtNormType(int type) {
  _TgtNormType = type;
  if (type != 2) return;
  // There are no target data to normalise on.
  _TgtNormType = 0;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "TargetDataKO = -2 => la courbe cible n'est pas une nurbs" << '\n';
  out << "_TgtNormType = " << _TgtNormType << '\n';
}

void QelFrFMatchShapeCx2::ComputeData(double t, const QelFrFCCvParam* guideParams, QelMathPoint*,
                                      QelSurface** supports, QelSurParam* supportParams,
                                      QelMathDirection** directionPairs, double& scale) {
  const QelFrFShapeConstraint* constraint =
      _Constraints && _NbConstraints > 0 ? _Constraints[0] : nullptr;
  if (!constraint || _NbGuideCurves < 2) QelVyrRaiseNull();
  const QelFrFCompositeCurve* target = _GuideCurves[0];
  const QelFrFCompositeCurve* border = _GuideCurves[1];
  const QelFrFCCvParam& q0 = guideParams[0];
  const QelFrFCCvParam& q1 = guideParams[1];

  QelMathVector targetNormal;
  target->EvalSupport(q0, supports[0], supportParams[0], targetNormal);
  const int targetOrientation = target->GetOrientation(q0.GetCurveIndex());
  const int supportOrientation = constraint->GetSupportOrientation();
  QelMathVector borderNormal(1, 0, 0);
  border->EvalSupport(q1, supports[1], supportParams[1], borderNormal);
  if (!supports[1]) QelVyrRaiseNull();

  // The cross derivative pointing into the support from its border.
  QelMathVector su;
  QelMathVector sv;
  supports[1]->EvalFirstDeriv(supportParams[1], su, sv);
  const QelMathVector inward[4] = {sv, su, -sv, -su};
  const QelMathVector v = inward[_SupportSide];

  const QelMathVector w = v.Cross(borderNormal);
  const QelMathVector u = UnitOrX(supportOrientation * UnitOrX(targetNormal.Cross(w)));
  const double theta = LawValue(constraint->GetAngularLawTheta(), t, _CurrentDomain + 1);
  const QelMathVector b = UnitOrX(targetNormal.Cross(u));
  directionPairs[0][0] =
      QelMathDirection::FromRaw(UnitOrX(std::sin(theta) * b + std::cos(theta) * u));
  directionPairs[0][1] = QelMathDirection::FromRaw(targetOrientation * targetNormal);
  scale = v.Norm() * _KnotSpacing[0] / _Degree;
}

// ---- Creators ----

QelFrFGeneralBlextShape* CreateExtrapolShape(const QelFrFObject* model, QelFrFCoupling* coupling,
                                             QelFrFShapeConstraint** constraints, int count) {
  return new QelFrFExtrapolShapeCx2(model, coupling, constraints, count);
}

QelFrFGeneralBlextShape* CreateMatchShape(const QelFrFObject* model, QelFrFCoupling* coupling,
                                          QelFrFShapeConstraint** constraints, int count) {
  return new QelFrFMatchShapeCx2(model, coupling, constraints, count);
}

void Remove(QelFrFGeneralBlextShape*& shape) {
  delete shape;
  shape = nullptr;
}

}  // namespace galvorn
