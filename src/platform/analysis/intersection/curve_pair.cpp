/*
 * Finds where two curves come within a tolerance of each other, and sorts the finds into single
 * points and overlaps. CurvePair keeps a tree of flat pieces for each curve, and Meet hands them
 * to a MeetingSearch. That search descends from nearby pairs of pieces to seed contacts, walks
 * along the first curve from each seed that no earlier stretch holds, and classifies the
 * stretches. Foot links the two curves: it tracks the walks, and it also carries ends of the
 * second curve back to the first. In pairs of parameters the first curve comes first.
 */
#include "platform/analysis/intersection/curve_pair.h"

#include <algorithm>

#include "galvorn/platform/base/tolerance.h"

namespace galvorn::analysis {
namespace {

/// Pieces that run side by side may meet several times: descents start from so many steps apart.
constexpr int kSideBySideSteps = 8;
/// A walk takes at least so many steps on each piece of the other curve.
constexpr double kStepsPerTargetPiece = 4;
/// A foot within so many tolerances of those of a stretch belongs to it.
constexpr double kSameFootTolerances = 4;
/// Ends that are within this share of the resolution along the curves face each other.
constexpr double kFacingShare = 0.1;

/// A stretch in contact, with the range of its feet.
struct PairStretch {
  // The contacts have their parameter on the first curve and their foot on the second.
  ContactStretch walk;
  QelMathInterval feet;
};

// One object serves one search: Run adds to the seeds without clearing them, and the pair is held
// by reference and must outlive it.
class MeetingSearch {
 public:
  MeetingSearch(const CurvePair& pair, double tolerance, const OverlapRule& rule)
      : _Pair(pair),
        _First(pair.Tree(0)),
        _Second(pair.Tree(1)),
        _Tolerance(tolerance),
        _Facing(kFacingShare * _First.Curve().Tolerance().GetResolution()),
        _Rule(rule) {}

  CurveMeetings Run() {
    _First.Boxes().VisitNearPairs(_Second.Boxes(), _Tolerance,
                                  [this](int i, int j) { SeedPair(i, j); });
    // The order matters: each walk then starts from the closest seed of its stretch, which
    // ClosestPair reports as the closest point and CanEndAt takes as its measure of coincidence.
    SortClosestFirst(_Seeds);
    std::vector<PairStretch> stretches;
    for (const Contact& seed : _Seeds) {
      // Neighbouring pieces and repeated descents yield many seeds for one meeting; those on a
      // stretch already walked are skipped.
      if (!AnyHolds(stretches, {seed.t, seed.foot.u})) stretches.push_back(Walk(seed));
    }
    return Classify(std::move(stretches));
  }

 private:
  void SeedPair(int i, int j) {
    const CurvePiece& a = _First.Piece(i);
    const CurvePiece& b = _Second.Piece(j);
    const SegmentGap chords = GapBetweenSegments(a.start, a.end, b.start, b.end);
    // Even if both curves bulge towards each other by their full sag, they stay out of tolerance
    // here.
    if (chords.distance - a.sag - b.sag > _Tolerance) return;
    SeedFrom(a, b, {a.At(chords.first), b.At(chords.second)});

    const QelMathVector sine = (a.end - a.start).Normalized().Cross((b.end - b.start).Normalized());
    const double from = NearestRatioOnSegment(a.start, a.end, b.start);
    const double to = NearestRatioOnSegment(a.start, a.end, b.end);
    // Further starts are needed only where the chords run nearly parallel and the second covers
    // more than a single point of the first.
    if (sine.Norm() > 2 * kFlatTurn || from == to) return;
    for (int step = 0; step <= kSideBySideSteps; ++step) {
      // If the second chord covers the ratios 0.2 to 0.6 of the first, the nine starts lie at 0.2,
      // 0.25 and so on up to 0.6.
      const double ratio = AtRatio(from, to, static_cast<double>(step) / kSideBySideSteps);
      const QelMathPoint onChord = a.start + (a.end - a.start) * ratio;
      SeedFrom(a, b, {a.At(ratio), b.At(NearestRatioOnSegment(b.start, b.end, onChord))});
    }
  }

