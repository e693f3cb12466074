/*
 * Evaluates a sweep's spine and the axis systems, planes and transformations placed along it, all
 * by one frame parameter w. A w becomes a curve and its parameter through either a coupling or a
 * lazily built spine mapping; EvalSpine then reads the curve itself, or the smoothed one, and
 * caches the result for that w. Domains, set first and then selected, decide which curve is read
 * near their ends. Axis queries go through ComputeAxisSystem, and the result is checked for
 * dependent directions. The frame counts references on its spine and smoothed curves, and tracks
 * separately whether it owns the mapping.
 */
#include "sweep/frame/moving_frame_common.h"

#include <algorithm>
#include <cmath>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/coupling.h"

namespace galvorn {

namespace {

// This key and catalogue serve all the throws for dependent directions: in SetPlaneOfDirections,
// ReportDegenerateAxis and ComputeVectorialProduct.
constexpr const char* kColinearDirections = "TopOpInSweepColinearDirectionsInMF_ERR_7077";
constexpr const char* kTopologicalCatalog = "QelTopologicalOperators";

// True when exactly one of the two levels reaches the precise mapping, in either direction. A
// change that stays on one side gives false, and a mapping already built can be kept.
bool CrossesPreciseMappingLevel(int before, int after) {
  return (before >= QelVyrVersionLevel_Sweep_PreciseCCVMapping) !=
         (after >= QelVyrVersionLevel_Sweep_PreciseCCVMapping);
}

// The factory that holds the spine's first curve.
QelGeoFactory* FactoryOfSpine(const QelFrFCompositeCurve* spine) {
  // A null spine, an empty one and a null first curve all give a null factory.
  if (!spine || spine->GetNumberOfCurves() < 1) return nullptr;
  const QelCurve* curve = spine->GetCurve(0);
  return curve ? curve->GetFactory() : nullptr;
}

}  // namespace

// ---- Construction ----

void QelFrFMovingFrameCx2::InitFrameMembers() {
  // Guide numbers start at 1 here, and the coupling is handed _DominantGuide - 1. So 1 means its
  // guide 0, and 0 is passed on as -1.
  _DominantGuide =
      GetVyrLevel() >=
              QelVyrVersionLevel_Sweep_Interpol_QualitySegment_CheckAll_BelowTolOverThreshold
          ? 1
          : 0;
}

// The frame shares the caller's spine and takes a reference on it, which the destructor gives
// back. Without a spine the null is reported and the frame is left with none; its factory then
// comes from the model alone.
QelFrFMovingFrameCx2::QelFrFMovingFrameCx2(const QelFrFObject& model,
                                           const QelFrFCompositeCurve* spine)
    : QelFrFMovingFrame(model) {
  InitFrameMembers();
  _Spine = const_cast<QelFrFCompositeCurve*>(spine);
  _Factory = model.GetFactory(0);
  if (!_Factory) _Factory = FactoryOfSpine(spine);
  _OwnsMapping = false;
  if (!spine) {
    QelVyrnull();
    return;
  }
  spine->AddRef();
  QelSoftwareConfiguration* spineConfiguration = spine->GetSoftwareConfiguration();
  // From this level on the spine's configuration replaces the one taken from the model.
  if (spineConfiguration && ::galvorn::GetVyrLevel(spineConfiguration) >=
                                QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4) {
    const int before = GetVyrLevel();
    QelFrFObject::SetSoftwareConfiguration(spineConfiguration);
    // The level decides which kind of mapping GetSpineMapping builds. The reset also clears
    // _MappingEnabled, so the enabling call has to come after it.
    if (CrossesPreciseMappingLevel(before, GetVyrLevel())) {
      ResetSpineMapping();
      EnableSpineMapping();
    }
  }
}

QelFrFMovingFrameCx2::QelFrFMovingFrameCx2(const QelFrFObject& model) : QelFrFMovingFrame(model) {
  InitFrameMembers();
}

// Copies the settings, domains and smoothing results. What is shared gets a reference of its own,
// and what is owned is duplicated or left to be built again. The order matters where a later step
// overwrites what an earlier one may have reset.
QelFrFMovingFrameCx2::QelFrFMovingFrameCx2(const QelFrFMovingFrameCx2& model)
    : QelFrFMovingFrame(model) {
  InitFrameMembers();
  _OwnsSpine = model._OwnsSpine;
  _OwnsMapping = model._OwnsMapping;
  _Type = model._Type;
  QelSoftwareConfiguration* configuration = model.GetSoftwareConfiguration();
  if (configuration && ::galvorn::GetVyrLevel(configuration) >=
                           QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4) {
    // This may reset and re-enable the mapping, so it runs before the mapping members get their
    // final values below.
    SetSoftwareConfiguration(configuration);
  }

  _Spine = model._Spine && _OwnsSpine ? CreateCompositeCurve(model._Spine) : model._Spine;
  // Equal pointers mean the chain is shared, and the copy needs its own reference for the
  // destructor to release. A chain made by CreateCompositeCurve gets no extra one.
  if (_Spine && _Spine == model._Spine) _Spine->AddRef();
  _SpineClass = model._SpineClass;
  if (_SpineClass == kPlanar) _SpinePlane = model._SpinePlane;

  // A shared mapping must outlive the copy: only the precise one that the spine caches does. Any
  // other is its owner's, so the copy builds its own.
  if (!_OwnsMapping && model._SpineMapping &&
      (!_Spine || _Spine->GetMapping(0) != model._SpineMapping)) {
    _OwnsMapping = true;
  }
  // An owning copy starts with no mapping, and GetSpineMapping builds one at the first request.
  if (_OwnsMapping) {
    _SpineMapping = nullptr;
    _MappingEnabled = true;
  } else {
    _SpineMapping = model._SpineMapping;
    _MappingEnabled = model._MappingEnabled;
  }

  // GetViewingDirection may run the spine analysis and store its result in the model, so copying
  // can change a frame passed as const.
  const QelMathDirection* viewing = const_cast<QelFrFMovingFrameCx2&>(model).GetViewingDirection();
  if (viewing) _ViewingDirection = std::make_unique<QelMathDirection>(*viewing);
  _UserViewingDirection = model._UserViewingDirection;

  // The two bounds are copied into an array of the copy's own.
  if (model._MovingDomain) SetMovingDomain(model._MovingDomain.get());
  _NbDomains = model._NbDomains;
  _Domains = model._Domains;
  // The index arrays are taken together or not at all, as GetCcvParam and ForcedCurve look at the
  // low one before they index.
  if (!model._CrvIndexLow.empty() && !model._CrvIndexHigh.empty()) {
    _CrvIndexLow = model._CrvIndexLow;
    _CrvIndexHigh = model._CrvIndexHigh;
  }

  _CurrentDomain = model._CurrentDomain;
  _DomainSelected = model._DomainSelected;
  _InnerLow = model._InnerLow;
  _InnerHigh = model._InnerHigh;
  _DomainLow = model._DomainLow;
  _DomainHigh = model._DomainHigh;
  _UseCouplingParameter = model._UseCouplingParameter;
  _UseCoupling = model._UseCoupling;
  _Coupling = model._Coupling;
  // This replaces the value that InitFrameMembers chose at the start of the constructor.
  _DominantGuide = model._DominantGuide;
  _Factory = model._Factory;
  _SmoothingMode = model._SmoothingMode;
  _SmoothingType = model._SmoothingType;
  _SmoothingStatus = model._SmoothingStatus;
  _SmoothingValue = model._SmoothingValue;
  _SmoothedSpine = model._SmoothedSpine;
  _SmoothedTangent = model._SmoothedTangent;
  _SmoothedCurveIndices = model._SmoothedCurveIndices;
  _SmoothedOffsets = model._SmoothedOffsets;
  if (model._ExtrapolatedVertices) {
    _ExtrapolatedVertices = std::make_unique<QelRawCollint>(*model._ExtrapolatedVertices);
  }
  // The copy holds references of its own, and never removes the model's curves.
  if (_SmoothingStatus == kDone) {
    if (_SmoothedSpine) _SmoothedSpine->AddRef();
    if (_SmoothedTangent) _SmoothedTangent->AddRef();
  } else {
    // Curves of an unfinished smoothing carry no reference for the copy. Dropping the pointers
    // keeps the destructor from releasing them.
    _SmoothedSpine = nullptr;
    _SmoothedTangent = nullptr;
  }
}

QelFrFMovingFrameCx2::~QelFrFMovingFrameCx2() {
  InvalidateCache();
  _ViewingDirection.reset();
  // A mapping that is not owned belongs to another holder and is left alone. An owned one goes
  // before the spine it was built on is released.
  if (_OwnsMapping && _SpineMapping) PrivRemove(_SpineMapping);
  _SpineMapping = nullptr;
  // A chain that the frame copied has no other holder, so releasing it ends it.
  if (_Spine) ReleaseCompositeCurve(_Spine);
  _MovingDomain.reset();
  ClearDomains();
  _Factory = nullptr;
  ClearSmoothingResults();
  _SmoothingMode = 0;
  _SmoothingValue = -1.0;
}

// ---- Small operations ----

const QelTolerance& QelFrFMovingFrameCx2::FrameTolerance() const {
  return QelToleranceOf(_Factory);
}

// Comparing the level before and after keeps a mapping that still suits the new configuration; it
// is rebuilt only when the precise mapping is switched on or off.
void QelFrFMovingFrameCx2::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  const int before = GetVyrLevel();
  QelFrFObject::SetSoftwareConfiguration(configuration);
  if (CrossesPreciseMappingLevel(before, GetVyrLevel())) {
    ResetSpineMapping();
    EnableSpineMapping();
  }
}

