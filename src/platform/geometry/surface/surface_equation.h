/*
 * Presents one coordinate of a surface as a scalar function of two variables, x standing for u and
 * y for v. The value and the derivatives up to the third order are read from the surface at each
 * call and nothing is cached, so changes to a viewed surface show in the next evaluation. A live
 * view does not keep its surface alive, so the surface must outlast it.
 */
#pragma once

#include <memory>

#include "galvorn/platform/numerics/function/function_xy.h"

namespace galvorn {

class QelGeometry;
class QelSurface;

/// One coordinate of a surface as a function of (u, v), with exact derivatives.
class QelSurfaceEquation : public QelMathFunctionXY {
 public:
  /// A live view; the coordinate counts from 0.
  QelSurfaceEquation(const QelSurface& surface, int coordinate)
      : _Surface(&surface), _Coordinate(coordinate) {}

  double Eval(double u, double v) const override { return Partial(u, v, 0, 0); }
  double EvalFirstDerivX(double u, double v) const override { return Partial(u, v, 1, 0); }
  double EvalFirstDerivY(double u, double v) const override { return Partial(u, v, 0, 1); }
  double EvalSecondDerivXX(double u, double v) const override { return Partial(u, v, 2, 0); }
  double EvalSecondDerivXY(double u, double v) const override { return Partial(u, v, 1, 1); }
  double EvalSecondDerivYY(double u, double v) const override { return Partial(u, v, 0, 2); }
  double EvalThirdDerivXXX(double u, double v) const override { return Partial(u, v, 3, 0); }
  double EvalThirdDerivXXY(double u, double v) const override { return Partial(u, v, 2, 1); }
  double EvalThirdDerivXYY(double u, double v) const override { return Partial(u, v, 1, 2); }
  double EvalThirdDerivYYY(double u, double v) const override { return Partial(u, v, 0, 3); }
  void Eval(double u, double v, int mask, double* f, double* fu, double* fv, double* fuu,
            double* fuv, double* fvv) const override;
  bool IsOption(int /*mask*/) const override { return true; }

  // The copy views the same surface and shares the private copy, if there is one.
  QelSurfaceEquation* Duplicate() const override { return new QelSurfaceEquation(*this); }
  /// Owns a private copy of the surface.
  QelSurfaceEquation* DeepDuplicate() const override;

 private:
  double Partial(double u, double v, int orderU, int orderV) const;

  const QelSurface* _Surface;
  int _Coordinate;
  // Null in a live view; otherwise it owns the object that _Surface points to.
  std::shared_ptr<const QelGeometry> _PrivateCopy;
};

}  // namespace galvorn
