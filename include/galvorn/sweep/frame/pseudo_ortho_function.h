#pragma once

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/numerics/function/function_x.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFCompositeCurveMapping;
class QelMvFrPseudoOrthoFunctionX;

/// Reads the function that follows its stream head; null when the stream holds no chain, or a
/// curve index that is neither -1 nor a curve of that chain. The tolerance is not read: the chain
/// brings its own.
extern "C" QelMvFrPseudoOrthoFunctionX* QelFunctionXUnStream_MvFrPseudoOrthoFunctionX(
    QelMathStream& stream, const QelTolerance& tolerance);

/// f(w) = C'.V - (D.C')(D.V), with C and C' the point and tangent of a chain at its global
/// parameter w and V = P - C: null where the plane through C, normal to C' with its part along the
/// unit direction D removed, holds the point P.
///
/// From `QelVyrVersionLevel_Sweep_PseudoOrthoFunctionXDerivativeV2` df and d2f are the derivatives
/// by w; below it they are the former values, taken by the curve parameter. The level is that of
/// the chain's configuration when the function is made.
class QelMvFrPseudoOrthoFunctionX : public QelMathBasisFunctionX {
  QEL_DECLARE_CLASS(QelMvFrPseudoOrthoFunctionX, QelMathBasisFunctionX);

  /// Its type number among the streamed functions of the operators.
  static constexpr short kStreamType = 21;

  /// The mapping is borrowed. A curve index of -1 takes the whole chain, k >= 0 only curve k.
  QelMvFrPseudoOrthoFunctionX(const QelTolerance& tolerance,
                              const QelFrFCompositeCurveMapping* mapping, const QelMathPoint& point,
                              const QelMathDirection& direction, int curveIndex);
  /// Shares the mapping, without owning it; the copy of a function read from a stream holds the
  /// mapping as its model does.
  QelMvFrPseudoOrthoFunctionX(const QelMvFrPseudoOrthoFunctionX& other);
  ~QelMvFrPseudoOrthoFunctionX() override;

  /// Bit 1 the value, 2 the first and 4 the second derivative.
  void Eval(double w, int mask, double* f, double* df = nullptr,
            double* d2f = nullptr) const override;
  double Eval(const double& w) const override;
  double EvalFirstDeriv(const double& w) const override;
  double EvalSecondDeriv(const double& w) const override;
  QelMvFrPseudoOrthoFunctionX* Duplicate() const override;
  QelMvFrPseudoOrthoFunctionX* DeepDuplicate() const override { return Duplicate(); }
  bool IsOption(int mask) const override { return (mask & 7) == mask; }
  int GetDirectComponents(int, const QelMathFunctionGeneral**) const override { return 0; }
  short GetStreamDomainType(char* domain) const override;
  unsigned char _IsStreamable(int version, unsigned char& answer) const override;
  /// Raises `QelStreamError` for a stream that carries no geometry.
  void Stream(QelMathStream& stream, const char* label = "") const override;

 private:
  friend QelMvFrPseudoOrthoFunctionX* QelFunctionXUnStream_MvFrPseudoOrthoFunctionX(
      QelMathStream&, const QelTolerance&);

  const QelFrFCompositeCurveMapping* _Mapping = nullptr;
  const QelFrFCompositeCurve* _Curve = nullptr;
  QelMathVector _Direction{1, 0, 0};
  QelMathPoint _Point;
  int _CurveIndex = -1;
  int _Level = 0;
  /// Set for a function read from a stream, which removes the mapping that its reader made.
  int _OwnsMapping = 0;
};

}  // namespace galvorn
