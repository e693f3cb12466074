#include "sweep_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/operator/bi_rail_sweep.h"
#include "galvorn/sweep/operator/canonic_profile_sweep.h"
#include "galvorn/sweep/operator/curve_curve_sweep.h"
#include "galvorn/sweep/operator/curve_unspecified_sweep.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "support/curve_checks.h"
#include "support/curve_families.h"
#include "support/enum_names.h"

namespace galvorn::test::sweeps {

/// The least radius of curvature of a chain, from 400 samples of each curve's derivatives.
double LeastCurvatureRadius(const QelFrFCompositeCurve& chain) {
  double most = 0;
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    const QelCurve* curve = chain.GetCurve(c);
    const QelCrvLimits limits = chain.GetCurveLimits(c);
    for (int i = 0; i <= 400; ++i) {
      const QelCrvParam t(i / 400.0, limits);
      const QelMathVector d1 = curve->EvalFirstDeriv(t), d2 = curve->EvalSecondDeriv(t);
      const double speed = d1.Norm();
      if (speed > 0) most = std::max(most, d1.Cross(d2).Norm() / (speed * speed * speed));
    }
  }
  return most > 0 ? 1 / most : INFINITY;
}

// ---- Measures ----

namespace {

/// The point and the derivatives up to `order` of a curve at t, by one evaluation: each has the
/// bits of its own evaluation, whose rows below the highest are the same sums.
QelCrvDerivatives DerivativesAt(const QelCurve& curve, double t, int order) {
  QelCrvDerivatives values;
  curve.EvalDerivatives(QelCrvParam(t), order, values);
  return values;
}

}  // namespace

/// The surfaces of a sweep's extruded pieces.
std::vector<QelSurface*> Surfaces(QelGeneralizedSweepSurface& sweep) {
  std::vector<QelSurface*> surfaces;
  sweep.BeginningExtrudedSweep();
  while (sweep.NextExtrudedSweep()) {
    for (int i = 0; i < sweep.GetNumberOfExtrudedSurfaces(); ++i)
      surfaces.push_back(sweep.GetExtrudedSurfaces()[i]->GetExtrudedSurface());
  }
  return surfaces;
}

/// The distance from a point to the nearest surface.
double PointToSurfaces(const QelGeoFactory& factory, const QelMathPoint& point,
                       const std::vector<QelSurface*>& surfaces) {
  double best = INFINITY;
  for (const QelSurface* surface : surfaces) {
    std::unique_ptr<QelDistanceMinPtSur> distance(
        QelCreateDistanceMin(&factory, nullptr, point, surface));
    if (distance->HasSolution()) best = std::min(best, distance->GetDistance());
  }
  return best;
}

namespace {

/// One nearest-point operator a surface, moved from point to point.
class NearestOnSurfaces {
 public:
  NearestOnSurfaces(const QelGeoFactory& factory, const std::vector<QelSurface*>& surfaces) {
    for (const QelSurface* surface : surfaces)
      _Operators.emplace_back(
          QelCreateDistanceMin(&factory, nullptr, QelMathPoint(0, 0, 0), surface));
  }
  /// The operator of surface i, run at the point.
  QelDistanceMinPtSur& At(size_t i, const QelMathPoint& point) {
    _Operators[i]->SetPoint(point);
    _Operators[i]->Run();
    return *_Operators[i];
  }
  /// The distance to the nearest surface.
  double Distance(const QelMathPoint& point) {
    double best = INFINITY;
    for (size_t i = 0; i < _Operators.size(); ++i) {
      const QelDistanceMinPtSur& nearest = At(i, point);
      if (nearest.HasSolution()) best = std::min(best, nearest.GetDistance());
    }
    return best;
  }

 private:
  std::vector<std::unique_ptr<QelDistanceMinPtSur>> _Operators;
};

}  // namespace

/// The largest distance from the points of each curve of the chain to the nearest surface: at
/// `count` even ratios of its limits, the three highest local peaks climbed between their
/// neighbours. The samples alone miss peaks narrower than their step, where a fit crowds its knots
/// round a fast turn: 41 of them read 2.03e-6 where the companion of a quadratic lies 1.58e-5 from
/// its ruled surface.
double ChainToSurfaces(const QelGeoFactory& factory, const QelFrFCompositeCurve& chain,
                       const std::vector<QelSurface*>& surfaces, int count) {
  NearestOnSurfaces nearest(factory, surfaces);
  double worst = 0;
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    const QelCurve* curve = chain.GetCurve(c);
    const QelCrvLimits limits = chain.GetCurveLimits(c);
    const auto distanceAt = [&](double ratio) {
      return nearest.Distance(curve->EvalPoint(QelCrvParam(ratio, limits)));
    };
    std::vector<double> ratios, distances;
    for (int i = 0; i < count; ++i) {
      ratios.push_back(i / (count - 1.0));
      distances.push_back(distanceAt(ratios.back()));
    }
    worst = std::max(worst, ClimbedMaximum(ratios, distances, distanceAt, 3, 20));
  }
  return worst;
}

ArcLengthShare::ArcLengthShare(const QelFrFCompositeCurve& chain) {
  double length = 0;
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    const QelCurve* curve = chain.GetCurve(c);
    const double low = chain.GetCurveLimits(c).GetLow().GetParam();
    const double high = chain.GetCurveLimits(c).GetHigh().GetParam();
    _Curves.push_back(curve);
    // The steps end at the knots too: a curve only C1 at a knot has a kink in its speed's slope
    // there, which a Gauss-Legendre step across it integrates no better than the trapezoid rule.
    std::vector<double> ends;
    for (int i = 1; i <= kSteps; ++i)
      ends.push_back(i == kSteps ? high : low + (high - low) * i / kSteps);
    if (const QelKnotVector* knotVector = curve->GetKnotVector()) {
      const QelKnotVector& knots = *knotVector;
      const double period = knots.IsPeriodic() ? knots.GetLastKnot() - knots.GetFirstKnot() : 0;
      for (int k = 0; k < knots.GetNumberOfKnots(); ++k) {
        for (int shift = period > 0 ? -2 : 0; shift <= (period > 0 ? 2 : 0); ++shift) {
          const double knot = knots.GetKnots()[k] + shift * period;
          if (knot > std::min(low, high) && knot < std::max(low, high)) ends.push_back(knot);
        }
      }
    }
    std::sort(ends.begin(), ends.end(),
              [&](double a, double b) { return high > low ? a < b : a > b; });
    std::vector<std::pair<double, double>> table = {{low, length}};
    for (const double t1 : ends) {
      length += Length(*curve, table.back().first, t1);
      table.push_back({t1, length});
    }
    _Tables.push_back(std::move(table));
  }
  _Length = length;
}

