// The extrema and the roots of a law, from the stretches on which it is monotone.

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/numerics/solver/roots.h"

namespace galvorn {
namespace {

/// A value this close to the one sought, relative to the size of the law, is a root.
constexpr double kValueRounding = 1e-13;

/// An end of an arc, or a zero of the derivative inside it.
struct Node {
  int arc;
  double local;
  double t;
  double value;
  bool isEnd;
};

/// Between two consecutive nodes of one arc the law is monotone.
std::vector<Node> FindNodes(const QelLaw& law) {
  std::vector<Node> nodes;
  std::vector<double> critical;
  for (int arc = 1; arc <= law.GetNumberOfArcs(); ++arc) {
    const double start = law.GetParam(arc - 1);
    const double end = law.GetParam(arc);
    if (start == end) continue;
    const QelMathFunctionX& piece = *law.GetArcFunction(arc);
    const QelMathInterval range(0, end - start);
    critical.clear();
    SolveFunctionX(*std::unique_ptr<QelMathFunctionX>(piece.CreateDeriv()), range, critical);
    piece.GetBreakParameters(range, critical);
    std::sort(critical.begin(), critical.end());

    nodes.push_back({arc, 0, start, piece.Eval(0), true});
    for (const double local : critical) {
      if (local <= 0 || local >= range.GetEnd()) continue;
      nodes.push_back({arc, local, start + local, piece.Eval(local), false});
    }
    nodes.push_back({arc, range.GetEnd(), end, piece.Eval(range.GetEnd()), true});
  }
  if (nodes.empty()) nodes.push_back({1, 0, law.GetParam(0), law.Eval(law.GetParam(0)), true});
  return nodes;
}

using NodeIterator = std::vector<Node>::const_iterator;

/// The law keeps the value over all these nodes. That is a flat stretch when it takes in whole
/// arcs, and otherwise one root blurred by rounding.
void AddRootsOfRun(NodeIterator first, NodeIterator last, std::vector<double>& roots) {
  const Node* firstEnd = nullptr;
  const Node* lastEnd = nullptr;
  for (NodeIterator node = first; node != last; ++node) {
    if (!node->isEnd) continue;
    if (firstEnd == nullptr) firstEnd = &*node;
    lastEnd = &*node;
  }
  if (firstEnd == nullptr) return roots.push_back(0.5 * (first->t + (last - 1)->t));
  roots.push_back(firstEnd->t);
  roots.push_back(lastEnd->t);
}

double RootBetween(const QelLaw& law, const Node& a, const Node& b, double value) {
  const QelMathFunctionX& piece = *law.GetArcFunction(a.arc);
  const auto excess = [&](double local, double& slope) {
    slope = piece.EvalFirstDeriv(local);
    return piece.Eval(local) - value;
  };
  const QelSearchResult root = FindBracketedRootByNewton(
      excess, a.local, b.local, a.value - value, b.value - value, 0.5 * (a.local + b.local));
  return std::clamp(law.GetParam(a.arc - 1) + root.x, a.t, b.t);
}

}  // namespace

void QelLaw::GetMinMax(double& minimum, double& maximum) const {
  const std::vector<Node> nodes = FindNodes(*this);
  minimum = maximum = nodes.front().value;
  for (const Node& node : nodes) {
    minimum = std::min(minimum, node.value);
    maximum = std::max(maximum, node.value);
  }
}

bool QelLaw::Solve(double value, double tolerance, std::vector<double>& parameters) const {
  const std::vector<Node> nodes = FindNodes(*this);
  double size = 0;
  for (const Node& node : nodes) size = std::max(size, std::abs(node.value));
  const auto isRoot = [&](const Node& node) {
    return std::abs(node.value - value) <= kValueRounding * size;
  };

  parameters.clear();
  for (NodeIterator node = nodes.begin(), next = node; node != nodes.end(); node = next) {
    if (isRoot(*node)) {
      next = std::find_if_not(node, nodes.end(), isRoot);
      AddRootsOfRun(node, next, parameters);
      continue;
    }
    next = node + 1;
    const bool crosses = next != nodes.end() && next->arc == node->arc && !isRoot(*next) &&
                         (node->value < value) != (next->value < value);
    if (crosses) parameters.push_back(RootBetween(*this, *node, *next, value));
  }
  const auto merge = [&](double kept, double t) { return t - kept <= std::max(tolerance, 0.0); };
  parameters.erase(std::unique(parameters.begin(), parameters.end(), merge), parameters.end());
  return !parameters.empty();
}

bool QelLaw::Solve(double value, double tolerance, QelRawColldouble& parameters) const {
  std::vector<double> roots;
  Solve(value, tolerance, roots);
  parameters = QelRawColldouble(std::move(roots));
  return !parameters.IsEmpty();
}

}  // namespace galvorn
