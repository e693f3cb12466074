/*
 * Computes the cosine of the angle between the tangent of a curve, given by three coefficient
 * sets, and the normal of a moving frame, as a function of one parameter w with derivatives. The
 * single evaluators lead into the combined Eval, which takes the tangent from Tangent and the
 * normal from EvalNormal, makes both unit and returns their product. EvalNormal sits between the
 * function and the frame and can answer repeated parameters from a small table. Two guard members,
 * raised during a call and put back afterwards, decide whether a single evaluator goes to the
 * combined Eval or to its former formula.
 */
#include "galvorn/sweep/frame/twist_function.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn {

namespace {

/// The fault answers of the former single evaluators.
constexpr double kNoEvaluator = -9999.99;
constexpr double kNoNormal = -99.99;

QelMathVector FromArray(const double* v) { return {v[0], v[1], v[2]}; }

// A null out means the caller did not ask for that quantity, so EvalNormal can pass all its
// outputs through here without testing them.
void ToArray(const QelMathVector& v, double* out) {
  if (out) {
    for (int c = 0; c < 3; ++c) out[c] = v[c];
  }
}

/// û and û' = u'/|u| - ((u'/|u|).û) û.
void UnitWithDerivative(const QelMathVector& u, const QelMathVector& du, QelMathVector& unit,
                        QelMathVector& dUnit) {
  // The norm must not vanish, so callers test the vector first. The derivative keeps the part of
  // u'/|u| orthogonal to û: u = (2,0,0) with u' = (4,6,0) gives û = (1,0,0), scaled = (2,3,0) and
  // dUnit = (0,3,0).
  const double norm = u.Norm();
  unit = u / norm;
  const QelMathVector scaled = du / norm;
  dUnit = scaled - unit * scaled.Dot(unit);
}

}  // namespace

// ---- The frame evaluator ----

QelSweepTwistFunctionXMF::QelSweepTwistFunctionXMF(QelFrFMovingFrame* frame) : _Frame(frame) {}

QelSweepTwistFunctionXMF::QelSweepTwistFunctionXMF(const QelSweepTwistFunctionXMF& other)
    : _Frame(other._Frame), _Maximum(other._Maximum) {
  *this = other;
}

QelSweepTwistFunctionXMF& QelSweepTwistFunctionXMF::operator=(
    const QelSweepTwistFunctionXMF& other) {
  if (this == &other) return *this;
  _Frame = other._Frame;
  _Maximum = other._Maximum;
  _KeepsValues = other._KeepsValues;
  _Count = other._Count;
  _Capacity = other._Capacity;
  _Cache.reset();
  if (other._Cache) {
    // The buffer gets the full capacity although the filled entries alone are copied, because
    // Store goes on appending to it up to _Capacity.
    _Cache = std::make_unique<double[]>(static_cast<std::size_t>(_Capacity) * kEntrySize);
    std::copy_n(other._Cache.get(), static_cast<std::size_t>(_Count) * kEntrySize, _Cache.get());
  }
  return *this;
}

QelSweepTwistFunctionXMF::~QelSweepTwistFunctionXMF() = default;

// A negative count is ignored and 0 switches the table off. A buffer already allocated keeps its
// size: raised from 4 to 10, the limit still admits 4 entries, and lowered to 2 it stops new
// entries while those held are still found.
void QelSweepTwistFunctionXMF::SetMaxMem(int count) {
  if (count >= 0) _Maximum = count;
}

const double* QelSweepTwistFunctionXMF::Find(double t, bool derivative) const {
  for (int i = 0; i < _Count; ++i) {
    const double* entry = _Cache.get() + static_cast<std::size_t>(i) * kEntrySize;
    // Parameters match on exact equality. An entry stored without derivative counts as missing
    // when the derivative is asked, so that EvalNormal computes it and Store completes the same
    // entry instead of adding a second one.
    if (entry[0] == t) return derivative && entry[10] == 0.0 ? nullptr : entry;
  }
  return nullptr;
}

