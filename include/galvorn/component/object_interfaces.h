/*
 * Declares the abstract operations through which outside callers drive free-form objects; nothing
 * here holds state or has a body. The coupling and the moving frame both derive from the object
 * interface, so code that needs only the factory, level or configuration can take either through
 * that base. Indices, parameters and array pointers pass straight through the signatures, and many
 * results come back through reference or pointer arguments. The two meet when a coupling is handed
 * to the frame, as the handled class and not as its interface.
 */
#pragma once

#include "galvorn/component/root_interfaces.h"
#include "galvorn/platform/geometry/forward.h"

// The interfaces of the free-form objects: the object and its root, the coupling and the moving
// frame. Each operation does what the operation of the same name of `QelFrFObject`,
// `QelFrFCoupling` or `QelFrFMovingFrame` does.

namespace galvorn {

class QelFrFCCvLimits;
class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelFrFCompositeCurveMapping;
class QelFrFCoupling;
class QelFrFTopologyCallBacks;
class QelLaw;
class QelMathAxis;
class QelMathDirection;
class QelMathInterval;
class QelMathPlane;
class QelMathPoint;
class QelMathTransformation;
class QelMathVector;
// A declaration is enough even though `GetMovingFrameStruct` returns this by value; a caller of
// that operation needs the full definition.
struct QelMovingFrameStruct;

// The value comes from the string and not from the C++ type, so a renamed interface keeps its old
// identifier until the string changes too, and a changed string no longer matches callers built
// with the old one.
inline constexpr IID IID_QelIPGMFrFObjectVirtual = GUID::FromName("QelIPGMFrFObjectVirtual");
inline constexpr IID IID_QelIPGMFrFObject = GUID::FromName("QelIPGMFrFObject");
inline constexpr IID IID_QelIPGMFrFCoupling = GUID::FromName("QelIPGMFrFCoupling");
inline constexpr IID IID_QelIPGMFrFMovingFrame = GUID::FromName("QelIPGMFrFMovingFrame");

/// The root of the free-form object interfaces.
class QelIPGMFrFObjectVirtual : public QelIPGMVirtual {};

/// The operations of every free-form object.
class QelIPGMFrFObject : public QelIPGMFrFObjectVirtual {
 public:
  virtual QelSoftwareConfiguration* GetSoftwareConfiguration() const = 0;
  virtual void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration,
                                        int minimumLevel) = 0;
  // A separate virtual and not a default argument: a concrete class must implement both forms, and
  // one that declares just one of them hides the other for calls made through its own type.
  virtual void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) = 0;
  virtual void SetFactory(QelGeoFactory* factory) = 0;
  virtual int GetVyrLevel() const = 0;
  virtual QelGeoFactory* GetFactory(int silent) const = 0;
};

