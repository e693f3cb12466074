// Sweeps whose sections are conics through guides, with their end tangents given by tangent guides
// or an apex guide, turned by angle laws or held by a rho law, and circles of two guides and a
// radius on either side and whole, or whole through three guides. The spines are the shared open
// curve families (uneven and nearly coincident knots, rational, degrees 2 to 7, reversed, far from
// the origin, at model scales 1e-3 and 1e3); the guides run beside them, some drawn back. Every
// success is measured from its geometry: each point of a grid of the result against the exact
// section in the normal plane of the spine through it, made from the guides' own points there,
// and the point guides against the result by nearest points. The rows run marched, and fitted by
// the approximation road that a settings record asks for.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "galvorn/core/overrides.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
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
#include "galvorn/sweep/operator/canonic_profile_sweep.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "public/sections/conic_of_five.h"
#include "public/sections/offset_tube.h"
#include "support/curve_families.h"
#include "support/enum_names.h"
#include "sweep_rows.h"

namespace galvorn {
namespace {

using test::sweeps::ChainPlace;
using test::sweeps::Outcome;
using test::sweeps::Tally;

// ---- The exact sections ----

using Conic = test::ConicOfFive;
using test::OffsetTube;
using test::OffsetTubeDeviation;

/// The meeting point of the lines through p along d and through r along e, in one plane.
QelMathPoint Meeting(const QelMathPoint& p, const QelMathVector& d, const QelMathPoint& r,
                     const QelMathVector& e) {
  const QelMathVector n = d.Cross(e);
  return p + d * ((r - p).Cross(e).Dot(n) / n.Dot(n));
}

/// A direction of the plane of normal `normal` turned by `degrees` about it.
QelMathVector Turned(const QelMathVector& direction, const QelMathVector& normal, double degrees) {
  const double angle = degrees * QelPI / 180;
  return direction * std::cos(angle) + normal.Cross(direction) * std::sin(angle);
}

// ---- The rows ----

/// What a row sweeps.
enum class Kind {
  kConicFourTangentStart,  // through four guides, tangent at the first to a tangent guide
  kConicFourTangentEnd,    // the same, tangent at the last
  kConicFourSupported,     // through four guides, tangent at the first across its support's normal
  kConicPassing,       // from the first guide to the last through the middle one, between tangents
  kConicPassingApex,   // the same, both tangents through one apex guide
  kConicRho,           // between two guides and their tangents, of a rho law
  kConicRhoApex,       // the same, both tangents through one apex guide
  kCircleTwoGuides,    // of a radius through two guides, the arc or circle of a solution
  kCircleThreeGuides,  // through three guides, whole
};

constexpr auto kKindNames = test::NamesOf<Kind>(
    "conic through four tangent at the start", "conic through four tangent at the end",
    "conic through four tangent to a support", "conic through a point between tangents",
    "conic through a point to an apex", "conic of rho between tangents", "conic of rho to an apex",
    "circle of a radius through two", "whole circle through three");
static_assert(kKindNames.Covers(Kind::kCircleThreeGuides));

const char* KindName(Kind kind) { return kKindNames(kind); }

/// A row: its kind, the profile option, the laws and which guides run backwards.
struct Row {
  std::string what;
  Kind kind = Kind::kConicPassing;
  int solution = 1;
  double rho0 = 0, rho1 = 0;    // the rho law, from the start of the spine to its end
  double turn0 = 0, turn1 = 0;  // the tangents' angle laws, in degrees
  bool drawnBack = false;       // the middle guides of four, or the last guide, run backwards
  double radius = 0.8;          // circles of a radius, in gaps
};

std::vector<Row> Rows() {
  return {
      {"", Kind::kConicFourTangentStart},
      {"middle guides drawn back", Kind::kConicFourTangentEnd, 1, 0, 0, 0, 0, true},
      {"", Kind::kConicFourSupported},
      {"turned 12 degrees", Kind::kConicFourSupported, 1, 0, 0, 12},
      {"", Kind::kConicPassing},
      {"turned -10 and 15 degrees", Kind::kConicPassing, 1, 0, 0, -10, 15},
      {"turned 10 and -15 degrees", Kind::kConicPassing, 1, 0, 0, 10, -15},
      {"turned -10 and -15 degrees, the last guide drawn back", Kind::kConicPassing, 1, 0, 0, -10,
       -15, true},
      {"", Kind::kConicPassingApex},
      {"rho 0.3", Kind::kConicRho, 1, 0.3, 0.3},
      {"rho 0.08", Kind::kConicRho, 1, 0.08, 0.08},
      {"rho 0.94 to 0.1", Kind::kConicRho, 1, 0.94, 0.1},
      {"rho 0.97 to 0.5 turned 20 and 25", Kind::kConicRho, 1, 0.97, 0.5, 20, 25},
      {"rho 0.7, turned -8 and 12 degrees", Kind::kConicRho, 1, 0.7, 0.7, -8, 12},
      {"rho 0.75 to 0.55", Kind::kConicRhoApex, 1, 0.75, 0.55},
      {"solution 2, the small arc", Kind::kCircleTwoGuides, 2},
      {"solution 3, the large arc across", Kind::kCircleTwoGuides, 3},
      {"solution 4, the small arc across", Kind::kCircleTwoGuides, 4},
      {"solution 5, whole", Kind::kCircleTwoGuides, 5},
      {"solution 6, whole, guide drawn back", Kind::kCircleTwoGuides, 6, 0, 0, 0, 0, true},
      {"solution 1, radius 4 gaps", Kind::kCircleTwoGuides, 1, 0, 0, 0, 0, false, 4},
      {"solution 2, radius 4 gaps", Kind::kCircleTwoGuides, 2, 0, 0, 0, 0, false, 4},
      {"solution 1, radius 0.52 gap", Kind::kCircleTwoGuides, 1, 0, 0, 0, 0, false, 0.52},
      {"solution 4, radius 0.52 gap", Kind::kCircleTwoGuides, 4, 0, 0, 0, 0, false, 0.52},
      {"", Kind::kCircleThreeGuides, 2},
  };
}

bool IsConic(Kind kind) { return kind < Kind::kCircleTwoGuides; }

/// The curves of a row: the spine, the point guides in the order of the section, and the tangent
/// guides of the start and the end (the same curve for an apex).
struct Inputs {
  QelChainRef spine;
  std::vector<QelChainRef> guides;
  QelChainRef startTangent, endTangent;
  bool supported = false;  // the first guide lies on a support, which gives its tangent
  double radius = 0;       // circles of a radius
};

/// The world of a family: its factory, configuration and spine.
struct World {
  CurveFamily family;
  QelGeoFactory* factory = nullptr;
  QelSoftwareConfiguration* config = nullptr;
  QelNurbsCurve* spine = nullptr;
  QelChainRef spineChain;
  double gap = 0;  // the reach of the guides from the spine
  double tolerance = 0;

