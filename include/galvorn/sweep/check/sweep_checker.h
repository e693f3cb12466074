#pragma once

#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/sweep/check/border_transition_checker.h"

namespace galvorn {

class QelCrvParam;
class QelCurve;
class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelGeoFactory;
class QelPoint;
class QelSoftwareConfiguration;
class QelSurface;

/// The kind of sweep that produced the checked surfaces.
enum QelFrFSweepChecker_SurfaceType : int {
  kCurveCurveSweep = 0,
  kCanonicProfileSweep = 1,
  kBirailSweep = 2,
  kCurveUnspecifiedSweep = 3,
  kSweepWithoutProfile = 4
};

/// The code of a warning, and what a diagnosis answers (0: nothing found).
enum QelFrFSweepChecker_Diagnostic : int {
  kNoWarning = 0,
  kGuideDeviation = 1,
  kProfileDeviation = 2,
  kGuideTangency = 3,
  kProfileTangency = 4,
  kGuideGapWithGappedGuide = 5,
  kGuideGapWithCleanedGuide = 6,
  kProfileGapWithCleanedProfile = 7,
  kGuideGapAboveGuideGap = 8,
  kProfileGapAboveProfileGap = 9,
  kGuideGapOnConnectedGuide = 10,
  kProfileGapOnConnectedProfile = 11,
  kGuideTangencyBreak = 12
};

/// The radius that the sections of a sweep keep about a guide they are centred on: a pipe's centre
/// curve. The sweep that made the surfaces answers it, since it alone knows how its radius law is
/// read along that guide. Sections centred off the guide (a circle about a centre offset from the
/// curve) answer the deviation itself.
class QelFrFRadiusAboutGuide {
 public:
  virtual ~QelFrFRadiusAboutGuide() = default;
  /// The radius of the section centred at that point of the guide.
  virtual double RadiusAt(const QelFrFCCvParam& position) = 0;
  /// The distance from a point of the surfaces to the exact sections, given the guide's nearest
  /// position to it and its distance from there: that distance less the radius there, as a pipe
  /// keeps it. Not a number where no section can be measured.
  virtual double DeviationAt(const QelMathPoint& point, const QelFrFCCvParam& nearest,
                             double distance);
};

/// Measures how well the surfaces of a sweep (or of a blend without profile) respect their guides,
/// profiles and spine. The surfaces form a U x V grid, surface (i, j) at index i + U j, i along the
/// profiles and j along the guides; in every surface u runs along the guide and v along the
/// profile. The owner activates the analyses it wants, calls `Run`, reads the results and walks the
/// warnings: `BeginningWarning`, then `GetCoupleOfCurvesError` while `NextWarning` is true.
///
/// The points that mark a maximum are made in the factory. The checker removes them when it dies,
/// unless a getter handed them over: the caller removes those.
class QelFrFSweepChecker : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFSweepChecker, QelVyrVirtual);

  /// A position record and who removes its points: 1 the checker, 0 the caller it was handed to.
  struct CheckerPositionResult {
    int owner = 1;
    QelTransitionPositionResult position;
  };

  /// A sweep with profiles. The guide and profile arrays, the per-profile arrays and, when
  /// `surfaces` is given, the U x V surface pointers are copied; the curves and surfaces they name
  /// stay their owner's and must outlive every `Run` and getter of the checker.
  QelFrFSweepChecker(QelGeoFactory* factory, int nbGuides, QelFrFCompositeCurve** guides,
                     int nbProfiles, QelFrFCompositeCurve** profiles, int* profileOrientations,
                     int masterGuideOrientation, int referenceProfile, int referenceGuide,
                     int* profileDomains, int nbU, int nbV, QelSurface** surfaces,
                     QelSoftwareConfiguration* configuration);
  /// A sweep or blend without profile: one column of `nbSurfaces` surfaces. The arrays are copied.
  QelFrFSweepChecker(QelGeoFactory* factory, int nbGuides, QelFrFCompositeCurve** guides,
                     int nbSurfaces, QelSurface** surfaces, int* guideOrientations,
                     QelSoftwareConfiguration* configuration);
  ~QelFrFSweepChecker() override;
  QelFrFSweepChecker(const QelFrFSweepChecker&) = delete;
  QelFrFSweepChecker& operator=(const QelFrFSweepChecker&) = delete;

  // ---- Requests ----

  void ActivateChecker(unsigned char flag) { _Active = flag; }
  void ActivateGuideMaxDeviation(unsigned char flag) { _GuideMaxDeviation = flag; }
  void ActivateProfileMaxDeviation(unsigned char flag) { _ProfileMaxDeviation = flag; }
  /// Asks for the continuity of the result against that of its inputs; the external diagnosis
  /// warns only when it is asked too.
  void ActivateInternalDeviations(unsigned char flag) { _InternalDeviations = flag; }
  void ActivateGuideParamAnalysis(unsigned char flag) { _GuideParam = flag; }
  void ActivateProfileParamAnalysis(unsigned char flag) { _ProfileParam = flag; }
  void ActivateMaxOffsetDeviation(unsigned char flag) { _MaxOffset = flag; }
  void ActivateMaxGaussianComputation(unsigned char flag) { _MaxGaussian = flag; }
  /// Non-zero also requests both maximum deviations and both parametrisation analyses.
  void ActivateGlobalExternalDeviationsAnalysis(unsigned char flag);
  /// Non-zero also requests the continuity analyses of curves and surfaces.
  void ActivateGlobalInternalDeviationsAnalysis(unsigned char flag);
  /// At most one call per guide; the direction is copied, and null asks for the tangency to the
  /// surfaces' own neighbours.
  void ActivateGuideTangencyDeviation(int guideNumber, const QelMathVector* direction);
  /// Side 0 both ends, 1 the first profile, 2 the last; the direction is copied.
  void ActivateProfileTangencyDeviation(int side, const QelMathVector* direction);

  // ---- Settings ----

  void SetGuideOrders(int* orders);
  int* GetGuideOrders() { return _GuideOrders.empty() ? nullptr : _GuideOrders.data(); }
  void SetTypeOfGuides(int* kinds);
  void SetGuideOrientations(int* orientations);
  void SetOrnMG(int orientation) { _MasterGuideOrientation = orientation; }
  void SetSpineOrientation(int orientation) { _SpineOrientation = orientation; }
  void SetSurfacesType(QelFrFSweepChecker_SurfaceType type) { _SurfacesType = type; }
  void SetUnTwistMode(int mode) { _UnTwistMode = mode; }
  /// Counts below 2 are taken as 2.
  void SetNbOfDiscretizedPointsForGuide(int count) { _GuideSampling = count < 2 ? 2 : count; }
  void SetNbOfDiscretizedPointsForProfile(int count) { _ProfileSampling = count < 2 ? 2 : count; }
  void SetSpine(QelFrFCompositeCurve* spine);
  /// Borrowed.
  void SetImplicitProfile(QelFrFCompositeCurve* profile) { _ImplicitProfile = profile; }
  void SetGuideNumbersAlongProfiles(int count, int* numbers);
  void SetSurfaces(int nbU, int nbV, QelSurface** surfaces);
  /// The given orientations are combined with those of the reference profile and guide curves.
  void SetSurfacesOrientations(int nbU, int nbV, int* uOrientations, int* vOrientations);
  /// The angle in radians; kept when not positive. A NaN or an infinity raises
  /// `QelFrFOpeInputError` 0x20008 and changes nothing.
  void SetSmoothOption(int option, double angle);
  /// Negative tolerances are ignored; a NaN or an infinity raises `QelFrFOpeInputError` 0x20008.
  void SetGlobalApproxTolerance(double tolerance);
  void SetGuideApproxTolerance(double tolerance);
  void SetProfileApproxTolerance(double tolerance);
  void SetCleanOption(int option, double guideTolerance, double profileTolerance);
  /// 1-based numbers of the guide connections made by extrapolation.
  void SetExtrapolatedConnexions(QelRawCollint& connections);
  /// 0-based indexes of the profile curves packed into their neighbours.
  void SetIndexOfPackCrvInCcv(QelRawCollint& indices);
  void RemoveExternalCheckOnGuide();
  /// The surfaces lie at `radius` about guide `guide` (counted from 0), which they surround rather
  /// than contain. That guide is measured, even after `RemoveExternalCheckOnGuide`, and its
  /// deviation becomes the largest |distance to the guide - radius| over the surfaces, end
  /// sections included: every span is sampled and the worst samples are climbed to their maximum.
  /// Borrowed; it must outlive every `Run`. Null forgets it.
  void SetRadiusAboutGuide(int guide, QelFrFRadiusAboutGuide* radius);
  void RemoveExternalCheckOnProfile();

  // ---- Running and results ----

  void Run();

  int GetNumberOfGuides() const { return _GuideCount; }
  int OperatorWithSpine() const { return _Spine ? 1 : 0; }

  /// The distance and the tangency deviation of an input, the rest -1. The tangency deviation,
  /// `normalAngle`, is in degrees, folded into 0..90, from `QelVyrVersionLevel_SweepCheckerV2`
  /// on; below it, in radians. The points are handed over: the caller removes them.
  void GetMaxDevOnGuide(int guide, int unused, QelTransitionDeviationResult& deviation,
                        QelTransitionPositionResult& position);
  void GetMaxDevOnProfile(int profile, int unused, QelTransitionDeviationResult& deviation,
                          QelTransitionPositionResult& position);
  /// Outputs unchanged without profiles or before the gaps were measured.
  void GetMaxGapBetweenGuideAndProfile(int guide, double& gap, QelMathPoint& point);

  /// Arcs and degree of each curve of an input, after its conversion to NURBS; null arrays before
  /// the analysis or for an input that does not exist.
  void GetGuidesParamAnalysis(int guide, int& count, int*& arcs, int*& degrees);
  void GetProfilesParamAnalysis(int profile, int& count, int*& arcs, int*& degrees);
  void GetSpineParamAnalysis(int& count, int*& arcs, int*& degrees);
  /// Arcs and degree of the surfaces along the guide (first column) and along the profile (first
  /// row).
  void GetLongitudinalSweepParamAnalysis(int& count, int*& arcs, int*& degrees);
  void GetTransversalSweepParamAnalysis(int& count, int*& arcs, int*& degrees);

  /// The smallest negative-side and positive-side maximum offsets over the surfaces, and the
  /// persistent tags of the surfaces that give them; -1 before the analysis.
  void GetMaxOffsets(double& first, double& second, int& firstIndex, int& secondIndex) const;
  /// The square root of the largest |K| over the surfaces, the tag of that surface, where it lies.
  void GetMaxAbsGaussianCurvature(double& value, int& surface, double* uv, QelMathPoint& point);
  /// Runs once in the life of the checker; `Run` calls it when it is asked.
  void MaxGaussianCurvatureAnalysis();

  // ---- Warnings ----

  int GetNumberOfWarning() const { return _WarningCount; }
  void BeginningWarning() { _CurrentWarning = -1; }
  bool NextWarning() { return ++_CurrentWarning < _WarningCount; }
  /// The curves of the current warning and its code; raises `QelFrFOpeInputError` 1 without one.
  QelFrFSweepChecker_Diagnostic GetCoupleOfCurvesError(QelCurve*& first, QelCurve*& second);
  /// The code of the last warning added, 0 when none.
  QelFrFSweepChecker_Diagnostic GetDiagnosisOfExternalAnalysis();
  QelFrFSweepChecker_Diagnostic GetDiagnosisOfInternalAnalysis();

  /// The continuity of each connection of the guides, profiles and spine, and of each border
  /// between neighbouring rows (guide direction) and columns (profile direction) of the result.
  /// Angles are in degrees: folded into 0..90 from `QelVyrVersionLevel_SweepCheckerV2` on, up to
  /// 180 below it for the connections of curves.
  /// The positions lie one `CheckerPositionResult` apart; null when there is none. No ownership
  /// passes.
  void GetGuideCrvDiscontinuities(int& count, QelTransitionDeviationResult*& deviations,
                                  QelTransitionPositionResult*& positions);
  void GetProfileCrvDiscontinuities(int& count, QelTransitionDeviationResult*& deviations,
                                    QelTransitionPositionResult*& positions);
  void GetGuideSurDiscontinuities(int& count, QelTransitionDeviationResult*& deviations,
                                  QelTransitionPositionResult*& positions);
  void GetProfileSurDiscontinuities(int& count, QelTransitionDeviationResult*& deviations,
                                    QelTransitionPositionResult*& positions);

  // ---- Helpers the analyses share ----

  /// The spine (or first-guide) curve that profile `profile` lies in; -1 when it lies in none.
  int GetProfileDomain(int profile);
  /// True when a1-b1 and a2-b2 are both strictly closer than the square root of the value.
  static bool FindProximity(const double& squaredTolerance, const QelMathPoint& a1,
                            const QelMathPoint& a2, const QelMathPoint& b1, const QelMathPoint& b2);
  /// Appends j / (n - 1), j = 0 .. n - 1, for each curve of the chain, with the curve index.
  static void ComputeParamForBorderChecker(QelFrFCompositeCurve* chain, int nbPoints,
                                           QelRawColldouble& params, QelRawCollint& curves);

 private:
  struct Samples;

  /// The diagnoses' least tangency break, in degrees like the deviations they compare.
  static constexpr double kTangencyBreakDegrees = 0.5;

  void Init();
  void FillTabOfSurfacesOrientations(int nbU, int nbV);
  bool CheckIndexWarning() const;
  void CheckDeviationsToDo();
  void AddRefMaxDevPoint(CheckerPositionResult& record);
  void ReleaseRefMaxDevPoint(QelTransitionPositionResult& position, int remove);
  void FinalReleaseRefMaxDevPoint(CheckerPositionResult& record);
  void FinalReleaseRefMaxDevPoints(int n, CheckerPositionResult* records);
  QelPoint* ProtectedCreatePointOnCurve(QelCrvParam& param, QelCurve* curve);
  QelCurve* GetUnderLyingCurve(QelPoint* point, bool keep);
  void AddWarning(QelFrFSweepChecker_Diagnostic code, QelPoint* first, QelPoint* second);
  QelSurface* Surface(int i, int j) const;

  void MaxOffsetAnalysis();

  /// The arcs and degree of each of a chain's curves; the result arrays hold one entry each.
 public:
  struct Parametrisation {
    std::vector<int> arcs, degrees;
  };

 private:
  void GuideParamAnalysis();
  void ProfileParamAnalysis();
  void ParamAnalysisOfACCV(QelFrFCompositeCurve* ccv, int n, int* arcs, int* degrees,
                           int& controlPoints, QelRawColldouble& params, QelRawCollint& curves);
  void ParamAnalysisOfTheLongitudinalSweepSurfaces();
  void ParamAnalysisOfTheTransversalSweepSurfaces();

  /// Per connection or border: its measure and where it lies.
  struct Continuity {
    std::vector<QelTransitionDeviationResult> deviations;
    std::vector<CheckerPositionResult> positions;
    void Reset(int n, double value);
  };
  void CurvesContinuityAnalysis();
  void ContinuityAnalysisOfASetOfCurves(int n, QelFrFCompositeCurve** curves, Continuity& results,
                                        const int* orientations);
  void RecordConnectionPoints(QelFrFCompositeCurve** curves, const int* orientations, int m, int k,
                              const int (&pairs)[2], CheckerPositionResult& record);
  void SurfacesContinuityAnalysis();
  void InternalContinuityAnalysis(int direction, int n, QelSurface** first, QelSurface** second,
                                  int* firstOrientations, int* secondOrientations,
                                  QelTransitionDeviationResult& result,
                                  CheckerPositionResult& position);

  // The external analyses
  void ExternalDevAnalysis();
  int ComputeMaxDevForOneGuide(int guide);
  /// The largest distance from the guide to the nearest result surface, at the guide's sample
  /// parameters with each local peak climbed; for a guide that no border can be matched to.
  int ComputeMaxDevForOneGuideToSurfaces(int guide);
  int ComputeRadiusDevForOneGuide(int guide);
  int ComputeMaxDevForOneBoundaryGuide(int guide);
  int ComputeMaxDevForOneNonIsoparametricGuide(int guide);
  int ComputeMaxDevForOneProfile(int profile);
  int ComputeMaxDevForOneGuideWithExpliciteProfile(int guide);
  int ComputeMaxTgtForOneProfile(int profile);
  void ComputeTwoBorderCcvs(const QelMathPoint& point, int left, int right, int domain,
                            QelFrFCompositeCurve*& first, QelFrFCompositeCurve*& second, int sign);
  void FacingEdgeValues(int left, int right, int domain, double values[2]);
  QelFrFCompositeCurve* BorderChainOfColumn(int column, double value, int sign);
  void ComputeProfileBorderCcv(int profile, QelFrFCompositeCurve*& border);
  /// The surface's corners (uMin, vMin), (uMin, vMax), (uMax, vMin), (uMax, vMax).
  static void ComputeValueAtCorners(const QelSurface& surface, double uMin, double vMin,
                                    double uMax, double vMax, QelMathPoint corners[4]);
  void ComputeMaxTgtDev(const QelFrFCompositeCurve* border, const QelMathVector* direction,
                        int index, int kind);
  bool ComputeImplicitProfileForBirailSweep(QelFrFCompositeCurve*& profile);
  /// A chain of the curves, told to remove them when it is released.
  QelFrFCompositeCurve* BorderChain(std::vector<QelCurve*>& curves,
                                    const std::vector<QelCrvLimits>* limits);
  void ComputeMaxDist(QelFrFCompositeCurve* input, QelFrFCompositeCurve* first,
                      QelFrFCompositeCurve* second, int guide, int profile, int& order);
  /// The samples of `input` for its distance to `border`, as curve parameters and curve indices
  /// (1-based lists), in order along each curve: the control-point samples given, the input's own
  /// samples on each of its knot spans, and the nearest places of the input to even steps on each
  /// knot span of the border's curves and of the surfaces they run on.
  void SamplesOnEverySpan(const QelFrFCompositeCurve& input, const QelFrFCompositeCurve& border,
                          const QelRawColldouble& vertexParams, const QelRawCollint& vertexCurves,
                          QelRawColldouble& params, QelRawCollint& curves) const;
  void ComputeMaxGapBetweenGuideAndProfile();
  void CreateBoundary(int direction, int side, int n, QelSurface** surfaces,
                      QelFrFCompositeCurve*& boundary, int& vertexCount, QelRawColldouble& params,
                      QelRawCollint& curves);
  /// The guide's order + 1, which the tangency requests name it by; no number without orders.
  int GuideNumber(int guide) const;

  QelGeoFactory* _Factory = nullptr;
  QelFrFConfiguration _Configuration;
  short _Level = 0;

  int _GuideCount = 0;
  std::vector<QelFrFCompositeCurve*> _GuideArray;  ///< the copy that `_Guides` points into
  QelFrFCompositeCurve** _Guides = nullptr;        ///< null when no array was given
  std::vector<int> _GuideKinds;
  int _ProfileCount = 0;
  std::vector<QelFrFCompositeCurve*> _ProfileArray;
  QelFrFCompositeCurve** _Profiles = nullptr;
  int _MasterGuideOrientation = 0;
  int _ReferenceGuide = 0;
  std::vector<int> _GuideOrientations;
  std::vector<int> _ProfileOrientations;
  int _SpineOrientation = 1;
  int _ReferenceProfile = 0;
  std::vector<int> _ProfileDomains;
  int _U = 0, _V = 0;
  std::vector<QelSurface*> _Surfaces;
  int _SurfacesType = 0;
  std::vector<int> _GuideOrders;
  int _GuideSampling = 20;
  int _ProfileSampling = 20;
  int _ProfileStartTangency = 0, _ProfileEndTangency = 0;
  std::vector<QelMathVector> _ProfileStartDirection, _ProfileEndDirection;  ///< none or one
  QelFrFCompositeCurve* _Spine = nullptr;
  int _SpineCount = 0;
  int _GuideCurveCount = 0;
  std::vector<int> _GuideVertexTotals;
  std::vector<QelRawColldouble> _GuideVertexParams;
  std::vector<QelRawCollint> _GuideVertexCurves;
  int _ProfileCurveCount = 0;
  std::vector<int> _ProfileVertexTotals;
  std::vector<QelRawColldouble> _ProfileVertexParams;
  std::vector<QelRawCollint> _ProfileVertexCurves;
  std::vector<int> _SurfaceVOrientations, _SurfaceUOrientations;
  std::vector<int> _GivenUOrientations, _GivenVOrientations;
  std::vector<int> _GuideNumbersAlongProfiles;
  double _InfiniteLength = 0;

  unsigned char _Active = 0;
  unsigned char _ProfileMaxDeviation = 0, _GuideMaxDeviation = 0;
  std::vector<int> _ProfileExternalCheck, _GuideExternalCheck;
  std::vector<QelFrFRadiusAboutGuide*> _GuideRadii;  ///< borrowed, one per guide or none
  unsigned char _GuideParam = 0, _ProfileParam = 0, _InternalDeviations = 0;
  unsigned char _MaxOffset = 0, _MaxGaussian = 0;
  unsigned char _GlobalExternal = 0, _GlobalInternal = 0;
  int _GuideExternalDone = 0, _ProfileExternalDone = 0, _GapsDone = 0;

  std::vector<QelTransitionDeviationResult> _GuideDeviations, _ProfileDeviations;
  std::vector<CheckerPositionResult> _GuidePositions, _ProfilePositions;
  int _GuideTangencyCount = 0;
  std::vector<int> _GuideTangencyNumbers;
  int _GuideTangencyMeasures = 0;
  std::vector<const QelMathVector*> _GuideTangencyDirections;  ///< into the copies, or null
  std::vector<QelMathVector> _GuideTangencyDirectionCopies;    ///< sized once: stable addresses

  int _SmoothOption = 0;
  double _SmoothAngle = 0;  ///< degrees
  int _CleanOption = 0;
  double _GuideCleanTolerance = 0, _ProfileCleanTolerance = 0;
  double _GuideApproxTolerance = 0, _ProfileApproxTolerance = 0, _GlobalApproxTolerance = 0;
  int _UnTwistMode = 0;
  unsigned char _ExtrapolatedGiven = 0;
  std::vector<int> _ExtrapolatedConnections;
  int _PackedGiven = 0;
  std::vector<int> _Packed;
  std::vector<double> _MaxGaps;
  std::vector<QelMathPoint> _GapPointsOnGuides, _GapPointsOnProfiles;

  int _WarningCount = 0;
  int _CurrentWarning = -1;
  QelListPtrQelCurve _WarningCurves;
  QelRawCollint _WarningCodes;

  Continuity _GuideCurves, _SpineCurves, _ProfileCurves, _GuideSurfaces, _ProfileSurfaces;
  int _InternalDone = 0;
  Parametrisation _SpineParam;
  std::vector<Parametrisation> _GuideParams, _ProfileParams;
  int _LongitudinalCount = 1, _TransversalCount = 1;
  Parametrisation _LongitudinalParam, _TransversalParam;
  int _GuideParamDone = 0, _ProfileParamDone = 0;
  double _MaxOffsets[2] = {-1.0, -1.0};
  int _MaxOffsetTags[2] = {-1, -1};
  int _MaxOffsetDone = 0;
  double _MaxAbsGaussian = 0;
  int _MaxGaussianTag = -1;
  double _MaxGaussianUV[2] = {0, 0};
  QelMathPoint _MaxGaussianPoint;
  int _MaxGaussianDone = 0;

  QelFrFCompositeCurve* _ImplicitProfile = nullptr;
  unsigned char _ImplicitProfileOwned = 0;
};

}  // namespace galvorn
