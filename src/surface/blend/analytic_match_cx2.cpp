/*
 * Sets up and configures the operator that matches one isoparametric border of a NURBS surface
 * onto a target curve or onto the surface's own mirror image. The two creating functions check
 * their inputs, construct the operator, which prepares itself, and run it at once only for the
 * basic skill. Setters fall into three groups: some only store a value, some rebuild the working
 * data, and those that change the inputs, orientations or free knots go through Prepare again.
 * Prepare replaces the references held on the boundary and target, so its callers hold the old
 * inputs alive around it.
 */
#include "surface/blend/analytic_match_cx2.h"

#include <cmath>

#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pole_extent.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/blend/connect_rows.h"

namespace galvorn {

namespace {

constexpr const char* kOperator = "QelAnalyticMatchSurface";

// Being noreturn, it lets the checks dereference a pointer right after testing it.
[[noreturn]] void RaiseInput(const char* argument) {
  throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, kOperator, argument);
}

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

}  // namespace

// Construction ------------------------------------------------------------------------------------

void QelAnalyticMatchSurfaceCx2::InitialiseMembers(QelGeoFactory* factory,
                                                   QelSoftwareConfiguration* configuration) {
  _Factory = factory;
  _Configuration = configuration;
  // ReleaseAll gives this reference back.
  if (_Configuration) _Configuration->AddRef();
  _ImplicitFactory = factory ? factory->GetWorkingFactory() : nullptr;
}

QelAnalyticMatchSurfaceCx2::QelAnalyticMatchSurfaceCx2(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       const QelPLine* boundary,
                                                       const QelCurve* target,
                                                       const QelCrvLimits& limits) {
  // This comes before the guard because ReleaseAll works through the factory and configuration
  // members set here.
  InitialiseMembers(factory, configuration);
  // A constructor that raises runs no destructor: until it returns, this gives back what it took.
  QelScopeExit release([this] { ReleaseAll(); });
  // Cloning first also rejects a null boundary, support or factory before the preparation starts.
  CloneSupport(boundary);
  const QelCrvLimits copy = limits;
  Prepare(boundary, target, copy, true);
  ApplyAngleMode();
  SaveDump("AnalyticMatch", "AnalyticMatch-");
  // Dismissed last, so that a raise from the preparation or from the dump still gives everything
  // back.
  release.Dismiss();
}

QelAnalyticMatchSurfaceCx2::~QelAnalyticMatchSurfaceCx2() { ReleaseAll(); }

// Serves both the destructor and a constructor that raised halfway, so it has to cope with members
// that were never filled.
void QelAnalyticMatchSurfaceCx2::ReleaseAll() {
  if (_Factory) {
    _Factory->Remove(_ConstantTensionLaw);
    _Factory->Remove(_WorkingClone);
  }
  ReleasePrepared();
  QelRelease(_Boundary, this);
  QelRelease(_Target, this);
  // The mirror target is nobody else's: it goes once the reference on its border is given up.
  if (_Factory) {
    if (_MirrorBorder) _Factory->Remove(_MirrorBorder);
    if (_MirrorCopy) _Factory->Remove(_MirrorCopy);
  }
  if (_Configuration) _Configuration->Release();
  _Configuration = nullptr;
}

// Replaces the working clone with a fresh copy of the boundary's support and remembers that
// support as writable. The cast does not test the type: the support must already be known to be a
// NURBS surface, which CheckBoundary establishes.
void QelAnalyticMatchSurfaceCx2::CloneSupport(const QelPLine* boundary) {
  if (boundary == nullptr || boundary->GetSupport() == nullptr || _Factory == nullptr) {
    QelVyrRaiseNull();
  }
  if (_WorkingClone) _Factory->Remove(_WorkingClone);
  // Cleared before the new cloning, so that if it raises, ReleaseAll does not remove the old clone
  // a second time.
  _WorkingClone = nullptr;
  auto* support = static_cast<QelNurbsSurface*>(boundary->GetSupport());
  QelCloneManager manager(_Factory, 1);
  manager.Add(support);
  manager.Run();
  // The manager is asked for the copy that corresponds to this support.
  _WorkingClone = manager.ReadImage(support);
  if (_WorkingClone == nullptr) QelVyrRaiseNull();
  // Set only once a clone exists, so the two members change together.
  _Support = support;
}