  void SeedFrom(const CurvePiece& a, const CurvePiece& b, const UV& start) {
    const GapMinimum found =
        DescendBetweenCurves({_First.Curve(), a.span, {a.low, a.high}},
                             {_Second.Curve(), b.span, {b.low, b.high}}, start);
    if (found.distance > _Tolerance) return;
    // The reach keeps its unbounded default, so the first step of a walk is limited by the reach
    // of the next contact alone.
    _Seeds.push_back(
        {found.at.u, {found.at.v}, _First.Eval(a, found.at.u, 0).point, found.distance});
  }

  PairStretch Walk(const Contact& seed) const {
    const auto track = [this](double t, const Contact& from) {
      // Starting from the foot of the previous contact keeps the walk on the same branch of the
      // second curve where that curve passes nearby more than once.
      return _Pair.Foot(0, t, from.foot.u);
    };
    PairStretch stretch{WalkContact(_First, seed, _Tolerance, track), {seed.foot.u, seed.foot.u}};
    for (const Contact& contact : stretch.walk.contacts) {
      stretch.feet = {std::min(stretch.feet.GetStart(), contact.foot.u),
                      std::max(stretch.feet.GetEnd(), contact.foot.u)};
    }
    return stretch;
  }

  /// Whether the second curve joins a parameter to the feet of a stretch without going away.
  bool Reaches(const PairStretch& stretch, double s) const {
    const double nearest = stretch.feet.Clamp(s);
    const QelMathPoint foot = _Second.Curve().Eval(nearest, 0).point;
    const auto isNear = [&](double other) {
      return _Second.Curve().Eval(other, 0).point.DistanceTo(foot) <=
             kSameFootTolerances * _Tolerance;
    };
    // With feet from 2 to 5 and s at 5.1, the points at 5.1 and 5.05 must both be near the one at
    // 5. The halfway point rules out a curve that leaves and returns, as at the seam of a closed
    // curve.
    return s == nearest || (isNear(s) && isNear(0.5 * (s + nearest)));
  }

  bool AnyHolds(const std::vector<PairStretch>& stretches, const UV& pair) const {
    return std::any_of(stretches.begin(), stretches.end(), [&](const PairStretch& stretch) {
      // Both parameters are tested, because one point of the first curve may touch two separate
      // parts of the second.
      return stretch.walk.Spans(pair.u) && Reaches(stretch, pair.v);
    });
  }

  /// Whether a stretch only continues one of the others across the seam of a closed curve.
  bool ContinuesAny(const std::vector<PairStretch>& others, const PairStretch& stretch) const {
    const auto image = [this](const CurveTree& tree, double t) {
      const QelMathInterval& range = tree.Range();
      const bool isNearSeam = tree.Curve().Eval(t, 0).point.DistanceTo(tree.Piece(0).start) <=
                              kSameFootTolerances * _Tolerance;
      if (!isNearSeam || !IsClosed(tree, _Tolerance)) return t;
      // A parameter near the seam is exchanged for the opposite end of the range: on a closed
      // curve from 0 to 10, one just above 0 becomes 10.
      return t < range.GetMiddle() ? range.GetEnd() : range.GetStart();
    };
    for (const Contact* end : {&stretch.walk.contacts.front(), &stretch.walk.contacts.back()}) {
      const UV own = {end->t, end->foot.u};
      const UV across = {image(_First, own.u), image(_Second, own.v)};
      // The stretch may cross the seam of both curves, of the second alone or of the first alone.
      // A pair left unchanged by the exchange is skipped, as it would say nothing about a seam.
      for (const UV& pair : {across, UV{own.u, across.v}, UV{across.u, own.v}}) {
        if (pair != own && AnyHolds(others, pair)) return true;
      }
    }
    return false;
  }

