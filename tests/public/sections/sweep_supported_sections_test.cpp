// Sweeps whose sections are circles or conics held by supports: a circle of a radius tangent to
// the support of its guide, a circle through two guides tangent to the support of one, arcs about
// a centre curve on a support from angles off its normal or towards a side curve, a circle about a
// path offset from the centre curve across a reference plane's normal, and conics between guides
// on two supports with their end tangents in the supports' tangent planes. The supports are waved,
// with uneven knots, rational, of one or two patches, 1e4 to 1e6 from the origin, at model scales
// 1e-3 and 1e3, their guides drawn either way. Every success is measured from its geometry: each
// point of the result against the exact sections of the spine's stations about it (or against the
// exact circles about the offset path, those of each side where it kinks), the guides against the
// result by nearest points, and the result's normals along a guide against its support's.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/operator/canonic_profile_sweep.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "public/sections/conic_of_five.h"
#include "public/sections/offset_tube.h"
#include "support/curve_families.h"
#include "support/enum_names.h"
#include "sweep_rows.h"

namespace galvorn {
namespace {

using test::sweeps::Outcome;
using test::sweeps::Tally;

// ---- The supports and their guides ----

/// One family of inputs: the shared curve families' scale, distance from the origin, weights and
/// sense, and whether the supports are cut into two patches across the guides.
struct SupportFamily {
  CurveFamily curves;
  bool twoPatches = false;
  /// A simple knot at u = 0.5 in place of the triple one: the supports are curvature-continuous
  /// there, and so is the spine (one patch only).
  bool smooth = false;
};

std::vector<SupportFamily> SupportFamilies() {
  std::vector<SupportFamily> rows;
  const auto add = [&](const char* name, bool rational, double origin, double scale, bool reversed,
                       bool twoPatches) {
    SupportFamily& row = rows.emplace_back();
    row.curves.name = name;
    row.curves.rational = rational;
    row.curves.origin = origin;
    row.curves.scale = scale;
    row.curves.reversed = reversed;
    row.twoPatches = twoPatches;
  };
  add("uneven knots", false, 0, 1, false, false);
  add("rational, reversed", true, 0, 1, true, false);
  add("two patches", false, 0, 1, false, true);
  add("rational two patches 1e4 from the origin", true, 1e4, 1, false, true);
  add("reversed 1e5 from the origin", false, 1e5, 1, true, false);
  add("rational 1e6 from the origin", true, 1e6, 1, false, false);
  add("reversed two patches scale 1e-3", false, 0, 1e-3, true, true);
  add("rational scale 1e3 1e4 from the origin", true, 1e4, 1e3, false, false);
  return rows;
}

/// The factory of a family and what its inputs are drawn in.
struct World {
  QelGeoFactory* factory = nullptr;
  QelSoftwareConfiguration* config = nullptr;
  SupportFamily family;
  double s = 1;  // the model scale
  QelMathVector origin;

  /// The point of local coordinates (x, y, z), in units of the model scale.
  QelMathPoint At(double x, double y, double z) const {
    return QelMathPoint(origin + QelMathVector(x, y, z) * s);
  }
};

/// A support and the patches it is made of, which share the u knot 0.5 of the whole.
struct Support {
  std::vector<QelNurbsSurface*> patches;  // one, or two split at u = 0.5
};

/// A waved support over u in [0, 1] and v in [0, 1], as `place(u, v)` at the Greville abscissae
/// of its poles: cubic on uneven knots, with a triple knot at u = 0.5 whose pole column is the
/// (homogeneous) middle of its neighbours, equal spans on either side, so that the support is C1
/// across it and may be cut there into two patches; of a smooth family, a simple knot there.
Support MakeSupport(const World& world, bool twoPatches,
                    const std::function<QelMathPoint(double, double)>& place) {
  const bool smooth = world.family.smooth;
  const std::vector<double> flatU =
      smooth ? std::vector<double>{0, 0, 0, 0, 0.2, 0.5, 0.8, 0.93, 1, 1, 1, 1}
             : std::vector<double>{0, 0, 0, 0, 0.2, 0.5, 0.5, 0.5, 0.8, 0.93, 1, 1, 1, 1};
  const QelKnotVector knotsU = QelKnotVector::CreateFromFlatKnots(3, flatU);
  const QelKnotVector knotsV =
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.35, 0.55, 1}, 1);
  constexpr int kColumns = 6, kJoint = 4;  // the pole row at u = 0.5
  const int rows = smooth ? 8 : 10;
  std::vector<QelMathVector> poles(rows * kColumns);
  std::vector<double> weights(rows * kColumns, 1);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < kColumns; ++j) {
      const double u = knotsU.ParameterAssociatedToVertexRank(i + 1);
      const double v = knotsV.ParameterAssociatedToVertexRank(j + 1);
      poles[i * kColumns + j] = QelMathVector(place(u, v));
      if (world.family.curves.rational) weights[i * kColumns + j] = 1 + 0.3 * std::sin(1.7 * i + j);
    }
  }
  for (int j = 0; j < kColumns && !smooth; ++j) {
    const int before = (kJoint - 1) * kColumns + j, at = kJoint * kColumns + j,
              after = (kJoint + 1) * kColumns + j;
    weights[at] = (weights[before] + weights[after]) / 2;
    poles[at] =
        (poles[before] * weights[before] + poles[after] * weights[after]) / (2 * weights[at]);
  }
  const auto patch = [&](int first, int last, std::vector<double> flat) {
    QelMathGridOfPoints grid(last - first + 1, kColumns);
    std::vector<double> w;
    for (int i = first; i <= last; ++i) {
      for (int j = 0; j < kColumns; ++j) {
        grid(i - first, j) = QelMathPoint(poles[i * kColumns + j]);
        w.push_back(weights[i * kColumns + j]);
      }
    }
    return world.factory->CreateNurbsSurface(QelKnotVector::CreateFromFlatKnots(3, flat), knotsV,
                                             world.family.curves.rational, grid, w.data());
  };
  Support support;
  if (twoPatches) {
    support.patches.push_back(patch(0, kJoint, {0, 0, 0, 0, 0.2, 0.5, 0.5, 0.5, 0.5}));
    support.patches.push_back(patch(kJoint, rows - 1, {0.5, 0.5, 0.5, 0.5, 0.8, 0.93, 1, 1, 1, 1}));
  } else {
    support.patches.push_back(patch(0, rows - 1, flatU));
  }
  return support;
}

/// The floor: x from -2 to 22 along u, y from -6 to 12 along v, waved in z; of two patches when
/// the family asks, whose joint runs across the spine.
Support Floor(const World& world) {
  return MakeSupport(world, world.family.twoPatches, [&](double u, double v) {
    const double x = -2 + 24 * u, y = -6 + 18 * v;
    return world.At(x, y, 1.2 * std::sin(0.3 * x + 0.2) * std::cos(0.25 * y) + 0.03 * x * y);
  });
}

/// The wall: x from -2 to 22 along u, z from -3 to 12 along v, waved about y = 9; one patch, as
/// its guide is cut where the spine's curves meet.
Support Wall(const World& world) {
  return MakeSupport(world, false, [&](double u, double v) {
    const double x = -2 + 24 * u, z = -3 + 15 * v;
    return world.At(x, 9 + 0.8 * std::sin(0.25 * x) * std::cos(0.3 * z) - 0.04 * x, z);
  });
}

/// The chain of p-curves of `pieces`, each within its own limits.
QelChainRef ChainOf(const World& world, std::vector<QelPCurve*> pieces) {
  const int n = static_cast<int>(pieces.size());
  std::vector<QelCrvLimits> limits(n);
  for (int i = 0; i < n; ++i) pieces[i]->GetLimits(limits[i]);
  std::vector<int> orientations(n, 1), sides(n, 1);
  QelChainRef chain = QelChainRef::Adopt(QelInternalCreateCompositeCurve(
      n, limits.data(), orientations.data(), sides.data(), nullptr, nullptr, pieces.data()));
  chain->SetSoftwareConfiguration(world.config);
  return chain;
}

/// The guide of a support along u from `a` to `b` (backwards when the family is reversed), v
/// running from `v0` to `v1`: a straight line of the (u, v) of the whole, on each patch it crosses.
QelChainRef GuideOn(const World& world, const Support& support, double a, double b, double v0,
                    double v1) {
  double va = v0, vb = v1;
  if (world.family.curves.reversed) {
    std::swap(a, b);
    std::swap(va, vb);
  }
  if (support.patches.size() == 1)
    return ChainOf(world, {world.factory->CreatePLine(QelSurParam(a, va), QelSurParam(b, vb),
                                                      support.patches[0])});
  const double vm = va + (vb - va) * (0.5 - a) / (b - a);
  const QelSurface* first = support.patches[a < 0.5 ? 0 : 1];
  const QelSurface* second = support.patches[a < 0.5 ? 1 : 0];
  return ChainOf(world,
                 {world.factory->CreatePLine(QelSurParam(a, va), QelSurParam(0.5, vm), first),
                  world.factory->CreatePLine(QelSurParam(0.5, vm), QelSurParam(b, vb), second)});
}

