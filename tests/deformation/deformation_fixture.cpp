/*
 * Builds small NURBS shapes of known form for the deformation tests and measures how far matrices
 * are from what is expected. The builders fill poles over clamped knot vectors and return a raw
 * pointer from the factory, which the caller has to hold. ExpectJacobian drives the caller's
 * evaluator and leaves it on another point than the one it was given.
 */
#include "deformation_fixture.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/math/point.h"

namespace galvorn::deformation_test {

QelNurbsSurface* PolynomialSurface(const QelGeoFactory& factory, int degreeU, int degreeV,
                                   std::vector<double> knotsU, std::vector<double> knotsV,
                                   const std::function<QelMathPoint(double, double)>& f) {
  const QelKnotVector ku = QelKnotVector::CreateClamped(degreeU, knotsU, 1);
  const QelKnotVector kv = QelKnotVector::CreateClamped(degreeV, knotsV, 1);
  const int nu = ku.GetNumberOfControlPoints();
  const int nv = kv.GetNumberOfControlPoints();
  QelMathGridOfPoints poles(nu, nv);
  for (int i = 0; i < nu; ++i) {
    for (int j = 0; j < nv; ++j) {
      // Ranks count from 1, grid indices from 0. The poles take the values of f, which is not
      // interpolation: u^2 at degree 2 over [0, 1] gets poles 0, 0.25, 1 and gives 0.375 at u =
      // 0.5, not 0.25. BentPatch therefore writes its own poles.
      poles(i, j) =
          f(ku.ParameterAssociatedToVertexRank(i + 1), kv.ParameterAssociatedToVertexRank(j + 1));
    }
  }
  return factory.CreateNurbsSurface(ku, kv, false, poles);
}

QelNurbsSurface* FlatPatch(const QelGeoFactory& factory) {
  return PolynomialSurface(factory, 1, 1, {0, 1}, {0, 1},
                           [](double u, double v) { return QelMathPoint(100 * u, 100 * v, 0); });
}

// 40u^2 by its Bezier poles 0, 0, 40 over u in [0, 1].
QelNurbsSurface* BentPatch(const QelGeoFactory& factory) {
  const QelKnotVector ku = QelKnotVector::CreateClamped(2, std::vector<double>{0, 1}, 1);
  const QelKnotVector kv = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  QelMathGridOfPoints poles(3, 2);
  const double z[] = {0, 0, 40};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) poles(i, j) = QelMathPoint(50.0 * i, 100.0 * j, z[i]);
  }
  return factory.CreateNurbsSurface(ku, kv, false, poles);
}

QelNurbsSurface* FlatGuide(const QelGeoFactory& factory, double height, double x0, double x1,
                           double y0, double y1) {
  // The ranges serve as knots, which makes the parameters equal x and y; they must ascend, x0 < x1
  // and y0 < y1.
  const QelKnotVector ku = QelKnotVector::CreateClamped(1, std::vector<double>{x0, x1}, 1);
  const QelKnotVector kv = QelKnotVector::CreateClamped(1, std::vector<double>{y0, y1}, 1);
  QelMathGridOfPoints poles(2, 2);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) poles(i, j) = QelMathPoint(i ? x1 : x0, j ? y1 : y0, height);
  }
  return factory.CreateNurbsSurface(ku, kv, false, poles);
}

QelNurbsCurve* WavyCubic(const QelGeoFactory& factory) {
  // Four spans at degree 3 with single inner knots need 4 + 3 = 7 poles, so knots and poles have
  // to change together.
  const std::vector<double> knots = {0, 0.7, 1.1, 2.6, 4};
  const QelMathPoint poles[] = {{1, 2, 3},  {4, -1, 5}, {7, 3, 2}, {9, 6, 8},
                                {12, 2, 4}, {15, 5, 1}, {17, 1, 6}};
  return factory.CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, poles);
}

void ExpectJacobian(QelTkvOnePoint& onePoint, const QelMathPoint& x, double bound) {
  onePoint.SetPoint(&x);
  ASSERT_EQ(onePoint.Run(), 1);
  QelMathVector columns[3];
  // The matrix is read before the loop, because each later Run replaces it with that of a shifted
  // point.
  onePoint.GetTransformedCanonicalAxes(&columns[0], &columns[1], &columns[2]);
  const double h = 1e-3;
  for (int c = 0; c < 3; ++c) {
    QelMathVector step;
    step[c] = h;
    QelMathPoint plus, minus;
    // Both neighbours must be mappable too, so x has to lie more than the step inside the region
    // the frames cover.
    const QelMathPoint xPlus = x + step, xMinus = x - step;
    onePoint.SetPoint(&xPlus);
    ASSERT_EQ(onePoint.Run(), 1);
    onePoint.GetPoint(&plus);
    onePoint.SetPoint(&xMinus);
    ASSERT_EQ(onePoint.Run(), 1);
    onePoint.GetPoint(&minus);
    EXPECT_LT(((plus - minus) / (2 * h) - columns[c]).Norm(), bound) << "column " << c;
  }
}

QelMath3x3Matrix RotationAboutZ(double angle) {
  // Each group is the image of one axis: at pi/2, x goes to (0, 1, 0) and y to (-1, 0, 0).
  const double c = std::cos(angle), s = std::sin(angle);
  return {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
}

double Distance(const QelMath3x3Matrix& a, const QelMath3x3Matrix& b) {
  double largest = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      largest = std::max(largest, std::fabs(a.GetCoef(i, j) - b.GetCoef(i, j)));
  }
  return largest;
}

}  // namespace galvorn::deformation_test
