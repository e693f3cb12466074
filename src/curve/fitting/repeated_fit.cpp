/*
 * Fits a NURBS curve or surface to points and derivatives, and can repeat the fit cheaply when
 * only part of the input changes. Building the object prepares a conversion matrix per direction;
 * running it arranges the samples in a data grid, multiplies the grid by those matrices to get the
 * poles, and writes them to the target. Setters rebuild just the matrices that depend on what
 * changed, and the data grid may be cached between runs. The deviation queries measure the target
 * as it stands, so they describe a fit only after it has run. Sample arrays, parameters, knots,
 * tolerance and target are borrowed and must outlive the object's use of them.
 */
#include "galvorn/curve/fitting/repeated_fit.h"

#include <memory>
#include <vector>

#include "curve/fitting/deviation_scans.h"
#include "curve/fitting/fit_matrices.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

/// The data of one direction: its parameters, knots, scale and the maps built from them.
struct Direction {
  // The parameters and knots are not owned, and the scale stays 0 until it is assigned from
  // outside. It must be set before either map is built, since both take it as input.
  const double* params = nullptr;
  const QelKnotVector* knots = nullptr;
  int n = 0;
  int poles = 0;
  double scale = 0;
  std::unique_ptr<QelMathMxNMatrix> conversion;       // poles x 2n; transposed along V
  std::unique_ptr<QelMathMxNMatrix> differentiation;  // n x n, surface only; transposed along V

  Direction() = default;
  Direction(const double* parameters, const QelKnotVector* knotVector, int count)
      : params(parameters), knots(knotVector), n(count) {}

  // Reads the pole count afresh from the knots, so a knot vector with another number of poles is
  // accepted. Null knots raise before the previous map is replaced.
  void BuildConversion(const QelTolerance& tolerance, bool transposed) {
    if (!knots) QelVyrRaiseNull();
    poles = knots->GetNumberOfControlPoints();
    conversion = std::make_unique<QelMathMxNMatrix>(poles, 2 * n);
    ComputeConversionMatrix(n, params, knots, scale, conversion.get(), tolerance);
    if (transposed) conversion->Transpose();
  }
  void BuildDifferentiation(bool transposed) {
    differentiation = std::make_unique<QelMathMxNMatrix>(n, n);
    ComputeDifferentiationMatrix(n, params, knots, scale, differentiation.get());
    if (transposed) differentiation->Transpose();
  }
};

// Serves both forms, chosen once by the constructor through `_IsSurface`. In the curve form the V
// direction stays empty and its maps null, so a method must test the flag before using V.
class QelFitToPtsAndDerivCx2 final : public QelFitToPtsAndDeriv {
 public:
  /// The curve form.
  QelFitToPtsAndDerivCx2(const QelTolerance& tolerance, const QelMathPoint* points,
                         const QelMathVector* derivatives, double weight,
                         const QelKnotVector* knots, int n, const double* params,
                         QelNurbsCurve* curve)
      : _Tolerance(&tolerance), _Points(points), _DerivativesU(derivatives), _Curve(curve) {
    // The direction is filled first because the check of the samples takes its count from it. The
    // scale then has to precede the conversion map that uses it.
    _U = Direction(params, knots, n);
    RequireFiniteSamples(points, derivatives, nullptr);
    _U.scale = DerivativeScale(knots, weight);
    _U.BuildConversion(*_Tolerance, false);
  }

  /// The surface form.
  QelFitToPtsAndDerivCx2(const QelTolerance& tolerance, const QelMathPoint* points,
                         const QelMathVector* du, const QelMathVector* dv, double weightU,
                         double weightV, const QelKnotVector* knotsU, const QelKnotVector* knotsV,
                         int nU, int nV, const double* paramsU, const double* paramsV,
                         QelNurbsSurface* surface)
      : _Tolerance(&tolerance),
        _Points(points),
        _DerivativesU(du),
        _DerivativesV(dv),
        _Surface(surface),
        _IsSurface(true) {
    _U = Direction(paramsU, knotsU, nU);
    _V = Direction(paramsV, knotsV, nV);
    RequireFiniteSamples(points, du, dv);
    _U.scale = DerivativeScale(knotsU, weightU);
    _V.scale = DerivativeScale(knotsV, weightV);
    // U is applied from the left of the data grid and V from the right, which is why only the V
    // maps are transposed.
    _U.BuildConversion(*_Tolerance, false);
    _V.BuildConversion(*_Tolerance, true);
    _U.BuildDifferentiation(false);
    _V.BuildDifferentiation(true);
  }

