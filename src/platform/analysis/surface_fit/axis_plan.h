#pragma once

#include <vector>

#include "galvorn/platform/spline/knot_vector.h"
#include "platform/analysis/surface_fit/surface_source.h"

namespace galvorn::analysis {

/// What is asked of the knots of one direction.
struct AxisSettings {
  int degree = 5;
  int maxArcs = 256;
  int internalContinuity = 2;
  std::vector<double> imposedKnots;
};

/// The knots of one direction of a surface fit, and where a span is cut.
///
/// It starts from the imposed knots and the breaks of the input that are less smooth than the
/// result must be; those keep the input's crease. A span is then cut at the break nearest its
/// middle when it holds one, so that a spline input comes back, and otherwise into even parts.
/// No cut falls in a banned band.
class AxisPlan {
 public:
  AxisPlan(const SurfaceSource& source, int direction, const AxisSettings& settings,
           const std::vector<SurfaceBreak>& breaks);

  QelKnotVector Knots() const;
  int ArcCount() const { return static_cast<int>(_Knots.size()) - 1; }
  /// The arcs that the cap still allows.
  int SpareArcs() const { return std::max(0, _Settings.maxArcs - ArcCount()); }
  double SpanLow(int span) const { return _Knots[span].t; }
  double SpanHigh(int span) const { return _Knots[span + 1].t; }

  /// The new knots that cut a span into that many parts, or into two at a break; fewer when some
  /// would be banned, and none when it cannot be cut.
  std::vector<double> CutsOf(int span, int parts) const;
  /// Adds knots strictly inside spans, of the multiplicity of a free cut or of the break there.
  void Insert(const std::vector<double>& cuts);

 private:
  struct Knot {
    double t;
    int multiplicity;
  };

  bool CanCutAt(int span, double t) const;
  int MultiplicityAt(double t) const;

  const SurfaceSource& _Source;
  int _Direction;
  AxisSettings _Settings;
  double _Separation;
  std::vector<Knot> _Knots;  ///< the two ends included
  std::vector<SurfaceBreak> _Breaks;
};

}  // namespace galvorn::analysis
