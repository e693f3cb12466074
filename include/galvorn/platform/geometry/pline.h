#pragma once

#include "galvorn/platform/geometry/pcurve.h"

namespace galvorn {

/// A straight line of (u, v): p(t) = P0 + t D, with D unit and P0 orthogonal to D. So t = u along
/// +u, and t = v along +v.
///
/// Its maximal limits are its part within the maximal limits of the support, widened to hold the
/// limits given at creation or to `SetLimits`, which clips at the model size only.
class QelPLine : public QelPCurve {
  QEL_DECLARE_GEOMETRY(QelPLine, QelPCurve);

 public:
  /// P0 and D are taken as they are.
  QelPLine(const QelGeoFactory* factory, const QelMathPoint2D& origin,
           const QelMathVector2D& direction, double start, double end, const QelSurface* surface);

  /// P0 and D.
  const QelMathPoint2D& GetOrigin() const { return _Origin; }
  const QelMathVector2D& GetDirection() const { return _Direction; }

  /// The coordinates that change by at most the parametric epsilon within the limits.
  QelIsoParameter GetIsoParameter() const override;

  /// The surface parameter at the low limit.
  QelSurParam GetIsoValue() const { return EvalSurParam(GetStartLimit()); }

  void EvalUVDerivatives(const QelCrvParam& param, int order,
                         QelUVDerivatives& values) const override;
  QelMathCurve* GetMathCurve() const override;

 protected:
  QelPCurve* CreateSimilar(const QelGeoFactory& factory, const QelSurface* surface,
                           const QelPlanarSimilarity& similarity,
                           QelMathTransformation1D& map) const override;
  void AppendExtrema(const QelMathVector2D&, const QelCrvLimits&,
                     std::vector<double>&) const override {}
  QelCrvEquations CreateUVArcEquations(int arc) const override;
  QelCrvParam FindNearestUVParam(const QelMathPoint2D& point) const override;
  QelCrvParam FindNearestParam(const QelMathPoint& point) const override;
  QelCrvLimits MaxLimitsFor(const QelCrvLimits& limits) const override;

 private:
  QelCrvLimits RangeWithin(const QelSurLimits& box) const;

  QelMathPoint2D _Origin;
  QelMathVector2D _Direction;
};

using QelListPtrQelPLine = QelList<QelPLine*>;

}  // namespace galvorn
