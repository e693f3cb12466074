#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/topology/forward.h"

// The steps that the conversions of edges and wires to splines share: the operator and the static
// services differ only in how they check their inputs and join their pieces.

namespace galvorn::edge_splines {

/// The bounds and the tolerance of one conversion; the continuity of the ends, when set, goes to
/// both stages.
struct Settings {
  int maxArcs = 0;    ///< 0 or less: the stage's own default
  int maxDegree = 0;  ///< 0 or less: the stage's own default
  double tolerance = 0.0;
  /// The fit of an edge also imposes its end continuity: 1 or 2 on the approximation (else 0),
  /// and the value itself on the curve fitting.
  bool imposeContinuity = false;
  int continuity = 0;
};

/// The geometry of an edge, fitted twice within the whole tolerance: the arc-length
/// approximation of its coordinates, then the curve fitting of that. Null on failure, with the
/// traces of the short cases. `deviation` receives the largest of the second fit's and the one
/// measured between the result and the edge.
std::unique_ptr<QelFrFNurbsMultiForm> FitEdge(QelGeoFactory* factory,
                                              QelSoftwareConfiguration* configuration,
                                              const QelEdge* edge, const Settings& settings,
                                              double* deviation = nullptr);

/// The points of a multiform at the parameters associated with its poles, the first and last
/// replaced by the end knots.
QelListValQelMathPoint SamplePoles(const QelFrFNurbsMultiForm& multiform);

/// A new curve with the same knots, poles and weights, made by the factory's own creation.
QelNurbsCurve* Recreate(QelGeoFactory* factory, const QelNurbsCurve& curve);

/// A new edge of a new body on a sim curve of the curve, bounded by vertices at its limits; null
/// for a null curve or factory.
QelEdge* CreateEdgeOnCurve(QelGeoFactory* factory, QelCurve* curve);

/// How a tie between the end pairs of the first two pieces is broken.
enum class TieRule { kFewestReversals, kKeepFirst };

/// Reverses the pieces so that each runs on from the end of the one before: the first two by the
/// nearest of their four end pairs, the others by their nearer end.
void OrientPieces(std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& pieces, double tie,
                  TieRule rule);

/// Moves the first pole of each piece onto the end of the one before, then joins them.
std::unique_ptr<QelFrFNurbsMultiForm> SnapAndJoin(
    QelSoftwareConfiguration* configuration,
    std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& pieces, double gapTolerance);

/// Makes the joined spline C2 at its joins: the same knots, of multiplicity degree - 2 inside (1
/// at least). A refused knot vector is traced and raised.
void MakeC2(QelFrFNurbsMultiForm& multiform, const QelTolerance* tolerance);

/// The first point, each later one at least `minStep` from the last kept, and always the last
/// point, which replaces a near last kept point unless that is the first.
QelListValQelMathPoint Thin(const QelListValQelMathPoint& points, double minStep);

}  // namespace galvorn::edge_splines
