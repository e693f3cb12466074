#pragma once

#include <optional>
#include <vector>

#include "platform/analysis/intersection/surface_march.h"
#include "platform/analysis/search/box_tree.h"

namespace galvorn::analysis {

/// Finds the branches along which two rectangles of surfaces meet, each once.
class SurfaceMeetingSearch {
 public:
  explicit SurfaceMeetingSearch(const SurfaceMarch& march) : _March(march) {}

  /// Every branch: those that reach a border of a domain, found from the borders, then those that
  /// close inside, found from the pairs of pieces that cross and that no branch crosses yet.
  std::vector<MeetingBranch> FindAll();

  /// Only the branches through the seeds. Each seed is converged onto both surfaces first, when
  /// `isForced` after it was brought nearer if need be; one that does not converge is null in
  /// `converged`.
  std::vector<MeetingBranch> FindThrough(const std::vector<UVPair>& seeds, bool isForced,
                                         std::vector<std::optional<MeetingPoint>>& converged);

 private:
  /// Where a point lies on a known branch: after which of its points.
  struct BranchPlace {
    std::size_t branch;
    std::size_t after;
  };

  std::optional<BranchPlace> PlaceOf(const MeetingPoint& point) const;
  /// Traces the branch through a point, unless one holds it already.
  void TraceFrom(const MeetingPoint& start);
  /// Keeps a branch of two points or more, and indexes its chords.
  void AddBranch(MeetingBranch branch);
  void SeedFromBorders(int surface);
  void SeedFromPieces();
  /// A point of both surfaces, found by projecting back and forth from a start within two boxes.
  std::optional<MeetingPoint> SeedInPieces(const UVBox& first, const UVBox& second,
                                           const UVPair& start) const;
  void IndexSegments();

  const SurfaceMarch& _March;
  std::vector<MeetingBranch> _Branches;
  /// The boxes of the chords of all branches, by (branch, point) in `_Segments`.
  BoxTree _SegmentBoxes;
  std::vector<BranchPlace> _Segments;
};

}  // namespace galvorn::analysis
