#include "galvorn/curve/fitting/spine_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/curve/fitting/arc_length.h"
#include "galvorn/curve/fitting/knot_growth.h"
#include "galvorn/curve/fitting/knot_vector_trial.h"
#include "galvorn/curve/fitting/work_arrays.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/curve_evaluation.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/matrix/band_matrix.h"
#include "galvorn/platform/spline/kernels.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

constexpr int kMaxNbKnots = 201;
constexpr int kKnotBudget = 20;
constexpr int kRedistributionBudget = 10;
constexpr int kSamplingDegree = 7;
/// The degrees a spine may be asked for. Degree 0 is a row of points with no tangent to hold. The
/// conditioning of the normal equations grows some fourfold a degree: at 28, 9 of 38 ordinary open
/// curves (uneven, rational, far out, reversed, at scales 1e-3 to 1e3) failed their solve and gave
/// no curve, at 27 none did; the bound keeps a factor of 16 below that.
constexpr int kLeastMaxDegree = 1;
constexpr int kHighestMaxDegree = 25;
/// Points measured between samples, for each degree of freedom of a polynomial arc: the deviation
/// of a polynomial of degree p from a smooth curve turns at most some p + 1 times over an arc, and
/// four points on each of those lobes bracket its peak, which a parabola through the three highest
/// then places.
constexpr int kChecksPerArcAndOrder = 4;
/// The fewest points measured in every gap between two samples, so that a peak between them has
/// neighbours on both sides.
constexpr int kLeastChecksPerGap = 3;
/// How many times as many points are measured between samples once lengths come from the length
/// table, where a point costs one evaluation: near a heavy weight a lobe of the distance can be
/// narrower than four points an order place (a spine of degree 7, at scale 1e3, was answered 1.02
/// times its tolerance off with them).
constexpr int kChecksGainOnTable = 2;
/// The share of the arcs that the curvature asks of a polyline through the curve (see
/// `PolylineArcDensity`) that the first polyline of a spine of degree 1 takes. The estimate holds
/// for chords whose samples lie on their knots; a least-squares polyline whose samples lie mostly
/// inside its arcs holds with fewer, and the arcs that fail are cut. On 480 generated
/// curves, before its end arcs were cut, 0.6 to 0.8 answered most (406 to 410), 1 of them 292,
/// since the first polyline then leaves little room under the cap for the cuts.
constexpr double kFirstPolylineShareOfNeed = 0.7;
/// The most arcs the first polyline takes, short of the cap, so that the arcs that fail may still
/// be cut: of 480 generated curves, before its end arcs were cut, 428 answered at 170, 418 at 185,
/// 406 at 200, 399 at 140.
constexpr int kMostFirstPolylineArcs = 170;
/// The most even arcs the end arc of the first polyline is cut in, where it is longer than the
/// curve's tangent line holds.
constexpr int kMostEndArcCuts = 16;
/// The share of the tolerance that the shortest arc split at a bend is, where the curve turns
/// within a few tolerances of its length (near a heavy weight) by more than a polynomial arc as
/// long as the tolerance turns at about unit speed. Of 2,880 generated fits at degrees 2 to 7 with
/// weights up to 1e4, 30 were refused with such failing arcs no longer split, their position held:
/// 26 answer at a quarter, 28 at an eighth and at a sixteenth; down to the accuracy of the arc
/// lengths one ran for minutes.
constexpr double kBendArcShareOfTolerance = 0.125;
/// The points of each arc of the curve at which its curvature is read for the first polyline.
constexpr int kCurvaturePointsPerCurveArc = 64;
/// The steps that may be spent placing a point of the curve at an arc length between two others.
/// Newton's steps take a few; where one would leave the bracket it is halved instead, and as many
/// halvings as a double has bits, with a margin, close any bracket.
constexpr int kMostPlacingSteps = 64;

/// The position, unit tangent and curvature vector (the normal part of C'' over |C'|^2) of a
/// sample.
struct Frame {
  QelMathPoint point;
  QelMathVector tangent;
  QelMathVector curvature;
};

/// Where the curve lies at an arc length: its parameter and the arc length reached there, and its
/// point and unit tangent. `length` is negative where the curve stops.
struct Placed {
  double param = 0;
  double length = -1;
  QelMathPoint point;
  QelMathVector tangent;
};

/// How far a spine strays from its curve: the largest distance of its point, and of its unit
/// tangent, from the curve's at the same arc length, and the arcs on which the point passed the
/// tolerance.
struct Straying {
  double position = 0;
  double tangent = 0;
  int failingArcs = 0;
};

/// How far the last trial's spine strays on one arc, as shares of the bounds that the trial holds:
/// its distance from the curve over the tolerance, and the distance of its derivative from the
/// curve's unit tangent over the tolerance divided by the spacing of the samples there.
struct ArcStraying {
  double position = 0;
  double tangent = 0;
};

/// The peak of a sampled function at a sample no lower than its neighbours: the vertex of the
/// parabola through the three, where it bends down, else the sample itself. `x` rises.
double PeakThrough(const double (&x)[3], const double (&y)[3], double& at) {
  at = x[1];
  const double d0 = x[0] - x[1], d2 = x[2] - x[1];
  if (!(d0 < 0 && d2 > 0)) return y[1];
  const double slope0 = (y[0] - y[1]) / d0, slope2 = (y[2] - y[1]) / d2;
  const double a = (slope0 - slope2) / (d0 - d2);
  if (!(a < 0)) return y[1];
  const double b = slope0 - a * d0;
  at = std::clamp(x[1] - b / (2 * a), x[0], x[2]);
  return std::max(y[1], y[1] - b * b / (4 * a));
}

/// The curve parameter, arc length and refinement flag of each sample: three arrays of one
/// capacity, owned here alone. The refinement of the grid may move all three to larger ones, also
/// when it inserts nothing, so whoever reads the arc lengths reads them again after `Refine`.
class SampleArrays {
 public:
  /// Makes room for `count` samples, zero-filled where it grows.
  void Reserve(int count) {
    if (_Capacity >= count) return;
    ExpandArrayZeroFilled(_Params.data, count, 0);
    ExpandArrayZeroFilled(_Lengths.data, count, 0);
    ExpandArrayZeroFilled(_Flags.data, count, 0);
    _Params.capacity = _Lengths.capacity = _Flags.capacity = _Capacity = count;
  }

  /// Inserts arc lengths where the grid is too coarse for the knots, flagging each kept sample 1
  /// and each inserted one 0, and answers whether it inserted any. The curve parameters keep the
  /// first `count` values, the former samples', to be moved to their new places by the caller.
  bool Refine(const QelKnotVector& knots, int& count) {
    const int formerCount = count;
    const bool inserted =
        RefineParameterGrid(&knots, _Lengths.data, _Flags.data, count, _Capacity, 0.0) != 0;
    _Lengths.capacity = _Flags.capacity = _Capacity;
    if (_Params.capacity < _Capacity) {
      ExpandArray(_Params.data, _Capacity, formerCount);
      _Params.capacity = _Capacity;
    }
    return inserted;
  }

  /// Makes the grid the `params` and `lengths` given, flagged as kept.
  void Assign(const std::vector<double>& params, const std::vector<double>& lengths) {
    const int count = static_cast<int>(params.size());
    Reserve(count);
    std::copy(params.begin(), params.end(), _Params.data);
    std::copy(lengths.begin(), lengths.end(), _Lengths.data);
    std::fill(_Flags.data, _Flags.data + count, 1);
  }

  /// Inserts a sample at `index`, the samples from it on moving up by one; flagged as kept.
  void Insert(int index, int& count, double param, double length) {
    if (count >= _Capacity) {
      const int capacity = count + kGrowth;
      ExpandArray(_Params.data, capacity, count);
      ExpandArray(_Lengths.data, capacity, count);
      ExpandArray(_Flags.data, capacity, count);
      _Params.capacity = _Lengths.capacity = _Flags.capacity = _Capacity = capacity;
    }
    std::copy_backward(_Params.data + index, _Params.data + count, _Params.data + count + 1);
    std::copy_backward(_Lengths.data + index, _Lengths.data + count, _Lengths.data + count + 1);
    std::copy_backward(_Flags.data + index, _Flags.data + count, _Flags.data + count + 1);
    _Params.data[index] = param;
    _Lengths.data[index] = length;
    _Flags.data[index] = 1;
    ++count;
  }

  double* Params() { return _Params.data; }
  const double* Params() const { return _Params.data; }
  double* Lengths() { return _Lengths.data; }
  const double* Lengths() const { return _Lengths.data; }
  const int* Flags() const { return _Flags.data; }

 private:
  static constexpr int kGrowth = 50;  // samples of room added at a time, as the refinement adds

  QelWorkArray<double> _Params;
  QelWorkArray<double> _Lengths;
  QelWorkArray<int> _Flags;
  int _Capacity = 0;
};

