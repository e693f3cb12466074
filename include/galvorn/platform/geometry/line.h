/*
 * Describes a straight line by a point and a unit direction, the only data it adds to the curve
 * base, so that its parameter is a signed length.
 */
#pragma once

#include "galvorn/platform/geometry/curve.h"

namespace galvorn {

/// C(t) = O + t D, with D unit.
class QelLine : public QelCurve {
  QEL_DECLARE_GEOMETRY(QelLine, QelCurve);

 public:
  /// The unbounded line.
  QelLine(const QelGeoFactory* factory, const QelMathPoint& origin,
          const QelMathDirection& direction);

  const QelMathPoint& GetOrigin() const { return _Origin; }
  const QelMathDirection& GetDirection() const { return _Direction; }

  /// Redefines the line and keeps its limits.
  void Set(const QelMathPoint& origin, const QelMathDirection& direction);

  // By the formula the first derivative is D at any t, and the higher ones are null.
  void EvalDerivatives(const QelCrvParam& param, int order,
                       QelCrvDerivatives& values) const override;
  QelMathCurve* GetMathCurve() const override;
  void Dump(QelVyrOutput& output) const override;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  QelCrvEquations CreateArcEquations(int arc) const override;
  QelMathBox ComputeBox(const QelCrvLimits& limits) const override;
  // As D is unit, the foot of the perpendicular from P has t = (P - O) . D: O = (1, 0, 0), D = (0,
  // 1, 0) and P = (4, 5, 0) give 5.
  QelCrvParam FindNearestParam(const QelMathPoint& point) const override;
  QelPCurve* ProjectOnPlane(const QelPlane& plane, QelMathTransformation1D& map) const override;

 private:
  // The point at t = 0. Sliding it along D keeps the same line in space but shifts the parameter
  // of its points.
  QelMathPoint _Origin;
  QelMathDirection _Direction;
};

using QelListPtrQelLine = QelList<QelLine*>;

}  // namespace galvorn