void QelFrFMovingFrameCx2::SetFactory(QelGeoFactory* factory) {
  _Factory = factory;
  QelFrFObject::SetFactory(factory);
}

void QelFrFMovingFrameCx2::SetViewingDirection(const QelMathDirection& direction) {
  // The check comes ahead of every change to the frame, the cache included.
  QelRequireFinite(direction, "direction", QelInputErrorClass::kOperator);
  InvalidateCache();
  _ViewingDirection = std::make_unique<QelMathDirection>(QelMathDirection::FromRaw(direction));
  // Marks the direction as the caller's: SetCcvMasterGuide then keeps it for a new spine, and
  // GetMovingFrameStruct hands it out.
  _UserViewingDirection = true;
}

// The first request runs the spine analysis. The pointer stays owned by the frame and ends when
// the direction is replaced or dropped.
const QelMathDirection* QelFrFMovingFrameCx2::GetViewingDirection() {
  if (!_ViewingDirection) ComputeViewingDirection();
  return _ViewingDirection.get();
}

// out receives a copy, while the returned pointer is the frame's own direction. On a null return
// out is unchanged.
const QelMathDirection* QelFrFMovingFrameCx2::CopyViewingDirection(int /*domainNumber*/,
                                                                   QelMathDirection& out) {
  const QelMathDirection* direction = GetViewingDirection();
  if (!direction) {
    QelVyrnull();
    return nullptr;
  }
  out = *direction;
  return direction;
}

QelMovingFrameStruct QelFrFMovingFrameCx2::GetMovingFrameStruct() {
  QelMovingFrameStruct description;
  switch (_Type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
      description.type = _Type;
      break;
    case -1:
      qelvyrerror();
      description.type = -1;
      break;
    default:
      // A type such as 6 ends here: it is reported, and the description says 2 in its place.
      qelvyrerror();
      description.type = 2;
      break;
  }
  // A direction that the frame computed itself is not passed on; only a user's is.
  if (_UserViewingDirection) description.viewingDirection = _ViewingDirection.get();
  return description;
}

void QelFrFMovingFrameCx2::SetSmoothingMode(int mode) {
  InvalidateCache();
  _SmoothingMode = mode;
}

// Null drops the cached evaluation and keeps the present domain. The bounds are stored in the
// order given, without sorting.
void QelFrFMovingFrameCx2::SetMovingDomain(const double* lowHigh) {
  if (lowHigh != nullptr) {
    QelRequireFinite(lowHigh[0], "lowHigh", QelInputErrorClass::kOperator);
    QelRequireFinite(lowHigh[1], "lowHigh", QelInputErrorClass::kOperator);
  }
  InvalidateCache();
  if (!lowHigh) return;
  if (!_MovingDomain) _MovingDomain = std::make_unique<double[]>(2);
  _MovingDomain[0] = lowHigh[0];
  _MovingDomain[1] = lowHigh[1];
}

// Null for an index out of range. The pointer leads into _Domains, so a later SetDomains or
// ClearDomains makes it invalid.
const QelMathInterval* QelFrFMovingFrameCx2::GetDomain(int i) const {
  if (i < 0 || i >= _NbDomains || _Domains.empty()) return nullptr;
  return &_Domains[i];
}

// The frame goes over to coupling mode even for a null coupling; GetCcvParam and GetFrameParam
// then report the null.
void QelFrFMovingFrameCx2::SetCoupling(QelFrFCoupling* coupling) {
  InvalidateCache();
  _Coupling = coupling;
  _UseCoupling = true;
}

