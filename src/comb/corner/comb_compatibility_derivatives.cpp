// The higher orders of corner compatibility: one cross derivative (twist) for the two combs at
// each corner, weighted by the side that dominates, and the second transversal derivative that
// the comb ending at a corner takes from the curve that starts there.

#include <cmath>

#include "galvorn/comb/comb.h"
#include "galvorn/comb/comb_compatibility.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

constexpr double kNormRatio = 1e6;  ///< squared norms further apart keep their own lengths

/// Whether two squared norms lie more than `kNormRatio` apart. The corner compares the cross
/// derivatives per unit length of their borders: as they stand they also carry the speeds of the
/// borders' parameters, and a border run at a thousandth of its neighbour's speed set the squares
/// 3.7e6 apart where per unit length they were 11 apart (a hole at scale 1e-3 whose sides were
/// drawn on ranges of parameter of their own, not scaled with it).
bool SquaredNormsApart(double a, double b) { return a > kNormRatio * b || b / kNormRatio > a; }

}  // namespace

void QelFrFGeoCombCompatibilityManager::RunCrossDerivatives(std::vector<int>& statuses) {
  std::vector<QelMathVector> targetsA(_Count), targetsB(_Count);  // per corner, from 1
  for (int c = 1; c < _Count; ++c) {
    if (statuses[c] != 0) continue;
    QelMathVector common;
    statuses[c] = ComputeTargetCrossDerivative(c, targetsA[c], targetsB[c], common);
  }
  for (int i = 1; i <= _Count; ++i) {
    const QelMathVector* start = nullptr;
    const QelMathVector* end = nullptr;
    if (i >= 2 && statuses[i - 1] == 0 && HasCombCrossDerivTobeUpdated(i, 0, targetsB[i - 1])) {
      start = &targetsB[i - 1];
    }
    if (i <= _Count - 1 && statuses[i] == 0 && HasCombCrossDerivTobeUpdated(i, 1, targetsA[i])) {
      end = &targetsA[i];
    }
    CrossDerivCompatibility(i, start, end);
  }
}

int QelFrFGeoCombCompatibilityManager::GetCrossDerivative(QelMathVector& common) {
  if (_Count < 2) {
    QelVyrnull();
    return 1;
  }
  QelMathVector targetA, targetB;
  return ComputeTargetCrossDerivative(1, targetA, targetB, common);
}

int QelFrFGeoCombCompatibilityManager::ComputeTargetCrossDerivative(int corner,
                                                                    QelMathVector& targetA,
                                                                    QelMathVector& targetB,
                                                                    QelMathVector& common) {
  common = QelMathVector();
  if (IsFreeBorder(corner, 1) || IsFreeBorder(corner + 1, 0)) return 1;
  if (FixedComb(corner, 1) && FixedComb(corner + 1, 0)) return -1;
  double weightA = 0.0, weightB = 0.0;
  CornerWeights(corner, weightA, weightB);
  if (weightA + weightB < ParametricEpsilon()) return 1;
  const double alpha = weightA / (weightA + weightB);

  QelMathVector tA, dA, crossA, tB, dB, crossB;
  Eval(corner, 1, nullptr, &tA, &dA, &crossA, nullptr, nullptr);
  Eval(corner + 1, 0, nullptr, &tB, &dB, &crossB, nullptr, nullptr);
  if (InNormalMode(corner) && alpha < LengthEpsilon()) {
    return DominatedNormalModeSide(corner, true, targetA, targetB);
  }
  if (InNormalMode(corner + 1) && std::fabs(alpha - 1.0) < LengthEpsilon()) {
    return DominatedNormalModeSide(corner, false, targetA, targetB);
  }

  // A side without tangent (a point comb) gives no projection factor, and no target.
  if (tA.Norm() < LengthEpsilon() || tB.Norm() < LengthEpsilon()) return 1;
  double lambdaA = 0.0, lambdaB = 0.0;
  if (_EdgeContinuity[corner - 1] == 0) {
    lambdaA = dB.Dot(tA) / tA.SquareNorm();
    lambdaB = tB.Dot(dA) / tB.SquareNorm();
  } else {
    lambdaA = tA.Dot(tB) / tA.SquareNorm();
    qelvyrerror();
    const double product = dA.Dot(dB);
    lambdaB = std::fabs(product) > LengthEpsilon() ? dA.SquareNorm() / product : 1.0;
  }
  if (std::fabs(lambdaA) < LengthEpsilon() || std::fabs(lambdaB) < LengthEpsilon()) return 1;

  common = (1.0 - alpha) * lambdaB * crossB + alpha * lambdaA * crossA;
  targetA = common * (1.0 / lambdaA);
  targetB = common * (1.0 / lambdaB);
  const double squaredA = crossA.SquareNorm(), squaredB = crossB.SquareNorm();
  const bool apart = _Level >= QelVyrVersionLevel_Comb_CrossNormsComparedAlongTheirBorders
                         ? SquaredNormsApart(squaredA / tA.SquareNorm(), squaredB / tB.SquareNorm())
                         : SquaredNormsApart(squaredA, squaredB);
  if (squaredA > SquaredLengthEpsilon() && squaredB > SquaredLengthEpsilon() && apart) {
    // Only the directions are shared; each side keeps its own norm.
    targetA = targetA.Normalized() * std::sqrt(squaredA);
    targetB = targetB.Normalized() * std::sqrt(squaredB);
  }
  return 0;
}

