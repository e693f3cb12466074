/*
 * Turns the end data of one section into the numbers the leg solve works on and chooses where that
 * solve starts. A setter fixes the mode, lets Setup build the frame and rewrite the curvatures for
 * it, then scales them and marks the object ready through _Status. Solve runs only on that mark
 * and replaces it with its own answer, so a setter must come first. The legs and _HasSolvedG3
 * outlive a solve, which is how a G3 section can start from the one before it.
 */
#include "surface/fillet/sections/curvature_section.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "surface/fillet/sections/curvature_section_table.h"

namespace galvorn {
namespace {

constexpr double kQuarterTurn = 1.5707963;  // as the start table was tabulated

double Bernstein3(int j, double x) {
  return QelBinomial(3, j) * std::pow(x, j) * std::pow(1 - x, 3 - j);
}

}  // namespace

QelFrFFSCurvatureSection::QelFrFFSCurvatureSection(const QelGeoFactory* factory)
    : _Factory(factory) {
  std::copy(&kCurvatureSectionStartTable[0][0], &kCurvatureSectionStartTable[0][0] + 11 * 16,
            &_Table[0][0]);
}

QelFrFFSCurvatureSection::~QelFrFFSCurvatureSection() = default;

void QelFrFFSCurvatureSection::SetG2Data(const QelMathPoint& p1, const QelMathPoint& p2,
                                         const QelMathVector& m1, const QelMathVector& m2,
                                         double k1, double k2) {
  // The polygon has six poles here and eight for G3, and FillPolygon creates it only when absent,
  // so a change of mode must drop it together with its knots.
  if (_Mode == 1) _Polygon.reset(), _Knots.reset();
  _Cold = 0;
  _Mode = 0;
  _HasSolvedG3 = false;
  _P1 = p1, _P2G2 = p2;
  double dk1 = 0, dk2 = 0;
  if (!Setup(p1, p2, m1, m2, k1, k2, dk1, dk2)) return;
  // Setup has set _CosH and may have rewritten k1 and k2 by now. The arc on a chord of length L
  // has curvature 2 cos H / L, which this scale turns into 2/3; a peak of 1 is therefore 1.5 times
  // the arc.
  const double scale = (p2 - p1).Norm() / (3 * _CosH);
  InitG2Unknowns(_CosH, scale * k1, scale * k2);
  _Status = 1;
}

void QelFrFFSCurvatureSection::SetG3Data(const QelMathPoint& p1, const QelMathPoint& p2,
                                         const QelMathVector& m1, const QelMathVector& m2,
                                         double k1, double k2, double dk1, double dk2, bool first) {
  // Without a solved G3 section there is nothing to start warm from.
  _Cold = first || !_HasSolvedG3 ? 1 : 0;
  if (_Mode == 0) _Polygon.reset(), _Knots.reset();
  _Mode = 1;
  _P1 = p1, _P2G3 = p2;
  if (!Setup(p1, p2, m1, m2, k1, k2, dk1, dk2)) return;
  const double scale = 4 * (p2 - p1).Norm() / (15 * _CosH);
  _N = 7;
  _K1s = 7.0 / 6 * scale * k1, _K2s = 7.0 / 6 * scale * k2;
  _G1s = 4.2 * scale * k1, _G2s = 4.2 * scale * k2;
  // The end side is built from P2 inwards, against the arc length, so its curvature derivative
  // changes sign.
  _D1s = 49.0 / 30 * scale * scale * dk1, _D2s = -49.0 / 30 * scale * scale * dk2;
  _HalfChord = 1.875 * _CosH;
  if (_Cold) {
    _Tau = _TStar = 0.5;
    const double u = 18.75 * _CosH;
    const double v = 960 * _CosH / (266 * _SinH) + u;
    // Both legs start equal, at the smaller root of a quadratic; v exceeds u because Setup refuses
    // a null sine or cosine, so the root is real.
    _A = _B = (v - std::sqrt(v * v - u * u)) / (19 * _SinH);
  }
  _Status = 1;
}

bool QelFrFFSCurvatureSection::Setup(const QelMathPoint& p1, const QelMathPoint& p2,
                                     const QelMathVector& m1, const QelMathVector& m2, double& k1,
                                     double& k2, double& dk1, double& dk2) {
  _Status = 0;
  const QelMathVector chord = p2 - p1;
  const double length = chord.Norm();
  if (length == 0 || !_Factory) return false;
  const QelTolerance& tolerance = *_Factory->GetTolerance();
  const double zero = tolerance.GetZeroRatio();
  const QelMathVector e = chord / length;
  const QelMathVector nA = m1.Cross(e).Cross(e), nB = m2.Cross(e).Cross(e);
  const double lengthA = nA.Norm(), lengthB = nB.Norm();
  if (lengthA < zero && lengthB < zero) return false;

  // The frame normal and signed components, flipping curvatures so that c1, c2 >= 0.
  double c1 = e.Dot(m1), c2 = e.Dot(m2), s1, s2;
  QelMathVector n;
  // The longer perpendicular part gives the normal, so a principal normal that lies along the
  // chord is not divided by its null length.
  if (lengthA <= lengthB) {
    if (c2 <= 0) {
      c2 = -c2, n = nB / lengthB, s2 = -n.Dot(m2);
    } else {
      k2 = -k2, dk2 = -dk2, n = -(nB / lengthB), s2 = n.Dot(m2);
    }
    s1 = n.Dot(m1);
    if (c1 >= 0) {
      s1 = -s1;
    } else {
      c1 = -c1, k1 = -k1, dk1 = -dk1;
    }
  } else {
    if (c1 >= 0) {
      n = nA / lengthA, s1 = -n.Dot(m1);
    } else {
      n = -(nA / lengthA), c1 = -c1, k1 = -k1, dk1 = -dk1, s1 = n.Dot(m1);
    }
    if (c2 <= 0) {
      c2 = -c2, s2 = -n.Dot(m2);
    } else {
      k2 = -k2, dk2 = -dk2, s2 = n.Dot(m2);
    }
  }
  // With c1 = c2 = 0.6 and s1 = s2 = 0.8 this is the root of (0.36 + 1 - 0.64) / 2 = 0.36, so cos
  // H is 0.6. The clamp keeps rounding from making the root's argument negative.
  _CosH = std::sqrt(std::clamp(((c2 * c1 + 1) - s2 * s1) / 2, 0.0, 1.0));
  _SinH = std::sqrt(1 - _CosH * _CosH);
  // A null half opening has no canonical frame: the shear and the start values divide by it.
  if (_SinH < zero || _CosH < zero) return false;

  const double asymmetry = length * std::fabs(c2 + s1 - s2 - c1);
  if (asymmetry > zero) {
    // Shear the frame so that the configuration becomes symmetric.
    if (c1 < zero || c2 < zero) return false;
    const double m = (s2 / c2 + s1 / c1) / 2;
    const double rho = m / _SinH, delta = m - s1 / c1, mu = rho * _CosH;
    if (std::fabs(mu) < zero || std::fabs(rho) < zero) return false;
    n = n / mu - e * (delta / mu);
    const double g1 = mu * _SinH * s1 - delta * _CosH * s1 + _CosH * c1;
    const double g2 = delta * _CosH * s2 + mu * _SinH * s2 + _CosH * c2;
    const double r1 = rho * c1, r2 = rho * c2;
    const double newK1 = k1 * g1 / (r1 * r1), newK2 = k2 * g2 / (r2 * r2);
    // These formulas need the old k1 and k2 beside the new ones, so the curvatures are replaced
    // only afterwards.
    if (_Mode == 1) {
      dk1 = ((mu * _CosH * s1 + delta * _SinH * s1 - _SinH * c1) * 3 * k1 * newK1 + g1 * dk1 / r1) /
            (r1 * r1);
      dk2 = (g2 * dk2 / r2 - (mu * _CosH * s2 - delta * _SinH * s2 - _SinH * c2) * 3 * k2 * newK2) /
            (r2 * r2);
    }
    k1 = newK1, k2 = newK2;
  }
  const double scale = _Mode == 0 ? length / (3 * _CosH) : 4 * length / (15 * _CosH);
  _E = e * scale;
  _NFrame = n * scale;
  return true;
}

void QelFrFFSCurvatureSection::InitG2Unknowns(double cosH, double kappa1, double kappa2) {
  _N = 5;
  _K1s = 1.25 * kappa1, _K2s = 1.25 * kappa2;
  _HalfChord = 1.5 * cosH;
  const double sinH = std::sqrt(1 - cosH * cosH);
  const double sigma = 3 * cosH / (4 * sinH + 1);
  _Tau = _TStar = 0.13 * 1.25 * (kappa1 - kappa2) * sinH * sinH + 0.5;
  // Rows lie 0.096 of a quarter turn apart: H = 45 degrees gives (1 - 0.5 - 0.02) / 0.096 = 5. The
  // row stops at 9 because row + 1 is read too.
  const double r = (1 - std::asin(sinH) / kQuarterTurn - 0.02) / 0.096;
  const int row = std::clamp(static_cast<int>(std::floor(r + 0.5)), 0, 9);
  const double f = r - row;  // not clamped: the end rows extrapolate
  double matrix[16];
  for (int k = 0; k < 16; ++k) matrix[k] = (1 - f) * _Table[row][k] + f * _Table[row + 1][k];
  // Scaled curvatures from -2/3 to 2/3, the arc's own value with either sign, map to 0 to 1.
  const double p = 0.75 * kappa1 + 0.5, q = 0.75 * kappa2 + 0.5;
  double a = 0, b = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      a += Bernstein3(i, p) * Bernstein3(j, q) * matrix[4 * i + j];
      b += Bernstein3(i, q) * Bernstein3(j, p) * matrix[4 * i + j];
    }
  }
  _A = sigma * a, _B = sigma * b;
}

int QelFrFFSCurvatureSection::Solve() {
  if (_Status == 0) return 0;
  _Status = RunNewton();
  // After a failed solve the legs are no usable start, so the next G3 section begins cold.
  if (_Mode == 1) _HasSolvedG3 = _Status == 1;
  return _Status;
}

}  // namespace galvorn
