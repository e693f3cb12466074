/*
 * Finds places on a curve related to a point: ProjectionPtCrv gives the feet of its
 * perpendiculars, with whole ranges where the curve consists of feet, and Inclusion gives the
 * nearest place of each stretch within a tolerance. Both search a tree of Bezier pieces held by
 * SearchedCurve. Setters record the new input, and Run must follow before the results reflect it.
 * A Run with no solution still returns 0, so the count has to be read.
 */
#include <string>

#include "galvorn/platform/analysis/point_projection.h"

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/invalid_value.h"
#include "platform/analysis/search/kept_trees.h"
#include "platform/analysis/search/nearest_on_curve.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

/// The feet that are inside a piece, rising.
std::vector<CurveFoot> FeetInPiece(const CurveTree& tree, const CurvePiece& piece,
                                   const QelMathPoint& point) {
  std::vector<CurveFoot> feet;
  // A foot is where the vector to the point is perpendicular to the tangent, so the feet are sign
  // changes of a polynomial on the piece. Its roots are ratios of the piece and are turned into
  // curve parameters before the finishing step on the curve itself.
  for (const auto& root : FindSignChanges(tree.Bezier(piece).FootPolynomial(point))) {
    feet.push_back(FinishFoot(tree.Curve(), piece.span, point, piece.At(root.ratio)));
  }
  return feet;
}

/// Collects all the feet of a point, and the ranges of feet, in one pass over the pieces.
class FootCollector {
 public:
  FootCollector(const CurveTree& tree, const QelMathPoint& point, double tolerance)
      : _Tree(tree),
        _Point(point),
        _Tolerance(tolerance),
        _Fine(tree.Curve().Tolerance().GetFineLength()) {
    // Consecutive pieces made of feet are merged into one range, the others are taken singly. If
    // pieces 1 and 2 of four are such, the loop adds piece 0, the range 1 to 2, then piece 3.
    for (int index = 0; index < tree.PieceCount();) {
      const int rangeEnd = EndOfRange(index);
      if (rangeEnd > index) {
        AddRange(index, rangeEnd - 1);
        index = rangeEnd;
      } else {
        AddPiece(index++);
      }
    }
  }