/// A 3D cubic on the poles at x = -2, 6, 14 and 22 of `at(x)`, the way the guides run.
QelChainRef CurveThrough(const World& world, const std::function<QelMathPoint(double)>& at) {
  std::vector<QelMathPoint> poles;
  for (int k = 0; k < 4; ++k) {
    const double x = world.family.curves.reversed ? 22 - 8 * k : -2 + 8 * k;
    poles.push_back(at(x));
  }
  QelCurve* curve = world.factory->CreateNurbsCurve(
      QelKnotVector::CreateClamped(3, std::vector<double>{0.3, 2.1}, 1), false, poles);
  return QelMakeForwardChain({curve}, world.config);
}

// ---- Measures ----

/// A place on a chain: a curve of it and a parameter of that curve.
struct Place {
  int curve = 0;
  double t = 0;
};

/// Nearest points on a chain, one operator a curve, moved from point to point.
class NearestOnChain {
 public:
  NearestOnChain(const QelGeoFactory& factory, const QelFrFCompositeCurve& chain) {
    for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
      _Operators.emplace_back(
          QelCreateDistanceMin(&factory, nullptr, QelMathPoint(0, 0, 0), chain.GetCurve(c)));
      _Operators.back()->SetLimits(chain.GetCurveLimits(c));
    }
  }
  Place At(const QelMathPoint& point) {
    Place place;
    double best = INFINITY;
    for (size_t c = 0; c < _Operators.size(); ++c) {
      _Operators[c]->SetPoint(point);
      _Operators[c]->Run();
      if (_Operators[c]->GetDistance() < best) {
        best = _Operators[c]->GetDistance();
        place = {static_cast<int>(c), _Operators[c]->GetCrvParam().GetParam()};
      }
    }
    return place;
  }

 private:
  std::vector<std::unique_ptr<QelDistanceMinPtCrv>> _Operators;
};

QelMathPoint PointAt(const QelFrFCompositeCurve& chain, const Place& place) {
  return chain.GetCurve(place.curve)->EvalPoint(QelCrvParam(place.t));
}

/// The unit normal of the support under a chain of p-curves at a place.
QelMathVector SupportNormalAt(const QelFrFCompositeCurve& chain, const Place& place) {
  const QelPCurve& onSupport = *chain.GetPCurveWithLimits(place.curve);
  QelMathVector normal;
  onSupport.GetSupport()->EvalNormal(onSupport.EvalSurParam(QelCrvParam(place.t)), normal);
  return normal.Normalized();
}

/// The normal plane of the spine through a point: the spine's place whose normal plane holds it,
/// by Newton steps from `place`. A point farther from the spine than its radius of curvature lies
/// in several normal planes: the steps are bounded so as to stay with the nearest root, which along
/// a section is the station of the section before.
void StationOf(const QelFrFCompositeCurve& spine, const QelMathPoint& point, Place& place) {
  // A step past the end of a curve of the spine goes on along the next one, from its end there.
  for (int pass = 0; pass < spine.GetNumberOfCurves(); ++pass) {
    const QelCurve& curve = *spine.GetCurve(place.curve);
    const QelCrvLimits limits = spine.GetCurveLimits(place.curve);
    const double start = limits.GetLow().GetParam(), end = limits.GetHigh().GetParam();
    const double low = std::min(start, end), high = std::max(start, end);
    const double bound = 0.01 * (high - low);
    for (int step = 0; step < 60; ++step) {
      const QelMathVector d1 = curve.EvalFirstDeriv(QelCrvParam(place.t));
      const QelMathVector d2 = curve.EvalSecondDeriv(QelCrvParam(place.t));
      const QelMathVector off = point - curve.EvalPoint(QelCrvParam(place.t));
      const double slope = off.Dot(d2) - d1.Dot(d1);
      if (slope == 0) break;
      const double move = std::clamp(off.Dot(d1) / slope, -bound, bound);
      place.t -= move;
      if (std::fabs(move) <= 1e-15 * (1 + std::fabs(place.t))) break;
    }
    const bool beforeStart = (place.t - start) * (end - start) < 0;
    const bool pastEnd = (place.t - end) * (start - end) < 0;
    if (beforeStart && place.curve > 0) {
      --place.curve;
      place.t = spine.GetCurveLimits(place.curve).GetHigh().GetParam();
    } else if (pastEnd && place.curve + 1 < spine.GetNumberOfCurves()) {
      ++place.curve;
      place.t = spine.GetCurveLimits(place.curve).GetLow().GetParam();
    } else {
      return;
    }
  }
}

/// The place of a chain in the plane through `origin` normal to `normal`, by Newton steps from
/// `place`, else from the middle of each curve of the chain in turn; false when the chain does not
/// cross the plane.
bool InPlane(const QelFrFCompositeCurve& chain, const QelMathPoint& origin,
             const QelMathVector& normal, Place& place) {
  const auto along = [&](Place& at) {
    const QelCurve& curve = *chain.GetCurve(at.curve);
    const QelCrvLimits limits = chain.GetCurveLimits(at.curve);
    const double low = std::min(limits.GetLow().GetParam(), limits.GetHigh().GetParam());
    const double high = std::max(limits.GetLow().GetParam(), limits.GetHigh().GetParam());
    double off = INFINITY;
    at.t = std::clamp(at.t, low, high);
    for (int step = 0; step < 40; ++step) {
      off = (curve.EvalPoint(QelCrvParam(at.t)) - origin).Dot(normal);
      const double speed = curve.EvalFirstDeriv(QelCrvParam(at.t)).Dot(normal);
      if (speed == 0) break;
      at.t = std::clamp(at.t - off / speed, low, high);
    }
    return std::fabs(off) <= 1e-11 * std::max(1.0, QelMathVector(origin).Norm());
  };
  if (along(place)) return true;
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    const QelCrvLimits limits = chain.GetCurveLimits(c);
    Place at{c, (limits.GetLow().GetParam() + limits.GetHigh().GetParam()) / 2};
    if (along(at)) {
      place = at;
      return true;
    }
  }
  return false;
}

/// The chain cut to the part between the normal planes of the spine's ends, which it crosses in
/// the spine's sense, and cut again in the normal plane of each joint of the spine: the sweep ends
/// at the spine's ends, its checker holds the whole of each guide, and each curve of the spine is
/// a domain that every guide matches with one curve.
QelChainRef TrimmedToSpine(const World& world, const QelFrFCompositeCurve& chain,
                           const QelFrFCompositeCurve& spine) {
  NearestOnChain nearest(*world.factory, chain);
  const int spineCurves = spine.GetNumberOfCurves();
  // The cuts: the spine's start, its joints and its end.
  std::vector<Place> cuts;
  for (int k = 0; k <= spineCurves; ++k) {
    const int c = std::min(k, spineCurves - 1);
    const QelCrvLimits limits = spine.GetCurveLimits(c);
    const QelCrvParam at = k < spineCurves ? limits.GetLow() : limits.GetHigh();
    const double sense = limits.GetHigh().GetParam() > limits.GetLow().GetParam() ? 1 : -1;
    const QelMathPoint origin = spine.GetCurve(c)->EvalPoint(at);
    Place place = nearest.At(origin);
    EXPECT_TRUE(InPlane(chain, origin, spine.GetCurve(c)->EvalFirstDeriv(at) * sense, place));
    cuts.push_back(place);
  }
  std::vector<QelCurve*> curves;
  std::vector<QelPCurve*> pieces;
  std::vector<QelCrvLimits> limits;
  for (int k = 0; k < spineCurves; ++k) {
    const Place& from = cuts[k];
    const Place& to = cuts[k + 1];
    for (int c = from.curve; c <= to.curve; ++c) {
      const QelCrvLimits whole = chain.GetCurveLimits(c);
      limits.emplace_back(c == from.curve ? from.t : whole.GetLow().GetParam(),
                          c == to.curve ? to.t : whole.GetHigh().GetParam());
      curves.push_back(chain.GetCurve(c));
      pieces.push_back(chain.GetPCurveWithLimits(c));
    }
  }
  const int n = static_cast<int>(curves.size());
  EXPECT_EQ(n, spineCurves) << "a guide crosses a joint of its support inside a spine curve";
  std::vector<int> orientations(n, 1), sides(n, 1);
  QelChainRef trimmed = QelChainRef::Adopt(
      pieces[0] == curves[0]
          ? QelInternalCreateCompositeCurve(n, limits.data(), orientations.data(), sides.data(),
                                            nullptr, nullptr, pieces.data())
          : QelInternalCreateCompositeCurve(n, curves.data(), limits.data(), orientations.data(),
                                            sides.data()));
  trimmed->SetSoftwareConfiguration(world.config);
  return trimmed;
}

