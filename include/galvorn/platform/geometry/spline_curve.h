#pragma once

#include <memory>
#include <span>

#include "galvorn/platform/geometry/curve.h"

namespace galvorn {

class QelMathPolynomX;
class QelPolynomialShape;

/// A curve made of one polynomial per arc and coordinate, in the arc's local value.
class QelSplineCurve : public QelCurve {
  QEL_DECLARE_GEOMETRY(QelSplineCurve, QelCurve);

 public:
  QelSplineCurve(const QelGeoFactory* factory, const QelKnotVector& knots,
                 std::span<const QelMathPolynomX> polynomials);
  ~QelSplineCurve() override;

  /// x, y, z of each arc in turn.
  std::span<const QelMathPolynomX> GetPolynomials() const;

  void EvalDerivatives(const QelCrvParam& param, int order,
                       QelCrvDerivatives& values) const override;
  bool IsStraight() const override;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  bool LimitsStayOnKnots() const override { return true; }
  QelCrvEquations CreateArcEquations(int arc) const override;
  QelMathBox ComputeBox(const QelCrvLimits& limits) const override;
  QelPCurve* ProjectOnPlane(const QelPlane& plane, QelMathTransformation1D& map) const override;

 private:
  std::unique_ptr<QelPolynomialShape> _Shape;
};

}  // namespace galvorn
