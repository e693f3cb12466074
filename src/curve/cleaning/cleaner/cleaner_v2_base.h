#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/cleaning/cleaner/cleaner_v2.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelBody;
class QelCurveGContinuity;
class QelExtVyrReplay;
class QelVyrStream;
class QelGeometry;
class QelMathMxNMatrix;
class QelMathPlane;
class QelMathVector;
class QelMathVector2D;
class QelPCurve;
class QelSurParam;
class QelSurface;
class QelTolerance;

/// Solves A c = -b for a 3 x 3 matrix by the pseudo-inverse of its singular value decomposition,
/// the singular values below the cut-off dropped. False when the decomposition fails.
bool SolvePseudoInverse(const QelMathMxNMatrix& a, const double b[3], double cutOff, double c[3]);

/// Whether the replay recording asks for the cleaner by one of its names.
bool IsCCVCleanerKeepName();

/// The targets that clean-curve attributes set at a connection; null where none does.
struct QelCleanCurveTargets {
  const QelGeometry* g0 = nullptr;
  const QelMathPlane* g1Plane = nullptr;
  const QelMathVector* g1Tangent = nullptr;
};

/// What both implementations of the second-generation cleaner share: every option with its
/// default, the per-curve and per-connection results, the dump and the record.
///
/// The arrays count from 0, one entry per curve of the input chain; the entry of a connection is
/// that of its left curve.
class QelCCVCleanerV2Cxx : public QelCCVCleanerV2 {
  QEL_DECLARE_CLASS(QelCCVCleanerV2Cxx, QelCCVCleanerV2);

 public:
  /// The record mode: how the inputs came and who owns them.
  enum RecordMode : int { kNotRecorded = 0, kBuiltByLoader = 1, kRecording = 2 };

  /// The factory and the chain are borrowed; without a factory the run refuses to work.
  QelCCVCleanerV2Cxx(QelGeoFactory* factory, const QelTopData* data, QelFrFCompositeCurve* chain);
  ~QelCCVCleanerV2Cxx() override;

  // ---- Options ----