/// The in-plane unit part of a vector.
QelMathVector InPlaneUnit(const QelMathVector& vector, const QelMathVector& normal) {
  return (vector - normal * vector.Dot(normal)).Normalized();
}

/// The distance from a point to the circle of `radius` about `centre` in the plane normal to
/// `normal`; with `first` and `second` spanning that plane, only the arc from angle a0 to a1.
double ToArc(const QelMathPoint& point, const QelMathPoint& centre, const QelMathVector& first,
             const QelMathVector& second, double radius, double a0, double a1) {
  const QelMathVector off = point - centre;
  const QelMathVector normal = first.Cross(second);
  const double height = off.Dot(normal);
  const double x = off.Dot(first), y = off.Dot(second);
  double angle = std::atan2(y, x);
  while (angle < a0) angle += 2 * QelPI;
  while (angle > a0 + 2 * QelPI) angle -= 2 * QelPI;
  if (angle <= a1) return std::hypot(height, std::hypot(x, y) - radius);
  // Beyond the arc: the nearer end.
  double best = INFINITY;
  for (const double a : {a0, a1}) {
    const QelMathPoint end = centre + (first * std::cos(a) + second * std::sin(a)) * radius;
    best = std::min(best, (point - end).Norm());
  }
  return best;
}

using Conic = test::ConicOfFive;

/// The line of a tangent at a support: in the section plane, across the support's normal,
/// turned from it by `degrees` one way or the other.
QelMathVector TangentAcross(const QelMathVector& supportNormal, const QelMathVector& planeNormal,
                            double degrees, double sense) {
  const QelMathVector n = InPlaneUnit(supportNormal, planeNormal);
  const QelMathVector across = planeNormal.Cross(n);
  const double turn = sense * degrees * QelPI / 180;
  return across * std::cos(turn) + n * std::sin(turn);
}

/// The meeting point of the lines through p along d and through q along e, in a plane.
QelMathPoint Meeting(const QelMathPoint& p, const QelMathVector& d, const QelMathPoint& q,
                     const QelMathVector& e) {
  const QelMathVector n = d.Cross(e);
  const double t = (q - p).Cross(e).Dot(n) / n.Dot(n);
  return p + d * t;
}

// ---- The rows ----

/// What a row sweeps.
enum class Kind {
  kTangentRadius,     // a circle of a radius through the guide, tangent to its support
  kTangentTwoGuides,  // a circle through two guides, tangent to the support of one
  kCentreAngles,      // an arc of a radius about a centre curve, from angles off its support
  kCentreSide,        // an arc about a centre curve through a side curve, between two angles
  kOffsetCentre,      // a circle about a path offset from the centre curve across a plane's normal
  kConicRho,          // a conic between two guides tangent to their supports, of a rho law
  kConicPassing,      // the same through a passing guide
};

constexpr auto kKindNames = test::NamesOf<Kind>(
    "circle of a radius on a support", "circle tangent at one of two", "arc off a support",
    "arc to a side curve", "circle about an offset path", "conic of rho", "conic through a point");
static_assert(kKindNames.Covers(Kind::kConicPassing));

const char* KindName(Kind kind) { return kKindNames(kind); }

/// A row: what is swept, the laws in local units (radius) or degrees (conic angles) or radians
/// (arc angles), and the variant chosen.
struct Row {
  std::string what;
  Kind kind = Kind::kTangentRadius;
  int solution = 1;         // the profile option
  bool secondSide = false;  // the tangency given on the second side
  double radius0 = 3, radius1 = 3;
  double angle0 = 0, angle1 = 0;  // side laws: the two angles, or each side's turn
  double rho = 0.5;
};

/// The inputs of a row in its world.
struct Inputs {
  QelChainRef spine, centre, side;
  std::vector<QelChainRef> guides;
  std::vector<int> supported;  // the guides on supports, whose contact is measured
};

/// The exact section at a station: its distance from a point.
using ExactSection = std::function<double(const QelMathPoint&)>;

/// The exact sections of a row, station by station of its spine.
class ExactSections {
 public:
  ExactSections(const World& world, const Row& row, const Inputs& inputs,
                const std::array<double, 2>& senses)
      : _World(world), _Row(row), _Inputs(inputs), _Senses(senses), _Share(*inputs.spine) {
    for (const QelFrFCompositeCurve* chain : Curves()) {
      _Places.push_back({0, (chain->GetCurveLimits(0).GetLow().GetParam() +
                             chain->GetCurveLimits(0).GetHigh().GetParam()) /
                                2});
    }
  }

  /// The curves the section goes through or about, in the order of the construction.
  std::vector<const QelFrFCompositeCurve*> Curves() const {
    std::vector<const QelFrFCompositeCurve*> curves;
    if (_Inputs.centre) curves.push_back(_Inputs.centre.Get());
    if (_Inputs.side) curves.push_back(_Inputs.side.Get());
    for (const QelChainRef& guide : _Inputs.guides) curves.push_back(guide.Get());
    return curves;
  }

  /// The distance from a point to the section through the spine's station `station`, or -1
  /// when a curve of the construction does not cross its plane.
  double Distance(const QelMathPoint& point, const Place& station) {
    const QelCurve& spine = *_Inputs.spine->GetCurve(station.curve);
    const QelMathPoint origin = spine.EvalPoint(QelCrvParam(station.t));
    const QelMathVector N = spine.EvalFirstDeriv(QelCrvParam(station.t)).Normalized();
    const double w = _Share.At(station.curve, station.t);
    const std::vector<const QelFrFCompositeCurve*> curves = Curves();
    std::vector<QelMathPoint> P(curves.size());
    for (size_t k = 0; k < curves.size(); ++k) {
      if (!InPlane(*curves[k], origin, N, _Places[k])) return -1;
      P[k] = PointAt(*curves[k], _Places[k]);
    }
    const auto normal = [&](size_t k) { return SupportNormalAt(*curves[k], _Places[k]); };
    const double R = (_Row.radius0 + (_Row.radius1 - _Row.radius0) * w) * _World.s;
    const double unit = _World.s;
    switch (_Row.kind) {
      case Kind::kTangentRadius: {
        const QelMathVector n = InPlaneUnit(normal(0), N) * _Senses[0];
        return ToArc(point, P[0] + n * R, n, N.Cross(n), R, 0, 2 * QelPI);
      }
      case Kind::kTangentTwoGuides: {
        const int a = _Row.secondSide ? 1 : 0;
        const QelMathVector n = InPlaneUnit(normal(a), N);
        const QelMathVector chord = P[1 - a] - P[a];
        const double reach = chord.Dot(chord) / (2 * chord.Dot(n));
        const QelMathPoint centre = P[a] + n * reach;
        // The arc between the guides through the point of the circle on the side of N x (Pb -
        // Pa) for solution 1, on the other side for solution 2.
        const QelMathVector v = N.Cross(n);
        const auto angleOf = [&](const QelMathVector& off) {
          const double angle = std::atan2(off.Dot(v), off.Dot(n));
          return angle < 0 ? angle + 2 * QelPI : angle;
        };
        const double from = angleOf(P[a] - centre);
        const auto turnTo = [&](const QelMathVector& off) {
          return std::fmod(angleOf(off) - from + 2 * QelPI, 2 * QelPI);
        };
        const double toOther = turnTo(P[1 - a] - centre);
        const QelMathVector side = N.Cross(chord).Normalized() * (_Row.solution == 1 ? 1.0 : -1.0);
        const bool forward = turnTo(side) <= toOther;
        const double a0 = forward ? from : from + toOther;
        const double a1 = forward ? from + toOther : from + 2 * QelPI;
        return ToArc(point, centre, n, v, std::fabs(reach), a0, a1);
      }
      case Kind::kCentreAngles: {
        const QelMathVector u = InPlaneUnit(normal(0), N) * _Senses[0];
        const QelMathVector v = N.Cross(u) * _Senses[1];
        return ToArc(point, P[0], u, v, R, _Row.angle0, _Row.angle1);
      }
      case Kind::kCentreSide: {
        const QelMathVector u = (P[1] - P[0]).Normalized();
        const QelMathVector v = N.Cross(u) * _Senses[0];
        return ToArc(point, P[0], u, v, (P[1] - P[0]).Norm(), _Row.angle0, _Row.angle1);
      }
      case Kind::kConicRho:
      case Kind::kConicPassing:
        return ToConicOfRow(point, origin, N, P, normal, unit);
      case Kind::kOffsetCentre:
        break;
    }
    return -1;
  }

