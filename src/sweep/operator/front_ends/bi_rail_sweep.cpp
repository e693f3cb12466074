/*
 * Holds the two guides, the spine and the profile of a sweep along two rails, and keeps the shape
 * in its engine in step with them. Setters mostly store their input and raise a dirty flag, and
 * the queries that need a built state go through EnsureBuilt, which builds on first use and
 * synchronises afterwards. Synchronising pushes the stored viewing direction, axis and anchors
 * down to the frame and base curves, then places the profile afresh. A change of master guide or
 * frame instead clears the built objects, so the next query builds again. Clearing must come
 * before the engine is destroyed, because the shapes are reached through it.
 */
#include "sweep/operator/front_ends/bi_rail_sweep.h"

#include <algorithm>

#include "galvorn/core/object.h"
#include "galvorn/core/overrides.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "sweep/operator/engine/sweep_engine.h"
#include "sweep/operator/front_ends/sweep_inputs_release.h"

namespace galvorn {

namespace {

[[noreturn]] void RaiseGeometric(const char* message) {
  throw QelGeoOpInError(message, "QelGeometricOperators");
}

/// A unit copy of `v`: a vector already of squared length 1 is kept bit for bit, a null one
/// becomes (1, 0, 0).
QelMathVector Unit(const QelMathVector& v) { return v.SquareNorm() == 1.0 ? v : v.Normalized(); }

/// The positioning modes are numbered 0 to 5.
constexpr int kLastPositioningMode = 5;

/// The mode, or `QelFrFOpeInputError` 0x20008 "PositioningMode" for a number that no positioning
/// has: kept, it placed the profile as mode 4 does, without the contact check of mode 5.
int RequirePositioningMode(int mode) {
  // Both bounds are accepted, so 0 and 5 pass while -1 and 6 raise.
  QelRequireBetween(mode, 0, kLastPositioningMode, "PositioningMode",
                    QelInputErrorClass::kOperator);
  return mode;
}

}  // namespace

// The mode is checked in the initialiser list, before any AddRef, so a refused mode leaves the
// reference counts of the curves as they were.
QelBiRailSweepCx2::QelBiRailSweepCx2(QelGeoFactory* factory, QelFrFCompositeCurve** guides,
                                     QelFrFCompositeCurve* profile, int positioningMode,
                                     bool profileOwned)
    : _Factory(factory),
      _Guide1(guides[0]),
      _Guide2(guides[1]),
      _Profile(profile),
      _PositioningMode(RequirePositioningMode(positioningMode)),
      _ContactCheck(positioningMode == 5),
      _ProfileOwned(profileOwned) {
  if (_Guide1 != nullptr) _Guide1->AddRef();
  if (_Guide2 != nullptr) _Guide2->AddRef();
  if (_Profile != nullptr) _Profile->AddRef();
  _Engine = std::make_unique<QelGeneralizedSweepSurfaceCx2>(factory, nullptr, this);
  InitDefaults();
}

// Position, anchors, viewing direction and packed indices are not taken over: InitDefaults gives
// the copy empty ones.
QelBiRailSweepCx2::QelBiRailSweepCx2(QelBiRailSweepCx2& source)
    : _Factory(source._Factory),
      _Guide1(source._Guide1),
      _Guide2(source._Guide2),
      _Spine(source._Spine),
      _Profile(source._Profile),
      _ScalingMode(source._ScalingMode),
      _ContactCheck(source._ContactCheck) {
  // The frame first: a source that never built its frame raises "MovingFrame",
  // "QelFrFMovingFrame" before any reference is taken.
  QelFrFMovingFrame* frame = CreateMovingFrame(source._Frame, 1);
  _Engine = std::make_unique<QelGeneralizedSweepSurfaceCx2>(_Factory, nullptr, this);
  _Engine->SetSoftwareConfiguration(source._Engine->GetSoftwareConfiguration());
  // The pointers were copied raw above; the copy needs its own reference on each, since its
  // destructor releases them independently of the source.
  for (QelFrFCompositeCurve* curve : {_Guide1, _Guide2, _Spine, _Profile}) {
    if (curve != nullptr) curve->AddRef();
  }
  InitDefaults();
  // Must follow InitDefaults, which sets the frame to null and its owned flag to false; set
  // earlier, the duplicate would be lost.
  _Frame = frame;
  _FrameOwned = true;
}

QelBiRailSweepCx2::~QelBiRailSweepCx2() {
  // Needs the engine alive, as the shapes to remove are found through it; the curves are released
  // only after both are gone.
  ClearObjects(false);
  _Engine.reset();
  ReleaseCompositeCurve(_Guide1);
  ReleaseCompositeCurve(_Guide2);
  ReleaseCompositeCurve(_Spine);
  if (_Profile != nullptr) {
    // An owned profile carries the creator's reference besides the one taken in the constructor.
    // With a count of 2, Release leaves 1 and the second release drops that last one; if nothing
    // is left after the first, the pointer must not be touched again.
    const int left = _Profile->Release();
    if (_ProfileOwned && left > 0) ReleaseCompositeCurve(_Profile);
    _Profile = nullptr;
  }
  ResetUseCount();
}

// Overwrites pointers and owned flags without freeing anything, so it is meant for construction,
// when no built object is held yet.
void QelBiRailSweepCx2::InitDefaults() {
  _Frame = nullptr;
  _Guides = nullptr;
  _Coupling = nullptr;
  _BaseCurves = nullptr;
  _FrameOwned = _GuidesOwned = _BaseCurvesOwned = false;
  _ProfilePosition = nullptr;
  _PackedIndices.reset();
  _Dirty = true;
  _ProfileOrientation = 1;
  _ViewingDirection.reset();
  _HasAnchors = false;
  _Resynchronise = false;
  // The coupling mode is read from the current record on each construction, so a copy follows the
  // record in force when it is made and not its source.
  const QelFrFOpeZAP* record = GetCurrentFrFOpeZAP();
  _CouplingMode = record != nullptr && record->biRailFlag ? 4 : 2;
}

// Points the counter back at this object's own field as well as zeroing it, so later increments
// and decrements act on that field.
int* QelBiRailSweepCx2::ResetUseCount() {
  _UseCount = 0;
  _UseCountPointer = &_UseCount;
  return _UseCountPointer;
}

void QelBiRailSweepCx2::RaiseError(QelError* error) {
  if (error == nullptr) QelVyrRaiseNull();
  error->Throw();
}

QelFrFSweepShape* QelBiRailSweepCx2::Shape() const {
  return _Engine != nullptr ? dynamic_cast<QelFrFSweepShape*>(_Engine->GetShape()) : nullptr;
}

// Dereferences the engine without a test; callers that may run without one check it first.
void QelBiRailSweepCx2::EnsureBuilt() {
  if (_Engine->GetShape() != nullptr) {
    Synchronize();
  } else {
    BuildShape();
  }
}

// ---- Setters ----

void QelBiRailSweepCx2::SetSmoothOption(int option) {
  const int former = _Engine->GetSmoothOption();
  _Engine->SetSmoothOption(option);
  // The new option is stored in either case; the built objects are dropped only for a real change,
  // and only from the level at which the option matters to them.
  if (former != option && _Engine->GetCachedLevel() >= QelVyrVersionLevel_Sweep_SmoothV2) {
    ClearIfBuilt();
  }
}

// Only the pointer is kept, so the axis must stay alive until it has been handed to the base
// curves by a synchronisation. Mode 0 goes with it: PositionProfile then returns at once and does
// not overwrite the given axis.
void QelBiRailSweepCx2::SetProfilePosition(QelMathAxis* position) {
  if (position) QelRequireFinite(*position, "position", QelInputErrorClass::kOperator);
  _ProfilePosition = position;
  _PositioningMode = 0;
  _Dirty = true;
}

const double* QelBiRailSweepCx2::GetViewingDir() {
  if (_Engine == nullptr) QelVyrRaiseNull();
  EnsureBuilt();
  if (_Frame == nullptr) QelVyrRaiseNull();
  const QelMathDirection* direction = _Frame->GetViewingDirection();
  if (direction == nullptr) return nullptr;
  // The result points into a member buffer: it lives as long as this object and is overwritten by
  // the next call, so a caller that needs to keep it copies the three values.
  std::copy_n(direction->Data(), 3, _FrameViewing);
  return _FrameViewing;
}

// A null direction leaves the former one in force. The values are copied, and they are kept even
// when a frame exists, because Synchronize applies them again to whatever frame is then current.
void QelBiRailSweepCx2::SetViewingDir(const double* direction) {
  if (direction == nullptr) return;
  QelRequireFinite(QelMathVector(direction), "direction", QelInputErrorClass::kOperator);
  if (_ViewingDirection == nullptr) _ViewingDirection = std::make_unique<double[]>(3);
  std::copy_n(direction, 3, _ViewingDirection.get());
  if (_Frame != nullptr) _Frame->SetViewingDirection(QelMathVector(direction));
  _Dirty = true;
}

void QelBiRailSweepCx2::SetMasterGuide(QelFrFCompositeCurve* guide) {
  if (guide == nullptr) return;
  if (_Guide1 != nullptr && _Guide1->IsSameAs(guide)) return;
  // Clearing comes before the swap, so the objects built on the former guide go while that guide
  // is still referenced.
  ClearIfBuilt();
  guide->AddRef();
  ReleaseCompositeCurve(_Guide1);
  _Guide1 = guide;
  _Dirty = true;
}

void QelBiRailSweepCx2::SetMovingFrame(QelFrFMovingFrame* frame) {
  if (frame == nullptr) return;
  ClearIfBuilt();
  QelFrFCompositeCurve* spine = frame->GetCcvMasterGuide();
  // A spine that is guide 1 itself is stored as null, since guide 1 already has its reference.
  if (spine == _Guide1) spine = nullptr;
  // The new reference is taken before the old one is dropped: if the frame brings the same spine
  // again, its count cannot fall to zero in between.
  if (spine != nullptr) spine->AddRef();
  ReleaseCompositeCurve(_Spine);
  _Spine = spine;
  // A frame still owned here is removed before its pointer is replaced. The new one belongs to the
  // caller, hence the cleared flag.
  if (_FrameOwned) Remove(_Frame);
  _Frame = frame;
  _FrameOwned = false;
}

QelFrFMovingFrame* QelBiRailSweepCx2::GetMovingFrame() {
  if (_Frame == nullptr) BuildShape();
  return _Frame;
}

/// A mode above the last is ignored, as callers may pass one to keep the mode; a negative one is
/// refused, before anything changes.
void QelBiRailSweepCx2::SetPositioningMode(int mode) {
  if (mode == _PositioningMode || mode > kLastPositioningMode) return;
  RequirePositioningMode(mode);
  _PositioningMode = mode;
  _ContactCheck = mode == 5;
  _Dirty = true;
}

void QelBiRailSweepCx2::SetAnchorPoints(const QelMathPoint& onFirstGuide,
                                        const QelMathPoint& onSecondGuide) {
  // Both points are checked before either is stored, so a bad second point leaves the former pair
  // whole.
  QelRequireFinite(onFirstGuide, "onFirstGuide", QelInputErrorClass::kOperator);
  QelRequireFinite(onSecondGuide, "onSecondGuide", QelInputErrorClass::kOperator);
  _Anchor1 = onFirstGuide;
  _Anchor2 = onSecondGuide;
  _HasAnchors = true;
  _Dirty = true;
}

// Keeps a private copy, so the caller's collection may change or go afterwards; null discards the
// stored one.
void QelBiRailSweepCx2::SetIndexOfPackCrvInCcv(QelRawCollint* indices) {
  _PackedIndices.reset(indices != nullptr ? new QelRawCollint(*indices) : nullptr);
}

int QelBiRailSweepCx2::GetProfileOrientation() {
  if (_Engine == nullptr) QelVyrRaiseNull();
  // The orientation is settled while the profile is being placed, so the sweep has to be built or
  // synchronised before it is read.
  EnsureBuilt();
  _Engine->RefuseQueryBelowFloor();
  return _ProfileOrientation;
}

void QelBiRailSweepCx2::SetScalingMode(int mode) {
  // The mode is stored even without an engine or a shape; shapes that already exist are told only
  // when the value differs.
  const bool changed = mode != _ScalingMode;
  _ScalingMode = mode;
  if (!changed || _Engine == nullptr) return;
  if (QelFrFSweepShape* shape = Shape()) shape->SetShapeOptionB(mode);
  if (QelFrFSweepShape* multiShape = _Engine->GetMultiShape()) {
    multiShape->SetShapeOptionB(mode);
    multiShape->PrepareShape();
  }
}

// ---- Clearing and synchronisation ----

void QelBiRailSweepCx2::ClearObjects(bool keep) {
  // Marks that the inputs must be applied again to whatever is built next, even if no setter is
  // called in between.
  _Resynchronise = true;
  if (_Engine != nullptr) {
    if (auto* shape = Shape()) Remove(shape);
    _Engine->SetShape(nullptr);
    if (_Engine->GetMultiShape() != nullptr) {
      // Comes before the multi-shape is removed, while the engine still holds it.
      CanonicShapeDestruction();
      QelFrFSweepShape* multiShape = _Engine->GetMultiShape();
      Remove(multiShape);
      _Engine->SetMultiShape(nullptr);
    }
  }
  ReleaseSweepInputs(
      {_Coupling, _Frame, _FrameOwned, _Guides, _GuidesOwned, _BaseCurves, _BaseCurvesOwned},
      _Engine.get(), keep);
}

void QelBiRailSweepCx2::ClearIfBuilt() {
  if (_Engine == nullptr || _Engine->GetShape() == nullptr) return;
  // The level decides whether the release of the inputs runs in its keeping form; older levels
  // pass false.
  ClearObjects(_Engine->GetCachedLevel() >= QelVyrVersionLevel_Sweep_SmartClearObjects);
}

void QelBiRailSweepCx2::Synchronize() {
  const short level = _Engine != nullptr && _Engine->GetSoftwareConfiguration() != nullptr
                          ? GetVyrLevel(_Engine->GetSoftwareConfiguration(), "dummy")
                          : 0;
  // Below this level a clearing alone does not move the profile: with _Dirty false and
  // _Resynchronise true, the flag falls here and the block below is skipped. From this level on,
  // the same state places the profile again. Without a configuration the level counts as 0.
  if (_Resynchronise && level < QelVyrVersionLevel_Sweep_SynchroAfterClearObjects) {
    _Resynchronise = false;
  }
  // Applied on every call, dirty or not, and ahead of the placement, which reads the frame.
  if (_ViewingDirection != nullptr) {
    if (_Frame == nullptr) QelVyrRaiseNull();
    _Frame->SetViewingDirection(QelMathVector(_ViewingDirection.get()));
  }
  if (_Dirty || _Resynchronise) {
    if (_ProfilePosition != nullptr && _BaseCurves != nullptr) {
      _BaseCurves->SetProfileAxis(0, _ProfilePosition);
    }
    // Anchors set after the first build reach the profile here, before it is placed.
    if (_HasAnchors && _BaseCurves != nullptr) {
      QelFrFProfile* profile = _BaseCurves->GetProfile(0);
      if (profile == nullptr) QelVyrRaiseNull();
      profile->SetStartPoint(_Anchor1);
      profile->SetEndPoint(_Anchor2);
    }
    // _Dirty falls only after this returns, so a placement that throws is tried again at the next
    // synchronisation.
    PositionProfile();
    _Dirty = false;
  }
  _Resynchronise = false;
}

// ---- Positioning ----

void QelBiRailSweepCx2::OrientAxisFromPlane(QelFrFProfile& profile) {
  const QelMathAxis* found = profile.GetAxis();
  if (found == nullptr) return;
  QelMathAxis frame;
  // The axis is compared with the frame at parameter 0: its third direction judges the normal, its
  // first the sense of the chord.
  _Engine->GetLocalFrame(0.0, frame, nullptr, nullptr);
  QelMathVector u = found->GetFirstDirection();
  QelMathVector normal = found->GetThirdDirection();
  QelMathPoint origin = found->GetOrigin();
  const bool turned = normal.Dot(frame.GetThirdDirection()) < 0;
  if (turned) normal = -normal;
  const bool anchorsKeepSense =
      _HasAnchors &&
      _Engine->GetCachedLevel() >= QelVyrVersionLevel_Sweep_BirailWithAnchorPoints_NoInversion;
  const bool inverted = u.Dot(frame.GetFirstDirection()) < 0 && !anchorsKeepSense;
  // An axis that already agrees is left exactly as the profile computed it, without being rebuilt
  // from cross products.
  if (!turned && !inverted) return;
  if (inverted) {
    u = Unit(-u);
    // Overwrites the origin with the profile's end point, since a reversed chord has to start from
    // the other end.
    profile.GetEndPoint(origin);
    _ProfileOrientation = -1;
  }
  // Rebuilds the second direction from the corrected pair. With u (1, 0, 0), a found normal (0, 0,
  // -1) and a frame whose third direction is (0, 0, 1), the normal turns to (0, 0, 1) and v
  // becomes (0, 1, 0); unturned it would be (0, -1, 0), the mirror image across the chord.
  const QelMathVector v = Unit(normal.Cross(u));
  QelMathAxis position;
  position.SetDirections(u, v, Unit(u.Cross(v)));
  position.SetOrigin(origin);
  _BaseCurves->SetProfileAxis(0, &position);
  if (QelFrFSweepShape* shape = Shape()) shape->SetShapeOptionA(_ProfileOrientation);
  if (QelFrFSweepShape* multiShape = _Engine->GetMultiShape()) {
    multiShape->SetShapeOptionA(_ProfileOrientation);
    multiShape->PrepareShape();
  }
}

void QelBiRailSweepCx2::PositionProfile() {
  if (_Engine == nullptr || _BaseCurves == nullptr || _Factory == nullptr) QelVyrRaiseNull();
  QelFrFProfile* profile = _BaseCurves->GetProfile(0);
  if (profile == nullptr) QelVyrRaiseNull();
  double w = -1.0;
  QelMathAxis frame;
  // Mode 0 keeps the axis already set, mode 1 uses the frame at 0, and mode 3 takes the axis from
  // the profile's plane. The others search for the parameter w on guide 1; when the search fails
  // only mode 2 refuses, while 4 and 5 go on with the value w then holds.
  switch (_PositioningMode) {
    case 0:
      return;
    case 1:
      _Engine->GetLocalFrame(0.0, frame, nullptr, nullptr);
      w = 0.0;
      break;
    case 3:
      profile->ComputeAxisFromPlane();
      OrientAxisFromPlane(*profile);
      if (QelFrFSweepShape* shape = Shape()) shape->PrepareShape();
      return;
    default:  // 2, 4 and 5: where the profile meets guide 1
      if (!profile->ComputePositionOnFrame(_Factory, _Guide1, _Frame, w, nullptr) &&
          _PositioningMode == 2) {
        throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidProfilePosition);
      }
      _Engine->GetLocalFrame(w, frame, nullptr, nullptr);
      break;
  }

