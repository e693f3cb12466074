// The repair of one connection of the comb cleaner: targets, correction zones and their search,
// the least-energy improvement of the targets and the corrections themselves.

#include <algorithm>
#include <cmath>
#include <memory>

#include "comb/cleaner/comb_cleaner_impl.h"
#include "galvorn/comb/general_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/platform/analysis/protected_run.h"
#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// U . (x, y, z) on one arc of a correction, a new polynomial of t minus the arc start.
std::unique_ptr<QelMathPolynomX> Component(const QelMathNurbsMultiForm& correction, int arc,
                                           const QelMathVector& direction) {
  QelMathPolynomX* x = nullptr;
  QelMathPolynomX* y = nullptr;
  QelMathPolynomX* z = nullptr;
  correction.GetEquations(arc, 0, &x, &y, &z, nullptr);
  std::unique_ptr<QelMathPolynomX> px(x), py(y), pz(z);
  return std::unique_ptr<QelMathPolynomX>(Combination(
      px.get(), py.get(), pz.get(), direction.GetX(), direction.GetY(), direction.GetZ()));
}

/// The integral over [0, length] of the product of the third derivatives of a and b.
double ThirdDerivativeProduct(const QelMathPolynomX& a, const QelMathPolynomX& b, double length) {
  std::unique_ptr<QelMathPolynomX> da(ThirdDeriv(&a)), db(ThirdDeriv(&b));
  std::unique_ptr<QelMathPolynomX> product(Product(da.get(), db.get()));
  return product->Integrate(0.0, length);
}

}  // namespace

// ---- The driver ----

/// Repairs the current connection: both combs receive a correction that brings them to one
/// vector (and one derivative for a G1 connection) at c.
void QelCombCleanerCx2::CleanConnection() {
  if (!_Factory) QelVyrnull();
  if (_CurrentConnection < 0 || _CurrentConnection >= _ConnectionCount) return;
  const double c = _Breakpoints[_CurrentConnection + 1];
  if (!ReadSide(CombSide::kLeft, c) || !ReadSide(CombSide::kRight, c)) return;

  // A connection forced while not eligible is repaired as a G0 one, towards the mean of its two
  // vectors; without a mean there is nothing to aim at.
  const bool eligible = CurrentStatus() != ConnectionStatus::kNotEligible;
  _WorkingStatus = eligible ? CurrentStatus() : ConnectionStatus::kSameVector;
  if (!eligible) {
    const QelMathVector mean = (Side(CombSide::kLeft).vector + Side(CombSide::kRight).vector) * 0.5;
    if (mean.SquareNorm() <= Tolerance().GetSquaredZeroLength()) return;
  }

  Correction left;
  Correction right;
  ComputeCorrections(left, right);
  if (left) ApplyCorrection(CombSide::kLeft, *left);
  if (right) ApplyCorrection(CombSide::kRight, *right);
}

/// Reads one comb at the connection; a defect sets the diagnostic and answers false.
bool QelCombCleanerCx2::ReadSide(CombSide side, double c) {
  SideState& state = Side(side);
  const int i = _CurrentConnection;
  state.start = _Breakpoints[i + static_cast<int>(side)];
  state.end = _Breakpoints[i + 1 + static_cast<int>(side)];
  const auto defect = [this](CleanerDefect found) {
    SetDefect(found);
    return false;
  };
  if (state.Length() < _ParameterTolerance) return defect(CleanerDefect::kParameterGap);
  const QelFrFGeneralComb* comb = Comb(side);
  if (!comb) QelVyrRaiseNull();
  const CleanerDefect found = EvalChecked(*comb, c, state.vector);
  if (found != CleanerDefect::kNone) return defect(found);
  if (comb->EvalFirstDerivative(c, state.derivative) != 0) {
    return defect(CleanerDefect::kEvaluationFailed);
  }
  return true;
}

// ---- Targets and zones ----

