// The build of the curve-unspecified front-end: its objects, the sweep constraint, the positioning
// of the profile, the smoothing of the frame and the checker of the result.

#include <cmath>
#include <memory>

#include "galvorn/core/object.h"
#include "galvorn/core/overrides.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/eval_command.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/model_extent.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "sweep/operator/engine/sweep_engine.h"
#include "sweep/operator/front_ends/curve_unspecified_sweep.h"
#include "sweep/operator/front_ends/profile_domain.h"
#include "sweep/operator/front_ends/sweep_inputs_release.h"

namespace galvorn {

// Builds in dependency order: the frame, the sets of guides and base curves, the coupling, then
// the shape made from them. Synchronize follows, because it needs the frame and base curves and
// prepares the constraint that BuildMultiShape passes on.
void QelCrvUnspecSweepCx2::BuildShape() {
  // `SetGuide` accepts a null guide.
  if (_Engine == nullptr || _Guide == nullptr || _Profile == nullptr) QelVyrRaiseNull();
  // A profile converted for another marched tolerance is converted again.
  if (_Engine->GetShape() != nullptr &&
      _Engine->GetSectionConversionDeviation() == _BuiltSectionDeviation) {
    // The shape is still valid for this conversion deviation, so only changed settings are
    // reapplied; the multi-shape and the shape smoothing are not built again.
    Synchronize();
    return;
  }
  // ClearIfBuilt does nothing without a shape, so ClearObjects runs as well to drop inputs left by
  // a build that stopped before its shape existed. It also sets _Resynchronise, which makes the
  // later Synchronize reapply the settings.
  ClearIfBuilt();
  ClearObjects(true);
  QelFrFCompositeCurve* inputs[2] = {_Guide, _Profile};
  RequireChainsWithin(2, inputs, GetSweepReach(*_Engine->GetFactory()), "curves");
  QelGeoFactory* factory = _Engine->GetFactory();
  QelSoftwareConfiguration* configuration = _Engine->GetSoftwareConfiguration();
  QelFrFObject setsContext(factory, configuration);
  QelFrFObject couplingContext(factory, configuration);
  if (GetVyrLevel(configuration, "SweepSetSoftwareConfiguration") >=
      QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV2) {
    couplingContext.SetSoftwareConfiguration(configuration);
  }
  // A frame that is still set after the clearing is reused as it stands.
  if (_Frame == nullptr) BuildFrame();

  QelFrFCompositeCurve* guides[1] = {_Guide};
  _Guides = CreateSetOfGuides(setsContext, 0, nullptr, 1, guides, 0, nullptr);
  _GuidesOwned = _Guides != nullptr;
  QelFrFCompositeCurve* profile = _Profile;
  // Recorded with the conversion it describes; the next call compares it with the engine's value
  // to decide between reuse and a rebuild.
  _BuiltSectionDeviation = _Engine->GetSectionConversionDeviation();
  _BaseCurves = CreateSetOfBaseCurves(setsContext, 1, &profile, -1, _BuiltSectionDeviation);
  if (_BaseCurves == nullptr) QelVyrRaiseNull();
  _BaseCurvesOwned = true;
  for (int i = 0; i < _BaseCurves->GetNumberOfProfiles(); ++i) {
    _BaseCurves->GetProfile(i)->SetSoftwareConfiguration(configuration);
  }
  // Only a separate spine needs a coupling, which ties it to the guide through the frame. Without
  // one the frame runs along the guide itself.
  if (_Spine != nullptr) {
    QelList<QelFrFCompositeCurve*> curves{_Spine, _Guide};
    _Coupling = CreateIntersectCoupling(couplingContext, &curves, _Frame, 1);
  }
  QelFrFSweepShape* shape = CreateCrvUnspecShape(factory, configuration, _Guides, _BaseCurves,
                                                 _Frame, _Coupling, nullptr, 0, nullptr);
  if (shape == nullptr) QelVyrRaiseNull();
  _Engine->SetShape(shape);
  // The redo flag is reset before Synchronize, which may raise it again by making a constraint.
  // The multi-shape is built only afterwards, from that constraint.
  _CanonicRedo = false;
  Synchronize();
  if (_CanonicAllowed) {
    BuildMultiShape();
  } else {
    _ArcTypes.clear();
  }
  // Comes last because the options go onto the chain of the multi-shape when there is one, and
  // onto that of the plain shape otherwise.
  ApplyShapeSmoothing();
}

// The frame follows the spine when there is one and the guide otherwise. It is marked as owned,
// which is what ReleaseSweepInputs is told when the objects are cleared.
void QelCrvUnspecSweepCx2::BuildFrame() {
  QelSoftwareConfiguration* configuration = _Engine->GetSoftwareConfiguration();
  QelFrFObject context(_Engine->GetFactory(), nullptr);
  if (GetVyrLevel(configuration, "SweepSetSoftwareConfiguration") >=
      QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV1) {
    context.SetSoftwareConfiguration(configuration);
  }
  // Either condition is enough: a recent level, or the engine's forced mode whatever the level.
  if (GetVyrLevel(configuration, "dummy") >=
          QelVyrVersionLevel_Sweep_MultipleViewingDirMovingFrame ||
      _Engine->IsMultipleViewingDirModeForced()) {
    _FrameDescription.domainDirections = 1;
  }
  _Frame = CreateMovingFrame(context, _Spine != nullptr ? _Spine : _Guide, _FrameDescription);
  if (_Frame == nullptr) QelVyrRaiseNull();
  _FrameOwned = true;
}

void QelCrvUnspecSweepCx2::BuildMultiShape() {
  if (!_CanonicAllowed) {
    _Engine->SetMultiShape(nullptr);
    return;
  }
  // Below this level the multi-shape is created without a configuration; ApplyShapeSmoothing hands
  // it to the shapes of the chain later, when smoothing is on.
  QelSoftwareConfiguration* configuration =
      _Engine->GetCachedLevel() >= QelVyrVersionLevel_Sweep_Well_Balanced_Samples
          ? _Engine->GetSoftwareConfiguration()
          : nullptr;
  // The slot is a member, not a local array, because the shapes go on reading it after this call
  // returns.
  _ConstraintSlot[0] = _Constraint;
  QelFrFSweepShape* multiShape = CreateCrvUnspecMultiShape(
      _Engine->GetFactory(), configuration, _Guides, _BaseCurves, _Frame, _Coupling,
      _Constraint != nullptr ? _ConstraintSlot : nullptr, _Constraint != nullptr ? 1 : 0);
  if (multiShape == nullptr) QelVyrRaiseNull();
  // The callbacks are set, and the multi-shape is registered with the engine, before
  // CanonicShapeConstruction runs.
  if (_Engine->GetFrFTopologyCallBacks() != nullptr) {
    multiShape->SetFrFTopologyCallBacks(_Engine->GetFrFTopologyCallBacks());
  }
  _Engine->SetMultiShape(multiShape);
  CanonicShapeConstruction();
}

void QelCrvUnspecSweepCx2::ApplyShapeSmoothing() {
  if (_Engine->GetSmoothOption() == 0) return;
  int count = 0;
  // Only the array returned by GetShapesInChain is freed here; the shapes in it are not. Entries
  // may be null and are skipped below.
  std::unique_ptr<QelFrFSweepShape*[]> chain;
  if (QelFrFSweepShape* multiShape = _Engine->GetMultiShape()) {
    chain.reset(multiShape->GetShapesInChain(count));
  } else if (QelFrFSweepShape* shape = Shape()) {
    chain.reset(shape->GetShapesInChain(count));
  } else {
    QelVyrRaiseNull();
  }
  for (int i = 0; i < count; ++i) {
    if (chain[i] == nullptr) continue;
    chain[i]->SetIntOptionC(_Engine->GetSmoothOption());
    chain[i]->SetRealOptionB(_Engine->GetSmoothAngleThreshold());
    if (_Engine->GetCachedLevel() < QelVyrVersionLevel_Sweep_Well_Balanced_Samples) {
      chain[i]->SetSoftwareConfiguration(_Engine->GetSoftwareConfiguration());
    }
  }
}

// ---- Clearing ----

void QelCrvUnspecSweepCx2::ClearObjects(bool keep) {
  // Whatever is built next has none of the settings yet, so the next Synchronize must reapply them
  // even when no change flag is set.
  _Resynchronise = 1;
  if (_Engine != nullptr && _CanonicAllowed) {
    _ArcTypes.clear();
    _Engine->SetCanonicDomains(nullptr);
    // The canonic pieces are destroyed while their multi-shape still exists; after its removal the
    // engine's pointer is set to null so that nothing reaches it.
    if (QelFrFSweepShape* multiShape = _Engine->GetMultiShape()) {
      CanonicShapeDestruction();
      Remove(multiShape);
    }
    _Engine->SetMultiShape(nullptr);
    _CanonicRedo = false;
  }
  if (_Engine != nullptr) {
    if (QelFrFSweepShape* shape = Shape()) Remove(shape);
    _Engine->SetShape(nullptr);
  }
  // The inputs go last, since the shapes removed above were created from them. The ownership flags
  // go along with the frame, guides and base curves, and `keep` is passed through.
  ReleaseSweepInputs(
      {_Coupling, _Frame, _FrameOwned, _Guides, _GuidesOwned, _BaseCurves, _BaseCurvesOwned},
      _Engine.get(), keep);
  // The packed-curve index list stays: it belongs to the profile, not to the built objects.
}

// Does nothing before the first build. Afterwards the engine's cached level decides whether
// ClearObjects is asked to keep or not.
void QelCrvUnspecSweepCx2::ClearIfBuilt() {
  if (_Engine == nullptr || _Engine->GetShape() == nullptr) return;
  ClearObjects(_Engine->GetCachedLevel() >= QelVyrVersionLevel_Sweep_SmartClearObjects);
}

// Removes only what this operator created: a constraint or reference whose owned flag is false is
// left alone. Both flags are then cleared, so a second call removes nothing.
void QelCrvUnspecSweepCx2::DestroyCanonicData() {
  if (_ConstraintOwned) {
    Remove(_Constraint);
    _ConstraintSlot[0] = nullptr;  // the shapes read the slot until the next synchronisation
  }
  if (_ReferenceOwned) Remove(_Reference);
  _ConstraintOwned = _ReferenceOwned = false;
}

// ---- Constraint and reference ----

void QelCrvUnspecSweepCx2::CreateSweepConstraintOnRef() {
  // An owned constraint is removed before its replacement is made. The new one carries no laws,
  // which is why Synchronize hands them over again after a call.
  if (_ConstraintOwned) Remove(_Constraint);
  _Constraint = CreateSweepConstraint(_Reference, nullptr, nullptr, nullptr, FrFG0, 1, 1);
  _ConstraintOwned = _Constraint != nullptr;
  // The shapes of the multi-shape chain still hold the former constraint, so Synchronize must
  // renew it there too.
  if (_CanonicAllowed) _CanonicRedo = true;
}

// Makes a reference only for a guide that lies on surfaces; otherwise _Reference and its owned
// flag stay as they were.
void QelCrvUnspecSweepCx2::CreateGuideRefElement() {
  if (_Guide == nullptr || _Engine == nullptr) return;
  if (!LiesOnSurfaces(_Guide)) return;
  const int level = _Engine->GetCachedLevel();
  // From this level on the reference is made with option 0; below it the engine's smoothing option
  // is converted to its public value and passed on.
  const int option =
      level >= QelVyrVersionLevel_Sweep_SmoothUnspec
          ? 0
          : QelFrFSmoothOptionConverter(_Engine->GetSmoothOption(), QelFrFSmoothOptionToPublic);
  _Reference = CreateCcvRefElement(_Engine->GetFactory(), _Guide, nullptr, option,
                                   _Engine->GetSmoothAngleThreshold(), level, 0, 1);
  _ReferenceOwned = _Reference != nullptr;
}

// Acts only on an owned reference that has a composite curve but no geometry. A reference supplied
// from outside is never dropped here.
void QelCrvUnspecSweepCx2::RebuildGuideRefElement() {
  if (_ReferenceOwned && _Reference != nullptr && _Reference->GetGeometry() == nullptr &&
      _Reference->GetCcv() != nullptr) {
    SetRefElement(nullptr);
  }
}

// ---- Synchronisation ----

void QelCrvUnspecSweepCx2::Synchronize() {
  // The order below matters: the constraint must exist before it receives laws, the laws before
  // the profile is placed, and the frame must be smoothed before the final placing. The canonic
  // pieces are redone last, from the settled state.
  if (_Engine == nullptr || _Frame == nullptr || _BaseCurves == nullptr) QelVyrRaiseNull();
  // Below this level a clearing does not force everything to be reapplied, so only the individual
  // change flags count.
  if (_Resynchronise != 0 && GetVyrLevel(_Engine->GetSoftwareConfiguration(), "dummy") <
                                 QelVyrVersionLevel_Sweep_SynchroAfterClearObjects) {
    _Resynchronise = 0;
  }
  const bool resynchronise = _Resynchronise != 0;
  if (_ViewingDirection != nullptr) {
    _Frame->SetViewingDirection(QelMathVector(_ViewingDirection.get()));
  }
  bool rebuilt = false;
  // A change of reference rebuilds the constraint even when the new reference is null; a
  // resynchronisation alone does so only when there is a reference.
  if (_ReferenceChanged || (_Reference != nullptr && resynchronise)) {
    CreateSweepConstraintOnRef();
    _ReferenceChanged = false;
    rebuilt = true;
  }
  // A rebuilt constraint has no laws yet: both are handed to it again.
  if (_AngularLaw != nullptr && (_AngularLawChanged || resynchronise || rebuilt)) {
    // A law can be set without any reference, and it still needs a constraint to carry it.
    if (_Constraint == nullptr) CreateSweepConstraintOnRef();
    if (_Constraint == nullptr) QelVyrRaiseNull();
    _Constraint->SetAngularLawPhi(_AngularLaw);
    _AngularLawChanged = false;
  }
  if (_ScalingLaw != nullptr && (_ScalingLawChanged || resynchronise || rebuilt)) {
    if (_Constraint == nullptr) CreateSweepConstraintOnRef();
    if (_Constraint == nullptr) QelVyrRaiseNull();
    _Constraint->SetScalingLaw(_ScalingLaw);
    _ScalingLawChanged = false;
  }
  QelFrFSweepShape* shape = Shape();
  if (_Constraint != nullptr && shape != nullptr) {
    // The slot is refilled on each pass, because the constraint it pointed to may just have been
    // replaced.
    _ConstraintSlot[0] = _Constraint;
    shape->SetShapeConstraints(1, _ConstraintSlot);
  }
  if (_Dirty || resynchronise) {
    PositionProfileGuarded();
    _Dirty = false;
  }
  ApplyFrameSmoothing();
  // ApplyFrameSmoothing raises _Dirty when it smooths a frame that was not smoothed before. The
  // axis computed above came from the unsmoothed frame, so the profile is placed again.
  if (_Dirty || resynchronise) {
    PositionProfileGuarded();
    _Dirty = false;
  }
  QelFrFSweepShape* multiShape = _Engine->GetMultiShape();
  // During BuildShape the multi-shape does not exist yet and this block is skipped;
  // BuildMultiShape does the work there. On later calls a new constraint goes to every non-null
  // shape of the chain.
  if (_CanonicAllowed && (_CanonicRedo || resynchronise) && multiShape != nullptr) {
    _CanonicRedo = false;
    if (_Constraint != nullptr) {
      int count = 0;
      std::unique_ptr<QelFrFSweepShape*[]> chain(multiShape->GetShapesInChain(count));
      _ConstraintSlot[0] = _Constraint;
      for (int i = 0; i < count; ++i) {
        if (chain[i] != nullptr) chain[i]->SetShapeConstraints(1, _ConstraintSlot);
      }
    }
    // The pieces were built with the former settings, so they are destroyed and constructed again.
    // Mode 0 skips this.
    if (_CanonicMode != 0) {
      CanonicShapeDestruction();
      CanonicShapeConstruction();
    }
  }
  if (_Attachment != nullptr) {
    if (shape != nullptr) shape->SetSectionSolverEngine(_Attachment);
    if (_CanonicAllowed && multiShape != nullptr) multiShape->SetSectionSolverEngine(_Attachment);
  }
  // Cleared only at the end, so a call that raises midway leaves the flag set and the next one
  // reapplies everything.
  _Resynchronise = 0;
}

// ---- Positioning ----

void QelCrvUnspecSweepCx2::PositionProfileGuarded() {
  if (_BaseCurves == nullptr) QelVyrRaiseNull();
  // The imposed axis is handed over before PositionProfile, whose default case depends on it being
  // there.
  if (_ProfilePosition != nullptr) _BaseCurves->SetProfileAxis(0, _ProfilePosition);
  // The profile is placed without the angular law, which the shape applies itself.
  QelLaw* law =
      _Constraint != nullptr ? const_cast<QelLaw*>(_Constraint->GetAngularLawPhi()) : nullptr;
  if (law != nullptr) _Constraint->SetAngularLawPhi(nullptr);
  // The destructor puts the law back even when PositionProfile raises, as it does in mode 2 for a
  // profile that cannot be placed. Without it the constraint would lose its law.
  struct PutBack {
    QelFrFShapeConstraint* constraint;
    QelLaw* law;
    ~PutBack() {
      if (law != nullptr) constraint->SetAngularLawPhi(law);
    }
  } putBack{_Constraint, law};
  PositionProfile();
}

// Finds the axis of the profile and its parameter `w` along the sweep. Mode 1 works at 0, modes 2
// and 4 place the profile against the guide and frame from the stored parameter, and mode 3 takes
// the axis from the profile's own plane.
void QelCrvUnspecSweepCx2::PositionProfile() {
  if (_Engine == nullptr || _BaseCurves == nullptr) QelVyrRaiseNull();
  QelGeoFactory* factory = _Engine->GetFactory();
  double w = _SweepParameter;
  QelFrFProfile* profile = _BaseCurves->GetProfile(0);
  if (profile == nullptr) QelVyrRaiseNull();
  QelMathAxis axis;
  switch (_PositioningMode) {
    case 1:
      w = 0.0;
      if (_ProfilePosition != nullptr) {
        axis = *_ProfilePosition;
      } else {
        // Without an imposed position, the local frame at parameter 0 becomes the profile's axis.
        _Engine->GetLocalFrame(0.0, axis, nullptr, nullptr);
      }
      break;
    case 2:
      if (!profile->ComputePositionOnFrame(factory, _Guide, _Frame, w, nullptr)) {
        throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidProfilePosition);
      }
      _Engine->GetLocalFrame(w, axis, nullptr, nullptr);
      break;
    case 4:
      profile->ComputePositionOnFrameVersioned(factory, _Guide, _Frame, w);
      _Engine->GetLocalFrame(w, axis, nullptr, nullptr);
      break;
    case 3:
      profile->ComputeAxisFromPlane();
      break;
    default:  // the imposed axis, handed over already
      qelvyrerror();
      break;
  }
  // Only these modes filled `axis`. In mode 3 and the default case it is still the initial one,
  // and writing it would overwrite the axis the profile already has.
  if (_PositioningMode == 1 || _PositioningMode == 2 || _PositioningMode == 4) {
    _BaseCurves->SetProfileAxis(0, &axis);
    _SweepParameter = w;
  }
  // The shapes are prepared after the axis and the attached value are set, so that they start from
  // the new position. GetSweepChecker later reads this value to find the profile's domain.
  profile->SetAttachedValue(w);
  if (QelFrFSweepShape* shape = Shape()) shape->PrepareShape();
  if (QelFrFSweepShape* multiShape = _Engine->GetMultiShape()) multiShape->PrepareShape();
}