// The side in normal mode follows the other, which dominates: its target comes from the other
// side's cross derivative and its own curve's second derivative, and the dominant side gets none.
int QelFrFGeoCombCompatibilityManager::DominatedNormalModeSide(int corner, bool sideA,
                                                               QelMathVector& targetA,
                                                               QelMathVector& targetB) {
  const bool above = _Level >= QelVyrVersionLevel_Sweep_2DCombCleanerV2;
  QelMathVector tA, tB, x, second, d, dCross;
  if (sideA) {
    EvalForCross(corner, 1, nullptr, &tA, &x, nullptr, &second, nullptr);
    EvalForCross(corner + 1, 0, nullptr, &tB, &d, &dCross, nullptr, nullptr);
    const double beta = d.Dot(tA) / d.SquareNorm();
    double q = x.Dot(d.Cross(tB)) / x.SquareNorm();
    if (!above) q *= beta;
    if (std::fabs(q) <= LengthEpsilon()) return -1;
    targetB = QelMathVector();
    targetA = (second.Cross(tB) + beta * tA.Cross(dCross)) * (1.0 / q);
    if (above) targetA = targetA - targetA.Dot(x) * x;
    return 0;
  }
  EvalForCross(corner, 1, nullptr, &tA, &d, &dCross, nullptr, nullptr);
  EvalForCross(corner + 1, 0, nullptr, &tB, &x, nullptr, &second, nullptr);
  const double beta = tB.Dot(d) / d.SquareNorm();
  const double q = x.Dot(tB.Cross(tA)) / x.SquareNorm();
  if (std::fabs(q) <= LengthEpsilon()) return -1;
  targetA = QelMathVector();
  targetB = (beta * tB.Cross(dCross) + second.Cross(tA)) * (1.0 / q);
  if (above) targetB = targetB - targetB.Dot(x) * x;
  return 0;
}

// The weights of the two sides, by the first rule that applies: a fixed end dominates; equal
// priorities weigh the curve lengths; priority -1 dominates; else the higher priority does.
void QelFrFGeoCombCompatibilityManager::CornerWeights(int corner, double& weightA,
                                                      double& weightB) {
  const int priorityA = _Priorities[corner - 1];
  const int priorityB = _Priorities[corner];
  bool aDominates = true;
  if (FixedComb(corner, 1)) {
    aDominates = true;
  } else if (FixedComb(corner + 1, 0)) {
    aDominates = false;
  } else if (priorityA == priorityB) {
    weightA = CurveLength(corner, 1);
    weightB = CurveLength(corner + 1, 0);
    return;
  } else if (priorityA == -1 || priorityB == -1) {
    aDominates = priorityA == -1;
  } else {
    aDominates = priorityA > priorityB;
  }
  weightA = aDominates ? 1.0 : 0.0;
  weightB = aDominates ? 0.0 : 1.0;
}

