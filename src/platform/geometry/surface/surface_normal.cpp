#include <algorithm>
#include <cmath>
#include <limits>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/vector_2d.h"

namespace galvorn {
namespace {

/// Below this ratio to the product of its factors, a cross product is only rounding.
constexpr double kNullCrossRatio = 1e-10;

/// A partial that moves the point this many times the rounding of its coordinates has its
/// direction within a few micro-radians of the truth.
constexpr double kNormalRoundingMargin = 1e6;

/// The length by which a partial that is null moves the point over the whole surface, by the rule.
double NullMove(const QelSurface& surface, QelNullPartial rule, const QelSurParam& param,
                const QelMathVector& du, const QelMathVector& dv, const QelMathVector2D& span) {
  const double noise = surface.GetTolerance()->GetNoiseLength();
  if (rule == QelNullPartial::kNoiseLength) return noise;
  // Partials are sums of poles about as far out as the point and the surface's reach about it, so
  // they carry the rounding of coordinates that far from the origin.
  const double reach = QelMathVector(surface.EvalPoint(param)).Norm() +
                       du.Norm() * std::abs(span.GetX()) + dv.Norm() * std::abs(span.GetY());
  return std::max(noise, kNormalRoundingMargin * std::numeric_limits<double>::epsilon() * reach);
}

/// Which partials at a point are null by a rule: each moves the point by no more than the rule's
/// null length over the whole surface. The one rule of `HasNullPartial` and `IsPartialNull`.
struct NullPartials {
  NullPartials(const QelSurface& surface, const QelSurParam& param, QelNullPartial rule) {
    const QelMathVector2D span = surface.GetMaxLimits().GetHigh() - surface.GetMaxLimits().GetLow();
    QelMathVector du, dv;
    surface.EvalFirstDeriv(param, du, dv);
    const double nullLength = NullMove(surface, rule, param, du, dv, span);
    u = du.Norm() * span.GetX() <= nullLength;
    v = dv.Norm() * span.GetY() <= nullLength;
  }

  bool u;
  bool v;
};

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

  /// Takes the partial itself as zero: it is only rounding.
  void DropValue() {
    terms[0] = QelMathVector();
    size = std::max(terms[1].Norm(), terms[2].Norm());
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

/// The normal at `param`; where Su x Sv vanishes, its limit along `step`, a step into the limits.
bool EvalNormalAlong(const QelSurface& surface, const QelSurParam& param,
                     const QelMathVector2D& step, QelMathVector& normal, QelNullPartial rule) {
  // A derivative is rounding when it moves the point by a null length over the whole surface.
  const QelMathVector2D span = surface.GetMaxLimits().GetHigh() - surface.GetMaxLimits().GetLow();
  QelMathVector du, dv;
  surface.EvalFirstDeriv(param, du, dv);
  const double nullLength = NullMove(surface, rule, param, du, dv, span);
  const auto bothMove = [&](double speedU, double speedV) {
    return speedU * span.GetX() > nullLength && speedV * span.GetY() > nullLength;
  };

  const QelMathVector cross = du.Cross(dv);
  if (cross.Norm() > kNullCrossRatio * std::max(du.SquareNorm(), dv.SquareNorm()) &&
      bothMove(du.Norm(), dv.Norm())) {
    normal = cross.Normalized();
    return true;
  }

  QelSurEvalLocal local;
  surface.Eval(param, 3, local);
  TangentSeries su(local, 1, 0, step);
  TangentSeries sv(local, 0, 1, step);
  if (rule == QelNullPartial::kCoordinateRounding) {
    if (du.Norm() * span.GetX() <= nullLength) su.DropValue();
    if (dv.Norm() * span.GetY() <= nullLength) sv.DropValue();
  }
  return bothMove(su.size, sv.size) && FindLimitNormal(su, sv, normal);
}

}  // namespace

bool QelSurface::EvalNormal(const QelSurParam& param, QelMathVector& normal,
                            QelNullPartial rule) const {
  return EvalNormalAlong(*this, param, InwardStep(_Limits, param), normal, rule);
}

bool QelSurface::EvalNormal(const QelSurParam& param, const QelMathVector2D& towards,
                            QelMathVector& normal, QelNullPartial rule) const {
  // The step as long as the one towards the middle, so that the series weigh their terms alike.
  const QelMathVector2D inward = InwardStep(_Limits, param);
  const double length = towards.Norm();
  const QelMathVector2D step = length > 0 ? towards * (inward.Norm() / length) : inward;
  return EvalNormalAlong(*this, param, step, normal, rule);
}

bool QelSurface::HasNullPartial(const QelSurParam& param, QelNullPartial rule) const {
  const NullPartials null(*this, param, rule);
  return null.u || null.v;
}

bool QelSurface::EvalUnitPartials(const QelSurParam& param, QelMathVector& unitU,
                                  QelMathVector& unitV, QelNullPartial rule) const {
  // A partial is null when it moves the point by a null length over the whole surface.
  const QelMathVector2D span = _MaxLimits.GetHigh() - _MaxLimits.GetLow();
  QelMathVector du, dv;
  EvalFirstDeriv(param, du, dv);
  const double nullLength = NullMove(*this, rule, param, du, dv, span);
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

bool QelSurface::IsPartialNull(const QelSurParam& param, int direction, QelNullPartial rule) const {
  const NullPartials null(*this, param, rule);
  return direction == 1 ? null.u : null.v;
}

}  // namespace galvorn
