#pragma once

#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelKnotVector;
class QelMathMxNBandMatrix;
class QelMathPoint;
class QelMathSetOfPoints;
class QelSoftwareConfiguration;

/// The linearised equations of one step that improves a NURBS curve. The caller weighs, combines
/// and solves them, moves the poles, and calls `ComputeSamples` again.
///
/// The unknowns are those of `sample_derivatives.h`. A system is J x = f, where the band matrix has
/// one row per unknown and one column per equation, in groups of x, y and z. Knots never move, so
/// the Jacobians by knots are null. Outputs belong to the operator until the same call is repeated.
/// Inputs are borrowed, and a missing one raises `QelVyrNullError`.
class QelParamOptimizationEq {
 public:
  QelParamOptimizationEq() = default;
  QelParamOptimizationEq(const QelParamOptimizationEq&) = default;
  QelParamOptimizationEq& operator=(const QelParamOptimizationEq&) = default;
  virtual ~QelParamOptimizationEq() = default;

  /// At least four poles.
  virtual void SetControlPoints(const QelMathSetOfPoints* poles, const QelKnotVector* knots) = 0;
  /// Each sample of the curve is matched with the target's point in its normal plane.
  virtual void SetTargetCurve(const QelCurve* target) = 0;
  /// Each of n ordered points is matched with its projection. The conditions, of three doubles
  /// each, are copied; at each end they count up to the first that is null. Curvature vectors are
  /// C' x C'' / |C'|^3, and their derivatives are by arc length.
  virtual void SetTargetPointsAndConditions(
      int n, const QelMathPoint* targets, const double* startDirection, const double* endDirection,
      const double* startCurvature, const double* endCurvature,
      const double* startCurvatureDerivative, const double* endCurvatureDerivative) = 0;
  /// The curve of those poles and knots. Against a target curve it gets 3 ((sampling + 1) / 2)
  /// samples per pole.
  virtual void SetCurve(const QelCurve* curve, int sampling) = 0;

  /// Samples the curve and finds the targets.
  virtual void ComputeSamples() = 0;

  /// The length over the knot range.
  virtual double GetMeanSpeed() = 0;
  /// The largest distance to a target, and the first sample that has it.
  virtual void GetMaxDeviation(double& distance, int& index, double& param) = 0;
  /// The least speed over the mean one, negative where the curve does not advance along the
  /// sample's direction (three doubles each). At most 1000.
  virtual double GetMinSpeedRatio(const double* directions) = 0;

  /// Moves each sample onto its target.
  virtual void GetFittingSystem(QelMathMxNBandMatrix*& matrix, double*& byKnots, double*& rhs) = 0;
  /// Cancels the third derivative by arc length of the curvature vector, over each window of four
  /// samples.
  virtual void GetCurvatureFairingSystem(QelMathMxNBandMatrix*& matrix, double*& byKnots,
                                         double*& rhs) = 0;
  /// For each sample its fitting equations, then those of its window on the position, the unit
  /// tangent and the curvature vector, leaving out the ones of weight 0.
  virtual void GetCombinedSystem(double positionWeight, double tangentWeight,
                                 double curvatureWeight, QelMathMxNBandMatrix*& matrix,
                                 double*& byKnots, double*& rhs) = 0;
  /// Imposes the curvature vector and its derivative at the start, then at the end, as far as they
  /// were given; without any it writes nothing. `unknownCount` must be the number of unknowns.
  virtual void GetEndConditionSystem(int unknownCount, QelMathMxNBandMatrix*& matrix,
                                     double*& byKnots, double*& rhs) = 0;

  /// The symmetric matrix of the squared second differences of a move of the polygon, weighted by
  /// inverse leg lengths. This and the next need no samples, and slide along the end legs.
  virtual void GetPolygonSmoothingMatrix(QelMathMxNBandMatrix*& matrix) = 0;
  /// Cancels the third differences of the polygon over its Greville abscissae.
  virtual void GetPolygonFairingSystem(QelMathMxNBandMatrix*& matrix, double*& rhs) = 0;
};

/// Creates an empty operator, which the caller deletes.
QelParamOptimizationEq* CreateQelParamOptimizationEq(QelSoftwareConfiguration* configuration);
QelParamOptimizationEq* CreateQelParamOptimizationEq();

}  // namespace galvorn
