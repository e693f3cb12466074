// The curve-curve front-end: construction, copy, clearing and the setters of its inputs.

#include "sweep/operator/front_ends/crv_crv_sweep.h"

#include <algorithm>

#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/law_utilities.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/input/sweep_mesh.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/shape/section_solver.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {

namespace {

// Without the debug facility the environment is not read and the switch counts as 0.
int ReadSwitchOnce(const char* name) {
  return QelVyrDebugAvailable() ? QelMathDebug::_integerGetEnv(name) : 0;
}

void Hold(QelFrFCompositeCurve* curve) {
  if (curve) curve->AddRef();
}

// Takes the pointer by reference and nulls it, so releasing the same member twice drops only one
// reference.
void Release(QelFrFCompositeCurve*& curve) {
  if (curve) curve->Release();
  curve = nullptr;
}

// Two nulls count as the same curve, while a null and a curve do not. Distinct objects are the
// same when IsSameAs says so, which lets the setters skip a needless clearing.
bool SameCurve(const QelFrFCompositeCurve* a, const QelFrFCompositeCurve* b) {
  return a == b || (a && b && a->IsSameAs(b));
}

}  // namespace

int QelLoftForceG2Continuity() {
  // The static is set on the first call, so a change of the environment after that has no effect
  // in this process.
  static const int value = ReadSwitchOnce("Vyr_Loft_ForceG2Continuity");
  return value;
}

int QelLoftProfileFittingOrder6() {
  static const int value = ReadSwitchOnce("Vyr_Loft_ProfileFitting_Order6");
  return value;
}

QelCrvCrvSweepCx2::QelCrvCrvSweepCx2(QelGeoFactory* factory, QelFrFCompositeCurve** guides,
                                     int guideCount, QelFrFCompositeCurve** profiles,
                                     int profileCount) {
  InitDefaults();
  if (guides && guideCount > 0) _GuideCurves.assign(guides, guides + guideCount);
  if (profiles && profileCount > 0) _ProfileCurves.assign(profiles, profiles + profileCount);
  // One reference is taken for each list entry, and ClearAll gives each back.
  for (QelFrFCompositeCurve* c : _GuideCurves) Hold(c);
  for (QelFrFCompositeCurve* c : _ProfileCurves) Hold(c);
  _Engine = std::make_unique<QelGeneralizedSweepSurfaceCx2>(factory, nullptr, this);
  _OrderingTolerance = factory ? factory->GetResolution(0) : 0.001;
  // The master guide and the first profile get a reference of their own besides the one held
  // through the lists, so either can be replaced without touching the other holder.
  if (!_GuideCurves.empty()) Hold(_MasterGuide = _GuideCurves[0]);
  if (!_ProfileCurves.empty()) Hold(_FirstProfile = _ProfileCurves[0]);
  _MasterProfileOrientation = 1;
  _GuideOrder.assign(_GuideCurves.size(), 0);
}

QelCrvCrvSweepCx2::QelCrvCrvSweepCx2(QelCrvCrvSweepCx2& source) : QelCrvCrvSweep(source) {
  InitDefaults();
  // The engine is made new with this object as its owner; only the factory and the software
  // configuration come from the source's engine.
  _Engine =
      std::make_unique<QelGeneralizedSweepSurfaceCx2>(source._Engine->GetFactory(), nullptr, this);
  // The destructor does not run for an object whose constructor throws, so the references taken so
  // far must be given back by ClearAll in the handler.
  try {
    _Engine->SetSoftwareConfiguration(source._Engine->GetSoftwareConfiguration());
    Hold(_Spine = source._Spine);
    Hold(_MasterGuide = source._MasterGuide);
    Hold(_FirstProfile = source._FirstProfile);
    _GuideCurves = source._GuideCurves;
    _ProfileCurves = source._ProfileCurves;
    for (QelFrFCompositeCurve* c : _GuideCurves) Hold(c);
    for (QelFrFCompositeCurve* c : _ProfileCurves) Hold(c);
    _OrderingTolerance = source._OrderingTolerance;
    _MasterProfileOrientation = source._MasterProfileOrientation;
    _GuideOrder = source._GuideOrder;
    if (source._FixedStart) _FixedStart = std::make_unique<QelMathPoint>(*source._FixedStart);
    if (source._FixedEnd) _FixedEnd = std::make_unique<QelMathPoint>(*source._FixedEnd);
    // A source never built has no frame: the duplication raises its input error.
    if (!source._Frame)
      throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "MovingFrame",
                                "QelFrFMovingFrame");
    // The frame is a duplicate that belongs to this object, unlike one received through
    // SetMovingFrame. It exists before any shape is built.
    _Frame = CreateMovingFrame(source._Frame, 1);
    _FrameOwned = true;
    _GuideTangencies.resize(source._GuideTangencies.size());
    for (size_t i = 0; i < _GuideTangencies.size(); ++i) {
      const QelGuideTgt* from = source._GuideTangencies[i].get();
      if (!from) continue;
      // A new record on the same plane: records are never copied.
      _GuideTangencies[i] = std::make_unique<QelGuideTgt>(from->plane);
    }
  } catch (...) {
    ClearAll();
    throw;
  }
}

