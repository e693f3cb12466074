#include "platform/analysis/fit/knot_plan.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "platform/analysis/fit/fit_samples.h"
#include "platform/analysis/fit/least_squares_spline.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn::analysis {
namespace {

/// New spans aim at this share of the tolerance, so that most of them pass at once.
constexpr double kTargetExcess = 0.6;
/// Beyond so many parts, the error of a span says little about theirs.
constexpr double kMaxParts = 8;

/// Derivatives are compared this share of a span away from a break, and jump above the next ratio.
constexpr double kBesideBreak = 1e-9;
constexpr double kJumpRatio = 1e-6;
/// A function that is smooth to this order at a break is taken to be smooth there.
constexpr int kSmoothOrder = 3;

/// The length of a span is that of a polygon with so many sides, so it is never overrated.
constexpr int kLengthSides = 8;

double Norm(const double* values, int count) {
  return std::sqrt(std::inner_product(values, values + count, values, 0.0));
}

/// The length of each element between two parameters, from the values at the first.
std::vector<double> PolygonLengths(const FitProblem& problem, double low, double high,
                                   const double* start) {
  std::vector<double> lengths(problem.elements.size());
  std::vector<double> before(start, start + problem.Width());
  for (int side = 1; side <= kLengthSides; ++side) {
    const double t = AtRatio(low, high, static_cast<double>(side) / kLengthSides);
    std::vector<double> after = EvaluateChecked(problem, t, 0);
    int first = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      lengths[i] += problem.elements[i].Distance(&before[first], &after[first]);
      first += problem.elements[i].dimension;
    }
    before = std::move(after);
  }
  return lengths;
}

/// Among rising knots, the one strictly between two values that is nearest to their middle.
template <class Knot>
const Knot* NearestToMiddle(const std::vector<Knot>& knots, double low, double high) {
  const double middle = 0.5 * (low + high);
  const auto above = std::partition_point(knots.begin(), knots.end(),
                                          [&](const Knot& knot) { return knot.t < middle; });
  const Knot* nearest = above != knots.end() && above->t < high ? &*above : nullptr;
  if (above == knots.begin() || (above - 1)->t <= low) return nearest;
  return nearest && nearest->t - middle < middle - (above - 1)->t ? nearest : &*(above - 1);
}

}  // namespace

KnotPlan::KnotPlan(const FitProblem& problem)
    : _Problem(problem), _Settings(problem.settings), _Separation(KnotSeparation(problem.range)) {
  const QelMathInterval& range = problem.range;
  for (std::size_t i = 0; i < problem.elements.size(); ++i) {
    // A constant element would forbid every split.
    if (problem.elements[i].minSpanLength > 0 &&
        PolygonLengths(problem, range.GetStart(), range.GetEnd(),
                       EvaluateChecked(problem, range.GetStart(), 0).data())[i] > 0) {
      _BoundingElements.push_back(static_cast<int>(i));
    }
  }
  for (double t : DistinctInside(_Settings.preferredCuts, range)) _PreferredCuts.push_back(Cut(t));

  const int clamped = _Settings.degree + 1;
  _Knots.push_back({range.GetStart(), clamped, clamped, true});
  for (double t : DistinctInside(_Settings.mandatoryCuts, range)) _Knots.push_back(Cut(t));
  _Knots.push_back({range.GetEnd(), clamped, clamped, true});

  ClassifyBreaks();
  CutRoughBreaks();
}

KnotPlan::Knot KnotPlan::Cut(double t) const {
  const int multiplicity = MultiplicityFor(_Settings.degree, _Settings.internalContinuity);
  return {t, multiplicity, multiplicity, true};
}

