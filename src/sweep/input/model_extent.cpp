/*
 * Guards sweep input against poles too far from the origin: chains are opened curve by curve, each
 * NURBS curve is checked against the given bound, and curves of other kinds pass unchecked. The
 * reach that goes with it grows with the factory's model size.
 */
#include "galvorn/sweep/input/model_extent.h"

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pole_extent.h"
#include "galvorn/platform/math/checks.h"

namespace galvorn {

namespace {

constexpr double kSweepReachInModelSizes = 100.0;

void RequireWithin(const QelCurve* curve, double bound, const char* what) {
  const QelNurbsCurve* nurbs = QelCast<QelNurbsCurve>(curve);
  if (nurbs) QelRequirePolesWithin(*nurbs, bound, what, QelInputErrorClass::kOperator);
}

}  // namespace

void RequireChainsWithin(int n, QelFrFCompositeCurve* const* chains, double bound,
                         const char* what) {
  // A null array or a null entry is passed over without an error.
  if (chains == nullptr) return;
  for (int i = 0; i < n; ++i) {
    if (chains[i] == nullptr) continue;
    for (int k = 0; k < chains[i]->GetNumberOfCurves(); ++k) {
      RequireWithin(chains[i]->GetCurve(k), bound, what);
    }
  }
}

void RequireCurvesWithin(int n, QelCurve* const* curves, double bound, const char* what) {
  if (curves == nullptr) return;
  for (int i = 0; i < n; ++i) {
    if (curves[i] != nullptr) {
      RequireWithin(curves[i], bound, what);
    }
  }
}

double GetSweepReach(const QelGeoFactory& factory) {
  // A model size of 1000 gives a reach of 100000.
  return kSweepReachInModelSizes * factory.GetModelSize();
}

}  // namespace galvorn