QelCrvCrvSweepCx2::~QelCrvCrvSweepCx2() {
  ClearAll();
  _UseCount = 0;
  _UseCountPointer = nullptr;
}

void QelCrvCrvSweepCx2::InitDefaults() {
  _Frame = nullptr;
  _Guides = nullptr;
  _Coupling = _FunctionCoupling = nullptr;
  _BaseCurves = nullptr;
  _Constraint = nullptr;
  _GuidesOwned = _BaseCurvesOwned = _FrameOwned = _ConstraintOwned = false;
  _Spine = _MasterGuide = _TangencyGuide = _FirstProfile = _ImplicitProfile = nullptr;
  _ImplicitOwned = false;
  _StartContinuity = _EndContinuity = 0;
  _MasterProfileIndex = _MasterGuideIndex = 0;
  _StretchMode = 0;
  _TangencyCondition = _ExactProfiles = _AreaLawSet = _AllProfilesClosed = false;
  _BuiltSectionDeviation = 0.0;
  _OrderingTolerance = 0.0;
  _FunctionGuideCount = 0;
  _AreaLaw = nullptr;
  _Solver = nullptr;
}

bool QelCrvCrvSweepCx2::IsBuilt() const { return _Engine && _Engine->GetShape() != nullptr; }

int QelCrvCrvSweepCx2::Level() const { return _Engine ? _Engine->GetCachedLevel() : 0; }

void QelCrvCrvSweepCx2::ClearIfBuilt() {
  if (IsBuilt()) ClearObjects(Level() >= QelVyrVersionLevel_Sweep_SmartClearObjects);
}

// The common start of the queries: afterwards the shape has been built or brought in line with the
// present settings.
void QelCrvCrvSweepCx2::BuildOrSynchronize() {
  if (!IsBuilt())
    BuildShape();
  else
    Synchronize();
}

// Takes down what the build made, from the shapes back to the frame and the guides, and leaves the
// input curves alone. Owned objects are removed in either case; `keep` decides only whether
// borrowed base curves, frame and guides stay or are forgotten.
void QelCrvCrvSweepCx2::ClearObjects(bool keep) {
  // A borrowed implicit profile stays in place here, since only an owned one may be removed.
  if (_ImplicitOwned) Remove(_ImplicitProfile);
  _ImplicitOwned = false;
  if (_Engine) {
    // The generating shape is the sweep shape that this front-end made.
    auto* shape = static_cast<QelFrFSweepShape*>(_Engine->GetShape());
    if (shape) Remove(shape);
    _Engine->SetShape(nullptr);
    if (QelFrFSweepShape* multi = _Engine->GetMultiShape()) {
      // The canonic shapes go first, while the engine still points to the multi-shape.
      CanonicShapeDestruction();
      _Engine->SetMultiShape(nullptr);
      Remove(multi);
    }
    _Engine->SetMultiShape(nullptr);
  }
  if (_ConstraintOwned) Remove(_Constraint);
  _Constraint = nullptr;
  ClearGuideCombs();
  if (_BaseCurvesOwned) {
    Remove(_BaseCurves);
  } else if (!keep) {
    _BaseCurves = nullptr;
  }
  Remove(_FunctionCoupling);
  Remove(_Coupling);
  if (_FrameOwned) {
    Remove(_Frame);
  } else if (!keep) {
    _Frame = nullptr;
  } else if (_Frame && Level() >= QelVyrVersionLevel_Sweep_SmartClearObjects) {
    // A borrowed frame that is kept loses its domains, so that those of the old build do not reach
    // the next one.
    _Frame->SetDomains(nullptr, 0, nullptr, nullptr);
  }
  if (_GuidesOwned) {
    Remove(_Guides);
  } else if (!keep) {
    _Guides = nullptr;
  }
  // These lists carry no references of their own, so they are emptied without a release.
  _OrderedGuides.clear();
  _OrderedProfiles.clear();
  _ProfileOrientations.clear();
  _GuidesOwned = _BaseCurvesOwned = _FrameOwned = _ConstraintOwned = false;
}

