#pragma once

#include <array>
#include <memory>
#include <vector>

#include "curve/cleaning/cleaner/cleaner_v2_base.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/math/vector_2d.h"

namespace galvorn {

class QelCrvLengths;
class QelCrvLimits;
class QelCrvParam;
class QelCurve;
class QelDistanceMinPtCrv;
class QelError;
class QelMathMxNMatrix;
class QelMathNurbsMultiForm;
class QelMathPolynomX;
class QelMathSetOfPointsND;
class QelPCurve;
class QelSurLimits;
class QelSurface;

/// The state of a curve end: point, first and second derivative by the curve's parameter.
class QelCCVCleanerV2Cx6PFS {
 public:
  virtual ~QelCCVCleanerV2Cx6PFS() = default;
  /// Writes the three vectors, one a line, to the trace stream.
  void Dump() const;

  QelMathPoint _Pt;
  QelMathVector _FirstDer;
  QelMathVector _SndDer;
};

/// The target of a curve end, with its second derivative split along the target tangent:
/// `_SndDerTangent` = a `_FirstDer`, a = (`_SndDer` . `_FirstDer`) / |`_FirstDer`|^2, and
/// `_SndDerNormal` the rest.
class QelCCVCleanerV2Cx6TargetPFS : public QelCCVCleanerV2Cx6PFS {
 public:
  QelMathVector _SndDerNormal;
  QelMathVector _SndDerTangent;
};

/// The targets of one connection, and their 2D derivatives when the cleaner works on supports.
struct QelCCVCleanerV2Cx6ConnectionTargets {
  QelCCVCleanerV2Cx6TargetPFS t1, t2;
  QelSurParam sigma1, sigma2;
  QelMathVector2D first2D1, first2D2, second2D1, second2D2;
};

struct QelCCVCleanerV2Cx6LocalSearch;
struct QelCCVCleanerV2Cx6Bisection;
struct QelCCVCleanerV2Cx6Trim;

/// What the preparation of a curve found in hybrid mode: a merged curve, its p-curve and its curve
/// in space, its merge tolerance and the deviation of the preparation.
struct QelCCVCleanerV2Cx6Hybrid {
  int done = 0;
  QelCurve* curve3D = nullptr;
  QelPCurve* pcurve = nullptr;
  double mergeTolerance = 0;
  double deviation = 0;
};

/// One curve of a connection as its cleaning reads it: the curve in the working chain, its
/// orientation and its flag in the input, what its preparation found, its range [low, high], the
/// third point from the connection and its record at the connection.
struct QelCCVCleanerV2Cx6Side {
  QelCurve* curve = nullptr;
  int orientation = 0;
  int curveFlag = 0;
  QelCCVCleanerV2Cx6Hybrid hybrid;
  double low = 0;
  double high = 0;
  double third = 0;
  QelCCVCleanerV2Cx6PFS end;
};

/// The breakpoint hook through which every failure code of the newer cleaner passes; it traces
/// the code when the cleaner's trace level is 0 or more.
void QelCCVCleanerV2Cx6ReturnCode(int code);

/// The newer implementation of the second-generation cleaner, from
/// `QelVyrVersionLevel_CleanCurve_OptimLocGlob`.
///
/// At each connection to clean, both curves are brought to NURBS running forward, a common target
/// (point, tangent, curvature) is chosen between their ends, and each free curve receives a
/// quintic displacement law that brings its end onto the target and vanishes, with two
/// derivatives, at a law bound. The bound is the farthest that keeps the deformation within
/// `TolDeform`. The curves are then rebuilt as the sum of curve and law on common knots.
///
/// Curve indices count from 0. Connection c joins curve c and curve c + 1, or curve 0 at the
/// closing connection of a closed chain.
class QelCCVCleanerV2Cx6 : public QelCCVCleanerV2Cxx {
  QEL_DECLARE_CLASS(QelCCVCleanerV2Cx6, QelCCVCleanerV2Cxx);
  friend struct QelCCVCleanerV2Cx6BracketedSearch;

