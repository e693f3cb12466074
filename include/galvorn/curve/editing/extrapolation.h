#pragma once

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelSoftwareConfiguration;

/// An end of a curve.
enum QelCurveSide : int { QelCurveSideNone = 0, QelCurveSideStart = 1, QelCurveSideEnd = 2 };

/// Extends a NURBS curve along its own end polynomial, by an arc length. The polynomial of a
/// rational end is extended only as far as its weights and speed stay above a tenth of their
/// value at the end, so the extension may stop short of the length asked (a fifth of it seen):
/// the result then ends there, and a caller that needs the length measures it.
class QelFrFExtrapolNurbsCrv : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFExtrapolNurbsCrv, QelVyrVirtual);

  /// The length to keep, up to the one given at creation. Its sign is ignored. A length that is not
  /// finite or passes the infinite length of the model raises `QelFrFOpeInputError` 0x20008
  /// "length" with the length and that bound, here and at creation: extended so far, the curve
  /// as it was no longer lies on its own extension.
  virtual void SetLength(double length) = 0;
  /// Each run starts from the curve as the first one found it.
  virtual void Run() = 0;
  /// Extends both ends, or (the default) only the given one.
  virtual void SetBothSides() = 0;
  virtual void SetOneSide() = 0;
  /// The result is a new curve of the factory, or (the default) the input curve, redefined.
  virtual void SetCreateNewCurve() = 0;
  virtual void SetModifyInputCurve() = 0;
  /// Null before a run, and without a side.
  virtual QelNurbsCurve* GetResult() const = 0;
};

/// Creates an extrapolation that has not run; the caller deletes it. `end` is the parameter of that
/// side. A null factory, curve or parameter is reported and gives null. The length is that of the
/// extension: with a side given, one below 0 raises `QelFrFOpeInputError` 0x20008 "length" with
/// the length and 0, as one past the infinite length of the model does with that bound.
QelFrFExtrapolNurbsCrv* CreateFrFExtrapolNurbsCrvCx6(QelGeoFactory* factory,
                                                     QelSoftwareConfiguration* configuration,
                                                     QelNurbsCurve* curve, const QelCrvParam* end,
                                                     QelCurveSide side, double length);
/// The same without a configuration.
inline QelFrFExtrapolNurbsCrv* CreateFrFExtrapolNurbsCrvCx6(QelGeoFactory* factory,
                                                            QelNurbsCurve* curve,
                                                            const QelCrvParam* end,
                                                            QelCurveSide side, double length) {
  return CreateFrFExtrapolNurbsCrvCx6(factory, nullptr, curve, end, side, length);
}

/// The public names of the two.
inline QelFrFExtrapolNurbsCrv* CreateFrFExtrapolNurbsCrv(QelGeoFactory* factory,
                                                         QelSoftwareConfiguration* configuration,
                                                         QelNurbsCurve* curve,
                                                         const QelCrvParam* end, QelCurveSide side,
                                                         double length) {
  return CreateFrFExtrapolNurbsCrvCx6(factory, configuration, curve, end, side, length);
}
inline QelFrFExtrapolNurbsCrv* CreateFrFExtrapolNurbsCrv(QelGeoFactory* factory,
                                                         QelNurbsCurve* curve,
                                                         const QelCrvParam* end, QelCurveSide side,
                                                         double length) {
  return CreateFrFExtrapolNurbsCrvCx6(factory, curve, end, side, length);
}

}  // namespace galvorn