void QelCrvCrvSweepCx2::ClearAll() {
  // This must come before the engine is reset, because the shapes to remove are reached through
  // the engine.
  ClearObjects(false);
  _Engine.reset();
  _ViewingDirection.reset();
  _StartDirection.reset();
  _EndDirection.reset();
  _GuideTangencies.clear();
  for (QelFrFCompositeCurve*& c : _GuideCurves) Release(c);
  _GuideCurves.clear();
  _OrderedGuides.clear();
  for (QelFrFCompositeCurve*& c : _ProfileCurves) Release(c);
  _ProfileCurves.clear();
  if (_ImplicitOwned) Remove(_ImplicitProfile);
  // Forgets a borrowed implicit profile too, which ClearObjects leaves in place.
  _ImplicitProfile = nullptr;
  _ImplicitOwned = false;
  _OrderedTangencies.clear();
  _GuideOrder.clear();
  _GuideDirections.clear();
  _FunctionalGuides.clear();
  Release(_Spine);
  Release(_MasterGuide);
  Release(_FirstProfile);
  // No reference was taken on the tangency guide, so it is only forgotten; the same goes for the
  // solver and the law below.
  _TangencyGuide = nullptr;
  _Solver = nullptr;
  _AreaLaw = nullptr;
  _Mesh.reset();
  _FixedStart.reset();
  _FixedEnd.reset();
}

// Makes the object count its own uses again, starting at one.
int* QelCrvCrvSweepCx2::ResetUseCount() {
  _UseCount = 1;
  _UseCountPointer = &_UseCount;
  return _UseCountPointer;
}

void QelCrvCrvSweepCx2::RaiseError(QelError* error) {
  if (!error) QelVyrRaiseNull();
  error->Throw(QelSourcePosition{"QelCrvCrvSweepCx2", 0});
}

void QelCrvCrvSweepCx2::SetSmoothOption(int option) {
  if (!_Engine) return QelVyrnull();
  int previous = _Engine->GetSmoothOption();
  _Engine->SetSmoothOption(option);
  if (option == previous || Level() < QelVyrVersionLevel_Sweep_SmoothV2) return;
  if (IsBuilt()) ClearObjects(Level() >= QelVyrVersionLevel_Sweep_SmartClearObjects);
  if (IsBuilt()) Synchronize();
}

// The result points into the direction given by the frame, so it should not be kept across a
// clearing or a change of frame.
const double* QelCrvCrvSweepCx2::GetViewingDir() {
  if (!_Engine) {
    QelVyrnull();
    return nullptr;
  }
  BuildOrSynchronize();
  const QelMathDirection* direction = _Frame ? _Frame->GetViewingDirection() : nullptr;
  if (!direction) {
    QelVyrnull();
    return nullptr;
  }
  return direction->Data();
}

// Keeps a copy of the three components and passes the direction to a present frame at once. Null
// leaves the earlier direction, and nothing built is cleared here.
void QelCrvCrvSweepCx2::SetViewingDir(const double* direction) {
  if (!direction) return;
  QelRequireFinite(QelMathVector(direction), "direction", QelInputErrorClass::kOperator);
  if (!_ViewingDirection) _ViewingDirection = std::make_unique<double[]>(3);
  std::copy(direction, direction + 3, _ViewingDirection.get());
  if (_Frame) _Frame->SetViewingDirection(QelMathDirection(direction));
}

