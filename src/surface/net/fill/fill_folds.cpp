#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/bipar.h"
#include "galvorn/platform/spline/bipar_grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "surface/net/fill/fill_knots.h"
#include "surface/net/fill/fill_steps.h"

// The fold measure of the net fill: where the surface's normal turns over between neighbouring
// samples, and whether the net's own curves make that turn.

namespace galvorn {

namespace {

/// The normal Su x Sv of the surface at (u, v).
struct NormalSample {
  double u = 0.0, v = 0.0;
  QelMathVector normal;
};

/// The samples of the fold measure, four a knot span each way, with their normals. Normals shorter
/// than the noise ratio of the longest, along a side collapsed to a point, turn nothing over.
struct FoldGrid {
  std::vector<double> us, vs;
  std::vector<NormalSample> samples;  // (a, b) at a * vs.size() + b
  double shortest = 0.0;

  explicit FoldGrid(const QelFrFNurbsBipar& surface)
      : FoldGrid(surface, Along(*surface.GetKnotVectorU()), Along(*surface.GetKnotVectorV())) {}

  /// The normals of `surface` at the samples `us` by `vs`.
  FoldGrid(const QelFrFNurbsBipar& surface, std::vector<double> alongU, std::vector<double> alongV)
      : us(std::move(alongU)), vs(std::move(alongV)) {
    const std::vector<QelBiparDerivatives> grid = QelEvalBiparGrid(surface, us, vs, 1);
    samples.resize(grid.size());
    double longest = 0.0;
    for (size_t k = 0; k < grid.size(); ++k) {
      const size_t a = k / vs.size(), b = k % vs.size();
      samples[k] = {us[a], vs[b], grid[k].du.Cross(grid[k].dv)};
      longest = std::max(longest, samples[k].normal.Norm());
    }
    shortest = FactoryTolerance(nullptr).GetNoiseRatio() * longest;
  }

  /// Four samples a knot span.
  static std::vector<double> Along(const QelKnotVector& knots) {
    constexpr int kStepsPerSpan = 4;
    std::vector<double> values;
    for (int k = 1; k < knots.GetNumberOfKnots(); ++k) {
      const double a = knots.GetKnotValue(k), b = knots.GetKnotValue(k + 1);
      for (int s = 0; s < kStepsPerSpan; ++s) values.push_back(a + (b - a) * s / kStepsPerSpan);
    }
    values.push_back(knots.GetLastKnot());
    return values;
  }

  bool TurnsOver(const NormalSample& n, const NormalSample& m) const {
    return n.normal.Norm() > shortest && m.normal.Norm() > shortest && n.normal.Dot(m.normal) < 0.0;
  }

  /// How many times the normal along the row at vs[index] (along U) or the column at us[index]
  /// turns over against its sample `from`, or back, up to its sample `to` (from 0, `to` included;
  /// the whole row or column when both are left out).
  int Turns(bool alongU, size_t index, size_t from = 0,
            size_t to = std::numeric_limits<size_t>::max()) const {
    const size_t nu = us.size(), nv = vs.size();
    const auto at = [&](size_t k) -> const NormalSample& {
      return alongU ? samples[k * nv + index] : samples[index * nv + k];
    };
    int turns = 0;
    bool over = false;
    for (size_t k = from + 1; k < (alongU ? nu : nv) && k <= to; ++k) {
      if (at(k).normal.Norm() <= shortest) continue;
      if (TurnsOver(at(from), at(k)) != over) {
        over = !over;
        ++turns;
      }
    }
    return turns;
  }

  /// The pairs of samples (by the first) between which the normal along the row at vs[index]
  /// (along U) or the column at us[index] turns over against its first sample, or back.
  std::vector<size_t> TurnPairs(bool alongU, size_t index) const {
    const size_t nu = us.size(), nv = vs.size();
    const auto at = [&](size_t k) -> const NormalSample& {
      return alongU ? samples[k * nv + index] : samples[index * nv + k];
    };
    std::vector<size_t> pairs;
    bool over = false;
    for (size_t k = 1; k < (alongU ? nu : nv); ++k) {
      if (at(k).normal.Norm() <= shortest) continue;
      if (TurnsOver(at(0), at(k)) != over) {
        over = !over;
        pairs.push_back(k - 1);
      }
    }
    return pairs;
  }

