#include "platform/analysis/surface_fit/surface_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/solver/quadrature.h"
#include "platform/analysis/fit/fit_samples.h"
#include "platform/analysis/fit/least_squares_spline.h"
#include "platform/analysis/search/rounding.h"
#include "platform/analysis/surface_fit/block_measure.h"

namespace galvorn::analysis {
namespace {

/// Why a span was refused its cuts: no refusal is 0.
constexpr int kTooNarrow = 1;
constexpr int kOutOfArcs = 2;
/// Each round splits the worst failing patches, most of them in several parts.
constexpr int kMaxRounds = 64;
/// A span is cut into at most so many parts in one round.
constexpr int kMaxParts = 8;
/// The width of a row of patches: the longest of so many even iso lines across it, each by so
/// many Gauss points.
constexpr int kWidthLines = 17;
constexpr int kWidthNodes = 5;
/// So many rounds in a row that gain nothing stop the refinement.
constexpr int kRoundsWithoutGain = 2;
/// So many rounds whose samples pass while a climb between them fails gain at most, however little
/// their samples show.
constexpr int kRoundsFoundBetween = 8;
/// A round whose blocks that miss cover less than this share of the area of those of the round
/// before closes in on what they miss.
constexpr double kFailingAreaGain = 0.95;
/// The samples by which a round is judged against the one before.
constexpr std::size_t kWorstKept = 8;
/// A round also gains when the mean distance, in the sense of least squares, over the cells that
/// failed in the round before falls below this ratio of what it was there, or when the largest
/// distance rises above the former one by the inverse ratio.
constexpr double kMeanDistanceGain = 0.95;
/// A round cuts only the spans of a direction whose excess is at least this share of the worst
/// one's. Beside a feature narrower than its cells a fit rings over as many arcs as its degree
/// (a basis function spans degree + 1 of them), so the spans about it fail too, less; cut in the
/// same round, they spread the cuts over the whole row (an offset beyond its radius of curvature
/// at degree 11 took 83 x 90 arcs where 20 x 34 do). Left for the next round, most pass once the
/// feature is resolved.
constexpr double kCutShareOfWorst = 0.5;
/// A cap on checks still lets a fit refine to so many times the checks of its first grid: that
/// grid holds the input's own arcs, which may already be checked at more than the cap (a bicubic
/// of 100 x 100 arcs at 810 000 samples).
constexpr double kChecksBeyondFirstGrid = 4;
/// The highest order held at a border.
constexpr int kMaxSideOrder = 2;

/// A Gauss sample, with its distance to the fit of the round in which it was measured and the
/// ends of the cell that held it then, along u and along v.
struct WorstSample {
  double u;
  double v;
  double point[3];
  double error;
  double cellLow[2];
  double cellHigh[2];
};

/// The working data of one adaptive fit.
class SurfaceFitRun {
 public:
  SurfaceFitRun(const SurfaceSource& source, const SurfaceFitSettings& settings);

  SurfaceFitResult Run();

  struct FirstFit {
    bool passes;
    /// The largest distance at the Gauss points, or at the climbed peaks where those pass.
    double distance;
    /// The tolerance, or the rounding of the values when that is larger.
    double judged;
  };
  /// The fit on the starting knots alone.
  FirstFit FitOnce();

 private:
  HeldOrders Orders() const;
  /// Whether the arcs have passed those that should have paid with the distance still no less
  /// than that of the first fit.
  bool CutsDoNotPay(double measured) const;
  void FitRound();
  void JudgeAboveRounding();
  void CapChecksFromFirstGrid();
  double MeasureRound();
  double ClimbAll();
  bool AllPass() const;
  bool Split();
  void VoteDirections(std::vector<int>& votes, std::vector<double>& otherShares) const;
  /// Whether the block passed at its samples and failed by a peak found on the input's knots.
  bool FailsBetweenSamplesOnly(int block) const;
  /// The direction whose samples lie farther from that peak.
  int FartherFromTheSamples(int block) const;
  std::vector<int> PlanCuts(int direction, const std::vector<double>& spanExcess,
                            std::vector<std::vector<double>> (&cuts)[2]) const;
  double SpareWithinChecks(int direction, const std::vector<std::vector<double>> (&cuts)[2]) const;
  bool IsWideEnough(int direction, double low, const std::vector<double>& cuts, double high) const;
  double RowWidth(int direction, double low, double high) const;
  SurfaceFitResult Conclude();
  double FormerWorst() const;
  void KeepWorst();
  bool ClosesIn(const std::vector<WorstSample>& former) const;
  /// The area in (u, v) of the blocks that miss the tolerance, and that of the block that misses
  /// the most; both 0 before the first round.
  struct Failing {
    double area = 0;
    double worstArea = 0;
  };
  void KeepFailingArea();
  bool ClosesInOnWhatFails(const Failing& former) const;
  bool IsBesideFixedKnot(int direction, double low, double high) const;
  double MeanDistance(bool onFailing) const;
  void KeepFailing();
  void KeepRefined(const std::vector<std::vector<double>> (&cuts)[2]);

  int BlockCellU(int block) const { return block / _Axes[kV].CellCount(); }
  int BlockCellV(int block) const { return block % _Axes[kV].CellCount(); }

  const SurfaceSource& _Source;
  const SurfaceFitSettings& _Settings;
  std::vector<SurfaceBreak> _Breaks[2];
  AxisPlan _Plans[2];
  SampleAxis _Axes[2];
  SampleGrid _Grid;
  TensorFit _Fit;
  BlockMeasure _Measure;

