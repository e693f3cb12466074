/*
 * Builds the four lines that bound a surface, or a given part of it, and hands them to the caller
 * in a new array.
 */
#include "galvorn/platform/geometry/bounding_curves.h"

#include <array>
#include <memory>

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"

namespace galvorn {

QelPLine** CreateBoundingOnSurf(const QelSurface* surface, const QelSurLimits& limits) {
  geometry_checks::RequireOperand(surface, "surface");
  const QelSurLimits& border = limits.IsEmpty() ? surface->GetLimits() : limits;
  const QelSurParamReference* reference = surface->GetParamReference();
  const double u0 = border.GetULow(), u1 = border.GetUHigh();
  const double v0 = border.GetVLow(), v1 = border.GetVHigh();
  // The first corner is repeated at the end so that side k runs from corner k to corner k + 1 and
  // side 3 closes the loop.
  const std::array<QelSurParam, 5> corners = {
      QelSurParam(u0, v0, reference), QelSurParam(u1, v0, reference),
      QelSurParam(u1, v1, reference), QelSurParam(u0, v1, reference),
      QelSurParam(u0, v0, reference)};

  const QelGeoFactory* factory = surface->GetFactory();
  std::array<QelTemporary<QelPLine>, 4> sides;
  for (std::size_t k = 0; k < sides.size(); ++k) {
    sides[k].Reset(factory->CreatePLine(corners[k], corners[k + 1], surface));
  }
  // Allocated while the temporaries still hold the lines, so a failed allocation leaves no line
  // without an owner.
  auto lines = std::make_unique<QelPLine*[]>(sides.size());
  for (std::size_t k = 0; k < sides.size(); ++k) lines[k] = sides[k].Release();
  return lines.release();
}

}  // namespace galvorn
