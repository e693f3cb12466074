#pragma once

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelMathDirection;
class QelMathFunctionXY;
class QelMathVector;
class QelSurface;
class QelSurParam;

/// Maps a curvature c to a bounded "geometric" curvature and back; laws work on the bounded value.
///
/// With the scale s, the law is s tanh(k s c) for a flag of 1 or more. For 0 it is
/// s artanh((0.1 |s c|)^(1/4)), with the sign of c, and constant from |s c| = 1 on.
class QelFrFScaleCurvature : public QelVyrVirtual {
 public:
  /// The level chooses the slope 0.13 and the clamp of the smoothed law, which only the hyperbolic
  /// law has: a quartic law at that level is reported. The tolerance gives the former margin.
  QelFrFScaleCurvature(const QelTolerance& tolerance, int level, int lawFlag, double scale);

  /// The bounded value of a curvature.
  double CurvatureToGeoCurvature(double curvature) const;

  /// The inverse. Values at or beyond the bound give a large finite curvature.
  double GeoCurvatureToCurvature(double geoCurvature) const;

 private:
  bool _IsHyperbolic;
  double _Scale;
  double _Slope;
  double _LargestScaledCurvature;
  double _InverseMargin;
};

/// The normal curvature of a surface in a tangent direction, positive towards Su x Sv. The
/// direction is replaced by its unit projection on the tangent plane.
///
/// Raises `QelFrFOpeInputError`: 0x20003 for a null argument, 0x20010 where there is no tangent
/// plane, 0x2000f for a direction outside it, and 0x20011 where the surface has no speed.
double EvalNormalCurvature(const QelSurface* surface, const QelSurParam& param,
                           QelMathDirection* direction);

/// How `EvalNormalCurvature` tells a point without tangent plane or without speed.
enum class NormalCurvatureTests {
  /// |Su x Sv| and the squared speed E a^2 + 2 F a b + G b^2 of the unit (a, b) against the
  /// tolerance's epsilon as they stand: both are lengths squared per parameter squared, so a
  /// sound surface of a factory of scale 1e-5 or below, a few model units wide, has neither.
  kAbsolute,
  /// The same measures over |Su| |Sv| and E + G, the sine of the angle of the partials and the
  /// share of the speed left along the direction: neither the size of the surface nor the length
  /// of its parameter ranges counts.
  kScaleFree,
  /// The tangent plane told as `kScaleFree` tells it; a direction is without speed only where its
  /// share of E + G is below epsilon and its squared speed below epsilon times the smaller of 1
  /// and the factory's squared scale: where both tests above find none. The share alone finds no
  /// speed along the slow direction of a sound surface whose partials differ more than some 3.2e4
  /// times in length, a long strip or a long parameter range over a short width.
  kScaleFreePlaneModelSpeed,
};

/// The tests that the chains and the extrapolation shape run on their supports at `level`.
NormalCurvatureTests SupportCurvatureTestsAt(int level);

/// The tests that the matches and the border transition checker run at `level`: absolute below
/// the level of `kScaleFreePlaneModelSpeed`, which they take from it.
NormalCurvatureTests MatchCurvatureTestsAt(int level);

/// The same, the point without tangent plane or speed told as `tests` says.
double EvalNormalCurvature(const QelSurface* surface, const QelSurParam& param,
                           QelMathDirection* direction, NormalCurvatureTests tests);

/// The same for a surface given by three functions. The projected direction is not normalised.
/// A null argument is reported and gives 0.
double EvalNormalCurvatureOfFunctionsXY(const QelMathFunctionXY* x, const QelMathFunctionXY* y,
                                        const QelMathFunctionXY* z, double u, double v,
                                        QelMathVector* direction);

/// The same, the point without tangent plane or speed told as `tests` says, against the scale of
/// `tolerance`, the model's.
double EvalNormalCurvatureOfFunctionsXY(const QelMathFunctionXY* x, const QelMathFunctionXY* y,
                                        const QelMathFunctionXY* z, double u, double v,
                                        QelMathVector* direction, NormalCurvatureTests tests,
                                        const QelTolerance& tolerance);

}  // namespace galvorn
