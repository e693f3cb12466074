#include <memory>
#include <vector>

#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/marching/cubic_surfaces.h"
#include "galvorn/sweep/marching/marching_operator.h"
#include "sweep/operator/engine/engine_run.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {

/// The engine's side of the measured conversion: its surfaces through the marched sections, on
/// the chord lengths of all the forms of a group, and its refusal, which leaves no sweep result.
class QelSweepEngineRun::CubicMaker final : public QelCubicSurfaceMaker {
 public:
  explicit CubicMaker(QelSweepEngineRun& run) : _Run(run) {}
  std::unique_ptr<QelKnotVector> KnotsAcross(int first, int count) override {
    return _Run.CommonKnotVector(first, count);
  }
  QelNurbsSurface* SurfaceThrough(int entry, const QelKnotVector& knots) override {
    return _Run.CubicThroughSections(entry, &knots);
  }
  bool IsWeighted(int entry) const override { return _Run.IsWeighted(entry); }
  [[noreturn]] void Refuse(const char* cause) override { _Run._E.RefuseSweepResults(cause); }

 private:
  QelSweepEngineRun& _Run;
};

bool QelSweepEngineRun::IsCubicMeasured() const {
  return _Cubic && _E._Level >= QelVyrVersionLevel_Sweep_CubicMeasuredBetweenSections;
}

/// The cubic surfaces through the marched sections of a group of forms, measured against the
/// marching's own sections between the marched ones and refined where they miss. A group still
/// past the tolerance is refused, with the distance and the tolerance, and leaves no surface.
std::vector<QelTemporary<QelNurbsSurface>> QelSweepEngineRun::MeasuredCubicSurfaces(int domain,
                                                                                    int first,
                                                                                    int count) {
  CubicMaker maker(*this);
  const double tolerance = _E.GetMarchedTolerance();
  QelMeasuredCubicSurfaces measured = QelMeasureCubicSurfaces(
      *_Marching, *_Result, _E._Factory, domain, first, count, tolerance, maker);
  if (!(measured.worst <= tolerance)) {
    measured.surfaces.clear();
    _E.RefuseSweepResults("CubicSectionsBeyondTolerance", measured.worst, tolerance);
  }
  return std::move(measured.surfaces);
}

}  // namespace galvorn