double ArcLengthShare::At(int curve, double t) const {
  const auto& table = _Tables[curve];
  const bool rising = table.back().first > table.front().first;
  const auto below = [&](const std::pair<double, double>& entry, double value) {
    return rising ? entry.first < value : entry.first > value;
  };
  auto it = std::lower_bound(table.begin(), table.end(), t, below);
  if (it == table.begin()) return it->second / _Length;
  if (it == table.end()) return table.back().second / _Length;
  const auto& [t0, s0] = *(it - 1);
  return (s0 + Length(*_Curves[curve], t0, t)) / _Length;
}

double ArcLengthShare::Length(const QelCurve& curve, double t0, double t1) {
  const double half = (t1 - t0) / 2, middle = (t0 + t1) / 2;
  const double node = half * std::sqrt(0.6);
  const auto speed = [&](double t) { return curve.EvalFirstDeriv(QelCrvParam(t)).Norm(); };
  return half * (5 * speed(middle - node) + 8 * speed(middle) + 5 * speed(middle + node)) / 9;
}

namespace {

/// |distance to the centre - radius| at a point, the radius read at the arc-length share of the
/// nearest point of the centre.
double RadiusDeviationAt(const ChainLocator& onCentre, const QelFrFCompositeCurve& centre,
                         const ArcLengthShare& share, const std::function<double(double)>& radius,
                         const QelMathPoint& point) {
  double best = INFINITY;
  const ChainPlace nearest = onCentre.Nearest(point, &best);
  const int bestCurve = nearest.curve;
  double bestParam = nearest.t;
  // The nearest point's parameter is as loose as a minimum is flat, and where the radius grows it
  // matters: the station is the one whose normal plane holds the point, refined by Newton steps.
  // A step that leaves the nearest point's well (a folded pipe) is not taken.
  const QelCurve& curve = *centre.GetCurve(bestCurve);
  double station = bestParam;
  for (int step = 0; step < 4; ++step) {
    const QelCrvDerivatives at = DerivativesAt(curve, station, 2);
    const QelMathVector &d1 = at[1], &d2 = at[2];
    const QelMathVector off = point - QelMathPoint(at[0]);
    const double slope = off.Dot(d2) - d1.Dot(d1);
    if (slope == 0) break;
    station -= off.Dot(d1) / slope;
  }
  const double atStation = (point - curve.EvalPoint(QelCrvParam(station))).Norm();
  if (std::fabs(atStation - best) <= 1e-6 * best) {
    best = atStation;
    bestParam = station;
  }
  return std::fabs(best - radius(share.At(bestCurve, bestParam)));
}

/// The largest radius deviation over a grid of each surface and at the given points.
double PipeRadiusDeviation(const QelGeoFactory& factory, const QelFrFCompositeCurve& centre,
                           const std::function<double(double)>& radius,
                           const std::vector<QelSurface*>& surfaces,
                           const std::vector<QelMathPoint>& points) {
  const ArcLengthShare share(centre);
  const ChainLocator onCentre(factory, centre);
  double worst = 0;
  for (const QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    constexpr int kAlong = 60, kAround = 24;
    for (int i = 0; i <= kAlong; ++i) {
      for (int j = 0; j <= kAround; ++j) {
        const QelMathPoint point = surface->EvalPoint(
            QelSurParam(u0 + (u1 - u0) * i / kAlong, v0 + (v1 - v0) * j / kAround));
        worst = std::max(worst, RadiusDeviationAt(onCentre, centre, share, radius, point));
      }
    }
  }
  for (const QelMathPoint& point : points)
    worst = std::max(worst, RadiusDeviationAt(onCentre, centre, share, radius, point));
  return worst;
}

/// The largest distance from the exact pipe to the surfaces: from points round the circle of the
/// radius law in the normal plane at stations of each curve of the centre. What the surfaces
/// leave uncovered, along the centre or round it, is measured here; their points' own distance
/// from the pipe cannot see it.
double PipeCoverage(const QelGeoFactory& factory, const QelFrFCompositeCurve& centre,
                    const std::function<double(double)>& radius,
                    const std::vector<QelSurface*>& surfaces) {
  constexpr int kStations = 24, kRound = 12;
  const ArcLengthShare share(centre);
  NearestOnSurfaces nearest(factory, surfaces);
  double worst = 0;
  for (int c = 0; c < centre.GetNumberOfCurves(); ++c) {
    const QelCurve& curve = *centre.GetCurve(c);
    const QelCrvLimits limits = centre.GetCurveLimits(c);
    for (int i = 0; i <= kStations; ++i) {
      const QelCrvParam t(static_cast<double>(i) / kStations, limits);
      const QelMathVector tangent = curve.EvalFirstDeriv(t).Normalized();
      const QelMathVector first =
          (std::fabs(tangent.GetX()) < 0.9 ? QelMathVector(1, 0, 0) : QelMathVector(0, 1, 0))
              .Cross(tangent)
              .Normalized();
      const QelMathVector second = tangent.Cross(first);
      const QelMathVector centrePoint(curve.EvalPoint(t));
      const double r = radius(share.At(c, t.GetParam()));
      for (int j = 0; j < kRound; ++j) {
        const double angle = 2 * QelPI * j / kRound;
        const QelMathPoint onPipe(centrePoint +
                                  (first * std::cos(angle) + second * std::sin(angle)) * r);
        worst = std::max(worst, nearest.Distance(onPipe));
      }
    }
  }
  return worst;
}

}  // namespace

namespace {

/// The nearest place of one curve of the chain to a point, and its distance.
ChainPlace NearestOnCurve(const QelGeoFactory& factory, const QelFrFCompositeCurve& chain, int c,
                          const QelMathPoint& point, double& distance) {
  std::unique_ptr<QelDistanceMinPtCrv> nearest(
      QelCreateDistanceMin(&factory, nullptr, point, chain.GetCurve(c)));
  nearest->SetLimits(chain.GetCurveLimits(c));
  nearest->Run();
  distance = nearest->GetDistance();
  return {c, nearest->GetCrvParam().GetParam()};
}

}  // namespace

