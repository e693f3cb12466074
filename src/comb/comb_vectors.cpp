// The G1 and G2 vectors of a comb, their derivatives, and the normal of the surface it describes.

#include <cmath>

#include "galvorn/comb/comb.h"
#include "galvorn/platform/analysis/local_analysis.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/spline_curve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

// A vector of squared length 1 is kept as it is; a zero vector gives (1, 0, 0).
QelMathVector Unit(const QelMathVector& v) {
  // Both comparisons are exact, so a very short vector is still brought to length 1. (0, 3, 4) has
  // the square 25 and becomes (0, 0.6, 0.8).
  const double squared = v.SquareNorm();
  if (squared == 1.0) return v;
  if (squared == 0.0) return {1.0, 0.0, 0.0};
  return v * (1.0 / std::sqrt(squared));
}

}  // namespace

// The constants 0, 0 and 1 handed to EvalLaw are the neutral values, for which G = o F1. An angle
// within the threshold stays in a or b as evaluated, but its sine and cosine keep the values
// LawValues starts with. The caller picks the threshold: the G1 vector uses AngleEpsilon, its
// derivative LengthEpsilon.
QelFrFComb::LawValues QelFrFComb::EvalLawValues(double t, double angleThreshold) const {
  LawValues laws;
  EvalLaw(_DirectionLaw, t, 0.0, laws.a, laws.da);
  EvalLaw(_DeformationLaw, t, 0.0, laws.b, laws.db);
  EvalLaw(_NormG1Law, t, 1.0, laws.m, laws.dm);
  if (std::fabs(laws.a) > angleThreshold) {
    laws.sinA = std::sin(laws.a);
    laws.cosA = std::cos(laws.a);
  }
  if (std::fabs(laws.b) > angleThreshold) {
    laws.sinB = std::sin(laws.b);
    laws.cosB = std::cos(laws.b);
  }
  return laws;
}

QelFrFComb::Frame QelFrFComb::EvalFrameWithDerivatives(double t) const {
  double f1[3] = {}, tangent[3] = {}, f3[3] = {}, df1[3] = {}, dTangent[3] = {}, df3[3] = {};
  std::unique_ptr<QelError> error;
  EvalLocalCoordSystem(error, t, f1, tangent, f3, df1, dTangent, df3);
  // The error object becomes an exception again, so a caller gets a complete frame or none.
  if (error) error->Throw();
  return {QelMathVector(f1),  QelMathVector(tangent),  QelMathVector(f3),
          QelMathVector(df1), QelMathVector(dTangent), QelMathVector(df3)};
}

// G = o m (cos a cos b F1 + sin a cos b T + sin b F3).
void QelFrFComb::EvalDirectionForG1(double t, double* g1) const {
  const LawValues l = EvalLawValues(t, AngleEpsilon());
  double f1[3] = {}, tangent[3] = {}, f3[3] = {};
  std::unique_ptr<QelError> error;
  EvalLocalCoordSystem(error, t, f1, tangent, f3, nullptr, nullptr, nullptr);
  if (error) {
    // An invalid input value met while building the frame is reported as an invalid tangency of
    // the loft. Other errors are thrown on as they are.
    if (error->IsAKindOf("QelFrFOpeInputError") &&
        error->GetId() == QelFrFOpeInputError::InvalidInputValue) {
      throw QelGeoOpInError("GeoOpInLoftInvalidTangency_ERR_3003", "QelGeometricOperators");
    }
    error->Throw();
  }
  const QelMathVector direction = l.cosA * l.cosB * QelMathVector(f1) +
                                  l.sinA * l.cosB * QelMathVector(tangent) +
                                  l.sinB * QelMathVector(f3);
  ((_Orientation * l.m) * direction).GetCoord(g1);
}

