/*
 * Holds the inputs of a sweep of one profile along one guide, and decides when the shape built
 * from them must be cleared, rebuilt or brought up to date. Setters store an input and mostly
 * raise a flag such as _Dirty or _CanonicRedo, or clear the built objects first. Queries that need
 * built objects go through EnsureBuilt, which builds on first use and synchronises afterwards. The
 * engine, created in the constructors, carries the factory, the configuration and the shape, so
 * most methods rely on it. Guide and profile are reference-counted, and laws extrapolated for a
 * new guide are kept in a list until destruction.
 */
#include "sweep/operator/front_ends/curve_unspecified_sweep.h"

#include <algorithm>

#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/law_utilities.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/shape/section_solver.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {

namespace {

/// The positioning modes are numbered 0 to 4; there is no mode 5 here.
constexpr int kLastPositioningMode = 4;

/// The mode, or `QelFrFOpeInputError` 0x20008 "PositioningMode" for a number that no positioning
/// has: kept, it placed the profile as mode 0 does, by an imposed axis that none was given, with an
/// error report only.
int RequirePositioningMode(int mode) {
  QelRequireBetween(mode, 0, kLastPositioningMode, "PositioningMode",
                    QelInputErrorClass::kOperator);
  return mode;
}

}  // namespace

// The mode is checked in the initialiser list, before a reference is taken or the engine is made,
// so a refused number leaves nothing to undo. A null guide or profile is accepted here.
QelCrvUnspecSweepCx2::QelCrvUnspecSweepCx2(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                                           QelFrFCompositeCurve* profile, int positioningMode,
                                           bool canonicAllowed, bool profileOwned)
    : _Guide(guide),
      _Profile(profile),
      _PositioningMode(RequirePositioningMode(positioningMode)),
      _RequestedMode(positioningMode),
      _CanonicAllowed(canonicAllowed),
      _CanonicMode(canonicAllowed ? 1 : 0),
      _ProfileOwned(profileOwned) {
  if (_Guide != nullptr) _Guide->AddRef();
  if (_Profile != nullptr) _Profile->AddRef();
  _Engine = std::make_unique<QelGeneralizedSweepSurfaceCx2>(factory, nullptr, this);
  InitDefaults();
}

// Laws, reference element, attachment and viewing direction are not taken over. _CanonicAllowed
// keeps its default of false, so SetCanonicMode has no effect on a copy. The spine pointer is
// copied without a reference.
QelCrvUnspecSweepCx2::QelCrvUnspecSweepCx2(QelCrvUnspecSweepCx2& source)
    : _Guide(source._Guide),
      _Spine(source._Spine),
      _Profile(source._Profile),
      _PositioningMode(0),
      _RequestedMode(source._RequestedMode) {
  // The frame first: an error of the source's build or of the duplication leaves no reference.
  QelFrFMovingFrame* frame = CreateMovingFrame(source.GetMovingFrame(), 1);
  _Engine =
      std::make_unique<QelGeneralizedSweepSurfaceCx2>(source._Engine->GetFactory(), nullptr, this);
  _Engine->SetSoftwareConfiguration(source._Engine->GetSoftwareConfiguration());
  if (_Guide != nullptr) _Guide->AddRef();
  if (_Profile != nullptr) _Profile->AddRef();
  InitDefaults();
  // This must follow InitDefaults, which sets the frame to null and its ownership flag to false.
  _Frame = frame;
  _FrameOwned = true;
}

QelCrvUnspecSweepCx2::~QelCrvUnspecSweepCx2() {
  ClearObjects(false);
  DestroyCanonicData();
  // The factory is read before the engine goes, because the extrapolated laws are removed from it
  // at the very end.
  QelGeoFactory* factory = _Engine->GetFactory();
  _Engine.reset();
  ReleaseCompositeCurve(_Guide);
  if (_Profile != nullptr) {
    // An owned profile may carry a second reference. One that reaches the constructor with a count
    // of 1 is raised to 2, so Release leaves 1 and the next line drops it. A chain packed by
    // SetProfile has only its own reference, so Release leaves 0 and the second step is skipped.
    const int left = _Profile->Release();
    if (_ProfileOwned && left > 0) ReleaseCompositeCurve(_Profile);
    _Profile = nullptr;
  }
  // Each law gives back the use count taken in ExtrapolateLaw before it is removed from the
  // factory.
  for (QelGeometry* law : _CreatedLaws) {
    QelVyrSpecialAccess::DecUseCount(law);
    if (factory != nullptr) factory->Remove(law);
  }
}

