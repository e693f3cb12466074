#pragma once

#include "galvorn/comb/general_comb.h"
#include "galvorn/platform/numerics/function/normal.h"

namespace galvorn {

class QelMathFunctionX;
class QelMathFunctionXY;
class QelPCurve;
class QelSurface;

/// The axis direction of a circular section rolling between two surfaces: along two curves on
/// them, run side by side with t, each surface point is offset along its oriented normal by the
/// radius G(F(t)); the comb is the unit tangent of the curve of the middles, the centres.
/// Surfaces, curves and functions are borrowed.
class QelCircularSectionDirectionComb : public QelFrFGeneralComb {
 public:
  /// Both surfaces and both curves are needed; the radius law G is read at F(t).
  QelCircularSectionDirectionComb(QelFrFObject* from, int level, QelSurface* surface1,
                                  int* orientation1, QelSurface* surface2, int* orientation2,
                                  const QelMathFunctionX* radius, QelPCurve* pcurve1,
                                  QelPCurve* pcurve2, const QelMathFunctionX* parameterMap,
                                  const QelMathInterval& interval);
  QelCircularSectionDirectionComb(const QelCircularSectionDirectionComb&) = delete;
  ~QelCircularSectionDirectionComb() override;

  /// The centre and the comb vector at t. Answers 1, outputs unwritten, when it cannot.
  int EvalPointAndDirection(double t, QelMathPoint& centre, QelMathVector& direction) const;

  const char* IsA() const override;
  int Eval(double t, QelMathVector& vector) const override;
  int EvalFirstDerivative(double t, QelMathVector& derivative) const override;
  /// The comb vector itself, the tangent of the curve of centres.
  void EvalTgtOnSupport(double t, QelMathVector& tangent) const override;
  /// The centre.
  void EvalPointOnSupport(double t, QelMathPoint& point) const override;

 private:
  /// The centre's first and second derivatives in t (the second when asked); false when a
  /// function is missing or a normal cannot be evaluated.
  bool EvalCentre(double t, QelMathPoint* centre, QelMathVector& first,
                  QelMathVector* second) const;

  QelSurface* _Surfaces[2] = {};
  int _Orientations[2] = {1, 1};
  QelPCurve* _PCurves[2] = {};
  const QelMathFunctionX* _U[2] = {};
  const QelMathFunctionX* _V[2] = {};
  const QelMathFunctionX* _ParameterMap = nullptr;
  QelMathNormal _Normals[2];
  const QelMathFunctionX* _Radius = nullptr;
  const QelMathFunctionXY* _Coordinates[2][3] = {};
};

}  // namespace galvorn
