/*
 * Creates and steers an object that matches one border of a surface to a target curve chain, and
 * reports end directions and deviations. Creation checks the reach of the inputs, analyses the
 * border, then builds the match shape, the orientations, the angle law and the marching in that
 * order. Setters store an input and refresh what depends on it: RebuildA keeps the computed
 * orientations, while RebuildB computes them anew and its callers then hand them to the constraint
 * and the coupling. Inversions act on the constraint alone and leave the computed signs in the
 * members, so that a reset can bring them back.
 */
#include "surface/blend/geometric_match_cx2.h"

#include <cmath>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pole_extent.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/sweep/check/border_transition_checker.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/marching/marching_operator.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "surface/blend/deviation_report.h"

namespace galvorn {

namespace {

constexpr const char* kInterface = "QelGeometricMatchSurface";

/// A continuity of 1 or more onto a target that lies on no surfaces.
[[noreturn]] void RaiseContinuityRefused(int continuity) {
  QelRaiseInvalidValue(QelInputErrorClass::kOperator, "GeoMatchContinuity",
                       QelDescribeValue("%d onto a target that lies on no surfaces: at most 0 "
                                        "there",
                                        continuity));
}

/// The shape constraint's code of a continuity: G0 1, G1 3, G2 5.
FrFContinuityMode ConstraintCode(int continuity) {
  return continuity >= 2 ? FrFG2 : continuity == 1 ? FrFG1 : FrFG0;
}

/// Whether every curve of the chain lies on a surface.
bool IsOnSurfaces(const QelFrFCompositeCurve* target) {
  // A null curve counts as off the surfaces, and a single such curve decides for the whole chain.
  // A chain without curves yields true.
  for (int i = 0; i < target->GetNumberOfCurves(); ++i) {
    const QelCurve* curve = target->GetCurve(i);
    if (!curve || !curve->IsATypeOf(QelPCurveType)) return false;
  }
  return true;
}

// Tests the two corners of the box against a cube of half-width `bound` around the origin. An
// empty box passes, since it has no corners to compare.
bool IsBoxWithin(const QelMathBox& box, double bound) {
  if (box.IsEmpty()) return true;
  for (int k = 0; k < 3; ++k) {
    // The comparison is written as a negated "within" so that a NaN coordinate, which compares
    // false with everything, fails the test instead of slipping through.
    if (!(std::abs(box.GetLow()[k]) <= bound && std::abs(box.GetHigh()[k]) <= bound)) return false;
  }
  return true;
}

/// A target or a support reaching past the infinite length of the model is refused: the border
/// would be moved out there, where the rounding of a pole outgrows any tolerance, and where a
/// weighted pole of the support overflows.
void RequireWithinModel(const QelPLine* boundary, const QelFrFCompositeCurve* target,
                        double bound) {
  // Null curves are skipped here, and the message counts from 1, so index 0 is reported as curve
  // 1.
  for (int i = 0; i < target->GetNumberOfCurves(); ++i) {
    const QelCurve* curve = target->GetCurve(i);
    if (curve && !IsBoxWithin(curve->GetBoundingBox(), bound)) {
      QelRaiseInvalidValue(QelInputErrorClass::kOperator, "target",
                           QelDescribeValue("curve %d reaches past %g", i + 1, bound));
    }
  }
  // The poles are those of the basic surface beneath the support. A p-line without a support, or a
  // basic surface that is not a NURBS one, passes without a pole check.
  const QelSurface* support = boundary->GetSupport();
  const QelNurbsSurface* nurbs =
      support ? QelCast<QelNurbsSurface>(support->GetBasicSurface()) : nullptr;
  if (nurbs) QelRequirePolesWithin(*nurbs, bound, "support", QelInputErrorClass::kOperator);
}

}  // namespace

// Builds the match and returns it with ownership passing to the caller. With the basic skill it is
// also run at once; with another skill the caller can still use the setters and then call Run
// itself.
QelGeometricMatchSurface* QelCreateGeometricMatchSurface(QelSoftwareConfiguration* configuration,
                                                         QelGeoFactory* factory,
                                                         const QelPLine* boundary,
                                                         const QelFrFCompositeCurve* target,
                                                         QelSkillValue skill) {
  // When several inputs are null the message names one, in the order boundary, target, factory.
  if (!boundary || !target || !factory) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, kInterface,
                              !boundary ? "QelPLine"
                              : !target ? "QelCompCurve"
                                        : "QelGeoFactory");
  }
  std::unique_ptr<QelError> error;
  std::unique_ptr<QelGeometricMatchSurfaceCx2> match(
      new QelGeometricMatchSurfaceCx2(configuration, factory, boundary, target, error));
  // The constructor reports failure through `error` and still yields an object. That object is
  // deleted first, so its factory data is gone before the error leaves this function.
  if (error) {
    match.reset();
    error->Throw();
  }
  if (!match) throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation, kInterface);
  if (skill == QelSkillBasic) match->Run();
  return match.release();
}

