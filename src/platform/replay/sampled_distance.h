#pragma once

#include <optional>

namespace galvorn {

class QelGeometry;

/// The largest distance between the points of two objects at equal normalised parameters over their
/// current limits; not a number when a point is not finite. Nothing unless both are points, both
/// curves or both surfaces.
std::optional<double> SampledDistance(const QelGeometry& first, const QelGeometry& second);

}  // namespace galvorn
