#pragma once

#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/numerics/function/function_xy.h"
#include "galvorn/platform/stream/configuration.h"

// The reparametrisation of one side of a cut onto a rectangle, for the break along curves.

namespace galvorn {

/// Where a cut given by p-curves lies across, as a function g of the coordinate w along it.
///
/// Direction 1: the cut runs along u, w is u and g is v; direction 2 the other way round. Each
/// answer is cached, and each search starts on the curve that answered last, since the
/// approximator evaluates one line after another.
class QelSegmentSurfacePrepareEval {
 public:
  QelSegmentSurfacePrepareEval(QelSoftwareConfiguration* configuration,
                               const QelListPtrQelPCurve& curves, int direction);

  int GetDirection() const { return _Direction; }

  /// g(w) and, when asked, g'(w). Raises `QelFrFOpeInputError` 0x20003 ("QelBreakSurface",
  /// "PCurve non traversante ") when no curve, or a curve twice, crosses the line of that w.
  void Eval(double w, double& g, double* dg = nullptr) const;

 private:
  // The number of crossings of one curve; with exactly one, g and g' there.
  int EvalOnCurve(const QelPCurve& curve, double w, double& g, double& dg) const;

  QelListPtrQelPCurve _Curves;
  QelFrFConfiguration _Configuration;
  int _Direction;
  double _Resolution;
  const QelTolerance* _Tolerance = nullptr;  // of the first curve's factory; null without one
  mutable int _Current = -1;  // the curve that answered last, from 1; -1 before any answer
  mutable double _LastW = 0;
  mutable double _LastDg = 0;
  mutable double _LastG = 0;
};

/// The partials of the support, evaluated once for the three coordinates.
///
/// The approximator asks for x, y and z, and for the two first partials, at one point after
/// another: each total order keeps its last point, so that one evaluation of the surface serves
/// them all. The values are those of the surface's own coordinate equations, bit for bit.
class QelSegmentSupportEval {
 public:
  /// Borrows the support.
  explicit QelSegmentSupportEval(const QelSurface& support) : _Support(support) {}

  /// The partial of order i in u and j in v (i + j <= 2) of the coordinate (from 0) at (u, v).
  double Partial(double u, double v, int i, int j, int coordinate) const;

 private:
  static constexpr int kOrders = 3;
  struct Kept {
    bool valid = false;
    double u = 0, v = 0;
    QelSurEvalLocal partials;
  };

  const QelSurface& _Support;
  mutable Kept _Kept[kOrders];  // by total order
};

/// One coordinate of the part of a support between its border a (or b) and the cut, on the
/// rectangle [along range] x [c, d]. With w along and s across:
///   side 0: s' = a + (s - c) k (g(w) - a),  side 1: s' = b - (d - s) k (b - g(w)),  k = 1/(d - c),
/// and the value is f(w, s') for direction 1, f(s', w) for direction 2. So the border s = d of
/// side 0 (s = c of side 1) follows the cut exactly.
class QelSegmentSurfaceEval : public QelMathBasisFunctionXY {
  QEL_DECLARE_CLASS(QelSegmentSurfaceEval, QelMathBasisFunctionXY);

 public:
  /// Borrows the support's evaluation and the prepare object; the coordinate counts from 0.
  QelSegmentSurfaceEval(const QelSegmentSupportEval* support, int coordinate,
                        const QelSegmentSurfacePrepareEval* prepare, double a, double b,
                        const QelTolerance& tolerance);

  const char* IsA() const override { return "QelSegmentSurfaceEval"; }

  /// Side 0 (below the cut) or 1 (above), on the across interval [c, d].
  void SetSide(int side, double c, double d);

  double Eval(double x, double y) const override;
  double EvalFirstDerivX(double x, double y) const override;
  double EvalFirstDerivY(double x, double y) const override;
  double EvalSecondDerivXY(double x, double y) const override;

 private:
  // s' and its derivatives at one point.
  struct Across {
    double value, ds, dw, dwds;
  };
  Across Map(double w, double s) const;
  // The partial of order i in u and j in v of f at (w, s'), in the support's (u, v).
  double F(double w, double across, int i = 0, int j = 0) const;

  const QelSegmentSupportEval* _Support;
  int _Coordinate;
  const QelSegmentSurfacePrepareEval* _Prepare;
  int _Direction;
  int _Side = 0;
  double _A, _B;
  double _C = 0, _D = 1, _K = 1;
};

}  // namespace galvorn
