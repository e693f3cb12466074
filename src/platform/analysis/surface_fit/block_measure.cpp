#include "platform/analysis/surface_fit/block_measure.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn::analysis {
namespace {

/// A sampled peak below this share of the highest cannot hide the maximum.
constexpr double kRivalPeak = 0.7;

/// The sweeps of one search along u then one along v, each to a share of its bracket, that a climb
/// takes at most, and the share; a sweep that raises the peak by less than the share ends it.
struct ClimbSteps {
  int sweeps;
  double share;
};

/// The climb of the level before.
constexpr ClimbSteps kThreeSweeps{3, 0.005};

/// A crest slanting across the parameters is climbed in many short sweeps: on one that ran towards
/// a border beside a point where the input's derivative along u vanished, each gained some 2.6 %.
/// Each search goes to a millionth of its bracket, or to the share of the peak that the rounding of
/// the values leaves.
ClimbSteps StepsToTheTop(double value, double rounding) {
  constexpr double kTopShare = 1e-6;
  return {64, std::max(kTopShare, rounding / value)};
}

double Distance(const double* a, const double* b) {
  const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return std::sqrt(x * x + y * y + z * z);
}

/// The points at which all blocks are measured on the input's knots, at most: a quintic of 470 x
/// 670 arcs fitted on one patch has some 2,800 x 4,000 lines, of which every seventh each way is
/// taken.
constexpr double kMostInputKnotPoints = 1 << 18;

/// The points at which all blocks are measured on their dense lines, at most; the even gaps of a
/// dense line over the whole range, wanted; and the fewest between each two samples of a cell. A
/// crest that slants across lies between two samples on each line it crosses, and is found on the
/// line where it is wider than a gap: a thousandth of the range is finer than most measures of a
/// fit, which a climb from there refines.
constexpr double kMostDenseLinePoints = 1 << 17;
constexpr double kDenseLinePointsPerRange = 1024;
constexpr int kDensePointsPerSampleGap = 4;
/// Past the cap, the dense points of the range are made fewer by this ratio until they fit it.
constexpr double kFewerDensePoints = 0.9;

/// The lines across of a cell of `samples` samples taken every `stride` of them: its ends, and
/// the samples at the stride with the last; a stride past the samples takes the ends alone.
int LinesAcross(int samples, int stride) {
  return 2 + (stride <= samples ? (samples + stride - 1) / stride + 1 : 0);
}

/// The inner knots of the input inside the range, and the lines on which it is measured: those
/// knots and, on each arc between them and the range's ends, degree even points inside it. A
/// polynomial arc of the input rises and falls at most degree - 1 times, so a peak between two
/// lines is climbed from one of them.
void LinesOfKnots(const QelKnotVector* knots, const QelMathInterval& range,
                  std::vector<double>& inner, std::vector<double>& lines) {
  inner.clear();
  lines.clear();
  if (!knots) return;
  const double low = range.GetStart(), high = range.GetEnd();
  for (int rank = 0; rank < knots->GetNumberOfKnots(); ++rank) {
    const double knot = knots->GetKnots()[rank];
    if (knot > low && knot < high) inner.push_back(knot);
  }
  if (inner.empty()) return;
  const int parts = std::max(2, knots->GetDegree() + 1);
  double start = low;
  for (std::size_t k = 0; k <= inner.size(); ++k) {
    const double end = k < inner.size() ? inner[k] : high;
    for (int part = 1; part < parts; ++part) lines.push_back(start + (end - start) * part / parts);
    if (k < inner.size()) lines.push_back(end);
    start = end;
  }
}

}  // namespace

BlockMeasure::BlockMeasure(const SurfaceSource& source, const SampleAxis& u, const SampleAxis& v,
                           const SampleGrid& grid, PeakClimb climb)
    : _Source(source), _U(u), _V(v), _Grid(grid), _Climb(climb) {
  if (_Climb < PeakClimb::kAlsoOnInputKnots) return;
  for (int d = kU; d <= kV; ++d) {
    LinesOfKnots(source.Knots(d), source.Range(d), _InputKnots[d], _InputLines[d]);
  }
}

