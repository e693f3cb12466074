#include "galvorn/core/numerics/vertex_smoothing.h"

#include <algorithm>
#include <span>
#include <vector>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

constexpr double kLowerOrderShare = 0.1;
constexpr double kEnergyToMassRatio = 10.0;
constexpr double kThirdDifference[] = {-1, 3, -3, 1};
constexpr double kSecondDifference[] = {1, -2, 1};

template <class T>
auto* AddressOf(T& optional) {
  return optional ? &*optional : nullptr;
}

/// Adds weight * D^T D, where each row of D is the stencil, one place further on.
void AddSquaredDifferences(QelMathNxNBandSymMatrix& matrix, std::span<const double> stencil,
                           double weight) {
  const int width = static_cast<int>(stencil.size());
  for (int first = 0; first + width <= matrix.GetSize(); ++first) {
    for (int i = 0; i < width; ++i) {
      for (int j = i; j < width; ++j) {
        matrix.AddToCoef(first + i, first + j, weight * stencil[i] * stencil[j]);
      }
    }
  }
}

}  // namespace

FrFUtiVertexSmoothing::FrFUtiVertexSmoothing(const QelTolerance& tolerance,
                                             QelSoftwareConfiguration* configuration,
                                             const QelKnotVector* knotVector, int dimension,
                                             int kind, int mask)
    : _Configuration(configuration), _Tolerance(&tolerance), _Dimension(dimension) {
  if (!knotVector || dimension < 1 || dimension > 3) QelVyrRaiseNull();
  const int size = knotVector->GetNumberOfControlPoints();
  const int width = knotVector->GetDegree() + 1;
  _UsesFiniteDifferences = kind == kFiniteDifferences || knotVector->GetDegree() < 3;
  _ParameterLength = knotVector->GetLastKnot() - knotVector->GetFirstKnot();

  _Mass.SetSize(size, width);
  for (int i = 0; i < 3 && !_UsesFiniteDifferences; ++i) {
    if (mask & (1 << i)) _DerivativeMatrices[i].emplace(size, width);
  }
  L2NormForCrv(*knotVector, &_Mass, AddressOf(_DerivativeMatrices[0]),
               AddressOf(_DerivativeMatrices[1]), AddressOf(_DerivativeMatrices[2]));
  if (!_UsesFiniteDifferences && kind != kDeferredMatrix) BuildDefaultSmoothMatrix();
}

void FrFUtiVertexSmoothing::GetSmoothMatrix(const Matrix*& m0, const Matrix*& m1, const Matrix*& m2,
                                            const Matrix*& m3) const {
  m0 = &_Mass;
  m1 = AddressOf(_DerivativeMatrices[0]);
  m2 = AddressOf(_DerivativeMatrices[1]);
  m3 = AddressOf(_DerivativeMatrices[2]);
}

void FrFUtiVertexSmoothing::CombineDerivativeMatrices(const std::array<double, 3>& weights) {
  if (_UsesFiniteDifferences) QelVyrRaiseNull();
  _Energy.emplace(_Mass.GetSize(), _Mass.GetBandWidth());
  for (int i = 0; i < 3; ++i) {
    if (_DerivativeMatrices[i]) _Energy->AddScaled(*_DerivativeMatrices[i], weights[i]);
  }
}

void FrFUtiVertexSmoothing::BuildDefaultSmoothMatrix() {
  std::array<double, 3> weights = {1.0, 1.0, 1.0};
  for (int i = 1; i >= 0; --i) {
    const std::optional<Matrix>& own = _DerivativeMatrices[i];
    const std::optional<Matrix>& higher = _DerivativeMatrices[i + 1];
    if (!own || !higher) continue;
    weights[i] = kLowerOrderShare * weights[i + 1] * higher->Trace() / own->Trace();
  }
  CombineDerivativeMatrices(weights);
  if (const double trace = _Energy->Trace(); trace > 0) {
    *_Energy *= kEnergyToMassRatio * _Mass.Trace() / trace;
  }
}

void FrFUtiVertexSmoothing::SetFactorForSmoothMatrix(double f0, double f1, double f2, double f3) {
  CombineDerivativeMatrices({f1, f2, f3});
  _Mass *= f0;
}

QelMathNxNBandSymMatrix FrFUtiVertexSmoothing::SystemMatrix(double lambda) const {
  const int size = _Mass.GetSize();
  Matrix system(size, std::max<int>(_Mass.GetBandWidth(), std::size(kThirdDifference)));
  system.AddScaled(_Mass, 1.0);
  if (_Energy) {
    system.AddScaled(*_Energy, lambda);
  } else {
    using Stencil = std::span<const double>;
    AddSquaredDifferences(system, size > 3 ? Stencil(kThirdDifference) : Stencil(kSecondDifference),
                          lambda * _ParameterLength / (2 * (size - 1)));
  }
  return system;
}

void FrFUtiVertexSmoothing::Smooth(double lambda, QelMathSetOfPoints& points, const int* isFree,
                                   int reuse) {
  if (!_Energy && !_UsesFiniteDifferences) BuildDefaultSmoothMatrix();
  const int size = _Mass.GetSize();
  if (size < 3 || lambda < _Tolerance->GetZeroRatio()) return;
  if (!isFree || points.GetNumberOfElements() < size) QelVyrRaiseNull();

  const Matrix system = SystemMatrix(lambda);
  if ((!reuse || !_Factor) && system.Cholesky(_Factor.emplace(), isFree) != QelMathOK) {
    _Factor.reset();
    return;
  }

  std::vector<double> given(size), solution(size);
  for (int axis = 0; axis < 3; ++axis) {
    std::fill(solution.begin(), solution.end(), 0.0);
    if (axis < _Dimension) {
      for (int i = 0; i < size; ++i) given[i] = points[i][axis];
      _Mass.Multiply(given.data(), solution.data());
      for (int i = 0; i < size; ++i) {
        if (!isFree[i]) solution[i] = given[i];
      }
      system.SolveCholesky(solution.data(), isFree, &*_Factor);
    }
    for (int i = 0; i < size; ++i) {
      if (isFree[i]) points[i][axis] = solution[i];
    }
  }
}

}  // namespace galvorn