void QelSweepTwistFunctionXMF::Store(double t, const double* point, const double* normal,
                                     const double* normalFirst) {
  if (!_Cache) {
    _Capacity = _Maximum;
    _Cache = std::make_unique<double[]>(static_cast<std::size_t>(_Capacity) * kEntrySize);
  }
  double* entry = nullptr;
  for (int i = 0; i < _Count && !entry; ++i) {
    double* held = _Cache.get() + static_cast<std::size_t>(i) * kEntrySize;
    if (held[0] == t) entry = held;
  }
  if (!entry) {
    if (_Count >= std::min(_Maximum, _Capacity)) return;  // full: it keeps serving what it holds
    entry = _Cache.get() + static_cast<std::size_t>(_Count) * kEntrySize;
    ++_Count;
  }
  // An entry holds t at 0, the point at 1 to 3, the normal at 4 to 6, its derivative at 7 to 9 and
  // at 10 a flag, 1 when the derivative is real. The flag is needed because a true derivative may
  // also be zero.
  entry[0] = t;
  std::copy_n(point, 3, entry + 1);
  std::copy_n(normal, 3, entry + 4);
  if (normalFirst) {
    std::copy_n(normalFirst, 3, entry + 7);
  } else {
    std::fill_n(entry + 7, 3, 0.0);
  }
  entry[10] = normalFirst ? 1.0 : 0.0;
}

bool QelSweepTwistFunctionXMF::EvalNormal(double t, double* point, double* normal,
                                          double* pointFirst, double* normalFirst,
                                          double* pointSecond, double* normalSecond) {
  if (!_Frame) {
    QelVyrnull();
    return false;
  }
  // The point's derivative is not kept, so a call that asks it is never served from the cache.
  const bool kept = _Maximum >= 1 && point && normal && !pointFirst && !pointSecond &&
                    !normalSecond && (normalFirst || _KeepsValues);
  if (kept) {
    if (const double* entry = Find(t, normalFirst != nullptr)) {
      std::copy_n(entry + 1, 3, point);
      std::copy_n(entry + 4, 3, normal);
      if (normalFirst) std::copy_n(entry + 7, 3, normalFirst);
      return true;
    }
  }
  QelMathPoint p;
  QelMathVector n, dp, dn, d2p, d2n;
  // The frame gets a null for each quantity not asked, so it can tell what to compute. The outputs
  // are written even when it answers false, so the caller must look at the result before using
  // them.
  const bool answered = _Frame->GetPointAndNormalDerivatives(
      t, point ? &p : nullptr, normal ? &n : nullptr, pointFirst ? &dp : nullptr,
      normalFirst ? &dn : nullptr, pointSecond ? &d2p : nullptr, normalSecond ? &d2n : nullptr);
  if (point) ToArray(p - QelMathPoint(), point);
  ToArray(n, normal);
  ToArray(dp, pointFirst);
  ToArray(dn, normalFirst);
  ToArray(d2p, pointSecond);
  ToArray(d2n, normalSecond);
  // A refused evaluation is not stored, so the next call at this t asks the frame again.
  if (kept && answered) Store(t, point, normal, normalFirst);
  return answered;
}

// ---- The twist function ----

QelSweepTwistFunctionX::QelSweepTwistFunctionX(int level, double* cx, double* cy, double* cz,
                                               QelSweepTwistFunctionXMF* evaluator, double a,
                                               double b, double c, double d, double e,
                                               const QelTolerance& tolerance)
    : QelMathBasisFunctionX(tolerance, 1),
      _Level(level),
      _UniqueEval(level >= QelVyrVersionLevel_Sweep_TwistFunctionXUniqueEval ? 1 : 0),
      _Evaluator(evaluator),
      _A(a),
      _B(b),
      _C(c),
      _D(d),
      _E(e) {
  _X.SetCoefficients(cx);
  _Y.SetCoefficients(cy);
  _Z.SetCoefficients(cz);
  // Before the scale level the steps were those of a plain function.
  if (_Level < QelVyrVersionLevel_Sweep_XScaleStep15) SetStepScale(1.0);
}

QelSweepTwistFunctionX::~QelSweepTwistFunctionX() = default;

const char* QelSweepTwistFunctionX::IsA() const { return "QelSweepTwistFunctionX"; }

bool QelSweepTwistFunctionX::IsAKindOf(const char* name) const {
  if (!name) return false;
  if (std::strcmp(name, "QelSweepTwistFunctionX") == 0) return true;
  // Below the scale level the basis function is left out of the ancestry: its name is answered
  // with false and the question goes on to QelMathFunctionX. This agrees with the constructor,
  // which sets the step scale to 1 there.
  if (_Level >= QelVyrVersionLevel_Sweep_XScaleStep15) {
    return QelMathBasisFunctionX::IsAKindOf(name);
  }
  return std::strcmp(name, "QelMathBasisFunctionX") != 0 && QelMathFunctionX::IsAKindOf(name);
}

