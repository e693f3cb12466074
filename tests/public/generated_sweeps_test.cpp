// Sweeps generated from a fixed seed across the four front-ends, on spines a CAD user draws
// (helices, waves, lines with tangent arcs, loops of arcs), measured and judged as sweep_rows.h
// says.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/operator/bi_rail_sweep.h"
#include "galvorn/sweep/operator/canonic_profile_sweep.h"
#include "galvorn/sweep/operator/curve_curve_sweep.h"
#include "galvorn/sweep/operator/curve_unspecified_sweep.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "support/random.h"
#include "sweep_rows.h"

namespace galvorn {
namespace {

using test::sweeps::FrontEnd;
using test::sweeps::MakeRow;
using test::sweeps::Row;
using test::sweeps::Tally;

// ---- Curves of the generated inputs ----

/// Where the generated model lies: a point of the unit-scale model p goes to origin + scale p.
struct Placement {
  double scale = 1;
  QelMathVector origin;
  QelMathPoint operator()(const QelMathPoint& p) const {
    return QelMathPoint(origin + QelMathVector(p) * scale);
  }
};

/// A unit-scale space curve, its point at t in [0, 1]: the generated curves take their poles from
/// it, and are measured as the curves they are.
using CurveFunction = std::function<QelMathPoint(double)>;

/// A cubic NURBS on uneven knots whose poles follow `at` at uneven parameters; rational with
/// weights between 0.7 and 1.4 when asked. Reversed, the same curve runs backwards.
QelCurve* UnevenCubic(const QelGeoFactory& factory, const Placement& place, test::Random& random,
                      const CurveFunction& at, int poles, bool rational, bool reversed) {
  std::vector<double> knots = {0};
  for (int k = 0; k < poles - 3; ++k) knots.push_back(knots.back() + random.Real(0.5, 2));
  std::vector<QelMathPoint> points;
  std::vector<double> weights;
  for (int i = 0; i < poles; ++i) {
    const double t = (i + random.Real(-0.25, 0.25) * (i > 0 && i < poles - 1)) / (poles - 1);
    points.push_back(place(at(t)));
    weights.push_back(rational && i > 0 && i < poles - 1 ? random.Real(0.7, 1.4) : 1.0);
  }
  if (reversed) {
    std::reverse(points.begin(), points.end());
    std::reverse(weights.begin(), weights.end());
    const double last = knots.back();
    for (double& knot : knots) knot = last - knot;
    std::reverse(knots.begin(), knots.end());
  }
  return factory.CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), rational, points,
                                  rational ? weights.data() : nullptr);
}

/// The rational quadratic arc of `radius` about `centre` in the plane (e1, e2), from angle a to b
/// (at most a half turn), on the knots [t0, t1].
QelCurve* Arc(const QelGeoFactory& factory, const Placement& place, const QelMathPoint& centre,
              const QelMathVector& e1, const QelMathVector& e2, double radius, double a, double b,
              double t0, double t1) {
  const double h = (b - a) / 2, m = (a + b) / 2;
  const auto at = [&](double r, double angle) {
    return place(
        QelMathPoint(QelMathVector(centre) + (e1 * std::cos(angle) + e2 * std::sin(angle)) * r));
  };
  const std::vector<QelMathPoint> poles = {at(radius, a), at(radius / std::cos(h), m),
                                           at(radius, b)};
  const double weights[3] = {1, std::cos(h), 1};
  return factory.CreateNurbsCurve(QelKnotVector::CreateClamped(2, std::vector<double>{t0, t1}, 1),
                                  true, poles, weights);
}

// ---- The families ----

/// A generated model: its factory at its scale, where it lies, and the seed of its shapes.
struct World {
  QelGeoFactory& factory;
  QelSoftwareConfiguration* config;
  Placement place;
  test::Random& random;
  const char* where;
};

QelChainRef Chain(const World& world, const std::vector<QelCurve*>& curves, bool closed = false) {
  QelChainRef chain = QelMakeForwardChain(curves, world.config);
  if (closed) chain->SetClosed(1);
  return chain;
}

