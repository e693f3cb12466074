/*
 * Sweeps a point along a direction, giving a line in space or a parameter line on a given surface.
 * Both methods place the ends at the point plus the direction times start and end, and return null
 * on missing input. The parameter line is also checked after it is made, so its caller must expect
 * null there too.
 */
#include "galvorn/extrusion/surface_makers.h"
#include "galvorn/platform/analysis/check_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"

namespace galvorn {

QelLine* QelExtruderByLineSubClass::CreateParallelCurve(QelPoint* point,
                                                        const QelMathDirection& direction,
                                                        double start, double end) {
  if (!_Factory || !point) {
    QelVyrnull();
    return nullptr;
  }
  const QelMathPoint p = point->GetMathPoint();
  return _Factory->CreateLine(p + direction * start, p + direction * end);
}

QelPLine* QelExtruderByLineSubClass::CreateParallelPCurve(QelPointOnEdgeCurve* point,
                                                          const QelMathDirection& direction,
                                                          double start, double end,
                                                          QelSurface* surface) {
  if (!_Factory || !point || !surface) {
    QelVyrnull();
    return nullptr;
  }
  const QelMathPoint p = point->GetMathPoint();
  QelSurParam a, b;
  // Both ends need parameters on the surface before anything is created, so this throw leaves no
  // curve behind in the factory.
  if (!surface->GetParam(p + direction * start, a) || !surface->GetParam(p + direction * end, b)) {
    throw QelGeometricObjectsInternalError(0x20002, "Extruded PLine on Plane");
  }
  QelPLine* pline = _Factory->CreatePLine(a, b, surface);
  std::unique_ptr<QelCheckCurve> check(QelCreateCheckCurve(_Factory, _Configuration, pline));
  if (!check) {
    QelVyrnull();
    return pline;
  }
  check->Run();
  // Any reported fault rejects the curve, which is taken out of the factory first.
  if (!check->GetCheckResult().empty()) {  // the faults are dropped with the list
    _Factory->Remove(pline);
    return nullptr;
  }
  return pline;
}

}  // namespace galvorn
