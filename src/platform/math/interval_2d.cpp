/*
 * Keeps a box in u and v as two intervals and a flag for the empty box, and grows it to cover
 * points and other boxes. A point is first turned into a box of zero size, so both ways of growing
 * share one path.
 */
#include "galvorn/platform/math/interval_2d.h"

#include <algorithm>

namespace galvorn {

QelMathInterval2D::QelMathInterval2D(const QelMathInterval& u, const QelMathInterval& v)
    : QelMathInterval2D(u.GetStart(), u.GetEnd(), v.GetStart(), v.GetEnd()) {}

QelMathInterval2D::QelMathInterval2D(double uMin, double uMax, double vMin, double vMax) {
  // Written so that a NaN bound also gives the empty box.
  if (!(uMin <= uMax && vMin <= vMax)) return;
  _U.Set(uMin, uMax);
  _V.Set(vMin, vMax);
  _Empty = false;
}

void QelMathInterval2D::GetExtremities(double& uMin, double& uMax, double& vMin,
                                       double& vMax) const {
  const QelMathInterval u = GetFirstInterval(), v = GetSecondInterval();
  uMin = u.GetStart();
  uMax = u.GetEnd();
  vMin = v.GetStart();
  vMax = v.GetEnd();
}

// A point with a NaN coordinate becomes the empty box and so changes nothing.
void QelMathInterval2D::AddInside(const QelMathPoint2D& point) {
  AddInside(QelMathInterval2D(point.GetX(), point.GetX(), point.GetY(), point.GetY()));
}

void QelMathInterval2D::AddInside(const QelMathInterval2D& box) {
  if (box._Empty) return;
  if (_Empty) {
    *this = box;
    return;
  }
  // Growing [0, 1] x [0, 1] by the point (3, -1) gives [0, 3] x [-1, 1].
  _U.Set(std::min(_U.GetStart(), box._U.GetStart()), std::max(_U.GetEnd(), box._U.GetEnd()));
  _V.Set(std::min(_V.GetStart(), box._V.GetStart()), std::max(_V.GetEnd(), box._V.GetEnd()));
}

}  // namespace galvorn
