/*
 * Turns conic curves into a single Bezier arc held by the extraction engine. Each conversion
 * identifies the working curve by casts, and returns 0 when it is of another kind or cannot be
 * converted, and 1 once the new arc is in place. Circles and ellipses start from the shared unit
 * arc poles, and an ellipse is then squeezed out of a circle. Parabolas and hyperbolas instead get
 * their middle pole from the end tangents, and a hyperbola also needs a middle weight. The working
 * curve, domain and dimension must be set beforehand.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "curve/conversion/arc_poles.h"
#include "curve/conversion/extraction/extraction_cx2.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/math/line_2d.h"
#include "galvorn/platform/math/matrix_2x2.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"

// Circles, ellipses, p-parabolas and p-hyperbolas become one Bezier arc over the working domain.
// The result keeps the range of the parameter, not the parameter itself.

namespace galvorn {

namespace {

// Frame for curves in the parameter plane, where u and v serve as x and y and z is 0.
const QelMathVector kFirstAxis(1, 0, 0);
const QelMathVector kSecondAxis(0, 1, 0);

QelMathPoint2D OfSurParam(const QelSurParam& param) { return {param.GetU(), param.GetV()}; }

}  // namespace

// Interpolates between the start and end angles of the conic over its own limits. With angles 0 to
// pi on limits 0 to 10, the parameter 2.5 gives pi/4. A curve that is no conic keeps both angles
// at 0 and so yields 0.
double QelExtractNurbsCurveCx2::GetConicAngle(const QelCurve* curve,
                                              const QelCrvParam& param) const {
  if (!curve || !GetFactory()) {
    QelVyrnull();
    return 0;
  }
  double a0 = 0, a1 = 0;
  if (const QelConic* conic = QelCast<QelConic>(curve)) {
    a0 = conic->GetStartAngle();
    a1 = conic->GetEndAngle();
  } else if (const QelClosedPConic* pconic = QelCast<QelClosedPConic>(curve)) {
    a0 = pconic->GetStartAngle();
    a1 = pconic->GetEndAngle();
  }
  const QelCrvLimits limits = curve->GetLimits();
  const double low = limits.GetLowValue(), high = limits.GetHighValue();
  const double tolerance = Level() >= QelVyrVersionLevel_Sweep_XScaleStep4
                               ? 0.01 * FactoryResolution()
                               : QelHardTol(1e-5);
  // Guards the division by the length of the range below. Which threshold applies depends on the
  // level: a hundredth of the factory resolution, or a fixed 1e-5.
  if (std::abs(high - low) < tolerance) {
    QelVyrOutput::GetOut() << "QelExtractNurbsCurveCx2::GetConicAngle  Probleme pour calculer "
                              "l'angle"
                           << "\n";
    return 0;
  }
  // The angle is linear in the parameter of a conic.
  return a0 + (a1 - a0) * (param.GetParam() - low) / (high - low);
}

void QelExtractNurbsCurveCx2::ConicAngles(const QelCurve* curve, const QelCrvLimits& limits,
                                          double& a0, double& a1) const {
  // Other curves leave a0 and a1 as they are, so callers must initialize them.
  if (!QelCast<QelConic>(curve) && !QelCast<QelClosedPConic>(curve)) return;
  a0 = GetConicAngle(curve, limits.GetLow());
  a1 = GetConicAngle(curve, limits.GetHigh());
}

// The local coordinates are measured from the center. In dimension 3 they run along d1 and d2; in
// dimension 2 both axes are ignored and the offsets are added as they are, so any rotation must
// already be in them. Null weights make the form polynomial.
std::unique_ptr<QelFrFNurbsMultiForm> QelExtractNurbsCurveCx2::BuildArcMultiForm(
    int degree, int /*arcCount*/, int poleCount, const double* localX, const double* localY,
    const QelMathPoint& center, const QelMathVector& d1, const QelMathVector& d2,
    const double* weights, double low, double high, int dimension) const {
  std::vector<QelMathPoint> poles(poleCount);
  for (int i = 0; i < poleCount; ++i) {
    poles[i] = dimension == 3
                   ? center + d1 * localX[i] + d2 * localY[i]
                   : QelMathPoint(center.GetX() + localX[i], center.GetY() + localY[i], 0);
  }
  // The knots take the ends of the given range rather than 0 and 1, which is how the arc keeps the
  // range of the source curve.
  const double knotValues[2] = {low, high};
  const int multiplicities[2] = {degree + 1, degree + 1};
  std::unique_ptr<QelError> error;
  const QelKnotVector knots(&Tolerance(), error, degree, 0, 2, knotValues, multiplicities);
  if (error) error->Throw();
  auto multiform = std::make_unique<QelFrFNurbsMultiForm>(_Configuration.GetSoftwareConfiguration(),
                                                          poles.data(), weights ? 1 : 0, knots,
                                                          dimension, 1, weights, &Tolerance());
  multiform->SetLimits(low, high);
  return multiform;
}

