/*
 * Builds a flat spiral as a helix whose height stays 0 while radius and angle grow linearly with a
 * common parameter. Each setter takes two of end radius, angle and pitch, reduces them to an end
 * radius and an angle, and refuses a spiral that is too short. One setter has to come before Run,
 * since the end radius and angle start at 0. Run replaces the former result, and GetResult hands
 * the curve over; one never asked for is removed from the factory by the next Run or the
 * destructor.
 */
#include "galvorn/curve/construction/spiral.h"

#include <cmath>
#include <memory>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/line.h"

namespace galvorn {
namespace {

class QelSpiralOperatorCx7 : public QelSpiralOperator {
 public:
  QelSpiralOperatorCx7(QelGeoFactory* factory, const QelMathAxis& axis, double startRadius,
                       unsigned char reversed)
      : QelSpiralOperator(factory),
        _Centre(axis.GetOrigin()),
        _Radial(axis.GetFirstDirection()),
        _Second(axis.GetSecondDirection()),
        _Normal(axis.GetThirdDirection()),
        _StartRadius(startRadius),
        _Reversed(reversed) {}
  ~QelSpiralOperatorCx7() override { DropResult(); }

  int Run() override;
  void SetAngleEndRadius(double angle, double endRadius) override;
  void SetAnglePitch(double angle, double pitch) override;
  void SetEndRadiusPitch(double endRadius, double pitch) override;
  QelCurve* GetResult() override {
    // Once handed out, the curve is no longer removed by DropResult. The pointer is kept, so a
    // second call returns the same curve until the next Run.
    _ResultTaken = _Result != nullptr;
    return _Result;
  }

 private:
  void CheckInputs();
  void DropResult();