/// The nearest place of the chain to a point.
ChainPlace NearestOnChain(const QelGeoFactory& factory, const QelFrFCompositeCurve& chain,
                          const QelMathPoint& point) {
  ChainPlace place;
  double best = INFINITY;
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    double distance = INFINITY;
    const ChainPlace there = NearestOnCurve(factory, chain, c, point, distance);
    if (distance < best) {
      best = distance;
      place = there;
    }
  }
  return place;
}

ChainLocator::ChainLocator(const QelGeoFactory& factory, const QelFrFCompositeCurve& chain) {
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    _Operators.emplace_back(
        QelCreateDistanceMin(&factory, nullptr, QelMathPoint(0, 0, 0), chain.GetCurve(c)));
    _Operators.back()->SetLimits(chain.GetCurveLimits(c));
  }
}

ChainLocator::~ChainLocator() = default;
ChainLocator::ChainLocator(ChainLocator&&) noexcept = default;

ChainPlace ChainLocator::Nearest(const QelMathPoint& point, double* distance) const {
  ChainPlace place;
  double best = INFINITY;
  for (size_t c = 0; c < _Operators.size(); ++c) {
    QelDistanceMinPtCrv& nearest = *_Operators[c];
    nearest.SetPoint(point);
    nearest.Run();
    if (nearest.GetDistance() < best) {
      best = nearest.GetDistance();
      place = {static_cast<int>(c), nearest.GetCrvParam().GetParam()};
    }
  }
  if (distance) *distance = best;
  return place;
}

namespace {

/// Newton steps for the parameter of a curve in the plane through `origin` normal to `normal`,
/// kept within [low, high]; whether they reach the plane to rounding. A step that leaves the
/// parameter as it was, to the bit, ends them: every step left would repeat it.
bool StepIntoPlane(const QelCurve& curve, double low, double high, const QelMathPoint& origin,
                   const QelMathVector& normal, double& t) {
  double off = INFINITY;
  for (int step = 0; step < 30; ++step) {
    const QelCrvDerivatives at = DerivativesAt(curve, t, 1);
    off = (QelMathPoint(at[0]) - origin).Dot(normal);
    const double speed = at[1].Dot(normal);
    if (speed == 0) break;
    const double next = std::clamp(t - off / speed, low, high);
    if (std::bit_cast<std::uint64_t>(next) == std::bit_cast<std::uint64_t>(t)) break;
    t = next;
  }
  const double size = std::max(1.0, (QelMathVector(origin)).Norm());
  return std::fabs(off) <= 1e-11 * size;
}

}  // namespace

/// The place of a chain in the plane through `origin` normal to `normal`: by Newton steps from
/// `place` when they reach it on that curve, else from the chain's nearest place to `origin`.
void InPlane(const QelGeoFactory& factory, const QelFrFCompositeCurve& chain,
             const QelMathPoint& origin, const QelMathVector& normal, bool warm, ChainPlace& place,
             const ChainLocator* locator) {
  const auto step = [&](ChainPlace& at) {
    const QelCrvLimits limits = chain.GetCurveLimits(at.curve);
    const double low = std::min(limits.GetLow().GetParam(), limits.GetHigh().GetParam());
    const double high = std::max(limits.GetLow().GetParam(), limits.GetHigh().GetParam());
    return StepIntoPlane(*chain.GetCurve(at.curve), low, high, origin, normal, at.t);
  };
  for (int attempt = warm ? 0 : 1; attempt < 2; ++attempt) {
    if (attempt == 1)
      place = locator ? locator->Nearest(origin) : NearestOnChain(factory, chain, origin);
    if (step(place)) return;
  }
  // The steps stop at the end of a curve: where the place lies past it, beyond the seam of a
  // closed chain or on the next curve, each curve is stepped from its own nearest place and from
  // both its ends, and the place in the plane nearest the origin kept.
  double best = INFINITY;
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    double distance = INFINITY;
    const QelCrvLimits limits = chain.GetCurveLimits(c);
    for (ChainPlace there :
         {NearestOnCurve(factory, chain, c, origin, distance),
          ChainPlace{c, limits.GetLow().GetParam()}, ChainPlace{c, limits.GetHigh().GetParam()}}) {
      if (!step(there)) continue;
      distance = (chain.GetCurve(c)->EvalPoint(QelCrvParam(there.t)) - origin).Norm();
      if (distance < best) {
        best = distance;
        place = there;
      }
    }
  }
}

/// The distance from a point to the circle of `radius` about `centre` in the plane normal to
/// `normal` (a unit vector).
double ToCircle(const QelMathPoint& point, const QelMathPoint& centre, const QelMathVector& normal,
                double radius) {
  const QelMathVector off = point - centre;
  const double height = off.Dot(normal);
  const double across = (off - normal * height).Norm();
  return std::hypot(height, across - radius);
}

namespace {

/// The largest distance from a grid of each surface to the revolution of the row's profile about
/// its axis, measured in the half plane through the axis: from the point's (distance to the axis,
/// height along it) to the profile's, a polyline of 400 chords a curve (their sag stays below a
/// hundredth of the tolerances the tests ask).
double RevolutionDeviation(const Row& row, const std::vector<QelSurface*>& surfaces) {
  const QelMathVector axis = row.axisDirection.Normalized();
  const auto meridian = [&](const QelMathPoint& point) {
    const QelMathVector off = point - row.axisPoint;
    const double height = off.Dot(axis);
    return std::pair<double, double>((off - axis * height).Norm(), height);
  };
  std::vector<std::pair<double, double>> profile;
  const QelFrFCompositeCurve& chain = *row.profiles[0];
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    const QelCrvLimits limits = chain.GetCurveLimits(c);
    for (int i = 0; i <= 400; ++i)
      profile.push_back(meridian(chain.GetCurve(c)->EvalPoint(QelCrvParam(i / 400.0, limits))));
  }
  double worst = 0;
  for (const QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    constexpr int kAlong = 20, kAround = 16;
    for (int i = 0; i <= kAlong; ++i) {
      for (int j = 0; j <= kAround; ++j) {
        const auto [r, h] = meridian(surface->EvalPoint(
            QelSurParam(u0 + (u1 - u0) * i / kAlong, v0 + (v1 - v0) * j / kAround)));
        double best = INFINITY;
        for (size_t k = 1; k < profile.size(); ++k) {
          const auto [r0, h0] = profile[k - 1];
          const auto [r1, h1] = profile[k];
          const double dr = r1 - r0, dh = h1 - h0, length = dr * dr + dh * dh;
          const double share =
              length > 0 ? std::clamp(((r - r0) * dr + (h - h0) * dh) / length, 0.0, 1.0) : 0.0;
          best = std::min(best, std::hypot(r - r0 - share * dr, h - h0 - share * dh));
        }
        worst = std::max(worst, best);
      }
    }
  }
  return worst;
}

