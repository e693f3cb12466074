/*
 * Evaluates a surface so that a place on the side of a box takes its derivatives from within that
 * box. The side decides an arc hint, the hint goes into the surface parameter, and EvalSurface
 * unpacks the partials from there.
 */
#include "platform/analysis/search/surface_evaluator.h"

#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/invalid_value.h"
#include "platform/analysis/search/curve_evaluator.h"
#include "platform/analysis/search/operator_support.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn::analysis {
namespace {

// The comparison is exact, which works because AtRatio returns the ends unrounded. On [0, 1] only
// 1 takes the left arc; a range of no width takes the right one.
int ArcHint(const QelMathInterval& range, double value) {
  return value == range.GetEnd() && value > range.GetStart() ? QelSurParam::kLeftArc
                                                             : QelSurParam::kRightArc;
}

// Both ends are added whatever the knots are, so the list bounds at least one cell.
std::vector<double> Breaks(const QelKnotVector* knots, const QelMathInterval& range) {
  std::vector<double> breaks = KnotsInside(knots, range);
  breaks.insert(breaks.begin(), range.GetStart());
  breaks.push_back(range.GetEnd());
  return breaks;
}

}  // namespace

UV UVBox::At(double ratioU, double ratioV) const {
  return {AtRatio(u.GetStart(), u.GetEnd(), ratioU), AtRatio(v.GetStart(), v.GetEnd(), ratioV)};
}

std::array<UVBox, 2> UVBox::Halves(bool alongU) const {
  if (alongU) return {{{{u.GetStart(), u.GetMiddle()}, v}, {{u.GetMiddle(), u.GetEnd()}, v}}};
  return {{{u, {v.GetStart(), v.GetMiddle()}}, {u, {v.GetMiddle(), v.GetEnd()}}}};
}

UVBox BoxOf(const QelSurLimits& limits) {
  QelMathRequire(!limits.IsEmpty(), "limits",
                 [] { return std::string("empty, where set limits are needed"); });
  return {SortedRange(limits.GetULow(), limits.GetUHigh()),
          SortedRange(limits.GetVLow(), limits.GetVHigh())};
}

QelSurParam ParamWithin(const QelSurface& surface, const UVBox& box, const UV& at) {
  QelSurParam param = surface.CreateParam(at.u, at.v);
  param.SetArcHints(ArcHint(box.u, at.u), ArcHint(box.v, at.v));
  return param;
}

SurfaceJet EvalSurface(const QelSurface& surface, const UVBox& box, const UV& at, int order) {
  // The array has room for the partials up to order 2 only, in the sequence of the members of
  // SurfaceJet.
  QelMathVector d[QelPartialCount(2)];
  surface.EvalPartials(ParamWithin(surface, box, at), order, d);
  return {QelMathPoint(d[0]), d[1], d[2], d[3], d[4], d[5]};
}

SurfaceBreaks::SurfaceBreaks(const QelSurface& surface, const UVBox& box)
    : u(Breaks(surface.GetKnotVectorU(), box.u)), v(Breaks(surface.GetKnotVectorV(), box.v)) {}

}  // namespace galvorn::analysis
