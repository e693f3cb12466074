/*
 * Trims two families of crossing chains, guides and profiles, against each other. Run checks each
 * family, puts copies of the chains in sweep order and direction, extends them where wanted, cuts
 * the profiles, then cuts the guides by the trimmed profiles and computes the nodes. The arrays of
 * a family from ordered to trimmed share one index, the rank, while inputs and ranks go by the
 * caller's index. Curves made on the way are recorded, so that the destructor can tell them from
 * the caller's.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "galvorn/surface/net/net_support.h"
#include "galvorn/surface/net/orientation_comparison.h"
#include "galvorn/sweep/input/sweep_ordering.h"
#include "surface/net/tools/net_tools.h"
#include "surface/net/trim/net_trim_cx2.h"

namespace galvorn {

// The input arrays are kept by pointer and read again in Run, so they must stay valid until then.
// Reference numbers count from 1.
QelFrFNetTrimCx2::QelFrFNetTrimCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   int nG, int referenceGuide, QelFrFCompositeCurve** guides,
                                   int nP, int referenceProfile, QelFrFCompositeCurve** profiles)
    : _Factory(factory), _Configuration(configuration) {
  for (auto [family, n, reference, inputs] :
       {std::tuple{&_Guides, nG, referenceGuide, guides},
        std::tuple{&_Profiles, nP, referenceProfile, profiles}}) {
    family->n = n;
    family->reference = reference;
    family->inputs = inputs;
    family->ranks.assign(n, 0);
    for (auto* array : {&family->ordered, &family->extendedBoth, &family->extendedStart,
                        &family->extendedEnd, &family->trimmed}) {
      array->assign(n, nullptr);
    }
    // The caller's curves are remembered here, so that NoteCreatedCurves passes over them and the
    // destructor does not take them out of the factory.
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < inputs[i]->GetNumberOfCurves(); ++k) {
        _CallerCurves.insert(inputs[i]->GetCurve(k));
      }
    }
  }
  _Resolution = factory->GetResolution(0);
}

QelFrFNetTrimCx2::~QelFrFNetTrimCx2() {
  // The curves of the trimmed chains are gathered before the chains are removed, since the chains
  // can no longer be asked afterwards.
  std::unordered_set<const QelCurve*> handedOut;
  for (NetTrimFamily* family : {&_Guides, &_Profiles}) {
    for (QelFrFCompositeCurve* chain : family->trimmed) {
      if (!chain) continue;
      for (int k = 0; k < chain->GetNumberOfCurves(); ++k) handedOut.insert(chain->GetCurve(k));
    }
    for (auto* array : {&family->ordered, &family->extendedBoth, &family->extendedStart,
                        &family->extendedEnd, &family->trimmed}) {
      for (QelFrFCompositeCurve*& chain : *array) Remove(chain);
    }
  }
  // Only the trim's own curves leave the factory; those of the trimmed curves only on request.
  for (QelCurve* curve : _CreatedCurves) {
    if (_RemoveCurvesAtDeletion || !handedOut.contains(curve)) _Factory->Remove(curve);
  }
  Remove(_Ordering);
}

// Here i is a rank in sweep order, so the trimmed form of the caller's guide i is found at
// GetGuideRank(i). The entry is null until Run has cut it.
QelFrFCompositeCurve* QelFrFNetTrimCx2::GetTrimmedGuide(int i) {
  if (i < 0 || i >= _Guides.n) {
    QelVyrnull();
    return nullptr;
  }
  return _Guides.trimmed[i];
}

QelFrFCompositeCurve* QelFrFNetTrimCx2::GetTrimmedProfile(int j) {
  if (j < 0 || j >= _Profiles.n) {
    QelVyrnull();
    return nullptr;
  }
  return _Profiles.trimmed[j];
}

int QelFrFNetTrimCx2::GetGuideRank(int i) {
  if (!_HasRun || i < 0 || i >= _Guides.n) {
    QelVyrnull();
    return 0;
  }
  return _Guides.ranks[i];
}

int QelFrFNetTrimCx2::GetProfileRank(int j) {
  // Along closed guides the profile after the last one is the first again: with 3 profiles, j = 3
  // gives the rank of profile 0.
  if (_HasRun && _Guides.status == kNetReferenceClosed && j == _Profiles.n) j = 0;
  if (!_HasRun || j < 0 || j >= _Profiles.n) {
    QelVyrnull();
    return 0;
  }
  return _Profiles.ranks[j];
}

void QelFrFNetTrimCx2::Run() {
  const QelRunLevel runLevel(_Configuration);
  if (_HasRun) return;
  // Set before the work starts, so a run that raises is not repeated by a second call.
  _HasRun = true;
  const short level = GetVyrLevel(_Configuration);
  _ExtendUntilMet = level >= QelVyrVersionLevel_NetTrim_ExtendsUntilMet;
  _CutOnceAtASingleCrossing = level >= QelVyrVersionLevel_NetTrim_SingleCrossingCutOnce;
  CheckFamilies();
  OrderAndOrient();
  Extend();
  // The profiles come first because CutGuides uses the first and last trimmed profiles as its
  // cutters; the nodes in turn need both families trimmed.
  CutProfiles();
  CutGuides();
  ComputeNodes();
}

/// Curves of one family that cross or touch are refused unless a reference curve is closed, which
/// keeps that family whole.
void QelFrFNetTrimCx2::CheckFamilies() {
  _Guides.status =
      CheckIntersectionsInFamily(_Factory, _Guides.n, _Guides.inputs, _Guides.reference - 1);
  _Profiles.status =
      CheckIntersectionsInFamily(_Factory, _Profiles.n, _Profiles.inputs, _Profiles.reference - 1);
  const auto bad = [](int status) { return status != kNetFamilyApart; };
  if ((bad(_Guides.status) || bad(_Profiles.status)) && _Guides.status != kNetReferenceClosed &&
      _Profiles.status != kNetReferenceClosed) {
    const bool guides =
        _Guides.status == kNetFamilyCrossing || _Guides.status == kNetFamilyTouchingEnds;
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation,
                           guides ? "Result with an Intersection between Guides"
                                  : "Result with an Intersection between Bases");
  }
  // A trim of 0 makes Extend and the cutting step copy the family's chains whole.
  if (_Guides.status == kNetReferenceClosed) _Guides.trim = 0;
  if (_Profiles.status == kNetReferenceClosed) _Profiles.trim = 0;
}

void QelFrFNetTrimCx2::OrderAndOrient() {
  _Ordering = CreateSweepOrdering(_Factory, _Guides.n, _Guides.inputs, _Profiles.n,
                                  _Profiles.inputs, QelSkillAdvanced, nullptr, _Configuration);
  if (!_Ordering) throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "QelFrFNetTrim");
  _Ordering->Run();
  // Needs the ordering to have run, because the decision rests on the largest gap it found.
  _Extension = ExtensionWanted() ? 1 : 0;
  for (int i = 0; i < _Guides.n; ++i) _Guides.ranks[i] = _Ordering->GetRankOfFirst(i);
  for (int j = 0; j < _Profiles.n; ++j) _Profiles.ranks[j] = _Ordering->GetRankOfSecond(j);
  PlaceFamily(_Guides, Orientations(_Guides, _Profiles, true));
  // This reads the first ordered guide and rewrites the profile ranks, so it must stand after the
  // guides are placed and before the profiles are.
  if (_Guides.status == kNetReferenceClosed && _Profiles.n == 2) RankTwoProfilesOnClosedGuide();
  PlaceFamily(_Profiles, Orientations(_Profiles, _Guides, false));
}

/// Along a closed guide the sweep order of two profiles means nothing: the one whose contact with
/// the first ordered guide comes nearer that guide's start comes first.
void QelFrFNetTrimCx2::RankTwoProfilesOnClosedGuide() {
  QelFrFCompositeCurve* guide = _Guides.ordered[0];
  QelFrFCCvParam start;
  QelFrFCCvParam end;
  guide->GetLimits(start, end);
  const QelMathPoint s = guide->EvalPoint(start);
  double gaps[2];
  for (int j = 0; j < 2; ++j) {
    QelFrFDistanceMinCcvCcv distance(_Factory, guide, _Profiles.inputs[j], _Configuration);
    distance.SetArcLengthTolerance(20 * _Resolution);
    distance.Run();
    // The gap is the straight distance from the guide's start to the contact, not the length along
    // the guide.
    gaps[j] = (guide->EvalPoint(*distance.GetResultingCCVParam(1)) - s).Norm();
  }
  // Gaps of 2 and 5 give ranks {0, 1}, and 5 and 2 give {1, 0}. Equal gaps also give {1, 0}, as
  // the comparison is strict.
  _Profiles.ranks = gaps[1] > gaps[0] ? std::vector<int>{0, 1} : std::vector<int>{1, 0};
}

// A closed family is oriented by comparison with one curve of the other family; otherwise the
// directions come from the sweep ordering. The other family's reference is clamped before it
// becomes an index: with 3 curves, reference 0 gives index 0 and reference 5 gives index 2.
std::vector<int> QelFrFNetTrimCx2::Orientations(const NetTrimFamily& family,
                                                const NetTrimFamily& other, bool guides) const {
  std::vector<int> orientations(family.n, 1);
  if (family.status == kNetReferenceClosed) {
    std::unique_ptr<QelFrFCCVsOrientationComparison> comparison(
        QelFrFCreateCCVsOrientationComparison(
            _Factory, _Configuration, family.n, family.inputs, family.reference,
            other.inputs[std::clamp(other.reference, 1, other.n) - 1], QelSkillAdvanced));
    comparison->Run();
    const int* values = comparison->GetOrientations();
    // Copied out, because the comparison that holds the values is destroyed on return.
    orientations.assign(values, values + family.n);
    return orientations;
  }
  for (int i = 0; i < family.n; ++i) {
    orientations[i] =
        guides ? _Ordering->GetOrientationOfFirst(i) : _Ordering->GetOrientationOfSecond(i);
  }
  return orientations;
}

/// A copy of the chain running its way (orientation 1), or the other way as a chain of forward
/// NURBS curves.
QelFrFCompositeCurve* QelFrFNetTrimCx2::OrientedCopy(QelFrFCompositeCurve* input, int orientation) {
  if (orientation == 1) return Copy(input);
  QelFrFCompositeCurve* inverted = nullptr;
  CreateCompositeCurve_InvertCcv(input, inverted);
  QelFrFCompositeCurve* converted =
      QelFrFConvertCCVToNurbsCCV(_Factory, _Configuration, inverted, 0).GetResult();
  // The inversion runs over the caller's curves: it is released alone.
  Remove(inverted);
  converted->SetSoftwareConfiguration(_Configuration);
  NoteCreatedCurves(converted);
  return converted;
}

/// Puts each oriented curve at its rank and permutes the caller's values and support entries
/// (orders and tolerances) alike.
void QelFrFNetTrimCx2::PlaceFamily(NetTrimFamily& family, const std::vector<int>& orientations) {
  // The ranks must be a permutation of 0 to n - 1, or slots would stay empty or be filled twice.
  // With ranks {2, 0, 1} the caller's first curve goes to slot 2, and if it is the reference,
  // referenceRank becomes 3, counted from 1.
  std::vector<int> values(family.n, 0);
  std::unique_ptr<QelFrFNetSupport> supports;
  if (family.supports) {
    supports =
        std::make_unique<QelFrFNetSupport>(family.n, &family == &_Guides ? _Profiles.n : _Guides.n);
  }
  for (int i = 0; i < family.n; ++i) {
    const int k = family.ranks[i];
    family.ordered[k] = OrientedCopy(family.inputs[i], orientations[i]);
    if (i == family.reference - 1) family.referenceRank = k + 1;
    if (family.values) values[k] = family.values[i];
    if (supports) {
      supports->SetOrders(k, family.supports->GetOrders(i));
      const double* t = family.supports->GetTolerance(i);
      supports->SetTolerance(k, t[0], t[1], t[2]);
    }
  }
  // Written back only after all entries have been read, since permuting in place would overwrite
  // values still to be moved. From here on the caller's arrays follow the sweep order.
  for (int k = 0; k < family.n; ++k) {
    if (family.values) family.values[k] = values[k];
    if (supports) {
      family.supports->SetOrders(k, supports->GetOrders(k));
      const double* t = supports->GetTolerance(k);
      family.supports->SetTolerance(k, t[0], t[1], t[2]);
    }
  }
}

QelFrFCompositeCurve* QelFrFNetTrimCx2::Copy(QelFrFCompositeCurve* ccv) {
  QelFrFCompositeCurve* copy = CreateCompositeCurve(static_cast<const QelFrFCompositeCurve*>(ccv));
  copy->SetSoftwareConfiguration(_Configuration);
  return copy;
}

void QelFrFNetTrimCx2::NoteCreatedCurves(const QelFrFCompositeCurve* chain) {
  for (int k = 0; k < chain->GetNumberOfCurves(); ++k) {
    QelCurve* curve = chain->GetCurve(k);
    if (_CallerCurves.contains(curve)) continue;
    // An extended chain can still hold curves noted for an earlier one. Each is listed once, so
    // the destructor removes it from the factory once.
    if (std::find(_CreatedCurves.begin(), _CreatedCurves.end(), curve) != _CreatedCurves.end()) {
      continue;
    }
    _CreatedCurves.push_back(curve);
  }
}

bool QelFrFNetTrimCx2::IsNear(const QelMathPoint& a, const QelMathPoint& b) const {
  // The limit is passed squared: a resolution of 0.001 becomes 0.000001.
  return IsNearPoint(a, b, _Resolution * _Resolution);
}

QelFrFNetTrim* QelFrFCreateNetTrim(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   int nG, int referenceGuide, QelFrFCompositeCurve** guides,
                                   int nP, int referenceProfile, QelFrFCompositeCurve** profiles,
                                   QelSkillValue skill) {
  if (!factory) {
    throw QelFrFInputError(QelFrFOpeInputError::NULLPointer, "QelFrFNetTrim", "QelGeoFactory");
  }
  const auto valid = [](int n, QelFrFCompositeCurve** chains) {
    if (n < 1 || !chains) return false;
    return std::all_of(chains, chains + n, [](QelFrFCompositeCurve* c) { return c != nullptr; });
  };
  // Checked before the constructor, which reads through each chain pointer at once.
  if (!valid(nG, guides) || !valid(nP, profiles)) {
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "QelFrFNetTrim");
  }
  auto trim = std::make_unique<QelFrFNetTrimCx2>(factory, configuration, nG, referenceGuide, guides,
                                                 nP, referenceProfile, profiles);
  // Only the basic skill runs the trim here; otherwise the caller sets up what it needs and calls
  // Run. If Run raises, the unique pointer destroys the trim. On success the caller owns it.
  if (skill == QelSkillBasic) trim->Run();
  return trim.release();
}

}  // namespace galvorn