 private:
  double ToConicOfRow(const QelMathPoint& point, const QelMathPoint& origin, const QelMathVector& N,
                      const std::vector<QelMathPoint>& P,
                      const std::function<QelMathVector(size_t)>& normal, double unit) const {
    Conic conic;
    conic.Frame(origin, N);
    conic.unit = unit;
    const size_t last = P.size() - 1;
    const QelMathVector t0 = TangentAcross(normal(0), N, _Row.angle0, _Senses[0]);
    std::array<std::array<double, 6>, 5> rows;
    const std::array<double, 2> p0 = conic.Local(P[0]), p1 = conic.Local(P[last]);
    const auto tangent = [&](const std::array<double, 2>& p, const QelMathVector& t) {
      return Conic::Tangent(p, t.Dot(conic.e1), t.Dot(conic.e2));
    };
    rows[0] = Conic::Through(p0);
    rows[1] = Conic::Through(p1);
    rows[2] = tangent(p0, t0);
    const QelMathVector t1 = TangentAcross(normal(last), N, _Row.angle1, _Senses[1]);
    rows[3] = tangent(p1, t1);
    QelMathPoint through = P[1];
    if (_Row.kind == Kind::kConicRho) {
      // The shoulder: rho of the way from the chord's middle to the apex.
      const QelMathPoint apex = Meeting(P[0], t0, P[last], t1);
      const QelMathPoint middle = P[0] + (P[last] - P[0]) * 0.5;
      through = middle + (apex - middle) * _Row.rho;
    }
    rows[4] = Conic::Through(conic.Local(through));
    conic.Solve(rows);
    return conic.Distance(point);
  }

  const World& _World;
  const Row& _Row;
  const Inputs& _Inputs;
  std::array<double, 2> _Senses;
  test::sweeps::ArcLengthShare _Share;
  std::vector<Place> _Places;
};

/// The normal of the planar reference element of the offset rows, leaning towards the spine.
QelMathVector OffsetPlaneNormal() { return QelMathVector(0.45, 0.2, 0.87).Normalized(); }

/// The exact circles of an offset row about its spine (its centre curve), each curve of the spine
/// a piece: the circle of the first radius about the path of the spine's points moved by the
/// second radius at the angle phi from V towards U, U the plane's normal crossed with the spine's
/// tangent N and V = N x U, both of unit length, in the plane normal to that path. The second sense
/// turns U and V over, as phi + pi does.
test::OffsetTube OffsetCircles(const World& world, const Row& row, const Inputs& inputs,
                               double sense) {
  const QelFrFCompositeCurve& spine = *inputs.spine;
  std::vector<test::OffsetTube::Piece> pieces;
  for (int c = 0; c < spine.GetNumberOfCurves(); ++c) {
    const QelCrvLimits limits = spine.GetCurveLimits(c);
    const double a = limits.GetLow().GetParam(), b = limits.GetHigh().GetParam();
    pieces.push_back({spine.GetCurve(c), std::min(a, b), std::max(a, b)});
  }
  return test::OffsetTube(std::move(pieces), OffsetPlaneNormal(), row.radius0 * world.s,
                          row.radius1 * world.s, row.angle0 + (sense < 0 ? QelPI : 0));
}

/// The largest distance from each surface to the exact circles of an offset row: over a grid of
/// each surface, or, `dense`, along lines round the circles cut to a twentieth of the model's
/// scale and climbed along and across them. Where the curvature of the spine jumps inside one of
/// its curves, the path of the centre kinks, the circles of either side part, and a surface that
/// passes smoothly from one side's to the other's lies off both.
double OffsetDeviation(const World& world, const Row& row, const Inputs& inputs, double sense,
                       const std::vector<QelSurface*>& surfaces, bool dense) {
  const test::OffsetTube circles = OffsetCircles(world, row, inputs, sense);
  if (dense) return test::OffsetTubeDeviation(circles, surfaces, 0.05 * world.s);
  double worst = 0;
  for (const QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    for (int i = 0; i <= 16; ++i) {
      for (int j = 0; j <= 12; ++j) {
        const QelMathPoint point =
            surface->EvalPoint(QelSurParam(u0 + (u1 - u0) * i / 16, v0 + (v1 - v0) * j / 12));
        worst = std::max(worst, circles.Distance(point));
      }
    }
  }
  return worst;
}

/// The distance from a point to the nearest exact section of the stations about `station`, the
/// one whose normal plane holds it. A section that reaches past the spine's centre of curvature
/// crosses the normal planes of the stations beside its own, so that a point of it may lie in the
/// normal plane of one station and on the section of another: the distance to the swept surface
/// is the least over all sections. Any station's distance bounds it from above. The stations
/// within a hundredth of the curve's range are sampled, then finely about the best, which is
/// refined by thirds.
double NearestSection(ExactSections& exact, const QelFrFCompositeCurve& spine,
                      const QelMathPoint& point, const Place& station) {
  const QelCrvLimits limits = spine.GetCurveLimits(station.curve);
  const double a = limits.GetLow().GetParam(), b = limits.GetHigh().GetParam();
  const double low = std::min(a, b), high = std::max(a, b);
  const auto distance = [&](double t) {
    const double d = exact.Distance(point, {station.curve, std::clamp(t, low, high)});
    return d < 0 ? INFINITY : d;
  };
  double best = distance(station.t), bestT = station.t;
  const auto scan = [&](double centre, double reach, int samples) {
    for (int k = -samples; k <= samples; ++k) {
      const double t = centre + reach * k / samples, d = distance(t);
      if (d < best) best = d, bestT = t;
    }
  };
  constexpr int kSamples = 40;
  const double reach = 1e-2 * (high - low);
  scan(station.t, reach, kSamples);
  scan(bestT, reach / kSamples, kSamples);
  double lo = bestT - reach / (kSamples * kSamples), hi = bestT + reach / (kSamples * kSamples);
  for (int step = 0; step < 30; ++step) {
    const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
    if (distance(m1) < distance(m2))
      hi = m2;
    else
      lo = m1;
  }
  return std::min(best, distance((lo + hi) / 2));
}

/// The largest distance from a grid of each surface to the exact sections of one choice of
/// senses: to the section in the normal plane through each point, or, with `nearby`, where that
/// one misses, to the nearest of the sections about it; of an offset row, to its exact circles,
/// densely with `nearby`.
double SectionDeviation(const World& world, const Row& row, const Inputs& inputs,
                        const std::array<double, 2>& senses,
                        const std::vector<QelSurface*>& surfaces, bool nearby) {
  const double tolerance = 1e-3 * world.s;
  if (row.kind == Kind::kOffsetCentre)
    return OffsetDeviation(world, row, inputs, senses[0], surfaces, nearby);
  ExactSections exact(world, row, inputs, senses);
  NearestOnChain nearestOnSpine(*world.factory, *inputs.spine);
  double worst = 0;
  for (const QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    constexpr int kAlong = 20, kAround = 12;
    for (int i = 0; i <= kAlong; ++i) {
      Place station;
      for (int j = 0; j <= kAround; ++j) {
        const QelMathPoint point = surface->EvalPoint(
            QelSurParam(u0 + (u1 - u0) * i / kAlong, v0 + (v1 - v0) * j / kAround));
        if (j == 0) station = nearestOnSpine.At(point);
        StationOf(*inputs.spine, point, station);
        double distance = exact.Distance(point, station);
        if (nearby && distance > tolerance)
          distance = NearestSection(exact, *inputs.spine, point, station);
        worst = std::max(worst, distance < 0 ? INFINITY : distance);
      }
    }
  }
  return worst;
}

/// The largest distance from each guide to the surfaces, between the normal planes of the
/// spine's ends (a guide may run on past them), and the largest angle between the surfaces'
/// normals and its support's along a guide on a support, less the angle asked there.
struct GuideMeasure {
  double distance = 0, angle = 0;
};

