#include "side_c2_form.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/spline/spline.h"

namespace galvorn {

namespace {

constexpr int kQuintic = 5;
constexpr int kBezierPoles = kQuintic + 1;
// Samples on each side of a knot inside a span, ends included.
constexpr int kSamplesAPiece = 11;
// A narrowed span aims at this share of the length, so that most hold at the first narrowing.
constexpr double kAim = 0.8;
// No narrowing takes a span below this share of it, whatever its departure says.
constexpr double kLeastShare = 1e-4;
constexpr int kMostNarrowings = 40;
// A span no wider than this many roundings of its place is not narrowed further.
constexpr double kRoundings = 64.0;

// A knot of the form below C2, and the anchors on either side of it.
struct Transition {
  double knot = 0.0;
  double low = 0.0;
  double high = 0.0;
  int power = 2;  // the departure of the span falls as its width to this power
  bool holds = false;
};

// The homogeneous form, evaluated where its derivatives are needed.
class Source {
 public:
  explicit Source(const QelMathNurbsMultiForm& form)
      : _Spline(form.GetHomogeneousSpline()), _Rational(form.IsRational()) {}

  int Width() const { return _Spline.width; }
  const QelKnotVector& Knots() const { return _Spline.knots; }
  const QelSpline& Spline() const { return _Spline; }

  // The value and the first two derivatives at t, three rows of `Width()`.
  void Derivatives(double t, int order, double* out) const {
    const QelKnotVector& knots = _Spline.knots;
    const int arc = std::clamp(knots.SearchArcFromParameter(t), 1, knots.GetNumberOfArcs());
    QelEvalSpline(_Spline, arc, t - knots.GetKnotValue(arc), order, out);
  }

  // The point in space of a homogeneous value.
  void Cartesian(const double* value, double* out) const {
    const double w = _Rational ? value[_Spline.width - 1] : 1.0;
    const int dimension = _Rational ? _Spline.width - 1 : _Spline.width;
    for (int c = 0; c < 3; ++c) out[c] = c < dimension ? value[c] / w : 0.0;
  }

  bool IsRational() const { return _Rational; }

