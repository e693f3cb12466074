/*
 * Evaluates the normal curvature of a surface, or of three coordinate functions, along a
 * direction, and maps curvatures to a bounded range and back. An evaluation collects the first and
 * second partials, projects the direction on the tangent plane, writes it back to the caller, and
 * divides the second fundamental form by the first. A test mode, which two functions derive from a
 * version level, decides when a surface or a speed counts as degenerate. The mapping has a
 * hyperbolic and a quartic law, chosen at construction.
 */
#include "galvorn/core/numerics/curvature.h"

#include <algorithm>
#include <cmath>

#include "galvorn/core/object.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/differential_geometry.h"
#include "galvorn/platform/numerics/function/function_xy.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

using enum QelFrFOpeInputError::Code;

constexpr double kFormerSlope = 0.14;
constexpr double kSmoothedSlope = 0.13;
constexpr double kSmoothedClamp = 20.0;
constexpr double kSmoothedMargin = 0.01;
constexpr double kQuarticCoefficient = 0.1;
constexpr double kQuarticSaturation = 1.0;

/// How many times the smallest admissible value a direction may stand out of the tangent plane.
constexpr double kTangencyAllowance = 100.0;

double SignOf(double value) { return value < 0 ? -1.0 : 1.0; }

struct Partials {
  QelMathVector u, v, uu, uv, vv;
};

/// The part of a direction in the tangent plane, which it must all but lie in.
QelMathVector ProjectOnTangentPlane(const Partials& partials, const QelMathVector& direction,
                                    double epsilon,
                                    NormalCurvatureTests tests = NormalCurvatureTests::kAbsolute) {
  QelMathVector normal = partials.u.Cross(partials.v);
  const double area = normal.NormalizeOrZero();
  // The relative test amounts to comparing the sine of the angle between the partials with
  // epsilon, so stretching the parameters does not change it. As a negation it also catches a zero
  // partial and NaN.
  const bool flat = tests == NormalCurvatureTests::kAbsolute
                        ? area < epsilon
                        : !(area > epsilon * partials.u.Norm() * partials.v.Norm());
  if (flat) {
    throw QelFrFOpeInputError(DegeneratedSurface, "Surf", "iSurParam");
  }
  // The height is proportional to the length of the direction, so for the same angle a longer
  // vector is refused sooner.
  const double height = normal.Dot(direction);
  if (std::abs(height) > kTangencyAllowance * epsilon) {
    throw QelFrFOpeInputError(VectorNotInTangentPlane, "Dir", "Surf", "iSurParam");
  }
  return direction - height * normal;
}

/// Whether a squared speed of the first fundamental form (E, G) is none, as `tests` tells it;
/// `squaredScale` is the factory's.
bool HasNoSpeed(double squaredSpeed, double e, double g, double epsilon, double squaredScale,
                NormalCurvatureTests tests) {
  const double speed = std::abs(squaredSpeed);
  switch (tests) {
    case NormalCurvatureTests::kAbsolute:
      return speed < epsilon;
    case NormalCurvatureTests::kScaleFree:
      // For a unit (du, dv) the squared speed is at most e + g, which makes this a relative test.
      return speed < epsilon * (e + g);
    case NormalCurvatureTests::kScaleFreePlaneModelSpeed:
      // Both conditions must hold, so a speed that is tiny beside the partials is still accepted
      // if it is not tiny beside the model scale.
      return speed < epsilon * (e + g) && speed < epsilon * std::min(1.0, squaredScale);
  }
  return true;
}

