#pragma once

#include "component/wrappers/blocks.h"
#include "galvorn/component/curve_interfaces.h"
#include "galvorn/curve/approximation/splines_of_edges.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/curve/editing/concatenation.h"
#include "galvorn/curve/editing/degree_modification.h"
#include "galvorn/curve/editing/interprox.h"
#include "galvorn/curve/editing/similar_curve.h"
#include "galvorn/curve/fitting/point_smoothing.h"
#include "galvorn/curve/query/geometric_continuity.h"
#include "galvorn/curve/scan/smoothing_operator.h"

// The wrappers of the curve operators.

namespace galvorn {

// ---- Degree modification ----

class QelIVyrCrvDegreeModificationImpl final
    : public QelItfWrapper<QelIVyrCrvDegreeModification, QelCrvDegreeModification> {
  using Base = QelItfWrapper<QelIVyrCrvDegreeModification, QelCrvDegreeModification>;
  QEL_DECLARE_WRAPPER(QelIVyrCrvDegreeModificationImpl, QelIVyrCrvDegreeModification);

  void Run() override { QEL_FORWARD(Run()); }
  void SetDegree(const int& degree) override { QEL_FORWARD(SetDegree(degree)); }
  double GetMaxDeviation() const override { QEL_FORWARD(GetMaxDeviation()); }
};

class QelIPGMCrvDegreeModificationImpl final
    : public QelItfWrapper<QelIPGMCrvDegreeModification, QelCrvDegreeModification> {
  using Base = QelItfWrapper<QelIPGMCrvDegreeModification, QelCrvDegreeModification>;
  QEL_DECLARE_WRAPPER(QelIPGMCrvDegreeModificationImpl, QelIPGMCrvDegreeModification);

  void Run() override { QEL_FORWARD(Run()); }
  void SetDegree(const int& degree) override { QEL_FORWARD(SetDegree(degree)); }
  double GetMaxDeviation() const override { QEL_FORWARD(GetMaxDeviation()); }
  int GetDegree() const override { QEL_FORWARD(GetDegree()); }
  void SetMaxDeviation(double deviation) override { QEL_FORWARD(SetMaxDeviation(deviation)); }
  void SetContinuity(int start, int end) override { QEL_FORWARD(SetContinuity(start, end)); }
};

// ---- Fitting to NURBS ----

class QelIVyrCrvFittingToNurbsCrvImpl final
    : public QelItfWrapper<QelIVyrCrvFittingToNurbsCrv, QelCrvFittingToNurbsCrv> {
  using Base = QelItfWrapper<QelIVyrCrvFittingToNurbsCrv, QelCrvFittingToNurbsCrv>;
  QEL_DECLARE_WRAPPER(QelIVyrCrvFittingToNurbsCrvImpl, QelIVyrCrvFittingToNurbsCrv);

  int Run() override { QEL_FORWARD(Run()); }
  void Set3DOutput() override { QEL_FORWARD(Set3DOutput()); }
  void SetAllowRational(int allowed) override { QEL_FORWARD(SetAllowRational(allowed)); }
  void ForbidPeriodicity() override { QEL_FORWARD(DisablePeriodicity()); }
  void ImposeSameParametrization() override { QEL_FORWARD(ImposeSameParametrization()); }
  void SetInternalMinLength(double length) override { QEL_FORWARD(SetInternalMinLength(length)); }
  void SetMaxDegree(int degree) override { QEL_FORWARD(SetMaxDegree(degree)); }
  void SetMaxArcs(int count) override { QEL_FORWARD(SetMaxArcs(count)); }
  void SetImposedKnotVector(const QelKnotVector* knots) override {
    QEL_FORWARD(ImposeKnotVector(knots));
  }
  double GetMaxDeviation() const override { QEL_FORWARD(GetMaxDeviation()); }
  int IsExactTransformation() const override { QEL_FORWARD(IsExact()); }
  QelCrvParam GetEquivalentParam(const QelCrvParam& param) override {
    QEL_FORWARD(GetEquivalentParam(param));
  }
  QelPNurbs* GetPNurbs() override { QEL_FORWARD(GetPNurbs()); }
  QelNurbsCurve* GetNurbsCurve() override { QEL_FORWARD(GetNurbsCurve()); }
};

class QelIPGMCrvFittingToNurbsCrvImpl final
    : public QelItfWrapper<QelIPGMCrvFittingToNurbsCrv, QelCrvFittingToNurbsCrv> {
  using Base = QelItfWrapper<QelIPGMCrvFittingToNurbsCrv, QelCrvFittingToNurbsCrv>;
  QEL_DECLARE_WRAPPER(QelIPGMCrvFittingToNurbsCrvImpl, QelIPGMCrvFittingToNurbsCrv);

  int Run() override { QEL_FORWARD(Run()); }
  void Set3DOutput() override { QEL_FORWARD(Set3DOutput()); }
  void SetAllowRational(int allowed) override { QEL_FORWARD(SetAllowRational(allowed)); }
  void SetDegree(int degree) override { QEL_FORWARD(SetDegree(degree)); }
  void SetLimits(const QelCrvLimits& limits) override { QEL_FORWARD(SetLimits(limits)); }
  void ForbidPeriodicity() override { QEL_FORWARD(DisablePeriodicity()); }
  void ImposeSameParametrization() override { QEL_FORWARD(ImposeSameParametrization()); }
  void SetTolerance(double deviation) override { QEL_FORWARD(SetMaxDeviation(deviation)); }
  void SetInternalMinLength(double length) override { QEL_FORWARD(SetInternalMinLength(length)); }
  void SetMaxDegree(int degree) override { QEL_FORWARD(SetMaxDegree(degree)); }
  void SetMaxArcs(int count) override { QEL_FORWARD(SetMaxArcs(count)); }
  void ForceFitting() override { QEL_FORWARD(ForceFitting()); }
  void SetImposedKnotVector(const QelKnotVector* knots) override {
    QEL_FORWARD(ImposeKnotVector(knots));
  }
  double GetMaxDeviation() const override { QEL_FORWARD(GetMaxDeviation()); }
  int IsExactTransformation() const override { QEL_FORWARD(IsExact()); }
  QelCrvParam GetEquivalentParam(const QelCrvParam& param) override {
    QEL_FORWARD(GetEquivalentParam(param));
  }
  QelPNurbs* GetPNurbs() override { QEL_FORWARD(GetPNurbs()); }
  QelNurbsCurve* GetNurbsCurve() override { QEL_FORWARD(GetNurbsCurve()); }
  QelFrFNurbsMultiForm* GetLimitedMultiForm() override { QEL_FORWARD(GetLimitedMultiForm()); }
  QelFrFNurbsMultiForm* GetMultiForm() override { QEL_FORWARD(GetMultiForm()); }
  void SetSideContinuity(int order) override { QEL_FORWARD(SetSideContinuity(order)); }
  int CheckResult(int traceLevel) override { QEL_FORWARD(CheckResult(traceLevel)); }
  void SetKindOfFit(int kind) override { QEL_FORWARD(SetKindOfFit(kind)); }
  void DoNotMinimizeNumberOfArcs(int degree) override {
    QEL_FORWARD(SetMaxDegreeWithoutMinimization(degree));
  }
  void SetInternalContinuity(int order) override { QEL_FORWARD(SetInternalContinuity(order)); }
  void SetToleranceIn3D() override { QEL_FORWARD(SetToleranceIn3D()); }
};

// ---- Deformation towards points ----

class QelIVyrInterproxCrvImpl final : public QelItfWrapper<QelIVyrInterproxCrv, QelInterproxCrv> {
  using Base = QelItfWrapper<QelIVyrInterproxCrv, QelInterproxCrv>;
  QEL_DECLARE_WRAPPER(QelIVyrInterproxCrvImpl, QelIVyrInterproxCrv);

