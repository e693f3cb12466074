#include "galvorn/curve/fitting/knot_vector_trial.h"

#include <memory>
#include <vector>

#include "curve/fitting/fit_matrices.h"
#include "curve/fitting/lent_array.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/matrix/band_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

class QelFitKVOneStepCx2 final : public QelFitKVOneStep {
 public:
  void SetPointGrid(const QelMathGridOfPoints* grid, int) override {
    Changed();
    if (!grid) QelVyrRaiseNull();
    _Data = grid->GetCoords();
    _Rows = grid->GetNumberOfRows();
    _Columns = grid->GetNumberOfColumns();
    UseOwnSelection();
  }

  void SelectColumns(int count, const int* indices) override {
    Changed();
    _ColumnMode = true;
    Select(count, indices);
  }

  void SelectRows(int count, const int* indices) override {
    Changed();
    if (count == 0) {
      SelectColumns(0, indices);
      return;
    }
    _ColumnMode = false;
    Select(count, indices);
  }

  void SetPointSet(const QelMathSetOfPoints* set, int) override {
    Changed();
    if (!set) QelVyrRaiseNull();
    _Data = set->GetCoords();
    _Rows = set->GetNumberOfElements();
    _Columns = 1;
    _CurveCount = 1;
    _ColumnMode = true;
    UseOwnSelection();
  }

  void SetExternalPointSet(QelMathSetOfPoints* set) override { SetControlPoints(set); }

  void SetControlPoints(QelMathSetOfPoints* set) override {
    Changed();
    if (set) {
      _OwnedPoles.reset();  // only an owned set is released
      _Poles = set;
    } else if (!_OwnedPoles) {
      _OwnedPoles = std::make_unique<QelMathSetOfPoints>();
      _Poles = _OwnedPoles.get();
    }
  }

  void SetParameters(int n, const double* params) override {
    Changed();
    _N = n;
    _Params = params;
  }

  void SetKnotVector(const QelKnotVector* knots, int* arcCounters, const void*) override {
    Changed();
    _Knots = knots;
    _ArcCounters = arcCounters;
  }

  void SetWeights(double derivativeScale, int weightCapacity, double* weights, double tolerance,
                  double) override {
    Changed();
    _Scale = derivativeScale;
    _Weights.Lend(weights, weightCapacity);
    _Tolerance = tolerance;
  }

  void SetMatrices(QelMathMxNBandMatrix* fit, QelMathMxNBandMatrix* normal, int flagCapacity,
                   int* flags) override {
    Changed();
    _Fit = fit;
    _Normal = normal;
    _Flags.Lend(flags, flagCapacity);
  }

  int Run() override;

  void GetWorkArrays(int& weightCapacity, double*& weights, int, int*& flags) override {
    _Weights.HandBack(weights, weightCapacity);
    int flagCapacity = 0;  // one flag per pole of the knots, which the caller knows
    _Flags.HandBack(flags, flagCapacity);
  }

 private:
  void Changed() { _PreparationPending = true; }

  void UseOwnSelection() {
    if (!_OwnSelection) _Selection.clear();
    _CallerSelection = nullptr;
    _OwnSelection = true;
  }

  void Select(int count, const int* indices) {
    if (count > 0) {
      _OwnSelection = false;
      _Selection.clear();
      _CallerSelection = indices;
      _CurveCount = count;
    } else if (!_OwnSelection) {
      _CurveCount = 0;  // a caller's selection of nothing
    }
  }

  const int* Selection() const { return _OwnSelection ? _Selection.data() : _CallerSelection; }

  void Prepare();
  /// Counts the conditions of one fitted curve that stay out of tolerance, on their arcs.
  bool CountFailures(int curve);

  double _Tolerance = 0;
  double _Scale = 0;
  const QelKnotVector* _Knots = nullptr;
  int _Rows = 0;
  int _Columns = 0;
  int _CurveCount = 0;
  int* _ArcCounters = nullptr;      // the caller's, one per arc
  std::vector<int> _CurveCounters;  // one per selected curve
  bool _ColumnMode = true;
  int _N = 0;
  LentArray<int> _Flags;      // one per pole, 0 for those that the end conditions fix
  std::vector<int> _Offsets;  // in doubles, of each selected curve's first condition
  bool _OwnSelection = false;
  std::vector<int> _Selection;  // the own one
  const int* _CallerSelection = nullptr;
  bool _PreparationPending = false;
  const double* _Params = nullptr;
  LentArray<double> _Weights;  // one per condition
  const double* _Data = nullptr;
  QelMathSetOfPoints* _Poles = nullptr;  // the caller's, or `_OwnedPoles`
  std::unique_ptr<QelMathSetOfPoints> _OwnedPoles;
  QelMathSetOfPoints _Residuals;
  QelMathMxNBandMatrix* _Fit = nullptr;
  QelMathMxNBandMatrix* _Normal = nullptr;
  std::unique_ptr<QelMathMxNBandMatrix> _OwnedFit;  // when the caller gave none
  std::unique_ptr<QelMathMxNBandMatrix> _OwnedNormal;
};

