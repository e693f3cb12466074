#include "galvorn/core/replay/loader.h"

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/math_stream.h"

namespace galvorn {

void QelCautionIfNewerRecord(const char* loaderName, int versionOfStream, int knownVersion) {
  if (versionOfStream <= knownVersion) return;
  QelVyrOutput::GetOut() << loaderName << " CAUTION data level = " << versionOfStream << " > "
                         << knownVersion << "(software version)"
                         << " ==> data lost or misbehaviour\n";
  qelvyrerror();
}

void QelTraceVersionMismatch(short levelOfRuntime, short versionOfStream) {
  QelVyrOutput::GetOut() << "Error: LevelOfRuntime (" << levelOfRuntime << ") and VersionOfStream ("
                         << versionOfStream << ") don't match.\n";
}

void QelWriteRecordedConfiguration(QelMathStream& stream,
                                   const QelSoftwareConfiguration* configuration) {
  stream.WriteBoolean(configuration != nullptr, "HasConfig");
  if (configuration) QelExtVyrReplay::StreamConfig(configuration, stream);
}

QelFrFConfiguration QelReadRecordedConfiguration(QelMathStream& stream, int versionOfStream) {
  if (!stream.ReadBoolean("HasConfig")) return {};
  if (versionOfStream >= 2) return QelFrFConfiguration(QelExtVyrReplay::UnStreamConfig(stream));

  // The older form, under the key "SoftwareConfiguration".
  const auto older = QelRef<QelSoftwareConfiguration>::Adopt(QelCreateSoftwareConfiguration());
  stream.ReadConfig(older.Get());
  return QelFrFConfiguration(older.Get());
}

QelReplayScale::QelReplayScale(const QelGeometry& recorded)
    : QelGeoZmtScaleManager(recorded.GetFactory()) {
  ApplyScale();
}

QelCrvLimits QelReplayScale::ScaleLimits(const QelCrvLimits& limits, const QelCurve& image) const {
  if (limits.IsEmpty()) return limits;
  return {ScaleDouble(limits.GetLowValue()), ScaleDouble(limits.GetHighValue()),
          image.GetParamReference()};
}

QelKnotVector QelReplayScale::ScaleKnots(const QelKnotVector& knots) const {
  return {knots, GetScaleRatio(), 0.0, &QelGetDefaultTolerance()};
}

}  // namespace galvorn
