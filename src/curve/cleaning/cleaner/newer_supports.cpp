/*
 * Carries the targets of a connection from space onto the supporting surfaces. Derivatives in
 * space become derivatives in u and v by solving a 2x2 system per support; the first derivative
 * must be solved before the second, whose equations contain it. The target points get their
 * surface parameters by projection through the localizer or, failing that, from the working
 * p-curves. Before that work is worth doing, a connection can be refused as degenerate, either
 * because its ends lie far apart in parameters or because its support collapses along its sides;
 * supports that pass are remembered in _AnalysedSupports.
 */
#include <cmath>

#include "curve/cleaning/cleaner/newer_cleaner.h"
#include "galvorn/core/numerics/curvature.h"
#include "galvorn/curve/composite/compensated.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/curve/query/localizer.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/matrix_2x2.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

using QelCurvesImprovementUtilities::CompensatedDot;
using QelCurvesImprovementUtilities::CompensatedSquareNorm;

namespace {

/// The p-curve of a curve: itself, or that of a merged curve; null when there is none.
QelPCurve* PCurveOf(const QelCurve* curve) {
  if (!curve) return nullptr;
  if (curve->IsATypeOf(QelPCurveType))
    return const_cast<QelPCurve*>(static_cast<const QelPCurve*>(curve));
  QelPCurve* pcurve = nullptr;
  // A failed extraction is folded into null, so callers of this helper cannot tell it from a curve
  // without p-curve. ComputePCurveConstraints needs the code and therefore extracts by itself.
  if (QelCurvesImprovementUtilities::ExtractPCurveFromMergedCurve(curve, pcurve) != 0)
    return nullptr;
  return pcurve;
}

/// The direction in which the support's normal curvature is read under a target's unit tangent:
/// from its level the tangent's part in the tangent plane of unit normal `normal`, made unit again.
/// A target is built in space, and its tangent stands out of the support's tangent plane by the
/// angle its curve makes with the surface (up to 3.3e-4 radians between a p-curve and its curve in
/// space), where the normal curvature accepts only a direction within rounding of the plane and
/// raised "VectorNotInTangentPlane". A tangent along the normal keeps its refusal.
QelMathVector CurvatureDirection(const QelMathVector& tangent, const QelMathVector& normal,
                                 int level) {
  if (level < QelVyrVersionLevel_CleanCurve_SupportCurvatureInTangentPlane) return tangent;
  // For the normal (0, 0, 1) and the tangent (0.6, 0, 0.8) this leaves (0.6, 0, 0), of length 0.6,
  // and the direction becomes (1, 0, 0).
  const QelMathVector along = tangent - normal * tangent.Dot(normal);
  const double length = along.Norm();
  return length > 0 ? along / length : tangent;
}

/// The surface parameter of a p-curve at a parameter.
QelSurParam SurParamAt(const QelPCurve* pcurve, double t) {
  return pcurve->EvalSurParam(pcurve->CreateParam(t));
}

}  // namespace

// ---- Derivatives on a support ----

