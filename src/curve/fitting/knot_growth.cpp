/*
 * Adapts parameter grids and knot vectors to each other. Grids are spread by the parameters
 * associated with the control vertices, so they are denser where the vertices are, and can later
 * be refined where their gaps are wide against the vertex spacing. When more freedom is needed, a
 * knot vector gets a higher degree or new knots in flagged arcs, optionally thinned out again. The
 * grid and knot arrays that may grow are passed by reference with their capacity and go through
 * `ReserveWorkArrays`, so callers must not keep old pointers to them.
 */
#include "galvorn/curve/fitting/knot_growth.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "galvorn/curve/fitting/work_arrays.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

/// The vertex parameters, from 0; the ends become the end knots where the vector is clamped.
std::vector<double> VertexParams(const QelKnotVector& knots, bool clampedEnds) {
  const int poles = knots.GetNumberOfControlPoints();
  std::vector<double> params(poles);
  for (int r = 1; r <= poles; ++r) params[r - 1] = knots.ParameterAssociatedToVertexRank(r);
  if (!clampedEnds) return params;
  const int degree = knots.GetDegree();
  // Only a multiplicity above the degree makes the end knot a clamped end; otherwise the vertex
  // parameter stays.
  if (knots.GetKnotMultiplicity(1) > degree) params.front() = knots.GetFirstKnot();
  if (knots.GetKnotMultiplicity(knots.GetNumberOfKnots()) > degree) {
    params.back() = knots.GetLastKnot();
  }
  return params;
}

/// The value at a fractional position of a rising list, by linear interpolation.
double AtPosition(const std::vector<double>& values, double position) {
  const int last = static_cast<int>(values.size()) - 1;
  // Stopping at `last - 1` keeps k + 1 inside the list: with 4 values, position 3 gives k = 2 and
  // f = 1, which is the last value.
  const int k = std::clamp(static_cast<int>(std::floor(position)), 0, std::max(last - 1, 0));
  if (last == 0) return values[0];
  const double f = position - k;
  return (1 - f) * values[k] + f * values[k + 1];
}

}  // namespace

// Grid point i lies at vertex position i (N - 1) / (n - 1), between vertex parameters; the
// sub-range form walks the same way from a to b.
void InitParameterGrid(const QelKnotVector* knots, double* grid, int n, double a, double b) {
  if (!knots) {
    QelVyrnull();
    return;
  }
  if (n < 1) return;
  const int poles = knots->GetNumberOfControlPoints();
  // A range with a >= b asks for the whole vector. With 5 poles and n = 9, point 3 lies at
  // position 3 * 4 / 8 = 1.5, midway between the second and third vertex parameters.
  if (a >= b) {
    const std::vector<double> clamped = VertexParams(*knots, true);
    if (n == 1) {
      grid[0] = clamped.front();
      return;
    }
    // With fewer points than poles the inner points use the unclamped parameters, while both grid
    // ends still sit on the clamped ones.
    const std::vector<double> inner = n >= poles ? clamped : VertexParams(*knots, false);
    grid[0] = clamped.front();
    for (int i = 1; i < n - 1; ++i) {
      grid[i] = AtPosition(inner, double(i) * (poles - 1) / (n - 1));
    }
    grid[n - 1] = clamped.back();
    return;
  }

  const std::vector<double> vertex = VertexParams(*knots, false);
  int r = 1;
  while (r <= poles && vertex[r - 1] <= a) ++r;
  const int lo = std::max(r - 1, 1);
  while (r <= poles && vertex[r - 1] < b) ++r;
  const int hi = r < poles ? r + 1 : poles;
  const auto p = [&](int rank) { return vertex[std::clamp(rank, 1, poles) - 1]; };
  // The share of the first vertex interval that lies after a. For vertices at 0 and 1 and a = 0.25
  // it is 0.75, so the walk starts at position 0.25.
  const double fa = (p(lo + 1) - a) / (p(lo + 1) - p(lo));
  const double fb = (b - p(hi - 1)) / (p(hi) - p(hi - 1));
  const double span = (hi - lo - 2) + fa + fb;
  const double step = n > 1 ? span / (n - 1) : 0;
  grid[0] = a;
  for (int i = 1; i < n - 1; ++i) {
    const double position = (1 - fa) + i * step;  // in vertex intervals from P(lo)
    const int k = static_cast<int>(std::floor(position));
    const double f = position - k;
    grid[i] = (1 - f) * p(lo + k) + f * p(lo + k + 1);
  }
  if (n > 1) grid[n - 1] = b;
}

