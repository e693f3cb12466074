#pragma once

#include "component/wrappers/blocks.h"
#include "galvorn/component/object_interfaces.h"
#include "galvorn/core/object.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

// The wrappers of the free-form objects.

namespace galvorn {

class QelIPGMFrFObjectVirtualImpl final
    : public QelItfWrapper<QelIPGMFrFObjectVirtual, QelFrFObjectVirtual> {
  using Base = QelItfWrapper<QelIPGMFrFObjectVirtual, QelFrFObjectVirtual>;
  QEL_DECLARE_WRAPPER(QelIPGMFrFObjectVirtualImpl, QelIPGMFrFObjectVirtual);
};

class QelIPGMFrFObjectImpl final : public QelObjectBlock<QelIPGMFrFObject, QelFrFObject> {
  using Base = QelObjectBlock<QelIPGMFrFObject, QelFrFObject>;
  QEL_DECLARE_WRAPPER(QelIPGMFrFObjectImpl, QelIPGMFrFObject);
};

class QelIPGMFrFCouplingImpl final : public QelObjectBlock<QelIPGMFrFCoupling, QelFrFCoupling> {
  using Base = QelObjectBlock<QelIPGMFrFCoupling, QelFrFCoupling>;
  QEL_DECLARE_WRAPPER(QelIPGMFrFCouplingImpl, QelIPGMFrFCoupling);