// ---- Frame smoothing ----

void QelCrvUnspecSweepCx2::ApplyFrameSmoothing() {
  if (_Engine == nullptr || _Frame == nullptr) QelVyrRaiseNull();
  if (_Engine->GetSmoothOption() == 0) return;
  const int mode = ComputeSmoothingMode();
  if (mode == 0) return;
  // Read before the mode is overwritten, to tell a first smoothing from a repeated one.
  const int former = _Frame->GetSmoothingMode();
  _Frame->SetSmoothingMode(mode);
  if (_Engine->GetCachedLevel() >= QelVyrVersionLevel_Sweep_SmoothNeeded) {
    _Frame->SetExtrapolatedVertices(_Engine->GetExtrapolatedConnexions());
  }
  // A negative threshold means none was given, and the frame keeps its own value.
  if (_Engine->GetSmoothAngleThreshold() >= 0) {
    _Frame->SetSmoothingValue(_Engine->GetSmoothAngleThreshold());
  }
  // The profile was placed on the unsmoothed frame, so Synchronize must place it again. A frame
  // that already had a mode needs no second placing.
  if (former == 0) _Dirty = true;
}

// Returns 0 for no smoothing, 2 when spine and guide do not break at the same points, and 1
// otherwise. A mode already set on the frame is returned unchanged, so repeated calls agree.
int QelCrvUnspecSweepCx2::ComputeSmoothingMode() {
  if (_Engine == nullptr || _Frame == nullptr || _BaseCurves == nullptr) QelVyrRaiseNull();
  if (_Frame->GetSmoothingMode() != 0) return _Frame->GetSmoothingMode();

  QelFrFCompositeCurve* spine = _Frame->GetCcvMasterGuide();
  bool needed = true;
  if (spine != nullptr && spine->GetNumberOfCurves() >= 2) {
    // An open chain of 4 curves has 3 junctions; a closed one has 4, because its last curve also
    // meets the first.
    const int junctions = spine->GetNumberOfCurves() - 1 + (spine->IsClosed() ? 1 : 0);
    int* orders = nullptr;
    int discontinuous = 0, tooCurved = 0, onlyTangent = 0, newTolerance = 0;
    _Engine->AnalyseProfileContinuity(spine, 0, orders, discontinuous, tooCurved, onlyTangent,
                                      newTolerance);
    // Takes ownership of the array filled by the analysis, so every return below frees it.
    const std::unique_ptr<int[]> continuity(orders);
    // Before the newer analysis every spine of several curves is smoothed.
    if (newTolerance == 0 || continuity == nullptr || discontinuous != 0 || tooCurved != 0) {
      // Breaks in tangent or excessive bends always need smoothing. With no tangent-only junction
      // there is nothing to smooth; with some, BreaksNeedSmoothing looks at them one by one.
      needed = true;
    } else if (onlyTangent == 0) {
      needed = false;
    } else {
      needed = BreaksNeedSmoothing(continuity.get(), junctions);
    }
  }
  if (!needed) return 0;
  // `needed` is still true for a missing or single-curve spine, since the analysis was skipped.
  // Such a spine is answered with 0.
  if (spine == nullptr || spine->GetNumberOfCurves() < 2) {
    qelvyrerror();
    return 0;
  }
  if (_Guide == nullptr || _Spine == nullptr) return 1;
  // With different numbers of curves the junctions cannot be paired by index.
  if (_Guide->GetNumberOfCurves() != _Spine->GetNumberOfCurves()) return 2;
  // The junctions of the spine, the closing one included, against the guide's.
  const int junctions = _Spine->GetNumberOfCurves() - 1 + (_Spine->IsClosed() ? 1 : 0);
  const double halfResolution = 0.5 * _Engine->GetFactory()->GetResolution(0);
  // The end of spine curve i is compared with the matching end of guide curve i, which is its low
  // limit when the guide runs in reverse. With a resolution of 0.001, a gap of 0.0006 gives 2 and
  // one of 0.0004 passes.
  for (int i = 0; i < junctions; ++i) {
    const QelMathPoint onSpine =
        _Spine->EvalPoint(QelFrFCCvParam(i, _Spine->GetCurveLimits(i).GetHigh()));
    const QelCrvLimits limits = _Guide->GetCurveLimits(i);
    const QelMathPoint onGuide = _Guide->EvalPoint(
        QelFrFCCvParam(i, _GuideOrientation == -1 ? limits.GetLow() : limits.GetHigh()));
    if ((onSpine - onGuide).Norm() > halfResolution) return 2;
  }
  return 1;
}

