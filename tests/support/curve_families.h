#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"

// Generated families of valid NURBS curves, for operators tried on inputs their own tests never
// saw: uneven and nearly coincident knots, weights, degrees 2 to 7, far from the origin in a turned
// frame, at model scales 1e-3 and 1e3, reversed, closed.

namespace galvorn {

/// One row of a family. Lengths are in units of the model scale: a curve of size 20 at scale 1e-3
/// is 0.02 long.
struct CurveFamily {
  std::string name;
  int degree = 3;
  bool rational = false;
  double scale = 1;         ///< the model scale of the factory the row needs
  double origin = 0;        ///< distance of the curve from the origin, in model units
  bool reversed = false;    ///< the poles and knots run backwards
  bool closeKnots = false;  ///< two inner knots 1e-4 of the range apart
  bool periodic = false;
  /// An open curve's third inner knot is of multiplicity degree - 1: the curve is only C1 there,
  /// its curvature jumps.
  bool joint = false;
  /// A periodic curve's limits start at that share of its period past its first knot: the seam of
  /// its closed chain lies inside a knot span.
  double seam = 0;
  int arcs = 4;
  double turn = 0;  ///< radians of a turn of the whole curve about a skew line through its origin
  /// A rational row's weights spread from 0.32 to 3.2 rather than from 0.5 to 1.7.
  bool wideWeights = false;
};

/// Tests print a row by its name.
void PrintTo(const CurveFamily& family, std::ostream* stream);

/// The rows most operators are tried on.
std::vector<CurveFamily> CurveFamilies();

/// Rows 1e4 and 1e5 from the origin, each turned about a skew line, where the rounding of the
/// coordinates nears the resolution of the derivatives.
std::vector<CurveFamily> FarTurnedCurveFamilies();

/// Rational rows of wide weights and open rows only C1 at an inner knot, about the origin, far out
/// in a turned frame, reversed and at scales 1e-3 and 1e3.
std::vector<CurveFamily> JointedCurveFamilies();

/// The rows of `CurveFamilies` that `keep` accepts.
std::vector<CurveFamily> CurveFamiliesWhere(bool (*keep)(const CurveFamily&));

/// The rows of open curves, for what works on ends.
std::vector<CurveFamily> OpenCurveFamilies();

/// The curve of a row, some 20 model units long, in a factory of the row's scale.
QelNurbsCurve* MakeFamilyCurve(const QelGeoFactory* factory, const CurveFamily& family);

/// A point that the row's curves lie near: its origin.
QelMathPoint FamilyOrigin(const CurveFamily& family);

/// The row's name as a test name: letters, digits and underscores.
std::string FamilyTestName(const CurveFamily& family);

/// A factory of the row's scale; the caller closes it.
QelGeoFactory* MakeFamilyFactory(const CurveFamily& family);

/// The unit tangent of a curve at a parameter.
QelMathVector TangentAt(const QelCurve& curve, double t);

/// The families' curves never run along this direction: z, turned with the row's frame.
QelMathVector FamilyUp(const CurveFamily& family);

/// A direction normal to the tangent, turned by `turn` about it, from `up` x tangent: `up` is one
/// the curve never runs along (z for the families' rows in the model's own frame).
QelMathVector SideAt(const QelCurve& curve, double t, double turn,
                     const QelMathVector& up = QelMathVector(0, 0, 1));

/// A guide beside the curve: the same knots and weights, each pole moved by `gap` along the side
/// direction at its Greville abscissa, turned by `turn` about the tangent. A periodic curve keeps
/// its period. Reversed, the guide runs the other way.
QelNurbsCurve* Companion(const QelGeoFactory& factory, const QelNurbsCurve& curve, double gap,
                         double turn, bool reversed,
                         const QelMathVector& up = QelMathVector(0, 0, 1));

/// The same clamped curve made rational by a change of its parameter that keeps its shape: with
/// x and y the shares of the range before and after, x = r y / ((r - 1) y + 1), the knots moved to
/// the y of their x and the weight of pole i multiplied by the product of (r - 1) y + 1 over the
/// knots i + 1 to i + degree (flat, from 0). Its speed changes along it by up to a factor r.
QelNurbsCurve* RationalReparametrised(const QelGeoFactory& factory, const QelNurbsCurve& curve,
                                      double r);

}  // namespace galvorn
