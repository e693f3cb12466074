#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/geometry.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/numerics/solver/callable.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "surface/fillet/engine/chain_work.h"
#include "surface/fillet/engine/fillet_global_nurbs.h"

namespace galvorn {

class QelFace;
class QelPCurve;
class QelNurbsSurface;
class QelTolerance;

/// How a pass of the chain engine ended.
enum class QelFrFFSPassEnd {
  kDone,     ///< the fillet loop ran (possibly stopped by a caught error)
  kRestart,  ///< start again from the faces (profile recovery, no concatenation)
  kStop,     ///< the run ends now without result
};

/// The state that one fillet hands to the next: the G1 constraint along the junction.
struct QelFrFFSFilletLink {
  int g1WithPrevious = 0;
  std::vector<double> g1Tangents;  ///< one tangent of `dim` values per section pole
  /// Per section pole, the fillet's last pole along its spine and its derivative there, by the
  /// spine parameter: what the next fillet's rows must follow for the join to be tangent
  /// throughout. Empty for rational fits.
  std::vector<QelMathPoint> endPoles;
  std::vector<QelMathVector> endDerivatives;
};

/// How far the borders of a fitted fillet miss their supports along one arc of its spine: the
/// largest miss, in the unit of its measure (radians for the tilt, the share of what may be
/// missed for the curvature across), and the spine parameter where it stands.
struct QelFrFFSArcMiss {
  double value = 0;
  double place = 0;
};

/// The largest miss of a fit's borders along its spine.
double WorstMiss(const std::vector<QelFrFFSArcMiss>& misses);

/// The rounds of refining the knots of a fillet's spine and fitting again, at most, for each
/// measure that a fit must hold along its borders.
inline constexpr int kFilletRefinementRounds = 6;

/// The top of a function over an arc [0, length] of the spine, and where it stands.
struct QelFrFFSArcTop {
  double value = 0, place = 0;
};

/// The top of `f` over [0, length]: at 9 even places, then climbed by a bracketed search between
/// the neighbours of every sample above `climbFrom` that stands at or above them.
QelFrFFSArcTop ClimbArcTop(const QelCallable<double(double)>& f, double length,
                           double climbFrom = 0);

/// How the knots of an arc of a fillet's spine along which a border misses its support are
/// refined.
enum class QelFrFFSArcRefinement {
  kSplitAtMiddle,  ///< a simple knot in the middle
  kSplitAtPeak,    ///< a simple knot where the border misses most
  kSimpleEnds,     ///< the knots that bound it made simple, but for those of the faces
  kHeldEndSlopes,  ///< the knots kept and the slopes of the end sections held, at an end arc
};

/// A fit of a fillet on refined spine knots: the knots, the fit's own knots made from them, the
/// fit (none when it failed) and its tilts.
struct QelFrFFSRefinedFit {
  QelKnotVector spineKnots, fitKnots{3};
  std::unique_ptr<QelFrFNurbsMultiForm> form;
  std::vector<QelFrFFSArcMiss> tilts;
};

/// The best refinement of a fit for the curvature across in one round: the refined fit (no form
/// when none misses less), its misses and whether it holds its end slopes.
struct QelFrFFSCurvatureTrial {
  QelFrFFSRefinedFit refined;
  std::vector<QelFrFFSArcMiss> misses;
  bool holdsEndSlopes = false;
};

/// One segment of a fillet as the checks and the storage see it.
struct QelFrFFSSegment {
  int j = 0;
  int nsega = 0;
  QelNurbsSurface* surface = nullptr;
  int segmentKnot = -1;
  int segmentPosition = 0;
  int faceRank = 0;
  QelNurbsSurface* previousResult = nullptr;
  int fixPrev = -1, fixNext = -1;
};

/// One run of the engine: its settings, its work data and its named phases. The engine's members
/// are reached through `engine`.
struct QelFrFFSFilletFit;
struct QelFrFFSAttempt;
struct QelFrFFSJunctionCarry;
struct QelFrFFSFilletContacts;
struct QelFrFFSFaceSupports;
class QelFrFFSFilletEvaluator;

struct QelFrFFSChainRun {
  explicit QelFrFFSChainRun(QelFrFFSFilletGlobalNurbs& owner);

  void Run();

