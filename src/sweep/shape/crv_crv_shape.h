#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/geometry.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/sweep/shape/section_solver.h"
#include "galvorn/sweep/shape/sweep_shape_base.h"

namespace galvorn {

class QelBreakInfo;
class QelError;
class QelFrFProfile;
class QelFrFSmoothedComb;
struct QelFrFSweepCrvCrvEndWork;
class QelFrFSetOfBaseCurves;
class QelKnotVector;
class QelLaw;
class QelMathFunctionX;
class QelSectionDeformEngine;
class QelTolerance;

/// The debug switches of the adaptive sweep, read once (only where the debug facility is
/// available; else 0).
struct QelFrFAdaptiveSweepSwitches {
  int ForceLoftProfile = 0;
  int Old2StepsInterpolation = 0;
  int BackupIfRunSolverKO = 0;
  int ConvertCCVIntoBody = 0;
  unsigned char Flag = 1;
  static const QelFrFAdaptiveSweepSwitches& Get();
};

/// What the shape counts and keeps for its debug saves.
struct QelFrFSweepCrvCrvRecorder {
  QelGeoFactory* Factory = nullptr;
  QelSoftwareConfiguration* Configuration = nullptr;
  int NbEvaluations = 0;
  int NbSolverSteps = 0;
  int NbFastEvaluations = 0;
  QelListPtrQelGeometry Geometries;
  QelRawColldouble Parameters;
  double Scale = 1.0;
};

/// The shape of the explicit-profile sweep, a loft through given profiles along guides.
///
/// The profiles share one structure: the same arcs with, arc by arc, the same poles, knots and
/// weights. The guides cut each profile into segments; in a segment's normalised frame its start
/// guide point is the origin, its end guide point (1, 0, 0) and z follows the frame's normal. The
/// abstract profile interpolates, for every pole, its position in those frames along the sweep.
/// A section at t evaluates the abstract poles, maps each segment onto the guide points at t, and
/// post-processes the poles: section deformation, section solver, area law, joint averaging.
///
/// Section points: the poles of all arcs, arc after arc, a joint pole stored in both its arcs,
/// then one point per guide of the function guide. Guide break numbers count from 1 (0 none),
/// guide ranks from 1, and a missing guide pole is -1.
///
/// The guides are the set's second list. Everything handed in stays the caller's; the section
/// solver engine and the function guide are borrowed.
class QelFrFSweepCrvCrvCx2 final : public QelFrFSweepShapeCx2 {
 public:
  /// `deferInit` 1 leaves the abstract profile to `InitiateAbstractProfile`.
  QelFrFSweepCrvCrvCx2(const QelFrFObject* owner, QelFrFSetOfGuides* guides,
                       QelFrFSetOfBaseCurves* baseCurves, QelFrFMovingFrame* frame,
                       QelFrFCoupling* coupling, QelFrFShapeConstraint** constraints,
                       int nbConstraints, QelFrFSweepShapeCx2* previous, int deferInit);
  ~QelFrFSweepCrvCrvCx2() override;

  // ---- Overrides ----
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) override;
  using QelFrFSweepShapeCx2::SetSoftwareConfiguration;
  bool GetPointTypes(int*& types, int& count) override;
  void GetBreakParameters(QelRawColldouble& params) override;
  void SetSolverValue(QelRawColldouble& params) override;
  void SetDomains(int n, const QelMathInterval* domains, const int* firstCurve,
                  const int* lastCurve) override;
  void SetCurrentDomain(int i) override;
  int GetNbOfArcs() override;
  QelFrFNurbsMultiForm** EvalArcs(double t) override;
  QelFrFShapeResult* EvalArcsAtParameters(const QelMathSetOfPointsND* parameters) override;
  int GetNbOfPoints() override;
  void SetFastEval(int on) override;
  void GetFastEvalInfo(int& mode, int& fast, int& twoSteps) const override;
  void GetDiscernment(int& none, double& value) const override;
  void EvalPoints(double t, double* points) override;
  void EvalPointSet(double t, QelMathSetOfPoints* set) override;
  bool IsSectionOptionSet() const override;
  double EvalStep(double t, int given, const double* points) override;
  void DataForNextEval(int kind, int* ints, double* reals) override;
  void DataFromLastEval(int kind, int* ints, double* reals) override;
  QelFrFProfile* GetCurrentProfile() override;
  void SetSectionSolverEngine(QelSectionSolverEngine* engine) override;
  void SetFunctionGuide(QelFrFCoupling* coupling) override;
  void SetSpineGuide(int index, bool functionGuide) override;
  void InitiateAbstractProfile() override;
  void GetAxisSystem(double t, QelMathAxis& axis, const QelMathPoint* hint = nullptr,
                     void* reserved = nullptr) override;
  void GetEndProfileTransformations(int lastEnd, double& h, QelMathTransformation* first,
                                    QelMathTransformation* second) override;
  void SetEvalData(int* data) override;
  QelVyrVirtual* GetSectionDeformEngine() override;

