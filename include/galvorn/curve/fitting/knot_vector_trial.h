#pragma once

#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelKnotVector;
class QelMathGridOfPoints;
class QelMathMxNBandMatrix;
class QelMathSetOfPoints;

/// Tries one knot vector: fits curves to n positions followed by n first derivatives each, and
/// counts on each arc the conditions that stay out of tolerance.
///
/// Everything given is borrowed, so that one working storage serves all the candidates. The weight
/// and flag arrays are as in `work_arrays.h`: take them back with `GetWorkArrays` after each run.
/// A run that needs larger ones works in its own, and only `GetWorkArrays` puts them in place of
/// the caller's, which it frees; so a run that raises leaves the caller its arrays as they were,
/// and what the trial made goes with it unless handed back.
class QelFitKVOneStep : public QelVyrVirtual {
 public:
  /// The data of several curves. Every column is one, unless a selection follows.
  virtual void SetPointGrid(const QelMathGridOfPoints* grid, int unused = 2) = 0;
  /// Fits these columns of the grid, indexed from 0. With a count of 0: all of them, unless a
  /// selection was made. `Run` refuses an index outside the grid with `QelFrFOpeInputError`
  /// 0x20008 "column" (or "row"), whose detail gives the index and the bounds.
  virtual void SelectColumns(int count, const int* indices) = 0;
  /// Fits these rows of the grid. A count of 0 goes back to columns.
  virtual void SelectRows(int count, const int* indices) = 0;
  /// The data of one curve.
  virtual void SetPointSet(const QelMathSetOfPoints* set, int unused = 2) = 0;
  /// The same as `SetControlPoints`.
  virtual void SetExternalPointSet(QelMathSetOfPoints* set) = 0;
  /// The set that receives the poles of each curve in turn; null when they are not wanted.
  virtual void SetControlPoints(QelMathSetOfPoints* set) = 0;
  virtual void SetParameters(int n, const double* params) = 0;
  /// The counters, one per arc, are only ever incremented.
  virtual void SetKnotVector(const QelKnotVector* knots, int* arcCounters,
                             const void* reserved = nullptr) = 0;
  /// The scale and the tolerance are those of `InitBandedCurveMat`.
  virtual void SetWeights(double derivativeScale, int weightCapacity, double* weights,
                          double tolerance, double reserved = 0) = 0;
  /// Null matrices are replaced by the operator's own.
  virtual void SetMatrices(QelMathMxNBandMatrix* fit, QelMathMxNBandMatrix* normal,
                           int flagCapacity, int* flags) = 0;

  /// 1 when all is within tolerance; 0 when not, or when an input is missing; -1 when the data do
  /// not determine the poles.
  virtual int Run() = 0;

  /// Hands back the two arrays, which a run may have replaced by larger ones. After a run, however
  /// it ended, the flags hold at least one per pole of its knot vector.
  virtual void GetWorkArrays(int& weightCapacity, double*& weights, int unused, int*& flags) = 0;
};

/// Creates an empty trial, which the caller deletes.
QelFitKVOneStep* CreateQelFitKVOneStep();

}  // namespace galvorn
