/*
 * Fits a B-spline surface to a grid of points with U, V and cross derivatives by one matrix
 * product per direction. BuildCurveMatrices prepares the two matrices from knots, parameters and
 * derivative scales, and SetPointsAndDerivatives stores the data and estimates the cross
 * derivatives where none are given. Run gathers everything in one grid and turns it into poles;
 * the check methods then measure the surface against the same data. The operator keeps pointers to
 * the caller's arrays, knots and surface, so these must outlive its use.
 */
#include "galvorn/curve/fitting/surface_fit.h"

#include <memory>
#include <vector>

#include "curve/fitting/deviation_scans.h"
#include "curve/fitting/fit_matrices.h"
#include "galvorn/curve/fitting/assembly.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

// Samples lie row by row with V running fastest: sample (i, j) is at i * nV + j in the points and
// in the derivative arrays alike.
class QelFitSurfToPtsAndDerivCx2 final : public QelFitSurfToPtsAndDeriv {
 public:
  QelFitSurfToPtsAndDerivCx2(const QelMathPoint* points, const QelMathVector* du,
                             const QelMathVector* dv, const QelMathVector* duv, double weightU,
                             double weightV, const QelKnotVector* knotsU,
                             const QelKnotVector* knotsV, int nU, int nV, const double* paramsU,
                             const double* paramsV, QelNurbsSurface* surface)
      : _ParamsU(paramsU), _ParamsV(paramsV), _NU(nU), _NV(nV), _Surface(surface) {
    // The order matters: the scales go into the curve matrices, and SetPointsAndDerivatives reads
    // the stored knots when it has to build the differentiation matrices.
    _KnotsU = knotsU;
    _KnotsV = knotsV;
    _ScaleU = DerivativeScale(knotsU, weightU);
    _ScaleV = DerivativeScale(knotsV, weightV);
    BuildCurveMatrices();
    SetPointsAndDerivatives(points, du, dv, duv);
  }

  void Run() override;

  void SetKnotVectors(const QelKnotVector* knotsU, const QelKnotVector* knotsV) override {
    _KnotsU = knotsU;
    _KnotsV = knotsV;
    BuildCurveMatrices();
  }

  void SetPointsAndDerivatives(const QelMathPoint* points, const QelMathVector* du,
                               const QelMathVector* dv, const QelMathVector* duv) override;

  void SetDerivativeWeights(double weightU, double weightV) override {
    // Both before either is stored.
    QelRequireFinite(weightU, "weightU", QelInputErrorClass::kOperator);
    QelRequireFinite(weightV, "weightV", QelInputErrorClass::kOperator);
    // The scales are built into the curve matrices and applied again to the data in Run, so the
    // matrices must follow every change of weight. The estimated cross derivatives are stored
    // without the scales and need no new estimate.
    _ScaleU = DerivativeScale(_KnotsU, weightU);
    _ScaleV = DerivativeScale(_KnotsV, weightV);
    BuildCurveMatrices();
  }

  int CheckPoints(double tolerance) override {
    // Measures what the surface holds at the time of the call, so the result describes the fit
    // only once Run has set it.
    return ScanSurfacePointDeviations(_Surface, _NU, _ParamsU, _NV, _ParamsV, _Points, tolerance,
                                      nullptr);
  }
  int CheckNormals(double tolerance) override {
    return ScanSurfaceNormalDeviations(_Surface, _NU, _ParamsU, _NV, _ParamsV, _DerivativesU,
                                       _DerivativesV, tolerance, nullptr);
  }
  void GetMaxPointDeviation(double& maximum, int* i, int* j) override {
    QelDeviationRecord record;
    ScanSurfacePointDeviations(_Surface, _NU, _ParamsU, _NV, _ParamsV, _Points, 0, &record);
    Report(record, maximum, i, j);
  }
  void GetMaxNormalDeviation(double& maximum, int* i, int* j, double* alongU,
                             double* alongV) override {
    QelDeviationRecord record;
    ScanSurfaceNormalDeviations(_Surface, _NU, _ParamsU, _NV, _ParamsV, _DerivativesU,
                                _DerivativesV, 0, &record);
    Report(record, maximum, i, j);
    // The split along the partials needs both pointers; with one of them null, neither is written.
    if (alongU && alongV) record.AlongPartials(*alongU, *alongV);
  }

 private:
  static void Report(const QelDeviationRecord& record, double& maximum, int* i, int* j) {
    // A negative U index means that the record holds no deviation. The maximum is then 0, and the
    // negative index still goes out through i, which tells this case from a real sample.
    maximum = record.indexU < 0 ? 0 : record.deviation.Norm();
    if (i) *i = record.indexU;
    if (j) *j = record.indexV;
  }

  /// Each direction's map from values and scaled derivatives to poles; the V one transposed.
  void BuildCurveMatrices() {
    if (!_KnotsU || !_KnotsV) QelVyrRaiseNull();
    // One row per pole and 2n columns, the n values before the n derivatives: 6 poles and 4
    // parameters give 6 x 8. Run must lay out its grid in the same order.
    _CurveU = QelMathMxNMatrix(_KnotsU->GetNumberOfControlPoints(), 2 * _NU);
    _CurveV = QelMathMxNMatrix(_KnotsV->GetNumberOfControlPoints(), 2 * _NV);
    InitCurveMat(_NU, _ParamsU, _KnotsU, _ScaleU, &_CurveU);
    InitCurveMat(_NV, _ParamsV, _KnotsV, _ScaleV, &_CurveV);
    _CurveV.Transpose();
  }

