#pragma once

#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/replay/operator.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelFrFMovingFrame;
class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelMathFunctionX;
class QelMathInterval;
class QelMathPoint;
class QelMathSetOfPointsND;
class QelNurbsSurface;
class QelSurface;
class QelSweepTwistFunctionX;
class QelTolerance;
class QelExtVyrReplay;
class QelVyrOutput;
class QelVyrStream;
class QelString;

using QelListPtrQelSurface = QelList<QelSurface*>;

/// How poles are copied between multiforms: divided by their weight, multiplied by it, or as they
/// are (any other value). A weight of 0 leaves a pole as it is.
enum QelTwistDetectionMultiFormPointsCopy_Code : int {
  QelTwistDetectionMultiFormPointsCopy_Plain = 1,
  QelTwistDetectionMultiFormPointsCopy_Divide = 2,
  QelTwistDetectionMultiFormPointsCopy_Multiply = 3
};

/// Tells whether a marched sweep folds before its surface is built.
///
/// The input is a marching result: the forms (sections) of a multiform, the marching parameter and
/// the interpolation parameter of each form, and the first and second derivatives of every pole by
/// the interpolation parameter, with the moving frame that placed the sections. A pair of forms is
/// suspect when a pole's quintic path runs backwards along the frame's plane normal, when a
/// projected section turns back on itself, when the mid-section has a micro curvature radius, or
/// when the profile directions of the two forms disagree; each suspicion is settled by the twist
/// analysis of the surface between the two forms.
///
/// The operator runs once. The surfaces found twisted live in the factory, locked, until they are
/// handed over or the operator is destroyed.
class QelTwistDetectionOnSweep : public QelVyrOperator {
 public:
  /// The four diagnostics, for `SetDiag` (negated to clear).
  enum SweepTwistType : int { kTwist = 1, kWrap = 2, kTurnBack = 3, kSharp = 4 };

  /// Areas of the marching parameter, each with its image on the frame and a type: 0 for a twist,
  /// the index of the pole that turned back for a wrap.
  struct AreaData {
    QelRawColldouble start, end, mappedStart, mappedEnd;
    QelRawCollint type;
    int Size() const { return end.Size(); }
  };

  /// Borrows every input. Params and NewParams hold one value per form; Deriv and Deriv 2nd one
  /// point per form, the derivatives of its poles end to end.
  QelTwistDetectionOnSweep(QelGeoFactory* factory, QelMathSetOfPointsND* params,
                           QelMathSetOfPointsND* newParams, QelFrFNurbsMultiForm* multiform,
                           QelMathSetOfPointsND* deriv, QelMathSetOfPointsND* deriv2);
  ~QelTwistDetectionOnSweep() override;
  QelTwistDetectionOnSweep(const QelTwistDetectionOnSweep&) = delete;
  QelTwistDetectionOnSweep& operator=(const QelTwistDetectionOnSweep&) = delete;

  // ---- Options, before the run ----

