#pragma once

#include "galvorn/sweep/shape/sweep_shape_base.h"

namespace galvorn {

/// Re-marches a sweep shape with the trajectory of one pole replaced by a smooth curve over a
/// stretch: it forwards the section to the wrapped shape and overwrites that pole with the point
/// of the replacement curve. It has one domain, set by `PrepareUntwist`, and no frame or coupling.
class QelFrFUntwistShapeCx2 : public QelFrFSweepShapeCx2 {
 public:
  /// Takes the wrapped shape's factory and configuration; the shape is borrowed.
  explicit QelFrFUntwistShapeCx2(QelFrFSweepShape* shape);
  /// Removes the replacement curve from the factory.
  ~QelFrFUntwistShapeCx2() override;

  double GetParameterScale() override;
  int GetNbOfArcs() override;
  QelFrFNurbsMultiForm** EvalArcs(double w) override;
  QelFrFMultiFormResult* EvalArcsForDomains(QelMathSetOfPointsND** parametersPerDomain) override;
  QelFrFShapeResult* EvalArcsAtParameters(const QelMathSetOfPointsND* parameters) override;
  QelFrFProfile* GetCurrentProfile() override;
  /// The wrapped shape's poles, pole k from the replacement curve.
  void EvalPoints(double w, double* xyz) override;
  /// Does nothing.
  void EvalPointSet(double w, QelMathSetOfPoints* points) override;

  /// Prepares the replacement of pole k from samples: `parameters` (dimension 1), and the poles
  /// with their first and second derivatives at them (3 x poles each). The sample range [i0, i1]
  /// is read from `range`, widened, and written back. `interval` is not used. The replacement is a
  /// curvature-continuous bridge from sample i0 to sample i1 that leaves and meets them along the
  /// pole's derivatives, also where the pole's path turns back between them.
  void PrepareUntwist(int k, int range[2], const QelMathInterval* interval,
                      const QelMathSetOfPointsND* parameters, const QelMathSetOfPointsND* values,
                      const QelMathSetOfPointsND* first, const QelMathSetOfPointsND* second);

  /// -10 until prepared.
  int GetReplacedPole() const { return _ReplacedPole; }
  const QelCurve* GetReplacementCurve() const { return _Replacement; }

 private:
  QelGeoFactory* _WrappedFactory;
  QelFrFSweepShape* _Shape;
  QelCurve* _Replacement = nullptr;
  int _ReplacedPole = -10;
  double _ParameterOrigin = 0.0;
  double _ParameterLength = 1.0;
};

}  // namespace galvorn
