#pragma once

#include "galvorn/platform/base/dictionary.h"
#include "galvorn/platform/geometry/attribute.h"
#include "galvorn/platform/math/constants.h"

namespace galvorn {

class QelGeometry;
class QelMathPlane;
class QelMathVector;

/// What the cleaning of a chain keeps on each of its curves: for each end, the targets that the
/// curves improvement imposes there and the knot that bounds the deformation of the cleaner.
///
/// The fields are public; the targets are borrowed, never deleted here. The curve owns its
/// attribute once it is put on it.
class QelCleanCurveAttrId : public QelVyrAttribute {
  QEL_DECLARE_CLASS(QelCleanCurveAttrId, QelVyrAttribute);

 public:
  QelCleanCurveAttrId() = default;
  /// Clears the ratios and the targets, which stay alive.
  ~QelCleanCurveAttrId() override;

  /// Registers the identifier "QelCleanCurveAttr" if need be, and answers it.
  static const QelVyrAttrId* QelVyrAttrIdSecureInit();
  const QelVyrAttrId* GetVyrAttrId() const override { return QelVyrAttrIdSecureInit(); }
  const QelVyrAttributeDef* GetAttributeDef() const override;

  /// The attribute of a curve, or null.
  static QelCleanCurveAttrId* Find(const QelGeometry* curve);

  /// Tangent ratio imposed at the start (end); negative for none.
  double _StartTangentRatio = -1.0;
  double _EndTangentRatio = -1.0;
  /// The geometry (point, line or plane) that the start (end) point must reach.
  QelGeometry* _StartG0Target = nullptr;
  QelGeometry* _EndG0Target = nullptr;
  /// Curve parameters, knots of the curve, beyond which the cleaner did not deform it;
  /// `QeldoubleMax` for none.
  double _StartKnotBound = QeldoubleMax;
  double _EndKnotBound = QeldoubleMax;
  /// The plane that the start (end) tangent must lie in.
  QelMathPlane* _StartG1PlaneTarget = nullptr;
  QelMathPlane* _EndG1PlaneTarget = nullptr;
  /// The direction imposed on the start (end) tangent.
  QelMathVector* _StartG1TangentTarget = nullptr;
  QelMathVector* _EndG1TangentTarget = nullptr;
};

/// Binds the clean-curve attribute to this library in the dictionary.
class QelCleanCurveAttrIdExt : public QelIVyrDomainBinder {
 public:
  static QelMetaClass* MetaObject();
  QelMetaClass* GetMetaObject() const override { return MetaObject(); }
};

/// The dictionary's creation function of the binding.
QelBaseUnknown* CreateBOAQelIVyrDomainBinderQelCleanCurveAttrIdExt(QelBaseUnknown* object,
                                                                   QelBaseUnknown* outer);

}  // namespace galvorn
