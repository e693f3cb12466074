#include "platform/analysis/search/nearest_between_curves.h"

#include "platform/analysis/search/best_gap.h"
#include "platform/analysis/search/nearest_on_curve.h"

namespace galvorn::analysis {
namespace {

/// How many joints a minimum is followed across. The search reaches those beyond by itself.
constexpr int kMaxJointsFollowed = 3;

/// The size of the coordinates where two trees may come close.
double SharedMagnitude(const CurveTree& first, const CurveTree& second) {
  const auto magnitude = [](const CurveTree& tree) {
    const QelMathBox& box = tree.Boxes().Root().box;
    return std::max(Magnitude(box.GetLow()), Magnitude(box.GetHigh()));
  };
  return std::min(magnitude(first), magnitude(second));
}

/// Whether the tangent breaks where a piece starts.
bool StartsAtCorner(const CurveTree& tree, int index) {
  const CurvePiece& piece = tree.Piece(index);
  if (piece.low != piece.span.low) return false;
  const CurvePiece& before = tree.Piece(index - 1);
  const QelMathVector arriving = before.end - tree.Bezier(before).Point(before.degree - 1);
  const QelMathVector leaving = tree.Bezier(piece).Point(1) - piece.start;
  return !arriving.IsParallel(leaving) || arriving.Dot(leaving) <= 0;
}

/// The piece on the other side of the joint at t, or the same piece when t is not at one.
int AcrossJoint(const CurveTree& tree, int index, double t) {
  if (t == tree.Piece(index).high && index + 1 < tree.PieceCount()) return index + 1;
  return t == tree.Piece(index).low && index > 0 ? index - 1 : index;
}

class PairSearch {
 public:
  PairSearch(const CurveTree& first, const CurveTree& second)
      : _First(first), _Second(second), _Best(SharedMagnitude(first, second)) {}

  GapMinimum Run() {
    _First.Boxes().VisitNearPairs(_Second.Boxes(), _Best.Reach(),
                                  [this](int i, int j) { SearchPair(i, j); });
    SearchEndsAndCorners(true);
    SearchEndsAndCorners(false);
    return _Best.Minimum();
  }

 private:
  void SearchPair(int i, int j) {
    const CurvePiece& a = _First.Piece(i);
    const CurvePiece& b = _Second.Piece(j);
    const SegmentGap chords = GapBetweenSegments(a.start, a.end, b.start, b.end);
    if (chords.distance - a.sag - b.sag > _Best.Reach()) return;
    DescendFrom(i, j, {a.At(chords.first), b.At(chords.second)});

    // Pieces that run side by side may come close more than once.
    const QelMathVector sine = (a.end - a.start).Normalized().Cross((b.end - b.start).Normalized());
    if (sine.Norm() > 2 * kFlatTurn) return;
    const double from = NearestRatioOnSegment(a.start, a.end, b.start);
    const double to = NearestRatioOnSegment(a.start, a.end, b.end);
    if (from == to) return;
    for (const double ratio : {from, 0.5 * (from + to), to}) {
      const QelMathPoint onChord = a.start + (a.end - a.start) * ratio;
      DescendFrom(i, j, {a.At(ratio), b.At(NearestRatioOnSegment(b.start, b.end, onChord))});
    }
  }

  /// At an end or a corner a minimum need not be a normal foot of that curve.
  void SearchEndsAndCorners(bool ofFirst) {
    const CurveTree& own = ofFirst ? _First : _Second;
    const CurveTree& other = ofFirst ? _Second : _First;
    const auto search = [&](int index, double t) {
      const QelMathPoint point = own.Eval(own.Piece(index), t, 0).point;
      const CurveFoot foot = NearestOnCurve(other, point, {{}, _Best.Reach()});
      if (foot.distance > _Best.Reach()) return;
      const int otherIndex = other.Locate(foot.t);
      if (ofFirst) return DescendFrom(index, otherIndex, {t, foot.t});
      DescendFrom(otherIndex, index, {foot.t, t});
    };
    for (int index = 0; index < own.PieceCount(); ++index) {
      if (index == 0 || StartsAtCorner(own, index)) search(index, own.Piece(index).low);
    }
    search(own.PieceCount() - 1, own.Range().GetEnd());
  }

  /// A minimum at a joint may go on beyond it, so it is followed there.
  void DescendFrom(int i, int j, const UV& start) {
    GapMinimum found = Descend(i, j, start);
    if (found.distance > _Best.Reach()) return;
    for (int joints = 0; joints < kMaxJointsFollowed; ++joints) {
      const int nextI = AcrossJoint(_First, i, found.at.u);
      const int nextJ = AcrossJoint(_Second, j, found.at.v);
      if (nextI == i && nextJ == j) break;
      const GapMinimum beyond = Descend(nextI, nextJ, found.at);
      if (beyond.at == found.at || beyond.distance > _Best.Reach()) break;
      found = beyond;
      i = nextI;
      j = nextJ;
    }
    _Best.Offer(found);
  }

  GapMinimum Descend(int i, int j, const UV& start) const {
    const CurvePiece& a = _First.Piece(i);
    const CurvePiece& b = _Second.Piece(j);
    return DescendBetweenCurves({_First.Curve(), a.span, {a.low, a.high}},
                                {_Second.Curve(), b.span, {b.low, b.high}}, start);
  }

  const CurveTree& _First;
  const CurveTree& _Second;
  BestGap _Best;
};

}  // namespace

GapMinimum NearestBetweenCurves(const CurveTree& first, const CurveTree& second) {
  return PairSearch(first, second).Run();
}

}  // namespace galvorn::analysis
