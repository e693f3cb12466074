#include "galvorn/platform/math/differential_geometry.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/math/plane.h"

namespace galvorn {
namespace {

/// |cos| of the angle between a tangent and a unit chord; 1 for a null tangent.
double AlignmentWithChord(QelMathVector tangent, const QelMathVector& unitChord) {
  return tangent.NormalizeOrZero() > 0 ? std::abs(tangent.Dot(unitChord)) : 1;
}

}  // namespace

double Curvature(const QelMathVector& d1, const QelMathVector& d2) {
  const double cubedSpeed = d1.SquareNorm() * d1.Norm();
  return cubedSpeed > 0 ? d1.Cross(d2).Norm() / cubedSpeed : 0;
}

QelMathVector CurvatureVector(const QelMathVector& d1, const QelMathVector& d2) {
  const double squareSpeed = d1.SquareNorm();
  return squareSpeed > 0 ? d2.OrthogonalPart(d1) / squareSpeed : QelMathVector();
}

QelMathVector MainNormal(const QelMathVector& d1, const QelMathVector& d2) {
  QelMathVector tangent, normal, binormal;
  return ComputeFrenetBasis(d1, d2, tangent, normal, binormal) ? normal : QelMathVector();
}

bool ComputeFrenetBasis(const QelMathVector& d1, const QelMathVector& d2, QelMathVector& tangent,
                        QelMathVector& normal, QelMathVector& binormal) {
  QelMathPlane osculating;
  const bool isCurved = osculating.SetDirections(d1, d2) == QelMathOK;
  osculating.GetDirections(tangent, normal);
  binormal = osculating.GetNormal();
  return isCurved;
}

double CurveCurvatureFirstDeriv(const QelMathVector& d1, const QelMathVector& d2,
                                const QelMathVector& d3) {
  if (d1.IsParallel(d2)) return 0;
  // With w = d1 x d2: dk/ds = (|w|' - 3 |w| (d1 . d2) / |d1|^2) / |d1|^4, and w' = d1 x d3.
  QelMathVector binormal = d1.Cross(d2);
  const double area = binormal.Normalize();
  const double squareSpeed = d1.SquareNorm();
  const double areaRate = binormal.Dot(d1.Cross(d3));
  return (areaRate - 3 * area * d1.Dot(d2) / squareSpeed) / squareSpeed / squareSpeed;
}

double Torsion(const QelMathVector& d1, const QelMathVector& d2, const QelMathVector& d3) {
  if (d1.IsParallel(d2)) return 0;
  const QelMathVector binormal = d1.Cross(d2);
  return binormal.Dot(d3) / binormal.SquareNorm();
}

void FirstFundamentalForm(const QelMathVector& su, const QelMathVector& sv, double& e, double& f,
                          double& g) {
  e = su.SquareNorm();
  f = su.Dot(sv);
  g = sv.SquareNorm();
}

QelMathDiagnostic SecondFundamentalForm(const QelMathVector& su, const QelMathVector& sv,
                                        const QelMathVector& suu, const QelMathVector& suv,
                                        const QelMathVector& svv, double& l, double& m, double& n) {
  if (su.IsParallel(sv)) {
    l = m = n = 0;
    return QelMathKO;
  }
  const QelMathDirection normal = su.Cross(sv);
  l = suu.Dot(normal);
  m = suv.Dot(normal);
  n = svv.Dot(normal);
  return QelMathOK;
}

QelMathDiagnostic PrincipalCurvatures(const QelMathVector& su, const QelMathVector& sv,
                                      const QelMathVector& suu, const QelMathVector& suv,
                                      const QelMathVector& svv, double& largest, double& smallest) {
  double l, m, n;
  largest = smallest = 0;
  if (SecondFundamentalForm(su, sv, suu, suv, svv, l, m, n) != QelMathOK) return QelMathKO;
  double e, f, g;
  FirstFundamentalForm(su, sv, e, f, g);
  // The roots of det(II - k I) = 0: k = H +- sqrt(H^2 - K), with the mean curvature
  // H = (E N - 2 F M + G L) / (2 det) and the Gaussian K = (L N - M^2) / det. H^2 - K is a square
  // that rounding may leave just below 0.
  const double det = e * g - f * f;
  const double mean = (e * n - 2 * f * m + g * l) / (2 * det);
  const double gaussian = (l * n - m * m) / det;
  const double spread = std::sqrt(std::max(0.0, mean * mean - gaussian));
  largest = mean + spread;
  smallest = mean - spread;
  return QelMathOK;
}

double CalculNormTg(const QelMathPoint (&first)[2], const QelMathPoint (&second)[2]) {
  QelMathVector chord = second[0] - first[0];
  const double length = chord.Normalize();
  const double meanCosine = 0.5 * (AlignmentWithChord(first[1] - first[0], chord) +
                                   AlignmentWithChord(second[1] - second[0], chord));
  return 2 * length / (1 + meanCosine);
}

}  // namespace galvorn
