// The replacement of the spine of a canonic-profile sweep by a longer one, the laws carried onto
// it, and the checker of the result.

#include <cmath>
#include <memory>

#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/diagnosis.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/frame/law_utilities.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "sweep/operator/engine/sweep_engine.h"
#include "sweep/operator/front_ends/canonic_profile_sweep.h"

namespace galvorn {

void QelCanonicProfileSweepCx2::SetMasterGuide(QelFrFCompositeCurve* newSpine) {
  if (_Engine == nullptr) QelVyrRaiseNull();
  if (newSpine == nullptr) return;
  if (_Spine != nullptr && _Spine->IsSameAs(newSpine, 0) != 0) return;
  _SpineReplaced = true;
  const QelTolerance& tolerances =
      Factory()->GetTolerance() != nullptr ? *Factory()->GetTolerance() : QelGetDefaultTolerance();
  double tolerance = tolerances.GetFineRatio();
  // The frame rebuilt along the new spine is of the caller's kind.
  if (_Frame != nullptr && !_FrameOwned) _PreviousFrameKind = _Frame->GetType();
  Invalidate();
  QelFrFCompositeCurve* oldSpine = _Spine;
  ReplaceSpineAmongInputs(oldSpine, newSpine);
  const bool allLaws = Level() >= QelVyrVersionLevel_Sweep_ExtrapolLawV2;
  // Angle laws are in degrees from that level on.
  if (allLaws && _ProfileType != kCircle) tolerance *= QelRadianToDegree;
  if (_SideLaws[0] != nullptr && _Engine->GetSoftwareConfiguration() != nullptr) {
    newSpine->SetSoftwareConfiguration(_Engine->GetSoftwareConfiguration());
  }
  // The laws in their order, each with the power of the scale its values follow: angles and the
  // parameter law none, lengths and tensions one.
  struct Field {
    QelLaw*& law;
    int valuePower;
  };
  Field fields[9] = {{_SideLaws[0], 0},  {_SideLaws[1], 0},  {_ShapeLaws[0], 1},
                     {_ShapeLaws[1], 1}, {_ShapeLaws[2], 1}, {_ShapeLaws[3], 1},
                     {_ValueLaws[0], 1}, {_ValueLaws[1], 1}, {_ParameterLaw, 0}};
  const QelLawUtilities utilities(Factory());
  bool failed = false;
  for (int i = 0; i < 9; ++i) {
    if (fields[i].law == nullptr || (i > 0 && !allLaws)) continue;
    int done = 0;
    QelLaw* law = ExtrapolateLaw(fields[i].law, tolerance, oldSpine, newSpine, done);
    if (law != fields[i].law) {
      utilities.SetScaleOption(law, fields[i].valuePower, 0, 1);
      fields[i].law = law;
    }
    if (done == 0) failed = true;
    if (done == 1 && i == 0) _FirstLawExtrapolated = true;
  }
  QelFrFTopologyCallBacks* callBacks = _Engine->GetFrFTopologyCallBacks();
  if (failed && _Engine->GetExtrapolatedConnexions() != nullptr && callBacks != nullptr) {
    const QelVyrDiagnosis diagnosis("GeoOpInSweepImpossibleLawExtrapolation_ERR_3045",
                                    "QelGeometricOperators");
    callBacks->AddDiagnosis(&diagnosis);
  }
  newSpine->AddRef();
  ReleaseCompositeCurve(_Spine);
  _Spine = newSpine;
}

void QelCanonicProfileSweepCx2::ReplaceSpineAmongInputs(QelFrFCompositeCurve* oldSpine,
                                                        QelFrFCompositeCurve* newSpine) {
  if (oldSpine == nullptr) return;
  if (_CenterCurve == oldSpine) {
    _CenterCurve = newSpine;
    return;
  }
  std::vector<QelFrFCompositeCurve*>& curves = !_SideCurves.empty() ? _SideCurves : _Guides;
  for (QelFrFCompositeCurve*& curve : curves) {
    if (curve == oldSpine) {
      curve = newSpine;
      if (&curves == &_Guides) RetireMiddleSpine();
      return;
    }
  }
}

QelLaw* QelCanonicProfileSweepCx2::ExtrapolateLaw(QelLaw* law, double tolerance,
                                                  QelFrFCompositeCurve* oldSpine,
                                                  QelFrFCompositeCurve* newSpine, int& done) {
  done = 0;
  if (law == nullptr || _Engine == nullptr) return law;
  const bool constant = law->IsATypeOf(QelConstantLawType);
  const bool pieces = law->IsATypeOf(QelCompositeLawType);
  const bool allLaws = Level() >= QelVyrVersionLevel_Sweep_ExtrapolLawV2;
  if (pieces || (allLaws && !constant)) {
    const int count = law->GetNumberOfArcs();
    if (count > 2 || allLaws) {
      done = 1;
      QelLaw* carried = law;
      if (ExtrapolLaw_Run(Factory(), _Engine->GetSoftwareConfiguration(), oldSpine, newSpine,
                          carried) != 0) {
        throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation,
                                  "QelCanonicProfileSweep(Bad Extrapolation)");
      }
      if (carried != law) Remember(carried);
      return carried;
    }
    if (count == 2) {
      double start = 0, end = 0;
      law->GetDomain(start, end);
      if (std::fabs(law->Eval(start) - law->Eval(end)) <= tolerance) done = 1;
    }
    return law;
  }
  if (constant) done = 1;
  return law;
}

