#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "galvorn/platform/math/box.h"

namespace galvorn {
class QelTolerance;
}

namespace galvorn::analysis {

/// A binary tree of boxes over numbered pieces. It is built upwards: its root is the last node.
/// No search allocates.
class BoxTree {
 public:
  struct Node {
    QelMathBox box;
    int left = -1;
    int right = -1;
    int piece = -1;  ///< of a leaf

    bool IsLeaf() const { return piece >= 0; }
  };

  void Reserve(int pieceCount) { _Nodes.reserve(2 * static_cast<std::size_t>(pieceCount)); }
  /// Each answers the index of the new node.
  int AddLeaf(const QelMathBox& box, int piece);
  int Join(int left, int right);

  const Node& Root() const { return _Nodes.back(); }
  const Node& Left(const Node& node) const { return _Nodes[node.left]; }
  const Node& Right(const Node& node) const { return _Nodes[node.right]; }

  /// Calls visit(piece), in order, for each leaf whose box and whose ancestors pass accept(box).
  template <class Accept, class Visit>
  void VisitAccepted(const Accept& accept, const Visit& visit) const {
    VisitAccepted(Root(), accept, visit);
  }

  /// Calls visit(piece) for each leaf within `reach` of a point, nearer branches first. The
  /// visitor may lower the reach as it goes.
  template <class Visit>
  void VisitNear(const QelMathPoint& point, const double& reach, const Visit& visit) const {
    VisitNear(Root(), point, reach, visit);
  }

  /// Calls visit(piece, piece of the other) for each pair of leaves within `reach`, nearer
  /// branches first. The visitor may lower the reach as it goes.
  template <class Visit>
  void VisitNearPairs(const BoxTree& other, const double& reach, const Visit& visit) const {
    if (Root().box.SquareDistanceTo(other.Root().box) > reach * reach) return;
    VisitNearPairs(Root(), other, other.Root(), reach, visit);
  }

 private:
  template <class Accept, class Visit>
  void VisitAccepted(const Node& node, const Accept& accept, const Visit& visit) const {
    if (!accept(node.box)) return;
    if (node.IsLeaf()) return visit(node.piece);
    VisitAccepted(Left(node), accept, visit);
    VisitAccepted(Right(node), accept, visit);
  }

  /// Calls descend(child) on the children within reach of a point or a box, the nearer first.
  template <class Target, class Descend>
  void ForNearChildren(const Node& node, const Target& target, const double& reach,
                       const Descend& descend) const {
    const Node* nearer = &Left(node);
    const Node* farther = &Right(node);
    double nearerSquare = nearer->box.SquareDistanceTo(target);
    double fartherSquare = farther->box.SquareDistanceTo(target);
    if (fartherSquare < nearerSquare) {
      std::swap(nearer, farther);
      std::swap(nearerSquare, fartherSquare);
    }
    if (nearerSquare <= reach * reach) descend(*nearer);
    if (fartherSquare <= reach * reach) descend(*farther);
  }

  template <class Visit>
  void VisitNear(const Node& node, const QelMathPoint& point, const double& reach,
                 const Visit& visit) const {
    if (node.IsLeaf()) return visit(node.piece);
    ForNearChildren(node, point, reach,
                    [&](const Node& child) { VisitNear(child, point, reach, visit); });
  }

  template <class Visit>
  void VisitNearPairs(const Node& node, const BoxTree& other, const Node& otherNode,
                      const double& reach, const Visit& visit) const {
    if (node.IsLeaf() && otherNode.IsLeaf()) return visit(node.piece, otherNode.piece);
    const bool opensOwn = otherNode.IsLeaf() ||
                          (!node.IsLeaf() && node.box.GetDiagonal() >= otherNode.box.GetDiagonal());
    if (opensOwn) {
      ForNearChildren(node, otherNode.box, reach, [&](const Node& child) {
        VisitNearPairs(child, other, otherNode, reach, visit);
      });
    } else {
      other.ForNearChildren(otherNode, node.box, reach, [&](const Node& child) {
        VisitNearPairs(node, other, child, reach, visit);
      });
    }
  }

  std::vector<Node> _Nodes;
};

/// How finely geometry is cut.
enum class PieceShape {
  kAnyBezier,  ///< as few pieces as Bezier forms allow: for searches that work on their poles
  kFlat,       ///< halved until they turn less than `kFlatTurn`: for Newton steps from chords
};

/// In radians. A piece that holds a cusp stops at a bounded depth and may turn more.
inline constexpr double kFlatTurn = 0.2;

/// The Bezier form of geometry that is not a NURBS is within this ratio of the size of its piece.
inline constexpr double kStandInAccuracy = 1e-6;

/// That error for a piece of a size whose points reach a magnitude: held between the fine length
/// and a tenth of the resolution, but never below the rounding of the points, which no halving
/// takes the error under. A model far larger than its scale stops there rather than at the depth
/// bound on every piece.
double AllowedStandInError(double size, double magnitude, const QelTolerance& tolerance);

}  // namespace galvorn::analysis