 public:
  QelCCVCleanerV2Cx6(QelGeoFactory* factory, const QelTopData* data, QelFrFCompositeCurve* chain);
  ~QelCCVCleanerV2Cx6() override;

  int Run() override;
  int RunOperator() override;

  int GetFirstPointList(QelListPtrQelMathPoint& points) override;
  int GetSecondPointList(QelListPtrQelMathPoint& points) override;

  /// The process-wide trace level, from "QelDBGCCVCleaner"; negative means no trace.
  static int TraceLevel();

  // ---- One connection ----

  /// Cleans connection i. Answers 0, or a code of the run's legend.
  int CleanConnection(int i);
  /// Puts the law bounds, where they are knots, on the clean-curve attribute of every curve.
  void AddCleanCurveAttributes();
  /// Traces the conditioning of a matrix of the local optimisation and its three rows.
  void CheckMatrixConditioning(const QelTolerance& tolerance, const QelMathMxNMatrix& matrix,
                               int count, int scaled) const;

  /// Decides the targets and the law intervals of connection i and builds the laws of the free
  /// curves: law1 and law2 in the representation cleaned, law1b and law2b their 3D forms in hybrid
  /// mode. The laws belong to the caller. Answers 0 or a code of the deformation's table.
  int ComputeDeformation(int i, double& a1, double& m1, double& b1, QelCCVCleanerV2Cx6PFS& e1,
                         int j, double& a2, double& m2, double& b2, QelCCVCleanerV2Cx6PFS& e2,
                         double ratio, const QelGeometry* g0Target, const QelMathPlane* g1Plane,
                         const QelMathVector* g1Tangent, QelMathNurbsMultiForm*& law1,
                         QelMathNurbsMultiForm*& law1b, QelMathNurbsMultiForm*& law2,
                         QelMathNurbsMultiForm*& law2b);

  /// The law bound of one curve: the farthest from the connection whose predicted deformation
  /// stays within `allowed`, and the range [low bound, high bound] of admissible bounds.
  void ComputeLawIntervalForCurve(const double& allowed, int i, const QelCurve* curve,
                                  bool connectionAtHigh, double low, double third, double high,
                                  const QelCCVCleanerV2Cx6PFS& own,
                                  const QelCCVCleanerV2Cx6TargetPFS& target, double length,
                                  const QelCrvLimits& limits, int& threeStations, double& bound,
                                  double& minInterval, double& maxInterval);

  /// The displacement law of curve k: target minus own values at the connection, null with two
  /// derivatives at the far station (and from the bound on with `threeStations` and Priority 0).
  void ComputeDeformationLaw(int k, bool build3D, int threeStations, int connectionAtHigh,
                             double& low, double& bound, double& high,
                             const QelCCVCleanerV2Cx6PFS& own,
                             const QelCCVCleanerV2Cx6TargetPFS& target, int skipRecording,
                             QelMathNurbsMultiForm*& law, std::unique_ptr<QelError>* error);
  /// Lowers inner knot multiplicities to degree - 2, so that a law is C2 inside its interval.
  void AdjustLawKnotMultiplicities(QelMathNurbsMultiForm* law) const;

  // ---- Local optimisation ----

  /// Moves the common target of connection i in the plane normal to the mean tangent so that the
  /// two laws on [leftBound, leftHigh] and [rightLow, rightBound] have the least third-derivative
  /// energy, builds both laws in 3D and measures their deformation into the iteration history.
  /// Answers 0; 1 for a failure; 3 when a deformation exceeds the budget; 300 without right law.
  int ComputeLocalOpti(int i, double& leftLow, double& leftBound, double& leftHigh,
                       const QelCCVCleanerV2Cx6PFS& leftInput,
                       const QelCCVCleanerV2Cx6TargetPFS& leftTarget, double leftLength,
                       double& rightLow, double& rightBound, double& rightHigh,
                       const QelCCVCleanerV2Cx6PFS& rightInput,
                       const QelCCVCleanerV2Cx6TargetPFS& rightTarget, double rightLength,
                       const int innerFlags[2], int markerMode, QelMathNurbsMultiForm*& leftLaw,
                       QelMathNurbsMultiForm*& rightLaw);
  /// The same, the energy integrated on laws of unit changes.
  int ComputeLocalOptiIntegrated(int i, double& leftLow, double& leftBound, double& leftHigh,
                                 const QelCCVCleanerV2Cx6PFS& leftInput,
                                 const QelCCVCleanerV2Cx6TargetPFS& leftTarget, double leftLength,
                                 double& rightLow, double& rightBound, double& rightHigh,
                                 const QelCCVCleanerV2Cx6PFS& rightInput,
                                 const QelCCVCleanerV2Cx6TargetPFS& rightTarget, double rightLength,
                                 const int innerFlags[2], int markerMode,
                                 QelMathNurbsMultiForm*& leftLaw, QelMathNurbsMultiForm*& rightLaw);

