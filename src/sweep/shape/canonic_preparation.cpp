/*
 * Prepares a canonic-profile shape once: it splits the domains into intervals at the coupling's C1
 * cuts, measures the mean distance between the two guides, and sets up the direction and break
 * laws. PrepareShape runs the steps and passes their shared results along in a Preparation. Its
 * break parameters must exist before the gap detection and the break laws that receive it. The
 * version level decides which smoothing runs and when the distance is measured.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "canonic_preparation.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/implicit_profile.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/profile.h"

namespace galvorn {

void QelFrFSweepCanonicProfileCx2::PrepareShape() {
  QelGeoFactory* factory = GetFactory(1);
  if (!_ImplicitProfile || !factory || !_Coupling) QelVyrRaiseNull();
  if (_Prepared) return;
  // Set before the work starts, so a later call returns at once even if this one raises.
  _Prepared = 1;

  Preparation work;
  const QelTolerance& tolerance =
      factory->GetTolerance() ? *factory->GetTolerance() : QelGetDefaultTolerance();
  work.epsilon = tolerance.GetNoiseRatio();
  work.angular = tolerance.GetFineRatio();
  work.resolution = tolerance.GetResolution();
  QelRawCollint cuts;
  _Coupling->GetC1Cuts(cuts, work.closure);
  work.breaks.assign(cuts.begin(), cuts.end());
  // Cuts of -1, 2 and 5 make two intervals, covering domains 0 to 2 and 3 to 5. One cut or none
  // makes no interval.
  work.intervals = std::max(static_cast<int>(work.breaks.size()) - 1, 0);
  _NbBreakIntervals = work.intervals;
  auto* implicit = dynamic_cast<QelFrFImplicitProfileCx2*>(_ImplicitProfile);
  const int level = GetVyrLevel();
  // From this level the distance is measured even for a shape without intervals; below it, only
  // after the break parameters are known.
  if (level >= QelVyrVersionLevel_Blend_SmoothedCurvature_4) MeasureGuideDistance();

  if (work.intervals == 0) {
    if (!(level >= QelVyrVersionLevel_Blend_SmoothedCurvature_5 && _NbDomains == 1)) {
      if (level >= QelVyrVersionLevel_Blend_SmoothedCurvature_4) {
        SmoothBothSides(1);
      } else if (level >= QelVyrVersionLevel_Blend_SmoothedCurvature) {
        SmoothBothSides(0);
      }
    }
    if (implicit) implicit->SetLawState(1);
    return;
  }

  if (implicit) implicit->SetLawState(1);
  _Coupling->ResetWorkingRanges();
  ComputeBreakParameters(work);
  if (level < QelVyrVersionLevel_Blend_SmoothedCurvature_4) MeasureGuideDistance();
  MarkDegenerateGuides();
  std::unique_ptr<QelError> held;
  try {
    DetectDirectionLawGaps(work);
  } catch (const QelError& error) {
    // The clone outlives the handler. A held error skips the smoothing and the break laws and is
    // thrown at the end.
    held = error.Clone();
  }
  if (!held) {
    if (level >= QelVyrVersionLevel_Blend_SmoothedCurvature_3 && work.intervals == 1) {
      // Side 1 is tried only when side 0 returns a nonzero result.
      if (SmoothSide(0, 1) != 0) SmoothSide(1, 1);
    }
    BuildBreakLaws(work, 1);
    BuildBreakLaws(work, 2);
  }
  if (held) held->Throw();
}

void QelFrFSweepCanonicProfileCx2::ComputeBreakParameters(Preparation& work) const {
  const int n = work.intervals;
  // The cuts must bound domains of the shape, in increasing order.
  for (int k = 0; k < n; ++k) {
    // Two equal cuts would make an interval without domains, with its last domain before its
    // first, and raise here.
    if (work.FirstDomain(k) < 0 || work.LastDomain(k) >= _NbDomains ||
        work.LastDomain(k) < work.FirstDomain(k) || !_Domains) {
      QelVyrRaiseNull();
    }
  }
  work.breakParameters.assign(n + 1, 0.0);
  work.breakParameters[0] = _Domains[work.FirstDomain(0)].GetStart();
  work.breakParameters[n] = _Domains[work.LastDomain(n - 1)].GetEnd();
  for (int k = 1; k < n; ++k) {
    // The neighbouring domains may not meet exactly, so the break takes the middle: an end at
    // 0.498 and a start at 0.502 give 0.5.
    work.breakParameters[k] = 0.5 * (_Domains[work.LastDomain(k - 1)].GetEnd() +
                                     _Domains[work.FirstDomain(k)].GetStart());
  }
}

void QelFrFSweepCanonicProfileCx2::MarkDegenerateGuides() {
  for (int s = 0; s < 2; ++s) {
    const QelFrFCompositeCurve* guide = _Coupling->GetGuide(s);
    if (!guide) continue;
    for (int j = 0; j < _NbDomains; ++j) {
      // Curve j of a guide is matched to domain j, and domains beyond the guide's last curve are
      // passed over.
      if (j < guide->GetNumberOfCurves() && guide->IsCrvDegenerate(j)) {
        const int sides[2] = {s, 0};
        const double zero[2] = {0.0, 0.0};
        _ImplicitProfile->ComputeSideVectors(this, 1, j, sides, zero);
      }
    }
  }
}

void QelFrFSweepCanonicProfileCx2::MeasureGuideDistance() {
  if (!_Coupling || !GetTolerance()) QelVyrRaiseNull();
  const QelFrFCompositeCurve* first = _Coupling->GetGuide(0);
  const QelFrFCompositeCurve* second = _Coupling->GetGuide(1);
  if (!first || !second) QelVyrRaiseNull();
  int type = 0;
  _Coupling->GetCouplingType(type);
  const int level = GetVyrLevel();
  const bool byDomain = type == 2 && level >= QelVyrVersionLevel_Blend_SmoothedCurvature_6;
  const bool newer = level >= QelVyrVersionLevel_Blend_SmoothedCurvature_7;
  const double epsilon = GetTolerance()->GetNoiseRatio();
  const int saved = _CurrentDomain;
  const int guides = _Coupling->GetNbGuides();
  // Positions 0 and 1 are read below whatever the guide count, hence at least two entries.
  std::vector<QelFrFCCvParam> positions(std::max(guides, 2));
  double sum = 0.0;
  int domain = -1;
  for (int i = 0; i <= 10; ++i) {
    const double w = 0.1 * i;
    if (byDomain) {
      // Samples only move forward, so the newer levels resume at the last domain found, while
      // older ones search from 0 each time.
      int found = newer && domain >= 0 ? domain : 0;
      while (found < _NbDomains) {
        const QelMathInterval& interval = _Domains[found];
        const bool inside = w <= interval.GetEnd() && (!newer || w >= interval.GetStart());
        // The last sample also accepts a domain that ends up to epsilon short of it, so rounding
        // does not leave it without one.
        const bool lastSample = i == 10 && interval.GetEnd() >= w - epsilon;
        if (inside || lastSample) break;
        ++found;
      }
      if (found != domain) {
        if (found >= _NbDomains) {
          qelvyrerror();
        } else {
          _Coupling->SetCurrentDomain(found);
        }
        domain = found;
      }
    }
    _Coupling->GetCcvParamsOnAllGuides(w, positions.data());
    sum += first->EvalPoint(positions[0]).DistanceTo(second->EvalPoint(positions[1]));
  }
  if (byDomain && saved >= 0 && saved < _NbDomains) _Coupling->SetCurrentDomain(saved);
  // Eleven samples from 0 to 1 weigh the same: a distance growing evenly from 10 to 20 gives 15.
  _ProfileSize = sum / 11.0;
}

}  // namespace galvorn
