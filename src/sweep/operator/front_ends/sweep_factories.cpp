/*
 * Creates the two-rail and curve-unspecified sweep operators, either by copying an existing one or
 * from a factory, guides and a profile. New operators go through the same steps: null inputs
 * raise, the profile is packed, the front-end is constructed, and the packed indices are handed
 * over. The run comes last because it needs all of these, and the caller receives a raw pointer to
 * the operator.
 */
#include "galvorn/sweep/operator/sweep_factories.h"

#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/list.h"
#include "sweep/operator/front_ends/bi_rail_sweep.h"
#include "sweep/operator/front_ends/curve_unspecified_sweep.h"

namespace galvorn {

namespace {

[[noreturn]] void RaiseMissing(const char* interfaceName, const char* typeName) {
  throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, interfaceName, typeName);
}

/// The profile a front-end sweeps: the packed chain when the given one uses a curve twice in a
/// row, with the indices of the given curves the packed ones came from.
struct PackedProfile {
  QelFrFCompositeCurve* used = nullptr;
  bool owned = false;
  std::unique_ptr<QelRawCollint> indices;
};

// Tells by a null result that nothing was packed: the given chain is then used as it is, not owned
// and with null indices. Otherwise the result carries a reference that PackedRelease must give
// back.
PackedProfile PackProfile(QelFrFCompositeCurve* profile) {
  PackedProfile packed;
  auto indices = std::make_unique<QelRawCollint>();
  QelFrFCompositeCurve* result = nullptr;
  CreateCompositeCurve_PackCcv(profile, result, indices.get());
  if (result == nullptr) {
    packed.used = profile;
    return packed;
  }
  packed.used = result;
  packed.owned = true;
  packed.indices = std::move(indices);
  // The packed chain is a new object, so it is given the configuration of the chain it replaces.
  if (QelSoftwareConfiguration* configuration = profile->GetSoftwareConfiguration()) {
    result->SetSoftwareConfiguration(configuration);
  }
  return packed;
}

/// Gives back the factory's reference on a packed chain once the front-end holds its own, or
/// when the front-end could not be made.
struct PackedRelease {
  PackedProfile& packed;
  ~PackedRelease() {
    if (packed.owned && packed.used != nullptr) packed.used->Release();
  }
};

/// Runs `sweep` for the basic skill; the operator is deleted when the run raises.
template <class Sweep>
Sweep* RunWhenBasic(std::unique_ptr<Sweep> sweep, QelSkillValue skill) {
  // For other skills the operator is returned without running, so the caller can still change its
  // settings first.
  if (skill == QelSkillBasic) sweep->Run();
  return sweep.release();
}

}  // namespace

QelBiRailSweep* CreateBiRailSweep(QelBiRailSweep* source, QelSkillValue skill) {
  // The cast yields null both for a null source and for another implementation, so both raise
  // here.
  auto* typed = dynamic_cast<QelBiRailSweepCx2*>(source);
  if (typed == nullptr) RaiseMissing("QelBiRailSweep", "QelBiRailSweep");
  return RunWhenBasic(std::make_unique<QelBiRailSweepCx2>(*typed), skill);
}

QelBiRailSweep* CreateBiRailSweep(QelGeoFactory* factory, QelFrFCompositeCurve** guides,
                                  QelFrFCompositeCurve* profile, int positioningMode,
                                  QelSkillValue skill) {
  if (factory == nullptr) RaiseMissing("QelBiRailSweep", "QelGeoFactory");
  if (guides == nullptr || profile == nullptr)
    RaiseMissing("QelBiRailSweep", "QelFrFCompositeCurve");
  PackedProfile packed = PackProfile(profile);
  auto sweep = std::unique_ptr<QelBiRailSweepCx2>();
  {
    // The inner scope ends the factory's reference right after construction, and also when the
    // constructor throws. A chain that was not packed is left untouched.
    PackedRelease release{packed};
    sweep = std::make_unique<QelBiRailSweepCx2>(factory, guides, packed.used, positioningMode,
                                                packed.owned);
  }
  sweep->SetIndexOfPackCrvInCcv(packed.indices.get());
  return RunWhenBasic(std::move(sweep), skill);
}

QelBiRailSweep* CreateBiRailSweep(QelGeoFactory* factory, QelFrFCompositeCurve** guides,
                                  QelFrFCompositeCurve* profile, QelSkillValue skill) {
  return CreateBiRailSweep(factory, guides, profile, 1, skill);
}

QelCrvUnspecSweep* CreateCanonicCrvUnspecSweep(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                                               QelFrFCompositeCurve* profile, int positioningMode,
                                               QelSkillValue skill) {
  if (factory == nullptr) RaiseMissing("QelCrvUnspecSweep", "QelGeoFactory");
  if (guide == nullptr || profile == nullptr) {
    RaiseMissing("QelCrvUnspecSweep", "QelFrFCompositeCurve");
  }
  PackedProfile packed = PackProfile(profile);
  auto sweep = std::unique_ptr<QelCrvUnspecSweepCx2>();
  {
    PackedRelease release{packed};
    sweep = std::make_unique<QelCrvUnspecSweepCx2>(factory, guide, packed.used, positioningMode,
                                                   true, packed.owned);
  }
  // Set before the run, while `packed` still owns the indices; the pointer is null when nothing
  // was packed.
  sweep->SetIndexOfPackCrvInCcv(packed.indices.get());
  return RunWhenBasic(std::move(sweep), skill);
}

QelCrvUnspecSweep* CreateCrvUnspecSweep(QelCrvUnspecSweep* source, QelSkillValue skill) {
  auto* typed = dynamic_cast<QelCrvUnspecSweepCx2*>(source);
  if (typed == nullptr) RaiseMissing("QelCrvUnspecSweep", "QelCrvUnspecSweep");
  return RunWhenBasic(std::make_unique<QelCrvUnspecSweepCx2>(*typed), skill);
}

QelCrvUnspecSweep* CreateCrvUnspecSweep(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                                        QelFrFCompositeCurve* profile, int positioningMode,
                                        QelSkillValue skill) {
  // Asks for the advanced skill whatever the caller wants, because the basic one would run the
  // sweep before the canonic mode is set to 0. The caller's own skill is applied in the last step.
  std::unique_ptr<QelCrvUnspecSweep> sweep(
      CreateCanonicCrvUnspecSweep(factory, guide, profile, positioningMode, QelSkillAdvanced));
  if (sweep == nullptr) return nullptr;
  sweep->SetCanonicMode(0);
  return RunWhenBasic(std::move(sweep), skill);
}

}  // namespace galvorn
