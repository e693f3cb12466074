#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/sweep/operator/canonic_profile_sweep.h"

namespace galvorn {

class QelFrFCoupling;
class QelFrFImplicitProfile;
class QelFrFRadiusAboutGuide;
class QelFrFObject;
class QelFrFSetOfGuides;
class QelFrFShapeConstraint;
class QelFrFSweepShape;
class QelMathPlane;

/// The front-end of the sweeps of implicit sections. It keeps the caller's inputs, chooses the
/// geometric case of the profile type from them, builds the set of guides, the frame, the
/// coupling, the constraints, the implicit profile and the shapes, and hands them to its engine.
///
/// Held: one reference on the spine and on the frame spine. Owned: the engine, what the build
/// makes (each as its flag says), the middle spine of a blend, the relimiting planes, the guide
/// references and the laws made here. The caller's frame, curves, geometries, reference elements
/// and laws are borrowed.
class QelCanonicProfileSweepCx2 : public QelCanonicProfileSweep {
 public:
  /// Profile types.
  enum ProfileType : int { kSegment = 1, kCircle = 2, kConic = 3, kInterpolation = 4, kBlend = 5 };
  /// Side kinds: 0 a non-planar reference element (or nothing given), 1 a side curve, 2 a planar
  /// reference element or nothing but a law.
  enum SideKind : int { kNoSide = 0, kSideCurve = 1, kSidePlane = 2 };

  QelCanonicProfileSweepCx2(QelGeoFactory* factory, QelFrFCompositeCurve* spine, int profileType,
                            QelFrFCompositeCurve** guides, int guideCount,
                            QelFrFCompositeCurve* centerCurve, QelFrFCompositeCurve* sideCurve,
                            QelGeometry** referenceGeometries, int referenceCount,
                            QelGeometry* extraGeometry, QelGeometry* constraintGeometry);
  QelCanonicProfileSweepCx2(QelGeoFactory* factory, QelFrFCompositeCurve* spine, int profileType,
                            QelFrFCompositeCurve** guides, int guideCount);
  /// The inputs, laws and switches of `source` and an owned duplicate of its frame, built when
  /// needed; no reference elements, planes, side points or develop options.
  explicit QelCanonicProfileSweepCx2(QelCanonicProfileSweepCx2& source);
  ~QelCanonicProfileSweepCx2() override;

  // ---- The generalized sweep ----

  void SetSmoothOption(int option) override;
  void Run() override;
  const double* GetViewingDir() override;
  void SetViewingDir(const double* direction) override;
  QelFrFCompositeCurve* GetMasterGuide() override { return _Spine; }
  void SetMasterGuide(QelFrFCompositeCurve* newSpine) override;
  QelFrFGeneralizedProfile* GetGeneralizedProfile() override;
  QelFrFProfile* GetMasterProfile() override;
  void SetProfile(QelFrFCompositeCurve* /*profile*/) override {}
  void SetMovingFrame(QelFrFMovingFrame* frame) override;
  QelFrFMovingFrame* GetMovingFrame() override;
  QelFrFSweepChecker* GetSweepChecker() override;
  QelGeneralizedSweepSurfaceCx2* GetEngine() override { return _Engine.get(); }
  QelGeneralizedSweepSurface* GetOwner() override { return this; }
  void BuildShape() override;
  bool IsSweepOperator() override { return true; }
  [[noreturn]] void RaiseError(QelError* error) override;
  int IncrementUseCount() override { return (*_UseCountPointer)++; }
  int DecrementUseCount() override { return --(*_UseCountPointer); }
  int* ResetUseCount() override;
  void CanonicShapeDestruction() override;

  // ---- The canonic-profile sweep ----

  void SetProfileType(int type) override;
  void SetGuides(QelFrFCompositeCurve** guides, int count) override;
  void SetCenterCurve(QelFrFCompositeCurve* curve) override;
  void SetSideCurve(QelFrFCompositeCurve* curve) override;
  void SetReferenceGeometries(QelGeometry** geometries, int count) override;
  void SetExtraGeometry(QelGeometry* geometry) override;
  void SetConstraintGeometry(QelGeometry* geometry) override;
  void SetSideLaws(QelLaw** laws, int count) override;
  void SetReferenceElement(QelFrFRefElement* element) override;
  void SetShapeLaws(QelLaw** laws, int count) override;
  void SetFirstValueLaw(QelLaw* law) override;
  void SetSecondValueLaw(QelLaw* law) override;
  void SetParameterLaw(QelLaw* law) override;
  void SetFirstSideConstraint(QelLaw* law, QelFrFCompositeCurve* curve, QelFrFRefElement* element,
                              int continuity) override;
  void SetSecondSideConstraint(QelLaw* law, QelFrFCompositeCurve* curve, QelFrFRefElement* element,
                               int continuity) override;
  void SetDraftMode() override { SwitchOn(_DraftMode); }
  void SetSecondSwitch() override { SwitchOn(_SecondSwitch); }
  void SetThirdSwitch() override { SwitchOn(_ThirdSwitch); }
  void SetLineVariant() override { SwitchOn(_LineVariant); }
  void SetRelimitingGeometries(const QelListPtrQelGeometry& geometries) override;
  void SetDevelopMode(int mode) override;
  void SetSidePoints(int side, const QelListPtrQelMathPoint& points,
                     const QelListPtrQelMathPoint& directions,
                     const QelRawCollint& values) override;
  int ComputeCaseNumber(int expected) override;
  void SetGuideC0AngleMode() override { SwitchOn(_GuideC0AngleMode); }
  void ClearInputs(int mode) override;
  void SetProfileOption(int option) override;
  QelCurve* GetFirstSection() override;
  QelFrFCompositeCurve* GetMiddleSpine() override;
  void SetDevelopOption(unsigned char option, double value) override;
  void SetDevelopMappings(QelFrFCompositeCurveMapping** mappings) override;