  void Run() override { _IsSurface ? RunSurfaceFit() : RunCurveFit(); }

  /// Points and derivatives that are no number raise `QelFrFOpeInputError` 0x20008 before any is
  /// stored: n of them for a curve, nU x nV for a surface. Null arrays are left to the fit.
  void RequireFiniteSamples(const QelMathPoint* points, const QelMathVector* du,
                            const QelMathVector* dv) const {
    const int count = _IsSurface ? _U.n * _V.n : _U.n;
    for (int i = 0; i < count; ++i) {
      if (points) QelRequireFinite(points[i], "points", QelInputErrorClass::kOperator);
      if (du) QelRequireFinite(du[i], "du", QelInputErrorClass::kOperator);
      if (dv) QelRequireFinite(dv[i], "dv", QelInputErrorClass::kOperator);
    }
  }

  // Switching on allocates an empty grid and marks it for filling; the next run stores the data
  // there. Calling it again with a nonzero value also discards the stored content, and zero frees
  // the grid.
  void SetKeepData(int keep) override {
    _CacheValid = false;
    _KeepRequested = keep != 0;
    if (!keep) {
      _Cache.reset();
    } else if (!_Cache) {
      _Cache = std::make_unique<QelMathGridOfPoints>();
    }
  }

  void SetKnotVectors(const QelKnotVector* knotsU, const QelKnotVector* knotsV) override {
    if (!knotsU) QelVyrnull();
    _U.knots = knotsU;
    // Only the conversion map is rebuilt. The data grid depends on the samples, the scale and the
    // differentiation maps, none of which change here, so a valid cache is kept.
    if (knotsU) _U.BuildConversion(*_Tolerance, false);
    if (!_IsSurface) return;
    if (!knotsV) QelVyrnull();
    _V.knots = knotsV;
    if (knotsV) _V.BuildConversion(*_Tolerance, true);
  }

  void SetPointsAndVectors(const QelMathPoint* points, const QelMathVector* du,
                           const QelMathVector* dv) override {
    // The check comes before any member changes, so if it raises, the previous samples and cache
    // remain in use. The sample counts are fixed at construction, so the new arrays must have the
    // same size as the old ones.
    RequireFiniteSamples(points, du, _IsSurface ? dv : nullptr);
    DataChanged();
    _Points = points;
    _DerivativesU = du;
    if (_IsSurface) _DerivativesV = dv;
  }

  void SetDerivativeWeights(double weightU, double weightV) override {
    // The v weight of a curve is read by nothing.
    QelRequireFinite(weightU, "weightU", QelInputErrorClass::kOperator);
    // Both weights are checked before the first is applied, so a bad V weight cannot leave U
    // already changed.
    if (_IsSurface) QelRequireFinite(weightV, "weightV", QelInputErrorClass::kOperator);
    // The scale multiplies the derivatives stored in the data grid, so a cached grid no longer
    // fits the new weights. The maps below also depend on the scale and are rebuilt after it.
    DataChanged();
    _U.scale = DerivativeScale(_U.knots, weightU);
    _U.BuildConversion(*_Tolerance, false);
    if (!_IsSurface) return;
    _V.scale = DerivativeScale(_V.knots, weightV);
    _V.BuildConversion(*_Tolerance, true);
    _U.BuildDifferentiation(false);
    _V.BuildDifferentiation(true);
  }

  int CheckPoints(double tolerance) override { return ScanPoints(tolerance, nullptr); }
  int CheckDerivatives(double tolerance) override { return ScanDerivatives(tolerance, nullptr); }

