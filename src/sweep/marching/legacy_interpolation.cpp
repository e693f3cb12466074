/*
 * Thins or densifies a row of function samples until the piece between each pair of neighbours is
 * accepted. Run evaluates the samples, cuts them at the imposed positions and works on one segment
 * at a time, first with FirstSegmentCheck, then with Refine from both ends inward. Trials go
 * through CheckTrial and LegacyCheck; an accepted trial loses its inner samples, and failing
 * neighbours that are far enough apart get a new sample between them. These methods work on one
 * Sets object, whose positions must move with every insertion and removal. Deviations are squared
 * and compared with the squared tolerance.
 */
#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/numerics/function/hermite.h"
#include "galvorn/sweep/marching/shape_evaluator.h"
#include "marching_interpolators.h"

namespace galvorn {

namespace {

// The check buffers hold one slot more than this, because check points are counted from 1 and slot
// 0 stays unused.
constexpr int kCheckPoints = 20;
// No refinement runs longer; past it the data are inconsistent.
constexpr int kMaxTrials = 100000;

}  // namespace

/// The caller's sets, of equal length, with the tags beside them, and the state the refinement
/// shares: the front, the end, the bracket and the end of the current segment.
struct QelMarchingInterpolLegacy::Sets {
  QelMathSetOfPointsND& t;       // function parameters
  QelMathSetOfPointsND& length;  // the length of the segment that ends at each sample
  QelMathSetOfPointsND& points;
  QelMathSetOfPointsND& first;
  QelMathSetOfPointsND& second;
  // Positions in the tags are one higher than in the point sets: sample k has tags[k + 1].
  QelRawCollint& tags;  // from 1: 1 plain, 3 derivatives evaluated
  // front and end bound the part of the segment still to be refined. good and bad bracket the
  // moving end of a trial; before a round Run sets them to front - 1 and end + 1, which need not
  // be valid positions.
  int front = 0, end = 0, good = 0, bad = 0, segmentEnd = 0;

