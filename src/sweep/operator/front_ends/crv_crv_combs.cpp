// The curve-curve front-end: the gate of the smoothing steps and the curvature smoothing at the
// ends of the first profile.

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/canonic_profile_shape.h"
#include "galvorn/sweep/shape/section_deform_engine.h"
#include "galvorn/sweep/shape/sweep_shape_base.h"
#include "sweep/operator/engine/sweep_engine.h"
#include "sweep/operator/front_ends/crv_crv_sweep.h"

namespace galvorn {

bool QelCrvCrvSweepCx2::IsSmoothBreakInfoNeeded() {
  if (!_Engine || !_Frame) {
    QelVyrnull();
    return false;
  }
  if (_Engine->GetSmoothOption() == 0 || !_BaseCurves || !_Coupling) return false;
  int type = 0;
  _Coupling->GetCouplingType(type);
  if (type != 2 || _GuideCurves.empty() || _GuideTangencies.empty()) return false;
  if (_Frame->GetNbDomains() > 1) return true;
  if (Level() < QelVyrVersionLevel_Sweep_2DCombCleanerV2) return false;
  QelRawColldouble params;
  QelRawCollint domains;
  _Coupling->ComputeC1Cuts(2, params, domains, -1, -1);
  return params.Size() > 0;
}

void QelCrvCrvSweepCx2::Create_SmoothBreakInfoG2() {
  if (!_Engine || !_BaseCurves) return QelVyrnull();
  QelFrFSweepShape* multi = _Engine->GetMultiShape();
  if (!multi || !IsSmoothBreakInfoNeeded()) return;
  QelPGMBreakInfo** records = nullptr;
  int e = 0;
  _BaseCurves->GetProfile(0)->GetAttachedObjects(records, e);
  if (!records || e < 1) return;
  auto* shape = dynamic_cast<QelFrFSweepShapeCx2*>(multi);
  auto* engine = dynamic_cast<QelSectionDeformEngine*>(multi->GetProfile());
  const int orientation = _Coupling ? _Coupling->GetGuideOrientation(_MasterGuideIndex) : 1;
  const int entries[2] = {0, e - 1};
  for (int side = 0; side < 2; ++side) {
    QelPGMBreakInfo* record = records[entries[side]];
    if (!record || record->GuideRank() == 0) continue;
    QelFrFSweepCanonicProfileCx2::StaticSmoothProfileCurvature(
        shape, nullptr, engine, _Engine->GetFactory(), orientation, side, 1, 3);
  }
}

}  // namespace galvorn
