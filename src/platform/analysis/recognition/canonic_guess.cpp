#include "platform/analysis/recognition/canonic_guess.h"

#include <cmath>

#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"

namespace galvorn::analysis {
namespace {

/// The eigenvector of the least eigenvalue of a symmetric 3 x 3 matrix, and that value; the
/// others are written to `values` rising.
QelMathVector LeastEigenvector(const QelMathNxNFullSymMatrix& m, double values[3]) {
  QelMathMxNMatrix vectors(3, 3);
  m.EvalEigenVal(0, 1, values, vectors);
  return {vectors.GetCoef(0, 0), vectors.GetCoef(1, 0), vectors.GetCoef(2, 0)};
}

QelMathPoint Centroid(const std::vector<CanonicSample>& samples) {
  QelMathVector sum;
  for (const CanonicSample& s : samples) sum += QelMathVector(s.point);
  return QelMathPoint(sum / static_cast<double>(samples.size()));
}

/// The circle of least squares through 2D points, by x² + y² + D x + E y + F = 0. False when the
/// points are aligned.
bool FitCircle(const std::vector<double>& x, const std::vector<double>& y, double& cx, double& cy,
               double& radius) {
  QelMathNxNFullSymMatrix normal(3, 0.0);
  double rhs[3] = {};
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double row[3] = {x[i], y[i], 1};
    const double target = -(x[i] * x[i] + y[i] * y[i]);
    for (int a = 0; a < 3; ++a) {
      rhs[a] += row[a] * target;
      for (int b = 0; b <= a; ++b) normal.AddToCoef(a, b, row[a] * row[b]);
    }
  }
  if (normal.SolveCholesky(rhs) != 0) return false;
  cx = -rhs[0] / 2;
  cy = -rhs[1] / 2;
  const double squared = cx * cx + cy * cy - rhs[2];
  if (!(squared > 0)) return false;
  radius = std::sqrt(squared);
  return std::isfinite(radius);
}

/// The sum of n nᵀ over the samples with a normal.
QelMathNxNFullSymMatrix NormalCovariance(const std::vector<CanonicSample>& samples, int& count) {
  QelMathNxNFullSymMatrix m(3, 0.0);
  count = 0;
  for (const CanonicSample& s : samples) {
    if (!s.hasNormal) continue;
    ++count;
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b <= a; ++b) m.AddToCoef(a, b, s.normal[a] * s.normal[b]);
    }
  }
  return m;
}

}  // namespace

CanonicModel GuessPlane(const std::vector<CanonicSample>& samples) {
  const QelMathPoint center = Centroid(samples);
  QelMathNxNFullSymMatrix covariance(3, 0.0);
  for (const CanonicSample& s : samples) {
    const QelMathVector d = s.point - center;
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b <= a; ++b) covariance.AddToCoef(a, b, d[a] * d[b]);
    }
  }
  double values[3];
  CanonicModel plane;
  plane.kind = CanonicKind::kPlane;
  plane.origin = center;
  plane.axis = LeastEigenvector(covariance, values).Normalized();
  return plane;
}

std::optional<CanonicModel> GuessCylinder(const std::vector<CanonicSample>& samples) {
  int count = 0;
  const QelMathNxNFullSymMatrix normals = NormalCovariance(samples, count);
  if (count < 5) return std::nullopt;
  double values[3];
  const QelMathVector axis = LeastEigenvector(normals, values).Normalized();
  // The normals must span the plane across the axis.
  if (!(values[1] > 1e-6 * values[2])) return std::nullopt;
  const QelMathPoint center = Centroid(samples);
  const QelMathVector first = axis.AnyOrthogonal().Normalized();
  const QelMathVector second = axis.Cross(first);
  std::vector<double> x, y;
  for (const CanonicSample& s : samples) {
    x.push_back((s.point - center).Dot(first));
    y.push_back((s.point - center).Dot(second));
  }
  double cx, cy, radius;
  if (!FitCircle(x, y, cx, cy, radius)) return std::nullopt;
  CanonicModel cylinder;
  cylinder.kind = CanonicKind::kCylinder;
  cylinder.axis = axis;
  cylinder.origin = center + first * cx + second * cy;
  cylinder.radius = radius;
  return cylinder;
}

