#include "galvorn/platform/analysis/edge_curve_computation.h"

#include <algorithm>

#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "platform/analysis/intersection/curve_tie.h"
#include "platform/analysis/intersection/edge_curve_ends.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

/// By default, the curves of an edge curve may part by so many resolutions.
constexpr double kEdgeCurveResolutions = 10;

/// Two curves with their limits, and the search on them, which the first run sets up.
class CurvePairInput {
 public:
  CurvePairInput(const QelGeoFactory* factory, const QelCurve* first, const QelCurve* second)
      : _Factory(FactoryOf(factory, *RequireInput(first, "curve"))),
        _Curves{first, RequireInput(second, "curve")},
        _Ranges{RangeOf(first->GetLimits()), RangeOf(second->GetLimits())} {}

  const QelGeoFactory& Factory() const { return *_Factory; }
  const QelCurve& Curve(int side) const { return *_Curves[side]; }

  void SetLimits(const QelCrvLimits& first, const QelCrvLimits& second) {
    _Ranges = {RangeOf(first), RangeOf(second)};
  }

  /// Beyond the infinite length every two curves of the model would coincide.
  double RequireTolerance(double tolerance) const {
    QelRequireBetween(tolerance, 0, _Factory->GetInfiniteLength(), "tolerance",
                      QelInputErrorClass::kMath);
    return tolerance;
  }

  CurveMeetings Meet(double tolerance, const OverlapRule& rule) {
    return Pair().Meet(tolerance, rule);
  }

  /// The overlap with the parameter of the second curve at each end replaced by the foot of the
  /// point of the first there: the search may have snapped it to the end of the second curve.
  CurveOverlap WithFeetAtEnds(CurveOverlap overlap) const {
    for (UV* end : {&overlap.start, &overlap.end}) end->v = _Pair->Foot(0, end->u, end->v).foot.u;
    return overlap;
  }

  /// The overlap with each end that the search found at an end of the second curve moved along the
  /// first to where it crosses the normal plane of the second there, the point whose foot is that
  /// end: the search ends where the end of the second has its foot on the first, and from there
  /// the feet of the first either stand still at that end for a while, which no map follows, or
  /// stop short of it. An end is kept where the first curve does not cross that plane between it
  /// and the other end of the overlap, or the end of the first curve beyond it.
  CurveOverlap WithEndsFootedOnTheSecondsEnds(CurveOverlap overlap) const {
    const CurveTree& first = _Pair->Tree(0);
    const CurveTree& second = _Pair->Tree(1);
    const QelMathInterval& range = second.Range();
    for (const bool atStart : {true, false}) {
      UV& end = atStart ? overlap.start : overlap.end;
      const double foot = end.v;
      if (foot != range.GetStart() && foot != range.GetEnd()) continue;
      const CurveJet atFoot = second.Eval(second.Piece(second.Locate(foot)), foot, 1);
      const QelMathVector outward = atFoot.d1 * (foot == range.GetEnd() ? 1 : -1);
      // How far the point of the first curve lies beyond the plane, along the outward tangent.
      const auto beyond = [&](double t, double& slope) {
        const CurveJet jet = first.Eval(first.Piece(first.Locate(t)), t, 1);
        slope = outward.Dot(jet.d1);
        return outward.Dot(jet.point - atFoot.point);
      };
      double slope = 0;
      const double atEnd = beyond(end.u, slope);
      const double inner = atStart ? overlap.end.u : overlap.start.u;
      const double outer = atStart ? first.Range().GetStart() : first.Range().GetEnd();
      const double bound = atEnd > 0 ? inner : outer;
      const double atBound = beyond(bound, slope);
      if (!(atEnd > 0 ? atBound < 0 : atEnd < 0 && atBound > 0)) continue;
      const QelSearchResult crossing =
          FindBracketedRootByNewton(beyond, end.u, bound, atEnd, atBound, end.u);
      if (crossing.converged) end.u = crossing.x;
    }
    return overlap;
  }

  /// Raises where a curve reaches past the infinite length from the origin within its limits, with
  /// the farthest corner of the boxes of its pieces: beyond it the search would creep at the
  /// rounding of the parameters.
  void RequireWithinTheModel() {
    const double length = _Factory->GetInfiniteLength();
    for (int side = 0; side < 2; ++side) {
      double reach = 0;
      for (const CurvePiece& piece : Pair().Tree(side).Pieces()) {
        reach = std::max({reach, QelMathVector(piece.box.GetLow()).Norm(),
                          QelMathVector(piece.box.GetHigh()).Norm()});
      }
      QelMathRequire(reach <= length, side == 0 ? "first curve" : "second curve", [&] {
        return QelDescribeValue("reaches %s from the origin, past the infinite length %s",
                                QelNumberText(reach).c_str(), QelNumberText(length).c_str());
      });
    }
  }

