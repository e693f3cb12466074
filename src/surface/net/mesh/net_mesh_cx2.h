#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/surface/net/net_mesh.h"

namespace galvorn {

class QelCurve;
class QelFrFCCVHomogenization;
class QelFrFNetAdaptation;
class QelFrFNetC0DominantComputation;
class QelFrFNetTrim;

/// The general net mesh: nG guides crossed by nP profiles. Curve arrays are indexed as the trim
/// ordered them; for a closed family they are rotated so that the dominant curve of the other
/// family comes first.
class QelFrFNetMeshCx2 : public QelFrFNetMesh {
 public:
  QelFrFNetMeshCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int nG,
                   QelFrFCompositeCurve** guides, int dominantGuide, int nP,
                   QelFrFCompositeCurve** profiles, int dominantProfile, int level);
  ~QelFrFNetMeshCx2() override;

  void Run() override;
  QelFrFCompositeCurve* GetGuide(int i) override;
  QelFrFCompositeCurve* GetProfile(int j) override;
  QelFrFCompositeCurve** GetGuides() override { return _ResultGuides; }
  QelFrFCompositeCurve** GetProfiles() override { return _ResultProfiles; }
  QelFrFCompositeCurve** GetTrimmedGuides() override { return _TrimmedGuides.data(); }
  QelFrFCompositeCurve** GetTrimmedProfiles() override { return _TrimmedProfiles.data(); }
  int GetGuideRank(int i) override;
  int GetProfileRank(int j) override;
  int GetDominantGuideIndex() override { return _DominantGuide; }
  int GetDominantProfileIndex() override { return _DominantProfile; }
  int GetNumberOfGuides() override { return _NG; }
  int GetNumberOfProfiles() override { return _NP; }
  double* GetProfileParameters() override { return _ProfileParameters; }
  double* GetGuideParameters() override { return _GuideParameters; }
  /// The entries of the two parameter arrays: n, or n + 2 with the ends where the family that they
  /// run along is kept whole.
  int GetProfileParameterCount() const { return _TrimGuides ? _NP : _NP + 2; }
  int GetGuideParameterCount() const { return _TrimProfiles ? _NG : _NG + 2; }
  int GetGuidesClosure() override { return ReadClosure(_GuidesClosure); }
  int GetProfilesClosure() override { return ReadClosure(_ProfilesClosure); }
  /// Not read by this mesh, but refused as every mesh refuses it when it is no number.
  void SetReferenceDirection(const QelMathVector& direction) override {
    QelRequireFinite(direction, "direction", QelInputErrorClass::kOperator);
  }
  void SetPlaneDirection(const QelMathVector& direction) override {
    QelRequireFinite(direction, "direction", QelInputErrorClass::kOperator);
  }
  void SetGuideSupport(QelFrFNetSupport* support) override { _GuideSupport = support; }
  void SetProfileSupport(QelFrFNetSupport* support) override { _ProfileSupport = support; }
  void SetTrimModes(int guideMode, int profileMode) override {
    _TrimGuides = guideMode != 2 ? 1 : 0;
    _TrimProfiles = profileMode != 2 ? 1 : 0;
  }
  QelGeoFactory* GetFactory() override { return _Factory; }
  QelSoftwareConfiguration* GetSoftwareConfiguration() override { return _Configuration; }
  void GetSupportAdaptationPoints(int& guideCount, int& profileCount, QelMathSetOfPoints*& points,
                                  int*& results, double*& gaps) override;
  void GetMaxDeviations(double& guides, double& profiles) override;
  void SetNoSupportAdaptation() override { _NoSupportAdaptation = 1; }
  void SetKnotInsertion(bool on) override { _KnotInsertion = on; }
  void SetImposedPoints(QelListValQelMathPoint& points, int dimension) override;
  void SetHomogenizationMode(int mode) override {
    _GuideHomogenizationMode = mode;
    _ProfileHomogenizationMode = mode;
  }
  void SetImposedCubicDegree() override { _ImposedCubicDegree = true; }
  void SetGuideMaxArcs(int max) override {
    _GuideMaxArcsFlag = true;
    _GuideMaxArcs = max;
  }
  void SetProfileMaxArcs(int max) override {
    _ProfileMaxArcsFlag = true;
    _ProfileMaxArcs = max;
  }
  void SetGuideDominantMode(int mode) override { _GuideDominantMode = mode; }
  void SetProfileDominantMode(int mode) override { _ProfileDominantMode = mode; }
  void SetOptionForSDSOffset(bool on) override { _OffsetOption = on; }
  void SetOptionReparam(bool on) override { _ReparamOption = on; }
  void SetRunOptions(bool estimateOnly, bool subdivision, bool cutClosedGuides) override {
    _EstimateOnly = estimateOnly;
    _Subdivision = subdivision;
    _CutClosedGuides = cutClosedGuides;
  }
  void GetEstimatedNbOfArcs(int& guides, int& profiles) override {
    guides = _EstimatedGuideArcs;
    profiles = _EstimatedProfileArcs;
  }
  void GetMaxNbOfCurves(int& guides, int& profiles) override {
    guides = _MaxGuideCurves;
    profiles = _MaxProfileCurves;
  }

