#pragma once

// How well a surface meets another along one of its borders, measured from the geometry alone:
// positions by the platform's nearest points, normals by their angle, and the normal curvature
// across the border from the surfaces' own second derivatives. Sampled densely along the border
// and on both sides of each of its knots, then every local peak is climbed, so that a figure is
// the top of its peak and not a sample.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn::joint_measures {

/// The largest value of `f` over [low, high]: both ends and `samples` - 1 samples between, set a
/// little off the even places so that they do not fall on simple knots (where second derivatives
/// have two values), and the places `also` inside (low, high), then a golden-section climb inside
/// the two intervals beside every sample that stands at or above both neighbours.
inline double ClimbedMaximum(const std::function<double(double)>& f, double low, double high,
                             int samples = 48, const std::vector<double>& also = {}) {
  std::vector<double> t;
  for (int k = 0; k <= samples; ++k) {
    const double place = k == 0 || k == samples ? k : k + 0.0137;
    t.push_back(low + (high - low) * place / samples);
  }
  for (const double place : also) {
    if (place > low && place < high) t.push_back(place);
  }
  std::sort(t.begin(), t.end());
  t.erase(std::unique(t.begin(), t.end()), t.end());
  const int last = int(t.size()) - 1;
  std::vector<double> value(t.size());
  for (int k = 0; k <= last; ++k) value[k] = f(t[k]);
  double best = *std::max_element(value.begin(), value.end());
  const double ratio = 0.5 * (std::sqrt(5.0) - 1);
  for (int k = 0; k <= last; ++k) {
    const bool peak =
        (k == 0 || value[k] >= value[k - 1]) && (k == last || value[k] >= value[k + 1]);
    if (!peak) continue;
    double a = t[std::max(k - 1, 0)], b = t[std::min(k + 1, last)];
    double x1 = b - ratio * (b - a), x2 = a + ratio * (b - a);
    double f1 = f(x1), f2 = f(x2);
    for (int step = 0; step < 60 && b - a > 1e-14 * (high - low); ++step) {
      if (f1 >= f2) {
        b = x2, x2 = x1, f2 = f1, x1 = b - ratio * (b - a), f1 = f(x1);
      } else {
        a = x1, x1 = x2, f1 = f2, x2 = a + ratio * (b - a), f2 = f(x2);
      }
    }
    best = std::max({best, f1, f2});
  }
  return best;
}

/// Both sides of each inner knot of `surface` along its border where parameter `iso` (0 u, 1 v)
/// is fixed. Between two marched sections a blend's curvature across can peak sharply at the knot
/// itself, narrower than the even spacing of the samples.
inline std::vector<double> BesideKnots(const QelSurface& surface, int iso) {
  std::vector<double> beside;
  const QelKnotVector* knots = iso == 0 ? surface.GetKnotVectorV() : surface.GetKnotVectorU();
  if (!knots) return beside;
  const double* values = knots->GetKnots();
  const int count = knots->GetNumberOfKnots();
  const double side = 1e-7 * (values[count - 1] - values[0]);
  for (int k = 1; k + 1 < count; ++k) {
    beside.push_back(values[k] - side);
    beside.push_back(values[k] + side);
  }
  return beside;
}

/// Places that close in on each of `poles` from both sides within [low, high], by halving from a
/// quarter of the range down to 1e-12 of it: beside a pole a measure can peak closer to it than
/// any even spacing sees.
inline std::vector<double> TowardsPoles(const std::vector<double>& poles, double low, double high) {
  std::vector<double> places;
  for (const double pole : poles) {
    places.push_back(pole);
    for (double step = 0.25 * (high - low); step > 1e-12 * (high - low); step *= 0.5) {
      places.push_back(pole - step);
      places.push_back(pole + step);
    }
  }
  return places;
}

/// Su x Sv; where one partial is below a millionth of the other, at a row gathered into a point or
/// within the rounding beside it, the limit along the other, by the cross partial in its place:
/// Su x Sv = (v - v0) Suv x Sv + O((v - v0)^2) beside a row v = v0 where Su vanishes.
inline QelMathVector PoleNormal(const QelSurface& surface, const QelSurParam& at) {
  QelMathVector su, sv, suu, suv, svv;
  surface.EvalFirstDeriv(at, su, sv);
  if (std::min(su.Norm(), sv.Norm()) > 1e-6 * std::max(su.Norm(), sv.Norm())) return su.Cross(sv);
  surface.EvalSecondDeriv(at, suu, suv, svv);
  return su.Norm() < sv.Norm() ? suv.Cross(sv) : su.Cross(suv);
}

