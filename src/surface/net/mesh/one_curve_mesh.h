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
class QelSweepOrdering;

/// The state and the preparation that the meshes of one single curve crossed by a family share:
/// the base crossed by guides, or the guide crossed by profiles. The family is ordered along the
/// single curve, converted to 3D NURBS chains, cut at its crossings as the trim modes and the
/// crossings at curve ends decide, and the supports are given their normals at the crossings.
class QelFrFOneCurveMesh : public QelFrFNetMesh {
 public:
  /// `familyIsGuides`: the family is the guides (the base mesh) or the profiles (the guide mesh).
  QelFrFOneCurveMesh(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int nF,
                     QelFrFCompositeCurve** family, int dominant, QelFrFCompositeCurve* single,
                     int level, bool familyIsGuides);
  ~QelFrFOneCurveMesh() override;

  QelGeoFactory* GetFactory() override { return _Factory; }
  QelSoftwareConfiguration* GetSoftwareConfiguration() override { return _Configuration; }
  /// Not read by this mesh, but refused as every mesh refuses it when it is no number.
  void SetReferenceDirection(const QelMathVector& direction) override {
    QelRequireFinite(direction, "direction", QelInputErrorClass::kOperator);
  }
  void SetPlaneDirection(const QelMathVector& direction) override {
    QelRequireFinite(direction, "direction", QelInputErrorClass::kOperator);
  }
  void GetSupportAdaptationPoints(int& guideCount, int& profileCount, QelMathSetOfPoints*& points,
                                  int*& results, double*& gaps) override;
  void SetNoSupportAdaptation() override { _NoSupportAdaptation = 1; }
  void SetKnotInsertion(bool on) override { _KnotInsertion = on; }
  void SetHomogenizationMode(int mode) override { _HomogenizationMode = mode; }
  void SetImposedCubicDegree() override { _ImposedCubicDegree = true; }
  void SetOptionForSDSOffset(bool on) override { _OffsetOption = on; }
  void SetOptionReparam(bool on) override { _ReparamOption = on; }
  void SetRunOptions(bool estimateOnly, bool subdivision, bool cutClosedGuides) override {
    _EstimateOnly = estimateOnly;
    _Subdivision = subdivision;
    _CutClosedGuides = cutClosedGuides;
  }
  /// The family's largest deviation, on the side it stands for: what the homogenisation and, for
  /// the adapted profiles of the mono-guide mesh, the adaptation moved a curve by.
  void GetMaxDeviations(double& guides, double& profiles) override {
    const double family = _MaxDeviation + _FamilyConversionDeviation;
    guides = _FamilyIsGuides ? family : _SingleDeviation;
    profiles = _FamilyIsGuides ? _SingleDeviation : family;
  }
  void SetImposedPoints(QelListValQelMathPoint&, int) override {}
  /// The entries of the profile and of the guide parameter arrays, which the fill reads them by.
  /// The guide and base meshes list the ends of the curves that they run along, first and last
  /// (n + 2 entries), whether they cut their family or not.
  virtual void GetListedParameterCounts(int& profiles, int& guides) {
    profiles = GetNumberOfProfiles() + 2;
    guides = GetNumberOfGuides() + 2;
  }
  /// The guide parameters as a family kept whole lists them (an entry before the guides, one for
  /// each guide, one after them) where the mesh's own array lists fewer; empty where it does not.
  virtual std::vector<double> GetGuideParametersWithEnds() const { return {}; }
  void SetGuideMaxArcs(int max) override { SetMaxArcs(_FamilyIsGuides, max); }
  void SetProfileMaxArcs(int max) override { SetMaxArcs(!_FamilyIsGuides, max); }

 protected:
  /// The largest number of arcs of the family or of the single curve.
  void SetMaxArcs(bool family, int max) {
    (family ? _FamilyMaxArcsFlag : _SingleMaxArcsFlag) = true;
    (family ? _FamilyMaxArcs : _SingleMaxArcs) = max;
  }

