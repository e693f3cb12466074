#pragma once

namespace galvorn {

class QelMathPoint;

/// The index, from 0, of the point of the array nearest to the given one. The first of equally
/// near points wins; an empty array gives -1.
int QelMathNearestPointIndex(const QelMathPoint& point, const QelMathPoint* points, int count);

}  // namespace galvorn
