/*
 * Checks the numeric inputs of extruders and creates extruders about an axis or from a point. The
 * Require functions throw on a bad value and otherwise return their argument, so a check can stand
 * inside an initializer.
 */
#include "galvorn/extrusion/extruder_factories.h"

#include <cmath>

#include "finite_inputs.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"

namespace galvorn {

const QelMathAxis& RequireFiniteAxis(const QelMathAxis& axis) {
  QelRequireFinite(axis, "Axis", QelInputErrorClass::kGeometry);
  return axis;
}

const QelMathPoint& RequireFinitePoint(const QelMathPoint& point) {
  QelRequireFinite(point, "Point", QelInputErrorClass::kGeometry);
  return point;
}

double ModelSizeOf(const QelGeoFactory* factory) {
  return factory ? factory->GetModelSize() : QelGetDefaultTolerance().GetModelSize();
}

const QelMathPoint& RequirePointInModel(const QelGeoFactory* factory, const QelMathPoint& point,
                                        const char* what) {
  const double size = ModelSizeOf(factory);
  for (int axis = 0; axis < 3; ++axis) {
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // too. The test is per coordinate: with size 1000, (900, 900, 900) passes although it lies
    // about 1559 from the origin.
    if (!(std::fabs(point[axis]) <= size)) {
      QelRaiseInvalidValue(QelInputErrorClass::kGeometry, what,
                           QelDescribeValue("coordinate %d of the point is %s, not finite and "
                                            "within the model size %g of the origin",
                                            axis + 1, QelNumberText(point[axis]).c_str(), size));
    }
  }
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

// Same contract as the overload for an axis; the type of the second argument selects the extruder.
QelExtruderByLine* QelCreateExtruder(QelGeoFactory* factory, const QelMathPoint& point,
                                     QelSoftwareConfiguration* configuration) {
  if (!factory) {
    QelVyrnull();
    return nullptr;
  }
  return new QelExtruderByLine(factory, configuration, point);
}

}  // namespace galvorn
