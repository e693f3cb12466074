#include "platform/analysis/intersection/surface_march.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/surface.h"
#include "platform/analysis/search/bezier.h"
#include "platform/analysis/search/operator_support.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn::analysis {
namespace {

/// Points are converged within the domains and this share of them around.
constexpr double kSearchMargin = 0.02;
constexpr int kMaxNewtonSteps = 30;
/// A point has converged when its two images are this close, in resolutions, and Newton's method
/// gains nothing more.
constexpr double kConvergedShare = 1e-6;

/// A step turns by at most so many radians, and takes at least so many over the size.
constexpr double kMaxStepTurn = 0.1;
constexpr double kStepsPerSize = 16;
/// A step is refused when it lands farther than this share of its length from where it aimed: it
/// has jumped to another branch, or the curve turns faster than the step assumed.
constexpr double kPredictionShare = 0.25;
/// The least step, as a share of the resolution; a branch that needs a shorter one stalls.
constexpr double kLeastStepShare = 1e-3;
constexpr int kMaxPoints = 200000;
/// Each direction of a border crossing is tried so many times, in case another border is nearer.
constexpr int kMaxBorderTries = 4;

/// A march closes when its start lies between two points and this close to their chord, in shares
/// of the step; it must have gone so many steps first.
constexpr double kClosingShare = 0.05;
constexpr double kClosingSteps = 3;

/// The box in which Newton's method moves on a surface.
UVBox SearchBoxOf(const SurfaceChart& chart) {
  const UVBox& open = chart.Unwrapped();
  const UVBox& domain = chart.Domain();
  return {chart.Period(0) > 0 ? open.u : Widened(open.u, kSearchMargin * domain.u.GetLength()),
          chart.Period(1) > 0 ? open.v : Widened(open.v, kSearchMargin * domain.v.GetLength())};
}

double Coordinate(const UV& at, int axis) { return axis == 0 ? at.u : at.v; }
double& Coordinate(UV& at, int axis) { return axis == 0 ? at.u : at.v; }

UV Plus(const UV& at, const UV& first, const UV& second, double length) {
  return {at.u + length * first.u + 0.5 * length * length * second.u,
          at.v + length * first.v + 0.5 * length * length * second.v};
}

}  // namespace

MeetingPoint Reversed(MeetingPoint point) {
  point.tangent = -point.tangent;
  point.sine = -point.sine;
  for (UV& velocity : point.velocity) velocity = {-velocity.u, -velocity.v};
  return point;
}

/// A point of one surface with its tangent plane.
struct SurfaceMarch::Jet {
  SurfaceJet surface;
  TangentPlane plane;
};

/// A crease line that a step crosses: the parameter `axis` of `surface` at `value`, reached at that
/// share of the step.
struct SurfaceMarch::Crease {
  int surface;
  int axis;
  double value;
  double share;
};

/// One way of a branch from its start.
struct SurfaceMarch::Walk {
  std::vector<MeetingPoint> points;
  bool isClosed = false;
  bool crossesTangency = false;
};

SurfaceMarch::SurfaceMarch(const SurfaceChart& first, const SurfaceChart& second)
    : _Charts{&first, &second},
      _SearchBoxes{SearchBoxOf(first), SearchBoxOf(second)},
      _Resolution(first.Surface().GetTolerance()->GetResolution()),
      _Size(std::max(std::min(first.Size(), second.Size()), _Resolution)) {
  // The analysis gives the lines v = constant in direction 1, and u = constant in direction 2.
  for (int s = 0; s < 2; ++s) {
    const UVBox& domain = _Charts[s]->Domain();
    const QelSurLimits limits(domain.u.GetStart(), domain.v.GetStart(), domain.u.GetEnd(),
                              domain.v.GetEnd());
    const std::unique_ptr<QelSurContAnalysis> analysis(
        QelCreateSurContAnalysis(&_Charts[s]->Surface(), limits));
    analysis->SetOrder(1);
    analysis->Run();
    for (int axis = 0; axis < 2; ++axis) {
      const int direction = axis == 0 ? 2 : 1;
      for (int j = 0; j < analysis->GetNumberOfDiscontinuities(direction); ++j) {
        _Creases[s][axis].push_back(analysis->GetDiscontinuity(direction, j));
      }
    }
  }
}

