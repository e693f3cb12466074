#pragma once

#include <optional>

#include "platform/analysis/search/gap_descent.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn::analysis {

/// The least of the local minima seen so far. A tie goes to the place nearest to the start, or
/// without one to the lowest u, then the lowest v.
class BestGap {
 public:
  /// `magnitude` is the size of the coordinates that distances come from. Nothing farther than
  /// the reach is taken.
  explicit BestGap(double magnitude, const std::optional<UV>& start = {}, double reach = kUnbounded)
      : _Magnitude(magnitude), _Start(start), _Reach(reach) {}

  bool IsSet() const { return _Minimum.distance < kUnbounded; }
  const GapMinimum& Minimum() const { return _Minimum; }
  /// Nothing farther matters.
  const double& Reach() const { return _Reach; }

  void Offer(const GapMinimum& found) {
    if (!(found.distance <= _Reach)) return;
    const double tie = TieLength(_Magnitude + found.distance);
    if (found.distance >= _Minimum.distance - tie && !IsPreferred(found.at)) return;
    _Minimum = found;
    _Reach = std::min(_Reach, found.distance + tie);
  }

 private:
  bool IsPreferred(const UV& at) const {
    const UV& held = _Minimum.at;
    if (_Start) {
      return std::hypot(at.u - _Start->u, at.v - _Start->v) <
             std::hypot(held.u - _Start->u, held.v - _Start->v);
    }
    const bool isSameU = std::abs(at.u - held.u) <= TieLength(std::abs(at.u));
    return isSameU ? at.v < held.v : at.u < held.u;
  }

  double _Magnitude;
  std::optional<UV> _Start;
  GapMinimum _Minimum = {{}, kUnbounded};
  double _Reach;
};

}  // namespace galvorn::analysis