  /// A guide beside the spine through the point (x, y) of its normal planes' frames, in units
  /// of the gap; drawn back on request.
  QelChainRef Guide(double x, double y, bool back = false) const {
    return QelMakeForwardChain(
        {test::sweeps::Companion(*factory, *spine, gap * std::hypot(x, y), std::atan2(y, x), back)},
        config);
  }
};

/// A support through the guide beside the spine at (1, 0) gaps in its normal planes' frames,
/// which holds the frames' second direction there: its poles are the guide's, moved a gap either
/// way along that direction, and the guide is its line v = 0.5. Its normal along the guide is
/// near the frames' first direction, across which the conic's tangent at the guide runs.
QelChainRef GuideOnSupport(const World& world) {
  const QelNurbsCurve& spine = *world.spine;
  const QelKnotVector& knots = *spine.GetKnotVector();
  const int count = spine.GetNumberOfControlPoints();
  QelMathGridOfPoints poles(count, 2);
  std::vector<double> weights;
  for (int i = 1; i <= count; ++i) {  // ranks count from 1
    const double t = knots.ParameterAssociatedToVertexRank(i);
    const QelMathVector pole =
        QelMathVector(spine.GetOneControlPoint(i)) + test::sweeps::SideAt(spine, t, 0) * world.gap;
    const QelMathVector across = test::sweeps::SideAt(spine, t, QelPIBY2) * world.gap;
    poles(i - 1, 0) = QelMathPoint(pole - across);
    poles(i - 1, 1) = QelMathPoint(pole + across);
    weights.push_back(spine.GetOneWeight(i));
    weights.push_back(spine.GetOneWeight(i));
  }
  QelNurbsSurface* support = world.factory->CreateNurbsSurface(
      knots, QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1), spine.IsRational(),
      poles, weights.data());
  return QelMakeForwardChain(
      {world.factory->CreatePLine(QelSurParam(knots.GetFirstKnot(), 0.5),
                                  QelSurParam(knots.GetLastKnot(), 0.5), support)},
      world.config);
}

/// An ellipse about the spine of half axes 1 and 0.6 gaps: its point and tangent at an angle.
std::array<double, 2> EllipsePoint(double angle) {
  return {std::cos(angle), 0.6 * std::sin(angle)};
}
std::array<double, 2> EllipseTangent(double angle) {
  return {-std::sin(angle), 0.6 * std::cos(angle)};
}

/// The guides of a row about the family's spine. The conics run on the ellipse from angle 0 to
/// 1.4; their tangent guides sit half a gap along the ellipse's tangents, the apex where those
/// tangents meet.
Inputs MakeInputs(const World& world, const Row& row) {
  Inputs inputs;
  inputs.spine = world.spineChain;
  const auto onEllipse = [&](double angle, bool back = false) {
    const auto [x, y] = EllipsePoint(angle);
    return world.Guide(x, y, back);
  };
  const auto tangentGuide = [&](double angle, double along) {
    const auto [x, y] = EllipsePoint(angle);
    const auto [tx, ty] = EllipseTangent(angle);
    return world.Guide(x + along * tx, y + along * ty);
  };
  constexpr double kStart = 0, kEnd = 1.4;
  switch (row.kind) {
    case Kind::kConicFourTangentStart:
    case Kind::kConicFourTangentEnd:
      inputs.guides = {onEllipse(kStart), onEllipse(0.45, row.drawnBack),
                       onEllipse(0.95, row.drawnBack), onEllipse(kEnd)};
      if (row.kind == Kind::kConicFourTangentStart)
        inputs.startTangent = tangentGuide(kStart, 0.5);
      else
        inputs.endTangent = tangentGuide(kEnd, -0.5);
      break;
    case Kind::kConicFourSupported:
      inputs.guides = {GuideOnSupport(world), onEllipse(0.45), onEllipse(0.95), onEllipse(kEnd)};
      inputs.supported = true;
      break;
    case Kind::kConicPassing:
    case Kind::kConicPassingApex:
    case Kind::kConicRho:
    case Kind::kConicRhoApex: {
      const bool passing = row.kind == Kind::kConicPassing || row.kind == Kind::kConicPassingApex;
      inputs.guides = {onEllipse(kStart)};
      if (passing) inputs.guides.push_back(onEllipse(0.8));
      inputs.guides.push_back(onEllipse(kEnd, row.drawnBack));
      if (row.kind == Kind::kConicPassingApex || row.kind == Kind::kConicRhoApex) {
        // Where the ellipse's tangents at both ends meet.
        const auto [x0, y0] = EllipsePoint(kStart);
        const auto [x1, y1] = EllipsePoint(kEnd);
        const auto [tx0, ty0] = EllipseTangent(kStart);
        const auto [tx1, ty1] = EllipseTangent(kEnd);
        const double along = ((x1 - x0) * ty1 - (y1 - y0) * tx1) / (tx0 * ty1 - ty0 * tx1);
        inputs.startTangent = inputs.endTangent = world.Guide(x0 + along * tx0, y0 + along * ty0);
      } else {
        inputs.startTangent = tangentGuide(kStart, 0.5);
        inputs.endTangent = tangentGuide(kEnd, -0.5);
      }
      break;
    }
    case Kind::kCircleTwoGuides:
      inputs.guides = {world.spineChain, world.Guide(std::cos(0.2), std::sin(0.2), row.drawnBack)};
      inputs.radius = row.radius * world.gap;
      break;
    case Kind::kCircleThreeGuides:
      inputs.guides = {world.spineChain, world.Guide(std::cos(0.2), std::sin(0.2)),
                       world.Guide(std::cos(0.2 + QelPIBY2), std::sin(0.2 + QelPIBY2))};
      break;
  }
  return inputs;
}

/// The laws a row gives, removed from the factory with the row.
class Laws {
 public:
  explicit Laws(const QelGeoFactory& factory) : _Factory(factory) {}
  Laws(const Laws&) = delete;
  Laws& operator=(const Laws&) = delete;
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

/// Sets up the row's sweep, not yet run.
std::unique_ptr<QelCanonicProfileSweep> MakeSweep(const World& world, const Row& row,
                                                  const Inputs& inputs, Laws& laws) {
  std::vector<QelFrFCompositeCurve*> guides;
  for (const QelChainRef& guide : inputs.guides) guides.push_back(guide.Get());
  const bool conic = IsConic(row.kind);
  // A circle's spine is its first guide.
  QelFrFCompositeCurve* spine = conic ? inputs.spine.Get() : guides[0];
  std::unique_ptr<QelCanonicProfileSweep> sweep(
      CreateCanonicProfileSweep(world.factory, spine, conic ? 3 : 2, guides.data(),
                                static_cast<int>(guides.size()), QelSkillAdvanced));
  sweep->SetSoftwareConfiguration(world.config);
  sweep->SetProfileOption(row.solution);
  const auto turn = [&](double degrees) {
    return degrees == 0 ? nullptr : laws.Make(degrees, degrees);
  };
  if (inputs.startTangent)
    sweep->SetFirstSideConstraint(turn(row.turn0), inputs.startTangent.Get(), nullptr, 0);
  if (inputs.endTangent)
    sweep->SetSecondSideConstraint(turn(row.turn1), inputs.endTangent.Get(), nullptr, 0);
  if (inputs.supported) sweep->SetFirstSideConstraint(turn(row.turn0), nullptr, nullptr, 0);
  if (row.rho0 > 0) sweep->SetParameterLaw(laws.Make(row.rho0, row.rho1));
  if (inputs.radius > 0) sweep->SetFirstValueLaw(laws.Make(inputs.radius, inputs.radius));
  return sweep;
}

/// The exact sections of a row, station by station of its spine.
class ExactSections {
 public:
  ExactSections(const World& world, const Row& row, const Inputs& inputs)
      : _World(world), _Row(row), _Inputs(inputs), _Share(*inputs.spine) {
    for (const QelChainRef& guide : inputs.guides) _Curves.push_back(guide.Get());
    if (inputs.startTangent) _Curves.push_back(inputs.startTangent.Get());
    if (inputs.endTangent) _Curves.push_back(inputs.endTangent.Get());
    _Places.resize(_Curves.size());
  }

  /// The points of the guides in the plane through `origin` normal to the unit `N`: the point
  /// guides, then the tangent guides.
  std::vector<QelMathPoint> PointsInPlane(const QelMathPoint& origin, const QelMathVector& N,
                                          bool warm) {
    std::vector<QelMathPoint> P(_Curves.size());
    for (size_t k = 0; k < _Curves.size(); ++k) {
      test::sweeps::InPlane(*_World.factory, *_Curves[k], origin, N, warm, _Places[k]);
      P[k] = _Curves[k]->GetCurve(_Places[k].curve)->EvalPoint(QelCrvParam(_Places[k].t));
    }
    return P;
  }

  /// The lines of the end tangents of a conic, from the points `PointsInPlane` gave: towards
  /// each end's tangent guide, turned about N by the angle law, in the sense in which the end's
  /// guide runs through the plane (the sense the section keeps whichever way the plane faces).
  std::array<QelMathVector, 2> EndTangents(const std::vector<QelMathPoint>& P,
                                           const QelMathVector& N) const {
    const size_t points = _Inputs.guides.size();
    const auto sense = [&](size_t guide) {
      const ChainPlace& place = _Places[guide];
      return _Curves[guide]->GetCurve(place.curve)->EvalFirstDeriv(QelCrvParam(place.t)).Dot(N) < 0
                 ? -1.0
                 : 1.0;
    };
    std::array<QelMathVector, 2> tangents;
    if (_Inputs.supported) {
      // Across the support's normal in the plane.
      const ChainPlace& place = _Places[0];
      const QelPCurve& onSupport = *_Curves[0]->GetPCurveWithLimits(place.curve);
      QelMathVector normal;
      onSupport.GetSupport()->EvalNormal(onSupport.EvalSurParam(QelCrvParam(place.t)), normal);
      tangents[0] = Turned(N.Cross(normal), N, sense(0) * _Row.turn0);
    }
    size_t next = points;  // the tangent guides follow the point guides
    if (_Inputs.startTangent) tangents[0] = Turned(P[next++] - P[0], N, sense(0) * _Row.turn0);
    if (_Inputs.endTangent) {
      // An apex guide is one curve for both ends.
      const QelMathPoint& end =
          _Inputs.endTangent.Get() == _Inputs.startTangent.Get() ? P[points] : P[next];
      tangents[1] = Turned(end - P[points - 1], N, sense(points - 1) * _Row.turn1);
    }
    return tangents;
  }

