/*
 * Steps through a knot vector with repeats, and samples its distinct knots and their middles. The
 * iterator's moves change the position, and Current then brings the knot index and the end of that
 * knot's run forward to match. The sampler reads the range once, on construction, and looks up
 * inner knots on each call.
 */
#include "surface/fillet/knot_iterator.h"

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

QelFrFFSKnotIterator::QelFrFFSKnotIterator(const QelKnotVector* knots) : _KnotVector(knots) {
  if (_KnotVector) _CumulatedMultiplicity = _KnotVector->GetKnotMultiplicity(1);
}

const double* QelFrFFSKnotIterator::Current() {
  if (_Position < 0 || !_KnotVector) return nullptr;
  const int lastIndex = _KnotVector->GetNumberOfKnots() - 1;
  if (_KnotIndex > lastIndex) return nullptr;
  // With multiplicities 4, 1, 4, position 4 moves the index to 1 and the run end to 5. Past the
  // last run the index stays on the last knot, so Previous can return to it.
  while (_Position >= _CumulatedMultiplicity) {
    if (_KnotIndex >= lastIndex) return nullptr;
    ++_KnotIndex;
    _CumulatedMultiplicity += _KnotVector->GetKnotMultiplicity(_KnotIndex + 1);
  }
  return _KnotVector->GetKnots() + _KnotIndex;
}

const double* QelFrFFSKnotIterator::Next() {
  ++_Position;
  return Current();
}

const double* QelFrFFSKnotIterator::Previous() {
  if (!_KnotVector) QelFatalError("AssertionFailed:_KnotVector");
  --_Position;
  const int multiplicity = _KnotVector->GetKnotMultiplicity(_KnotIndex + 1);
  // Current only moves the index forwards, so stepping back happens here. With multiplicities 4,
  // 1, 4, going from position 4 to 3 gives 5 - 3 = 2 > 1, and the run end returns to 4.
  if (_KnotIndex > 0 && _CumulatedMultiplicity - _Position > multiplicity) {
    _CumulatedMultiplicity -= multiplicity;
    --_KnotIndex;
  }
  return Current();
}

const double* QelFrFFSKnotIterator::First() {
  if (!_KnotVector) QelFatalError("AssertionFailed:_KnotVector");
  _Position = 0;
  _KnotIndex = 0;
  _CumulatedMultiplicity = _KnotVector->GetKnotMultiplicity(1);
  return _KnotVector->GetKnots();
}

QelFrFFSVertexParamSampler::QelFrFFSVertexParamSampler(const QelKnotVector* knots,
                                                       const QelTolerance* tolerance)
    : _Tolerance(tolerance ? tolerance : &QelGetDefaultTolerance()),
      _KnotVector(knots),
      _SampleCount(-1),
      _KnotCount(0) {
  if (!_KnotVector) return;
  _KnotCount = _KnotVector->GetNumberOfKnots();
  _SampleCount = 2 * _KnotCount - 1;
  _First = KnotValue(1);
  _Last = KnotValue(_KnotCount);
  _Span = _Last - _First;
}

double QelFrFFSVertexParamSampler::KnotValue(int rank) const {
  return _KnotVector->GetKnotValue(rank);
}

double QelFrFFSVertexParamSampler::GetParam(int i) const {
  if (!_KnotVector) return 0.0;
  double value;
  if (i <= 0) {
    value = _First;
  } else if (i >= _SampleCount - 1) {
    value = _Last;
  } else {
    const int rank = i / 2 + 1;
    value = i % 2 == 0 ? KnotValue(rank) : (KnotValue(rank) + KnotValue(rank + 1)) * 0.5;
  }
  // A range within the noise ratio is not divided by; the raw parameter is returned instead.
  if (_Normalise && _Span > _Tolerance->GetNoiseRatio()) value = (value - _First) / _Span;
  return value;
}

}  // namespace galvorn
