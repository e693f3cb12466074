#pragma once

#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/solver/implicit_system.h"

namespace galvorn {

/// Turns a traced branch of an implicit system into quintic Hermite data within a tolerance.
class QelMathCleverInterpol : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelMathCleverInterpol, QelVyrVirtual);

 public:
  /// Borrows the system and copies the box. A null system or sizes that do not match raise
  /// `QelMathInputError`. The second real is ignored.
  QelMathCleverInterpol(const QelSoftwareConfiguration* configuration, int unknownCount,
                        const QelMathImplicitSystem* system, const QelMathIntervalND& box,
                        double squaredTolerance, double unused, const QelTolerance& tolerance);

  /// The squared Euclidean distance of two points in the space of the unknowns.
  virtual double GetSquare3DDistance(const double* a, const double* b) const;
  /// What is compared with the squared tolerance; `GetSquare3DDistance` by default.
  virtual double SquareDistance(const double* a, const double* b) const;

  /// Replaces the content of the four sets. The parameter is the arc length from 0 in the space of
  /// the unknowns. Each span is compared with the curve at its quarters and split until it passes;
  /// after 20 levels the answer is 1, with what was reached.
  QelMathDiagnostic Run(const QelMathSetOfPointsNDWithVectors& branch,
                        QelMathSetOfPointsND& parameters, QelMathSetOfPointsND& points,
                        QelMathSetOfPointsND& firstDerivatives,
                        QelMathSetOfPointsND& secondDerivatives) const;

 private:
  const QelMathImplicitSystem* _System;
  QelMathIntervalND _Box;
  double _SquaredTolerance;
};

}  // namespace galvorn