/// The unit-scale spines, each a valid guide a CAD user draws: smooth and regular, without cusps or
/// self-intersection. `kind` chooses the family.
QelChainRef Spine(const World& world, int kind, std::string& what) {
  test::Random& random = world.random;
  switch (kind) {
    case 0: {  // a helix of radius a and pitch 2 pi c, as an uneven cubic on 9 to 12 poles
      const double a = random.Real(4, 9), c = random.Real(1, 3), turns = random.Real(0.6, 1.4);
      what = "helix";
      return Chain(world, {UnevenCubic(
                              world.factory, world.place, random,
                              [&](double t) {
                                const double angle = 2 * QelPI * turns * t;
                                return QelMathPoint(a * std::cos(angle), a * std::sin(angle),
                                                    c * angle);
                              },
                              9 + random.Integer(0, 3), false, false)});
    }
    case 1:
    case 2: {  // a space wave on uneven knots; rational, or reversed
      const double ay = random.Real(3, 8), az = random.Real(2, 6);
      const double fy = random.Real(1.5, 3.5), fz = random.Real(1, 2.5);
      const bool rational = kind == 1, reversed = kind == 2;
      what = rational ? "rational wave" : "reversed wave";
      return Chain(world, {UnevenCubic(
                              world.factory, world.place, random,
                              [&](double t) {
                                return QelMathPoint(40 * t, ay * std::sin(fy * t * 3),
                                                    az * std::cos(fz * t * 3));
                              },
                              8 + random.Integer(0, 4), rational, reversed)});
    }
    case 3: {  // a line and a tangent arc: a tangent-continuous corner
      const double radius = random.Real(6, 15), angle = random.Real(0.6, 2.4);
      const double length = random.Real(10, 25);
      const QelMathVector tilt = QelMathVector(0, random.Real(-0.3, 0.3), 1).Normalized();
      const QelMathVector side = tilt.Cross(QelMathVector(1, 0, 0)).Normalized();
      const QelMathPoint corner(length, 0, 0);
      const QelMathPoint centre = QelMathPoint(QelMathVector(corner) + side * radius);
      const QelMathVector out = side * -1.0;
      what = "line and tangent arc";
      return Chain(world, {static_cast<QelCurve*>(world.factory.CreateLine(
                               world.place(QelMathPoint(0, 0, 0)), world.place(corner))),
                           Arc(world.factory, world.place, centre, out, QelMathVector(1, 0, 0),
                               radius, 0, angle, 0, random.Real(1, 5))});
    }
    default: {  // a closed loop of four rational arcs on uneven knots, in a tilted plane
      const double radius = random.Real(8, 20);
      const QelMathVector e1 = QelMathVector(1, random.Real(-0.4, 0.4), 0).Normalized();
      const QelMathVector e2 = QelMathVector(0, 0, 1).Cross(e1).Normalized();
      const QelMathVector tilted = (e2 + QelMathVector(0, 0, random.Real(-0.5, 0.5))).Normalized();
      const QelMathVector e3 = (tilted - e1 * e1.Dot(tilted)).Normalized();
      std::vector<QelCurve*> arcs;
      double t = 0;
      for (int k = 0; k < 4; ++k) {
        const double t1 = t + random.Real(0.5, 3);
        arcs.push_back(Arc(world.factory, world.place, QelMathPoint(0, 0, 0), e1, e3, radius,
                           k * QelPIBY2, (k + 1) * QelPIBY2, t, t1));
        t = t1;
      }
      what = "closed loop";
      return Chain(world, arcs, true);
    }
  }
}

/// A place on a chain: a curve (-1 the last) and a share of its limits.
struct Station {
  int curve;
  double share;
};
constexpr Station kStart{0, 0.0}, kEnd{-1, 1.0};

/// An open profile in the plane normal to the chain at a station, from its point there
/// out to `size`, on uneven knots and rational when asked: a cubic bulging to one side.
QelChainRef NormalProfile(const World& world, const QelFrFCompositeCurve& chain, Station at,
                          double size, double turn, bool rational,
                          const QelMathPoint* through = nullptr) {
  const int c = at.curve < 0 ? chain.GetNumberOfCurves() - 1 : at.curve;
  const QelCurve* curve = chain.GetCurve(c);
  const QelCrvLimits limits = chain.GetCurveLimits(c);
  const QelCrvParam t(at.share, limits);
  const QelMathPoint origin = curve->EvalPoint(t);
  const QelMathVector tangent = curve->EvalFirstDeriv(t).Normalized();
  QelMathVector helper =
      std::fabs(tangent.GetZ()) < 0.9 ? QelMathVector(0, 0, 1) : QelMathVector(1, 0, 0);
  const QelMathVector n1 = (helper - tangent * tangent.Dot(helper)).Normalized();
  const QelMathVector n2 = tangent.Cross(n1);
  const QelMathVector out = n1 * std::cos(turn) + n2 * std::sin(turn);
  const QelMathVector bulge = n1 * -std::sin(turn) + n2 * std::cos(turn);
  const QelMathPoint end = through ? *through : QelMathPoint(QelMathVector(origin) + out * size);
  const QelMathVector chord = end - origin;
  const QelMathVector across =
      (bulge - chord.Normalized() * chord.Normalized().Dot(bulge)).Normalized();
  const double height = 0.3 * chord.Norm();
  std::vector<QelMathPoint> poles;
  const int count = 6;
  std::vector<double> weights;
  for (int i = 0; i < count; ++i) {
    const double s = static_cast<double>(i) / (count - 1);
    poles.push_back(QelMathPoint(QelMathVector(origin) + chord * s +
                                 across * (height * std::sin(QelPI * s) * (i % 2 ? 1.2 : 0.9))));
    weights.push_back(rational && i > 0 && i < count - 1 ? world.random.Real(0.7, 1.4) : 1.0);
  }
  std::vector<double> knots = {0, 1, 1 + world.random.Real(0.3, 2), 4.5};
  return Chain(world,
               {world.factory.CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), rational,
                                               poles, rational ? weights.data() : nullptr)});
}

