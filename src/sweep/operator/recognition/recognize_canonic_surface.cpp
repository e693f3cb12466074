/*
 * Puts a recognised surface under a computed sweep piece and adapts the piece's swap and
 * orientation to it. A plane is sought from the poles first; the detector looks at the sweep
 * surface only when there is none. A candidate that the piece refuses is removed from the factory,
 * and a support whose orientation cannot be determined is taken off the piece again.
 */
#include <memory>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/topology/top_data.h"
#include "galvorn/sweep/operator/canonic_recognition.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {

/// Replaces the support of a computed piece by a plane found from its poles, or by a cylinder,
/// cone or torus found on its sweep surface, with the orientation that maps it onto the sweep.
void QelGeneralizedSweepSurfaceCx2::RecognizeCanonicSurface(int planesDetection, int canonicMode,
                                                            int planesMode, int mappingMode,
                                                            QelExtrudedSweepSurface* piece,
                                                            QelFrFNurbsMultiForm* multiForm,
                                                            QelMathSetOfPointsND* points,
                                                            QelSurface* sweepSurface) {
  if (piece == nullptr || _Factory == nullptr) return;
  QelSurface* candidate = nullptr;
  bool plane = false;
  if (planesDetection && multiForm != nullptr && points != nullptr) {
    QelMultiFormCanonicity canonicity(_Factory, _Configuration, multiForm, points, planesMode);
    canonicity.Run();
    candidate = canonicity.GetCanonicSurface();
    plane = candidate != nullptr;
  }
  std::unique_ptr<QelSweepCanonicSurfaceDetector> detector;
  QelMathTransformation2D mapping;
  bool mapped = false;
  // The units digit switches the detector on, the same digit that Setup tests before it requests
  // its searches.
  if (candidate == nullptr && sweepSurface != nullptr && canonicMode % 10 != 0) {
    QelSoftwareConfiguration* configuration =
        _Configuration != nullptr ? _Configuration : GetVyrSoftwareConfiguration(0);
    const QelTopData data(configuration);
    detector = std::make_unique<QelSweepCanonicSurfaceDetector>(_Factory, &data);
    detector->Setup(sweepSurface, canonicMode);
    // An error during recognition counts as nothing found, so the piece keeps the support it had.
    try {
      detector->Run();
      // A new surface of the analyser: the detector's own output leaves with it.
      candidate = detector->GetCandidate();
      mapped = detector->GetBilinearMapping(mapping);
    } catch (const QelError&) {
      candidate = nullptr;
    }
  }
  if (canonicMode % 10 == 0 && candidate != nullptr && !plane) {
    _Factory->Remove(candidate, 0);
    candidate = nullptr;
  }
  if (candidate == nullptr || !(planesDetection || canonicMode % 10 != 0)) return;

  int ok = 0;
  piece->SetSupportSurface(candidate, mappingMode, mapped ? &mapping : nullptr, ok);
  // A refused candidate has no other holder and would otherwise stay behind in the factory.
  if (!ok) {
    _Factory->Remove(candidate, 0);
    return;
  }
  if (plane) {
    // A plane found from the poles comes without a mapping to the sweep's parameters, so the
    // orientation steps below do not apply to it.
    piece->SetParametrizationToNotRegular();
    return;
  }
  if (!detector) return;
  int regular = 0, linear = 0, ornProfile = 1, ornGuide = 1;
  unsigned char swapped = 0;
  QelMathTransformation2D* data = nullptr;
  piece->GetParametrization(regular, linear, ornProfile, ornGuide, swapped, data);
  // Ownership of the transformation is taken at once, so it is deleted on every way out below.
  std::unique_ptr<QelMathTransformation2D> owned(data);
  bool swap = false;
  int orientU = 1, orientV = 1;
  if (!detector->GetCanonicOrientation(swap, orientU, orientV)) {
    int dropped = 0;
    piece->SetSupportSurface(nullptr, mappingMode, nullptr, dropped);
    return;
  }
  if (swap || orientU == -1 || orientV == -1) {
    // Two exchanges cancel out: a piece that was already swapped and a detected swap give an
    // unswapped piece.
    const bool newSwap = swapped ? !swap : swap;
    piece->SetSwap(newSwap ? 1 : 0);
    // The sweep's u follows the guide and v the profile; a swap exchanges the two signs.
    const int alongProfile = swap ? orientU : orientV;
    const int alongGuide = swap ? orientV : orientU;
    // The signs multiply with those the piece already has, so -1 on -1 gives 1. With a swap,
    // orientU = -1 and orientV = 1 turn the profile and leave the guide.
    piece->SetOrnVsProfile(alongProfile * piece->GetOrnVsProfile());
    piece->SetOrnVsGuide(alongGuide * piece->GetOrnVsGuide());
    // A linear parametrisation depends on the signs and the swap. It is stated anew from the
    // values just set, so this must follow them; without a mapping the linear flag is dropped.
    if (linear) {
      if (mapped) {
        piece->SetParametrizationToLinear(piece->GetOrnVsProfile(), piece->GetOrnVsGuide(),
                                          newSwap ? 1 : 0);
      } else {
        piece->SetLinear(0);
      }
    }
  }
}

}  // namespace galvorn