void QelFitKVOneStepCx2::Prepare() {
  if (_OwnSelection) {
    // In row mode each row is a curve: a selection of the columns would read past the grid.
    _CurveCount = _ColumnMode ? _Columns : _Rows;
    _Selection.resize(_CurveCount);
    for (int s = 0; s < _CurveCount; ++s) _Selection[s] = s;
  }
  _CurveCounters.assign(_CurveCount, 0);
  _Offsets.resize(_CurveCount);
  const int* selection = Selection();
  const int curves = _ColumnMode ? _Columns : _Rows;
  for (int s = 0; s < _CurveCount; ++s) {
    // A caller's index past the data would have the fit read past the grid.
    QelRequireBetween(selection[s], 0, curves - 1, _ColumnMode ? "column" : "row",
                      QelInputErrorClass::kOperator);
    _Offsets[s] = _ColumnMode ? 3 * selection[s] : 3 * _Columns * selection[s];
  }
  _Residuals.SetNumberOfElements(_ColumnMode ? _Rows : _Columns);
  if (!_Fit) {
    _OwnedFit = std::make_unique<QelMathMxNBandMatrix>();
    _Fit = _OwnedFit.get();
  }
  if (!_Normal) {
    _OwnedNormal = std::make_unique<QelMathMxNBandMatrix>();
    _Normal = _OwnedNormal.get();
  }
  double* weights = _Weights.Reserve(2 * _N);
  int* flags = _Flags.Reserve(_Knots->GetNumberOfControlPoints());
  BuildValueAndDerivativeFit(_N, _Params, _Scale, *_Knots, *_Fit, *_Normal, weights, flags,
                             _Tolerance, 0);
  if (!_Poles) SetControlPoints(nullptr);
  _PreparationPending = false;
}

int QelFitKVOneStepCx2::Run() {
  // The caller is not told the capacity of the flags it takes back, and counts on one per pole of
  // the knots: they are given room first, so that a run that stops or raises before its fit hands
  // back no fewer.
  if (_Knots) _Flags.Reserve(_Knots->GetNumberOfControlPoints());
  if (!_Knots || !_Params || !_Data || _N < 2) return 0;    // a fit needs both ends
  if ((_ColumnMode ? _Rows : _Columns) < 2 * _N) return 0;  // too few conditions in the data
  if (_PreparationPending) Prepare();
  if (!_Poles || !_Normal || !_Fit) return 0;
  _Poles->SetNumberOfElements(_Knots->GetNumberOfControlPoints());

  bool withinTolerance = true;
  int solved = 1;
  for (int s = 0; s < _CurveCount; ++s) {
    _CurveCounters[s] = 0;
    const int stride = _ColumnMode ? 3 * _Columns : 0;
    _Fit->TransMultiply(_Data + _Offsets[s], _Poles->GetCoords(), 3, 1, 1, stride);
    solved = _Normal->Solve(*_Poles);
    if (!solved) return -1;
    _Fit->Multiply(*_Poles, _Residuals);
    if (!CountFailures(s)) withinTolerance = false;
  }
  return withinTolerance ? solved : 0;
}

bool QelFitKVOneStepCx2::CountFailures(int curve) {
  const int n = _N;
  const int step = _ColumnMode ? 3 * _Columns : 3;
  const double* data = _Data + _Offsets[curve];
  for (int k = 0; k < 2 * n; ++k) {
    _Residuals[k] -= QelMathVector(data + k * step);
  }

  const double squaredTolerance = _Tolerance * _Tolerance;
  const double* weights = _Weights.Current();
  const double* knots = _Knots->GetKnots();
  const int lastArc = _Knots->GetNumberOfArcs() - 1;
  bool within = true;
  // Positions, then derivatives measured like displacements over the local spacing.
  for (int pass = 0; pass < 2; ++pass) {
    int arc = 0;
    for (int i = 0; i < n; ++i) {
      if (arc < lastArc && _Params[i] > knots[arc + 1]) ++arc;
      const int k = pass * n + i;
      const double bound = pass == 0 ? squaredTolerance : squaredTolerance / weights[k];
      if (QelMathVector(_Residuals[k] - QelMathPoint()).SquareNorm() > bound) {
        ++_CurveCounters[curve];
        if (_ArcCounters) ++_ArcCounters[arc];
        within = false;
      }
    }
  }
  return within;
}

}  // namespace

QelFitKVOneStep* CreateQelFitKVOneStep() { return new QelFitKVOneStepCx2(); }

}  // namespace galvorn
