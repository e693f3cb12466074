/*
 * Decides whether two places on a curve, or two stretches of curves, are the same within a
 * tolerance. The operators validate their input when built, do the work in Run through AreWithin,
 * and keep the answer for IsConfused. TryLinearConfusion answers at once and asks for more: its
 * curves must agree at equal ratios of their parameters, not merely run along each other.
 */
#include "galvorn/platform/analysis/confusion.h"

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/invalid_value.h"
#include "platform/analysis/measure/arc_length.h"
#include "platform/analysis/search/nearest_on_curve.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

/// A stretch of a curve that runs from one parameter to another, in either sense.
struct Stretch {
  // The sense is kept in start and end, while range is sorted for the calls that need an interval.
  // From 5 to 2, range is [2, 5] and PointAt(0) is still the point at 5.
  Stretch(const QelCurve* geometry, const QelCrvParam& from, const QelCrvParam& to)
      : curve(*RequireInput(geometry, "curve")),
        start(from.GetParam()),
        end(to.GetParam()),
        range(SortedRange(start, end)) {}

  QelMathPoint PointAt(double ratio) const {
    return curve.Eval(AtRatio(start, end, ratio), 0).point;
  }

  // Adds the breaks strictly after the low end of the range as ratios from start to end. From 5 to
  // 2, a break at 4 gives (4 - 5) / (2 - 5), a third. Callers supply 0 and 1 themselves, and must
  // sort, since a reversed stretch yields falling ratios.
  void AppendBreakRatios(std::vector<double>& ratios) const {
    for (const CurveSpan& span : curve.Spans(range)) {
      if (span.low > range.GetStart()) ratios.push_back((span.low - start) / (end - start));
    }
  }

  CurveEvaluator curve;
  double start;
  double end;
  // Declared after start and end, from which it is initialized.
  QelMathInterval range;
};

Stretch StretchBetween(const QelPointOnCurve* start, const QelPointOnCurve* end) {
  const QelCurve* curve = RequireInput(start, "point")->GetCurve();
  // The same curve object is required; an equal copy of it does not pass.
  QelMathRequire(RequireInput(end, "point")->GetCurve() == curve, "curve of the points",
                 "the points lie on two curves, where they must share one");
  return {curve, start->GetParam(), end->GetParam()};
}

/// Whether samples of every flat piece of one tree are within the tolerance of another.
bool LiesAlong(const CurveTree& tree, const CurveTree& other, double tolerance) {
  constexpr int kStepsPerPiece = 8;
  for (const CurvePiece& piece : tree.Pieces()) {
    // Stops at 7/8 of the piece: its end is the start of the next one, and the ends of the whole
    // stretch are compared by the caller.
    for (int i = 0; i < kStepsPerPiece; ++i) {
      const QelMathPoint point = tree.Eval(piece, piece.At(1.0 * i / kStepsPerPiece), 0).point;
      if (NearestOnCurve(other, point).distance > tolerance) return false;
    }
  }
  return true;
}

class Confusion : public QelConfusion {
 public:
  explicit Confusion(double tolerance) : _Tolerance(RequireTolerance(tolerance)) {}

  int Run() final {
    // Each Run overwrites the answer; until the first one the optional is empty, which is not the
    // same as false.
    _IsConfused = AreWithin(_Tolerance);
    return 0;
  }
  bool IsConfused() const final { return RequireResult(_IsConfused, "confusion"); }

 private:
  virtual bool AreWithin(double tolerance) const = 0;

  double _Tolerance;
  std::optional<bool> _IsConfused;
};

class ConfusionOfPlaces final : public Confusion {
 public:
  ConfusionOfPlaces(const Stretch& between, double tolerance)
      : Confusion(tolerance), _Between(between) {}