SurfaceMarch::Jet SurfaceMarch::Evaluate(int surface, const UV& at, int order,
                                         const UVBox* box) const {
  const QelSurface& geometry = _Charts[surface]->Surface();
  const SurfaceJet jet = EvalSurface(geometry, box ? *box : _SearchBoxes[surface], at, order);
  Jet result{jet, TangentPlane(jet)};
  if (result.plane.normal.SquareNorm() == 0) {
    // At a pole the normal is the limit of those around.
    const UV inside = _SearchBoxes[surface].Clamp(at);
    geometry.EvalNormal(geometry.CreateParam(inside.u, inside.v), result.plane.normal);
  }
  return result;
}

bool SurfaceMarch::IsInside(const UVPair& at) const {
  for (int surface = 0; surface < 2; ++surface) {
    const SurfaceChart& chart = *_Charts[surface];
    if (chart.Period(0) == 0 && !chart.Domain().u.Contains(at[surface].u)) return false;
    if (chart.Period(1) == 0 && !chart.Domain().v.Contains(at[surface].v)) return false;
  }
  return true;
}

// The unknowns are u0, v0, u1, v1; the equations S0 - S1 = 0 and the constraint.
std::optional<MeetingPoint> SurfaceMarch::Converge(const UVPair& guess,
                                                   const MeetingConstraint& constraint,
                                                   const QelMathVector& sense) const {
  UVPair at = {_SearchBoxes[0].Clamp(guess[0]), _SearchBoxes[1].Clamp(guess[1])};
  if (constraint.surface >= 0)
    Coordinate(at[constraint.surface], constraint.axis) = constraint.value;
  const double accepted = kConvergedShare * _Resolution;
  double previous = kUnbounded;
  QelMathNxNFullMatrix& jacobian = _Jacobian;
  for (int step = 0;; ++step) {
    const Jet a = Evaluate(0, at[0], 1);
    const Jet b = Evaluate(1, at[1], 1);
    const QelMathVector gap = a.surface.point - b.surface.point;
    const double noise = TieLength(Magnitude(a.surface.point) + Magnitude(b.surface.point));
    const double planeOffset =
        constraint.surface < 0 ? (a.surface.point - constraint.origin).Dot(constraint.normal) : 0;
    const double size = gap.Norm() + std::abs(planeOffset);
    if (size <= noise ||
        (size <= accepted && (size >= 0.5 * previous || step == kMaxNewtonSteps))) {
      return Describe(at, sense);
    }
    if (step == kMaxNewtonSteps) return std::nullopt;
    previous = size;

    const QelMathVector columns[] = {a.surface.du, a.surface.dv, -b.surface.du, -b.surface.dv};
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 3; ++i) jacobian.SetCoef(i, j, columns[j].Data()[i]);
      const bool isHeld = constraint.surface >= 0 && j == 2 * constraint.surface + constraint.axis;
      jacobian.SetCoef(3, j,
                       constraint.surface < 0 ? (j < 2 ? constraint.normal.Dot(columns[j]) : 0)
                                              : (isHeld ? 1 : 0));
    }
    const double residual[] = {-gap.GetX(), -gap.GetY(), -gap.GetZ(), -planeOffset};
    double move[4];
    if (jacobian.Solve(residual, move) != 0) return std::nullopt;

    // No move passes over a detail of a surface.
    double share = 1;
    for (int j = 0; j < 4; ++j) {
      const double limit = _Charts[j / 2]->MaxMove(j % 2);
      if (std::abs(move[j]) > limit) share = std::min(share, limit / std::abs(move[j]));
    }
    for (int j = 0; j < 4; ++j) Coordinate(at[j / 2], j % 2) += share * move[j];
    if (constraint.surface >= 0) {
      Coordinate(at[constraint.surface], constraint.axis) = constraint.value;
    }
    if (!_SearchBoxes[0].Contains(at[0]) || !_SearchBoxes[1].Contains(at[1])) return std::nullopt;
  }
}

