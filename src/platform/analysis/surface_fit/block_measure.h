#pragma once

#include <span>
#include <vector>

#include "platform/analysis/surface_fit/tensor_fit.h"

namespace galvorn::analysis {

/// A measured deviation times this is a bound.
inline constexpr double kSurfaceDeviationMargin = 1.02;

/// How the peaks of the distance are climbed between the samples.
enum class PeakClimb {
  /// From the samples that top their four neighbours, by three sweeps each to 0.005 of its
  /// bracket: on a crest that slants across the parameters each sweep gains a few percent, and
  /// the third stops well below the top.
  kThreeSweeps,
  /// From the samples that top their two neighbours along u or their two along v, a crest as much
  /// as a peak, until a sweep raises the peak by less than a millionth or than the rounding of the
  /// values; a distance at that rounding is noise, and is climbed in three sweeps as before.
  kToTheTop,
  /// The same, and a climb whose sweeps run out while the peak still rises goes on from where it
  /// stopped, also along the diagonals; a peak that still rises then is unfinished, and its block
  /// is not taken as measured.
  kToTheTopFinished,
  /// The same, and a block whose cells hold knots of the input is also measured between its
  /// samples, on the input's own knots and even points between them, and climbed from there: a
  /// peak as narrow as the input's spans may lie between the samples, which do not see it rise.
  kAlsoOnInputKnots,
  /// The same, and along a direction in which the input has no knots, as a function, each block
  /// is also measured on dense even points of its cells along the lines of its samples across, and
  /// climbed from there: a crest that slants across the parameters crosses those lines, between
  /// the samples on them where it is narrower than they lie apart.
  kAlsoOnDenseLines,
  /// The same, and a block measured on the input's knots along one direction takes as its lines
  /// along the other, whose cell holds no knot, only the samples inside that cell: a sample
  /// dropped from a banned band lies beyond the band, which may be beyond the cell and the range.
  kKnotLinesOnSamplesInside,
  /// The same, and where the dense lines of all cells pass their cap, only the cells whose samples
  /// lie farther apart than dense points have them, with the lines across about as far apart as
  /// those points, fewer evenly until they fit.
  kDenseLinesWhereSamplesLieApart,
};

/// The highest peak of a block that its climbs reached, and whether one of them was unfinished, so
/// that the block may lie farther from the input than that.
struct BlockPeak {
  double value = 0;
  bool unfinished = false;
  /// Where the highest climb reached it, when it was climbed.
  double u = 0;
  double v = 0;
};

/// The distances between a spline and the input at the samples of each block of cells, and the
/// peaks of those distances, climbed between the samples.
class BlockMeasure {
 public:
  BlockMeasure(const SurfaceSource& source, const SampleAxis& u, const SampleAxis& v,
               const SampleGrid& grid, PeakClimb climb);

  /// Forgets every distance, and takes the spline's bases at the samples of both axes: the spline
  /// or the cells have changed.
  void Reset(const TensorSpline& spline);
  /// The rounding of the values, below which a climb tells no peak from noise; 0 by default.
  void SetRounding(double rounding) { _Rounding = rounding; }

  /// Measures the block at the samples of its level; it answers the largest distance there.
  double Measure(int cellU, int cellV);
  /// The distance at sample (i, j) of the block, or -1 when it was not measured.
  double ErrorAt(int cellU, int cellV, int i, int j) const;

  /// Climbs every sampled peak of a block measured at all its samples that comes within a share of
  /// the highest distance `highest`, and answers the highest peak reached, at least `floor`.
  BlockPeak ClimbPeaks(int cellU, int cellV, double highest, double floor);

  /// Where the climb asks it, measures the block on the input's knots in its cells and climbs every
  /// peak found there that comes within a share of the highest distance, `highest` or one found
  /// there; a block whose cells hold no knot of the input answers no peak. The knots of both
  /// directions, with the samples of a cell that holds none, make a grid of at most some 2^18
  /// points over all blocks; beyond it the knots are taken evenly fewer.
  BlockPeak ClimbOnInputKnots(int cellU, int cellV, double highest);
  /// Where the climb asks it, measures the block on the dense lines of each direction in which the
  /// input has no knots and climbs every peak found there that comes within a share of the highest
  /// distance, `highest` or one found there; no peak where there are none. The lines of all blocks
  /// hold at most some 2^17 points, as evenly along each direction as the cap lets them.
  BlockPeak ClimbOnDenseLines(int cellU, int cellV, double highest);

  /// The distance at any (u, v) that is not banned; 0 in a band.
  double DistanceAt(double u, double v) const;