  /// Takes a reference, and chooses the scan and its tests by the level.
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration);
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }
  void SetMovingFrame(QelFrFMovingFrame* frame) { _Frame = frame; }
  /// The pairs of forms (k - 1, k), by k, across which the sweep is discontinuous.
  void SetDiscontinuity(const QelRawCollint& pairs) { _Discontinuities = pairs; }
  /// 0: the first twist ends the scan; otherwise every twist records its area.
  void SetUnTwistMode(int mode) { _UnTwistMode = mode; }
  /// 1 seeks wrapped areas; 2 also, but they then only make the sweep wrapped.
  void SetWrapMode(int mode);
  void SetMicroCurvatureRadiusCheck(int check) { _MicroCurvatureRadiusCheck = check; }
  /// A backward pole path is reported as a turn back, and ends the scan.
  void SetCheckOnlyTurnBack(int only) { _OnlyTurnBack = only; }
  void SetSweepDraftType(unsigned char draft) { _DraftType = draft; }
  /// The smallest curvature radius allowed, in model units; ten resolutions at first. A value
  /// that is not finite and above zero raises `QelFrFOpeInputError` 0x20008.
  void SetCurvatureRadiusTolerance(double tolerance) {
    QelRequirePositive(tolerance, "CurvatureRadiusTolerance", QelInputErrorClass::kOperator);
    _CurvatureRadiusTolerance = tolerance;
  }

  /// 0 after the run, or when it ran already; 1 when the inputs allow none.
  int RunOperator() override;
  const QelString* GetOperatorId() const override;
  const QelString* GetDefaultOperatorId() const { return GetOperatorId(); }

  // ---- Record and replay ----

  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  void WriteInput(QelVyrStream& stream) override;
  void WriteOutput(QelVyrStream& stream) override;
  void Dump(QelVyrOutput& output) override;
  void DumpOutput(QelVyrOutput& output) override;
  void DumpOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  QelCheckDiagnostic CheckOutput(QelVyrOutput& /*output*/) override { return QelCheckOK; }
  /// True when the recorded output is that of this run.
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;

  // ---- Results ----

  unsigned char IsTwisted();
  unsigned char IsWrapped();
  unsigned char IsTooSharp() const { return _TooSharp; }
  unsigned char IsTurningBack() const { return _TurningBack; }
  /// The last pair of forms (0-based) whose surface was built, and the last pole examined; -1
  /// before.
  void GetInfoOnTwist(int domain[2], int& pointIndex) const;
  /// The twist areas in four new arrays for the caller's `delete[]`; null when there are none.
  void GetInfoForUnTwist(int& count, double*& mappedStart, double*& mappedEnd, double*& start,
                         double*& end) const;
  /// The wrap areas likewise, with their pole indexes; `types` is left alone when there are none.
  void GetInfoOnWrap(int& count, double*& mappedStart, double*& mappedEnd, double*& start,
                     double*& end, int*& types) const;
  /// The twisted surface when there is exactly one, handed over; else null.
  QelNurbsSurface* GetTwistedSurf();
  /// All twisted surfaces, handed over.
  void GetTwistedSurf(QelListPtrQelSurface& surfaces);

  void SetDiag(int type);

  // ---- Debug aids: process-wide switches, off at load; no operation of the library sets them ----

  /// The scans print the factory tags of the mid-section and of form k, as " PseudoForm->tag() = "
  /// and " _Forms[k]->tag() = " lines, after copying both into the factory.
  static void SetFormTrace(bool on);
  static bool IsFormTraceOn();
  /// The mid-section computation prints "tagQuintiquePseudoForm = " and the tag of each pole's
  /// quintic path, after creating it in the factory.
  static void SetQuinticTrace(bool on);
  static bool IsQuinticTraceOn();

 protected:
  static void GetAreaInfo(const AreaData& area, int& count, double*& mappedStart,
                          double*& mappedEnd, double*& start, double*& end, int*& types);

  // The tests shared by both scans; -99 when an object is missing.
  int ChangeParameter(const double* params, double& ratio, double& start,
                      const QelMathInterval*& interval);
  int IsFormSharp(int form, QelMathPoint* points, int& coincident, const double* deriv);
  void FillMFPoints(int form, QelMathPoint*& points) const;
  int IsFormTwisted(int form, double frameParam, const int* sharp, const double* deriv,
                    QelMathPoint* points);
  int HasMicroCurvatureRadius(const QelFrFNurbsMultiForm* form) const;
  void ComputeTwist(const QelMathPoint& p0, const QelMathPoint& p1, double w0, double w1,
                    const double* d1From, const double* d1To, const double* d2From,
                    const double* d2To, double h, int offset, double* qx, double* qy,
                    double* qz) const;
  int IsTwistedInSpineDirection(int pair, double ratio, double start, double pFrom, double pTo,
                                double nFrom, double nTo, const double* d1From, const double* d1To,
                                const double* d2From, const double* d2To, int& pointed);
  int JudgeTwistMiddle(const QelSweepTwistFunctionX& indicator, int pair, double pFrom, double pTo,
                       double nFrom, double nTo, bool treatAsTwist, int& result,
                       bool& negativeMiddle, bool& skipRoots);
  bool IndicatorRoots(const QelSweepTwistFunctionX& indicator, double pFrom, double pTo,
                      bool& cacheFilled, std::vector<double>& roots) const;
  int JudgeTwistRoots(const QelSweepTwistFunctionX& indicator, bool searchFailed,
                      const std::vector<double>& roots, int pair, double pFrom, double pTo,
                      double nFrom, double nTo, int& result);
  void StoreWrapAreas(const QelSweepTwistFunctionX& indicator, bool negativeMiddle,
                      const std::vector<double>& roots, int j, double pFrom, double pTo,
                      double ratio, double start, bool& rootMet, double& carriedStart);
  void ComputePseudoForm(int pair, double nFrom, double nTo, const double* d1From,
                         const double* d1To, const double* d2From, const double* d2To,
                         QelFrFNurbsMultiForm* pseudo) const;
  int IsPseudoFormCusped(const QelFrFNurbsMultiForm* pseudo, double frameParam);
  int CoherenceBetweenProfilDir(int pair, double nFrom, double nTo, QelMathFunctionX* x1,
                                QelMathFunctionX* y1, QelMathFunctionX* z1, QelMathFunctionX* x2,
                                QelMathFunctionX* y2, QelMathFunctionX* z2);
  QelNurbsSurface* ComputeSurfBetween2Forms(int pair, double nFrom, double nTo) const;
  int ComputeAndOffsetSurfBetween2Forms(int pair, double nFrom, double nTo);
  void StoreArea(double a, double b, int type, double ratio, double start, AreaData& area) const;
  void StoreTwistArea(double a, double b, double ratio, double start);
  void StoreWrapArea(double a, double b, int type, double ratio, double start);
  /// Whether the sets fit the forms: derivatives of the poles' dimension, one point or value per
  /// form, and at least two forms.
  bool SizesFit() const;

  // The scans.
  int RunDetection(double* a, double* b, double* c, double* e2);
  int RunDetectionOld(double* a, double* b, double* c, double* e2);
  void EnhancedGetGlobalEquation(int form, QelFrFNurbsMultiForm* work,
                                 QelTwistDetectionMultiFormPointsCopy_Code code,
                                 QelMathFunctionX*& x, QelMathFunctionX*& y,
                                 QelMathFunctionX*& z) const;
  static void MultiFormPointsCopy(const QelFrFNurbsMultiForm* from, int form,
                                  QelTwistDetectionMultiFormPointsCopy_Code code,
                                  QelFrFNurbsMultiForm* to, int toForm);
  /// Deletes the nine equations of `functions` and clears them; a pointer met again is only
  /// cleared. Then deletes `a` and `b` when present. The first argument is not read.
  static void NettoyageDetection(int, QelMathFunctionX** functions, QelFrFNurbsMultiForm* a,
                                 QelFrFNurbsMultiForm* b);

  // Debug aids: geometry left in the factory for a viewer, named by its persistent tag.

  /// Copies the first C2 curve of a one-form multiform into the factory and gives its tag; 0 when
  /// there is none. With `withPoints`, also a point at each pole, its tag printed as
  /// " Points[i]->GetPersistentTag() = ".
  unsigned VisuForm(const QelFrFNurbsMultiForm* form, bool withPoints = false) const;
  /// Creates the curve of a pole's quintic path on [0, h], from its six rising coefficients by
  /// coordinate, and gives its tag.
  unsigned TraceQuintique(const double* qx, const double* qy, const double* qz, double h) const;

 private:
  struct Scan;
  friend struct TwistDetectionOutputData;
  friend QelVyrOperator* LoadTwistDetection(QelVyrStream& stream);
  /// A pole of a form (0-based), divided by its weight when the poles are read per use.
  QelMathPoint PoleOf(int form, int pole, double& weight) const;
  /// The value of form k in Params or NewParams.
  static double ValueOf(const QelMathSetOfPointsND* set, int k);
  void ReleaseInputs();
  /// Builds and analyses pair k; true when the twist ends the scan (untwist mode 0), after
  /// recording the area otherwise.
  bool ConfirmPair(int pair, double pFrom, double pTo, double nFrom, double nTo, double ratio,
                   double start);
  /// The answer of a test that confirmed a twist: true when the scan ends.
  bool TwistEndsScan(double pFrom, double pTo, double ratio, double start);
  /// The tests of the scan's pair in the current scan: -1 lets the scan go on, else its answer.
  int ScanPair(Scan& scan, QelFrFNurbsMultiForm& pseudo);
  /// The coherence of the profile directions between the last smooth form, the pseudo-form and
  /// form k, when `tested`; keeps form k's equations for the next pair. 2 ends the scan, -1 not.
  int CheckCoherence(Scan& scan, const QelFrFNurbsMultiForm& pseudo, bool tested, int found);
  /// The former scan over the pairs, after its set-up; the caller releases what it made.
  int ScanFormsOld(Scan& scan, QelFrFNurbsMultiForm& pseudo);
  /// With the form trace on, prints the tags of the mid-section and of form k copied into the
  /// factory.
  void TraceForms(int k, const QelFrFNurbsMultiForm& pseudo) const;
  /// The former scan's tests of its pair, with `first` the answer of the first form's test.
  int ScanPairOld(Scan& scan, QelFrFNurbsMultiForm& pseudo, int first);
  /// The former scan's form, first-form and pseudo-form tests; sets `found` on a confirmed one.
  int FormTestsOld(Scan& scan, QelFrFNurbsMultiForm& pseudo, QelMathPoint* points, bool pinched,
                   bool both, int first, int& found);
  /// The former scan's coherence tests, gated by the detection version.
  int CheckCoherenceOld(Scan& scan, const QelFrFNurbsMultiForm& pseudo, bool tested, int found);

  int _DataVersion = 0;
  const QelTolerance* _Tolerance;
  QelFrFConfiguration _Configuration;
  int _Level = 0;
  int _DetectionVersion = 0;
  int _StopAtFirstTwist = 1;
  int _ExtendedTests = 0;
  int _DegeneratedPoint = 0;
  int _PseudoRational = 0;
  int _CurrentScan = 0;
  int _AreaManagement = 0;
  int _RecomputePoints = 0;
  int _UnTwistMode = 0;
  int _WrapMode = 0;
  int _WrapWarning = 0;
  int _MicroCurvatureRadiusCheck = 0;
  int _OnlyTurnBack = 0;
  unsigned char _DraftType = 0;
  double _CurvatureRadiusTolerance = 0;
  QelGeoFactory* _Factory;
  int _Invalid = 0;
  int _FormCount = 0;
  QelFrFNurbsMultiForm* _MultiForm;
  int _PoleDimension = 0;
  int _PerUseRational = 0;
  int _DividedCopy = 0;
  int _OwnsMultiForm = 0;
  int _PolesByForm = 0;
  int _RunDone = 0;
  QelMathSetOfPointsND* _Params;
  QelMathSetOfPointsND* _NewParams;
  QelMathSetOfPointsND* _Deriv;
  QelMathSetOfPointsND* _Deriv2;
  int _Dimension = 0;
  QelFrFMovingFrame* _Frame = nullptr;
  QelRawCollint _Discontinuities;
  int _CartesianDerivatives = 0;
  unsigned char _Twisted = 0, _Wrapped = 0, _TooSharp = 0, _TurningBack = 0;
  std::vector<int> _SharpForms;
  QelListPtrQelSurface _TwistedSurfaces;
  int _SurfacesHandedOver = 0;
  AreaData _WrapAreas;
  AreaData _TwistAreas;
  int _TwistedDomain[2] = {-1, -1};
  int _TwistedPointIndex = -1;
  int _ReferenceDumps = 0;
  int _OutputDumps = 0;
};

/// Rebuilds a recorded twist detection, which owns what it read; null for a record it cannot
/// rebuild, after releasing everything read.
extern "C" QelVyrOperator* QelLoadQelTwistDetectionOnSweep(QelVyrStream& stream,
                                                           short levelOfRuntime,
                                                           short versionOfStream);
/// The identifier under which the operator stream factory records the twist detection.
extern "C" const QelString* GetQelTwistDetectionOnSweepDefaultOperatorId();

}  // namespace galvorn
