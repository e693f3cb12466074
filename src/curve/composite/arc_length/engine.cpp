/*
 * Turns an abscissa s, the length travelled along a chain, into a curve and its parameter t, and
 * evaluates the point and its derivatives by s. The curve is found among the cumulative lengths,
 * and t comes from length operators or from given parameter curves. Derivatives by t are then
 * combined with those of t by s through the chain rule. Each stage caches its last answer, so x, y
 * and z at one s cost one evaluation, but two threads must not evaluate one engine at once. An
 * engine read from a stream owns its chain.
 */
#include <algorithm>
#include <cmath>

#include "galvorn/curve/composite/arc_length_engine.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/stream/math_stream.h"

namespace galvorn {

namespace {

// The attribute lets ParamDerivative end a branch with this call, without returning a value there.
[[noreturn]] void RaiseInvalidAbscissa(const char* name) {
  throw QelGeometricObjectsInternalError(0x20006, name);
}

}  // namespace

// ---- Construction ----

QelG2IntoC2CommonEngine::QelG2IntoC2CommonEngine(QelFrFCompositeCurve* chain)
    : _Chain(chain),
      _CurveCount(chain ? chain->GetNumberOfCurves() : 0),
      _Configuration(chain ? chain->GetSoftwareConfiguration() : nullptr) {
  ReadEpsilons();
  // Lengths measured here can be measured again by the reader, so Stream leaves them out and
  // UnStream then calls AccumulateLengths.
  _StreamsAbscissae = false;
  _Abscissae = &_OwnAbscissae;
  // Without a chain there are no abscissae; HasAbscissae stays false and the evaluations refuse.
  if (!chain) return;
  // The operators come first, because AccumulateLengths sums the lengths that they give.
  CreateLengthOperators();
  AccumulateLengths();
}

// Borrows the abscissae and the operators, which must outlive the engine. The abscissae need one
// value more than there are curves, or HasAbscissae refuses them.
QelG2IntoC2CommonEngine::QelG2IntoC2CommonEngine(QelFrFCompositeCurve* chain,
                                                 const QelRawColldouble* abscissae,
                                                 QelCrvLengths* const* lengths,
                                                 QelSoftwareConfiguration* configuration)
    : _Chain(chain),
      _CurveCount(chain ? chain->GetNumberOfCurves() : 0),
      _Configuration(configuration),
      _Abscissae(abscissae),
      _Lengths(lengths) {
  ReadEpsilons();
}

// With _UsesLengths false, t is read from the x of a parameter curve and an offset for each curve,
// and no length operator is needed. These lists are borrowed as well.
QelG2IntoC2CommonEngine::QelG2IntoC2CommonEngine(QelFrFCompositeCurve* chain,
                                                 const QelListPtrQelCurve* paramCurves,
                                                 const QelRawColldouble* offsets,
                                                 const QelRawColldouble* abscissae,
                                                 QelSoftwareConfiguration* configuration)
    : _Chain(chain),
      _CurveCount(chain ? chain->GetNumberOfCurves() : 0),
      _Configuration(configuration),
      _Abscissae(abscissae),
      _ParamCurves(paramCurves),
      _Offsets(offsets),
      _UsesLengths(false) {
  ReadEpsilons();
}

QelG2IntoC2CommonEngine::~QelG2IntoC2CommonEngine() {
  // Members are destroyed only after this body, which would be after the chain had gone; the
  // operators made from its curves are therefore released first.
  _OwnLengths.clear();
  if (_OwnsChain && _Chain) Remove(_Chain);
}

// Takes both epsilons from the factory of the first curve. An empty chain uses the default
// tolerance, and a curve without a factory leaves the epsilons at their initial values.
void QelG2IntoC2CommonEngine::ReadEpsilons() {
  const QelCurve* first = _CurveCount > 0 ? _Chain->GetCurve(0) : nullptr;
  const QelGeoFactory* factory = first ? first->GetFactory() : nullptr;
  if (first && !factory) {
    QelVyrOutput::GetOut()
        << "QelG2IntoC2CommonEngine:Problem on Constructor Curve Has no Factory ?\n";
    return;
  }
  const QelTolerance& tolerance = factory ? *factory->GetTolerance() : QelGetDefaultTolerance();
  _LengthEpsilon = tolerance.GetNoiseLength();
  _SnappingEpsilon = tolerance.GetNoiseLength();
}

void QelG2IntoC2CommonEngine::CreateLengthOperators() {
  const QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  _OwnLengths.clear();
  _OwnLengthPointers.assign(_CurveCount, nullptr);
  // A chain without configuration gets none: the utility refuses it.
  for (int i = 0; i < _CurveCount; ++i) {
    QelCrvLengths* lengths = QelCurvesImprovementUtilities::CreateCrvLengthsOperator(
        configuration, _Chain->GetCurve(i), _Chain->GetCurveLimits(i));
    // Stopping here also disables the engine: if the second of 3 curves gets no operator,
    // AccumulateLengths yields 2 abscissae where HasAbscissae wants 4.
    if (!lengths) break;
    _OwnLengths.emplace_back(lengths);
    _OwnLengthPointers[i] = lengths;
  }
  // Points into the vector, so the vector must not be resized afterwards without setting _Lengths
  // again.
  _Lengths = _OwnLengthPointers.data();
}

// Builds the running sums, starting with 0: lengths 2, 3 and 5 give the abscissae 0, 2, 5 and 10.
void QelG2IntoC2CommonEngine::AccumulateLengths() {
  const short level = GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "G2IntoC2Lengths");
  // The two ways of summing can differ in the last digits, so the level range decides which
  // abscissae a configuration reproduces.
  const bool compensated = level >= QelVyrVersionLevel_CleanCurve_DataReductionStability1 &&
                           level < QelVyrVersionLevel_CleanCurve_OnOffsetAndC1Stability3;
  _OwnAbscissae.RemoveAll();
  _OwnAbscissae.Append(0.0);
  double sum = 0, carry = 0;
  for (int i = 0; i < static_cast<int>(_OwnLengths.size()); ++i) {
    const double length = _OwnLengths[i]->GetCurveLength();
    if (compensated) {
      const double term = length - carry;
      const double next = sum + term;
      // The part of term that rounding lost in the addition, to be taken off the next length. In
      // exact algebra it is 0, so the expression must be neither simplified nor reordered.
      carry = (next - sum) - term;
      sum = next;
    } else {
      sum += length;
    }
    _OwnAbscissae.Append(sum);
  }
  _Abscissae = &_OwnAbscissae;
}

