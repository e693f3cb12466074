#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/temporary.h"

namespace galvorn {

class QelError;
class QelFrFMultiFormResult;
class QelFrFSweepShape;
class QelExtrudedSweepSurface;
class QelGeneralizedSweepSurfaceCx2;
class QelKnotVector;
class QelMarchingOperator;
class QelMathNurbsMultiForm;
class QelNurbsSurface;
class QelSweepSurface;
class QelVyrProgressBar;

/// One `Run` of the engine: exact domains get their canonical treatment, the others are marched
/// (or fitted) and turned into sweep surfaces, which the extruded pieces receive. Everything it
/// makes for itself is released when it ends, however it ends.
class QelSweepEngineRun {
 public:
  explicit QelSweepEngineRun(QelGeneralizedSweepSurfaceCx2& engine);
  ~QelSweepEngineRun();
  QelSweepEngineRun(const QelSweepEngineRun&) = delete;
  QelSweepEngineRun& operator=(const QelSweepEngineRun&) = delete;

  void Run();

  // What the cutting into C1 pieces reads and changes.
  QelFrFMultiFormResult* GetResult() const { return _Result; }
  const QelRawCollint& GetC1Flags() const { return _C1Flags; }
  bool InterpolatesAll() const { return _InterpolateAll; }
  int GetDomainCount() const { return _DomainCount; }
  QelSweepSurface* Wrap(QelNurbsSurface* nurbs);

 private:
  void ReadSettings();
  bool TreatAllCanonical();
  void MarchingRoad();
  void StartPass();
  void ReleasePass();
  void MapPreviousSurfaces();
  void ReverseEachDomain(int perDomain);
  void DropFormerResults();
  void StoreSweepResults();
  void ProcessDomains();
  void ComputeDomain(int domain, QelExtrudedSweepSurface** pieces, int n, int consumed);
  QelNurbsSurface* Convert(int form, int mode, const QelKnotVector* knots);
  QelNurbsSurface* CubicThroughSections(int form, const QelKnotVector* knots);
  bool IsWeighted(int form) const;
  /// Whether the cubic conversion is measured between the marched sections, from the level that
  /// says so.
  bool IsCubicMeasured() const;
  std::unique_ptr<QelKnotVector> CommonKnotVector(int first, int count);

  // The cubic conversion measured between the marched sections, and refined where it misses.
  class CubicMaker;
  std::vector<QelTemporary<QelNurbsSurface>> MeasuredCubicSurfaces(int domain, int first,
                                                                   int count);

  void ApproximationRoad();
  /// The deviation the approximation road answers within, in model units.
  double ApproximationBound() const;

  QelGeneralizedSweepSurfaceCx2& _E;
  int _ApproximationMode = 0;
  bool _WrapPostProcessing = false;
  int _PlanesMode = 1;
  int _MappingMode = 2;
  bool _TwistedPlanesAllowed = false;
  bool _GeneralCylinders = false;
  bool _Cubic = false;
  std::unique_ptr<QelFrFSweepShape*[]> _Chain;
  int _ChainCount = 0;
  int _DomainCount = 0;
  std::vector<int> _Interpolate;
  bool _InterpolateAll = true;
  int _Pass = 1;
  std::unique_ptr<QelMarchingOperator> _Marching;
  QelFrFMultiFormResult* _Result = nullptr;
  QelVyrProgressBar* _MarchingBar = nullptr;
  QelVyrProgressBar* _SurfaceBar = nullptr;
  std::vector<int> _PreviousMap;
  QelRawCollint _C1Flags;
  bool _NoC1Domain = true;
  std::vector<QelSweepSurface*> _Created;
  std::unique_ptr<QelError> _HeldError;
};

}  // namespace galvorn
