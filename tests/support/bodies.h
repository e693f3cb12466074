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

}  // namespace galvorn::sample_bodies
