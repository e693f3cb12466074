// Hermite splines in closed form: each datum fixes the poles next to its knot.

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/spline/interpolation.h"
#include "platform/spline/knot_list.h"

namespace galvorn {
namespace {

/// One datum: the rows of its value and derivatives, and how far its neighbours lie.
struct Datum {
  const double* value;
  const double* first;
  const double* second;  // null for a cubic
  double before;         // t(previous) - t, 0 at the start and on the right side of a kink
  double after;          // t(next) - t, 0 at the end and on the left side of a kink
};

/// The blossom, at t, t, t and two arguments a and b away from t, of the quintic with this Taylor
/// expansion at t: f + f' (a + b) / 5 + f'' a b / 20. A cubic has one argument: f + f' a / 3.
void WriteBlossom(const Datum& datum, int width, double a, double b, double* pole) {
  for (int c = 0; c < width; ++c) {
    pole[c] = datum.second
                  ? datum.value[c] + datum.first[c] * (a + b) / 5.0 + datum.second[c] * a * b / 20.0
                  : datum.value[c] + datum.first[c] * a / 3.0;
  }
}

/// The poles that fix the derivatives on one side of a knot, away from it, without the point:
/// blossoms with arguments 0 and `span` for a quintic, `span` alone for a cubic.
void AppendSide(const Datum& datum, int width, double span, bool towardsAfter,
                std::vector<double>& poles) {
  const auto append = [&](double a, double b) {
    poles.resize(poles.size() + width);
    WriteBlossom(datum, width, a, b, poles.data() + poles.size() - width);
  };
  if (!datum.second) return append(span, 0.0);
  if (towardsAfter) {
    append(0.0, span);
    append(span, span);
  } else {
    append(span, span);
    append(span, 0.0);
  }
}

/// The poles of a knot of a single datum, which the spline does not pass through: blossoms with
/// arguments among `before` and `after`. At a clamped end one of them is 0, and the first or last
/// pole is the point.
void AppendRegular(const Datum& datum, int width, std::vector<double>& poles) {
  const auto append = [&](double a, double b) {
    poles.resize(poles.size() + width);
    WriteBlossom(datum, width, a, b, poles.data() + poles.size() - width);
  };
  if (!datum.second) {
    append(datum.before, 0.0);
    append(datum.after, 0.0);
    return;
  }
  append(datum.before, datum.before);
  append(datum.before, datum.after);
  append(datum.after, datum.after);
}

void CheckFinite(const double* values, std::size_t count) {
  const double* notFinite =
      std::find_if(values, values + count, [](double x) { return !std::isfinite(x); });
  QelMathRequire(notFinite == values + count, "Hermite data", [&] {
    return QelDescribeValue("value %d of %d is %s, not finite", int(notFinite - values) + 1,
                            int(count), QelNumberText(*notFinite).c_str());
  });
}

}  // namespace

QelSpline QelHermiteSpline(std::span<const double> parameters, int width, const double* values,
                           const double* first, const double* second,
                           const QelTolerance* tolerance) {
  const int count = static_cast<int>(parameters.size());
  QelMathRequire(width > 0 && values && first && count >= 2, "Hermite data", [&] {
    return QelDescribeValue(
        "%d parameters of width %d%s: 2 or more of width 1 or more are needed, "
        "with their values and first derivatives",
        count, width, values && first ? "" : ", values or derivatives missing");
  });
  const std::size_t size = static_cast<std::size_t>(count) * width;
  CheckFinite(parameters.data(), parameters.size());
  CheckFinite(values, size);
  CheckFinite(first, size);
  if (second) CheckFinite(second, size);
  for (int i = 1; i < count; ++i) {
    QelRequireAtLeast(parameters[i], parameters[i - 1], "parameters that decrease",
                      QelInputErrorClass::kMath);
    QelMathRequire(i < 2 || parameters[i] > parameters[i - 2], "three equal parameters", [&] {
      return QelDescribeValue("parameters %d to %d are all %s: no more than two may be equal",
                              i - 1, i + 1, QelNumberText(parameters[i]).c_str());
    });
  }
  QelMathRequire(parameters[1] > parameters[0] && parameters[count - 1] > parameters[count - 2],
                 "a kink at an end", [&] {
                   return QelDescribeValue(
                       "the first two parameters %s, %s or the last two %s, %s are equal: an end "
                       "takes no double parameter",
                       QelNumberText(parameters[0]).c_str(), QelNumberText(parameters[1]).c_str(),
                       QelNumberText(parameters[count - 2]).c_str(),
                       QelNumberText(parameters[count - 1]).c_str());
                 });

  const int side = second ? 2 : 1;  // poles a datum fixes on each side of its knot
  const int degree = 2 * side + 1;
  const auto datum = [&](int i) {
    const std::size_t row = static_cast<std::size_t>(i) * width;
    const bool kinkBefore = i > 0 && parameters[i - 1] == parameters[i];
    const bool kinkAfter = i + 1 < count && parameters[i + 1] == parameters[i];
    return Datum{values + row, first + row, second ? second + row : nullptr,
                 i > 0 && !kinkBefore ? parameters[i - 1] - parameters[i] : 0.0,
                 i + 1 < count && !kinkAfter ? parameters[i + 1] - parameters[i] : 0.0};
  };

  QelKnotList knots;
  std::vector<double> poles;
  poles.reserve(size * (side + 1) + static_cast<std::size_t>(width) * degree);
  for (int i = 0; i < count; ++i) {
    const Datum left = datum(i);
    const bool kink = i + 1 < count && parameters[i + 1] == parameters[i];
    if (!kink) {
      AppendRegular(left, width, poles);
      knots.Append(parameters[i], side + 1);
      continue;
    }
    // A knot of multiplicity = degree: the left side, the common point, then the right side.
    const Datum right = datum(i + 1);
    AppendSide(left, width, left.before, false, poles);
    for (int c = 0; c < width; ++c) poles.push_back(0.5 * (left.value[c] + right.value[c]));
    AppendSide(right, width, right.after, true, poles);
    knots.Append(parameters[i], degree);
    ++i;
  }
  QelRequireAtLeast(knots.Size(), 2, "fewer than two distinct parameters",
                    QelInputErrorClass::kMath);

  QelSpline spline;
  spline.knots = knots.Clamped(degree, QelKnotVector(tolerance, degree));
  spline.width = width;
  spline.poles = std::move(poles);
  return spline;
}

}  // namespace galvorn