// Walks the vertices from the top down, moving parameters from `unprocessed` to `back` and adding
// at most one per vertex. The given parameters must rise. On return flag 1 marks a given parameter
// and 0 an inserted one; incoming flags are not read. Returns 1 if anything was inserted,
// otherwise 0, also for a null vector.
int RefineParameterGrid(const QelKnotVector* knots, double*& params, int*& flags, int& count,
                        int& capacity, double tolerance) {
  if (!knots) {
    QelVyrnull();
    return 0;
  }
  const int poles = knots->GetNumberOfControlPoints();
  // The caller's count, capacity and arrays change only at the end, once nothing can fail.
  int newCount = count;
  int newCapacity = capacity;
  std::vector<double> unprocessed(params, params + count);
  std::deque<double> back;  // rising, above every unprocessed parameter
  std::deque<int> backFlags;

  if (poles > 2) {
    double upper2 = knots->ParameterAssociatedToVertexRank(poles);
    double upper1 = knots->ParameterAssociatedToVertexRank(poles - 1);
    for (int r = poles - 2; r >= 1; --r) {
      const double p = knots->ParameterAssociatedToVertexRank(r);
      // One step inserts at most one parameter, so testing for room once per step keeps the
      // capacity sufficient.
      if (newCapacity <= newCount) newCapacity += 50;
      while (!unprocessed.empty() && unprocessed.back() > upper1) {
        back.push_front(unprocessed.back());
        backFlags.push_front(1);
        unprocessed.pop_back();
      }
      // A step without a neighbour on either side inserts nothing.
      if (!unprocessed.empty() && !back.empty()) {
        const double below = unprocessed.back();
        const double above = back.front();
        const double gap = above - below;
        bool insert = false;
        double value = (below + above) / 2;
        if (std::abs(p - below) < tolerance) {
          insert = true;
        } else if (below >= p) {
          insert = 1.5 * gap > upper2 - p;
        } else if (gap > 1.5 * (upper1 - p)) {
          insert = true;
          // A very wide gap is cut nearer its top, leaving the longer part for lower vertices to
          // split again. With p = 2, upper1 = 3, upper2 = 4, below = 1 and above = 4.5, the gap
          // 3.5 exceeds 3 and the new value is 10 / 3.
          if (gap > 1.5 * (upper2 - p)) value = (2 * above + below) / 3;
        }
        if (insert) {
          back.push_front(value);
          backFlags.push_front(0);
          ++newCount;
        }
      }
      upper2 = upper1;
      upper1 = p;
    }
  }

  // Every entry up to the new count is written afterwards, so nothing relies on the old contents
  // surviving.
  ReserveWorkArrays(params, flags, capacity, newCapacity);
  const int kept = static_cast<int>(unprocessed.size());
  std::copy(unprocessed.begin(), unprocessed.end(), params);
  std::fill(flags, flags + kept, 1);
  std::copy(back.begin(), back.end(), params + kept);
  std::copy(backFlags.begin(), backFlags.end(), flags + kept);
  const bool inserted = newCount > count;
  count = newCount;
  return inserted ? 1 : 0;
}

// Both bounds count as inside: parameters 0, 1, 2, 3 with the range from 1 to 2 give 2. The
// parameters must rise, as counting stops at the first one above b.
int CountVertexParamsInRange(const QelKnotVector* knots, double a, double b) {
  if (!knots) {
    QelVyrnull();
    return 0;
  }
  const int poles = knots->GetNumberOfControlPoints();
  int r = 1;
  while (r <= poles && knots->ParameterAssociatedToVertexRank(r) < a) ++r;
  int inside = 0;
  for (; r <= poles && knots->ParameterAssociatedToVertexRank(r) <= b; ++r) ++inside;
  return inside;
}