 private:
  static constexpr int kMaxBasis = TensorSpline::kMaxBasis;
  /// The basis of the spline's arc of that cell at sample `sample` of direction `d`.
  double* Basis(int d, int cell, int sample) {
    const SampleAxis& axis = d == kU ? _U : _V;
    return _Bases[d].data() +
           (static_cast<std::size_t>(cell) * axis.SamplesPerCell() + sample) * kMaxBasis;
  }
  double* Errors(int block) { return _Errors.data() + static_cast<std::size_t>(block) * _PerBlock; }
  const double* Errors(int block) const {
    return _Errors.data() + static_cast<std::size_t>(block) * _PerBlock;
  }
  /// How a peak of that distance is climbed.
  PeakClimb ClimbOf(double distance) const;
  BlockPeak ClimbFrom(int cellU, int cellV, int i, int j, PeakClimb climb) const;
  /// Climbs from (u, v), where the distance is `here`, within the box of its neighbours.
  BlockPeak Climb(const double (&low)[2], const double (&high)[2], double u, double v, double here,
                  PeakClimb climb) const;
  /// The input's knots inside each cell of both axes, and the even points between them.
  void PlanInputKnots();
  /// The dense points of each cell along the directions in which the input has no knots, and the
  /// stride at which the samples across are taken as their lines.
  void PlanDenseLines();
  /// The dense lines past the cap, where a direction is `dense`, from
  /// `kDenseLinesWhereSamplesLieApart` on.
  void PlanDenseLinesWhereSamplesLieApart(const bool (&dense)[2]);
  /// Appends the dense points of a cell, `gaps` even gaps from end to end; none for no gaps.
  void AddDenseLine(int d, int cell, int gaps);
  /// Measures the grid `us` x `vs` and climbs its peaks within a share of the highest, `highest`
  /// or one found there: those that top their neighbours along u or along v, within the box of
  /// their neighbours; or, where `dense` names the direction of dense lines (-1 for none), those
  /// that top them along both, within their neighbours across and along the whole line.
  BlockPeak ClimbOnGrid(std::span<const double> us, std::span<const double> vs, double highest,
                        int dense);
  /// The distances on the grid `us` x `vs` of one block, into `_LineErrors`; the largest.
  double MeasureReduced(std::span<const double> us, std::span<const double> vs);
  /// The dense lines of direction `d` on the block, climbed; no peak where there are none.
  BlockPeak ClimbOnDenseLinesOf(int d, int cellU, int cellV, double highest);
  /// The parameters of direction `d` at which a cell is measured on the input's knots: its ends,
  /// the knots and points between them; empty when the cell holds no knot.
  std::span<const double> InputKnotLines(int d, int cell) const {
    const std::vector<int>& starts = _LineStarts[d];
    return {_Lines[d].data() + starts[cell], _Lines[d].data() + starts[cell + 1]};
  }
  /// The samples of a cell of direction `d` that are lines of a measure on the input's knots: all
  /// of them before `kKnotLinesOnSamplesInside`, then only the valid ones, which lie inside it.
  std::span<const double> SampleLines(int d, int cell);

  const SurfaceSource& _Source;
  const SampleAxis& _U;
  const SampleAxis& _V;
  const SampleGrid& _Grid;
  PeakClimb _Climb;
  double _Rounding = 0;
  const TensorSpline* _Spline = nullptr;
  int _PerBlock = 0;
  std::vector<double> _Errors;  ///< by block, u sample and v sample
  /// By direction, cell and sample, the basis values at the samples, kMaxBasis apart.
  std::vector<double> _Bases[2];
  /// By direction, the input's inner knots and the lines (knots and even points between them)
  /// over the whole range, rising; empty for an input without knots.
  std::vector<double> _InputKnots[2];
  std::vector<double> _InputLines[2];
  /// By direction, the lines of each cell one after another, and where each cell's start.
  std::vector<double> _Lines[2];
  std::vector<int> _LineStarts[2];
  /// By direction, the dense points of each cell one after another, and where each cell's start;
  /// every cell's start equal where the input has knots along it.
  std::vector<double> _DenseLines[2];
  std::vector<int> _DenseStarts[2];
  /// By direction and cell, every so many of its samples are taken as the lines on which the dense
  /// points of the other direction lie; past its samples, its ends alone.
  std::vector<int> _AcrossStrides[2];
  /// The samples across taken, of one block.
  std::vector<double> _Across;
  /// By direction, the valid samples of one cell.
  std::vector<double> _Inside[2];
  /// The arcs and basis values of the spline along v on the grid measured, kMaxBasis apart.
  std::vector<int> _GridArcsV;
  std::vector<double> _GridBasesV;
  /// The distances of a block on its lines, one line of constant u after another.
  std::vector<double> _LineErrors;
};

}  // namespace galvorn::analysis
