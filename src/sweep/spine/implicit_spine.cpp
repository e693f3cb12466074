#include "galvorn/sweep/spine/implicit_spine.h"

namespace galvorn {

QelFrFImplicitSpine::QelFrFImplicitSpine(const QelFrFObject& owner) : QelFrFObject(owner) {}

QelFrFImplicitSpine::QelFrFImplicitSpine(const QelFrFImplicitSpine& other) : QelFrFObject(other) {}

QelFrFImplicitSpine::~QelFrFImplicitSpine() = default;

}  // namespace galvorn
