#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/core/results.h"
#include "galvorn/platform/analysis/surface_descent.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/marching/marching_operator.h"
#include "sweep/operator/engine/engine_run.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {

namespace {

/// Rounds of added sections. Each halves the spans that miss, so that a span can be cut down to a
/// 64th of itself: the miss of a cubic falls some sixteen times a halving where the sweep is
/// smooth, and at least halves across a kink.
constexpr int kRounds = 6;
/// The most sections a group of forms is given in all; past it no more are added.
constexpr int kMostSections = 4096;
/// The spans are made to keep this share of the tolerance, as the marching keeps its quintic
/// segments within the tolerance over 1.05, so that what a measure passes over stays within it.
constexpr double kAimedShare = 1.0 / 1.05;
/// Where a span is measured: at its middle, whose section is the one added where the span misses,
/// then at its quarters, where a miss of a cubic that changes sign across the span is largest.
constexpr double kMiddle = 0.5;
constexpr double kQuarters[] = {0.25, 0.75};

/// One section of the marching, from a batch that it evaluated: the batch's place and the
/// section's rank in it (from 0).
struct SectionPlace {
  int batch = 0;
  int rank = 0;
};

/// The forms of one batch of the marching's sections: as the marching lays them out, and as
/// Cartesian curves to evaluate (a weighted section's poles H / w).
struct SectionBatch {
  std::vector<QelMathNurbsMultiForm> marched;
  std::vector<QelMathNurbsMultiForm> cartesian;
};

/// Where a section of a form is measured along it: 2 (p + 1) even places a knot span of a form of
/// degree p, its start the first, and its end. What a section misses between them is climbed to
/// from the worst (`SpanMissAt`).
std::vector<double> StationsAlong(const QelKnotVector& knots) {
  std::vector<double> stations;
  const double* values = knots.GetKnots();
  const int perSpan = 2 * (knots.GetDegree() + 1);
  for (int k = 0; k + 1 < knots.GetNumberOfKnots(); ++k) {
    for (int q = 0; q < perSpan; ++q)
      stations.push_back(values[k] + q * (values[k + 1] - values[k]) / perSpan);
  }
  stations.push_back(values[knots.GetNumberOfKnots() - 1]);
  return stations;
}

/// The climb from the worst station stops within this share of the stations' spacing.
constexpr double kClimbShare = 1e-6;

}  // namespace

/// The working data of the measured cubic conversion of one group of forms: the forms of one
/// marched domain, which share the knots across them.
struct QelSweepEngineRun::CubicGroup {
  int domain = 0;                             // global, from 0
  int first = 0, count = 0;                   // the group's entries in the marching result
  double tolerance = 0.0;                     // the marching's
  std::vector<double> params;                 // the local marching parameter of each section
  std::vector<bool> weighted;                 // a form's sections are (x w, y w, z w, w)
  std::vector<std::vector<double>> stations;  // along each form
  std::unique_ptr<QelKnotVector> knots;       // across, one knot a section
  std::vector<QelTemporary<QelNurbsSurface>> surfaces;
  std::vector<SectionBatch> batches;
  std::map<double, SectionPlace> evaluated;  // by their parameter
  std::vector<double> spanMiss;              // the largest distance measured on each span

  /// The section evaluated at t, or at a parameter that differs from it by rounding alone (a
  /// quarter of a span is the middle of its half), with that parameter; null when there is none.
  const std::pair<const double, SectionPlace>* Evaluated(double t) const {
    const double rounding = 1e-9 * (params.back() - params.front());
    auto found = evaluated.lower_bound(t - rounding);
    if (found == evaluated.end() || found->first > t + rounding) return nullptr;
    return &*found;
  }
};

bool QelSweepEngineRun::IsCubicMeasured() const {
  return _Cubic && _E._Level >= QelVyrVersionLevel_Sweep_CubicMeasuredBetweenSections;
}