  /// The distance from a point to the section in the plane through `origin` normal to the unit
  /// `N`, at the arc-length share `w` of the spine.
  double Distance(const QelMathPoint& point, const QelMathPoint& origin, const QelMathVector& N,
                  double w, bool warm) {
    const std::vector<QelMathPoint> P = PointsInPlane(origin, N, warm);
    if (_Row.kind == Kind::kCircleThreeGuides) {
      const QelMathVector a = P[0] - P[2], b = P[1] - P[2];
      const QelMathVector axb = a.Cross(b);
      const QelMathPoint centre =
          P[2] + (b * a.Dot(a) - a * b.Dot(b)).Cross(axb) / (2 * axb.Dot(axb));
      return test::sweeps::ToCircle(point, centre, axb.Normalized(), (P[0] - centre).Norm());
    }
    if (_Row.kind == Kind::kCircleTwoGuides) {
      double best = INFINITY;
      for (const QelMathPoint& centre : CircleCentres(P[0], P[1], N))
        best = std::min(best, test::sweeps::ToCircle(point, centre, N, _Inputs.radius));
      return best;
    }
    Conic conic;
    conic.Frame(origin, N);
    conic.unit = _World.gap;
    const auto tangentRow = [&](const QelMathPoint& at, QelMathVector t) {
      return Conic::Tangent(conic.Local(at), t.Dot(conic.e1), t.Dot(conic.e2));
    };
    const QelMathPoint& first = P[0];
    const QelMathPoint& last = P[_Inputs.guides.size() - 1];
    const auto [t0, t1] = EndTangents(P, N);
    std::array<std::array<double, 6>, 5> rows;
    rows[0] = Conic::Through(conic.Local(first));
    rows[1] = Conic::Through(conic.Local(last));
    switch (_Row.kind) {
      case Kind::kConicFourTangentStart:
      case Kind::kConicFourTangentEnd:
      case Kind::kConicFourSupported:
        rows[2] = Conic::Through(conic.Local(P[1]));
        rows[3] = Conic::Through(conic.Local(P[2]));
        rows[4] = _Inputs.startTangent || _Inputs.supported ? tangentRow(first, t0)
                                                            : tangentRow(last, t1);
        break;
      case Kind::kConicPassing:
      case Kind::kConicPassingApex:
        rows[2] = tangentRow(first, t0);
        rows[3] = tangentRow(last, t1);
        rows[4] = Conic::Through(conic.Local(P[1]));
        break;
      default: {
        // The shoulder: rho of the way from the chord's middle to the apex.
        const double rho = _Row.rho0 + (_Row.rho1 - _Row.rho0) * w;
        const QelMathPoint apex = Meeting(first, t0, last, t1);
        const QelMathPoint middle = first + (last - first) * 0.5;
        rows[2] = tangentRow(first, t0);
        rows[3] = tangentRow(last, t1);
        rows[4] = Conic::Through(conic.Local(middle + (apex - middle) * rho));
      }
    }
    conic.Solve(rows);
    return conic.Distance(point);
  }

  const test::sweeps::ArcLengthShare& Share() const { return _Share; }

 private:
  /// The centres of the circles of the row's radius through two points, in the plane of normal N.
  std::array<QelMathPoint, 2> CircleCentres(const QelMathPoint& a, const QelMathPoint& b,
                                            const QelMathVector& N) const {
    const QelMathVector chord = b - a;
    const double half = chord.Norm() / 2;
    const double rise = std::sqrt(std::max(0.0, _Inputs.radius * _Inputs.radius - half * half));
    const QelMathVector side = N.Cross(chord).Normalized();
    const QelMathPoint middle = a + chord * 0.5;
    return {middle + side * rise, middle - side * rise};
  }

