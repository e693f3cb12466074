#pragma once

#include "galvorn/comb/comb.h"

namespace galvorn {

/// A comb on a curve on a surface whose direction is the unit iso direction of the support,
/// dS/du (iso type 1) or dS/dv (iso type 2), rather than the in-surface normal of the curve.
/// F3 is the support normal and T = F3 x F1; the curve's own tangent plays no part.
///
/// Where the iso partial vanishes (a pole, a row of the support gathered into a point) it has no
/// direction of its own. With `limitAtPoles` it vanishes by the rounding of coordinates as far out
/// as the point (`QelNullPartial::kCoordinateRounding`), F1 is then its limit from inside the
/// support's limits, the support's unit partial there, and its derivative is null; without, it
/// vanishes below the zero ratio and F1 is the vanishing partial itself, almost null, which makes
/// the comb collapse at the pole while its neighbours keep their unit length, as the records made
/// before that rule expect.
class QelFrFExtrudedComb : public QelFrFComb {
 public:
  /// An iso type other than 1 or 2 raises input error 0x20008.
  QelFrFExtrudedComb(QelGeoFactory* factory, const QelPCurve* pcurve, const QelCrvLimits* limits,
                     int isoType, bool limitAtPoles = false);

  int GetIsoType() const { return _IsoType; }
  /// True for the transversal and the extruded kinds.
  bool IsATypeOf(const QelTypeOfComb& type) const override;

 protected:
  void EvalLocalCoordSystem(std::unique_ptr<QelError>& error, double t, double* f1, double* tangent,
                            double* f3, double* df1, double* dTangent, double* df3) const override;

 private:
  int _IsoType;
  bool _LimitAtPoles;
};

}  // namespace galvorn