  /// Those at the end of a range belong to it.
  std::vector<CurveFoot> Feet() const {
    // Filtering waits until the ranges are complete, because the joint before a range can be
    // stored as a candidate before that range exists.
    std::vector<CurveFoot> feet;
    for (const Candidate& candidate : _Candidates) {
      const auto holds = [&](const QelMathInterval& range) {
        // Clamping gives the range's closest parameter. A candidate inside the range is its own
        // clamp, at distance 0, and is dropped.
        const double end = range.Clamp(candidate.foot.t);
        return StaysNear(candidate.foot.t, end, std::max(_Tolerance, _Fine));
      };
      if (std::none_of(_Ranges.begin(), _Ranges.end(), holds)) feet.push_back(candidate.foot);
    }
    // Feet are handed out by rising parameter.
    std::sort(feet.begin(), feet.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
    return feet;
  }
  const std::vector<QelMathInterval>& Ranges() const { return _Ranges; }

 private:
  struct Candidate {
    CurveFoot foot;
    double offPlane;  ///< the distance of the point from the normal plane
  };

  /// Signed along the tangent.
  double OffNormalPlane(const CurvePiece& piece, double t) const {
    const CurveJet jet = _Tree.Eval(piece, t, 2);
    // Positive when the place on the curve lies ahead of the point along the tangent, and 0 at a
    // foot. The sign lets AddJoint see a foot crossed between two pieces.
    return (jet.point - _Point).Dot(jet.Tangent());
  }

  bool IsAllFeet(const CurvePiece& piece) const {
    const auto isFoot = [&](double ratio) {
      return std::abs(OffNormalPlane(piece, piece.At(ratio))) <= _Fine;
    };
    // On a circle around the point, the tangent is perpendicular to the radius everywhere, so all
    // six ratios pass. The first miss ends the test.
    const double ratios[] = {0.37, 0.02, 0.16, 0.58, 0.81, 0.98};
    return std::all_of(std::begin(ratios), std::end(ratios), isFoot);
  }

  /// The first piece from an index on that is not made of feet.
  int EndOfRange(int index) const {
    while (index < _Tree.PieceCount() && IsAllFeet(_Tree.Piece(index))) ++index;
    return index;
  }

  /// A range within the tolerance of its start is one foot.
  void AddRange(int first, int last) {
    // `last` is included. The box of all the pieces bounds the range in space, whatever its length
    // in parameters.
    QelMathBox box;
    for (int index = first; index <= last; ++index) box.AddInside(_Tree.Piece(index).box);
    const CurvePiece& piece = _Tree.Piece(first);
    if (box.GetDiagonal() <= std::max(_Tolerance, _Fine)) return AddPlace(piece, piece.low);
    _Ranges.emplace_back(piece.low, _Tree.Piece(last).high);
  }

  void AddPiece(int index) {
    const CurvePiece& piece = _Tree.Piece(index);
    // A piece handles its own start and leaves its end to the next piece's joint, so that a joint
    // is examined once. The two ends of the curve have no neighbour and are tried directly.
    if (index == 0) {
      AddPlace(piece, piece.low);
    } else {
      AddJoint(_Tree.Piece(index - 1), piece);
    }
    for (const CurveFoot& foot : FeetInPiece(_Tree, piece, _Point)) AddPlace(piece, foot.t);
    if (index + 1 == _Tree.PieceCount()) AddPlace(piece, piece.high);
  }

  /// A corner counts as an end of each side. A smooth joint counts when it is a foot itself, since
  /// rounding may hide that foot from both pieces.
  void AddJoint(const CurvePiece& before, const CurvePiece& after) {
    // Each side is evaluated on its own piece, because at a corner the tangents differ and so do
    // the two offsets.
    const double left = OffNormalPlane(before, before.high);
    const double right = OffNormalPlane(after, after.low);
    const double least = std::min(std::abs(left), std::abs(right));
    const bool isCorner = std::abs(left - right) > _Fine;
    // At a smooth joint, offsets of the same sign and above the noise mean that no foot is there.
    // Opposite signs, or a null product, let the joint through to AddPlace.
    if (!isCorner && least > _Tree.Curve().Tolerance().GetNoiseLength() && left * right > 0) return;
    // The side closer to being a foot is tried. With offsets 0.3 before and -0.2 after, it is the
    // piece after, and the place is kept if the tolerance reaches 0.2.
    AddPlace(std::abs(left) < std::abs(right) ? before : after, after.low);
  }

  /// Keeps a place when it is a foot within the tolerance. Of two that are the same foot, the
  /// truer stays.
  void AddPlace(const CurvePiece& piece, double t) {
    const double offPlane = std::abs(OffNormalPlane(piece, t));
    if (offPlane > std::max(_Tolerance, _Fine)) return;
    const Candidate candidate = {{t, _Tree.Eval(piece, t, 0).point.DistanceTo(_Point)}, offPlane};
    if (!_Candidates.empty()) {
      // Comparing with the last candidate alone relies on places arriving in curve order.
      Candidate& last = _Candidates.back();
      const bool areBothTrue = std::max(last.offPlane, offPlane) <= _Fine;
      // True feet merge within a much smaller radius than approximate ones. With a fine length of
      // 0.001 and a tolerance of 0.1, two true feet 0.05 apart both stay, but if one is 0.04 off
      // its normal plane they count as the same foot and the truer remains.
      if (StaysNear(last.foot.t, t, areBothTrue ? 2 * _Fine : 2 * _Tolerance)) {
        if (offPlane < last.offPlane) last = candidate;
        return;
      }
    }
    _Candidates.push_back(candidate);
  }

  /// Whether the curve between two parameters stays within a radius of the first.
  bool StaysNear(double from, double to, double radius) const {
    const QelMathPoint start = _Tree.Curve().Eval(from, 0).point;
    const auto isNear = [&](double ratio) {
      return _Tree.Curve().Eval(AtRatio(from, to, ratio), 0).point.DistanceTo(start) <= radius;
    };
    // The second test, on the way, tells a short stretch from a loop: from the start of a full
    // circle to its end the distance is 0, yet at 0.43 of the way the curve is almost a diameter
    // off.
    return isNear(1) && isNear(0.43);
  }

  // Held by reference, so the tree must outlive the collector.
  const CurveTree& _Tree;
  QelMathPoint _Point;
  double _Tolerance;
  double _Fine;
  std::vector<Candidate> _Candidates;
  std::vector<QelMathInterval> _Ranges;
};

/// The nearest point of each stretch within a tolerance. The distance is monotone between the feet
/// and the ends of pieces, so a stretch is a run of those places that are all within it.
std::vector<CurveFoot> NearestOfStretches(const CurveTree& tree, const QelMathPoint& point,
                                          double tolerance) {
  // A margin for rounding, scaled to the size of the coordinates and the tolerance.
  const double tie = TieLength(Magnitude(point) + tolerance);
  std::vector<CurveFoot> nearest;
  bool isInStretch = false;
  // Takes places in curve order and keeps the best of the current stretch. With a tolerance of 1
  // and a negligible margin, distances 3, 0.5, 2, 0.8 give two results, 0.5 and 0.8, since the 2
  // ends the first stretch.
  const auto pass = [&](const CurveFoot& place, bool winsTie) {
    const bool isWithin = place.distance <= tolerance + tie;
    if (isWithin && !isInStretch) {
      nearest.push_back(place);
    } else if (isWithin && place.distance < nearest.back().distance + (winsTie ? tie : -tie)) {
      nearest.back() = place;
    }
    // This state outlives the piece, so a stretch that crosses a joint stays one.
    isInStretch = isWithin;
  };

  const auto isNear = [&](const QelMathBox& box) { return box.DistanceTo(point) <= tolerance; };
  tree.Boxes().VisitAccepted(isNear, [&](int index) {
    const CurvePiece& piece = tree.Piece(index);
    const auto endAt = [&](double t) {
      return CurveFoot{t, tree.Eval(piece, t, 0).point.DistanceTo(point)};
    };
    // A joint is passed twice, as the end of one piece and the start of the next. The repeat has
    // the same distance up to rounding and wins no tie, so it changes nothing.
    pass(endAt(piece.low), false);
    for (const CurveFoot& foot : FeetInPiece(tree, piece, point)) pass(foot, true);
    pass(endAt(piece.high), false);
  });
  return nearest;
}

/// A curve on limits that may change, with its tree: the one kept with the curve when its kind
/// keeps one, asked for again at each run, or else its own.
class SearchedCurve {
 public:
  explicit SearchedCurve(const QelCurve& curve)
      : _Curve(&curve), _Range(RangeOf(curve.GetLimits())) {}

