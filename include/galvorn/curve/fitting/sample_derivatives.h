#pragma once

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/math/point.h"

// How the feet of target points on a non-rational curve move with its poles and knots.
//
// The curve has n >= 4 poles. The end ones are fixed and their neighbours slide along given
// directions, so there are 3n - 10 UNKNOWNS: the start slide, x, y and z of each inner pole, and
// the end slide. A sample depends on consecutive unknowns only, its ENTRIES. Derivatives by the
// unknowns come entry after entry, and those by the free knots sample after sample; that of a
// vector takes three doubles. Inputs are borrowed, and results are valid until the next run.

namespace galvorn {

class QelKnotVector;
class QelMathMxNBandMatrix;
class QelMathSetOfPoints;

/// The derivatives of the foot parameter, the foot point and the curve's derivatives there.
class QelDiffCrvByCPAndKnt : public QelVyrVirtual {
 public:
  /// The curve at the n feet. Third derivatives are optional, and turn the second order on.
  virtual void SetCurveData(const QelMathSetOfPoints* poles, int n, const double* params,
                            const QelMathPoint* points, const QelMathVector* first,
                            const QelMathVector* second, const QelMathVector* third) = 0;
  /// The directions, of three doubles each, are copied.
  virtual void SetTargetPoints(const QelMathPoint* targets, const double* startDirection,
                               const double* endDirection) = 0;
  /// One flag per distinct knot, not 0 when it is free.
  virtual void SetKnotVector(const QelKnotVector* knots, const int* freeKnots) = 0;

  virtual void Run() = 0;

  /// Five integers: whether the first and the second pole act on the sample, how many inner poles
  /// do, and whether the second-last and the last do.
  virtual const int* GetSupportPattern(int sample) = 0;
  /// The unknown of the sample's first entry.
  virtual int GetFirstUnknown(int sample) = 0;
  /// The number of entries before the sample, from 0 to n.
  virtual int GetFirstEntry(int sample) = 0;
  /// The basis at the feet.
  virtual const QelMathMxNBandMatrix* GetBasisValues() = 0;
  virtual const QelMathMxNBandMatrix* GetBasisFirstDerivatives() = 0;

  /// The derivatives by knots are null without a free knot.
  virtual void GetParameterDerivatives(double*& byUnknowns, double*& byKnots) = 0;
  virtual void GetPointDerivatives(double*& byUnknowns, double*& byKnots) = 0;
  virtual void GetFirstDerivativeDerivatives(double*& byUnknowns, double*& byKnots) = 0;
  /// Null without the second order.
  virtual void GetSecondDerivativeDerivatives(double*& byUnknowns, double*& byKnots) = 0;
  virtual const QelMathMxNBandMatrix* GetBasisSecondDerivatives() = 0;

  /// The number of entries of all samples.
  virtual int GetNbEntries() = 0;
};

/// The same for the speed, the unit tangent and the curvature vector C' x C'' / |C'|^3. Members of
/// the same name are those of `QelDiffCrvByCPAndKnt`.
class QelDiffCrvByCPAndKntII : public QelVyrVirtual {
 public:
  virtual void SetCurveData(const QelMathSetOfPoints* poles, int n, const double* params,
                            const QelMathPoint* points, const QelMathVector* first,
                            const QelMathVector* second, const QelMathVector* third) = 0;
  virtual void SetTargetPoints(const QelMathPoint* targets, const double* startDirection,
                               const double* endDirection) = 0;
  virtual void SetKnotVector(const QelKnotVector* knots, const int* freeKnots) = 0;

  virtual void Run() = 0;

  virtual void GetPointDerivatives(double*& byUnknowns, double*& byKnots) = 0;
  /// One value per sample, with its derivatives.
  virtual void GetSpeeds(double*& values, double*& byUnknowns, double*& byKnots) = 0;
  virtual void GetUnitTangents(double*& values, double*& byUnknowns, double*& byKnots) = 0;
  /// Null without the second order.
  virtual void GetCurvatureVectors(double*& values, double*& byUnknowns, double*& byKnots) = 0;

  virtual const int* GetSupportPattern(int sample) = 0;
  virtual int GetFirstUnknown(int sample) = 0;
  virtual int GetFirstEntry(int sample) = 0;
};

/// Each creates an empty operator, which the caller deletes.
QelDiffCrvByCPAndKnt* CreateQelDiffCrvByCPAndKnt();
QelDiffCrvByCPAndKntII* CreateQelDiffCrvByCPAndKntII();

}  // namespace galvorn