void QelCombCleanerCx2::ComputeCorrections(Correction& left, Correction& right) {
  const double c = _Breakpoints[_CurrentConnection + 1];
  const SideState& l = Side(CombSide::kLeft);
  const SideState& r = Side(CombSide::kRight);
  _TargetVector = (l.vector + r.vector) * 0.5;
  _TargetVector.NormalizeOrZero();
  if (_WorkingStatus == ConnectionStatus::kSameDerivative) {
    _TargetDerivative = (l.derivative + r.derivative) * 0.5;
    _TargetDerivative -= _TargetVector * _TargetDerivative.Dot(_TargetVector);
    if (std::abs(_TargetDerivative.Dot(_TargetVector)) > _ValueTolerance) {
      QelVyrOutput::GetOut() << "QelCombCleaner - Warning - === Vobj non orthogonal a VprimObj ==="
                             << "\n";
    }
  }
  SetZoneBounds(CombSide::kLeft, _WorkingStatus, c);
  SetZoneBounds(CombSide::kRight, _WorkingStatus, c);
  SearchZones(left, right, c);
}

/// Where the zone limit of one side starts and the range in which the search may move it.
void QelCombCleanerCx2::SetZoneBounds(CombSide side, ConnectionStatus status, double c) {
  SideState& state = Side(side);
  const bool isLeft = side == CombSide::kLeft;
  const bool atChainEnd =
      isLeft ? _CurrentConnection == 0 : _CurrentConnection == _ConnectionCount - 1;
  double maxLen = (atChainEnd ? 0.99 : 0.5) * state.Length();
  const QelMathVector zero;
  // The defects are taken on the left comb on both sides, in mirrored order on the right.
  const QelMathVector vectorDefect = _TargetVector - Side(CombSide::kLeft).vector;
  const QelMathVector derivativeDefect = _TargetDerivative - Side(CombSide::kLeft).derivative;
  const int g1 = status == ConnectionStatus::kSameDerivative ? 1 : 0;
  double estimate = -1.0;
  int mode = 0;
  if (isLeft) {
    EstimateZoneLength(zero, zero, vectorDefect, derivativeDefect, 1, g1, _MaxDeviation, estimate,
                       mode);
  } else {
    EstimateZoneLength(vectorDefect, derivativeDefect, zero, zero, g1, 1, _MaxDeviation, estimate,
                       mode);
  }
  double minLen = 0.0;
  double length = maxLen;
  if (mode != 2) {
    minLen = std::min({0.006 * state.Length(), maxLen, 3.0});
    if (mode == 0) {
      length = minLen;
      // The zone may not grow here: a zone search towards c would reach a zone of no length.
      maxLen = minLen;
    } else {
      length = std::max(minLen, std::min(maxLen, estimate));
    }
  }
  const double sense = isLeft ? -1.0 : 1.0;
  state.zoneLimit = c + sense * length;
  state.low = isLeft ? c - maxLen : c + minLen;
  state.high = isLeft ? c - minLen : c + maxLen;
}

/// A zone length from the defects: the vector defects a, c and the derivative defects b, d of the
/// two sides, whether each side is repaired (A, B) and the deviation allowed p. Mode 0: the vector
/// defect alone exceeds p; mode 2: nothing bounds the zone; mode 1: the length (p - R) / k.
void QelCombCleanerCx2::EstimateZoneLength(const QelMathVector& a, const QelMathVector& b,
                                           const QelMathVector& c, const QelMathVector& d, int A,
                                           int B, double p, double& length, int& mode) {
  const double R = std::max(a.Norm(), c.Norm());
  double k = 0.0;
  if (A == 1 && B == 1) {
    const double k1 = 0.14815 * (b.Norm() + d.Norm());
    const double k2 = 0.25 * std::max(b.Norm(), d.Norm());
    k = (k1 == 0.0 || k2 == 0.0) ? std::max(k1, k2) : std::min(k1, k2);
  } else if (A == 1 && B == 0) {
    k = 0.25 * b.Norm();
  }
  length = -1.0;
  if (R > p) {
    mode = 0;
  } else if (A == 0 || k == 0.0) {
    mode = 2;
  } else {
    mode = 1;
    length = (p - R) / k;
  }
}

/// Moves the zone limits until the deviations of both sides come just under their bounds, in
/// eight iterations at most.
void QelCombCleanerCx2::SearchZones(Correction& left, Correction& right, double c) {
  SideState& l = Side(CombSide::kLeft);
  SideState& r = Side(CombSide::kRight);
  for (SideState* state : {&l, &r}) {
    state->zones[0] = c;
    std::fill(std::begin(state->deviations), std::end(state->deviations), 0.0);
    state->bound = _MaxDeviation;
    state->converged = false;
  }
  int code = 0;
  int i = 1;
  do {
    l.zones[i] = l.zoneLimit;
    r.zones[i] = r.zoneLimit;
    code = OptimizeTargets(left, right, i);
    l.zones[i] = l.zoneLimit;
    r.zones[i] = r.zoneLimit;
    AdjustZone(CombSide::kLeft, i, c, code);
    AdjustZone(CombSide::kRight, i, c, code);
    if (l.converged && r.converged) i = 8;
    if (code != 0 && code != 2 && code != 3 && code < 100) {
      BuildCorrection(CombSide::kLeft, l.zoneLimit, l.vector, l.derivative, _TargetVector,
                      _TargetDerivative, left);
      BuildCorrection(CombSide::kRight, r.zoneLimit, r.vector, r.derivative, _TargetVector,
                      _TargetDerivative, right);
      code = 0;
    }
    _Iterations = i;
    ++i;
  } while (i <= 8 && (code == 2 || code == 3));
}

