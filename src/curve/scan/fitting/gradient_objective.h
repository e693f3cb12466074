#pragma once

#include <memory>
#include <vector>

#include "constraint_grid.h"
#include "galvorn/platform/multiform/multiform.h"
#include "least_square_fitting.h"
#include "parameter_objective.h"

namespace galvorn {

class QelFrFConstraintCorrection;

/// The least-squares Bezier arc through a grid as a function of the point parameters, with the
/// gradient of its energy also through the correction of conditions imposed inside the grid.
/// Built for one arc: its creator passes the two knots of the arc.
class QelFrFParLeastSquareOfTheGradient : public QelFrFParameterObjective {
 public:
  QelFrFParLeastSquareOfTheGradient(const QelTolerance* tolerance,
                                    QelSoftwareConfiguration* configuration,
                                    const QelFrFConstraintGrid& grid,
                                    const QelFrFDoubleArray& knots,
                                    const QelFrFIntArray& multiplicities,
                                    const QelFrFDoubleArray& parameters, int degree,
                                    double startMagnitude, double endMagnitude);
  ~QelFrFParLeastSquareOfTheGradient() override;

  int GetNumberOfVariables() const override { return _Count; }
  bool Evaluate(const QelFrFDoubleArray& parameters, double& energy) override;
  bool EvaluateGradient(const QelFrFDoubleArray& parameters, QelFrFDoubleArray& gradient) override;
  bool EvaluateWithGradient(const QelFrFDoubleArray& parameters, double& energy,
                            QelFrFDoubleArray& gradient) override;

  /// Kept apart: the pole solves use the magnitudes given at construction.
  void SetStartValue(double value) { _StartValue = value; }
  void SetEndValue(double value) { _EndValue = value; }

  /// The curve of the last fit, corrected when the grid has inner conditions.
  QelFrFNurbsMultiForm* GetResult();
  double GetDeviation(int record, int component);
  /// Whether the last evaluation gave a curve.
  bool IsEvaluated() const { return _Evaluated; }
  double GetMax3DDeviation() const { return _Max3D; }
  double GetMax2DDeviation() const { return _Max2D; }
  const QelFrFDoubleArray* GetParameters() const { return &_Parameters; }

  /// Fits and fills the energy and the gradient; false when the fit fails, leaving both as they
  /// were.
  bool ComputeGradient(const QelFrFDoubleArray& parameters);

 private:
  bool Solve(const QelFrFDoubleArray& parameters);
  bool EvaluateEnergy(const QelFrFDoubleArray& parameters, double& energy);
  bool FitWithGradient(const QelFrFDoubleArray& parameters);
  /// The deviations and the energy of the corrected poles, with the direct gradient when given.
  void MeasureCorrected(QelFrFDoubleArray* gradient);
  /// The pole vector of a multiform: coordinate c of pole r of form j at off(j) + c D + r.
  std::vector<double> PoleVector(const QelFrFNurbsMultiForm& multiform) const;
  void AddConstraintTerms(QelFrFConstraintCorrection& correction, const std::vector<double>& x0,
                          const std::vector<double>& corrected);
  int Offset(int form) const;
  int Dimension(int form) const { return form < _Count3D ? 3 : 2; }

  const QelTolerance* _Tolerance;
  int _Count;
  int _Count2D;
  int _Count3D;
  QelFrFConstraintGrid _Grid;
  QelFrFNurbsMultiForm _Result;
  int _Degree;
  QelFrFDoubleArray _Parameters;
  double _Energy = 0;
  QelFrFDoubleArray _Gradient;
  QelMathMxNMatrix _SquaredDeviations;
  QelMathMxNMatrix _DataX, _DataY, _DataZ;
  std::unique_ptr<QelFrFLeastSquareFitting> _Core;
  bool _InteriorConstraints = false;
  bool _Evaluated = false;
  int _Components;
  int _FirstMeasured = 0;
  int _LastMeasured;
  double _Max3D = -999;
  double _Max2D = -999;
  double _StartMagnitude;
  double _EndMagnitude;
  double _StartValue = 0;
  double _EndValue = 0;
};

}  // namespace galvorn