// The derivative in t of the G1 vector; angles are compared with the length threshold here.
void QelFrFComb::EvalFirstDerivDirectionForG1(double t, double* g1Derivative) const {
  const double epsilon = LengthEpsilon();
  const LawValues l = EvalLawValues(t, epsilon);
  const Frame f = EvalFrameWithDerivatives(t);

  QelMathVector derivative;
  // db is tested along with b because the deformation can be changing where its angle is zero:
  // with b = 0, db = 0.2 and m = 1 the general formula still holds the term 0.2 F3, which the two
  // shorter ones drop.
  if (std::fabs(l.b) < epsilon && std::fabs(l.db) < epsilon) {
    // The same holds for the direction angle: a non-zero da adds m da T even where a = 0.
    if (std::fabs(l.a) < epsilon && std::fabs(l.da) < epsilon) {
      derivative = l.dm * f.f1 + l.m * f.df1;
    } else {
      derivative = l.dm * (l.cosA * f.f1 + l.sinA * f.tangent) +
                   l.m * (l.da * (l.cosA * f.tangent - l.sinA * f.f1) + l.cosA * f.df1 +
                          l.sinA * f.dTangent);
    }
  } else {
    // The vector is o m u, so the product rule gives dm u, then m times the change of u through
    // the two angles and through the frame.
    const QelMathVector u = l.cosA * l.cosB * f.f1 + l.sinA * l.cosB * f.tangent + l.sinB * f.f3;
    derivative =
        l.dm * u + l.m * (l.da * l.cosB * (l.cosA * f.tangent - l.sinA * f.f1) +
                          l.db * (l.cosB * f.f3 - l.sinB * (l.cosA * f.f1 + l.sinA * f.tangent)) +
                          l.cosB * (l.cosA * f.df1 + l.sinA * f.dTangent) + l.sinB * f.df3);
  }
  (_Orientation * derivative).GetCoord(g1Derivative);
}

// Either pointer may be null. The point is the one EvalCrv gives, on the base curve; EvalPoint is
// the method that adds the deformation spline.
void QelFrFComb::EvalComb(double t, double* point, double* g1) const {
  if (point) EvalCrv(t, 1, point, nullptr, nullptr);
  if (g1) EvalDirectionForG1(t, g1);
}

// The curve derivative is that of the base curve alone, and qelvyrerror is called when a
// deformation spline exists. EvalFirstDerivatives is the method that adds the spline's part.
void QelFrFComb::EvalDerivComb(double t, double* derivative, double* g1Derivative) const {
  if (derivative) EvalCrv(t, 2, nullptr, derivative, nullptr);
  if (_DeformationSpline) qelvyrerror();
  if (g1Derivative) EvalFirstDerivDirectionForG1(t, g1Derivative);
}

int QelFrFComb::EvalFirstDerivatives(const QelCrvParam& param, QelMathVector* derivative,
                                     QelMathVector* g1) const {
  return EvalFirstDerivatives(param.GetParam(), derivative, g1);
}

// The code adds 1 for a null curve derivative and 2 for a null G1 vector, so 3 means both. Only
// requested outputs are tested, and they are written even when the code is not 0.
int QelFrFComb::EvalFirstDerivatives(double t, QelMathVector* derivative, QelMathVector* g1) const {
  int code = 0;
  if (derivative) {
    double d1[3] = {};
    EvalCrv(t, 2, nullptr, d1, nullptr);
    *derivative = QelMathVector(d1);
    // Added before the length test, because the spline can cancel the speed of the base curve or
    // supply one where it has none.
    if (_DeformationSpline) *derivative += _DeformationSpline->EvalFirstDeriv(QelCrvParam(t));
    if (derivative->SquareNorm() < SquaredLengthEpsilon()) code += 1;
  }
  if (g1) {
    double g[3] = {};
    EvalDirectionForG1(t, g);
    *g1 = QelMathVector(g);
    if (g1->SquareNorm() < SquaredLengthEpsilon()) code += 2;
  }
  return code;
}

