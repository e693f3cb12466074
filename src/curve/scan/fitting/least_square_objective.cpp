/*
 * Turns a set of point parameters into an energy, and on request a gradient, by solving the poles
 * and then measuring the distances. The three public evaluations all go through `Compute`, which
 * records success, and leave their numbers in the shared `_Fit`, from which the caller's outputs
 * are copied only on success. Inner conditions switch to a second path that corrects a copy of the
 * curve before measuring it. The getters therefore describe the latest evaluation, so one must
 * come first.
 */
#include "least_square_objective.h"

#include <algorithm>
#include <cmath>

#include "constraint_correction.h"
#include "galvorn/platform/base/report.h"

namespace galvorn {

QelFrFParLeastSquareOfTheCurve::QelFrFParLeastSquareOfTheCurve(
    const QelTolerance* tolerance, QelSoftwareConfiguration* configuration,
    const QelFrFConstraintGrid& grid, const QelFrFDoubleArray& parameters,
    const QelFrFDoubleArray& knots, const QelFrFIntArray& multiplicities, int poleCount)
    : _Fit(tolerance, configuration, grid, parameters, knots, multiplicities, poleCount, 1.0, 1.0) {
}

bool QelFrFParLeastSquareOfTheCurve::Evaluate(const QelFrFDoubleArray& parameters, double& energy) {
  _Fit.max3D = _Fit.max2D = 0;
  if (!Compute(parameters, nullptr)) return false;
  energy = _Fit.energy;
  // The lowest energy of a line search, which ends on it: the minimiser measures that point
  // again with its gradient, and the solve is taken back rather than made again.
  if (energy <= _KeptEnergy) {
    // With energies 5, 3, 4 after a gradient evaluation, the solves of 5 and then 3 are kept, and
    // 4 leaves that of 3 in place. A tie keeps the later solve.
    _Fit.core->KeepLastSolve();
    _KeptEnergy = energy;
  }
  return true;
}

bool QelFrFParLeastSquareOfTheCurve::EvaluateGradient(const QelFrFDoubleArray& parameters,
                                                      QelFrFDoubleArray& gradient) {
  // Forgets only the energy to beat, so the next line search starts its own minimum; the kept
  // solve stays available to the `Compute` below.
  _KeptEnergy = QeldoubleMax;
  if (!Compute(parameters, &_Fit.gradient)) return false;
  gradient = _Fit.gradient;
  return true;
}

bool QelFrFParLeastSquareOfTheCurve::EvaluateWithGradient(const QelFrFDoubleArray& parameters,
                                                          double& energy,
                                                          QelFrFDoubleArray& gradient) {
  _KeptEnergy = QeldoubleMax;
  if (!Compute(parameters, &_Fit.gradient)) return false;
  energy = _Fit.energy;
  gradient = _Fit.gradient;
  return true;
}

bool QelFrFParLeastSquareOfTheCurve::Compute(const QelFrFDoubleArray& parameters,
                                             QelFrFDoubleArray* gradient) {
  _Fit.evaluated = Solve(parameters, gradient);
  return _Fit.evaluated;
}

bool QelFrFParLeastSquareOfTheCurve::Solve(const QelFrFDoubleArray& parameters,
                                           QelFrFDoubleArray* gradient) {
  if (!_Fit.Solve(parameters)) return false;
  if (!_Fit.interiorConstraints) {
    if (gradient) {
      _Fit.core->ComputeDeviationsAndGradient(*gradient, _Fit.energy, _Fit.max3D, _Fit.max2D);
    } else {
      _Fit.core->ComputeDeviations(_Fit.energy, _Fit.max3D, _Fit.max2D);
    }
    return true;
  }
  if (gradient) {
    for (double& g : *gradient) g = 0;  // no gradient through the correction
  }
  return MeasureCorrected(parameters);
}

bool QelFrFParLeastSquareOfTheCurve::MeasureCorrected(const QelFrFDoubleArray& parameters) {
  // Starts from the uncorrected poles at each evaluation, so corrections do not accumulate.
  _Fit.result = *_Fit.core->UpdateResultMultiForm();
  // Reading N' here makes it even when no gradient was asked for.
  const QelFrFConstraintCorrection correction(*_Fit.grid, _Fit.result, parameters, 0,
                                              _Fit.count - 1, *_Fit.core->GetBasisMatrix(),
                                              *_Fit.core->GetBasisDerivativeMatrix(), 1e-10);
  if (!correction.IsSuccessful()) return false;
  _Fit.MeasureCorrected(nullptr);
  return true;
}

void QelFrFParLeastSquareOfTheCurve::GetResult(QelFrFNurbsMultiForm& result) {
  // Without inner conditions the evaluation never builds the curve, so it is built here. With
  // them, rebuilding would overwrite the corrected curve with the uncorrected one.
  if (!_Fit.interiorConstraints) _Fit.result = *_Fit.core->UpdateResultMultiForm();
  result = _Fit.result;
}

const QelMathMxNMatrix* QelFrFParLeastSquareOfTheCurve::GetBasisMatrix() const {
  return _Fit.core->GetBasisMatrix();
}

const QelMathMxNMatrix* QelFrFParLeastSquareOfTheCurve::GetBasisDerivativeMatrix() const {
  return _Fit.core->GetBasisDerivativeMatrix();
}

const QelFrFIntArray* QelFrFParLeastSquareOfTheCurve::GetFirstColumns() const {
  return _Fit.core->GetFirstColumns();
}

}  // namespace galvorn
