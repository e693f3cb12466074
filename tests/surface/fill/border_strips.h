// Patches and their border strips, shared by the tests of the Coons patch and of the fills.

#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"

namespace galvorn {

/// The non-planar bicubic Bezier patch of poles (7 + 10i + j, -4 + 9j + 0.5i^2,
/// 2 + sin(1.3i + 0.7j)).
inline QelFrFNurbsBipar BezierPatch() {
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      poles.emplace_back(7 + 10 * i + j, -4 + 9 * j + 0.5 * i * i, 2 + std::sin(1.3 * i + 0.7 * j));
    }
  }
  return QelFrFNurbsBipar(nullptr, poles.data(), 4, 4);
}

/// The four border strips of a patch, border row then next row, around the loop: v = 0 with u,
/// u = 1 with v, v = 1 against u, u = 0 against v.
inline std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> BorderStrips(
    const QelFrFNurbsBipar& patch) {
  const QelMathNurbsMultiForm alongU(nullptr, patch, 1);
  const QelMathNurbsMultiForm alongV(nullptr, patch, 2);
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> sides;
  sides.push_back(std::make_unique<QelFrFNurbsMultiForm>(nullptr, alongU, 1, 1, 1));
  sides.push_back(std::make_unique<QelFrFNurbsMultiForm>(nullptr, alongV, 2, 1, 1));
  sides.push_back(std::make_unique<QelFrFNurbsMultiForm>(nullptr, alongU, 2, 1, 1));
  sides.back()->Invert();
  sides.push_back(std::make_unique<QelFrFNurbsMultiForm>(nullptr, alongV, 1, 1, 1));
  sides.back()->Invert();
  return sides;
}

}  // namespace galvorn