  // These read solutions of the last run.

  QelCrvParam ParamOn(int side, const UV& pair) const {
    return ParamWithin(Curve(side), _Pair->Tree(side).Range(), side == 0 ? pair.u : pair.v);
  }
  QelEdgeCurve* Merge(const CurveOverlap& overlap, TieRule rule, double tolerance) const {
    return MergeOverlap(*_Factory, Curve(0), Curve(1), *_Pair, overlap, rule, tolerance);
  }

  void Dump(QelVyrOutput& output) const {
    for (int side = 0; side < 2; ++side) {
      output << "Curve " << side + 1 << ": tag " << Curve(side).GetPersistentTag() << ", limits "
             << LimitsOn(Curve(side), _Ranges[side]) << "\n";
    }
  }

 private:
  /// The pair of the present limits, built again when they changed.
  const CurvePair& Pair() {
    if (!_Pair || _Pair->Tree(0).Range() != _Ranges[0] || _Pair->Tree(1).Range() != _Ranges[1]) {
      _Pair.emplace(*_Curves[0], _Ranges[0], *_Curves[1], _Ranges[1]);
    }
    return *_Pair;
  }

  const QelGeoFactory* _Factory;
  std::array<const QelCurve*, 2> _Curves;
  std::array<QelMathInterval, 2> _Ranges;
  std::optional<CurvePair> _Pair;
};

/// How the intersection of curves finds and measures the maps of its overlaps at a behaviour level.
TieRule IntersectionTieRule(int level) {
  if (level >= QelVyrVersionLevel_EdgeCurve_MapFollowsTheFeet) return TieRule::kFollowsTheFeet;
  if (level >= QelVyrVersionLevel_CurveIntersection_MergeWithinTolerance)
    return TieRule::kHeldBetweenSamples;
  return TieRule::kSplitEveryMiss;
}

/// Serves plain curves too: their callers only see the base of its interface.
class CurveIntersection final : public QelIntersectionEdgeCrvEdgeCrv {
 public:
  CurveIntersection(const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
                    const QelCurve* first, const QelCurve* second)
      : _Input(factory, first, second),
        _Tolerance(_Input.Factory().GetResolution()),
        _TieRule(IntersectionTieRule(GetVyrLevel(configuration))) {}

  void SetLimits(const QelCrvLimits& first, const QelCrvLimits& second) override {
    _Input.SetLimits(first, second);
  }
  void SetTolerance(double tolerance) override { _Tolerance = _Input.RequireTolerance(tolerance); }

  int Run() override {
    _Points.Assign({});
    _Overlaps.Assign({});
    if (_TieRule != TieRule::kSplitEveryMiss) _Input.RequireWithinTheModel();
    CurveMeetings meetings = _Input.Meet(_Tolerance, {kPointLikeTolerances * _Tolerance, true});
    for (CurveOverlap& overlap : meetings.overlaps) {
      if (_TieRule >= TieRule::kFollowsTheFeet)
        overlap = _Input.WithEndsFootedOnTheSecondsEnds(overlap);
      if (_TieRule != TieRule::kSplitEveryMiss) overlap = _Input.WithFeetAtEnds(overlap);
    }
    _Points.Assign(std::move(meetings.points));
    _Overlaps.Assign(std::move(meetings.overlaps));
    return 0;
  }

  int GetNumberOfPoints() const override { return _Points.Count(); }
  void BeginPoints() override { _Points.Begin(); }
  bool NextPoint() override { return _Points.Next(); }
  QelCrvParam GetCrvParam(int curve) const override {
    return _Input.ParamOn(IndexOfPair(curve), _Points.Current().at);
  }
  QelCartesianPoint* GetCartesianPoint() const override {
    return _Input.Factory().CreateCartesianPoint(Midpoint(
        _Input.Curve(0).EvalPoint(GetCrvParam(1)), _Input.Curve(1).EvalPoint(GetCrvParam(2))));
  }
  void GetPoints(QelPointOnEdgeCurve*& first, QelPointOnEdgeCurve*& second) const override {
    CreatePoints(_Points.Current().at, first, second);
  }

  int GetNumberOfCurves() const override { return _Overlaps.Count(); }
  void BeginCurves() override { _Overlaps.Begin(); }
  bool NextCurve() override { return _Overlaps.Next(); }
  QelCrvLimits GetCurveLimits(int curve) const override {
    const int side = IndexOfPair(curve);
    const CurveOverlap& overlap = _Overlaps.Current();
    return {_Input.ParamOn(side, overlap.start), _Input.ParamOn(side, overlap.end)};
  }
  QelEdgeCurve* GetEdgeCurve(QelPointOnEdgeCurve** start,
                             QelPointOnEdgeCurve** end) const override {
    return WithEndPoints(_Input.Merge(_Overlaps.Current(), _TieRule, _Tolerance), start, end);
  }
  void GetBestConfusionPoint(QelPointOnEdgeCurve*& first,
                             QelPointOnEdgeCurve*& second) const override {
    CreatePoints(_Overlaps.Current().closest.at, first, second);
  }