/// The weights and constraint flags that the one-step fit works in, owned here alone. The fit may
/// replace them by larger ones and free the former during its run, so they are lent to it before
/// each run and taken back after it, however the run ends.
class TrialWorkArrays {
 public:
  /// Lends the arrays to the trial with the matrices and the tolerance; the guard answered takes
  /// them back when it goes, a replaced flag array holding one flag per pole of `knots`.
  [[nodiscard]] auto LendTo(QelFitKVOneStep& trial, double tolerance, QelMathMxNBandMatrix& fit,
                            QelMathMxNBandMatrix& normal, const QelKnotVector& knots) {
    trial.SetWeights(1.0, _Weights.capacity, _Weights.data, tolerance, 0.0);
    trial.SetMatrices(&fit, &normal, _Flags.capacity, _Flags.data);
    return QelScopeExit([this, &trial, &knots] {
      trial.GetWorkArrays(_Weights.capacity, _Weights.data, 2, _Flags.data);
      _Flags.capacity = std::max(_Flags.capacity, knots.GetNumberOfControlPoints());
    });
  }

 private:
  QelWorkArray<double> _Weights;
  QelWorkArray<int> _Flags;
};

/// The distinct knots and their multiplicities that the growth of the knot vector works in: two
/// arrays of one capacity, owned here alone, which the growth may move to larger ones.
struct KnotLists {
  QelWorkArray<double> knots;
  QelWorkArray<int> multiplicities;  // of the capacity of `knots`
};

class QelFitSpineToCurveCx2 final : public QelFitSpineToCurve {
 public:
  QelFitSpineToCurveCx2(const QelCurve* curve, double tolerance, int maxDegree,
                        QelGeoFactory* factory)
      : _Curve(curve),
        _Tolerance(tolerance),
        _MinArcLength(5 * tolerance * maxDegree),
        _QuadratureTolerance(5 * QelToleranceOf(factory).GetNoiseLength()),
        _MaxDegree(maxDegree),
        _Factory(factory),
        _Trial(CreateQelFitKVOneStep()) {
    if (curve) {
      _Param = QelCrvParam(0, curve->GetParamReference());
      if (curve->GetKnotVector()) {
        _Knots = *curve->GetKnotVector();
        _HasKnots = true;
      }
    }
  }

  void SetCurve(const QelCurve* curve, const QelKnotVector* knots) override {
    _Curve = curve;
    if (knots) {
      _Knots = *knots;
      _HasKnots = true;
    } else if (curve && curve->GetKnotVector()) {
      _Knots = *curve->GetKnotVector();
      _HasKnots = true;
    }
  }

  int Run() override {
    if (!_RunPending) return 0;
    _RunPending = false;
    if (!Sample()) return 0;
    return Fit();
  }

  QelNurbsCurve* GetCurve(QelNurbsCurve*& result) override { return result = _Result; }

 private:
  bool Sample();
  bool Fit();
  /// Grows the spine from `first`, its first knots, trial after trial, and makes the result.
  bool FitFrom(QelKnotVector first);
  /// Inserts samples where the grid of arc lengths was refined. False when an arc measures 0.
  bool RefineSamples();
  /// Gives each arc of `_Knots` that holds no sample strictly inside it one at its middle, and
  /// answers whether there was any: the poles of an arc without samples may have no condition,
  /// and the trial's equations are then singular. Raises where the curve gives no sample there.
  bool SampleEmptyArcs();
  /// Inserts a sample after `below` at the middle of [low, high], which lies between the arc
  /// lengths of `below` and the next sample; raises where it cannot be placed there.
  void InsertSampleWithin(int below, double low, double high);
  /// The frame at t, or nothing where the curve has no speed. At a corner of the curve, the frame
  /// of the arc on its left, which the trial puts a sample on the spine's corner knot on.
  bool EvalFrame(double t, Frame& frame, double& speed);
  /// The frame at a corner of the curve where it stands still on the left, `_Param` and
  /// `_Evaluation` there: the unit tangent of the direction it arrives in, no curvature.
  bool StillCornerFrame(Frame& frame) const;
  double Speed(double t);
  /// The length from t0 to t1, with the frame at the end asked for; 0 when that end has no
  /// speed.
  double MeasureArcAndFrame(double t0, double t1, bool frameAtStart, Frame& frame);
  /// The adaptive quadrature of the speed over [t0, t1], given its values at both ends.
  double Quadrature(double t0, double t1, double s0, double s1);
  /// The same as a sum over the pieces between the curve's knots, where the speed may have a kink
  /// that the quadrature of the whole interval would not resolve within its halvings.
  double LengthBetweenKnots(double t0, double t1, double s0, double s1);
  /// The length from t0 to t1 by the measure of the level, given the speeds there.
  double Length(double t0, double t1, double s0, double s1) {
    if (_LengthTable) {
      return _LengthTable->GetLengthFromCurveParam(t1) - _LengthTable->GetLengthFromCurveParam(t0);
    }
    return _LengthBetweenKnots ? LengthBetweenKnots(t0, t1, s0, s1) : Quadrature(t0, t1, s0, s1);
  }
  /// The inner knots of the curve, farther than `margin` inside (low, high), where its unit tangent
  /// turns by more than the angle resolution, rising.
  std::vector<double> CurveCorners(double low, double high, double margin) const;
  /// The direction in which the curve moves on one side of t, the side `side` is on: its first
  /// derivative, or where the curve stands still there, its first derivative of order m that does
  /// not vanish, times (-1)^(m-1) on the left, since c'(t + h) ~ c^(m)(t) h^(m-1) / (m-1)!. Zero
  /// where the derivatives up to the third all vanish.
  QelMathVector MovingDirection(const QelCrvParam& side, bool left) const;
  /// Puts a sample of the grid exactly on each corner of the curve: the nearest one where it lies
  /// within the knot epsilon of the sampling knots, else a new one.
  void SampleCorners(const QelKnotVector& sampling);
  bool IsCurveCorner(double t) const {
    return std::binary_search(_CurveCorners.begin(), _CurveCorners.end(), t);
  }
  /// The spine's first knot vector: one arc of `degree` over [0, length], with a knot of
  /// multiplicity `degree` at the arc length of each corner of the curve. Raises where there are
  /// more corners than the spine may have knots.
  QelKnotVector FirstKnots(int degree, double length) const;
  /// Whether the knots of a polyline are placed by need: from
  /// `FitSpine_PolylineKnotsPlacedByNeed` on, where the spine's largest degree is 1.
  bool PlacesPolylineByNeed() const { return _PolylineByNeed && _MaxDegree == 1; }
  /// The samples as `Sample` left them, which a second growth of the knots starts from.
  struct Sampled {
    std::vector<Frame> samples;
    std::vector<double> params;
    std::vector<double> lengths;
  };
  Sampled SaveSamples() const;
  void RestoreSamples(const Sampled& sampled);
  /// The first knots of a polyline spine over [0, length]: between the corners of the curve,
  /// arcs spread by the density of `PolylineArcDensity`, `kFirstPolylineShareOfNeed` of as many
  /// as it asks, and fewer where that would pass `kMaxNbKnots`.
  QelKnotVector PolylineKnotsByNeed(double length);
  /// The arcs, per unit of length, that a polyline through the curve needs where its curvature is
  /// `curvature`: 1 / h, h the longest arc whose chord holds the trial's bound on the unit
  /// tangent at a sample on its knot, with samples about h apart. The chord turns from the curve
  /// by k h / 2 there, and the bound is tol / sqrt(h^2 + 1000 tol^2), so h^2 solves
  /// u^2 + 1000 tol^2 u = 4 tol^2 / k^2; it is shorter than the chord that holds the position,
  /// sqrt(8 tol / k), at every curvature.
  double PolylineArcDensity(double curvature) const;
  /// Measures the last trial's spine at its samples into `_ArcStrayings`, where the trial failed
  /// there and the polyline is placed by need.
  void MeasureArcsAtSamples();
  /// The even arcs that arc `a` of the polyline asks for where the last trial failed on it and it
  /// is no shorter than `ShortestSplitArc`: the square root of its largest share of a bound, since
  /// both shares shrink with the square of the arc's length, two at least. 1 for any other arc.
  int PiecesAskedBy(int a) const;
  /// Halves each failing arc of the polyline that asks for pieces (`PiecesAskedBy`): 2 when it
  /// cut, 0 when that would pass `kMaxNbKnots` or no failing arc may be cut. Writes in
  /// `_ArcsNeeded` the arcs the polyline would take, each failing arc cut into as many as it asks.
  int HalveFailingArcs();
  /// The same, each failing arc cut into as many even arcs as it asks, as below
  /// `FitSpine_PolylineFailingArcsHalved`: that spends the room under the cap of knots on the
  /// first arcs that fail.
  int CutFailingArcsByNeed();
  /// Makes the rising `knots`, ends included, the polyline's knot vector: 2, or 0 without a `cut`
  /// or where they pass `kMaxNbKnots`, the knot vector left as it was.
  int SetPolylineKnots(const std::vector<double>& knots, bool cut);
  /// The point and the derivative by arc length of the last trial's spine, the poles on `_Knots`,
  /// at the arc length s.
  void EvalSpine(double s, QelMathPoint& point, QelMathVector& derivative) const;
  /// Measures the last trial's spine against the curve at its samples and at points between them,
  /// as many on each arc as its degree asks (`kChecksPerArcAndOrder`), each peak of the distance
  /// placed by a parabola. With `flagArcs` every arc where it passes the tolerance is counted in
  /// `_ArcCounters`, as a failing trial counts it. The unit tangent's deviation is told, not held:
  /// the trial holds it at the samples over their spacing, which has no meaning between them.
  Straying MeasureBetweenSamples(bool flagArcs);
  /// The inner knots of `_Knots` where the spine has no tangent continuity, rising.
  std::vector<double> Corners() const;
  /// The curve at the arc length `target`, which lies between the arc lengths s0 and s1 of the
  /// parameters t0 and t1, by Newton's steps on the arc length measured from t0, where the speed
  /// is `speed0`: within the accuracy of the quadrature unless the steps ran out.
  Placed PlaceAtLength(double target, double t0, double s0, double speed0, double t1, double s1);
  /// The same on the length table: the parameter of that length from the start of the samples.
  Placed PlaceOnTable(double target);
  /// Writes the curve's point and unit tangent at t, where its speed, answered, is not below
  /// `QelHardTol`(1e-15).
  double PointAndTangent(double t, Placed& placed);
  void TraceSamples() const;
  /// Raises the refusal of a fit whose knot vector can grow no more while its last trial, the
  /// poles on `_Knots`, is out of tolerance: with the tolerance, the deviation at the samples and
  /// the cap that stopped the growth.
  [[noreturn]] void RefuseOutOfTolerance(int knotBudget);
  /// Raises the refusal of a fit whose trial's equations are singular although every arc of its
  /// knot vector holds a sample.
  [[noreturn]] void RefuseSingularTrial(int knotBudget) const;
  /// Where a sample at t0 or t1 has no tangent (the curve stands still there) or the arc between
  /// them measures 0: false, the run answering nothing, below
  /// `FitSpine_EmptyArcsSampledCornersMeasured`; from it the refusal of the curve, with both
  /// parameters (equal for the first sample).
  bool RefuseNoSample(double t0, double t1) const;
  /// Grows the knot vector where the last trial failed, as `AddKnotsOrRaiseDegree` answers: 0
  /// when it can grow no more. From `FitSpine_EveryArcSampledShortArcsSplit` on, a failing arc
  /// shorter than `_MinArcLength` is split too, down to the tolerance, where no longer one fails,
  /// and the insertions go on past `kKnotBudget`, one round at a time without redistribution, for
  /// as long as the knots stay within `kMaxNbKnots`.
  int GrowKnots(int knotBudget, int& redistributionBudget);
  /// The shortest failing arc that the growth splits once no longer one fails: the tolerance,
  /// never below the accuracy of the arc lengths.
  double ShortestSplitArc() const {
    return _EveryArcSampled ? std::max(_Tolerance, _QuadratureTolerance) : _MinArcLength;
  }
  /// The shortest failing arc that the growth splits at last, from
  /// `FitSpine_ArcsSplitBelowTheTolerance` on, where no failing arc as long as
  /// `ShortestSplitArc` is left: `kBendArcShareOfTolerance` of the tolerance, never below the
  /// accuracy of the arc lengths.
  double ShortestBendArc() const {
    return std::max(kBendArcShareOfTolerance * _Tolerance, _QuadratureTolerance);
  }
  /// The shortest failing arc that the growth of the level splits, where it grows by
  /// `AddKnotsOrRaiseDegree`.
  double FinestSplitArc() const {
    return _EveryArcSampled && _ArcsSplitBelowTolerance && !_CutsByNeed ? ShortestBendArc()
                                                                        : ShortestSplitArc();
  }
  /// What `FinestSplitArc` is, in words.
  std::string FinestSplitArcInWords() const;
  /// The knot insertions made so far, in words.
  std::string InsertionsMade(int knotBudget) const;
  /// What stopped the growth of the knot vector, in words and figures.
  std::string CapThatStopped(int knotBudget) const;
  /// The same where the failing arcs of a polyline, cut, would pass the cap: the arcs they would
  /// take cut as they ask, and how far the spine strays beyond each bound it does not hold there.
  std::string CutsPastTheCap(int failing, const std::string& insertions) const;
  /// Where the curve bends most over an arc on which the last trial failed: how far its unit
  /// tangent turns from sample to sample there, over what length, between which parameters.
  std::string SharpestBend() const;

