/*
 * Finds where each guide crosses a plane that a moving frame carries along w, and answers those
 * crossings as curve index and curve parameter. A query takes an axis from the frame,
 * `SetPlaneFromAxis` records it and switches to the other of two plane surfaces, and
 * `ComputeGuideParam` then searches guide by guide. The surface and the intersectors get the axis
 * only when `GetPlaneSurface` is called, so code that needs the real plane must go through it. The
 * last solutions and their w are kept per guide as seeds for nearby queries. `SetWorkingRanges`
 * resets that memory and sets the domain length by which `SeedFor` judges nearness.
 */
#include "sweep/coupling/intersection_coupling.h"

#include <cmath>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/intersection_chain_surface.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/numerics/solver/roots.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn {

namespace {

// Marks a guide with no remembered solution. At w = 0.3 the distance to it is 999999.3, so
// `SeedFor` refuses the seed for any domain shorter than about two million.
constexpr double kNoParam = -999999.0;
// Stored in `_PlaneParam` when the plane comes from an axis without a w; `_PlaneParamSet` is false
// then and is what tells the two cases apart.
constexpr double kAxisWithoutParam = -777777.0;

}  // namespace

// An error raised while the planes and intersectors are built does not leave the constructor: it
// is cloned into `error`, and the object exists with what was built so far. On success `error` is
// left as the caller passed it, so it should be null beforehand.
QelFrFIntersectionCoupling::QelFrFIntersectionCoupling(const QelFrFObject& owner,
                                                       const QelList<QelFrFCompositeCurve*>* guides,
                                                       QelFrFMovingFrame* frame, int ownsGuides,
                                                       std::unique_ptr<QelError>& error)
    : QelFrFCouplingCx2(owner, guides), _Tolerance(GetTolerance()) {
  SetOwnsGuides(ownsGuides != 0);
  if (frame == nullptr) {
    // A local owner carries the configuration and level for the creation of the frame, so the
    // coupling's own settings stay as they are.
    QelFrFObject temporary(Factory(), nullptr);
    temporary.SetSoftwareConfiguration(GetSoftwareConfiguration(),
                                       QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV6);
    _MovingFrame = CreateOrthoMovingFrame(temporary, GetGuide(0), 1);
    // Only a frame made here is removed by the destructor; one passed in stays with the caller and
    // must outlive the coupling.
    _OwnsMovingFrame = _MovingFrame != nullptr;
  } else {
    _MovingFrame = frame;
  }
  _LengthParametrization =
      _MovingFrame != nullptr &&
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_IntersectionCoupling_LengthParametrization;
  const int n = GetNbGuides();
  _LastSolutions.assign(n, QelFrFCCvParam());
  _LastSolutionParams.assign(n, kNoParam);
  _HasLastSolution.assign(n, false);
  _Intersectors.resize(n);
  try {
    QelGeoFactory* factory = Factory();
    std::unique_ptr<QelMathPlane> plane;
    if (_MovingFrame != nullptr)
      plane.reset(_MovingFrame->CreatePlane(
          GetVyrLevel() >= QelVyrVersionLevel_Sweep_Rule_INF_1 ? 0.5 : 0.0));
    if (plane && factory != nullptr) {
      // Both surfaces start on the same plane. Each takes a use count here, which
      // `SafeRemoveGeometry` gives back in the destructor.
      for (QelPlane*& surface : _PlaneSurfaces) {
        surface = factory->CreatePlane(*plane);
        IncreaseUseCount(surface);
      }
    }
    for (int i = 0; i < n; ++i)
      _Intersectors[i] = std::make_unique<QelFrFIntersectionCcvSur>(
          factory, GetGuide(i), _PlaneSurfaces[_CurrentPlane], QelSkillAdvanced);
    // The projected choice stays on only if the frame has a spine plane; the plane itself is not
    // kept, just the answer.
    if (_ProjectedChoice && _MovingFrame != nullptr) {
      QelMathPlane spinePlane;
      _ProjectedChoice = _MovingFrame->GetSpinePlane(spinePlane) != 0;
    }
  } catch (const QelError& caught) {
    error = caught.Clone();
  }
}