/// The cubic surfaces through the marched sections of a group of forms, measured against the
/// marching's own sections between the marched ones: at the middle of every span between two
/// sections, and at its quarters, the distance from the points of the exact section to the
/// surface. Where a span misses, the marching's section at its middle is added to every form of
/// the group and the group is interpolated again, in bounded rounds. A group still past the
/// tolerance after them is refused, with the distance and the tolerance, and leaves no surface.
std::vector<QelTemporary<QelNurbsSurface>> QelSweepEngineRun::MeasuredCubicSurfaces(int domain,
                                                                                    int first,
                                                                                    int count) {
  if (count <= 0) return {};
  CubicGroup group;
  StartCubicGroup(group, domain, first, count);
  for (int round = 0;; ++round) {
    ConvertCubicGroup(group);
    const std::vector<int> missing = MeasureCubicGroup(group);
    if (missing.empty() || round == kRounds ||
        group.params.size() + missing.size() > static_cast<std::size_t>(kMostSections))
      break;
    AddMiddleSections(group, missing);
  }
  const double worst = *std::max_element(group.spanMiss.begin(), group.spanMiss.end());
  if (!(worst <= group.tolerance)) {
    group.surfaces.clear();
    _E.RefuseSweepResults("CubicSectionsBeyondTolerance", worst, group.tolerance);
  }
  return std::move(group.surfaces);
}

void QelSweepEngineRun::StartCubicGroup(CubicGroup& group, int domain, int first, int count) {
  group.domain = domain;
  group.first = first;
  group.count = count;
  group.tolerance = _E.GetMarchedTolerance();
  const QelMathSetOfPointsND* params = _Marching->GetDomainSampleParameters(domain);
  for (int i = 0; params != nullptr && i < params->GetNumberOfPoints(); ++i)
    group.params.push_back(params->GetPoint(i)[0]);
  for (int j = 0; j < count; ++j) {
    const QelFrFNurbsMultiForm* form = _Result->GetNurbsMultiForm(first + j);
    if (form == nullptr) _E.RefuseSweepResults("a marched form is missing");
    if (form->GetNumberOfForms() != static_cast<int>(group.params.size()) ||
        group.params.size() < 2)
      _E.RefuseSweepResults("the marched sections and their parameters differ in number");
    group.weighted.push_back(IsWeighted(first + j));
    group.stations.push_back(StationsAlong(*form->GetKnotVector()));
  }
}

void QelSweepEngineRun::ConvertCubicGroup(CubicGroup& group) {
  group.surfaces.clear();
  group.knots = CommonKnotVector(group.first, group.count);
  if (group.knots == nullptr) _E.RefuseSweepResults("the marched sections do not move");
  for (int j = 0; j < group.count; ++j)
    group.surfaces.emplace_back(CubicThroughSections(group.first + j, group.knots.get()));
}

/// Measures every span of the group's surfaces and answers the spans (from 0) that miss the
/// share of the tolerance aimed at.
std::vector<int> QelSweepEngineRun::MeasureCubicGroup(CubicGroup& group) {
  const int spans = static_cast<int>(group.params.size()) - 1;
  const auto at = [&](int span, double share) {
    return group.params[span] + share * (group.params[span + 1] - group.params[span]);
  };
  const double aim = kAimedShare * group.tolerance;
  std::vector<double> wanted;
  for (int span = 0; span < spans; ++span) wanted.push_back(at(span, kMiddle));
  EvaluateSections(group, wanted);
  group.spanMiss.assign(spans, 0.0);
  for (int span = 0; span < spans; ++span)
    group.spanMiss[span] = SpanMissAt(group, span, kMiddle, at(span, kMiddle));
  wanted.clear();
  for (int span = 0; span < spans; ++span) {
    if (!(group.spanMiss[span] <= aim)) continue;
    for (const double share : kQuarters) wanted.push_back(at(span, share));
  }
  EvaluateSections(group, wanted);
  std::vector<int> missing;
  for (int span = 0; span < spans; ++span) {
    for (const double share : kQuarters) {
      if (!(group.spanMiss[span] <= aim)) break;
      group.spanMiss[span] =
          std::max(group.spanMiss[span], SpanMissAt(group, span, share, at(span, share)));
    }
    if (!(group.spanMiss[span] <= aim)) missing.push_back(span);
  }
  return missing;
}

/// Has the marching evaluate the sections at the parameters it has not evaluated yet.
void QelSweepEngineRun::EvaluateSections(CubicGroup& group, const std::vector<double>& params) {
  QelRawColldouble asked;
  for (const double t : params)
    if (group.Evaluated(t) == nullptr) asked.Append(t);
  if (asked.IsEmpty()) return;
  std::unique_ptr<QelFrFMultiFormResult> sections(
      _Marching->GetCubicSectionsAt(group.domain, asked));
  if (sections == nullptr || sections->GetNumberOfMultiForm() != group.count)
    _E.RefuseSweepResults("the marching gives no sections between the marched ones");
  SectionBatch batch;
  for (int j = 0; j < group.count; ++j) {
    const QelFrFNurbsMultiForm& marched = *sections->GetNurbsMultiForm(j);
    batch.marched.push_back(marched);
    batch.cartesian.push_back(group.weighted[j]
                                  ? QelPolesOverWeights(marched)
                                  : static_cast<const QelMathNurbsMultiForm&>(marched));
  }
  sections->DeletePointedObject(_E._Factory);
  const int place = static_cast<int>(group.batches.size());
  group.batches.push_back(std::move(batch));
  for (int rank = 0; rank < asked.Size(); ++rank)
    group.evaluated[asked[rank + 1]] = SectionPlace{place, rank};
}

