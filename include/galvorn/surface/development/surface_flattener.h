#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/surface/development/development_frame.h"

namespace galvorn {

class QelCrvLimits;
class QelMathAxis;
class QelSoftwareConfiguration;
class QelSurLimits;

/// Lays the support surface of a p-curve flat and places it in space.
///
/// A ruled support is developed onto the target plane and moved so that a frame at the middle of
/// the flattened curve lands on the target axis; a planar support is moved from the source axis to
/// the target axis; a torus, or no support at all, gives the sweep of the p-curve along a segment
/// of the offset length laid on the plane. `Run` answers 0 on success and -1 when it refused its
/// input or made no surface; the result then stays as it was.
class QelSurfaceFlattener : public QelDevelopmentFrame {
 public:
  /// The surface to flatten over its limits; the sweep flag sends a ruled surface to the sweep.
  /// Limits that are unset, not finite or of no width in a direction raise `QelFrFOpeInputError`
  /// 0x20008, as do unset or non-finite curve limits below.
  virtual void SetSurface(QelSurface* surface, const QelSurLimits& limits, bool sweep) = 0;
  /// 0 or 1, the development's method; any other value develops with 0.
  virtual void SetDevelopMethod(int method) = 0;
  /// Must be set, and not negative, before a run: the default -1 is refused. A NaN or an infinity,
  /// here or in the other setters, raises `QelFrFOpeInputError` 0x20008.
  virtual void SetScaleRatio(double ratio) = 0;
  /// The length of the segment that the sweep path follows; 1 by default.
  virtual void SetOffsetLength(double length) = 0;
  virtual void SetSourceAxis(const QelMathAxis& axis) = 0;
  virtual void SetTargetAxis(const QelMathAxis& axis) = 0;
  /// The curve whose flat image places the development: the p-curve itself, or another curve on
  /// the target plane. None at first.
  virtual void SetCurve(QelPCurve* curve, const QelCrvLimits& limits) = 0;
  /// The flattened surface, in the factory; null before a run that made one.
  virtual QelSurface* GetResult() = 0;
  /// Moves a p-curve of the flattened surface onto `target`: a new p-curve in `moved`, also
  /// answered, or null. A tolerance below the length resolution takes the default one.
  virtual QelPCurve* TransferPCurve(const void* source, QelSurface* target, QelPCurve* pcurve,
                                    QelPCurve*& moved, double tolerance) = 0;

 protected:
  explicit QelSurfaceFlattener(QelGeoFactory* factory) : QelDevelopmentFrame(factory) {}
};

/// Creates the flattener of `pcurve`'s support onto `plane`, never run: the skill is kept for the
/// development it makes. A null factory, configuration, p-curve or plane raises
/// `QelFrFOpeInputError` 0x20003.
QelSurfaceFlattener* CreateSurfaceFlattener(QelGeoFactory* factory,
                                            QelSoftwareConfiguration* configuration,
                                            const QelPCurve* pcurve, QelCrvLimits limits,
                                            const QelPlane* plane, QelSkillValue skill);

/// Deletes the operator and clears the pointer.
void Remove(QelSurfaceFlattener*& operation);

}  // namespace galvorn