/// The distance from a point of the plane through `origin` normal to `normal` (a unit vector)
/// to the conic through five points of that plane: the conic a x^2 + b xy + c y^2 + d x + e y = 1
/// in coordinates about the origin, which must not lie on it; the distance to first order,
/// |Q| / |grad Q|, beside the height above the plane.
double ToConic(const QelMathPoint& point, const std::vector<QelMathPoint>& through,
               const QelMathPoint& origin, const QelMathVector& normal) {
  const QelMathVector e1 =
      (std::fabs(normal.GetX()) < 0.9 ? QelMathVector(1, 0, 0) : QelMathVector(0, 1, 0))
          .Cross(normal)
          .Normalized();
  const QelMathVector e2 = normal.Cross(e1);
  double system[5][6];
  for (int i = 0; i < 5; ++i) {
    const double x = (through[i] - origin).Dot(e1), y = (through[i] - origin).Dot(e2);
    const double row[6] = {x * x, x * y, y * y, x, y, 1};
    std::copy(row, row + 6, system[i]);
  }
  // Gaussian elimination with partial pivoting on the 5 x 5 system and its right-hand side.
  for (int k = 0; k < 5; ++k) {
    int pivot = k;
    for (int i = k + 1; i < 5; ++i)
      if (std::fabs(system[i][k]) > std::fabs(system[pivot][k])) pivot = i;
    std::swap(system[k], system[pivot]);
    for (int i = k + 1; i < 5; ++i) {
      const double factor = system[i][k] / system[k][k];
      for (int j = k; j < 6; ++j) system[i][j] -= factor * system[k][j];
    }
  }
  double c[5];
  for (int k = 4; k >= 0; --k) {
    double sum = system[k][5];
    for (int j = k + 1; j < 5; ++j) sum -= system[k][j] * c[j];
    c[k] = sum / system[k][k];
  }
  const QelMathVector off = point - origin;
  const double x = off.Dot(e1), y = off.Dot(e2), height = off.Dot(normal);
  const double value = c[0] * x * x + c[1] * x * y + c[2] * y * y + c[3] * x + c[4] * y - 1;
  const double gx = 2 * c[0] * x + c[1] * y + c[3], gy = c[1] * x + 2 * c[2] * y + c[4];
  return std::hypot(height, value / std::hypot(gx, gy));
}

/// The places along a surface where its sections are measured: `along` even steps over its range,
/// and a quarter, a half and three quarters of each of its knot spans along, where a short span
/// between close knots can hold what the even steps pass over.
std::vector<double> SectionStations(const QelSurface& surface, int along) {
  double u0, v0, u1, v1;
  surface.GetLimits().GetExtremities(u0, v0, u1, v1);
  std::vector<double> stations;
  for (int i = 0; i <= along; ++i) stations.push_back(u0 + (u1 - u0) * i / along);
  if (const QelKnotVector* knots = surface.GetKnotVectorU()) {
    for (int k = 0; k + 1 < knots->GetNumberOfKnots(); ++k) {
      const double a = std::max(u0, knots->GetKnots()[k]),
                   b = std::min(u1, knots->GetKnots()[k + 1]);
      if (!(b > a)) continue;
      for (const double share : {0.25, 0.5, 0.75}) stations.push_back(a + (b - a) * share);
    }
  }
  std::sort(stations.begin(), stations.end());
  return stations;
}

