/*
 * Makes every kind of geometric blend as one class, `QelGeometricBlendSurfaceCx6`, told apart by
 * its kind, coupling and output mode. The public functions gather their curves into an array and
 * hand it to one of two builders: `BuildBlend` for blends, extrapolations and fillets,
 * `BuildBlext` for the blext forms. Each builder checks its inputs, settles on a coupling and
 * constructs the operator on it. A coupling made here sits in a `CouplingHolder` until the
 * operator takes it over, so an exception on the way leaks nothing. `BuildBlend` may also run the
 * operator; `BuildBlext` leaves that to its caller.
 */
#include "galvorn/surface/blend/geometric_blend_factories.h"

#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "surface/blend/geometric_blend_cx6.h"

namespace galvorn {

namespace {

constexpr const char* kInterface = "QelGeometricBlendSurface";

/// Kinds of the geometric blend.
enum BlendKind : int { kBlext = 0, kExtrapolation = 1, kBlend = 2, kFilletBlend = 3 };

/// A coupling that goes with the scope unless released.
struct CouplingRemover {
  // Couplings are freed through `Remove`, not `delete`; `unique_ptr` calls this for a non-null
  // pointer only.
  void operator()(QelFrFCoupling* coupling) const { Remove(coupling); }
};
using CouplingHolder = std::unique_ptr<QelFrFCoupling, CouplingRemover>;

// Tests the array pointer, not its entries: callers that hold separate curves pass a null array
// when one of them is missing. Taking `void*` lets arrays of const and of non-const curves share
// the check. With both inputs null, the curves are the ones reported.
void CheckInputs(QelGeoFactory* factory, const void* curves) {
  if (curves && factory) return;
  throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, kInterface,
                            curves ? "QelGeoFactory" : "QelCompCurve");
}

/// Couples the curves, creates the blend, owning the coupling, and runs it at basic skill.
QelGeometricBlendSurface* BuildBlend(QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration, int nbCurves,
                                     int kind, int preciseFlag, QelFrFCompositeCurve** curves,
                                     const QelFrFCCvLimits* limits,
                                     const QelFrFCompositeCurveMapping* const* mappings,
                                     QelSkillValue skill) {
  // Has to come first: the fillet branch reads `curves[0]`, and the factory is used to make the
  // coupling.
  CheckInputs(factory, curves);
  QelFrFObject owner(factory, nullptr);
  CouplingHolder coupling;
  bool allMapped = mappings != nullptr;
  // One null entry drops the whole array: with mappings {m, null} `allMapped` ends false and
  // neither mapping is used.
  for (int i = 0; allMapped && i < nbCurves; ++i) allMapped = mappings[i] != nullptr;
  if (kind == kFilletBlend) {
    // A fillet is coupled by parameter within the noise ratio; the precise flag, limits and
    // mappings play no part in making this coupling.
    const double tolerance = QelToleranceOf(factory).GetNoiseRatio();
    coupling.reset(CreateCCVParametricCoupling(owner, curves, nbCurves,
                                               curves[0]->GetNumberOfCurves(), nullptr, tolerance));
    // The caller gets null here, not an exception, so the result of a fillet creation has to be
    // tested.
    if (!coupling) return nullptr;
    for (int i = 0; i < nbCurves; ++i) coupling->SetGuideOrientation(i, 1);
  } else {
    // The coupling reads every entry of a mapping array it is given: with a null entry it makes
    // its own mappings for all curves.
    auto* guideLimits = const_cast<QelFrFCCvLimits*>(limits);
    // Complete mappings win over the precise flag. With flag 1 and no complete mappings, the
    // imposed-points coupling is still chosen but receives a null mapping array.
    if (allMapped || preciseFlag == 1) {
      coupling.reset(CreateImposedPointsCoupling(
          owner, preciseFlag, nbCurves, curves, guideLimits,
          allMapped ? const_cast<QelFrFCompositeCurveMapping**>(mappings) : nullptr));
    } else {
      coupling.reset(
          CreateBlendCoupling(owner, GetVyrLevel(configuration), nbCurves, curves, guideLimits));
    }
  }
  // The blend owns the coupling as soon as it exists, so that a failed construction frees it.
  auto blend = std::make_unique<QelGeometricBlendSurfaceCx6>(factory, configuration, nbCurves,
                                                             curves, coupling.get(), 0, kind);
  // If the constructor throws, the holder still frees the coupling. Once the blend is marked as
  // owner the holder must let go at once, or the coupling would be freed twice.
  blend->SetCouplingOwned(1);
  coupling.release();
  // Repeats the selection made above, so that the blend is told of the coupling it really has: a
  // partial mapping array is passed as null here too.
  blend->SetCouplingChoice(preciseFlag == 1 && !allMapped, allMapped ? mappings : nullptr, limits);
  // At any other skill the blend is returned before its run, and the caller sets it up and calls
  // `Run`. If `Run` throws, `blend` still holds the operator and destroys it.
  if (skill == QelSkillBasic) blend->Run();
  return blend.release();
}

// A coupling passed in stays the caller's, and the blend is not marked as its owner. Without one,
// an imposed-points coupling is made with no limits or mappings, and the blend owns it. The blend
// is returned without being run.
QelGeometricBlendSurface* BuildBlext(QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration, int nbCurves,
                                     const QelFrFCompositeCurve** curves, QelFrFCoupling* coupling,
                                     int outputMode) {
  CheckInputs(factory, curves);
  auto** chains = const_cast<QelFrFCompositeCurve**>(curves);
  CouplingHolder owned;
  if (!coupling) {
    QelFrFObject owner(factory, nullptr);
    owned.reset(CreateImposedPointsCoupling(owner, 0, nbCurves, chains, nullptr, nullptr));
    coupling = owned.get();
  }
  auto blend = std::make_unique<QelGeometricBlendSurfaceCx6>(factory, configuration, nbCurves,
                                                             chains, coupling, outputMode, kBlext);
  // `owned` is set only when the coupling was made above.
  if (owned) {
    blend->SetCouplingOwned(1);
    owned.release();
  }
  return blend.release();
}

}  // namespace

