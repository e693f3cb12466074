// What any surface can tell from samples: the foot of a point and a bounding box.

#include <algorithm>
#include <cmath>
#include <limits>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/global_foot.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/vector_2d.h"
#include "platform/geometry/surface/parameter_range.h"

namespace galvorn {

using namespace surface_range;

namespace {

constexpr int kSeedsPerSide = 8;
constexpr int kBoxCellsPerSide = 8;
constexpr int kMaxNewtonSteps = 50;
constexpr int kMaxHalvings = 30;
constexpr double kSingularRatio = 1e-14;
constexpr double kSearchRounding = 4 * std::numeric_limits<double>::epsilon();

/// Minimises the distance from a point to a surface over its maximal limits.
class FootSearch {
 public:
  FootSearch(const QelSurface& surface, const QelMathPoint& point)
      : _Surface(surface),
        _Point(point),
        _FreeU(FreeRange(Direction::kU)),
        _FreeV(FreeRange(Direction::kV)) {}

  QelSurParam Run() const {
    QelSurParam param = BestSeed();
    for (int i = 0; i < kMaxNewtonSteps && Descend(param); ++i) {
    }
    return param;
  }

 private:
  /// The gradient and the Hessian of half the squared distance.
  struct Quadratic {
    double gu, gv, huu, huv, hvv;
  };

  QelMathInterval FreeRange(Direction direction) const {
    if (PeriodOf(_Surface, direction) > 0) return {-QelMathInfinite, QelMathInfinite};
    return RangeOf(_Surface.GetMaxLimits(), direction);
  }

  QelSurParam Clamped(const QelSurParam& param) const {
    return {_FreeU.Clamp(param.GetU()), _FreeV.Clamp(param.GetV())};
  }

  double DistanceAt(const QelSurParam& param) const {
    return _Surface.EvalPoint(param).DistanceTo(_Point);
  }

  /// A direction without bounds is straight, so no grid covers it but one projection does.
  QelSurParam Slide(const QelSurParam& param, bool alongU, bool alongV) const {
    if (!alongU && !alongV) return param;
    QelSurEvalLocal local;
    _Surface.Eval(param, 1, local);
    const auto shift = [&](const QelMathVector& tangent) {
      const double squaredSpeed = tangent.SquareNorm();
      return squaredSpeed > 0 ? (_Point - local.GetPoint()).Dot(tangent) / squaredSpeed : 0;
    };
    return Clamped(param + (alongV ? QelMathVector2D(0, shift(local.GetDv()))
                                   : QelMathVector2D(shift(local.GetDu()), 0)));
  }

  QelSurParam BestSeed() const {
    const bool unboundedU = IsUnbounded(_Surface, Direction::kU);
    const bool unboundedV = IsUnbounded(_Surface, Direction::kV);
    const QelSurLimits& current = _Surface.GetLimits();
    const QelSurLimits& maximal = _Surface.GetMaxLimits();
    const QelSurLimits seeded = LimitsOf(RangeOf(unboundedU ? current : maximal, Direction::kU),
                                         RangeOf(unboundedV ? current : maximal, Direction::kV));
    QelSurParam best = seeded.GetMiddle();
    double least = DistanceAt(best);
    for (const QelSurLimits& patch : SmoothPatches(_Surface, seeded)) {
      for (int i = 0; i < kSeedsPerSide; ++i) {
        for (int j = 0; j < kSeedsPerSide; ++j) {
          const QelSurParam onGrid((i + 0.5) / kSeedsPerSide, (j + 0.5) / kSeedsPerSide, patch);
          const QelSurParam seed = Slide(onGrid, unboundedU, unboundedV);
          const double distance = DistanceAt(seed);
          if (distance < least) least = distance, best = seed;
        }
      }
    }
    return best;
  }

  /// Where the true Hessian is not positive, its first-order part stands in.
  static Quadratic Model(const QelSurEvalLocal& s, const QelMathVector& gap) {
    const Quadratic firstOrder{gap.Dot(s.GetDu()), gap.Dot(s.GetDv()), s.GetDu().SquareNorm(),
                               s.GetDu().Dot(s.GetDv()), s.GetDv().SquareNorm()};
    Quadratic full = firstOrder;
    full.huu += gap.Dot(s.GetDuu());
    full.huv += gap.Dot(s.GetDuv());
    full.hvv += gap.Dot(s.GetDvv());
    return full.huu > 0 && full.huu * full.hvv > full.huv * full.huv ? full : firstOrder;
  }