void BlockMeasure::Reset(const TensorSpline& spline) {
  _Spline = &spline;
  _PerBlock = _U.SamplesPerCell() * _V.SamplesPerCell();
  _Errors.assign(static_cast<std::size_t>(_Grid.BlockCount()) * _PerBlock, -1.0);
  const SampleAxis* axes[2] = {&_U, &_V};
  for (int d = kU; d <= kV; ++d) {
    const SampleAxis& axis = *axes[d];
    const QelKnotVector& knots = spline.knots[d];
    _Bases[d].resize(static_cast<std::size_t>(axis.CellCount()) * axis.SamplesPerCell() *
                     kMaxBasis);
    for (int cell = 0; cell < axis.CellCount(); ++cell) {
      const int arc = axis.GetCell(cell).span + 1;
      const double start = knots.GetKnots()[arc - 1];
      for (int sample = 0; sample < axis.SamplesPerCell(); ++sample) {
        knots.EvalBasis(arc, axis.Parameter(cell, sample) - start, 0, Basis(d, cell, sample));
      }
    }
  }
  if (_Climb >= PeakClimb::kAlsoOnInputKnots) PlanInputKnots();
  if (_Climb >= PeakClimb::kAlsoOnDenseLines) PlanDenseLines();
}

// A cell is measured on the lines of the input inside it when it holds one of its knots: a cell
// inside one arc of the input is a polynomial piece of both, which its samples follow. Where the
// grid of all blocks would pass its cap, every so many lines are kept, and the cells' ends.
void BlockMeasure::PlanInputKnots() {
  const SampleAxis* axes[2] = {&_U, &_V};
  for (int d = kU; d <= kV; ++d) _LineStarts[d].assign(axes[d]->CellCount() + 1, 0);
  if (_InputKnots[kU].empty() && _InputKnots[kV].empty()) return;
  double counts[2] = {0, 0};
  for (int d = kU; d <= kV; ++d) {
    for (int cell = 0; cell < axes[d]->CellCount(); ++cell) {
      const SampleAxis::Cell& bounds = axes[d]->GetCell(cell);
      const std::vector<double>& lines = _InputLines[d];
      const auto first = std::upper_bound(lines.begin(), lines.end(), bounds.low);
      const auto last = std::lower_bound(first, lines.end(), bounds.high);
      counts[d] += std::max<double>(last - first + 2, axes[d]->SamplesPerCell());
    }
  }
  const int stride = std::max(
      1, static_cast<int>(std::ceil(std::sqrt(counts[kU] * counts[kV] / kMostInputKnotPoints))));
  for (int d = kU; d <= kV; ++d) {
    const std::vector<double>& knots = _InputKnots[d];
    const std::vector<double>& lines = _InputLines[d];
    _Lines[d].clear();
    _LineStarts[d].assign(1, 0);
    for (int cell = 0; cell < axes[d]->CellCount(); ++cell) {
      const SampleAxis::Cell& bounds = axes[d]->GetCell(cell);
      const auto knot = std::upper_bound(knots.begin(), knots.end(), bounds.low);
      if (knot != knots.end() && *knot < bounds.high) {
        _Lines[d].push_back(bounds.low);
        const auto first = std::upper_bound(lines.begin(), lines.end(), bounds.low);
        const auto last = std::lower_bound(first, lines.end(), bounds.high);
        for (auto line = first; line < last;
             line += std::min<std::ptrdiff_t>(stride, last - line)) {
          _Lines[d].push_back(*line);
        }
        _Lines[d].push_back(bounds.high);
      }
      _LineStarts[d].push_back(static_cast<int>(_Lines[d].size()));
    }
  }
}

