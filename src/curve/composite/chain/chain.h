/*
 * Joins curves, each with its limits, orientation and optional p-curve, edge curve and support,
 * into one composite curve addressed by a curve index and a parameter. The creators build the
 * links and the lists beside them; the constructor is private. Indexed accessors reach a link
 * through `Enter`, which runs the entry guard and checks the range before the link is read. Boxes,
 * volumes, evaluations and the factory found through a curve are kept in mutable members, so const
 * calls may write them. A modification therefore has to keep links, lists and these kept results
 * in step.
 */
#pragma once

#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include "curve/composite/chain/link.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

/// The chain. Its members are defined by topic in the files beside this one.
class QelFrFCompositeCurveCx2 final : public QelFrFCompositeCurve {
 public:
  /// Flags for a debugger, which the entry guard of each operation obeys.
  struct DebugFlags {
    int _AutoDump = 0;  ///< also the flags of that dump
    int _AutoDumpOnce = 0;
    int _DebugBodyOnce = 0;
    int _ValidateCurves = 0;
    int _ValidateCurvesOnce = 0;
    int _CheckState = 0;  ///< 1: record changed equations; 2: also raise 0x20003

    // Joins the flags bitwise, which suffices because only zero or not zero matters: 4 and 2 give
    // 6, hence true. `Guard` asks this on every guarded call, so a new flag has to be added here
    // to take effect.
    bool Any() const {
      return (_AutoDump | _AutoDumpOnce | _DebugBodyOnce | _ValidateCurves | _ValidateCurvesOnce |
              _CheckState) != 0;
    }
  };

  /// Keeps the guard from tracing a missing configuration while a creator is still at work.
  class UnderConstruction {
   public:
    // The cast is not checked at run time, so the chain must really be a
    // `QelFrFCompositeCurveCx2`. The flag is mutable, which lets a const chain be marked; its
    // former value is stored in the same step that sets it to true.
    explicit UnderConstruction(const QelFrFCompositeCurve& chain)
        : _Flag(static_cast<const QelFrFCompositeCurveCx2&>(chain)._ConfigChecked),
          _Former(std::exchange(_Flag, true)) {}
    // A copy would put the former value back a second time, possibly after the flag had been
    // changed again.
    UnderConstruction(const UnderConstruction&) = delete;
    UnderConstruction& operator=(const UnderConstruction&) = delete;
    // Puts back what was found, not simply false, so nested scopes unwind correctly. It writes
    // through a reference: the chain must outlive this object.
    ~UnderConstruction() { _Flag = _Former; }

   private:
    bool& _Flag;
    bool _Former;
  };

  using Ref = QelRef<QelFrFCompositeCurveCx2>;

  /// A chain of these parts. Unset limits stand for the curve's own. A curve or a p-curve that does
  /// not live raises 0x20003.
  static Ref Create(const ChainParts& parts);

  /// The same from bare curves, whose orientations and sides are deduced.
  static Ref CreateAndOrient(std::vector<QelCurve*> curves);
  static Ref CreateCopy(const QelFrFCompositeCurve& source);

  // A member by member copy would take over the reference count and the pointer to a mapping that
  // refers to the source. `CreateCopy` and `Clone` are the ways to a second chain.
  QelFrFCompositeCurveCx2(const QelFrFCompositeCurveCx2&) = delete;
  QelFrFCompositeCurveCx2& operator=(const QelFrFCompositeCurveCx2&) = delete;
  ~QelFrFCompositeCurveCx2() override;

  // Gives direct access to the flags. Setting one to a nonzero value makes the next guarded call
  // leave the fast path.
  DebugFlags& GetDebugFlags() { return _Debug; }

  /// For a chain made by `Clone`: 1 for each curve that was copied, 0 for each that is shared.
  const QelRawCollint& GetDuplicated() const { return _Duplicated; }

  using QelFrFCompositeCurve::EvalFirstDerivative;
  using QelFrFCompositeCurve::EvalPoint;
  using QelFrFCompositeCurve::GetBoundingVolumes;
  using QelFrFCompositeCurve::GetLength;