/// One side's move of the search: a shorter zone when its deviation is above its bound, a longer
/// one in the first iterations while it is well below, and convergence when it stops changing.
void QelCombCleanerCx2::AdjustZone(CombSide side, int i, double c, int& code) {
  SideState& state = Side(side);
  const bool isLeft = side == CombSide::kLeft;
  const double d = state.deviations[i];
  const double q = state.deviations[i - 1];
  const double step = std::abs(state.zoneLimit - state.zones[i - 1]) / 2.0;
  // Towards c is shorter; on the left that is upwards.
  const double shorter = isLeft ? 1.0 : -1.0;
  const auto clamp = [&](double s) {
    return std::clamp(s, state.low, std::max(state.low, state.high));
  };
  if (d > state.bound) state.zoneLimit = clamp(state.zoneLimit + shorter * step);
  if (d < state.bound && i < 5 && (state.bound - d) / state.bound > 0.01) {
    code = 3;
    const double longer = state.zoneLimit - shorter * step;
    state.zoneLimit = clamp(longer);
    const double farEnd = isLeft ? state.low : state.high;
    if (state.zoneLimit == farEnd && d < state.bound / 2.0 && state.bound == _MaxDeviation) {
      // Well below its bound at the far end: this side may spread over almost the whole comb,
      // and keeps half the deviation for the other.
      state.bound = _MaxDeviation / 2.0;
      if (isLeft) {
        state.low = c - 0.99 * state.Length();
      } else {
        state.high = c + 0.99 * state.Length();
      }
      state.zoneLimit = clamp(longer);
    }
  }
  const bool mayConverge = isLeft || i >= 2;
  if (mayConverge && d < state.bound && q < state.bound &&
      std::abs(d - q) / (state.bound - q) < 0.01) {
    state.converged = true;
  }
  const double stagnation =
      _Level >= QelVyrVersionLevel_Sweep_XScaleStep15 ? _ScaledValueTolerance : _ParameterTolerance;
  if (mayConverge && i != 1 && d > state.bound && q > state.bound && std::abs(d - q) < stagnation) {
    state.converged = true;
  }
  if (state.converged) state.zoneLimit = state.zones[i];
}

// ---- Improvement of the targets ----

