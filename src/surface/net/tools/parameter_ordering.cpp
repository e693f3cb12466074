/*
 * Puts m items, each with a position on n chains, into one common order. The items are first
 * ranked along each chain separately; Compare then settles pairs from these ranks, and a bubble
 * sort over Compare yields the final ranks. On a closed chain an item at the closing point could
 * be first or last, so it gets no rank there and its place is inferred from the other items and
 * chains.
 */
#include "galvorn/surface/net/parameter_ordering.h"

#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/report.h"

namespace galvorn {

namespace {

/// Not ranked on that chain: the item sits at the closing point.
constexpr int kOut = -1;
/// Not looked at yet.
constexpr int kUnset = -2;

class QelFrFCcvParamOrderingCx2 : public QelFrFCcvParamOrdering {
 public:
  QelFrFCcvParamOrderingCx2(int n, QelFrFCompositeCurve** curves, int m, QelFrFCCvParam** positions)
      : _NbCurves(n),
        _Curves(curves),
        _NbItems(m),
        _Positions(positions),
        _Ranks(m, 0),
        _Signs(n, 1),
        _ItemRanks(static_cast<std::size_t>(n) * m, kUnset),
        _OutCounts(n, 0),
        _LastRanks(n, -1) {}

  void Run() override;
  int GetRank(int item) override {
    if (item < 0 || item >= _NbItems) {
      QelVyrnull();
      return 0;
    }
    return _Ranks[item];
  }

 private:
  int& R(int curve, int item) {
    return _ItemRanks[static_cast<std::size_t>(curve) * _NbItems + item];
  }
  const QelFrFCCvParam& Position(int curve, int item) const { return _Work[curve][item]; }

  void RankOnCurve(int i);
  int Compare(int a, int b);
  /// Whether some item j has R(i, j) <= r and R(e, j) != R(e, other).
  bool AnyBelowApart(int i, int e, int r, int other);