// Pointers are overwritten without releasing what they held, so this suits an object that holds
// nothing yet. Laws, attachment, positioning mode and canonic mode are left alone.
void QelCrvUnspecSweepCx2::InitDefaults() {
  _Frame = nullptr;
  _Guides = nullptr;
  _BaseCurves = nullptr;
  _Coupling = nullptr;
  _Constraint = nullptr;
  _Reference = nullptr;
  _FrameOwned = _GuidesOwned = _BaseCurvesOwned = _ConstraintOwned = _ReferenceOwned = false;
  _GuideOrientation = 1;
  _ArcTypes.clear();
  _Dirty = true;
  _AngularLawChanged = _ScalingLawChanged = _ReferenceChanged = _CanonicRedo = false;
  _Resynchronise = 0;
  _FrameDescription = QelMovingFrameStruct{};
  _FrameDescription.type = 2;
  _PackedIndices.reset();
  _SweepParameter = -1.0;
  _CreatedLaws.clear();
}

// Counting returns to this object's own counter, starting at 1, whatever _UseCountPointer referred
// to before.
int* QelCrvUnspecSweepCx2::ResetUseCount() {
  _UseCount = 1;
  _UseCountPointer = &_UseCount;
  return _UseCountPointer;
}

void QelCrvUnspecSweepCx2::RaiseError(QelError* error) {
  if (error == nullptr) QelVyrRaiseNull();
  error->Throw();
}

// A shape that is not a QelFrFSweepShape also gives null, because the cast is dynamic.
QelFrFSweepShape* QelCrvUnspecSweepCx2::Shape() const {
  return _Engine != nullptr ? dynamic_cast<QelFrFSweepShape*>(_Engine->GetShape()) : nullptr;
}

void QelCrvUnspecSweepCx2::EnsureBuilt() {
  if (_Engine->GetShape() != nullptr) {
    Synchronize();
  } else {
    BuildShape();
  }
}

void QelCrvUnspecSweepCx2::CanonicShapeDestruction() {
  if (_Engine != nullptr) _Engine->CanonicShapeDestruction();
}

// ---- Setters and queries ----

void QelCrvUnspecSweepCx2::SetSmoothOption(int option) {
  // The former option is kept so that setting the same value again does not discard a built shape.
  const int former = _Engine->GetSmoothOption();
  _Engine->SetSmoothOption(option);
  if (former != option && _Engine->GetCachedLevel() >= QelVyrVersionLevel_Sweep_SmoothV2) {
    ClearIfBuilt();
  }
  // An element made on the guide's supports follows the smoothing of the older levels.
  RebuildGuideRefElement();
  if (_Engine->GetShape() != nullptr) Synchronize();
}

void QelCrvUnspecSweepCx2::SetCanonicMode(int mode) {
  // Ignored when canonic construction was not allowed at creation. A mode of 2 or more lets
  // ClassifyArc also consider arcs on cylinders and arcs with a separate spine.
  if (_CanonicAllowed) _CanonicMode = mode;
}

void QelCrvUnspecSweepCx2::SetProfilePosition(QelMathAxis* position) {
  if (position) QelRequireFinite(*position, "position", QelInputErrorClass::kOperator);
  // The pointer is kept, not a copy, so the axis must outlive its use here. Mode 0 is the one that
  // places the profile by an imposed axis.
  _ProfilePosition = position;
  _PositioningMode = 0;
  _Dirty = true;
}

const double* QelCrvUnspecSweepCx2::GetViewingDir() {
  EnsureBuilt();
  if (_Frame == nullptr) QelVyrRaiseNull();
  const QelMathDirection* direction = _Frame->GetViewingDirection();
  if (direction == nullptr) return nullptr;
  // The result points into a member of this object, so the next call overwrites it.
  std::copy_n(direction->Data(), 3, _FrameViewing);
  return _FrameViewing;
}

void QelCrvUnspecSweepCx2::SetViewingDir(const double* direction) {
  if (direction == nullptr) return;
  QelRequireFinite(QelMathVector(direction), "direction", QelInputErrorClass::kOperator);
  if (_ViewingDirection == nullptr) _ViewingDirection = std::make_unique<double[]>(3);
  std::copy_n(direction, 3, _ViewingDirection.get());
  // The description keeps a pointer, so the direction is stored in a member first. An existing
  // frame is updated directly, and the description serves the next one built.
  _DescriptionViewing = QelMathDirection(QelMathVector(direction));
  if (_Frame != nullptr) _Frame->SetViewingDirection(_DescriptionViewing);
  _FrameDescription.viewingDirection = &_DescriptionViewing;
  _Dirty = true;
}

QelFrFProfile* QelCrvUnspecSweepCx2::GetMasterProfile() {
  EnsureBuilt();
  _Engine->RefuseQueryBelowFloor();
  return _Engine->GetMasterProfile();
}