/// Builds both corrections on symmetric zones, moves the targets within the plane normal to W to
/// the least third-derivative energy of the corrections, and measures the final corrections.
int QelCombCleanerCx2::OptimizeTargets(Correction& left, Correction& right, int iteration) {
  int valuePower = 0;
  int parameterPower = 0;
  CheckScaleOption(_ScaleOption, valuePower, parameterPower);
  SideState& l = Side(CombSide::kLeft);
  SideState& r = Side(CombSide::kRight);
  l.deviations[iteration] = 0.0;
  r.deviations[iteration] = 0.0;
  const double c = _Breakpoints[_CurrentConnection + 1];

  QelMathVector vectorTargets[2] = {_TargetVector, _TargetVector};
  QelMathVector derivativeTargets[2] = {_TargetDerivative, _TargetDerivative};
  if (_KeepVectors) vectorTargets[0] = l.vector, vectorTargets[1] = r.vector;
  if (_WorkingStatus == ConnectionStatus::kSameVector)
    derivativeTargets[0] = l.derivative, derivativeTargets[1] = r.derivative;

  QelMathVector directions[2];
  QelMathPlane(QelMathPoint(0, 0, 0), _TargetVector).GetDirections(directions[0], directions[1]);

  const double lambda = std::min(c - l.zoneLimit, r.zoneLimit - c);
  l.zoneLimit = c - lambda;
  r.zoneLimit = c + lambda;
  BuildCorrection(CombSide::kLeft, l.zoneLimit, l.vector, l.derivative, vectorTargets[0],
                  derivativeTargets[0], left);
  BuildCorrection(CombSide::kRight, r.zoneLimit, r.vector, r.derivative, vectorTargets[1],
                  derivativeTargets[1], right);
  if (!left || !right) {
    QelVyrnull();
    return kFailed;
  }

  for (const QelMathVector& direction : directions) {
    double M[3][3] = {};
    double rhs[3] = {};
    AddEnergyTerms(CombSide::kLeft, direction, *left, M, rhs);
    AddEnergyTerms(CombSide::kRight, direction, *right, M, rhs);
    QelMathMxNMatrix matrix(3, 3);
    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j <= k; ++j) {
        matrix.SetCoef(k, j, M[k][j]);
        matrix.SetCoef(j, k, M[k][j]);
      }
    }
    QelMathMxNMatrix u;
    QelMathMxNMatrix v;
    double w[3] = {};
    if (matrix.SVD(u, w, v) != 0) return kFailed;
    // x = -V diag(1 / w) U^T rhs, singular values below 1e-6 dropped.
    double x[3] = {};
    for (int s = 0; s < 3; ++s) {
      if (w[s] < 1e-6) continue;
      double projection = 0.0;
      for (int k = 0; k < 3; ++k) projection += u.GetCoef(k, s) * rhs[k];
      for (int k = 0; k < 3; ++k) x[k] -= v.GetCoef(k, s) * projection / w[s];
    }
    for (int side = 0; side < 2; ++side) {
      vectorTargets[side] += direction * x[0];
      derivativeTargets[side] += direction * x[1];
    }
  }

  BuildCorrection(CombSide::kLeft, l.zoneLimit, l.vector, l.derivative,
                  _KeepVectors ? l.vector : vectorTargets[0], derivativeTargets[0], left);
  BuildCorrection(CombSide::kRight, r.zoneLimit, r.vector, r.derivative,
                  _KeepVectors ? r.vector : vectorTargets[1], derivativeTargets[1], right);
  _TargetVector = vectorTargets[0];
  _TargetDerivative = derivativeTargets[0];
  if (!left || !Comb(CombSide::kLeft)) {
    QelVyrnull();
    return kFailed;
  }
  return MeasureSides(left, right, iteration);
}

/// Adds one side's terms of the energy of U . (correction + x0 phi0 + x1 phi1), each weighted by
/// the zone length to the fifth so that the sides weigh alike whatever their lengths. phi0 moves
/// the vector target by U, phi1 the derivative target; a third, zero, correction keeps its place.
void QelCombCleanerCx2::AddEnergyTerms(CombSide side, const QelMathVector& direction,
                                       const QelMathNurbsMultiForm& correction, double M[3][3],
                                       double r[3]) {
  const SideState& state = Side(side);
  const double c = _Breakpoints[_CurrentConnection + 1];
  const double lambda = std::abs(state.zoneLimit - c);
  const int arc = TransitionArc(side);
  const std::unique_ptr<QelMathPolynomX> g = Component(correction, arc, direction);
  Correction basis[2];
  BuildCorrection(side, state.zoneLimit, state.vector, state.derivative, state.vector + direction,
                  state.derivative, basis[0]);
  BuildCorrection(side, state.zoneLimit, state.vector, state.derivative, state.vector,
                  state.derivative + direction, basis[1]);
  std::unique_ptr<QelMathPolynomX> h[3];
  for (int k = 0; k < 2; ++k) {
    if (!basis[k]) QelVyrRaiseNull();
    h[k] = Component(*basis[k], arc, direction);
  }
  h[2] = std::make_unique<QelMathPolynomX>();
  const double omega = std::pow(lambda, 5);
  for (int k = 0; k < 3; ++k) {
    r[k] += omega * ThirdDerivativeProduct(*g, *h[k], lambda);
    for (int j = 0; j <= k; ++j) M[k][j] += omega * ThirdDerivativeProduct(*h[k], *h[j], lambda);
  }
}

