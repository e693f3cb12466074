#pragma once

#include <array>
#include <limits>
#include <vector>

#include "platform/analysis/search/curve_evaluator.h"

// Arc length by Chebyshev series of the speed, halved within each span until they converge. Their
// nodes include the ends of a segment, so a cusp next to an end cannot go unseen.

namespace galvorn::analysis {

inline constexpr int kSpeedDegree = 16;

/// The length of a range of a curve, to 1e-12 relative. A curve that is not finite raises.
double MeasureLength(const CurveEvaluator& curve, const QelMathInterval& range);

/// The centre of gravity of a range of a curve; its start when it has no length.
QelMathPoint MeasureCenterOfGravity(const CurveEvaluator& curve, const QelMathInterval& range);

/// The length of a curve as a function of its parameter, and its inverse, to about 1e-13 of the
/// whole. Queries neither allocate nor evaluate the curve.
class ArcLengthTable {
 public:
  ArcLengthTable(const CurveEvaluator& curve, const QelMathInterval& range);

  double Length() const { return _Length; }
  /// From the low end. Each clamps its argument and is exact at the ends.
  double LengthAt(double t) const;
  double ParamAt(double length) const;
  /// The smooth span that holds t; on a break, the one on its right.
  const CurveSpan& SpanAt(double t) const { return SegmentAt(t).span; }

 private:
  struct Segment {
    CurveSpan span;
    double low;
    double high;
    double lengthBefore;
    double length;
    /// The length from `low` on the Chebyshev basis of [-1, 1].
    std::array<double, kSpeedDegree + 2> series;

    double Eval(double x, double& slope) const;
  };

  const Segment& SegmentFrom(double value, double Segment::*start) const;
  const Segment& SegmentAt(double t) const;
  const Segment& SegmentOfLength(double length) const;

  QelMathInterval _Range;
  std::vector<Segment> _Segments;
  double _Length = 0;
  // The last inversion: a sweep asks for the same length once for its frame and once for its
  // guides.
  mutable double _LastLength = std::numeric_limits<double>::quiet_NaN();
  mutable double _LastParam = 0;
  mutable std::size_t _LastSegment = 0;  ///< that of the last query, tried first by the next
};

}  // namespace galvorn::analysis
