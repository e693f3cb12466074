// P-parabolas and p-hyperbolas.

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "platform/geometry/curves/planar_similarity.h"

namespace galvorn {
namespace {

using geometry_checks::Require;
using geometry_checks::RequireOperand;

void CheckSize(double size, const QelTolerance& tolerance) {
  // Written as a negated comparison so that NaN, for which every comparison is false, is refused
  // too.
  if (!(size >= tolerance.GetFineLength() && std::isfinite(size))) {
    geometry_checks::RaiseBadValueWithDetail("size of conic",
                                             "%g is not finite and at least %g, the fine length",
                                             size, tolerance.GetFineLength());
  }
}

/// Gives the curve its limits, within maximal ones of plus or minus `reach`.
void DefineOpenLimits(QelCurve& curve, const QelMathAxis2D& axis, double start, double end,
                      double reach) {
  // One norm stands for both components of the direction, as it is not finite when either of them
  // is not.
  geometry_checks::RequireFinite(
      {axis.GetOrigin().GetX(), axis.GetOrigin().GetY(), axis.GetFirstDirection().Norm()}, "axis");
  QelRequireAbove(end, start, "range of conic", QelInputErrorClass::kGeometry);
  // The maximal limits widen to hold the range asked for. A range from 0 to 50 with a reach of 20
  // gets limits from -20 to 50.
  curve.DefineLimits({start, end}, {std::min(start, -reach), std::max(end, reach)});
}

/// Turns coordinates in the axis, and their derivatives, into (u, v).
void Place(const QelMathAxis2D& axis, int order, QelUVDerivatives& values) {
  // Derivatives are vectors and are only turned; the origin is added to the position alone, after
  // the loop. Entries above `order` stay in axis coordinates, so callers must not read them.
  for (int k = 0; k <= order; ++k) {
    values[k] =
        axis.GetFirstDirection() * values[k].GetX() + axis.GetSecondDirection() * values[k].GetY();
  }
  values[0] += QelMathVector2D(axis.GetOrigin());
}

/// The image of the axis, of the same hand: a mirror reverses the parameter instead.
QelMathAxis2D MoveAxis(const QelMathAxis2D& axis, const QelPlanarSimilarity& similarity,
                       QelMathTransformation1D& map) {
  // Both conics are symmetric about their first direction, so negating the parameter mirrors them.
  // With ratio 2, a mirror sends parameter 3 to -6. Multiplying the second direction by the sense
  // undoes the flip it got from Turn.
  map = {similarity.GetSense() * similarity.GetRatio(), 0};
  return {similarity.Move(axis.GetOrigin()), similarity.Turn(axis.GetFirstDirection()),
          similarity.Turn(axis.GetSecondDirection()) * similarity.GetSense()};
}

void AppendIfInside(double t, const QelCrvLimits& piece, std::vector<double>& params) {
  // The bounds are strict, so an extremum exactly at an end of the piece is not reported.
  if (t > piece.GetLowValue() && t < piece.GetHighValue()) params.push_back(t);
}

}  // namespace

QelPParabola::QelPParabola(const QelGeoFactory* factory, double focalLength,
                           const QelMathAxis2D& axis, double start, double end,
                           const QelSurface* surface)
    : QelPCurve(factory, RequireOperand(surface, "support")),
      _FocalLength(focalLength),
      _Axis(axis) {
  CheckSize(focalLength, *GetTolerance());
  const double size = factory->GetModelSize();
  // The parameter is the coordinate across the axis, and t * t / (4 * focal length) the one along
  // it. The smaller bound keeps both within the model size: focal length 1 and size 100 give 20,
  // where the coordinate along the axis is 400 / 4 = 100.
  DefineOpenLimits(*this, axis, start, end, std::min(size, std::sqrt(4 * focalLength * size)));
}

void QelPParabola::EvalUVDerivatives(const QelCrvParam& param, int order,
                                     QelUVDerivatives& values) const {
  const double t = param.GetParam();
  const double bending = 1 / (2 * _FocalLength);
  // For focal length 1 and t = 4 the position is (4, 4), the velocity (2, 1) and the second
  // derivative (0.5, 0).
  values = {{{bending * t * t / 2, t}, {bending * t, 1}, {bending, 0}, {0, 0}}};
  Place(_Axis, order, values);
}

void QelPParabola::AppendExtrema(const QelMathVector2D& direction, const QelCrvLimits& piece,
                                 std::vector<double>& params) const {
  const double along = direction.Dot(_Axis.GetFirstDirection());
  const double across = direction.Dot(_Axis.GetSecondDirection());
  // Solves along * t / (2 * focal length) + across = 0. When `along` is zero the curve advances
  // evenly in this direction and has no extremum.
  if (along != 0) AppendIfInside(-2 * _FocalLength * across / along, piece, params);
}

QelPCurve* QelPParabola::CreateSimilar(const QelGeoFactory& factory, const QelSurface* surface,
                                       const QelPlanarSimilarity& similarity,
                                       QelMathTransformation1D& map) const {
  // The image starts with the range 0 to 1, not with the limits of this curve; `map` relates the
  // parameters of the two.
  return factory.CreatePParabola(similarity.GetRatio() * _FocalLength,
                                 MoveAxis(_Axis, similarity, map), 0, 1, surface);
}

QelPHyperbola::QelPHyperbola(const QelGeoFactory* factory, double a, double b,
                             const QelMathAxis2D& axis, double start, double end,
                             const QelSurface* surface)
    : QelPCurve(factory, RequireOperand(surface, "support")),
      _FirstRadius(a),
      _SecondRadius(b),
      _Axis(axis) {
  CheckSize(a, *GetTolerance());
  CheckSize(b, *GetTolerance());
  // cosh overflows to infinity long before its argument does, so this refuses ranges whose ends
  // could not be evaluated, along with NaN and infinite ends. The radii must be checked first
  // because they divide here.
  geometry_checks::RequireFinite({std::cosh(start / a), std::cosh(end / a)}, "range of conic");
  // At this parameter the larger radius times sinh equals the model size. Radii 1 and 2 with size
  // 100 give asinh(50), about 4.6.
  DefineOpenLimits(*this, axis, start, end,
                   a * std::asinh(factory->GetModelSize() / std::max(a, b)));
}

void QelPHyperbola::EvalUVDerivatives(const QelCrvParam& param, int order,
                                      QelUVDerivatives& values) const {
  const double a = _FirstRadius;
  const double cosh = std::cosh(param.GetParam() / a);
  const double sinh = std::sinh(param.GetParam() / a);
  // Since cosh is positive, the curve is the single branch on the side of the first direction.
  const QelMathVector2D position(a * cosh, _SecondRadius * sinh);
  const QelMathVector2D velocity(sinh, _SecondRadius / a * cosh);
  // Differentiating cosh and sinh twice gives them back, so the higher derivatives are the lower
  // ones over a * a. This holds only for coordinates relative to the centre, hence before Place
  // adds the origin.
  values = {position, velocity, position / (a * a), velocity / (a * a)};
  Place(_Axis, order, values);
}

void QelPHyperbola::AppendExtrema(const QelMathVector2D& direction, const QelCrvLimits& piece,
                                  std::vector<double>& params) const {
  const double along = _FirstRadius * direction.Dot(_Axis.GetFirstDirection());
  const double across = _SecondRadius * direction.Dot(_Axis.GetSecondDirection());
  // An extremum needs tanh(t / a) = -across / along, and tanh stays strictly between -1 and 1. The
  // test also covers both being zero, which would divide by zero. With first radius 2, along 2 and
  // across 1, t is 2 * atanh(-0.5), about -1.1.
  if (std::abs(across) >= std::abs(along)) return;
  AppendIfInside(_FirstRadius * std::atanh(-across / along), piece, params);
}

QelPCurve* QelPHyperbola::CreateSimilar(const QelGeoFactory& factory, const QelSurface* surface,
                                        const QelPlanarSimilarity& similarity,
                                        QelMathTransformation1D& map) const {
  const double a = similarity.GetRatio() * _FirstRadius;
  // The range from 0 to `a` spans one unit of the hyperbolic angle at any scale, so its cosh stays
  // small in the constructor's range check.
  return factory.CreatePHyperbola(a, similarity.GetRatio() * _SecondRadius,
                                  MoveAxis(_Axis, similarity, map), 0, a, surface);
}

QelPParabola* QelGeoFactory::CreatePParabola(double focalLength, const QelMathAxis2D& axis,
                                             double start, double end,
                                             const QelSurface* surface) const {
  return Make<QelPParabola>(focalLength, axis, start, end, surface);
}

QelPHyperbola* QelGeoFactory::CreatePHyperbola(double a, double b, const QelMathAxis2D& axis,
                                               double start, double end,
                                               const QelSurface* surface) const {
  return Make<QelPHyperbola>(a, b, axis, start, end, surface);
}

}  // namespace galvorn
