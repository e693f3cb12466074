/*
 * Holds the state of one swept piece: its sweep surface, an optional support surface, twist
 * surfaces, and the parametrisation that ties them to one profile curve and one guide curve. A
 * surface is locked with LockGeometry when it is stored and let go with UnlockGeometry, whose
 * positive count means that it is still alive and may be removed from the factory. Ownership flags
 * decide on that removal, and getters called with keep 0 give ownership up. Replacing the sweep or
 * support surface clears the caches, and the linear map has to be derived after the support, the
 * swap and the orientations are set.
 */
#include "galvorn/sweep/operator/extruded_sweep_surface.h"

#include <cstdlib>

#include "galvorn/core/overrides.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/extrusion/extruder_by_matrix.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/periodicity.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "sweep/operator/extruded/equivalent_point_caches.h"

namespace galvorn {

namespace {

/// Whether the eighth flag of the current settings record asks for references only.
bool ReferencesOnly() {
  // The flag is read at each call, so a lock and the unlock that answers it need the same value;
  // otherwise the surface locks and use counts would not balance.
  const QelFrFOpeZAP* record = GetCurrentFrFOpeZAP();
  return record != nullptr && record->sweepResultFlag;
}

/// "VyrExtruderCloneAndCountSurface", read once for each of the two setters.
bool ReadCloneSwitch() {
  // An unset variable, 0 and text that does not begin with a number all leave the switch off.
  const char* value = QelGetEnv("VyrExtruderCloneAndCountSurface");
  return value != nullptr && std::atoi(value) != 0;
}

bool CloneSweepSwitch() {
  // The answer is kept for the life of the process, so a later change of the environment has no
  // effect.
  static const bool on = ReadCloneSwitch();
  return on;
}

bool CloneSupportSwitch() {
  static const bool on = ReadCloneSwitch();
  return on;
}

}  // namespace

QelExtrudedSweepSurface::QelExtrudedSweepSurface() { InitDefaults(); }

// Takes a reference on each chain, given back by the destructor. In contrast to the default
// constructor, the piece starts as not linear and swapped, so no linear map is derived until the
// parametrisation is declared linear.
QelExtrudedSweepSurface::QelExtrudedSweepSurface(QelGeoFactory* factory,
                                                 QelFrFCompositeCurve* profile,
                                                 int profileCurveIndex, QelFrFCompositeCurve* guide,
                                                 int guideCurveIndex, QelFrFSweepShape* shape,
                                                 int domainIndex) {
  InitDefaults();
  _Factory = factory;
  _Profile = profile;
  _Guide = guide;
  _ProfileCurveIndex = profileCurveIndex;
  _GuideCurveIndex = guideCurveIndex;
  _Shape = shape;
  _DomainIndex = domainIndex;
  if (_Profile != nullptr) _Profile->AddRef();
  if (_Guide != nullptr) _Guide->AddRef();
  _Linear = 0;
  _Swap = 1;
  _OrientationVersusGuide = 1;
  // An index outside the guide chain is accepted and leaves the orientation at 1.
  if (_Guide != nullptr && guideCurveIndex >= 0 && guideCurveIndex < _Guide->GetNumberOfCurves()) {
    _OrientationVersusGuide = _Guide->GetOrientation(guideCurveIndex);
  }
  _SavedOrientationVersusGuide = _OrientationVersusGuide;
}

void QelExtrudedSweepSurface::InitDefaults() {
  _Regular = 1;
  _Linear = 1;
  _Swap = 0;
  _OrientationVersusProfile = _OrientationVersusGuide = 1;
  _SavedOrientationVersusProfile = _SavedOrientationVersusGuide = 1;
  // The value -1 stands for not yet determined. IsTwisted and IsTooSharp compare with 1, so it
  // reads as 0 there.
  _Twisted = _SecondTwist = _TooSharp = _SupportValidity = -1;
}

QelExtrudedSweepSurface::~QelExtrudedSweepSurface() {
  // The caches go before the surfaces they give parameters for. The factory must still be alive
  // during the whole destructor, because surfaces are removed through it.
  ClearCaches();
  _Caches.reset();
  _SweepInitialLimits.reset();
  DropSurface(_Sweep, _OwnsSweep, 1);
  _SupportInitialLimits.reset();
  DropSurface(_Support, _OwnsSupport, 0);
  _CanonicMap.reset();
  for (QelSurface* surface : _TwistSurfaces) {
    if (surface == nullptr) continue;
    std::unique_ptr<QelError> error;
    const int count = UnlockGeometry(surface, &error);
    // An unlock error is dropped, and the surface is then left in the factory, as in DropSurface.
    if (!error && _OwnsTwistSurfaces && count > 0 && _Factory != nullptr) {
      _Factory->Remove(surface, 0);
    }
  }
  _TwistSurfaces.RemoveAll();
  if (_Plane != nullptr && _Factory != nullptr) {
    _Factory->Remove(_Plane, 0);
    QelVyrSpecialAccess::DecUseCount(_Plane);
  }
  // Each replaced surface carries exactly one lock, taken either by DebugClone or earlier by
  // SetSupportSurface, and it is given back here.
  for (QelSurface* surface : _ReplacedSurfaces) {
    if (surface != nullptr && UnlockGeometry(surface) > 0 && _Factory != nullptr) {
      _Factory->Remove(surface, 1);
    }
  }
  _ReplacedSurfaces.RemoveAll();
  if (_Profile != nullptr) {
    const int left = _Profile->Release();
    // With _RemoveProfile set, one more reference is given back, but only if the chain survived
    // the first release.
    if (_RemoveProfile && left > 0) _Profile->Release();
  }
  if (_Guide != nullptr) _Guide->Release();
  if (_Configuration != nullptr) _Configuration->Release();
}

/// Unlocks a held surface and, when owned and still alive, removes it; errors are dropped.
void QelExtrudedSweepSurface::DropSurface(QelSurface*& surface, int owned, int mode) {
  if (surface == nullptr) return;
  std::unique_ptr<QelError> error;
  const int count = UnlockGeometry(surface, &error);
  // A count of 0 means that the surface is gone or that unlocking failed, and in both cases it
  // must not be passed to the factory.
  if (owned && count > 0 && _Factory != nullptr) _Factory->Remove(surface, mode);
  surface = nullptr;
}

// The base class makes no pcurve: it answers null and leaves the orientation untouched.
QelPCurve* QelExtrudedSweepSurface::CreateParallelPCurve(QelPointOnEdgeCurve*, QelEdgeCurve*,
                                                         const QelCrvLimits&, QelSurface*, short&) {
  return nullptr;
}

void QelExtrudedSweepSurface::GetResult() {}

// Answers the reference count left after locking, or 0 for null and on error. Geometry that is
// neither a surface nor a curve gets a use count but no lock.
int QelExtrudedSweepSurface::LockGeometry(const QelGeometry* geometry) {
  if (geometry == nullptr) return 0;
  try {
    if (ReferencesOnly()) return QelAddRef(geometry, this);
    // This temporary reference keeps the geometry alive during the calls, and giving it back at
    // the end also yields the count to answer.
    QelAddRef(geometry, this);
    QelVyrSpecialAccess::IncUseCount(geometry);
    if (geometry->IsATypeOf(QelSurfaceType)) {
      QelLockSurface(static_cast<const QelSurface*>(geometry), this);
    } else if (geometry->IsATypeOf(QelCurveType)) {
      QelLockCurve(static_cast<const QelCurve*>(geometry), this);
    }
    return QelRelease(geometry, this);
  } catch (const QelError&) {
    return 0;
  }
}

// Undoes LockGeometry in reverse order and answers the references left. The callers take 0 as a
// sign not to touch the geometry again, so null and a caught error answer 0 too.
int QelExtrudedSweepSurface::UnlockGeometry(const QelGeometry* geometry,
                                            std::unique_ptr<QelError>* error) {
  if (geometry == nullptr) return 0;
  try {
    if (ReferencesOnly()) return QelRelease(geometry, this);
    // Without this reference the geometry could die in the unlock, before its use count is
    // lowered.
    QelAddRef(geometry, this);
    if (geometry->IsATypeOf(QelSurfaceType)) {
      QelUnlockSurface(static_cast<const QelSurface*>(geometry), this);
    } else if (geometry->IsATypeOf(QelCurveType)) {
      QelUnlockCurve(static_cast<const QelCurve*>(geometry), this);
    }
    QelVyrSpecialAccess::DecUseCount(geometry);
    return QelRelease(geometry, this);
  } catch (const QelError& caught) {
    // The error is cloned because the caught object ends with this handler.
    if (error != nullptr) *error = caught.Clone();
    return 0;
  }
}

// With keep 0 the caller becomes responsible for removing the surface; this object still holds its
// lock until it is replaced or destroyed.
QelSurface* QelExtrudedSweepSurface::GetSweepSurface(unsigned char keep) {
  if (keep == 0) _OwnsSweep = 0;
  return _Sweep;
}

QelSurface* QelExtrudedSweepSurface::GetSupportSurface(unsigned char keep) {
  if (keep == 0) _OwnsSupport = 0;
  ReportPeriodicityInfoOnSupportSurface();
  return _Support;
}

// The support takes precedence over the sweep surface, and keep 0 gives up ownership of just the
// surface that is answered.
QelSurface* QelExtrudedSweepSurface::GetExtrudedSurface(unsigned char keep) {
  if (_Support != nullptr) {
    ReportPeriodicityInfoOnSupportSurface();
    if (keep == 0) _OwnsSupport = 0;
    return _Support;
  }
  if (keep == 0) _OwnsSweep = 0;
  return _Sweep;
}

void QelExtrudedSweepSurface::GetSweepSurfaceInitialLimits(QelSurLimits& limits) const {
  // The limits saved by SetSweepSurface are preferred, because the surface's own limits may have
  // been changed since.
  if (_SweepInitialLimits) {
    limits = *_SweepInitialLimits;
  } else {
    limits = _Sweep != nullptr ? _Sweep->GetLimits() : QelSurLimits();
  }
}

void QelExtrudedSweepSurface::GetSupportSurfaceInitialLimits(QelSurLimits& limits) const {
  if (_SupportInitialLimits) {
    limits = *_SupportInitialLimits;
  } else {
    limits = _Support != nullptr ? _Support->GetLimits() : QelSurLimits();
  }
}

void QelExtrudedSweepSurface::GetParametrization(int& regular, int& linear,
                                                 int& orientationVersusProfile,
                                                 int& orientationVersusGuide, unsigned char& swap,
                                                 QelMathTransformation2D*& map) const {
  regular = _Regular;
  linear = _Linear;
  orientationVersusProfile = _OrientationVersusProfile;
  orientationVersusGuide = _OrientationVersusGuide;
  swap = _Swap;
  // The map is a fresh copy that the caller must delete, or null when there is none.
  map = _LinearMap ? new QelMathTransformation2D(*_LinearMap) : nullptr;
}

void QelExtrudedSweepSurface::SetParametrizationToNotRegular() {
  _Regular = 0;
  _Linear = 0;
}

void QelExtrudedSweepSurface::SetParametrizationToLinear(int orientationVersusProfile,
                                                         int orientationVersusGuide, int swap) {
  _OrientationVersusProfile = orientationVersusProfile;
  _OrientationVersusGuide = orientationVersusGuide;
  // Only the low byte is kept, so 1 stays 1 and 256 becomes 0. The swap, orientations and flags
  // must be in place before the map is derived below.
  _Swap = static_cast<unsigned char>(swap & 0xff);
  _Regular = 1;
  _Linear = 1;
  DefLinearParametrization(nullptr);
}

// Stores a copy of the given map or derives one that takes (profile parameter, guide parameter) to
// (u, v) of the support. With profile limits [0, 10], guide limits [0, 4], a support of [0, 5] by
// [0, 8], no swap and both orientations 1, the scales are 0.5 and 2, so (10, 4) goes to (5, 8).
void QelExtrudedSweepSurface::DefLinearParametrization(const QelMathTransformation2D* map) {
  _LinearMap.reset();
  if (map != nullptr) {
    _LinearMap = std::make_unique<QelMathTransformation2D>(*map);
    return;
  }
  // The former map is already gone here, so a piece that is not linear or has no support ends up
  // without one.
  if (!_Linear || _Support == nullptr) return;
  if (_Profile == nullptr || _Guide == nullptr) {
    QelVyrnull();
    return;
  }
  // The limits of the curves this piece stands for, not of the first curves of the chains.
  double uMin, vMin, uMax, vMax;
  _Support->GetLimits().GetExtremities(uMin, vMin, uMax, vMax);
  const QelCrvLimits profileLimits = _Profile->GetCurveLimits(_ProfileCurveIndex);
  const QelCrvLimits guideLimits = _Guide->GetCurveLimits(_GuideCurveIndex);
  const double p0 = profileLimits.GetLow().GetParam(), p1 = profileLimits.GetHigh().GetParam();
  const double g0 = guideLimits.GetLow().GetParam(), g1 = guideLimits.GetHigh().GetParam();

  // a0 and a1 are the support parameters at the ends of the profile, b0 and b1 those at the ends
  // of the guide. The swap decides which direction each pair comes from.
  double a0 = uMin, a1 = uMax, b0 = vMin, b1 = vMax;
  if (_Swap) {
    a0 = vMin, a1 = vMax, b0 = uMin, b1 = uMax;
  }
  // An orientation of -1 exchanges the ends: with a support range of [0, 5] and a profile of [0,
  // 10], the scale becomes -0.5 and the offset 5, so 0 goes to 5 and 10 to 0.
  if (_OrientationVersusProfile < 0) std::swap(a0, a1);
  if (_OrientationVersusGuide < 0) std::swap(b0, b1);
  // Both curve limits must have a length other than zero, since they are the divisors.
  const double sp = (a1 - a0) / (p1 - p0), op = a0 - sp * p0;
  const double sg = (b1 - b0) / (g1 - g0), og = b0 - sg * g0;
  _LinearMap = std::make_unique<QelMathTransformation2D>();
  // With the swap, u follows the guide and v the profile, so the scales move off the diagonal and
  // the offsets change places.
  if (_Swap) {
    _LinearMap->SetCoef(0.0, sg, sp, 0.0, og, op);
  } else {
    _LinearMap->SetCoef(sp, 0.0, 0.0, sg, op, og);
  }
}

void QelExtrudedSweepSurface::SetImplicitProfile(unsigned char implicit, unsigned char traceTwist) {
  _ImplicitProfile = implicit;
  _ImplicitTwistTracing = traceTwist;
}

// A non-zero `set` stores the flag; otherwise the flag is answered as 1 only if 1 was stored.
void QelExtrudedSweepSurface::IsTooSharp(int set, int& flag) {
  if (set != 0) {
    _TooSharp = flag;
  } else {
    flag = _TooSharp == 1 ? 1 : 0;
  }
}

/// Unlocks a twist surface and, when owned and alive, removes it.
void QelExtrudedSweepSurface::ReleaseTwistSurface(QelSurface* surface) {
  if (surface == nullptr) return;
  const int count = UnlockGeometry(surface);
  if (_OwnsTwistSurfaces && count > 0 && _Factory != nullptr) _Factory->Remove(surface, 0);
}

// With `set` 0 the state is read, otherwise it is replaced. Reading with a surface pointer hands
// the twist surfaces over to the caller, and setting makes this object their owner again.
void QelExtrudedSweepSurface::IsTwisted(int set, int& twisted, int& second, QelSurface** surface) {
  if (set == 0) {
    if (surface != nullptr) *surface = nullptr;
    twisted = _Twisted == 1 ? 1 : 0;
    second = _SecondTwist == 1 ? 1 : 0;
    if (_Twisted == 1 || _SecondTwist == 1) {
      // A second twist alone also answers `twisted` as 1, which the list overload does not do.
      twisted = 1;
      if (surface != nullptr && !_TwistSurfaces.IsEmpty()) *surface = _TwistSurfaces[1];
    }
    if (surface != nullptr) _OwnsTwistSurfaces = 0;
    return;
  }
  QelSurface* given = surface != nullptr ? *surface : nullptr;
  // Giving back the surface already held first keeps its lock, so it is neither released nor
  // locked again. Positions in this list start at 1.
  const bool keepFirst =
      !_TwistSurfaces.IsEmpty() && given != nullptr && _TwistSurfaces[1] == given;
  if (!_TwistSurfaces.IsEmpty() && !keepFirst) {
    // A released surface leaves the list, so that the destructor does not release it again.
    ReleaseTwistSurface(_TwistSurfaces[1]);
    _TwistSurfaces.RemovePosition(1);
  }
  _Twisted = twisted != 0;
  _SecondTwist = second != 0;
  if ((twisted != 0 || second != 0) && given != nullptr) {
    for (QelSurface* other : _TwistSurfaces) {
      if (other != given) ReleaseTwistSurface(other);
    }
    if (!keepFirst) LockGeometry(given);
    _TwistSurfaces.RemoveAll();
    _TwistSurfaces.Append(given);
  }
  // Set last, because the releases above must still follow the ownership that held for the former
  // surfaces.
  _OwnsTwistSurfaces = 1;
}

// The list form of the same protocol. Reading appends to the caller's list without clearing it and
// gives up ownership only when a list is passed.
void QelExtrudedSweepSurface::IsTwisted(int set, int& twisted, int& second,
                                        QelListPtrQelSurface* surfaces) {
  if (set == 0) {
    twisted = _Twisted == 1 ? 1 : 0;
    second = _SecondTwist == 1 ? 1 : 0;
    if (surfaces != nullptr) {
      for (QelSurface* surface : _TwistSurfaces) {
        if (surface != nullptr) surfaces->Append(surface);
      }
      _OwnsTwistSurfaces = 0;
    }
    return;
  }
  QelListPtrQelSurface kept;
  // The lists are compared position by position. With A and B held and A and C given, A keeps its
  // lock, B is released, and C is locked further down.
  for (int i = 1; i <= _TwistSurfaces.Size(); ++i) {
    QelSurface* held = _TwistSurfaces[i];
    const bool same = surfaces != nullptr && i <= surfaces->Size() && (*surfaces)[i] == held;
    if (same) {
      kept.Append(held);
    } else {
      ReleaseTwistSurface(held);
    }
  }
  _TwistSurfaces = kept;
  _Twisted = twisted != 0;
  _SecondTwist = second != 0;
  if ((twisted != 0 || second != 0) && surfaces != nullptr) {
    QelListPtrQelSurface next;
    for (int i = 1; i <= surfaces->Size(); ++i) {
      QelSurface* surface = (*surfaces)[i];
      if (surface == nullptr) continue;
      // Only surfaces that were not kept above get a lock, so that each one still needs a single
      // unlock later. Null entries are left out of the new list.
      if (_TwistSurfaces.Locate(surface) == 0) LockGeometry(surface);
      next.Append(surface);
    }
    _TwistSurfaces = next;
  }
  _OwnsTwistSurfaces = 1;
}

void QelExtrudedSweepSurface::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  // Without this test, setting the same configuration again could release its last reference
  // before taking a new one.
  if (configuration == _Configuration) return;
  if (_Configuration != nullptr) _Configuration->Release();
  _Configuration = configuration;
  if (_Configuration != nullptr) _Configuration->AddRef();
}

