#pragma once

#include <limits>

#include "platform/analysis/search/surface_evaluator.h"

// Where a surface loses its normal, and how sharply it bends elsewhere: what the twist analysis,
// the maximum offsets and the surface check share.

namespace galvorn::analysis {

struct BendingOptions {
  /// A patch still in doubt below this size in space is singular.
  double resolution = 1e-3;
  /// Whether to look for the largest principal curvatures.
  bool measureCurvature = true;
  /// The search stops once a principal curvature of this size is found.
  double stopAbove = std::numeric_limits<double>::infinity();
  /// Whether the samples follow each span's share of the domain: the normals of other kinds than
  /// NURBS, and the curvatures of each patch, with a climb from every local extreme. Otherwise
  /// each span takes a fixed count of normals, each patch or cell a fixed grid of curvatures, and
  /// the best few samples climb.
  bool samplesByShare = false;
};

/// What `MeasureBending` found. Curvatures are signed against the unit normal Su x Sv.
struct BendingReport {
  /// The normal vanishes or turns back somewhere inside.
  bool singular = false;
  /// The largest principal curvature that bends towards the normal, and the largest that bends
  /// away from it, as a positive number; 0 when there is none.
  double towardsNormal = 0;
  double awayFromNormal = 0;
};

/// The domain without a strip of 1e-3 of its range beside each side that collapses to a point
/// within the resolution.
UVBox TrimCollapsedSides(const QelSurface& surface, const UVBox& domain, double resolution);

/// Scans the domain, after `TrimCollapsedSides`. A NURBS is cut into Bezier patches, and a patch is
/// regular when the Bernstein coefficients of the numerator of Su x Sv lie in one open half-space;
/// others are halved. Other kinds are judged by sampled normals. The largest curvatures are then
/// sampled on each regular patch and refined; see `BendingOptions::samplesByShare`.
BendingReport MeasureBending(const QelSurface& surface, const UVBox& domain,
                             const BendingOptions& options);

}  // namespace galvorn::analysis
