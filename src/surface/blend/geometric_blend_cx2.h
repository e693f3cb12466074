#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"

namespace galvorn {

class QelError;
class QelBlendSurfaceResult;
class QelCartesianPoint;
class QelFrFCompositeCurveMapping;
class QelFrFCoupling;
class QelFrFGeneralBlextShape;
class QelFrFGeneratingShape;
class QelFrFMultiFormResult;
class QelFrFShapeConstraint;
class QelLine;
class QelMarchingOperator;
struct QelSectionsMeasure;
enum FrFContinuityMode : int;

/// The imposed-points coupling of a blend's curves over the older quintic mappings: at `level` and
/// above the level of the speed-following mapping their pieces are placed where each curve's speed
/// needs them, below it they are even in arc length. The pieces keep their arc length within half
/// the fine length, and from `QelVyrVersionLevel_GeometricBlend_MappingWithinPreciseLength` within
/// a tenth, as the precise mapping does. `limits` may be null.
QelFrFCoupling* CreateBlendCoupling(QelFrFObject& owner, short level, int nbCurves,
                                    QelFrFCompositeCurve** curves, QelFrFCCvLimits* limits);

/// The geometric blend: a blend or extrapolation shape over a coupling of the curves, one
/// constraint a curve, marched and interpolated into one surface a domain.
///
/// Kinds: 0 blext (matching surfaces), 1 extrapolation, 2 blend, 3 fillet blend. Output mode 0
/// gives surfaces, 1 one multiform. The curves, the factory and a caller's coupling are borrowed;
/// the laws live in the factory and leave it with the operator; the surfaces are made in the
/// factory and stay there.
class QelGeometricBlendSurfaceCx2 : public QelGeometricBlendSurface {
  QEL_DECLARE_CLASS(QelGeometricBlendSurfaceCx2, QelGeometricBlendSurface);

 public:
  QelGeometricBlendSurfaceCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                              int nbCurves, QelFrFCompositeCurve** curves, QelFrFCoupling* coupling,
                              int outputMode, int kind);
  ~QelGeometricBlendSurfaceCx2() override;
  QelGeometricBlendSurfaceCx2(const QelGeometricBlendSurfaceCx2&) = delete;
  QelGeometricBlendSurfaceCx2& operator=(const QelGeometricBlendSurfaceCx2&) = delete;

