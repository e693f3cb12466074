#pragma once

#include "galvorn/platform/base/exported_function.h"

// The replay of the spine smoothing of the moving frames.

namespace galvorn {

class QelVyrStream;
class QelString;
class QelVyrOperator;

/// The identifiers of the two stream generations of the spine smoothing; the operator answers
/// the second.
const QelString* GetQelFrFSmoothSpineDefaultOperatorId();
const QelString* GetQelTopSmoothSpineDefaultOperatorId();

/// Rebuild the spine smoothing from the first stream generation, or from the topological one.
/// Null for a stream that gives no factory, or whose domain indices or vertex numbers do not fit
/// the spine it holds.
extern "C" QelVyrOperator* QelLoadQelFrFSmoothSpine(QelVyrStream& stream, short levelOfRuntime,
                                                    short versionOfStream);
extern "C" QelVyrOperator* QelLoadQelTopSmoothSpine(QelVyrStream& stream, short levelOfRuntime,
                                                    short versionOfStream);

}  // namespace galvorn