int QelExtrudedSweepSurface::GetLevel() const {
  return GetVyrLevel(_Configuration, "QelExtrudedSweepSurface");
}

/// A counted clone of `surface` when the debug switch asks for one; the given surface then goes,
/// locked, to the replaced surfaces. Answers the surface to hold.
QelSurface* QelExtrudedSweepSurface::DebugClone(QelSurface* surface, bool support) {
  if (!(support ? CloneSupportSwitch() : CloneSweepSwitch()) || _Factory == nullptr) {
    return surface;
  }
  QelGeometry* clone = nullptr;
  QelExtruderByMatrix::DebugCloneAndCount(_Factory, surface, clone);
  if (clone == nullptr || !clone->IsATypeOf(QelSurfaceType)) return surface;
  // A sweep surface arrives here unlocked, whereas SetSupportSurface has already locked the
  // support. Either way the replaced surface has one lock for the destructor to give back.
  if (!support) LockGeometry(surface);
  _ReplacedSurfaces.Append(surface);
  return static_cast<QelSurface*>(clone);
}

// Passing the surface already held keeps its lock and ownership and just refreshes the saved
// limits. Null releases the former surface and drops those limits.
void QelExtrudedSweepSurface::SetSweepSurface(QelSurface* surface) {
  QelSurface* former = _Sweep;
  if (former != nullptr && former != surface) {
    // The caches answer parameters of the former surface: both go.
    ClearCaches();
    const int count = UnlockGeometry(former);
    if (_OwnsSweep && _Factory != nullptr && count > 0) _Factory->Remove(former, 0);
  }
  _Sweep = surface;
  if (surface != nullptr && surface != former) {
    // The clone, if one is made, is what gets locked and held; the given surface is then kept
    // among the replaced ones.
    _Sweep = DebugClone(surface, false);
    _OwnsSweep = 1;
    LockGeometry(_Sweep);
    ReportPeriodicityInfo(_Sweep, _Swap);
  }
  if (_Sweep == nullptr) {
    _SweepInitialLimits.reset();
  } else {
    if (!_SweepInitialLimits) _SweepInitialLimits = std::make_unique<QelSurLimits>();
    *_SweepInitialLimits = _Sweep->GetLimits();
  }
}

