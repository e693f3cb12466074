#include "component/wrappers/mapping_wrappers.h"

#include "component/wrappers/root_wrappers.h"

namespace galvorn {

QEL_DEFINE_WRAPPER(QelIPGMSurTo2DGlobalDevDevMappingImpl, QelIPGMSurTo2DGlobalDevDevMapping,
                   &QelIPGMSurTo2DGlobalMappingImpl::QelIPGMSurTo2DGlobalMapping_MetaClass(),
                   QelSurTo2DGlobalDevDevMapping::QelSurTo2DGlobalDevDevMapping_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMSurTo2DGlobalDevProjMappingImpl, QelIPGMSurTo2DGlobalDevProjMapping,
                   &QelIPGMSurTo2DGlobalMappingImpl::QelIPGMSurTo2DGlobalMapping_MetaClass(),
                   QelSurTo2DGlobalDevProjMapping::QelSurTo2DGlobalDevProjMapping_MetaClass());

}  // namespace galvorn
