#pragma once

#include "galvorn/platform/base/string.h"

namespace galvorn {

/// The name under which an operator's time is accounted.
class QelGeoOpTimer {
 public:
  explicit QelGeoOpTimer(const QelString& name) : _Name(name) {}

  const char* GetName() const { return _Name.c_str(); }

 private:
  QelString _Name;
};

/// The stopwatch needs no preparation: this does nothing.
inline void QelStartLibServices() {}

/// Restarts this thread's stopwatch.
void QelResetTimes();

/// The seconds since this thread's stopwatch was restarted, on a steady clock.
double QelGetTimes();

}  // namespace galvorn