  void GetCouplingType(int& type) const override { QEL_FORWARD(GetCouplingType(type)); }
  int GetNbGuides() const override { QEL_FORWARD(GetNbGuides()); }
  QelFrFCompositeCurve* GetGuide(int i) const override { QEL_FORWARD(GetGuide(i)); }
  int GetGuideOrientation(int i) const override { QEL_FORWARD(GetGuideOrientation(i)); }
  void SetGuideOrientation(int i, int orientation) override {
    QEL_FORWARD(SetGuideOrientation(i, orientation));
  }
  int GetGuideDomainOrder(int i) const override { QEL_FORWARD(GetGuideDomainOrder(i)); }
  void SetGuideDomainOrder(int i, int order) override {
    QEL_FORWARD(SetGuideDomainOrder(i, order));
  }
  int SetMappingOptions(int mode, const int* options1, const int* options2) override {
    QEL_FORWARD(SetMappingOptions(mode, options1, options2));
  }
  double ComputeMapping() override { QEL_FORWARD(ComputeMapping()); }
  const double* GetParamRange() override { QEL_FORWARD(GetParamRange()); }
  int SetDomains(const QelMathInterval* domains, int n, const QelRawCollint& lowCurves,
                 const QelRawCollint& highCurves) override {
    QEL_FORWARD(SetDomains(domains, n, lowCurves, highCurves));
  }
  void SetCurrentDomain(int d) override { QEL_FORWARD(SetCurrentDomain(d)); }
  int GetCurrentDomain() const override { QEL_FORWARD(GetCurrentDomain()); }
  void SetC1Cuts(const QelRawCollint& cutDomains, unsigned char flag) override {
    QEL_FORWARD(SetC1Cuts(cutDomains, flag));
  }
  void GetC1Cuts(QelRawCollint& cutDomains, int& status) override {
    QEL_FORWARD(GetC1Cuts(cutDomains, status));
  }
  void SetCurrentPiece(int k) override { QEL_FORWARD(SetCurrentPiece(k)); }
  int GetCurrentPiece() const override { QEL_FORWARD(GetCurrentPiece()); }
  void ComputeC1Cuts(int continuity, QelRawColldouble& params, QelRawCollint& domains,
                     int guideSelection, int domainSelection) override {
    QEL_FORWARD(ComputeC1Cuts(continuity, params, domains, guideSelection, domainSelection));
  }
  void SortCuts(int orientation, double paramTolerance, QelRawCollint& domains,
                QelRawColldouble& params) override {
    QEL_FORWARD(SortCuts(orientation, paramTolerance, domains, params));
  }
  bool EvalAllGuides(const QelFrFCCvParam& spinePosition, QelFrFCCvParam* positions) override {
    QEL_FORWARD(EvalAllGuides(spinePosition, positions));
  }
  bool EvalGuide(const QelFrFCCvParam& spinePosition, int i, QelFrFCCvParam& position) override {
    QEL_FORWARD(EvalGuide(spinePosition, i, position));
  }
  bool EvalGuideWithDerivatives(double w, int i, QelFrFCCvParam& position, double* first,
                                double* second) override {
    QEL_FORWARD(EvalGuideWithDerivatives(w, i, position, first, second));
  }
  bool EvalAllGuidesWithDerivatives(double w, QelFrFCCvParam* positions, double* first,
                                    double* second) override {
    QEL_FORWARD(EvalAllGuidesWithDerivatives(w, positions, first, second));
  }
  bool GetAllCcvParamsOnGuide(double w, int i, QelRawCollPV& positions) override {
    QEL_FORWARD(GetAllCcvParamsOnGuide(w, i, positions));
  }
  bool GetCcvParamOnGuide(double w, int i, QelFrFCCvParam& position,
                          const QelMathPoint* nearPoint) override {
    QEL_FORWARD(GetCcvParamOnGuide(w, i, position, nearPoint));
  }
  bool TryGetCrvParamOnGuide(double w, int i, unsigned char* notFound, int& curve,
                             QelCrvParam& param) override {
    QEL_FORWARD(TryGetCrvParamOnGuide(w, i, notFound, curve, param));
  }
  bool GetCrvParamOnGuide(double w, int i, int& curve, QelCrvParam& param) override {
    QEL_FORWARD(GetCrvParamOnGuide(w, i, curve, param));
  }
  void GetCcvParamsOnAllGuides(double w, QelFrFCCvParam* positions) override {
    QEL_FORWARD(GetCcvParamsOnAllGuides(w, positions));
  }
  void GetCrvParamsOnAllGuides(double w, int* curves, QelCrvParam* params) override {
    QEL_FORWARD(GetCrvParamsOnAllGuides(w, curves, params));
  }
  bool GetCouplingParam(int i, int curve, const QelCrvParam& param, double& w) override {
    QEL_FORWARD(GetCouplingParam(i, curve, param, w));
  }
  void GetPlane(QelMathPlane& plane) override { QEL_FORWARD(GetPlane(plane)); }
  void SetContinuationMode(unsigned char on) override { QEL_FORWARD(SetContinuationMode(on)); }
  QelFrFCCvLimits* GetGuideLimits() override { QEL_FORWARD(GetGuideLimits()); }
  void SetImposedPoints(int n, QelFrFCCvParam** points) override {
    QEL_FORWARD(SetImposedPoints(n, points));
  }
  void SetImposedPointsByCrvParams(int n, int** curves, QelCrvParam** params) override {
    QEL_FORWARD(SetImposedPointsByCrvParams(n, curves, params));
  }
  void ImposeCurveJunctions() override { QEL_FORWARD(ImposeCurveJunctions()); }
  void AddImposedPoint(QelFrFCCvParam* point) override { QEL_FORWARD(AddImposedPoint(point)); }
  QelFrFCCvParam* GetImposedPoint(int k) override { QEL_FORWARD(GetImposedPoint(k)); }
  QelFrFCCvParam** GetImposedPoints() override { QEL_FORWARD(GetImposedPoints()); }
  void RemoveAllImposedPoints() override { QEL_FORWARD(RemoveAllImposedPoints()); }
  void RemoveImposedPoint(int k) override { QEL_FORWARD(RemoveImposedPoint(k)); }
  void ReplaceImposedPoint(int k, QelFrFCCvParam* point) override {
    QEL_FORWARD(ReplaceImposedPoint(k, point));
  }
  int GetNbImposedPoints() const override { QEL_FORWARD(GetNbImposedPoints()); }
  void GetImposedParams(int& n, double*& params) override {
    QEL_FORWARD(GetImposedParams(n, params));
  }
  QelFrFCompositeCurveMapping** GetCompositeCurveMappings() override {
    QEL_FORWARD(GetCompositeCurveMappings());
  }
  void SetGuidesLimits(const QelFrFCCvLimits* limits) override {
    QEL_FORWARD(SetGuidesLimits(limits));
  }
  void SetGuideLimit(int i, int end, const QelFrFCCvParam& position) override {
    QEL_FORWARD(SetGuideLimit(i, end, position));
  }
  void SetContinuityOptions(int first, int second) override {
    QEL_FORWARD(SetContinuityOptions(first, second));
  }
  bool SetSmoothMapping(int on) override { QEL_FORWARD(SetSmoothMapping(on)); }
  void ClearImposedPoints() override { QEL_FORWARD(ClearImposedPoints()); }
  QelLaw** CreateMappingLaws() override { QEL_FORWARD(CreateMappingLaws()); }
  void SetGuideLaws(QelLaw** laws) override { QEL_FORWARD(SetGuideLaws(laws)); }
};

class QelIPGMFrFMovingFrameImpl final
    : public QelObjectBlock<QelIPGMFrFMovingFrame, QelFrFMovingFrame> {
  using Base = QelObjectBlock<QelIPGMFrFMovingFrame, QelFrFMovingFrame>;
  QEL_DECLARE_WRAPPER(QelIPGMFrFMovingFrameImpl, QelIPGMFrFMovingFrame);

  int IsOfType(int type) const override { QEL_FORWARD(IsOfType(type)); }
  int GetType() const override { QEL_FORWARD(GetType()); }
  void SetCcvMasterGuide(const QelFrFCompositeCurve* spine) override {
    QEL_FORWARD(SetCcvMasterGuide(spine));
  }
  QelFrFCompositeCurve* GetCcvMasterGuide() const override { QEL_FORWARD(GetCcvMasterGuide()); }
  void SetDominantGuideIndex(int index) override { QEL_FORWARD(SetDominantGuideIndex(index)); }
  void SetViewingDirection(const QelMathDirection& direction) override {
    QEL_FORWARD(SetViewingDirection(direction));
  }
  const QelMathDirection* GetViewingDirection() override { QEL_FORWARD(GetViewingDirection()); }
  const QelMathDirection* CopyViewingDirection(int domainNumber, QelMathDirection& out) override {
    QEL_FORWARD(CopyViewingDirection(domainNumber, out));
  }
  QelMovingFrameStruct GetMovingFrameStruct() override { QEL_FORWARD(GetMovingFrameStruct()); }
  void SetSmoothingMode(int mode) override { QEL_FORWARD(SetSmoothingMode(mode)); }
  void SetSmoothingValue(double value) override { QEL_FORWARD(SetSmoothingValue(value)); }
  int GetSmoothingMode() const override { QEL_FORWARD(GetSmoothingMode()); }
  double GetSmoothingValue() const override { QEL_FORWARD(GetSmoothingValue()); }
  void SetMovingDomain(const double* lowHigh) override { QEL_FORWARD(SetMovingDomain(lowHigh)); }
  const double* GetMovingDomain() const override { QEL_FORWARD(GetMovingDomain()); }
  const QelMathInterval* GetDomain(int i) const override { QEL_FORWARD(GetDomain(i)); }
  double GetParameterLength() override { QEL_FORWARD(GetParameterLength()); }
  int GetNbDomains() const override { QEL_FORWARD(GetNbDomains()); }
  void SetDomains(const QelMathInterval* domains, int n, const int* crvIndexLow,
                  const int* crvIndexHigh) override {
    QEL_FORWARD(SetDomains(domains, n, crvIndexLow, crvIndexHigh));
  }
  void SetCurrentDomain(int i) override { QEL_FORWARD(SetCurrentDomain(i)); }
  int GetCurrentDomain() const override { QEL_FORWARD(GetCurrentDomain()); }
  void ComputeMovingDomain(QelGeoFactory* factory, const QelMathPoint& start,
                           const QelMathPoint& end) override {
    QEL_FORWARD(ComputeMovingDomain(factory, start, end));
  }
  void SetCoupling(QelFrFCoupling* coupling) override { QEL_FORWARD(SetCoupling(coupling)); }
  void UseCouplingParameter() override { QEL_FORWARD(UseCouplingParameter()); }
  int GetSpinePlane(QelMathPlane& plane) override { QEL_FORWARD(GetSpinePlane(plane)); }
  void SetExtrapolatedVertices(const QelRawCollint* vertices) override {
    QEL_FORWARD(SetExtrapolatedVertices(vertices));
  }
  void GetSpineDiscontinuities(QelRawCollint& curveIndices, QelRawColldouble& params) override {
    QEL_FORWARD(GetSpineDiscontinuities(curveIndices, params));
  }
  QelFrFCompositeCurveMapping* GetSpineMapping() override { QEL_FORWARD(GetSpineMapping()); }
  void GetCcvParam(double w, QelFrFCCvParam& position) override {
    QEL_FORWARD(GetCcvParam(w, position));
  }
  int GetFrameParam(const QelFrFCCvParam& position, double& w) override {
    QEL_FORWARD(GetFrameParam(position, w));
  }
  void ComputeAxisSystem(double w, QelMathPoint& origin, QelMathVector& e1, QelMathVector& e2,
                         QelMathVector& e3) override {
    QEL_FORWARD(ComputeAxisSystem(w, origin, e1, e2, e3));
  }
  void GetAxisSystemAtCcvParam(const QelFrFCCvParam& position, QelMathAxis& axis) override {
    QEL_FORWARD(GetAxisSystemAtCcvParam(position, axis));
  }
  void GetAxisSystem(double w, QelMathAxis& axis) override { QEL_FORWARD(GetAxisSystem(w, axis)); }
  bool GetAxisSystemDerivatives(double w, QelMathAxis& axis, QelMathAxis* first,
                                QelMathAxis* second) override {
    QEL_FORWARD(GetAxisSystemDerivatives(w, axis, first, second));
  }
  QelMathTransformation* CreateTransformationFromAxis(double w) override {
    QEL_FORWARD(CreateTransformationFromAxis(w));
  }
  QelMathTransformation* CreateTransformationToAxis(double w) override {
    QEL_FORWARD(CreateTransformationToAxis(w));
  }
  QelMathPlane* CreatePlane(double w) override { QEL_FORWARD(CreatePlane(w)); }
  QelMathPoint GetSpinePoint(double w) override { QEL_FORWARD(GetSpinePoint(w)); }
  bool GetPointAndNormalDerivatives(double w, QelMathPoint* point, QelMathVector* normal,
                                    QelMathVector* pointFirst, QelMathVector* normalFirst,
                                    QelMathVector* pointSecond,
                                    QelMathVector* normalSecond) override {
    QEL_FORWARD(GetPointAndNormalDerivatives(w, point, normal, pointFirst, normalFirst, pointSecond,
                                             normalSecond));
  }
  void ProjectPointMultiWithTolerance(QelGeoFactory* factory, const QelMathPoint& point, int& count,
                                      double*& params, int curveIndex, double tolerance) override {
    QEL_FORWARD(
        ProjectPointMultiWithTolerance(factory, point, count, params, curveIndex, tolerance));
  }
  void ProjectPointMultiCcvParams(QelGeoFactory* factory, const QelMathPoint& point, int& count,
                                  QelFrFCCvParam*& positions) override {
    QEL_FORWARD(ProjectPointMultiCcvParams(factory, point, count, positions));
  }
  void ProjectPointMultiParams(QelGeoFactory* factory, const QelMathPoint& point, int& count,
                               double*& params) override {
    QEL_FORWARD(ProjectPointMultiParams(factory, point, count, params));
  }
  void GetAxisSystemAtPoint(QelGeoFactory* factory, const QelMathPoint& point, QelMathAxis& axis,
                            int& ok) override {
    QEL_FORWARD(GetAxisSystemAtPoint(factory, point, axis, ok));
  }
  double ProjectPointSingleParam(QelGeoFactory* factory, const QelMathPoint& point,
                                 int& ok) override {
    QEL_FORWARD(ProjectPointSingleParam(factory, point, ok));
  }
  void SetFrFTopologyCallBacks(QelFrFTopologyCallBacks* callBacks) override {
    QEL_FORWARD(SetFrFTopologyCallBacks(callBacks));
  }
};

}  // namespace galvorn