inline double LineAngle(const QelMathVector& a, const QelMathVector& b) {
  return std::atan2(a.Cross(b).Norm(), std::fabs(a.Dot(b)));
}

/// The normal curvature of `surface` at `at` in the direction `tangent` (in its tangent plane),
/// the normal turned towards `side`.
inline double NormalCurvature(const QelSurface& surface, const QelSurParam& at,
                              const QelMathVector& tangent, const QelMathVector& side) {
  QelMathVector su, sv, suu, suv, svv;
  surface.EvalFirstDeriv(at, su, sv);
  surface.EvalSecondDeriv(at, suu, suv, svv);
  QelMathVector normal = su.Cross(sv);
  normal = normal * (1 / normal.Norm());
  if (normal.Dot(side) < 0) normal = -normal;
  const double e = su.Dot(su), f = su.Dot(sv), g = sv.Dot(sv);
  const double pu = tangent.Dot(su), pv = tangent.Dot(sv);
  const double det = e * g - f * f;
  const double a = (g * pu - f * pv) / det, b = (e * pv - f * pu) / det;
  const QelMathVector d = a * su + b * sv;
  return (a * a * suu + 2 * a * b * suv + b * b * svv).Dot(normal) / d.Dot(d);
}

/// What a border reaches against a support: the largest distance to it, the largest angle of the
/// normals (radians), and the largest difference of the normal curvatures across the border,
/// relative to the larger of the support's curvature there and `curvatureFloor`.
struct Joint {
  double gap = 0, angle = 0, curvature = 0;
};

/// Where a point of the border lands on the support: its distance to what it must meet there,
/// and the support's parameter at the foot.
struct Foot {
  double distance;
  QelSurParam at;
};
using FootFunction = std::function<Foot(const QelMathPoint&)>;

/// The nearest point of the support itself. One search, made from no start, is moved from point
/// to point: a support of a kind that keeps no search tree would build one at every point.
inline FootFunction NearestOnSurface(const QelGeoFactory* factory, const QelSurface& support) {
  std::shared_ptr<QelDistanceMinPtSur> distance;
  return [factory, &support, distance](const QelMathPoint& point) mutable {
    if (!distance) {
      distance.reset(QelCreateDistanceMin(factory, point, &support));
    } else {
      distance->SetPoint(point);
      distance->Run();
    }
    return Foot{distance->GetDistance(), distance->GetSurParam()};
  };
}

/// The nearest point of a p-line, the curve the border must follow, by one search moved from point
/// to point as above.
inline FootFunction NearestOnLine(const QelGeoFactory* factory, const QelPLine& line) {
  std::shared_ptr<QelDistanceMinPtCrv> distance;
  return [factory, &line, distance](const QelMathPoint& point) mutable {
    if (!distance) {
      distance.reset(QelCreateDistanceMin(factory, point, &line));
    } else {
      distance->SetPoint(point);
      distance->Run();
    }
    return Foot{distance->GetDistance(), line.EvalSurParam(distance->GetCrvParam())};
  };
}