// The dense points of a cell lie evenly from one end to the other, at least as many as its share of
// a number for the whole range gives it, and some between each two samples of the cell. Past the
// cap the lines across are fewer: every so many samples and the cell's ends, or its ends alone.
// Where even those pass it, the plan of `kDenseLinesWhereSamplesLieApart` is taken; before it, each
// cell took only its points between samples, and where those passed it too no direction had dense
// lines.
void BlockMeasure::PlanDenseLines() {
  const SampleAxis* axes[2] = {&_U, &_V};
  bool dense[2];
  for (int d = kU; d <= kV; ++d) {
    dense[d] = _Source.Knots(d) == nullptr;
    _DenseLines[d].clear();
    _DenseStarts[d].assign(axes[d]->CellCount() + 1, 0);
    _AcrossStrides[d].assign(axes[d]->CellCount(), 1);
  }
  if (!dense[kU] && !dense[kV]) return;
  const auto gapsOf = [&](int d, int cell, bool shareOfRange) {
    const SampleAxis& axis = *axes[d];
    const SampleAxis::Cell& bounds = axis.GetCell(cell);
    const int between = kDensePointsPerSampleGap * (axis.SamplesPerCell() - 1);
    if (!shareOfRange) return between;
    const double share = std::ceil(kDenseLinePointsPerRange * (bounds.high - bounds.low) /
                                   _Source.Range(d).GetLength());
    return std::max(between, static_cast<int>(std::min(share, kDenseLinePointsPerRange)));
  };
  // The points of all blocks for a stride across: a stride past the samples takes the ends alone.
  const auto total = [&](int stride, bool shareOfRange) {
    double sum = 0;
    for (int d = kU; d <= kV; ++d) {
      if (!dense[d]) continue;
      double points = 0;
      for (int cell = 0; cell < axes[d]->CellCount(); ++cell) {
        points += gapsOf(d, cell, shareOfRange) + 1;
      }
      const SampleAxis& other = *axes[1 - d];
      sum += points * other.CellCount() * LinesAcross(other.SamplesPerCell(), stride);
    }
    return sum;
  };
  const int widest = std::max(_U.SamplesPerCell(), _V.SamplesPerCell()) + 1;
  bool shareOfRange = true;
  int stride = 1;
  while (stride < widest && total(stride, shareOfRange) > kMostDenseLinePoints) ++stride;
  if (total(stride, shareOfRange) > kMostDenseLinePoints) {
    if (_Climb >= PeakClimb::kDenseLinesWhereSamplesLieApart) {
      PlanDenseLinesWhereSamplesLieApart(dense);
      return;
    }
    shareOfRange = false;
    stride = 1;
    while (stride < widest && total(stride, shareOfRange) > kMostDenseLinePoints) ++stride;
    if (total(stride, shareOfRange) > kMostDenseLinePoints) return;
  }
  for (int d = kU; d <= kV; ++d) {
    _AcrossStrides[d].assign(axes[d]->CellCount(), stride);
    if (!dense[d]) continue;
    for (int cell = 0; cell < axes[d]->CellCount(); ++cell) {
      AddDenseLine(d, cell, gapsOf(d, cell, shareOfRange));
    }
  }
}

// Past the cap, only the cells whose samples lie farther apart than the dense points of the range
// have dense lines, their share of those points, and the lines across a block are its samples
// about as far apart as those points, or the ends of a cell narrower than one of their gaps. Where
// that passes the cap too, the points of the range are made fewer, evenly, until it fits: so the
// cap binds only where the wide cells of one direction meet very many of the other, and a crest
// narrower than its samples that crosses a wide cell at a corner, among many narrow cells, is still
// found on the lines of that cell. Before, past the cap, each cell took as many points, 4 between
// each two samples, too far apart in a wide cell to see a narrow crest, and from some 64 x 64
// cells of degree 5 there were no dense lines at all, whatever the cells' widths.
void BlockMeasure::PlanDenseLinesWhereSamplesLieApart(const bool (&dense)[2]) {
  const SampleAxis* axes[2] = {&_U, &_V};
  // The gaps of a cell's dense line for `perRange` points over the range: none where its samples
  // are as close.
  const auto gapsOf = [&](int d, int cell, double perRange) {
    const SampleAxis::Cell& bounds = axes[d]->GetCell(cell);
    const double share = std::min(
        perRange, std::ceil(perRange * (bounds.high - bounds.low) / _Source.Range(d).GetLength()));
    return share > axes[d]->SamplesPerCell() - 1 ? static_cast<int>(share) : 0;
  };
  // Every so many samples of a cell lie about a dense gap apart; past the samples, the ends alone.
  const auto strideOf = [&](int d, int cell, double perRange) {
    const SampleAxis& axis = *axes[d];
    const SampleAxis::Cell& bounds = axis.GetCell(cell);
    const double denseGap = _Source.Range(d).GetLength() / perRange;
    const double sampleGap = (bounds.high - bounds.low) / (axis.SamplesPerCell() - 1);
    const double stride = std::floor(denseGap / sampleGap);
    return stride < axis.SamplesPerCell() - 1 ? std::max(1, static_cast<int>(stride))
                                              : axis.SamplesPerCell() + 1;
  };
  for (double perRange = kDenseLinePointsPerRange; perRange >= 1;
       perRange = std::floor(kFewerDensePoints * perRange)) {
    double sum = 0;
    bool any = false;
    for (int d = kU; d <= kV; ++d) {
      if (!dense[d]) continue;
      double points = 0;
      for (int cell = 0; cell < axes[d]->CellCount(); ++cell) {
        const int gaps = gapsOf(d, cell, perRange);
        if (gaps > 0) points += gaps + 1;
      }
      any = any || points > 0;
      const SampleAxis& other = *axes[1 - d];
      double across = 0;
      for (int cell = 0; cell < other.CellCount(); ++cell) {
        across += LinesAcross(other.SamplesPerCell(), strideOf(1 - d, cell, perRange));
      }
      sum += points * across;
    }
    // The samples lie everywhere as close as dense points would.
    if (!any) return;
    if (sum > kMostDenseLinePoints) continue;
    for (int d = kU; d <= kV; ++d) {
      for (int cell = 0; cell < axes[d]->CellCount(); ++cell) {
        _AcrossStrides[d][cell] = strideOf(d, cell, perRange);
        if (dense[d]) AddDenseLine(d, cell, gapsOf(d, cell, perRange));
      }
    }
    return;
  }
}