  const QelCurve* _Curve;
  QelNurbsCurve* _Result = nullptr;
  double _Tolerance;
  double _MinArcLength;
  double _QuadratureTolerance;
  int _MaxDegree;
  bool _RunPending = true;
  // Without a configuration, the build's level chooses.
  bool _LengthBetweenKnots = GetKqfVyrLevel() >= QelVyrVersionLevel_FitSpine_ArcLengthBetweenKnots;
  bool _RefuseOutOfTolerance =
      GetKqfVyrLevel() >= QelVyrVersionLevel_FitSpine_OutOfToleranceRefused;
  bool _HeldBetweenSamples = GetKqfVyrLevel() >= QelVyrVersionLevel_FitSpine_HeldBetweenItsSamples;
  bool _EmptyArcsSampled =
      GetKqfVyrLevel() >= QelVyrVersionLevel_FitSpine_EmptyArcsSampledCornersMeasured;
  bool _CornersMeasured = _EmptyArcsSampled;
  bool _TableAndCorners = GetKqfVyrLevel() >= QelVyrVersionLevel_FitSpine_LengthTableAndCornerKnots;
  bool _EveryArcSampled =
      GetKqfVyrLevel() >= QelVyrVersionLevel_FitSpine_EveryArcSampledShortArcsSplit;
  bool _PolylineByNeed = GetKqfVyrLevel() >= QelVyrVersionLevel_FitSpine_PolylineKnotsPlacedByNeed;
  bool _FailingArcsHalved =
      GetKqfVyrLevel() >= QelVyrVersionLevel_FitSpine_PolylineFailingArcsHalved;
  bool _ArcsSplitBelowTolerance =
      GetKqfVyrLevel() >= QelVyrVersionLevel_FitSpine_ArcsSplitBelowTheTolerance;
  /// For each arc of `_Knots`, how far the last trial strayed on it, where the polyline is placed
  /// by need; and the arcs that its last cut by need took or would have taken.
  std::vector<ArcStraying> _ArcStrayings;
  int _ArcsNeeded = 0;
  /// Whether the growth under way cuts the failing arcs of a polyline placed by need.
  bool _CutsByNeed = false;
  /// The curve's length from the start of the samples, from `_TableAndCorners` on.
  std::unique_ptr<QelCrvLengths> _LengthTable;
  /// The parameters of the curve's corners, rising, and their arc lengths, which are knots of the
  /// spine of full multiplicity; both empty below `_TableAndCorners`.
  std::vector<double> _CurveCorners;
  std::vector<double> _CornerLengths;
  QelKnotVector _Knots;
  bool _HasKnots = false;  // without knots there is nothing to choose the samples
  QelGeoFactory* _Factory;

  std::vector<Frame> _Samples;
  QelMathSetOfPoints _Poles;
  std::unique_ptr<QelFitKVOneStep> _Trial;
  QelMathMxNBandMatrix _FitMatrix;
  QelMathMxNBandMatrix _NormalMatrix;
  SampleArrays _Grid;
  int _N = 0;
  QelWorkArray<int> _ArcCounters;  // one for each arc of `_Knots`, written by the trial
  KnotLists _KnotLists;
  TrialWorkArrays _WorkArrays;
  QelCrvParam _Param;
  QelCrvEvalLocal _Evaluation;
};

bool QelFitSpineToCurveCx2::StillCornerFrame(Frame& frame) const {
  const QelMathVector direction = MovingDirection(_Param, true);
  const double norm = direction.Norm();
  if (norm < QelHardTol(1e-15)) return false;
  frame.point = _Evaluation.GetPoint();
  frame.tangent = direction / norm;
  frame.curvature = QelMathVector();
  return true;
}

bool QelFitSpineToCurveCx2::EvalFrame(double t, Frame& frame, double& speed) {
  _Param.SetParam(t);
  if (IsCurveCorner(t)) _Param = _Param.OnLeftArc();
  _Curve->Eval(_Param, QelCrvEvalCommand::EvalUpToSecondDerivative, _Evaluation);
  const QelMathVector& first = _Evaluation.GetFirstDeriv();
  speed = first.Norm();
  if (speed < QelHardTol(1e-15)) return IsCurveCorner(t) && StillCornerFrame(frame);
  const QelMathVector& second = _Evaluation.GetSecondDeriv();
  frame.point = _Evaluation.GetPoint();
  frame.tangent = first / speed;
  frame.curvature = (second - frame.tangent * second.Dot(frame.tangent)) / (speed * speed);
  return true;
}

double QelFitSpineToCurveCx2::Speed(double t) {
  _Param.SetParam(t);
  _Curve->Eval(_Param, QelCrvEvalCommand::EvalFirstDerivative, _Evaluation);
  return _Evaluation.GetFirstDeriv().Norm();
}

