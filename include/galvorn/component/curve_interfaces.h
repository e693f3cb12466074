/*
 * Declares the abstract operations through which curve operators are driven once a creator has
 * handed them out: degree change, fitting to NURBS, deformation, smoothing, concatenation,
 * continuity check, spline conversion and similar curves. The intended path is to set options, run
 * the operator, then read deviations and resulting geometry. The first four of these families
 * exist as two parallel interfaces, `QelIVyr...` and `QelIPGM...`, which do not derive from one
 * another, so a change to a shared operation has to be made on both sides. The operations are pure
 * virtual and the state stays behind them; their declaration order fixes the layout that compiled
 * clients rely on.
 */
#pragma once

#include "galvorn/component/root_interfaces.h"
#include "galvorn/curve/scan/smoothing_types.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/forward.h"

// The interfaces of the curve operators. Each operation does what the operation of the same name
// of the handled class does (`QelCrvDegreeModification` for `QelIVyrCrvDegreeModification`, and
// so on); where a name differs, the comment names the handled operation.

namespace galvorn {

// Forward declarations suffice because the operations use these types through pointers and
// references. A caller that looks inside a result, or fills a list of `QelMathPoint` values, has
// to include the full type itself.
class QelCartesianPoint;
class QelCldScan;
class QelFrFNurbsMultiForm;
class QelKnotVector;
class QelMathPoint;
class QelMathSetOfPointsND;
class QelMathVector;
class QelNurbsCurve;
class QelSurface;
using QelListPtrQelCurve = QelList<QelCurve*>;
using QelListPtrQelCrvLimits = QelList<QelCrvLimits*>;
using QelListValQelMathPoint = QelList<QelMathPoint>;

// The identifier is computed at compile time from the quoted text, so the text is the contract:
// changing it yields another identifier, and lookups with the old one no longer match. `inline`
// makes each constant a single object across the program.
inline constexpr IID IID_QelIVyrCrvDegreeModification =
    GUID::FromName("QelIVyrCrvDegreeModification");
inline constexpr IID IID_QelIPGMCrvDegreeModification =
    GUID::FromName("QelIPGMCrvDegreeModification");
inline constexpr IID IID_QelIVyrCrvFittingToNurbsCrv =
    GUID::FromName("QelIVyrCrvFittingToNurbsCrv");
inline constexpr IID IID_QelIPGMCrvFittingToNurbsCrv =
    GUID::FromName("QelIPGMCrvFittingToNurbsCrv");
inline constexpr IID IID_QelIVyrInterproxCrv = GUID::FromName("QelIVyrInterproxCrv");
inline constexpr IID IID_QelIPGMInterproxCrv = GUID::FromName("QelIPGMInterproxCrv");
inline constexpr IID IID_QelIVyrLiss = GUID::FromName("QelIVyrLiss");
inline constexpr IID IID_QelIPGMLiss = GUID::FromName("QelIPGMLiss");
inline constexpr IID IID_QelIVyrFrFSmoothingOper = GUID::FromName("QelIVyrFrFSmoothingOper");
inline constexpr IID IID_QelIPGMFrFSmoothingOper = GUID::FromName("QelIPGMFrFSmoothingOper");
// From here on only the `QelIPGM` generation has an identifier; these operators have no `QelIVyr`
// twin to keep in step.
inline constexpr IID IID_QelIPGMConcatenationCurve = GUID::FromName("QelIPGMConcatenationCurve");
inline constexpr IID IID_QelIPGMFrFCheckGeometricContinuity =
    GUID::FromName("QelIPGMFrFCheckGeometricContinuity");
inline constexpr IID IID_QelIPGMFrFConversionServicesToSplines =
    GUID::FromName("QelIPGMFrFConversionServicesToSplines");
inline constexpr IID IID_QelIPGMFrFSimilarCurve = GUID::FromName("QelIPGMFrFSimilarCurve");

// ---- Degree modification of a curve ----

class QelIVyrCrvDegreeModification : public QelIVyrVirtual {
 public:
  // Returns nothing, so success cannot be read from the call. The deviation is the one figure this
  // interface gives back; the `QelIPGM` twin also reports the degree.
  virtual void Run() = 0;
  // The reference lets a literal be passed, which then lives in a temporary until the call ends.
  // An implementation has to read the value during the call and must not keep the address.
  virtual void SetDegree(const int& degree) = 0;
  virtual double GetMaxDeviation() const = 0;
};

// Adds to the operations of its twin a degree that can be read back, useful when the operator was
// created from a lowest degree and a deviation, and a deviation and end continuities that can be
// set after creation.
class QelIPGMCrvDegreeModification : public QelIPGMVirtual {
 public:
  virtual void Run() = 0;
  virtual void SetDegree(const int& degree) = 0;
  virtual double GetMaxDeviation() const = 0;
  virtual int GetDegree() const = 0;
  // The interface does not promise that `GetMaxDeviation` answers the value set here: this one is
  // an input, the other a result.
  virtual void SetMaxDeviation(double deviation) = 0;
  // Both orders are plain integers, so exchanging the start and the end compiles without a
  // warning.
  virtual void SetContinuity(int start, int end) = 0;
};

// ---- Fitting of a curve to NURBS ----

class QelIVyrCrvFittingToNurbsCrv : public QelIVyrVirtual {
 public:
  // Unlike the degree modification, the run answers an integer, whose meaning is that of `Run` in
  // the handled class.
  virtual int Run() = 0;
  // One of several switches without argument, like `ForbidPeriodicity` and
  // `ImposeSameParametrization`. The interface has no call that turns them off again, so going
  // back takes a new operator.
  virtual void Set3DOutput() = 0;
  // The creators take the same choice as their `allowRational` argument; this call can change it
  // afterwards, before the run.
  virtual void SetAllowRational(int allowed) = 0;
  /// `DisablePeriodicity`.
  virtual void ForbidPeriodicity() = 0;
  virtual void ImposeSameParametrization() = 0;
  virtual void SetInternalMinLength(double length) = 0;
  virtual void SetMaxDegree(int degree) = 0;
  virtual void SetMaxArcs(int count) = 0;
  /// `ImposeKnotVector`.
  virtual void SetImposedKnotVector(const QelKnotVector* knots) = 0;
  virtual double GetMaxDeviation() const = 0;
  /// `IsExact`.
  virtual int IsExactTransformation() const = 0;
  // Unless the same parametrization is imposed, equal parameters need not designate matching
  // points of the two curves, hence this conversion. The result comes back by value, so the caller
  // needs the complete type of `QelCrvParam`.
  virtual QelCrvParam GetEquivalentParam(const QelCrvParam& param) = 0;
  virtual QelPNurbs* GetPNurbs() = 0;
  virtual QelNurbsCurve* GetNurbsCurve() = 0;
};

// Repeats the operations of the `QelIVyr` twin, but in another layout: `SetDegree` and `SetLimits`
// come before `ForbidPeriodicity`. A pointer to one interface can therefore never be reinterpreted
// as the other.
class QelIPGMCrvFittingToNurbsCrv : public QelIPGMVirtual {
 public:
  virtual int Run() = 0;
  virtual void Set3DOutput() = 0;
  virtual void SetAllowRational(int allowed) = 0;
  virtual void SetDegree(int degree) = 0;
  virtual void SetLimits(const QelCrvLimits& limits) = 0;
  /// `DisablePeriodicity`.
  virtual void ForbidPeriodicity() = 0;
  virtual void ImposeSameParametrization() = 0;
  /// `SetMaxDeviation`.
  virtual void SetTolerance(double deviation) = 0;
  virtual void SetInternalMinLength(double length) = 0;
  virtual void SetMaxDegree(int degree) = 0;
  virtual void SetMaxArcs(int count) = 0;
  virtual void ForceFitting() = 0;
  /// `ImposeKnotVector`.
  virtual void SetImposedKnotVector(const QelKnotVector* knots) = 0;
  virtual double GetMaxDeviation() const = 0;
  /// `IsExact`.
  virtual int IsExactTransformation() const = 0;
  virtual QelCrvParam GetEquivalentParam(const QelCrvParam& param) = 0;
  virtual QelPNurbs* GetPNurbs() = 0;
  virtual QelNurbsCurve* GetNurbsCurve() = 0;
  // This and `GetMultiForm` have the same return type, so taking one for the other compiles; the
  // choice rests on the name alone.
  virtual QelFrFNurbsMultiForm* GetLimitedMultiForm() = 0;
  virtual QelFrFNurbsMultiForm* GetMultiForm() = 0;
  // Concerns the ends of the result, while `SetInternalContinuity` concerns its interior; both
  // take a bare integer order.
  virtual void SetSideContinuity(int order) = 0;
  virtual int CheckResult(int traceLevel) = 0;
  virtual void SetKindOfFit(int kind) = 0;
  /// `SetMaxDegreeWithoutMinimization`.
  virtual void DoNotMinimizeNumberOfArcs(int degree) = 0;
  virtual void SetInternalContinuity(int order) = 0;
  virtual void SetToleranceIn3D() = 0;
};

// ---- Deformation of curves towards points ----

class QelIVyrInterproxCrv : public QelIVyrVirtual {
 public:
  // No operation here hands out a result. The curves are those given to the creator, whose
  // constant list still holds pointers to curves that can be modified.
  virtual void Run() = 0;
  virtual void SetTension(double tension) = 0;
  virtual void SetSmoothness(double smoothness) = 0;
};

class QelIPGMInterproxCrv : public QelIPGMVirtual {
 public:
  virtual void Run() = 0;
  virtual void SetTension(double tension) = 0;
  virtual void SetSmoothness(double smoothness) = 0;
  // The creators of both generations take this tolerance, but only this generation can change it
  // after creation.
  virtual void SetTolApprox(double tolerance) = 0;
};

// ---- Smoothing of N-dimensional points ----

class QelIVyrLiss : public QelIVyrVirtual {
 public:
  virtual void Run() = 0;
  virtual void SetKnotsAtVertices() = 0;
  // `ranks` and `continuities` are parallel arrays of `count` entries: with a count of 2,
  // `ranks[1]` and `continuities[1]` describe the second imposed vertex.
  virtual void SetImposedVertices(const int& count, const int* ranks, const int* continuities) = 0;
  virtual void SetDegree(const int& degree) = 0;
  // No length is passed, so the array has to match the set of points that the operator works on.
  virtual void SetParameters(const double* params) = 0;
  virtual void SetSetOfPoints(QelMathSetOfPointsND* set) = 0;
  virtual void SetMaxNumberOfArcs(int count) = 0;
  virtual QelNurbsCurve* GetNurbsCurve() = 0;
  virtual QelPNurbs* GetPNurbs() = 0;
  virtual double GetMaxDeviation() = 0;
  virtual const double* GetParameters() = 0;
};

class QelIPGMLiss : public QelIPGMVirtual {
 public:
  virtual void Run() = 0;
  virtual void SetKnotsAtVertices() = 0;
  virtual void SetImposedVertices(const int& count, const int* ranks, const int* continuities) = 0;
  virtual void SetDegree(const int& degree) = 0;
  virtual void SetParameters(const double* params) = 0;
  // Adds a set together with its role, whereas `SetSetOfPoints` takes a set without any role.
  virtual void AddSetOfPoints(QelMathSetOfPointsND* set, const int& role) = 0;
  virtual void SetSetOfPoints(QelMathSetOfPointsND* set) = 0;
  virtual void UseTangentNorms() = 0;
  virtual void SetMaxNumberOfArcs(int count) = 0;
  virtual QelNurbsCurve* GetNurbsCurve() = 0;
  virtual QelPNurbs* GetPNurbs() = 0;
  virtual QelFrFNurbsMultiForm* GetMultiForm() = 0;
  virtual QelFrFNurbsMultiForm* GetInterpolationMultiForm() = 0;
  virtual double GetMaxDeviation() = 0;
  virtual const double* GetParameters() = 0;
  virtual void SetSmoothingWeight(double weight) = 0;
};

// ---- Smoothing of point scans ----

/// The operations that both generations of the scan smoothing offer after their operator head.
template <class Head>
class QelIFrFSmoothingOperations : public Head {
 public:
  // Carries a curvature besides the tangent, where `SetConstraint` stops at the tangent.
  // Directions and magnitudes are separate arguments.
  virtual void SetTopConstraint(int index, int continuity, QelMathVector* tangent,
                                double tangentNorm, QelMathVector* curvatureVector,
                                double curvature) = 0;
  virtual void ResetTopConstraint(int index) = 0;
  virtual void SetConstraint(int index, int continuity, QelMathVector* tangent,
                             double tangentNorm) = 0;
  virtual void ResetConstraint(int index) = 0;
  virtual void SetParamType(QelFrFSmoothingParamType type) = 0;
  virtual void SetDegree(int degree) = 0;
  virtual void SetMaxDegree(int degree) = 0;
  // The count comes first and must be the length of the array, which the callee could write to
  // since it is not constant.
  virtual void SetParametrization(int count, double* parameters) = 0;
  virtual void ImposedCuttingPoints(QelRawCollint& indices, unsigned char interpolate) = 0;
  virtual void SetMaxNumberOfArcs(int maxArcs, int internalContinuity) = 0;
  virtual void CuttingUntilReachTolerance(unsigned char cutting) = 0;
  virtual void SetCuttingByCurvatureAnalysis(double ratioThreshold, double localisationRatio,
                                             QelFrFInflexionTreatment treatment,
                                             unsigned char interpolate) = 0;
  virtual void SetCuttingDefault(QelFrFCuttingOption option) = 0;
  virtual void SetTolerance(double tolerance, QelFrFTestOfConvergence test) = 0;
  virtual void SetSlideIterations(int count) = 0;
  virtual void GetResult(QelListPtrQelCurve& curves) = 0;
  // The array form has no argument for a count, so the returned integer is the one place that can
  // give it.
  virtual int GetResult(QelCurve**& curves) = 0;
  // Returns the index and writes the deviation found there to the argument.
  virtual int GetIndexMaxDeviation(double& maxDeviation) = 0;
  virtual double GetDeviation(int index) = 0;
  virtual double GetAverageDeviation() = 0;
  virtual void GetTangentVect(int index, QelMathVector& tangent) = 0;
  virtual void GetCurvatureVect(int index, double& curvature, QelMathVector& normal) = 0;
  // The pointer is passed by reference and can be replaced, so a buffer held only by that variable
  // would be lost.
  virtual void GetParametrization(int& count, double*& parameters) = 0;
  virtual void GetGeometricCuttingpoints(QelRawCollint& indices) = 0;
  virtual void GetParametricCuttingpoints(QelRawCollint& indices) = 0;
};

// Both interfaces share the operations of the template and differ in their head, so an operation
// added to the template appears in both.
class QelIVyrFrFSmoothingOper : public QelIFrFSmoothingOperations<QelIVyrOperator> {};

class QelIPGMFrFSmoothingOper : public QelIFrFSmoothingOperations<QelIPGMOperator> {};

// ---- Concatenation ----

class QelIPGMConcatenationCurve : public QelIPGMOperator {
 public:
  virtual void SetTolerance(double tolerance) = 0;
  virtual int SetSurface(QelSurface* surface) = 0;
  // All five arguments are filled for the caller and must therefore be named, modifiable objects.
  virtual void GetResult(QelListPtrQelCurve& curves, QelListPtrQelCrvLimits& limits,
                         QelRawCollint& orientations, QelRawCollint& mergeFlags,
                         QelRawCollint& outputIndices) = 0;
  virtual void GetMaxDeviation(double& deviation) const = 0;
  virtual void SetGapMode(int mode) = 0;
  virtual void GetFirstPassDeviation(double& deviation) const = 0;
};

// ---- Continuity check between two curves ----

class QelIPGMFrFCheckGeometricContinuity : public QelIPGMVirtual {
 public:
  // Writes to an array of the caller without being told its size.
  virtual void GetResults(double* values) const = 0;
  virtual QelCartesianPoint** GetPoints() = 0;
  virtual void SetCurveOne(const QelCurve* curve, const QelCrvLimits& limits) = 0;
  virtual void SetCurveTwo(const QelCurve* curve, const QelCrvLimits& limits) = 0;
  virtual void SetContinuityMode(int mode) = 0;
  virtual void SetNbOfDiscretizedPoints(int count) = 0;
  virtual void SetCouplingType(int couplingType) = 0;
  virtual void SetOrientation(int orientation) = 0;
  virtual void SetDisplay(int display) = 0;
  virtual void SetSymetricComputation() = 0;
  virtual void SetMaxValues(const double* maxDistance, const double* maxNormalAngle,
                            const double* maxCurvature) = 0;
  virtual void Run() = 0;
};

// ---- Conversion of edges and wires to splines ----

class QelIPGMFrFConversionServicesToSplines : public QelIPGMTopOperator {
 public:
  using QelIPGMTopOperator::GetResult;