QelGeometricBlendSurface* CreateGeometricBlendSurface(QelGeoFactory* factory,
                                                      QelSoftwareConfiguration* configuration,
                                                      int preciseFlag, QelFrFCompositeCurve* curve1,
                                                      QelFrFCompositeCurve* curve2,
                                                      QelSkillValue skill) {
  QelFrFCompositeCurve* curves[2] = {curve1, curve2};
  return BuildBlend(factory, configuration, 2, kBlend, preciseFlag,
                    curve1 && curve2 ? curves : nullptr, nullptr, nullptr, skill);
}

// Takes the precise flag as 0, so the coupling depends on the mappings alone: imposed points when
// both are given, the blend coupling otherwise. A null `curves` array, or a null entry in it, ends
// in the input error of `CheckInputs`.
QelGeometricBlendSurface* CreateGeometricBlendSurface(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
    const QelFrFCompositeCurve* const curves[2], const QelFrFCCvLimits* limits,
    const QelFrFCompositeCurveMapping* const mappings[2], QelSkillValue skill) {
  QelFrFCompositeCurve* chains[2] = {nullptr, nullptr};
  if (curves) {
    chains[0] = const_cast<QelFrFCompositeCurve*>(curves[0]);
    chains[1] = const_cast<QelFrFCompositeCurve*>(curves[1]);
  }
  return BuildBlend(factory, configuration, 2, kBlend, 0, chains[0] && chains[1] ? chains : nullptr,
                    limits, mappings, skill);
}

QelGeometricBlendSurface* CreateGeometricBlendSurface(QelGeoFactory* factory,
                                                      QelSoftwareConfiguration* configuration,
                                                      QelFrFCompositeCurve* curve1,
                                                      QelFrFCompositeCurve* curve2,
                                                      QelSkillValue skill) {
  return CreateGeometricBlendSurface(factory, configuration, 0, curve1, curve2, skill);
}

QelGeometricBlendSurface* CreateGeometricExtrapolSurface(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelFrFCompositeCurve* curve,
    const QelFrFCCvLimits* /*limits*/, const QelFrFCompositeCurveMapping* /*mapping*/,
    QelSkillValue skill) {
  // The whole curve is extended: the limits and the mapping are not used.
  QelFrFCompositeCurve* curves[1] = {curve};
  // With flag 0 and no mappings, the single curve goes to `CreateBlendCoupling`.
  return BuildBlend(factory, configuration, 1, kExtrapolation, 0, curve ? curves : nullptr, nullptr,
                    nullptr, skill);
}

QelGeometricBlendSurface* CreateGeometricFilletBlendSurface(QelGeoFactory* factory,
                                                            QelSoftwareConfiguration* configuration,
                                                            QelFrFCompositeCurve* curve1,
                                                            QelFrFCompositeCurve* curve2,
                                                            QelSkillValue skill) {
  QelFrFCompositeCurve* curves[2] = {curve1, curve2};
  return BuildBlend(factory, configuration, 2, kFilletBlend, 0, curve1 && curve2 ? curves : nullptr,
                    nullptr, nullptr, skill);
}

QelGeometricBlendSurface* CreateGeometricBlextMultiForm(QelGeoFactory* factory,
                                                        QelSoftwareConfiguration* configuration,
                                                        int nbCurves,
                                                        const QelFrFCompositeCurve** curves,
                                                        QelFrFCoupling* coupling) {
  // Output mode 1 is the only difference from `CreateGeometricBlextSurface`, which passes 0.
  return BuildBlext(factory, configuration, nbCurves, curves, coupling, 1);
}

QelGeometricBlendSurface* CreateGeometricBlextSurface(QelGeoFactory* factory,
                                                      QelSoftwareConfiguration* configuration,
                                                      int nbCurves,
                                                      const QelFrFCompositeCurve** curves,
                                                      QelFrFCoupling* coupling) {
  return BuildBlext(factory, configuration, nbCurves, curves, coupling, 0);
}

}  // namespace galvorn
