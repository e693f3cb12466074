#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/geometry.h"

namespace galvorn {

class QelCurve;
class QelFrFCompositeCurve;
class QelGeoFactory;
class QelMultiCurveFunction;

/// Smooths several multi-curve functions together.
///
/// The input is a chain of n functions that follow each other, each made of the same m curves.
/// The curves of one index across the functions form a track: track t chains curve t of function
/// 1, of function 2, and so on. A comb is the usual input: its base curve and the curve of its tips
/// make two tracks.
///
/// Every function is approximated by NURBS curves, the connections between consecutive functions
/// are examined on the leading track of each group, and every track is then cleaned by one curves
/// improvement: connections that were nearly tangent become tangent, the others stay as fixed
/// points. The result is one chain per track.
///
/// Tracks are grouped: the group list gives, in any order, the 0-based first track (the leader)
/// of each group; a group runs to the first track of the next one. The connections of a group are
/// examined on its leader, and its followers keep the tangent ratios that the leader had.
///
/// Connection k, from 1, joins function k to function k + 1, and for a closed chain connection n
/// joins function n to function 1. A list per vertex has n + 1 entries: the start of the chain,
/// then one per connection, then the end of the chain.
///
/// A broken precondition (no factory, inconsistent functions, a missing approximation) raises
/// `QelVyrNullError`; a track whose cleaning fails raises `QelGeoOpInError`
/// "GeoOpInSweepSmoothData_ERR_3024". Either way no geometry of the run is left in the factory.
class QelMultiFunctionImprovement : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelMultiFunctionImprovement, QelVyrVirtual);

 public:
  /// The factory and the n functions are borrowed; the group list is copied. The resolutions are
  /// those of the factory.
  QelMultiFunctionImprovement(QelGeoFactory* factory, int functionCount,
                              QelMultiCurveFunction* const* functions, const QelRawCollint& groups);
  /// Releases the chains that were not handed out; the approximated curves stay in the factory.
  ~QelMultiFunctionImprovement() override;
  QelMultiFunctionImprovement(const QelMultiFunctionImprovement&) = delete;
  QelMultiFunctionImprovement& operator=(const QelMultiFunctionImprovement&) = delete;

  /// Approximates, analyses and smooths. When no connection can be smoothed the run leaves no
  /// result: its approximated curves are removed and `GetCcv` answers nothing.
  void Run();

  /// The array of m smoothed chains, one per track, and m; the caller frees the array with
  /// `delete[]` and releases the chains, which own their curves. Null and 0 without a result.
  /// The array is handed out once.
  void GetCcv(QelFrFCompositeCurve**& ccvs, int& count);
  /// The same for the chains of the approximated curves, before smoothing. The curves that a
  /// smoothing did not keep are gone from the factory by then.
  void GetNotSmoothedCcv(QelFrFCompositeCurve**& ccvs, int& count);

  // ---- Options, to be set before `Run` ----

  /// The behaviour level; 0 by default.
  void SetVyrLevel(int level) { _Level = level; }
  /// The G0 resolution (a length) and the G1 resolution (an angle in radians; in curvature mode
  /// the length that the leader's deformation is scaled from). A value that is not finite raises
  /// `QelFrFOpeInputError` 0x20008 and changes nothing.
  void SetResolution(double g0, double g1);
  /// Connection n joins the last function to the first.
  void SetClosure(bool closed) { _Closure = closed; }
  /// One orientation per function: -1 runs against the chain, anything else with it.
  void SetOrientation(const QelRawCollint& orientations);
  /// The local optimisation of the tracks' cleaning, below the level that decides it alone.
  void SetLocalOptimization(bool optimisation) { _LocalOptimization = optimisation; }
  /// Keeps all extremities fixed, by turning the local optimisation of the cleaning off.
  void SetFixAllExtremities(bool fix) { _FixAllExtremities = fix ? 1 : 0; }
  /// Fixes the connections of those 1-based vertex numbers, and turns the fixed-vertex logic on.
  /// A number outside 1..n + 1 is reported and skipped.
  void SetVerticesToBeFixed(const QelRawCollint& vertices);
  /// The 1-based functions whose curves the smoothing keeps, in curvature mode.
  void SetFixedFunctions(const QelRawCollint& functions) { _FixedFunctions = functions; }
  /// The G0 targets of the followers' cleaning, one per vertex. Borrowed.
  void SetConnectingG0Target(QelListPtrQelGeometry* targets) { _ConnectingG0Targets = targets; }
  /// 0 off, 1 or 2: the leader is cleaned for curvature, with that value; mode 2 scales the
  /// leader's gap and deformation by 1 / value. Another mode, a value that is not finite, or in
  /// mode 2 one that is not positive, raises `QelFrFOpeInputError` 0x20008 and changes nothing.
  void SetCurvatureMode(int mode, double value);
  /// Declared only: makes a null report and does nothing.
  void SetContinuity(int start, int end);

 private:
  /// Parameter copies of the fixed points of one track.
  using FixedParameters = std::vector<std::unique_ptr<QelCrvParam>>;
  struct TrackSmoothing;
  struct Track;
  struct TrackThresholds;

  void InitRun();
  void RunApprox();
  int ConnexionsAndRatio();
  /// The connections of group g, from 1, examined on its leader. False when a curve is missing.
  bool AnalyseGroup(int g, int connectionCount, double& maxSquaredGap);
  /// Keeps connection `before` to `after` where it is: its two ends become fixed points.
  void FixConnection(int leader, int last, int before, int after, const QelCrvParam& p,
                     const QelCrvParam& q);
  void Smooth();
  void SmoothTrack(TrackSmoothing& work, int index);
  /// Gives the track's improvement its options, and answers the thresholds it was given.
  TrackThresholds SetUpTrack(const TrackSmoothing& work, Track& track);
  void SetTrackOptions(Track& track);
  /// The largest angle, in degrees, among the connections of the track that its group smooths to
  /// G1; the input's own error when they cannot be measured.
  double FollowerG1Error(const Track& track, const TrackSmoothing& work,
                         double inputG1Degrees) const;
  /// The improvement's code, -1 when it deformed more than allowed, -2 when it raised.
  int RunTrack(Track& track, double maxDeformation);
  /// Reads the result of the improvement; with `keepInputs` the inputs that it holds are kept.
  void TakeResult(Track& track, bool keepInputs);
  /// Makes the track's smoothed chain, which takes its curves over.
  void KeepResult(const TrackSmoothing& work, Track& track);
  /// Frees what a run made; with `removeGeometry` the approximated curves leave the factory.
  void Clear(bool removeGeometry);
  static void ClearCcv(std::unique_ptr<QelFrFCompositeCurve*[]>& ccvs, int count);
  /// The 0-based group whose tracks hold `track`.
  int GroupOf(int track) const;
  bool IsLeader(int track) const;

  QelGeoFactory* _Factory;
  int _Level = 0;
  int _FunctionCount;
  int _TrackCount = 0;
  std::vector<QelMultiCurveFunction*> _Functions;
  QelRawCollint _Groups;
  bool _OrientationsGiven = false;
  QelRawCollint _Orientations;
  /// [track][function]; each curve is owned until a smoothing keeps it or removes it.
  std::vector<std::vector<QelCurve*>> _Approximated;
  std::unique_ptr<QelFrFCompositeCurve*[]> _Smoothed;
  std::unique_ptr<QelFrFCompositeCurve*[]> _NotSmoothed;
  bool _Closure = false;
  int _CurvatureMode = 0;
  double _CurvatureValue = 1.0;
  bool _LocalOptimization = false;
  double _G0Resolution = 0;
  double _G1Resolution = 0;
  double _LeaderG0Threshold = -1;
  double _FollowerG0Threshold = -1;
  double _ChordTolerance = -1;
  QelListPtrQelGeometry* _ConnectingG0Targets = nullptr;
  QelRawCollint _FixedFunctions;
  int _FixAllExtremities = 0;
  int _FixedVerticesActive = 0;
  /// n + 1 entries; entry k set fixes connection k.
  QelRawCollint _FixedVertices;
  /// Per group and connection: 1 smoothed to G1, 0 left unchanged.
  std::vector<QelRawCollint> _ConnectionFlags;
  /// Per group and vertex: the ratio of the tangent lengths there, -1 where none.
  std::vector<QelRawColldouble> _TangentRatios;
  /// Per track: two per connection left unchanged.
  std::vector<FixedParameters> _FixedParameters;
};

}  // namespace galvorn