// Same creation without a configuration; Build accepts the null and takes no reference.
QelGeometricMatchSurface* QelCreateGeometricMatchSurface(QelGeoFactory* factory,
                                                         const QelPLine* boundary,
                                                         const QelFrFCompositeCurve* target,
                                                         QelSkillValue skill) {
  return QelCreateGeometricMatchSurface(nullptr, factory, boundary, target, skill);
}

// Errors of type QelError are caught and cloned rather than let out. An exception leaving a
// constructor would skip the destructor, whereas a constructor that completes lets the destructor
// release what Build had made before it stopped.
QelGeometricMatchSurfaceCx2::QelGeometricMatchSurfaceCx2(QelSoftwareConfiguration* configuration,
                                                         QelGeoFactory* factory,
                                                         const QelPLine* boundary,
                                                         const QelFrFCompositeCurve* target,
                                                         std::unique_ptr<QelError>& error)
    : _Factory(factory) {
  error.reset();
  try {
    Build(configuration, boundary, target);
  } catch (const QelError& caught) {
    error = caught.Clone();
  }
}

void QelGeometricMatchSurfaceCx2::Build(QelSoftwareConfiguration* configuration,
                                        const QelPLine* boundary,
                                        const QelFrFCompositeCurve* target) {
  // Runs before anything is created or stored, so a refused input leaves nothing to undo. It needs
  // the factory for the tolerance, which is why the constructor sets that member in its
  // initialiser list.
  RequireWithinModel(boundary, target, Tolerance().GetInfiniteLength());
  _ImplicitFactory = _Factory->GetWorkingFactory();
  _Configuration = configuration;
  // Paired with the Release in the destructor. The member is still null if the check above throws,
  // so no reference is released that was not taken.
  if (_Configuration) _Configuration->AddRef();
  SetSupportSurface(boundary->GetSupport());
  AnalyseBoundary(target, boundary);
  CheckTargetSupports();
  BuildMatchShape();
  ComputeOrientations();
  HandOverOrientations();
  // The members start at 1 in the class but a built object begins with 0 for both ends, which
  // GetAngleMode then reports. They must be set before UpdateAngleLaw.
  _KeepStartAngle = 0;
  _KeepEndAngle = 0;
  _UserAngleLaw = nullptr;
  UpdateAngleLaw();
  CleanMarchingData();
  BuildMarching();
}

// Must cope with a half-built object, because Build may have stopped at any step; hence the null
// tests. The marching data goes before the shape data it was built on, and the configuration is
// released last.
QelGeometricMatchSurfaceCx2::~QelGeometricMatchSurfaceCx2() {
  if (_TensionLinearLaw) _Factory->Remove(_TensionLinearLaw);
  if (_WorkingSurface) _Factory->Remove(_WorkingSurface);
  _WorkingBipar.reset();
  CleanMarchingData();
  CleanShapeData();
  _Bipar.reset();
  if (_Configuration) _Configuration->Release();
}

const QelTolerance& QelGeometricMatchSurfaceCx2::Tolerance() const {
  return QelToleranceOf(_Factory);
}

int QelGeometricMatchSurfaceCx2::Level() const { return GetVyrLevel(_Configuration, ""); }