void QelFrFMovingFrameCx2::UseCouplingParameter() {
  _UseCouplingParameter = true;
  _UseCoupling = true;
  if (GetVyrLevel() >=
      QelVyrVersionLevel_Sweep_Interpol_QualitySegment_CheckAll_BelowTolOverThreshold) {
    // With 0 the calls to the coupling pass -1 instead of the index of a guide.
    _DominantGuide = 0;
  }
}

void QelFrFMovingFrameCx2::SetExtrapolatedVertices(const QelRawCollint* vertices) {
  _ExtrapolatedVertices.reset();
  if (vertices) _ExtrapolatedVertices = std::make_unique<QelRawCollint>(*vertices);
}

// ---- Spine, domains, mapping ----

void QelFrFMovingFrameCx2::SetCcvMasterGuide(const QelFrFCompositeCurve* spine) {
  // Everything derived from the old spine goes: cache, computed direction, plane class, domains,
  // mapping, extrapolated vertices and smoothing. A new member that depends on the spine has to be
  // cleared here too.
  InvalidateCache();
  if (_ViewingDirection && !_UserViewingDirection) _ViewingDirection.reset();

  // The new reference is taken before the old one is released, so passing the present spine again
  // cannot end it in between.
  if (spine) spine->AddRef();
  if (_Spine) ReleaseCompositeCurve(_Spine);
  _Spine = const_cast<QelFrFCompositeCurve*>(spine);
  _SpineClass = kNotAnalysed;
  // The spine is now shared with the caller, so a copy of this frame will share it as well instead
  // of duplicating the chain.
  _OwnsSpine = false;

  ClearDomains();
  if (_OwnsMapping && _SpineMapping) PrivRemove(_SpineMapping);
  _SpineMapping = nullptr;
  // SpineOrdersAreSeparate recognises a mapping by its address. Clearing this avoids reusing the
  // old answer should a new mapping get the same address.
  _SeparateOrdersMapping = nullptr;
  EnableSpineMapping();
  _ExtrapolatedVertices.reset();
  if (_SmoothingMode != 0) {
    ClearSmoothingResults();
    SetSmoothingMode(0);
  }
}

// Leaves the frame with no domains: ForcedCurve then returns -1 and the mapping chooses the curve
// by itself.
void QelFrFMovingFrameCx2::ClearDomains() {
  _Domains.clear();
  _CrvIndexLow.clear();
  _CrvIndexHigh.clear();
  _NbDomains = 0;
  _DomainSelected = 0;
  _CurrentDomain = -1;
  _InnerLow = _InnerHigh = _DomainLow = _DomainHigh = 0.0;
}

void QelFrFMovingFrameCx2::ClearSmoothingResults() {
  for (QelFrFCompositeCurve** smoothed : {&_SmoothedSpine, &_SmoothedTangent}) {
    if (!*smoothed) continue;
    // Owned or shared, the last holder removes the smoothed curves from their factory.
    (*smoothed)->SetRemoveCurvesOnRelease(1);
    ReleaseCompositeCurve(*smoothed);
  }
  _SmoothedCurveIndices.RemoveAll();
  _SmoothedOffsets.RemoveAll();
  // With this status and both pointers empty, EvalSpine runs the smoothing again as soon as a
  // smoothing mode is set.
  _SmoothingStatus = kToDo;
}

// The mapping stays off afterwards: GetSpineMapping returns null until it is enabled again.
void QelFrFMovingFrameCx2::ResetSpineMapping() {
  if (_OwnsMapping && _SpineMapping) PrivRemove(_SpineMapping);
  _SpineMapping = nullptr;
  _SeparateOrdersMapping = nullptr;
  _MappingEnabled = false;
}

// Builds the mapping at the first request and keeps it. The result is null when there is no spine,
// or when the mapping is disabled and none was handed over.
QelFrFCompositeCurveMapping* QelFrFMovingFrameCx2::GetSpineMapping() {
  if (_MappingEnabled && !_SpineMapping && _Spine) {
    // A mapping built here is the frame's to remove, whatever the flag said before.
    _OwnsMapping = true;
    _SpineMapping = GetVyrLevel() >= QelVyrVersionLevel_Sweep_PreciseCCVMapping
                        ? CreatePreciseCompositeCurveMapping(_Spine)
                        : CreateDeprecatedUnpreciseCompositeCurveMapping(_Spine);
  }
  return _SpineMapping;
}

// True when each spine curve is a NURBS curve and neither coupling nor smoothing is in use. The
// scan over the curves is done once per mapping and its answer kept; the coupling, smoothing and
// spine tests run on each call.
bool QelFrFMovingFrameCx2::SpineOrdersAreSeparate() {
  if (_UseCoupling || _SmoothingMode != 0 || !_Spine) return false;
  const QelFrFCompositeCurveMapping* mapping = GetSpineMapping();
  if (!mapping) return false;
  if (mapping != _SeparateOrdersMapping) {
    _SeparateOrdersMapping = mapping;
    _SeparateOrders = true;
    for (int i = 0; i < _Spine->GetNumberOfCurves() && _SeparateOrders; ++i) {
      const QelCurve* curve = _Spine->GetCurve(i);
      // A null curve counts as a no, and the first no ends the loop.
      _SeparateOrders = curve && curve->GetType() == QelNurbsCurveType;
    }
  }
  return _SeparateOrders;
}

// Old domains go first, so an incomplete call (a null array or n below 1) leaves the frame with
// none. Each array must hold n entries, and they are copied.
void QelFrFMovingFrameCx2::SetDomains(const QelMathInterval* domains, int n, const int* crvIndexLow,
                                      const int* crvIndexHigh) {
  InvalidateCache();
  ClearDomains();
  if (!domains || !crvIndexLow || !crvIndexHigh || n < 1) return;
  _Domains.assign(domains, domains + n);
  _CrvIndexLow.assign(crvIndexLow, crvIndexLow + n);
  _CrvIndexHigh.assign(crvIndexHigh, crvIndexHigh + n);
  _NbDomains = n;
}

void QelFrFMovingFrameCx2::SetCurrentDomain(int i) {
  InvalidateCache();
  // An index out of range leaves the selection as it was, while -1 is accepted and means no
  // domain.
  if (i < -1 || i >= _NbDomains) return;
  _CurrentDomain = i;
  if (i == -1) return;
  _DomainSelected = 1;
  const double low = _Domains[i].GetStart();
  const double high = _Domains[i].GetEnd();
  _DomainLow = low;
  _DomainHigh = high;
  // A tenth of the domain at each end is set apart for ForcedCurve. For a domain from 0.2 to 0.7
  // the inner range runs from 0.25 to 0.65.
  _InnerLow = low + 0.1 * (high - low);
  _InnerHigh = high - 0.1 * (high - low);
}