int QelCCVCleanerV2Cxx::Compute2DFirstDerivateFrom3DOne(QelPCurve*& pcurve,
                                                        const QelSurParam& param,
                                                        const QelMathVector& first,
                                                        QelMathVector& tangential,
                                                        QelMathVector2D& first2D) const {
  // Looks for the pair (u', v') for which su * u' + sv * v' is the part of `first` in the tangent
  // plane. Taking the dot product with su and with sv gives two equations in two unknowns. Returns
  // 0 when solved, 1 for nearly parallel iso directions, 2 for a singular system and 3 without
  // support; `tangential` is already set when 1 or 2 is returned.
  const QelSurface* surface = pcurve ? pcurve->GetSupport() : nullptr;
  if (!surface) {
    QelVyrnull();
    return 3;
  }
  QelMathVector normal(1, 0, 0);
  surface->EvalNormal(param, normal);
  tangential = first - normal * first.Dot(normal);
  QelMathVector su, sv;
  surface->EvalFirstDeriv(param, su, sv);
  if (_Level >= QelVyrVersionLevel_CleanCurve_CheckSupportIso) {
    // The limit is an angle of about 0.009 radians, half a degree, between the two iso directions;
    // the absolute value catches opposite directions too.
    const double cosine = std::abs((su / su.Norm()).Dot(sv / sv.Norm()));
    // Written as a negation so that NaN, which a derivative of zero length gives, is also refused:
    // NaN fails every ordered comparison.
    if (!(cosine <= 0.99996)) {
      QelVyrOutput::GetOut() << "QelCCVCleaner : FATAL ERROR Degenerate Support ( Tag of Surface : "
                             << surface->GetPersistentTag()
                             << " ) has Colinear Iso U and Iso V at param : " << param.GetU()
                             << " / " << param.GetV() << std::endl;
      return 1;
    }
  }
  // With su = (2, 0, 0), sv = (1, 1, 0) and a tangential part of (3, 1, 0), pu is 6 and pv is 4.
  // Then a = 4, b = 2, c = 2 and det = 4, so u' = (12 - 8) / 4 = 1 and v' = (16 - 12) / 4 = 1, and
  // indeed su + sv = (3, 1, 0).
  const double pu = tangential.Dot(su);
  const double pv = tangential.Dot(sv);
  if (_Level < QelVyrVersionLevel_CleanCurve_StabilityImprovement2) {
    QelMath2x2Matrix gram(su.Dot(su), su.Dot(sv), su.Dot(sv), sv.Dot(sv));
    QelMath2x2Matrix inverse;
    if (!gram.Inverse(inverse)) return 2;
    first2D = inverse * QelMathVector2D(pu, pv);
    return 0;
  }
  // For nearly parallel su and sv, a * b and c * c almost cancel, and rounding in the three
  // products would dominate the determinant; hence the compensated sums.
  const double a = CompensatedSquareNorm(su);
  const double b = CompensatedSquareNorm(sv);
  const double c = CompensatedDot(su, sv);
  const double det = a * b - c * c;
  // Refuses an exact zero and NaN, but not a very small determinant.
  if (!(std::abs(det) > 0)) {
    QelVyrOutput::GetOut() << "Error in QelCCVCleanerV2Cxx::Compute2DFirstDerivateFrom3DOne"
                           << std::endl;
    return 2;
  }
  first2D = QelMathVector2D((pu * b - pv * c) / det, (pv * a - pu * c) / det);
  return 0;
}

