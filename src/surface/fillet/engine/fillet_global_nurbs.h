#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/progress_bar.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/forward.h"

namespace galvorn {

class QelFrFFSContinuityImprover;
class QelFrFFSFilletDevInfo;
struct QelFrFFSChainWork;

/// Replaces a chain of fillet faces by a few NURBS surfaces that follow the fillets within a
/// tolerance, meet the supports with the wanted continuity and meet each other smoothly.
///
/// Lengths are in model units, the angles of its tolerances in degrees. Lists count from 1. The
/// result surfaces' first parameter runs along the spine; their borders are the iso-curves at 0
/// and 1 of the second. Trace curves are the engine's; the results become the caller's once read
/// (a failed run removes them). Not copyable.
class QelFrFFSFilletGlobalNurbs {
 public:
  /// The lists are copied. Without factory the engine keeps nothing and must not be run.
  QelFrFFSFilletGlobalNurbs(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            double tolerance, QelBody* supportBody1, QelBody* degreeSupportBody1,
                            QelBody* supportBody2, QelBody* degreeSupportBody2, QelBody* traceBody1,
                            QelBody* traceBody2, const QelListPtrQelFace& faces,
                            const QelRawCollint& supportIndices1,
                            const QelRawCollint& supportIndices2,
                            const QelRawCollint& traceIndices1, const QelRawCollint& traceIndices2,
                            const QelRawCollint& faceOrder, const QelRawCollint& faceOrientations,
                            const QelRawCollint& connections);
  QelFrFFSFilletGlobalNurbs(const QelFrFFSFilletGlobalNurbs&) = delete;
  QelFrFFSFilletGlobalNurbs& operator=(const QelFrFFSFilletGlobalNurbs&) = delete;
  /// Removes the trace curves from the factory.
  virtual ~QelFrFFSFilletGlobalNurbs();

  /// Side 1 sets the first support's order (0 G0 to 3 G3), any other side the second's.
  void SetContinuity(int side, int value);
  /// Stores each value with its acceptance rule: order 2 to 16, segments 1 or more, border ratio
  /// clamped to [0, 1], fit degree 0 to 2, internal continuity 1 or 2 (else 0, and when positive
  /// the concatenation is on), trim mode 0 to 3. The segment tolerance becomes the resolution.
  void SetParameters(int order, int maxSegments, int paramMode, double borderRatio,
                     int degreeFromSupports, double tolerance, int fitDegree,
                     int internalContinuity, int resultMode, int smallFaceMerge, int concatenation,
                     int snapMode, int tube, int trimMode);
  /// The connection checks' distance and angle, and the improver's ratio and angle.
  void SetTolerances(double g0, double g1Degrees, double improverRatio, double improverDegrees);
  /// The relative tolerance of the curvature across a border asked for G2, and of its
  /// derivative asked for G3, which has none of its own (0.05 unless set): see
  /// `QelFrFFSChainRun::CurvatureMisses`.
  void SetCurvatureTolerance(double g2);
  /// A null improver keeps the one given before. The improver is borrowed.
  void SetContinuityImprover(int flag, QelFrFFSContinuityImprover* improver);
  void SetImproverMode(int mode) { _ImproverMode = mode; }
  void SetMergeSameSupports(bool merge) { _MergeSameSupports = merge; }
  /// Held with a reference; null lets the held one go.
  void SetProgressBar(QelVyrProgressBar* bar);

  /// The whole computation. A run that fails leaves no result surface.
  void Run();

  /// Copies the result lists; `isoTypes` gets the result iso kind (2) once per result.
  void GetResults(QelListPtrQelSurface& surfaces, QelListPtrQelFace& faces,
                  QelListPtrQelBody& bodies, QelRawCollint& isoTypes,
                  QelRawCollint& supportIndices1, QelRawCollint& supportIndices2,
                  QelRawCollint& traceIndices1, QelRawCollint& traceIndices2,
                  QelListPtrQelCurve& curves1, QelListPtrQelCurve& curves2) const;
  /// The largest distance from the borders at 0 (1) of the results to the traces of side 1 (2),
  /// with the result point first. A side without traces leaves its record as it was.
  void ComputeTraceDeviations(QelFrFFSFilletDevInfo& record1, QelFrFFSFilletDevInfo& record2) const;
  /// 1 after a collapsed end section, 2 when a result then proved twisted.
  void GetStatus(int& status) const { status = _Status; }
  QelVyrProgressBar* GetProgressBar() const { return _ProgressBar.Get(); }

  /// Frees the run's work arrays.
  static void ReleaseWorkArrays(QelFrFFSChainWork& work);

 private:
  friend struct QelFrFFSChainRun;

  int _SmallFaceMerge = 0;
  double _Tolerance = 0;
  int _ResultMode = 0;
  int _InternalContinuity = 0;
  int _Concatenation = 1;
  int _ContinuitySide1 = 2;
  int _ContinuitySide2 = 2;
  int _SnapMode = 0;
  int _Tube = 0;
  int _TrimMode = 0;
  int _Order = 4;
  int _MaxSegments = 1;
  double _SegmentTolerance = 0;
  int _DegreeFromSupports = 1;
  double _SmoothingWeight = 0.001;
  int _SectionMode = 0;
  double _Radius = 5.0;
  int _FitDegree = 1;
  int _ParamMode = 0;
  double _BorderRatio = 0.0;

  QelGeoFactory* _GeoFactory = nullptr;
  QelFrFConfiguration _Config;
  QelHold<QelBody> _SupportBody1, _DegreeSupportBody1;
  QelHold<QelBody> _SupportBody2, _DegreeSupportBody2;
  QelHold<QelBody> _TraceBody1, _TraceBody2;
  QelListPtrQelFace _Faces;
  QelRawCollint _SupportIndices1, _SupportIndices2, _TraceIndices1, _TraceIndices2;
  QelRawCollint _FaceOrder;
  QelRawCollint _Connections;
  QelRawCollint _FaceOrientations;
  int _ResultIsoPar = 2;

  QelListPtrQelCurve _Traces1, _Traces2;
  QelListPtrQelCurve _ResultCurves1, _ResultCurves2;
  QelListPtrQelSurface _ResultSurfaces;
  QelListPtrQelFace _ResultFaces;
  QelListPtrQelBody _ResultBodies;
  QelRawCollint _ResultSupportIndices1, _ResultSupportIndices2;
  QelRawCollint _ResultTraceIndices1, _ResultTraceIndices2;

  double _G0Tolerance = 0;
  double _G1Tolerance = 0;
  double _ImproverRatio = 0.05;
  double _ImproverAngle = 0;
  double _CurvatureTolerance = 0.05;
  int _ImproveContinuity = 0;
  bool _MergeSameSupports = true;
  QelFrFFSContinuityImprover* continuityImprover = nullptr;
  int _ImproverMode = 0;
  int _Status = 0;
  QelRef<QelVyrProgressBar> _ProgressBar;
};

}  // namespace galvorn
