#pragma once

#include <string>
#include <vector>

#include "galvorn/platform/geometry/foreign_curve.h"

namespace galvorn {

struct CurveSample {
  std::string name;
  QelCurve* curve;
};

/// A regular curve of every kind, with the p-curves on a plane, a torus and a rational sheet.
std::vector<CurveSample> CurveOfEachKind(const QelGeoFactory* factory);

/// The data of the foreign curve (3 t, 4 sin t, t^2 / 2) on three arcs of [1, 6]. Like real data it
/// works from the arc and the local value, and its clone forgets the limits.
QelForeignCurveData* CreateForeignWave(int indexOffset = 0);

}  // namespace galvorn
