#include "platform/analysis/search/gap_descent.h"

#include <bit>
#include <cstdint>
#include <optional>

#include "platform/analysis/search/rounding.h"

namespace galvorn::analysis {
namespace {

/// Enough for the linear convergence at a tangency.
constexpr int kMaxSteps = 80;
constexpr int kMaxHalvings = 24;
/// The least eigenvalue that the scaled Hessian is given.
constexpr double kLeastStiffness = 1e-14;
/// Steps in a row that may gain nothing above rounding.
constexpr int kMaxIdleSteps = 4;

/// The vector R between the two things at one place, with its derivatives.
struct Gap {
  QelMathVector r;
  QelMathVector du;
  QelMathVector dv;
  QelMathVector duu;
  QelMathVector duv;
  QelMathVector dvv;
  double magnitude;  ///< of the coordinates that R comes from
};

/// What the model of |R|^2 / 2 says along one parameter.
struct Axis {
  Axis(const Gap& gap, const QelMathVector& first, const QelMathVector& second, double value,
       const QelMathInterval& range)
      : speed(first.Norm()),
        gradient(gap.r.Dot(first)),
        curvature(speed * speed + gap.r.Dot(second)),
        least(range.GetStart() - value),
        most(range.GetEnd() - value) {
    const bool isBlocked = (least == 0 && gradient > 0) || (most == 0 && gradient < 0);
    const bool isCollapsed = speed * range.GetLength() <= kEpsilon * gap.magnitude;
    isFree = !isBlocked && !isCollapsed;
  }

  /// Whether R has no part along this parameter above the noise.
  bool IsSettled(double noise) const { return !isFree || std::abs(gradient) <= noise * speed; }
  /// The size of the curvature's terms, which scales the parameter.
  double Stiffness() const { return std::max(speed * speed, std::abs(curvature)); }
  /// The best step on a line where the gradient is `slope`, once the curvature is positive.
  double Step(double slope) const {
    return isFree ? std::clamp(-slope / curvature, least, most) : 0;
  }

