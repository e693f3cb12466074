#pragma once

#include <vector>

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/interval.h"

namespace galvorn {
class QelKnotVector;
class QelMathFunctionXY;
}  // namespace galvorn

namespace galvorn::analysis {

/// The directions of a surface fit, as indices.
inline constexpr int kU = 0;
inline constexpr int kV = 1;

/// A band of one parameter where the input is not evaluated.
struct BannedBand {
  double low;
  double high;
};

/// A break of the input along one parameter, with the continuity it has there.
struct SurfaceBreak {
  double t;
  int continuity;
};

/// The surface that a fit follows: a surface, or three coordinate functions, on a rectangle.
///
/// It evaluates only inside the rectangle and outside the banned bands. Derivatives are the
/// input's own up to the order it computes, and differences of them above; with
/// `UseDifferences` they are all differences of the points.
class SurfaceSource {
 public:
  SurfaceSource(const QelSurface& surface, const QelMathInterval& u, const QelMathInterval& v);
  SurfaceSource(const QelMathFunctionXY* x, const QelMathFunctionXY* y, const QelMathFunctionXY* z,
                const QelMathInterval& u, const QelMathInterval& v);

  const QelMathInterval& Range(int direction) const { return _Ranges[direction]; }

  void UseDifferences() { _ExactOrder = 0; }
  void SetBannedBands(int direction, std::vector<BannedBand> bands);
  /// Whether a value of a parameter lies in a banned band.
  bool IsBanned(int direction, double t) const;
  /// The nearest value that is not banned, of those that `IsBanned` refuses.
  double OutsideBands(int direction, double t) const;

  /// The point at (u, v), as three doubles. A value that is not finite raises.
  void Eval(double u, double v, double* point) const;
  /// The derivative of order a in u and b in v, each at most 2, as three doubles.
  void EvalPartial(double u, double v, int a, int b, double* partial) const;

  /// The inner breaks of a surface along one parameter, rising; none for functions. Each is tested
  /// for jumps up to `testedOrder`, at most `QelMaxSurfaceBreakOrder`, and one without a jump there
  /// is called C of that order, or C3 when it is tested to the second order only.
  std::vector<SurfaceBreak> Breaks(int direction, int testedOrder) const;
  /// The knots of a surface along one parameter, when it has them; null for functions.
  const QelKnotVector* Knots(int direction) const;

 private:
  void EvalExact(double u, double v, int a, int b, double* partial) const;
  void Differenced(double u, double v, int a, int b, int exactA, int exactB, double* partial) const;

  const QelSurface* _Surface = nullptr;
  const QelMathFunctionXY* _Functions[3] = {};
  QelMathInterval _Ranges[2];
  /// The highest total order that the input computes itself.
  int _ExactOrder = 0;
  std::vector<BannedBand> _Bands[2];
};

}  // namespace galvorn::analysis
