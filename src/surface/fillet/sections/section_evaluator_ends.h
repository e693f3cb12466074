#pragma once

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/surface/fillet/section_evaluator.h"

namespace galvorn {

/// The two ends of a section: end 0 on support 1, end 1 on support 2, with the derivatives of the
/// cross curve there (running from end 0 to end 1), the unit normals of the supports or of the
/// curve, the curvatures and their arc-length derivatives.
struct QelFrFFSFilletEvaluator::SectionEnds {
  QelMathPoint point[2];
  QelMathVector d1[2], d2[2], d3[2];
  QelMathVector normal[2];
  double curvature[2] = {0, 0};
  double curvatureDerivative[2] = {0, 0};
};

}  // namespace galvorn
