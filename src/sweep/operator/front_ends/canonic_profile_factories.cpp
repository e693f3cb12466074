// The factories of the canonic-profile sweep: input checks, creation and the run of the basic
// skill.

#include <memory>

#include "galvorn/platform/base/error.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "sweep/operator/front_ends/canonic_profile_sweep.h"

namespace galvorn {

namespace {

// Checks the inputs of a sweep, creates it and, for the basic skill, runs it at once. The public
// factories differ in the constructor they use: a copy of an existing sweep, the full set of
// inputs, or the spine and guides alone. Each ends in RunWhenBasic, which holds the new object in
// a unique_ptr until a run is over.
[[noreturn]] void RaiseMissing(const char* typeName) {
  throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelCanonicProfileSweep", typeName);
}

/// Runs the sweep for the basic skill; an error of the run deletes it before it goes on.
QelCanonicProfileSweep* RunWhenBasic(std::unique_ptr<QelCanonicProfileSweepCx2> sweep,
                                     QelSkillValue skill) {
  // With any other skill the caller receives a sweep that has not been run.
  if (skill == QelSkillBasic) sweep->Run();
  // Ownership passes to the caller here; nothing in the factory frees the sweep after this.
  return sweep.release();
}

}  // namespace

QelCanonicProfileSweep* CreateCanonicProfileSweep(QelCanonicProfileSweep* source,
                                                  QelSkillValue skill) {
  auto* typed = dynamic_cast<QelCanonicProfileSweepCx2*>(source);
  // The cast yields null for a null source as well as for a sweep of another class, so both raise
  // the same error.
  if (typed == nullptr) RaiseMissing("QelCanonicProfileSweep");
  return RunWhenBasic(std::make_unique<QelCanonicProfileSweepCx2>(*typed), skill);
}

QelCanonicProfileSweep* CreateCanonicProfileSweep(
    QelGeoFactory* factory, QelFrFCompositeCurve* spine, int profileType,
    QelFrFCompositeCurve** guides, int guideCount, QelFrFCompositeCurve* centerCurve,
    QelFrFCompositeCurve* sideCurve, QelGeometry** referenceGeometries, int referenceCount,
    QelGeometry* extraGeometry, QelGeometry* constraintGeometry, QelSkillValue skill) {
  // Both checks come before the constructor is entered. If both pointers are null, the error names
  // the factory.
  if (factory == nullptr) RaiseMissing("QelGeoFactory");
  if (spine == nullptr) RaiseMissing("QelFrFCompositeCurve");
  return RunWhenBasic(std::make_unique<QelCanonicProfileSweepCx2>(
                          factory, spine, profileType, guides, guideCount, centerCurve, sideCurve,
                          referenceGeometries, referenceCount, extraGeometry, constraintGeometry),
                      skill);
}

QelCanonicProfileSweep* CreateCanonicProfileSweep(QelGeoFactory* factory,
                                                  QelFrFCompositeCurve* spine, int profileType,
                                                  QelFrFCompositeCurve** guides, int guideCount,
                                                  QelSkillValue skill) {
  if (factory == nullptr) RaiseMissing("QelGeoFactory");
  if (spine == nullptr) RaiseMissing("QelFrFCompositeCurve");
  return RunWhenBasic(
      std::make_unique<QelCanonicProfileSweepCx2>(factory, spine, profileType, guides, guideCount),
      skill);
}

}  // namespace galvorn
