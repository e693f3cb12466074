/*
 * Turns curves into polylines by halving segments until chord length, turning angle and sag are
 * within their bounds. Run cuts the limits of an added curve at its knots, refines the spans one
 * after the other into a single list of parameters, then evaluates a point for each parameter. The
 * results are looked up by the curve's address and stay null until a Run succeeds for that curve.
 */
#include "galvorn/platform/analysis/curve_tessellator.h"

#include <cmath>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/return_manager.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "platform/analysis/search/bezier.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

/// The most halvings of a segment of a knot span.
constexpr int kMaxDepth = 40;
/// Inner points at which the sag of a segment is measured.
constexpr double kSagRatios[] = {0.25, 0.5, 0.75};

/// A place on the curve, with its one-sided tangent from inside the segment.
struct Sample {
  double t;
  QelMathPoint point;
  QelMathVector tangent;
};

class SpanTessellation {
 public:
  SpanTessellation(const QelCurve& curve, double sag, double angle, double step,
                   std::vector<double>& params)
      : _Curve(curve), _Sag(sag), _Angle(angle), _Step(step), _Params(params) {}

  /// Appends the parameters after the start of the span, its end included.
  void Add(const QelMathInterval& span) {
    // At() binds parameters to _Span, so it has to be set before the end samples are taken.
    _Span = span;
    Split(At(span.GetStart()), At(span.GetEnd()), 0);
  }

 private:
  Sample At(double t) const {
    const QelCrvParam param = ParamWithin(_Curve, _Span, t);
    return {t, _Curve.EvalPoint(param), _Curve.EvalFirstDeriv(param)};
  }

  bool Meets(const Sample& a, const Sample& b) const {
    if (_Step > 0 && a.point.DistanceTo(b.point) > _Step) return false;
    // A tangent of zero length has no direction, so the angle test is passed over and the sag
    // decides.
    if (a.tangent.SquareNorm() > 0 && b.tangent.SquareNorm() > 0 &&
        a.tangent.GetAngleTo(b.tangent) > _Angle) {
      return false;
    }
    // The middle alone would miss an S shape. For y = sin x from 0 to 2π, the end tangents are
    // parallel and the middle lies on the chord, while the point at 0.25 is 1 away from it.
    for (const double ratio : kSagRatios) {
      const QelMathPoint inner =
          _Curve.EvalPoint(ParamWithin(_Curve, _Span, a.t + ratio * (b.t - a.t)));
      if (DistanceToSegment(inner, a.point, b.point) > _Sag) return false;
    }
    return true;
  }

  void Split(const Sample& a, const Sample& b, int depth) {
    if (depth >= kMaxDepth || Meets(a, b)) {
      // Just the end is stored, as the start is already the last entry. Taking the left half first
      // keeps the list in order: [0, 8] halved once appends 4, then 8. At the depth limit a
      // segment is accepted even if it misses the bounds.
      _Params.push_back(b.t);
      return;
    }
    const Sample middle = At(0.5 * (a.t + b.t));
    Split(a, middle, depth + 1);
    Split(middle, b, depth + 1);
  }

  const QelCurve& _Curve;
  double _Sag, _Angle, _Step;
  std::vector<double>& _Params;
  QelMathInterval _Span;
};

}  // namespace

// The curve is borrowed and must outlive the calls to Run. `points` and `params` are either both
// set or both null, and match index by index.
struct QelCurveTessellator::Entry {
  const QelCurve* curve;
  QelCrvLimits limits;
  std::unique_ptr<QelMathSetOfPoints> points;
  std::unique_ptr<std::vector<double>> params;
};

QelCurveTessellator::QelCurveTessellator(double sag, double angle) : _Sag(sag), _Angle(angle) {
  QelRequireAtLeast(sag, 0, "sag", QelInputErrorClass::kMath);
  QelRequireAtLeast(angle, 0, "angle", QelInputErrorClass::kMath);
}

// Defined here because destroying the entries needs the complete Entry type.
QelCurveTessellator::~QelCurveTessellator() = default;

void QelCurveTessellator::AddCurve(const QelCurve* curve, const QelCrvLimits& limits) {
  RequireInput(curve, "curve");
  _Entries.push_back(std::make_unique<Entry>(Entry{curve, limits, nullptr, nullptr}));
}

void QelCurveTessellator::SetStep(double step) {
  // Zero is refused, as Meets reads a step that is not positive as no bound on the chord.
  QelRequireAbove(step, 0, "step", QelInputErrorClass::kMath);
  _Step = step;
}

void QelCurveTessellator::Run() {
  // An error in one curve does not stop the others; it is kept here and raised after the loop.
  QelReturnManager failure;
  for (const std::unique_ptr<Entry>& entry : _Entries) {
    entry->points.reset();
    entry->params.reset();
    try {
      const QelCurve& curve = *entry->curve;
      // Empty limits stand for the curve's own, read at the time of the run.
      const QelCrvLimits limits = entry->limits.IsEmpty() ? curve.GetLimits() : entry->limits;
      auto params = std::make_unique<std::vector<double>>();
      params->push_back(limits.GetLowValue());
      for (const QelCrvLimits& span : curve.SplitAtKnots(limits)) {
        SpanTessellation(curve, _Sag, _Angle, _Step, *params).Add(RangeOf(span));
      }
      auto points = std::make_unique<QelMathSetOfPoints>();
      const QelMathInterval range = RangeOf(limits);
      for (const double t : *params)
        points->AddPoint(curve.EvalPoint(ParamWithin(curve, range, t)));
      // Stored once both lists are complete, so a curve that fails keeps the nulls set above.
      entry->points = std::move(points);
      entry->params = std::move(params);
    } catch (const QelError& error) {
      failure.SetError(error);
    }
  }
  failure.RaiseIfError();
}

const QelCurveTessellator::Entry* QelCurveTessellator::Find(const QelCurve* curve) const {
  // If a curve was added twice, the first entry is the one found.
  for (const std::unique_ptr<Entry>& entry : _Entries) {
    if (entry->curve == curve) return entry.get();
  }
  return nullptr;
}

const QelMathSetOfPoints* QelCurveTessellator::GetPoints(const QelCurve* curve) const {
  const Entry* entry = Find(curve);
  // The entry keeps ownership, and the next Run destroys the set, so callers must not hold the
  // pointer across it.
  return entry ? entry->points.get() : nullptr;
}

const std::vector<double>* QelCurveTessellator::GetParameters(const QelCurve* curve) const {
  const Entry* entry = Find(curve);
  return entry ? entry->params.get() : nullptr;
}

}  // namespace galvorn
