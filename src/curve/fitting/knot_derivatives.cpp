#include "galvorn/curve/fitting/knot_derivatives.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/matrix/band_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

/// One free knot acting on one arc: the consecutive basis functions that depend on it there.
struct Block {
  int column;      // of the knot among the free ones
  int firstBasis;  // index from 0 of the first function
  int count;
};

/// The prepared data of one arc that a free knot reaches.
struct PreparedArc {
  int firstParam = 0;
  int endParam = 0;
  std::vector<Block> blocks;
  int valueCount = 0;  // per parameter and derivative order: the sum of the block counts
  std::size_t firstValue = 0;
};

/// The value and the derivatives up to 2 of a polynomial, by rising order.
double EvalOrder(const QelMathPolynomX& polynomial, double x, int order) {
  if (order == 0) return polynomial.Eval(x);
  if (order == 1) return polynomial.EvalFirstDeriv(x);
  return polynomial.EvalSecondDeriv(x);
}

class QelDiffCrvByKnotsCx2 final : public QelDiffCrvByKnots {
 public:
  void SetControlPoints(const QelMathSetOfPoints* poles) override {
    if (!poles) {
      QelVyrnull();
      return;
    }
    // A set is one column: an earlier selection would read past it.
    _Coordinates = poles->GetCoords();
    _RowStride = 3;
    _Offset = 0;
    _Step = 3;
  }

  void SetControlGrid(const QelMathGridOfPoints* poles) override {
    if (!poles) {
      QelVyrnull();
      return;
    }
    _Coordinates = poles->GetCoords();
    _RowStride = 3 * poles->GetNumberOfColumns();
    SelectColumn(0);
  }

  void SelectColumn(int column) override {
    _Offset = 3 * column;
    _Step = _RowStride;
  }
  void SelectRow(int row) override {
    _Offset = row * _RowStride;
    _Step = 3;
  }

  void SetParameters(int n, const double* params) override {
    _N = n;
    _Params = params;
    _PreparationNeeded = true;
  }

  void SetKnotVector(const QelKnotVector* knots, const int* freeKnots) override {
    if (!knots) QelVyrnull();
    _Knots = knots;
    _FreeKnots = freeKnots;
    _NbFree = 0;
    if (knots && freeKnots) {
      for (int k = 0; k < knots->GetNumberOfKnots(); ++k) _NbFree += freeKnots[k] != 0;
    }
    _PreparationNeeded = true;
  }

  void SetEndOption(int keepEndDerivatives) override { _EndOption = keepEndDerivatives != 0; }
  void SetDerivativeOrder(int order) override { _Order = std::clamp(order, 0, 2); }

  void Compute() override;

  void GetResult(QelMathMxNBandMatrix*& result) override { result = _Result.get(); }

 private:
  bool IsFree(int knot) const { return _FreeKnots && _FreeKnots[knot] != 0; }
  void Prepare();
  void PrepareArc(int arc, PreparedArc& prepared);
  /// Adds the motion of the second pole (start) or the second-last one (end) that keeps the end
  /// derivative, to the values of one parameter at one order.
  void TreatEnds(int arc, double t, int order, std::vector<double>& values) const;
  QelMathVector Pole(int index) const {
    return QelMathVector(_Coordinates + _Offset + index * _Step);
  }

  int _N = 0;
  int _RowStride = 3;  // doubles between rows of a grid
  int _Offset = 0;     // of the first pole
  int _Step = 3;       // between poles
  bool _EndOption = true;
  bool _PreparationNeeded = false;
  int _NbFree = 0;
  int _Order = 1;
  int _PreparedOrder = 1;  // the order of the prepared values, which `Compute` gives
  const int* _FreeKnots = nullptr;
  const double* _Params = nullptr;
  const double* _Coordinates = nullptr;
  const QelKnotVector* _Knots = nullptr;