  TensorSpline _Spline;
  std::vector<double> _Highest;  ///< by block, the largest distance measured
  std::vector<double> _Excess;   ///< by block, that distance with its margin over `_Judged`
  /// By block, the peak found on the input's knots by the climbs of this round; none before them.
  std::vector<BlockPeak> _Between;
  /// The tolerance, or the rounding of the values when that is larger.
  double _Judged = 0;

  /// The Gauss samples farthest from the fit of the round before.
  std::vector<WorstSample> _Worst;
  double _WorstDistance = 0;
  /// The cells of the round before: their low ends along u and along v, and by block whether it
  /// missed the tolerance; the mean distance on those.
  std::vector<double> _FormerLows[2];
  std::vector<char> _Failing;
  double _MeanDistance = 0;
  /// The largest distance at the Gauss points of the round before.
  double _Measured = 0;
  /// The direction that the last split cut alone, or -1 when it cut both.
  int _CutAlone = -1;
  /// By direction, the inner knots that the plan starts from: imposed knots and breaks.
  std::vector<double> _FixedKnots[2];
  /// The cap on checks in force: the settings' one, or a few times the checks of the first grid
  /// when that is more; 0 for none.
  double _MaxChecks = 0;
  /// Whether a climb of the last measure ended while its peak still rose.
  bool _Unfinished = false;
  /// What missed in the last round.
  Failing _FailingNow;
};

double Distance(const double* a, const double* b) {
  const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return std::sqrt(x * x + y * y + z * z);
}

/// The breaks at which cells are cut: a crease of continuity below 2 spoils a fit across it and
/// the climbing of its peaks, while smoother breaks, as the knots of a cubic, do not.
std::vector<double> CreaseValues(const std::vector<SurfaceBreak>& breaks) {
  constexpr int kSmoothEnough = 2;
  std::vector<double> values;
  for (const SurfaceBreak& inner : breaks) {
    if (inner.continuity < kSmoothEnough) values.push_back(inner.t);
  }
  return values;
}

double LargestDistance(const TensorSpline& spline, const std::vector<WorstSample>& samples) {
  double largest = 0;
  for (const WorstSample& sample : samples) {
    double fitted[3];
    spline.Eval(sample.u, sample.v, 0, fitted);
    largest = std::max(largest, Distance(fitted, sample.point));
  }
  return largest;
}

SurfaceFitRun::SurfaceFitRun(const SurfaceSource& source, const SurfaceFitSettings& settings)
    : _Source(source),
      _Settings(settings),
      _Breaks{source.Breaks(kU, settings.BreakOrder(kU)),
              source.Breaks(kV, settings.BreakOrder(kV))},
      _Plans{AxisPlan(source, kU, settings.axes[kU], _Breaks[kU]),
             AxisPlan(source, kV, settings.axes[kV], _Breaks[kV])},
      _Axes{SampleAxis(source, kU, settings.axes[kU].degree, CreaseValues(_Breaks[kU])),
            SampleAxis(source, kV, settings.axes[kV].degree, CreaseValues(_Breaks[kV]))},
      _Grid(source, _Axes[kU], _Axes[kV]),
      _Fit(source, _Axes[kU], _Axes[kV], _Grid),
      _Measure(source, _Axes[kU], _Axes[kV], _Grid, settings.climb) {
  for (int d = kU; d <= kV; ++d) {
    const QelKnotVector knots = _Plans[d].Knots();
    for (int rank = 2; rank < knots.GetNumberOfKnots(); ++rank) {
      _FixedKnots[d].push_back(knots.GetKnotValue(rank));
    }
  }
}

// A round gains when it lowers the largest distance at the worst samples of the round before: the
// largest over all samples is no measure of that, since new cells bring new samples. While the
// cells are wider than a feature of the input, the fit rings about it and that distance need not
// fall, though the ringing narrows: the round then gains when it lowers the mean distance where
// the round before failed. And when new samples find what the former ones missed, the largest
// distance rises: that too is progress. A round that cut the other direction there may gain
// nothing yet, so it takes two in a row to stop.
//
// Yet the samples of a fit miss its worst, which those of the next round may find: each fit can
// then come nearer the worst samples of the one before while staying as far from the input. So a
// fit is judged once more a round later, by its largest distance over its own samples, the worst
// ones of the round before and the worst ones of the round after; and a round gains only when that
// deviation of the fit before it is below the one of the fit before that.
SurfaceFitResult SurfaceFitRun::Run() {
  int roundsWithoutGain = 0;
  int roundsFoundBetween = 0;
  TensorSpline previous;
  double formerOfPrevious = 0;
  double priorDeviation = 0;
  for (int round = 1; round <= kMaxRounds; ++round) {
    FitRound();
    if (round == 1) {
      JudgeAboveRounding();
      CapChecksFromFirstGrid();
    }
    const double former = FormerWorst();
    const double measured = MeasureRound();
    bool foundBetween = false;
    if (AllPass()) {
      const double peak = ClimbAll();
      if (AllPass()) return {std::move(_Spline), kSurfaceDeviationMargin * peak};
      foundBetween = _Settings.climb >= PeakClimb::kAlsoOnInputKnots;
    }
    bool gained = former < _WorstDistance ||
                  MeanDistance(true) < kMeanDistanceGain * _MeanDistance ||
                  measured * kMeanDistanceGain > _Measured;
    const std::vector<WorstSample> formerWorst = _Worst;
    KeepWorst();
    if (round > 1) {
      const double deviation =
          std::max({_Measured, formerOfPrevious, LargestDistance(previous, _Worst)});
      gained = gained && (round == 2 || deviation < priorDeviation);
      priorDeviation = deviation;
    }
    gained = gained || (_Settings.closeInAcross && ClosesIn(formerWorst));
    if (_Settings.closeInOnPeaks) {
      const Failing formerFailing = _FailingNow;
      KeepFailingArea();
      gained = gained || ClosesInOnWhatFails(formerFailing);
    }
    // The samples passed and only the climbs between them failed: the cuts bring samples nearer
    // what they missed, which no distance at the samples shows yet.
    if (foundBetween && ++roundsFoundBetween <= kRoundsFoundBetween) gained = true;
    formerOfPrevious = former;
    _Measured = measured;
    KeepFailing();
    roundsWithoutGain = round > 1 && !gained ? roundsWithoutGain + 1 : 0;
    const double useful = _Settings.maxUsefulDeviation;
    if (roundsWithoutGain >= kRoundsWithoutGain && (useful < 0 || measured > useful)) break;
    if (CutsDoNotPay(measured)) break;
    previous = _Spline;
    if (round == kMaxRounds || !Split()) break;
  }
  return Conclude();
}

// A first fit passes as a round of `Run` does, once its peaks between the Gauss points are climbed:
// where the arcs are capped at the starting ones, a degree whose Gauss points alone passed was kept
// though its peaks missed and no cut could mend them (an offset by 0.4 within 1e-3 on a quintic's
// own knots answered 1.03e-3 at degrees 6 x 3 where degree 11 met it with 8e-6).
SurfaceFitRun::FirstFit SurfaceFitRun::FitOnce() {
  FitRound();
  JudgeAboveRounding();
  double distance = MeasureRound();
  if (AllPass()) distance = std::max(distance, ClimbAll());
  return {AllPass(), distance, _Judged};
}

bool SurfaceFitRun::CutsDoNotPay(double measured) const {
  if (!(_Settings.payingArcs > 0) || measured < _Settings.firstDistance) return false;
  double arcs = 1;
  for (int d = kU; d <= kV; ++d) arcs *= _Spline.PoleCount(d) - _Settings.axes[d].degree;
  return arcs > _Settings.payingArcs;
}

double SurfaceFitRun::FormerWorst() const { return LargestDistance(_Spline, _Worst); }

void SurfaceFitRun::KeepWorst() {
  _Worst.clear();
  for (int block = 0; block < _Grid.BlockCount(); ++block) {
    const int cellU = BlockCellU(block);
    const int cellV = BlockCellV(block);
    for (int i = 1; i < _Axes[kU].SamplesPerCell(); i += 2) {
      for (int j = 1; j < _Axes[kV].SamplesPerCell(); j += 2) {
        const double error = _Measure.ErrorAt(cellU, cellV, i, j);
        if (error < 0) continue;
        const double* point = _Grid.Value(cellU, cellV, i, j);
        const SampleAxis::Cell& alongU = _Axes[kU].GetCell(cellU);
        const SampleAxis::Cell& alongV = _Axes[kV].GetCell(cellV);
        _Worst.push_back({_Axes[kU].Parameter(cellU, i),
                          _Axes[kV].Parameter(cellV, j),
                          {point[0], point[1], point[2]},
                          error,
                          {alongU.low, alongV.low},
                          {alongU.high, alongV.high}});
      }
    }
  }
  const auto higher = [](const WorstSample& a, const WorstSample& b) { return a.error > b.error; };
  const std::size_t kept = std::min(_Worst.size(), kWorstKept);
  std::partial_sort(_Worst.begin(), _Worst.begin() + kept, _Worst.end(), higher);
  _Worst.resize(kept);
  _WorstDistance = _Worst.empty() ? 0 : _Worst.front().error;
}

// While a feature along an iso line is narrower than the cells about it, the fit rings there and
// its largest distance stays near half the feature's rise, however the cells are cut: it falls only
// once they are as narrow as the feature, and the samples of each round, nearer the feature, find
// the fits before as far as ever. So a round whose cuts, along one direction alone, bring the worst
// sample into a narrower cell of that direction than the one that held the worst before, closes in
// on such a feature: where the normal of a surface turns through a half-turn within 1e-7 of the
// parameter beside a cusp line, the cuts, mostly into three, close in for thirteen rounds before
// the largest distance falls. Beside an imposed knot or a break of the input a step may stand,
// which no cut resolves: no gain there.
bool SurfaceFitRun::ClosesIn(const std::vector<WorstSample>& former) const {
  if (_CutAlone < 0 || former.empty() || _Worst.empty()) return false;
  const int d = _CutAlone;
  const WorstSample& now = _Worst.front();
  const WorstSample& before = former.front();
  return now.cellHigh[d] - now.cellLow[d] < before.cellHigh[d] - before.cellLow[d] &&
         !IsBesideFixedKnot(d, now.cellLow[d], now.cellHigh[d]);
}

void SurfaceFitRun::KeepFailingArea() {
  const auto areaOf = [&](int block) {
    const SampleAxis::Cell& alongU = _Axes[kU].GetCell(BlockCellU(block));
    const SampleAxis::Cell& alongV = _Axes[kV].GetCell(BlockCellV(block));
    return (alongU.high - alongU.low) * (alongV.high - alongV.low);
  };
  _FailingNow = {};
  for (int block = 0; block < _Grid.BlockCount(); ++block) {
    if (_Excess[block] > 1) _FailingNow.area += areaOf(block);
  }
  const auto worst = std::max_element(_Excess.begin(), _Excess.end());
  _FailingNow.worstArea = areaOf(static_cast<int>(worst - _Excess.begin()));
}

// A function has no knots to tell where it may change fast, and a crest of it narrower than the
// cells about it is found between their samples or at a few of them: the fit rings about it, and
// neither the largest distance nor the worst samples of the round before show any gain until the
// cells are about as narrow as the crest. Each round that cuts the blocks along the crest then
// lessens the area of those that miss, or, where the crest crosses every block of a row that a
// cut along it leaves as wide, that of the block that misses most: the cuts close in on it. The
// refinement goes on until the fit meets its tolerance or a cap binds, or for two rounds neither
// area falls.
bool SurfaceFitRun::ClosesInOnWhatFails(const Failing& former) const {
  return _FailingNow.area < kFailingAreaGain * former.area ||
         _FailingNow.worstArea < kFailingAreaGain * former.worstArea;
}

bool SurfaceFitRun::IsBesideFixedKnot(int direction, double low, double high) const {
  const double separation = KnotSeparation(_Source.Range(direction));
  return std::any_of(_FixedKnots[direction].begin(), _FixedKnots[direction].end(), [&](double t) {
    return std::abs(t - low) <= separation || std::abs(t - high) <= separation;
  });
}

// The root mean square of the distance at the Gauss points, each block weighed by its area: over
// the blocks inside the failing cells of the round before, or over those failing now that a cut
// refines.
double SurfaceFitRun::MeanDistance(bool onFailing) const {
  // Cells are only ever cut, so the middle of a cell lies in the former cell that holds it.
  const auto formerIndex = [&](int d, const SampleAxis::Cell& cell) {
    const std::vector<double>& lows = _FormerLows[d];
    const double middle = 0.5 * (cell.low + cell.high);
    return static_cast<int>(std::upper_bound(lows.begin(), lows.end(), middle) - lows.begin()) - 1;
  };
  const auto inside = [&](const SampleAxis::Cell& u, const SampleAxis::Cell& v) {
    if (_Failing.empty()) return false;
    const int i = formerIndex(kU, u), j = formerIndex(kV, v);
    const int countV = static_cast<int>(_FormerLows[kV].size());
    return i >= 0 && j >= 0 && _Failing[static_cast<std::size_t>(i) * countV + j] != 0;
  };
  double sum = 0, weight = 0;
  for (int block = 0; block < _Grid.BlockCount(); ++block) {
    const SampleAxis::Cell& cellU = _Axes[kU].GetCell(BlockCellU(block));
    const SampleAxis::Cell& cellV = _Axes[kV].GetCell(BlockCellV(block));
    if (onFailing ? !inside(cellU, cellV) : !_Failing[block]) continue;
    double squares = 0;
    int count = 0;
    for (int i = 1; i < _Axes[kU].SamplesPerCell(); i += 2) {
      for (int j = 1; j < _Axes[kV].SamplesPerCell(); j += 2) {
        const double error = _Measure.ErrorAt(BlockCellU(block), BlockCellV(block), i, j);
        if (error < 0) continue;
        squares += error * error;
        ++count;
      }
    }
    if (count == 0) continue;
    const double area = (cellU.high - cellU.low) * (cellV.high - cellV.low);
    sum += area * squares / count;
    weight += area;
  }
  return weight > 0 ? std::sqrt(sum / weight) : 0;
}

void SurfaceFitRun::KeepFailing() {
  for (int d = kU; d <= kV; ++d) {
    _FormerLows[d].clear();
    for (int c = 0; c < _Axes[d].CellCount(); ++c)
      _FormerLows[d].push_back(_Axes[d].GetCell(c).low);
  }
  _Failing.assign(_Grid.BlockCount(), 0);
  for (int block = 0; block < _Grid.BlockCount(); ++block) _Failing[block] = _Excess[block] > 1;
  _MeanDistance = MeanDistance(false);
}

// A border in a banned band is not evaluated, so it stays free.
HeldOrders SurfaceFitRun::Orders() const {
  HeldOrders orders{};
  for (int d = kU; d <= kV; ++d) {
    const int order = std::clamp(_Settings.sideOrders[d], -1, kMaxSideOrder);
    const QelMathInterval& range = _Source.Range(d);
    orders.low[d] = _Source.IsBanned(d, range.GetStart()) ? -1 : order;
    orders.high[d] = _Source.IsBanned(d, range.GetEnd()) ? -1 : order;
    LowerEndOrders(_Plans[d].Knots().GetNumberOfControlPoints(), orders.low[d], orders.high[d]);
  }
  return orders;
}

void SurfaceFitRun::FitRound() {
  const QelKnotVector knotsU = _Plans[kU].Knots();
  const QelKnotVector knotsV = _Plans[kV].Knots();
  _Grid.Cut(knotsU, knotsV);
  _Grid.Provide(SampleGrid::Level::kGauss);
  _Spline = _Fit.Fit(knotsU, knotsV, Orders());
}

// The settings' cap holds the cuts of a fit that starts small; one that starts on many arcs may
// still cut some way beyond them.
void SurfaceFitRun::CapChecksFromFirstGrid() {
  if (!(_Settings.maxChecks > 0)) return;
  const double firstChecks = double(_Axes[kU].CellCount()) * _Axes[kU].SamplesPerCell() *
                             _Axes[kV].CellCount() * _Axes[kV].SamplesPerCell();
  _MaxChecks = std::max(_Settings.maxChecks, kChecksBeyondFirstGrid * firstChecks);
}

// A tolerance far below the rounding of the values would have every cell split to the limit of
// arcs. The size of the values is read at the Gauss points of the first round; a value that is
// not finite sets no size.
void SurfaceFitRun::JudgeAboveRounding() {
  double magnitude = 0;
  for (int cellU = 0; cellU < _Axes[kU].CellCount(); ++cellU) {
    for (int cellV = 0; cellV < _Axes[kV].CellCount(); ++cellV) {
      for (int i = 1; i < _Axes[kU].SamplesPerCell(); i += 2) {
        if (!_Axes[kU].IsValid(cellU, i)) continue;
        for (int j = 1; j < _Axes[kV].SamplesPerCell(); j += 2) {
          if (!_Axes[kV].IsValid(cellV, j)) continue;
          const double* value = _Grid.Value(cellU, cellV, i, j);
          for (int c = 0; c < 3; ++c) {
            if (std::isfinite(value[c])) magnitude = std::max(magnitude, std::abs(value[c]));
          }
        }
      }
    }
  }
  _Judged = std::max(_Settings.tolerance, SurfaceRounding(magnitude));
  _Measure.SetRounding(SurfaceRounding(magnitude));
}

// Every block at its Gauss points, and those that pass there at all their samples. The answer is
// the largest distance at the Gauss points.
double SurfaceFitRun::MeasureRound() {
  _Measure.Reset(_Spline);
  const int count = _Grid.BlockCount();
  _Highest.assign(count, 0);
  _Excess.assign(count, 0);
  _Between.assign(count, {});
  double atGauss = 0;
  std::vector<int> passing(count, 0);
  for (int block = 0; block < count; ++block) {
    const int cellU = BlockCellU(block);
    const int cellV = BlockCellV(block);
    _Highest[block] = _Measure.Measure(cellU, cellV);
    // Values whose distance to the fit overflows: no number of cells brings it down.
    QelMathRequire(std::isfinite(_Highest[block]), "deviation of the fit",
                   "not finite: the values fitted are too large to measure");
    _Excess[block] = kSurfaceDeviationMargin * _Highest[block] / _Judged;
    for (int i = 1; i < _Axes[kU].SamplesPerCell(); i += 2) {
      for (int j = 1; j < _Axes[kV].SamplesPerCell(); j += 2) {
        atGauss = std::max(atGauss, _Measure.ErrorAt(cellU, cellV, i, j));
      }
    }
    passing[block] = _Excess[block] <= 1 && _Grid.LevelOf(block) != SampleGrid::Level::kEvery;
  }
  _Grid.Provide(passing, SampleGrid::Level::kEvery);
  for (int block = 0; block < count; ++block) {
    if (!passing[block]) continue;
    _Highest[block] = _Measure.Measure(BlockCellU(block), BlockCellV(block));
    _Excess[block] = kSurfaceDeviationMargin * _Highest[block] / _Judged;
  }
  return atGauss;
}

bool SurfaceFitRun::AllPass() const {
  return std::all_of(_Excess.begin(), _Excess.end(), [](double excess) { return excess <= 1; });
}

// A block whose peak rose still when its climb ended is no measure of the fit there: it fails, by
// the least excess, and is cut again.
double SurfaceFitRun::ClimbAll() {
  const double highest = *std::max_element(_Highest.begin(), _Highest.end());
  double peak = highest;
  _Unfinished = false;
  for (int block = 0; block < _Grid.BlockCount(); ++block) {
    const int cellU = BlockCellU(block), cellV = BlockCellV(block);
    BlockPeak climbed = _Measure.ClimbPeaks(cellU, cellV, highest, _Highest[block]);
    BlockPeak between = _Measure.ClimbOnInputKnots(cellU, cellV, highest);
    const BlockPeak dense = _Measure.ClimbOnDenseLines(cellU, cellV, highest);
    between.unfinished = between.unfinished || dense.unfinished;
    if (dense.value > between.value) between = {dense.value, between.unfinished, dense.u, dense.v};
    _Between[block] = between;
    climbed = {std::max(climbed.value, between.value), climbed.unfinished || between.unfinished};
    double& excess = _Excess[block];
    excess = std::max(excess, kSurfaceDeviationMargin * climbed.value / _Judged);
    if (climbed.unfinished) excess = std::max(excess, std::nextafter(1.0, 2.0));
    peak = std::max(peak, climbed.value);
    _Unfinished = _Unfinished || climbed.unfinished;
  }
  return peak;
}

bool SurfaceFitRun::FailsBetweenSamplesOnly(int block) const {
  return kSurfaceDeviationMargin * _Between[block].value > _Judged &&
         kSurfaceDeviationMargin * _Highest[block] <= _Judged;
}

// The samples missed the peak because it lies between their lines of one direction more than of
// the other: each cell holds as many samples, so the distance to the nearest is read as a share of
// the cell. The shares of the fits along u and v at the samples, which did not see it, cannot tell.
int SurfaceFitRun::FartherFromTheSamples(int block) const {
  const double at[2] = {_Between[block].u, _Between[block].v};
  const int cells[2] = {BlockCellU(block), BlockCellV(block)};
  double gaps[2];
  for (int d = kU; d <= kV; ++d) {
    const SampleAxis& axis = _Axes[d];
    const SampleAxis::Cell& cell = axis.GetCell(cells[d]);
    double nearest = cell.high - cell.low;
    for (int k = 0; k < axis.SamplesPerCell(); ++k) {
      nearest = std::min(nearest, std::abs(axis.Parameter(cells[d], k) - at[d]));
    }
    gaps[d] = nearest / (cell.high - cell.low);
  }
  return gaps[kU] >= gaps[kV] ? kU : kV;
}

SurfaceFitResult SurfaceFitRun::Conclude() {
  _Grid.Provide(SampleGrid::Level::kEvery);
  for (int block = 0; block < _Grid.BlockCount(); ++block) {
    _Highest[block] = _Measure.Measure(BlockCellU(block), BlockCellV(block));
  }
  const double peak = ClimbAll();
  const bool unfinished = _Settings.climb >= PeakClimb::kAlsoOnInputKnots && _Unfinished;
  return {std::move(_Spline), kSurfaceDeviationMargin * peak, unfinished};
}

// At the Gauss points of a failing block, the fit along u of each line of samples misses the input
// by the share of u, and the surface misses that fit by the share of v. A failing block votes for
// the direction of the larger share, and keeps the other share as an excess over the tolerance.
void SurfaceFitRun::VoteDirections(std::vector<int>& votes,
                                   std::vector<double>& otherShares) const {
  // The fit is evaluated at every Gauss sample of the failing blocks: the bases along v are taken
  // once a sample, those along u once a line.
  constexpr int kMaxBasis = TensorSpline::kMaxBasis;
  const int samplesV = _Axes[kV].SamplesPerCell();
  std::vector<int> arcsV(static_cast<std::size_t>(_Axes[kV].CellCount()) * samplesV);
  std::vector<double> basesV(arcsV.size() * kMaxBasis);
  for (int cellV = 0; cellV < _Axes[kV].CellCount(); ++cellV) {
    for (int j = 1; j < samplesV; j += 2) {
      const std::size_t at = static_cast<std::size_t>(cellV) * samplesV + j;
      arcsV[at] = _Spline.BasisAt(kV, _Axes[kV].Parameter(cellV, j), &basesV[at * kMaxBasis]);
    }
  }
  std::vector<double> row;
  for (int cellU = 0; cellU < _Axes[kU].CellCount(); ++cellU) {
    std::vector<double> shareU(_Axes[kV].CellCount(), 0);
    std::vector<double> shareV(_Axes[kV].CellCount(), 0);
    bool anyFailing = false;
    for (int cellV = 0; cellV < _Axes[kV].CellCount(); ++cellV) {
      anyFailing |= _Excess[_Grid.Block(cellU, cellV)] > 1;
    }
    if (!anyFailing) continue;
    for (int i = 1; i < _Axes[kU].SamplesPerCell(); i += 2) {
      if (!_Axes[kU].IsValid(cellU, i)) continue;
      const double u = _Axes[kU].Parameter(cellU, i);
      _Fit.EvalAlongU(u, row);
      double basisU[kMaxBasis];
      const int arcU = _Spline.BasisAt(kU, u, basisU);
      for (int cellV = 0; cellV < _Axes[kV].CellCount(); ++cellV) {
        if (_Excess[_Grid.Block(cellU, cellV)] <= 1) continue;
        for (int j = 1; j < _Axes[kV].SamplesPerCell(); j += 2) {
          const int rank = _Fit.RankV(cellV, j);
          if (rank < 0) continue;
          const double* alongU = &row[3 * rank];
          const double* exact = _Grid.Value(cellU, cellV, i, j);
          const std::size_t at = static_cast<std::size_t>(cellV) * samplesV + j;
          double fitted[3];
          _Spline.EvalPoint(arcU, basisU, arcsV[at], &basesV[at * kMaxBasis], fitted);
          shareU[cellV] = std::max(shareU[cellV], Distance(alongU, exact));
          shareV[cellV] = std::max(shareV[cellV], Distance(fitted, alongU));
        }
      }
    }
    for (int cellV = 0; cellV < _Axes[kV].CellCount(); ++cellV) {
      const int block = _Grid.Block(cellU, cellV);
      if (!(_Excess[block] > 1)) continue;
      votes[block] = shareU[cellV] >= shareV[cellV] ? kU : kV;
      if (FailsBetweenSamplesOnly(block)) votes[block] = FartherFromTheSamples(block);
      const double other = votes[block] == kU ? shareV[cellV] : shareU[cellV];
      otherShares[block] = kSurfaceDeviationMargin * other / _Judged;
    }
  }
}

// A failing cell that no cut of this round refines is no measure of its gain: only those cut
// are kept as the failing cells by which the next round is judged.
void SurfaceFitRun::KeepRefined(const std::vector<std::vector<double>> (&cuts)[2]) {
  for (int block = 0; block < _Grid.BlockCount(); ++block) {
    const int spanU = _Axes[kU].GetCell(BlockCellU(block)).span;
    const int spanV = _Axes[kV].GetCell(BlockCellV(block)).span;
    if (cuts[kU][spanU].empty() && cuts[kV][spanV].empty()) _Failing[block] = 0;
  }
  _MeanDistance = MeanDistance(false);
}

bool SurfaceFitRun::Split() {
  const int count = _Grid.BlockCount();
  std::vector<int> votes(count, -1);
  std::vector<double> otherShares(count, 0);
  _Fit.SolveAlongUOwnEnds();
  VoteDirections(votes, otherShares);

  std::vector<std::vector<double>> cuts[2];
  std::vector<double> spanExcess[2];
  for (int d = kU; d <= kV; ++d) {
    cuts[d].assign(_Plans[d].ArcCount(), {});
    spanExcess[d].assign(_Plans[d].ArcCount(), 0);
  }
  const auto spanOf = [&](int block, int d) {
    return _Axes[d].GetCell(d == kU ? BlockCellU(block) : BlockCellV(block)).span;
  };
  for (int block = 0; block < count; ++block) {
    if (votes[block] < 0) continue;
    double& excess = spanExcess[votes[block]][spanOf(block, votes[block])];
    excess = std::max(excess, _Excess[block]);
  }

  // A span that cannot be cut hands its votes to the other direction: whole when it is too narrow;
  // once its arcs have run out, only the share of the other direction, which is all that cutting
  // that direction can lower.
  std::vector<int> refused[2] = {PlanCuts(kU, spanExcess[kU], cuts),
                                 PlanCuts(kV, spanExcess[kV], cuts)};
  for (int d = kU; d <= kV; ++d) {
    const int other = 1 - d;
    std::vector<double> handed(_Plans[other].ArcCount(), 0);
    bool anyHanded = false;
    for (int block = 0; block < count; ++block) {
      const int refusal = votes[block] == d ? refused[d][spanOf(block, d)] : 0;
      if (refusal == 0) continue;
      const int span = spanOf(block, other);
      if (!cuts[other][span].empty()) continue;
      handed[span] =
          std::max(handed[span], refusal == kOutOfArcs ? otherShares[block] : _Excess[block]);
      anyHanded = true;
    }
    if (anyHanded) PlanCuts(other, handed, cuts);
  }

  KeepRefined(cuts);
  bool cut[2] = {false, false};
  for (int d = kU; d <= kV; ++d) {
    std::vector<double> all;
    for (const std::vector<double>& spanCuts : cuts[d]) {
      all.insert(all.end(), spanCuts.begin(), spanCuts.end());
    }
    cut[d] = !all.empty();
    _Plans[d].Insert(all);
  }
  _CutAlone = cut[kU] == cut[kV] ? -1 : cut[kU] ? kU : kV;
  return cut[kU] || cut[kV];
}

// The arcs that the cap on checks leaves a direction beside the cells of the other one, its
// planned cuts included: a block of cells is checked at all its samples, and each cut adds at most
// a cell. Unbounded without a cap.
double SurfaceFitRun::SpareWithinChecks(int direction,
                                        const std::vector<std::vector<double>> (&cuts)[2]) const {
  if (!(_MaxChecks > 0)) return std::numeric_limits<double>::infinity();
  const int other = 1 - direction;
  double otherCells = _Axes[other].CellCount();
  for (const std::vector<double>& spanCuts : cuts[other]) otherCells += spanCuts.size();
  const double perBlock = double(_Axes[kU].SamplesPerCell()) * _Axes[kV].SamplesPerCell();
  const double cells = std::floor(_MaxChecks / (perBlock * otherCells));
  return std::max(0.0, cells - _Axes[direction].CellCount());
}

// The worst spans first, while the caps leave arcs. The error of a degree p falls as the span
// length to the power p + 1, so that sets the number of parts.
std::vector<int> SurfaceFitRun::PlanCuts(int direction, const std::vector<double>& spanExcess,
                                         std::vector<std::vector<double>> (&allCuts)[2]) const {
  std::vector<std::vector<double>>& cuts = allCuts[direction];
  const AxisPlan& plan = _Plans[direction];
  std::vector<int> order(spanExcess.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return spanExcess[a] > spanExcess[b]; });
  int spare = static_cast<int>(
      std::min(static_cast<double>(plan.SpareArcs()), SpareWithinChecks(direction, allCuts)));
  for (const std::vector<double>& spanCuts : cuts) spare -= static_cast<int>(spanCuts.size());

