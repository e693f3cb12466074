#pragma once

namespace galvorn {

class QelVyrOperator;

/// Measures what a replayed curve operator claims when its run answered success (`value` is what
/// `Run` returned), from the geometry of its result and its input; aborts with a finding when the
/// result is off. Operators of other kinds, and runs that answered failure, are left alone.
void JudgeCurveSuccess(QelVyrOperator& op, int value);

}  // namespace galvorn