  int _NbCurves;
  QelFrFCompositeCurve** _Curves;
  int _NbItems;
  QelFrFCCvParam** _Positions;
  std::vector<int> _Ranks;
  std::vector<int> _Signs;
  /// The positions, a row per chain.
  std::vector<std::vector<QelFrFCCvParam>> _Work;
  /// The rank of each item along each chain, a row per chain.
  std::vector<int> _ItemRanks;
  std::vector<int> _OutCounts;
  std::vector<int> _LastRanks;
  int _Done = 0;
};

void QelFrFCcvParamOrderingCx2::Run() {
  if (_Done) return;
  _Work.assign(_NbCurves, std::vector<QelFrFCCvParam>(_NbItems));
  for (int i = 0; i < _NbCurves; ++i) {
    for (int j = 0; j < _NbItems; ++j) _Work[i][j] = _Positions[j][i];
  }
  for (int i = 0; i < _NbCurves; ++i) RankOnCurve(i);

  // The relation is no strict order, so the sort is this bubble sort and no other.
  std::vector<int> order(_NbItems);
  std::iota(order.begin(), order.end(), 0);
  // The number of passes is capped at m - 1, so the sort ends even when Compare keeps asking for
  // swaps.
  for (int last = _NbItems - 1; last > 0; --last) {
    bool swapped = false;
    for (int k = 1; k <= last; ++k) {
      if (Compare(order[k - 1], order[k]) > 0) {
        std::swap(order[k - 1], order[k]);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
  // Inverts the order: {2, 0, 1} gives item 2 rank 0, item 0 rank 1 and item 1 rank 2.
  for (int k = 0; k < _NbItems; ++k) _Ranks[order[k]] = k;
  _Done = 1;
}

void QelFrFCcvParamOrderingCx2::RankOnCurve(int i) {
  const QelFrFCompositeCurve& curve = *_Curves[i];
  std::vector<int> items;
  if (curve.IsClosed()) {
    QelFrFCCvParam start;
    QelFrFCCvParam end;
    curve.GetLimits(start, end);
    for (int j = 0; j < _NbItems; ++j) {
      if (curve.IsEqual(Position(i, j), end) || curve.IsEqual(Position(i, j), start)) {
        R(i, j) = kOut;
        ++_OutCounts[i];
      }
    }
  }
  _LastRanks[i] = -1;
  for (int j = 0; j < _NbItems; ++j) {
    if (R(i, j) != kOut) items.push_back(j);
  }
  if (items.empty()) return;
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (std::size_t k = 1; k < items.size(); ++k) {
      if (curve.CompareParams(Position(i, items[k - 1]), Position(i, items[k])) == 3) {
        std::swap(items[k - 1], items[k]);
        swapped = true;
      }
    }
  }
  R(i, items[0]) = 0;
  _LastRanks[i] = 0;
  // Neighbours whose comparison stays within -2 to 2 share a rank, and the next distinct item
  // takes its index in the list: a, then b and c together, then d get 0, 1, 1, 3. The last rank is
  // therefore the highest one given, not the item count less one.
  for (std::size_t k = 1; k < items.size(); ++k) {
    const int compared = curve.CompareParams(Position(i, items[k - 1]), Position(i, items[k]));
    if (compared >= 3 || compared <= -3) {
      R(i, items[k]) = static_cast<int>(k);
      _LastRanks[i] = static_cast<int>(k);
    } else {
      R(i, items[k]) = R(i, items[k - 1]);
    }
  }
}

bool QelFrFCcvParamOrderingCx2::AnyBelowApart(int i, int e, int r, int other) {
  for (int j = 0; j < _NbItems; ++j) {
    // kOut is below the ranks, so items at the closing point of chain i are looked at too.
    if (R(i, j) <= r && R(e, j) != R(e, other)) return true;
  }
  return false;
}

// A negative answer puts a before b. Items out on all chains come first; after them, the first
// chain that ranks both items differently decides. Past that loop, wherever the two entries
// differ, exactly one of them is kOut.
int QelFrFCcvParamOrderingCx2::Compare(int a, int b) {
  auto outEverywhere = [&](int x) {
    for (int i = 0; i < _NbCurves; ++i) {
      if (R(i, x) != kOut) return false;
    }
    return true;
  };
  if (outEverywhere(a)) return -1;
  if (outEverywhere(b)) return 1;
  for (int i = 0; i < _NbCurves; ++i) {
    if (R(i, a) != kOut && R(i, b) != kOut && R(i, a) != R(i, b)) return R(i, a) < R(i, b) ? -1 : 1;
  }
  int e = -1;
  for (int i = 0; i < _NbCurves && e < 0; ++i) {
    if (R(i, a) == R(i, b)) e = i;
  }
  // No chain has equal entries for the two, so on each chain one of them is out. The first chain
  // that ranks a decides: a goes first if it has rank 0 there, last otherwise.
  if (e < 0) {
    for (int i = 0; i < _NbCurves; ++i) {
      if (R(i, a) != kOut) return R(i, a) == 0 ? -1 : 1;
    }
    return 1;
  }
  for (int i = 0; i < _NbCurves; ++i) {
    if (R(i, a) == R(i, b)) continue;
    // Item a sits where the chain both starts and ends. If b has the first rank, a is taken at the
    // start and precedes it; if b has the last, a is taken at the end. In between, a follows b
    // when some item up to b's rank differs from b on chain e. A chain with a single rank tells
    // nothing.
    if (R(i, a) == kOut) {
      const int r = R(i, b);
      if (_LastRanks[i] == 0) continue;
      if (r == 0) return -1;
      if (r == _LastRanks[i]) return 1;
      return AnyBelowApart(i, e, r, b) ? 1 : -1;
    }
    if (R(i, b) == kOut) {
      const int r = R(i, a);
      if (_LastRanks[i] == 0) continue;
      if (r == 0) return 1;
      if (r == _LastRanks[i]) return -1;
      return AnyBelowApart(i, e, r, a) ? -1 : 1;
    }
  }
  // Ranked items that tie on all chains end here and are swapped whenever they meet: three such
  // items 0, 1, 2 come out as 2, 1, 0.
  return 1;
}

}  // namespace

QelFrFCcvParamOrdering* QelFrFCreateCcvParamOrdering(int n, QelFrFCompositeCurve** curves, int m,
                                                     QelFrFCCvParam** positions,
                                                     QelSkillValue skill) {
  auto* ordering = new (std::nothrow) QelFrFCcvParamOrderingCx2(n, curves, m, positions);
  if (!ordering) {
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "QelFrFCcvParamOrdering");
  }
  if (skill == QelSkillBasic) {
    try {
      ordering->Run();
    } catch (...) {
      delete ordering;
      throw;
    }
  }
  return ordering;
}

}  // namespace galvorn