/// The circle of `radius` about the start of the chain, in its normal plane, as four rational
/// quadratics on uneven knots.
QelChainRef CircleProfile(const World& world, const QelFrFCompositeCurve& chain, double radius) {
  const QelCurve* curve = chain.GetCurve(0);
  const QelCrvParam start(0.0, chain.GetCurveLimits(0));
  const QelMathVector tangent = curve->EvalFirstDeriv(start).Normalized();
  const QelMathVector helper =
      std::fabs(tangent.GetZ()) < 0.9 ? QelMathVector(0, 0, 1) : QelMathVector(1, 0, 0);
  const QelMathVector e1 = (helper - tangent * tangent.Dot(helper)).Normalized();
  const QelMathVector e2 = tangent.Cross(e1);
  const Placement asItIs;
  std::vector<QelCurve*> arcs;
  double t = 0;
  for (int k = 0; k < 4; ++k) {
    const double t1 = t + world.random.Real(0.5, 2);
    arcs.push_back(Arc(world.factory, asItIs, curve->EvalPoint(start), e1, e2, radius, k * QelPIBY2,
                       (k + 1) * QelPIBY2, t, t1));
    t = t1;
  }
  return Chain(world, arcs, true);
}

/// The cubic through the points, in their order or backwards.
QelCurve* Interpolated(const World& world, const QelMathSetOfPointsND& points, bool reversed) {
  if (!reversed) return world.factory.CreateInterpolatingCurve(points);
  QelMathSetOfPointsND backwards(3);
  for (int i = points.GetNumberOfPoints() - 1; i >= 0; --i) backwards.AddPoint(points.GetPoint(i));
  return world.factory.CreateInterpolatingCurve(backwards);
}

/// A second rail that winds round the first: at each sample of the first rail, the point `gap`
/// away along a direction normal to it that turns by `twist` radians from start to end. Each
/// curve of the first rail gives one curve interpolated through its samples, as a user draws a
/// rail beside another; `oneCurve` draws it as a single curve through all of them instead.
QelChainRef WindingRail(const World& world, const QelFrFCompositeCurve& first, double gap,
                        double twist, bool oneCurve = false, bool reversed = false,
                        std::vector<QelMathPoint>* samples = nullptr) {
  constexpr int kPerCurve = 24;
  const int curves = first.GetNumberOfCurves();
  std::vector<QelCurve*> pieces;
  QelMathSetOfPointsND points(3);
  QelMathVector normal;
  for (int c = 0; c < curves; ++c) {
    const QelCurve* curve = first.GetCurve(c);
    const QelCrvLimits limits = first.GetCurveLimits(c);
    for (int i = c > 0 && oneCurve ? 1 : 0; i <= kPerCurve; ++i) {
      const QelCrvParam t(static_cast<double>(i) / kPerCurve, limits);
      const QelMathVector tangent = curve->EvalFirstDeriv(t).Normalized();
      if (c == 0 && i == 0)
        normal = std::fabs(tangent.GetZ()) < 0.9 ? QelMathVector(0, 0, 1) : QelMathVector(1, 0, 0);
      // The normal carried along the rail without turning about it, then turned by the twist.
      normal = (normal - tangent * tangent.Dot(normal)).Normalized();
      const double angle = twist * (c * kPerCurve + i) / (curves * kPerCurve);
      const QelMathVector direction =
          normal * std::cos(angle) + tangent.Cross(normal) * std::sin(angle);
      const QelMathPoint point(QelMathVector(curve->EvalPoint(t)) + direction * gap);
      points.AddPoint(point);
      if (samples) samples->push_back(point);
    }
    if (!oneCurve) {
      pieces.push_back(Interpolated(world, points, reversed));
      points = QelMathSetOfPointsND(3);
    }
  }
  if (oneCurve) pieces.push_back(Interpolated(world, points, reversed));
  if (reversed) std::reverse(pieces.begin(), pieces.end());
  return Chain(world, pieces);
}

/// What the rows of one spine family share: its world, the spine, its least radius of curvature,
/// the start of the rows' names and the tolerance asked.
struct Family {
  const World& world;
  const QelChainRef& spine;
  double least;
  std::string prefix;
  double tolerance;
  test::Random& random;

  void AddPipeRows(std::vector<Row>& rows) const;
  void AddSingleProfileRows(std::vector<Row>& rows) const;
  void AddTwoGuideRows(std::vector<Row>& rows) const;
  void AddLoftAndOneCurveRows(std::vector<Row>& rows) const;
};

