#pragma once

#include "galvorn/core/object.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/ownership.h"

namespace galvorn {

class QelCrvParam;
class QelFrFCCvLimits;
class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelFrFCompositeCurveMapping;
class QelFrFMovingFrame;
class QelLaw;
class QelMathAxis;
class QelMathInterval;
class QelMathPlane;
class QelMathPoint;

/// A coupling: puts several guide composite curves in parameter correspondence through one
/// parameter w, the coupling parameter, in which a sweep marches. For any w it answers the
/// position on each guide, and for a point of a guide the w.
///
/// A domain is an interval of w that a sweep treats as one piece of surface, with a first and a
/// last curve on each guide; a C1 piece is a run of domains between two entries of the C1 cut
/// list; a working range is the curves of a guide that evaluation searches while a domain is
/// current; a forced C1 cut is a w inside a domain where a guide breaks the continuity asked.
///
/// Guides and curves count from 0, and arrays of positions go by guide. The coupling holds one
/// reference on each guide. Evaluation answers false where no position corresponds to w; the
/// intersection coupling may raise "GeoOpInSweepNoIntersectionWithGuides_ERR_3002" instead, by its
/// behaviour level. An operation that a kind does not provide reports `QelVyrnull` and answers 0,
/// false or null: it never raises. Arrays handed to the caller are made by `new[]`.
///
/// A coupling serves one thread at a time. It is released with `Remove`, never by `delete`.
/// `StaticMetaClass`, `QelFrFCoupling_MetaClass` and `GetMetaClass` answer its one meta-class.
class QelFrFCoupling : public QelFrFObject {
  QEL_DECLARE_CLASS(QelFrFCoupling, QelFrFObject);

  /// The kinds that `GetCouplingType` writes.
  enum Type : int {
    kParametric = 1,
    kIntersection = 2,
    kCurvilinear = 3,
    /// Also the developable coupling, which derives from it.
    kImposedPoints = 4,
  };

  virtual void GetCouplingType(int& type) const = 0;
  virtual int GetNbGuides() const = 0;
  /// Null out of range, below 0 included.
  virtual QelFrFCompositeCurve* GetGuide(int i) const = 0;
  /// +1 when guide i runs with w, negative when against it.
  virtual int GetGuideOrientation(int i) const = 0;
  virtual void SetGuideOrientation(int i, int orientation) = 0;
  /// 0 or more when the curves of guide i follow the domain order, negative when they run back.
  virtual int GetGuideDomainOrder(int i) const = 0;
  virtual void SetGuideDomainOrder(int i, int order) = 0;
  /// The solver mode and the end options.
  virtual int SetMappingOptions(int mode, const int* options1, const int* options2) = 0;
  /// Makes a lazy correspondence ready; answers the length per unit of w.
  virtual double ComputeMapping() = 0;
  /// The first and the last w.
  virtual const double* GetParamRange() = 0;
  /// The domains of w and, for each domain and guide, the curves at its low and high ends.
  /// Answers the domain orientation: +1 increasing, -1 decreasing.
  virtual int SetDomains(const QelMathInterval* domains, int n, const QelRawCollint& lowCurves,
                         const QelRawCollint& highCurves) = 0;
  /// Any value is kept: -999 stands for none.
  virtual void SetCurrentDomain(int d) = 0;
  virtual int GetCurrentDomain() const = 0;
  /// The domain numbers that bound the C1 pieces.
  virtual void SetC1Cuts(const QelRawCollint& cutDomains, unsigned char flag) = 0;
  virtual void GetC1Cuts(QelRawCollint& cutDomains, int& status) = 0;
  virtual void SetCurrentPiece(int k) = 0;
  virtual int GetCurrentPiece() const = 0;
  /// Appends the w, and their domains, where a guide is not of that continuity inside a domain.
  /// -1 selects every guide or every domain.
  virtual void ComputeC1Cuts(int continuity, QelRawColldouble& params, QelRawCollint& domains,
                             int guideSelection, int domainSelection) = 0;
  /// Orders a cut list and thins it.
  virtual void SortCuts(int orientation, double paramTolerance, QelRawCollint& domains,
                        QelRawColldouble& params) = 0;