void QelCCVCleanerV2Cxx::Compute2DSecondDerivateFrom3DOne(
    const QelMathVector& normal, const QelSurface*& surface, const QelSurParam& param,
    const QelMathVector& first, const QelMathVector& second, double speedChange,
    const QelMathVector2D& first2D, QelMathVector& corrected, QelMathVector2D& second2D) const {
  // Rebuilds the second derivative in space from three parts, then solves for its u and v
  // components. `speedChange` acts along the tangent, the tangent-plane part of `second` gives the
  // bending within the surface, and the support's own normal curvature gives the rest, since a
  // curve lying on a surface cannot choose that part. The component of `second` along the normal
  // is dropped.
  const bool stable = _Level >= QelVyrVersionLevel_CleanCurve_StabilityImprovement2;
  const QelMathVector tangential = second - normal * second.Dot(normal);
  const double q = stable ? CompensatedSquareNorm(first) : first.SquareNorm();
  // A zero first derivative has no direction, so an arbitrary unit vector stands in. q is then 0
  // and `corrected` reduces to that vector times `speedChange`.
  QelMathVector tangent = q > 0 ? first / std::sqrt(q) : QelMathVector(1, 0, 0);
  // Dividing by the root can leave the length off 1 by rounding; this second division brings it
  // closer before the curvature is read.
  if (tangent.SquareNorm() != 1.0 && tangent.SquareNorm() > 0) tangent = tangent / tangent.Norm();
  if (!surface) {
    QelVyrnull();
    return;
  }
  QelMathDirection direction =
      QelMathDirection::FromRaw(CurvatureDirection(tangent, normal, _Level));
  const double k = EvalNormalCurvature(surface, param, &direction);
  // Curvature is per unit of arc length, so it is multiplied by the squared speed: at speed 2, q
  // is 4 and a normal curvature of 0.5 contributes 2 along the normal.
  corrected = tangent * speedChange + (tangential + normal * k) * q;
  QelMathVector su, sv, suu, suv, svv;
  surface->EvalFirstDeriv(param, su, sv);
  surface->EvalSecondDeriv(param, suu, suv, svv);
  const double du = first2D.GetX(), dv = first2D.GetY();
  // Differentiating S(u(t), v(t)) twice gives su * u'' + sv * v'' plus these terms in the first
  // derivatives. They are known already, so they move to the right-hand side and leave the same
  // 2x2 system as for the first derivative.
  const QelMathVector quadratic = suu * (du * du) + suv * (2 * du * dv) + svv * (dv * dv);
  const double r1 = su.Dot(corrected) - su.Dot(quadratic);
  const double r2 = sv.Dot(corrected) - sv.Dot(quadratic);
  if (!stable) {
    QelMath2x2Matrix gram(su.Dot(su), su.Dot(sv), su.Dot(sv), sv.Dot(sv));
    QelMath2x2Matrix inverse;
    if (gram.Inverse(inverse)) second2D = inverse * QelMathVector2D(r1, r2);
    return;
  }
  const double a = CompensatedSquareNorm(su);
  const double b = CompensatedSquareNorm(sv);
  const double c = CompensatedDot(su, sv);
  const double det = a * b - c * c;
  // On a singular system second2D keeps the value the caller gave it; `corrected` has been set by
  // then.
  if (!(std::abs(det) > 0)) {
    QelVyrOutput::GetOut() << "Error in QelCCVCleanerV2Cxx::Compute2DSecondDerivateFrom3DOne"
                           << std::endl;
    return;
  }
  second2D = QelMathVector2D((r1 * b - r2 * c) / det, (r2 * a - r1 * c) / det);
}

int QelCCVCleanerV2Cxx::Compute2DSecondDerivativesAtConnection(
    QelPCurve*& left, QelPCurve*& right, const QelMathVector& common, const QelSurParam& leftParam,
    const QelMathVector& leftFirst, const QelMathVector2D& leftFirst2D, double leftSpeedChange,
    const QelSurParam& rightParam, const QelMathVector& rightFirst,
    const QelMathVector2D& rightFirst2D, double rightSpeedChange, QelMathVector& leftCorrected,
    QelMathVector2D& leftSecond2D, QelMathVector& rightCorrected,
    QelMathVector2D& rightSecond2D) const {
  // Gives both sides a second derivative built on one shared bending vector, while each keeps the
  // normal curvature, first derivative and speed change of its own side.
  const QelSurface* leftSurface = left ? left->GetSupport() : nullptr;
  const QelSurface* rightSurface = right ? right->GetSupport() : nullptr;
  if (!leftSurface || !rightSurface) {
    QelVyrnull();
    return 1;
  }
  QelMathVector n1(1, 0, 0), n2(1, 0, 0);
  leftSurface->EvalNormal(leftParam, n1);
  rightSurface->EvalNormal(rightParam, n2);
  // `common` is laid into each tangent plane and the two results averaged. If both normals are (0,
  // 0, 1), a `common` of (1, 0, 2) gives (1, 0, 0) twice and the same mean. With different normals
  // the mean may leave either plane, and the call for each side projects it again.
  const QelMathVector mean = ((common - n2 * common.Dot(n2)) + (common - n1 * common.Dot(n1))) / 2;
  Compute2DSecondDerivateFrom3DOne(n1, leftSurface, leftParam, leftFirst, mean, leftSpeedChange,
                                   leftFirst2D, leftCorrected, leftSecond2D);
  Compute2DSecondDerivateFrom3DOne(n2, rightSurface, rightParam, rightFirst, mean, rightSpeedChange,
                                   rightFirst2D, rightCorrected, rightSecond2D);
  return 0;
}

