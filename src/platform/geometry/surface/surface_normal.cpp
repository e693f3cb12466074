#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/vector_2d.h"

namespace galvorn {
namespace {

/// Below this ratio to the product of its factors, a cross product is only rounding.
constexpr double kNullCrossRatio = 1e-10;

/// A step from `param` into the limits.
QelMathVector2D InwardStep(const QelSurLimits& limits, const QelSurParam& param) {
  const QelSurParam middle = limits.GetMiddle();
  return middle == param ? limits.GetHigh() - param : middle - param;
}

/// The Taylor series of Su (i = 1, j = 0) or Sv (i = 0, j = 1) along a step, to the second power.
struct TangentSeries {
  TangentSeries(const QelSurEvalLocal& local, int i, int j, const QelMathVector2D& step) {
    const double a = step.GetX();
    const double b = step.GetY();
    terms[0] = local.GetPartial(i, j);
    terms[1] = local.GetPartial(i + 1, j) * a + local.GetPartial(i, j + 1) * b;
    terms[2] = local.GetPartial(i + 2, j) * (a * a / 2) + local.GetPartial(i + 1, j + 1) * (a * b) +
               local.GetPartial(i, j + 2) * (b * b / 2);
    size = std::max({terms[0].Norm(), terms[1].Norm(), terms[2].Norm()});
  }

  QelMathVector terms[3];
  double size;
};

/// The first term of the series of Su x Sv that does not vanish.
bool FindLimitNormal(const TangentSeries& su, const TangentSeries& sv, QelMathVector& normal) {
  for (int power = 0; power <= 2; ++power) {
    QelMathVector term;
    for (int k = 0; k <= power; ++k) term += su.terms[k].Cross(sv.terms[power - k]);
    if (term.Norm() > kNullCrossRatio * su.size * sv.size) {
      normal = term.Normalized();
      return true;
    }
  }
  return false;
}

/// The first term of the series of a partial past its value that does not vanish, made unit.
bool FindLimitDirection(const TangentSeries& series, double nullLength, double span,
                        QelMathVector& unit) {
  for (int power = 1; power <= 2; ++power) {
    if (series.terms[power].Norm() * span > nullLength) {
      unit = series.terms[power].Normalized();
      return true;
    }
  }
  return false;
}

}  // namespace

bool QelSurface::EvalNormal(const QelSurParam& param, QelMathVector& normal) const {
  // A derivative is rounding when it moves the point by a null length over the whole surface.
  const QelMathVector2D span = _MaxLimits.GetHigh() - _MaxLimits.GetLow();
  const double nullLength = GetTolerance()->GetNoiseLength();
  const auto bothMove = [&](double speedU, double speedV) {
    return speedU * span.GetX() > nullLength && speedV * span.GetY() > nullLength;
  };

  QelMathVector du, dv;
  EvalFirstDeriv(param, du, dv);
  const QelMathVector cross = du.Cross(dv);
  if (cross.Norm() > kNullCrossRatio * std::max(du.SquareNorm(), dv.SquareNorm()) &&
      bothMove(du.Norm(), dv.Norm())) {
    normal = cross.Normalized();
    return true;
  }

  QelSurEvalLocal local;
  Eval(param, 3, local);
  const QelMathVector2D step = InwardStep(_Limits, param);
  const TangentSeries su(local, 1, 0, step);
  const TangentSeries sv(local, 0, 1, step);
  return bothMove(su.size, sv.size) && FindLimitNormal(su, sv, normal);
}

bool QelSurface::EvalUnitPartials(const QelSurParam& param, QelMathVector& unitU,
                                  QelMathVector& unitV) const {
  // A partial is null when it moves the point by a null length over the whole surface.
  const QelMathVector2D span = _MaxLimits.GetHigh() - _MaxLimits.GetLow();
  const double nullLength = GetTolerance()->GetNoiseLength();
  QelMathVector du, dv;
  EvalFirstDeriv(param, du, dv);
  const bool uMoves = du.Norm() * span.GetX() > nullLength;
  const bool vMoves = dv.Norm() * span.GetY() > nullLength;
  if (uMoves) unitU = du.Normalized();
  if (vMoves) unitV = dv.Normalized();
  if (uMoves && vMoves) return true;

  QelSurEvalLocal local;
  Eval(param, 3, local);
  const QelMathVector2D step = InwardStep(_Limits, param);
  const double reach = std::max(std::abs(step.GetX()), std::abs(step.GetY()));
  const bool u = uMoves || FindLimitDirection(TangentSeries(local, 1, 0, step), nullLength,
                                              span.GetX() / reach, unitU);
  const bool v = vMoves || FindLimitDirection(TangentSeries(local, 0, 1, step), nullLength,
                                              span.GetY() / reach, unitV);
  return u && v;
}

}  // namespace galvorn