/// The largest distance from the points of the marching's sections at t, a share of the span on
/// from its start, to the group's surfaces: at the stations of each form, then climbed between the
/// stations beside the worst by the platform's bracketed search. Infinite where a distance is not
/// finite.
double QelSweepEngineRun::SpanMissAt(const CubicGroup& group, int span, double share, double t) {
  const SectionPlace place = group.Evaluated(t)->second;
  const double* across = group.knots->GetKnots();
  const double u = across[span] + share * (across[span + 1] - across[span]);
  double worst = 0.0;
  for (int j = 0; j < group.count; ++j) {
    const QelMathNurbsMultiForm& section = group.batches[place.batch].cartesian[j];
    const QelSurface& surface = *group.surfaces[j];
    const auto distanceAt = [&](double v) {
      QelSurParam foot;
      const double d = QelDescendToSurface(surface, section.EvalPoint(v, place.rank + 1),
                                           QelSurParam(u, v), foot);
      return std::isfinite(d) ? d : INFINITY;
    };
    const std::vector<double>& stations = group.stations[j];
    int top = 0;
    double formWorst = -1.0;
    for (int k = 0; k < static_cast<int>(stations.size()); ++k) {
      const double d = distanceAt(stations[k]);
      if (d == INFINITY) return INFINITY;
      if (d > formWorst) formWorst = d, top = k;
    }
    const double low = stations[std::max(top - 1, 0)];
    const double high = stations[std::min(top + 1, static_cast<int>(stations.size()) - 1)];
    const QelSearchResult peak =
        FindBracketedMinimum([&](double v) { return -distanceAt(v); }, low, high, stations[top],
                             -formWorst, kClimbShare * (high - low));
    worst = std::max({worst, formWorst, -peak.value});
  }
  return worst;
}

/// Adds the marching's section at the middle of each span that misses to every form of the
/// group, in the order of the parameters.
void QelSweepEngineRun::AddMiddleSections(CubicGroup& group, const std::vector<int>& missing) {
  struct Added {
    double t;
    SectionPlace place;
  };
  std::vector<Added> added;
  for (const int span : missing) {
    const double t = group.params[span] + kMiddle * (group.params[span + 1] - group.params[span]);
    const auto* evaluated = group.Evaluated(t);
    added.push_back({evaluated->first, evaluated->second});
  }
  // One source a section of the new order: a marched section (its rank, from 0), or an added one.
  std::vector<std::pair<int, const Added*>> order;
  std::vector<double> params;
  std::size_t next = 0;
  for (int section = 0; section < static_cast<int>(group.params.size()); ++section) {
    order.push_back({section, nullptr});
    params.push_back(group.params[section]);
    if (next < added.size() && missing[next] == section) {
      order.push_back({-1, &added[next]});
      params.push_back(added[next].t);
      ++next;
    }
  }
  for (int j = 0; j < group.count; ++j) {
    QelFrFNurbsMultiForm& form = *_Result->GetNurbsMultiForm(group.first + j);
    const int poles = form.GetNumberOfCPsByForm(), before = form.GetNumberOfForms();
    const int after = static_cast<int>(order.size());
    QelMathSetOfPoints points(poles * after);
    std::vector<double> weights(form.IsRational() ? poles * after : 0);
    for (int s = 0; s < after; ++s) {
      const auto [rank, source] = order[s];
      const QelMathNurbsMultiForm& from =
          source != nullptr ? group.batches[source->place.batch].marched[j] : form;
      const int sections = source != nullptr ? from.GetNumberOfForms() : before;
      const int index = source != nullptr ? source->place.rank : rank;
      for (int p = 0; p < poles; ++p) {
        points.SetPoint(from.GetControlPoints()[p * sections + index], p * after + s);
        if (!weights.empty()) weights[p * after + s] = from.GetWeights()[p * sections + index];
      }
    }
    const QelKnotVector along = *form.GetKnotVector();
    form.Set(points, form.IsRational() ? 1 : 0, along, 3, after,
             weights.empty() ? nullptr : weights.data());
  }
  group.params = std::move(params);
}

}  // namespace galvorn
