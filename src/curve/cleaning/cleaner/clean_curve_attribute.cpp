/*
 * Registers the attribute that carries clean-curve targets on a geometry, and enters the adapter
 * that binds it to its domain in the dictionary. Both happen during static initialization but go
 * through function-local statics, so a caller that comes earlier still gets the one identifier and
 * the one meta object. Find then looks the attribute up on a curve by that same identifier.
 */
#include "galvorn/curve/cleaning/cleaner/clean_curve_attribute.h"

#include "galvorn/platform/base/meta_class.h"
#include "galvorn/platform/geometry/geometry.h"

namespace galvorn {

namespace {

// Initialized to null as a constant, so it has its value before the initializer of kRegistered
// hands it to SecureInit.
const QelVyrAttributeDef* CleanCurveAttributeDef = nullptr;

QelVyrAttribute* CreateCleanCurveAttribute() { return new QelCleanCurveAttrId(); }

QelBaseUnknown* CreateBinding() { return new QelCleanCurveAttrIdExt(); }

/// The identifier is registered at load, and the binding entered in the dictionary.
[[maybe_unused]] const QelVyrAttrId* const kRegistered =
    QelCleanCurveAttrId::QelVyrAttrIdSecureInit();
const QelFillDictionary kBindingEntry(QelCleanCurveAttrIdExt::MetaObject(),
                                      QelIVyrDomainBinder::MetaObject(),
                                      CreateBOAQelIVyrDomainBinderQelCleanCurveAttrIdExt, nullptr,
                                      1);

}  // namespace

const QelVyrAttrId* QelCleanCurveAttrId::QelVyrAttrIdSecureInit() {
  static const QelVyrAttrId* const id = QelVyrAttrId::SecureInit(
      "QelCleanCurveAttrId", "QelCleanCurveAttr", QelVyrAttribute::QelVyrAttrIdSecureInit(), 1,
      CreateCleanCurveAttribute, 0, CleanCurveAttributeDef);
  return id;
}

const QelVyrAttributeDef* QelCleanCurveAttrId::GetAttributeDef() const {
  // The registration has to run before the definition is read, since SecureInit is what receives
  // the pointer.
  QelVyrAttrIdSecureInit();
  return CleanCurveAttributeDef;
}

// No target is deleted here, the pointers are only dropped. A ratio of -1 is what
// CombineTangentRatios takes as unset.
QelCleanCurveAttrId::~QelCleanCurveAttrId() {
  _StartTangentRatio = _EndTangentRatio = -1.0;
  _StartG0Target = _EndG0Target = nullptr;
  _StartG1PlaneTarget = _EndG1PlaneTarget = nullptr;
  _StartG1TangentTarget = _EndG1TangentTarget = nullptr;
}

QelCleanCurveAttrId* QelCleanCurveAttrId::Find(const QelGeometry* curve) {
  if (!curve) return nullptr;
  // The cast relies on the identifier's creator function making this class and no other.
  return static_cast<QelCleanCurveAttrId*>(curve->GetAttribute(QelVyrAttrIdSecureInit()));
}

QelMetaClass* QelCleanCurveAttrIdExt::MetaObject() {
  static QelMetaClass* const metaObject = fct_RetrieveMetaObject(
      "QelCleanCurveAttrIdExt", QelClassAdapter, QelIVyrDomainBinder::MetaObject(),
      "QelCleanCurveAttrId", "GalvornOperators", 32);
  return metaObject;
}

QelBaseUnknown* CreateBOAQelIVyrDomainBinderQelCleanCurveAttrIdExt(QelBaseUnknown* object,
                                                                   QelBaseUnknown* outer) {
  return ToCreateBOA(object, outer, QelCleanCurveAttrIdExt::MetaObject(), IID_QelIVyrDomainBinder,
                     CreateBinding);
}

}  // namespace galvorn
