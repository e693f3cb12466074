#pragma once

#include <cstdint>

namespace galvorn {

/// The record that the platform reads from the loaded library: three integers, all 1.
extern "C" const std::int32_t QelVyrLibrary[3];

}  // namespace galvorn