// Names the spine curve to read close to a domain's ends, or -1 where the mapping may choose. With
// a domain from 0.2 to 0.7, w = 0.22 gives the low curve, 0.5 gives -1 and 0.68 the high curve.
int QelFrFMovingFrameCx2::ForcedCurve(double w) {
  if (_NbDomains < 1 || _CrvIndexLow.empty()) return -1;
  const int c = GetCurrentDomain();
  int forced = -1;
  if (w < _InnerLow) {
    forced = _CrvIndexLow[c];
  } else if (w > _InnerHigh) {
    forced = _CrvIndexHigh[c];
  }
  // Forcing a curve before SetCurrentDomain has selected a domain is reported, but the curve is
  // still returned.
  if (forced >= 0 && !_DomainSelected) qelvyrerrordebugoneshotormore();
  return forced;
}

// ---- Conversions between w and spine positions ----

void QelFrFMovingFrameCx2::GetCcvParam(double w, QelFrFCCvParam& position) {
  // In coupling mode the mapping and the domains are not consulted at all.
  if (_UseCoupling) {
    if (!_Coupling) {
      QelVyrnull();
      return;
    }
    int curve = -1;
    QelCrvParam param;
    _Coupling->GetCrvParamOnGuide(w, _DominantGuide - 1, curve, param);
    // Without a valid curve the position keeps the index it had, and only its parameter changes.
    if (curve >= 0) position.SetCurveIndex(curve);
    position.SetCrvParam(param);
    return;
  }
  QelFrFCompositeCurveMapping* mapping = GetSpineMapping();
  if (!mapping) {
    QelVyrnull();
    return;
  }
  int curve = -1;
  QelCrvParam param;
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_MappingSubEvalForced && _NbDomains > 0 &&
      !_CrvIndexLow.empty()) {
    // From this level on, a frame with domains starts from the current domain's low curve, without
    // asking the mapping to locate one.
    curve = _CrvIndexLow[GetCurrentDomain()];
    param = mapping->GetCrvParamOnCurve(w, curve);
  } else {
    param = mapping->GetCrvParam(w, curve);
  }
  // Near an end the forced curve wins. If the domain runs over curves 2 and 3, a w in its last
  // tenth is first read on 2, then again on 3.
  const int forced = ForcedCurve(w);
  if (forced >= 0 && forced != curve) {
    curve = forced;
    param = mapping->GetCrvParamOnCurve(w, curve);
  }
  if (curve >= 0) position.SetCurveIndex(curve);
  position.SetCrvParam(param);
}

int QelFrFMovingFrameCx2::GetFrameParam(const QelFrFCCvParam& position, double& w) {
  // Set first, so a missing coupling or mapping leaves w at 0.
  w = 0.0;
  if (_UseCoupling) {
    if (!_Coupling) {
      QelVyrnull();
      return 0;
    }
    return _Coupling->GetCouplingParam(_DominantGuide - 1, position.GetCurveIndex(),
                                       position.GetCrvParam(), w);
  }
  QelFrFCompositeCurveMapping* mapping = GetSpineMapping();
  if (!mapping) {
    QelVyrnull();
    return 0;
  }
  w = mapping->GetGlobalParam(position.GetCurveIndex(), &position.GetCrvParam());
  return 0;
}

// ---- Spine evaluation ----

void QelFrFMovingFrameCx2::EvalSpine(double w, QelMathPoint* point, QelMathVector* first,
                                     QelMathVector* second, QelMathVector* third) {
  // The null pointers among the outputs decide which orders are worked out; this mask drives the
  // cache test and the evaluators.
  const int orders =
      (point ? kPoint : 0) | (first ? kFirst : 0) | (second ? kSecond : 0) | (third ? kThird : 0);
  // A hit needs the very same w, compared exactly, and all requested orders. If point and first
  // are held, asking for second as well evaluates again.
  if (_CacheMask != 0 && w == _CacheParam && (orders & _CacheMask) == orders) {
    if (point) *point = _CachePoint;
    if (first) *first = _CacheFirst;
    if (second) *second = _CacheSecond;
    if (third) *third = _CacheThird;
    return;
  }
  // Smoothing waits for the first evaluation that needs it, and is tried only while no smoothed
  // curve exists.
  if (_SmoothingMode != 0 && _SmoothingStatus == kToDo && !_SmoothedSpine && !_SmoothedTangent) {
    RunSpineSmoothing();
  }

  // The coupling takes precedence over the smoothed spine, which in turn needs finished results
  // and at least one domain to find its curve.
  if (_UseCoupling) {
    EvalThroughCoupling(w, orders, point, first, second, third);
  } else if (_SmoothingStatus == kDone && _NbDomains > 0 && _SmoothedSpine) {
    EvalOnSmoothedSpine(w, orders, point, first, second, third);
  } else {
    EvalOnSpine(w, orders, point, first, second, third);
  }

  // A new w replaces the mask, whereas the same w adds to it: point and first, followed by a call
  // for second, leave three orders cached.
  if (_CacheMask == 0 || w != _CacheParam) {
    _CacheParam = w;
    _CacheMask = orders;
  } else {
    _CacheMask |= orders;
  }
  if (point) _CachePoint = *point;
  if (first) _CacheFirst = *first;
  if (second) _CacheSecond = *second;
  if (third) _CacheThird = *third;
}

QelMathPoint QelFrFMovingFrameCx2::GetSpinePoint(double w) {
  QelMathPoint point;
  EvalSpine(w, &point);
  return point;
}

// The curve itself, at the coupling's curve parameter: its raw derivatives by that parameter. A
// reversed curve negates the odd ones once, here.
void QelFrFMovingFrameCx2::EvalThroughCoupling(double w, int orders, QelMathPoint* point,
                                               QelMathVector* first, QelMathVector* second,
                                               QelMathVector* third) {
  if (!_Coupling || !_Spine) {
    QelVyrnull();
    return;
  }
  int curve = -1;
  QelCrvParam param;
  // A failed lookup is only reported here. The evaluation still goes on if the coupling named a
  // curve.
  if (!_Coupling->GetCrvParamOnGuide(w, _DominantGuide - 1, curve, param)) {
    qelvyrerrordebugoneshotormore();
  }
  const QelCurve* spineCurve = curve >= 0 ? _Spine->GetCurve(curve) : nullptr;
  if (!spineCurve) {
    QelVyrnull();
    return;
  }
  // EvalDerivatives works up to one highest order, so asking for the third alone computes the
  // lower ones too.
  const int highest = orders & kThird ? 3 : orders & kSecond ? 2 : orders & kFirst ? 1 : 0;
  QelCrvDerivatives values;
  spineCurve->EvalDerivatives(param, highest, values);
  const double sign = _Spine->GetOrientation(curve) == -1 ? -1.0 : 1.0;
  if (point) *point = QelMathPoint(values[0]);
  if (first) *first = values[1] * sign;
  if (second) *second = values[2];
  if (third) *third = values[3] * sign;
}