std::unique_ptr<QelFrFNurbsMultiForm> QelExtractNurbsCurveCx2::BuildCircleArc(
    double radius, const QelMathVector& d1, const QelMathVector& d2, const QelMathPoint& center,
    double a0, double a1, double low, double high) {
  if (!_Specs) {
    QelVyrnull();
    return nullptr;
  }
  const double sweep = a1 - a0;
  int degree = QelUnitArcLeastDegree(sweep);
  int specDegree = 0;
  unsigned char degreeIsMaximum = 1;
  _Specs->GetDegree(specDegree, degreeIsMaximum);
  // A request for exactly 5 that is not a maximum overrides the least degree and is recorded in
  // _Degree. A half circle would otherwise get degree 4.
  if (specDegree == 5 && !degreeIsMaximum) {
    degree = 5;
    _Degree = 5;
  }
  // Taken by value, so a later request on this thread cannot change the arc while it is in use.
  const QelUnitArcPoles arc = QelComputeUnitArcPoles(sweep, degree);
  std::array<double, 6> x{}, y{};
  const double c = std::cos(a0), s = std::sin(a0);
  for (int i = 0; i < arc.GetPoleCount(); ++i) {
    // Only turns and scales: with radius 2 and a0 = pi/2 the pole (1, 0) becomes (0, 2).
    // BuildArcMultiForm adds the center.
    x[i] = radius * (c * arc.x[i] - s * arc.y[i]);
    y[i] = radius * (s * arc.x[i] + c * arc.y[i]);
  }
  return BuildArcMultiForm(degree, 1, arc.GetPoleCount(), x.data(), y.data(), center, d1, d2,
                           arc.w.data(), low, high, _WorkingDimension);
}

int QelExtractNurbsCurveCx2::ConvertCircle() {
  double radius = 0;
  QelMathPoint center;
  QelMathVector d1 = kFirstAxis, d2 = kSecondAxis;
  if (const QelCircle* circle = QelCast<QelCircle>(_WorkingCurve)) {
    radius = circle->GetRadius();
    center = circle->GetCenter();
    d1 = circle->GetPlane().GetFirstDirection();
    d2 = circle->GetPlane().GetSecondDirection();
  } else if (const QelPCircle* pcircle = QelCast<QelPCircle>(_WorkingCurve)) {
    radius = pcircle->GetRadius();
    // A p-circle has no plane to ask, so the default axes stay in force.
    center = QelMathPoint(pcircle->GetCenter().GetU(), pcircle->GetCenter().GetV(), 0);
  } else {
    return 0;
  }
  double a0 = 0, a1 = 0;
  ConicAngles(_WorkingCurve, _WorkingDomain, a0, a1);
  const double low = _WorkingDomain.GetLowValue(), high = _WorkingDomain.GetHighValue();
  // The held multiform goes first, so a build that fails leaves no earlier result behind.
  ReplaceMultiForm(nullptr);
  std::unique_ptr<QelFrFNurbsMultiForm> arc =
      BuildCircleArc(radius, d1, d2, center, a0, a1, low, high);
  if (!arc) {
    QelVyrnull();
    return 0;
  }
  arc->SetLimits(low, high);
  ReplaceMultiForm(std::move(arc));
  return 1;
}

