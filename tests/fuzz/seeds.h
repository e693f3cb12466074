#pragma once

// What the seed writer's parts share: the model a seed runs in, and the list of seeds.

#include <functional>
#include <vector>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn::record_seeds {

struct Model {
  QelGeoFactoryPtr factory{VyrCreateRootContainer()};
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
};

/// One run of recordable operators. Without a keep name the outermost recordable runs are
/// recorded; with one, only the operator of that name, also inside others.
struct Seed {
  std::function<void(Model&)> make;
  const char* keepName = nullptr;
};

/// The seeds of the curve side, of the surface folders and of the sweep folders.
std::vector<Seed> CurveSeeds();
std::vector<Seed> SurfaceSeeds();
std::vector<Seed> SweepSeeds();
/// Records of forms that no run writes any longer, which loaders still read.
std::vector<std::function<QelVyrRecord(Model&)>> WrittenSeeds();

}  // namespace galvorn::record_seeds