/// The largest distance from a grid of each surface to the exact section it stands for, at the
/// place of the spine (of the first guide for a circle) whose normal plane holds the point: the
/// circle through the guides there, or of the radius law through the first two, or the conic
/// through five.
double SectionDeviation(const QelGeoFactory& factory, const Row& row,
                        const std::vector<QelSurface*>& surfaces) {
  const bool conic = row.frontEnd == FrontEnd::kConicThroughGuides;
  const QelFrFCompositeCurve& spine = conic ? *row.spine : *row.guides[0];
  const ArcLengthShare share(spine);
  double worst = 0;
  const ChainLocator onSpine(factory, spine);
  std::vector<ChainLocator> onGuides;
  for (const QelChainRef& guide : row.guides) onGuides.emplace_back(factory, *guide);
  ChainPlace station;
  std::vector<ChainPlace> places(row.guides.size());
  for (const QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    const int around = 12 * row.sectionDensity;
    for (const double u : SectionStations(*surface, 24 * row.sectionDensity)) {
      for (int j = 0; j <= around; ++j) {
        const QelMathPoint point = surface->EvalPoint(QelSurParam(u, v0 + (v1 - v0) * j / around));
        // The station of the spine whose normal plane holds the point: from the last point's
        // along an iso line, else from the nearest place. A step that leaves it as it was, to
        // the bit, ends the steps: every step left would repeat it.
        const bool warm = j > 0;
        if (!warm) station = onSpine.Nearest(point);
        const QelCurve& curve = *spine.GetCurve(station.curve);
        for (int step = 0; step < 30; ++step) {
          const QelCrvDerivatives at = DerivativesAt(curve, station.t, 2);
          const QelMathVector &d1 = at[1], &d2 = at[2];
          const QelMathVector off = point - QelMathPoint(at[0]);
          const double slope = off.Dot(d2) - d1.Dot(d1);
          if (slope == 0) break;
          const double next = station.t - off.Dot(d1) / slope;
          if (std::bit_cast<std::uint64_t>(next) == std::bit_cast<std::uint64_t>(station.t)) break;
          station.t = next;
        }
        const QelCrvDerivatives at = DerivativesAt(curve, station.t, 1);
        const QelMathPoint origin(at[0]);
        const QelMathVector normal = at[1].Normalized();
        std::vector<QelMathPoint> through;
        if (!conic) through.push_back(origin);
        for (size_t g = conic ? 0 : 1; g < row.guides.size(); ++g) {
          InPlane(factory, *row.guides[g], origin, normal, warm, places[g], &onGuides[g]);
          through.push_back(
              row.guides[g]->GetCurve(places[g].curve)->EvalPoint(QelCrvParam(places[g].t)));
        }
        double deviation = INFINITY;
        if (conic) {
          deviation = ToConic(point, through, origin, normal);
        } else if (through.size() == 3) {
          // The circle through three points a, b about c: c + ((|a|^2 b - |b|^2 a) x (a x b)) /
          // (2 |a x b|^2) with a and b taken from the third point.
          const QelMathVector a = through[0] - through[2], b = through[1] - through[2];
          const QelMathVector axb = a.Cross(b);
          const QelMathPoint centre(QelMathVector(through[2]) +
                                    (b * a.Dot(a) - a * b.Dot(b)).Cross(axb) / (2 * axb.Dot(axb)));
          deviation = ToCircle(point, centre, axb.Normalized(), (through[0] - centre).Norm());
        } else {
          // Either circle of the radius through both points, in the plane normal to the spine.
          const double w = share.At(station.curve, station.t);
          const double radius = row.radiusStart + (row.radiusEnd - row.radiusStart) *
                                                      (row.smoothLaw ? w * w * (3 - 2 * w) : w);
          const QelMathVector chord = through[1] - through[0];
          const double half = chord.Norm() / 2;
          const double rise = std::sqrt(std::max(0.0, radius * radius - half * half));
          const QelMathVector side = normal.Cross(chord).Normalized();
          const QelMathVector middle = (QelMathVector(through[0]) + QelMathVector(through[1])) / 2;
          for (const double sign : {-1.0, 1.0})
            deviation = std::min(
                deviation,
                ToCircle(point, QelMathPoint(middle + side * (sign * rise)), normal, radius));
        }
        worst = std::max(worst, deviation);
      }
    }
  }
  return worst;
}

}  // namespace

// ---- The generated rows ----

namespace {
constexpr auto kFrontEndNames = NamesOf<FrontEnd>(
    "canonic-profile pipe", "canonic-profile ruled", "curve-unspecified", "canonic curve-unspec",
    "curve-curve", "bi-rail", "circle through three", "circle of a radius", "conic through five");
static_assert(kFrontEndNames.Covers(FrontEnd::kConicThroughGuides));
}  // namespace

const char* Name(FrontEnd frontEnd) { return kFrontEndNames(frontEnd); }

Row MakeRow(std::string what, FrontEnd frontEnd, double tolerance) {
  Row row;
  row.what = std::move(what);
  row.frontEnd = frontEnd;
  row.tolerance = tolerance;
  return row;
}

/// The largest deviation that a sweep's checker reports over its guides and profiles.
double Reported(const QelGeoFactory& factory, QelGeneralizedSweepSurface& sweep, int guides,
                int profiles, Claimed& claimed, bool& warned) {
  std::unique_ptr<QelFrFSweepChecker> checker(sweep.GetSweepChecker());
  if (!checker) return -1;
  checker->ActivateGuideMaxDeviation(1);
  checker->ActivateProfileMaxDeviation(1);
  checker->Run();
  // The external diagnosis reads the deviations just measured; it warns only with the continuity
  // analysis asked, which it does not need.
  checker->ActivateInternalDeviations(1);
  const QelFrFSweepChecker_Diagnostic diagnosis = checker->GetDiagnosisOfExternalAnalysis();
  warned = diagnosis == kGuideDeviation || diagnosis == kProfileDeviation;
  double reported = 0;
  const auto take = [&](QelTransitionDeviationResult& report,
                        QelTransitionPositionResult& positions) {
    if (positions.points[0]) claimed.onCurves.push_back(positions.points[0]->GetMathPoint());
    if (positions.points[1]) claimed.onSurfaces.push_back(positions.points[1]->GetMathPoint());
    for (QelPoint* point : positions.points)
      if (point) factory.Remove(point);
    reported = std::max(reported, report.distance);
  };
  for (int g = 0; g < std::min(guides, checker->GetNumberOfGuides()); ++g) {
    QelTransitionDeviationResult report;
    QelTransitionPositionResult positions;
    checker->GetMaxDevOnGuide(g, 0, report, positions);
    take(report, positions);
  }
  for (int p = 0; p < profiles; ++p) {
    QelTransitionDeviationResult report;
    QelTransitionPositionResult positions;
    checker->GetMaxDevOnProfile(p, 0, report, positions);
    take(report, positions);
  }
  return reported;
}

