// Whether two surfaces are the same, and the map between their parameters.

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "platform/geometry/surface/parameter_range.h"

namespace galvorn {

using namespace surface_range;

namespace {

constexpr int kLeastCellsPerSide = 4;

bool HaveSameKnots(const QelSurface& a, const QelSurface& b, Direction direction) {
  const QelKnotVector* knotsA = KnotsOf(a, direction);
  const QelKnotVector* knotsB = KnotsOf(b, direction);
  // When either side has no knots the pointers are compared instead, so two surfaces without knots
  // agree in that direction and a mixed pair does not.
  return knotsA && knotsB ? *knotsA == *knotsB : knotsA == knotsB;
}

/// Enough to pin down a rational patch.
int CellsPerPiece(const QelSurface& surface, Direction direction) {
  const QelKnotVector* knots = KnotsOf(surface, direction);
  // A degree of 5 gives 10 cells; a degree of 1 or 2, or no knots, stays at the floor of 4.
  return std::max(kLeastCellsPerSide, knots ? 2 * knots->GetDegree() : 0);
}

/// All of the surface, but only its current limits where it has no bounds.
QelSurLimits ComparedLimits(const QelSurface& surface) {
  const auto range = [&](Direction direction) {
    return RangeOf(IsUnbounded(surface, direction) ? surface.GetLimits() : surface.GetMaxLimits(),
                   direction);
  };
  return LimitsOf(range(Direction::kU), range(Direction::kV));
}

// Carries a grid of points through the motion and their parameters through the map, and stops at
// the first pair farther apart than the resolution. Agreement is judged at the samples alone.
bool SamplesAgree(const QelSurface& surface, const QelMathTransformation& motion,
                  const QelSurface& other, const QelMathTransformation2D& map) {
  const double resolution = surface.GetTolerance()->GetResolution();
  const int cellsU = CellsPerPiece(surface, Direction::kU);
  const int cellsV = CellsPerPiece(surface, Direction::kV);
  for (const QelSurLimits& patch : SmoothPatches(surface, ComparedLimits(surface))) {
    for (int i = 0; i <= cellsU; ++i) {
      for (int j = 0; j <= cellsV; ++j) {
        const QelSurParam param(1.0 * i / cellsU, 1.0 * j / cellsV, patch);
        const QelMathPoint2D uv = map * QelMathPoint2D(param.GetU(), param.GetV());
        QelSurParam image(uv.GetX(), uv.GetY());
        // The mapped parameter starts from bare coordinates; with the sample's arc hints, both
        // surfaces are evaluated on the same side of a shared knot.
        image.SetArcHints(param.GetArcHintU(), param.GetArcHintV());
        const double gap = (motion * surface.EvalPoint(param)).DistanceTo(other.EvalPoint(image));
        // Written as a negation so that a NaN distance also counts as disagreement.
        if (!(gap <= resolution)) return false;
      }
    }
  }
  return true;
}

/// Adds the whole periods that bring the middle of `limits` into the other's maximal limits.
QelMathTransformation2D ShiftByPeriods(const QelMathTransformation2D& map,
                                       const QelSurLimits& limits, const QelSurface& other) {
  const QelSurParam middle = limits.GetMiddle();
  const QelMathPoint2D image = map * QelMathPoint2D(middle.GetU(), middle.GetV());
  const QelSurParam target = other.GetMaxLimits().GetMiddle();
  // With a period of 360, an image at 400 and a target at 180, the gap of -220 is nearest to one
  // turn back, so the shift is -360 and the middle lands at 40.
  const QelMathVector2D shift(NearestTurn(0, other.GetPeriodU(), target.GetU() - image.GetX()),
                              NearestTurn(0, other.GetPeriodV(), target.GetV() - image.GetY()));
  return {map.GetMatrix(), map.GetVector() + shift};
}

// The columns are the images of unit steps in u and v. The test admits rotations, reflections and
// a swap of u and v; doubling u gives a first column of length 2 and fails.
bool IsIsometry(const QelMathTransformation2D& map, double tolerance) {
  const QelMathVector2D first = map.GetMatrix().GetColumn(0);
  const QelMathVector2D second = map.GetMatrix().GetColumn(1);
  return std::abs(first.Norm() - 1) <= tolerance && std::abs(second.Norm() - 1) <= tolerance &&
         std::abs(first.Dot(second)) <= tolerance;
}

}  // namespace

// Equal knots in both directions propose equal parameters. The motion is ignored here because
// FindMap checks it by sampling. The map is written even when the answer is false.
bool QelSurface::ProposeMap(const QelMathTransformation& /*motion*/, const QelSurface& other,
                            QelMathTransformation2D& map) const {
  map = {};
  return HaveSameKnots(*this, other, Direction::kU) && HaveSameKnots(*this, other, Direction::kV);
}

bool QelSurface::FindMap(const QelMathTransformation& motion, const QelSurface* other,
                         QelMathTransformation2D& map) const {
  if (other == nullptr) return false;
  if (other == this && motion == QelMathTransformation()) {
    map = {};
    return true;
  }
  const QelSurface* basic = GetBasicSurface();
  const QelSurface* otherBasic = other->GetBasicSurface();
  QelMathTransformation2D proposed;
  // Ordered from cheap to costly. The basic surfaces propose the map, but the samples are taken on
  // the two surfaces themselves.
  if (basic->GetType() != otherBasic->GetType() ||
      !basic->ProposeMap(motion, *otherBasic, proposed) ||
      !SamplesAgree(*this, motion, *other, proposed)) {
    return false;
  }
  map = ShiftByPeriods(proposed, _Limits, *other);
  return true;
}

bool QelSurface::IsConfused(const QelSurface* other, QelMathTransformation2D& map) const {
  return FindMap(QelMathTransformation(), other, map);
}

bool QelSurface::IsMappedOnto(const QelMathTransformation& transformation, const QelSurface* other,
                              QelMathTransformation2D& map) const {
  // A separate result keeps the caller's map untouched when the map found stretches the
  // parameters.
  QelMathTransformation2D found;
  if (!FindMap(transformation, other, found)) return false;
  if (!IsIsometry(found, GetTolerance()->GetNoiseRatio())) return false;
  map = found;
  return true;
}

}  // namespace galvorn
