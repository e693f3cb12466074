#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/blend/analytic_match_surface.h"

namespace galvorn {

class QelFrFConnectRows;
class QelFrFNurbsBipar;
class QelFrFNurbsMultiForm;
class QelNurbsSurface;
class QelSurface;
class QelTolerance;

/// The analytic match of one iso-parametric border onto a target.
///
/// Sides of the patch: 0 the first row in v, 1 the first row in u, 2 the last row in v, 3 the
/// last row in u; a pole is addressed (i, k) with i along the side and k across from the border,
/// both from 1. The boundary, target and configuration are referenced; the working clone and the
/// constant tension law are the factory's and leave it with the operator. The boundary's support
/// is written by every run.
class QelAnalyticMatchSurfaceCx2 : public QelAnalyticMatchSurface {
  QEL_DECLARE_CLASS(QelAnalyticMatchSurfaceCx2, QelAnalyticMatchSurface);

 public:
  /// The match onto a target curve within `limits`.
  QelAnalyticMatchSurfaceCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             const QelPLine* boundary, const QelCurve* target,
                             const QelCrvLimits& limits);
  /// The match onto the surface's mirror image through `plane`; the law is not used.
  QelAnalyticMatchSurfaceCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             const QelPLine* boundary, const QelPlane* plane, const QelLaw* law);
  ~QelAnalyticMatchSurfaceCx2() override;
  QelAnalyticMatchSurfaceCx2(const QelAnalyticMatchSurfaceCx2&) = delete;
  QelAnalyticMatchSurfaceCx2& operator=(const QelAnalyticMatchSurfaceCx2&) = delete;

  void Run() override;
  void SetBoundary(const QelPLine* boundary) override;
  void SetOppositeContinuityOrder(int order) override { SetOppositeContinuity(order - 1); }
  int GetOppositeContinuityOrder() override { return _OppositeContinuity + 1; }
  void Reset() override;
  void ResetTargetOrientation() override;
  void InvertTargetOrientation() override;
  void ResetSupportOrientation() override;
  void InvertSupportOrientation() override;
  void SetContinuity(int continuity) override;
  int GetContinuity() override { return _Continuity; }
  void SetOppositeContinuity(int continuity) override;
  int GetOppositeContinuity() override { return _OppositeContinuity; }
  void SetTensionLaw(const QelLaw* law) override;
  void GetTensionLaw(const QelLaw*& law) override { law = _TensionLaw; }
  void SetAngleMode(int startFlag, int endFlag, const QelLaw* law) override;
  void GetAngleMode(int& startFlag, int& endFlag) override;
  void SetDiffusion(int diffusion) override { _Diffusion = diffusion; }
  int GetDiffusion() override { return _Diffusion; }
  void SetFreeKnots(int freeKnots) override;
  int GetFreeKnots() override { return _FreeKnots; }
  void SetBoundaryDegree(int degree) override;
  void SetTransversalDegree(int degree) override;
  void GetResultDegrees(int& along, int& across) override;
  void GetEndTransitions(QelMathDirection& start, QelMathDirection& end, double* angles) override;
  void SetPlanarOption(int option, const double* direction) override;
  void GetMaxDeviation(int orderMask, QelTransitionDeviationResult* result) override;
  void SetTarget(const QelCurve* target) override;
  void SetTargetLimits(const QelCrvLimits& limits) override;
  void SetCircularTangent(int circular) override { _CircularTangent = circular; }
  int GetCircularTangent() override { return _CircularTangent; }
  void SetTangentRatioMode(int mode) override;
  int GetTangentRatioMode() override { return _TangentRatioMode; }
  void SetContinuityType(int type) override;
  int GetContinuityOrder() override { return _Continuity + 1; }
  void SetStartAngle(double degrees) override {
    QelRequireFinite(degrees, "degrees", QelInputErrorClass::kOperator);
    _MeasuredAngles[0] = degrees;
  }
  void SetEndAngle(double degrees) override {
    QelRequireFinite(degrees, "degrees", QelInputErrorClass::kOperator);
    _MeasuredAngles[1] = degrees;
  }
  void GetEndAngles(double& start, double& end) override;
  void SetTension(double tension) override;
  void GetTangentRatios(double& start, double& end) override;
  double GetTension() override;
  void SetStartTension(double tension) override;
  void SetEndTension(double tension) override;

  /// The checks of the factory, which the setters apply too: 0x20003 with "QelPLine" for a
  /// boundary that is not an iso p-line of a NURBS surface, "QelCurve" or "CrvRef" for a target
  /// missing or on a surface other than a plane without being an iso p-line.
  static void CheckBoundary(const QelPLine* boundary);
  static void CheckTarget(const QelCurve* target);
  /// A target shorter than the factory's resolution within `limits` is a point, which no border
  /// can run along nor take a normal from: 0x20008 "QelCurve". Limits unset or with an end that is
  /// not finite raise 0x20008 "limits".
  static void CheckTargetLength(const QelGeoFactory& factory, const QelCurve& target,
                                const QelCrvLimits& limits);
  /// A support with a pole past the factory's infinite length raises 0x20008 "QelNurbsSurface"
  /// with that pole's coordinate and the bound: the rounding of such a pole outgrows any tolerance.
  /// A mirror match of a border beside a pole at 1e300 sampled the border's comb for 16 s under the
  /// sanitisers before its energy solver refused a parameter range some 1e282 long.
  static void CheckSupportWithinModel(const QelGeoFactory& factory, const QelPLine& boundary);

 private:
  /// Measures the border against a target on a surface through the edge curve between them, as
  /// the mask asks; false when there is no edge curve, `result` then all -1.
  bool MeasureAlongEdge(int orderMask, QelPLine* border, const QelCrvLimits& borderLimits,
                        const QelCrvLimits& targetLimits, QelTransitionDeviationResult& result);
  struct RunData;

  // Construction and inputs.
  void InitialiseMembers(QelGeoFactory* factory, QelSoftwareConfiguration* configuration);
  void CloneSupport(const QelPLine* boundary);
  void BuildMirrorTarget(const QelPLine* boundary, const QelPlane* plane);
  void SaveDump(const char* debugName, const char* title) const;

  // Preparation.
  void Prepare(const QelPLine* boundary, const QelCurve* target, const QelCrvLimits& limits,
               bool clean);
  void PrepareAgain();
  void ReleasePrepared();
  /// Gives back the clones, references and laws that the operator holds.
  void ReleaseAll();
  void FindMatchedSide();
  void ReadSupportPatch();
  void ComputeOrientations();
  void ExtractTargetComb(int product, int supportOption);
  void ExtractCurveComb(int product);
  void ComputeEndAngles(int product);
  void InsertKnotsAlong();
  void BuildWorkingData();
  void BuildScaledComb();
  int AdmissibleContinuity(int continuity) const;
  void MeasureMeanTangentRatio();
  void MeasureCurvatureRatios();
  void AssignTangentRatios();
  void ApplyAngleMode();

  // Pole addressing in side coordinates.
  void SideToPatch(int i, int k, int& iU, int& iV) const;
  const QelMathPoint& SidePole(const QelFrFNurbsBipar& patch, int i, int k) const;
  void SetSidePole(QelFrFNurbsBipar& patch, int i, int k, const QelMathPoint& point) const;
  void SetSideWeight(QelFrFNurbsBipar& patch, int i, int k, double weight) const;

  // The run.
  void WriteMatchedRows(RunData& run) const;
  void WriteCircleLikeRows(RunData& run) const;
  void DiffuseDisplacement(RunData& run) const;
  void KeepOppositeBorder(RunData& run, const std::vector<QelMathVector>& displacements,
                          int shareCount) const;
  void RestoreDegreeAcross(RunData& run);
  bool FindCornerLine(const QelFrFNurbsBipar& patch, QelMathPoint& origin,
                      QelMathVector& direction) const;
  void RestoreDegreeAlong(RunData& run);
  void RestoreKnotsAlong(RunData& run);
  bool IsTargetCombFitted() const;

  QelSoftwareConfiguration* PatchConfiguration() const;
  const QelTolerance* Tolerance() const;

  QelGeoFactory* _Factory = nullptr;
  QelGeoFactory* _ImplicitFactory = nullptr;
  const QelPLine* _Boundary = nullptr;
  const QelCurve* _Target = nullptr;
  QelCrvLimits _TargetLimits;
  QelSoftwareConfiguration* _Configuration = nullptr;
  QelNurbsSurface* _WorkingClone = nullptr;
  QelNurbsSurface* _Support = nullptr;
  int _RelativeOrientation = 1;
  int _SideSign = 1;
  int _TargetOrientationOption = 1;
  int _SupportOrientationOption = 1;
  int _BoundarySign = 1;
  int _Continuity = 0;
  int _OppositeContinuity = -1;
  int _CircularTangent = 0;
  int _TangentRatioMode = 0;
  double _TangentRatios[2] = {1.0, 1.0};
  double _EndAngles[2] = {0.0, 0.0};
  double _CurvatureRatios[2] = {0.0, 0.0};
  const QelLaw* _TensionLaw = nullptr;
  QelLaw* _ConstantTensionLaw = nullptr;
  int _AngleFlags[2] = {0, 0};
  const QelLaw* _AngleLaw = nullptr;
  int _Diffusion = 0;
  int _FreeKnots = 0;
  int _PolesAcross = 0;
  int _PolesAlong = 0;
  // Of the support before the knot insertion along.
  int _InitialDegreeAlong = 0;
  int _InitialDegreeAcross = 0;
  int _InitialSpansAcross = 0;
  int _InitialSpansAlong = 0;
  int _RequestedDegreeAlong = 0;
  int _RequestedDegreeAcross = 0;
  // Of the support patch after it.
  int _DegreeAlong = 0;
  int _DegreeAcross = 0;
  int _SpansAcross = 0;
  int _SpansAlong = 0;
  std::unique_ptr<QelFrFNurbsBipar> _SupportPatch;
  std::unique_ptr<QelFrFNurbsBipar> _WorkingPatch;
  int _PatchRational = 0;
  double _AlongRange[2] = {0.0, 1.0};
  int _MatchedSide = 0;
  const QelSurface* _TargetSupport = nullptr;
  std::unique_ptr<QelFrFNurbsMultiForm> _TargetComb;
  std::unique_ptr<QelFrFNurbsMultiForm> _WorkingComb;
  std::unique_ptr<QelKnotVector> _CombKnotsAcross;
  std::unique_ptr<QelKnotVector> _CombKnotsAlong;
  int _IsoKind = 0;
  int _AlongDirection = 1;
  int _TargetIsPLine = 0;
  int _PolesU = 0;
  int _PolesV = 0;
  int _CurrentDegreeAlong = 0;
  int _CurrentDegreeAcross = 0;
  int _ResultDegreeAlong = 0;
  int _ResultDegreeAcross = 0;
  double _MeasuredAngles[2] = {0.0, 0.0};
  /// The working patch's knots across, running from the matched border: the rows builder reads
  /// the spacing at their start. Lent to it, so declared before it.
  std::unique_ptr<QelKnotVector> _KnotsAcrossFromBorder;
  std::unique_ptr<QelFrFConnectRows> _RowsBuilder;
  double _MeanTangentRatio = 1.0;
  double _CurvatureRatioPair[2] = {1.0, 1.0};
  double _NaturalRatios[2] = {1.0, 1.0};
  QelMathVector _PlanarDirection{1, 0, 0};
  int _PlanarOption = 0;
  std::unique_ptr<QelKnotVector> _SupportKnotsAlong;
  // The mirror copy and its border, made by the mirror constructor; the factory's.
  QelNurbsSurface* _MirrorCopy = nullptr;
  QelPLine* _MirrorBorder = nullptr;
};

}  // namespace galvorn
