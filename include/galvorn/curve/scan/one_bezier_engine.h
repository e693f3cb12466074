#pragma once

#include "galvorn/curve/scan/smoothing_types.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelGeoFactory;
class QelMathSetOfPointsND;
class QelMathVector;
class QelSoftwareConfiguration;

/// The engine that fits ordered point sets, each point with one parameter, by one NURBS
/// multiform (one form per set, a common knot vector): one arc of the lowest sufficient degree,
/// or else several arcs. Points of a set are addressed by absolute index, which counts from 1 as
/// the sets' points do from 0; per-point arrays and the cut list are addressed by position in the
/// range (1 = the first index). Sets count from 1.
///
/// A constraint order is -1 (none), 0 (position), 1 (and tangent) or 2 (and curvature). The sets,
/// orders, parameters, tangents and curvatures stay the caller's and must outlive the engine;
/// while a run is under way the sets and parameters are divided by the model scale.
class QelFrFLissByOneBezier : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFLissByOneBezier, QelVyrVirtual);

 public:
  /// The whole fit. A failure is raised as a `QelError`.
  virtual void Run() = 0;
  /// A fixed degree, or a maximum.
  virtual void SetDegree(int degree) = 0;
  virtual void SetMaxDegree(int degree) = 0;
  /// One parameter per point of the range.
  virtual void SetParameters(double* parameters) = 0;
  /// Test 1 compares the largest deviation with the tolerance, any other the mean.
  virtual void SetTolerance(double tolerance, int test) = 0;
  virtual void SetSecondTolerance(double tolerance, int test) = 0;
  virtual void SetSlideIterations(int count) = 0;
  /// One array per set, one vector per point of the range.
  virtual void SetTangents(QelMathVector** tangents) = 0;
  virtual void SetCurvatures(QelMathVector** curvatures) = 0;
  virtual void ResetConstraint(int set, int index) = 0;
  virtual void SetPointConstraint(int set, int index) = 0;
  /// At the first (last) point of the range the factor becomes the start (end) tangent factor.
  /// The constraints and `SetKnots` raise `QelFrFOpeInputError` 0x20008 for a vector, a kept
  /// factor or a knot that is no number, and nothing changes.
  virtual void SetTangentConstraint(int set, int index, const QelMathVector& tangent,
                                    double factor) = 0;
  virtual void SetCurvatureConstraint(int set, int index, const QelMathVector& curvature) = 0;
  /// The tangent alone, not the position.
  virtual void SetTangentDirectionConstraint(int set, int index, const QelMathVector& tangent,
                                             double factor) = 0;
  virtual void SetRange(int firstIndex, int lastIndex) = 0;
  virtual void SetMaxNumberOfArcs(int arcs, int continuity) = 0;
  virtual void SetSymmetricCutting() = 0;
  virtual void SetCuttingUntilReachTolerance(unsigned char cutting) = 0;
  /// Imposed distinct knots with their multiplicities.
  virtual void SetKnots(int count, const double* knots, const int* multiplicities) = 0;
  /// More than 2 knots are placed by the option at the next fit; otherwise one arc.
  virtual void SetNumberOfKnots(int option, int count) = 0;
  virtual void SetKnotFilter(unsigned char filter) = 0;
  /// A tangent then counts as two conditions and a curvature as three. The values are unused.
  virtual void SetImposedTangentNorms(double start, double end) = 0;
  virtual void SetEndTangentScaling(unsigned char start, unsigned char end) = 0;
  virtual void ResetCuttingPoints() = 0;
  virtual void Reserved() = 0;
  virtual void SetPointSet(int set, QelMathSetOfPointsND* points, int* orders) = 0;
  /// Positions whose deviation counts.
  virtual void SetActivePoints(const QelRawCollint& positions) = 0;
  virtual void SetReverseMode(unsigned char reverse) = 0;
  /// Absolute indices whose constraints must survive the cutting.
  virtual void SetImposedConstraintIndices(const QelRawCollint& indices) = 0;
  /// The solution of a set in arrays made by `new[]` for the caller: dimension x pole count pole
  /// coordinates, the distinct knots and their multiplicities. Zero counts and null arrays when
  /// there is no solution.
  virtual void GetSolution(int set, int& dimension, int& degree, int& poleCount, double*& poles,
                           int& knotCount, double*& knots, int*& multiplicities) = 0;
  /// Deviation of the point at that position; -99 marks no solution.
  virtual double GetDeviation(int position) = 0;
  virtual double GetMaxDeviation() = 0;
  /// The mean of the deviations over the points.
  virtual double GetAverageDeviation() = 0;
  /// Absolute index of the worst point.
  virtual int GetIndexMaxDeviation() = 0;
  /// Copies the final parameters into the caller's array (made by `new[]`); with none, frees it
  /// and nulls it. They are those at which the answer was fitted and its deviations measured, on
  /// [0, 1] for one arc; below `QelVyrVersionLevel_FrFSmoothing_FitParametersKept`, after a run in
  /// the scaled mode, the caller's parameters, normalised for one arc.
  virtual void GetParameters(double*& parameters) = 0;
};

/// Creates the engine; it runs at once when `deferred` is 0. The caller owns it and releases it
/// with `Remove`.
QelFrFLissByOneBezier* QelFrFCreateLissByOneBezier(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int setCountA, int setCountB,
    QelMathSetOfPointsND** sets, int firstIndex, int lastIndex, int** orders, double* parameters,
    int degree, double tolerance, int slideIterations, int deferred);

}  // namespace galvorn
