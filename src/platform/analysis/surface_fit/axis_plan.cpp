/*
 * Plans the knots of one direction of a surface fit and refines them on request. The constructor
 * sets up clamped ends, imposed knots and the rougher breaks; CutsOf then proposes cuts for a span
 * and Insert adds them. Insert renumbers the spans, so collect the cuts of all spans before
 * calling it. The plan refers to its source, which must outlive it.
 */
#include "platform/analysis/surface_fit/axis_plan.h"

#include <algorithm>
#include <cmath>

#include "platform/analysis/fit/fit_samples.h"
#include "platform/analysis/fit/least_squares_spline.h"

namespace galvorn::analysis {

AxisPlan::AxisPlan(const SurfaceSource& source, int direction, const AxisSettings& settings,
                   const std::vector<SurfaceBreak>& breaks)
    : _Source(source),
      _Direction(direction),
      _Settings(settings),
      _Separation(KnotSeparation(source.Range(direction))) {
  const QelMathInterval& range = source.Range(direction);
  const int degree = _Settings.degree;
  for (const SurfaceBreak& inner : breaks) {
    if (inner.t > range.GetStart() + _Separation && inner.t < range.GetEnd() - _Separation) {
      _Breaks.push_back(inner);
    }
  }

  const int freeMultiplicity = MultiplicityFor(degree, _Settings.internalContinuity);
  std::vector<Knot> inner;
  for (const double t : DistinctInside(_Settings.imposedKnots, range)) {
    inner.push_back({t, freeMultiplicity});
  }
  for (const SurfaceBreak& rough : _Breaks) {
    // A break that is smooth enough adds no knot yet, but it stays in _Breaks as a preferred place
    // for a later cut.
    if (rough.continuity >= _Settings.internalContinuity) continue;
    const int multiplicity = std::max(freeMultiplicity, MultiplicityFor(degree, rough.continuity));
    // A break within _Separation of a knot already listed is merged into it: the knot keeps its
    // place and takes the higher multiplicity.
    const auto same = std::find_if(inner.begin(), inner.end(), [&](const Knot& knot) {
      return std::abs(knot.t - rough.t) <= _Separation;
    });
    if (same != inner.end()) {
      same->multiplicity = std::max(same->multiplicity, multiplicity);
    } else {
      inner.push_back({rough.t, multiplicity});
    }
  }
  std::sort(inner.begin(), inner.end(), [](const Knot& a, const Knot& b) { return a.t < b.t; });

  // Multiplicity degree + 1 clamps the spline at both ends.
  _Knots.push_back({range.GetStart(), degree + 1});
  _Knots.insert(_Knots.end(), inner.begin(), inner.end());
  _Knots.push_back({range.GetEnd(), degree + 1});
}

QelKnotVector AxisPlan::Knots() const {
  std::vector<double> values;
  std::vector<int> multiplicities;
  for (const Knot& knot : _Knots) {
    values.push_back(knot.t);
    multiplicities.push_back(knot.multiplicity);
  }
  return QelKnotVector(_Settings.degree, 0, static_cast<int>(values.size()), values.data(),
                       multiplicities.data());
}

bool AxisPlan::CanCutAt(int span, double t) const {
  return t > SpanLow(span) + _Separation && t < SpanHigh(span) - _Separation &&
         !_Source.IsBanned(_Direction, t);
}

std::vector<double> AxisPlan::CutsOf(int span, int parts) const {
  const double low = SpanLow(span);
  const double high = SpanHigh(span);
  const double middle = 0.5 * (low + high);
  const SurfaceBreak* nearest = nullptr;
  for (const SurfaceBreak& inner : _Breaks) {
    // Breaks that already became knots, or were merged into one, fail here because they lie too
    // close to an end of a span.
    if (!CanCutAt(span, inner.t)) continue;
    if (!nearest || std::abs(inner.t - middle) < std::abs(nearest->t - middle)) nearest = &inner;
  }
  // A break overrides the number of parts: even a request for 4 gets this one cut.
  if (nearest) return {nearest->t};

  std::vector<double> cuts;
  for (int k = 1; k < parts; ++k) {
    // A span from 0 to 9 in 3 parts aims at 3 and 6. OutsideBands may move either, so the distance
    // to the ends and to the previous cut is tested afterwards.
    const double t = _Source.OutsideBands(_Direction, low + (high - low) * k / parts);
    if (CanCutAt(span, t) && (cuts.empty() || t > cuts.back() + _Separation)) cuts.push_back(t);
  }
  return cuts;
}

int AxisPlan::MultiplicityAt(double t) const {
  const int freeMultiplicity = MultiplicityFor(_Settings.degree, _Settings.internalContinuity);
  for (const SurfaceBreak& inner : _Breaks) {
    // Exact equality is enough, because CutsOf hands back the break's own value.
    if (inner.t == t) {
      return std::max(freeMultiplicity, MultiplicityFor(_Settings.degree, inner.continuity));
    }
  }
  return 1;  // free knots are simple
}

void AxisPlan::Insert(const std::vector<double>& cuts) {
  for (const double t : cuts) _Knots.push_back({t, MultiplicityAt(t)});
  std::sort(_Knots.begin(), _Knots.end(), [](const Knot& a, const Knot& b) { return a.t < b.t; });
}

}  // namespace galvorn::analysis