std::optional<MeetingPoint> SurfaceMarch::ConvergeSeed(const UVPair& guess) const {
  const Jet a = Evaluate(0, _SearchBoxes[0].Clamp(guess[0]), 1);
  const Jet b = Evaluate(1, _SearchBoxes[1].Clamp(guess[1]), 1);
  QelMathVector normal = a.plane.normal.Cross(b.plane.normal);
  // Where the surfaces are tangent any direction of their common plane holds the point.
  if (normal.Norm() <= kTangentSine) normal = a.surface.du;
  if (normal.SquareNorm() == 0) return std::nullopt;
  normal = normal.Normalized();
  const QelMathPoint origin = Midpoint(a.surface.point, b.surface.point);
  return Converge(guess, MeetingConstraint::Plane(origin, normal), normal);
}

// With unit normals N0 and N1, the curvature vector K is normal to the tangent T, and its parts
// along N0 and N1 are the normal curvatures of the surfaces along T.
MeetingPoint SurfaceMarch::Describe(const UVPair& at, const QelMathVector& sense,
                                    const std::array<UVBox, 2>* boxes) const {
  const Jet jets[] = {Evaluate(0, at[0], 2, boxes ? &(*boxes)[0] : nullptr),
                      Evaluate(1, at[1], 2, boxes ? &(*boxes)[1] : nullptr)};
  const QelMathVector& n0 = jets[0].plane.normal;
  const QelMathVector& n1 = jets[1].plane.normal;
  const QelMathVector cross = n0.Cross(n1);

  MeetingPoint point;
  point.at = at;
  point.point = jets[0].surface.point;
  QelMathVector tangent = cross;
  if (cross.Norm() <= kTangentSine) tangent = sense - n0 * sense.Dot(n0);
  if (tangent.SquareNorm() == 0) tangent = jets[0].surface.du;
  if (tangent.SquareNorm() > 0) tangent = tangent.Normalized();
  if (tangent.Dot(sense) < 0) tangent = -tangent;
  point.tangent = tangent;
  point.sine = cross.Dot(tangent);

  QelMathVector bending[2];
  double normalCurvature[2];
  for (int s = 0; s < 2; ++s) {
    const UV velocity = jets[s].plane.Components(tangent);
    const SurfaceJet& jet = jets[s].surface;
    bending[s] = jet.duu * (velocity.u * velocity.u) + jet.duv * (2 * velocity.u * velocity.v) +
                 jet.dvv * (velocity.v * velocity.v);
    normalCurvature[s] = bending[s].Dot(jets[s].plane.normal);
    point.velocity[s] = velocity;
  }
  const double cosine = n0.Dot(n1);
  const double determinant = 1 - cosine * cosine;
  point.curvature = determinant > kTangentSine
                        ? (n0 * (normalCurvature[0] - cosine * normalCurvature[1]) +
                           n1 * (normalCurvature[1] - cosine * normalCurvature[0])) /
                              determinant
                        : n0 * normalCurvature[0];
  for (int s = 0; s < 2; ++s) {
    point.acceleration[s] = jets[s].plane.Components(point.curvature - bending[s]);
  }
  return point;
}

double SurfaceMarch::StepLimit(const MeetingPoint& here) const {
  double limit = _Size / kStepsPerSize;
  const double curvature = here.curvature.Norm();
  if (curvature > 0) limit = std::min(limit, kMaxStepTurn / curvature);
  for (int s = 0; s < 2; ++s) {
    for (int axis = 0; axis < 2; ++axis) {
      const double speed = std::abs(Coordinate(here.velocity[s], axis));
      if (speed > 0) limit = std::min(limit, _Charts[s]->MaxMove(axis) / speed);
    }
  }
  return limit;
}

// The prediction follows the curvature; the correction holds the point to the plane normal to the
// tangent at the length of the step.
std::optional<MeetingPoint> SurfaceMarch::Step(const MeetingPoint& here, double length) const {
  const UVPair guess = {Plus(here.at[0], here.velocity[0], here.acceleration[0], length),
                        Plus(here.at[1], here.velocity[1], here.acceleration[1], length)};
  return Converge(guess, MeetingConstraint::Plane(Aim(here, length), here.tangent), here.tangent);
}

bool SurfaceMarch::Follows(const MeetingPoint& here, const MeetingPoint& next,
                           double length) const {
  return next.point.DistanceTo(Aim(here, length)) <= kPredictionShare * length &&
         next.tangent.Dot(here.tangent) >= std::cos(2 * kMaxStepTurn);
}

