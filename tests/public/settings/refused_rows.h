#pragma once

// What the tables of refused settings share: the numbers that are no number, a row of a table,
// the check that every row refuses each of them and leaves the factory as it was, and the cubic
// the rows are made of.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn::refused_rows {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

/// The number that the row being checked hands over, while there is one.
inline std::optional<double>& NumberInPlay() {
  static std::optional<double> number;
  return number;
}

/// The code of the operators' input error that the call raised, or 0 when it raised none. While a
/// row is checked, an error 0x20008 must also show in its message the number refused and the bound
/// that it broke.
inline unsigned Raised(const std::function<void()>& call) {
  try {
    call();
  } catch (const QelFrFOpeInputError& error) {
    if (error.GetId() == 0x20008u && NumberInPlay()) {
      const double bad = *NumberInPlay();
      const std::string shown = error.what();
      const char* value = std::isnan(bad) ? "nan" : bad > 0 ? "inf" : "-inf";
      EXPECT_NE(shown.find(value), std::string::npos) << shown;
      EXPECT_NE(shown.find("finite"), std::string::npos) << shown;
    }
    return error.GetId();
  }
  return 0;
}

struct Row {
  const char* name;
  std::function<void(double bad)> call;  ///< makes its object and hands it the bad number
};

/// Every row, handed NaN, +inf and -inf, raises the operators' input error 0x20008 and leaves no
/// object behind in the factory; another error fails the row.
inline void ExpectEveryRowRefused(const QelGeoFactory& factory, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    for (const double bad : {kNaN, kInfinity, -kInfinity}) {
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(bad));
      const int before = factory.GetNumberOfObjects();
      try {
        NumberInPlay() = bad;
        EXPECT_EQ(Raised([&] { row.call(bad); }), 0x20008u);
      } catch (const QelError& error) {
        ADD_FAILURE() << "raised " << error.what();  // not the operators' input error
      }
      NumberInPlay().reset();
      EXPECT_EQ(factory.GetNumberOfObjects(), before) << "objects left after a refusal";
    }
  }
}

/// A cubic through uneven knots, rising and turning, from `from`.
inline QelNurbsCurve* RisingCubic(QelGeoFactory& factory, const QelMathPoint& from) {
  const QelKnotVector knots =
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.3, 1.7, 2}, 1);
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < knots.GetNumberOfControlPoints(); ++i) {
    poles.push_back(from + QelMathVector(7.0 * i, 2.0 * std::sin(i), 0.5 * i * i));
  }
  return factory.CreateNurbsCurve(knots, false, poles);
}

}  // namespace galvorn::refused_rows
