// The queries on the shape of a curve that samples can answer for every kind.

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/global_foot.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/bounding_volume.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/math_curve.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "platform/geometry/curves/sampling.h"

namespace galvorn {
namespace {

/// An estimate of the angle through which the tangent turns, from the curvature at even steps.
/// Unlike the angles between the tangents it does not miss whole turns.
double EstimateTurning(const QelCurve& curve, const QelCrvLimits& piece, int steps) {
  // Caps what one midpoint close to a cusp can add at 64 whole turns, so that the sum, and the
  // number of samples taken from it, stays bounded.
  constexpr double kMostTurnPerStep = 64 * Qel2PI;  // curvature has no bound near a cusp
  double turning = 0;
  QelCrvDerivatives values;
  // The speed is read at the middle of a step, not at the ends of the piece: 4 steps look at the
  // fractions 0.125, 0.375, 0.625 and 0.875.
  for (int i = 0; i < steps; ++i) {
    curve.EvalDerivatives(QelCrvParam((i + 0.5) / steps, piece), 2, values);
    const double squareSpeed = values[1].SquareNorm();
    // Without speed there is no tangent and the quotient below would divide by zero. The negated
    // test skips a NaN as well.
    if (!(squareSpeed > 0)) continue;
    // Curvature |C' x C''| / |C'|^3 times speed |C'| is the turning per unit of parameter. A
    // circle of radius 2 run by its angle gives 2 * 2 / 4 = 1 radian per unit.
    const double rate = values[1].Cross(values[2]).Norm() / squareSpeed;
    turning += std::min(rate * piece.GetLength() / steps, kMostTurnPerStep);
  }
  return turning;
}

/// How far the curve may stray from the chord of a step: h^2 max|C''| / 4 where it is smooth, and
/// h |change of C'| / 4 across a crease of a support.
double BoundSag(const QelCrvDerivatives& start, const QelCrvDerivatives& end, double h) {
  // For a smooth step the chord error is at most h^2 max|C''| / 8, so the divisor 4 leaves a
  // factor of two for a C'' that grows between the two ends.
  const double bending = h * std::max(start[2].Norm(), end[2].Norm());
  return h * std::max(bending, (end[1] - start[1]).Norm()) / 4;
}

// Tests the points in one direction: parts of the curve far from them do not matter, and an empty
// list passes.
bool LiesWithin(const std::vector<QelMathPoint>& points, const curves::NearestPointSearch& curve,
                double distance) {
  return std::all_of(points.begin(), points.end(), [&](const QelMathPoint& point) {
    return curve.Find(point).distance <= distance;
  });
}

}  // namespace

int QelCurve::CountSamplingSteps(const QelCrvLimits&) const { return kSamplingSteps; }

// Samples piece by piece, so that no step runs across a knot. A knot between two pieces shows up
// twice, as the end of one and the start of the next.
std::vector<QelCrvParam> QelCurve::GetSampleParams(const QelCrvLimits& limits) const {
  std::vector<QelCrvParam> params;
  for (const QelCrvLimits& piece : SplitAtKnots(limits)) {
    const int leastSteps = CountSamplingSteps(piece);
    // A full turn asks for 4 * kSamplingSteps steps and a straight piece for none, where
    // leastSteps takes over.
    const double quarterTurns = EstimateTurning(*this, piece, leastSteps) / QelPIBY2;
    const int steps = std::max(leastSteps, curves::BoundedSteps(kSamplingSteps * quarterTurns));
    for (int i = 0; i <= steps; ++i) params.push_back(curves::EvenParam(piece, i, steps + 1));
  }
  return params;
}

// Null stands for a curve without a mathematical counterpart. Otherwise the caller owns the
// result, as IsStraight does below.
QelMathCurve* QelCurve::GetMathCurve() const { return nullptr; }

bool QelCurve::IsStraight() const {
  const std::unique_ptr<QelMathCurve> curve(GetMathCurve());
  return curve && curve->IsATypeOf(QelMathLineType);
}

QelPlane* QelCurve::GetSupportPlane() const { return nullptr; }

QelMathBox QelCurve::GetBoundingBox(const QelCrvLimits& limits) const {
  return ComputeBox(curves::RangeOn(*this, limits));
}

// Joins the boxes of the steps, where the box of a step holds both its ends and is inflated by the
// sag bound. Order 2 is needed because BoundSag reads C' and C''.
QelMathBox QelCurve::ComputeBox(const QelCrvLimits& limits) const {
  const std::vector<QelCrvParam> params = GetSampleParams(limits);
  QelMathBox box;
  QelCrvDerivatives start;
  QelCrvDerivatives end;
  EvalDerivatives(params.front(), 2, start);
  for (std::size_t i = 1; i < params.size(); ++i) {
    EvalDerivatives(params[i], 2, end);
    QelMathBox step;
    step.AddInside(QelMathPoint(start[0]));
    step.AddInside(QelMathPoint(end[0]));
    // With h = 0.1, |C''| = 2 at both ends and no crease, the box grows by 0.1 * 0.2 / 4 = 0.005
    // on its sides.
    step.Inflate(BoundSag(start, end, params[i] - params[i - 1]));
    box.AddInside(step);
    // The end of this step is the start of the next, so a sample is evaluated once.
    start = end;
  }
  return box;
}

int QelCurve::GetBoundingVolume(const QelCrvLimits& limits, QelMathBoundingVolume& volume) const {
  volume.Set(GetBoundingBox(limits));
  return 0;
}

// Writes `param` even when the answer is false: it then holds the nearest parameter found for a
// point off the curve.
bool QelCurve::GetParam(const QelMathPoint& point, QelCrvParam& param) const {
  param = FindNearestParam(point);
  return EvalPoint(param).DistanceTo(point) <= GetTolerance()->GetResolution();
}

// Goes from cheap to costly: a local search from samples, then, if that foot is not on the point,
// a global search within the current and the maximal limits.
QelCrvParam QelCurve::FindNearestParam(const QelMathPoint& point) const {
  const auto evaluator = [this](const QelCrvParam& param, int order, QelCrvDerivatives& values) {
    EvalDerivatives(param, order, values);
  };
  const QelCrvParam nearest = curves::FindNearest(*this, evaluator, point);
  const double resolution = GetTolerance()->GetResolution();
  if (EvalPoint(nearest).DistanceTo(point) <= resolution) return nearest;

  // The samples may lead Newton to another branch of a fold: a point of the curve still has its
  // foot, which the global search finds, first within the current limits. A point away from the
  // box needs no search.
  QelCrvParam found;
  // The box test comes first because it spares the global search for a point that cannot lie on
  // this range.
  const auto findWithin = [&](const QelCrvLimits& limits) {
    return GetBoundingBox(limits).DistanceTo(point) <= resolution &&
           QelFindFootWithin(*this, limits, point, resolution, found);
  };
  if (findWithin(_Limits)) return found;
  // Equal limits are not searched a second time.
  if (_Limits != MaxLimits() && findWithin(MaxLimits())) return found;
  return nearest;
}

// Two curves count as confused when the shorter one lies along the longer, so a piece of a curve
// is confused with the whole. A null `other` is confused with nothing.
bool QelCurve::IsConfused(const QelMathTransformation& transformation,
                          const QelCurve* other) const {
  if (other == nullptr) return false;
  const auto evalMoved = [&](const QelCrvParam& param, int order, QelCrvDerivatives& values) {
    EvalDerivatives(param, order, values);
    // Point and derivatives take the linear part alone. The translation is added to the point
    // afterwards, as it does not change derivatives.
    for (int i = 0; i <= order; ++i) values[i] = transformation * values[i];
    values[0] += transformation.GetVector();
  };
  const curves::NearestPointSearch moved(evalMoved, GetSampleParams(GetLimits()));
  const curves::NearestPointSearch fixed(*other, other->GetLimits());

  // Polygons only estimate lengths. When they are close, either curve may be the shorter.
  constexpr double kLengthUncertainty = 1.01;
  const double resolution = GetTolerance()->GetResolution();
  // Lengths 100 and 99.5 pass the length test both ways, since 100 <= 1.01 * 99.5 = 100.495. With
  // 100 and 50 just the curve of length 50 is tried as the shorter.
  const auto isCovered = [&](const auto& shorter, const auto& longer) {
    return shorter.GetLength() <= kLengthUncertainty * longer.GetLength() &&
           LiesWithin(shorter.GetPoints(), longer, resolution);
  };
  return isCovered(moved, fixed) || isCovered(fixed, moved);
}

// Asks that the samples stay where they are, not merely that the shape does: a circle turned by 90
// degrees about its axis fails here.
bool QelCurve::IsInvariant(const QelMathTransformation& transformation,
                           QelMathTransformation1D* map) const {
  for (const QelCrvParam& param : GetSampleParams(GetLimits())) {
    const QelMathPoint point = EvalPoint(param);
    if (!(point.DistanceTo(transformation * point) < GetTolerance()->GetResolution())) return false;
  }
  // As the points keep their places they keep their parameters too. On failure `map` is left as it
  // was.
  if (map != nullptr) *map = {};
  return true;
}

QelPCurve* QelCurve::ProjectOnPlane(const QelPlane&, QelMathTransformation1D&) const {
  return nullptr;
}

// Builds the projection, then proves by samples that it coincides with the curve. On failure
// `pcurve` is null and `convertedParams` untouched; on success the caller receives the projection.
int QelCurve::CreatePCurveOnPlane(const QelPlane* plane, QelPCurve*& pcurve,
                                  const QelSetOfCrvParams* params,
                                  QelSetOfCrvParams* convertedParams) const {
  pcurve = nullptr;
  QelMathTransformation1D map;
  QelTemporary<QelPCurve> projection(plane ? ProjectOnPlane(*plane, map) : nullptr);
  if (!projection) return QelMathKO;
  CopyLimitsTo(*projection, map);

  const auto convert = [&](const QelCrvParam& param) {
    // The value goes through the map while the arc number is kept. The image must refer to the
    // projection's parameters, not to those of this curve.
    QelCrvParam image = QelCrvParam::OnArc(map.Apply(param.GetParam()), param.GetArc(), nullptr);
    image.SetReference(projection->GetParamReference());
    return image;
  };
  for (const QelCrvParam& param : GetSampleParams(GetLimits())) {
    const double gap = EvalPoint(param).DistanceTo(projection->EvalPoint(convert(param)));
    // A curve that leaves the plane by the resolution or more has no pcurve on it. A NaN gap fails
    // too.
    if (!(gap < GetTolerance()->GetResolution())) return QelMathKO;
  }

  if (params != nullptr && convertedParams != nullptr) {
    QelSetOfCrvParams images;
    // Ranks start at 1. The images are gathered in a set of their own first, so `params` and
    // `convertedParams` may be the same set.
    for (int rank = 1; rank <= params->GetSize(); ++rank) images.Append(convert(params->Get(rank)));
    *convertedParams = std::move(images);
  }
  pcurve = projection.Release();
  return QelMathOK;
}

}  // namespace galvorn
