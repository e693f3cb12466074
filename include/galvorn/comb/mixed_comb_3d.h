#pragma once

#include <memory>

#include "galvorn/comb/comb.h"

namespace galvorn {

class QelFrFGeneralComb;
class QelMathSetOfPointsND;
class QelSplineLaw;
class Qel3DTangentFunction;

/// A comb on a curve on a support whose vector is a wanted vector given in space by three axis
/// laws of the curve parameter, projected into the support's tangent plane, with the length of a
/// law of norms (or of the wanted vector without one). A second law gives the G2 component along
/// the vector. It owns a 3D tangent function that gives the same direction, through which it can
/// evaluate once that function was smoothed.
class QelFrF3DMixComb : public QelFrFComb {
 public:
  /// The wanted vectors (dimension 3) at the parameters (dimension 1) become the axis laws; a
  /// coordinate that is not finite, or limits unset or not finite, raise input error 0x20008.
  QelFrF3DMixComb(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                  const QelPCurve* curve, const QelCrvLimits* limits,
                  const QelMathSetOfPointsND* params, const QelMathSetOfPointsND* values,
                  QelMathDirection* direction = nullptr);
  ~QelFrF3DMixComb() override;

  /// The borrowed law of norms over [a, b] of its own parameter, and the law of the G2 component
  /// (may be null). A law of norms below ten model units scales the comb's ratio up to them.
  void ImposeLawOfNorms(QelLaw* norms, QelLaw* normDerivative, double a, double b);
  /// Makes the axis laws pass through the wanted vector at that parameter. A parameter or a
  /// vector that is no number is refused with 0x20008.
  void SetDirection(const QelCrvParam& param, const QelMathVector& direction);
  /// The wanted vector is not null at any parameter of the axis laws.
  unsigned char IsDefined() const;
  /// The comb's 3D tangent function, which it keeps.
  QelFrFGeneralComb* GetGeneralComb() const;

  bool IsATypeOf(const QelTypeOfComb& type) const override;
  double GetAngularDeviation(const QelCrvLimits* range = nullptr) const override;
  void GetMinMaxCombLength(double& minimum, double& maximum) const override;
  void SetEvalOnGeneralComb(unsigned char on) override;
  void GetEvalOnGeneralComb(unsigned char& on) const override;

 protected:
  void Dump() const override;
  /// Norm 1 and no angles, whatever the target.
  void ComputeDeformDataFromDir(std::unique_ptr<QelError>& error, const QelCrvParam& param,
                                const QelMathVector& target, double& norm, double& angleDir,
                                double& angleDeform) const override;
  void EvalLocalCoordSystem(std::unique_ptr<QelError>& error, double t, double* f1, double* tangent,
                            double* f3, double* df1, double* dTangent, double* df3) const override;
  void EvalDirectionForG2(double t, double* g2) const override;
  void ComputeG2Laws(double t, double length, double& along, double& across) const override;

 private:
  void ComputeLawNormParam(double t, double& p, double& dp) const;
  /// The length of the comb vector at t and its derivative in t.
  void EvalNorm(double t, const QelMathVector& wanted, const QelMathVector& wantedDerivative,
                double& norm, double& derivative) const;
  void EvalLocalCoordSystemInternal(double t, double* f1, double* tangent, double* f3, double* df1,
                                    double* dTangent, double* df3, int general) const;
  QelMathVector Wanted(double t) const;
  QelMathVector WantedDerivative(double t) const;
  void ReplaceAxisLaws(QelSplineLaw* const laws[3]);

  QelSplineLaw* _Laws[3] = {};           ///< made in the factory, removed when replaced
  QelLaw* _NormLaw = nullptr;            ///< the caller's
  QelLaw* _NormDerivativeLaw = nullptr;  ///< the caller's
  double _NormRangeStart = 0.0;
  double _NormRangeEnd = 0.0;
  std::unique_ptr<Qel3DTangentFunction> _GeneralComb;
  unsigned char _EvalOnGeneralComb = 0;
};

}  // namespace galvorn
