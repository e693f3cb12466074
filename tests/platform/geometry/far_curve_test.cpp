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
#include "galvorn/platform/geometry/former_rational_arcs.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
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
    // A line's homogeneous values have no second derivative.
    const auto h0 = Eval(poles, p, flat, t), h1 = Eval(d1, p - 1, k1, t),
               h2 = p >= 2 ? Eval(Derived(d1, p - 1, k1), p - 2, k2, t) : std::array<Real, 4>{};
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

/// A rational arc whose poles lie `far` from the origin in a model `size` across: degree 1 to 9,
/// one arc or three uneven ones on a range away from 0, weights from 0.5 to 2, poles on a wavy
/// track, forward or reversed.
struct FarRationalArc {
  int degree;
  int arcs;
  double size;
  double far;
  bool reversed;
};

/// The largest errors of the point and of its first two derivatives against the long double
/// evaluation of the poles moved back to the origin, and the bounds they are held to.
struct ArcErrors {
  double errors[3] = {0, 0, 0};
  double bounds[3] = {0, 0, 0};
};

ArcErrors MeasureFarRationalArc(QelGeoFactory& factory, const FarRationalArc& arc) {
  const int p = arc.degree;
  std::vector<double> inner;
  if (arc.arcs == 3) inner = {-497.9, -497.55};
  std::vector<double> knots = {-498.2};
  knots.insert(knots.end(), inner.begin(), inner.end());
  knots.push_back(-496.9);
  const QelKnotVector vector = QelKnotVector::CreateClamped(p, knots, 1);
  const int n = vector.GetNumberOfControlPoints();
  const QelMathVector origin = arc.far * QelMathVector(0.6, -0.48, 0.64);
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  Reference reference{p, {}, {}};
  for (double x : vector.GetFlatKnots()) reference.flat.push_back(x);
  for (int i = 0; i < n; ++i) {
    const int k = arc.reversed ? n - 1 - i : i;
    const double s = double(k) / (n - 1);
    const QelMathVector local(3 * s, std::sin(2.5 * s), 0.4 * std::cos(3.1 * s));
    poles.push_back(QelMathPoint() + origin + arc.size * local);
    weights.push_back(1.25 + 0.75 * std::sin(1.9 * k + 0.4));
  }
  double extent = 0, least = 2, most = 0;
  for (int i = 0; i < n; ++i) {
    const QelMathVector moved = poles[i] - (QelMathPoint() + origin);
    const Real w = weights[i];
    reference.poles.push_back({Real(moved[0]) * w, Real(moved[1]) * w, Real(moved[2]) * w, w});
    extent = std::max(extent, poles[i].DistanceTo(poles[0]));
    least = std::min(least, weights[i]);
    most = std::max(most, weights[i]);
  }
  const QelNurbsCurve* curve = factory.CreateNurbsCurve(vector, true, poles, weights.data());
  ArcErrors measured;
  const double low = knots.front(), high = knots.back();
  for (int k = 0; k <= 601; ++k) {
    const double t = k == 601 ? high : low + (high - low) * k / 601.0;
    Real truth[3][3];
    reference.At(t, truth);
    const QelCrvParam param(t);
    const QelMathVector values[3] = {curve->EvalPoint(param) - (QelMathPoint() + origin),
                                     curve->EvalFirstDeriv(param), curve->EvalSecondDeriv(param)};
    for (int order = 0; order < 3; ++order) {
      for (int c = 0; c < 3; ++c) {
        measured.errors[order] =
            std::max(measured.errors[order], double(std::fabs(values[order][c] - truth[order][c])));
      }
    }
  }
  factory.Remove(curve);
  // A point cannot be nearer than the rounding of its coordinates, and carries besides that of
  // the homogeneous values of the poles about the arc's first pole, eps extent, summed over the
  // p + 1 terms of the arc's polynomial and divided by the weights, most / least. A derivative of
  // order k carries the latter through the derivative basis, whose magnitudes sum to at most
  // 2p / h an order on the shortest span h = 0.3.
  constexpr double kEps = std::numeric_limits<double>::epsilon();
  const double basis = 2 * p / 0.3;
  measured.bounds[0] = 4 * kEps * (arc.far + extent * (most / least) * (p + 1));
  for (int order = 1; order <= 2; ++order) {
    measured.bounds[order] = 4 * kEps * extent * (most / least) * std::pow(basis, order);
  }
  return measured;
}

// Rational arcs of every degree up to 9 keep the accuracy of their size at any distance from the
// origin, in the point and in its derivatives: the rounding of their homogeneous poles is taken
// about the arc's first pole. Measured: points within 0.22 of their bound, derivatives within
// 0.81 (degree 9, one arc). Before, the rounding followed the distance: a quintic 1e-3 across at
// 1e5 out had its first derivative 2e6 times its bound off, and the former evaluation, which
// replays keep, is still that far off.
TEST_F(FarCurveTest, RationalArcsKeepTheAccuracyOfTheirSizeAtAnyDistance) {
  for (int degree = 1; degree <= 9; ++degree) {
    for (int arcs : {1, 3}) {
      for (double size : {1e-3, 1.0}) {
        for (double far : {0.0, 1e4, 1e5, 1e7}) {
          for (bool reversed : {false, true}) {
            const FarRationalArc arc{degree, arcs, size, far, reversed};
            SCOPED_TRACE(testing::Message()
                         << "degree " << degree << ", " << arcs << " arcs, size " << size
                         << ", far " << far << ", reversed " << reversed);
            const ArcErrors measured = MeasureFarRationalArc(*factory, arc);
            for (int order = 0; order <= 2; ++order) {
              EXPECT_LT(measured.errors[order], measured.bounds[order]) << "order " << order;
            }
          }
        }
      }
    }
  }
  const FarRationalArc quintic{5, 1, 1e-3, 1e5, false};
  const QelFormerRationalArcs former(QelVyrVersionLevel_Spline_RationalArcsAboutTheirFirstPole - 1);
  const ArcErrors measured = MeasureFarRationalArc(*factory, quintic);
  EXPECT_GT(measured.errors[1], 100 * measured.bounds[1]);
}

}  // namespace
}  // namespace galvorn