  const World& _World;
  const Row& _Row;
  const Inputs& _Inputs;
  test::sweeps::ArcLengthShare _Share;
  std::vector<const QelFrFCompositeCurve*> _Curves;
  std::vector<ChainPlace> _Places;
};

/// The distance from a point to the union of the exact sections of a spine of one curve: the
/// least over 2000 stations, refined by bisections of the slope about the best. Where sections
/// reach past the spine's radius of curvature, neighbouring normal planes cross near them and the
/// distance in the one plane through the point stands far above the distance to the surface
/// they sweep, which this gives.
double DistanceToSweptSections(ExactSections& exact, const QelCurve& spine,
                               const QelCrvLimits& limits, const QelMathPoint& point) {
  const auto at = [&](double t, bool warm) {
    const QelMathPoint origin = spine.EvalPoint(QelCrvParam(t));
    const QelMathVector N = spine.EvalFirstDeriv(QelCrvParam(t)).Normalized();
    return exact.Distance(point, origin, N, exact.Share().At(0, t), warm);
  };
  const double a = limits.GetLow().GetParam(), b = limits.GetHigh().GetParam();
  constexpr int kStations = 2000;
  int bestK = 0;
  double best = INFINITY;
  for (int k = 0; k <= kStations; ++k) {
    const double d = at(a + (b - a) * k / kStations, k > 0);
    if (d < best) best = d, bestK = k;
  }
  double lo = a + (b - a) * std::max(0, bestK - 1) / kStations;
  double hi = a + (b - a) * std::min(kStations, bestK + 1) / kStations;
  for (int step = 0; step < 50; ++step) {
    const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
    if (at(m1, false) < at(m2, false))
      hi = m2;
    else
      lo = m1;
  }
  return std::min(best, at((lo + hi) / 2, false));
}

/// The largest distance from a grid of each surface to the exact sections, at the place of the
/// spine whose normal plane holds each point.
double SectionDeviation(const World& world, const Row& row, const Inputs& inputs,
                        const std::vector<QelSurface*>& surfaces) {
  ExactSections exact(world, row, inputs);
  const QelFrFCompositeCurve& spine = IsConic(row.kind) ? *inputs.spine : *inputs.guides[0];
  double worst = 0;
  ChainPlace station;
  for (const QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    constexpr int kAlong = 20, kAround = 12;
    for (int i = 0; i <= kAlong; ++i) {
      for (int j = 0; j <= kAround; ++j) {
        const QelMathPoint point = surface->EvalPoint(
            QelSurParam(u0 + (u1 - u0) * i / kAlong, v0 + (v1 - v0) * j / kAround));
        const bool warm = j > 0;
        if (!warm) station = test::sweeps::NearestOnChain(*world.factory, spine, point);
        const QelCurve& curve = *spine.GetCurve(station.curve);
        for (int step = 0; step < 30; ++step) {
          const QelMathVector d1 = curve.EvalFirstDeriv(QelCrvParam(station.t));
          const QelMathVector d2 = curve.EvalSecondDeriv(QelCrvParam(station.t));
          const QelMathVector off = point - curve.EvalPoint(QelCrvParam(station.t));
          const double slope = off.Dot(d2) - d1.Dot(d1);
          if (slope == 0) break;
          station.t -= off.Dot(d1) / slope;
        }
        const QelMathPoint origin = curve.EvalPoint(QelCrvParam(station.t));
        const QelMathVector N = curve.EvalFirstDeriv(QelCrvParam(station.t)).Normalized();
        const double w = exact.Share().At(station.curve, station.t);
        double distance = exact.Distance(point, origin, N, w, warm);
        if (distance > world.tolerance) {
          distance = std::min(
              distance, DistanceToSweptSections(exact, curve, spine.GetCurveLimits(0), point));
          // The next point starts from this plane, which the search moved away from.
          exact.Distance(point, origin, N, w, false);
        }
        worst = std::max(worst, distance);
      }
    }
  }
  return worst;
}

/// Whether a conic from the first guide to the last through a passing guide between the end
/// tangents has an arc at each of 11 stations of the spine: the passing point must lie inside
/// the triangle of the ends and the tangents' meeting point, through which the arc runs.
bool PassingArcExists(const World& world, const Row& row, const Inputs& inputs) {
  if (row.kind != Kind::kConicPassing && row.kind != Kind::kConicPassingApex) return true;
  ExactSections exact(world, row, inputs);
  const QelCurve& spine = *inputs.spine->GetCurve(0);
  const QelCrvLimits limits = inputs.spine->GetCurveLimits(0);
  for (int k = 0; k <= 10; ++k) {
    const QelCrvParam at(k / 10.0, limits);
    const QelMathPoint origin = spine.EvalPoint(at);
    const QelMathVector N = spine.EvalFirstDeriv(at).Normalized();
    const std::vector<QelMathPoint> P = exact.PointsInPlane(origin, N, false);
    const auto [t0, t1] = exact.EndTangents(P, N);
    const QelMathPoint apex = Meeting(P[0], t0, P[2], t1);
    // The side of the line from a to b on which c lies, about N.
    const auto side = [&N](const QelMathPoint& a, const QelMathPoint& b, const QelMathPoint& c) {
      return (b - a).Cross(c - a).Dot(N);
    };
    if (side(P[0], P[2], P[1]) * side(P[0], P[2], apex) <= 0 ||
        side(P[0], apex, P[1]) * side(P[0], apex, P[2]) <= 0 ||
        side(P[2], apex, P[1]) * side(P[2], apex, P[0]) <= 0)
      return false;
  }
  return true;
}

/// How far the arc that the solution of a circle of a radius through two guides asks for lies from
/// the result, at nine stations of the spine: for a whole circle its eight points a quarter turn
/// apart, for an arc its middle point and those halfway to its ends; and how near the middle
/// point of the rest of that circle comes, which an arc leaves out. Solutions 1 and 3 take the
/// large arc, 2 and 4 the small one, on either side of the chord: 3 and 4 on the side away from
/// 1 and 2, which one of the two sides is the sweep's to say, the same all along.
struct ArcCover {
  double arc = 0, rest = INFINITY;
};

ArcCover CoverOfArc(const World& world, const Row& row, const Inputs& inputs,
                    const std::vector<QelSurface*>& surfaces) {
  const bool large = row.solution % 2 == 1;
  const bool across = row.solution >= 3;
  const bool whole = row.solution >= 5;
  ExactSections exact(world, row, inputs);
  const QelCurve& spine = *inputs.spine->GetCurve(0);
  const QelCrvLimits limits = inputs.spine->GetCurveLimits(0);
  ArcCover best{INFINITY, 0};
  for (const double sense : {1.0, -1.0}) {
    ArcCover cover;
    for (int k = 1; k <= 9; ++k) {
      const QelCrvParam at(k / 10.0, limits);
      const QelMathPoint origin = spine.EvalPoint(at);
      const QelMathVector N = spine.EvalFirstDeriv(at).Normalized();
      const std::vector<QelMathPoint> P = exact.PointsInPlane(origin, N, false);
      const QelMathVector chord = P[1] - P[0];
      const double R = inputs.radius, half = chord.Norm() / 2;
      const double h = std::sqrt(std::max(0.0, R * R - half * half));
      const QelMathVector B = N.Cross(chord).Normalized() * (across ? -sense : sense);
      const QelMathPoint middle = P[0] + chord * 0.5;
      // The arc's middle lies R from its centre, on the side B: the centre is h off the chord,
      // towards B for the large arc and away from it for the small one.
      const QelMathPoint centre = middle + B * (large ? h : -h);
      const QelMathVector toStart = P[0] - centre;
      const QelMathVector u = B * R, v = N.Cross(B) * R;
      const double halfSpan = std::acos(std::clamp(toStart.Dot(B) / R, -1.0, 1.0));
      const auto on = [&](double angle) {
        return centre + u * std::cos(angle) + v * std::sin(angle);
      };
      const auto distance = [&](const QelMathPoint& point) {
        return test::sweeps::PointToSurfaces(*world.factory, point, surfaces);
      };
      if (whole) {
        for (int q = 0; q < 8; ++q) cover.arc = std::max(cover.arc, distance(on(q * QelPI / 4)));
        continue;
      }
      for (const double f : {-0.5, 0.0, 0.5})
        cover.arc = std::max(cover.arc, distance(on(f * halfSpan)));
      cover.rest = std::min(cover.rest, distance(on(QelPI)));
    }
    if (cover.arc < best.arc) best = cover;
  }
  return best;
}

/// Runs a row and measures it.
Outcome RunRow(const World& world, const Row& row, const Inputs& inputs) {
  Outcome outcome;
  Laws laws(*world.factory);
  try {
    std::unique_ptr<QelCanonicProfileSweep> sweep = MakeSweep(world, row, inputs, laws);
    sweep->SetResultTolerance(world.tolerance);
    sweep->Run();
    const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*sweep);
    if (surfaces.empty()) throw std::runtime_error("no surface");
    test::sweeps::Claimed claimed;
    outcome.reported = test::sweeps::Reported(
        *world.factory, *sweep, static_cast<int>(inputs.guides.size()), 0, claimed, outcome.warned);
    outcome.measured = SectionDeviation(world, row, inputs, surfaces);
    if (row.kind == Kind::kCircleTwoGuides) {
      const ArcCover cover = CoverOfArc(world, row, inputs, surfaces);
      outcome.measured = std::max(outcome.measured, cover.arc);
      if (row.solution <= 4) {
        EXPECT_GT(cover.rest, 0.1 * inputs.radius) << "the arc runs on into the rest of its circle";
      }
    }
    for (const QelChainRef& guide : inputs.guides)
      outcome.measured = std::max(
          outcome.measured, test::sweeps::ChainToSurfaces(*world.factory, *guide, surfaces, 41));
    for (const QelMathPoint& point : claimed.onCurves)
      outcome.measured = std::max(outcome.measured,
                                  test::sweeps::PointToSurfaces(*world.factory, point, surfaces));
  } catch (const QelError& error) {
    outcome.refused = true;
    outcome.error = error.what();
  }
  return outcome;
}

/// The shared open families, and one farther out.
std::vector<CurveFamily> SpineFamilies() {
  std::vector<CurveFamily> rows = OpenCurveFamilies();
  CurveFamily& far6 = rows.emplace_back();
  far6.name = "quartic rational reversed 1e6 from the origin";
  far6.degree = 4;
  far6.rational = true;
  far6.origin = 1e6;
  far6.reversed = true;
  return rows;
}

/// Runs every row on every family within `tolerance` of the model's scale, on the road of the
/// approximation mode given (0 marches, 1 fits the control points of the sections), and judges
/// each: a success lies within its tolerance of the exact sections and keeps its guides, or its
/// checker reports what it misses; a refusal passes only where no arc exists, or where the fit
/// cannot follow the sections finer than the marching keeps. Only the rows that `chosen` takes,
/// when given, are run; the tallies of each kind are answered.
std::map<std::string, Tally> RunSectionRows(
    double tolerance, int approximation, const std::function<bool(const Row&)>& chosen = nullptr) {
  if (approximation != 0) CreateFrFOpeZAP()->sweepEngineNumber = approximation;
  QelScopeExit dropRecord([] { DeleteCurrentFrFOpeZAP(); });
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  std::map<std::string, Tally> tallies;
  for (const CurveFamily& family : SpineFamilies()) {
    World world;
    world.family = family;
    world.factory = MakeFamilyFactory(family);
    world.config = config;
    world.spine = MakeFamilyCurve(world.factory, family);
    world.spineChain = QelMakeForwardChain({world.spine}, config);
    world.gap =
        0.3 * std::min(test::sweeps::LeastCurvatureRadius(*world.spineChain), 8.0 * family.scale);
    world.tolerance = tolerance * family.scale;
    for (const Row& row : Rows()) {
      if (chosen && !chosen(row)) continue;
      const std::string what =
          family.name + ", " + KindName(row.kind) + (row.what.empty() ? "" : ", ") + row.what;
      SCOPED_TRACE(what);
      const Inputs inputs = MakeInputs(world, row);
      const Outcome outcome = RunRow(world, row, inputs);
      test::sweeps::Row judged =
          test::sweeps::MakeRow(what,
                                IsConic(row.kind) ? test::sweeps::FrontEnd::kConicThroughGuides
                                                  : test::sweeps::FrontEnd::kCircleOfRadius,
                                world.tolerance);
      judged.checkedWhole = false;
      if (!PassingArcExists(world, row, inputs))
        judged.refusal = "the passing guide lies outside the tangents' triangle: no arc";
      // Finer than the marching keeps, the fit may not reach the tolerance: it refuses then.
      if (approximation != 0 && tolerance < 0.5e-3 &&
          outcome.error.find("GeoOpIntSweepInvalidError_ERR_3500") != std::string::npos)
        judged.refusal = "the fit cannot follow the sections so finely";
      Tally& tally = tallies[KindName(row.kind)];
      const int failedBefore = tally.failed;
      test::sweeps::Judge(judged, outcome, family.scale, world.factory->GetResolution(0), tally);
      if (tally.failed != failedBefore)
        std::printf("%s: measured %.3g, reported %.3g%s%s\n", what.c_str(), outcome.measured,
                    outcome.reported, outcome.refused ? ", refused: " : "", outcome.error.c_str());
    }
    world.spineChain = QelChainRef();
    QelCloseVyrContainer(world.factory);
  }
  for (const auto& [name, tally] : tallies)
    std::printf(
        "%-42s %3d rows: %3d within, %3d reported misses, %3d refused, %3d failed; worst "
        "within %.3g tol\n",
        name.c_str(), tally.rows, tally.kept, tally.reportedMiss, tally.refused, tally.failed,
        tally.worstKept);
  return tallies;
}

// Conics through guides with their tangents from tangent guides and rho laws, and circles through
// two guides of a radius or whole through three, on every family, marched.
TEST(ConicAndCircleSectionsTest, SectionsThroughGuidesKeepTheirShapeOrReportWhatTheyMiss) {
  RunSectionRows(1e-3, 0);
}

// The same sections fitted by the approximation road. Their weights change along the sweep
// wherever the conic's shape or the circle's angle does, and a conic's derivatives are those of
// its homogeneous poles: the road follows both, and every row with an arc is answered within its
// tolerance. Before, the surfaces kept the first section's weights: 107 of the rows were refused.
TEST(ConicAndCircleSectionsTest, SectionsFittedByTheApproximationRoadKeepTheirShape) {
  RunSectionRows(1e-3, 1);
}

// Finer than the marching keeps, which the fit does not: each success lies within the tolerance,
// and what the fit cannot follow so finely is refused (one circle of a large radius on the
// quadratic spine, whose knots, where it is only C1, crease the sections).
TEST(ConicAndCircleSectionsTest, SectionsFittedFinerThanTheMarchingKeepTheirShapeOrAreRefused) {
  RunSectionRows(1e-4, 1);
}

// Converted by cubics across the marched sections (the process setting
// "QelSweepToNurbsInterpolation" at 3), conics whose rho changes along the spine give weighted
// poles whose weights change too: the end tangents of the poles H / w are (H' - P w') / w, and
// read as H' / w they lean the surface's ends off the sections: 6 of these 11 rows missed their
// tolerance, by up to 20 times, with reports of less than it. The setting is read once a
// process, so the rows run in a process of their own.
TEST(ConicAndCircleSectionsTest, CubicSectionsOfAChangingRhoKeepTheirShape) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  const auto run = [] {
    setenv("QelSweepToNurbsInterpolation", "3", 1);
    const std::map<std::string, Tally> tallies =
        RunSectionRows(1e-3, 0, [](const Row& row) { return row.kind == Kind::kConicRhoApex; });
    const Tally& tally = tallies.at(KindName(Kind::kConicRhoApex));
    std::exit(testing::Test::HasFailure() ? 1 : tally.rows < 10 || tally.kept < tally.rows ? 2 : 0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

// Every section of the rows above converted by cubics across the marched sections: each surface
// is measured against the marching's own sections between the marched ones and refined where it
// misses, so every row keeps its tolerance (or is refused as its row says). The cubics through the
// marching's first samples alone left 56 rows missing their tolerance and saying so, and 20
// missing it while their checkers read less than the miss. The setting is read once a process.
TEST(ConicAndCircleSectionsTest, CubicSectionsThroughGuidesKeepTheirShape) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  const auto run = [] {
    setenv("QelSweepToNurbsInterpolation", "3", 1);
    const std::map<std::string, Tally> tallies = RunSectionRows(1e-3, 0);
    int rows = 0, missed = 0;
    for (const auto& [kind, tally] : tallies) {
      rows += tally.rows;
      missed += tally.reportedMiss;
    }
    std::exit(testing::Test::HasFailure() ? 1 : rows < 250 || missed > 0 ? 2 : 0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

// A conic of a steady rho swept along a straight spine between straight guides, on the
// approximation road: each section is the first moved along the line at a steady rate, so the
// poles run along straight lines and the weights stay, and one span of the fit along the sweep
// holds them exactly. The shape gives the derivatives of its homogeneous poles, (x w, y w, z w, w);
// read as those of the poles themselves, three numbers a pole, they set the fit's end tangents
// wrong, and the fit took spans to mend what they spoiled.
TEST(ConicAndCircleSectionsTest, ExtrudedConicIsFittedOnOneSpanAlong) {
  CreateFrFOpeZAP()->sweepEngineNumber = 1;
  QelScopeExit dropRecord([] { DeleteCurrentFrFOpeZAP(); });
  World world;
  world.family = OpenCurveFamilies().front();
  world.factory = MakeFamilyFactory(world.family);
  world.config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const QelMathPoint ends[2] = {QelMathPoint(3, -2, 5), QelMathPoint(63, 23, 15)};
  world.spine = world.factory->CreateNurbsCurve(
      QelKnotVector::CreateClamped(1, std::vector<double>{0.5, 2.25}, 1), false, ends);
  world.spineChain = QelMakeForwardChain({world.spine}, world.config);
  world.gap = 2.4;
  world.tolerance = 1e-3;
  const Row row{"rho 0.3", Kind::kConicRho, 1, 0.3, 0.3};
  const Inputs inputs = MakeInputs(world, row);
  {
    Laws laws(*world.factory);
    std::unique_ptr<QelCanonicProfileSweep> sweep = MakeSweep(world, row, inputs, laws);
    sweep->SetResultTolerance(world.tolerance);
    sweep->Run();
    const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*sweep);
    ASSERT_EQ(surfaces.size(), 1u);
    EXPECT_EQ(surfaces[0]->GetKnotVectorU()->GetNumberOfArcs(), 1);
    EXPECT_LT(SectionDeviation(world, row, inputs, surfaces), 1e-9);
  }
  world.spineChain = QelChainRef();
  QelCloseVyrContainer(world.factory);
}

// A circle about a path offset from its centre curve across a reference plane whose normal runs
// along the spine has no direction to offset its centre in: the sweep is refused. The former
// levels put the centre on the curve, and answered the pipe about the curve itself, the whole
// second radius off the path asked for.
TEST(ConicAndCircleSectionsTest, OffsetCircleAcrossANormalAlongTheSpineIsRefused) {
  QelGeoFactory* factory = VyrCreateRootContainer();
  {
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const QelChainRef centre =
        QelMakeForwardChain({static_cast<QelCurve*>(factory->CreateLine(QelMathPoint(1, 2, -3),
                                                                        QelMathPoint(1, 2, 9)))},
                            config);
    QelPlane* plane = factory->CreatePlane(
        QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
    std::unique_ptr<QelFrFRefElement> planar(CreateGeomRefElement(factory, config, plane));
    Laws laws(*factory);
    for (const int level : {static_cast<int>(GetKqfVyrLevel()),
                            QelVyrVersionLevel_Sweep_Circle_OffsetCentreTurningNormal - 1}) {
      SCOPED_TRACE(level);
      std::unique_ptr<QelCanonicProfileSweep> sweep(
          CreateCanonicProfileSweep(factory, centre.Get(), 2, nullptr, 0, QelSkillAdvanced));
      sweep->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
      sweep->SetCenterCurve(centre.Get());
      sweep->SetFirstValueLaw(laws.Make(1.5, 1.5));
      sweep->SetSecondValueLaw(laws.Make(3, 3));
      QelLaw* phi = laws.Make(0.4, 0.4);
      sweep->SetSideLaws(&phi, 1);
      sweep->SetReferenceElement(planar.get());
      sweep->SetResultTolerance(1e-3);
      if (level >= QelVyrVersionLevel_Sweep_Circle_OffsetCentreTurningNormal) {
        std::string refusal = "none";
        try {
          sweep->Run();
        } catch (const QelError& error) {
          refusal = error.GetMsgId();
        }
        EXPECT_EQ(refusal, "GeoOpInSweepImplicitProfileDegenerated_ERR_3038");
        continue;
      }
      sweep->Run();
      const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*sweep);
      ASSERT_FALSE(surfaces.empty());
      const QelMathPoint point =
          surfaces[0]->EvalPoint(QelSurParam(0.5, 0.3, surfaces[0]->GetLimits()));
      EXPECT_NEAR(std::hypot(point.GetX() - 1, point.GetY() - 2), 1.5, 1e-3);
    }
    planar.reset();
    factory->Remove(plane);
  }
  QelCloseVyrContainer(factory);
}

// ---- Circles about a path offset across a reference plane whose normal the spine may cross ----

/// A centre curve drawn in a frame of its own: its poles are given in the frame's coordinates,
/// the reference normal is the frame's first direction turned by `tilt` towards its second.
struct OffsetRow {
  std::string what;
  std::vector<double> knots;  // flat, on [0, 1], before any reversal
  std::vector<std::array<double, 3>> poles;
  std::vector<double> weights;  // empty for a polynomial curve
  QelMathPoint origin{0, 0, 0};
  QelMathVector e1{1, 0, 0}, e2{0, 1, 0}, e3{0, 0, 1};
  bool reversed = false;
  double tilt = 0;   // 0: the normal lies in the curve's plane, where its tangent runs along it
  double scale = 1;  // of the model, and of the poles in it
};

/// The rows. Each curve lies in the plane of e1 and e3 and its tangent turns from e3 past e1, so
/// that with no tilt it runs along the reference normal once, at a parameter that no station need
/// meet; a tilt out of that plane leaves it at least that angle off the normal.
std::vector<OffsetRow> OffsetRows() {
  const std::vector<std::array<double, 3>> poles = {
      {0, 0, 0}, {0, 0, 3}, {2, 0, 4.2}, {5, 0, 3.5}, {7, 0, 1.5}};
  const std::vector<double> uneven = {0, 0, 0, 0, 0.71, 1, 1, 1, 1};
  const std::vector<double> weights = {1, 1.6, 0.7, 1.3, 1};
  const double r = 1 / std::sqrt(2.0);
  const QelMathVector f1 = QelMathVector(1, 2, 2) / 3, f2 = QelMathVector(-2, -1, 2) / 3;
  std::vector<OffsetRow> rows;
  for (const double tilt : {0.0, 0.5, 1.5707963267948966}) {
    const std::string tag = tilt == 0 ? "crossing" : tilt < 1 ? "tilted" : "in plane";
    rows.push_back({tag, uneven, poles, {}});
    rows.push_back({tag + ", rational", uneven, poles, weights});
    OffsetRow far{tag + ", far, turned", {0, 0, 0, 0, 0.66, 1, 1, 1, 1}, poles, weights};
    far.origin = QelMathPoint(3e4, -2e4, 1e4);
    far.e1 = f1;
    far.e2 = f2;
    far.e3 = f1.Cross(f2);
    rows.push_back(far);
    OffsetRow reversed{tag + ", reversed", uneven, poles, {}};
    reversed.reversed = true;
    reversed.e1 = QelMathVector(r, r, 0);
    reversed.e2 = QelMathVector(-r, r, 0);
    rows.push_back(reversed);
    for (std::size_t k = rows.size() - 4; k < rows.size(); ++k) rows[k].tilt = tilt;
  }
  return rows;
}

/// The row's centre curve in the factory.
QelCurve* OffsetCentreCurve(const QelGeoFactory& factory, const OffsetRow& row) {
  std::vector<double> knots = row.knots;
  std::vector<QelMathPoint> poles;
  for (const auto& [x, y, z] : row.poles)
    poles.push_back(row.origin + (row.e1 * x + row.e2 * y + row.e3 * z) * row.scale);
  std::vector<double> weights = row.weights;
  if (row.reversed) {
    std::reverse(knots.begin(), knots.end());
    for (double& knot : knots) knot = 1 - knot;
    std::reverse(poles.begin(), poles.end());
    std::reverse(weights.begin(), weights.end());
  }
  return factory.CreateNurbsCurve(QelKnotVector::CreateFromFlatKnots(3, knots), !weights.empty(),
                                  poles, weights.empty() ? nullptr : weights.data());
}

/// The points of a grid over each surface, in order.
std::vector<QelMathPoint> SurfaceGrid(const std::vector<QelSurface*>& surfaces, int nu, int nv) {
  std::vector<QelMathPoint> points;
  for (const QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    for (int i = 0; i <= nu; ++i)
      for (int j = 0; j <= nv; ++j)
        points.push_back(
            surface->EvalPoint(QelSurParam(u0 + (u1 - u0) * i / nu, v0 + (v1 - v0) * j / nv)));
  }
  return points;
}

// A circle about a path offset across a reference plane, along a centre curve whose tangent runs
// along the plane's normal between two stations of the sweep: the offset direction turns over
// there and the centre jumps across twice the second radius, which no surface follows; the sweep
// is refused as at a station there. The former level answered a surface that bridged the jump,
// some 1.3 off the circles, as success. A normal tilted off the curve's plane leaves every section
// defined: those sweeps answer the bits of the former level and keep within the tolerance, but for
// one that lay beyond it, where the marching took its least step, and is now refused (the rational
// curve, 1.04 off, a miss its checker told).
TEST(ConicAndCircleSectionsTest, OffsetCircleWhoseSpineCrossesTheNormalBetweenStations) {
  constexpr double kTolerance = 1e-3, kRadius = 1.5, kOffset = 3, kPhi = 0.4;
  for (const OffsetRow& row : OffsetRows()) {
    SCOPED_TRACE(row.what);
    QelGeoFactory* factory = VyrCreateRootContainer();
    {
      QelCurve* curve = OffsetCentreCurve(*factory, row);
      const QelMathVector n = row.e1 * std::cos(row.tilt) + row.e2 * std::sin(row.tilt);
      QelPlane* plane = factory->CreatePlane(QelMathPlane(row.origin, row.e3.Cross(n), row.e3));
      Laws laws(*factory);
      QelLaw* phi = laws.Make(kPhi, kPhi);
      const OffsetTube tube(*curve, n, kRadius, kOffset, kPhi);
      std::vector<QelMathPoint> former;  // the grid at the former level
      bool formerMiss = false;           // whether it lies beyond the tolerance
      // The level that refuses the miss, the later of the check's two, against the one before
      // the first: later levels of the marching may move a surface that neither refuses.
      for (const int level :
           {QelVyrVersionLevel_Sweep_Circle_OffsetCentreValidBetweenStations - 1,
            static_cast<int>(QelVyrVersionLevel_Sweep_Circle_OffsetMissRefused)}) {
        SCOPED_TRACE(level);
        QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(level);
        const QelChainRef centre = QelMakeForwardChain({curve}, config);
        std::unique_ptr<QelFrFRefElement> planar(CreateGeomRefElement(factory, config, plane));
        std::unique_ptr<QelCanonicProfileSweep> sweep(
            CreateCanonicProfileSweep(factory, centre.Get(), 2, nullptr, 0, QelSkillAdvanced));
        sweep->SetSoftwareConfiguration(config);
        sweep->SetCenterCurve(centre.Get());
        sweep->SetFirstValueLaw(laws.Make(kRadius, kRadius));
        sweep->SetSecondValueLaw(laws.Make(kOffset, kOffset));
        sweep->SetSideLaws(&phi, 1);
        sweep->SetReferenceElement(planar.get());
        sweep->SetResultTolerance(kTolerance);
        std::string refusal;
        try {
          sweep->Run();
        } catch (const QelError& error) {
          refusal = error.GetMsgId();
        }
        const bool current =
            level >= QelVyrVersionLevel_Sweep_Circle_OffsetCentreValidBetweenStations;
        if (row.tilt == 0 && current) {
          EXPECT_EQ(refusal, "TopOpInSweepImplicitProfileEvaluation_ERR_7066");
          continue;
        }
        if (current && formerMiss) {
          EXPECT_EQ(refusal, "GeoOpIntSweepInvalidError_ERR_3500");
          continue;
        }
        ASSERT_EQ(refusal, "");
        const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*sweep);
        ASSERT_FALSE(surfaces.empty());
        if (row.tilt == 0) {
          // The former level bridged the jump.
          EXPECT_GT(OffsetTubeDeviation(tube, surfaces, 0.05, 1.0, 4), 1.0);
          continue;
        }
        const std::vector<QelMathPoint> grid = SurfaceGrid(surfaces, 40, 4);
        if (!current) {
          former = grid;
          formerMiss = OffsetTubeDeviation(tube, surfaces, 0.05) > kTolerance;
          continue;
        }
        EXPECT_LT(OffsetTubeDeviation(tube, surfaces, 0.05), kTolerance);
        ASSERT_EQ(grid.size(), former.size());
        int moved = 0;
        for (std::size_t k = 0; k < grid.size(); ++k) moved += !(grid[k] == former[k]);
        EXPECT_EQ(moved, 0);
      }
      factory->Remove(plane);
    }
    QelCloseVyrContainer(factory);
  }
}

// ---- Circles about an offset path that stops and turns back ----

/// Whether the path of the exact centre C = P + offset (sin phi U + cos phi V), U = n x T /
/// |n x T|, V = T x U, runs against the curve's tangent somewhere, by central differences.
bool ExactPathTurnsBack(const QelCurve& curve, const QelMathVector& n, double offset, double phi) {
  const auto tangent = [&](double t) { return curve.EvalFirstDeriv(QelCrvParam(t)).Normalized(); };
  const auto centre = [&](double t) {
    const QelMathVector T = tangent(t), U = n.Cross(T).Normalized();
    return curve.EvalPoint(QelCrvParam(t)) +
           (U * std::sin(phi) + T.Cross(U) * std::cos(phi)) * offset;
  };
  for (int k = 1; k < 4000; ++k) {
    const double t = k / 4000.0;
    if ((centre(t + 1e-6) - centre(t - 1e-6)).Dot(tangent(t)) < 0) return true;
  }
  return false;
}

/// One circle sweep about a row's offset path at a level: the refusal's message, empty on success.
struct OffsetSweep {
  double tolerance = 1e-3;
  std::unique_ptr<QelFrFRefElement> planar;
  std::unique_ptr<QelCanonicProfileSweep> sweep;
  std::string refusal;
};

void RunOffsetSweep(QelGeoFactory* factory, QelCurve* curve, QelPlane* plane, Laws& laws, int level,
                    double radius, double offset, double phi, OffsetSweep& run) {
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(level);
  const QelChainRef centre = QelMakeForwardChain({curve}, config);
  run.planar.reset(CreateGeomRefElement(factory, config, plane));
  run.sweep.reset(
      CreateCanonicProfileSweep(factory, centre.Get(), 2, nullptr, 0, QelSkillAdvanced));
  QelLaw* phiLaw = laws.Make(phi, phi);
  run.sweep->SetSoftwareConfiguration(config);
  run.sweep->SetCenterCurve(centre.Get());
  run.sweep->SetFirstValueLaw(laws.Make(radius, radius));
  run.sweep->SetSecondValueLaw(laws.Make(offset, offset));
  run.sweep->SetSideLaws(&phiLaw, 1);
  run.sweep->SetReferenceElement(run.planar.get());
  run.sweep->SetResultTolerance(run.tolerance);
  try {
    run.sweep->Run();
  } catch (const QelError& error) {
    run.refusal = error.GetMsgId();
  }
}

// A circle about a path offset across a reference plane normal to the centre curve's plane, whose
// in-plane part R2 sin phi exceeds the curve's least radius of curvature on its concave side: the
// path of the centre stops and turns back, and the plane normal to it turns over there. No
// surface follows the exact circles across that turn; the sweep is refused as at a station where
// the path stops. The former level answered a surface folded over the turn, far off the circles,
// as success. The rows that keep above that radius are made alike at both levels (see the rows of
// the crossing above, whose bits this level keeps).
TEST(ConicAndCircleSectionsTest, OffsetCircleWhosePathTurnsBackIsRefused) {
  constexpr double kTolerance = 1e-3, kRadius = 1.5, kOffset = 3, kPhi = 0.4;
  struct PathRow {
    OffsetRow row;
    double phi;
    bool turnsBack;
  };
  std::vector<PathRow> rows;
  for (OffsetRow row : OffsetRows()) {
    if (row.tilt < 1) continue;
    row.what += ", tight";
    row.knots[4] = row.weights.empty() ? 0.23 : 0.27;
    // Reversed, the concave side lies across the other sign of phi: there it is sound.
    if (row.reversed) rows.push_back({row, kPhi, false});
    rows.push_back({row, row.reversed ? -kPhi : kPhi, true});
  }
  ASSERT_EQ(rows.size(), 5u);
  for (const auto& [row, phi, turnsBack] : rows) {
    SCOPED_TRACE(row.what + (phi < 0 ? ", phi < 0" : ""));
    QelGeoFactory* factory = VyrCreateRootContainer();
    {
      QelCurve* curve = OffsetCentreCurve(*factory, row);
      const QelMathVector n = row.e1 * std::cos(row.tilt) + row.e2 * std::sin(row.tilt);
      ASSERT_EQ(ExactPathTurnsBack(*curve, n, kOffset, phi), turnsBack);
      QelPlane* plane = factory->CreatePlane(QelMathPlane(row.origin, row.e3.Cross(n), row.e3));
      Laws laws(*factory);
      const OffsetTube tube(*curve, n, kRadius, kOffset, phi);
      std::vector<QelMathPoint> former;  // the grid at the former level
      for (const int level : {QelVyrVersionLevel_Sweep_Circle_OffsetPathValidBetweenStations - 1,
                              static_cast<int>(GetKqfVyrLevel())}) {
        SCOPED_TRACE(level);
        const bool current =
            level >= QelVyrVersionLevel_Sweep_Circle_OffsetPathValidBetweenStations;
        OffsetSweep run;
        RunOffsetSweep(factory, curve, plane, laws, level, kRadius, kOffset, phi, run);
        if (turnsBack && current) {
          EXPECT_EQ(run.refusal, "TopOpInSweepImplicitProfileEvaluation_ERR_7066");
          continue;
        }
        ASSERT_EQ(run.refusal, "");
        const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*run.sweep);
        ASSERT_FALSE(surfaces.empty());
        if (turnsBack) {
          EXPECT_GT(OffsetTubeDeviation(tube, surfaces, 0.05, 0.5, 4),
                    0.5);  // folded over the turn
          continue;
        }
        EXPECT_LT(OffsetTubeDeviation(tube, surfaces, 0.05), kTolerance);
        const std::vector<QelMathPoint> grid = SurfaceGrid(surfaces, 40, 4);
        if (former.empty()) former = grid;
        EXPECT_EQ(grid == former, true);
      }
      factory->Remove(plane);
    }
    QelCloseVyrContainer(factory);
  }
}

// The figure that the checker of a circle about an offset path reports for its centre curve is the
// distance of the result from the exact circles about the offset centre, at or above the one
// measured along its lines and the exact circles' own distance at the point it names. It read the
// distance from the centre curve less the radius, R2 - R, on every row. The sweeps run at the
// level before the one that refuses those beyond the tolerance, so that the checker tells a miss.
TEST(ConicAndCircleSectionsTest, OffsetCircleCheckerReportsTheDistanceToItsCircles) {
  constexpr double kRadius = 1.5, kOffset = 3, kPhi = 0.4;
  for (const OffsetRow& row : OffsetRows()) {
    if (row.tilt == 0 || row.tilt > 1) continue;
    SCOPED_TRACE(row.what);
    QelGeoFactory* factory = VyrCreateRootContainer();
    {
      QelCurve* curve = OffsetCentreCurve(*factory, row);
      const QelMathVector n = row.e1 * std::cos(row.tilt) + row.e2 * std::sin(row.tilt);
      QelPlane* plane = factory->CreatePlane(QelMathPlane(row.origin, row.e3.Cross(n), row.e3));
      Laws laws(*factory);
      const OffsetTube tube(*curve, n, kRadius, kOffset, kPhi);
      OffsetSweep run;
      RunOffsetSweep(factory, curve, plane, laws,
                     QelVyrVersionLevel_Sweep_Circle_OffsetMissRefused - 1, kRadius, kOffset, kPhi,
                     run);
      ASSERT_EQ(run.refusal, "");
      const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*run.sweep);
      ASSERT_FALSE(surfaces.empty());
      test::sweeps::Claimed claimed;
      bool warned = false;
      const double reported = test::sweeps::Reported(*factory, *run.sweep, 1, 0, claimed, warned);
      const double measured = OffsetTubeDeviation(tube, surfaces, 0.05);
      std::printf("%-30s measured %.4g, reported %.4g\n", row.what.c_str(), measured, reported);
      // The rational row lies 1.04e-3 off, past the tolerance, on a crest between the lines: a miss
      // that the checker tells.
      EXPECT_GE(reported, measured - 1e-9);
      ASSERT_EQ(claimed.onSurfaces.size(), 1u);
      EXPECT_NEAR(reported, tube.Distance(claimed.onSurfaces[0]), 1e-9);
      factory->Remove(plane);
    }
    QelCloseVyrContainer(factory);
  }
}

// ---- Circles about an offset path that turns fast without turning over ----

// A circle about a path offset across a reference plane whose normal leans off the centre curve's
// plane by a small angle: the spine passes close to the normal without running along it, and the
// offset direction, and the path of the centre with it, turn by half a turn over a short span.
// Every section is defined, but where the turn takes less than a few of the marching's shortest
// steps it is stepped over: the former level answered surfaces 1.4e-3 to 2.3 off the exact
// circles as success, for a tolerance of 1e-3. The sweep is refused as where the direction turns
// over. (The rows leant by 0.5 above, which turn slowly enough, keep their bits.)
TEST(ConicAndCircleSectionsTest, OffsetCircleWhoseDirectionTurnsTooFastIsRefused) {
  constexpr double kTolerance = 1e-3, kRadius = 1.5, kOffset = 3, kPhi = 0.4;
  std::vector<OffsetRow> rows;
  for (OffsetRow row : OffsetRows()) {
    if (row.tilt != 0.5) continue;  // each kind of centre curve once
    // Leant by 3e-2 the polynomial curves happen to keep within the tolerance, though their
    // turns are as fast as the rational ones', which do not.
    for (const double tilt : {3e-4, 3e-3, 3e-2}) {
      if (tilt == 3e-2 && row.weights.empty()) continue;
      row.tilt = tilt;
      rows.push_back(row);
    }
  }
  ASSERT_EQ(rows.size(), 10u);
  for (const OffsetRow& row : rows) {
    SCOPED_TRACE(row.what + ", leant by " + std::to_string(row.tilt));
    QelGeoFactory* factory = VyrCreateRootContainer();
    {
      QelCurve* curve = OffsetCentreCurve(*factory, row);
      const QelMathVector n = row.e1 * std::cos(row.tilt) + row.e2 * std::sin(row.tilt);
      QelPlane* plane = factory->CreatePlane(QelMathPlane(row.origin, row.e3.Cross(n), row.e3));
      Laws laws(*factory);
      const OffsetTube tube(*curve, n, kRadius, kOffset, kPhi);
      for (const int level : {QelVyrVersionLevel_Sweep_Circle_OffsetFastTurnFollowed - 1,
                              static_cast<int>(GetKqfVyrLevel())}) {
        SCOPED_TRACE(level);
        OffsetSweep run;
        RunOffsetSweep(factory, curve, plane, laws, level, kRadius, kOffset, kPhi, run);
        if (level >= QelVyrVersionLevel_Sweep_Circle_OffsetFastTurnFollowed) {
          EXPECT_EQ(run.refusal, "TopOpInSweepImplicitProfileEvaluation_ERR_7066");
          continue;
        }
        ASSERT_EQ(run.refusal, "");
        const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*run.sweep);
        ASSERT_FALSE(surfaces.empty());
        EXPECT_GT(OffsetTubeDeviation(tube, surfaces, 0.05, kTolerance), kTolerance);
      }
      factory->Remove(plane);
    }
    QelCloseVyrContainer(factory);
  }
}

