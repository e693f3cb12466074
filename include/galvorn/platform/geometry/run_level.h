#pragma once

#include <optional>

#include "galvorn/platform/geometry/former_rational_arcs.h"
#include "galvorn/platform/geometry/global_foot.h"
#include "galvorn/platform/spline/kernels.h"

namespace galvorn {

class QelSoftwareConfiguration;

/// While it lives, the evaluations on this thread that have no level of their own evaluate as at
/// `level`: the split of the basis recurrence (`QelFormerBasisSplit`), the rational arcs
/// (`QelFormerRationalArcs`) and the global searches of a foot (`QelFormerFeetWithinReach`). A
/// replay holds one at its record's level, and the runs inside it keep that level. Scopes nest;
/// the innermost holds.
class QelEvaluationsAtLevel {
 public:
  explicit QelEvaluationsAtLevel(int level);
  ~QelEvaluationsAtLevel();
  QelEvaluationsAtLevel(const QelEvaluationsAtLevel&) = delete;
  QelEvaluationsAtLevel& operator=(const QelEvaluationsAtLevel&) = delete;

 private:
  QelFormerBasisSplit _Split;
  QelFormerRationalArcs _Arcs;
  QelFormerFeetWithinReach _Feet;
  bool _HeldBefore;
};

/// The first thing of every operator's run, whatever the operator's base: while it lives, the
/// evaluations that have no level of their own evaluate as at the level of the operator's
/// configuration (`QelEvaluationsAtLevel`), so that a run configured at an older level evaluates
/// and finds its feet as that level did, live as in its replay. The outermost configured run on the
/// thread holds: a run inside it takes its level, as the outer one's replay does, and so does a
/// run inside a `QelEvaluationsAtLevel`. A null configuration holds nothing and keeps whatever
/// holds. Restored on every exit, exceptions included.
///
/// A run whose operator is configured by a level alone (`SetVyrLevel`) holds that level, under
/// the same rule: the outermost run on the thread holds. Level 0, that of an operator never given
/// a level (and of a null configuration, which an enclosing run passes on), holds nothing.
class QelRunLevel {
 public:
  explicit QelRunLevel(const QelSoftwareConfiguration* configuration);
  explicit QelRunLevel(int level);
  ~QelRunLevel();
  QelRunLevel(const QelRunLevel&) = delete;
  QelRunLevel& operator=(const QelRunLevel&) = delete;

 private:
  std::optional<QelEvaluationsAtLevel> _Held;
};

}  // namespace galvorn