namespace {

/// A row's sweep, made and set up but not run, with the law it was given and how many guides
/// its checker measures.
struct MadeSweep {
  std::unique_ptr<QelGeneralizedSweepSurface> sweep;
  QelLaw* law = nullptr;  // in the factory, removed by the caller
  int guides = 0;
};

/// The row's radius law: linear, or the S-shaped cubic with level ends.
QelLaw* RadiusLaw(const QelGeoFactory& factory, const Row& row) {
  if (row.smoothLaw) return factory.CreateSTypeLaw(0, row.radiusStart, 1, 1, row.radiusEnd, 1);
  return factory.CreateLinearLaw(0, row.radiusStart, 1, row.radiusEnd);
}

MadeSweep MakeSweep(QelGeoFactory& factory, const Row& row) {
  MadeSweep made;
  switch (row.frontEnd) {
    case FrontEnd::kPipe: {
      std::unique_ptr<QelCanonicProfileSweep> pipe(
          CreateCanonicProfileSweep(&factory, row.spine.Get(), 2, nullptr, 0, QelSkillAdvanced));
      pipe->SetCenterCurve(row.spine.Get());
      made.law = RadiusLaw(factory, row);
      pipe->SetFirstValueLaw(made.law);
      made.sweep = std::move(pipe);
      made.guides = 1;
      break;
    }
    case FrontEnd::kSegment: {
      QelFrFCompositeCurve* g[] = {row.guides[0].Get(), row.guides[1].Get()};
      made.sweep.reset(
          CreateCanonicProfileSweep(&factory, row.guides[0].Get(), 1, g, 2, QelSkillAdvanced));
      made.guides = 2;
      break;
    }
    case FrontEnd::kCurveUnspecified: {
      std::unique_ptr<QelCrvUnspecSweep> single(CreateCrvUnspecSweep(
          &factory, row.spine.Get(), row.profiles[0].Get(), row.positioningMode, QelSkillAdvanced));
      if (row.scaling != 0) {
        if (row.smoothLaw)
          made.law = factory.CreateSTypeLaw(0, 1, 1, 1, 1 + row.scaling, 1);
        else
          made.law = factory.CreateLinearLaw(0, 1, 1, 1 + row.scaling);
        single->SetScalingLaw(made.law);
      }
      made.sweep = std::move(single);
      made.guides = 1;
      break;
    }
    case FrontEnd::kCurveCurve: {
      std::vector<QelFrFCompositeCurve*> g, p;
      for (const QelChainRef& chain : row.guides) g.push_back(chain.Get());
      for (const QelChainRef& chain : row.profiles) p.push_back(chain.Get());
      made.sweep.reset(CreateCrvCrvSweep(&factory, g.data(), static_cast<int>(g.size()), p.data(),
                                         static_cast<int>(p.size()), QelSkillAdvanced));
      made.guides = static_cast<int>(g.size());
      break;
    }
    case FrontEnd::kBiRail: {
      QelFrFCompositeCurve* g[] = {row.guides[0].Get(), row.guides[1].Get()};
      made.sweep.reset(CreateBiRailSweep(&factory, g, row.profiles[0].Get(), row.positioningMode,
                                         QelSkillAdvanced));
      made.guides = 2;
      break;
    }
    case FrontEnd::kCanonicCurveUnspecified:
      made.sweep.reset(CreateCanonicCrvUnspecSweep(&factory, row.spine.Get(), row.profiles[0].Get(),
                                                   row.positioningMode, QelSkillAdvanced));
      made.guides = 1;
      break;
    case FrontEnd::kCircleThroughGuides:
    case FrontEnd::kCircleOfRadius: {
      std::vector<QelFrFCompositeCurve*> g;
      for (const QelChainRef& chain : row.guides) g.push_back(chain.Get());
      std::unique_ptr<QelCanonicProfileSweep> circle(CreateCanonicProfileSweep(
          &factory, g[0], 2, g.data(), static_cast<int>(g.size()), QelSkillAdvanced));
      if (row.frontEnd == FrontEnd::kCircleOfRadius) {
        made.law = RadiusLaw(factory, row);
        circle->SetFirstValueLaw(made.law);
      }
      made.sweep = std::move(circle);
      made.guides = static_cast<int>(g.size());
      break;
    }
    case FrontEnd::kConicThroughGuides: {
      std::vector<QelFrFCompositeCurve*> g;
      for (const QelChainRef& chain : row.guides) g.push_back(chain.Get());
      made.sweep.reset(CreateCanonicProfileSweep(&factory, row.spine.Get(), 3, g.data(),
                                                 static_cast<int>(g.size()), QelSkillAdvanced));
      made.guides = static_cast<int>(g.size());
      break;
    }
  }
  return made;
}

/// Whether every point of a 21 x 21 grid of each surface is finite.
bool AllFinite(const std::vector<QelSurface*>& surfaces) {
  for (const QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    for (int i = 0; i <= 20; ++i) {
      for (int j = 0; j <= 20; ++j) {
        const QelMathPoint point =
            surface->EvalPoint(QelSurParam(u0 + (u1 - u0) * i / 20, v0 + (v1 - v0) * j / 20));
        if (!std::isfinite(point.GetX()) || !std::isfinite(point.GetY()) ||
            !std::isfinite(point.GetZ()))
          return false;
      }
    }
  }
  return true;
}

/// The normal of a surface at a point, or a null vector where the surface is degenerate.
QelMathVector NormalAt(const QelSurface& surface, const QelSurParam& param) {
  QelMathVector normal;
  if (!surface.EvalNormal(param, normal)) return QelMathVector();
  return normal;
}

/// The angle between the lines of two normals, or 0 where either is null: the surfaces of one
/// sweep may run either way.
double AngleBetweenNormals(const QelMathVector& a, const QelMathVector& b) {
  if (a.Norm() == 0 || b.Norm() == 0) return 0;
  return std::asin(std::min(1.0, a.Cross(b).Norm() / (a.Norm() * b.Norm())));
}

/// A point of a border of a surface: side 0 and 1 at v0 and v1, 2 and 3 at u0 and u1, at the
/// share t along it.
QelSurParam BorderParam(const QelSurface& surface, int side, double t) {
  double u0, v0, u1, v1;
  surface.GetLimits().GetExtremities(u0, v0, u1, v1);
  switch (side) {
    case 0:
      return QelSurParam(u0 + (u1 - u0) * t, v0);
    case 1:
      return QelSurParam(u0 + (u1 - u0) * t, v1);
    case 2:
      return QelSurParam(u0, v0 + (v1 - v0) * t);
    default:
      return QelSurParam(u1, v0 + (v1 - v0) * t);
  }
}

}  // namespace

double NormalJump(const QelGeoFactory& factory, const std::vector<QelSurface*>& surfaces,
                  double near) {
  constexpr int kPoints = 40;
  NearestOnSurfaces nearest(factory, surfaces);
  double worst = 0;
  for (const QelSurface* surface : surfaces) {
    for (int side = 0; side < 4; ++side) {
      for (int i = 0; i <= kPoints; ++i) {
        const QelSurParam param = BorderParam(*surface, side, static_cast<double>(i) / kPoints);
        const QelMathPoint point = surface->EvalPoint(param);
        const QelMathVector normal = NormalAt(*surface, param);
        // The opposite border, where the surface closes on itself.
        const QelSurParam opposite =
            BorderParam(*surface, side ^ 1, static_cast<double>(i) / kPoints);
        if ((surface->EvalPoint(opposite) - point).Norm() <= near)
          worst = std::max(worst, AngleBetweenNormals(normal, NormalAt(*surface, opposite)));
        for (size_t k = 0; k < surfaces.size(); ++k) {
          if (surfaces[k] == surface) continue;
          const QelDistanceMinPtSur& across = nearest.At(k, point);
          if (!across.HasSolution() || across.GetDistance() > near) continue;
          worst = std::max(
              worst, AngleBetweenNormals(normal, NormalAt(*surfaces[k], across.GetSurParam())));
        }
      }
    }
  }
  return worst;
}

