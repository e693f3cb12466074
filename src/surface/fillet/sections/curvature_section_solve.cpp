/*
 * Solves for the two leg lengths of the section and turns them into poles. Each iteration runs one
 * chain: the legs give the poles of both sides, these give power coefficients and their
 * derivatives by each leg, a search along the parameter finds the curvature peak, and the
 * sensitivities there give the next step. The stages pass their results through members, so
 * BuildPolynomials must run before the peak search, and the search before the residuals and
 * EvalSensitivities. A cold G3 solve may first pass through reduced curvatures. CreateMultiForm
 * rebuilds the poles from the final legs and places them in space.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "surface/fillet/sections/curvature_section.h"

// The polynomials, the peak search and the Gauss-Newton solve of the curvature-controlled section.

namespace galvorn {
namespace {

constexpr int kMaxIterations = 30;

// A value v with its derivative d by one chosen variable. Run through SquaredCurvature, it yields
// the derivatives of curvature and slope without separate formulas for them.
struct Dual {
  double v = 0, d = 0;
};
Dual operator+(Dual x, Dual y) { return {x.v + y.v, x.d + y.d}; }
Dual operator-(Dual x, Dual y) { return {x.v - y.v, x.d - y.d}; }
Dual operator*(Dual x, Dual y) { return {x.v * y.v, x.d * y.v + x.v * y.d}; }
Dual operator*(double k, Dual x) { return {k * x.v, k * x.d}; }
Dual operator/(Dual x, Dual y) { return {x.v / y.v, (x.d * y.v - x.v * y.d) / (y.v * y.v)}; }

/// kappa^2 = (|C''|^2 s - (C'.C'')^2) / s^3 and its slope g = d kappa^2 / dt, with s = |C'|^2.
template <class T>
void SquaredCurvature(const T* c1, const T* c2, const T* c3, T& squared, T& slope) {
  const T s = c1[0] * c1[0] + c1[1] * c1[1];
  const T c1c2 = c1[0] * c2[0] + c1[1] * c2[1];
  const T c2c2 = c2[0] * c2[0] + c2[1] * c2[1];
  const T c1c3 = c1[0] * c3[0] + c1[1] * c3[1];
  const T c2c3 = c2[0] * c3[0] + c2[1] * c3[1];
  const T s2 = s * s, s3 = s2 * s;
  squared = (c2c2 * s - c1c2 * c1c2) / s3;
  slope = 2.0 * (c2c3 / s2 - c1c2 * c1c3 / s3 - 3.0 * (squared * c1c2 / s));
}

/// The power coefficients of t^1 .. t^n of a Bezier polygon of n + 1 values whose first is 0.
void PowerCoefficients(const double* poles, int n, double* out) {
  // Takes the k-th forward difference of the first poles, times C(n, k). Poles 0, 1, 1 with n = 2
  // give 2 * 1 and 1 * (-2 + 1), that is 2t - t^2.
  for (int k = 1; k <= n; ++k) {
    double sum = 0, binomial = 1;  // C(k, i)
    for (int i = 0; i <= k; ++i) {
      sum += ((k - i) % 2 ? -1 : 1) * binomial * poles[i];
      binomial = binomial * (k - i) / (i + 1);
    }
    out[k - 1] = QelBinomial(n, k) * sum;
  }
}

/// Derivative `order` of sum c[k] t^(k + 1), k from 0 to n - 1, by Horner.
double PolynomialDerivative(double t, const double* c, int n, int order) {
  double sum = 0;
  for (int k = n - 1; k >= 0; --k) {
    const int power = k + 1;
    // Powers below the order vanish on differentiation. For order 2 and n = 3 the loop gives 6
    // c[2] t + 2 c[1] and stops before c[0].
    if (power < order) break;
    double factor = 1;
    for (int j = 0; j < order; ++j) factor *= power - j;
    sum = sum * t + factor * c[k];
  }
  // Horner ran over powers order .. n; the lowest power is t^0 after differentiation.
  return sum;
}

}  // namespace

struct QelFrFFSCurvatureSection::Legs {
  double x[4] = {}, y[4] = {}, dx[4] = {}, dy[4] = {};  ///< from the end point inwards
  double height = 0, heightDerivative = 0;              ///< y of the innermost pole
};

struct QelFrFFSCurvatureSection::Sensitivities {
  double peakByA = 0, squaredByA = 0, peakByB = 0, squaredByB = 0;
};

double QelFrFFSCurvatureSection::EvalDerivative1(double t, const double* c, int n) {
  return PolynomialDerivative(t, c, n, 1);
}
double QelFrFFSCurvatureSection::EvalDerivative2(double t, const double* c, int n) {
  return PolynomialDerivative(t, c, n, 2);
}
double QelFrFFSCurvatureSection::EvalDerivative3(double t, const double* c, int n) {
  return PolynomialDerivative(t, c, n, 3);
}
double QelFrFFSCurvatureSection::EvalDerivative4(double t, const double* c, int n) {
  return PolynomialDerivative(t, c, n, 4);
}

// Builds the poles of one side from its end point, with every leg as long as the first. For each
// leg, h is the part along the companion direction, fixed by the end data, and w is what remains
// along the tangent. The answer is false when h leaves no such w or a leg would lose height; the
// legs may then be only partly filled.
bool QelFrFFSCurvatureSection::MakeLegs(double a, bool start, Legs& legs) const {
  const double floor = _Factory->GetTolerance()->GetZeroRatio();
  // The basis of the side: at the start (sin H, cos H) and (cos H, -sin H), mirrored at the end.
  const double tx = start ? _SinH : -_SinH, ty = _CosH;
  const double nx = start ? _CosH : -_CosH, ny = -_SinH;
  const double k = start ? _K1s : _K2s, g = start ? _G1s : _G2s, d = start ? _D1s : _D2s;
  const double originX = start ? 0 : 2 * _HalfChord;
  if (a * _CosH < 0) return false;  // the first leg would turn backwards

  const int legCount = _Mode == 0 ? 2 : 3;
  // The end curvature of a Bezier curve of degree n is (n - 1) / n * h / a^2, and k already
  // carries the inverse factor, 5/4 or 7/6, so h is a^2 k. With a = 0.8 and k = 0.5, h is 0.32 and
  // w is sqrt(0.64 - 0.1024), about 0.733.
  double h[3] = {0, a * a * k, 0}, w[3] = {a, 0, 0}, dh[3] = {0, 2 * a * k, 0}, dw[3] = {1, 0, 0};
  // This also refuses a = 0, and it keeps the division by w[1] below away from zero.
  if (a * a - h[1] * h[1] < floor) return false;
  w[1] = std::sqrt(a * a - h[1] * h[1]);
  dw[1] = (a - h[1] * dh[1]) / w[1];
  if (legCount == 3) {
    // The third derivative at the end holds the third leg minus twice the second, hence 2 h[1].
    // The g term accounts for the change of speed along the curve, and the d term brings in the
    // curvature derivative.
    h[2] = a * g * (w[1] - a) + a * a * a * d + 2 * h[1];
    dh[2] = g * (w[1] - a) + a * g * (dw[1] - 1) + 3 * a * a * d + 2 * dh[1];
    if (a * a - h[2] * h[2] < floor) return false;
    w[2] = std::sqrt(a * a - h[2] * h[2]);
    dw[2] = (a - h[2] * dh[2]) / w[2];
  }
  legs.x[0] = originX, legs.y[0] = 0;
  for (int i = 0; i < legCount; ++i) {
    if (h[i] * _SinH > w[i] * _CosH) return false;  // the leg turns backwards
    legs.x[i + 1] = legs.x[i] + w[i] * tx + h[i] * nx;
    legs.y[i + 1] = legs.y[i] + w[i] * ty + h[i] * ny;
    legs.dx[i + 1] = legs.dx[i] + dw[i] * tx + dh[i] * nx;
    legs.dy[i + 1] = legs.dy[i] + dw[i] * ty + dh[i] * ny;
  }
  legs.height = legs.y[legCount];
  legs.heightDerivative = legs.dy[legCount];
  return true;
}

bool QelFrFFSCurvatureSection::BuildPolynomials(double& fa, double& dfa, double& fb, double& dfb) {
  Legs start, end;
  if (!MakeLegs(_A, true, start) || !MakeLegs(_B, false, end)) return false;
  const int degree = _N;
  const int side = degree == 5 ? 2 : 3;  // inner poles of each side
  double x[8] = {}, y[8] = {}, xa[8] = {}, ya[8] = {}, xb[8] = {}, yb[8] = {};
  // Only the start side depends on a and only the end side on b, so the opposite half of each
  // derivative polygon stays zero.
  for (int i = 0; i <= side; ++i) {
    x[i] = start.x[i], y[i] = start.y[i], xa[i] = start.dx[i], ya[i] = start.dy[i];
    x[degree - i] = end.x[i], y[degree - i] = end.y[i];
    xb[degree - i] = end.dx[i], yb[degree - i] = end.dy[i];
  }
  PowerCoefficients(x, degree, _Cx);
  PowerCoefficients(y, degree, _Cy);
  PowerCoefficients(xa, degree, _CxA);
  PowerCoefficients(ya, degree, _CyA);
  PowerCoefficients(xb, degree, _CxB);
  PowerCoefficients(yb, degree, _CyB);
  fa = start.height, dfa = start.heightDerivative;
  fb = end.height, dfb = end.heightDerivative;
  return true;
}

bool QelFrFFSCurvatureSection::BuildG2Polynomials(double& fa, double& dfa, double& fb,
                                                  double& dfb) {
  return BuildPolynomials(fa, dfa, fb, dfb);
}

bool QelFrFFSCurvatureSection::BuildG3Polynomials(double& fa, double& dfa, double& fb,
                                                  double& dfb) {
  return BuildPolynomials(fa, dfa, fb, dfb);
}

void QelFrFFSCurvatureSection::EvalSquaredCurvature(double t, double& squared,
                                                    double& slope) const {
  const double c1[2] = {EvalDerivative1(t, _Cx, _N), EvalDerivative1(t, _Cy, _N)};
  const double c2[2] = {EvalDerivative2(t, _Cx, _N), EvalDerivative2(t, _Cy, _N)};
  const double c3[2] = {EvalDerivative3(t, _Cx, _N), EvalDerivative3(t, _Cy, _N)};
  SquaredCurvature(c1, c2, c3, squared, slope);
}

void QelFrFFSCurvatureSection::EvalSensitivities(double t, Sensitivities& out) const {
  auto derivative = [&](int order, const double* c) {
    switch (order) {
      case 1:
        return EvalDerivative1(t, c, _N);
      case 2:
        return EvalDerivative2(t, c, _N);
      case 3:
        return EvalDerivative3(t, c, _N);
      default:
        return EvalDerivative4(t, c, _N);
    }
  };
  // Along t: each derivative moves by the next one.
  Dual c[3][2], squared, slope;
  for (int order = 1; order <= 3; ++order) {
    c[order - 1][0] = {derivative(order, _Cx), derivative(order + 1, _Cx)};
    c[order - 1][1] = {derivative(order, _Cy), derivative(order + 1, _Cy)};
  }
  // With t as the variable, slope.d is the second derivative of the squared curvature, the divisor
  // for both unknowns below.
  SquaredCurvature(c[0], c[1], c[2], squared, slope);
  const double slopeByT = slope.d;
  for (int unknown = 0; unknown < 2; ++unknown) {
    const double* cx = unknown == 0 ? _CxA : _CxB;
    const double* cy = unknown == 0 ? _CyA : _CyB;
    for (int order = 1; order <= 3; ++order) {
      c[order - 1][0] = {derivative(order, _Cx), derivative(order, cx)};
      c[order - 1][1] = {derivative(order, _Cy), derivative(order, cy)};
    }
    SquaredCurvature(c[0], c[1], c[2], squared, slope);
    const double peak = -slope.d / slopeByT;  // t* moves so that g stays 0
    if (unknown == 0) {
      // The slope is zero at the peak, so a small shift of t changes the squared curvature only to
      // second order. The derivative at fixed t therefore serves as the derivative of the peak
      // value.
      out.peakByA = peak, out.squaredByA = squared.d;
    } else {
      out.peakByB = peak, out.squaredByB = squared.d;
    }
  }
}

// Looks for a zero slope near t0. The step is the expected move of the peak; only its size counts,
// and 0 stands for 0.01. Success also refreshes _KappaSquaredMax, which SolveStage reads right
// after the call.
bool QelFrFFSCurvatureSection::FindCurvatureExtremum(double t0, double& tStar, double step) {
  const double tolerance = _Factory->GetTolerance()->GetFineRatio();
  step = step == 0 ? 0.01 : std::fabs(step);
  double squared, g0;
  EvalSquaredCurvature(t0, squared, g0);
  double found = t0;
  bool done = -tolerance <= g0 && g0 < tolerance;
  double low = t0, gLow = g0, high = t0, gHigh = g0;
  if (!done) {
    // Step towards growing curvature until the slope changes sign or vanishes.
    const double direction = g0 >= tolerance ? 1 : -1;
    for (int k = 1; k <= 20; ++k) {
      low = high, gLow = gHigh;
      // From t0 = 0.5 with a rising slope and step 0.01 this probes 0.51, 0.52 and so on, up to
      // 0.7. If the slope never changes sign, the last interval is still handed on, and the
      // residual test after the false position decides.
      high = t0 + direction * k * step;
      EvalSquaredCurvature(high, squared, gHigh);
      if (std::fabs(gHigh) < tolerance) {
        found = high, done = true;
        break;
      }
      if (direction * gHigh < -tolerance) break;
    }
  }
  if (!done) {
    // False position from the middle of the bracket, keeping ends of opposite slopes.
    double t = (low + high) / 2, g;
    EvalSquaredCurvature(t, squared, g);
    for (int k = 0; k < 10 && std::fabs(g) >= tolerance; ++k) {
      if ((g > 0) == (gLow > 0)) {
        low = t, gLow = g;
      } else {
        high = t, gHigh = g;
      }
      t = gHigh != gLow ? low - gLow * (high - low) / (gHigh - gLow) : (low + high) / 2;
      EvalSquaredCurvature(t, squared, g);
    }
    // After at most ten rounds a slope below a hundred times the tolerance still counts as a peak;
    // a larger one fails the solve.
    if (std::fabs(g) >= 100 * tolerance) return false;
    found = t;
  }
  tStar = found;
  double slope;
  EvalSquaredCurvature(tStar, _KappaSquaredMax, slope);
  return std::isfinite(_KappaSquaredMax);
}

namespace {

/// Bounds the length of a Newton step; halves the bound, and quarters the threshold above which it
/// applies, whenever a step turns back on the previous bounded one.
struct StepDamping {
  double stepLength = 0.1, threshold = 0.01;
  double previous[2] = {0, 0};

  /// Answers the squared length of the step as taken.
  double Limit(double& da, double& db) {
    double squaredStep = da * da + db * db;
    // The threshold is the square of stepLength, 0.01 for 0.1 and 0.0025 for 0.05, so scaling
    // never lengthens a step. A step (0.3, 0) becomes (0.1, 0); a following (-0.2, 0) has product
    // -0.06, below -0.02, so the bound halves and it becomes (-0.05, 0).
    if (squaredStep > threshold) {
      if (da * previous[0] + db * previous[1] < -0.5 * squaredStep) {
        stepLength *= 0.5;
        threshold *= 0.25;
      }
      previous[0] = da, previous[1] = db;
      const double scale = stepLength / std::sqrt(squaredStep);
      da *= scale, db *= scale;
      squaredStep = da * da + db * db;
    }
    return squaredStep;
  }
};

}  // namespace

int QelFrFFSCurvatureSection::RunNewton() {
  if (!_Factory) return 0;
  const double solveTolerance = _Factory->GetTolerance()->GetFineRatio();
  const int stages = _Mode == 1 && _Cold ? ContinuationStages() : 0;
  const double given[6] = {_K1s, _K2s, _G1s, _G2s, _D1s, _D2s};
  double* data[6] = {&_K1s, &_K2s, &_G1s, &_G2s, &_D1s, &_D2s};
  for (int stage = stages; stage >= 0; --stage) {
    // Five stages run the data through 1/6, 2/6 up to 5/6 and end on the given values, each stage
    // starting from the legs the last one left.
    const double factor = 1 - static_cast<double>(stage) / (stages + 1);
    for (int k = 0; k < 6; ++k) *data[k] = given[k] * (stage > 0 ? factor : 1);
    if (stage == 0) _Cold = 0;
    const double stageTolerance = stage > 0 ? 0.02 : solveTolerance;
    const int solved = SolveStage(stage, stageTolerance);
    // The data may stay scaled down on this exit, but Solve then stores status 0, which blocks
    // further use until a setter renews them.
    if (solved < 0) return 0;
    if (solved == 0 && stage == 0) return 0;  // a continuation stage only prepares the next
  }
  return 1;
}

int QelFrFFSCurvatureSection::ContinuationStages() const {
  // Unequal ends raise the measure: with cos H = 0.6 and no derivatives, scaled curvatures 0.4 and
  // 0.4 give 0.192 and three stages, while 0.4 and -0.4 give 0.576 and four.
  const double measure = _CosH * (_K1s * _K1s + _K2s * _K2s + _D1s * _D1s + _D2s * _D2s +
                                  (_K1s - _K2s) * (_K1s - _K2s) + (_D1s - _D2s) * (_D1s - _D2s));
  return measure > 1      ? 5
         : measure > 0.3  ? 4
         : measure > 0.1  ? 3
         : measure > 0.03 ? 2
         : measure > 0.01 ? 1
                          : 0;
}

int QelFrFFSCurvatureSection::SolveStage(int stage, double stageTolerance) {
  const double stepTolerance = _Factory->GetTolerance()->GetZeroRatio();
  const double cos2 = _CosH * _CosH, sin2 = _SinH * _SinH;
  StepDamping damping;
  double lastStep = 1, predicted = 0;
  int confirmations = 2;
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    double fa, dfa, fb, dfb;
    if (!BuildPolynomials(fa, dfa, fb, dfb)) return -1;
    // The search starts where the last step's sensitivities expect the peak and uses that
    // predicted move as its stride.
    if (!FindCurvatureExtremum(_TStar + predicted, _TStar, predicted)) return -1;
    const double r1 = 1 - _KappaSquaredMax;
    const double r2 = (_Tau - _TStar) * cos2;
    const double r3 = (fb - fa) * sin2;
    if (-stageTolerance < r1 && r1 < stageTolerance) {
      // Two unknowns cannot in general cancel three residuals, so only the peak's curvature is
      // tested. The final stage also wants the last squared step to be tiny, which shows that the
      // other two have settled; failing that, the third iteration within tolerance is accepted.
      // lastStep begins at 1, so the start values are not accepted at once.
      if (stage > 0 || confirmations == 0 || (--confirmations, lastStep < stepTolerance)) return 1;
    }
    Sensitivities s;
    EvalSensitivities(_TStar, s);
    double da = 0, db = 0;
    if (!NewtonStep(s, r1, r2, r3, dfa, dfb, da, db)) return -1;
    const double squaredStep = damping.Limit(da, db);
    _A += da, _B += db;
    predicted = s.peakByA * da + s.peakByB * db;
    lastStep = squaredStep;
  }
  return 0;
}

bool QelFrFFSCurvatureSection::NewtonStep(const Sensitivities& s, double r1, double r2, double r3,
                                          double dfa, double dfb, double& da, double& db) const {
  // r2 and r3 arrive already weighted by these squares, so their rows must carry the same factors.
  const double cos2 = _CosH * _CosH, sin2 = _SinH * _SinH;
  // B1 da + B2 db = r1 exactly; the two other rows in the least-squares sense.
  const double b1 = s.squaredByA, b2 = s.squaredByB;
  if (!std::isfinite(b1) || !std::isfinite(b2) || (b1 == 0 && b2 == 0)) return false;
  // Dividing by the larger sensitivity keeps other / pivot within -1 to 1. With b1 = 1, b2 = 2 and
  // r1 = 0.2, db is 0.1 - 0.5 da and da stays free.
  const bool pivotOnB = std::fabs(b1) <= std::fabs(b2);
  const double pivot = pivotOnB ? b2 : b1, other = pivotOnB ? b1 : b2;
  const double tOther = pivotOnB ? s.peakByA : s.peakByB;
  const double tPivot = pivotOnB ? s.peakByB : s.peakByA;
  const double fOther = pivotOnB ? dfa : -dfb, fPivot = pivotOnB ? -dfb : dfa;
  // pivot unknown = r1 / pivot - (other / pivot) * free unknown
  const double alpha2 = cos2 * (tOther - tPivot * other / pivot);
  const double beta2 = r2 - cos2 * tPivot * r1 / pivot;
  const double alpha3 = sin2 * (fOther - fPivot * other / pivot);
  const double beta3 = r3 - sin2 * fPivot * r1 / pivot;
  const double normal = alpha2 * alpha2 + alpha3 * alpha3;
  // When neither row depends on the free unknown it stays put, and the pivot unknown alone meets
  // r1.
  const double free = normal > 0 ? (alpha2 * beta2 + alpha3 * beta3) / normal : 0;
  const double bound = r1 / pivot - other / pivot * free;
  da = pivotOnB ? free : bound;
  db = pivotOnB ? bound : free;
  return true;
}

void QelFrFFSCurvatureSection::FillPolygon() {
  const int points = _Mode == 0 ? 6 : 8;
  const int degree = points - 1;
  if (!_Polygon) _Polygon = std::make_unique<QelMathSetOfPoints>(points);
  if (!_Knots) {
    _Knots = std::make_unique<QelKnotVector>(
        QelKnotVector::CreateOneArc(degree, 0, 1, _Factory->GetTolerance()));
  }
  // Legs that cannot be formed are laid flat rather than refused here.
  Legs start, end;
  MakeLegs(_A, true, start);
  MakeLegs(_B, false, end);
  const QelMathPoint& p2 = _Mode == 0 ? _P2G2 : _P2G3;
  const int side = points / 2 - 1;
  for (int i = 0; i <= side; ++i) {
    _Polygon->SetPoint(_P1 + start.x[i] * _E + start.y[i] * _NFrame, i);
    // The end side is placed relative to P2 rather than P1, so the frame's rounding does not build
    // up over the chord. For G2 the loop fills poles 0 to 2 and 5 down to 3.
    _Polygon->SetPoint(p2 + (end.x[i] - 2 * _HalfChord) * _E + end.y[i] * _NFrame, degree - i);
  }
  _Polygon->SetPoint(_P1, 0);
  _Polygon->SetPoint(p2, degree);
}

void QelFrFFSCurvatureSection::CreateMultiForm(QelSoftwareConfiguration* configuration,
                                               QelFrFNurbsMultiForm*& section) {
  section = nullptr;
  if (!_Factory || _Status != 1) return;
  FillPolygon();
  section = new QelFrFNurbsMultiForm(configuration, *_Polygon, 0, *_Knots, 3, 1, nullptr,
                                     _Factory->GetTolerance());
}

}  // namespace galvorn
