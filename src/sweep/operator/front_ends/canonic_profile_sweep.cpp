// The canonic-profile front-end: its inputs, setters, clearing rules and life cycle.

#include "sweep/operator/front_ends/canonic_profile_sweep.h"

#include <algorithm>

#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/frame/law_utilities.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/implicit_profile.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/shape/canonic_profile_shape.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {

namespace {

// Accepts null, so an absent spine or frame spine needs no test where a reference is taken.
void AddRef(QelFrFCompositeCurve* curve) {
  if (curve != nullptr) curve->AddRef();
}

}  // namespace

// Nothing is built here; the first run or query that finds no shape does that. The spine alone
// gains a reference. The guide and reference arrays are copied element by element, so the caller
// may free the arrays but must keep the curves and geometries in them alive.
QelCanonicProfileSweepCx2::QelCanonicProfileSweepCx2(
    QelGeoFactory* factory, QelFrFCompositeCurve* spine, int profileType,
    QelFrFCompositeCurve** guides, int guideCount, QelFrFCompositeCurve* centerCurve,
    QelFrFCompositeCurve* sideCurve, QelGeometry** referenceGeometries, int referenceCount,
    QelGeometry* extraGeometry, QelGeometry* constraintGeometry) {
  ResetInputs();
  TakeSpine(spine);
  _ProfileType = profileType;
  // A null array or a count of zero or less leaves the list empty rather than failing.
  if (guides != nullptr && guideCount > 0) _Guides.assign(guides, guides + guideCount);
  if (referenceGeometries != nullptr && referenceCount > 0) {
    _ReferenceGeometries.assign(referenceGeometries, referenceGeometries + referenceCount);
  }
  _CenterCurve = centerCurve;
  _ExtraGeometry = extraGeometry;
  if (sideCurve != nullptr) _SideCurves.push_back(sideCurve);
  _ConstraintGeometry = constraintGeometry;
  // Until the engine exists, Factory() gives null and Level() gives 0, so nothing above this line
  // may depend on either.
  _Engine = std::make_unique<QelGeneralizedSweepSurfaceCx2>(factory, nullptr, this);
}

QelCanonicProfileSweepCx2::QelCanonicProfileSweepCx2(QelGeoFactory* factory,
                                                     QelFrFCompositeCurve* spine, int profileType,
                                                     QelFrFCompositeCurve** guides, int guideCount)
    : QelCanonicProfileSweepCx2(factory, spine, profileType, guides, guideCount, nullptr, nullptr,
                                nullptr, 0, nullptr, nullptr) {}

// Built objects are not shared with the source. The copy has its own engine and its own duplicate
// of the frame, and it builds its shape, profile and constraints when they are first needed.
QelCanonicProfileSweepCx2::QelCanonicProfileSweepCx2(QelCanonicProfileSweepCx2& source) {
  ResetInputs();
  // The frame first: a source that never built its frame raises "MovingFrame",
  // "QelFrFMovingFrame" before any reference is taken.
  QelFrFMovingFrame* frame = CreateMovingFrame(source._Frame, 1);
  _Engine =
      std::make_unique<QelGeneralizedSweepSurfaceCx2>(source._Engine->GetFactory(), nullptr, this);
  // The configuration is carried over because the level tests of this class read it through the
  // engine.
  _Engine->SetSoftwareConfiguration(source._Engine->GetSoftwareConfiguration());
  CopyInputsOf(source);
  _Frame = frame;
  // Marks the duplicate as this object's own, so that ClearObjects removes it instead of merely
  // forgetting it.
  _FrameOwned = true;
}

