/*
 * Fits B-spline control points to parametrised points by turning each knot span into a block of
 * weighted rows. Solve scales the parameter tolerance, lets AssignPointsToSpans share out the
 * points and count the rows, then for each span has WriteSpanRows fill the block and the banded
 * kernel fold it in. The row counts of the first step must match what the second writes, since
 * they size the matrix and tell the kernel how many rows to read. A failed solve leaves the
 * control points empty, which is how the result getters recognise it.
 */
#include "surface/fillet/least_squares/bspline_approximation.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/spline/knot_vector.h"
#include "surface/fillet/knot_iterator.h"
#include "surface/fillet/least_squares/banded_least_squares.h"

namespace galvorn {
namespace {

// The factor multiplies both sides of a row, so in the sum of squares an emphasised point counts
// 1000 * 1000 = 1,000,000 times.
constexpr double kEmphasisWeight = 1000.0;

}  // namespace

/// The points of one knot span, from `first` to `end` (exclusive), and the rows they make.
struct QelFrFFSBsplineApp::SpanRows {
  int first = 0;
  int end = 0;
  int rowCount = 0;
  int smoothingStart = 0;  ///< first band position of the smoothing rows
  int smoothingRows = 0;
};

// A count becomes 0 when its array is null, so later loops need no null test. The parameter
// tolerance holds the plain tolerance until Solve scales it.
QelFrFFSBsplineApp::QelFrFFSBsplineApp(QelSoftwareConfiguration* configuration,
                                       const QelKnotVector& knots, int emphasisedCount,
                                       const int* emphasised, int dimension, int pointCount,
                                       const double* points, const double* parameters,
                                       int tangentCount, const int* tangentIndices,
                                       const double* tangents, double smoothing, double tolerance)
    : _Configuration(configuration),
      _KnotVector(std::make_unique<QelKnotVector>(knots, 1.0, 0.0)),
      _Dimension(dimension),
      _PointCount(pointCount),
      _Points(points),
      _Parameters(parameters),
      _EmphasisedCount(emphasised ? emphasisedCount : 0),
      _Emphasised(emphasised),
      _TangentCount(tangentIndices && tangents ? tangentCount : 0),
      _TangentIndices(tangentIndices),
      _Tangents(tangents),
      _Smoothing(std::max(smoothing, 0.0)),
      _ParameterTolerance(tolerance),
      _Tolerance(tolerance) {}

QelFrFFSBsplineApp::~QelFrFFSBsplineApp() = default;

void QelFrFFSBsplineApp::SetKnotVector(const QelKnotVector& knots) {
  _KnotVector->Set(knots, 1.0, 0.0);
}

void QelFrFFSBsplineApp::GetData(int& dimension, int& pointCount, const double*& parameters,
                                 const double*& points) const {
  dimension = _Dimension;
  pointCount = _PointCount;
  parameters = _Parameters;
  points = _Points;
}

double* QelFrFFSBsplineApp::GetResult(QelKnotVector& knots, int& dimension) const {
  dimension = _Dimension;
  if (_ControlPoints.empty()) return nullptr;
  knots.Set(*_KnotVector, 1.0, 0.0);
  double* copy = new double[_ControlPoints.size()];
  std::copy(_ControlPoints.begin(), _ControlPoints.end(), copy);
  return copy;
}

void QelFrFFSBsplineApp::ComputeBasis(double t, double* values, double* derivatives) const {
  const QelKnotVector& knots = *_KnotVector;
  const double e = _ParameterTolerance;
  int arc = 0;
  QelFrFFSKnotIterator cursor(&knots);
  const double* a = cursor.First();
  for (const double* b = cursor.Next(); a && b; a = b, b = cursor.Next()) {
    // Between repeated knots neither test can hold, so spans of no length are passed over. A
    // parameter within the tolerance of an inner knot meets the second test in the span ending
    // there, before the next span is tried.
    if ((*a - e < t && t < *b - e) || (*a + e < t && t < *b + e)) {
      // The iterator returns pointers into the array of distinct knots, so the difference is the
      // index of the span's start; arcs count from 1.
      arc = static_cast<int>(a - knots.GetKnots()) + 1;
      break;
    }
  }
  if (arc == 0) {
    // A parameter beyond the last knot by the tolerance or more matches no span and is evaluated
    // at the end of the last arc.
    t = knots.GetLastKnot();
    arc = knots.GetNumberOfArcs();
  }
  const int order = knots.GetDegree() + 1;
  std::vector<double> basis(2 * order);
  // The basis is evaluated at the distance from the arc's start, and the buffer holds the values
  // first and the derivatives after them.
  knots.EvalBasis(arc, t - knots.GetKnotValue(arc), derivatives ? 1 : 0, basis.data());
  std::copy_n(basis.begin(), order, values);
  if (derivatives) std::copy_n(basis.begin() + order, order, derivatives);
}

std::vector<QelFrFFSBsplineApp::SpanRows> QelFrFFSBsplineApp::AssignPointsToSpans() const {
  const QelKnotVector& knots = *_KnotVector;
  const int spanCount = knots.GetNumberOfArcs();
  const int bandWidth = knots.GetDegree() + 1;
  // A flag per point, not a counter: several tangents at one point make a single row, as in
  // WriteSpanRows.
  std::vector<char> hasTangent(_PointCount, 0);
  for (int i = 0; i < _TangentCount; ++i) {
    if (_TangentIndices[i] >= 0 && _TangentIndices[i] < _PointCount) {
      hasTangent[_TangentIndices[i]] = 1;
    }
  }
  std::vector<SpanRows> spans(spanCount);
  int next = 0;
  for (int s = 1; s <= spanCount; ++s) {
    SpanRows& span = spans[s - 1];
    // The tolerance is added to the end knot, so a point on an inner knot goes to the span that
    // ends there. Each search continues from the previous one, which needs non-decreasing
    // parameters.
    const double bound = knots.GetKnotValue(s + 1) + _ParameterTolerance;
    span.first = next;
    while (next < _PointCount && _Parameters[next] <= bound) ++next;
    if (s == spanCount && next < _PointCount) ++next;  // the first point beyond the last knot
    span.end = next;
    span.rowCount = span.end - span.first;
    for (int i = span.first; i < span.end; ++i) span.rowCount += hasTangent[i];
    if (_Smoothing > 0) {
      // A span brings in as many new poles as its start knot has multiplicity, and only second
      // differences that reach a new pole are added. For a cubic, a start knot of multiplicity 4
      // gives positions 0 and 1, and a simple inner knot gives position 1 alone, so no difference
      // is written twice.
      span.smoothingStart = std::max(0, bandWidth - knots.GetKnotMultiplicity(s) - 2);
      span.smoothingRows = std::max(0, bandWidth - 3 - span.smoothingStart + 1);
      span.rowCount += span.smoothingRows;
    }
  }
  return spans;
}

void QelFrFFSBsplineApp::WriteSpanRows(const SpanRows& span, int arc,
                                       const std::vector<int>& tangentOf,
                                       const std::vector<char>& emphasised, double* g,
                                       int rowCapacity, int firstRow, double* basis) const {
  const QelKnotVector& knots = *_KnotVector;
  const int bandWidth = knots.GetDegree() + 1;
  const int columns = bandWidth + _Dimension;
  auto at = [&](int row, int column) -> double& {
    return g[static_cast<long>(column - 1) * rowCapacity + (row - 1)];
  };
  auto clearRow = [&](int row) {
    for (int column = 1; column <= columns; ++column) at(row, column) = 0;
  };
  const double arcStart = knots.GetKnotValue(arc);
  int row = firstRow;
  for (int i = span.first; i < span.end; ++i) {
    // Only the range is clamped: a point just past an inner knot stays on this span's basis.
    const double t = std::clamp(_Parameters[i], knots.GetFirstKnot(), knots.GetLastKnot());
    knots.EvalBasis(arc, t - arcStart, 1, basis);
    const double weight = emphasised[i] ? kEmphasisWeight : 1.0;
    clearRow(row);
    // Row and right-hand side take the same weight, which changes the importance of the equation
    // but not its solution.
    for (int c = 0; c < bandWidth; ++c) at(row, c + 1) = weight * basis[c];
    for (int k = 0; k < _Dimension; ++k) {
      at(row, bandWidth + 1 + k) = weight * _Points[static_cast<long>(i) * _Dimension + k];
    }
    ++row;
    if (tangentOf[i] >= 0) {
      const double tangentWeight = _TangentWeights ? _TangentWeights[tangentOf[i]] : 1.0;
      clearRow(row);
      // The derivatives start at basis[bandWidth], filled by the evaluation for the point's own
      // row above.
      for (int c = 0; c < bandWidth; ++c) at(row, c + 1) = tangentWeight * basis[bandWidth + c];
      for (int k = 0; k < _Dimension; ++k) {
        at(row, bandWidth + 1 + k) =
            tangentWeight * _Tangents[static_cast<long>(tangentOf[i]) * _Dimension + k];
      }
      ++row;
    }
  }
  for (int j = span.smoothingStart; j < span.smoothingStart + span.smoothingRows; ++j) {
    // Only three band columns are set below, and the row may still hold remains of an earlier
    // block, so it must be cleared.
    clearRow(row);
    at(row, j + 1) = 0.5 * _Smoothing;
    at(row, j + 2) = -_Smoothing;
    at(row, j + 3) = 0.5 * _Smoothing;
    ++row;
  }
}

int QelFrFFSBsplineApp::Solve() {
  const QelKnotVector& knots = *_KnotVector;
  const QelFrFFSBandedLeastSquares kernel;
  const int bandWidth = knots.GetDegree() + 1;
  const int unknowns = knots.GetNumberOfControlPoints();
  _ControlPoints.clear();
  _ControlPointCount = unknowns;

  const double range = std::fabs(knots.GetLastKnot() - knots.GetFirstKnot());
  // This must come before the points are assigned. A range of 20 with a tolerance of 0.001 gives
  // 0.02; a range of 1 or less keeps 0.001.
  _ParameterTolerance = range > 1 ? range * _Tolerance : _Tolerance;

  std::vector<int> tangentOf(_PointCount, -1);
  // Running backwards lets the first tangent given for a point win, since it is written last.
  // Indices outside the points are ignored.
  for (int i = _TangentCount - 1; i >= 0; --i) {
    if (_TangentIndices[i] >= 0 && _TangentIndices[i] < _PointCount) {
      tangentOf[_TangentIndices[i]] = i;
    }
  }
  std::vector<char> emphasised(_PointCount, 0);
  for (int k = 0; k < _EmphasisedCount; ++k) {
    if (_Emphasised[k] >= 0 && _Emphasised[k] < _PointCount) emphasised[_Emphasised[k]] = 1;
  }
  const std::vector<SpanRows> spans = AssignPointsToSpans();
  // Room for every row, and for the rows of any span moved down to its first unknown, which
  // happens when there are fewer rows than unknowns.
  int totalRows = 0, largestSpan = 0;
  for (const SpanRows& span : spans) {
    totalRows += span.rowCount;
    largestSpan = std::max(largestSpan, span.rowCount);
  }
  const int rowCapacity = std::max(totalRows, unknowns + largestSpan);
  std::vector<double> g(static_cast<size_t>(rowCapacity) * (bandWidth + _Dimension), 0.0);

  std::vector<double> basis(2 * bandWidth);  // values and first derivatives, per point
  QelFrFFSBandedLeastSquares::State state;
  int ir = 1;
  // JT is the first unknown of the span. Cubic multiplicities 4, 1, 2, 4 start it at -3 and give
  // 1, 2 and 4 for the three spans.
  int jt = 1 - knots.GetKnotMultiplicity(1);
  for (int s = 1; s <= static_cast<int>(spans.size()); ++s) {
    // The advance comes before the test for an empty span, because a skipped span still moves the
    // first unknown for those after it.
    jt += knots.GetKnotMultiplicity(s);
    const SpanRows& span = spans[s - 1];
    if (span.rowCount == 0) continue;
    WriteSpanRows(span, s, tangentOf, emphasised, g.data(), rowCapacity, ir, basis.data());
    kernel.Trace(1, span.rowCount, bandWidth + _Dimension, rowCapacity, g.data());
    // The pivot row in `state` and the next free row `ir` are updated here, so the next span is
    // written directly below the triangle.
    kernel.AccumulateBand(_Tolerance, g.data(), rowCapacity, bandWidth, _Dimension, span.rowCount,
                          state, ir, jt);
    kernel.Trace(2, ir - 1, bandWidth + _Dimension, rowCapacity, g.data());
  }

  std::vector<double> solution(static_cast<size_t>(unknowns) * _Dimension);
  int code = kernel.SolveBand(g.data(), rowCapacity, bandWidth, state.ip, unknowns, _Dimension,
                              solution.data(), _Tolerance, 1);
  kernel.Trace(3, unknowns, bandWidth + _Dimension, rowCapacity, g.data());
  // A NaN passes the diagonal test of the kernel, as comparisons with it are false; checking the
  // solution keeps it out of the control points.
  if (code == 0 &&
      !std::all_of(solution.begin(), solution.end(), [](double x) { return std::isfinite(x); })) {
    code = 1;
  }
  if (code != 0 || unknowns < 1) return code != 0 ? code : 1;
  _ControlPoints = std::move(solution);

  // The weight only draws the curve close to the end points, so the end poles are overwritten with
  // them. The curve then passes through them exactly where the end knots have multiplicity degree
  // + 1.
  if (_EmphasisedCount > 0 && _PointCount > 0) {
    if (_Emphasised[0] == 0) std::copy_n(_Points, _Dimension, _ControlPoints.begin());
    if (_Emphasised[_EmphasisedCount - 1] == _PointCount - 1) {
      std::copy_n(_Points + static_cast<long>(_PointCount - 1) * _Dimension, _Dimension,
                  _ControlPoints.end() - _Dimension);
    }
  }
  return 0;
}

}  // namespace galvorn
