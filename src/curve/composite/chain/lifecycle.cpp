// Construction, references, the entry guard and the end of a chain.

#include "curve/composite/chain/chain.h"
#include "curve/composite/chain/reference_trace.h"
#include "galvorn/core/overrides.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/pcurve.h"

namespace galvorn {
namespace {

using Chain = QelFrFCompositeCurveCx2;
using chain_trace::Ending;
using chain_trace::TraceReleaseAndRemaining;

// The value of _CheckState at which CheckGeometry raises. Other values that are not zero only
// bring the records up to date.
constexpr int kRaiseOnChange = 2;

[[noreturn]] void RaiseInvalid() { throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer); }

void RequireLiving(const ChainParts& parts) {
  if (parts.curves.empty()) RaiseInvalid();
  for (const QelCurve* curve : parts.curves) {
    if (!QelVyrValidObject(curve)) RaiseInvalid();
  }
  // Null entries are accepted here, since a curve may have no p-curve listed; an empty list of
  // curves is not.
  for (const QelPCurve* pCurve : parts.pCurves) {
    if (pCurve && !QelVyrValidObject(pCurve)) RaiseInvalid();
  }
}

}  // namespace

Chain::QelFrFCompositeCurveCx2() : _Serial(chain_trace::NextSerial()) {
  const QelFrFOpeZAP* overrides = GetCurrentFrFOpeZAP();
  _Debug._ValidateCurves = overrides && overrides->compositeCurveFlag;
  // The creator's reference. Ref::Adopt in the factories takes it over, and the same call gives
  // the chain its _RefNumber.
  AddRef();
}

Chain::Ref Chain::Create(const ChainParts& parts) {
  Ref chain = Ref::Adopt(new Chain);
  chain->InitCurves(parts);
  // Arms the one-time configuration check again, so that the next RunGuard makes it even if a call
  // during InitCurves has used it up.
  chain->_ConfigChecked = false;
  return chain;
}

Chain::Ref Chain::CreateAndOrient(std::vector<QelCurve*> curves) {
  // Read before the vector is moved from, as its size cannot be relied on afterwards.
  const std::size_t count = curves.size();
  ChainParts parts;
  parts.curves = std::move(curves);
  parts.limits.resize(count);
  // Several curves start undecided at 0. A single one must be given 1 here, because
  // ComputeOrientations returns at once for it and stores nothing.
  parts.orientations.assign(count, count == 1 ? 1 : 0);
  parts.sides.assign(count, 0);

  Ref chain = Create(parts);
  const UnderConstruction quiet(*chain);
  chain->ComputeOrientations(chain->GetDefaultResolution());
  // Sides come after orientations: they are derived from the normals where one curve ends and the
  // next starts, and the orientations decide which ends those are.
  chain->ComputeSupportSides();
  return chain;
}

Chain::Ref Chain::CreateCopy(const QelFrFCompositeCurve& source) {
  Ref chain = Ref::Adopt(new Chain);
  QelSoftwareConfiguration* configuration = source.GetSoftwareConfiguration();
  // Must precede InitCurves, whose supports build their normal evaluators with the configuration
  // of this chain.
  chain->_SoftwareConfiguration.SetSoftwareConfiguration(configuration);
  const int level = GetVyrLevel(configuration, "dummy");
  if (level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV14) chain->_VyrLevel = level;

  chain->_Closed = source.IsClosed();
  chain->InitCurves(ChainParts::Of(source));
  // Has to follow InitCurves, which appends a pack index of 1 for each curve.
  source.GetPackIndexes(chain->_PackIndexes);
  chain->_ConfigChecked = false;
  return chain;
}

void Chain::InitCurves(const ChainParts& parts) {
  RequireLiving(parts);
  _Curves = QelList<QelCurve*>(parts.curves);
  if (!parts.pCurves.empty()) _PCurves.emplace(parts.pCurves);
  if (!parts.edgeCurves.empty()) _EdgeCurves.emplace(parts.edgeCurves);

  _Links.reserve(parts.curves.size());
  for (int i = 0; i < parts.Size(); ++i) {
    QelPCurve* pCurve = _PCurves ? parts.pCurves[i] : nullptr;
    if (_PCurves && !pCurve) QelVyrnull();
    ChainLink& link = _Links.emplace_back(
        MakeLink(parts.curves[i], pCurve, _EdgeCurves ? parts.edgeCurves[i] : nullptr));
    // Empty limits stand for the whole curve.
    link.limits = parts.limits[i].IsEmpty() ? link.curve->GetLimits() : parts.limits[i];
    link.orientation = parts.orientations[i];
    link.side = parts.sides[i];
    _PackIndexes.Append(1);
  }
  _NoConfigTraceOff = false;
}

