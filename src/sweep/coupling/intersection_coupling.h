#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point.h"
#include "sweep/coupling/coupling_common.h"
#include "sweep/coupling/coupling_mapping_functions.h"

namespace galvorn {

class QelError;
class QelFrFIntersectionCcvSur;
class QelFrFMovingFrame;
class QelLaw;
class QelMathSolveX;
class QelPlane;
class QelTolerance;

/// The traced mapping of one frame domain: per guide a law from X to the offset Y along the
/// guide's current curve, with the functions that traced it and the isos and solvers that correct
/// it. A record moves as a whole: its arrays go with it.
struct QelFrFIntersectionMappingRecord {
  int _DomainNumber = 0;  ///< the frame domain + 1; 0 for an empty record
  std::vector<std::unique_ptr<QelFrFCouplingMapping>> _Functions;
  std::vector<QelTemporary<QelLaw>> _Laws;
  std::vector<const QelMathFunctionX*> _LawFunctions;  ///< owned by the laws
  std::vector<QelMathInterval> _GuideRanges;           ///< [Ymin, Ymax] per guide
  std::vector<std::unique_ptr<QelFrFCouplingMappingIso>> _IsoCache;
  std::vector<std::unique_ptr<QelMathSolveX>> _SolverCache;
  std::vector<int> _IsoInUse;
  bool _NeedsCompute = false;
  bool _Attempted = false;
  bool _Valid = false;
  bool _InProgress = false;
  bool _Weak = false;
  bool _TwistFailure = false;
  std::vector<int> _WeakGuides;

  bool HoldsFunctions() const { return !_Functions.empty(); }
};

/// Guides cut by the profile planes of a moving frame (type 2): the position of a guide at w is
/// where the plane of w meets it.
///
/// Per guide it chooses among the answers of: the spine's own mapping when the guide is the spine;
/// a mapping traced per frame domain from F(X, Y) = 0 and corrected by a Newton step; plane
/// intersection, choosing by continuity with the last solution, then by nearness to the frame
/// origin. Two plane surfaces alternate, so that the previous plane stays as it was.
///
/// When the frame has no domains the coupling's own serve, and without either one domain spans the
/// parameter range.
class QelFrFIntersectionCoupling : public QelFrFCouplingCx2 {
 public:
  /// Without a frame the coupling builds an orthogonal one on guide 0 and owns it. An error of the
  /// construction of the plane goes to `error`.
  QelFrFIntersectionCoupling(const QelFrFObject& owner,
                             const QelList<QelFrFCompositeCurve*>* guides, QelFrFMovingFrame* frame,
                             int ownsGuides, std::unique_ptr<QelError>& error);
  ~QelFrFIntersectionCoupling() override;

  void GetCouplingType(int& type) const override { type = kIntersection; }
  double ComputeMapping() override;
  void SetCurrentDomain(int d) override;
  bool EvalAllGuides(const QelFrFCCvParam& spinePosition, QelFrFCCvParam* positions) override;
  bool EvalGuide(const QelFrFCCvParam& spinePosition, int i, QelFrFCCvParam& position) override;
  bool EvalGuideWithDerivatives(double w, int i, QelFrFCCvParam& position, double* first,
                                double* second) override;
  bool EvalAllGuidesWithDerivatives(double w, QelFrFCCvParam* positions, double* first,
                                    double* second) override;
  bool GetAllCcvParamsOnGuide(double w, int i, QelRawCollPV& positions) override;
  bool GetCcvParamOnGuide(double w, int i, QelFrFCCvParam& position,
                          const QelMathPoint* nearPoint) override;
  bool TryGetCrvParamOnGuide(double w, int i, unsigned char* notFound, int& curve,
                             QelCrvParam& param) override;
  bool GetCrvParamOnGuide(double w, int i, int& curve, QelCrvParam& param) override;
  void GetCcvParamsOnAllGuides(double w, QelFrFCCvParam* positions) override;
  void GetCcvParamsOnAllGuidesInAxis(double w, const QelFrFMovingFrame* frame,
                                     const QelMathAxis& axis, QelFrFCCvParam* positions) override;
  void GetCrvParamsOnAllGuides(double w, int* curves, QelCrvParam* params) override;
  bool GetCouplingParam(int i, int curve, const QelCrvParam& param, double& w) override;
  void GetPlane(QelMathPlane& plane) override;
  void SetContinuationMode(unsigned char on) override;
  void SetWorkingRanges(const int* lowCurves, const int* highCurves) override;

  /// The frame whose planes cut the guides.
  QelFrFMovingFrame* GetMovingFrame() const { return _MovingFrame; }
  /// The traced mapping of the current domain, and the kept ones, for inspection.
  const QelFrFIntersectionMappingRecord& GetMappingRecord() const { return _Mapping; }
  const QelFrFIntersectionMappingRecord* GetDomainMappingRecord(int d) const;

  /// Registers or releases the coupling's use of a geometric object; a platform error goes to
  /// `error` when one is given.
  static void IncreaseUseCount(const QelGeometry* object,
                               std::unique_ptr<QelError>* error = nullptr);
  static void DecreaseUseCount(const QelGeometry* object,
                               std::unique_ptr<QelError>* error = nullptr);
  /// Removes a valid object from the factory and releases its use; an invalid one is only traced.
  static void SafeRemoveGeometry(QelGeoFactory* factory, const QelGeometry* object);