  // ---- Supports ----

  /// Whether connection i, on supports, joins two ends far apart on one surface, or lies on a
  /// degenerate surface; such a connection is not cleaned.
  bool IsDegeneratedConnection(int i);
  /// 0 when no two sides of the surface collapse to points, else the number that do.
  int CheckSupportDegeneracy(const QelSurface* surface);
  /// The surface parameters of the two target points of connection (i, j). Answers 0, or a code.
  int ComputeSurParam2DFromMathPoint3D(int i, int j, double left, double right,
                                       const QelMathPoint& leftTarget,
                                       const QelMathPoint& rightTarget, QelSurParam& leftParam,
                                       QelSurParam& rightParam);
  /// The current and target records of a p-curve end in its parameter plane, (u, v, 0).
  int ComputePCurveConstraints(const QelCurve* curve, double t, const QelSurParam& target,
                               const QelMathVector2D& first, const QelMathVector2D& second,
                               QelCCVCleanerV2Cx6PFS& current, QelCCVCleanerV2Cx6PFS& goal);

  // ---- Laws ----

  /// The quintic interpolation of values and derivatives at stations, of the law's dimension.
  /// A platform error goes to `error`.
  void InterpolateDeformationLaw(const QelMathSetOfPointsND& values, const double* parameters,
                                 const QelMathSetOfPointsND& first,
                                 const QelMathSetOfPointsND& second, const int* codes,
                                 QelMathNurbsMultiForm*& law, std::unique_ptr<QelError>& error);
  /// Brings the curve's multiform and the law to one degree and one knot vector. A law that runs
  /// outside the curve raises.
  void HomogenizeDeformationLawBSpline(QelMathNurbsMultiForm& reference,
                                       QelMathNurbsMultiForm& law) const;
  /// The curve plus the law, as a new NURBS curve (or p-NURBS on the same support); null when the
  /// curve is of another kind or the law would push a p-curve off its support.
  void ComputeBSplineCurve(const QelCurve* curve, int index, const QelMathNurbsMultiForm* law,
                           QelCurve*& result);
  /// 1 when 26 samples of the displaced p-curve lie in the limits widened by the margin.
  int IsDeformedPCurveInBox(const QelPCurve* pcurve, const QelMathNurbsMultiForm* law,
                            const QelSurLimits& limits, double t0, double t1, double margin) const;
  /// Deletes each law and clears its pointer.
  static void ReleaseObjects(QelMathNurbsMultiForm*& a, QelMathNurbsMultiForm*& b,
                             QelMathNurbsMultiForm*& c, QelMathNurbsMultiForm*& d);

  // ---- Measures and markers ----