  /// Two control indexes among n points, made symmetric when asked.
  static void InitCstPts(int n, int symmetric, int& first, int& second);

  // ---- Guides and poles ----
  /// The first profile's break informations, and per guide the number of its own.
  void ComputeGuideBreakInfos();
  /// Per guide, the pole after it and the pole before it; computed once.
  void ComputeGuidePoles();
  /// One flag per pole: 1 at profile vertices, 2 beside them, else 0.
  void ComputePoleSamplingFlags();

  // ---- Segment frames ----
  /// World to the normalised frame of the segment from P along U; U and N may be rescaled.
  void BuildWorldToSegmentFrame(const QelMathPoint& origin, QelMathVector& u, QelMathVector& v,
                                QelMathVector& n, QelMathTransformation& transformation);
  /// The converse similarity: the normalised point (1, 0, 0) goes to P + U.
  void BuildSegmentFrameToWorld(const QelMathPoint& origin, QelMathVector& u, QelMathVector& v,
                                QelMathVector& n, QelMathTransformation& transformation);
  /// The world-to-segment transformation of every segment at t. `points` are a profile's poles,
  /// `valid` one flag per segment; both may be null.
  bool ComputeGuideFrames(double t, QelMathTransformation* transformations, const double* points,
                          unsigned char* valid);
  bool ComputeGuideFramesGuarded(double t, QelMathTransformation* transformations,
                                 const double* points, unsigned char* valid,
                                 std::unique_ptr<QelError>& error);
  /// The frame-to-world transformation of every segment at w, with the guide parameters and
  /// points; false when a collapsed segment has no direction.
  bool ComputeSegmentTransfos(double w, QelMathTransformation* transformations,
                              QelFrFCCvParam* guideParams, const double* poles,
                              unsigned char* keepFlags);
  /// The direction of the segment from guide a to guide b at w: their difference, or where they
  /// meet, the difference of their motions. False without a usable one.
  bool CollapsedSegmentDirection(double w, int a, int b, QelMathVector& direction);

  /// The frame of the outer segment before the first guide (`end` 0) or after the last.
  void BuildOuterSegmentFrame(int end, const QelMathAxis& axis, const double* points,
                              unsigned char* valid, QelMathTransformation* transformations);
  /// The section's first axis from the reference normal N: N x Z. N is the reference normal
  /// comb's, or without one the spine guide's normal at its position.
  QelMathVector ReferenceSectionAxis(double t, const QelMathAxis& axis,
                                     const QelFrFCompositeCurve& spineGuide,
                                     const QelFrFCCvParam& position) const;