void BlockMeasure::AddDenseLine(int d, int cell, int gaps) {
  const SampleAxis::Cell& bounds = (d == kU ? _U : _V).GetCell(cell);
  for (int k = 0; k < gaps; ++k) {
    _DenseLines[d].push_back(bounds.low + (bounds.high - bounds.low) * k / gaps);
  }
  if (gaps > 0) _DenseLines[d].push_back(bounds.high);
  _DenseStarts[d][cell + 1] = static_cast<int>(_DenseLines[d].size());
}

// The spline is reduced along u at each u sample, then evaluated along v.
double BlockMeasure::Measure(int cellU, int cellV) {
  const int block = _Grid.Block(cellU, cellV);
  const int step = _Grid.LevelOf(block) == SampleGrid::Level::kEvery ? 1 : 2;
  const int first = step == 1 ? 0 : 1;
  const QelKnotVector& knotsU = _Spline->knots[kU];
  const QelKnotVector& knotsV = _Spline->knots[kV];
  const int degreeU = knotsU.GetDegree();
  const int degreeV = knotsV.GetDegree();
  const int arcU = _U.GetCell(cellU).span + 1;
  const int arcV = _V.GetCell(cellV).span + 1;
  const int firstU = knotsU.GetFirstControlPointOfArc(arcU) - 1;
  const int firstV = knotsV.GetFirstControlPointOfArc(arcV) - 1;

  double* errors = Errors(block);
  double highest = 0;
  for (int i = first; i < _U.SamplesPerCell(); i += step) {
    if (!_U.IsValid(cellU, i)) continue;
    // A distance measured since the reset is the same spline's at the same sample: a block
    // measured at its Gauss points and then at all its samples takes them again as they are.
    double* row = errors + i * _V.SamplesPerCell();
    bool unmeasured = false;
    for (int j = first; j < _V.SamplesPerCell(); j += step) {
      if (!_V.IsValid(cellV, j)) continue;
      if (row[j] < 0) {
        unmeasured = true;
      } else {
        highest = std::max(highest, row[j]);
      }
    }
    if (!unmeasured) continue;
    const double* basisU = Basis(kU, cellU, i);
    double reduced[kMaxBasis][3] = {};
    for (int a = 0; a <= degreeU; ++a) {
      for (int b = 0; b <= degreeV; ++b) {
        const double* pole = _Spline->Pole(firstU + a, firstV + b);
        for (int c = 0; c < 3; ++c) reduced[b][c] += basisU[a] * pole[c];
      }
    }
    for (int j = first; j < _V.SamplesPerCell(); j += step) {
      if (!_V.IsValid(cellV, j) || row[j] >= 0) continue;
      const double* basisV = Basis(kV, cellV, j);
      double point[3] = {};
      for (int b = 0; b <= degreeV; ++b) {
        for (int c = 0; c < 3; ++c) point[c] += basisV[b] * reduced[b][c];
      }
      const double error = Distance(point, _Grid.Value(cellU, cellV, i, j));
      row[j] = error;
      highest = std::max(highest, error);
    }
  }
  return highest;
}