GuideMeasure MeasureGuides(const World& world, const Row& row, const Inputs& inputs,
                           const std::vector<QelSurface*>& surfaces) {
  const QelFrFCompositeCurve& spine = *inputs.spine;
  const int lastCurve = spine.GetNumberOfCurves() - 1;
  const QelCrvLimits firstLimits = spine.GetCurveLimits(0),
                     lastLimits = spine.GetCurveLimits(lastCurve);
  const QelCurve& first = *spine.GetCurve(0);
  const QelCurve& last = *spine.GetCurve(lastCurve);
  const QelMathPoint start = first.EvalPoint(firstLimits.GetLow());
  const QelMathPoint end = last.EvalPoint(lastLimits.GetHigh());
  const double direction =
      firstLimits.GetHigh().GetParam() > firstLimits.GetLow().GetParam() ? 1 : -1;
  const QelMathVector startTangent = first.EvalFirstDeriv(firstLimits.GetLow()) * direction;
  const QelMathVector endTangent = last.EvalFirstDeriv(lastLimits.GetHigh()) * direction;
  std::vector<std::unique_ptr<QelDistanceMinPtSur>> nearest;
  for (const QelSurface* surface : surfaces)
    nearest.emplace_back(
        QelCreateDistanceMin(world.factory, nullptr, QelMathPoint(0, 0, 0), surface));
  GuideMeasure measure;
  std::vector<const QelFrFCompositeCurve*> curves;
  for (const QelChainRef& guide : inputs.guides) curves.push_back(guide.Get());
  if (inputs.side) curves.push_back(inputs.side.Get());
  for (size_t g = 0; g < curves.size(); ++g) {
    const QelFrFCompositeCurve& guide = *curves[g];
    const bool supported =
        g < inputs.guides.size() && std::find(inputs.supported.begin(), inputs.supported.end(),
                                              static_cast<int>(g)) != inputs.supported.end();
    const double asked = !supported ? 0 : g == 0 ? row.angle0 : row.angle1;
    for (int c = 0; c < guide.GetNumberOfCurves(); ++c) {
      const QelCrvLimits limits = guide.GetCurveLimits(c);
      constexpr int kCount = 41;
      for (int i = 0; i < kCount; ++i) {
        const Place place{c, QelCrvParam(i / (kCount - 1.0), limits).GetParam()};
        const QelMathPoint point = PointAt(guide, place);
        if ((point - start).Dot(startTangent) < 0 || (point - end).Dot(endTangent) > 0) continue;
        double best = INFINITY;
        QelMathVector normal;
        for (size_t k = 0; k < surfaces.size(); ++k) {
          nearest[k]->SetPoint(point);
          nearest[k]->Run();
          if (!nearest[k]->HasSolution() || nearest[k]->GetDistance() >= best) continue;
          best = nearest[k]->GetDistance();
          surfaces[k]->EvalNormal(nearest[k]->GetSurParam(), normal);
        }
        measure.distance = std::max(measure.distance, best);
        if (!supported || normal.Norm() == 0) continue;
        const QelMathVector support = SupportNormalAt(guide, place);
        const double angle = std::asin(std::min(1.0, normal.Normalized().Cross(support).Norm()));
        measure.angle = std::max(measure.angle, std::fabs(angle - std::fabs(asked) * QelPI / 180));
      }
    }
  }
  return measure;
}

/// The laws a row gives, removed from the factory with the row.
struct Laws {
  explicit Laws(const QelGeoFactory& factory) : _Factory(factory) {}
  ~Laws() {
    for (QelLaw* law : _Made) _Factory.Remove(law);
  }
  QelLaw* Make(double start, double end) {
    QelLaw* law = start == end ? static_cast<QelLaw*>(_Factory.CreateConstantLaw(0, 1, start))
                               : _Factory.CreateLinearLaw(0, start, 1, end);
    _Made.push_back(law);
    return law;
  }

 private:
  const QelGeoFactory& _Factory;
  std::vector<QelLaw*> _Made;
};

/// The guides, spine and curves of a row on the family's floor and wall.
Inputs MakeInputs(const World& world, const Row& row, const Support& floor, const Support& wall) {
  Inputs inputs;
  // The spine, the floor's guide, ends within the reach of every other curve, which is cut there.
  QelChainRef onFloor = GuideOn(world, floor, 0.15, 0.85, 0.36, 0.4);
  const auto cut = [&](const QelChainRef& chain) {
    return TrimmedToSpine(world, *chain, *onFloor);
  };
  QelChainRef onWall = cut(GuideOn(world, wall, 0.05, 0.95, 0.45, 0.52));
  // A point of the corner between the guides at x: the Bezier quadratic at t from the floor's
  // guide through the corner where the floor and the wall would meet to the wall's guide, from
  // the shapes that the supports' poles are placed on.
  const auto corner = [&world](double t) {
    return [&world, t](double x) {
      const double u = (x + 2) / 24;
      const double yFloor = -6 + 18 * (0.36 + 0.04 * (u - 0.15) / 0.7);
      const double zFloor =
          1.2 * std::sin(0.3 * x + 0.2) * std::cos(0.25 * yFloor) + 0.03 * x * yFloor;
      const double zWall = -3 + 15 * (0.45 + 0.07 * (u - 0.05) / 0.9);
      const double yWall = 9 + 0.8 * std::sin(0.25 * x) * std::cos(0.3 * zWall) - 0.04 * x;
      // The tangents across x: the floor's slope dz/dy and the wall's dy/dz, and where they meet.
      const double floorSlope = -0.3 * std::sin(0.3 * x + 0.2) * std::sin(0.25 * yFloor) + 0.03 * x;
      const double wallSlope = -0.24 * std::sin(0.25 * x) * std::sin(0.3 * zWall);
      const double r =
          (zWall - zFloor - floorSlope * (yWall - yFloor)) / (floorSlope * wallSlope - 1);
      const QelMathVector floorPoint(x, yFloor, zFloor), wallPoint(x, yWall, zWall),
          apex(x, yWall + r * wallSlope, zWall + r);
      const QelMathVector at =
          floorPoint * ((1 - t) * (1 - t)) + apex * (2 * t * (1 - t)) + wallPoint * (t * t);
      return world.At(at.GetX(), at.GetY(), at.GetZ());
    };
  };
  inputs.spine = onFloor;
  switch (row.kind) {
    case Kind::kTangentRadius:
      inputs.guides = {onFloor};
      inputs.supported = {0};
      break;
    case Kind::kTangentTwoGuides:
      inputs.guides = {onFloor, onWall};
      inputs.supported = {row.secondSide ? 1 : 0};
      break;
    case Kind::kCentreAngles:
    case Kind::kOffsetCentre:
      inputs.centre = onFloor;
      break;
    case Kind::kCentreSide:
      inputs.centre = onFloor;
      inputs.side = cut(CurveThrough(world, [&world](double x) { return world.At(x, 2.3, 3.5); }));
      break;
    // The conics' contact with their supports is not measured: the sweep holds each section
    // pole within the tolerance, which leaves an end tangent free by the tolerance over the
    // distance between the section's last two poles, and on these supports those come within a
    // tenth of a unit of each other.
    case Kind::kConicRho:
      inputs.guides = {onFloor, onWall};
      break;
    case Kind::kConicPassing:
      inputs.guides = {onFloor, cut(CurveThrough(world, corner(0.5))), onWall};
      break;
  }
  return inputs;
}

/// Sets up the row's sweep, not yet run.
std::unique_ptr<QelCanonicProfileSweep> MakeSweep(const World& world, const Row& row,
                                                  const Inputs& inputs, Laws& laws,
                                                  QelFrFRefElement* planar) {
  std::vector<QelFrFCompositeCurve*> guides;
  for (const QelChainRef& guide : inputs.guides) guides.push_back(guide.Get());
  const bool conic = row.kind == Kind::kConicRho || row.kind == Kind::kConicPassing;
  std::unique_ptr<QelCanonicProfileSweep> sweep(CreateCanonicProfileSweep(
      world.factory, inputs.spine.Get(), conic ? 3 : 2, guides.empty() ? nullptr : guides.data(),
      static_cast<int>(guides.size()), QelSkillAdvanced));
  sweep->SetSoftwareConfiguration(world.config);
  sweep->SetProfileOption(row.solution);
  if (inputs.centre) sweep->SetCenterCurve(inputs.centre.Get());
  if (inputs.side) sweep->SetSideCurve(inputs.side.Get());
  switch (row.kind) {
    case Kind::kTangentRadius:
      sweep->SetFirstValueLaw(laws.Make(row.radius0 * world.s, row.radius1 * world.s));
      break;
    case Kind::kTangentTwoGuides:
      if (row.secondSide)
        sweep->SetSecondSideConstraint(nullptr, nullptr, nullptr, 0);
      else
        sweep->SetFirstSideConstraint(nullptr, nullptr, nullptr, 0);
      break;
    case Kind::kCentreAngles: {
      sweep->SetFirstValueLaw(laws.Make(row.radius0 * world.s, row.radius1 * world.s));
      QelLaw* angles[2] = {laws.Make(row.angle0, row.angle0), laws.Make(row.angle1, row.angle1)};
      sweep->SetSideLaws(angles, 2);
      break;
    }
    case Kind::kOffsetCentre: {
      sweep->SetFirstValueLaw(laws.Make(row.radius0 * world.s, row.radius0 * world.s));
      sweep->SetSecondValueLaw(laws.Make(row.radius1 * world.s, row.radius1 * world.s));
      QelLaw* phi = laws.Make(row.angle0, row.angle0);
      sweep->SetSideLaws(&phi, 1);
      sweep->SetReferenceElement(planar);
      break;
    }
    case Kind::kCentreSide: {
      QelLaw* angles[2] = {laws.Make(row.angle0, row.angle0), laws.Make(row.angle1, row.angle1)};
      sweep->SetSideLaws(angles, 2);
      break;
    }
    case Kind::kConicRho:
    case Kind::kConicPassing:
      sweep->SetFirstSideConstraint(laws.Make(row.angle0, row.angle0), nullptr, nullptr, 0);
      sweep->SetSecondSideConstraint(laws.Make(row.angle1, row.angle1), nullptr, nullptr, 0);
      if (row.kind == Kind::kConicRho) sweep->SetParameterLaw(laws.Make(row.rho, row.rho));
      break;
  }
  return sweep;
}

