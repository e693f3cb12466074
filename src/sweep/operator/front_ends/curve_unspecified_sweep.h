#pragma once

#include <memory>
#include <vector>

#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/operator/curve_unspecified_sweep.h"

namespace galvorn {

class QelFrFCoupling;
class QelFrFObject;
class QelFrFSetOfBaseCurves;
class QelFrFSetOfGuides;
class QelFrFShapeConstraint;
class QelFrFSweepShape;

/// The curve-unspecified front-end: one profile along one guide, oriented by the moving frame and
/// optionally by a sweep constraint that carries a reference element, an angular law and a scaling
/// law. When canonic construction is allowed it builds the multi-shape and the extruded results
/// itself, exact on the line and circle arcs of the guide.
///
/// One reference is held on the guide and the profile; the profile is owned too when packed. The
/// frame, the sets, the constraint and the reference element are owned as their flags say; laws
/// and the shape attachment are the caller's.
class QelCrvUnspecSweepCx2 : public QelCrvUnspecSweep {
 public:
  QelCrvUnspecSweepCx2(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                       QelFrFCompositeCurve* profile, int positioningMode, bool canonicAllowed,
                       bool profileOwned);
  /// Copies the inputs of `source` and duplicates its moving frame, built when needed. The copy
  /// never builds canonic results.
  explicit QelCrvUnspecSweepCx2(QelCrvUnspecSweepCx2& source);
  ~QelCrvUnspecSweepCx2() override;

  void SetSmoothOption(int option) override;
  void SetCanonicMode(int mode) override;
  void SetProfilePosition(QelMathAxis* position) override;
  const double* GetViewingDir() override;
  void SetViewingDir(const double* direction) override;
  QelFrFCompositeCurve* GetMasterGuide() override { return _Guide; }
  void SetMasterGuide(QelFrFCompositeCurve* guide) override;
  QelFrFProfile* GetMasterProfile() override;
  void SetProfile(QelFrFCompositeCurve* profile) override;
  void SetMovingFrame(QelFrFMovingFrame* frame) override;
  QelFrFMovingFrame* GetMovingFrame() override;
  QelFrFSweepChecker* GetSweepChecker() override;
  /// Runs the engine; from the level that says so, refuses a run that took its least step past its
  /// tolerance where the guides or the profiles held lie beyond it.
  void Run() override;
  QelGeneralizedSweepSurfaceCx2* GetEngine() override { return _Engine.get(); }
  QelGeneralizedSweepSurface* GetOwner() override { return this; }
  void BuildShape() override;
  bool IsSweepOperator() override { return true; }
  [[noreturn]] void RaiseError(QelError* error) override;
  int IncrementUseCount() override { return (*_UseCountPointer)++; }
  int DecrementUseCount() override { return --(*_UseCountPointer); }
  int* ResetUseCount() override;
  void CanonicShapeDestruction() override;

  void SetGuide(QelFrFCompositeCurve* guide) override { SetMasterGuide(guide); }
  QelFrFCompositeCurve* GetGuide() override { return _Guide; }
  QelFrFProfile* GetProfileObject() override;
  double GetProfileParameter(bool& outside) override;
  void SetPositioningMode(int mode) override;
  void SetIndexOfPackCrvInCcv(QelRawCollint* indices) override;
  void SetAngularLaw(QelLaw* law, QelGeometry* reference) override;
  void SetAngularLaw(QelLaw* law, QelFrFRefElement* reference) override;
  void SetReferenceGeometry(QelGeometry* reference) override;
  void SetRefElement(QelFrFRefElement* reference) override;
  void SetScalingLaw(QelLaw* law) override;
  void SetShapeAttachment(QelSectionSolverEngine* attachment) override;

  /// The per-arc types of the last canonic construction: 0 general, 1 line, 2 circle; empty
  /// without canonic construction.
  const std::vector<int>& GetArcTypes() const { return _ArcTypes; }

