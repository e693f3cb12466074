#include <cmath>
#include <memory>
#include <vector>

#include "curve/editing/similar/similar_state.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/eval_command.h"
#include "galvorn/platform/stream/levels.h"

// The preparation of a similar-curve run: the base multiform of a chain, its end values, and the
// end conditions that the deformation must reach.

namespace galvorn::similar {

Epsilons EpsilonsOf(const QelTolerance& tolerance) {
  return {tolerance.GetNoiseLength(), tolerance.GetZeroRatio(), tolerance.GetSquaredZeroLength(),
          tolerance.GetResolution()};
}

int ComputeSupportSurface(State& state) {
  if (state.similar2D != 1) return 0;
  QelSurface* support = nullptr;
  for (int i = 1; i <= state.curves.Size(); ++i) {
    const auto* pcurve = QelCast<QelPCurve>(state.curves[i]);
    QelSurface* surface = pcurve ? pcurve->GetSupport() : nullptr;
    if (i == 1) {
      support = surface;
    } else if (surface != support) {
      return QelFrFSimilarCurve::kSeveralSupports;
    }
  }
  state.support = support;
  return 0;
}

namespace {

QelSoftwareConfiguration* DeployedConfiguration(const State& state) {
  return state.level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13
             ? state.configuration.GetSoftwareConfiguration()
             : nullptr;
}

/// The multiform of one curve of the chain, in its own direction. A NURBS curve that is not
/// rational is read as it is; any other, rational ones included so that their weights survive, is
/// fitted first.
std::unique_ptr<QelFrFNurbsMultiForm> PieceOf(const State& state, QelGeoFactory* factory, int i) {
  const QelCurve* curve = state.curves[i];
  if (!curve) QelVyrRaiseNull();
  const QelCrvLimits* limits = state.limits[i];
  const Epsilons eps = EpsilonsOf(*state.tolerance);
  QelSoftwareConfiguration* configuration = DeployedConfiguration(state);

  const auto* nurbs = QelCast<QelNurbsCurve>(curve);
  if (nurbs && !nurbs->IsRational()) {
    const bool honourLimits = state.level >= QelVyrVersionLevel_SimilarCurve_DelireSansLimite;
    return std::make_unique<QelFrFNurbsMultiForm>(configuration, nurbs,
                                                  honourLimits ? limits : nullptr, state.tolerance);
  }
  const QelCrvLimits fittingLimits = limits ? *limits : curve->GetLimits();
  const double tolerance =
      state.level >= QelVyrVersionLevel_SimilarCrv_TolLengthCrv ? eps.fitting : 0.1;
  const std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(
      QelCreateCrvFittingToNurbsCrv(factory, state.configuration.GetSoftwareConfiguration(), curve,
                                    fittingLimits, tolerance, 0, QelSkillAdvanced));
  if (state.similar2D != 1) fitting->Set3DOutput();
  fitting->SetLimits(fittingLimits);
  fitting->Run();
  QelCurve* fitted = nullptr;
  if (state.similar2D == 1) {
    fitted = fitting->GetPNurbs();
  } else {
    fitted = fitting->GetNurbsCurve();
  }
  if (!fitted) QelVyrRaiseNull();
  const QelTemporary<QelCurve> owned(fitted);
  return std::make_unique<QelFrFNurbsMultiForm>(configuration, fitted, nullptr, state.tolerance);
}

/// The largest distance from the end of a piece to the start of the next.
double ComputeMaxGapBetweenCurves(const State& state, QelGeoFactory* factory) {
  if (state.pieces.size() < 2) return 0.0;
  const double resolution = factory->GetResolution(0);
  double squared = state.level >= QelVyrVersionLevel_SimilarCurve_DelireSansLimite
                       ? resolution * resolution
                       : QelMathInfinite;
  for (std::size_t i = 0; i + 1 < state.pieces.size(); ++i) {
    const QelFrFNurbsMultiForm& before = *state.pieces[i];
    const QelFrFNurbsMultiForm& after = *state.pieces[i + 1];
    const QelMathPoint& last = before.GetOneControlPoint(before.GetNumberOfCPsByForm());
    const QelMathPoint& first = after.GetOneControlPoint(1);
    squared = std::max(squared, (first - last).SquareNorm());
  }
  return std::sqrt(squared);
}

}  // namespace

int CreateMultiFormFromSetOfCurve(State& state, QelGeoFactory* factory) {
  if (!factory) {
    QelVyrnull();
    return QelFrFSimilarCurve::kBadInput;
  }
  if (state.curveCount < 1 || state.limits.Size() != state.curveCount ||
      state.orientations.Size() != state.curveCount || state.curves.Size() != state.curveCount) {
    return QelFrFSimilarCurve::kBadInput;
  }
  state.pieces.clear();
  for (int i = 1; i <= state.curveCount; ++i) {
    std::unique_ptr<QelFrFNurbsMultiForm> piece = PieceOf(state, factory, i);
    if (state.orientations[i] == -1) piece->Invert();
    if (piece->GetDegree() < state.degree) piece->SetDegree(state.degree);
    state.pieces.push_back(std::move(piece));
  }

  const Epsilons eps = EpsilonsOf(*state.tolerance);
  const double gap = ComputeMaxGapBetweenCurves(state, factory);
  const double gapThreshold =
      state.level >= QelVyrVersionLevel_Sweep_XScaleSimilarCurve ? 100 * eps.fitting : 0.1;
  const int result = gap > gapThreshold ? 2 : 0;

  std::vector<const QelFrFNurbsMultiForm*> pieces;
  for (const auto& piece : state.pieces) pieces.push_back(piece.get());
  auto joined = std::make_unique<QelFrFNurbsMultiForm>(
      DeployedConfiguration(state), pieces.data(), static_cast<int>(pieces.size()),
      std::max(1.01 * gap, eps.length), state.tolerance);
  if (!state.multiformGivenByUser) delete state.multiform;
  state.multiform = joined.release();
  return result;
}

namespace {

/// A vector of space at a place of the support, as a vector of its parameters.
QelMathVector ExpressTgtForm2DSingle(const State& state, const QelMathVector& vector,
                                     const QelMathPoint& place) {
  if (!state.support) QelVyrRaiseNull();
  QelMathVector su, sv;
  state.support->EvalFirstDeriv(QelSurParam(place[0], place[1]), su, sv);
  QelMathVector normal = su.Cross(sv);
  normal.NormalizeOrZero();
  const QelMathVector projected = vector - normal * vector.Dot(normal);
  if (state.level < QelVyrVersionLevel_SimilarCurve_NormFirstDerivIn2D) {
    return {su.Dot(projected), sv.Dot(projected), 0.0};
  }
  // The exact decomposition on the two derivatives.
  const double suNorm = su.Norm(), svNorm = sv.Norm();
  const QelMathVector u = su.Normalized(), v = sv.Normalized();
  const QelMathVector w = normal.Cross(u).Normalized();
  const double vw = v.Dot(w);
  if (suNorm == 0.0 || svNorm == 0.0 || vw == 0.0) return {1.0, 0.0, 0.0};
  const double b = projected.Dot(w) / vw;
  const double a = projected.Dot(u) - b * v.Dot(u);
  return {a / suNorm, b / svNorm, 0.0};
}

void ExpressTgtForm2D(State& state) {
  const bool newer = state.level >= QelVyrVersionLevel_SimilarCurve_2DModeTangent_NeverWorkedBefore;
  const int ends[2] = {kStart, kEnd};
  for (int side = 0; side < 2; ++side) {
    const bool imposed = (state.tangentBits & ends[side]) != 0;
    if (newer && imposed) {
      state.targetTangents[side] =
          ExpressTgtForm2DSingle(state, state.targetTangents[side], state.targetPoints[side]);
    }
  }
  if (newer) return;
  if (state.basePoints[0] == QelMathPoint() && state.basePoints[1] == QelMathPoint()) return;
  for (int side = 0; side < 2; ++side) {
    state.baseTangents[side] =
        ExpressTgtForm2DSingle(state, state.baseTangents[side], state.basePoints[side]);
  }
}

/// The third derivatives of the first form at both ends, by its own evaluation.
void ReadThirdDerivatives(State& state) {
  const QelFrFNurbsMultiForm& mf = *state.multiform;
  const QelKnotVector& knots = *mf.GetKnotVector();
  const double ends[2] = {knots.GetFirstKnot(), knots.GetLastKnot()};
  for (int side = 0; side < 2; ++side) {
    QelMathPoint point;
    QelMathVector d1, d2;
    mf.EvalAtParameter(ends[side], QelEvalUpToOrder(3), &point, &d1, &d2, &state.baseThirds[side]);
  }
}

/// The base values at the ends, from the end poles and spans of the first form.
int ComputeBaseValues(State& state) {
  const QelFrFNurbsMultiForm& mf = *state.multiform;
  const QelKnotVector& knots = *mf.GetKnotVector();
  const int p = mf.GetDegree();
  const int m = mf.GetNumberOfCPsByForm();
  const int n = knots.GetNumberOfKnots();
  const auto pole = [&](int i) { return mf.GetOneControlPoint(i + 1); };  // P0 ... Pm-1
  const auto fromEnd = [&](int i) { return mf.GetOneControlPoint(m - i); };
  const double h0 = knots.GetKnotValue(2) - knots.GetKnotValue(1);
  const double h1 = knots.GetKnotValue(n) - knots.GetKnotValue(n - 1);

  state.basePoints[0] = pole(0);
  state.basePoints[1] = fromEnd(0);
  state.baseTangents[0] = (pole(1) - pole(0)) * (p / h0);
  state.baseTangents[1] = (fromEnd(0) - fromEnd(1)) * (p / h1);

  state.baseSeconds[0] = state.baseSeconds[1] = QelMathVector();
  if (state.curvatureBits != 0 && p >= 2) {
    const double hStart = n > 2 && knots.GetKnotMultiplicity(2) == 1
                              ? knots.GetKnotValue(3) - knots.GetKnotValue(1)
                              : h0;
    const double hEnd = n > 2 && knots.GetKnotMultiplicity(n - 1) == 1
                            ? knots.GetKnotValue(n) - knots.GetKnotValue(n - 2)
                            : h1;
    const double k = p * (p - 1.0);
    state.baseSeconds[0] = ((pole(2) - pole(1)) / hStart - (pole(1) - pole(0)) / h0) * (k / h0);
    state.baseSeconds[1] =
        ((fromEnd(2) - fromEnd(1)) / hEnd - (fromEnd(1) - fromEnd(0)) / h1) * (k / h1);
  }

  state.baseThirds[0] = state.baseThirds[1] = QelMathVector();
  if (state.torsionBits != 0 && p >= 3) {
    // Below degree 3 the third derivative is null. Above, the end poles give it only where the
    // knots next to the ends are at least triple.
    const bool triple = knots.GetKnotMultiplicity(2) >= 3 && knots.GetKnotMultiplicity(n - 1) >= 3;
    if (triple) {
      const double k = p * (p - 1.0) * (p - 2.0);
      state.baseThirds[0] =
          ((pole(3) - pole(0)) - (pole(2) - pole(1)) * 3.0) * (k / (h0 * h0 * h0));
      state.baseThirds[1] =
          ((fromEnd(0) - fromEnd(3)) - (fromEnd(1) - fromEnd(2)) * 3.0) * (k / (h1 * h1 * h1));
    } else if (ThirdDerivativesInUnits(state)) {
      // The displacement of degree 7 lies on any knots of that degree: only the base's third
      // derivative was missing, which its own evaluation gives.
      ReadThirdDerivatives(state);
    } else {
      QelVyrOutput::GetOut() << " EvalThirdDerivative non available on MultiForm " << std::endl;
      // Below the level that holds the displacement exactly the run went on from targets it had
      // not prepared, and answered success with ends that met none of them.
      if (HoldsDisplacementExactly(state)) QelVyrRaiseNull();
      QelVyrnull();
      return 0;
    }
  }
  return 1;
}

/// Whether the multiform holds a polynomial of the displacement's degree, on which the end values
/// are reached exactly. Below the level only a displacement of degree 5 or more was checked, and
/// a lower one was fitted onto too low a degree by least squares, missing the ends it was built
/// for; from it a chain's own multiform is raised to the degree (a rerun with new impositions
/// keeps the multiform of the first), and a given one of a lower degree is refused.
bool HoldsDegree(State& state) {
  QelFrFNurbsMultiForm& mf = *state.multiform;
  if (mf.GetDegree() >= state.degree) return true;
  if (!HoldsDisplacementExactly(state)) return state.degree < 5;
  if (state.multiformGivenByUser) return false;
  mf.SetDegree(state.degree);
  return true;
}

/// The end values of a rational given multiform, which its end poles do not give: its own
/// derivatives there, and those of its weight function W, which the displacement is multiplied
/// by before it is spread on the poles.
void ComputeRationalBaseValues(State& state) {
  const QelFrFNurbsMultiForm& mf = *state.multiform;
  const QelKnotVector& knots = *mf.GetKnotVector();
  const int count = mf.GetNumberOfCPsByForm();
  std::vector<QelMathPoint> weights(count);
  for (int i = 0; i < count; ++i) weights[i] = QelMathPoint(mf.GetOneWeight(i + 1), 0.0, 0.0);
  const QelFrFNurbsMultiForm weight(nullptr, weights.data(), 0, knots, 3, 1, nullptr,
                                    state.tolerance);
  const double ends[2] = {knots.GetFirstKnot(), knots.GetLastKnot()};
  for (int side = 0; side < 2; ++side) {
    QelMathPoint point, w0;
    QelMathVector d[3], w[3];
    mf.EvalAtParameter(ends[side], QelEvalUpToOrder(3), &point, &d[0], &d[1], &d[2]);
    weight.EvalAtParameter(ends[side], QelEvalUpToOrder(3), &w0, &w[0], &w[1], &w[2]);
    state.basePoints[side] = point;
    state.baseTangents[side] = d[0];
    if (state.curvatureBits != 0) state.baseSeconds[side] = d[1];
    if (state.torsionBits != 0) state.baseThirds[side] = d[2];
    state.baseWeights[side][0] = w0[0];
    for (int k = 1; k <= 3; ++k) state.baseWeights[side][k] = w[k - 1][0];
  }
}

/// Non-imposed targets take the base values; imposed tangents point as the base does.
void DefaultTargets(State& state) {
  const int ends[2] = {kStart, kEnd};
  for (int side = 0; side < 2; ++side) {
    const int bit = ends[side];
    if (!(state.pointBits & bit)) state.targetPoints[side] = state.basePoints[side];
    if (!(state.tangentBits & bit)) state.targetTangents[side] = state.baseTangents[side];
    bool flipped = false;
    if (state.targetTangents[side].Dot(state.baseTangents[side]) < 0) {
      state.targetTangents[side] = -state.targetTangents[side];
      flipped = true;
    }
    if (!(state.curvatureBits & bit)) state.targetSeconds[side] = state.baseSeconds[side];
    if (!(state.torsionBits & bit)) {
      state.targetThirds[side] = state.baseThirds[side];
    } else if (flipped) {
      state.targetThirds[side] = -state.targetThirds[side];
    }
  }
}

/// Second and third derivatives given by arc length become derivatives by the parameter.
void ScaleCurvilinearTargets(State& state) {
  const double s0 = state.tangentBits & kStart ? 1.0 : state.baseTangents[0].Norm();
  const double s1 = state.tangentBits & kEnd ? 1.0 : state.baseTangents[1].Norm();
  const bool v2 = state.level >= QelVyrVersionLevel_SimilarCurve_G2G3Code_V2;
  if (state.curvatureBits & kStart) state.targetSeconds[0] *= s0 * s0;
  if (state.curvatureBits & kEnd) state.targetSeconds[1] *= s1 * s1;
  if (state.torsionBits & kStart) state.targetThirds[0] *= v2 ? s0 * s0 * s0 : s0 * s0 * s1;
  if (v2 ? (state.torsionBits & kEnd) : (state.curvatureBits & kEnd)) {
    state.targetThirds[1] *= s1 * s1 * s1;
  }
}

/// Scales the tangents by the ratio of the chords. Answers false for a closed base.
bool RenormaliseTangents(State& state) {
  const Epsilons eps = EpsilonsOf(*state.tolerance);
  const double chord = (state.basePoints[1] - state.basePoints[0]).Norm();
  if (chord < eps.length) return false;
  const double ratio = (state.targetPoints[1] - state.targetPoints[0]).Norm() / chord;
  const int ends[2] = {kStart, kEnd};
  for (int side = 0; side < 2; ++side) {
    if (!(state.tangentBits & ends[side]) && state.alwaysReNormTangent != 1) continue;
    const double target = state.targetTangents[side].Norm();
    const double f =
        state.baseTangents[side].Norm() * ratio / (target <= eps.vector ? 1.0 : target);
    state.targetTangents[side] *= f;
    // The derivatives that an end keeps are the base's, by its parameter, where the tangent is
    // the base's: they follow its length, scaled by the ratio of the chords as it is, which keeps
    // the curvature and the torsion. The former path scaled them by f as if they were given
    // against a tangent of the target's length, of unit length where a direction is imposed.
    const bool inUnits = ThirdDerivativesInUnits(state);
    const double second = !inUnits || (state.curvatureBits & ends[side]) ? f : ratio;
    const double third = !inUnits || (state.torsionBits & ends[side]) ? f : ratio;
    state.targetSeconds[side] *= second * second;
    state.targetThirds[side] *= third * third * third;
  }
  return true;
}

/// The imposed part of each second derivative, against the final tangent.
void CoupleSecondDerivatives(State& state, QelMathVector before[2]) {
  const Epsilons eps = EpsilonsOf(*state.tolerance);
  const int ends[2] = {kStart, kEnd};
  for (int side = 0; side < 2; ++side) {
    before[side] = state.targetSeconds[side];
    if (!(state.curvatureBits & ends[side])) continue;
    const QelMathVector& b = state.baseSeconds[side];
    QelMathVector& c = state.targetSeconds[side];
    const QelMathVector t = state.targetTangents[side].Normalized();
    const int mode = state.curvatureModes[side];
    if (mode == 0) {
      c = c + t * (b - c).Dot(t);
      continue;
    }
    QelMathVector n = state.unitCurvatureDirections[side];
    if (n.Norm() < eps.vector) QelVyrRaiseNull();
    n.Normalize();
    if (mode >= 10 && mode <= 19) {
      const QelMathVector d =
          (side == 0 ? state.directions.start : state.directions.end).Normalized();
      QelMathVector m = n - d * n.Dot(d);
      if (m.NormalizeOrZero() == 0.0) m = QelMathVector(1, 0, 0);
      c = b - m * ((b - c).Dot(n) / m.Dot(n));
    } else {
      c = b - n * (b - c).Dot(n);
    }
  }
}

/// The third derivatives against the corrected second derivatives.
void CoupleThirdDerivatives(State& state, const QelMathVector before[2]) {
  const bool v2 = state.level >= QelVyrVersionLevel_SimilarCurve_G2G3Code_V2;
  const int ends[2] = {kStart, kEnd};
  for (int side = 0; side < 2; ++side) {
    const bool applies = side == 0 || v2 ? (state.torsionBits & ends[side]) != 0
                                         : (state.curvatureBits & ends[side]) != 0;
    if (!applies) continue;
    const QelMathVector& tangent = state.targetTangents[side];
    const double length = tangent.Norm();
    if (length == 0.0) continue;
    const QelMathVector t = tangent / length;
    const QelMathVector& c = state.targetSeconds[side];
    QelMathVector& r = state.targetThirds[side];
    const double k = 3.0 * (before[side] - c).Dot(t) / length;
    r = r - before[side] * k;
    // Along the tangent a third derivative holds -|T|^3 kappa^2, about |C|^2 / |T|: the former
    // coupling took |C|^2, right for a tangent of unit length alone.
    const double bend = ThirdDerivativesInUnits(state) ? c.SquareNorm() / length : c.SquareNorm();
    r = r + t * (-bend - (r - state.baseThirds[side]).Dot(t));
  }
}

}  // namespace

int InitRun(State& state, QelGeoFactory* factory) {
  const int formerDegree = state.degree;
  ComputeDeformSplineDegree(state);
  if (state.matrixComputed && state.degree != formerDegree) state.matrixComputed = false;

  if (state.similar2D == 1 && !state.support) {
    if (const int code = ComputeSupportSurface(state); code != 0) return code;
  }
  int result = 0;
  if (!state.multiformGivenByUser && state.pieces.empty()) {
    result = CreateMultiFormFromSetOfCurve(state, factory);
    if (result < 0) return result;
  }
  if (!state.multiform) {
    QelVyrnull();
    return QelFrFSimilarCurve::kBadInput;
  }
  if ((state.level >= QelVyrVersionLevel_SimilarCrv_IsC1 && !state.multiformGivenByUser) ||
      state.forceNormalReparametrisation != 0) {
    state.multiform->NormalReparametrisationForC1(0);
  }
  if (!state.multiform->GetKnotVector()) {
    QelVyrnull();
    return 0;
  }
  if (!HoldsDegree(state)) {
    static bool reported = false;
    if (!reported) {
      reported = true;
      qelvyrerror();
      QelVyrOutput::GetOut() << "QelFrFSimilarCurve : ERROR : degree de BC trop faible"
                             << std::endl;
    }
    return QelFrFSimilarCurve::kDegreeTooLow;
  }
  if (!ComputeBaseValues(state)) return 0;
  state.rationalDisplacement = HoldsDisplacementExactly(state) && state.multiformGivenByUser &&
                               state.multiform->IsRational();
  if (state.rationalDisplacement) ComputeRationalBaseValues(state);
  if (state.similar2D == 1) ExpressTgtForm2D(state);
  DefaultTargets(state);
  if (state.curvilinearTarget == 1) ScaleCurvilinearTargets(state);
  if (state.tangentBits != 0 || state.alwaysReNormTangent == 1) {
    if (!RenormaliseTangents(state)) return QelFrFSimilarCurve::kDegenerate;
  }
  QelMathVector before[2];
  CoupleSecondDerivatives(state, before);
  CoupleThirdDerivatives(state, before);
  return result;
}

}  // namespace galvorn::similar