void QelFrFMovingFrameCx2::EvalOnSpine(double w, int orders, QelMathPoint* point,
                                       QelMathVector* first, QelMathVector* second,
                                       QelMathVector* third) {
  QelFrFCompositeCurveMapping* mapping = GetSpineMapping();
  if (!mapping || !_Spine) {
    QelVyrnull();
    return;
  }
  // t(w) and its derivatives as far as the request needs them.
  const int parameterOrders = 1 | (orders & (kFirst | kSecond | kThird) ? 2 : 0) |
                              (orders & (kSecond | kThird) ? 4 : 0) | (orders & kThird ? 8 : 0);
  int curve = ForcedCurve(w);
  // Asking for the second derivative alone makes parameterOrders 7: its chain rule needs t1 and
  // t2, while t3 stays 0.
  double t = 0.0, t1 = 0.0, t2 = 0.0, t3 = 0.0;
  // A forced curve is an input of the mapping call; otherwise the mapping writes its own choice
  // into curve.
  if (curve >= 0) {
    mapping->EvalCurveParamsOnCurves(&w, 1, parameterOrders, &curve, &t, &t1, &t2, &t3);
  } else {
    mapping->EvalCurveParams(&w, 1, parameterOrders, &curve, &t, &t1, &t2, &t3);
  }

  double c0[3] = {0, 0, 0}, c1[3] = {0, 0, 0}, c2[3] = {0, 0, 0}, c3[3] = {0, 0, 0};
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_Circle_OffsetEndsReadInside) {
    EvalSpineCurveInside(curve, t, parameterOrders, c0, c1, c2, c3);
  } else {
    _Spine->EvalByEquations(curve, t, parameterOrders, c0, c1, c2, c3);
  }
  QelMathVector d1(c1), d2(c2), d3(c3);

  // The odd derivatives come in the chain's sense, while t1 to t3 follow the curve's own t. The
  // newer way turns d1 and d3 back before the chain rule; the older one negates the finished first
  // and third and leaves d1's sign in the second. Both give the same first derivative and differ
  // from the second on.
  const bool reversed = _Spine->GetOrientation(curve) == -1;
  const bool newDerivatives =
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_MovingFrameHighDerivativesV2;
  if (reversed && newDerivatives) {
    d1 = -d1;
    d3 = -d3;
  }
  // The orders not asked for are not worked out.
  const double sign = reversed && !newDerivatives ? -1.0 : 1.0;
  if (point) *point = QelMathPoint(c0);
  if (first) *first = sign < 0 ? -(d1 * t1) : d1 * t1;
  // Chain rule for C(t(w)). Along one coordinate with d1 = 3, d2 = 4, t1 = 2 and t2 = 1, this is 4
  // * 4 + 3 * 1 = 19.
  if (second) *second = d2 * (t1 * t1) + d1 * t2;
  if (third) {
    const QelMathVector out3 = d3 * (t1 * t1 * t1) + d2 * (3.0 * t1 * t2) + d1 * t3;
    *third = sign < 0 ? -out3 : out3;
  }
}

/// Curve i of the spine at t, by its equations, in the chain's sense: at the high end of its limits
/// in the chain from the arc on the left of that end, inside the curve. There the equations locate
/// t afresh, and on a knot they read the arc on its right, past the limit: on a knot of low
/// continuity the derivatives of the next curve's side, or of nothing in the chain.
void QelFrFMovingFrameCx2::EvalSpineCurveInside(int i, double t, int orders, double* c0, double* c1,
                                                double* c2, double* c3) {
  const QelCurve* curve = _Spine->GetCurve(i);
  // Inside the limits the equations are the curve's own, and the high end is rare.
  if (curve == nullptr || !(t == _Spine->GetCurveLimits(i).GetHighValue())) {
    _Spine->EvalByEquations(i, t, orders, c0, c1, c2, c3);
    return;
  }
  // The arc found for t is compared with the one inside the limits. If they agree, the equations
  // already read the right side.
  const QelCrvParam located = curve->CreateParam(t);
  const QelCrvParam inside = QelFrFParamInsideCurve(*_Spine, i, located);
  if (inside.GetArc() == located.GetArc()) {
    _Spine->EvalByEquations(i, t, orders, c0, c1, c2, c3);
    return;
  }
  const int highest = orders & QelFrFCompositeCurve::kThirdDeriv    ? 3
                      : orders & QelFrFCompositeCurve::kSecondDeriv ? 2
                      : orders & QelFrFCompositeCurve::kFirstDeriv  ? 1
                                                                    : 0;
  QelCrvDerivatives values;
  // Passing the parameter rather than its number keeps the chosen arc, which a plain t would lose.
  curve->EvalDerivatives(inside, highest, values);
  const double sense = _Spine->GetOrientation(i) < 0 ? -1.0 : 1.0;
  double* const outputs[4] = {c0, c1, c2, c3};
  // Bit n of orders asks for derivative n. With orders 7 on a reversed curve, c0 and c2 come out
  // as read, c1 is negated and c3 is left untouched.
  for (int order = 0; order <= highest; ++order)
    if (orders & (1 << order)) (values[order] * (order % 2 ? sense : 1.0)).GetCoord(outputs[order]);
}

