/*
 * Turns a surface into a NURBS surface, exactly where possible and otherwise by fitting. A run
 * clears the former results, settles the parameter rectangle and tries the exact converter. If
 * that is not accepted, it converts directly by the kind of the surface, and last approximates or
 * fits samples. The paths meet in shared state: the surface to convert, an intermediate conversion
 * and the result, with flags telling whether each of the last two is the fitter's to remove. The
 * getters come after the run; they derive the surface or the bipar from the other on demand and
 * record that it was handed over.
 */
#include "galvorn/surface/editing/surface_fitting.h"
#include "galvorn/platform/geometry/checks.h"

#include <algorithm>
#include <memory>

#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/analysis/surface_approximation.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/offset_surface.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/editing/convert_and_fit.h"
#include "galvorn/surface/editing/surface_conversion.h"
#include "surface/editing/surface_fitting_cx2.h"

namespace galvorn {
namespace {

constexpr const char* kCatalog = "QelGeometricObjects";
// Given to PatchTest for both directions when the whole rectangle is tested as if it were one
// patch.
constexpr int kDomainSubdivisions = 16;

// The switch of the rational direct fit of fillets, read once, and only for debugging.
int DirectFitOfFilletsSwitch() {
  // The static is set at the first call, so a later change of the environment has no effect in
  // this process. Without debugging it is 0, which keeps ConvertDirectly off the fillet branch.
  static const int value =
      QelVyrDebugAvailable() ? QelMathDebug::_integerGetEnv("DirectFitGF2RationalNurbs") : 0;
  return value;
}

// Whether the result covers the rectangle within the length tolerance.
bool Covers(const QelSurLimits& outer, const QelSurLimits& inner, double tolerance) {
  // Each side may fall short by the tolerance at most. With 0.001, an outer low of 0.0005 covers
  // an inner low of 0, but 0.002 does not.
  return outer.GetULow() <= inner.GetULow() + tolerance &&
         outer.GetUHigh() >= inner.GetUHigh() - tolerance &&
         outer.GetVLow() <= inner.GetVLow() + tolerance &&
         outer.GetVHigh() >= inner.GetVHigh() - tolerance;
}

}  // namespace

// The surface is kept twice: _SurfaceToConvert may be replaced during a run, while _Input stays as
// given so that IsCallersSurface can start from it. The internal minimum length starts equal to
// the deviation and does not follow later calls of SetMaxDeviation.
QelSurFittingToNurbsSurCx2::QelSurFittingToNurbsSurCx2(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       const QelSurface* surface,
                                                       double maxDeviation, bool allowRational)
    : QelSurFittingToNurbsSur(factory),
      _Configuration(configuration),
      _SurfaceToConvert(surface),
      _Input(surface),
      _MaxDeviation(maxDeviation),
      _InternalMinLength(maxDeviation),
      _AllowRational(allowRational) {
  // Balanced by the destructor, or by ReplaceSurfaceToConvert when another surface takes its
  // place.
  if (surface) QelVyrSpecialAccess::IncUseCount(surface);
}

// The order matters: the helpers and the hold go before the converted input is removed, since that
// surface may be the one they work on.
QelSurFittingToNurbsSurCx2::~QelSurFittingToNurbsSurCx2() {
  DeleteScaleManager();
  _Approximator.reset();
  DropIntermediate();
  if (SurfaceToConvert()) QelVyrSpecialAccess::DecUseCount(SurfaceToConvert());
  // The caller owns a bipar that was handed over, so the pointer is let go without deleting it.
  if (_BiparHandedOver) (void)_ResultBipar.release();
  _ResultBipar.reset();
  if (_ResultSurface && _ResultIsOurs && !_SurfaceHandedOver) QelRemoveGeometry(_ResultSurface);
  _ResultSurface = nullptr;
  _Converter.reset();
  _Utility.reset();
  _SurfaceToConvert.Reset();
  // Validity is asked first because the result removed above can be this same surface.
  if (_ConvertedInput && IsValidGeometricObject(_ConvertedInput)) {
    QelRemoveGeometry(_ConvertedInput);
  }
}

void QelSurFittingToNurbsSurCx2::AdoptScaleManager(QelGeoZmtScaleManager* manager) {
  if (!GetExtension()) RequireExtensible();
  QelGeoZmtScaleManager::SetScaleManager(this, manager);
  // Owned from here on; DeleteScaleManager deletes it.
  _ScaleManager = manager;
}

void QelSurFittingToNurbsSurCx2::DeleteScaleManager() {
  if (!_ScaleManager) return;
  // Both factories are read now because the manager that knows them is deleted next.
  QelGeoFactory* const original = _ScaleManager->GetOriginalFactory();
  QelGeoFactory* const scaled = _ScaleManager->GetScaledFactory();
  delete _ScaleManager;
  _ScaleManager = nullptr;
  // With a single shared factory, or with either one missing, nothing is closed.
  if (original && scaled && original != scaled) QelCloseVyrContainer(original);
}

const QelTolerance& QelSurFittingToNurbsSurCx2::Tolerance() const {
  // Falls back to the default tolerance when there is no factory or the factory has none.
  return GetFactory() && GetFactory()->GetTolerance() ? *GetFactory()->GetTolerance()
                                                      : QelGetDefaultTolerance();
}

QelSoftwareConfiguration* QelSurFittingToNurbsSurCx2::ConfigurationFrom(short threshold) const {
  // A level equal to the threshold already passes the configuration on; below it the services get
  // null.
  return _Configuration.GetLevel() >= threshold ? _Configuration.GetSoftwareConfiguration()
                                                : nullptr;
}

// Moves the use mark together with the hold, so the single decrement in the destructor matches
// whichever surface is current. The early return leaves the count alone when nothing changes.
void QelSurFittingToNurbsSurCx2::ReplaceSurfaceToConvert(const QelSurface* surface) {
  if (surface == SurfaceToConvert()) return;
  if (surface) QelVyrSpecialAccess::IncUseCount(surface);
  if (SurfaceToConvert()) QelVyrSpecialAccess::DecUseCount(SurfaceToConvert());
  _SurfaceToConvert.Reset(surface);
}

bool QelSurFittingToNurbsSurCx2::IsCallersSurface(const QelSurface* surface) const {
  if (!surface) return false;
  // Walks from the input down through the basic surfaces, and through the NURBS surface of a
  // sweep, comparing at each step.
  for (const QelSurface* reached = _Input; reached;) {
    if (reached == surface) return true;
    const QelSurface* next = reached->GetBasicSurface();
    if (const QelSweepSurface* sweep = QelCast<QelSweepSurface>(reached)) {
      next = sweep->GetNurbsSurface();
    }
    // A surface that is its own basic surface ends the walk; without this test the loop would not
    // stop.
    reached = next == reached ? nullptr : next;
  }
  // The current surface to convert counts too, even when the walk does not reach it, so a
  // converter that returns it unchanged does not make it an intermediate to remove.
  return surface == SurfaceToConvert();
}

void QelSurFittingToNurbsSurCx2::SetLimitsToFit(const QelSurLimits* limits) {
  if (!limits) {
    QelVyrnull();
    return;
  }
  QelRequireFiniteLimits(*limits, "limits", QelInputErrorClass::kOperator);
  // A copy is stored, so the caller's rectangle need not outlive the call. A null argument leaves
  // the stored one as it was.
  _LimitsToFit = std::make_unique<QelSurLimits>(*limits);
}

// ---- The run ----

int QelSurFittingToNurbsSurCx2::RunOperator() {
  ClearResults();
  if (!SurfaceToConvert()) {
    QelVyrnull();
    return 0;
  }
  // Must precede the size check and the conversions, which dereference _LimitsToFit without
  // testing it.
  PrepareLimits();
  CheckDomainSize();
  TryExactConversion();
  // A conversion that was refused for its degrees, arcs or short patches is still in _Intermediate
  // while the fit runs.
  if (!_IsExact) Fit();
  // An intermediate of ours that became the surface to convert must outlive the run, because the
  // hold and GetNurbsSurface still use it. It moves to _ConvertedInput, and a different one kept
  // from an earlier run is removed.
  if (_Intermediate == SurfaceToConvert() && _IntermediateIsOurs) {
    if (_ConvertedInput && _ConvertedInput != _Intermediate) QelRemoveGeometry(_ConvertedInput);
    _ConvertedInput = _Intermediate;
  } else if (_Intermediate != _ResultSurface) {
    DropIntermediate();
  }
  // If the intermediate is also the result, SetResult has already recorded who owns it, so just
  // the pointer is cleared.
  _Intermediate = nullptr;
  _IntermediateIsOurs = false;
  return 0;
}

// Each run starts afresh: the results of the run before that nobody took go, and so do the
// flags and measures they left.
void QelSurFittingToNurbsSurCx2::ClearResults() {
  _IsExact = false;
  _AchievedDeviation = 0;
  _Diagnosis = 0;
  _RetryDone = false;
  if (_BiparHandedOver) (void)_ResultBipar.release();
  _ResultBipar.reset();
  // Comes before _SurfaceHandedOver is cleared; the other way round, a surface the caller has
  // taken would be removed here.
  SetResult(nullptr, false);
  _BiparHandedOver = false;
  _SurfaceHandedOver = false;
  DropIntermediate();
  _Intermediate = nullptr;
}

void QelSurFittingToNurbsSurCx2::SetResult(QelNurbsSurface* surface, bool ours) {
  // The former result is kept if it is set again, is not ours, was handed over, or is still the
  // intermediate, which DropIntermediate looks after.
  if (_ResultSurface && _ResultSurface != surface && _ResultIsOurs && !_SurfaceHandedOver &&
      _ResultSurface != _Intermediate) {
    QelRemoveGeometry(_ResultSurface);
  }
  _ResultSurface = surface;
  _ResultIsOurs = surface && ours;
}

void QelSurFittingToNurbsSurCx2::DropIntermediate() {
  // The counterpart of the test in SetResult: a surface that is both intermediate and result is
  // left to the result, so it is not removed twice.
  if (_Intermediate && _IntermediateIsOurs && _Intermediate != _ResultSurface) {
    QelRemoveGeometry(_Intermediate);
  }
  _Intermediate = nullptr;
  _IntermediateIsOurs = false;
}

void QelSurFittingToNurbsSurCx2::PrepareLimits() {
  const QelSurface& surface = *SurfaceToConvert();
  // The stored rectangle is adjusted in place, so a later run starts from the adjusted one unless
  // new limits are set.
  if (!_LimitsToFit) _LimitsToFit = std::make_unique<QelSurLimits>(surface.GetLimits());
  QelSurLimits& limits = *_LimitsToFit;
  if (_OriginalLimitsMode) {
    if (const QelNurbsSurface* basic = QelCast<QelNurbsSurface>(surface.GetBasicSurface())) {
      const QelSurLimits initial = basic->GetInitialLimits();
      // Widens to the initial limits. The arguments are both lows, then both highs.
      limits.SetExtremities(std::min(initial.GetULow(), limits.GetULow()),
                            std::min(initial.GetVLow(), limits.GetVLow()),
                            std::max(initial.GetUHigh(), limits.GetUHigh()),
                            std::max(initial.GetVHigh(), limits.GetVHigh()));
    }
  }
  const QelSurLimits& maximal = surface.GetMaxLimits();
  // Clipping comes last, so the widening cannot pass the maximal limits. A request of 2 to 8 with
  // initial limits 0 to 10 and maximal limits 0 to 9 grows to 0 to 10 and ends as 0 to 9.
  limits.SetExtremities(std::max(maximal.GetULow(), limits.GetULow()),
                        std::max(maximal.GetVLow(), limits.GetVLow()),
                        std::min(maximal.GetUHigh(), limits.GetUHigh()),
                        std::min(maximal.GetVHigh(), limits.GetVHigh()));
}

void QelSurFittingToNurbsSurCx2::CheckDomainSize() const {
  const QelSurLimits& limits = *_LimitsToFit;
  // PatchTest gives 0 when either direction is not longer than the internal minimum length. The
  // run then ends with this error, its former results already cleared.
  if (!PatchTest(*SurfaceToConvert(), limits.GetULow(), limits.GetUHigh(), limits.GetVLow(),
                 limits.GetVHigh(), kDomainSubdivisions, kDomainSubdivisions)) {
    throw QelGeoObInError("GeoObInSurfaceTooSmall_ERR_1005", kCatalog);
  }
}

void QelSurFittingToNurbsSurCx2::TryExactConversion() {
  if (_ForceFitting) return;
  _Converter.reset();
  _Converter.reset(
      QelCreateConvertSurToNurbsSur(GetFactory(), GetSoftwareConfiguration(), SurfaceToConvert()));
  QelConvertSurToNurbsSur& converter = *_Converter;
  if (_TrimToLimits) converter.SetRestrictToLimits(true);
  if (_ForbidPeriodicity) converter.SetNonPeriodic();
  if (_AllowPartialDesextrapolation) converter.SetPartialDesextrapolation();
  if (!_AllowRational) converter.SetNonRational();
  converter.SetLimits(*_LimitsToFit);

  // Mode 0 goes with imposed parameters. A conversion that still reports other parameters is then
  // turned down below.
  const int status = converter.Convert(_ImposeSameParametrization ? 0 : 1);
  if (status == QelConvertSurNotConvertible) return;
  if (status == QelConvertSurOtherParameters && _ImposeSameParametrization) return;
  converter.Run();
  _Intermediate = converter.GetNurbsSurface();
  if (!_Intermediate) {
    QelVyrnull();
    return;
  }
  // Decides whether the fitter may remove this surface: not if it is the input or one reached
  // through it.
  _IntermediateIsOurs = !IsCallersSurface(_Intermediate);

  const QelKnotVector& knotsU = *_Intermediate->GetKnotVectorU();
  const QelKnotVector& knotsV = *_Intermediate->GetKnotVectorV();
  // A maximum of 0 means no maximum. With _MaxDegU at 5 a degree of 6 is refused, while with 0 it
  // passes. Refusing leaves _IsExact false, so Fit runs next.
  if ((_MaxDegU && knotsU.GetDegree() > _MaxDegU) ||
      (_MaxArcsU && knotsU.GetNumberOfArcs() > _MaxArcsU) ||
      (_MaxDegV && knotsV.GetDegree() > _MaxDegV) ||
      (_MaxArcsV && knotsV.GetNumberOfArcs() > _MaxArcsV)) {
    return;
  }
  if (ShortPatchRuns(*_Intermediate) == 1) return;
  SetResult(_Intermediate, _IntermediateIsOurs);
  _IsExact = true;
}

// At most two passes: the second, for kind 1 only, thins the samples when the first left a whole
// row or column of patches shorter than the internal minimum length.
void QelSurFittingToNurbsSurCx2::Fit() {
  for (;;) {
    // Repeated in each pass, but it changes nothing once a value other than -1 is set.
    ChooseInternalContinuity();
    _IsExact = false;
    _AchievedDeviation = 0;
    FindWorkingSurface();
    if (!ConvertDirectly()) {
      // Kinds 4 and 5 use the approximator and the others fit a sampled grid; both are reached
      // just when no direct conversion was made.
      if (_KindOfFit == 4 || _KindOfFit == 5) {
        Approximate();
      } else {
        FitSamples();
      }
    }
    if (_RetryDone || _KindOfFit != 1 || !_ResultSurface) return;
    // Both 0 and -1, the answer for a single patch, accept the result.
    if (ShortPatchRuns(*_ResultSurface) != 1) return;
    _RetryDone = true;
    SetResult(nullptr, false);  // the pass before leaves nothing behind
  }
}

void QelSurFittingToNurbsSurCx2::ChooseInternalContinuity() {
  // The field starts at 2, so the choice below is made after it has been set to -1. The chosen
  // value then stays for later passes and runs.
  if (_InternalContinuity != -1) return;
  // A sweep wraps its NURBS surface, which has no wrapper of its own, so it is C2 inside.
  if (QelCast<QelSweepSurface>(SurfaceToConvert())) {
    _InternalContinuity = 2;
    return;
  }
  // A minimum continuity of 0 or 1 gives 1; 2 or more gives 2.
  _InternalContinuity =
      QelContinuityQuery::GetMinContinuity(SurfaceToConvert(), 0, nullptr) < 2 ? 1 : 2;
}

// Settles two surfaces: _Working, whose kind selects the path in ConvertDirectly, and the surface
// to convert, which is handed to the services.
void QelSurFittingToNurbsSurCx2::FindWorkingSurface() {
  const QelSurface* working = SurfaceToConvert();
  while (const QelSweepSurface* sweep = QelCast<QelSweepSurface>(working)) {
    // A sweep without a NURBS surface stays as the working surface and is replaced by its basic
    // surface further down.
    if (!sweep->GetNurbsSurface()) break;
    working = sweep->GetNurbsSurface();
  }
  ReplaceSurfaceToConvert(SurfaceToConvert()->GetBasicSurface());
  if (QelCast<QelOffsetSurface>(working) || QelCast<QelSweepSurface>(working)) {
    working = working->GetBasicSurface();
  }
  _Working = working;
}

// Takes over the settings as they stand at the call. The reference holds until the next call,
// which destroys this utility first.
QelConvertAndFitSurUtil& QelSurFittingToNurbsSurCx2::CreateUtility() {
  _Utility.reset();
  _Utility = std::make_unique<QelConvertAndFitSurUtil>(GetFactory(), GetSoftwareConfiguration(),
                                                       SurfaceToConvert());
  _Utility->SetFitting(_MaxDeviation, _InternalMinLength, _ForceFitting);
  _Utility->SetLimits(*_LimitsToFit);
  _Utility->SetMaxDegrees(_MaxDegU, _MaxDegV, _MinimizeNumberOfArcs);
  _Utility->SetMaxArcs(_MaxArcsU, _MaxArcsV);
  return *_Utility;
}

// Without a surface a direct conversion is not done, so the approximator may still fit.
bool QelSurFittingToNurbsSurCx2::ConvertDirectly() {
  const int filletSwitch = DirectFitOfFilletsSwitch();
  try {
    if (QelCast<QelAxialSurface>(_Working)) {
      // The argument tells the utility the kind of revolution: 1 for axial surfaces, 2 for general
      // ones.
      CreateUtility().ConvertRevolution(1);
    } else if (QelCast<QelRevolutionSurface>(_Working)) {
      CreateUtility().ConvertRevolution(2);
    } else if (QelCast<QelTabulatedCylinder>(_Working)) {
      bool approximated = false;
      CreateUtility().ConvertTabulatedCylinder(approximated);
    } else if (const QelFilletSurface* fillet = QelCast<QelFilletSurface>(_Working);
               fillet && filletSwitch == 1 && _AllowRational) {
      FitFilletExactly(*fillet);
      // Returns here because this path sets the result itself; the lines below would read a
      // utility it did not create.
      return _ResultSurface != nullptr;
    } else {
      return false;
    }
    QelNurbsSurface* result = _Utility->GetResult();
    if (!result) return false;
    SetResult(result, true);
    _AchievedDeviation = _Utility->GetMaxDeviation();
    return true;
  } catch (const QelError&) {  // dropped: the next path is tried
    // Clears what a failed attempt may have set, so that Fit goes on to approximate or sample as
    // if nothing had been tried.
    SetResult(nullptr, false);
    return false;
  }
}

// ---- Results ----

QelNurbsSurface* QelSurFittingToNurbsSurCx2::GetNurbsSurface() {
  // A missing surface is built from the bipar if there is one; with neither, the getter throws.
  if (!_ResultSurface) {
    QelNurbsSurface* converted =
        _ResultBipar ? _ResultBipar->ConvertToNurbsSurface(GetFactory(), 0) : nullptr;
    if (!converted) {
      throw QelFrFOpeInputError(QelFrFOpeInputError::NonConvertibleSurfaceType,
                                "QelSurFittingToNurbsSur");
    }
    SetResult(converted, true);
  }
  // From now on neither SetResult nor the destructor removes this surface.
  _SurfaceHandedOver = true;
  // A conversion of ours that became the surface to convert goes to the caller now.
  if (_ResultSurface == _ConvertedInput) _ConvertedInput = nullptr;
  // A surface of the caller's, or one reached through it, is handed over as it is.
  if (_ResultIsOurs) GiveResultLimits(SurfaceToConvert()->GetLimits());
  return _ResultSurface;
}

// With the parameters imposed, the input's rectangle when the result covers it; else the result's
// maximal limits.
void QelSurFittingToNurbsSurCx2::GiveResultLimits(const QelSurLimits& input) {
  if (_ImposeSameParametrization &&
      Covers(_ResultSurface->GetMaxLimits(), input, Tolerance().GetNoiseLength())) {
    // The rectangle is rebuilt with the result's own parameter reference, since the input's limits
    // belong to another surface.
    _ResultSurface->SetLimits(QelSurLimits(input.GetULow(), input.GetVLow(), input.GetUHigh(),
                                           input.GetVHigh(), _ResultSurface->GetParamReference()));
  } else {
    _ResultSurface->SetLimits(_ResultSurface->GetMaxLimits());
  }
}

QelFrFNurbsBipar* QelSurFittingToNurbsSurCx2::GetNurbsBipar() {
  // Built from the surface at the first call and kept, so later calls return the same object.
  if (!_ResultBipar && _ResultSurface) {
    _ResultBipar = std::make_unique<QelFrFNurbsBipar>(
        ConfigurationFrom(QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13), _ResultSurface,
        nullptr, &QelGetDefaultTolerance());
  }
  if (!_ResultBipar) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NonConvertibleSurfaceType,
                              "QelSurFittingToNurbsSur");
  }
  // The member still points to the bipar, but this flag makes ClearResults and the destructor
  // release it instead of deleting it.
  _BiparHandedOver = true;
  return _ResultBipar.get();
}

