#include "gradient_objective.h"

#include <algorithm>
#include <cmath>

#include "constraint_correction.h"
#include "galvorn/platform/base/error.h"
#include "least_square_objective.h"

namespace galvorn {

QelFrFParLeastSquareOfTheGradient::QelFrFParLeastSquareOfTheGradient(
    const QelTolerance* tolerance, QelSoftwareConfiguration* configuration,
    const QelFrFConstraintGrid& grid, const QelFrFDoubleArray& knots,
    const QelFrFIntArray& multiplicities, const QelFrFDoubleArray& parameters, int degree,
    double startMagnitude, double endMagnitude)
    : _Tolerance(tolerance),
      _Count(grid.GetNumberOfRecords()),
      _Count2D(grid.GetNumberOf2DComponents()),
      _Count3D(grid.GetNumberOf3DComponents()),
      _Grid(grid),
      _Degree(degree),
      _Parameters(parameters),
      _Components(grid.GetNumberOfComponents()),
      _LastMeasured(grid.GetNumberOfRecords() - 1),
      _StartMagnitude(startMagnitude),
      _EndMagnitude(endMagnitude) {
  _Result.SetSoftwareConfiguration(configuration);
  const int n = std::max(_Count, 1);
  _Gradient = QelFrFDoubleArray(n);
  _SquaredDeviations = QelMathMxNMatrix(n, std::max(_Components, 1));
  _DataX = _DataY = _DataZ = _SquaredDeviations;
  _Core = std::make_unique<QelFrFLeastSquareFitting>(
      tolerance, configuration, grid, knots, multiplicities, EndConstraintOrder(grid.GetRecord(0)),
      EndConstraintOrder(grid.GetRecord(_Count - 1)), degree + 1);
  for (int k = 0; k < _Count; ++k) {
    if (!grid.GetRecord(k).HasAnyConstraint()) continue;
    if (k == 0) {
      _FirstMeasured = 1;
    } else if (k == _Count - 1) {
      _LastMeasured = _Count - 2;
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

QelFrFParLeastSquareOfTheGradient::~QelFrFParLeastSquareOfTheGradient() = default;

int QelFrFParLeastSquareOfTheGradient::Offset(int form) const {
  const int poles = _Degree + 1;
  return form < _Count3D ? 3 * poles * form : 3 * poles * _Count3D + 2 * poles * (form - _Count3D);
}

bool QelFrFParLeastSquareOfTheGradient::Solve(const QelFrFDoubleArray& parameters) {
  _Parameters = parameters;
  _Core->SolveWithEndConditions(_Parameters, _StartMagnitude, _EndMagnitude);
  return _Core->IsSolved();
}

bool QelFrFParLeastSquareOfTheGradient::Evaluate(const QelFrFDoubleArray& parameters,
                                                 double& energy) {
  _Evaluated = EvaluateEnergy(parameters, energy);
  return _Evaluated;
}

bool QelFrFParLeastSquareOfTheGradient::EvaluateEnergy(const QelFrFDoubleArray& parameters,
                                                       double& energy) {
  _Max3D = _Max2D = -999;
  if (!Solve(parameters)) return false;
  if (!_InteriorConstraints) {
    _Core->ComputeDeviations(_Energy, _Max3D, _Max2D);
    energy = _Energy;
    return true;
  }
  const QelFrFNurbsMultiForm* arc = _Core->GetResultMultiForm();
  if (!arc) return false;
  _Result = *arc;
  try {
    const QelFrFConstraintCorrection correction(_Grid, _Result, _Parameters, 0, _Count - 1,
                                                *_Core->GetBasisMatrix(),
                                                *_Core->GetBasisDerivativeMatrix(), 1e-10);
    if (!correction.IsSuccessful()) return false;
  } catch (const QelError&) {
    return false;
  }
  MeasureCorrected(nullptr);
  energy = _Energy;
  return true;
}

bool QelFrFParLeastSquareOfTheGradient::EvaluateGradient(const QelFrFDoubleArray& parameters,
                                                         QelFrFDoubleArray& gradient) {
  if (!ComputeGradient(parameters)) return false;
  gradient = _Gradient;
  return true;
}

bool QelFrFParLeastSquareOfTheGradient::EvaluateWithGradient(const QelFrFDoubleArray& parameters,
                                                             double& energy,
                                                             QelFrFDoubleArray& gradient) {
  if (!ComputeGradient(parameters)) return false;
  energy = _Energy;
  gradient = _Gradient;
  return true;
}

void QelFrFParLeastSquareOfTheGradient::MeasureCorrected(QelFrFDoubleArray* gradient) {
  const QelMathMxNMatrix& basis = *_Core->GetBasisMatrix();
  const QelMathMxNMatrix& slopes = *_Core->GetBasisDerivativeMatrix();
  const int poles = _Degree + 1;
  _Energy = 0;
  for (int j = 0; j < _Components; ++j) {
    const QelMathPoint* p = _Result.GetControlPoints() + std::size_t(j) * poles;
    for (int i = _FirstMeasured; i <= _LastMeasured; ++i) {
      QelMathVector f, df;
      for (int r = 0; r < poles; ++r) {
        f += basis.GetCoef(i, r) * (p[r] - QelMathPoint());
        df += slopes.GetCoef(i, r) * (p[r] - QelMathPoint());
      }
      QelMathVector e =
          f - QelMathVector(_DataX.GetCoef(i, j), _DataY.GetCoef(i, j), _DataZ.GetCoef(i, j));
      if (j >= _Count3D) e.SetZ(0);
      const double squared = e.SquareNorm();
      _SquaredDeviations.SetCoef(i, j, squared);
      _Energy += squared;
      double& largest = j < _Count3D ? _Max3D : _Max2D;
      largest = std::max(largest, std::sqrt(squared));
      if (gradient) (*gradient)[i] += 2 * e.Dot(df);
    }
  }
}

std::vector<double> QelFrFParLeastSquareOfTheGradient::PoleVector(
    const QelFrFNurbsMultiForm& multiform) const {
  const int poles = _Degree + 1;
  std::vector<double> x(std::size_t(Offset(_Components)));
  for (int j = 0; j < _Components; ++j) {
    for (int r = 0; r < poles; ++r) {
      const QelMathPoint& pole = multiform.GetOneControlPoint(r + 1, j + 1);
      for (int c = 0; c < Dimension(j); ++c) x[Offset(j) + c * poles + r] = pole[c];
    }
  }
  return x;
}

bool QelFrFParLeastSquareOfTheGradient::ComputeGradient(const QelFrFDoubleArray& parameters) {
  _Evaluated = FitWithGradient(parameters);
  return _Evaluated;
}

bool QelFrFParLeastSquareOfTheGradient::FitWithGradient(const QelFrFDoubleArray& parameters) {
  if (!Solve(parameters)) return false;
  for (double& g : _Gradient) g = 0;
  if (!_InteriorConstraints) {
    _Core->ComputeDeviationsAndGradient(_Gradient, _Energy, _Max3D, _Max2D);
    return true;
  }
  _Max3D = _Max2D = -999;
  const QelFrFNurbsMultiForm* arc = _Core->GetResultMultiForm();
  if (!arc) return false;
  _Result = *arc;
  const std::vector<double> x0 = PoleVector(_Result);
  try {
    QelFrFConstraintCorrection correction(_Grid, _Result, _Parameters, 0, _Count - 1,
                                          *_Core->GetBasisMatrix(),
                                          *_Core->GetBasisDerivativeMatrix(), 1e-10);
    if (!correction.IsSuccessful()) return false;
    MeasureCorrected(&_Gradient);
    AddConstraintTerms(correction, x0, PoleVector(_Result));
  } catch (const QelError&) {
    return false;
  }
  return true;
}

void QelFrFParLeastSquareOfTheGradient::AddConstraintTerms(QelFrFConstraintCorrection& correction,
                                                           const std::vector<double>& x0,
                                                           const std::vector<double>& corrected) {
  const QelMathMxNMatrix& basis = *_Core->GetBasisMatrix();
  const QelMathMxNMatrix& slopes = *_Core->GetBasisDerivativeMatrix();
  const int poles = _Degree + 1;
  const int length = static_cast<int>(x0.size());
  std::vector<double> delta(length);
  for (int l = 0; l < length; ++l) delta[l] = corrected[l] - x0[l];

  // Row sums of G = (B^T B)^-1; the diagnostic of the inversion is not used.
  QelMathMxNMatrix gram = basis.Transposed() * basis;
  QelMathMxNMatrix inverse;
  gram.Inverse(inverse);
  std::vector<double> rowSums(poles, 0.0);
  for (int s = 0; s < poles; ++s) {
    for (int r = 0; r < poles; ++r) rowSums[s] += inverse.GetCoef(s, r);
  }

  const QelMathMxNMatrix& c = correction.GetConstraintMatrix();
  const QelMathMxNMatrix& w = correction.GetInverseGramMatrix();
  const QelFrFDoubleArray& y = correction.GetMultipliers();
  const QelMathMxNMatrix& cp =
      correction.ComputeParameterDerivative(_Grid, _Parameters, _Degree, slopes);
  const QelMathMxNMatrix ctw = c.Transposed() * w;
  const int k = c.GetNumberOfRows();
  const auto times = [](const QelMathMxNMatrix& m, const std::vector<double>& v) {
    std::vector<double> out(m.GetNumberOfRows());
    m.Multiply(v.data(), out.data());
    return out;
  };
  // u = Cp^T y - C^T W (Cp x' + C Cp^T y)
  std::vector<double> ys(y.begin(), y.end());
  const std::vector<double> cpty = times(cp.Transposed(), ys);
  std::vector<double> inner = times(cp, corrected);
  const std::vector<double> ccpty = times(c, cpty);
  for (int r = 0; r < k; ++r) inner[r] += ccpty[r];
  std::vector<double> u = cpty;
  const std::vector<double> through = times(ctw, inner);
  for (int l = 0; l < length; ++l) u[l] -= through[l];

  // The term through the least-squares poles, and R for the next one.
  QelMathMxNMatrix rows(_Count, length);
  for (int j = 0; j < _Components; ++j) {
    const int offset = Offset(j);
    for (int i = 0; i < _Count; ++i) {
      double squares = 0;
      for (int r = 0; r < poles; ++r) squares += basis.GetCoef(i, r) * basis.GetCoef(i, r);
      const double point[3] = {_DataX.GetCoef(i, j), _DataY.GetCoef(i, j), _DataZ.GetCoef(i, j)};
      double sum = 0;
      for (int cc = 0; cc < Dimension(j); ++cc) {
        double e = -point[cc];
        double g = 0;
        for (int r = 0; r < poles; ++r) {
          e += basis.GetCoef(i, r) * x0[offset + cc * poles + r];
          g += slopes.GetCoef(i, r) * x0[offset + cc * poles + r];
        }
        for (int r = 0; r < poles; ++r) {
          const int at = offset + cc * poles + r;
          const double value = e * slopes.GetCoef(i, r) + g * basis.GetCoef(i, r);
          rows.SetCoef(i, at, value);
          sum += value * delta[at];
        }
      }
      _Gradient[i] -= 2 * squares * sum;
    }
  }

  // The term through the correction, at every constrained point in turn.
  std::vector<double> weights(length);
  for (int i = 0; i < _Count; ++i) {
    if (!_Grid.GetRecord(i).HasAnyConstraint()) continue;
    for (int j = 0; j < _Components; ++j) {
      for (int cc = 0; cc < Dimension(j); ++cc) {
        for (int s = 0; s < poles; ++s) {
          const int at = Offset(j) + cc * poles + s;
          weights[at] = -rows.GetCoef(i, at) * rowSums[s];
        }
      }
    }
    const std::vector<double> step = times(ctw, times(c, weights));
    for (int l = 0; l < length; ++l) u[l] -= step[l];
    double sum = 0;
    for (int j = 0; j < _Components; ++j) {
      for (int cc = 0; cc < Dimension(j); ++cc) {
        for (int r = 0; r < poles; ++r) {
          const int at = Offset(j) + cc * poles + r;
          sum += basis.GetCoef(i, r) * basis.GetCoef(i, r) * delta[at] * u[at];
        }
      }
    }
    _Gradient[i] += 2 * sum;
  }
}

QelFrFNurbsMultiForm* QelFrFParLeastSquareOfTheGradient::GetResult() {
  if (!_InteriorConstraints) {
    if (const QelFrFNurbsMultiForm* arc = _Core->GetResultMultiForm()) _Result = *arc;
  }
  return &_Result;
}

double QelFrFParLeastSquareOfTheGradient::GetDeviation(int record, int component) {
  if (_InteriorConstraints) return std::sqrt(_SquaredDeviations.GetCoef(record, component));
  return _Core->GetDeviationMatrix()->GetCoef(record, component);
}

}  // namespace galvorn
