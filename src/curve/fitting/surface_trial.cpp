/*
 * Fits the poles of a tensor surface to points and tangents by banded least squares, one direction
 * at a time, and counts the tolerance failures on each knot arc. Run first calls Prepare, which
 * estimates missing cross derivatives and builds the matrices marked for it. FitPass then solves
 * one direction and judges it, and Combine solves the other once both are accepted. Each
 * direction's status outlasts a run, so after a refusal the caller can set new knots for that
 * direction and run again, without a new pass for the accepted one.
 */
#include "galvorn/curve/fitting/surface_trial.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "curve/fitting/fit_matrices.h"
#include "curve/fitting/lent_array.h"
#include "galvorn/core/object.h"
#include "galvorn/curve/fitting/assembly.h"
#include "galvorn/curve/fitting/work_arrays.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/numerics/matrix/band_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

constexpr int kU = 0;
constexpr int kV = 1;

/// The matrix, made on first use.
QelMathMxNBandMatrix* OwnMatrix(std::unique_ptr<QelMathMxNBandMatrix>& matrix) {
  if (!matrix) matrix = std::make_unique<QelMathMxNBandMatrix>();
  return matrix.get();
}

/// What one direction of the fit holds.
struct FitDirection {
  const QelKnotVector* knots = nullptr;
  const double* params = nullptr;
  int n = 0;
  double scale = 0;  // h of the banded fit
  // The caller's array, with room for one count per arc; FitPass clears and refills it.
  int* arcCounters = nullptr;
  LentArray<double> weights;            // values, then derivatives: 2n
  LentArray<int> flags;                 // one per pole, 0 for those that the end conditions fix
  QelMathMxNBandMatrix* fit = nullptr;  // the caller's, or `ownFit`
  QelMathMxNBandMatrix* normal = nullptr;
  std::unique_ptr<QelMathMxNBandMatrix> ownFit;
  std::unique_ptr<QelMathMxNBandMatrix> ownNormal;
  // Prepare clears each of these two flags only after the build it stands for has finished, so a
  // build that raises is done again at the next run.
  bool rebuildParameterSpline = true;
  bool rebuildBandedMatrices = true;
  // Kept between runs. kFailed also stands for "not fitted yet" and is what makes Run give the
  // direction a pass.
  int status = QelFitSurToPt_Tg::kFailed;

  // The parameter spline, on which the cross derivatives are estimated.
  QelMathMxNBandMatrix values;
  QelMathMxNBandMatrix derivatives;
  QelMathMxNBandMatrix gram;
};

class QelFitSurToPt_TgCx2 final : public QelFitSurToPt_Tg {
 public:
  explicit QelFitSurToPt_TgCx2(QelSoftwareConfiguration* configuration) {
    _SoftwareConfiguration.SetSoftwareConfiguration(configuration);
  }

  int Run() override;

  void SetFactory(QelGeoFactory* factory) override { _Factory = factory; }
  void SetKnotVectorU(const QelKnotVector* knots, int* arcCounters, int rebuild) override {
    SetKnotVector(_Directions[kU], knots, arcCounters, rebuild);
  }
  void SetKnotVectorV(const QelKnotVector* knots, int* arcCounters, int rebuild) override {
    SetKnotVector(_Directions[kV], knots, arcCounters, rebuild);
  }
  void SetControlPointGrid(QelMathGridOfPoints* grid) override { _Poles = grid; }
  void SetDataGrid(QelMathGridOfPoints* grid, int hasCrossDerivatives, int nU, int nV,
                   const double* paramsU, const double* paramsV) override;
  void SetParametersU(const double* params) override { _Directions[kU].params = params; }
  void SetParametersV(const double* params) override { _Directions[kV].params = params; }
  void SetTolerances(double tolerance, double, double scaleU, double scaleV) override {
    _Tolerance = tolerance;
    _Directions[kU].scale = scaleU;
    _Directions[kV].scale = scaleV;
  }
  void SetAcceptOutOfTolerance(int accept) override { _AcceptOutOfTolerance = accept != 0; }
  void SetWorkStorage(QelMathMxNBandMatrix* fitU, QelMathMxNBandMatrix* fitV,
                      QelMathMxNBandMatrix* normalU, QelMathMxNBandMatrix* normalV,
                      const QelFitSurCapacities& capacities, double* weightsU, double* weightsV,
                      int* flagsU, int* flagsV) override;
  void GetWorkStorage(QelFitSurCapacities& capacities, double*& weightsU, double*& weightsV,
                      int*& flagsU, int*& flagsV) override;
  int GetStatusU() override { return _Directions[kU].status; }
  int GetStatusV() override { return _Directions[kV].status; }