  void GetMaxPointDeviation(double* deviation, int* indexU, int* indexV) override {
    QelDeviationRecord record;
    ScanPoints(0, &record);
    Report(record, deviation, indexU, indexV);
  }

  void GetMaxDerivativeDeviation(double* deviation, int* indexU, int* indexV, double* alongU,
                                 double* alongV) override {
    QelDeviationRecord record;
    ScanDerivatives(0, &record);
    Report(record, deviation, indexU, indexV);
    // The components along the partials are written only for a surface and only when both outputs
    // are given; otherwise they keep the caller's values.
    if (_IsSurface && alongU && alongV) record.AlongPartials(*alongU, *alongV);
  }

 private:
  // Filling the cache clears the request, so it has to be raised again here; otherwise the cache
  // would stay invalid and later runs would rebuild the grid each time.
  void DataChanged() {
    _CacheValid = false;
    if (_Cache) _KeepRequested = true;
  }

  // A negative index in the record means that no deviation was recorded, and is reported as a
  // deviation of 0. The deviation output is required, while the indices are optional; for a curve
  // the V index is not written.
  void Report(const QelDeviationRecord& record, double* deviation, int* indexU, int* indexV) const {
    *deviation = record.indexU < 0 ? 0 : record.deviation.Norm();
    if (indexU) *indexU = record.indexU;
    if (_IsSurface && indexV) *indexV = record.indexV;
  }

  int ScanPoints(double tolerance, QelDeviationRecord* record) const {
    if (!_IsSurface) {
      return ScanCurvePointDeviations(_Curve, _U.n, _U.params, _Points, tolerance, record);
    }
    return ScanSurfacePointDeviations(_Surface, _U.n, _U.params, _V.n, _V.params, _Points,
                                      tolerance, record);
  }
  int ScanDerivatives(double tolerance, QelDeviationRecord* record) const {
    if (!_IsSurface) {
      return ScanCurveTangentDeviations(_Curve, _U.n, _U.params, _DerivativesU, tolerance, record);
    }
    return ScanSurfaceNormalDeviations(_Surface, _U.n, _U.params, _V.n, _V.params, _DerivativesU,
                                       _DerivativesV, tolerance, record);
  }

  /// The data grid from the cache, or built and then kept when asked.
  QelMathGridOfPoints DataGrid() {
    // Returned by value because the fits multiply the grid in place; working on the cached grid
    // itself would destroy the data for the next run.
    if (_CacheValid) return *_Cache;
    QelMathGridOfPoints grid = _IsSurface ? BuildSurfaceDataGrid() : BuildCurveDataGrid();
    if (_KeepRequested && _Cache) {
      *_Cache = grid;
      _CacheValid = true;
      _KeepRequested = false;
    }
    return grid;
  }

  QelMathGridOfPoints BuildCurveDataGrid() const;
  QelMathGridOfPoints BuildSurfaceDataGrid() const;
  void RunCurveFit();
  void RunSurfaceFit();

  const QelTolerance* _Tolerance;
  const QelMathPoint* _Points;
  const QelMathVector* _DerivativesU;
  const QelMathVector* _DerivativesV = nullptr;
  Direction _U;
  Direction _V;
  bool _KeepRequested = false;
  bool _CacheValid = false;
  std::unique_ptr<QelMathGridOfPoints> _Cache;
  QelNurbsCurve* _Curve = nullptr;
  QelNurbsSurface* _Surface = nullptr;
  bool _IsSurface = false;
};

// Stacks the points over the scaled derivatives in one column, to match the 2n columns of the
// conversion map. With n = 3, rows 0 to 2 are points and rows 3 to 5 derivatives.
QelMathGridOfPoints QelFitToPtsAndDerivCx2::BuildCurveDataGrid() const {
  const int n = _U.n;
  QelMathGridOfPoints grid(2 * n, 1);
  for (int i = 0; i < n; ++i) {
    grid(i, 0) = _Points[i];
    grid(n + i, 0) = QelMathPoint(_DerivativesU[i] * _U.scale);
  }
  return grid;
}

