/*
 * Defines the meta-classes of the surface wrappers, which are built and registered at load. Each
 * handled class appears twice, once for its QelIVyr interface and once for its QelIPGM one, and
 * the two differ in the root they descend from. The roots live in another source file, whose
 * statics may be built later than these.
 */
#include "component/wrappers/surface_wrappers.h"

#include "component/wrappers/root_wrappers.h"

namespace galvorn {

// The last argument has to name the class that the wrapper handles, because CreateFromObject casts
// to that class without a check.
QEL_DEFINE_WRAPPER(QelIVyrInterproxSurImpl, QelIVyrInterproxSur,
                   &QelIVyrVirtualImpl::QelIVyrVirtual_MetaClass(),
                   QelInterproxSur::QelInterproxSur_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMInterproxSurImpl, QelIPGMInterproxSur,
                   &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass(),
                   QelInterproxSur::QelInterproxSur_MetaClass());
QEL_DEFINE_WRAPPER(QelIVyrSurDegreeModificationImpl, QelIVyrSurDegreeModification,
                   &QelIVyrVirtualImpl::QelIVyrVirtual_MetaClass(),
                   QelSurDegreeModification::QelSurDegreeModification_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMSurDegreeModificationImpl, QelIPGMSurDegreeModification,
                   &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass(),
                   QelSurDegreeModification::QelSurDegreeModification_MetaClass());
QEL_DEFINE_WRAPPER(QelIVyrSurFittingToNurbsSurImpl, QelIVyrSurFittingToNurbsSur,
                   &QelIVyrVirtualImpl::QelIVyrVirtual_MetaClass(),
                   QelSurFittingToNurbsSur::QelSurFittingToNurbsSur_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMSurFittingToNurbsSurImpl, QelIPGMSurFittingToNurbsSur,
                   &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass(),
                   QelSurFittingToNurbsSur::QelSurFittingToNurbsSur_MetaClass());

}  // namespace galvorn