int QelExtractNurbsCurveCx2::ConvertEllipse() {
  double a0 = 0, a1 = 0;
  ConicAngles(_WorkingCurve, _WorkingDomain, a0, a1);
  const double low = _WorkingDomain.GetLowValue(), high = _WorkingDomain.GetHighValue();
  double a = 0, b = 0;
  QelMathPoint center;
  QelMathVector d1, d2;
  if (const QelEllipse* ellipse = QelCast<QelEllipse>(_WorkingCurve)) {
    ellipse->GetRadii(a, b);
    center = ellipse->GetCenter();
    d1 = ellipse->GetPlane().GetFirstDirection();
    d2 = ellipse->GetPlane().GetSecondDirection();
  } else if (const QelPEllipse* pellipse = QelCast<QelPEllipse>(_WorkingCurve)) {
    pellipse->GetRadii(a, b);
    center = QelMathPoint(pellipse->GetCenter().GetU(), pellipse->GetCenter().GetV(), 0);
    const double rotation = pellipse->GetRotation();
    // In dimension 2 the axes do not reach the poles, so the rotation has to enter through the
    // angles. The turned d1 and d2 are still needed, as d1 is the direction the squeeze below
    // leaves alone.
    a0 += rotation;
    a1 += rotation;
    d1 = QelMathVector(std::cos(rotation), std::sin(rotation), 0);
    d2 = QelMathVector(-std::sin(rotation), std::cos(rotation), 0);
  } else {
    return 0;
  }
  // Starts from the circle whose radius is the first radius of the ellipse; the second comes in
  // through the ratio b / a, so a must not be zero.
  std::unique_ptr<QelFrFNurbsMultiForm> arc = BuildCircleArc(a, d1, d2, center, a0, a1, low, high);
  if (!arc) {
    QelVyrnull();
    return 0;
  }
  arc->SetLimits(low, high);
  // The affine image of the circle arc across the first axis is the ellipse arc.
  for (int i = 1; i <= arc->GetNumberOfCPs(); ++i) {
    const QelMathVector offset = arc->GetOneControlPoint(i) - center;
    const double along = offset.Dot(d1);
    // Splits the offset into its part along d1, which is kept, and the rest, which is scaled by b
    // / a. With a = 4 and b = 2 the offset (4, 4) becomes (4, 2). The weights need no change under
    // an affine map.
    arc->SetOneControlPoint(i, 1, center + d1 * along + (offset - d1 * along) * (b / a));
  }
  ReplaceMultiForm(std::move(arc));
  return 1;
}