void QelAnalyticMatchSurfaceCx2::SaveDump(const char* debugName, const char* title) const {
  // Without a debug entry of this name nothing is collected or saved.
  const QelCX_NVyr* dump = QelCX_NVyr::GetDebug(debugName);
  if (dump == nullptr) return;
  QelList<QelGeometry*> objects;
  objects.Append(const_cast<QelPLine*>(_Boundary));
  objects.Append(const_cast<QelCurve*>(_Target));
  objects.Append(_WorkingClone);
  dump->Save(objects, title);
}

// Returns null below this level, so the level decides whether patches see the configuration.
QelSoftwareConfiguration* QelAnalyticMatchSurfaceCx2::PatchConfiguration() const {
  return GetVyrLevel(_Configuration, "") >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV15
             ? _Configuration
             : nullptr;
}

const QelTolerance* QelAnalyticMatchSurfaceCx2::Tolerance() const {
  // The default tolerance stands in when there is no factory.
  return _Factory ? _Factory->GetTolerance() : &QelGetDefaultTolerance();
}

// The checks of the factory
// -------------------------------------------------------------------------

void QelAnalyticMatchSurfaceCx2::CheckBoundary(const QelPLine* boundary) {
  if (boundary == nullptr) RaiseInput("QelPLine");
  const QelSurface* support = boundary->GetSupport();
  // A wrong surface type, a missing support and a line that is not isoparametric all report the
  // same argument name.
  if (support == nullptr || !support->IsATypeOf(QelNurbsSurfaceType) ||
      boundary->GetIsoParameter() == QelIsoParameterNone) {
    RaiseInput("QelPLine");
  }
}

void QelAnalyticMatchSurfaceCx2::CheckTarget(const QelCurve* target) {
  if (target == nullptr) RaiseInput("QelCurve");
  // A curve that is not a p-curve is accepted here without further conditions.
  if (!target->IsATypeOf(QelPCurveType)) return;
  const auto* onSurface = static_cast<const QelPCurve*>(target);
  const QelSurface* support = onSurface->GetSupport();
  if (support != nullptr && support->IsATypeOf(QelPlaneType)) return;
  // Reached for a p-curve on a surface other than a plane, or with no support; only an
  // isoparametric p-line still passes.
  if (target->IsATypeOf(QelPLineType) &&
      static_cast<const QelPLine*>(target)->GetIsoParameter() != QelIsoParameterNone) {
    return;
  }
  RaiseInput("CrvRef");
}

void QelAnalyticMatchSurfaceCx2::CheckTargetLength(const QelGeoFactory& factory,
                                                   const QelCurve& target,
                                                   const QelCrvLimits& limits) {
  // Limits are checked first because the length below is computed from them.
  QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
  const double length = QelMassProperties1D(&target).GetLengthFromParams(
      target.CreateParam(limits.GetLowValue()), target.CreateParam(limits.GetHighValue()));
  // Also refuses a length that is not a number.
  if (!(length >= factory.GetResolution(0))) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "QelCurve",
                         QelDescribeValue("its length %g within its limits is below the "
                                          "resolution %g",
                                          length, factory.GetResolution(0)));
  }
}

void QelAnalyticMatchSurfaceCx2::CheckSupportWithinModel(const QelGeoFactory& factory,
                                                         const QelPLine& boundary) {
  const auto* support = QelCast<QelNurbsSurface>(boundary.GetSupport());
  // A support that is not a NURBS surface passes silently: refusing it is the task of
  // CheckBoundary, which SetBoundary and QelCreateAnalyticMatchSurface call beforehand.
  if (support == nullptr) return;
  QelRequirePolesWithin(*support, factory.GetInfiniteLength(), "QelNurbsSurface",
                        QelInputErrorClass::kOperator);
}

// Options
// ---------------------------------------------------------------------------------------------

void QelAnalyticMatchSurfaceCx2::PrepareAgain() {
  // Locals are used because the preparation replaces the very members these values come from.
  const QelPLine* boundary = _Boundary;
  const QelCurve* target = _Target;
  const QelCrvLimits limits = _TargetLimits;
  // The inputs stay alive through the preparation, which gives up and takes their references.
  QelAddRef(boundary, &limits);
  QelAddRef(target, &limits);
  Prepare(boundary, target, limits, true);
  // These releases pair with the two above through the same second argument, the address of the
  // local limits, which keeps them apart from the references held under `this`.
  QelRelease(boundary, &limits);
  QelRelease(target, &limits);
}