 private:
  static void SetKnotVector(FitDirection& direction, const QelKnotVector* knots, int* arcCounters,
                            int rebuild) {
    direction.knots = knots;
    // A null array keeps the former one, which must then have room for the arcs of the new knots.
    if (arcCounters) direction.arcCounters = arcCounters;
    // With 0 the caller states that the matrices in use already belong to these knots, and Prepare
    // leaves them alone.
    direction.rebuildBandedMatrices = rebuild != 0;
    // New knots void this direction's acceptance even where its matrices stay. The other direction
    // keeps its status and so needs no new pass.
    direction.status = kFailed;
  }

  /// Lends a direction its matrices and arrays. The fit is built again where any of them is not
  /// what it was built on, as after a run that raised, whose larger arrays are dropped.
  static void Lend(FitDirection& direction, QelMathMxNBandMatrix* fit, QelMathMxNBandMatrix* normal,
                   double* weights, int weightCapacity, int* flags, int flagCapacity);

  bool ReachesScaleLevel() const {
    // Without a configuration the level counts as not reached: Prepare then passes a resolution of
    // 0, and FitPass counts the border derivatives too.
    QelSoftwareConfiguration* configuration = _SoftwareConfiguration.GetSoftwareConfiguration();
    return configuration && GetVyrLevel(configuration, "Vyr_Versionning_GlobDef_XScale1") >=
                                QelVyrVersionLevel_GlobDef_XScale1;
  }

  bool Prepare();
  void BuildParameterSpline(FitDirection& direction);
  bool EstimateCrossDerivatives();
  /// Fits every column (U) or row (V) of the data and counts the failures on the arcs.
  bool FitPass(int which);
  /// Fits the poles of the other direction from those of an accepted pass.
  bool Combine(int which);

  QelGeoFactory* _Factory = nullptr;
  QelFrFConfiguration _SoftwareConfiguration;
  std::array<FitDirection, 2> _Directions;
  // Holds the half-fitted poles of a pass as well as the final ones, so its size changes during a
  // run. Its content is the surface only when Combine has succeeded.
  QelMathGridOfPoints* _Poles = nullptr;
  std::array<QelMathGridOfPoints, 3> _Work;
  QelMathGridOfPoints* _Data = nullptr;
  double _Tolerance = 0;
  QelWorkArray<double> _Knots;
  QelWorkArray<int> _Multiplicities;  // of the capacity of `_Knots`
  bool _EstimateCrossDerivatives = true;
  bool _EstimationPending = false;
  bool _AcceptOutOfTolerance = false;
};

void QelFitSurToPt_TgCx2::SetDataGrid(QelMathGridOfPoints* grid, int hasCrossDerivatives, int nU,
                                      int nV, const double* paramsU, const double* paramsV) {
  _Data = grid;
  const bool formerEstimate = _EstimateCrossDerivatives;
  _EstimateCrossDerivatives = hasCrossDerivatives == 0;
  _EstimationPending = _EstimateCrossDerivatives;
  const std::array<std::pair<int, const double*>, 2> given = {{{nU, paramsU}, {nV, paramsV}}};
  for (int d = 0; d < 2; ++d) {
    FitDirection& direction = _Directions[d];
    // Null parameters keep the former ones and their count. The spline on them is still good if
    // estimates were on before; if they were off, it was not kept up and is marked now. So data
    // with cross derivatives and parameters, followed by data without either, has its spline built
    // at the next run on the parameters kept from the first call.
    if (given[d].second) {
      direction.n = given[d].first;
      direction.params = given[d].second;
      direction.rebuildParameterSpline = _EstimateCrossDerivatives;
    } else if (!formerEstimate) {
      direction.rebuildParameterSpline = _EstimateCrossDerivatives;
    }
  }
}

