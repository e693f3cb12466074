#pragma once

#include "galvorn/platform/math/constants.h"
#include "parameter_fit_state.h"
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

  int GetNumberOfVariables() const override { return _Fit.count; }
  bool Evaluate(const QelFrFDoubleArray& parameters, double& energy) override;
  bool EvaluateGradient(const QelFrFDoubleArray& parameters, QelFrFDoubleArray& gradient) override;
  bool EvaluateWithGradient(const QelFrFDoubleArray& parameters, double& energy,
                            QelFrFDoubleArray& gradient) override;

  void SetStartTangentMagnitude(double magnitude) { _Fit.startMagnitude = magnitude; }
  void SetEndTangentMagnitude(double magnitude) { _Fit.endMagnitude = magnitude; }

  /// A copy of the curve of the last evaluation.
  void GetResult(QelFrFNurbsMultiForm& result);
  /// The distance of record k to the curve in component j (3D components first).
  double GetDeviation(int record, int component) { return _Fit.GetDeviation(record, component); }
  /// Whether the last evaluation gave a curve.
  bool IsEvaluated() const { return _Fit.evaluated; }
  double GetMax3DDeviation() const { return _Fit.max3D; }
  double GetMax2DDeviation() const { return _Fit.max2D; }
  const QelFrFDoubleArray& GetParameters() const { return _Fit.parameters; }
  const QelMathMxNMatrix* GetBasisMatrix() const;
  const QelMathMxNMatrix* GetBasisDerivativeMatrix() const;
  const QelFrFIntArray* GetFirstColumns() const;

 private:
  /// Solves and measures; false when the solve or the correction fails.
  bool Compute(const QelFrFDoubleArray& parameters, QelFrFDoubleArray* gradient);
  bool Solve(const QelFrFDoubleArray& parameters, QelFrFDoubleArray* gradient);
  bool MeasureCorrected(const QelFrFDoubleArray& parameters);

  ParameterFitState _Fit;
  /// The energy of the solve kept since the last evaluation with a gradient.
  double _KeptEnergy = QeldoubleMax;
};

}  // namespace galvorn