  double speed;
  double gradient;
  double curvature;
  double least;  ///< the steps that stay in the box
  double most;
  bool isFree;
};

/// Whether R has no part above the noise in the plane of the free tangents. Where they are nearly
/// parallel, as at a tangency, being normal to each of them says too little.
bool IsSettled(const Gap& gap, const Axis& u, const Axis& v, double noise) {
  constexpr double kParallelSine = 1e-12;
  if (!u.IsSettled(noise) || !v.IsSettled(noise)) return false;
  if (!u.isFree || !v.isFree) return true;
  const QelMathVector across = gap.dv - gap.du * (gap.du.Dot(gap.dv) / (u.speed * u.speed));
  return std::abs(gap.r.Dot(across)) <=
         noise * across.Norm() + kParallelSine * gap.r.Norm() * v.speed;
}

/// Raises the curvatures until the model is convex. A negative eigenvalue changes sign. Answers
/// whether it had to.
bool Convexify(Axis& u, Axis& v, double twist) {
  const double a = u.isFree ? u.curvature / u.Stiffness() : 1;
  const double c = v.isFree ? v.curvature / v.Stiffness() : 1;
  const double squareB = twist == 0 ? 0 : twist * twist / (u.Stiffness() * v.Stiffness());
  const double lowest = 0.5 * (a + c) - std::sqrt(0.25 * (a - c) * (a - c) + squareB);
  if (lowest >= kLeastStiffness) return false;
  const double shift = 2 * std::abs(lowest) + kLeastStiffness;
  const double stiffnessU = u.Stiffness();
  const double stiffnessV = v.Stiffness();
  if (twist != 0 || a < kLeastStiffness) u.curvature += shift * stiffnessU;
  if (twist != 0 || c < kLeastStiffness) v.curvature += shift * stiffnessV;
  return true;
}

/// R . second, or 0 where the rounding of R could account for it all.
double KnownTerm(const Gap& gap, const QelMathVector& second, double noise) {
  const double term = gap.r.Dot(second);
  return std::abs(term) <= noise * second.Norm() ? 0 : term;
}

/// Where the tangents are nearly parallel, the terms of the model in u and v cancel to rounding,
/// and it seems singular though it is not: the distance has a narrow valley. Along the longer
/// tangent and across it, the model keeps its digits. Nothing where it is not convex there either.
/// It takes of the axes only their speeds and their room in the box.
std::optional<UV> ValleyStep(const Axis& u, const Axis& v, const Gap& gap, double noise) {
  const bool isUFirst = u.speed >= v.speed;
  const QelMathVector& first = isUFirst ? gap.du : gap.dv;
  const QelMathVector& firstSecond = isUFirst ? gap.duu : gap.dvv;
  const QelMathVector& other = isUFirst ? gap.dv : gap.du;
  const QelMathVector& otherSecond = isUFirst ? gap.dvv : gap.duu;
  // On the parameters (s, t) that give (s - shear t, t), the second tangent is across the first.
  const double shear = first.Dot(other) / first.SquareNorm();
  const QelMathVector across = other - first * shear;
  const QelMathVector acrossSecond =
      otherSecond - gap.duv * (2 * shear) + firstSecond * (shear * shear);
  const QelMathVector twistSecond = gap.duv - firstSecond * shear;

  const double along = first.SquareNorm() + KnownTerm(gap, firstSecond, noise);
  const double athwart = across.SquareNorm() + KnownTerm(gap, acrossSecond, noise);
  const double twist = first.Dot(across) + KnownTerm(gap, twistSecond, noise);
  const double determinant = along * athwart - twist * twist;
  if (!(along > 0 && athwart > 0 && determinant >= kLeastStiffness * along * athwart)) {
    return std::nullopt;
  }
  const double slopeAlong = gap.r.Dot(first);
  const double slopeAcross = gap.r.Dot(across);
  const double stepS = (twist * slopeAcross - athwart * slopeAlong) / determinant;
  const double stepT = (twist * slopeAlong - along * slopeAcross) / determinant;
  const UV step = isUFirst ? UV{stepS - shear * stepT, stepT} : UV{stepT, stepS - shear * stepT};

  // The model is convex, so it falls all along the step, which is cut at the side of the box.
  double share = 1;
  for (const auto& [length, axis] : {std::pair(step.u, &u), std::pair(step.v, &v)}) {
    if (length < axis->least) share = std::min(share, axis->least / length);
    if (length > axis->most) share = std::min(share, axis->most / length);
  }
  if (!(share > 0)) return std::nullopt;
  return UV{share * step.u, share * step.v};
}

/// The step to the minimum of the quadratic model within the box.
UV NewtonStep(Axis u, Axis v, const Gap& gap, double noise) {
  const double twist = u.isFree && v.isFree ? gap.du.Dot(gap.dv) + gap.r.Dot(gap.duv) : 0;
  if (Convexify(u, v, twist) && twist != 0) {
    if (const std::optional<UV> step = ValleyStep(u, v, gap, noise)) return *step;
  }
  if (twist == 0) return {u.Step(u.gradient), v.Step(v.gradient)};

  // The model is convex, so from its free minimum one line search each way settles the sides.
  const double determinant = u.curvature * v.curvature - twist * twist;
  const double freeU =
      determinant > 0 ? (twist * v.gradient - v.curvature * u.gradient) / determinant : 0;
  const double stepV = v.Step(v.gradient + twist * std::clamp(freeU, u.least, u.most));
  return {u.Step(u.gradient + twist * stepV), stepV};
}

/// The value after a step; exactly an end of the range when the step reaches it.
double Advance(double value, double step, const QelMathInterval& range) {
  if (step <= range.GetStart() - value) return range.GetStart();
  return step >= range.GetEnd() - value ? range.GetEnd() : range.Clamp(value + step);
}

/// An end of the range in place of a value that only rounding keeps from it.
double SnapToEnd(double value, const QelMathInterval& range, double speed, double noise) {
  constexpr double kNearEnd = 1e-9;
  const double end = value < range.GetMiddle() ? range.GetStart() : range.GetEnd();
  const double offset = std::abs(value - end);
  return offset <= kNearEnd * range.GetLength() && offset * speed <= 4 * noise ? end : value;
}

/// The grain of the parameters in space at a place: their speeds times their values, the size of
/// their rounding.
double GrainOf(const Axis& u, const Axis& v, const UV& at) {
  return u.speed * std::abs(at.u) + v.speed * std::abs(at.v);
}

/// The rounding of R: that of the coordinates, and that of the parameters unless it is left out.
/// It is summed from the coordinates on, as the levels before the walk through the grain sum it.
double NoiseOf(const Gap& gap, const Axis& u, const Axis& v, const UV& at, bool coordinatesAlone) {
  if (coordinatesAlone) return 2 * kEpsilon * gap.magnitude;
  return 2 * kEpsilon * (gap.magnitude + u.speed * std::abs(at.u) + v.speed * std::abs(at.v));
}

/// Past this ratio of the grain of the parameters to the coordinates, a descent that walks through
/// the grain goes on at the rounding of the coordinates alone. On generated surfaces of parameters
/// within [-2, 3], away from the origin, about which the rounding of the coordinates vanishes, the
/// feet stay below a ratio of 1, and those on the same surfaces with an end span of 1e-6 of their
/// range reach 8e4. Parameters that lie far from 0 pass it without a tiny span: on those surfaces
/// with knots moved 1e3 or 1e5 out, one answer in 20 or 7 moves, most nearer, some up to two grains
/// farther.
constexpr double kCoarseGrain = 1e3;

/// How many times a descent put on a side goes on from there.
constexpr int kMaxRestartsFromSides = 4;

template <class Evaluate>
class Descent {
 public:
  Descent(const Evaluate& evaluate, const UVBox& box, const UV& start, DescentFinish finish,
          DescentRules rules = {})
      : _Evaluate(evaluate),
        _Box(box),
        _At(box.Clamp(start)),
        _Gap(evaluate(_At)),
        _Finish(finish),
        _Grain(rules.grain),
        _Snap(rules.snap) {}