void QelFitSurToPt_TgCx2::Lend(FitDirection& direction, QelMathMxNBandMatrix* fit,
                               QelMathMxNBandMatrix* normal, double* weights, int weightCapacity,
                               int* flags, int flagCapacity) {
  // Null matrices are the operator's own, which keep what was built on them.
  if (!fit) fit = OwnMatrix(direction.ownFit);
  if (!normal) normal = OwnMatrix(direction.ownNormal);
  // The comparison has to come before the assignments below, which overwrite what the matrices
  // were built on. Lending the same four pointers again keeps the built fit.
  const bool same = fit == direction.fit && normal == direction.normal &&
                    weights == direction.weights.Current() && flags == direction.flags.Current();
  if (!same) direction.rebuildBandedMatrices = true;
  direction.fit = fit;
  direction.normal = normal;
  direction.weights.Lend(weights, weightCapacity);
  direction.flags.Lend(flags, flagCapacity);
}

void QelFitSurToPt_TgCx2::SetWorkStorage(QelMathMxNBandMatrix* fitU, QelMathMxNBandMatrix* fitV,
                                         QelMathMxNBandMatrix* normalU,
                                         QelMathMxNBandMatrix* normalV,
                                         const QelFitSurCapacities& capacities, double* weightsU,
                                         double* weightsV, int* flagsU, int* flagsV) {
  Lend(_Directions[kU], fitU, normalU, weightsU, capacities.weightsU, flagsU, capacities.flagsU);
  Lend(_Directions[kV], fitV, normalV, weightsV, capacities.weightsV, flagsV, capacities.flagsV);
}

void QelFitSurToPt_TgCx2::GetWorkStorage(QelFitSurCapacities& capacities, double*& weightsU,
                                         double*& weightsV, int*& flagsU, int*& flagsV) {
  FitDirection& u = _Directions[kU];
  FitDirection& v = _Directions[kV];
  u.weights.HandBack(weightsU, capacities.weightsU);
  u.flags.HandBack(flagsU, capacities.flagsU);
  v.weights.HandBack(weightsV, capacities.weightsV);
  v.flags.HandBack(flagsV, capacities.flagsV);
}

// Degree 4 with a knot between every other pair of parameters, or one arc when there are few.
void QelFitSurToPt_TgCx2::BuildParameterSpline(FitDirection& direction) {
  const int n = direction.n;
  const double* t = direction.params;
  // For n = 10 this gives 5 knots with end multiplicity 5: degree 4 and 8 coefficients, fewer than
  // the 10 samples, hence a least-squares fit. For n = 7 it gives one arc with end multiplicity 6:
  // degree 5 and 6 coefficients. Run refuses n below 2, which keeps the multiplicity at 1 or more.
  const bool several = n - 5 > 2;
  const int count = several ? n - 5 : 2;
  const int endMultiplicity = several ? 5 : n - 1;
  // Both directions use these arrays in turn, so their content is good only until the next call.
  ReserveWorkArrays(_Knots.data, _Multiplicities.data, _Knots.capacity, count);
  for (int j = 0; j < count; ++j) _Multiplicities.data[j] = 1;
  _Multiplicities.data[0] = _Multiplicities.data[count - 1] = endMultiplicity;
  _Knots.data[0] = t[0];
  _Knots.data[count - 1] = t[n - 1];
  // Inner knots lie midway between neighbouring parameters and leave out those near the ends. For
  // n = 10 they fall between t[3] and t[4], t[4] and t[5], and t[5] and t[6].
  for (int j = 1; j < count - 1; ++j) _Knots.data[j] = (t[j + 2] + t[j + 3]) / 2;

  std::unique_ptr<QelError> error;
  const QelTolerance* tolerance = &QelToleranceOf(_Factory);
  const QelKnotVector knots(tolerance, error, endMultiplicity - 1, 0, count, _Knots.data,
                            _Multiplicities.data, 0);
  // The knot vector reports bad input through this pointer, so it has to be looked at before the
  // knots are used.
  if (error) error->Throw({"FrFFitting.m/src/QelFitSurToPt_TgCx2", 331});
  BasisValuesForAllArcs(&knots, n, t, &direction.values, &direction.derivatives);
  // The normal matrix of the least-squares fit, kept so that each later estimate on the same
  // parameters needs only the solves.
  direction.values.TransGramProduct(direction.gram, 1.0, 0, -1);
}