/// Pipes about the spine.
void Family::AddPipeRows(std::vector<Row>& rows) const {
  // Pipes: a constant radius well below the least radius of curvature, one near it, a law from
  // r to 1.5 r, and one past it, which cannot be kept and must say by how much it misses.
  for (const double factor : {0.2, 0.5, 0.95, 1.3}) {
    Row row =
        MakeRow(prefix + ", pipe of " + std::to_string(factor) + " R", FrontEnd::kPipe, tolerance);
    row.spine = spine;
    const double r = factor * least;
    // A closed spine keeps its radius round the loop: a law that grows would break at the seam.
    const bool growing = factor == 0.5 && !spine->IsClosed();
    row.radiusStart = growing ? 0.5 * r : r;
    row.radiusEnd = r;
    const double r0 = row.radiusStart, r1 = row.radiusEnd;
    row.radius = [r0, r1](double w) { return r0 + (r1 - r0) * w; };
    // A pipe of a steady radius about a tangent-continuous spine is tangent-continuous: its
    // normals are the directions from the spine, also where two of its surfaces meet. One that
    // grows turns its normals by the spine's curvature, which jumps where a line meets an arc;
    // and past the least radius of curvature it folds.
    if (!growing && factor < 1)
      row.largestNormalJump = world.factory.GetTolerance()->GetAngleResolution();
    rows.push_back(row);
  }
}

/// One profile along the spine, and a circle swept about it.
void Family::AddSingleProfileRows(std::vector<Row>& rows) const {
  // One profile along the spine, through its start, in its normal plane.
  for (const double factor : {0.3, 0.8}) {
    Row row = MakeRow(prefix + ", profile of " + std::to_string(factor) + " R along it",
                      FrontEnd::kCurveUnspecified, tolerance);
    row.spine = spine;
    row.profiles = {NormalProfile(world, *spine, kStart, factor * least, random.Real(0, 6.28),
                                  random.Integer(0, 1) == 1)};
    rows.push_back(row);
  }
  // A circle about the spine's start, in its normal plane, swept along it: a pipe, steady or
  // growing by half its radius.
  for (const double scaling : {0.0, 0.5}) {
    // On a loop the end section, grown, comes back to the start one: which of the two a point
    // of the seam belongs to is not to be told, so only an open spine grows it.
    if (scaling != 0 && spine->IsClosed()) continue;
    Row row = MakeRow(prefix + ", circle about it" + (scaling != 0 ? ", growing" : ""),
                      FrontEnd::kCurveUnspecified, tolerance);
    row.checkedWhole = false;
    row.spine = spine;
    const double r = 0.4 * least / (1 + scaling);
    row.profiles = {CircleProfile(world, *spine, r)};
    row.scaling = scaling;
    row.radius = [r, scaling](double w) { return r * (1 + scaling * w); };
    rows.push_back(row);
  }
}

/// Two guides, the second winding round the spine, swept four ways.
void Family::AddTwoGuideRows(std::vector<Row>& rows) const {
  // Two guides, the second winding round the first, and profiles at both ends between them.
  for (const double twist : {0.0, 60.0, 120.0}) {
    const double gap = random.Real(0.2, 0.6) * std::min(least, 15.0);
    // The second guide drawn from the other end too: the sweeps find which way each guide runs.
    const bool reversed = twist == 60.0;
    QelChainRef second = WindingRail(world, *spine, gap, twist * QelDegreeToRadian);
    QelChainRef drawn =
        reversed ? WindingRail(world, *spine, gap, twist * QelDegreeToRadian, false, true) : second;
    const QelMathPoint start = second->GetStartPoint(0);
    const QelMathPoint end = second->GetEndPoint(second->GetNumberOfCurves() - 1);
    const QelChainRef first = NormalProfile(world, *spine, kStart, gap, 0, false, &start);
    const QelChainRef closing = NormalProfile(world, *spine, kEnd, gap, 0, true, &end);
    const std::string winding = std::to_string(static_cast<int>(twist)) + " deg" +
                                (reversed ? ", the second drawn backwards" : "");
    Row loft = MakeRow(prefix + ", loft between guides winding " + winding, FrontEnd::kCurveCurve,
                       tolerance);
    loft.guides = {spine, drawn};
    loft.profiles = {first, closing};
    rows.push_back(loft);
    for (const int mode : {1, 5}) {
      Row rails = MakeRow(
          prefix + ", bi-rail winding " + winding + ", positioning mode " + std::to_string(mode),
          FrontEnd::kBiRail, tolerance);
      rails.guides = {spine, drawn};
      rails.profiles = {first};
      rails.positioningMode = mode;
      rows.push_back(rails);
    }
    Row ruled = MakeRow(prefix + ", ruled between guides winding " + winding, FrontEnd::kSegment,
                        tolerance);
    ruled.guides = {spine, drawn};
    rows.push_back(ruled);
  }
}

