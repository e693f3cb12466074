/*
 * Appends leaves and joins to one vector, children before their parent, so the final join becomes
 * the root.
 */
#include "platform/analysis/search/box_tree.h"

#include <algorithm>

#include "galvorn/platform/base/tolerance.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn::analysis {

int BoxTree::AddLeaf(const QelMathBox& box, int piece) {
  _Nodes.push_back({.box = box, .piece = piece});
  return static_cast<int>(_Nodes.size()) - 1;
}

int BoxTree::Join(int left, int right) {
  // A copy, since `push_back` may move the nodes.
  QelMathBox box = _Nodes[left].box;
  box.AddInside(_Nodes[right].box);
  _Nodes.push_back({.box = box, .left = left, .right = right});
  return static_cast<int>(_Nodes.size()) - 1;
}

double AllowedStandInError(double size, double magnitude, const QelTolerance& tolerance) {
  // `std::clamp` needs the fine length to be no more than a tenth of the resolution.
  return std::max(std::clamp(kStandInAccuracy * size, tolerance.GetFineLength(),
                             0.1 * tolerance.GetResolution()),
                  TieLength(magnitude + size));
}

}  // namespace galvorn::analysis
