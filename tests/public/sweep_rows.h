#pragma once

// Generated sweep rows: what each front-end is given, how its result is measured against its
// inputs by dense sampling and the platform's nearest points (never by the sweep's own figures),
// and how a row is judged. A row passes when its result lies within the tolerance asked, or when
// the sweep's checker reports a deviation above the tolerance and at or above the one measured.
// A refusal fails, unless the row says why its input lies outside what the sweeps accept.

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/math/point.h"
#include "support/curve_families.h"

namespace galvorn {

class QelGeneralizedSweepSurface;
class QelGeoFactory;
class QelSoftwareConfiguration;
class QelCurve;
class QelDistanceMinPtCrv;
class QelNurbsCurve;
class QelNurbsSurface;
class QelSurParam;
class QelSurface;

namespace test::sweeps {

enum class FrontEnd {
  kPipe,                     // a circle of a radius law about the spine
  kSegment,                  // a ruled sweep between two guides
  kCurveUnspecified,         // one profile along the spine, marched everywhere
  kCanonicCurveUnspecified,  // the same, exact on the spine's lines and circle arcs
  kCurveCurve,               // profiles along one or two guides
  kBiRail,                   // one profile between two guides
  kCircleThroughGuides,      // a circle through three guides
  kCircleOfRadius,           // a circle of a radius law through two guides
  kConicThroughGuides,       // a conic through five guides about the spine
};

const char* Name(FrontEnd frontEnd);

/// What one row makes and measures. The chains live in the row's factory.
struct Row {
  std::string what;
  FrontEnd frontEnd = FrontEnd::kPipe;
  double tolerance = 0;
  QelChainRef spine;                  // pipes, curve-unspecified and conics
  std::vector<QelChainRef> guides;    // curve-curve, bi-rail, segments and circles
  std::vector<QelChainRef> profiles;  // curve-unspecified, curve-curve and bi-rail
  /// Curves that the result must hold although the sweep is not given them: the course of a
  /// loft between its profiles, which a family that swings between them leaves while it holds
  /// every one.
  std::vector<QelChainRef> between;
  /// Pipes, and a circle swept about the spine: the radius at the arc-length share of the spine.
  std::function<double(double)> radius;
  double radiusStart = 0, radiusEnd = 0;  // the law of pipes and circles of a radius
  /// Whether the radius and scaling laws run as 3 w^2 - 2 w^3 between their ends, not linearly.
  bool smoothLaw = false;
  int positioningMode = 1;  // bi-rail and canonic curve-unspecified
  double scaling = 0;       // curve-unspecified: the profile grows by that share to the end
  /// Whether the checker measures all that the row does. A circle swept about the spine does not
  /// touch it: its checker measures the profile, not the radius kept about the spine.
  bool checkedWhole = true;
  /// A profile swept about an arc of a circle: the axis of that circle, about which the result is
  /// the revolution of the profile (a null direction where there is none).
  QelMathPoint axisPoint;
  QelMathVector axisDirection;
  /// The largest angle in radians at which two surfaces of the result may meet, negative where
  /// the inputs themselves break.
  double largestNormalJump = -1;
  /// Why the sweeps do not accept the input, when they refuse it: empty for a valid input.
  std::string refusal;
  /// How many times denser than 24 along by 12 around a surface the exact sections of circles
  /// and conics are measured at: fitted surfaces of many knots and changing weights want more.
  int sectionDensity = 1;
  /// Whether the result runs round a loop and must close on itself: its first surface's start
  /// section on its last surface's end section.
  bool closesOnItself = false;
};

Row MakeRow(std::string what, FrontEnd frontEnd, double tolerance);

/// The outcome of a row, as the summary counts it.
struct Outcome {
  double measured = 0;   // the deviation measured from the geometry
  double radial = -1;    // of a pipe: its points' largest | distance to the centre - radius |
  double reported = -1;  // what the checker reports, -1 when it has no figure
  bool warned = false;   // whether the checker's external diagnosis warns of a deviation
  bool refused = false;
  std::string error;
  /// The largest angle in radians between the normals of two result surfaces where they meet.
  double normalJump = 0;
};

// The tangent, side and companion of a family curve, from the shared families.
using galvorn::Companion;
using galvorn::SideAt;
using galvorn::TangentAt;

/// A place on a chain: a curve of it and a parameter of that curve.
struct ChainPlace {
  int curve = 0;
  double t = 0;
};

/// The nearest place of the chain to a point.
ChainPlace NearestOnChain(const QelGeoFactory& factory, const QelFrFCompositeCurve& chain,
                          const QelMathPoint& point);

/// The nearest places of a chain to many points, those of `NearestOnChain`: one nearest-point
/// operator a curve, moved from point to point, so that each is made once rather than for every
/// point. The chain outlives it.
class ChainLocator {
 public:
  ChainLocator(const QelGeoFactory& factory, const QelFrFCompositeCurve& chain);
  ~ChainLocator();
  ChainLocator(ChainLocator&&) noexcept;

  /// The nearest place, and its distance where `distance` is given.
  ChainPlace Nearest(const QelMathPoint& point, double* distance = nullptr) const;