 private:
  // The length is still needed after the chord: at the two ends of a closed curve the chord is 0,
  // yet the way between them is the whole curve, so they are not confused.
  bool AreWithin(double tolerance) const override {
    // No arc is shorter than its chord, which settles most calls.
    return _Between.PointAt(0).DistanceTo(_Between.PointAt(1)) <= tolerance &&
           MeasureLength(_Between.curve, _Between.range) <= tolerance;
  }

  Stretch _Between;
};

class ConfusionOfStretches final : public Confusion {
 public:
  ConfusionOfStretches(const Stretch& first, const Stretch& second, double tolerance)
      : Confusion(tolerance), _First(first), _Second(second) {}

 private:
  bool AreWithin(double tolerance) const override {
    // Ends are paired in order, start with start, so an open stretch does not match itself run
    // backwards unless its ends are within the tolerance of each other.
    for (const double end : {0.0, 1.0}) {
      if (_First.PointAt(end).DistanceTo(_Second.PointAt(end)) > tolerance) return false;
    }
    const CurveTree first(_First.curve, _First.range, PieceShape::kFlat);
    const CurveTree second(_Second.curve, _Second.range, PieceShape::kFlat);
    // One direction is not enough: if the second leaves the first on a detour and returns, every
    // point of the first may still lie on the second.
    return LiesAlong(first, second, tolerance) && LiesAlong(second, first, tolerance);
  }

  Stretch _First;
  Stretch _Second;
};

}  // namespace

QelConfusion* QelCreateConfusion(const QelGeoFactory* /*factory*/,
                                 const QelSoftwareConfiguration* /*configuration*/,
                                 const QelCrvParam& first, const QelCrvParam& second,
                                 const QelCurve* curve, double tolerance, QelSkillValue skill) {
  return CreateOperator<ConfusionOfPlaces>(skill, Stretch(curve, first, second), tolerance);
}

QelConfusion* QelCreateConfusion(const QelGeoFactory* /*factory*/,
                                 const QelSoftwareConfiguration* /*configuration*/,
                                 const QelPointOnCurve* firstStart, const QelPointOnCurve* firstEnd,
                                 const QelPointOnCurve* secondStart,
                                 const QelPointOnCurve* secondEnd, double tolerance,
                                 QelSkillValue skill) {
  return CreateOperator<ConfusionOfStretches>(skill, StretchBetween(firstStart, firstEnd),
                                              StretchBetween(secondStart, secondEnd), tolerance);
}

bool QelGeoTools::TryLinearConfusion(const QelGeoFactory* /*factory*/, const QelCurve* first,
                                     const QelCurve* second, const QelCrvParam& start,
                                     const QelCrvParam& end, const QelCrvParam& a,
                                     const QelCrvParam& b, double tolerance, int /*level*/) {
  constexpr int kPointsPerSpan = 12;
  const Stretch one(first, start, end);
  const Stretch other(second, a, b);
  RequireTolerance(tolerance);

  // The breaks of both curves cut the ratios, so that neither curve has a break inside an
  // interval. A break shared by both gives an interval of no width, which only tests one place
  // again.
  std::vector<double> breaks = {0, 1};
  one.AppendBreakRatios(breaks);
  other.AppendBreakRatios(breaks);
  std::sort(breaks.begin(), breaks.end());
  for (std::size_t span = 0; span + 1 < breaks.size(); ++span) {
    for (int i = 0; i < kPointsPerSpan; ++i) {
      // Uneven steps, which no period of a curve follows.
      const double inSpan = 0.5 - 0.5 * std::cos(QelPI * i / (kPointsPerSpan - 1));
      const double ratio = AtRatio(breaks[span], breaks[span + 1], inSpan);
      // Written as a negated "within", so that a NaN distance fails too. Speed matters here: x = t
      // and x = t * t on [0, 1] cover the same segment, but at ratio 0.5 they are 0.25 apart.
      if (!(one.PointAt(ratio).DistanceTo(other.PointAt(ratio)) <= tolerance)) return false;
    }
  }
  return true;
}

}  // namespace galvorn