void QelCrvUnspecSweepCx2::SetMovingFrame(QelFrFMovingFrame* frame) {
  ClearIfBuilt();
  if (frame == nullptr) QelVyrRaiseNull();
  QelFrFCompositeCurve* spine = frame->GetCcvMasterGuide();
  // A null _Spine means that the frame runs along the guide itself. ClassifyArcs depends on this,
  // as a separate spine sets canonic to 0.
  _Spine = spine == _Guide ? nullptr : spine;
  if (_FrameOwned) Remove(_Frame);
  _Frame = frame;
  // An imposed frame stays the caller's; only a frame owned before is removed.
  _FrameOwned = false;
  const QelMovingFrameStruct description = frame->GetMovingFrameStruct();
  _FrameDescription.type = description.type;
  _FrameDescription.viewingDirection = description.viewingDirection;
  _FrameDescription.domainDirections = description.domainDirections;
  _FrameDescription.binormalFollowing = description.binormalFollowing;
}

QelFrFMovingFrame* QelCrvUnspecSweepCx2::GetMovingFrame() {
  EnsureBuilt();
  return _Frame;
}

QelFrFProfile* QelCrvUnspecSweepCx2::GetProfileObject() {
  EnsureBuilt();
  _Engine->RefuseQueryBelowFloor();
  if (_BaseCurves == nullptr) QelVyrRaiseNull();
  return _BaseCurves->GetProfile(0);
}

double QelCrvUnspecSweepCx2::GetProfileParameter(bool& outside) {
  EnsureBuilt();
  _Engine->RefuseQueryBelowFloor();
  if (_BaseCurves == nullptr) QelVyrRaiseNull();
  const double w = _BaseCurves->GetProfile(0)->GetAttachedValue();
  // The valid range is 0 to 1, ends included. A value of 1.2 sets outside and returns 0.0, which
  // is also a valid parameter, so the flag must be read first.
  outside = w < 0.0 || w > 1.0;
  return outside ? 0.0 : w;
}

/// A mode above the last is ignored, as callers may pass one to keep the mode; a negative one is
/// refused, before anything changes.
void QelCrvUnspecSweepCx2::SetPositioningMode(int mode) {
  // For example, 7 returns here without effect, while -1 goes on to the check and is refused.
  if (mode == _RequestedMode || mode > kLastPositioningMode) return;
  RequirePositioningMode(mode);
  _PositioningMode = _RequestedMode = mode;
  _Dirty = true;
}

void QelCrvUnspecSweepCx2::SetIndexOfPackCrvInCcv(QelRawCollint* indices) {
  // The list is copied, so the caller keeps its own; null drops the stored one.
  _PackedIndices.reset(indices != nullptr ? new QelRawCollint(*indices) : nullptr);
}

// A changed law must reach exact pieces too, so it redoes the canonic construction.
void QelCrvUnspecSweepCx2::SetAngularLaw(QelLaw* law, QelGeometry* reference) {
  if (_Engine->GetShape() != nullptr) DestroyCanonicData();
  // The reference comes before the law, so if making the element throws, the former law is still
  // in place. A null reference selects the element made on the guide's supports.
  SetReferenceGeometry(reference);
  _AngularLaw = law;
  _AngularLawChanged = true;
  QelAdvancedLawUtilities_WarnLawOffSweepParameter(law, "QelCrvUnspecSweep::SetAngularLaw");
  if (_CanonicAllowed) _CanonicRedo = true;
}

void QelCrvUnspecSweepCx2::SetAngularLaw(QelLaw* law, QelFrFRefElement* reference) {
  if (_Engine->GetShape() != nullptr) DestroyCanonicData();
  SetRefElement(reference);
  _AngularLaw = law;
  _AngularLawChanged = true;
  QelAdvancedLawUtilities_WarnLawOffSweepParameter(law, "QelCrvUnspecSweep::SetAngularLaw");
  if (_CanonicAllowed) _CanonicRedo = true;
}

void QelCrvUnspecSweepCx2::SetReferenceGeometry(QelGeometry* reference) {
  if (_Engine == nullptr) QelVyrRaiseNull();
  DestroyCanonicData();
  // An imposed element is forgotten, so the geometry always gives the element.
  _Reference = nullptr;
  _ReferenceOwned = false;
  if (reference == nullptr) {
    if (_Guide != nullptr) {
      CreateGuideRefElement();
      if (_Reference == nullptr) qelvyrerror();
    }
  } else {
    // An element made from a geometry belongs to this object, unlike one imposed through
    // SetRefElement.
    _Reference =
        CreateGeomRefElement(_Engine->GetFactory(), _Engine->GetSoftwareConfiguration(), reference);
    _ReferenceOwned = _Reference != nullptr;
  }
  _ReferenceChanged = true;
  _Dirty = true;
}

