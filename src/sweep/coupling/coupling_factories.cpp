/*
 * Checks the input for each kind of guide coupling and then builds it with `new`, so the caller
 * receives a raw pointer that it must release. A missing guide is reported with `QelVyrnull` and
 * answered with null, while the parametric and curvilinear builders throw for a count below one,
 * so callers need to handle both outcomes. The shorter overloads fill in an owner or a `precise`
 * value and forward to a fuller one, which keeps the choice of class in one place. The
 * intersection builder differs in that its constructor can also hand back an error, which is
 * raised here after the half-built coupling is removed.
 */
#include "galvorn/sweep/coupling/coupling_factories.h"

#include "galvorn/core/object.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/checks.h"
#include "sweep/coupling/imposed_points_coupling.h"
#include "sweep/coupling/intersection_coupling.h"
#include "sweep/coupling/mapping_develop.h"
#include "sweep/coupling/simple_couplings.h"

namespace galvorn {

namespace {

/// Every entry of the guide array must exist.
bool AllGuidesGiven(QelFrFCompositeCurve* const* guides, int count) {
  // A count of zero or less fails as well, so callers that rely on this test alone answer null for
  // an empty set of guides.
  if (guides == nullptr || count < 1) return false;
  for (int i = 0; i < count; ++i)
    if (guides[i] == nullptr) return false;
  return true;
}

}  // namespace

QelFrFCoupling* CreateCCVParametricCoupling(QelFrFObject& owner, QelFrFCompositeCurve** guides,
                                            int nbCCVs, int nbOfCurvesOnCCVs, double* params,
                                            double tolerance) {
  // Counts are tested before the guides, so a bad count throws even when the guide array is null
  // too.
  if (nbCCVs < 1)
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "CreateCCVParametricCoupling",
                              "nbCCVs");
  if (nbOfCurvesOnCCVs < 1)
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "CreateCCVParametricCoupling",
                              "nbOfCurvesOnCCVs");
  // The count is at least one by now, so this fails only for a null array or a null entry.
  if (!AllGuidesGiven(guides, nbCCVs)) {
    QelVyrnull();
    return nullptr;
  }
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  // The bound is inclusive because `params` holds one value more than there are curves: 3 curves
  // need 4 readable values, k = 0 to 3. A null `params` is allowed and skips the loop.
  for (int k = 0; params != nullptr && k <= nbOfCurvesOnCCVs; ++k) {
    QelRequireFinite(params[k], "params", QelInputErrorClass::kOperator);
  }
  return new QelFrFCCVParametricCoupling(owner, guides, nbCCVs, nbOfCurvesOnCCVs, params,
                                         tolerance);
}

QelFrFCoupling* CreateCCVParametricCoupling(QelFrFCompositeCurve** guides, int nbCCVs,
                                            int nbOfCurvesOnCCVs, double* params,
                                            double tolerance) {
  // This owner is a local that ends with the call, so the coupling must not keep its address.
  QelFrFObject owner;
  return CreateCCVParametricCoupling(owner, guides, nbCCVs, nbOfCurvesOnCCVs, params, tolerance);
}

QelFrFCoupling* CreateCurvilinearCoupling(QelFrFObject& owner, int precise, int nbCCVs,
                                          QelFrFCompositeCurve** guides) {
  // Unlike a null entry, which gives a null answer below, a null array or an empty count throws
  // here.
  if (guides == nullptr || nbCCVs < 1)
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "CreateFrFCoupling",
                              "QelFrFCompositeCurve");
  if (!AllGuidesGiven(guides, nbCCVs)) {
    QelVyrnull();
    return nullptr;
  }
  return new QelFrFCurvilinearCoupling(owner, precise, nbCCVs, guides);
}

QelFrFCoupling* CreateCurvilinearCoupling(int precise, int nbCCVs, QelFrFCompositeCurve** guides) {
  QelFrFObject owner;
  return CreateCurvilinearCoupling(owner, precise, nbCCVs, guides);
}

// Passes 0 for `precise` and goes through the overload that makes the owner.
QelFrFCoupling* CreateCurvilinearCoupling(int nbCCVs, QelFrFCompositeCurve** guides) {
  return CreateCurvilinearCoupling(0, nbCCVs, guides);
}

