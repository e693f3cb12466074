/*
 * Builds iso circles and checks the radius and frame that describe a turning surface.
 * CheckedRadius and CheckedAxis raise on bad input and otherwise hand back their argument, so they
 * can wrap a value where it is used. One orthonormality test serves both CheckedAxis and
 * Orthonormal, each with its own tolerance.
 */
#include "platform/geometry/surface/turning.h"

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"

namespace galvorn::surface_turning {
namespace {

// Tests three unit lengths and the pairs 0-1, 1-2 and 2-0. The length test works on the square, so
// a length of 1.001 counts as about 0.002 off. A NaN makes the comparisons false and so fails.
// Handedness is not tested.
bool IsOrthonormal(const QelMathAxis& axis, double tolerance) {
  const QelMathVector directions[] = {axis.GetFirstDirection(), axis.GetSecondDirection(),
                                      axis.GetThirdDirection()};
  for (int i = 0; i < 3; ++i) {
    const bool unit = std::abs(directions[i].SquareNorm() - 1) <= tolerance;
    if (!unit || !(std::abs(directions[i].Dot(directions[(i + 1) % 3])) <= tolerance)) return false;
  }
  return true;
}

}  // namespace

QelCurve* CreateIsoCircle(const QelGeoFactory& factory, const QelMathPoint& center,
                          const QelMathVector& first, const QelMathVector& second, double k) {
  const double radius = first.Norm();
  // The radius is read from the first vector alone, so the caller must pass a second one of the
  // same length.
  if (radius <= factory.GetTolerance()->GetFineLength()) return nullptr;
  QelCircle* circle = factory.CreateCircle(radius, QelMathPlane(center, first, second));
  circle->SetParameterRadius(k);
  return circle;
}

double CheckedRadius(const QelGeoFactory& factory, double radius) {
  if (!(std::isfinite(radius) && radius > factory.GetTolerance()->GetFineLength())) {
    geometry_checks::RaiseBadValueWithDetail("radius",
                                             "%g is not finite and above %g, the fine length",
                                             radius, factory.GetTolerance()->GetFineLength());
  }
  return radius;
}

const QelMathAxis& CheckedAxis(const QelMathAxis& axis) {
  // IsOrthonormal looks at the directions only, so the origin needs a test of its own.
  geometry_checks::RequireFinite({axis.GetOrigin().Data(), 3}, "axis");
  geometry_checks::Require(IsOrthonormal(axis, QelGetDefaultTolerance().GetFineRatio()), "axis",
                           "its directions are not unit and orthogonal within the fine ratio");
  // This is the caller's own object, not a copy, so the reference lasts only as long as that axis
  // does.
  return axis;
}

QelMathAxis Orthonormal(const QelMathAxis& axis) {
  constexpr double kRounding = 1e-15;
  // An axis already this close is returned as it is, so that rebuilding cannot shift its
  // directions by rounding.
  if (IsOrthonormal(axis, kRounding)) return axis;
  return {axis.GetOrigin(), axis.GetFirstDirection(), axis.GetSecondDirection(),
          axis.GetThirdDirection()};
}

}  // namespace galvorn::surface_turning