std::optional<SurfaceMarch::Crease> SurfaceMarch::CreaseBetween(const MeetingPoint& here,
                                                                const MeetingPoint& next) const {
  std::optional<Crease> nearest;
  for (int s = 0; s < 2; ++s) {
    for (int axis = 0; axis < 2; ++axis) {
      const double from = Coordinate(here.at[s], axis);
      const double to = Coordinate(next.at[s], axis);
      const double period = _Charts[s]->Period(axis);
      const QelMathInterval& range = axis == 0 ? _Charts[s]->Domain().u : _Charts[s]->Domain().v;
      // On a full turn the creases come again at each turn; a step crosses at most one.
      const double turn =
          period > 0 ? period * std::floor((std::min(from, to) - range.GetStart()) / period) : 0;
      for (const double offset : {turn, turn + period}) {
        for (const double crease : _Creases[s][axis]) {
          const double value = crease + offset;
          const bool isBetween =
              from < to ? from < value && value < to : to < value && value < from;
          const double share = (value - from) / (to - from);
          if (isBetween && (!nearest || share < nearest->share)) nearest = {s, axis, value, share};
        }
        if (period == 0) break;
      }
    }
  }
  return nearest;
}

// Each side of the crease is read from a box that ends there.
std::optional<std::array<MeetingPoint, 2>> SurfaceMarch::CrossCrease(const MeetingPoint& here,
                                                                     const MeetingPoint& next,
                                                                     const Crease& crease) const {
  UVPair guess;
  for (int s = 0; s < 2; ++s) {
    guess[s] = {AtRatio(here.at[s].u, next.at[s].u, crease.share),
                AtRatio(here.at[s].v, next.at[s].v, crease.share)};
  }
  const std::optional<MeetingPoint> crossing = Converge(
      guess, MeetingConstraint::Parameter(crease.surface, crease.axis, crease.value), here.tangent);
  if (!crossing || !IsInside(crossing->at)) return std::nullopt;

  std::array<UVBox, 2> before = _SearchBoxes;
  std::array<UVBox, 2> after = _SearchBoxes;
  QelMathInterval& low = crease.axis == 0 ? before[crease.surface].u : before[crease.surface].v;
  QelMathInterval& high = crease.axis == 0 ? after[crease.surface].u : after[crease.surface].v;
  const bool isRising = Coordinate(next.at[crease.surface], crease.axis) >
                        Coordinate(here.at[crease.surface], crease.axis);
  // Rising, the side before is below the crease: a box that ends there reads it from below.
  low = isRising ? QelMathInterval(low.GetStart(), crease.value)
                 : QelMathInterval(crease.value, low.GetEnd());
  high = isRising ? QelMathInterval(crease.value, high.GetEnd())
                  : QelMathInterval(high.GetStart(), crease.value);
  std::array<MeetingPoint, 2> sides = {Describe(crossing->at, here.tangent, &before), {}};
  sides[1] = Describe(crossing->at, sides[0].tangent, &after);
  for (MeetingPoint& side : sides) side.isBreak = true;
  return sides;
}

std::optional<MeetingPoint> SurfaceMarch::BorderCrossing(const MeetingPoint& here,
                                                         const MeetingPoint& outside) const {
  MeetingPoint beyond = outside;
  for (int attempt = 0; attempt < kMaxBorderTries; ++attempt) {
    double nearest = kUnbounded;
    MeetingConstraint border = MeetingConstraint::Parameter(0, 0, 0);
    for (int s = 0; s < 2; ++s) {
      for (int axis = 0; axis < 2; ++axis) {
        if (_Charts[s]->Period(axis) > 0) continue;
        const QelMathInterval& range = axis == 0 ? _Charts[s]->Domain().u : _Charts[s]->Domain().v;
        const double from = Coordinate(here.at[s], axis);
        const double to = Coordinate(beyond.at[s], axis);
        if (range.Contains(to) || to == from) continue;
        const double bound = to > range.GetEnd() ? range.GetEnd() : range.GetStart();
        const double share = std::clamp((bound - from) / (to - from), 0.0, 1.0);
        if (share < nearest) {
          nearest = share;
          border = MeetingConstraint::Parameter(s, axis, bound);
        }
      }
    }
    if (nearest == kUnbounded) return beyond;
    UVPair guess;
    for (int s = 0; s < 2; ++s) {
      guess[s] = {AtRatio(here.at[s].u, beyond.at[s].u, nearest),
                  AtRatio(here.at[s].v, beyond.at[s].v, nearest)};
    }
    std::optional<MeetingPoint> crossing = Converge(guess, border, here.tangent);
    if (!crossing) return std::nullopt;
    crossing->isOnBorder = true;
    if (IsInside(crossing->at)) return crossing;
    beyond = *crossing;
  }
  return std::nullopt;
}

