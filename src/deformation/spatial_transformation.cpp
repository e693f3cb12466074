/*
 * Moves a point x to x + f(x), where f is the map given at creation, and carries derivatives and
 * normals along with the first derivatives of that sum. Run stores the point and the matrix;
 * TransformDeriv and TransformNormal leave their output alone unless the last run got its matrix.
 * GetPoint evaluates the map again at the stored point, so it needs only SetPoint.
 */
#include "galvorn/deformation/spatial_transformation.h"

#include <cmath>
#include <cstring>

#include "galvorn/deformation/map_function.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/matrix_3x3.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {
namespace {

class QelSpatialTransfoCx2 final : public QelSpatialTransfo {
 public:
  explicit QelSpatialTransfoCx2(const QelMapFunctionXYZ* map) : _Map(map) {}

  int CompareClassName(const char* name) const override {
    return name ? std::strcmp(name, "QelSpatialTransfo") : 1;
  }
  /// The map has no model to bound the point by, so only its coordinates are checked.
  void SetPoint(const QelMathPoint& point) override {
    QelRequireFinite(point, "point", QelInputErrorClass::kOperator);
    _Point = point;
  }
  bool IsValid() const override { return true; }
  void EndRun() override {}

  int Run(const QelMathPoint& x) override {
    SetPoint(x);
    if (!IsValid()) return 1;
    // Cleared before the map is evaluated, so that after a failure the matrix of an earlier point
    // is not used.
    _Evaluated = 0;
    if (!_Map) return QelVyrnull(), 0;
    QelMathVector dx, dy, dz;
    // The map's evaluations write into its frames.
    if (const_cast<QelMapFunctionXYZ*>(_Map)->EvalFirstDeriv(x, dx, dy, dz) != 0) return 1;
    // The unit vectors are the derivatives of x itself: a map with dx = (0.5, 0, 0) gives (1.5, 0,
    // 0).
    _Jacobian = QelMath3x3Matrix(dx + QelMathVector(1, 0, 0), dy + QelMathVector(0, 1, 0),
                                 dz + QelMathVector(0, 0, 1));
    _Evaluated = 1;
    EndRun();
    return 0;
  }

  int GetPoint(QelMathPoint& out) const override {
    if (!_Map) return QelVyrnull(), 1;
    const int result = const_cast<QelMapFunctionXYZ*>(_Map)->Eval(_Point, out);
    out += _Point;
    return result;
  }

  void TransformDeriv(const QelMathVector& d, QelMathVector& out) const override {
    if (_Evaluated) out = _Jacobian * d;
  }

  void TransformNormal(const QelMathDirection& n, QelMathVector& out) const override {
    if (!_Evaluated) return;
    // The auxiliary vector is zero where n is large, so the two cannot be parallel; a unit vector
    // has some component of at least 0.577 in size.
    QelMathVector auxiliary(1, 1, 0);
    if (std::fabs(n.GetX()) > 0.57) {
      auxiliary = QelMathVector(0, 1, 1);
    } else if (std::fabs(n.GetY()) > 0.57) {
      auxiliary = QelMathVector(1, 0, 1);
    }
    const QelMathVector t1 = n.Cross(auxiliary);
    const QelMathVector t2 = n.Cross(t1);
    // With an identity matrix and n = (0, 0, 1), t1 = (-1, 1, 0), t2 = (-1, -1, 0) and the result
    // is (0, 0, 2): the length is not 1.
    out = (_Jacobian * t1).Cross(_Jacobian * t2);
  }

  void TransformSecondDeriv(const QelMathVector& d, const QelMathVector& dd,
                            QelMathVector& out) const override {
    TransformCrossDeriv(d, d, dd, out);
  }

  // Intended: the second derivatives of the map are not carried, and the output is left alone.
  void TransformCrossDeriv(const QelMathVector&, const QelMathVector&, const QelMathVector&,
                           QelMathVector&) const override {}

 private:
  QelMathPoint _Point;
  const QelMapFunctionXYZ* _Map;
  QelMath3x3Matrix _Jacobian;
  int _Evaluated = 0;
};

}  // namespace

// The caller owns the new object; the map is only pointed to and has to outlive it.
QelSpatialTransfo* QelCreateSpatialTransfo(const QelMapFunctionXYZ* map) {
  return new QelSpatialTransfoCx2(map);
}

}  // namespace galvorn