/// The highest order up to which the derivatives agree across a break.
int KnotPlan::ContinuityAt(double t, double spanLength) const {
  const double step = std::max(kBesideBreak * spanLength, 4 * kEpsilon * std::abs(t));
  const std::vector<double> left = EvaluateChecked(_Problem, t - step, _Problem.maxOrder);
  const std::vector<double> right = EvaluateChecked(_Problem, t + step, _Problem.maxOrder);
  const int width = _Problem.Width();
  std::vector<double> jump(width);
  for (int order = 1; order <= _Problem.maxOrder; ++order) {
    const int first = order * width;
    for (int c = 0; c < width; ++c) jump[c] = right[first + c] - left[first + c];
    const double size = std::max(Norm(&left[first], width),
                                 Norm(&left[width], width) / std::pow(spanLength, order - 1));
    if (Norm(jump.data(), width) > kJumpRatio * size) return order - 1;
  }
  return _Problem.maxOrder >= kSmoothOrder ? _Settings.degree : _Problem.maxOrder;
}

// A break that is rougher than the result may be is a cut. Any other starts as a simple knot.
void KnotPlan::ClassifyBreaks() {
  const std::vector<double> breaks = DistinctInside(_Problem.breaks, _Problem.range);
  for (std::size_t i = 0; i < breaks.size(); ++i) {
    const double before = i > 0 ? breaks[i - 1] : _Problem.range.GetStart();
    const double after = i + 1 < breaks.size() ? breaks[i + 1] : _Problem.range.GetEnd();
    const int continuity = ContinuityAt(breaks[i], std::min(breaks[i] - before, after - breaks[i]));
    const bool isRough = continuity < std::min(_Settings.internalContinuity, _Problem.maxOrder);
    const int multiplicity =
        MultiplicityFor(_Settings.degree, std::max(continuity, _Settings.internalContinuity));
    _Breaks.push_back({breaks[i], isRough ? multiplicity : 1, multiplicity, isRough});
  }
}

// When there are too many for the limit of arcs, the errors choose among them later.
void KnotPlan::CutRoughBreaks() {
  const auto roughCount =
      std::count_if(_Breaks.begin(), _Breaks.end(), [](const Knot& knot) { return knot.pinned; });
  if (SpanCount() + roughCount > _Settings.maxArcs) return;

  int span = 0;
  for (const Knot& knot : _Breaks) {
    while (_Knots[span + 1].t <= knot.t) ++span;
    if (knot.pinned && CanCut(span, knot.t)) _Knots.insert(_Knots.begin() + span + 1, knot);
  }
}

QelKnotVector KnotPlan::Knots() const {
  std::vector<double> values;
  std::vector<int> multiplicities;
  values.reserve(_Knots.size());
  multiplicities.reserve(_Knots.size());
  for (const Knot& knot : _Knots) {
    values.push_back(knot.t);
    multiplicities.push_back(knot.multiplicity);
  }
  return {_Settings.degree, 0, SpanCount() + 1, values.data(), multiplicities.data()};
}

const double* KnotPlan::Station::Values(const FitProblem& problem) const {
  const int width = problem.Width();
  if (width > kKeptWidth) _Wide.resize(width);
  double* values = width > kKeptWidth ? _Wide.data() : _Kept.data();
  if (!_IsEvaluated) {
    EvaluateChecked(problem, _T, 0, values);
    _IsEvaluated = true;
  }
  return values;
}

bool KnotPlan::IsLongEnough(const Station& low, const Station& high) const {
  if (high.T() - low.T() <= _Separation) return false;
  if (_BoundingElements.empty()) return true;
  // A polygon is never shorter than its chord, so a long chord settles it with two evaluations.
  const double* start = low.Values(_Problem);
  const double* end = high.Values(_Problem);
  const auto chordIsLongEnough = [&](int i) {
    int first = 0;
    for (int j = 0; j < i; ++j) first += _Problem.elements[j].dimension;
    const FitElement& element = _Problem.elements[i];
    return element.Distance(&start[first], &end[first]) >= element.minSpanLength;
  };
  if (std::all_of(_BoundingElements.begin(), _BoundingElements.end(), chordIsLongEnough)) {
    return true;
  }
  const std::vector<double> lengths = PolygonLengths(_Problem, low.T(), high.T(), start);
  return std::all_of(_BoundingElements.begin(), _BoundingElements.end(),
                     [&](int i) { return lengths[i] >= _Problem.elements[i].minSpanLength; });
}

bool KnotPlan::CanCut(int span, double t) const {
  const Station cut(t);
  return IsLongEnough(Station(_Knots[span].t), cut) &&
         IsLongEnough(cut, Station(_Knots[span + 1].t));
}