// Returns 0 if the vector is unchanged, 1 if its degree was raised or its knots were only thinned
// out, and 2 if arcs were split. Raising the degree comes first and leaves the knot arrays alone.
int AddKnotsOrRaiseDegree(int moreKnots, QelKnotVector* knotVector, const int* arcFlags,
                          int& reduceBudget, int reduceMode, int maxDegree, int maxNbKnots,
                          double minArcLength, int& capacity, double*& knots,
                          int*& multiplicities) {
  if (!knotVector) {
    QelVyrnull();
    return 0;
  }
  if (moreKnots < 1) return 0;
  const int degree = knotVector->GetDegree();
  const int knotCount = knotVector->GetNumberOfKnots();
  const int arcs = knotCount - 1;
  int flagged = static_cast<int>(std::count_if(arcFlags, arcFlags + arcs, [](int f) { return f; }));
  int expanded = knotCount + flagged;

  if (flagged > 0 && degree < maxDegree) {
    knotVector->SetDegree(degree + 1);
    return 1;
  }
  const bool reduce =
      reduceMode != 0 && reduceBudget >= 1 && knotCount > 3 * flagged && knotCount > 5 - reduceMode;
  // The limit is tested as if each flagged arc were split, before short arcs drop out below.
  if (!reduce && (flagged == 0 || expanded > maxNbKnots)) return 0;

  ReserveWorkArrays(knots, multiplicities, capacity, expanded);
  const double* u = knotVector->GetKnots();
  // At an inner knot, multiplicity degree - 2 leaves two continuous derivatives.
  const int middleMultiplicity = std::max(degree - 2, 1);
  int size = 0;
  for (int i = 0; i < arcs; ++i) {
    knots[size] = u[i];
    multiplicities[size++] = knotVector->GetKnotMultiplicity(i + 1);
    if (!arcFlags[i]) continue;
    if (u[i + 1] - u[i] >= minArcLength) {
      int multiplicity = middleMultiplicity;
      if (arcs > 1) {
        // The new knot takes the lower neighbouring multiplicity, within that bound: at degree 5,
        // neighbours 6 and 2 give 2, but 6 and 4 give 3.
        multiplicity = std::min(knotVector->GetKnotMultiplicity(i + 1),
                                knotVector->GetKnotMultiplicity(i + 2));
        if (multiplicity > degree - 2) multiplicity = middleMultiplicity;
      }
      knots[size] = (u[i] + u[i + 1]) / 2;
      multiplicities[size++] = multiplicity;
    } else {
      // Arcs too short to split leave both counts, so `expanded` equals the number of knots
      // written.
      --flagged;
      --expanded;
    }
  }
  knots[size] = u[arcs];
  multiplicities[size++] = knotVector->GetKnotMultiplicity(knotCount);

  int resultCount = expanded;
  if (!reduce) {
    if (flagged < 1) return 0;
  } else {
    --reduceBudget;
    // From 16 knots with 4 flagged arcs, `expanded` is 20: mode 1 drops max(3, 4) = 4 and mode 2
    // drops 5. Dropping at least `flagged` keeps mode 1 from exceeding the old count.
    const int dropped = reduceMode > 1 ? expanded / 4 : std::max(expanded / 6, flagged);
    resultCount = expanded - dropped;
    if (resultCount > maxNbKnots) return 0;
    // Resample in place: new knot j stands at position j (E - 1) / (E' - 1) of the expanded list.
    const std::vector<double> oldKnots(knots, knots + expanded);
    const std::vector<int> oldMultiplicities(multiplicities, multiplicities + expanded);
    for (int j = 1; j < resultCount - 1; ++j) {
      const double position = double(j) * (expanded - 1) / (resultCount - 1);
      const int k = std::min(static_cast<int>(std::floor(position)), expanded - 2);
      const double f = position - k;
      knots[j] = (1 - f) * oldKnots[k] + f * oldKnots[k + 1];
      // Multiplicities are not blended but taken from the nearer old knot, the upper one on a tie.
      // From 20 knots to 16, j = 3 stands at 3.8 and takes that of old knot 4.
      multiplicities[j] = 1 - f <= 0.5 ? oldMultiplicities[k + 1] : oldMultiplicities[k];
    }
    knots[resultCount - 1] = oldKnots[expanded - 1];
    multiplicities[resultCount - 1] = oldMultiplicities[expanded - 1];
  }
  knotVector->SetNonUniformKnotVector(degree, 0, resultCount, knots, multiplicities, 0);
  return flagged > 0 ? 2 : 1;
}

}  // namespace galvorn
