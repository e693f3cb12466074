/*
 * Takes in the sections of a spine, checks them before a run, and afterwards can reduce the
 * results to the two ends. SetSections stores profiles, planes and orders without refusing
 * anything; CheckInputs then throws on what cannot be used, so it has to follow the setters.
 * ClearResult drops the former spine, and KeepEnds trims the arrays and their counts together.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "sweep/spine/implicit_spine_base.h"

// The sections a spine is made from, and the checks they pass before a run.

namespace galvorn {

void QelFrFImplicitSpineBase::SetSections(int nbCCVs, QelFrFCompositeCurve** ccvs,
                                          const int* orderCCVs, int nbPlanes,
                                          const QelMathPlane* planes, const int* orderPlanes) {
  _NbProfiles = std::max(nbCCVs, 0);
  _NbPlanes = planes ? std::max(nbPlanes, 0) : 0;
  // A null array still yields _NbProfiles entries, all null after the resize, which CheckInputs
  // turns into an error.
  if (ccvs) _Profiles.assign(ccvs, ccvs + _NbProfiles);
  _Profiles.resize(_NbProfiles, nullptr);
  if (orderCCVs && _NbProfiles > 0) _ProfileOrder.assign(orderCCVs, orderCCVs + _NbProfiles);
  if (planes) _Planes.assign(planes, planes + _NbPlanes);
  if (orderPlanes && _NbPlanes > 0) {
    _PlaneOrder.assign(orderPlanes, orderPlanes + _NbPlanes);
  } else if (_NbPlanes > 0 && _NbProfiles == 0) {
    // Planes alone, in the order given.
    for (int q = 0; q < _NbPlanes; ++q) _PlaneOrder.push_back(q + 1);
  }
  _NbSections = _NbProfiles + _NbPlanes;

  const bool profilesValid =
      std::none_of(_Profiles.begin(), _Profiles.end(), [](auto* c) { return c == nullptr; });
  // Fixed points are sought for profiles alone, and only when no pointer is null, as the chains
  // are handed on to be read.
  if (_NbProfiles > 0 && _NbPlanes == 0 && profilesValid) {
    std::vector<const QelFrFCompositeCurve*> chains(_Profiles.begin(), _Profiles.end());
    QelMathPoint *start = nullptr, *end = nullptr;
    QelFrFSetOfBaseCurves::ComputeFixedPoints(_NbProfiles, chains.data(), nullptr, start, end);
    // The members take ownership of both points and release those of an earlier call; either may
    // be null, so the count runs from 0 to 2.
    _FixedStart.reset(start);
    _FixedEnd.reset(end);
    _NbFixedPoints = (start ? 1 : 0) + (end ? 1 : 0);
  }
  if (_NbSections == 0) {
    _RelimStartOff = _RelimEndOff = 1;
    _NbGPoints = 2;
  } else {
    RecountGPoints();
  }
}

void QelFrFImplicitSpineBase::CheckInputs(const char* invalidId) {
  const auto null = [](auto* c) { return c == nullptr; };
  if (std::any_of(_Profiles.begin(), _Profiles.end(), null) ||
      std::any_of(_Guides.begin(), _Guides.end(), null))
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "CreateImplicitSpine",
                              "QelFrFCompositeCurve");
  const auto invalid = [invalidId] { throw QelGeoOpIntError(invalidId, "QelGeometricOperators"); };
  // Mixed sections need both orders, since nothing else tells how profiles and planes interleave.
  if (_NbProfiles > 0 && _NbPlanes > 0 && (_ProfileOrder.empty() || _PlaneOrder.empty())) invalid();
  if (!_ProfileOrder.empty() || !_PlaneOrder.empty()) {
    // Together the orders place every section once.
    std::vector<int> places(_NbSections, 0);
    const auto place = [&](const std::vector<int>& orders) {
      for (int order : orders) {
        // Orders count from 1. Profiles {1, 3} with plane {2} pass; with plane {3}, place 3 is
        // already taken and the input is refused.
        if (order < 1 || order > _NbSections || places[order - 1]++) invalid();
      }
    };
    place(_ProfileOrder);
    place(_PlaneOrder);
    if (std::count(places.begin(), places.end(), 1) != _NbSections) invalid();
  }
  // This index counts from 0, unlike the orders. Without sections, no init point is accepted.
  if (_InitPoint && (_InitSection < 0 || _InitSection >= _NbSections)) invalid();
}

void QelFrFImplicitSpineBase::ClearResult() {
  _SpineCurve = nullptr;
  _SpineChain = QelChainRef();
}

}  // namespace galvorn

namespace galvorn {

void QelFrFImplicitSpineBase::KeepEnds() {
  // The size is read before the first array shrinks, because every later array is compared with
  // it. Arrays of another size are left as they are.
  const int n = static_cast<int>(_GPointsPrivate.size());
  if (n < 2) return QelVyrnull();
  const auto ends = [n](auto& entries) {
    if (static_cast<int>(entries.size()) != n) return;
    entries = {entries.front(), entries.back()};
  };
  ends(_GPointsPrivate);
  ends(_GFstDers);
  ends(_GDiagnosis);
  ends(_GValideTgt);
  ends(_GravityProfil);
  ends(_B2B);
  const auto guideEnds = [n, this](auto& entries) {
    if (_NbGuides == 0 || static_cast<int>(entries.size()) != n * _NbGuides) return;
    auto kept = entries;
    kept.resize(2 * _NbGuides);
    // Entries are grouped by section. With 5 G-points and 3 guides, the last group at 12 to 14
    // moves to 3 to 5, behind the first.
    for (int g = 0; g < _NbGuides; ++g) kept[_NbGuides + g] = entries[(n - 1) * _NbGuides + g];
    entries = std::move(kept);
  };
  guideEnds(_TgAtIntersections);
  guideEnds(_TgGuideInutilisable);
  guideEnds(_CCVParG);
  guideEnds(_CCVParP);
  _NbGPoints = 2;
  // Virtual ends are not sections: with a virtual start only, one of the two kept G-points is a
  // section.
  _NbSections = 2 - _RelimStartOff - _RelimEndOff;
}

}  // namespace galvorn