  /// The case of the last build, 0 before.
  int GetCaseNumber() const { return _CaseNumber; }
  /// The side kind of side 1 or 2.
  int GetSideKind(int side) const { return _SideKinds[side == 2 ? 1 : 0]; }

 private:
  /// The imposed points of a blend on one side: a point, a direction and an integer each.
  struct SidePoints {
    std::vector<QelMathPoint> points;
    std::vector<QelMathPoint> directions;
    std::vector<int> values;
  };
  /// What the smoothing set-up works with.
  struct C1ModeWork;
  /// The curves a build hands on: the guides, then the centre curve and the side curves used.
  struct BuildCurves;

  void ResetInputs();
  /// From the level that says so, refuses the surfaces of a circle about an offset centre whose
  /// circles part at a joint of the frame's domains by more than the tolerance, or that lie beyond
  /// it where the marching accepted its least step past it.
  void RefuseOffsetCircleOffTolerance();
  /// From the level that says so, refuses the surfaces of a run whose marching accepted its least
  /// step past its tolerance, where a guide lies beyond that tolerance from them.
  void RefuseGuidesOffTolerance();
  /// From the level that says so, refuses the surfaces of a pipe about its centre whose marching
  /// accepted its least step past its tolerance, where they lie beyond it from the radius.
  void RefusePipeOffTolerance();
  /// The checker's deviation of the surfaces from the exact sections about the centre curve, by
  /// their nearest places on it; false without a checker.
  bool CentreDeviation(double& deviation);
  void TakeSpine(QelFrFCompositeCurve* spine);
  void CopyInputsOf(const QelCanonicProfileSweepCx2& source);
  void SwitchOn(int& flag);
  void SetSideConstraint(int side, QelLaw* law, QelFrFCompositeCurve* curve,
                         QelFrFRefElement* element, int continuity);
  int Level() const;

  // Case selection.
  int SegmentCase();
  int CircleCase();
  int ConicCase();
  int InterpolationCase();
  int BlendCase();
  /// Creates the guide reference of side 0 or 1 on `curve` when it is still null.
  void MakeGuideReference(int side, QelFrFCompositeCurve* curve, int smoothOption, int c0Angle,
                          int globalLaw);
  /// The reference element of a side, told `curve`, or else the guide reference on it.
  bool ApplyReferenceRule(QelFrFCompositeCurve* curve, QelFrFRefElement* element, int side);

  // Clearing and synchronisation.
  void ClearObjects(bool keep);
  /// Clears the built objects as a setter does, when a shape exists.
  void Invalidate();
  /// Refuses a law of lengths that is not finite or goes past the infinite length of the model.
  void RequireLengths(const QelLaw* law, const char* what) const;
  void SynchronizeOptions();
  void DropCheckerCurves();
  /// The middle spine follows the guides: new guides retire the one made of the former ones.
  void RetireMiddleSpine();

  // The build.
  void BuildObjects(QelFrFObject& carrierA, QelFrFObject& carrierB);
  BuildCurves CollectCurves() const;
  void BuildGuideSet(QelFrFObject& carrier, const BuildCurves& curves);
  void BuildFrameAndCoupling(QelFrFObject& carrierB, const BuildCurves& curves);
  void BuildFrame(QelFrFObject& carrierB);
  void BuildDevelopCoupling(QelFrFObject& carrierB);
  [[noreturn]] void RaiseDevelopMultiEdge(QelFrFCompositeCurve* first,
                                          QelFrFCompositeCurve* second);
  void BuildConstraints();
  void BuildSegmentOrCircleConstraints();
  void BuildSideConstraints();
  void GiveBlendSideData();
  void ImposeSidePoints(int side, QelFrFShapeConstraint* constraint);
  void BuildProfile(QelFrFObject& carrierA);
  void PrepareBlendConstraints();
  QelLaw* Remember(QelLaw* law);
  void SetUpSmoothing(int caseNumber);
  int ComputeC1Mode(int caseNumber, bool& smoothAll, QelRawCollint& vertices);
  bool C1ModeAngleFlags(C1ModeWork& work);
  bool SmoothingNeeded(C1ModeWork& work, bool& smoothAll, QelRawCollint& vertices);
  bool TangentVerticesNeedSmoothing(C1ModeWork& work, const int* continuity, bool& smoothAll,
                                    QelRawCollint& vertices);
  bool ViewingKeepsSmoothing(C1ModeWork& work);
  bool GuideFollowsSpine() const;
  void BuildMultiShape();
  void BuildExtrudedProfiles();
  void SetBlendCutPoints();

