#pragma once

#include <span>

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFCoupling;
class QelFrFCouplingVectors;
class QelGeoFactory;
struct SkippedKnot;

/// What a walk along one chain offers as coupling points.
struct BoundaryWalk {
  /// The number of entries of each point: the chains of the set.
  int dimension = 0;
  /// The chain walked, from 0; its points record their position on that entry only.
  int chain = 0;
  /// Also offers the knots strictly inside each curve's limits.
  bool innerKnots = false;
  /// Inner knots not to offer, met in the order of the walk.
  std::span<const SkippedKnot> skipped;
  /// Within it a knot is a skipped one; also the tolerance of the insertion.
  double tolerance = 0.0;
  /// The continuity written on every entry of the points at curve starts; -1, the points' own,
  /// writes nothing.
  int continuity = -1;
  /// The same for the points at inner knots.
  int innerContinuity = -1;
  /// The continuity of the end point, on the walked entry only unless `endOnAllEntries`.
  int endContinuity = -1;
  bool endOnAllEntries = false;
};

/// Offers the coupling points along the chain: the start of each curve (type 2), its inner knots
/// (type 1) when asked, and the end of the last curve (type 2). A point the list refuses is
/// deleted. Answers how many skipped knots were met.
int WalkCurveBoundaries(const QelFrFCompositeCurve& chain, const BoundaryWalk& walk,
                        QelFrFCouplingVectors& points, QelFrFCoupling* coupling);

/// The tolerance of coupling points in the common parameter, r^2 / 100 for the resolution r that
/// the factory would have at scale 1. The common parameter of the imposed-points coupling runs
/// over [0, 1] whatever the model's size: the resolution in model units would be 1 at scale 1e3,
/// and ten such tolerances would merge rows a tenth of the net apart.
double CommonParameterTolerance(const QelGeoFactory& factory);

/// How the coupling points of a list are completed.
struct CouplingReport {
  /// A curve linear parameter this close to -1 has not been computed.
  double uncomputed = 0.0;
  /// Skips null slots of the list.
  bool skipNullSlots = false;
};

/// Completes every point of the list with its position on every one of the n chains of the
/// coupling: its first entry that records a position gives the coupling parameter (computed when
/// it is not yet), and the coupling gives the positions on the other chains, with that entry's
/// type.
void ReportCouplingPoints(int n, QelFrFCouplingVectors& points, QelFrFCoupling& coupling,
                          const CouplingReport& report);

}  // namespace galvorn
