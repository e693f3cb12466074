#pragma once

#include "galvorn/core/small_array.h"

namespace galvorn {

/// The energy of a fit as a function of the parameters of its points, for the quasi-Newton
/// minimiser. Each operation answers false when the fit behind it fails; its outputs are then
/// left as they were.
class QelFrFParameterObjective {
 public:
  virtual ~QelFrFParameterObjective() = default;
  virtual int GetNumberOfVariables() const = 0;
  virtual bool Evaluate(const QelFrFDoubleArray& parameters, double& energy) = 0;
  virtual bool EvaluateGradient(const QelFrFDoubleArray& parameters,
                                QelFrFDoubleArray& gradient) = 0;
  virtual bool EvaluateWithGradient(const QelFrFDoubleArray& parameters, double& energy,
                                    QelFrFDoubleArray& gradient) = 0;
};

}  // namespace galvorn