double QelFitSpineToCurveCx2::MeasureArcAndFrame(double t0, double t1, bool frameAtStart,
                                                 Frame& frame) {
  if (!_Curve) {
    QelVyrnull();
    return 0;
  }
  double s0 = 0, s1 = 0;
  if (frameAtStart) {
    if (!EvalFrame(t0, frame, s0)) return 0;
  } else {
    s0 = Speed(t0);
  }
  if (!frameAtStart) {
    if (!EvalFrame(t1, frame, s1)) return 0;
  } else {
    s1 = Speed(t1);
  }
  return Length(t0, t1, s0, s1);
}

double QelFitSpineToCurveCx2::Quadrature(double t0, double t1, double s0, double s1) {
  const double tm = (t0 + t1) / 2;
  const double sm = Speed(tm);
  const double simpson = (s0 + 4 * sm + s1) * (t1 - t0) / 6;
  return RecursiveArcLength(&_Param, _Curve, &_Evaluation, _QuadratureTolerance, t0, tm, t1,
                            simpson, s0, sm, s1, 3);
}

double QelFitSpineToCurveCx2::LengthBetweenKnots(double t0, double t1, double s0, double s1) {
  const QelKnotVector* knots = _Curve->GetKnotVector();
  if (!knots) return Quadrature(t0, t1, s0, s1);
  const double* end = knots->GetKnots() + knots->GetNumberOfKnots();
  double length = 0;
  double start = t0, startSpeed = s0;
  for (const double* knot = std::upper_bound(knots->GetKnots(), end, t0); knot != end && *knot < t1;
       ++knot) {
    // Each piece ends with the speed of its own arc: they differ where the curve is only C0.
    _Param.SetParam(*knot);
    _Param = _Param.OnLeftArc();
    _Curve->Eval(_Param, QelCrvEvalCommand::EvalFirstDerivative, _Evaluation);
    length += Quadrature(start, *knot, startSpeed, _Evaluation.GetFirstDeriv().Norm());
    start = *knot;
    startSpeed = Speed(*knot);
  }
  return length + Quadrature(start, t1, startSpeed, s1);
}

bool QelFitSpineToCurveCx2::Sample() {
  if (!_Curve || !_HasKnots) return false;
  QelKnotVector sampling = _Knots;
  const int samplingDegree = std::max(_MaxDegree, kSamplingDegree);
  if (sampling.GetDegree() < samplingDegree) sampling.SetDegree(samplingDegree);
  if (_MaxDegree < _Knots.GetDegree()) _Knots.SetDegree(_MaxDegree);

  _N = sampling.GetNumberOfControlPoints();
  _Grid.Reserve(_N);
  double* params = _Grid.Params();
  double* lengths = _Grid.Lengths();
  InitParameterGrid(&sampling, params, _N, 1.0, 0.0);
  if (_TableAndCorners) {
    _LengthTable.reset(QelCreateQelCrvLengths(nullptr, _Curve, QelSkillAdvanced));
    _LengthTable->SetCurveInterval(params[0], params[_N - 1]);
    _CurveCorners = CurveCorners(params[0], params[_N - 1], sampling.GetKnotEpsilon());
    SampleCorners(sampling);
    params = _Grid.Params();
    lengths = _Grid.Lengths();
  }

  _Samples.assign(_N, Frame());
  double speed = 0;
  if (!EvalFrame(params[0], _Samples[0], speed)) return RefuseNoSample(params[0], params[0]);
  lengths[0] = 0;
  for (int i = 1; i < _N; ++i) {
    const double length = MeasureArcAndFrame(params[i - 1], params[i], false, _Samples[i]);
    if (length == 0) return RefuseNoSample(params[i - 1], params[i]);
    lengths[i] = lengths[i - 1] + length;
  }
  for (const double corner : _CurveCorners)
    _CornerLengths.push_back(lengths[std::lower_bound(params, params + _N, corner) - params]);
  TraceSamples();
  return true;
}

std::vector<double> QelFitSpineToCurveCx2::CurveCorners(double low, double high,
                                                        double margin) const {
  std::vector<double> corners;
  const QelKnotVector* knots = _Curve->GetKnotVector();
  if (!knots) return corners;
  const double angleResolution = QelToleranceOf(_Factory).GetAngleResolution();
  for (int k = 2; k < knots->GetNumberOfKnots(); ++k) {
    const double knot = knots->GetKnots()[k - 1];
    if (knots->GetKnotMultiplicity(k) < knots->GetDegree() ||
        !(knot > low + margin && knot < high - margin))
      continue;
    const QelCrvParam right = _Curve->CreateParam(knot).OnRightArc();
    // Where the curve stands still on a side of its knot, it still leaves in a direction.
    const QelMathVector before = MovingDirection(right.OnLeftArc(), true);
    const QelMathVector after = MovingDirection(right, false);
    if (before.Norm() < QelHardTol(1e-15) || after.Norm() < QelHardTol(1e-15)) continue;
    if (std::atan2(before.Cross(after).Norm(), before.Dot(after)) > angleResolution)
      corners.push_back(knot);
  }
  return corners;
}

QelMathVector QelFitSpineToCurveCx2::MovingDirection(const QelCrvParam& side, bool left) const {
  const QelMathVector first = _Curve->EvalFirstDeriv(side);
  if (first.Norm() >= QelHardTol(1e-15)) return first;
  const QelMathVector second = _Curve->EvalSecondDeriv(side);
  if (second.Norm() >= QelHardTol(1e-15)) return left ? -second : second;
  const QelMathVector third = _Curve->EvalThirdDeriv(side);
  return third.Norm() >= QelHardTol(1e-15) ? third : QelMathVector();
}

void QelFitSpineToCurveCx2::SampleCorners(const QelKnotVector& sampling) {
  const double epsilon = sampling.GetKnotEpsilon();
  for (const double corner : _CurveCorners) {
    double* params = _Grid.Params();
    const int above = static_cast<int>(std::lower_bound(params, params + _N, corner) - params);
    const int nearest =
        above > 0 && (above == _N || corner - params[above - 1] < params[above] - corner)
            ? above - 1
            : above;
    if (std::abs(params[nearest] - corner) <= epsilon) {
      params[nearest] = corner;
    } else {
      _Grid.Insert(above, _N, corner, 0);
    }
  }
}

QelKnotVector QelFitSpineToCurveCx2::FirstKnots(int degree, double length) const {
  if (_CornerLengths.empty()) return QelKnotVector::CreateOneArc(degree, 0, length);
  const int count = static_cast<int>(_CornerLengths.size()) + 2;
  if (count > kMaxNbKnots) {
    QelRaiseInvalidValue(
        QelInputErrorClass::kOperator, "curve",
        QelDescribeValue("has %d corners, knots where its tangent turns, and a spine may have "
                         "%d knots only, its ends included",
                         count - 2, kMaxNbKnots));
  }
  std::vector<double> knots = {0};
  knots.insert(knots.end(), _CornerLengths.begin(), _CornerLengths.end());
  knots.push_back(length);
  std::vector<int> multiplicities(count, degree);
  multiplicities.front() = multiplicities.back() = degree + 1;
  QelKnotVector first;
  first.SetNonUniformKnotVector(degree, 0, count, knots.data(), multiplicities.data(), 0);
  return first;
}

double QelFitSpineToCurveCx2::PolylineArcDensity(double curvature) const {
  if (!(curvature > 0)) return 0;
  const double toleranceSquared = _Tolerance * _Tolerance;
  const double shift = 500 * toleranceSquared;  // half the 1000 tol^2 of the bound
  const double product = 4 * toleranceSquared / (curvature * curvature);
  // The root sqrt(shift^2 + product) - shift, without the cancellation of its two terms.
  const double lengthSquared = product / (std::sqrt(shift * shift + product) + shift);
  // No arc is cut shorter than the growth cuts them.
  return 1 / std::max(std::sqrt(lengthSquared), ShortestSplitArc());
}

