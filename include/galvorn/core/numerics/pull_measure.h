#pragma once

#include <span>

#include "galvorn/platform/base/source_position.h"

namespace galvorn {

/// How far a set of points lies from a shape before and after a pull towards them: the root mean
/// square of their distances, over the points that have a nearest point on both shapes.
struct QelPullDistances {
  int count = 0;        ///< the points measured on both shapes
  double before = 0.0;  ///< root mean square before the pull; 0 when no point was measured
  double after = 0.0;   ///< the same after it

  /// Whether the pull ended farther from the points than it began, by more than `margin`, a
  /// length that covers the error of the two measures.
  bool EndsFarther(double margin) const { return after > before + margin; }
};

/// Compares the distances of the same points, in the same order, to the shape before and after the
/// pull. NaN marks a point that has no nearest point on that shape; such a point is left out.
QelPullDistances MeasurePull(std::span<const double> before, std::span<const double> after);

/// Refuses a pull that ended farther from its points: `QelFrFOpeInputError` 0x20008 "QelPoints",
/// its second parameter the root mean square after the pull and its third the one before it, from
/// the caller's position.
[[noreturn]] void RaiseFartherPull(const QelPullDistances& distances,
                                   QelSourcePosition position = QelSourcePosition::Current());

}  // namespace galvorn
