// Drives the public factories of operators from bytes: here those of the sweep front-ends, the
// fill, the net meshes and fill, the matches, the blends and the extrapolation, the offset,
// extrusion, the ruled development and the fairing, in curve_families.cpp and
// surface_families.cpp those of the curve and surface editing that no record holds, in
// chain_families.cpp those of the chains' mappings, quality and wires and of two conversions, in
// net_families.cpp the operators on a net of chains (the sweep ordering among them), and in
// support_families.cpp the projection onto surfaces, the pieces of a sweep on their supports, the
// wall along a curve of a surface and the edge curve of a curve and the p-curve it follows.
// The bytes choose an operator and a family of valid input, then spoil it (see factory_input.h). A
// `QelError` is an answer. A result reported as success must be finite and hold what the operator
// claims, measured here from its geometry; an input that the operator must refuse must not be
// answered. Those and an exception of another type are checked here, and abort. A sanitiser
// report, a leak, a timeout or an allocation above the limit is a finding too.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "factory_input.h"
#include "factory_model.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/extrusion/extruded.h"
#include "galvorn/extrusion/extruder_factories.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/blend/analytic_blend_surface.h"
#include "galvorn/surface/blend/analytic_match_surface.h"
#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "galvorn/surface/blend/geometric_match_surface.h"
#include "galvorn/surface/development/ruled_development.h"
#include "galvorn/surface/editing/offset_surface.h"
#include "galvorn/surface/editing/surface_fairing.h"
#include "galvorn/surface/fill/fill_surface.h"
#include "galvorn/surface/net/net_fill.h"
#include "galvorn/surface/net/net_mesh.h"
#include "galvorn/sweep/check/border_transition_checker.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/operator/bi_rail_sweep.h"
#include "galvorn/sweep/operator/canonic_profile_sweep.h"
#include "galvorn/sweep/operator/curve_curve_sweep.h"
#include "galvorn/sweep/operator/curve_unspecified_sweep.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/generalized_sweep.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "support/least_on_interval.h"

namespace galvorn::factory_fuzz {
namespace {

/// The bytes, read in turn; zeros once they run out.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : _Data(data), _Size(size) {}
  std::uint8_t Next() { return _At < _Size ? _Data[_At++] : 0; }
  bool Done() const { return _At >= _Size; }

 private:
  const std::uint8_t* _Data;
  std::size_t _Size, _At = 0;
};

/// A value replaced by one that a careless caller hands over.
double Special(std::uint8_t choice, double value) {
  switch (choice % 12) {
    case 0:
      return kNaN;
    case 1:
      return kInfinity;
    case 2:
      return -kInfinity;
    case 3:
      return 0;
    case 4:
      return -value;
    case 5:
      return value * 1e-12;
    case 6:
      return value * 1e12;
    case 7:
      return value * 0.5;
    case 8:
      return value * 2;
    case 9:
      return 1e308;
    case 10:
      return std::numeric_limits<double>::denorm_min();
    default:
      return -1;
  }
}

/// Applies one spoil of four bytes.
void SpoilOnce(Input& input, Reader& reader) {
  const auto kind = static_cast<Spoil>(reader.Next() % kSpoilCount);
  const std::uint8_t target = reader.Next(), a = reader.Next(), b = reader.Next();
  if (input.splines.empty()) return;
  if (kind <= Spoil::kKnot || kind == Spoil::kDropSide || kind == Spoil::kReverseSide)
    input.curvesKept = false;
  const std::size_t which = target % input.splines.size();
  Spline& spline = input.splines[which];
  QelMathPoint& pole = spline.poles[a % spline.poles.size()];
  switch (kind) {
    case Spoil::kMovePole: {
      const double shift = (b - 128) / 16.0 * input.place.scale;
      pole = pole +
             QelMathVector(a % 3 == 0 ? shift : 0, a % 3 == 1 ? shift : 0, a % 3 == 2 ? shift : 0);
      break;
    }
    case Spoil::kNonFinitePole: {
      const double bad = b % 3 == 0 ? kNaN : b % 3 == 1 ? kInfinity : 1e300;
      pole = QelMathPoint(b % 2 ? bad : pole.GetX(), pole.GetY(), b % 2 ? pole.GetZ() : bad);
      break;
    }
    case Spoil::kWeight:
      if (spline.weights.empty()) spline.weights.assign(spline.poles.size(), 1.0);
      spline.weights[a % spline.weights.size()] = Special(b, 1);
      break;
    case Spoil::kKnot: {
      std::vector<double>& knots = spline.IsSurface() && target % 2 ? spline.knotsV : spline.knotsU;
      const std::size_t k = a % knots.size();
      const std::size_t next = std::min(k + 1, knots.size() - 1);
      switch (b % 4) {
        case 0:
          knots[k] = Special(b / 4, knots[k] + 1);
          break;
        case 1:
          std::swap(knots[k], knots[next]);
          break;
        case 2:
          knots[k] = knots[next];
          break;
        default:
          knots[k] += (b - 128) * 1e-3;
      }
      break;
    }
    case Spoil::kTolerance:
      input.tolerance = Special(b, input.tolerance);
      break;
    case Spoil::kValue:
      input.value = Special(b, input.value);
      break;
    case Spoil::kDropSide:
      input.present[which] = false;
      break;
    case Spoil::kReverseSide:
      Reverse(spline);
      break;
    case Spoil::kModelScale:
      input.factoryScale = std::pow(10.0, b % 13 - 6);
      break;
    case Spoil::kOption:
      input.option = b % 9 - 2;
      break;
  }
}

// ---- Making the input and checking the results ----

/// Every result surface of a sweep, marched or extruded, each checked sound. A sweep that ran
/// without an error answers with at least one.
std::vector<const QelSurface*> SweepSurfaces(QelGeneralizedSweepSurface& sweep) {
  std::vector<const QelSurface*> surfaces;
  sweep.BeginningExtrudedSweep();
  while (sweep.NextExtrudedSweep()) {
    for (int i = 0; i < sweep.GetNumberOfExtrudedSurfaces(); ++i)
      surfaces.push_back(sweep.GetExtrudedSurfaces()[i]->GetExtrudedSurface());
  }
  sweep.BeginningSweep();
  while (sweep.NextSweep()) {
    for (int i = 0; i < sweep.GetNumberOfSurfaces(); ++i)
      surfaces.push_back(sweep.GetSurfaces()[i]);
  }
  if (surfaces.empty()) Finding("a sweep run without a result or an error");
  for (const QelSurface* surface : surfaces) CheckSurface(surface);
  return surfaces;
}

/// A sweep answers only for settings that are numbers: its result tolerance, and the radius or
/// scaling that the caller's law was made from.
void CheckSweepSettings(const Input& input, bool usesValue) {
  if (!std::isfinite(input.tolerance)) Finding("a sweep of a non-finite tolerance answered");
  if (usesValue && !std::isfinite(input.value))
    Finding("a sweep of a non-finite radius or scaling answered");
}

/// How far a sweep's result may lie from its exact shape: the marching works to the result
/// tolerance, or to the resolution where that is larger (a tolerance below it, or not positive).
double SweepAllowance(const Model& model, double tolerance) {
  return std::max(tolerance, model.factory->GetResolution());
}

/// A sweep that answers holds the curves its exact shape passes through (its guides, and a profile
/// where it stands on them): each lies within the allowance of the result's surfaces.
void CheckSweepHolds(const Model& model, const std::vector<const QelSurface*>& surfaces,
                     const std::vector<QelFrFCompositeCurve*>& held, double tolerance) {
  if (surfaces.empty() || held.empty()) return;
  for (std::size_t k = 0; k < held.size(); ++k) {
    double reach = 0;
    const double farthest = FarthestOnChains(model, {held[k]}, surfaces, reach);
    const double allowed = SweepAllowance(model, tolerance) * (1 + 1e-6) + 1e-11 * reach;
    if (farthest > allowed) {
      std::fprintf(stderr, "held curve %zu of %zu\n", k, held.size());
      Finding("a sweep that answered with a surface off a curve it passes through", farthest,
              allowed);
    }
  }
}

/// The sections of a sweep between the curves it holds stay near them: no point of the result
/// lies farther from the box of those curves than `growth` times its diagonal. The families keep
/// their sections within about a third of it, scaled by the caller's law where there is one.
void CheckSweepContained(const std::vector<const QelSurface*>& surfaces,
                         const std::vector<QelFrFCompositeCurve*>& held, double growth) {
  if (held.empty()) return;
  QelMathBox box;
  for (const QelFrFCompositeCurve* chain : held) {
    for (int i = 0; i < chain->GetNumberOfCurves(); ++i) {
      const QelCrvLimits limits = chain->GetCurveLimits(i);
      for (int k = 0; k <= 64; ++k)
        box.AddInside(chain->GetCurve(i)->EvalPoint(QelCrvParam(k / 64.0, limits)));
    }
  }
  const double allowed = growth * box.GetDiagonal();
  for (const QelSurface* surface : surfaces)
    for (const QelMathPoint& point : GridOf(*surface, 16))
      if (!(box.DistanceTo(point) <= allowed))
        Finding("a sweep that answered with a section far beyond the curves it joins",
                box.DistanceTo(point), allowed);
}

/// The checks of a sweep that answered on curves that `held` lists (empty once spoiled).
void CheckSweep(const Model& model, const Input& input,
                const std::vector<const QelSurface*>& surfaces,
                const std::vector<QelFrFCompositeCurve*>& held, double growth) {
  CheckSweepHolds(model, surfaces, held, input.tolerance);
  CheckSweepContained(surfaces, held, growth);
}

/// Runs a sweep as a caller does and judges what it answers; `more` judges its surfaces further.
void RunSweep(Model& model, const Input& input, QelGeneralizedSweepSurface* made,
              const std::vector<QelFrFCompositeCurve*>& held,
              const std::function<void(const std::vector<const QelSurface*>&)>& more = {}) {
  const std::unique_ptr<QelGeneralizedSweepSurface> sweep(made);
  if (!sweep) return;
  sweep->SetSoftwareConfiguration(model.newest);
  sweep->SetResultTolerance(input.tolerance);
  sweep->Run();
  CheckSweepSettings(input, false);
  const std::vector<const QelSurface*> surfaces = SweepSurfaces(*sweep);
  CheckSweep(model, input, surfaces, held, 1);
  if (more) more(surfaces);
}

// ---- The families of valid input ----

/// The Bezier cubic of z = g(x) + h(y) along a segment of the plane: its poles are exact for a
/// cubic g and h, so that the net's guides and profiles cross where the surface says.
Spline NetCurve(const Placement& place, const QelMathPoint& a, const QelMathPoint& b) {
  const auto z = [](double x, double y) {
    const double s = x / 40, t = y / 30;
    return 6 * s * s * (1 - s) + 4 * t * (1 - t) * t;
  };
  const auto dz = [](double x, double y, const QelMathVector& d) {
    const double s = x / 40, t = y / 30;
    return (6 * (2 * s - 3 * s * s) / 40) * d.GetX() + (4 * (2 * t - 3 * t * t) / 30) * d.GetY();
  };
  const QelMathVector d = b - a;
  Spline spline;
  spline.knotsU = {0, 1};
  const double z0 = z(a.GetX(), a.GetY()), z1 = z(b.GetX(), b.GetY());
  for (int i = 0; i < 4; ++i) {
    const QelMathPoint p(QelMathVector(a) + d * (i / 3.0));
    const double h = i == 0   ? z0
                     : i == 1 ? z0 + dz(a.GetX(), a.GetY(), d) / 3
                     : i == 2 ? z1 - dz(b.GetX(), b.GetY(), d) / 3
                              : z1;
    spline.poles.push_back(place(QelMathPoint(p.GetX(), p.GetY(), h)));
  }
  return spline;
}

/// Where the family byte puts the model: at the origin, 1e4 out, at size 1e-3 or at 1e3 far out.
Placement PlacementOf(std::uint8_t family) {
  Placement place;
  switch (family & 3) {
    case 1:
      place.origin = QelMathVector(1e4, -1e4, 1e4);
      break;
    case 2:
      place = {1e-3, QelMathVector(0.2, 0.1, -0.3)};
      break;
    case 3:
      place = {1e3, QelMathVector(2e4, 0, 1e4)};
      break;
    default:
      break;
  }
  return place;
}

/// The guides and profiles of the sweeps.
void MakeSweepSplines(Operator op, Shape& shape, Input& input, bool rational, bool reversed,
                      double gap) {
  const Placement& place = input.place;
  switch (op) {
    case Operator::kBiRail:
    case Operator::kRuled: {
      input.splines = {Wave(shape, place, rational, false, 0),
                       Wave(shape, place, false, reversed, gap)};
      // The profile joins the guides' starts, bulging up.
      const auto start = [&](const Spline& s, bool last) {
        return Unplaced(place, s.poles[last ? s.poles.size() - 1 : 0]);
      };
      input.splines.push_back(Arch(shape, place, rational, start(input.splines[0], false),
                                   start(input.splines[1], reversed),
                                   QelMathVector(0, 0, gap / 3)));
      input.option = input.variant % 2 ? 5 : 1;
      if (op == Operator::kRuled) {
        // A flat wave and its copy above it: every normal plane of the first meets the second.
        input.splines.resize(1);
        for (QelMathPoint& pole : input.splines[0].poles)
          pole = QelMathPoint(pole.GetX(), pole.GetY(), place.origin.GetZ());
        input.splines.push_back(input.splines[0]);
        for (QelMathPoint& pole : input.splines[1].poles)
          pole = pole + QelMathVector(0, 0, gap * place.scale);
        if (reversed) Reverse(input.splines[1]);
      }
      break;
    }
    case Operator::kCurveCurve: {
      // One guide and a profile at each end of it, in its normal plane there.
      input.splines = {Wave(shape, place, rational, reversed, 0)};
      const std::vector<QelMathPoint> poles = input.splines[0].poles;
      const std::size_t n = poles.size();
      for (const bool last : {false, true}) {
        const QelMathVector tangent =
            (last ? poles[n - 1] - poles[n - 2] : poles[1] - poles[0]).Normalized();
        const QelMathVector out = tangent.Cross(QelMathVector(0, 0, 1)).Normalized();
        const QelMathPoint a = Unplaced(place, poles[last ? n - 1 : 0]);
        input.splines.push_back(Arch(shape, place, !last && rational, a, a + out * gap,
                                     tangent.Cross(out) * (gap / 3)));
      }
      break;
    }
    case Operator::kPipe:
      input.splines = {Wave(shape, place, rational, reversed, 0)};
      input.value = shape.Real(0.3, 1) * place.scale;
      break;
    case Operator::kCurveUnspecified: {
      input.splines = {Wave(shape, place, rational, reversed, 0)};
      const QelMathPoint start = input.splines[0].poles[0];
      const QelMathPoint a(QelMathVector(start - QelMathPoint(place.origin)) * (1 / place.scale));
      input.splines.push_back(
          Arch(shape, place, rational, a, a + QelMathVector(0, 0, 4), QelMathVector(0, 1.5, 0)));
      input.value = input.variant % 2 ? 0.5 : 0;
      break;
    }
    default:
      break;
  }
}

/// A bicubic support of 5 x 5 poles on the knots of `Patch`, u in [0, 1] and v in [0, 2], that
/// bends as much as a fill's sides on it need tangency to tell: poles on a cylinder about y turning
/// 1.8 to 2.6 radians across u, on a sphere of radius 25 turning 1.3 to 1.9 radians both ways, or
/// on a saddle z = c (x^2 - y^2) / 40 over 40 x 30, c in [0.6, 1]. On the seed inputs a fill that
/// ignores its sides' supports leaves its normal 2.5 to 24 degrees off theirs along a side, far
/// past the half degree that the judge allows by default.
Spline CurvedSupport(Shape& shape, const Placement& place, bool rational) {
  Spline spline;
  spline.rows = 5;
  spline.knotsU = {0, shape.Real(0.3, 0.7), 1};
  spline.knotsV = {0, shape.Real(0.3, 0.7), 2};
  const int kind = std::min(2, static_cast<int>(shape.Real(0, 3)));
  const double bend = kind == 0   ? shape.Real(1.8, 2.6)
                      : kind == 1 ? shape.Real(1.3, 1.9)
                                  : shape.Real(0.6, 1);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const double s = i / 4.0 - 0.5, t = j / 4.0 - 0.5;
      QelMathPoint p;
      if (kind == 0) {
        p = QelMathPoint(20 * std::sin(bend * s), 30 * t, 20 * std::cos(bend * s));
      } else if (kind == 1) {
        const double theta = bend * s, phi = bend * t;
        p = QelMathPoint(25 * std::sin(theta) * std::cos(phi), 25 * std::sin(phi),
                         25 * std::cos(theta) * std::cos(phi));
      } else {
        const double x = 40 * s, y = 30 * t;
        p = QelMathPoint(x, y, bend * (x * x - y * y) / 40);
      }
      spline.poles.push_back(place(p));
      if (rational) spline.weights.push_back(i % 4 && j % 4 ? shape.Real(0.8, 1.25) : 1.0);
    }
  }
  return spline;
}