/// The second fundamental form over the first.
double NormalCurvatureAlong(const Partials& partials, const QelMathVector& tangent, double epsilon,
                            double squaredScale = 1.0,
                            NormalCurvatureTests tests = NormalCurvatureTests::kAbsolute) {
  // The tangent is a multiple of du Su + dv Sv, with (du, dv) of unit length.
  const QelMathVector normal = partials.u.Cross(partials.v);
  // For a tangent a Su + b Sv these are a and b, each times the squared length of the normal.
  // Dividing by their hypot removes that factor and the length of the tangent; a zero pair stays
  // zero and gives a zero speed.
  double du = tangent.Cross(partials.v).Dot(normal);
  double dv = partials.u.Cross(tangent).Dot(normal);
  if (const double length = std::hypot(du, dv); length > 0) {
    du /= length;
    dv /= length;
  }

  double e, f, g, l, m, n;
  FirstFundamentalForm(partials.u, partials.v, e, f, g);
  if (SecondFundamentalForm(partials.u, partials.v, partials.uu, partials.uv, partials.vv, l, m,
                            n)) {
    throw QelMathInputError(0x20005);
  }
  const double squaredSpeed = e * du * du + 2 * f * du * dv + g * dv * dv;
  if (HasNoSpeed(squaredSpeed, e, g, epsilon, squaredScale, tests)) {
    throw QelFrFOpeInputError(FirstFundamentalFormNULL, "Surf", "Dir");
  }
  // On a cylinder of radius 2 with the angle as u, e is 4 and l is 2 in size, so the curvature
  // around the axis is 0.5 in size, and along the axis it is 0.
  return (l * du * du + 2 * m * du * dv + n * dv * dv) / squaredSpeed;
}

}  // namespace

QelFrFScaleCurvature::QelFrFScaleCurvature(const QelTolerance& tolerance, int level, int lawFlag,
                                           double scale)
    : _IsHyperbolic(lawFlag >= 1), _Scale(scale) {
  const bool isSmoothed = level >= QelVyrVersionLevel_Blend_SmoothedCurvature_4;
  if (isSmoothed && lawFlag == 0) QelVyrnull();  // only the hyperbolic law has a smoothed form
  _Slope = isSmoothed ? kSmoothedSlope : kFormerSlope;
  // HUGE_VAL leaves finite values unclamped.
  _LargestScaledCurvature = isSmoothed ? kSmoothedClamp : HUGE_VAL;
  _InverseMargin = isSmoothed ? kSmoothedMargin : tolerance.GetUnitResolution();
}

double QelFrFScaleCurvature::CurvatureToGeoCurvature(double curvature) const {
  const double scaled = _Scale * curvature;
  if (_IsHyperbolic) {
    // With scale 2, slope 0.13 and curvature 5, the scaled value is 10 and the result is 2 *
    // tanh(1.3) = 1.72.
    const double clamped = std::clamp(scaled, -_LargestScaledCurvature, _LargestScaledCurvature);
    return _Scale * std::tanh(_Slope * clamped);
  }
  // Saturation keeps the argument of atanh at or below 0.1 to the power 0.25, which is 0.562, so
  // the result is finite. All curvatures whose scaled size exceeds 1 share one result, and the
  // inverse cannot tell them apart.
  const double saturated = std::min(kQuarticSaturation, std::abs(scaled));
  return SignOf(scaled) * _Scale * std::atanh(std::pow(kQuarticCoefficient * saturated, 0.25));
}

double QelFrFScaleCurvature::GeoCurvatureToCurvature(double geoCurvature) const {
  const double value = geoCurvature / _Scale;
  if (_IsHyperbolic) {
    // atanh is infinite at -1 and 1, so the value is held a margin away from both.
    const double clamped = std::clamp(value, _InverseMargin - 1, 1 - _InverseMargin);
    return std::atanh(clamped) / (_Slope * _Scale);
  }
  // tanh gives back the fourth root, and its fourth power is 0.1 times the scaled curvature, hence
  // the divisor.
  return SignOf(value) * std::pow(std::tanh(std::abs(value)), 4) / (kQuarticCoefficient * _Scale);
}

double EvalNormalCurvature(const QelSurface* surface, const QelSurParam& param,
                           QelMathDirection* direction) {
  return EvalNormalCurvature(surface, param, direction, NormalCurvatureTests::kAbsolute);
}