/// The middle weight by the point at the middle of the domain.
double QelExtractNurbsCurveCx2::HyperbolaWeightStabilized(const QelMathPoint2D& p0,
                                                          const QelMathPoint2D& p1,
                                                          const QelMathPoint2D& p2,
                                                          bool& failed) const {
  const QelPCurve* const curve = QelCast<QelPCurve>(_WorkingCurve);
  const QelCrvParam middle(0.5, _WorkingDomain);
  const QelMathPoint2D q = OfSurParam(curve->EvalSurParam(middle));
  // The line from P1 through Q cuts the chord in a point whose place between P0 and P2 depends
  // only on the Bezier parameter of Q, not on the unknown weight.
  const QelMathLine2D chord(p0, p2), shoulder(p1, q);
  double t = 0, tOther = 0;
  chord.Intersect(shoulder, t, tOther);
  // The chord's direction is unit: its parameter is a length.
  const double tau = t / (p2 - p0).Norm();
  const double epsilon = Tolerance().GetZeroRatio();
  // Set before the checks so that both early returns report failure; it is cleared once the
  // denominator has passed.
  failed = true;
  if (std::abs(1 - tau) < epsilon) {
    QelVyrOutput::GetOut() << "QelExtractNurbsCurveCx2::ConvertConic:  Hyperbola conversion"
                           << " - Mid point parameter is equal to end parameter - hyperbola too "
                              "short?"
                           << "\n";
    return 0;
  }
  // Q is the point of Bezier parameter mu: tau / (1 - tau) = (mu / nu)^2.
  const double lambda = std::sqrt(tau / (1 - tau));
  // For tau = 0.8 the ratio lambda is 2, giving mu = 2/3 and nu = 1/3.
  const double mu = lambda / (lambda + 1), nu = 1 - mu;
  const QelMathVector2D toP1 = p1 - q;
  const double denominator = toP1.SquareNorm() * 2 * mu * nu;
  if (std::abs(denominator) < Tolerance().GetSquaredZeroLength() * epsilon) {
    QelVyrOutput::GetOut() << "QelExtractNurbsCurveCx2::ConvertConic:  Hyperbola conversion - "
                              "zero denominator"
                           << "\n";
    return 0;
  }
  failed = false;
  // Solves nu^2 (Q - P0) + mu^2 (Q - P2) = 2 mu nu w (P1 - Q) for w by a dot product with P1 - Q.
  // With P0 = (-1, 0), P1 = (0, 1), P2 = (1, 0) and Q = (0, 0.6), this is 0.12 / 0.08 = 1.5.
  return ((q - p2).Dot(toP1) * mu * mu + (q - p0).Dot(toP1) * nu * nu) / denominator;
}

/// The middle weight by the shoulder point: where the line from the chord's middle to P1 meets
/// x^2/a^2 - y^2/b^2 = 1 in the hyperbola's frame.
double QelExtractNurbsCurveCx2::HyperbolaWeightFormer(const QelMathPoint2D& p0,
                                                      const QelMathPoint2D& p1,
                                                      const QelMathPoint2D& p2) const {
  const QelPHyperbola* const hyperbola = QelCast<QelPHyperbola>(_WorkingCurve);
  double a = 0, b = 0;
  hyperbola->GetRadii(a, b);
  const QelMathAxis2D& axis = hyperbola->GetAxis();
  const auto local = [&](const QelMathPoint2D& p) {
    const QelMathVector2D offset = p - axis.GetOrigin();
    return QelMathPoint2D(offset.Dot(axis.GetFirstDirection()),
                          offset.Dot(axis.GetSecondDirection()));
  };
  const QelMathPoint2D m =
      local(QelMathPoint2D((p0.GetX() + p2.GetX()) / 2, (p0.GetY() + p2.GetY()) / 2));
  const QelMathPoint2D pole = local(p1);
  const double dx = pole.GetX() - m.GetX(), dy = pole.GetY() - m.GetY();
  // Coefficients of the quadratic in s that comes from putting the point m + s (pole - m) into the
  // hyperbola's equation multiplied by a^2 b^2.
  const double qa = dx * dx * b * b - dy * dy * a * a;
  const double qb = 2 * dx * m.GetX() * b * b - 2 * dy * m.GetY() * a * a;
  const double qc = m.GetX() * m.GetX() * b * b - m.GetY() * m.GetY() * a * a - a * a * b * b;
  double delta = qb * qb - 4 * qa * qc;
  if (delta < 0) {
    QelVyrOutput::GetOut()
        << "QelExtractNurbsCurveCx2::ConvertConic  Probleme delta<0 pour trouver "
           "l'intersection d'une droite avec l'hyperbole"
        << "\n";
    // Keeps the square root defined; both solutions then coincide.
    delta = 0;
  }
  const double root = std::sqrt(delta);
  const double s1 = (root - qb) / (2 * qa), s2 = (-qb - root) / (2 * qa);
  const double x1 = m.GetX() + s1 * dx, x2 = m.GetX() + s2 * dx;
  double s = 0;
  // The equation holds on both branches, and the solution with positive x is taken. When both are
  // positive the second one wins, and when neither is, s stays 0 and so does the weight.
  if (x1 > 0) s = s1;
  if (x2 > 0) s = s2;
  if (x1 * x2 > 0) {
    QelVyrOutput::GetOut() << "QelExtractNurbsCurveCx2::ConvertConic  Probleme pour trouver "
                              "l'intersection d'une droite avec l'hyperbole"
                           << "\n";
  }
  // The shoulder point lies at s = w / (1 + w) of the way from the chord's middle to P1, and this
  // inverts it: s = 0.6 gives w = 1.5.
  return s / (1 - s);
}