  // ---- Evaluation at a position ----

  void Eval(const QelFrFCCvParam& position, QelCrvEvalCommand command, QelMathPoint* point,
            QelMathVector* first, QelMathVector* second, QelMathVector* third) const override;
  // The using declarations above keep the base class overloads visible, which these overrides
  // would otherwise hide. `GetStartPoint`, for one, needs the `EvalPoint` that returns its result.
  void EvalPoint(const QelFrFCCvParam& position, QelMathPoint& point) const override;
  void EvalFirstDerivative(const QelFrFCCvParam& position, QelMathVector& first) const override;
  void EvalSurParam(const QelFrFCCvParam& position, QelSurParam& surParam) const override;
  void EvalSupport(const QelFrFCCvParam& position, QelSurface*& support, QelSurParam& surParam,
                   QelMathVector& normal) const override;
  void EvalSupportParam(const QelFrFCCvParam& position, QelSurface*& support,
                        QelSurParam& surParam) const override;
  void EvalNormal(const QelFrFCCvParam& position, QelMathVector& normal) const override;
  void EvalNormalAndDeriv(const QelFrFCCvParam& position, QelMathVector& normal,
                          QelMathVector& normalDeriv) const override;
  void EvalNormalCurvature(const QelFrFCCvParam& position, QelMathDirection* direction,
                           double& curvature) const override;
  void EvalNormalCurvatureFromSide(const QelFrFCCvParam& position, const QelCrvParam& inside,
                                   QelMathDirection* direction, double& curvature) const override;

  // ---- Evaluation by equations, for inner loops ----

  void EvalByEquations(int i, double w, int orders, double* point, double* first, double* second,
                       double* third) const override;
  void EvalPointByEquations(int i, double w, double* point) const override;
  void EvalFirstDerivativeByEquations(int i, double w, double* first) const override;
  void EvalPCurveByEquations(int i, double w, double* uv) const override;
  void EvalNormalByEquations(int i, const double* uv, QelMathVector& normal) const override;
  void EvalNormalCurvatureByEquations(int i, const double* uv, QelMathDirection* direction,
                                      double& curvature) const override;
  void GetCurveFunctions(int i, const QelMathFunctionX*& x, const QelMathFunctionX*& y,
                         const QelMathFunctionX*& z) const override;
  void GetCurvePCurveFunctions(int i, const QelMathFunctionX*& u,
                               const QelMathFunctionX*& v) const override;
  void GetCurveSurfaceFunctions(int i, const QelMathFunctionXY*& x, const QelMathFunctionXY*& y,
                                const QelMathFunctionXY*& z) const override;
  QelMathNormal* GetCurveNormalEvaluator(int i) const override;

  // ---- References ----

  int AddRef() const override;
  // Const like `AddRef`, so a holder of a const chain can count references too; the counters are
  // mutable for this.
  int Release() const override;
  int GetSerialNumber() const override;
  void SetRemoveCurvesOnRelease(unsigned char remove) override;

  // ---- Curves ----

  int GetNumberOfCurves() const override;
  QelCurve* GetCurve(int i) const override;
  QelPCurve* GetPCurve(int i) const override;
  QelEdgeCurve* GetEdgeCurve(int i) const override;
  int HasPCurves() const override;
  int HasEdgeCurves() const override;
  int HasEdgeCurve(int i) const override;
  // The lists are the chain's own, not copies, and their entries count from 1, whereas the index
  // taken by `GetCurve` counts from 0.
  const QelList<QelCurve*>* GetListOfCurves() const override;
  const QelList<QelPCurve*>* GetListOfPCurves() const override;
  const QelList<QelEdgeCurve*>* GetListOfEdgeCurves() const override;
  QelPCurve* GetPCurveWithLimits(int i, int* relativeOrientation,
                                 QelCrvLimits* limits) const override;
  void GetPCurveParam(int i, const QelCrvParam& onCurve, QelCrvParam& onPCurve,
                      double* speedRatio) const override;
  QelCrvLimits GetCurveLimits(int i) const override;
  int GetOrientation(int i) const override;
  int GetSupportSide(int i) const override;
  int IsCrvDegenerate(int i) const override;
  void GetPackIndexes(QelRawCollint& indexes) const override;