 private:
  QelSpline _Spline;
  bool _Rational;
};

// The Bezier poles of the quintic over [a, b] with the form's Hermite data at both ends:
// B'(0) = 5 (P1 - P0) / h and B''(0) = 20 (P2 - 2 P1 + P0) / h^2, and the same at the end.
std::vector<double> HermiteSpan(const Source& source, double a, double b) {
  const int width = source.Width();
  std::vector<double> start(3 * width), end(3 * width);
  source.Derivatives(a, 2, start.data());
  source.Derivatives(b, 2, end.data());
  const double h = b - a;
  std::vector<double> poles(kBezierPoles * width);
  for (int c = 0; c < width; ++c) {
    const double f = start[c], df = start[width + c], ddf = start[2 * width + c];
    const double g = end[c], dg = end[width + c], ddg = end[2 * width + c];
    poles[0 * width + c] = f;
    poles[1 * width + c] = f + h * df / 5;
    poles[2 * width + c] = f + 2 * h * df / 5 + h * h * ddf / 20;
    poles[3 * width + c] = g - 2 * h * dg / 5 + h * h * ddg / 20;
    poles[4 * width + c] = g - h * dg / 5;
    poles[5 * width + c] = g;
  }
  return poles;
}

// The value of a quintic Bezier at r in [0, 1], by de Casteljau.
void EvalBezier(const std::vector<double>& poles, int width, double r, double* out) {
  double work[kBezierPoles * 4];
  std::vector<double> wide;
  double* row = work;
  if (width > 4) {
    wide.resize(static_cast<std::size_t>(kBezierPoles) * width);
    row = wide.data();
  }
  std::copy(poles.begin(), poles.end(), row);
  for (int level = kQuintic; level > 0; --level) {
    for (int j = 0; j < level; ++j) {
      for (int c = 0; c < width; ++c) {
        row[j * width + c] = (1 - r) * row[j * width + c] + r * row[(j + 1) * width + c];
      }
    }
  }
  std::copy(row, row + width, out);
}

// The largest distance in space between the quintic over [a, b] and the form, on both sides of
// the knot inside; infinite when a weight of the quintic is not positive.
double SpanDeparture(const Source& source, const std::vector<double>& poles, double a, double b,
                     double knot) {
  const int width = source.Width();
  if (source.IsRational()) {
    for (int j = 0; j < kBezierPoles; ++j) {
      if (!(poles[j * width + width - 1] > 0.0)) return std::numeric_limits<double>::infinity();
    }
  }
  std::vector<double> value(3 * width), quintic(width);
  double worst = 0.0;
  for (const auto& [low, high] : {std::pair{a, knot}, std::pair{knot, b}}) {
    for (int s = 0; s < kSamplesAPiece; ++s) {
      const double t = low + (high - low) * s / (kSamplesAPiece - 1);
      source.Derivatives(t, 0, value.data());
      EvalBezier(poles, width, (t - a) / (b - a), quintic.data());
      double p[3], q[3];
      source.Cartesian(value.data(), p);
      source.Cartesian(quintic.data(), q);
      worst = std::max(worst, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
    }
  }
  return worst;
}

// Whether a span can be narrowed once more without its width drowning in the rounding of its
// place.
bool CanNarrow(double low, double high) {
  const double place = std::max(std::fabs(low), std::fabs(high));
  return high - low > kRoundings * std::numeric_limits<double>::epsilon() * place;
}

// The knots below C2 with their widest anchors: halfway to a neighbour below C2 too, else up to
// the neighbour. The others go to `smoothKnots`.
void FindTransitions(const QelKnotVector& knots, std::vector<Transition>& transitions,
                     std::vector<double>& smoothKnots) {
  const int degree = knots.GetDegree();
  const int count = knots.GetNumberOfKnots();
  std::vector<bool> below(count + 1, false);
  for (int rank = 2; rank < count; ++rank) {
    below[rank] = knots.GetKnotMultiplicity(rank) > degree - 2;
  }
  const auto middle = [&](int rank) {
    return 0.5 * (knots.GetKnotValue(rank) + knots.GetKnotValue(rank + 1));
  };
  for (int rank = 2; rank < count; ++rank) {
    const double t = knots.GetKnotValue(rank);
    if (!below[rank]) {
      smoothKnots.push_back(t);
      continue;
    }
    Transition transition;
    transition.knot = t;
    transition.low = below[rank - 1] ? middle(rank - 1) : knots.GetKnotValue(rank - 1);
    transition.high = below[rank + 1] ? middle(rank) : knots.GetKnotValue(rank + 1);
    transition.power = degree - knots.GetKnotMultiplicity(rank) + 1;
    transitions.push_back(transition);
  }
}

}  // namespace

int ContinuityAtItsKnots(const QelMathNurbsMultiForm& form) {
  const QelKnotVector& knots = *form.GetKnotVector();
  int continuity = kAnyContinuity;
  for (int rank = 2; rank < knots.GetNumberOfKnots(); ++rank) {
    continuity = std::min(continuity, knots.GetDegree() - knots.GetKnotMultiplicity(rank));
  }
  return continuity;
}

bool IsC2AtItsKnots(const QelMathNurbsMultiForm& form) { return ContinuityAtItsKnots(form) >= 2; }

namespace {

// The angle in radians between the form's tangents on either side of an inner knot (rank from 1),
// in space; half a turn where a tangent vanishes.
double TurnAtKnot(const Source& source, int rank) {
  const QelKnotVector& knots = source.Knots();
  const int width = source.Width();
  const auto tangent = [&](int arc, double local, double* out) {
    std::vector<double> value(2 * width);
    QelEvalSpline(source.Spline(), arc, local, 1, value.data());
    const double w = source.IsRational() ? value[width - 1] : 1.0;
    const double dw = source.IsRational() ? value[2 * width - 1] : 0.0;
    const int dimension = source.IsRational() ? width - 1 : width;
    // (H' - C w') / w, of which the direction alone is read.
    for (int c = 0; c < 3; ++c) {
      out[c] = c < dimension ? value[width + c] - value[c] / w * dw : 0.0;
    }
  };
  double before[3], after[3];
  tangent(rank - 1, knots.GetKnotValue(rank) - knots.GetKnotValue(rank - 1), before);
  tangent(rank, 0.0, after);
  const double a = std::hypot(before[0], before[1], before[2]);
  const double b = std::hypot(after[0], after[1], after[2]);
  if (!(a > 0.0 && b > 0.0)) return std::numbers::pi;
  const double cross = std::hypot(before[1] * after[2] - before[2] * after[1],
                                  before[2] * after[0] - before[0] * after[2],
                                  before[0] * after[1] - before[1] * after[0]);
  const double dot = before[0] * after[0] + before[1] * after[1] + before[2] * after[2];
  return std::atan2(cross, dot);
}

}  // namespace

bool TakesAFormC2AtItsKnots(const QelMathNurbsMultiForm& form, double jointTurn) {
  if (form.IsEmpty() || form.GetDegree() > kQuintic || IsC2AtItsKnots(form)) return false;
  const QelKnotVector& knots = *form.GetKnotVector();
  std::optional<Source> source;
  for (int rank = 2; rank < knots.GetNumberOfKnots(); ++rank) {
    const int multiplicity = knots.GetKnotMultiplicity(rank);
    if (multiplicity < knots.GetDegree()) continue;
    if (multiplicity > knots.GetDegree() || !(jointTurn >= 0.0)) return false;
    if (!source) source.emplace(form);
    if (!(TurnAtKnot(*source, rank) <= jointTurn)) return false;
  }
  return true;
}

C2FormOutcome MakeC2AtItsKnots(QelMathNurbsMultiForm& form, double length, double jointTurn) {
  C2FormOutcome outcome;
  if (!TakesAFormC2AtItsKnots(form, jointTurn)) return outcome;
  const Source source(form);
  const QelKnotVector& knots = source.Knots();
  std::vector<Transition> transitions;
  std::vector<double> anchors{knots.GetFirstKnot(), knots.GetLastKnot()};
  FindTransitions(knots, transitions, anchors);

  // Each span across a knot below C2 narrows until it holds; the spans between the others are the
  // form itself.
  for (Transition& transition : transitions) {
    for (int narrowing = 0;; ++narrowing) {
      const std::vector<double> poles = HermiteSpan(source, transition.low, transition.high);
      const double departure =
          SpanDeparture(source, poles, transition.low, transition.high, transition.knot);
      if (departure <= kAim * length) break;
      if (narrowing == kMostNarrowings || !CanNarrow(transition.low, transition.high)) {
        outcome.departure = departure;
        return outcome;
      }
      const double share =
          std::isfinite(departure)
              ? std::clamp(kAim * std::pow(kAim * length / departure, 1.0 / transition.power),
                           kLeastShare, 0.5)
              : 0.5;
      transition.low = transition.knot - share * (transition.knot - transition.low);
      transition.high = transition.knot + share * (transition.high - transition.knot);
    }
    anchors.push_back(transition.low);
    anchors.push_back(transition.high);
  }
  std::sort(anchors.begin(), anchors.end());
  anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());