/// What a run leaves beside its outcome, for the rows that look into its surfaces.
struct RowGeometry {
  std::array<double, 2> senses{1, 1};  // those of the exact sections that fit best
  std::vector<double> samples;         // each surface's limits and a grid of its points
  double borderFold = 0;  // the turn of the result's tangent across the wall's border, in rad
  double surfaceGap = 0;  // how far apart surfaces that meet lie, at most
};

/// The limits of each surface and its points on a 9 x 9 grid of its parameters: the same bits
/// for the same geometry.
std::vector<double> SurfaceSamples(const std::vector<QelSurface*>& surfaces) {
  std::vector<double> samples;
  for (const QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    samples.insert(samples.end(), {u0, v0, u1, v1});
    constexpr int kGrid = 8;
    for (int i = 0; i <= kGrid; ++i) {
      for (int j = 0; j <= kGrid; ++j) {
        const QelMathPoint point =
            surface->EvalPoint(QelSurParam(u0 + (u1 - u0) * i / kGrid, v0 + (v1 - v0) * j / kGrid));
        samples.insert(samples.end(), {point.GetX(), point.GetY(), point.GetZ()});
      }
    }
  }
  return samples;
}

/// The largest turn of the surfaces' tangent across their border on the last guide (the wall's)
/// between neighbouring points of 2000 along it: a sound border turns it by a thousandth of a
/// radian, one where the sections fold into each other turns it back.
double BorderFold(const World& world, const Inputs& inputs,
                  const std::vector<QelSurface*>& surfaces) {
  const QelFrFCompositeCurve& wall = *inputs.guides.back();
  NearestOnChain nearest(*world.factory, wall);
  double fold = 0;
  for (const QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    // The borders as (fixed parameter is u, its value); the one whose middle is nearest the wall.
    const std::pair<bool, double> borders[4] = {{true, u0}, {true, u1}, {false, v0}, {false, v1}};
    const auto at = [&](const std::pair<bool, double>& border, double f) {
      return border.first ? QelSurParam(border.second, v0 + (v1 - v0) * f)
                          : QelSurParam(u0 + (u1 - u0) * f, border.second);
    };
    std::pair<bool, double> wallBorder = borders[0];
    double nearestDistance = INFINITY;
    for (const auto& border : borders) {
      const QelMathPoint middle = surface->EvalPoint(at(border, 0.5));
      const double distance = PointAt(wall, nearest.At(middle)).DistanceTo(middle);
      if (distance < nearestDistance) nearestDistance = distance, wallBorder = border;
    }
    constexpr int kCount = 2000;
    QelMathVector before;
    for (int i = 0; i <= kCount; ++i) {
      QelMathVector du, dv;
      surface->EvalFirstDeriv(at(wallBorder, static_cast<double>(i) / kCount), du, dv);
      const QelMathVector across = (wallBorder.first ? du : dv).Normalized();
      if (i > 0) fold = std::max(fold, before.AngleTo(across));
      before = across;
    }
  }
  return fold;
}

/// How far apart the result's surfaces lie where they meet: of each surface, the border that lies
/// nearest the others, by the largest distance of 61 of its points from them; the largest over
/// the surfaces. 0 for one surface.
double SurfaceGap(const World& world, const std::vector<QelSurface*>& surfaces) {
  if (surfaces.size() < 2) return 0;
  double gap = 0;
  for (std::size_t k = 0; k < surfaces.size(); ++k) {
    std::vector<QelSurface*> others = surfaces;
    others.erase(others.begin() + static_cast<std::ptrdiff_t>(k));
    double u0, v0, u1, v1;
    surfaces[k]->GetLimits().GetExtremities(u0, v0, u1, v1);
    double nearest = INFINITY;
    for (int border = 0; border < 4; ++border) {
      double farthest = 0;
      for (int i = 0; i <= 60; ++i) {
        const double along = i / 60.0;
        const QelSurParam at = border < 2
                                   ? QelSurParam(border == 0 ? u0 : u1, v0 + (v1 - v0) * along)
                                   : QelSurParam(u0 + (u1 - u0) * along, border == 2 ? v0 : v1);
        farthest = std::max(farthest, test::sweeps::PointToSurfaces(
                                          *world.factory, surfaces[k]->EvalPoint(at), others));
      }
      nearest = std::min(nearest, farthest);
    }
    gap = std::max(gap, nearest);
  }
  return gap;
}

/// Runs a row and measures it.
Outcome RunRow(const World& world, const Row& row, const Inputs& inputs, double tolerance,
               double& contactAngle, RowGeometry* geometry = nullptr) {
  Outcome outcome;
  Laws laws(*world.factory);
  // The plane of the offset rows, through the family's origin.
  const QelMathVector across = OffsetPlaneNormal().Cross(QelMathVector(0, 1, 0)).Normalized();
  QelPlane* plane = world.factory->CreatePlane(
      QelMathPlane(world.At(0, 0, 0), across, across.Cross(OffsetPlaneNormal())));
  std::unique_ptr<QelFrFRefElement> planar(
      CreateGeomRefElement(world.factory, world.config, plane));
  try {
    std::unique_ptr<QelCanonicProfileSweep> sweep =
        MakeSweep(world, row, inputs, laws, planar.get());
    sweep->SetResultTolerance(tolerance);
    sweep->Run();
    const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*sweep);
    if (surfaces.empty()) throw std::runtime_error("no surface");
    test::sweeps::Claimed claimed;
    outcome.reported = test::sweeps::Reported(
        *world.factory, *sweep, static_cast<int>(inputs.guides.size()), 0, claimed, outcome.warned);
    // The senses that the construction leaves to the solution are taken as they fit best, the
    // same all along. The circle through two guides leaves none.
    // Where the best misses, the sections of the stations about each point are searched too.
    double best = INFINITY;
    std::array<double, 2> bestSenses{1, 1};
    const bool senses = row.kind != Kind::kTangentTwoGuides;
    for (const double a : {1.0, -1.0}) {
      for (const double b : {1.0, -1.0}) {
        if (!senses && (a < 0 || b < 0)) continue;
        const double deviation = SectionDeviation(world, row, inputs, {a, b}, surfaces, false);
        if (deviation < best) best = deviation, bestSenses = {a, b};
      }
    }
    // The circles about an offset path are measured densely once their sense is chosen.
    if (best > tolerance || row.kind == Kind::kOffsetCentre)
      best = SectionDeviation(world, row, inputs, bestSenses, surfaces, true);
    if (geometry) {
      geometry->senses = bestSenses;
      geometry->samples = SurfaceSamples(surfaces);
      if (inputs.guides.size() > 1) geometry->borderFold = BorderFold(world, inputs, surfaces);
      geometry->surfaceGap = SurfaceGap(world, surfaces);
    }
    const GuideMeasure guides = MeasureGuides(world, row, inputs, surfaces);
    outcome.measured = std::max(best, guides.distance);
    for (const QelMathPoint& point : claimed.onCurves)
      outcome.measured = std::max(outcome.measured,
                                  test::sweeps::PointToSurfaces(*world.factory, point, surfaces));
    contactAngle = guides.angle;
    // The checker of a circle about an offset path measures the surfaces against the exact
    // circles: it tells at least the measure, and within a tenth of the tolerance of it, or a
    // hundredth of a miss (15.70 tolerances where the lines read 15.60). Below the level that
    // keeps the offset's length its circles are those of the shortened offset.
    if (row.kind == Kind::kOffsetCentre &&
        world.config->GetLevel() >= QelVyrVersionLevel_Sweep_Circle_OffsetCentreUnitDirections) {
      test::sweeps::Claimed circles;
      bool circlesWarned = false;
      const double told =
          test::sweeps::Reported(*world.factory, *sweep, 1, 0, circles, circlesWarned);
      EXPECT_GE(told, best - 1e-9 * world.s);
      EXPECT_NEAR(told, best, 0.1 * tolerance + 0.01 * best) << "the offset checker tells " << told;
    }
  } catch (const QelError& error) {
    outcome.refused = true;
    outcome.error = error.what();
  }
  planar.reset();
  world.factory->Remove(plane);
  return outcome;
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  const auto add = [&](Row row) { rows.push_back(row); };
  add({"radius 3, solution 1", Kind::kTangentRadius, 1, false, 3, 3});
  add({"radius 2 to 4, solution 2", Kind::kTangentRadius, 2, false, 2, 4});
  add({"radius 2.5 from 0.3 to 2.2 rad", Kind::kCentreAngles, 1, false, 2.5, 2.5, 0.3, 2.2});
  add({"radius 2 to 3, whole turn", Kind::kCentreAngles, 3, false, 2, 3, 0, 2 * QelPI});
  add({"from 0 to 1.4 rad", Kind::kCentreSide, 1, false, 0, 0, 0, 1.4});
  add({"from -0.5 to 2.5 rad, solution 2", Kind::kCentreSide, 2, false, 0, 0, -0.5, 2.5});
  add({"radius 1.5 about 3 off at 0.4 rad", Kind::kOffsetCentre, 1, false, 1.5, 3, 0.4});
  add({"tangent on the floor", Kind::kTangentTwoGuides, 1});
  add({"tangent on the wall, other arc", Kind::kTangentTwoGuides, 2, true});
  add({"rho 0.5", Kind::kConicRho, 1, false, 0, 0, 0, 0, 0.5});
  add({"rho 0.85", Kind::kConicRho, 1, false, 0, 0, 0, 0, 0.85});
  add({"tangent", Kind::kConicPassing, 1});
  return rows;
}

