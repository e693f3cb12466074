#include "galvorn/core/replay/record_items.h"

#include <algorithm>

#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/scale_manager.h"

namespace galvorn {

void WriteRecordedDoubles(QelVyrStream& stream, const double* values, std::int64_t count) {
  if (!values || count < 0) count = 0;
  stream.WriteLong(static_cast<int>(count));
  for (std::int64_t i = 0; i < count; ++i) stream.WriteDouble(values[i]);
}

std::optional<int> ReadRecordedCount(QelVyrStream& stream) {
  const int count = stream.ReadLong();
  if (count < 0 || std::size_t(count) > stream.GetBytesLeft() / sizeof(double)) return std::nullopt;
  return count;
}

bool ReadRecordedDoubles(QelVyrStream& stream, double ratio, std::vector<double>& values) {
  const std::optional<int> count = ReadRecordedCount(stream);
  values.resize(count.value_or(0));
  for (double& value : values) value = ratio * stream.ReadDouble();
  return count.has_value();
}

std::optional<QelReplayFactory> ReadReplayFactory(QelVyrStream& stream) {
  const std::optional<int> pointCount = ReadRecordedCount(stream);
  if (!pointCount || *pointCount < 1) return std::nullopt;
  const QelGeometry* const firstPoint = stream.ReadGeometryBlock(*pointCount, "InputGeometry")[0];
  if (!firstPoint) return std::nullopt;
  QelGeoZmtScaleManager scale(firstPoint->GetFactory());
  if (scale.ApplyScale() || !scale.ReadImage(firstPoint)) return std::nullopt;
  const int recordedBuild = QelVyrDebug::GetVyrBuildVersion(firstPoint->GetFactory());
  const int replayBuild = QelVyrDebug::GetVyrBuildVersion(scale.GetScaledFactory());
  if (recordedBuild != replayBuild) {
    QelExtVyrReplayForceUnstreamVersion(1, std::min(recordedBuild, replayBuild));
  }
  return QelReplayFactory{scale.GetScaledFactory(), scale.GetScaleRatio()};
}

}  // namespace galvorn