/// Lofts along one guide and through three profiles, and a bi-rail sweep beside a rail of one
/// curve.
void Family::AddLoftAndOneCurveRows(std::vector<Row>& rows) const {
  // One guide and profiles at both ends of it, and two guides with a third profile between
  // theirs, at the middle of a spine of one curve, where the second guide passes.
  {
    Row loft = MakeRow(prefix + ", loft along one guide", FrontEnd::kCurveCurve, tolerance);
    loft.guides = {spine};
    const double size = 0.5 * std::min(least, 15.0);
    loft.profiles = {NormalProfile(world, *spine, kStart, size, random.Real(0, 6.28), false),
                     NormalProfile(world, *spine, kEnd, size, random.Real(0, 6.28), true)};
    rows.push_back(loft);
  }
  if (spine->GetNumberOfCurves() == 1) {
    const double gap = 0.4 * std::min(least, 15.0);
    std::vector<QelMathPoint> samples;
    QelChainRef second = WindingRail(world, *spine, gap, QelPIBY2, false, false, &samples);
    const Station middle{0, 0.5};
    Row loft = MakeRow(prefix + ", loft through three profiles", FrontEnd::kCurveCurve, tolerance);
    loft.guides = {spine, second};
    loft.profiles = {NormalProfile(world, *spine, kStart, gap, 0, false, &samples.front()),
                     NormalProfile(world, *spine, middle, gap, 0, true, &samples[12]),
                     NormalProfile(world, *spine, kEnd, gap, 0, false, &samples.back())};
    rows.push_back(loft);
  }
  // The same two guides with the second drawn as one curve beside a spine of several.
  if (spine->GetNumberOfCurves() > 1) {
    const double gap = 0.3 * std::min(least, 15.0);
    QelChainRef second = WindingRail(world, *spine, gap, 0, true);
    const QelMathPoint start = second->GetStartPoint(0);
    Row rails =
        MakeRow(prefix + ", bi-rail beside a rail of one curve", FrontEnd::kBiRail, tolerance);
    rails.guides = {spine, second};
    rails.profiles = {NormalProfile(world, *spine, kStart, gap, 0, false, &start)};
    rails.refusal =
        "the sweeps cut their domains at the curves of the spine, and every guide must have "
        "one curve a domain";
    rows.push_back(rails);
  }
}

/// Appends the rows of one model world: every front-end on every spine family.
void AddRows(const World& world, std::vector<Row>& rows) {
  for (int kind = 0; kind < 5; ++kind) {
    std::string what;
    QelChainRef spine = Spine(world, kind, what);
    const Family family{world,
                        spine,
                        test::sweeps::LeastCurvatureRadius(*spine),
                        std::string(world.where) + ", " + what,
                        1e-3 * world.place.scale,
                        world.random};
    family.AddPipeRows(rows);
    family.AddSingleProfileRows(rows);
    // Closed spines are left to the pipes and the single profile: a rail that winds round a loop
    // does not close, and profiles at both ends of a loop would stand at one place.
    if (spine->IsClosed()) continue;
    family.AddTwoGuideRows(rows);
    family.AddLoftAndOneCurveRows(rows);
  }
}

/// A model world of the generated rows: its scale, its origin and the start of its rows' names.
struct Scale {
  double scale;
  QelMathVector origin;
  const char* where;
};

/// The worlds, in the order in which their rows take the random draws.
const Scale kScales[] = {{1, {}, "near the origin"},
                         {1, {1e4, -1e4, 1e4}, "1e4 from the origin"},
                         {1e-3, {0.2, 0.1, -0.3}, "at scale 1e-3"},
                         {1e3, {2e4, 0, 1e4}, "at scale 1e3"},
                         {1e-3, {1e4, -1e4, 1e4}, "at scale 1e-3, 1e4 from the origin"}};

/// Makes the rows of every world from the seed and runs and judges those that `chosen` takes;
/// the others are made all the same, so that every row has the draws it has in a whole run.
/// At `level`; with `outcomes` the rows chosen are not judged, their outcomes are kept there.
void RunWorlds(int seed, const std::function<bool(const Scale&, const Row&)>& chosen,
               std::map<FrontEnd, Tally>& tallies, int level = GetKqfVyrLevel(),
               std::vector<test::sweeps::Outcome>* outcomes = nullptr) {
  test::Random random(seed);
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(level);
  for (const Scale& scale : kScales) {
    QelGeoFactory* factory =
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(scale.scale));
    {
      std::vector<Row> rows;
      AddRows({*factory, config, {scale.scale, scale.origin}, random, scale.where}, rows);
      for (const Row& row : rows) {
        if (!chosen(scale, row)) continue;
        SCOPED_TRACE(row.what);
        const test::sweeps::Outcome outcome = test::sweeps::RunRow(*factory, config, row);
        if (outcomes) {
          outcomes->push_back(outcome);
          continue;
        }
        test::sweeps::Judge(row, outcome, scale.scale, factory->GetResolution(0),
                            tallies[row.frontEnd]);
      }
    }
    QelCloseVyrContainer(factory);
  }
}

class GeneratedSweepsTest : public testing::Test {};

/// The rows of the worlds, row k in slice k % kWorldSlices: each slice is a test of its own, so
/// that they run side by side.
constexpr int kWorldSlices = 8;

class GeneratedSweepSlicesTest : public testing::TestWithParam<int> {};

TEST_P(GeneratedSweepSlicesTest, EverySweepKeepsItsToleranceOrReportsWhatItMisses) {
  std::map<FrontEnd, Tally> tallies;
  const auto begin = std::chrono::steady_clock::now();
  int index = 0;
  RunWorlds(
      64, [&](const Scale&, const Row&) { return index++ % kWorldSlices == GetParam(); }, tallies);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  test::sweeps::PrintTallies(tallies);
  std::printf("%.1f s\n", seconds);
}