/// The border of `surface` where parameter `iso` (0 u, 1 v) equals `value`, against `support`,
/// whose feet `foot` gives. `order` 0 measures the gap only, 1 the normals too, 2 the curvature.
/// `shares` is the part of the border measured, from its start to its end: at a pole, where the
/// normals are only limits, the measure stops short of it. `poles`, shares of the border's range,
/// are closed in on from both sides (`TowardsPoles`), each climbed as any other sample.
inline Joint MeasureJoint(const QelSurface& surface, int iso, double value,
                          const QelSurface& support, const FootFunction& foot, int order,
                          double curvatureFloor, std::pair<double, double> shares = {0, 1},
                          const std::vector<double>& poles = {}) {
  const QelSurLimits& limits = surface.GetLimits();
  const double first = iso == 0 ? limits.GetVLow() : limits.GetULow();
  const double last = iso == 0 ? limits.GetVHigh() : limits.GetUHigh();
  const double low = first + shares.first * (last - first);
  const double high = first + shares.second * (last - first);
  const auto param = [&](double t) {
    return iso == 0 ? surface.CreateParam(value, t) : surface.CreateParam(t, value);
  };
  const auto footOf = [&](double t) { return foot(surface.EvalPoint(param(t))); };
  const auto normalAt = [](const QelSurface& s, const QelSurParam& at) {
    return PoleNormal(s, at);
  };
  std::vector<double> knots = BesideKnots(surface, iso);
  std::vector<double> polePlaces;
  for (const double share : poles) polePlaces.push_back(first + share * (last - first));
  for (const double place : TowardsPoles(polePlaces, first, last)) knots.push_back(place);
  Joint joint;
  joint.gap = ClimbedMaximum([&](double t) { return footOf(t).distance; }, low, high, 48, knots);
  if (order < 1) return joint;
  joint.angle = ClimbedMaximum(
      [&](double t) {
        return LineAngle(normalAt(surface, param(t)), normalAt(support, footOf(t).at));
      },
      low, high, 48, knots);
  if (order < 2) return joint;
  joint.curvature = ClimbedMaximum(
      [&](double t) {
        const QelSurParam at = param(t);
        QelMathVector su, sv;
        surface.EvalFirstDeriv(at, su, sv);
        const QelMathVector normal = su.Cross(sv);
        QelMathVector across = normal.Cross(iso == 0 ? sv : su);
        across = across * (1 / across.Norm());
        const double mine = NormalCurvature(surface, at, across, normal);
        const double theirs = NormalCurvature(support, footOf(t).at, across, normal);
        return std::fabs(mine - theirs) / std::max(std::fabs(theirs), curvatureFloor);
      },
      low, high, 48, knots);
  return joint;
}

/// The border of `surface` (iso 0 u, 1 v, and its value) nearest to what `foot` answers for, or to
/// `line`, judged at 9 points.
struct Border {
  int iso;
  double value;
};
inline Border NearestBorder(const QelSurface& surface, const FootFunction& foot) {
  const QelSurLimits& l = surface.GetLimits();
  const Border borders[4] = {
      {0, l.GetULow()}, {0, l.GetUHigh()}, {1, l.GetVLow()}, {1, l.GetVHigh()}};
  Border best = borders[0];
  double bestGap = 1e300;
  for (const Border& border : borders) {
    double gap = 0;
    for (int k = 0; k <= 8; ++k) {
      const double s = k / 8.0;
      const QelSurParam at =
          border.iso == 0
              ? surface.CreateParam(border.value, l.GetVLow() + s * (l.GetVHigh() - l.GetVLow()))
              : surface.CreateParam(l.GetULow() + s * (l.GetUHigh() - l.GetULow()), border.value);
      gap = std::max(gap, foot(surface.EvalPoint(at)).distance);
    }
    if (gap < bestGap) bestGap = gap, best = border;
  }
  return best;
}
inline Border NearestBorder(const QelGeoFactory* factory, const QelSurface& surface,
                            const QelPLine& line) {
  return NearestBorder(surface, NearestOnLine(factory, line));
}

/// One search of `NearestOnLine` for each of `lines`, each kept from point to point: a p-line keeps
/// no search tree, so that a search made for every point would build the line's tree again each
/// time, while a moved search answers the same, being global and starting from nothing.
inline std::vector<FootFunction> NearestOnEachLine(const QelGeoFactory* factory,
                                                   const std::vector<const QelPLine*>& lines) {
  std::vector<FootFunction> searches;
  for (const QelPLine* line : lines) searches.push_back(NearestOnLine(factory, *line));
  return searches;
}

/// The nearest point of whichever of `lines` is nearest: a chain of p-lines on one support.
inline FootFunction NearestOnLines(const QelGeoFactory* factory,
                                   const std::vector<const QelPLine*>& lines) {
  return [searches = NearestOnEachLine(factory, lines)](const QelMathPoint& point) {
    Foot best{1e300, {}};
    for (const FootFunction& search : searches) {
      const Foot foot = search(point);
      if (foot.distance < best.distance) best = foot;
    }
    return best;
  };
}