// All checks run before CloneSupport, so a refused boundary leaves the present clone untouched.
// The boundary passed in is the caller's to keep alive during the call; only the old target needs
// the extra reference.
void QelAnalyticMatchSurfaceCx2::SetBoundary(const QelPLine* boundary) {
  if (boundary == nullptr) QelVyrRaiseNull();
  CheckBoundary(boundary);
  if (_Factory != nullptr) CheckSupportWithinModel(*_Factory, *boundary);
  CloneSupport(boundary);
  const QelCurve* target = _Target;
  const QelCrvLimits limits = _TargetLimits;
  QelAddRef(target, &limits);
  Prepare(boundary, target, limits, true);
  QelRelease(target, &limits);
}

// The new target is measured within the limits already stored. When both are to change, the target
// must therefore be long enough under the old limits if it is set first.
void QelAnalyticMatchSurfaceCx2::SetTarget(const QelCurve* target) {
  CheckTarget(target);
  if (_Factory != nullptr) CheckTargetLength(*_Factory, *target, _TargetLimits);
  const QelPLine* boundary = _Boundary;
  const QelCrvLimits limits = _TargetLimits;
  QelAddRef(boundary, &limits);
  Prepare(boundary, target, limits, true);
  QelRelease(boundary, &limits);
}

void QelAnalyticMatchSurfaceCx2::SetTargetLimits(const QelCrvLimits& limits) {
  // The comparison is exact, and equal limits skip the whole preparation.
  if (limits.GetLowValue() == _TargetLimits.GetLowValue() &&
      limits.GetHighValue() == _TargetLimits.GetHighValue()) {
    return;
  }
  if (_Factory != nullptr && _Target != nullptr) CheckTargetLength(*_Factory, *_Target, limits);
  // Stored after the check, so refused limits change nothing, and before PrepareAgain, which reads
  // them from this member.
  _TargetLimits = limits;
  PrepareAgain();
}

void QelAnalyticMatchSurfaceCx2::Reset() {
  // The clone is taken from the support as it stands now. As runs write into that support, their
  // changes become part of the new starting shape.
  CloneSupport(_Boundary);
  PrepareAgain();
}

void QelAnalyticMatchSurfaceCx2::ResetTargetOrientation() {
  _TargetOrientationOption = 1;
  PrepareAgain();
}

void QelAnalyticMatchSurfaceCx2::InvertTargetOrientation() {
  // The option is 1 or -1, so inverting twice restores the earlier orientation.
  _TargetOrientationOption = -_TargetOrientationOption;
  PrepareAgain();
}

void QelAnalyticMatchSurfaceCx2::ResetSupportOrientation() {
  _SupportOrientationOption = 1;
  PrepareAgain();
}

void QelAnalyticMatchSurfaceCx2::InvertSupportOrientation() {
  _SupportOrientationOption = -_SupportOrientationOption;
  PrepareAgain();
}

void QelAnalyticMatchSurfaceCx2::SetOppositeContinuity(int continuity) {
  // An unchanged value costs nothing; a new one needs the working data rebuilt but not the full
  // preparation. The order variant of this setter passes order - 1, so order 0 arrives here as -1.
  if (continuity == _OppositeContinuity) return;
  _OppositeContinuity = continuity;
  BuildWorkingData();
}

void QelAnalyticMatchSurfaceCx2::SetTensionLaw(const QelLaw* law) {
  // Kept as a bare pointer with no reference taken: the law must outlive its use by the operator.
  _TensionLaw = law;
  AssignTangentRatios();
}

void QelAnalyticMatchSurfaceCx2::SetAngleMode(int startFlag, int endFlag, const QelLaw* law) {
  _AngleFlags[0] = startFlag;
  _AngleFlags[1] = endFlag;
  // This law is not referenced either, and ApplyAngleMode evaluates it at once and again on later
  // calls.
  _AngleLaw = law;
  ApplyAngleMode();
}

/// The end angles handed to the rows builder, radians.
void QelAnalyticMatchSurfaceCx2::ApplyAngleMode() {
  // Both angles are recomputed from the measured degrees on each call, so a law's contribution
  // never adds up over repeated calls. A nonzero flag forces its end to 0.
  for (int end = 0; end < 2; ++end) {
    _EndAngles[end] = _AngleFlags[end] != 0 ? 0.0 : _MeasuredAngles[end] * kRadiansPerDegree;
  }
  // The law counts only when both flags are 0. With a measured 90 degrees and a law value of 0.1
  // at the start, the start angle becomes 1.5708 + 0.1 = 1.6708; with flags 1 and 0 the law is
  // ignored and the angles are 0 and the measured end.
  if (_AngleFlags[0] == 0 && _AngleFlags[1] == 0 && _AngleLaw != nullptr) {
    _EndAngles[0] += _AngleLaw->Eval(0.0);
    _EndAngles[1] += _AngleLaw->Eval(1.0);
  }
}