void QelSurFittingToNurbsSurCx2::GetResultParam(QelSurParam& onResult, const QelSurParam& onInput) {
  // An exact conversion may have changed the parameters, so the converter maps them.
  if (_IsExact && _Converter) {
    _Converter->GetParamOnNurbs(onInput, onResult);
    return;
  }
  if (!_ResultSurface && _ResultBipar) {
    QelNurbsSurface* converted = _ResultBipar->ConvertToNurbsSurface(GetFactory(), 0);
    if (!converted) {
      QelVyrnull();
      onResult = onInput;
      return;
    }
    SetResult(converted, true);
  }
  if (!_ResultSurface) {
    QelVyrnull();
    onResult = onInput;
    return;
  }
  // A fitted result keeps the input's values: (2.5, 7) stays (2.5, 7), and just the parameter
  // reference changes.
  onResult = QelSurParam(onInput.GetU(), onInput.GetV(), _ResultSurface->GetParamReference());
}

// ---- Creators ----

QelSurFittingToNurbsSur* QelCreateSurFittingToNurbsSur(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelSurface* surface,
    const QelSurLimits& limits, double maxDeviation, int allowRational, QelSkillValue skill) {
  if (!surface) {
    QelVyrnull();
    return nullptr;
  }
  QelRequireFinite(maxDeviation, "maxDeviation", QelInputErrorClass::kOperator);
  auto fitter = std::make_unique<QelSurFittingToNurbsSurCx2>(factory, configuration, surface,
                                                             maxDeviation, allowRational != 0);
  // Set before the run, which would otherwise take the surface's own limits.
  fitter->SetLimitsToFit(&limits);
  // With another skill the caller sets further options and calls Run itself. Should Run throw, the
  // unique pointer deletes the fitter.
  if (skill == QelSkillBasic) fitter->Run();
  // The caller owns the fitter and gives it back through Remove.
  return fitter.release();
}

QelSurFittingToNurbsSur* QelCreateSurFittingToNurbsSur(QelGeoFactory* factory,
                                                       const QelSurface* surface,
                                                       const QelSurLimits& limits,
                                                       double maxDeviation, int allowRational,
                                                       QelSkillValue skill) {
  return QelCreateSurFittingToNurbsSur(factory, nullptr, surface, limits, maxDeviation,
                                       allowRational, skill);
}

QelSurFittingToNurbsSur* CreateSurFittingToNurbsSur(QelGeoFactory* factory,
                                                    const QelSurface& surface, double maxDeviation,
                                                    int allowRational, QelSkillValue skill) {
  // Fits over the surface's current limits, with no configuration.
  return QelCreateSurFittingToNurbsSur(factory, nullptr, &surface, surface.GetLimits(),
                                       maxDeviation, allowRational, skill);
}

void Remove(QelSurFittingToNurbsSur*& fitter) {
  delete fitter;
  // Clearing the caller's pointer makes a second call harmless, as deleting null does nothing.
  fitter = nullptr;
}

}  // namespace galvorn
