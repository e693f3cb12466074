/*
 * Serves several curves that are computed together to callers that ask for one curve at a time. A
 * request looks up a slot by its parameter: the first one computes all curves there, and later
 * ones for the same parameter read the stored values. Points and derivatives have separate tables,
 * so their use counts do not mix. Run makes the function objects, one for each curve, that forward
 * to this cache.
 */
#include "galvorn/core/multi_curve_function.h"

#include <algorithm>
#include <cmath>

#include "galvorn/core/debug_trace.h"
#include "galvorn/core/object.h"

namespace galvorn {

QelMultiCurveFunction::QelMultiCurveFunction(int curveCount, QelGeoFactory* factory)
    : _Factory(factory),
      _CurveCount(curveCount),
      _ParameterTolerance(QelToleranceOf(factory).GetZeroLength()) {
  qelfrfcombdebug("QelMultiCurveFunction::QelMultiCurveFunction");
  for (int curve = 0; curve < curveCount; ++curve) {
    _Limits.Append(0.0);
    _Limits.Append(1.0);
  }
}

QelMultiCurveFunction::~QelMultiCurveFunction() = default;

int QelMultiCurveFunction::Run() {
  if (_CurveCount < 1) return 1;
  if (const int failure = Check()) return failure;

  for (int curve = 0; curve < _CurveCount; ++curve) {
    // A second run keeps the functions that callers already hold.
    if (curve == std::ssize(_Functions)) {
      _Functions.push_back(std::make_unique<QelSingleCurveFunction>(this, curve));
      // `_Functions` owns the object; the list only gets its address.
      _FunctionList.Append(_Functions.back().get());
    }
    // `_Limits` counts from 1: curve 0 has entries 1 and 2, curve 1 has entries 3 and 4.
    _Functions[curve]->SetLimits(_Limits[2 * curve + 1], _Limits[2 * curve + 2]);
    _Functions[curve]->SetScale(QelToleranceOf(_Factory).GetScale());
  }
  return 0;
}

void QelMultiCurveFunction::GetMaxLimits(double& start, double& end) const {
  start = _Limits[1];
  end = _Limits[2];
}

/// The slot that holds t, else a free one, else the most used: all its curves have been served.
int QelMultiCurveFunction::GetTabPerfoRank(double t, Table& table) const {
  auto slot = std::find_if(table.begin(), table.end(), [&](const Slot& candidate) {
    return candidate.useCount >= 0 && std::abs(candidate.parameter - t) < _ParameterTolerance;
  });
  if (slot != table.end()) return static_cast<int>(slot - table.begin());

  slot = std::find_if(table.begin(), table.end(),
                      [](const Slot& candidate) { return candidate.useCount < 0; });
  if (slot == table.end()) {
    slot = std::max_element(table.begin(), table.end(),
                            [](const Slot& a, const Slot& b) { return a.useCount < b.useCount; });
  }
  slot->parameter = t;
  // A count of 0 tells ValuesAt that the slot is reserved but not computed.
  slot->useCount = 0;
  return static_cast<int>(slot - table.begin());
}

const double* QelMultiCurveFunction::ValuesAt(double t, int curve, Table& table,
                                              Computation compute) {
  QelMathCheckIndex(curve, _CurveCount);
  Slot& slot = table[GetTabPerfoRank(t, table)];
  if (slot.useCount == 0) {
    // Three coordinates for each curve, so curve 2 starts at index 6. The count rises only after
    // the computation, so one that throws leaves the slot to be computed again.
    slot.values.resize(3 * _CurveCount);
    (this->*compute)(slot.parameter, slot.values.data());
  }
  ++slot.useCount;
  // Points into the slot, whose contents change once it is given to another parameter.
  return &slot.values[3 * curve];
}

void QelMultiCurveFunction::Eval(double t, int curve, QelMathPoint& point) {
  point = QelMathPoint(ValuesAt(t, curve, _Points, &QelMultiCurveFunction::EvalAllPoints));
}

void QelMultiCurveFunction::EvalFirstDeriv(double t, int curve, QelMathVector& derivative) {
  derivative =
      QelMathVector(ValuesAt(t, curve, _Derivatives, &QelMultiCurveFunction::EvalAllFirstDerivs));
}

void QelSingleCurveFunction::EvalPoint(double t, QelMathPoint& point) const {
  _Curves->Eval(t, _Curve, point);
}

void QelSingleCurveFunction::EvalFirstDeriv(double t, QelMathVector& derivative) const {
  if (_Curves->FirstDerivativeIsAvailable()) {
    _Curves->EvalFirstDeriv(t, _Curve, derivative);
  } else {
    QelMathCurveFunction::EvalFirstDeriv(t, derivative);
  }
}

}  // namespace galvorn
