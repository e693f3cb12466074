#pragma once

#include <functional>

#include "galvorn/platform/base/ownership.h"

namespace galvorn {

/// The progress of a long operation, in percent, and the means to interrupt it.
///
/// A bar is counted, and starts with one reference.
class QelVyrProgressBar {
 public:
  using Listener = std::function<void(double percent)>;
  /// Interrupts the operation by throwing a `QelError`.
  using InterruptFunction = std::function<void()>;

  /// The listener hears of every progress that is set. It must not throw.
  explicit QelVyrProgressBar(Listener listener = {});
  QelVyrProgressBar(const QelVyrProgressBar&) = delete;
  QelVyrProgressBar& operator=(const QelVyrProgressBar&) = delete;

  /// Takes a reference and answers the new count.
  unsigned long AddRef();
  /// Gives a reference up and answers the new count. At 0 the bar is gone.
  unsigned long Release();

  /// From 0 to 100.
  double GetProgress() const { return _Percent; }
  /// Sets `done / total`, clamped; it may go back. A total of 0 changes nothing. In either case the
  /// interrupt function is then called, if asked for.
  void SetProgress(double done, double total, bool checkInterrupt = true,
                   const char* text = nullptr);
  /// Sets 100 without calling the interrupt function, so that a destructor may do it.
  void Complete();

  /// A new bar, with one reference, whose whole course is that range of percent of this one. The
  /// range is clamped and may be empty. The child holds its parent.
  QelVyrProgressBar* CreateChild(double from, double to);

  void SetInterruptFunction(InterruptFunction function);
  /// The bar's own function, else that of its nearest ancestor that has one, else an empty one.
  const InterruptFunction& GetInterruptFunction() const;

 private:
  void SetPercent(double percent);

  Listener _Listener;
  InterruptFunction _Interrupt;
  QelRef<QelVyrProgressBar> _Parent;
  double _From = 0;
  double _To = 0;
  double _Percent = 0;
  unsigned long _ReferenceCount = 1;
};

}  // namespace galvorn
