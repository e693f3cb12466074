/*
 * Chains the parameter limits of a composite curve's curves into one increasing scale, and builds
 * the moving frame through which a net is evaluated. The frame is first created by type through a
 * sweep factory, then given the settings common to the types: software level, coupling, coupling
 * parameter, guide index and optional viewing direction. Nothing is configured when creation
 * yields null.
 */
#include "surface/net/fill/coupled_frame.h"

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn {

std::vector<double> ChainedBreakpoints(const QelFrFCompositeCurve& chain) {
  const int count = chain.GetNumberOfCurves();
  std::vector<double> breakpoints(count + 1, 0.0);
  // An empty chain still gives one value, 0, so a caller may take back() without a test.
  if (count < 1) return breakpoints;
  breakpoints[0] = chain.GetCurveLimits(0).GetLowValue();
  for (int j = 1; j <= count; ++j) {
    // Only the low limit of curve 0 counts; later curves add their length. Limits [2, 5] and [0,
    // 4] give 2, 5, 9.
    breakpoints[j] = breakpoints[j - 1] + chain.GetCurveLimits(j - 1).GetLength();
  }
  return breakpoints;
}

namespace {

QelFrFMovingFrame* CreateFrameOfType(QelFrFObject& owner, int type,
                                     const QelFrFCompositeCurve* spine, QelFrFCoupling* coupling,
                                     const QelMathDirection* planeDirection) {
  switch (type) {
    case QelMovingFrameParallelToPlane:
      return CreateParallelToPlaneMovingFrame(owner, spine, planeDirection, 1);
    case QelMovingFrameOrtho:
      return CreateOrthoMovingFrame(owner, spine, 1);
    case QelMovingFramePseudoOrtho:
      return CreatePseudoOrthoMovingFrame(owner, spine, 1);
    // The CrvCrv factories need the coupling at creation; the other types receive it only from
    // SetCoupling in CreateCoupledNetFrame.
    case QelMovingFrameOrthoCrvCrv:
      return CreateOrthoCrvCrvMovingFrame(owner, spine, coupling, 1);
    case QelMovingFramePseudoOrthoCrvCrv:
      return CreatePseudoOrthoCrvCrvMovingFrame(owner, spine, coupling, 1);
    default:
      return nullptr;
  }
}

}  // namespace

QelFrFMovingFrame* CreateCoupledNetFrame(QelFrFObject& owner, int type,
                                         const QelFrFCompositeCurve* spine,
                                         QelFrFCoupling* coupling,
                                         const QelMathDirection* planeDirection, int index,
                                         const QelMathDirection* referenceDirection) {
  QelFrFMovingFrame* frame = CreateFrameOfType(owner, type, spine, coupling, planeDirection);
  if (!frame) return nullptr;
  // The net's frames evaluate at the oldest level whatever the caller's configuration.
  frame->SetSoftwareConfiguration(nullptr);
  frame->SetCoupling(coupling);
  frame->UseCouplingParameter();
  frame->SetDominantGuideIndex(index);
  if (referenceDirection) frame->SetViewingDirection(*referenceDirection);
  return frame;
}

}  // namespace galvorn
