#pragma once

#include <array>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/curve_parameter.h"

namespace galvorn {

class QelFrFCompositeCurve;

/// A position on a chain: the index of a curve, from 0, and a parameter of that curve.
///
/// It also carries a value that is free for the caller's own parameter. Each setter leaves the
/// other fields. Comparisons go by index, then by curve parameter, without tolerance and whatever
/// the orientation; `QelFrFCompositeCurve::CompareParams` orders positions along the chain.
class QelFrFCCvParam {
 public:
  /// The default parameter of curve 0, which can be evaluated.
  QelFrFCCvParam() = default;
  QelFrFCCvParam(int curveIndex, const QelCrvParam& param, double value = 0.0)
      : _CrvParam(param), _Value(value) {
    SetCurveIndex(curveIndex);
  }

  int GetCurveIndex() const { return _CurveIndex; }
  const QelCrvParam& GetCrvParam() const { return _CrvParam; }
  double GetValue() const { return _Value; }

  /// A negative index is ignored.
  void SetCurveIndex(int index) {
    if (index >= 0) _CurveIndex = index;
  }
  void SetCrvParam(const QelCrvParam& param) { _CrvParam = param; }
  void SetValue(double value) { _Value = value; }

  bool operator==(const QelFrFCCvParam& other) const {
    return _CurveIndex == other._CurveIndex && _CrvParam == other._CrvParam;
  }
  bool operator<(const QelFrFCCvParam& other) const {
    return _CurveIndex != other._CurveIndex ? _CurveIndex < other._CurveIndex
                                            : _CrvParam < other._CrvParam;
  }
  bool operator>(const QelFrFCCvParam& other) const { return other < *this; }
  bool operator<=(const QelFrFCCvParam& other) const { return *this < other || *this == other; }
  bool operator>=(const QelFrFCCvParam& other) const { return other <= *this; }

 private:
  int _CurveIndex = 0;
  QelCrvParam _CrvParam;
  double _Value = 0.0;
};

/// A stretch of a chain, between two positions that are kept as they are given.
class QelFrFCCvLimits {
 public:
  QelFrFCCvLimits() = default;
  QelFrFCCvLimits(const QelFrFCCvParam& start, const QelFrFCCvParam& end) : _Ends{start, end} {}

  /// The whole chain. Null gives the default limits.
  explicit QelFrFCCvLimits(const QelFrFCompositeCurve* chain);

  /// Side 0 is the start, side 1 the end.
  const QelFrFCCvParam& GetLimit(int side) const { return _Ends[side != 0]; }
  void SetLimit(int side, const QelFrFCCvParam& position) { _Ends[side != 0] = position; }

 private:
  std::array<QelFrFCCvParam, 2> _Ends;
};

/// The parameter `param` of curve i of the chain with the arc inside the curve's limits in the
/// chain: on a knot at the high end of those limits, the arc on its left. A parameter made from a
/// value alone takes the arc on a knot's right, past the limit, and where the curve ends on a knot
/// of low continuity its derivatives there are those of the curve beyond its limits. Any other
/// parameter is answered as it is.
QelCrvParam QelFrFParamInsideCurve(const QelFrFCompositeCurve& chain, int i,
                                   const QelCrvParam& param);

/// Prints the curve index and the parameter.
QelVyrOutput& operator<<(QelVyrOutput& output, const QelFrFCCvParam& position);

using QelListValQelFrFCCvParam = QelList<QelFrFCCvParam>;
using QelListPtrQelFrFCCvParam = QelList<QelFrFCCvParam*>;

}  // namespace galvorn
