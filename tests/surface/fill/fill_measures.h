// Measures of a fill's patches from their geometry alone, shared by the fill's family tests: the
// nearest points of the patches, the angle between normals, and whether the patches turn over
// against their supports.

#pragma once

#include <vector>

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn::fill_test {

/// The distance from `p` to the nearest of the patches other than `skip` (null skips none), and
/// in `normal` that patch's normal at the foot.
double NearestOnPatches(const QelGeoFactory* factory, const QelMathPoint& p,
                        const std::vector<QelSurface*>& patches, const QelSurface* skip,
                        QelMathVector& normal);

/// The angle between two directions in degrees, folded into 0 to 90 whatever their senses.
double Degrees(const QelMathVector& a, const QelMathVector& b);

/// The least cosine between the normals of the patches and of the nearest of the supports at the
/// foot of each of (steps + 1)^2 samples of every patch, in the sense most samples share: below 0
/// where the fill turns over. `senses` turns the normal of each support to the side the others'
/// face (1 or -1; all 1 when empty).
double InsideCosine(const QelGeoFactory* factory, const std::vector<QelSurface*>& patches,
                    const std::vector<const QelSurface*>& supports,
                    const std::vector<double>& senses = {}, int steps = 24);

}  // namespace galvorn::fill_test