/// The sides of the fill, the net's curves and the matches' and blends' supports.
void MakeSurfaceSplines(Operator op, Shape& shape, Input& input, bool rational, bool reversed,
                        double gap) {
  const Placement& place = input.place;
  switch (op) {
    case Operator::kFill: {
      const int n = 3 + input.variant % 3;
      if (input.variant >= 8) {
        // A curved support, then a loop of n cubic p-curves on it about the middle of its (u, v)
        // range, bowed outwards, their poles (u, v, 0) unplaced.
        input.splines.push_back(CurvedSupport(shape, place, rational));
        for (int k = 0; k < n; ++k) {
          const double bow = shape.Real(0.02, 0.08);
          const auto at = [&](double s, double out) {
            const double angle = 2 * 3.141592653589793 * s / n;
            return QelMathPoint(0.5 + 0.3 * (1 + out) * std::cos(angle),
                                1 + 0.6 * (1 + out) * std::sin(angle), 0);
          };
          Spline side;
          side.knotsU = {0, shape.Real(0.5, 2)};
          side.poles = {at(k, 0), at(k + 0.3, bow), at(k + 0.7, bow), at(k + 1, 0)};
          if (rational) side.weights = {1, shape.Real(0.7, 1.4), shape.Real(0.7, 1.4), 1};
          input.splines.push_back(side);
        }
        if (reversed) std::reverse(input.splines.begin() + 1, input.splines.end());
        if (reversed)
          for (std::size_t k = 1; k < input.splines.size(); ++k) Reverse(input.splines[k]);
        break;
      }
      // A loop of n cubic sides about a circle of radius 20, lifted in turn.
      for (int k = 0; k < n; ++k) {
        const auto at = [&](double s) {
          const double angle = 2 * 3.141592653589793 * s / n;
          return QelMathPoint(20 * std::cos(angle), 20 * std::sin(angle), 2 * std::sin(3 * angle));
        };
        const QelMathVector up(0, 0, shape.Real(1, 3));
        Spline side;
        side.knotsU = {0, shape.Real(0.5, 2)};
        for (const QelMathPoint& p : {at(k), at(k + 0.3) + up, at(k + 0.7) - up, at(k + 1)})
          side.poles.push_back(place(p));
        if (rational) side.weights = {1, shape.Real(0.7, 1.4), shape.Real(0.7, 1.4), 1};
        input.splines.push_back(side);
      }
      if (reversed) std::reverse(input.splines.begin(), input.splines.end());
      if (reversed)
        for (Spline& side : input.splines) Reverse(side);
      break;
    }
    case Operator::kNet:
    case Operator::kMonoMesh:
      for (const double y : {0.0, 12.0, 30.0})
        input.splines.push_back(NetCurve(place, QelMathPoint(0, y, 0), QelMathPoint(40, y, 0)));
      for (const double x : {0.0, 17.0, 40.0})
        input.splines.push_back(NetCurve(place, QelMathPoint(x, 0, 0), QelMathPoint(x, 30, 0)));
      // The net fill's frame: its sweep of fill mode 2 keeps the profile planes parallel to the
      // first profile's, normal to x.
      input.option = op == Operator::kMonoMesh       ? 1 + input.variant % 3
                     : (input.variant >> 1) % 4 == 2 ? 1
                                                     : 2 + input.variant % 2;
      break;
    case Operator::kMirrorMatch:
    case Operator::kGeometricExtrapolation:
      input.splines = {Patch(shape, place, rational, 0)};
      input.option = input.variant % 3;
      break;
    case Operator::kGeometricMatch:
    case Operator::kAnalyticMatch: {
      input.splines = {Patch(shape, place, rational, 0)};
      if (op == Operator::kGeometricMatch) {
        // A target beside the border v = 0.
        input.splines.push_back(Curve(shape, place, 6, false, reversed, [](double t) {
          return QelMathPoint(40 * t, -3, 0.5 + std::sin(3 * t));
        }));
      } else {
        input.splines.push_back(Patch(shape, place, false, -45));
      }
      // A target beside a border is matched in position; the continuity is the spoils' to change.
      input.option = op == Operator::kGeometricMatch ? 0 : input.variant % 3;
      break;
    }
    case Operator::kFilletBlend:
    case Operator::kBlext:
    case Operator::kGeometricBlend:
      if (input.variant >= 8) {
        // Between the far border of a patch and the near border of another, lifted beyond it:
        // a blend tangent (or of curvature, variants 12 to 15) to both supports.
        input.splines = {Patch(shape, place, rational, 0), Patch(shape, place, false, 0)};
        for (QelMathPoint& pole : input.splines[1].poles)
          pole = pole + QelMathVector(0, 45, gap) * place.scale;
        input.option = input.variant % 3;
        break;
      }
      [[fallthrough]];
    case Operator::kAnalyticBlend:
      // Both drawn backwards when asked: a blend between curves that run apart is twisted.
      input.splines = {Wave(shape, place, rational, reversed, 0),
                       Wave(shape, place, false, reversed, gap)};
      for (QelMathPoint& pole : input.splines[1].poles)
        pole = pole + QelMathVector(0, 0, gap * place.scale);
      input.option = input.variant % 3;
      break;
    default:
      break;
  }
}