INSTANTIATE_TEST_SUITE_P(Rows, GeneratedSweepSlicesTest, testing::Range(0, kWorldSlices),
                         [](const testing::TestParamInfo<int>& slice) {
                           return std::to_string(slice.param + 1) + "_of_" +
                                  std::to_string(kWorldSlices);
                         });

// Far from the origin at a small scale the rounding of the sections ruled their derivatives
// along the spine, which a circle takes by differences; inside a pipe of 0.95 R the section
// barely moves, so its normals turned twenty times more, and the surfaces of closed pipes met at
// 0.0096 to 0.0128 rad with these seeds. The steady pipes below R of that world, from three
// further seeds, must meet within the angular resolution.
TEST_F(GeneratedSweepsTest, FarPipesMeetTangentAtTheirJoints) {
  std::map<FrontEnd, Tally> tallies;
  for (const int seed : {66, 68, 70}) {
    RunWorlds(
        seed,
        [](const Scale& scale, const Row& row) {
          return &scale == &kScales[4] && row.frontEnd == FrontEnd::kPipe &&
                 row.largestNormalJump >= 0;
        },
        tallies);
  }
  test::sweeps::PrintTallies(tallies);
}

// Converted by cubics (the process setting "QelSweepToNurbsInterpolation" at 3), the sections of
// a pipe's circles give weighted poles (x w, y w, z w, w) and their derivatives, four values a
// pole: read as rational sections, every pipe of the worlds is answered, within its tolerance or
// reporting what it misses, as the cubics through the marched sections alone may. At the level
// before, 99 of the 100 were refused for tangents of four values a pole, not three. The setting is
// read once a process, so each level's rows run in a process of their own.
TEST_F(GeneratedSweepsTest, CubicPipesReadTheirWeightedSections) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  const auto pipes = [](const Scale&, const Row& row) { return row.frontEnd == FrontEnd::kPipe; };
  const auto answered = [&] {
    setenv("QelSweepToNurbsInterpolation", "3", 1);
    std::map<FrontEnd, Tally> tallies;
    RunWorlds(64, pipes, tallies);
    const Tally& tally = tallies[FrontEnd::kPipe];
    test::sweeps::PrintTallies(tallies);
    std::exit(testing::Test::HasFailure() ? 1 : tally.rows < 40 || tally.refused > 0 ? 2 : 0);
  };
  EXPECT_EXIT(answered(), testing::ExitedWithCode(0), "");
  const auto refusedBefore = [&] {
    setenv("QelSweepToNurbsInterpolation", "3", 1);
    std::map<FrontEnd, Tally> tallies;
    std::vector<test::sweeps::Outcome> outcomes;
    RunWorlds(64, pipes, tallies, QelVyrVersionLevel_Sweep_CubicRationalSections - 1, &outcomes);
    int refused = 0;
    for (const test::sweeps::Outcome& outcome : outcomes) {
      if (!outcome.refused) continue;
      if (outcome.error.find("are not two of 3 values per pole") == std::string::npos) std::exit(1);
      ++refused;
    }
    std::exit(refused >= 95 ? 0 : 2);
  };
  EXPECT_EXIT(refusedBefore(), testing::ExitedWithCode(0), "");
}

// Converted by cubics, a sweep along a line run into a tangent arc keeps the line's domain exact
// and marches the arc's. The marching's cubic result holds the sections of every domain, the
// exact ones too, and each marched domain must be made of its own: at the level before, the arc
// was made of the line's sections, and the surface missed by the size of the sweep with no
// checker to say so. The largest deviation measured over the rows, as a share of each row's
// tolerance, is the exit code's judge; the setting is read once a process, so each level runs in
// a process of its own.
TEST_F(GeneratedSweepsTest, CubicSweepsMakeEachMarchedDomainOfItsOwnSections) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  const auto worstShare = [](int level) {
    setenv("QelSweepToNurbsInterpolation", "3", 1);
    test::Random random(83);
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(level);
    double worst = 0;
    int answered = 0;
    for (const Scale& scale : kScales) {
      QelGeoFactory* factory =
          VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(scale.scale));
      {
        const World world{*factory, config, {scale.scale, scale.origin}, random, scale.where};
        std::string what;
        const QelChainRef spine = Spine(world, 3, what);
        const double least = test::sweeps::LeastCurvatureRadius(*spine);
        for (const bool rational : {false, true}) {
          for (const double factor : {0.2, 0.5}) {
            Row row = MakeRow(std::string(scale.where) + ", " + what + ", exact profile of " +
                                  std::to_string(factor) + " R" + (rational ? ", rational" : ""),
                              FrontEnd::kCanonicCurveUnspecified, 1e-3 * scale.scale);
            row.spine = spine;
            row.profiles = {NormalProfile(world, *spine, kStart, factor * least,
                                          random.Real(0, 6.28), rational)};
            const test::sweeps::Outcome outcome = test::sweeps::RunRow(*factory, config, row);
            std::printf("%s: %s %.3g of %.3g\n", row.what.c_str(),
                        outcome.refused ? "refused" : "measured", outcome.measured, row.tolerance);
            if (outcome.refused) continue;
            ++answered;
            worst = std::max(worst, outcome.measured / row.tolerance);
          }
        }
      }
      QelCloseVyrContainer(factory);
    }
    return answered >= 16 ? worst : -1.0;
  };
  EXPECT_EXIT(std::exit(worstShare(GetKqfVyrLevel()) <= 1 ? 0 : 1), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      std::exit(worstShare(QelVyrVersionLevel_Sweep_CubicFormsOfEveryDomain - 1) > 100 ? 0 : 1),
      testing::ExitedWithCode(0), "");
}

