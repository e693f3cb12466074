#include <vector>

#include "galvorn/curve/cleaning/improvement/fixed_data.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/stream/levels.h"

// Which small curves the cleaning may suppress. A small curve is one whose ends are one point
// within the threshold. Consecutive small curves on one support form a run; a curve of a run may
// go unless both sides of the run are held, or one side and the run is short.

namespace galvorn {

namespace {

/// A curve this short goes whatever holds it, in resolutions.
constexpr double kNegligibleLengthRatio = 1e-7;

/// Where a walk along a run of small curves stops, and the length that it crossed.
struct Walk {
  int stop = 0;
  double crossed = 0;
};

}  // namespace

int QelFixedData::ComputeSmallCurvesToSuppress(QelRawCollint& suppressed, double length,
                                               QelLocalizer2DFrom3D* localizer,
                                               double /*maxDeformation*/, int forceSuppression) {
  if (!_Chain || !_Factory) {
    QelVyrnull();
    return 1;
  }
  const int n = _CurveCount;
  for (int i = 0; i < n; ++i) {
    if (!_Chain->GetCurve(i)) {
      QelVyrnull();
      return 1;
    }
  }
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (n <= 1) out << "Small Curve Suppression Forbidden if only one curve\n";
  suppressed.RemoveAll();

  // From here curves count from 1, as the walks do.
  std::vector<char> small(n + 2, 0);
  std::vector<double> lengths(n + 2, 0.0);
  double cumulated = 0;
  int smallCount = 0;
  for (int c = 1; c <= n; ++c) {
    double curveLength = 0;
    if (QelCurvesImprovementUtilities::IsCurveDegenerated(_Chain, c - 1, length, curveLength)) {
      small[c] = 1;
      lengths[c] = curveLength;
      cumulated += curveLength;
      ++smallCount;
    }
  }
  if (smallCount == n && n > 0) {
    if (cumulated <= length) {
      out << "WARNING : QelCurvesImprovement Input Wire is smaller than smallcurve threshold\n";
      out << "Cumulated SmallLength is approx.: " << cumulated
          << " and smallcurve threshold is : " << length << "\n";
      out << "===> SmallCurves Treatment is not YET activated in those case\n";
      out << "     Curves are seen as non-small curves\n";
      return 0;
    }
    if (_Chain->GetStartPoint(0).DistanceTo(_Chain->GetEndPoint(n - 1)) <= length) {
      out << "WARNING : QelCurvesImprovement to avoid strange results"
          << "small curve management is not YET activated in that case !!\n";
      return 0;
    }
  }

  // Supports are asked once; 0 until answered. Mode 0 ignores them, mode 1 asks the localizer.
  std::vector<int> supports(n + 2, 0);
  std::vector<char> asked(n + 2, 0);
  int failure = 0;
  auto supportOf = [&](int mode, int c) {
    if (mode == 0) return 0;
    if (!asked[c]) {
      asked[c] = 1;
      int code = 0;
      supports[c] = SupportOf(localizer, c - 1, code);
      if (code == 2) failure = 2;
    }
    return supports[c];
  };

  // The walks of each mode, filled for small curves in rising (back) or falling (forward) order, so
  // that each run is crossed once.
  std::vector<Walk> back[2] = {std::vector<Walk>(n + 2), std::vector<Walk>(n + 2)};
  std::vector<Walk> forward[2] = {std::vector<Walk>(n + 2), std::vector<Walk>(n + 2)};
  for (int mode = 0; mode < 2 && (mode == 0 || localizer); ++mode) {
    for (int c = 1; c <= n; ++c) {
      if (!small[c]) continue;
      const int r = c - 1;
      if (c == 1) {
        back[mode][c] = {1, 0};
      } else if (r == 1 || !small[r] || supportOf(mode, r) != supportOf(mode, c)) {
        back[mode][c] = {r, 0};
      } else {
        back[mode][c] = {back[mode][r].stop, back[mode][r].crossed + lengths[r]};
      }
      if (failure) return failure;
    }
    for (int c = n; c >= 1; --c) {
      if (!small[c]) continue;
      const int r = c + 1;
      if (c == n) {
        forward[mode][c] = {n, 0};
      } else if (r == n || !small[r] || supportOf(mode, r) != supportOf(mode, c)) {
        forward[mode][c] = {r, 0};
      } else {
        forward[mode][c] = {forward[mode][r].stop, forward[mode][r].crossed + lengths[r]};
      }
      if (failure) return failure;
    }
  }

  const double negligible = kNegligibleLengthRatio * _Factory->GetResolution(0);
  const bool formerEnds = _Level < QelVyrVersionLevel_CleanCurve_SuppressAllSmallCurves;
  for (int c = 1; c <= n; ++c) {
    if (!small[c]) continue;
    if (lengths[c] <= negligible) {
      suppressed.Append(c - 1);
      continue;
    }
    const bool atEnd = c == 1 || c == n;
    const int mode = localizer && (!forceSuppression || (atEnd && formerEnds)) ? 1 : 0;
    const Walk& before = back[mode][c];
    const Walk& after = forward[mode][c];
    const int support = supportOf(mode, c);
    const int previous = before.stop - 1;
    const int next = after.stop - 1;
    const bool previousBlocked = _FixedEnd[previous] > 0 || _FixedCurve[previous] > 0 ||
                                 supportOf(mode, before.stop) != support;
    // The next neighbour meets the run at its start.
    const bool nextBlocked =
        _FixedCurve[next] > 0 || _FixedStart[next] > 0 || supportOf(mode, after.stop) != support;
    if (failure) return failure;
    int blocked = (atEnd ? 1 : 0) + (previousBlocked ? 1 : 0) + (nextBlocked ? 1 : 0);
    if (lengths[c] + before.crossed + after.crossed > length) --blocked;
    if (blocked < 2) suppressed.Append(c - 1);
  }
  return 0;
}

}  // namespace galvorn