// Answers false only when every condition below is met; any doubt means smoothing. The caller must
// have checked that the frame's master guide exists, as it is used here without a test.
bool QelCrvUnspecSweepCx2::BreaksNeedSmoothing(const int* continuity, int junctions) {
  const QelTolerance& tolerance = _Engine->GetFactory() != nullptr
                                      ? *_Engine->GetFactory()->GetTolerance()
                                      : QelGetDefaultTolerance();
  const double angle = tolerance.GetFineRatio();
  const double ratio = tolerance.GetZeroRatio() / tolerance.GetSquaredScale();
  const QelMathDirection* viewing = _Frame->GetViewingDirection();
  QelFrFProfile* profile = _BaseCurves->GetProfile(0);
  const QelMathPlane* plane = profile != nullptr ? profile->GetPlane() : nullptr;
  if (_Constraint != nullptr || viewing == nullptr || _Spine != nullptr || plane == nullptr) {
    return true;
  }
  const QelMathVector v = *viewing;
  const double planeAngle = QelMathVector(plane->GetNormal()).GetAngleTo(v);
  // The plane's normal may point along the viewing direction or against it, so angles near 0 and
  // near pi are both accepted.
  if (!(planeAngle < angle || QelPI - planeAngle < angle)) return true;

  QelFrFCompositeCurve* spine = _Frame->GetCcvMasterGuide();
  const int curves = spine->GetNumberOfCurves();
  // The unit tangent and the part of the second derivative across it, per unit of speed.
  const auto tangentAndBend = [&](int curve, const QelCrvParam& at, QelMathVector& t,
                                  QelMathVector& k) {
    QelMathPoint point;
    QelMathVector d1, d2;
    spine->Eval(QelFrFCCvParam(curve, at), QelCrvEvalCommand::EvalUpToSecondDerivative, &point, &d1,
                &d2);
    // At a point of zero speed the vectors are left undivided, which avoids a division by zero.
    const double speed = d1.Norm();
    t = speed > 0 ? d1 / speed : d1;
    k = speed > 0 ? d2 / speed : d2;
    k = k - t * k.Dot(t);
  };
  for (int i = 0; i < junctions; ++i) {
    if (continuity[i] != 1) continue;
    // At the closing junction the next curve is the first: with 3 curves, i = 2 gives 0.
    const int next = i + 1 < curves ? i + 1 : 0;
    QelMathVector t1, k1, t2, k2;
    tangentAndBend(i, spine->GetCurveLimits(i).GetHigh(), t1, k1);
    tangentAndBend(next, spine->GetCurveLimits(next).GetLow(), t2, k2);
    if (std::fabs(v.GetAngleTo(t2) - QelPIBY2) > angle) return true;
    // The product vanishes when v x k is parallel to the tangent. For v = (0,0,1), t2 = (1,0,0)
    // and k1 = (0,2,0), v x k1 is (-2,0,0) and the result is zero. `ratio` bounds a squared
    // length, hence SquareNorm.
    if (t2.Cross(v.Cross(k1)).SquareNorm() > ratio || t2.Cross(v.Cross(k2)).SquareNorm() > ratio) {
      return true;
    }
  }
  return false;
}

