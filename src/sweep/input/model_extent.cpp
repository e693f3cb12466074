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

bool IsWithin(const QelCurve* curve, double bound) {
  const QelNurbsCurve* nurbs = QelCast<QelNurbsCurve>(curve);
  return nurbs == nullptr || ArePolesWithin(*nurbs, bound);
}

}  // namespace

void RequireChainsWithin(int n, QelFrFCompositeCurve* const* chains, double bound,
                         const char* what) {
  if (chains == nullptr) return;
  for (int i = 0; i < n; ++i) {
    if (chains[i] == nullptr) continue;
    for (int k = 0; k < chains[i]->GetNumberOfCurves(); ++k) {
      QelRequireInput(IsWithin(chains[i]->GetCurve(k), bound), what, QelInputErrorClass::kOperator);
    }
  }
}

void RequireCurvesWithin(int n, QelCurve* const* curves, double bound, const char* what) {
  if (curves == nullptr) return;
  for (int i = 0; i < n; ++i) {
    if (curves[i] != nullptr) {
      QelRequireInput(IsWithin(curves[i], bound), what, QelInputErrorClass::kOperator);
    }
  }
}

double GetSweepReach(const QelGeoFactory& factory) {
  return kSweepReachInModelSizes * factory.GetModelSize();
}

}  // namespace galvorn