void QelG2IntoC2CommonEngine::Set2DRepresentationToImprove(unsigned char in2D) {
  _In2D = in2D != 0;
}

// ---- The abscissa ----

bool QelG2IntoC2CommonEngine::HasAbscissae() const {
  // There is one abscissa for each vertex, both ends of the chain included: 3 curves need 4. The
  // methods below index the list on the strength of this test alone.
  return _Chain && _Abscissae && _Abscissae->Size() == _CurveCount + 1;
}

bool QelG2IntoC2CommonEngine::IsReversed(int curve) const {
  return _Chain->GetOrientation(curve) < 0;  // 0 reads as +1
}

const QelCrvLengths* QelG2IntoC2CommonEngine::LengthOperator(int curve) const {
  return _Lengths && curve >= 0 && curve < _CurveCount ? _Lengths[curve] : nullptr;
}

double QelG2IntoC2CommonEngine::GetTotalCCVLength() const {
  if (!HasAbscissae()) {
    QelVyrnull();
    return 0.0;
  }
  // The list counts from 1, so this is the last of its _CurveCount + 1 values.
  return (*_Abscissae)[_CurveCount + 1];
}

// The curve counts from 0. On a refusal start and end keep the caller's values.
void QelG2IntoC2CommonEngine::GetGlobalExtremitiesOfCrv(int curve, double& start,
                                                        double& end) const {
  if (!HasAbscissae()) return QelVyrnull();
  if (curve < 0 || curve >= _CurveCount) return;
  start = (*_Abscissae)[curve + 1];
  end = (*_Abscissae)[curve + 2];
}

// Needs the chain only, so it also works for an engine without abscissae. Limits from arc 1 to arc
// 3 add 3.
int QelG2IntoC2CommonEngine::GetTotalNumberOfArcs() const {
  if (!_Chain) return 0;
  int arcs = 0;
  for (int i = 0; i < _CurveCount; ++i) {
    const QelCrvLimits limits = _Chain->GetCurveLimits(i);
    arcs += limits.GetHigh().GetArc() - limits.GetLow().GetArc() + 1;
  }
  return arcs;
}