// ---- Checker ----

QelCrvUnspecSweepCx2::InputsOnResult QelCrvUnspecSweepCx2::InputsLyingOnTheResult() const {
  InputsOnResult onResult;
  // Mode 1 without an imposed position takes the frame at the guide's start for the profile's own
  // axis: the profile is the first section wherever it is drawn, touching the guide or not.
  onResult.profile = _PositioningMode == 1 && _ProfilePosition == nullptr;
  QelGeoFactory* factory = _Engine->GetFactory();
  try {
    QelFrFDistanceMinCcvCcv contact(factory, _Profile, _Guide, _Engine->GetSoftwareConfiguration());
    contact.Run();
    // Index 2 is the guide, the second chain given to the distance.
    const QelFrFCCvParam* onGuide = contact.GetResultingCCVParam(2);
    const double resolution = factory->GetResolution(0);
    // When the inputs do not touch, the guide is not reported and the profile counts only through
    // the mode 1 case above.
    if (onGuide == nullptr || contact.GetMinDist() > resolution) return onResult;
    onResult.guide = true;
    QelFrFCCvParam start, end;
    _Guide->GetLimits(start, end);
    // Points are compared, not parameters, so a contact at the end of a closed guide also counts
    // as its start.
    const bool atStart =
        _Guide->EvalPoint(*onGuide).DistanceTo(_Guide->EvalPoint(start)) <= resolution;
    // Modes 2 and 4 leave the profile where it meets the guide. Mode 3 keeps its own plane without
    // a place along the guide, and mode 1 with an imposed position carries the profile from that
    // position: such a profile is taken for the first section only when it touches the guide's
    // start.
    onResult.profile = onResult.profile || _PositioningMode == 2 || _PositioningMode == 4 ||
                       ((_PositioningMode == 1 || _PositioningMode == 3) && atStart);
  } catch (const QelError&) {
    // a failed distance leaves the guide unmeasured, as its check was
  }
  return onResult;
}