// ---- Circles about an offset path whose spine crosses the normal twice between stations ----

// A circle about a path offset across a reference plane whose normal lies in the centre curve's
// plane, along a curve whose tangent dips just past the normal and comes back: the spine runs
// along the normal twice, close together, and the offset direction turns over at each. Stations
// on both sides see the same direction, so the search between them found nothing and the former
// level answered a surface that stepped over both jumps of the centre as success (or refused by
// chance where a station fell between them). The rates of the direction at both ends now tell
// the dip, and the sweep is refused as at a crossing.
TEST(ConicAndCircleSectionsTest, OffsetCircleWhoseSpineCrossesTheNormalTwiceIsRefused) {
  constexpr double kTolerance = 1e-3, kRadius = 1.5, kOffset = 3, kPhi = 1.5;
  int formerSuccesses = 0, rows = 0;
  for (OffsetRow row : OffsetRows()) {
    if (row.tilt != 0.5) continue;  // each kind of centre curve once
    row.tilt = 0;
    row.knots = {0, 0, 0, 0, 0.41, 0.63, 1, 1, 1, 1};
    if (!row.weights.empty()) row.weights = {1, 1.6, 0.7, 1.3, 0.9, 1};
    for (const double dip : {0.187, 0.19, 0.25}) {
      row.poles = {{0, 0, 0}, {0, 0, 3}, {2, 0, 4.2}, {4, 0, 4.2 - dip}, {6, 0, 4.3}, {7, 0, 6}};
      SCOPED_TRACE(row.what + ", dip " + std::to_string(dip));
      QelGeoFactory* factory = VyrCreateRootContainer();
      {
        QelCurve* curve = OffsetCentreCurve(*factory, row);
        const QelMathVector n = row.e1;
        // The crossings of the exact tangent through the normal, on dense parameters.
        int crossings = 0;
        double before = 0;
        for (int i = 0; i <= 20000; ++i) {
          const double side = n.Cross(curve->EvalFirstDeriv(QelCrvParam(i / 20000.0))).Dot(row.e2);
          if (i > 0 && (side > 0) != (before > 0)) ++crossings;
          before = side;
        }
        if (crossings != 2) {  // the dip stays above the normal on that curve
          QelCloseVyrContainer(factory);
          continue;
        }
        ++rows;
        QelPlane* plane = factory->CreatePlane(QelMathPlane(row.origin, row.e3.Cross(n), row.e3));
        Laws laws(*factory);
        const OffsetTube tube(*curve, n, kRadius, kOffset, kPhi);
        for (const int level : {QelVyrVersionLevel_Sweep_Circle_OffsetFastTurnFollowed - 1,
                                static_cast<int>(GetKqfVyrLevel())}) {
          SCOPED_TRACE(level);
          OffsetSweep run;
          RunOffsetSweep(factory, curve, plane, laws, level, kRadius, kOffset, kPhi, run);
          if (level >= QelVyrVersionLevel_Sweep_Circle_OffsetFastTurnFollowed) {
            EXPECT_EQ(run.refusal, "TopOpInSweepImplicitProfileEvaluation_ERR_7066");
            continue;
          }
          if (!run.refusal.empty()) continue;
          ++formerSuccesses;
          const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*run.sweep);
          ASSERT_FALSE(surfaces.empty());
          EXPECT_GT(OffsetTubeDeviation(tube, surfaces, 0.05, kTolerance), kTolerance);
        }
        factory->Remove(plane);
      }
      QelCloseVyrContainer(factory);
    }
  }
  EXPECT_GE(rows, 6);
  EXPECT_GT(formerSuccesses, 0);
}