/// The patches and curves of the offset, the extrusion, the development and the fairing.
void MakeEditingSplines(Operator op, Shape& shape, Input& input, bool rational, bool reversed,
                        double gap) {
  const Placement& place = input.place;
  switch (op) {
    case Operator::kOffset:
      input.splines = {Patch(shape, place, rational, 0)};
      input.value = shape.Real(-5, 5) * place.scale;
      input.option = input.variant % 2;
      break;
    case Operator::kExtrusion:
      // A wave moved along a skew direction, or (odd variants) turned about an axis along x some
      // 20 beside it; the value scales the height, or the distance of the axis.
      input.splines = {Wave(shape, place, rational, reversed, 0)};
      input.value = shape.Real(0.5, 1.5);
      break;
    case Operator::kDevelopment:
      // Rulings from a wave to its copy moved aside, a cylinder that develops without distortion,
      // or (odd variants) to another wave, which is not developable. The patch takes the knots
      // of the first wave.
      input.splines = {Wave(shape, place, rational, reversed, 0)};
      if (input.variant % 2) {
        input.splines.push_back(Wave(shape, place, false, reversed, gap));
      } else {
        input.splines.push_back(input.splines[0]);
        for (QelMathPoint& pole : input.splines[1].poles)
          pole = pole + QelMathVector(0.3, -0.25 * gap, 0.4 * gap) * place.scale;
      }
      break;
    case Operator::kFairing:
      // A wavy patch, or (odd variants) a sheet whose poles stand on a bilinear map of their
      // Greville abscissae: it has no third derivative, so the fairing must leave it.
      input.splines = {Patch(shape, place, rational, 0)};
      if (input.variant % 2) {
        Spline& sheet = input.splines[0];
        const std::vector<double> u = Greville(sheet.knotsU), v = Greville(sheet.knotsV);
        for (std::size_t i = 0; i < u.size(); ++i)
          for (std::size_t j = 0; j < v.size(); ++j)
            sheet.poles[i * v.size() + j] =
                place(QelMathPoint(40 * u[i], 15 * v[j], 3 * u[i] - 2 * v[j] + 4 * u[i] * v[j]));
      }
      input.value = shape.Real(0.05, 5);
      break;
    default:
      break;
  }
}

/// The valid input of the operator, from the family and shape bytes.
Input MakeInput(Operator op, std::uint8_t family, std::uint8_t shapeByte) {
  Input input;
  input.place = PlacementOf(family);
  input.factoryScale = input.place.scale;
  input.tolerance = 1e-3 * input.place.scale;
  input.variant = family >> 4;
  const bool rational = family & kRationalBit, reversed = family & kReversedBit;
  input.reversed = reversed;
  input.rational = rational;
  input.shapeByte = shapeByte;
  Shape shape(shapeByte);
  const double gap = shape.Real(6, 12);
  MakeSweepSplines(op, shape, input, rational, reversed, gap);
  MakeSurfaceSplines(op, shape, input, rational, reversed, gap);
  MakeEditingSplines(op, shape, input, rational, reversed, gap);
  MakeCurveSplines(op, shape, input, rational, reversed, gap);
  MakeSurfaceEditingSplines(op, shape, input, rational, reversed, gap);
  MakeChainSplines(op, shape, input, rational, reversed, gap);
  MakeNetSplines(op, shape, input);
  MakeSupportSplines(op, shape, input);
  input.present.assign(input.splines.size(), true);
  return input;
}

// ---- The operators, each as a caller runs it ----

/// The curves of the valid input that a sweep's exact shape passes through, as its run checks
/// them: the curves are left out once a spoil changed one, since a profile moved off its guides
/// is moved or deformed onto them, and guides moved apart meet the sections only in part.
std::vector<QelFrFCompositeCurve*> Held(const Input& input,
                                        const std::vector<QelFrFCompositeCurve*>& curves) {
  return input.curvesKept ? curves : std::vector<QelFrFCompositeCurve*>();
}

/// The curves a bi-rail sweep passes through by its positioning mode: none in mode 0, which places
/// the profile by its own coordinates in each section's axis whatever its distance to the rails;
/// the rails alone in mode 3, which lays the profile's plane into the sections, so that the first
/// section is the profile only when the profile lies in its plane; in the others the rails and the
/// profile, which joins the rails' starts and is carried whole (a mode outside 0 to 5 acts as 4).
void RunBiRail(Model& model, const Input& input) {
  QelFrFCompositeCurve* guides[] = {ChainOf(model, input, 0), ChainOf(model, input, 1)};
  QelFrFCompositeCurve* profile = ChainOf(model, input, 2);
  std::vector<QelFrFCompositeCurve*> held;
  if (input.option != 0) held = {guides[0], guides[1]};
  if (input.option != 0 && input.option != 3) held.push_back(profile);
  RunSweep(model, input,
           CreateBiRailSweep(model.factory.get(), guides, profile, input.option, QelSkillAdvanced),
           Held(input, held));
}

/// The least radius of curvature of a chain, sampled densely.
double LeastCurvatureRadius(const QelFrFCompositeCurve& chain) {
  double least = kInfinity;
  for (int i = 0; i < chain.GetNumberOfCurves(); ++i) {
    const QelCurve& curve = *chain.GetCurve(i);
    const QelCrvLimits limits = chain.GetCurveLimits(i);
    for (int k = 0; k <= 256; ++k) {
      const QelCrvParam param(k / 256.0, limits);
      const QelMathVector d1 = curve.EvalFirstDeriv(param), d2 = curve.EvalSecondDeriv(param);
      const double speed = d1.Norm(), bend = d1.Cross(d2).Norm();
      if (bend > 0) least = std::min(least, speed * speed * speed / bend);
    }
  }
  return least;
}

/// A pipe that answers is the tube about its spine of a radius between the law's two values: no
/// point of it is farther than the larger from the spine, nor any point of the spine farther than
/// that from it (a pipe cut short), and where the spine bends far less than the radius, no point
/// of it is nearer the spine than the smaller.
void CheckPipe(const Model& model, const std::vector<const QelSurface*>& surfaces,
               QelFrFCompositeCurve& spine, double low, double high, double tolerance) {
  const double allowance = SweepAllowance(model, tolerance) * (1 + 1e-6);
  double reach = 0;
  const double farthestOnSpine = FarthestOnChains(model, {&spine}, surfaces, reach);
  if (farthestOnSpine > high + allowance + 1e-11 * reach)
    Finding("a pipe that answered cut short of its spine", farthestOnSpine - high, allowance);
  const bool bendsLittle = 4 * high < LeastCurvatureRadius(spine);
  const DistanceToChain toSpine(model, spine);
  for (const QelSurface* surface : surfaces) {
    for (const QelMathPoint& point : GridOf(*surface, 16)) {
      const double distance = toSpine(point);
      const double slack = allowance + 1e-11 * QelMathVector(point).Norm();
      if (!(distance <= high + slack))
        Finding("a pipe that answered farther from its spine than its radius", distance - high,
                slack);
      if (bendsLittle && distance < low - slack)
        Finding("a pipe that answered nearer its spine than its radius", low - distance, slack);
    }
  }
}

void RunPipe(Model& model, const Input& input) {
  QelFrFCompositeCurve* spine = ChainOf(model, input, 0);
  const double start = input.value, end = input.variant % 2 ? 1.5 * input.value : input.value;
  const QelTemporary<QelLaw> law(model.factory->CreateLinearLaw(0, start, 1, end));
  const std::unique_ptr<QelCanonicProfileSweep> pipe(
      CreateCanonicProfileSweep(model.factory.get(), spine, 2, nullptr, 0, QelSkillAdvanced));
  pipe->SetSoftwareConfiguration(model.newest);
  pipe->SetResultTolerance(input.tolerance);
  pipe->SetCenterCurve(spine);
  pipe->SetFirstValueLaw(law.Get());
  pipe->Run();
  CheckSweepSettings(input, true);
  const std::vector<const QelSurface*> surfaces = SweepSurfaces(*pipe);
  if (spine)
    CheckPipe(model, surfaces, *spine, std::min(std::abs(start), std::abs(end)),
              std::max(std::abs(start), std::abs(end)), input.tolerance);
}

/// The ruled sweep of the flat wave and its copy above it is the upright strip between them: every
/// normal plane of the lower guide is upright and meets the upper one straight above. Each point
/// of the result lies between the guides' heights, and straight above or below the lower guide,
/// within the allowance.
void CheckRuledStrip(const Model& model, const Input& input,
                     const std::vector<const QelSurface*>& surfaces, QelFrFCompositeCurve& lower) {
  const double bottom = input.splines[0].poles[0].GetZ(), top = input.splines[1].poles[0].GetZ();
  const double allowance = SweepAllowance(model, input.tolerance) * (1 + 1e-6);
  const DistanceToChain toLower(model, lower);
  for (const QelSurface* surface : surfaces) {
    for (const QelMathPoint& point : GridOf(*surface, 16)) {
      const double slack = allowance + 1e-11 * QelMathVector(point).Norm();
      const double z = point.GetZ();
      if (!(z >= bottom - slack && z <= top + slack))
        Finding("a ruled sweep that answered beyond the heights of its guides",
                std::max(bottom - z, z - top), slack);
      const double aside = toLower(QelMathPoint(point.GetX(), point.GetY(), bottom));
      if (!(aside <= slack))
        Finding("a ruled sweep that answered with a ruling off the upright strip", aside, slack);
    }
  }
}

/// The ruled sweep passes through both its guides.
void RunRuled(Model& model, const Input& input) {
  std::vector<QelFrFCompositeCurve*> guides = ChainsOf(model, input, 0, 1);
  const std::vector<QelFrFCompositeCurve*> held = Held(input, guides);
  RunSweep(
      model, input,
      CreateCanonicProfileSweep(model.factory.get(), guides.empty() ? nullptr : guides[0], 1,
                                guides.data(), static_cast<int>(guides.size()), QelSkillAdvanced),
      held, [&](const std::vector<const QelSurface*>& surfaces) {
        if (!held.empty()) CheckRuledStrip(model, input, surfaces, *held[0]);
      });
}

/// The sweep of profiles along a guide passes through the guide and the profiles at its ends.
void RunCurveCurve(Model& model, const Input& input) {
  std::vector<QelFrFCompositeCurve*> guides = ChainsOf(model, input, 0, 0);
  std::vector<QelFrFCompositeCurve*> profiles = ChainsOf(model, input, 1, 2);
  std::vector<QelFrFCompositeCurve*> curves = guides;
  curves.insert(curves.end(), profiles.begin(), profiles.end());
  RunSweep(model, input,
           CreateCrvCrvSweep(model.factory.get(), guides.data(), static_cast<int>(guides.size()),
                             profiles.data(), static_cast<int>(profiles.size()), QelSkillAdvanced),
           Held(input, curves));
}

