#pragma once

#include <algorithm>

#include "galvorn/platform/numerics/solver/quadrature.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

/// Calls `visit(offset, weight)` at the nodes of a Gauss-Legendre rule on [0, length]. Beyond the
/// largest rule, that one is repeated on panels short enough to be exact to rounding.
template <class Visit>
void QelForEachGaussNode(int nodeCount, double length, const Visit& visit) {
  constexpr int kPanelsPerFullRule = 4;
  const QelGaussRule& rule = GetGaussLegendreRule(std::min(nodeCount, kMaxGaussNodes));
  const int panels =
      nodeCount <= kMaxGaussNodes ? 1 : kPanelsPerFullRule * nodeCount / kMaxGaussNodes;
  for (int panel = 0; panel < panels; ++panel) {
    const double start = length * panel / panels;
    const double end = length * (panel + 1) / panels;
    for (int i = 0; i < rule.count; ++i)
      visit(rule.NodeOn(i, start, end), rule.WeightOn(i, start, end));
  }
}

/// One parameter, located in two knot vectors.
struct QelSharedNode {
  int oldArc;
  double oldLocal;
  int newArc;
  double newLocal;
  double weight;
};

/// Calls `visit(QelSharedNode)`, by rising parameter, at Gauss nodes on every span between the
/// knots of two vectors of the same range.
template <class Visit>
void QelForEachSharedNode(const QelKnotVector& oldVector, const QelKnotVector& newVector,
                          int nodeCount, const Visit& visit) {
  const double* oldKnots = oldVector.GetKnots();
  const double* newKnots = newVector.GetKnots();
  int oldArc = 1;
  int newArc = 1;
  while (oldArc <= oldVector.GetNumberOfArcs() && newArc <= newVector.GetNumberOfArcs()) {
    const double start = std::max(oldKnots[oldArc - 1], newKnots[newArc - 1]);
    const double end = std::min(oldKnots[oldArc], newKnots[newArc]);
    QelForEachGaussNode(nodeCount, end - start, [&](double offset, double weight) {
      visit(QelSharedNode{oldArc, (start - oldKnots[oldArc - 1]) + offset, newArc,
                          (start - newKnots[newArc - 1]) + offset, weight});
    });
    if (oldKnots[oldArc] == end) ++oldArc;
    if (newKnots[newArc] == end) ++newArc;
  }
}

}  // namespace galvorn
