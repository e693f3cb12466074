#pragma once

#include "galvorn/platform/replay/operator.h"

namespace galvorn {

/// The frame shared by the operators that lay a surface flat: a geometry operator whose `Run`
/// every implementation defines. Each operator adds nine operations of its own.
class QelDevelopmentFrame : public QelGeoOperator {
 public:
  int Run() override = 0;

 protected:
  explicit QelDevelopmentFrame(QelGeoFactory* factory) : QelGeoOperator(factory) {}
};

}  // namespace galvorn