// Operators measure from the low end of a curve, while the abscissa runs from where the chain
// enters it. On a reversed curve of length 10, 3 from the start is 7 from the low end. The caller
// must have checked that the curve has an operator.
double QelG2IntoC2CommonEngine::LengthFromLowEnd(int curve, double fromStart) const {
  const QelCrvLengths* lengths = LengthOperator(curve);
  return IsReversed(curve) ? lengths->GetCurveLength() - fromStart : fromStart;
}

const QelCurve* QelG2IntoC2CommonEngine::ParamCurve(int curve) const {
  return _ParamCurves && curve >= 0 && curve < _ParamCurves->Size() ? (*_ParamCurves)[curve + 1]
                                                                    : nullptr;
}

bool QelG2IntoC2CommonEngine::LocateAbscissa(double s, int& curve) const {
  if (!HasAbscissae()) {
    QelVyrnull();
    return false;
  }
  // The first vertex at or beyond s closes the curve: a vertex belongs to the earlier curve.
  // Beyond the chain, the last curve answers and the limits decide.
  const double* values = _Abscissae->Data();
  // The search needs ascending values and leaves out the first, so that s = 0 falls in curve 0.
  // With abscissae 0, 2, 5, 10, s = 5 gives curve 1, 5.1 gives curve 2, and 12 finds nothing and
  // is held to curve 2.
  const double* found = std::lower_bound(values + 1, values + _CurveCount + 1, s);
  curve = std::min(static_cast<int>(found - values) - 1, _CurveCount - 1);
  return true;
}

// Absorbs rounding at the ends of a curve, which ComputeParam would otherwise refuse. Below the
// level, a t within 1e-8 on either side moves onto the limit; from that level on, only a t just
// outside is brought back and one inside stays as it is.
double QelG2IntoC2CommonEngine::SnapToLimits(double t, double low, double high) const {
  const short level = GetVyrLevel(_Configuration.GetSoftwareConfiguration());
  if (level < QelVyrVersionLevel_CleanCurve_XScaleStability01) {
    if (std::abs(t - low) <= 1e-8) return low;
    if (std::abs(t - high) <= 1e-8) return high;
    return t;
  }
  if (t < low && low - t <= _SnappingEpsilon) return low;
  if (t > high && t - high <= _SnappingEpsilon) return high;
  return t;
}

// Has two ways to refuse: missing data answers false, while a t still outside the limits after
// snapping raises. Callers must be ready for both.
bool QelG2IntoC2CommonEngine::ComputeParam(double s, int curve, const QelCrvLimits& limits,
                                           double& t) const {
  const double low = limits.GetLowValue(), high = limits.GetHighValue();
  const double start = (*_Abscissae)[curve + 1];
  if (_UsesLengths) {
    const QelCrvLengths* lengths = LengthOperator(curve);
    if (!lengths) {
      QelVyrnull();
      return false;
    }
    t = lengths->GetCurveParamFromLength(LengthFromLowEnd(curve, s - start), 0);
  } else {
    const QelCurve* param = ParamCurve(curve);
    if (!param || !_Offsets || _Offsets->Size() <= curve) {
      QelVyrnull();
      return false;
    }
    // x grows from the offset of the curve along the chain, whatever the orientation.
    const double x = param->EvalPoint(param->CreateParam(s)).GetX();
    const double offset = (*_Offsets)[curve + 1];
    // With offset 5 and x = 6, a curve with low 2 gives t = 3, and a reversed one with high 9
    // gives t = 8: the reversed curve is entered at its high end.
    t = IsReversed(curve) ? offset - x + high : x - offset + low;
  }
  t = SnapToLimits(t, low, high);
  if (t < low || t > high) {
    QelVyrOutput::GetOut() << "T(s) incorrect:\n"
                           << "S = " << s << "   t = " << t << "    Limites :" << low << "   ;  "
                           << high << "\n";
    RaiseInvalidAbscissa("QelG2IntoC2CommonEngine::T(s) invalide");
  }
  return true;
}

