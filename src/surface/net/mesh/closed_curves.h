#pragma once

#include <vector>

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFNetSupport;
class QelGeoFactory;
class QelMathPoint;
class QelMathSetOfPoints;
class QelSoftwareConfiguration;
class QelTolerance;

/// A new chain over the closed chain `closed` that starts where it meets `crossing`: the curve
/// there is split at the meeting unless it lies within r^2 in parameter of one of the curve's ends,
/// in which case the chain starts with that curve (meeting at its start) or the next one. The
/// pieces of a split are new NURBS curves; the other curves are shared. `tolerance` is that of the
/// curve's multiform.
QelFrFCompositeCurve* MoveSeam(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                               QelFrFCompositeCurve* crossing, QelFrFCompositeCurve* closed,
                               const QelTolerance* tolerance, double arcLengthTolerance);

/// The parameter of the point's projection on the chain's multiform; the configuration goes to the
/// point distance only from the level that deploys it there.
double ProjectOnChain(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                      QelFrFCompositeCurve* chain, const QelMathPoint& point);

/// The order of the profiles along a guide: rank k names the profile whose nearer end projects
/// k-th along it. Empty, after a trace, when two profiles would share a place.
class QelMathNurbsMultiForm;
std::vector<int> RankProfilesAlong(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   const QelMathNurbsMultiForm& guide, int nP,
                                   QelFrFCompositeCurve** profiles);

/// Cuts each closed guide open a little before its seam (by max(span r, 100 r) in parameter), all
/// in the direction of the first: the new chains of C2 NURBS curves replace the guides, which leave
/// the factory with their curves. After the dominant guide (from 1) is rebuilt, `profileRanks`
/// receive the order of the profiles along it, unless two would share a place.
void CutClosedGuidesOpen(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int nG,
                         QelFrFCompositeCurve** guides, int dominantGuide, int nP,
                         QelFrFCompositeCurve** profiles, std::vector<int>& profileRanks);

/// Opens each closed guide of a one-curve mesh a little before its seam, by max(span r, 100 r) in
/// parameter, on the side that keeps its closing direction like the first guide's; the chains of
/// C2 NURBS curves replace the guides, which leave the factory with their curves.
void OpenClosedGuides(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                      QelFrFCompositeCurve** guides);

/// Sets of n imposed points read from the list by one running index: each point goes to the
/// input guide nearest to it, so a later point of a set may take the place of an earlier one.
std::vector<std::vector<QelMathPoint>> AssignImposedPoints(QelGeoFactory* factory, int n,
                                                           QelFrFCompositeCurve** guides,
                                                           const QelMathPoint* points, int count);

/// Renumbers the sets on each guide separately, in increasing parameter of their points on it.
void SortImposedPoints(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                       QelFrFCompositeCurve** guides, std::vector<std::vector<QelMathPoint>>& sets);

/// Puts each chain in the debug container as C2 NURBS curves and, on every chain that converted,
/// its point of each imposed set (empty for none). There is no viewer: nothing leaves it.
void PutInDebugContainer(QelGeoFactory* container, QelGeoFactory* factory,
                         QelSoftwareConfiguration* configuration, int n,
                         QelFrFCompositeCurve** chains,
                         const std::vector<std::vector<QelMathPoint>>& sets);

/// Moves the data of curve j of the support to curve order[j], at every node.
void PermuteSupportCurves(QelFrFNetSupport& support, const std::vector<int>& order);

/// Moves the nodes of crossing curve i of the support to crossing curve order[i], for every
/// curve: the support of the other family when a family is rotated.
void PermuteSupportCrossCurves(QelFrFNetSupport& support, const std::vector<int>& order);

}  // namespace galvorn