/// One profile along one guide, scaled by a law from 1 when asked: the profile starts on the
/// guide's start, so the sweep passes through both.
void RunCurveUnspecified(Model& model, const Input& input) {
  QelFrFCompositeCurve* guide = ChainOf(model, input, 0);
  QelFrFCompositeCurve* profile = ChainOf(model, input, 1);
  const QelTemporary<QelLaw> law(
      input.value != 0 ? model.factory->CreateLinearLaw(0, 1, 1, 1 + input.value) : nullptr);
  const std::unique_ptr<QelCrvUnspecSweep> sweep(
      input.option % 2
          ? CreateCanonicCrvUnspecSweep(model.factory.get(), guide, profile, 1, QelSkillAdvanced)
          : CreateCrvUnspecSweep(model.factory.get(), guide, profile, 1, QelSkillAdvanced));
  sweep->SetSoftwareConfiguration(model.newest);
  sweep->SetResultTolerance(input.tolerance);
  if (law) sweep->SetScalingLaw(law.Get());
  sweep->Run();
  CheckSweepSettings(input, true);
  // The law scales the profile by up to |1 + value|.
  CheckSweep(model, input, SweepSurfaces(*sweep), Held(input, {guide, profile}),
             std::max(1.0, std::abs(1 + input.value)));
}

/// A fill that answers has measured its sides within the distance tolerance, so no point of a
/// side may lie farther than that from its patches.
void CheckFillSides(const Model& model, const std::vector<const QelCurve*>& sides,
                    const std::vector<const QelSurface*>& patches, double tolerance) {
  for (const QelCurve* side : sides) {
    const QelCrvLimits limits = side->GetLimits();
    const DistanceToSurfaces distance(model, patches);
    for (int k = 0; k <= 32; ++k) {
      const QelMathPoint point = side->EvalPoint(QelCrvParam(k / 32.0, limits));
      const double scale = QelMathVector(point).Norm();
      if (distance(point) > tolerance * (1 + 1e-6) + 1e-11 * scale)
        Finding("a fill that answered with a side farther from its patches than the tolerance");
    }
  }
}

/// The point of a patch's border (0: v low, 1: u high, 2: v high, 3: u low) at the share s.
QelSurParam BorderParam(const QelSurface& patch, int border, double s) {
  const QelSurLimits limits = patch.GetLimits();
  const double u0 = limits.GetULow(), u1 = limits.GetUHigh();
  const double v0 = limits.GetVLow(), v1 = limits.GetVHigh();
  switch (border) {
    case 0:
      return QelSurParam(u0 + s * (u1 - u0), v0);
    case 1:
      return QelSurParam(u1, v0 + s * (v1 - v0));
    case 2:
      return QelSurParam(u0 + s * (u1 - u0), v1);
    default:
      return QelSurParam(u0, v0 + s * (v1 - v0));
  }
}

/// The share of a patch's border nearest a point: the nearest of 129 samples, then golden
/// sections between its neighbours down to some 1e-10 of the border.
double NearestOnBorder(const QelSurface& patch, int border, const QelMathPoint& point) {
  return test::LeastOnUnitInterval(
      [&](double s) { return (patch.EvalPoint(BorderParam(patch, border, s)) - point).Norm(); },
      128, 40);
}

/// A fill asked tangency along sides on a support that answers has measured the angle between its
/// normal and its support's along every side within its G1 tolerance (degrees): at each sample of a
/// side, the support's normal there and the fill's at the nearest point of the patch borders that
/// lie along the side, as `GetAdjacentSide` names them, lie within it.
void CheckFillTangency(QelFillSurface& fill, const std::vector<const QelPCurve*>& sides,
                       double degrees) {
  std::vector<std::vector<std::pair<const QelSurface*, int>>> borders(sides.size());
  for (int i = 0; i < fill.GetNumberOfSurfaces(); ++i) {
    QelSurface* patch = fill.GetSurface()[i];
    for (int border = 0; border < 4; ++border) {
      const int side = fill.GetAdjacentSide(patch, border);
      if (side >= 0 && side < static_cast<int>(sides.size()))
        borders[side].emplace_back(patch, border);
    }
  }
  const double allowed = degrees * 3.141592653589793 / 180 * (1 + 1e-3);
  for (std::size_t side = 0; side < sides.size(); ++side) {
    if (borders[side].empty()) Finding("a fill that answered with a side along no patch");
    const QelPCurve& curve = *sides[side];
    const QelCrvLimits limits = curve.GetLimits();
    for (int k = 0; k <= 32; ++k) {
      const QelCrvParam param(k / 32.0, limits);
      const QelMathPoint point = curve.EvalPoint(param);
      const QelSurface* nearest = nullptr;
      QelSurParam foot;
      double least = kInfinity;
      for (const auto& [patch, border] : borders[side]) {
        const QelSurParam at = BorderParam(*patch, border, NearestOnBorder(*patch, border, point));
        const double distance = (patch->EvalPoint(at) - point).Norm();
        if (distance < least) least = distance, nearest = patch, foot = at;
      }
      QelMathVector expected, normal;
      if (!curve.GetSupport()->EvalNormal(curve.EvalSurParam(param), expected)) continue;
      if (!nearest->EvalNormal(foot, normal)) continue;
      const double cosine = std::min(1.0, std::abs(normal.Dot(expected)));
      if (std::acos(cosine) > allowed)
        Finding("a fill that answered tangent with a normal off its support's",
                std::acos(cosine) * 180 / 3.141592653589793, degrees);
    }
  }
}

/// The fill of n sides: curves of space asked nothing, or (variants from 8) p-curves on the first
/// spline's surface, each asked tangency to it.
void RunFill(Model& model, const Input& input) {
  const bool onSupport = input.variant >= 8;
  if (onSupport && !input.present[0]) return;
  const QelSurface* support = onSupport ? MakeSurface(model, input.splines[0]) : nullptr;
  std::vector<const QelCurve*> sides;
  std::vector<const QelPCurve*> pcurves;
  std::vector<QelCrvLimits> limits;
  for (std::size_t k = onSupport ? 1 : 0; k < input.splines.size(); ++k) {
    if (!input.present[k]) continue;
    const Spline& spline = input.splines[k];
    if (onSupport) {
      std::vector<double> uv;
      for (const QelMathPoint& pole : spline.poles) uv.insert(uv.end(), {pole.GetX(), pole.GetY()});
      const bool rational = !spline.weights.empty();
      // Not checked finite as the curves of space are: a spoiled pole can carry a p-curve far out
      // of its support's range, where the support's own polynomial overflows, and a fill of such a
      // side must refuse it.
      pcurves.push_back(model.factory->CreatePNurbs(
          QelKnotVector::CreateClamped(3, spline.knotsU, 1), rational, uv.data(),
          rational ? spline.weights.data() : nullptr, support));
      sides.push_back(pcurves.back());
    } else {
      sides.push_back(MakeCurve(model, spline));
    }
    limits.push_back(sides.back()->GetLimits());
  }
  const std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(model.factory.get(), static_cast<int>(sides.size()), sides.data(),
                        limits.data(), QelSkillAdvanced));
  if (!fill) return;
  fill->SetSoftwareConfiguration(model.newest);
  fill->SetTolerance(0, input.tolerance);
  fill->SetTension(1, input.value);
  if (input.option != 0) fill->SetCornerCombMode(input.option);
  for (std::size_t k = 1; onSupport && k <= sides.size(); ++k) fill->SetContinuity(int(k), 1);
  fill->Run();
  double tolerance = 0, degrees = 0;
  fill->GetTolerance(0, tolerance);
  fill->GetTolerance(1, degrees);
  fill->Beginning();
  while (fill->Next()) {
    std::vector<const QelSurface*> patches;
    for (int i = 0; i < fill->GetNumberOfSurfaces(); ++i) {
      CheckSurface(fill->GetSurface()[i]);
      patches.push_back(fill->GetSurface()[i]);
    }
    CheckFillSides(model, sides, patches, tolerance);
    if (onSupport) CheckFillTangency(*fill, pcurves, degrees);
  }
}

/// A net fill that answers has measured its surface along the mesh's curves: every profile, and
/// the guides but the inner ones after the global correction, and none in fill mode 1, lie within
/// the resolution of its patches. The variant chooses the fill mode and the correction. Fill
/// mode 2 sweeps the first profile along the guides up to the second and follows no further one,
/// so its net has the first and the last profile only: the last is the first carried along the
/// guides, as the net's height is a sum of a term along x and one along y.
void RunNet(Model& model, const Input& input) {
  const int fillMode = (input.variant >> 1) % 4;
  const bool local = (input.variant >> 3) % 2;
  std::vector<QelFrFCompositeCurve*> guides = ChainsOf(model, input, 0, 2);
  std::vector<QelFrFCompositeCurve*> profiles = ChainsOf(model, input, 3, 5);
  if (fillMode == 2) {
    profiles.clear();
    for (const std::size_t k : {3, 5})
      if (QelFrFCompositeCurve* profile = ChainOf(model, input, k)) profiles.push_back(profile);
  }
  const std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMesh(
      model.factory.get(), model.newest, static_cast<int>(guides.size()), guides.data(), 1,
      static_cast<int>(profiles.size()), profiles.data(), 1, 3, QelSkillAdvanced));
  mesh->Run();
  QelFrFLoftWeightFunctionDef weights[] = {QelFrFLoftLinearWeight, QelFrFLoftLinearWeight};
  const std::unique_ptr<QelFrFNetFill> fill(
      QelFrFCreateNetFill(mesh.get(), static_cast<QelMovingFrameType>(input.option), weights,
                          QelFrFLoftParametricMapping, QelSkillAdvanced));
  if (input.option == QelMovingFrameParallelToPlane)
    fill->SetPlaneDirection(QelMathDirection(1, 0, 0));
  fill->SetFillMode(fillMode);
  if (local) fill->SetC2CorrectionMode(1);
  fill->Run();
  std::vector<const QelSurface*> patches;
  for (int i = 0; i < fill->GetNumberOfPatchesU(); ++i) {
    for (int j = 0; j < fill->GetNumberOfPatchesV(); ++j) {
      CheckSurface(fill->GetSurface(i, j));
      patches.push_back(fill->GetSurface(i, j));
    }
  }
  if (patches.empty()) return;
  const int guideCount = mesh->GetNumberOfGuides(), profileCount = mesh->GetNumberOfProfiles();
  std::vector<QelFrFCompositeCurve*> measured(mesh->GetProfiles(),
                                              mesh->GetProfiles() + profileCount);
  for (int i = 0; i < guideCount && fillMode != 1; ++i)
    if (local || i == 0 || i == guideCount - 1) measured.push_back(mesh->GetGuides()[i]);
  double reach = 0;
  const double farthest = FarthestOnChains(model, measured, patches, reach);
  if (farthest > model.factory->GetResolution() * (1 + 1e-6) + 1e-11 * reach)
    Finding("a net fill that answered with a surface off the mesh's curves");
}