int QelCCVCleanerV2Cx6::ComputePCurveConstraints(
    const QelCurve* curve, double t, const QelSurParam& target, const QelMathVector2D& first,
    const QelMathVector2D& second, QelCCVCleanerV2Cx6PFS& current, QelCCVCleanerV2Cx6PFS& goal) {
  // Returns 0 also for a curve without p-curve, and then leaves `current` and `goal` untouched, so
  // 0 alone does not mean that they were filled.
  if (!curve) {
    QelVyrnull();
    return 1;
  }
  const QelPCurve* pcurve = nullptr;
  if (curve->IsATypeOf(QelPCurveType)) {
    pcurve = static_cast<const QelPCurve*>(curve);
  } else {
    QelPCurve* extracted = nullptr;
    if (const int code =
            QelCurvesImprovementUtilities::ExtractPCurveFromMergedCurve(curve, extracted)) {
      QelCCVCleanerV2Cx6ReturnCode(code);
      return code;
    }
    if (!extracted) return 0;
    // A curve that is not of p-curve type must not come back as its own p-curve; this is reported
    // as an error.
    if (extracted == curve) {
      QelVyrnull();
      return 1;
    }
    pcurve = extracted;
  }
  QelSurParam uv;
  QelMathVector2D du, ddu;
  pcurve->EvalUV(pcurve->CreateParam(t), QelCrvEvalCommand::EvalUpToSecondDerivative, &uv, &du,
                 &ddu);
  // Surface parameters are stored as points and vectors in space with a third coordinate of 0:
  // `current` holds the p-curve as it is at t, `goal` what it should reach.
  current._Pt = QelMathPoint(uv.GetU(), uv.GetV(), 0);
  current._FirstDer = QelMathVector(du.GetX(), du.GetY(), 0);
  current._SndDer = QelMathVector(ddu.GetX(), ddu.GetY(), 0);
  goal._Pt = QelMathPoint(target.GetU(), target.GetV(), 0);
  goal._FirstDer = QelMathVector(first.GetX(), first.GetY(), 0);
  goal._SndDer = QelMathVector(second.GetX(), second.GetY(), 0);
  return 0;
}

// ---- Degenerate places ----

bool QelCCVCleanerV2Cx6::IsDegeneratedConnection(int i) {
  // Answers false whenever the question cannot be put: no working copy yet, no 2D representation
  // to improve, a side without p-curve, or two different supports, whose parameters cannot be
  // compared. It must therefore be called after MakeWorkingCopy to have any effect.
  if (!_CCVToClean || !_CleanedCCV || !_Factory || !_2DRepresentationToImprove) return false;
  const int n = _CCVToClean->GetNumberOfCurves();
  const int j = i == n - 1 ? 0 : i + 1;
  const QelPCurve* left = PCurveOf(_CleanedCCV->GetCurve(i));
  const QelPCurve* right = PCurveOf(_CleanedCCV->GetCurve(j));
  if (!left || !right) return false;
  const QelSurface* support = left->GetSupport();
  if (!support || support != right->GetSupport()) return false;
  // The connection is where the end of curve i, extremity 1, meets the start of curve j, extremity
  // 0.
  const QelSurParam a = SurParamAt(left, _CleanedCCV->GetCurveExtremityParam(i, 1).GetParam());
  const QelSurParam b = SurParamAt(right, _CleanedCCV->GetCurveExtremityParam(j, 0).GetParam());
  const QelSurLimits& limits = Level() < QelVyrVersionLevel_CleanCurve_UseMaxLimits
                                   ? support->GetLimits()
                                   : support->GetMaxLimits();
  // On a support with u from 0 to 10, ends at u = 0.2 and u = 9.7 differ by 9.5, more than 9, and
  // are not close. If they still coincide in space within the resolution, as along a side shrunk
  // to a point, no small change of the p-curves can join them.
  const bool close =
      std::abs(b.GetU() - a.GetU()) <= 0.9 * std::abs(limits.GetUHigh() - limits.GetULow()) &&
      std::abs(b.GetV() - a.GetV()) <= 0.9 * std::abs(limits.GetVHigh() - limits.GetVLow());
  if (!close && _G0Errors[i] <= _LengthResolution) {
    QelVyrOutput::GetOut() << " QelCCVCleanerV2Cx6::Cas de vertex degenere " << std::endl;
    QelCCVCleanerV2Cx6ReturnCode(1);
    return true;
  }
  if (Level() < QelVyrVersionLevel_CleanCurve_C1Hybride) return false;
  const int tag = static_cast<int>(support->GetPersistentTag());
  // Only supports that passed are in the list, so a sound one is sampled once for all its
  // connections, while a degenerate one is sampled again and refused again each time.
  if (_AnalysedSupports.Locate(tag) == 0 && CheckSupportDegeneracy(support) != 0) {
    QelVyrOutput::GetOut() << " QelCCVCleanerV2Cx6::Cas de Surface degeneree 1" << std::endl;
    QelCCVCleanerV2Cx6ReturnCode(1);
    return true;
  }
  return false;
}

