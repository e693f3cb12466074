#pragma once

#include <span>
#include <vector>

#include "galvorn/platform/spline/knot_vector.h"
#include "platform/analysis/surface_fit/surface_source.h"

namespace galvorn::analysis {

/// The cells of one parameter and the samples in each.
///
/// The spans of the knots, cut again at the creases of the input, are the cells. A cell holds the
/// degree + 1 Gauss points of the fit, at the odd samples, and the points halfway between them and
/// its two ends, at the even ones. A sample that falls in a banned band moves to the nearer edge of
/// the band, and is dropped when that leaves the cell.
class SampleAxis {
 public:
  struct Cell {
    double low;
    double high;
    int span;  ///< from 0
  };

  SampleAxis(const SurfaceSource& source, int direction, int degree, std::vector<double> breaks);

  /// Cuts the cells anew; `Former()` then gives, for each cell, the index of the former cell with
  /// the same bounds, or -1.
  void Cut(const QelKnotVector& knots);

  int CellCount() const { return static_cast<int>(_Cells.size()); }
  const Cell& GetCell(int index) const { return _Cells[index]; }
  const std::vector<int>& Former() const { return _Former; }
  int SamplesPerCell() const { return static_cast<int>(_Ratios.size()); }

  double Parameter(int cell, int sample) const { return _Parameters[Index(cell, sample)]; }
  /// The parameters of all samples of a cell, rising.
  std::span<const double> Parameters(int cell) const {
    return {_Parameters.data() + Index(cell, 0), static_cast<std::size_t>(SamplesPerCell())};
  }
  bool IsValid(int cell, int sample) const { return _Valid[Index(cell, sample)] != 0; }
  /// The weight of a Gauss sample (odd) in the least squares: every span weighs the same.
  double FitWeight(int cell, int sample) const;

 private:
  int Index(int cell, int sample) const { return cell * SamplesPerCell() + sample; }

  const SurfaceSource& _Source;
  int _Direction;
  int _Degree;
  std::vector<double> _Breaks;
  std::vector<double> _Ratios;
  std::vector<Cell> _Cells;
  std::vector<int> _Former;
  std::vector<double> _Parameters;
  std::vector<char> _Valid;
  std::vector<double> _SpanLengths;
};

/// The values of the input at the samples of two axes, kept from one knot vector to the next on
/// the cells that stay. A block of cells is evaluated at its Gauss points first, and at all its
/// samples when asked; each batch goes one line of constant u after another.
class SampleGrid {
 public:
  enum class Level : char { kNone, kGauss, kEvery };

  SampleGrid(const SurfaceSource& source, SampleAxis& u, SampleAxis& v);

  /// Cuts both axes, and keeps the blocks whose two cells stay.
  void Cut(const QelKnotVector& knotsU, const QelKnotVector& knotsV);

  /// Evaluates every block that is not yet at that level.
  void Provide(Level level) { Provide(std::vector<int>(BlockCount(), 1), level); }
  /// The same for the blocks whose flag is set.
  void Provide(const std::vector<int>& wanted, Level level);

  int BlockCount() const { return _U.CellCount() * _V.CellCount(); }
  int Block(int cellU, int cellV) const { return cellU * _V.CellCount() + cellV; }
  Level LevelOf(int block) const { return _Levels[block]; }
  /// The point at sample (i, j) of the block of cells (cellU, cellV).
  const double* Value(int cellU, int cellV, int i, int j) const {
    return _Values.data() +
           ((static_cast<std::size_t>(Block(cellU, cellV)) * _U.SamplesPerCell() + i) *
                _V.SamplesPerCell() +
            j) *
               3;
  }

 private:
  double* MutableValue(int block, int i, int j) {
    return _Values.data() +
           ((static_cast<std::size_t>(block) * _U.SamplesPerCell() + i) * _V.SamplesPerCell() + j) *
               3;
  }

  const SurfaceSource& _Source;
  SampleAxis& _U;
  SampleAxis& _V;
  std::vector<double> _Values;
  /// The values of the cut before, while they are copied; then room for the next cut.
  std::vector<double> _Spare;
  std::vector<Level> _Levels;
};

}  // namespace galvorn::analysis
