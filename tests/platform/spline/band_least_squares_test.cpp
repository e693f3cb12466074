#include "galvorn/platform/spline/band_least_squares.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/platform/numerics/matrix/dense_matrix.h"

namespace galvorn {
namespace {

/// Equations of `band` factors on 12 poles, four for each first pole from 0 to 12 - band, their
/// factors uneven; `shape` then spoils them.
enum class Shape {
  kOrdinary,
  kPoleWithoutEquation,  ///< pole 5 has factor 0 in every equation
  kNearlyDependent       ///< poles 5 and 6 are bound alike but for some 1e-9
};

struct Equations {
  int band;
  std::vector<int> firsts;
  std::vector<double> factors;  // `band` an equation
};

Equations MakeEquations(int band, Shape shape) {
  constexpr int kPoles = 12;
  Equations e{band, {}, {}};
  for (int first = 0; first + band <= kPoles; ++first) {
    for (int k = 0; k < 4; ++k) {
      e.firsts.push_back(first);
      for (int j = 0; j < band; ++j) {
        const int pole = first + j;
        double factor = 0.2 + std::abs(std::sin(1.3 * pole + 0.7 * k + 0.11 * first));
        if (shape == Shape::kPoleWithoutEquation && pole == 5) factor = 0;
        if (shape == Shape::kNearlyDependent && (pole == 5 || pole == 6)) {
          // Both in the band: alike; one alone: nothing.
          const bool both = first <= 5 && first + band > 6;
          const double alike = 0.2 + std::abs(std::sin(1.3 * 5 + 0.7 * k + 0.11 * first));
          factor = !both ? 0.0 : pole == 5 ? alike : alike * (1 + 1e-9 * k);
        }
        e.factors.push_back(factor);
      }
    }
  }
  return e;
}

/// The least singular value of the equations' columns of the free poles, by the dense SVD.
double LeastSingularValue(const Equations& e, int heldAtStart, int heldAtEnd) {
  constexpr int kPoles = 12;
  const int free = kPoles - heldAtStart - heldAtEnd;
  const int rows = static_cast<int>(e.firsts.size());
  QelMathMxNMatrix matrix(rows, free);
  for (int r = 0; r < rows; ++r) {
    for (int j = 0; j < e.band; ++j) {
      const int column = e.firsts[r] + j - heldAtStart;
      if (column >= 0 && column < free) matrix.SetCoef(r, column, e.factors[r * e.band + j]);
    }
  }
  QelMathMxNMatrix u, v;
  std::vector<double> values(free);
  EXPECT_EQ(matrix.SVD(u, values.data(), v), QelMathOK);
  return values.back();
}

TEST(BandLeastSquares, EstimatesTheLeastSingularValueOfTheFreePoles) {
  struct Case {
    int band, heldAtStart, heldAtEnd;
    Shape shape;
  };
  for (const Case& c : {Case{3, 0, 0, Shape::kOrdinary}, Case{4, 1, 1, Shape::kOrdinary},
                        Case{4, 2, 0, Shape::kOrdinary}, Case{3, 1, 1, Shape::kPoleWithoutEquation},
                        Case{4, 0, 2, Shape::kNearlyDependent}}) {
    SCOPED_TRACE(testing::Message() << "band " << c.band << " held " << c.heldAtStart << ", "
                                    << c.heldAtEnd << " shape " << int(c.shape));
    const Equations e = MakeEquations(c.band, c.shape);
    std::vector<double> poles(3 * 12, 1.0);
    QelBandLeastSquares squares(poles.data(), 12, 3, c.band, c.heldAtStart, c.heldAtEnd);
    for (std::size_t r = 0; r < e.firsts.size(); ++r) {
      const double target[3] = {std::sin(double(r)), 2.0, -1.0};
      squares.AddEquation(e.firsts[r], &e.factors[r * c.band], target);
    }
    const double estimate = squares.EstimateLeastSingularValue();
    const double truth = LeastSingularValue(e, c.heldAtStart, c.heldAtEnd);
    if (c.shape == Shape::kPoleWithoutEquation) {
      EXPECT_EQ(estimate, 0.0);
      continue;
    }
    EXPECT_GE(estimate, truth * (1 - 1e-9));
    EXPECT_LE(estimate, truth * 1.05);
    if (c.shape == Shape::kNearlyDependent) {
      EXPECT_LT(estimate, 1e-8);
    }
  }
}

}  // namespace
}  // namespace galvorn