// ---- Circles about an offset path leant off the centre curve's plane, on generated rows ----

/// The rows: each kind of centre curve leant by an angle that leaves its turns slow, fast but
/// followed, or too fast, and the rational curve further out and at the two model scales.
std::vector<OffsetRow> LeantOffsetRows() {
  std::vector<OffsetRow> rows;
  for (OffsetRow row : OffsetRows()) {
    if (row.tilt != 0.5) continue;  // each kind of centre curve once
    for (const double tilt : {0.12, 0.035}) {
      row.tilt = tilt;
      rows.push_back(row);
    }
  }
  const OffsetRow rational = rows[2], far = rows[4];
  OffsetRow between = far;  // its turns are about as fast as the marching follows
  between.tilt = 0.06;
  rows.push_back(between);
  for (const double out : {1e5, 1e6}) {
    OffsetRow row = far;
    row.what += ", " + std::to_string(int(out)) + " out";
    row.origin = QelMathPoint(0.6 * out, -0.64 * out, 0.48 * out);
    rows.push_back(row);
  }
  for (const double scale : {1e-3, 1e3}) {
    OffsetRow row = rational;
    row.what += scale < 1 ? ", scale 1e-3" : ", scale 1e3";
    row.scale = scale;
    row.origin = QelMathPoint(2 * scale, -1 * scale, 3 * scale);
    rows.push_back(row);
  }
  return rows;
}

