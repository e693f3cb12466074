#pragma once

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

/// The first two lines of the dump of a recordable editing operator: its configuration, then the
/// scales of the record and of the run.
inline void DumpReplayScales(QelVyrOutput& output, QelSoftwareConfiguration* configuration,
                             double recordedScale, int loadedFromReplay, double loadScalingFactor,
                             double scale) {
  if (configuration) {
    configuration->Dump(output);
  } else {
    output << "Config = NULL";
  }
  output << "\n"
         << "XScale: RecordedScale = " << recordedScale << " LoadedFromReplay ? (0/1) "
         << loadedFromReplay << " LoadScalingFactor = " << loadScalingFactor << " Scale = " << scale
         << "\n";
}

}  // namespace galvorn
