#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/surface_parameter.h"

namespace galvorn {

class QelCartesianPoint;
class QelFrFCompositeCurve;
class QelGeoFactory;
class QelIntersectionCrvSur;
class QelMathPlane;
class QelMathPoint;
class QelPointOnCurve;
class QelPointOnSurface;
class QelSurface;
class QelTolerance;

/// The answers of the nearest-solution queries.
enum QelFrFIntersectionCcvSurResult : int {
  /// No solution.
  QelFrFIntersectionCcvSur_NoSolution = 0,
  /// A solution of the working domain.
  QelFrFIntersectionCcvSur_OnDomain = 1,
  /// A solution of the chain extended at its free ends, or none that passed the distance test.
  QelFrFIntersectionCcvSur_Extended = -1,
};

/// Where a chain, or a range of its curves (the working domain), meets a surface.
///
/// Each curve of the domain has its own platform intersection, made on first need and kept until
/// the chain or the domain changes. The solutions are walked curve after curve: after a restart the
/// iterator stands before a solution and `NextPoint` moves onto it. When the chain itself has no
/// solution, the nearest-solution queries look again on the chain extended to the maximal limits of
/// its end curves. The chain, the surface and the factory are borrowed.
class QelFrFIntersectionCcvSur : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFIntersectionCcvSur, QelVyrVirtual);

  /// The skill value is not used.
  QelFrFIntersectionCcvSur(QelGeoFactory* factory, QelFrFCompositeCurve* chain,
                           const QelSurface* surface, QelSkillValue skill = QelSkillAdvanced);
  ~QelFrFIntersectionCcvSur() override;

  /// A new chain, whole.
  void SetCcv(QelFrFCompositeCurve* chain);
  /// The intersections already made keep their other settings.
  void SetSurface(const QelSurface* surface);
  /// Curves first..last of the chain, from 0.
  void SetWorkingDomain(int first, int last);
  /// Gives the intersection of chain curve k the limits of that curve in the chain.
  void ActiveCCVLimits(int k);
  /// Extends the domain's end curves at the chain's free ends to their maximal limits.
  void SetMaxLimits();
  /// Gives the first and the last intersection back their limits in the chain.
  void SetCcvLimits();

  void Run();

  // ---- The walk over the solutions ----

  void BeginningPoint();
  void BeginningPointOnCurrDomain();
  bool NextPoint();
  /// Skips the solutions that lie beyond the limits of their curve in the chain.
  bool NextPointInDomain();
  /// All solutions of all curves, also those beyond the limits.
  int GetNumberOfPoints() const;

  /// The current solution.
  QelFrFCCvParam GetCcvParam() const;
  QelSurParam GetSurfaceParam() const;
  /// New points of the factory, for the caller to remove; null before a run.
  QelCartesianPoint* GetCartesianPoint() const;
  QelPointOnCurve* GetPointOnCurve() const;
  QelPointOnSurface* GetPointOnSurface() const;

  // ---- The nearest solution ----

  /// Nearest along the chain to a position of the domain.
  QelFrFIntersectionCcvSurResult GetNearestPoint(const QelFrFCCvParam& target,
                                                 QelFrFCCvParam& result);
  /// Nearest in space to a point, measured as it is or after projection on a plane.
  QelFrFIntersectionCcvSurResult GetNearestPoint(const QelMathPoint& point, QelFrFCCvParam& result);
  QelFrFIntersectionCcvSurResult GetNearestProjectedPoint(const QelMathPoint& point,
                                                          const QelMathPlane& plane,
                                                          QelFrFCCvParam& result);

  /// Raises `QelGeoOpInError` "GeoOpInSweepNoIntersectionWithGuides_ERR_3002" below the
  /// no-internal-throw level; from it on, only reports.
  void ThrowNoSolutionError() const;

 private:
  void CreateOperators();
  void RemoveOperators();
  bool HasOperators() const { return !_Operators.empty(); }
  /// Side 0 extends the low limit of chain curve k, 1 the high one, 2 both.
  void Extrapol(int k, int side);
  QelFrFIntersectionCcvSurResult GetNearestPointInternal(const QelMathPoint& point,
                                                         const QelMathPlane* plane,
                                                         QelFrFCCvParam& result);
  bool IsThisAnExactSolution(const QelFrFCCvParam& position) const;
  bool IsThisAnExtremitySolution(const QelFrFCCvParam& position) const;
  bool IsThereAnExactNearSolution(const QelFrFCCvParam& position, QelFrFCCvParam& alternative,
                                  int seen);
  bool IsInDomain() const;
  QelIntersectionCrvSur& Current() const { return *_Operators[_Current]; }

  QelGeoFactory* _Factory;
  const QelTolerance* _Tolerance;
  QelFrFCompositeCurve* _Chain;
  int _Level;
  const QelSurface* _Surface;
  std::vector<std::unique_ptr<QelIntersectionCrvSur>> _Operators;
  int _Current = 0;
  int _FirstCurve = 0;
  int _LastCurve = -1;
};

}  // namespace galvorn
