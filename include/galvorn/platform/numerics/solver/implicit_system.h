#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/math/constants.h"

namespace galvorn {

class QelMathAttrList;
class QelMathAttrScaleOption;
class QelMathFunctionXY;
class QelMathIntervalND;
class QelMathNxNFullMatrix;
class QelMathSetOfPointsND;
class QelMathSetOfPointsNDWithVectors;
class QelSoftwareConfiguration;

/// The solution curves of a system, each with unit tangents.
using QelMathBranches = std::vector<std::unique_ptr<QelMathSetOfPointsNDWithVectors>>;

/// n - 1 equations in n unknowns, whose solutions form curves.
///
/// A scale option turns scaling on: scaled = true / factor. `Eval`, `EvalJacobian`, `EvalTangent`
/// and `IsNull` then work on scaled values. Boxes, start points and results are in true values.
/// A Jacobian is n x n with one row an equation; its last row is unused.
class QelMathImplicitSystem : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelMathImplicitSystem, QelVyrVirtual);

 public:
  /// Fewer than two unknowns raise `QelMathInputError`.
  QelMathImplicitSystem(int unknownCount, const QelTolerance& tolerance,
                        const QelMathAttrList* attributes = nullptr);

  /// n; there are n - 1 equations.
  int GetNumberOfUnknowns() const { return static_cast<int>(_XScales.size()); }
  /// The tolerance borrowed at construction.
  const QelTolerance& GetTolerance() const { return *_Tolerance; }

  /// The n - 1 residuals at the n unknowns, in scaled units when scaling is on.
  virtual void Eval(const double* x, double* f) const = 0;
  /// By default through the two other evaluators; a null Jacobian is skipped.
  virtual void Eval(const double* x, double* f, QelMathNxNFullMatrix* jacobian) const;
  /// By default by differences, which stay inside the box being traced.
  virtual void EvalJacobian(const double* x, QelMathNxNFullMatrix* jacobian) const;
  /// The unit kernel t of the Jacobian J, with det(J; t) > 0. False, and null, when the rank drops.
  bool EvalTangent(const double* x, double* tangent) const;
  /// Whether each residual is within the norm of its row times a hundredth of the resolution.
  bool IsNull(const double* f, const QelMathNxNFullMatrix& jacobian) const;

  /// Turns scaling on: each factor is the model scale to the option's power.
  void SetScaleOption(const QelMathAttrScaleOption& option);
  /// Whether a scale option turned scaling on.
  bool IsScaled() const { return _IsScaled; }
  /// The factor of unknown i; 1 without scaling.
  double GetXScale(int i) const;
  /// The factor of equation i; 1 without scaling.
  double GetFScale(int i) const;
  /// True unknowns to scaled ones. The arrays may be the same.
  void ScaleX(const double* x, double* scaled) const;
  /// Scaled unknowns to true ones. The arrays may be the same.
  void UnScaleX(const double* scaled, double* x) const;
  /// True residuals to scaled ones, in place.
  void ScaleF(double* f) const;
  /// A true Jacobian to the scaled one, in place.
  void ScaleJacobian(QelMathNxNFullMatrix& jacobian) const;

  /// Replaces `branches` by the one branch through the start, traced both ways by pseudo-arclength
  /// continuation until it meets the border of the box or closes. Nothing is evaluated outside the
  /// box. A start that does not converge, a singular point or 100000 points answer 1 and no branch.
  QelMathDiagnostic CleverSolve(const QelMathIntervalND& box, const double* start,
                                const QelMathAttrList* attributes, QelMathBranches& branches) const;

  /// Replaces the content of `points` by the curve traced one way from the start, on the side of
  /// `direction`. A curve that breaks off inside the box is kept as far as it goes and answers 1,
  /// or 0 under the attribute "QelMathAcceptNonCompleteSet".
  QelMathDiagnostic Solve(const QelMathIntervalND& box, const double* start,
                          const double* direction, QelMathSetOfPointsND& points,
                          const QelMathAttrList* attributes = nullptr) const;

 private:
  friend class ImplicitCurve;

  const QelTolerance* _Tolerance;
  std::vector<double> _XScales;
  std::vector<double> _FScales;
  bool _IsScaled = false;
  mutable const double* _BoxLow = nullptr;  // the scaled box, while a curve is followed
  mutable const double* _BoxHigh = nullptr;
  mutable std::vector<double> _Probe;  // a point and its residuals
};

/// The equation f(x, y) = 0 on a borrowed function. The derivatives are the function's: when they
/// are differences, only its own `SetDomain` keeps them inside the box.
class QelMathImplicitSystemXY : public QelMathImplicitSystem {
  QEL_DECLARE_CLASS(QelMathImplicitSystemXY, QelMathImplicitSystem);

 public:
  /// A null function raises `QelMathInputError`.
  QelMathImplicitSystemXY(const QelSoftwareConfiguration* configuration,
                          const QelMathFunctionXY* function, const QelTolerance& tolerance);

  void Eval(const double* x, double* f) const override;
  void Eval(const double* x, double* f, QelMathNxNFullMatrix* jacobian) const override;
  void EvalJacobian(const double* x, QelMathNxNFullMatrix* jacobian) const override;

 private:
  const QelMathFunctionXY* _Function;
};

}  // namespace galvorn