// The extra test applies only from this level on, and only when the engine marched past its
// tolerance at the least step; other runs end with the base class.
void QelCrvUnspecSweepCx2::Run() {
  QelGeneralizedSweepSurface::Run();
  if (_Engine == nullptr ||
      _Engine->GetCachedLevel() < QelVyrVersionLevel_Sweep_LeastStepHeldCurvesMeasured ||
      !_Engine->MarchedPastToleranceAtLeastStep())
    return;
  // What the checker measures: the guide where the profile touches it, the profile where it is
  // the first section or one along the guide.
  const InputsOnResult onResult = InputsLyingOnTheResult();
  QelFrFCompositeCurve* guides[1] = {_Guide};
  QelFrFCompositeCurve* sections[1] = {_Profile};
  // An input that need not lie on the result is passed as an empty span, so it cannot cause a
  // refusal.
  _Engine->RefuseHeldCurvesOffTolerance(
      onResult.guide ? std::span(guides) : std::span(guides).first(0),
      onResult.profile ? std::span(sections) : std::span(sections).first(0));
}

// Returns null before a build or when any arc has a nonzero type. Otherwise each call makes a new
// checker, hands it to the engine and returns the engine's pointer.
QelFrFSweepChecker* QelCrvUnspecSweepCx2::GetSweepChecker() {
  if (_Engine == nullptr || _Guide == nullptr || _BaseCurves == nullptr) QelVyrRaiseNull();
  if (_Engine->GetShape() == nullptr) return nullptr;
  for (const int type : _ArcTypes) {
    if (type != 0) return nullptr;  // exact pieces are not checked
  }
  // A copy, which never builds canonic results, has no multi-shape: its profile lies in no
  // domain.
  const InputsOnResult onResult = InputsLyingOnTheResult();
  // A profile measured without a place of its own along the guide (mode 3) is the first section.
  const double w = _BaseCurves->GetProfile(0)->GetAttachedValue();
  // With w = -1, a profile counted as on the result is looked up at 0; one that is not keeps -1
  // and gets domain -1.
  const int domain =
      ProfileDomainIndex(_Engine->GetMultiShape(), w < 0 && onResult.profile ? 0.0 : w);
  QelFrFCompositeCurve* guides[1] = {_Guide};
  QelFrFCompositeCurve* profiles[1] = {_Profile};
  int orientations[1] = {1};
  int domains[1] = {domain};
  // Held by a unique_ptr while it is configured, so a raise on the way deletes it. The release
  // below passes it to the engine.
  auto checker = std::make_unique<QelFrFSweepChecker>(
      _Engine->GetFactory(), 1, guides, 1, profiles, orientations, _GuideOrientation, 0, 0, domains,
      0, 0, nullptr, _Engine->GetSoftwareConfiguration());
  _Engine->ApplyCheckerOptions(checker.get());
  if (_PackedIndices != nullptr) checker->SetIndexOfPackCrvInCcv(*_PackedIndices);
  // The profile may be drawn away from the guide and carried to it, so neither input need lie on
  // the result. One that does is measured: reporting 0 for it would hide a result off it.
  if (!onResult.guide) checker->RemoveExternalCheckOnGuide();
  checker->SetSurfacesType(kCurveUnspecifiedSweep);
  if (!onResult.profile) checker->RemoveExternalCheckOnProfile();
  checker->SetSpine(_Spine);
  int orders[1] = {0};
  checker->SetGuideOrders(orders);
  _Engine->FillSweepChecker(checker.release());
  return _Engine->GetSweepChecker();
}

}  // namespace galvorn