int QelCCVCleanerV2Cx6::CheckSupportDegeneracy(const QelSurface* surface) {
  if (!surface || !_Factory) return 0;
  const unsigned tag = surface->GetPersistentTag();
  const QelSurLimits& limits = surface->GetMaxLimits();
  const double u0 = limits.GetULow(), u1 = limits.GetUHigh();
  const double v0 = limits.GetVLow(), v1 = limits.GetVHigh();
  const double um = (u0 + u1) / 2, vm = (v0 + v1) / 2;
  // Squared, because the distances below are compared as squares; the roots are taken only for the
  // trace.
  const double threshold = _LengthResolution * _LengthResolution;
  // One side of the parameter rectangle: its start, middle and end as (u, v) pairs. `inV` is true
  // for the two sides where v is constant.
  struct Side {
    double p0[2], p1[2], p2[2];
    bool inV;
    const char* message;
    const char* distances;
    const char* middle;
  };
  const Side sides[4] = {
      {{u0, v0},
       {um, v0},
       {u1, v0},
       true,
       " degeneree sur Vmin",
       "Dist Umin,Umax sur Vmin: ",
       " Dist  Umin, Umiddle "},
      {{u0, v1},
       {um, v1},
       {u1, v1},
       true,
       " degeneree sur Vmax",
       "Dist Umin,Umax sur Vmax: ",
       " Dist  Umin, Umiddle "},
      {{u0, v0},
       {u0, vm},
       {u0, v1},
       false,
       " degeneree sur Umin",
       "Dist Vmin,Vmax sur Umin: ",
       " Dist  Vmin, Vmiddle "},
      {{u1, v0},
       {u1, vm},
       {u1, v1},
       false,
       " degeneree sur Umax",
       "Dist Vmin,Vmax sur Umax: ",
       " Dist  Vmin, Vmiddle "},
  };
  int countU = 0, countV = 0;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  for (const Side& side : sides) {
    const QelMathPoint p0 = surface->EvalPoint(surface->CreateParam(side.p0[0], side.p0[1]));
    const QelMathPoint p1 = surface->EvalPoint(surface->CreateParam(side.p1[0], side.p1[1]));
    const QelMathPoint p2 = surface->EvalPoint(surface->CreateParam(side.p2[0], side.p2[1]));
    const double far = (p2 - p0).SquareNorm();
    const double near = (p1 - p0).SquareNorm();
    // The middle is needed because a closed side also starts and ends at the same point: for a
    // full circle of radius 5 `far` is 0, but `near` is 100, the square of the diameter. A side
    // counts only if all three points fall together.
    if (far > threshold || near > threshold) continue;
    (side.inV ? countV : countU) += 1;
    out << "QelCCVCleanerV2Cx6::Surface Support : " << tag << side.message << std::endl;
    out << side.distances << std::sqrt(far) << side.middle << std::sqrt(near) << std::endl;
  }
  // Collapsed sides in one direction alone are accepted: a sphere with both poles on the v sides
  // counts 2 in v and 0 in u, and is recorded as passed. Refusal needs at least one in each
  // direction, so a nonzero return lies between 2 and 4.
  if (countU == 0 || countV == 0) {
    _AnalysedSupports.Append(static_cast<int>(tag));
    return 0;
  }
  QelCCVCleanerV2Cx6ReturnCode(countU + countV);
  return countU + countV;
}

