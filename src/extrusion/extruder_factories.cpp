#include "galvorn/extrusion/extruder_factories.h"

#include "galvorn/platform/base/report.h"

namespace galvorn {

QelExtruderByCircle* QelCreateExtruder(QelGeoFactory* factory, const QelMathAxis& axis,
                                       QelSoftwareConfiguration* configuration) {
  if (!factory) {
    QelVyrnull();
    return nullptr;
  }
  return new QelExtruderByCircle(factory, configuration, axis);
}

QelExtruderByLine* QelCreateExtruder(QelGeoFactory* factory, const QelMathPoint& point,
                                     QelSoftwareConfiguration* configuration) {
  if (!factory) {
    QelVyrnull();
    return nullptr;
  }
  return new QelExtruderByLine(factory, configuration, point);
}

}  // namespace galvorn