/// The deviations of both final corrections, in the chosen measure: 0 within the bound, 3 above
/// it, 1 or 300 on a failure.
int QelCombCleanerCx2::MeasureSides(const Correction& left, const Correction& right,
                                    int iteration) {
  SideState& l = Side(CombSide::kLeft);
  SideState& r = Side(CombSide::kRight);
  const int i = _CurrentConnection;
  if (_DeviationMode == 0) {
    if (MeasureDeviation(left.get(), CombSide::kLeft, l.zoneLimit) != 0 ||
        MeasureDeviation(right.get(), CombSide::kRight, r.zoneLimit) != 0) {
      return kFailed;
    }
    l.deviations[iteration] = _Deviations[2 * i];
    r.deviations[iteration] = _Deviations[2 * i + 1];
  } else {
    const Correction* corrections[2] = {&left, &right};
    for (const CombSide side : {CombSide::kLeft, CombSide::kRight}) {
      const int s = static_cast<int>(side);
      const SideState& state = Side(side);
      QelMathVector axis;
      if (!_KeepVectors && _WorkingStatus == ConnectionStatus::kSameDerivative) {
        axis = _TargetVector.Cross(_TargetDerivative);
      } else if (_WorkingStatus == ConnectionStatus::kSameVector) {
        axis = _TargetVector.Cross(state.derivative);
      } else if (_KeepVectors) {
        axis = state.vector.Cross(_TargetDerivative);
      }
      if (axis.Norm() <= _ValueTolerance) {
        if (_TargetVector.Norm() <= _ValueTolerance) {
          SetDefect(CleanerDefect::kNotUnit);
          return kFailed;
        }
        QelMathVector tangent;
        Comb(side)->EvalTgtOnSupport(_Breakpoints[i + 1], tangent);
        axis = tangent.Cross(_TargetVector);
      }
      if (!*corrections[s]) {
        QelVyrnull();
        return kMissingRight;
      }
      MeasureAxialDeviation(**corrections[s], side, axis, _Deviations[2 * i + s],
                            _Parameters[2 * i + s]);
      (s == 0 ? l : r).deviations[iteration] = _Deviations[2 * i + s];
    }
  }
  return l.deviations[iteration] > _MaxDeviation || r.deviations[iteration] > _MaxDeviation
             ? kAboveBound
             : kWithinBound;
}

// ---- Corrections ----

/// The correction of one side: zero from the comb's far end to the zone limit, then the quintic
/// that leaves the limit with zero value, slope and curvature and reaches Vt - V, and Dt - D on a
/// G1 connection, at c.
void QelCombCleanerCx2::BuildCorrection(CombSide side, double zoneLimit,
                                        const QelMathVector& vector,
                                        const QelMathVector& derivative,
                                        const QelMathVector& vectorTarget,
                                        const QelMathVector& derivativeTarget,
                                        Correction& out) const {
  const SideState& state = Side(side);
  double start = state.start;
  double end = state.end;
  const bool swapped = start > end;
  if (swapped) std::swap(start, end);
  const double parameters[3] = {start, zoneLimit, end};
  const QelMathVector jump = vectorTarget - vector;
  const QelMathVector slope = _WorkingStatus == ConnectionStatus::kSameDerivative
                                  ? derivativeTarget - derivative
                                  : QelMathVector(0, 0, 0);
  const int connection = side == CombSide::kLeft ? 2 : 0;
  QelMathSetOfPointsND values(3, 3);
  QelMathSetOfPointsND firsts(3, 3);
  QelMathSetOfPointsND seconds(3, 3);
  int codes[3] = {};
  for (int k = 0; k < 3; ++k) {
    const bool atConnection = k == connection;
    values.AddPoint(atConnection ? QelMathPoint(jump.GetX(), jump.GetY(), jump.GetZ())
                                 : QelMathPoint(0, 0, 0));
    firsts.AddPoint(atConnection ? QelMathPoint(slope.GetX(), slope.GetY(), slope.GetZ())
                                 : QelMathPoint(0, 0, 0));
    seconds.AddPoint(QelMathPoint(0, 0, 0));
    codes[k] = atConnection ? QelImposeFirstDerivative : QelImposeBothDerivatives;
  }
  std::unique_ptr<QelQuinticInterpolation> interpolation(
      QelPrivCreateCrvQuinticInterpolation(_Factory, FirstConfiguration(), &values, parameters,
                                           &firsts, &seconds, codes, QelSkillAdvanced));
  if (!interpolation) {
    QelVyrnull();
    return;
  }
  if (const std::unique_ptr<QelError> error = RunCatchingError(*interpolation)) {
    interpolation.reset();
    error->Throw();
  }
  Correction result(interpolation->GetMultiForm());
  if (result && swapped) result->Invert();
  out = std::move(result);
}

}  // namespace galvorn
