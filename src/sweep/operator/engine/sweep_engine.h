#pragma once

#include <memory>
#include <span>
#include <vector>

#include "galvorn/sweep/operator/generalized_sweep.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFGeneratingShape;
class QelFrFMultiFormResult;
class QelFrFNurbsMultiForm;
class QelFrFShapeResult;
class QelFrFSweepShape;
class QelFrFSweepVivicity;
class QelExtrudedSweepSurfaceResult;
class QelMathSetOfPointsND;
class QelSweepSurfaceResult;
class QelSurface;
class QelFrFMovingFrame;
class QelTwistDetectionOnSweep;

/// The wrapped areas found in one domain: frame and surface parameters of their ends, and types.
struct QelSweepWrapAreas {
  int surfaceCount = 0;
  int areaCount = 0;
  QelRawColldouble frameStarts, frameEnds, surfaceStarts, surfaceEnds;
  QelRawCollint types;
};

/// The four lists of twisted areas that `GetInfoUnTwist` answers, one entry an area.
struct QelSweepTwistIntervals {
  QelRawColldouble frameStarts, frameEnds, surfaceStarts, surfaceEnds;
  void Clear();
};

/// The one engine behind every sweep. It keeps the caller's options, the generating shape (and
/// multi-shape) that its front-end hands over, and the results of the last `Run`: the sweep
/// results without multi-shape, the extruded sweeps (one chain link per domain) with one.
///
/// Nothing here owns a shape; the engine holds references on its configuration and progress bar,
/// and owns the extruded sweeps and the sharp-point detector. Results stay valid until the engine
/// is deleted or run again.
class QelGeneralizedSweepSurfaceCx2 : public QelGeneralizedSweepSurface {
 public:
  /// `owner` is the front-end, answered by `GetOwner`; none of the three is owned.
  QelGeneralizedSweepSurfaceCx2(QelGeoFactory* factory, QelFrFGeneratingShape* shape,
                                QelGeneralizedSweepSurface* owner);
  ~QelGeneralizedSweepSurfaceCx2() override;
  QelGeneralizedSweepSurfaceCx2(const QelGeneralizedSweepSurfaceCx2&) = delete;
  QelGeneralizedSweepSurfaceCx2& operator=(const QelGeneralizedSweepSurfaceCx2&) = delete;

  // ---- The interface ----