  std::vector<int> refused(spanExcess.size(), 0);
  const double power = 1.0 / (_Settings.axes[direction].degree + 1);
  // The share is of the worst span that is cut: one too narrow to cut holds back no other.
  double worstCut = 0;
  for (const int span : order) {
    if (!(spanExcess[span] > 1) || !cuts[span].empty()) continue;
    if (spanExcess[span] < kCutShareOfWorst * worstCut) continue;
    // An excess past the range of an int (a damaged record gives infinity) asks for every part.
    const double wanted = std::ceil(std::pow(spanExcess[span], power));
    int parts = wanted < kMaxParts ? static_cast<int>(wanted) : kMaxParts;
    parts = std::clamp(std::min(parts, spare + 1), std::min(2, spare + 1), kMaxParts);
    std::vector<double> chosen;
    for (; parts >= 2 && chosen.empty(); --parts) {
      chosen = plan.CutsOf(span, parts);
      if (!IsWideEnough(direction, plan.SpanLow(span), chosen, plan.SpanHigh(span))) chosen.clear();
    }
    if (chosen.empty()) {
      refused[span] = spare > 0 ? kTooNarrow : kOutOfArcs;
      continue;
    }
    spare -= static_cast<int>(chosen.size());
    cuts[span] = std::move(chosen);
    worstCut = std::max(worstCut, spanExcess[span]);
  }
  return refused;
}

bool SurfaceFitRun::IsWideEnough(int direction, double low, const std::vector<double>& cuts,
                                 double high) const {
  if (cuts.empty() || !(_Settings.minRowWidth > 0)) return true;
  double start = low;
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    const double end = k < cuts.size() ? cuts[k] : high;
    if (RowWidth(direction, start, end) < _Settings.minRowWidth) return false;
    start = end;
  }
  return true;
}

