/*
 * Measures how far poles lie from the origin and raises an input error at the first one out of
 * bounds, so later poles go unexamined and an empty span passes.
 */
#include "curve/editing/poles_within_model.h"

#include <cmath>

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

void RequirePolesPlacedWithinModel(std::span<const QelMathPoint> poles, double infiniteLength,
                                   const char* argument, double value) {
  for (const QelMathPoint& pole : poles) {
    const double x = pole.GetX(), y = pole.GetY(), z = pole.GetZ();
    // A NaN, or a norm that overflows, is past any bound too.
    const double distance = std::sqrt(x * x + y * y + z * z);
    // Written as "within, so continue" because a comparison with NaN is false and so falls through
    // to the raise; a pole exactly at the bound passes.
    if (distance <= infiniteLength) continue;
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, argument,
                         QelDescribeValue("%s puts a pole %g from the origin, past the infinite "
                                          "length %g of the model",
                                          QelNumberText(value).c_str(), distance, infiniteLength));
  }
}

}  // namespace galvorn
