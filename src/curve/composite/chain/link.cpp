/*
 * Ties the curves and surfaces of a chain to the equations read from them, so that a later reading
 * shows whether the geometry has changed. A support locks its surface for its whole life and keeps
 * a normal evaluator built from those equations.
 */
#include "curve/composite/chain/link.h"

#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"

namespace galvorn {

ChainSupport::ChainSupport(QelSurface* surface, const QelFrFCompositeCurve& chain)
    : _Surface(surface), _Chain(chain) {
  ReadEquations();
  QelLockSurface(_Surface, &_Chain);
}

ChainSupport::~ChainSupport() { QelUnlockSurface(_Surface, &_Chain); }

void ChainSupport::ReadEquations() {
  std::array<const QelMathFunctionXY*, 3> present = {};
  _Surface->GetEquations(present[0], present[1], present[2]);
  // Compares the function pointers, not their values, so the evaluator is rebuilt only when the
  // surface hands out other functions.
  if (present == _Equations) return;
  _Equations = present;
  _Normal = QelMathNormal(present[0], present[1], present[2], &_Chain.GetTolerance(),
                          _Chain.GetSoftwareConfiguration());
}

ChainEquations ChainLink::ReadEquations() const {
  ChainEquations present;
  curve->GetEquations(present.xyz[0], present.xyz[1], present.xyz[2]);
  if (pCurve) pCurve->GetUVEquations(present.uv[0], present.uv[1]);
  return present;
}

QelCrvParam ChainLink::OnPCurve(const QelCrvParam& param) const {
  return hasEdgeCurve ? edgeCurve->ConvertParam(param, curve, pCurve) : param;
}

}  // namespace galvorn
