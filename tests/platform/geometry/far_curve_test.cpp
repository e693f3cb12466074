// NURBS curves far from the origin, whose arcs are evaluated in a power form about their middle:
// positions, first and second derivatives against a long double evaluation of the poles moved
// back to the origin, which a far curve's rounding cannot reach.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using Real = long double;

// Homogeneous spline (4 values a pole) evaluated with its derivatives up to 2 in long double.
struct Reference {
  int p;
  std::vector<Real> flat;
  std::vector<std::array<Real, 4>> poles;
  std::array<Real, 4> Eval(const std::vector<std::array<Real, 4>>& c, int degree,
                           const std::vector<Real>& knots, Real t) const {
    int span = degree;
    while (span + 1 < int(knots.size()) - degree - 1 && t >= knots[span + 1]) ++span;
    std::vector<std::array<Real, 4>> d(c.begin() + span - degree, c.begin() + span + 1);
    for (int r = 1; r <= degree; ++r)
      for (int j = degree; j >= r; --j) {
        const int i = span - degree + j;
        const Real a = (t - knots[i]) / (knots[i + degree - r + 1] - knots[i]);
        for (int k = 0; k < 4; ++k) d[j][k] = (1 - a) * d[j - 1][k] + a * d[j][k];
      }
    return d[degree];
  }
  std::vector<std::array<Real, 4>> Derived(const std::vector<std::array<Real, 4>>& c, int degree,
                                           const std::vector<Real>& knots) const {
    std::vector<std::array<Real, 4>> out(c.size() - 1);
    for (std::size_t i = 0; i + 1 < c.size(); ++i)
      for (int k = 0; k < 4; ++k)
        out[i][k] = degree * (c[i + 1][k] - c[i][k]) / (knots[i + degree + 1] - knots[i + 1]);
    return out;
  }
  // Point, first and second derivatives of the rational curve.
  void At(Real t, Real out[3][3]) const {
    const std::vector<Real> k1(flat.begin() + 1, flat.end() - 1);
    const std::vector<Real> k2(flat.begin() + 2, flat.end() - 2);
    const auto d1 = Derived(poles, p, flat);
    const auto d2 = Derived(d1, p - 1, k1);
    const auto h0 = Eval(poles, p, flat, t), h1 = Eval(d1, p - 1, k1, t),
               h2 = Eval(d2, p - 2, k2, t);
    for (int k = 0; k < 3; ++k) {
      const Real x = h0[k] / h0[3];
      const Real x1 = (h1[k] - x * h1[3]) / h0[3];
      const Real x2 = (h2[k] - 2 * x1 * h1[3] - x * h2[3]) / h0[3];
      out[0][k] = x, out[1][k] = x1, out[2][k] = x2;
    }
  }
};

class FarCurveTest : public GeometryTest {};

// Up to 1e7 from the origin a position stays within a few units in the last place of its
// coordinates, and polynomial curves lose nothing in their derivatives, whose power form is made
// of differences of poles. A rational curve's derivative of order k carries the rounding of its
// homogeneous values near the far point, eps (far + 3), through the derivative basis, whose
// magnitudes sum to at most 2p / h an order on the shortest span h = 0.23, divided by the least
// weight 0.7 and met in a few terms: 4 eps (far + 3) (2p / h)^k is allowed. Measured: positions
// within 1.9 eps (far + 3), polynomial derivatives within 1.8 eps of their size, rational ones
// within 0.55 of their bound at every distance (5e-9 of their size at 1e7).
TEST_F(FarCurveTest, ArcsFarFromTheOriginKeepTheirPointsAndDerivatives) {
  for (int degree = 2; degree <= 9; ++degree) {
    for (bool rational : {false, true}) {
      for (double far : {0.0, 1e5, 1e7}) {
        SCOPED_TRACE(testing::Message()
                     << "degree " << degree << " rational " << rational << " far " << far);
        const int n = 3 + degree;
        const QelKnotVector knots =
            QelKnotVector::CreateClamped(degree, std::vector<double>{0.0, 0.23, 0.61, 1.0}, 1);
        std::vector<QelMathPoint> poles;
        std::vector<double> weights;
        Reference reference{degree, {}, {}};
        for (double x : knots.GetFlatKnots()) reference.flat.push_back(x);
        const QelMathVector origin = far * QelMathVector(0.6, -0.48, 0.64);
        for (int i = 0; i < n; ++i) {
          const double s = double(i) / (n - 1);
          const QelMathVector local(3 * s, std::sin(2.5 * s), 0.4 * std::cos(3.1 * s));
          poles.push_back(QelMathPoint() + origin + local);
          const double w = rational ? 1 + 0.3 * std::sin(1.9 * i) : 1.0;
          weights.push_back(w);
          const QelMathVector moved = poles.back() - (QelMathPoint() + origin);
          reference.poles.push_back(
              {Real(moved[0]) * w, Real(moved[1]) * w, Real(moved[2]) * w, w});
        }
        const QelNurbsCurve* curve =
            factory->CreateNurbsCurve(knots, rational, poles, rational ? weights.data() : nullptr);
        double errors[3] = {0, 0, 0}, sizes[3] = {0, 0, 0};
        for (int k = 0; k <= 997; ++k) {
          const QelCrvParam t(k / 997.0);
          Real truth[3][3];
          reference.At(k / 997.0, truth);
          const QelMathVector values[3] = {curve->EvalPoint(t) - (QelMathPoint() + origin),
                                           curve->EvalFirstDeriv(t), curve->EvalSecondDeriv(t)};
          for (int order = 0; order < 3; ++order) {
            for (int c = 0; c < 3; ++c) {
              errors[order] =
                  std::max(errors[order], double(std::fabs(values[order][c] - truth[order][c])));
              sizes[order] = std::max(sizes[order], double(std::fabs(truth[order][c])));
            }
          }
        }
        constexpr double kEps = std::numeric_limits<double>::epsilon();
        const double rounding = kEps * (far + 3), basis = 2 * degree / 0.23;
        EXPECT_LT(errors[0], 4 * rounding);
        for (int order = 1; order <= 2; ++order) {
          const double bound =
              rational ? 4 * rounding * std::pow(basis, order) : 8 * kEps * sizes[order];
          EXPECT_LT(errors[order], bound) << "order " << order;
        }
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
