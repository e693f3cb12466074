#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn {

class QelTolerance;

/// What every moving frame shares: the spine and its mapping, the domains, the viewing direction,
/// the coupling link and the spine smoothing. It evaluates the spine and its first three
/// derivatives by w, with a cache, one-sided at spine vertices inside the current domain, and on
/// the smoothed spine once the smoothing has run. It turns the concrete frame's three vectors into
/// axes, planes and transformations.
///
/// A concrete frame gives `ComputeAxisSystem`, `Duplicate` and `OrthonormalizeAxes`, sets `_Type`,
/// and overrides the projections it can answer.
class QelFrFMovingFrameCx2 : public QelFrFMovingFrame {
 public:
  /// Which spine quantities a request or the cache holds.
  enum SpineOrder : int { kPoint = 1, kFirst = 2, kSecond = 4, kThird = 8 };
  /// `_SmoothingStatus`.
  enum SmoothingStatus : int { kImpossible = -2, kNotNecessary = -1, kToDo = 0, kDone = 1 };
  /// `_SmoothingType`: smoothed tangents by combs, or a smoothed spine with its tangent curve.
  enum SmoothingType : int { kTangentCombs = 2, kSpineAndTangentCurve = 3 };
  /// `_SpineClass`.
  enum SpineClass : int { kNotAnalysed = -1, kGeneral = 0, kPlanar = 1, kStraight = 2 };