// `ok` turns 0 only when validation 1 rejects the surface. Validation 2 records the validity
// without a test, and other values leave it as it was.
void QelExtrudedSweepSurface::SetSupportSurface(QelSurface* surface, int validation,
                                                const QelMathTransformation2D* canonicMap,
                                                int& ok) {
  ok = 1;
  QelSurface* former = _Support;
  if (former != nullptr && former != surface) {
    ClearCaches();
    const int count = UnlockGeometry(former);
    if (_OwnsSupport && count > 0 && _Factory != nullptr) _Factory->Remove(former, 0);
  }
  _Support = surface;

  if (canonicMap == nullptr) {
    _CanonicMap.reset();
  } else {
    _CanonicMap = std::make_unique<QelMathTransformation2D>(*canonicMap);
  }
  if (_CanonicMap) _UseCanonicMap = 1;

  if (_Support != nullptr) {
    if (_Support != former) {
      _OwnsSupport = 1;
      // The lock comes before the validation, because a rejected support is unlocked there.
      LockGeometry(_Support);
    }
    if (validation == 1) {
      ValidateSupportSurface();
      if (_Support == nullptr) ok = 0;
    } else if (validation == 2) {
      _SupportValidity = 2;
    }
    if (_Support != nullptr && _Sweep != nullptr && _CanonicMap && _Factory != nullptr &&
        GetLevel() >= QelVyrVersionLevel_Sweep_DoNotTrustSurfaceToCanonicMapping) {
      // The map is trusted only for a sweep surface with one side shorter than 100 resolutions.
      _UseCanonicMap = 0;
      // Only distances between corners are measured. At a resolution of 0.001 the bound is 0.1, so
      // a strip 0.05 wide keeps the map in use; a closed side, whose corners coincide, counts as
      // short too.
      const double d = 100.0 * _Factory->GetResolution(0);
      double uMin, vMin, uMax, vMax;
      _Sweep->GetLimits().GetExtremities(uMin, vMin, uMax, vMax);
      const QelMathPoint p00 = _Sweep->EvalPoint({uMin, vMin}),
                         p01 = _Sweep->EvalPoint({uMin, vMax});
      const QelMathPoint p10 = _Sweep->EvalPoint({uMax, vMin}),
                         p11 = _Sweep->EvalPoint({uMax, vMax});
      if (p00.DistanceTo(p01) <= d || p10.DistanceTo(p11) <= d || p00.DistanceTo(p10) <= d ||
          p01.DistanceTo(p11) <= d) {
        _UseCanonicMap = 1;
      }
    }
  }
  // Keeps the orientations as they are when the support is set, even if it is null or has been
  // rejected.
  _SavedOrientationVersusProfile = _OrientationVersusProfile;
  _SavedOrientationVersusGuide = _OrientationVersusGuide;

  if (_Support == nullptr) {
    _SupportInitialLimits.reset();
    return;
  }
  // Cloning waits until here so that the tests above run on the surface that was given; the saved
  // limits below are those of the surface finally held.
  if (_Support != former) {
    QelSurface* clone = DebugClone(_Support, true);
    if (clone != _Support) {
      _Support = clone;
      LockGeometry(_Support);
    }
  }
  if (!_SupportInitialLimits) _SupportInitialLimits = std::make_unique<QelSurLimits>();
  *_SupportInitialLimits = _Support->GetLimits();
}