  /// A setting that is not finite raises `QelFrFOpeInputError` 0x20008 naming it, and changes
  /// nothing.
  static double Finite(double value, const char* what);

  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) override;
  void SetForceLocalOpti3Level(int force) override { _ForceLocalOpti3Level = force; }
  void SetLevelContToImprove(int level) override { _LevelContToImprove = level; }
  void SetDistanceTol(double tolerance) override { _DistanceTol = Finite(tolerance, "tolerance"); }
  void SetG0MinThreshold(double threshold) override {
    _G0MinThreshold = Finite(threshold, "threshold");
  }
  void SetAngleTol(double degrees) override;
  void SetG1MinThreshold(double degrees) override;
  void SetRatioCourbure(double ratio) override { _RatioCourbure = Finite(ratio, "ratio"); }
  void SetG2MaxThreshold(double threshold) override {
    _G2MaxThreshold = Finite(threshold, "threshold");
  }
  void SetMaxDegree(int degree) override { _MaxDegree = degree; }
  void SetTolApprox(double tolerance) override { _TolApprox = Finite(tolerance, "tolerance"); }
  void SetTolDeform(double tolerance) override { _TolDeform = Finite(tolerance, "tolerance"); }
  void SetAllowByPassMaxDef(double bound) override { _AllowByPassMaxDef = Finite(bound, "bound"); }
  void SetFirstIsFixed() override { _FirstIsFixed = true; }
  void SetLastIsFixed() override { _LastIsFixed = true; }
  void SetFirstHasReducedInterval() override { _FirstHasReducedInterval = true; }
  void SetLastHasReducedInterval() override { _LastHasReducedInterval = true; }
  void SetPriority(int priority) override { _Priority = priority; }
  void SetLocalizer(QelLocalizer2DFrom3D* localizer) override;
  void SetHybridMode2D3D(int mode) override { _HybridMode2D3D = mode; }
  void SetLocalOptimization(int optimisation) override { _LocalOptimization = optimisation; }
  void SetC1ToC2Management(int management) override { _C1ToC2Management = management; }

  // ---- Results ----

  QelFrFCompositeCurve* GetCleanedCCV() override { return _CleanedCCV; }
  int* GetNewCurveFlags() override {
    return _NewCurveFlags.empty() ? nullptr : _NewCurveFlags.data();
  }
  double GetMaxDeformation() override;
  /// Measures `_MeasuredDeformation` on the cleaned chain; each run ends with it.
  void MeasureDeformations();

  /// The continuity reached at the connection after each curve: -1 none, 0 to 2 the order; -2 on
  /// the last curve of an open chain. Empty before the run.
  const std::vector<int>& GetContinuities() const { return _Continuities; }

  // ---- The operator ----

  const QelString* GetOperatorId() const override;
  void Dump(QelVyrOutput& output) override;
  void DumpOutput(QelVyrOutput& output) override;

  // ---- Record and replay ----

  /// Recording under "QelCCVCleanerV2", "CCVCleanerV2" or "CCVCleaner" asks for this cleaner.
  bool IsKeptAs(const QelString& keepName) const override;
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  /// Declares the input wire body and the localizer's faces and p-curves, when recording.
  void RequireDefinitionOfInputAndOutputObjects() override;
  void WriteInput(QelVyrStream& stream) override;
  /// The wire body of the cleaned chain while recording, else null.
  QelBody* GetResult() override;
  QelBody* GetResult(QelVyrJournalList* journal) override;
  /// A wire body of the chain, named, in the factory; null without call-backs.
  QelBody* CreateWireBody(QelFrFCompositeCurve* chain, const char* name);
  /// The wire bodies of the input and of the cleaned chain, made once.
  QelBody* GetInputWireBody();
  QelBody* GetOutputWireBody();
  /// Reports, edge by edge and at the two ends of an open chain, which cell the run replaced.
  /// Without `force`, only while recording or replaying.
  void ReportInJournal(int force);

  /// For the loader: the cleaner now owns its chain and its localizer. False when it already did.
  bool TakeOverAsLoaded() {
    if (_RecordMode != kNotRecorded) return false;
    _RecordMode = kBuiltByLoader;
    return true;
  }
  /// For the loader: a recorded dimension, and a localizer made for the replay, then owned.
  void SetCurrentDim(int dimension) { _CurrentDim = dimension; }
  void AdoptLocalizer(QelLocalizer2DFrom3D* localizer) { SetLocalizer(localizer); }

  // ---- Helpers of the deformation computations ----

  /// The status of `ComputeIntervalLength`.
  enum IntervalStatus : int {
    kIntervalTooLong = 0,  ///< even an empty interval deforms more than the tolerance
    kIntervalBounded = 1,  ///< the length is the largest within the tolerance
    kIntervalFree = 2,     ///< nothing in the differences bounds the length
  };

  /// The largest length h of a law interval whose quintic Hermite arc, with differences (A1, A2,
  /// A3) at one end and (B1, B2, B3) at the other, stays within `tolerance`: the deformation is
  /// bounded by C + L h + Q h^2, with C from the values, L from the first and Q from the second
  /// derivatives. A code 0 uses only the value of its end, 1 also the first derivative, 3 all
  /// three.
  void ComputeIntervalLength(const QelMathVector& a1, const QelMathVector& a2,
                             const QelMathVector& a3, const QelMathVector& b1,
                             const QelMathVector& b2, const QelMathVector& b3, int codeA, int codeB,
                             const double* tolerance, double& length, int& status) const;

  /// Projects a point on a point, line or plane geometry. Answers 0, or 1 (output untouched) for
  /// another kind of geometry. A null geometry is reported and answers 0.
  int ProjectOnGeometry(const double point[3], const QelGeometry* target,
                        double projected[3]) const;

  /// The targets of a curve's clean-curve attribute at its end (or start) side, over those
  /// already read, and its tangent ratio; -1 without attribute.
  static double ReadCleanCurveAttribute(const QelCurve* curve, bool endSide,
                                        QelCleanCurveTargets& targets);
  /// The tangent ratio of a connection from those of its two curves: the one that is given, or
  /// their common value; -1 when neither is, or when they differ.
  static double CombineTangentRatios(double first, double second);

  /// Turns a unit direction to a reference direction (keeping its side), else into a plane. Either
  /// may be null. Answers 0.
  int AdjustDirection(double direction[3], const QelMathPlane* plane,
                      const double* reference) const;
  /// The common unit tangent of a connection turned to the G1 targets of the clean-curve
  /// attributes, a plane and a tangent, either of which may be null.
  QelMathVector TurnToG1Targets(const QelMathVector& unit, const QelMathPlane* plane,
                                const QelMathVector* tangent) const;
  /// Replaces the gap at a connection, the part of (target - end) normal to the tangent, by the
  /// vector from the nearest point of the curve to the target when that is shorter. With the 2D
  /// representation and without local optimisation a p-curve is measured in its parameter plane,
  /// on its (u, v) multiform, so that its support is never swapped. A failure of the distance
  /// raises; each implementation answers it in its own way.
  void ShortenGapToCurve(const QelCurve* curve, const QelMathPoint& target,
                         QelMathVector& gap) const;

  // ---- Derivatives on a support ----

  /// The part of D1 in the tangent plane of the p-curve's support at the parameter, and its
  /// components (du, dv) on Su and Sv. Answers 0; 1 for a support whose isoparametric lines are
  /// parallel there; 2 for a singular system; 3 without p-curve or support.
  int Compute2DFirstDerivateFrom3DOne(QelPCurve*& pcurve, const QelSurParam& param,
                                      const QelMathVector& first, QelMathVector& tangential,
                                      QelMathVector2D& first2D) const;
  /// The second derivative of a curve on the support with first derivative D1, (du, dv), speed
  /// change s and tangential acceleration from D2: C = s T + |D1|^2 (T2 + k N), and its (ddu, ddv).
  void Compute2DSecondDerivateFrom3DOne(const QelMathVector& normal, const QelSurface*& surface,
                                        const QelSurParam& param, const QelMathVector& first,
                                        const QelMathVector& second, double speedChange,
                                        const QelMathVector2D& first2D, QelMathVector& corrected,
                                        QelMathVector2D& second2D) const;
  /// Both sides of a connection, for a common second derivative D: a curvature vector, which
  /// each side multiplies by its |D1|^2. Answers 0, or 1 for a missing p-curve or support.
  int Compute2DSecondDerivativesAtConnection(
      QelPCurve*& left, QelPCurve*& right, const QelMathVector& common,
      const QelSurParam& leftParam, const QelMathVector& leftFirst,
      const QelMathVector2D& leftFirst2D, double leftSpeedChange, const QelSurParam& rightParam,
      const QelMathVector& rightFirst, const QelMathVector2D& rightFirst2D, double rightSpeedChange,
      QelMathVector& leftCorrected, QelMathVector2D& leftSecond2D, QelMathVector& rightCorrected,
      QelMathVector2D& rightSecond2D) const;

 protected:
  /// Writes the input part of the dump, the chain included.
  void DumpOptions(QelVyrOutput& output) const;
  /// Norms below and from the compensated level.
  double Norm(const QelMathVector& v) const;
  double Dot(const QelMathVector& a, const QelMathVector& b) const;
  int Level() const { return _Level; }
  /// Removes the cleaned copy of the chain and the curves that the run rebuilt in it, after a
  /// fatal error; the input itself stays.
  void RemoveCleanedCopy();

  QelGeoFactory* _Factory;
  const QelTolerance* _Tolerance;
  QelFrFConfiguration _Configuration;
  int _Level = 0;
  int _ForceLocalOpti3Level = 0;
  QelFrFCompositeCurve* _CCVToClean;
  QelFrFCompositeCurve* _CleanedCCV = nullptr;
  QelBody* _InputWireBody = nullptr;
  QelBody* _OutputWireBody = nullptr;
  int _RecordMode = kNotRecorded;
  std::vector<int> _NewCurveFlags;
  int _MaxDegree = 11;
  std::vector<int> _Continuities;
  /// One block of three arrays: gaps, angles (radians), curvature differences.
  std::vector<double> _GErrors;
  double* _G0Errors = nullptr;
  double* _G1Errors = nullptr;
  double* _G2Deltas = nullptr;
  int _CleaningNeeded = 0;
  double _AngleTol;
  double _G0MinThreshold = 0.0;
  double _G1MinThreshold = 0.0;
  double _G2MaxThreshold = 1.0;
  double _DistanceTol = 0.0;
  double _RatioCourbure = 0.98;
  double _TolApprox = 0.0;
  double _TolDeform = 0.0;
  double _AllowByPassMaxDef = -1.0;
  /// One block of two arrays: approximation deviations and measured deformations.
  std::vector<double> _DeviationBlock;
  double* _ApproxDeviations = nullptr;
  double* _Deformations = nullptr;
  /// The largest distance of a rebuilt curve from its input, measured at the end of the run.
  double _MeasuredDeformation = 0.0;
  /// Two per curve, start side then end side: the law bounds; `QeldoubleMax` for none.
  std::vector<double> _EndValues;
  bool _FirstIsFixed = false;
  bool _LastIsFixed = false;
  int _Priority = 1;
  int _LevelContToImprove = 1;
  int _CurrentDim = 3;
  bool _2DRepresentationToImprove = false;
  QelLocalizer2DFrom3D* _Localizer = nullptr;
  int _LocalOptimization = 0;
  int _HybridMode2D3D = 0;
  int _C1ToC2Management = 1;
  int _PointCount = 0;
  bool _FirstHasReducedInterval = false;
  bool _LastHasReducedInterval = false;

  /// Allocates the per-curve result arrays for `count` curves, zeroed, the law bounds at
  /// `QeldoubleMax`.
  void AllocateResults(int count);
  /// What the continuity analysis measured, one value per connection, from 1.
  struct ConnectionMeasures {
    QelRawColldouble gaps, angles, ratios, deltas, needed;
  };
  /// Runs the continuity analysis of the chain to clean with the cleaner's tolerances, closed
  /// when the chain is; on the lists of its curves, orientations and limits with `fromLists`.
  /// The deformations needed are read with `withNeeded`. Answers the analysis's own code, or -1
  /// when it cannot be made.
  int MeasureConnections(bool fromLists, bool withNeeded, ConnectionMeasures& measures) const;
  /// Allocates the continuity array and the block of the three measures.
  void AllocateMeasures(int count);
  void FreeMeasures();
  /// Keeps the gaps, angles and curvature deltas of the m connections, once the analysis answered
  /// `analysed`. False, with the measure arrays freed, when the analysis failed or a list holds
  /// another number of values; with `allLists` the ratios and the needed deformations count too.
  bool KeepConnectionMeasures(int analysed, const ConnectionMeasures& measures, int m,
                              bool allLists);
};

}  // namespace galvorn
