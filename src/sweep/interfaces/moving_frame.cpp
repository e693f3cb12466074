/*
 * Supplies the construction of moving frames, from a model or another frame, and a default query
 * for the plane and axis system at a position.
 */
#include "galvorn/sweep/interfaces/moving_frame.h"

#include <memory>

#include "galvorn/platform/math/plane.h"

namespace galvorn {

QelFrFMovingFrame::QelFrFMovingFrame(const QelFrFObject& model) : QelFrFObject(model) {}

QelFrFMovingFrame::QelFrFMovingFrame(const QelFrFMovingFrame& other) : QelFrFObject(other) {}

// The object's own setter: the frame's hides it, and is not there yet while constructing.
QelFrFMovingFrame::QelFrFMovingFrame(const QelFrFMovingFrame* other)
    : QelFrFObject(other ? other->GetFactory(1) : nullptr,
                   other ? other->GetSoftwareConfiguration() : nullptr) {
  if (other) QelFrFObject::SetFrFTopologyCallBacks(other->GetFrFTopologyCallBacks());
}

QelFrFMovingFrame::~QelFrFMovingFrame() = default;

bool QelFrFMovingFrame::GetPlaneWithAxis(double w, QelMathPlane& plane, QelMathAxis& axis) {
  // CreatePlane hands over a new plane, which is copied out and then freed. When there is none,
  // both outputs stay as they were.
  const std::unique_ptr<QelMathPlane> created(CreatePlane(w));
  if (!created) return false;
  plane = *created;
  GetAxisSystem(w, axis);
  return true;
}

}  // namespace galvorn