  QelMathPoint _Centre;
  QelMathVector _Radial;  // angle 0
  QelMathVector _Second;  // kept, not used
  QelMathVector _Normal;
  double _StartRadius;
  unsigned char _Reversed;
  double _EndRadius = 0;
  double _Angle = 0;
  // Both the parameter range of the curve and an estimate of its length.
  double _Length = 0;
  bool _ResultTaken = false;
  QelHelix* _Result = nullptr;
};

/// L = sqrt(((r0 + r1) / 2 angle)^2 + (r1 - r0)^2).
void QelSpiralOperatorCx7::CheckInputs() {
  // The arc at the mean radius and the radial change are taken as the legs of a right triangle.
  // Radii 10 and 20 over an angle of 2 give legs 30 and 10, so a length of about 31.6. At angle 0
  // the radial change alone remains.
  const double meanArc = (_StartRadius + _EndRadius) / 2 * _Angle;
  const double rise = _EndRadius - _StartRadius;
  _Length = std::sqrt(meanArc * meanArc + rise * rise);
  if (_Length < GetFactory()->GetResolution(0)) {
    QelVyrOutput::GetOut()
        << "QelSpiralOperatorCx7::CheckInputs  Longueur de la spirale trop petite " << _Length
        << "\n";
    throw QelGeoOpIntError("GeoOpInSpiralLengthTooSmall_ERR_3201", "QelGeometricOperators");
  }
}

void QelSpiralOperatorCx7::SetAngleEndRadius(double angle, double endRadius) {
  QelRequireFinite(angle, "angle", QelInputErrorClass::kOperator);
  QelRequireFinite(endRadius, "endRadius", QelInputErrorClass::kOperator);
  _Angle = angle;
  _EndRadius = endRadius;
  CheckInputs();
}

void QelSpiralOperatorCx7::SetAnglePitch(double angle, double pitch) {
  QelRequireFinite(angle, "angle", QelInputErrorClass::kOperator);
  QelRequireFinite(pitch, "pitch", QelInputErrorClass::kOperator);
  _Angle = angle;
  // The pitch is the radius gained per full turn: from radius 10, two turns at pitch 3 end at 16.
  _EndRadius = _StartRadius + angle * pitch / Qel2PI;
  CheckInputs();
}

void QelSpiralOperatorCx7::SetEndRadiusPitch(double endRadius, double pitch) {
  QelRequireFinite(endRadius, "endRadius", QelInputErrorClass::kOperator);
  QelRequireFinite(pitch, "pitch", QelInputErrorClass::kOperator);
  const QelTolerance& tolerance =
      GetFactory() ? *GetFactory()->GetTolerance() : QelGetDefaultTolerance();
  // The pitch divides below, so one near zero is refused first, whatever its sign.
  if (std::abs(pitch) < tolerance.GetResolution()) {
    QelVyrOutput::GetOut() << "QelSpiralOperatorCx7::SetEndRadiusPitch  iPitch trop petit " << pitch
                           << "\n";
    throw QelGeoOpIntError("GeoOpInSpiralPitchTooSmall_ERR_3200", "QelGeometricOperators");
  }
  _EndRadius = endRadius;
  // The inverse of the formula in SetAnglePitch: from 10 to 16 at pitch 3 is two turns. The angle
  // is negative when the pitch and the change of radius have opposite signs.
  _Angle = (endRadius - _StartRadius) * Qel2PI / pitch;
  CheckInputs();
}

void QelSpiralOperatorCx7::DropResult() {
  if (_Result && !_ResultTaken) GetFactory()->Remove(_Result);
  _Result = nullptr;
  _ResultTaken = false;
}

int QelSpiralOperatorCx7::Run() {
  const QelRunLevel runLevel(GetSoftwareConfiguration());
  // Dropped before anything is built, so a run that raises leaves no stale result behind.
  DropResult();
  QelGeoFactory& factory = *GetFactory();
  // The curve is made with placeholder values; only its definition below counts.
  QelTemporary<QelHelix> helix(
      factory.CreateHelix(QelMathLine(), QelMathPoint(0, 0, 1), 0, Qel2PI, 1.0, 1, 0));
  // The same formula as in CheckInputs; the two must stay alike, or the length checked would not
  // be the length built.
  const double meanArc = (_StartRadius + _EndRadius) / 2 * _Angle;
  const double rise = _EndRadius - _StartRadius;
  _Length = std::sqrt(meanArc * meanArc + rise * rise);
  // The laws live as long as the curve holds them.
  const QelTemporary<QelLaw> radius(factory.CreateLinearLaw(0, _StartRadius, _Length, _EndRadius));
  const QelTemporary<QelLaw> height(factory.CreateConstantLaw(0, _Length, 0));
  // Angle and radius are both linear over [0, _Length], so the radius is linear in the angle. For
  // radii 10 to 20 over an angle of 2, the middle parameter gives radius 15 at angle 1.
  const QelTemporary<QelLaw> angle(factory.CreateLinearLaw(0, 0, _Length, _Angle));
  helix->SetDefinition(_Centre, _Normal, _Radial, 1.0, 1.0, 1.0, radius.Get(), height.Get(),
                       angle.Get(), 0, _Reversed ? -1 : 1);
  // The limits match the range on which the three laws are defined.
  helix->SetLimits(QelCrvLimits(0.0, _Length));
  // Released only after the definition and limits are set, so _Result never points to a
  // half-defined curve.
  _Result = helix.Release();
  return 0;
}

}  // namespace

QelSpiralOperator* QelCreateSpiralOperator(QelGeoFactory* factory, const QelMathAxis& axis,
                                           double startRadius, unsigned char reversed) {
  if (!factory) {
    QelVyrnull();
    return nullptr;
  }
  QelRequireFinite(startRadius, "startRadius", QelInputErrorClass::kOperator);
  // The caller receives a newly allocated operator and has to delete it, while it can still reach
  // its factory.
  return new QelSpiralOperatorCx7(factory, axis, startRadius, reversed);
}

}  // namespace galvorn