// Removes both surfaces from the factory whatever the ownership flags say, so a surface obtained
// earlier with keep 0 is removed as well.
void QelExtrudedSweepSurface::DestroySurface() {
  // A removed surface lives while it is held: give up this object's locks first.
  for (QelSurface** surface : {&_Support, &_Sweep}) {
    if (*surface == nullptr) continue;
    UnlockGeometry(*surface);
    if (_Factory != nullptr) _Factory->Remove(*surface, 0);
    *surface = nullptr;
  }
  ClearCaches();
}

// The boundary test needs both surfaces; with a support but no sweep surface, the support is
// accepted untested with validity 1. A rejected support is unlocked and forgotten but not removed
// from the factory.
void QelExtrudedSweepSurface::ValidateSupportSurface() {
  if (_Support != nullptr && _Sweep != nullptr && !BoundaryLiesOnSupport()) {
    qelvyrerrordebug();
    UnlockGeometry(_Support);
    _Support = nullptr;
  }
  _SupportValidity = _Support != nullptr ? 1 : 0;
}

/// Whether 16 points of the sweep surface's boundary lie within the resolution of the support.
bool QelExtrudedSweepSurface::BoundaryLiesOnSupport() {
  // Only the border of the sweep surface is sampled, so a gap inside it is not noticed.
  if (_Factory == nullptr || _Support == nullptr || _Sweep == nullptr) return false;
  static constexpr double kAcross[5] = {0.0, 0.25, 0.5, 0.75, 1.0};
  struct Fraction {
    double u, v;
  };
  Fraction samples[16];
  int n = 0;
  // Five points on each of the two u borders make 10, corners included. The v borders then add
  // just their three inner points each, which gives 16 without repeating a corner.
  for (double u : {0.0, 1.0}) {
    for (double v : kAcross) samples[n++] = {u, v};
  }
  for (double v : {0.0, 1.0}) {
    for (int k = 1; k <= 3; ++k) samples[n++] = {kAcross[k], v};
  }
  const double r = _Factory->GetResolution(0);
  double uMin, vMin, uMax, vMax;
  _Sweep->GetLimits().GetExtremities(uMin, vMin, uMax, vMax);
  try {
    // One distance operator serves the whole loop; the point given here is replaced by SetPoint
    // before each run.
    std::unique_ptr<QelDistanceMinPtSur> foot(
        QelCreateDistanceMin(_Factory, _Configuration, QelMathPoint(), _Support));
    for (const Fraction& f : samples) {
      const QelSurParam param(uMin + f.u * (uMax - uMin), vMin + f.v * (vMax - vMin));
      foot->SetPoint(_Sweep->EvalPoint(param));
      foot->Run();
      bool near = false;
      // One solution within the resolution is enough. A run without solutions leaves `near` false
      // and rejects the support.
      for (foot->BeginPoints(); foot->NextPoint();) near = near || foot->GetDistance() <= r;
      if (!near) return false;
    }
  } catch (const QelError&) {
    // From this level on, a failing computation counts as a support that does not fit; below it
    // the error goes on to the caller.
    if (GetLevel() >= QelVyrVersionLevel_Sweep_SecurityStep1) return false;
    throw;
  }
  return true;
}