/// The link comes with its locks taken; `ReleaseLink` gives them back.
ChainLink Chain::MakeLink(QelCurve* curve, QelPCurve* pCurve, QelEdgeCurve* edgeCurve) {
  ChainLink link;
  link.curve = curve;
  link.pCurve = pCurve ? pCurve : QelCast<QelPCurve>(curve);
  link.edgeCurve = edgeCurve;
  // Needs a listed p-curve. A curve that is its own p-curve has no second parametrisation to
  // convert to, so an edge curve alone does not count.
  link.hasEdgeCurve = pCurve && edgeCurve;
  link.equations = link.ReadEquations();
  if (link.pCurve) link.support = ShareSupport(link.pCurve->GetSupport());

  QelLockCurve(curve, this);
  // A curve that is its own p-curve is locked once. ReleaseLink makes the same test, and the two
  // must stay in step or the locks no longer balance.
  if (link.pCurve != curve) QelLockCurve(link.pCurve, this);
  return link;
}

std::shared_ptr<ChainSupport> Chain::ShareSupport(QelSurface* surface) {
  if (!surface) {
    QelVyrnull();
    return nullptr;
  }
  // The map holds weak references, so it does not keep a surface locked. When the last link on a
  // surface goes, the support ends and unlocks it, and a later request builds a new one.
  std::shared_ptr<ChainSupport> support = _Supports[surface].lock();
  if (!support) _Supports[surface] = support = std::make_shared<ChainSupport>(surface, *this);
  return support;
}

/// What the successor of the link installs again is never removed.
void Chain::ReleaseLink(const ChainLink& link, const ChainLink& successor) const {
  if (_RemoveCurves) {
    for (const QelCurve* object :
         std::initializer_list<const QelCurve*>{link.edgeCurve, link.pCurve, link.curve}) {
      const bool stays =
          object == successor.curve || object == successor.pCurve || object == successor.edgeCurve;
      if (!stays && QelVyrValidObject(object)) QelRemoveGeometry(object);
    }
  }
  if (link.pCurve != link.curve) QelUnlockCurve(link.pCurve, this);
  QelUnlockCurve(link.curve, this);
}

void Chain::RunGuard() const {
  if (_Marker != kLiveMarker) RaiseInvalid();
  if (_Debug._CheckState != 0) CheckGeometry();
  // The single bar evaluates both sides, so a one-time flag is used up even when the permanent one
  // is set. It is cleared before Dump runs, so a guard entered from there does not see it again.
  if (const int flags = _Debug._AutoDump | std::exchange(_Debug._AutoDumpOnce, 0)) {
    Dump("CCV Autodump", nullptr, flags);
  }
  if (std::exchange(_Debug._DebugBodyOnce, 0)) CreateDebugBody();
  if (_Debug._ValidateCurves | std::exchange(_Debug._ValidateCurvesOnce, 0)) {
    for (const QelCurve* curve : _Curves) {
      if (!QelVyrValidObject(curve)) QelVyrnull();
    }
  }
  // The exchange comes first, so the configuration is looked up once until a factory arms the
  // check again.
  if (!std::exchange(_ConfigChecked, true) && !GetSoftwareConfiguration() && !_NoConfigTraceOff) {
    qelcxnoconfig_compositecurve(_RefNumber);
  }
}

/// Records the equations that are no longer those of the installation. A change of a support alone
/// never raises.
void Chain::CheckGeometry() const {
  for (ChainLink& link : _Links) {
    if (link.pCurve && link.support && link.pCurve->GetSupport() != link.support->GetSurface()) {
      link.support = const_cast<Chain*>(this)->ShareSupport(link.pCurve->GetSupport());
    }
    if (link.support) link.support->ReadEquations();

    const ChainEquations present = link.ReadEquations();
    if (present == link.equations) continue;
    // Stored before the raise, so one change raises once and the next guard finds the link up to
    // date. Links after this one are examined only at that next call.
    link.equations = present;
    if (_Debug._CheckState == kRaiseOnChange) RaiseInvalid();
  }
}

