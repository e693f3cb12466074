#pragma once

#include "galvorn/platform/base/tolerance.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelKnotVector;
class QelSoftwareConfiguration;

// Placing parameters on curves. A missing array or knot vector raises `QelVyrNullError`.

/// The coefficients (a, b, c) of y = a x^2 + b x + c through three points (x, y); the middle one
/// is taken halfway between the others. With option 1, a parabola that dips below zero between
/// its ends is replaced by the one through the same ends that just touches zero.
void CreateParabola(const double first[2], const double middle[2], const double last[2],
                    double coefficients[3], int option);

/// The speed and the curvature of the first form at each parameter. Where it has no speed the
/// curvature is 0.
void EvalParams(const QelFrFNurbsMultiForm& multiform, int count, const double* params,
                double* speeds, double* curvatures);

/// Shares the arcs of a knot vector among the intervals between rising breaks. Each break takes
/// the place of the nearer knot around it, or of the lower one on a tie.
///
/// `counts` receives the number of arcs of each of the breakCount + 1 intervals. `values` has a
/// block of 2 * arcCount + 2 doubles for each interval, which receives its count + 1 knots.
void GetNumberOfSegmentsForBreakPointInterval(const QelKnotVector* knotVector, const double* breaks,
                                              int breakCount, int* counts, int arcCount,
                                              double* values);

/// One step towards parameters whose neighbouring intervals differ by a factor of at most `ratio`.
///
/// Each interval gets a density: uniform with mass 1, or the one that a shorter neighbour imposes
/// on it. The inner ones of the intervalCount + 1 parameters then move so that all intervals have
/// equal mass. `mass` is the total: the number of intervals that the ratio calls for.
/// A ratio that is not positive, or parameters that do not rise, raise `QelVyrNullError`.
void OneStepQB(const QelGeoFactory* factory, double ratio, double& mass, int intervalCount,
               double* params);

/// What `ReframeParams` makes of an arc whose parameters span less than `ReframeNarrowness`: a
/// refusal, or parameters left where they are (a single foot cannot be stretched over its arc).
enum class NarrowArcs { kRefused, kKept };

/// Stretches the parameters of each arc so that their extremes land on its knots.
/// Raises `QelFrFOpeInputError` 0x20003 when those of one arc span less than `ReframeNarrowness`,
/// or with `NarrowArcs::kKept` leaves the parameters of such an arc as they are.
void ReframeParams(const QelTolerance& tolerance, const QelSoftwareConfiguration* configuration,
                   const QelKnotVector* knotVector, int count, double* params,
                   NarrowArcs narrowArcs = NarrowArcs::kRefused);

/// The least span of the parameters of one arc that `ReframeParams` can stretch over the arc, in
/// units of parameter: the noise length, or 1e-4 times the scale below the knot-snapping level.
double ReframeNarrowness(const QelTolerance& tolerance,
                         const QelSoftwareConfiguration* configuration);

/// How near a knot `ReframeParams` moves a parameter onto it, from the knot-snapping level on, in
/// units of parameter: 1e-8 times the scale, or the narrowness where that is less.
double ReframeSnapDistance(const QelTolerance& tolerance,
                           const QelSoftwareConfiguration* configuration);

}  // namespace galvorn
