/*
 * Creates the fillet-style operator, takes its settings, hands out its results and clears up after
 * a run. The constructor derives the default lengths and tolerances from the factory, and the
 * setters replace them, some after a check. Trace curves and working bodies live in the factory,
 * so the operator has to remove them itself. `_OwnsTraceCurves` decides whether the trace curves
 * are still its to remove: `GetTraceCurves` gives them away, and `ForgetPreviousRun` claims those
 * of the next run.
 */
#include <memory>

#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/topology/body.h"
#include "surface/fillet/operator/fillet_style_operator_cx.h"

namespace galvorn {

QelFrFFilletStyleGlobalNurbsOpe* QelCreateFrFFilletStyleGlobalNurbsOpe(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelBody* supportBody1,
    QelBody* supportBody2, QelBody* filletBody) {
  return new QelFrFFilletStyleGlobalNurbsOpeCx2(factory, configuration, supportBody1, supportBody2,
                                                filletBody);
}

QelFrFFilletStyleGlobalNurbsOpeCx2::QelFrFFilletStyleGlobalNurbsOpeCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelBody* supportBody1,
    QelBody* supportBody2, QelBody* filletBody)
    : QelFrFFilletStyleGlobalNurbsOpe(factory),
      _Configuration(configuration),
      _FilletBody(filletBody),
      _SupportBody1(supportBody1),
      _SupportBody2(supportBody2) {
  if (!factory) QelVyrRaiseNull();
  // Both lengths start equal but part ways later: `SetSegmentation` changes `_Length`,
  // `SetDriverMode` changes `_KeptLength`.
  _Length = _KeptLength = factory->GetResolution(0);
  const QelTolerance& model =
      factory->GetTolerance() ? *factory->GetTolerance() : QelGetDefaultTolerance();
  _G0Tolerance = model.GetResolution();
  // The model's angle is in radians and the members are in degrees: 0.01 would become about 0.573.
  _G1Angle = _Angle = model.GetAngleResolution() * QelRadianToDegree;
  // `ForgetPreviousRun` leaves these records in place, so pointers from `GetDeviation1` and
  // `GetDeviation2` outlast that reset.
  _Deviation1 = std::make_unique<QelFrFFSFilletDevInfo>();
  _Deviation2 = std::make_unique<QelFrFFSFilletDevInfo>();
  if (const QelCX_NVyr* dump = QelCX_NVyr::GetDebug("FrfFilStyGloNur_Input")) {
    QelList<QelGeometry*> inputs;
    inputs.Append(supportBody1);
    inputs.Append(supportBody2);
    inputs.Append(filletBody);
    dump->Save(inputs, "");
  }
}

QelFrFFilletStyleGlobalNurbsOpeCx2::~QelFrFFilletStyleGlobalNurbsOpeCx2() {
  RemoveOwnedTraceCurves();
  RemoveWorkingBodies();
}

void QelFrFFilletStyleGlobalNurbsOpeCx2::RemoveOwnedTraceCurves() {
  QelGeoFactory* factory = GetFactory();
  // Curves given to the caller are left in the factory, and the lists then stay filled.
  if (!_OwnsTraceCurves || !factory) return;
  for (QelListPtrQelCurve* traces : {&_TraceCurves1, &_TraceCurves2}) {
    for (int i = 1; i <= traces->Size(); ++i)
      if ((*traces)[i]) factory->Remove((*traces)[i], 0);
    traces->RemoveAll();
  }
}

void QelFrFFilletStyleGlobalNurbsOpeCx2::RemoveWorkingBodies() {
  if (QelGeoFactory* factory = GetFactory())
    for (int i = 1; i <= _WorkingBodies.Size(); ++i)
      if (_WorkingBodies[i]) factory->Remove(_WorkingBodies[i], 0);
  _WorkingBodies.RemoveAll();
}