 private:
  static int ReadClosure(int closure) { return closure >= 0 && closure <= 2 ? closure : 3; }

  // Preparation, relimitation and crossings.
  void ConvertInputsToNurbs();
  void RunTrim();
  void MeasureTrim();
  void EstimateArcs();
  void CheckSupports();
  void ConvertTo3D();
  void ComputeCrossings(QelFrFCompositeCurve** guides, QelFrFCompositeCurve** profiles);
  void ComputeProfileTargets();
  void ChooseDominantCurves();

  // Closed families and imposed points; false when the run ends there.
  bool TreatClosedFamilies();
  void MoveProfileSeams();
  void OrientGuidesAlike();
  void MoveGuideSeams();
  void CutClosedGuides();
  void RotateGuides();
  void RotateProfiles();

  // Homogenisation, parameters, adaptation and results.
  void DumpForDebug(QelFrFCompositeCurve** guides, QelFrFCompositeCurve** profiles) const;
  void Homogenize();
  void ComputeProfileParameters();
  void ComputeGuideParameters();
  void Adapt();
  void BuildResults();
  void RefitGuides(QelFrFCompositeCurve** finalGuides);
  QelFrFCompositeCurve** AlignGuidesOnProfiles();

  void ReleaseChain(QelFrFCompositeCurve*& chain, bool withCurves) const;
  /// Puts `moved` in the place of `chain`, which is released: the curves of the mesh's own that
  /// `moved` does not take over (the curve its seam split) leave the factory.
  void ReplaceChain(QelFrFCompositeCurve*& chain, QelFrFCompositeCurve* moved) const;
  void ReleaseArray(QelFrFCompositeCurve**& array, int n, int mode) const;
  /// Releases the aligned guides with the curves they made, and empties the list.
  void ReleaseAlignedGuides();

  int _NG;
  int _NP;
  int _GivenDominantGuide;
  int _GivenDominantProfile;
  int _Level;
  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  QelFrFCompositeCurve** _InputGuides;
  QelFrFCompositeCurve** _InputProfiles;
  bool _HasRun = false;

  // Curve arrays. Arrays that may pass to the caller are raw `new[]` arrays.
  std::vector<QelFrFCompositeCurve*> _NurbsGuides;
  std::vector<QelFrFCompositeCurve*> _NurbsProfiles;
  /// The largest distance between an input curve of the family and its NURBS conversion.
  double _GuideConversionDeviation = 0.0;
  /// How far the refit on the profile parameters moved each guide.
  std::vector<double> _GuideRefitDeviations;
  /// The homogenised guides with their knots beside the profile parameters moved onto them, which
  /// the guide adaptation starts from (the mesh's own), and how far that moved each.
  std::vector<QelFrFCompositeCurve*> _AlignedGuides;
  std::vector<double> _GuideAlignDeviations;
  double _ProfileConversionDeviation = 0.0;
  /// The largest distance from a trimmed curve of the family to its NURBS input: what the trim's
  /// extensions and inversions moved it.
  double _GuideTrimDeviation = 0.0;
  double _ProfileTrimDeviation = 0.0;
  /// The largest distance between a trimmed curve of the family and its conversion to 3D, which
  /// fits knots of too high a multiplicity (a joint only C1) onto C2 knots.
  double _Guide3DDeviation = 0.0;
  double _Profile3DDeviation = 0.0;
  std::vector<QelFrFCompositeCurve*> _TrimmedGuides;
  std::vector<QelFrFCompositeCurve*> _TrimmedProfiles;
  QelFrFCompositeCurve** _HomogenizedGuides = nullptr;
  QelFrFCompositeCurve** _HomogenizedProfiles = nullptr;
  std::vector<QelFrFCompositeCurve*> _AdaptedGuides;
  std::vector<QelFrFCompositeCurve*> _AdaptedProfiles;
  QelFrFCompositeCurve** _ResultGuides = nullptr;
  QelFrFCompositeCurve** _ResultProfiles = nullptr;
  QelFrFCompositeCurve** _Guides3D = nullptr;
  QelFrFCompositeCurve** _Profiles3D = nullptr;