// The caller keeps the current domain on one spine curve.
void QelFrFMovingFrameCx2::EvalOnSmoothedSpine(double w, int orders, QelMathPoint* point,
                                               QelMathVector* first, QelMathVector* second,
                                               QelMathVector* third) {
  // The smoothed data is looked up by the domain's low curve, which is why the domain must lie on
  // a single spine curve.
  const int e = _CrvIndexLow[GetCurrentDomain()];
  const double length = GetParameterLength();
  if (_SmoothingType == kSpineAndTangentCurve) {
    if (!_SmoothedTangent) {
      QelVyrnull();
      return;
    }
    // D1 = (Q(u) - S(u)) L / eps_t, and so on for the higher orders.
    const double offset = FrameTolerance().GetScale();
    const double u = w * length;
    const int curveOrders = 1 | (orders & kSecond ? 2 : 0) | (orders & kThird ? 4 : 0);
    double s0[3], s1[3], s2[3], q0[3], q1[3], q2[3];
    _SmoothedSpine->EvalByEquations(e, u, curveOrders, s0, s1, s2);
    // The point needs S alone, so Q is read only when a derivative is asked for.
    if (orders & (kFirst | kSecond | kThird)) {
      _SmoothedTangent->EvalByEquations(e, u, curveOrders, q0, q1, q2);
    }
    if (point) *point = QelMathPoint(s0);
    // Q lies off S by the offset along the tangent, so their difference over the offset is the
    // derivative by u, and the factor length turns it into one by w. With offset 0.01, length 50
    // and a difference of 0.01, the result has length 50.
    if (first) *first = (QelMathVector(q0) - QelMathVector(s0)) * (length / offset);
    if (second) *second = (QelMathVector(q1) - QelMathVector(s1)) * (length * length / offset);
    if (third) {
      *third = (QelMathVector(q2) - QelMathVector(s2)) * (length * length * length / offset);
    }
    return;
  }
  // Smoothed tangents by combs: the point stays that of the spine itself.
  if (point) {
    if (_UseCoupling) {
      EvalThroughCoupling(w, kPoint, point, nullptr, nullptr, nullptr);
    } else if (QelFrFCompositeCurveMapping* mapping = GetSpineMapping()) {
      *point = mapping->EvalPoint(w);
    } else {
      QelVyrnull();
    }
  }
  // Both collections are read at e + 1, and the curve numbers in them start at 1: for e = 2 entry
  // 3 is read, and a stored 5 means curve 4.
  const int curve = _SmoothedCurveIndices[e + 1] - 1;
  const double u = w + _SmoothedOffsets[e + 1];
  double t0[3], t1[3], t2[3];
  _SmoothedSpine->EvalByEquations(curve, u, 7, t0, t1, t2);
  // The smoothed curve holds the tangent itself, so its value gives the first derivative and each
  // order read is one lower. Its parameter moves one for one with w, hence a single factor length
  // for all three.
  if (first) *first = QelMathVector(t0) * length;
  if (second) *second = QelMathVector(t1) * length;
  if (third) *third = QelMathVector(t2) * length;
}

// ---- Axes, planes, transformations ----

namespace {

// The axis of the directions a frame computed at one w; false when they are not independent.
bool SetAxisOfDirections(const QelMathPoint& origin, const QelMathVector& e1,
                         const QelMathVector& e2, const QelMathVector& e3, QelMathAxis& axis) {
  axis.SetOrigin(origin);
  return axis.SetDirections(e1, e2, e3) == 0;
}

// The profile plane of the first two directions a frame computed at one w.
void SetPlaneOfDirections(const QelMathPoint& origin, const QelMathVector& e1,
                          const QelMathVector& e2, QelMathPlane& plane) {
  // Starts from a fresh plane, so nothing of the caller's earlier one is left over.
  plane = QelMathPlane();
  plane.SetOrigin(origin);
  // Dependent directions throw here at every level, unlike in ReportDegenerateAxis.
  if (plane.SetDirections(e1, e2) != 0) {
    throw QelTopOpInError(kColinearDirections, kTopologicalCatalog);
  }
}

}  // namespace

void QelFrFMovingFrameCx2::GetAxisSystem(double w, QelMathAxis& axis) {
  QelMathPoint origin(0, 0, 0);
  // The three equal start values are dependent on purpose of the check below: directions that
  // ComputeAxisSystem left unset would be refused, not taken for a real axis.
  QelMathVector e1(1, 0, 0), e2(1, 0, 0), e3(1, 0, 0);
  ComputeAxisSystem(w, origin, e1, e2, e3);
  if (!SetAxisOfDirections(origin, e1, e2, e3, axis)) ReportDegenerateAxis();
}

void QelFrFMovingFrameCx2::ReportDegenerateAxis() {
  QelVyrOutput::GetOut() << "QelFrFMovingFrameCx2::GetAxisSystem KO To Handle" << '\n';
  qelvyrerror();
  // Below this level the problem is only reported, and the caller goes on with the axis as it
  // stands.
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_SecurityStep1) {
    throw QelTopOpInError(kColinearDirections, kTopologicalCatalog);
  }
}

void QelFrFMovingFrameCx2::GetAxisSystemAtCcvParam(const QelFrFCCvParam& position,
                                                   QelMathAxis& axis) {
  double w = 0.0;
  GetFrameParam(position, w);
  GetAxisSystem(w, axis);
}

QelMathPlane* QelFrFMovingFrameCx2::CreatePlane(double w) {
  QelMathPoint origin(0, 0, 0);
  QelMathVector e1(1, 0, 0), e2(1, 0, 0), e3(1, 0, 0);
  ComputeAxisSystem(w, origin, e1, e2, e3);
  // The plane is held by a smart pointer until its directions are accepted, as
  // SetPlaneOfDirections may throw. The caller then owns the released plane.
  auto plane = std::make_unique<QelMathPlane>();
  SetPlaneOfDirections(origin, e1, e2, *plane);
  return plane.release();
}

// The axis system depends on w and the frame's settings alone, so one computation serves both.
bool QelFrFMovingFrameCx2::GetPlaneWithAxis(double w, QelMathPlane& plane, QelMathAxis& axis) {
  QelMathPoint origin(0, 0, 0);
  QelMathVector e1(1, 0, 0), e2(1, 0, 0), e3(1, 0, 0);
  ComputeAxisSystem(w, origin, e1, e2, e3);
  // The plane is settled first, and dependent e1 and e2 throw before the axis is touched.
  SetPlaneOfDirections(origin, e1, e2, plane);
  // The plane is the axis's base: its directions are not worked out twice.
  axis.SetOrigin(origin);
  if (axis.SetDirectionsOnPlane(plane, e3) != QelMathOK) ReportDegenerateAxis();
  return true;
}

QelMathTransformation* QelFrFMovingFrameCx2::CreateTransformationFromAxis(double w) {
  QelMathAxis axis;
  GetAxisSystem(w, axis);
  // From the frame's axis at w to the default axis; CreateTransformationToAxis swaps the two
  // arguments for the opposite way. The caller owns the result of either.
  return new QelMathTransformation(axis, QelMathAxis());
}

QelMathTransformation* QelFrFMovingFrameCx2::CreateTransformationToAxis(double w) {
  QelMathAxis axis;
  GetAxisSystem(w, axis);
  return new QelMathTransformation(QelMathAxis(), axis);
}

bool QelFrFMovingFrameCx2::GetAxisSystemDerivatives(double /*w*/, QelMathAxis& /*axis*/,
                                                    QelMathAxis* /*first*/,
                                                    QelMathAxis* /*second*/) {
  // False tells the caller that no derivative was given and that the outputs were not written.
  return false;
}

