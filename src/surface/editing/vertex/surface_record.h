#pragma once

#include <vector>

#include "galvorn/platform/replay/operator.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelGeoFactory;
class QelGeometry;
class QelNurbsSurface;
class QelSurface;
class QelVyrOutput;
class QelVyrStream;

/// What the loaders of the in-place surface operators read first: the configuration and the input
/// geometries at the scale of the replay. Empty `geometries` when the record cannot be used.
struct SurfaceRecordHead {
  QelFrFConfiguration configuration;
  QelGeoFactory* factory = nullptr;
  std::vector<QelGeometry*> geometries;
  double ratio = 1.0;
  double recordedScale = 1.0;
  /// The first geometry when it is a NURBS surface.
  QelNurbsSurface* FirstNurbsSurface() const;
};

/// Prints the caution line for a record newer than version 1 and signals it; reads nothing from a
/// version below 1, which holds no input.
SurfaceRecordHead ReadSurfaceRecordHead(QelVyrStream& stream, const char* loaderName,
                                        short versionOfStream);

/// Writes the configuration, the count and the geometries as the loaders read them.
void WriteSurfaceRecordHead(QelVyrStream& stream, QelSoftwareConfiguration* configuration,
                            const std::vector<const QelGeometry*>& geometries);

/// Long 1 and a geometry pack of the surface.
void WriteSurfacePack(QelVyrStream& stream, const QelSurface* surface,
                      QelSoftwareConfiguration* configuration);

/// Reads the recorded pack and compares it with the surface at the comparison tolerance; with
/// `compareNets`, also compares the nets of two NURBS surfaces field by field.
bool ValidateSurfacePack(QelVyrStream& stream, QelVyrOutput& output, const QelSurface* surface,
                         QelSoftwareConfiguration* configuration, bool rescale, bool compareNets);

/// Compares a recorded and a new NURBS surface as bipars, printing each difference.
bool CompareNurbsNets(const QelNurbsSurface* recorded, const QelNurbsSurface* current,
                      QelSoftwareConfiguration* configuration, QelVyrOutput& output);

/// The trace line of a loader that set the scales of its operator.
void TraceSurfaceReplayScale(double recordedScale, double runScale);

/// The first two dump lines: the configuration, then the scales.
void DumpSurfaceReplayScales(QelVyrOutput& output, QelSoftwareConfiguration* configuration,
                             double recordedScale, int loadedFromReplay, double loadScalingFactor,
                             double scale);

}  // namespace galvorn
