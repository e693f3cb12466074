#pragma once

#include <vector>

#include "galvorn/curve/composite/composite_curve.h"

namespace galvorn {

/// What a chain is made from: one entry per curve in each array. The last two may be empty.
struct ChainParts {
  std::vector<QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  std::vector<int> orientations;
  std::vector<int> sides;
  std::vector<QelPCurve*> pCurves;
  std::vector<QelEdgeCurve*> edgeCurves;

  /// The parts of an existing chain.
  static ChainParts Of(const QelFrFCompositeCurve& chain);

  int Size() const { return static_cast<int>(curves.size()); }

  /// Appends entry i of other parts.
  void Append(const ChainParts& other, int i);

  /// A chain made by the public creators, and so with their checks.
  QelChainRef CreateChecked() const;
};

/// +1 or -1: an orientation or a side of 0 reads as +1.
inline int ChainSense(int orientation) { return orientation < 0 ? -1 : 1; }

}  // namespace galvorn