/// The net's first guide (y = 0) crossed by its three profiles, or (odd variants) its three guides
/// crossed by the first profile as the base, or (variants from 4) the profiles placed along the
/// guide by a moving frame of the option's type, at mesh level 2 or 3. The mono meshes are then
/// filled, the families kept whole as such meshes ask; the profiled one by the one-call fill
/// (variants 4 to 7), which takes the modes that the mesh lists, or at the fill mode of the
/// variant with the profiles kept whole. The mesh's curves and the patches of a fill that answers
/// are sound.
void RunMonoMesh(Model& model, const Input& input) {
  std::vector<QelFrFCompositeCurve*> guides = ChainsOf(model, input, 0, 2);
  std::vector<QelFrFCompositeCurve*> profiles = ChainsOf(model, input, 3, 5);
  QelFrFCompositeCurve* guide = guides.empty() ? nullptr : guides[0];
  QelFrFCompositeCurve* base = profiles.empty() ? nullptr : profiles[0];
  const int level = 2 + input.variant % 2;
  // The profiled mesh's rebuilt guide passes to the caller below level 4; it goes after the mesh.
  const auto release = [](QelFrFCompositeCurve* chain) { Remove(chain); };
  std::unique_ptr<QelFrFCompositeCurve, decltype(release)> rebuiltGuide(nullptr, release);
  std::unique_ptr<QelFrFNetMesh> mesh;
  if (input.variant >= 4) {
    mesh.reset(QelFrFCreateProfiledSurfacesMesh(model.factory.get(), model.newest, guide,
                                                static_cast<int>(profiles.size()), profiles.data(),
                                                1, static_cast<QelMovingFrameType>(input.option),
                                                level, QelSkillAdvanced));
  } else if (input.variant % 2) {
    mesh.reset(QelFrFCreateNetMonoBaseMesh(model.factory.get(), model.newest,
                                           static_cast<int>(guides.size()), guides.data(), 1, base,
                                           level, QelSkillAdvanced));
  } else {
    mesh.reset(QelFrFCreateNetMonoGuideMesh(model.factory.get(), model.newest, guide,
                                            static_cast<int>(profiles.size()), profiles.data(), 1,
                                            level, QelSkillAdvanced));
  }
  if (!mesh) return;
  mesh->SetPlaneDirection(QelMathVector(0, 0.3, 1));
  mesh->Run();
  if (input.variant >= 4 && level != 4) rebuiltGuide.reset(mesh->GetGuide(0));
  for (int i = 0; i < mesh->GetNumberOfGuides(); ++i)
    for (int k = 0; k < mesh->GetGuides()[i]->GetNumberOfCurves(); ++k)
      CheckCurve(mesh->GetGuides()[i]->GetCurve(k));
  for (int j = 0; j < mesh->GetNumberOfProfiles(); ++j)
    for (int k = 0; k < mesh->GetProfiles()[j]->GetNumberOfCurves(); ++k)
      CheckCurve(mesh->GetProfiles()[j]->GetCurve(k));
  QelFrFLoftWeightFunctionDef weights[] = {QelFrFLoftLinearWeight, QelFrFLoftLinearWeight};
  const bool oneCall = input.variant >= 4 && input.variant < 8;
  const std::unique_ptr<QelFrFNetFill> fill(
      QelFrFCreateNetFill(mesh.get(), QelMovingFrameType(2), weights, QelFrFLoftParametricMapping,
                          oneCall ? QelSkillBasic : QelSkillAdvanced));
  if (!oneCall) {
    fill->SetTrimModes(2, 2);
    if (input.variant >= 8) fill->SetFillMode(input.variant % 4);
    fill->Run();
  }
  for (int i = 0; i < fill->GetNumberOfPatchesU(); ++i)
    for (int j = 0; j < fill->GetNumberOfPatchesV(); ++j) CheckSurface(fill->GetSurface(i, j));
}

/// The border v = 0 of the first patch, or null when it is dropped.
QelPLine* Border(Model& model, const Input& input, QelSurface*& surface) {
  surface = input.present[0] ? MakeSurface(model, input.splines[0]) : nullptr;
  return surface ? model.factory->CreatePLine(QelSurParam(0, 0), QelSurParam(1, 0), surface)
                 : nullptr;
}

/// A geometric match that answers writes only the pole rows next to the border (without
/// diffusion, at most three), and its reported distance is not below the distance from the
/// matched border to the target measured here at 33 points. A continuity outside 0 to 2 must be
/// refused.
void RunGeometricMatch(Model& model, const Input& input) {
  QelSurface* surface = nullptr;
  QelPLine* border = Border(model, input, surface);
  QelCurve* target = input.present[1] ? MakeCurve(model, input.splines[1]) : nullptr;
  if (target) model.chains.push_back(QelMakeForwardChain({target}, model.newest));
  const std::unique_ptr<QelGeometricMatchSurface> match(QelCreateGeometricMatchSurface(
      model.newest, model.factory.get(), border, target ? model.chains.back().Get() : nullptr,
      QelSkillAdvanced));
  const auto* nurbs = dynamic_cast<const QelNurbsSurface*>(surface);
  const QelMathGridOfPoints before = nurbs ? nurbs->GetControlPoints() : QelMathGridOfPoints();
  match->SetContinuity(input.option);
  match->SetTension(1, input.value);
  match->SetTension(2, input.value);
  match->Run();
  if (input.option < 0 || input.option > 2)
    Finding("a geometric match of a continuity outside 0 to 2 answered");
  if (nurbs == nullptr) return;
  CheckSurface(surface);
  const QelMathGridOfPoints& after = nurbs->GetControlPoints();
  if (after.GetNumberOfRows() == before.GetNumberOfRows() &&
      after.GetNumberOfColumns() == before.GetNumberOfColumns()) {
    // The border v = 0 is the first column of poles.
    for (int i = 0; i < after.GetNumberOfRows(); ++i)
      for (int j = 3; j < after.GetNumberOfColumns(); ++j)
        if (!(after(i, j) == before(i, j)))
          Finding("a geometric match that moved a pole row away from its border");
  }
  QelTransitionDeviationResult reported;
  match->GetMaxDeviation(1, &reported);
  const QelSurLimits& limits = surface->GetLimits();
  double farthest = 0, reach = 0;
  for (int k = 0; k <= 32; ++k) {
    const QelMathPoint point = surface->EvalPoint(surface->CreateParam(
        std::lerp(limits.GetULow(), limits.GetUHigh(), k / 32.0), limits.GetVLow()));
    const std::unique_ptr<QelDistanceMinPtCrv> distance(
        QelCreateDistanceMin(model.factory.get(), point, target, QelSkillAdvanced));
    distance->Run();
    farthest = std::max(farthest, distance->GetDistance());
    reach = std::max(reach, QelMathVector(point).Norm());
  }
  if (!(farthest <= reported.distance * (1 + 1e-6) + 1e-11 * reach))
    Finding("a geometric match that reported a distance below the one measured");
}

void RunAnalyticMatch(Model& model, const Input& input) {
  QelSurface* surface = nullptr;
  QelPLine* border = Border(model, input, surface);
  // The target is the border u = 1 of the second patch, beside the first.
  const QelCurve* target = nullptr;
  if (input.present[1]) {
    const QelSurface* other = MakeSurface(model, input.splines[1]);
    target = model.factory->CreatePLine(QelSurParam(1, 0), QelSurParam(1, 1), other);
  }
  const std::unique_ptr<QelAnalyticMatchSurface> match(QelCreateAnalyticMatchSurface(
      model.factory.get(), model.newest, border, target,
      target ? target->GetLimits() : QelCrvLimits(0, 1), QelSkillAdvanced));
  match->SetContinuity(input.option);
  match->SetTension(input.value);
  match->Run();
  CheckSurface(surface);
}

/// The border v = 0 of the patch matched onto its mirror image through the plane y = -2 (unit
/// scale), beside it: a match that answers leaves the border on the plane and, from continuity 1
/// (the option), the patch leaving it straight across, so that it meets its reflection smoothly.
/// Within the resolution and the angle resolution.
void RunMirrorMatch(Model& model, const Input& input) {
  QelSurface* surface = nullptr;
  QelPLine* border = Border(model, input, surface);
  const QelMathPlane mirror(input.place(QelMathPoint(0, -2, 0)), QelMathVector(1, 0, 0),
                            QelMathVector(0, 0, 1));
  const QelPlane* plane = model.factory->CreatePlane(mirror);
  const std::unique_ptr<QelAnalyticMatchSurface> match(CreateAnalyticMirrorMatch(
      model.factory.get(), model.newest, border, plane, nullptr, QelSkillAdvanced));
  match->SetContinuity(input.option);
  match->Run();
  if (surface == nullptr) return;
  CheckSurface(surface);
  if (!InsideModel(model, input)) return;
  const int continuity = match->GetContinuity();
  const QelSurLimits& limits = surface->GetLimits();
  const double resolution = model.factory->GetResolution();
  for (int k = 0; k <= 32; ++k) {
    const QelSurParam at = surface->CreateParam(
        std::lerp(limits.GetULow(), limits.GetUHigh(), k / 32.0), limits.GetVLow());
    const QelMathPoint point = surface->EvalPoint(at);
    const double off = mirror.DistanceTo(point);
    if (off > resolution * (1 + 1e-6) + 1e-11 * QelMathVector(point).Norm())
      Finding("a mirror match that answered with its border off the plane", off, resolution);
    if (continuity < 1) continue;
    QelMathVector du, dv;
    surface->EvalFirstDeriv(at, du, dv);
    const double angle = dv.GetAngleTo(QelMathVector(mirror.GetNormal()));
    const double across = std::min(angle, 3.141592653589793 - angle);
    if (across > model.factory->GetResolution(1) * (1 + 1e-3))
      Finding("a mirror match that answered leaving its plane aslant", across,
              model.factory->GetResolution(1));
  }
}

/// A blend that returns from its run answers at least one surface, each sound: a run that gives
/// none is a failure reported as success.
void CheckBlend(QelBlendSurface& blend) {
  int count = 0;
  blend.BeginningSurface();
  for (; blend.NextSurface(); ++count) CheckSurface(blend.GetSurface());
  if (count == 0) Finding("a blend that answered no surface and raised no error");
}

/// A border of a blend's support, as the blend is handed it: an iso line v = `v` of the patch,
/// backwards when asked.
struct SupportBorder {
  const QelSurface* support = nullptr;
  double v = 0;
  bool backwards = false;
  QelSurParam At(double s) const {
    const QelSurLimits& limits = support->GetLimits();
    return support->CreateParam(
        std::lerp(limits.GetULow(), limits.GetUHigh(), backwards ? 1 - s : s), v);
  }
};

/// A blend that answers on supports meets them: each border point lies within the marching's
/// distance (the larger of the resolution and the tolerance) of the blend, whose normal at the
/// nearest point is within the angle resolution of the support's. A tolerance that is not a length
/// (spoiled) leaves the distance unmeasured.
void CheckBlendOnSupports(const Model& model, QelGeometricBlendSurface& blend,
                          const std::vector<SupportBorder>& borders, double tolerance) {
  std::vector<const QelSurface*> patches;
  blend.BeginningSurface();
  while (blend.NextSurface()) patches.push_back(blend.GetSurface());
  const double reach = std::isfinite(tolerance) && tolerance > 0
                           ? std::max(tolerance, model.factory->GetResolution())
                           : kInfinity;
  const double angle = model.factory->GetResolution(1);
  for (const SupportBorder& border : borders) {
    for (int k = 0; k <= 32; ++k) {
      const QelSurParam param = border.At(k / 32.0);
      const QelMathPoint point = border.support->EvalPoint(param);
      double least = kInfinity;
      QelMathVector normal;
      for (const QelSurface* patch : patches) {
        const std::unique_ptr<QelDistanceMinPtSur> distance(
            QelCreateDistanceMin(model.factory.get(), point, patch, QelSkillAdvanced));
        distance->Run();
        if (distance->GetDistance() >= least) continue;
        least = distance->GetDistance();
        patch->EvalNormal(distance->GetSurParam(), normal);
      }
      if (least > reach * (1 + 1e-6) + 1e-11 * QelMathVector(point).Norm())
        Finding("a blend that answered with a border off its support");
      QelMathVector expected;
      if (!border.support->EvalNormal(param, expected)) continue;
      const double cosine = std::min(1.0, std::abs(normal.Dot(expected)));
      if (std::acos(cosine) > angle * (1 + 1e-3))
        Finding("a blend that answered tangent with a normal off its support's");
    }
  }
}

