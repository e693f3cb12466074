// The correspondence of a set of composite curves, for the smoothing of several point sets.

#include <memory>
#include <utility>

#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/coupling_points.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "surface/net/homogenization/coupling_walks.h"
#include "surface/net/homogenization/family_rows.h"
#include "surface/net/tools/release_helpers.h"

namespace galvorn {

// Walks the boundaries of chain i alone and lets the walk append to the list and the coupling,
// which gather the points of the whole set over successive calls. A missing argument or an index
// outside 0 to n - 1 ends the call before either is touched.
void DescribeCCVContinuityBis(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                              int n, QelFrFCompositeCurve** ccvs, int i, int mode,
                              QelFrFCouplingVectors* list, QelFrFCoupling* coupling) {
  if (!ccvs || n == 0 || !factory || !list || !coupling) return QelVyrnull();
  if (i < 0 || i >= n || !ccvs[i]) return QelVyrnull();
  BoundaryWalk walk;
  walk.dimension = n;
  walk.chain = i;
  walk.innerKnots = mode == 1;
  if (GetVyrLevel(configuration) >= QelVyrVersionLevel_FrFSmoothing_XScale) {
    // Above the level the tolerance no longer depends on the model; below it, it follows the
    // square of the resolution. The two agree at a resolution of 0.001, since 0.01 * 0.001 * 0.001
    // = 1e-8.
    walk.tolerance = 1e-8;
  } else {
    const double resolution = factory->GetResolution(0);
    walk.tolerance = 0.01 * resolution * resolution;
  }
  walk.continuity = 0;
  walk.innerContinuity = 2;
  walk.endContinuity = 0;
  walk.endOnAllEntries = true;
  WalkCurveBoundaries(*ccvs[i], walk, *list, coupling);
}

namespace {

/// The position on chain i of each point of the list, projected from the point's own curve.
void FillTable(QelGeoFactory* factory, int n, QelFrFCompositeCurve** ccvs,
               QelFrFCouplingVectors& list, QelFrFCCvParam** table) {
  const int count = list.Size();
  for (int i = 0; i < n; ++i) {
    QelFrFCompositeCurve* ccv = ccvs[i];
    if (!ccv) continue;
    const int curves = ccv->GetNumberOfCurves();
    std::unique_ptr<QelFrFDistanceMinPtCcv> projection;
    // Points are numbered from 1 and rows from 0, so point k fills row k - 1. A skipped point
    // leaves its entry as the row array was made.
    for (int k = 1; k <= count; ++k) {
      QelFrFCouplingPts* point = list._CouplingPts[k];
      if (!point) continue;
      const int j = point->GetNumCRVCouplingPts(i + 1);
      if (j < 1 || j > curves) {
        QelVyrnull();
        continue;
      }
      const QelCrvParam* param = point->GetParamCouplingPts(i + 1);
      const QelCurve* curve = ccv->GetCurve(j - 1);
      if (!param || !curve) {
        QelVyrnull();
        continue;
      }
      const QelMathPoint at = curve->EvalPoint(*param);
      // One projection serves the whole chain. It is built at the first usable point, so a chain
      // without one builds none, and each later point only sets its position before running again.
      if (!projection) projection = std::make_unique<QelFrFDistanceMinPtCcv>(factory, ccv, at);
      projection->SetPoint(at);
      projection->Run();
      table[k - 1][i] = projection->GetCCvParam();
    }
  }
}

}  // namespace

void CouplingsForASetOfCCVsBis(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                               int n, QelFrFCompositeCurve** ccvs, int& K, QelFrFCCvParam**& table,
                               QelFrFCouplingVectors*& list, QelFrFCoupling*& coupling) {
  list = nullptr;
  coupling = nullptr;
  K = 0;
  table = nullptr;
  if (!ccvs || n < 1) return QelVyrnull();
  // Everything is held here until the end, so that an error of the walks or of the table leaves
  // the caller nothing to free.
  QelFrFCoupling* made = nullptr;
  QelFrFCCvParam** rows = nullptr;
  int count = 0;
  // The guard captures by reference, so it sees the values at exit, not those of now. The count
  // must therefore be set before the rows are made, or the wrong number of rows would be freed.
  const QelScopeExit release([&] {
    Remove(made);
    DeleteRowArray(count, rows);
  });
  auto owned = std::make_unique<QelFrFCouplingVectors>();  // goes before the coupling
  {
    QelFrFObject owner(factory, nullptr);
    made = CreateImposedPointsCoupling(owner, n, ccvs, nullptr, nullptr);
  }
  if (!made) return QelVyrnull();
  // Each chain's points are reported on all chains before the next chain is walked, so the list is
  // complete, and its size final, only after this loop.
  for (int i = 0; i < n; ++i) {
    DescribeCCVContinuityBis(factory, configuration, n, ccvs, i, 1, owned.get(), made);
    ReportOnAllCCVsBis(n, owned.get(), made);
  }
  count = owned->Size();
  rows = NewRowArray(count, n);
  FillTable(factory, n, ccvs, *owned, rows);
  K = count;
  // Taking the pointers out leaves null behind, which disarms the guard. From here on the caller
  // owns the table, the list and the coupling.
  table = std::exchange(rows, nullptr);
  list = owned.release();
  coupling = std::exchange(made, nullptr);
}

void DeleteOfCcvsBis(QelGeoFactory* factory, QelFrFCompositeCurve*& ccv) {
  ReleaseNetCCV(factory, kNetReleaseWithCurves, ccv);
}

// A negative count frees the table as one of no rows.
void DeleteOfCcvsParamBis(int K, QelFrFCCvParam**& table) { DeleteRowArray(K < 0 ? 0 : K, table); }

}  // namespace galvorn