// The rows of every family, row k in slice k % kSectionSlices: each slice is a test of its own, so
// that they run side by side.
constexpr int kSectionSlices = 3;

class SweepSupportedSectionSlicesTest : public testing::TestWithParam<int> {};

// Circles and conics held by supports, on every family: each success lies within its tolerance
// of the exact sections and keeps its guides, and a circle meets its support at the angle asked
// within the sweep's angular tolerance, or its checker reports what it misses.
TEST_P(SweepSupportedSectionSlicesTest,
       CirclesAndConicsOnSupportsKeepTheirSectionsOrReportWhatTheyMiss) {
  int index = 0;
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  constexpr double kAngularTolerance = 0.1 * QelPI / 180;
  std::map<std::string, Tally> tallies;
  std::map<std::string, double> worstAngles;
  for (const SupportFamily& family : SupportFamilies()) {
    World world;
    world.family = family;
    world.factory = MakeFamilyFactory(family.curves);
    world.config = config;
    world.s = family.curves.scale;
    world.origin = QelMathVector(FamilyOrigin(family.curves));
    {
      const Support floor = Floor(world), wall = Wall(world);
      for (const Row& row : Rows()) {
        if (index++ % kSectionSlices != GetParam()) continue;
        const std::string what = family.curves.name + ", " + KindName(row.kind) + ", " + row.what;
        SCOPED_TRACE(what);
        const Inputs inputs = MakeInputs(world, row, floor, wall);
        const double tolerance = 1e-3 * world.s;
        double angle = 0;
        const Outcome outcome = RunRow(world, row, inputs, tolerance, angle);
        test::sweeps::Row judged =
            test::sweeps::MakeRow(what, test::sweeps::FrontEnd::kCircleOfRadius, tolerance);
        judged.checkedWhole = false;
        // Where the curvature of the spine jumps inside one of its curves (the supports of one
        // patch are only tangent-continuous across their triple knot) the path of the centre
        // kinks and the circles of either side part, by more than the tolerance: no surface
        // keeps both sides', and the sweep refuses.
        const bool parted = row.kind == Kind::kOffsetCentre &&
                            OffsetCircles(world, row, inputs, 1).LargestParting() > tolerance;
        if (parted) {
          judged.refusal = "the circles part inside a curve of the spine";
          EXPECT_NE(outcome.error.find("GeoOpIntSweepInvalidError_ERR_3500"), std::string::npos)
              << "the circles part inside a spine curve, and the sweep answers "
              << (outcome.refused ? outcome.error : "success");
        }
        Tally& tally = tallies[KindName(row.kind)];
        const int failedBefore = tally.failed;
        test::sweeps::Judge(judged, outcome, world.s, world.factory->GetResolution(0), tally);
        if (!outcome.refused) {
          worstAngles[KindName(row.kind)] = std::max(worstAngles[KindName(row.kind)], angle);
          EXPECT_LE(angle, kAngularTolerance)
              << "the result meets a support " << angle << " rad off the angle asked";
        }
        if (tally.failed != failedBefore || angle > kAngularTolerance)
          std::printf("%s: measured %.3g, reported %.3g, angle %.3g%s%s\n", what.c_str(),
                      outcome.measured, outcome.reported, angle,
                      outcome.refused ? ", refused: " : "", outcome.error.c_str());
      }
    }
    QelCloseVyrContainer(world.factory);
  }
  for (const auto& [name, tally] : tallies)
    std::printf(
        "%-34s %3d rows: %3d within, %3d reported misses, %3d refused, %3d failed; worst "
        "within %.3g tol; contact within %.3g rad\n",
        name.c_str(), tally.rows, tally.kept, tally.reportedMiss, tally.refused, tally.failed,
        tally.worstKept, worstAngles[name]);
}

INSTANTIATE_TEST_SUITE_P(Rows, SweepSupportedSectionSlicesTest, testing::Range(0, kSectionSlices),
                         [](const testing::TestParamInfo<int>& slice) {
                           return std::to_string(slice.param + 1) + "_of_" +
                                  std::to_string(kSectionSlices);
                         });

// Below the level that measures it in full, the offset of the centre keeps the length it had, the
// second radius times the sine of the angle between the plane's normal and the spine, as records
// of those levels replay it: far outside the tolerance of the circle about the offset path.
TEST(SweepSupportedSectionsTest, FormerLevelsKeepTheShortenedOffset) {
  SupportFamily family;
  family.curves.name = "uneven knots";
  World world;
  world.family = family;
  world.factory = MakeFamilyFactory(family.curves);
  world.config =
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_Circle_OffsetCentreUnitDirections - 1);
  {
    const Support floor = Floor(world), wall = Wall(world);
    const Row row{"offset", Kind::kOffsetCentre, 1, false, 1.5, 3, 0.4};
    const Inputs inputs = MakeInputs(world, row, floor, wall);
    double angle = 0;
    const Outcome outcome = RunRow(world, row, inputs, 1e-3, angle);
    ASSERT_FALSE(outcome.refused) << outcome.error;
    EXPECT_GT(outcome.measured, 0.1);
  }
  QelCloseVyrContainer(world.factory);
}

// A circle about an offset path on the floor of every family. The floor is only tangent-continuous
// across its triple knot, and so is the spine: its curvature jumps there, the path of the centre
// kinks and the exact circles of either side part by the radius times the kink, 21 to 31
// tolerances. At the former level the sweep answered success. Across the joint inside one curve
// the surfaces passed smoothly from one side's circles to the other's, some 10 tolerances off
// both, which a measure of the pipe about the path cannot see (a sphere fills the wedge). Across
// the joint of a spine of two curves each domain kept its own circles, as its checker told, but
// their surfaces parted at the joint by as much as the circles do. Now each such sweep is refused
// and leaves the factory as it was. Each family is a test of its own, so that they run side by
// side.
class SweepSupportedSectionsFamilyTest : public testing::TestWithParam<SupportFamily> {};

TEST_P(SweepSupportedSectionsFamilyTest, OffsetCirclesThatPartAreRefused) {
  const Row row{"offset", Kind::kOffsetCentre, 1, false, 1.5, 3, 0.4};
  const SupportFamily& family = GetParam();
  World world;
  world.family = family;
  world.factory = MakeFamilyFactory(family.curves);
  world.s = family.curves.scale;
  world.origin = QelMathVector(FamilyOrigin(family.curves));
  {
    const Support floor = Floor(world), wall = Wall(world);
    world.config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const Inputs inputs = MakeInputs(world, row, floor, wall);
    const double tolerance = 1e-3 * world.s;
    const double parting = OffsetCircles(world, row, inputs, 1).LargestParting();
    ASSERT_GT(parting, tolerance);
    double angle = 0;
    world.config =
        GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_Circle_OffsetMissRefused - 1);
    RowGeometry geometry;
    const Outcome former = RunRow(world, row, inputs, tolerance, angle, &geometry);
    ASSERT_FALSE(former.refused) << former.error;
    std::printf("%-42s %d curves: circles part by %.4g; former level %.4g off them, %.4g apart\n",
                family.curves.name.c_str(), inputs.spine->GetNumberOfCurves(), parting / tolerance,
                former.measured / tolerance, geometry.surfaceGap / tolerance);
    EXPECT_GT(std::max(former.measured, geometry.surfaceGap), tolerance);
    world.config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const int objects = world.factory->GetNumberOfObjects();
    const Outcome current = RunRow(world, row, inputs, tolerance, angle);
    EXPECT_NE(current.error.find("GeoOpIntSweepInvalidError_ERR_3500"), std::string::npos)
        << (current.refused ? current.error : "answered");
    EXPECT_EQ(world.factory->GetNumberOfObjects(), objects);
  }
  QelCloseVyrContainer(world.factory);
}

