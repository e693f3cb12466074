#include "galvorn/curve/fitting/assembly.h"

#include <algorithm>
#include <span>
#include <vector>

#include "curve/fitting/fit_matrices.h"
#include "galvorn/curve/fitting/work_arrays.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/matrix/band_matrix.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/scratch.h"

namespace galvorn {
namespace {

/// Where one walk writes: a matrix, the column of the first parameter, the derivative order and a
/// factor on it.
struct BasisTarget {
  QelMathMxNBandMatrix* matrix = nullptr;
  int firstColumn = 0;
  int order = 0;
  double scale = 1;
};

/// Walks the arcs and the parameters together and writes, for each parameter, its column start
/// and the degree + 1 basis values or derivatives of its arc into every target. A parameter on an
/// inner knot takes the arc that ends there; those outside the range take the end arcs, clamped
/// onto the end knots. Rising parameters cost one step each; a parameter below the one before it,
/// as a projection may give, walks back to its own arc rather than use a wrong one.
void WalkBasis(const QelKnotVector& knots, int n, const double* params,
               std::span<const BasisTarget> targets) {
  const int degree = knots.GetDegree();
  const int order = degree + 1;
  const int arcs = knots.GetNumberOfArcs();
  const double* u = knots.GetKnots();
  int highest = 0;
  for (const BasisTarget& target : targets) highest = std::max(highest, target.order);

  // On the stack up to the platform's degree, on the heap beyond it.
  QelBasisScratch<3> basis(3 * order);
  int arc = 0;
  for (int j = 0; j < n; ++j) {
    const double t = std::clamp(params[j], u[0], u[arcs]);
    while (arc + 1 < arcs && t > u[arc + 1]) ++arc;
    while (arc > 0 && t <= u[arc]) --arc;
    const int firstRow = knots.GetFirstControlPointOfArc(arc + 1) - 1;
    knots.EvalBasis(arc + 1, t - u[arc], std::min(highest, degree), basis.Data());
    for (const BasisTarget& target : targets) {
      const int column = target.firstColumn + j;
      target.matrix->GetColStarts()[column] = firstRow;
      double* coefficients = target.matrix->GetCoef() + column * order;
      for (int m = 0; m < order; ++m) {
        coefficients[m] =
            target.order > degree ? 0.0 : target.scale * basis[target.order * order + m];
      }
    }
  }
}

/// Sizes a band matrix to one row per pole and `columns` columns of degree + 1 coefficients.
void SizeFitMatrix(QelMathMxNBandMatrix& matrix, const QelKnotVector& knots, int columns) {
  const int order = knots.GetDegree() + 1;
  matrix.Reset(QelMathMxNBandMatrix::kGeneralLayout, 0, order);
  int capacity = 0;
  matrix.SetRowSize(knots.GetNumberOfControlPoints(), order, capacity);
  if (capacity < columns) matrix.SetMaxColSize(columns);
  matrix.SetColSize(columns);
}

/// The public form of both banded curve fits, on the caller's matrices and arrays: each grows
/// before the fit is built, so an error in it leaves every array the caller's with its capacity.
void InitValueAndDerivativeFit(int n, const double* params, double scale,
                               const QelKnotVector* knots, QelMathMxNBandMatrix*& fit,
                               QelMathMxNBandMatrix*& normal, int& flagCapacity, int*& flags,
                               int& weightCapacity, double*& weights, double tolerance,
                               double ratio) {
  if (!knots) QelVyrRaiseNull();
  QelRequireAtLeast(n, 1, "count of parameters", QelInputErrorClass::kMath);
  const int poles = knots->GetNumberOfControlPoints();
  const int order = knots->GetDegree() + 1;
  if (!fit) fit = new QelMathMxNBandMatrix(2 * n, poles, order);
  if (!normal) normal = new QelMathMxNBandMatrix(poles, order);
  ReserveWorkArray(weights, weightCapacity, 2 * n);
  ReserveWorkArray(flags, flagCapacity, poles);
  BuildValueAndDerivativeFit(n, params, scale, *knots, *fit, *normal, weights, flags, tolerance,
                             ratio);
}

}  // namespace

// The ratio of 0 weighs an inner derivative by the local half span, so that its residual counts
// like a displacement.
void BuildValueAndDerivativeFit(int n, const double* params, double scale,
                                const QelKnotVector& knots, QelMathMxNBandMatrix& fit,
                                QelMathMxNBandMatrix& normal, double* weights, int* flags,
                                double tolerance, double ratio) {
  const int poles = knots.GetNumberOfControlPoints();
  SizeFitMatrix(fit, knots, 2 * n);
  const BasisTarget targets[] = {{&fit, 0, 0, 1.0}, {&fit, n, 1, 1.0}};
  WalkBasis(knots, n, params, std::span(targets, 1));
  WalkBasis(knots, n, params, std::span(targets + 1, 1));

  std::fill(weights, weights + n + 1, 1.0);
  const double floor = tolerance > 0 ? tolerance * 1000 * tolerance : QelHardTol(0.001);
  for (int i = n + 1; i < 2 * n - 1; ++i) {
    const int j = i - n;
    if (ratio == 0) {
      const double halfSpan = (params[j + 1] - params[j - 1]) * scale * 0.5;
      weights[i] = halfSpan * halfSpan + floor;
    } else {
      const double relative = tolerance / (scale * ratio);
      weights[i] = relative * relative;
    }
  }
  weights[2 * n - 1] = QelHardTol(1.0);
  fit.SetRowWeights(weights);

  for (int pole = 0; pole < poles; ++pole) {
    flags[pole] = pole < 2 || pole >= poles - 2 ? 0 : 1;
  }
  const int constraintColumns[] = {0, n - 1, n, 2 * n - 1};
  fit.IdentifyConstraints(flags, constraintColumns, 4);
  fit.TransGramProduct(normal, 1.0, 0, -1);
}

void BasisValuesAndDerivativesForAllArcs(const QelKnotVector* knots, int n, const double* params,
                                         QelMathMxNBandMatrix* values,
                                         QelMathMxNBandMatrix* firstDerivs,
                                         QelMathMxNBandMatrix* secondDerivs) {
  if (!knots) QelVyrRaiseNull();
  BasisTarget targets[3];
  int count = 0;
  int order = 0;
  for (QelMathMxNBandMatrix* matrix : {values, firstDerivs, secondDerivs}) {
    if (matrix) {
      SizeFitMatrix(*matrix, *knots, n);
      targets[count++] = {matrix, 0, order, 1.0};
    }
    ++order;
  }
  WalkBasis(*knots, n, params, std::span(targets, count));
}

void BasisValuesForAllArcs(const QelKnotVector* knots, int n, const double* params,
                           QelMathMxNBandMatrix* values, QelMathMxNBandMatrix* derivatives) {
  if (!values || !derivatives) QelVyrnull();
  BasisValuesAndDerivativesForAllArcs(knots, n, params, values, derivatives, nullptr);
}

void ScaledBasisValuesForAllArcs(const QelKnotVector* knots, int n, const double* params,
                                 QelMathMxNBandMatrix* target, int firstColumn, int derivativeFlag,
                                 double scale) {
  if (!knots || !target) QelVyrRaiseNull();
  const BasisTarget walk[] = {
      {target, firstColumn, derivativeFlag ? 1 : 0, derivativeFlag ? scale : 1.0}};
  WalkBasis(*knots, n, params, walk);
}

void BasisValuesForAllArcs(const QelKnotVector* knots, int n, const double* params,
                           QelMathMxNBandMatrix* target, int firstColumn, int derivativeFlag) {
  if (!target) {
    QelVyrnull();
    return;
  }
  ScaledBasisValuesForAllArcs(knots, n, params, target, firstColumn, derivativeFlag, 1.0);
}

void InitBandedCurveMat(int n, const double* params, double scale, const QelKnotVector* knots,
                        QelMathMxNBandMatrix*& fit, QelMathMxNBandMatrix*& normal,
                        int& flagCapacity, int*& flags, int& weightCapacity, double*& weights,
                        double tolerance, double ratio) {
  InitValueAndDerivativeFit(n, params, scale, knots, fit, normal, flagCapacity, flags,
                            weightCapacity, weights, tolerance, ratio);
}

void InitScaledBandedCurveMat(int n, const double* params, double scale, const QelKnotVector* knots,
                              QelMathMxNBandMatrix*& fit, QelMathMxNBandMatrix*& normal,
                              int& flagCapacity, int*& flags, int& weightCapacity, double*& weights,
                              double tolerance, double weightFactor) {
  InitValueAndDerivativeFit(n, params, scale, knots, fit, normal, flagCapacity, flags,
                            weightCapacity, weights, tolerance, weightFactor);
}

void InitCurveMat(int n, const double* params, const QelKnotVector* knots, double scale,
                  QelMathMxNMatrix* matrix) {
  ComputeConversionMatrix(n, params, knots, scale, matrix, QelGetDefaultTolerance());
}

}  // namespace galvorn
