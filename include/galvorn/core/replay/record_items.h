#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace galvorn {

class QelGeoFactory;
class QelVyrStream;

// Items that the records of several operators share.

/// Writes a count, then that many doubles, into an operator's record; a null array or a negative
/// count writes the count 0.
void WriteRecordedDoubles(QelVyrStream& stream, const double* values, std::int64_t count);

/// A recorded count that is not negative and that the rest of the stream has room for, or
/// nothing. Readers check it before they allocate.
std::optional<int> ReadRecordedCount(QelVyrStream& stream);

/// Reads a count and that many doubles, each multiplied by `ratio`; false, with no values, for a
/// count that cannot be right.
bool ReadRecordedDoubles(QelVyrStream& stream, double ratio, std::vector<double>& values);

/// Where the replay of a record runs.
struct QelReplayFactory {
  QelGeoFactory* factory = nullptr;
  double scaleRatio = 1.0;
};

/// Reads the count and the block of the recorded point geometries ("InputGeometry") and sets the
/// platform's scale manager up on the factory of the first: its scaled factory and ratio. Factories
/// of two builds read the rest of the record as the older build wrote it. Nothing, with nothing
/// reported, for a record without a point or a manager that refuses.
std::optional<QelReplayFactory> ReadReplayFactory(QelVyrStream& stream);

}  // namespace galvorn