void QelGeometricMatchSurfaceCx2::HandOverOrientations() {
  if (!_Constraint || !_Coupling) QelVyrRaiseNull();
  _Constraint->SetCurveOrientation(_CurveOrientation);
  // The coupling gets the value read back from the constraint, so the two cannot disagree on the
  // direction of the target.
  _Coupling->SetGuideOrientation(0, _Constraint->GetCurveOrientation());
  _Constraint->SetSupportOrientation(_SupportOrientation);
}

void QelGeometricMatchSurfaceCx2::DropBipar() {
  _Bipar.reset();
  // Clears the boundary but not the target, so a caller that wants to analyse the same boundary
  // again must copy the pointer first.
  _Boundary = nullptr;
  _IsoKind = 0;
  _Side = 0;
  _PolesAcross = 0;
  _KnotRangeAlong[0] = _KnotRangeAlong[1] = 0.0;
  _DegreeAlong = 0;
  _DegreeAcross = 0;
}

// Rebuilds shape, angle law and marching with the orientation members as they stand. The marching
// comes last because it is built on the new shape.
void QelGeometricMatchSurfaceCx2::RebuildA() {
  CleanShapeData();
  BuildMatchShape();
  UpdateAngleLaw();
  CleanMarchingData();
  BuildMarching();
}

void QelGeometricMatchSurfaceCx2::RebuildB() {
  CleanShapeData();
  BuildMatchShape();
  // The orientations are computed on the new shape and before the angle law. They reach the
  // constraint and coupling through HandOverOrientations, which callers run after this method, and
  // that replaces an earlier inversion.
  ComputeOrientations();
  UpdateAngleLaw();
  CleanMarchingData();
  BuildMarching();
}

// ---- Setters ----

void QelGeometricMatchSurfaceCx2::SetBoundary(const QelPLine* boundary) {
  if (!boundary) QelVyrRaiseNull();
  const QelFrFCompositeCurve* target = _Target;
  // The support must be in place before the border is analysed, and the old bipar data must be
  // dropped in between.
  SetSupportSurface(boundary->GetSupport());
  DropBipar();
  AnalyseBoundary(target, boundary);
  RebuildB();
  HandOverOrientations();
}

void QelGeometricMatchSurfaceCx2::Reset() {
  const QelFrFCompositeCurve* target = _Target;
  // Saved before DropBipar sets the member to null.
  const QelPLine* boundary = _Boundary;
  SetSupportSurface(_InputSurface);
  DropBipar();
  AnalyseBoundary(target, boundary);
  RebuildA();
}

void QelGeometricMatchSurfaceCx2::SetTarget(const QelFrFCompositeCurve* target) {
  if (!target) QelVyrRaiseNull();
  // A target off surfaces cannot keep a tangency or curvature continuity.
  if (_Continuity >= 1 && !IsOnSurfaces(target)) RaiseContinuityRefused(_Continuity);
  // Reached only once the new target is accepted, so a refusal above leaves the object as it was.
  // The boundary is copied because DropBipar clears it.
  const QelPLine* boundary = _Boundary;
  DropBipar();
  AnalyseBoundary(target, boundary);
  CheckTargetSupports();
  RebuildB();
  HandOverOrientations();
}

void QelGeometricMatchSurfaceCx2::SetContinuity(int continuity) {
  QelRequireBetween(continuity, 0, 2, "GeoMatchContinuity", QelInputErrorClass::kOperator);
  // Both refusals come before the member changes. With a target off surfaces, 0 is accepted while
  // 1 and 2 are refused.
  if (continuity >= 1 && !_TargetOnSurfaces) RaiseContinuityRefused(continuity);
  _Continuity = continuity;
  RebuildA();
}

void QelGeometricMatchSurfaceCx2::SetOppositeContinuity(int continuity) {
  _OppositeContinuity = continuity;
  RebuildA();
}

void QelGeometricMatchSurfaceCx2::SetBoundaryDegree(int degree) {
  _RequestedDegreeAlong = degree;
  // The request is recorded in any case, but only a degree above `_DegreeAlong` causes a rebuild.
  // With `_DegreeAlong` at 5, a request of 5 returns here and one of 6 rebuilds.
  if (degree <= _DegreeAlong) return;
  RebuildB();
  HandOverOrientations();
}