// Converted by cubics, circles swept about helices: curve-unspecified sweeps whose checker measures
// the profile alone, so that what the surface misses between the marched sections is told by
// nothing but the measure of the conversion. Each row is measured from the geometry, its radius
// about the spine; the setting is read once a process, so each level runs in a process of its own.
// At the level before, the cubics went through the marching's first samples unmeasured, and some
// missed the circle between them while the checker read within.
TEST_F(GeneratedSweepsTest, CubicSweepsAreMeasuredBetweenTheirSections) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  // Answers how many rows miss their tolerance while the checker reads within, -1 when one is
  // refused; with `judged` every row is also judged as the generated rows are.
  const auto falselyWithin = [](int level, bool judged) {
    setenv("QelSweepToNurbsInterpolation", "3", 1);
    test::Random random(89);
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(level);
    std::map<FrontEnd, Tally> tallies;
    int count = 0;
    for (const Scale& scale : kScales) {
      QelGeoFactory* factory =
          VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(scale.scale));
      {
        const World world{*factory, config, {scale.scale, scale.origin}, random, scale.where};
        for (int n = 0; n < 4; ++n) {
          std::string what;
          const QelChainRef spine = Spine(world, 0, what);
          const double radius = 0.4 * test::sweeps::LeastCurvatureRadius(*spine);
          Row row = MakeRow(std::string(scale.where) + ", " + what + " " + std::to_string(n) +
                                ", circle about it",
                            FrontEnd::kCurveUnspecified, 1e-3 * scale.scale);
          row.spine = spine;
          row.profiles = {CircleProfile(world, *spine, radius)};
          row.radius = [radius](double) { return radius; };
          row.checkedWhole = false;
          SCOPED_TRACE(row.what);
          const test::sweeps::Outcome outcome = test::sweeps::RunRow(*factory, config, row);
          std::printf("%s: %s %.3g reported %.3g of %.3g\n", row.what.c_str(),
                      outcome.refused ? "refused" : "measured", outcome.measured, outcome.reported,
                      row.tolerance);
          if (outcome.refused) return -1;
          if (outcome.measured > row.tolerance && outcome.reported <= row.tolerance) ++count;
          if (judged)
            test::sweeps::Judge(row, outcome, scale.scale, factory->GetResolution(0),
                                tallies[row.frontEnd]);
        }
      }
      QelCloseVyrContainer(factory);
    }
    return testing::Test::HasFailure() ? -1 : count;
  };
  EXPECT_EXIT(std::exit(falselyWithin(GetKqfVyrLevel(), true) == 0 ? 0 : 1),
              testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      std::exit(falselyWithin(QelVyrVersionLevel_Sweep_CubicMeasuredBetweenSections - 1, false) >= 2
                    ? 0
                    : 1),
      testing::ExitedWithCode(0), "");
}

// Pipes about helices at and past their least radius of curvature fold, and their deviation rises
// to sharp crests between the checker's samples: each must report at least what is measured.
TEST_F(GeneratedSweepsTest, FoldedPipesReportAtLeastWhatIsMeasured) {
  test::Random random(71);
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelGeoFactory* factory = VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1));
  std::map<FrontEnd, Tally> tallies;
  {
    const World world{*factory, config, {}, random, "near the origin"};
    std::vector<Row> rows;
    for (int n = 0; n < 6; ++n) {
      std::string what;
      const QelChainRef spine = Spine(world, 0, what);
      const double least = test::sweeps::LeastCurvatureRadius(*spine);
      // Steady radii near, at and past the fold, and radii growing through it.
      const std::pair<double, double> radii[] = {{0.95, 0.95}, {1.1, 1.1}, {1.3, 1.3},
                                                 {1.7, 1.7},   {0.6, 1.5}, {1.5, 0.9}};
      for (const auto& [start, end] : radii) {
        Row row = MakeRow(what + " " + std::to_string(n) + ", pipe from " + std::to_string(start) +
                              " R to " + std::to_string(end) + " R",
                          FrontEnd::kPipe, 1e-3);
        row.spine = spine;
        row.radiusStart = start * least;
        row.radiusEnd = end * least;
        const double r0 = row.radiusStart, r1 = row.radiusEnd;
        row.radius = [r0, r1](double w) { return r0 + (r1 - r0) * w; };
        rows.push_back(row);
      }
    }
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      const test::sweeps::Outcome outcome = test::sweeps::RunRow(*factory, config, row);
      test::sweeps::Judge(row, outcome, 1, factory->GetResolution(0), tallies[row.frontEnd]);
    }
  }
  QelCloseVyrContainer(factory);
  test::sweeps::PrintTallies(tallies);
}

