#pragma once

#include <vector>

#include "parameter_fit_state.h"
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

  int GetNumberOfVariables() const override { return _Fit.count; }
  bool Evaluate(const QelFrFDoubleArray& parameters, double& energy) override;
  bool EvaluateGradient(const QelFrFDoubleArray& parameters, QelFrFDoubleArray& gradient) override;
  bool EvaluateWithGradient(const QelFrFDoubleArray& parameters, double& energy,
                            QelFrFDoubleArray& gradient) override;

  /// Kept apart: the pole solves use the magnitudes given at construction.
  void SetStartValue(double value) { _StartValue = value; }
  void SetEndValue(double value) { _EndValue = value; }

  /// The curve of the last fit, corrected when the grid has inner conditions.
  QelFrFNurbsMultiForm* GetResult();
  double GetDeviation(int record, int component) { return _Fit.GetDeviation(record, component); }
  /// Whether the last evaluation gave a curve.
  bool IsEvaluated() const { return _Fit.evaluated; }
  double GetMax3DDeviation() const { return _Fit.max3D; }
  double GetMax2DDeviation() const { return _Fit.max2D; }
  const QelFrFDoubleArray* GetParameters() const { return &_Fit.parameters; }

  /// Fits and fills the energy and the gradient; false when the fit fails, leaving both as they
  /// were.
  bool ComputeGradient(const QelFrFDoubleArray& parameters);

 private:
  bool EvaluateEnergy(const QelFrFDoubleArray& parameters, double& energy);
  bool FitWithGradient(const QelFrFDoubleArray& parameters);
  /// The pole vector of a multiform: coordinate c of pole r of form j at off(j) + c D + r.
  std::vector<double> PoleVector(const QelFrFNurbsMultiForm& multiform) const;
  void AddConstraintTerms(QelFrFConstraintCorrection& correction, const std::vector<double>& x0,
                          const std::vector<double>& corrected);
  QelMathMxNMatrix AddLeastSquaresPoleTerm(const std::vector<double>& x0,
                                           const std::vector<double>& delta);
  void AddCorrectionTerm(const QelMathMxNMatrix& c, const QelMathMxNMatrix& ctw,
                         const QelMathMxNMatrix& rows, const std::vector<double>& rowSums,
                         const std::vector<double>& delta, std::vector<double>& u);
  int Offset(int form) const;
  int Dimension(int form) const { return form < _Fit.count3D ? 3 : 2; }

  ParameterFitState _Fit;
  int _Degree;
  double _StartValue = 0;
  double _EndValue = 0;
};

}  // namespace galvorn