// The longest iso line of the present fit across the row, of a few even ones. Missing the longest
// can only refuse a cut, never make a row narrower.
double SurfaceFitRun::RowWidth(int direction, double low, double high) const {
  const QelMathInterval& across = _Source.Range(1 - direction);
  const QelGaussRule& rule = GetGaussLegendreRule(kWidthNodes);
  double widest = 0;
  for (int line = 0; line < kWidthLines; ++line) {
    const double at = AtRatio(across.GetStart(), across.GetEnd(), line / (kWidthLines - 1.0));
    double length = 0;
    for (int k = 0; k < rule.count; ++k) {
      const double t = rule.NodeOn(k, low, high);
      double jet[9];
      if (direction == kU) {
        _Spline.Eval(t, at, 1, jet);
      } else {
        _Spline.Eval(at, t, 1, jet);
      }
      const double* derivative = jet + 3 * (direction == kU ? 1 : 2);
      length += rule.WeightOn(k, low, high) *
                std::sqrt(derivative[0] * derivative[0] + derivative[1] * derivative[1] +
                          derivative[2] * derivative[2]);
    }
    widest = std::max(widest, length);
  }
  return widest;
}

struct Estimate {
  double work;
  /// The product of both directions' arcs.
  double arcs;
};

// What a fit at these degrees should cost to come within `judged`, from the largest distance of its
// first fit on the starting knots: on a span cut into n arcs the error of a degree p falls as n^-(p
// + 1), which gives the arcs; the samples are degree + 1 an arc each way, and the solves and
// measures take some degree + 1 operations a sample. Infinite work when the arcs would pass a cap.
Estimate EstimatedWork(const SurfaceFitSettings& settings, const int (&starting)[2],
                       double distance, double judged) {
  double work = 1, order = 0, product = 1;
  for (int d = kU; d <= kV; ++d) {
    const AxisSettings& axis = settings.axes[d];
    const double arcs =
        starting[d] * std::max(1.0, std::pow(distance / judged, 1.0 / (axis.degree + 1)));
    if (!(arcs <= axis.maxArcs)) return {std::numeric_limits<double>::infinity(), 0};
    work *= arcs * (axis.degree + 1);
    order += 0.5 * (axis.degree + 1);
    product *= arcs;
  }
  return {work * order, product};
}

