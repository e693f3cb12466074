#pragma once

#include "galvorn/platform/base/skill.h"

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCompositeCurve;

/// Sorts m items crossing a family of n chains into one order that agrees with the order of their
/// positions along the chains: an item before another where both are seen comes first; where an
/// item is not seen (at the closing point of a closed chain), neighbouring evidence decides.
/// The relation need not be transitive; the order is that of a bubble sort over the input order.
class QelFrFCcvParamOrdering {
 public:
  virtual ~QelFrFCcvParamOrdering() = default;
  /// Computes the ranks; a second call does nothing.
  virtual void Run() = 0;
  /// The place of item j in the sorted order, 0 first; 0 after a report out of range.
  virtual int GetRank(int item) = 0;
};

/// Creates an ordering over `positions[j][i]`, the position of item j on chain i. Chains and
/// positions are borrowed. With skill 0 it runs at once. The caller ends it with `Remove`.
QelFrFCcvParamOrdering* QelFrFCreateCcvParamOrdering(int n, QelFrFCompositeCurve** curves, int m,
                                                     QelFrFCCvParam** positions,
                                                     QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