QelFrFIntersectionCoupling::~QelFrFIntersectionCoupling() {
  if (_OwnsMovingFrame) Remove(_MovingFrame);
  // The intersectors refer to the plane surfaces, so they go before the surfaces are removed.
  _Intersectors.clear();
  ClearMappingRecord(_Mapping);
  for (QelFrFIntersectionMappingRecord& record : _DomainMappings) ClearMappingRecord(record);
  for (QelPlane*& surface : _PlaneSurfaces) {
    SafeRemoveGeometry(Factory(), surface);
    surface = nullptr;
  }
}

// ---- Use counts and removal ----

void QelFrFIntersectionCoupling::IncreaseUseCount(const QelGeometry* object,
                                                  std::unique_ptr<QelError>* error) {
  // A `QelError` never gets past this point: it is cloned for a caller that passed `error` and
  // dropped otherwise. The destructor relies on the same behaviour in `DecreaseUseCount`.
  try {
    QelVyrSpecialAccess::IncUseCount(object);
  } catch (const QelError& caught) {
    if (error != nullptr) *error = caught.Clone();
  }
}

void QelFrFIntersectionCoupling::DecreaseUseCount(const QelGeometry* object,
                                                  std::unique_ptr<QelError>* error) {
  try {
    QelVyrSpecialAccess::DecUseCount(object);
  } catch (const QelError& caught) {
    if (error != nullptr) *error = caught.Clone();
  }
}

// Null arguments are ignored, and an object that is no longer valid is only reported, since
// neither removal nor a count change can be made on it.
void QelFrFIntersectionCoupling::SafeRemoveGeometry(QelGeoFactory* factory,
                                                    const QelGeometry* object) {
  if (factory == nullptr || object == nullptr) return;
  if (QelVyrValidObject(object) == nullptr) {
    QelVyrOutput::GetOut()
        << "CAUTION: Lost geometry in QelFrFIntersectionCoupling_SafeRemoveGeometry" << '\n';
    return;
  }
  // The removal is requested while the use count is still held, so the object is still there when
  // the count is lowered.
  factory->Remove(object);
  DecreaseUseCount(object);
}

// ---- The plane ----

QelPlane* QelFrFIntersectionCoupling::GetPlaneSurface(bool raise) {
  QelPlane* surface = HeldPlaneSurface();
  // The flag is cleared once the recorded axis reaches the surface, so further calls for the same
  // section cost nothing. The intersectors must be set again too, because they may still hold the
  // other surface.
  if (surface != nullptr && _PlanePending) {
    _PlanePending = false;
    surface->SetPlane(
        QelMathPlane(_ProjectionAxis.GetOrigin(), _ProjectionAxis.GetThirdDirection()));
    for (std::unique_ptr<QelFrFIntersectionCcvSur>& intersector : _Intersectors)
      if (intersector) intersector->SetSurface(surface);
  }
  (void)raise;  // the validity test never raises, so there is no error to pass on
  return surface;
}