double ClosureGap(const std::vector<QelSurface*>& surfaces) {
  double u0, v0, u1, v1, w0, x0, w1, x1;
  surfaces.front()->GetLimits().GetExtremities(u0, v0, u1, v1);
  surfaces.back()->GetLimits().GetExtremities(w0, x0, w1, x1);
  double worst = 0;
  for (int j = 0; j <= 40; ++j) {
    const double share = j / 40.0;
    worst = std::max(worst, (surfaces.front()->EvalPoint(QelSurParam(u0, v0 + (v1 - v0) * share)) -
                             surfaces.back()->EvalPoint(QelSurParam(w1, x0 + (x1 - x0) * share)))
                                .Norm());
  }
  return worst;
}

/// Runs the row's sweep and measures it.
Outcome RunRow(QelGeoFactory& factory, QelSoftwareConfiguration* config, const Row& row) {
  Outcome outcome;
  constexpr int kSamples = 41;
  try {
    MadeSweep made = MakeSweep(factory, row);
    std::unique_ptr<QelGeneralizedSweepSurface>& sweep = made.sweep;
    const int guides = made.guides, profiles = static_cast<int>(row.profiles.size());
    sweep->SetSoftwareConfiguration(config);
    sweep->SetResultTolerance(row.tolerance);
    sweep->Run();
    const std::vector<QelSurface*> surfaces = Surfaces(*sweep);
    if (surfaces.empty()) throw std::runtime_error("no surface");
    // The point of the surfaces where the checker finds its deviation is measured too.
    Claimed claimed;
    outcome.reported = Reported(factory, *sweep, guides, profiles, claimed, outcome.warned);
    if (row.radius) {
      outcome.radial =
          PipeRadiusDeviation(factory, *row.spine, row.radius, surfaces, claimed.onSurfaces);
      outcome.measured = outcome.radial;
      outcome.measured =
          std::max(outcome.measured, PipeCoverage(factory, *row.spine, row.radius, surfaces));
      for (const QelChainRef& chain : row.profiles)
        outcome.measured =
            std::max(outcome.measured, ChainToSurfaces(factory, *chain, surfaces, kSamples));
    } else {
      if (row.axisDirection.Norm() > 0) outcome.measured = RevolutionDeviation(row, surfaces);
      const bool conic = row.frontEnd == FrontEnd::kConicThroughGuides;
      if (conic || row.frontEnd == FrontEnd::kCircleThroughGuides ||
          row.frontEnd == FrontEnd::kCircleOfRadius)
        outcome.measured = SectionDeviation(factory, row, surfaces);
      for (const QelChainRef& chain : row.guides)
        outcome.measured =
            std::max(outcome.measured, ChainToSurfaces(factory, *chain, surfaces, kSamples));
      // A conic's spine runs inside it.
      if (row.spine && !conic)
        outcome.measured =
            std::max(outcome.measured, ChainToSurfaces(factory, *row.spine, surfaces, kSamples));
      for (const QelChainRef& chain : row.profiles)
        outcome.measured =
            std::max(outcome.measured, ChainToSurfaces(factory, *chain, surfaces, kSamples));
      for (const QelChainRef& chain : row.between)
        outcome.measured =
            std::max(outcome.measured, ChainToSurfaces(factory, *chain, surfaces, kSamples));
      for (const QelMathPoint& point : claimed.onCurves)
        outcome.measured = std::max(outcome.measured, PointToSurfaces(factory, point, surfaces));
    }
    if (row.closesOnItself) outcome.measured = std::max(outcome.measured, ClosureGap(surfaces));
    outcome.normalJump = NormalJump(factory, surfaces, row.tolerance);
    // A maximum passes over a NaN: a result with a point that is not finite misses by infinity.
    if (!AllFinite(surfaces)) outcome.measured = INFINITY;
    sweep.reset();
    if (made.law) factory.Remove(made.law);
  } catch (const QelError& error) {
    outcome.refused = true;
    outcome.error = error.what();
  }
  return outcome;
}

/// Counts the row's outcome, and fails the test where the row neither keeps its tolerance nor
/// says by how much it misses it. `scale` is the model's, `resolution` its factory's.
void Judge(const Row& row, const Outcome& outcome, double scale, double resolution, Tally& tally) {
  ++tally.rows;
  if (outcome.refused) {
    ++tally.refused;
    if (row.refusal.empty()) {
      ++tally.failed;
      ADD_FAILURE() << "a valid input is refused: " << outcome.error;
    }
    return;
  }
  const double rounding = 1e-9 * scale;
  const double tolerance = row.tolerance;
  tally.worstJump = std::max(tally.worstJump, outcome.normalJump);
  if (row.largestNormalJump >= 0 && outcome.normalJump > row.largestNormalJump) {
    ++tally.failed;
    ADD_FAILURE() << "the surfaces meet at " << outcome.normalJump << " rad, above "
                  << row.largestNormalJump;
    return;
  }
  if (outcome.reported >= 0) {
    tally.leastMargin =
        std::min(tally.leastMargin, (outcome.reported - outcome.measured) / tolerance);
    tally.mostMargin =
        std::max(tally.mostMargin, (outcome.reported - outcome.measured) / tolerance);
  }
  // A report may lie above the truth, but one twice as far as the truth and the tolerance
  // together claims a miss that the sweep does not make.
  if (outcome.reported > 2 * (outcome.measured + tolerance)) {
    ++tally.failed;
    ADD_FAILURE() << "reported " << outcome.reported << " where " << outcome.measured
                  << " is measured";
    return;
  }
  // A pipe's checker measures what its points measure, the distance to the centre less the
  // radius: it tells at least that. Its samples, even over the whole range, missed the peaks of
  // short knot spans by 1.1e-9 (1.6941e-6 told 1.6930e-6). It reads a growing radius at the
  // frame's parameter of the section, the measure at the arc-length share of the nearest point:
  // 1.0e-9 apart on the quadratic spine.
  const double reading = row.radiusStart != row.radiusEnd ? 2 * rounding : rounding;
  if (row.frontEnd == FrontEnd::kPipe && outcome.reported >= 0 &&
      outcome.reported < outcome.radial - reading) {
    ++tally.failed;
    ADD_FAILURE() << "reported " << outcome.reported << " where its points lie " << outcome.radial
                  << " off the radius";
    return;
  }
  // Nor may it hide half of what the sweep misses.
  if (row.checkedWhole && outcome.reported < outcome.measured / 2) {
    ++tally.failed;
    ADD_FAILURE() << "reported " << outcome.reported << " where " << outcome.measured
                  << " is measured";
    return;
  }
  if (outcome.measured <= tolerance + rounding) {
    ++tally.kept;
    tally.worstKept = std::max(tally.worstKept, outcome.measured / tolerance);
    return;
  }
  // A miss is said by the reported figure, and past the tolerance and the resolution, which
  // the checker allows on top, by its diagnosis too.
  const bool warnedIfPast = outcome.warned || outcome.reported <= tolerance + resolution;
  if (outcome.reported > tolerance && outcome.reported >= outcome.measured - rounding &&
      warnedIfPast) {
    ++tally.reportedMiss;
    return;
  }
  ++tally.failed;
  ADD_FAILURE() << "measured " << outcome.measured << " against a tolerance of " << tolerance
                << ", reported " << outcome.reported << (outcome.warned ? "" : ", no warning");
}

