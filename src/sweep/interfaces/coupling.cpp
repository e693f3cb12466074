/*
 * Gives couplings their constructors and a default for the query in an axis, which ignores the
 * frame and the axis and answers the positions of GetCcvParamsOnAllGuides.
 */
#include "galvorn/sweep/interfaces/coupling.h"

namespace galvorn {

QelFrFCoupling::QelFrFCoupling() = default;

QelFrFCoupling::QelFrFCoupling(const QelFrFObject& owner) : QelFrFObject(owner) {}

QelFrFCoupling::QelFrFCoupling(const QelFrFCoupling& other) : QelFrFObject(other) {}

QelFrFCoupling::~QelFrFCoupling() = default;

void QelFrFCoupling::GetCcvParamsOnAllGuidesInAxis(double w, const QelFrFMovingFrame*,
                                                   const QelMathAxis&, QelFrFCCvParam* positions) {
  GetCcvParamsOnAllGuides(w, positions);
}

}  // namespace galvorn