QelKnotVector QelFitSpineToCurveCx2::PolylineKnotsByNeed(double length) {
  // The corners of the curve are knots of the spine, which nothing moves.
  std::vector<double> fixed = {0};
  fixed.insert(fixed.end(), _CornerLengths.begin(), _CornerLengths.end());
  fixed.push_back(length);
  if (static_cast<int>(fixed.size()) > kMaxNbKnots) return FirstKnots(1, length);  // raises

  // The arcs that the curvature asks from the start of the samples to each point read, on even
  // parameters of each arc of the curve, by the trapezoidal rule in arc length. A curve without
  // knots of its own, sampled on the knots it was given, is read between its samples.
  const double low = _Grid.Params()[0], high = _Grid.Params()[_N - 1];
  std::vector<double> breaks = {low};
  if (const QelKnotVector* curveKnots = _Curve->GetKnotVector()) {
    for (int k = 0; k < curveKnots->GetNumberOfKnots(); ++k) {
      const double knot = curveKnots->GetKnots()[k];
      if (knot > low && knot < high) breaks.push_back(knot);
    }
  } else {
    breaks.insert(breaks.end(), _Grid.Params() + 1, _Grid.Params() + _N - 1);
  }
  breaks.push_back(high);
  std::vector<double> lengths, needs, curvatures;
  double previousDensity = 0;
  for (std::size_t b = 0; b + 1 < breaks.size(); ++b) {
    for (int j = b == 0 ? 0 : 1; j <= kCurvaturePointsPerCurveArc; ++j) {
      const double t = breaks[b] + (breaks[b + 1] - breaks[b]) * j / kCurvaturePointsPerCurveArc;
      _Param.SetParam(t);
      _Param = j == 0 ? _Param.OnRightArc() : _Param.OnLeftArc();  // the arc's own side
      _Curve->Eval(_Param, QelCrvEvalCommand::EvalUpToSecondDerivative, _Evaluation);
      const QelMathVector& first = _Evaluation.GetFirstDeriv();
      const double speed = first.Norm();
      const double curvature =
          speed < QelHardTol(1e-15)
              ? 0
              : first.Cross(_Evaluation.GetSecondDeriv()).Norm() / (speed * speed * speed);
      const double at = _LengthTable->GetLengthFromCurveParam(t);
      const double density = PolylineArcDensity(curvature);
      needs.push_back(lengths.empty() ? 0
                                      : needs.back() + 0.5 * (density + previousDensity) *
                                                           (at - lengths.back()));
      lengths.push_back(at);
      curvatures.push_back(curvature);
      previousDensity = density;
    }
  }
  // Reads the table between its points, either way: from a length to its need, or back.
  const auto interpolate = [](const std::vector<double>& from, const std::vector<double>& to,
                              double x) {
    const std::size_t i = std::clamp<std::size_t>(
        std::upper_bound(from.begin(), from.end(), x) - from.begin(), 1, from.size() - 1);
    const double span = from[i] - from[i - 1];
    return span > 0 ? to[i - 1] + (to[i] - to[i - 1]) * (x - from[i - 1]) / span : to[i - 1];
  };

  const int pieces = static_cast<int>(fixed.size()) - 1;
  std::vector<double> pieceNeeds(pieces);
  std::vector<int> arcs(pieces);
  int total = 0;
  for (int p = 0; p < pieces; ++p) {
    pieceNeeds[p] = kFirstPolylineShareOfNeed * (interpolate(lengths, needs, fixed[p + 1]) -
                                                 interpolate(lengths, needs, fixed[p]));
    if (!(pieceNeeds[p] < kMaxNbKnots)) pieceNeeds[p] = kMaxNbKnots;  // lengths out of the doubles
    arcs[p] = std::max(1, static_cast<int>(std::ceil(pieceNeeds[p])));
    total += arcs[p];
  }
  // Past the cap, the arcs the pieces may have are shared as they need them, one at least each.
  const int allowed = std::max(kMostFirstPolylineArcs, pieces);
  if (total > allowed) {
    double sum = 0;
    for (const double need : pieceNeeds) sum += need;
    total = 0;
    for (int p = 0; p < pieces; ++p) {
      arcs[p] = std::max(1, static_cast<int>(pieceNeeds[p] * allowed / sum));
      total += arcs[p];
    }
    while (total > allowed) {
      --*std::max_element(arcs.begin(), arcs.end());
      --total;
    }
  }

  std::vector<double> knots = {0};
  for (int p = 0; p < pieces; ++p) {
    const double from = interpolate(lengths, needs, fixed[p]);
    const double to = interpolate(lengths, needs, fixed[p + 1]);
    for (int j = 1; j < arcs[p]; ++j) {
      const double knot = interpolate(needs, lengths, from + (to - from) * j / arcs[p]);
      if (knot - knots.back() > _QuadratureTolerance && fixed[p + 1] - knot > _QuadratureTolerance)
        knots.push_back(knot);
    }
    knots.push_back(fixed[p + 1]);
  }
  // The two poles at each end are held by the end point and tangent: the end arc is the curve's
  // tangent line there, which turns from the curve by k h and strays k h^2 / 2 from it over h. It
  // is cut where it is longer than sqrt(tol / k) for the largest curvature k along it, which holds
  // the tangent bound with samples about h apart, and the position.
  const auto endArc = [&](double from, double to) {
    double curvature = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      if (lengths[i] >= std::min(from, to) && lengths[i] <= std::max(from, to))
        curvature = std::max(curvature, curvatures[i]);
    }
    return curvature > 0 ? std::max(std::sqrt(_Tolerance / curvature), ShortestSplitArc())
                         : std::abs(to - from);
  };
  // The end arc is cut in even arcs, at most `kMostEndArcCuts`: an arc far shorter than the one
  // beside it would have the gap between their samples measured as finely as the shorter asks.
  const auto cutEnd = [&](std::size_t from, std::size_t to) {
    const double arc = std::abs(knots[to] - knots[from]);
    const double wanted = endArc(knots[from], knots[to]);
    // Counted in doubles: the ratio may pass the integers.
    const int cutsAsked =
        wanted < arc / 2
            ? static_cast<int>(std::min(static_cast<double>(kMostEndArcCuts), arc / wanted + 1))
            : 1;
    std::vector<double> cuts;
    for (int j = 1; j < cutsAsked; ++j)
      cuts.push_back(knots[from] + (knots[to] - knots[from]) * j / cutsAsked);
    if (static_cast<int>(knots.size() + cuts.size()) > kMaxNbKnots) return;
    if (to < from) std::reverse(cuts.begin(), cuts.end());
    knots.insert(knots.begin() + std::min(from, to) + 1, cuts.begin(), cuts.end());
  };
  cutEnd(0, 1);
  cutEnd(knots.size() - 1, knots.size() - 2);
  std::vector<int> multiplicities(knots.size(), 1);
  multiplicities.front() = multiplicities.back() = 2;
  QelKnotVector first;
  first.SetNonUniformKnotVector(1, 0, static_cast<int>(knots.size()), knots.data(),
                                multiplicities.data(), 0);
  return first;
}

void QelFitSpineToCurveCx2::MeasureArcsAtSamples() {
  const double* lengths = _Grid.Lengths();
  const double* knots = _Knots.GetKnots();
  const int arcs = _Knots.GetNumberOfArcs();
  for (int i = 0, arc = 0; i < _N; ++i) {
    // A sample on a knot belongs to the arc that ends there, as the trial reads it.
    while (arc + 1 < arcs && lengths[i] > knots[arc + 1]) ++arc;
    QelMathPoint point;
    QelMathVector derivative;
    EvalSpine(lengths[i], point, derivative);
    ArcStraying& straying = _ArcStrayings[arc];
    straying.position =
        std::max(straying.position, point.DistanceTo(_Samples[i].point) / _Tolerance);
    if (i == 0 || i + 1 == _N) continue;  // the end tangents are held exactly
    const double spacing = (lengths[i + 1] - lengths[i - 1]) / 2;
    const double bound = _Tolerance / std::sqrt(spacing * spacing + 1000 * _Tolerance * _Tolerance);
    straying.tangent =
        std::max(straying.tangent, (derivative - _Samples[i].tangent).Norm() / bound);
  }
}

int QelFitSpineToCurveCx2::PiecesAskedBy(int a) const {
  const double* knots = _Knots.GetKnots();
  if (_ArcCounters.data[a] == 0 || knots[a + 1] - knots[a] < ShortestSplitArc()) return 1;
  // An arc the trial counted asks for two at least, however little it strays; a share past the
  // doubles asks for more arcs than the cap allows.
  const ArcStraying& straying = _ArcStrayings[a];
  double share = 1;
  for (const double bound : {straying.position, straying.tangent}) share = std::max(share, bound);
  if (!(share < 1e6)) share = 1e6;
  return std::max(2, static_cast<int>(std::ceil(std::sqrt(share))));
}

int QelFitSpineToCurveCx2::HalveFailingArcs() {
  const double* former = _Knots.GetKnots();
  std::vector<double> knots = {former[0]};
  bool cut = false;
  _ArcsNeeded = 0;
  for (int a = 0; a < _Knots.GetNumberOfArcs(); ++a) {
    const int pieces = PiecesAskedBy(a);
    _ArcsNeeded += pieces;
    if (pieces > 1) {
      knots.push_back((former[a] + former[a + 1]) / 2);
      cut = true;
    }
    knots.push_back(former[a + 1]);
  }
  return SetPolylineKnots(knots, cut);
}

int QelFitSpineToCurveCx2::CutFailingArcsByNeed() {
  const double* former = _Knots.GetKnots();
  std::vector<double> knots = {former[0]};
  bool cut = false;
  for (int a = 0; a < _Knots.GetNumberOfArcs(); ++a) {
    const double low = former[a], high = former[a + 1];
    const int pieces = PiecesAskedBy(a);
    for (int j = 1; j < pieces; ++j) knots.push_back(low + (high - low) * j / pieces);
    cut = cut || pieces > 1;
    knots.push_back(high);
  }
  _ArcsNeeded = static_cast<int>(knots.size()) - 1;
  return SetPolylineKnots(knots, cut);
}

int QelFitSpineToCurveCx2::SetPolylineKnots(const std::vector<double>& knots, bool cut) {
  if (!cut || static_cast<int>(knots.size()) > kMaxNbKnots) return 0;
  std::vector<int> multiplicities(knots.size(), 1);
  multiplicities.front() = multiplicities.back() = 2;
  _Knots.SetNonUniformKnotVector(1, 0, static_cast<int>(knots.size()), knots.data(),
                                 multiplicities.data(), 0);
  return 2;
}