double BlockMeasure::ErrorAt(int cellU, int cellV, int i, int j) const {
  return Errors(_Grid.Block(cellU, cellV))[i * _V.SamplesPerCell() + j];
}

double BlockMeasure::DistanceAt(double u, double v) const {
  if (_Source.IsBanned(kU, u) || _Source.IsBanned(kV, v)) return 0;
  double exact[3];
  double fitted[3];
  _Source.Eval(u, v, exact);
  _Spline->Eval(u, v, 0, fitted);
  return Distance(exact, fitted);
}

BlockPeak BlockMeasure::ClimbPeaks(int cellU, int cellV, double highest, double floor) {
  const int lastU = _U.SamplesPerCell() - 1;
  const int lastV = _V.SamplesPerCell() - 1;
  BlockPeak best{floor};
  for (int i = 0; i <= lastU; ++i) {
    for (int j = 0; j <= lastV; ++j) {
      const double here = ErrorAt(cellU, cellV, i, j);
      if (here <= kRivalPeak * highest) continue;
      const bool topsAlongU = here >= ErrorAt(cellU, cellV, std::max(i - 1, 0), j) &&
                              here >= ErrorAt(cellU, cellV, std::min(i + 1, lastU), j);
      const bool topsAlongV = here >= ErrorAt(cellU, cellV, i, std::max(j - 1, 0)) &&
                              here >= ErrorAt(cellU, cellV, i, std::min(j + 1, lastV));
      const PeakClimb climb = ClimbOf(here);
      const bool starts =
          climb != PeakClimb::kThreeSweeps ? topsAlongU || topsAlongV : topsAlongU && topsAlongV;
      if (!starts) continue;
      const BlockPeak peak = ClimbFrom(cellU, cellV, i, j, climb);
      best = {std::max(best.value, peak.value), best.unfinished || peak.unfinished};
    }
  }
  return best;
}

// A distance whose rounding is a share of it that three sweeps already reach is noise, which finer
// searches from more samples only chase: a fit of a torus 1e40 in size, at the rounding of its
// values, took 15 s instead of 1 s.
PeakClimb BlockMeasure::ClimbOf(double distance) const {
  if (_Climb != PeakClimb::kThreeSweeps && _Rounding < kThreeSweeps.share * distance) return _Climb;
  return PeakClimb::kThreeSweeps;
}

// Within the neighbouring samples.
BlockPeak BlockMeasure::ClimbFrom(int cellU, int cellV, int i, int j, PeakClimb climb) const {
  const int lastU = _U.SamplesPerCell() - 1;
  const int lastV = _V.SamplesPerCell() - 1;
  const double low[2] = {_U.Parameter(cellU, std::max(i - 1, 0)),
                         _V.Parameter(cellV, std::max(j - 1, 0))};
  const double high[2] = {_U.Parameter(cellU, std::min(i + 1, lastU)),
                          _V.Parameter(cellV, std::min(j + 1, lastV))};
  return Climb(low, high, _U.Parameter(cellU, i), _V.Parameter(cellV, j),
               ErrorAt(cellU, cellV, i, j), climb);
}

// Alternate searches along u and v. Where they run out on a crest slanting across the parameters,
// those along the diagonals follow it from there.
BlockPeak BlockMeasure::Climb(const double (&low)[2], const double (&high)[2], double u, double v,
                              double here, PeakClimb climb) const {
  const auto distance = [this](double s, double t) { return DistanceAt(s, t); };
  const ClimbSteps steps =
      climb == PeakClimb::kThreeSweeps ? kThreeSweeps : StepsToTheTop(here, _Rounding);
  QelClimbedPeak peak = ClimbBracketedPeak(distance, low[kU], high[kU], low[kV], high[kV], u, v,
                                           here, steps.sweeps, steps.share);
  if (climb < PeakClimb::kToTheTopFinished || !peak.ranOut) {
    return {peak.value, false, peak.u, peak.v};
  }
  peak = ClimbBracketedPeakAlongDiagonals(distance, low[kU], high[kU], low[kV], high[kV], peak.u,
                                          peak.v, peak.value, steps.sweeps, steps.share);
  return {peak.value, peak.ranOut, peak.u, peak.v};
}