std::optional<SurfaceMarch::Walk> SurfaceMarch::WalkFrom(const MeetingPoint& start,
                                                         bool mayClose) const {
  const double least = kLeastStepShare * _Resolution;
  Walk walk;
  walk.points.push_back(start);
  double length = StepLimit(start);
  double travelled = 0;
  const auto append = [&](const MeetingPoint& point) {
    const MeetingPoint& last = walk.points.back();
    walk.crossesTangency |= (point.sine > 0) != (last.sine > 0);
    travelled += point.point.DistanceTo(last.point);
    walk.points.push_back(point);
  };
  for (int i = 0; i < kMaxPoints; ++i) {
    const MeetingPoint here = walk.points.back();
    length = std::min(length, StepLimit(here));
    // Across a rectangle of no width the longest move is nothing: a step would land on its own
    // start, which the closing test below would take for a loop.
    if (!(length > 0)) return std::nullopt;
    std::optional<MeetingPoint> next = Step(here, length);
    if (next) {
      if (const std::optional<Crease> crease = CreaseBetween(here, *next)) {
        const auto sides = CrossCrease(here, *next, *crease);
        if (sides && sides->front().point.DistanceTo(here.point) <= 2 * length) {
          for (const MeetingPoint& side : *sides) append(side);
          continue;
        }
        next.reset();
      }
    }
    if (next && !Follows(here, *next, length)) next.reset();
    if (next && !IsInside(next->at)) {
      const std::optional<MeetingPoint> crossing = BorderCrossing(here, *next);
      if (crossing) {
        if (crossing->point.DistanceTo(here.point) > least) append(*crossing);
        return walk;
      }
      next.reset();
    }
    if (!next) {
      length *= 0.5;
      if (length < least) return std::nullopt;
      continue;
    }

    const bool passesStart =
        mayClose && travelled >= kClosingSteps * length && start.tangent.Dot(here.tangent) > 0 &&
        (start.point - here.point).Dot(here.tangent) >= 0 &&
        (start.point - next->point).Dot(next->tangent) <= 0 &&
        DistanceToSegment(start.point, here.point, next->point) <= kClosingShare * length;
    if (passesStart) {
      MeetingPoint closing = start;
      for (int s = 0; s < 2; ++s) {
        closing.at[s] = {_Charts[s]->TurnNear(0, start.at[s].u, next->at[s].u),
                         _Charts[s]->TurnNear(1, start.at[s].v, next->at[s].v)};
      }
      append(closing);
      walk.isClosed = true;
      return walk;
    }
    append(*next);
    length *= 2;
  }
  qelvyrerror();  // so many points: the branch is given up
  return std::nullopt;
}

std::optional<MeetingBranch> SurfaceMarch::Trace(const MeetingPoint& start) const {
  const std::optional<Walk> forward = WalkFrom(start, !start.isOnBorder);
  if (!forward) return std::nullopt;
  MeetingBranch branch;
  branch.crossesTangency = forward->crossesTangency;
  if (forward->isClosed) {
    branch.points = forward->points;
    branch.isClosed = true;
    return branch;
  }
  const std::optional<Walk> backward = WalkFrom(Reversed(start), false);
  if (!backward) return std::nullopt;
  branch.crossesTangency |= backward->crossesTangency;
  for (auto point = backward->points.rbegin(); point + 1 != backward->points.rend(); ++point) {
    branch.points.push_back(Reversed(*point));
  }
  branch.points.insert(branch.points.end(), forward->points.begin(), forward->points.end());
  return branch;
}

}  // namespace galvorn::analysis