  const QelCurve& Curve() const { return *_Curve; }
  // Records the range alone; the tree is brought up to date at the next call of Tree.
  void SetLimits(const QelCrvLimits& limits) { _Range = RangeOf(limits); }
  QelCrvParam ParamAt(double t) const { return ParamWithin(*_Curve, _Range, t); }

  const CurveTree& Tree() {
    // A tree of its own is reused while the range stays the same. A kept one is asked for again at
    // each call, even for an unchanged range.
    if (_IsKept || !_Tree || _Tree->Range() != _Range) {
      const CurveEvaluator curve(*_Curve);
      // The shared pointer keeps the tree alive while this object uses it. A null result means
      // that none is kept for this curve, and one is built below.
      _Tree = KeptCurveTree(curve, _Range, PieceShape::kAnyBezier);
      _IsKept = _Tree != nullptr;
      if (!_Tree) _Tree = std::make_shared<const CurveTree>(curve, _Range, PieceShape::kAnyBezier);
    }
    return *_Tree;
  }

 private:
  // Not owned: the curve must outlive the operator that searches it.
  const QelCurve* _Curve;
  QelMathInterval _Range;
  std::shared_ptr<const CurveTree> _Tree;
  bool _IsKept = false;
};

class ProjectionPtCrv final : public QelProjectionPtCrv {
 public:
  // Until SetTolerance is called, the curve's own resolution decides what counts as a foot.
  ProjectionPtCrv(const QelGeoFactory* factory, const QelMathPoint& point, const QelCurve& curve)
      : _Factory(FactoryOf(factory, curve)),
        _Target(curve),
        _Point(point),
        _Tolerance(curve.GetTolerance()->GetResolution()) {}

