#pragma once

#include <array>
#include <utility>
#include <vector>

#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/numerics/solver/callable.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelCrvLimits;
class QelCrvParam;
class QelCurve;
class QelFrFCompositeCurve;
class QelFrFCoupling;
class QelGeoFactory;
class QelPoint;
class QelSoftwareConfiguration;
class QelTolerance;

/// The five deviations along a border, in the order of the checker's measures: distance, normal
/// angle, cross-tangency angle (degrees folded into 0..90), curvature difference (1/length) and
/// curvature ratio (0..1). -1 where the measure was not taken.
struct QelTransitionDeviationResult {
  double distance = -1.0;
  double normalAngle = -1.0;
  double crossTangencyAngle = -1.0;
  double curvature = -1.0;
  double curvatureRatio = -1.0;
};

/// Where each maximum was found: for each measure, in the order above, the point on the first
/// border then the point on the second. The points are made in the checker's factory and belong to
/// the caller; null where the measure was not taken.
struct QelTransitionPositionResult {
  QelPoint* points[10] = {nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr};
};

/// Measures how two surfaces join along a common border, each side given by a chain of curves on
/// its surface. Samples of the first chain are paired with positions of the second, and at each
/// the checker measures the distance, the angle between the support normals, the angle between the
/// cross-boundary tangents, and the difference of the normal curvatures across the border, absolute
/// and relative. It keeps each maximum with its two positions, and each average.
///
/// Coupling modes: 0 pairs through an imposed-points coupling of the two chains (the second read
/// backwards when they run against each other); 1 takes the nearest point of the whole second
/// chain; 2 the nearest point of the corresponding curve of the second chain (the identity, or the
/// table given). Sampling modes: 0 regular in the first chain's parameter (or the coupling's), 1
/// the given curve positions.
///
/// Regular samples are never fewer than the borders' curves need to show every arc, and each
/// measure's highest peaks are climbed between the samples beside them. From the level that closes
/// in on poles, regular samples with coupling modes 1 and 2 also close in on every pole that a
/// border passes over, on its own support or on the other's (there at its nearest point on the
/// first border): beside a pole a measure can peak far narrower than the samples' spacing. From
/// the level that closes in on chain ends, they also close in on the nearest point on the first
/// border of each end of each curve of the second: a first border that runs past such an end and
/// turns back keeps its nearest point on the end, and its farthest place there can lie between two
/// samples.
///
/// Getters answer -1 and leave their outputs alone until a `Run` completes, and after a setter that
/// clears the results; a measure whose bit is off answers -1 too.
class QelBorderTransitionChecker : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelBorderTransitionChecker, QelVyrVirtual);

  /// The bits of the measures, for `SetTransitionCheckingOrder` and `GetDeviation`.
  enum Measure : int {
    kDistance = 1,
    kNormal = 2,
    kCrossTangency = 4,
    kCurvature = 8,
    kCurvatureRatio = 16
  };

  /// Chains made of one curve each, within those limits (the curves' own where null); the checker
  /// owns the chains. A null curve raises the null-object error.
  QelBorderTransitionChecker(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             QelCurve* curve1, QelCurve* curve2, QelCrvLimits* limits1,
                             QelCrvLimits* limits2);
  /// The caller's chains, borrowed. A null chain or factory raises the null-object error.
  QelBorderTransitionChecker(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             QelFrFCompositeCurve* chain1, QelFrFCompositeCurve* chain2);
  ~QelBorderTransitionChecker() override;
  QelBorderTransitionChecker(const QelBorderTransitionChecker&) = delete;
  QelBorderTransitionChecker& operator=(const QelBorderTransitionChecker&) = delete;

  // ---- Options: those that change what is measured clear the results ----

  /// Model length; the factory's resolution at first.
  void SetDistanceTolerance(double tolerance);
  double GetDistanceTolerance() const { return _DistanceTolerance; }
  /// Degrees; 0.1 at first.
  void SetAngleTolerance(double tolerance);
  double GetAngleTolerance() const { return _AngleTolerance; }
  /// 0, 1 (at first) or 2; another value is ignored.
  void SetCouplingMode(int mode);
  /// 0 (at first) or 1; another value is ignored.
  void SetSamplingMode(int mode);
  /// Without it, `Run` takes at least 20 samples and one per scaled unit of length, from the
  /// level that caps them no more than 4000 for the length. Regular samples are never fewer than
  /// the borders' curves need to show every arc (at most 4000), and the highest local peaks are
  /// climbed, so that the maximum is never below the sampled truth. From the level that sees every
  /// arc, where either bound of 4000 takes samples away, the maxima are also measured at every
  /// place where the borders' curves show an arc (`QelCurve::GetSampleParams`, at most 65536 a
  /// border), so that a feature narrower than the capped samples' spacing is not stepped over. A
  /// count set here is never capped for the length, and its run is not given the places of the
  /// arcs.
  void SetNumberOfSamplePoints(int count);
  int GetNumberOfSamplePoints() const { return _SampleCount; }
  /// Sampling mode 1 with these curve parameters and 0-based curve indexes (1-based collections).
  /// The results are kept.
  void SetOfSamplePoints(const QelRawColldouble& params, const QelRawCollint& indices);
  /// Coupling mode 2 with curve `table[i]` of the second chain for curve i of the first; only when
  /// both chains have as many curves. The results are kept.
  void SetTabOfIndexCCVCorrespond(const int* table);
  /// The measures to take, by their bits.
  void SetTransitionCheckingOrder(int mask);

  /// Makes the coupling of mode 0 again; `Run` calls it.
  void ComputeCoupling();
  /// Samples and measures. An error leaves the results not computed. Without a set count, a border
  /// longer than the model size is refused with `QelFrFOpeInputError` 0x20008.
  void Run();

  // ---- Results: -1 when not computed or not asked; else 1 above the tolerance and 0 below ----

  /// The largest distance and the positions of the two borders where it lies; -1 when not computed.
  virtual double GetDeviation(int measure, int& curve1, QelCrvParam& param1, int& curve2,
                              QelCrvParam& param2);
  virtual double GetDeviation(int measure, QelFrFCCvParam& position1, QelFrFCCvParam& position2);
  virtual int GetDeviation(double& value);
  virtual int GetNormalDeviation(double& value);
  virtual int GetCrossTangencyDeviation(double& value);
  /// These two compare with the distance tolerance: there is no curvature tolerance.
  virtual int GetCurvatureDeviation(double& value);
  virtual int GetCurvatureDeviationRatio(double& value);
  /// The maxima of the measures in the mask, and the points where they lie.
  virtual void GetMaxDeviation(int mask, QelTransitionDeviationResult& deviations,
                               QelTransitionPositionResult& positions);
  virtual void GetMaxDeviation(int mask, QelTransitionDeviationResult& deviations);
  virtual void GetDeviationAverage(int mask, QelTransitionDeviationResult& averages);
  virtual int GetDeviationAverage(double& value);
  virtual int GetNormalDeviationAverage(double& value);
  virtual int GetCrossTangencyDeviationAverage(double& value);
  virtual int GetCurvatureDeviationAverage(double& value);
  virtual int GetCurvatureDeviationRatioAverage(double& value);

 private:
  static constexpr int kMeasures = 5;
  struct RunData;

  void SetData(QelGeoFactory* factory, QelFrFCompositeCurve* chain1, QelFrFCompositeCurve* chain2);
  void RemoveCoupling();
  /// The index of a single measure bit, or -1.
  static int IndexOf(int measure);
  bool IsAnswered(int index) const { return _Computed && _Flags[index]; }
  int Answer(int index, bool average, double tolerance, double& value) const;
  void Measure(RunData& run, int sample);
  void MeasureSurfaces(RunData& run, const QelFrFCCvParam& p1, const QelFrFCCvParam& p2);
  void Keep(RunData& run, int index, double value, const QelFrFCCvParam& p1,
            const QelFrFCCvParam& p2);
  void SearchMaxima(RunData& run);
  void ClimbPeaks(RunData& run, int measure, const std::vector<std::pair<int, double>>& sampled,
                  QelCallable<std::pair<double, double>(int)> bracket);
  void Probe(RunData& run, double t);
  std::vector<double> PoleParameters(const RunData& run) const;
  void SearchBesidePoles(RunData& run);
  void SearchBesideChainEnds(RunData& run);
  void CloseInOn(RunData& run, double center);
  void ClimbAmongPlaces(RunData& run, const std::vector<double>& places);
  std::vector<double> ArcPlaces(const RunData& run) const;
  void SearchAtArcPlaces(RunData& run);
  /// How many regular samples see every arc of both borders as their curves sample it, at most
  /// 4001: past 4000, the most regular samples take away some that the arcs need.
  int SamplesToSeeEveryArc() const;
  /// One sample per unit of scaled length of the longer border; raises 0x20008 when that border
  /// is longer than the model size (or its length is not a number).
  int SamplesPerScaledLength(const QelTolerance& tolerance) const;

  QelGeoFactory* _Factory = nullptr;
  QelFrFConfiguration _Configuration;
  QelFrFCompositeCurve* _Chains[2] = {nullptr, nullptr};
  QelFrFCCvParam _Starts[2];
  QelFrFCCvParam _Ends[2];
  int _ChainsGiven = 1;
  std::vector<int> _Corresponding;
  int _SampleCountSet = 0;
  QelFrFCoupling* _Coupling = nullptr;
  std::array<int, kMeasures> _Flags = {1, 1, 1, 1, 1};
  int _RelativeOrientation = 1;
  int _Computed = 0;
  int _SampleCount = 20;
  int _SamplingMode = 0;
  QelRawColldouble _SampleParams;
  QelRawCollint _SampleCurves;
  int _CouplingMode = 1;
  double _DistanceTolerance = 0;
  double _AngleTolerance = 0.1;
  std::array<double, kMeasures> _Averages = {};
  std::array<double, kMeasures> _Maxima = {};
  /// Whether each maximum was taken in the present run: the first measured sample starts it.
  std::array<bool, kMeasures> _Started = {};
  std::array<QelFrFCCvParam, kMeasures> _MaxPositions1;
  std::array<QelFrFCCvParam, kMeasures> _MaxPositions2;
};

}  // namespace galvorn