void QelG2IntoC2CommonEngine::GlobalToLocal(const double& s, int& curve, double& t) {
  if (s == _Position.s) {
    curve = _Position.curve;
    t = _Position.value.GetParam();
    return;
  }
  // The cache changes only once t is known: a refused s leaves the last position valid.
  int located = 0;
  if (!LocateAbscissa(s, located)) return;
  double param = 0;
  if (!ComputeParam(s, located, _Chain->GetCurveLimits(located), param)) return;
  _Position.s = s;
  _Position.curve = located;
  _Position.value = _Chain->GetCurve(located)->CreateParam(param);
  curve = located;
  t = param;
}

// Works on the curve that the caller names and not on a located one, so at a vertex it can also
// answer for the later curve. Answers 1 for a curve out of range, 2 for an s before the curve, 3
// for one beyond it and 99 for missing data, with t untouched in each case.
int QelG2IntoC2CommonEngine::GlobalCurvLinParamToLocalParam(int curve, const double& s,
                                                            double& t) const {
  if (!HasAbscissae() || !_Lengths) {
    QelVyrnull();
    return 99;
  }
  if (curve < 0 || curve >= _CurveCount) return 1;
  const double start = (*_Abscissae)[curve + 1];
  const double end = (*_Abscissae)[curve + 2];
  double d = s - start;
  // A shortfall smaller than the epsilon counts as the start of the curve: with an epsilon of
  // 0.01, s = 4.995 on a curve that starts at 5 is taken as 5.
  if (d < 0 && d <= -_LengthEpsilon) {
    QelVyrOutput::GetOut() << "QelG2IntoC2CommonEngine::GlobalCurvLinParamToLocalParam Error\n";
    return 2;
  }
  if (d < 0) d = 0;
  if (start + d > end) {
    QelVyrOutput::GetOut() << "QelG2IntoC2CommonEngine::GlobalCurvLinParamToLocalParam Error\n";
    return 3;
  }
  const QelCrvLengths* lengths = LengthOperator(curve);
  if (!lengths) {
    QelVyrnull();
    return 99;
  }
  t = lengths->GetCurveParamFromLength(LengthFromLowEnd(curve, d), 0);
  return 0;
}

// ---- Evaluation ----

bool QelG2IntoC2CommonEngine::EvalCurve(double s, int order, QelCrvDerivatives& values) {
  int curve = 0;
  double t = 0;
  GlobalToLocal(s, curve, t);
  // The cached position holds s only if GlobalToLocal succeeded; otherwise curve and t are not to
  // be used.
  if (_Position.s != s) return false;
  const QelCurve* held = _Chain->GetCurve(curve);
  if (!held) {
    QelVyrnull();
    return false;
  }
  const QelCrvParam param = _Position.value;
  if (!_In2D) {
    held->EvalDerivatives(param, order, values);
    return true;
  }
  const auto* pcurve = dynamic_cast<const QelPCurve*>(held);
  if (!pcurve) {
    QelVyrnull();
    return false;
  }
  QelUVDerivatives uv;
  pcurve->EvalUVDerivatives(param, order, uv);
  // The pairs go into vectors with z = 0, so the same caches serve both representations.
  for (int k = 0; k <= order; ++k) values[k] = QelMathVector(uv[k].GetX(), uv[k].GetY(), 0);
  return true;
}

// Returns a pointer into the cache, which the caller must not free and which shows another point
// after a call with another s. Null means failure, and the cache then keeps its earlier point.
double* QelG2IntoC2CommonEngine::NewEval(const double& s) {
  if (s != _Point.s) {
    QelEvalBuffer<QelCrvDerivatives> buffer;
    if (!EvalCurve(s, 0, buffer.values)) return nullptr;
    _Point.value = buffer.values[0];
    _Point.s = s;
    _Point.curve = _Position.curve;
  }
  return _Point.value.Data();
}

// The derivative is by the curve's own parameter t, not by s. The curve that comes back is the one
// to hand to EvalNewFirstDerivT_S for the other factor.
double* QelG2IntoC2CommonEngine::EvalNewFirstDerivX_T(const double& s, int& curve) {
  if (s != _FirstDeriv.s) {
    QelEvalBuffer<QelCrvDerivatives> buffer;
    if (!EvalCurve(s, 1, buffer.values)) return nullptr;
    _FirstDeriv = {s, _Position.curve, buffer.values[1]};
  }
  curve = _FirstDeriv.curve;
  return _FirstDeriv.value.Data();
}

