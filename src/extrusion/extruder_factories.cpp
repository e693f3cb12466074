#include "galvorn/extrusion/extruder_factories.h"

#include <cmath>

#include "finite_inputs.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"

namespace galvorn {

namespace {

bool IsFinite(const QelMathVector& vector) {
  return std::isfinite(vector.GetX()) && std::isfinite(vector.GetY()) &&
         std::isfinite(vector.GetZ());
}

void RequireFinite(bool finite, const char* what) {
  if (!finite) throw QelGeometricObjectsInputError(0x20008, what);
}

}  // namespace

const QelMathAxis& RequireFiniteAxis(const QelMathAxis& axis) {
  RequireFinite(IsFinite(QelMathVector(axis.GetOrigin())) && IsFinite(axis.GetFirstDirection()) &&
                    IsFinite(axis.GetSecondDirection()) && IsFinite(axis.GetThirdDirection()),
                "Axis");
  return axis;
}

const QelMathPoint& RequireFinitePoint(const QelMathPoint& point) {
  RequireFinite(IsFinite(QelMathVector(point)), "Point");
  return point;
}

// The extruders' constructors refuse an axis or a point that is not finite.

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
