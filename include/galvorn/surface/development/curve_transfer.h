#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/replay/operator.h"

namespace galvorn {

class QelMathTransformation2D;
class QelSoftwareConfiguration;
class QelSurLimits;

/// The affine map of parameters between a surface and its development, p -> M p + V, from the
/// support to the image, or back when the transfer is reversed. Many pairs keep the identity. The
/// operator can be recorded.
class QelFrFCurveTransferForDevelop : public QelGeoOperator {
 public:
  int Run() override = 0;
  /// Copies the map found by the last run; the identity before.
  virtual void GetTransfoInformation(QelMathTransformation2D& transformation) = 0;
  /// The surface the curves go to: the image, or the support when the transfer is reversed.
  virtual QelSurface* GetTransferSurface() = 0;

 protected:
  explicit QelFrFCurveTransferForDevelop(QelGeoFactory* factory) : QelGeoOperator(factory) {}
};

/// Creates the transfer; the basic skill runs it. The reference surface gives the parameters of a
/// plane image. The surfaces are borrowed; the limits are copied, and refused (0x20008) with an end
/// that is not finite.
QelFrFCurveTransferForDevelop* CreateFrFCurveTransferForDevelop(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelSurface*& support,
    QelSurface*& image, QelSurface* reference, QelSurLimits& supportLimits,
    QelSurLimits& imageLimits, unsigned char reverse, QelSkillValue skill);

/// Deletes the operator and clears the pointer.
void Remove(QelFrFCurveTransferForDevelop*& operation);

/// Rebuilds a recorded transfer, not run; null when the record lacks a surface.
extern "C" QelVyrOperator* QelLoadQelFrFCurveTransferForDevelop(QelVyrStream& stream,
                                                                short levelOfRuntime,
                                                                short versionOfStream);

}  // namespace galvorn
