/*
 * Builds nothing: the function ignores its arguments, prints a message naming the operator to use
 * instead, and returns null, so a caller must test the result before using it.
 */
#include "galvorn/platform/base/output.h"
#include "galvorn/surface/editing/surface_break.h"

namespace galvorn {

QelConcatenationSurface* QelCreateConcatenationSurface(QelGeoFactory* /*factory*/,
                                                       const QelSurface* /*first*/,
                                                       const QelSurface* /*second*/) {
  QelVyrOutput::GetOut() << "QelConcatenationSurfaceCx2:: Do not use <<QelConcatenationSurface>> "
                            "Operator but <<QelSurfacesGridConcatenate>> "
                         << '\n';
  return nullptr;
}

}  // namespace galvorn