  // Spine replacement.
  QelLaw* ExtrapolateLaw(QelLaw* law, double tolerance, QelFrFCompositeCurve* oldSpine,
                         QelFrFCompositeCurve* newSpine, int& done);
  void ReplaceSpineAmongInputs(QelFrFCompositeCurve* oldSpine, QelFrFCompositeCurve* newSpine);

  QelFrFSweepShape* Shape() const;
  QelGeoFactory* Factory() const;

  std::unique_ptr<QelGeneralizedSweepSurfaceCx2> _Engine;
  int _UseCount = 1;
  int* _UseCountPointer = &_UseCount;

  QelFrFMovingFrame* _Frame = nullptr;
  std::unique_ptr<double[]> _ViewingDirection;
  double _FrameViewing[3] = {0, 0, 0};
  QelFrFSetOfGuides* _GuideSet = nullptr;
  QelFrFCoupling* _Coupling = nullptr;
  int _ProfileType = 0;
  int _ProfileOption = 1;
  int _CaseNumber = 0;
  int _DraftMode = 0;
  int _SecondSwitch = 0;
  int _ThirdSwitch = 0;
  int _LineVariant = 0;
  int _PreviousFrameKind = 0;  // 2 orthogonal, 3 pseudo-orthogonal
  int _GuideC0AngleMode = 0;
  bool _SpineReplaced = false;
  bool _GuideSetOwned = false;
  bool _ProfileOwned = false;
  bool _FrameOwned = false;
  bool _ConstraintsOwned = false;
  bool _MiddleSpineOwned = false;
  /// The shapes and the profile keep this array's address: it lives as long as the front-end.
  QelFrFShapeConstraint* _Constraints[2] = {nullptr, nullptr};
  int _ConstraintCount = 0;
  QelFrFImplicitProfile* _Profile = nullptr;
  QelCurve* _FirstSection = nullptr;  // the profile's
  QelFrFCompositeCurve* _Spine = nullptr;
  QelFrFCompositeCurve* _FrameSpine = nullptr;
  QelFrFCompositeCurve* _MiddleSpine = nullptr;
  /// Middle spines of former guides. A caller may still read one, so they live with the front-end.
  std::vector<QelFrFCompositeCurve*> _FormerMiddleSpines;
  std::vector<QelFrFCompositeCurve*> _Guides;
  std::vector<QelGeometry*> _ReferenceGeometries;  // stored and copied only
  QelFrFCompositeCurve* _CenterCurve = nullptr;
  QelGeometry* _ExtraGeometry = nullptr;           // stored and copied only
  std::vector<QelFrFCompositeCurve*> _SideCurves;  // at most two, side 1 first
  QelGeometry* _ConstraintGeometry = nullptr;
  /// The curves of the checkers handed out, the last set in use. A checker keeps the address of
  /// its set, so the earlier sets live on with the front-end.
  std::vector<std::vector<QelFrFCompositeCurve*>> _CheckerCurveSets;
  std::vector<int> _CheckerTypes;  // 0 guide, 1 side curve, 2 centre curve
  bool _CheckerCurvesStale = true;
  /// The radii about the centre curve that the checkers of pipes handed out read, kept as their
  /// curve sets are.
  std::vector<std::unique_ptr<QelFrFRadiusAboutGuide>> _CheckerRadii;
  int _SideKinds[2] = {0, 0};
  QelLaw* _SideLaws[2] = {nullptr, nullptr};
  bool _FirstLawExtrapolated = false;
  QelLaw* _ShapeLaws[4] = {nullptr, nullptr, nullptr, nullptr};
  QelLaw* _ValueLaws[2] = {nullptr, nullptr};  // a circle's radius first
  QelLaw* _ParameterLaw = nullptr;
  QelFrFCompositeCurveMapping** _DevelopMappings = nullptr;
  QelFrFRefElement* _ReferenceElements[2] = {nullptr, nullptr};
  int _SideContinuities[2] = {0, 0};  // of a blend: 1 tangency, 2 curvature, other position
  std::unique_ptr<QelMathPlane> _RelimitingPlanes[2];
  QelFrFRefElement* _GuideReferences[2] = {nullptr, nullptr};  // owned
  SidePoints _SidePoints[2];
  bool _DevelopMode = false;
  unsigned char _DevelopOption = 0;
  double _DevelopValue = -1.0;  // stored only
  int _ObjectsCleared = 0;
  std::vector<QelGeometry*> _CreatedLaws;  // each with a use count taken
};

}  // namespace galvorn
