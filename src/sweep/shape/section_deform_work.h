#pragma once

#include <vector>

#include "galvorn/platform/math/point.h"
#include "galvorn/sweep/shape/section_deform_engine.h"

namespace galvorn {

/// The working data of the law computation, for all sections at once.
struct QelSectionDeformEngine::LawWork {
  int nbSections = 0;
  int nbValues = 0;  // n = max(2, N)
  int direction = 0;
  std::vector<double> parameters;  // the law parameters, increasing
  std::vector<double> g1, g2, balance;
  /// The polygon lengths of the two curves of the break, per section, flags not applied.
  std::vector<double> leftLength, rightLength;
  /// Section s's poles at s x (poles of a section) + global index.
  std::vector<QelMathPoint> poles;
  QelFrFNurbsMultiForm*** sections = nullptr;
  // Thresholds.
  double lengthThreshold = 0.0;  // λ
  double cornerDistance2 = 0.0;  // δ²
  double cornerAngle = 0.0;      // α0
  double curvatureThreshold = 0.0;
  double oldLengthThreshold = 0.0;
  bool newBalance = false;
};

}  // namespace galvorn