  // Entry and faces.
  void ReadEntrySettings();
  bool PrepareFaces();
  /// One entry per fillet face in every per-face array, none of them prepared yet.
  void SizeFaceArrays(int n);
  QelFrFFSFaceSupports FaceSupports(int faceIndex) const;
  /// The face's box of parameters and the iso-parameter of its traces; false, with the work
  /// dropped, when the traces have none.
  bool LimitFace(int k, QelFace* face, const QelFrFFSFaceSupports& supports);
  /// The face's traces, its spine's start and length, and the samples along its spine.
  void TraceAndSampleFace(int k, QelSurface* surface);
  void SectionWidth();
  bool SampleSections();
  bool EveryPositionHasSections() const;
  /// The face at a chain position of this pass, or null.
  QelFace* FaceAt(int position) const;
  void JunctionParametrisation();
  /// The traces of fillet k on its supports; the end tangents on support 2 move into `carry`.
  QelFrFFSFilletContacts FilletContacts(int k, QelFrFFSFilletEvaluator& evaluator,
                                        QelFrFFSJunctionCarry& carry);
  /// The length ratios carried across a tangent junction, and the spine length scaled with them.
  void CarryJunctionRatios(int k, const QelFrFFSFilletContacts& contacts,
                           QelFrFFSJunctionCarry& carry);
  /// The spine's start and length of fillet k in the engine's parametrisation mode.
  void ApplyParamMode(int k, const QelFrFFSJunctionCarry& carry);
  /// The parameters of fillet k's sections on the spine and on both borders.
  void ParametriseSections(int k, int direction1, int direction2);
  void MergeFaces();
  void MergePair(int position, int direction);
  void BuildFilletArrays();
  void Concatenate();
  bool ConcatenateJunction(int k, double& previousPieceLength);
  void ChooseSpineDegree();

  // The fillet loop.
  QelFrFFSPassEnd FilletLoop();
  QelFrFFSPassEnd ApproximateFillet(int iFillet);
  bool BuildSpineKnots(int iFillet, QelFrFFSFilletFit& fit);
  void FillGrid(QelFrFFSFilletFit& fit);
  void ParametriseBorders(int iFillet, QelFrFFSFilletFit& fit);
  void ConstrainWithPrevious(QelFrFFSFilletFit& fit);
  void Segmentation(int iFillet, QelFrFFSFilletFit& fit);
  void MainFit(int iFillet, QelFrFFSFilletFit& fit);
  bool FitAndRefine(int iFillet, QelFrFFSFilletFit& fit);
  /// Where the fillet must meet the previous one tangentially and misses, tries the fit again
  /// from the knots before refinement, `spineKnots` and `fitKnots`, its rows following the
  /// previous fillet's.
  void KeepJoinWithPrevious(int iFillet, QelFrFFSFilletFit& fit, const QelKnotVector& spineKnots,
                            const QelKnotVector& fitKnots);
  double FitJoinTilt(const QelFrFFSFilletFit& fit) const;
  double JoinWithPrevious(const QelFrFFSFilletFit& fit, int firstResult) const;
  double JoinTilt(const QelSurface& next, const QelSurface& previous) const;
  bool TangentsAlongPrevious(const QelFrFFSFilletFit& fit, std::vector<double>& tangents) const;
  std::unique_ptr<QelFrFNurbsMultiForm> FitSections(int iFillet, const QelFrFFSFilletFit& fit,
                                                    bool holdEndSlopes) const;
  bool EndsLeaveSupports(int iFillet, const QelFrFFSFilletFit& fit) const;
  bool BorderTilts(const QelFrFFSFilletFit& fit, int column, int next,
                   const QelSurface& support) const;
  bool Foot(const QelMathPoint& point, const QelSurface& support, double& distance,
            QelSurParam& foot) const;
  bool EndSlopes(const QelFrFFSFilletFit& fit, int end, std::vector<double>& slopes,
                 double& interval) const;
  void HoldTangencyAlongBorders(int iFillet, QelFrFFSFilletFit& fit, bool holdEndSlopes);
  std::vector<QelFrFFSArcMiss> SpanTilts(int iFillet, const QelFrFFSFilletFit& fit) const;
  void HoldCurvatureAlongBorders(int iFillet, QelFrFFSFilletFit& fit, bool holdEndSlopes);
  void RefineForCurvature(int iFillet, QelFrFFSFilletFit& fit, bool slopes, bool& holdEndSlopes);
  QelFrFFSCurvatureTrial RefineArcsThatMiss(int iFillet, const QelFrFFSFilletFit& fit,
                                            const std::vector<QelFrFFSArcMiss>& misses,
                                            double share, bool slopes, bool holdEndSlopes,
                                            double allowedTilt) const;
  bool MeasuresCurvature(const QelFrFFSFilletFit& fit) const;
  bool ClosingMissesCurvature(int iFillet, const QelFrFFSFilletFit& fit, int firstResult) const;
  double ResultCurvatureMiss(int iFillet, const QelSurface& result,
                             const QelKnotVector& sectionKnots) const;
  std::vector<QelFrFFSArcMiss> CurvatureMisses(int iFillet, const QelFrFFSFilletFit& fit,
                                               bool slopes) const;
  bool ArcSupports(int iFillet, double t, const QelSurface* (&supports)[2]) const;
  bool FirstRowNearer(const QelFrFNurbsMultiForm& form, int poles, double t,
                      const QelSurface& support) const;
  QelFrFFSRefinedFit RefitRefined(int iFillet, const QelFrFFSFilletFit& fit,
                                  const std::vector<QelFrFFSArcMiss>& misses, double allowed,
                                  QelFrFFSArcRefinement refinement, bool holdEndSlopes) const;
  bool RefineMissingArcs(int iFillet, const QelFrFFSFilletFit& fit,
                         const std::vector<QelFrFFSArcMiss>& misses, double allowed,
                         QelFrFFSArcRefinement refinement, QelFrFFSRefinedFit& trial) const;
  bool CanSplit(const QelFrFFSFilletFit& fit, int fitDegree, double a, double cut, double b) const;
  static bool InsertKnot(double value, std::vector<double>& values,
                         std::vector<int>& multiplicities);
  bool IsTwisted(int iFillet, const QelFrFFSFilletFit& fit);
  bool KnotsTooClose(const QelFrFFSFilletFit& fit) const;
  void RefitRows(int iFillet, QelFrFFSFilletFit& fit);
  void SetRationalWeights(QelFrFFSFilletFit& fit);
  void PrepareNextConstraint(int iFillet, QelFrFFSFilletFit& fit);
  QelNurbsSurface* ConvertForm(const QelFrFFSFilletFit& fit) const;
  std::vector<double> CutParameters(int iFillet, const QelFrFFSFilletFit& fit) const;
  void ApproximateSegments(int iFillet, QelFrFFSFilletFit& fit);
  /// Removes the geometry from the factory and from the dump list.
  void Discard(QelGeometry* geometry);
  void RestartWithoutConcatenation();
  void ReportProgress();
  void EndOfRun();
  void RemoveResults();