// Copies pointers, not the things they point to: guides, laws and geometries stay borrowed from
// the same owners as in the source. The spine and the frame spine are the exceptions, each gaining
// a reference for this object.
void QelCanonicProfileSweepCx2::CopyInputsOf(const QelCanonicProfileSweepCx2& source) {
  TakeSpine(source._Spine);
  // Plain assignment relies on _FrameSpine still being null, as it is during construction. Called
  // on an object that already held one, it would lose that curve's reference; TakeSpine shows the
  // form that replaces a held curve.
  _FrameSpine = source._FrameSpine;
  AddRef(_FrameSpine);
  _ProfileType = source._ProfileType;
  _Guides = source._Guides;
  _ReferenceGeometries = source._ReferenceGeometries;
  _CenterCurve = source._CenterCurve;
  _ExtraGeometry = source._ExtraGeometry;
  _SideCurves = source._SideCurves;
  _ConstraintGeometry = source._ConstraintGeometry;
  std::copy_n(source._SideLaws, 2, _SideLaws);
  std::copy_n(source._ShapeLaws, 4, _ShapeLaws);
  std::copy_n(source._ValueLaws, 2, _ValueLaws);
  _ParameterLaw = source._ParameterLaw;
  _DevelopMappings = source._DevelopMappings;
  _DraftMode = source._DraftMode;
  _SecondSwitch = source._SecondSwitch;
  _ThirdSwitch = source._ThirdSwitch;
  _LineVariant = source._LineVariant;
  _FirstLawExtrapolated = source._FirstLawExtrapolated;
  // The copy starts with no record of a spine replacement, whatever the source went through.
  _SpineReplaced = false;
  _PreviousFrameKind = 0;
}

// The order matters. ClearObjects reaches the shapes through the engine, so it runs while the
// engine is alive. The curves and the laws made here go last, after the objects that were built on
// them.
QelCanonicProfileSweepCx2::~QelCanonicProfileSweepCx2() {
  ClearObjects(false);
  _ViewingDirection.reset();
  // Retiring first moves an owned current middle spine into the list of former ones, so the loop
  // below releases them all in one way.
  RetireMiddleSpine();
  for (QelFrFCompositeCurve*& middle : _FormerMiddleSpines) ReleaseCompositeCurve(middle);
  // Fetched before the engine is reset, because Factory() asks the engine and would give null
  // afterwards, leaving the created laws in the factory.
  QelGeoFactory* factory = Factory();
  _Engine.reset();
  ReleaseCompositeCurve(_Spine);
  ReleaseCompositeCurve(_FrameSpine);
  for (QelGeometry* law : _CreatedLaws) {
    // The use count taken when the law was recorded is given back before the factory is asked to
    // remove it.
    QelVyrSpecialAccess::DecUseCount(law);
    if (factory != nullptr) factory->Remove(law);
  }
}

void QelCanonicProfileSweepCx2::ResetInputs() {
  _ProfileOption = 1;
  _DevelopValue = -1.0;
  _SideKinds[0] = _SideKinds[1] = kNoSide;
  _SideContinuities[0] = _SideContinuities[1] = 0;
}

void QelCanonicProfileSweepCx2::TakeSpine(QelFrFCompositeCurve* spine) {
  // The new reference is taken before the old one is released, so passing the current spine is
  // harmless: a count of 1 goes to 2 and back to 1, and never touches 0.
  AddRef(spine);
  ReleaseCompositeCurve(_Spine);
  _Spine = spine;
}

QelGeoFactory* QelCanonicProfileSweepCx2::Factory() const {
  return _Engine != nullptr ? _Engine->GetFactory() : nullptr;
}

int QelCanonicProfileSweepCx2::Level() const {
  // Without an engine the level is 0, so comparisons with a positive version level take the older
  // path.
  return _Engine != nullptr ? _Engine->GetCachedLevel() : 0;
}

QelFrFSweepShape* QelCanonicProfileSweepCx2::Shape() const {
  // Null can mean no engine, no shape, or a shape of another class. Code that asks whether
  // anything is built therefore tests the engine's GetShape() directly.
  return _Engine != nullptr ? dynamic_cast<QelFrFSweepShape*>(_Engine->GetShape()) : nullptr;
}

int* QelCanonicProfileSweepCx2::ResetUseCount() {
  // Counting goes through _UseCountPointer. This sets the object's own counter to 1 and points
  // back to it. IncrementUseCount returns the value before the change, DecrementUseCount the value
  // after it.
  _UseCount = 1;
  _UseCountPointer = &_UseCount;
  return _UseCountPointer;
}

void QelCanonicProfileSweepCx2::RaiseError(QelError* error) {
  if (error == nullptr) QelVyrRaiseNull();
  error->Throw();
}

