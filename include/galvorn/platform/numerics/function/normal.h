#pragma once

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

class QelMathFunctionXY;
class QelSoftwareConfiguration;

/// The partial derivatives of a surface at one point. An operation reads only the orders it needs.
struct QelMathSurfaceDerivatives {
  QelMathVector su, sv;
  QelMathVector suu, suv, svv;
  QelMathVector suuu, suuv, suvv, svvv;
};

/// The unit normal Su x Sv of a surface given by three borrowed coordinate functions, and the exact
/// derivatives of that unit vector. A copyable value.
///
/// A point is degenerate when |Su x Sv| <= 1e-12 max(|Su|, |Sv|)^2. With a domain centre, the
/// normal is then the limit from the centre's side, and its derivatives are taken `QelMathh2` of
/// the way towards the centre. Without, the answer is false, with (1, 0, 0) and null derivatives.
/// As that test is relative, neither the tolerance nor the configuration changes a result.
class QelMathNormal {
 public:
  /// Without equations yet: `SetEquations` gives them.
  explicit QelMathNormal(const QelTolerance& tolerance = QelGetDefaultTolerance(),
                         const QelSoftwareConfiguration* configuration = nullptr);
  /// Borrows the three coordinate functions of (u, v).
  QelMathNormal(const QelMathFunctionXY* x, const QelMathFunctionXY* y, const QelMathFunctionXY* z,
                const QelTolerance* tolerance = nullptr,
                const QelSoftwareConfiguration* configuration = nullptr);
  /// The same with a domain centre, as `SetDomainCenter` gives it.
  QelMathNormal(const QelMathFunctionXY* x, const QelMathFunctionXY* y, const QelMathFunctionXY* z,
                double centerU, double centerV, const QelTolerance* tolerance = nullptr,
                const QelSoftwareConfiguration* configuration = nullptr);

  /// Borrows other coordinate functions.
  void SetEquations(const QelMathFunctionXY* x, const QelMathFunctionXY* y,
                    const QelMathFunctionXY* z);
  /// The point from whose side degenerate points are approached.
  void SetDomainCenter(double u, double v);
  /// Accepted and ignored: the degeneracy test is relative.
  void SetTolerance(const QelTolerance& /*tolerance*/) {}
  /// Accepted and ignored: the configuration changes no result.
  void SetSoftwareConfiguration(const QelSoftwareConfiguration* /*configuration*/) {}

  /// @name From the coordinate functions
  /// Missing functions raise the null-pointer error.
  /// @{
  bool EvalNormal(QelMathVector& n, double u, double v) const;
  bool EvalNormalAndDeriv(QelMathVector& n, QelMathVector& nu, QelMathVector& nv, double u,
                          double v) const;
  bool EvalNormalAndDeriv(QelMathVector& n, QelMathVector& nu, QelMathVector& nv,
                          QelMathVector& nuu, QelMathVector& nuv, QelMathVector& nvv, double u,
                          double v) const;
  /// @}

  /// @name From derivatives at (u, v) that the caller has
  /// They go one order further than the results. The functions serve at degenerate points only.
  /// @{
  bool EvalNormal(QelMathVector& n, double u, double v,
                  const QelMathSurfaceDerivatives& surface) const;
  bool EvalNormalAndDeriv(QelMathVector& n, QelMathVector& nu, QelMathVector& nv, double u,
                          double v, const QelMathSurfaceDerivatives& surface) const;
  bool EvalNormalDerivAndSecondDeriv(QelMathVector& n, QelMathVector& nu, QelMathVector& nv,
                                     QelMathVector& nuu, QelMathVector& nuv, QelMathVector& nvv,
                                     double u, double v,
                                     const QelMathSurfaceDerivatives& surface) const;
  /// @}

  /// The derivatives of the surface from the first order up to `order`, at most 3.
  QelMathSurfaceDerivatives EvalSurfaceDerivatives(double u, double v, int order) const;

 private:
  struct Jet;
  Jet EvalJet(double u, double v, int order, const QelMathSurfaceDerivatives& surface) const;

  const QelMathFunctionXY* _Equations[3] = {};
  double _CenterU = 0.0;
  double _CenterV = 0.0;
  bool _HasCenter = false;
};

}  // namespace galvorn