  std::vector<PreparedArc> _Arcs;  // those that a free knot reaches
  std::vector<double> _Values[3];  // by derivative order
  std::vector<QelMathPolynomX> _Pool;
  std::vector<int> _BlocksPerArc, _BlockKnots, _BlockCounts, _BlockFirsts;
  std::unique_ptr<QelMathMxNBandMatrix> _Result;
};

void QelDiffCrvByKnotsCx2::Prepare() {
  _Arcs.clear();
  for (std::vector<double>& values : _Values) values.clear();
  if (!_Knots) return;
  const int arcs = _Knots->GetNumberOfArcs();
  int blocks = 0, polynomials = 0;
  _Knots->SizeOfDiffByKnots(_FreeKnots, blocks, polynomials);
  _BlocksPerArc.assign(arcs, 0);
  _BlockKnots.resize(std::max(blocks, 1));
  _BlockCounts.resize(std::max(blocks, 1));
  _BlockFirsts.resize(std::max(blocks, 1));
  _Pool.resize(std::max(polynomials, 1));

  // Arc a takes the parameters up to its end knot; the last one takes the rest.
  const double* u = _Knots->GetKnots();
  int first = 0;
  for (int arc = 0; arc < arcs; ++arc) {
    int end = first;
    while (end < _N && (arc == arcs - 1 || _Params[end] <= u[arc + 1])) ++end;
    PreparedArc prepared;
    prepared.firstParam = first;
    prepared.endParam = end;
    first = end;
    PrepareArc(arc, prepared);
    if (!prepared.blocks.empty()) _Arcs.push_back(std::move(prepared));
  }
  _PreparedOrder = _Order;
  _PreparationNeeded = false;
}

void QelDiffCrvByKnotsCx2::PrepareArc(int arc, PreparedArc& prepared) {
  std::vector<int> mask(_Knots->GetNumberOfArcs(), 0);
  mask[arc] = 1;
  _Knots->PolynomialsDiffByKnots(_Pool.data(), _BlocksPerArc.data(), _BlockKnots.data(),
                                 _BlockCounts.data(), _BlockFirsts.data(), _FreeKnots, mask.data());
  const int blockCount = _BlocksPerArc[arc];
  if (blockCount == 0) return;
  std::vector<const QelMathPolynomX*> polynomials;
  for (int b = 0, offset = 0; b < blockCount; offset += _BlockCounts[b++]) {
    int column = 0;
    for (int k = 0; k < _BlockKnots[b]; ++k) column += IsFree(k);
    prepared.blocks.push_back({column, _BlockFirsts[b], _BlockCounts[b]});
    for (int j = 0; j < _BlockCounts[b]; ++j) polynomials.push_back(&_Pool[offset + j]);
  }

  const int lastArc = _Knots->GetNumberOfArcs() - 1;
  const int lastInner = _Knots->GetNumberOfKnots() - 2;
  const bool startInsertion =
      _EndOption && lastArc >= 1 && arc == 1 && IsFree(1) && _Knots->GetKnotMultiplicity(2) == 1;
  const bool endInsertion = _EndOption && lastArc >= 1 && arc == lastArc - 1 && IsFree(lastInner) &&
                            _Knots->GetKnotMultiplicity(lastInner + 1) == 1;
  if (startInsertion) {
    --prepared.blocks.front().firstBasis;
    ++prepared.blocks.front().count;
  }
  if (endInsertion) ++prepared.blocks.back().count;
  for (const Block& block : prepared.blocks) prepared.valueCount += block.count;

  prepared.firstValue = _Values[0].size();
  std::vector<double> values;
  for (int i = prepared.firstParam; i < prepared.endParam; ++i) {
    for (int order = 0; order <= _Order; ++order) {
      values.clear();
      for (const QelMathPolynomX* polynomial : polynomials) {
        values.push_back(EvalOrder(*polynomial, _Params[i], order));
      }
      TreatEnds(arc, _Params[i], order, values);
      _Values[order].insert(_Values[order].end(), values.begin(), values.end());
    }
  }
}