  CurveMeetings Classify(std::vector<PairStretch> stretches) const {
    CurveMeetings meetings;
    std::vector<PairStretch> solutions;
    std::vector<PairStretch> touches;
    for (PairStretch& stretch : stretches) {
      const std::optional<CurveOverlap> overlap = OverlapOf(stretch);
      if (overlap) meetings.overlaps.push_back(*overlap);
      (overlap ? solutions : touches).push_back(std::move(stretch));
    }
    // Touches wait until all overlaps are known, so that one which merely prolongs an overlap past
    // a seam is not reported as a point. Each touch then joins the list, reported or not, so two
    // touches on either side of a seam give one point.
    for (PairStretch& touch : touches) {
      if (!ContinuesAny(solutions, touch)) meetings.points.push_back(ClosestPair(touch));
      solutions.push_back(std::move(touch));
    }
    const auto precedes = [](const UV& a, const UV& b) {
      return std::pair(a.u, a.v) < std::pair(b.u, b.v);
    };
    std::sort(meetings.points.begin(), meetings.points.end(),
              [&](const GapMinimum& a, const GapMinimum& b) { return precedes(a.at, b.at); });
    std::sort(
        meetings.overlaps.begin(), meetings.overlaps.end(),
        [&](const CurveOverlap& a, const CurveOverlap& b) { return precedes(a.start, b.start); });
    return meetings;
  }

  static GapMinimum ClosestPair(const PairStretch& stretch) {
    const Contact& seed = stretch.walk.seed;
    return {{seed.t, seed.foot.u}, seed.distance};
  }

  /// The overlap runs between the outermost ends or breaks at which the stretch can end.
  std::optional<CurveOverlap> OverlapOf(const PairStretch& stretch) const {
    if (stretch.walk.Length() <= _Rule.leastLength) return std::nullopt;
    const std::vector<UV> ends = PossibleEnds(stretch);
    // The iterators found below may be dereferenced only if there is at least one end.
    if (ends.empty()) return std::nullopt;
    const auto [first, last] = std::minmax_element(
        ends.begin(), ends.end(), [](const UV& a, const UV& b) { return a.u < b.u; });
    const double length = stretch.walk.Length(first->u, last->u);
    // A single possible end is both first and last, which gives the length 0 and so no overlap.
    if (length <= _Rule.leastLength) return std::nullopt;
    return CurveOverlap{SnappedToEnds(*first), SnappedToEnds(*last), ClosestPair(stretch), length};
  }

  std::vector<UV> PossibleEnds(const PairStretch& stretch) const {
    const std::vector<Contact>& contacts = stretch.walk.contacts;
    std::vector<UV> ends;
    // The walk stops at the joints exactly, so the ends and breaks of the first curve that it
    // reached are found among its contacts.
    for (const Contact& contact : contacts) {
      if (IsEndOrBreak(_First, contact.t) && CanEnd(stretch, 0, contact)) {
        ends.push_back({contact.t, contact.foot.u});
      }
    }
    const auto tryEnd = [&](double s) {
      if (!Reaches(stretch, s)) return;
      const auto nearest = std::min_element(
          contacts.begin(), contacts.end(), [s](const Contact& a, const Contact& b) {
            return std::abs(a.foot.u - s) < std::abs(b.foot.u - s);
          });
      // The roles are swapped here: the parameter of this contact is on the second curve and its
      // foot on the first, hence the reversed order when the pair is stored.
      const Contact contact = _Pair.Foot(1, s, nearest->t);
      if (contact.distance <= _Tolerance && CanEnd(stretch, 1, contact)) {
        ends.push_back({contact.foot.u, s});
      }
    };
    const int last = _Second.Locate(stretch.feet.GetEnd());
    for (int j = _Second.Locate(stretch.feet.GetStart()); j <= last; ++j) {
      const CurvePiece& piece = _Second.Piece(j);
      if (piece.low == piece.span.low) tryEnd(piece.low);
      // The upper end of any earlier piece is the lower end of the next, so only the last piece
      // needs this test.
      if (j == last && piece.high == piece.span.high) tryEnd(piece.high);
    }
    return ends;
  }