  void Run() override { QEL_FORWARD(Run()); }
  void SetTension(double tension) override { QEL_FORWARD(SetTension(tension)); }
  void SetSmoothness(double smoothness) override { QEL_FORWARD(SetSmoothness(smoothness)); }
};

class QelIPGMInterproxCrvImpl final : public QelItfWrapper<QelIPGMInterproxCrv, QelInterproxCrv> {
  using Base = QelItfWrapper<QelIPGMInterproxCrv, QelInterproxCrv>;
  QEL_DECLARE_WRAPPER(QelIPGMInterproxCrvImpl, QelIPGMInterproxCrv);

  void Run() override { QEL_FORWARD(Run()); }
  void SetTension(double tension) override { QEL_FORWARD(SetTension(tension)); }
  void SetSmoothness(double smoothness) override { QEL_FORWARD(SetSmoothness(smoothness)); }
  void SetTolApprox(double tolerance) override { QEL_FORWARD(SetTolApprox(tolerance)); }
};

// ---- Smoothing of N-dimensional points ----

class QelIVyrLissImpl final : public QelItfWrapper<QelIVyrLiss, QelLiss> {
  using Base = QelItfWrapper<QelIVyrLiss, QelLiss>;
  QEL_DECLARE_WRAPPER(QelIVyrLissImpl, QelIVyrLiss);

