#pragma once

#include "platform/analysis/search/curve_tree.h"
#include "platform/analysis/search/gap_descent.h"

namespace galvorn::analysis {

/// The closest pair of points of two trees of flat pieces: u is the parameter on the first, v that
/// on the second. A tie goes to the lowest parameters.
GapMinimum NearestBetweenCurves(const CurveTree& first, const CurveTree& second);

}  // namespace galvorn::analysis