// Gives both derivatives by t from one evaluation, as pointers into the cache. On failure both are
// null and curve is left alone.
void QelG2IntoC2CommonEngine::EvalNewUpToSecondDerivX_T(const double& s, int& curve, double*& first,
                                                        double*& second) {
  if (s != _BothDerivs.s) {
    QelEvalBuffer<QelCrvDerivatives> buffer;
    if (!EvalCurve(s, 2, buffer.values)) {
      first = second = nullptr;
      return;
    }
    _BothDerivs = {s, _Position.curve, {buffer.values[1], buffer.values[2]}};
    // The first derivative of that s serves the other cache as well.
    _FirstDeriv = {s, _Position.curve, buffer.values[1]};
  }
  curve = _BothDerivs.curve;
  first = _BothDerivs.value[0].Data();
  second = _BothDerivs.value[1].Data();
}

double QelG2IntoC2CommonEngine::ParamDerivative(double s, int curve, int order) const {
  if (_UsesLengths) {
    const QelCrvLengths* lengths = LengthOperator(curve);
    if (!lengths) {
      QelVyrOutput::GetOut() << "S = " << s << " Pb gestion\n";
      RaiseInvalidAbscissa("QelFunctionG2IntoC2::T(s) invalide");
    }
    const double start = (*_Abscissae)[curve + 1];
    const double value =
        lengths->GetCurveParamFromLength(LengthFromLowEnd(curve, s - start), order);
    // On a reversed curve the operator is asked at L - (s - start), with L the length of the
    // curve. Differentiating once brings out a minus sign; differentiating twice brings out two,
    // which cancel, so the second derivative keeps its sign.
    return order == 1 && IsReversed(curve) ? -value : value;
  }
  const QelCurve* param = ParamCurve(curve);
  if (!param) {
    QelVyrOutput::GetOut() << "S = " << s << " Pb gestion\n";
    RaiseInvalidAbscissa("QelFunctionG2IntoC2::T(s) invalide");
  }
  QelEvalBuffer<QelCrvDerivatives> buffer;
  param->EvalDerivatives(param->CreateParam(s), order, buffer.values);
  // t = offset - x + high on a reversed curve: both derivatives change sign.
  const double value = buffer.values[order].GetX();
  return IsReversed(curve) ? -value : value;
}

// Here the curve is an input, and it is part of the cache key: at a vertex the same s has a
// different derivative on each side.
double QelG2IntoC2CommonEngine::EvalNewFirstDerivT_S(const double& s, int& curve) {
  if (s != _ParamFirstDeriv.s || curve != _ParamFirstDeriv.curve) {
    _ParamFirstDeriv = {s, curve, ParamDerivative(s, curve, 1)};
  }
  return _ParamFirstDeriv.value;
}

double QelG2IntoC2CommonEngine::EvalNewSecondDerivT_S(const double& s, int& curve) {
  if (s != _ParamSecondDeriv.s || curve != _ParamSecondDeriv.curve) {
    _ParamSecondDeriv = {s, curve, ParamDerivative(s, curve, 2)};
  }
  return _ParamSecondDeriv.value;
}

// Coordinates count from 0 here, but from 1 in QelFunctionG2IntoC2.
double QelG2IntoC2CommonEngine::EvalCoordinate(double s, int coordinate) {
  const double* point = NewEval(s);
  return point ? point[coordinate] : QeldoubleMax;
}

double QelG2IntoC2CommonEngine::EvalX(const double& s) { return EvalCoordinate(s, 0); }
double QelG2IntoC2CommonEngine::EvalY(const double& s) { return EvalCoordinate(s, 1); }

double QelG2IntoC2CommonEngine::EvalZ(const double& s) {
  // In 2D the cached point has a z of 0; the request is refused so that this filler is not taken
  // for a result.
  if (_In2D) {
    QelVyrOutput::GetOut() << " QelG2IntoC2CommonEngine::EvalZ : 2D Requested ! NoEvaluation "
                              "Available\n";
    QelVyrnull();
    return QeldoubleMax;
  }
  return EvalCoordinate(s, 2);
}

