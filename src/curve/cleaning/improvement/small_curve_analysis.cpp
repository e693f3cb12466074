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

/// The small curves of a chain, from 1 (entries 0 and n + 1 stay clear), their lengths, and the
/// count and summed length of them all.
struct SmallCurves {
  std::vector<char> small;
  std::vector<double> lengths;
  double cumulated = 0;
  int count = 0;
};

SmallCurves FindSmallCurves(const QelFrFCompositeCurve* chain, int n, double length) {
  SmallCurves found{std::vector<char>(n + 2, 0), std::vector<double>(n + 2, 0.0)};
  for (int c = 1; c <= n; ++c) {
    double curveLength = 0;
    if (QelCurvesImprovementUtilities::IsCurveDegenerated(chain, c - 1, length, curveLength)) {
      found.small[c] = 1;
      found.lengths[c] = curveLength;
      found.cumulated += curveLength;
      ++found.count;
    }
  }
  return found;
}

/// Whether every curve is small and the chain as a whole is within the threshold, in length or
/// from end to end, so that no curve is treated as small. Says so on the trace.
bool IsWholeChainSmall(const QelFrFCompositeCurve* chain, int n, const SmallCurves& curves,
                       double length) {
  if (curves.count != n || n == 0) return false;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (curves.cumulated <= length) {
    out << "WARNING : QelCurvesImprovement Input Wire is smaller than smallcurve threshold\n";
    out << "Cumulated SmallLength is approx.: " << curves.cumulated
        << " and smallcurve threshold is : " << length << "\n";
    out << "===> SmallCurves Treatment is not YET activated in those case\n";
    out << "     Curves are seen as non-small curves\n";
    return true;
  }
  if (chain->GetStartPoint(0).DistanceTo(chain->GetEndPoint(n - 1)) <= length) {
    out << "WARNING : QelCurvesImprovement to avoid strange results"
        << "small curve management is not YET activated in that case !!\n";
    return true;
  }
  return false;
}

/// The supports of the curves, from 1, each asked once on first need; 0 until answered. Mode 0
/// ignores them, mode 1 asks `ask(curve from 0, code)`. `failure` turns 2 when an answer fails.
template <class Ask>
struct SupportCache {
  SupportCache(int n, Ask asker) : supports(n + 2, 0), asked(n + 2, 0), ask(asker) {}

  int Of(int mode, int c) {
    if (mode == 0) return 0;
    if (!asked[c]) {
      asked[c] = 1;
      int code = 0;
      supports[c] = ask(c - 1, code);
      if (code == 2) failure = 2;
    }
    return supports[c];
  }

  std::vector<int> supports;
  std::vector<char> asked;
  Ask ask;
  int failure = 0;
};

/// The walks of one mode, filled for small curves in rising (back) or falling (forward) order, so
/// that each run is crossed once. Answers the support failure, or 0.
template <class Cache>
int FillWalks(int mode, int n, const SmallCurves& curves, Cache& supports, std::vector<Walk>& back,
              std::vector<Walk>& forward) {
  const std::vector<char>& small = curves.small;
  const std::vector<double>& lengths = curves.lengths;
  for (int c = 1; c <= n; ++c) {
    if (!small[c]) continue;
    const int r = c - 1;
    if (c == 1) {
      back[c] = {1, 0};
    } else if (r == 1 || !small[r] || supports.Of(mode, r) != supports.Of(mode, c)) {
      back[c] = {r, 0};
    } else {
      back[c] = {back[r].stop, back[r].crossed + lengths[r]};
    }
    if (supports.failure) return supports.failure;
  }
  for (int c = n; c >= 1; --c) {
    if (!small[c]) continue;
    const int r = c + 1;
    if (c == n) {
      forward[c] = {n, 0};
    } else if (r == n || !small[r] || supports.Of(mode, r) != supports.Of(mode, c)) {
      forward[c] = {r, 0};
    } else {
      forward[c] = {forward[r].stop, forward[r].crossed + lengths[r]};
    }
    if (supports.failure) return supports.failure;
  }
  return 0;
}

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
  if (n <= 1) QelVyrOutput::GetOut() << "Small Curve Suppression Forbidden if only one curve\n";
  suppressed.RemoveAll();

  // From here curves count from 1, as the walks do.
  const SmallCurves curves = FindSmallCurves(_Chain, n, length);
  if (IsWholeChainSmall(_Chain, n, curves, length)) return 0;
  SupportCache supports(n, [&](int i, int& code) { return SupportOf(localizer, i, code); });
  std::vector<Walk> back[2] = {std::vector<Walk>(n + 2), std::vector<Walk>(n + 2)};
  std::vector<Walk> forward[2] = {std::vector<Walk>(n + 2), std::vector<Walk>(n + 2)};
  for (int mode = 0; mode < 2 && (mode == 0 || localizer); ++mode) {
    const int failure = FillWalks(mode, n, curves, supports, back[mode], forward[mode]);
    if (failure) return failure;
  }

  const double negligible = kNegligibleLengthRatio * _Factory->GetResolution(0);
  const bool formerEnds = _Level < QelVyrVersionLevel_CleanCurve_SuppressAllSmallCurves;
  for (int c = 1; c <= n; ++c) {
    if (!curves.small[c]) continue;
    if (curves.lengths[c] <= negligible) {
      suppressed.Append(c - 1);
      continue;
    }
    const bool atEnd = c == 1 || c == n;
    const int mode = localizer && (!forceSuppression || (atEnd && formerEnds)) ? 1 : 0;
    const Walk& before = back[mode][c];
    const Walk& after = forward[mode][c];
    const int support = supports.Of(mode, c);
    const int previous = before.stop - 1;
    const int next = after.stop - 1;
    const bool previousBlocked = _FixedEnd[previous] > 0 || _FixedCurve[previous] > 0 ||
                                 supports.Of(mode, before.stop) != support;
    // The next neighbour meets the run at its start.
    const bool nextBlocked =
        _FixedCurve[next] > 0 || _FixedStart[next] > 0 || supports.Of(mode, after.stop) != support;
    if (supports.failure) return supports.failure;
    int blocked = (atEnd ? 1 : 0) + (previousBlocked ? 1 : 0) + (nextBlocked ? 1 : 0);
    if (curves.lengths[c] + before.crossed + after.crossed > length) --blocked;
    if (blocked < 2) suppressed.Append(c - 1);
  }
  return 0;
}

}  // namespace galvorn