void QelFitSpineToCurveCx2::TraceSamples() const {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (!out.IsActive()) return;
  out << "\n"
      << "all = "
      << "\n";
  const auto write = [&](const QelMathPoint& p) {
    out << p.GetX() << "\t" << p.GetY() << "\t" << p.GetZ() << "\t"
        << "\n";
  };
  for (const Frame& s : _Samples) write(s.point);
  for (const Frame& s : _Samples) write(QelMathPoint(s.tangent));
  for (const Frame& s : _Samples) write(QelMathPoint(s.curvature));
  out << "\n"
      << "len = "
      << "\n";
  for (int i = 0; i < _N; ++i) out << _Grid.Params()[i] << "\t" << _Grid.Lengths()[i] << "\n";
}

bool QelFitSpineToCurveCx2::Fit() {
  _Trial->SetControlPoints(&_Poles);
  const double length = _Grid.Lengths()[_N - 1];
  if (!PlacesPolylineByNeed()) {
    return FitFrom(_TableAndCorners ? FirstKnots(_Knots.GetDegree(), length)
                                    : QelKnotVector::CreateOneArc(_Knots.GetDegree(), 0, length));
  }
  // Where the curvature asks more of the polyline than its trials do (near heavy weights, where it
  // peaks between the samples), the knots grown by halves from the corners may hold with fewer
  // arcs: they are tried from the same samples before a refusal of the knots by need stands. Where
  // both are refused "tolerance", the refusal of the knots by need, which names what the polyline
  // would need, stands; else the refusal of the knots grown by halves.
  const auto refusedTolerance = [](const QelError& error) {
    return error.GetId() == QelFrFOpeInputError::InvalidInputValue &&
           std::string(error.GetParameter(1)) == "tolerance";
  };
  const Sampled sampled = SaveSamples();
  std::unique_ptr<QelError> refusal;
  try {
    _CutsByNeed = true;
    return FitFrom(PolylineKnotsByNeed(length));
  } catch (const QelError& error) {
    if (error.GetId() != QelFrFOpeInputError::InvalidInputValue) throw;
    refusal = error.Clone();
  }
  _CutsByNeed = false;
  RestoreSamples(sampled);
  try {
    return FitFrom(FirstKnots(_Knots.GetDegree(), length));
  } catch (const QelError& error) {
    if (!refusedTolerance(error) || !refusedTolerance(*refusal)) throw;
  }
  refusal->Throw();
}

QelFitSpineToCurveCx2::Sampled QelFitSpineToCurveCx2::SaveSamples() const {
  return {_Samples, std::vector<double>(_Grid.Params(), _Grid.Params() + _N),
          std::vector<double>(_Grid.Lengths(), _Grid.Lengths() + _N)};
}

void QelFitSpineToCurveCx2::RestoreSamples(const Sampled& sampled) {
  _Samples = sampled.samples;
  _N = static_cast<int>(_Samples.size());
  _Grid.Assign(sampled.params, sampled.lengths);
}

bool QelFitSpineToCurveCx2::FitFrom(QelKnotVector first) {
  _Trial->SetParameters(_N, _Grid.Lengths());
  _Knots = std::move(first);

  QelVyrOutput& out = QelVyrOutput::GetOut();
  int knotBudget = kKnotBudget;
  int redistributionBudget = kRedistributionBudget;
  QelMathSetOfPoints conditions;
  for (;;) {
    // A redistribution would move the knots held at the corners.
    if (knotBudget < 5 || !_CornerLengths.empty()) redistributionBudget = 0;
    // The trial counts a failing condition on the arc after the last one it counted on, never
    // further: with a sample inside every arc that is the arc that holds it.
    if (_EveryArcSampled) SampleEmptyArcs();
    const int arcs = _Knots.GetNumberOfArcs();
    ReserveWorkArray(_ArcCounters.data, _ArcCounters.capacity, arcs);
    std::fill(_ArcCounters.data, _ArcCounters.data + arcs, 0);

    // Positions and unit tangents, as values and first derivatives by arc length.
    conditions.SetNumberOfElements(2 * _N);
    for (int i = 0; i < _N; ++i) {
      conditions[i] = _Samples[i].point;
      conditions[_N + i] = QelMathPoint(_Samples[i].tangent);
    }
    _Trial->SetPointSet(&conditions, 2);
    _Trial->SetKnotVector(&_Knots, _ArcCounters.data, nullptr);
    int result = 0;
    {
      const auto takeBack =
          _WorkArrays.LendTo(*_Trial, _Tolerance, _FitMatrix, _NormalMatrix, _Knots);
      result = _Trial->Run();
    }
    if (out.IsActive()) {
      out << "\n"
          << "OK = " << result << ", reduceKV = " << redistributionBudget
          << ", moreKnot = " << knotBudget << " and err = ";
      for (int a = 0; a < arcs; ++a) out << _ArcCounters.data[a] << ",  ";
      out << "\n";
    }

    if (result < 0) {
      // The poles that a failed solve left are no curve. The same knots are tried again once
      // every arc holds a sample.
      if (!_EmptyArcsSampled) return false;
      if (SampleEmptyArcs()) continue;
      // A raised degree asks for more conditions on each arc than the samples may give: the grid
      // is refined for the knots as after an insertion, and the same knots tried again.
      const int formerCount = _N;
      if (_TableAndCorners && RefineSamples() && _N > formerCount) continue;
      RefuseSingularTrial(knotBudget);
    }
    if (_CutsByNeed) {
      _ArcStrayings.assign(arcs, ArcStraying());
      if (result == 0) MeasureArcsAtSamples();
    }
    // Within tolerance at the samples: the spine between them says whether it holds.
    if (result != 0 && !(_HeldBetweenSamples && MeasureBetweenSamples(true).failingArcs > 0)) {
      break;
    }
    const int growth = GrowKnots(knotBudget, redistributionBudget);
    if (growth == 0) {
      if (_RefuseOutOfTolerance && _Factory) RefuseOutOfTolerance(knotBudget);
      break;  // the last fit, out of tolerance, makes the curve
    }
    if (growth == 1) continue;
    --knotBudget;
    if (!RefineSamples()) return false;
  }

  if (!_Factory) return false;
  _Result = _Factory->CreateNurbsCurve(_Knots, false, _Poles, nullptr, 0);
  if (out.IsActive()) {
    for (int k = 0; k < _Knots.GetNumberOfKnots(); ++k) out << _Knots.GetKnots()[k] << "\t";
  }
  return true;
}

int QelFitSpineToCurveCx2::GrowKnots(int knotBudget, int& redistributionBudget) {
  const auto grow = [&](int budget, double minArcLength) {
    return AddKnotsOrRaiseDegree(budget, &_Knots, _ArcCounters.data, redistributionBudget, 1,
                                 _MaxDegree, kMaxNbKnots, minArcLength, _KnotLists.knots.capacity,
                                 _KnotLists.knots.data, _KnotLists.multiplicities.data);
  };
  if (!_EveryArcSampled) return grow(knotBudget, _MinArcLength);
  if (_CutsByNeed) return _FailingArcsHalved ? HalveFailingArcs() : CutFailingArcsByNeed();
  // Past the budget the redistribution is long over (below 5 it is not tried), and each round
  // inserts a knot or raises the degree: the cap of knots and the degree bound the rounds.
  const int budget = std::max(knotBudget, 1);
  const int growth = grow(budget, _MinArcLength);
  // A sharp bend may ask for arcs shorter than the floor to follow its tangent within the
  // trial's bound, which a spine of the degree does on shorter arcs.
  if (growth != 0) return growth;
  const int finer = grow(budget, ShortestSplitArc());
  // A bend within a tolerance's length may ask for shorter ones still, where the spine, whose
  // position holds, turns too slowly for the unit tangent at the samples there.
  return finer != 0 || !_ArcsSplitBelowTolerance ? finer : grow(budget, ShortestBendArc());
}

std::string QelFitSpineToCurveCx2::InsertionsMade(int knotBudget) const {
  const int made = kKnotBudget - knotBudget;
  if (made > kKnotBudget) {
    return std::to_string(made) + " knot insertions, " + std::to_string(made - kKnotBudget) +
           " of them past its budget of " + std::to_string(kKnotBudget);
  }
  return std::to_string(made) + " of its " + std::to_string(kKnotBudget) + " knot insertions";
}