void PrintTallies(const std::map<FrontEnd, Tally>& tallies) {
  for (const auto& [frontEnd, tally] : tallies) {
    std::printf(
        "%-22s %3d rows: %3d within, %3d reported misses, %3d refused, %3d failed; worst within "
        "%.3g tol; reported - measured from %.3g to %.3g tol; normals meet within %.3g rad\n",
        Name(frontEnd), tally.rows, tally.kept, tally.reportedMiss, tally.refused, tally.failed,
        tally.worstKept, tally.leastMargin, tally.mostMargin, tally.worstJump);
  }
}

QelNurbsCurve* ArcOfCircle(const QelGeoFactory& factory, const QelMathPoint& centre,
                           const QelMathVector& e1, const QelMathVector& e2, double radius,
                           double a, double b, double t0, double t1, bool reversed) {
  if (reversed) std::swap(a, b);
  const double half = (b - a) / 2, middle = (a + b) / 2;
  const auto at = [&](double r, double angle) {
    return QelMathPoint(QelMathVector(centre) + (e1 * std::cos(angle) + e2 * std::sin(angle)) * r);
  };
  const std::vector<QelMathPoint> poles = {at(radius, a), at(radius / std::cos(half), middle),
                                           at(radius, b)};
  const double weights[3] = {1, std::cos(half), 1};
  return factory.CreateNurbsCurve(QelKnotVector::CreateClamped(2, std::vector<double>{t0, t1}, 1),
                                  true, poles, weights);
}

QelNurbsSurface* WavedSupport(const QelGeoFactory& factory, const CurveFamily& family,
                              const Wave& wave) {
  const QelKnotVector alongU =
      QelKnotVector::CreateClamped(3, std::vector<double>{0, wave.knotsU[0], wave.knotsU[1], 1}, 1);
  const QelKnotVector alongV =
      QelKnotVector::CreateClamped(3, std::vector<double>{0, wave.knotV, 1}, 1);
  constexpr int kRows = 6, kColumns = 5;
  const double s = family.scale;
  const QelMathVector origin(FamilyOrigin(family));
  QelMathGridOfPoints poles(kRows, kColumns);
  std::vector<double> weights;
  for (int i = 0; i < kRows; ++i) {
    for (int j = 0; j < kColumns; ++j) {
      const double x = 20.0 * i / (kRows - 1), y = 12.0 * j / (kColumns - 1) - 6;
      const double z =
          wave.a * std::sin(wave.b * x + wave.c) * std::cos(wave.d * y + wave.e) + wave.f * x * y;
      poles(i, j) = QelMathPoint(origin + QelMathVector(x, y, z) * s);
      weights.push_back(family.rational ? 1 + 0.3 * std::sin(wave.g * i + wave.h * j) : 1);
    }
  }
  return factory.CreateNurbsSurface(alongU, alongV, family.rational, poles, weights.data());
}

double NormalCurvature(const QelSurface& surface, const QelSurParam& param,
                       const QelMathVector& direction, const QelMathVector& normal) {
  QelMathVector su, sv, suu, suv, svv;
  surface.EvalFirstDeriv(param, su, sv);
  surface.EvalSecondDeriv(param, suu, suv, svv);
  const double e = su.Dot(su), f = su.Dot(sv), g = sv.Dot(sv);
  const double ru = direction.Dot(su), rv = direction.Dot(sv), det = e * g - f * f;
  const double a = (ru * g - rv * f) / det, b = (rv * e - ru * f) / det;
  const double first = e * a * a + 2 * f * a * b + g * b * b;
  const double second =
      suu.Dot(normal) * a * a + 2 * suv.Dot(normal) * a * b + svv.Dot(normal) * b * b;
  return second / first;
}

QelChainRef CurveLeavingSupport(const QelGeoFactory& factory, QelSoftwareConfiguration* config,
                                const QelSurface& support, const QelSurParam& there,
                                const QelMathPoint& start, const QelMathVector& leaving,
                                const QelMathVector& normal, int degree, double length,
                                double lift) {
  const double kappa = NormalCurvature(support, there, leaving, normal);
  // Poles P0 + k a d + c_k n with c_0 = c_1 = 0 and c_2 = h start with the curvature
  // (p - 1) h / (p a^2) along n, p the degree; the poles after P2 also lift the far end.
  const double a = length / degree, h = degree * kappa * a * a / (degree - 1);
  std::vector<QelMathPoint> poles;
  for (int k = 0; k <= degree; ++k) {
    const double height = h * k * (k - 1) / 2 + lift * std::max(0, k - 2) / (degree - 2);
    poles.push_back(QelMathPoint(QelMathVector(start) + leaving * (k * a) + normal * height));
  }
  return QelMakeForwardChain(
      {factory.CreateNurbsCurve(QelKnotVector::CreateClamped(degree, std::vector<double>{0, 1}, 1),
                                false, poles)},
      config);
}

}  // namespace galvorn::test::sweeps
