#include "platform/analysis/surface_fit/sample_grid.h"

#include <algorithm>

#include "galvorn/platform/numerics/solver/quadrature.h"
#include "platform/analysis/fit/fit_samples.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn::analysis {

SampleAxis::SampleAxis(const SurfaceSource& source, int direction, int degree,
                       std::vector<double> breaks)
    : _Source(source),
      _Direction(direction),
      _Degree(degree),
      _Breaks(DistinctInside(std::move(breaks), source.Range(direction))) {
  const QelGaussRule& rule = GetGaussLegendreRule(degree + 1);
  for (int i = 0; i < rule.count; ++i) {
    const double node = rule.NodeOn(i, 0, 1);
    _Ratios.push_back(i == 0 ? 0 : 0.5 * (_Ratios.back() + node));
    _Ratios.push_back(node);
  }
  _Ratios.push_back(1);
}

void SampleAxis::Cut(const QelKnotVector& knots) {
  const std::vector<Cell> former = std::exchange(_Cells, {});
  const double separation = KnotSeparation(_Source.Range(_Direction));
  auto nextBreak = _Breaks.begin();
  _SpanLengths.clear();
  for (int span = 0; span < knots.GetNumberOfArcs(); ++span) {
    double low = knots.GetKnots()[span];
    const double high = knots.GetKnots()[span + 1];
    _SpanLengths.push_back(high - low);
    for (; nextBreak != _Breaks.end() && *nextBreak < high - separation; ++nextBreak) {
      if (*nextBreak <= low + separation) continue;
      _Cells.push_back({low, *nextBreak, span});
      low = *nextBreak;
    }
    _Cells.push_back({low, high, span});
  }

  _Former.assign(_Cells.size(), -1);
  std::size_t match = 0;
  for (std::size_t index = 0; index < _Cells.size(); ++index) {
    while (match < former.size() && former[match].low < _Cells[index].low) ++match;
    if (match < former.size() && former[match].low == _Cells[index].low &&
        former[match].high == _Cells[index].high) {
      _Former[index] = static_cast<int>(match);
    }
  }

  _Parameters.resize(_Cells.size() * SamplesPerCell());
  _Valid.resize(_Parameters.size());
  for (int cell = 0; cell < CellCount(); ++cell) {
    for (int sample = 0; sample < SamplesPerCell(); ++sample) {
      const Cell& bounds = _Cells[cell];
      double t = AtRatio(bounds.low, bounds.high, _Ratios[sample]);
      bool valid = true;
      if (_Source.IsBanned(_Direction, t)) {
        t = _Source.OutsideBands(_Direction, t);
        valid = t >= bounds.low && t <= bounds.high && !_Source.IsBanned(_Direction, t);
      }
      _Parameters[Index(cell, sample)] = t;
      _Valid[Index(cell, sample)] = valid;
    }
  }
}

double SampleAxis::FitWeight(int cell, int sample) const {
  const QelGaussRule& rule = GetGaussLegendreRule(_Degree + 1);
  const Cell& bounds = _Cells[cell];
  return (bounds.high - bounds.low) / _SpanLengths[bounds.span] * rule.weights[sample / 2];
}

SampleGrid::SampleGrid(const SurfaceSource& source, SampleAxis& u, SampleAxis& v)
    : _Source(source), _U(u), _V(v) {}

void SampleGrid::Cut(const QelKnotVector& knotsU, const QelKnotVector& knotsV) {
  const int formerCellsV = _V.CellCount();
  _U.Cut(knotsU);
  _V.Cut(knotsV);
  // The former values move to the spare buffer, whose room the new ones take: a grid of millions
  // of samples is not allocated anew each round. A value is read only once its block has been
  // given it at its level.
  _Values.swap(_Spare);
  const std::vector<double>& formerValues = _Spare;
  const std::vector<Level> formerLevels = std::exchange(_Levels, {});

  const std::size_t blockSize =
      static_cast<std::size_t>(_U.SamplesPerCell()) * _V.SamplesPerCell() * 3;
  const std::size_t size = BlockCount() * blockSize;
  // The grid grows round after round: room for half as much again spares the next cuts their
  // allocation, and the stale values need not move.
  if (_Values.capacity() < size) {
    _Values.clear();
    _Values.reserve(size + size / 2);
  }
  _Values.resize(size);
  _Levels.assign(BlockCount(), Level::kNone);
  for (int cellU = 0; cellU < _U.CellCount(); ++cellU) {
    const int formerU = _U.Former()[cellU];
    if (formerU < 0) continue;
    for (int cellV = 0; cellV < _V.CellCount(); ++cellV) {
      const int formerV = _V.Former()[cellV];
      if (formerV < 0) continue;
      const int from = formerU * formerCellsV + formerV;
      const int to = Block(cellU, cellV);
      std::copy_n(formerValues.data() + from * blockSize, blockSize,
                  _Values.data() + to * blockSize);
      _Levels[to] = formerLevels[from];
    }
  }
}

// Lines of constant u: for each u sample, every v sample of every block that wants it. The ends
// of a cell are samples of its neighbours too: a value that the block before along u or along v
// holds, or has been given earlier in this batch, at the same parameters is copied, not evaluated
// again.
void SampleGrid::Provide(const std::vector<int>& wanted, Level level) {
  const int step = level == Level::kGauss ? 2 : 1;
  const int lastU = _U.SamplesPerCell() - 1;
  const int lastV = _V.SamplesPerCell() - 1;
  const auto holdsEvery = [&](int block) {
    return _Levels[block] == Level::kEvery || (level == Level::kEvery && wanted[block]);
  };
  for (int cellU = 0; cellU < _U.CellCount(); ++cellU) {
    for (int i = level == Level::kGauss ? 1 : 0; i < _U.SamplesPerCell(); i += step) {
      if (!_U.IsValid(cellU, i)) continue;
      const double u = _U.Parameter(cellU, i);
      const bool sharedU = i == 0 && cellU > 0 && _U.IsValid(cellU - 1, lastU) &&
                           _U.Parameter(cellU - 1, lastU) == u;
      for (int cellV = 0; cellV < _V.CellCount(); ++cellV) {
        const int block = Block(cellU, cellV);
        if (!wanted[block] || _Levels[block] >= level) continue;
        for (int j = level == Level::kGauss ? 1 : 0; j < _V.SamplesPerCell(); j += step) {
          // A block at the Gauss level has its odd by odd samples already.
          if (!_V.IsValid(cellV, j) || (_Levels[block] == Level::kGauss && i % 2 && j % 2)) {
            continue;
          }
          const double v = _V.Parameter(cellV, j);
          double* value = MutableValue(block, i, j);
          if (j == 0 && cellV > 0 && holdsEvery(block - 1) && _V.IsValid(cellV - 1, lastV) &&
              _V.Parameter(cellV - 1, lastV) == v) {
            std::copy_n(MutableValue(block - 1, i, lastV), 3, value);
          } else if (sharedU && holdsEvery(Block(cellU - 1, cellV))) {
            std::copy_n(MutableValue(Block(cellU - 1, cellV), lastU, j), 3, value);
          } else {
            _Source.Eval(u, v, value);
          }
        }
      }
    }
  }
  for (int block = 0; block < BlockCount(); ++block) {
    if (wanted[block]) _Levels[block] = std::max(_Levels[block], level);
  }
}

}  // namespace galvorn::analysis
