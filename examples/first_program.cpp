// A first program: smooths points of a helix into a NURBS curve within 0.01 and reads the result.

#include <cmath>
#include <cstdio>
#include <memory>

#include "galvorn/curve/fitting/point_smoothing.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/configuration.h"

int main() {
  using namespace galvorn;

  // The factory owns the geometry; closing it removes what is left.
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  // The newest behaviour. Without a configuration an operator behaves as its oldest version.
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());

  QelMathSetOfPointsND points(3);
  for (int k = 0; k <= 100; ++k) {
    const double angle = 0.1 * k;
    const QelMathPoint point(20 * std::cos(angle), 20 * std::sin(angle), 1.5 * angle);
    points.AddPoint(point.Data());
  }

  try {
    // Skill "basic" runs the operator at once.
    const std::unique_ptr<QelLiss> smoothing(QelCreateLiss(factory.get(), newest, &points, 0.01));
    const QelNurbsCurve* curve = smoothing->GetNurbsCurve();
    std::printf("%d poles, %d arcs; the farthest point lies %.2g from the curve\n",
                curve->GetNumberOfControlPoints(), curve->GetNumberOfArcs(),
                smoothing->GetMaxDeviation());
    factory->Remove(curve);
  } catch (const QelError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