  // ---- Section evaluation ----
  void RenormalizeSegmentTransfos(double t);
  /// Anchors the end segments on the fixed points, or on the end guide poles.
  void RenormalizeEnds();
  void ApplySegmentTransfos(double t, int g0Mode, double* points);
  void ComputeSectionPostProcess(double t, double* points);
  void BuildSectionDeformEngine(int nbProfiles, const double* profileParams);
  void BuildSectionDeformEngineGuarded(int nbProfiles, const double* profileParams,
                                       std::unique_ptr<QelError>& error);
  void RunDeformEngineStep(double t, double* points);
  void RunSectionSolverStep(double t, double* points);
  /// Brings the solver's answer into the arc forms, or answers why not.
  void HomogenizeSolverResult(QelSectionSolverData& data, std::unique_ptr<QelError>& error);
  void RecordSolverResult(QelFrFSweepCrvCrvRecorder& recorder, QelFrFCompositeCurve* curve,
                          double t, int count, int save, int fault);
  /// The first profile's arcs copied once into `_ArcForms`.
  void EnsureArcForms();
  /// Writes the recorder's pending debug saves.
  void FlushCurveSaves();
  /// Copies the geometries to scale 1 and hands them to the debug save of that name; at scale 1
  /// only when forced.
  void SaveUnscaled(const char* name, const QelListPtrQelGeometry& list, int force);
  void ApplyAreaLawStep(double t, double* points);
  void ApplyAreaLaw(double t, double** arcPoles, double& area, double& target);
  /// The affinity that multiplies the section's area by `ratio`.
  void ScaleSection(const QelMathAxis& frameAxis, const QelMathPoint& centroid, double ratio);
  /// 3035 with more than two guides; else the area law is kept.
  void SetAreaOption(QelLaw* law);
  /// Deletes the coordinate functions, the abstract multiform and its knot vector.
  void ReleaseAbstractProfile();

  // ---- Abstract profile ----
  /// Marks, once per shape, the guide segments that collapse to a point on some profile. False
  /// for closed profiles with two guides and a collapsed segment.
  bool DetectCollapsedSegments();
  /// A saved profile tangent in the frame of the segment after guide g at w; false without one.
  bool TransformSavedTangent(int guide, double w, QelMathVector& vector);
  /// The frame parameter nearest w where the guides meet the profile's plane.
  double InitiateAbstractProfile_ComputeBorderParam(double w);
  /// The first and, at continuity 2, second derivatives by w of one end profile's abstract
  /// poles, by finite differences of step h from the border parameter, which it updates.
  void ComputeEndDerivatives(QelFrFSweepCrvCrvEndWork& end, double step, double& borderParam);
  /// out = P + t (A - P), plus t^2/2 (B - P) with B; three doubles a pole.
  void TaylorStepPoles(double t, const double* p, const double* a, const double* b,
                       double* out) const;
  /// The first domain holding w, else the nearest one, traced when asked; -1 without domains.
  int FindProfileDomain(double w, bool trace) const;
  /// The index of the first guide segment (1 when an outer or fixed-point segment comes first),
  /// and their number.
  int GuideSegmentOffset() const;
  int GetNbGuideSegments() const;
  /// Closed profiles cut by the guides alone: the last guide segment returns to guide 0.
  bool IsClosedLoop() const;
  bool IsCollapsedOn(int profile, int segment) const;

  // ---- Section solver engine ----
  /// Detects, validates and first solves the sweep solver engine of the section solver engine.
  /// A failed solve raises 3700 unless the backup switch is set; an engine left unused is a 3701
  /// diagnosis for the topology call-backs.
  void InitSweepSolverEngine();
  /// Each runs its action and hands a caught platform error back; anything else goes through.
  static void GuardedRun(const std::function<void()>& action, std::unique_ptr<QelError>& error);
  /// 0, or 999 when an error was caught.
  static int GuardedRunWithCode(const std::function<void()>& action,
                                std::unique_ptr<QelError>& error);
  /// The solve's code (0 solved), or 999 when an error was caught.
  static int GuardedSolve(QelSweepSolverEngine& engine, std::unique_ptr<QelError>& error);

  // ---- Queries for the tests and the neighbours ----
  int GetNbGuides() const { return _NbGuides; }
  int GetNbSegments() const { return _NbSegments; }
  int GetSegmentMode() const { return _SegmentMode; }
  bool IsSingleTransfo() const { return _SingleTransfo != 0; }
  int GetNbArcs() const { return _NbArcs; }
  const int* GetGuideStartPoles() const { return _GuideStartPole.data(); }
  const int* GetGuideEndPoles() const { return _GuideEndPole.data(); }
  const int* GetGuideBreakInfos() const { return _GuideBreakInfo.data(); }
  const QelFrFSweepCrvCrvRecorder& GetRecorder() const { return *_EvalRecorder; }
  const QelMathTransformation* GetSegmentTransfos() const { return _SegmentTransfos.data(); }

