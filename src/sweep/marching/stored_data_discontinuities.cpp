/*
 * Prepares known parameter breaks for a piecewise interpolation and then splits the segments that
 * contain them. Preprocessing runs first: it drops breaks too near the ends and fills a zone
 * half-width and a type code for each one kept. The zone samples and the splitting step read these
 * arrays by the same 1-based index. The splitting step may add flags to the codes, turns them into
 * kind 1 or 2, and inserts a zero-length segment at each break in its range.
 */
#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "sample_store.h"
#include "stored_data_interpolation.h"

namespace galvorn {

namespace {

using Cursor = QelMathExplicitSegmentList::Cursor;

// A type code packs yes/no flags into decimal digits, so each flag must be added at most once. For
// 1010, places 10 and 1000 give 1, while 1 and 100 give 0.
int Digit(int type, int place) { return (type / place) % 10; }

}  // namespace

/// Sizes a zone around each declared discontinuity: the half-width of the widest segment across
/// it that still passes the check, halved.
void QelMathExplicitInterpolStoredData::PreprocessDiscontinuities(double low, double high) {
  // The zones are computed once; while the flag is set, a later call with other bounds changes
  // nothing.
  if (_PreprocessingDone) return;
  const double scale = GetTolerance().GetScale(), h = _MinParamStep;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (!_Discontinuities.IsEmpty()) {
    out << "QelMathExplicitInterpolStoredData:: PreTraitement des discontinuites\n"
        << "Nombre de discontinuites " << _Discontinuities.Size() << "\n";
    for (const double d : _Discontinuities) out << d / scale << "\n";
  }
  const int n = GetDimension();
  QelMathSetOfPointsND params(1), points(n), first(n), second(n);
  Store store(params, points, first, second);
  QelRawColldouble kept;
  for (const double d : _Discontinuities) {
    if (d - h < low || d + h > high) {
      out << "param trop proche des bords\n";
      continue;
    }
    kept.Append(d);
  }
  // The half-widths and types are rebuilt in the order of the filtered list, which keeps index i
  // valid across all three.
  _Discontinuities = kept;
  _ZoneHalfWidths.RemoveAll();
  _DiscontinuityTypes.RemoveAll();
  for (const double d : _Discontinuities) {
    int type = 0;
    double found = 0.0;
    if (_Function->FindC1Discontinuity(QelMathInterval(std::max(d - h, 0.0), d + h), 1, found)) {
      type += 10;
      out << "Distance entre les W theorique et le W calculés " << std::abs(d - found) / scale
          << "\n";
    }
    double w = h;
    int rounds = 0;
    for (; rounds < 100 && d - w > low && d + w < high; ++rounds) {
      // Each round tests one lone segment, so the slot bookkeeping and the sample sets are emptied
      // together; otherwise samples of the previous width would remain.
      store.slotOf.clear();
      store.freeSlots.clear();
      params.RemoveAll();
      points.RemoveAll();
      first.RemoveAll();
      second.RemoveAll();
      store.order.clear();
      store.mark.clear();
      Segments segments;
      const int a = store.Insert(d - w, segments);
      const int b = store.Insert(d + w, segments);
      segments.InsertBoundary(0, a, -1, -1);
      segments.InsertBoundary(1, b + 0, -1, -1);
      EvaluateTo(store, segments.boundary[0], 3);
      EvaluateTo(store, segments.boundary[1], 3);
      w *= 2.0;
      // CheckSegment receives no indices, so the cursors are set to the two ends beforehand.
      segments.cursor[Cursor::kStart] = segments.boundary[0];
      segments.cursor[Cursor::kEnd] = segments.boundary[1];
      double length = 0.0, quality = -1.0;
      const double reference = QelMathInfinite;
      if (CheckSegment(store, segments, reference, length, quality) >= 1.0) {
        ++rounds;
        break;
      }
    }
    // Exactly one half-width was tried: either the check stopped there, or the next one would
    // reach low or high.
    if (rounds == 1) type += 100;
    // w was already doubled after the last test, so this is half the last half-width tested.
    // Stopping at h stores h / 2; stopping at 4h leaves w = 8h and stores 2h.
    _ZoneHalfWidths.Append(w / 4.0);
    _DiscontinuityTypes.Append(type);
  }
  // Only entries with a neighbour on both sides are visited, and the gaps presume ascending order.
  // With a nearest gap of 3 and a half-width of 2, the half-width becomes 1.
  for (int i = 2; i < _Discontinuities.Size(); ++i) {
    const double gap = std::min(_Discontinuities[i] - _Discontinuities[i - 1],
                                _Discontinuities[i + 1] - _Discontinuities[i]);
    if (gap < 3.0 * _ZoneHalfWidths[i]) _ZoneHalfWidths[i] = gap / 3.0;
  }
  _PreprocessingDone = true;
}

void QelMathExplicitInterpolStoredData::InsertZoneSamples(Store& store, Segments& segments) {
  // The second bound means nothing is inserted while no half-widths exist. A break at 5 with
  // half-width 0.5 yields samples at 4.5 and 5.5.
  for (int i = 1; i <= _Discontinuities.Size() && i <= _ZoneHalfWidths.Size(); ++i) {
    store.Insert(_Discontinuities[i] - _ZoneHalfWidths[i], segments);
    store.Insert(_Discontinuities[i] + _ZoneHalfWidths[i], segments);
  }
}

/// Replaces each segment that holds a declared discontinuity by three, the middle one of length
/// 0; answers the number of segments added.
int QelMathExplicitInterpolStoredData::SelectSegmentWithDiscontinuity(Store& store,
                                                                      Segments& segments, int first,
                                                                      int last) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const double scale = GetTolerance().GetScale();
  double mean = 0.0;
  for (int j = first + 1; j <= last; ++j) mean += segments.length[j];
  mean /= std::max(last - first, 1);
  // segments.length[j] belongs to the segment ending at boundary j. The first and last segments of
  // the range are skipped because the test reads both neighbours. Lengths 4, 1, 4 flag the middle
  // one.
  for (int j = first + 2; j < last; ++j) {
    const bool smallerThanNeighbours = segments.length[j - 1] > 2.0 * segments.length[j] &&
                                       segments.length[j + 1] > 2.0 * segments.length[j];
    const bool tiny = segments.length[j] < 0.1 * mean;
    if (!smallerThanNeighbours && !tiny) continue;
    out << (smallerThanNeighbours ? " SelectSegmentWithDiscontinuity :: Segment plus petit que ses "
                                    "voisins \n"
                                  : " SelectSegmentWithDiscontinuity :: Segment plus petit que "
                                    "0.01 le Total \n");
    const double ta = store.T(segments.boundary[j - 1]), tb = store.T(segments.boundary[j]);
    out << " Recherche de discontinuite a posteriori entre [" << ta / scale << ", " << tb / scale
        << "]\n";
    int count = 0, only = 0;
    for (int i = 1; i <= _Discontinuities.Size(); ++i) {
      const int type = _DiscontinuityTypes[i];
      // Candidates are breaks that the function itself reported and that do not already carry the
      // hundreds flag.
      if (ta < _Discontinuities[i] && _Discontinuities[i] < tb && Digit(type, 100) == 0 &&
          Digit(type, 10) == 1) {
        ++count;
        only = i;
      }
    }
    // With several candidates in one segment, its shortness cannot be pinned on one of them, so no
    // flag is set.
    if (count >= 2) {
      out << "Interpolation :: patch contenant plusieurs discontinuites \n";
    } else if (count == 1 && Digit(_DiscontinuityTypes[only], 1000) == 0) {
      _DiscontinuityTypes[only] += 1000;
    }
  }
  const double tFirst = store.T(segments.boundary[first]);
  const double tLast = store.T(segments.boundary[last]);
  std::vector<std::pair<double, int>> inside;
  for (int i = 1; i <= _Discontinuities.Size(); ++i) {
    const double d = _Discontinuities[i];
    if (d < tFirst || d > tLast) continue;
    int& type = _DiscontinuityTypes[i];
    // Either the hundreds or the thousands flag leads to kind 1: 110 becomes 111, and 1010 becomes
    // 1011. A plain 10 stays as it is and gives kind 2.
    if ((Digit(type, 100) == 1 || Digit(type, 1000) == 1) && Digit(type, 1) == 0) type += 1;
    inside.emplace_back(d, Digit(type, 1) == 1 ? 1 : 2);
  }
  // Working upwards keeps segment numbers already recorded for smaller breaks valid, since later
  // insertions happen behind them.
  std::sort(inside.begin(), inside.end());
  int added = 0;
  for (const auto& [d, kind] : inside) {
    out << " Interpolation :: parametre de discontinuite " << d / scale << "\n"
        << " Interpolation :: Type      de discontinuite " << kind << "\n";
    // Each split adds two boundaries, hence the moving end last + added. For boundaries 0, 1, 2
    // and d = 1.5, k is 2; the result is 0, 1, 1.5, 1.5, 2, and the zero-length segment ends at
    // boundary 3, the k + 1 recorded below.
    int k = first + 1;
    while (k < last + added && store.T(segments.boundary[k]) < d) ++k;
    InsertDiscontinuitySegment(store, segments, k, d);
    _DiscontinuitySegments.Append(k + 1);
    _DiscontinuityKinds.Append(kind);
    added += 2;
  }
  return added;
}