void QelCanonicProfileSweepCx2::CanonicShapeDestruction() {
  if (_Engine != nullptr) _Engine->CanonicShapeDestruction();
}

// ---- Clearing ----

void QelCanonicProfileSweepCx2::ClearObjects(bool keep) {
  // Remembered until the next SynchronizeOptions, which resets it.
  _ObjectsCleared = 1;
  if (_Engine != nullptr) {
    if (QelFrFSweepShape* shape = Shape()) Remove(shape);
    // A null shape in the engine is the sign that a build is due: Run and the profile queries call
    // BuildShape on seeing it. Leaving the removed shape's address here would suppress the rebuild
    // and leave a dangling pointer.
    _Engine->SetShape(nullptr);
    if (QelFrFSweepShape* multiShape = _Engine->GetMultiShape()) {
      // The canonic shapes are destroyed while the engine still holds the multi-shape; only then
      // is it removed and its pointer cleared.
      CanonicShapeDestruction();
      Remove(multiShape);
      _Engine->SetMultiShape(nullptr);
    }
  }
  // The profile, constraints, frame and guide set follow one rule. What is owned is removed
  // whatever `keep` says; what is borrowed is forgotten only when `keep` is false. So
  // ClearObjects(true) removes a frame built here but leaves one given through SetMovingFrame in
  // place.
  if (_ProfileOwned) {
    Remove(_Profile);
  } else if (!keep) {
    _Profile = nullptr;
  }
  // The section belongs to the profile, so its pointer must not outlive this clearing;
  // GetFirstSection finds it again.
  _FirstSection = nullptr;
  if (_ConstraintsOwned) {
    for (QelFrFShapeConstraint*& constraint : _Constraints) Remove(constraint);
    _ConstraintCount = 0;
  } else if (!keep) {
    _Constraints[0] = _Constraints[1] = nullptr;
    _ConstraintCount = 0;
  }
  // The coupling and the two guide references have no ownership flag: they are removed on every
  // clearing.
  Remove(_Coupling);
  if (_FrameOwned) {
    Remove(_Frame);
  } else if (!keep) {
    _Frame = nullptr;
  } else if (_Frame != nullptr && Level() >= QelVyrVersionLevel_Sweep_SmartClearObjects) {
    // A caller's frame that is kept has its domains emptied, so that those of the former build do
    // not reach the next one.
    _Frame->SetDomains(nullptr, 0, nullptr, nullptr);
  }
  if (_GuideSetOwned) {
    Remove(_GuideSet);
  } else if (!keep) {
    _GuideSet = nullptr;
  }
  Remove(_GuideReferences[0]);
  Remove(_GuideReferences[1]);
  // With the flags lowered, a second clearing does not treat as owned whatever is put in these
  // fields later; each build or setter has to state ownership anew.
  _GuideSetOwned = _ProfileOwned = _FrameOwned = _ConstraintsOwned = false;
  // The checker reads the curves of the inputs that were built on; a later change of guides,
  // centre curve or side curves must reach it, so they are collected again at the next request.
  DropCheckerCurves();
}

void QelCanonicProfileSweepCx2::DropCheckerCurves() { _CheckerCurvesStale = true; }

void QelCanonicProfileSweepCx2::RetireMiddleSpine() {
  // Only an owned middle spine is put aside for the destructor to release; a borrowed one is just
  // forgotten.
  if (_MiddleSpine != nullptr && _MiddleSpineOwned) _FormerMiddleSpines.push_back(_MiddleSpine);
  _MiddleSpine = nullptr;
  _MiddleSpineOwned = false;
}

// Does nothing before the first build, so inputs can be set in any order at no cost, and a frame
// given early stays. After a build, the level decides whether borrowed objects survive: below
// SmartClearObjects a caller's frame is dropped as well, and the next build starts without one.
void QelCanonicProfileSweepCx2::Invalidate() {
  if (_Engine == nullptr || _Engine->GetShape() == nullptr) return;
  ClearObjects(Level() >= QelVyrVersionLevel_Sweep_SmartClearObjects);
}