// A circle about a helix of many turns, converted by cubics: the pre-samples of the marching are
// spread over the whole spine, a hundred sections or so whatever its length, so that the cubics
// through them miss the circle by far more than the tolerance. The measured conversion adds
// sections where a span misses; within its rounds it brings a helix of 40 turns within its
// tolerance, where the unmeasured cubics answered a surface hundreds of tolerances off while the
// checker read within, and it refuses one of 150 turns, whose misses outlast the sections it may
// add, with the distance still missed and the tolerance. Each surface is measured by the distance
// of its points to the spine, some seven a marched section along it and 16 around the circle. The
// first Run of a process reads the setting and runs as the default, so each row runs after one of
// its own, in a process of its own.
TEST_F(GeneratedSweepsTest, CubicSweepsBeyondTheirRoundsAreRefused) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  struct HelixRow {
    double turns;
    int level;
    bool refused;  // else answered: within its tolerance from the level that measures
  };
  constexpr int measured = QelVyrVersionLevel_Sweep_CubicMeasuredBetweenSections;
  const HelixRow rows[] = {
      {40, GetKqfVyrLevel(), false}, {40, measured - 1, false}, {150, GetKqfVyrLevel(), true}};
  constexpr double kTolerance = 1e-3;
  for (const HelixRow& helix : rows) {
    SCOPED_TRACE(testing::Message() << helix.turns << " turns at level " << helix.level);
    const auto run = [&helix] {
      setenv("QelSweepToNurbsInterpolation", "3", 1);
      test::Random random(17);
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(helix.level);
      QelGeoFactory* factory =
          VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1));
      int code = 0;
      {
        const World world{*factory, config, {}, random, "near the origin"};
        const double radius = 1, pitch = 0.3;  // of the helix; its turns rise by 2 pi pitch
        const double turns = helix.turns;
        const QelChainRef spine =
            Chain(world, {UnevenCubic(
                             world.factory, world.place, random,
                             [&](double t) {
                               const double angle = 2 * QelPI * turns * t;
                               return QelMathPoint(radius * std::cos(angle),
                                                   radius * std::sin(angle), pitch * angle);
                             },
                             static_cast<int>(12 * turns) + 4, false, false)});
        const double circle = 0.4 * test::sweeps::LeastCurvatureRadius(*spine);
        const QelChainRef profile = CircleProfile(world, *spine, circle);
        const auto sweep = [&] {
          std::unique_ptr<QelCrvUnspecSweep> made(
              CreateCrvUnspecSweep(factory, spine.Get(), profile.Get(), 1, QelSkillAdvanced));
          made->SetSoftwareConfiguration(config);
          made->SetResultTolerance(kTolerance);
          made->Run();
          return made;
        };
        try {
          sweep();  // reads the setting
        } catch (const QelError&) {
        }
        const int objects = factory->GetNumberOfObjects();
        try {
          std::unique_ptr<QelCrvUnspecSweep> made = sweep();
          const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*made);
          const test::sweeps::ChainLocator onSpine(*factory, *spine);
          double worst = 0;
          const int along = static_cast<int>(250 * turns), around = 4;  // on each quarter
          for (const QelSurface* surface : surfaces) {
            double u0, v0, u1, v1;
            surface->GetLimits().GetExtremities(u0, v0, u1, v1);
            for (int i = 0; i <= along; ++i) {
              for (int j = 0; j < around; ++j) {
                const QelMathPoint point = surface->EvalPoint(
                    QelSurParam(u0 + (u1 - u0) * i / along, v0 + (v1 - v0) * j / around));
                double distance = 0;
                onSpine.Nearest(point, &distance);
                worst = std::max(worst, std::fabs(distance - circle));
              }
            }
          }
          test::sweeps::Claimed claimed;
          bool warned = false;
          const double reported = test::sweeps::Reported(*factory, *made, 1, 1, claimed, warned);
          std::printf("%g turns: %zu surfaces, %.3g off, reported %.3g of %.3g\n", turns,
                      surfaces.size(), worst, reported, kTolerance);
          if (helix.refused) {
            code = 2;
          } else if (helix.level >= measured) {
            code = worst <= kTolerance ? 0 : 3;
          } else {
            // Before the level: far off, while the checker reads within.
            code = worst > 100 * kTolerance && reported <= kTolerance ? 0 : 4;
          }
        } catch (const QelGeoOpInError& error) {
          std::printf("%g turns: %s\n", turns, error.what());
          const double distance = std::atof(error.GetParameter(2));
          const double tolerance = std::atof(error.GetParameter(3));
          code = !helix.refused                                                          ? 5
                 : std::string(error.GetMsgId()) != "GeoOpIntSweepInvalidError_ERR_3500" ? 6
                 : std::string(error.GetParameter(1)) != "CubicSectionsBeyondTolerance"  ? 7
                 : !(distance > tolerance) || tolerance != kTolerance                    ? 8
                 : factory->GetNumberOfObjects() != objects ? 9  // the refusal leaves nothing
                                                            : 0;
        }
      }
      QelCloseVyrContainer(factory);
      std::exit(code);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace galvorn
