#pragma once

#include <mutex>

namespace galvorn {

/// Locks, while it lives, the process's one object of type `Content`.
///
/// That object is built on first use and never destroyed, so static constructors and destructors
/// may use it in any order. Give each registry a `Content` type of its own.
template <class Content>
class LockedRegistry {
 public:
  LockedRegistry() : _Lock(GetShared().mutex) {}

  Content* operator->() const { return &GetShared().content; }

 private:
  struct Shared {
    std::mutex mutex;
    Content content;
  };

  static Shared& GetShared() {
    static Shared* const shared = new Shared;
    return *shared;
  }

  std::lock_guard<std::mutex> _Lock;
};

}  // namespace galvorn