int Chain::AddRef() const {
  const int number = chain_trace::NoteAddRef(this, ++_NbRef);
  if (_RefNumber == 0 && _NbRef == 1) _RefNumber = number;
  return _NbRef;
}

int Chain::Release() const {
  TraceReleaseAndRemaining(Ending::kRelease, this);
  --_NbRef;
  // Example: one outside reference and the mapping's make 2. This release leaves 1, AddRef makes
  // it 2, the mapping gives back its own and leaves 1, and the last decrement reaches 0.
  if (_NbRef == 1 && _Mapping) {
    // The last reference is the mapping's. One more keeps this chain alive while the mapping ends.
    AddRef();
    // Detached before it is removed, so the nested Release made by the ending mapping does not
    // enter this branch again.
    QelFrFCompositeCurveMapping* mapping = std::exchange(_Mapping, nullptr);
    ProtectedRemove(mapping);
    TraceReleaseAndRemaining(Ending::kRelease, this);
    --_NbRef;
  }
  if (_NbRef < 0) chain_trace::WarnNegativeCount(_NbRef);
  // _Ending stops a reference taken and returned during the teardown from deleting the chain a
  // second time.
  if (_NbRef != 0 || _Ending) return _NbRef;

  if (chain_trace::IsOn()) {
    const_cast<Chain*>(this)->ReleaseContent();  // the address stays taken, and so recognisable
  } else {
    delete this;
  }
  return 0;
}

Chain::~QelFrFCompositeCurveCx2() {
  // Set before Guard, which may run code that takes and returns references.
  _Ending = true;
  try {
    // An exception leaving a destructor would terminate the program, so a failed guard is caught
    // here.
    Guard();
  } catch (const QelError&) {
    QelVyrnull();
  }
  _Debug = {};
  if (_NbRef >= 1) {
    TraceReleaseAndRemaining(Ending::kDelete, this);
    chain_trace::WarnDeletedWithReferences(_NbRef);
  }
  ReleaseContent();
}

void Chain::ReleaseContent() {
  _Ending = true;
  // The mapping goes first, while the links and curves it refers to still exist.
  if (QelFrFCompositeCurveMapping* mapping = std::exchange(_Mapping, nullptr)) {
    ProtectedRemove(mapping);
  }
  _SoftwareConfiguration.SetSoftwareConfiguration(nullptr);
  for (const ChainLink& link : _Links) ReleaseLink(link);
  // Dropping the links ends their shared supports, and with them the surface locks.
  _Links.clear();
  _Supports.clear();
  _Curves.RemoveAll();
  _PCurves.reset();
  _EdgeCurves.reset();
  _VolumeCaches = {};
  _Factory = _CachedFactory = nullptr;
  // From here on RunGuard raises, which catches calls on a chain kept in memory for tracing.
  _Marker = 0;
}

int Chain::GetSerialNumber() const { return _Serial; }

// Takes effect in ReleaseLink, thus when a curve is replaced as well as when the chain ends.
void Chain::SetRemoveCurvesOnRelease(unsigned char remove) { _RemoveCurves = remove != 0; }

QelFrFCompositeCurveMapping* Chain::GetMapping(int create) {
  Guard();
  if (create && !_Mapping) _Mapping = CreatePreciseCompositeCurveMapping(this);
  return _Mapping;
}

void Chain::SetMapping(QelFrFCompositeCurveMapping* mapping, int removeOld) {
  Guard();
  if (_Mapping && _Mapping != mapping) {
    // Detached first, so that a Release coming from the former mapping no longer finds it here.
    // Without removeOld it lives on and is the caller's concern.
    QelFrFCompositeCurveMapping* former = std::exchange(_Mapping, nullptr);
    if (removeOld) Remove(former);
  }
  _Mapping = mapping;
}

void ReleaseCompositeCurve(QelFrFCompositeCurve*& chain) {
  // The caller's pointer is nulled before the release, so it never refers to a deleted chain. A
  // null pointer is left as it is.
  if (QelFrFCompositeCurve* held = std::exchange(chain, nullptr)) held->Release();
}

}  // namespace galvorn