  void Run() override { QEL_FORWARD(Run()); }
  void SetKnotsAtVertices() override { QEL_FORWARD(SetKnotsAtVertices()); }
  void SetImposedVertices(const int& count, const int* ranks, const int* continuities) override {
    QEL_FORWARD(SetImposedVertices(count, ranks, continuities));
  }
  void SetDegree(const int& degree) override { QEL_FORWARD(SetDegree(degree)); }
  void SetParameters(const double* params) override { QEL_FORWARD(SetParameters(params)); }
  void SetSetOfPoints(QelMathSetOfPointsND* set) override { QEL_FORWARD(SetSetOfPoints(set)); }
  void SetMaxNumberOfArcs(int count) override { QEL_FORWARD(SetMaxNumberOfArcs(count)); }
  QelNurbsCurve* GetNurbsCurve() override { QEL_FORWARD(GetNurbsCurve()); }
  QelPNurbs* GetPNurbs() override { QEL_FORWARD(GetPNurbs()); }
  double GetMaxDeviation() override { QEL_FORWARD(GetMaxDeviation()); }
  const double* GetParameters() override { QEL_FORWARD(GetParameters()); }
};

class QelIPGMLissImpl final : public QelItfWrapper<QelIPGMLiss, QelLiss> {
  using Base = QelItfWrapper<QelIPGMLiss, QelLiss>;
  QEL_DECLARE_WRAPPER(QelIPGMLissImpl, QelIPGMLiss);

