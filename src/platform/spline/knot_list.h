#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

/// Pulls apart, by the least steps, computed knots that rounding has merged. Both ends stay unless
/// the whole range is too short for its knots.
inline void QelKeepKnotsApart(std::vector<double>& knots) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const int last = static_cast<int>(knots.size()) - 1;
  for (int i = last - 1; i > 0; --i) {
    if (knots[i] >= knots[i + 1]) knots[i] = std::nextafter(knots[i + 1], -kInfinity);
  }
  for (int i = 1; i <= last; ++i) {
    if (knots[i] <= knots[i - 1]) knots[i] = std::nextafter(knots[i - 1], kInfinity);
  }
}

/// Knots and multiplicities while they are being edited.
struct QelKnotList {
  std::vector<double> values;
  std::vector<int> multiplicities;

  QelKnotList() = default;
  explicit QelKnotList(const QelKnotVector& knots)
      : values(knots.GetKnots(), knots.GetKnots() + knots.GetNumberOfKnots()),
        multiplicities(knots.GetMultiplicities(),
                       knots.GetMultiplicities() + knots.GetNumberOfKnots()) {}

  int Size() const { return static_cast<int>(values.size()); }

  void Append(double value, int multiplicity) {
    values.push_back(value);
    multiplicities.push_back(multiplicity);
  }

  /// These knots with clamped ends, and with the tolerance and the index offset of `model`.
  QelKnotVector Clamped(int degree, const QelKnotVector& model) {
    multiplicities.front() = multiplicities.back() = degree + 1;
    QelKnotVector knots(degree, 0, Size(), values.data(), multiplicities.data(),
                        model.GetTolerance());
    knots.SetIndexOffset(model.GetIndexOffset());
    return knots;
  }
};

}  // namespace galvorn
