#pragma once

#include "galvorn/comb/comb.h"

namespace galvorn {

/// A comb on a curve on a surface whose direction is the unit iso direction of the support,
/// dS/du (iso type 1) or dS/dv (iso type 2), rather than the in-surface normal of the curve.
/// F3 is the support normal and T = F3 x F1; the curve's own tangent plays no part.
class QelFrFExtrudedComb : public QelFrFComb {
 public:
  /// An iso type other than 1 or 2 raises input error 0x20008.
  QelFrFExtrudedComb(QelGeoFactory* factory, const QelPCurve* pcurve, const QelCrvLimits* limits,
                     int isoType);

  int GetIsoType() const { return _IsoType; }
  /// True for the transversal and the extruded kinds.
  bool IsATypeOf(const QelTypeOfComb& type) const override;

 protected:
  void EvalLocalCoordSystem(std::unique_ptr<QelError>& error, double t, double* f1, double* tangent,
                            double* f3, double* df1, double* dTangent, double* df3) const override;

 private:
  int _IsoType;
};

}  // namespace galvorn