 private:
  /// Which inputs lie on the result and are measured by the checker: the guide when the profile
  /// touches it, the profile too when it also stays where it lies.
  struct InputsOnResult {
    bool guide = false;
    bool profile = false;
  };
  InputsOnResult InputsLyingOnTheResult() const;

  struct CanonicArcs;

  void InitDefaults();
  void ClearObjects(bool keep);
  void ClearIfBuilt();
  void DestroyCanonicData();
  void Synchronize();
  void BuildFrame();
  void BuildMultiShape();
  void ApplyShapeSmoothing();
  void CreateSweepConstraintOnRef();
  void CreateGuideRefElement();
  /// Rebuilds an owned reference element made on the guide's supports.
  void RebuildGuideRefElement();
  void PositionProfileGuarded();
  void PositionProfile();
  void ApplyFrameSmoothing();
  int ComputeSmoothingMode();
  /// Whether the frame's spine turns at its tangent-only junctions in a way the profile plane
  /// cannot follow without smoothing.
  bool BreaksNeedSmoothing(const int* continuity, int junctions);
  /// Carries a law that is not constant over to a new guide.
  void ExtrapolateLaw(QelLaw*& law, bool& changed, QelFrFCompositeCurve* newGuide);
  /// Build or synchronise.
  void EnsureBuilt();
  QelFrFSweepShape* Shape() const;

  // Canonic construction.
  void CanonicShapeConstruction();
  void ClassifyArcs(CanonicArcs& arcs);
  int ClassifyArc(CanonicArcs& arcs, int i);
  void ComputeGuideOrientation(QelFrFSweepShape* first);
  void CreateArcResults(QelFrFSweepShape* first);

  std::unique_ptr<QelGeneralizedSweepSurfaceCx2> _Engine;
  QelFrFCompositeCurve* _Guide = nullptr;
  QelFrFCompositeCurve* _Spine = nullptr;  // the spine of an imposed frame; no reference held
  QelFrFCompositeCurve* _Profile = nullptr;
  QelFrFMovingFrame* _Frame = nullptr;
  QelMovingFrameStruct _FrameDescription;
  QelMathDirection _DescriptionViewing;
  QelFrFSetOfGuides* _Guides = nullptr;
  QelFrFSetOfBaseCurves* _BaseCurves = nullptr;
  QelFrFCoupling* _Coupling = nullptr;
  QelFrFShapeConstraint* _Constraint = nullptr;
  /// The array the shapes hold: they keep the pointer, not a copy.
  QelFrFShapeConstraint* _ConstraintSlot[1] = {nullptr};
  QelFrFRefElement* _Reference = nullptr;
  QelLaw* _AngularLaw = nullptr;  // not owned
  QelLaw* _ScalingLaw = nullptr;  // not owned
  QelSectionSolverEngine* _Attachment = nullptr;
  QelMathAxis* _ProfilePosition = nullptr;
  int _PositioningMode = 0;  // 0 to 4
  int _RequestedMode = 0;
  bool _CanonicAllowed = false;
  int _CanonicMode = 0;
  int _GuideOrientation = 1;
  std::vector<int> _ArcTypes;
  double _SweepParameter = -1.0;
  std::unique_ptr<double[]> _ViewingDirection;
  double _FrameViewing[3] = {0, 0, 0};
  std::unique_ptr<QelRawCollint> _PackedIndices;
  std::vector<QelGeometry*> _CreatedLaws;  // extrapolated laws, each with a use count taken
  bool _Dirty = true;
  bool _AngularLawChanged = false;
  bool _ScalingLawChanged = false;
  bool _ReferenceChanged = false;
  bool _CanonicRedo = false;
  int _Resynchronise = 0;
  int _UseCount = 1;
  int* _UseCountPointer = &_UseCount;
  bool _FrameOwned = false;
  bool _GuidesOwned = false;
  bool _BaseCurvesOwned = false;
  double _BuiltSectionDeviation = 0.0;  // the profile's conversion bound at the last build, 0 none
  bool _ConstraintOwned = false;
  bool _ReferenceOwned = false;
  bool _ProfileOwned = false;
};

}  // namespace galvorn
