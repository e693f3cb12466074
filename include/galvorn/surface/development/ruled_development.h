#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/surface/development/development_frame.h"

namespace galvorn {

class QelMathTransformation2D;
class QelSoftwareConfiguration;
class QelSurLimits;

/// Unrolls a ruled surface onto a target plane.
///
/// The rulings keep their lengths and the directrices their arc lengths (method 0); a surface that
/// is not developable is unrolled with a distortion that `GetMaxNormalAngle` measures. A plane, a
/// cylinder and a tabulated cylinder with a planar cross-section become a plane on the target
/// plane. Any other ruled surface becomes a `QelGenericRuledSurface` lying in the target plane: the
/// rulings between its two developed directrices, quintic Hermite curves through the steps of the
/// development. It is no NURBS, and the exact conversion refuses it (0x20016): fit it with
/// `QelCreateSurFittingToNurbsSur` where a NURBS is needed. The result stays in the factory, the
/// caller's. The operator can be recorded.
class QelDevelopRuledSurface : public QelDevelopmentFrame {
 public:
  /// How the across-ruling speeds are measured, 0 to 5; another value freezes the development.
  virtual void SetMethod(short method) = 0;
  /// Scales the developed speeds; at or below 0, none. The rulings keep the length of the first.
  /// From `QelVyrVersionLevel_RuledUnfold_ScaleRatioOnlyIntegrated` a ratio other than 1 has
  /// planes and cylinders integrated like any ruled surface, so that they are scaled as well and
  /// the result is no plane; below it they kept the input's lengths.
  virtual void SetScaleRatio(double ratio) = 0;
  virtual void SetCylinderIntoPlane(bool allowed) = 0;
  virtual void SetTabulatedCylinderIntoPlane(bool allowed) = 0;
  /// The developed surface, or null.
  virtual QelSurface* GetResult() = 0;
  /// 1 when the rulings are the curves of constant u, 2 of constant v, 0 when not ruled.
  virtual int GetRuleDirection() = 0;
  /// The distortion of the development: the largest angle (radians) between the normals at the
  /// two ends of a ruling, 0 on a developable surface, and the parameter on the first directrix
  /// where it was met. It is the only measure, and index 1 asks for it; other indices leave
  /// `angle` alone. (0, 0) after a plane result, where nothing was integrated.
  virtual void GetMaxNormalAngle(int index, double angle[2]) = 0;
  /// The affine map from the input's parameters to the result's; false without one.
  virtual bool GetLinearTransformation(QelMathTransformation2D& transformation) = 0;
  /// The result's limits that match the caller's rectangle; false until they are computed.
  virtual bool GetResultLimits(QelSurLimits& limits) = 0;

 protected:
  explicit QelDevelopRuledSurface(QelGeoFactory* factory) : QelDevelopmentFrame(factory) {}
};

/// Creates the development of `surface` over `limits` onto `plane`; the basic skill runs it.
/// A null factory, configuration, surface or plane raises `QelFrFOpeInputError` 0x20003.
QelDevelopRuledSurface* CreateDevelopRuledSurface(QelGeoFactory* factory,
                                                  QelSoftwareConfiguration* configuration,
                                                  QelSurface* surface, const QelSurLimits& limits,
                                                  QelPlane* plane, QelSkillValue skill);

/// Deletes the operator and clears the pointer.
void Remove(QelDevelopRuledSurface*& operation);

/// Rebuilds a recorded development, not run; null when the record cannot be read.
extern "C" QelVyrOperator* QelLoadQelDevelopRuledSurface(QelVyrStream& stream, short levelOfRuntime,
                                                         short versionOfStream);

}  // namespace galvorn