// The cross derivative dv(Qu) + du(Qv) - du dv(Q), each derivative taken on the least-squares
// tensor fit in the parameter splines, written into the cross block of the data grid.
bool QelFitSurToPt_TgCx2::EstimateCrossDerivatives() {
  if (!_Poles || !_Data) return false;
  const FitDirection& u = _Directions[kU];
  const FitDirection& v = _Directions[kV];
  const int nU = u.n, nV = v.n;
  // By their use below, these are the numbers of spline coefficients, which are smaller than nU
  // and nV.
  const int mU = u.values.GetNumberOfRows(), mV = v.values.GetNumberOfRows();
  for (QelMathGridOfPoints& grid : _Work) grid.SetSize(nU, nV);
  _Poles->SetSize(nU, nV);
  // A row of the data grid holds nV points and then nV V derivatives, 3 doubles each. With nU = 3
  // and nV = 4 a row has 24 doubles, the V derivatives start at 12 and the U derivatives at 72.
  const int dataRow = 6 * nV;  // doubles between the rows of a block of the data grid
  const double* points = _Data->GetCoords();
  const double* alongV = points + 3 * nV;
  const double* alongU = points + nU * dataRow;

  // The larger count is taken in each direction because the buffers hold samples and coefficients
  // by turns: mU x nV, mU x mV and nU x mV points in the steps below.
  std::vector<double> scratch(3 * std::max(mU, nU) * std::max(mV, nV));
  std::vector<double> fitted(3 * std::max(mU, nU) * std::max(mV, nV));
  std::vector<double> mixed(3 * nU * nV), byV(3 * nU * nV), byU(3 * nU * nV);

  // Points: the tensor fit, then its mixed derivative.
  u.values.TransMultiply(points, scratch.data(), 3 * nV, 1, 1, dataRow);
  v.values.TransMultiply(scratch.data(), fitted.data(), 3, mU);
  // The solves turn the products with the basis into coefficients, along U and then along V. Every
  // failure returns before the cross block is written, so the data grid is then unchanged.
  if (!u.gram.Solve(fitted.data(), 3 * mV) || !v.gram.Solve(fitted.data(), 3, mU)) return false;
  u.derivatives.Multiply(fitted.data(), scratch.data(), 3 * mV);
  v.derivatives.Multiply(scratch.data(), mixed.data(), 3, nU);

  // U derivatives fitted along V, and differentiated along V.
  for (int i = 0; i < nU; ++i) {
    std::copy_n(alongU + i * dataRow, 3 * nV, byV.data() + 3 * nV * i);
  }
  v.values.TransMultiply(byV.data(), scratch.data(), 3, nU);
  if (!v.gram.Solve(scratch.data(), 3, nU)) return false;
  v.derivatives.Multiply(scratch.data(), byV.data(), 3, nU);

  // V derivatives fitted along U, and differentiated along U.
  u.values.TransMultiply(alongV, scratch.data(), 3 * nV, 1, 1, dataRow);
  if (!u.gram.Solve(scratch.data(), 3 * nV)) return false;
  u.derivatives.Multiply(scratch.data(), byU.data(), 3 * nV);

  for (int i = 0; i < nU; ++i) {
    for (int j = 0; j < nV; ++j) {
      // For data that the splines reproduce, the three terms agree and the sum is their common
      // value: Q = uv gives 1 + 1 - 1 = 1. Subtracting the tensor term keeps what both one-way
      // estimates share from counting twice.
      const int k = 3 * (i * nV + j);
      (*_Data)(nU + i, nV + j) =
          QelMathPoint(byV[k] + byU[k] - mixed[k], byV[k + 1] + byU[k + 1] - mixed[k + 1],
                       byV[k + 2] + byU[k + 2] - mixed[k + 2]);
    }
  }
  return true;
}

