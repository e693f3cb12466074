// From target G1 vectors and derivatives back to the values and derivatives of a comb's laws:
// the inverse of G = o m (cos a cos b F1 + sin a cos b T + sin b F3).

#include <algorithm>
#include <cmath>

#include "galvorn/comb/comb.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/matrix_3x3.h"

namespace galvorn {

namespace {

double Clamp(double value) { return std::clamp(value, -1.0, 1.0); }

std::unique_ptr<QelError> BadTarget(const std::string& detail) {
  return std::make_unique<QelFrFOpeInputError>(QelFrFOpeInputError::InvalidInputValue,
                                               "comb direction", detail);
}

}  // namespace

void QelFrFComb::ComputeDeformDataFromDir(std::unique_ptr<QelError>& error,
                                          const QelCrvParam& param, const QelMathVector& target,
                                          double& norm, double& angleDir,
                                          double& angleDeform) const {
  error.reset();
  try {
    double f1[3] = {}, tangent[3] = {}, f3[3] = {};
    EvalLocalCoordSystem(error, param.GetParam(), f1, tangent, f3, nullptr, nullptr, nullptr);
    if (error) return;
    const double epsilon = LengthEpsilon();
    const double length = target.Norm();
    norm = length;
    if (length < epsilon) {
      norm = angleDir = angleDeform = 0.0;
      return;
    }
    const QelMathVector unit = target * (_Orientation / length);
    double c1 = unit.Dot(QelMathVector(f1));
    if (c1 < -epsilon) {  // the target points back across the curve
      error =
          BadTarget(QelDescribeValue("the target's cosine to the comb's first direction is "
                                     "%g, below %g: it points back across the curve",
                                     c1, -epsilon));
      return;
    }
    const double cT = unit.Dot(QelMathVector(tangent));
    const double c3 = Clamp(unit.Dot(QelMathVector(f3)));
    // cos b = sqrt(1 - c3^2), taken from the two other components: near F3 the square root
    // would turn the rounding of c3 into an angle of 1e-8.
    double cb = std::hypot(c1, cT);
    c1 = std::max(0.0, c1);
    if (std::fabs(cb) < epsilon) {  // along F3, where the direction angle is undefined
      error =
          BadTarget(QelDescribeValue("the target lies along the comb's third direction: its "
                                     "cosine off it is %g, below %g",
                                     cb, epsilon));
      return;
    }
    cb = std::min(1.0, cb);
    angleDeform = std::atan2(c3, cb);
    angleDir = std::atan2(Clamp(cT / cb), Clamp(c1 / cb));
    if (std::fabs(angleDir) < AngleEpsilon()) angleDir = 0.0;
    if (std::fabs(angleDeform) < AngleEpsilon()) angleDeform = 0.0;
    if (std::fabs(1.0 - length) < epsilon) norm = 1.0;
  } catch (const QelError& caught) {
    error = caught.Clone();
  }
}

// rhs is the change of G due to the frame alone; the columns are dG/da, dG/db and dG/dm.
void QelFrFComb::ComputeSystemForCrossDeriv(const QelCrvParam& param, QelMath3x3Matrix& system,
                                            double* rhs, double* dAngleDir, double* dAngleDeform,
                                            double* dNorm) const {
  const double t = param.GetParam();
  const LawValues l = EvalLawValues(t, AngleEpsilon());
  if (dAngleDir) *dAngleDir = l.da;
  if (dAngleDeform) *dAngleDeform = l.db;
  if (dNorm) *dNorm = l.dm;
  const Frame f = EvalFrameWithDerivatives(t);

  const double k = _Orientation * l.m;
  const QelMathVector frameChange =
      k * (l.cosB * (l.cosA * f.df1 + l.sinA * f.dTangent) + l.sinB * f.df3);
  frameChange.GetCoord(rhs);
  system = QelMath3x3Matrix(
      k * l.cosB * (l.cosA * f.tangent - l.sinA * f.f1),
      k * (l.cosB * f.f3 - l.sinB * (l.cosA * f.f1 + l.sinA * f.tangent)),
      _Orientation * (l.cosA * l.cosB * f.f1 + l.sinA * l.cosB * f.tangent + l.sinB * f.f3));
}

void QelFrFComb::ComputeFirstDerivDeformDataFromDir(const QelCrvParam& param,
                                                    const QelMathVector& targetDerivative,
                                                    double& dNorm, double& dAngleDir,
                                                    double& dAngleDeform,
                                                    QelMathVector& residual) const {
  QelMath3x3Matrix system;
  double rhs[3] = {};
  ComputeSystemForCrossDeriv(param, system, rhs, nullptr, nullptr, nullptr);
  const QelMathVector wanted = targetDerivative - QelMathVector(rhs);
  QelMath3x3Matrix inverse;
  if (system.Inverse(inverse)) {
    const QelMathVector solution = inverse * wanted;
    dAngleDir = solution.GetX();
    dAngleDeform = solution.GetY();
    dNorm = solution.GetZ();
    residual = QelMathVector();
  } else {
    const double t = param.GetParam();
    dAngleDir = _DirectionLaw ? _DirectionLaw->EvalFirstDeriv(t) : 0.0;
    dAngleDeform = _DeformationLaw ? _DeformationLaw->EvalFirstDeriv(t) : 0.0;
    dNorm = _NormG1Law ? _NormG1Law->EvalFirstDeriv(t) : 0.0;
    residual = wanted - system * QelMathVector(dAngleDir, dAngleDeform, dNorm);
  }
  const double small = LengthEpsilon() * LengthEpsilon() / ParametricEpsilon();
  for (double* value : {&dAngleDir, &dAngleDeform, &dNorm}) {
    if (std::fabs(*value) < small) *value = 0.0;
  }
}

}  // namespace galvorn
