/*
 * Builds the meta-classes of the root, operator and mapping wrappers at load, and ties the
 * lifetime of a local mapping to its interface. The parent addresses form two trees, one under
 * QelIVyrVirtual and one under QelIPGMVirtual, over shared handled classes. QelWrapLocalMapping
 * hands a raw mapping to a wrapper that owns it, and QelRemoveWrappedLocalMapping takes that
 * ownership back before the global mapping removes the object.
 */
#include "component/wrappers/root_wrappers.h"

#include "galvorn/platform/math/interval_2d.h"

namespace galvorn {

QEL_DEFINE_WRAPPER(QelIVyrVirtualImpl, QelIVyrVirtual, nullptr,
                   QelVyrVirtual::QelVyrVirtual_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMVirtualImpl, QelIPGMVirtual, nullptr,
                   QelVyrVirtual::QelVyrVirtual_MetaClass());
QEL_DEFINE_WRAPPER(QelIVyrOperatorImpl, QelIVyrOperator,
                   &QelIVyrVirtualImpl::QelIVyrVirtual_MetaClass(),
                   QelVyrOperator::QelVyrOperator_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMOperatorImpl, QelIPGMOperator,
                   &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass(),
                   QelVyrOperator::QelVyrOperator_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMGeoOperatorImpl, QelIPGMGeoOperator,
                   &QelIPGMOperatorImpl::QelIPGMOperator_MetaClass(),
                   QelGeoOperator::QelGeoOperator_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMTopOperatorImpl, QelIPGMTopOperator,
                   &QelIPGMOperatorImpl::QelIPGMOperator_MetaClass(),
                   QelTopOperator::QelTopOperator_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMSurTo2DGlobalMappingImpl, QelIPGMSurTo2DGlobalMapping,
                   &QelIPGMOperatorImpl::QelIPGMOperator_MetaClass(),
                   QelSurTo2DGlobalMapping::QelSurTo2DGlobalMapping_MetaClass());
// The parent is the root and not QelIPGMOperator, since this wrapper derives from QelItfWrapper
// directly and has no operator block.
QEL_DEFINE_WRAPPER(QelIPGMSurTo2DMappingImpl, QelIPGMSurTo2DMapping,
                   &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass(),
                   QelSurTo2DMapping::QelSurTo2DMapping_MetaClass());

QelIPGMSurTo2DMapping* QelWrapLocalMapping(const QelSurTo2DGlobalMapping& global,
                                           QelSurTo2DMapping* local) {
  // Ownership passes with the delete behaviour: the last wrapper to go deletes the mapping, unless
  // it is disowned first.
  QelVyrVirtualItf* wrapped = QelVyrItfProtectedServices::QueryInterface(
      local, IID_QelIPGMSurTo2DMapping, QelVyrItfDeleteObject);
  // Nobody would hold a mapping that no wrapper fits: it goes at once.
  if (wrapped == nullptr) global.RemoveLocalMapping(local);
  return static_cast<QelIPGMSurTo2DMapping*>(wrapped);
}

void QelRemoveWrappedLocalMapping(const QelSurTo2DGlobalMapping& global,
                                  QelIPGMSurTo2DMapping*& mapping) {
  if (mapping == nullptr) return;
  // Read before the Disown below, after which the interface no longer gives its object.
  auto* local =
      static_cast<QelSurTo2DMapping*>(QelVyrItfProtectedServices::GetHandledObject(mapping));
  // The interface forgets the mapping first, so that it is deleted once, here. The caller's
  // reference on the interface stays the caller's.
  QelVyrItfProtectedServices::Disown(mapping);
  // The interface may outlive this call; its operations then report null and answer neutral values
  // such as false or 0.
  global.RemoveLocalMapping(local);
}

}  // namespace galvorn