  // One Bezier quintic a span, C2 across the anchors by their data; two of the five knots at each
  // inner anchor then go exactly.
  const int width = source.Width();
  const int spans = static_cast<int>(anchors.size()) - 1;
  QelSpline spline;
  std::vector<int> multiplicities(anchors.size(), kQuintic);
  multiplicities.front() = multiplicities.back() = kBezierPoles;
  spline.knots = QelKnotVector(kQuintic, 0, static_cast<int>(anchors.size()), anchors.data(),
                               multiplicities.data());
  spline.width = width;
  spline.poles.reserve(static_cast<std::size_t>(kQuintic * spans + 1) * width);
  for (int span = 0; span < spans; ++span) {
    const std::vector<double> poles = HermiteSpan(source, anchors[span], anchors[span + 1]);
    spline.poles.insert(spline.poles.end(), poles.begin() + (span == 0 ? 0 : width), poles.end());
  }
  for (const Transition& transition : transitions) {
    const std::vector<double> poles = HermiteSpan(source, transition.low, transition.high);
    outcome.departure =
        std::max(outcome.departure,
                 SpanDeparture(source, poles, transition.low, transition.high, transition.knot));
  }
  QelMathNurbsMultiForm smooth = form;
  smooth.SetHomogeneousSpline(spline);
  for (int span = 1; span < spans; ++span) smooth.NaturalKnotRemoval(anchors[span], 2);
  form = smooth;
  outcome.made = true;
  return outcome;
}

}  // namespace galvorn
