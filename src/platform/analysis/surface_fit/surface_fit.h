#pragma once

#include <limits>

#include "platform/analysis/surface_fit/axis_plan.h"
#include "platform/analysis/surface_fit/block_measure.h"
#include "platform/analysis/surface_fit/tensor_fit.h"

namespace galvorn::analysis {

/// What a caller may choose of a surface fit.
struct SurfaceFitSettings {
  double tolerance = 0;
  AxisSettings axes[2];
  /// The degrees from which the first fit raises them towards those of the axes while that pays;
  /// 0 fits at the axes' degrees from the start.
  int startDegrees[2] = {0, 0};
  /// Set by the choice of the degrees: once a fit has more arcs (the product of both directions')
  /// than `payingArcs`, a round whose largest distance is still no less than `firstDistance`, that
  /// of the fit on the starting knots, stops the refinement: the cuts do not pay. 0 for none.
  double payingArcs = 0;
  double firstDistance = 0;
  /// The orders held at the borders of constant u and of constant v; -1 leaves them free.
  int sideOrders[2] = {0, 0};
  double minRowWidth = 0;
  /// Negative for none.
  double maxUsefulDeviation = -1;
  /// The most samples at which a fit is checked over all its patches, each patch at the samples of
  /// its cells each way ((2 p + 3) at degree p): a round cuts arcs only within it, the worst rows
  /// first, as within a cap of arcs; or four times the samples of the first grid, when that is
  /// more. 0 for none.
  double maxChecks = 0;
  /// A round that cut one direction alone, and whose worst sample lies in a narrower cell of it
  /// than the worst of the round before, away from the input's breaks and imposed knots, gains.
  bool closeInAcross = false;
  /// For an input without knots along a direction, as a function: a round whose blocks that miss,
  /// or whose block that misses most, cover a smaller area than those of the round before gains.
  bool closeInOnPeaks = false;
  PeakClimb climb = PeakClimb::kThreeSweeps;
  /// The order up to which the input's breaks are tested for jumps: 3, or 2 as before the level
  /// that tests the third.
  int breakOrder = 2;
  /// Whether a direction's breaks are tested up to the continuity asked inside it, where that is
  /// more than `breakOrder`, and at most to the direction's degree.
  bool breaksToContinuityAsked = false;

  /// The order up to which the input's breaks along a direction are tested.
  int BreakOrder(int direction) const;
};

struct SurfaceFitResult {
  TensorSpline spline;
  /// A bound on the distance at equal parameters.
  double deviation = 0;
  /// A peak of the distance still rose where its climb ended: the deviation is the height reached,
  /// no bound, and the fit misses its tolerance.
  bool unfinished = false;
};

/// Deviations below this share of the size of the values are rounding, as for the fit of curves.
inline constexpr double kSurfaceRoundingShare = 256 * std::numeric_limits<double>::epsilon();

/// The rounding of values whose largest coordinate is `magnitude`: a fit to a finer tolerance is
/// judged by it.
inline double SurfaceRounding(double magnitude) { return kSurfaceRoundingShare * magnitude; }

/// Fits by least squares and splits the patches that miss the tolerance, until none does or a
/// limit binds. The deviation is then the bound of the last fit. With starting degrees, the degrees
/// are chosen first on the starting knots.
SurfaceFitResult FitSurfaceAdaptively(const SurfaceSource& source,
                                      const SurfaceFitSettings& settings);

}  // namespace galvorn::analysis