  // ---- The interface ----

  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration,
                                int minimumLevel) override {
    QelFrFObject::SetSoftwareConfiguration(configuration, minimumLevel);
  }
  /// Across the precise-mapping level, the mapping is made again on demand.
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) override;
  void SetFactory(QelGeoFactory* factory) override;
  int IsOfType(int type) const override { return type != 0 && type == _Type; }
  int GetType() const override { return _Type; }
  void SetCcvMasterGuide(const QelFrFCompositeCurve* spine) override;
  QelFrFCompositeCurve* GetCcvMasterGuide() const override { return _Spine; }
  void SetDominantGuideIndex(int index) override { _DominantGuide = index; }
  void SetViewingDirection(const QelMathDirection& direction) override;
  const QelMathDirection* GetViewingDirection() override;
  const QelMathDirection* CopyViewingDirection(int domainNumber, QelMathDirection& out) override;
  QelMovingFrameStruct GetMovingFrameStruct() override;
  void SetSmoothingMode(int mode) override;
  void SetSmoothingValue(double value) override {
    QelRequireFinite(value, "value", QelInputErrorClass::kOperator);
    _SmoothingValue = value;
  }
  int GetSmoothingMode() const override { return _SmoothingMode; }
  double GetSmoothingValue() const override { return _SmoothingValue; }
  void SetMovingDomain(const double* lowHigh) override;
  const double* GetMovingDomain() const override { return _MovingDomain.get(); }
  const QelMathInterval* GetDomain(int i) const override;
  double GetParameterLength() override;
  int GetNbDomains() const override { return _NbDomains; }
  void SetDomains(const QelMathInterval* domains, int n, const int* crvIndexLow,
                  const int* crvIndexHigh) override;
  void SetCurrentDomain(int i) override;
  int GetCurrentDomain() const override { return _CurrentDomain == -1 ? 0 : _CurrentDomain; }
  void ComputeMovingDomain(QelGeoFactory* factory, const QelMathPoint& start,
                           const QelMathPoint& end) override;
  void SetCoupling(QelFrFCoupling* coupling) override;
  QelFrFCoupling* GetCoupling() const override { return _Coupling; }
  void UseCouplingParameter() override;
  int GetSpinePlane(QelMathPlane& plane) override;
  void SetExtrapolatedVertices(const QelRawCollint* vertices) override;
  void GetSpineDiscontinuities(QelRawCollint& curveIndices, QelRawColldouble& params) override;
  QelFrFCompositeCurveMapping* GetSpineMapping() override;
  void GetCcvParam(double w, QelFrFCCvParam& position) override;
  int GetFrameParam(const QelFrFCCvParam& position, double& w) override;
  void GetAxisSystemAtCcvParam(const QelFrFCCvParam& position, QelMathAxis& axis) override;
  void GetAxisSystem(double w, QelMathAxis& axis) override;
  bool GetAxisSystemDerivatives(double w, QelMathAxis& axis, QelMathAxis* first,
                                QelMathAxis* second) override;
  QelMathTransformation* CreateTransformationFromAxis(double w) override;
  QelMathTransformation* CreateTransformationToAxis(double w) override;
  QelMathPlane* CreatePlane(double w) override;
  bool GetPlaneWithAxis(double w, QelMathPlane& plane, QelMathAxis& axis) override;
  QelMathPoint GetSpinePoint(double w) override;
  bool GetPointAndNormalDerivatives(double w, QelMathPoint* point, QelMathVector* normal,
                                    QelMathVector* pointFirst, QelMathVector* normalFirst,
                                    QelMathVector* pointSecond,
                                    QelMathVector* normalSecond) override;
  void ProjectPointMultiWithTolerance(QelGeoFactory* factory, const QelMathPoint& point, int& count,
                                      double*& params, int curveIndex, double tolerance) override;
  void ProjectPointMultiCcvParams(QelGeoFactory* factory, const QelMathPoint& point, int& count,
                                  QelFrFCCvParam*& positions) override;
  void ProjectPointMultiParams(QelGeoFactory* factory, const QelMathPoint& point, int& count,
                               double*& params) override;
  void GetAxisSystemAtPoint(QelGeoFactory* factory, const QelMathPoint& point, QelMathAxis& axis,
                            int& ok) override;
  double ProjectPointSingleParam(QelGeoFactory* factory, const QelMathPoint& point,
                                 int& ok) override;
  void SetFrFTopologyCallBacks(QelFrFTopologyCallBacks* callBacks) override {
    QelFrFObject::SetFrFTopologyCallBacks(callBacks);
  }
  void SetShape(QelFrFSweepShape* /*shape*/, int /*owned*/) override {}
  int GetCurrentDomainIndex() const final { return _CurrentDomain; }

  // ---- What each frame adds ----

  /// A new copy; null for a frame that cannot be copied.
  virtual QelFrFMovingFrame* Duplicate() = 0;
  /// Makes a direct orthonormal trihedron, each frame keeping its own leading vector.
  virtual void OrthonormalizeAxes(QelMathVector& e1, QelMathVector& e2, QelMathVector& e3) = 0;
  /// The viewing direction from the spine analysis, normalised.
  virtual void ComputeViewingDirection();
  /// Every w whose profile plane holds the point: `count` of them, in new arrays for each output
  /// asked. The frames that cannot answer give none, and say so once.
  virtual void ProjectPointMulti(QelGeoFactory* factory, const QelMathPoint& point,
                                 const double* tolerance, int curveIndex, int& count,
                                 double** params, QelFrFCCvParam** positions);
  /// One such w; `ok` is 1 when found.
  virtual void ProjectPointSingle(QelGeoFactory* factory, const QelMathPoint& point,
                                  const double* tolerance, int curveIndex, int& ok, double* w,
                                  QelFrFCCvParam* position);

  /// A copy that shares this frame's spine mapping when that is the precise one the spine caches.
  QelFrFMovingFrame* DuplicateSharingMapping();

  // ---- Shared by the frames ----

  /// The spine point and its derivatives by w, each written when given (`SpineOrder` bits).
  void EvalSpine(double w, QelMathPoint* point, QelMathVector* first = nullptr,
                 QelMathVector* second = nullptr, QelMathVector* third = nullptr);
  /// The unit vector of u x v. From the security level, a product shorter than the colinearity
  /// length raises "TopOpInSweepColinearDirectionsInMF_ERR_7077".
  QelMathVector ComputeVectorialProduct(const QelMathVector& u, const QelMathVector& v) const;
  /// Replaces V, dV and d2V by the unit vector of V and its first two derivatives. Either
  /// derivative may be null; the second is used only with the first.
  static void NormalizeWithDerivatives(QelMathVector* v, QelMathVector* dv, QelMathVector* d2v);

  /// The viewing direction, class and plane of the whole spine (domain 0) or of domain d, from 1,
  /// which is also spine curve d - 1; `arc` > 0 restricts that curve to one arc.
  QelMathVector AnalyseSpine(int domainNumber, int arcNumber, int& spineClass, QelMathPlane& plane);
  QelMathVector AnalyseWholeSpine() { return AnalyseSpine(0, 0, _SpineClass, _SpinePlane); }
  /// Gives the frame one domain per spine curve.
  void SetDomainsPerCurve();
  /// Moves sample i of n by +delta or -delta, by a three-periodic pattern.
  static void OffsetSampleParameter(int mode, int i, int n, double delta, double& w);

  ~QelFrFMovingFrameCx2() override;

 protected:
  /// From a model and a spine, which may be null (reported).
  QelFrFMovingFrameCx2(const QelFrFObject& model, const QelFrFCompositeCurve* spine);
  /// From a model alone: the frame has no spine yet.
  explicit QelFrFMovingFrameCx2(const QelFrFObject& model);
  /// What every `Duplicate` starts from.
  QelFrFMovingFrameCx2(const QelFrFMovingFrameCx2& model);

  /// The tolerance of the frame's factory, or the default one.
  const QelTolerance& FrameTolerance() const;
  /// Drops the cached spine values.
  void InvalidateCache() { _CacheMask = 0; }
  void ClearDomains();
  void ClearSmoothingResults();
  void ResetSpineMapping();
  /// Lets the mapping be built on demand, by this frame.
  void EnableSpineMapping() {
    _OwnsMapping = true;
    _MappingEnabled = true;
  }
  friend void EnableFrameSpineMapping(QelFrFMovingFrameCx2*& frame);
  /// Runs the smoothing operator on the spine and keeps what it gives.
  void RunSpineSmoothing();

  /// The domain's own spine curve when w lies in the outer tenth of the current domain; -1 where
  /// the mapping chooses.
  int ForcedCurve(double w);
  /// True where the spine's point and lower derivatives come out the same whatever higher orders
  /// are asked with them: evaluated through the mapping on NURBS curves alone, whose evaluations
  /// and arc-length inversions work each order out from the lower ones only. A p-curve's tangent,
  /// taken beside a break of its support, is not of this kind.
  bool SpineOrdersAreSeparate();

  int _Type = 0;
  QelGeoFactory* _Factory = nullptr;
  QelFrFCompositeCurve* _Spine = nullptr;
  QelFrFCompositeCurveMapping* _SpineMapping = nullptr;
  // The mapping that `_SeparateOrders` was found for; null until it is.
  const QelFrFCompositeCurveMapping* _SeparateOrdersMapping = nullptr;
  bool _SeparateOrders = false;
  bool _MappingEnabled = false;
  std::unique_ptr<double[]> _MovingDomain;
  bool _OwnsSpine = false;
  bool _OwnsMapping = true;
  bool _UserViewingDirection = false;
  std::unique_ptr<QelMathDirection> _ViewingDirection;
  int _NbDomains = 0;
  std::vector<QelMathInterval> _Domains;
  int _CurrentDomain = -1;
  int _DomainSelected = 0;
  std::vector<int> _CrvIndexLow;
  std::vector<int> _CrvIndexHigh;
  double _InnerLow = 0.0;
  double _InnerHigh = 0.0;
  double _DomainLow = 0.0;
  double _DomainHigh = 0.0;
  bool _UseCouplingParameter = false;
  bool _UseCoupling = false;
  QelFrFCoupling* _Coupling = nullptr;
  std::unique_ptr<QelRawCollint> _ExtrapolatedVertices;
  int _SmoothingMode = 0;
  double _SmoothingValue = -1.0;
  int _SmoothingStatus = kToDo;
  bool _OwnsSmoothedCurves = false;
  QelFrFCompositeCurve* _SmoothedSpine = nullptr;
  QelFrFCompositeCurve* _SmoothedTangent = nullptr;
  /// Entry c + 1 for spine curve c (lists count from 1).
  QelRawCollint _SmoothedCurveIndices;
  QelRawColldouble _SmoothedOffsets;
  int _SpineClass = kNotAnalysed;
  int _ProjectionWarned = 0;
  int _SmoothingType = kSpineAndTangentCurve;
  QelMathPlane _SpinePlane;
  /// The coupling guide, from 1, that is the spine; 0 for none.
  int _DominantGuide = 0;

 private:
  // The trace and, from the security level on, the raise of an axis whose directions degenerate.
  void ReportDegenerateAxis();
  struct SpineSamples;

  void InitFrameMembers();
  // The steps of `AnalyseSpine`. `SampleCounts` answers the sampling step of a coupling-parameter
  // frame.
  bool AreParallelLines(int firstCurve, int lastCurve);
  QelMathVector DirectionOfSpan(int domainNumber, int firstCurve, SpineSamples& samples,
                                int& spineClass, QelMathPlane& plane, bool& planeAccepted);
  double SampleCounts(int domainNumber, int arcNumber, int firstCurve, int lastCurve,
                      SpineSamples& samples);
  void SampleSpine(int domainNumber, int firstCurve, bool temporaryDomains, double step,
                   SpineSamples& samples);
  void ResampleDensely(int domainNumber, int firstCurve, SpineSamples& samples);
  void EvalSpineCurveInside(int i, double t, int orders, double* c0, double* c1, double* c2,
                            double* c3);
  void EvalOnSpine(double w, int orders, QelMathPoint* point, QelMathVector* first,
                   QelMathVector* second, QelMathVector* third);
  void EvalOnSmoothedSpine(double w, int orders, QelMathPoint* point, QelMathVector* first,
                           QelMathVector* second, QelMathVector* third);
  void EvalThroughCoupling(double w, int orders, QelMathPoint* point, QelMathVector* first,
                           QelMathVector* second, QelMathVector* third);
  void WarnProjectionNotProvided();

  int _CacheMask = 0;
  double _CacheParam = 0.0;
  QelMathPoint _CachePoint;
  QelMathVector _CacheFirst;
  QelMathVector _CacheSecond;
  QelMathVector _CacheThird;
};

/// Appends the w of the inner C1 breaks of the spine curves, sorted, and their curve indices. With
/// a coupling, w comes from it through the dominant guide, else from the mapping. Does nothing
/// unless the factory's C1 modeller is on.
void ScanSpineDiscontinuities(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                              const QelFrFCompositeCurve* spine, int dominantGuide,
                              QelFrFCoupling* coupling, QelFrFCompositeCurveMapping* mapping,
                              QelRawCollint& curveIndices, QelRawColldouble& params);

/// The frame's spine mapping may be built on demand, by the frame; nothing for a null frame.
void EnableFrameSpineMapping(QelFrFMovingFrameCx2*& frame);

}  // namespace galvorn
