#pragma once

#include <algorithm>
#include <vector>

#include "galvorn/platform/math/set_of_points_nd.h"

namespace galvorn {

/// The cursors and boundaries of the segments of one run. Boundaries and cursors are positions
/// of the sample store; the store moves them on every insertion and removal. Segments follow one
/// another, so the boundaries never decrease.
struct QelMathExplicitSegmentList {
  /// Entry k ends at boundary k; its length is in interpolation units (-1 unknown), its quality
  /// at most 1 when accepted (-1 not computed).
  std::vector<int> boundary;
  std::vector<double> length;
  std::vector<double> quality;
  /// Start and end of the segment being checked, the step search's last good and bad ends, the
  /// anchor, the target, the candidate and the last candidate.
  enum Cursor { kStart, kEnd, kGood, kBad, kAnchor, kTarget, kCandidate, kLast, kCursorCount };
  int cursor[kCursorCount] = {};

  int Count() const { return static_cast<int>(boundary.size()); }
  void InsertBoundary(int entry, int position, double entryLength, double entryQuality) {
    boundary.insert(boundary.begin() + entry, position);
    length.insert(length.begin() + entry, entryLength);
    quality.insert(quality.begin() + entry, entryQuality);
  }
  /// The first boundary at or after a position.
  std::vector<int>::iterator FirstBoundaryFrom(int position) {
    return std::lower_bound(boundary.begin(), boundary.end(), position);
  }
  /// Every boundary and cursor at or after the position moves by delta. A march inserts near its
  /// front, past most boundaries.
  void Shift(int position, int delta) {
    for (auto b = FirstBoundaryFrom(position); b != boundary.end(); ++b) *b += delta;
    for (int& c : cursor) {
      if (c >= position) c += delta;
    }
  }
};

/// The samples of one run, in the caller's sets, with their evaluation order and mark.
struct QelMathExplicitSampleStore {
  QelMathExplicitSampleStore(QelMathSetOfPointsND& parameterSet, QelMathSetOfPointsND& pointSet,
                             QelMathSetOfPointsND& firstSet, QelMathSetOfPointsND& secondSet)
      : params(parameterSet),
        points(pointSet),
        first(firstSet),
        second(secondSet),
        blank(pointSet.GetDimension(), -123.456) {}

  /// Marks: -1 none; 1 to 3 the check level that planted the sample; -2 a sample of the first
  /// segmentation; -3 a freed slot.
  static constexpr int kNoMark = -1;
  static constexpr int kFirstSegmentation = -2;
  static constexpr int kFreed = -3;

  int Size() const { return static_cast<int>(slotOf.size()); }
  double T(int p) const { return params.GetPoint(slotOf[p])[0]; }
  void SetT(int p, double t) { params.GetPoint(slotOf[p])[0] = t; }
  double* P(int p) { return points.GetPoint(slotOf[p]); }
  double* D(int p) { return first.GetPoint(slotOf[p]); }
  double* S(int p) { return second.GetPoint(slotOf[p]); }
  int& Order(int p) { return order[slotOf[p]]; }
  int& Mark(int p) { return mark[slotOf[p]]; }

  /// Adds the existing slot s at the end of the positions.
  void Adopt(int s, int sampleOrder, int sampleMark) {
    slotOf.push_back(s);
    if (static_cast<int>(order.size()) <= s) {
      order.resize(s + 1, 0);
      mark.resize(s + 1, kNoMark);
    }
    order[s] = sampleOrder;
    mark[s] = sampleMark;
  }

  /// A new sample at t, before any sample of an equal parameter; its position.
  int Insert(double t, QelMathExplicitSegmentList& segments) {
    int low = 0, high = Size();
    while (low < high) {
      const int middle = (low + high) / 2;
      if (T(middle) < t) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    int s;
    if (!freeSlots.empty()) {
      s = freeSlots.back();
      freeSlots.pop_back();
    } else {
      s = params.GetNumberOfPoints();
      params.AddPoint(t);
      points.AddPoint(blank.data());
      first.AddPoint(blank.data());
      second.AddPoint(blank.data());
      order.push_back(0);
      mark.push_back(kNoMark);
    }
    params.GetPoint(s)[0] = t;
    std::copy(blank.begin(), blank.end(), points.GetPoint(s));
    std::copy(blank.begin(), blank.end(), first.GetPoint(s));
    std::copy(blank.begin(), blank.end(), second.GetPoint(s));
    order[s] = 0;
    mark[s] = kNoMark;
    segments.Shift(low, 1);
    slotOf.insert(slotOf.begin() + low, s);
    return low;
  }

  /// Frees the positions [from, to); false when a boundary or cursor points into them.
  bool Remove(int from, int to, QelMathExplicitSegmentList& segments) {
    if (to <= from) return true;
    const auto after = segments.FirstBoundaryFrom(from);
    if (after != segments.boundary.end() && *after < to) return false;
    for (int p = from; p < to; ++p) {
      mark[slotOf[p]] = kFreed;
      freeSlots.push_back(slotOf[p]);
    }
    slotOf.erase(slotOf.begin() + from, slotOf.begin() + to);
    for (auto b = after; b != segments.boundary.end(); ++b) *b -= to - from;
    for (int& c : segments.cursor) {
      if (c >= to) {
        c -= to - from;
      } else if (c >= from) {
        c = from - 1 >= 0 ? from - 1 : 0;  // a cursor left on a removed sample: its predecessor
      }
    }
    return true;
  }

  QelMathSetOfPointsND& params;
  QelMathSetOfPointsND& points;
  QelMathSetOfPointsND& first;
  QelMathSetOfPointsND& second;
  std::vector<int> slotOf;
  std::vector<int> order;
  std::vector<int> mark;
  std::vector<int> freeSlots;
  std::vector<double> blank;
};

}  // namespace galvorn