  GapMinimum Run() {
    const Axes last = Walk();
    const UV snapped = Snapped(last);
    if (_Finish == DescentFinish::kOnTheSides) return FinishOnTheSides(snapped);
    if (_Snap == DescentSnap::kByTheMove) return SnappedWithinItsMove(snapped, last.noise);
    return {snapped, _Gap.r.Norm()};
  }

 private:
  struct Axes {
    Axis u;
    Axis v;
    double noise;
  };

  Axes AxesHere() const {
    const Axis u(_Gap, _Gap.du, _Gap.duu, _At.u, _Box.u);
    const Axis v(_Gap, _Gap.dv, _Gap.dvv, _At.v, _Box.v);
    return {u, v, NoiseOf(_Gap, u, v, _At, _IsPastTheGrain)};
  }

  /// Steps until the distance is settled, or no step gains; answers the axes of the last place.
  /// Where the rules walk through a coarse grain, a walk settled within it, or at the end of its
  /// steps, goes on once at the rounding of the coordinates, with steps of its own; one that finds
  /// no step within the grain's ceiling ends there.
  Axes Walk() {
    for (int step = 0, idleSteps = 0;; ++step) {
      const Axes axes = AxesHere();
      const auto& [u, v, noise] = axes;
      const double before = _Gap.r.Norm();
      const bool isOver =
          IsSettled(_Gap, u, v, noise) || step == kMaxSteps || idleSteps == kMaxIdleSteps;
      if (isOver && WalksThroughTheGrain(axes)) {
        step = -1;
        idleSteps = 0;
        continue;
      }
      if (isOver) return axes;
      if (!Move(NewtonStep(u, v, _Gap, noise), before + 2 * noise) &&
          !(_Finish == DescentFinish::kOnTheSides && MoveAlongOneAxis(axes, before + 2 * noise))) {
        return axes;
      }
      idleSteps = _Gap.r.Norm() < before - noise ? 0 : idleSteps + 1;
    }
  }

