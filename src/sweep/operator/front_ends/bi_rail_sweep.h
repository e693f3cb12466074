#pragma once

#include <memory>

#include "galvorn/platform/math/point.h"
#include "galvorn/sweep/operator/bi_rail_sweep.h"

namespace galvorn {

class QelFrFCoupling;
class QelFrFObject;
class QelFrFProfile;
class QelFrFSetOfBaseCurves;
class QelFrFSetOfGuides;
class QelFrFSweepShape;

/// The bi-rail front-end: it builds the set of guides, the set of base curves, the moving frame,
/// the coupling and the bi-rail shape from its inputs, places the profile between the guides and
/// hands the shape to its engine. Once built, a change of position, anchors, mode or scaling
/// reaches the built objects without rebuilding them.
///
/// One reference is held on each guide, the spine and the profile; the profile is owned too when
/// the factory packed it. The frame, the sets and the coupling are owned as their flags say.
class QelBiRailSweepCx2 : public QelBiRailSweep {
 public:
  QelBiRailSweepCx2(QelGeoFactory* factory, QelFrFCompositeCurve** guides,
                    QelFrFCompositeCurve* profile, int positioningMode, bool profileOwned);
  /// Copies the inputs of `source` and duplicates its moving frame, which must exist.
  explicit QelBiRailSweepCx2(QelBiRailSweepCx2& source);
  ~QelBiRailSweepCx2() override;

  void SetSmoothOption(int option) override;
  /// Runs the engine; from the level that says so, refuses a run that took its least step past its
  /// tolerance where the rails or the profile held lie beyond it.
  void Run() override;
  void SetProfilePosition(QelMathAxis* position) override;
  const double* GetViewingDir() override;
  void SetViewingDir(const double* direction) override;
  QelFrFCompositeCurve* GetMasterGuide() override { return _Guide1; }
  void SetMasterGuide(QelFrFCompositeCurve* guide) override;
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

  void Reserved() override {}
  void SetPositioningMode(int mode) override;
  void SetAnchorPoints(const QelMathPoint& onFirstGuide,
                       const QelMathPoint& onSecondGuide) override;
  void SetIndexOfPackCrvInCcv(QelRawCollint* indices) override;
  int GetProfileOrientation() override;
  void SetScalingMode(int mode) override;

 private:
  void InitDefaults();
  void ClearObjects(bool keep);
  void ClearIfBuilt();
  void Synchronize();
  void PositionProfile();
  /// The axis that the profile takes from its plane (mode 3) has the plane's normal in either
  /// sense and runs from the profile's start. The sections carry it with their normal along the
  /// sweep and their chord from guide 1 to guide 2, so an axis with its normal back along the sweep
  /// or drawn from guide 2 would mirror the profile across its chord: the normal is turned along
  /// the sweep and, as in the other modes, a profile drawn from guide 2 is inverted.
  void OrientAxisFromPlane(QelFrFProfile& profile);
  void BuildMultiShape();
  /// `Synchronize` when a shape exists, else `BuildShape`.
  void EnsureBuilt();

  /// The contact tolerance: the sum of the clean tolerances when cleaning is on, else the
  /// resolution.
  double ContactTolerance() const;
  /// Checks that the profile touches both guides, at distinct points and not tangentially, and
  /// gives base curve 0 these contacts.
  void CheckContacts(double tolerance);
  void BuildCoupling(QelFrFObject& couplingContext, QelFrFObject& frameContext);
  /// `sense` -1 reads guide 2 backwards.
  void BuildImposedPointsCoupling(QelFrFObject& couplingContext, QelFrFObject& frameContext,
                                  int sense = 1);
  /// Whether the sections of the frame the front-end built, planes normal to guide 1, cannot run
  /// from rail end to rail end while the profile joins an end of each rail: the plane at an end of
  /// guide 1 lies farther than `tolerance` from the end of guide 2 paired with it. Answers 0 when
  /// they can (or for a frame given by the caller, or guides of other curve counts), 1 when they
  /// cannot and the rails run alike, -1 when guide 2 runs against guide 1. The first section then
  /// misses the profile, or guide 2 is cut past its end and the sweep is refused.
  int SectionsNormalToGuide1MissTheRails(double tolerance) const;
  /// Whether the profile, drawn either way, joins an end of each rail within `tolerance`: `end1`
  /// and `end2` say which (0 the start, 1 the end).
  bool ProfileJoinsRailEnds(double tolerance, int& end1, int& end2) const;
  /// Whether the sections reach both rails: the profile carried whole onto the rails' chord and
  /// scaled to it, its chord drawn between its own ends or between anchors on it.
  bool SectionsHoldTheRails();
  /// The shape that the engine holds, as a sweep shape; null without one.
  QelFrFSweepShape* Shape() const;

  std::unique_ptr<QelGeneralizedSweepSurfaceCx2> _Engine;
  QelGeoFactory* _Factory = nullptr;
  QelFrFMovingFrame* _Frame = nullptr;
  QelFrFSetOfGuides* _Guides = nullptr;
  QelFrFCoupling* _Coupling = nullptr;
  QelFrFSetOfBaseCurves* _BaseCurves = nullptr;
  QelFrFCompositeCurve* _Guide1 = nullptr;
  QelFrFCompositeCurve* _Guide2 = nullptr;
  QelFrFCompositeCurve* _Spine = nullptr;
  QelFrFCompositeCurve* _Profile = nullptr;
  int _ScalingMode = 1;
  QelMathAxis* _ProfilePosition = nullptr;  // not owned
  int _PositioningMode = 0;                 // 0 to 5
  bool _ContactCheck = false;
  int _ProfileOrientation = 1;
  bool _Dirty = true;
  bool _Resynchronise = false;
  std::unique_ptr<double[]> _ViewingDirection;
  double _FrameViewing[3] = {0, 0, 0};
  bool _HasAnchors = false;
  QelMathPoint _Anchor1, _Anchor2;
  int _CouplingMode = 2;  // 2 by intersection, 4 by imposed points
  std::unique_ptr<QelRawCollint> _PackedIndices;
  int _UseCount = 0;
  int* _UseCountPointer = &_UseCount;
  bool _FrameOwned = false;
  bool _GuidesOwned = false;
  bool _BaseCurvesOwned = false;
  double _BuiltSectionDeviation = 0.0;  // the profile's conversion bound at the last build, 0 none
  bool _ProfileOwned = false;
};

}  // namespace galvorn