void RunGeometricBlend(Model& model, const Input& input) {
  std::vector<SupportBorder> borders;
  QelFrFCompositeCurve* curves[2] = {nullptr, nullptr};
  if (input.variant >= 8) {
    // The far border of the first patch, the near one of the second, on their supports.
    for (int k = 0; k < 2; ++k) {
      if (!input.present[k]) continue;
      const Spline& spline = input.splines[k];
      QelSurface* support = MakeSurface(model, spline);
      const SupportBorder border{support, k == 0 ? spline.knotsV.back() : spline.knotsV.front(),
                                 k == 1 && input.reversed};
      QelPLine* line = model.factory->CreatePLine(border.At(0), border.At(1), support);
      model.chains.push_back(QelMakeForwardChain({line}, model.newest));
      curves[k] = model.chains.back().Get();
      borders.push_back(border);
    }
  } else {
    curves[0] = ChainOf(model, input, 0);
    curves[1] = ChainOf(model, input, 1);
  }
  const std::unique_ptr<QelGeometricBlendSurface> blend(CreateGeometricBlendSurface(
      model.factory.get(), model.newest, curves[0], curves[1], QelSkillAdvanced));
  if (input.variant >= 8) {
    int orientation1 = 0, orientation2 = 0, third = 0, status = -1;
    blend->SetDefaultConfiguration(orientation1, orientation2, third, status);
    const int continuity = input.variant >= 12 ? 2 : 1;
    blend->SetContinuity(1, continuity);
    blend->SetContinuity(2, continuity);
  }
  blend->SetTolerance(input.tolerance);
  if (input.option != 0) blend->SetShapeOption(input.option);
  blend->Run();
  CheckBlend(*blend);
  if (!borders.empty()) CheckBlendOnSupports(model, *blend, borders, input.tolerance);
}

/// The geometric blend's curves, bare or (variants from 8) borders of two patches, blended by
/// parameter (the fillet), or over the imposed-points coupling that the general creator makes
/// itself: into surfaces, into one multiform (odd options), or of the first curve alone (option
/// 3), which extends its support. A blend that answers is finite and, on supports, meets them as
/// the geometric blend does.
void RunCoupledBlend(Operator op, Model& model, const Input& input) {
  std::vector<SupportBorder> borders;
  QelFrFCompositeCurve* curves[2] = {nullptr, nullptr};
  if (input.variant >= 8) {
    for (int k = 0; k < 2; ++k) {
      if (!input.present[k]) continue;
      const Spline& spline = input.splines[k];
      QelSurface* support = MakeSurface(model, spline);
      // The fillet couples its borders by parameter, so a border drawn backwards twists it.
      const SupportBorder border{support, k == 0 ? spline.knotsV.back() : spline.knotsV.front(),
                                 k == 1 && input.reversed && op == Operator::kBlext};
      QelPLine* line = model.factory->CreatePLine(border.At(0), border.At(1), support);
      model.chains.push_back(QelMakeForwardChain({line}, model.newest));
      curves[k] = model.chains.back().Get();
      borders.push_back(border);
    }
  } else {
    curves[0] = ChainOf(model, input, 0);
    curves[1] = ChainOf(model, input, 1);
  }
  const bool alone = op == Operator::kBlext && input.option == 3;
  const bool multiForm = op == Operator::kBlext && !alone && input.option % 2 != 0;
  std::unique_ptr<QelGeometricBlendSurface> blend;
  if (op == Operator::kFilletBlend) {
    blend.reset(CreateGeometricFilletBlendSurface(model.factory.get(), model.newest, curves[0],
                                                  curves[1], QelSkillAdvanced));
  } else {
    const QelFrFCompositeCurve* given[2] = {curves[0], curves[1]};
    blend.reset(multiForm ? CreateGeometricBlextMultiForm(model.factory.get(), model.newest, 2,
                                                          given, nullptr)
                          : CreateGeometricBlextSurface(model.factory.get(), model.newest,
                                                        alone ? 1 : 2, given, nullptr));
  }
  if (input.variant >= 8) {
    int orientation1 = 0, orientation2 = 0, third = 0, status = -1;
    blend->SetDefaultConfiguration(orientation1, orientation2, third, status);
    const int continuity = input.variant >= 12 ? 2 : 1;
    blend->SetContinuity(1, continuity);
    if (!alone) blend->SetContinuity(2, continuity);
  }
  blend->SetTolerance(input.tolerance);
  blend->Run();
  if (multiForm) {
    const QelFrFNurbsMultiForm* merged = blend->GetMultiForm();
    const QelKnotVector* knots = merged->GetKnotVector();
    if (knots == nullptr || !SoundKnots(knots))
      Finding("a blend whose multiform has knots that are not finite or in order");
    const double low = knots->GetKnots()[0];
    const double high = knots->GetKnots()[knots->GetNumberOfKnots() - 1];
    for (int form = 1; form <= merged->GetNumberOfForms(); ++form)
      for (int k = 0; k <= 16; ++k)
        if (!Finite(merged->EvalPoint(std::lerp(low, high, k / 16.0), form)))
          Finding("a blend whose multiform has a point that is not finite");
    return;
  }
  CheckBlend(*blend);
  if (alone) borders.resize(std::min<std::size_t>(borders.size(), curves[0] ? 1 : 0));
  if (!borders.empty() && InsideModel(model, input))
    CheckBlendOnSupports(model, *blend, borders, input.tolerance);
}

void RunFilletBlend(Model& model, const Input& input) {
  RunCoupledBlend(Operator::kFilletBlend, model, input);
}

void RunBlext(Model& model, const Input& input) { RunCoupledBlend(Operator::kBlext, model, input); }

/// The support patch extended beyond its far border v = 1, tangent to it: an extension that
/// answers meets the border on its support, its normal there the support's.
void RunGeometricExtrapolation(Model& model, const Input& input) {
  if (!input.present[0]) return;
  const Spline& spline = input.splines[0];
  QelSurface* support = MakeSurface(model, spline);
  const SupportBorder border{support, spline.knotsV.back(), input.reversed};
  QelPLine* line = model.factory->CreatePLine(border.At(0), border.At(1), support);
  model.chains.push_back(QelMakeForwardChain({line}, model.newest));
  const std::unique_ptr<QelGeometricBlendSurface> extrapolation(
      CreateGeometricExtrapolSurface(model.factory.get(), model.newest, model.chains.back().Get(),
                                     nullptr, nullptr, QelSkillAdvanced));
  int orientation1 = 0, orientation2 = 0, third = 0, status = -1;
  extrapolation->SetDefaultConfiguration(orientation1, orientation2, third, status);
  extrapolation->SetContinuity(1, 1 + input.variant % 2);
  extrapolation->SetTolerance(input.tolerance);
  if (input.option != 0) extrapolation->SetShapeOption(input.option);
  extrapolation->Run();
  CheckBlend(*extrapolation);
  if (InsideModel(model, input))
    CheckBlendOnSupports(model, *extrapolation, {border}, input.tolerance);
}

void RunAnalyticBlend(Model& model, const Input& input) {
  const QelCurve* first = input.present[0] ? MakeCurve(model, input.splines[0]) : nullptr;
  const QelCurve* second = input.present[1] ? MakeCurve(model, input.splines[1]) : nullptr;
  const std::unique_ptr<QelAnalyticBlendSurface> blend(CreateAnalyticBlendSurface(
      model.factory.get(), first, first ? first->GetLimits() : QelCrvLimits(0, 1), second,
      second ? second->GetLimits() : QelCrvLimits(0, 1), QelSkillAdvanced));
  blend->SetTangentLengthMode(input.option);
  blend->Run();
  CheckBlend(*blend);
}

/// The offset's report is the largest gap between the result and S + d N at equal parameters, so
/// no gap measured there may pass it, beyond the rounding of the values: some units of the last
/// place of the farthest point measured, which a corner at the origin does not tell. Points where
/// Su x Sv nearly vanishes are left out: the normal there is a limit that a grid does not see.
void CheckOffsetReport(const QelSurface& surface, const QelSurface& result, double distance,
                       double reported) {
  const QelSurLimits& limits = result.GetLimits();
  double gap = 0, farthest = 0;
  for (int i = 0; i <= 16; ++i) {
    for (int j = 0; j <= 16; ++j) {
      const QelSurParam param =
          surface.CreateParam(std::lerp(limits.GetULow(), limits.GetUHigh(), i / 16.0),
                              std::lerp(limits.GetVLow(), limits.GetVHigh(), j / 16.0));
      QelMathVector du, dv;
      surface.EvalFirstDeriv(param, du, dv);
      const QelMathVector normal = du.Cross(dv);
      if (normal.Norm() <= 1e-6 * du.Norm() * dv.Norm()) continue;
      const QelMathPoint point = surface.EvalPoint(param);
      farthest = std::max(farthest, point.DistanceTo(QelMathPoint()));
      const QelMathPoint expected = point + normal * (distance / normal.Norm());
      gap = std::max(
          gap,
          result.EvalPoint(result.CreateParam(param.GetU(), param.GetV())).DistanceTo(expected));
    }
  }
  const double size = farthest + std::abs(distance);
  if (gap > reported * (1 + 1e-6) + 1e-11 * size)
    Finding("an offset whose reported deviation is below the gap measured at equal parameters");
}

void RunOffset(Model& model, const Input& input) {
  QelSurface* surface = input.present[0] ? MakeSurface(model, input.splines[0]) : nullptr;
  const std::unique_ptr<QelFrFOffsetSur> offset(
      QelCreateFrFOffsetSur(model.factory.get(), surface, input.value, input.tolerance,
                            input.variant % 2, QelSkillAdvanced));
  if (!offset) return;
  offset->SetSoftwareConfiguration(model.newest);
  offset->SetApproximationMode(static_cast<unsigned char>(input.option));
  offset->Run();
  if (offset->GetSurface() == nullptr) Finding("an offset run without a result or an error");
  CheckSurface(offset->GetSurface());
  if (!std::isfinite(offset->GetMaxDeviation())) Finding("an offset of non-finite deviation");
  CheckOffsetReport(*surface, *offset->GetSurface(), input.value, offset->GetMaxDeviation());
}

/// The least, over the four borders of the surface, of the largest distance from 17 even points
/// of the border to the curve.
double NearestBorder(const Model& model, const QelSurface& surface, const QelCurve& curve) {
  const std::unique_ptr<QelDistanceMinPtCrv> distance(
      QelCreateDistanceMin(model.factory.get(), QelMathPoint(), &curve, QelSkillAdvanced));
  const QelSurLimits& limits = surface.GetLimits();
  double nearest = kInfinity;
  for (int border = 0; border < 4; ++border) {
    double farthest = 0;
    for (int k = 0; k <= 16; ++k) {
      const double along = k / 16.0, side = border % 2;
      const double u = border < 2 ? side : along, v = border < 2 ? along : side;
      distance->SetPoint(surface.EvalPoint(
          surface.CreateParam(std::lerp(limits.GetULow(), limits.GetUHigh(), u),
                              std::lerp(limits.GetVLow(), limits.GetVHigh(), v))));
      distance->Run();
      farthest = std::max(farthest, distance->GetDistance());
    }
    nearest = std::min(nearest, farthest);
  }
  return nearest;
}

