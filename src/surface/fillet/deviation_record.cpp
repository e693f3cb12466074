/*
 * Keeps one measured deviation with its point on the input and its point on the result, and a flag
 * that stays 1 until `SetPosition` has stored them.
 */
#include "galvorn/surface/fillet/deviation_record.h"

#include <algorithm>

#include "galvorn/platform/math/point.h"

namespace galvorn {

QelFrFFSFilletDevInfo::QelFrFFSFilletDevInfo() : _Unset(1) {
  std::fill_n(_Position1, 3, 0.0);
  std::fill_n(_Position2, 3, 0.0);
  std::fill_n(&_FurtherPoints[0][0], 18, 0.0);
  std::fill_n(_Values, 4, 0.0);
}

QelFrFFSFilletDevInfo::~QelFrFFSFilletDevInfo() = default;

void QelFrFFSFilletDevInfo::SetPosition(const QelMathPoint& onInput, const QelMathPoint& onResult,
                                        double deviation) {
  onInput.GetCoord(_Position1);
  onResult.GetCoord(_Position2);
  _Values[0] = deviation;
  _Unset = 0;
}

// Returns nonzero while no position was set; the outputs are written even then, with the zeros of
// the constructor.
unsigned char QelFrFFSFilletDevInfo::GetPosition(QelMathPoint& onInput, QelMathPoint& onResult,
                                                 double& deviation) const {
  onInput.SetCoord(_Position1);
  onResult.SetCoord(_Position2);
  deviation = _Values[0];
  return _Unset;
}

}  // namespace galvorn