  /// Whether the walk is to go on at the rounding of the coordinates, which it then does to its
  /// end.
  bool WalksThroughTheGrain(const Axes& axes) {
    if (_Grain != DescentGrain::kWalkedThrough || _IsPastTheGrain) return false;
    _IsPastTheGrain = IsCoarseGrain(GrainOf(axes.u, axes.v, _At), _Gap.magnitude);
    return _IsPastTheGrain;
  }

  UV Snapped(const Axes& axes) const {
    return {SnapToEnd(_At.u, _Box.u, axes.u.speed, axes.noise),
            SnapToEnd(_At.v, _Box.v, axes.v.speed, axes.noise)};
  }

  /// The place on the sides, where its point there lies within the rounding of the last place's,
  /// with its own distance; else the last place.
  GapMinimum SnappedWithinItsMove(const UV& snapped, double noise) const {
    if (snapped == _At) return {_At, _Gap.r.Norm()};
    const Gap there = _Evaluate(snapped);
    if (!((there.r - _Gap.r).Norm() <= 4 * noise)) return {_At, _Gap.r.Norm()};
    return {snapped, there.r.Norm()};
  }

  /// A place that rounding alone keeps off a side is answered on the side, where the distance may
  /// differ by more than the rounding of a parameter whose speed is very large: the descent goes
  /// on from there, along the side, and the nearer of the two places is answered with its own
  /// distance.
  GapMinimum FinishOnTheSides(UV snapped) {
    for (int restart = 0; restart < kMaxRestartsFromSides && snapped != _At; ++restart) {
      const UV held = _At;
      const Gap heldGap = _Gap;
      _At = snapped;
      _Gap = _Evaluate(snapped);
      snapped = Snapped(Walk());
      if (!(_Gap.r.Norm() <= heldGap.r.Norm())) {
        _At = held;
        _Gap = heldGap;
        return {held, heldGap.r.Norm()};
      }
    }
    if (snapped == _At) return {_At, _Gap.r.Norm()};
    const double there = _Evaluate(snapped).r.Norm();
    return there <= _Gap.r.Norm() ? GapMinimum{snapped, there} : GapMinimum{_At, _Gap.r.Norm()};
  }

  /// A step along the free parameter whose gradient is the larger at its speed, else along the
  /// other: where one parameter is settled to its rounding and very much stiffer than the other,
  /// the joint model drowns the other's gradient, though a step along it alone still gains.
  bool MoveAlongOneAxis(const Axes& axes, double ceiling) {
    const auto& [u, v, noise] = axes;
    const auto alone = [](const Axis& axis) {
      return std::clamp(-axis.gradient / axis.Stiffness(), axis.least, axis.most);
    };
    const bool uFirst = std::abs(u.gradient) * v.speed >= std::abs(v.gradient) * u.speed;
    for (const bool alongU : {uFirst, !uFirst}) {
      const Axis& axis = alongU ? u : v;
      if (axis.IsSettled(noise)) continue;
      const double length = alone(axis);
      if (Move(alongU ? UV{length, 0} : UV{0, length}, ceiling)) return true;
    }
    return false;
  }

  /// Takes the step, halved until the distance is within the ceiling. False when none moves.
  bool Move(UV step, double ceiling) {
    for (int halving = 0; halving < kMaxHalvings; ++halving) {
      const UV next = {Advance(_At.u, step.u, _Box.u), Advance(_At.v, step.v, _Box.v)};
      if (next == _At || std::isnan(next.u + next.v)) return false;
      const Gap gap = _Evaluate(next);
      if (Accept(next, gap, ceiling) || BringBack(next, gap, ceiling)) return true;
      step = {0.5 * step.u, 0.5 * step.v};
    }
    return false;
  }

