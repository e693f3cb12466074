#pragma once

#include "galvorn/comb/general_comb.h"
#include "galvorn/platform/geometry/curve_parameter.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFCompositeCurveMapping;

/// The unit tangent of one curve of a chain, usually a spine, read at the chain's global
/// parameter through a mapping, optionally projected into the plane normal to a direction. At t
/// it reads the chain at t - low + a, low being the current start of the definition interval and
/// a that of the construction interval. The chain and the mapping are borrowed.
class QelNewSpineFunction : public QelFrFGeneralComb {
 public:
  /// Without an interval, that of curve `curveIndex` (from 0) in global parameters.
  QelNewSpineFunction(QelFrFObject* from, int level, QelFrFCompositeCurve* chain,
                      QelFrFCompositeCurveMapping* mapping, int curveIndex,
                      const double* interval = nullptr);
  QelNewSpineFunction(const QelNewSpineFunction&) = delete;
  ~QelNewSpineFunction() override;

  /// The tangent is projected into the plane normal to this unit direction.
  void SetProjectionDirection(const QelMathVector& direction);

  /// A copy that evaluates where this one does; the caller owns it.
  QelFrFGeneralComb* Duplicate() const override;
  const char* IsA() const override;
  /// Answer 1, output unwritten, without chain or mapping.
  int Eval(double t, QelMathVector& vector) const override;
  /// Answer 1, output unwritten, also where the tangent vanishes.
  int EvalFirstDerivative(double t, QelMathVector& derivative) const override;
  /// Not available.
  void EvalTgtOnSupport(double t, QelMathVector& tangent) const override;
  void EvalPointOnSupport(double t, QelMathPoint& point) const override;

 private:
  /// The chain position of t.
  bool Locate(double t, double& global, QelCrvParam& param) const;

  QelGeoFactory* _ThresholdFactory = nullptr;
  QelMathVector _ProjectionDirection{1.0, 0.0, 0.0};
  QelFrFCompositeCurve* _Chain = nullptr;
  QelFrFCompositeCurveMapping* _Mapping = nullptr;
  int _CurveIndex = 0;
  int _Orientation = 1;
  int _Projection = 0;
  double _ConstructionStart = 0.0;
  double _ConstructionEnd = 0.0;
};

}  // namespace galvorn
