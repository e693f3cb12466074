#pragma once

#include <span>

namespace galvorn {

class QelMathPoint;

/// Raises `QelFrFOpeInputError` 0x20008 naming `argument` unless each of `poles` lies within
/// `infiniteLength` of the origin. `value` is what the caller gave that argument: a factor on a
/// tangent length (a tension, a tangent ratio) that carries a pole past the infinite length of the
/// model leaves a curve whose rounding there outgrows any tolerance, so that not even its ends
/// stay where they were put. The detail gives the value, how far the pole went and the bound.
void RequirePolesPlacedWithinModel(std::span<const QelMathPoint> poles, double infiniteLength,
                                   const char* argument, double value);

}  // namespace galvorn
