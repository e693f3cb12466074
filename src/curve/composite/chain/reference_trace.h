#pragma once

// Aids that find leaked, over-released and unconfigured chains. The traces are on under the debug
// switches "CompositeCurveDebugRef" and "CompositeCurveFollowRef", which are read once.

namespace galvorn {

class QelFrFCompositeCurve;

/// Places for breakpoints. The first runs for every reference taken, and for every one given back
/// while tracing; the second only for the followed chain; the third when a chain that still has
/// references is deleted.
void qelcxfollowref_compositecurve(int counter, const QelFrFCompositeCurve* chain);
void qelcxbreakpoint_compositecurve();
void qelcxpurify_compositecurve();

/// Traces that a chain is used without a configuration.
void qelcxnoconfig_compositecurve(int referenceNumber);

namespace chain_trace {

/// Whether references are traced.
bool IsOn();

/// The serial number of a new chain.
int NextSerial();

/// Notes a new reference, and answers its number in the process.
int NoteAddRef(const QelFrFCompositeCurve* chain, int count);

/// What happens to a chain that gives up a reference.
enum class Ending { kRelease, kDelete };

/// Strikes off the chain's latest reference, and lists all those that remain.
void TraceReleaseAndRemaining(Ending ending, const QelFrFCompositeCurve* chain);

/// Complaints about a wrong count.
void WarnNegativeCount(int count);
void WarnDeletedWithReferences(int count);

}  // namespace chain_trace
}  // namespace galvorn