// Replaces the master guide both as a member and in the list of guides, after clearing what was
// built with the old one.
void QelCrvCrvSweepCx2::SetMasterGuide(QelFrFCompositeCurve* guide) {
  if (!_Engine) QelVyrnull();
  if (SameCurve(guide, _MasterGuide)) return;
  ClearIfBuilt();
  auto found = std::find(_GuideCurves.begin(), _GuideCurves.end(), _MasterGuide);
  // The slot must be found before the member changes. A master guide that is not in the list
  // stands for slot 0.
  size_t index = found == _GuideCurves.end() ? 0 : size_t(found - _GuideCurves.begin());
  if (_Solver) _Solver->SetMasterGuide(_MasterGuide, guide);
  Release(_MasterGuide);
  Hold(_MasterGuide = guide);
  if (!_GuideCurves.empty()) {
    // The new guide is held before the old entry is released, so it survives even if the slot
    // already contained it.
    Hold(guide);
    Release(_GuideCurves[index]);
    _GuideCurves[index] = guide;
  }
}

QelFrFProfile* QelCrvCrvSweepCx2::GetMasterProfile() {
  if (!_Engine) {
    QelVyrnull();
    return nullptr;
  }
  BuildOrSynchronize();
  return _Engine->GetMasterProfile();
}

// Changes the profile of the extruded surfaces without clearing the generating shape: only the
// canonic shapes are destroyed and made again.
void QelCrvCrvSweepCx2::SetProfile(QelFrFCompositeCurve* profile) {
  if (!profile) return;
  if (!_Engine || !_FirstProfile) return QelVyrnull();
  if (SameCurve(profile, _FirstProfile)) return;
  bool built = IsBuilt();
  if (_ImplicitProfile) {
    if (_ImplicitOwned) Remove(_ImplicitProfile);
    _ImplicitOwned = false;
    // The new profile takes the implicit one's place as a borrowed curve; the reference taken for
    // the first profile keeps it alive.
    _ImplicitProfile = profile;
  }
  // The old profile is released only after the canonic shapes are destroyed, so it outlives them.
  QelFrFCompositeCurve* old = _FirstProfile;
  Hold(_FirstProfile = profile);
  if (built) CanonicShapeDestruction();
  Release(old);
  if (built) UpdateExtrudedSweeps();
}

void QelCrvCrvSweepCx2::SetMovingFrame(QelFrFMovingFrame* frame) {
  ClearIfBuilt();
  if (!frame) QelVyrRaiseNull();
  QelFrFCompositeCurve* spine = frame->GetCcvMasterGuide();
  if (!_MasterGuide) Hold(_MasterGuide = spine);
  // A spine that is the first guide itself is stored as null, so a null spine also stands for this
  // case.
  if (!_GuideCurves.empty() && spine == _GuideCurves[0]) spine = nullptr;
  // Holding before releasing matters when the frame brings the spine already stored, whose last
  // reference could otherwise go.
  Hold(spine);
  Release(_Spine);
  _Spine = spine;
  // Clearing a built sweep has already dealt with an owned frame. This catches one owned before
  // any build, such as the duplicate made by the copy constructor.
  if (_FrameOwned) Remove(_Frame);
  _Frame = frame;
  _FrameOwned = false;
}

QelFrFMovingFrame* QelCrvCrvSweepCx2::GetMovingFrame() {
  // The test is on the frame and not on the shape: a frame that was set or duplicated is returned
  // after synchronizing, without a full build.
  if (!_Frame)
    BuildShape();
  else
    Synchronize();
  return _Frame;
}