bool QelFitSurToPt_TgCx2::Prepare() {
  const double r = ReachesScaleLevel() ? QelToleranceOf(_Factory).GetResolution() : 0;
  bool rebuilt = false;
  for (FitDirection& direction : _Directions) {
    if (!direction.rebuildParameterSpline) continue;
    BuildParameterSpline(direction);
    direction.rebuildParameterSpline = false;
    rebuilt = true;
  }
  // Data set without cross derivatives get them at the next run, whatever was rebuilt.
  if ((rebuilt || _EstimationPending) && _EstimateCrossDerivatives) {
    // On failure the pending mark stays set, so the next run tries the estimate again.
    if (!EstimateCrossDerivatives()) return false;
    _EstimationPending = false;
  }
  for (FitDirection& direction : _Directions) {
    if (!direction.rebuildBandedMatrices) continue;
    // Matrices the caller did not give are the operator's own.
    if (!direction.fit) direction.fit = OwnMatrix(direction.ownFit);
    if (!direction.normal) direction.normal = OwnMatrix(direction.ownNormal);
    double* weights = direction.weights.Reserve(2 * direction.n);
    // Run has tested the knots for null before it calls Prepare.
    int* flags = direction.flags.Reserve(direction.knots->GetNumberOfControlPoints());
    BuildValueAndDerivativeFit(direction.n, direction.params, direction.scale, *direction.knots,
                               *direction.fit, *direction.normal, weights, flags, r, 0);
    direction.rebuildBandedMatrices = false;
  }
  return true;
}

bool QelFitSurToPt_TgCx2::FitPass(int which) {
  FitDirection& own = _Directions[which];
  const FitDirection& u = _Directions[kU];
  const FitDirection& v = _Directions[kV];
  const int nU = u.n, nV = v.n;
  const int direction = which == kU ? QelMathMxNBandMatrix::kAlongU : QelMathMxNBandMatrix::kAlongV;

  // Starts from the data and not from earlier poles, so nothing in the pole grid has to survive
  // between runs. For U, the 2nU data rows become one row per U pole while the 2nV columns stay.
  // The return value tells only whether the system could be solved; the verdict on tolerance goes
  // into the status.
  own.fit->TransMultiply(*_Data, *_Poles, direction);
  if (!own.normal->Solve(*_Poles, direction)) return false;
  // Along U: values and fitted V derivatives in the first work grid, U derivatives in the second.
  // Along V: values and fitted U derivatives in the first, V derivatives in the second.
  own.fit->Multiply(*_Poles, _Work[0], direction, 0, own.n);
  own.fit->Multiply(*_Poles, _Work[1], direction, own.n, own.n);

  const bool newBorders = ReachesScaleLevel();
  // Both directions' weights are read whichever pass this is, which is why Prepare handles both
  // directions before the first pass.
  const double* weightsU = u.weights.Current();
  const double* weightsV = v.weights.Current();
  const double squaredTolerance = _Tolerance * _Tolerance;
  const int arcs = own.knots->GetNumberOfArcs();
  std::fill(own.arcCounters, own.arcCounters + arcs, 0);
  const double* knots = own.knots->GetKnots();
  // The arc only moves forward, so the parameters must not decrease. One that lies on an inner
  // knot counts for the arc before it: knots 0, 1, 2 and parameters 0, 0.5, 1, 1.5, 2 give arcs 0,
  // 0, 0, 1, 1.
  int arc = 0;
  for (int a = 0; a < own.n; ++a) {
    while (arc < arcs - 1 && own.params[a] > knots[arc + 1]) ++arc;
    const int others = which == kU ? nV : nU;
    for (int b = 0; b < others; ++b) {
      const int i = which == kU ? a : b;
      const int j = which == kU ? b : a;
      const QelMathPoint& fittedPoint = _Work[0](i, j);
      // The derivative in the pass direction comes from the second work grid; the other one was
      // fitted like a value and lies in the second half of the first grid.
      const QelMathPoint fittedU = which == kU ? _Work[1](i, j) : _Work[0](nU + i, j);
      const QelMathPoint fittedV = which == kU ? _Work[0](i, nV + j) : _Work[1](i, j);
      const double dP = ((*_Data)(i, j) - fittedPoint).SquareNorm();
      const double dU = ((*_Data)(nU + i, j) - fittedU).SquareNorm();
      const double dV = ((*_Data)(i, nV + j) - fittedV).SquareNorm();
      // Under the new rule the cross direction's derivatives on the borders do not count.
      const bool crossBorder = which == kU ? (j == 0 || j == nV - 1) : (i == 0 || i == nU - 1);
      const bool crossCounts = !newBorders || !crossBorder;
      // A sample can add up to 3 to its arc: one for the point and one for each derivative. The
      // counter is therefore not a number of samples.
      int failures = dP > squaredTolerance ? 1 : 0;
      // Distances are squared, so the limit is divided by the weight itself. With a tolerance of
      // 0.1 and a weight of 4 it is 0.01 / 4 = 0.0025, a derivative error of 0.05.
      if (which == kU || crossCounts) failures += dU > squaredTolerance / weightsU[nU + i];
      if (which == kV || crossCounts) failures += dV > squaredTolerance / weightsV[nV + j];
      own.arcCounters[arc] += failures;
    }
  }
  const bool within =
      std::all_of(own.arcCounters, own.arcCounters + arcs, [](int c) { return !c; });
  // Accepting out of tolerance changes only the status; the arc counters still show where the fit
  // fails.
  own.status = within ? kWithinTolerance : _AcceptOutOfTolerance ? kBeyondTolerance : kFailed;
  return true;
}