// ---- Checker ----

QelFrFSweepChecker* QelCanonicProfileSweepCx2::GetSweepChecker() {
  if (_Engine == nullptr) QelVyrRaiseNull();
  if (_Engine->GetShape() == nullptr) return nullptr;
  if (_CheckerCurvesStale) {
    std::vector<QelFrFCompositeCurve*> curves;
    _CheckerTypes.clear();
    for (QelFrFCompositeCurve* guide : _Guides) {
      curves.push_back(guide);
      _CheckerTypes.push_back(0);
    }
    if (_CenterCurve != nullptr) {
      curves.push_back(_CenterCurve);
      _CheckerTypes.push_back(2);
    }
    for (QelFrFCompositeCurve* side : _SideCurves) {
      curves.push_back(side);
      _CheckerTypes.push_back(1);
    }
    _CheckerCurveSets.push_back(std::move(curves));
    _CheckerCurvesStale = false;
  }
  std::vector<QelFrFCompositeCurve*>& curves = _CheckerCurveSets.back();
  const int count = static_cast<int>(curves.size());
  auto checker = std::make_unique<QelFrFSweepChecker>(Factory(), count, curves.data(), 0, nullptr,
                                                      nullptr, _Engine->GetSoftwareConfiguration());
  _Engine->ApplyCheckerOptions(checker.get());
  checker->SetTypeOfGuides(_CheckerTypes.data());
  checker->SetSurfacesType(kCanonicProfileSweep);
  const QelTolerance& tolerance =
      Factory()->GetTolerance() != nullptr ? *Factory()->GetTolerance() : QelGetDefaultTolerance();
  const auto constantAndPositive = [&](QelLaw* law) {
    if (law == nullptr) return false;
    const bool constant =
        Level() >= QelVyrVersionLevel_Sweep_SecurityStep1
            ? QelAdvancedLawUtilities_IsConstantLaw(law, tolerance.GetNoiseRatio()) != 0
            : law->IsATypeOf(QelConstantLawType);
    double start = 0, end = 0;
    law->GetDomain(start, end);
    return constant && law->Eval(start) >= 0;
  };
  const bool lengthsKnown =
      constantAndPositive(_ShapeLaws[0]) && constantAndPositive(_ShapeLaws[1]);
  if ((_ProfileType == kSegment || (_ProfileType == kCircle && _CaseNumber == 4)) &&
      !lengthsKnown) {
    checker->RemoveExternalCheckOnGuide();
  }
  std::vector<int> orders(count);
  for (int i = 0; i < count; ++i) orders[i] = i;
  checker->SetGuideOrders(orders.data());
  checker->SetSpine(_FrameSpine);
  _Engine->FillSweepChecker(checker.release());
  return _Engine->GetSweepChecker();
}

}  // namespace galvorn
