#pragma once

#include <memory>
#include <vector>

#include "galvorn/comb/comb.h"

namespace galvorn {

class QelMathSetOfPointsND;

/// A comb without support whose direction is given at increasing parameters of its curve and
/// interpolated between them by a C2 quintic spline, whose first derivatives may be imposed at the
/// two ends. With an extrusion direction E the direction is T x E instead, and the given
/// directions are only data. The frame is (F1, T, F3 = F1 x T normalised); it imposes no
/// curvature: its G2 vector is null.
class QelFrF3DComb : public QelFrFComb {
 public:
  /// The parameters (dimension 1) and directions (dimension 3) are copied; at least two, as many
  /// of each, every coordinate finite (else input error 0x20008). With a curve, the limits run
  /// from the first to the last
  /// parameter. The curve may be null for kinds that have their own base curve.
  QelFrF3DComb(QelGeoFactory* factory, const QelCurve* curve, const QelMathSetOfPointsND* params,
               const QelMathSetOfPointsND* directions);
  ~QelFrF3DComb() override;

  /// Replaces the direction at that parameter, or inserts a new one (which drops every imposed
  /// derivative). Directions are made unit while normalisation is on. A parameter or a
  /// direction that is no number is refused with 0x20008.
  void SetDirection(const QelCrvParam& param, const QelMathVector& direction);
  /// Imposes the derivative of the G1 vector at the first or the last parameter; both ends are
  /// then imposed. With a norm law, the law takes the part along the direction.
  void SetCrossDerivative(const QelCrvParam& param, const QelMathVector& derivative);
  /// Accepted from the level that knows extrusion directions on; made unit.
  void SetExtrudeDir(QelMathVector& direction);
  /// 1 once an extrusion direction was accepted. The pointer is only cleared.
  int GetExtrudeDir(QelMathVector*& direction) const;
  /// 1 (the default) makes the given directions unit, and the deformation data use the
  /// target's length.
  void SetNormalizeDirection(int flag) { _NormalizeDirection = flag; }
  /// The flag as set.
  int IsDirectionNormalized() const { return _NormalizeDirection; }
  /// Two parameters or more, and first and last directions that are not null.
  unsigned char IsDefined() const;

  /// The 3D kind only.
  bool IsATypeOf(const QelTypeOfComb& type) const override;
  /// The angle threshold, unless an extrusion direction lets the laws bend the vector.
  double GetAngularDeviation(const QelCrvLimits* range = nullptr) const override;
  /// The extremes of the G1 length over 100 even samples of the limits.
  void GetMinMaxCombLength(double& minimum, double& maximum) const override;

 protected:
  void Dump() const override;
  /// Without extrusion direction, the only target a 3D comb reaches is its own direction: the
  /// data are zero, and another target is handed back as input error 0x20008.
  void ComputeDeformDataFromDir(std::unique_ptr<QelError>& error, const QelCrvParam& param,
                                const QelMathVector& target, double& norm, double& angleDir,
                                double& angleDeform) const override;
  void EvalLocalCoordSystem(std::unique_ptr<QelError>& error, double t, double* f1, double* tangent,
                            double* f3, double* df1, double* dTangent, double* df3) const override;
  void EvalDirectionForG2(double t, double* g2) const override;

  /// The frame as in normal mode or not, whatever the comb's mode.
  void EvalFrame(double t, bool normalMode, double* f1, double* tangent, double* f3, double* df1,
                 double* dTangent, double* df3) const;
  /// The number of given directions, and the first and last ones.
  int GetNumberOfDirections() const;
  QelMathVector GetDirection(int index) const;

  /// The interpolated direction at t (not unit) and its derivative (may be null).
  void LocalEvalG1Direction(double t, double* direction, double* derivative) const;

 private:
  void Update() const;

  mutable int _IsUpToDate = 0;
  std::unique_ptr<QelMathSetOfPointsND> _Params;
  std::unique_ptr<QelMathSetOfPointsND> _Directions;
  std::unique_ptr<QelMathSetOfPointsND> _FirstDerivatives;   ///< of the field, at each parameter
  std::unique_ptr<QelMathSetOfPointsND> _SecondDerivatives;  ///< computed by the interpolation
  std::vector<int> _ImposedDerivatives;                      ///< 1 where a first one is imposed
  int _NormalizeDirection = 1;
  QelMathVector _ExtrudeDir{1.0, 0.0, 0.0};
  int _HasExtrudeDir = 0;
};

}  // namespace galvorn