  bool IsAKindOf(const char* name) const override;
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) override;
  void SetPlanesDetection(bool on) override { _PlanesDetection = on; }
  void SetCanonicSurfacesDetection(bool on) override { _CanonicDetection = on; }
  void SetTwistDetection(bool on) override { _TwistDetection = on; }
  void SetSmoothOption(int option) override { _SmoothOption = option; }
  void SetSmoothAngleThreshold(double angle) override;
  void SetCleanOption(int option, double tolerance1, double tolerance2) override;
  /// At or below the resolution it changes nothing; a NaN or an infinity is refused.
  void SetResultTolerance(double tolerance) override;
  void SetProfileApproxTolerance(double tolerance) override;
  void SetCanonicMode(int /*mode*/) override {}
  void SetTopoImposedParameters(QelRawColldouble& parameters) override;
  void Run() override;

  int GetNumberOfAllProfiles() override;
  QelCurve** GetAllProfiles(const QelFrFCCvParam& parameter, QelGeoFactory* factory) override;
  QelCurve** GetAllProfiles(double parameter, QelGeoFactory* factory) override;
  bool GetTransformation(double parameter, QelMathTransformation& transformation,
                         const QelMathPoint* point) override;
  using QelGeneralizedSweepSurface::GetTransformation;
  void GetLocalFrame(const QelFrFCCvParam& parameter, QelMathAxis& axis) override;
  void GetLocalFrame(double parameter, QelMathAxis& axis, double* first, double* second) override;
  void SetProfilePosition(QelMathAxis* /*position*/) override {}
  void SetFrFTopologyCallBacks(QelFrFTopologyCallBacks* callBacks) override;
  void SetProgressBar(QelVyrProgressBar* bar) override;
  const double* GetViewingDir() override { return nullptr; }
  void SetViewingDir(const double* /*direction*/) override {}
  void ForceMultipleViewingDirMode() override { _MultipleViewingDirections = true; }
  QelFrFCompositeCurve* GetMasterGuide() override { return nullptr; }
  void SetMasterGuide(QelFrFCompositeCurve* /*guide*/) override {}
  void SetExtrapolatedConnexions(QelRawCollint* connexions) override;
  QelFrFGeneralizedProfile* GetGeneralizedProfile() override;
  QelFrFProfile* GetMasterProfile() override;
  void SetProfile(QelFrFCompositeCurve* /*profile*/) override {}
  void SetMovingFrame(QelFrFMovingFrame* /*frame*/) override {}
  QelFrFMovingFrame* GetMovingFrame() override { return nullptr; }

  int GetNumberOfSweeps() override;
  void BeginningSweep() override { _SweepCursor = nullptr; }
  bool NextSweep() override;
  int GetNumberOfSurfaces() override;
  QelSweepSurface** GetSurfaces() const override;
  QelSweepSurface** ExtractSurfaces() override;
  int GetNumberOfExtrudedSweeps() override;
  void BeginningExtrudedSweep() override { _ExtrudedCursor = nullptr; }
  bool NextExtrudedSweep() override;
  int GetNumberOfExtrudedSurfaces() override;
  QelExtrudedSweepSurface** GetExtrudedSurfaces() const override;
  QelFrFSweepChecker* GetSweepChecker() override { return _Checker; }

  void SetUnTwistMode(int mode) override { _UnTwistMode = mode; }
  void GetInfoUnTwist(QelRawColldouble& frameStarts, QelRawColldouble& frameEnds,
                      QelRawColldouble& surfaceStarts, QelRawColldouble& surfaceEnds) override;
  void SetWrapMode(int mode) override { _WrapMode = mode; }
  void GetNonC2Parameters(QelRawColldouble& parameters) override;
  void SetGetDBG(int /*option*/, void** /*data*/) override {}
  void SetSplitMode(int mode) override { _SplitMode = mode; }
  void SetPreviousSurfaces(const QelListPtrQelSurface& surfaces,
                           const QelRawCollint& counts) override;

  /// The engine has no engine: a null report and null.
  QelGeneralizedSweepSurfaceCx2* GetEngine() override;
  QelGeneralizedSweepSurface* GetOwner() override { return _Owner; }
  /// The front-end builds shapes, not the engine: a null report.
  void BuildShape() override;
  bool IsSweepOperator() override { return true; }
  [[noreturn]] void RaiseError(QelError* error) override;
  int IncrementUseCount() override { return (*_UseCount)++; }
  int DecrementUseCount() override { return --(*_UseCount); }
  int* ResetUseCount() override;
  void CanonicShapeDestruction() override;

  // ---- Services of the front-ends ----

  void SetShape(QelFrFGeneratingShape* shape) { _Shape = shape; }
  QelFrFGeneratingShape* GetShape() const { return _Shape; }
  /// Re-applies the topological imposed parameters to every sub-shape.
  void SetMultiShape(QelFrFSweepShape* shape);
  QelFrFSweepShape* GetMultiShape() const { return _MultiShape; }
  int GetCachedLevel() const { return _Level; }
  void SetMarchingCount(int count) { _MarchingCount = count < 1 ? 1 : count; }
  void SetDraftSweep(int flag) { _DraftFlag = flag; }
  /// One flag a domain, non-zero for an exact domain; kept, not owned. Null frees an owned array.
  void SetCanonicDomains(int* flags);
  /// Outputs start at 0 and null; `continuity` is a new array of one order a junction.
  void AnalyseProfileContinuity(QelFrFCompositeCurve* curve, int useConnexions, int*& continuity,
                                int& discontinuous, int& tooCurved, int& onlyTangent,
                                int& newTolerance);
  void ApplyCheckerOptions(QelFrFSweepChecker* checker);
  /// Hands the result grid and the orientations to the checker, which the engine then answers. On
  /// an error the checker is deleted.
  void FillSweepChecker(QelFrFSweepChecker* checker);
  /// The sub-shape and domain (indexes from 0, -1 for none) whose interval holds or is nearest t.
  void GetShapeAndDomain(double t, QelFrFSweepShape*& shape, int& shapeIndex, int& domainIndex);
  /// One extruded sweep a guide curve, one piece a profile curve; `spine` may be null.
  void CreateExtrudedSweeps(QelFrFCompositeCurve* guide, QelFrFCompositeCurve* profile,
                            void* spine);
  /// Makes a chain built by a front-end the engine's extruded sweeps.
  void SetExtrudedSweeps(QelExtrudedSweepSurfaceResult* head);

  /// Appends `count` areas to the target lists; the first continues the last recorded one when
  /// it starts at surface parameter 0 where that one ends (within the merge tolerance).
  void AppendTwistIntervals(int count, const double* frameStarts, const double* frameEnds,
                            const double* surfaceStarts, const double* surfaceEnds,
                            const int* types, int& areaCount, QelRawColldouble& targetFrameStarts,
                            QelRawColldouble& targetFrameEnds,
                            QelRawColldouble& targetSurfaceStarts,
                            QelRawColldouble& targetSurfaceEnds, QelRawCollint* targetTypes);
  /// Orders areas by their starts (their ends by the ends, ties going to later entries) and
  /// merges those that start together or touch within `tol`.
  static void ReorderAndMergeTwistAreas(QelRawColldouble& frameStarts, QelRawColldouble& frameEnds,
                                        QelRawColldouble& surfaceStarts,
                                        QelRawColldouble& surfaceEnds, double tol);

  // ---- What the front-ends read ----

  QelGeoFactory* GetFactory() const { return _Factory; }
  QelSoftwareConfiguration* GetSoftwareConfiguration() const { return _Configuration; }
  QelFrFTopologyCallBacks* GetFrFTopologyCallBacks() const { return _CallBacks; }
  int GetSmoothOption() const { return _SmoothOption; }
  double GetSmoothAngleThreshold() const { return _SmoothAngle; }
  void GetCleanOption(int& option, double& tolerance1, double& tolerance2) const;
  const QelRawCollint* GetExtrapolatedConnexions() const { return _Connexions.get(); }
  double GetResultTolerance() const { return _ResultTolerance; }
  /// The result tolerance that the marching is given: that of "QelVyrSweepResultTolerance" where
  /// the switch gives one, the engine's own otherwise. The engine takes it only when it marches.
  double GetMarchedResultTolerance() const;
  /// The road that `Run` takes: 0 marches, 1 and 2 fit the shape's control points; the mode read
  /// from "QelVyrSweepApprox", unless the current settings record asks 1 or 2.
  int GetApproximationModeOfRun() const;
  /// Whether every domain of the multi-shape is exact, so that `Run` marches nothing.
  bool AreAllDomainsExact();
  /// From the level that says so, a positive marched result tolerance finer than the marching
  /// keeps, just under half the resolution, raises `QelFrFOpeInputError` 0x20008
  /// "ResultTolerance".
  void RefuseResultToleranceBelowFloor() const;
  /// The same refusal for a query that reads the built shape without running, where `Run` would
  /// march: it answers nothing that the run refuses.
  void RefuseQueryBelowFloor();
  /// Whether the last run's marching accepted a segment at its least step although its check
  /// samples lay beyond the tolerance: there the surfaces are not held to it.
  bool MarchedPastToleranceAtLeastStep() const { return _MarchedPastToleranceAtLeastStep; }
  /// Removes the surfaces of the last run from the factory and raises
  /// "GeoOpIntSweepInvalidError_ERR_3500" with the cause as its parameter.
  [[noreturn]] void RefuseSweepResults(const char* cause);
  /// The same, with the deviation found and the tolerance it breaks as the next two parameters.
  [[noreturn]] void RefuseSweepResults(const char* cause, double deviation, double tolerance);
  /// The tolerance that the marching keeps: the marched result tolerance, or just under half the
  /// resolution where that is finer or none is set.
  double GetMarchedTolerance() const;
  /// The deviation within which a front end converts the profiles that it lays as sections: half
  /// the marched tolerance where that is finer than the converter's own deviation (the
  /// resolution), from the level that says so; 0, the converter's own, otherwise.
  double GetSectionConversionDeviation() const;
  /// How a curve that a sweep holds lies on its surfaces, in which u runs along the guides: along
  /// them, as a guide, or across them at a section, as a profile laid as one.
  enum class HeldCurve { kAlong, kAcross };
  /// The farthest that the curves lie from the surfaces of the last run, by their nearest points,
  /// four samples a span of the surfaces along the curves (200 to 8000 a curve): the marching
  /// accepts its least step past its tolerance, and such a step bulges between the sections it
  /// joins. A guide's point whose foot lies on an end of a surface along the guides is beyond the
  /// sweep, or at a joint, and is not measured. 0 without surfaces.
  double FarthestOfHeldCurves(std::span<QelFrFCompositeCurve* const> curves, HeldCurve kind);
  /// Where the last run accepted its least step past its tolerance, measures the guides and the
  /// sections it holds (`FarthestOfHeldCurves`) and refuses the results beyond the marched
  /// tolerance with "GuideBeyondTolerance" or "ProfileBeyondTolerance", the distance and the
  /// tolerance. Does nothing after a run that kept its tolerance.
  void RefuseHeldCurvesOffTolerance(std::span<QelFrFCompositeCurve* const> guides,
                                    std::span<QelFrFCompositeCurve* const> sections);
  double GetProfileApproxTolerance() const { return _ProfileTolerance; }
  bool IsMultipleViewingDirModeForced() const { return _MultipleViewingDirections; }
  /// Radians.
  void SetAngularTolerance(double radians) { _AngularTolerance = radians; }
  double GetAngularTolerance() const { return _AngularTolerance; }
  int GetGuideOrientation() const { return _GuideOrientation; }
  int GetUnTwistMode() const { return _UnTwistMode; }
  int GetWrapMode() const { return _WrapMode; }
  bool GetTwistDetection() const { return _TwistDetection; }
  const int* GetCanonicDomains() const { return _CanonicDomains; }

 private:
  friend class QelSweepEngineRun;
  friend class QelSweepC1Domains;
  friend class QelSweepShapeFunction;
  friend class QelSweepTwistBookkeeping;

  void DropPreviousSurfaces();
  /// The surfaces the sweep results still hold (those not extracted) leave the factory, then
  /// the chain is destroyed.
  void RemoveSweepResults();
  void DestroySweepResults();
  void DestroyExtrudedSweeps();
  /// Runs a query on the shape of t with that domain current, restored on every exit.
  template <class Query>
  void GuardedQuery(double t, Query query);
  QelFrFSweepShape** TakeShapeChain(int& count);

  // The canonical treatment of exact domains.
  void TreatCanonicalSurface(QelExtrudedSweepSurface* piece, bool reportCanonicalErrors,
                             std::unique_ptr<QelError>& heldError);
  void MarkCanonicalTwist(QelExtrudedSweepSurface* piece);

  // The twist and wrap findings of one marched form.
  struct FormTwist {
    int twisted = 0, wrapped = 0, tooSharp = 0;
    QelSurface* twistedSurface = nullptr;
    QelListPtrQelSurface twistedSurfaces;
  };
  void DetectFormTwist(QelFrFMultiFormResult* marching, QelFrFNurbsMultiForm* multiForm,
                       int formIndex, QelExtrudedSweepSurface* piece,
                       QelMathSetOfPointsND* tangents, QelMathSetOfPointsND* extraPoints,
                       QelMathSetOfPointsND* secondTangents, const QelRawCollint& discontinuities,
                       int domain, FormTwist& found);
  void UntwistGeometrically(QelTwistDetectionOnSweep& detection, QelFrFSweepShape& shape,
                            const QelFrFNurbsMultiForm& form, QelMathSetOfPointsND* parameters,
                            QelMathSetOfPointsND* extraPoints, QelMathSetOfPointsND* secondTangents,
                            int untwist, FormTwist& found);
  void KeepTwistAndWrapAreas(QelTwistDetectionOnSweep& detection, int domain,
                             const FormTwist& found);
  void WrapUntwist(QelFrFShapeResult* shapeResult, QelFrFMovingFrame* frame);

  // Recognition of planes, cylinders, cones and tori on a computed piece.
  void RecognizeCanonicSurface(int planesDetection, int canonicMode, int planesMode,
                               int mappingMode, QelExtrudedSweepSurface* piece,
                               QelFrFNurbsMultiForm* multiForm, QelMathSetOfPointsND* points,
                               QelSurface* sweepSurface);

  // Twist bookkeeping.
  void ResetWrapData();
  static void FormerReorder(QelRawColldouble& a, QelRawColldouble& b, QelRawColldouble& c,
                            QelRawColldouble& d, double tol);

  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration = nullptr;
  QelFrFTopologyCallBacks* _CallBacks = nullptr;
  bool _PlanesDetection = false;
  bool _CanonicDetection = false;
  bool _TwistDetection = false;
  int _SplitMode = 0;
  int _DraftFlag = 0;
  int _SmoothOption = 0;
  double _SmoothAngle = -1.0;
  int _CleanOption = 0;
  double _CleanTolerances[2] = {0.0, 0.0};
  double _ProfileTolerance = -1.0;
  double _ResultTolerance = -1.0;
  double _AngularTolerance;
  bool _MultipleViewingDirections = false;
  int _ApproximationMode = 0;
  int _MarchingCount = 1;
  bool _MarchedPastToleranceAtLeastStep = false;
  QelRawColldouble _TopoParameters;
  std::unique_ptr<QelRawCollint> _Connexions;
  int _Level = 0;
  QelFrFGeneratingShape* _Shape;
  QelFrFSweepShape* _MultiShape = nullptr;
  QelGeneralizedSweepSurface* _Owner;
  std::vector<QelSweepWrapAreas> _Wrap;
  int _GuideOrientation = 0;
  int* _CanonicDomains = nullptr;
  std::unique_ptr<int[]> _OwnedCanonicDomains;
  bool _RemovePreviousSurfaces = true;
  QelSweepSurfaceResult* _SweepHead = nullptr;
  QelSweepSurfaceResult* _SweepCursor = nullptr;
  QelExtrudedSweepSurfaceResult* _ExtrudedHead = nullptr;
  QelExtrudedSweepSurfaceResult* _ExtrudedCursor = nullptr;
  QelFrFSweepChecker* _Checker = nullptr;
  std::unique_ptr<QelFrFSweepVivicity> _Vivicity;
  QelVyrProgressBar* _ProgressBar = nullptr;
  int _UnTwistMode = 0;
  QelSweepTwistIntervals _UnTwist;
  int _WrapMode = 0;
  QelRawColldouble _NonC2Parameters;
  QelRawCollint _PreviousCounts;
  QelListPtrQelSurface _PreviousSurfaces;
  int _UseCountCell = 1;
  int* _UseCount = &_UseCountCell;
};

}  // namespace galvorn