 private:
  struct Homogenisation;
  Homogenisation PlanHomogenisation(const QelSectionSolverData& data) const;
  /// Locates a refused answer on a body made of the solver's curve, when one can be made.
  void AttachSolverDiagnosis(const QelSectionSolverData& data, QelError& error);
  struct SegmentFrameWork;
  struct AbstractProfileWork;
  struct UnscaleContext;

  /// Copies by the context's homothety into its container, made on first need; 1 when copies
  /// were made. Every copy is also listed in the context.
  static int ScaleIntoNewContainer(UnscaleContext& context, const QelListPtrQelGeometry& in,
                                   QelListPtrQelGeometry& out);

  /// The pole's segment, 0 with a single transformation.
  int SegmentIndex(int pole) const { return _SingleTransfo ? 0 : SegmentOfPole(pole); }
  void BuildReferenceNormalComb();
  void ReadProfileParameters(AbstractProfileWork& work);
  void ReadEndContinuities(AbstractProfileWork& work);
  void CheckParameterOrder(const AbstractProfileWork& work) const;
  void AllocateAbstractWork(AbstractProfileWork& work);
  void NormaliseProfiles(AbstractProfileWork& work);
  void TraceWrongClosure(const AbstractProfileWork& work, int profile) const;
  void ComputeBothEndDerivatives(AbstractProfileWork& work);
  void InterpolateAbstractProfiles(AbstractProfileWork& work);
  void FillPoleFunctions();
  void RecordCollapsedTangents(AbstractProfileWork& work, int profile);
  /// True when it had to give up.
  bool RebuildCollapsedSegments(AbstractProfileWork& work);
  void RebuildSegmentPoles(AbstractProfileWork& work, int profile, int segment, int first,
                           int last);
  void RestoreCollapsedTangents(AbstractProfileWork& work, int profile, int guideSegment);
  bool NormaliseOuterSegment(AbstractProfileWork& work, int profile, int end);
  void EvalGuidePoints(double w);
  bool IsArcDegenerate(QelFrFProfile& profile, int arc, double resolution,
                       QelMathPoint& point) const;
  int NearestRegularSegment(int profile, int segment, int step) const;
  int NextGuide(int guide) const;
  int StartGuideOf(int segment) const;
  int EndGuideOf(int segment) const;
  bool IsAdjacentSegment(int first, int second) const;
  int GuideStartPoleOf(int guide) const;
  int GuideEndPoleOf(int guide) const;
  int ArcOfPole(int pole) const;

  QelFrFSetOfBaseCurves* BaseCurves() const { return _BaseCurves; }
  QelFrFProfile* FirstProfile() const;
  /// The first profile's pole tags, read at every use: the front-end tags the poles after the
  /// shape is made, and a new tagging frees the former array. Null until then.
  const int* PoleSegments() const;
  /// The pole's segment: 0 without the pole-to-segment array.
  int SegmentOfPole(int pole) const {
    const int* segments = PoleSegments();
    return segments ? segments[pole] : 0;
  }
  void EvalAbstractPoints(double t);
  void CopyPointsToArcs(const double* points);
  void CopyArcsToPoints(double* points) const;
  void AverageJoints(double* points) const;
  void CountSegments(int closed);
  bool PlaceAxisOnSpineGuide(SegmentFrameWork& work);
  void OrientAxisByReferenceNormal(SegmentFrameWork& work);
  void BuildGuideSegmentTransfos(SegmentFrameWork& work);
  void BuildFixedPointSegmentTransfos(SegmentFrameWork& work);
  bool BuildOuterSegmentTransfo(SegmentFrameWork& work, int end);
  bool BuildFixedPointsTransfo(SegmentFrameWork& work);
  bool BuildSingleTransfo(SegmentFrameWork& work);
  /// Function guide `index` of spine-guide mode 2: the set's optional geometry, else the function
  /// guide coupling's guide.
  QelFrFCompositeCurve* FunctionGuideCurve(int index) const;
  bool GuideMotionDirection(double w, int a, int b, QelMathVector& direction);
  bool IsSweepSolverValid(QelSweepSolverEngine& engine) const;
  void HandSweepSolverItsInputs(QelSweepSolverEngine& engine);