  /// The parameter of the largest norm of (X, Y, Z) on [a, b]; Z may be null. Answers 0, or 1.
  int ComputeVectorAbsoluteMaximum(double& t, double a, double b, const QelMathPolynomX* x,
                                   const QelMathPolynomX* y, const QelMathPolynomX* z) const;
  /// The deformation of a curve by a law, measured on the arc next to the connection.
  void ComputeLawDeformation(const QelMathNurbsMultiForm& law, const QelCurve* curve,
                             const QelMathVector& reference, double bound, double& deformation,
                             int innerFlag, int left) const;
  /// The former measure, on sampled curves.
  void ComputeLawDeformationSampled(const QelMathNurbsMultiForm& law, const QelCurve* curve,
                                    const QelMathVector& reference, int steps, double step,
                                    double bound, double& deformation, int innerFlag) const;
  /// A new law without the component of the poles along the unit vector.
  void ComputeNormalLaw(const QelMathNurbsMultiForm& law, const QelMathVector& unit,
                        QelMathNurbsMultiForm*& normal) const;
  /// The x where the line fitted to the last three (x, y) reaches y*. Answers 1 when predicted.
  int ExtrapolateByLinearFit(const double* x, const double* y, int lastX, int lastY, double target,
                             double& result) const;
  /// Raises the deformation of curve i to the largest displacement of the law's first (arc 0) or
  /// last arc, plus the curve's approximation deviation, and records the marker points.
  int RecordMaxDeformation(const QelMathNurbsMultiForm* law, int i, bool law3D, int arc);
  /// A cached projection operator on the curve, given the point.
  QelDistanceMinPtCrv* GetDistanceOperator(const QelCurve* curve, const QelMathPoint& point);
  /// Frees the points of the lists not handed over.
  void ReleasePointLists();

  // ---- Preparation ----

  /// Evaluates the end (side 0) or the start (side 1) of curve i at the parameter. Answers 0, 5
  /// for a null first derivative, -666 without curve.
  int ComputeInputConstraints(const QelCurve* curve, const QelCrvParam& param, int i, int side,
                              QelCCVCleanerV2Cx6PFS& record) const;
  /// Brings curve i of the working chain to a NURBS running forward. Answers 0 or a legend code.
  int PrepareCurve(int i, double tolerance, QelCurve*& curve, int& orientation, double& deviation,
                   int& hybridDone, QelCurve*& curve3D, QelPCurve*& pcurve, double& mergeTolerance);
  /// The p-curve of a merged curve and, when it has one, its curve in space and its merge
  /// tolerance; the parts stay the merged curve's. Answers 0, or 1 when the extraction fails.
  static constexpr int kPrepareGoesOn = -1;
  int PrepareHybrid(int i, double tolerance, QelCurve*& curve, int orientation, int& hybridDone,
                    QelCurve*& curve3D, QelPCurve*& pcurve, double& mergeTolerance);
  int ReadMergedCurve(const QelCurve* curve, QelCurve*& curve3D, QelPCurve*& pcurve,
                      double& mergeTolerance) const;
  /// Replaces a reversed curve i by its exact piece on its limits, running forward. Answers 0,
  /// or 666.
  int ReplaceByPiece(int i, QelCurve*& curve, const QelCrvLimits& limits, int& orientation,
                     int curveFlag);
  /// Replaces merged curves by the representation cleaned where their ends agree.
  int ExtractCurves(QelFrFCompositeCurve* chain);
  /// Cuts the two curves of a small gap back to their mutual closest points.
  int TrimConnectionGap(int i);
  // The steps of `TrimConnectionGap`.
  bool MakeTrimOperators(QelCCVCleanerV2Cx6Trim& trim, const QelMathPoint& endA,
                         const QelMathPoint& startB) const;
  void FindTrimFeet(QelCCVCleanerV2Cx6Trim& trim) const;
  void AlternateTrimFeet(QelCCVCleanerV2Cx6Trim& trim) const;
  void CutBeforeConnection(QelCCVCleanerV2Cx6Trim& trim);
  void CutAfterConnection(QelCCVCleanerV2Cx6Trim& trim);
  /// Cuts a short, strongly curved tip at the end (0) or the start (1) of curve k.
  int TrimHighCurvatureEnd(int k, int end);
  /// Smooths rebuilt curve k at its knots, moving it at most by `amount`.
  int Optimise(int k, double amount, double& deviation);
  /// Removes what the run made, after a fatal error.
  void CleanUpAfterError();
  /// K = ((D1 x D2) x D1) / |D1|^4. Answers 0, or 1 when D1 is null.
  int ComputeCurvatureVector(const QelMathVector& first, const QelMathVector& second,
                             QelMathVector& curvature) const;

  // ---- The run ----
  /// Traces the continuity of a chain under a title.
  void DumpContinuityInfo(const char* title, const QelFrFCompositeCurve* chain);