bool QelFitSurToPt_TgCx2::Combine(int which) {
  const FitDirection& other = _Directions[which == kU ? kV : kU];
  const int direction = which == kU ? QelMathMxNBandMatrix::kAlongV : QelMathMxNBandMatrix::kAlongU;
  // Works in place on the poles that the pass has just solved, so it must follow FitPass directly.
  // For a U pass the 2nV columns become one per V pole. Deviations are not measured again here.
  other.fit->TransMultiply(*_Poles, direction);
  return other.normal->Solve(*_Poles, direction) != 0;
}

int QelFitSurToPt_TgCx2::Run() {
  const QelRunLevel runLevel(_SoftwareConfiguration.GetSoftwareConfiguration());
  FitDirection& u = _Directions[kU];
  FitDirection& v = _Directions[kV];
  for (const FitDirection& d : _Directions) {
    // Tested before Prepare, which reads the knots and parameters without looking.
    if (!d.knots || !d.params || !d.arcCounters || d.n < 2) return kMissingInput;
  }
  if (!Prepare()) return kFailed;
  // Matrices can still be null here: a direction set with rebuild 0 and never lent any is passed
  // over by Prepare.
  if (!u.fit || !v.fit || !u.normal || !v.normal || !_Poles || !_Data) return kMissingInput;
  if (!_EstimateCrossDerivatives) {
    for (QelMathGridOfPoints& grid : _Work) grid.SetSize(u.n, v.n);
    _Poles->SetSize(u.n, v.n);
  }

  if (u.status == kFailed) {
    _Poles->SetSize(u.knots->GetNumberOfControlPoints(), 2 * v.n);
    if (!FitPass(kU)) return kFailed;
    // V was accepted in an earlier run, so its matrices can finish the poles of this U pass at
    // once.
    if (u.status != kFailed && v.status != kFailed) {
      if (Combine(kU)) return u.status;
      // The solve that failed was V's, so V loses its acceptance. U keeps its own only if it was
      // within tolerance.
      v.status = kFailed;
      if (u.status == kBeyondTolerance) u.status = kFailed;
      return kFailed;
    }
  }
  // U was refused while V stands accepted, so a V pass would bring nothing new; the caller is
  // expected back with other U knots.
  if (v.status != kFailed) return kNotAccepted;

  // Also reached when U has just been refused and V is still open, so that one run fills the arc
  // counters of both directions.
  _Poles->SetSize(2 * u.n, v.knots->GetNumberOfControlPoints());
  if (!FitPass(kV)) return kFailed;
  if (u.status == kFailed || v.status == kFailed) return kNotAccepted;
  // After U was accepted and V refused, new V knots lead straight here: the U pass is skipped, V
  // is fitted, and Combine solves along U with the matrices kept from before.
  if (Combine(kV)) return std::max(u.status, v.status);
  // The mirror of the case above: here the failed solve was U's.
  u.status = kFailed;
  if (v.status == kBeyondTolerance) v.status = kFailed;
  return kFailed;
}

}  // namespace

// The caller owns the returned operator and must set knots, arc counters, parameters and both
// grids before Run.
QelFitSurToPt_Tg* CreateQelFitSurToPt_Tg(QelSoftwareConfiguration* configuration) {
  return new QelFitSurToPt_TgCx2(configuration);
}

}  // namespace galvorn