// The evaluating operations take a guide index `i` but no domain or piece; those are chosen
// beforehand through `SetCurrentDomain` and `SetCurrentPiece`, so the order of calls matters
// wherever the handled class depends on that choice.
class QelIPGMFrFCoupling : public QelIPGMFrFObject {
 public:
  // The type comes back only through `type`; there is no return value to say whether it was
  // written.
  virtual void GetCouplingType(int& type) const = 0;
  virtual int GetNbGuides() const = 0;
  virtual QelFrFCompositeCurve* GetGuide(int i) const = 0;
  virtual int GetGuideOrientation(int i) const = 0;
  virtual void SetGuideOrientation(int i, int orientation) = 0;
  virtual int GetGuideDomainOrder(int i) const = 0;
  virtual void SetGuideDomainOrder(int i, int order) = 0;
  // Neither options array comes with a length, so the caller has to know how many entries the
  // handled class reads.
  virtual int SetMappingOptions(int mode, const int* options1, const int* options2) = 0;
  virtual double ComputeMapping() = 0;
  virtual const double* GetParamRange() = 0;
  // `n` counts the intervals only, as the two curve collections are objects of their own; the
  // frame's `SetDomains` takes bare arrays for all three.
  virtual int SetDomains(const QelMathInterval* domains, int n, const QelRawCollint& lowCurves,
                         const QelRawCollint& highCurves) = 0;
  virtual void SetCurrentDomain(int d) = 0;
  virtual int GetCurrentDomain() const = 0;
  // `flag` is one byte: an int argument is reduced modulo 256, so 256 arrives as 0 while 257
  // arrives as 1. Pass 0 or 1.
  virtual void SetC1Cuts(const QelRawCollint& cutDomains, unsigned char flag) = 0;
  virtual void GetC1Cuts(QelRawCollint& cutDomains, int& status) = 0;
  virtual void SetCurrentPiece(int k) = 0;
  virtual int GetCurrentPiece() const = 0;
  virtual void ComputeC1Cuts(int continuity, QelRawColldouble& params, QelRawCollint& domains,
                             int guideSelection, int domainSelection) = 0;
  // Works on the caller's own collections, so keep a copy if the unsorted cuts are still needed.
  // The collections come in the reverse order of `ComputeC1Cuts`, which has the parameters first.
  virtual void SortCuts(int orientation, double paramTolerance, QelRawCollint& domains,
                        QelRawColldouble& params) = 0;
  // No array size is passed for `positions`; `GetNbGuides` is the interface's count of guides, so
  // size the array from it before the call.
  virtual bool EvalAllGuides(const QelFrFCCvParam& spinePosition, QelFrFCCvParam* positions) = 0;
  virtual bool EvalGuide(const QelFrFCCvParam& spinePosition, int i, QelFrFCCvParam& position) = 0;
  // Starts from the number `w`, where `EvalGuide` starts from a position on the spine.
  virtual bool EvalGuideWithDerivatives(double w, int i, QelFrFCCvParam& position, double* first,
                                        double* second) = 0;
  virtual bool EvalAllGuidesWithDerivatives(double w, QelFrFCCvParam* positions, double* first,
                                            double* second) = 0;
  virtual bool GetAllCcvParamsOnGuide(double w, int i, QelRawCollPV& positions) = 0;
  // `nearPoint` is a pointer where `position` is a reference, so the signature admits null; its
  // effect is up to the handled class.
  virtual bool GetCcvParamOnGuide(double w, int i, QelFrFCCvParam& position,
                                  const QelMathPoint* nearPoint) = 0;
  // Reports twice, by the returned bool and through `notFound`; `GetCrvParamOnGuide` gives the
  // same outputs with the bool alone.
  virtual bool TryGetCrvParamOnGuide(double w, int i, unsigned char* notFound, int& curve,
                                     QelCrvParam& param) = 0;
  virtual bool GetCrvParamOnGuide(double w, int i, int& curve, QelCrvParam& param) = 0;
  virtual void GetCcvParamsOnAllGuides(double w, QelFrFCCvParam* positions) = 0;
  virtual void GetCrvParamsOnAllGuides(double w, int* curves, QelCrvParam* params) = 0;
  // The inverse of `GetCrvParamOnGuide`: there `w` goes in and a curve with its parameter comes
  // out, here the curve and parameter go in and `w` comes out.
  virtual bool GetCouplingParam(int i, int curve, const QelCrvParam& param, double& w) = 0;
  virtual void GetPlane(QelMathPlane& plane) = 0;
  virtual void SetContinuationMode(unsigned char on) = 0;
  virtual QelFrFCCvLimits* GetGuideLimits() = 0;
  virtual void SetImposedPoints(int n, QelFrFCCvParam** points) = 0;
  virtual void SetImposedPointsByCrvParams(int n, int** curves, QelCrvParam** params) = 0;
  virtual void ImposeCurveJunctions() = 0;
  virtual void AddImposedPoint(QelFrFCCvParam* point) = 0;
  virtual QelFrFCCvParam* GetImposedPoint(int k) = 0;
  virtual QelFrFCCvParam** GetImposedPoints() = 0;
  virtual void RemoveAllImposedPoints() = 0;
  virtual void RemoveImposedPoint(int k) = 0;
  virtual void ReplaceImposedPoint(int k, QelFrFCCvParam* point) = 0;
  virtual int GetNbImposedPoints() const = 0;
  // `params` is a reference to a pointer, so the call can replace the pointer itself. Don't pass
  // the only pointer to a block that still has to be freed.
  virtual void GetImposedParams(int& n, double*& params) = 0;
  virtual QelFrFCompositeCurveMapping** GetCompositeCurveMappings() = 0;
  virtual void SetGuidesLimits(const QelFrFCCvLimits* limits) = 0;
  // `i` and `end` are both plain ints, so swapping them compiles without complaint.
  virtual void SetGuideLimit(int i, int end, const QelFrFCCvParam& position) = 0;
  virtual void SetContinuityOptions(int first, int second) = 0;
  // `on` is a full int, unlike the byte of `SetContinuationMode`: 256 stays nonzero here.
  virtual bool SetSmoothMapping(int on) = 0;
  // An operation distinct from `RemoveAllImposedPoints`, despite the close names; each forwards to
  // its own namesake, so one can't replace the other unchecked.
  virtual void ClearImposedPoints() = 0;
  virtual QelLaw** CreateMappingLaws() = 0;
  virtual void SetGuideLaws(QelLaw** laws) = 0;
};

