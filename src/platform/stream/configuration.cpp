/*
 * Supplies configurations that carry a level: one shared object for each level, made on the first
 * request and returned again on later ones, or a fresh object from QelCreateSoftwareConfiguration.
 * Both kinds take the same AddRef and Release calls, and _IsShared decides whether the count
 * moves. The free functions wrap these calls for pointers that may be null.
 */
#include "galvorn/platform/stream/configuration.h"

#include <map>
#include <string>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "platform/base/registry.h"

namespace galvorn {
namespace {

struct SharedConfigurations {
  std::map<int, QelSoftwareConfiguration> byLevel;
};

}  // namespace

// A shared configuration never changes its count, so any thread may hold it.

unsigned long QelSoftwareConfiguration::AddRef() const {
  return _IsShared ? _ReferenceCount : ++_ReferenceCount;
}

unsigned long QelSoftwareConfiguration::Release() const {
  // The count is copied first because the member is gone once the object has deleted itself.
  const unsigned long count = _IsShared ? _ReferenceCount : --_ReferenceCount;
  if (count == 0) delete this;
  return count;
}

void QelSoftwareConfiguration::Dump(QelVyrOutput& output) const {
  output << "QelSoftwareConfiguration level " << _Level << '\n';
}

QelSoftwareConfiguration* QelCreateSoftwareConfiguration(int /*kind*/) {
  return new QelSoftwareConfiguration;
}

QelSoftwareConfiguration* GetVyrSoftwareConfiguration(int level) {
  if (level < 0 || level >= QelSoftwareConfiguration::kLevelBound) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputValue, "level",
                              std::to_string(level) + " is not between 0 and " +
                                  std::to_string(QelSoftwareConfiguration::kLevelBound - 1));
  }
  const LockedRegistry<SharedConfigurations> shared;
  // A map keeps its entries in place as it grows, so the address returned below stays valid when
  // other levels are added. A later request for the same level finds the entry and leaves its
  // fields alone.
  const auto [entry, isNew] = shared->byLevel.try_emplace(level);
  QelSoftwareConfiguration& configuration = entry->second;
  if (isNew) {
    configuration._Level = static_cast<short>(level);
    configuration._IsShared = true;
  }
  return &configuration;
}

void QelSoftwareConfigurationAddRef(const QelSoftwareConfiguration* configuration,
                                    const void* /*owner*/) {
  if (configuration) configuration->AddRef();
}

void QelSoftwareConfigurationRelease(const QelSoftwareConfiguration* configuration,
                                     const void* /*owner*/) {
  if (configuration) configuration->Release();
}

void QelSoftwareConfigurationModifyRef(QelSoftwareConfiguration*& held,
                                       QelSoftwareConfiguration* replacement) {
  // Adding before releasing keeps the object alive when both pointers are the same and this was
  // its last reference.
  QelSoftwareConfigurationAddRef(replacement);
  QelSoftwareConfigurationRelease(std::exchange(held, replacement));
}

}  // namespace galvorn