QelFrFCoupling* CreateImposedPointsCoupling(QelFrFObject& owner, int precise, int nbCCVs,
                                            QelFrFCompositeCurve** guides, QelFrFCCvLimits* limits,
                                            QelFrFCompositeCurveMapping** mappings) {
  if (!AllGuidesGiven(guides, nbCCVs)) {
    QelVyrnull();
    return nullptr;
  }
  // Only the exact value 1 selects the precise mapping; 0, 2 or -1 all give `kOlder`.
  const QelGuideMappingKind kind =
      precise == 1 ? QelGuideMappingKind::kPrecise : QelGuideMappingKind::kOlder;
  return new QelFrFImposedPointsCoupling(owner, kind, nbCCVs, guides, limits, mappings);
}

// Takes no mappings from the caller: null is passed in their place, and the three trailing
// arguments go to the constructor unchanged.
QelFrFCoupling* CreateSpeedFollowingImposedPointsCoupling(
    QelFrFObject& owner, int nbCCVs, QelFrFCompositeCurve** guides, QelFrFCCvLimits* limits,
    double lengthShare, bool withinLengthAccuracy, bool onOneLengthTable) {
  if (!AllGuidesGiven(guides, nbCCVs)) {
    QelVyrnull();
    return nullptr;
  }
  return new QelFrFImposedPointsCoupling(owner, QelGuideMappingKind::kFollowingSpeed, nbCCVs,
                                         guides, limits, nullptr, lengthShare, withinLengthAccuracy,
                                         onOneLengthTable);
}

// Fixes `precise` at 1, so the result uses `kPrecise`.
QelFrFCoupling* CreateImposedPointsCoupling(QelFrFObject& owner, int nbCCVs,
                                            QelFrFCompositeCurve** guides, QelFrFCCvLimits* limits,
                                            QelFrFCompositeCurveMapping** mappings) {
  return CreateImposedPointsCoupling(owner, 1, nbCCVs, guides, limits, mappings);
}

QelFrFCoupling* CreateImposedPointsCoupling(QelGeoFactory* factory, int precise, int nbCCVs,
                                            QelFrFCompositeCurve** guides, QelFrFCCvLimits* limits,
                                            QelFrFCompositeCurveMapping** mappings) {
  // The factory has to be tested here because the overload called below sees only the owner and
  // does not look at its factory.
  if (factory == nullptr || !AllGuidesGiven(guides, nbCCVs)) {
    QelVyrnull();
    return nullptr;
  }
  QelFrFObject owner(factory, nullptr);
  return CreateImposedPointsCoupling(owner, precise, nbCCVs, guides, limits, mappings);
}

// Fixes `precise` at 0, which ends in `kOlder`; the factory and guide checks are those of the
// overload called.
QelFrFCoupling* CreateDeprecatedImposedPointsCoupling(QelGeoFactory* factory, int nbCCVs,
                                                      QelFrFCompositeCurve** guides,
                                                      QelFrFCCvLimits* limits,
                                                      QelFrFCompositeCurveMapping** mappings) {
  return CreateImposedPointsCoupling(factory, 0, nbCCVs, guides, limits, mappings);
}

QelFrFCoupling* CreateDevelopCoupling(QelFrFObject& owner, int nbCCVs,
                                      QelFrFCompositeCurve** guides,
                                      QelFrFCompositeCurveMapping** mappings) {
  // The coupling and its criterion hold exactly two lengths, domains and curves.
  if (nbCCVs != 2 || !AllGuidesGiven(guides, nbCCVs)) {
    QelVyrnull();
    return nullptr;
  }
  return new QelMappingDevelop(owner, nbCCVs, guides, mappings);
}

QelFrFCoupling* CreateIntersectCoupling(QelFrFObject& owner, QelList<QelFrFCompositeCurve*>* guides,
                                        QelFrFMovingFrame* frame, unsigned char flag) {
  // Without guides every part of the construction would read through a null guide.
  if (guides == nullptr ||
      !AllGuidesGiven(guides->IsEmpty() ? nullptr : guides->Data(), guides->Size())) {
    QelVyrnull();
    return nullptr;
  }
  // The constructor reports failure by filling `error`, so `new` still yields an object that has
  // to be released.
  std::unique_ptr<QelError> error;
  QelFrFCoupling* coupling = new QelFrFIntersectionCoupling(owner, guides, frame, 0, error);
  if (error) {
    // Removal comes before the throw, since nothing after the throw could release the coupling.
    Remove(coupling);  // its planes and its own frame go with it
    error->Throw();
  }
  // Set only after the error test, so the flag never reaches a coupling that is about to be
  // removed.
  coupling->SetContinuationMode(flag);
  return coupling;
}

}  // namespace galvorn
