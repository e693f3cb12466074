/*
 * Computes partials of one surface coordinate by evaluating the whole surface and picking that
 * coordinate from the result. The scalar methods pass through Partial, one surface evaluation
 * each, while the masked Eval fills up to six outputs from a single one.
 */
#include "platform/geometry/surface/surface_equation.h"

#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/surface.h"

namespace galvorn {

double QelSurfaceEquation::Partial(double u, double v, int orderU, int orderV) const {
  QelSurEvalLocal local;
  _Surface->Eval({u, v}, orderU + orderV, local);
  return local.GetPartial(orderU, orderV)[_Coordinate];
}

void QelSurfaceEquation::Eval(double u, double v, int mask, double* f, double* fu, double* fv,
                              double* fuu, double* fuv, double* fvv) const {
  QelSurEvalLocal local;
  // The highest order asked for decides, since an evaluation to order 2 also yields the lower
  // partials.
  _Surface->Eval({u, v}, mask & kEvalSecondDeriv ? 2 : mask & kEvalFirstDeriv ? 1 : 0, local);
  const auto write = [&](double* output, int bit, int orderU, int orderV) {
    if (output && (mask & bit)) *output = local.GetPartial(orderU, orderV)[_Coordinate];
  };
  write(f, kEvalValue, 0, 0);
  write(fu, kEvalFirstDeriv, 1, 0);
  write(fv, kEvalFirstDeriv, 0, 1);
  write(fuu, kEvalSecondDeriv, 2, 0);
  write(fuv, kEvalSecondDeriv, 1, 1);
  write(fvv, kEvalSecondDeriv, 0, 2);
}

QelSurfaceEquation* QelSurfaceEquation::DeepDuplicate() const {
  std::shared_ptr<const QelGeometry> copy = QelMakePrivateCopy(*_Surface);
  auto* equation = new QelSurfaceEquation(*QelCast<QelSurface>(copy.get()), _Coordinate);
  // Keeps alive the surface that the new equation points to.
  equation->_PrivateCopy = std::move(copy);
  return equation;
}

}  // namespace galvorn
