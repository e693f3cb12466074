// The pieces of the older mapping placed where each curve's speed needs them.
//
// A quintic that matches t, t' and t'' at the ends of an arc follows t(w) closely only while the
// speed changes little along the arc: on a rational curve whose speed varies threefold one quintic
// per curve strays from the arc length by a quarter of the curve. Each arc is therefore halved in
// arc length until its quintic is monotone and keeps the arc length within a share of the fine
// length: half of it at first, a tenth, the length tolerance of the precise mapping, for the
// blends whose closer marches hold their sections far below the fine length (a G2 blend marched
// within a millionth of its resolution resolved the pairing's error as geometry).
// The arc lengths are read on one table of each curve's length, made once, or found by a walk to
// each middle and measures from each arc's start, which cover up to the rest of the curve: their
// cost grows with the pieces times the curve's length (4,096 pieces of a border 7e283 long took
// 0.4 s in a fuzzing build).
// Pieces count from 0, N - 1 of them on every curve, as in the even build.

#include <algorithm>
#include <cmath>
#include <numeric>

#include "curve/composite/mapping/unprecise_mapping.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// How many times an arc may be halved, and how many pieces a curve may have. Beside a joint of the
/// curve, where t'' jumps, the error falls only fourfold a halving, and more than twelve halvings
/// have been needed there on rational curves of weights ten to one.
constexpr int kMostHalvings = 24;
constexpr std::size_t kMostPieces = 4096;

/// The shares of an arc where its quintic is compared with the arc length. The error of a Hermite
/// quintic vanishes to the third order at both ends and peaks inside; beside a joint of the curve,
/// where t'' jumps, it peaks off the middle.
constexpr double kShares[5] = {1.0 / 6, 2.0 / 6, 3.0 / 6, 4.0 / 6, 5.0 / 6};

/// The accuracy of the length measure (`QelMassProperties1D`), relative to the length measured.
constexpr double kLengthAccuracy = 1e-12;

}  // namespace

QelFrFUnpreciseCompositeCurveMapping::Sample QelFrFUnpreciseCompositeCurveMapping::SampleAt(
    int i, const QelCrvParam& param, double length) const {
  const int orientation = IsReversed(i) ? -1 : 1;
  return {length, param,
          DerivativesAt(*_Curves[i], param, orientation, _Length, _Tolerance->GetZeroRatio())};
}

std::unique_ptr<QelCrvLengths> QelFrFUnpreciseCompositeCurveMapping::LengthTable(int i) const {
  if (!_OnOneLengthTable) return nullptr;
  const QelCrvLimits limits = _CompositeCurve->GetCurveLimits(i);
  std::unique_ptr<QelCrvLengths> table(QelCreateQelCrvLengths(
      _SoftwareConfiguration.GetSoftwareConfiguration(), _Curves[i], QelSkillAdvanced));
  table->SetCurveInterval(limits.GetLowValue(), limits.GetHighValue());
  return table;
}

double QelFrFUnpreciseCompositeCurveMapping::LengthAlong(int i, const QelCrvParam& from,
                                                         const QelCrvParam& to,
                                                         const QelCrvLengths* table) const {
  const int orientation = IsReversed(i) ? -1 : 1;
  if (table) {
    return orientation * (table->GetLengthFromCurveParam(to.GetParam()) -
                          table->GetLengthFromCurveParam(from.GetParam()));
  }
  const double along = QelMassProperties1D(_Curves[i]).GetLengthFromParams(from, to);
  return (to.GetParam() - from.GetParam()) * orientation < 0 ? -along : along;
}

QelFrFUnpreciseCompositeCurveMapping::Sample QelFrFUnpreciseCompositeCurveMapping::Halfway(
    int i, const Sample& from, const Sample& to, const QelCrvLengths* table) const {
  const int orientation = IsReversed(i) ? -1 : 1;
  const double half = 0.5 * (to.length - from.length);
  if (table) {
    // The table gives the middle and the length to it at once, to 1e-13 of the curve's length.
    const double start = table->GetLengthFromCurveParam(from.param.GetParam());
    const QelCrvParam middle(table->GetCurveParamFromLength(start + orientation * half),
                             from.param.GetReference());
    return SampleAt(i, middle, from.length + LengthAlong(i, from.param, middle, table));
  }
  const QelMassProperties1D mass(_Curves[i]);
  // The walk to the middle stops near it: the sample takes the length measured to where it
  // stopped, so that the walks' errors do not add up along the curve.
  const QelCrvParam middle = mass.GetParamFromLength(from.param, orientation * half);
  return SampleAt(i, middle, from.length + mass.GetLengthFromParams(from.param, middle));
}

