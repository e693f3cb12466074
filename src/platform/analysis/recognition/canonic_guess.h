#pragma once

#include <optional>
#include <vector>

#include "platform/analysis/recognition/canonic_model.h"

// First estimates of each kind from the samples, for the polish to start from.

namespace galvorn::analysis {

/// The plane of least squares through the points.
CanonicModel GuessPlane(const std::vector<CanonicSample>& samples);

/// The axis along the direction that the normals leave out, and the circle of least squares of
/// the points seen along it. Null when the normals leave out no direction.
std::optional<CanonicModel> GuessCylinder(const std::vector<CanonicSample>& samples);

/// The axis of the rotation that best moves every sample within its tangent plane (the linear
/// line complex of the normal lines, with no pitch), and the meridian fitted as a line (a cone)
/// or a circle (a torus). Null when the normals do not fix such an axis.
std::optional<CanonicModel> GuessRevolution(const std::vector<CanonicSample>& samples,
                                            CanonicKind kind);

}  // namespace galvorn::analysis
