#pragma once

#include <memory>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/numerics/function/curve_function.h"

namespace galvorn {

class QelKnotVector;
class QelMathSetOfPointsND;
class QelTolerance;

/// The C2 path of one pole through marched samples: a quintic Hermite arc between each two
/// consecutive samples, taking the sample's point, first and second derivatives at its parameter.
class QelHermiteCurveFunction : public QelMathCurveFunction {
 public:
  /// `params` holds the rising sample parameters; the three sets hold one point per sample, of
  /// which coordinates `index` to `index` + 2 are read. Parameters that do not rise raise
  /// `QelMathInputError` 0x20008. Without `params` the function has no arc.
  QelHermiteCurveFunction(const QelTolerance& tolerance, int index,
                          const QelMathSetOfPointsND* params, const QelMathSetOfPointsND* points,
                          const QelMathSetOfPointsND* firstDerivs,
                          const QelMathSetOfPointsND* secondDerivs);
  ~QelHermiteCurveFunction() override;

  const char* IsA() const override { return "QelHermiteCurveFunction"; }
  /// Points and first derivatives are exact.
  bool IsOption(int mask) const override { return mask == 1 || mask == 2; }
  /// Without arcs: a null report and the origin.
  void EvalPoint(double t, QelMathPoint& point) const override;
  /// Without arcs: a null report and the null vector.
  void EvalFirstDeriv(double t, QelMathVector& derivative) const override;

 private:
  /// The arc of t, from 1, its start parameter and length; false without arcs.
  bool Locate(double t, int& arc, double& start, double& length) const;

  QelRawColldouble _Values[3];
  QelRawColldouble _FirstDerivs[3];
  QelRawColldouble _SecondDerivs[3];
  std::unique_ptr<QelKnotVector> _KnotVector;
};

}  // namespace galvorn