// A direction whose cell holds no knot of the input takes the cell's samples as its lines.
BlockPeak BlockMeasure::ClimbOnInputKnots(int cellU, int cellV, double highest) {
  if (_Climb < PeakClimb::kAlsoOnInputKnots) return {};
  const std::span<const double> ownU = InputKnotLines(kU, cellU);
  const std::span<const double> ownV = InputKnotLines(kV, cellV);
  if (ownU.empty() && ownV.empty()) return {};
  const std::span<const double> us = ownU.empty() ? SampleLines(kU, cellU) : ownU;
  const std::span<const double> vs = ownV.empty() ? SampleLines(kV, cellV) : ownV;
  // A cell whose samples all lie in a banned band has nothing to measure.
  if (us.empty() || vs.empty()) return {};
  return ClimbOnGrid(us, vs, highest, -1);
}

std::span<const double> BlockMeasure::SampleLines(int d, int cell) {
  const SampleAxis& axis = d == kU ? _U : _V;
  if (_Climb < PeakClimb::kKnotLinesOnSamplesInside) return axis.Parameters(cell);
  std::vector<double>& inside = _Inside[d];
  inside.clear();
  for (int k = 0; k < axis.SamplesPerCell(); ++k) {
    if (axis.IsValid(cell, k)) inside.push_back(axis.Parameter(cell, k));
  }
  return inside;
}

BlockPeak BlockMeasure::ClimbOnDenseLines(int cellU, int cellV, double highest) {
  if (_Climb < PeakClimb::kAlsoOnDenseLines) return {};
  BlockPeak best;
  for (int d = kU; d <= kV; ++d) {
    const BlockPeak peak = ClimbOnDenseLinesOf(d, cellU, cellV, highest);
    if (peak.value > best.value) best = {peak.value, best.unfinished, peak.u, peak.v};
    best.unfinished = best.unfinished || peak.unfinished;
  }
  return best;
}

// A climb from a dense line searches the whole line, so that it may follow a crest that slants
// across it on to where the crest rises highest between the lines.
BlockPeak BlockMeasure::ClimbOnGrid(std::span<const double> us, std::span<const double> vs,
                                    double highest, int dense) {
  const int countU = static_cast<int>(us.size()), countV = static_cast<int>(vs.size());
  _LineErrors.resize(static_cast<std::size_t>(countU) * countV);
  const auto at = [&](int i, int j) {
    return _LineErrors[static_cast<std::size_t>(i) * countV + j];
  };
  double found = 0;
  if (dense >= 0) {
    found = MeasureReduced(us, vs);
  } else {
    for (int i = 0; i < countU; ++i) {
      for (int j = 0; j < countV; ++j) {
        const double error = DistanceAt(us[i], vs[j]);
        _LineErrors[static_cast<std::size_t>(i) * countV + j] = error;
        found = std::max(found, error);
      }
    }
  }
  const double rival = kRivalPeak * std::max(highest, found);
  BlockPeak best{found, false, us[0], vs[0]};
  for (int i = 0; i < countU; ++i) {
    for (int j = 0; j < countV; ++j) {
      const double here = at(i, j);
      if (here <= rival) continue;
      const int i0 = std::max(i - 1, 0), i1 = std::min(i + 1, countU - 1);
      const int j0 = std::max(j - 1, 0), j1 = std::min(j + 1, countV - 1);
      const bool topsAlongU = here >= at(i0, j) && here >= at(i1, j);
      const bool topsAlongV = here >= at(i, j0) && here >= at(i, j1);
      const PeakClimb climb = ClimbOf(here);
      if (climb == PeakClimb::kThreeSweeps || dense >= 0 ? !(topsAlongU && topsAlongV)
                                                         : !(topsAlongU || topsAlongV)) {
        continue;
      }
      double low[2] = {us[i0], vs[j0]}, high[2] = {us[i1], vs[j1]};
      if (dense == kU) low[kU] = us.front(), high[kU] = us.back();
      if (dense == kV) low[kV] = vs.front(), high[kV] = vs.back();
      const BlockPeak peak = Climb(low, high, us[i], vs[j], here, climb);
      if (peak.value >= best.value) best = {peak.value, best.unfinished, peak.u, peak.v};
      best.unfinished = best.unfinished || peak.unfinished;
    }
  }
  return best;
}