void QelFrFComb::EvalSecondDerivatives(const QelCrvParam& param, QelMathVector* second,
                                       QelMathVector* g1Derivative, QelMathVector* g2) const {
  EvalSecondDerivatives(param.GetParam(), second, g1Derivative, g2);
}

// There is no status here: a null second derivative is ordinary data, as on a straight line with
// uniform speed.
void QelFrFComb::EvalSecondDerivatives(double t, QelMathVector* second, QelMathVector* g1Derivative,
                                       QelMathVector* g2) const {
  if (second) {
    double d2[3] = {};
    EvalCrv(t, 4, nullptr, nullptr, d2);
    *second = QelMathVector(d2);
    if (_DeformationSpline) *second += _DeformationSpline->EvalSecondDeriv(QelCrvParam(t));
  }
  if (g1Derivative) {
    double dg[3] = {};
    EvalFirstDerivDirectionForG1(t, dg);
    *g1Derivative = QelMathVector(dg);
  }
  if (g2) {
    double g[3] = {};
    EvalDirectionForG2(t, g);
    *g2 = QelMathVector(g);
  }
}

// Passes on codes 1 to 3 from EvalFirstDerivatives and returns 4 when both vectors have length but
// are nearly parallel. On a non-zero code normal keeps its former value.
int QelFrFComb::EvalNormal(const QelCrvParam& param, QelMathDirection& normal) const {
  QelMathVector d1;
  QelMathVector g1;
  const int code = EvalFirstDerivatives(param, &d1, &g1);
  if (code != 0) return code;
  // The order of the product fixes the side: G1 = (1, 0, 0) and D1 = (0, 1, 0) give (0, 0, 1).
  const QelMathVector n = g1.Cross(d1);
  if (n.SquareNorm() < SquaredLengthEpsilon()) return 4;
  normal.SetRaw(n * (1.0 / n.Norm()));
  return 0;
}

// With n = D1 x G: along the curve dn = D2 x G + D1 x dG; across, for C + s G + s^2/2 G2,
// dn = D1 x G2 + dG x G. The unit normal's derivative is (dn - (dn.n^) n^) / |n|.
int QelFrFComb::EvalNormalDerivative(const QelCrvParam& param, QelMathVector* along,
                                     QelMathVector* across) const {
  QelMathVector d1;
  QelMathVector g1;
  int code = EvalFirstDerivatives(param, &d1, &g1);
  if (code != 0) return code;
  QelMathVector d2;
  QelMathVector dg;
  QelMathVector g2;
  // Below the level that EvalDirectionForG2 asks for, g2 comes back null and the derivative across
  // rests on dG x G alone.
  EvalSecondDerivatives(param, &d2, &dg, &g2);
  const QelMathVector n = d1.Cross(g1);
  const QelMathVector dnAlong = d2.Cross(g1) + d1.Cross(dg);
  const QelMathVector dnAcross = d1.Cross(g2) + dg.Cross(g1);

  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_NormalDerivativeV4) {
    const double norm = n.Norm();
    // Removes the part of dn along n and divides by |n|: n = (0, 0, 2) and dn = (4, 0, 6) give (2,
    // 0, 0).
    const auto derive = [&](const QelMathVector& dn, QelMathVector* out) {
      if (!out) return;
      if (norm < LengthEpsilon()) {
        *out = QelMathVector();
        // Each requested output adds its own 4, so a null n gives 8 when both are asked.
        code += 4;
        return;
      }
      const QelMathVector unit = n * (1.0 / norm);
      *out = (dn - dn.Dot(unit) * unit) * (1.0 / norm);
    };
    derive(dnAlong, along);
    derive(dnAcross, across);
    return code;
  }

  // The former derivative, kept for the models built with it.
  const double squared = n.SquareNorm();
  // Here dn and n are both divided by |n|^2, which agrees with the newer formula where |n| = 1.
  // Models below the level depend on these values, so the two branches cannot be merged.
  const QelMathVector w = squared > SquaredLengthEpsilon() ? n * (1.0 / squared) : n;
  if (along) {
    qelvyrerror();
    if (squared < LengthEpsilon()) {
      *along = QelMathVector();
      code = 4;
    } else {
      const QelMathVector v = dnAlong * (1.0 / squared);
      *along = v - v.Dot(w) * w;
    }
  }
  if (across) {
    if (squared < SquaredLengthEpsilon()) {
      *across = QelMathVector();
      code += 4;
    } else {
      const QelMathVector v = dnAcross * (1.0 / squared);
      *across = v - v.Dot(w) * w;
    }
  }
  return code;
}

