#pragma once

#include <map>
#include <vector>

#include "galvorn/platform/spline/spline.h"

namespace galvorn::analysis {

/// One row of points, with its end tangents; a tangent that is absent is empty.
struct PointRow {
  std::vector<double> coordinates;  ///< point after point
  std::vector<double> firstTangent;
  std::vector<double> lastTangent;
};

/// Rows of as many points each, to be fitted on one knot vector whose knots stand at samples.
struct RowFitProblem {
  int dimension = 3;
  std::vector<PointRow> rows;
  /// One rising value per sample.
  std::vector<double> parameters;
  /// Whether they are only a first guess. They are then corrected, and only the directions of the
  /// tangents bind.
  bool correctsParameters = false;

  double tolerance = 0;
  /// Whether the difference of the first two rows must meet the tolerance too.
  bool isTwin = false;
  int degree = 5;
  int maxArcs = 1;
  /// The multiplicity at each inner sample, counted from 0, that has to be a knot.
  std::map<int, int> imposedKnots;
};

struct RowFitResult {
  /// One for each row.
  std::vector<QelSpline> splines;
  /// The largest distance at the points.
  double deviation = 0;
  bool meetsTolerance = false;
};

/// Fits by least squares through the end points, and halves the spans that miss the tolerance.
RowFitResult FitRows(const RowFitProblem& problem);

}  // namespace galvorn::analysis
