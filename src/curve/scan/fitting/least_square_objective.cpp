#include "least_square_objective.h"

#include <algorithm>
#include <cmath>

#include "constraint_correction.h"
#include "galvorn/platform/base/report.h"

namespace galvorn {

int EndConstraintOrder(const QelFrFConstrainedPointSet& record) {
  if (record.HasCurvatureImposed()) return 3;
  if (record.HasTangentImposed()) return 2;
  return record.HasPositionImposed() ? 1 : 0;
}

QelFrFParLeastSquareOfTheCurve::QelFrFParLeastSquareOfTheCurve(
    const QelTolerance* tolerance, QelSoftwareConfiguration* configuration,
    const QelFrFConstraintGrid& grid, const QelFrFDoubleArray& parameters,
    const QelFrFDoubleArray& knots, const QelFrFIntArray& multiplicities, int poleCount)
    : _Grid(grid),
      _PoleCount(poleCount),
      _Parameters(parameters),
      _Count(grid.GetNumberOfRecords()),
      _Components(grid.GetNumberOfComponents()),
      _LastFree(grid.GetNumberOfRecords() - 1),
      _Count3D(grid.GetNumberOf3DComponents()) {
  _Result.SetSoftwareConfiguration(configuration);
  const int n = std::max(_Count, 1);
  _Gradient = QelFrFDoubleArray(n);
  _SquaredDeviations = QelMathMxNMatrix(n, std::max(_Components, 1));
  _DataX = _DataY = _DataZ = _SquaredDeviations;
  _Core = std::make_unique<QelFrFLeastSquareFitting>(
      tolerance, configuration, grid, knots, multiplicities, EndConstraintOrder(grid.GetRecord(0)),
      EndConstraintOrder(grid.GetRecord(_Count - 1)), poleCount);
  for (int k = 0; k < _Count; ++k) {
    if (!grid.GetRecord(k).HasAnyConstraint()) continue;
    if (k == 0) {
      _FirstFree = 1;
    } else if (k == _Count - 1) {
      _LastFree = _Count - 2;
    } else {
      _InteriorConstraints = true;
    }
  }
  if (!_InteriorConstraints) return;
  QelMathSetOfPoints points3D;
  QelMathSetOfPoints points2D;
  for (int k = 0; k < _Count; ++k) {
    grid.GetPoints(k, points3D, points2D);
    for (int j = 0; j < _Components; ++j) {
      const QelMathPoint& p = j < _Count3D ? points3D[j] : points2D[j - _Count3D];
      _DataX.SetCoef(k, j, p.GetX());
      _DataY.SetCoef(k, j, p.GetY());
      _DataZ.SetCoef(k, j, j < _Count3D ? p.GetZ() : 0.0);
    }
  }
}

bool QelFrFParLeastSquareOfTheCurve::Evaluate(const QelFrFDoubleArray& parameters, double& energy) {
  _Max3D = _Max2D = 0;
  if (!Compute(parameters, nullptr)) return false;
  energy = _Energy;
  return true;
}

bool QelFrFParLeastSquareOfTheCurve::EvaluateGradient(const QelFrFDoubleArray& parameters,
                                                      QelFrFDoubleArray& gradient) {
  if (!Compute(parameters, &_Gradient)) return false;
  gradient = _Gradient;
  return true;
}

bool QelFrFParLeastSquareOfTheCurve::EvaluateWithGradient(const QelFrFDoubleArray& parameters,
                                                          double& energy,
                                                          QelFrFDoubleArray& gradient) {
  if (!Compute(parameters, &_Gradient)) return false;
  energy = _Energy;
  gradient = _Gradient;
  return true;
}

bool QelFrFParLeastSquareOfTheCurve::Compute(const QelFrFDoubleArray& parameters,
                                             QelFrFDoubleArray* gradient) {
  _Evaluated = Solve(parameters, gradient);
  return _Evaluated;
}

bool QelFrFParLeastSquareOfTheCurve::Solve(const QelFrFDoubleArray& parameters,
                                           QelFrFDoubleArray* gradient) {
  _Parameters = parameters;
  _Core->SolveWithEndConditions(_Parameters, _StartMagnitude, _EndMagnitude);
  if (!_Core->IsSolved()) return false;
  if (!_InteriorConstraints) {
    if (gradient) {
      _Core->ComputeDeviationsAndGradient(*gradient, _Energy, _Max3D, _Max2D);
    } else {
      _Core->ComputeDeviations(_Energy, _Max3D, _Max2D);
    }
    return true;
  }
  if (gradient) {
    for (double& g : *gradient) g = 0;  // no gradient through the correction
  }
  return MeasureCorrected(parameters);
}

bool QelFrFParLeastSquareOfTheCurve::MeasureCorrected(const QelFrFDoubleArray& parameters) {
  _Result = *_Core->UpdateResultMultiForm();
  const QelMathMxNMatrix& basis = *_Core->GetBasisMatrix();
  const QelFrFConstraintCorrection correction(_Grid, _Result, parameters, 0, _Count - 1, basis,
                                              *_Core->GetBasisDerivativeMatrix(), 1e-10);
  if (!correction.IsSuccessful()) return false;
  _Energy = 0;
  for (int j = 0; j < _Components; ++j) {
    const QelMathPoint* poles = _Result.GetControlPoints() + std::size_t(j) * _PoleCount;
    for (int k = _FirstFree; k <= _LastFree; ++k) {
      QelMathPoint fitted;
      for (int i = 0; i < _PoleCount; ++i)
        fitted += basis.GetCoef(k, i) * (poles[i] - QelMathPoint());
      const double dx = fitted.GetX() - _DataX.GetCoef(k, j);
      const double dy = fitted.GetY() - _DataY.GetCoef(k, j);
      const double dz = j < _Count3D ? fitted.GetZ() - _DataZ.GetCoef(k, j) : 0.0;
      const double squared = dx * dx + dy * dy + dz * dz;
      _SquaredDeviations.SetCoef(k, j, squared);
      double& largest = j < _Count3D ? _Max3D : _Max2D;
      largest = std::max(largest, std::sqrt(squared));
      _Energy += squared;
    }
  }
  return true;
}

void QelFrFParLeastSquareOfTheCurve::GetResult(QelFrFNurbsMultiForm& result) {
  if (!_InteriorConstraints) _Result = *_Core->UpdateResultMultiForm();
  result = _Result;
}

double QelFrFParLeastSquareOfTheCurve::GetDeviation(int record, int component) {
  if (!_InteriorConstraints) return _Core->GetDeviationMatrix()->GetCoef(record, component);
  return std::sqrt(_SquaredDeviations.GetCoef(record, component));
}

const QelMathMxNMatrix* QelFrFParLeastSquareOfTheCurve::GetBasisMatrix() const {
  return _Core->GetBasisMatrix();
}

const QelMathMxNMatrix* QelFrFParLeastSquareOfTheCurve::GetBasisDerivativeMatrix() const {
  return _Core->GetBasisDerivativeMatrix();
}

const QelFrFIntArray* QelFrFParLeastSquareOfTheCurve::GetFirstColumns() const {
  return _Core->GetFirstColumns();
}

}  // namespace galvorn