 private:
  struct DomainView {
    int index = 0;  ///< from 0
    int count = 1;
    QelMathInterval interval;
  };

  // Positions of the plane.
  // The current plane surface, set to the last axis given if it has not taken it yet.
  QelPlane* GetPlaneSurface(bool raise);
  // The current plane surface as it stands, made when the factory lost it.
  QelPlane* HeldPlaneSurface();
  void SetPlaneFromAxis(const QelMathAxis& axis, const double* w);
  void SetPlaneAt(double w);
  // The plane of the frame's first and third directions, through its origin.
  const QelMathPlane& ProjectionPlane();
  QelFrFIntersectionCcvSur* GetGuideIntersector(int i, double w);

  // Guide positions.
  bool ComputeGuideParam(int i, bool seed, bool& notFound, QelFrFCCvParam& out,
                         bool intersectionOnly = false);
  bool IntersectGuide(int i, bool seed, bool& exists, QelFrFCCvParam& out);
  bool ArbitrateByFirstGuide(int i, QelFrFCCvParam& out);
  void FollowBranch(int i, QelFrFIntersectionCcvSur& intersector, QelPlane& surface,
                    QelFrFCCvParam& out);
  void StabiliseClosure(int i, QelFrFCCvParam& out) const;
  bool EvalOnSpineMapping(int i, QelFrFCompositeCurveMapping* mapping, QelFrFCCvParam& out);
  bool SeedFor(int i, double w) const;
  void ThrowNoIntersection(bool force) const;
  bool EvaluateAt(double w, int i, QelFrFCCvParam& out);
  // The positions of all guides in the plane of `axis`, the frame's at w; null computes it.
  bool EvaluateAllAt(double w, QelFrFCCvParam* out, const QelMathAxis* axis = nullptr);

  // Derivatives by w.
  bool ComputeGuideDerivatives(int mode, double w, const QelFrFCCvParam* out, double* d1,
                               double* d2);
  int ComputeGuideDerivative(int i, const QelFrFCCvParam& position, const QelMathVector* frame,
                             bool withSecond, double* d1, double* d2) const;

  // The traced mapping.
  DomainView CurrentDomain() const;
  double GetLengthFactor();
  void PrepareMapping(bool compute);
  void ComputeDomainMapping(bool compute, QelFrFIntersectionMappingRecord& record);
  void AllocateMappingRecord(QelFrFIntersectionMappingRecord& record);
  void ClearMappingRecord(QelFrFIntersectionMappingRecord& record);
  bool EvalMapping(int i, bool& bracketed, QelFrFCCvParam& out);
  struct TraceSettings;
  bool TraceGuide(int i, const TraceSettings& settings, QelFrFIntersectionMappingRecord& record);
  struct GuideTrace;
  bool StartTraceOnGuide(const TraceSettings& settings, GuideTrace& trace);
  void RefineTraceStart(const TraceSettings& settings, GuideTrace& trace, QelMathInterval& range);
  double SolveTraceStart(const TraceSettings& settings, const GuideTrace& trace, bool clamp);
  bool CheckTraceStart(const TraceSettings& settings, bool domainControl, double newtonStart,
                       GuideTrace& trace, QelMathInterval& range) const;
  void SetTraceDirection(const QelMathInterval& range, GuideTrace& trace, double* direction) const;
  void TraceZeros(const TraceSettings& settings, const QelMathInterval& range,
                  const double* direction, GuideTrace& trace) const;
  bool ControlTraceReversals(const TraceSettings& settings, GuideTrace& trace,
                             QelFrFIntersectionMappingRecord& record);
  bool TraceReachesDomainEnd(const TraceSettings& settings, const QelMathInterval& range,
                             const GuideTrace& trace, QelFrFIntersectionMappingRecord& record);
  void StoreTraceLaw(const GuideTrace& trace, QelFrFIntersectionMappingRecord& record);
  friend class QelFrFIntersectionCouplingComputeMapping;

  const QelTolerance* _Tolerance;
  QelFrFMovingFrame* _MovingFrame = nullptr;
  bool _OwnsMovingFrame = false;
  std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>> _Intersectors;
  QelPlane* _PlaneSurfaces[2] = {nullptr, nullptr};  ///< a use count held on each
  int _CurrentPlane = 0;
  std::unique_ptr<QelMathPoint> _FrameOrigin;
  QelMathPlane _ProjectionPlane;  // of `_ProjectionAxis` once no longer stale
  QelMathAxis _ProjectionAxis;
  bool _ProjectionPlaneStale = false;
  bool _PlanePending = false;  // the current plane surface has yet to take `_ProjectionAxis`
  bool _ProjectedChoice = true;
  bool _ContinuationMode = true;
  std::vector<QelFrFCCvParam> _LastSolutions;
  std::vector<double> _LastSolutionParams;
  std::vector<bool> _HasLastSolution;
  double _CurrentParam = -999999.0;
  double _DomainLength = 1.0;
  double _PlaneParam = -999999.0;
  bool _PlaneParamSet = false;
  QelFrFIntersectionMappingRecord _Mapping;
  std::vector<QelFrFIntersectionMappingRecord> _DomainMappings;
  bool _WeakMappingUsed = false;
  double _FrameLength = 0.0;
  bool _FrameLengthKnown = false;
  bool _LengthParametrization = false;
};

}  // namespace galvorn
