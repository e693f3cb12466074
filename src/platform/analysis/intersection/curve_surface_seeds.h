#pragma once

#include <vector>

#include "platform/analysis/intersection/contact_walk.h"
#include "platform/analysis/search/gap_descent.h"
#include "platform/analysis/search/surface_tree.h"

// The contacts from which the intersection of a curve and a surface walks: every crossing, and the
// closest point of every other approach within the tolerance, some of them several times. The curve
// is cut into flat pieces.

namespace galvorn::analysis {

/// With a surface, by pairs of Bezier forms.
std::vector<Contact> FindContactSeeds(const CurveTree& curve, const SurfaceTree& surface,
                                      double tolerance, DescentRules descent = {});

/// With a rectangle of a plane, by the signed distances of the poles of each piece.
std::vector<Contact> FindContactSeeds(const CurveTree& curve, const QelPlane& plane,
                                      const UVBox& domain, double tolerance,
                                      DescentRules descent = {});

}  // namespace galvorn::analysis
