#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelFrFCompositeCurveMapping;
class QelMathAttrScaleOption;

/// A unit direction field read off composite curves, where a comb's directions were smoothed
/// into curves.
///
/// With one chain, its points are the directions: comb position (i, t) is read on curve k(i) at
/// (t + p(i)) f, f being 1 or the model scale when the parameter is unscaled. With two chains, the
/// direction is the vector from the first chain's point to the second's at curve i and t.
/// The chains are held by reference; the mapping is borrowed.
class QelFrFSmoothedComb : public QelVyrVirtual {
 public:
  /// One chain, with the 1-based curve number and the offset of each comb index. The option
  /// needs one value power at most 0 and one variable power at most 1.
  QelFrFSmoothedComb(QelFrFCompositeCurve* chain, QelFrFCompositeCurveMapping* mapping,
                     const QelRawCollint& curves, const QelRawColldouble& offsets,
                     const QelMathAttrScaleOption& option);
  /// Two chains of as many curves, read at the same curve and parameter.
  explicit QelFrFSmoothedComb(QelFrFCompositeCurve* const chains[2]);
  /// A copy, which takes its own references on the chains.
  explicit QelFrFSmoothedComb(const QelFrFSmoothedComb* source);
  QelFrFSmoothedComb(const QelFrFSmoothedComb&) = delete;
  QelFrFSmoothedComb& operator=(const QelFrFSmoothedComb&) = delete;
  ~QelFrFSmoothedComb() override;

  /// The unit direction at comb index i (from 0) and parameter t.
  void EvalNormal(int i, double t, QelMathVector& normal) const;
  /// The same at the global parameter of a chain position, on its curve.
  void EvalNormal(QelFrFCCvParam* position, QelMathVector& normal) const;
  /// The unit direction and its derivative in t; false, with both unnormalised, where the
  /// direction is too short to be made unit.
  bool EvalNormalDerivative(int i, double t, QelMathVector& normal,
                            QelMathVector& derivative) const;

 private:
  void Init();
  /// The unnormalised direction and, when asked, its derivative in t.
  void EvalDirection(int i, double t, QelMathVector& direction, QelMathVector* derivative) const;

  QelFrFCompositeCurve* _First = nullptr;
  QelFrFCompositeCurve* _Second = nullptr;
  QelRawCollint _Curves;      ///< 1-based curve numbers, at positions 1 to N
  QelRawColldouble _Offsets;  ///< at positions 1 to N
  QelFrFCompositeCurveMapping* _Mapping = nullptr;
  double _ParameterFactor = 1.0;
  int _PowerX = 0;
  int _PowerF = 0;
  double _Scale = 1.0;
};

}  // namespace galvorn