  void Run() override { QEL_FORWARD(Run()); }
  void SetKnotsAtVertices() override { QEL_FORWARD(SetKnotsAtVertices()); }
  void SetImposedVertices(const int& count, const int* ranks, const int* continuities) override {
    QEL_FORWARD(SetImposedVertices(count, ranks, continuities));
  }
  void SetDegree(const int& degree) override { QEL_FORWARD(SetDegree(degree)); }
  void SetParameters(const double* params) override { QEL_FORWARD(SetParameters(params)); }
  void AddSetOfPoints(QelMathSetOfPointsND* set, const int& role) override {
    QEL_FORWARD(AddSetOfPoints(set, role));
  }
  void SetSetOfPoints(QelMathSetOfPointsND* set) override { QEL_FORWARD(SetSetOfPoints(set)); }
  void UseTangentNorms() override { QEL_FORWARD(UseTangentNorms()); }
  void SetMaxNumberOfArcs(int count) override { QEL_FORWARD(SetMaxNumberOfArcs(count)); }
  QelNurbsCurve* GetNurbsCurve() override { QEL_FORWARD(GetNurbsCurve()); }
  QelPNurbs* GetPNurbs() override { QEL_FORWARD(GetPNurbs()); }
  QelFrFNurbsMultiForm* GetMultiForm() override { QEL_FORWARD(GetMultiForm()); }
  QelFrFNurbsMultiForm* GetInterpolationMultiForm() override {
    QEL_FORWARD(GetInterpolationMultiForm());
  }
  double GetMaxDeviation() override { QEL_FORWARD(GetMaxDeviation()); }
  const double* GetParameters() override { QEL_FORWARD(GetParameters()); }
  void SetSmoothingWeight(double weight) override { QEL_FORWARD(SetSmoothingWeight(weight)); }
};

// ---- Smoothing of point scans ----

/// The operations that both generations of the scan smoothing forward after their head.
template <class Head>
class QelSmoothingForwards : public Head {
 public:
  void SetTopConstraint(int index, int continuity, QelMathVector* tangent, double tangentNorm,
                        QelMathVector* curvatureVector, double curvature) override {
    QEL_FORWARD(
        SetTopConstraint(index, continuity, tangent, tangentNorm, curvatureVector, curvature));
  }
  void ResetTopConstraint(int index) override { QEL_FORWARD(ResetTopConstraint(index)); }
  void SetConstraint(int index, int continuity, QelMathVector* tangent,
                     double tangentNorm) override {
    QEL_FORWARD(SetConstraint(index, continuity, tangent, tangentNorm));
  }
  void ResetConstraint(int index) override { QEL_FORWARD(ResetConstraint(index)); }
  void SetParamType(QelFrFSmoothingParamType type) override { QEL_FORWARD(SetParamType(type)); }
  void SetDegree(int degree) override { QEL_FORWARD(SetDegree(degree)); }
  void SetMaxDegree(int degree) override { QEL_FORWARD(SetMaxDegree(degree)); }
  void SetParametrization(int count, double* parameters) override {
    QEL_FORWARD(SetParametrization(count, parameters));
  }
  void ImposedCuttingPoints(QelRawCollint& indices, unsigned char interpolate) override {
    QEL_FORWARD(ImposedCuttingPoints(indices, interpolate));
  }
  void SetMaxNumberOfArcs(int maxArcs, int internalContinuity) override {
    QEL_FORWARD(SetMaxNumberOfArcs(maxArcs, internalContinuity));
  }
  void CuttingUntilReachTolerance(unsigned char cutting) override {
    QEL_FORWARD(CuttingUntilReachTolerance(cutting));
  }
  void SetCuttingByCurvatureAnalysis(double ratioThreshold, double localisationRatio,
                                     QelFrFInflexionTreatment treatment,
                                     unsigned char interpolate) override {
    QEL_FORWARD(
        SetCuttingByCurvatureAnalysis(ratioThreshold, localisationRatio, treatment, interpolate));
  }
  void SetCuttingDefault(QelFrFCuttingOption option) override {
    QEL_FORWARD(SetCuttingDefault(option));
  }
  void SetTolerance(double tolerance, QelFrFTestOfConvergence test) override {
    QEL_FORWARD(SetTolerance(tolerance, test));
  }
  void SetSlideIterations(int count) override { QEL_FORWARD(SetSlideIterations(count)); }
  void GetResult(QelListPtrQelCurve& curves) override { QEL_FORWARD(GetResult(curves)); }
  int GetResult(QelCurve**& curves) override { QEL_FORWARD(GetResult(curves)); }
  int GetIndexMaxDeviation(double& maxDeviation) override {
    QEL_FORWARD(GetIndexMaxDeviation(maxDeviation));
  }
  double GetDeviation(int index) override { QEL_FORWARD(GetDeviation(index)); }
  double GetAverageDeviation() override { QEL_FORWARD(GetAverageDeviation()); }
  void GetTangentVect(int index, QelMathVector& tangent) override {
    QEL_FORWARD(GetTangentVect(index, tangent));
  }
  void GetCurvatureVect(int index, double& curvature, QelMathVector& normal) override {
    QEL_FORWARD(GetCurvatureVect(index, curvature, normal));
  }
  void GetParametrization(int& count, double*& parameters) override {
    QEL_FORWARD(GetParametrization(count, parameters));
  }
  void GetGeometricCuttingpoints(QelRawCollint& indices) override {
    QEL_FORWARD(GetGeometricCuttingpoints(indices));
  }
  void GetParametricCuttingpoints(QelRawCollint& indices) override {
    QEL_FORWARD(GetParametricCuttingpoints(indices));
  }

