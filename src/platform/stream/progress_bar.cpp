/*
 * Turns progress reports into percentages from 0 to 100, tells a listener and passes them up a
 * chain of bars. A child covers the range _From to _To of its parent, so a change in it moves the
 * bars above as well. The interrupt function is looked up along the same chain, and the nearest
 * bar that has one supplies it.
 */
#include "galvorn/platform/stream/progress_bar.h"

#include <algorithm>
#include <cmath>

namespace galvorn {
namespace {

constexpr double kComplete = 100.0;

/// Not a number counts as no progress.
double ClampPercent(double percent) { return percent > 0.0 ? std::min(percent, kComplete) : 0.0; }

}  // namespace

QelVyrProgressBar::QelVyrProgressBar(Listener listener) : _Listener(std::move(listener)) {}

unsigned long QelVyrProgressBar::AddRef() { return ++_ReferenceCount; }

unsigned long QelVyrProgressBar::Release() {
  const unsigned long count = --_ReferenceCount;
  if (count == 0) delete this;
  return count;
}

void QelVyrProgressBar::SetProgress(double done, double total, bool checkInterrupt,
                                    const char* /*text*/) {
  // A total of 0 leaves the percentage as it was, yet the interrupt function still runs if asked
  // for.
  if (total != 0.0) SetPercent(kComplete * done / total);
  if (!checkInterrupt) return;
  if (const InterruptFunction& interrupt = GetInterruptFunction()) interrupt();
}

void QelVyrProgressBar::Complete() { SetPercent(kComplete); }

QelVyrProgressBar* QelVyrProgressBar::CreateChild(double from, double to) {
  auto* child = new QelVyrProgressBar;
  child->_Parent = QelRef<QelVyrProgressBar>::Share(this);
  child->_From = ClampPercent(from);
  // A range given backwards shrinks to its start: 60 to 40 becomes 60 to 60.
  child->_To = std::max(child->_From, ClampPercent(to));
  return child;
}

void QelVyrProgressBar::SetInterruptFunction(InterruptFunction function) {
  _Interrupt = std::move(function);
}

const QelVyrProgressBar::InterruptFunction& QelVyrProgressBar::GetInterruptFunction() const {
  return _Interrupt || !_Parent ? _Interrupt : _Parent->GetInterruptFunction();
}

void QelVyrProgressBar::SetPercent(double percent) {
  _Percent = ClampPercent(percent);
  if (_Listener) _Listener(_Percent);
  // In a child that covers 20 to 60, 50 percent sets the parent to 40.
  if (_Parent) _Parent->SetPercent(std::lerp(_From, _To, _Percent / kComplete));
}

}  // namespace galvorn