// Answers the surface of the current slot, without applying a pending axis. An empty or invalid
// slot is refilled with a default plane that the caller has to position; null comes back only
// without a factory.
QelPlane* QelFrFIntersectionCoupling::HeldPlaneSurface() {
  QelPlane*& surface = _PlaneSurfaces[_CurrentPlane];
  // A held surface stays valid, even when the factory marked it for removal.
  if (surface != nullptr && QelVyrValidObject(surface) != nullptr) return surface;
  if (Factory() == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  surface = Factory()->CreatePlane(QelMathPlane());
  IncreaseUseCount(surface);
  return surface;
}

// The plane surface and the intersectors take the axis on first need: a guide found by the
// spine's own mapping reads neither, and most sections are found so.
void QelFrFIntersectionCoupling::SetPlaneFromAxis(const QelMathAxis& axis, const double* w) {
  // Only records the axis. Two calls in a row with no read of the surface between them simply
  // replace the first axis, which is never written to a surface.
  _PlaneParamSet = w != nullptr;
  _PlaneParam = w != nullptr ? *w : kAxisWithoutParam;
  if (_FrameOrigin) {
    *_FrameOrigin = axis.GetOrigin();
  } else {
    _FrameOrigin = std::make_unique<QelMathPoint>(axis.GetOrigin());
  }
  // The slot alternates 0, 1, 0, so the surface used for the previous section is not the one moved
  // next.
  _CurrentPlane = 1 - _CurrentPlane;
  _ProjectionAxis = axis;
  _ProjectionPlaneStale = true;
  _PlanePending = true;
}

// Built on first need: most sections choose among intersections by continuity alone.
const QelMathPlane& QelFrFIntersectionCoupling::ProjectionPlane() {
  // Valid for the latest axis only: `SetPlaneFromAxis` marks it stale, and the returned reference
  // shows the new plane after the next rebuild.
  if (_ProjectionPlaneStale) {
    _ProjectionPlane =
        QelMathPlane(_ProjectionAxis.GetOrigin(), _ProjectionAxis.GetFirstDirection(),
                     _ProjectionAxis.GetThirdDirection());
    _ProjectionPlaneStale = false;
  }
  return _ProjectionPlane;
}

// Does not touch `_CurrentParam`; each caller sets it to the same w itself. Without a frame the
// previous plane remains.
void QelFrFIntersectionCoupling::SetPlaneAt(double w) {
  if (_MovingFrame == nullptr) {
    QelVyrnull();
    return;
  }
  QelMathAxis axis;
  _MovingFrame->GetAxisSystem(w, axis);
  SetPlaneFromAxis(axis, &w);
}

// Prepares the intersector of guide i for w, ready for `Run`. The caller checks the index, the
// frame and the intersector first, since none is tested here. The comparison with `_CurrentParam`
// is exact, so even a tiny change of w moves the plane.
QelFrFIntersectionCcvSur* QelFrFIntersectionCoupling::GetGuideIntersector(int i, double w) {
  const bool switched = w != _CurrentParam;
  // This must come before the slot changes: afterwards `GetPlaneSurface` would write the pending
  // axis to the other surface.
  if (switched && _PlanePending) GetPlaneSurface(false);  // the plane being left takes its axis
  if (switched) _CurrentPlane = 1 - _CurrentPlane;
  QelPlane* surface = GetPlaneSurface(!switched);
  if (switched && surface != nullptr) {
    QelMathAxis axis;
    _MovingFrame->GetAxisSystem(w, axis);
    surface->SetPlane(QelMathPlane(axis.GetOrigin(), axis.GetThirdDirection()));
  }
  _CurrentParam = w;
  if (switched) {
    for (std::unique_ptr<QelFrFIntersectionCcvSur>& intersector : _Intersectors)
      if (intersector) intersector->SetSurface(surface);
  } else if (_Intersectors[i]) {
    _Intersectors[i]->SetSurface(surface);
  }
  return _Intersectors[i].get();
}

// Going through `GetPlaneSurface` applies a pending axis first, so the answer matches the last
// recorded section; without a surface it is a default plane.
void QelFrFIntersectionCoupling::GetPlane(QelMathPlane& plane) {
  QelPlane* surface = GetPlaneSurface(true);
  plane = surface != nullptr ? surface->GetPlane() : QelMathPlane();
}

// ---- Entry points ----

double QelFrFIntersectionCoupling::ComputeMapping() {
  if (_MovingFrame == nullptr) {
    QelVyrnull();
    return 0.0;
  }
  // The length is asked of the frame once and then reused, so a later change of the frame's length
  // does not show here.
  if (!_FrameLengthKnown) {
    _FrameLength = _MovingFrame->GetParameterLength();
    _FrameLengthKnown = true;
  }
  return _FrameLength;
}

// The frame and the base class are kept on the same index, as `CurrentDomain` prefers the frame's
// index and reads the base's only for a frame without domains.
void QelFrFIntersectionCoupling::SetCurrentDomain(int d) {
  if (_MovingFrame != nullptr && _MovingFrame->GetNbDomains() > 0)
    _MovingFrame->SetCurrentDomain(d);
  QelFrFCouplingCx2::SetCurrentDomain(d);
}

// Below that level, and without `force`, this returns normally, so every caller needs a result to
// give after the call.
void QelFrFIntersectionCoupling::ThrowNoIntersection(bool force) const {
  if (force || GetVyrLevel() >= QelVyrVersionLevel_Sweep_NoInternalThrow)
    throw QelGeoOpInError("GeoOpInSweepNoIntersectionWithGuides_ERR_3002", "QelGeometricOperators");
}

// The limit is strict and relative to the domain. With a length of 1 and a last solution at 0.4, w
// = 0.8 is seeded (0.4 < 0.5) but w = 0.95 is not (0.55).
bool QelFrFIntersectionCoupling::SeedFor(int i, double w) const {
  return std::abs(w - _LastSolutionParams[i]) < 0.5 * _DomainLength;
}

// Works from a position on the spine instead of a w, hence the null parameter for the plane, and
// always asks for a seed. True does not prove that all guides were met: below the level at which
// `ThrowNoIntersection` throws, a miss also ends in true.
bool QelFrFIntersectionCoupling::EvalAllGuides(const QelFrFCCvParam& spinePosition,
                                               QelFrFCCvParam* positions) {
  if (_MovingFrame == nullptr) {
    QelVyrnull();
    return false;
  }
  QelMathAxis axis;
  _MovingFrame->GetAxisSystemAtCcvParam(spinePosition, axis);
  SetPlaneFromAxis(axis, nullptr);
  // The plane is not that of the current w: only the intersection answers for it.
  int missed = -1;
  for (int i = 0; i < GetNbGuides(); ++i) {
    bool notFound = true;
    if (!ComputeGuideParam(i, true, notFound, positions[i], true) && missed < 0) missed = i;
  }
  // Raised after the loop, so every guide has been searched by then.
  if (missed >= 0) ThrowNoIntersection(false);
  return true;
}

bool QelFrFIntersectionCoupling::EvalGuide(const QelFrFCCvParam& spinePosition, int i,
                                           QelFrFCCvParam& position) {
  if (_MovingFrame == nullptr || !IsGuideIndex(i)) {
    QelVyrnull();
    return false;
  }
  QelMathAxis axis;
  _MovingFrame->GetAxisSystemAtCcvParam(spinePosition, axis);
  SetPlaneFromAxis(axis, nullptr);
  bool notFound = true;
  // Unlike `EvalAllGuides`, this search asks for no seed.
  const bool found = ComputeGuideParam(i, false, notFound, position, true);
  if (!found) ThrowNoIntersection(false);
  return found || GetVyrLevel() < QelVyrVersionLevel_Sweep_NoInternalThrow;
}

// Reports a miss by its result alone and leaves raising the error to the callers. An invalid index
// returns before the plane moves and leaves `out` unchanged.
bool QelFrFIntersectionCoupling::EvaluateAt(double w, int i, QelFrFCCvParam& out) {
  if (!IsGuideIndex(i)) {
    QelVyrnull();
    return false;
  }
  SetPlaneAt(w);
  const bool seed = SeedFor(i, w);
  _CurrentParam = w;
  bool notFound = true;
  return ComputeGuideParam(i, seed, notFound, out);
}

// A given axis spares the frame a second evaluation; it must be the frame's axis at this w, which
// is not checked.
bool QelFrFIntersectionCoupling::EvaluateAllAt(double w, QelFrFCCvParam* out,
                                               const QelMathAxis* axis) {
  if (axis != nullptr) {
    SetPlaneFromAxis(*axis, &w);
  } else {
    SetPlaneAt(w);
  }
  _CurrentParam = w;
  bool all = true;
  for (int i = 0; i < GetNbGuides(); ++i) {
    bool notFound = true;
    if (!ComputeGuideParam(i, SeedFor(i, w), notFound, out[i])) {
      // Only the first miss calls this. If it throws, the remaining guides are not searched;
      // otherwise the loop goes on and the result is false.
      if (all) ThrowNoIntersection(false);
      all = false;
    }
  }
  return all;
}

bool QelFrFIntersectionCoupling::EvalGuideWithDerivatives(double w, int i, QelFrFCCvParam& position,
                                                          double* first, double* second) {
  QelFrFCCvParam found;
  const bool answered = EvaluateAt(w, i, found);
  // A negative index means no curve was found, so the caller's own index is kept, while the
  // parameter is copied in either case.
  if (found.GetCurveIndex() >= 0) position.SetCurveIndex(found.GetCurveIndex());
  position.SetCrvParam(found.GetCrvParam());
  if (answered) position.SetValue(w);
  if (!answered) ThrowNoIntersection(false);  // below the level the search goes on as found
  if (first == nullptr) return true;
  // Guides count from 1 in this call because 0 stands for all of them, as
  // `EvalAllGuidesWithDerivatives` passes it: guide 0 goes in as 1.
  return ComputeGuideDerivatives(i + 1, w, &position, first, second);
}

bool QelFrFIntersectionCoupling::EvalAllGuidesWithDerivatives(double w, QelFrFCCvParam* positions,
                                                              double* first, double* second) {
  EvaluateAllAt(w, positions);
  if (first == nullptr) return true;
  return ComputeGuideDerivatives(0, w, positions, first, second);
}

// Adds every crossing in the working domain to `positions` without emptying it first. Each is a
// new object stamped with w, and this method does not delete it. False means no crossing as well
// as bad input.
bool QelFrFIntersectionCoupling::GetAllCcvParamsOnGuide(double w, int i, QelRawCollPV& positions) {
  if (i < 0 || i >= GetNbGuides()) return false;
  if (_MovingFrame == nullptr || !_Intersectors[i]) {
    QelVyrnull();
    return false;
  }
  QelFrFIntersectionCcvSur* intersector = GetGuideIntersector(i, w);
  intersector->Run();
  intersector->BeginningPoint();
  bool any = false;
  while (intersector->NextPointInDomain()) {
    const QelFrFCCvParam position = intersector->GetCcvParam();
    positions.Append(new QelFrFCCvParam(position.GetCurveIndex(), position.GetCrvParam(), w));
    any = true;
  }
  return any;
}

bool QelFrFIntersectionCoupling::GetCcvParamOnGuide(double w, int i, QelFrFCCvParam& position,
                                                    const QelMathPoint* nearPoint) {
  // Without a near point the usual search decides; this path leaves the value of `position` alone,
  // whereas the other one sets it to w.
  if (nearPoint == nullptr) {
    int curve = -1;
    QelCrvParam param;
    const bool found = GetCrvParamOnGuide(w, i, curve, param);
    position.SetCurveIndex(curve);
    position.SetCrvParam(param);
    return found;
  }
  if (!IsGuideIndex(i) || _MovingFrame == nullptr || !_Intersectors[i]) {
    QelVyrnull();
    return false;
  }
  QelFrFIntersectionCcvSur* intersector = GetGuideIntersector(i, w);
  intersector->Run();
  intersector->BeginningPoint();
  QelFrFCCvParam nearest;
  const bool found =
      intersector->GetNearestPoint(*nearPoint, nearest) == QelFrFIntersectionCcvSur_OnDomain;
  // The chosen crossing becomes the guide's last solution, so later queries near w can continue
  // from it. Below this level the nearest point is accepted even when it is not reported on the
  // domain.
  if (found || GetVyrLevel() < QelVyrVersionLevel_Sweep_NoInternalThrow) {
    _LastSolutions[i] = nearest;
    _LastSolutionParams[i] = w;
    position = QelFrFCCvParam(nearest.GetCurveIndex(), nearest.GetCrvParam(), w);
    return true;
  }
  ThrowNoIntersection(false);
  return false;
}

// The variant for callers that expect misses: it does not call `ThrowNoIntersection`, as
// `GetCrvParamOnGuide` does, and passes the search's own flag out through `notFound`, which may be
// null.
bool QelFrFIntersectionCoupling::TryGetCrvParamOnGuide(double w, int i, unsigned char* notFound,
                                                       int& curve, QelCrvParam& param) {
  if (!IsGuideIndex(i)) {
    QelVyrnull();
    return false;
  }
  SetPlaneAt(w);
  _CurrentParam = w;
  QelFrFCCvParam out;
  bool missing = true;
  const bool found = ComputeGuideParam(i, SeedFor(i, w), missing, out);
  if (notFound != nullptr) *notFound = missing ? 1 : 0;
  curve = out.GetCurveIndex();
  param = out.GetCrvParam();
  return found;
}

bool QelFrFIntersectionCoupling::GetCrvParamOnGuide(double w, int i, int& curve,
                                                    QelCrvParam& param) {
  QelFrFCCvParam out;
  const bool found = EvaluateAt(w, i, out);
  curve = out.GetCurveIndex();
  param = out.GetCrvParam();
  if (!found) ThrowNoIntersection(false);
  return found;
}

void QelFrFIntersectionCoupling::GetCcvParamsOnAllGuides(double w, QelFrFCCvParam* positions) {
  // The axis is a filler: with a null frame it is never read.
  GetCcvParamsOnAllGuidesInAxis(w, nullptr, QelMathAxis(), positions);
}

void QelFrFIntersectionCoupling::GetCcvParamsOnAllGuidesInAxis(double w,
                                                               const QelFrFMovingFrame* frame,
                                                               const QelMathAxis& axis,
                                                               QelFrFCCvParam* positions) {
  // Two guides, the common case, are evaluated without allocation.
  QelFrFCCvParam few[2];
  std::vector<QelFrFCCvParam> many(GetNbGuides() > 2 ? GetNbGuides() : 0);
  QelFrFCCvParam* out = GetNbGuides() > 2 ? many.data() : few;
  // The axis is used only if it comes from this coupling's own frame, compared by address; for
  // another frame, the own frame is evaluated at w instead.
  const bool ownFrame = frame != nullptr && frame == _MovingFrame;
  EvaluateAllAt(w, out, ownFrame ? &axis : nullptr);
  for (int i = 0; i < GetNbGuides(); ++i) {
    positions[i].SetCurveIndex(out[i].GetCurveIndex());
    positions[i].SetCrvParam(out[i].GetCrvParam());
    positions[i].SetValue(w);
  }
}

void QelFrFIntersectionCoupling::GetCrvParamsOnAllGuides(double w, int* curves,
                                                         QelCrvParam* params) {
  QelFrFCCvParam few[2];
  std::vector<QelFrFCCvParam> many(GetNbGuides() > 2 ? GetNbGuides() : 0);
  QelFrFCCvParam* out = GetNbGuides() > 2 ? many.data() : few;
  EvaluateAllAt(w, out);
  // Copied whatever `EvaluateAllAt` answered, so below the throwing level a missed guide hands
  // over what its search left in `out`.
  for (int i = 0; i < GetNbGuides(); ++i) {
    curves[i] = out[i].GetCurveIndex();
    params[i] = out[i].GetCrvParam();
  }
}

void QelFrFIntersectionCoupling::SetContinuationMode(unsigned char on) {
  // Leaving the mode forgets which guides had a solution, so that a later start does not continue
  // from old ones. Switching it on prepares nothing here; the mapping is prepared by the next
  // `SetWorkingRanges`.
  if (_ContinuationMode && !on) {
    _HasLastSolution.assign(_HasLastSolution.size(), false);
    _ContinuationMode = false;
    return;
  }
  _ContinuationMode = on != 0;
}

// The inverse query: the point at `param` on the guide's curve is projected back onto the frame to
// get w. `w` may be overwritten even when the answer is false.
bool QelFrFIntersectionCoupling::GetCouplingParam(int i, int curve, const QelCrvParam& param,
                                                  double& w) {
  const QelFrFCompositeCurve* guide = GetGuide(i);
  if (_MovingFrame == nullptr || Factory() == nullptr || guide == nullptr ||
      guide->GetCurve(curve) == nullptr) {
    QelVyrnull();
    return false;
  }
  const QelMathPoint point = guide->GetCurve(curve)->EvalPoint(param);
  if (GetVyrLevel() >= QelVyrVersionLevel_SweepDraft_FastProject && _MovingFrame->IsOfType(3)) {
    w = 0.0;
    return QelProjectPointOnFrame(_MovingFrame, Factory(), point, w, nullptr) == 1;
  }
  int ok = 0;
  w = _MovingFrame->ProjectPointSingleParam(Factory(), point, ok);
  return ok != 0;
}

// ---- Domains and working ranges ----

QelFrFIntersectionCoupling::DomainView QelFrFIntersectionCoupling::CurrentDomain() const {
  DomainView view;
  if (_MovingFrame != nullptr && _MovingFrame->GetNbDomains() > 0) {
    view.count = _MovingFrame->GetNbDomains();
    // An index outside the frame's domains is brought to the nearest one: with 3 domains, 5
    // becomes 2 and -1 becomes 0.
    view.index = std::clamp(_MovingFrame->GetCurrentDomain(), 0, view.count - 1);
    view.interval = *_MovingFrame->GetDomain(view.index);
    return view;
  }
  // `GetParamRange` is not const, hence the cast. The range is used only when neither the frame
  // nor the base class has domains.
  const double* range = const_cast<QelFrFIntersectionCoupling*>(this)->GetParamRange();
  if (GetNbDomains() > 0 && GetDomains() != nullptr) {
    view.count = GetNbDomains();
    view.index = std::clamp(GetCurrentDomain(), 0, view.count - 1);
    view.interval = GetDomains()[view.index];
    return view;
  }
  view.interval = QelMathInterval(range[0], range[1]);
  return view;
}

void QelFrFIntersectionCoupling::SetWorkingRanges(const int* lowCurves, const int* highCurves) {
  QelFrFCouplingCx2::SetWorkingRanges(lowCurves, highCurves);
  for (int i = 0; i < GetNbGuides(); ++i) {
    // Without high curves each guide works on its low curve alone; without low curves the
    // intersectors keep their former domain.
    if (_Intersectors[i] && lowCurves != nullptr)
      _Intersectors[i]->SetWorkingDomain(lowCurves[i], highCurves ? highCurves[i] : lowCurves[i]);
    _HasLastSolution[i] = false;
  }
  // Makes the next query at the former w count as a move in `GetGuideIntersector`, so the plane is
  // set again.
  _CurrentParam = -1.0;
  const DomainView domain = CurrentDomain();
  // Must be set before any search that seeds, since `SeedFor` takes half of it as its limit.
  _DomainLength = domain.interval.GetEnd() - domain.interval.GetStart();
  if (GetVyrLevel() >= QelVyrVersionLevel_SweepLoft_NewIntersectionCoupling && _MovingFrame) {
    const double start = domain.interval.GetStart();
    _CurrentParam = start;
    SetPlaneAt(start);
    for (int i = 0; i < GetNbGuides(); ++i) {
      // Order 0 gives the guide no starting solution. Order 1 starts it at the low end of its
      // working curve, any other order at the high end.
      const int order = GetGuideDomainOrder(i);
      if (order == 0 || GetGuide(i) == nullptr) continue;
      const int curve = GetWorkingCurve(i);
      _LastSolutions[i] =
          QelFrFCCvParam(curve, GetGuide(i)->GetCurveExtremityParam(curve, order == 1 ? 0 : 1));
      // Ties the starting solution to the domain's start: on a domain from 0 to 2, searches at w
      // below 1 are seeded with it.
      _LastSolutionParams[i] = start;
      _HasLastSolution[i] = true;
    }
  }
  // Comes last, so that the mapping is prepared with the new ranges, domain length and starting
  // solutions in place.
  if (_ContinuationMode) PrepareMapping(true);
}

// Null for an index out of range. The pointer leads into `_DomainMappings`, so it must not be kept
// across a change of that vector.
const QelFrFIntersectionMappingRecord* QelFrFIntersectionCoupling::GetDomainMappingRecord(
    int d) const {
  return d >= 0 && d < static_cast<int>(_DomainMappings.size()) ? &_DomainMappings[d] : nullptr;
}

}  // namespace galvorn