bool QelSweepTwistFunctionX::IsOption(int mask) const { return (mask & 3) == mask; }

// The derivatives are taken by the curve parameter s, not by w, so callers must multiply by _E.
// With _A = 2 and _E = 0.5, w = 4 gives s = 1.
void QelSweepTwistFunctionX::Tangent(double w, QelMathVector& tangent,
                                     QelMathVector* derivative) const {
  const double s = (w - _A) * _E;
  tangent = {_X.EvalFirstDeriv(s), _Y.EvalFirstDeriv(s), _Z.EvalFirstDeriv(s)};
  if (derivative)
    *derivative = {_X.EvalSecondDeriv(s), _Y.EvalSecondDeriv(s), _Z.EvalSecondDeriv(s)};
}

void QelSweepTwistFunctionX::Eval(double w, int mask, double* f, double* df, double* d2f) const {
  if (mask == 7) mask = 3;
  if (mask < 1 || mask > 3) {
    QelMathFunctionX::Eval(w, mask, f, df, d2f);
    return;
  }
  const bool withValue = mask & kEvalValue;
  const bool withDerivative = mask & kEvalFirstDeriv;
  // Zero is set first, since the early returns for a vanishing tangent or normal and for a missing
  // evaluator leave the results as they are.
  if (withValue && f) *f = 0.0;
  if (withDerivative && df) *df = 0.0;

  const QelTolerance& tolerance = GetTolerance();
  QelMathVector v, dv;
  Tangent(w, v, withDerivative ? &dv : nullptr);
  const double epsilon = tolerance.GetZeroRatio();
  // A tangent this short has no usable direction and would be divided by its norm next. Squares
  // are compared to spare a root.
  if (v.SquareNorm() < epsilon * epsilon) return;
  QelMathVector unitV, dUnitV;
  UnitWithDerivative(v, dv, unitV, dUnitV);

  if (!_Evaluator) {
    QelVyrnull();
    return;
  }
  // The derivative starts at zero because a call for the value alone leaves it unset, while
  // UnitWithDerivative reads it below in either case.
  double point[3], normal[3], normalFirst[3] = {0, 0, 0};
  const double t = _C * w + _D;
  if (!_Evaluator->EvalNormal(t, point, normal, nullptr, withDerivative ? normalFirst : nullptr,
                              nullptr, nullptr)) {
    qelvyrerrordebugoneshotormore();
    // The generic evaluation calls the single evaluators: with both guards up they take the former
    // ones, which do not come back here.
    const int evalGuard = _EvalGuard;
    const int valueGuard = _ValueGuard;
    _EvalGuard = 2;
    _ValueGuard = 1;
    const QelScopeExit restore([&] {
      _EvalGuard = evalGuard;
      _ValueGuard = valueGuard;
    });
    QelMathFunctionX::Eval(w, mask, f, df, d2f);
    return;
  }
  const QelMathVector n = FromArray(normal);
  const double rho = tolerance.GetZeroRatio();
  if (n.SquareNorm() < rho * rho) return;
  QelMathVector unitN, dUnitN;
  UnitWithDerivative(n, FromArray(normalFirst), unitN, dUnitN);
  if (withValue && f) *f = unitV.Dot(unitN);
  // This is the product rule with a chain factor for each side: the tangent varies by s, whose
  // rate by w is _E, and the normal by t = _C * w + _D, whose rate is _C.
  if (withDerivative && df) *df = dUnitV.Dot(unitN) * _E + unitV.Dot(dUnitN) * _C;
}

// The guard is up while the combined Eval runs, so a call that comes back here during that time
// takes EvalOld instead of recursing without end. EvalFirstDeriv does the same with its own guard
// at 2.
double QelSweepTwistFunctionX::Eval(const double& w) const {
  if (!_UniqueEval || _ValueGuard) return EvalOld(w);
  const int guard = _ValueGuard;
  _ValueGuard = 1;
  const QelScopeExit restore([&] { _ValueGuard = guard; });
  double f = 0.0;
  Eval(w, kEvalValue, &f, nullptr, nullptr);
  return f;
}

double QelSweepTwistFunctionX::EvalFirstDeriv(const double& w) const {
  if (!_UniqueEval || _EvalGuard == 2) return EvalFirstDerivOld(w);
  const int guard = _EvalGuard;
  _EvalGuard = 2;
  const QelScopeExit restore([&] { _EvalGuard = guard; });
  double df = 0.0;
  Eval(w, kEvalFirstDeriv, nullptr, &df, nullptr);
  return df;
}

