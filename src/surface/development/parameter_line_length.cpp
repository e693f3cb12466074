/*
 * Measures a segment of parameter space on a surface, directly for a plane and through a temporary
 * p-line otherwise.
 */
#include "surface/development/parameter_line_length.h"

#include <cmath>

#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "surface/development/development_tolerances.h"

namespace galvorn {

double ParameterLineLength(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           const QelSurface* surface, const QelSurParam& a, const QelSurParam& b) {
  if (!surface) {
    QelVyrnull();
    return 0;
  }
  // From (1, 2) to (4, 6) this is hypot(3, 4) = 5. The factory is not used on this path.
  if (surface->IsATypeOf(QelPlaneType)) return std::hypot(b.GetU() - a.GetU(), b.GetV() - a.GetV());
  QelPLine* line = factory->CreatePLine(a, b, surface);
  double length = 0;
  try {
    QelCrvLength measure(configuration, line, line->GetStartLimit(), line->GetEndLimit(),
                         DevelopmentTolerances::Of(factory).length);
    measure.Run();
    length = measure.GetLength();
  } catch (const QelError&) {
    // Swallowing the error lets control reach Remove below; to the caller a failed measure looks
    // like a segment of length 0.
    length = 0;
  }
  factory->Remove(line);
  return length;
}

}  // namespace galvorn
