#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelKnotVector;

/// The control points of a non-rational B-spline on a fixed knot vector that fits parametrised
/// points of any dimension in the least-squares sense, by the banded Householder kernel fed one
/// knot span at a time.
///
/// Points hold `dimension` doubles each, point after point, with one non-decreasing parameter each.
/// Emphasised points (indices from 0) weigh 1000, and the first and last points are interpolated
/// when they lead and end the emphasised list. Tangents impose a first derivative at a point. A
/// smoothing weight above 0 adds rows asking that second differences of the poles vanish. The
/// point, parameter, index and tangent arrays are borrowed and must outlive the object.
class QelFrFFSBsplineApp {
 public:
  /// `tolerance` is the pivot tolerance of the kernel and, times the knot range when that exceeds
  /// 1, the tolerance that assigns points to spans.
  QelFrFFSBsplineApp(QelSoftwareConfiguration* configuration, const QelKnotVector& knots,
                     int emphasisedCount, const int* emphasised, int dimension, int pointCount,
                     const double* points, const double* parameters, int tangentCount,
                     const int* tangentIndices, const double* tangents, double smoothing,
                     double tolerance);
  QelFrFFSBsplineApp(const QelFrFFSBsplineApp&) = delete;
  QelFrFFSBsplineApp& operator=(const QelFrFFSBsplineApp&) = delete;
  virtual ~QelFrFFSBsplineApp();

  /// One weight per tangent, borrowed; without them every tangent row is unweighted.
  void SetTangentWeights(const double* weights) { _TangentWeights = weights; }

  /// Replaces the knot vector by a copy of the given one.
  void SetKnotVector(const QelKnotVector& knots);
  const QelKnotVector& GetKnotVector() const { return *_KnotVector; }

  /// The borrowed data.
  void GetData(int& dimension, int& pointCount, const double*& parameters,
               const double*& points) const;

  /// After a successful solve: the knot vector into `knots` and a new array of control points
  /// (count x dimension, the caller's, `delete[]`). Null otherwise. The dimension is always given.
  double* GetResult(QelKnotVector& knots, int& dimension) const;
  /// Whether the last solve found control points.
  bool HasResult() const { return !_ControlPoints.empty(); }

  /// Computes the control points. Answers the code of the banded solve: 0, or 1 or -1 when the
  /// system has no solution, and then there are no control points.
  int Solve();

  /// The degree + 1 basis functions that live at t and, when asked, their first derivatives. A
  /// parameter on an inner knot belongs to the span that ends there; at or beyond the last knot
  /// it is the last knot.
  void ComputeBasis(double t, double* values, double* derivatives) const;

 private:
  struct SpanRows;

  std::vector<SpanRows> AssignPointsToSpans() const;
  /// Writes the rows of one span into the band from `firstRow`; `basis` has room for 2 (degree + 1)
  /// values.
  void WriteSpanRows(const SpanRows& span, int arc, const std::vector<int>& tangentOf,
                     const std::vector<char>& emphasised, double* g, int rowCapacity, int firstRow,
                     double* basis) const;

  QelFrFConfiguration _Configuration;
  std::unique_ptr<QelKnotVector> _KnotVector;
  int _Dimension;
  int _PointCount;
  const double* _Points;
  const double* _Parameters;
  int _EmphasisedCount;
  const int* _Emphasised;
  int _TangentCount;
  const int* _TangentIndices;
  const double* _Tangents;
  const double* _TangentWeights = nullptr;
  double _Smoothing;
  int _ControlPointCount = 0;
  std::vector<double> _ControlPoints;
  double _ParameterTolerance;
  double _Tolerance;
};

}  // namespace galvorn
