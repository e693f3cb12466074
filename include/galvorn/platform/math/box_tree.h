#pragma once

#include <span>
#include <vector>

#include "galvorn/platform/math/box.h"

namespace galvorn {

/// A static index over boxes, for the boxes that lie near another one. Empty boxes are never
/// found. Building costs n log n; a query visits only the branches within its reach.
class QelMathBoxTree {
 public:
  /// Indexes the boxes by their rank in the span, from 0. They are copied.
  explicit QelMathBoxTree(std::span<const QelMathBox> boxes);

  /// Writes, in rising order, the ranks of the boxes whose least distance to `box` is at most
  /// `distance`.
  void FindNear(const QelMathBox& box, double distance, std::vector<int>& ranks) const;

  /// The least distance from `box` to an indexed box, and the lowest rank at that distance; -1
  /// and `QelMathInfinite` when none is indexed.
  double FindNearest(const QelMathBox& box, int& rank) const { return FindNearest(box, 0, rank); }

  /// The same among the boxes of rank `lowestRank` or more; the branches below it are not visited.
  double FindNearest(const QelMathBox& box, int lowestRank, int& rank) const;

 private:
  struct Node {
    QelMathBox box;
    int first = 0;  // leaves: the range of `_Ranks`; inner nodes: the index of the left child
    int count = 0;  // 0 for an inner node, whose right child follows its left subtree
    int right = 0;
    int highest = -1;  // the highest rank below the node
  };

  int Build(int first, int count);
  void Nearest(int node, const QelMathBox& box, int lowestRank, double& best, int& rank) const;

  std::vector<QelMathBox> _Boxes;
  std::vector<int> _Ranks;
  std::vector<Node> _Nodes;
};

}  // namespace galvorn