  /// Where a family curve meets the single curve, and whether that is at one of their ends.
  struct Crossing {
    QelFrFCCvParam onFamily;
    QelFrFCCvParam onSingle;
    int familyAtStart = 0;
    int familyAtEnd = 0;
    int singleAtStart = 0;
    int singleAtEnd = 0;
    double distance = 0.0;
  };

  // Preparation.
  /// Checks, orients, orders and converts the inputs, then crosses and relimits them under the
  /// supports' conditions. False when only the estimate is asked for, which ends the run there.
  bool PrepareAndRelimit(const char* singleSource);
  void CheckIntersections(const char* singleSource);
  void OrientAndOrder();
  void Convert();
  /// The 3D curves as cubic NURBS chains; very long ones cut into their C2 pieces.
  void ConvertToNurbsChains();
  void PullOntoCrossings();
  void CrossAndRelimit();
  void RelimitFamily(const std::vector<QelFrFCompositeCurve*>& curves,
                     const std::vector<QelFrFCCvParam>& positions,
                     std::vector<QelFrFCompositeCurve*>& out) const;
  QelFrFCompositeCurve* RelimitSingle(QelFrFCompositeCurve* single,
                                      const std::vector<QelFrFCCvParam>& positions,
                                      QelFrFCompositeCurve* lastFamily) const;
  void CutTouchingProfiles();
  Crossing Cross(QelFrFCompositeCurve* family, QelFrFCompositeCurve* single) const;
  void ChooseDominantFamilyCurve(int mode);
  /// The relimited single curve made C0 with knots at the family's crossings, into `_C0`.
  void RunDominantC0();
  /// Gives each relimited family curve its seam where it crosses the relimited single curve.
  void MoveFamilySeamsToSingle();
  /// The largest deviation of the homogenized family curves from the relimited ones.
  double HomogenizedMaxDeviation() const;
  /// The largest of the homogenisation's and the adaptation's deviations, summed curve by curve.
  double AdaptedMaxDeviation() const;
  // Supports.
  bool HasSupport() const { return _GuideSupport || _ProfileSupport; }
  void PrepareSupportData();
  void ApplySupportConditions();
  void WriteNormals(QelFrFNetSupport& support, bool ofGuides,
                    const std::vector<QelFrFCCvParam>& onFamily,
                    const std::vector<QelFrFCCvParam>& onSingle) const;

  /// How far the chain, a result single curve, lies from the input one: the largest distance from
  /// the chain to the input and from the relimited curve to the chain, each searched to rounding
  /// around its highest samples. The conversion of a rational input already moves it a little.
  double SingleDeviation(const QelFrFCompositeCurve* chain) const;

  QelFrFCompositeCurve* Copy(const QelFrFCompositeCurve* ccv) const;
  void ReleaseChain(QelFrFCompositeCurve*& chain, bool withCurves) const;
  void ReleaseChains(std::vector<QelFrFCompositeCurve*>& chains, bool withCurves) const;

  int _NF;
  int _GivenDominant;
  int _Level;
  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  QelFrFCompositeCurve** _InputFamily;
  QelFrFCompositeCurve* _InputSingle;
  bool _FamilyIsGuides;
  bool _HasRun = false;
  double _ArcLengthTolerance = 0.0;

  std::unique_ptr<QelSweepOrdering> _Ordering;
  std::vector<int> _FamilyRanks;
  int _SingleRank = 0;
  std::vector<QelFrFCompositeCurve*> _Oriented;
  std::vector<QelFrFCompositeCurve*> _Ordered;
  std::vector<QelFrFCompositeCurve*> _Family3D;
  QelFrFCompositeCurve* _Single3D = nullptr;
  std::vector<QelFrFCompositeCurve*> _NurbsFamily;
  QelFrFCompositeCurve* _NurbsSingle = nullptr;
  std::vector<QelFrFCompositeCurve*> _SupportedFamily;
  QelFrFCompositeCurve* _SupportedSingle = nullptr;
  /// Owned unless the closed-guide cut handed them out.
  std::vector<QelFrFCompositeCurve*> _RelimitedFamily;
  QelFrFCompositeCurve* _RelimitedSingle = nullptr;
  std::vector<QelFrFCompositeCurve*> _FamilyOnSupport;
  QelFrFCompositeCurve* _SingleOnSupport = nullptr;
  bool _OwnsRelimitedCurves = true;