void QelFitSpineToCurveCx2::RefuseOutOfTolerance(int knotBudget) {
  // The last trial's poles on its knots, read at the samples' arc lengths.
  const QelTemporary<QelNurbsCurve> spine(
      _Factory->CreateNurbsCurve(_Knots, false, _Poles, nullptr, 0));
  double position = 0, tangent = 0;
  for (int i = 0; i < _N; ++i) {
    const QelCrvParam at = spine->CreateParam(_Grid.Lengths()[i]);
    position = std::max(position, spine->EvalPoint(at).DistanceTo(_Samples[i].point));
    if (!IsCurveCorner(_Grid.Params()[i]))
      tangent = std::max(tangent, (spine->EvalFirstDeriv(at) - _Samples[i].tangent).Norm());
  }
  if (_HeldBetweenSamples) {
    const Straying between = MeasureBetweenSamples(false);
    position = std::max(position, between.position);
    tangent = std::max(tangent, between.tangent);
  }
  QelRaiseInvalidValue(
      QelInputErrorClass::kOperator, "tolerance",
      QelDescribeValue(
          _HeldBetweenSamples
              ? "%s is not reached: the spine ends %.3g from the curve and its unit "
                "tangent %.3g from the curve's, at its samples and between them, where "
              : "%s is not reached: the spine ends %.3g from its samples and its unit "
                "tangent %.3g from theirs, where ",
          QelNumberText(_Tolerance).c_str(), position, tangent) +
          CapThatStopped(knotBudget) + (_TableAndCorners ? SharpestBend() : std::string()));
}

std::string QelFitSpineToCurveCx2::SharpestBend() const {
  const double* knots = _Knots.GetKnots();
  const double* lengths = _Grid.Lengths();
  double sharpest = -1;
  int first = 0, last = 0;
  for (int a = 0, below = 0; a < _Knots.GetNumberOfArcs(); ++a) {
    while (below + 1 < _N && lengths[below + 1] <= knots[a]) ++below;
    if (_ArcCounters.data[a] == 0) continue;
    // From the sample at or below the arc's start to the one at or above its end.
    int above = below;
    while (above + 1 < _N && lengths[above] < knots[a + 1]) ++above;
    double turn = 0;
    for (int i = below; i < above; ++i) {
      // The spine has a knot at each corner of the curve, which it follows: not counted.
      if (IsCurveCorner(_Grid.Params()[i])) continue;
      const QelMathVector& from = _Samples[i].tangent;
      const QelMathVector& to = _Samples[i + 1].tangent;
      turn += std::atan2(from.Cross(to).Norm(), from.Dot(to));
    }
    if (turn > sharpest) {
      sharpest = turn;
      first = below;
      last = above;
    }
  }
  if (sharpest < 0) return "";
  return QelDescribeValue(
      "; on its sharpest failing arc the curve turns by %.3g degrees over a "
      "length of %.3g, between its parameters %.17g and %.17g",
      sharpest * 180 / QelPI, lengths[last] - lengths[first], _Grid.Params()[first],
      _Grid.Params()[last]);
}

void QelFitSpineToCurveCx2::EvalSpine(double s, QelMathPoint& point,
                                      QelMathVector& derivative) const {
  double local = 0;
  int arc = 1;
  _Knots.ConvertGlobalToLocalParameter(s, local, arc);
  const int degree = _Knots.GetDegree();
  const double* poles = _Poles.GetCoords() + 3 * (_Knots.GetFirstControlPointOfArc(arc) - 1);
  double rows[6];
  QelEvalArc(degree, _Knots.GetKnotsAroundArc(arc), poles, 3, local, 1, rows);
  point = QelMathPoint(rows[0], rows[1], rows[2]);
  derivative = QelMathVector(rows[3], rows[4], rows[5]);
}

Straying QelFitSpineToCurveCx2::MeasureBetweenSamples(bool flagArcs) {
  const int degree = _Knots.GetDegree();
  const int arcs = _Knots.GetNumberOfArcs();
  const double* knots = _Knots.GetKnots();
  const double checksPerArc =
      kChecksPerArcAndOrder * (degree + 1) * (_TableAndCorners ? kChecksGainOnTable : 1);

  // Along the whole spine, in rising arc length: each point's arc length and its distance from
  // the curve's point there.
  std::vector<double> lengths, distances;
  Straying straying;
  // At a corner of the curve the spine's derivative and the curve's tangent may be read on either
  // side: there the tangent is not told.
  const auto measure = [&](double s, const QelMathPoint& point, const QelMathVector& tangent,
                           bool atCurveCorner = false) {
    QelMathPoint onSpine;
    QelMathVector derivative;
    EvalSpine(s, onSpine, derivative);
    const double distance = onSpine.DistanceTo(point);
    straying.position = std::max(straying.position, distance);
    if (!atCurveCorner)
      straying.tangent = std::max(straying.tangent, (derivative - tangent).Norm());
    lengths.push_back(s);
    distances.push_back(distance);
  };

  // Where the spine has a corner its distance from the curve may peak in a corner as well, which
  // no parabola through the points beside it places: each is measured where it lies.
  const std::vector<double> corners = _CornersMeasured ? Corners() : std::vector<double>();
  std::size_t corner = 0;
  const auto measureCorners = [&](double t, double s, double speed, double tEnd, double sEnd) {
    for (; corner < corners.size() && corners[corner] < sEnd; ++corner) {
      if (corners[corner] <= s) continue;
      const Placed placed = PlaceAtLength(corners[corner], t, s, speed, tEnd, sEnd);
      if (placed.length >= 0) {
        measure(placed.length, placed.point, placed.tangent,
                std::binary_search(_CornerLengths.begin(), _CornerLengths.end(), corners[corner]));
      }
    }
  };

  int arc = 0;
  for (int i = 0; i + 1 < _N; ++i) {
    const double s0 = _Grid.Lengths()[i], s1 = _Grid.Lengths()[i + 1];
    measure(s0, _Samples[i].point, _Samples[i].tangent, IsCurveCorner(_Grid.Params()[i]));
    // The shortest arc of the spine that the gap overlaps sets how finely it is measured.
    while (arc + 1 < arcs && knots[arc + 1] <= s0) ++arc;
    double shortest = knots[arc + 1] - knots[arc];
    for (int a = arc + 1; a < arcs && knots[a] < s1; ++a)
      shortest = std::min(shortest, knots[a + 1] - knots[a]);
    const int checks = std::max(kLeastChecksPerGap,
                                static_cast<int>(std::ceil(checksPerArc * (s1 - s0) / shortest)));

    const double t0 = _Grid.Params()[i], t1 = _Grid.Params()[i + 1];
    double t = t0, s = s0, speed = Speed(t0);
    for (int j = 1; j <= checks; ++j) {
      const double next = t0 + (t1 - t0) * j / (checks + 1);
      _Param.SetParam(next);
      _Curve->Eval(_Param, QelCrvEvalCommand::EvalUpToFirstDerivative, _Evaluation);
      const QelMathVector& first = _Evaluation.GetFirstDeriv();
      const double nextSpeed = first.Norm();
      if (nextSpeed < QelHardTol(1e-15)) continue;  // no tangent where the curve stops
      const QelMathPoint point = _Evaluation.GetPoint();
      const QelMathVector tangent = first / nextSpeed;
      const double nextLength = s + Length(t, next, speed, nextSpeed);
      measureCorners(t, s, speed, next, nextLength);
      s = nextLength;
      t = next;
      speed = nextSpeed;
      measure(s, point, tangent);
    }
    measureCorners(t, s, speed, t1, s1);
  }
  measure(_Grid.Lengths()[_N - 1], _Samples[_N - 1].point, _Samples[_N - 1].tangent);

  // Each peak, placed by the parabola through it and its neighbours, flags its arc.
  const int count = static_cast<int>(lengths.size());
  for (int k = 0; k < count; ++k) {
    double peak = distances[k], at = lengths[k];
    if (k > 0 && k + 1 < count && distances[k] >= distances[k - 1] &&
        distances[k] >= distances[k + 1]) {
      const double x[3] = {lengths[k - 1], lengths[k], lengths[k + 1]};
      const double y[3] = {distances[k - 1], distances[k], distances[k + 1]};
      peak = PeakThrough(x, y, at);
    }
    straying.position = std::max(straying.position, peak);
    if (peak <= _Tolerance) continue;
    double local = 0;
    int failing = 1;
    _Knots.ConvertGlobalToLocalParameter(at, local, failing);
    if (flagArcs && _ArcCounters.data[failing - 1]++ == 0) ++straying.failingArcs;
    if (flagArcs && _CutsByNeed) {
      double& share = _ArcStrayings[failing - 1].position;
      share = std::max(share, peak / _Tolerance);
    }
  }
  return straying;
}

bool QelFitSpineToCurveCx2::SampleEmptyArcs() {
  const int arcs = _Knots.GetNumberOfArcs();
  int inserted = 0;
  for (int a = 0, above = 0; a < arcs; ++a) {
    const double low = _Knots.GetKnots()[a], high = _Knots.GetKnots()[a + 1];
    while (above < _N && _Grid.Lengths()[above] <= low) ++above;
    if (above < _N && _Grid.Lengths()[above] < high) continue;
    // The samples above - 1 and above lie about the arc: the first and last ones at its ends.
    InsertSampleWithin(above - 1, low, high);
    ++inserted;
    ++above;
  }
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (out.IsActive())
    out << "\n"
        << "emptyArcs = " << inserted << "\n";
  if (inserted == 0) return false;
  _Trial->SetParameters(_N, _Grid.Lengths());
  return true;
}

