#pragma once

// The support a sweep constraint stands on: along a chain it answers the normal of a reference
// surface, its derivative and its normal curvature, and the normal at the projection of a point.
// Normals are signed by the support side of the chain. An element is deleted by its creator.

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelFrFNormalMultiComb;
class QelGeoFactory;
class QelGeometry;
class QelMathDirection;
class QelMathPoint;
class QelMathVector;
class QelSoftwareConfiguration;

/// The interface of reference elements.
class QelFrFRefElement : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFRefElement, QelVyrVirtual);

  QelFrFRefElement() = default;
  QelFrFRefElement(const QelFrFRefElement&) : QelVyrVirtual() {}
  /// Copies nothing.
  QelFrFRefElement& operator=(const QelFrFRefElement&) { return *this; }
  ~QelFrFRefElement() override = default;

  /// The support normal at a chain position.
  virtual unsigned char EvalNormal(const QelFrFCCvParam& position, QelMathDirection& normal) = 0;
  /// The support normal at the foot of a point on the support.
  virtual void EvalNormalAtPoint(const QelMathPoint& point, QelMathDirection& normal) = 0;
  /// The normal curvature of the support at a chain position in a direction of its tangent plane:
  /// positive where the support bends towards the normal that `EvalNormal` answers there, 0 on a
  /// plane and on a curve without support. The direction given is left as it is; one that leaves
  /// the tangent plane raises `QelFrFOpeInputError` 0x2000f. False without a chain.
  virtual unsigned char EvalNormalCurvature(const QelFrFCCvParam& position,
                                            const QelMathDirection& direction,
                                            double& curvature) = 0;
  /// The support normal and its derivative by the chain's curve parameter.
  virtual unsigned char EvalNormalDerivative(const QelFrFCCvParam& position,
                                             QelMathDirection& normal,
                                             QelMathVector& derivative) = 0;
  virtual const QelGeometry* GetGeometry() const = 0;
  virtual QelFrFCompositeCurve* GetCcv() const = 0;
  /// The chain stays the caller's.
  virtual void SetCcv(QelFrFCompositeCurve* chain) = 0;
  /// Both elements ignore the list.
  virtual void SetIndexList(QelRawCollint indices) = 0;
  /// Whether the normal is C1 along the whole chain.
  virtual unsigned char IsC1ContinuousOnDomain() { return 0; }

  /// Always 0.
  double GetMaxAngleDeviation() const { return 0.0; }
};

/// The reference element of a surface; a plane answers its fixed normal. The configuration may be
/// null. A null factory or geometry raises 0x20003 (" QelFrFGeomRefElement", "QelGeoFactory" or
/// "QelFrFGeomRefElement", "QelGeometry"); a geometry that is not a surface raises 0x20002
/// "Reference Element have to be a Surface".
QelFrFRefElement* CreateGeomRefElement(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       const QelGeometry* geometry);

/// The reference element of a chain whose curves all lie on surfaces. A given multi-comb stays the
/// caller's; without one, a chain of two curves or more gets a normal multi-comb extracted with the
/// given options (smoothing option and threshold when not 0 and not negative, the C0 angle when
/// `c0Angle` is not 0, the level when above 0, the global law). A null input raises 0x20003
/// ("QelFrFCcvRefElement", "QelFrFCompositeCurve" or "QelGeoFactory"); a curve off any surface
/// 0x20002 "Ccv have to be lyied on surfaces"; an error of the extraction passes, leaving nothing.
QelFrFRefElement* CreateCcvRefElement(QelGeoFactory* factory, QelFrFCompositeCurve* chain,
                                      QelFrFNormalMultiComb* comb, int smoothOption,
                                      double smoothAngleThreshold, int level, int c0Angle,
                                      int globalLaw);

}  // namespace galvorn