  /// The first pair of neighbouring samples, by rising u then v, the u neighbour first, between
  /// which the normal turns over and `isFold` (the indices a, b of the first sample in `us` and
  /// `vs`, whether the second follows along U) holds: where it holds, (u, v).
  template <class IsFold>
  std::optional<std::pair<double, double>> FirstFold(const IsFold& isFold) const {
    const size_t nu = us.size(), nv = vs.size();
    for (size_t a = 0; a < nu; ++a) {
      for (size_t b = 0; b < nv; ++b) {
        const NormalSample& n = samples[a * nv + b];
        if (a + 1 < nu && TurnsOver(n, samples[(a + 1) * nv + b])) {
          if (const auto fold = isFold(a, b, true)) return fold;
        }
        if (b + 1 < nv && TurnsOver(n, samples[a * nv + b + 1])) {
          if (const auto fold = isFold(a, b, false)) return fold;
        }
      }
    }
    return std::nullopt;
  }
};

/// The parameter of `curves` nearest to `at` at or below it, and at or above it; none where `at`
/// lies beyond them all on that side.
std::optional<double> AtOrBelow(const std::vector<double>& curves, double at) {
  double below = -HUGE_VAL;
  for (const double c : curves) {
    if (c <= at) below = std::max(below, c);
  }
  return below != -HUGE_VAL ? std::optional(below) : std::nullopt;
}
std::optional<double> AtOrAbove(const std::vector<double>& curves, double at) {
  double above = HUGE_VAL;
  for (const double c : curves) {
    if (c >= at) above = std::min(above, c);
  }
  return above != HUGE_VAL ? std::optional(above) : std::nullopt;
}

/// The parameters of `curves` nearest to `at` on either side (one where `at` lies beyond them all,
/// or on one of them).
std::vector<double> Beside(const std::vector<double>& curves, double at) {
  const std::optional<double> below = AtOrBelow(curves, at), above = AtOrAbove(curves, at);
  std::vector<double> beside;
  if (below) beside.push_back(*below);
  if (above && above != below) beside.push_back(*above);
  return beside;
}

}  // namespace

std::optional<std::pair<double, double>> FindFold(const QelFrFNurbsBipar& surface) {
  const FoldGrid grid(surface);
  return grid.FirstFold([&](size_t a, size_t b, bool) {
    return std::optional(std::make_pair(grid.us[a], grid.vs[b]));
  });
}

namespace {

/// How many times the tangents turn over against the first, or back.
int TangentTurns(const std::vector<QelMathVector>& tangents) {
  int turns = 0;
  bool over = false;
  for (const QelMathVector& t : tangents) {
    if ((tangents.front().Dot(t) < 0.0) != over) {
      over = !over;
      ++turns;
    }
  }
  return turns;
}

/// A curve of the net on the surface, at the samples of the grid along it: its tangents, and
/// where the surface's normal along it has turned over.
struct CurveOnGrid {
  /// Su along a guide, Sv along a profile.
  std::vector<QelMathVector> tangents;
  /// How many times the tangents turn over against the first, or back.
  int tangentTurns = 0;
  /// Whether the normal Su x Sv at each sample is turned over against the first (a normal shorter
  /// than the grid's shortest keeps the sample before it), and the pairs of samples (by the first)
  /// between which that changes.
  std::vector<bool> normalOver;
  std::vector<size_t> normalTurns;
  /// Whether each turn of the normal lies where the curve's own tangent turns over, one turn of
  /// the tangent for each, as on a sound sheet; where not, the curve tells nothing of where the
  /// sheet turns.
  bool turnsWhereNormalTurns = false;
};

/// Whether each pair of samples between which the normal along the curve turns over lies within a
/// pair of samples of a turn of the curve's tangent, each turn serving one, in their order. A turn
/// of the tangent is a run of pairs over which it turns over from the sample before the pair to
/// the sample after it. The normal and the tangent need not turn over at the same pair: the part
/// of the tangent along the surface's other direction moves where it passes a right angle.
bool EachNormalTurnAtATangentTurn(const CurveOnGrid& curve) {
  const std::vector<QelMathVector>& t = curve.tangents;
  std::vector<std::pair<size_t, size_t>> tangentTurns;  // the first and last pair of each
  for (size_t pair = 0; pair + 1 < t.size(); ++pair) {
    const size_t before = pair - std::min<size_t>(pair, 1),
                 after = std::min(pair + 2, t.size() - 1);
    if (!(t[before].Dot(t[after]) < 0.0)) continue;
    if (!tangentTurns.empty() && tangentTurns.back().second + 1 == pair) {
      tangentTurns.back().second = pair;
    } else {
      tangentTurns.emplace_back(pair, pair);
    }
  }
  size_t next = 0;
  for (const size_t k : curve.normalTurns) {
    while (next < tangentTurns.size() && tangentTurns[next].second + 1 < k) ++next;
    if (next == tangentTurns.size() || k + 1 < tangentTurns[next].first) return false;
    ++next;
  }
  return true;
}

/// The net's curve at `curve` (a v for a guide along U, a u for a profile along V) at the samples
/// `along`, normals shorter than `shortest` turning nothing over.
CurveOnGrid SampleCurve(const QelFrFNurbsBipar& surface, const std::vector<double>& along,
                        double curve, bool alongU, double shortest) {
  CurveOnGrid sampled;
  QelMathVector first;
  for (size_t k = 0; k < along.size(); ++k) {
    QelBiparDerivatives d;
    if (alongU) {
      surface.Eval(along[k], curve, 1, d);
    } else {
      surface.Eval(curve, along[k], 1, d);
    }
    sampled.tangents.push_back(alongU ? d.du : d.dv);
    const QelMathVector normal = d.du.Cross(d.dv);
    if (k == 0) first = normal;
    bool over = k > 0 && sampled.normalOver.back();
    if (k > 0 && first.Norm() > shortest && normal.Norm() > shortest) {
      over = first.Dot(normal) < 0.0;
    }
    if (k > 0 && over != sampled.normalOver.back()) sampled.normalTurns.push_back(k - 1);
    sampled.normalOver.push_back(over);
  }
  sampled.tangentTurns = TangentTurns(sampled.tangents);
  sampled.turnsWhereNormalTurns = EachNormalTurnAtATangentTurn(sampled);
  return sampled;
}

/// Reads, at each pair of neighbouring samples of the fold grid between which the normal turns
/// over, whether the net's own curves make that turn (no fold) or not (a fold).
class NetTurnReader {
 public:
  NetTurnReader(const QelFrFNurbsBipar& surface, const NetCurveParameters& net,
                NetTurnReading reading, const QelFrFNurbsBipar* blended)
      : _Surface(surface), _Net(net), _Reading(reading), _Blended(blended), _Grid(surface) {}

