#include "sweep/spine/implicit_spine_base.h"

namespace galvorn {

int QelFrFImplicitSpineBase::ExtrapolationSpine() { return 1; }

}  // namespace galvorn
