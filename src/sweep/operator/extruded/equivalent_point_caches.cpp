/*
 * Stores and finds traced points and iso-lines in two multimaps, where the double key narrows the
 * scan and a comparison of the whole entry decides. Adding does not look for duplicates, so a
 * caller searches first and adds on a miss.
 */
#include "sweep/operator/extruded/equivalent_point_caches.h"

namespace galvorn {

const QelEquivalentPointEntry* QelExtrudedSweepCaches::FindPoint(const QelCrvParam& profile,
                                                                 const QelCrvParam& guide,
                                                                 double window) const {
  const double key = guide.GetParam();
  // With key 5 and window 0.01 the scan covers keys 4.99 to 5.01, both ends included.
  for (auto it = _Points.lower_bound(key - window);
       it != _Points.end() && it->first <= key + window; ++it) {
    const QelEquivalentPointEntry& entry = it->second;
    if (IsEqualForCrvParam(entry.guideParameter, guide, entry.guideCurve, entry.tolerance) &&
        IsEqualForCrvParam(entry.profileParameter, profile, entry.profileCurve, entry.tolerance)) {
      return &entry;
    }
  }
  return nullptr;
}

void QelExtrudedSweepCaches::AddPoint(const QelEquivalentPointEntry& entry) {
  _Points.emplace(entry.guideParameter.GetParam(), entry);
}

QelPLine* QelExtrudedSweepCaches::FindIsoLine(const QelSurface* surface, const QelSurParam& start,
                                              const QelSurParam& end) const {
  // The key must be the same double, so a v that differs by rounding finds no line.
  auto [first, last] = _IsoLines.equal_range(start.GetV());
  for (auto it = first; it != last; ++it) {
    const QelEquivalentIsoLine& entry = it->second;
    if (entry.surface == surface && entry.start == start && entry.end == end) return entry.line;
  }
  return nullptr;
}

void QelExtrudedSweepCaches::AddIsoLine(const QelEquivalentIsoLine& entry) {
  _IsoLines.emplace(entry.start.GetV(), entry);
}

}  // namespace galvorn