bool QelFrFMovingFrameCx2::GetPointAndNormalDerivatives(double, QelMathPoint*, QelMathVector*,
                                                        QelMathVector*, QelMathVector*,
                                                        QelMathVector*, QelMathVector*) {
  return false;
}

QelMathVector QelFrFMovingFrameCx2::ComputeVectorialProduct(const QelMathVector& u,
                                                            const QelMathVector& v) const {
  const QelMathVector product = u.Cross(v);
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_SecurityStep1) {
    const double colinearity = FrameTolerance().GetNoiseRatio();
    // The squared length of the product is |u|^2 |v|^2 sin^2, so the test measures an angle only
    // for unit vectors. With a ratio of 0.001, unit vectors 0.0005 radians apart are refused.
    if (product.SquareNorm() < colinearity * colinearity) {
      QelVyrOutput::GetOut() << "QelFrFMovingFrameCx2::ComputeVectorialProduct KO Handled" << '\n';
      throw QelTopOpInError(kColinearDirections, kTopologicalCatalog);
    }
  }
  return product.Normalized();
}

// U = V / |V|; dU = (dV - V k r^2) r; d2U = (-(r k) dU + d2V - s V - dV k r^2) r, with r = 1 / |V|,
// k = V.dV and s = (|dV|^2 + V.d2V - 2 r^2 k^2) r^2.
void QelFrFMovingFrameCx2::NormalizeWithDerivatives(QelMathVector* v, QelMathVector* dv,
                                                    QelMathVector* d2v) {
  if (!v) return;
  const double norm = v->Norm();
  // A zero V has no direction and stays zero. Its derivatives are then normalised by themselves,
  // and the second one only if the first is given.
  if (norm == 0.0) {
    if (dv) dv->Normalize();
    if (dv && d2v) d2v->Normalize();
    return;
  }
  const double r = 1.0 / norm;
  // The original V is kept because the derivative formulas need it after *v has been overwritten.
  const QelMathVector value = *v;
  *v = value * r;
  if (!dv) return;
  // Kept for the same reason: the second derivative uses both the raw dV and the finished dU,
  // which *dv holds by then.
  const QelMathVector first = *dv;
  const double k = value.Dot(first);
  *dv = (first - value * (k * r * r)) * r;
  if (!d2v) return;
  const QelMathVector second = *d2v;
  // For V = (2,0,0), dV = (0,1,0) and d2V = 0: r = 0.5, k = 0 and s = 0.25, so dU = (0,0.5,0) and
  // d2U = (-0.25,0,0).
  const double s = (first.SquareNorm() + value.Dot(second) - 2.0 * r * r * k * k) * r * r;
  *d2v = (*dv * (-(r * k)) + second - value * s - first * (k * r * r)) * r;
}

// ---- Projections ----

void QelFrFMovingFrameCx2::WarnProjectionNotProvided() {
  if (_ProjectionWarned) return;
  try {
    // The flag is set before the report, which may throw, so a frame warns once even when the
    // report is cut short.
    _ProjectionWarned = 1;
    QelVyrnull();
    QelVyrOutput::GetOut() << "QelFrFMovingFrameCx2::ProjectNotImplementedInDerivedClass()" << '\n';
  } catch (const QelError&) {
    // The warning is only a warning.
  }
}

void QelFrFMovingFrameCx2::ProjectPointMulti(QelGeoFactory*, const QelMathPoint&, const double*,
                                             int, int& count, double** params,
                                             QelFrFCCvParam** positions) {
  // Leaves an empty result with null arrays, so a caller has nothing to read or free.
  count = 0;
  if (params) *params = nullptr;
  if (positions) *positions = nullptr;
  WarnProjectionNotProvided();
}

void QelFrFMovingFrameCx2::ProjectPointSingle(QelGeoFactory*, const QelMathPoint&, const double*,
                                              int, int& ok, double* w, QelFrFCCvParam* position) {
  // ok = 0 marks the failure; w and position get neutral values and are written only if asked for.
  ok = 0;
  if (w) *w = 0.0;
  if (position) *position = QelFrFCCvParam();
  WarnProjectionNotProvided();
}

void QelFrFMovingFrameCx2::ProjectPointMultiWithTolerance(QelGeoFactory* factory,
                                                          const QelMathPoint& point, int& count,
                                                          double*& params, int curveIndex,
                                                          double tolerance) {
  // The tolerance goes by address, since the general call takes null for none, as the two variants
  // below do.
  ProjectPointMulti(factory, point, &tolerance, curveIndex, count, &params, nullptr);
}

void QelFrFMovingFrameCx2::ProjectPointMultiCcvParams(QelGeoFactory* factory,
                                                      const QelMathPoint& point, int& count,
                                                      QelFrFCCvParam*& positions) {
  ProjectPointMulti(factory, point, nullptr, -1, count, nullptr, &positions);
}

void QelFrFMovingFrameCx2::ProjectPointMultiParams(QelGeoFactory* factory,
                                                   const QelMathPoint& point, int& count,
                                                   double*& params) {
  ProjectPointMulti(factory, point, nullptr, -1, count, &params, nullptr);
}

double QelFrFMovingFrameCx2::ProjectPointSingleParam(QelGeoFactory* factory,
                                                     const QelMathPoint& point, int& ok) {
  double w = 0.0;
  ProjectPointSingle(factory, point, nullptr, -1, ok, &w, nullptr);
  // 0.0 can also be a real projection, so the caller has to read ok to tell the two apart.
  return ok ? w : 0.0;
}

void QelFrFMovingFrameCx2::GetAxisSystemAtPoint(QelGeoFactory* factory, const QelMathPoint& point,
                                                QelMathAxis& axis, int& ok) {
  const double w = ProjectPointSingleParam(factory, point, ok);
  // Without a projection the axis keeps the caller's value.
  if (ok <= 0) return;
  QelFrFCompositeCurveMapping* mapping = GetSpineMapping();
  if (!mapping) {
    QelVyrnull();
    return;
  }
  int curve = -1;
  // The w is turned into a curve position, which GetAxisSystemAtCcvParam converts back to a frame
  // parameter before computing the axis.
  const QelCrvParam param = mapping->GetCrvParam(w, curve);
  GetAxisSystemAtCcvParam(QelFrFCCvParam(curve, param), axis);
}