/// The moving frame, without its coupling getter and its shape setter.
class QelIPGMFrFMovingFrame : public QelIPGMFrFObject {
 public:
  virtual int IsOfType(int type) const = 0;
  virtual int GetType() const = 0;
  virtual void SetCcvMasterGuide(const QelFrFCompositeCurve* spine) = 0;
  // Hands out a non-const curve although the setter takes a const one, so a caller can change the
  // spine through this pointer.
  virtual QelFrFCompositeCurve* GetCcvMasterGuide() const = 0;
  virtual void SetDominantGuideIndex(int index) = 0;
  virtual void SetViewingDirection(const QelMathDirection& direction) = 0;
  virtual const QelMathDirection* GetViewingDirection() = 0;
  virtual const QelMathDirection* CopyViewingDirection(int domainNumber, QelMathDirection& out) = 0;
  // Returned by value: assigning to members of the result does not reach the frame.
  virtual QelMovingFrameStruct GetMovingFrameStruct() = 0;
  virtual void SetSmoothingMode(int mode) = 0;
  virtual void SetSmoothingValue(double value) = 0;
  virtual int GetSmoothingMode() const = 0;
  virtual double GetSmoothingValue() const = 0;
  virtual void SetMovingDomain(const double* lowHigh) = 0;
  virtual const double* GetMovingDomain() const = 0;
  virtual const QelMathInterval* GetDomain(int i) const = 0;
  virtual double GetParameterLength() = 0;
  virtual int GetNbDomains() const = 0;
  // `n` is the only count for three bare arrays, so the caller must make them agree in length.
  virtual void SetDomains(const QelMathInterval* domains, int n, const int* crvIndexLow,
                          const int* crvIndexHigh) = 0;
  // Declared apart from the coupling's operation of the same name and not in the shared base, so
  // frame and coupling are each addressed by their own call.
  virtual void SetCurrentDomain(int i) = 0;
  virtual int GetCurrentDomain() const = 0;
  virtual void ComputeMovingDomain(QelGeoFactory* factory, const QelMathPoint& start,
                                   const QelMathPoint& end) = 0;
  // Takes the handled class; a `QelIPGMFrFCoupling` pointer does not convert to it. With no getter
  // here, a caller that needs the coupling later keeps its own pointer.
  virtual void SetCoupling(QelFrFCoupling* coupling) = 0;
  virtual void UseCouplingParameter() = 0;
  virtual int GetSpinePlane(QelMathPlane& plane) = 0;
  virtual void SetExtrapolatedVertices(const QelRawCollint* vertices) = 0;
  virtual void GetSpineDiscontinuities(QelRawCollint& curveIndices, QelRawColldouble& params) = 0;
  virtual QelFrFCompositeCurveMapping* GetSpineMapping() = 0;
  virtual void GetCcvParam(double w, QelFrFCCvParam& position) = 0;
  // The inverse of `GetCcvParam`; only this direction returns an int beside its output.
  virtual int GetFrameParam(const QelFrFCCvParam& position, double& w) = 0;
  virtual void ComputeAxisSystem(double w, QelMathPoint& origin, QelMathVector& e1,
                                 QelMathVector& e2, QelMathVector& e3) = 0;
  virtual void GetAxisSystemAtCcvParam(const QelFrFCCvParam& position, QelMathAxis& axis) = 0;
  virtual void GetAxisSystem(double w, QelMathAxis& axis) = 0;
  virtual bool GetAxisSystemDerivatives(double w, QelMathAxis& axis, QelMathAxis* first,
                                        QelMathAxis* second) = 0;
  virtual QelMathTransformation* CreateTransformationFromAxis(double w) = 0;
  virtual QelMathTransformation* CreateTransformationToAxis(double w) = 0;
  virtual QelMathPlane* CreatePlane(double w) = 0;
  virtual QelMathPoint GetSpinePoint(double w) = 0;
  // The outputs run by order of derivative: point and normal, then their first derivatives, then
  // their second. The last four share one type, so a swapped pair still compiles.
  virtual bool GetPointAndNormalDerivatives(double w, QelMathPoint* point, QelMathVector* normal,
                                            QelMathVector* pointFirst, QelMathVector* normalFirst,
                                            QelMathVector* pointSecond,
                                            QelMathVector* normalSecond) = 0;
  // The three `ProjectPointMulti` operations each return a count and an array through a reference
  // to a pointer, so the caller's pointer may be replaced.
  virtual void ProjectPointMultiWithTolerance(QelGeoFactory* factory, const QelMathPoint& point,
                                              int& count, double*& params, int curveIndex,
                                              double tolerance) = 0;
  virtual void ProjectPointMultiCcvParams(QelGeoFactory* factory, const QelMathPoint& point,
                                          int& count, QelFrFCCvParam*& positions) = 0;
  virtual void ProjectPointMultiParams(QelGeoFactory* factory, const QelMathPoint& point,
                                       int& count, double*& params) = 0;
  virtual void GetAxisSystemAtPoint(QelGeoFactory* factory, const QelMathPoint& point,
                                    QelMathAxis& axis, int& ok) = 0;
  // A returned 0 can be a real parameter or the answer of an interface whose object is gone, so
  // the value alone does not prove success.
  virtual double ProjectPointSingleParam(QelGeoFactory* factory, const QelMathPoint& point,
                                         int& ok) = 0;
  virtual void SetFrFTopologyCallBacks(QelFrFTopologyCallBacks* callBacks) = 0;
};

}  // namespace galvorn
