#pragma once

#include <random>
#include <vector>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"

namespace galvorn {

/// A surface of degree `degree` in u, cubic in v, whose inner u knots have the given
/// multiplicities on uneven values, with poles of no pattern about (x0, 0, 0) and, when rational,
/// weights from 0.5 to 2: at a knot of multiplicity m it is exactly C(degree - m).
inline QelNurbsSurface* SurfaceWithBreaks(const QelGeoFactory& factory, int degree,
                                          const std::vector<int>& multiplicities, bool rational,
                                          double x0, unsigned seed) {
  std::vector<double> knots = {0.4};
  std::vector<int> counts = {degree + 1};
  for (std::size_t i = 0; i < multiplicities.size(); ++i) {
    knots.push_back(knots.back() + 0.3 + 0.17 * ((i * 7) % 5));
    counts.push_back(multiplicities[i]);
  }
  knots.push_back(knots.back() + 0.45), counts.push_back(degree + 1);
  const QelKnotVector u(degree, 0, static_cast<int>(knots.size()), knots.data(), counts.data());
  const double vKnots[] = {-1, -0.2, 1.3};
  const QelKnotVector v = QelKnotVector::CreateClamped(3, vKnots, 1);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> noise(-1, 1), weight(0.5, 2);
  const int rows = u.GetNumberOfControlPoints(), columns = v.GetNumberOfControlPoints();
  QelMathGridOfPoints poles(rows, columns);
  std::vector<double> weights;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      poles(i, j) = {x0 + i + 0.4 * noise(random), j + 0.4 * noise(random), noise(random)};
      weights.push_back(weight(random));
    }
  }
  return factory.CreateNurbsSurface(u, v, rational, poles, rational ? weights.data() : nullptr);
}

}  // namespace galvorn