void QelFitSpineToCurveCx2::InsertSampleWithin(int below, double low, double high) {
  const double t0 = _Grid.Params()[below], t1 = _Grid.Params()[below + 1];
  const Placed placed = PlaceAtLength((low + high) / 2, t0, _Grid.Lengths()[below], Speed(t0), t1,
                                      _Grid.Lengths()[below + 1]);
  Frame frame;
  double speed = 0;
  if (!(placed.length > low && placed.length < high) || !EvalFrame(placed.param, frame, speed)) {
    QelRaiseInvalidValue(
        QelInputErrorClass::kOperator, "curve",
        QelDescribeValue("gives no sample within [%.17g, %.17g], an arc of the spine's arc "
                         "lengths, between its parameters %.17g and %.17g: it has no speed there, "
                         "or its length there is below its rounding",
                         low, high, t0, t1));
  }
  _Grid.Insert(below + 1, _N, placed.param, placed.length);
  _Samples.insert(_Samples.begin() + below + 1, frame);
}

void QelFitSpineToCurveCx2::RefuseSingularTrial(int knotBudget) const {
  QelRaiseInvalidValue(
      QelInputErrorClass::kOperator, "tolerance",
      QelDescribeValue("%s is not reached: the equations of the spine on %d arcs of degree %d "
                       "are singular to rounding with a sample on every arc, after ",
                       QelNumberText(_Tolerance).c_str(), _Knots.GetNumberOfArcs(),
                       _Knots.GetDegree()) +
          InsertionsMade(knotBudget));
}

bool QelFitSpineToCurveCx2::RefuseNoSample(double t0, double t1) const {
  if (!_EmptyArcsSampled) return false;
  QelRaiseInvalidValue(
      QelInputErrorClass::kOperator, "curve",
      QelDescribeValue("gives no sample of the spine between its parameters %.17g and %.17g: its "
                       "speed there is below %.3g, or its length there is 0",
                       t0, t1, QelHardTol(1e-15)));
}

std::vector<double> QelFitSpineToCurveCx2::Corners() const {
  std::vector<double> corners;
  for (int k = 2; k < _Knots.GetNumberOfKnots(); ++k) {
    if (_Knots.GetKnotMultiplicity(k) >= _Knots.GetDegree())
      corners.push_back(_Knots.GetKnots()[k - 1]);
  }
  return corners;
}

Placed QelFitSpineToCurveCx2::PlaceAtLength(double target, double t0, double s0, double speed0,
                                            double t1, double s1) {
  if (_LengthTable) return PlaceOnTable(target);
  Placed placed;
  placed.param = t0 + (t1 - t0) * (target - s0) / (s1 - s0);
  for (int step = 1;; ++step) {
    // Read before the quadrature evaluates the curve elsewhere.
    const double speed = PointAndTangent(placed.param, placed);
    if (speed < QelHardTol(1e-15)) return Placed();  // no tangent where the curve stops
    placed.length = s0 + Length(t0, placed.param, speed0, speed);
    const double miss = target - placed.length;
    if (std::abs(miss) <= _QuadratureTolerance || step == kMostPlacingSteps) return placed;
    // Newton's step on the arc length, kept inside the bracket that the lengths reached give.
    if (miss > 0) {
      t0 = placed.param;
      s0 = placed.length;
      speed0 = speed;
    } else {
      t1 = placed.param;
    }
    const double newton = placed.param + miss / speed;
    placed.param = newton > t0 && newton < t1 ? newton : (t0 + t1) / 2;
  }
}

double QelFitSpineToCurveCx2::PointAndTangent(double t, Placed& placed) {
  _Param.SetParam(t);
  _Curve->Eval(_Param, QelCrvEvalCommand::EvalUpToFirstDerivative, _Evaluation);
  const double speed = _Evaluation.GetFirstDeriv().Norm();
  if (speed < QelHardTol(1e-15)) return speed;
  placed.point = _Evaluation.GetPoint();
  placed.tangent = _Evaluation.GetFirstDeriv() / speed;
  return speed;
}

Placed QelFitSpineToCurveCx2::PlaceOnTable(double target) {
  Placed placed;
  placed.param = _LengthTable->GetCurveParamFromLength(target);
  if (PointAndTangent(placed.param, placed) < QelHardTol(1e-15)) return Placed();
  placed.length = _LengthTable->GetLengthFromCurveParam(placed.param);
  return placed;
}

std::string QelFitSpineToCurveCx2::CapThatStopped(int knotBudget) const {
  const std::string insertions = InsertionsMade(knotBudget);
  if (knotBudget < 1 && !_EveryArcSampled) return "the fit has spent " + insertions;
  const int arcs = _Knots.GetNumberOfArcs();
  const double* knots = _Knots.GetKnots();
  int failing = 0, splittable = 0;
  for (int a = 0; a < arcs; ++a) {
    if (_ArcCounters.data[a] == 0) continue;
    ++failing;
    if (knots[a + 1] - knots[a] >= FinestSplitArc()) ++splittable;
  }
  if (_CutsByNeed && splittable > 0) return CutsPastTheCap(failing, insertions);
  if (splittable == 0) {
    return "none of its " + std::to_string(failing) + " failing arcs at degree " +
           std::to_string(_Knots.GetDegree()) + " is as long as " +
           QelDescribeValue("%.3g", FinestSplitArc()) + " (" + FinestSplitArcInWords() +
           "), after " + insertions;
  }
  return "splitting its " + std::to_string(splittable) + " failing arcs of " +
         std::to_string(arcs) + " would pass the cap of " + std::to_string(kMaxNbKnots) +
         " knots, after " + insertions;
}

std::string QelFitSpineToCurveCx2::FinestSplitArcInWords() const {
  if (!_EveryArcSampled) return "5 times the tolerance times the largest degree";
  if (FinestSplitArc() == ShortestSplitArc()) return "the tolerance";
  return FinestSplitArc() > kBendArcShareOfTolerance * _Tolerance
             ? "the accuracy of the arc lengths"
             : "an eighth of the tolerance";
}

std::string QelFitSpineToCurveCx2::CutsPastTheCap(int failing,
                                                  const std::string& insertions) const {
  ArcStraying worst;
  for (int a = 0; a < _Knots.GetNumberOfArcs(); ++a) {
    if (_ArcCounters.data[a] == 0) continue;
    worst.position = std::max(worst.position, _ArcStrayings[a].position);
    worst.tangent = std::max(worst.tangent, _ArcStrayings[a].tangent);
  }
  std::string bounds;
  if (worst.tangent > 1) {
    bounds = QelDescribeValue(
        "its unit tangent within the tolerance over the spacing of its samples (it strays %.3g "
        "times as far)",
        worst.tangent);
  }
  if (worst.position > 1) {
    bounds +=
        (bounds.empty() ? "" : " and ") +
        QelDescribeValue("its position within the tolerance (%.3g times as far)", worst.position);
  }
  if (bounds.empty()) bounds = "the tolerance";
  return "a polyline of degree 1 would need some " + std::to_string(_ArcsNeeded) +
         " arcs to hold " + bounds + ", cutting its " + std::to_string(failing) +
         " failing arcs of " + std::to_string(_Knots.GetNumberOfArcs()) +
         " as far as they stray, which passes the cap of " + std::to_string(kMaxNbKnots) +
         " knots, after " + insertions;
}

bool QelFitSpineToCurveCx2::RefineSamples() {
  const int formerCount = _N;
  const bool inserted = _Grid.Refine(_Knots, _N);
  // The trial kept the former address of the arc lengths: it reads them again from their new one.
  _Trial->SetParameters(_N, _Grid.Lengths());
  if (!inserted) return true;

  // Kept samples move up to their new places, from the top down.
  double* params = _Grid.Params();
  double* lengths = _Grid.Lengths();
  const int* kept = _Grid.Flags();
  std::vector<Frame> former = std::move(_Samples);
  std::vector<double> formerParams(params, params + formerCount);
  _Samples.assign(_N, Frame());
  int old = formerCount - 1;
  for (int i = _N - 1; i >= 0; --i) {
    if (!kept[i]) continue;
    _Samples[i] = former[old];
    params[i] = formerParams[old--];
  }
  // Each inserted sample takes a parameter between its upper neighbour and the next kept one
  // below, and its arc length from the neighbour.
  for (int i = _N - 2; i > 0; --i) {
    if (kept[i]) continue;
    int below = i - 1;
    while (below > 0 && !kept[below]) --below;
    const double upper = params[i + 1];
    const double lower = params[below];
    params[i] = kept[i - 1] ? (upper + lower) / 2 : (2 * upper + lower) / 3;
    const double length = MeasureArcAndFrame(params[i], upper, true, _Samples[i]);
    if (length == 0) return RefuseNoSample(params[i], upper);
    lengths[i] = lengths[i + 1] - length;
  }
  return true;
}

}  // namespace

QelFitSpineToCurve* CreateQelFitSpineToCurve(const QelCurve* curve, double tolerance, double,
                                             int maxDegree, QelGeoFactory* factory) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  QelRequireAtLeast(tolerance, 0, "tolerance", QelInputErrorClass::kOperator);
  QelRequireBetween(maxDegree, kLeastMaxDegree, kHighestMaxDegree, "maxDegree",
                    QelInputErrorClass::kOperator);
  return new QelFitSpineToCurveCx2(curve, tolerance, maxDegree, factory);
}

}  // namespace galvorn