// Points, scaled derivatives and their cross derivatives, so that each direction's map sees values
// and scaled derivatives in both halves.
QelMathGridOfPoints QelFitToPtsAndDerivCx2::BuildSurfaceDataGrid() const {
  // The grid has four blocks: points at the top left, U derivatives below them, V derivatives to
  // their right, and cross derivatives in the remaining corner. The cross derivatives are
  // estimated from the samples, which needs both differentiation maps.
  const int nU = _U.n, nV = _V.n;
  std::vector<QelMathVector> cross(nU * nV);
  EstimateCrossDerivatives(nU, nV, _Points, _DerivativesU, _DerivativesV, _U.scale, _V.scale,
                           *_U.differentiation, *_V.differentiation, cross.data());
  QelMathGridOfPoints grid(2 * nU, 2 * nV);
  for (int i = 0; i < nU; ++i) {
    for (int j = 0; j < nV; ++j) {
      // Samples are stored with V running fastest: for nV = 4, the sample i = 2, j = 1 is at 9.
      const int k = i * nV + j;
      grid(i, j) = _Points[k];
      grid(nU + i, j) = QelMathPoint(_DerivativesU[k] * _U.scale);
      grid(i, nV + j) = QelMathPoint(_DerivativesV[k] * _V.scale);
      // Stored without a further factor, as both scales were already passed to the estimate.
      grid(nU + i, nV + j) = QelMathPoint(cross[k]);
    }
  }
  return grid;
}

void QelFitToPtsAndDerivCx2::RunCurveFit() {
  if (!_U.conversion || !_Curve) QelVyrRaiseNull();
  QelMathGridOfPoints grid = DataGrid();
  // A map of poles x 2n times a grid of 2n x 1 leaves one pole per row, which is then copied into
  // the set of points.
  grid.MatrixTimesGrid(*_U.conversion);
  QelMathSetOfPoints poles(_U.poles);
  for (int i = 0; i < _U.poles; ++i) poles[i] = grid(i, 0);
  _Curve->Set(*_U.knots, false, poles, nullptr, 1);
}

void QelFitToPtsAndDerivCx2::RunSurfaceFit() {
  if (!_U.conversion || !_V.conversion || !_Surface) QelVyrRaiseNull();
  QelMathGridOfPoints grid = DataGrid();
  grid.MatrixTimesGrid(*_U.conversion);
  // The grid is poles U x 2nV at this stage. The transposed V map is 2nV x poles V, so the product
  // is the net of poles, ready for the surface.
  grid.GridTimesMatrix(*_V.conversion);
  _Surface->Set(*_U.knots, *_V.knots, false, grid, nullptr, 1);
}

}  // namespace

// The caller owns the returned object. Construction already checks the samples and builds the
// conversion map, but the curve is not written until the fit is run.
QelFitToPtsAndDeriv* CreateQelFitToPtsAndDeriv(const QelTolerance& tolerance,
                                               const QelMathPoint* points,
                                               const QelMathVector* derivatives, double weight,
                                               const QelKnotVector* knots, int n,
                                               const double* params, QelNurbsCurve* curve) {
  return new QelFitToPtsAndDerivCx2(tolerance, points, derivatives, weight, knots, n, params,
                                    curve);
}

// Ownership is as for the curve form. The points and both derivative arrays hold nU * nV entries
// each, in the same order.
QelFitToPtsAndDeriv* CreateQelFitToPtsAndDeriv(const QelTolerance& tolerance,
                                               const QelMathPoint* points, const QelMathVector* du,
                                               const QelMathVector* dv, double weightU,
                                               double weightV, const QelKnotVector* knotsU,
                                               const QelKnotVector* knotsV, int nU, int nV,
                                               const double* paramsU, const double* paramsV,
                                               QelNurbsSurface* surface) {
  return new QelFitToPtsAndDerivCx2(tolerance, points, du, dv, weightU, weightV, knotsU, knotsV, nU,
                                    nV, paramsU, paramsV, surface);
}

}  // namespace galvorn