  bool Accept(const UV& at, const Gap& gap, double ceiling) {
    if (!(gap.r.SquareNorm() <= ceiling * ceiling)) return false;  // a NaN gap is no step
    _At = at;
    _Gap = gap;
    return true;
  }

  /// A straight step leaves a narrow curved valley however short it is beside the valley, so that
  /// halving it would crawl along the floor. Newton steps along the longer tangent bring it back
  /// while each at least halves the distance. The part of R across the tangent foretells what a
  /// step can reach, and spares the others an evaluation.
  bool BringBack(UV at, Gap gap, double ceiling) {
    const bool alongU = gap.du.SquareNorm() >= gap.dv.SquareNorm();
    for (;;) {
      const QelMathVector& tangent = alongU ? gap.du : gap.dv;
      const double along = gap.r.Dot(tangent);
      const double acrossSquare = gap.r.SquareNorm() - along * along / tangent.SquareNorm();
      if (!(acrossSquare <= std::max(ceiling * ceiling, 0.25 * gap.r.SquareNorm()))) return false;
      const double shift = -along / tangent.SquareNorm();
      const UV next =
          alongU ? UV{Advance(at.u, shift, _Box.u), at.v} : UV{at.u, Advance(at.v, shift, _Box.v)};
      if (next == at || std::isnan(next.u + next.v)) return false;
      const Gap back = _Evaluate(next);
      if (Accept(next, back, ceiling)) return true;
      if (!(back.r.Norm() <= 0.5 * gap.r.Norm())) return false;
      at = next;
      gap = back;
    }
  }

  const Evaluate& _Evaluate;
  const UVBox& _Box;
  UV _At;
  Gap _Gap;
  DescentFinish _Finish;
  DescentGrain _Grain;
  DescentSnap _Snap;
  bool _IsPastTheGrain = false;  ///< the noise is that of the coordinates alone
};

/// The jet of a curve at the parameter of its last evaluation, to the second derivative.
class KeptJet {
 public:
  const CurveJet& At(const CurveStretch& stretch, double t) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(t);
    if (!_Kept || bits != _Bits) {
      _Jet = stretch.curve.Eval(stretch.span, t, 2);
      _Bits = bits;
      _Kept = true;
    }
    return _Jet;
  }

 private:
  CurveJet _Jet;
  std::uint64_t _Bits = 0;
  bool _Kept = false;
};

}  // namespace

bool IsCoarseGrain(double grain, double magnitude) { return grain > kCoarseGrain * magnitude; }

GapMinimum DescendOnSurface(const QelSurface& surface, const UVBox& box, const QelMathPoint& point,
                            const UV& start, DescentFinish finish, DescentRules rules) {
  const auto evaluate = [&](const UV& at) {
    const SurfaceJet s = EvalSurface(surface, box, at, 2);
    const double magnitude = Magnitude(s.point) + Magnitude(point);
    return Gap{s.point - point, s.du, s.dv, s.duu, s.duv, s.dvv, magnitude};
  };
  return Descent(evaluate, box, start, finish, rules).Run();
}

GapMinimum DescendBetweenCurves(const CurveStretch& first, const CurveStretch& second,
                                const UV& start) {
  // A step that leaves one parameter as it was leaves that curve's jet as it was: the foot of a
  // point of one curve on the other holds the first curve at one parameter throughout.
  KeptJet keptA, keptB;
  const auto evaluate = [&](const UV& at) {
    const CurveJet& a = keptA.At(first, at.u);
    const CurveJet& b = keptB.At(second, at.v);
    const double magnitude = Magnitude(a.point) + Magnitude(b.point);
    return Gap{a.point - b.point, a.d1, -b.d1, a.d2, {}, -b.d2, magnitude};
  };
  const UVBox box = {first.range, second.range};
  return Descent(evaluate, box, start, DescentFinish::kAtTheLastStep).Run();
}

}  // namespace galvorn::analysis