 private:
  /// The steps of `ComputeLawIntervalForCurve`, on its working data.
  struct LawIntervalWork;
  void PrepareLawInterval(LawIntervalWork& work, int i) const;
  void SizeLawInterval(const LawIntervalWork& work, int i, const QelCCVCleanerV2Cx6PFS& own,
                       const QelCCVCleanerV2Cx6TargetPFS& target, double& budget, double& size,
                       int& status);
  void PlaceLawBound(const LawIntervalWork& work, int status, double size, double& bound,
                     double& minInterval, double& maxInterval) const;

  /// The two paths of the run.
  int RunFromLocalOpti2();
  bool SelectConnections(int n, int m, const QelRawColldouble& ratios, std::vector<int>& selected);
  void CleanSelectedConnection(int c, int n, int m, double need, bool firstCleaned);
  void PostOptimise(int n);
  int RunBeforeLocalOpti2();
  /// Whether curve 1 (2) of connection i is fixed; the closing connection included.
  bool IsFirstCurveFixed(int i) const;
  bool IsSecondCurveFixed(int i) const;
  /// Classifies connection c and tells whether it needs cleaning.
  bool ClassifyConnection(int c, double ratio);
  /// Makes the working copy of the chain at the first selected connection.
  bool MakeWorkingCopy(bool withAttributes);
  /// Puts back a fixed end curve of the input.
  void RestoreFixedCurve(int k, bool removeFirst);
  /// Prepares curve k, the curve before the connection (`atHigh`) or after it, and reads its range
  /// and its record at the connection. Answers 0 or a legend code.
  int PrepareSide(int k, bool atHigh, double tolerance, QelCCVCleanerV2Cx6Side& side);
  // The steps of `CleanConnection`.
  int PrepareConnectionSides(int i, int j, double tolerance, QelCCVCleanerV2Cx6Side& one,
                             QelCCVCleanerV2Cx6Side& two, QelCleanCurveTargets& targets,
                             double& ratio);
  void TraceInputConstraints(const QelCCVCleanerV2Cx6Side& one,
                             const QelCCVCleanerV2Cx6Side& two) const;
  int ReplaceConnectionCurves(int i, int j, const QelCCVCleanerV2Cx6Side& one,
                              QelCCVCleanerV2Cx6Side& two, const QelMathNurbsMultiForm* law1,
                              const QelMathNurbsMultiForm* law1b, const QelMathNurbsMultiForm* law2,
                              const QelMathNurbsMultiForm* law2b);
  /// Removes the curve in space that the preparation of a fixed curve k answered, unless it is
  /// a part of a merged curve of the input.
  void RemovePreparedCurve3D(int k, const QelCCVCleanerV2Cx6Side& side);
  /// The rebuild of one free curve of a connection; answers 0 or a legend code.
  int ReplaceByDeformed(int k, bool first, const QelCCVCleanerV2Cx6Side& side,
                        const QelMathNurbsMultiForm* law, const QelMathNurbsMultiForm* law3D);
  void WriteConnectionLegend(int c, int code) const;
  /// Flags the curves of connection c whose limits, arcs or knots ask for a new approximation.
  void MarkCurvesToApproximate(int c, int right, int m, bool first);
  /// The older path's selection rules, from and below `QelVyrVersionLevel_CleanCurve_NewLengths`.
  /// Each answers whether some connection was selected.
  bool CleanWithNewLengths(int n, int m, const QelRawColldouble& needed);
  bool CleanBeforeNewLengths(int m);
  /// The common curvature of a connection, imposed on both target second derivatives.
  /// The steps of `ComputeDeformation`, on its working data.
  struct ConnectionWork;
  struct DeformedSide;
  bool MeasureConnectionLengths(ConnectionWork& work);
  void TargetPoint(ConnectionWork& work);
  int TargetSupports(ConnectionWork& work);
  int TargetTangent(ConnectionWork& work);
  QelMathVector CommonTangentDirection(const ConnectionWork& work, const QelMathVector& u1,
                                       const QelMathVector& u2) const;
  static void ShareTangentMagnitudes(const ConnectionWork& work, double& magnitude1,
                                     double& magnitude2);
  int SetTargetFirstDerivatives(ConnectionWork& work, const QelMathVector& u1,
                                const QelMathVector& u2, const QelMathVector& direction,
                                const QelMathVector& unit, double magnitude1, double magnitude2);
  int TargetTangentsOnSupports(ConnectionWork& work);
  int TargetCurvatures(ConnectionWork& work);
  void TangentLineFlags(ConnectionWork& work);
  int DeformBothCurves(ConnectionWork& work);
  int DeformCurve(const ConnectionWork& work, DeformedSide& side);
  int TargetCurvature(const QelCCVCleanerV2Cx6PFS& e1, const QelCCVCleanerV2Cx6PFS& e2,
                      double length1, double length2, bool fixed1, bool fixed2, QelPCurve* pcurve1,
                      QelPCurve* pcurve2, QelCCVCleanerV2Cx6ConnectionTargets& targets);
  /// Replaces the normal gap by the true distance to the curve, when that is shorter.
  void MeasureGapToCurve(const QelCurve* curve, const QelMathPoint& target, QelMathVector& gap);
  /// Adds back the tangential part of the target's second derivative along the new tangent.
  /// The closed formulation always works in compensated arithmetic; the integrated one from
  /// `QelVyrVersionLevel_CleanCurve_DataReductionStability1`.
  void RestoreTangentialAcceleration(const QelCCVCleanerV2Cx6TargetPFS& target, double speed,
                                     bool compensated,
                                     QelCCVCleanerV2Cx6TargetPFS& optimised) const;
  /// The steps of `ComputeLocalOptiIntegrated`, on its working data.
  struct IntegratedSides;
  void BalanceIntervals(double leftLow, double& bound1, double leftHigh, double leftLength,
                        double rightLow, double& bound2, double rightHigh, double rightLength,
                        const int innerFlags[2]);
  bool BuildBaseLaws(IntegratedSides& sides);
  bool UnitChangeThirdDerivatives(const IntegratedSides& sides, int k, const QelMathVector& d,
                                  std::unique_ptr<QelMathPolynomX> (&q)[3]);
  bool AddIntegratedSide(const IntegratedSides& sides, int k, const QelMathVector& d,
                         QelMathMxNMatrix& m, double r[3]);
  /// Builds the two laws to the optimised records and measures them.
  int FinishLocalOpti(int i, double& leftLow, double& bound1, double& leftHigh,
                      const QelCCVCleanerV2Cx6PFS& leftInput, const QelCCVCleanerV2Cx6TargetPFS& o1,
                      double& rightLow, double& bound2, double& rightHigh,
                      const QelCCVCleanerV2Cx6PFS& rightInput,
                      const QelCCVCleanerV2Cx6TargetPFS& o2, const int innerFlags[2],
                      int markerMode, QelMathNurbsMultiForm*& leftLaw,
                      QelMathNurbsMultiForm*& rightLaw, double& leftBound, double& rightBound,
                      bool sampled);
  /// The bisection search of the law bounds, below `QelVyrVersionLevel_CleanCurve_LocalOpti2`.
  int SearchBoundsByBisection(QelCCVCleanerV2Cx6LocalSearch& search);
  /// The steps of the bisection search.
  void SnapBisectionRanges(QelCCVCleanerV2Cx6LocalSearch& search,
                           QelCCVCleanerV2Cx6Bisection& bisection);
  void MoveFirstBound(int k, QelCCVCleanerV2Cx6LocalSearch& search,
                      QelCCVCleanerV2Cx6Bisection& bisection);
  void MoveSecondBound(int k, QelCCVCleanerV2Cx6LocalSearch& search,
                       QelCCVCleanerV2Cx6Bisection& bisection);
  void RemakeBisectionLaws(QelCCVCleanerV2Cx6LocalSearch& search);
  void TraceBisectionResult(const QelCCVCleanerV2Cx6LocalSearch& search);
  /// The bracketed search with predicted sizes, from that level.
  int SearchBoundsInBrackets(QelCCVCleanerV2Cx6LocalSearch& search);
  /// After a bracketed search that stopped at its iteration count: when the errors of its
  /// iteration (the final pair) are over their targets, traces it and reports the connection as
  /// not cleaned within its allowed deformation.
  void ReportTargetsMissed(int connection, double target1, double target2, int iteration) const;
  /// Whether curve 1 of connection i is the first curve of the chain, free to move all along.
  bool IsFreeFirstCurve(int i) const;
  /// The 2D laws of a pair on supports, from its 3D laws.
  int LawsOnSupports(QelCCVCleanerV2Cx6LocalSearch& search, QelMathNurbsMultiForm*& law1b,
                     QelMathNurbsMultiForm*& law2b);
  int TargetsOnSupports(int status, QelPCurve* pcurve1, QelPCurve* pcurve2,
                        const QelCCVCleanerV2Cx6TargetPFS& t1,
                        const QelCCVCleanerV2Cx6TargetPFS& t2,
                        QelCCVCleanerV2Cx6ConnectionTargets& targets);
  /// The joint search of the two law bounds of a local-optimisation pair, and its two laws.
  /// `ranges` holds the admissible bounds of curve 1 (min, max), then of curve 2, and `flags` the
  /// three-station flags the two laws start with; the bisection search reads both. A bound whose
  /// `computed` flag is clear starts at the third point.
  int OptimiseLawBounds(int i, int j, double& a1, double& m1, double& b1, QelCCVCleanerV2Cx6PFS& e1,
                        double& a2, double& m2, double& b2, QelCCVCleanerV2Cx6PFS& e2,
                        QelCCVCleanerV2Cx6ConnectionTargets& targets, double length1,
                        double length2, const QelCrvLimits& limits1, const QelCrvLimits& limits2,
                        double& bound1, double& bound2, const std::array<bool, 2>& computed,
                        const double (&ranges)[4], const std::array<int, 2>& flags,
                        QelMathNurbsMultiForm*& law1, QelMathNurbsMultiForm*& law1b,
                        QelMathNurbsMultiForm*& law2, QelMathNurbsMultiForm*& law2b);