void KnotPlan::ProvidePoles(int count) {
  const auto length = [&](int span) { return _Knots[span + 1].t - _Knots[span].t; };
  int poleCount = 0;
  for (int span = 0; span < SpanCount(); ++span) poleCount += _Knots[span].multiplicity;

  for (; poleCount < count && SpanCount() < _Settings.maxArcs; ++poleCount) {
    int longest = 0;
    for (int span = 1; span < SpanCount(); ++span) {
      if (length(span) > length(longest)) longest = span;
    }
    const double middle = _Knots[longest].t + 0.5 * length(longest);
    if (!CanCut(longest, middle)) return;
    _Knots.insert(_Knots.begin() + longest + 1, Knot{middle});
  }
}

/// The cut that the preferred cuts or the breaks inside a span ask for.
std::optional<KnotPlan::Knot> KnotPlan::ChosenCut(int span) const {
  const double low = _Knots[span].t + _Separation;
  const double high = _Knots[span + 1].t - _Separation;
  const double middle = 0.5 * (_Knots[span].t + _Knots[span + 1].t);
  const double quarter = 0.25 * (_Knots[span + 1].t - _Knots[span].t);

  const Knot* preferred = NearestToMiddle(_PreferredCuts, low, high);
  if (preferred && std::abs(preferred->t - middle) <= quarter && CanCut(span, preferred->t)) {
    return *preferred;
  }
  const Knot* inner = NearestToMiddle(_Breaks, low, high);
  if (inner && CanCut(span, inner->t)) {
    if (preferred && std::abs(preferred->t - inner->t) <= _Separation) return *preferred;
    return Knot{inner->t, inner->multiplicity, inner->fullMultiplicity, true};
  }
  if (preferred && CanCut(span, middle)) return Knot{middle};
  return std::nullopt;
}

bool KnotPlan::RaiseMultiplicities(int span) {
  const auto isShort = [&](int index) {
    return _Knots[index].multiplicity < _Knots[index].fullMultiplicity;
  };
  if (!isShort(span) && !isShort(span + 1)) return false;
  for (int index : {span, span + 1}) _Knots[index].multiplicity = _Knots[index].fullMultiplicity;
  return true;
}

/// The error of a span falls as its length to the power degree + 1.
double KnotPlan::PartsNeeded(double excess) const {
  return std::min(std::pow(excess / kTargetExcess, 1.0 / (_Settings.degree + 1)), kMaxParts);
}

bool KnotPlan::Refine(const std::vector<double>& excesses) {
  std::vector<Division> divisions;
  bool hasRaised = false;
  double parts = 0;
  // Of the spans that a division spreads its knots over, each computed once.
  std::vector<double> partsNeeded(SpanCount());
  for (int span = 0; span < SpanCount(); ++span) {
    if (excesses[span] <= 1) continue;
    if (const std::optional<Knot> cut = ChosenCut(span)) {
      divisions.push_back({span, span + 1, excesses[span], true, {*cut}});
      continue;
    }
    if (RaiseMultiplicities(span)) {
      hasRaised = true;
      continue;
    }
    const bool continues = !divisions.empty() && !divisions.back().isOneCut &&
                           divisions.back().last == span && !_Knots[span].pinned;
    if (!continues) {
      divisions.push_back({span, span, 0, false, {}});
      parts = 0;
    }
    Division& run = divisions.back();
    run.last = span + 1;
    run.excess = std::max(run.excess, excesses[span]);
    partsNeeded[span] = PartsNeeded(excesses[span]);
    parts += partsNeeded[span];
    run.addedArcs = static_cast<int>(std::ceil(parts)) - (run.last - run.first);
  }
  // Multiplicity is free of arcs, and often mends the neighbours too.
  if (hasRaised) std::erase_if(divisions, [](const Division& run) { return !run.isOneCut; });

  const auto placeKnots = [&] {
    for (Division& division : divisions) {
      if (!division.isOneCut) PlaceEvenly(division, partsNeeded, excesses);
    }
    std::erase_if(divisions, [](const Division& division) { return division.addedArcs == 0; });
  };
  placeKnots();
  const auto addedArcs = [](int sum, const Division& division) { return sum + division.addedArcs; };
  if (std::accumulate(divisions.begin(), divisions.end(), SpanCount(), addedArcs) >
      _Settings.maxArcs) {
    ShareArcs(divisions);
    placeKnots();
  }
  return Apply(divisions) || hasRaised;
}

