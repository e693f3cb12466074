#pragma once

#include "galvorn/platform/math/checks.h"

namespace galvorn {

class QelNurbsCurve;
class QelNurbsSurface;

/// Whether every coordinate of every pole of the surface is at most `bound` in size. Past the
/// infinite length of a model the rounding of a coordinate outgrows any tolerance: the surface
/// fits, the interprox and the vertex smoothing refuse such poles.
bool ArePolesWithin(const QelNurbsSurface& surface, double bound);

/// The same for the poles of a curve: the sweeps refuse curves that reach past the model.
bool ArePolesWithin(const QelNurbsCurve& curve, double bound);

/// Raises 0x20008 of that class naming the argument, with the first pole that has a coordinate
/// past `bound` and that coordinate, unless `ArePolesWithin`.
void QelRequirePolesWithin(const QelNurbsSurface& surface, double bound, const char* what,
                           QelInputErrorClass errorClass);
void QelRequirePolesWithin(const QelNurbsCurve& curve, double bound, const char* what,
                           QelInputErrorClass errorClass);

}  // namespace galvorn