  using QelFrFObject::SetSoftwareConfiguration;
  /// The coupling gets the configuration too.
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) override;
  /// 1: the coupling is the operator's and goes with it.
  void SetCouplingOwned(int owned) { _CouplingOwned = owned; }
  /// How the factory coupled the curves, which `SetCurve` keeps: through the precise mappings, or
  /// through the caller's `mappings` (one a curve, borrowed; null: mappings that the coupling
  /// made), within the caller's `limits` (one a curve, copied; null: whole curves). A fillet blend
  /// is coupled by parameter whatever is set here.
  void SetCouplingChoice(bool precise, const QelFrFCompositeCurveMapping* const* mappings,
                         const QelFrFCCvLimits* limits);
  /// The operator's blend or extrapolation shape, still the operator's.
  QelFrFGeneralBlextShape* GetShape() const { return _Shape; }

  void Run() override;
  void SetGenerationLevel(int level) override { _GenerationLevel = level; }
  void SetDefaultConfiguration(int& orientation1, int& orientation2, int& supportOrientation2,
                               int& status) override;
  void SetDefaultConfigurationWithRefDir(int& orientation1, int& orientation2,
                                         int& supportOrientation1, int& supportOrientation2,
                                         int& status, QelMathVector& direction1,
                                         QelMathVector& direction2) override;
  void InvertCurveOrientation(int index) override;
  void SetCurveOrientation(int index, int orientation) override;
  void SetContinuity(int index, int gContinuity) override;
  void SetSupportOrientation(int index, int orientation) override;
  void SetTension(int, double) override {}
  void SetCurvatureOffset(int, double) override {}
  int GetNumberOfSurfaces() override { return _NbSurfaces; }
  void BeginningSurface() override { _Cursor = nullptr; }
  bool NextSurface() override;
  QelNurbsSurface* GetSurface() override;
  int ClearResults() override;
  void SetTwistCheck(int check) override { _TwistCheck = check; }
  int GetTwistCheck() override { return _TwistCheck; }
  int GetQualityStatus() override { return _QualityStatus; }
  void SetFrFTopologyCallBacks(QelFrFTopologyCallBacks* callBacks) override;

  void EvalSection(double t, int domain, QelMathSetOfPoints& points, double* directions) override;
  void DisableShapeSmoothing() override {}
  void SetCurve(int index, QelFrFCompositeCurve* curve) override;
  void SetDomains(int nbDomains, QelMathInterval* domains, int* startIndices,
                  int* endIndices) override;
  void ComputeSmoothedShapes(int, const int*, const int* const*) override {}
  void SetSideDirections(int, const QelList<double>&, const QelList<int>&,
                         const QelList<double>&) override {}
  void SetLimits(const QelFrFCCvLimits* limits) override;
  void SetImposedPoints(int n, QelFrFCCvParam** points) override;
  void ResetCoupling() override;
  void SetCouplingOption(int option) override;
  void SetAngularLawPhi(int index, QelLaw* law) override;
  void SetAngularLawTheta(int index, QelLaw* law) override;
  void SetTensionLawDsDu(int index, QelLaw* law) override;
  void SetTensionLawD2sDu2(int index, QelLaw* law) override;
  void SetRadiusLaw(QelLaw* law) override;
  void SetPolesVisualisation(int on) override;
  int GetPolesVisualisation() override { return _PolesVisualisation; }
  void ComputeSideOrientation(const double point[3], const double target[3], int& sign) override;
  void SetToleranceMode(int mode) override { _ToleranceMode = mode; }
  void SetTolerance(double tolerance) override {
    QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
    _Tolerance = tolerance;
  }
  void SetShapeOption(int option) override { _ShapeOption = option; }
  void SetIgnoreIntersections(int ignore) override { _IgnoreIntersections = ignore; }
  void SetDomainFlags(int n, const int* flags) override;
  QelFrFNurbsMultiForm* GetMultiForm() override;

 protected:
  /// The marching over the operator's shapes; the caller owns it.
  virtual QelMarchingOperator* CreateMarchingOperator();

  /// The working data of one run.
  struct RunState;

  /// Whether `index` (from 1) names one of the operator's curves.
  bool IsCurveIndex(int index) const { return index >= 1 && index <= _NbCurves; }
  bool IsLawIndex(int index) const { return index >= 0 && index < _NbCurves; }
  void BuildShape(QelSoftwareConfiguration* configuration);
  /// Frees everything the operator owns.
  void Release();
  void AnalyseCurves(bool withIntersection);
  /// Refuses a chain on a NURBS support with a pole past the infinite length of the model.
  void RequireSupportsWithinModel() const;
  void ClearIntersections();
  void ClearVisualisation();
  /// Raises ERR_3100 when the intersection nearest the middle on either side lies inside.
  void CheckIntersections();
  /// Marches the shape with the tolerances of the state, checks and makes the surfaces.
  void MarchAndMakeSurfaces(RunState& state);
  /// After a march through the whole of the blend that missed the continuity of a curvature-
  /// continuous side: the blend cut where such a side's support is only tangent-continuous across
  /// its curve, marched again, replaces the state when it meets every continuity. Otherwise the
  /// first refusal stands, the blend back in its one domain. Not where the caller set domains,
  /// nor where the marching takes other shapes than the blend's own.
  /// With `alongIsoLines` the sections turn, near each cut, towards the support's iso line
  /// through the knot rather than square to the border, and the joints take the better side of
  /// such a knot (`MeasureBlendJoint`).
  /// With `onTheKnots` the cuts lie on the knots themselves (`FindSupportKnotCuts`).
  void MarchCutAtSupportKnots(std::unique_ptr<RunState>& state, bool alongIsoLines = false,
                              bool onTheKnots = false);
  /// Whether a march that misses at knots of its supports is cut there: a blend from its level,
  /// an extrapolation (one curve) from its own.
  bool CutsAtSupportKnots() const;
  /// After a march refused as twisted: where the blend crosses knots of its supports that no
  /// section meets on both sides (`MissAtSupportKnots` above 1), the refusal is that curvature
  /// miss, which the twist of the sections there only shows.
  void ReportMissAtSupportKnots(RunState& state) const;
  /// A place where the blend is cut: its blend parameter, and the sides (bit 0 the first, bit 1
  /// the second) whose curve crosses a knot of its support there.
  struct KnotCut {
    double w;
    int sides;
  };
  /// The places where a curvature-continuous side's curve crosses a knot of its support across
  /// which the support is tangent-continuous and no more: rising, none too near another or an end.
  /// Each crossing is sought down to the chain's noise length, or `onTheKnots` to the knot itself.
  std::vector<KnotCut> FindSupportKnotCuts(bool onTheKnots = false) const;
  /// What a section at those cuts misses by at best, in shares of what each side of a knot may
  /// reach: half the jump of the support's normal curvature square to the border, over the larger
  /// of a tenth of the side's own and the curvature resolution. Above 1 no blend through a section
  /// there meets both sides.
  double MissAtSupportKnots(const std::vector<KnotCut>& cuts) const;
  /// Whether the marching takes the blend's own shape.
  virtual bool MarchesItsOwnShape() const { return true; }
  /// Marches again, each time a share of the tolerance before, while a surface leaves one of the
  /// curves or misses the continuity of its support along the border on it (a march rounds a kink
  /// of a chain, the closer the less), at most `kCloserMarches` times. A closer result replaces
  /// the state; when none meets the continuity, the last miss stands (from
  /// `QelVyrVersionLevel_Blend_BestCloserMarch` the least of all the marches' misses, by the share
  /// that it asks for), and when a closer march is refused or rejected (quality, twist, no
  /// surface), the miss before it. The share is
  /// `kCloserShare`, or from the level of the measured closer march the one that the miss asks
  /// for (`CloserShare`), and a miss of one kind that a march a thousand times closer leaves no
  /// lower (a crease of a support, a kink) ends the marches. From
  /// `QelVyrVersionLevel_GeometricBlend_SectionsHeldAtOneParameter`, where the march that stands
  /// still misses between its marched sections and no side is curvature-continuous, the closer
  /// marches are made once more, each holding its check samples' section poles at one parameter
  /// of a segment
  /// (`QelMarchingOperator::SetSectionsAtOneParameter`). From
  /// `QelVyrVersionLevel_GeometricBlend_SectionsReadBesideJumps`, where the march that stands
  /// still misses between its sections, the blend is marched once more at its own tolerance with
  /// the spans beside a jump of the shape's sections read against both sides of the jump
  /// (`MarchReadingJumps`).
  void MarchCloser(std::unique_ptr<RunState>& state);
  /// Marches at the blend's tolerance with the measure between the marched sections reading a
  /// span beside a jump of the shape's sections (a crease of a support, a corner of a curve)
  /// against the sections moved by a share of that jump (`QelMeasureCubicSurfaces`). The march
  /// replaces the state only when it is made with no error pending.
  void MarchReadingJumps(std::unique_ptr<RunState>& state);
  /// The marches of `MarchCloser`; from `QelVyrVersionLevel_Blend_BestCloserMarch`, `best` keeps
  /// the replaced march that missed least. `sectionsAtOneParameter` is given to each march.
  void MarchCloserKeeping(std::unique_ptr<RunState>& state, std::unique_ptr<RunState>& best,
                          bool sectionsAtOneParameter);
  /// The share of the tolerance that brings a miss to `kTargetMiss` of what is allowed, with the
  /// figure falling as the tolerance to the power of its kind: the gap as the tolerance, the
  /// normals' angle as the error of a quintic's derivative (tolerance^(5/6)), the curvature as
  /// that of its second derivative (tolerance^(2/3)). Between `kSmallestCloserShare` and
  /// `kCloserShare`.
  static double CloserShare(const RunState& state);
  static constexpr int kCloserMarches = 3;
  static constexpr double kCloserShare = 0.1;
  static constexpr double kSmallestCloserShare = 1e-3;
  static constexpr double kTargetMiss = 0.5;
  void SetTolerances(RunState& state);
  void AverageJunctions(RunState& state);
  void CheckQuality(RunState& state);
  bool IsTwistDetectionOn() const;
  void DetectTwists(RunState& state);
  void MakeSurfaces(RunState& state);
  bool MakeDomainSurface(RunState& state, int domain, QelNurbsSurface*& surface);
  /// The cubic conversion of one domain measured against the marching's sections between the
  /// marched ones (`QelMeasureCubicSurfaces`), which adds sections to the domain's multiform where
  /// it misses; `surface` receives the measured surface. False with the error pending when the
  /// surface still misses the tolerance the borders are held to (ERR_3500
  /// "CubicSectionsBeyondTolerance", the distance and that tolerance), or none is made.
  bool MeasureCubicDomain(RunState& state, int domain, QelTemporary<QelNurbsSurface>& surface);
  /// The highest continuity a side asks for: 0 where every side is only held to its curve.
  int HighestSideContinuity() const;
  /// Whether the quintic surfaces are measured against the marching's sections between the
  /// marched ones: those of a curvature-continuous side, whose curvature poles the marching's
  /// check does not weigh, and from its level those of a tangent side too, whose inner poles its
  /// check passes some tolerances out where the other side is only held to its curve.
  bool MeasuresQuinticSections() const;
  /// Whether the measures between the marched sections, quintic and cubic, climb across a span's
  /// sections to the top of its miss from the worst of its middle and quarters.
  bool ClimbsAcrossSections() const;
  /// How this run's measure between the marched sections reads: refining (the cubic conversion)
  /// or not, climbing across the spans from its level, beside jumps where the state asks, and from
  /// `QelVyrVersionLevel_GeometricBlend_UnreadClimbIsAMiss` counting a climb that meets no
  /// distance as a miss, and from `QelVyrVersionLevel_GeometricBlend_JumpReadWithinItsReach`
  /// moving the sections beside a jump by no more of it than falls to the span's ends.
  QelSectionsMeasure SectionsMeasure(bool refine, const RunState& state) const;
  /// The quintic surface of one domain measured against the marching's sections between the
  /// marched ones, as made (no section added): null within the tolerance the borders are held to,
  /// else ERR_3500 "QuinticSectionsBeyondTolerance", the distance and that tolerance, with the
  /// share of a closer march that the miss asks for in the state (`CloserShare`).
  std::unique_ptr<QelError> MeasureQuinticDomain(RunState& state, int domain);
  void MergeMultiForms(RunState& state);
  bool IsFolded(const QelNurbsSurface& surface) const;
  /// The error of a made surface whose border on one of the curves leaves it by more than
  /// `heldLength` (any side), or misses the angle resolution (G1 and G2 sides) or the curvature
  /// across (G2 sides); null when it meets them. `marchedLength` is the distance the march held
  /// its points to.
  /// The figure of the miss and its power go to the state (`CloserShare`).
  std::unique_ptr<QelError> CheckJoints(const QelNurbsSurface& surface, RunState& state) const;
  /// What the default configuration changes: each curve's guide orientation in the coupling, and
  /// its constraint's curve and support orientations and continuity.
  struct KeptConfiguration {
    int guide[2] = {1, 1}, curve[2] = {1, 1}, support[2] = {1, 1};
    FrFContinuityMode continuity[2] = {};
  };
  KeptConfiguration KeepConfiguration() const;
  void RestoreConfiguration(const KeptConfiguration& kept);
  void ApplyDefaultConfiguration(int& orientation1, int& orientation2, int& supportOrientation1,
                                 int& supportOrientation2, QelMathVector& direction1,
                                 QelMathVector& direction2);
  /// The section at the middle of domain 0 with tangency on each curve that lies on surfaces;
  /// `n` is the number of its points that count.
  QelMathSetOfPoints SectionWithTangency(int& n);
  void DropResultChain();
  void RaiseFailure(RunState& state);
  /// A coupling of the curves as they are now, made as the factory made the first: by parameter
  /// for a fillet blend, through the precise mappings, through the caller's mappings of the curves
  /// they map and precise ones of the others (`made` receives those, the operator's), or as
  /// `CreateBlendCoupling` makes it.
  QelFrFCoupling* CoupleAsTheFactory(QelFrFObject& owner, QelFrFCompositeCurveMapping* made[2]);

  QelFrFGeneralBlextShape* _Shape = nullptr;
  /// The one-shape array that the marching reads while it lives.
  QelFrFGeneratingShape* _MarchedShape = nullptr;
  int _GenerationLevel = 0;
  QelGeoFactory* _CurveFactory = nullptr;
  QelGeoFactory* _Factory = nullptr;
  int _NbCurves = 0;
  QelFrFCompositeCurve* _Curves[2] = {nullptr, nullptr};
  int _NbSurfaces = 1;
  unsigned char _AutomaticTwist = 1;
  int _TwistCheck = 1;
  int _QualityStatus = -1;
  int _Computed = 0;
  double _Tolerance = 0.0;
  std::vector<int> _DomainFlags;
  QelBlendSurfaceResult* _Results = nullptr;
  QelBlendSurfaceResult* _Cursor = nullptr;
  /// Borrowed from the caller of `SetDomains`: curve 1's start indices, curve 2's, then the ends.
  int* _DomainIndices[4] = {nullptr, nullptr, nullptr, nullptr};
  int _OutputMode = 0;
  QelFrFNurbsMultiForm* _MultiForm = nullptr;
  QelFrFCoupling* _Coupling = nullptr;
  int _CouplingOwned = 0;
  bool _PreciseMappings = false;
  /// The caller's mappings, borrowed, one a curve.
  QelFrFCompositeCurveMapping* _CallerMappings[2] = {nullptr, nullptr};
  /// The caller's limits, one a curve, and the curves they were given for; none: whole curves.
  std::vector<QelFrFCCvLimits> _CallerLimits;
  QelFrFCompositeCurve* _LimitedCurves[2] = {nullptr, nullptr};
  /// Precise mappings of curves that replaced those the caller mapped: the operator's, read by the
  /// coupling, so they go after it.
  QelFrFCompositeCurveMapping* _MadeMappings[2] = {nullptr, nullptr};
  /// One a curve: phi, theta, first and second tension.
  std::vector<QelLaw*> _Laws[4];
  std::vector<QelFrFShapeConstraint*> _Constraints;
  int _OnSupport[2] = {0, 0};
  int _NbIntersections = 0;
  QelFrFCCvParam* _Intersections[2] = {nullptr, nullptr};
  int _Kind = 2;
  int _ShapeOption = 0;
  int _ToleranceMode = 0;
  int _IgnoreIntersections = 0;
  int _PolesVisualisation = 0;
  /// The poles and legs of every domain of the last visualising run, in the curve factory.
  std::vector<QelCartesianPoint*> _VisuPoints;
  std::vector<QelLine*> _VisuLines;
  QelFrFTopologyCallBacks* _CallBacks = nullptr;
};

}  // namespace galvorn