/// Segment k (ending at boundary k) holds d: two samples at d, the limits from each side, joined
/// by a segment of length 0. Every one-sided stencil points away from d.
void QelMathExplicitInterpolStoredData::InsertDiscontinuitySegment(Store& store, Segments& segments,
                                                                   int k, double d) {
  // Both values are read before the insertions below shift this segment's entry to k + 2.
  const double total = segments.length[k], quality = segments.quality[k];
  const int left = store.Insert(d - _DiscontinuityOffset, segments);
  const int right = store.Insert(d + _DiscontinuityOffset, segments);
  // The samples are taken slightly to either side of d and only then moved onto it, so each keeps
  // its own side's value.
  store.SetT(left, d);
  store.SetT(right, d);
  store.Order(left) = 0;
  store.Order(right) = 0;
  // When the left sample is also the first boundary of the chain, there is nothing before it to
  // draw on, so its stencil goes to the right instead.
  const bool chainStart = k - 1 == 0 && segments.boundary[0] == left;
  EvaluateTo(store, left, 3, chainStart ? 1 : -1);
  EvaluateTo(store, right, 3, 1);
  const int before = segments.boundary[k - 1], after = segments.boundary[k];
  // The neighbours' order is lowered so that their higher derivatives are taken again without
  // reaching across d. The outer ends of the chain are left alone.
  if (k - 1 > 0) {
    store.Order(before) = 1;
    EvaluateTo(store, before, 3, -1);
  }
  if (k < segments.Count() - 1) {
    store.Order(after) = 1;
    EvaluateTo(store, after, 3, 1);
  }
  const double a = SegmentLength(store, segments, before, left, false);
  const double b = SegmentLength(store, segments, right, after, false);
  // The two measured parts are rescaled to add up to the old length: total 10 with parts 2 and 3
  // gives 4 and 6. If both measure zero, both become zero.
  const double share = a + b > 0.0 ? total / (a + b) : 0.0;
  segments.InsertBoundary(k, left, share * a, -1.0);
  segments.InsertBoundary(k + 1, right, 0.0, -1.0);
  segments.length[k + 2] = share * b;
  segments.quality[k + 2] = quality;
}

}  // namespace galvorn