// ---- Target parameters on the supports ----

int QelCCVCleanerV2Cx6::ComputeSurParam2DFromMathPoint3D(int i, int j, double left, double right,
                                                         const QelMathPoint& leftTarget,
                                                         const QelMathPoint& rightTarget,
                                                         QelSurParam& leftParam,
                                                         QelSurParam& rightParam) {
  // Finds the faces from the input curves, then projects the targets on them; the working curves
  // serve where there is no face or the projection fails. The codes name the place of failure: 2
  // and 3 for an input curve on the left or right, 4 to 7 for a working curve, 41, 51 and 61 for a
  // missing working chain.
  if (!_Localizer || !_CCVToClean) {
    QelVyrnull();
    return 1;
  }
  // The face of each input curve, on its limits in the chain.
  const auto faceOf = [&](int k, int missing, int& face, int& answer) -> int {
    const QelCurve* curve = _CCVToClean->GetCurve(k);
    if (!curve) return missing;
    const QelCrvLimits limits = _CCVToClean->GetCurveLimits(k);
    QelPCurve* pcurve = nullptr;
    if (curve->IsATypeOf(QelPCurveType)) {
      pcurve = const_cast<QelPCurve*>(static_cast<const QelPCurve*>(curve));
    } else if (const int code =
                   QelCurvesImprovementUtilities::ExtractPCurveFromMergedCurve(curve, pcurve)) {
      QelCCVCleanerV2Cx6ReturnCode(code);
      return code;
    }
    // An input curve without p-curve has no face; the missing-curve code tells which side.
    if (!pcurve) return missing;
    answer = _Localizer->WhatSupportOfCurve(pcurve, face, &limits);
    return 0;
  };
  // The answers start as failures: if the left curve is not located, the right one is not looked
  // up, answer2 stays 1 and the projection is skipped.
  int face1 = 0, face2 = 0, answer1 = 1, answer2 = 1;
  if (const int code = faceOf(i, 2, face1, answer1)) return code;
  if (answer1 == 0) {
    if (const int code = faceOf(j, 3, face2, answer2)) return code;
  }
  // The surface parameter of a working curve at a parameter.
  const auto onWorking = [&](int k, double t, QelSurParam& param, int noChain, int noCurve) {
    if (!_CleanedCCV) return noChain;
    const QelPCurve* pcurve = PCurveOf(_CleanedCCV->GetCurve(k));
    if (!pcurve) return noCurve;
    param = SurParamAt(pcurve, t);
    return 0;
  };
  if (answer1 == 0 && answer2 == 0 && (face1 != 0 || face2 != 0)) {
    int projected = 1;
    // With one face for both sides, a single projection of the left target serves both, so they
    // get exactly the same parameters. With no face on the right, that side takes the parameters
    // of its working curve at `right`.
    if (face1 == face2 || face2 == 0) {
      projected = _Localizer->ProjPoint3DOnSupport(leftTarget, face1, leftParam);
      if (face2 == 0) {
        if (const int code = onWorking(j, right, rightParam, 41, 4)) return code;
      } else {
        rightParam = leftParam;
      }
    } else if (face1 == 0) {
      projected = _Localizer->ProjPoint3DOnSupport(rightTarget, face2, rightParam);
      if (const int code = onWorking(i, left, leftParam, 51, 5)) return code;
    } else {
      // Two different faces: the point is sought on their boundary, which gives one parameter pair
      // per face. Only the left target is used.
      projected =
          _Localizer->ProjPoint3DOnSupportBoundary(leftTarget, face1, face2, leftParam, rightParam);
    }
    if (projected == 0) return 0;
  }
  if (!_CleanedCCV) return 61;
  // Also reached after a failed projection, so both parameters are written anew and no
  // half-finished result remains.
  if (const int code = onWorking(i, left, leftParam, 61, 6)) return code;
  if (const int code = onWorking(j, right, rightParam, 61, 7)) return code;
  return 0;
}

}  // namespace galvorn
