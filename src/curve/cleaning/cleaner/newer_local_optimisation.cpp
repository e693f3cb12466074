/*
 * Adjusts the two targets where curve i meets its successor, by solving a 3 by 3 system built on
 * the third-derivative energy of both deformation laws, for two directions across the mean
 * tangent. ComputeLocalOpti fills that system from constants; older levels go through
 * ComputeLocalOptiIntegrated, which builds trial laws and integrates their polynomials. Both work
 * on the normal part of the second derivative and put the tangential part back afterwards. Both
 * end in FinishLocalOpti, which rebuilds the laws, measures their deformation and hands back the
 * bounds. Code 0 is success, 3 a result over budget; the others leave the result incomplete.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "curve/cleaning/cleaner/newer_cleaner.h"
#include "galvorn/curve/composite/compensated.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"

namespace galvorn {

using QelCurvesImprovementUtilities::CompensatedDot;
using QelCurvesImprovementUtilities::CompensatedNorm;
using QelCurvesImprovementUtilities::CompensatedSquareNorm;

namespace {

/// The integrals over [0, 1] of the products of the third derivatives of the quintic Hermite
/// basis at one end: value, first and second derivative. With the second derivative free (G1)
/// they are reduced by the Schur complement of the curvature term.
struct HermiteEnergy {
  // Two letters name the two quantities multiplied: p for the point, d for the first derivative, a
  // for the second. `pa` thus couples point and second derivative, and six values are enough
  // because the energy is symmetric.
  double pp, pd, pa, dd, da, aa;
};

// These values derive from kCurvatureEnergy, so the two sets must change together: 720 - 60 * 60 /
// 9 = 320, -360 + 60 * 36 / 9 = -120 and 192 - 36 * 36 / 9 = 48. Their zeros empty the last row
// and column of ClosedMatrix and also b[2], which is why the system needs a pseudo-inverse.
constexpr HermiteEnergy kTangentEnergy{320, -120, 0, 48, 0, 0};
constexpr HermiteEnergy kCurvatureEnergy{720, -360, 60, 192, -36, 9};

/// The terms of the closed formulation: the lengths h of the two intervals next to the
/// connection, the squared speeds q and the speeds s of the two targets, and the ratios
/// rho = sqrt(h1 / h2) and mu = h1 / h2 that balance the two sides.
struct ClosedTerms {
  // Kept by reference, so the terms must not outlive the energy set they were made from.
  // ComputeLocalOpti passes one of the two namespace constants, which last for the whole program.
  const HermiteEnergy& c;
  double h1, h2, q1, q2, s1, s2;
  double rho, rhoInv, mu, muInv;
};

// Divides by both lengths and takes square roots, so h1 and h2 must be positive; ComputeLocalOpti
// tests them first. For h1 = 4 and h2 = 1 this gives rho = 2, rhoInv = 0.5, mu = 4 and muInv =
// 0.25.
ClosedTerms MakeClosedTerms(const HermiteEnergy& c, double h1, double h2, double q1, double q2) {
  const double rho = std::sqrt(h1) / std::sqrt(h2);
  return {c, h1, h2, q1, q2, std::sqrt(q1), std::sqrt(q2), rho, 1 / rho, h1 / h2, h2 / h1};
}

/// The matrix of the closed formulation; its rows are those of the point, the first and the
/// second derivative of the common target.
QelMathMxNMatrix ClosedMatrix(const ClosedTerms& t) {
  const HermiteEnergy& c = t.c;
  const double h1 = t.h1, h2 = t.h2, q1 = t.q1, q2 = t.q2, s1 = t.s1, s2 = t.s2;
  const double rho = t.rho, rhoInv = t.rhoInv, mu = t.mu, muInv = t.muInv;
  QelMathMxNMatrix a(3, 3);
  // Row 0 is the energy's variation with the point, with h^5 as the weight of a side. That weight
  // cancels the length in the point term, so the two sides simply add up to twice c.pp.
  a.SetCoef(0, 0, 2 * c.pp);
  // Terms with a single first derivative are subtracted between the sides: the left interval ends
  // at the connection and the right one starts there, so the same derivative acts in opposite
  // senses. Terms in the point and second derivative keep their sign.
  a.SetCoef(0, 1, c.pd * (s1 * h1 - s2 * h2));
  a.SetCoef(0, 2, c.pa * (h1 * h1 * q1 + h2 * h2 * q2));
  // Row 1 is divided by sqrt(h1 * h2) and row 2 by h1 * h2, which turns the factors h1 and h2 into
  // rho and rhoInv, and their squares into mu and muInv. With h1 = 4 and h2 = 1, 4 / 2 = 2 and 16
  // / 4 = 4. The matrix is therefore not symmetric in general, and ClosedSecondMember must apply
  // the same row factors.
  a.SetCoef(1, 0, c.pd * (rho * s1 - rhoInv * s2));
  a.SetCoef(1, 1, c.dd * (rho * q1 * h1 + rhoInv * q2 * h2));
  a.SetCoef(1, 2, c.da * (rho * s1 * q1 * h1 * h1 - rhoInv * s2 * q2 * h2 * h2));
  a.SetCoef(2, 0, c.pa * (mu * q1 + muInv * q2));
  a.SetCoef(2, 1, c.da * (mu * s1 * q1 * h1 - muInv * s2 * q2 * h2));
  a.SetCoef(2, 2, c.aa * (mu * q1 * q1 * h1 * h1 + muInv * q2 * q2 * h2 * h2));
  return a;
}

/// The right side of the closed formulation along direction d, from what separates each side's
/// input record from its target.
void ClosedSecondMember(const ClosedTerms& t, const QelCCVCleanerV2Cx6PFS& leftInput,
                        const QelCCVCleanerV2Cx6TargetPFS& leftTarget,
                        const QelCCVCleanerV2Cx6PFS& rightInput,
                        const QelCCVCleanerV2Cx6TargetPFS& rightTarget, const QelMathVector& d,
                        double b[3]) {
  const HermiteEnergy& c = t.c;
  const double h1 = t.h1, h2 = t.h2, q1 = t.q1, q2 = t.q2, s1 = t.s1, s2 = t.s2;
  const double rho = t.rho, rhoInv = t.rhoInv, mu = t.mu, muInv = t.muInv;
  // Separations are target minus input, reduced to their component along d. For the second
  // derivative only the target's normal part counts, the same part that the optimised records
  // start from.
  const double p1 = (leftTarget._Pt - leftInput._Pt).Dot(d);
  const double p2 = (rightTarget._Pt - rightInput._Pt).Dot(d);
  const double f1 = (leftTarget._FirstDer - leftInput._FirstDer).Dot(d);
  const double f2 = (rightTarget._FirstDer - rightInput._FirstDer).Dot(d);
  const double a1 = (leftTarget._SndDerNormal - leftInput._SndDer).Dot(d);
  const double a2 = (rightTarget._SndDerNormal - rightInput._SndDer).Dot(d);
  // Row 1 of the matrix takes the point difference of the two sides: so does its right side.
  b[0] = c.pd * (h1 * f1 - h2 * f2) + c.pp * (p1 + p2) + c.pa * (h1 * h1 * a1 + h2 * h2 * a2);
  // The left side's share is rho * s1 * (pd * p1 + dd * h1 * f1 + da * h1^2 * a1), the same row
  // factor as in ClosedMatrix. On the right side the factor is negative and f2 brings a second
  // minus, so only the dd term stays positive.
  b[1] = c.dd * (rho * s1 * h1 * f1 + rhoInv * s2 * h2 * f2) +
         c.pd * (rho * s1 * p1 - rhoInv * s2 * p2) +
         c.da * (rho * s1 * h1 * h1 * a1 - rhoInv * s2 * h2 * h2 * a2);
  b[2] = c.da * (mu * q1 * h1 * f1 - muInv * q2 * h2 * f2) +
         c.pa * (mu * q1 * p1 + muInv * q2 * p2) +
         c.aa * (mu * q1 * h1 * h1 * a1 + muInv * q2 * h2 * h2 * a2);
}

// Points are traced over the scale and second derivatives times it.
void TraceVector(QelVyrOutput& out, const char* label, const QelMathVector& v) {
  out << label << v.GetX() << " " << v.GetY() << " " << v.GetZ() << std::endl;
}

void TraceLocalOptiInputs(QelVyrOutput& out, const QelCCVCleanerV2Cx6PFS& leftInput,
                          const QelCCVCleanerV2Cx6PFS& rightInput, double scale) {
  out << "ComputeLocalOpti Inputs: " << std::endl;
  for (const QelCCVCleanerV2Cx6PFS* input : {&leftInput, &rightInput}) {
    out << (input == &leftInput ? "PFS1 : " : "PFS2 : ") << std::endl;
    TraceVector(out, "_Pt : ", QelMathVector(input->_Pt) / scale);
    TraceVector(out, "_FirstDer : ", input->_FirstDer);
    TraceVector(out, "_SndDer : ", input->_SndDer * scale);
  }
}

void TraceSingularValues(QelVyrOutput& out, const QelMathMxNMatrix& a) {
  QelMathMxNMatrix u, v;
  double w[3] = {0, 0, 0};
  // A failed factorisation just drops the trace. The solution does not depend on it, since
  // ComputeLocalOpti solves the system separately.
  if (a.SVD(u, w, v) != 0) return;
  out << "w : " << w[0] << " " << w[1] << " " << w[2] << std::endl;
  for (int r = 0; r < 3; ++r) {
    out << "V : " << v.GetCoef(r, 0) << " | " << v.GetCoef(r, 1) << " | " << v.GetCoef(r, 2)
        << std::endl;
  }
  // Uses the same 1e-38 that ComputeLocalOpti hands to SolvePseudoInverse, so the two must change
  // together for the trace to match the solver. A zero singular value, as the tangent energy
  // produces, is shown with inverse 0 instead of infinity.
  const auto inverse = [](double value) { return value >= 1e-38 ? 1 / value : 0.0; };
  out << "~Inverses~w[0] =  " << inverse(w[0]) << " w[1] =  " << inverse(w[1])
      << " w[2] =  " << inverse(w[2]) << std::endl;
}

/// The solution along direction `index` (0 or 1), d: the moves of the point, the first and the
/// second derivative.
void TraceDirectionSolution(QelVyrOutput& out, int index, const double b[3], const double x[3],
                            const QelMathVector& d, double scale) {
  out << index << " ~~~~~~~~~~~~~~~~ Alignement Patern ~@~~@~~@~~@~~@~~@~~@~~@~~@~~@~~@~~@~~@~~@~"
      << index << std::endl;
  out << "Second Member " << b[0] / scale << " " << b[1] / scale << " " << b[2] / scale
      << std::endl;
  out << index << "SVDSolu : " << x[0] / scale << " " << x[1] / scale << " " << x[2] / scale
      << std::endl;
  TraceVector(out, "CombLinear : ", d * (x[0] / scale));
  // x[1] and x[2] are still relative to the speed and its square here. The actual moves of the two
  // sides come from multiplying them by s1 or s2, and by q1 or q2.
  TraceVector(out, "CombLinear1iUV : ", d * x[1]);
  TraceVector(out, "CombLinear2iUV : ", d * (x[2] * scale));
  out << "CombLinear Norms = " << std::abs(x[0]) / scale << " / " << std::abs(x[1]) << " / "
      << std::abs(x[2]) * scale << std::endl;
}

void TraceOptimised(QelVyrOutput& out, const QelCCVCleanerV2Cx6TargetPFS& o1,
                    const QelCCVCleanerV2Cx6TargetPFS& o2, double scale) {
  out << "Contraintes Optimisees" << std::endl;
  TraceVector(out, "Pt1  : ", QelMathVector(o1._Pt) / scale);
  TraceVector(out, "Fst1 : ", o1._FirstDer);
  TraceVector(out, "Scd1 : ", o1._SndDer * scale);
  TraceVector(out, "Pt2  : ", QelMathVector(o2._Pt) / scale);
  TraceVector(out, "Fst2 : ", o2._FirstDer);
  TraceVector(out, "Scd2 : ", o2._SndDer * scale);
}

/// The third derivative along d of one arc of a law, or null where the arc is past the law's.
std::unique_ptr<QelMathPolynomX> ThirdDerivativeAlong(const QelMathNurbsMultiForm& law, int arc,
                                                      const QelMathVector& d) {
  QelMathPolynomX *x = nullptr, *y = nullptr, *z = nullptr, *w = nullptr;
  // An arc past the end gives null without a report, unlike a failed combination below. Callers
  // turn both into a false return.
  if (arc > law.GetKnotVector()->GetNumberOfArcs()) return nullptr;
  law.GetEquations(arc, 0, &x, &y, &z, &w);
  // The polynomials come back as raw pointers that this function must free. w is taken over too,
  // though only x, y and z enter the combination.
  std::unique_ptr<QelMathPolynomX> px(x), py(y), pz(z), pw(w);
  // Projecting on d first leaves one scalar polynomial to differentiate instead of three. From a
  // quintic arc the third derivative is of degree 2 at most.
  std::unique_ptr<QelMathPolynomX> along(
      Combination(px.get(), py.get(), pz.get(), d.GetX(), d.GetY(), d.GetZ()));
  if (!along) {
    QelVyrnull();
    return nullptr;
  }
  return std::unique_ptr<QelMathPolynomX>(ThirdDeriv(along.get()));
}

}  // namespace

// ---- The local optimisation of one pair of bounds ----

int QelCCVCleanerV2Cx6::ComputeLocalOpti(int i, double& leftLow, double& leftBound,
                                         double& leftHigh, const QelCCVCleanerV2Cx6PFS& leftInput,
                                         const QelCCVCleanerV2Cx6TargetPFS& leftTarget,
                                         double leftLength, double& rightLow, double& rightBound,
                                         double& rightHigh, const QelCCVCleanerV2Cx6PFS& rightInput,
                                         const QelCCVCleanerV2Cx6TargetPFS& rightTarget,
                                         double rightLength, const int innerFlags[2],
                                         int markerMode, QelMathNurbsMultiForm*& leftLaw,
                                         QelMathNurbsMultiForm*& rightLaw) {
  // Reports a non-zero code on its way out. The integrated path and FinishLocalOpti return plain
  // codes, so their results are passed through here as well.
  const auto hook = [](int code) {
    if (code) QelCCVCleanerV2Cx6ReturnCode(code);
    return code;
  };
  // Older levels keep the integrated formulation unless _ForceLocalOpti3Level is set, so a change
  // to the closed formulas below does not alter their results.
  if (Level() < QelVyrVersionLevel_CleanCurve_LocalOpti3 && _ForceLocalOpti3Level == 0) {
    return hook(ComputeLocalOptiIntegrated(i, leftLow, leftBound, leftHigh, leftInput, leftTarget,
                                           leftLength, rightLow, rightBound, rightHigh, rightInput,
                                           rightTarget, rightLength, innerFlags, markerMode,
                                           leftLaw, rightLaw));
  }
  QelCCVCleanerV2Cx6TargetPFS o1 = leftTarget, o2 = rightTarget;
  // The optimisation moves only the normal part of the second derivative. The tangential part must
  // stay out until the new tangent is known, because RestoreTangentialAcceleration adds it along
  // that tangent.
  o1._SndDer = leftTarget._SndDerNormal;
  o2._SndDer = rightTarget._SndDerNormal;
  // Work goes on in copies, so an early return leaves the caller's bounds as they were;
  // FinishLocalOpti writes them back.
  double bound1 = leftBound, bound2 = rightBound;
  const double scale = _Tolerance->GetScale();
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (TraceLevel() >= 4) TraceLocalOptiInputs(out, leftInput, rightInput, scale);

  const double h1 = leftHigh - bound1, h2 = bound2 - rightLow;
  const double q1 = CompensatedSquareNorm(leftTarget._FirstDer);
  const double q2 = CompensatedSquareNorm(rightTarget._FirstDer);
  const double s1 = std::sqrt(q1), s2 = std::sqrt(q2);
  const double epsilon = _Tolerance->GetZeroRatio();
  // Both speeds and both lengths are needed as divisors later on. The negated comparisons also
  // reject a length that is not a number, which `h1 <= 0` would let through.
  if (s1 < epsilon || s2 < epsilon || !(h1 > 0) || !(h2 > 0)) return hook(1);
  // With _LevelContToImprove at 1 the second derivative is free and its row of the system is
  // empty. Otherwise the full energy also fixes a common move of the second derivative.
  const ClosedTerms terms =
      MakeClosedTerms(_LevelContToImprove == 1 ? kTangentEnergy : kCurvatureEnergy, h1, h2, q1, q2);
  // The matrix does not depend on the direction, so it is built once and reused in the loop; only
  // the right side changes with d.
  const QelMathMxNMatrix a = ClosedMatrix(terms);
  if (TraceLevel() >= 4) CheckMatrixConditioning(*_Tolerance, a, 9, 0);
  if (TraceLevel() >= 5) TraceSingularValues(out, a);

  // The plane normal to the mean tangent holds the two directions of the optimisation.
  const QelMathPlane plane(leftTarget._Pt, (leftTarget._FirstDer + rightTarget._FirstDer) / 2);
  QelMathVector directions[2];
  plane.GetDirections(directions[0], directions[1]);
  for (const QelMathVector& d : directions) {
    double b[3];
    // Reads the untouched targets and not o1 or o2, so the move already made along the first
    // direction does not enter the system of the second.
    ClosedSecondMember(terms, leftInput, leftTarget, rightInput, rightTarget, d, b);
    double x[3];
    // Nothing has been handed back yet at this point: the caller's laws and bounds are unchanged
    // when a solution cannot be found.
    if (!SolvePseudoInverse(a, b, 1e-38, x)) return hook(1);
    if (TraceLevel() >= 4)
      TraceDirectionSolution(out, &d == &directions[0] ? 0 : 1, b, x, d, scale);
    // One and the same x[0] moves both points, so the gap between them, if there is one, is
    // neither opened nor closed by the optimisation.
    o1._Pt = o1._Pt + d * x[0];
    o2._Pt = o2._Pt + d * x[0];
    // Moves of the derivatives are scaled by speed and squared speed, so both sides turn alike
    // despite different parametrisations. With s1 = 2, s2 = 3 and x[1] = 0.1 the first derivatives
    // move by 0.2 and 0.3 along d, a tenth of the speed on either side.
    o1._FirstDer = o1._FirstDer + d * (s1 * x[1]);
    o2._FirstDer = o2._FirstDer + d * (s2 * x[1]);
    o1._SndDer = o1._SndDer + d * (q1 * x[2]);
    o2._SndDer = o2._SndDer + d * (q2 * x[2]);
  }
  // Must follow the loop over both directions, since it reads the final first derivative.
  RestoreTangentialAcceleration(leftTarget, s1, true, o1);
  RestoreTangentialAcceleration(rightTarget, s2, true, o2);
  if (TraceLevel() >= 4) TraceOptimised(out, o1, o2, scale);
  return hook(FinishLocalOpti(i, leftLow, bound1, leftHigh, leftInput, o1, rightLow, bound2,
                              rightHigh, rightInput, o2, innerFlags, markerMode, leftLaw, rightLaw,
                              leftBound, rightBound, false));
}

// Puts the target's tangential acceleration back along the optimised tangent, with its signed
// length unchanged. `speed` is the norm of the target's own first derivative and must not be zero;
// both callers reject small speeds before they get here.
void QelCCVCleanerV2Cx6::RestoreTangentialAcceleration(
    const QelCCVCleanerV2Cx6TargetPFS& target, double speed, bool compensated,
    QelCCVCleanerV2Cx6TargetPFS& optimised) const {
  const double norm =
      compensated ? CompensatedNorm(optimised._FirstDer) : optimised._FirstDer.Norm();
  // Without a first derivative there is no direction to add along, so the second derivative keeps
  // its normal part alone.
  if (!(norm > 0)) return;
  const QelMathVector tangent = target._FirstDer / speed;
  const double dot = compensated ? CompensatedDot(target._SndDerTangent, tangent)
                                 : target._SndDerTangent.Dot(tangent);
  // Divided by the norm because the next line multiplies by the full first derivative, not by a
  // unit vector. A tangential part of 6 and a new speed of 3 give along = 2, and 2 times a vector
  // of length 3 restores 6.
  const double along = dot / norm;
  optimised._SndDer = optimised._SndDer + optimised._FirstDer * along;
}

// Common end of both formulations: builds the final laws from the optimised records, measures them
// and writes back the bounds. The laws passed in are deleted and replaced, so the caller must hold
// no other pointer to them.
int QelCCVCleanerV2Cx6::FinishLocalOpti(
    int i, double& leftLow, double& bound1, double& leftHigh,
    const QelCCVCleanerV2Cx6PFS& leftInput, const QelCCVCleanerV2Cx6TargetPFS& o1, double& rightLow,
    double& bound2, double& rightHigh, const QelCCVCleanerV2Cx6PFS& rightInput,
    const QelCCVCleanerV2Cx6TargetPFS& o2, const int innerFlags[2], int markerMode,
    QelMathNurbsMultiForm*& leftLaw, QelMathNurbsMultiForm*& rightLaw, double& leftBound,
    double& rightBound, bool sampled) {
  const int n = _CCVToClean->GetNumberOfCurves();
  // The successor of the last curve is the first one: with n = 4, i = 3 gives j = 0.
  const int j = i == n - 1 ? 0 : i + 1;
  delete leftLaw;
  delete rightLaw;
  // Cleared before the rebuild so that a law that could not be built shows up as null below, not
  // as a dangling pointer.
  leftLaw = rightLaw = nullptr;
  ComputeDeformationLaw(i, true, innerFlags[0], 1, leftLow, bound1, leftHigh, leftInput, o1,
                        markerMode == 1, leftLaw, nullptr);
  ComputeDeformationLaw(j, true, innerFlags[1], 0, rightLow, bound2, rightHigh, rightInput, o2,
                        markerMode == 1, rightLaw, nullptr);
  if (!leftLaw || !_LeftCurve || !_RightCurve) {
    QelVyrnull();
    return 1;
  }
  const double budget = _TolApprox + _TolDeform;
  // Keeps the error slot inside the history even when the iteration index runs past it.
  // _IterationCount must be at least 1, because std::clamp needs its lower limit not to exceed the
  // upper one.
  const int k = std::clamp(_IterationIndex, 0, _IterationCount - 1);
  int result = 0;
  double& leftError = _Errors1[k];
  if (sampled) {
    // The sign of the step tells the measuring method which side it is on: positive from bound1 up
    // to leftHigh, negative from bound2 down to rightLow.
    ComputeLawDeformationSampled(*leftLaw, _LeftCurve, o1._FirstDer, 50, (leftHigh - bound1) / 50,
                                 bound1, leftError, innerFlags[0]);
  } else {
    ComputeLawDeformation(*leftLaw, _LeftCurve, o1._FirstDer, bound1, leftError, innerFlags[0], 1);
  }
  // Going over budget is not a failure. The right side is still measured, and laws and bounds are
  // handed back with code 3 for the caller to judge.
  if (leftError > budget) result = 3;
  // Tested only after the left side, so code 300 leaves the left law built and its error already
  // stored in _Errors1.
  if (!rightLaw) {
    QelVyrnull();
    return 300;
  }
  double& rightError = _Errors2[k];
  if (sampled) {
    ComputeLawDeformationSampled(*rightLaw, _RightCurve, o2._FirstDer, 50,
                                 -(bound2 - rightLow) / 50, bound2, rightError, innerFlags[1]);
  } else {
    ComputeLawDeformation(*rightLaw, _RightCurve, o2._FirstDer, bound2, rightError, innerFlags[1],
                          0);
  }
  if (rightError > budget) result = 3;
  // The caller's bounds change only here, which keeps them as they were for codes 1 and 300.
  leftBound = bound1;
  rightBound = bound2;
  return result;
}

// ---- The integrated formulation ----

/// The working data of the integrated formulation, per side k (0 left, 1 right): the curve, its
/// input and target records, its law interval, the weight h^5 of its energy, the speed of its
/// target and its base law, to the target with the normal part of its second derivative.
struct QelCCVCleanerV2Cx6::IntegratedSides {
  int curves[2];
  const QelCCVCleanerV2Cx6PFS* inputs[2];
  const QelCCVCleanerV2Cx6TargetPFS* targets[2];
  // Addresses of the caller's variables and of the local bounds in ComputeLocalOptiIntegrated, so
  // the struct must not leave that call.
  double* lows[2];
  double* bounds[2];
  double* highs[2];
  const int* innerFlags;
  double weights[2] = {0, 0};
  double speeds[2] = {0, 0};
  std::unique_ptr<QelMathNurbsMultiForm> base[2]{};

  /// The arc next to the connection carries the law: the last of the left law, which is its
  /// second when the law has three stations, and the first of the right one. With Priority a law
  /// has two stations whatever its flag, and so a single arc.
  int ActiveArc(int k) const { return k == 0 ? base[0]->GetKnotVector()->GetNumberOfArcs() : 1; }
};

// Below `QelVyrVersionLevel_CleanCurve_LocalOpti2` the two intervals are balanced in estimated
// length, and from `QelVyrVersionLevel_CleanCurve_SmallArcs` the bounds snapped to nodes.
void QelCCVCleanerV2Cx6::BalanceIntervals(double leftLow, double& bound1, double leftHigh,
                                          double leftLength, double rightLow, double& bound2,
                                          double rightHigh, double rightLength,
                                          const int innerFlags[2]) {
  // Estimates the length between bound and connection as if the speed were constant along the
  // curve, so neither parameter range may be empty.
  const double l1 = leftLength / (leftHigh - leftLow) * (leftHigh - bound1);
  const double l2 = rightLength / (rightHigh - rightLow) * (bound2 - rightLow);
  // Only the longer side is cut back, towards the connection. Take both ranges as [0, 1], lengths
  // 10 and 20, bound1 = 0.6 and bound2 = 0.5: then l1 = 4, l2 = 10, and bound2 becomes 1 / 20 * 4
  // = 0.2.
  if (l2 > l1) bound2 = rightLow + (rightHigh - rightLow) / rightLength * l1;
  if (l1 > l2) bound1 = leftHigh - (leftHigh - leftLow) / leftLength * l2;
  if (Level() < QelVyrVersionLevel_CleanCurve_SmallArcs) return;
  const auto mode = [&](int flag) {
    return flag == 0 && Level() >= QelVyrVersionLevel_CleanCurve_SmallCurves2
               ? QelCurvesImprovementUtilities::kLeaveEnds
               : QelCurvesImprovementUtilities::kAvoidEnds;
  };
  // Snapping comes after the balancing, so the final lengths may differ again a little. In the
  // other order the balancing would move the bounds off the nodes.
  QelCurvesImprovementUtilities::SnapNode(_Factory, Level(), _LeftCurve, bound1,
                                          mode(innerFlags[0]));
  QelCurvesImprovementUtilities::SnapNode(_Factory, Level(), _RightCurve, bound2,
                                          mode(innerFlags[1]));
}

// The base laws of both sides. False when one cannot be built; an error of the law is raised.
bool QelCCVCleanerV2Cx6::BuildBaseLaws(IntegratedSides& sides) {
  for (int k = 0; k < 2; ++k) {
    QelCCVCleanerV2Cx6TargetPFS goal = *sides.targets[k];
    goal._SndDer = sides.targets[k]->_SndDerNormal;
    QelMathNurbsMultiForm* law = nullptr;
    std::unique_ptr<QelError> error;
    ComputeDeformationLaw(sides.curves[k], true, sides.innerFlags[k], k == 0 ? 1 : 0,
                          *sides.lows[k], *sides.bounds[k], *sides.highs[k], *sides.inputs[k], goal,
                          1, law, &error);
    // The law gets its owner before the error is thrown, so it is freed when the exception
    // unwinds.
    sides.base[k].reset(law);
    if (error) error->Throw();
    if (!law) return false;
  }
  return true;
}

// The third derivatives along d, on the active arc of side k, of the laws of a unit change of
// each member of the end record (point, first and second derivative), scaled by 1, s and s^2.
bool QelCCVCleanerV2Cx6::UnitChangeThirdDerivatives(const IntegratedSides& sides, int k,
                                                    const QelMathVector& d,
                                                    std::unique_ptr<QelMathPolynomX> (&q)[3]) {
  // The scales match the way ComputeLocalOptiIntegrated applies the solution, with s for the first
  // derivative and s * s for the second. A speed of 2 gives weights 1, 2 and 4.
  const double s = sides.speeds[k];
  const double w[3] = {1, s, s * s};
  const int arc = sides.ActiveArc(k);
  for (int v = 0; v < 3; ++v) {
    // Starting from the input record and moving one member by d makes the law describe that change
    // alone. The same bounds and flag as in BuildBaseLaws are needed, so that its arcs match those
    // of the base law.
    QelCCVCleanerV2Cx6TargetPFS moved;
    moved._Pt = sides.inputs[k]->_Pt;
    moved._FirstDer = sides.inputs[k]->_FirstDer;
    moved._SndDer = sides.inputs[k]->_SndDer;
    if (v == 0) moved._Pt = moved._Pt + d;
    if (v == 1) moved._FirstDer = moved._FirstDer + d;
    if (v == 2) moved._SndDer = moved._SndDer + d;
    QelMathNurbsMultiForm* unitLaw = nullptr;
    ComputeDeformationLaw(sides.curves[k], true, sides.innerFlags[k], k == 0 ? 1 : 0,
                          *sides.lows[k], *sides.bounds[k], *sides.highs[k], *sides.inputs[k],
                          moved, 1, unitLaw, nullptr);
    std::unique_ptr<QelMathNurbsMultiForm> owned(unitLaw);
    if (!owned) return false;
    q[v] = ThirdDerivativeAlong(*owned, arc, d);
    if (!q[v]) return false;
    std::vector<double> scaled(q[v]->GetCoefficients(),
                               q[v]->GetCoefficients() + q[v]->GetDegree() + 1);
    for (double& coefficient : scaled) coefficient *= w[v];
    q[v]->SetCoefficients(q[v]->GetDegree(), scaled.data());
  }
  return true;
}

// Adds side k's share of the normal equations along d: the weighted integrals over its active
// arc of the products of the unit changes' third derivatives (m) and of those with the base
// law's (r).
bool QelCCVCleanerV2Cx6::AddIntegratedSide(const IntegratedSides& sides, int k,
                                           const QelMathVector& d, QelMathMxNMatrix& m,
                                           double r[3]) {
  const int arc = sides.ActiveArc(k);
  // The base law and the three unit laws are fetched before anything is added, so a false return
  // leaves m and r without a partial share from this side.
  std::unique_ptr<QelMathPolynomX> b = ThirdDerivativeAlong(*sides.base[k], arc, d);
  if (!b) return false;
  double lo = 0, hi = 0;
  sides.base[k]->GetKnotVector()->GetInternalExtremities(arc, lo, hi);
  std::unique_ptr<QelMathPolynomX> q[3];
  if (!UnitChangeThirdDerivatives(sides, k, d, q)) return false;
  const double weight = sides.weights[k];
  for (int v = 0; v < 3; ++v) {
    std::unique_ptr<QelMathPolynomX> bq(Product(b.get(), q[v].get()));
    // The arc polynomials run from 0 in their own parameter, so only the width hi - lo of the arc
    // matters.
    r[v] += weight * bq->Integrate(0, hi - lo);
    // The products are symmetric, so half of them are integrated and mirrored. Sums go on top of
    // what m holds, so the caller must start from zeros before the first side.
    for (int l = 0; l <= v; ++l) {
      std::unique_ptr<QelMathPolynomX> qq(Product(q[v].get(), q[l].get()));
      const double value = m.GetCoef(v, l) + weight * qq->Integrate(0, hi - lo);
      m.SetCoef(v, l, value);
      m.SetCoef(l, v, value);
    }
  }
  return true;
}

// Finds the same moves as the closed formulas by building laws for unit changes and integrating
// their products, without assuming the shape of the law. The codes it returns are reported by
// ComputeLocalOpti.
int QelCCVCleanerV2Cx6::ComputeLocalOptiIntegrated(
    int i, double& leftLow, double& leftBound, double& leftHigh,
    const QelCCVCleanerV2Cx6PFS& leftInput, const QelCCVCleanerV2Cx6TargetPFS& leftTarget,
    double leftLength, double& rightLow, double& rightBound, double& rightHigh,
    const QelCCVCleanerV2Cx6PFS& rightInput, const QelCCVCleanerV2Cx6TargetPFS& rightTarget,
    double rightLength, const int innerFlags[2], int markerMode, QelMathNurbsMultiForm*& leftLaw,
    QelMathNurbsMultiForm*& rightLaw) {
  const int n = _CCVToClean->GetNumberOfCurves();
  const int j = i == n - 1 ? 0 : i + 1;
  double bound1 = leftBound, bound2 = rightBound;
  // Has to run before the lengths h and the base laws are computed, since all of them depend on
  // the final bounds.
  if (Level() < QelVyrVersionLevel_CleanCurve_LocalOpti2) {
    BalanceIntervals(leftLow, bound1, leftHigh, leftLength, rightLow, bound2, rightHigh,
                     rightLength, innerFlags);
  }
  IntegratedSides sides{{i, j},
                        {&leftInput, &rightInput},
                        {&leftTarget, &rightTarget},
                        {&leftLow, &rightLow},
                        {&bound1, &bound2},
                        {&leftHigh, &rightHigh},
                        innerFlags};
  const double h[2] = {leftHigh - bound1, bound2 - rightLow};
  // The integral of a squared third derivative over a length h goes with h^-6 * h = h^-5.
  // Multiplying by h^5 removes that, so a short side does not outweigh a long one; h = 2 gives a
  // weight of 32.
  sides.weights[0] = std::pow(h[0], 5);
  sides.weights[1] = std::pow(h[1], 5);
  const bool stable = Level() >= QelVyrVersionLevel_CleanCurve_DataReductionStability1;
  sides.speeds[0] = stable ? CompensatedNorm(leftTarget._FirstDer) : leftTarget._FirstDer.Norm();
  sides.speeds[1] = stable ? CompensatedNorm(rightTarget._FirstDer) : rightTarget._FirstDer.Norm();
  const double epsilon = _Tolerance->GetZeroRatio();
  if (sides.speeds[0] < epsilon || sides.speeds[1] < epsilon) return 1;
  if (!BuildBaseLaws(sides)) return 1;

  QelCCVCleanerV2Cx6TargetPFS o1 = leftTarget, o2 = rightTarget;
  o1._SndDer = leftTarget._SndDerNormal;
  o2._SndDer = rightTarget._SndDerNormal;
  QelCCVCleanerV2Cx6TargetPFS* optimised[2] = {&o1, &o2};
  const QelMathPlane plane(leftTarget._Pt, (leftTarget._FirstDer + rightTarget._FirstDer) / 2);
  QelMathVector directions[2];
  plane.GetDirections(directions[0], directions[1]);
  // This cut-off decides which singular values count as zero, so near-singular systems can get
  // different moves on the two sides of this level.
  const double cutOff = Level() < QelVyrVersionLevel_CleanCurve_CCVCleanerStability6 ? 1e-6 : 1e-38;
  for (const QelMathVector& d : directions) {
    QelMathMxNMatrix m(3, 3);
    double r[3] = {0, 0, 0};
    for (int k = 0; k < 2; ++k) {
      // Both sides go into the same system because they share the three unknowns; solving them one
      // by one would move the two targets apart.
      if (!AddIntegratedSide(sides, k, d, m, r)) return 1;
    }
    if (TraceLevel() >= 4) CheckMatrixConditioning(*_Tolerance, m, 6, 0);
    double x[3];
    if (!SolvePseudoInverse(m, r, cutOff, x)) return 1;
    for (int k = 0; k < 2; ++k) {
      const double s = sides.speeds[k];
      optimised[k]->_Pt = optimised[k]->_Pt + d * x[0];
      optimised[k]->_FirstDer = optimised[k]->_FirstDer + d * (s * x[1]);
      optimised[k]->_SndDer = optimised[k]->_SndDer + d * (s * s * x[2]);
    }
  }
  RestoreTangentialAcceleration(leftTarget, sides.speeds[0], stable, o1);
  RestoreTangentialAcceleration(rightTarget, sides.speeds[1], stable, o2);
  const bool sampled = Level() < QelVyrVersionLevel_CleanCurve_SmallCurves2;
  return FinishLocalOpti(i, leftLow, bound1, leftHigh, leftInput, o1, rightLow, bound2, rightHigh,
                         rightInput, o2, innerFlags, markerMode, leftLaw, rightLaw, leftBound,
                         rightBound, sampled);
}

}  // namespace galvorn
