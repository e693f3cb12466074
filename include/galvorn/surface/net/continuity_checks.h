#pragma once

namespace galvorn {

class QelCurve;
class QelGeoFactory;
class QelNurbsCurve;

/// The continuity order that a NURBS curve really has at each of its knots: degree minus
/// multiplicity, raised by one where the derivative of that order, normalised, agrees on both
/// sides (sampled at t - h and t + h) within `angle` degrees and 1000 `delta`. A C0 knot may rise
/// to 2 in one check. End knots answer -1.
///
/// `count` is always 2. `continuities` is null for a curve of one arc, else a `new[]` array with
/// one entry per knot, which the caller deletes.
void CheckParamContOfNurbsCrv(double delta, const QelNurbsCurve* curve, double h, double angle,
                              int& count, int*& continuities);

/// The same for any curve, fitted first to a NURBS curve within its own limits.
void CheckParamContinuity(QelGeoFactory* factory, const QelCurve* curve, double h, double angle,
                          int& count, int*& continuities);

}  // namespace galvorn
