#pragma once

#include <functional>

namespace galvorn {

/// A transaction of the host modeller. The platform has none: operations are interrupted only
/// through a progress bar, so no transaction is ever in use or active.
class QelVyrTransaction {
 public:
  using InterruptFunction = std::function<void()>;

  /// Stands for every kind in `IsInUse`.
  static constexpr int kAnyKind = 0;

  /// Whether transactions of that kind are in use: never.
  static bool IsInUse(int /*kind*/ = kAnyKind) { return false; }
  /// The active transaction of that kind: always null.
  static QelVyrTransaction* GetActive(int /*kind*/) { return nullptr; }

  /// The function that interrupts the transaction's work by throwing a `QelError`.
  const InterruptFunction& GetInterruptFunction() const { return _Interrupt; }

 private:
  QelVyrTransaction() = default;

  InterruptFunction _Interrupt;
};

}  // namespace galvorn
