#pragma once

#include "galvorn/comb/general_comb.h"
#include "galvorn/platform/geometry/curve_parameter.h"

namespace galvorn {

class QelCrvLengths;
class QelFrFCompositeCurve;
class QelPCurve;
class QelSurface;

/// The unit normal of a support along a curve on it, parametrised by arc length: t is a length
/// from the curve's start (from its end with support orientation -1) over the definition
/// interval. The curve is borrowed.
class QelNormalSurfaceComb : public QelFrFGeneralComb {
 public:
  /// The int is not used. Limits unset or not finite, and an interval that is not finite, raise
  /// input error 0x20008.
  QelNormalSurfaceComb(QelFrFObject* from, int unused, QelPCurve* pcurve,
                       const QelCrvLimits& limits, int supportOrientation, int combOrientation,
                       const QelMathInterval& interval);
  QelNormalSurfaceComb(const QelNormalSurfaceComb& other);
  ~QelNormalSurfaceComb() override;

  /// The oriented normal plus the correction, before normalisation. Answers 1 with the output
  /// unwritten when it cannot be evaluated.
  int EvalNoneNormed(double t, QelMathVector& vector) const;

  const char* IsA() const override;
  int Eval(double t, QelMathVector& vector) const override;
  int EvalFirstDerivative(double t, QelMathVector& derivative) const override;
  void EvalTgtOnSupport(double t, QelMathVector& tangent) const override;
  void EvalPointOnSupport(double t, QelMathPoint& point) const override;

 protected:
  void GetCrvParam(double t, QelCrvParam& param) const;
  double RescaleParameter(double t) const;

 private:
  double _CurveLow = 0.0;
  double _CurveHigh = 0.0;
  QelPCurve* _PCurve = nullptr;
  QelSurface* _Surface = nullptr;
  QelCrvLengths* _Lengths = nullptr;  ///< owned
};

/// One comb for each curve on a surface of the chain, with consecutive length intervals from 0.
/// The list is emptied first; the caller deletes the combs.
void CreateListOfQelNormalSurfaceComb(QelGeoFactory* factory,
                                      QelSoftwareConfiguration* configuration,
                                      QelFrFCompositeCurve* chain,
                                      QelListPtrQelFrFGeneralComb& combs);

}  // namespace galvorn
