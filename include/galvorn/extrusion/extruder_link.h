#pragma once

#include <memory>

namespace galvorn {

class QelExtruder;

/// How an extruded object and its instances reach their extruder. The extruder shares one cell
/// that holds its address and clears it when it dies, so that an object that outlives its
/// extruder reads null instead of freed storage.
class QelExtruderLink {
 public:
  QelExtruderLink() = default;
  /// Shares the extruder's cell; null forgets it.
  QelExtruderLink& operator=(QelExtruder* extruder);

  /// The extruder, or null once it is gone.
  QelExtruder* Get() const { return _Cell ? *_Cell : nullptr; }
  QelExtruder* operator->() const { return Get(); }
  operator QelExtruder*() const { return Get(); }

 private:
  std::shared_ptr<QelExtruder* const> _Cell;
};

}  // namespace galvorn
