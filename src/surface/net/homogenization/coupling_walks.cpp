/*
 * Turns the structure of chains of curves into coupling points, then spreads each point over the
 * whole set of chains. A walk offers points that record a position on the walked chain's entry
 * alone, and the list decides whether to take each one. The report then relies on that single
 * entry to find the coupling parameter and fill the other entries, so it has to run after the
 * walks. Chains and curves count from 0 in the walks, while the entries and numbers stored in a
 * point count from 1, hence the shifts by one.
 */
#include "surface/net/homogenization/coupling_walks.h"

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/net/coupling_points.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "surface/net/homogenization/homogenization_base.h"

namespace galvorn {

namespace {

/// The types of coupling points.
constexpr int kAtCurveEnd = 2;
constexpr int kInside = 1;

void Offer(const BoundaryWalk& walk, int curve, double param, int type, int continuity,
           bool allEntries, QelFrFCouplingVectors& points, QelFrFCoupling* coupling) {
  auto point = std::make_unique<QelFrFCouplingPts>(walk.dimension);
  QelCrvParam at(param);
  point->SetAllParCouplingPts(walk.chain + 1, walk.chain + 1, curve + 1, at, type);
  if (continuity != -1) {
    for (int e = 1; e <= walk.dimension; ++e) {
      if (allEntries || e == walk.chain + 1) point->SetContinuity(e, continuity);
    }
  }
  // The list holds an accepted point from here on, so ownership is given up only on success.
  if (points.InsertMappingCouplingPt(walk.tolerance, point.get(), coupling)) point.release();
}

/// The knots strictly inside the limits of the curve, rising.
std::vector<double> InnerKnots(const QelCurve& curve, double low, double high) {
  std::vector<double> inside;
  const QelKnotVector* knots = curve.GetKnotVector();
  if (!knots) return inside;
  for (int k = 1; k <= knots->GetNumberOfKnots(); ++k) {
    const double u = knots->GetKnotValue(k);
    // Strict on both sides, because the walk offers the curve ends itself with another type and
    // continuity.
    if (u > low && u < high) inside.push_back(u);
  }
  return inside;
}

}  // namespace

double CommonParameterTolerance(const QelGeoFactory& factory) {
  // With a resolution of 1 at scale 1e3, r is 1e-3 and the tolerance 1e-8.
  const double r = factory.GetResolution(0) / factory.GetTolerance()->GetScale();
  return r * r * 0.01;
}

int WalkCurveBoundaries(const QelFrFCompositeCurve& chain, const BoundaryWalk& walk,
                        QelFrFCouplingVectors& points, QelFrFCoupling* coupling) {
  const int count = chain.GetNumberOfCurves();
  int met = 0;
  const int skippedCount = static_cast<int>(walk.skipped.size());
  for (int j = 0; j < count; ++j) {
    const QelCrvLimits limits = chain.GetCurveLimits(j);
    const double low = limits.GetLow().GetParam();
    // High limits of earlier curves are not offered: three curves without inner knots make four
    // offers, three starts and one end.
    Offer(walk, j, low, kAtCurveEnd, walk.continuity, true, points, coupling);
    if (!walk.innerKnots) continue;
    for (double u : InnerKnots(*chain.GetCurve(j), low, limits.GetHigh().GetParam())) {
      // One cursor runs through the skipped knots, so they must be sorted by curve and then by
      // rising parameter; an entry that matches no knot holds back those after it.
      if (met < skippedCount && walk.skipped[met].curve == j &&
          std::fabs(u - walk.skipped[met].param) < walk.tolerance) {
        ++met;
        continue;
      }
      Offer(walk, j, u, kInside, walk.innerContinuity, true, points, coupling);
    }
  }
  if (count > 0) {
    const double high = chain.GetCurveLimits(count - 1).GetHigh().GetParam();
    Offer(walk, count - 1, high, kAtCurveEnd, walk.endContinuity, walk.endOnAllEntries, points,
          coupling);
  }
  return met;
}

void ReportCouplingPoints(int n, QelFrFCouplingVectors& points, QelFrFCoupling& coupling,
                          const CouplingReport& report) {
  if (points.Size() == 0) return;
  std::vector<int> curves(n > 0 ? n : 1, 0);
  std::vector<QelCrvParam> params(n > 0 ? n : 1);
  for (int p = 1; p <= points.Size(); ++p) {
    QelFrFCouplingPts* point = points._CouplingPts[p];
    if (!point) {
      if (report.skipNullSlots) continue;
      QelVyrRaiseNull();
    }
    int m = 0;
    for (int e = 1; e <= point->GetDimQelFrFCouplingPts() && m == 0; ++e) {
      if (point->GetNumCCVCouplingPts(e) != 0 && point->GetNumCRVCouplingPts(e) != 0) m = e;
    }
    if (m == 0) continue;
    const int c = point->GetNumCCVCouplingPts(m);
    const int type = point->GetTypeCCVCouplingPts(c);
    if (std::fabs(point->GetCurveLinearParam() + 1.0) < report.uncomputed) {
      double w = 0.0;
      coupling.GetCouplingParam(c - 1, point->GetNumCRVCouplingPts(m) - 1,
                                *point->GetParamCouplingPts(m), w);
      point->SetCurveLinearParam(w);
    }
    coupling.GetCrvParamsOnAllGuides(point->GetCurveLinearParam(), curves.data(), params.data());
    for (int e = 1; e <= n; ++e) {
      // The source entry keeps the parameter it was given instead of one recomputed through the
      // coupling.
      if (e == c) continue;
      point->SetAllParCouplingPts(e, e, curves[e - 1] + 1, params[e - 1], type);
    }
  }
}

}  // namespace galvorn