void QelFrFMovingFrameCx2::ComputeMovingDomain(QelGeoFactory* factory, const QelMathPoint& start,
                                               const QelMathPoint& end) {
  constexpr const char* kOperation = "QelFrFMovingFramecx2::ComputeMovingDomain";
  int ok = 0;
  const double w1 = ProjectPointSingleParam(factory, start, ok);
  if (!ok)
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, kOperation, "StartPointProjection");
  const double w2 = ProjectPointSingleParam(factory, end, ok);
  if (!ok)
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, kOperation, "EndPointProjection");
  // Reached only when both projections succeeded, so a throw leaves the former domain whole.
  // Sorting lets the points come in either order: 0.8 and 0.3 give a domain from 0.3 to 0.8.
  if (!_MovingDomain) _MovingDomain = std::make_unique<double[]>(2);
  _MovingDomain[0] = std::min(w1, w2);
  _MovingDomain[1] = std::max(w1, w2);
}

// ---- Lengths and discontinuities ----

double QelFrFMovingFrameCx2::GetParameterLength() {
  // The mapping's length comes first, then the coupling's parameter range, then the guides'
  // lengths. The result serves as a factor on derivatives, so 1.0 is the neutral answer when
  // nothing is known.
  if (QelFrFCompositeCurveMapping* mapping = GetSpineMapping()) return mapping->GetLength();
  if (!_Coupling) return 1.0;
  if (_UseCouplingParameter) {
    const double* range = _Coupling->GetParamRange();
    return range ? range[1] - range[0] : 1.0;
  }
  QelFrFCompositeCurveMapping** mappings = _Coupling->GetCompositeCurveMappings();
  const int n = _Coupling->GetNbGuides();
  if (!mappings || n == 0) return 1.0;
  const bool dominantOnly =
      GetVyrLevel() <
          QelVyrVersionLevel_Sweep_Interpol_QualitySegment_CheckAll_BelowTolOverThreshold &&
      _DominantGuide != 0;
  // With all guides counted this is their mean: lengths 10 and 30 give 20.
  double sum = 0.0;
  for (int g = 1; g <= n; ++g) {
    if (dominantOnly && g != _DominantGuide) continue;
    if (mappings[g - 1]) sum += mappings[g - 1]->GetLength();
  }
  return sum / n;
}

void QelFrFMovingFrameCx2::GetSpineDiscontinuities(QelRawCollint& curveIndices,
                                                   QelRawColldouble& params) {
  QelFrFCompositeCurveMapping* mapping = nullptr;
  // Coupling and mapping exclude each other. If the one needed is missing, the scan runs with
  // neither: each position then gets w = 0, and the strict range test lets none through.
  if (_UseCoupling) {
    if (!_Coupling) QelVyrnull();
  } else {
    mapping = GetSpineMapping();
    if (!mapping) QelVyrnull();
  }
  ScanSpineDiscontinuities(_Factory, GetSoftwareConfiguration(), _Spine, _DominantGuide,
                           _UseCoupling ? _Coupling : nullptr, mapping, curveIndices, params);
}

void ScanSpineDiscontinuities(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                              const QelFrFCompositeCurve* spine, int dominantGuide,
                              QelFrFCoupling* coupling, QelFrFCompositeCurveMapping* mapping,
                              QelRawCollint& curveIndices, QelRawColldouble& params) {
  // Nothing is appended without a spine, or when the C1 modeler is not active for this factory.
  if (!spine || !QelVyrC1ModelerIsActive(factory)) return;
  const double smallest = QelToleranceOf(factory).GetNoiseRatio();
  // The w of a position of curve i, through the coupling or the mapping.
  auto frameParam = [&](int i, const QelCrvParam& param) {
    double w = 0.0;
    if (coupling) {
      coupling->GetCouplingParam(dominantGuide - 1, i, param, w);
    } else if (mapping) {
      w = mapping->GetGlobalParam(i, &param);
    }
    return w;
  };
  std::vector<double> found;
  for (int i = 0; i < spine->GetNumberOfCurves(); ++i) {
    const QelCurve* curve = spine->GetCurve(i);
    if (!curve) continue;
    std::unique_ptr<QelCrvContAnalysis> analysis(
        QelCreateCrvContAnalysis(configuration, curve, spine->GetCurveLimits(i)));
    analysis->SetOrder(2);
    analysis->Run();
    const int count = analysis->GetNumberOfDiscontinuities();
    if (count < 1) continue;
    double a = frameParam(i, spine->GetCurveExtremityParam(i, QelFrFCompositeCurve::kStart));
    double b = frameParam(i, spine->GetCurveExtremityParam(i, QelFrFCompositeCurve::kEnd));
    // On a curve that runs against w the start has the larger value, so the ends are put in order
    // before the range test.
    if (b < a) std::swap(a, b);
    for (int k = 0; k < count; ++k) {
      const double w = frameParam(i, analysis->GetDiscontinuity(k));
      // Discontinuities at a curve's ends are left out. With ends 0 and 1 and a noise ratio of
      // 0.001, w = 0.0005 is dropped and 0.5 is kept.
      if (a + smallest < w && w < b - smallest) {
        found.push_back(w);
        curveIndices.Append(i);
      }
    }
  }
  // Sorted over the whole spine, so the parameters are appended in rising order of w.
  std::sort(found.begin(), found.end());
  for (const double w : found) params.Append(w);
}

// ---- The spine analysis behind the viewing direction and the spine plane ----

int QelFrFMovingFrameCx2::GetSpinePlane(QelMathPlane& plane) {
  // The analysis runs while the class is still kNotAnalysed, a state that SetCcvMasterGuide
  // restores for each new spine.
  if (_SpineClass == kNotAnalysed) AnalyseWholeSpine();
  // For a spine that is not planar the caller's plane is left unchanged.
  if (_SpineClass != kPlanar) return 0;
  plane = _SpinePlane;
  return 1;
}

void QelFrFMovingFrameCx2::ComputeViewingDirection() {
  _ViewingDirection.reset();
  const QelMathVector direction = AnalyseWholeSpine();
  // _UserViewingDirection is not set here, so this direction is dropped when the spine changes.
  _ViewingDirection = std::make_unique<QelMathDirection>(direction);
}

QelFrFMovingFrame* QelFrFMovingFrameCx2::DuplicateSharingMapping() {
  const bool owns = _OwnsMapping;
  // Copying reads this flag from the model, so switching it off for the call offers the mapping
  // for sharing. The copy constructor still makes the copy build its own when the spine does not
  // cache that mapping.
  _OwnsMapping = false;
  // Restores the flag on leaving, also if Duplicate throws; otherwise the destructor would not
  // remove the mapping.
  QelScopeExit restore([&] { _OwnsMapping = owns; });
  return Duplicate();
}

void EnableFrameSpineMapping(QelFrFMovingFrameCx2*& frame) {
  // A null frame is accepted and nothing happens.
  if (frame) frame->EnableSpineMapping();
}

}  // namespace galvorn
