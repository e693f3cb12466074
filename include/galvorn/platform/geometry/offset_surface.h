#pragma once

#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/surface.h"

namespace galvorn {

/// S(u, v) = B(u, v) + d N(u, v), where N is the unit normal of a base surface, which it holds.
///
/// It has the knots of the base and starts with its limits. Derivatives are exact to the second
/// order; the third is a difference of the second.
class QelOffsetSurface : public QelSurface {
  QEL_DECLARE_GEOMETRY(QelOffsetSurface, QelSurface);

 public:
  QelOffsetSurface(const QelGeoFactory* factory, const QelSurface* base, double offset);

  QelSurface* GetOffsetBase() const { return _Base.Get(); }
  double GetOffset() const { return _Offset; }

  void EvalPartials(const QelSurParam& param, int order, QelMathVector* partials) const override;
  double GetPeriodU() const override { return _Base->GetPeriodU(); }
  double GetPeriodV() const override { return _Base->GetPeriodV(); }
  const QelKnotVector* GetKnotVectorU() const override { return _Base->GetKnotVectorU(); }
  const QelKnotVector* GetKnotVectorV() const override { return _Base->GetKnotVectorV(); }
  QelMathTransformation1D GetTransformationU() const override;
  QelMathTransformation1D GetTransformationV() const override;

  /// Over a plane, the shifted plane; otherwise this surface.
  QelSurface* GetBasicSurface() const override;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;

 private:
  void EvalToSecondOrder(const QelSurParam& param, int order, QelMathVector* partials) const;
  void DifferentiateSecondOrder(const QelSurParam& param, QelMathVector* partials) const;

  QelHold<QelSurface> _Base;
  double _Offset;
  QelHold<QelPlane> _ShiftedPlane;  ///< only over a plane
};

}  // namespace galvorn
