/*
 * Expresses spline fitting as dense matrices that depend on the parameters, the knots and a scale,
 * but not on the data. One map takes points and scaled derivatives to poles; another goes from
 * values to the poles of a fitting spline and on to its derivatives. Cross derivatives of a grid
 * then come from applying such matrices along both directions. The derivative data must carry the
 * same scale as the matrix they meet.
 */
#include "curve/fitting/fit_matrices.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

double DerivativeScale(const QelKnotVector* knots, double weight) {
  QelRequireFinite(weight, "weight", QelInputErrorClass::kOperator);
  if (!knots) {
    QelVyrnull();
    return 0;
  }
  // Knots from 0 to 10 in 5 arcs and a weight of 0.5 give 10 * 0.5 / 5 = 1.
  return (knots->GetLastKnot() - knots->GetFirstKnot()) * weight / knots->GetNumberOfArcs();
}

void ComputeConversionMatrix(int n, const double* params, const QelKnotVector* knots, double scale,
                             QelMathMxNMatrix* matrix, const QelTolerance& tolerance) {
  if (!matrix || !knots) QelVyrRaiseNull();
  const int m = knots->GetNumberOfControlPoints();
  const int degree = knots->GetDegree();
  const int arcs = knots->GetNumberOfArcs();
  const double* u = knots->GetKnots();
  // A second pole lies (end span / degree) times the end derivative from the end point. The data
  // hold the derivative times the scale, so the step is divided by it: a span of 0.6, degree 3 and
  // scale 2 give 0.1.
  double e0 = (u[1] - u[0]) / degree;
  double e1 = (u[arcs] - u[arcs - 1]) / degree;
  if (scale != 0) {
    e0 /= scale;
    e1 /= scale;
  }

  QelMathMxNMatrix& map = *matrix;
  map.Reset();
  if (m == 2) {
    map.SetCoef(0, 0, 1);
    map.SetCoef(1, n - 1, 1);
    return;
  }
  // Both ends determine the middle pole, so it takes the mean of their two estimates.
  if (m == 3) {
    map.SetCoef(0, 0, 1);
    map.SetCoef(1, 0, 0.5);
    map.SetCoef(1, n - 1, 0.5);
    map.SetCoef(1, n, 0.5 * e0);
    map.SetCoef(1, 2 * n - 1, -0.5 * e1);
    map.SetCoef(2, n - 1, 1);
    return;
  }
  map.SetCoef(0, 0, 1);
  map.SetCoef(1, 0, 1);
  map.SetCoef(m - 2, n - 1, 1);
  map.SetCoef(m - 1, n - 1, 1);
  map.SetCoef(1, n, e0);
  map.SetCoef(m - 2, 2 * n - 1, -e1);
  if (m < 5) return;

  // The inner poles fit the inner data, less what the four end poles already give.
  QelMathMxNFullMatrix values(n, m), derivatives(n, m);
  const std::vector<double> copy(params, params + n);
  BasisValuesForAllArcs(*knots, copy.data(), &values, &derivatives, nullptr, nullptr, &tolerance);
  derivatives *= scale;

  QelMathMxNMatrix stacked(2 * (n - 2), m - 4);
  stacked.SetSubMatrix(values.Extract(1, n - 2, 2, m - 3), 0, 0);
  stacked.SetSubMatrix(derivatives.Extract(1, n - 2, 2, m - 3), n - 2, 0);
  // With 2(n - 2) equations for m - 4 poles this is a least-squares inverse: n = 6 and m = 7 turn
  // 8 x 3 into 3 x 8.
  stacked.Inverse();

  QelMathMxNMatrix ends(2 * (n - 2), m);
  for (int i = 0; i + 2 < n; ++i) {
    for (const int c : {0, 1, m - 2, m - 1}) {
      ends.SetCoef(i, c, -values.GetCoef(i + 1, c));
      ends.SetCoef(n - 2 + i, c, -derivatives.GetCoef(i + 1, c));
    }
  }
  // The map must already hold its four end rows here. The ones added below make each row an inner
  // datum less the end poles' share.
  QelMathMxNMatrix residual = ends * map;
  for (int i = 0; i + 2 < n; ++i) {
    residual.AddToCoef(i, i + 1, 1);
    residual.AddToCoef(n - 2 + i, n + 1 + i, 1);
  }
  map.SetSubMatrix(stacked * residual, 2, 0);
}

void BuildDifferentiationMatrix(int n, const double* params, const QelKnotVector* knots,
                                QelMathMxNMatrix* matrix) {
  if (!knots || !matrix) QelVyrRaiseNull();
  QelKnotVector space(*knots, 1.0, 0.0, &QelGetDefaultTolerance());
  const int poles = knots->GetNumberOfControlPoints();
  const int arcs = knots->GetNumberOfArcs();
  if (n > poles) {
    // A few more degrees follow the surplus of data, within bounds that keep the fit tame.
    const int degree = knots->GetDegree();
    // Degree 3, 8 arcs, 11 poles and 40 data give a surplus of 29 / 8 = 3 and a bound of 12 - 3 =
    // 9, so the degree becomes 6. The bound falls from 11 for one arc to 7 from 24 arcs on.
    const int surplus = (n - poles) / arcs;
    const int bound = std::max(12 - static_cast<int>(std::sqrt(double(arcs + 1))), 7);
    space.SetDegree(std::min(bound, surplus <= degree ? degree + surplus : 2 * degree));
  }
  const int spacePoles = space.GetNumberOfControlPoints();
  QelMathMxNFullMatrix values(n, spacePoles), derivatives(n, spacePoles);
  const std::vector<double> copy(params, params + n);
  BasisValuesForAllArcs(space, copy.data(), &values, &derivatives, nullptr, nullptr,
                        &QelGetDefaultTolerance());
  values.Inverse();
  *matrix = derivatives * values;
}

void ComputeDifferentiationMatrix(int n, const double* params, const QelKnotVector* knots, double h,
                                  QelMathMxNMatrix* matrix) {
  BuildDifferentiationMatrix(n, params, knots, matrix);
  *matrix *= h;
}

void EstimateCrossDerivatives(int nU, int nV, const QelMathPoint* points, const QelMathVector* du,
                              const QelMathVector* dv, double scaleU, double scaleV,
                              const QelMathMxNMatrix& differentiationU,
                              const QelMathMxNMatrix& transposedDifferentiationV,
                              QelMathVector* cross) {
  QelMathGridOfVectors grid(nU, nV);
  const auto load = [&](auto&& value) {
    for (int i = 0; i < nU; ++i) {
      for (int j = 0; j < nV; ++j) grid(i, j) = value(i * nV + j);
    }
  };
  const auto add = [&](double sign) {
    for (int i = 0; i < nU; ++i) {
      for (int j = 0; j < nV; ++j) cross[i * nV + j] += grid(i, j) * sign;
    }
  };
  // Cleared before the inputs are read, so cross must not overlap them.
  for (int k = 0; k < nU * nV; ++k) cross[k] = QelMathVector();

  load([&](int k) { return points[k] - QelMathPoint(); });
  grid.MatrixTimesGrid(differentiationU);
  grid.GridTimesMatrix(transposedDifferentiationV);
  // All three terms estimate the same quantity, so one is subtracted: equal estimates c give c + c
  // - c = c.
  add(-1);
  load([&](int k) { return du[k] * scaleU; });
  grid.GridTimesMatrix(transposedDifferentiationV);
  add(1);
  load([&](int k) { return dv[k] * scaleV; });
  grid.MatrixTimesGrid(differentiationU);
  add(1);
}

}  // namespace galvorn