  std::optional<std::pair<double, double>> FirstFold() const {
    const auto fold = _Grid.FirstFold(
        [&](size_t a, size_t b, bool alongU) -> std::optional<std::pair<double, double>> {
          if (CurvesBesideTurn(a, b, alongU)) return std::nullopt;
          if (_Reading >= NetTurnReading::kShiftAcross &&
              (alongU ? RowBetweenGuideTurns(a, b) : ColumnBetweenGuideTurns(a, b))) {
            return std::nullopt;
          }
          if (_Reading >= NetTurnReading::kTurnLineCrossesColumns &&
              (alongU ? RowTurnsFromTheOuterGuide(b) : ColumnCrossedByRowTurns(a, b))) {
            _ReadTurnLine = true;
            return std::nullopt;
          }
          return std::make_pair(_Grid.us[a], _Grid.vs[b]);
        });
    if (fold || _Reading < NetTurnReading::kTurnedAgainstBlend) return fold;
    if (_ReadTurnLine) {
      if (const auto pleat = FirstNarrowPleat()) return pleat;
    }
    if (!_Blended) return fold;
    const auto range = [](const QelKnotVector& knots) {
      return std::make_pair(knots.GetFirstKnot(), knots.GetLastKnot());
    };
    // The blend is read at the surface's parameters only where both have the same ranges.
    if (range(*_Blended->GetKnotVectorU()) != range(*_Surface.GetKnotVectorU()) ||
        range(*_Blended->GetKnotVectorV()) != range(*_Surface.GetKnotVectorV())) {
      return fold;
    }
    return FirstTurnedAgainstBlend();
  }