void QelCrvCrvSweepCx2::SetProfileContinuity(int sides, int curvatureSides,
                                             const QelMathPlane* plane) {
  if (plane) QelRequireFinite(*plane, "plane", QelInputErrorClass::kOperator);
  // The value selects the ends: 1 the start, 2 the end, 3 both and 0 none. Others are ignored
  // before anything is cleared.
  if (sides < 0 || sides > 3) return;
  if (Level() >= QelVyrVersionLevel_Loft_ProfileG2V0 && QelLoftForceG2Continuity() == 1)
    curvatureSides = sides;
  ClearIfBuilt();
  if (sides == 0) {
    _StartContinuity = _EndContinuity = 0;
    return;
  }
  if (plane && sides == 3) QelVyrnull();
  // Curvature wins over tangency, and an end that neither argument names keeps its earlier
  // setting. With sides = 3 and curvatureSides = 2, the start gets continuity 1 and the end 2.
  auto setSide = [&](int& continuity, std::unique_ptr<QelMathVector>& direction, int side) {
    if (curvatureSides == side || curvatureSides == 3)
      continuity = 2;
    else if (sides == side || sides == 3)
      continuity = 1;
    else
      return;
    // Without a plane an older direction is dropped, so it cannot go with the new continuity.
    if (plane)
      direction = std::make_unique<QelMathVector>(plane->GetNormal());
    else
      direction.reset();
  };
  setSide(_StartContinuity, _StartDirection, 1);
  setSide(_EndContinuity, _EndDirection, 2);
}

void QelCrvCrvSweepCx2::SetGuideContinuity(int guide, int continuity, const QelMathPlane* plane) {
  if (plane) QelRequireFinite(*plane, "plane", QelInputErrorClass::kOperator);
  if (guide < 0 || guide >= int(_GuideCurves.size())) return;
  ClearIfBuilt();
  // The list gets one slot per guide on first use; guides never given a continuity keep a null
  // record.
  if (_GuideTangencies.empty()) _GuideTangencies.resize(_GuideCurves.size());
  auto& record = _GuideTangencies[guide];
  // The record is replaced to take the new plane, but its continuity carries over. A guide at 2
  // called with continuity 0 stays at 2, and a new record starts from 1.
  const int previous = record ? record->continuity : 1;
  record = std::make_unique<QelGuideTgt>(plane);
  record->SetContinuity(previous);
  if (Level() >= QelVyrVersionLevel_Loft_GuideG2V0 && QelLoftForceG2Continuity() == 1 &&
      continuity == 1)
    record->continuity = 2;
  else if (continuity == 1 || continuity == 2)
    record->continuity = continuity;
}

const QelGuideTgt* QelCrvCrvSweepCx2::GetGuideTangency(int guide) const {
  if (guide < 0 || guide >= int(_GuideTangencies.size())) return nullptr;
  return _GuideTangencies[guide].get();
}

void QelCrvCrvSweepCx2::SetTangencyCondition() {
  // The flag has no setter back to false, so a repeated call returns early and keeps what was
  // built.
  if (_TangencyCondition) return;
  ClearIfBuilt();
  _TangencyCondition = true;
}

void QelCrvCrvSweepCx2::SetExactProfiles() {
  if (_ExactProfiles) return;
  ClearIfBuilt();
  _ExactProfiles = true;
}

void QelCrvCrvSweepCx2::SetTangencyGuide(QelFrFCompositeCurve* guide) {
  if (!_Engine) return QelVyrnull();
  if (SameCurve(guide, _TangencyGuide)) return;
  ClearIfBuilt();
  // The guide is borrowed, so the caller must keep it alive as long as the sweep may use it.
  _TangencyGuide = guide;
}

void QelCrvCrvSweepCx2::SetFunctionalGuides(QelFrFCompositeCurve** guides, int count) {
  // A null array or a count below 1 leaves the earlier guides, so this call cannot empty the list.
  if (count < 1 || !guides) return;
  ClearIfBuilt();
  _FunctionalGuides.assign(guides, guides + count);
}

void QelCrvCrvSweepCx2::SetOrderingTolerance(double tolerance) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  QelGeoFactory* factory = _Engine ? _Engine->GetFactory() : nullptr;
  // The given value is added to the factory's resolution and does not replace it: without a
  // factory, 0.01 gives 0.011.
  _OrderingTolerance = (factory ? factory->GetResolution(0) : 0.001) + tolerance;
}

void QelCrvCrvSweepCx2::SetAreaLaw(QelLaw* law) {
  // The first call clears even for a null law, since having set a law differs from never having
  // set one. Giving the same law again keeps what was built.
  if (!_AreaLawSet || law != _AreaLaw) ClearIfBuilt();
  _AreaLaw = law;
  _AreaLawSet = true;
  QelAdvancedLawUtilities_WarnLawOffSweepParameter(law, "QelCrvCrvSweep::SetAreaLaw");
}

}  // namespace galvorn