  void SetPoint(const QelPointArgument& point) override { _Point = point.GetPosition(); }
  void SetLimits(const QelCrvLimits& limits) override { _Target.SetLimits(limits); }
  void SetTolerance(double tolerance) override { _Tolerance = RequireTolerance(tolerance); }

  int Run() override {
    // The collector does all its work on construction and refers to the tree for no longer than
    // this call; the results are then handed to the two walks.
    const FootCollector collector(_Target.Tree(), _Point, _Tolerance);
    _Feet.Assign(collector.Feet());
    _Ranges.Assign(collector.Ranges());
    return 0;
  }

  int GetNumberOfPoints() const override { return _Feet.Count(); }
  void BeginPoints() override { _Feet.Begin(); }
  bool NextPoint() override { return _Feet.Next(); }
  QelCrvParam GetCrvParam() const override { return _Target.ParamAt(_Feet.Current().t); }
  double GetDistance() const override { return _Feet.Current().distance; }
  QelCartesianPoint* GetCartesianPoint() const override {
    // Evaluated on the curve at the foot's parameter, so the point created lies on the curve and
    // is not the projected point itself.
    return _Factory->CreateCartesianPoint(_Target.Curve().EvalPoint(GetCrvParam()));
  }
  QelPointOnCurve* GetPointOnCurve() const override {
    return _Factory->CreatePointOnCurve(&_Target.Curve(), GetCrvParam());
  }

  int GetNumberOfCurves() const override { return _Ranges.Count(); }
  void BeginCurves() override { _Ranges.Begin(); }
  bool NextCurve() override { return _Ranges.Next(); }
  QelCrvLimits GetCurveLimits() const override {
    return LimitsOn(_Target.Curve(), _Ranges.Current());
  }

 private:
  const QelGeoFactory* _Factory;
  SearchedCurve _Target;
  QelMathPoint _Point;
  double _Tolerance;
  SolutionWalk<CurveFoot> _Feet;
  SolutionWalk<QelMathInterval> _Ranges;
};

// Unlike the projection, it accepts curve ends and joints that are not feet, because what matters
// is the distance. Its tolerance is fixed at construction.
class Inclusion final : public QelInclusion {
 public:
  Inclusion(const QelMathPoint& point, const QelCurve& curve, double tolerance)
      : _Target(curve), _Point(point), _Tolerance(RequireTolerance(tolerance)) {}

  void SetLimits(const QelCrvLimits& limits) override { _Target.SetLimits(limits); }

  int Run() override {
    // An empty result means that the curve does not come within the tolerance of the point.
    _Places.Assign(NearestOfStretches(_Target.Tree(), _Point, _Tolerance));
    return 0;
  }

  int GetNumberOfPoints() const override { return _Places.Count(); }
  void BeginPoints() override { _Places.Begin(); }
  bool NextPoint() override { return _Places.Next(); }
  QelCrvParam GetCrvParam() const override { return _Target.ParamAt(_Places.Current().t); }

 private:
  SearchedCurve _Target;
  QelMathPoint _Point;
  double _Tolerance;
  SolutionWalk<CurveFoot> _Places;
};

}  // namespace

QelProjectionPtCrv* QelCreateProjection(const QelGeoFactory* factory,
                                        const QelSoftwareConfiguration* /*configuration*/,
                                        const QelPointArgument& point, const QelCurve* curve,
                                        const QelMathVector* direction, QelSkillValue skill) {
  // A projection onto a curve follows its normal planes, so a direction is refused rather than
  // ignored.
  QelMathRequire(direction == nullptr, "direction", [] {
    return std::string("is given, where the projection onto a curve takes none (null)");
  });
  return CreateOperator<ProjectionPtCrv>(skill, factory, point.GetPosition(),
                                         *RequireInput(curve, "curve"));
}

QelInclusion* QelCreateInclusion(const QelGeoFactory* /*factory*/,
                                 const QelSoftwareConfiguration* /*configuration*/,
                                 const QelPointArgument& point, const QelCurve* curve,
                                 double tolerance, QelSkillValue skill) {
  return CreateOperator<Inclusion>(skill, point.GetPosition(), *RequireInput(curve, "curve"),
                                   tolerance);
}

}  // namespace galvorn
