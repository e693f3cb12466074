#include "galvorn/component/library.h"

#include "galvorn/platform/base/virtual.h"

namespace galvorn {

extern "C" const std::int32_t QelVyrLibrary[3] = {1, 1, 1};

namespace {

/// The library announces itself to the platform at load, under its number.
constexpr int kLibraryNumber = 7;
[[maybe_unused]] const bool kDeclared = (QelVyrDeclareLibraryLoading(kLibraryNumber), true);

}  // namespace

}  // namespace galvorn