  /// Start, crossing and end of each family curve; the crossing of each on the single curve.
  std::vector<QelFrFCCvParam> _FamilyPositions[3];
  std::vector<QelFrFCCvParam> _SinglePositions;
  /// Crossing i: the point of the curve that is not adapted (guide i, or the guide at profile i).
  std::vector<QelMathPoint> _CrossingPoints;
  std::vector<double> _CrossingDistances;
  std::vector<int> _FamilyIs2D;
  int _SingleIs2D = 0;
  int _FamilyClosure = 0;
  int _SingleClosure = 0;
  int _CutFamilyStart = 0;
  int _CutFamilyEnd = 0;
  int _CutSingleStart = 0;
  int _CutSingleEnd = 0;
  /// Crossing rows left inside the family and inside the single curve once ends are cut.
  int _InnerFamilyCount = 0;
  int _InnerSingleCount = 1;
  int _FirstSingleRow = 0;
  int _FamilyTrimMode = 2;
  int _SingleTrimMode = 2;
  int _DominantFamily = 0;

  QelFrFNetSupport* _GuideSupport = nullptr;
  QelFrFNetSupport* _ProfileSupport = nullptr;
  int _FailedGuideContacts = 0;
  int _FailedProfileContacts = 0;
  QelMathSetOfPoints* _FailedPoints = nullptr;
  int* _FailedResults = nullptr;
  double* _FailedGaps = nullptr;
  std::vector<std::pair<int, int>> _IncompatibleNodes;

  bool _KnotInsertion = false;
  int _NoSupportAdaptation = 0;
  int _HomogenizationMode = 1;
  bool _ImposedCubicDegree = false;
  bool _OffsetOption = false;
  bool _ReparamOption = true;
  bool _FamilyMaxArcsFlag = false;
  bool _SingleMaxArcsFlag = false;
  int _FamilyMaxArcs = 20;
  int _SingleMaxArcs = 20;
  bool _EstimateOnly = false;
  bool _Subdivision = true;
  bool _CutClosedGuides = false;
  int _EstimatedFamilyArcs = 20;
  int _EstimatedSingleArcs = 20;
  int _MaxFamilyCurves = 1;
  int _MaxSingleCurves = 1;
  double _MaxDeviation = 0.0;
  /// How far the single curve of the result lies from its input: the rebuilt guide's fit, the
  /// adapted base's move. A report of 0 there would fall below what the curve moved.
  double _SingleDeviation = 0.0;
  /// How far the conversion to NURBS moved a single curve given with curves of other kinds.
  double _SingleConversionDeviation = 0.0;
  /// The largest distance between a family curve and its conversion to a NURBS chain.
  double _FamilyConversionDeviation = 0.0;

  std::unique_ptr<QelFrFNetC0DominantComputation> _C0;
  std::unique_ptr<QelFrFCCVHomogenization> _Homogenization;
  QelFrFCompositeCurve** _Homogenized = nullptr;
  std::unique_ptr<QelFrFNetAdaptation> _Adaptation;
  std::unordered_set<const QelCurve*> _CallerCurves;
  /// The pieces that the seam moves cut from the family's curves; they go with the relimited
  /// curves.
  std::vector<const QelCurve*> _SeamPieces;
};

/// Raises the creators' input errors: no factory, no family curve, a null one, or no single curve.
void CheckOneCurveMeshInput(QelGeoFactory* factory, int count, QelFrFCompositeCurve** family,
                            QelFrFCompositeCurve* single);

/// A copy of the chain (orientation 1), or the chain run the other way as forward NURBS curves.
/// The inversion over the caller's curves is released alone.
QelFrFCompositeCurve* CopyOrInvertedConversion(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration,
                                               QelFrFCompositeCurve* chain, int orientation);

}  // namespace galvorn