// The length of the comb's curve between the limits its chain gives for it.
double QelFrFGeoCombCompatibilityManager::CurveLength(int multiComb, int side) {
  const QelCurve* curve = nullptr;
  QelCrvLimits limits;
  MultiComb(multiComb)->GetCurveAndSurface(CombOf(multiComb, side), curve, &limits);
  if (!curve) return 0.0;
  return QelMassProperties1D(_Configuration.GetSoftwareConfiguration(), curve)
      .GetLengthFromParams(limits.GetLow(), limits.GetHigh());
}

int QelFrFGeoCombCompatibilityManager::HasCombCrossDerivTobeUpdated(int multiComb, int side,
                                                                    const QelMathVector& target) {
  if (FixedComb(multiComb, side)) return 0;
  if (!InNormalMode(multiComb)) return 1;
  QelFrFMultiComb* chain = MultiComb(multiComb);
  const QelFrFComb* comb = chain ? chain->GetOneComb(CombOf(multiComb, side)) : nullptr;
  if (!comb) {
    QelVyrnull();
    return 0;
  }
  if (!comb->IsATypeOf(QelTransversalComb)) return 1;
  const QelMathVector wanted = target * comb->GetCurveOrientation();
  const QelCurve* curve = nullptr;
  if (!chain->GetCurveAndSurface(CombOf(multiComb, side), curve, nullptr)) return 1;

  double dNorm = 0.0, dAngle = 0.0, dDeform = 0.0;
  QelMathVector residual;
  comb->ComputeFirstDerivDeformDataFromDir(ParamOf(multiComb, side), wanted, dNorm, dAngle, dDeform,
                                           residual);
  const double scale = _Tolerance->GetScale();
  if (residual.SquareNorm() >= SquaredLengthEpsilon() / (scale * scale)) return 1;
  // A reachable target whose angle changes stay below the angular tolerance over the whole
  // curve is left alone.
  const QelCurve* own = comb->GetCurve();
  if (!own) {
    QelVyrnull();
    return 0;
  }
  QelCrvLimits limits;
  comb->GetLimits(limits);
  const double length = QelMassProperties1D(_Configuration.GetSoftwareConfiguration(), own)
                            .GetRoughLengthFromParams(limits.GetLow(), limits.GetHigh());
  return _AngularTolerance > (std::fabs(dAngle) + std::fabs(dDeform)) * length ? 0 : 1;
}

void QelFrFGeoCombCompatibilityManager::CrossDerivCompatibility(int multiComb,
                                                                const QelMathVector* start,
                                                                const QelMathVector* end) {
  const bool startFixed = !start || FixedComb(multiComb, 0);
  const bool endFixed = !end || FixedComb(multiComb, 1);
  if (startFixed && endFixed) return;
  QelFrFMultiComb* chain = MultiComb(multiComb);
  for (const int side : {0, 1}) {
    if (side == 0 ? startFixed : endFixed) continue;
    const int comb = CombOf(multiComb, side);
    chain->SetCrossDerivative(comb, ParamOf(multiComb, side), side == 0 ? *start : *end);
    chain->ActivateAdvancedLocalization(comb);
  }
}

// The comb ending at the corner takes the second derivative of the curve starting there, across
// that curve and at the scale of its own vector: w = s^2 B'' less its part along tB, s = |dA|/|tB|.
int QelFrFGeoCombCompatibilityManager::ComputeTargetSecondDerivative(int corner,
                                                                     QelMathVector& /*unused1*/,
                                                                     QelMathVector& /*unused2*/,
                                                                     QelMathVector& /*unused3*/,
                                                                     QelMathVector& /*unused4*/) {
  QelMathVector dA, tB, second;
  Eval(corner, 1, nullptr, nullptr, &dA, nullptr, nullptr, nullptr);
  Eval(corner + 1, 0, nullptr, &tB, nullptr, nullptr, &second, nullptr);
  const double length = tB.Norm();
  if (length < LengthEpsilon()) return 0;  // a point comb has no curve to follow
  const double s = dA.Norm() / length;
  const QelMathVector u = tB.Normalized();
  QelMathVector w = s * s * second;
  w = w - w.Dot(u) * u;
  MultiComb(corner)->SetG2Law(CombOf(corner, 1), ParamOf(corner, 1), QelFrFMultiComb::G2LawVector,
                              0.0, w);
  return 0;
}

}  // namespace galvorn
