#pragma once

#include "galvorn/platform/replay/geometry_stream.h"

// The layout of geometry in a stream.
//
//   block       its size; for an outermost one, whether factory settings follow, and those; entries
//   entry       a marker, then what that marker calls for
//   new object  number, kind, tag, the kind's data, current and maximal limits, attributes
//   attribute   its name, then its data in a block of the plain stream
//
// Numbers and settings are spelled out, so a reader may skip blocks that nothing later refers to.

namespace galvorn {

/// How an entry starts. Stored streams hold these values.
enum class EntryMarker : unsigned char {
  kNull = 0,
  kEarlier = 1,  ///< the number of an earlier entry follows
  kNew = 2,
  kScaled = 3,  ///< only while scaling: the tag of an object that already has an image follows
};

/// How one class of geometry is written and read.
struct StreamKind {
  QelVyrStream::KindWriter write;
  QelVyrStream::KindReader read;
};

/// Raises `QelStreamError` for a name that was not registered.
StreamKind FindStreamKind(const QelString& name);

}  // namespace galvorn
