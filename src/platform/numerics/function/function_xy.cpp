/*
 * Gives a function of two variables its default partial derivatives, all built on Eval(x, y). Two
 * helpers difference a given evaluator along x or along y, and each higher partial derivative
 * passes them one of the next lower order, so an override of a lower one also serves those above
 * it. Domain limits and step scales are kept separately for the two variables, since these may
 * differ in size.
 */
#include "galvorn/platform/numerics/function/function_xy.h"

#include <cmath>

#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "platform/numerics/function/stencil.h"

namespace galvorn {

using numerics::MakeStencil;

bool QelMathFunctionXY::IsATypeOf(int type) const { return type == QelMathFunctionXYType; }

QelMathFunctionXY* QelMathFunctionXY::Duplicate() const { return nullptr; }

QelMathFunctionXY* QelMathFunctionXY::DeepDuplicate() const { return nullptr; }

QelMathFunctionXY* QelMathFunctionXY::DeepDuplicateWithTol(const QelTolerance&) const {
  return DeepDuplicate();
}

// Varies x with y held fixed. Callers pass the bare step, because the scale of x is applied here.
// A pointer to a virtual member still calls the override of the derived class.
double QelMathFunctionXY::DifferenceInX(Evaluator evaluator, double step, double x,
                                        double y) const {
  return MakeStencil(1, x, step * _X.stepScale, _X.start, _X.end).Apply([&](double t) {
    return (this->*evaluator)(t, y);
  });
}

double QelMathFunctionXY::DifferenceInY(Evaluator evaluator, double step, double x,
                                        double y) const {
  return MakeStencil(1, y, step * _Y.stepScale, _Y.start, _Y.end).Apply([&](double t) {
    return (this->*evaluator)(x, t);
  });
}

// A first derivative that is itself a difference is noisy, and needs the longer step.
double QelMathFunctionXY::GetSecondDerivStep() const {
  return IsOption(kEvalFirstDeriv) ? QelMathh1 : QelMathh2;
}

double QelMathFunctionXY::EvalFirstDerivX(double x, double y) const {
  return DifferenceInX(&QelMathFunctionXY::Eval, QelMathh1, x, y);
}

double QelMathFunctionXY::EvalFirstDerivY(double x, double y) const {
  return DifferenceInY(&QelMathFunctionXY::Eval, QelMathh1, x, y);
}

double QelMathFunctionXY::EvalSecondDerivXX(double x, double y) const {
  return DifferenceInX(&QelMathFunctionXY::EvalFirstDerivX, GetSecondDerivStep(), x, y);
}

// Differences the x derivative along y, so an exact EvalFirstDerivX improves this result while an
// exact EvalFirstDerivY has no effect on it.
double QelMathFunctionXY::EvalSecondDerivXY(double x, double y) const {
  return DifferenceInY(&QelMathFunctionXY::EvalFirstDerivX, GetSecondDerivStep(), x, y);
}

double QelMathFunctionXY::EvalSecondDerivYY(double x, double y) const {
  return DifferenceInY(&QelMathFunctionXY::EvalFirstDerivY, GetSecondDerivStep(), x, y);
}

double QelMathFunctionXY::EvalThirdDerivXXX(double x, double y) const {
  return DifferenceInX(&QelMathFunctionXY::EvalSecondDerivXX, QelMathh3, x, y);
}

double QelMathFunctionXY::EvalThirdDerivXXY(double x, double y) const {
  return DifferenceInY(&QelMathFunctionXY::EvalSecondDerivXX, QelMathh3, x, y);
}

// Goes through the yy derivative and differences it along x. The four third derivatives here all
// start from a pure second derivative, never from the mixed one.
double QelMathFunctionXY::EvalThirdDerivXYY(double x, double y) const {
  return DifferenceInX(&QelMathFunctionXY::EvalSecondDerivYY, QelMathh3, x, y);
}

double QelMathFunctionXY::EvalThirdDerivYYY(double x, double y) const {
  return DifferenceInY(&QelMathFunctionXY::EvalSecondDerivYY, QelMathh3, x, y);
}

// One mask bit covers all derivatives of an order; a null pointer leaves out a single one. Outputs
// not asked for are left unchanged.
void QelMathFunctionXY::Eval(double x, double y, int mask, double* f, double* fx, double* fy,
                             double* fxx, double* fxy, double* fyy) const {
  if ((mask & kEvalValue) && f) *f = Eval(x, y);
  if (mask & kEvalFirstDeriv) {
    if (fx) *fx = EvalFirstDerivX(x, y);
    if (fy) *fy = EvalFirstDerivY(x, y);
  }
  if (mask & kEvalSecondDeriv) {
    if (fxx) *fxx = EvalSecondDerivXX(x, y);
    if (fxy) *fxy = EvalSecondDerivXY(x, y);
    if (fyy) *fyy = EvalSecondDerivYY(x, y);
  }
}

// The y index runs fastest: the value at (xs[i], ys[j]) goes to values[i * yCount + j]. With
// yCount 3, the point (xs[1], ys[0]) lands in values[3]. The caller provides room for xCount *
// yCount values.
void QelMathFunctionXY::EvalGrid(int xCount, const double* xs, int yCount, const double* ys,
                                 double* values) const {
  for (int i = 0; i < xCount; ++i) {
    for (int j = 0; j < yCount; ++j) *values++ = Eval(xs[i], ys[j]);
  }
}

void QelMathFunctionXY::SetDomain(const QelMathInterval& xDomain, const QelMathInterval& yDomain) {
  // The whole record is assigned, so the present step scale is passed through; without it, a new
  // domain would reset the scale.
  _X = {xDomain.GetStart(), xDomain.GetEnd(), _X.stepScale};
  _Y = {yDomain.GetStart(), yDomain.GetEnd(), _Y.stepScale};
}

void QelMathFunctionXY::SetStepScales(double xScale, double yScale) {
  _X.stepScale = xScale;
  _Y.stepScale = yScale;
}

// Keeps the address of the tolerance, which must outlive this object. For a scale of 10, powers 1
// and 0 give step scales of 10 for x and 1 for y.
QelMathBasisFunctionXY::QelMathBasisFunctionXY(const QelTolerance& tolerance, int xPower,
                                               int yPower)
    : _Tolerance(&tolerance) {
  SetStepScales(std::pow(tolerance.GetScale(), xPower), std::pow(tolerance.GetScale(), yPower));
}

void QelMathBasisFunctionXY::SetScaleOption(const QelMathAttrScaleOption& option) {
  const double scale = _Tolerance->GetScale();
  // Index 0 is the power of x and index 1 that of y.
  SetStepScales(std::pow(scale, option.GetVariablePower(0)),
                std::pow(scale, option.GetVariablePower(1)));
}

}  // namespace galvorn
