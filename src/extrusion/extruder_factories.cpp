#include "galvorn/extrusion/extruder_factories.h"

#include <cmath>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"

namespace galvorn {

namespace {

bool IsFinite(const QelMathVector& vector) {
  return std::isfinite(vector.GetX()) && std::isfinite(vector.GetY()) &&
         std::isfinite(vector.GetZ());
}

/// An axis or a point that is not finite would put NaN into every result: it is refused.
void RequireFinite(bool finite, const char* what) {
  if (!finite) throw QelGeometricObjectsInputError(0x20008, what);
}

}  // namespace

QelExtruderByCircle* QelCreateExtruder(QelGeoFactory* factory, const QelMathAxis& axis,
                                       QelSoftwareConfiguration* configuration) {
  if (!factory) {
    QelVyrnull();
    return nullptr;
  }
  RequireFinite(IsFinite(QelMathVector(axis.GetOrigin())) && IsFinite(axis.GetFirstDirection()) &&
                    IsFinite(axis.GetSecondDirection()) && IsFinite(axis.GetThirdDirection()),
                "Axis");
  return new QelExtruderByCircle(factory, configuration, axis);
}

QelExtruderByLine* QelCreateExtruder(QelGeoFactory* factory, const QelMathPoint& point,
                                     QelSoftwareConfiguration* configuration) {
  if (!factory) {
    QelVyrnull();
    return nullptr;
  }
  RequireFinite(IsFinite(QelMathVector(point)), "Point");
  return new QelExtruderByLine(factory, configuration, point);
}

}  // namespace galvorn
