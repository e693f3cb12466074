#pragma once

#include <memory>

#include "constraint_grid.h"
#include "galvorn/platform/multiform/multiform.h"
#include "least_square_fitting.h"
#include "parameter_objective.h"

namespace galvorn {

/// The least-squares curve on fixed knots as a function of the point parameters: each
/// evaluation solves the poles with the end conditions of the first and last records, corrects
/// them for conditions imposed inside the grid, and measures the energy, the sum of squared
/// distances of the points to the curve at their parameters. Without inner conditions the
/// gradient is that of the energy at fixed poles; with them it is zero.
class QelFrFParLeastSquareOfTheCurve : public QelFrFParameterObjective {
 public:
  QelFrFParLeastSquareOfTheCurve(const QelTolerance* tolerance,
                                 QelSoftwareConfiguration* configuration,
                                 const QelFrFConstraintGrid& grid,
                                 const QelFrFDoubleArray& parameters,
                                 const QelFrFDoubleArray& knots,
                                 const QelFrFIntArray& multiplicities, int poleCount);

  int GetNumberOfVariables() const override { return _Count; }
  bool Evaluate(const QelFrFDoubleArray& parameters, double& energy) override;
  bool EvaluateGradient(const QelFrFDoubleArray& parameters, QelFrFDoubleArray& gradient) override;
  bool EvaluateWithGradient(const QelFrFDoubleArray& parameters, double& energy,
                            QelFrFDoubleArray& gradient) override;

  void SetStartTangentMagnitude(double magnitude) { _StartMagnitude = magnitude; }
  void SetEndTangentMagnitude(double magnitude) { _EndMagnitude = magnitude; }

  /// A copy of the curve of the last evaluation.
  void GetResult(QelFrFNurbsMultiForm& result);
  /// The distance of record k to the curve in component j (3D components first).
  double GetDeviation(int record, int component);
  /// Whether the last evaluation gave a curve.
  bool IsEvaluated() const { return _Evaluated; }
  double GetMax3DDeviation() const { return _Max3D; }
  double GetMax2DDeviation() const { return _Max2D; }
  const QelFrFDoubleArray& GetParameters() const { return _Parameters; }
  const QelMathMxNMatrix* GetBasisMatrix() const;
  const QelMathMxNMatrix* GetBasisDerivativeMatrix() const;
  const QelFrFIntArray* GetFirstColumns() const;

 private:
  /// Solves and measures; false when the solve or the correction fails.
  bool Compute(const QelFrFDoubleArray& parameters, QelFrFDoubleArray* gradient);
  bool Solve(const QelFrFDoubleArray& parameters, QelFrFDoubleArray* gradient);
  bool MeasureCorrected(const QelFrFDoubleArray& parameters);

  QelFrFConstraintGrid _Grid;
  QelFrFNurbsMultiForm _Result;
  int _PoleCount;
  QelFrFDoubleArray _Parameters;
  double _Energy = 0;
  QelFrFDoubleArray _Gradient;
  QelMathMxNMatrix _SquaredDeviations;
  QelMathMxNMatrix _DataX, _DataY, _DataZ;
  std::unique_ptr<QelFrFLeastSquareFitting> _Core;
  bool _InteriorConstraints = false;
  bool _Evaluated = false;
  int _Count;
  int _Components;
  int _FirstFree = 0;
  int _LastFree;
  int _Count3D;
  double _Max3D = 0;
  double _Max2D = 0;
  double _StartMagnitude = 1.0;
  double _EndMagnitude = 1.0;
};

/// The constraint order of an end record: 3 curvature, 2 tangent, 1 position, 0 none.
int EndConstraintOrder(const QelFrFConstrainedPointSet& record);

}  // namespace galvorn