NormalCurvatureTests SupportCurvatureTestsAt(int level) {
  // Asked first because a level may reach both thresholds, and the first match wins.
  if (level >= QelVyrVersionLevel_NormalCurvature_SpeedAgainstModelScale) {
    return NormalCurvatureTests::kScaleFreePlaneModelSpeed;
  }
  return level >= QelVyrVersionLevel_NormalCurvature_ScaleFreeTests
             ? NormalCurvatureTests::kScaleFree
             : NormalCurvatureTests::kAbsolute;
}

// Has no scale-free step: a level that reaches only that threshold gets kScaleFree from
// SupportCurvatureTestsAt but kAbsolute here.
NormalCurvatureTests MatchCurvatureTestsAt(int level) {
  return level >= QelVyrVersionLevel_NormalCurvature_SpeedAgainstModelScale
             ? NormalCurvatureTests::kScaleFreePlaneModelSpeed
             : NormalCurvatureTests::kAbsolute;
}

double EvalNormalCurvature(const QelSurface* surface, const QelSurParam& param,
                           QelMathDirection* direction, NormalCurvatureTests tests) {
  if (!surface) throw QelFrFOpeInputError(NULLPointer, "EvalNormalCurvature", "QelSurface");
  if (!direction) throw QelFrFOpeInputError(NULLPointer, "EvalNormalCurvature", "QelMathDirection");

  Partials partials;
  surface->EvalFirstDeriv(param, partials.u, partials.v);
  surface->EvalSecondDeriv(param, partials.uu, partials.uv, partials.vv);
  const QelTolerance& tolerance = QelToleranceOf(surface->GetFactory());
  // The direction is input and output. It is replaced by its projection before the curvature is
  // computed, so it stays changed if the speed test then throws.
  const double epsilon = tolerance.GetNoiseRatio();
  *direction = QelMathDirection(ProjectOnTangentPlane(partials, *direction, epsilon, tests));
  return NormalCurvatureAlong(partials, *direction, epsilon, tolerance.GetSquaredScale(), tests);
}

double EvalNormalCurvatureOfFunctionsXY(const QelMathFunctionXY* x, const QelMathFunctionXY* y,
                                        const QelMathFunctionXY* z, double u, double v,
                                        QelMathVector* direction) {
  return EvalNormalCurvatureOfFunctionsXY(x, y, z, u, v, direction, NormalCurvatureTests::kAbsolute,
                                          QelGetDefaultTolerance());
}

double EvalNormalCurvatureOfFunctionsXY(const QelMathFunctionXY* x, const QelMathFunctionXY* y,
                                        const QelMathFunctionXY* z, double u, double v,
                                        QelMathVector* direction, NormalCurvatureTests tests,
                                        const QelTolerance& tolerance) {
  // Null arguments are reported and give 0, whereas the surface version throws.
  if (!x || !y || !z || !direction) {
    QelVyrnull();
    return 0.0;
  }
  const QelMathFunctionXY* const coordinates[] = {x, y, z};
  Partials partials;
  // Function i fills coordinate i of each partial; its value is required by the call but not used.
  for (int i = 0; i < 3; ++i) {
    double value;
    coordinates[i]->Eval(u, v, kEvalFirstDeriv | kEvalSecondDeriv, &value, &partials.u[i],
                         &partials.v[i], &partials.uu[i], &partials.uv[i], &partials.vv[i]);
  }
  const double epsilon = tolerance.GetNoiseRatio();
  *direction = ProjectOnTangentPlane(partials, *direction, epsilon, tests);
  // The projected direction is not normalized here, which does not alter the curvature, since
  // NormalCurvatureAlong scales (du, dv) to unit length.
  return NormalCurvatureAlong(partials, *direction, epsilon, tolerance.GetSquaredScale(), tests);
}

}  // namespace galvorn