void QelExtrudedSweepSurface::ReportPeriodicityInfoOnSupportSurface() {
  if (_PeriodicityReported || _Support == nullptr) return;
  // Set before the report, so it is tried once even if the report finds nothing to pass on.
  _PeriodicityReported = 1;
  ReportPeriodicityInfo(_Support, _Swap);
}

// Copies the periodicity information of the profile curve to the basic surface, and returns
// silently when a condition is not met.
void QelExtrudedSweepSurface::ReportPeriodicityInfo(QelSurface* surface, unsigned char swap) {
  if (_Profile == nullptr || surface == nullptr) return;
  if (_ProfileCurveIndex < 0 || _ProfileCurveIndex >= _Profile->GetNumberOfCurves()) return;
  QelCurve* curve = _Profile->GetCurve(_ProfileCurveIndex);
  if (curve == nullptr) return;
  if (!QelVyrPeriodicityManager::HasInfo(QelVyrPeriodicityManager::GetLimitsGeometry(curve))) {
    return;
  }
  QelVyrPeriodicityInfo info;
  QelVyrPeriodicityManager::GetInfo(curve, info);
  // The information describes a single curve, so it is passed on only if the chain repeats that
  // curve throughout: a chain of c and c goes on, a chain of c and d stops here.
  for (int i = 0; i < _Profile->GetNumberOfCurves(); ++i) {
    if (_Profile->GetCurve(i) != curve) return;
  }
  QelSurface* basic = surface->GetBasicSurface();
  if (basic == nullptr || !IsValidGeometricObject(basic)) return;
  bool known = false;
  // Only surfaces of these types receive the information; others, such as a plane, are left alone.
  for (QelGeometricType type : {QelNurbsSurfaceType, QelPNurbsType, QelNurbsCurveType,
                                QelPSplineType, QelSplineFamilyType}) {
    known = known || basic->IsATypeOf(type);
  }
  if (!known) return;
  QelVyrPeriodicityInfo surfaceInfo;
  surfaceInfo.first = 1;
  // Negative values collapse to -1, so -3 becomes -1 while 2 stays 2.
  surfaceInfo.second = info.second < 0 ? std::int16_t{-1} : info.second;
  // The direction follows the swap: the profile runs along u without it and along v with it.
  QelVyrPeriodicityManager::SetInfo(basic, swap == 0, surfaceInfo);
}

// Keeps a copy, so the caller's map may end after the call; null clears the stored one.
void QelExtrudedSweepSurface::SetProfileReparametrization(const QelMathTransformation1D* map) {
  if (map == nullptr) {
    _ProfileMap.reset();
  } else {
    _ProfileMap = std::make_unique<QelMathTransformation1D>(*map);
  }
}

// Drops the pointers without releasing anything. It is for a derived class that has disposed of
// the chains itself, so that the base destructor finds null and skips them.
void QelExtrudedSweepSurface::ForgetCompositeCurves() {
  _Profile = nullptr;
  _Guide = nullptr;
}

// Neither adds references to the new chains nor releases former ones, so the caller hands over
// what it holds. Such a derived class must call ForgetCompositeCurves once it has removed them.
void QelExtrudedSweepSurface::SetCompositeCurves(QelFrFCompositeCurve* profile,
                                                 QelFrFCompositeCurve* guide) {
  _Profile = profile;
  _Guide = guide;
}

}  // namespace galvorn