  /// The cache of projection operators, most recent first.
  QelDistanceMinPtCrv* _DistanceOperators[3] = {nullptr, nullptr, nullptr};
  unsigned _DistanceTags[3] = {0, 0, 0};
  QelRawCollint _AnalysedSupports;
  std::vector<unsigned char> _ApproxFlags;
  QelListPtrQelMathPoint _FirstPointList;
  QelListPtrQelMathPoint _SecondPointList;
  bool _FirstListHandedOver = false;
  bool _SecondListHandedOver = false;
  int _IterationCount = 9;
  int _SecondCount = 5;
  /// Four rows of `_IterationCount`: bounds of curve 1 and 2, deformations of curve 1 and 2.
  std::vector<double> _History;
  double* _Bounds1 = nullptr;
  double* _Bounds2 = nullptr;
  double* _Errors1 = nullptr;
  double* _Errors2 = nullptr;
  double _Over[4] = {0, 0, 0, 0};
  double _Under[4] = {0, 0, 0, 0};
  int _IterationIndex = 0;
  /// The working length t, the small vector norm and the equality epsilon of the model.
  double _WorkingLength = 0.0;
  double _SmallNorm = 0.0;
  double _EqualityEpsilon = 0.0;
  /// The length resolution and the squared-length epsilon of the model.
  double _LengthResolution = 0.0;
  double _SquaredEpsilon = 0.0;
  const QelCurve* _LeftCurve = nullptr;
  const QelCurve* _RightCurve = nullptr;
  /// The arc-length operators of the two curves, while a deformation is computed.
  std::unique_ptr<QelCrvLengths> _Lengths1;
  std::unique_ptr<QelCrvLengths> _Lengths2;
  /// The three-station flags of the two laws of the connection being computed.
  int _InnerFlags[2] = {0, 0};
  /// Set while the two laws of a connection are searched together; the quartic second derivative
  /// of a law with Priority 0 then gives way to the free one.
  bool _InJointOptimisation = false;
};

}  // namespace galvorn
