/*
 * Approximates a function by quintic Hermite spans that match its value and first two derivatives
 * at the nodes, and chooses the nodes so that the deviation stays within a tolerance. Run
 * evaluates the nodes at the given parameters, may thin them, splits the spans that deviate too
 * much, may thin again, then writes the nodes and the deviation of each span. Measure supplies the
 * deviation for splitting, thinning and the final verdict. The nodes stay in ascending order of
 * parameter throughout.
 */
#include "galvorn/platform/numerics/solver/explicit_interpolation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/hermite.h"
#include "platform/numerics/function/rows.h"

namespace galvorn {
namespace {

using numerics::Row;

// Three checks fall at 0.25, 0.5 and 0.75 of a span. The ends need none, since the fit matches the
// function there.
constexpr int kChecksPerSpan = 3;

}  // namespace

QelMathExplicitInterpol::QelMathExplicitInterpol(QelSoftwareConfiguration* configuration,
                                                 int dimension,
                                                 const QelMathVectorialFunctionX* function,
                                                 double squaredTolerance,
                                                 const QelTolerance& tolerance)
    : QelMathInterpol(configuration, dimension, squaredTolerance, tolerance), _Function(function) {}

// Applied to the squared deviation, so a factor of 2 asks for a deviation of at most about 0.71 of
// the tolerance.
double QelMathExplicitInterpol::GetSafetyFactor() const { return 2.0; }

QelMathExplicitInterpol::Node QelMathExplicitInterpol::EvalNode(double t) const {
  // One row holds the point, then the first and then the second derivatives, each as many values
  // as the dimension.
  Node node{t, Row(3 * static_cast<std::size_t>(GetDimension()))};
  double* point = node.data.data();
  _Function->Eval(t, point, point + GetDimension(), point + 2 * GetDimension());
  return node;
}

// The deviation is infinite when a value is not finite.
QelMathExplicitInterpol::Deviation QelMathExplicitInterpol::Measure(const Node& start,
                                                                    const Node& end,
                                                                    int checkCount) const {
  const int n = GetDimension();
  const double h = end.t - start.t;
  const Row& a = start.data;
  const Row& b = end.data;
  Row exact(n), fitted(n);
  // Starting from the middle gives a split point inside the span even when no check finds a
  // deviation.
  Deviation worst{0.0, start.t + 0.5 * h};
  for (int k = 1; k <= checkCount; ++k) {
    const double s = k / (checkCount + 1.0);
    _Function->Eval(start.t + s * h, exact.data());
    for (int i = 0; i < n; ++i) {
      // The fit runs over s from 0 to 1, so derivatives by t are scaled by h and h * h: for a span
      // of length 2, by 2 and 4.
      fitted[i] = QelMathEvalHermiteQuintic(a[i], h * a[n + i], h * h * a[2 * n + i], b[i],
                                            h * b[n + i], h * h * b[2 * n + i], s);
    }
    if (!numerics::IsFinite(exact) || !numerics::IsFinite(fitted)) return {HUGE_VAL, worst.t};
    const double squared = GetSquare3DDistance(exact.data(), fitted.data());
    if (squared > worst.squared) worst = {squared, start.t + s * h};
  }
  return worst;
}

bool QelMathExplicitInterpol::Passes(const Deviation& deviation) const {
  // With a squared tolerance of 0.01, a squared deviation of 0.004 passes as 0.008, and one of
  // 0.006 fails as 0.012.
  return GetSafetyFactor() * deviation.squared <= GetSquaredTolerance();
}

// The reach doubles for as long as the span passes, then is narrowed by bisection. The check points
// grow in number with the points skipped.
void QelMathExplicitInterpol::GetNextPoint(int first, int& last) const {
  const auto passes = [&](int end) {
    return Passes(Measure(_Nodes[first], _Nodes[end], kChecksPerSpan * (end - first)));
  };
  // The neighbouring node is taken without a check, since a span between neighbours skips nothing.
  int good = first + 1;
  // A rank past the last one means that no failure has been seen yet, which is how the loop tells
  // doubling from bisection.
  int bad = last + 1;
  while (bad - good > 1) {
    // From rank 0 with 10 as the last, the trials are 2, 4, 8 and 10. If 8 fails, bisection goes
    // on between 4 and 8 with 6.
    const int trial = bad > last ? std::min(2 * good - first, last) : (good + bad) / 2;
    (passes(trial) ? good : bad) = trial;
  }
  last = good;
}

void QelMathExplicitInterpol::SkipNodes() {
  const int lastRank = static_cast<int>(_Nodes.size()) - 1;
  std::vector<Node> kept = {_Nodes.front()};
  for (int first = 0; first < lastRank;) {
    int next = lastRank;
    GetNextPoint(first, next);
    // The clamp makes each pass advance by at least one node and stay in range, so the loop ends
    // and the last node is kept.
    first = std::clamp(next, first + 1, lastRank);
    kept.push_back(_Nodes[first]);
  }
  _Nodes = std::move(kept);
}

// Appends the nodes after the last one in `nodes` up to and including `end`. It answers false when
// a value is not finite.
bool QelMathExplicitInterpol::AppendSpans(const Node& end, int depth,
                                          std::vector<Node>& nodes) const {
  const double start = nodes.back().t;
  const Deviation deviation = Measure(nodes.back(), end, kChecksPerSpan);
  if (!std::isfinite(deviation.squared)) return false;
  const double t = _SplitsAtWorst ? deviation.t : 0.5 * (start + end.t);
  // A span is also accepted at the greatest depth, or when no double is left strictly between its
  // ends. It may then miss the tolerance, which Run finds when it measures again.
  if (Passes(deviation) || depth >= _MaxDepth || !(start < t && t < end.t)) {
    nodes.push_back(end);
    return true;
  }
  // The left part must go first: it leaves the split node at the back of `nodes`, where the right
  // part starts.
  return AppendSpans(EvalNode(t), depth + 1, nodes) && AppendSpans(end, depth + 1, nodes);
}

QelMathDiagnostic QelMathExplicitInterpol::Run(const QelMathSetOfPointsND& initialParameters,
                                               QelMathSetOfPointsND& deviations,
                                               QelMathSetOfPointsND& points,
                                               QelMathSetOfPointsND& firstDerivatives,
                                               QelMathSetOfPointsND& secondDerivatives,
                                               QelMathSetOfPointsND& parameters) {
  QelMathRequire(_Function && _Function->GetNumberOfFunctions() == GetDimension(), "function", [&] {
    return _Function ? QelDescribeValue("%d functions, where the interpolation has %d",
                                        _Function->GetNumberOfFunctions(), GetDimension())
                     : std::string("null, where a function is needed");
  });
  _Nodes.clear();
  for (int i = 0; i < initialParameters.GetNumberOfPoints(); ++i) {
    const double t = *initialParameters.GetPoint(i);
    // Equal parameters are refused too, as they would give a span of length zero.
    QelMathRequire(_Nodes.empty() || t > _Nodes.back().t, "parameters", [&] {
      return QelDescribeValue("%d, %s, is not above the one before, %s", i + 1,
                              QelNumberText(t).c_str(), QelNumberText(_Nodes.back().t).c_str());
    });
    _Nodes.push_back(EvalNode(t));
  }
  // The initial parameters have been read by now, so the same set may serve for the input and the
  // output.
  deviations.RemoveAll();
  parameters.RemoveAll();
  for (QelMathSetOfPointsND* set : {&points, &firstDerivatives, &secondDerivatives}) {
    QelRequireEqual(set->GetDimension(), GetDimension(), "dimension",
                    "the dimension of the interpolation");
    set->RemoveAll();
  }
  if (_Nodes.size() < 2) return QelMathKO;

  // Thins the given nodes before refinement; the later call also thins the nodes that refinement
  // added.
  if (_SkipAll) SkipNodes();
  std::vector<Node> refined = {_Nodes.front()};
  for (std::size_t i = 1; i < _Nodes.size(); ++i) {
    if (!AppendSpans(_Nodes[i], 0, refined)) return QelMathKO;
  }
  _Nodes = std::move(refined);
  if (_RemovesPoints) SkipNodes();

  bool isMet = true;
  for (std::size_t i = 0; i < _Nodes.size(); ++i) {
    const double* point = _Nodes[i].data.data();
    parameters.AddPoint(_Nodes[i].t);
    points.AddPoint(point);
    firstDerivatives.AddPoint(point + GetDimension());
    secondDerivatives.AddPoint(point + 2 * GetDimension());
    if (i == 0) continue;
    // Measured anew because thinning may have joined spans. There is one deviation fewer than
    // there are points.
    const double squared = Measure(_Nodes[i - 1], _Nodes[i], kChecksPerSpan).squared;
    deviations.AddPoint(std::sqrt(squared));
    // The verdict leaves out the safety factor: a squared deviation of 0.006 against 0.01 does not
    // pass during refinement but is met here.
    isMet = isMet && squared <= GetSquaredTolerance();
  }
  return isMet ? QelMathOK : QelMathKO;
}

}  // namespace galvorn
