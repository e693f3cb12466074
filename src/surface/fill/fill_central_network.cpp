// The central point and the inner network of the N-sided fill, and the four boundaries of each
// sub-patch.
//
// The network is a quadratic map of the regular N-gon inscribed in the unit circle, fitted by least
// squares to the (middle, inner pole) pair of every side: the middle of edge i of the N-gon goes to
// the middle of side i, and the map's cross derivative there to the side's cross vector.

#include <array>
#include <cmath>

#include "fill_surface_cx2.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"

namespace galvorn {
namespace {

// The coefficients of the unknowns (e0, e1 ... e5) in the three equations of one side.
using Row = std::array<double, 6>;

std::array<Row, 3> SideEquations(double x, double y) {
  return {{
      {0.0, 0.0, x * x / 12.0, 0.0, x * y / 6.0, y * y / 12.0},
      {-1.0, -0.75 * x, -x * x / 6.0, -0.75 * y, -x * y / 3.0, -y * y / 6.0},
      {1.0, 0.5 * x, x * x / 12.0, 0.5 * y, x * y / 6.0, y * y / 12.0},
  }};
}

// The code of a system with fewer independent equations than unknowns, as the energy solver says.
constexpr unsigned kSingularSystem = 0x20001;

// Binomial coefficient C(n, k) for the small degrees of a Bezier arc.
double Binomial(int n, int k) {
  double value = 1.0;
  for (int j = 1; j <= k; ++j) value = value * (n - k + j) / j;
  return value;
}

}  // namespace

void QelFillSurfaceCx2::ComputeCentralNetwork(int n, const QelMathPoint* pairs, QelMathPoint* out,
                                              const double* centre, bool spanOfMiddles) const {
  const double r = std::cos(QelPI / n);
  const bool freeCentre = centre == nullptr;
  const QelMathVector c = freeCentre ? QelMathVector() : QelMathVector(centre);

  // The coefficients held, with their values: e0 for a given centre, e1 and e3 for the span of
  // the middles.
  std::array<bool, 6> held = {!freeCentre, false, false, false, false, false};
  std::array<QelMathVector, 6> e;
  e[0] = c;
  if (spanOfMiddles && !freeCentre) {
    // The linear part that takes the middles of the unit N-gon's edges, (r cos t, r sin t), the
    // nearest to the middles of the sides by least squares; the sums of cos^2 and sin^2 over the
    // N edges are N / 2 and that of cos sin is 0.
    for (int i = 0; i < n; ++i) {
      const double theta = 2.0 * QelPI * i / n;
      const QelMathVector toMiddle = QelMathVector(pairs[2 * i]) - c;
      e[1] += toMiddle * (2.0 * std::cos(theta) / (n * r));
      e[3] += toMiddle * (2.0 * std::sin(theta) / (n * r));
    }
    held[1] = held[3] = true;
  }
  std::array<int, 6> column{};  // the rank of each free coefficient among the unknowns
  int unknowns = 0;
  for (int a = 0; a < 6; ++a) column[a] = held[a] ? -1 : unknowns++;

  // Normal equations, one matrix for the three coordinates; the held coefficients move to the
  // right-hand side.
  QelMathNxNFullSymMatrix normal(unknowns);
  std::vector<QelMathVector> rightHand(unknowns);
  for (int i = 0; i < n; ++i) {
    const double theta = 2.0 * QelPI * i / n;
    const std::array<Row, 3> rows = SideEquations(r * std::cos(theta), r * std::sin(theta));
    const QelMathVector p(pairs[2 * i]);
    const QelMathVector q(pairs[2 * i + 1]);
    // The e0 column's own values: 0 for a free centre, whose e0 is an unknown, and the centre's
    // part moved to the right for a given one, as the equations were first written.
    QelMathVector values[3] = {QelMathVector(), c - q, q * 2.0 - p - c};
    for (int k = 0; k < 3; ++k) {
      for (int a = 1; a < 6; ++a) {
        if (held[a]) values[k] -= e[a] * rows[k][a];
      }
    }
    for (int row = 0; row < 3; ++row) {
      for (int a = 0; a < 6; ++a) {
        if (held[a]) continue;
        rightHand[column[a]] += values[row] * rows[row][a];
        for (int b = 0; b <= a; ++b) {
          if (!held[b]) normal.AddToCoef(column[a], column[b], rows[row][a] * rows[row][b]);
        }
      }
    }
  }
  QelMathNxNFullSymMatrix inverse(unknowns);
  if (normal.InverseCholesky(inverse) != 0) {
    // Fewer independent equations than unknowns.
    throw QelMathInputError(kSingularSystem);
  }
  for (int a = 0; a < 6; ++a) {
    if (held[a]) continue;
    QelMathVector sum;
    for (int b = 0; b < 6; ++b) {
      if (!held[b]) sum += rightHand[column[b]] * inverse.GetCoef(column[a], column[b]);
    }
    e[a] = sum;
  }

  const double delta = 2.0 * QelPI / n;
  for (int i = 0; i < n; ++i) {
    const double a = (i - 1) * delta;
    const double b = i * delta;
    const double xa = r * std::cos(a), ya = r * std::sin(a);
    const double xb = r * std::cos(b), yb = r * std::sin(b);
    const double cx = std::cos(a + delta / 2.0) - r * (std::cos(a) + std::cos(b));
    const double cy = std::sin(a + delta / 2.0) - r * (std::sin(a) + std::sin(b));
    const QelMathVector k0 = e[0];
    const QelMathVector k1 = e[0] + (e[1] * xa + e[3] * ya) / 4.0;
    const QelMathVector k2 = e[0] + (e[1] * xb + e[3] * yb) / 4.0;
    const QelMathVector k3 =
        k1 * 2.0 - e[0] + (e[2] * (xa * xa) + e[4] * (2.0 * xa * ya) + e[5] * (ya * ya)) / 12.0;
    const QelMathVector k4 =
        k2 * 2.0 - e[0] + (e[2] * (xb * xb) + e[4] * (2.0 * xb * yb) + e[5] * (yb * yb)) / 12.0;
    const QelMathVector k5 =
        k1 + k2 - e[0] +
        (e[2] * (xa * xb) + e[4] * (xa * yb + xb * ya) + e[5] * (ya * yb) + e[1] * cx + e[3] * cy) /
            16.0;
    QelMathPoint* block = out + 8 * i;
    block[0] = QelMathPoint(k0);
    block[1] = QelMathPoint(k1);
    block[2] = QelMathPoint(k2);
    block[3] = QelMathPoint(k3);
    block[4] = QelMathPoint(k4);
    block[5] = QelMathPoint(k5);
    block[6] = pairs[2 * i + 1];
    block[7] = pairs[2 * i];
  }
}

void QelFillSurfaceCx2::MultiplyBernstein(int componentsMinusOne, int m, int strideF,
                                          const double* f, int n, int strideG, const double* g,
                                          int strideH, double* h) {
  const int components = componentsMinusOne + 1;
  for (int k = 0; k <= m + n; ++k) {
    for (int c = 0; c < components; ++c) h[k * strideH + c] = 0.0;
    for (int i = std::max(0, k - n); i <= std::min(m, k); ++i) {
      const int j = k - i;
      const double weight = Binomial(m, i) * Binomial(n, j) / Binomial(m + n, k) * f[i * strideF];
      for (int c = 0; c < components; ++c) h[k * strideH + c] += weight * g[j * strideG + c];
    }
  }
}

namespace {

// The points named by the pole tables of the inner strips: the network block of the ray and the
// last two poles of the half strip at the middle of the side.
struct RayData {
  QelMathVector k0, k1, k2, k4, k5;
  QelMathVector m, q, m1, q1;
  double d = 0.0;
};

// Form 1 from the middle of the side to the centre: the quartic (M, (M + 3Q)/4, K4, K2, K0)
// raised to degree 6.
std::array<QelMathVector, 7> RayCurve(const RayData& ray) {
  const QelMathVector quartic[5] = {ray.m, (ray.m + ray.q * 3.0) / 4.0, ray.k4, ray.k2, ray.k0};
  const double one[3] = {1.0, 1.0, 1.0};
  std::array<QelMathVector, 7> sextic;
  QelFillSurfaceCx2::MultiplyBernstein(2, 2, 1, one, 4, 3, quartic[0].Data(), 3, sextic[0].Data());
  return sextic;
}

// Form 2 of the strip that runs from the middle of the side to the centre (k = 0 at the middle).
std::array<QelMathVector, 7> InwardsCross(const RayData& r) {
  const double d = r.d;
  return {{
      r.m * (1 - d / 3) + r.m1 * (d / 3),
      (r.m + r.q) * (0.5 - d / 6) + (r.m1 + r.q1) * (d / 6),
      r.k0 / 45 - r.k1 * (4.0 / 45) - r.k2 * (4.0 / 45) + r.k5 * (16.0 / 45) +
          r.m * (0.2 - d / 15) + r.q * (0.6 - d / 5) + r.m1 * (d / 15) + r.q1 * (d / 5),
      r.k0 / 30 - r.k1 * (2.0 / 15) - r.k2 / 5 + r.k5 * (4.0 / 5) + r.m * (0.05 - d / 60) +
          r.q * (9.0 / 20 - 3 * d / 20) + r.m1 * (d / 60) + r.q1 * (3 * d / 20),
      r.k2 * (-4.0 / 15) + r.k5 * (16.0 / 15) + r.q * (0.2 - d / 15) + r.q1 * (d / 15),
      -r.k0 / 9 + r.k1 * (4.0 / 9) - r.k2 * (2.0 / 9) + r.k5 * (8.0 / 9),
      -r.k0 / 3 + r.k1 * (4.0 / 3),
  }};
}

// Form 2 of the same curve run from the centre to the middle, seen from the next sub-patch
// (k = 0 at the centre).
std::array<QelMathVector, 7> OutwardsCross(const RayData& r) {
  const double d = r.d;
  return {{
      -r.k0 / 3 - r.k1 * (4.0 / 3) + r.k2 * (8.0 / 3),
      -r.k0 / 9 - r.k1 * (4.0 / 9) + r.k2 * (10.0 / 9) + r.k4 * (4.0 / 3) - r.k5 * (8.0 / 9),
      r.k0 * (2.0 / 15) + r.k2 * (4.0 / 15) + r.k4 * (4.0 / 3) - r.k5 * (16.0 / 15) +
          r.m * (2.0 / 15) + r.q * (0.2 + d / 15) - r.q1 * (d / 15),
      -r.k0 / 30 + r.k1 * (2.0 / 15) + r.k2 * (3.0 / 5) + r.k4 * (2.0 / 5) - r.k5 * (4.0 / 5) +
          r.m * (7.0 / 20 + d / 60) + r.q * (7.0 / 20 + 3 * d / 20) - r.m1 * (d / 60) -
          r.q1 * (3 * d / 20),
      -r.k0 / 45 + r.k1 * (4.0 / 45) + r.k2 * (4.0 / 45) + r.k4 * (4.0 / 5) - r.k5 * (16.0 / 45) +
          r.m * (7.0 / 15 + d / 15) + r.q * (d / 5 - 1.0 / 15) - r.m1 * (d / 15) - r.q1 * (d / 5),
      (r.m + r.q) * (0.5 + d / 6) - (r.m1 + r.q1) * (d / 6),
      r.m * (1 + d / 3) - r.m1 * (d / 3),
  }};
}

std::unique_ptr<QelFrFNurbsMultiForm> InnerStrip(QelSoftwareConfiguration* configuration,
                                                 const QelTolerance& tolerance,
                                                 const std::array<QelMathVector, 7>& boundary,
                                                 const std::array<QelMathVector, 7>& cross,
                                                 bool reversed) {
  QelMathSetOfPoints points;
  for (int k = 0; k < 7; ++k) {
    points.AddPoint(QelMathPoint(boundary[reversed ? 6 - k : k]));
    points.AddPoint(QelMathPoint(cross[k]));
  }
  return std::make_unique<QelFrFNurbsMultiForm>(configuration, points, 7, 2, &tolerance);
}

}  // namespace

void QelFillSurfaceCx2::BuildSubPatchBoundaries(int n, const QelMathPoint* network,
                                                const QelFrFNurbsMultiForm* strips,
                                                std::unique_ptr<QelFrFNurbsMultiForm>* out) const {
  // The ray that ends at the middle of side i, from block i and the first half of side i.
  auto ray = [&](int i) {
    const QelFrFNurbsMultiForm& strip = strips[2 * i];
    const QelKnotVector* knots = strip.GetKnotVector();
    if (knots == nullptr) QelVyrRaiseNull();
    const int poles = strip.GetNumberOfCPsByForm();
    const int last = knots->GetNumberOfKnots();
    const QelMathPoint* block = network + 8 * i;
    RayData data;
    data.k0 = QelMathVector(block[0]);
    data.k1 = QelMathVector(block[1]);
    data.k2 = QelMathVector(block[2]);
    data.k4 = QelMathVector(block[4]);
    data.k5 = QelMathVector(block[5]);
    data.m = QelMathVector(strip.GetOneControlPoint(poles, 1));
    data.q = QelMathVector(strip.GetOneControlPoint(poles, 2));
    data.m1 = QelMathVector(strip.GetOneControlPoint(poles - 1, 1));
    data.q1 = QelMathVector(strip.GetOneControlPoint(poles - 1, 2));
    data.d = knots->GetDegree() / (knots->GetKnotValue(last) - knots->GetKnotValue(last - 1));
    return data;
  };
  for (int i = 0; i < n; ++i) {
    const int before = i == 0 ? n - 1 : i - 1;
    const RayData own = ray(i);
    const RayData previous = ray(before);
    out[4 * i] = std::make_unique<QelFrFNurbsMultiForm>(strips[2 * i]);
    out[4 * i + 1] =
        InnerStrip(Configuration(), Tolerance(), RayCurve(own), InwardsCross(own), false);
    out[4 * i + 2] =
        InnerStrip(Configuration(), Tolerance(), RayCurve(previous), OutwardsCross(previous), true);
    out[4 * i + 3] = std::make_unique<QelFrFNurbsMultiForm>(strips[2 * before + 1]);
  }
}

}  // namespace galvorn
