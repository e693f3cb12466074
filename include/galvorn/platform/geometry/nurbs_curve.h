#pragma once

#include <memory>
#include <span>

#include "galvorn/platform/geometry/curve.h"

namespace galvorn {

class QelNurbsShape;

/// A NURBS curve. Its parameter is the knot value. Poles are Cartesian, never multiplied by their
/// weight, and count from 1; a bad rank raises 0x20008.
///
/// It evaluates by Horner's rule, from the coefficients of each span about its middle. They are
/// built on first use from the poles and knots alone, so a result has the same bits whatever was
/// evaluated before. Above degree 9 the basis recurrence is used instead.
class QelNurbsCurve : public QelCurve {
  QEL_DECLARE_GEOMETRY(QelNurbsCurve, QelCurve);

 public:
  /// `weights` is null unless the curve is rational.
  QelNurbsCurve(const QelGeoFactory* factory, const QelKnotVector& knots,
                std::span<const QelMathPoint> poles, const double* weights);
  ~QelNurbsCurve() override;

  /// Redefines the curve as `CreateNurbsCurve` would, and resets the limits to the knot range. The
  /// arguments may be the curve's own data. A refusal leaves the curve as it was.
  void Set(const QelKnotVector& knots, bool rational, const QelMathSetOfPoints& poles,
           const double* weights = nullptr, int option = 1);
  void Set(const QelKnotVector& knots, bool rational, std::span<const QelMathPoint> poles,
           const double* weights = nullptr, int option = 1);

  bool IsRational() const;
  int GetNumberOfControlPoints() const;
  const QelMathPoint& GetOneControlPoint(int rank) const;

  /// Keeps the weight. Its cost does not grow with the curve.
  void SetOneControlPoint(int rank, const QelMathPoint& point);

  /// 1 when the curve is not rational.
  double GetOneWeight(int rank) const;

  /// Valid until the next `Set`. The weights are null when the curve is not rational.
  const QelMathSetOfPoints& GetControlPoints() const;
  const double* GetWeights() const;

  void EvalDerivatives(const QelCrvParam& param, int order,
                       QelCrvDerivatives& values) const override;
  bool IsStraight() const override;
  void Dump(QelVyrOutput& output) const override;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  bool LimitsStayOnKnots() const override { return true; }
  QelCrvEquations CreateArcEquations(int arc) const override;
  QelMathBox ComputeBox(const QelCrvLimits& limits) const override;
  QelPCurve* ProjectOnPlane(const QelPlane& plane, QelMathTransformation1D& map) const override;

 private:
  std::unique_ptr<QelNurbsShape> _Shape;
};

using QelListPtrQelNurbsCurve = QelList<QelNurbsCurve*>;

}  // namespace galvorn
