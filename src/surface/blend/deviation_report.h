#pragma once

namespace galvorn {

struct QelTransitionDeviationResult;

/// Writes the block of largest deviations of a match to the trace stream: the continuity asked
/// for and the five deviations of the record, -1 for those not measured.
void TraceMaxDeviation(int continuity, const QelTransitionDeviationResult& result);

}  // namespace galvorn
