#pragma once

#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/replay/operator.h"

namespace galvorn {

class QelCurve;
class QelGeoFactory;

/// A flat spiral whose radius grows linearly with the angle (an Archimedean spiral), about the
/// origin of an axis system and in the plane normal to its third direction.
///
/// It starts at the start radius on the first direction, and one of the setters fixes its end:
/// angles in radians, the pitch being the change of radius per full turn. Each setter checks the
/// spiral and raises; `Run` does not. The result is the platform's helix curve, defined by a
/// linear radius law, a null height law and a linear angle law over [0, L], with L the length at
/// the mean radius combined with the change of radius.
class QelSpiralOperator : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelSpiralOperator, QelVyrOperator);

  int Run() override = 0;
  /// Raises `QelGeoOpIntError` "GeoOpInSpiralLengthTooSmall_ERR_3201" for a spiral shorter than
  /// the resolution.
  virtual void SetAngleEndRadius(double angle, double endRadius) = 0;
  virtual void SetAnglePitch(double angle, double pitch) = 0;
  /// Also raises "GeoOpInSpiralPitchTooSmall_ERR_3200" for a pitch below the resolution. A
  /// negative pitch turns the other way round.
  virtual void SetEndRadiusPitch(double endRadius, double pitch) = 0;
  /// The spiral of the last run, now the caller's; null before. A result that is never taken
  /// leaves the factory at the next run or with the operator.
  virtual QelCurve* GetResult() = 0;

 protected:
  explicit QelSpiralOperator(QelGeoFactory* factory) : QelVyrOperator(factory) {}
  /// An operator copies no run: the copy's base starts without a factory.
  QelSpiralOperator(const QelSpiralOperator& /*other*/) : QelVyrOperator() {}
};

/// Creates the spiral operator, unrun; `reversed` turns it clockwise about the third direction.
/// A null factory is reported and gives null.
QelSpiralOperator* QelCreateSpiralOperator(QelGeoFactory* factory, const QelMathAxis& axis,
                                           double startRadius, unsigned char reversed);

}  // namespace galvorn
