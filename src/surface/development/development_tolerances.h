#pragma once

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"

namespace galvorn {

/// The values of the model tolerance that the developments compare against, by role.
struct DevelopmentTolerances {
  explicit DevelopmentTolerances(const QelTolerance& tolerance)
      : scale(tolerance.GetScale()),
        relative(tolerance.GetZeroRatio()),
        angular(tolerance.GetZeroRatio()),
        length(tolerance.GetNoiseLength()),
        squareLength(tolerance.GetNoiseLength() * tolerance.GetNoiseLength()),
        smallLength(tolerance.GetNoiseLength()),
        smallRatio(tolerance.GetNoiseRatio()),
        valueA(tolerance.GetFineRatio()),
        valueB(tolerance.GetFineLength()),
        valueC(tolerance.GetFineRatio()) {}

  /// Those of the factory, or the default ones without a factory.
  static DevelopmentTolerances Of(const QelGeoFactory* factory) {
    return DevelopmentTolerances(factory && factory->GetTolerance() ? *factory->GetTolerance()
                                                                    : QelGetDefaultTolerance());
  }

  double scale;         ///< the model scale
  double relative;      ///< dimensionless comparisons
  double angular;       ///< radians
  double length;        ///< the length resolution
  double squareLength;  ///< its square
  double smallLength;   ///< below it a length is null
  double smallRatio;    ///< the same two for a pure number: their value at scale 1
  double valueA;        ///< a perturbation step below the scale-aware level (a ratio)
  double valueB;        ///< the same at or above it, and the default transfer tolerance (a length)
  double valueC;        ///< the bound of the speed and record checks (a ratio)
};

}  // namespace galvorn
