/*
 * Indexes a fixed set of boxes in a binary tree to find those near a given box, or the nearest
 * one. The constructor copies the boxes and lists the ranks of the non-empty ones; Build then
 * reorders that list so that each node covers a contiguous run of it. Both searches skip a subtree
 * when its bound is too far away, and results are ranks in the caller's original order, whatever
 * the layout of the tree.
 */
#include "galvorn/platform/math/box_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "galvorn/platform/math/constants.h"

namespace galvorn {
namespace {
// A larger run is halved, so 5 boxes become leaves of 2 and 3. A leaf holds a single box only when
// the whole tree does.
constexpr int kLeafSize = 4;
}

QelMathBoxTree::QelMathBoxTree(std::span<const QelMathBox> boxes)
    : _Boxes(boxes.begin(), boxes.end()) {
  for (int rank = 0; rank < static_cast<int>(_Boxes.size()); ++rank) {
    // Empty boxes keep their place in _Boxes, so the remaining ranks still match the caller's
    // span.
    if (!_Boxes[rank].IsEmpty()) _Ranks.push_back(rank);
  }
  if (!_Ranks.empty()) {
    // A binary tree with L leaves has 2L - 1 nodes: 10 boxes make at most 5 leaves and so 9 nodes.
    _Nodes.reserve(_Ranks.size() + 1);  // leaves hold two boxes at least
    Build(0, static_cast<int>(_Ranks.size()));
  }
}

/// Splits at the median of the centres along the longest side, equal centres in rank order, so
/// that the tree depends on the boxes alone. A split costs its count, the build n log n.
int QelMathBoxTree::Build(int first, int count) {
  // The node is added before its children, which puts the root at 0. It is reached by index
  // throughout, since a reference would not survive a reallocation during the recursion.
  const int index = static_cast<int>(_Nodes.size());
  _Nodes.emplace_back();
  double low[3] = {QelMathInfinite, QelMathInfinite, QelMathInfinite};
  double high[3] = {-QelMathInfinite, -QelMathInfinite, -QelMathInfinite};
  int highest = -1;
  for (int k = first; k < first + count; ++k) {
    const QelMathBox& box = _Boxes[_Ranks[k]];
    const double* boxLow = box.GetLow().Data();
    const double* boxHigh = box.GetHigh().Data();
    for (int c = 0; c < 3; ++c) {
      low[c] = std::min(low[c], boxLow[c]);
      high[c] = std::max(high[c], boxHigh[c]);
    }
    // The highest rank below a node lets Nearest drop the subtree when all its ranks are under the
    // lowest one wanted.
    highest = std::max(highest, _Ranks[k]);
  }
  const QelMathBox bound(low[0], high[0], low[1], high[1], low[2], high[2]);
  _Nodes[index].box = bound;
  _Nodes[index].highest = highest;
  if (count <= kLeafSize) {
    _Nodes[index].first = first;
    _Nodes[index].count = count;
    return index;
  }
  const QelMathVector size = bound.GetHigh() - bound.GetLow();
  const int axis = size.GetX() >= size.GetY() && size.GetX() >= size.GetZ() ? 0
                   : size.GetY() >= size.GetZ()                             ? 1
                                                                            : 2;
  auto centre = [&](int rank) {
    // This is twice the centre, which orders the boxes just as the centre would.
    return _Boxes[rank].GetLow().Data()[axis] + _Boxes[rank].GetHigh().Data()[axis];
  };
  const auto begin = _Ranks.begin() + first;
  const int half = count / 2;
  // Only this node's run is rearranged, and each child later reorders its own half, so the runs
  // recorded in finished leaves stay valid.
  std::nth_element(begin, begin + half, begin + count, [&](int a, int b) {
    const double ca = centre(a), cb = centre(b);
    return ca < cb || (ca == cb && a < b);
  });
  const int left = Build(first, half);
  const int right = Build(first + half, count - half);
  // In an inner node first is the index of the left child, not a position in _Ranks. The searches
  // tell the two apart by count, which is 0 for an inner node.
  _Nodes[index].first = left;
  _Nodes[index].right = right;
  return index;
}

void QelMathBoxTree::FindNear(const QelMathBox& box, double distance,
                              std::vector<int>& ranks) const {
  ranks.clear();
  if (_Nodes.empty() || box.IsEmpty()) return;
  // Comparing squares avoids a root per box, and a box exactly at the distance is included.
  const double reach = distance * distance;
  std::vector<int> pending{0};
  while (!pending.empty()) {
    const Node& node = _Nodes[pending.back()];
    pending.pop_back();
    if (node.box.SquareDistanceTo(box) > reach) continue;
    if (node.count == 0) {
      pending.push_back(node.right);
      pending.push_back(node.first);
      continue;
    }
    for (int k = node.first; k < node.first + node.count; ++k) {
      if (_Boxes[_Ranks[k]].SquareDistanceTo(box) <= reach) ranks.push_back(_Ranks[k]);
    }
  }
  // Build has shuffled the ranks, so the order of the visit is not rank order.
  std::sort(ranks.begin(), ranks.end());
}

double QelMathBoxTree::FindNearest(const QelMathBox& box, int lowestRank, int& rank) const {
  rank = -1;
  double best = std::numeric_limits<double>::infinity();
  if (!_Nodes.empty() && !box.IsEmpty()) Nearest(0, box, lowestRank, best, rank);
  // The rank stays -1 when nothing qualifies, for instance with an empty tree, an empty box or a
  // lowestRank above all the ranks.
  return rank < 0 ? QelMathInfinite : std::sqrt(best);
}

/// Branch and bound on the squared distance, the nearer child first. A branch at the best
/// distance is still visited, for a lower rank; one whose ranks are all too low is not.
void QelMathBoxTree::Nearest(int index, const QelMathBox& box, int lowestRank, double& best,
                             int& rank) const {
  const Node& node = _Nodes[index];
  if (node.highest < lowestRank) return;
  if (node.count > 0) {
    for (int k = node.first; k < node.first + node.count; ++k) {
      if (_Ranks[k] < lowestRank) continue;
      const double square = _Boxes[_Ranks[k]].SquareDistanceTo(box);
      // On equal distances the lower rank wins, so the answer does not depend on the order of the
      // visit.
      if (square < best || (square == best && _Ranks[k] < rank)) best = square, rank = _Ranks[k];
    }
    return;
  }
  const double left = _Nodes[node.first].box.SquareDistanceTo(box);
  const double right = _Nodes[node.right].box.SquareDistanceTo(box);
  const int nearer = left <= right ? node.first : node.right;
  const int farther = left <= right ? node.right : node.first;
  if (std::min(left, right) <= best) Nearest(nearer, box, lowestRank, best, rank);
  // best may have dropped during the first descent. With squared bounds 4 and 9, finding a box at
  // 5 in the nearer child rules out the farther one.
  if (std::max(left, right) <= best) Nearest(farther, box, lowestRank, best, rank);
}

}  // namespace galvorn
