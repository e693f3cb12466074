/*
 * Clears the inputs that a sweep front-end has gathered for its engine, and tests whether a chain
 * of curves lies on surfaces. The release works through references, so the pointers and ownership
 * flags it changes are the front-end's own members.
 */
#include "sweep/operator/front_ends/sweep_inputs_release.h"

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {

void ReleaseSweepInputs(const SweepBuiltInputs& inputs, const QelGeneralizedSweepSurfaceCx2* engine,
                        bool keep) {
  Remove(inputs.coupling);
  if (inputs.frameOwned) {
    Remove(inputs.frame);
  } else if (!keep) {
    inputs.frame = nullptr;
  } else if (inputs.frame != nullptr && engine != nullptr &&
             engine->GetCachedLevel() >= QelVyrVersionLevel_Sweep_SmartClearObjects) {
    inputs.frame->SetDomains(nullptr, 0, nullptr, nullptr);
  }
  // With its flag lowered, the frame counts as borrowed in a later call and is not removed a
  // second time; the other two flags are lowered for the same reason.
  inputs.frameOwned = false;
  if (inputs.guidesOwned) {
    Remove(inputs.guides);
  } else if (!keep) {
    inputs.guides = nullptr;
  }
  if (inputs.baseCurvesOwned) {
    Remove(inputs.baseCurves);
  } else if (!keep) {
    inputs.baseCurves = nullptr;
  }
  inputs.guidesOwned = inputs.baseCurvesOwned = false;
}

bool LiesOnSurfaces(const QelFrFCompositeCurve* chain) {
  if (chain == nullptr) return false;
  // An empty chain passes straight through the loop and gives true; a null chain gives false.
  for (int i = 0; i < chain->GetNumberOfCurves(); ++i) {
    if (chain->GetPCurveWithLimits(i) == nullptr) return false;
  }
  return true;
}

}  // namespace galvorn