  double T(int p) const { return t.GetPoint(p)[0]; }
  int Size() const { return t.GetNumberOfPoints(); }
};

QelMarchingInterpolLegacy::QelMarchingInterpolLegacy(QelSoftwareConfiguration* configuration, int n,
                                                     const QelFrFShapeEvaluator* function,
                                                     const double* range,
                                                     const QelTolerance& tolerance,
                                                     double squaredTolerance, double angle)
    : QelMarchingInterpol(configuration, n, function, range, tolerance, squaredTolerance, angle),
      _AngleLimit(angle * QelDegreeToRadian),
      _CheckRecompute(kCheckPoints + 1, 1),
      _CheckParameters(kCheckPoints + 1, 0.0),
      _CheckPoints((kCheckPoints + 1) * std::max(n, 1), 0.0),
      _CheckDerivatives((kCheckPoints + 1) * std::max(n, 1), 0.0),
      _WorkVectors(3 * std::max(n, 1), 0.0) {
  // The shortest length is ten times the tolerance or a ten-thousandth of the range, whichever is
  // larger: a tolerance of 0.001 on a range of 200 gives max(0.01, 0.02) = 0.02.
  if (range) {
    _MinLength = _MinParamStep =
        std::max(10.0 * std::sqrt(squaredTolerance), (range[1] - range[0]) / 10000.0);
  }
}

QelMarchingInterpolLegacy::~QelMarchingInterpolLegacy() = default;

// Long spans with an inner sample use the straight chord; short ones go through the middle sample,
// so that a bend adds to the length. For neighbours, i = 4 and j = 5, the middle is 4 itself and
// the sum is the plain chord.
double QelMarchingInterpolLegacy::LegacyLength(Sets& sets, int i, int j) const {
  if (_Checker.KeepsParametrization()) return sets.T(j) - sets.T(i);
  const double length = _Checker.BlockDistance(sets.points.GetPoint(i), sets.points.GetPoint(j));
  if (j - i >= 2 && length > 10.0 * _MinLength) return length;
  const int middle = (i + j) / 2;
  return _Checker.BlockDistance(sets.points.GetPoint(i), sets.points.GetPoint(middle)) +
         _Checker.BlockDistance(sets.points.GetPoint(middle), sets.points.GetPoint(j));
}

// Derivatives are evaluated on first need, since the samples from Run start with zeros and tag 1.
// The value goes to the first work vector, so the stored point is left as it is.
void QelMarchingInterpolLegacy::EnsureDerivatives(Sets& sets, int k) {
  if (sets.tags[k + 1] == 3) return;
  _Checker.Evaluate(sets.T(k), _WorkVectors.data(), sets.first.GetPoint(k), sets.second.GetPoint(k),
                    0, 3);
  sets.tags[k + 1] = 3;
}

// Removes the samples strictly between a and b, so that b ends up at a + 1. Shared positions at or
// past b move down by the same count; positions a caller keeps in its own variables must be
// corrected there.
void QelMarchingInterpolLegacy::RemoveBetween(Sets& sets, int a, int b) {
  const int removed = b - a - 1;
  if (removed <= 0) return;
  for (QelMathSetOfPointsND* set :
       {&sets.t, &sets.length, &sets.points, &sets.first, &sets.second}) {
    set->RemovePoints(a + 1, removed);
  }
  // Sample a + 1 has its tag at a + 2, and the later tags close up after each removal, so the same
  // position is removed every time.
  for (int k = 0; k < removed; ++k) sets.tags.RemovePosition(a + 2);
  for (int* p : {&sets.front, &sets.end, &sets.good, &sets.bad, &sets.segmentEnd}) {
    if (*p >= b) *p -= removed;
  }
}

/// A new sample at position `at`, evaluated with its derivatives.
void QelMarchingInterpolLegacy::InsertSample(Sets& sets, int at, double t) {
  const int n = GetDimension();
  std::vector<double> f(n), df(n), d2f(n);
  _Checker.Evaluate(t, f.data(), df.data(), d2f.data(), 0, 3);
  // The shared positions are not moved here; SplitNeighbours does that after the call.
  sets.t.InsertPoint(&t, at);
  // The value t only keeps the sets equally long; the true length is written once a segment ending
  // here is accepted.
  sets.length.InsertPoint(&t, at);
  sets.points.InsertPoint(f.data(), at);
  sets.first.InsertPoint(df.data(), at);
  sets.second.InsertPoint(d2f.data(), at);
  sets.tags.InsertAt(at + 1, 3);
}

/// The largest angle between the function's derivative d and the quintic's c over the position
/// blocks, when it matters for the chord; 10 eps2 once it passes the limit.
double QelMarchingInterpolLegacy::AngleTest(Sets& sets, int i, int j, double /*length*/,
                                            double /*u*/, const double* d) const {
  const double e0 = GetTolerance().GetZeroRatio(), eps2 = GetSquaredTolerance();
  const int bs = _Checker.GetBlockSize();
  // This is the second work vector, which the preceding Deviation call was given for the curve
  // derivative. The test must therefore follow that call, for the same parameter, before anything
  // overwrites the vector.
  const double* c = _WorkVectors.data() + GetDimension();
  double largest = 0.0;
  for (int b = 0; b < _Checker.GetNbBlocks(); ++b) {
    if (_Checker.GetBlockType(b) != 1) continue;
    const QelMathVector db(d + b * bs), cb(c + b * bs);
    if (db.Norm() <= e0 || cb.Norm() <= e0) continue;
    // Rounding can push the quotient slightly past 1, where acos has no value.
    const double cosine = std::clamp(db.Dot(cb) / (db.Norm() * cb.Norm()), -1.0, 1.0);
    const double angle = std::acos(cosine);
    const QelMathVector chord = QelMathVector(sets.points.GetPoint(j) + b * bs) -
                                QelMathVector(sets.points.GetPoint(i) + b * bs);
    // An angle counts only when chord times angle exceeds ten tolerances: with a tolerance of
    // 0.001 and a chord of 1, angles up to 0.01 radian are ignored.
    if (std::abs(angle) > largest && chord.SquareNorm() * angle * angle > 100.0 * eps2) {
      largest = std::abs(angle);
    }
    if (largest > _AngleLimit) return 10.0 * eps2;
  }
  return 0.0;
}

// Tests evenly spaced parameters inside the segment, for a count of 2 at one third and two thirds.
// Mode 2 reuses the function values of the preceding mode 1 call on the same segment, since only
// the length has changed, unless _SmallMarginChecks is set; other modes evaluate anew. Mode 1
// leaves out the angle test.
double QelMarchingInterpolLegacy::CheckAtPoints(Sets& sets, int i, int j, double length, int count,
                                                int mode) {
  const int n = GetDimension();
  const double eps2 = GetSquaredTolerance();
  if (mode != 2) std::fill_n(_CheckRecompute.begin() + 1, count, 1);
  double largest = 0.0;
  double* curveDerivative = _WorkVectors.data() + n;
  for (int q = 1; q <= count; ++q) {
    const double tq = sets.T(i) + q * (sets.T(j) - sets.T(i)) / (count + 1);
    double* point = _CheckPoints.data() + q * n;
    if (_CheckRecompute[q] || _SmallMarginChecks) {
      _CheckParameters[q] = tq;
      GetFunction()->Eval(tq, point);
      _CheckRecompute[q] = 0;
    }
    const double deviation = _Checker.Deviation(
        sets.T(i), sets.points.GetPoint(i), sets.first.GetPoint(i), sets.second.GetPoint(i),
        sets.T(j), sets.points.GetPoint(j), sets.first.GetPoint(j), sets.second.GetPoint(j), length,
        static_cast<double>(q) / (count + 1), point, 1, curveDerivative);
    // Returning early leaves the flags of the remaining points set, so a later mode 2 call still
    // evaluates them.
    if (deviation > eps2) return deviation;
    largest = std::max(largest, deviation);
    if (_AngleCheck && mode != 1) {
      double* derivative = _CheckDerivatives.data() + q * n;
      GetFunction()->EvalFirstDeriv(tq, derivative);
      if (AngleTest(sets, i, j, length, 0.0, derivative) > 0.0) return 10.0 * eps2;
    }
  }
  return largest;
}

// Returns the largest squared deviation found, or the first one above the tolerance, so a failing
// result need not be the maximum. Spans with at most one inner sample are tested at two check
// points instead of at the samples.
double QelMarchingInterpolLegacy::LegacyCheck(Sets& sets, int i, int j, double length, int mode) {
  if (!GetFunction()) {
    QelVyrnull();
    return 0.0;
  }
  const double eps2 = GetSquaredTolerance();
  if (j - i < 3) return CheckAtPoints(sets, i, j, length, 2, mode);
  const int n = GetDimension();
  double largest = 0.0;
  double* curveDerivative = _WorkVectors.data() + n;
  for (int k = j - 1; k > i; --k) {
    const double u = (sets.T(k) - sets.T(i)) / (sets.T(j) - sets.T(i));
    const double deviation = _Checker.Deviation(
        sets.T(i), sets.points.GetPoint(i), sets.first.GetPoint(i), sets.second.GetPoint(i),
        sets.T(j), sets.points.GetPoint(j), sets.first.GetPoint(j), sets.second.GetPoint(j), length,
        u, sets.points.GetPoint(k), 1, curveDerivative);
    if (deviation > eps2) return deviation;
    largest = std::max(largest, deviation);
    // Samples whose derivatives are already known need no new evaluation. Of the others only the
    // one just before the middle is tested, position 4 for i = 0 and j = 10.
    if (_AngleCheck && (sets.tags[k + 1] == 3 || k == (i + j) / 2 - 1)) {
      EnsureDerivatives(sets, k);
      if (AngleTest(sets, i, j, length, u, sets.first.GetPoint(k)) > 0.0) return 10.0 * eps2;
    }
  }
  // A deviation that is neither negligible nor failing is confirmed at points other than the
  // samples. The flags are set because in mode 2 the cached values could belong to another
  // segment.
  if (largest > 0.0001 * eps2 && largest < eps2) {
    _CheckRecompute[1] = _CheckRecompute[2] = 1;
    largest = std::max(largest, CheckAtPoints(sets, i, j, length, 2, mode));
  }
  // The denser check is kept for a mode 2 call, which the callers make with an optimised length.
  // Passing mode 1 on to CheckAtPoints leaves out the angle test there.
  if (_SmallMarginChecks && mode == 2 && largest > 0.01 * eps2 && largest < eps2) {
    std::fill(_CheckRecompute.begin(), _CheckRecompute.end(), 1);
    largest = std::max(largest, CheckAtPoints(sets, i, j, length, kCheckPoints, 1));
    if (largest < eps2) {
      double* value = _WorkVectors.data() + 2 * n;
      const double scale = _Checker.GetDeviationScale();
      for (const double x : _Extra) {
        if (x <= sets.T(i) || x > sets.T(j)) continue;
        GetFunction()->Eval(x, value);
        const double u = (x - sets.T(i)) / (sets.T(j) - sets.T(i));
        const double deviation =
            _Checker.Deviation(sets.T(i), sets.points.GetPoint(i), sets.first.GetPoint(i),
                               sets.second.GetPoint(i), sets.T(j), sets.points.GetPoint(j),
                               sets.first.GetPoint(j), sets.second.GetPoint(j), length, u, value, 0,
                               nullptr) /
            (scale * scale);
        largest = std::max(largest, deviation);
      }
    }
  }
  return largest;
}

// Covers the segment with the given number of pieces or removes nothing: all pieces must pass
// before the first removal. When it returns false, at most some derivatives have been filled in.
bool QelMarchingInterpolLegacy::TryCover(Sets& sets, int i, int j, int pieces) {
  const double eps2 = GetSquaredTolerance();
  std::vector<int> x(pieces + 1);
  x[0] = i;
  x[pieces] = j;
  // Starting the inner cuts at the last positions before j, such as 8 and 9 for three pieces
  // ending at 10, gives each one a place even when no sample passes its threshold.
  for (int k = 1; k < pieces; ++k) x[k] = j - pieces + k;
  for (int u = i + 1; u <= j - 1; ++u) {
    for (int k = 1; k < pieces; ++k) {
      if (u <= x[k] && sets.T(u) > (static_cast<double>(k) / pieces) * sets.T(j)) {
        x[k] = u;
        break;
      }
    }
  }
  for (int k = 1; k < pieces; ++k) {
    // Takes the sample before the threshold when it is nearer and not already the previous cut.
    // With a threshold of 5, samples at 4.8 and 5.4 have their midpoint at 5.1, so the cut moves
    // to 4.8.
    if (x[k - 1] + 1 < x[k] &&
        0.5 * (sets.T(x[k] - 1) + sets.T(x[k])) > (static_cast<double>(k) / pieces) * sets.T(j)) {
      --x[k];
    }
  }
  std::vector<double> lengths(pieces + 1, 0.0);
  for (int p = 1; p <= pieces; ++p) {
    if (x[p] <= x[p - 1]) return false;
    double length = LegacyLength(sets, x[p - 1], x[p]);
    EnsureDerivatives(sets, x[p - 1]);
    EnsureDerivatives(sets, x[p]);
    double q = LegacyCheck(sets, x[p - 1], x[p], length, 1);
    // Below this band the plain length is good enough, and above it no better length is attempted.
    // The mode 1 call has to come first, as mode 2 reuses its check points.
    if (q > 0.0001 * eps2 && q < 100000.0 * eps2) {
      double optimised = length;
      _Checker.OptimiseLength(sets.T(x[p - 1]), sets.points.GetPoint(x[p - 1]),
                              sets.first.GetPoint(x[p - 1]), sets.second.GetPoint(x[p - 1]),
                              sets.T(x[p]), sets.points.GetPoint(x[p]), sets.first.GetPoint(x[p]),
                              sets.second.GetPoint(x[p]), optimised);
      const double q2 = LegacyCheck(sets, x[p - 1], x[p], optimised, 2);
      if (q2 < eps2) {
        q = q2;
        length = optimised;
      }
    }
    if (q > eps2) return false;
    lengths[p] = length;
  }
  // Working from the last piece keeps the earlier cuts valid. Cuts 0, 6, 10 first lose three
  // samples in the second piece, giving 0, 6, 7, then five in the first, giving 0, 1, 2.
  for (int p = pieces; p >= 1; --p) {
    const int removed = x[p] - x[p - 1] - 1;
    RemoveBetween(sets, x[p - 1], x[p]);
    for (int r = p; r <= pieces; ++r) x[r] -= removed;
  }
  for (int p = 1; p <= pieces; ++p) sets.length.GetPoint(x[p])[0] = lengths[p];
  return true;
}

// True means the segment is finished and Run skips its refinement. A segment shorter than the
// minimum is accepted whatever its deviation, with the better of the plain and the optimised
// length.
bool QelMarchingInterpolLegacy::FirstSegmentCheck(Sets& sets, int i, int j) {
  double length = LegacyLength(sets, i, j);
  if (length < _MinLength) {
    EnsureDerivatives(sets, i);
    EnsureDerivatives(sets, j);
    const double q1 = LegacyCheck(sets, i, j, length, 1);
    double optimised = length;
    _Checker.OptimiseLength(sets.T(i), sets.points.GetPoint(i), sets.first.GetPoint(i),
                            sets.second.GetPoint(i), sets.T(j), sets.points.GetPoint(j),
                            sets.first.GetPoint(j), sets.second.GetPoint(j), optimised);
    const double q2 = LegacyCheck(sets, i, j, optimised, 2);
    if (q2 < q1) length = optimised;
    RemoveBetween(sets, i, j);
    sets.length.GetPoint(i + 1)[0] = length;
    return true;
  }
  if (!_BlendOption) return false;
  // Fewer pieces are tried first, and there cannot be more pieces than intervals between samples.
  for (int pieces = 1; pieces <= 4; ++pieces) {
    if (j - i < pieces) break;
    if (TryCover(sets, i, j, pieces)) return true;
  }
  return false;
}

/// A position where [a, b] splits into two passing segments, or -1.
int QelMarchingInterpolLegacy::SplitSearch(Sets& sets, int a, int b) {
  const double eps2 = GetSquaredTolerance();
  EnsureDerivatives(sets, a);
  EnsureDerivatives(sets, b);
  if (b == a + 1) return -1;
  // Leaves the deviation in q; once optimised, it is that of the new length even when the plain
  // one did better. The length itself is dropped, because Refine computes it again for its own
  // trials.
  auto checked = [&](int i, int j, bool optimise, double& q) {
    double length = LegacyLength(sets, i, j);
    q = LegacyCheck(sets, i, j, length, 1);
    if (optimise && q > 0.0001 * eps2 && q < 100000.0 * eps2) {
      _Checker.OptimiseLength(sets.T(i), sets.points.GetPoint(i), sets.first.GetPoint(i),
                              sets.second.GetPoint(i), sets.T(j), sets.points.GetPoint(j),
                              sets.first.GetPoint(j), sets.second.GetPoint(j), length);
      q = LegacyCheck(sets, i, j, length, 2);
    }
  };
  double q = 0.0;
  checked(a, b, true, q);
  if (q < eps2) return b;
  // The split moves one sample at a time toward the side that deviates more, which shortens that
  // side. The search ends when it would turn back to a position already tried, or when it leaves
  // the middle third: for a = 0 and b = 12 only 4 to 8 are tried.
  int c = (a + b) / 2, previous = 0;
  for (int guard = 0; guard <= b - a; ++guard) {
    if (c <= a || c >= b) return -1;
    EnsureDerivatives(sets, c);
    double q1 = 0.0, q2 = 0.0;
    checked(a, c, false, q1);
    checked(c, b, false, q2);
    const auto band = [&](double v) { return v > 0.0001 * eps2 && v < 100000.0 * eps2; };
    if (band(q1) && band(q2)) {
      checked(a, c, true, q1);
      checked(c, b, true, q2);
    }
    if (q1 < eps2 && q2 < eps2) return c;
    if (q1 > eps2 && q2 > eps2) return -1;
    const int direction = q1 < q2 ? 1 : -1;
    if (direction == -previous) return -1;
    c += direction;
    if (3 * std::abs(2 * c - a - b) > b - a) return -1;
    previous = direction;
  }
  return -1;
}

/// Split mode: forward from the front up to the split position, then backward from the end.
void QelMarchingInterpolLegacy::RefineBothWays(Sets& sets, int a, int b) {
  const int k = SplitSearch(sets, a, b);
  int forwardEnd = b;
  // A split limits the forward run: with bad at k + 1, a passing trial that ends at k is final at
  // once. Without a split the first trial spans all of [a, b].
  if (k >= 0) {
    sets.bad = k + 1;
    forwardEnd = k;
  }
  Refine(sets, a, forwardEnd, 2);
  int e = sets.end;
  if (forwardEnd == a + 1 && sets.end > a + 1) e = std::min(sets.end + 1, sets.segmentEnd);
  // The forward run has moved front and may have shifted end, so the backward bracket is set from
  // their current values. With bad just before front, a pass over the whole rest is final.
  sets.bad = sets.front - 1;
  sets.good = e;
  if (sets.front != e) Refine(sets, sets.front, e, 3);
}

/// The deviation of the trial [a, b] and its length: refused without a check when far longer
/// than the direction's step; the optimised length counts when it passes, else the larger
/// deviation; an optimised length below the minimum passes at the minimum.
double QelMarchingInterpolLegacy::CheckTrial(Sets& sets, int a, int b, bool forward,
                                             double& length) {
  const double eps2 = GetSquaredTolerance(), m = _MinLength;
  EnsureDerivatives(sets, a);
  EnsureDerivatives(sets, b);
  length = LegacyLength(sets, a, b);
  if (length > _LengthRatio * (forward ? _ForwardStep : _BackwardStep)) return 2.0 * eps2;
  double q = LegacyCheck(sets, a, b, length, 1);
  if (q > 0.0001 * eps2 && q < 100000.0 * eps2) {
    double optimised = length;
    _Checker.OptimiseLength(sets.T(a), sets.points.GetPoint(a), sets.first.GetPoint(a),
                            sets.second.GetPoint(a), sets.T(b), sets.points.GetPoint(b),
                            sets.first.GetPoint(b), sets.second.GetPoint(b), optimised);
    if (optimised < m) {
      length = m;
      return 0.0;
    }
    const double q2 = LegacyCheck(sets, a, b, optimised, 2);
    if (q2 < eps2) {
      length = optimised;
      q = q2;
    } else {
      // A plain length at half the squared tolerance and an optimised one at three times it give
      // three times, so the trial fails.
      q = std::max(q, q2);
    }
  }
  return q;
}

/// A passing trial: the next one reaches halfway to the bad end, or, next to it, the trial is the
/// final segment (true).
bool QelMarchingInterpolLegacy::AcceptTrial(Sets& sets, int& a, int& b, bool forward,
                                            double length) {
  sets.good = forward ? b : a;
  const bool final = forward ? sets.bad == b + 1 : sets.bad == a - 1;
  if (!final) {
    // The rounding lets the trial grow even when one position is left: good 4 and bad 6 give 5.
    // Forward, good 4 and bad 9 give 7; backward, good 4 and bad 1 give 3.
    const int next = (sets.bad + 1 + sets.good) / 2;
    if (forward) {
      b = std::max(next, a + 1);
    } else {
      a = std::min(next, b - 1);
    }
    return false;
  }
  RemoveBetween(sets, a, b);
  sets.length.GetPoint(a + 1)[0] = length;
  if (forward) {
    sets.front = a + 1;
    _ForwardStep = std::max(0.1 * _MinLength, length);
  } else {
    sets.end = a;
    _BackwardStep = std::max(0.1 * _MinLength, length);
  }
  return true;
}

/// Failing neighbours are taken as they are when close (true); otherwise a middle sample is
/// inserted and the refinement goes on beside it.
bool QelMarchingInterpolLegacy::SplitNeighbours(Sets& sets, int& a, int& b, bool forward,
                                                double length) {
  const double middle = 0.5 * (sets.T(a) + sets.T(b));
  // Halving further would go below the minimum, so the neighbours are accepted although their
  // check failed. This is what ends the insertions where the function never passes.
  if (middle - sets.T(a) < _MinLength || length < 0.002) {
    sets.length.GetPoint(b)[0] = length;
    if (forward) {
      sets.front = b;
      _ForwardStep = sets.T(b) - sets.T(a);
    } else {
      sets.end = a;
      _BackwardStep = sets.T(b) - sets.T(a);
    }
    return true;
  }
  // Forward with a = 4 and b = 5, the new sample takes 5, the old one moves to 6 and becomes bad,
  // and the next trial is [4, 5]. Backward, 4 becomes bad and the next trial is [5, 6].
  InsertSample(sets, a + 1, middle);
  ++sets.end;
  ++sets.segmentEnd;
  if (sets.good > a) ++sets.good;
  if (forward) {
    sets.bad = a + 2;
    b = a + 1;
  } else {
    sets.bad = a;
    a = a + 1;
    b = a + 1;
  }
  return false;
}

// Mode 1 works from both ends, mode 2 keeps a fixed and moves b, mode 3 keeps b fixed and moves a.
// Modes 2 and 3 settle one segment per call, and Run repeats the rounds until front meets end.
void QelMarchingInterpolLegacy::Refine(Sets& sets, int a, int b, int mode) {
  if (b <= a) return;
  if (mode == 1) return RefineBothWays(sets, a, b);
  const bool forward = mode == 2;
  const double eps2 = GetSquaredTolerance();
  for (int trial = 0; trial < kMaxTrials; ++trial) {
    double length = 0.0;
    if (CheckTrial(sets, a, b, forward, length) <= eps2) {
      if (AcceptTrial(sets, a, b, forward, length)) return;
      continue;
    }
    if (b - a > 1) {
      // Failing: the moving end becomes bad, and the next trial reaches halfway to the good one.
      sets.bad = forward ? b : a;
      // The clamps below shrink a failing trial by at least one sample but keep one interval: with
      // a = 0, good = -1 and b = 10 failing, the next b is 4.
      const int g = (sets.good + sets.bad) / 2;
      if (forward) {
        b = std::min(std::max(g, a + 1), b - 1);
      } else {
        a = std::max(std::min(g, b - 1), a + 1);
      }
      continue;
    }
    if (SplitNeighbours(sets, a, b, forward, length)) return;
  }
  RaiseStepBound();
}

/// A refinement that meets its bound has inconsistent data: it is refused as such.
void QelMarchingInterpolLegacy::RaiseStepBound() const {
  QelVyrOutput::GetOut() << "QelMathExplicitStoredData " << 0 << "\n"
                         << " ERROR QelMarchingInterpolLegacy : refinement stopped after "
                         << kMaxTrials << " trials\n";
  RaiseMarchingError();
}

// Rebuilds all output sets from the given parameters. During the work interpolationParameters
// holds the length of each segment at its end sample; only the last loop turns it into a running
// parameter.
void QelMarchingInterpolLegacy::Run(const QelMathSetOfPointsND& parameters,
                                    QelMathSetOfPointsND& interpolationParameters,
                                    QelMathSetOfPointsND& points,
                                    QelMathSetOfPointsND& firstDerivatives,
                                    QelMathSetOfPointsND& secondDerivatives,
                                    QelMathSetOfPointsND* functionParameters) {
  const int n = GetDimension();
  if (!functionParameters || !_Range || !GetFunction()) QelVyrRaiseNull();
  points.RemoveAll();
  std::vector<double> value(n);
  for (int i = 0; i < parameters.GetNumberOfPoints(); ++i) {
    GetFunction()->Eval(parameters.GetPoint(i)[0], value.data());
    points.AddPoint(value.data());
  }
  // The flag is a member that nothing here sets again, so the angle test stays off in later runs
  // too.
  if (_Checker.HasDerivativeCheck()) _AngleCheck = false;
  std::vector<double> merged;
  std::vector<int> imposed;
  InitDataForRun(parameters, points, merged, imposed);
  functionParameters->RemoveAll();
  interpolationParameters.RemoveAll();
  firstDerivatives.RemoveAll();
  secondDerivatives.RemoveAll();
  _Tags.RemoveAll();
  const std::vector<double> zero(n, 0.0);
  for (const double t : merged) {
    functionParameters->AddPoint(t);
    // Sample 0 ends no segment, so it keeps this value and becomes the start of the summed
    // parameter.
    interpolationParameters.AddPoint(t);
    firstDerivatives.AddPoint(zero.data());
    secondDerivatives.AddPoint(zero.data());
    _Tags.Append(1);
  }
  Sets sets{*functionParameters, interpolationParameters, points,
            firstDerivatives,    secondDerivatives,       _Tags};
  _ForwardStep = _BackwardStep = _Range[1] - _Range[0];
  for (std::size_t s = 0; s + 1 < imposed.size(); ++s) {
    const int i = imposed[s];
    const int before = sets.Size();
    sets.segmentEnd = imposed[s + 1];
    _ForwardStep = _BackwardStep = LegacyLength(sets, i, sets.segmentEnd);
    if (!FirstSegmentCheck(sets, i, sets.segmentEnd)) {
      sets.front = i;
      sets.end = sets.segmentEnd;
      for (int round = 0; sets.front < sets.end; ++round) {
        if (round >= kMaxTrials) RaiseStepBound();
        // The bracket opens just outside the remaining part, so that a passing trial over all of
        // it is final.
        sets.good = sets.front - 1;
        sets.bad = sets.end + 1;
        Refine(sets, sets.front, sets.end, 1);
      }
    }
    // Later imposed positions move with the samples: a segment from 0 to 10 that ends as three
    // pieces loses seven samples, so 10 becomes 3 and 20 becomes 13.
    const int delta = sets.Size() - before;
    for (std::size_t r = s + 1; r < imposed.size(); ++r) imposed[r] += delta;
  }
  // Sums the lengths in place from low to high: 2, 0.5, 0.25 become 2, 2.5, 2.75.
  for (int k = 1; k < interpolationParameters.GetNumberOfPoints(); ++k) {
    interpolationParameters.GetPoint(k)[0] += interpolationParameters.GetPoint(k - 1)[0];
  }
}

}  // namespace galvorn
