// The boxes and bounding volumes of a chain.

#include "curve/composite/chain/chain.h"
#include "galvorn/platform/math/bounding_volume.h"

namespace galvorn {
namespace {

using Chain = QelFrFCompositeCurveCx2;

constexpr int kUnknownKind = -1;

}  // namespace

QelMathBox Chain::UniteBoxes() const {
  QelMathBox all;
  for (const ChainLink& link : _Links) all.AddInside(link.curve->GetBoundingBox(link.limits));
  return all;
}

// Allocates a new box at each call and keeps no pointer to it, so the caller has to delete it.
QelMathBox* Chain::GetBoundingBox() const { return new QelMathBox(UniteBoxes()); }

double Chain::GetBoxDiagonal() const {
  Guard();
  return UniteBoxes().GetDiagonal();
}

void Chain::GetCurveBoxes(QelMathBox* boxes) const {
  for (const ChainLink& link : _Links) {
    // Kept in the link after the first request. It depends on the limits, so it must be dropped
    // when they change.
    if (!link.box) link.box = link.curve->GetBoundingBox(link.limits);
    *boxes++ = *link.box;
  }
}

/// A volume of any kind is known by its box, so that is what the caches keep.
int Chain::GetBoundingVolumes(std::span<QelMathBoundingVolume* const> volumes) const {
  if (_Links.empty()) return 0;
  if (volumes.size() < _Links.size()) {
    QelVyrnull();
    return kUnknownKind;
  }
  // The first volume chooses the cache for the whole span, so all volumes must be of one kind.
  const int kind = volumes.front()->GetKind();
  if (kind < 0 || kind >= kVolumeKinds) return kUnknownKind;

  std::vector<QelMathBox>& cache = _VolumeCaches[kind];
  if (!cache.empty()) {
    for (int i = 0; i < Count(); ++i) volumes[i]->Set(cache[i]);
    return 0;
  }
  // Filled apart from the cache, so that a curve failing midway leaves the cache empty and not
  // partly filled. Volumes before the failing one are already set.
  std::vector<QelMathBox> computed;
  for (int i = 0; i < Count(); ++i) {
    if (const int code = _Links[i].curve->GetBoundingVolume(_Links[i].limits, *volumes[i])) {
      return code;
    }
    computed.push_back(volumes[i]->GetBox());
  }
  cache = std::move(computed);
  return 0;
}

}  // namespace galvorn
