// The factories of the curve-curve sweep.

#include "galvorn/platform/base/error.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "sweep/operator/front_ends/crv_crv_sweep.h"

namespace galvorn {

namespace {

/// Runs `sweep` for the basic skill; deletes it when the run raises.
QelCrvCrvSweep* Finish(QelCrvCrvSweepCx2* sweep, QelSkillValue skill) {
  // A skill other than basic returns the sweep without running it, leaving Run to the caller. The
  // handler catches every exception type because the caller has no pointer to delete yet.
  try {
    if (skill == QelSkillBasic) sweep->Run();
  } catch (...) {
    delete sweep;
    throw;
  }
  return sweep;
}

}  // namespace

QelCrvCrvSweep* CreateCrvCrvSweep(QelCrvCrvSweep* source, QelSkillValue skill) {
  // The cast gives null for a null source as well as for a sweep of another class, so both raise
  // the same error.
  auto* model = dynamic_cast<QelCrvCrvSweepCx2*>(source);
  if (!model)
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelCrvCrvSweep", "QelCrvCrvSweep");
  return Finish(new QelCrvCrvSweepCx2(*model), skill);
}

// The factory is checked before the sweep is allocated, so this error leaves nothing to delete.
QelCrvCrvSweep* CreateCrvCrvSweep(QelGeoFactory* factory, QelFrFCompositeCurve** guides,
                                  int guideCount, QelFrFCompositeCurve** profiles, int profileCount,
                                  QelSkillValue skill) {
  if (!factory)
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelCrvCrvSweep", "QelGeoFactory");
  return Finish(new QelCrvCrvSweepCx2(factory, guides, guideCount, profiles, profileCount), skill);
}

}  // namespace galvorn
