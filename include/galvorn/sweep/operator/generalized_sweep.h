#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/surface.h"

namespace galvorn {

class QelCurve;
class QelError;
class QelExtrudedSweepSurface;
class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelFrFGeneralizedProfile;
class QelFrFMovingFrame;
class QelFrFProfile;
class QelFrFSweepChecker;
class QelFrFTopologyCallBacks;
class QelGeneralizedSweepSurfaceCx2;
class QelGeoFactory;
class QelMathAxis;
class QelMathPoint;
class QelMathTransformation;
class QelSoftwareConfiguration;
class QelSweepSurface;
class QelVyrProgressBar;

/// The interface through which every sweep is set up, run and read: set options, `Run`, then walk
/// the results with `BeginningSweep` / `NextSweep` (or their extruded twins).
///
/// The engine `QelGeneralizedSweepSurfaceCx2` implements every operation. A front-end owns one
/// engine, and most operations here forward to it: the body asks `GetEngine` (a null engine is
/// reported and the call answers 0, null or false) and calls the same operation of the engine,
/// letting platform errors through unchanged. Those marked "after the shape" first call
/// `BuildShape`, which a front-end implements to hand its generating shape to the engine; where
/// `Run` would march, they then refuse a result tolerance below the marching's floor as `Run`
/// does (see `SetResultTolerance`), and so do the front-ends' own queries of the built shape (the
/// first section, the profile object, its parameter and orientation).
///
/// A NaN or an infinity handed to a setter (a tolerance, an angle, a parameter, a direction or a
/// point) raises `QelFrFOpeInputError` 0x20008 and the setting stays as it was.
///
/// `IsAKindOf` does not walk the class tree: an object is of its own interface name and of that of
/// its owner only.
class QelGeneralizedSweepSurface : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelGeneralizedSweepSurface, QelVyrVirtual);

 public:
  ~QelGeneralizedSweepSurface() override = default;

  /// True for the name of this object's interface or of its owner's; no class tree walk.
  virtual bool IsAKindOf(const char* name) const;

  virtual void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration);
  virtual void SetPlanesDetection(bool on);
  virtual void SetCanonicSurfacesDetection(bool on);
  virtual void SetTwistDetection(bool on);
  virtual void SetSmoothOption(int option);
  /// In radians.
  virtual void SetSmoothAngleThreshold(double angle);
  virtual void SetCleanOption(int option, double tolerance1, double tolerance2);
  /// The deviation allowed to the marched surfaces, in model units. Unset (not positive), the sweep
  /// marches within just under half the factory's resolution (5e-4 at scale 1), its floor; a
  /// larger value is taken as it is. A positive value below that floor is refused by `Run` with
  /// 0x20008 "ResultTolerance" from the behaviour level that says so, unless every domain is exact
  /// and nothing is marched; before it the sweep marched to the floor. The approximation road
  /// ("QelVyrSweepApprox", or a settings record that asks for it) keeps no floor: from the level
  /// that says so it fits within the finer of this tolerance and the resolution, and raises
  /// GeoOpIntSweepInvalidError_ERR_3500 unless its surfaces lie within that of the shape's
  /// sections, measured on them; before it the fit took half the resolution and answered within
  /// the resolution on its control points, whatever was asked. Circles and conics, whose weights
  /// change along the sweep as their arcs open or their shape changes, are fitted with their
  /// weights from the level that says so; before it the surfaces kept the first section's
  /// weights, and the road refused those it could not bring within.
  virtual void SetResultTolerance(double tolerance);
  virtual void SetProfileApproxTolerance(double tolerance);
  /// Does nothing here; the curve-unspecified sweep overrides it.
  virtual void SetCanonicMode(int mode);
  virtual void SetTopoImposedParameters(QelRawColldouble& parameters);
  /// Builds the shape, then runs the engine. Success says that the surfaces were built, not that
  /// they keep the tolerance: the marching fits the sweep's own shape within it, but a shape that
  /// leaves an input is built as well (a bi-rail sweep in positioning mode 0, a pipe wider than its
  /// spine's curvature radius). So compare with the tolerance the deviations of `GetSweepChecker`,
  /// as the curve smoothing's caller compares its reported deviation: with the guide and profile
  /// deviations asked (`ActivateGlobalExternalDeviationsAnalysis`), `GetMaxDevOnGuide` and
  /// `GetMaxDevOnProfile` answer distances measured on the surfaces, at or above the truth to
  /// rounding, and a guide that no border of the result reaches is measured against the surfaces
  /// rather than answered 0. The checker's own verdict is its external diagnosis: asked with both
  /// global analyses (`ActivateGlobalExternalDeviationsAnalysis` and
  /// `ActivateGlobalInternalDeviationsAnalysis`), its `Run` adds a warning `kGuideDeviation` for
  /// each guide the result leaves by more than the result tolerance plus the resolution, and
  /// `kProfileDeviation` for each profile it leaves by more than that plus the profile's
  /// approximation tolerance and its largest gap to a guide; walk them with `NextWarning` and
  /// `GetCoupleOfCurvesError`.
  virtual void Run();

  /// After the shape.
  virtual int GetNumberOfAllProfiles();
  /// After the shape: a new array of new curves, the caller's.
  virtual QelCurve** GetAllProfiles(const QelFrFCCvParam& parameter, QelGeoFactory* factory);
  virtual QelCurve** GetAllProfiles(double parameter, QelGeoFactory* factory);
  /// After the shape: the placement of the profile at a frame parameter.
  virtual bool GetTransformation(double parameter, QelMathTransformation& transformation,
                                 const QelMathPoint* point);
  /// The three-argument form with a null point.
  virtual bool GetTransformation(double parameter, QelMathTransformation& transformation);
  /// After the shape.
  virtual void GetLocalFrame(const QelFrFCCvParam& parameter, QelMathAxis& axis);
  virtual void GetLocalFrame(double parameter, QelMathAxis& axis, double* first, double* second);
  /// After the shape.
  virtual void SetProfilePosition(QelMathAxis* position);
  virtual void SetFrFTopologyCallBacks(QelFrFTopologyCallBacks* callBacks);
  virtual void SetProgressBar(QelVyrProgressBar* bar);
  /// Three doubles, or null.
  virtual const double* GetViewingDir() = 0;
  virtual void SetViewingDir(const double* direction) = 0;
  virtual void ForceMultipleViewingDirMode();
  virtual QelFrFCompositeCurve* GetMasterGuide() = 0;
  virtual void SetMasterGuide(QelFrFCompositeCurve* guide) = 0;
  virtual void SetExtrapolatedConnexions(QelRawCollint* connexions);
  /// After the shape.
  virtual QelFrFGeneralizedProfile* GetGeneralizedProfile();
  virtual QelFrFProfile* GetMasterProfile();
  virtual void SetProfile(QelFrFCompositeCurve* profile) = 0;
  virtual void SetMovingFrame(QelFrFMovingFrame* frame) = 0;
  virtual QelFrFMovingFrame* GetMovingFrame() = 0;

  virtual int GetNumberOfSweeps();
  /// Builds the shape, dropping a platform error of the build, then starts the walk.
  virtual void BeginningSweep();
  virtual bool NextSweep();
  virtual int GetNumberOfSurfaces();
  /// The current result's own array; the caller must not free it. Its surfaces leave the factory
  /// when the sweep runs again or is deleted.
  virtual QelSweepSurface** GetSurfaces() const;
  /// A new array, the caller's, and so are its surfaces; the result gives up its own.
  virtual QelSweepSurface** ExtractSurfaces();
  virtual int GetNumberOfExtrudedSweeps();
  virtual void BeginningExtrudedSweep();
  virtual bool NextExtrudedSweep();
  virtual int GetNumberOfExtrudedSurfaces();
  virtual QelExtrudedSweepSurface** GetExtrudedSurfaces() const;
  /// A front-end builds a checker on its inputs and results, has it filled and answers it; the
  /// engine answers the checker last filled. Null before a build. The caller deletes the checker;
  /// it keeps its own copies of the arrays it is given, but reads the sweep's curves and result
  /// surfaces, so it is run and read while the sweep lives (surfaces extracted from it excepted,
  /// the sweep's curves still die with it). Deleting it after the sweep is safe.
  virtual QelFrFSweepChecker* GetSweepChecker() = 0;

  virtual void SetUnTwistMode(int mode);
  /// The twisted and wrapped areas: frame and surface parameters of their starts and ends.
  virtual void GetInfoUnTwist(QelRawColldouble& frameStarts, QelRawColldouble& frameEnds,
                              QelRawColldouble& surfaceStarts, QelRawColldouble& surfaceEnds);
  virtual void SetWrapMode(int mode);
  /// Ascending.
  virtual void GetNonC2Parameters(QelRawColldouble& parameters);
  virtual void SetGetDBG(int option, void** data);
  virtual void SetSplitMode(int mode);
  virtual void GetSplitedSurfaces(QelListPtrQelSurface& surfaces, QelRawCollint& counts);
  virtual void SetPreviousSurfaces(const QelListPtrQelSurface& surfaces,
                                   const QelRawCollint& counts);

  virtual QelGeneralizedSweepSurfaceCx2* GetEngine() = 0;
  virtual QelGeneralizedSweepSurface* GetOwner() = 0;
  /// Hands the generating shape to the engine; returns at once when it has one.
  virtual void BuildShape() = 0;
  virtual bool IsSweepOperator() = 0;
  /// Raises the error as its own class.
  [[noreturn]] virtual void RaiseError(QelError* error) = 0;
  /// The count before the increment.
  virtual int IncrementUseCount() = 0;
  /// The count after the decrement.
  virtual int DecrementUseCount() = 0;
  /// Points the counter back at the object's own cell, at its initial value.
  virtual int* ResetUseCount() = 0;

 protected:
  QelGeneralizedSweepSurface() = default;
  QelGeneralizedSweepSurface(const QelGeneralizedSweepSurface&) = default;
  QelGeneralizedSweepSurface& operator=(const QelGeneralizedSweepSurface&) = default;

  /// Releases the extruded results and canonical data that the engine keeps.
  virtual void CanonicShapeDestruction();
};

}  // namespace galvorn