  // ---- Extremities ----

  void GetLimits(QelFrFCCvParam& start, QelFrFCCvParam& end) const override;
  void GetCurveExtremity(int i, int side, QelCrvParam& param) const override;
  // `side` is `kStart` or `kEnd` as seen along the chain, so a reversed curve starts at its high
  // limit.
  QelCrvParam GetCurveExtremityParam(int i, int side) const override;
  QelMathPoint GetStartPoint(int i) const override;
  QelMathPoint GetEndPoint(int i) const override;
  QelMathVector GetStartTangent(int i) const override;
  QelMathVector GetEndTangent(int i) const override;

  // ---- Settings ----

  QelSoftwareConfiguration* GetSoftwareConfiguration() const override;
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) override;
  void SetFactory(QelGeoFactory* factory) override;
  // Const, yet the first call may store a factory found through the curves.
  QelGeoFactory* GetGeoFactory() const override;
  const QelTolerance& GetTolerance() const override;
  unsigned short IsClosed() const override;
  void SetClosed(unsigned short closed) override;
  QelFrFCompositeCurveMapping* GetMapping(int create) override;
  void SetMapping(QelFrFCompositeCurveMapping* mapping, int removeOld) override;

  // ---- Modification ----

  void SetCurveLimits(int i, const QelCrvLimits& limits) override;
  void SetOrientation(int i, int orientation) override;
  void SetPackIndexes(const QelRawCollint& indexes) override;
  int ReplaceCurve(QelCurve* curve, int i, int orientation, const QelCrvLimits* limits,
                   int supportSide, QelEdgeCurve* edgeCurve, QelPCurve* pCurve) override;
  int ComputeOrientations(double tolerance) override;
  void ComputeSupportSides() override;

  // ---- Comparison ----

  int IsSameAs(const QelFrFCompositeCurve* other, int mode) const override;
  int CompareParams(double tolerance, const QelFrFCCvParam& a,
                    const QelFrFCCvParam& b) const override;
  int CompareParams(const QelFrFCCvParam& a, const QelFrFCCvParam& b) const override;
  int IsEqual(const QelFrFCCvParam& a, const QelFrFCCvParam& b) const override;
  int IsEqual(const QelFrFCCvParam& a, const QelFrFCCvParam& b, double tolerance) const override;
  int IsGreaterOrEqual(const QelFrFCCvParam& a, const QelFrFCCvParam& b) const override;
  int SnapToCurveExtremity(const QelFrFCCvParam& position, QelFrFCCvParam& snapped,
                           const double* tolerance) const override;
  int IsInsideCurve(const QelFrFCCvParam& position, const double* tolerance) const override;
  int GetPositionInRange(const QelFrFCCvParam& position, const QelFrFCCvParam& start,
                         const QelFrFCCvParam& end, const double* tolerance) const override;
  int GetPositionOnCurve(const QelFrFCCvParam& position, const double* tolerance) const override;

  // ---- Lengths ----

  double GetLength(const QelFrFCCvParam& a, const QelFrFCCvParam& b) const override;
  double GetParametricLength(const QelFrFCCvParam& a, const QelFrFCCvParam& b) const override;
  double GetCurveLength(int i) const override;
  int GetParamFromLength(double length, QelFrFCCvParam& position) const override;

  // ---- Continuity ----

  double GetMaxGap() const override;
  void GetConnectionContinuity(double distanceTolerance, double angleTolerance, int* codes,
                               int mode, double* distances, double* angles) const override;
  void GetConnectionContinuity(double distanceTolerance, int* codes, int mode, double* distances,
                               double* angles) const override;
  void SetAngularTolerance(double angle) override;
  void GetConnectionStatus(double distanceTolerance, double angleTolerance,
                           int* status) const override;
  void GetConnectionStatus(double distanceTolerance, int* status) const override;
  void ComputeContinuities(const double thresholds[3], int* orders) const override;
  int FindInnerDiscontinuities(int collect, int order, QelRawCollint* curveIndexes,
                               QelRawColldouble* parameters, int onlyCurve) const override;
  int HasInnerDiscontinuity() const override;

  // ---- Boxes ----

  QelMathBox* GetBoundingBox() const override;
  double GetBoxDiagonal() const override;
  void GetCurveBoxes(QelMathBox* boxes) const override;
  // Answers 0 on success and for an empty chain, -1 for too few volumes or a kind out of range,
  // and otherwise the code of the curve that failed. A span longer than the chain is accepted; the
  // surplus stays untouched.
  int GetBoundingVolumes(std::span<QelMathBoundingVolume* const> volumes) const override;

  // ---- Copies and dumps ----

  QelFrFCompositeCurve* Clone(QelCloneManager& manager, int mode,
                              QelListPtrQelCurve* newCurves) const override;
  void Stream(QelVyrStream& stream) const override;
  void Dump(const char* title, QelVyrOutput* output, int flags) const override;
  QelBody* CreateDebugBody() const override;

 private:
  // `_Marker` must hold this value for `Guard` to stay on its fast path.
  static constexpr int kLiveMarker = 123456789;
  static constexpr double kDefaultAngularTolerance = 1.9245e-07;
  // The valid kinds are 0 to 3. The constant both sizes `_VolumeCaches` and bounds the kind used
  // to index it, so the two cannot drift apart.
  static constexpr int kVolumeKinds = 4;

  /// The last evaluation by equations.
  struct EvalCache {
    int orders = 0;
    // No valid index equals -1, so a fresh cache cannot be taken for an evaluation of curve 0.
    int curve = -1;
    double w = 0;
    std::array<std::array<double, 3>, 4> values = {};
  };

  // Private, so that chains are made through the static creators, which hand out a counted
  // reference.
  QelFrFCompositeCurveCx2();

  /// The entry guard: raises 0x20003 on a chain that was emptied, and obeys the debug flags.
  void Guard() const {
    // Kept inline and small because it runs at the head of so many operations. A wrong marker, an
    // unchecked configuration or any debug flag leads to the slow part. After
    // `SetSoftwareConfiguration`, for example, the next guarded call goes there.
    if (_Marker != kLiveMarker || !_ConfigChecked || _Debug.Any()) [[unlikely]]
      RunGuard();
  }
  // Const because const accessors call it; what it may change in the chain has to be mutable.
  void RunGuard() const;
  void CheckGeometry() const;

  // Signed on purpose: for an empty chain `Count() - 1` is -1, which `Enter` rejects, where an
  // unsigned size would wrap to a huge number.
  int Count() const { return static_cast<int>(_Links.size()); }

  /// Runs the guard, and answers link i; null, with a report, when there is none.
  const ChainLink* Enter(int i) const {
    // Comes before the range test, so that an emptied chain raises its error instead of being
    // reported as a bad index.
    Guard();
    // The pointer leads into `_Links`, so it must not be kept across anything that adds or removes
    // links.
    if (i >= 0 && i < Count()) [[likely]]
      return &_Links[i];
    QelVyrnull();
    return nullptr;
  }

  void InitCurves(const ChainParts& parts);
  ChainLink MakeLink(QelCurve* curve, QelPCurve* pCurve, QelEdgeCurve* edgeCurve);
  std::shared_ptr<ChainSupport> ShareSupport(QelSurface* surface);
  void ReleaseLink(const ChainLink& link, const ChainLink& successor = {}) const;
  void ReleaseContent();
  void ForgetMeasures(int i);
  int DeduceOrientation(int i) const;

  double GetDefaultResolution() const;
  bool HasSameLimits(const ChainLink& link, const QelCrvLimits& other) const;
  double EvalSpeedRatio(const ChainLink& link, double w) const;

  /// The configuration under which arc lengths are measured.
  QelSoftwareConfiguration* GetLengthConfiguration() const;
  double ArcLength(const ChainLink& link, const QelCrvParam& a, const QelCrvParam& b) const;
  int NearnessOnCurve(double tolerance, const ChainLink& link, const QelCrvParam& a,
                      const QelCrvParam& b) const;
  int NearnessAcrossJoints(double tolerance, const QelFrFCCvParam& first,
                           const QelFrFCCvParam& second) const;

  /// The sum of `measure(link, from, to)` over the curves between two ordered positions.
  template <class Measure>
  double SumAlong(const QelFrFCCvParam& first, const QelFrFCCvParam& second, Measure measure) const;

  int FirstRealCurve(int begin, int end, int otherwise) const;
  bool HaveSameCurvature(int before, int after) const;
  std::vector<QelCrvParam> FindBreaksInside(int i, int order) const;
  // Unites the boxes of the curves within their limits, computing them afresh without using or
  // filling the boxes kept in the links.
  QelMathBox UniteBoxes() const;

  int _Marker = kLiveMarker;
  int _Serial;
  mutable int _NbRef = 0;
  mutable int _RefNumber = 0;
  // Cleared by `SetSoftwareConfiguration` and held at true by `UnderConstruction` for the time of
  // its scope.
  mutable bool _ConfigChecked = true;
  bool _NoConfigTraceOff = true;
  bool _Ending = false;  ///< the content is being released
  mutable DebugFlags _Debug;

  QelFrFConfiguration _SoftwareConfiguration;
  // Derived from the configuration each time one is set. `HasSameLimits` uses it to decide whether
  // a tolerance applies.
  int _VyrLevel = 0;
  QelGeoFactory* _Factory = nullptr;
  // Filled on demand by `GetGeoFactory`, which looks at it only while `_Factory` is null.
  mutable QelGeoFactory* _CachedFactory = nullptr;
  // Taken from the last factory that was set and not null; `GetDefaultResolution` reads it when
  // `_Factory` is set or no factory can be found.
  double _Resolution = 0;
  double _AngularTolerance = kDefaultAngularTolerance;
  unsigned short _Closed = 0;
  bool _RemoveCurves = false;

  // Link i describes curve i, counting from 0. `GetCurve` reads the link but `GetListOfCurves`
  // hands out `_Curves`, so whoever replaces a curve must update both.
  mutable std::vector<ChainLink> _Links;  ///< the geometry check refreshes their equations
  // Weak pointers, so the map alone keeps no support alive. An entry can outlast its support and
  // has to be locked and tested before use.
  std::unordered_map<const QelSurface*, std::weak_ptr<ChainSupport>> _Supports;
  QelList<QelCurve*> _Curves;
  // Unset means that the chain has no p-curves at all. If set, it needs an entry for each link,
  // because `GetPCurve` checks the index against the links and not against this list.
  std::optional<QelList<QelPCurve*>> _PCurves;
  // Tells whether the chain has an edge curve list; whether a given curve has an edge curve is
  // known from its link.
  std::optional<QelList<QelEdgeCurve*>> _EdgeCurves;
  QelRawCollint _PackIndexes;
  QelRawCollint _Duplicated;

  // As the mapping counts as a holder of the chain, the count cannot fall to zero by the other
  // holders' releases alone.
  mutable QelFrFCompositeCurveMapping* _Mapping = nullptr;  ///< holds a reference on this chain
  mutable EvalCache _EvalCache;
  // Each entry is either empty, meaning not yet computed, or has one box per curve in chain order.
  // It must be emptied when a curve or its limits change, or `GetBoundingVolumes` would go on
  // answering the former boxes.
  mutable std::array<std::vector<QelMathBox>, kVolumeKinds> _VolumeCaches;  ///< by kind
};

}  // namespace galvorn