// The removal must come first, while `_OwnsTraceCurves` still describes the curves of the run
// before.
void QelFrFFilletStyleGlobalNurbsOpeCx2::ForgetPreviousRun() {
  RemoveOwnedTraceCurves();
  RemoveWorkingBodies();
  // `RemoveOwnedTraceCurves` leaves the lists filled when the caller owns the curves. Were they
  // not emptied before the flag returns to 1, the next removal would take the caller's curves out
  // of the factory.
  _TraceCurves1.RemoveAll();
  _TraceCurves2.RemoveAll();
  _OwnsTraceCurves = 1;
  // This frees the list, not the surfaces in it; a pointer obtained from `GetResultSurfaces` is
  // invalid from here on.
  _ResultSurfaces.reset();
  _ResultRanks1.RemoveAll();
  _ResultRanks2.RemoveAll();
  _FaceSequence.RemoveAll();
  _JunctionQualities.RemoveAll();
  _Error = 0;
  _Status = 0;
}

void QelFrFFilletStyleGlobalNurbsOpeCx2::SetContinuity(int continuity) {
  // Another value is ignored without an error and the former setting stays.
  if (continuity == 2 || continuity == 3) _Continuity = continuity;
}

void QelFrFFilletStyleGlobalNurbsOpeCx2::SetConcatenation(int concatenation) {
  // The cast turns a negative value into a very large one, so a single comparison refuses both -1
  // and 2.
  if (static_cast<unsigned>(concatenation) <= 1) _Concatenation = concatenation;
}

void QelFrFFilletStyleGlobalNurbsOpeCx2::SetSegmentation(double length, int order,
                                                         int maxSegments) {
  QelRequirePositive(length, "length", QelInputErrorClass::kOperator);
  _Length = length;
  _Order = order;
  _MaxSegments = maxSegments;
}

void QelFrFFilletStyleGlobalNurbsOpeCx2::SetConnectionTolerances(double g0, double g1Degrees,
                                                                 double g2, double angleDegrees) {
  // All four values are checked before the first is stored, so a refusal leaves the former set
  // whole. The last angle has to be finite but may be negative.
  for (const double value : {g0, g1Degrees, g2, angleDegrees}) {
    QelRequireFinite(value, "tolerance", QelInputErrorClass::kOperator);
  }
  // Below zero no junction would be graded, nor faces chained: the grading tolerances are refused.
  for (const double value : {g0, g1Degrees, g2}) {
    QelRequireAtLeast(value, 0, "tolerance", QelInputErrorClass::kOperator);
  }
  _G0Tolerance = g0;
  _G1Angle = g1Degrees;
  _G2Tolerance = g2;
  _Angle = angleDegrees;
}

void QelFrFFilletStyleGlobalNurbsOpeCx2::SetDriverMode(double length, int mode) {
  QelRequireFinite(length, "length", QelInputErrorClass::kOperator);
  // The length is stored even when the mode is ignored: 0.2 with mode 3 sets the length and keeps
  // the former mode.
  _KeptLength = length;
  if (static_cast<unsigned>(mode) <= 2) _DriverMode = mode;
}

void QelFrFFilletStyleGlobalNurbsOpeCx2::SetSupportFaceControl(
    int on, QelFrFFSContinuityImprover* improver) {
  _SupportFaceSwitch = on;
  // A null improver keeps the one set before, so the switch can be changed alone.
  if (improver) _Improver = improver;
}

void QelFrFFilletStyleGlobalNurbsOpeCx2::GetFaceSequence(QelRawCollint& sequence,
                                                         QelRawCollint& supportRanks1,
                                                         QelRawCollint& supportRanks2) {
  sequence = _FaceSequence;
  supportRanks1 = _ResultRanks1;
  supportRanks2 = _ResultRanks2;
}

void QelFrFFilletStyleGlobalNurbsOpeCx2::GetTraceCurves(QelList<QelCurve*>& traces1,
                                                        QelList<QelCurve*>& traces2) {
  traces1 = _TraceCurves1;
  traces2 = _TraceCurves2;
  // From here on neither a reset nor the destructor removes these curves. The lists keep their
  // entries, so a second call before the next reset answers the same curves.
  _OwnsTraceCurves = 0;
}

void QelFrFFilletStyleGlobalNurbsOpeCx2::SetProgressBar(QelVyrProgressBar* bar) {
  // The operator holds a shared reference on the bar; passing null gives it up.
  _ProgressBar = bar ? QelRef<QelVyrProgressBar>::Share(bar) : QelRef<QelVyrProgressBar>();
}

}  // namespace galvorn
