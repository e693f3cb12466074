#include "component/wrappers/curve_wrappers.h"

#include "component/wrappers/root_wrappers.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

QEL_DEFINE_WRAPPER(QelIVyrCrvDegreeModificationImpl, QelIVyrCrvDegreeModification,
                   &QelIVyrVirtualImpl::QelIVyrVirtual_MetaClass(),
                   QelCrvDegreeModification::QelCrvDegreeModification_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMCrvDegreeModificationImpl, QelIPGMCrvDegreeModification,
                   &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass(),
                   QelCrvDegreeModification::QelCrvDegreeModification_MetaClass());
QEL_DEFINE_WRAPPER(QelIVyrCrvFittingToNurbsCrvImpl, QelIVyrCrvFittingToNurbsCrv,
                   &QelIVyrVirtualImpl::QelIVyrVirtual_MetaClass(),
                   QelCrvFittingToNurbsCrv::QelCrvFittingToNurbsCrv_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMCrvFittingToNurbsCrvImpl, QelIPGMCrvFittingToNurbsCrv,
                   &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass(),
                   QelCrvFittingToNurbsCrv::QelCrvFittingToNurbsCrv_MetaClass());
QEL_DEFINE_WRAPPER(QelIVyrInterproxCrvImpl, QelIVyrInterproxCrv,
                   &QelIVyrVirtualImpl::QelIVyrVirtual_MetaClass(),
                   QelInterproxCrv::QelInterproxCrv_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMInterproxCrvImpl, QelIPGMInterproxCrv,
                   &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass(),
                   QelInterproxCrv::QelInterproxCrv_MetaClass());
QEL_DEFINE_WRAPPER(QelIVyrLissImpl, QelIVyrLiss, &QelIVyrVirtualImpl::QelIVyrVirtual_MetaClass(),
                   QelLiss::QelLiss_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMLissImpl, QelIPGMLiss, &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass(),
                   QelLiss::QelLiss_MetaClass());
QEL_DEFINE_WRAPPER(QelIVyrFrFSmoothingOperImpl, QelIVyrFrFSmoothingOper,
                   &QelIVyrOperatorImpl::QelIVyrOperator_MetaClass(),
                   QelFrFSmoothingOper::QelFrFSmoothingOper_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMFrFSmoothingOperImpl, QelIPGMFrFSmoothingOper,
                   &QelIPGMOperatorImpl::QelIPGMOperator_MetaClass(),
                   QelFrFSmoothingOper::QelFrFSmoothingOper_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMConcatenationCurveImpl, QelIPGMConcatenationCurve,
                   &QelIPGMOperatorImpl::QelIPGMOperator_MetaClass(),
                   QelConcatenationCurve::QelConcatenationCurve_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMFrFCheckGeometricContinuityImpl, QelIPGMFrFCheckGeometricContinuity,
                   &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass(),
                   QelFrFCheckGeometricContinuity::QelFrFCheckGeometricContinuity_MetaClass());
QEL_DEFINE_WRAPPER(
    QelIPGMFrFConversionServicesToSplinesImpl, QelIPGMFrFConversionServicesToSplines,
    &QelIPGMTopOperatorImpl::QelIPGMTopOperator_MetaClass(),
    QelFrFConversionServicesToSplines::QelFrFConversionServicesToSplines_MetaClass());
QEL_DEFINE_WRAPPER(QelIPGMFrFSimilarCurveImpl, QelIPGMFrFSimilarCurve,
                   &QelIPGMGeoOperatorImpl::QelIPGMGeoOperator_MetaClass(),
                   QelFrFSimilarCurve::QelFrFSimilarCurve_MetaClass());

}  // namespace galvorn