void QelCanonicProfileSweepCx2::SwitchOn(int& flag) {
  // Only the change from 0 to 1 clears, so repeating a switch costs nothing. Unlike Invalidate,
  // this keeps borrowed objects at every level.
  if (flag == 0 && _Engine != nullptr && _Engine->GetShape() != nullptr) ClearObjects(true);
  flag = 1;
}

void QelCanonicProfileSweepCx2::ClearInputs(int mode) {
  // Mode 0 forgets the laws and the develop mappings, mode 1 the curves and geometries. Any other
  // mode only resets the spine replacement state below, which all modes do.
  if (mode == 0) {
    std::fill_n(_SideLaws, 2, nullptr);
    std::fill_n(_ShapeLaws, 4, nullptr);
    std::fill_n(_ValueLaws, 2, nullptr);
    _ParameterLaw = nullptr;
    _DevelopMappings = nullptr;
  } else if (mode == 1) {
    ReleaseCompositeCurve(_Spine);
    ReleaseCompositeCurve(_FrameSpine);
    _Guides.clear();
    _SideCurves.clear();
    _ReferenceGeometries.clear();
    _CenterCurve = nullptr;
    _ExtraGeometry = nullptr;
    _ConstraintGeometry = nullptr;
  }
  _SpineReplaced = false;
  _PreviousFrameKind = 0;
  _FirstLawExtrapolated = false;
}

void QelCanonicProfileSweepCx2::SynchronizeOptions() {
  if (_ObjectsCleared != 0 && GetVyrLevel(_Engine->GetSoftwareConfiguration(), "dummy") <
                                  QelVyrVersionLevel_Sweep_SynchroAfterClearObjects) {
    _ObjectsCleared = 0;
  }
  // A rebuilt frame knows nothing of a direction given earlier, so the stored copy is handed to it
  // again before each run.
  if (_Frame != nullptr && _ViewingDirection != nullptr) {
    _Frame->SetViewingDirection(QelMathVector(_ViewingDirection.get()));
  }
  _Engine->SetDraftSweep(_DraftMode);
  _ObjectsCleared = 0;
}

// ---- The generalized sweep ----

void QelCanonicProfileSweepCx2::SetSmoothOption(int option) {
  if (_Engine == nullptr) QelVyrRaiseNull();
  // Read before the setter overwrites it. The new option is stored at every level, but only a real
  // change, from SmoothV2 on, discards the built shape.
  const int former = _Engine->GetSmoothOption();
  _Engine->SetSmoothOption(option);
  if (former != option && Level() >= QelVyrVersionLevel_Sweep_SmoothV2) Invalidate();
}

void QelCanonicProfileSweepCx2::Run() {
  if (_Engine == nullptr) QelVyrRaiseNull();
  // Lives until the function returns, so it spans the build and the tolerance checks as well as
  // the engine's run.
  const QelRunLevel runLevel(_Engine->GetSoftwareConfiguration());
  if (_Engine->GetShape() == nullptr) BuildShape();
  SynchronizeOptions();
  if (_ProfileType == kBlend) {
    QelFrFSweepShape* shape =
        _Engine->GetMultiShape() != nullptr ? _Engine->GetMultiShape() : Shape();
    if (auto* canonic = dynamic_cast<QelFrFSweepShapeCx2*>(shape)) {
      // The shape's domains follow guide 0's curves: listed backwards when it runs against the
      // frame, and the smoothing must then take them in reverse to chain them.
      const int orientation =
          _Coupling != nullptr && _Coupling->GetGuideDomainOrder(0) < 0 ? -1 : 1;
      // The blend profile answers its support curvatures as data of kind 2; kind 3, the
      // curvatures a curve-curve shape used, it leaves unanswered, so that the former path
      // smoothed a curvature of 0 and the blend left a curved support flat.
      const int kind =
          Level() >= QelVyrVersionLevel_Sweep_ShapeDomainsAndCoincidentProfiles ? 2 : 3;
      // Both sides use the same orientation and kind. If guide 0's domain order is -1, for
      // instance, side 0 and side 1 are both smoothed with orientation -1.
      for (int side = 0; side < 2; ++side) {
        QelFrFSweepCanonicProfileCx2::StaticSmoothProfileCurvature(
            canonic, _Profile, nullptr, Factory(), orientation, side, 1, kind);
      }
    }
  }
  if (_Engine->GetMultiShape() == nullptr && _Engine->GetShape() == nullptr) QelVyrnull();
  _Engine->Run();
  // These refusals judge the finished surfaces, so they follow the engine's run. Each has its own
  // level, so a sweep at an older level is not refused by a check introduced after it.
  if (Level() >= QelVyrVersionLevel_Sweep_Circle_OffsetMissRefused)
    RefuseOffsetCircleOffTolerance();
  if (Level() >= QelVyrVersionLevel_Sweep_LeastStepHeldCurvesMeasured) RefusePipeOffTolerance();
  if (Level() >= QelVyrVersionLevel_Sweep_LeastStepGuidesMeasured) RefuseGuidesOffTolerance();
}