// G2 = L^2 (k s + A g + B w): the support's normal curvature across the curve scaled by the
// squared speed across, plus the law components.
void QelFrFComb::EvalDirectionForG2(double t, double* g2) const {
  // Written first so that the return for lower levels leaves a null G2 vector and not the caller's
  // old values.
  QelMathVector().GetCoord(g2);
  if (GetVyrLevel() < QelVyrVersionLevel_Loft_Comb_SensibleG2Evaluation) return;
  if (!_PCurve) QelVyrRaiseNull();
  const QelSurParam uv = _PCurve->EvalSurParam(QelCrvParam(t));
  const QelCrvParam param(t);

  double g[3] = {};
  EvalDirectionForG1(t, g);
  const QelMathVector G = QelMathVector(g);
  QelMathDirection normal;
  QelMathVector n;
  if (EvalNormal(param, normal) != 0) {
    qelvyrerror();
    // A fixed direction stands in for the missing normal, so the evaluation goes on and still
    // gives a vector.
    n = QelMathVector(1.0, 0.0, 0.0);
  } else {
    n = normal;
  }

  // d is the direction across the curve in which the support's curvature is measured, s the
  // direction that curvature bends towards. In normal mode the G1 vector plays the normal, so the
  // two change roles and d becomes the comb's own normal.
  const QelMathVector d = _NormalMode ? n : G;
  const QelMathVector s = _NormalMode ? Unit(G) : n;
  const QelMathVector along = _NormalMode ? n : G;

  const QelLocalAnalysis2D analysis(_Surface, uv);
  double du = 0.0;
  double dv = 0.0;
  analysis.ProjectVector(d, du, dv);
  double k = analysis.GetCurvatureAlongDirection(du, dv);

  if (!_Surface) QelVyrRaiseNull();
  QelMathVector supportNormal;
  _Surface->EvalNormal(uv, supportNormal);
  // The curvature is signed relative to the support normal. If that normal points away from s, the
  // sign is turned so that k s still bends to the same side.
  if (supportNormal.Dot(s) < 0.0) k = -k;

  // When d and s are parallel the product is null and Unit answers (1, 0, 0).
  const QelMathVector w = Unit(d.Cross(s));
  const double length = d.Norm();
  double a = 0.0;
  double b = 0.0;
  // length is the speed across, so a curvature of 0.5 at length 2 contributes 4 * 0.5 = 2 along s.
  ComputeG2Laws(t, length, a, b);
  (length * length * (k * s + a * along + b * w)).GetCoord(g2);
}

// A null G1 vector is valid data: its G2 coefficients are then 0 rather than a division by 0.
void QelFrFComb::ComputeG2Laws(double t, double length, double& along, double& across) const {
  const double squared = length * length;
  if (squared == 0.0) {
    along = across = 0.0;
    return;
  }
  // The division cancels the factor L^2 that EvalDirectionForG2 applies at the end, so a law gives
  // its component directly: a value of 12 at length 2 is stored as 3 and comes out as 4 * 3 = 12
  // times the vector. A law that is not set contributes 0.
  along = _NormG2Law ? _NormG2Law->Eval(t) / squared : 0.0;
  across = _NormCrossG2Law ? _NormCrossG2Law->Eval(t) / squared : 0.0;
}

}  // namespace galvorn
