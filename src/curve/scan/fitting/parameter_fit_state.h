#pragma once

#include <memory>

#include "constraint_grid.h"
#include "galvorn/platform/multiform/multiform.h"
#include "least_square_fitting.h"

namespace galvorn {

/// What the objectives of the point parameters hold between evaluations: the least-squares core
/// on fixed knots, the last parameters and curve, the energy and its gradient. With conditions
/// imposed inside the grid the curve is corrected after each solve, and a copy of the grid, the
/// data and the squared deviations to measure it are kept here. Records and components count from
/// 0, 3D components first.
struct ParameterFitState {
  /// Raises the core's error when the knots are not valid.
  ParameterFitState(const QelTolerance* tolerance, QelSoftwareConfiguration* configuration,
                    const QelFrFConstraintGrid& grid, const QelFrFDoubleArray& parameters,
                    const QelFrFDoubleArray& knots, const QelFrFIntArray& multiplicities,
                    int poleCount, double startMagnitude, double endMagnitude);

  /// Keeps the parameters and solves the poles with the end conditions; false when it fails.
  bool Solve(const QelFrFDoubleArray& newParameters);
  /// The energy, the largest deviations and the squares of `result`, the corrected curve, over
  /// the measured records; with a gradient, adds the derivative at fixed poles to it.
  void MeasureCorrected(QelFrFDoubleArray* gradient);
  /// The distance of a record to the curve in a component.
  double GetDeviation(int record, int component);

  std::unique_ptr<QelFrFConstraintGrid> grid;  // with interior constraints only
  QelFrFNurbsMultiForm result;
  std::unique_ptr<QelFrFLeastSquareFitting> core;
  QelFrFDoubleArray parameters;
  double energy = 0;
  QelFrFDoubleArray gradient;
  QelMathMxNMatrix squaredDeviations;
  QelMathMxNMatrix dataX, dataY, dataZ;  // the points, by record and component
  int count;                             // records
  int components;
  int count3D;
  int poleCount;
  int firstMeasured = 0;  // an end with a condition is not measured
  int lastMeasured;
  bool interiorConstraints = false;
  bool evaluated = false;
  double max3D = 0;
  double max2D = 0;
  double startMagnitude;
  double endMagnitude;
};

/// The constraint order of an end record: 3 curvature, 2 tangent, 1 position, 0 none.
int EndConstraintOrder(const QelFrFConstrainedPointSet& record);

}  // namespace galvorn
