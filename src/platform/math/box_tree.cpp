#include "galvorn/platform/math/box_tree.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/math/constants.h"

namespace galvorn {
namespace {
constexpr int kLeafSize = 4;
}

QelMathBoxTree::QelMathBoxTree(std::span<const QelMathBox> boxes)
    : _Boxes(boxes.begin(), boxes.end()) {
  for (int rank = 0; rank < static_cast<int>(_Boxes.size()); ++rank) {
    if (!_Boxes[rank].IsEmpty()) _Ranks.push_back(rank);
  }
  if (!_Ranks.empty()) {
    _Nodes.reserve(2 * _Ranks.size() / kLeafSize + 2);
    Build(0, static_cast<int>(_Ranks.size()));
  }
}

/// Splits at the median of the centres along the longest side; ties keep the rank order, so the
/// tree depends on the boxes alone.
int QelMathBoxTree::Build(int first, int count) {
  const int index = static_cast<int>(_Nodes.size());
  _Nodes.emplace_back();
  QelMathBox bound;
  for (int k = first; k < first + count; ++k) bound.AddInside(_Boxes[_Ranks[k]]);
  _Nodes[index].box = bound;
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
    return _Boxes[rank].GetLow()[axis] + _Boxes[rank].GetHigh()[axis];
  };
  const auto begin = _Ranks.begin() + first;
  std::stable_sort(begin, begin + count, [&](int a, int b) { return centre(a) < centre(b); });
  const int half = count / 2;
  const int left = Build(first, half);
  const int right = Build(first + half, count - half);
  _Nodes[index].first = left;
  _Nodes[index].right = right;
  return index;
}

void QelMathBoxTree::FindNear(const QelMathBox& box, double distance,
                              std::vector<int>& ranks) const {
  ranks.clear();
  if (_Nodes.empty() || box.IsEmpty()) return;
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
  std::sort(ranks.begin(), ranks.end());
}

double QelMathBoxTree::FindNearest(const QelMathBox& box, int& rank) const {
  rank = -1;
  double best = QelMathInfinite;
  if (!_Nodes.empty() && !box.IsEmpty()) Nearest(0, box, best, rank);
  return rank < 0 ? QelMathInfinite : std::sqrt(best);
}

/// Branch and bound on the squared distance; the nearer child first.
void QelMathBoxTree::Nearest(int index, const QelMathBox& box, double& best, int& rank) const {
  const Node& node = _Nodes[index];
  if (node.count > 0) {
    for (int k = node.first; k < node.first + node.count; ++k) {
      const double square = _Boxes[_Ranks[k]].SquareDistanceTo(box);
      if (square < best || (square == best && _Ranks[k] < rank)) best = square, rank = _Ranks[k];
    }
    return;
  }
  const double left = _Nodes[node.first].box.SquareDistanceTo(box);
  const double right = _Nodes[node.right].box.SquareDistanceTo(box);
  const int nearer = left <= right ? node.first : node.right;
  const int farther = left <= right ? node.right : node.first;
  if (std::min(left, right) <= best) Nearest(nearer, box, best, rank);
  if (std::max(left, right) <= best) Nearest(farther, box, best, rank);
}

}  // namespace galvorn