void PrintTo(const OffsetRow& row, std::ostream* out) {
  *out << row.what << ", leant " << row.tilt;
}

// The measure itself: a point set off an exact circle by a distance lies at most that far from
// the nearest, wherever the circles turn, to the rounding of the circles (some 1e-11 here). A
// search that looked for the nearest circle beside stations 1/2000 of the curve apart read 4e-3
// in the fast turns, 2.1e-6 off a circle; one that stopped after 12 golden sections read up to
// 1e-7 over, a fifth of the tolerance that the marching keeps for a sweep of this size in a
// factory of scale 1e-3.
TEST(ConicAndCircleSectionsTest, OffsetTubeFindsTheNearestCircleInFastTurns) {
  for (const OffsetRow& row : LeantOffsetRows()) {
    if (row.tilt != 0.035 && row.what != "tilted") continue;
    SCOPED_TRACE(row.what + ", leant " + std::to_string(row.tilt));
    QelGeoFactory* factory = VyrCreateRootContainer();
    {
      QelCurve* curve = OffsetCentreCurve(*factory, row);
      const QelMathVector n = row.e1 * std::cos(row.tilt) + row.e2 * std::sin(row.tilt);
      const OffsetTube tube(*curve, n, 1.5, 3, 0.4);
      for (const double lift : {2.1e-6, 2e-7, -1e-3}) {
        double worst = 0;  // the distance read less the one set
        for (int i = 0; i <= 2000; ++i)
          for (const double angle : {0.3, 2.5, 4.4}) {
            const double read = tube.Distance(tube.PointOn(i / 2000.0, angle, lift));
            worst = std::max(worst, read - std::fabs(lift));
          }
        std::printf("%-30s leant %-6g lift %-8g read up to %.3g over it\n", row.what.c_str(),
                    row.tilt, lift, worst);
        EXPECT_LT(worst, 1e-10) << lift;
      }
    }
    QelCloseVyrContainer(factory);
  }
}

