#pragma once

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/geometry.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/stream/configuration.h"

// The steps that the loaders of recorded operators share.

namespace galvorn {

class QelKnotVector;
class QelMathStream;

/// For a loader that meets a record newer than the newest version it knows: traces a caution under
/// the loader's name and makes an error report. The loader then reads on.
void QelCautionIfNewerRecord(const char* loaderName, int versionOfStream, int knownVersion);

/// For a loader that refuses the version of a record: traces why it answers null.
void QelTraceVersionMismatch(short levelOfRuntime, short versionOfStream);

/// Writes whether there is a configuration and, if so, the configuration.
void QelWriteRecordedConfiguration(QelMathStream& stream,
                                   const QelSoftwareConfiguration* configuration);

/// Reads what that wrote, or the older form of a record of version 1. The holder is empty when the
/// record has no configuration.
QelFrFConfiguration QelReadRecordedConfiguration(QelMathStream& stream, int versionOfStream);

/// A scale manager that has been applied to the factory of an object read from a record. It knows
/// the objects read until then. After an error nothing is scaled, and the ratio is 1.
class QelReplayScale : public QelGeoZmtScaleManager {
 public:
  explicit QelReplayScale(const QelGeometry& recorded);

  /// The object at the scale of the replay; null for null or when it has no image.
  template <class Kind>
  Kind* ImageOf(const Kind* recorded) const {
    return QelCast<Kind>(ReadImage(recorded));
  }

  /// Recorded limits, on the image of their curve.
  QelCrvLimits ScaleLimits(const QelCrvLimits& limits, const QelCurve& image) const;

  /// Recorded knots, with the default tolerance.
  QelKnotVector ScaleKnots(const QelKnotVector& knots) const;
};

}  // namespace galvorn
