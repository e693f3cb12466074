/*
 * Declares the mesh that crosses one guide with a family of profiles and keeps what `Run` finds
 * for the getters. Each stage reads fields that the stage before filled: the relimited chains lead
 * to a guide rebuilt with knots at the crossings, then to homogenised profiles, then to adapted
 * ones. The level sets which of these become results. The result fields only point at chains held
 * elsewhere in the mesh, so they are null until a run sets them.
 */
#pragma once

#include <vector>

#include "surface/net/mesh/one_curve_mesh.h"

namespace galvorn {

/// One guide crossed by several profiles. The level says how far `Run` goes: 1 relimits, 2 also
/// homogenises the profiles on the guide rebuilt at their crossings, 3 also adapts the profiles.
class QelFrFNetMonoGuideMeshCx2 : public QelFrFOneCurveMesh {
 public:
  // The run stores _NF profiles at most, so the extra entry keeps a null at the end of the array
  // that `GetProfiles` answers.
  QelFrFNetMonoGuideMeshCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            QelFrFCompositeCurve* guide, int m, QelFrFCompositeCurve** profiles,
                            int dominant, int level)
      : QelFrFOneCurveMesh(factory, configuration, m, profiles, dominant, guide, level, false),
        _ResultProfiles(m + 1, nullptr) {}
  ~QelFrFNetMonoGuideMeshCx2() override;

  // Works once: the flag is set before the first stage, so a second call returns at once, even
  // after a run that raised. Options have to be set before it.
  void Run() override;
  QelFrFCompositeCurve* GetGuide(int) override { return _ResultGuide; }
  QelFrFCompositeCurve* GetProfile(int j) override;
  QelFrFCompositeCurve** GetGuides() override { return &_ResultGuide; }
  QelFrFCompositeCurve** GetProfiles() override { return _ResultProfiles.data(); }
  QelFrFCompositeCurve** GetTrimmedGuides() override {
    return _GuideSupport ? &_SingleOnSupport : &_RelimitedSingle;
  }
  QelFrFCompositeCurve** GetTrimmedProfiles() override {
    return _ProfileSupport ? _FamilyOnSupport.data() : _RelimitedFamily.data();
  }
  int GetGuideRank(int i) override;
  // On a closed guide the index _NF stands for the seam and answers as 0: with four profiles, 4
  // gives the rank of profile 0.
  int GetProfileRank(int j) override;
  int GetDominantGuideIndex() override { return 1; }
  // Counts from 1 and may change during the run: cutting a closed guide with dominant 3 of 4
  // reorders the profiles as 3, 4, 1, 2 and leaves 1 here.
  int GetDominantProfileIndex() override { return _DominantFamily; }
  int GetNumberOfGuides() override { return 1; }
  int GetNumberOfProfiles() override { return _NF; }
  double* GetProfileParameters() override { return _ProfileParameters; }
  double* GetGuideParameters() override { return _GuideParameters; }
  int GetGuidesClosure() override { return Closure(_SingleClosure); }
  int GetProfilesClosure() override { return Closure(_FamilyClosure); }
  void SetGuideSupport(QelFrFNetSupport* support) override { _GuideSupport = support; }
  void SetProfileSupport(QelFrFNetSupport* support) override { _ProfileSupport = support; }
  void SetTrimModes(int guideMode, int profileMode) override {
    _SingleTrimMode = guideMode;
    _FamilyTrimMode = profileMode;
  }
  void SetGuideDominantMode(int) override {}
  void SetProfileDominantMode(int mode) override { _ProfileDominantMode = mode; }
  void GetEstimatedNbOfArcs(int& guides, int& profiles) override {
    guides = _EstimatedSingleArcs;
    profiles = _EstimatedFamilyArcs;
  }
  void GetMaxNbOfCurves(int& guides, int& profiles) override {
    guides = _MaxSingleCurves;
    profiles = _MaxFamilyCurves;
  }

 protected:
  // Folds every value outside 0 to 2 into 3, so -1 and 7 both answer 3.
  static int Closure(int closure) { return closure >= 0 && closure <= 2 ? closure : 3; }
  void RunToLevel();
  // A false answer is no failure: the results are already set and the later stages must not run.
  bool PrepareFamily();
  void CutClosedGuide();
  void HomogenizeProfiles();
  void AdaptProfiles();

  // An alias of the relimited or the rebuilt guide, so it is never released through this pointer.
  QelFrFCompositeCurve* _ResultGuide = nullptr;
  /// The guide refitted with knots at the crossing parameters.
  QelFrFCompositeCurve* _RebuiltGuide = nullptr;
  std::vector<QelFrFCompositeCurve*> _ResultProfiles;
  // Null below level 2. The value for profile j is at j + 1, as the first entry comes before the
  // profiles.
  double* _ProfileParameters = nullptr;
  // The adaptation reads the crossing from the middle entry.
  double _GuideParameters[3] = {0, 0, 0};
  int _ProfileDominantMode = 0;
  int _ProfileContinuity = 0;
  /// The run raised: it handed nothing over, and what it made goes with the mesh.
  bool _Raised = false;
};

}  // namespace galvorn