  void Dump(QelVyrOutput& output) const override {
    _Input.Dump(output);
    output << "Tolerance: " << _Tolerance << "\n";
  }

  void DumpOutput(QelVyrOutput& output) const override {
    output << "Points: " << _Points.Count() << ", curves: " << _Overlaps.Count() << "\n";
    for (const GapMinimum& point : _Points.All()) {
      output << "Point at " << point.at.u << " and " << point.at.v << "\n";
    }
    for (const CurveOverlap& overlap : _Overlaps.All()) {
      output << "Overlap from " << overlap.start.u << " and " << overlap.start.v << " to "
             << overlap.end.u << " and " << overlap.end.v << "\n";
    }
  }

 private:
  void CreatePoints(const UV& pair, QelPointOnEdgeCurve*& first,
                    QelPointOnEdgeCurve*& second) const {
    const auto create = [&](int side) {
      const auto* curve = QelCast<QelEdgeCurve>(&_Input.Curve(side));
      return _Input.Factory().CreatePointOnEdgeCurve(curve, _Input.ParamOn(side, pair), curve);
    };
    first = create(0);
    second = create(1);
  }

  CurvePairInput _Input;
  double _Tolerance;
  TieRule _TieRule;
  SolutionWalk<GapMinimum> _Points;
  SolutionWalk<CurveOverlap> _Overlaps;
};

/// How the edge curve computation finds and measures its map at a behaviour level.
TieRule EdgeCurveTieRule(int level) {
  if (level >= QelVyrVersionLevel_EdgeCurve_MapFollowsTheFeet) return TieRule::kFollowsTheFeet;
  if (level >= QelVyrVersionLevel_EdgeCurve_GapMeasuredBetweenSamples)
    return TieRule::kHeldBetweenSamples;
  if (level >= QelVyrVersionLevel_EdgeCurve_FootPairedEnds) return TieRule::kFootPairedEnds;
  return TieRule::kSplitEveryMiss;
}

/// The common stretch is an overlap that ends where one of the curves does. Closed curves with
/// different seams have two, and the longer is taken.
class EdgeCurveComputation final : public QelEdgeCurveComputation {
 public:
  EdgeCurveComputation(const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
                       const QelCurve* first, const QelCurve* second)
      : _Input(factory, first, second),
        _Tolerance(kEdgeCurveResolutions * _Input.Factory().GetResolution()),
        _TieRule(EdgeCurveTieRule(GetVyrLevel(configuration))) {}

  void SetLimits(const QelCrvLimits& first, const QelCrvLimits& second) override {
    _Input.SetLimits(first, second);
  }
  void SetTolerance(double tolerance) override { _Tolerance = _Input.RequireTolerance(tolerance); }

  int Run() override {
    _Common.reset();
    if (_TieRule != TieRule::kSplitEveryMiss) _Input.RequireWithinTheModel();
    const OverlapRule rule = {_Input.Factory().GetResolution(), false};
    for (const CurveOverlap& overlap : _Input.Meet(_Tolerance, rule).overlaps) {
      if (!_Common || overlap.length > _Common->length) _Common = overlap;
    }
    if (_Common && _TieRule >= TieRule::kFollowsTheFeet)
      _Common = _Input.WithEndsFootedOnTheSecondsEnds(*_Common);
    return 0;
  }

  QelEdgeCurve* GetEdgeCurve() const override {
    return _Common ? _Input.Merge(*_Common, _TieRule, _Tolerance) : nullptr;
  }

 private:
  CurvePairInput _Input;
  double _Tolerance;
  TieRule _TieRule;
  std::optional<CurveOverlap> _Common;
};

}  // namespace

QelIntersectionCrvCrv* QelCreateIntersection(const QelGeoFactory* factory,
                                             const QelSoftwareConfiguration* configuration,
                                             const QelCurve* first, const QelCurve* second,
                                             QelSkillValue skill) {
  return CreateOperator<CurveIntersection>(skill, factory, configuration, first, second);
}

QelIntersectionEdgeCrvEdgeCrv* QelCreateIntersection(const QelGeoFactory* factory,
                                                     const QelSoftwareConfiguration* configuration,
                                                     const QelEdgeCurve* first,
                                                     const QelEdgeCurve* second,
                                                     QelSkillValue skill) {
  return CreateOperator<CurveIntersection>(skill, factory, configuration, first, second);
}

QelEdgeCurveComputation* QelCreateEdgeCurveComputation(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelCurve* first, const QelCurve* second) {
  return new EdgeCurveComputation(factory, configuration, first, second);
}

}  // namespace galvorn
