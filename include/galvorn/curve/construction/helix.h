#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/replay/operator.h"

namespace galvorn {

class QelCurve;
class QelGeoFactory;
class QelLaw;
class QelPCurve;
class QelSoftwareConfiguration;

/// A helix whose radius follows a planar profile and whose height follows a law of the angle.
///
/// The point at angle theta lies on the surface of revolution of the profile about the axis (the
/// third direction of the axis system; angle 0 lies along its first direction), at the height
/// F(theta) of the law. The branch of the implicit system is traced, interpolated by quintic
/// functions of a parameter that is near the arc length, and the result is the platform's helix
/// curve defined by a radius, a height and an angle law over [0, L].
class QelHelixOperator : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelHelixOperator, QelVyrOperator);

  int RunOperator() override = 0;
  /// The helix of the last run, a curve of the factory; null before.
  virtual QelCurve* GetResult() const = 0;

 protected:
  explicit QelHelixOperator(QelGeoFactory* factory) : QelVyrOperator(factory) {}
  /// An operator copies no run: the copy's base starts without a factory.
  QelHelixOperator(const QelHelixOperator& /*other*/) : QelVyrOperator() {}
};

/// Creates the helix operator; the basic skill runs it. The profile lies on a plane that holds the
/// axis and whose first direction is turned by -90 degrees from its second in the way that the
/// axis system's first direction is from its third. Profile direction 1 starts at the low limit
/// of the profile, -1 at its high limit; the start angle seeds the search of the first angle.
///
/// A null factory, profile or law is reported and gives null; a start angle or tolerance that is
/// not finite raises `QelFrFOpeInputError` 0x20008 naming it. The run raises
/// `QelFrFOpeInputError` 0x2000b for a profile off a plane, 0x20008 "Axis" for an axis off its
/// plane, and 0x20018 when the law never reaches the start of the profile or the branch is not
/// one.
QelHelixOperator* QelCreateHelix(QelGeoFactory* factory, const QelMathAxis& axis,
                                 const QelPCurve* profile, const QelCrvLimits& limits,
                                 const QelLaw* heightLaw, double startAngle, int profileDirection,
                                 int orientation, double tolerance,
                                 QelSoftwareConfiguration* configuration, QelSkillValue skill);

}  // namespace galvorn