void QelGeometricMatchSurfaceCx2::SetTransversalDegree(int degree) {
  _RequestedDegreeAcross = degree;
  // Same rule as for the boundary degree, against `_DegreeAcross`.
  if (degree <= _DegreeAcross) return;
  RebuildB();
  HandOverOrientations();
}

void QelGeometricMatchSurfaceCx2::ResetTargetOrientation() {
  if (!_Constraint || !_Coupling) QelVyrRaiseNull();
  _Constraint->SetCurveOrientation(_CurveOrientation);
  _Coupling->SetGuideOrientation(0, _Constraint->GetCurveOrientation());
}

void QelGeometricMatchSurfaceCx2::InvertTargetOrientation() {
  if (!_Constraint || !_Coupling) QelVyrRaiseNull();
  // Flips the sign the constraint holds now, so two calls cancel out. `_CurveOrientation` keeps
  // the computed sign for ResetTargetOrientation.
  _Constraint->SetCurveOrientation(-_Constraint->GetCurveOrientation());
  _Coupling->SetGuideOrientation(0, _Constraint->GetCurveOrientation());
}

void QelGeometricMatchSurfaceCx2::ResetSupportOrientation() {
  if (!_Constraint) QelVyrRaiseNull();
  _Constraint->SetSupportOrientation(_SupportOrientation);
}

void QelGeometricMatchSurfaceCx2::InvertSupportOrientation() {
  if (!_Constraint) QelVyrRaiseNull();
  _Constraint->SetSupportOrientation(-_Constraint->GetSupportOrientation());
}

void QelGeometricMatchSurfaceCx2::SetTensionLaw(QelLaw* law) {
  if (!_Constraint) QelVyrRaiseNull();
  _Constraint->SetTensionLawDsDu(law);
}

void QelGeometricMatchSurfaceCx2::GetTensionLaw(QelLaw*& law) {
  if (!_Constraint) QelVyrRaiseNull();
  law = const_cast<QelLaw*>(_Constraint->GetTensionLawDsDu());
}

void QelGeometricMatchSurfaceCx2::SetAngleMode(int keepStart, int keepEnd, QelLaw* userLaw) {
  _KeepStartAngle = keepStart;
  _KeepEndAngle = keepEnd;
  _UserAngleLaw = userLaw;
  // Only the angle law is refreshed; the shape and the marching are not rebuilt.
  UpdateAngleLaw();
}

void QelGeometricMatchSurfaceCx2::GetAngleMode(int& keepStart, int& keepEnd) {
  keepStart = _KeepStartAngle;
  keepEnd = _KeepEndAngle;
}

void QelGeometricMatchSurfaceCx2::GetResultDegrees(int& along, int& across) {
  along = _ResultDegreeAlong;
  across = _ResultDegreeAcross;
}

void QelGeometricMatchSurfaceCx2::SetPlanarOption(int option, const double* direction) {
  // Checked before anything is stored, so a direction that is not finite changes neither the
  // option nor the direction. Option 2 with a null direction keeps the previous one, initially (1,
  // 0, 0).
  if (option == 2 && direction) {
    QelRequireFinite(QelMathVector(direction), "direction", QelInputErrorClass::kOperator);
  }
  _PlanarOption = option;
  if (option == 2 && direction) {
    for (int i = 0; i < 3; ++i) _PlanarDirection[i] = direction[i];
  }
}

void QelGeometricMatchSurfaceCx2::GetOrientations(int& boundaryCurve, int& targetCurve,
                                                  int& boundarySupport, int& targetSupport) {
  // The boundary is the reference and is reported as 1. The target's signs are the computed ones,
  // so an inversion made on the constraint does not show here.
  boundaryCurve = 1;
  targetCurve = _CurveOrientation;
  boundarySupport = 1;
  targetSupport = _SupportOrientation;
}

void QelGeometricMatchSurfaceCx2::InvertOrientation(int input, int) {
  // Input 2 is the target curve; other inputs are ignored.
  if (input == 2) InvertTargetOrientation();
}