bool QelFrFUnpreciseCompositeCurveMapping::PieceHolds(int i, const Sample& from, const Sample& to,
                                                      const QelCrvLengths* table) const {
  const double arc = to.length - from.length;
  const double width = arc / _Length;
  // Nothing to halve: the build keeps such a piece where its quintic is monotone and refuses it
  // where it is not.
  if (!(width > 0)) return true;
  const QelMathQuinticX quintic(from.at.t, from.at.first, from.at.second, to.at.t, to.at.first,
                                to.at.second, width);
  QelMathAttrScaleOption scaleOption(1, 0);
  scaleOption.SetFlag(1);
  if (!quintic.IsMonotone(QelMathInterval(0, width), *_Tolerance, &scaleOption,
                          _SoftwareConfiguration.GetSoftwareConfiguration())) {
    return false;
  }
  // The share leaves room for the error's peak between the places where it is read.
  double tolerance = _LengthShare * _Tolerance->GetFineLength();
  // The samples' lengths are sums of measures along the curve, each to the measure's accuracy:
  // below that share of the curve's length a halving resolves only the measure's own error.
  if (_WithinLengthAccuracy) tolerance = std::max(tolerance, kLengthAccuracy * _CurveLengths[i]);
  for (const double share : kShares) {
    const QelCrvParam at(quintic.Eval(share * width), from.param.GetReference());
    const double along = LengthAlong(i, from.param, at, table);
    if (!(std::abs(along - share * arc) <= tolerance)) return false;
  }
  return true;
}

std::vector<QelFrFUnpreciseCompositeCurveMapping::Sample>
QelFrFUnpreciseCompositeCurveMapping::FollowSpeed(int i, const QelCrvLengths* table) const {
  const QelCrvLimits limits = _CompositeCurve->GetCurveLimits(i);
  const bool reversed = IsReversed(i);
  const QelCrvParam start(reversed ? 1.0 : 0.0, limits);
  const QelCrvParam end(reversed ? 0.0 : 1.0, limits);
  std::vector<Sample> samples = {SampleAt(i, start, 0), SampleAt(i, end, _CurveLengths[i])};
  std::vector<char> held = {0};  // per piece: already known to hold
  bool full = false;             // the last pass reached the most pieces
  int pass = 0;
  for (; pass < kMostHalvings && !full; ++pass) {
    std::vector<Sample> next;
    std::vector<char> nextHeld;
    next.reserve(2 * samples.size());
    nextHeld.reserve(2 * held.size());
    std::size_t pieces = held.size();
    for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
      next.push_back(samples[k]);
      // Once the pieces are as many as a curve may have, none is halved any more: whether the
      // rest hold is read once, at the end, and only for the trace.
      if (held[k] || pieces == kMostPieces) {
        nextHeld.push_back(held[k]);
        continue;
      }
      if (PieceHolds(i, samples[k], samples[k + 1], table)) {
        nextHeld.push_back(1);
        continue;
      }
      next.push_back(Halfway(i, samples[k], samples[k + 1], table));
      nextHeld.insert(nextHeld.end(), {0, 0});
      ++pieces;
    }
    next.push_back(samples.back());
    samples.swap(next);
    held.swap(nextHeld);
    if (std::find(held.begin(), held.end(), 0) == held.end()) return samples;
    full = pieces == kMostPieces;
  }
  // The pieces that reach the most in the last pass allowed are not read again.
  if (full && pass < kMostHalvings && AllPiecesHold(i, samples, held, table)) return samples;
  QelVyrOutput::GetOut() << "(unprecisedeprecatedmapping) curve " << i
                         << " still off its arc length in " << samples.size() - 1 << " pieces\n";
  return samples;
}

bool QelFrFUnpreciseCompositeCurveMapping::AllPiecesHold(int i, const std::vector<Sample>& samples,
                                                         const std::vector<char>& held,
                                                         const QelCrvLengths* table) const {
  for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
    if (!held[k] && !PieceHolds(i, samples[k], samples[k + 1], table)) return false;
  }
  return true;
}

