#pragma once

#include <optional>
#include <vector>

#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/temporary.h"
#include "platform/analysis/intersection/curve_surface_search.h"
#include "platform/analysis/intersection/surface_chart.h"
#include "platform/analysis/search/nearest_on_surface.h"

namespace galvorn::analysis {

/// The foot on a surface of the point of a curve at t.
struct CurveFootOnSurface {
  double t = 0;
  UV at;
  double distance = 0;
};

/// The feet of a stretch of a curve, by rising parameter, so close together that those between
/// them are found by interpolation and Newton's method.
using FootTrace = std::vector<CurveFootOnSurface>;

/// Follows the feet of a curve on a surface, along the normal or along a direction.
class FootTracer {
 public:
  FootTracer(const QelCurve& curve, const QelMathInterval& range, const QelSurface& surface,
             const UVBox& domain, const std::optional<QelMathVector>& direction);

  /// The stretches whose nearest point is a true foot within the domain, widened by the resolution.
  std::vector<FootTrace> TraceAll();

  /// The foot at any parameter of a trace.
  CurveFootOnSurface FootAt(const FootTrace& trace, double t) const;
  /// The derivative of the foot of a moving point.
  UV Velocity(const CurveJet& point, const UV& foot) const;

 private:
  /// A foot, with what a step from it is judged by.
  struct Station {
    CurveFootOnSurface foot;
    QelMathPoint point;
    QelMathVector normal;
    /// How far the point is from having a true foot within the domain.
    double miss;
  };

  CurveJet CurveAt(double t, int order) const;
  UV Converge(const QelMathPoint& point, const UV& guess) const;
  Station StationAt(double t, const UV& guess) const;
  std::optional<GapMinimum> Nearest(const QelMathPoint& point, const std::optional<UV>& start);
  bool Follows(const Station& next, const Station& here);
  double Grow(const Station& start, double end, FootTrace& trace);
  double StepAt(double t, double length) const;
  double Length(const FootTrace& trace) const;

  CurveTree _Curve;
  SurfaceChart _Chart;
  UVBox _SearchBox;  ///< the chart with a margin, in which feet are converged
  std::optional<QelMathVector> _Direction;
  double _Resolution;
  double _Size;  ///< the smaller of the two

  SurfaceLocator _Locator;
  /// Along a direction: the search, and the line that is moved from point to point.
  std::optional<CurveSurfaceSearch> _Piercing;
  QelTemporary<QelLine> _Ray;
};

}  // namespace galvorn::analysis