double QelSweepTwistFunctionX::EvalOld(double w) const {
  QelMathVector v;
  Tangent(w, v, nullptr);
  if (!_Evaluator) {
    QelVyrnull();
    // This answer and kNoNormal lie outside -1 to 1, so a caller can tell them from a cosine.
    return kNoEvaluator;
  }
  double point[3], normal[3];
  if (!_Evaluator->EvalNormal(_C * w + _D, point, normal, nullptr, nullptr, nullptr, nullptr)) {
    QelVyrnull();
    return kNoNormal;
  }
  const QelMathVector n = FromArray(normal);
  // One root serves both lengths, so the threshold applies to their product. For n = (0,0,2) and v
  // = (0,3,4), r is 10, the dot product 8 and the result 0.8.
  const double r = std::sqrt(n.SquareNorm() * v.SquareNorm());
  return r >= GetTolerance().GetZeroRatio() ? n.Dot(v) / r : 0.0;
}

double QelSweepTwistFunctionX::EvalFirstDerivOld(double w) const {
  QelMathVector v, dv;
  Tangent(w, v, &dv);
  if (v.Norm() < GetTolerance().GetZeroRatio()) return 0.0;
  QelMathVector unitV, dUnitV;
  UnitWithDerivative(v, dv, unitV, dUnitV);
  if (!_Evaluator) {
    QelVyrnull();
    return kNoEvaluator;
  }
  double point[3], normal[3], normalFirst[3];
  if (!_Evaluator->EvalNormal(_C * w + _D, point, normal, nullptr, normalFirst, nullptr, nullptr)) {
    // Without a normal derivative from the frame the base class supplies the answer.
    return QelMathBasisFunctionX::EvalFirstDeriv(w);
  }
  const QelMathVector n = FromArray(normal);
  if (n.Norm() < GetTolerance().GetZeroRatio()) return 0.0;
  QelMathVector unitN, dUnitN;
  UnitWithDerivative(n, FromArray(normalFirst), unitN, dUnitN);
  return dUnitN.Dot(unitV) * _C + unitN.Dot(dUnitV) * _E;
}

double QelSweepTwistFunctionX::EvalSecondDeriv(const double& w) const {
  if (_Level < QelVyrVersionLevel_Sweep_Interpol_AdaptSecondDerivative) {
    return QelMathBasisFunctionX::EvalSecondDeriv(w);
  }
  return EvalSecondDerivOld(w);
}

// Differentiates the first derivative numerically near the ends and leaves the inside to the base
// class. From the V6 level the position is checked as w within _A and _B, before it as the frame
// parameter within 0 and 1.
double QelSweepTwistFunctionX::EvalSecondDerivOld(double w) const {
  const double h =
      _Level >= QelVyrVersionLevel_Sweep_XScaleStep15 ? GetFirstDerivStep() : QelMathh1;
  const bool v6 = _Level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV6;
  const double lo = v6 ? _A : 0.0;
  const double hi = v6 ? _B : 1.0;
  const double x = v6 ? w : _C * w + _D;
  // The position is at least one step from both ends, so a step to either side stays inside.
  if (lo + h <= x && x <= hi - h) return QelMathBasisFunctionX::EvalSecondDeriv(w);
  if (lo - h < x && x < hi + h) {
    const double middle = v6 ? (_A + _B) / 2 : 0.5;
    const double delta = (w < middle ? 1.0 : -1.0) * h;
    if (v6 && w + 2 * delta <= lo - delta && w + 2 * delta >= hi + delta) {
      QelVyrnull();
      return 0.0;
    }
    // One-sided difference of second order, where the sign of delta turns it towards the inside.
    // If the first derivative were w * w, then at w = 1 with delta 1 it gives (16 - 3 - 9) / 2 =
    // 2, and with delta -1 it gives (0 - 3 - 1) / -2 = 2.
    return (4 * EvalFirstDeriv(w + delta) - 3 * EvalFirstDeriv(w) - EvalFirstDeriv(w + 2 * delta)) /
           (2 * delta);
  }
  QelVyrnull();
  return 0.0;
}

// Copying is not supported: the call is reported and callers get null.
QelMathFunctionX* QelSweepTwistFunctionX::Duplicate() const {
  QelVyrnull();
  return nullptr;
}

}  // namespace galvorn
