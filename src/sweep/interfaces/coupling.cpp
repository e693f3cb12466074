#include "galvorn/sweep/interfaces/coupling.h"

namespace galvorn {

QelFrFCoupling::QelFrFCoupling() = default;

QelFrFCoupling::QelFrFCoupling(const QelFrFObject& owner) : QelFrFObject(owner) {}

QelFrFCoupling::QelFrFCoupling(const QelFrFCoupling& other) : QelFrFObject(other) {}

QelFrFCoupling::~QelFrFCoupling() = default;

}  // namespace galvorn