/// An extrusion that answers holds the swept profile: 25 points of it, each moved (or turned) to
/// five places of the motion, lie within the resolution of the surface, where the motion stays
/// within the model size, and the profile moved to either end of the motion lies within it of a
/// border of the surface. A height or an axis that is not finite must be refused.
///
/// A turn is as exact as its centre's points, not as the circle's definition: the extruder reads
/// the angular range from the centre's start and middle points (the end is twice the middle less
/// the start), and each is known only to the spacing of its coordinates. A point of the circle of
/// radius r is rounded by at most sqrt(3)/2 of the spacing of its largest coordinate, which moves
/// its angle by that over r; the start carries one such error and the end three, so a profile R
/// from the axis may be turned off by R times three of them, beyond the resolution. The family's
/// centre has radius 1 at every scale: about an axis 2.7e10 away (spacing 3.8e-6) that is 1e-5
/// rad, 2.7e5 at a profile 2.7e10 from the axis, where the model's resolution is 1000.
void RunExtrusion(Model& model, const Input& input) {
  if (!input.present[0]) return;
  QelGeoFactory* factory = model.factory.get();
  QelNurbsCurve* profile = MakeCurve(model, input.splines[0]);
  const QelMathPoint start = profile->EvalPoint(profile->GetStartLimit());
  const bool turned = input.variant % 2;
  std::unique_ptr<QelExtruder> extruder;
  QelCurve* center = nullptr;
  std::function<QelMathPoint(const QelMathPoint&, double)> motion;
  double turnRounding = 0;  // how far the rounding of the centre's points may turn the profile
  if (turned) {
    const QelMathPoint origin = input.place(QelMathPoint(0, -20 * input.value, 0));
    const QelMathVector first(0, 1, 0), second(0, 0, 1), along(1, 0, 0);
    const double angle = 1.5, radius = 1;
    extruder.reset(
        QelCreateExtruder(factory, QelMathAxis(origin, first, second, along), model.newest));
    center = factory->CreateCircle(radius, QelMathPlane(origin, first, second), 0, angle);
    const QelMathLine axis(origin, along);
    motion = [=](const QelMathPoint& p, double s) {
      return QelMathTransformation(angle * s, axis) * p;
    };
    const double largest =
        std::max({std::abs(origin.GetX()), std::abs(origin.GetY()), std::abs(origin.GetZ())}) +
        radius;
    const double spacing =
        std::nextafter(largest, std::numeric_limits<double>::infinity()) - largest;
    const QelCrvLimits profileLimits = profile->GetLimits();
    double fromAxis = 0;
    for (int k = 0; k <= 24; ++k)
      fromAxis = std::max(
          fromAxis, axis.DistanceTo(profile->EvalPoint(QelCrvParam(k / 24.0, profileLimits))));
    turnRounding = fromAxis * 3 * (std::sqrt(3.0) / 2) * spacing / radius;
  } else {
    const QelMathVector height =
        QelMathVector(0.3, -0.5, 0.81) * (10 * input.value * input.place.scale);
    extruder.reset(QelCreateExtruder(factory, start, model.newest));
    center = factory->CreateLine(start, start + height);
    motion = [=](const QelMathPoint& p, double s) { return p + height * s; };
  }
  QelEdgeCurve* profileEdge = factory->CreateSimCurve(profile);
  QelEdgeCurve* centerEdge = factory->CreateSimCurve(center);
  std::unique_ptr<QelPGMExtruded> extruded(extruder->CreateExtruded(
      profileEdge, nullptr, centerEdge, nullptr, {}, {}, {}, QelPGMExtruder::C1));
  const auto* surface = dynamic_cast<const QelSurface*>(extruded->GetResult());
  if (surface == nullptr) return;
  // Half the variants make the object twice, so that both share one cell, and delete one
  // of them, either: the other must answer the same surface and orientation.
  if ((input.variant >> 2) % 2) {
    std::unique_ptr<QelPGMExtruded> twin(extruder->CreateExtruded(
        profileEdge, nullptr, centerEdge, nullptr, {}, {}, {}, QelPGMExtruder::C1));
    if (twin->GetResult() != surface)
      Finding("the twin of an extruded object built another result");
    const unsigned char orientation = extruded->IsOrientationChanged();
    if (twin->IsOrientationChanged() != orientation)
      Finding("the twin of an extruded object answered another orientation");
    if ((input.variant >> 3) % 2) extruded.swap(twin);
    twin.reset();
    if (extruded->GetResult() != surface)
      Finding("an extruded object lost its result with its twin");
    if (extruded->IsOrientationChanged() != orientation)
      Finding("an extruded object changed its orientation with its twin");
  }
  // Half the variants delete the extruder before its object, which must then still answer the
  // surface it built and its orientation, and go without reaching into the extruder.
  if ((input.variant >> 1) % 2) {
    const unsigned char orientation = extruded->IsOrientationChanged();
    extruder.reset();
    if (extruded->GetResult() != surface)
      Finding("an extruded object lost its result with its extruder");
    if (extruded->IsOrientationChanged() != orientation)
      Finding("an extruded object changed its orientation with its extruder");
  }
  if (!std::isfinite(input.value)) Finding("an extrusion of a non-finite height or axis answered");
  CheckSurface(surface);
  std::vector<QelMathPoint> swept;
  const QelCrvLimits limits = profile->GetLimits();
  for (int k = 0; k <= 24; ++k) {
    const QelMathPoint point = profile->EvalPoint(QelCrvParam(k / 24.0, limits));
    for (int a = 0; a <= 4; ++a) swept.push_back(motion(point, a / 4.0));
  }
  if (!(Reach(swept) <= factory->GetModelSize())) return;
  const double allowed =
      factory->GetResolution() * (1 + 1e-6) + 1e-11 * Reach(swept) + turnRounding;
  const double farthest = FarthestFrom(model, *surface, swept);
  if (farthest > allowed)
    Finding("an extrusion that answered with a surface off its swept profile", farthest, allowed);
  // The other way: the surface ends where the motion does. Each end of the motion lays the
  // profile on a border of the surface, so a motion that runs too far, which the swept points
  // still find on the surface, leaves no border on the profile at that end.
  Spline moved = input.splines[0];
  for (QelMathPoint& pole : moved.poles) pole = motion(pole, 1);
  const QelCurve* const ends[] = {profile, MakeCurve(model, moved)};
  for (const QelCurve* end : ends) {
    const double border = NearestBorder(model, *surface, *end);
    if (border > allowed)
      Finding("an extrusion that answered with a surface beyond the ends of its motion", border,
              allowed);
  }
}

/// The ruled patch between the first spline and the second, on the first one's knots: degree 1
/// across, the rulings along v.
QelNurbsSurface* RuledPatch(const Model& model, const Spline& from, const Spline& to) {
  const std::size_t count = from.poles.size();
  QelMathGridOfPoints poles(static_cast<int>(count), 2);
  std::vector<double> weights;
  const bool rational = !from.weights.empty() || !to.weights.empty();
  for (std::size_t i = 0; i < count; ++i) {
    poles(static_cast<int>(i), 0) = from.poles[i];
    poles(static_cast<int>(i), 1) = to.poles[i];
    weights.push_back(from.weights.empty() ? 1.0 : from.weights[i]);
    weights.push_back(to.weights.empty() ? 1.0 : to.weights[i]);
  }
  QelNurbsSurface* patch = model.factory->CreateNurbsSurface(
      QelKnotVector::CreateClamped(3, from.knotsU, 1), QelKnotVector::CreateOneArc(1, 0, 1),
      rational, poles, rational ? weights.data() : nullptr);
  CheckSurface(patch);
  return patch;
}

/// The length of the line of the surface between two parameter points: the speed integrated by
/// Simpson's rule on 2000 intervals (chords would fall short by more than the resolution on a
/// bent curve some 50 long).
double LineLength(const QelSurface& surface, const QelMathPoint2D& from, const QelMathPoint2D& to) {
  const double du = to[0] - from[0], dv = to[1] - from[1];
  const auto speed = [&](double s) {
    QelMathVector su, sv;
    surface.EvalFirstDeriv(
        surface.CreateParam(std::lerp(from[0], to[0], s), std::lerp(from[1], to[1], s)), su, sv);
    return (su * du + sv * dv).Norm();
  };
  constexpr int kIntervals = 2000;
  double sum = speed(0) + speed(1);
  for (int k = 1; k < kIntervals; ++k) sum += (k % 2 ? 4 : 2) * speed(double(k) / kIntervals);
  return sum / (3 * kIntervals);
}

/// A development that answers lies on its plane; with the method that keeps lengths (0), the first
/// directrix keeps its arc length up to each ruling times the scale (1 when none), within the
/// resolution as many times, through the map the operator gives from the input's parameters to the
/// result's, and without a scale each ruling keeps its length. The scale multiplies the ends'
/// developed speeds, and that method gives the first end the speed of its directrix.
/// A scale ratio that is not finite must be refused.
void CheckDevelopment(const Model& model, QelDevelopRuledSurface& development,
                      const QelSurface& ruled, const QelPlane& plane, bool keepsLengths,
                      double scale) {
  const QelSurface* result = development.GetResult();
  CheckSurface(result);
  const double resolution = model.factory->GetResolution();
  const QelSurLimits& limits = result->GetLimits();
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 8; ++j) {
      const QelMathPoint point = result->EvalPoint(
          result->CreateParam(std::lerp(limits.GetULow(), limits.GetUHigh(), i / 8.0),
                              std::lerp(limits.GetVLow(), limits.GetVHigh(), j / 8.0)));
      if (plane.GetPlane().DistanceTo(point) > resolution + 1e-11 * QelMathVector(point).Norm())
        Finding("a development that answered with a surface off its plane");
    }
  }
  QelMathTransformation2D map;
  if (!keepsLengths || development.GetRuleDirection() != 1 ||
      !development.GetLinearTransformation(map))
    return;
  const QelSurLimits& input = ruled.GetLimits();
  const double size =
      QelMathVector(ruled.EvalPoint(ruled.CreateParam(input.GetULow(), input.GetVLow()))).Norm();
  for (int i = 0; i <= 10 && scale == 1; ++i) {
    const double u = std::lerp(input.GetULow(), input.GetUHigh(), i / 10.0);
    const QelMathPoint2D a = map * QelMathPoint2D(u, input.GetVLow());
    const QelMathPoint2D b = map * QelMathPoint2D(u, input.GetVHigh());
    const double developed = result->EvalPoint(result->CreateParam(a[0], a[1]))
                                 .DistanceTo(result->EvalPoint(result->CreateParam(b[0], b[1])));
    const double truth = ruled.EvalPoint(ruled.CreateParam(u, input.GetVLow()))
                             .DistanceTo(ruled.EvalPoint(ruled.CreateParam(u, input.GetVHigh())));
    if (std::abs(developed - truth) > resolution + 1e-11 * size)
      Finding("a development that answered with a ruling of another length");
  }
  // The directrix from its start to each ruling, summed a tenth at a time: a development whose
  // directrix is as long as the input's but runs at another speed puts its rulings elsewhere.
  double developed = 0, truth = 0;
  for (int i = 1; i <= 10; ++i) {
    const QelMathPoint2D from(std::lerp(input.GetULow(), input.GetUHigh(), (i - 1) / 10.0),
                              input.GetVLow());
    const QelMathPoint2D to(std::lerp(input.GetULow(), input.GetUHigh(), i / 10.0),
                            input.GetVLow());
    developed += LineLength(*result, map * from, map * to);
    truth += scale * LineLength(ruled, from, to);
    const double allowed = std::max(scale, 1.0) * (resolution + 1e-11 * size);
    if (std::abs(developed - truth) > allowed)
      Finding("a development that answered with a directrix of another length",
              std::abs(developed - truth), allowed);
  }
}

