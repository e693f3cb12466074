/*
 * Measures how well two surfaces join at a point, from the gap between positions (G0) and the
 * angle of the normals (G1) to the mismatch of curvature (G2) and of its rate of change (G3). Each
 * side is a QelMathSurfaceGData that the caller fills first; G2 and G3 also need an edge tangent
 * on the first side. For those two, CrossDirection picks one direction across the edge,
 * SectionAlong expresses it in each surface's own derivatives, and the results are compared once
 * the normals' orientations are reconciled. A check returns false, with its outputs untouched,
 * when data is missing or degenerate.
 */
#include "galvorn/platform/numerics/continuity/local_connection.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/tolerance.h"

namespace galvorn {
namespace {

// Bit n stands for derivative order n. Has tests 1 << order, so order 2 gives 4, which must stay
// equal to kSecondBit.
constexpr int kPointBit = 1;
constexpr int kFirstBit = 2;
constexpr int kSecondBit = 4;
constexpr int kThirdBit = 8;

/// The unit vector, or false for a null or non-finite one.
bool Unit(QelMathVector vector, QelMathVector& unit) {
  const double norm = vector.Norm();
  // The negated comparison also rejects a NaN norm, which a plain norm <= 0 would let past. On
  // failure the output keeps its old value.
  if (!(norm > 0) || !std::isfinite(norm)) return false;
  unit = vector / norm;
  return true;
}

/// One surface seen along a direction: the unit-speed tangent a Su + b Sv nearest to it, and the
/// normal that signs its curvatures.
struct Section {
  double a = 0, b = 0;
  QelMathVector normal;
};

/// Fails where Su and Sv are parallel, or where the direction is not tangent.
bool SectionAlong(const QelMathSurfaceGData& data, const QelMathVector& direction,
                  const QelTolerance& tolerance, Section& section) {
  if (!data.GetNormal(section.normal)) return false;
  const QelMathVector &su = data.Du(), &sv = data.Dv();
  const double e = su.Dot(su), f = su.Dot(sv), g = sv.Dot(sv);
  const double det = e * g - f * f;
  // det / (e g) is the squared sine of the angle between Su and Sv: 0.25 at 30 degrees. A null
  // derivative makes both sides zero and fails too.
  if (!(det > tolerance.GetZeroRatio() * e * g)) return false;
  // The least-squares (a, b) of a Su + b Sv = direction.
  const double p = direction.Dot(su), q = direction.Dot(sv);
  // With Su of length 2, Sv of length 1, perpendicular, and a unit direction along Su: e = 4, f =
  // 0, g = 1, p = 2, q = 0, so a = 0.5 and b = 0.
  double a = (g * p - f * q) / det, b = (e * q - f * p) / det;
  const double speed = (su * a + sv * b).Norm();
  // The speed is the length of the direction's projection on the tangent plane, so this rejects a
  // direction running almost along the normal.
  if (!(speed > tolerance.GetNoiseRatio() * direction.Norm())) return false;
  section.a = a / speed;
  section.b = b / speed;
  return true;
}

/// a^2 Suu + 2 a b Suv + b^2 Svv.
QelMathVector SecondAlong(const QelMathSurfaceGData& data, const Section& s) {
  return data.Duu() * (s.a * s.a) + data.Duv() * (2 * s.a * s.b) + data.Dvv() * (s.b * s.b);
}

/// The normal curvature along the section.
double NormalCurvature(const QelMathSurfaceGData& data, const Section& s) {
  // Reversing the section leaves this unchanged, since a and b enter in pairs; reversing the
  // normal flips its sign.
  return SecondAlong(data, s).Dot(s.normal);
}

/// The derivative by arc length of the normal curvature along the geodesic of the section: with
/// (u'', v'') cancelling the tangential part of c'', it is c''' . N, where
/// c''' = Suuu a^3 + 3 Suuv a^2 b + 3 Suvv a b^2 + Svvv b^3 + 3 (Suu a u'' + Suv (a v'' + b u'')
/// + Svv b v'') plus tangential terms.
double NormalCurvatureDerivative(const QelMathSurfaceGData& data, const Section& s) {
  const QelMathVector &su = data.Du(), &sv = data.Dv();
  const QelMathVector second = SecondAlong(data, s);
  const double e = su.Dot(su), f = su.Dot(sv), g = sv.Dot(sv);
  const double det = e * g - f * f;
  // Right-hand sides for Su u'' + Sv v'' = minus the tangential part of the second derivative. The
  // determinant is not tested here, so the section must come from a successful SectionAlong.
  const double p = -second.Dot(su), q = -second.Dot(sv);
  const double uu = (g * p - f * q) / det, vv = (e * q - f * p) / det;
  const double a = s.a, b = s.b;
  const QelMathVector third =
      data.Duuu() * (a * a * a) + data.Duuv() * (3 * a * a * b) + data.Duvv() * (3 * a * b * b) +
      data.Dvvv() * (b * b * b) +
      (data.Duu() * (a * uu) + data.Duv() * (a * vv + b * uu) + data.Dvv() * (b * vv)) * 3;
  // The omitted u''' and v''' terms are multiples of Su and Sv, which a perpendicular normal
  // cancels.
  return third.Dot(s.normal);
}

}  // namespace

void QelMathSurfaceGData::SetPoint(const QelMathPoint& point) {
  _Point = point;
  _Set |= kPointBit;
}

void QelMathSurfaceGData::SetNormal(const QelMathVector& normal) {
  // A null or non-finite normal clears the flag, and GetNormal falls back on the derivatives.
  _HasNormal = Unit(normal, _Normal);
}

bool QelMathSurfaceGData::GetNormal(QelMathVector& normal) const {
  normal = QelMathVector();
  // A normal that was set wins over the cross product, which helps where Su and Sv are parallel
  // and give none.
  if (_HasNormal) {
    normal = _Normal;
    return true;
  }
  return Has(1) && Unit(Du().Cross(Dv()), normal);
}

void QelMathSurfaceGData::SetFirstDerivs(const QelMathVector& du, const QelMathVector& dv,
                                         int /*flag*/) {
  // Slots of _D: 0 and 1 hold the first derivatives, 2 to 4 the second, 5 to 8 the third, with the
  // u-most one first.
  _D[0] = du;
  _D[1] = dv;
  _Set |= kFirstBit;
}

void QelMathSurfaceGData::GetFirstDerivs(QelMathVector& du, QelMathVector& dv) const {
  du = _D[0];
  dv = _D[1];
}

void QelMathSurfaceGData::SetSecDerivs(const QelMathVector& uu, const QelMathVector& uv,
                                       const QelMathVector& vv) {
  _D[2] = uu;
  _D[3] = uv;
  _D[4] = vv;
  _Set |= kSecondBit;
}

void QelMathSurfaceGData::SetThirdDerivs(const QelMathVector& uuu, const QelMathVector& uuv,
                                         const QelMathVector& uvv, const QelMathVector& vvv) {
  _D[5] = uuu;
  _D[6] = uuv;
  _D[7] = uvv;
  _D[8] = vvv;
  _Set |= kThirdBit;
}

void QelMathSurfaceGData::SetEdgeTangent(const QelMathVector& tangent) {
  _HasEdgeTangent = Unit(tangent, _EdgeTangent);
}

bool QelMathSurfaceGData::GetEdgeTangent(QelMathVector& tangent) const {
  tangent = _HasEdgeTangent ? _EdgeTangent : QelMathVector();
  return _HasEdgeTangent;
}

bool QelMathSurfaceGData::Has(int order) const {
  // Also keeps the shift below from getting a negative count.
  if (order < 0 || order > 3) return false;
  const int bit = 1 << order;
  // The order must be both enabled in _Order and actually supplied through its setter.
  return (_Order & bit) && (_Set & bit);
}

// Only the address is kept, so the tolerance must outlive the checker.
QelMathLocalConnectChecker::QelMathLocalConnectChecker(const QelTolerance& tolerance)
    : _Tolerance(&tolerance) {}

bool QelMathLocalConnectChecker::ComputeG0Continuity(const QelMathSurfaceGData& first,
                                                     const QelMathSurfaceGData& second,
                                                     double& error) const {
  if (!first.Has(0) || !second.Has(0)) return false;
  error = first.GetPoint().DistanceTo(second.GetPoint());
  return true;
}

bool QelMathLocalConnectChecker::ComputeG1Continuity(const QelMathSurfaceGData& first,
                                                     const QelMathSurfaceGData& second,
                                                     double& error) const {
  QelMathVector n1, n2;
  if (!first.GetNormal(n1) || !second.GetNormal(n2)) return false;
  // The planes meet at the angle of the normals folded into [0, pi / 2].
  error = std::atan2(n1.Cross(n2).Norm(), std::abs(n1.Dot(n2)));
  return true;
}

bool QelMathLocalConnectChecker::CrossDirection(const QelMathSurfaceGData& first,
                                                const QelMathSurfaceGData& second,
                                                QelMathVector& across, double& secondSign) const {
  QelMathVector n1, n2, tangent;
  if (!first.GetNormal(n1) || !second.GetNormal(n2) || !first.GetEdgeTangent(tangent)) {
    return false;
  }
  // Opposed normals give the same bend opposite signs; this factor brings the second side to the
  // first's orientation.
  secondSign = n1.Dot(n2) < 0 ? -1 : 1;
  // Lies in the first surface's tangent plane, perpendicular to the edge. Both sides use this one
  // vector, which matters for G3, whose derivative changes sign with the direction.
  return Unit(n1.Cross(tangent), across);
}

bool QelMathLocalConnectChecker::ComputeG2Continuity(const QelMathSurfaceGData& first,
                                                     const QelMathSurfaceGData& second,
                                                     double& error, int& flag, double* k1,
                                                     double* k2) const {
  // First derivatives are required even if normals were set, because SectionAlong solves with Su
  // and Sv.
  if (!first.Has(1) || !first.Has(2) || !second.Has(1) || !second.Has(2)) return false;
  QelMathVector across;
  double secondSign;
  Section s1, s2;
  if (!CrossDirection(first, second, across, secondSign) ||
      !SectionAlong(first, across, *_Tolerance, s1) ||
      !SectionAlong(second, across, *_Tolerance, s2)) {
    return false;
  }
  const double c1 = NormalCurvature(first, s1), c2 = NormalCurvature(second, s2);
  const double compared = secondSign * c2;
  const double largest = std::max(std::abs(c1), std::abs(compared));
  // Curvature is one over a length, hence the division by the scale. Below this both sides count
  // as flat, which also avoids dividing by zero.
  const double flat = _Tolerance->GetNoiseRatio() / _Tolerance->GetScale();
  // Relative to the larger curvature: 0.5 against 0.4 gives 0.1 / 0.5 = 0.2, and 0.5 against -0.5
  // gives 2, the maximum.
  error = largest < flat ? 0 : std::abs(c1 - compared) / largest;
  // Set when the surfaces bend to opposite sides.
  flag = c1 * compared < 0 ? 1 : 0;
  if (k1) *k1 = c1;
  // Reported against the second surface's own normal, without secondSign.
  if (k2) *k2 = c2;
  return true;
}

bool QelMathLocalConnectChecker::ComputeG3Continuity(const QelMathSurfaceGData& first,
                                                     const QelMathSurfaceGData& second,
                                                     double& error, double* k1, double* k2) const {
  for (int order = 1; order <= 3; ++order) {
    if (!first.Has(order) || !second.Has(order)) return false;
  }
  QelMathVector across;
  double secondSign;
  Section s1, s2;
  if (!CrossDirection(first, second, across, secondSign) ||
      !SectionAlong(first, across, *_Tolerance, s1) ||
      !SectionAlong(second, across, *_Tolerance, s2)) {
    return false;
  }
  const double d1 = NormalCurvatureDerivative(first, s1);
  const double d2 = NormalCurvatureDerivative(second, s2);
  // An absolute difference, unlike the relative error of G2.
  error = std::abs(d1 - secondSign * d2);
  if (k1) *k1 = d1;
  if (k2) *k2 = d2;
  return true;
}

}  // namespace galvorn