  /// Whether an overlap can end at an end or a break of one side. It cannot where that side
  /// overhangs the end of the other.
  bool CanEnd(const PairStretch& stretch, int side, const Contact& contact) const {
    const auto isEnd = [](const CurveTree& tree, double t) {
      return t == tree.Range().GetStart() || t == tree.Range().GetEnd();
    };
    const CurveTree& other = _Pair.Tree(1 - side);
    if (isEnd(other, contact.foot.u)) {
      const CurveJet foot =
          other.Eval(other.Piece(other.Locate(contact.foot.u)), contact.foot.u, 2);
      // At the end of the other curve the foot can go no further. If that curve ends at (10, 0)
      // along x and the point is (10.3, 0), the offset along the tangent is 0.3, far beyond a
      // tenth of a resolution of 0.001. This side then overhangs, and the overlap has to end at
      // the other curve's end instead.
      if (std::abs((contact.point - foot.point).Dot(foot.Tangent())) > _Facing) return false;
    }
    // An end of the range always qualifies; an inner break does so only if the rule allows it and
    // the stretch can end there.
    return isEnd(_Pair.Tree(side), contact.t) ||
           (_Rule.endsAtBreaks && stretch.walk.CanEndAt(contact, _Tolerance));
  }

  UV SnappedToEnds(const UV& pair) const {
    const auto snapped = [this](const CurveTree& tree, double t) {
      const QelMathInterval& range = tree.Range();
      const double end = t < range.GetMiddle() ? range.GetStart() : range.GetEnd();
      const double gap = tree.Curve().Eval(t, 0).point.DistanceTo(tree.Curve().Eval(end, 0).point);
      // Being near in space is not enough: on a closed curve the point of a distant parameter may
      // lie close to the chosen end. The parameter must also be on the same piece as that end.
      return gap <= 0.5 * _Facing && tree.Locate(t) == tree.Locate(end) ? end : t;
    };
    return {snapped(_First, pair.u), snapped(_Second, pair.v)};
  }

  const CurvePair& _Pair;
  const CurveTree& _First;
  const CurveTree& _Second;
  double _Tolerance;
  double _Facing;
  OverlapRule _Rule;
  std::vector<Contact> _Seeds;
};

}  // namespace

CurvePair::CurvePair(const QelCurve& first, const QelMathInterval& firstRange,
                     const QelCurve& second, const QelMathInterval& secondRange)
    : _Trees{CurveTree(CurveEvaluator(first), firstRange, PieceShape::kFlat),
             CurveTree(CurveEvaluator(second), secondRange, PieceShape::kFlat)} {}

// The descent goes on from piece to piece, in one direction, for as long as it ends on a joint.
Contact CurvePair::Foot(int side, double t, double guess) const {
  const CurveTree& own = _Trees[side];
  const CurveTree& other = _Trees[1 - side];
  const CurvePiece& ownPiece = own.Piece(own.Locate(t));
  Contact contact{t, {guess}, own.Eval(ownPiece, t, 0).point};

  // The direction is fixed by the first joint reached, so the search cannot swing between two
  // pieces and ends at the latest with the first or last one. It does not pass the seam of a
  // closed curve.
  for (int index = other.Locate(guess), sense = 0;; index += sense) {
    const CurvePiece& piece = other.Piece(index);
    const double start = piece.At(NearestRatioOnSegment(piece.start, piece.end, contact.point));
    // The range from t to t pins the own parameter, so the descent moves only along the other
    // curve.
    const GapMinimum found =
        DescendBetweenCurves({own.Curve(), ownPiece.span, {t, t}},
                             {other.Curve(), piece.span, {piece.low, piece.high}}, {t, start});
    contact.foot.u = found.at.v;
    contact.distance = found.distance;
    // The shortest piece visited sets the reach: with chords of 8 and 2 it is 0.5, and WalkOneWay
    // halves a longer chord unless its step is already the finest.
    contact.reach =
        std::min(contact.reach, piece.start.DistanceTo(piece.end) / kStepsPerTargetPiece);

    if (sense >= 0 && found.at.v == piece.high && index + 1 < other.PieceCount()) {
      sense = 1;
    } else if (sense <= 0 && found.at.v == piece.low && index > 0) {
      sense = -1;
    } else {
      return contact;
    }
  }
}

CurveMeetings CurvePair::Meet(double tolerance, const OverlapRule& rule) const {
  // Below the rounding of the evaluation no contact could be followed.
  const double noise = _Trees[0].Curve().Tolerance().GetNoiseLength();
  return MeetingSearch(*this, std::max(tolerance, noise), rule).Run();
}

}  // namespace galvorn::analysis
