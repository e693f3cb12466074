#pragma once

namespace galvorn {

class QelNurbsCurve;
class QelNurbsSurface;

/// Whether every coordinate of every pole of the surface is at most `bound` in size. Past the
/// infinite length of a model the rounding of a coordinate outgrows any tolerance: the surface
/// fits, the interprox and the vertex smoothing refuse such poles.
bool ArePolesWithin(const QelNurbsSurface& surface, double bound);

/// The same for the poles of a curve: the sweeps refuse curves that reach past the model.
bool ArePolesWithin(const QelNurbsCurve& curve, double bound);

}  // namespace galvorn