 protected:
  using Head::Head;
};

class QelIVyrFrFSmoothingOperImpl final
    : public QelSmoothingForwards<QelOperatorHead<QelIVyrFrFSmoothingOper, QelFrFSmoothingOper>> {
  using Base = QelSmoothingForwards<QelOperatorHead<QelIVyrFrFSmoothingOper, QelFrFSmoothingOper>>;
  QEL_DECLARE_WRAPPER(QelIVyrFrFSmoothingOperImpl, QelIVyrFrFSmoothingOper);
};

class QelIPGMFrFSmoothingOperImpl final
    : public QelSmoothingForwards<QelOperatorBlock<QelIPGMFrFSmoothingOper, QelFrFSmoothingOper>> {
  using Base = QelSmoothingForwards<QelOperatorBlock<QelIPGMFrFSmoothingOper, QelFrFSmoothingOper>>;
  QEL_DECLARE_WRAPPER(QelIPGMFrFSmoothingOperImpl, QelIPGMFrFSmoothingOper);
};

// ---- Concatenation ----

class QelIPGMConcatenationCurveImpl final
    : public QelOperatorBlock<QelIPGMConcatenationCurve, QelConcatenationCurve> {
  using Base = QelOperatorBlock<QelIPGMConcatenationCurve, QelConcatenationCurve>;
  QEL_DECLARE_WRAPPER(QelIPGMConcatenationCurveImpl, QelIPGMConcatenationCurve);

  void SetTolerance(double tolerance) override { QEL_FORWARD(SetTolerance(tolerance)); }
  int SetSurface(QelSurface* surface) override { QEL_FORWARD(SetSurface(surface)); }
  void GetResult(QelListPtrQelCurve& curves, QelListPtrQelCrvLimits& limits,
                 QelRawCollint& orientations, QelRawCollint& mergeFlags,
                 QelRawCollint& outputIndices) override {
    QEL_FORWARD(GetResult(curves, limits, orientations, mergeFlags, outputIndices));
  }
  void GetMaxDeviation(double& deviation) const override {
    QEL_FORWARD(GetMaxDeviation(deviation));
  }
  void SetGapMode(int mode) override { QEL_FORWARD(SetGapMode(mode)); }
  void GetFirstPassDeviation(double& deviation) const override {
    QEL_FORWARD(GetFirstPassDeviation(deviation));
  }
};

// ---- Continuity check ----

class QelIPGMFrFCheckGeometricContinuityImpl final
    : public QelItfWrapper<QelIPGMFrFCheckGeometricContinuity, QelFrFCheckGeometricContinuity> {
  using Base = QelItfWrapper<QelIPGMFrFCheckGeometricContinuity, QelFrFCheckGeometricContinuity>;
  QEL_DECLARE_WRAPPER(QelIPGMFrFCheckGeometricContinuityImpl, QelIPGMFrFCheckGeometricContinuity);

  void GetResults(double* values) const override { QEL_FORWARD(GetResults(values)); }
  QelCartesianPoint** GetPoints() override { QEL_FORWARD(GetPoints()); }
  void SetCurveOne(const QelCurve* curve, const QelCrvLimits& limits) override {
    QEL_FORWARD(SetCurveOne(curve, limits));
  }
  void SetCurveTwo(const QelCurve* curve, const QelCrvLimits& limits) override {
    QEL_FORWARD(SetCurveTwo(curve, limits));
  }
  void SetContinuityMode(int mode) override { QEL_FORWARD(SetContinuityMode(mode)); }
  void SetNbOfDiscretizedPoints(int count) override {
    QEL_FORWARD(SetNbOfDiscretizedPoints(count));
  }
  void SetCouplingType(int couplingType) override { QEL_FORWARD(SetCouplingType(couplingType)); }
  void SetOrientation(int orientation) override { QEL_FORWARD(SetOrientation(orientation)); }
  void SetDisplay(int display) override { QEL_FORWARD(SetDisplay(display)); }
  void SetSymetricComputation() override { QEL_FORWARD(SetSymetricComputation()); }
  void SetMaxValues(const double* maxDistance, const double* maxNormalAngle,
                    const double* maxCurvature) override {
    QEL_FORWARD(SetMaxValues(maxDistance, maxNormalAngle, maxCurvature));
  }
  void Run() override { QEL_FORWARD(Run()); }
};

// ---- Conversion of edges and wires to splines ----

class QelIPGMFrFConversionServicesToSplinesImpl final
    : public QelTopOperatorBlock<QelIPGMFrFConversionServicesToSplines,
                                 QelFrFConversionServicesToSplines> {
  using Base =
      QelTopOperatorBlock<QelIPGMFrFConversionServicesToSplines, QelFrFConversionServicesToSplines>;
  QEL_DECLARE_WRAPPER(QelIPGMFrFConversionServicesToSplinesImpl,
                      QelIPGMFrFConversionServicesToSplines);

  using Base::GetResult;
  void SetConversioParams(double deviation, int maxArcs, int maxDegree) override {
    QEL_FORWARD(SetConversioParams(deviation, maxArcs, maxDegree));
  }
  void ConstraintsExtremities(int order) override { QEL_FORWARD(ConstraintsExtremities(order)); }
  void SetSharpnessAngle(double angle) override { QEL_FORWARD(SetSharpnessAngle(angle)); }
  void SetDistributionOfPoints(double spacing) override {
    QEL_FORWARD(SetDistributionOfPoints(spacing));
  }
  int RunOperator() override { QEL_FORWARD(RunOperator()); }
  QelBody* GetBody() override { QEL_FORWARD(GetBody()); }
  void GetResult(QelListValQelMathPoint& points) override { QEL_FORWARD(GetResult(points)); }
  void GetResult(QelFrFNurbsMultiForm*& multiform) override { QEL_FORWARD(GetResult(multiform)); }
  void GetResult(QelEdge*& edge) override { QEL_FORWARD(GetResult(edge)); }
};

// ---- Similar curve ----

class QelIPGMFrFSimilarCurveImpl final
    : public QelOperatorBlock<QelIPGMFrFSimilarCurve, QelFrFSimilarCurve> {
  using Base = QelOperatorBlock<QelIPGMFrFSimilarCurve, QelFrFSimilarCurve>;
  QEL_DECLARE_WRAPPER(QelIPGMFrFSimilarCurveImpl, QelIPGMFrFSimilarCurve);

  QelGeoOpTimer* GetTimer() override { QEL_FORWARD(GetTimer()); }
  void SetPointsOnSimilarCurve(const QelSurParam* start, const QelSurParam* end) override {
    QEL_FORWARD(SetPointsOnSimilarCurve(start, end));
  }
  void SetPointsOnSimilarCurve(const QelMathPoint* start, const QelMathPoint* end) override {
    QEL_FORWARD(SetPointsOnSimilarCurve(start, end));
  }
  void SetTgtsOnSimilarCurve(const QelMathVector* start, const QelMathVector* end,
                             int freeMode) override {
    QEL_FORWARD(SetTgtsOnSimilarCurve(start, end, freeMode));
  }
  void SetCvtsOnSimilarCurve(const QelMathVector* start, const QelMathVector* end, int freeMode,
                             int startMode, int endMode, double startScalar, double endScalar,
                             const QelMathVector* startDirection,
                             const QelMathVector* endDirection) override {
    QEL_FORWARD(SetCvtsOnSimilarCurve(start, end, freeMode, startMode, endMode, startScalar,
                                      endScalar, startDirection, endDirection));
  }
  void SetTorsOnSimilarCurve(const QelMathVector* start, const QelMathVector* end,
                             int freeMode) override {
    QEL_FORWARD(SetTorsOnSimilarCurve(start, end, freeMode));
  }
  void SetAlwaysReNormExtTgt(int active) override { QEL_FORWARD(SetAlwaysReNormExtTgt(active)); }
  void SetCurvilinearTarget(int active) override { QEL_FORWARD(SetCurvilinearTarget(active)); }
  void SetCuspControl(int active) override { QEL_FORWARD(SetCuspControl(active)); }
  void SetMFForSimilar(const QelFrFNurbsMultiForm* multiform, int curveCount) override {
    QEL_FORWARD(SetMFForSimilar(multiform, curveCount));
  }
  void SetMatrixChangeKnotVectorComputation(bool active) override {
    QEL_FORWARD(SetMatrixChangeKnotVectorComputation(active));
  }
  void SetComputeDeformation(bool active) override { QEL_FORWARD(SetComputeDeformation(active)); }
  int SetNormalReparametrisationForC1Mode(int active) override {
    QEL_FORWARD(SetNormalReparametrisationForC1Mode(active));
  }
  void GetSimilarCurve(QelListPtrQelCurve& curves, QelListPtrQelCrvLimits& limits,
                       QelRawCollint& orientations) override {
    QEL_FORWARD(GetSimilarCurve(curves, limits, orientations));
  }
  double GetDeformation() const override { QEL_FORWARD(GetDeformation()); }
  QelFrFNurbsMultiForm* GetMFForSimilar() const override { QEL_FORWARD(GetMFForSimilar()); }
};

}  // namespace galvorn