  QelMathPoint p1, p2;
  profile->GetStartPoint(p1);
  profile->GetEndPoint(p2);
  // A chord shorter than the resolution gives no usable direction, and Unit would turn a null one
  // into (1, 0, 0), so such a profile is refused before the division.
  if (_Factory->GetResolution(0) > (p2 - p1).Norm()) {
    RaiseGeometric("GeoOpInSweepClosedProfile_ERR_3006");
  }
  QelMathVector u = Unit(p2 - p1);
  QelMathPoint origin = p1;
  // The chord runs from guide 1 to guide 2 along the frame's first direction; against it the
  // profile is inverted, unless its anchors fix the sense.
  _ProfileOrientation = 1;
  const bool anchorsKeepSense =
      _HasAnchors &&
      _Engine->GetCachedLevel() >= QelVyrVersionLevel_Sweep_BirailWithAnchorPoints_NoInversion;
  // With p1 (10, 0, 0), p2 (0, 0, 0) and a frame running along (1, 0, 0), u is (-1, 0, 0) and the
  // dot product -1: u becomes (1, 0, 0), the orientation -1 and the origin p2. Anchors, from the
  // level tested above, keep u, p1 and orientation 1.
  if (u.Dot(frame.GetFirstDirection()) < 0 && !anchorsKeepSense) {
    u = Unit(-u);
    _ProfileOrientation = -1;
    origin = p2;
  }
  // The chord is kept exactly and the other two directions adapt to it. For u (0.6, 0, 0.8) and a
  // frame third direction (0, 0, 1), the cross product is (0, 0.6, 0), which Unit brings to (0, 1,
  // 0); the third direction then tilts to (-0.8, 0, 0.6) and the axis stays orthonormal.
  const QelMathVector v = Unit(frame.GetThirdDirection().Cross(u));
  const QelMathVector third = Unit(u.Cross(v));
  QelMathAxis position;
  position.SetDirections(u, v, third);
  position.SetOrigin(origin);

  // The axis, the attached value and the orientation are all set before any PrepareShape below, so
  // that the shapes are prepared from the new placement.
  _BaseCurves->SetProfileAxis(0, &position);
  profile->SetAttachedValue(w);
  QelFrFSweepShape* shape = Shape();
  if (shape != nullptr) shape->SetShapeOptionA(_ProfileOrientation);
  if (QelFrFSweepShape* multiShape = _Engine->GetMultiShape()) {
    multiShape->SetShapeOptionA(_ProfileOrientation);
    multiShape->PrepareShape();
  }
  if (shape != nullptr) shape->PrepareShape();
}

}  // namespace galvorn