void RunDevelopment(Model& model, const Input& input) {
  if (!input.present[0] || !input.present[1]) return;
  QelNurbsSurface* ruled = RuledPatch(model, input.splines[0], input.splines[1]);
  QelPlane* plane = model.factory->CreatePlane(QelMathPlane(
      input.place(QelMathPoint(5, -3, 2)), QelMathVector(1, 0.2, 0), QelMathVector(-0.1, 1, 0.3)));
  const std::unique_ptr<QelDevelopRuledSurface> development(CreateDevelopRuledSurface(
      model.factory.get(), model.newest, ruled, ruled->GetLimits(), plane, QelSkillAdvanced));
  // The option chooses the method; the value, once spoiled, scales the developed speeds.
  const bool scaled = input.value != 1;
  if (input.option != 0) development->SetMethod(static_cast<short>(input.option));
  if (scaled) development->SetScaleRatio(input.value);
  development->Run();
  if (development->GetResult() == nullptr) return;
  if (!std::isfinite(input.value)) Finding("a development at a non-finite scale ratio answered");
  // At or below 0 the ratio is none. A development scaled past the model is not read.
  const double scale = scaled && input.value > 0 ? input.value : 1;
  const QelSurLimits& limits = ruled->GetLimits();
  const double length = LineLength(*ruled, QelMathPoint2D(limits.GetULow(), limits.GetVLow()),
                                   QelMathPoint2D(limits.GetUHigh(), limits.GetVLow()));
  const bool withinModel = scale * length <= model.factory->GetModelSize();
  CheckDevelopment(model, *development, *ruled, *plane, input.option == 0 && withinModel, scale);
}

/// Whether the poles stand on the bilinear map of their Greville abscissae through the corner
/// poles, to rounding.
bool IsBilinearSheet(const Spline& spline) {
  const std::vector<double> u = Greville(spline.knotsU), v = Greville(spline.knotsV);
  const std::size_t rows = u.size(), columns = v.size();
  if (rows * columns != spline.poles.size()) return false;
  const auto pole = [&](std::size_t i, std::size_t j) {
    return QelMathVector(spline.poles[i * columns + j]);
  };
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < columns; ++j) {
      const double s = (u[i] - u[0]) / (u[rows - 1] - u[0]);
      const double t = (v[j] - v[0]) / (v[columns - 1] - v[0]);
      const QelMathVector expected =
          pole(0, 0) * ((1 - s) * (1 - t)) + pole(rows - 1, 0) * (s * (1 - t)) +
          pole(0, columns - 1) * ((1 - s) * t) + pole(rows - 1, columns - 1) * (s * t);
      if ((expected - pole(i, j)).Norm() > 1e-12 * (1 + pole(i, j).Norm())) return false;
    }
  }
  return true;
}

/// The largest distance between the poles of two grids of one size, each first moved by `shift`.
double PoleGap(const QelMathGridOfPoints& a, const QelMathGridOfPoints& b,
               const QelMathVector& shift) {
  double gap = 0;
  for (int i = 0; i < a.GetNumberOfRows(); ++i)
    for (int j = 0; j < a.GetNumberOfColumns(); ++j)
      gap = std::max(gap, (a(i, j) + shift).DistanceTo(b(i, j)));
  return gap;
}

/// A fairing that answers moves only the inner poles, to finite places, and keeps the knots and
/// weights. Its poles solve a linear system in the poles that fixes every translation (a constant
/// has no third derivative), so a moved copy of the patch is faired into the moved result; and a
/// sheet without third derivatives, or a weight of 0, gives the patch back. Within the resolution,
/// for weights up to 1e3: beyond that the system's rounding may pass it. A weight that is not
/// finite, or a pole past the infinite length, must be refused.
void RunFairing(Model& model, const Input& input) {
  if (!input.present[0]) return;
  const Spline& spline = input.splines[0];
  QelNurbsSurface* surface = MakeSurface(model, spline);
  const QelMathGridOfPoints before = surface->GetControlPoints();
  const QelKnotVector knotsU = *surface->GetKnotVectorU(), knotsV = *surface->GetKnotVectorV();
  const std::vector<double> weights =
      surface->IsRational()
          ? std::vector<double>(
                surface->GetWeights(),
                surface->GetWeights() + before.GetNumberOfRows() * before.GetNumberOfColumns())
          : std::vector<double>();
  const std::unique_ptr<QelFairingSur> fairing(
      CreateFairingSur(model.factory.get(), surface, input.value, QelSkillBasic));
  if (!std::isfinite(input.value)) Finding("a fairing of non-finite weight answered");
  const double far = model.factory->GetInfiniteLength();
  for (const QelMathPoint& pole : spline.poles)
    if (!(QelMathVector(pole).Norm() <= far))
      Finding("a fairing of a pole past the model answered");
  CheckSurface(surface);
  const QelMathGridOfPoints& after = surface->GetControlPoints();
  const int rows = after.GetNumberOfRows(), columns = after.GetNumberOfColumns();
  if (rows != before.GetNumberOfRows() || columns != before.GetNumberOfColumns() ||
      !(*surface->GetKnotVectorU() == knotsU) || !(*surface->GetKnotVectorV() == knotsV))
    Finding("a fairing that changed the pole grid or the knots");
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) {
      if (!Finite(after(i, j))) Finding("a fairing that answered with a non-finite pole");
      const bool border = i == 0 || j == 0 || i == rows - 1 || j == columns - 1;
      if (border && !(after(i, j) == before(i, j))) Finding("a fairing that moved a border pole");
      if (!weights.empty() && surface->GetOneWeight(i + 1, j + 1) != weights[i * columns + j])
        Finding("a fairing that changed a weight");
    }
  if (!(std::abs(input.value) <= 1e3)) return;
  const double bound = model.factory->GetResolution() + 1e-10 * Reach(spline.poles);
  if ((input.value == 0 || IsBilinearSheet(spline)) &&
      PoleGap(before, after, QelMathVector()) > bound)
    Finding("a fairing that moved a patch without third derivatives");
  Spline moved = spline;
  const QelMathVector shift = QelMathVector(7, -3, 5) * input.place.scale;
  for (QelMathPoint& pole : moved.poles) pole = pole + shift;
  QelNurbsSurface* copy = MakeSurface(model, moved);
  const std::unique_ptr<QelFairingSur> again(
      CreateFairingSur(model.factory.get(), copy, input.value, QelSkillBasic));
  if (PoleGap(after, copy->GetControlPoints(), shift) > bound)
    Finding("a fairing whose moved copy is not the moved result");
}

/// The run of each operator's family, in the order of the operators.
constexpr std::array<FamilyRun*, kOperatorCount> kRuns = {
    RunBiRail,
    RunPipe,
    RunRuled,
    RunCurveCurve,
    RunCurveUnspecified,
    RunFill,
    RunNet,
    RunGeometricMatch,
    RunAnalyticMatch,
    RunGeometricBlend,
    RunAnalyticBlend,
    RunOffset,
    RunExtrusion,
    RunDevelopment,
    RunFairing,
    RunSpineFit,
    RunConcatenation,
    RunBlendCurve,
    RunMatchCurve,
    RunBreakCurve,
    RunCurveDegree,
    RunSegmentation,
    RunPointSmoothing,
    RunCurveExtension,
    RunCurveIntersection,
    RunSurfaceDegree,
    RunSurfaceExtension,
    RunSkinning,
    RunSurfaceExtrapolation,
    RunOneArc,
    RunHomogenization,
    RunMirrorMatch,
    RunGeometricExtrapolation,
    RunGlobalDeformation,
    RunMonoMesh,
    RunPointChainDistance,
    RunCnToC2,
    RunSurfaceConversion,
    RunChainMapping,
    RunQualityAnalysis,
    RunChainToWire,
    RunExactExtraction,
    RunSurfacePointInterpolation,
    RunSweepOrdering,
    RunOrientationComparison,
    RunParamOrdering,
    RunNetTrim,
    RunNetAdaptation,
    RunNetFrame,
    RunMultiSmoothing,
    RunFilletBlend,
    RunBlext,
    RunProjection,
    RunExtrudedPiece,
    RunPocketWall,
    RunEdgeCurve,
    RunMixCurves,
};
static_assert(std::ranges::none_of(kRuns, [](FamilyRun* run) { return run == nullptr; }));

void Run(Operator op, const Input& input) {
  Model model(input);
  kRuns[static_cast<int>(op)](model, input);
}

/// The operator that FACTORY_FUZZ_OPERATOR names, or -1.
int PinnedOperator() {
  const char* name = std::getenv("FACTORY_FUZZ_OPERATOR");
  if (name == nullptr) return -1;
  for (int op = 0; op < kOperatorCount; ++op)
    if (std::string_view(name) == kOperatorNames[op]) return op;
  std::fprintf(stderr, "FACTORY_FUZZ_OPERATOR=%s names no operator\n", name);
  std::abort();
}

}  // namespace
}  // namespace galvorn::factory_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace galvorn;
  using namespace galvorn::factory_fuzz;
  Reader reader(data, size);
  const auto op = static_cast<Operator>(reader.Next() % kOperatorCount);
  // FACTORY_FUZZ_OPERATOR=name keeps a run to one operator: inputs that a mutation sent to another
  // are passed over, so that each operator has its share and a finding stays what it was.
  static const int pinned = PinnedOperator();
  if (pinned >= 0 && static_cast<int>(op) != pinned) return 0;
  const std::uint8_t family = reader.Next(), shape = reader.Next();
  Input input = MakeInput(op, family, shape);
  for (int spoils = 0; !reader.Done() && spoils < 16; ++spoils) SpoilOnce(input, reader);
  try {
    Run(op, input);
  } catch (const QelError& error) {
    // FACTORY_FUZZ_VERBOSE=1 tells which inputs are refused, as a seed must not be.
    static const bool verbose = std::getenv("FACTORY_FUZZ_VERBOSE") != nullptr;
    if (verbose) std::fprintf(stderr, "refused: %s\n", error.what());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "finding: an exception that is not a QelError: %s\n", error.what());
    std::abort();
  } catch (...) {
    Finding("an exception that is not a QelError");
  }
  return 0;
}
