/*
 * Cuts a parameter range into segments whose interpolation stays within tolerance, working on
 * samples that are evaluated only when needed. MarchAll takes the intervals of the first
 * segmentation one by one, and MarchStep closes each from both ends, one accepted segment forward
 * and one backward, until the gap is covered. StepOneDirection finds each segment by narrowing a
 * bracket between an accepted and a refused end, with CheckSegment and QualitySegment as the
 * judge. Checks may insert samples and so shift positions, which is why positions that must
 * survive a check live in the cursors and boundaries of the segment list, or are kept as
 * parameters and located again.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/stream/progress_bar.h"
#include "sample_store.h"
#include "stored_data_interpolation.h"

namespace galvorn {

namespace {

using Cursor = QelMathExplicitSegmentList::Cursor;

// No step search iterates longer; past it the step is taken as exhausted.
constexpr int kMaxIterations = 400;

}  // namespace

// Samples.

void QelMathExplicitInterpolStoredData::EvaluateTo(Store& store, int p, int order, int side) const {
  // A reference into the store: the order reached is remembered with the sample, so asking again
  // for the same or a lower order costs nothing. Order 3 is the highest kept.
  int& current = store.Order(p);
  if (current >= 3 || current >= order) return;
  _Checker.Evaluate(store.T(p), store.P(p), store.D(p), store.S(p), side, order);
  current = std::max(current, order);
}

double QelMathExplicitInterpolStoredData::SegmentLength(Store& store, Segments& segments, int p,
                                                        int q, bool withDerivatives) const {
  (void)segments;
  // When the parametrization is kept, length simply means parameter span, and no sample has to be
  // evaluated.
  if (_Checker.KeepsParametrization()) return store.T(q) - store.T(p);
  EvaluateTo(store, p, 1);
  EvaluateTo(store, q, 1);
  double length = _Checker.BlockDistance(store.P(p), store.P(q));
  if (!withDerivatives) {
    // A short chord between samples that are not neighbours may hide a curve that leaves and comes
    // back. Only then is the sample halfway by index brought in and the two half chords added.
    if (std::abs(q - p) <= 1 || length > 10.0 * _MinLength) return length;
    const int middle = (p + q) / 2;
    EvaluateTo(store, middle, 3);
    return _Checker.BlockDistance(store.P(p), store.P(middle)) +
           _Checker.BlockDistance(store.P(middle), store.P(q));
  }
  EvaluateTo(store, p, 3);
  EvaluateTo(store, q, 3);
  const int bs = _Checker.GetBlockSize();
  // Each block proposes its chord divided by the greater of its end speeds, and the smallest
  // proposal wins: a chord of 2 with speeds 3 and 4 gives 0.5. Blocks that hardly move are passed
  // over, which also avoids a division by 0.
  for (int b = 0; b < _Checker.GetNbBlocks(); ++b) {
    double chord = 0.0, speedP = 0.0, speedQ = 0.0;
    for (int c = 0; c < 3; ++c) {
      const int i = b * bs + c;
      chord += (store.P(q)[i] - store.P(p)[i]) * (store.P(q)[i] - store.P(p)[i]);
      speedP += store.D(p)[i] * store.D(p)[i];
      speedQ += store.D(q)[i] * store.D(q)[i];
    }
    const double speed = std::sqrt(std::max(speedP, speedQ));
    if (speed > _SquaredEpsilon && std::sqrt(chord) / speed > _Epsilon) {
      length = std::min(length, std::sqrt(chord) / speed);
    }
  }
  return length;
}

int QelMathExplicitInterpolStoredData::Locate(const Store& store, double t, int from, int to,
                                              int direction) const {
  from = std::max(from, 0);
  to = std::min(to, store.Size() - 1);
  // An empty range or a parameter outside it answers -1, and callers test for that before using
  // the position.
  if (from > to || t < store.T(from) || t > store.T(to)) return -1;
  // The loop below needs t strictly above the low sample, so a hit on the first sample is answered
  // here, whatever the direction.
  if (t == store.T(from)) return direction > 0 ? from : from;
  int low = from, high = to;  // t(low) < t <= t(high)
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    if (store.T(middle) < t) {
      low = middle;
    } else {
      high = middle;
    }
  }
  // With samples at 0, 1 and 2, t = 1.2 gives the sample at 2 for a positive direction, and the
  // one at 1 for a negative direction or for 0, which takes the nearest. On a tie the nearest is
  // the higher one.
  if (direction > 0) return high;
  if (direction < 0) return low;
  return t - store.T(low) < store.T(high) - t ? low : high;
}

/// Moves a candidate end that falls inside the zone of a declared discontinuity out of it; -1
/// when the zone fills the whole range.
int QelMathExplicitInterpolStoredData::ZoneRule(const Store& store, int c, int from, int to) const {
  // The candidate must already lie in the range; callers rule out -1 and positions beyond the
  // bounds first.
  if (c < from || c > to) QelVyrRaiseNull();
  const double t = store.T(c);
  int found = -1;
  for (int i = 1; i <= _Discontinuities.Size(); ++i) {
    if (i > _ZoneHalfWidths.Size()) break;
    // The zone is narrowed by _Epsilon, so a sample on its edge counts as outside. If several
    // zones hold the candidate, the last one listed is used.
    if (std::abs(t - _Discontinuities[i]) < _ZoneHalfWidths[i] - _Epsilon) found = i;
  }
  if (found < 0) return c;
  const double d = _Discontinuities[found], w = _ZoneHalfWidths[found];
  int a = from, b = to;
  // Finds the last sample before the zone and the first at or after its end. With d = 0.5, w = 0.1
  // and samples at 0.33, 0.45, 0.58 and 0.7, these are 0.33 and 0.7.
  for (int p = 0; p < store.Size(); ++p) {
    if (store.T(p) < d - w) a = p;
  }
  for (int p = store.Size() - 1; p >= 0; --p) {
    if (store.T(p) >= d + w) b = p;
  }
  if (a == from && b == to) return -1;
  // The candidate leaves on its own side of the discontinuity if that stays inside the range,
  // otherwise on the other side. If neither exit is inside, it stays where it is.
  if (t <= d) {
    if (a > from) return a;
    if (b < to) return b;
    return c;
  }
  if (b < to) return b;
  if (a > from) return a;
  return c;
}

// Checks.

void QelMathExplicitInterpolStoredData::PlantCheckSamples(Store& store, Segments& segments,
                                                          int level) {
  // Grid points for levels 1 to 3. Later settings override earlier ones: two check levels give 3
  // and 9, subdivision mode 1 gives 2 on one level, and _SingleLevel gives 1.
  int counts[3] = {5, 10, 20};
  int allowed = 3;
  if (_CheckLevels >= 2) counts[0] = 3, counts[1] = 9;
  if (_SubdivisionMode == 1) counts[0] = 2, allowed = 1;
  if (_SingleLevel) counts[0] = 1, allowed = 1;
  if (level > allowed) QelVyrRaiseNull();
  const int base = counts[0];
  const int s = segments.cursor[Cursor::kStart], e = segments.cursor[Cursor::kEnd];
  const double length = SegmentLength(store, segments, s, e, false);
  // Short segments get fewer points: with a base of 5 and half the minimum length, x is 2.5 and at
  // most 2 points are planted.
  const double x = base * length / _MinLength;
  int n;
  if (_Level < QelVyrVersionLevel_Sweep_Interpol_CheckParamsStability) {
    n = std::min(counts[level - 1], static_cast<int>(std::floor(std::min(x, 20.0))));
  } else {
    const int c = std::min(counts[level - 1], 20);
    // Capped before the conversion, because a huge ratio would not fit an int.
    int f = static_cast<int>(std::floor(std::min(x, 1e9)));
    // A ratio a hair below a whole number counts as that number, so rounding noise does not change
    // how many points are planted: 2.99999999999 gives 3.
    if (_Level >= QelVyrVersionLevel_Sweep_SecurityStep1 && f <= c + 1 && f + 1 - x < 1e-10) ++f;
    // On this branch a segment too short for a single point gets the level's full count; on the
    // older branch it gets none.
    if (f <= 0) f = 20;
    n = std::min(f, c);
  }
  if (n <= 0) return;
  const int from = segments.cursor[Cursor::kStart], to = segments.cursor[Cursor::kEnd];
  // n inner points divide the span into n + 1 parts: 4 points on 0 to 1 lie at 0.2, 0.4, 0.6 and
  // 0.8.
  const double ts = store.T(from), grid = (store.T(to) - ts) / (n + 1);
  if (grid <= 0.0) return;
  if (level == 1) {
    // Marks left by an earlier check are cleared at level 1 only. Levels 2 and 3 must still see
    // them, or samples measured at a lower level would be measured again.
    for (int p = from + 1; p < to; ++p) {
      if (store.Mark(p) != Store::kFirstSegmentation) store.Mark(p) = 0;
    }
  }
  const bool stable = _Level >= QelVyrVersionLevel_Sweep_Interpol_CheckParamsStability;
  // n is at most 20: the holder of each grid point, from 1.
  int holder[22];
  std::fill_n(holder, n + 2, -1);
  for (int p = from + 1; p < to; ++p) {
    const double position = (store.T(p) - ts) / grid;
    // A sample halfway between two grid points is passed over, since rounding alone would decide
    // which of them it serves.
    if (stable && std::abs(position - std::floor(position) - 0.5) < _SquaredEpsilon) continue;
    // The nearest grid point, halves away from 0 as lround has them, without its call: only
    // positions in [0.5, n + 0.5) round into 1 .. n, and NaN fails the test.
    if (!(position >= 0.5 && position < n + 0.5)) continue;
    int j = static_cast<int>(position);
    if (position - j >= 0.5) ++j;
    // When two samples fall to the same grid point the nearer one stays, and on a tie the earlier
    // one.
    if (holder[j] >= 0) {
      const double aim = stable ? j * grid : (j + 0.5) * grid;
      const double mine = std::abs(store.T(p) - ts - aim);
      const double theirs = std::abs(store.T(holder[j]) - ts - aim);
      if (!(mine < theirs)) continue;
    }
    holder[j] = p;
  }
  for (int j = 1; j <= n; ++j) {
    // A sample that already carries a mark keeps it, so it counts as holding the grid point
    // without being checked twice.
    if (holder[j] >= 0 && store.Mark(holder[j]) == 0) store.Mark(holder[j]) = level;
  }
  for (int j = n; j >= 1; --j) {
    if (holder[j] >= 0) continue;
    // Only grid points without a nearby sample cost a new one. Positions may shift here, so
    // callers read the cursors again afterwards.
    const int p = store.Insert(ts + j * grid, segments);
    store.Mark(p) = level;
  }
}

double QelMathExplicitInterpolStoredData::QualitySegment(Store& store, Segments& segments,
                                                         double length, int order) {
  // Without a function nothing can be measured; 10 is above every limit, so the segment is
  // refused.
  if (!_Function) return 10.0;
  int s = segments.cursor[Cursor::kStart];
  EvaluateTo(store, s, 3);
  EvaluateTo(store, segments.cursor[Cursor::kEnd], 3);
  // Answered before anything divides by the parameter span, which would be 0 here.
  if (std::abs(store.T(segments.cursor[Cursor::kEnd]) - store.T(s)) < _Epsilon) {
    TraceError("QualitySegment Segment inf a QelEpsg*Scale ");
    return 0.0;
  }
  int levels = 3;
  if (_SubdivisionMode == 1) levels = 1;
  // StepOneDirection sets _QualityLevels to the number of its current pass, so the first pass
  // checks coarsely and the second more finely.
  if (_CheckLevels > 0) levels = _QualityLevels;
  if (_SingleLevel) levels = 1;
  // With 1.002 a ratio such as 1.0005 does not end the measuring, so the value returned is the
  // largest of all samples. CheckCandidate still refuses it, but needs the exact excess to place
  // its next sample.
  const double limit =
      _Level >= QelVyrVersionLevel_Sweep_Interpol_QualitySegment_CheckAll_BelowTolOverThreshold
          ? 1.002
          : 1.0;
  // A level runs only if the largest ratio so far exceeds its threshold. Level 1 always runs; a
  // largest ratio of 0.0005 leads to level 2 but not to level 3.
  const double thresholds[3] = {-1.0, 0.0, 0.001};
  const double eps2 = GetSquaredTolerance();
  // The ends' data stay as they are while check samples are planted and evaluated.
  const int first = segments.cursor[Cursor::kStart], last = segments.cursor[Cursor::kEnd];
  const std::uint64_t ends = _Checker.NumberEnds(store.P(first), store.D(first), store.S(first),
                                                 store.P(last), store.D(last), store.S(last));
  const bool peaks = _Level >= QelVyrVersionLevel_Sweep_Interpol_PeaksMeasuredBetweenChecks;
  // The list is a member reused between calls, and an early return may have left entries in it.
  _Checked.clear();
  double largest = 0.0;
  for (int level = 1; level <= levels; ++level) {
    if (!(largest > thresholds[level - 1])) break;
    PlantCheckSamples(store, segments, level);
    s = segments.cursor[Cursor::kStart];
    const int e = segments.cursor[Cursor::kEnd];
    const double ts = store.T(s), te = store.T(e);
    const auto isChecked = [&](int p) {
      const int mark = store.Mark(p);
      return mark == level || (level == 1 && mark == Store::kFirstSegmentation);
    };
    for (int p = s + 1; p < e; ++p) {
      if (!isChecked(p)) continue;
      EvaluateTo(store, p, 1);
      // The next checked samples whose sections are known already are measured beside this one.
      constexpr int kMost = QelMarchingSegmentChecker::kMostSideBySide;
      int samples[kMost] = {p}, count = 1;
      for (int next = p + 1; next < e && count < kMost; ++next) {
        if (!isChecked(next)) continue;
        // Stops at the first sample not yet evaluated: if this group already breaks the limit,
        // that evaluation is saved. With checked samples 4, 6 and 9 and only 9 unevaluated, 4 and
        // 6 are measured now and 9 begins the next group.
        if (store.Order(next) < 1) break;
        samples[count++] = next;
      }
      double u[kMost], deviations[kMost];
      const double* q[kMost];
      for (int k = 0; k < count; ++k) {
        u[k] = (store.T(samples[k]) - ts) / (te - ts);
        q[k] = store.P(samples[k]);
      }
      if (count > 1) {
        _Checker.Deviations(ends, ts, store.P(s), store.D(s), store.S(s), te, store.P(e),
                            store.D(e), store.S(e), length, count, u, q, order - 1, deviations);
      } else {
        deviations[0] =
            _Checker.Deviation(ends, ts, store.P(s), store.D(s), store.S(s), te, store.P(e),
                               store.D(e), store.S(e), length, u[0], q[0], order - 1, nullptr);
      }
      for (int k = 0; k < count; ++k) {
        const double deviation = deviations[k] / eps2;
        // One sample above the limit settles the refusal, so the remaining samples and levels are
        // skipped.
        if (deviation > limit) return deviation;
        largest = std::max(largest, deviation);
        if (peaks) _Checked.emplace_back(store.T(samples[k]), deviation);
      }
      // The loop goes on after the last sample of the group.
      p = samples[count - 1];
    }
  }
  // Reached only when every check sample passed, so the extra evaluations are spent on segments
  // that would otherwise be accepted.
  if (peaks)
    largest = std::max(largest, PeakBetweenChecks(store, segments, ends, length, order, limit));
  return largest;
}

/// The largest deviation ratio found between the check samples of the current segment, or one
/// above the limit as soon as one is. About each check sample whose deviation is at least a
/// quarter of the limit and at least its neighbours' (the segment's ends deviate by 0), the
/// vertex of the parabola through the three is measured, and once more with the better three.
double QelMathExplicitInterpolStoredData::PeakBetweenChecks(Store& store, Segments& segments,
                                                            std::uint64_t ends, double length,
                                                            int order, double limit) {
  constexpr double kPeakShare = 0.25;
  constexpr int kRefinements = 2;
  const double eps2 = GetSquaredTolerance();
  const double ts = store.T(segments.cursor[Cursor::kStart]);
  const double te = store.T(segments.cursor[Cursor::kEnd]);
  std::vector<std::pair<double, double>>& checked = _Checked;
  // The levels append their samples one after the other, so the list is not yet in parameter
  // order. Equal parameters must go too, as a parabola needs three distinct ones.
  std::sort(checked.begin(), checked.end());
  checked.erase(std::unique(checked.begin(), checked.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                checked.end());
  checked.insert(checked.begin(), {ts, 0.0});
  checked.emplace_back(te, 0.0);
  // The measures below insert samples, not entries of this list: the peaks are those of the
  // check samples alone.
  const std::size_t count = checked.size();
  double largest = 0.0;
  for (std::size_t i = 1; i + 1 < count; ++i) {
    std::pair<double, double> a = checked[i - 1], b = checked[i], c = checked[i + 1];
    // With a limit of 1, ratios 0.1, 0.3, 0.2 make 0.3 a peak, while 0.1, 0.2, 0.05 give none
    // because 0.2 is below a quarter.
    if (b.second < kPeakShare * limit || b.second < a.second || b.second < c.second) continue;
    for (int refinement = 0; refinement < kRefinements; ++refinement) {
      // The vertex of the parabola through a, b and c.
      const double ab = b.first - a.first, cb = b.first - c.first;
      // Zero when the three points lie on a line, which has no vertex.
      const double denominator = ab * (b.second - c.second) - cb * (b.second - a.second);
      if (!(denominator != 0.0)) break;
      // For (0, 0), (0.4, 0.8) and (1, 0) the denominator is 0.8 and the bracket -0.16, so t = 0.4
      // + 0.1 = 0.5.
      const double t =
          b.first -
          0.5 * (ab * ab * (b.second - c.second) - cb * cb * (b.second - a.second)) / denominator;
      // A vertex outside the three, or within a thousandth of their width from b, would tell
      // nothing new.
      if (!(t > a.first && t < c.first) || std::abs(t - b.first) <= 1e-3 * (c.first - a.first)) {
        break;
      }
      const int q = store.Insert(t, segments);
      // Order 1 is enough, since only the position of the inserted sample is compared; the ends
      // already have order 3.
      EvaluateTo(store, q, 1);
      // The insertion may have moved the end, so both positions are read again.
      const int s = segments.cursor[Cursor::kStart], e = segments.cursor[Cursor::kEnd];
      const double deviation =
          _Checker.Deviation(ends, ts, store.P(s), store.D(s), store.S(s), te, store.P(e),
                             store.D(e), store.S(e), length, (t - ts) / (te - ts), store.P(q),
                             order - 1, nullptr) /
          eps2;
      if (deviation > limit) return deviation;
      largest = std::max(largest, deviation);
      // The three about the greatest of them.
      const std::pair<double, double> x{t, deviation};
      // Keeps a, b and c in parameter order with the greatest in the middle. If b is (0.4, 0.8)
      // and the new point (0.5, 0.9), b becomes a and the new point b; at (0.5, 0.7) the new point
      // becomes c instead.
      if (t < b.first) {
        if (deviation > b.second) {
          c = b, b = x;
        } else {
          a = x;
        }
      } else if (deviation > b.second) {
        a = b, b = x;
      } else {
        c = x;
      }
    }
  }
  return largest;
}

void QelMathExplicitInterpolStoredData::OptimiseStoredLength(Store& store, int s, int e,
                                                             double& length) const {
  _Checker.OptimiseLength(store.T(s), store.P(s), store.D(s), store.S(s), store.T(e), store.P(e),
                          store.D(e), store.S(e), length);
}

// Judges the segment between the start and end cursors. A result below 1 means accepted. The codes
// 2, 3 and 4 refuse it for its length, a hopeless deviation, or a length out of proportion to its
// span; other values are the deviation ratio itself. With these three codes quality is left as the
// caller set it.
double QelMathExplicitInterpolStoredData::CheckSegment(Store& store, Segments& segments,
                                                       double referenceStep, double& length,
                                                       double& quality) {
  int s = segments.cursor[Cursor::kStart], e = segments.cursor[Cursor::kEnd];
  EvaluateTo(store, s, 3);
  EvaluateTo(store, e, 3);
  double l = SegmentLength(store, segments, s, e, false);
  if (e - s == 1 && l < 10.0 * _MinLength &&
      _Checker.BlockDistance(store.P(s), store.P(e)) < _MinLength) {
    // Ends that coincide: the middle sample tells how long the segment really is.
    store.Insert(0.5 * (store.T(s) + store.T(e)), segments);
    s = segments.cursor[Cursor::kStart];
    e = segments.cursor[Cursor::kEnd];
    l = SegmentLength(store, segments, s, e, false);
  }
  length = l;
  const double span = store.T(e) - store.T(s);
  if (l > 100000.0 * span) {
    length = span;
    return 4.0;
  }
  // Limits growth against the previous step before any deviation is measured: with a ratio of 3
  // and a reference of 0.2, anything longer than 0.6 is refused.
  if (l > _LengthRatio * referenceStep) return 2.0;
  // In this mode MarchAll sets _MinLength to the length of one subdivision, so a segment shorter
  // than that is accepted without check samples.
  if (_SubdivisionMode == 1 && l < _MinLength) {
    OptimiseStoredLength(store, s, e, length);
    quality = 0.0;
    return 0.0;
  }
  if (l >= _Epsilon) {
    const bool derivativeCheck = _Checker.HasDerivativeCheck();
    double q = QualitySegment(store, segments, l, derivativeCheck ? 2 : 1);
    if (q > 1e9) return 3.0;
    // Once the deviation is more than negligible, an optimised length is tried and kept only if it
    // measures no worse.
    if (q >= (derivativeCheck ? 0.1 : 0.0001)) {
      double l2 = l;
      s = segments.cursor[Cursor::kStart];
      e = segments.cursor[Cursor::kEnd];
      OptimiseStoredLength(store, s, e, l2);
      // A length slightly under the minimum is raised to it: for a minimum of 1, 0.6 becomes 1
      // while 0.4 stays.
      if (l2 >= 0.5 * _MinLength && l2 < _MinLength) l2 = _MinLength;
      const double q2 = QualitySegment(store, segments, l2, 2);
      if (q2 <= q) {
        l = l2;
        q = q2;
      }
    }
    length = l;
    quality = q;
    return q;
  }
  // A length of practically 0 leaves nothing to interpolate, so the march is stopped with an error
  // rather than given a code.
  quality = 5.0;
  TraceError("CheckSegment Delta Parametre Nul");
  RaiseMarchingError();
}

// The step search.

/// The working data of one step of the search, from the anchor towards the target.
struct QelMathExplicitInterpolStoredData::StepSearch {
  StepSearch(const Store& samples, int* cursors, int direction)
      : store(samples), c(cursors), d(direction) {}

  /// The bad end; before anything is refused it stands for the target.
  double TBad() const {
    // The bad cursor starts one place beyond the target, where there may be no sample, so the
    // target's parameter is read until a real end has been refused.
    return badIsTarget ? store.T(c[Cursor::kTarget]) : store.T(c[Cursor::kBad]);
  }

  const Store& store;
  int* c;  // the segment list's cursors: anchor, target, good, bad, candidate, last
  int d;   // +1 forward, -1 backward
  // From 0 to 3, taken from _Level; it decides how a candidate just above the limit is followed
  // up.
  int continuity = 0;
  // Copies of _LengthFloor, _MinLength, _MinParamStep and _BracketRatio, the bounds at which the
  // bracket counts as narrow enough.
  double floor = 0.0, m = 0.0, h = 0.0, rho = 0.0;
  bool badIsTarget = true;
  bool firstTrialFound = false;
  double goodLength = 0.0, goodQuality = -1.0;        // of the last accepted check
  double checkedLength = 0.0, checkedQuality = -1.0;  // of the last check, its code
  bool inserted = false, converged = false, exhausted = false, adjacent = false;
  int lastCheckedStart = -1;
};

/// The first candidate: the sample about one and a half steps away, unless it is the span's
/// start; otherwise the target.
void QelMathExplicitInterpolStoredData::FirstTrial(Store& store, StepSearch& search, int anchor,
                                                   int target, double step) const {
  int* c = search.c;
  const int d = search.d, spanStart = d > 0 ? anchor : target;
  const int low = std::min(anchor + d, target), high = std::max(anchor + d, target);
  // From an anchor at 2.0 with a step of 0.4, the aim is 2.6 forward and 1.4 backward. An aim
  // beyond the target is not located, and the target becomes the candidate.
  int located = Locate(store, store.T(anchor) + 1.5 * d * step, low, high, d);
  if (located >= 0) located = ZoneRule(store, located, low, high);
  search.firstTrialFound = located >= 0 && located != spanStart;
  c[Cursor::kCandidate] = search.firstTrialFound ? located : target;
  c[Cursor::kLast] = c[Cursor::kCandidate];
}

/// The second level starts again from the anchor, next to the last good end.
void QelMathExplicitInterpolStoredData::SecondLevelTrial(Store& store, StepSearch& search) const {
  int* c = search.c;
  const int d = search.d;
  const int low = std::min(c[Cursor::kAnchor] + d, c[Cursor::kLast]);
  const int high = std::max(c[Cursor::kAnchor] + d, c[Cursor::kLast]);
  // Aims 5 percent back from the good end: with the anchor at 0 and the good end at 1, at 0.95.
  const double aim =
      store.T(c[Cursor::kGood]) + 0.05 * (store.T(c[Cursor::kAnchor]) - store.T(c[Cursor::kGood]));
  int located = Locate(store, aim, low, high, d);
  if (located >= 0) located = ZoneRule(store, located, low, high);
  c[Cursor::kCandidate] =
      located < 0 || located == search.lastCheckedStart ? c[Cursor::kGood] : located;
  // Set after the candidate, which may be the old good end. The finer pass must accept an end of
  // its own, while the refused end of the first pass still bounds it.
  c[Cursor::kGood] = c[Cursor::kAnchor];
  search.converged = search.exhausted = false;
}

/// Checks the segment from the anchor to the candidate, moves the good or the bad end, and
/// tells whether the bracket has converged or is exhausted.
void QelMathExplicitInterpolStoredData::CheckCandidate(Store& store, Segments& segments,
                                                       StepSearch& search, double step) {
  int* c = search.c;
  const int d = search.d;
  // Anchor and candidate must differ, or the segment would be empty.
  if (c[Cursor::kCandidate] == c[Cursor::kAnchor]) {
    QelVyrOutput::GetOut() << " Erreur de logique dans l'interpolation \n";
    RaiseMarchingError();
  }
  // The checks expect start below end, so a backward search swaps the two.
  c[Cursor::kStart] = std::min(c[Cursor::kAnchor], c[Cursor::kCandidate]);
  c[Cursor::kEnd] = std::max(c[Cursor::kAnchor], c[Cursor::kCandidate]);
  double l = 0.0, q = -1.0;
  const double code = CheckSegment(store, segments, step, l, q);
  search.lastCheckedStart = c[Cursor::kStart];
  c[Cursor::kLast] = c[Cursor::kCandidate];
  search.checkedLength = l;
  // Holds the returned code, so a length refusal shows as 2 here, whereas goodQuality takes the
  // measured quality.
  search.checkedQuality = code;
  search.inserted = false;
  if (code >= 1.0) {
    c[Cursor::kBad] = c[Cursor::kCandidate];
    search.badIsTarget = false;
    // Just above the limit next to the good end: a sample nearer the refused end, the nearer the
    // smaller the excess.
    const bool besideGood = search.continuity == 3 ? c[Cursor::kGood] == c[Cursor::kBad] - d
                                                   : c[Cursor::kGood] == c[Cursor::kBad] - 1;
    if (search.continuity >= 1 && code < 1.001 && besideGood) {
      // For a code of 1.0004, w is 0.4: between a good end at 1.0 and a bad end at 2.0 the new
      // sample goes to 1.6.
      const double w = (code - 1.0) / 0.001;
      store.Insert((1.0 - w) * store.T(c[Cursor::kBad]) + w * store.T(c[Cursor::kGood]), segments);
      search.inserted = true;
    }
  } else {
    c[Cursor::kGood] = c[Cursor::kCandidate];
    search.goodLength = l;
    search.goodQuality = q;
  }
  const double tAnchor = store.T(c[Cursor::kAnchor]), tGood = store.T(c[Cursor::kGood]);
  const double tChecked = code >= 1.0 ? search.TBad() : tGood;
  // The bracket's width turned into a length at the mean speed of the segment just checked. With
  // the anchor at 0, good at 0.8, bad at 1.0 and a checked length of 2 up to 0.8, sigma is 0.2 * 2
  // / 0.8 = 0.5. With no good end yet, twice the floor keeps this test from ending the search.
  const double sigma = c[Cursor::kGood] == c[Cursor::kAnchor]
                           ? 2.0 * search.floor
                           : std::abs((tGood - search.TBad()) * l / (tChecked - tAnchor));
  const double ratio = std::abs(tGood - tAnchor) / std::abs(search.TBad() - tAnchor);
  // Goes on only while the good span is a small enough share of the bad one and the bracket is
  // still long enough. A target accepted with nothing refused gives a ratio of 1 and a sigma of 0.
  // A sample just inserted must be tried first.
  search.converged = !search.inserted && !(ratio <= search.rho && sigma >= search.floor);
  search.exhausted = std::abs(search.TBad() - tAnchor) <= 2.0 * search.h || l <= 2.0 * search.m;
  search.adjacent = std::abs(c[Cursor::kGood] - c[Cursor::kBad]) == 1;
}

/// The next candidate inside the bracket, a middle sample between adjacent ends, or false when
/// the search ends here.
bool QelMathExplicitInterpolStoredData::NextCandidate(Store& store, Segments& segments,
                                                      StepSearch& search, double& step,
                                                      int iteration) {
  int* c = search.c;
  const int d = search.d;
  if (!search.adjacent) {
    const int good = c[Cursor::kGood], bad = c[Cursor::kBad];
    int next = (good + bad) / 2;
    if (_CheckLevels > 0 && good == c[Cursor::kAnchor] && std::abs(bad - good) > 2) {
      // With nothing accepted yet, a third of the way is tried instead of half: anchor 0 and bad
      // end 9 give 3, not 4.
      next = (bad + 2 * good) / 3;
    }
    const int low = std::min(good, bad) + 1, high = std::max(good, bad) - 1;
    // Filtered here because ZoneRule raises an error for a position outside its range.
    if (next < low || next > high) next = -1;
    if (next >= 0) next = ZoneRule(store, next, low, high);
    if (next >= 0) {
      c[Cursor::kCandidate] = next;
      return true;
    }
    // No sample is left to try between the ends, but one end was accepted, so that one stands.
    if (good != c[Cursor::kAnchor]) {
      search.converged = true;
      return false;
    }
    if (iteration == 1) {
      // Nothing between the anchor and a refused first trial: the target itself, with its whole
      // span as the reference step.
      c[Cursor::kBad] = c[Cursor::kTarget] + d;
      search.badIsTarget = true;
      c[Cursor::kCandidate] = c[Cursor::kTarget];
      // The step belongs to the caller; enlarging it keeps the growth limit in CheckSegment from
      // refusing the target merely for its length.
      step = std::abs(store.T(c[Cursor::kTarget]) - store.T(c[Cursor::kAnchor]));
      return true;
    }
    // Nothing can be tried any more, so the last checked end is taken although it was refused, and
    // the flag records a step past the tolerance.
    search.exhausted = true;
    c[Cursor::kGood] = c[Cursor::kLast];
    search.goodLength = search.checkedLength;
    search.goodQuality = search.checkedQuality;
    if (search.checkedQuality > 1.0) _LeastStepPastTolerance = true;
    return false;
  }
  if (search.badIsTarget) return false;
  EvaluateTo(store, c[Cursor::kGood], 3);
  EvaluateTo(store, c[Cursor::kBad], 3);
  // Halving stops once the bracket is no longer than twice the minimum length; finer samples could
  // not give a useful step.
  if (SegmentLength(store, segments, std::min(c[Cursor::kGood], c[Cursor::kBad]),
                    std::max(c[Cursor::kGood], c[Cursor::kBad]), false) <= 2.0 * search.m) {
    return false;
  }
  c[Cursor::kCandidate] =
      store.Insert(0.5 * (store.T(c[Cursor::kGood]) + store.T(c[Cursor::kBad])), segments);
  return true;
}

/// A step that accepted nothing takes the current end (or the anchor's neighbour) at its least
/// length; a converged search without an accepted end is inconsistent.
void QelMathExplicitInterpolStoredData::AcceptAtLeastLength(Store& store, Segments& segments,
                                                            StepSearch& search) {
  int* c = search.c;
  // Convergence presupposes an accepted end, yet this method is called only when the good end is
  // still the anchor.
  if (search.converged && !search.exhausted) {
    QelVyrOutput::GetOut() << " ERROR QelMarchingOperatorCx8 : Incoherence des données internes \n";
    RaiseMarchingError();
  }
  const int end = search.exhausted ? c[Cursor::kLast] : c[Cursor::kAnchor] + search.d;
  c[Cursor::kGood] = end;
  // Raised to _Resolution, because MarchAll rejects shorter segments as invalid.
  search.goodLength = std::max(SegmentLength(store, segments, std::min(c[Cursor::kAnchor], end),
                                             std::max(c[Cursor::kAnchor], end), true),
                               _Resolution);
  search.goodQuality = 1.0;
  _MinimumAccepted = true;
  // The end taken was checked only when the search ran out of room beside it.
  if (!search.exhausted || search.checkedQuality > 1.0) _LeastStepPastTolerance = true;
}

// Searches the longest acceptable segment from the anchor towards the target and returns whether
// it reached the target, which closes the gap. The step is the reference length on entry and may
// be enlarged by the search.
bool QelMathExplicitInterpolStoredData::StepOneDirection(Store& store, Segments& segments, int d,
                                                         int anchor, int target, double& step,
                                                         int& accepted, double& length,
                                                         double& quality) {
  StepSearch search(store, segments.cursor, d);
  int* c = search.c;
  c[Cursor::kAnchor] = anchor;
  c[Cursor::kTarget] = target;
  c[Cursor::kGood] = anchor;
  c[Cursor::kBad] = target + d;  // nothing refused yet: it stands for the target
  search.continuity = _Level >= QelVyrVersionLevel_Sweep_Interpol_ContinuousBehaviourV3   ? 3
                      : _Level >= QelVyrVersionLevel_Sweep_Interpol_ContinuousBehaviourV2 ? 2
                      : _Level >= QelVyrVersionLevel_Sweep_Interpol_ContinuousBehaviourV1 ? 1
                                                                                          : 0;
  search.floor = _LengthFloor;
  search.m = _MinLength;
  search.h = _MinParamStep;
  search.rho = _BracketRatio + (search.continuity == 3 ? _SquaredEpsilon : 0.0);
  FirstTrial(store, search, anchor, target, step);
  const int levels = _CheckLevels >= 2 ? 2 : 1;
  for (int level = 1; level <= levels; ++level) {
    // Read by QualitySegment when _CheckLevels is above 0.
    _QualityLevels = _CheckLevels > 0 ? level : 3;
    if (level == 2) SecondLevelTrial(store, search);
    for (int iteration = 1;; ++iteration) {
      CheckCandidate(store, segments, search, step);
      if (level == 1 && iteration == 1 && search.firstTrialFound && search.checkedQuality < 1.0) {
        // The first trial passed: the whole remaining span is tried next.
        c[Cursor::kCandidate] = c[Cursor::kTarget];
        // The flags describe the first trial; left set, they would end the search before the whole
        // span is checked. If the span is refused, the search narrows between the first trial and
        // the target.
        search.converged = search.exhausted = search.adjacent = false;
        continue;
      }
      if (search.converged || search.exhausted || iteration >= kMaxIterations) {
        if (iteration >= kMaxIterations && !(search.converged || search.exhausted)) {
          QelVyrOutput::GetOut() << "QelMathExplicitStoredData step search stopped after "
                                 << kMaxIterations << " trials\n";
        }
        // Running out of trials counts as exhausted, so AcceptAtLeastLength can take the last end
        // instead of reporting inconsistent data.
        search.exhausted = search.exhausted || iteration >= kMaxIterations;
        break;
      }
      if (!NextCandidate(store, segments, search, step, iteration)) break;
    }
  }
  if (c[Cursor::kGood] == c[Cursor::kAnchor]) AcceptAtLeastLength(store, segments, search);
  accepted = c[Cursor::kGood];
  length = search.goodLength;
  quality = search.goodQuality;
  return accepted == c[Cursor::kTarget];
}

void QelMathExplicitInterpolStoredData::MarchStep(Store& store, Segments& segments, int& current,
                                                  double steps[2]) {
  const int k = current;
  // Each call that leaves the gap open adds one boundary on either side, so 2 * k follows the
  // number of segments. The gap is closed as it is, and MarchAll raises the error when it sees the
  // flag.
  if (2 * k > _MaxSegments) {
    // Entry k + 1 of length and quality belongs to the segment from boundary k to boundary k + 1,
    // here and in all methods below.
    segments.length[k + 1] =
        SegmentLength(store, segments, segments.boundary[k], segments.boundary[k + 1], false);
    segments.quality[k + 1] = 1.0;
    current = -1;
    _TooManySegments = true;
    qelvyrerror();
    return;
  }
  bool coveredBackward = false;
  for (const int d : {1, -1}) {
    if (current < 0) break;
    // For a gap from boundary 4 to 5, the forward step inserts a new boundary 5 and current
    // becomes 5. The backward step then starts at boundary 6 and heads for 5.
    const int anchor = segments.boundary[d > 0 ? current : current + 1];
    const int target = segments.boundary[d > 0 ? current + 1 : current];
    double& step = steps[d > 0 ? 1 : 0];
    int good = 0;
    double length = 0.0, quality = -1.0;
    const bool covered =
        StepOneDirection(store, segments, d, anchor, target, step, good, length, quality);
    if (covered) {
      segments.length[current + 1] = length;
      segments.quality[current + 1] = quality;
      current = -1;
      coveredBackward = d < 0;
    } else if (d > 0) {
      segments.InsertBoundary(current + 1, good, length, quality);
      ++current;
    } else {
      // The new boundary closes the part that is still open, hence length 0 and quality -1. The
      // accepted segment lies behind it, at current + 2, and current stays because the gap still
      // starts there.
      segments.InsertBoundary(current + 1, good, 0.0, -1.0);
      segments.length[current + 2] = length;
      segments.quality[current + 2] = quality;
    }
    // The accepted length is the reference for the next step in the same direction.
    step = length;
  }
  for (int& cursor : segments.cursor) cursor = 0;
  // A backward step that closes the gap leaves two segments from k, which are evened out. An open
  // gap leaves three: the forward one, the gap and the backward one.
  if (coveredBackward) {
    RebalanceLastTwo(store, segments, k, steps);
  } else if (current >= 0) {
    Opti3(store, segments, k, steps);
  }
}

void QelMathExplicitInterpolStoredData::Opti3(Store& store, Segments& segments, int k,
                                              const double steps[2]) {
  if (k + 3 >= segments.Count()) return;
  int* b = segments.boundary.data() + k;
  const double t0 = store.T(b[0]), t1 = store.T(b[1]), t2 = store.T(b[2]), t3 = store.T(b[3]);
  const double l1 = segments.length[k + 1], l3 = segments.length[k + 3];
  // The faster outer segment gives the smallest useful parameter step: at speed 4 and a resolution
  // of 0.01, pmin is 0.0025.
  const double speed = std::max(l3 / (t3 - t2), l1 / (t1 - t0));
  const double pmin = speed > 0.0 ? _Resolution / speed : 0.0;
  if (t3 - t0 < 3.0 * pmin) {
    TraceError("ERROR Opti3 : Dernier segment trop petit ");
    RaiseMarchingError();
  }
  const double d1 = t1 - t0, d2 = t2 - t1, d3 = t3 - t2;
  double g = std::sqrt(d3 / d1);
  if (g < 1.0) g = 1.0 / g;
  // The right side equals the geometric mean of the outer spans: for 1 and 4, g is 2 and the bound
  // 2. A gap at least that wide needs no change.
  if (!(d2 < std::min(d1, d3) * g)) return;
  // The inner maximum keeps the upper bound from falling below pmin, which std::clamp requires.
  auto limit = [&](double v) { return std::clamp(v, pmin, std::max(pmin, t3 - t0 - 2.0 * pmin)); };
  // Scales the spans so that they grow by a constant factor. With d1 = 1, d2 = 1 and d3 = 4, c is
  // 6/7 and the spans become about 0.86, 1.71 and 3.43.
  const double c = (t3 - t0) / (std::sqrt(d1 * d3) + d1 + d3);
  const double s1 = limit(c * d1), s3 = limit(c * d3), a = limit(d1), bb = limit(d3);
  const int p1 = store.Insert(t0 + s1, segments);
  const int p2 = store.Insert(t3 - s3, segments);
  b = segments.boundary.data() + k;
  EvaluateTo(store, p1, 3);
  EvaluateTo(store, p2, 3);
  // Kept as parameters, since the checks below may insert samples and shift positions.
  const double saved1 = store.T(b[1]), saved2 = store.T(b[2]);
  const double reference = 0.5 * (steps[0] + steps[1]);
  bool kept = false;
  for (int i = 0; i <= 10 && !kept; ++i) {
    // Goes in tenths from the evened-out places at w = 0 back to the former ones at w = 1, and the
    // first set whose three segments pass is kept.
    const double w = 0.1 * i;
    b = segments.boundary.data() + k;
    const double want1 = w * (t0 + a) + (1.0 - w) * (t0 + s1);
    const double want2 = w * (t3 - bb) + (1.0 - w) * (t3 - s3);
    // The upper bound leaves one sample for the second boundary, which is searched strictly after
    // the first.
    int m1 = Locate(store, want1, b[0] + 1, b[3] - 2, 0);
    int m2 = Locate(store, want2, std::max(m1, b[0] + 1) + 1, b[3] - 1, 0);
    if (m1 < 0 || m2 < 0 || m1 >= m2) continue;
    b[1] = m1;
    b[2] = m2;
    bool pass = true;
    double lengths[3], qualities[3];
    for (int j = 0; j < 3; ++j) {
      segments.cursor[Cursor::kStart] = segments.boundary[k + j];
      segments.cursor[Cursor::kEnd] = segments.boundary[k + j + 1];
      const double q = CheckSegment(store, segments, reference, lengths[j], qualities[j]);
      if (q > 1.0) pass = false;
      if (!pass && i < 10) break;
    }
    if (pass) {
      for (int j = 0; j < 3; ++j) {
        segments.length[k + j + 1] = lengths[j];
        segments.quality[k + j + 1] = qualities[j];
      }
      kept = true;
    }
  }
  if (!kept && saved2 - saved1 > pmin) {
    b = segments.boundary.data() + k;
    // The former boundaries are found again by parameter, as their positions may have changed.
    b[1] = Locate(store, saved1, b[0] + 1, b[3] - 1, 0);
    b[2] = Locate(store, saved2, b[1] + 1, b[3] - 1, 0);
  }
  for (int& cursor : segments.cursor) cursor = 0;
}

void QelMathExplicitInterpolStoredData::RebalanceLastTwo(Store& store, Segments& segments, int k,
                                                         const double steps[2]) {
  if (k + 2 >= segments.Count()) return;
  const int p0 = segments.boundary[k], p2 = segments.boundary[k + 2];
  const int former = segments.boundary[k + 1];
  const double t0 = store.T(p0), t1 = store.T(former), t2 = store.T(p2);
  for (int i = 1; i <= _Discontinuities.Size(); ++i) {
    // Boundaries near a declared discontinuity are left where the search put them.
    if (_Discontinuities[i] >= t0 && _Discontinuities[i] <= t2) return;
  }
  const double balance = (t1 - t0) / (t2 - t1);
  // Spans within a factor of 2 of each other are good enough.
  if (balance >= 0.5 && balance <= 2.0) return;
  const bool firstGrows = t1 < 0.5 * (t0 + t2);
  double wanted = 0.5 * (t0 + t2);
  for (int attempt = 0; attempt < 60; ++attempt) {
    // For t0 = 0, t1 = 1 and t2 = 4 the first segment grows: 2, 1.6 and 1.3 are tried, and 1.15
    // ends the loop because it is less than 0.2 from t1.
    if (attempt == 1) wanted = t0 + (firstGrows ? 0.4 : 0.6) * (t2 - t0);
    if (attempt > 1) wanted = 0.5 * (wanted + t1);
    if (attempt > 0 && std::abs(wanted - t1) < 0.05 * (t2 - t0)) break;
    // A check may have inserted a sample: the positions are read again.
    const int moved =
        Locate(store, wanted, segments.boundary[k] + 1, segments.boundary[k + 2] - 1, 0);
    if (moved < 0 || moved == segments.boundary[k + 1]) continue;
    segments.boundary[k + 1] = moved;
    double lengths[2], qualities[2];
    auto check = [&](int j) {
      segments.cursor[Cursor::kStart] = segments.boundary[k + j];
      segments.cursor[Cursor::kEnd] = segments.boundary[k + j + 1];
      // The first segment was found going forward and the second going backward, so each is
      // checked against the step of its own direction.
      return CheckSegment(store, segments, steps[j == 0 ? 1 : 0], lengths[j], qualities[j]);
    };
    // A move that the growing segment refuses is a failure: the next wanted parameter is tried.
    // Once it passes, the other segment decides, and the rebalancing ends.
    const int grow = firstGrows ? 0 : 1;
    const bool grownPasses = check(grow) < 1.0;
    if (grownPasses && check(1 - grow) < 1.0) {
      for (int j = 0; j < 2; ++j) {
        segments.length[k + j + 1] = lengths[j];
        segments.quality[k + j + 1] = qualities[j];
      }
      return;
    }
    // Puts the boundary back by its parameter, because the checks may have shifted positions.
    segments.boundary[k + 1] =
        Locate(store, t1, segments.boundary[k] + 1, segments.boundary[k + 2] - 1, 0);
    if (grownPasses) return;
  }
}

// The march over the first segmentation.

void QelMathExplicitInterpolStoredData::MarchAll(Store& store, Segments& segments,
                                                 const std::vector<int>& /*firstSegmentation*/) {
  const double low = store.T(segments.boundary.front());
  const double high = store.T(segments.boundary.back());
  int entry = 0;
  while (entry + 1 < segments.Count()) {
    // Boundaries inserted while this interval is marched push its end up. With entry 2 and a count
    // going from 5 to 8, the end is 2 + 1 + 3 = 6.
    const int countBefore = segments.Count();
    const double estimate = SegmentLength(store, segments, segments.boundary[entry],
                                          segments.boundary[entry + 1], false);
    // Both directions start with the whole interval's length as reference.
    double steps[2] = {estimate, estimate};
    // An estimate of 10 in 5 parts gives 2.002; the small surplus lets a segment of exactly one
    // fifth pass the strict comparison in CheckSegment. A count of 0 is treated as 1.
    if (_SubdivisionMode == 1) _MinLength = estimate * 1.001 / std::max(_SubdivisionCount, 1);
    int current = entry;
    for (int call = 1; current >= 0; ++call) {
      MarchStep(store, segments, current, steps);
      if (_ProgressBar && high > low && current >= 0) {
        // What the caller's interrupt throws is the caller's: no run takes it for its own failure.
        try {
          _ProgressBar->SetProgress(store.T(segments.boundary[current]) - low, high - low);
        } catch (const QelError&) {
          _Interrupted = true;
          throw;
        }
      }
      if (call < 3 || current < 0) continue;
      // Segments accepted two calls earlier in each direction: no rebalancing touches them.
      const int end = entry + 1 + (segments.Count() - countBefore);
      for (const int j : {current - 3, current + 3}) {
        if (j < entry || j + 1 > end) continue;
        // Drops the samples inside a finished segment and keeps its boundaries, so the store does
        // not grow with the whole march.
        store.Remove(segments.boundary[j] + 1, segments.boundary[j + 1], segments);
      }
    }
    int end = entry + 1 + (segments.Count() - countBefore);
    if (GetC1DiscontinuitiesDetection() && _DiscontinuitySelection == 1) {
      // The selection may add segments, and the end must include them for the test below and for
      // the next interval.
      end += SelectSegmentWithDiscontinuity(store, segments, entry, end);
    }
    for (int j = entry + 1; j <= end; ++j) {
      // Segments listed for a discontinuity may be shorter than the resolution; any other short
      // segment stops the march.
      if (segments.length[j] >= _Resolution || _DiscontinuitySegments.Locate(j) > 0) continue;
      QelVyrOutput::GetOut() << "ERROR : Segment trop petit non valide : NumSeg = " << j << "\n";
      RaiseMarchingError();
    }
    // Raised only here, after MarchStep has closed the gap and the march over this interval has
    // ended normally.
    if (_TooManySegments) {
      QelVyrOutput::GetOut() << "  >>> ERROR <<< Trop de segments : plus de " << _MaxSegments
                             << "\n";
      throw QelGeoOpInError("GeoOpInSweepTooComplexSurface_ERR_3039", "QelGeometricOperators");
    }
    entry = end;
  }
}

}  // namespace galvorn
