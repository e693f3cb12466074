#pragma once

#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelGeoFactory;
class QelNurbsSurface;
class QelSoftwareConfiguration;
class QelSurParam;

/// Lengthens a NURBS surface beyond one side by a length measured on it.
///
/// Sides: 1 u-min, 2 u-max, 3 v-min, 4 v-max; another side extends nothing. The surface is
/// extended on a clone and the wanted window is cut out of it and snapped to its knots. With the
/// opposite side following, the far side moves inwards by the same length, so the width stays.
/// The extension of the clone stops where a weight or the speed across falls to a tenth of its
/// value at the border, which on rational surfaces of uneven weights comes before the length. From
/// the behaviour level `SurfaceExtension_RefuseShortLength`, a first `Run` whose clone fell short
/// grows a fresh clone across the side alone by the length then set, since the growth along the
/// other direction, cut away from the result, can stop it early; where that falls short too, `Run`
/// raises `QelFrFOpeInputError` 0x20008 for the length and changes nothing. The far side that
/// follows moves inwards over the surface and needs no growth beyond it. Below that level the
/// length is cut to what the extension reached, also beyond the far side that follows (nothing up
/// to three fifths of the length asked was measured on such surfaces), and `Run` answers.
class QelFrFExtrapolNurbsSur : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFExtrapolNurbsSur, QelVyrVirtual);

 public:
  ~QelFrFExtrapolNurbsSur() override = default;

  /// Its absolute value is used. A length that is not finite or goes past the infinite length of
  /// the model raises `QelFrFOpeInputError` 0x20008 and the former length stays.
  virtual void SetExtrapolationLength(double length) = 0;
  virtual void Run() = 0;
  virtual void SetOppositeSideFollows() = 0;
  virtual void UnsetOppositeSideFollows() = 0;
  /// The result is a new surface of the factory.
  virtual void SetNewSurfaceMode() = 0;
  /// The caller's surface is rewritten and is the result (the default).
  virtual void SetModifyInputMode() = 0;
  /// Null before `Run`.
  virtual QelNurbsSurface* GetResult() = 0;

 protected:
  QelFrFExtrapolNurbsSur() = default;
};

/// Creates the extension of `surface` beyond `side` by `length`; `parameter` is a point of the
/// surface through which the two measuring lines run. From the behaviour level
/// `SurfaceExtension_MeasuredFromTheSide` the length is measured from where the line through it
/// crosses the side, so the point may lie anywhere on the patch; below it, from the point itself,
/// which is then to lie on the side. Never run here; the caller deletes it.
/// A null factory or parameter raises the null fault; a length refused by
/// `SetExtrapolationLength`, or a surface with a pole past the infinite length of the model, raises
/// `QelFrFOpeInputError` 0x20008 and leaves nothing in the factory.
QelFrFExtrapolNurbsSur* CreateFrFExtrapolNurbsSurCx6(const QelGeoFactory* factory,
                                                     QelSoftwareConfiguration* configuration,
                                                     QelNurbsSurface* surface,
                                                     const QelSurParam* parameter, int side,
                                                     double length);
QelFrFExtrapolNurbsSur* CreateFrFExtrapolNurbsSurCx6(const QelGeoFactory* factory,
                                                     QelNurbsSurface* surface,
                                                     const QelSurParam* parameter, int side,
                                                     double length);

}  // namespace galvorn