class LeantOffsetCircle : public testing::TestWithParam<OffsetRow> {};

/// The figures of a run at the former level, from its surfaces: the distance measured, and the one
/// the checker reports at the point it names. Both are distances that the surfaces do lie off.
struct FormerFigures {
  double measured = 0, reported = 0;
};

/// Measures a successful run, and checks that its checker reports at least the distance measured
/// and the exact circles' own distance at its point.
FormerFigures MeasureOffsetRun(QelGeoFactory& factory, const OffsetTube& tube, OffsetSweep& run,
                               double scale) {
  FormerFigures figures;
  const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*run.sweep);
  EXPECT_FALSE(surfaces.empty());
  // The distance rises to crests where the nearest circle passes from one sheet of the circles to
  // another, some narrower than the chord of the lines: the rational curve leant by 0.5 lies 1.04
  // tolerances off across 24 lines and 0.70 across 48, the polynomial curve leant by 0.12 1.04
  // and 1.20.
  figures.measured = std::max(OffsetTubeDeviation(tube, surfaces, 0.05 * scale),
                              OffsetTubeDeviation(tube, surfaces, 0.05 * scale, HUGE_VAL, 48));
  test::sweeps::Claimed claimed;
  bool warned = false;
  figures.reported = test::sweeps::Reported(factory, *run.sweep, 1, 0, claimed, warned);
  EXPECT_GE(figures.reported, figures.measured - 1e-9 * scale);
  EXPECT_EQ(claimed.onSurfaces.size(), 1u);
  if (claimed.onSurfaces.size() == 1) {
    EXPECT_NEAR(figures.reported, tube.Distance(claimed.onSurfaces[0]), 1e-9 * scale);
  }
  return figures;
}

// A circle about a path offset across a reference plane whose normal leans off the centre curve's
// plane: the offset direction and the path of the centre turn by half a turn over a span that
// narrows with the lean, and where it turns fast the marching accepts its least step whatever its
// check samples say. At the former level every success is measured from the surfaces alone
// against the exact circles, densely along 24 and 48 lines round them and climbed along and across
// them, and its checker reports at least the distance measured: three rows answered success past
// the tolerance. At the refusal's level those are refused with nothing left behind, and every other
// success keeps the former surfaces bit for bit. The rest are refused as where the direction
// turns over.
TEST_P(LeantOffsetCircle, KeepsItsToleranceOrIsRefused) {
  const OffsetRow& row = GetParam();
  const double s = row.scale, radius = 1.5 * s, offset = 3 * s, phi = 0.4;
  QelGeoFactory* factory = VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(s));
  {
    QelCurve* curve = OffsetCentreCurve(*factory, row);
    const QelMathVector n = row.e1 * std::cos(row.tilt) + row.e2 * std::sin(row.tilt);
    QelPlane* plane = factory->CreatePlane(QelMathPlane(row.origin, row.e3.Cross(n), row.e3));
    Laws laws(*factory);
    const OffsetTube tube(*curve, n, radius, offset, phi);
    OffsetSweep former, current;
    former.tolerance = current.tolerance = 1e-3 * s;
    RunOffsetSweep(factory, curve, plane, laws,
                   QelVyrVersionLevel_Sweep_Circle_OffsetMissRefused - 1, radius, offset, phi,
                   former);
    const int before = factory->GetNumberOfObjects();
    // The refusal's own level: later levels of the marching may move a surface it lets pass.
    RunOffsetSweep(factory, curve, plane, laws, QelVyrVersionLevel_Sweep_Circle_OffsetMissRefused,
                   radius, offset, phi, current);
    if (!former.refusal.empty()) {
      EXPECT_EQ(former.refusal, "TopOpInSweepImplicitProfileEvaluation_ERR_7066");
      EXPECT_EQ(current.refusal, former.refusal);
      std::printf("%-40s leant %-6g refused\n", row.what.c_str(), row.tilt);
    } else {
      const FormerFigures figures = MeasureOffsetRun(*factory, tube, former, s);
      const double off = std::max(figures.measured, figures.reported) / former.tolerance;
      std::printf("%-40s leant %-6g former level measured %.4g, reported %.4g of the tolerance%s\n",
                  row.what.c_str(), row.tilt, figures.measured / former.tolerance,
                  figures.reported / former.tolerance, current.refusal.empty() ? "" : ", refused");
      if (!current.refusal.empty()) {
        EXPECT_EQ(current.refusal, "GeoOpIntSweepInvalidError_ERR_3500");
        EXPECT_GT(off, 1.0);
        current.sweep.reset();
        current.planar.reset();
        EXPECT_EQ(factory->GetNumberOfObjects(), before + 3);  // the three laws of the run
      } else {
        EXPECT_LE(off, 1.0);
        const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*current.sweep);
        EXPECT_TRUE(SurfaceGrid(surfaces, 40, 4) ==
                    SurfaceGrid(test::sweeps::Surfaces(*former.sweep), 40, 4));
      }
    }
    factory->Remove(plane);
  }
  QelCloseVyrContainer(factory);
}

INSTANTIATE_TEST_SUITE_P(Rows, LeantOffsetCircle, testing::ValuesIn(LeantOffsetRows()),
                         [](const testing::TestParamInfo<OffsetRow>& made) {
                           std::string name = std::to_string(made.index) + "_" + made.param.what;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name + "_leant_" +
                                  std::to_string(int(std::lround(made.param.tilt * 1000)));
                         });

}  // namespace
}  // namespace galvorn
