// The derivatives by w of the conic section: of its end tangents, of the apex where parallel
// tangents meet only in the limit, and of its homogeneous poles.

#include <cmath>

#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/conics_as_nurbs.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "sweep/input/implicit/conic_section.h"

namespace galvorn {

namespace {

/// A vector made unit, and the derivative of the unit vector from the raw one's.
void MakeUnit(QelMathVector2D& v, QelMathVector2D& dv) {
  const double norm = v.Norm();
  // A null vector has no direction: it and its derivative are left as they are, and callers get a
  // tangent that is not unit.
  if (norm == 0.0) return;
  const QelMathVector2D u = v * (1.0 / norm);
  // The part of the derivative along the vector only changes its length, so it is removed before
  // dividing. For v = (2, 0) and dv = (1, 4), the unit vector is (1, 0) and its derivative (0, 2).
  dv = (dv - u * u.Dot(dv)) * (1.0 / norm);
  v = u;
}

[[noreturn]] void RaiseNoNormalDerivative() {
  throw QelGeoOpInError("GeoOpInConicSweepIdenticalPoints_ERR_3021", "QelGeometricOperators");
}

}  // namespace

bool QelFrFConicProfileCx2::ReadFrameAndGuideDerivatives(double w, Section& section) {
  QelMathAxis axis, first;
  if (!_Frame->GetAxisSystemDerivatives(w, axis, &first, nullptr)) return false;
  // The axis of first derivatives stores the origin's rate as a point; subtracting the zero point
  // turns it into a vector.
  section.dO = first.GetOrigin() - QelMathPoint(0, 0, 0);
  section.dU = first.GetFirstDirection();
  section.dV = first.GetSecondDirection();
  section.withDerivatives = true;
  // Besides the derivatives, this refreshes the guide positions that the normal and tangent
  // evaluations read afterwards.
  return _Coupling->EvalAllGuidesWithDerivatives(w, _GuideParams.data(), _GuideDerivatives.data(),
                                                 nullptr);
}

QelMathVector QelFrFConicProfileCx2::GuideDerivative(int guide) const {
  return QelMathVector(_GuideDerivatives[3 * guide], _GuideDerivatives[3 * guide + 1],
                       _GuideDerivatives[3 * guide + 2]);
}

bool QelFrFConicProfileCx2::EvalNormalWithDerivative(int side, double w, int domain,
                                                     QelMathVector& normal,
                                                     QelMathVector& derivative) const {
  // The guide indices are stored in pairs, the point guide then the tangent guide: side 1 reads
  // entries 2 and 3.
  const int pointGuide = _GuideIndices[2 * side];
  if (UsesSmoothedNormal(side)) {
    // The comb's derivative is by w already.
    if (!_SmoothedCombs[side]->EvalNormalDerivative(domain, w, normal, derivative))
      RaiseNoNormalDerivative();
    return true;
  }
  QelMathDirection unit;
  if (!_RefElements[side] ||
      !_RefElements[side]->EvalNormalDerivative(_GuideParams[pointGuide], unit, derivative))
    RaiseNoNormalDerivative();
  normal = unit;
  // The element's derivative is by the guide's curve parameter t: dt/dw = +-|dP/dw| / |T|.
  QelMathVector tangent;
  _Coupling->GetGuide(pointGuide)->EvalFirstDerivative(_GuideParams[pointGuide], tangent);
  const QelMathVector dP = GuideDerivative(pointGuide);
  const double tangentLength = tangent.Norm();
  // With |dP/dw| = 6 and |T| = 2 the factor is 3, or -3 when the point moves against the curve's
  // tangent. A tangent within the tolerance would make the quotient meaningless, so the factor is
  // then 1.
  double factor = tangentLength <= ReadTolerances().b ? 1.0 : dP.Norm() / tangentLength;
  if (dP.Dot(tangent) < 0) factor = -factor;
  derivative *= factor;
  return true;
}

bool QelFrFConicProfileCx2::EvalTangentDerivative(int side, double w, int domain, Section& section,
                                                  bool ofHomogeneousPoles) {
  const int pointGuide = _GuideIndices[2 * side];
  const int tangentGuide = _GuideIndices[2 * side + 1];
  const bool fromNormal = _RefElements[side] || _SmoothedCombs[side];
  QelMathVector2D v, dv;
  // Without a normal, an angle type of 1 takes its direction from the point guide to the tangent
  // guide. This reads `_dPoints2D`, which the caller must have filled.
  if (!fromNormal && _AngleTypes[side] == 1) {
    const double s = section.tol.scale;
    v = (_Points2D[tangentGuide] - _Points2D[pointGuide]) * (1.0 / s);
    dv = (_dPoints2D[tangentGuide] - _dPoints2D[pointGuide]) * (1.0 / s);
  } else if (fromNormal || ofHomogeneousPoles) {
    if (ofHomogeneousPoles) {
      QelMathVector tangent;
      _Coupling->GetGuide(pointGuide)->EvalFirstDerivative(_GuideParams[pointGuide], tangent);
      // For homogeneous poles, a guide running against the plane's normal ends the evaluation with
      // false; this is the sole way for this method to answer false.
      if (tangent.Dot(section.plane.GetNormal()) < 0) return false;
    }
    QelMathVector n, dn;
    // The result needs no test, because the call either answers true or raises an error.
    EvalNormalWithDerivative(side, w, domain, n, dn);
    v = section.VectorTo2D(n);
    dv = section.VectorTo2DDerivative(n, dn);
  } else {
    return true;  // no tangent condition: the default direction stays, and does not move
  }
  double a = v.GetX(), c = v.GetY(), da = dv.GetX(), dc = dv.GetY();
  const int cell = side == 0 ? *_Orientation : *_SecondOrientation;
  // The law's angle and its rate are both in degrees and both take the sign of the side's
  // orientation cell. An angle of 90 with a cell of -1 turns by minus a quarter turn.
  if (_AngleTypes[side] != 0 && _Phi[side])
    RotateInPlaneWithDerivative(cell * section.phi[side] * QelDegreeToRadian,
                                cell * section.dphi[side] * QelDegreeToRadian, a, c, da, dc);
  // For types other than 1 the vector is a normal, and a quarter turn makes it a tangent: (1, 0)
  // becomes (0, 1). The derivative is turned alike, which is exact because the turn is constant.
  if (_AngleTypes[side] != 1) {
    v = QelMathVector2D(-c, a);
    dv = QelMathVector2D(-dc, da);
  } else {
    v = QelMathVector2D(a, c);
    dv = QelMathVector2D(da, dc);
  }
  MakeUnit(v, dv);
  section.tangents[side] = v;
  section.dTangents[side] = dv;
  section.hasTangent[side] = true;
  return true;
}

bool QelFrFConicProfileCx2::LimitApex(double w, int domain, Section& section,
                                      QelMathPoint2D& apex) {
  // The tangents are parallel and the ends on their common line: the apex is the limit of their
  // meeting point, from the first derivatives by w.
  if (!ReadFrameAndGuideDerivatives(w, section)) return RecordColinearTangents();
  // The point derivatives must be ready before the tangents are evaluated, since a tangent aimed
  // at a guide is derived from them.
  for (int i = 0; i < static_cast<int>(_GuidePoints.size()); ++i)
    _dPoints2D[i] = section.To2DDerivative(_GuidePoints[i], GuideDerivative(i));
  // The results can be ignored: without the homogeneous poles flag this call answers true or
  // raises.
  for (int side = 0; side < 2; ++side) EvalTangentDerivative(side, w, domain, section, false);
  const QelMathVector2D& t1 = section.tangents[0];
  const QelMathVector2D& t2 = section.tangents[1];
  const QelMathVector2D& dt1 = section.dTangents[0];
  const QelMathVector2D& dt2 = section.dTangents[1];
  const QelMathVector2D delta = _Points2D[1] - _Points2D[0];
  const QelMathVector2D dDelta = _dPoints2D[1] - _dPoints2D[0];
  const double d = dt1.Cross(t2) + t1.Cross(dt2);
  if (std::abs(d) < section.tol.b) return RecordColinearTangents();
  // The usual quotient (delta x t2) / (t1 x t2) is 0 / 0 here, so its numerator and denominator
  // are replaced by their derivatives. With both tangents (1, 0), derivatives (0, -1) and (0, 1),
  // and fixed ends 4 apart, this gives 4 / 2 = 2, an apex halfway along the chord.
  const double lambda = (dDelta.Cross(t2) + delta.Cross(dt2)) / d;
  apex = _Points2D[0] + t1 * lambda;
  return true;
}

bool QelFrFConicProfileCx2::DefineConicWithDerivatives(Section& section,
                                                       QelConicsAsNurbsComputation& conic) {
  const std::vector<QelMathPoint2D>& p = _Points2D;
  const std::vector<QelMathVector2D>& dp = _dPoints2D;
  // A tangent turned to the side of the chord where the passing point lies, with its derivative.
  const auto turnTowards = [&](int side, const QelMathPoint2D& end, const QelMathPoint2D& passing,
                               QelMathVector2D& t, QelMathVector2D& dt) {
    t = section.tangents[side];
    dt = section.dTangents[side];
    const QelMathVector2D chord = end - p[0];
    // Opposite signs mean that the tangent and the passing point lie on different sides of the
    // chord. For a chord (4, 0), a passing point at (2, 1) and a tangent (1, -1), the products are
    // -4 and 4, so the tangent becomes (-1, 1). The derivative is negated with it to stay its
    // rate.
    if (chord.Cross(t) * chord.Cross(passing - p[0]) < 0) {
      t = -t;
      dt = -dt;
    }
  };
  switch (_Case) {
    case 1:
      conic.SetPConicsDefinition(p.data(), dp.data());
      return true;
    case 2: {
      // One tangent is used, that of side 0 when it has an angle type. The index passed below
      // tells which point it belongs to, 0 for the start or 3 for the end.
      const int side = _AngleTypes[0] != 0 ? 0 : 1;
      QelMathVector2D t, dt;
      turnTowards(side, p[3], p[1], t, dt);
      conic.SetPConicsDefinition(p.data(), t, side == 0 ? 0 : 3, dp.data(), &dt);
      return true;
    }
    case 3: {
      if (HasApexGuide()) {
        // The apex guide comes last among the points but the triangle needs it between the two
        // ends, hence the reordering, repeated for the derivatives. Case 4 does the same with its
        // three points.
        const QelMathPoint2D triangle[3] = {p[0], p[3], p[2]};
        const QelMathVector2D dTriangle[3] = {dp[0], dp[3], dp[2]};
        conic.SetPConicsDefinition(triangle, p[1], dTriangle, &dp[1]);
        return true;
      }
      QelMathVector2D t[2], dt[2];
      for (int side = 0; side < 2; ++side) turnTowards(side, p[2], p[1], t[side], dt[side]);
      const QelMathPoint2D ends[2] = {p[0], p[2]};
      const QelMathVector2D dEnds[2] = {dp[0], dp[2]};
      conic.SetPConicsDefinition(ends, t, p[1], dEnds, dt, &dp[1]);
      return true;
    }
    case 4: {
      if (HasApexGuide()) {
        const QelMathPoint2D triangle[3] = {p[0], p[2], p[1]};
        const QelMathVector2D dTriangle[3] = {dp[0], dp[2], dp[1]};
        conic.SetPConicsDefinition(triangle, section.rho, dTriangle, section.drho);
        return true;
      }
      const QelMathVector2D& t1 = section.tangents[0];
      const QelMathVector2D& t2 = section.tangents[1];
      const QelMathVector2D& dt1 = section.dTangents[0];
      const QelMathVector2D& dt2 = section.dTangents[1];
      const double c = t1.Cross(t2);
      // Nearly parallel tangents have no usable meeting point, so the derivative evaluation fails
      // here before dividing by their cross product.
      if (std::abs(c) < section.tol.b) return false;
      const QelMathVector2D delta = p[1] - p[0];
      const QelMathVector2D dDelta = dp[1] - dp[0];
      // The distance along the first tangent to the apex. For ends (0, 0) and (4, 0) with tangents
      // (1, 1) and (-1, 1), c is 2 and lambda 4 / 2 = 2, which puts the apex at (2, 2).
      const double lambda = delta.Cross(t2) / c;
      const double dc = dt1.Cross(t2) + t1.Cross(dt2);
      const double dLambda =
          ((dDelta.Cross(t2) + delta.Cross(dt2)) * c - delta.Cross(t2) * dc) / (c * c);
      const QelMathPoint2D triangle[3] = {p[0], p[0] + t1 * lambda, p[1]};
      // The apex moves by the product rule: the start point's rate, the turning of the tangent and
      // the change of the distance along it.
      const QelMathVector2D dTriangle[3] = {dp[0], dp[0] + dt1 * lambda + t1 * dLambda, dp[1]};
      conic.SetPConicsDefinition(triangle, section.rho, dTriangle, section.drho);
      return true;
    }
    default:
      return false;
  }
}

bool QelFrFConicProfileCx2::EvaluateHomogeneousFirstDerivative(double w, double* out) {
  ResetEvaluationStatus();
  if (_Case == 0) return false;
  if (!_Frame || !_Coupling || !out) {
    QelVyrnull();
    return false;
  }
  if (!RequiredGuidesPresent()) return false;
  Section section;
  section.tol = ReadTolerances();
  section.level = GetVyrLevel();
  QelMathAxis axis, first;
  // The frame is brought to w before its domain is read, since the domain selects the piece of a
  // smoothed comb that gives the normal.
  if (!_Frame->GetAxisSystemDerivatives(w, axis, &first, nullptr)) return false;
  section.plane.SetOrigin(axis.GetOrigin());
  section.plane.SetRawDirections(axis.GetFirstDirection(), axis.GetSecondDirection());
  const int domain = _Frame->GetCurrentDomain();
  EvalLaws(w, section, true);
  if (!ReadFrameAndGuideDerivatives(w, section)) return false;
  if (!EvalGuidePoints(section)) return false;
  // The 2D derivatives use the guide points as well as their rates, so they can be computed only
  // once `EvalGuidePoints` has run.
  for (int i = 0; i < static_cast<int>(_GuidePoints.size()); ++i)
    _dPoints2D[i] = section.To2DDerivative(_GuidePoints[i], GuideDerivative(i));
  FixOrientationCells(section);
  bool needed[2];
  NeededSides(needed);
  // A side that the case does not use is skipped, so a missing normal derivative there raises
  // nothing.
  for (int side = 0; side < 2; ++side)
    if (needed[side] && !EvalTangentDerivative(side, w, domain, section, true)) return false;

  std::unique_ptr<QelConicsAsNurbsComputation> conic(
      QelCreateConicsAsNurbsComputation(_Factory, GetSoftwareConfiguration(), &section.plane));
  if (!conic) {
    QelVyrnull();
    return false;
  }
  if (!DefineConicWithDerivatives(section, *conic)) return false;
  // The degree is one less than the number of poles: six poles ask for degree 5.
  conic->SetDegree(_PoleCount - 1);
  // The plane moves with w as well, so its rates are passed on in the order origin, first
  // direction, second direction, to give derivatives in space and not only within the plane.
  const double planeDerivatives[9] = {section.dO.GetX(), section.dO.GetY(), section.dO.GetZ(),
                                      section.dU.GetX(), section.dU.GetY(), section.dU.GetZ(),
                                      section.dV.GetX(), section.dV.GetY(), section.dV.GetZ()};
  conic->SetDerivativePlane(planeDerivatives);
  if (conic->Run() != 0) return false;
  conic->GetHFirstDeriv(out);
  return true;
}

}  // namespace galvorn