namespace {

/// The axis of the rotation whose velocity field best runs across the samples' normals: its
/// direction and the point cbar that places it. Velocity field v(x) = cbar + c x x of a rotation:
/// (cbar + c x x) . n = cbar . n + c . (x x n). With g = (n, x x n), minimise (cbar, c)ᵀ M
/// (cbar, c) with |c| = 1, M = [A B; Bᵀ C]: cbar is -A⁻¹ B c, and c the least eigenvector of the
/// Schur complement C - Bᵀ A⁻¹ B. False with fewer than 7 normals or a singular A.
bool RotationAxis(const std::vector<CanonicSample>& samples, const QelMathPoint& center,
                  QelMathVector& direction, QelMathVector& cbar) {
  QelMathNxNFullSymMatrix a(3, 0.0), c(3, 0.0);
  QelMathMxNMatrix b(3, 3);
  int count = 0;
  for (const CanonicSample& s : samples) {
    if (!s.hasNormal) continue;
    ++count;
    const QelMathVector m = (s.point - center).Cross(s.normal);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        if (j <= i) {
          a.AddToCoef(i, j, s.normal[i] * s.normal[j]);
          c.AddToCoef(i, j, m[i] * m[j]);
        }
        b.AddToCoef(i, j, s.normal[i] * m[j]);
      }
    }
  }
  if (count < 7) return false;
  // A⁻¹ B, column by column.
  QelMathMxNMatrix aInverseB(3, 3);
  for (int j = 0; j < 3; ++j) {
    double column[3] = {b.GetCoef(0, j), b.GetCoef(1, j), b.GetCoef(2, j)};
    if (a.SolveCholesky(column) != 0) return false;
    for (int i = 0; i < 3; ++i) aInverseB.SetCoef(i, j, column[i]);
  }
  QelMathNxNFullSymMatrix schur(3, 0.0);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j <= i; ++j) {
      double product = 0;
      for (int k = 0; k < 3; ++k) product += b.GetCoef(k, i) * aInverseB.GetCoef(k, j);
      schur.SetCoef(i, j, c.GetCoef(i, j) - product);
    }
  }
  double values[3];
  direction = LeastEigenvector(schur, values).Normalized();
  for (int i = 0; i < 3; ++i) {
    double sum = 0;
    for (int k = 0; k < 3; ++k) sum -= aInverseB.GetCoef(i, k) * direction[k];
    cbar[i] = sum;
  }
  return true;
}

/// The line through the meridian points (rho, z) of a cone: its normal is the least principal
/// direction of their scatter, its angle `slope` and its distance `offset` from the axis's origin.
void FitMeridianLine(const std::vector<double>& rho, const std::vector<double>& z,
                     CanonicModel& model) {
  double meanR = 0, meanZ = 0;
  for (std::size_t i = 0; i < rho.size(); ++i) meanR += rho[i], meanZ += z[i];
  meanR /= rho.size();
  meanZ /= z.size();
  double srr = 0, srz = 0, szz = 0;
  for (std::size_t i = 0; i < rho.size(); ++i) {
    srr += (rho[i] - meanR) * (rho[i] - meanR);
    srz += (rho[i] - meanR) * (z[i] - meanZ);
    szz += (z[i] - meanZ) * (z[i] - meanZ);
  }
  // The principal direction of the 2 x 2 scatter, and the normal across it.
  const double along = 0.5 * std::atan2(2 * srz, srr - szz);
  model.slope = along + QelPIBY2;
  model.offset = std::cos(model.slope) * meanR + std::sin(model.slope) * meanZ;
}

}  // namespace

std::optional<CanonicModel> GuessRevolution(const std::vector<CanonicSample>& samples,
                                            CanonicKind kind) {
  const QelMathPoint center = Centroid(samples);
  QelMathVector direction, cbar;
  if (!RotationAxis(samples, center, direction, cbar)) return std::nullopt;
  CanonicModel model;
  model.kind = kind;
  model.axis = direction;
  model.origin = center + direction.Cross(cbar);

  // The meridian in the half-plane of the axis.
  std::vector<double> rho, z;
  for (const CanonicSample& s : samples) {
    double r, h;
    model.Cylindrical(s.point, r, h);
    rho.push_back(r);
    z.push_back(h);
  }
  if (kind == CanonicKind::kTorus) {
    double cr, cz, radius;
    if (!FitCircle(rho, z, cr, cz, radius)) return std::nullopt;
    model.origin += model.axis * cz;
    model.radius = cr;
    model.minor = radius;
    return model;
  }
  FitMeridianLine(rho, z, model);
  return model;
}

}  // namespace galvorn::analysis
