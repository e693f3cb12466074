#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelMathSetOfPoints;

/// Cuts curves into chords that follow them.
///
/// Each curve is cut at its knots, then every segment is halved until it meets three bounds: its
/// sag (the distance of the curve from its chord), the turn of the tangent along it and, when a
/// step is set, the length of its chord. Parameters rise and include both ends of the limits.
class QelCurveTessellator {
 public:
  /// The sag is a length, the angle in radians; neither may be negative or NaN
  /// (`QelMathInputError` 0x20008).
  QelCurveTessellator(double sag, double angle);
  ~QelCurveTessellator();

  /// Adds a curve, borrowed, over limits (its current ones when unset). A null curve raises
  /// 0x20003.
  void AddCurve(const QelCurve* curve, const QelCrvLimits& limits = {});
  /// The largest length of a chord; none by default. It must be positive.
  void SetStep(double step);

  /// Tessellates every curve. The error of a curve is raised once the others are done; that
  /// curve then has no result.
  void Run();

  /// The points and the parameters of a curve, owned by the tessellator; null for a curve that
  /// was not added or has no result.
  const QelMathSetOfPoints* GetPoints(const QelCurve* curve) const;
  const std::vector<double>* GetParameters(const QelCurve* curve) const;

 private:
  struct Entry;

  const Entry* Find(const QelCurve* curve) const;

  double _Sag;
  double _Angle;
  double _Step = 0;
  std::vector<std::unique_ptr<Entry>> _Entries;
};

}  // namespace galvorn