  std::unique_ptr<QelFrFNetTrim> _Trim;
  std::unique_ptr<QelFrFCCVHomogenization> _GuideHomogenization;
  std::unique_ptr<QelFrFCCVHomogenization> _ProfileHomogenization;
  std::unique_ptr<QelFrFNetAdaptation> _ProfileAdaptation;
  std::unique_ptr<QelFrFNetAdaptation> _GuideAdaptation;
  std::unique_ptr<QelFrFNetC0DominantComputation> _GuideC0;

  int _DominantGuide = 0;
  int _DominantProfile = 0;
  double* _ProfileParameters = nullptr;
  double* _GuideParameters = nullptr;
  /// nP arrays of nG + 2 values.
  std::vector<std::vector<double>> _PerProfileGuideParameters;
  /// [i][j]: guide i, profile j.
  std::vector<std::vector<double>> _CrossingDistances;
  std::vector<int> _GuideIs2D;
  std::vector<int> _ProfileIs2D;
  QelFrFNetSupport* _GuideSupport = nullptr;
  QelFrFNetSupport* _ProfileSupport = nullptr;
  /// [j][i]: position on guide i of its crossing with profile j.
  std::vector<std::vector<QelFrFCCvParam>> _CrossingsOnGuides;
  /// [i][j]: position on profile j of its crossing with guide i.
  std::vector<std::vector<QelFrFCCvParam>> _CrossingsOnProfiles;
  /// Set j, point i: the crossing of guide i on profile j.
  std::vector<QelMathSetOfPoints> _ProfileTargets;
  /// Set i, point j: the crossing of profile j on guide i.
  std::vector<QelMathSetOfPoints> _GuideTargets;
  int _FailedGuideContacts = 0;
  int _FailedProfileContacts = 0;
  QelMathSetOfPoints* _FailedPoints = nullptr;
  int* _FailedResults = nullptr;
  double* _FailedGaps = nullptr;
  int** _FailedPairs = nullptr;
  bool _KnotInsertion = false;
  int _NoSupportAdaptation = 0;
  int _ProfileHomogenizationMode = 1;
  int _GuideHomogenizationMode = 1;
  int _TrimGuides = 1;
  int _TrimProfiles = 1;
  int _GuideContinuity = 0;
  int _ProfileContinuity = 0;
  int _GuideDominantMode = 0;
  int _ProfileDominantMode = 0;
  bool _ImposedCubicDegree = false;
  int _ProfilesClosure = 0;
  int _GuidesClosure = 0;
  bool _OffsetOption = false;
  bool _ReparamOption = true;
  bool _GuideMaxArcsFlag = false;
  bool _ProfileMaxArcsFlag = false;
  int _GuideMaxArcs = 20;
  int _ProfileMaxArcs = 20;
  bool _EstimateOnly = false;
  bool _Subdivision = true;
  bool _CutClosedGuides = false;
  int _EstimatedGuideArcs = 20;
  int _EstimatedProfileArcs = 20;
  int _MaxGuideCurves = 1;
  int _MaxProfileCurves = 1;
  /// Sets of nG points, set s holding its point on guide i at i.
  std::vector<std::vector<QelMathPoint>> _ImposedSets;
  std::vector<QelMathPoint*> _ImposedSetPointers;
  bool _ImposedPointsGiven = false;
  std::vector<int> _GuideRanks;
  std::vector<int> _ProfileRanks;
  double _ArcLengthTolerance = 0.0;
  bool _Owns3DCurves = true;
  /// The caller's curves, which no release of the mesh takes out of the factory.
  std::unordered_set<const QelCurve*> _CallerCurves;
};

}  // namespace galvorn
