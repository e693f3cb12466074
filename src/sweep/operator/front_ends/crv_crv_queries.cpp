// The curve-curve front-end: its result checker, implicit profile, profile parameters and area
// values, and the marking of its extruded results.

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "sweep/operator/engine/sweep_engine.h"
#include "sweep/operator/front_ends/crv_crv_sweep.h"

namespace galvorn {

namespace {

/// The 0-based domain of a spine parameter: the first within eps, else the nearest (the first on
/// a tie).
int DomainOf(QelFrFSweepShape* shape, double t, double eps) {
  // The answer stays -1 when the shape has no usable domain. With domains [0, 1] and [1, 2] and a
  // small positive eps, t = 1 gives 0, because the first domain already lies at distance 0, while
  // t = 2.5 gives 1, because 0.5 is nearer than 1.5.
  int nearest = -1;
  double best = 0.0;
  for (int k = 0; k < shape->GetNbDomains(); ++k) {
    const QelMathInterval* domain = shape->GetDomain(k);
    if (!domain) continue;
    const double a = domain->GetStart(), b = domain->GetEnd();
    const double distance = t < a ? a - t : (t > b ? t - b : 0.0);
    if (distance < eps) return k;
    if (nearest < 0 || distance < best) {
      nearest = k;
      best = distance;
    }
  }
  return nearest;
}

}  // namespace

void QelCrvCrvSweepCx2::Run() {
  QelGeneralizedSweepSurface::Run();
  // Below this level the result of the base run stands as it is, with no measure of the held
  // curves.
  if (_Engine == nullptr ||
      _Engine->GetCachedLevel() < QelVyrVersionLevel_Sweep_LeastStepHeldCurvesMeasured)
    return;
  // What the checker measures: every guide and every profile, each profile a section.
  _Engine->RefuseHeldCurvesOffTolerance(_OrderedGuides, _OrderedProfiles);
}

// Gathers the ordered curves, the end and guide tangencies and the spine into a new checker, then
// lets the engine fill it. Nothing is built here: without a generating shape or without profiles
// the answer is null, so the shape must be built first.
QelFrFSweepChecker* QelCrvCrvSweepCx2::GetSweepChecker() {
  if (!_Engine) {
    QelVyrnull();
    return nullptr;
  }
  if (!IsBuilt() || _ProfileCurves.empty()) return nullptr;
  QelFrFSweepShape* multi = _Engine->GetMultiShape();
  if (!multi || !_BaseCurves) {
    QelVyrnull();
    return nullptr;
  }
  QelGeoFactory* factory = _Engine->GetFactory();
  const double eps = QelToleranceOf(factory).GetNoiseRatio();
  const int nP = int(_OrderedProfiles.size());
  // One domain index per profile in sweep order, found from the spine parameter attached to that
  // profile.
  std::vector<int> domains(nP);
  for (int i = 0; i < nP; ++i)
    domains[i] = DomainOf(multi, _BaseCurves->GetProfile(i)->GetAttachedValue(), eps);
  auto* checker = new QelFrFSweepChecker(factory, int(_OrderedGuides.size()), _OrderedGuides.data(),
                                         nP, _OrderedProfiles.data(), _ProfileOrientations.data(),
                                         1, _MasterProfileIndex, _MasterGuideIndex, domains.data(),
                                         0, 0, nullptr, _Engine->GetSoftwareConfiguration());
  // Until the filling starts, the checker belongs to this method, so an exception from any setter
  // must delete it before going on.
  try {
    if (!_GuideOrder.empty()) checker->SetGuideOrders(_GuideOrder.data());
    _Engine->ApplyCheckerOptions(checker);
    checker->SetSurfacesType(kCurveCurveSweep);
    checker->ActivateProfileMaxDeviation(true);
    checker->ActivateGuideMaxDeviation(true);
    // Side 1 is the start and side 2 the end. The direction is null when the continuity was asked
    // for without a plane.
    if (_StartContinuity != 0) checker->ActivateProfileTangencyDeviation(1, _StartDirection.get());
    if (_EndContinuity != 0) checker->ActivateProfileTangencyDeviation(2, _EndDirection.get());
    if (_ImplicitProfile) checker->SetImplicitProfile(_ImplicitProfile);
    if (!_GuideTangencies.empty()) {
      // The vector takes its full size before the loop because the checker receives pointers to
      // its elements; growing it later would move them. It is a member, so the directions also
      // outlive this call.
      _GuideDirections.assign(_GuideCurves.size(), QelMathVector());
      int next = 0;
      // Guides are numbered from 1 here, while the directions are packed: if only guides 1 and 3
      // have a plane, they use slots 0 and 1.
      for (int j = 1; j <= int(_GuideCurves.size()); ++j) {
        const QelGuideTgt* record = _GuideTangencies[j - 1].get();
        if (!record) continue;
        const QelMathVector* direction = nullptr;
        if (record->plane) {
          _GuideDirections[next] = record->plane->GetNormal();
          direction = &_GuideDirections[next++];
        }
        checker->ActivateGuideTangencyDeviation(j, direction);
      }
    }
    checker->SetSpine(_Spine);
    if (!_GuideNumbers.IsEmpty()) {
      std::vector<int> numbers(_GuideNumbers.begin(), _GuideNumbers.end());
      checker->SetGuideNumbersAlongProfiles(int(numbers.size()), numbers.data());
    }
  } catch (...) {
    delete checker;
    throw;
  }
  // The engine deletes the checker itself when the filling fails.
  _Engine->FillSweepChecker(checker);
  return _Engine->GetSweepChecker();
}

// Builds the section halfway between the first two profiles and keeps it as one composite curve,
// so later calls return the same curve until it is cleared or replaced. Fewer than two profiles
// give null.
QelFrFCompositeCurve* QelCrvCrvSweepCx2::GetImplicitProfile() {
  if (_ImplicitProfile) return _ImplicitProfile;
  if (_ProfileCurves.size() < 2) return nullptr;
  if (!_Engine) {
    QelVyrnull();
    return nullptr;
  }
  if (!IsBuilt()) BuildShape();
  if (!_BaseCurves) {
    QelVyrnull();
    return nullptr;
  }
  // Attached values 0 and 4, for example, give the section at t = 2.
  const double t = (_BaseCurves->GetProfile(0)->GetAttachedValue() +
                    _BaseCurves->GetProfile(1)->GetAttachedValue()) /
                   2.0;
  const int m = _Engine->GetNumberOfAllProfiles();
  // The smart pointer frees only the array. The curves themselves go to the composite, which is
  // told below to remove them on its release.
  std::unique_ptr<QelCurve*[]> curves(_Engine->GetAllProfiles(t, _Engine->GetFactory()));
  if (curves) {
    _ImplicitProfile = QelInternalCreateCompositeCurve(m, curves.get());
    if (_ImplicitProfile) {
      _ImplicitProfile->SetSoftwareConfiguration(_Engine->GetSoftwareConfiguration());
      _ImplicitProfile->SetRemoveCurvesOnRelease(1);
      _ImplicitOwned = true;
    }
  }
  // The extruded surfaces were made for the first profile, so they are destroyed and created again
  // against the implicit one.
  CanonicShapeDestruction();
  UpdateExtrudedSweeps();
  return _ImplicitProfile;
}

// Returns the spine parameter of a profile given by its input index, and on request the two area
// values there. Both outputs start at -1 and keep it when the index is out of range.
double QelCrvCrvSweepCx2::GetProfileParameter(int i, double* first, double* second) {
  if (!_Engine) {
    QelVyrnull();
    return 0.0;
  }
  if (first) *first = -1.0;
  if (second) *second = -1.0;
  const int nP = int(_ProfileCurves.size());
  // An index outside the profiles answers at once, before anything reads the arrays.
  if (i < 0 || i >= nP) return -1.0;
  BuildOrSynchronize();
  // The base curves follow the sweep order, so the input index is turned into a rank: if input
  // profile 0 was ordered third, j becomes 2. Without an ordered list the input index serves as it
  // is.
  int j = i;
  if (!_OrderedProfiles.empty()) {
    for (int k = 0; k < int(_OrderedProfiles.size()); ++k)
      if (_OrderedProfiles[k] == _ProfileCurves[i]) {
        j = k;
        break;
      }
  }
  if (j >= nP) return -1.0;
  if (!_BaseCurves) {
    QelVyrnull();
    return 0.0;
  }
  const double t = _BaseCurves->GetProfile(j)->GetAttachedValue();
  if (first || second) {
    double a = -1.0, b = -1.0;
    GetAreaValues(t, &a, &b);
    if (first) *first = a;
    if (second) *second = b;
  }
  return t;
}

// The area values come as a by-product of evaluating a section: the request is placed, the arcs at
// t are created and thrown away, and the values are then read back.
void QelCrvCrvSweepCx2::GetAreaValues(double t, double* first, double* second) {
  if (!_Engine) return QelVyrnull();
  BuildOrSynchronize();
  QelFrFSweepShape* shape = nullptr;
  int d = -1, e = -1;
  _Engine->GetShapeAndDomain(t, shape, d, e);
  if (!shape) return QelVyrnull();
  const int m = _Engine->GetNumberOfAllProfiles();
  // The shape is shared with the engine, so its current domain is restored after the evaluation,
  // also when that throws.
  const int saved = shape->GetCurrentDomain();
  if (d != -1) shape->SetCurrentDomain(e);
  shape->DataForNextEval(1, nullptr, nullptr);
  QelGeoFactory* factory = _Engine->GetFactory();
  QelCurve** curves = nullptr;
  try {
    curves = shape->CreateSectionArcs(t, factory);
  } catch (...) {
    if (d != -1) shape->SetCurrentDomain(saved);
    throw;
  }
  if (d != -1) shape->SetCurrentDomain(saved);
  if (curves) {
    // Only the evaluation mattered, so the arcs are removed from the factory before their array is
    // freed.
    for (int k = 0; k < m; ++k)
      if (curves[k] && factory) factory->Remove(curves[k]);
    delete[] curves;
  }
  double a = -1.0, b = -1.0;
  shape->DataFromLastEval(1, nullptr, &a);
  shape->DataFromLastEval(2, nullptr, &b);
  if (first) *first = a;
  if (second) *second = b;
}

// Creates the extruded surfaces again from the implicit profile if there is one, else from the
// first profile, and marks each with which of the two it came from.
void QelCrvCrvSweepCx2::UpdateExtrudedSweeps() {
  if (!_Engine) return QelVyrnull();
  QelFrFCompositeCurve* profile = _ImplicitProfile ? _ImplicitProfile : _FirstProfile;
  if (!profile) return;
  _Engine->CreateExtrudedSweeps(_MasterGuide, profile, _Spine);
  _Engine->BeginningExtrudedSweep();
  while (_Engine->NextExtrudedSweep()) {
    QelExtrudedSweepSurface** surfaces = _Engine->GetExtrudedSurfaces();
    for (int j = 0; j < _Engine->GetNumberOfExtrudedSurfaces(); ++j) {
      QelExtrudedSweepSurface* surface = surfaces[j];
      if (!surface) continue;
      surface->SetImplicitProfile(_ImplicitProfile ? 1 : 0, 0);
      // Surface j goes with curve j of the profile. Where that curve runs reversed, the surface's
      // orientation changes sign, so 1 becomes -1; surfaces beyond the last curve keep theirs.
      if (j < profile->GetNumberOfCurves() && profile->GetOrientation(j) == -1)
        surface->SetOrnVsProfile(-surface->GetOrnVsProfile());
    }
  }
}

}  // namespace galvorn
