/*
 * Frees the chains and arrays of the net code and nulls the caller's pointer, so a repeated call
 * finds null and returns. The curves of a chain are removed or spared according to a mode or to a
 * set of curves to keep.
 */
#include "surface/net/tools/release_helpers.h"

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/geometry/factory.h"

namespace galvorn {

void ReleaseNetCCV(QelGeoFactory* factory, int mode, QelFrFCompositeCurve*& ccv) {
  if (!ccv) return;
  if (mode == kNetReleaseWithCurves) {
    ccv->SetFactory(factory);
    ccv->SetRemoveCurvesOnRelease(1);
  }
  Remove(ccv);
  ccv = nullptr;
}

void RetireNetCCV(QelGeoFactory* factory, const NetCallerCurves* callerCurves,
                  QelFrFCompositeCurve*& ccv) {
  if (!ccv) return;
  if (callerCurves && factory) {
    for (int k = 0; k < ccv->GetNumberOfCurves(); ++k) {
      const QelCurve* curve = ccv->GetCurve(k);
      if (!callerCurves->contains(curve)) factory->Remove(curve);
    }
  }
  // The loop above has already removed the curves that had to go, so the chain must not remove
  // curves on its own release.
  ccv->SetRemoveCurvesOnRelease(0);
  Remove(ccv);
  ccv = nullptr;
}

void ReleaseNetCCVArray(QelGeoFactory* factory, int n, int mode, QelFrFCompositeCurve**& array) {
  if (!array) return;
  if (mode > kNetKeepChains) {
    for (int i = 0; i < n; ++i) ReleaseNetCCV(factory, mode, array[i]);
  }
  delete[] std::exchange(array, nullptr);
}

void DeleteRowArray(int nRows, QelFrFCCvParam**& rows) {
  if (!rows) return;
  for (int k = 0; k < nRows; ++k) delete[] std::exchange(rows[k], nullptr);
  delete[] std::exchange(rows, nullptr);
}

}  // namespace galvorn