void QelGeometricMatchSurfaceCx2::SetOrientation(int input, int sign) {
  if (input != 2) return;
  // Starting from the computed sign makes the outcome independent of earlier inversions. With a
  // computed -1 and a `sign` of 1 the product is -1, so the reset -1 is inverted to 1. A `sign` of
  // 0 keeps the computed orientation.
  ResetTargetOrientation();
  if (_CurveOrientation * sign < 0) InvertTargetOrientation();
}

void QelGeometricMatchSurfaceCx2::SetTension(int end, double value) {
  QelRequireFinite(value, "value", QelInputErrorClass::kOperator);
  if (end == 1) _StartTension = value;
  if (end == 2) _EndTension = value;
  if (_TensionLinearLaw) _Factory->Remove(_TensionLinearLaw);
  // The law runs linearly from the start tension at 0 to the end tension at 1. On a new object
  // SetTension(2, 3.0) gives 1.0 at 0 and 3.0 at 1, as both tensions default to 1. This object
  // owns the law and removes it on the next call or in the destructor.
  _TensionLinearLaw = _Factory->CreateLinearLaw(0.0, _StartTension, 1.0, _EndTension);
  SetTensionLaw(_TensionLinearLaw);
}

// ---- Queries ----

void QelGeometricMatchSurfaceCx2::GetEndTransitions(QelMathDirection& start, QelMathDirection& end,
                                                    double* angles) {
  if (angles) {
    angles[0] = _StartAngle;
    angles[1] = _EndAngle;
  }
  if (!_Constraint || !_Shape) QelVyrRaiseNull();
  // The shape keeps the array's address, not a copy: hand it the member.
  _Constraint->SetContinuity(FrFG1);
  // The constraint is switched to G1 just for this evaluation, whatever the current continuity,
  // and the shape is handed the constraint again after the change.
  _Shape->SetShapeConstraints(1, &_Constraint);
  QelMathDirection* outputs[2] = {&start, &end};
  for (int i = 0; i < 2; ++i) {
    QelMathSetOfPoints section;
    _Shape->EvalPointSet(i, &section);
    // The direction runs from the first to the second point of the section, at the start for i = 0
    // and at the end for i = 1. Coinciding points have no direction, so a default one is returned.
    const QelMathVector d = section.GetPoint(1) - section.GetPoint(0);
    *outputs[i] = d.Norm() > 0.0 ? QelMathDirection(d) : QelMathDirection();
  }
  // Puts back the code of the current continuity, so that later use of the shape does not see the
  // temporary G1.
  _Constraint->SetContinuity(ConstraintCode(_Continuity));
  _Shape->SetShapeConstraints(1, &_Constraint);
}

void QelGeometricMatchSurfaceCx2::GetMaxDeviation(int orderMask,
                                                  QelTransitionDeviationResult* result) {
  if (!_InputSurface || !result) return;
  const QelSurLimits& limits = _InputSurface->GetLimits();
  const double u0 = limits.GetLow().GetU(), v0 = limits.GetLow().GetV();
  const double u1 = limits.GetHigh().GetU(), v1 = limits.GetHigh().GetV();
  // Parameter ends of the border, indexed by side. With U from 0 to 1 and V from 0 to 2, side 3
  // gives the line from (1, 0) to (1, 2).
  const QelSurParam ends[4][2] = {
      {{u0, v0}, {u1, v0}}, {{u0, v0}, {u0, v1}}, {{u0, v1}, {u1, v1}}, {{u1, v0}, {u1, v1}}};
  QelPLine* line = _Factory->CreatePLine(ends[_Side][0], ends[_Side][1], _InputSurface);
  QelChainRef border = QelChainRef::Adopt(CreateCompositeCurve(line));
  border->SetRemoveCurvesOnRelease(1);
  border->SetSoftwareConfiguration(_Configuration);
  *result = QelTransitionDeviationResult();
  {
    // The checker works on the border chain held outside this block, so it is destroyed while that
    // chain still exists.
    QelBorderTransitionChecker checker(_Factory, _Configuration, border.Get(),
                                       const_cast<QelFrFCompositeCurve*>(_Target));
    checker.SetTransitionCheckingOrder(orderMask);
    checker.SetCouplingMode(1);
    checker.Run();
    checker.GetMaxDeviation(orderMask, *result);
  }
  TraceMaxDeviation(_Continuity, *result);
}

}  // namespace galvorn