namespace {

double Refuse(const char* message) {
  QelVyrOutput::GetOut() << message << "\n";
  QelVyrnull();
  return QeldoubleMax;
}

}  // namespace

double QelG2IntoC2CommonEngine::EvalFirstDeriv_i(double s, int coordinate) {
  constexpr const char* kRefusal =
      " QelG2IntoC2CommonEngine::EvalFirstDeriv_i : NoEvaluation Available";
  int curve = 0;
  // In 2D only coordinates 0 and 1 exist. A coordinate out of range skips the evaluation and ends
  // in the same refusal as a failed one.
  const double* first =
      coordinate >= 0 && coordinate < (_In2D ? 2 : 3) ? EvalNewFirstDerivX_T(s, curve) : nullptr;
  if (!first) return Refuse(kRefusal);
  // The chain rule, dX/ds = dt/ds * dX/dt. The curve must already have been set by
  // EvalNewFirstDerivX_T.
  return EvalNewFirstDerivT_S(s, curve) * first[coordinate];
}

double QelG2IntoC2CommonEngine::EvalSecondDeriv_i(double s, int coordinate) {
  constexpr const char* kRefusal =
      " QelG2IntoC2CommonEngine::EvalSecondDeriv_i : NoEvaluation Available";
  if (coordinate < 0 || coordinate >= (_In2D ? 2 : 3)) return Refuse(kRefusal);
  int curve = 0;
  double *first = nullptr, *second = nullptr;
  EvalNewUpToSecondDerivX_T(s, curve, first, second);
  if (!first || !second) return Refuse(kRefusal);
  const double speed = EvalNewFirstDerivT_S(s, curve);
  // The chain rule for the second order. With dt/ds = 0.5, its derivative 0.1, a second derivative
  // by t of 4 and a first of 2, the result is 0.25 * 4 + 0.1 * 2 = 1.2.
  return speed * speed * second[coordinate] + EvalNewSecondDerivT_S(s, curve) * first[coordinate];
}

// Returns s on refusal too, so the return value does not show a failure; point is then left
// unchanged.
double QelG2IntoC2CommonEngine::EvalPoint3D(const double& s, QelMathPoint& point) {
  if (_In2D) {
    Refuse(" QelG2IntoC2CommonEngine::EvalPoint3D : 2D Requested ! NoEvaluation Available");
    return s;
  }
  if (const double* values = NewEval(s)) point = QelMathPoint(values);
  return s;
}

// The return value is dt/ds and not the length of the vector; a refusal returns QeldoubleMax and
// leaves the vector unchanged.
double QelG2IntoC2CommonEngine::EvalFirstDeriv3D(const double& s, QelMathVector& derivative) {
  constexpr const char* kRefusal =
      " QelG2IntoC2CommonEngine::EvalFirstDeriv3D : NoEvaluation Available";
  if (_In2D) return Refuse(kRefusal);
  int curve = 0;
  const double* first = EvalNewFirstDerivX_T(s, curve);
  if (!first) return Refuse(kRefusal);
  const double speed = EvalNewFirstDerivT_S(s, curve);
  derivative = QelMathVector(first) * speed;
  return speed;
}

// Returns the second derivative of t by s, again apart from the vector, and follows the same rule
// on refusal.
double QelG2IntoC2CommonEngine::EvalSecondDeriv3D(const double& s, QelMathVector& derivative) {
  constexpr const char* kRefusal =
      " QelG2IntoC2CommonEngine::EvalSecondDeriv3D : NoEvaluation Available";
  if (_In2D) return Refuse(kRefusal);
  int curve = 0;
  double *first = nullptr, *second = nullptr;
  EvalNewUpToSecondDerivX_T(s, curve, first, second);
  if (!first || !second) return Refuse(kRefusal);
  const double speed = EvalNewFirstDerivT_S(s, curve);
  const double acceleration = EvalNewSecondDerivT_S(s, curve);
  derivative = QelMathVector(second) * (speed * speed) + QelMathVector(first) * acceleration;
  return acceleration;
}

// ---- Streams ----

unsigned char QelG2IntoC2CommonEngine::IsStreamable(int /*version*/, unsigned char& answer) const {
  answer = 1;
  return 1;
}