/// The cuts at the degrees of the least estimated work pay when, with some four times the
/// estimated arcs each way, the distance has fallen below that of the first fit.
constexpr double kPayingArcsRatio = 16;

// The degrees rise from the starting ones, together and each up to its own, until the first fit on
// the starting knots meets the tolerance; when none does, the degrees of the least estimated work
// are taken, or where every one would pass a cap of arcs, those of the least distance, the best
// that the cap leaves. Beside a feature narrower than those knots the distance hardly falls with
// the degree, and the cuts that must resolve it cost some (degree + 1)^3 an arc at a high degree
// for no fewer poles: on an offset folded beyond its radius of curvature the distance is 3.7, 2.5
// and 1.2 at degrees 3, 5 and 11, where the cuts then took 55 x 63 poles in 0.65 s (release build)
// against 44 x 59 in 0.1 s at degree 5. Where the input is smooth the distance falls some tenfold
// a degree, and the higher degrees pay the more, the finer the tolerance.
SurfaceFitSettings ChosenDegrees(const SurfaceSource& source, const SurfaceFitSettings& settings) {
  SurfaceFitSettings trial = settings;
  for (int d = kU; d <= kV; ++d) {
    trial.axes[d].degree = std::clamp(settings.startDegrees[d], 1, settings.axes[d].degree);
  }
  int starting[2];
  for (int d = kU; d <= kV; ++d) {
    starting[d] =
        AxisPlan(source, d, trial.axes[d], source.Breaks(d, settings.BreakOrder(d))).ArcCount();
  }
  SurfaceFitSettings chosen = trial;
  constexpr double kNone = std::numeric_limits<double>::infinity();
  double leastWork = kNone, leastDistance = kNone;
  // Each pass raises a degree or ends, so there are at most as many as the highest degree.
  for (;;) {
    const SurfaceFitRun::FirstFit first = SurfaceFitRun(source, trial).FitOnce();
    if (first.passes) return trial;
    const Estimate estimate = EstimatedWork(trial, starting, first.distance, first.judged);
    const double work = estimate.work;
    const bool capped = work == kNone;
    if (work < leastWork || (capped && leastWork == kNone && first.distance < leastDistance)) {
      chosen = trial;
      leastWork = work;
      if (capped) leastDistance = first.distance;
      chosen.payingArcs = kPayingArcsRatio * estimate.arcs;
      chosen.firstDistance = first.distance;
    }
    bool raised = false;
    for (int d = kU; d <= kV; ++d) {
      if (trial.axes[d].degree >= settings.axes[d].degree) continue;
      ++trial.axes[d].degree;
      raised = true;
    }
    if (!raised) return chosen;
  }
}

}  // namespace

SurfaceFitResult FitSurfaceAdaptively(const SurfaceSource& source,
                                      const SurfaceFitSettings& settings) {
  const bool raises = (settings.startDegrees[kU] > 0 || settings.startDegrees[kV] > 0) &&
                      (settings.startDegrees[kU] < settings.axes[kU].degree ||
                       settings.startDegrees[kV] < settings.axes[kV].degree);
  if (!raises) return SurfaceFitRun(source, settings).Run();
  const SurfaceFitSettings chosen = ChosenDegrees(source, settings);
  return SurfaceFitRun(source, chosen).Run();
}

// A break smooth up to the continuity asked needs no knot of its own, and one smooth to some lower
// order a knot of that continuity, so testing further would change nothing. Nor does testing past
// the degree of the fit, whose knots are C(degree - 1) at most: a break smooth up to it gets a
// simple knot where more is asked. Each order tested costs a pass over every knot line.
int SurfaceFitSettings::BreakOrder(int direction) const {
  if (!breaksToContinuityAsked) return breakOrder;
  const int highest = std::clamp(axes[direction].degree, breakOrder, QelMaxSurfaceBreakOrder);
  return std::clamp(axes[direction].internalContinuity, breakOrder, highest);
}

}  // namespace galvorn::analysis