// The bases of the spline are taken once a parameter, and its poles reduced along u once a line of
// constant u and arc of v, so that a point costs one sum along v: a block's points lie on one arc
// each way, or on the arcs beside it at its ends.
double BlockMeasure::MeasureReduced(std::span<const double> us, std::span<const double> vs) {
  const int countV = static_cast<int>(vs.size());
  const int degreeU = _Spline->knots[kU].GetDegree();
  const int degreeV = _Spline->knots[kV].GetDegree();
  _GridArcsV.resize(vs.size());
  _GridBasesV.resize(vs.size() * kMaxBasis);
  for (int j = 0; j < countV; ++j) {
    _GridArcsV[j] =
        _Spline->BasisAt(kV, vs[j], &_GridBasesV[static_cast<std::size_t>(j) * kMaxBasis]);
  }
  double found = 0;
  for (std::size_t i = 0; i < us.size(); ++i) {
    double* errors = _LineErrors.data() + i * vs.size();
    const bool bannedU = _Source.IsBanned(kU, us[i]);
    double basisU[kMaxBasis];
    const int arcU = _Spline->BasisAt(kU, us[i], basisU);
    const int firstU = _Spline->knots[kU].GetFirstControlPointOfArc(arcU) - 1;
    double reduced[kMaxBasis][3];
    int reducedArc = -1;
    for (int j = 0; j < countV; ++j) {
      if (bannedU || _Source.IsBanned(kV, vs[j])) {
        errors[j] = 0;
        continue;
      }
      if (_GridArcsV[j] != reducedArc) {
        reducedArc = _GridArcsV[j];
        const int firstV = _Spline->knots[kV].GetFirstControlPointOfArc(reducedArc) - 1;
        for (int b = 0; b <= degreeV; ++b) {
          std::fill_n(reduced[b], 3, 0.0);
          for (int a = 0; a <= degreeU; ++a) {
            const double* pole = _Spline->Pole(firstU + a, firstV + b);
            for (int c = 0; c < 3; ++c) reduced[b][c] += basisU[a] * pole[c];
          }
        }
      }
      const double* basisV = &_GridBasesV[static_cast<std::size_t>(j) * kMaxBasis];
      double point[3] = {};
      for (int b = 0; b <= degreeV; ++b) {
        for (int c = 0; c < 3; ++c) point[c] += basisV[b] * reduced[b][c];
      }
      double exact[3];
      _Source.Eval(us[i], vs[j], exact);
      errors[j] = Distance(point, exact);
      found = std::max(found, errors[j]);
    }
  }
  return found;
}

// A dense line of u is one of constant v through the samples of the block's cell along v, or
// through one of the cell's ends, which no sample reaches and where a crest may rise to its top,
// and the other way about.
BlockPeak BlockMeasure::ClimbOnDenseLinesOf(int d, int cellU, int cellV, double highest) {
  const int cell = d == kU ? cellU : cellV;
  const std::vector<int>& starts = _DenseStarts[d];
  const std::span<const double> dense{_DenseLines[d].data() + starts[cell],
                                      static_cast<std::size_t>(starts[cell + 1] - starts[cell])};
  if (dense.empty()) return {};
  const SampleAxis& other = d == kU ? _V : _U;
  const int otherCell = d == kU ? cellV : cellU;
  const std::span<const double> samples = other.Parameters(otherCell);
  const int count = static_cast<int>(samples.size());
  const int stride = _AcrossStrides[d == kU ? kV : kU][otherCell];
  _Across.assign(1, other.GetCell(otherCell).low);
  for (int k = 0; stride <= count && k < count; ++k) {
    // A sample dropped from a banned band may lie outside the cell, and the range.
    if (other.IsValid(otherCell, k) && (k % stride == 0 || k == count - 1)) {
      _Across.push_back(samples[k]);
    }
  }
  _Across.push_back(other.GetCell(otherCell).high);
  return d == kU ? ClimbOnGrid(dense, _Across, highest, kU)
                 : ClimbOnGrid(_Across, dense, highest, kV);
}

}  // namespace galvorn::analysis