  /// Intersection coupling: the positions of all guides in the frame plane at a spine position.
  virtual bool EvalAllGuides(const QelFrFCCvParam& spinePosition, QelFrFCCvParam* positions) = 0;
  virtual bool EvalGuide(const QelFrFCCvParam& spinePosition, int i, QelFrFCCvParam& position) = 0;
  /// Intersection coupling: the positions with their first and second derivatives by w, three
  /// doubles per guide.
  virtual bool EvalGuideWithDerivatives(double w, int i, QelFrFCCvParam& position, double* first,
                                        double* second) = 0;
  virtual bool EvalAllGuidesWithDerivatives(double w, QelFrFCCvParam* positions, double* first,
                                            double* second) = 0;
  /// Appends every position of guide i at w, each a new `QelFrFCCvParam` that the caller owns.
  virtual bool GetAllCcvParamsOnGuide(double w, int i, QelRawCollPV& positions) = 0;
  /// One position of guide i; the one nearest `nearPoint` when given.
  virtual bool GetCcvParamOnGuide(double w, int i, QelFrFCCvParam& position,
                                  const QelMathPoint* nearPoint) = 0;
  /// As `GetCrvParamOnGuide`, but a failure is reported in `notFound` instead of raised.
  virtual bool TryGetCrvParamOnGuide(double w, int i, unsigned char* notFound, int& curve,
                                     QelCrvParam& param) = 0;
  virtual bool GetCrvParamOnGuide(double w, int i, int& curve, QelCrvParam& param) = 0;
  /// One position per guide.
  virtual void GetCcvParamsOnAllGuides(double w, QelFrFCCvParam* positions) = 0;
  /// As `GetCcvParamsOnAllGuides`, given what `frame->GetAxisSystem(w, axis)` just answered: a
  /// coupling that cuts the guides by the planes of that frame takes the axis as it stands.
  virtual void GetCcvParamsOnAllGuidesInAxis(double w, const QelFrFMovingFrame* frame,
                                             const QelMathAxis& axis, QelFrFCCvParam* positions);
  virtual void GetCrvParamsOnAllGuides(double w, int* curves, QelCrvParam* params) = 0;
  /// The w of a point of guide i.
  virtual bool GetCouplingParam(int i, int curve, const QelCrvParam& param, double& w) = 0;
  /// The plane in which the coupling cuts the guides.
  virtual void GetPlane(QelMathPlane& plane) = 0;
  /// Seeds each guide's search with its last solution.
  virtual void SetContinuationMode(unsigned char on) = 0;
  /// One limits per guide.
  virtual QelFrFCCvLimits* GetGuideLimits() = 0;

  // The imposed-points family.

  /// n points, each an array of one position per guide.
  virtual void SetImposedPoints(int n, QelFrFCCvParam** points) = 0;
  virtual void SetImposedPointsByCrvParams(int n, int** curves, QelCrvParam** params) = 0;
  /// Imposes the inner curve junctions.
  virtual void ImposeCurveJunctions() = 0;
  virtual void AddImposedPoint(QelFrFCCvParam* point) = 0;
  virtual QelFrFCCvParam* GetImposedPoint(int k) = 0;
  virtual QelFrFCCvParam** GetImposedPoints() = 0;
  virtual void RemoveAllImposedPoints() = 0;
  virtual void RemoveImposedPoint(int k) = 0;
  virtual void ReplaceImposedPoint(int k, QelFrFCCvParam* point) = 0;
  virtual int GetNbImposedPoints() const = 0;
  /// The w of each imposed point, in a new array that the caller owns.
  virtual void GetImposedParams(int& n, double*& params) = 0;
  /// One mapping per guide, or null.
  virtual QelFrFCompositeCurveMapping** GetCompositeCurveMappings() = 0;
  virtual void SetGuidesLimits(const QelFrFCCvLimits* limits) = 0;
  /// End 0 is the start, 1 the end.
  virtual void SetGuideLimit(int i, int end, const QelFrFCCvParam& position) = 0;
  virtual void SetContinuityOptions(int first, int second) = 0;
  virtual bool SetSmoothMapping(int on) = 0;
  virtual void ClearImposedPoints() = 0;
  virtual QelLaw** CreateMappingLaws() = 0;
  virtual void SetGuideLaws(QelLaw** laws) = 0;

  /// Reports `QelVyrnull` on every coupling.
  virtual void Reserved1() = 0;
  /// As `GetCrvParamsOnAllGuides`, on the curve of each guide that `curves` gives.
  virtual void GetCrvParamsOnAllGuidesInRange(double w, const int* curves, QelCrvParam* params) = 0;
  /// The curves of each guide to search.
  virtual void SetWorkingRanges(const int* lowCurves, const int* highCurves) = 0;
  virtual void ResetWorkingRanges() = 0;
  /// Null on every coupling.
  virtual void* GetReserved() = 0;
  /// Does nothing on every coupling.
  virtual void Reserved2() = 0;

  /// What `SetDomains` answered, +1 or -1; 0 before.
  virtual int GetDomainOrientation() const = 0;

 protected:
  /// Without owner: no factory, the default tolerance, level 0.
  QelFrFCoupling();
  /// Takes the owner's factory, configuration with its level, and call-backs.
  explicit QelFrFCoupling(const QelFrFObject& owner);
  QelFrFCoupling(const QelFrFCoupling& other);
  ~QelFrFCoupling() override;

  friend void Remove<>(QelFrFCoupling*& coupling);
};

}  // namespace galvorn
