/*
 * Computes the fit energy of a Bezier arc, and its gradient in the point parameters, solving for
 * the poles again on each evaluation. A grid without inner conditions is measured directly by the
 * core; with them, the arc is stored in _Fit.result, corrected, measured and, for the gradient,
 * given further terms for the movement of the poles. The steps share _Fit, which keeps the curve,
 * energy, gradient and maxima, so the getters speak of the last evaluation only.
 */
#include "gradient_objective.h"

#include <algorithm>
#include <cmath>

#include "constraint_correction.h"
#include "galvorn/platform/base/error.h"

namespace galvorn {

// The fit state receives degree + 1, the number of poles of a single Bezier arc.
QelFrFParLeastSquareOfTheGradient::QelFrFParLeastSquareOfTheGradient(
    const QelTolerance* tolerance, QelSoftwareConfiguration* configuration,
    const QelFrFConstraintGrid& grid, const QelFrFDoubleArray& knots,
    const QelFrFIntArray& multiplicities, const QelFrFDoubleArray& parameters, int degree,
    double startMagnitude, double endMagnitude)
    : _Fit(tolerance, configuration, grid, parameters, knots, multiplicities, degree + 1,
           startMagnitude, endMagnitude),
      _Degree(degree) {
  // -999 stands for "not measured": a real maximum is a distance and cannot be negative.
  _Fit.max3D = _Fit.max2D = -999;
}

QelFrFParLeastSquareOfTheGradient::~QelFrFParLeastSquareOfTheGradient() = default;

// Start of a form in the pole vector, 3D forms first. With degree 3 (4 poles) and one 3D form,
// form 0 starts at 0, form 1 at 12 and form 2 at 12 + 8 = 20. Passing the number of forms gives
// the length of the whole vector, which PoleVector relies on.
int QelFrFParLeastSquareOfTheGradient::Offset(int form) const {
  const int poles = _Degree + 1;
  return form < _Fit.count3D ? 3 * poles * form
                             : 3 * poles * _Fit.count3D + 2 * poles * (form - _Fit.count3D);
}

bool QelFrFParLeastSquareOfTheGradient::Evaluate(const QelFrFDoubleArray& parameters,
                                                 double& energy) {
  // Stored for both outcomes, so that IsEvaluated does not go on reporting an earlier success
  // after a failure.
  _Fit.evaluated = EvaluateEnergy(parameters, energy);
  return _Fit.evaluated;
}

bool QelFrFParLeastSquareOfTheGradient::EvaluateEnergy(const QelFrFDoubleArray& parameters,
                                                       double& energy) {
  // Reset before the solve, so a failed fit does not show the maxima of the one before.
  _Fit.max3D = _Fit.max2D = -999;
  if (!_Fit.Solve(parameters)) return false;
  if (!_Fit.interiorConstraints) {
    // The arc is not fetched on this path; GetResult takes it from the core when it is asked for.
    _Fit.core->ComputeDeviations(_Fit.energy, _Fit.max3D, _Fit.max2D);
    energy = _Fit.energy;
    return true;
  }
  const QelFrFNurbsMultiForm* arc = _Fit.core->GetResultMultiForm();
  if (!arc) return false;
  // The correction below works on _Fit.result, which is also the curve that GetResult hands out.
  _Fit.result = *arc;
  try {
    const QelFrFConstraintCorrection correction(*_Fit.grid, _Fit.result, _Fit.parameters, 0,
                                                _Fit.count - 1, *_Fit.core->GetBasisMatrix(),
                                                *_Fit.core->GetBasisDerivativeMatrix(), 1e-10);
    if (!correction.IsSuccessful()) return false;
  } catch (const QelError&) {
    // A QelError raised by the correction counts as a failed evaluation, like an unsuccessful
    // solve; the caller's energy has not been written.
    return false;
  }
  // The null pointer asks for the energy and the maxima without a gradient.
  _Fit.MeasureCorrected(nullptr);
  energy = _Fit.energy;
  return true;
}

bool QelFrFParLeastSquareOfTheGradient::EvaluateGradient(const QelFrFDoubleArray& parameters,
                                                         QelFrFDoubleArray& gradient) {
  // The copy is made only after success, so the caller's gradient keeps its values when the fit
  // fails.
  if (!ComputeGradient(parameters)) return false;
  gradient = _Fit.gradient;
  return true;
}

bool QelFrFParLeastSquareOfTheGradient::EvaluateWithGradient(const QelFrFDoubleArray& parameters,
                                                             double& energy,
                                                             QelFrFDoubleArray& gradient) {
  if (!ComputeGradient(parameters)) return false;
  energy = _Fit.energy;
  gradient = _Fit.gradient;
  return true;
}

std::vector<double> QelFrFParLeastSquareOfTheGradient::PoleVector(
    const QelFrFNurbsMultiForm& multiform) const {
  const int poles = _Degree + 1;
  std::vector<double> x(std::size_t(Offset(_Fit.components)));
  for (int j = 0; j < _Fit.components; ++j) {
    for (int r = 0; r < poles; ++r) {
      const QelMathPoint& pole = multiform.GetOneControlPoint(r + 1, j + 1);
      // The poles of one coordinate lie side by side. With degree 3, y (c = 1) of pole r = 2 in
      // form 0 lands at 0 + 1 * 4 + 2 = 6. Control points and forms are numbered from 1 in the
      // multiform, from 0 here.
      for (int c = 0; c < Dimension(j); ++c) x[Offset(j) + c * poles + r] = pole[c];
    }
  }
  return x;
}

bool QelFrFParLeastSquareOfTheGradient::ComputeGradient(const QelFrFDoubleArray& parameters) {
  _Fit.evaluated = FitWithGradient(parameters);
  return _Fit.evaluated;
}

bool QelFrFParLeastSquareOfTheGradient::FitWithGradient(const QelFrFDoubleArray& parameters) {
  if (!_Fit.Solve(parameters)) return false;
  for (double& g : _Fit.gradient) g = 0;
  if (!_Fit.interiorConstraints) {
    _Fit.core->ComputeDeviationsAndGradient(_Fit.gradient, _Fit.energy, _Fit.max3D, _Fit.max2D);
    return true;
  }
  _Fit.max3D = _Fit.max2D = -999;
  const QelFrFNurbsMultiForm* arc = _Fit.core->GetResultMultiForm();
  if (!arc) return false;
  _Fit.result = *arc;
  // Must be read before the correction moves the poles of _Fit.result: AddConstraintTerms needs
  // the poles from both sides of that step.
  const std::vector<double> x0 = PoleVector(_Fit.result);
  try {
    QelFrFConstraintCorrection correction(*_Fit.grid, _Fit.result, _Fit.parameters, 0,
                                          _Fit.count - 1, *_Fit.core->GetBasisMatrix(),
                                          *_Fit.core->GetBasisDerivativeMatrix(), 1e-10);
    if (!correction.IsSuccessful()) return false;
    // Measuring has to come first, because AddConstraintTerms adds its terms onto this gradient.
    _Fit.MeasureCorrected(&_Fit.gradient);
    AddConstraintTerms(correction, x0, PoleVector(_Fit.result));
  } catch (const QelError&) {
    return false;
  }
  return true;
}

namespace {

/// m v.
std::vector<double> Times(const QelMathMxNMatrix& m, const std::vector<double>& v) {
  // The product has one entry per row of m; v must have as many entries as m has columns, since
  // only bare pointers are passed on.
  std::vector<double> out(m.GetNumberOfRows());
  m.Multiply(v.data(), out.data());
  return out;
}

/// The row sums of G = (B^T B)^-1; the diagnostic of the inversion is not used.
std::vector<double> InverseGramRowSums(const QelMathMxNMatrix& basis, int poles) {
  // One row and one column per pole, so the cost of the inversion does not depend on the number of
  // points.
  QelMathMxNMatrix gram = basis.Transposed() * basis;
  QelMathMxNMatrix inverse;
  gram.Inverse(inverse);
  std::vector<double> rowSums(poles, 0.0);
  for (int s = 0; s < poles; ++s) {
    for (int r = 0; r < poles; ++r) rowSums[s] += inverse.GetCoef(s, r);
  }
  return rowSums;
}

}  // namespace

// Adds what the plain measurement leaves out: the poles themselves depend on the parameters. With
// k condition rows and L pole coordinates, C and Cp are k x L and C^T W is L x k. The vector u, of
// length L, is prepared once for all points; the two helpers then work point by point.
// AddLeastSquaresPoleTerm has to run first, since the matrix it returns feeds AddCorrectionTerm.
void QelFrFParLeastSquareOfTheGradient::AddConstraintTerms(QelFrFConstraintCorrection& correction,
                                                           const std::vector<double>& x0,
                                                           const std::vector<double>& corrected) {
  const QelMathMxNMatrix& basis = *_Fit.core->GetBasisMatrix();
  const QelMathMxNMatrix& slopes = *_Fit.core->GetBasisDerivativeMatrix();
  const int poles = _Degree + 1;
  const int length = static_cast<int>(x0.size());
  std::vector<double> delta(length);
  // How far the correction moved each pole coordinate. An entry it left in place is zero and adds
  // nothing to the gradient sums of either helper.
  for (int l = 0; l < length; ++l) delta[l] = corrected[l] - x0[l];
  const std::vector<double> rowSums = InverseGramRowSums(basis, poles);

  const QelMathMxNMatrix& c = correction.GetConstraintMatrix();
  const QelMathMxNMatrix& w = correction.GetInverseGramMatrix();
  const QelFrFDoubleArray& y = correction.GetMultipliers();
  const QelMathMxNMatrix& cp =
      correction.ComputeParameterDerivative(*_Fit.grid, _Fit.parameters, _Degree, slopes);
  const QelMathMxNMatrix ctw = c.Transposed() * w;
  const int k = c.GetNumberOfRows();
  // u = Cp^T y - C^T W (Cp x' + C Cp^T y)
  std::vector<double> ys(y.begin(), y.end());
  const std::vector<double> cpty = Times(cp.Transposed(), ys);
  // Here the corrected poles x' are used, not x0; the result has one entry per condition row.
  std::vector<double> inner = Times(cp, corrected);
  const std::vector<double> ccpty = Times(c, cpty);
  for (int r = 0; r < k; ++r) inner[r] += ccpty[r];
  std::vector<double> u = cpty;
  const std::vector<double> through = Times(ctw, inner);
  for (int l = 0; l < length; ++l) u[l] -= through[l];

  const QelMathMxNMatrix rows = AddLeastSquaresPoleTerm(x0, delta);
  AddCorrectionTerm(c, ctw, rows, rowSums, delta, u);
}

// The term through the least-squares poles, added to the gradient; R, the derivative of each
// point's residual in the poles, for the term through the correction.
QelMathMxNMatrix QelFrFParLeastSquareOfTheGradient::AddLeastSquaresPoleTerm(
    const std::vector<double>& x0, const std::vector<double>& delta) {
  const QelMathMxNMatrix& basis = *_Fit.core->GetBasisMatrix();
  const QelMathMxNMatrix& slopes = *_Fit.core->GetBasisDerivativeMatrix();
  const int poles = _Degree + 1;
  const int length = static_cast<int>(x0.size());
  QelMathMxNMatrix rows(_Fit.count, length);
  for (int j = 0; j < _Fit.components; ++j) {
    const int offset = Offset(j);
    for (int i = 0; i < _Fit.count; ++i) {
      double squares = 0;
      for (int r = 0; r < poles; ++r) squares += basis.GetCoef(i, r) * basis.GetCoef(i, r);
      const double point[3] = {_Fit.dataX.GetCoef(i, j), _Fit.dataY.GetCoef(i, j),
                               _Fit.dataZ.GetCoef(i, j)};
      double sum = 0;
      for (int cc = 0; cc < Dimension(j); ++cc) {
        // For one coordinate, e becomes the residual and g the slope of the curve at this point,
        // both at the poles before the correction.
        double e = -point[cc];
        double g = 0;
        for (int r = 0; r < poles; ++r) {
          e += basis.GetCoef(i, r) * x0[offset + cc * poles + r];
          g += slopes.GetCoef(i, r) * x0[offset + cc * poles + r];
        }
        for (int r = 0; r < poles; ++r) {
          const int at = offset + cc * poles + r;
          // Derivative of the product e g in this pole coordinate, as e changes with N and g with
          // N'. With e = 2, g = 3, N = 0.5 and N' = 1 it is 2 * 1 + 3 * 0.5 = 3.5.
          const double value = e * slopes.GetCoef(i, r) + g * basis.GetCoef(i, r);
          rows.SetCoef(i, at, value);
          sum += value * delta[at];
        }
      }
      _Fit.gradient[i] -= 2 * squares * sum;
    }
  }
  return rows;
}

// The term through the correction, at every constrained point in turn; `u` gathers the steps.
void QelFrFParLeastSquareOfTheGradient::AddCorrectionTerm(
    const QelMathMxNMatrix& c, const QelMathMxNMatrix& ctw, const QelMathMxNMatrix& rows,
    const std::vector<double>& rowSums, const std::vector<double>& delta, std::vector<double>& u) {
  const QelMathMxNMatrix& basis = *_Fit.core->GetBasisMatrix();
  const int poles = _Degree + 1;
  const int length = static_cast<int>(delta.size());
  std::vector<double> weights(length);
  for (int i = 0; i < _Fit.count; ++i) {
    // A point without a condition of its own keeps the gradient it has so far.
    if (!_Fit.grid->GetRecord(i).HasAnyConstraint()) continue;
    for (int j = 0; j < _Fit.components; ++j) {
      for (int cc = 0; cc < Dimension(j); ++cc) {
        for (int s = 0; s < poles; ++s) {
          // The loops reach every index of the pole vector, so nothing of the previous point stays
          // in `weights`.
          const int at = Offset(j) + cc * poles + s;
          weights[at] = -rows.GetCoef(i, at) * rowSums[s];
        }
      }
    }
    // Applied from the right, so only vectors of k and then L entries arise and the L x L matrix
    // C^T W C is never formed.
    const std::vector<double> step = Times(ctw, Times(c, weights));
    for (int l = 0; l < length; ++l) u[l] -= step[l];
    double sum = 0;
    for (int j = 0; j < _Fit.components; ++j) {
      for (int cc = 0; cc < Dimension(j); ++cc) {
        for (int r = 0; r < poles; ++r) {
          const int at = Offset(j) + cc * poles + r;
          sum += basis.GetCoef(i, r) * basis.GetCoef(i, r) * delta[at] * u[at];
        }
      }
    }
    _Fit.gradient[i] += 2 * sum;
  }
}

QelFrFNurbsMultiForm* QelFrFParLeastSquareOfTheGradient::GetResult() {
  // With inner conditions _Fit.result already holds the corrected arc, and fetching the core's arc
  // would overwrite it. Without them the arc is fetched now; if the core has none, the former
  // content stays. The returned pointer is to the member, so a later evaluation can change what it
  // shows.
  if (!_Fit.interiorConstraints) {
    if (const QelFrFNurbsMultiForm* arc = _Fit.core->GetResultMultiForm()) _Fit.result = *arc;
  }
  return &_Fit.result;
}

}  // namespace galvorn