// Half of what is left goes to the worst divisions, so that later passes can still correct them.
void KnotPlan::ShareArcs(std::vector<Division>& divisions) const {
  const int allowance = std::max(_Settings.maxArcs - SpanCount() + 1, 0) / 2;
  double wanted = 0;
  std::vector<Division*> worstFirst;
  for (Division& division : divisions) {
    wanted += division.addedArcs;
    worstFirst.push_back(&division);
  }
  std::stable_sort(worstFirst.begin(), worstFirst.end(),
                   [](const Division* a, const Division* b) { return a->excess > b->excess; });
  int left = allowance;
  for (Division* division : worstFirst) {
    const int share = static_cast<int>(std::ceil(division->addedArcs / wanted * allowance));
    division->addedArcs = std::min(share, left);
    left -= division->addedArcs;
  }
}

/// Spreads the error evenly over the new spans. It lowers `addedArcs` to what the least length
/// leaves room for. `partsNeeded` holds what `PartsNeeded` answers for each of its spans.
void KnotPlan::PlaceEvenly(Division& division, const std::vector<double>& partsNeeded,
                           const std::vector<double>& excesses) const {
  if (division.addedArcs == 0) return;
  double total = 0;
  for (int span = division.first; span < division.last; ++span) total += partsNeeded[span];
  const int formerCount = division.last - division.first;
  const int count = formerCount + division.addedArcs;

  division.knots.clear();
  Station previous(_Knots[division.first].t);
  const Station last(_Knots[division.last].t);
  double passed = 0;
  int next = 1;
  for (int span = division.first; span < division.last; ++span) {
    const double parts = partsNeeded[span];
    for (; next < count && total * next / count <= passed + parts; ++next) {
      const double ratio = (total * next / count - passed) / parts;
      const double t = AtRatio(_Knots[span].t, _Knots[span + 1].t, ratio);
      Station cut(t);
      if (!IsLongEnough(previous, cut) || !IsLongEnough(cut, last)) continue;
      division.knots.push_back({t});
      previous = std::move(cut);
    }
    passed += parts;
  }
  if (static_cast<int>(division.knots.size()) < formerCount) HalveWorstSpans(division, excesses);
  division.addedArcs = static_cast<int>(division.knots.size()) + 1 - formerCount;
}

/// Keeps the knots of the division, and halves the worst of its spans that are long enough.
void KnotPlan::HalveWorstSpans(Division& division, const std::vector<double>& excesses) const {
  std::vector<int> spans(division.last - division.first);
  std::iota(spans.begin(), spans.end(), division.first);
  std::stable_sort(spans.begin(), spans.end(),
                   [&](int a, int b) { return excesses[a] > excesses[b]; });

  division.knots.assign(_Knots.begin() + division.first + 1, _Knots.begin() + division.last);
  int left = division.addedArcs;
  for (int span : spans) {
    const double middle = 0.5 * (_Knots[span].t + _Knots[span + 1].t);
    if (left == 0 || !CanCut(span, middle)) continue;
    division.knots.push_back({middle});
    --left;
  }
  std::sort(division.knots.begin(), division.knots.end(),
            [](const Knot& a, const Knot& b) { return a.t < b.t; });
}

bool KnotPlan::Apply(const std::vector<Division>& divisions) {
  std::vector<Knot> knots;
  auto kept = _Knots.begin();
  for (const Division& division : divisions) {
    knots.insert(knots.end(), kept, _Knots.begin() + division.first + 1);
    knots.insert(knots.end(), division.knots.begin(), division.knots.end());
    kept = _Knots.begin() + division.last;
  }
  knots.insert(knots.end(), kept, _Knots.end());
  _Knots = std::move(knots);
  return !divisions.empty();
}

}  // namespace galvorn::analysis