  /// A coordinate that presses against its border stays there.
  QelMathVector2D NewtonStep(const QelSurParam& param, const Quadratic& q) const {
    const auto presses = [](const QelMathInterval& range, double t, double slope) {
      return slope > 0 ? t <= range.GetStart() : t >= range.GetEnd();
    };
    const bool moveU = q.huu > 0 && !presses(_FreeU, param.GetU(), q.gu);
    const bool moveV = q.hvv > 0 && !presses(_FreeV, param.GetV(), q.gv);
    const double determinant = q.huu * q.hvv - q.huv * q.huv;
    if (moveU && moveV && determinant > kSingularRatio * q.huu * q.hvv) {
      const QelMathVector2D step((q.huv * q.gv - q.hvv * q.gu) / determinant,
                                 (q.huv * q.gu - q.huu * q.gv) / determinant);
      if (!presses(_FreeU, param.GetU(), -step.GetX()) &&
          !presses(_FreeV, param.GetV(), -step.GetY())) {
        return step;
      }
    }
    return {moveU ? -q.gu / q.huu : 0, moveV ? -q.gv / q.hvv : 0};
  }

  /// Takes one step, halved until it comes no farther. False once it has converged or stalls.
  bool Descend(QelSurParam& param) const {
    QelSurEvalLocal local;
    _Surface.Eval(param, 2, local);
    const QelMathVector gap = local.GetPoint() - _Point;
    const double noise = kSearchRounding * (QelMathVector(_Point).Norm() + gap.Norm());
    QelMathVector2D step = NewtonStep(param, Model(local, gap));
    for (int i = 0; i < kMaxHalvings; ++i, step = step * 0.5) {
      const QelSurParam next = Clamped(param + step);
      const QelMathPoint reached = _Surface.EvalPoint(next);
      if (reached.DistanceTo(_Point) <= gap.Norm() + noise) {
        param = next;
        return reached.DistanceTo(local.GetPoint()) > noise;
      }
    }
    return false;
  }

  const QelSurface& _Surface;
  QelMathPoint _Point;
  QelMathInterval _FreeU;
  QelMathInterval _FreeV;
};

/// The box of a grid, grown by twice the bound (hu^2 |Suu| + hv^2 |Svv|) / 8 on the distance from
/// the bilinear cells, since the second derivatives are only sampled.
QelMathBox BoxOfPatch(const QelSurface& surface, const QelSurLimits& patch) {
  QelMathBox box;
  double bendU = 0;
  double bendV = 0;
  QelSurEvalLocal local;
  for (int i = 0; i <= kBoxCellsPerSide; ++i) {
    for (int j = 0; j <= kBoxCellsPerSide; ++j) {
      surface.Eval({1.0 * i / kBoxCellsPerSide, 1.0 * j / kBoxCellsPerSide, patch}, 2, local);
      box.AddInside(local.GetPoint());
      bendU = std::max(bendU, local.GetDuu().Norm());
      bendV = std::max(bendV, local.GetDvv().Norm());
    }
  }
  const QelMathVector2D cell = (patch.GetHigh() - patch.GetLow()) / kBoxCellsPerSide;
  box.Inflate((cell.GetX() * cell.GetX() * bendU + cell.GetY() * cell.GetY() * bendV) / 4);
  return box;
}

}  // namespace

QelSurParam QelSurface::FindFoot(const QelMathPoint& point) const {
  const QelSurParam foot = FootSearch(*this, point).Run();
  const double resolution = GetTolerance()->GetResolution();
  if (EvalPoint(foot).DistanceTo(point) <= resolution) return foot;

  // Newton's start may lie on another sheet of a fold, or at a collapsed edge, and a point of the
  // surface still has its foot: the global search finds it, first within the current limits. A
  // point away from the box needs no search, and a direction without bounds spans the model size,
  // which no search covers.
  QelSurParam found;
  const auto findWithin = [&](const QelSurLimits& limits) {
    return GetBoundingBox(limits).DistanceTo(point) <= resolution &&
           QelFindFootWithin(*this, limits, point, resolution, found);
  };
  if (findWithin(_Limits)) return found;
  const bool isBounded = !IsUnbounded(*this, Direction::kU) && !IsUnbounded(*this, Direction::kV);
  if (isBounded && _MaxLimits != _Limits && findWithin(_MaxLimits)) return found;
  return foot;
}

bool QelSurface::GetParam(const QelMathPoint& point, QelSurParam& param) const {
  const QelSurParam foot = GetBasicSurface()->FindFoot(point);
  const QelSurParam middle = _Limits.GetMiddle();
  param = CreateParam(NearestTurn(foot.GetU(), GetPeriodU(), middle.GetU()),
                      NearestTurn(foot.GetV(), GetPeriodV(), middle.GetV()));
  return EvalPoint(param).DistanceTo(point) <= GetTolerance()->GetResolution();
}

QelMathBox QelSurface::GetBoundingBox(const QelSurLimits& limits) const {
  QelMathBox box;
  if (limits.IsEmpty()) return box;
  for (const QelSurLimits& patch : SmoothPatches(*this, limits)) {
    box.AddInside(BoxOfPatch(*this, patch));
  }
  return box;
}

}  // namespace galvorn
