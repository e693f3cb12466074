/*
 * Creates moving frames of several kinds on a spine or a coupling, copies them, and projects
 * points on one kind. The creators test their pointers first and return null when one is missing;
 * most then pass the new frame through a helper that can enable its spine mapping. One creator
 * picks the kind from a description and adds the direction options and the viewing direction
 * afterwards. New frames are handed out as raw pointers, which the caller has to release.
 */
#include "galvorn/sweep/frame/moving_frame_factories.h"

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/vector.h"
#include "sweep/frame/mean_tangent_frame.h"
#include "sweep/frame/ortho_frame.h"
#include "sweep/frame/pseudo_ortho_frame.h"
#include "sweep/frame/simple_frames.h"

namespace galvorn {

namespace {

// Enables the mapping when asked: the mapping itself is built on first use.
QelFrFMovingFrame* Finish(QelFrFMovingFrameCx2* frame, unsigned char enable) {
  if (enable) EnableFrameSpineMapping(frame);
  return frame;
}

// Taking an untyped pointer lets one test serve spines, couplings and directions. Callers join the
// tests with ||, so the first null ends the checks and is the only one reported.
bool Present(const void* argument) {
  if (argument) return true;
  QelVyrnull();
  return false;
}

}  // namespace

QelFrFMovingFrame* CreateOrthoMovingFrame(QelFrFObject& model, const QelFrFCompositeCurve* spine,
                                          unsigned char enable) {
  if (!Present(spine)) return nullptr;
  return Finish(new QelMvFrOrthoCx2(model, spine), enable);
}

QelFrFMovingFrame* CreatePseudoOrthoMovingFrame(QelFrFObject& model,
                                                const QelFrFCompositeCurve* spine,
                                                unsigned char enable) {
  if (!Present(spine)) return nullptr;
  return Finish(new QelMvFrPseudoOrthoCx2(model, spine), enable);
}

QelFrFMovingFrame* CreateParallelToPlaneMovingFrame(QelFrFObject& model,
                                                    const QelFrFCompositeCurve* spine,
                                                    const QelMathDirection* direction,
                                                    unsigned char enable) {
  if (!Present(spine) || !Present(direction)) return nullptr;
  // The direction is dereferenced here, so this has to follow the null test. Coming before the
  // allocation, a check that throws leaves no frame behind.
  QelRequireFinite(*direction, "direction", QelInputErrorClass::kOperator);
  return Finish(new QelMvFrPlaneCx2(model, spine, direction), enable);
}

QelFrFMovingFrame* CreateOrthoCrvCrvMovingFrame(QelFrFObject& model,
                                                const QelFrFCompositeCurve* spine,
                                                const QelFrFCoupling* coupling,
                                                unsigned char enable) {
  if (!Present(spine) || !Present(coupling)) return nullptr;
  return Finish(new QelMvFrOrtho2CrvCx2(model, spine, coupling), enable);
}

QelFrFMovingFrame* CreatePseudoOrthoCrvCrvMovingFrame(QelFrFObject& model,
                                                      const QelFrFCompositeCurve* spine,
                                                      const QelFrFCoupling* coupling,
                                                      unsigned char enable) {
  if (!Present(spine) || !Present(coupling)) return nullptr;
  return Finish(new QelMvFrPseudoOrtho2CrvCx2(model, spine, coupling), enable);
}

QelFrFMovingFrame* CreateMeanTangMovingFrame(QelFrFObject& model, QelFrFCoupling* coupling) {
  if (!Present(coupling)) return nullptr;
  // There is no enable argument: the mapping of this kind is enabled every time.
  return Finish(new QelMvFrMeanTangCx2(model, coupling), 1);
}

QelFrFMovingFrame* CreateExtrapolShapeMovingFrame(QelFrFObject& model,
                                                  const QelFrFCompositeCurve* curve) {
  if (!Present(curve)) return nullptr;
  // This kind does not go through Finish, so its spine mapping is not enabled here.
  return new QelMvFrExtrapolShapeCx2(model, curve);
}

QelFrFMovingFrame* CreateMovingFrame(QelFrFObject& model, const QelFrFCompositeCurve* spine,
                                     const QelMovingFrameStruct& description) {
  QelFrFMovingFrame* frame = nullptr;
  switch (description.type) {
    case QelMovingFrameOrtho: {
      if (!Present(spine)) return nullptr;
      // Finish returns the base type. The cast back is valid because the object was constructed as
      // this very class in the same expression.
      auto* ortho = static_cast<QelMvFrOrthoCx2*>(Finish(new QelMvFrOrthoCx2(model, spine), 1));
      // A new frame starts with both options at 0, so the call is needed only when one is set.
      // Asking for the binormal alone also turns the domain directions on, inside
      // SetDirectionOptions.
      if (description.domainDirections || description.binormalFollowing) {
        ortho->SetDirectionOptions(description.domainDirections, description.binormalFollowing);
      }
      frame = ortho;
      break;
    }
    case QelMovingFramePseudoOrtho:
      if (!Present(spine)) return nullptr;
      frame = Finish(new QelMvFrPseudoOrthoCx2(model, spine), 1);
      break;
    case QelMovingFrameParallelToPlane:
      frame = CreateParallelToPlaneMovingFrame(model, spine, description.planeDirection, 1);
      break;
    case -1:
      frame = CreateExtrapolShapeMovingFrame(model, spine);
      break;
    // An unknown type gives null without a report, unlike a missing spine.
    default:
      return nullptr;
  }
  // The viewing direction is set once here for whichever kind was made. The frame can still be
  // null, because the creators called in the switch return null on a missing argument.
  if (frame && description.viewingDirection) {
    frame->SetViewingDirection(*description.viewingDirection);
  }
  return frame;
}

QelFrFMovingFrame* CreateMovingFrame(QelFrFMovingFrame* model, unsigned char followOwnership) {
  // A null model throws, whereas the creators above answer a null argument with a null frame.
  if (!model) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "MovingFrame", "QelFrFMovingFrame");
  }
  // Every frame is made here, on the common implementation.
  auto* frame = static_cast<QelFrFMovingFrameCx2*>(model);
  if (followOwnership) return frame->Duplicate();
  return frame->DuplicateSharingMapping();
}

int QelProjectPointOnFrame(QelFrFMovingFrame* frame, QelGeoFactory* factory,
                           const QelMathPoint& point, double& w, QelFrFCCvParam* ccvParam) {
  // The output is set before the tests, so a null frame or one of another kind leaves w at -1 and
  // returns 0. The type test is also what makes the cast below valid.
  w = -1.0;
  if (!frame || !frame->IsOfType(QelMovingFramePseudoOrtho)) return 0;
  return static_cast<QelMvFrPseudoOrthoCx2*>(frame)->ProjectPointOnFrame(factory, point, w,
                                                                         ccvParam);
}

}  // namespace galvorn
