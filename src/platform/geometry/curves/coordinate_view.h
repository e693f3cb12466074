#pragma once

#include <optional>

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/numerics/function/function_x.h"

namespace galvorn::curves {

/// Where the coordinates of a curve are read.
enum class CoordinateSpace {
  kModel,    ///< x, y, z
  kSupport,  ///< u, v of a p-curve
};

/// Live views of the coordinates: in the global parameter, or in the local value of an arc.
QelCrvEquations CreateCoordinateViews(const QelCurve& curve, CoordinateSpace space,
                                      std::optional<int> arc = std::nullopt);

/// The equations that a curve has handed out, built on first request.
class EquationCache {
 public:
  const QelCrvEquations& GetWhole(const QelCurve& curve, CoordinateSpace space) {
    if (!_Whole[0]) _Whole = CreateCoordinateViews(curve, space);
    return _Whole;
  }

  /// The arc counts from 1.
  template <class Creator>
  const QelCrvEquations& GetArc(int arc, Creator create) {
    if (arc > std::ssize(_Arcs)) _Arcs.resize(arc);
    if (!_Arcs[arc - 1][0]) _Arcs[arc - 1] = create();
    return _Arcs[arc - 1];
  }

  void DropArcs() { _Arcs.clear(); }

 private:
  QelCrvEquations _Whole;
  std::vector<QelCrvEquations> _Arcs;
};

}  // namespace galvorn::curves