 private:
  std::vector<std::unique_ptr<QelDistanceMinPtCrv>> _Operators;
};

/// The place of a chain in the plane through `origin` normal to `normal`: by Newton steps from
/// `place` when they reach it on that curve (with `warm`), else from the chain's nearest place to
/// `origin`, which `locator` finds when given (the chain's own).
void InPlane(const QelGeoFactory& factory, const QelFrFCompositeCurve& chain,
             const QelMathPoint& origin, const QelMathVector& normal, bool warm, ChainPlace& place,
             const ChainLocator* locator = nullptr);

/// The distance from a point to the circle of `radius` about `centre` in the plane normal to
/// `normal` (a unit vector).
double ToCircle(const QelMathPoint& point, const QelMathPoint& centre, const QelMathVector& normal,
                double radius);

/// The least radius of curvature of a chain, from 400 samples of each curve's derivatives.
double LeastCurvatureRadius(const QelFrFCompositeCurve& chain);

/// The arc length along a chain, as a share of its whole length: the speed integrated by
/// three-point Gauss-Legendre over 2000 steps a curve, and from the step below a parameter up to
/// it. A table read between its steps instead would miss by the bend of the length in the
/// parameter, some 1e-6 of the share on a cubic of uneven knots: as much as a growing law is asked
/// to keep.
class ArcLengthShare {
 public:
  explicit ArcLengthShare(const QelFrFCompositeCurve& chain);
  /// The share at a parameter of a curve of the chain.
  double At(int curve, double t) const;

 private:
  /// The length of a curve between two parameters, by three-point Gauss-Legendre.
  static double Length(const QelCurve& curve, double t0, double t1);

  static constexpr int kSteps = 2000;
  std::vector<const QelCurve*> _Curves;
  std::vector<std::vector<std::pair<double, double>>> _Tables;
  double _Length = 0;
};

/// The surfaces of a sweep's extruded pieces.
std::vector<QelSurface*> Surfaces(QelGeneralizedSweepSurface& sweep);

/// The distance from a point to the nearest surface.
double PointToSurfaces(const QelGeoFactory& factory, const QelMathPoint& point,
                       const std::vector<QelSurface*>& surfaces);

/// The largest distance from `count` points of each curve of the chain to the nearest surface.
double ChainToSurfaces(const QelGeoFactory& factory, const QelFrFCompositeCurve& chain,
                       const std::vector<QelSurface*>& surfaces, int count);

/// The points where a checker finds its deviations: on the input curve and on the surfaces.
struct Claimed {
  std::vector<QelMathPoint> onCurves, onSurfaces;
};

/// The largest deviation that a sweep's checker reports over its first `guides` guides and its
/// `profiles` profiles, -1 without a checker; `warned` tells whether its external diagnosis warns
/// of a deviation.
double Reported(const QelGeoFactory& factory, QelGeneralizedSweepSurface& sweep, int guides,
                int profiles, Claimed& claimed, bool& warned);

/// The largest angle between the normals of two surfaces where one's border lies within `near`
/// of the other, at 40 points of each border against the other surface's nearest point; and
/// across the seam of a surface closed on itself, between the opposite borders.
double NormalJump(const QelGeoFactory& factory, const std::vector<QelSurface*>& surfaces,
                  double near);

/// How far a closed spine's result is from closing: the largest distance between the points of
/// the first surface's start section and of the last surface's end section at the same v.
double ClosureGap(const std::vector<QelSurface*>& surfaces);

/// Runs the row's sweep and measures it.
Outcome RunRow(QelGeoFactory& factory, QelSoftwareConfiguration* config, const Row& row);

/// What the summary counts of one front-end.
struct Tally {
  int rows = 0, kept = 0, reportedMiss = 0, refused = 0, failed = 0;
  double worstKept = 0, leastMargin = INFINITY, mostMargin = 0, worstJump = 0;
};

/// Counts the row's outcome, and fails the test where the row neither keeps its tolerance nor
/// says by how much it misses it. `scale` is the model's, `resolution` its factory's.
void Judge(const Row& row, const Outcome& outcome, double scale, double resolution, Tally& tally);

/// One line a front-end.
void PrintTallies(const std::map<FrontEnd, Tally>& tallies);

/// An arc of `radius` about `centre` in the plane (e1, e2) from angle a to b (at most a half turn),
/// a rational quadratic on the knots [t0, t1]; reversed, it runs from b to a.
QelNurbsCurve* ArcOfCircle(const QelGeoFactory& factory, const QelMathPoint& centre,
                           const QelMathVector& e1, const QelMathVector& e2, double radius,
                           double a, double b, double t0, double t1, bool reversed);

/// The shape of a waved support some 20 by 12 model units about a family's origin: its inner knots
/// along u and v, its height z = a sin(b x + c) cos(d y + e) + f x y, and, for a rational family,
/// its weights 1 + 0.3 sin(g i + h j) at pole (i, j).
struct Wave {
  double knotsU[2], knotV;
  double a, b, c, d, e, f, g, h;
};

/// A cubic support of 6 by 5 poles with that wave, at the family's scale, rational when it is.
QelNurbsSurface* WavedSupport(const QelGeoFactory& factory, const CurveFamily& family,
                              const Wave& wave);

/// The normal curvature of a surface at a point in a tangent direction: II(d) / I(d), with d
/// written in the surface's (u, v) by least squares, about the unit normal `normal`.
double NormalCurvature(const QelSurface& surface, const QelSurParam& param,
                       const QelMathVector& direction, const QelMathVector& normal);

/// A Bezier curve of the degree, some `length` long, that leaves a support at its point `start`
/// of parameters `there` along the unit tangent `leaving`, with the support's normal curvature in
/// that direction about its unit normal `normal`, then lifts off it by `lift` at its far end.
QelChainRef CurveLeavingSupport(const QelGeoFactory& factory, QelSoftwareConfiguration* config,
                                const QelSurface& support, const QelSurParam& there,
                                const QelMathPoint& start, const QelMathVector& leaving,
                                const QelMathVector& normal, int degree, double length,
                                double lift);

}  // namespace test::sweeps
}  // namespace galvorn
