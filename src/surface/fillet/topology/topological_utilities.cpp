#include "galvorn/surface/fillet/topological_utilities.h"

#include "galvorn/platform/geometry/curve_parameter.h"

namespace galvorn {

void QelFrFFSFaceBoundary::Clear() {
  delete[] _PCurves;
  delete[] _Limits;
  delete[] _Orientations;
  _PCurves = nullptr;
  _Limits = nullptr;
  _Orientations = nullptr;
  _Count = 0;
}

QelFrFFSTopologicalUtilities::~QelFrFFSTopologicalUtilities() = default;

}  // namespace galvorn