void QelAnalyticMatchSurfaceCx2::GetAngleMode(int& startFlag, int& endFlag) {
  startFlag = _AngleFlags[0];
  endFlag = _AngleFlags[1];
}

void QelAnalyticMatchSurfaceCx2::SetFreeKnots(int freeKnots) {
  if (freeKnots == _FreeKnots) return;
  _FreeKnots = freeKnots;
  // Free knots and a requested degree along the border exclude each other: setting either one
  // clears the other.
  _RequestedDegreeAlong = 0;
  PrepareAgain();
}

void QelAnalyticMatchSurfaceCx2::SetBoundaryDegree(int degree) {
  // The degree alone does not decide. After SetFreeKnots(1) the requested degree is 0, yet
  // SetBoundaryDegree(0) still goes on, because it has to switch the free knots off.
  if (degree == _RequestedDegreeAlong && _FreeKnots == 0) return;
  _RequestedDegreeAlong = degree;
  _FreeKnots = 0;
  BuildWorkingData();
}

void QelAnalyticMatchSurfaceCx2::SetTransversalDegree(int degree) {
  if (degree == _RequestedDegreeAcross) return;
  _RequestedDegreeAcross = degree;
  BuildWorkingData();
}

void QelAnalyticMatchSurfaceCx2::GetResultDegrees(int& along, int& across) {
  along = _ResultDegreeAlong;
  across = _ResultDegreeAcross;
}

void QelAnalyticMatchSurfaceCx2::SetPlanarOption(int option, const double* direction) {
  // The direction is checked before anything is stored, so a refused one leaves the former option
  // in force.
  if (option == 2 && direction != nullptr) {
    QelRequireFinite(QelMathVector(direction), "direction", QelInputErrorClass::kOperator);
  }
  _PlanarOption = option;
  // Only option 2 takes a direction. With a null pointer the previous one remains, which is (1, 0,
  // 0) at first.
  if (option == 2 && direction != nullptr) {
    _PlanarDirection = QelMathVector(direction[0], direction[1], direction[2]);
  }
}

void QelAnalyticMatchSurfaceCx2::SetTangentRatioMode(int mode) {
  // A mode is kept only at continuity 1. At continuity 2, asking for mode 4 stores 0, so the
  // rebuild below is skipped as well.
  _TangentRatioMode = _Continuity == 1 ? mode : 0;
  AssignTangentRatios();
  if (_TangentRatioMode == 4) BuildWorkingData();
}

void QelAnalyticMatchSurfaceCx2::SetContinuityType(int type) {
  // Type 1 gives continuity 0, type 4 gives 2, and every other value gives 1.
  SetContinuity(type == 1 ? 0 : type == 4 ? 2 : 1);
}

void QelAnalyticMatchSurfaceCx2::GetEndAngles(double& start, double& end) {
  // These are the measured angles in degrees, not the radians of _EndAngles.
  start = _MeasuredAngles[0];
  end = _MeasuredAngles[1];
}

// Expresses a single tension as a constant law over 0 to 1, owned through the factory, and
// installs it like any other law.
void QelAnalyticMatchSurfaceCx2::SetTension(double tension) {
  if (_Factory == nullptr) QelVyrRaiseNull();
  QelRequireFinite(tension, "tension", QelInputErrorClass::kOperator);
  QelLaw* law = _Factory->CreateConstantLaw(0, 1, tension);
  QelLawUtilities(_Factory, _Configuration).SetScaleOption(law, 0, 0, 1);
  // The old law goes only after its successor is complete. Until SetTensionLaw below, _TensionLaw
  // may still point to the removed law, so nothing in between may read it.
  if (_ConstantTensionLaw) _Factory->Remove(_ConstantTensionLaw);
  _ConstantTensionLaw = law;
  SetTensionLaw(law);
}

void QelAnalyticMatchSurfaceCx2::GetTangentRatios(double& start, double& end) {
  start = _TangentRatios[0];
  end = _TangentRatios[1];
}