  virtual void SetConversioParams(double deviation, int maxArcs, int maxDegree) = 0;
  virtual void ConstraintsExtremities(int order) = 0;
  virtual void SetSharpnessAngle(double angle) = 0;
  virtual void SetDistributionOfPoints(double spacing) = 0;
  virtual int RunOperator() = 0;
  virtual QelBody* GetBody() = 0;
  // These overloads would hide the inherited `GetResult`, which is why the using-declaration
  // brings it back into scope.
  virtual void GetResult(QelListValQelMathPoint& points) = 0;
  virtual void GetResult(QelFrFNurbsMultiForm*& multiform) = 0;
  virtual void GetResult(QelEdge*& edge) = 0;
};

// ---- Similar curve ----

class QelIPGMFrFSimilarCurve : public QelIPGMGeoOperator {
 public:
  virtual QelGeoOpTimer* GetTimer() = 0;
  // Two literal null pointers would be ambiguous between this overload and the next; cast them to
  // the wanted type.
  virtual void SetPointsOnSimilarCurve(const QelSurParam* start, const QelSurParam* end) = 0;
  virtual void SetPointsOnSimilarCurve(const QelMathPoint* start, const QelMathPoint* end) = 0;
  virtual void SetTgtsOnSimilarCurve(const QelMathVector* start, const QelMathVector* end,
                                     int freeMode) = 0;
  virtual void SetCvtsOnSimilarCurve(const QelMathVector* start, const QelMathVector* end,
                                     int freeMode, int startMode, int endMode, double startScalar,
                                     double endScalar, const QelMathVector* startDirection,
                                     const QelMathVector* endDirection) = 0;
  virtual void SetTorsOnSimilarCurve(const QelMathVector* start, const QelMathVector* end,
                                     int freeMode) = 0;
  virtual void SetAlwaysReNormExtTgt(int active) = 0;
  virtual void SetCurvilinearTarget(int active) = 0;
  virtual void SetCuspControl(int active) = 0;
  virtual void SetMFForSimilar(const QelFrFNurbsMultiForm* multiform, int curveCount) = 0;
  virtual void SetMatrixChangeKnotVectorComputation(bool active) = 0;
  virtual void SetComputeDeformation(bool active) = 0;
  virtual int SetNormalReparametrisationForC1Mode(int active) = 0;
  // Gives the result in the same three parts that a creator accepts as input: curves, limits and
  // orientations.
  virtual void GetSimilarCurve(QelListPtrQelCurve& curves, QelListPtrQelCrvLimits& limits,
                               QelRawCollint& orientations) = 0;
  virtual double GetDeformation() const = 0;
  virtual QelFrFNurbsMultiForm* GetMFForSimilar() const = 0;
};

}  // namespace galvorn
