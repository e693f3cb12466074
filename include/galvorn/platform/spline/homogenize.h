#pragma once

#include <span>

namespace galvorn {

class QelMathNurbsMultiForm;

/// Knots of different multiforms closer than this part of the range count as one, by default.
inline constexpr double kDefaultKnotMergeRatio = 1e-10;

/// Gives multiforms one and the same knot vector, in place, without changing their shapes.
///
/// All ranges are mapped affinely onto that of `reference`, which may be one of the multiforms.
/// All rise to the highest degree and take the union of the knots, with the highest
/// multiplicities. A knot within `mergeRatio` times the range of an earlier multiform's knot (the
/// reference comes first) moves onto it, provided its multiform moves by less than its
/// resolution. A multiform that already has that vector is unchanged. A null or empty one raises
/// before anything changes.
void QelHomogenizeMultiForms(std::span<QelMathNurbsMultiForm* const> multiforms,
                             const QelMathNurbsMultiForm& reference,
                             double mergeRatio = kDefaultKnotMergeRatio);

}  // namespace galvorn
