/*
 * Projects a curve onto a surface and fits each projected piece with a single arc, either on the
 * surface or in space. The creator builds the operator and runs it at once for the basic skill;
 * otherwise the caller adjusts the settings and then calls Run. Run fills a list of arcs that the
 * getters read by an index starting at 1. Fetching an arc also hands it over to the caller, while
 * whatever was not fetched is removed from the factory at the next Run or on destruction.
 */
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/curve_projection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/editing/one_arc.h"

namespace galvorn {

namespace {

/// One projected piece and its arc.
struct ProjectedPiece {
  QelCurve* projected = nullptr;
  QelCrvLimits limits;
};

// Run fills one of the two pointers, chosen by the dimension; the other stays null.
struct OneArcResult {
  QelPNurbs* pnurbs = nullptr;
  QelNurbsCurve* nurbs = nullptr;
  double deviation = 0.0;
  // Set by the getters. ReleaseResults skips a taken arc, so it outlives the operator and is the
  // caller's to remove.
  bool taken = false;
};

class QelCrvOneArcProjectionCx2 : public QelCrvOneArcProjection {
 public:
  QelCrvOneArcProjectionCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            const QelCurve* curve, const QelCrvLimits* curveLimits,
                            const QelSurface* surface, const QelSurLimits* surfaceLimits,
                            double tolerance, int maxDegree, const QelMathDirection* direction)
      : _Factory(factory),
        _Curve(curve),
        _CurveLimits(curveLimits),
        _SurfaceLimits(surfaceLimits),
        _Direction(direction),
        _Configuration(configuration),
        _Surface(surface),
        _Tolerance(tolerance),
        _MaxDegree(maxDegree) {
    // Each piece's fit would refuse it, and the run would answer no arc without an error.
    QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
    if (direction) QelRequireFinite(*direction, "direction", QelInputErrorClass::kOperator);
    if (curveLimits) {
      QelRequireFiniteLimits(*curveLimits, "curveLimits", QelInputErrorClass::kOperator);
    }
    if (surfaceLimits) {
      QelRequireFiniteLimits(*surfaceLimits, "surfaceLimits", QelInputErrorClass::kOperator);
    }
  }
  ~QelCrvOneArcProjectionCx2() override { ReleaseResults(); }

  void SetTolerance(const double& tolerance) override {
    QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
    _Tolerance = tolerance;
  }
  void SetMaxDegree(const int& degree) override { _MaxDegree = degree; }
  // Has to precede Run, which picks the kind of arc by it; the getters test it again.
  void SetDimension(const int& dimension) override { _Dimension = dimension; }
  void Run() override;
  QelPNurbs* GetPNurbs(const int& i) override {
    if (_Dimension == 3 || i < 1 || i > int(_Results.size())) return nullptr;
    _Results[i - 1].taken = true;
    return _Results[i - 1].pnurbs;
  }
  QelNurbsCurve* GetNurbsCurve(const int& i) override {
    if (_Dimension == 2 || i < 1 || i > int(_Results.size())) return nullptr;
    _Results[i - 1].taken = true;
    return _Results[i - 1].nurbs;
  }
  int GetNumberOfCurves() override { return int(_Results.size()); }
  // An index out of range also gives 0.0, so compare it with GetNumberOfCurves before reading 0.0
  // as an exact fit.
  double GetMaxDeviation(const int& i) override {
    return i < 1 || i > int(_Results.size()) ? 0.0 : _Results[i - 1].deviation;
  }

 private:
  /// The projected pieces leave the factory; so do the arcs that the caller did not fetch.
  void ReleaseResults() {
    for (QelCurve* curve : _Projected) QelRemoveGeometry(curve);
    for (const OneArcResult& result : _Results) {
      if (result.taken) continue;
      if (result.pnurbs) QelRemoveGeometry(result.pnurbs);
      if (result.nurbs) QelRemoveGeometry(result.nurbs);
    }
    _Projected.clear();
    _Results.clear();
  }

  QelGeoFactory* _Factory;
  const QelCurve* _Curve;
  // The limits and the direction are kept as pointers and read at each Run, so the caller's
  // objects must live until the last one.
  const QelCrvLimits* _CurveLimits;
  const QelSurLimits* _SurfaceLimits;
  const QelMathDirection* _Direction;
  QelFrFConfiguration _Configuration;
  std::vector<QelCurve*> _Projected;
  const QelSurface* _Surface;
  std::vector<OneArcResult> _Results;
  double _Tolerance;
  int _MaxDegree;
  // A basic creation runs before SetDimension can be called, so it gives arcs on the surface;
  // space curves need 3 and another Run.
  int _Dimension = 2;
};

void QelCrvOneArcProjectionCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  QelSoftwareConfiguration* configuration =
      _Configuration.GetLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV15
          ? _Configuration.GetSoftwareConfiguration()
          : nullptr;
  const std::unique_ptr<QelProjectionCrvSur> projection(
      QelCreateProjection(_Factory, _Configuration.GetSoftwareConfiguration(), _Curve, _CurveLimits,
                          _Surface, _SurfaceLimits, _Direction, QelSkillBasic));
  // Tested before the release, so the arcs of an earlier run survive a projection that could not
  // be created.
  if (!projection) QelVyrRaiseNull();
  ReleaseResults();
  if (projection->GetNumberOfCurves() < 1) {
    // Only a projection without pieces is an error. When pieces exist but none can be fitted, Run
    // ends normally with a count of 0.
    throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation, "QelCrvOneArcProjection");
  }
  // One new curve per piece: each is taken once.
  std::vector<QelCrvLimits> limits;
  projection->BeginCurves();
  while (projection->NextCurve()) {
    QelPCurve* piece = projection->GetPCurve();
    _Projected.push_back(piece);
    limits.push_back(piece->GetLimits());
  }
  // Starts once all pieces are collected: limits no longer grows, so the address of limits[k]
  // stays valid, and index k means the same piece in both lists.
  for (std::size_t k = 0; k < _Projected.size(); ++k) {
    try {
      const std::unique_ptr<QelCrvFittingToNupbsArc> fit(QelCreateCrvFittingToNupbsArc(
          _Factory, configuration, _Projected[k], &limits[k], _Dimension, _Tolerance, _MaxDegree));
      OneArcResult result;
      if (_Dimension == 2) {
        result.pnurbs = fit->GetPNurbs();
      } else {
        result.nurbs = fit->GetNurbsCurve();
      }
      result.deviation = fit->GetMaxDeviation();
      // Pieces without an arc leave no gap, so a result index is not a piece index. If the second
      // of three pieces fails, the count is 2 and index 2 gives the arc of the third piece.
      if (result.pnurbs || result.nurbs) _Results.push_back(result);
    } catch (const QelError&) {
      // That piece gives no arc.
    }
  }
}

}  // namespace

QelCrvOneArcProjection* CreateCrvOneArcProjection(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelCurve* curve,
    const QelCrvLimits* curveLimits, const QelSurface* surface, const QelSurLimits* surfaceLimits,
    const double& tolerance, const int& maxDegree, const QelMathDirection* direction,
    QelSkillValue skill) {
  auto op = std::make_unique<QelCrvOneArcProjectionCx2>(factory, configuration, curve, curveLimits,
                                                        surface, surfaceLimits, tolerance,
                                                        maxDegree, direction);
  // If Run throws, op still owns the operator, and its destructor removes the pieces and arcs made
  // so far.
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

}  // namespace galvorn
