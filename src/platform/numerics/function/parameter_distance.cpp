/*
 * Represents the squared distance in the parameter plane between a fixed point (u, v) and a curve
 * (U(t), V(t)), as a function of t. Offsets supplies the difference vector or its derivatives, and
 * the evaluations combine them by the product rule up to the third order. The two curve functions
 * are borrowed, so they must outlive this object and its duplicates.
 */
#include "galvorn/platform/numerics/function/parameter_distance.h"

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "platform/numerics/function/compound.h"

namespace galvorn {

QelEquationDistancePtPCrv::QelEquationDistancePtPCrv(QelSoftwareConfiguration* configuration,
                                                     double u, double v, const QelMathFunctionX* U,
                                                     const QelMathFunctionX* V,
                                                     const QelTolerance& tolerance)
    : QelMathBasisFunctionX(tolerance),
      _Configuration(configuration),
      _U(u),
      _V(v),
      _UFunction(U),
      _VFunction(V) {
  QelMathRequire(U && V, "parameter curve", "null, where the functions of u and v are needed");
}

// The fixed point is subtracted only at order 0, since a constant drops out of every derivative.
void QelEquationDistancePtPCrv::Offsets(double t, int order, double& du, double& dv) const {
  du = numerics::EvalOrder(*_UFunction, t, order);
  dv = numerics::EvalOrder(*_VFunction, t, order);
  if (order == 0) {
    du -= _U;
    dv -= _V;
  }
}

// Leaves out the square root, so the function stays smooth where the curve meets the point. For
// the point (1, 2) and the curve at (4, 6) the result is 9 + 16 = 25.
double QelEquationDistancePtPCrv::Eval(const double& t) const {
  double du, dv;
  Offsets(t, 0, du, dv);
  return du * du + dv * dv;
}

// With D = (U - u, V - v): f' = 2 D.D', f'' = 2 (D'.D' + D.D''), f''' = 2 (3 D'.D'' + D.D''').

double QelEquationDistancePtPCrv::EvalFirstDeriv(const double& t) const {
  double du, dv, du1, dv1;
  Offsets(t, 0, du, dv);
  Offsets(t, 1, du1, dv1);
  // With D = (3, 4) and D' = (1, 0) this gives 2 * 3 = 6.
  return 2 * (du * du1 + dv * dv1);
}

double QelEquationDistancePtPCrv::EvalSecondDeriv(const double& t) const {
  double du, dv, du1, dv1, du2, dv2;
  Offsets(t, 0, du, dv);
  Offsets(t, 1, du1, dv1);
  Offsets(t, 2, du2, dv2);
  return 2 * (du1 * du1 + dv1 * dv1 + du * du2 + dv * dv2);
}

double QelEquationDistancePtPCrv::EvalThirdDeriv(const double& t) const {
  double du, dv, du1, dv1, du2, dv2, du3, dv3;
  Offsets(t, 0, du, dv);
  Offsets(t, 1, du1, dv1);
  Offsets(t, 2, du2, dv2);
  Offsets(t, 3, du3, dv3);
  return 2 * (3 * (du1 * du2 + dv1 * dv2) + du * du3 + dv * dv3);
}

// Answers from the mask alone, without asking U and V which derivatives they offer.
bool QelEquationDistancePtPCrv::IsOption(int mask) const {
  return numerics::IsUpToOrder(mask, numerics::kHighestOrder);
}

// Returns 2 whatever the room, so a caller can learn the count by passing null. With room for
// fewer than two, nothing is written.
int QelEquationDistancePtPCrv::GetDirectComponents(
    int room, const QelMathFunctionGeneral** components) const {
  if (components && room >= 2) {
    components[0] = _UFunction;
    components[1] = _VFunction;
  }
  return 2;
}

void QelEquationDistancePtPCrv::GetBreakParameters(const QelMathInterval& interval,
                                                   std::vector<double>& breaks) const {
  // Marks where the breaks added here begin, as the list may already hold entries. Both functions
  // contribute, because a break in either one can be a break of the distance.
  const std::size_t first = breaks.size();
  _UFunction->GetBreakParameters(interval, breaks);
  _VFunction->GetBreakParameters(interval, breaks);
  numerics::TidyBreaks(interval, first, breaks);
}

// The copy belongs to the caller but shares the curve functions with this object.
QelEquationDistancePtPCrv* QelEquationDistancePtPCrv::Duplicate() const {
  return new QelEquationDistancePtPCrv(_Configuration.GetSoftwareConfiguration(), _U, _V,
                                       _UFunction, _VFunction, GetTolerance());
}

}  // namespace galvorn
