#pragma once

#include <cmath>
#include <memory>
#include <string>

#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/multiform.h"

namespace galvorn {

class QelCrvLimits;
class QelCurve;
class QelGeoFactory;
class QelNurbsSurface;
class QelSoftwareConfiguration;
class QelTolerance;

/// A figure of the fill's refusals: three significant digits, "%.2e".
std::string FillFigure(double value);

/// A null vector becomes (1, 0, 0); a unit one is kept as it is.
inline QelMathVector Normalised(const QelMathVector& vector) {
  const double square = vector.SquareNorm();
  if (square == 0.0) return QelMathVector(1.0, 0.0, 0.0);
  if (square == 1.0) return vector;
  return vector * (1.0 / std::sqrt(square));
}

/// Form 1 of a comb: the curve between limits as a NURBS multiform. A curve that is not a
/// non-rational NURBS curve is fitted first, since the corner tools and the Coons patch read poles
/// without weights; the clone and the fitted curve leave the factory with this object.
struct NurbsBoundary {
  std::unique_ptr<QelFrFNurbsMultiForm> multiform;
  QelTemporary<QelCurve> clone;
  std::unique_ptr<QelCrvFittingToNurbsCrv> fitting;
  QelTemporary<QelCurve> fitted;
};

/// The fit runs within `fitTolerance`, taken in space when `toleranceIn3D` is set, under the
/// configuration from the level that deploys it to the fit (none before).
std::unique_ptr<NurbsBoundary> BuildNurbsBoundary(const QelGeoFactory& factory,
                                                  QelSoftwareConfiguration* configuration,
                                                  const QelCurve& curve, const QelCrvLimits& limits,
                                                  const QelTolerance* tolerance,
                                                  double fitTolerance, bool toleranceIn3D);

/// How far the speed of a boundary (form 1) runs from even: its fastest over its slowest leg of
/// poles per step of their Greville abscissae, legs within `noise` aside (1 when fewer than two
/// legs are left).
double SpeedSpread(const QelFrFNurbsMultiForm& boundary, double noise);

/// The curve between limits as `BuildNurbsBoundary` reads it, run at an even speed: the quintic
/// Hermite spline through points at even steps of its length, with the derivatives of the curve
/// in that length there, is fitted as any curve that is not a NURBS curve is. The steps start at
/// `steps` and double until the spline lies within `within` of the curve halfway between each two
/// points, measured at the length between them; null when no spread of up to
/// `kEvenSpeedMostSteps` steps does (a side that turns too sharply for it, or one that stands
/// still).
std::unique_ptr<NurbsBoundary> BuildEvenSpeedBoundary(
    const QelGeoFactory& factory, QelSoftwareConfiguration* configuration, const QelCurve& curve,
    const QelCrvLimits& limits, const QelTolerance* tolerance, double fitTolerance, int steps,
    double within);
inline constexpr int kEvenSpeedMostSteps = 1024;

/// The boundary (form 1) and its image (form 2) under the similarity that takes the chord a0 a1
/// onto b0 b1: the scaling about a0 by the ratio of the chord lengths, the rotation about the line
/// through a0 along their cross product unless they are parallel, then the translation by b0 - a0.
/// A chord shorter than `nullLength` is reported and gives null.
std::unique_ptr<QelFrFNurbsMultiForm> BuildSimilarityStrip(
    const QelMathPoint& a0, const QelMathPoint& a1, const QelMathPoint& b0, const QelMathPoint& b1,
    const QelFrFNurbsMultiForm& boundary, double nullLength);

/// How a side was read below C2 at its knots: in the side's own lengths (those of its support's
/// parameters for a p-curve).
struct SideReading {
  bool belowC2 = false;    ///< left below C2: no quintic C2 at its knots held the fine length
  bool madeC2 = false;     ///< below C2 as given, now read by its quintic C2 at its knots
  double fine = 0.0;       ///< the fine length of the side
  double departure = 0.0;  ///< of the form C2 at the knots tried last, from the side as given
};

/// A NURBS curve or p-curve between its limits in its simplest exact form, on the same range: a
/// rational one with its weights evened (`QelEvenTheWeights`) and dropped when they then agree
/// within the fine length, at the lowest degree, not below the least of 3 and its own, that holds
/// it within the noise length (taken before the weights go), and without the knots that it does
/// not need within the noise length (the fine length when the weights were dropped). From
/// `Fill_SidesLoweredWithinTheirKnotsRounding`, a side whose knots round past the noise ratio of
/// its range is brought down to the least of 3 and its own degree, and its knots go, within the
/// fine length. Each step departs within its own length of the form that the step before left,
/// so that the form may lie a few of them from the curve; from `Fill_SimplestFormWithinOneLength`
/// it lies within one of them in all, the fine length where the weights were dropped or the knots
/// round, else the noise length: each step is bounded against the curve as given, and the knots
/// go within what the others left. For a p-curve the lengths are those ratios of the extent of its
/// poles in the support's parameters. From `Fill_SimplestFormKeepsTheSidesContinuity` the form
/// keeps the order of continuity that the side has at its knots inside its range: a degree is
/// taken only where its knots reach that order again within the length, else the side is read one
/// degree higher, and the degree of a rational side comes down again once its weights are dropped.
/// Null when the side is neither or is in that form already.
/// The copy leaves the factory with its holder.
/// From `Fill_SidesReadC2AtTheirKnots` a form below C2 at some knots inside its range is then
/// taken by its quintic that is C2 there (`MakeC2AtItsKnots`), so that the patch built on the side
/// can be one C2 surface, and kept when the whole still lies within the fine length of the curve;
/// `reading`, when given, tells the fine length, the departure reached, and whether the form is
/// left below C2 because no such quintic held it.
QelTemporary<QelCurve> CreateInSimplestForm(const QelGeoFactory& factory,
                                            QelSoftwareConfiguration* configuration,
                                            const QelCurve& side, const QelCrvLimits& limits,
                                            SideReading* reading = nullptr);

/// The unit normal of the plane of a NURBS surface's poles, when its poles span a plane (rank
/// decided with `rankTolerance`) and none lies farther from it than `resolution`.
bool PlaneOfNurbsPoles(const QelNurbsSurface& surface, const QelTolerance& rankTolerance,
                       double resolution, QelMathVector& normal);

}  // namespace galvorn
