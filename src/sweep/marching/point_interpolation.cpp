/*
 * Refines a chain of segments over stored samples and fits one global spline through their
 * boundaries. Each pass splits the refused or unmeasured segments at evaluated samples, fits the
 * spline anew through all boundaries and, unless the pass is forced, measures each segment against
 * it. Boundaries are positions in the sample store, so a split adds a boundary and no sample. The
 * forced pass splits at each evaluated sample still inside a segment and ends the loop without
 * measuring.
 */
#include <algorithm>
#include <memory>

#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/stream/progress_bar.h"
#include "sample_store.h"
#include "stored_data_interpolation.h"

namespace galvorn {

namespace {

using Cursor = QelMathExplicitSegmentList::Cursor;

constexpr int kMaxPasses = 60;

}  // namespace

/// Interpolates the boundaries with one C2 quintic spline: the segment lengths become the
/// spline's parameter steps, and every boundary takes the spline's derivatives.
void QelMathExplicitInterpolStoredData::ReinterpolateGlobally(Store& store, Segments& segments) {
  const int count = segments.Count(), n = GetDimension();
  if (count < 2) return;
  QelMathSetOfPointsND points(n, count), first(n, count), second(n, count);
  // Inner boundaries impose their value alone, since a sample evaluated only to order 1 may still
  // hold the store's filler in D and S. An end also imposes its first derivative once its order
  // exceeds 1.
  std::vector<int> codes(count, QelImposeValue);
  for (int k = 0; k < count; ++k) {
    const int p = segments.boundary[k];
    points.AddPoint(store.P(p));
    first.AddPoint(store.D(p));
    second.AddPoint(store.S(p));
  }
  if (store.Order(segments.boundary.front()) > 1) codes.front() = QelImposeFirstDerivative;
  if (store.Order(segments.boundary.back()) > 1) codes.back() = QelImposeFirstDerivative;
  std::unique_ptr<QelQuinticInterpolation> spline(
      _Level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13
          ? QelCreateCrvQuinticInterpolation(_Model, _Configuration.GetSoftwareConfiguration(),
                                             &points, nullptr, &first, nullptr, codes.data())
          : OldDeprecatedQelCreateCrvQuinticInterpolation(_Model, &points, nullptr, &first, &second,
                                                          codes.data()));
  const std::vector<double>& parameters = spline->GetParameters();
  for (int k = 0; k < count; ++k) {
    const int p = segments.boundary[k];
    // Entry 0 closes no segment, so its length is left alone. Parameters 0, 1.5 and 4 give the
    // lengths 1.5 and 2.5.
    if (k > 0) segments.length[k] = parameters[k] - parameters[k - 1];
    spline->EvalUpToSecondDerivative(parameters[k], store.P(p), store.D(p), store.S(p));
    store.Order(p) = 3;
  }
}

void QelMathExplicitInterpolStoredData::InterpolatePoints(Store& store, Segments& segments) {
  _SingleLevel = 1;
  EvaluateTo(store, segments.boundary.front(), 2);
  EvaluateTo(store, segments.boundary.back(), 2);
  const int order =
      _Checker.HasDerivativeCheck() && _Level >= QelVyrVersionLevel_SweepVaria_PointInterpolation3
          ? 2
          : 0;
  bool forced = false;
  for (int pass = 1; pass <= kMaxPasses; ++pass) {
    QelVyrProgressBar* child =
        _ProgressBar ? _ProgressBar->CreateChild(pass * 100 / 6, (pass + 1) * 100 / 6) : nullptr;
    // Splitting, from the last segment back to the second.
    for (int j = segments.Count() - 1; j >= 1; --j) {
      if (!(forced || segments.quality[j] > 1.0 || segments.quality[j] < 0.0)) continue;
      int inside = -1;
      for (int p = segments.boundary[j] - 1; p > segments.boundary[j - 1]; --p) {
        if (store.Order(p) >= 1) {
          inside = p;
          break;
        }
      }
      if (inside < 0) continue;
      // The new entry is the lower part, and its quality of -1 lets the same pass split it again.
      // Boundaries 0 and 6 with evaluated samples at 2 and 4 become 0, 4, 6 and then 0, 2, 4, 6.
      // The length of 0 is a placeholder until the spline is fitted.
      segments.InsertBoundary(j, inside, 0.0, -1.0);
      ++j;  // entry j is now the lower part: examine it again
    }
    ReinterpolateGlobally(store, segments);
    const bool wasForced = forced;
    bool refused = false;
    if (!wasForced && segments.Count() > 1) {
      for (int j = 1; j < segments.Count(); ++j) {
        segments.cursor[Cursor::kStart] = segments.boundary[j - 1];
        segments.cursor[Cursor::kEnd] = segments.boundary[j];
        segments.quality[j] = QualitySegment(store, segments, segments.length[j], order);
        if (segments.quality[j] > 1.0) refused = true;
      }
    }
    if (child) {
      child->SetProgress(100, 100, false);
      child->Release();
    }
    if (wasForced) break;
    // With no segment refused, or after the fifth pass, the next pass is forced, so the sixth is
    // the latest that can run.
    forced = refused ? pass >= 5 : true;
  }
}

}  // namespace galvorn
