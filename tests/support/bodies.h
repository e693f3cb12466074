#pragma once

#include <vector>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/topology/body.h"

// Bodies of several faces, for tests. The edge curves and p-curves go with their body.

namespace galvorn::sample_bodies {

/// Where a face lies on its surface.
struct Patch {
  const QelSurface* surface;
  QelSurLimits limits;
};

/// One shell of four-sided faces in a row. The side of high u of each is the side of low u of the
/// next, with v rising on both; a closed row also joins the last to the first. The edges across the
/// row are the first cells of dimension 1 that the body creates. One closed patch has a seam.
QelBody* Strip(const QelGeoFactory& factory, const std::vector<Patch>& patches,
               bool closed = false);

/// A face on a rational bicubic whose poles all lie on one skew line, away from the origin and on
/// uneven knots, moved by a shift: a patch without area, nearest to a point along a whole curve of
/// places. Without a shift it is the same face each time.
QelBody* FaceOnALine(const QelGeoFactory& factory, const QelMathVector& shift);

/// The direction of that line.
QelMathVector FaceOnALineDirection();

}  // namespace galvorn::sample_bodies
