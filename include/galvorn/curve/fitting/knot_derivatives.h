#pragma once

#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelKnotVector;
class QelMathGridOfPoints;
class QelMathMxNBandMatrix;
class QelMathSetOfPoints;

/// How the points of a non-rational B-spline curve, and their derivatives, change when inner knots
/// move while the parameters and the poles stay. Everything given is borrowed. A change of poles
/// alone reuses the basis derivatives.
class QelDiffCrvByKnots : public QelVyrVirtual {
 public:
  /// The poles.
  virtual void SetControlPoints(const QelMathSetOfPoints* poles) = 0;
  /// The poles as the first column of a grid, or as the column or row (from 0) selected after.
  virtual void SetControlGrid(const QelMathGridOfPoints* poles) = 0;
  virtual void SelectColumn(int column) = 0;
  virtual void SelectRow(int row) = 0;

  virtual void SetParameters(int n, const double* params) = 0;
  /// One flag per distinct knot, not 0 when it is free. The end knots are never free.
  virtual void SetKnotVector(const QelKnotVector* knots, const int* freeKnots) = 0;
  /// On by default: the second and second-last poles move so as to keep the end derivatives.
  /// Like the order, it is read when the parameters or the knots have been set.
  virtual void SetEndOption(int keepEndDerivatives) = 0;
  /// The highest derivative by the parameter: 0, 1 (the default) or 2.
  virtual void SetDerivativeOrder(int order) = 0;

  virtual void Compute() = 0;

  /// One row per free knot; column 3 (order * n + i) + c is coordinate c of that derivative at
  /// parameter i. Owned by the operator, and null before `Compute`.
  virtual void GetResult(QelMathMxNBandMatrix*& result) = 0;
};

/// Creates an empty operator, which the caller deletes.
QelDiffCrvByKnots* CreateQelDiffCrvByKnots();

}  // namespace galvorn