void QelCrvUnspecSweepCx2::SetRefElement(QelFrFRefElement* reference) {
  if (_Engine == nullptr) QelVyrRaiseNull();
  DestroyCanonicData();
  _Reference = reference;
  _ReferenceOwned = false;
  _ReferenceChanged = true;
  _Dirty = true;
  if (reference == nullptr && _Guide != nullptr) CreateGuideRefElement();
}

void QelCrvUnspecSweepCx2::SetScalingLaw(QelLaw* law) {
  if (_Engine == nullptr) QelVyrRaiseNull();
  // The law is kept without a use count, and null removes the scaling. A law that varies makes
  // ClassifyArc return 0 for each arc, so no exact piece is made.
  _ScalingLaw = law;
  _ScalingLawChanged = true;
  QelAdvancedLawUtilities_WarnLawOffSweepParameter(law, "QelCrvUnspecSweep::SetScalingLaw");
  if (_CanonicAllowed) _CanonicRedo = true;
}

void QelCrvUnspecSweepCx2::SetShapeAttachment(QelSectionSolverEngine* attachment) {
  // An attachment also switches exact pieces off, as ClassifyArcs sets the mode to 0 when one is
  // present.
  _Attachment = attachment;
  _Resynchronise = 1;
}

void QelCrvUnspecSweepCx2::ExtrapolateLaw(QelLaw*& law, bool& changed,
                                          QelFrFCompositeCurve* newGuide) {
  // A constant law has the same value along any guide, so it needs no extrapolation.
  if (law == nullptr || law->IsATypeOf(QelConstantLawType)) return;
  QelLaw* carried = law;
  if (ExtrapolLaw_Run(_Engine->GetFactory(), _Engine->GetSoftwareConfiguration(), _Guide, newGuide,
                      carried) != 0) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation,
                              "QelCanonicProfileSweep(Bad Extrapolation)");
  }
  // Only a new law gets a use count and an entry in the list. A replaced one stays listed until
  // destruction: after two guide changes that each make a new angular law, the list holds both.
  if (carried != law) {
    QelVyrSpecialAccess::IncUseCount(carried);
    _CreatedLaws.push_back(carried);
    law = carried;
  }
  changed = true;
}

void QelCrvUnspecSweepCx2::SetMasterGuide(QelFrFCompositeCurve* guide) {
  if (_Engine == nullptr) QelVyrRaiseNull();
  ClearIfBuilt();
  if (GetVyrLevel(_Engine->GetSoftwareConfiguration(), "dummy") >=
      QelVyrVersionLevel_Sweep_ExtrapolLawV2) {
    // This must run while _Guide is still the former guide, since the extrapolation goes from the
    // old guide to the new one. The member laws are passed by reference and replaced in place.
    ExtrapolateLaw(_AngularLaw, _AngularLawChanged, guide);
    ExtrapolateLaw(_ScalingLaw, _ScalingLawChanged, guide);
  }
  // Setting the same guide again leaves the reference count as it is. For another guide, the
  // attachment is told of both before the former one is released.
  if (guide != _Guide) {
    if (_Attachment != nullptr) _Attachment->SetMasterGuide(_Guide, guide);
    ReleaseCompositeCurve(_Guide);
    if (guide != nullptr) guide->AddRef();
  }
  _Guide = guide;
  _Dirty = true;
  // The element is made on the supports of the guide, so it can follow only once _Guide is the new
  // one.
  RebuildGuideRefElement();
}

void QelCrvUnspecSweepCx2::SetProfile(QelFrFCompositeCurve* profile) {
  if (profile == nullptr || _Engine == nullptr) QelVyrRaiseNull();
  ClearIfBuilt();
  auto indices = std::make_unique<QelRawCollint>();
  QelFrFCompositeCurve* packed = nullptr;
  CreateCompositeCurve_PackCcv(profile, packed, indices.get());
  // The profile is used as given when packing yields no chain.
  QelFrFCompositeCurve* used = packed != nullptr ? packed : profile;
  if (used != _Profile) {
    if (_Profile != nullptr) {
      const int left = _Profile->Release();
      if (_ProfileOwned && left > 0) ReleaseCompositeCurve(_Profile);
    }
    if (packed == nullptr) used->AddRef();  // a packed chain comes with its reference
    _Profile = used;
  } else if (packed != nullptr) {
    // Packing gave back the chain already held, so the extra reference is dropped.
    packed->Release();
  }
  _ProfileOwned = packed != nullptr;
  // The list of the former profile does not describe this one.
  SetIndexOfPackCrvInCcv(packed != nullptr ? indices.get() : nullptr);
  _Dirty = true;
  _Profile->SetSoftwareConfiguration(_Engine->GetSoftwareConfiguration());
}

}  // namespace galvorn
