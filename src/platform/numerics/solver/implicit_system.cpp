/*
 * Holds what systems of n - 1 equations in n unknowns have in common: the scales, a Jacobian by
 * differences, and the tangent of the solution curve. The differences call Eval for the values,
 * and the tangent is the kernel of the matrix that EvalJacobian fills. The system for a function
 * of two variables takes its derivatives from that function instead. The differences share the
 * scratch row _Probe, so one system must not be differentiated by two calls at once.
 */
#include "galvorn/platform/numerics/solver/implicit_system.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/function_xy.h"
#include "galvorn/platform/numerics/matrix/square_matrix.h"
#include "platform/numerics/function/options.h"
#include "platform/numerics/function/rows.h"
#include "platform/numerics/function/stencil.h"

namespace galvorn {
namespace {

using numerics::Row;

constexpr double kLeastPivot = 1e-12;  // of a Jacobian with unit rows
constexpr double kNullShareOfResolution = 0.01;

Row CopyRow(const QelMathMxNMatrix& matrix, int i) {
  return {matrix.GetRow(i).begin(), matrix.GetRow(i).end()};
}

/// The last column of Q in the QR factorisation of J^T; false when R is singular.
bool FindKernel(const QelMathNxNFullMatrix& jacobian, Row& kernel) {
  const int n = jacobian.GetSize();
  QelMathMxNMatrix factors(n, n - 1);
  for (int i = 0; i < n - 1; ++i) {
    // Unit rows make the pivot test independent of the units of each equation.
    const Row unit = numerics::Normalized(CopyRow(jacobian, i));
    for (int j = 0; j < n; ++j) factors.SetCoef(j, i, unit[j]);
  }
  Row beta(n - 1);
  if (factors.QRFactorization(beta.data()) != QelMathOK) return false;

  kernel.assign(n, 0.0);
  kernel.back() = 1.0;
  // Applying the reflections to the last unit vector from the last to the first gives the last
  // column of Q, which is perpendicular to every row of the Jacobian. The negated test also stops
  // at a NaN pivot.
  for (int k = n - 2; k >= 0; --k) {
    if (!(std::abs(factors.GetCoef(k, k)) > kLeastPivot)) return false;
    Row reflector(n);
    reflector[k] = 1.0;
    for (int j = k + 1; j < n; ++j) reflector[j] = factors.GetCoef(j, k);
    kernel = numerics::Moved(kernel, -beta[k] * numerics::Dot(reflector, kernel), reflector);
  }
  return true;
}

}  // namespace

QelMathImplicitSystem::QelMathImplicitSystem(int unknownCount, const QelTolerance& tolerance,
                                             const QelMathAttrList* attributes)
    : _Tolerance(&tolerance) {
  QelRequireAtLeast(unknownCount, 2, "number of unknowns", QelInputErrorClass::kMath);
  _XScales.assign(unknownCount, 1.0);
  _FScales.assign(unknownCount - 1, 1.0);
  // The first half holds the moved point and the second the residuals: with 3 unknowns, the
  // residuals start at index 3.
  _Probe.resize(_XScales.size() * 2);
  const auto* option = numerics::FindAttribute<QelMathAttrScaleOption>(attributes, AttrScaleOption);
  if (option) SetScaleOption(*option);
}

void QelMathImplicitSystem::Eval(const double* x, double* f, QelMathNxNFullMatrix* jacobian) const {
  if (f) Eval(x, f);
  if (jacobian) EvalJacobian(x, jacobian);
}

void QelMathImplicitSystem::EvalJacobian(const double* x, QelMathNxNFullMatrix* jacobian) const {
  const int n = GetNumberOfUnknowns();
  QelMathRequire(jacobian != nullptr, "Jacobian", "null, where a matrix is needed");
  QelRequireEqual(jacobian->GetSize(), n, "Jacobian", "the number of unknowns");
  double* point = _Probe.data();
  double* residuals = point + n;
  std::copy_n(x, n, point);
  jacobian->Reset();
  const double step = QelMathh1 * (_IsScaled ? 1.0 : _Tolerance->GetScale());
  for (int j = 0; j < n; ++j) {
    // The bounds set by an ImplicitCurve keep the stencil inside its box; without them it is free
    // on both sides.
    const numerics::Stencil stencil = numerics::MakeStencil(
        1, x[j], step, _BoxLow ? _BoxLow[j] : -HUGE_VAL, _BoxHigh ? _BoxHigh[j] : HUGE_VAL);
    for (int k = 0; k < stencil.count; ++k) {
      point[j] = stencil.at[k];
      Eval(point, residuals);
      for (int i = 0; i < n - 1; ++i) jacobian->AddToCoef(i, j, stencil.weights[k] * residuals[i]);
    }
    // The exact value is put back, so the next column moves one unknown only. The last row of the
    // matrix gets no derivative and is left to the caller.
    point[j] = x[j];
  }
}

bool QelMathImplicitSystem::EvalTangent(const double* x, double* tangent) const {
  const int n = GetNumberOfUnknowns();
  QelMathNxNFullMatrix jacobian(n);
  EvalJacobian(x, &jacobian);
  Row kernel;
  if (!FindKernel(jacobian, kernel)) {
    std::fill_n(tangent, n, 0.0);
    return false;
  }
  for (int j = 0; j < n; ++j) jacobian.SetCoef(n - 1, j, kernel[j]);
  // The kernel has two directions, and the sign of the determinant picks one in the same way at
  // each point, so the tangent does not flip along the curve. For the row (1, 0) and the kernel
  // (0, -1) the determinant is -1, so the tangent is (0, 1).
  const double sense = jacobian.Determinant() < 0.0 ? -1.0 : 1.0;
  for (int j = 0; j < n; ++j) tangent[j] = sense * kernel[j];
  return true;
}

bool QelMathImplicitSystem::IsNull(const double* f, const QelMathNxNFullMatrix& jacobian) const {
  const double resolution =
      _IsScaled ? _Tolerance->GetUnitResolution() : _Tolerance->GetResolution();
  for (int i = 0; i < GetNumberOfUnknowns() - 1; ++i) {
    // A residual divided by the norm of its row estimates the distance to the solution. With a
    // norm of 200 and a resolution of 0.001 the bound is 0.002, a distance of 0.00001. A zero row
    // accepts only an exact zero.
    const double bound = numerics::Norm(CopyRow(jacobian, i)) * kNullShareOfResolution * resolution;
    if (!(std::abs(f[i]) <= bound)) return false;
  }
  return true;
}

void QelMathImplicitSystem::SetScaleOption(const QelMathAttrScaleOption& option) {
  const double scale = _Tolerance->GetScale();
  const int n = GetNumberOfUnknowns();
  // With a scale of 1000, power 0 gives 1 and power 1 gives 1000. An ImplicitCurve divides its box
  // by these scales when it is built, so they must not change while one is alive.
  for (int i = 0; i < n; ++i) _XScales[i] = std::pow(scale, option.GetVariablePower(i));
  for (int i = 0; i < n - 1; ++i) _FScales[i] = std::pow(scale, option.GetValuePower(i));
  _IsScaled = true;
}

double QelMathImplicitSystem::GetXScale(int i) const {
  QelMathCheckIndex(i, GetNumberOfUnknowns());
  return _XScales[i];
}

double QelMathImplicitSystem::GetFScale(int i) const {
  QelMathCheckIndex(i, GetNumberOfUnknowns() - 1);
  return _FScales[i];
}

void QelMathImplicitSystem::ScaleX(const double* x, double* scaled) const {
  for (std::size_t i = 0; i < _XScales.size(); ++i) scaled[i] = x[i] / _XScales[i];
}

void QelMathImplicitSystem::UnScaleX(const double* scaled, double* x) const {
  // Each entry depends on itself alone, so both arguments may be the same array, as in
  // ImplicitCurve::UnScale.
  for (std::size_t i = 0; i < _XScales.size(); ++i) x[i] = scaled[i] * _XScales[i];
}

void QelMathImplicitSystem::ScaleF(double* f) const {
  for (std::size_t i = 0; i < _FScales.size(); ++i) f[i] /= _FScales[i];
}

void QelMathImplicitSystem::ScaleJacobian(QelMathNxNFullMatrix& jacobian) const {
  const int n = GetNumberOfUnknowns();
  for (int i = 0; i < n - 1; ++i) {
    for (int j = 0; j < n; ++j) {
      // This is the chain rule: a derivative of 3 with an x scale of 10 and a value scale of 100
      // becomes 0.3.
      jacobian.SetCoef(i, j, jacobian.GetCoef(i, j) * _XScales[j] / _FScales[i]);
    }
  }
}

QelMathImplicitSystemXY::QelMathImplicitSystemXY(const QelSoftwareConfiguration* /*configuration*/,
                                                 const QelMathFunctionXY* function,
                                                 const QelTolerance& tolerance)
    : QelMathImplicitSystem(2, tolerance), _Function(function) {
  // The function is kept by pointer and must outlive the system.
  QelMathRequire(function, "function", "null, where a function is needed");
}

void QelMathImplicitSystemXY::Eval(const double* x, double* f) const { Eval(x, f, nullptr); }

void QelMathImplicitSystemXY::EvalJacobian(const double* x, QelMathNxNFullMatrix* jacobian) const {
  Eval(x, nullptr, jacobian);
}

void QelMathImplicitSystemXY::Eval(const double* x, double* f,
                                   QelMathNxNFullMatrix* jacobian) const {
  double point[2];
  UnScaleX(x, point);
  double value = 0.0;
  double gradient[2] = {};
  // The value is requested even when only the Jacobian is wanted, but derivatives only when there
  // is a matrix to fill.
  _Function->Eval(point[0], point[1], kEvalValue | (jacobian ? kEvalFirstDeriv : 0), &value,
                  &gradient[0], &gradient[1]);
  if (f) *f = value / GetFScale(0);
  if (!jacobian) return;
  // The function's derivatives are in true units, so they are stored first and then scaled in
  // place. Row 1 stays as the caller left it.
  for (int j = 0; j < 2; ++j) jacobian->SetCoef(0, j, gradient[j]);
  ScaleJacobian(*jacobian);
}

}  // namespace galvorn
