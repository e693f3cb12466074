#pragma once

#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"

namespace galvorn::analysis {

/// Answers a new edge curve, or null, and gives each output that is not null a new point at one of
/// its ends.
inline QelEdgeCurve* WithEndPoints(QelEdgeCurve* curve, QelPointOnEdgeCurve** start,
                                   QelPointOnEdgeCurve** end) {
  const auto pointAt = [curve](const QelCrvParam& param) {
    return curve->GetFactory()->CreatePointOnEdgeCurve(curve, param, curve);
  };
  if (start) *start = curve ? pointAt(curve->GetStartLimit()) : nullptr;
  if (end) *end = curve ? pointAt(curve->GetEndLimit()) : nullptr;
  return curve;
}

}  // namespace galvorn::analysis