 public:
  // The shape's working data, shared by the files that implement it.
  QelFrFSetOfBaseCurves* _BaseCurves = nullptr;
  int _EvalData[2] = {1, 0};
  std::unique_ptr<QelFrFSweepCrvCrvRecorder> _EvalRecorder;
  int _NbGuides = 0;
  int _SpineGuideMode = 0;
  int _SpineGuideIndex = 0;
  unsigned char _HasFixedPoints = 0;
  std::unique_ptr<QelMathPoint> _StartFixedPoint;
  std::unique_ptr<QelMathPoint> _EndFixedPoint;
  int _NbArcs = 0;
  std::vector<int> _ArcNbPoles;
  std::vector<int> _PoleSamplingFlags;
  double _FirstProfileParam = -1.0;
  double _LastProfileParam = -1.0;
  int _NbSegments = 0;
  unsigned char _SingleTransfo = 0;
  int _SegmentMode = 1;
  std::vector<QelMathTransformation> _SegmentTransfos;
  /// Per segment, collapsed; later rows are the rebuild's own.
  std::vector<unsigned char> _CollapsedSegments;
  unsigned char _HasCollapsedSegments = 0;
  int _ZScaling = 0;
  QelFrFNurbsMultiForm* _AbstractProfile = nullptr;
  QelKnotVector* _AbstractKnotVector = nullptr;
  /// One function per pole and per span, pole after pole: index pole x spans + span - 1.
  std::vector<QelMathFunctionX*> _PoleFunctionsX;
  std::vector<QelMathFunctionX*> _PoleFunctionsY;
  std::vector<QelMathFunctionX*> _PoleFunctionsZ;
  int _FastEvaluation = 0;
  unsigned char _RenormalizeSegments = 0;
  unsigned char _RenormalizeEnds = 0;
  std::vector<QelFrFCCvParam> _GuideParams;
  std::unique_ptr<QelMathPlane> _SectionPlane;
  /// Copies of the first profile's arcs, which hold the current section; owned.
  std::vector<QelFrFNurbsMultiForm*> _ArcForms;
  unsigned char _GuidePolesReady = 0;
  std::vector<int> _GuideStartPole;
  std::vector<int> _GuideEndPole;
  std::vector<int> _ProfileDomain;
  QelSectionDeformEngine* _DeformEngine = nullptr;
  int _NbBreakInfos = 0;
  QelBreakInfo** _BreakInfos = nullptr;
  /// The first profile's records seen as break informations; `_BreakInfos` points into it.
  std::vector<QelBreakInfo*> _BreakInfoList;
  std::vector<int> _GuideBreakInfo;
  std::vector<QelMathPoint> _GuidePoints;
  std::vector<double> _AbstractPoints;
  std::vector<double> _CheckPoints;
  QelSectionSolverEngine* _SolverCDS = nullptr;
  QelSweepSolverEngine* _SweepSolverEngine = nullptr;
  QelFrFCoupling* _FunctionGuide = nullptr;
  int _FunctionGuideDomainsSet = 0;
  int _NbFunctionGuidePoints = 0;
  /// The knot vectors of the first profile's arcs, owned, once the solver homogenises.
  std::vector<QelKnotVector*> _ArcKnotVectors;
  QelSectionSolverData _SolverData;
  QelRawCollint _SketchFirstArc;
  unsigned char _SplitSingleSketch = 0;
  std::vector<std::vector<QelFrFNurbsMultiForm*>> _SolverArcForms;
  std::vector<int> _SolverOrientations;
  std::vector<double> _SolverParams;
  /// The per-profile arc tables and a copy of the parameters, as handed to the engines, which may
  /// keep them.
  std::vector<QelFrFNurbsMultiForm**> _SolverSections;
  std::vector<double> _SolverInitParams;
  int _NbSolverProfiles = 0;
  int _AreaMode = 0;
  QelLaw* _AreaLaw = nullptr;
  /// Area, target area, curvature used at the start and at the end.
  double _SectionMeasures[4] = {-99.0, -99.0, 0.0, 0.0};
  double* _SectionMeasuresPtr = nullptr;
  QelFrFSmoothedComb* _RefNormalComb = nullptr;
  const QelTolerance* _InterpolTolerance = nullptr;
  /// First profile, last profile, first guide, last guide; 2 is G2.
  int _EndContinuities[4] = {0, 0, 0, 0};
};

}  // namespace galvorn