  const QelMathPoint* _Points = nullptr;
  const QelMathVector* _DerivativesU = nullptr;
  const QelMathVector* _DerivativesV = nullptr;
  const QelMathVector* _GivenCross = nullptr;
  std::vector<QelMathVector> _EstimatedCross;  // exactly when none are given
  double _ScaleU = 0;
  double _ScaleV = 0;
  const double* _ParamsU;
  const double* _ParamsV;
  const QelKnotVector* _KnotsU = nullptr;
  const QelKnotVector* _KnotsV = nullptr;
  int _NU;
  int _NV;
  QelMathMxNMatrix _CurveU;
  QelMathMxNMatrix _CurveV;  // transposed
  std::unique_ptr<QelMathMxNMatrix> _DifferentiationU;
  std::unique_ptr<QelMathMxNMatrix> _DifferentiationV;  // transposed
  QelNurbsSurface* _Surface;
};

void QelFitSurfToPtsAndDerivCx2::SetPointsAndDerivatives(const QelMathPoint* points,
                                                         const QelMathVector* du,
                                                         const QelMathVector* dv,
                                                         const QelMathVector* duv) {
  // Points and derivatives that are no number are refused before any is stored.
  for (int k = 0; k < _NU * _NV; ++k) {
    for (const QelMathVector* vectors : {du, dv, duv}) {
      if (vectors) QelRequireFinite(vectors[k], "derivatives", QelInputErrorClass::kOperator);
    }
    if (points) QelRequireFinite(points[k], "points", QelInputErrorClass::kOperator);
  }
  _Points = points;
  _DerivativesU = du;
  _DerivativesV = dv;
  _GivenCross = duv;
  if (duv) {
    // Given cross derivatives make the estimate needless. Dropping the matrices also means that a
    // later call without duv builds them anew, on the knots held at that time.
    _DifferentiationU.reset();
    _DifferentiationV.reset();
    _EstimatedCross.clear();
    return;
  }
  // The differentiation matrices keep the knots they were built on.
  if (!_DifferentiationU) {
    _DifferentiationU = std::make_unique<QelMathMxNMatrix>();
    BuildDifferentiationMatrix(_NU, _ParamsU, _KnotsU, _DifferentiationU.get());
  }
  if (!_DifferentiationV) {
    _DifferentiationV = std::make_unique<QelMathMxNMatrix>();
    BuildDifferentiationMatrix(_NV, _ParamsV, _KnotsV, _DifferentiationV.get());
    // Transposed once, when it is built; later calls reuse the stored matrix as it is and must not
    // turn it again.
    _DifferentiationV->Transpose();
  }
  _EstimatedCross.resize(_NU * _NV);
  EstimateCrossDerivatives(_NU, _NV, points, du, dv, 1, 1, *_DifferentiationU, *_DifferentiationV,
                           _EstimatedCross.data());
}

void QelFitSurfToPtsAndDerivCx2::Run() {
  if (!_Surface) QelVyrRaiseNull();
  const QelMathVector* cross = _GivenCross ? _GivenCross : _EstimatedCross.data();
  // Four blocks of nU x nV: points, U derivatives below them, V derivatives to their right, cross
  // derivatives in the far corner. With nU = 3 and nV = 4, sample (1, 2) has k = 6 and fills (1,
  // 2), (4, 2), (1, 6) and (4, 6).
  QelMathGridOfPoints grid(2 * _NU, 2 * _NV);
  for (int i = 0; i < _NU; ++i) {
    for (int j = 0; j < _NV; ++j) {
      const int k = i * _NV + j;
      grid(i, j) = _Points[k];
      grid(_NU + i, j) = QelMathPoint(_DerivativesU[k] * _ScaleU);
      grid(i, _NV + j) = QelMathPoint(_DerivativesV[k] * _ScaleV);
      // The cross derivative is taken once in each direction, so it carries both scales: 0.5 and
      // 0.2 give a factor of 0.1.
      grid(_NU + i, _NV + j) = QelMathPoint(cross[k] * (_ScaleU * _ScaleV));
    }
  }
  // The first product reduces the 2nU rows to one per U pole, the second the 2nV columns to one
  // per V pole, so the grid ends up holding the poles themselves.
  grid.MatrixTimesGrid(_CurveU);
  grid.GridTimesMatrix(_CurveV);
  _Surface->Set(*_KnotsU, *_KnotsV, false, grid, nullptr, 1);
}

}  // namespace

// The caller owns the returned operator. Construction already builds the matrices and tests the
// data, but the surface is not written before Run.
QelFitSurfToPtsAndDeriv* CreateQelFitSurfToPtsAndDeriv(
    const QelMathPoint* points, const QelMathVector* du, const QelMathVector* dv,
    const QelMathVector* duv, double weightU, double weightV, const QelKnotVector* knotsU,
    const QelKnotVector* knotsV, int nU, int nV, const double* paramsU, const double* paramsV,
    QelNurbsSurface* surface) {
  return new QelFitSurfToPtsAndDerivCx2(points, du, dv, duv, weightU, weightV, knotsU, knotsV, nU,
                                        nV, paramsU, paramsV, surface);
}

QelFitSurfToPtsAndDeriv* CreateQelFitSurfToPtsAndDeriv(
    const QelMathPoint* points, const QelMathVector* du, const QelMathVector* dv, double weightU,
    double weightV, const QelKnotVector* knotsU, const QelKnotVector* knotsV, int nU, int nV,
    const double* paramsU, const double* paramsV, QelNurbsSurface* surface) {
  // A null duv selects the estimate of the cross derivatives in SetPointsAndDerivatives.
  return new QelFitSurfToPtsAndDerivCx2(points, du, dv, nullptr, weightU, weightV, knotsU, knotsV,
                                        nU, nV, paramsU, paramsV, surface);
}

}  // namespace galvorn
