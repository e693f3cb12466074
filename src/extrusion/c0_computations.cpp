/*
 * Finds where two extruded pieces meet: a point on each of two edge curves, or one curve common to
 * two surfaces. Both methods run a platform intersection, accept only the solution counts they can
 * interpret, and otherwise throw the error that JunctionError builds. For surfaces, the caller's
 * seeds go through MergeSeeds before the intersection runs, and the recorded positions later lead
 * from each given seed back to its exit on the curve. Results reach the caller through the
 * extruded points' instances or through the output arguments.
 */
#include <memory>
#include <vector>

#include "galvorn/core/overrides.h"
#include "galvorn/extrusion/extruder.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/call_backs.h"

namespace galvorn {

namespace {

/// The error of a failed junction, from the call-backs when they give one.
std::unique_ptr<QelError> JunctionError(QelTopologyCallBacks* callBacks, const char* topological,
                                        const char* geometric, QelGeoFactory* factory,
                                        QelSoftwareConfiguration* configuration,
                                        const QelListPtrQelGeometry& first,
                                        const QelListPtrQelGeometry& second) {
  std::unique_ptr<QelError> error;
  if (callBacks) error = callBacks->CreateError(topological, factory, configuration, first, second);
  // The fallback guarantees a non-null result, so callers can throw it without a test.
  if (!error) error = std::make_unique<QelGeoOpInError>(geometric, "QelGeometricOperators");
  return error;
}

/// The seeds without repeats. Both indexes of a given seed are its merged position, from 1.
struct MergedSeeds {
  QelSetOfSurParams first, second;
  std::vector<int> position;  ///< per given seed
};

// Two seeds are the same only when their parameters agree on both surfaces. With merging on, seeds
// A, B, A give the merged lists A, B and the positions 1, 2, 1; with merging off the search loop
// never starts and the positions are 1, 2, 3.
MergedSeeds MergeSeeds(int count, const QelSetOfSurParams& inits1, const QelSetOfSurParams& inits2,
                       bool merge) {
  MergedSeeds merged;
  for (int i = 1; i <= count; ++i) {
    const QelSurParam& p1 = inits1.Get(i);
    const QelSurParam& p2 = inits2.Get(i);
    int found = 0;
    for (int j = 1; merge && j <= merged.first.GetSize() && !found; ++j) {
      if (merged.first.Get(j) == p1 && merged.second.Get(j) == p2) found = j;
    }
    if (!found) {
      merged.first.Append(p1);
      merged.second.Append(p2);
      found = merged.first.GetSize();
    }
    merged.position.push_back(found);
  }
  return merged;
}

}  // namespace

void QelExtruder::CreateC0Point(QelEdgeCurve* edge1, int orientation1, QelEdgeCurve* edge2,
                                int orientation2, QelExtrudedPoint* point1,
                                QelExtrudedPoint* point2) {
  QelExtrudedInstance* r1 = point1 ? point1->GetRefInstance() : nullptr;
  QelExtrudedInstance* r2 = point2 ? point2->GetRefInstance() : nullptr;
  if (!_Factory || !r1 || !r2) return QelVyrnull();
  // An instance that already has a result keeps it, so the intersection is needed only while at
  // least one of the two is empty.
  if ((r1->GetCurrentResult() && r2->GetCurrentResult()) || !edge1 || !edge2) return;
  std::unique_ptr<QelIntersectionEdgeCrvEdgeCrv> intersection(
      QelCreateIntersection(_Factory, _Configuration, edge1, edge2, QelSkillBasic));
  intersection->SetReconvergence(1);
  intersection->Run();
  QelPointOnEdgeCurve *first = nullptr, *second = nullptr;
  const int points = intersection->GetNumberOfPoints();
  // Three or more points are not resolved here: unless there is exactly one common curve, both
  // pointers stay null and the error below is thrown.
  if (points == 1 || points == 2) {
    intersection->BeginPoints();
    double kept1 = 0, kept2 = 0;
    for (int k = 0; intersection->NextPoint(); ++k) {
      // With orientation1 = -1, going from 2 to 3 gives (3 - 2) * -1 = -1, which counts as nearer
      // the start of the reversed curve. The second curve must agree as well, otherwise the
      // earlier crossing stays.
      const double x1 = intersection->GetCrvParam(1).GetParam();
      const double x2 = intersection->GetCrvParam(2).GetParam();
      // A later crossing wins when it lies, on both oriented curves, no further from their starts.
      if (k > 0 && !((x1 - kept1) * orientation1 <= 0 && (x2 - kept2) * orientation2 <= 0))
        continue;
      // The points of the crossing that lost leave the factory before GetPoints overwrites the
      // only pointers to them.
      if (k > 0) {
        _Factory->Remove(first);
        _Factory->Remove(second);
      }
      intersection->GetPoints(first, second);
      kept1 = x1, kept2 = x2;
    }
  } else if (intersection->GetNumberOfCurves() == 1) {
    intersection->BeginCurves();
    intersection->NextCurve();
    intersection->GetBestConfusionPoint(first, second);
  }
  if (!first || !second) {
    QelListPtrQelGeometry located{edge1, edge2};
    JunctionError(_CallBacks, "TopOpInSweepC0Point_ERR_7053", "GeoOpInSweepC0Point_ERR_3028",
                  _Factory, _Configuration, located, QelListPtrQelGeometry())
        ->Throw();
  }
  if (!r1->GetCurrentResult()) r1->SetResult(first);
  if (!r2->GetCurrentResult()) r2->SetResult(second);
}

void QelExtruder::CreateC0MeridianCurve(QelSurface* surfaces[2], int initCount,
                                        QelSetOfSurParams& inits1, QelSetOfSurParams& inits2,
                                        int* /*signs*/, QelEdgeCurve*& curve, QelPCurve* pcurves[2],
                                        QelPointOnEdgeCurve** points,
                                        QelSetOfCrvParams*& cuttingParams) {
  // The outputs are cleared before the first early return, so the caller never reads stale
  // pointers.
  curve = nullptr;
  pcurves[0] = pcurves[1] = nullptr;
  cuttingParams = nullptr;
  for (int i = 0; i < initCount; ++i) points[i] = nullptr;  // only the caller's entries
  if (!_Factory || !surfaces[0] || !surfaces[1]) return QelVyrnull();
  const short level = GetVyrLevel(_Configuration, "Sweep_NewIntersectionSurSur");
  // Below this level the intersection is created with a null configuration, while errors still
  // receive the operator's own.
  QelSoftwareConfiguration* configuration =
      level >= QelVyrVersionLevel_Sweep_NewIntersectionSurSur ? _Configuration : nullptr;
  const bool merge = level >= QelVyrVersionLevel_Sweep_NoForcedCloningForClosedProfile;
  const MergedSeeds seeds = MergeSeeds(initCount, inits1, inits2, merge);

  std::unique_ptr<QelIntersectionSurSur> intersection(
      initCount < 1
          ? QelCreateIntersection(_Factory, configuration, surfaces[0], surfaces[1], QelSkillBasic)
          : QelCreateIntersectionWithInits(_Factory, configuration, surfaces[0], surfaces[1]));
  if (initCount >= 1) {
    intersection->SetInitialPoints(seeds.first, seeds.second);
    intersection->SetOnlyBetweenInits(true);
  }
  intersection->Run();
  // The override flag sends even a successful intersection down the error path; no curve has been
  // fetched by then.
  const bool forced = GetCurrentFrFOpeZAP() && GetCurrentFrFOpeZAP()->extruderFlag;
  bool ok = !forced && intersection->GetNumberOfCurves() == 1;
  std::unique_ptr<QelSetOfCrvParams> exits;
  if (ok) {
    intersection->BeginCurves();
    intersection->NextCurve();
    curve = intersection->GetEdgeCurve();
    if (initCount >= 1) {
      // One exit is expected per merged seed, not per given one: seeds A, B, A need two exits.
      exits.reset(intersection->GetExits());
      ok = exits && exits->GetSize() == seeds.first.GetSize();
    }
  }
  if (ok && curve) {
    for (int i = 0; i < initCount; ++i) {
      // Repeated seeds read the same exit, yet each entry of points gets a point object of its
      // own.
      const QelCrvParam& exit = exits->Get(seeds.position[i]);
      points[i] = _Factory->CreatePointOnEdgeCurve(curve, exit, curve);
    }
    pcurves[0] = curve->GetPCurve(surfaces[0]);
    pcurves[1] = curve->GetPCurve(surfaces[1]);
    cuttingParams = intersection->GetCuttingParams();
    return;
  }
  // A curve is still held here when its exits were missing or did not match the seeds, so it must
  // leave the factory before the throw.
  if (curve) _Factory->Remove(curve, 1);
  curve = nullptr;
  // The surfaces go in the first list when no curve was found and in the second when there were
  // some, which lets the call-backs tell the two cases apart.
  QelListPtrQelGeometry first, second;
  (intersection->GetNumberOfCurves() == 0 ? first : second).Append(surfaces[0]);
  (intersection->GetNumberOfCurves() == 0 ? first : second).Append(surfaces[1]);
  JunctionError(_CallBacks, "TopOpInSweepC0MeridianCurve_ERR_7054",
                "GeoOpInSweepC0MeridianCurve_ERR_3029", _Factory, _Configuration, first, second)
      ->Throw();
}

}  // namespace galvorn