/// A clamped knot vector on [first, last] with simple inner knots, given as shares of the range.
/// A share repeated in `inner` is a knot of that multiplicity.
inline QelKnotVector Knots(int degree, double first, double last,
                           const std::vector<double>& inner) {
  if (std::adjacent_find(inner.begin(), inner.end()) != inner.end()) {
    std::vector<double> flat(degree + 1, first);
    for (double share : inner) flat.push_back(first + share * (last - first));
    flat.insert(flat.end(), degree + 1, last);
    return QelKnotVector::CreateFromFlatKnots(degree, flat);
  }
  std::vector<double> knots = {first};
  for (double share : inner) knots.push_back(first + share * (last - first));
  knots.push_back(last);
  return QelKnotVector::CreateClamped(degree, knots, 1);
}

/// The Greville abscissae of that knot vector, from 0 at its first knot to 1 at its last.
inline std::vector<double> Greville(int degree, const std::vector<double>& inner) {
  std::vector<double> flat(degree + 1, 0.0);
  flat.insert(flat.end(), inner.begin(), inner.end());
  flat.insert(flat.end(), degree + 1, 1.0);
  std::vector<double> abscissae;
  for (size_t i = 0; i + degree + 1 < flat.size(); ++i) {
    double sum = 0;
    for (int k = 1; k <= degree; ++k) sum += flat[i + k];
    abscissae.push_back(sum / degree);
  }
  return abscissae;
}

/// A doubly curved sheet of uneven knots: (a, b) in [0, 1]^2 at the Greville abscissae goes to
/// origin + size (3 a + 0.2 b^2, 2 b + 0.1 a^2, 0.3 sin(1.3 a + 2 b + phase) + 0.2 a b).
struct SheetShape {
  int degreeU = 3, degreeV = 3;
  double firstU = 0, lastU = 1, firstV = 0, lastV = 1;
  std::vector<double> innerU, innerV;
  bool rational = false;
  bool wideWeights = false;  // rational weights from 0.32 to 3.2 rather than 0.7 to 1.3
  double size = 1;
  QelMathVector origin{0, 0, 0};
  double phase = 0;
  /// Applied to (a, b) before the map, so that two sheets may face each other.
  std::function<QelMathPoint(double, double)> map;
};

inline QelNurbsSurface* Sheet(const QelGeoFactory& factory, const SheetShape& shape) {
  const std::vector<double> gu = Greville(shape.degreeU, shape.innerU);
  const std::vector<double> gv = Greville(shape.degreeV, shape.innerV);
  QelMathGridOfPoints poles(int(gu.size()), int(gv.size()));
  std::vector<double> weights(gu.size() * gv.size());
  for (size_t i = 0; i < gu.size(); ++i) {
    for (size_t j = 0; j < gv.size(); ++j) {
      const double a = gu[i], b = gv[j];
      const QelMathPoint local =
          shape.map ? shape.map(a, b)
                    : QelMathPoint(3 * a + 0.2 * b * b, 2 * b + 0.1 * a * a,
                                   0.3 * std::sin(1.3 * a + 2 * b + shape.phase) + 0.2 * a * b);
      poles.SetPoint(QelMathPoint() + shape.origin + shape.size * QelMathVector(local), int(i),
                     int(j));
      const double wave = std::sin(1.7 * i + 2.3 * j);
      weights[i * gv.size() + j] = !shape.rational     ? 1.0
                                   : shape.wideWeights ? std::exp(1.15 * wave)
                                                       : 1 + 0.3 * wave;
    }
  }
  return factory.CreateNurbsSurface(Knots(shape.degreeU, shape.firstU, shape.lastU, shape.innerU),
                                    Knots(shape.degreeV, shape.firstV, shape.lastV, shape.innerV),
                                    shape.rational, poles,
                                    shape.rational ? weights.data() : nullptr);
}

/// The surface moved by `by`: its poles moved, its knots and weights kept. Moved back from far
/// out, each coordinate of a pole lies within a factor two of the origin's, so the move is exact
/// and the copy has the very shape of the surface, measured where coordinates round finely.
inline QelNurbsSurface* MovedCopy(const QelGeoFactory& factory, const QelNurbsSurface& surface,
                                  const QelMathVector& by) {
  QelMathGridOfPoints poles = surface.GetControlPoints();
  for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
    for (int j = 0; j < poles.GetNumberOfColumns(); ++j) {
      poles.SetPoint(poles.GetPoint(i, j) + by, i, j);
    }
  }
  return factory.CreateNurbsSurface(*surface.GetKnotVectorU(), *surface.GetKnotVectorV(),
                                    surface.IsRational(), poles, surface.GetWeights());
}

}  // namespace galvorn::joint_measures