 private:
  /// The net's curve at `curve` along U (a guide) or V (a profile), sampled once when asked.
  const CurveOnGrid& Along(double curve, bool alongU) const {
    auto found = _Curves.find({alongU, curve});
    if (found == _Curves.end()) {
      found = _Curves
                  .emplace(std::make_pair(alongU, curve),
                           SampleCurve(_Surface, alongU ? _Grid.us : _Grid.vs, curve, alongU,
                                       _Grid.shortest))
                  .first;
    }
    return found->second;
  }

  bool CurvesBesideTurn(size_t a, size_t b, bool alongU) const;
  bool RowBetweenGuideTurns(size_t a, size_t b) const;
  bool ColumnBetweenGuideTurns(size_t a, size_t b) const;
  bool ColumnCrossedByRowTurns(size_t a, size_t b) const;
  bool RowTurnsFromTheOuterGuide(size_t b) const;
  /// A row sampled four times as densely along U as the grid: how many times it turns over
  /// against its first sample, or back, and the u of the first sample after its last turn.
  struct DenseRow {
    size_t turns = 0;
    double lastTurn = 0.0;
  };
  const DenseRow& DenseRowAt(double v) const;
  std::optional<std::pair<double, double>> FirstNarrowPleat() const;
  bool RowsTurnAsOften(size_t b, size_t c, size_t turns) const;
  size_t MostGuideTurnsBeside(double low, double high) const;
  std::optional<std::pair<double, double>> FirstTurnedAgainstBlend() const;