double QelAnalyticMatchSurfaceCx2::GetTension() {
  // The law is constant, so its value at 0 holds everywhere. Without one the mean of the end
  // ratios is returned: 0.8 and 1.2 give 1.0.
  if (_ConstantTensionLaw) return _ConstantTensionLaw->Eval(0.0);
  return 0.5 * (_TangentRatios[0] + _TangentRatios[1]);
}

void QelAnalyticMatchSurfaceCx2::SetStartTension(double tension) {
  QelRequireFinite(tension, "tension", QelInputErrorClass::kOperator);
  // There is one tension for the whole border, so the request is averaged with the ratio at the
  // other end: a start tension of 2 with an end ratio of 1 sets 1.5 throughout.
  SetTension(0.5 * (tension + _TangentRatios[1]));
}

void QelAnalyticMatchSurfaceCx2::SetEndTension(double tension) {
  QelRequireFinite(tension, "tension", QelInputErrorClass::kOperator);
  SetTension(0.5 * (tension + _TangentRatios[0]));
}

// Factories
// ---------------------------------------------------------------------------------------------

QelAnalyticMatchSurface* QelCreateAnalyticMatchSurface(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelPLine* boundary,
    const QelCurve* target, const QelCrvLimits& limits, QelSkillValue skill) {
  // The null tests come first because the checks below dereference the factory and the target.
  if (boundary == nullptr) RaiseInput("QelPLine");
  if (target == nullptr) RaiseInput("QelCurve");
  if (factory == nullptr) RaiseInput("QelGeoFactory");
  QelAnalyticMatchSurfaceCx2::CheckBoundary(boundary);
  QelAnalyticMatchSurfaceCx2::CheckTarget(target);
  QelAnalyticMatchSurfaceCx2::CheckTargetLength(*factory, *target, limits);
  QelAnalyticMatchSurfaceCx2::CheckSupportWithinModel(*factory, *boundary);
  // Held by a unique_ptr until the return, so that a raising Run destroys the operator.
  auto match = std::make_unique<QelAnalyticMatchSurfaceCx2>(factory, configuration, boundary,
                                                            target, limits);
  // For any other skill the operator comes back prepared but not run, and the caller can set
  // options before calling Run.
  if (skill == QelSkillBasic) match->Run();
  // Ownership passes to the caller, who can end it with Remove below.
  return match.release();
}

QelAnalyticMatchSurface* CreateAnalyticMirrorMatch(QelGeoFactory* factory,
                                                   QelSoftwareConfiguration* configuration,
                                                   const QelPLine* boundary, const QelPlane* plane,
                                                   const QelLaw* law, QelSkillValue skill) {
  if (boundary == nullptr) RaiseInput("QelPLine");
  if (plane == nullptr) RaiseInput("QelPlane");
  if (factory == nullptr) RaiseInput("QelGeoFactory");
  const QelSurface* support = boundary->GetSupport();
  if (support == nullptr || !support->IsATypeOf(QelNurbsSurfaceType)) RaiseInput("QelNurbsSurface");
  const int iso = boundary->GetIsoParameter();
  // Exactly U or V is demanded here, and reported under its own name. No target check follows,
  // since the mirror constructor makes the target itself.
  if (iso != QelIsoParameterU && iso != QelIsoParameterV) RaiseInput("QelIsoParametric");
  QelAnalyticMatchSurfaceCx2::CheckSupportWithinModel(*factory, *boundary);
  // The mirror image of the support lies as far beyond the plane as the support lies before it.
  QelRequireWithin(plane->GetPlane().GetOrigin(), factory->GetInfiniteLength(), "QelPlane",
                   QelInputErrorClass::kOperator);
  auto match =
      std::make_unique<QelAnalyticMatchSurfaceCx2>(factory, configuration, boundary, plane, law);
  if (skill == QelSkillBasic) match->Run();
  return match.release();
}

QelAnalyticMatchSurface* CreateAnalyticMirrorMatch(QelGeoFactory* factory, const QelPLine* boundary,
                                                   const QelPlane* plane, const QelLaw* law,
                                                   QelSkillValue skill) {
  // Forwards with a null configuration, which the operator accepts: it tests the pointer before
  // taking or releasing a reference.
  return CreateAnalyticMirrorMatch(factory, nullptr, boundary, plane, law, skill);
}

// Takes the pointer by reference to clear the caller's copy, so a second call only deletes null,
// which does nothing.
void Remove(QelAnalyticMatchSurface*& match) {
  delete match;
  match = nullptr;
}

}  // namespace galvorn
