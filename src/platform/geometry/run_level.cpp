#include "galvorn/platform/geometry/run_level.h"

#include "galvorn/platform/stream/configuration.h"

namespace galvorn {
namespace {

/// Whether a run or a replay on this thread holds the level of the evaluations.
constinit thread_local bool levelHeld = false;

}  // namespace

QelEvaluationsAtLevel::QelEvaluationsAtLevel(int level)
    : _Split(level), _Arcs(level), _Feet(level), _HeldBefore(levelHeld) {
  levelHeld = true;
}

QelEvaluationsAtLevel::~QelEvaluationsAtLevel() { levelHeld = _HeldBefore; }

QelRunLevel::QelRunLevel(const QelSoftwareConfiguration* configuration) {
  if (configuration && !levelHeld) _Held.emplace(GetVyrLevel(configuration));
}

QelRunLevel::QelRunLevel(int level) {
  // Level 0 is the level of an operator never given one, as of a null configuration: it holds
  // nothing, so that such a run evaluates as it did before runs held their level.
  if (level > 0 && !levelHeld) _Held.emplace(level);
}

QelRunLevel::~QelRunLevel() = default;

}  // namespace galvorn
