#include "component/wrappers/object_wrappers.h"

#include "component/wrappers/root_wrappers.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

QEL_DEFINE_WRAPPER(QelIPGMFrFObjectVirtualImpl, QelIPGMFrFObjectVirtual,
                   &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass(),
                   QelFrFObjectVirtual::QelFrFObjectVirtual_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMFrFObjectImpl, QelIPGMFrFObject,
                   &QelIPGMFrFObjectVirtualImpl::QelIPGMFrFObjectVirtual_MetaClass(),
                   QelFrFObject::QelFrFObject_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMFrFCouplingImpl, QelIPGMFrFCoupling,
                   &QelIPGMFrFObjectImpl::QelIPGMFrFObject_MetaClass(),
                   QelFrFCoupling::QelFrFCoupling_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMFrFMovingFrameImpl, QelIPGMFrFMovingFrame,
                   &QelIPGMFrFObjectImpl::QelIPGMFrFObject_MetaClass(),
                   QelFrFMovingFrame::QelFrFMovingFrame_MetaClass());

}  // namespace galvorn