// With P1 - P0 kept proportional to k1 - k0, dC/dk1 gains N1 (P1 - P0) / (k1 - k0): the value of
// P0 gains, and that of P1 loses, N1 / (k0 - k1). Likewise at the end.
void QelDiffCrvByKnotsCx2::TreatEnds(int arc, double t, int order,
                                     std::vector<double>& values) const {
  if (!_EndOption) return;
  const int lastArc = _Knots->GetNumberOfArcs() - 1;
  const int lastInner = _Knots->GetNumberOfKnots() - 2;
  if (lastArc < 1) return;
  const double* u = _Knots->GetKnots();
  const int degree = _Knots->GetDegree();
  const auto basis = [&](int basisArc, int index, double x) {
    return EvalOrder(*_Knots->GetShiftedPolynomialBasisForOneArc(basisArc + 1)[index], x, order);
  };

  if (IsFree(1)) {
    const double alpha = 1 / (u[0] - u[1]);
    if (arc == 0) {
      const double gamma = alpha * basis(0, 1, t - u[0]);
      values[0] += gamma;
      values[1] -= gamma;
    } else if (arc == 1 && _Knots->GetKnotMultiplicity(2) == 1) {
      const double gamma = alpha * basis(1, 0, t - u[1]);
      const double first = values[0];
      values[0] = gamma;
      values.insert(values.begin() + 1, first - gamma);
    }
  }
  if (IsFree(lastInner)) {
    const double beta = 1 / (u[lastArc + 1] - u[lastArc]);
    if (arc == lastArc) {
      const double epsilon = beta * basis(lastArc, degree - 1, t - u[lastArc]);
      values[values.size() - 1] += epsilon;
      values[values.size() - 2] -= epsilon;
    } else if (arc == lastArc - 1 && _Knots->GetKnotMultiplicity(lastInner + 1) == 1) {
      const double epsilon = beta * basis(lastArc - 1, degree, t - u[lastArc - 1]);
      values.back() -= epsilon;
      values.push_back(epsilon);
    }
  }
}

void QelDiffCrvByKnotsCx2::Compute() {
  if (_PreparationNeeded) Prepare();
  const int columns = 3 * (_PreparedOrder + 1) * _N;
  if (!_Result) _Result = std::make_unique<QelMathMxNBandMatrix>();
  QelMathMxNBandMatrix& result = *_Result;
  result.Reset(QelMathMxNBandMatrix::kGeneralLayout, 0, std::max(_NbFree, 1));
  int capacity = 0;
  result.SetRowSize(_NbFree, std::max(_NbFree, 1), capacity);
  if (capacity < columns) result.SetMaxColSize(columns);
  result.SetColSize(columns);
  std::fill_n(result.GetColStarts(), columns, 0);
  if (_NbFree == 0 || !_Coordinates) return;

  double* coefficients = result.GetCoef();
  const int band = std::max(_NbFree, 1);
  for (const PreparedArc& arc : _Arcs) {
    for (int i = arc.firstParam; i < arc.endParam; ++i) {
      for (int order = 0; order <= _PreparedOrder; ++order) {
        const double* values =
            _Values[order].data() + arc.firstValue + (i - arc.firstParam) * arc.valueCount;
        for (const Block& block : arc.blocks) {
          QelMathVector sum;
          for (int j = 0; j < block.count; ++j) sum += Pole(block.firstBasis + j) * values[j];
          values += block.count;
          const int column = 3 * (order * _N + i);
          for (int c = 0; c < 3; ++c) coefficients[(column + c) * band + block.column] += sum[c];
        }
      }
    }
  }
}

}  // namespace

QelDiffCrvByKnots* CreateQelDiffCrvByKnots() { return new QelDiffCrvByKnotsCx2(); }

}  // namespace galvorn