// Writes a chain flag and the chain, a fixed 0, an abscissae flag with count and values, and two
// booleans. UnStream reads exactly this order.
void QelG2IntoC2CommonEngine::Stream(QelMathStream& stream, const char* label) const {
  auto* geometryStream = dynamic_cast<QelVyrStream*>(&stream);
  // A chain can be written only to a geometry stream. Any other stream gets the flag 0, and from
  // such a record UnStream answers null.
  if (_Chain && !geometryStream) QelVyrnull();
  const bool withChain = _Chain && geometryStream;
  stream.WriteShort(withChain ? 1 : 0, "");
  if (withChain) _Chain->Stream(*geometryStream);
  (void)label;
  stream.WriteShort(0, "");
  const bool withAbscissae = _StreamsAbscissae && _Abscissae;
  stream.WriteShort(withAbscissae ? 1 : 0, "");
  if (withAbscissae) {
    stream.WriteShort(static_cast<short>(_Abscissae->Size()), "");
    for (const double value : *_Abscissae) stream.WriteDouble(value, "");
  }
  stream.WriteBoolean(_In2D, "");
  stream.WriteBoolean(_UsesLengths, "");
}

// Builds an engine that owns its chain and its length operators, and hands it to the caller.
// Answers null if the record has no chain, if its chain cannot be read from this stream, or if its
// abscissae do not match the curves.
QelG2IntoC2CommonEngine* QelG2IntoC2CommonEngine::UnStream(QelMathStream& stream,
                                                           const QelTolerance& /*tolerance*/,
                                                           const char* /*label*/) {
  // Goes to the chain reader and then multiplies the abscissae, which are lengths and must keep to
  // the same scale as the chain.
  double ratio = 1.0;
  QelChainRef chain;
  if (stream.ReadShort("") == 1) {
    auto* geometryStream = dynamic_cast<QelVyrStream*>(&stream);
    if (!geometryStream) {
      QelVyrnull();
      return nullptr;
    }
    chain = QelChainRef::Adopt(QelUnStreamFrFCompositeCurve(*geometryStream, 1, ratio));
  }
  stream.ReadShort("");
  QelRawColldouble abscissae;
  bool consistent = true;
  if (stream.ReadShort("") == 1) {
    // The values are read whatever their count, so that the record ends where it was written.
    const int count = stream.ReadShort("");
    if (count < 0) {
      QelVyrnull();
      return nullptr;
    }
    for (int k = 0; k < count; ++k) abscissae.Append(stream.ReadDouble("") * ratio);
    // Without a chain no count can match, hence -1. A count of 0 is accepted and treated like a
    // record without abscissae.
    const int expected = chain ? chain->GetNumberOfCurves() + 1 : -1;
    consistent = count == 0 || count == expected;
  }
  const bool in2D = stream.ReadBoolean("");
  stream.ReadBoolean("");  // the engine read measures lengths in any case
  // This refusal and the next wait until the last field has been read, so the stream stands after
  // the record.
  if (!chain) return nullptr;
  if (!consistent) {
    QelVyrnull();
    return nullptr;
  }
  // Length operators cannot be made without a configuration, so one is supplied before the engine
  // takes it from the chain.
  if (!chain->GetSoftwareConfiguration()) {
    QelSoftwareConfiguration* made = QelCreateSoftwareConfiguration(3);
    chain->SetSoftwareConfiguration(made);
    QelSoftwareConfigurationRelease(made);
  }

  auto* engine =
      new QelG2IntoC2CommonEngine(chain.Get(), nullptr, nullptr, chain->GetSoftwareConfiguration());
  engine->_OwnsChain = true;
  // From here on the engine's destructor removes the chain, and Detach makes the local reference
  // give it up.
  engine->_Chain = chain.Detach();
  // The constructor used above makes no operators; both the measuring of lengths and the later
  // evaluations need them.
  engine->CreateLengthOperators();
  if (abscissae.IsEmpty()) {
    engine->AccumulateLengths();  // a stream of an engine that measured its own lengths
  } else {
    // Stored abscissae are kept as read and not measured again, so the engine locates s as the
    // written one did.
    engine->_OwnAbscissae = abscissae;
    engine->_Abscissae = &engine->_OwnAbscissae;
  }
  engine->_In2D = in2D;
  return engine;
}

}  // namespace galvorn