  // Segments.
  void StoreSegment(int iFillet, const QelFrFFSSegment& segment);
  void CheckSegment(int iFillet, QelFrFFSSegment& segment);
  void RunAttempt(int iFillet, QelFrFFSSegment& segment, QelFrFFSAttempt& attempt);
  void EndAttempt(QelFrFFSAttempt& attempt);
  void FaceTraces(QelFrFFSAttempt& attempt);
  void CheckConnection(int iFillet, QelFrFFSSegment& segment, QelFrFFSAttempt& attempt);
  void ReadCorners(QelFrFFSAttempt& attempt) const;
  void CheckTraces(QelFrFFSSegment& segment, QelFrFFSAttempt& attempt);
  void Improve(int iFillet, QelFrFFSSegment& segment, QelFrFFSAttempt& attempt);
  void FixTrims(int iFillet, QelFrFFSSegment& segment, QelFrFFSAttempt& attempt,
                QelGeometry*& prevTrim, QelGeometry*& nextTrim);
  bool TrimLeavesTangentially(const QelFrFFSAttempt& attempt, const QelSurParam& start,
                              const QelSurParam& end) const;
  void Replace(QelFrFFSSegment& segment, QelFrFFSAttempt& attempt, QelNurbsSurface* improved);
  void Reposition(QelFrFFSAttempt& attempt);
  void RepairExtremities(QelFrFFSSegment& segment);
  void RepairColumn(QelFrFFSSegment& segment, int column);
  bool TrackNormal(QelPCurve* track, const QelMathPoint& point, QelMathVector& normal) const;

  QelFrFFSFilletGlobalNurbs& engine;
  QelGeoFactory* factory;
  QelSoftwareConfiguration* configuration;
  const QelTolerance* tolerance;
  double r = 0;
  double e = 0;
  int degree = 3;
  int snapFlag = 1;
  int sectionMode = 0;
  double discretisationTolerance = 0;
  short level = 0;
  bool profileRecoveryDone = false;

  // The engine's chain lists as the entry left them: every pass starts from these.
  QelRawCollint faceOrder, faceOrientations, connections;

  std::unique_ptr<QelFrFFSChainWork> work;
  QelFrFFSFilletLink link;
  QelNurbsSurface* previousSurface = nullptr;
  QelList<QelGeometry*> dumpList;
  bool collapsedEnd = false;
  int runError = 0;
  int checks = 0, improvements = 0, emptyImprovements = 0;
  // Per fillet, for its segments.
  bool needToCheckNextG1Cnct = false;
  int improverMode = 0;
  int spineArcs = 0;
  int sectionPoles = 0;
};

}  // namespace galvorn
