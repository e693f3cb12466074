/*
 * Presents combs _First to _Last as one curve function, so that a curve approximation can sample
 * directions as if they were points. An evaluation picks the comb whose interval holds the
 * parameter, divides the parameter by _ParameterScale, evaluates the comb there and multiplies the
 * outcome by _ValueScale. The constructor takes both scales from comb _First alone, and they then
 * serve the whole range. The lookup reads interval ends only, so the combs must follow one another
 * in increasing parameter order.
 */
#include "galvorn/comb/general_comb_approx.h"

#include "galvorn/comb/general_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

QelFrFGeneralCombApprox::QelFrFGeneralCombApprox(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 const QelListPtrQelFrFGeneralComb& combs,
                                                 int first, int last)
    : _Combs(combs), _First(first), _Last(last), _Factory(factory), _Configuration(configuration) {
  qelfrfcombdebug("QelFrFGeneralCombApprox::QelFrFGeneralCombApprox");
  // The reference is taken before the early returns below, so the Release in the destructor is
  // balanced even when construction stops there.
  if (_Configuration) _Configuration->AddRef();
  const QelFrFGeneralComb* comb = first >= 1 && first <= _Combs.Size() ? _Combs[first] : nullptr;
  if (!comb) {
    QelVyrnull();
    return;
  }
  const double scale = factory ? factory->GetTolerance()->GetScale() : 1.0;
  const QelMathAttrScaleOption option = comb->GetScaleOption();
  int valuePower = 0;
  int parameterPower = 0;
  if (!QelFrFGeneralComb::ReadScalePowers(option, valuePower, parameterPower)) {
    QelVyrnull();
    return;
  }
  if (valuePower > 1 || parameterPower > 1) QelVyrnull();
  // A power of 0 brings in the scale and a power of 1 leaves the quantity as it is. With a scale
  // of 1000 and both powers 0, the vector (1, 0, 0) is answered as (1000, 0, 0) and comb parameter
  // 0.5 is reached at t = 500.
  _ValueScale = valuePower == 0 ? scale : 1.0;
  _ParameterScale = parameterPower == 0 ? scale : 1.0;
}

QelFrFGeneralCombApprox::QelFrFGeneralCombApprox(const QelFrFGeneralCombApprox& other)
    : QelMathCurveFunction(other),
      _Combs(other._Combs),
      _First(other._First),
      _Last(other._Last),
      _Factory(other._Factory),
      _Configuration(other._Configuration),
      _ValueScale(other._ValueScale),
      _ParameterScale(other._ParameterScale) {
  if (_Configuration) _Configuration->AddRef();
}

QelFrFGeneralCombApprox& QelFrFGeneralCombApprox::operator=(const QelFrFGeneralCombApprox& other) {
  if (this == &other) return *this;
  QelMathCurveFunction::operator=(other);
  // Taking the new reference first keeps the count from dipping when both objects hold the same
  // configuration.
  if (other._Configuration) other._Configuration->AddRef();
  if (_Configuration) _Configuration->Release();
  _Combs = other._Combs;
  _First = other._First;
  _Last = other._Last;
  _Factory = other._Factory;
  _Configuration = other._Configuration;
  _ValueScale = other._ValueScale;
  _ParameterScale = other._ParameterScale;
  return *this;
}

QelFrFGeneralCombApprox::~QelFrFGeneralCombApprox() {
  _Factory = nullptr;
  if (_Configuration) _Configuration->Release();
}

const char* QelFrFGeneralCombApprox::IsA() const { return "QelFrFGeneralCombApprox"; }

// Accepts masks made of the two lowest bits: 0 to 3 pass, 4 does not.
bool QelFrFGeneralCombApprox::IsOption(int mask) const { return (mask & ~3) == 0; }

int QelFrFGeneralCombApprox::RetrieveCombNumber(double t) const {
  const double epsilon = QelGetDefaultTolerance().GetZeroRatio();
  const double u = t / _ParameterScale;
  for (int i = _First; i <= _Last; ++i) {
    const QelFrFGeneralComb* comb = i >= 1 && i <= _Combs.Size() ? _Combs[i] : nullptr;
    if (!comb) {
      QelVyrnull();
      return -1;
    }
    QelMathInterval interval;
    comb->GetDefinitionInterval(interval);
    // A shared end belongs to the earlier comb: with ends at 1 and 2, u = 1 gives the first comb
    // and u = 1.5 the second. Starts are not tested, so a u before the range gives _First.
    if (u - interval.GetEnd() < epsilon) return i;
  }
  // A u past the last end is answered by the last comb.
  return _First > _Last + 1 ? _First : _Last;
}

void QelFrFGeneralCombApprox::EvalPoint(double t, QelMathPoint& point) const {
  const int i = RetrieveCombNumber(t);
  const QelFrFGeneralComb* comb = i >= 1 && i <= _Combs.Size() ? _Combs[i] : nullptr;
  if (!comb) {
    QelVyrnull();
    return;
  }
  QelMathVector vector;
  comb->Eval(t / _ParameterScale, vector);
  point = QelMathPoint(vector * _ValueScale);
}

void QelFrFGeneralCombApprox::EvalFirstDeriv(double t, QelMathVector& derivative) const {
  const int i = RetrieveCombNumber(t);
  const QelFrFGeneralComb* comb = i >= 1 && i <= _Combs.Size() ? _Combs[i] : nullptr;
  if (!comb) {
    QelVyrnull();
    return;
  }
  comb->EvalFirstDerivative(t / _ParameterScale, derivative);
  // Chain rule for V * f(t / P): the factor is V / P, so 1000 and 1000 give 1, while 1000 and 1
  // give 1000.
  derivative = derivative * (_ValueScale / _ParameterScale);
}

void QelFrFGeneralCombApprox::GetDefinitionInterval(QelMathInterval& interval) const {
  const QelFrFGeneralComb* first =
      _First >= 1 && _First <= _Combs.Size() ? _Combs[_First] : nullptr;
  if (!first) {
    QelVyrnull();
    return;
  }
  first->GetDefinitionInterval(interval);
  if (_Combs.Size() > 1 && _Last >= 1 && _Last <= _Combs.Size() && _Combs[_Last]) {
    QelMathInterval last;
    _Combs[_Last]->GetDefinitionInterval(last);
    interval = QelMathInterval(interval.GetStart(), last.GetEnd());
  }
  const double p = _ParameterScale;
  // A negative factor reverses the order of the ends, so they are swapped: [1, 2] with p = -1
  // becomes [-2, -1].
  interval = p > 0 ? QelMathInterval(interval.GetStart() * p, interval.GetEnd() * p)
                   : QelMathInterval(interval.GetEnd() * p, interval.GetStart() * p);
}

}  // namespace galvorn