const double* QelCanonicProfileSweepCx2::GetViewingDir() {
  if (_Engine == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  if (_Engine->GetShape() == nullptr) BuildShape();
  if (_Frame == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  const QelMathDirection* direction = _Frame->GetViewingDirection();
  if (direction == nullptr) return nullptr;
  // The result is a copy in a member array: the pointer stays valid as long as this object, but
  // the next call overwrites its contents. Null is returned when the frame has no viewing
  // direction.
  std::copy_n(direction->Data(), 3, _FrameViewing);
  return _FrameViewing;
}

void QelCanonicProfileSweepCx2::SetViewingDir(const double* direction) {
  if (direction == nullptr) return;
  // Checked before anything is stored, so a refused direction leaves the former one in force.
  QelRequireFinite(QelMathVector(direction), "direction", QelInputErrorClass::kOperator);
  if (_ViewingDirection == nullptr) _ViewingDirection = std::make_unique<double[]>(3);
  std::copy_n(direction, 3, _ViewingDirection.get());
  if (_Frame != nullptr) _Frame->SetViewingDirection(QelMathVector(direction));
}

QelFrFGeneralizedProfile* QelCanonicProfileSweepCx2::GetGeneralizedProfile() {
  if (_Engine == nullptr) QelVyrRaiseNull();
  if (_Engine->GetShape() == nullptr) BuildShape();
  _Engine->RefuseQueryBelowFloor();
  // Still held by this object: a setter that clears the built objects removes an owned profile, so
  // callers should ask again after changing an input.
  return _Profile;
}

QelFrFProfile* QelCanonicProfileSweepCx2::GetMasterProfile() {
  if (_Engine == nullptr) QelVyrRaiseNull();
  if (_Engine->GetShape() == nullptr) BuildShape();
  _Engine->RefuseQueryBelowFloor();
  return _Engine->GetMasterProfile();
}

void QelCanonicProfileSweepCx2::SetMovingFrame(QelFrFMovingFrame* frame) {
  // Must come before the new frame is stored, since at older levels the clearing drops borrowed
  // frames and would lose it.
  Invalidate();
  if (frame == nullptr) QelVyrRaiseNull();
  QelFrFCompositeCurve* spine = frame->GetCcvMasterGuide();
  // Kept only when the frame follows a curve other than the sweep's spine; null therefore means
  // that both are the same curve, or that the frame has none.
  QelFrFCompositeCurve* frameSpine = spine == _Spine ? nullptr : spine;
  AddRef(frameSpine);
  ReleaseCompositeCurve(_FrameSpine);
  _FrameSpine = frameSpine;
  // Invalidate does nothing while no shape exists, so an owned frame, such as the duplicate made
  // by the copy constructor, can still be here and has to be removed.
  if (_FrameOwned) Remove(_Frame);
  _Frame = frame;
  _FrameOwned = false;
}

QelFrFMovingFrame* QelCanonicProfileSweepCx2::GetMovingFrame() {
  if (_Engine == nullptr) QelVyrRaiseNull();
  // Tests the frame and not the shape, so a frame supplied by the caller is returned without
  // starting a build.
  if (_Frame == nullptr) BuildShape();
  SynchronizeOptions();
  return _Frame;
}

// ---- Inputs ----

void QelCanonicProfileSweepCx2::SetProfileType(int type) {
  Invalidate();
  _ProfileType = type;
}

void QelCanonicProfileSweepCx2::SetGuides(QelFrFCompositeCurve** guides, int count) {
  Invalidate();
  // The middle spine was derived from the former guides and would no longer match the new ones.
  RetireMiddleSpine();
  _Guides.clear();
  if (guides != nullptr && count > 0) _Guides.assign(guides, guides + count);
}

void QelCanonicProfileSweepCx2::SetCenterCurve(QelFrFCompositeCurve* curve) {
  Invalidate();
  _CenterCurve = curve;
}

// A removed side curve must not survive in a built sweep, so a null curve invalidates too.
void QelCanonicProfileSweepCx2::SetSideCurve(QelFrFCompositeCurve* curve) {
  Invalidate();
  _SideCurves.clear();
  if (curve != nullptr) _SideCurves.push_back(curve);
}

void QelCanonicProfileSweepCx2::SetReferenceGeometries(QelGeometry** geometries, int count) {
  Invalidate();
  _ReferenceGeometries.clear();
  if (geometries != nullptr && count > 0) {
    _ReferenceGeometries.assign(geometries, geometries + count);
  }
}

void QelCanonicProfileSweepCx2::SetExtraGeometry(QelGeometry* geometry) {
  Invalidate();
  _ExtraGeometry = geometry;
}

void QelCanonicProfileSweepCx2::SetConstraintGeometry(QelGeometry* geometry) {
  Invalidate();
  _ConstraintGeometry = geometry;
}

void QelCanonicProfileSweepCx2::SetSideLaws(QelLaw** laws, int count) {
  Invalidate();
  if (laws == nullptr) return;
  // Entries past the second are ignored, and places not covered keep their law: a count of 1
  // replaces _SideLaws[0] and leaves _SideLaws[1] as it was.
  for (int i = 0; i < std::min(count, 2); ++i) {
    _SideLaws[i] = laws[i];
    QelAdvancedLawUtilities_WarnLawOffSweepParameter(laws[i],
                                                     "QelCanonicProfileSweep::SetSideLaws");
  }
}

void QelCanonicProfileSweepCx2::SetReferenceElement(QelFrFRefElement* element) {
  // All the tests precede the clearing, so a null, unchanged or non-planar element leaves both the
  // stored element and the built sweep as they were.
  if (element == nullptr || element == _ReferenceElements[0]) return;
  const QelGeometry* geometry = element->GetGeometry();
  if (geometry == nullptr || !geometry->IsATypeOf(QelPlaneType)) return;
  Invalidate();
  _ReferenceElements[0] = element;
}

void QelCanonicProfileSweepCx2::SetShapeLaws(QelLaw** laws, int count) {
  Invalidate();
  if (laws == nullptr) return;
  // Same rule as for the side laws, with four places.
  for (int i = 0; i < std::min(count, 4); ++i) {
    _ShapeLaws[i] = laws[i];
    QelAdvancedLawUtilities_WarnLawOffSweepParameter(laws[i],
                                                     "QelCanonicProfileSweep::SetShapeLaws");
  }
}

void QelCanonicProfileSweepCx2::RequireLengths(const QelLaw* law, const char* what) const {
  if (law == nullptr) return;
  const QelGeoFactory* factory = _Engine ? _Engine->GetFactory() : nullptr;
  // Falls back to the default tolerance when the factory, or its tolerance, is missing, so the
  // check is made in either case.
  const QelTolerance& tolerance = factory != nullptr && factory->GetTolerance() != nullptr
                                      ? *factory->GetTolerance()
                                      : QelGetDefaultTolerance();
  double minimum = 0, maximum = 0;
  law->GetMinMax(minimum, maximum);
  // Every value of the law lies between these two, so testing the extremes covers the whole law.
  for (const double value : {minimum, maximum}) {
    QelRequireWithin(value, tolerance.GetInfiniteLength(), what, QelInputErrorClass::kOperator);
  }
}

void QelCanonicProfileSweepCx2::SetFirstValueLaw(QelLaw* law) {
  // Comes before Invalidate, so a refused law costs neither the built sweep nor the law already in
  // place. A null law passes and removes the former one.
  RequireLengths(law, "law");
  Invalidate();
  _ValueLaws[0] = law;
  QelAdvancedLawUtilities_WarnLawOffSweepParameter(law, "QelCanonicProfileSweep::SetFirstValueLaw");
}

void QelCanonicProfileSweepCx2::SetSecondValueLaw(QelLaw* law) {
  RequireLengths(law, "law");
  Invalidate();
  _ValueLaws[1] = law;
  QelAdvancedLawUtilities_WarnLawOffSweepParameter(law,
                                                   "QelCanonicProfileSweep::SetSecondValueLaw");
}

void QelCanonicProfileSweepCx2::SetParameterLaw(QelLaw* law) {
  Invalidate();
  _ParameterLaw = law;
  QelAdvancedLawUtilities_WarnLawOffSweepParameter(law, "QelCanonicProfileSweep::SetParameterLaw");
}

void QelCanonicProfileSweepCx2::SetFirstSideConstraint(QelLaw* law, QelFrFCompositeCurve* curve,
                                                       QelFrFRefElement* element, int continuity) {
  QelAdvancedLawUtilities_WarnLawOffSweepParameter(
      law, "QelCanonicProfileSweep::SetFirstSideConstraint");
  SetSideConstraint(1, law, curve, element, continuity);
}

void QelCanonicProfileSweepCx2::SetSecondSideConstraint(QelLaw* law, QelFrFCompositeCurve* curve,
                                                        QelFrFRefElement* element, int continuity) {
  QelAdvancedLawUtilities_WarnLawOffSweepParameter(
      law, "QelCanonicProfileSweep::SetSecondSideConstraint");
  SetSideConstraint(2, law, curve, element, continuity);
}

void QelCanonicProfileSweepCx2::SetSideConstraint(int side, QelLaw* law,
                                                  QelFrFCompositeCurve* curve,
                                                  QelFrFRefElement* element, int continuity) {
  // A segment takes no side constraint from here; returning before Invalidate keeps its built
  // objects.
  if (_ProfileType == kSegment) return;
  Invalidate();
  // Sides are numbered 1 and 2 by the callers and 0 and 1 in the arrays, so 1 - s below is the
  // opposite side.
  const int s = side - 1;
  int kind = kSideCurve;
  if (element != nullptr) {
    const QelGeometry* geometry = element->GetGeometry();
    if (geometry != nullptr && geometry->IsATypeOf(QelPlaneType)) {
      kind = kSidePlane;
      _ReferenceElements[s] = element;
    } else {
      kind = kNoSide;  // a non-planar element is not kept
    }
  }
  // A circle is constrained on one side at a time, so setting one side resets the other's kind.
  // The kind comes from the element alone: a plane gives kSidePlane, a non-planar element kNoSide,
  // no element kSideCurve. The curve and the continuity are not read.
  if (_ProfileType == kCircle) {
    _SideKinds[s] = kind;
    _SideKinds[1 - s] = kNoSide;
    _SideLaws[s] = law;
    return;
  }
  if (curve != nullptr) {
    if (_SideCurves.size() == 2) {
      _SideCurves[s] = curve;
    } else {
      // If side 2's curve c2 arrives first, the list is [c2]; side 1's c1 then makes it [c2, c1],
      // and the swap below gives [c1, c2].
      _SideCurves.push_back(curve);
      // Side 1's curve comes first.
      if (_SideCurves.size() == 2 && side == 1) std::swap(_SideCurves[0], _SideCurves[1]);
    }
    // A curve decides the kind even when an element came with it.
    kind = kSideCurve;
  } else if (element == nullptr) {
    // With neither curve nor element, the side is defined by its law alone and is handled as the
    // planar kind.
    kind = kSidePlane;
  }
  _SideKinds[s] = kind;
  _SideLaws[s] = law;
  _SideContinuities[s] = continuity;
}

// A built segment constraint points to the planes, so new planes clear what was built.
void QelCanonicProfileSweepCx2::SetRelimitingGeometries(const QelListPtrQelGeometry& geometries) {
  if (!geometries.IsEmpty()) Invalidate();
  for (int i = 0; i < std::min(geometries.Size(), 2); ++i) {
    QelGeometry* geometry = geometries[i + 1];  // lists count from 1
    // A null entry leaves the plane already stored for that place.
    if (geometry == nullptr) continue;
    if (geometry->IsATypeOf(QelSurfaceType) &&
        Level() >= QelVyrVersionLevel_Sweep_Segment_RelimitedByPlanarOffset) {
      // From this level on, a surface built on a plane is accepted through its basic surface.
      // Without one, the surface itself faces the plane test below and is refused if it is not a
      // plane.
      if (QelSurface* basic = static_cast<QelSurface*>(geometry)->GetBasicSurface()) {
        geometry = basic;
      }
    }
    if (!geometry->IsATypeOf(QelPlaneType)) {
      throw QelGeoOpInError("GeoOpIntSweepInvalidError_ERR_3500", "QelGeometricOperators");
    }
    // The plane is copied by value, so the caller's geometry is not needed afterwards.
    _RelimitingPlanes[i] =
        std::make_unique<QelMathPlane>(static_cast<const QelPlane*>(geometry)->GetPlane());
  }
}

void QelCanonicProfileSweepCx2::SetDevelopMode(int mode) {
  // Zero switches the mode off, a positive value switches it on, and a negative one leaves it
  // unchanged.
  if (mode == 0) {
    _DevelopMode = false;
  } else if (mode > 0) {
    _DevelopMode = true;
  }
}

void QelCanonicProfileSweepCx2::SetSidePoints(int side, const QelListPtrQelMathPoint& points,
                                              const QelListPtrQelMathPoint& directions,
                                              const QelRawCollint& values) {
  // Sides count from 0 here, unlike the side constraints, which count from 1. Another value is
  // ignored.
  if (side != 0 && side != 1) return;
  for (const QelMathPoint* point : points) {
    if (point != nullptr) QelRequireFinite(*point, "points", QelInputErrorClass::kOperator);
  }
  for (const QelMathPoint* direction : directions) {
    if (direction != nullptr) {
      QelRequireFinite(*direction, "directions", QelInputErrorClass::kOperator);
    }
  }
  SidePoints& copy = _SidePoints[side];
  // Reached only after every point and direction has passed its check, so refused input leaves the
  // former data whole. Starting from an empty set means the lists replace the earlier ones and do
  // not add to them.
  copy = SidePoints{};
  for (const QelMathPoint* point : points) {
    // A null entry becomes a default point instead of being skipped, so positions are preserved:
    // {p, null, q} still gives q at index 2.
    copy.points.push_back(point != nullptr ? *point : QelMathPoint());
  }
  for (const QelMathPoint* direction : directions) {
    copy.directions.push_back(direction != nullptr ? *direction : QelMathPoint());
  }
  copy.values.assign(values.begin(), values.end());
}

void QelCanonicProfileSweepCx2::SetProfileOption(int option) {
  // Setting the same option again keeps the built sweep. A change clears it but leaves borrowed
  // objects in place at every level.
  if (option != _ProfileOption && _Engine != nullptr && _Engine->GetShape() != nullptr) {
    ClearObjects(true);
  }
  _ProfileOption = option;
}

QelCurve* QelCanonicProfileSweepCx2::GetFirstSection() {
  if (_FirstSection == nullptr) {
    if (_Engine->GetShape() == nullptr) BuildShape();
    // The build may have set the section itself; only if it did not is curve 0 of the profile
    // taken. The result is kept until the next clearing, and is null when there is no profile.
    if (_FirstSection == nullptr && _Profile != nullptr) _FirstSection = _Profile->GetCurve(0);
  }
  _Engine->RefuseQueryBelowFloor();
  return _FirstSection;
}

void QelCanonicProfileSweepCx2::SetDevelopOption(unsigned char option, double value) {
  QelRequireFinite(value, "value", QelInputErrorClass::kOperator);
  _DevelopOption = option;
  _DevelopValue = value;
}

void QelCanonicProfileSweepCx2::SetDevelopMappings(QelFrFCompositeCurveMapping** mappings) {
  // Only the address of the array is kept, and the copy constructor passes it on, so the caller's
  // array must outlive every front-end that uses it.
  _DevelopMappings = mappings;
}

}  // namespace galvorn