  const QelFrFNurbsBipar& _Surface;
  const NetCurveParameters& _Net;
  NetTurnReading _Reading;
  const QelFrFNurbsBipar* _Blended;
  FoldGrid _Grid;
  mutable std::map<std::pair<bool, double>, CurveOnGrid> _Curves;
  mutable std::map<double, DenseRow> _DenseRows;
  /// A pair was read as no fold by where the rows' turn crosses a column or moves beyond the outer
  /// guide, on the samples of the grid alone.
  mutable bool _ReadTurnLine = false;
};

/// Neighbours along U share their v: the guides beside that v tell whether the net turns over
/// between the two; neighbours along V, the profiles beside their u. Where the turn shifts along
/// the net, a row between two curves turns over a pair of samples from where one of them does,
/// and that one may spread its turn over two or three pairs, none of which turns it by a right
/// angle: its tangents are compared across the pairs on either side too. The row may then turn
/// over no more often than the curve beside that turns the most, so that a pleat beside the net's
/// turn stays a fold.
bool NetTurnReader::CurvesBesideTurn(size_t a, size_t b, bool alongU) const {
  // Below the level that lets the turn shift along the net, only the pair itself is looked at.
  const size_t reach = _Reading == NetTurnReading::kWithinPair ? 0 : 1;
  const std::vector<double>& curves = alongU ? _Net.guides : _Net.profiles;
  const size_t pair = alongU ? a : b;
  const std::vector<double> beside = Beside(curves, alongU ? _Grid.vs[b] : _Grid.us[a]);
  if (beside.empty()) return false;
  int mostTurns = 0;
  bool allWithinPair = true;
  for (const double c : beside) {
    const CurveOnGrid& curve = Along(c, alongU);
    const std::vector<QelMathVector>& along = curve.tangents;
    const size_t first = pair - std::min(pair, reach);
    const size_t last = std::min(pair + 1 + reach, along.size() - 1);
    if (!(along[first].Dot(along[last]) < 0.0)) return false;
    allWithinPair = allWithinPair && along[pair].Dot(along[pair + 1]) < 0.0;
    mostTurns = std::max(mostTurns, curve.tangentTurns);
  }
  return allWithinPair || _Grid.Turns(alongU, alongU ? b : a) <= mostTurns;
}

/// Where the guides' turn moves with v, a row between two guides turns over where the turn has
/// moved to, which may lie several pairs of samples from where either guide turns the sheet over.
/// It is no fold where it lies between a turn of each guide beside (within a pair of samples of
/// one beside the row where only one is), in a row that turns over no more often than the guide
/// beside that turns the most.
bool NetTurnReader::RowBetweenGuideTurns(size_t a, size_t b) const {
  const std::vector<double> beside = Beside(_Net.guides, _Grid.vs[b]);
  if (beside.empty()) return false;
  const CurveOnGrid& first = Along(beside.front(), true);
  const CurveOnGrid& last = Along(beside.back(), true);
  if (!first.turnsWhereNormalTurns || !last.turnsWhereNormalTurns) return false;
  bool between = false;
  for (const size_t p : first.normalTurns) {
    for (const size_t q : last.normalTurns) {
      between = between || (a + 1 >= std::min(p, q) && a <= std::max(p, q) + 1);
    }
  }
  const int mostTurns = int(std::max(first.normalTurns.size(), last.normalTurns.size()));
  return between && _Grid.Turns(true, b) <= mostTurns;
}

/// Where the guides' turn moves with v, the column at a u between where the guide below the pair
/// and the guide above it turn the sheet over turns over between them, where no profile turns.
/// It is no fold where, at that u, one of the two guides has turned the sheet over and the other
/// has not, and the column turns over once between them.
bool NetTurnReader::ColumnBetweenGuideTurns(size_t a, size_t b) const {
  const std::optional<double> below = AtOrBelow(_Net.guides, _Grid.vs[b]);
  const std::optional<double> above = AtOrAbove(_Net.guides, _Grid.vs[b + 1]);
  if (!below || !above) return false;
  const CurveOnGrid& low = Along(*below, true);
  const CurveOnGrid& high = Along(*above, true);
  if (!low.turnsWhereNormalTurns || !high.turnsWhereNormalTurns) return false;
  if (low.normalOver[a] == high.normalOver[a]) return false;
  // The column's samples from the last at or below the lower guide to the first at or above the
  // upper one.
  const std::vector<double>& vs = _Grid.vs;
  const size_t from = size_t(std::max(std::upper_bound(vs.begin(), vs.end(), *below) - vs.begin(),
                                      std::ptrdiff_t(1))) -
                      1;
  const size_t to = size_t(std::lower_bound(vs.begin(), vs.end(), *above) - vs.begin());
  return _Grid.Turns(false, a, from, to) == 1;
}

/// Where the rows turn the sheet over as the guides do, the line along which they turn may cross a
/// column anywhere: beyond the outer guide, where no guide lies on the other side, or twice between
/// two guides, where the turn goes out past that u and back. A pair along V is no fold where the
/// rows at its two v start and end on the same side, turn over as often as each other and no more
/// often than the guide beside that turns the most, and one has turned over once more than the
/// other up to that u: the pair lies where the rows' turn moves across the column. A pleat turns a
/// row over more often than the guides, and a band folded across the rows turns its rows over
/// against the rows beside from their first sample on.
bool NetTurnReader::ColumnCrossedByRowTurns(size_t a, size_t b) const {
  const size_t mostTurns = MostGuideTurnsBeside(_Grid.vs[b], _Grid.vs[b + 1]);
  const int turns = _Grid.Turns(true, b);
  if (turns < 1 || size_t(turns) > mostTurns || _Grid.Turns(true, b + 1) != turns) return false;
  if (!RowsTurnAsOften(b, b + 1, size_t(turns))) return false;
  const size_t nv = _Grid.vs.size(), last = _Grid.us.size() - 1;
  const auto& samples = _Grid.samples;
  if (_Grid.TurnsOver(samples[b], samples[b + 1]) ||
      _Grid.TurnsOver(samples[last * nv + b], samples[last * nv + b + 1])) {
    return false;
  }
  return std::abs(_Grid.Turns(true, b, 0, a) - _Grid.Turns(true, b + 1, 0, a)) == 1;
}

/// Beyond the outer guide the rows' turn may move far from where the guide turns, pair by pair of
/// samples from one row to the next: a pair along U in a row beyond the outer guides is no fold
/// where each row from it to the guide turns over as often as the guide, each turn within a pair
/// of samples of the same turn of the row next to it towards the guide.
bool NetTurnReader::RowTurnsFromTheOuterGuide(size_t b) const {
  const std::vector<double>& vs = _Grid.vs;
  const auto [lowest, highest] = std::minmax_element(_Net.guides.begin(), _Net.guides.end());
  if (lowest == _Net.guides.end() || (vs[b] > *lowest && vs[b] < *highest)) return false;
  const double outer = vs[b] <= *lowest ? *lowest : *highest;
  const CurveOnGrid& guide = Along(outer, true);
  if (!guide.turnsWhereNormalTurns || guide.normalTurns.empty()) return false;
  const size_t at = size_t(std::lower_bound(vs.begin(), vs.end(), outer) - vs.begin());
  if (at == vs.size()) return false;
  std::vector<size_t> toward = guide.normalTurns;
  for (size_t r = at; r != b;) {
    r = r > b ? r - 1 : r + 1;
    const std::vector<size_t> turns = _Grid.TurnPairs(true, r);
    if (turns.size() != toward.size()) return false;
    for (size_t k = 0; k < turns.size(); ++k) {
      if (turns[k] + 1 < toward[k] || toward[k] + 1 < turns[k]) return false;
    }
    toward = turns;
  }
  return RowsTurnAsOften(b, at, guide.normalTurns.size());
}

/// The row at `v`, sampled once when asked.
const NetTurnReader::DenseRow& NetTurnReader::DenseRowAt(double v) const {
  auto known = _DenseRows.find(v);
  if (known != _DenseRows.end()) return known->second;
  constexpr int kDenser = 4;
  const std::vector<double>& us = _Grid.us;
  std::vector<double> along;
  for (size_t k = 0; k + 1 < us.size(); ++k) {
    for (int s = 0; s < kDenser; ++s) along.push_back(us[k] + (us[k + 1] - us[k]) * s / kDenser);
  }
  along.push_back(us.back());
  const CurveOnGrid row = SampleCurve(_Surface, along, v, true, _Grid.shortest);
  DenseRow dense{row.normalTurns.size(), 0.0};
  if (!row.normalTurns.empty()) dense.lastTurn = along[row.normalTurns.back() + 1];
  return _DenseRows.emplace(v, dense).first->second;
}

/// Whether the rows from vs[b] to vs[c], at eight steps between neighbouring samples and four
/// times as densely along U as the grid, each turn over `turns` times: a pleat narrower than a pair
/// of samples turns the rows through it over twice more, between two samples of the grid or
/// between two rows of it.
bool NetTurnReader::RowsTurnAsOften(size_t b, size_t c, size_t turns) const {
  constexpr int kRowsBetween = 8;
  const std::vector<double>& vs = _Grid.vs;
  for (size_t r = std::min(b, c); r <= std::max(b, c); ++r) {
    for (int s = 0; s < (r < std::max(b, c) ? kRowsBetween : 1); ++s) {
      const double v = r + 1 < vs.size() ? vs[r] + (vs[r + 1] - vs[r]) * s / kRowsBetween : vs[r];
      if (DenseRowAt(v).turns != turns) return false;
    }
  }
  return true;
}

/// The most turns of the guides at or below `low` and at or above `high`, the nearest on each side,
/// where each turns the sheet over where its tangent turns over; 0 where one does not.
size_t NetTurnReader::MostGuideTurnsBeside(double low, double high) const {
  std::vector<double> beside;
  if (const auto below = AtOrBelow(_Net.guides, low)) beside.push_back(*below);
  if (const auto above = AtOrAbove(_Net.guides, high)) beside.push_back(*above);
  size_t mostTurns = 0;
  for (const double v : beside) {
    const CurveOnGrid& guide = Along(v, true);
    if (!guide.turnsWhereNormalTurns) return 0;
    mostTurns = std::max(mostTurns, guide.normalTurns.size());
  }
  return mostTurns;
}

/// Where the rows' turn was read on the grid's samples, a pleat beside it, narrower than a pair of
/// samples each way, may turn no pair of the grid over: the rows at eight steps between the grid's
/// rows, four times as densely sampled along U, may turn over no more often than the guide beside
/// that turns the most. Where the first does, (the u after its last turn, its v).
std::optional<std::pair<double, double>> NetTurnReader::FirstNarrowPleat() const {
  constexpr int kRowsBetween = 8;
  const std::vector<double>& vs = _Grid.vs;
  for (size_t b = 0; b + 1 < vs.size(); ++b) {
    const size_t mostTurns = MostGuideTurnsBeside(vs[b], vs[b + 1]);
    if (mostTurns == 0) continue;
    for (int s = 0; s <= kRowsBetween; ++s) {
      const double v = vs[b] + (vs[b + 1] - vs[b]) * s / kRowsBetween;
      const DenseRow& row = DenseRowAt(v);
      if (row.turns > mostTurns) return std::make_pair(row.lastTurn, v);
    }
  }
  return std::nullopt;
}

/// The correction moves the blended surface's poles to make it C2; where it turns the normal over
/// against the blend's at the same parameters, away from any turn of either (each within a right
/// angle of its neighbours there), it has pleated the sheet between the net's curves. The blend's
/// normals are taken at the grid's samples.
std::optional<std::pair<double, double>> NetTurnReader::FirstTurnedAgainstBlend() const {
  const FoldGrid blend(*_Blended, _Grid.us, _Grid.vs);
  const size_t nu = _Grid.us.size(), nv = _Grid.vs.size();
  const auto calm = [nu, nv](const FoldGrid& grid, size_t a, size_t b) {
    const NormalSample& n = grid.samples[a * nv + b];
    return !(a > 0 && grid.TurnsOver(n, grid.samples[(a - 1) * nv + b])) &&
           !(a + 1 < nu && grid.TurnsOver(n, grid.samples[(a + 1) * nv + b])) &&
           !(b > 0 && grid.TurnsOver(n, grid.samples[a * nv + b - 1])) &&
           !(b + 1 < nv && grid.TurnsOver(n, grid.samples[a * nv + b + 1]));
  };
  for (size_t a = 0; a < nu; ++a) {
    for (size_t b = 0; b < nv; ++b) {
      const NormalSample& n = _Grid.samples[a * nv + b];
      const NormalSample& m = blend.samples[a * nv + b];
      if (n.normal.Norm() <= _Grid.shortest || m.normal.Norm() <= blend.shortest) continue;
      if (!(n.normal.Dot(m.normal) < 0.0)) continue;
      if (calm(_Grid, a, b) && calm(blend, a, b)) return std::make_pair(n.u, n.v);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<double, double>> FindFoldBesideNetTurns(const QelFrFNurbsBipar& surface,
                                                                const NetCurveParameters& net,
                                                                NetTurnReading reading,
                                                                const QelFrFNurbsBipar* blended) {
  return NetTurnReader(surface, net, reading, blended).FirstFold();
}

}  // namespace galvorn
