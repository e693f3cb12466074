#pragma once

#include "galvorn/curve/scan/smoothing_types.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/replay/operator.h"

namespace galvorn {

class QelCldScan;
class QelCurve;
class QelGeoFactory;
class QelMathSetOfPointsND;
class QelMathVector;
class QelSoftwareConfiguration;
using QelListPtrQelCurve = QelList<QelCurve*>;

/// Smooths an ordered scan of points into one curve per interval between geometric cutting
/// points, within a tolerance, with the deviation and the parameter of every point. Points count
/// from 1. A constraint kind (continuity) is -1 none, 0 position, 1 tangent, 2 tangent and
/// curvature.
///
/// `Run` answers 0 when every interval has a curve, also when a fit missed the tolerance: the
/// reported deviations are then the only signal, so the caller compares the largest one
/// (`GetIndexMaxDeviation`) with its tolerance. Each point's deviation is its distance to the
/// result at the point's own parameter, never below its distance to the nearest result curve.
class QelFrFSmoothingOper : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelFrFSmoothingOper, QelVyrOperator);

 public:
  /// A geometric cutting point with its constraint; a negative continuity removes the cut.
  virtual void SetTopConstraint(int index, int continuity, QelMathVector* tangent,
                                double tangentNorm, QelMathVector* curvatureVector,
                                double curvature) = 0;
  virtual void ResetTopConstraint(int index) = 0;
  /// A constraint inside an interval.
  virtual void SetConstraint(int index, int continuity, QelMathVector* tangent,
                             double tangentNorm) = 0;
  virtual void ResetConstraint(int index) = 0;
  /// Only stored: the parameters are computed once, by chords, at creation.
  virtual void SetParamType(QelFrFSmoothingParamType type) = 0;
  virtual void SetDegree(int degree) = 0;
  virtual void SetMaxDegree(int degree) = 0;
  /// One parameter per point; another count is refused.
  virtual void SetParametrization(int count, double* parameters) = 0;
  /// Knots at these points; with `interpolate` the result passes through them.
  virtual void ImposedCuttingPoints(QelRawCollint& indices, unsigned char interpolate) = 0;
  virtual void SetMaxNumberOfArcs(int maxArcs, int internalContinuity) = 0;
  virtual void CuttingUntilReachTolerance(unsigned char cutting) = 0;
  /// Knots from the curvature of the scan, found at once: set the arcs first.
  virtual void SetCuttingByCurvatureAnalysis(double ratioThreshold, double localisationRatio,
                                             QelFrFInflexionTreatment treatment,
                                             unsigned char interpolate) = 0;
  virtual void SetCuttingDefault(QelFrFCuttingOption option) = 0;
  /// A tolerance that is not a positive number raises `QelFrFOpeInputError` 0x20008, and the
  /// former stays; `Run` raises the same for one below the fine length of the model.
  virtual void SetTolerance(double tolerance, QelFrFTestOfConvergence test) = 0;
  virtual void SetSlideIterations(int count) = 0;
  /// Appends the curves (objects of the factory) to the list; after a hand-over, nothing.
  virtual void GetResult(QelListPtrQelCurve& curves) = 0;
  /// Hands the array (made by `new[]`) over to the caller; answers the count.
  virtual int GetResult(QelCurve**& curves) = 0;
  /// The point of largest deviation and that deviation, after `Run`. It is a true distance to
  /// the result: compare it with the tolerance, since `Run` answers 0 on a missed tolerance too.
  virtual int GetIndexMaxDeviation(double& maxDeviation) = 0;
  /// The deviation of one point (from 1), at or above its distance to the result.
  virtual double GetDeviation(int index) = 0;
  virtual double GetAverageDeviation() = 0;
  virtual void GetTangentVect(int index, QelMathVector& tangent) = 0;
  virtual void GetCurvatureVect(int index, double& curvature, QelMathVector& normal) = 0;
  /// The operator's own array.
  virtual void GetParametrization(int& count, double*& parameters) = 0;
  virtual void GetGeometricCuttingpoints(QelRawCollint& indices) = 0;
  /// Those of the first curve.
  virtual void GetParametricCuttingpoints(QelRawCollint& indices) = 0;

 protected:
  explicit QelFrFSmoothingOper(QelGeoFactory* factory) : QelVyrOperator(factory) {}
};

/// The operator on a scan or on a set of dimension 3, not run; null without input.
QelFrFSmoothingOper* QelFrFCreateSmoothingOper(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration,
                                               QelCldScan* scan);
QelFrFSmoothingOper* QelFrFCreateSmoothingOper(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration,
                                               QelMathSetOfPointsND* points);

}  // namespace galvorn