void QelFrFUnpreciseCompositeCurveMapping::HalveLongest(int i, int count,
                                                        std::vector<Sample>& samples,
                                                        const QelCrvLengths* table) const {
  while (static_cast<int>(samples.size()) - 1 < count) {
    const int pieces = static_cast<int>(samples.size()) - 1;
    const int more = std::min(pieces, count - pieces);
    // The `more` longest pieces, the earlier first among equals, each halved once.
    std::vector<int> order(pieces);
    std::iota(order.begin(), order.end(), 0);
    const auto longer = [&](int a, int b) {
      const double la = samples[a + 1].length - samples[a].length;
      const double lb = samples[b + 1].length - samples[b].length;
      return la != lb ? la > lb : a < b;
    };
    std::nth_element(order.begin(), order.begin() + (more - 1), order.end(), longer);
    std::vector<char> halve(pieces, 0);
    for (int k = 0; k < more; ++k) halve[order[k]] = 1;
    std::vector<Sample> next;
    next.reserve(samples.size() + more);
    for (int k = 0; k < pieces; ++k) {
      next.push_back(samples[k]);
      if (halve[k]) next.push_back(Halfway(i, samples[k], samples[k + 1], table));
    }
    next.push_back(samples.back());
    samples.swap(next);
  }
}

void QelFrFUnpreciseCompositeCurveMapping::BuildSpeedFollowingPieces() {
  Reset();
  const int n = CurveCount();
  for (int i = 0; i < n; ++i) {
    if (!_Curves[i]) return QelVyrnull();
  }
  // Every curve gets as many pieces as the one that needs most, and at least as many as asked.
  std::vector<std::vector<Sample>> samples(n);
  std::vector<std::unique_ptr<QelCrvLengths>> tables(n);
  int pieces = std::max(_NbPointsPerCurve, 2) - 1;
  for (int i = 0; i < n; ++i) {
    tables[i] = LengthTable(i);
    samples[i] = FollowSpeed(i, tables[i].get());
    pieces = std::max(pieces, static_cast<int>(samples[i].size()) - 1);
  }
  for (int i = 0; i < n; ++i) HalveLongest(i, pieces, samples[i], tables[i].get());

  const int N = _NbPointsPerCurve = pieces + 1;
  const int breaks = (N - 1) * n + 1;
  _Pieces.resize(breaks - 1);
  _Breaks.assign(breaks, 0.0);
  _CumulatedLengths.assign(breaks, 0.0);
  _SampleParams.assign(N * n, 0.0);
  double before = 0;  // the length of the chain before curve i
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < N; ++j) {
      _SampleParams[N * i + j] = samples[i][j].at.t;
      _CumulatedLengths[(N - 1) * i + j] = before + samples[i][j].length;
    }
    before += _CurveLengths[i];
  }
  _CumulatedLengths[breaks - 1] = _Length;
  for (int k = 0; k < breaks; ++k) _Breaks[k] = _CumulatedLengths[k] / _Length;
  _Breaks[breaks - 1] = 1;

  // A piece that the halvings left not monotone (the bound reached, or a halving that only evened
  // the counts) becomes linear between its samples.
  QelMathAttrScaleOption scaleOption(1, 0);
  scaleOption.SetFlag(1);
  const double linearEpsilon = _Tolerance->GetZeroRatio();
  for (int i = 0; i < n; ++i) {
    for (int j = 1; j < N; ++j) {
      const int k = (N - 1) * i + j - 1;
      const SampleDerivatives& from = samples[i][j - 1].at;
      const SampleDerivatives& to = samples[i][j].at;
      const double width = _Breaks[k + 1] - _Breaks[k];
      auto piece = std::make_unique<QelMathQuinticX>(from.t, from.first, from.second, to.t,
                                                     to.first, to.second, width);
      if (piece->IsMonotone(QelMathInterval(0, width), *_Tolerance, &scaleOption,
                            _SoftwareConfiguration.GetSoftwareConfiguration())) {
        _Pieces[k] = std::move(piece);
        continue;
      }
      if (width < linearEpsilon) {
        RaiseUnmappable(QelDescribeValue("piece %d is %g wide, below %g", k, width, linearEpsilon));
      }
      _Pieces[k] = std::make_unique<QelMathLinearX>(from.t, (to.t - from.t) / width);
    }
  }
}

}  // namespace galvorn
