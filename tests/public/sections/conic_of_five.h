#pragma once

#include <array>
#include <cmath>
#include <utility>

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn::test {

/// A conic of the plane spanned by `e1` and `e2` about `origin`, in coordinates of `unit`: the
/// coefficients of a x^2 + b xy + c y^2 + d x + e y + f, made from five linear conditions. The
/// exact section that the conic sweeps are measured against.
struct ConicOfFive {
  QelMathPoint origin;
  QelMathVector e1, e2;
  double unit = 1;
  std::array<double, 6> q{};

  /// Stands the conic at `o` in the plane of normal `normal`, a unit vector.
  void Frame(const QelMathPoint& o, const QelMathVector& normal) {
    origin = o;
    e1 = (std::fabs(normal.GetX()) < 0.9 ? QelMathVector(1, 0, 0) : QelMathVector(0, 1, 0))
             .Cross(normal)
             .Normalized();
    e2 = normal.Cross(e1);
  }
  std::array<double, 2> Local(const QelMathPoint& p) const {
    return {(p - origin).Dot(e1) / unit, (p - origin).Dot(e2) / unit};
  }
  /// Through the point p, in local coordinates.
  static std::array<double, 6> Through(const std::array<double, 2>& p) {
    const auto [x, y] = p;
    return {x * x, x * y, y * y, x, y, 1};
  }
  /// Tangent at p to the line of direction t.
  static std::array<double, 6> Tangent(const std::array<double, 2>& p, double tx, double ty) {
    const auto [x, y] = p;
    return {2 * x * tx, y * tx + x * ty, 2 * y * ty, tx, ty, 0};
  }
  /// The coefficients from five rows (each the condition's six factors), as the null vector of
  /// the 5 x 6 system: its signed 5 x 5 minors, each by Gaussian elimination with partial
  /// pivoting.
  void Solve(const std::array<std::array<double, 6>, 5>& rows) {
    for (int k = 0; k < 6; ++k) {
      double m[5][5];
      for (int i = 0; i < 5; ++i)
        for (int j = 0, c = 0; j < 6; ++j)
          if (j != k) m[i][c++] = rows[i][j];
      double det = 1;
      for (int col = 0; col < 5; ++col) {
        int pivot = col;
        for (int i = col + 1; i < 5; ++i)
          if (std::fabs(m[i][col]) > std::fabs(m[pivot][col])) pivot = i;
        if (m[pivot][col] == 0) {
          det = 0;
          break;
        }
        if (pivot != col) {
          for (int j = 0; j < 5; ++j) std::swap(m[col][j], m[pivot][j]);
          det = -det;
        }
        det *= m[col][col];
        for (int i = col + 1; i < 5; ++i) {
          const double f = m[i][col] / m[col][col];
          for (int j = col; j < 5; ++j) m[i][j] -= f * m[col][j];
        }
      }
      q[k] = (k % 2 == 0 ? 1 : -1) * det;
    }
  }
  /// The distance from a point to the conic, to first order, beside its height above the plane.
  double Distance(const QelMathPoint& point) const {
    const auto [x, y] = Local(point);
    const double height = (point - origin).Dot(e1.Cross(e2));
    const double value = q[0] * x * x + q[1] * x * y + q[2] * y * y + q[3] * x + q[4] * y + q[5];
    const double gx = 2 * q[0] * x + q[1] * y + q[3], gy = q[1] * x + 2 * q[2] * y + q[4];
    return std::hypot(height, unit * value / std::hypot(gx, gy));
  }
};

}  // namespace galvorn::test
