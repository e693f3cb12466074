#include <gtest/gtest.h>

#include <vector>

#include "component/wrappers/curve_wrappers.h"
#include "component/wrappers/mapping_wrappers.h"
#include "component/wrappers/object_wrappers.h"
#include "component/wrappers/root_wrappers.h"
#include "component/wrappers/surface_wrappers.h"
#include "galvorn/component/library.h"
#include "galvorn/component/object_builders.h"
#include "galvorn/platform/base/dictionary.h"

namespace galvorn {
namespace {

TEST(StartUp, TheDictionaryAnswersBothBuildersUnderTheirLateType) {
  QelRef<QelIPGMGalvornOpeItfBldr1> first = QelRef<QelIPGMGalvornOpeItfBldr1>::Adopt(
      QelDictionary::Create<QelIPGMGalvornOpeItfBldr1>("QelVyrObjectBuilder"));
  QelRef<QelIPGMGalvornOpeItfBldr2> second = QelRef<QelIPGMGalvornOpeItfBldr2>::Adopt(
      QelDictionary::Create<QelIPGMGalvornOpeItfBldr2>("QelVyrObjectBuilder"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_STREQ(first->IsA(), "QelIPGMGalvornOpeItfBldr1Impl");
  EXPECT_STREQ(second->IsA(), "QelIPGMGalvornOpeItfBldr2Impl");
  EXPECT_TRUE(first->IsAKindOf("QelIPGMGalvornOpeItfBldr1"));
  EXPECT_FALSE(first->IsAKindOf("QelIPGMGalvornOpeItfBldr2"));
  EXPECT_EQ(first->GetMetaObject()->GetKind(), QelClassAdapter);

  EXPECT_EQ(QelDictionary::Create<QelIPGMGalvornOpeItfBldr1>("QelNull"), nullptr);
  EXPECT_EQ(QelDictionary::Create<QelIPGMGalvornOpeItfBldr2>("QelFrFOpStreamFactory"), nullptr);
}

TEST(StartUp, TheLibraryRecordHoldsThreeOnes) {
  EXPECT_EQ(QelVyrLibrary[0], 1);
  EXPECT_EQ(QelVyrLibrary[1], 1);
  EXPECT_EQ(QelVyrLibrary[2], 1);
}

struct WrapperRow {
  const char* name;
  IID iid;
  const QelVyrVirtualMetaClass& handled;
  const QelVyrItfMetaClass& wrapper;
  const QelVyrItfMetaClass* parent;
};

/// The interfaces of the virtual objects, the operators and the mappings that others derive from.
std::vector<WrapperRow> BaseInterfaceRows() {
  return {
      {"IVyrVirtual", IID_QelIVyrVirtual, QelVyrVirtual::StaticMetaClass(),
       QelIVyrVirtualImpl::QelIVyrVirtual_MetaClass(), nullptr},
      {"IPGMVirtual", IID_QelIPGMVirtual, QelVyrVirtual::StaticMetaClass(),
       QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass(), nullptr},
      {"IVyrOperator", IID_QelIVyrOperator, QelVyrOperator::StaticMetaClass(),
       QelIVyrOperatorImpl::QelIVyrOperator_MetaClass(),
       &QelIVyrVirtualImpl::QelIVyrVirtual_MetaClass()},
      {"IPGMOperator", IID_QelIPGMOperator, QelVyrOperator::StaticMetaClass(),
       QelIPGMOperatorImpl::QelIPGMOperator_MetaClass(),
       &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass()},
      {"IPGMGeoOperator", IID_QelIPGMGeoOperator, QelGeoOperator::StaticMetaClass(),
       QelIPGMGeoOperatorImpl::QelIPGMGeoOperator_MetaClass(),
       &QelIPGMOperatorImpl::QelIPGMOperator_MetaClass()},
      {"IPGMTopOperator", IID_QelIPGMTopOperator, QelTopOperator::StaticMetaClass(),
       QelIPGMTopOperatorImpl::QelIPGMTopOperator_MetaClass(),
       &QelIPGMOperatorImpl::QelIPGMOperator_MetaClass()},
      {"IPGMSurTo2DGlobalMapping", IID_QelIPGMSurTo2DGlobalMapping,
       QelSurTo2DGlobalMapping::StaticMetaClass(),
       QelIPGMSurTo2DGlobalMappingImpl::QelIPGMSurTo2DGlobalMapping_MetaClass(),
       &QelIPGMOperatorImpl::QelIPGMOperator_MetaClass()},
      {"IPGMSurTo2DMapping", IID_QelIPGMSurTo2DMapping, QelSurTo2DMapping::StaticMetaClass(),
       QelIPGMSurTo2DMappingImpl::QelIPGMSurTo2DMapping_MetaClass(),
       &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass()},
  };
}

/// The operators' `IVyr` interfaces.
std::vector<WrapperRow> VyrOperatorRows() {
  return {
      {"IVyrCrvDegreeModification", IID_QelIVyrCrvDegreeModification,
       QelCrvDegreeModification::StaticMetaClass(),
       QelIVyrCrvDegreeModificationImpl::QelIVyrCrvDegreeModification_MetaClass(),
       &QelIVyrVirtualImpl::QelIVyrVirtual_MetaClass()},
      {"IVyrCrvFittingToNurbsCrv", IID_QelIVyrCrvFittingToNurbsCrv,
       QelCrvFittingToNurbsCrv::StaticMetaClass(),
       QelIVyrCrvFittingToNurbsCrvImpl::QelIVyrCrvFittingToNurbsCrv_MetaClass(),
       &QelIVyrVirtualImpl::QelIVyrVirtual_MetaClass()},
      {"IVyrFrFSmoothingOper", IID_QelIVyrFrFSmoothingOper, QelFrFSmoothingOper::StaticMetaClass(),
       QelIVyrFrFSmoothingOperImpl::QelIVyrFrFSmoothingOper_MetaClass(),
       &QelIVyrOperatorImpl::QelIVyrOperator_MetaClass()},
      {"IVyrInterproxCrv", IID_QelIVyrInterproxCrv, QelInterproxCrv::StaticMetaClass(),
       QelIVyrInterproxCrvImpl::QelIVyrInterproxCrv_MetaClass(),
       &QelIVyrVirtualImpl::QelIVyrVirtual_MetaClass()},
      {"IVyrInterproxSur", IID_QelIVyrInterproxSur, QelInterproxSur::StaticMetaClass(),
       QelIVyrInterproxSurImpl::QelIVyrInterproxSur_MetaClass(),
       &QelIVyrVirtualImpl::QelIVyrVirtual_MetaClass()},
      {"IVyrLiss", IID_QelIVyrLiss, QelLiss::StaticMetaClass(),
       QelIVyrLissImpl::QelIVyrLiss_MetaClass(), &QelIVyrVirtualImpl::QelIVyrVirtual_MetaClass()},
      {"IVyrSurDegreeModification", IID_QelIVyrSurDegreeModification,
       QelSurDegreeModification::StaticMetaClass(),
       QelIVyrSurDegreeModificationImpl::QelIVyrSurDegreeModification_MetaClass(),
       &QelIVyrVirtualImpl::QelIVyrVirtual_MetaClass()},
      {"IVyrSurFittingToNurbsSur", IID_QelIVyrSurFittingToNurbsSur,
       QelSurFittingToNurbsSur::StaticMetaClass(),
       QelIVyrSurFittingToNurbsSurImpl::QelIVyrSurFittingToNurbsSur_MetaClass(),
       &QelIVyrVirtualImpl::QelIVyrVirtual_MetaClass()},
  };
}

/// The operators' and the frame objects' `IPGM` interfaces.
std::vector<WrapperRow> PgmOperatorRows() {
  return {
      {"IPGMConcatenationCurve", IID_QelIPGMConcatenationCurve,
       QelConcatenationCurve::StaticMetaClass(),
       QelIPGMConcatenationCurveImpl::QelIPGMConcatenationCurve_MetaClass(),
       &QelIPGMOperatorImpl::QelIPGMOperator_MetaClass()},
      {"IPGMCrvDegreeModification", IID_QelIPGMCrvDegreeModification,
       QelCrvDegreeModification::StaticMetaClass(),
       QelIPGMCrvDegreeModificationImpl::QelIPGMCrvDegreeModification_MetaClass(),
       &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass()},
      {"IPGMCrvFittingToNurbsCrv", IID_QelIPGMCrvFittingToNurbsCrv,
       QelCrvFittingToNurbsCrv::StaticMetaClass(),
       QelIPGMCrvFittingToNurbsCrvImpl::QelIPGMCrvFittingToNurbsCrv_MetaClass(),
       &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass()},
      {"IPGMFrFCheckGeometricContinuity", IID_QelIPGMFrFCheckGeometricContinuity,
       QelFrFCheckGeometricContinuity::StaticMetaClass(),
       QelIPGMFrFCheckGeometricContinuityImpl::QelIPGMFrFCheckGeometricContinuity_MetaClass(),
       &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass()},
      {"IPGMFrFConversionServicesToSplines", IID_QelIPGMFrFConversionServicesToSplines,
       QelFrFConversionServicesToSplines::StaticMetaClass(),
       QelIPGMFrFConversionServicesToSplinesImpl::QelIPGMFrFConversionServicesToSplines_MetaClass(),
       &QelIPGMTopOperatorImpl::QelIPGMTopOperator_MetaClass()},
      {"IPGMFrFCoupling", IID_QelIPGMFrFCoupling, QelFrFCoupling::StaticMetaClass(),
       QelIPGMFrFCouplingImpl::QelIPGMFrFCoupling_MetaClass(),
       &QelIPGMFrFObjectImpl::QelIPGMFrFObject_MetaClass()},
      {"IPGMFrFMovingFrame", IID_QelIPGMFrFMovingFrame, QelFrFMovingFrame::StaticMetaClass(),
       QelIPGMFrFMovingFrameImpl::QelIPGMFrFMovingFrame_MetaClass(),
       &QelIPGMFrFObjectImpl::QelIPGMFrFObject_MetaClass()},
      {"IPGMFrFObject", IID_QelIPGMFrFObject, QelFrFObject::StaticMetaClass(),
       QelIPGMFrFObjectImpl::QelIPGMFrFObject_MetaClass(),
       &QelIPGMFrFObjectVirtualImpl::QelIPGMFrFObjectVirtual_MetaClass()},
      {"IPGMFrFObjectVirtual", IID_QelIPGMFrFObjectVirtual, QelFrFObjectVirtual::StaticMetaClass(),
       QelIPGMFrFObjectVirtualImpl::QelIPGMFrFObjectVirtual_MetaClass(),
       &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass()},
      {"IPGMFrFSimilarCurve", IID_QelIPGMFrFSimilarCurve, QelFrFSimilarCurve::StaticMetaClass(),
       QelIPGMFrFSimilarCurveImpl::QelIPGMFrFSimilarCurve_MetaClass(),
       &QelIPGMGeoOperatorImpl::QelIPGMGeoOperator_MetaClass()},
      {"IPGMFrFSmoothingOper", IID_QelIPGMFrFSmoothingOper, QelFrFSmoothingOper::StaticMetaClass(),
       QelIPGMFrFSmoothingOperImpl::QelIPGMFrFSmoothingOper_MetaClass(),
       &QelIPGMOperatorImpl::QelIPGMOperator_MetaClass()},
      {"IPGMInterproxCrv", IID_QelIPGMInterproxCrv, QelInterproxCrv::StaticMetaClass(),
       QelIPGMInterproxCrvImpl::QelIPGMInterproxCrv_MetaClass(),
       &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass()},
      {"IPGMInterproxSur", IID_QelIPGMInterproxSur, QelInterproxSur::StaticMetaClass(),
       QelIPGMInterproxSurImpl::QelIPGMInterproxSur_MetaClass(),
       &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass()},
      {"IPGMLiss", IID_QelIPGMLiss, QelLiss::StaticMetaClass(),
       QelIPGMLissImpl::QelIPGMLiss_MetaClass(), &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass()},
      {"IPGMSurDegreeModification", IID_QelIPGMSurDegreeModification,
       QelSurDegreeModification::StaticMetaClass(),
       QelIPGMSurDegreeModificationImpl::QelIPGMSurDegreeModification_MetaClass(),
       &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass()},
      {"IPGMSurFittingToNurbsSur", IID_QelIPGMSurFittingToNurbsSur,
       QelSurFittingToNurbsSur::StaticMetaClass(),
       QelIPGMSurFittingToNurbsSurImpl::QelIPGMSurFittingToNurbsSur_MetaClass(),
       &QelIPGMVirtualImpl::QelIPGMVirtual_MetaClass()},
      {"IPGMSurTo2DGlobalDevDevMapping", IID_QelIPGMSurTo2DGlobalDevDevMapping,
       QelSurTo2DGlobalDevDevMapping::StaticMetaClass(),
       QelIPGMSurTo2DGlobalDevDevMappingImpl::QelIPGMSurTo2DGlobalDevDevMapping_MetaClass(),
       &QelIPGMSurTo2DGlobalMappingImpl::QelIPGMSurTo2DGlobalMapping_MetaClass()},
      {"IPGMSurTo2DGlobalDevProjMapping", IID_QelIPGMSurTo2DGlobalDevProjMapping,
       QelSurTo2DGlobalDevProjMapping::StaticMetaClass(),
       QelIPGMSurTo2DGlobalDevProjMappingImpl::QelIPGMSurTo2DGlobalDevProjMapping_MetaClass(),
       &QelIPGMSurTo2DGlobalMappingImpl::QelIPGMSurTo2DGlobalMapping_MetaClass()},
  };
}

// Every interface finds the wrapper of its handled class, for that class and for a class derived
// from it; the chain of parents is the one of the interfaces.
TEST(StartUp, EachInterfaceFindsTheWrapperOfItsHandledClass) {
  for (const std::vector<WrapperRow>& rows :
       {BaseInterfaceRows(), VyrOperatorRows(), PgmOperatorRows()}) {
    for (const WrapperRow& row : rows) {
      SCOPED_TRACE(row.name);
      const QelVyrVirtualMetaClass derived("DerivedForTheTest", &row.handled, 8);
      EXPECT_EQ(QelVyrItfMetaClass::Find(row.handled, row.iid), &row.wrapper);
      EXPECT_EQ(QelVyrItfMetaClass::Find(derived, row.iid), &row.wrapper);
      EXPECT_EQ(row.wrapper.GetIID(), row.iid);
      EXPECT_EQ(&row.wrapper.GetHandledClass(), &row.handled);
      EXPECT_EQ(row.wrapper.GetParent(), row.parent);
    }
  }
  // An interface of a class that does not derive from the handled one finds nothing.
  EXPECT_EQ(QelVyrItfMetaClass::Find(QelLiss::StaticMetaClass(), IID_QelIPGMCrvFittingToNurbsCrv),
            nullptr);
}

}  // namespace
}  // namespace galvorn
