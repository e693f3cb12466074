#pragma once

// The loaders of the records of this folder's laws, which the replay finds by the operators'
// identifiers. Each answers an operator that has not run, or null; the replay owns it.

namespace galvorn {

class QelVyrOperator;
class QelVyrStream;

/// Rebuilds a law-extrapolation operator, with its guides made from the recorded wire bodies.
extern "C" QelVyrOperator* QelLoadQelExtrapolLaw(QelVyrStream& stream, short levelOfRuntime,
                                                 short versionOfStream);

/// Rebuilds a distance-law recorder that owns a law equal to the recorded one, with the recorded
/// log of evaluations, which its run replays.
extern "C" QelVyrOperator* QelLoadQelLawEquationDistCrvRecorder(QelVyrStream& stream,
                                                                short levelOfRuntime,
                                                                short versionOfStream);

}  // namespace galvorn