INSTANTIATE_TEST_SUITE_P(Families, SweepSupportedSectionsFamilyTest,
                         testing::ValuesIn(SupportFamilies()),
                         [](const testing::TestParamInfo<SupportFamily>& family) {
                           std::string name;  // each run of other characters one underscore
                           for (const char c : family.param.curves.name) {
                             if (std::isalnum(static_cast<unsigned char>(c)))
                               name += c;
                             else if (!name.empty() && name.back() != '_')
                               name += '_';
                           }
                           return name;
                         });

// A circle about an offset path on floors that are curvature-continuous across u = 0.5, a simple
// knot where the other families have their triple one, so that the spine's curvature does not jump
// and the circles never part: the sweep answers success on every family, one patch each, and lies
// within its tolerance of the exact circles, measured densely along lines round them and climbed
// along and across them; its checker tells at least that (`RunRow`).
TEST(SweepSupportedSectionsTest, OffsetCirclesOnCurvatureContinuousFloorsKeepTheirTolerance) {
  const Row row{"offset", Kind::kOffsetCentre, 1, false, 1.5, 3, 0.4};
  for (SupportFamily family : SupportFamilies()) {
    if (family.twoPatches) continue;
    family.smooth = true;
    SCOPED_TRACE(family.curves.name);
    World world;
    world.family = family;
    world.factory = MakeFamilyFactory(family.curves);
    world.s = family.curves.scale;
    world.origin = QelMathVector(FamilyOrigin(family.curves));
    world.config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    {
      const Support floor = Floor(world), wall = Wall(world);
      const Inputs inputs = MakeInputs(world, row, floor, wall);
      const double tolerance = 1e-3 * world.s;
      const double parting = OffsetCircles(world, row, inputs, 1).LargestParting();
      EXPECT_LT(parting, 1e-6 * tolerance);
      double angle = 0;
      const Outcome outcome = RunRow(world, row, inputs, tolerance, angle);
      std::printf("%-42s smooth: %s, %.4g of the tolerance off the circles\n",
                  family.curves.name.c_str(), outcome.refused ? outcome.error.c_str() : "answered",
                  outcome.measured / tolerance);
      EXPECT_FALSE(outcome.refused) << outcome.error;
      if (!outcome.refused) {
        EXPECT_LE(outcome.measured, tolerance);
      }
    }
    QelCloseVyrContainer(world.factory);
  }
}

/// The changes, from station to station of the spine, of the side of the chord that the exact
/// conic's tangent leaves each end on: one where the meeting point of the end tangents passes
/// through an end, so that the tangent there turns over and the sections on either side fold
/// into each other. Over 2000 stations of each curve of the spine.
int EndTangentTurns(const Row& row, const Inputs& inputs, const std::array<double, 2>& senses) {
  const QelFrFCompositeCurve& spine = *inputs.spine;
  const QelFrFCompositeCurve& first = *inputs.guides.front();
  const QelFrFCompositeCurve& last = *inputs.guides.back();
  Place onFirst, onLast;
  int turns = 0;
  int sides[2] = {0, 0};
  for (int c = 0; c < spine.GetNumberOfCurves(); ++c) {
    const QelCrvLimits limits = spine.GetCurveLimits(c);
    constexpr int kStations = 2000;
    for (int k = 0; k <= kStations; ++k) {
      const double t = limits.GetLow().GetParam() +
                       (limits.GetHigh().GetParam() - limits.GetLow().GetParam()) * k / kStations;
      const QelMathPoint origin = spine.GetCurve(c)->EvalPoint(QelCrvParam(t));
      const QelMathVector N = spine.GetCurve(c)->EvalFirstDeriv(QelCrvParam(t)).Normalized();
      if (!InPlane(first, origin, N, onFirst) || !InPlane(last, origin, N, onLast)) continue;
      const QelMathPoint p0 = PointAt(first, onFirst), p1 = PointAt(last, onLast);
      const QelMathVector t0 =
          TangentAcross(SupportNormalAt(first, onFirst), N, row.angle0, senses[0]);
      const QelMathVector t1 =
          TangentAcross(SupportNormalAt(last, onLast), N, row.angle1, senses[1]);
      const QelMathPoint apex = Meeting(p0, t0, p1, t1);
      const QelMathVector chord = p1 - p0;
      const double leave[2] = {chord.Cross(apex - p0).Dot(N), chord.Cross(p1 - apex).Dot(N)};
      for (int side = 0; side < 2; ++side) {
        const int now = leave[side] > 0 ? 1 : -1;
        if (sides[side] != 0 && now != sides[side]) ++turns;
        sides[side] = now;
      }
    }
  }
  return turns;
}

// Conics between guides on the floor and the wall whose end tangents are turned off the supports'
// tangent planes: on some families the meeting point of the end tangents passes through the wall's
// guide between two stations of the sweep, where the exact section has its last two poles on each
// other and turns its end tangent over. Such a sweep is refused with the conic's own error, as a
// station there would be; before, it answered a surface that hooks back within the position
// tolerance of its border. Where the exact sections do not degenerate, the sweep is made within
// its tolerance as before.
TEST(SweepSupportedSectionsTest, ConicsWhoseEndTangentTurnsOverBetweenStationsAreRefused) {
  const Row rows[] = {
      {"rho 0.3, turned 15 and -10 degrees", Kind::kConicRho, 1, false, 0, 0, 15, -10, 0.3},
      {"rho 0.3, turned 10 and -5 degrees", Kind::kConicRho, 1, false, 0, 0, 10, -5, 0.3},
      {"turned 15 and -10 degrees", Kind::kConicPassing, 1, false, 0, 0, 15, -10},
  };
  // The check's own level against the one before it: later levels of the marching may move a
  // surface that no turn refuses.
  QelSoftwareConfiguration* newest =
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_Conic_ValidBetweenStations);
  QelSoftwareConfiguration* former =
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_Conic_ValidBetweenStations - 1);
  int degenerate = 0, sound = 0;
  for (const SupportFamily& family : SupportFamilies()) {
    World world;
    world.family = family;
    world.factory = MakeFamilyFactory(family.curves);
    world.s = family.curves.scale;
    world.origin = QelMathVector(FamilyOrigin(family.curves));
    {
      world.config = newest;
      const Support floor = Floor(world), wall = Wall(world);
      for (const Row& row : rows) {
        const std::string what = family.curves.name + ", " + KindName(row.kind) + ", " + row.what;
        SCOPED_TRACE(what);
        const double tolerance = 1e-3 * world.s;
        double angle = 0;
        // The former level makes the surface, whose best fitting senses tell the exact sections.
        world.config = former;
        const Inputs formerInputs = MakeInputs(world, row, floor, wall);
        RowGeometry made;
        const Outcome before = RunRow(world, row, formerInputs, tolerance, angle, &made);
        if (before.refused) {
          std::printf("%s: refused at the former level too: %s\n", what.c_str(),
                      before.error.c_str());
          continue;
        }
        const int turns = EndTangentTurns(row, formerInputs, made.senses);
        world.config = newest;
        const Inputs inputs = MakeInputs(world, row, floor, wall);
        RowGeometry now;
        const Outcome after = RunRow(world, row, inputs, tolerance, angle, &now);
        std::printf("%s: %d turns, before measured %.3g, border fold %.3g rad, now %s%s\n",
                    what.c_str(), turns, before.measured, made.borderFold,
                    after.refused ? "refused: " : "made", after.error.c_str());
        if (turns > 0) {
          ++degenerate;
          // What the former level answered: within the tolerance of the exact sections, which
          // fold too, with a border that hooks back.
          EXPECT_LE(before.measured, tolerance);
          EXPECT_GT(made.borderFold, 0.5);
          EXPECT_TRUE(after.refused) << "the sections fold " << turns << " times";
          EXPECT_TRUE(
              after.error.find("GeoOpInConicSweepNullTangent_ERR_3019") != std::string::npos ||
              after.error.find("GeoOpInConicSweepInvalidTangent_ERR_3018") != std::string::npos)
              << after.error;
        } else {
          ++sound;
          ASSERT_FALSE(after.refused) << after.error;
          EXPECT_LE(after.measured, tolerance);
          EXPECT_LT(now.borderFold, 0.01);
          // The watch between stations changes nothing where the sections keep their sides.
          EXPECT_TRUE(now.samples == made.samples) << "the surface moved";
        }
      }
    }
    QelCloseVyrContainer(world.factory);
  }
  // Both kinds of input are met, so that neither branch above passes for want of rows.
  EXPECT_GT(degenerate, 0);
  EXPECT_GT(sound, 0);
}

}  // namespace
}  // namespace galvorn