int QelExtractNurbsCurveCx2::ConvertConic() {
  const bool parabola = QelCast<QelPParabola>(_WorkingCurve) != nullptr;
  const bool hyperbola = QelCast<QelPHyperbola>(_WorkingCurve) != nullptr;
  if (!parabola && !hyperbola) return 0;
  const QelPCurve* const curve = QelCast<QelPCurve>(_WorkingCurve);

  QelSurParam start, end;
  QelMathVector2D t0, t2;
  curve->EvalUV(_WorkingDomain.GetLow(), QelCrvEvalCommand::EvalUpToFirstDerivative, &start, &t0);
  curve->EvalUV(_WorkingDomain.GetHigh(), QelCrvEvalCommand::EvalUpToFirstDerivative, &end, &t2);
  const QelMathPoint2D p0 = OfSurParam(start), p2 = OfSurParam(end);

  // The middle pole is where the end tangents meet. Parallel tangents leave no such pole, and the
  // conversion fails rather than invent one.
  const QelMath2x2Matrix m(t0.GetY(), -t0.GetX(), t2.GetY(), -t2.GetX());
  // Each row states that x ty - y tx is the same at the middle pole as at the end point on that
  // tangent. For y = x^2 from (0, 0) to (1, 1), with tangents (1, 0) and (1, 2), the rows give y =
  // 0 and 2x - y = 1, so the pole is (0.5, 0).
  const QelMathVector2D r(p0.GetX() * t0.GetY() - p0.GetY() * t0.GetX(),
                          p2.GetX() * t2.GetY() - p2.GetY() * t2.GetX());
  QelMath2x2Matrix inverse;
  // Returning here, or on a failed weight below, leaves the held multiform untouched, as it is
  // replaced only further down.
  if (!m.Inverse(inverse)) return 0;
  const QelMathVector2D middle = inverse * r;
  const QelMathPoint2D p1(middle.GetX(), middle.GetY());

  double weights[3] = {1, 1, 1};
  if (hyperbola) {
    double w = 0;
    // The level decides the formula. Only the stabilized one can refuse the curve; the former
    // always gives a number.
    if (Level() >= QelVyrVersionLevel_ExtractNurbs_ConvertHyperbolaStabilization) {
      bool failed = false;
      w = HyperbolaWeightStabilized(p0, p1, p2, failed);
      if (failed) return 0;
    } else {
      w = HyperbolaWeightFormer(p0, p1, p2);
    }
    // A negative weight is replaced by 1, which makes the arc the parabola through the same poles.
    weights[1] = w < 0 ? 1 : w;
  }

  const double x[3] = {p0.GetX(), p1.GetX(), p2.GetX()};
  const double y[3] = {p0.GetY(), p1.GetY(), p2.GetY()};
  ReplaceMultiForm(nullptr);
  // Origin and unit axes let the poles through unchanged, since they are already absolute
  // positions. A parabola passes no weights because it is exactly a polynomial quadratic.
  std::unique_ptr<QelFrFNurbsMultiForm> arc = BuildArcMultiForm(
      2, 1, 3, x, y, QelMathPoint(0, 0, 0), kFirstAxis, kSecondAxis, hyperbola ? weights : nullptr,
      _WorkingDomain.GetLowValue(), _WorkingDomain.GetHighValue(), _WorkingDimension);
  // The knots span the working domain, but the limits are set from the working trim, unlike for
  // circles and ellipses, whose limits are the domain itself.
  arc->SetLimits(_WorkingTrim.GetLowValue(), _WorkingTrim.GetHighValue());
  ReplaceMultiForm(std::move(arc));
  return 1;
}

}  // namespace galvorn
