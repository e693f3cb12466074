#pragma once

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/interval.h"

namespace galvorn::analysis {

/// The end of a curve that is to be extended.
struct CurveEnd {
  /// The end nearer to a parameter. It lies at the parameter itself when that is beyond the current
  /// limits but within the maximal ones.
  CurveEnd(const QelCurve& curve, double nearby);

  /// The parameter of the end.
  double Joint() const { return sense > 0 ? kept.GetEnd() : kept.GetStart(); }
  /// The kept range, grown to a parameter beyond the end.
  QelMathInterval GrownTo(double t) const;

  /// +1 at the high end, -1 at the low one.
  int sense;
  /// The parameters that keep their points.
  QelMathInterval kept;
};

/// Answers the length of an extension, which must be finite and not negative.
double RequireExtensionLength(double length);

}  // namespace galvorn::analysis
